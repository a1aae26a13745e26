// A small service on loopback for the tester's tests, at one URL that serves both its WSDL
// (GET, fixtures/narvotester/Tester.wsdl) and its calls (POST), as the tester posts every call to
// the WSDL's own URI. The operation is the SOAPAction's last ".part":
//   Add(a, b) -> Result = a + b
//   Mix(a, b) -> b = b + "!", c = a + b (text)
//   Echo(text) -> Result = text
//   anything else -> an empty response element
// FaultOn makes the n-th call (1-based) answer a SOAP fault "Server busy".
#pragma once

#include "LoopbackServer.h"
#include "TempDir.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <regex>
#include <string>

namespace narvo::test {

class TesterService {
public:
  TesterService() {
    wsdl_ = ReadFile(std::string(NARVO_FIXTURES) + "/narvotester/Tester.wsdl");
    server_.SetHandler([this](const RecordedRequest& r) { return Answer(r); });
  }

  std::string Url() const { return server_.Url("/tester"); }
  LoopbackServer& Server() { return server_; }
  void FaultOn(int Call) { faultOn_ = Call; }
  // SOAP calls answered so far.
  int Calls() const { return calls_; }

  // The parameter elements of a request's method element, by name.
  static std::map<std::string, std::string> Params(const std::string& Body) {
    std::map<std::string, std::string> params;
    static const std::regex element("<([A-Za-z_][A-Za-z0-9_]*)>([^<]*)</\\1>");
    for (auto it = std::sregex_iterator(Body.begin(), Body.end(), element);
         it != std::sregex_iterator(); ++it) {
      params[(*it)[1].str()] = (*it)[2].str();
    }
    return params;
  }

private:
  CannedResponse Answer(const RecordedRequest& r) {
    CannedResponse answer;
    if (r.Method == "GET") {
      answer.Body = wsdl_;
      return answer;
    }
    const int call = ++calls_;
    if (call == faultOn_) {
      answer.Status = 500;
      answer.Body = FaultResponse("soap:Server", "Server busy");
      return answer;
    }
    std::string action = r.Header("SOAPAction");
    action.erase(std::remove(action.begin(), action.end(), '"'), action.end());
    const std::string op = action.substr(action.rfind('.') + 1);
    auto p = Params(r.Body);
    std::string parts;
    if (op == "Add") {
      parts = "<Result>" + std::to_string(std::stoll("0" + p["a"]) + std::stoll("0" + p["b"])) +
              "</Result>";
    } else if (op == "Mix") {
      parts = "<b>" + p["b"] + "!</b><c>" + p["a"] + p["b"] + "</c>";
    } else if (op == "Echo") {
      parts = "<Result>" + p["text"] + "</Result>";
    }
    answer.Body = RpcResponse(op, parts);
    return answer;
  }

  LoopbackServer server_;
  std::string wsdl_;
  std::atomic<int> calls_{0};
  std::atomic<int> faultOn_{0};
};

} // namespace narvo::test
