// The reader object: its options and Load, which runs one read session and keeps the snapshot
// it builds. The reading itself lives in wsdlreader/, one file per stage.
#include "toolkit/WSDLReader.h"

#include "platform/Strings.h"
#include "toolkit/wsdlreader/Enumerators.h"
#include "toolkit/wsdlreader/Session.h"

#include <algorithm>

namespace narvo {

namespace {

using wsdlreader::Fail;
using wsdlreader::kSource;
using wsdlreader::TModel;
using wsdlreader::TOptions;
using wsdlreader::TReadSession;
using wsdlreader::TRemoteImports;
using wsdlreader::TSoap12Ports;

// The only IWSDLReader implementation: opt_ holds the options each Load reads with, and model_
// holds the snapshot from the last read that succeeded, which GetSoapServices enumerates.
class TWSDLReaderObj final : public IWSDLReader {
public:
  void Load(std::u16string_view wsdlLocation, std::u16string_view wsmlLocation) override {
    // Clearing the model first means a Load that throws leaves no model from an earlier read
    // behind.
    model_.reset();
    wsdlreader::WithReadErrors([&] {
      // Each Load builds a fresh session from the current options, so an option set after a Load
      // only affects the next Load.
      TReadSession session(opt_);
      model_ = session.Read(Utf16ToUtf8(wsdlLocation), Utf16ToUtf8(wsmlLocation));
    });
  }

  // Load, with the read's records handed to use before the documents go.
  void LoadRecorded(
      std::string_view wsdl, std::string_view wsml,
      const std::function<void(TReadSession&, const wsdlreader::TResolved&, const TModel&)>& use) {
    model_.reset();
    wsdlreader::WithReadErrors([&] {
      TReadSession session(opt_);
      wsdlreader::TResolved records;
      // The records and the session live only for this call, so use must copy out anything it
      // needs from them before it returns.
      session.Records = &records;
      std::shared_ptr<TModel> model = session.Read(wsdl, wsml);
      // model_ is set only after use returns, so if use throws, the reader is left with no model.
      use(session, records, *model);
      model_ = std::move(model);
    });
  }

  // A reader that never loaded, or whose last Load failed, hands EnumerateServices a null model_.
  void GetSoapServices(std::shared_ptr<IEnumWSDLService>& services) override {
    services = wsdlreader::EnumerateServices(model_);
  }

  // Names match case-insensitively through SameText, and an unknown name throws
  // DISP_E_UNKNOWNNAME; the two size limits come back as 64-bit integers.
  Variant GetProperty(std::string_view name) const override {
    if (SameText(name, "MaxDocumentSize")) {
      return Variant(static_cast<int64_t>(opt_.MaxDocumentSize));
    }
    if (SameText(name, "MaxTotalSize")) {
      return Variant(static_cast<int64_t>(opt_.MaxTotalSize));
    }
    if (SameText(name, "MaxDocuments")) {
      return Variant(opt_.MaxDocuments);
    }
    if (SameText(name, "Timeout")) {
      return Variant(opt_.TimeoutMs);
    }
    if (SameText(name, "RemoteImports")) {
      switch (opt_.RemoteImports) {
      case TRemoteImports::Fetch: return Variant(u"fetch");
      case TRemoteImports::SkipSchemas: return Variant(u"skip-schemas");
      case TRemoteImports::None: return Variant(u"none");
      }
    }
    if (SameText(name, "Soap12Ports")) {
      switch (opt_.Soap12Ports) {
      case TSoap12Ports::None: return Variant(u"none");
      case TSoap12Ports::All: return Variant(u"all");
      case TSoap12Ports::IfNoSoap11: return Variant(u"if-no-soap11");
      }
    }
    UnknownName(name);
  }

  void SetProperty(std::string_view name, const Variant& value) override {
    if (SameText(name, "MaxDocumentSize")) {
      // Positive rejects zero and negative numbers, so setting 0 or -5 raises E_INVALIDARG and
      // leaves the option as it was.
      opt_.MaxDocumentSize = Positive(name, value);
    } else if (SameText(name, "MaxTotalSize")) {
      opt_.MaxTotalSize = Positive(name, value);
    } else if (SameText(name, "MaxDocuments")) {
      // The value is clamped to 1 << 20 (1048576) so that it fits the int32 field; for example,
      // 5000000 is stored as 1048576.
      opt_.MaxDocuments = static_cast<int32_t>(std::min<int64_t>(Positive(name, value), 1 << 20));
    } else if (SameText(name, "Timeout")) {
      // The timeout is capped at 1 << 30 milliseconds (1073741824), which keeps it within int32.
      opt_.TimeoutMs = static_cast<int32_t>(std::min<int64_t>(Positive(name, value), 1 << 30));
    } else if (SameText(name, "RemoteImports")) {
      // The text is compared case-insensitively, so "FETCH" is accepted; any other text raises
      // E_INVALIDARG and the option keeps its value.
      const std::string v = value.ToString();
      if (SameText(v, "fetch")) {
        opt_.RemoteImports = TRemoteImports::Fetch;
      } else if (SameText(v, "skip-schemas")) {
        opt_.RemoteImports = TRemoteImports::SkipSchemas;
      } else if (SameText(v, "none")) {
        opt_.RemoteImports = TRemoteImports::None;
      } else {
        Fail(hresult::E_INVALIDARG, "RemoteImports must be fetch, skip-schemas or none");
      }
    } else if (SameText(name, "Soap12Ports")) {
      const std::string v = value.ToString();
      if (SameText(v, "none")) {
        opt_.Soap12Ports = TSoap12Ports::None;
      } else if (SameText(v, "all")) {
        opt_.Soap12Ports = TSoap12Ports::All;
      } else if (SameText(v, "if-no-soap11")) {
        opt_.Soap12Ports = TSoap12Ports::IfNoSoap11;
      } else {
        Fail(hresult::E_INVALIDARG, "Soap12Ports must be none, all or if-no-soap11");
      }
    } else {
      UnknownName(name);
    }
  }

  // wsdlreader::ReaderOptions uses this to copy the options out of a reader.
  const TOptions& Options() const { return opt_; }

private:
  [[noreturn]] static void UnknownName(std::string_view name) {
    throw EOleException("Unknown property name: " + std::string(name), hresult::DISP_E_UNKNOWNNAME,
                        kSource);
  }
  static size_t Positive(std::string_view name, const Variant& value) {
    // The value is converted with ToInt64 before the check, so a numeric string such as "10" is
    // read as the number 10.
    const int64_t v = value.ToInt64();
    if (v <= 0) {
      Fail(hresult::E_INVALIDARG, std::string(name) + " must be a positive number");
    }
    return static_cast<size_t>(v);
  }

  TOptions opt_;
  std::shared_ptr<const TModel> model_;
};

} // namespace

// A reader not made by CreateWSDLReader gets default options back instead of an error.
TOptions wsdlreader::ReaderOptions(const IWSDLReader& Reader) {
  const auto* reader = dynamic_cast<const TWSDLReaderObj*>(&Reader);
  return reader ? reader->Options() : TOptions{};
}

void wsdlreader::LoadRecorded(
    IWSDLReader& Reader, std::string_view wsdl, std::string_view wsml,
    const std::function<void(TReadSession&, const TResolved&, const TModel&)>& use) {
  // LoadRecorded needs the concrete object, so any other IWSDLReader implementation raises
  // E_INVALIDARG.
  auto* reader = dynamic_cast<TWSDLReaderObj*>(&Reader);
  if (!reader) {
    Fail(hresult::E_INVALIDARG, "The reader to load was not made by CreateWSDLReader");
  }
  reader->LoadRecorded(wsdl, wsml, use);
}

std::shared_ptr<IWSDLReader> CreateWSDLReader() {
  // Each new reader starts with default TOptions and no model until its first Load succeeds.
  return std::make_shared<TWSDLReaderObj>();
}

} // namespace narvo
