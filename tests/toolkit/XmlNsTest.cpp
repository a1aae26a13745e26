// The namespace resolver shared by the response reader and the WSDL reader.
#include "toolkit/XmlNs.h"

#include <gtest/gtest.h>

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

  struct Case {
    pugi::xml_node node;
    const char* qname;
    std::optional<xmlns::QName> expected;
  } cases[] = {
      {child, "b:T", xmlns::QName{"urn:b", "T"}},
      {child, "T", xmlns::QName{"urn:default", "T"}}, // unprefixed: the default namespace
      {inner, "T", xmlns::QName{"", "T"}},            // xmlns="" undeclares the default
      {inner, "a:X", xmlns::QName{"urn:a", "X"}},
      {redeclared, "a:Y", xmlns::QName{"urn:a2", "Y"}}, // the nearest declaration wins
      {child, " b:T ", xmlns::QName{"urn:b", "T"}},
      {inner, "zz:T", std::nullopt},
      {inner, "xml:lang", xmlns::QName{std::string(xmlns::kXmlNamespace), "lang"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xmlns::ResolveQName(c.node, c.qname), c.expected) << c.qname;
  }
  EXPECT_EQ(xmlns::NamespaceOf(child), std::optional<std::string_view>("urn:a"));
  EXPECT_EQ(xmlns::NamespaceOf(inner), std::optional<std::string_view>(""));
  EXPECT_EQ(xmlns::NamespaceOf(undeclared), std::nullopt);
  EXPECT_TRUE(xmlns::IsNamed(redeclared, "urn:a2", "redeclared"));
  EXPECT_FALSE(xmlns::IsNamed(redeclared, "urn:a", "redeclared"));
  EXPECT_EQ(xmlns::Child(doc.document_element(), "urn:a", "child"), child);
  EXPECT_EQ(xmlns::FirstUndeclaredPrefix(doc), undeclared);
}
