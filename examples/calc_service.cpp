// Calc: a small SOAP 1.1 rpc/encoded service on loopback, for the demo and the tests.
//
//   calc_service [port]        port 0 (the default) picks a free one
//
// It prints "listening on http://127.0.0.1:<port>/calc" once it accepts calls, and serves:
//   Add(a, b), Subtract(a, b), Multiply(a, b) -> Result
//   Divide(a, b) -> Result, Remainder; dividing by zero answers a fault with a detail
//   Echo(text) -> Result (the text back)
#include <httplib.h>
#include <pugixml.hpp>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace {

httplib::Server* g_server = nullptr;

std::string_view Local(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
         "<SOAP-ENV:Body>" +
         body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string Fault(const std::string& code, const std::string& text, const std::string& detail) {
  return Envelope("<SOAP-ENV:Fault><faultcode>" + code + "</faultcode><faultstring>" +
                  Escape(text) + "</faultstring>" +
                  (detail.empty() ? "" : "<detail>" + detail + "</detail>") + "</SOAP-ENV:Fault>");
}

std::optional<long long> Int(const std::string& s) {
  long long v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) {
    return std::nullopt;
  }
  return v;
}

std::string Number(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

void Handle(const httplib::Request& req, httplib::Response& res) {
  pugi::xml_document doc;
  if (!doc.load_buffer(req.body.data(), req.body.size())) {
    res.status = 500;
    res.set_content(Fault("SOAP-ENV:Client", "Malformed request", ""), "text/xml; charset=utf-8");
    return;
  }
  pugi::xml_node body;
  for (pugi::xml_node n : doc.document_element().children()) {
    if (Local(n.name()) == "Body") {
      body = n;
    }
  }
  pugi::xml_node call = body.first_child();
  while (call && call.type() != pugi::node_element) {
    call = call.next_sibling();
  }
  if (!call) {
    res.status = 500;
    res.set_content(Fault("SOAP-ENV:Client", "No method element", ""), "text/xml; charset=utf-8");
    return;
  }
  std::map<std::string, std::string, std::less<>> args;
  for (pugi::xml_node p : call.children()) {
    if (p.type() == pugi::node_element) {
      args[std::string(Local(p.name()))] = p.text().get();
    }
  }
  const std::string method(Local(call.name()));
  auto reply = [&](const std::string& parts) {
    res.set_content(Envelope("<m:" + method + "Response xmlns:m=\"http://tempuri.org/message/\">" +
                             parts + "</m:" + method + "Response>"),
                    "text/xml; charset=utf-8");
  };
  auto fault = [&](const std::string& code, const std::string& text, const std::string& detail) {
    res.status = 500;
    res.set_content(Fault(code, text, detail), "text/xml; charset=utf-8");
  };
  if (method == "Echo") {
    reply("<Result>" + Escape(args["text"]) + "</Result>");
    return;
  }
  if (method == "Add" || method == "Subtract" || method == "Multiply" || method == "Divide") {
    const std::string& a = args["a"];
    const std::string& b = args["b"];
    auto ia = Int(a), ib = Int(b);
    if (ia && ib) {
      long long x = *ia, y = *ib;
      if (method == "Add") {
        reply("<Result>" + std::to_string(x + y) + "</Result>");
      } else if (method == "Subtract") {
        reply("<Result>" + std::to_string(x - y) + "</Result>");
      } else if (method == "Multiply") {
        reply("<Result>" + std::to_string(x * y) + "</Result>");
      } else if (y == 0) {
        fault("SOAP-ENV:Server", "Division by zero",
              "<CalcError><Operation>Divide</Operation><Reason>divisor is 0</Reason></CalcError>");
      } else {
        reply("<Result>" + std::to_string(x / y) + "</Result><Remainder>" + std::to_string(x % y) +
              "</Remainder>");
      }
      return;
    }
    char* end = nullptr;
    double x = std::strtod(a.c_str(), &end);
    const bool okA = !a.empty() && *end == '\0';
    double y = std::strtod(b.c_str(), &end);
    const bool okB = !b.empty() && *end == '\0';
    if (!okA || !okB) {
      fault("SOAP-ENV:Client", "Arguments a and b must be numbers", "");
      return;
    }
    double r = method == "Add"        ? x + y
               : method == "Subtract" ? x - y
               : method == "Multiply" ? x * y
                                      : x / y;
    reply("<Result>" + Number(r) + "</Result>");
    return;
  }
  fault("SOAP-ENV:Client", "Unknown method " + method, "");
}

} // namespace

int main(int argc, char** argv) {
  const int wanted = argc > 1 ? std::atoi(argv[1]) : 0;
  httplib::Server server;
  g_server = &server;
  server.set_tcp_nodelay(true);
  server.Post("/calc", Handle);
  std::signal(SIGTERM, [](int) { g_server->stop(); });
  std::signal(SIGINT, [](int) { g_server->stop(); });
  int port = wanted;
  if (wanted == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", wanted)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "calc_service: cannot listen on 127.0.0.1:%d\n", wanted);
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d/calc\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}
