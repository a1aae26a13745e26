// The namespace URIs of SOAP, XML Schema and WSDL that the toolkit, the run time and the
// generator compare against or write. Each is spelled here once; the UTF-16 forms the DOM side
// needs are widened from the same text at compile time, so the two can never drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace narvo::uris {

// SOAP envelopes and the SOAP encoding, 1.1 and 1.2.
inline constexpr std::string_view kSoapEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kSoapEncoding = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr std::string_view kSoap12Envelope = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr std::string_view kSoap12Encoding = "http://www.w3.org/2003/05/soap-encoding";

// XML Schema and XML Schema instance: the recommendation, then the two drafts older
// documents still declare.
inline constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kXsd2000 = "http://www.w3.org/2000/10/XMLSchema";
inline constexpr std::string_view kXsd1999 = "http://www.w3.org/1999/XMLSchema";
inline constexpr std::string_view kXsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view kXsi2000 = "http://www.w3.org/2000/10/XMLSchema-instance";
inline constexpr std::string_view kXsi1999 = "http://www.w3.org/1999/XMLSchema-instance";

// WSDL 1.1 and its SOAP 1.1 and SOAP 1.2 bindings.
inline constexpr std::string_view kWsdl = "http://schemas.xmlsoap.org/wsdl/";
inline constexpr std::string_view kWsdlSoap = "http://schemas.xmlsoap.org/wsdl/soap/";
inline constexpr std::string_view kWsdlSoap12 = "http://schemas.xmlsoap.org/wsdl/soap12/";

// Any version of XML Schema, or of XML Schema instance.
constexpr bool IsXsdNamespace(std::string_view ns) {
  return ns == kXsd || ns == kXsd2000 || ns == kXsd1999;
}
constexpr bool IsXsiNamespace(std::string_view ns) {
  return ns == kXsi || ns == kXsi2000 || ns == kXsi1999;
}

namespace detail {
// The UTF-16 copy of an ASCII constant above, kept in static storage.
template <const std::string_view& Text> struct TWidened {
  static constexpr std::array<char16_t, Text.size()> Chars = [] {
    std::array<char16_t, Text.size()> out{};
    for (std::size_t i = 0; i < Text.size(); ++i) {
      out[i] = static_cast<char16_t>(static_cast<unsigned char>(Text[i]));
    }
    return out;
  }();
  static constexpr std::u16string_view View{Chars.data(), Chars.size()};
};
} // namespace detail

// The UTF-16 forms the serializer and the DOM compare against.
inline constexpr std::u16string_view kSoapEnvelopeU16 = detail::TWidened<kSoapEnvelope>::View;
inline constexpr std::u16string_view kSoapEncodingU16 = detail::TWidened<kSoapEncoding>::View;
inline constexpr std::u16string_view kSoap12EnvelopeU16 = detail::TWidened<kSoap12Envelope>::View;
inline constexpr std::u16string_view kXsdU16 = detail::TWidened<kXsd>::View;
inline constexpr std::u16string_view kXsiU16 = detail::TWidened<kXsi>::View;

} // namespace narvo::uris
