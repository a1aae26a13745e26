// What a call carries in the SOAP header: header entries of the caller's own, a WS-Security
// UsernameToken and WS-Addressing headers; and the helpers they are built with.
//
//   proc.SetCredentials("admin", password, narvo::TPasswordType::Digest);
//   proc.SetAddressing(narvo::TWsaVersion::W3C2005);
//   proc.RequestHeaders().push_back({session, /*MustUnderstand=*/true});
//
// Everything set here holds for every later call of the processor until it is changed.
// Passwords and their digests are never written to the trace, an error text or a log.
#pragma once

#include "platform/Export.h"

#include "runtime/SoapElement.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

NARVO_PUBLIC_BEGIN
namespace narvo {

// A header entry of the request: the element, its mustUnderstand and its actor (SOAP 1.1) or
// role (SOAP 1.2). Entries are written as literal XML: no xsi:type, no encodingStyle.
struct TSoapHeader {
  TSoapElement Element{};
  bool MustUnderstand = false; // "1" in SOAP 1.1, "true" in SOAP 1.2
  std::string Actor{};         // "" writes none
};

// How a UsernameToken carries the password: as it stands, or as
// Base64(SHA-1(nonce + created + password)) with a fresh nonce and creation time on every call.
enum class TPasswordType : uint8_t { Text, Digest };

// Which WS-Addressing headers a call sends: none, WS-Addressing 1.0
// (http://www.w3.org/2005/08/addressing) or the 2004/08 submission that devices still use
// (http://schemas.xmlsoap.org/ws/2004/08/addressing).
enum class TWsaVersion : uint8_t { None, W3C2005, Submission2004 };

// The well-known namespaces of these headers.
inline constexpr const char* WsseNamespace =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* WsuNamespace =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr const char* WsaNamespace2005 = "http://www.w3.org/2005/08/addressing";
inline constexpr const char* WsaNamespace2004 = "http://schemas.xmlsoap.org/ws/2004/08/addressing";

namespace wssecurity {

// Base64(SHA-1(nonce + created + password)), as a UsernameToken's PasswordDigest carries it;
// created is the text of the token's wsu:Created exactly as sent.
std::string PasswordDigest(std::span<const uint8_t> nonce, std::string_view created,
                           std::string_view password);
// Bytes from the system's cryptographic random source; EOleException when it fails.
std::vector<uint8_t> RandomBytes(size_t count);
// A random (version 4) UUID as "urn:uuid:xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string NewMessageId();
// The current UTC time plus offsetSeconds as "yyyy-mm-ddThh:nn:ss.zzzZ".
std::string UtcTimestamp(int64_t offsetSeconds = 0);

} // namespace wssecurity

} // namespace narvo
NARVO_PUBLIC_END
