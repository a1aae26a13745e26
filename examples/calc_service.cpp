// Calc: a small SOAP 1.1 rpc/encoded service on loopback, for the demo and the tests.
//
//   calc_service [port]        port 0 (the default) picks a free one
//
// It prints "listening on http://127.0.0.1:<port>/calc" once it accepts calls, and serves:
//   Add(a, b), Subtract(a, b), Multiply(a, b) -> Result
//   Divide(a, b) -> Result, Remainder; dividing by zero answers a fault with a detail
//   Echo(text) -> Result (the text back)
// and, for typed round trips:
//   Stamp(When dateTime, Note) -> When (one day later)
//   Big(a, b long) -> Result (a * b, 64-bit; a fault if it overflows)
//   Scale(x, factor double) -> Result (x * factor)
//   Price(amount decimal, qty int) -> Result (amount * qty, exact to 4 fraction digits)
//   Negate(flag boolean) -> Result (the opposite)
//   Measure(Text) -> Result (boolean: not empty), Length (code points), Upper (ASCII upper-cased)
//   EchoAny(Value) -> Result (the value's text back, with an attribute kind="any")
// A GET of the same URL answers the service's WSDL (service Calc, port CalcSoapPort) for the
// arithmetic operations and Echo, so a client that posts to the WSDL's own URI (NarvoTester)
// can read it and call it at one address.
#include <httplib.h>
#include <pugixml.hpp>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace {

// The signal handlers are capture-less lambdas, so they can only reach the server through this
// global, which main sets before installing them.
httplib::Server* g_server = nullptr;

// Drops any namespace prefix so elements match by local name whatever prefix the client chose:
// "SOAP-ENV:Body" gives "Body", and "Body" stays as is. The view points into name and lives only
// as long as it does.
std::string_view Local(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}

// Escapes the characters that can break element text: "a<b" becomes "a&lt;b". Quotes pass through
// unchanged.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: out += c;
    }
  }
  return out;
}

// The body is inserted as given, so callers escape any text in it themselves.
std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
         "<SOAP-ENV:Body>" +
         body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Only the fault string is escaped; code and detail go in raw, since callers pass fixed markup.
// The detail element is left out entirely when detail is empty.
std::string Fault(const std::string& code, const std::string& text, const std::string& detail) {
  return Envelope("<SOAP-ENV:Fault><faultcode>" + code + "</faultcode><faultstring>" +
                  Escape(text) + "</faultstring>" +
                  (detail.empty() ? "" : "<detail>" + detail + "</detail>") + "</SOAP-ENV:Fault>");
}

// Accepts only a whole string of decimal digits with an optional leading minus that fits in a long
// long. "42" gives 42; "42x", "", "+1", " 1" and a twenty-digit number give nothing.
std::optional<long long> Int(const std::string& s) {
  long long v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) {
    return std::nullopt;
  }
  return v;
}

// %.17g prints enough significant digits for the double to read back exactly: 0.1 prints as
// 0.10000000000000001.
std::string Number(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// "yyyy-mm-ddThh:nn:ss" plus any fraction or zone, moved on by one day; nothing if malformed.
std::optional<std::string> NextDay(const std::string& s) {
  // sscanf reads the year, month and day, and puts whatever follows, up to whitespace, into rest,
  // which is appended unchanged. The 60-character limit keeps rest within its 63 characters.
  int y = 0;
  unsigned mo = 0, d = 0;
  char rest[64] = {};
  if (s.size() < 10 || s.size() > 60 ||
      std::sscanf(s.c_str(), "%4d-%2u-%2u%63s", &y, &mo, &d, rest) < 3) {
    return std::nullopt;
  }
  const std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{mo},
                                        std::chrono::day{d}};
  // year_month_day rejects impossible days such as the 30th of February. Adding a day through
  // sys_days rolls a month's last day into the next month's first.
  if (!day.ok()) {
    return std::nullopt;
  }
  const std::chrono::year_month_day next{std::chrono::sys_days{day} + std::chrono::days{1}};
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u%s", static_cast<int>(next.year()),
                static_cast<unsigned>(next.month()), static_cast<unsigned>(next.day()), rest);
  return std::string(buf);
}

// A decimal with at most 4 fraction digits as an integer scaled by 10 000.
std::optional<long long> Scaled(const std::string& s) {
  // Worked through: "12.5" gives whole "12" and fraction "5000", so 125000. "-0.25" gives 0 *
  // 10000 - 2500 = -2500. More than four fraction digits are refused, not rounded.
  const size_t dot = s.find('.');
  const std::string whole = s.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
  if (frac.size() > 4 || frac.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  frac.resize(4, '0');
  // A bare "-" or an empty whole part, as in "-.5" or ".5", becomes "-0" or "0" so Int accepts it.
  auto w = Int(whole == "-" || whole.empty() ? whole + "0" : whole);
  auto f = Int(frac);
  if (!w || !f) {
    return std::nullopt;
  }
  // The sign comes from the text, not from *w, because in "-0.25" the whole part parses as 0 and
  // would lose it.
  const bool negative = !whole.empty() && whole[0] == '-';
  return *w * 10000 + (negative ? -*f : *f);
}

std::string ScaledText(long long v) {
  const bool negative = v < 0;
  // The magnitude is taken as unsigned through 0ULL - v, so even the most negative long long
  // negates without overflow.
  const unsigned long long a =
      negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  std::string text = std::to_string(a / 10000);
  std::string frac = std::to_string(a % 10000);
  // Pads the fraction back to four digits, then drops trailing zeros: 125000 prints "12.5", 30000
  // prints "3", and -2500 prints "-0.25".
  frac.insert(0, 4 - frac.size(), '0');
  while (!frac.empty() && frac.back() == '0') {
    frac.pop_back();
  }
  return (negative ? "-" : "") + text + (frac.empty() ? "" : "." + frac);
}

// Finds Body among the envelope's children by local name and takes its first element child as the
// call. It collects that call's element children into args by local name, then dispatches on the
// call's local name. Every fault answers HTTP status 500.
void Handle(const httplib::Request& req, httplib::Response& res) {
  pugi::xml_document doc;
  if (!doc.load_buffer(req.body.data(), req.body.size())) {
    res.status = 500;
    res.set_content(Fault("SOAP-ENV:Client", "Malformed request", ""), "text/xml; charset=utf-8");
    return;
  }
  pugi::xml_node body;
  // If no Body is found, body stays a null node, whose first_child is also null, so the request
  // ends in "No method element". If there are several Body elements, the last one wins.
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
      // A repeated parameter name overwrites the earlier value. A missing name looked up below
      // through args[...] inserts an empty string, which each check treats as malformed.
      args[std::string(Local(p.name()))] = p.text().get();
    }
  }
  const std::string method(Local(call.name()));
  // Wraps the result parts in an element named after the method: Add answers with m:AddResponse in
  // the message namespace.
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
  // Integers come first. If either argument isn't a long long, the operation falls back to
  // doubles, so "1.5" plus "2" gives 3.5.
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
    // end must reach the terminating NUL so that trailing junk is refused. The empty check is
    // separate because strtod on "" parses nothing yet still leaves end at the NUL.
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
  if (method == "Stamp") {
    auto next = NextDay(args["When"]);
    if (!next) {
      fault("SOAP-ENV:Client", "When must be a dateTime", "");
      return;
    }
    reply("<When>" + *next + "</When>");
    return;
  }
  if (method == "Big") {
    auto a = Int(args["a"]), b = Int(args["b"]);
    long long product = 0;
    // __builtin_mul_overflow returns true when the product doesn't fit, which turns overflow into
    // a client fault instead of a wrapped result.
    if (!a || !b || __builtin_mul_overflow(*a, *b, &product)) {
      fault("SOAP-ENV:Client", "a and b must be longs whose product is a long", "");
      return;
    }
    reply("<Result>" + std::to_string(product) + "</Result>");
    return;
  }
  if (method == "Scale") {
    const std::string& x = args["x"];
    const std::string& f = args["factor"];
    char* end = nullptr;
    const double vx = std::strtod(x.c_str(), &end);
    const bool okX = !x.empty() && *end == '\0';
    const double vf = std::strtod(f.c_str(), &end);
    // The check on factor reads end from the second strtod, which is why okX had to be computed
    // before it.
    if (!okX || f.empty() || *end != '\0') {
      fault("SOAP-ENV:Client", "x and factor must be doubles", "");
      return;
    }
    reply("<Result>" + Number(vx * vf) + "</Result>");
    return;
  }
  if (method == "Price") {
    auto amount = Scaled(args["amount"]);
    auto qty = Int(args["qty"]);
    long long total = 0;
    // total is in ten-thousandths: "2.5" times 3 is 25000 * 3 = 75000, which ScaledText prints as
    // "7.5".
    if (!amount || !qty || __builtin_mul_overflow(*amount, *qty, &total)) {
      fault("SOAP-ENV:Client", "amount must be a decimal and qty an int", "");
      return;
    }
    reply("<Result>" + ScaledText(total) + "</Result>");
    return;
  }
  if (method == "Negate") {
    const std::string& flag = args["flag"];
    // Accepts the four lexical forms of xsd:boolean, but always answers with "true" or "false".
    if (flag != "true" && flag != "false" && flag != "1" && flag != "0") {
      fault("SOAP-ENV:Client", "flag must be a boolean", "");
      return;
    }
    reply(std::string("<Result>") + (flag == "true" || flag == "1" ? "false" : "true") +
          "</Result>");
    return;
  }
  if (method == "Measure") {
    const std::string& text = args["Text"];
    long long points = 0;
    std::string upper;
    for (char c : text) {
      // Counts UTF-8 code points by skipping continuation bytes of the form 10xxxxxx, so "é" is
      // two bytes but one point. Only ASCII letters are upper-cased, leaving multibyte sequences
      // intact.
      points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    reply(std::string("<Result>") + (text.empty() ? "false" : "true") + "</Result><Length>" +
          std::to_string(points) + "</Length><Upper>" + Escape(upper) + "</Upper>");
    return;
  }
  if (method == "EchoAny") {
    // All the text inside the value, so an array's items come back joined.
    struct TextOf : pugi::xml_tree_walker {
      std::string all;
      bool for_each(pugi::xml_node& n) override {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
          all += n.value();
        }
        return true;
      }
    } text;
    for (pugi::xml_node p : call.children()) {
      if (p.type() == pugi::node_element && Local(p.name()) == "Value") {
        p.traverse(text);
      }
    }
    reply("<Result kind=\"any\">" + Escape(text.all) + "</Result>");
    return;
  }
  fault("SOAP-ENV:Client", "Unknown method " + method, "");
}

// The WSDL of the arithmetic operations and Echo, with the port at Address.
std::string Wsdl(const std::string& Address) {
  struct Operation {
    const char* Name;
    const char* In; // parts "name:type name:type"
    const char* Out;
  } const operations[] = {{"Add", "a:int b:int", "Result:int"},
                          {"Subtract", "a:int b:int", "Result:int"},
                          {"Multiply", "a:int b:int", "Result:int"},
                          {"Divide", "a:int b:int", "Result:int Remainder:int"},
                          {"Echo", "text:string", "Result:string"}};
  // Splits the spec at spaces, then each "name:type" at its colon. "a:int b:int" gives two part
  // elements of type xsd:int.
  auto parts = [](const char* list) {
    std::string xml;
    std::string spec = list;
    size_t start = 0;
    while (start < spec.size()) {
      size_t end = spec.find(' ', start);
      if (end == std::string::npos) {
        end = spec.size();
      }
      const std::string part = spec.substr(start, end - start);
      const size_t colon = part.find(':');
      xml += "<part name=\"" + part.substr(0, colon) + "\" type=\"xsd:" + part.substr(colon + 1) +
             "\"/>";
      start = end + 1;
    }
    return xml;
  };
  // The same encoded soap:body serves input and output. Its namespace matches the one that
  // Handle's replies use.
  const std::string body = "<soap:body use=\"encoded\" namespace=\"http://tempuri.org/message/\" "
                           "encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"/>";
  std::string messages, portType, binding;
  for (const Operation& op : operations) {
    const std::string name = op.Name;
    messages += "<message name=\"" + name + "Request\">" + parts(op.In) + "</message>";
    messages += "<message name=\"" + name + "Response\">" + parts(op.Out) + "</message>";
    portType += "<operation name=\"" + name + "\"><input message=\"tns:" + name +
                "Request\"/><output message=\"tns:" + name + "Response\"/></operation>";
    binding += "<operation name=\"" + name + "\"><soap:operation soapAction=\"" +
               "http://tempuri.org/action/Calc." + name + "\"/><input>" + body +
               "</input><output>" + body + "</output></operation>";
  }
  // Only the five operations in the table are described; the typed ones that Handle serves are
  // absent from the WSDL.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<definitions name=\"Calc\" targetNamespace=\"http://tempuri.org/wsdl/\" "
         "xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
         "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:tns=\"http://tempuri.org/wsdl/\">" +
         messages + "<portType name=\"CalcPortType\">" + portType +
         "</portType><binding name=\"CalcBinding\" type=\"tns:CalcPortType\">"
         "<soap:binding style=\"rpc\" transport=\"http://schemas.xmlsoap.org/soap/http\"/>" +
         binding +
         "</binding><service name=\"Calc\"><port name=\"CalcSoapPort\" "
         "binding=\"tns:CalcBinding\"><soap:address location=\"" +
         Escape(Address) + "\"/></port></service></definitions>";
}

} // namespace

int main(int argc, char** argv) {
  const int wanted = argc > 1 ? std::atoi(argv[1]) : 0;
  httplib::Server server;
  g_server = &server;
  server.set_tcp_nodelay(true);
  server.Post("/calc", Handle);
  // Stopping the server ends listen_after_bind, so main returns 0 after SIGTERM or SIGINT.
  std::signal(SIGTERM, [](int) { g_server->stop(); });
  std::signal(SIGINT, [](int) { g_server->stop(); });
  int port = wanted;
  // bind_to_any_port returns the port it chose, while bind_to_port only reports success, so in
  // that case wanted stands as the port. Both failures reach the check below.
  if (wanted == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", wanted)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "calc_service: cannot listen on 127.0.0.1:%d\n", wanted);
    return 1;
  }
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/calc";
  // The GET handler is added only after binding, because the WSDL's address must carry the real
  // port, which is unknown when port 0 is asked for.
  server.Get("/calc", [address](const httplib::Request&, httplib::Response& res) {
    res.set_content(Wsdl(address), "text/xml; charset=utf-8");
  });
  // Flushing matters when stdout is a pipe: a parent waiting for this line sees it before
  // listen_after_bind blocks. The socket is already bound at this point.
  std::printf("listening on %s\n", address.c_str());
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}
