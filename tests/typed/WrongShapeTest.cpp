// An array or struct read from an element of another shape is an error that names the element,
// never an empty value: a proxy expecting a list that gets <Result>3</Result> must not report
// an empty list. Read from real responses on loopback, as a generated proxy reads them.
#include "LoopbackServer.h"

#include "runtime/SoapWire.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::RpcResponse;
namespace w = narvo::wire;

namespace shape {

// A struct as the generator writes one, with its conversions beside it.
struct TPoint {
  int32_t x = 0;
  std::vector<int32_t> list;
};

inline TSoapElement ToElement(const TPoint& v, const std::string& name, const std::string& ns) {
  TSoapElement e;
  e.Name = name;
  e.Namespace = ns;
  w::PutOne<w::KInt32>(e.Children, v.x, "x", "");
  w::PutOne<w::KArray<w::KInt32>>(e.Children, v.list, "list", "");
  return e;
}

inline void FromElement(const TSoapElement& e, TPoint& v) {
  w::GetOne<w::KInt32>(e, "x", v.x);
  w::GetOne<w::KArray<w::KInt32>>(e, "list", v.list);
}

} // namespace shape

namespace {

const std::string kNs = R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
                        R"( xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/")";

std::string Joined(const std::vector<int32_t>& v) {
  std::string out;
  for (int32_t x : v) {
    out += (out.empty() ? "" : ",") + std::to_string(x);
  }
  return "[" + out + "]";
}

// What a proxy's read of the result gives: its values, or the error's message.
std::string ReadArray(TSoapCallProcessor& proc) {
  return Joined(w::ReadOne<w::KArray<w::KInt32>>(proc.GetResult()));
}
std::string ReadPoint(TSoapCallProcessor& proc) {
  const shape::TPoint p = w::ReadOne<w::KStruct<shape::TPoint>>(proc.GetResult());
  return "x=" + std::to_string(p.x) + " list=" + Joined(p.list);
}

} // namespace

TEST(WrongShape, ArraysAndStructsFromTextAreErrorsAndEmptyElementsAreEmpty) {
  LoopbackServer server;
  TSoapCallProcessor proc(server.Url());
  struct Case {
    const char* What;
    std::string Result; // the response's result element
    std::function<std::string(TSoapCallProcessor&)> Read;
    std::string Expected; // the values read, or the error
  } cases[] = {
      {"array from text", "<Result>3</Result>", ReadArray,
       "Element <Result> holds the text \"3\" where an array of item elements was expected"},
      {"array from long text with white space around it",
       "<Result>\n  " + std::string(60, '7') + "\n</Result>", ReadArray,
       "Element <Result> holds the text \"\n  " + std::string(37, '7') +
           "...\" where an array of item elements was expected"},
      {"array from an empty element", "<Result/>", ReadArray, "[]"},
      {"array from white space", "<Result> \r\n\t </Result>", ReadArray, "[]"},
      {"encoded array of no items",
       "<Result" + kNs +
           R"( xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="xsd:string[0]"></Result>)",
       ReadArray, "[]"},
      {"nil array", "<Result" + kNs + R"( xsi:nil="true"/>)", ReadArray, "[]"},
      {"array of items",
       "<Result" + kNs +
           R"( xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="xsd:int[2]"><item>1</item>)"
           "<item>2</item></Result>",
       ReadArray, "[1,2]"},
      {"struct from text", "<Result>hello</Result>", ReadPoint,
       "Element <Result> holds the text \"hello\" where a structure of child elements was "
       "expected"},
      {"struct from an empty element", "<Result></Result>", ReadPoint, "x=0 list=[]"},
      {"struct with members", "<Result><x>4</x><list><item>5</item></list></Result>", ReadPoint,
       "x=4 list=[5]"},
      {"struct whose array member is text", "<Result><x>4</x><list>5</list></Result>", ReadPoint,
       "Element <list> holds the text \"5\" where an array of item elements was expected"},
      {"struct whose array member is empty", "<Result><x>4</x><list/></Result>", ReadPoint,
       "x=4 list=[]"},
  };
  for (const Case& c : cases) {
    CannedResponse r;
    r.Body = RpcResponse("Get", c.Result);
    server.Respond(r);
    proc.BeginMethod("Get", "urn:get");
    proc.EndMethod();
    std::string got;
    try {
      got = c.Read(proc);
    } catch (const EConvertError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.Expected) << c.What;
  }
}

TEST(WrongShape, DocumentOutputsAndRepeatedMembersAreCheckedAlike) {
  // The same check where a document call's outputs are taken by name.
  TSoapElement text{"Items", "", "3"};
  std::vector<int32_t> items{9};
  EXPECT_THROW(w::TakeOne<w::KArray<w::KInt32>>({text}, items), EConvertError);
  w::TakeOne<w::KArray<w::KInt32>>({TSoapElement{"Items"}}, items);
  EXPECT_TRUE(items.empty());

  std::vector<shape::TPoint> points;
  TSoapElement parent{"Result"};
  parent.Children.push_back({"point", "", "", {{"x", "", "1"}}});
  parent.Children.push_back({"point", "", "oops"});
  EXPECT_THROW(w::GetRepeated<w::KStruct<shape::TPoint>>(parent, "point", points), EConvertError);
}
