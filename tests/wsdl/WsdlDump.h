// Walks a toolkit WSDL reader into plain text, one line per item, for tests to compare.
#pragma once

#include "platform/Strings.h"
#include "toolkit/WSDLReader.h"

#include <string>

namespace narvo::test {

inline std::string U8(const std::u16string& s) {
  return Utf16ToUtf8(s);
}

// "S name" / "  P name address style" / "    O name action style" / "      M ..." lines;
// each list is bounded by maxItems so a broken enumerator cannot loop for ever.
inline std::string DumpReader(IWSDLReader& reader, bool mappers = true, size_t maxItems = 100000) {
  std::string out;
  std::shared_ptr<IEnumWSDLService> services;
  reader.GetSoapServices(services);
  services->Reset();
  // From the innermost list out, so each level hands the next one its items.
  const auto part = [&](const std::shared_ptr<ISoapMapper>& m) {
    out += "      M " + U8(m->partName()) + " " + U8(m->elementName()) + " " +
           U8(m->elementType()) + " " + std::to_string(m->isInput()) + " " +
           std::to_string(m->callIndex()) + " " + std::to_string(m->variantType()) + "\n";
  };
  const auto operation = [&](const std::shared_ptr<IWSDLOperation>& o) {
    out += "    O " + U8(o->name()) + " [" + U8(o->soapAction()) + "] " + U8(o->style()) +
           (o->hasHeader() ? " header" : "") + "\n";
    if (mappers) {
      std::shared_ptr<IEnumSoapMappers> parts;
      o->GetOperationParts(parts);
      ForEach(*parts, part, maxItems);
    }
  };
  const auto port = [&](const std::shared_ptr<IWSDLPort>& p) {
    out += "  P " + U8(p->name()) + " " + U8(p->address()) + " " + U8(p->bindStyle()) + "\n";
    std::shared_ptr<IEnumWSDLOperations> ops;
    p->GetSoapOperations(ops);
    ForEach(*ops, operation, maxItems);
  };
  ForEach(
      *services,
      [&](const std::shared_ptr<IWSDLService>& s) {
        out += "S " + U8(s->name()) + "\n";
        std::shared_ptr<IEnumWSDLPorts> ports;
        s->GetSoapPorts(ports);
        ForEach(*ports, port, maxItems);
      },
      maxItems);
  return out;
}

} // namespace narvo::test
