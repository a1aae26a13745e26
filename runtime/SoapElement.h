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
#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

NARVO_PUBLIC_BEGIN
namespace narvo {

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

// The readers raise EConvertError for text that is not such a value; white space around it is
// ignored. Booleans are "true", "false", "1" or "0" (the words in any letter case).
int64_t SoapTextToInt64(std::string_view text);
uint64_t SoapTextToUInt64(std::string_view text);
double SoapTextToDouble(std::string_view text); // also INF, -INF, NaN
bool SoapTextToBool(std::string_view text);

} // namespace narvo
NARVO_PUBLIC_END
