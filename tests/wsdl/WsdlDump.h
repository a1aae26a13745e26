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
inline std::string DumpReader(IWSDLReader& reader, bool mappers = true, int maxItems = 100000) {
  std::string out;
  std::shared_ptr<IEnumWSDLService> services;
  reader.GetSoapServices(services);
  services->Reset();
  std::shared_ptr<IWSDLService> s;
  int32_t got = 0;
  for (int i = 0; i < maxItems; ++i) {
    services->Next(1, s, got);
    if (got != 1) {
      break;
    }
    out += "S " + U8(s->name()) + "\n";
    std::shared_ptr<IEnumWSDLPorts> ports;
    s->GetSoapPorts(ports);
    std::shared_ptr<IWSDLPort> p;
    for (int j = 0; j < maxItems; ++j) {
      ports->Next(1, p, got);
      if (got != 1) {
        break;
      }
      out += "  P " + U8(p->name()) + " " + U8(p->address()) + " " + U8(p->bindStyle()) + "\n";
      std::shared_ptr<IEnumWSDLOperations> ops;
      p->GetSoapOperations(ops);
      std::shared_ptr<IWSDLOperation> o;
      for (int k = 0; k < maxItems; ++k) {
        ops->Next(1, o, got);
        if (got != 1) {
          break;
        }
        out += "    O " + U8(o->name()) + " [" + U8(o->soapAction()) + "] " + U8(o->style()) +
               (o->hasHeader() ? " header" : "") + "\n";
        if (!mappers) {
          continue;
        }
        std::shared_ptr<IEnumSoapMappers> parts;
        o->GetOperationParts(parts);
        std::shared_ptr<ISoapMapper> m;
        for (int l = 0; l < maxItems; ++l) {
          parts->Next(1, m, got);
          if (got != 1) {
            break;
          }
          out += "      M " + U8(m->partName()) + " " + U8(m->elementName()) + " " +
                 U8(m->elementType()) + " " + std::to_string(m->isInput()) + " " +
                 std::to_string(m->callIndex()) + " " + std::to_string(m->variantType()) + "\n";
        }
      }
    }
  }
  return out;
}

} // namespace narvo::test
