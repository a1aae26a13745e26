/*
 * Writes the SOAP header entries of a request through an ISoapSerializer: caller-given header
 * elements (written with literal use), a WS-Security UsernameToken with an optional Timestamp, and
 * WS-Addressing headers. A digest-type Password is SHA-1 over the token's nonce, creation time and
 * password, in that order, then base64. The nonce and message-id bytes come from RandomBytes,
 * which serves small requests from a per-thread block of libcrypto random bytes. That block is
 * drawn again after a fork and after it runs short. Timestamps are UTC text with millisecond
 * precision.
 */
#include "runtime/SoapHeaders.h"

#include "platform/Exception.h"
#include "platform/Strings.h"
#include "runtime/SoapElementIO.h"
#include "runtime/SoapHeadersIO.h"
#include "toolkit/WellKnownUris.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

namespace narvo {

namespace {

// Written unchanged as the Type attribute of Password and the EncodingType attribute of Nonce.
constexpr std::u16string_view kPasswordDigestType =
    u"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0"
    u"#PasswordDigest";
constexpr std::u16string_view kPasswordTextType =
    u"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0"
    u"#PasswordText";
constexpr std::u16string_view kBase64Encoding =
    u"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0"
    u"#Base64Binary";

// Every failure in this file raises EOleException with E_FAIL and a "WS-Security: " prefix.
[[noreturn]] void Fail(const std::string& text) {
  throw EOleException("WS-Security: " + text, hresult::E_FAIL, "SoapHeaders");
}

struct TMdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// SHA-1, looked up in libcrypto's providers once rather than on every digest.
const EVP_MD* Sha1() {
  // The static is initialised once, however many threads call this. If the fetch fails it stays
  // null, and PasswordDigest then fails on each call.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return md;
}

// libcrypto's generator costs some microseconds a request however few bytes it gives, more than
// the rest of a UsernameToken together; small requests are served from a block of its bytes
// drawn at once, per thread. A forked child draws its own block, so that parent and child never
// send the same nonce. Bytes are wiped from the block as they are handed out.
std::atomic<unsigned> ForkGeneration{1};

class TRandomPool {
public:
  static constexpr size_t kMaxRequest = 64;

  TRandomPool() = default;
  TRandomPool(const TRandomPool&) = delete;
  TRandomPool& operator=(const TRandomPool&) = delete;
  ~TRandomPool() { OPENSSL_cleanse(block_.data(), block_.size()); }

  // Trace: the first 16-byte request draws all 1024 bytes, hands out bytes 0 to 15 and leaves
  // available_ at 1008; the next request starts at offset 16. A request larger than available_
  // wipes the leftover bytes and draws a new block.
  bool Take(uint8_t* out, size_t count) {
    if (count > kMaxRequest) {
      return Draw(out, count);
    }
    // The handler is registered once per process. If registration fails, a fork cannot be noticed,
    // so each request goes straight to libcrypto.
    static const bool watching = [] {
      return pthread_atfork(nullptr, nullptr, [] { ForkGeneration.fetch_add(1); }) == 0;
    }();
    const unsigned generation = ForkGeneration.load(std::memory_order_relaxed);
    if (!watching) {
      return Draw(out, count);
    }
    // generation_ starts at 0 and ForkGeneration at 1, so the first request on each thread always
    // draws a block.
    if (generation != generation_ || available_ < count) {
      OPENSSL_cleanse(block_.data(), block_.size());
      if (!Draw(block_.data(), block_.size())) {
        // After a failed draw nothing stays usable, and the next request tries a new draw.
        available_ = 0;
        return false;
      }
      generation_ = generation;
      available_ = block_.size();
    }
    uint8_t* from = block_.data() + (block_.size() - available_);
    std::memcpy(out, from, count);
    OPENSSL_cleanse(from, count);
    available_ -= count;
    return true;
  }

private:
  static bool Draw(uint8_t* out, size_t count) {
    // RAND_bytes takes an int count, so a request too large for an int is refused instead of being
    // truncated.
    return count <= static_cast<size_t>(std::numeric_limits<int>::max()) &&
           RAND_bytes(out, static_cast<int>(count)) == 1;
  }
  std::array<uint8_t, 1024> block_{};
  size_t available_ = 0;
  unsigned generation_ = 0; // ForkGeneration when the block was drawn
};

void MustUnderstand(ISoapSerializer& s, bool soap12) {
  // SOAP 1.2 writes "true" in its envelope namespace, and SOAP 1.1 writes "1" in its own.
  s.SoapAttribute(u"mustUnderstand", soap12 ? uris::kSoap12EnvelopeU16 : uris::kSoapEnvelopeU16,
                  soap12 ? u"true" : u"1", u"");
}

// An element of one namespace holding text only.
void TextElement(ISoapSerializer& s, std::u16string_view name, std::u16string_view ns,
                 std::u16string_view prefix, std::string_view text) {
  s.startElement(name, ns, u"", prefix);
  s.writeString(Utf8ToUtf16(text));
  s.endElement();
}

} // namespace

namespace wssecurity {

std::string PasswordDigest(std::span<const uint8_t> nonce, std::string_view created,
                           std::string_view password) {
  const std::unique_ptr<EVP_MD_CTX, TMdCtxDeleter> ctx(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The digest input is nonce bytes (raw, not base64), then Created, then password. A receiver
  // must hash the same values in the same order, which is why WriteSecurity passes it exactly the
  // Nonce and Created it writes.
  if (!ctx || !Sha1() || EVP_DigestInit_ex(ctx.get(), Sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), nonce.data(), nonce.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), created.data(), created.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), password.data(), password.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) {
    Fail("the password digest cannot be computed");
  }
  return SoapBase64Text(std::vector<uint8_t>(digest, digest + size));
}

std::vector<uint8_t> RandomBytes(size_t count) {
  static thread_local TRandomPool pool;
  std::vector<uint8_t> bytes(count);
  // A count of 0 returns an empty vector without touching the pool.
  if (count != 0 && !pool.Take(bytes.data(), count)) {
    Fail("the system's random source failed");
  }
  return bytes;
}

std::string NewMessageId() {
  std::vector<uint8_t> b = RandomBytes(16);
  // The high nibble of byte 6 is set to 4, and the top two bits of byte 8 are set to 10.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40); // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // the RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "urn:uuid:";
  for (size_t i = 0; i < b.size(); ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, giving groups of 4, 2, 2, 2 and 6 bytes, that is
    // 8-4-4-4-12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      id += '-';
    }
    id += kHex[b[i] >> 4];
    id += kHex[b[i] & 0x0F];
  }
  return id;
}

std::string UtcTimestamp(int64_t offsetSeconds) {
  // offsetSeconds may be negative. An offset of 300 gives the time five minutes from now, as an
  // expiry needs.
  return soapheaders::FormatUtc(std::chrono::system_clock::now() +
                                std::chrono::seconds(offsetSeconds));
}

} // namespace wssecurity

namespace soapheaders {

std::string FormatUtc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(time.time_since_epoch()).count();
  // This is floor division, so frac stays within 0 to 999 before the epoch too. For example, ms =
  // -1500 gives secs = -2 and frac = 500.
  const auto secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  const int frac = static_cast<int>(ms - static_cast<int64_t>(secs) * 1000);
  std::tm tm{};
  // A time that gmtime_r cannot convert raises the WS-Security failure.
  if (!gmtime_r(&secs, &tm)) {
    Fail("the time cannot be written");
  }
  char text[64];
  // The result has the form yyyy-mm-ddThh:mm:ss.fffZ with exactly three fraction digits.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  return text;
}

void WriteHeaderEntry(ISoapSerializer& s, bool soap12, const TSoapHeader& header) {
  s.startElement(Utf8ToUtf16(header.Element.Name), Utf8ToUtf16(header.Element.Namespace), u"", u"");
  // The attributes are written before WriteContent, because the element's content follows them.
  if (header.MustUnderstand) {
    MustUnderstand(s, soap12);
  }
  if (!header.Actor.empty()) {
    s.SoapAttribute(soap12 ? u"role" : u"actor",
                    soap12 ? uris::kSoap12EnvelopeU16 : uris::kSoapEnvelopeU16,
                    Utf8ToUtf16(header.Actor), u"");
  }
  // The content is written with literal use, so a header's XsiType is not written.
  soapelement::WriteContent(s, header.Element, false);
  s.endElement();
}

void WriteSecurity(ISoapSerializer& s, bool soap12, std::string_view user,
                   std::string_view password, TPasswordType type, const TTokenValues& values) {
  const std::u16string wsse = Utf8ToUtf16(WsseNamespace);
  const std::u16string wsu = Utf8ToUtf16(WsuNamespace);
  const std::u16string id = Utf8ToUtf16(values.Id);
  s.startElement(u"Security", wsse, u"", u"wsse");
  s.SoapNamespace(u"wsu", wsu);
  MustUnderstand(s, soap12);
  // The Timestamp is written only when an Expires value is given, and its Id is derived from the
  // same values.Id as the token's Id.
  if (!values.Expires.empty()) {
    s.startElement(u"Timestamp", wsu, u"", u"wsu");
    s.SoapAttribute(u"Id", wsu, u"TS-" + id, u"wsu");
    TextElement(s, u"Created", wsu, u"wsu", values.Created);
    TextElement(s, u"Expires", wsu, u"wsu", values.Expires);
    s.endElement();
  }
  s.startElement(u"UsernameToken", wsse, u"", u"wsse");
  s.SoapAttribute(u"Id", wsu, u"UsernameToken-" + id, u"wsu");
  TextElement(s, u"Username", wsse, u"wsse", user);
  s.startElement(u"Password", wsse, u"", u"wsse");
  if (type == TPasswordType::Digest) {
    // The Type attribute is unqualified (empty namespace), and so is EncodingType below.
    s.SoapAttribute(u"Type", u"", kPasswordDigestType, u"");
    s.writeString(Utf8ToUtf16(wssecurity::PasswordDigest(values.Nonce, values.Created, password)));
  } else {
    s.SoapAttribute(u"Type", u"", kPasswordTextType, u"");
    // With the text type, the password itself is written as the element's text.
    s.writeString(Utf8ToUtf16(password));
  }
  s.endElement();
  s.startElement(u"Nonce", wsse, u"", u"wsse");
  s.SoapAttribute(u"EncodingType", u"", kBase64Encoding, u"");
  s.writeString(Utf8ToUtf16(SoapBase64Text(values.Nonce)));
  s.endElement();
  TextElement(s, u"Created", wsu, u"wsu", values.Created);
  // These two calls close UsernameToken and then Security.
  s.endElement();
  s.endElement();
}

void WriteAddressing(ISoapSerializer& s, bool soap12, TWsaVersion version, std::string_view action,
                     std::string_view to, std::string_view messageId) {
  // With no version, nothing at all is written, not even Action.
  if (version == TWsaVersion::None) {
    return;
  }
  const bool w3c = version == TWsaVersion::W3C2005;
  const std::u16string wsa = Utf8ToUtf16(w3c ? WsaNamespace2005 : WsaNamespace2004);
  // Action and To are what a service routes by, so it must not go on without understanding
  // them: WCF marks both, and a service that knows no addressing then says so in a fault
  // instead of answering some other operation. MessageID and ReplyTo are informative.
  s.startElement(u"Action", wsa, u"", u"wsa");
  MustUnderstand(s, soap12);
  s.writeString(Utf8ToUtf16(action));
  s.endElement();
  s.startElement(u"To", wsa, u"", u"wsa");
  MustUnderstand(s, soap12);
  s.writeString(Utf8ToUtf16(to));
  s.endElement();
  TextElement(s, u"MessageID", wsa, u"wsa", messageId);
  s.startElement(u"ReplyTo", wsa, u"", u"wsa");
  // The anonymous address is the one that belongs to the chosen addressing version, so it matches
  // the wsa namespace used above.
  TextElement(s, u"Address", wsa, u"wsa",
              w3c ? "http://www.w3.org/2005/08/addressing/anonymous"
                  : "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous");
  s.endElement();
}

} // namespace soapheaders

} // namespace narvo
