// A WSDL document as a program is handed one: a file loaded by the toolkit's WSDL reader with
// remote imports refused (no network), then everything it found read back through the
// enumerators; then loaded again as the generators load it, SOAP 1.2 ports and the schema view
// (headers, faults, actions, policies, unbound bindings) included. Relative imports point into
// the target's private folder, where nothing else is.
#include "FuzzSupport.h"

#include "platform/Exception.h"
#include "platform/Strings.h"
#include "toolkit/WSDLReader.h"
#include "toolkit/WsdlSchema.h"

using namespace narvo;

namespace {

// Enumerators are bounded by what a document can hold; the cap only keeps a run short should
// one never end.
constexpr size_t kMaxItems = 100000;

template <typename Enum, typename Item, typename Visit>
void Each(const std::shared_ptr<Enum>& items, Visit visit) {
  fuzz::Check(items != nullptr, "an enumerator that is not there");
  const auto each = [&](const std::shared_ptr<Item>& item) { visit(*item); };
  if (ForEach(*items, each, kMaxItems) == kMaxItems) {
    fuzz::Broken("an enumerator that does not end");
  }
  // ForEach stops at an item that is not there as it stops at the end; only a real end keeps
  // answering with nothing fetched.
  std::shared_ptr<Item> item;
  int32_t fetched = -1;
  items->Next(1, item, fetched);
  fuzz::Check(fetched == 0 && item == nullptr, "an enumerator handed out nothing");
}

void ReadEverything(IWSDLReader& reader) {
  std::shared_ptr<IEnumWSDLService> services;
  reader.GetSoapServices(services);
  Each<IEnumWSDLService, IWSDLService>(services, [](IWSDLService& service) {
    (void)service.name(), (void)service.documentation();
    std::shared_ptr<IEnumWSDLPorts> ports;
    service.GetSoapPorts(ports);
    Each<IEnumWSDLPorts, IWSDLPort>(ports, [](IWSDLPort& port) {
      (void)port.name(), (void)port.address(), (void)port.bindStyle(), (void)port.transport();
      (void)port.soapVersion();
      std::shared_ptr<IEnumWSDLOperations> operations;
      port.GetSoapOperations(operations);
      Each<IEnumWSDLOperations, IWSDLOperation>(operations, [](IWSDLOperation& op) {
        (void)op.name(), (void)op.soapAction(), (void)op.documentation(), (void)op.style();
        (void)op.objectProgId(), (void)op.objectMethod(), (void)op.hasHeader();
        (void)op.preferredEncoding();
        std::shared_ptr<IEnumSoapMappers> parts;
        op.GetOperationParts(parts);
        Each<IEnumSoapMappers, ISoapMapper>(parts, [](ISoapMapper& part) {
          (void)part.elementName(), (void)part.partName(), (void)part.elementType();
          (void)part.isInput(), (void)part.callIndex(), (void)part.comValue();
          (void)part.messageName(), (void)part.xmlNameSpace(), (void)part.schemaNamespace();
          (void)part.parameterOrder(), (void)part.variantType();
        });
      });
    });
  });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = fuzz::WriteWorkFile("input.wsdl", fuzz::AsText(data, size));
  auto reader = CreateWSDLReader();
  reader->SetProperty("RemoteImports", Variant("none"));
  try {
    reader->Load(Utf8ToUtf16(file), u"");
  } catch (const EOleException& e) {
    fuzz::Check(*e.what() != '\0', "a refused document without a reason");
    return 0;
  }
  ReadEverything(*reader);

  auto generator = CreateWSDLReader();
  generator->SetProperty("RemoteImports", Variant("none"));
  generator->SetProperty("Soap12Ports", Variant("all"));
  try {
    const wsdlschema::TSchemaView view = wsdlschema::LoadWithSchemaView(file, *generator);
    fuzz::Check(view.Services.size() < static_cast<size_t>(kMaxItems), "a view past its limits");
    ReadEverything(*generator);
  } catch (const EOleException& e) {
    // The plain load above succeeded; the generators' load may still refuse what only SOAP 1.2
    // ports hold, but never without a reason.
    fuzz::Check(*e.what() != '\0', "a refused document without a reason");
  }
  return 0;
}
