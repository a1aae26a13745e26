// The Add operation of fixtures/narvotester/Soap12.wsdl served on loopback, in SOAP 1.2 or 1.1 as
// each request comes, and what each request carried: its content type and SOAPAction, its
// WS-Addressing action, and its UsernameToken, whose digest is recomputed here with the
// password the test expects. The tester's tests of both runs, the command line and the window
// share it.
#pragma once

#include "LoopbackServer.h"
#include "ProgramRun.h"

#include "runtime/SoapElement.h"
#include "runtime/SoapHeaders.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace narvo::test {

inline const std::string kSoap12Wsdl = std::string(NARVO_FIXTURES) + "/narvotester/Soap12.wsdl";

// NARVO_PASSWORD as a test sets it, put back as it was afterwards.
class PasswordVariableScope {
public:
  explicit PasswordVariableScope(const std::optional<std::string>& Value) {
    if (const char* old = std::getenv("NARVO_PASSWORD")) {
      old_ = old;
    }
    Set(Value);
  }
  ~PasswordVariableScope() { Set(old_); }
  PasswordVariableScope(const PasswordVariableScope&) = delete;
  PasswordVariableScope& operator=(const PasswordVariableScope&) = delete;

private:
  static void Set(const std::optional<std::string>& Value) {
    if (Value) {
      ::setenv("NARVO_PASSWORD", Value->c_str(), 1);
    } else {
      ::unsetenv("NARVO_PASSWORD");
    }
  }
  std::optional<std::string> old_;
};

// A test file's text: Add(2, 3) of the fixture's SOAP 1.2 port, posted to Url, then Security
// (the [Security] section's lines, "" for none).
inline std::string Soap12TestFileText(const std::string& Url, int Cycles,
                                      const std::string& Security) {
  return "[Connection]\nURI=" + kSoap12Wsdl +
         "\nServices=CalcService\nPort=CalcPort12\nOperation=Add\nEndpoint=" + Url +
         "\n\n[Parameters]\na=2\nb=3\nOUT AddResult=[Empty]\n\n[Stress Test Parameters]\n"
         "Cycles=" +
         std::to_string(Cycles) + "\n" + (Security.empty() ? "" : "\n[Security]\n" + Security);
}

// A program's environment without a display and with NARVO_PASSWORD as given (none: unset,
// whatever this process has).
inline std::vector<std::string>
EnvironmentWithPassword(const std::optional<std::string>& Password) {
  std::vector<std::string> env;
  for (std::string& entry : EnvironmentWithoutDisplay({"LC_ALL=C"})) {
    if (entry.rfind("NARVO_PASSWORD=", 0) != 0) {
      env.push_back(std::move(entry));
    }
  }
  if (Password) {
    env.push_back("NARVO_PASSWORD=" + *Password);
  }
  return env;
}

// What one request carried.
struct TSeenCall {
  std::string ContentType, SoapAction, Body;
  std::string WsaAction;      // the wsa:Action header's text, "" without one
  bool HasToken = false;      // a wsse:UsernameToken is in the request
  std::string User;           // its Username
  std::string PasswordType;   // its Password's Type attribute
  std::string Password;       // its Password's text: the digest or the password itself
  std::string Nonce;          // its Nonce, as sent (base64)
  bool DigestMatches = false; // the Password is PasswordDigest(Nonce, Created, the password)
};

class Soap12Service {
public:
  explicit Soap12Service(std::string Password = {}, int Threads = 8)
      : server_(Threads), password_(std::move(Password)) {
    server_.SetHandler([this](const RecordedRequest& r) { return Answer(r); });
  }

  std::string Url() const { return server_.Url("/calc"); }
  LoopbackServer& Server() { return server_; }
  std::vector<TSeenCall> Seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // The text of the first element of that local name (any prefix), "" when there is none.
  static std::string ElementText(const std::string& Xml, const std::string& Local) {
    std::smatch m;
    const std::regex re("<(?:[A-Za-z_][\\w.-]*:)?" + Local + "(?:\\s[^>]*)?>([^<]*)<");
    return std::regex_search(Xml, m, re) ? m[1].str() : std::string();
  }
  static std::string Attribute(const std::string& Xml, const std::string& Local,
                               const std::string& Name) {
    std::smatch m;
    const std::regex re("<(?:[A-Za-z_][\\w.-]*:)?" + Local + "\\s[^>]*\\b" + Name +
                        "=\"([^\"]*)\"");
    return std::regex_search(Xml, m, re) ? m[1].str() : std::string();
  }

private:
  CannedResponse Answer(const RecordedRequest& r) {
    TSeenCall seen;
    seen.ContentType = r.Header("Content-Type");
    seen.SoapAction = r.Header("SOAPAction");
    seen.Body = r.Body;
    seen.WsaAction = ElementText(r.Body, "Action");
    seen.HasToken = r.Body.find("UsernameToken") != std::string::npos;
    seen.User = ElementText(r.Body, "Username");
    seen.PasswordType = Attribute(r.Body, "Password", "Type");
    seen.Password = ElementText(r.Body, "Password");
    seen.Nonce = ElementText(r.Body, "Nonce");
    const std::vector<uint8_t> nonce = SoapBase64Bytes(seen.Nonce);
    seen.DigestMatches = !seen.Nonce.empty() &&
                         seen.Password == wssecurity::PasswordDigest(
                                              nonce, ElementText(r.Body, "Created"), password_);
    const long long a = std::stoll("0" + ElementText(r.Body, "a"));
    const long long b = std::stoll("0" + ElementText(r.Body, "b"));
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(seen);
    }
    const bool soap12 = seen.ContentType.rfind("application/soap+xml", 0) == 0;
    const std::string ns = soap12 ? "http://www.w3.org/2003/05/soap-envelope"
                                  : "http://schemas.xmlsoap.org/soap/envelope/";
    CannedResponse answer;
    answer.ContentType = soap12 ? "application/soap+xml; charset=utf-8" : "text/xml; charset=utf-8";
    answer.Body = "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"" + ns +
                  "\"><e:Body><AddResponse xmlns=\"urn:Calc12\"><AddResult>" +
                  std::to_string(a + b) + "</AddResult></AddResponse></e:Body></e:Envelope>";
    return answer;
  }

  LoopbackServer server_;
  std::string password_;
  mutable std::mutex mutex_;
  std::vector<TSeenCall> seen_;
};

} // namespace narvo::test
