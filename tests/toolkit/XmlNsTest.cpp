// The namespace resolver shared by the response reader and the WSDL reader.
#include "toolkit/XmlNs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace narvo;

namespace {

const char* kDoc = R"(<root xmlns="urn:default" xmlns:a="urn:a">
  <a:child xmlns:b="urn:b" type="b:T" plain="T">
    <inner xmlns="" ref="a:X"/>
    <a:redeclared xmlns:a="urn:a2" type="a:Y"/>
  </a:child>
  <c:undeclared/>
</root>)";

pugi::xml_node Find(const pugi::xml_document& doc, const char* name) {
  return doc.find_node([name](pugi::xml_node n) { return std::string_view(n.name()) == name; });
}

} // namespace

TEST(XmlNs, PrefixesResolveThroughTheInScopeDeclarations) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(kDoc));
  const auto child = Find(doc, "a:child");
  const auto inner = Find(doc, "inner");
  const auto redeclared = Find(doc, "a:redeclared");
  const auto undeclared = Find(doc, "c:undeclared");

  using TQName = xmlns::TNamespaceScopes::TQName;
  struct Case {
    pugi::xml_node node;
    const char* qname;
    std::optional<TQName> expected;
  } cases[] = {
      {child, "b:T", TQName{"urn:b", "T"}},
      {child, "T", TQName{"urn:default", "T"}}, // unprefixed: the default namespace
      {inner, "T", TQName{"", "T"}},            // xmlns="" undeclares the default
      {inner, "a:X", TQName{"urn:a", "X"}},
      {redeclared, "a:Y", TQName{"urn:a2", "Y"}}, // the nearest declaration wins
      {child, " b:T ", TQName{"urn:b", "T"}},
      {inner, "zz:T", std::nullopt},
      {inner, "xml:lang", TQName{xmlns::kXmlNamespace, "lang"}},
  };
  // Unbuilt, a small document is answered by walking up; built, from the recorded scopes.
  xmlns::TNamespaceScopes walking;
  xmlns::TNamespaceScopes built;
  EXPECT_EQ(built.Build(doc), undeclared);
  for (const xmlns::TNamespaceScopes* scopes : {&walking, &built}) {
    SCOPED_TRACE(scopes == &built ? "built" : "walking");
    for (const auto& c : cases) {
      EXPECT_EQ(scopes->ResolveQName(c.node, c.qname), c.expected) << c.qname;
    }
    EXPECT_EQ(scopes->NamespaceOf(child), std::optional<std::string_view>("urn:a"));
    EXPECT_EQ(scopes->NamespaceOf(inner), std::optional<std::string_view>(""));
    EXPECT_EQ(scopes->NamespaceOf(undeclared), std::nullopt);
    EXPECT_TRUE(scopes->IsNamed(redeclared, "urn:a2", "redeclared"));
    EXPECT_FALSE(scopes->IsNamed(redeclared, "urn:a", "redeclared"));
    EXPECT_FALSE(scopes->IsNamed(redeclared, "urn:a2", "redeclare"));
    EXPECT_EQ(scopes->Child(doc.document_element(), "urn:a", "child"), child);
  }
}

namespace {

// Scopes that open and close between siblings, a default namespace set and cleared, a prefix
// declared twice on one element and one "undeclared" with an empty value, text after an
// element's last child.
const char* kScopes = R"(<r xmlns:a="urn:a" xmlns="urn:d">
  <x:one xmlns:x="urn:x" xmlns:a="urn:a1"><deep><deeper a:t="1"/></deep>tail</x:one>
  <two xmlns:a="urn:a2" xmlns:a="urn:a3" xmlns:b="urn:b"/>
  <three xmlns="" xmlns:b=""><!-- c --><four xmlns:b="urn:b4">text<five/></four>after</three>
  <six>last</six>
</r>)";

// The plain reading of the rules, to check the scopes against: the nearest declaration of the
// prefix on the node or an ancestor, the first on one element; xmlns:p="" declares nothing.
std::optional<std::string_view> WalkUp(pugi::xml_node node, std::string_view prefix) {
  if (prefix == "xml") {
    return xmlns::kXmlNamespace;
  }
  if (prefix == "xmlns") {
    return "http://www.w3.org/2000/xmlns/";
  }
  const std::string name = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  for (pugi::xml_node n = node; n; n = n.parent()) {
    if (const pugi::xml_attribute a = n.attribute(name.c_str())) {
      if (!prefix.empty() && *a.value() == '\0') {
        return std::nullopt;
      }
      return a.value();
    }
  }
  return prefix.empty() ? std::optional<std::string_view>("") : std::nullopt;
}

// Every node of the document against every prefix: the scopes answer as the walk up does.
void ExpectSameAnswers(const pugi::xml_document& doc, const xmlns::TNamespaceScopes& scopes) {
  std::vector<pugi::xml_node> nodes;
  doc.find_node([&](pugi::xml_node n) {
    nodes.push_back(n);
    return false;
  });
  ASSERT_GT(nodes.size(), 10u);
  for (const pugi::xml_node n : nodes) {
    for (const char* prefix : {"", "a", "b", "x", "xml", "xmlns", "zz"}) {
      EXPECT_EQ(scopes.Lookup(n, prefix), WalkUp(n, prefix))
          << "<" << n.name() << "> " << n.value() << " prefix \"" << prefix << "\"";
    }
  }
}

} // namespace

TEST(XmlNsScopes, AnswerAsTheWalkUpDoesWhereverScopesOpenAndClose) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(kScopes));
  xmlns::TNamespaceScopes built;
  EXPECT_FALSE(built.Build(doc.document_element()));
  ExpectSameAnswers(doc, built);
  EXPECT_EQ(built.Lookup(Find(doc, "two"), "a"), std::optional<std::string_view>("urn:a2"));
  EXPECT_EQ(built.Lookup(Find(doc, "three"), "b"), std::nullopt);
  EXPECT_EQ(built.Lookup(Find(doc, "five"), "b"), std::optional<std::string_view>("urn:b4"));

  // Built on first need: an element whose attributes make the walk up long.
  std::string wide = "<w";
  for (int i = 0; i < 400; ++i) {
    wide += " n" + std::to_string(i) + "=\"v\"";
  }
  wide += std::string(" xmlns:a=\"urn:wide\">") + kScopes + "</w>";
  pugi::xml_document wideDoc;
  ASSERT_TRUE(wideDoc.load_string(wide.c_str()));
  xmlns::TNamespaceScopes lazy;
  ExpectSameAnswers(wideDoc, lazy);

  // A document changed after parsing has nodes without a place in the text: the scopes walk.
  pugi::xml_document changed;
  ASSERT_TRUE(changed.load_string(kScopes));
  pugi::xml_node added = changed.document_element().append_child("added");
  added.append_attribute("xmlns:a") = "urn:added";
  added.append_child("leaf");
  xmlns::TNamespaceScopes afterChange;
  afterChange.Build(changed);
  ExpectSameAnswers(changed, afterChange);
  EXPECT_EQ(afterChange.Lookup(added.first_child(), "a"),
            std::optional<std::string_view>("urn:added"));
}

TEST(XmlNsScopes, BuildFindsTheFirstUndeclaredPrefix) {
  const struct {
    const char* Xml;
    const char* Offender; // "" when every prefix is declared
  } cases[] = {
      {"<r xmlns:a='u'><a:x/></r>", ""},
      {"<r><a:x xmlns:a='u'/><a:y/></r>", "a:y"}, // the declaration's scope ended
      {"<r xmlns:a='u'><x a:t='1'/><y b:t='1'/></r>", "y"},
      {"<r xmlns:a='u'><x xmlns:a=''><a:y/></x></r>", "a:y"},
      {"<r xml:lang='en'><x xmlns:p='u' p:t='1'/></r>", ""},
  };
  for (const auto& c : cases) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(c.Xml)) << c.Xml;
    xmlns::TNamespaceScopes scopes;
    EXPECT_STREQ(scopes.Build(doc).name(), c.Offender) << c.Xml;
  }
}
