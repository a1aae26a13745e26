// The C interface over the call runtime. Every entry point runs its body inside Guard, which
// turns whatever the runtime raises into a status and the calling thread's error record, so no
// C++ exception ever reaches a caller written in another language.
#include "runtime/narvo_c.h"

#include "platform/Streams.h"
#include "runtime/uSoapProcessor.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

using namespace narvo;

// The handle owns one shared reference to the proxy object. narvo_soap_object_destroy deletes the
// holder and so drops that reference.
struct narvo_soap_object {
  std::shared_ptr<TSoapObject> Object;
};
// Handle wrapper for a Variant, made by narvo_variant_create and freed by narvo_variant_destroy.
// Every variant entry point reads or replaces Value in place.
struct narvo_variant {
  Variant Value;
};
// Holds one shared reference to a DOM object. Each handle from narvo_variant_get_node or
// narvo_node_list_item is a separate holder that narvo_node_release deletes. Which interfaces the
// object offers is decided later by dynamic_cast in narvo_node_kind and AsInterface.
struct narvo_node {
  std::shared_ptr<IInterface> Object;
};

namespace {

// The error record that narvo_last_error reads. Record rebuilds it from scratch on each failure,
// so fields the new kind does not fill go back to empty. For example, an OLE error's Source and
// ErrorCode vanish when a convert error follows.
struct TLastError {
  int32_t Kind = NARVO_OK;
  // Filled only by the EOleException and EInOutError branches of RecordCurrent; every other kind
  // leaves it zero.
  int32_t ErrorCode = 0;
  std::string Message;
  std::string ClassName;
  // FaultCode and FaultDetail are filled only for ESoapCallException, and Source only for
  // EOleException.
  std::string FaultCode;
  std::string FaultDetail;
  std::string Source;
};

// Each thread sees only its own last failure. A successful call never clears it, because Guard
// returns NARVO_OK without touching the record and NARVO_REQUIRE records only when its check
// fails.
thread_local TLastError LastError;

// The exception's own class name without the namespace ("EOleException").
std::string ClassNameOf(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free below. On a nonzero status the
  // raw mangled name is used instead. Example: narvo::EOleException demangles to
  // "narvo::EOleException", and the code below returns "EOleException".
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  // rfind finds the last separator, so every enclosing namespace is dropped, not just the
  // outermost.
  const size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// dynamic_cast matches T itself and any class derived from it. That is why the rule table has to
// list derived classes ahead of their bases.
template <typename T> bool Is(const Exception& e) {
  return dynamic_cast<const T*>(&e) != nullptr;
}

// One rule pairs a type test with the status kind returned when that test passes.
struct TKindRule {
  bool (*Test)(const Exception&);
  int32_t Kind;
};

// The first rule that matches gives the kind, so a class comes before the classes it derives
// from (EVariantTypeCastError before EVariantError, EReadError before EStreamError).
constexpr TKindRule kKindRules[] = {
    {Is<ESoapCallException>, NARVO_E_SOAP_CALL},
    {Is<EAbort>, NARVO_E_ABORT},
    {Is<EOleException>, NARVO_E_OLE},
    {Is<EConvertError>, NARVO_E_CONVERT},
    {Is<EVariantTypeCastError>, NARVO_E_VARIANT_TYPE_CAST},
    {Is<EVariantOverflowError>, NARVO_E_VARIANT_OVERFLOW},
    {Is<EVariantError>, NARVO_E_VARIANT},
    {Is<EListError>, NARVO_E_LIST},
    {Is<EInOutError>, NARVO_E_IN_OUT},
    {Is<EReadError>, NARVO_E_READ},
    {Is<EFCreateError>, NARVO_E_FCREATE},
    {Is<EFOpenError>, NARVO_E_FOPEN},
    {Is<EStreamError>, NARVO_E_STREAM},
    {Is<ERegistryException>, NARVO_E_REGISTRY},
    {Is<EIniFileException>, NARVO_E_INI_FILE},
};

// Walks kKindRules in order and returns the first match. An Exception that matches no rule, such
// as a plain Exception, falls back to NARVO_E_EXCEPTION.
int32_t KindOf(const Exception& e) {
  for (const TKindRule& rule : kKindRules) {
    if (rule.Test(e)) {
      return rule.Kind;
    }
  }
  return NARVO_E_EXCEPTION;
}

// Records the error being handled; must be called from inside a catch block.
int Record(int32_t kind, std::string message, std::string className) noexcept {
  // Builds the new record in a local and moves it in only once complete. An allocation failure
  // part way therefore leaves the previous record as it was, and the catch then updates only the
  // kind. Returning kind lets callers write return Record(...) directly.
  try {
    TLastError e;
    e.Kind = kind;
    e.Message = std::move(message);
    e.ClassName = std::move(className);
    LastError = std::move(e);
  } catch (...) {
    // Too little memory to describe the error: keep the kind at least.
    LastError.Kind = kind;
  }
  return kind;
}

// Rethrows the exception currently being handled so the catch clauses below can sort it. It
// therefore must run inside a catch block, as it does in Guard. Clauses go from the most specific
// runtime types to std::exception and then to anything; the first three also copy the extra fields
// only their types carry.
int RecordCurrent() noexcept {
  try {
    throw;
  } catch (const ESoapCallException& e) {
    const int kind = Record(NARVO_E_SOAP_CALL, e.Message(), "ESoapCallException");
    // The fault fields are copied after Record, in their own try. If copying them runs out of
    // memory, the call still reports NARVO_E_SOAP_CALL with its message.
    try {
      LastError.FaultCode = e.FaultCode;
      LastError.FaultDetail = e.FaultDetail;
    } catch (...) {
    }
    return kind;
  } catch (const EOleException& e) {
    const int kind = Record(NARVO_E_OLE, e.Message(), "EOleException");
    // ErrorCode is a plain integer copy and needs no try. Source is a string and may fail to
    // allocate.
    LastError.ErrorCode = e.ErrorCode;
    try {
      LastError.Source = e.Source;
    } catch (...) {
    }
    return kind;
  } catch (const EInOutError& e) {
    const int kind = Record(NARVO_E_IN_OUT, e.Message(), "EInOutError");
    LastError.ErrorCode = e.ErrorCode;
    return kind;
  } catch (const Exception& e) {
    // For any other runtime exception, the class name comes from RTTI and the kind from
    // kKindRules. If demangling throws, name stays empty and the error is still recorded.
    std::string name;
    try {
      name = ClassNameOf(typeid(e));
    } catch (...) {
    }
    return Record(KindOf(e), e.Message(), std::move(name));
  } catch (const std::bad_alloc&) {
    return Record(NARVO_E_OUT_OF_MEMORY, "Out of memory", "EOutOfMemory");
  } catch (const std::exception& e) {
    // Other standard exceptions keep what() as the message but get the generic class name
    // "Exception" and kind NARVO_E_UNKNOWN.
    return Record(NARVO_E_UNKNOWN, e.what(), "Exception");
  } catch (...) {
    return Record(NARVO_E_UNKNOWN, "Unknown error", "Exception");
  }
}

// Example: a failing NARVO_REQUIRE(p && out) records the message "Invalid argument: p && out" with
// class name EArgumentException and returns NARVO_E_INVALID_ARGUMENT.
int InvalidArgument(const char* what) noexcept {
  return Record(NARVO_E_INVALID_ARGUMENT, std::string("Invalid argument: ") + what,
                "EArgumentException");
}

// Runs body and maps any exception to a status. The body's own return value is ignored, so results
// travel through the out-pointers the lambda captures. noexcept holds because every exception is
// caught here, and RecordCurrent catches everything itself.
template <typename F> int Guard(F&& body) noexcept {
  try {
    body();
    return NARVO_OK;
  } catch (...) {
    return RecordCurrent();
  }
}

// Checks a precondition before Guard runs; on failure it returns from the enclosing entry point
// with NARVO_E_INVALID_ARGUMENT. #p stringizes the expression text, not the values, so the message
// names the arguments only. The do/while(false) makes the macro a single statement, even after an
// unbraced if.
#define NARVO_REQUIRE(p)                                                                           \
  do {                                                                                             \
    if (!(p)) {                                                                                    \
      return InvalidArgument(#p);                                                                  \
    }                                                                                              \
  } while (false)

// A null C string reads as empty, so optional names, URLs and actions may be passed as NULL.
std::string Str(const char* s) {
  return s ? std::string(s) : std::string();
}

// length counts UTF-16 code units and needs no terminator. A null pointer, or a length of zero or
// less, yields an empty string. Example: length 3 copies exactly three units, even if one of them
// is zero.
std::u16string WStr(const uint16_t* s, int32_t length) {
  if (!s || length <= 0) {
    return {};
  }
  return std::u16string(reinterpret_cast<const char16_t*>(s), static_cast<size_t>(length));
}

// Copies into malloc memory so the caller can release it with narvo_free. The terminator is
// written after the bytes, so an empty string becomes a one-byte buffer holding only the
// terminator. Allocation failure throws bad_alloc, which Guard reports as NARVO_E_OUT_OF_MEMORY.
char* Dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (!p) {
    throw std::bad_alloc();
  }
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

// Same ownership as Dup, but for UTF-16. It allocates size plus one units, writes a zero
// terminator and reports the length without it. Example: "ab" takes three units and sets *length
// to 2. Both outputs are written only after the allocation succeeds.
void DupW(const std::u16string& s, uint16_t** out, int32_t* length) {
  auto* p = static_cast<uint16_t*>(std::malloc((s.size() + 1) * sizeof(uint16_t)));
  if (!p) {
    throw std::bad_alloc();
  }
  std::memcpy(p, s.data(), s.size() * sizeof(uint16_t));
  p[s.size()] = 0;
  *out = p;
  *length = static_cast<int32_t>(s.size());
}

// Processor, input, output and fault-info handles are the runtime objects' own addresses,
// reinterpreted. Nothing checks that a pointer really is one.
TSoapCallProcessor* P(narvo_processor* p) {
  return reinterpret_cast<TSoapCallProcessor*>(p);
}
TSoapInputParameter* In(narvo_input* p) {
  return reinterpret_cast<TSoapInputParameter*>(p);
}
TSoapOutputParameter* Out(narvo_output* p) {
  return reinterpret_cast<TSoapOutputParameter*>(p);
}
TSoapErrorInfo* Err(narvo_error_info* p) {
  return reinterpret_cast<TSoapErrorInfo*>(p);
}

// Element handles are TSoapElement addresses. The const overload serves read-only entry points and
// the child pointers from narvo_element_child.
TSoapElement* El(narvo_element* e) {
  return reinterpret_cast<TSoapElement*>(e);
}
const TSoapElement* El(const narvo_element* e) {
  return reinterpret_cast<const TSoapElement*>(e);
}
// Moves the element into a new heap object that the caller owns and frees with
// narvo_element_destroy. List results also come through here, as a nameless element whose Children
// are the items; the caller walks them with narvo_element_child.
narvo_element* Handle(TSoapElement&& e) {
  return reinterpret_cast<narvo_element*>(new TSoapElement(std::move(e)));
}

// Levels in the tree, the element itself included. Every tree a handle holds is at most
// MaxSoapElementDepth deep (appending refuses more, readers hand out no more), so the recursion
// is bounded.
int Height(const TSoapElement& e) {
  // Example: a leaf has height 1, and an element with one leaf child has height 2.
  int below = 0;
  for (const TSoapElement& c : e.Children) {
    below = std::max(below, Height(c));
  }
  return below + 1;
}

// Valid data kinds run from 0 through TSoapDataTypeCount minus one.
bool ValidKind(int32_t dataType) {
  return dataType >= 0 && dataType < TSoapDataTypeCount;
}

// An out-of-range kind throws EConvertError, so entry points report it as a conversion error, not
// an invalid argument. Example: -1 gives "Invalid data kind -1".
TSoapDataType Kind(int32_t dataType) {
  if (!ValidKind(dataType)) {
    throw EConvertError("Invalid data kind " + std::to_string(dataType));
  }
  return static_cast<TSoapDataType>(dataType);
}

// A byte stream whose bytes live with the caller, reached through its callbacks.
class TCallbackStream : public TStream {
public:
  // The callback table is copied, but context still points at the caller's data. Each stream here
  // lives only for one entry-point call, so the callbacks are used only while that call runs.
  explicit TCallbackStream(const narvo_stream& s) : s_(s) {}
  // A result that is negative, or larger than requested, counts as a read error. A shorter result,
  // including 0, is accepted and returned as is.
  size_t Read(void* buffer, size_t count) override {
    if (!s_.read) {
      throw EReadError("Stream read error");
    }
    const int64_t n = s_.read(s_.context, buffer, static_cast<int64_t>(count));
    if (n < 0 || static_cast<uint64_t>(n) > count) {
      throw EReadError("Stream read error");
    }
    return static_cast<size_t>(n);
  }
  // Uses the same result check as Read, but failures raise EStreamError instead of EReadError.
  size_t Write(const void* buffer, size_t count) override {
    if (!s_.write) {
      throw EStreamError("Stream write error");
    }
    const int64_t n = s_.write(s_.context, buffer, static_cast<int64_t>(count));
    if (n < 0 || static_cast<uint64_t>(n) > count) {
      throw EStreamError("Stream write error");
    }
    return static_cast<size_t>(n);
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (!s_.seek) {
      throw EStreamError("Stream does not support seeking");
    }
    // Beginning maps to 0, Current to 1 and any other origin to 2. The callback returns the new
    // position, with a negative value meaning failure.
    const int32_t o = origin == TSeekOrigin::Beginning ? 0 : origin == TSeekOrigin::Current ? 1 : 2;
    const int64_t position = s_.seek(s_.context, offset, o);
    if (position < 0) {
      throw EStreamError("Stream seek error");
    }
    return position;
  }

private:
  narvo_stream s_;
};

} // namespace

extern "C" {

// --- General ---------------------------------------------------------------------------------

int32_t narvo_c_version(void) {
  return NARVO_C_VERSION;
}

// The strings handed out point into this thread's record. They stay valid only until the next
// failure on the same thread replaces it, so callers copy what they need. A null out is ignored.
void narvo_last_error(narvo_error* out) {
  if (!out) {
    return;
  }
  out->kind = LastError.Kind;
  out->error_code = LastError.ErrorCode;
  out->message = LastError.Message.c_str();
  out->class_name = LastError.ClassName.c_str();
  out->fault_code = LastError.FaultCode.c_str();
  out->fault_detail = LastError.FaultDetail.c_str();
  out->source = LastError.Source.c_str();
}

// Releases strings made by Dup and DupW, which use malloc; std::free accepts null.
void narvo_free(void* p) {
  std::free(p);
}

// --- Data kinds ------------------------------------------------------------------------------

int32_t narvo_xsd_type_from_soap_type(int32_t data_type) {
  // Out-of-range kinds yield -1 without reaching the cast.
  return ValidKind(data_type) ? XSDTypeFromSoapType(static_cast<TSoapDataType>(data_type)) : -1;
}

int32_t narvo_soap_type_from_xsd_type(int32_t xsd_type) {
  return SoapTypeFromXSDType(xsd_type);
}

// Checks run outside Guard, so null arguments are reported as NARVO_E_INVALID_ARGUMENT before any
// runtime work.
int narvo_soap_type_from_variant(const narvo_variant* value, int32_t* data_type) {
  NARVO_REQUIRE(value && data_type);
  return Guard([&] { *data_type = SoapTypeFromVariant(value->Value); });
}

// --- Call processor --------------------------------------------------------------------------

int narvo_processor_create(const char* end_point_url, narvo_processor** out) {
  // *out is cleared before the work, so a failed create leaves the caller holding null.
  NARVO_REQUIRE(out);
  *out = nullptr;
  return Guard([&] {
    *out = reinterpret_cast<narvo_processor*>(new TSoapCallProcessor(Str(end_point_url)));
  });
}

// The status is discarded because the function returns void, but a failure is still written to
// this thread's error record.
void narvo_processor_destroy(narvo_processor* processor) {
  // The destructor disconnects; a connector that fails to reset must not stop the freeing.
  Guard([&] { delete P(processor); });
}

int narvo_processor_begin_method(narvo_processor* p, const char* method_name,
                                 const char* soap_action) {
  NARVO_REQUIRE(p);
  return Guard([&] { P(p)->BeginMethod(Str(method_name), Str(soap_action)); });
}

int narvo_processor_begin_method_ex(narvo_processor* p, const char* method_name,
                                    const char* soap_action, const narvo_call_options* options) {
  NARVO_REQUIRE(p && options);
  // Unknown style and use values are rejected before Guard, so the mapping inside only ever sees
  // the two known values of each.
  NARVO_REQUIRE(options->style == NARVO_STYLE_RPC || options->style == NARVO_STYLE_DOCUMENT);
  NARVO_REQUIRE(options->use == NARVO_USE_ENCODED || options->use == NARVO_USE_LITERAL);
  return Guard([&] {
    TSoapCallOptions o;
    o.Namespace = Str(options->namespace_uri);
    o.Style = options->style == NARVO_STYLE_RPC ? TSoapStyle::Rpc : TSoapStyle::Document;
    o.Use = options->use == NARVO_USE_ENCODED ? TSoapUse::Encoded : TSoapUse::Literal;
    o.QualifiedParameters = options->qualified_parameters != 0;
    o.Bare = options->bare != 0;
    P(p)->BeginMethod(Str(method_name), Str(soap_action), o);
  });
}

int narvo_processor_begin_method_ex2(narvo_processor* p, const char* method_name,
                                     const char* soap_action, const narvo_call_options2* options) {
  NARVO_REQUIRE(p && options);
  // The fields a version-2 caller would have had to set; anything later reads as zero when the
  // caller's struct ends before it.
  NARVO_REQUIRE(options->struct_size >= offsetof(narvo_call_options2, soap_version));
  // The zeroed copy takes only the prefix both sides know. Extra bytes in a larger caller struct
  // are ignored, and a shorter one leaves the later fields zero. The checks and the mapping below
  // both read the copy, so they see the same values.
  narvo_call_options2 o{};
  std::memcpy(&o, options, std::min<size_t>(options->struct_size, sizeof o));
  NARVO_REQUIRE(o.style == NARVO_STYLE_RPC || o.style == NARVO_STYLE_DOCUMENT);
  NARVO_REQUIRE(o.use == NARVO_USE_ENCODED || o.use == NARVO_USE_LITERAL);
  NARVO_REQUIRE(o.soap_version == NARVO_SOAP_11 || o.soap_version == NARVO_SOAP_12);
  return Guard([&] {
    TSoapCallOptions c;
    c.Namespace = Str(o.namespace_uri);
    c.Style = o.style == NARVO_STYLE_RPC ? TSoapStyle::Rpc : TSoapStyle::Document;
    c.Use = o.use == NARVO_USE_ENCODED ? TSoapUse::Encoded : TSoapUse::Literal;
    c.QualifiedParameters = o.qualified_parameters != 0;
    c.Bare = o.bare != 0;
    c.Version = o.soap_version == NARVO_SOAP_12 ? TSoapVersion::Soap12 : TSoapVersion::Soap11;
    c.Action = Str(o.action);
    P(p)->BeginMethod(Str(method_name), Str(soap_action), c);
  });
}

int narvo_processor_get_output_elements(narvo_processor* p, const char* name, narvo_element** out) {
  NARVO_REQUIRE(p && out);
  *out = nullptr;
  return Guard([&] {
    // The list element has no name; only its Children carry the output elements.
    TSoapElement list;
    list.Children = P(p)->GetOutputElements(Str(name));
    *out = Handle(std::move(list));
  });
}

int narvo_processor_get_response_element(narvo_processor* p, narvo_element** out) {
  NARVO_REQUIRE(p && out);
  *out = nullptr;
  return Guard([&] { *out = Handle(P(p)->GetResponseElement()); });
}

int narvo_processor_add_input_param(narvo_processor* p, const char* name, narvo_input** out) {
  NARVO_REQUIRE(p && out);
  // The handle is the address of the parameter AddInputParam returns by reference, and no function
  // here frees it. On failure *out is left as the caller set it.
  return Guard([&] { *out = reinterpret_cast<narvo_input*>(&P(p)->AddInputParam(Str(name))); });
}

int narvo_processor_end_method(narvo_processor* p) {
  NARVO_REQUIRE(p);
  return Guard([&] { P(p)->EndMethod(); });
}

int narvo_processor_get_result(narvo_processor* p, narvo_output** out) {
  NARVO_REQUIRE(p && out);
  // Like the input handle, this one is an address the processor returns by reference, not a new
  // allocation.
  return Guard([&] { *out = reinterpret_cast<narvo_output*>(&P(p)->GetResult()); });
}

int narvo_processor_get_output_param(narvo_processor* p, const char* name, narvo_output** out) {
  NARVO_REQUIRE(p && out);
  return Guard([&] { *out = reinterpret_cast<narvo_output*>(&P(p)->GetOutputParam(Str(name))); });
}

int narvo_processor_get_error_info(narvo_processor* p, narvo_error_info** out) {
  NARVO_REQUIRE(p && out);
  return Guard([&] { *out = reinterpret_cast<narvo_error_info*>(&P(p)->GetErrorInfo()); });
}

int narvo_processor_set_end_point_url(narvo_processor* p, const char* url) {
  NARVO_REQUIRE(p);
  return Guard([&] { P(p)->SetEndPointURL(Str(url)); });
}

int narvo_processor_get_end_point_url(narvo_processor* p, char** out) {
  NARVO_REQUIRE(p && out);
  return Guard([&] { *out = Dup(P(p)->GetEndPointURL()); });
}

int narvo_processor_set_connector_property(narvo_processor* p, const char* name,
                                           const narvo_variant* value) {
  NARVO_REQUIRE(p && value);
  return Guard([&] { P(p)->SetConnectorProperty(Str(name), value->Value); });
}

int narvo_processor_get_connector_property(narvo_processor* p, const char* name,
                                           narvo_variant* out) {
  NARVO_REQUIRE(p && out);
  return Guard([&] { out->Value = P(p)->GetConnectorProperty(Str(name)); });
}

int narvo_processor_set_timeout(narvo_processor* p, int32_t milliseconds) {
  NARVO_REQUIRE(p);
  return Guard([&] { P(p)->SetTimeout(milliseconds); });
}

int narvo_processor_set_connected(narvo_processor* p, int32_t connected) {
  NARVO_REQUIRE(p);
  return Guard([&] { P(p)->SetConnected(connected != 0); });
}

// No Guard here, because the function only reads State and Connected. A null output is skipped, so
// a caller may ask for just one of the two.
int narvo_processor_get_state(narvo_processor* p, int32_t* state, int32_t* connected) {
  NARVO_REQUIRE(p);
  if (state) {
    *state = P(p)->State();
  }
  if (connected) {
    *connected = P(p)->Connected() ? 1 : 0;
  }
  return NARVO_OK;
}

int narvo_processor_add_request_header(narvo_processor* p, const narvo_element* element,
                                       int32_t must_understand, const char* actor) {
  NARVO_REQUIRE(p && element);
  return Guard([&] {
    TSoapHeader h;
    // The element is assigned by value into the header, so the caller may change or destroy its
    // own handle afterwards.
    h.Element = *El(element);
    h.MustUnderstand = must_understand != 0;
    h.Actor = Str(actor);
    P(p)->RequestHeaders().push_back(std::move(h));
  });
}

int narvo_processor_clear_request_headers(narvo_processor* p) {
  NARVO_REQUIRE(p);
  return Guard([&] { P(p)->RequestHeaders().clear(); });
}

int narvo_processor_set_credentials(narvo_processor* p, const char* user, const char* password,
                                    int32_t password_type) {
  // The checks name the argument, never its value, so the password stays out of the record.
  NARVO_REQUIRE(p && user && password);
  // The password type is checked before Guard; the non-null user and password are passed on
  // directly, without Str.
  NARVO_REQUIRE(password_type == NARVO_PASSWORD_TEXT || password_type == NARVO_PASSWORD_DIGEST);
  return Guard([&] {
    P(p)->SetCredentials(user, password,
                         password_type == NARVO_PASSWORD_TEXT ? TPasswordType::Text
                                                              : TPasswordType::Digest);
  });
}

int narvo_processor_clear_credentials(narvo_processor* p) {
  NARVO_REQUIRE(p);
  return Guard([&] { P(p)->ClearCredentials(); });
}

int narvo_processor_set_security_timestamp(narvo_processor* p, int32_t seconds) {
  NARVO_REQUIRE(p);
  return Guard([&] { P(p)->SetSecurityTimestamp(seconds); });
}

int narvo_processor_set_addressing(narvo_processor* p, int32_t version) {
  NARVO_REQUIRE(p);
  NARVO_REQUIRE(version == NARVO_WSA_NONE || version == NARVO_WSA_W3C2005 ||
                version == NARVO_WSA_SUBMISSION2004);
  return Guard([&] {
    // Maps the three accepted C values onto TWsaVersion; anything else was already refused above.
    P(p)->SetAddressing(version == NARVO_WSA_W3C2005 ? TWsaVersion::W3C2005
                        : version == NARVO_WSA_NONE  ? TWsaVersion::None
                                                     : TWsaVersion::Submission2004);
  });
}

int narvo_processor_get_response_headers(narvo_processor* p, narvo_element** out) {
  NARVO_REQUIRE(p && out);
  *out = nullptr;
  return Guard([&] {
    TSoapElement list;
    list.Children = P(p)->GetResponseHeaders();
    *out = Handle(std::move(list));
  });
}

int narvo_processor_get_response_header(narvo_processor* p, const char* name, narvo_element** out) {
  NARVO_REQUIRE(p && out);
  *out = nullptr;
  return Guard([&] {
    // A header that is absent is not an error: the call returns NARVO_OK with *out still null.
    std::optional<TSoapElement> h = P(p)->GetResponseHeader(Str(name));
    if (h) {
      *out = Handle(std::move(*h));
    }
  });
}

int narvo_processor_get_relates_to(narvo_processor* p, char** out) {
  NARVO_REQUIRE(p && out);
  return Guard([&] { *out = Dup(P(p)->GetRelatesTo()); });
}

int narvo_processor_get_last_message_id(narvo_processor* p, char** out) {
  NARVO_REQUIRE(p && out);
  return Guard([&] { *out = Dup(P(p)->LastMessageId()); });
}

// In/out parameters: *server and *port supply the starting values, and a null server reads as
// empty. On return *server is replaced by a new malloc string that the caller frees with
// narvo_free; the pointer passed in is not freed here. Dup runs before any output is written, so
// on failure all three keep their old values.
int narvo_is_proxy_server_enabled(char** server, int32_t* port, int32_t* enabled) {
  NARVO_REQUIRE(server && port && enabled);
  return Guard([&] {
    std::string s = Str(*server);
    int32_t n = *port;
    const bool on = IsProxyServerEnabled(s, n);
    char* copy = Dup(s);
    *server = copy;
    *port = n;
    *enabled = on ? 1 : 0;
  });
}

// --- Input writer ----------------------------------------------------------------------------

int narvo_input_set_as_string(narvo_input* in, const char* value) {
  NARVO_REQUIRE(in);
  return Guard([&] { In(in)->SetAsString(Str(value)); });
}

int narvo_input_set_as_wide_string(narvo_input* in, const uint16_t* value, int32_t length) {
  NARVO_REQUIRE(in);
  return Guard([&] { In(in)->SetAsWideString(WStr(value, length)); });
}

// The XML arrives as UTF-16 with an explicit unit count, so WStr builds it without needing a
// terminator.
int narvo_input_set_as_xml(narvo_input* in, const uint16_t* value, int32_t length) {
  NARVO_REQUIRE(in);
  return Guard([&] { In(in)->SetAsXML(WStr(value, length)); });
}

int narvo_input_set_as_integer(narvo_input* in, int32_t value) {
  NARVO_REQUIRE(in);
  return Guard([&] { In(in)->SetAsInteger(value); });
}

// The int64 goes through the same SetAsInteger name; overload resolution picks the 64-bit form.
int narvo_input_set_as_int64(narvo_input* in, int64_t value) {
  NARVO_REQUIRE(in);
  return Guard([&] { In(in)->SetAsInteger(value); });
}

int narvo_input_set_as_float(narvo_input* in, double value) {
  NARVO_REQUIRE(in);
  return Guard([&] { In(in)->SetAsFloat(value); });
}

// The int64 is stored unchanged as the Currency's Value. narvo_output_as_currency and the currency
// text functions pass that same field through.
int narvo_input_set_as_currency(narvo_input* in, int64_t value) {
  NARVO_REQUIRE(in);
  return Guard([&] {
    Currency c;
    c.Value = value;
    In(in)->SetAsCurrency(c);
  });
}

int narvo_input_set_as_boolean(narvo_input* in, int32_t value) {
  NARVO_REQUIRE(in);
  return Guard([&] { In(in)->SetAsBoolean(value != 0); });
}

int narvo_input_set_as_date(narvo_input* in, double value) {
  NARVO_REQUIRE(in);
  return Guard([&] { In(in)->SetAsDate(value); });
}

int narvo_input_set_as_time(narvo_input* in, double value) {
  NARVO_REQUIRE(in);
  return Guard([&] { In(in)->SetAsTime(value); });
}

int narvo_input_set_as_date_time(narvo_input* in, double value) {
  NARVO_REQUIRE(in);
  return Guard([&] { In(in)->SetAsDateTime(value); });
}

int narvo_input_set_as_date_time_ex(narvo_input* in, double value, int32_t data_type) {
  NARVO_REQUIRE(in);
  // Kind rejects kinds out of range before SetAsDateTimeEx runs.
  return Guard([&] { In(in)->SetAsDateTimeEx(value, Kind(data_type)); });
}

int narvo_input_set_as_variant(narvo_input* in, const narvo_variant* value) {
  NARVO_REQUIRE(in && value);
  return Guard([&] { In(in)->SetAsVariant(value->Value); });
}

int narvo_input_set_as_variant_ex(narvo_input* in, const narvo_variant* value, int32_t data_type) {
  NARVO_REQUIRE(in && value);
  return Guard([&] { In(in)->SetAsVariantEx(value->Value, Kind(data_type)); });
}

int narvo_input_set_as_element(narvo_input* in, const narvo_element* value) {
  NARVO_REQUIRE(in && value);
  return Guard([&] { In(in)->SetAsElement(*El(value)); });
}

int narvo_input_set_as_array(narvo_input* in, const narvo_element* const* items, int32_t count,
                             const char* item_xsd_type) {
  // items may be null only when count is 0. Each entry is checked before Guard, so a null entry
  // fails with a message naming items[i] and nothing is set.
  NARVO_REQUIRE(in && count >= 0 && (items || count == 0));
  for (int32_t i = 0; i < count; ++i) {
    NARVO_REQUIRE(items[i]);
  }
  return Guard([&] {
    std::vector<TSoapElement> list;
    // Each element is copied into the list, so the caller keeps ownership of every handle.
    list.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      list.push_back(*El(items[i]));
    }
    In(in)->SetAsArray(list, Str(item_xsd_type));
  });
}

// --- Output reader ---------------------------------------------------------------------------

int narvo_output_get_name(narvo_output* o, char** out) {
  NARVO_REQUIRE(o && out);
  // Each string getter in this group returns a fresh malloc copy that the caller frees with
  // narvo_free.
  return Guard([&] { *out = Dup(Out(o)->Name); });
}

int narvo_output_as_string(narvo_output* o, char** out) {
  NARVO_REQUIRE(o && out);
  return Guard([&] { *out = Dup(Out(o)->AsString()); });
}

int narvo_output_as_wide_string(narvo_output* o, uint16_t** out, int32_t* length) {
  NARVO_REQUIRE(o && out && length);
  return Guard([&] { DupW(Out(o)->AsWideString(), out, length); });
}

int narvo_output_as_variant(narvo_output* o, narvo_variant* out) {
  NARVO_REQUIRE(o && out);
  return Guard([&] { out->Value = Out(o)->AsVariant(); });
}

int narvo_output_as_integer(narvo_output* o, int32_t* out) {
  NARVO_REQUIRE(o && out);
  return Guard([&] { *out = Out(o)->AsInteger(); });
}

int narvo_output_as_int64(narvo_output* o, int64_t* out) {
  NARVO_REQUIRE(o && out);
  return Guard([&] { *out = Out(o)->AsInt64(); });
}

int narvo_output_as_boolean(narvo_output* o, int32_t* out) {
  NARVO_REQUIRE(o && out);
  return Guard([&] { *out = Out(o)->AsBoolean() ? 1 : 0; });
}

int narvo_output_as_float(narvo_output* o, double* out) {
  NARVO_REQUIRE(o && out);
  return Guard([&] { *out = Out(o)->AsFloat(); });
}

int narvo_output_as_currency(narvo_output* o, int64_t* out) {
  NARVO_REQUIRE(o && out);
  return Guard([&] { *out = Out(o)->AsCurrency().Value; });
}

int narvo_output_as_date_time(narvo_output* o, int32_t data_type, double* out) {
  NARVO_REQUIRE(o && out);
  // A negative data_type picks the overload that takes no kind. Zero or more goes through Kind,
  // which rejects values at or past TSoapDataTypeCount.
  return Guard(
      [&] { *out = data_type < 0 ? Out(o)->AsDateTime() : Out(o)->AsDateTime(Kind(data_type)); });
}

int narvo_output_internal_as_variant(narvo_output* o, int32_t data_type, narvo_variant* out) {
  NARVO_REQUIRE(o && out);
  return Guard([&] { out->Value = Out(o)->InternalAsVariant(Kind(data_type)); });
}

int narvo_output_as_element(narvo_output* o, narvo_element** out) {
  NARVO_REQUIRE(o && out);
  *out = nullptr;
  // The element from AsElement is moved into a new handle that the caller destroys.
  return Guard([&] { *out = Handle(Out(o)->AsElement()); });
}

// --- Fault accessor --------------------------------------------------------------------------

int narvo_error_info_get_fault_code(narvo_error_info* e, char** out) {
  NARVO_REQUIRE(e && out);
  return Guard([&] { *out = Dup(Err(e)->GetFaultCode()); });
}

int narvo_error_info_get_fault_string(narvo_error_info* e, char** out) {
  NARVO_REQUIRE(e && out);
  return Guard([&] { *out = Dup(Err(e)->GetFaultString()); });
}

int narvo_error_info_get_fault_detail(narvo_error_info* e, char** out) {
  NARVO_REQUIRE(e && out);
  return Guard([&] { *out = Dup(Err(e)->GetFaultDetail()); });
}

int narvo_error_info_get_fault_subcode_count(narvo_error_info* e, int32_t* count) {
  NARVO_REQUIRE(e && count);
  return Guard([&] { *count = static_cast<int32_t>(Err(e)->GetFaultSubcodes().size()); });
}

int narvo_error_info_get_fault_subcode(narvo_error_info* e, int32_t index, char** out) {
  NARVO_REQUIRE(e && out);
  *out = nullptr;
  return Guard([&] {
    // The subcodes are fetched anew on every call. With two subcodes, index 2 raises EListError
    // "List index out of bounds (2)", which reaches the caller through KindOf.
    const std::vector<std::string> codes = Err(e)->GetFaultSubcodes();
    if (index < 0 || static_cast<size_t>(index) >= codes.size()) {
      throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    *out = Dup(codes[static_cast<size_t>(index)]);
  });
}

int narvo_error_info_get_fault_node(narvo_error_info* e, char** out) {
  NARVO_REQUIRE(e && out);
  return Guard([&] { *out = Dup(Err(e)->GetFaultNode()); });
}

int narvo_error_info_get_fault_role(narvo_error_info* e, char** out) {
  NARVO_REQUIRE(e && out);
  return Guard([&] { *out = Dup(Err(e)->GetFaultRole()); });
}

int narvo_error_info_get_fault_detail_elements(narvo_error_info* e, narvo_element** out) {
  NARVO_REQUIRE(e && out);
  *out = nullptr;
  return Guard([&] {
    TSoapElement list;
    list.Children = Err(e)->GetFaultDetailElements();
    *out = Handle(std::move(list));
  });
}

// --- Proxy base object -----------------------------------------------------------------------

int narvo_soap_object_create(const char* uri, narvo_soap_object** out) {
  NARVO_REQUIRE(out);
  *out = nullptr;
  return Guard([&] {
    // unique_ptr owns the holder until the object is built. If make_shared throws, the holder is
    // freed and *out stays null.
    auto holder = std::make_unique<narvo_soap_object>();
    holder->Object = std::make_shared<TSoapObject>(Str(uri));
    *out = holder.release();
  });
}

void narvo_soap_object_destroy(narvo_soap_object* object) {
  // Deleting the holder drops this handle's reference; Guard records anything that deletion
  // throws.
  Guard([&] { delete object; });
}

int narvo_soap_object_call_processor(narvo_soap_object* object, narvo_processor** out) {
  // No Guard here: the handle is the address CallProcessor returns by reference, with no copy
  // made. It can then be used with the narvo_processor functions.
  NARVO_REQUIRE(object && out);
  *out = reinterpret_cast<narvo_processor*>(&object->Object->CallProcessor());
  return NARVO_OK;
}

int narvo_soap_object_get_prop_value(narvo_soap_object* object, const char* name,
                                     narvo_variant* out) {
  NARVO_REQUIRE(object && out);
  return Guard([&] { out->Value = object->Object->GetPropValue(Str(name)); });
}

int narvo_soap_object_set_prop_value(narvo_soap_object* object, const char* name,
                                     const narvo_variant* value) {
  NARVO_REQUIRE(object && value);
  return Guard([&] { object->Object->SetPropValue(Str(name), value->Value); });
}

int narvo_soap_object_assign_properties(narvo_soap_object* object, narvo_soap_object* source) {
  NARVO_REQUIRE(object && source);
  return Guard([&] { object->Object->AssignProperties(*source->Object); });
}

int narvo_soap_object_write_properties(narvo_soap_object* object, const narvo_stream* stream) {
  NARVO_REQUIRE(object && stream);
  return Guard([&] {
    // The wrapper lives only for this call, so the caller's callbacks run only while
    // WriteProperties does.
    TCallbackStream s(*stream);
    object->Object->WriteProperties(s);
  });
}

int narvo_soap_object_read_properties(narvo_soap_object* object, const narvo_stream* stream) {
  NARVO_REQUIRE(object && stream);
  return Guard([&] {
    TCallbackStream s(*stream);
    object->Object->ReadProperties(s);
  });
}

// --- Variants --------------------------------------------------------------------------------

int narvo_variant_create(narvo_variant** out) {
  NARVO_REQUIRE(out);
  *out = nullptr;
  return Guard([&] { *out = new narvo_variant(); });
}

void narvo_variant_destroy(narvo_variant* v) {
  delete v;
}

int32_t narvo_variant_type(const narvo_variant* v) {
  // A null handle reports varEmpty instead of failing.
  return v ? v->Value.VarType() : varEmpty;
}

int narvo_variant_set_empty(narvo_variant* v) {
  NARVO_REQUIRE(v);
  v->Value = Variant();
  return NARVO_OK;
}

int narvo_variant_set_null(narvo_variant* v) {
  NARVO_REQUIRE(v);
  return Guard([&] { v->Value = Variant::Null(); });
}

int narvo_variant_set_raw(narvo_variant* v, int32_t type, const void* data, int32_t size) {
  // The size must be 1 to 8 bytes, checked before Guard. The type range is checked inside, so a
  // bad type reports as a variant error. Example: 65536 fails with "Invalid variant type 65536".
  NARVO_REQUIRE(v && data && size > 0 && size <= 8);
  return Guard([&] {
    if (type < 0 || type > 0xFFFF) {
      throw EVariantError("Invalid variant type " + std::to_string(type));
    }
    v->Value = Variant::FromRaw(static_cast<TVarType>(type), static_cast<const uint8_t*>(data),
                                static_cast<size_t>(size));
  });
}

int narvo_variant_set_wide_string(narvo_variant* v, const uint16_t* text, int32_t length) {
  NARVO_REQUIRE(v);
  return Guard([&] { v->Value = Variant(WStr(text, length)); });
}

int narvo_variant_set_string(narvo_variant* v, const char* text) {
  NARVO_REQUIRE(v);
  return Guard([&] { v->Value = Variant(Str(text)); });
}

int narvo_variant_set_node(narvo_variant* v, const narvo_node* node, int32_t dispatch) {
  NARVO_REQUIRE(v && node);
  return Guard([&] {
    // A nonzero dispatch stores the object as Dispatch and zero stores it as Unknown. Either way
    // the variant shares the node's object rather than taking it.
    v->Value = dispatch ? Variant::Dispatch(node->Object) : Variant::Unknown(node->Object);
  });
}

int narvo_variant_set_array(narvo_variant* v, int32_t element_type, int32_t low_bound,
                            const narvo_variant* const* items, int32_t count) {
  NARVO_REQUIRE(v && count >= 0 && (items || count == 0));
  return Guard([&] {
    // Element types above 0xFFF are refused, and so is varByte. Byte arrays come from
    // narvo_variant_set_bytes, and readers take their items from Bytes, not Items.
    if (element_type < 0 || element_type > 0xFFF || element_type == varByte) {
      throw EVariantError("Invalid variant array element type " + std::to_string(element_type));
    }
    std::vector<Variant> values;
    values.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      // Null entries become default Variants. Example: {a, NULL} with count 2 gives {a's value,
      // Variant()}.
      values.push_back(items[i] ? items[i]->Value : Variant());
    }
    v->Value = Variant::Array(static_cast<TVarType>(element_type), std::move(values), low_bound);
  });
}

int narvo_variant_set_bytes(narvo_variant* v, const uint8_t* bytes, int32_t count,
                            int32_t low_bound) {
  NARVO_REQUIRE(v && count >= 0 && (bytes || count == 0));
  return Guard([&] {
    // A count of 0 with null bytes builds an empty vector from an empty range.
    v->Value = Variant::ByteArray(std::vector<uint8_t>(bytes, bytes + count), low_bound);
  });
}

int narvo_variant_get_raw(const narvo_variant* v, uint8_t* buffer8, int32_t* size) {
  NARVO_REQUIRE(v && buffer8 && size);
  return Guard([&] {
    // RawBytes is copied into a local first; *size then reports how many bytes were written to
    // buffer8.
    const std::vector<uint8_t> raw = v->Value.RawBytes();
    std::memcpy(buffer8, raw.data(), raw.size());
    *size = static_cast<int32_t>(raw.size());
  });
}

int narvo_variant_get_wide_string(const narvo_variant* v, uint16_t** out, int32_t* length) {
  NARVO_REQUIRE(v && out && length);
  return Guard([&] { DupW(v->Value.ToOleStr(), out, length); });
}

int narvo_variant_get_node(const narvo_variant* v, narvo_node** out) {
  NARVO_REQUIRE(v && out);
  *out = nullptr;
  return Guard([&] {
    // Only an object variant holding a non-null reference is accepted; anything else raises
    // EVariantTypeCastError naming its type. The new node shares the object and is freed with
    // narvo_node_release.
    if (!v->Value.IsObject() || !v->Value.ObjectRef()) {
      throw EVariantTypeCastError("Could not convert variant of type (" +
                                  VarTypeName(v->Value.VarType()) + ") into type (Dispatch)");
    }
    *out = new narvo_node{v->Value.ObjectRef()};
  });
}

int narvo_variant_get_array_info(const narvo_variant* v, int32_t* element_type, int32_t* low_bound,
                                 int32_t* count) {
  NARVO_REQUIRE(v && element_type && low_bound && count);
  return Guard([&] {
    // The element type, low bound and item count come from the array the variant holds; the count
    // is narrowed to int32.
    const VariantArray& a = v->Value.ArrayRef();
    *element_type = a.ElementType;
    *low_bound = a.LowBound;
    *count = static_cast<int32_t>(a.Count());
  });
}

int narvo_variant_get_array_item(const narvo_variant* v, int32_t index, narvo_variant* out) {
  NARVO_REQUIRE(v && out);
  return Guard([&] {
    const VariantArray& a = v->Value.ArrayRef();
    if (index < 0 || static_cast<size_t>(index) >= a.Count()) {
      throw EVariantError("Variant array index out of bounds");
    }
    // Byte arrays keep their items in Bytes, so the item is rebuilt as a Byte variant; every other
    // array copies from Items.
    out->Value = a.ElementType == varByte ? Variant::Byte(a.Bytes[static_cast<size_t>(index)])
                                          : a.Items[static_cast<size_t>(index)];
  });
}

int narvo_variant_get_bytes(const narvo_variant* v, const uint8_t** bytes, int32_t* count) {
  NARVO_REQUIRE(v && bytes && count);
  return Guard([&] {
    // The pointer leads into the array v holds, with no copy made, so it is not for narvo_free.
    const VariantArray& a = v->Value.ArrayRef();
    if (a.ElementType != varByte) {
      throw EVariantError("Not a byte array");
    }
    *bytes = a.Bytes.data();
    *count = static_cast<int32_t>(a.Bytes.size());
  });
}

// --- Elements --------------------------------------------------------------------------------

int narvo_element_create(const char* name, const char* namespace_uri, narvo_element** out) {
  NARVO_REQUIRE(out);
  *out = nullptr;
  return Guard([&] {
    TSoapElement e;
    e.Name = Str(name);
    e.Namespace = Str(namespace_uri);
    *out = Handle(std::move(e));
  });
}

void narvo_element_destroy(narvo_element* e) {
  // Meant for handles made by Handle, not for pointers from narvo_element_child, which live inside
  // a parent's Children.
  delete El(e);
}

int narvo_element_set_text(narvo_element* e, const char* text) {
  NARVO_REQUIRE(e);
  return Guard([&] { El(e)->Text = Str(text); });
}

int narvo_element_set_xsi_type(narvo_element* e, const char* xsi_type) {
  NARVO_REQUIRE(e);
  return Guard([&] { El(e)->XsiType = Str(xsi_type); });
}

int narvo_element_set_nil(narvo_element* e, int32_t nil) {
  NARVO_REQUIRE(e);
  // No Guard here, because this is a plain bool store.
  El(e)->Nil = nil != 0;
  return NARVO_OK;
}

int narvo_element_append_child(narvo_element* e, const narvo_element* child) {
  // Appending an element to itself is refused before Guard by comparing addresses.
  NARVO_REQUIRE(e && child && El(e) != El(child));
  return Guard([&] {
    // The child's height plus one is the height e would need in order to hold it. With a limit of
    // D, a child of height D is refused, since under e it would reach D plus one.
    if (Height(*El(child)) + 1 > MaxSoapElementDepth) {
      throw EOleException("SoapElement: the element is nested more than " +
                              std::to_string(MaxSoapElementDepth) + " levels deep",
                          hresult::E_INVALIDARG, "SoapElement");
    }
    // Copied first: child may lie inside e, whose children move when one is added.
    TSoapElement copy = *El(child);
    El(e)->Children.push_back(std::move(copy));
  });
}

int narvo_element_get_name(const narvo_element* e, char** out) {
  NARVO_REQUIRE(e && out);
  return Guard([&] { *out = Dup(El(e)->Name); });
}

int narvo_element_get_namespace(const narvo_element* e, char** out) {
  NARVO_REQUIRE(e && out);
  return Guard([&] { *out = Dup(El(e)->Namespace); });
}

int narvo_element_get_text(const narvo_element* e, char** out) {
  NARVO_REQUIRE(e && out);
  return Guard([&] { *out = Dup(El(e)->Text); });
}

int narvo_element_get_xsi_type(const narvo_element* e, char** out) {
  NARVO_REQUIRE(e && out);
  return Guard([&] { *out = Dup(El(e)->XsiType); });
}

int narvo_element_get_nil(const narvo_element* e, int32_t* nil) {
  NARVO_REQUIRE(e && nil);
  *nil = El(e)->Nil ? 1 : 0;
  return NARVO_OK;
}

int narvo_element_child_count(const narvo_element* e, int32_t* count) {
  NARVO_REQUIRE(e && count);
  *count = static_cast<int32_t>(El(e)->Children.size());
  return NARVO_OK;
}

int narvo_element_child(const narvo_element* e, int32_t index, const narvo_element** out) {
  NARVO_REQUIRE(e && out);
  *out = nullptr;
  return Guard([&] {
    // The pointer returned leads into e's Children. The caller does not own it, must not pass it
    // to narvo_element_destroy, and it dangles once e is destroyed or gains a child that makes the
    // vector reallocate.
    const std::vector<TSoapElement>& children = El(e)->Children;
    if (index < 0 || static_cast<size_t>(index) >= children.size()) {
      throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    *out = reinterpret_cast<const narvo_element*>(&children[static_cast<size_t>(index)]);
  });
}

int narvo_element_xml(const narvo_element* e, char** out) {
  NARVO_REQUIRE(e && out);
  return Guard([&] { *out = Dup(El(e)->Xml()); });
}

// --- Value text ------------------------------------------------------------------------------

int narvo_text_from_int64(int64_t value, char** out) {
  NARVO_REQUIRE(out);
  // SoapText is chosen by argument type: int64 here, double and Currency in the next two
  // functions.
  return Guard([&] { *out = Dup(SoapText(value)); });
}

int narvo_text_from_double(double value, char** out) {
  NARVO_REQUIRE(out);
  return Guard([&] { *out = Dup(SoapText(value)); });
}

int narvo_text_from_currency(int64_t value, char** out) {
  NARVO_REQUIRE(out);
  return Guard([&] {
    Currency c;
    c.Value = value;
    *out = Dup(SoapText(c));
  });
}

int narvo_text_from_date_time(double value, int32_t data_type, char** out) {
  NARVO_REQUIRE(out);
  return Guard([&] { *out = Dup(SoapDateTimeText(value, Kind(data_type))); });
}

int narvo_text_to_int64(const char* text, int64_t* out) {
  // text must be non-null; a parse failure thrown by the runtime comes back as a status through
  // Guard.
  NARVO_REQUIRE(text && out);
  return Guard([&] { *out = SoapTextToInt64(text); });
}

int narvo_text_to_double(const char* text, double* out) {
  NARVO_REQUIRE(text && out);
  return Guard([&] { *out = SoapTextToDouble(text); });
}

int narvo_text_to_currency(const char* text, int64_t* out) {
  NARVO_REQUIRE(text && out);
  return Guard([&] { *out = SoapTextToCurrency(text).Value; });
}

int narvo_text_to_boolean(const char* text, int32_t* out) {
  NARVO_REQUIRE(text && out);
  return Guard([&] { *out = SoapTextToBool(text) ? 1 : 0; });
}

int narvo_text_to_date_time(const char* text, int32_t data_type, double* out) {
  NARVO_REQUIRE(text && out);
  return Guard([&] { *out = SoapTextToDateTime(text, Kind(data_type)); });
}

// --- DOM nodes -------------------------------------------------------------------------------

int32_t narvo_node_kind(const narvo_node* node) {
  if (!node) {
    return NARVO_NODE_OTHER;
  }
  const IInterface* o = node->Object.get();
  // The tests run from element to node to node list. An object offering IXMLDOMElement reports
  // NARVO_NODE_ELEMENT even if it also offers IXMLDOMNode, because that test comes first.
  if (dynamic_cast<const IXMLDOMElement*>(o))
    return NARVO_NODE_ELEMENT;
  if (dynamic_cast<const IXMLDOMNode*>(o))
    return NARVO_NODE;
  if (dynamic_cast<const IXMLDOMNodeList*>(o))
    return NARVO_NODE_LIST;
  return NARVO_NODE_OTHER;
}

void narvo_node_release(narvo_node* node) {
  // Deleting the holder drops its shared reference; a null node is a no-op delete.
  delete node;
}

} // extern "C"

// C++ helpers of the node functions: references cannot cross the C boundary.
namespace {

// The node as interface T; a node without it raises E_NOINTERFACE with the interface's name as
// the source, as a COM QueryInterface would refuse it.
template <typename T> const T& AsInterface(const narvo_node* node, const char* name) {
  // Tests the shared object with dynamic_cast. The reference returned stays valid as long as the
  // node handle holds its object.
  const auto* n = dynamic_cast<const T*>(node->Object.get());
  if (!n) {
    // Example: an object without IXMLDOMNode passed to narvo_node_name fails with E_NOINTERFACE
    // and source "IXMLDOMNode". RecordCurrent then stores it as NARVO_E_OLE with ErrorCode and
    // Source set.
    throw EOleException("No such interface supported", hresult::E_NOINTERFACE, name);
  }
  return *n;
}

const IXMLDOMNode& AsNode(const narvo_node* node) {
  return AsInterface<IXMLDOMNode>(node, "IXMLDOMNode");
}

const IXMLDOMNodeList& AsList(const narvo_node* node) {
  return AsInterface<IXMLDOMNodeList>(node, "IXMLDOMNodeList");
}

} // namespace

extern "C" {

int narvo_node_name(const narvo_node* node, uint16_t** out, int32_t* length) {
  NARVO_REQUIRE(node && out && length);
  return Guard([&] { DupW(AsNode(node).nodeName(), out, length); });
}

int narvo_node_text(const narvo_node* node, uint16_t** out, int32_t* length) {
  NARVO_REQUIRE(node && out && length);
  return Guard([&] { DupW(AsNode(node).text(), out, length); });
}

int narvo_node_xml(const narvo_node* node, char** out) {
  NARVO_REQUIRE(node && out);
  return Guard([&] { *out = Dup(AsNode(node).xml()); });
}

int narvo_node_get_attribute(const narvo_node* node, const uint16_t* name, int32_t name_length,
                             int32_t* found, uint16_t** out, int32_t* length) {
  // The outputs are reset before Guard, so an absent attribute, or any failure, leaves found 0, a
  // null out and a length of 0. An attribute whose value is empty gives found 1, a one-unit buffer
  // and a length of 0.
  NARVO_REQUIRE(node && found && out && length);
  *out = nullptr;
  *length = 0;
  *found = 0;
  return Guard([&] {
    const auto& e = AsInterface<IXMLDOMElement>(node, "IXMLDOMElement");
    std::u16string value;
    if (e.getAttribute(WStr(name, name_length), value)) {
      DupW(value, out, length);
      *found = 1;
    }
  });
}

int narvo_node_list_length(const narvo_node* node, int32_t* length) {
  NARVO_REQUIRE(node && length);
  return Guard([&] { *length = AsList(node).length(); });
}

int narvo_node_list_item(const narvo_node* node, int32_t index, narvo_node** out) {
  NARVO_REQUIRE(node && out);
  *out = nullptr;
  return Guard([&] {
    // A null item for an index outside the list becomes EListError. Each item returned is a new
    // handle that the caller frees with narvo_node_release.
    std::shared_ptr<IXMLDOMNode> item = AsList(node).item(index);
    if (!item) {
      throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    *out = new narvo_node{std::move(item)};
  });
}

} // extern "C"
