// The request each binding style and use produces, byte for byte, as a loopback server receives
// it: the processor's own rpc/encoded shape unchanged by default, and beside it rpc/literal,
// document/literal wrapped and bare, with complex values and arrays in both uses.
#include "LoopbackServer.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

#include <functional>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::RpcResponse;

namespace {

// Every expected request starts with this declaration. Requests are compared byte for byte, so its
// attribute order and quoting must match what the processor writes.
const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>)";
const std::string kEnvNs = R"(xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")";
// The leading space matters because Encoded appends this straight after kEnvNs. This attribute is
// the only thing that sets the encoded envelope apart from the literal one.
const std::string kEncStyle =
    R"( SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/")";
// The encoded writer repeats these declarations on each element that uses the prefix, not once on
// the envelope, as the expected bodies below show.
const std::string kXsi = R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")";
const std::string kXsd = R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema")";
const std::string kEnc = R"(xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/")";

// A whole request around a body's content.
std::string Encoded(const std::string& body) {
  // An rpc/encoded request: the envelope carries encodingStyle, and body is placed inside
  // SOAP-ENV:Body unchanged.
  return kDecl + "<SOAP-ENV:Envelope " + kEnvNs + kEncStyle + "><SOAP-ENV:Body>" + body +
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}
// The same envelope without encodingStyle, as every literal use writes it.
std::string Literal(const std::string& body) {
  return kDecl + "<SOAP-ENV:Envelope " + kEnvNs + "><SOAP-ENV:Body>" + body +
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Qualified and bare default to false, so most cases give only namespace, style and use.
TSoapCallOptions Options(std::string ns, TSoapStyle style, TSoapUse use, bool qualified = false,
                         bool bare = false) {
  TSoapCallOptions o;
  o.Namespace = std::move(ns);
  o.Style = style;
  o.Use = use;
  o.QualifiedParameters = qualified;
  o.Bare = bare;
  return o;
}

// Three kinds of input. The integer comes out as 7, the string's '<' is escaped to &lt; in every
// shape, and the boolean is written as true.
void AddInputs(TSoapCallProcessor& proc) {
  proc.AddInputParam("a").SetAsInteger(7);
  proc.AddInputParam("b").SetAsString("x < y");
  proc.AddInputParam("c").SetAsBoolean(true);
}

// A person with a nil nickname, a nested address in its own namespace and typed leaves.
TSoapElement Person() {
  // The element has no name or namespace of its own. In the request cases it takes the parameter's
  // name, "person", with no prefix.
  TSoapElement p;
  p.XsiType = "{urn:people}Person";
  // Positions are name, namespace, text, children, xsi type and nil. A type written as
  // {urn:addr}Address is sent as ns2:Address, with ns2 bound on that element.
  p.Children = {
      {"name", "", "Ada", {}, "xsd:string"},
      {"nickname", "", "", {}, "xsd:string", true},
      {"address",
       "urn:addr",
       "",
       {{"city", "urn:addr", "Zürich", {}, "xsd:string"},
        {"zip", "urn:addr", "8001", {}, "xsd:int"}},
       "{urn:addr}Address"},
  };
  return p;
}

// The items have empty names. Encoded use names each one item with the array's type, and literal
// use repeats the parameter's own element once per item.
std::vector<TSoapElement> Ints() {
  return {{"", "", "1"}, {"", "", "2"}, {"", "", "3"}};
}

// The server answers every call with this one response. These tests check only what was sent.
CannedResponse Answer() {
  CannedResponse r;
  r.Body = RpcResponse("Add", "<Result>1</Result>");
  return r;
}

// Call begins the method and adds its inputs. The test then runs EndMethod and compares the
// server's last request body with Body.
struct RequestCase {
  const char* Name;
  std::function<void(TSoapCallProcessor&)> Call;
  std::string Body;
};

} // namespace

TEST(StyleRequests, EachStyleAndUseWritesItsShape) {
  const RequestCase cases[] = {
      {"rpc/encoded by default",
       [](TSoapCallProcessor& p) {
         p.BeginMethod("Add", "urn:calc#Add");
         AddInputs(p);
       },
       Encoded(R"(<ns1:Add xmlns:ns1="http://tempuri.org/message/"><a>7</a><b>x &lt; y</b>)"
               "<c>true</c></ns1:Add>")},
      {"rpc/encoded with default options",
       [](TSoapCallProcessor& p) {
         // Default-constructed options must give the same bytes as passing none.
         p.BeginMethod("Add", "urn:calc#Add", TSoapCallOptions{});
         AddInputs(p);
       },
       Encoded(R"(<ns1:Add xmlns:ns1="http://tempuri.org/message/"><a>7</a><b>x &lt; y</b>)"
               "<c>true</c></ns1:Add>")},
      {"rpc/encoded in another namespace",
       [](TSoapCallProcessor& p) {
         // Only the namespace differs from the default case; parts stay unqualified.
         p.BeginMethod("Add", "urn:calc#Add",
                       Options("urn:calc", TSoapStyle::Rpc, TSoapUse::Encoded));
         AddInputs(p);
       },
       Encoded(R"(<ns1:Add xmlns:ns1="urn:calc"><a>7</a><b>x &lt; y</b><c>true</c></ns1:Add>)")},
      {"rpc/literal",
       [](TSoapCallProcessor& p) {
         p.BeginMethod("Add", "urn:calc#Add",
                       Options("urn:calc", TSoapStyle::Rpc, TSoapUse::Literal));
         AddInputs(p);
         // A variant goes through the toolkit's type mapper, which types what it writes; literal
         // use keeps the value and drops the type.
         p.AddInputParam("d").SetAsVariantEx(Variant(true), xsdBoolean);
       },
       Literal(R"(<ns1:Add xmlns:ns1="urn:calc"><a>7</a><b>x &lt; y</b><c>true</c>)"
               "<d>true</d></ns1:Add>")},
      {"rpc/literal with qualified parts",
       [](TSoapCallProcessor& p) {
         // Qualified parts take the wrapper's ns1 prefix, so a is written ns1:a.
         p.BeginMethod("Add", "urn:calc#Add",
                       Options("urn:calc", TSoapStyle::Rpc, TSoapUse::Literal, true));
         p.AddInputParam("a").SetAsInteger(7);
       },
       Literal(R"(<ns1:Add xmlns:ns1="urn:calc"><ns1:a>7</ns1:a></ns1:Add>)")},
      {"document/literal wrapped, qualified",
       [](TSoapCallProcessor& p) {
         // Wrapped document/literal gives the same bytes as rpc/literal, with the operation's name
         // as the wrapper.
         p.BeginMethod("Add", "urn:calc#Add",
                       Options("urn:calc", TSoapStyle::Document, TSoapUse::Literal, true));
         AddInputs(p);
       },
       Literal(R"(<ns1:Add xmlns:ns1="urn:calc"><ns1:a>7</ns1:a><ns1:b>x &lt; y</ns1:b>)"
               "<ns1:c>true</ns1:c></ns1:Add>")},
      {"document/literal wrapped, unqualified",
       [](TSoapCallProcessor& p) {
         p.BeginMethod("Add", "urn:calc#Add",
                       Options("urn:calc", TSoapStyle::Document, TSoapUse::Literal));
         AddInputs(p);
       },
       Literal(R"(<ns1:Add xmlns:ns1="urn:calc"><a>7</a><b>x &lt; y</b><c>true</c></ns1:Add>)")},
      {"document/literal bare",
       [](TSoapCallProcessor& p) {
         p.BeginMethod("Add", "urn:calc#Add",
                       Options("urn:calc", TSoapStyle::Document, TSoapUse::Literal, false, true));
         // In bare form each input is its own body child, named after its parameter. Each child
         // binds its own prefix, so Trace gets ns2 although its namespace is the same. It is
         // qualified even though qualified is false here.
         p.AddInputParam("AddRequest")
             .SetAsElement({"", "", "", {{"a", "urn:calc", "7"}, {"b", "urn:calc", "2"}}});
         p.AddInputParam("Trace").SetAsString("on");
       },
       Literal(R"(<ns1:AddRequest xmlns:ns1="urn:calc"><ns1:a>7</ns1:a><ns1:b>2</ns1:b>)"
               R"(</ns1:AddRequest><ns2:Trace xmlns:ns2="urn:calc">on</ns2:Trace>)")},
      {"document/literal bare without inputs",
       [](TSoapCallProcessor& p) {
         // With no inputs, a bare request's body is written self-closed and empty.
         p.BeginMethod("Ping", "",
                       Options("urn:calc", TSoapStyle::Document, TSoapUse::Literal, true, true));
       },
       kDecl + "<SOAP-ENV:Envelope " + kEnvNs + "><SOAP-ENV:Body/></SOAP-ENV:Envelope>"},
      {"encoded array",
       [](TSoapCallProcessor& p) {
         p.BeginMethod("Sum", "", Options("urn:calc", TSoapStyle::Rpc, TSoapUse::Encoded));
         p.AddInputParam("values").SetAsArray(Ints(), "xsd:int");
         // An empty array still goes out with a count of 0. The unprefixed "string" type gains the
         // xsd prefix, giving xsd:string[0].
         p.AddInputParam("none").SetAsArray({}, "string");
       },
       Encoded(
           R"(<ns1:Sum xmlns:ns1="urn:calc"><values )" + kXsd + " " + kEnc +
           R"( SOAP-ENC:arrayType="xsd:int[3]" )" + kXsi +
           R"( xsi:type="SOAP-ENC:Array"><item xsi:type="xsd:int">1</item><item xsi:type="xsd:int">2</item>)"
           R"(<item xsi:type="xsd:int">3</item></values><none )" +
           kXsd + " " + kEnc + R"( SOAP-ENC:arrayType="xsd:string[0]" )" + kXsi +
           R"( xsi:type="SOAP-ENC:Array"/></ns1:Sum>)")},
      {"literal array",
       [](TSoapCallProcessor& p) {
         p.BeginMethod("Sum", "",
                       Options("urn:calc", TSoapStyle::Document, TSoapUse::Literal, true));
         p.AddInputParam("values").SetAsArray(Ints(), "xsd:int");
         // Literal arrays repeat ns1:values once per item. The empty array writes nothing at all,
         // so none is absent from the body.
         p.AddInputParam("none").SetAsArray({}, "xsd:int");
       },
       Literal(R"(<ns1:Sum xmlns:ns1="urn:calc"><ns1:values>1</ns1:values>)"
               R"(<ns1:values>2</ns1:values><ns1:values>3</ns1:values></ns1:Sum>)")},
      {"encoded nested value with a nil child",
       [](TSoapCallProcessor& p) {
         // Person's type lies in urn:people, the method namespace already bound to ns1, so it is
         // written ns1:Person. address in urn:addr gets ns2.
         p.BeginMethod("Store", "", Options("urn:people", TSoapStyle::Rpc, TSoapUse::Encoded));
         p.AddInputParam("person").SetAsElement(Person());
       },
       Encoded(R"(<ns1:Store xmlns:ns1="urn:people"><person )" + kXsi +
               R"( xsi:type="ns1:Person"><name )" + kXsd + R"( xsi:type="xsd:string">Ada</name>)" +
               R"(<nickname xsi:nil="true"/>)" +
               R"(<ns2:address xmlns:ns2="urn:addr" xsi:type="ns2:Address">)" + R"(<ns2:city )" +
               kXsd + R"( xsi:type="xsd:string">Zürich</ns2:city>)" + R"(<ns2:zip )" + kXsd +
               R"( xsi:type="xsd:int">8001</ns2:zip>)" + "</ns2:address></person></ns1:Store>")},
      {"literal nested value with a nil child",
       [](TSoapCallProcessor& p) {
         p.BeginMethod("Store", "",
                       Options("urn:people", TSoapStyle::Document, TSoapUse::Literal, true));
         // Literal use drops every xsi:type. Only the nil remains, and it declares xsi on the
         // nickname element itself.
         p.AddInputParam("person").SetAsElement(Person());
       },
       Literal(std::string(R"(<ns1:Store xmlns:ns1="urn:people"><ns1:person><name>Ada</name>)") +
               "<nickname " + kXsi + R"( xsi:nil="true"/>)" +
               R"(<ns2:address xmlns:ns2="urn:addr"><ns2:city>Zürich</ns2:city>)" +
               "<ns2:zip>8001</ns2:zip></ns2:address></ns1:person></ns1:Store>")},
  };
  // One server and one processor serve all the cases in turn. Each case relies on the previous
  // EndMethod having finished its call, and the canned answer is set only once.
  LoopbackServer server;
  server.Respond(Answer());
  TSoapCallProcessor proc(server.Url());
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Call(proc);
    proc.EndMethod();
    // LastRequest holds only the most recent request, so it is checked right after each call.
    EXPECT_EQ(server.LastRequest().Body, c.Body);
  }
}

TEST(StyleRequests, SoapActionIsSentQuotedWithOptions) {
  LoopbackServer server;
  server.Respond(Answer());
  TSoapCallProcessor proc(server.Url());
  proc.BeginMethod("Add", "urn:calc#Add",
                   Options("urn:calc", TSoapStyle::Document, TSoapUse::Literal, true));
  // CallOptions reports the options of the call begun, already before EndMethod.
  EXPECT_EQ(proc.CallOptions().Namespace, "urn:calc");
  EXPECT_EQ(proc.CallOptions().Style, TSoapStyle::Document);
  proc.EndMethod();
  // The action is sent wrapped in double quotes, with a UTF-8 text/xml content type.
  EXPECT_EQ(server.LastRequest().Header("SOAPAction"), "\"urn:calc#Add\"");
  EXPECT_EQ(server.LastRequest().Header("Content-Type"), "text/xml; charset=utf-8");

  // The options belong to one call: the next call without them is the default shape again.
  proc.BeginMethod("Add", "");
  // The body check below finds the tempuri namespace the default shape writes.
  EXPECT_EQ(proc.CallOptions().Namespace, MethodNamespace);
  EXPECT_EQ(proc.CallOptions().Use, TSoapUse::Encoded);
  proc.EndMethod();
  EXPECT_NE(server.LastRequest().Body.find("http://tempuri.org/message/"), std::string::npos);
}

TEST(StyleRequests, ElementsRefuseWhatCannotBeWritten) {
  LoopbackServer server;
  server.Respond(Answer());
  TSoapCallProcessor proc(server.Url());

  proc.BeginMethod("Store", "", Options("urn:p", TSoapStyle::Rpc, TSoapUse::Literal));
  // A child named with spaces is not an XML name, so SetAsElement throws instead of writing it.
  TSoapElement bad{"v", "", "", {{"not a name", "", "1"}}};
  EXPECT_THROW(proc.AddInputParam("v").SetAsElement(bad), EOleException);

  // A tree deeper than the documented depth is refused rather than exhausting the stack.
  TSoapElement deep{"v"};
  // The pointer moves to the newest child each time. Each push goes into that child's own vector,
  // so no vector that already holds a pointed-to element grows.
  TSoapElement* at = &deep;
  for (int i = 0; i < MaxSoapElementDepth + 1; ++i) {
    at->Children.push_back({"n"});
    at = &at->Children.back();
  }
  // A call whose input failed is abandoned; a fresh processor makes the next one.
  TSoapCallProcessor again(server.Url());
  again.BeginMethod("Store", "", Options("urn:p", TSoapStyle::Rpc, TSoapUse::Literal));
  EXPECT_THROW(again.AddInputParam("v").SetAsElement(deep), EOleException);
  // Xml on the tree alone refuses the same depth, apart from any request.
  EXPECT_THROW((void)deep.Xml(), EOleException);
}

TEST(StyleRequests, ElementXmlIsSelfContained) {
  // Xml declares every prefix it uses on the element itself, so the text stands on its own outside
  // any envelope.
  TSoapElement p = Person();
  p.Name = "person";
  p.Namespace = "urn:people";
  EXPECT_EQ(p.Xml(),
            R"(<ns1:person xmlns:ns1="urn:people" )" + kXsi + R"( xsi:type="ns1:Person"><name )" +
                kXsd + R"( xsi:type="xsd:string">Ada</name>)" + R"(<nickname xsi:nil="true"/>)" +
                R"(<ns2:address xmlns:ns2="urn:addr" xsi:type="ns2:Address">)" + R"(<ns2:city )" +
                kXsd + R"( xsi:type="xsd:string">Zürich</ns2:city>)" + R"(<ns2:zip )" + kXsd +
                R"( xsi:type="xsd:int">8001</ns2:zip>)" + "</ns2:address></ns1:person>");
  // Ampersand, less-than and greater-than are all escaped in text.
  EXPECT_EQ((TSoapElement{"t", "", "a & <b>"}.Xml()), "<t>a &amp; &lt;b&gt;</t>");
  // Child returns a pointer to the first match, and null when there is none.
  EXPECT_EQ(p.Child("address")->Child("zip")->Text, "8001");
  EXPECT_EQ(p.Child("missing"), nullptr);
  EXPECT_EQ(p.ChildrenNamed("name").size(), 1u);
}

TEST(SoapTextTest, ConvertsBothWaysAndRefusesBadText) {
  // The minimum is spelled as -max - 1 because the literal 9223372036854775808 does not fit in
  // int64_t.
  EXPECT_EQ(SoapText(int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(SoapText(uint64_t{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(SoapText(int32_t{-5}), "-5");
  EXPECT_EQ(SoapText(static_cast<unsigned short>(65535)), "65535");
  EXPECT_EQ(SoapText(static_cast<long long>(42)), "42");
  // Doubles are written with 18 significant digits, so 0.1 shows the tail of its binary value.
  EXPECT_EQ(SoapText(0.1), "0.100000000000000006");
  // Exponents use an upper-case E with no plus sign or padding. Infinity is written INF, and
  // negative infinity -INF.
  EXPECT_EQ(SoapText(1e20), "1E20");
  EXPECT_EQ(SoapText(-1.0 / 0.0), "-INF");
  EXPECT_EQ(SoapText(true), "true");
  EXPECT_EQ(SoapText(false), "false");

  // Spaces around a number are accepted and dropped.
  EXPECT_EQ(SoapTextToInt64(" -12 "), -12);
  EXPECT_EQ(SoapTextToUInt64("18446744073709551615"), 18446744073709551615u);
  EXPECT_EQ(SoapTextToDouble("2.5E-3"), 2.5e-3);
  EXPECT_EQ(SoapTextToDouble("INF"), 1.0 / 0.0);
  // Booleans accept TRUE in upper case and the digits 1 and 0, and leading spaces are allowed.
  EXPECT_TRUE(SoapTextToBool("TRUE"));
  EXPECT_TRUE(SoapTextToBool("1"));
  EXPECT_FALSE(SoapTextToBool(" false"));
  EXPECT_FALSE(SoapTextToBool("0"));

  // Text one past the int64 maximum is refused, as are a fraction for an integer, a sign for
  // unsigned, a comma as decimal point, empty text and a word other than true or false.
  EXPECT_THROW(SoapTextToInt64("9223372036854775808"), EConvertError);
  EXPECT_THROW(SoapTextToInt64("1.5"), EConvertError);
  EXPECT_THROW(SoapTextToUInt64("-1"), EConvertError);
  EXPECT_THROW(SoapTextToDouble("1,5"), EConvertError);
  EXPECT_THROW(SoapTextToDouble(""), EConvertError);
  EXPECT_THROW(SoapTextToBool("yes"), EConvertError);
}
