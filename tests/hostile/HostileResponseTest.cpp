// Responses built to hurt a client: nesting a million deep in a result, a fault's detail and a
// header; encoded arrays nested inside each other; tens of thousands of attributes, namespace
// declarations and typed items. Each is answered by a real server on loopback and read through
// the call processor; each read gives a value or a clear error, promptly.
#include "Hostile.h"
#include "LoopbackServer.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace narvo {
namespace {

using test::kDeep;
using test::kWide;
using test::N;
using test::Nest;
using test::Repeat;

// An envelope carrying extra attributes (before its own declarations, so that a lookup that
// scans them meets them first), with a header and the body's content.
std::string Envelope(const std::string& body, const std::string& envelopeAttrs,
                     const std::string& header) {
  return "<?xml version=\"1.0\"?><e:Envelope" + envelopeAttrs +
         " xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:a=\"http://schemas.xmlsoap.org/soap/encoding/\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
         " xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">" +
         (header.empty() ? "" : "<e:Header>" + header + "</e:Header>") + "<e:Body>" + body +
         "</e:Body></e:Envelope>";
}

// An rpc response with the wrapper's content.
std::string Response(const std::string& content, const std::string& envelopeAttrs = "",
                     const std::string& header = "") {
  return Envelope("<m:OpResponse xmlns:m=\"urn:h\">" + content + "</m:OpResponse>", envelopeAttrs,
                  header);
}

// The message of the EOleException f raises, or "" when it returns.
std::string OleError(const std::function<void()>& f) {
  try {
    f();
  } catch (const EOleException& e) {
    return e.Message();
  }
  return "";
}

struct TResponseCase {
  const char* What;
  std::function<std::string()> Make;
  // Reads from the processor after EndMethod succeeded, or checks the fault it raised.
  std::function<void(TSoapCallProcessor&)> Read;
  std::function<void(const ESoapCallException&)> Fault;
};

void ExpectNestingRefused(TSoapCallProcessor& proc) {
  for (const TSoapDataType kind : {xsdAnyType, xsdString}) {
    const std::string err = OleError([&] { proc.GetResult().InternalAsVariant(kind); });
    EXPECT_NE(err.find("nested more than"), std::string::npos) << err;
  }
  EXPECT_EQ(proc.GetResult().AsString(), "1");
}

const std::vector<TResponseCase>& ResponseCases() {
  static const std::vector<TResponseCase> cases = {
      {"10,000 encoded arrays nested in the result",
       [] { return Response(Nest("<r a:arrayType=\"xsd:anyType[1]\">", "</r>", 10000, "1")); },
       ExpectNestingRefused, nullptr},
      {"1,000,000 encoded arrays nested in the result",
       [] { return Response(Nest("<r i:type=\"a:Array\">", "</r>", kDeep, "1")); },
       ExpectNestingRefused, nullptr},
      {"a result 1,000,000 elements deep", [] { return Response(Nest("<r>", "</r>", kDeep, "x")); },
       [](TSoapCallProcessor& proc) {
         TSoapOutputParameter& result = proc.GetResult();
         EXPECT_EQ(result.AsString(), "x");
         EXPECT_EQ(result.AsWideString(), u"x");
         const Variant list = result.InternalAsVariant(xsdAnyType);
         const auto nodes = std::dynamic_pointer_cast<IXMLDOMNodeList>(list.ObjectRef());
         ASSERT_TRUE(nodes);
         EXPECT_EQ(nodes->length(), 1);
         EXPECT_EQ(result.InternalAsVariant(xsdString).ToString(), "x");
         const Variant element = result.AsVariant();
         const auto node = std::dynamic_pointer_cast<IXMLDOMElement>(element.ObjectRef());
         ASSERT_TRUE(node);
         EXPECT_EQ(node->textUtf8(), "x");
         EXPECT_EQ(node->xml().size(), 7 * kDeep + 1);
       },
       nullptr},
      {"a fault whose detail is 1,000,000 elements deep",
       [] {
         return Envelope("<e:Fault><faultcode>e:Server</faultcode><faultstring>deep</faultstring>"
                         "<detail>" +
                             Nest("<d>", "</d>", kDeep, "why") + "</detail></e:Fault>",
                         "", "");
       },
       nullptr,
       [](const ESoapCallException& fault) {
         EXPECT_STREQ(fault.what(), "deep");
         EXPECT_EQ(fault.FaultCode, "e:Server");
         EXPECT_EQ(fault.FaultDetail, "why");
       }},
      {"a header 1,000,000 elements deep",
       [] { return Response("<Result>7</Result>", "", Nest("<h>", "</h>", kDeep)); },
       [](TSoapCallProcessor& proc) { EXPECT_EQ(proc.GetResult().AsInteger(), 7); }, nullptr},
      {"a result referring to a value 1,000,000 elements deep",
       [] {
         std::string r = Response("<Result href=\"#v\"/>");
         r.insert(r.find("</e:Body>"), Nest("<d>", "</d>", kDeep, "<v id=\"v\">42</v>"));
         return r;
       },
       [](TSoapCallProcessor& proc) { EXPECT_EQ(proc.GetResult().AsInteger(), 42); }, nullptr},
      {"40,000 attributes on the envelope, 40,000 typed items",
       [] {
         return Response(
             "<Result a:arrayType=\"xsd:anyType[" + N(kWide) + "]\">" +
                 Repeat(kWide, [](size_t k) { return "<v i:type=\"xsd:int\">" + N(k) + "</v>"; }) +
                 "</Result>",
             Repeat(kWide, [](size_t k) { return " x" + N(k) + "=\"v\""; }));
       },
       [](TSoapCallProcessor& proc) {
         const Variant v = proc.GetResult().InternalAsVariant(xsdAnyType);
         ASSERT_TRUE(v.IsArray());
         ASSERT_EQ(v.ArrayRef().Count(), kWide);
         EXPECT_EQ(v.ArrayRef().Items[kWide - 1], Variant(static_cast<int32_t>(kWide - 1)));
       },
       nullptr},
      {"40,000 namespace declarations, 40,000 items typed through them",
       [] {
         return Response("<Result i:type=\"a:Array\">" +
                             Repeat(kWide,
                                    [](size_t k) {
                                      return "<v i:type=\"p" + N(k) + ":long\">" + N(k) + "</v>";
                                    }) +
                             "</Result>",
                         Repeat(kWide, [](size_t k) {
                           return " xmlns:p" + N(k) + "=\"http://www.w3.org/2001/XMLSchema\"";
                         }));
       },
       [](TSoapCallProcessor& proc) {
         const Variant v = proc.GetResult().InternalAsVariant(xsdAnyType);
         ASSERT_TRUE(v.IsArray());
         ASSERT_EQ(v.ArrayRef().Count(), kWide);
         EXPECT_EQ(v.ArrayRef().Items[kWide - 1], Variant(static_cast<int64_t>(kWide - 1)));
       },
       nullptr},
  };
  return cases;
}

TEST(HostileResponse, EachReadGivesAValueOrAClearErrorPromptly) {
  test::LoopbackServer server;
  for (const TResponseCase& c : ResponseCases()) {
    SCOPED_TRACE(c.What);
    test::CannedResponse answer;
    answer.Body = c.Make();
    // A type the test server does not compress: compressing megabytes would be most of the
    // time measured, and it is not the client's.
    answer.ContentType = "application/soap+xml; charset=utf-8";
    server.Respond(answer);
    test::Timed(std::string("call and read: ") + c.What, [&] {
      TSoapCallProcessor proc(server.Url());
      proc.BeginMethod("Op", "urn:h#Op");
      proc.AddInputParam("a").SetAsInteger(1);
      try {
        proc.EndMethod();
      } catch (const ESoapCallException& fault) {
        ASSERT_TRUE(c.Fault) << fault.what();
        c.Fault(fault);
        return;
      }
      ASSERT_TRUE(c.Read) << "no fault raised";
      c.Read(proc);
    });
  }
}

} // namespace
} // namespace narvo
