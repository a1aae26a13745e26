/*
 * Builds the component's tree by walking the toolkit reader's enumerators top-down.
 * RetrieveServices creates a TService for each service, its constructor fetches that service's
 * ports, each TPort fetches its operations, and each TOperation fetches its mappers, so one Read
 * copies the whole document. Lookups by name compare upper-cased narrowed names and report a miss
 * through one shared message builder. Close swaps in a fresh toolkit reader, and the constructor
 * calls it so that the first Read has a reader to load.
 */
#include "wsdl/ucWSDLReader.h"

#include "platform/Strings.h"
#include "toolkit/HttpTransport.h"
#include "toolkit/NameNotFound.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

namespace narvo {

namespace {

// Texts handed to 8-bit callers; wide text that is not valid UTF-16 becomes what survives.
std::string Narrow(const std::u16string& s) {
  // Conversion failure, for example from a lone surrogate, switches the whole string to the
  // fallback: u"A\xD800B" becomes "A?B", and any other non-ASCII unit in it becomes '?' too.
  try {
    return Utf16ToUtf8(s);
  } catch (const EConvertError&) {
    std::string out;
    for (char16_t c : s) {
      out += (c < 0x80) ? static_cast<char>(c) : '?';
    }
    return out;
  }
}

// The first item of a list whose Name equals name, ignoring the case of a-z.
template <class T> T* ByName(const TObjectList<T>& list, const std::string& name) {
  // The wanted name is upper-cased once, and each item's name is narrowed and upper-cased before
  // comparing, so the first match in list order wins.
  const std::string wanted = UpperCase(name);
  for (int32_t i = 0; i < list.Count(); ++i) {
    T* item = list.GetItems(i);
    if (UpperCase(Narrow(item->Name)) == wanted) {
      return item;
    }
  }
  return nullptr;
}

// `<Kind> "<name>" not found<where>; <owner> has: A, B, C`, as every lookup by name words it.
template <class T>
[[noreturn]] void NotFound(std::string_view kind, std::string_view plural, const std::string& name,
                           std::string_view where, std::string_view owner,
                           const TObjectList<T>& list) {
  // Collects the available names in list order so the message can list them, as in "it has: P1,
  // P2".
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) {
    names.push_back(Narrow(list.GetItems(i)->Name));
  }
  throw EListError(NameNotFoundText(kind, plural, name, where, owner, names));
}

// Runs during static initialization and registers a factory that creates a TWSDLReader with the
// given owner.
const bool kRegistered = [] {
  RegisterComponentClass("TWSDLReader", [](TComponent* owner) { return new TWSDLReader(owner); });
  return true;
}();

} // namespace

TMapper::TMapper(ISoapMapper& m)
    : VariantType(m.variantType()), ParameterOrder(m.parameterOrder()), CallIndex(m.callIndex()),
      ComValue(m.comValue()), IsInput(m.isInput()), PartName(m.partName()),
      ElementName(m.elementName()), ElementType(m.elementType()), MessageName(m.messageName()),
      XmlNameSpace(m.xmlNameSpace()), SchemaNamespace(m.schemaNamespace()) {}

TOperation::TOperation(IWSDLOperation& o)
    : Name(o.name()), SoapAction(o.soapAction()), Documentation(o.documentation()),
      ObjectProgID(o.objectProgId()), ObjectMethod(o.objectMethod()), HasHeader(o.hasHeader()),
      Style(o.style()), PreferredEncoding(o.preferredEncoding()) {
  // The toolkit may leave parts null, in which case the operation has no mappers.
  std::shared_ptr<IEnumSoapMappers> parts;
  o.GetOperationParts(parts);
  if (parts) {
    RetrieveMappers(*parts);
  }
}

void TOperation::RetrieveMappers(IEnumSoapMappers& mappers) {
  // Clearing first means a second call replaces the items rather than appending to them, and Reset
  // rewinds the enumerator before it is walked.
  Clear();
  mappers.Reset();
  ForEach(mappers,
          [&](const std::shared_ptr<ISoapMapper>& item) { Add(std::make_unique<TMapper>(*item)); });
}

TPort::TPort(IWSDLPort& p)
    : Name(p.name()), Address(p.address()), BindStyle(p.bindStyle()), Transport(p.transport()),
      Documentation(p.documentation()), SoapVersion(p.soapVersion()) {
  std::shared_ptr<IEnumWSDLOperations> ops;
  p.GetSoapOperations(ops);
  if (ops) {
    RetrieveOperations(*ops);
  }
}

void TPort::RetrieveOperations(IEnumWSDLOperations& operations) {
  // Same pattern as RetrieveMappers: clear, rewind, then copy one object per item.
  Clear();
  operations.Reset();
  ForEach(operations, [&](const std::shared_ptr<IWSDLOperation>& item) {
    Add(std::make_unique<TOperation>(*item));
  });
}

TService::TService(IWSDLService& s) : Documentation(s.documentation()), Name(s.name()) {
  std::shared_ptr<IEnumWSDLPorts> ports;
  s.GetSoapPorts(ports);
  if (ports) {
    RetrievePorts(*ports);
  }
}

void TService::RetrievePorts(IEnumWSDLPorts& ports) {
  // Same clear, rewind and copy pattern, one TPort per port.
  Clear();
  ports.Reset();
  ForEach(ports,
          [&](const std::shared_ptr<IWSDLPort>& item) { Add(std::make_unique<TPort>(*item)); });
}

TPort* TService::PortByName(const std::string& name) const {
  return ByName(*this, name);
}

TPort& TService::FindPort(const std::string& name) const {
  TPort* p = PortByName(name);
  if (!p) {
    NotFound("Port", "ports", name, " in service \"" + Narrow(Name) + "\"", "it", *this);
  }
  return *p;
}

TOperation* TPort::OperationByName(const std::string& name) const {
  return ByName(*this, name);
}

TOperation& TPort::FindOperation(const std::string& name) const {
  TOperation* o = OperationByName(name);
  if (!o) {
    NotFound("Operation", "operations", name, " in port \"" + Narrow(Name) + "\"", "it", *this);
  }
  return *o;
}

TWSDLReader::TWSDLReader(TComponent* AOwner) : TComponent(AOwner) {
  (void)kRegistered;
  // Creates the first toolkit reader, so FReader is set before Read calls SetProperty on it.
  Close();
}

TWSDLReader::~TWSDLReader() {
  FServices.Clear();
}

void TWSDLReader::GetPublishedProperties(TPublishedProperties& list) const {
  TComponent::GetPublishedProperties(list);
  // Before Active, so that a stream that reads the document at Active has set it.
  TPublishedProperty soap12 = PublishBoolean<TWSDLReader>(
      "IncludeSoap12", &TWSDLReader::IncludeSoap12, &TWSDLReader::SetIncludeSoap12);
  // With a default of false, streaming writes IncludeSoap12 only when it is true.
  soap12.HasDefault = true;
  soap12.Default = false;
  list.push_back(std::move(soap12));
  list.push_back(
      PublishBoolean<TWSDLReader>("Active", &TWSDLReader::Active, &TWSDLReader::SetActive));
  list.push_back(
      PublishString<TWSDLReader>("WSDLURI", &TWSDLReader::WSDLURI, &TWSDLReader::SetWSDLURI));
  list.push_back(
      PublishString<TWSDLReader>("WSMLURI", &TWSDLReader::WSMLURI, &TWSDLReader::SetWSMLURI));
}

void TWSDLReader::Read(const std::string& WSDL, const std::string& WSML) {
  // The load lambda reads FWSMLURI when it runs, so it sees either the new location or the stored
  // one.
  if (!WSML.empty()) {
    FWSMLURI = WSML;
  }
  Read(WSDL, [this](IWSDLReader& reader, const std::string& location) {
    reader.Load(Utf8ToUtf16(location), Utf8ToUtf16(FWSMLURI));
  });
}

void TWSDLReader::Read(const std::string& WSDL, const TLoadStep& Load) {
  try {
    // Close runs only when active. Otherwise the current reader is loaded as it is.
    if (FActive) {
      Close();
    }
    if (!WSDL.empty()) {
      FWSDLURI = WSDL;
    }
    // A load failure is rethrown as EWSDLReadError with the original error nested, and credentials
    // are scrubbed from the location shown in the message.
    try {
      // A load step may set the option again for a read of its own.
      FReader->SetProperty("Soap12Ports", Variant(FIncludeSoap12 ? u"all" : u"none"));
      Load(*FReader, FWSDLURI);
    } catch (const std::exception&) {
      std::throw_with_nested(EWSDLReadError(
          FormatMessage("Cannot read WSDL file (source: %s)", http::ScrubCredentials(FWSDLURI))));
    }
    std::shared_ptr<IEnumWSDLService> services;
    FReader->GetSoapServices(services);
    if (services) {
      RetrieveServices(*services);
    }
    // Active becomes true only after the load and the copy have both succeeded. Any exception
    // reaches the outer handler, which calls Close and rethrows.
    FActive = true;
  } catch (...) {
    Close();
    throw;
  }
}

void TWSDLReader::Close() {
  FActive = false;
  FReader = CreateWSDLReader();
}

void TWSDLReader::RetrieveServices(IEnumWSDLService& services) {
  FServices.Clear();
  services.Reset();
  ForEach(services, [&](const std::shared_ptr<IWSDLService>& item) {
    FServices.Add(std::make_unique<TService>(*item));
  });
}

void TWSDLReader::SetActive(bool value) {
  if (value) {
    // Both arguments are empty, so the stored WSDLURI and WSMLURI are used. Setting false only
    // clears the flag and keeps the reader and the tree.
    Read("", "");
  } else {
    FActive = false;
  }
}

TService* TWSDLReader::ServiceByName(const std::string& name) const {
  return ByName(FServices, name);
}

TService& TWSDLReader::FindService(const std::string& name) const {
  TService* s = ServiceByName(name);
  if (!s) {
    // An empty list on a component that is not active means nothing has been read, and the name is
    // shortened by BodyExcerpt. An active document with no services goes through NotFound instead.
    if (FServices.Count() == 0 && !FActive) {
      throw EListError("Service \"" + http::BodyExcerpt(name) +
                       "\" not found; no WSDL document has been read");
    }
    NotFound("Service", "services", name, "", "the document", FServices);
  }
  return *s;
}

TOperation& TWSDLReader::FindOperation(const std::string& serviceName, const std::string& portName,
                                       const std::string& operationName) const {
  return FindService(serviceName).FindPort(portName).FindOperation(operationName);
}

void TWSDLReader::GetServiceNames(std::vector<std::string>& names) const {
  names.clear();
  for (int32_t i = 0; i < FServices.Count(); ++i) {
    names.push_back(Narrow(FServices.GetItems(i)->Name));
  }
}

void TWSDLReader::GetPortNames(const std::string& serviceName,
                               std::vector<std::string>& names) const {
  names.clear();
  // This uses ServiceByName rather than FindService, so an unknown service yields an empty list
  // instead of an error.
  const TService* s = ServiceByName(serviceName);
  if (!s) {
    return;
  }
  for (int32_t i = 0; i < s->Count(); ++i) {
    names.push_back(Narrow(s->GetItems(i)->Name));
  }
}

} // namespace narvo
