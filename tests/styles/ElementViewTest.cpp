// Outputs read where they lie in the answer: views of the parsed answer, the trees built from
// it with one namespace lookup per scope, and the wire helpers that read arrays and structs
// through views, for structs written as the generator writes them now (FromElement of a view)
// and as it wrote them before (FromElement of a tree).
#include "LoopbackServer.h"

#include "runtime/SoapWire.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::Envelope;
using narvo::test::LoopbackServer;
namespace w = narvo::wire;

namespace viewed {

// Written as the generator writes a struct now: one body over a view, a tree read as a view.
struct TPair {
  std::string Key;
  std::vector<std::string> Values;
  std::optional<int32_t> Count;
};
inline void FromElement(TSoapElementView element, TPair& value) {
  w::GetOne<w::KString>(element, "Key", value.Key);
  w::GetRepeated<w::KString>(element, "Values", value.Values);
  w::GetOptional<w::KInt32>(element, "Count", value.Count);
}
inline void FromElement(const TSoapElement& element, TPair& value) {
  FromElement(TSoapElementView(element), value);
}

// ... and as it wrote one before views: a tree only.
struct TOldPair {
  std::string Key;
  std::vector<std::string> Values;
  std::optional<int32_t> Count;
};
inline void FromElement(const TSoapElement& element, TOldPair& value) {
  w::GetOne<w::KString>(element, "Key", value.Key);
  w::GetRepeated<w::KString>(element, "Values", value.Values);
  w::GetOptional<w::KInt32>(element, "Count", value.Count);
}

} // namespace viewed

namespace {

const std::string kXsi = "http://www.w3.org/2001/XMLSchema-instance";
const std::string kDecls = R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
                           R"( xmlns:xsd="http://www.w3.org/2001/XMLSchema")";

TSoapCallOptions DocLit() {
  TSoapCallOptions o;
  o.Namespace = "urn:calc";
  o.Style = TSoapStyle::Document;
  o.Use = TSoapUse::Literal;
  return o;
}

class ElementViews : public ::testing::Test {
protected:
  // Calls against an answer whose body holds body, shaped as options say.
  void Call(const std::string& body, const TSoapCallOptions& options = TSoapCallOptions{}) {
    CannedResponse r;
    r.Body = Envelope(body);
    server_.Respond(r);
    proc_.BeginMethod("Op", "", options);
    proc_.EndMethod();
  }
  // An rpc answer whose result is result.
  void CallResult(const std::string& result) {
    Call("<m:OpResponse xmlns:m=\"urn:calc\"" + kDecls + ">" + result + "</m:OpResponse>");
  }
  LoopbackServer server_;
  TSoapCallProcessor proc_{server_.Url()};
};

// What the view says of an element, and of every element below, against the tree built for
// it; the path names the element that differs.
void ExpectViewHoldsTree(TSoapElementView v, const TSoapElement& t, const std::string& path) {
  SCOPED_TRACE(path);
  ASSERT_TRUE(v);
  EXPECT_EQ(v.Name(), t.Name);
  EXPECT_EQ(v.Namespace(), t.Namespace);
  EXPECT_EQ(v.XsiType(), t.XsiType);
  EXPECT_EQ(v.Nil(), t.Nil);
  EXPECT_EQ(v.Text(), t.Text);
  std::string scratch;
  EXPECT_EQ(v.Text(scratch), t.Text);
  EXPECT_EQ(v.HasChildren(), !t.Children.empty());
  ASSERT_EQ(v.ChildCount(), t.Children.size());
  TSoapElementView c = v.FirstChild();
  for (size_t i = 0; i < t.Children.size(); ++i, c = c.NextSibling()) {
    ExpectViewHoldsTree(c, t.Children[i], path + "/" + t.Children[i].Name);
  }
  EXPECT_FALSE(c);
}

TEST_F(ElementViews, ReadWhatTheTreeHolds) {
  const struct {
    const char* What;
    std::string Result;
    TSoapElement Tree; // what AsElement gives, spelled out
  } cases[] = {
      {"text in one piece", "<Result>abc</Result>", {"Result", "", "abc"}},
      {"text in pieces, around a comment and CDATA",
       "<Result>a<!-- no -->b<![CDATA[<c>]]></Result>",
       {"Result", "", "ab<c>"}},
      {"white space only", "<Result> </Result>", {"Result", "", " "}},
      {"empty", "<Result/>", {"Result"}},
      {"nil, typed, qualified",
       R"(<r:Result xmlns:r="urn:r" xsi:type="xsd:int" xsi:nil=" 1 "/>)",
       {"Result", "urn:r", "", {}, "xsd:int", true}},
      {"xsi bound to something else is no nil and no type",
       R"(<Result xmlns:xsi="urn:not-xsi" xsi:nil="true" xsi:type="xsd:int">v</Result>)",
       {"Result", "", "v"}},
      {"another prefix for xsi, a type in a namespace of the element's own",
       R"(<Result xmlns:i="http://www.w3.org/2001/XMLSchema-instance" xmlns:q="urn:q")"
       R"( i:type=" q:Point ">p</Result>)",
       {"Result", "", "p", {}, "{urn:q}Point"}},
      {"a type whose prefix is not declared stays as written",
       R"(<Result xsi:type="zz:T">t</Result>)",
       {"Result", "", "t", {}, "zz:T"}},
      {"children: text between them is not the element's text",
       R"(<Result>x<a>1</a>y<b xsi:nil="true"/></Result>)",
       {"Result", "", "", {{"a", "", "1"}, {"b", "", "", {}, "", true}}}},
      {"a prefix bound again on one item holds for that item and below it alone",
       R"(<Result xmlns:t="urn:a"><t:i>1</t:i><t:i xmlns:t="urn:b"><t:j>2</t:j></t:i>)"
       R"(<t:i>3</t:i></Result>)",
       {"Result",
        "",
        "",
        {{"i", "urn:a", "1"}, {"i", "urn:b", "", {{"j", "urn:b", "2"}}}, {"i", "urn:a", "3"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    CallResult(c.Result);
    const TSoapElement tree = proc_.GetResult().AsElement();
    EXPECT_EQ(tree.Xml(), c.Tree.Xml());
    ExpectViewHoldsTree(proc_.GetResult().AsView(), tree, "Result");
    // A view of the tree says the same as the view of the answer.
    ExpectViewHoldsTree(TSoapElementView(tree), tree, "Result (tree)");
    EXPECT_EQ(proc_.GetResult().AsView().Tree().Xml(), tree.Xml());
  }
}

// Lookups are kept per scope, a few at a time: many scopes in a row, each item binding the
// prefix its own way or taking its parent's, must each get their own answer.
TEST_F(ElementViews, EveryScopeGetsItsOwnNamespaces) {
  std::string items;
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    if (i % 3 == 2) {
      items += "<p:item>" + std::to_string(i) + "</p:item>";
      expected.push_back("urn:outer");
    } else {
      const std::string uri = "urn:" + std::to_string(i);
      items += "<p:item xmlns:p=\"" + uri + "\" xmlns:x=\"" + kXsi + "\" x:type=\"p:T\">" +
               std::to_string(i) + "</p:item>";
      expected.push_back(uri);
    }
  }
  Call("<Wrapper xmlns=\"urn:calc\" xmlns:p=\"urn:outer\">" + items + "</Wrapper>", DocLit());
  const std::vector<TSoapElement> found = proc_.GetOutputElements("item");
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].Namespace, expected[i]) << i;
    EXPECT_EQ(found[i].XsiType, i % 3 == 2 ? "" : "{" + expected[i] + "}T") << i;
  }
  // By namespace: only the items in the outer binding.
  const std::vector<TSoapElement> outer = proc_.GetOutputElements("{urn:outer}item");
  ASSERT_EQ(outer.size(), 6u);
  EXPECT_EQ(outer.front().Text, "2");
  EXPECT_EQ(outer.back().Text, "17");
  EXPECT_EQ(proc_.GetOutputElements("{urn:4}item").size(), 1u);
}

TEST_F(ElementViews, ArraysAndStructsReadThroughViews) {
  // A SOAP-encoded array: every child is an item whatever its name, nil items are empty, an
  // item with elements inside has no text, and the offset is not applied.
  CallResult(R"(<Result xmlns:enc="http://schemas.xmlsoap.org/soap/encoding/")"
             R"( xsi:type="enc:Array" enc:arrayType="xsd:string[5]" enc:offset="[1]">)"
             R"(<item xsi:type="xsd:string">one</item><item xsi:nil="true"/>)"
             R"(<other>t<!-- -->wo</other><item><x>3</x></item><item/></Result>)");
  EXPECT_EQ(w::ReadOne<w::KArray<w::KString>>(proc_.GetResult()),
            (std::vector<std::string>{"one", "", "two", "", ""}));

  // Structs with arrays inside, read by a view's FromElement and by a tree's alike; a nil item
  // of an array of structs is the empty struct.
  CallResult(R"(<Result><item><Key>a</Key><Values>1</Values><Values xsi:nil="true"/>)"
             R"(<Values>2</Values><Count>7</Count></item><item xsi:nil="true"/>)"
             R"(<item><Count xsi:nil="true"/><Key>b</Key></item></Result>)");
  const auto pairs = w::ReadOne<w::KArray<w::KStruct<viewed::TPair>>>(proc_.GetResult());
  const auto old = w::ReadOne<w::KArray<w::KStruct<viewed::TOldPair>>>(proc_.GetResult());
  ASSERT_EQ(pairs.size(), 3u);
  ASSERT_EQ(old.size(), 3u);
  for (size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(pairs[i].Key, old[i].Key) << i;
    EXPECT_EQ(pairs[i].Values, old[i].Values) << i;
    EXPECT_EQ(pairs[i].Count, old[i].Count) << i;
  }
  EXPECT_EQ(pairs[0].Key, "a");
  EXPECT_EQ(pairs[0].Values, (std::vector<std::string>{"1", "", "2"}));
  EXPECT_EQ(pairs[0].Count, 7);
  EXPECT_EQ(pairs[1].Key, "");
  EXPECT_EQ(pairs[2].Key, "b");
  EXPECT_FALSE(pairs[2].Count);

  // The same struct taken from the elements of a document answer, which are trees.
  Call(R"(<Wrapper xmlns="urn:calc"><Pair><Key>k</Key><Values>v</Values></Pair></Wrapper>)",
       DocLit());
  viewed::TPair taken;
  w::TakeOne<w::KStruct<viewed::TPair>>(proc_.GetOutputElements("Pair"), taken);
  EXPECT_EQ(taken.Key, "k");
  EXPECT_EQ(taken.Values, (std::vector<std::string>{"v"}));
}

TEST_F(ElementViews, TakenElementsMoveIntoTheValues) {
  Call(R"(<Wrapper xmlns="urn:calc")" + kDecls +
           R"(><Name>first name, long enough to be allocated</Name><Name xsi:nil="true"/>)"
           R"(<Name>third</Name><Any xsi:type="xsd:string"><deep>x</deep></Any></Wrapper>)",
       DocLit());
  std::vector<std::string> names{"stale"};
  w::TakeRepeated<w::KString>(proc_.GetOutputElements("Name"), names);
  EXPECT_EQ(names,
            (std::vector<std::string>{"first name, long enough to be allocated", "", "third"}));
  // The same elements read from a vector that stays: nothing is taken from it.
  const std::vector<TSoapElement> kept = proc_.GetOutputElements("Name");
  std::string one;
  w::TakeOne<w::KString>(kept, one);
  EXPECT_EQ(one, "first name, long enough to be allocated");
  EXPECT_EQ(kept.front().Text, one);
  std::optional<TSoapElement> any;
  w::TakeOptional<w::KElement>(proc_.GetOutputElements("Any"), any);
  ASSERT_TRUE(any);
  EXPECT_EQ(any->XsiType, "xsd:string");
  ASSERT_EQ(any->Children.size(), 1u);
  EXPECT_EQ(any->Children[0].Text, "x");
  std::optional<std::string> missing{"stale"};
  w::TakeOptional<w::KString>(proc_.GetOutputElements("Missing"), missing);
  EXPECT_FALSE(missing);
}

TEST_F(ElementViews, DepthAndShapeErrorsAsTheTreesGive) {
  // A struct read from text names the element, as the tree's reading does.
  CallResult("<Result>3</Result>");
  try {
    (void)w::ReadOne<w::KStruct<viewed::TPair>>(proc_.GetResult());
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Element <Result> holds the text \"3\" where a structure of child "
                           "elements was expected");
  }
  // Deeper than a tree may be: the view reads the top, its tree is refused.
  std::string deep;
  for (int i = 0; i < MaxSoapElementDepth + 1; ++i) {
    deep += "<d>";
  }
  for (int i = 0; i < MaxSoapElementDepth + 1; ++i) {
    deep += "</d>";
  }
  CallResult("<Result>" + deep + "</Result>");
  const TSoapElementView v = proc_.GetResult().AsView();
  EXPECT_EQ(v.FirstChild().Name(), "d");
  EXPECT_THROW((void)v.Tree(), EOleException);
  EXPECT_THROW((void)proc_.GetResult().AsElement(), EOleException);
  // No element: a default view, and a missing output.
  EXPECT_FALSE(TSoapElementView());
  EXPECT_FALSE(v.FirstChild().NextSibling());
  EXPECT_THROW((void)proc_.GetOutputParam("Missing").AsView(), Exception);
}

} // namespace
