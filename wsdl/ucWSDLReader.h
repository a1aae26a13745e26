// ucWSDLReader: an object model of one WSDL document. TWSDLReader loads the document through
// the toolkit's WSDL reader and copies everything it reports into a tree of plain objects
// (services, ports, operations, message parts); afterwards the tree holds no toolkit object.
#pragma once

#include "platform/Export.h"

#include "platform/Component.h"
#include "platform/Exception.h"
#include "platform/Variant.h"
#include "toolkit/WSDLReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

NARVO_PUBLIC_BEGIN
namespace narvo {

// Raised by Read when the document cannot be loaded. The toolkit's error that caused it is
// kept as the nested exception (std::rethrow_if_nested).
class EWSDLReadError : public Exception {
public:
  using Exception::Exception;
};

// Declared for callers; nothing in this unit raises it.
class EXMLLoadError : public Exception {
public:
  using Exception::Exception;
};

// A list that owns its items: emptying or destroying it destroys them. Index errors raise
// EListError.
template <class T> class TObjectList {
public:
  TObjectList() = default;
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;
  virtual ~TObjectList() = default;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  T* GetItems(int32_t index) const {
    if (index < 0 || index >= Count()) {
      throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return items_[static_cast<size_t>(index)].get();
  }
  void Add(std::unique_ptr<T> item) { items_.push_back(std::move(item)); }
  void Clear() { items_.clear(); }

private:
  std::vector<std::unique_ptr<T>> items_;
};

class TMapper {
public:
  explicit TMapper(ISoapMapper& mapper);
  virtual ~TMapper() = default;

  int32_t VariantType = 0;
  int32_t ParameterOrder = 0;
  int32_t CallIndex = 0;
  Variant ComValue;
  int32_t IsInput = 0;
  std::u16string PartName;
  std::u16string ElementName;
  std::u16string ElementType;
  std::u16string MessageName;
  std::u16string XmlNameSpace;
  std::u16string SchemaNamespace;
};

// Lookups by name. Each XByName gives the first item whose Name equals the name, ignoring the
// case of a-z, or nullptr; each FindX gives the same item or raises EListError naming what was
// asked for and the names there are ("Port "P9" not found in service "Calc"; it has: P1, P2"),
// so that a name from a test file or a command line that the document lacks is told as such.
// GetItems keeps the index error for a bad index.

class TOperation : public TObjectList<TMapper> {
public:
  explicit TOperation(IWSDLOperation& operation);
  void RetrieveMappers(IEnumSoapMappers& mappers);

  std::u16string Name;
  std::u16string SoapAction;
  std::u16string Documentation;
  std::u16string ObjectProgID;
  std::u16string ObjectMethod;
  int32_t HasHeader = 0;
  std::u16string Style;
  std::u16string PreferredEncoding;
};

class TPort : public TObjectList<TOperation> {
public:
  explicit TPort(IWSDLPort& port);
  void RetrieveOperations(IEnumWSDLOperations& operations);
  TOperation* OperationByName(const std::string& name) const;
  TOperation& FindOperation(const std::string& name) const;

  std::u16string Name;
  std::u16string Address;
  std::u16string BindStyle;
  std::u16string Transport;
  std::u16string Documentation;
  int32_t SoapVersion = 11; // 12 for a SOAP 1.2 port (listed with IncludeSoap12)
};

class TService : public TObjectList<TPort> {
public:
  explicit TService(IWSDLService& service);
  void RetrievePorts(IEnumWSDLPorts& ports);
  TPort* PortByName(const std::string& name) const;
  TPort& FindPort(const std::string& name) const;

  std::u16string Documentation;
  std::u16string Name;
};

// The non-visual component. Published, in stream order: IncludeSoap12 (written only when True),
// Active, WSDLURI, WSMLURI. Setting Active to True reads the document at once, also while a
// form stream is being read (the URIs that follow it in the stream are not set yet at that
// moment). IncludeSoap12 lists the SOAP 1.2 ports too (the reader's "Soap12Ports" set to
// "all"); False, the default, gives the SOAP 1.1 ports alone.
class TWSDLReader : public TComponent {
public:
  explicit TWSDLReader(TComponent* AOwner);
  ~TWSDLReader() override;

  std::string ClassName() const override { return "TWSDLReader"; }
  void GetPublishedProperties(TPublishedProperties& list) const override;

  // Loads a document and rebuilds the tree; an empty argument keeps the stored location.
  // EWSDLReadError "Cannot read WSDL file (source: <WSDL location>)" when the document cannot
  // be loaded; any failure closes the component before the error leaves.
  void Read(const std::string& WSDL, const std::string& WSML);
  // Read, with the toolkit reader loaded by Load (given the reader and the WSDL location)
  // instead of by the reader's own Load: a program that builds another view of the same
  // document takes both from one read. Load must load the reader it is given; its errors are
  // reported as Read's own.
  using TLoadStep = std::function<void(IWSDLReader& Reader, const std::string& WSDL)>;
  void Read(const std::string& WSDL, const TLoadStep& Load);
  // Clears Active and replaces the toolkit reader with a fresh one; the tree stays.
  void Close();
  void RetrieveServices(IEnumWSDLService& services);

  bool Active() const { return FActive; }
  void SetActive(bool value);
  const std::string& WSDLURI() const { return FWSDLURI; }
  void SetWSDLURI(const std::string& value) { FWSDLURI = value; }
  const std::string& WSMLURI() const { return FWSMLURI; }
  void SetWSMLURI(const std::string& value) { FWSMLURI = value; }
  // Read at the next read, not by an Active reader.
  bool IncludeSoap12() const { return FIncludeSoap12; }
  void SetIncludeSoap12(bool value) { FIncludeSoap12 = value; }

  int32_t GetCount() const { return FServices.Count(); }
  int32_t Count() const { return GetCount(); }
  TService* GetItems(int32_t index) const { return FServices.GetItems(index); }
  TService* Items(int32_t index) const { return GetItems(index); }

  // The first service whose Name equals name, ignoring the case of a-z; nullptr if none.
  TService* ServiceByName(const std::string& name) const;
  // The service of that name, as ServiceByName finds it, or EListError naming the services
  // there are.
  TService& FindService(const std::string& name) const;
  // FindService, then FindPort, then FindOperation: the first name missing raises.
  TOperation& FindOperation(const std::string& serviceName, const std::string& portName,
                            const std::string& operationName) const;
  // Empties names, then adds every service's Name in order.
  void GetServiceNames(std::vector<std::string>& names) const;
  // Empties names, then adds the Name of each port of the service ServiceByName finds; with no
  // such service the list stays empty (FindService tells why).
  void GetPortNames(const std::string& serviceName, std::vector<std::string>& names) const;

private:
  std::string FWSDLURI;
  std::string FWSMLURI;
  bool FActive = false;
  bool FIncludeSoap12 = false;
  std::shared_ptr<IWSDLReader> FReader;
  TObjectList<TService> FServices;
};

} // namespace narvo
NARVO_PUBLIC_END
