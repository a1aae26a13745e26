// Internal to the runtime: the request's header entries written through the toolkit's
// serializer. The processor passes the nonce and times it made; tests pass fixed ones and get
// the same bytes every time.
#pragma once

#include "runtime/SoapHeaders.h"
#include "toolkit/Toolkit.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace narvo::soapheaders {

// "yyyy-mm-ddThh:nn:ss.zzzZ" for a point in time, in UTC.
std::string FormatUtc(std::chrono::system_clock::time_point time);

// The values of one UsernameToken that change from call to call.
struct TTokenValues {
  std::vector<uint8_t> Nonce;
  std::string Created;
  std::string Expires; // "" writes no wsu:Timestamp
  std::string Id;      // makes the wsu:Id values "TS-<Id>" and "UsernameToken-<Id>"
};

// A caller's header entry, with mustUnderstand and actor (1.1) or role (1.2) in the envelope's
// namespace; written as literal XML.
void WriteHeaderEntry(ISoapSerializer& s, bool soap12, const TSoapHeader& header);

// <wsse:Security mustUnderstand> with an optional wsu:Timestamp and a UsernameToken whose
// password goes as it stands or as its digest, each with a Nonce and a wsu:Created.
void WriteSecurity(ISoapSerializer& s, bool soap12, std::string_view user,
                   std::string_view password, TPasswordType type, const TTokenValues& values);

// wsa:Action and wsa:To (both mustUnderstand), wsa:MessageID and an anonymous wsa:ReplyTo.
void WriteAddressing(ISoapSerializer& s, bool soap12, TWsaVersion version, std::string_view action,
                     std::string_view to, std::string_view messageId);

} // namespace narvo::soapheaders
