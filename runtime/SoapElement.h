// XML elements as plain data, for complex values in both directions of a call, and the text
// conversions generated proxies use for simple values.
//
//   narvo::TSoapElement person{"person", "urn:people"};
//   person.Children.push_back({"name", "urn:people", "Ada"});
//   person.Children.push_back({"age", "urn:people", narvo::SoapText(36)});
//   proc.AddInputParam("person").SetAsElement(person);
//
// Trees handed out or taken in are at most MaxSoapElementDepth levels deep; deeper ones raise
// EOleException rather than exhaust the stack.
//
// TSoapElementView reads an element where it lies: in the processor's parsed answer, or in a
// TSoapElement. Generated proxies read their outputs through it straight into their values,
// without building a tree first.
#pragma once

#include "platform/Export.h"

#include "platform/DateTime.h"
#include "platform/NumberFormat.h"
#include "runtime/SoapDataTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

NARVO_PUBLIC_BEGIN
namespace narvo {

namespace soapelement {
struct TViewAccess;
}

inline constexpr int MaxSoapElementDepth = 256;

struct TSoapElement {
  // Every member has an initializer, so that brace-initialising the first few is warning-free.
  std::string Name{};      // local name
  std::string Namespace{}; // "" for none (unqualified)
  std::string Text{};      // text content when it has no children (UTF-8)
  std::vector<TSoapElement> Children{};
  // The xsi:type, written only with encoded use; "" writes none. "xsd:int" names an XML Schema
  // type, "soapenc:Array" a SOAP encoding one and "{urn:x}Person" any other; a name with some
  // other prefix is written as it stands. Read back in the same three forms.
  std::string XsiType{};
  bool Nil = false; // xsi:nil="true"

  // The first child of that local name, or nullptr.
  const TSoapElement* Child(std::string_view LocalName) const;
  std::vector<const TSoapElement*> ChildrenNamed(std::string_view LocalName) const;
  // The element serialised on its own, every namespace it uses declared in it.
  std::string Xml() const;
};

// A read-only view of one element: of the answer a call processor read (TSoapOutputParameter::
// AsView), valid until the processor's next call, or of a TSoapElement, valid while it lives.
// It reads what the element's tree would hold, the same way (Tree() builds that tree), but only
// what is asked: the name as it lies, the text without an intermediate copy, namespaces only
// when asked for. A default-constructed view is no element (false).
class TSoapElementView {
public:
  TSoapElementView() = default;
  explicit TSoapElementView(const TSoapElement& element)
      : Node_(&element), Scope_(&element + 1), Tree_(true) {}

  explicit operator bool() const { return Node_ != nullptr; }

  // TSoapElement's Name, Namespace, XsiType and Nil.
  std::string_view Name() const;
  std::string Namespace() const;
  std::string XsiType() const;
  bool Nil() const;
  // TSoapElement's Text: all text below the element when it has no child elements. The second
  // form gives the text where it lies when it lies in one piece, else builds it in scratch.
  std::string Text() const;
  std::string_view Text(std::string& scratch) const;

  // Element children, in document order.
  bool HasChildren() const;
  size_t ChildCount() const;
  TSoapElementView FirstChild() const;
  TSoapElementView NextSibling() const; // the next element child of the same parent
  TSoapElementView Child(std::string_view LocalName) const; // the first of that local name

  // The element as a tree; nothing deeper than MaxSoapElementDepth (EOleException).
  TSoapElement Tree() const;

private:
  friend struct soapelement::TViewAccess; // makes views of the parsed answer
  struct TAt {
    const void* Node;
    const void* Scope;
    bool Tree;
  };
  // One argument, so that no braced list of a TSoapElement's members could make a view.
  explicit TSoapElementView(TAt at) : Node_(at.Node), Scope_(at.Scope), Tree_(at.Tree) {}

  const void* Node_ = nullptr;  // the answer's node, or the TSoapElement
  const void* Scope_ = nullptr; // the answer's document, or the end of the element's siblings
  bool Tree_ = false;           // a view of a TSoapElement
};

// Text for simple values, the same under every locale and as the typed writers give it.
std::string SoapText(int64_t value);
std::string SoapText(uint64_t value);
std::string SoapText(double value); // up to 18 significant digits; INF, -INF, NaN
std::string SoapText(bool value);   // "true" or "false"
// Every other integer type, so that no call is ambiguous; characters are not numbers here.
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
         !std::is_same_v<T, signed char> && !std::is_same_v<T, unsigned char> &&
         !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
         !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>) std::string
    SoapText(T value) {
  if constexpr (std::is_signed_v<T>) {
    return SoapText(static_cast<int64_t>(value));
  } else {
    return SoapText(static_cast<uint64_t>(value));
  }
}
// A string literal would otherwise be taken as a Boolean.
std::string SoapText(const char*) = delete;
// Fixed notation with up to four fraction digits, as SetAsCurrency writes it ("12.5").
std::string SoapText(Currency value);

// The readers raise EConvertError for text that is not such a value; white space around it is
// ignored. Booleans are "true", "false", "1" or "0" (the words in any letter case).
int64_t SoapTextToInt64(std::string_view text);
uint64_t SoapTextToUInt64(std::string_view text);
double SoapTextToDouble(std::string_view text); // also INF, -INF, NaN
bool SoapTextToBool(std::string_view text);
// Integers of a narrower range: EConvertError also for a value outside [min, max].
int64_t SoapTextToInt64(std::string_view text, int64_t min, int64_t max);
uint64_t SoapTextToUInt64(std::string_view text, uint64_t max);
// A double that a float holds (INF, -INF and NaN included), rounded to the nearest float.
float SoapTextToFloat(std::string_view text);
// Decimal text read digit by digit, never through a double; digits past the fourth fraction
// digit are rounded half to even. EConvertError beyond the currency range too.
Currency SoapTextToCurrency(std::string_view text);

// Dates and times (dataType xsdDate, xsdTime or xsdTimeInstant) as the typed writers write them:
// "yyyy-mm-dd", "hh:nn:ss" and "yyyy-mm-ddThh:nn:ss", without a zone, fractions of a second
// dropped. EConvertError for another kind or a value that is no date (not finite, or beyond
// the years 1 to 9999).
std::string SoapDateTimeText(TDateTime value, TSoapDataType dataType);
// ... and read as the typed readers read them (AsDateTime): white space around the text is
// ignored, fractions of a second are kept to the millisecond, a time or dateTime with a zone
// ("Z", "+02:00") is moved to UTC, a date's zone is ignored. EConvertError for text that is no
// such value, or for a kind that is no date or time.
TDateTime SoapTextToDateTime(std::string_view text, TSoapDataType dataType);

// base64Binary, as the toolkit's type mappers write and read it: padded with "=", no line
// breaks; white space inside the text is skipped. EConvertError for text that is not base64.
std::string SoapBase64Text(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> SoapBase64Bytes(std::string_view text);

} // namespace narvo
NARVO_PUBLIC_END
