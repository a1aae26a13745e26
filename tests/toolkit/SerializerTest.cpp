// The request writer: well-formed output whatever the caller hands it, prefixes declared where
// they are used.
#include "platform/Strings.h"
#include "toolkit/Toolkit.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace narvo;

namespace {

struct Writer {
  std::shared_ptr<TByteStream> stream = std::make_shared<TByteStream>();
  std::shared_ptr<ISoapSerializer> s = CreateSoapSerializer();
  Writer() {
    s->Init(Variant::Unknown(stream));
    s->startEnvelope(u"", u"STANDARD", u"");
    s->startBody(u"");
  }
  std::string Finish() {
    s->endBody();
    s->endEnvelope();
    return stream->Data;
  }
};

std::string BodyOf(const std::string& xml) {
  const auto start = xml.find("<SOAP-ENV:Body>") + 15;
  return xml.substr(start, xml.find("</SOAP-ENV:Body>") - start);
}

} // namespace

TEST(Serializer, MapperAttributesDeclareTheirNamespacesOnTheElement) {
  Writer w;
  w.s->startElement(u"method", u"urn:m", u"", u"");
  w.s->startElement(u"value", u"", u"", u"");
  w.s->SoapAttribute(u"type", u"http://www.w3.org/2001/XMLSchema-instance", u"xsd:int", u"xsi");
  w.s->SoapNamespace(u"xsd", u"http://www.w3.org/2001/XMLSchema");
  w.s->writeString(u"5");
  w.s->endElement();
  w.s->startElement(u"second", u"urn:m", u"", u""); // same namespace: no new declaration
  const std::u16string p = w.s->PrefixFor(u"urn:other");
  w.s->SoapAttribute(u"ref", u"", p + u":x", u"");
  w.s->endElement();
  w.s->endElement();
  const std::string xml = w.Finish();
  EXPECT_EQ(BodyOf(xml),
            "<ns1:method xmlns:ns1=\"urn:m\"><value xmlns:xsi=\"http://www.w3.org/2001/"
            "XMLSchema-instance\" xsi:type=\"xsd:int\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">5</value><ns1:second "
            "xmlns:ns2=\"urn:other\" ref=\"ns2:x\"/></ns1:method>");
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml.c_str()));
}

TEST(Serializer, AttributeValuesAreEscaped) {
  Writer w;
  w.s->startElement(u"m", u"urn:m", u"", u"");
  w.s->SoapAttribute(u"a", u"", u"\"<&>\t\n", u"");
  w.s->endElement();
  EXPECT_EQ(BodyOf(w.Finish()), "<ns1:m xmlns:ns1=\"urn:m\" a=\"&quot;&lt;&amp;&gt;&#x9;&#xA;\"/>");
}

TEST(Serializer, RefusesWhatWouldMakeTheRequestMalformed) {
  struct Case {
    const char* name;
    std::function<void(ISoapSerializer&)> act;
  } cases[] = {
      {"element name with a space",
       [](ISoapSerializer& s) { s.startElement(u"a b", u"", u"", u""); }},
      {"element name with markup",
       [](ISoapSerializer& s) { s.startElement(u"a><b", u"", u"", u""); }},
      {"empty element name", [](ISoapSerializer& s) { s.startElement(u"", u"", u"", u""); }},
      {"control character", [](ISoapSerializer& s) { s.writeString(u"\u0002"); }},
      {"lone surrogate",
       [](ISoapSerializer& s) { s.writeString(std::u16string(1, char16_t(0xD800))); }},
      {"end without element",
       [](ISoapSerializer& s) {
         s.endElement();
         s.endElement();
       }},
      {"attribute after content",
       [](ISoapSerializer& s) {
         s.startElement(u"a", u"", u"", u"");
         s.writeString(u"x");
         s.SoapAttribute(u"b", u"", u"c", u"");
       }},
  };
  for (auto& c : cases) {
    Writer w;
    w.s->startElement(u"m", u"urn:m", u"", u"");
    EXPECT_THROW(c.act(*w.s), EOleException) << c.name;
  }
}

TEST(Serializer, ResetStartsAFreshMessage) {
  auto stream = std::make_shared<TByteStream>();
  auto s = CreateSoapSerializer();
  for (int i = 0; i < 2; ++i) {
    stream->Clear();
    s->reset();
    s->Init(Variant::Unknown(stream));
    s->startEnvelope(u"", u"STANDARD", u"");
    s->startBody(u"");
    s->startElement(u"m", u"urn:m", u"", u"");
    s->endElement();
    s->endBody();
    s->endEnvelope();
    EXPECT_NE(stream->Data.find("<ns1:m xmlns:ns1=\"urn:m\"/>"), std::string::npos) << stream->Data;
  }
}

TEST(Serializer, NamesAndNamespacesBeyondAsciiAreWrittenAsUtf8AndEscaped) {
  Writer w;
  w.s->startElement(u"m\u00e9thode", u"urn:caf\u00e9?a&b=\"c\"", u"", u"");
  w.s->startElement(u"\u00fcber", u"", u"", u"");
  w.s->SoapAttribute(u"gr\u00f6\u00dfe", u"urn:x&y", u"1", u"");
  w.s->writeString(u"\u20ac");
  w.s->endElement();
  w.s->endElement();
  const std::string xml = w.Finish();
  EXPECT_EQ(BodyOf(xml), "<ns1:m\xc3\xa9thode xmlns:ns1=\"urn:caf\xc3\xa9?a&amp;b=&quot;c&quot;\">"
                         "<\xc3\xbc"
                         "ber xmlns:ns2=\"urn:x&amp;y\" ns2:gr\xc3\xb6\xc3\x9f"
                         "e=\"1\">\xe2\x82\xac</\xc3\xbc"
                         "ber></ns1:m\xc3\xa9thode>");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
}

TEST(Serializer, PrefixesFollowTheScopesOfTheirDeclarations) {
  Writer w;
  w.s->startElement(u"outer", u"urn:a", u"", u"p");
  // The same prefix taken for another namespace inside: urn:a has no prefix there any more.
  w.s->startElement(u"inner", u"urn:b", u"", u"p");
  w.s->startElement(u"deep", u"urn:a", u"", u"");
  w.s->endElement();
  w.s->endElement();
  // Back outside, p is urn:a's again; the inner declarations ended with their element.
  w.s->startElement(u"sibling", u"urn:a", u"", u"");
  w.s->endElement();
  w.s->startElement(u"other", u"urn:b", u"", u"");
  w.s->endElement();
  w.s->endElement();
  EXPECT_EQ(BodyOf(w.Finish()),
            "<p:outer xmlns:p=\"urn:a\"><p:inner xmlns:p=\"urn:b\"><ns1:deep xmlns:ns1=\"urn:a\"/>"
            "</p:inner><p:sibling/><ns2:other xmlns:ns2=\"urn:b\"/></p:outer>");
}

// A serializer writes one message after another; each starts as its own version, prefix and
// encoding style say, whatever the one before was.
TEST(Serializer, EachMessageStartsAsItsOwnSettingsSay) {
  struct Case {
    int32_t version;
    const char16_t* prefix;
    const char16_t* style;
    std::string start;
  } cases[] = {
      {11, u"", u"STANDARD",
       "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
       "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body>"},
      {11, u"", u"STANDARD",
       "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
       "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body>"},
      {11, u"", u"",
       "<SOAP-ENV:Envelope "
       "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"},
      {11, u"soap", u"urn:a&b",
       "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
       "soap:encodingStyle=\"urn:a&amp;b\"><soap:Body>"},
      {12, u"", u"STANDARD",
       "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>"},
      {12, u"", u"STANDARD",
       "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>"},
      {11, u"", u"STANDARD",
       "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
       "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body>"},
  };
  auto stream = std::make_shared<TByteStream>();
  auto s = CreateSoapSerializer();
  for (const Case& c : cases) {
    stream->Clear();
    s->Init(Variant::Unknown(stream));
    s->SetSoapVersion(c.version);
    s->startEnvelope(c.prefix, c.style, u"");
    s->startBody(u"");
    s->startElement(u"m", u"urn:m", u"", u"");
    s->endElement();
    s->endBody();
    s->endEnvelope();
    const std::string xml = stream->Data;
    const std::string decl = R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>)";
    EXPECT_EQ(xml.substr(decl.size(), c.start.size()), c.start) << xml;
    // The method element takes the style on SOAP 1.2, where the envelope cannot carry it.
    const std::string method =
        c.version == 12 ? "<ns1:m xmlns:ns1=\"urn:m\" "
                          "env:encodingStyle=\"http://www.w3.org/2003/05/soap-encoding\"/>"
                        : "<ns1:m xmlns:ns1=\"urn:m\"/>";
    EXPECT_NE(xml.find(method), std::string::npos) << xml;
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
  }
}

// The Body's first child is written from whatever the message holds before it: prefixes taken
// in the header, the envelope's version, prefix and style, and its own name and namespace.
TEST(Serializer, TheBodysFirstChildFollowsWhatCameBefore) {
  struct Case {
    const char16_t* envelopePrefix;
    const char16_t* headerNamespace; // an element in the header, taking a prefix; none if null
    const char16_t* name;
    const char16_t* ns;
    std::string start;
  } cases[] = {
      {u"", nullptr, u"Add", u"urn:calc", "<ns1:Add xmlns:ns1=\"urn:calc\">"},
      {u"", nullptr, u"Add", u"urn:calc", "<ns1:Add xmlns:ns1=\"urn:calc\">"},
      {u"", u"urn:h", u"Add", u"urn:calc", "<ns2:Add xmlns:ns2=\"urn:calc\">"},
      {u"", u"urn:calc", u"Add", u"urn:calc", "<ns2:Add xmlns:ns2=\"urn:calc\">"},
      {u"", nullptr, u"Sub", u"urn:calc", "<ns1:Sub xmlns:ns1=\"urn:calc\">"},
      {u"", nullptr, u"Sub", u"urn:other", "<ns1:Sub xmlns:ns1=\"urn:other\">"},
      {u"", nullptr, u"Sub", u"http://schemas.xmlsoap.org/soap/envelope/", "<SOAP-ENV:Sub>"},
      {u"ns1", nullptr, u"Sub", u"urn:other", "<ns2:Sub xmlns:ns2=\"urn:other\">"},
      {u"", nullptr, u"Sub", u"urn:other", "<ns1:Sub xmlns:ns1=\"urn:other\">"},
  };
  auto stream = std::make_shared<TByteStream>();
  auto s = CreateSoapSerializer();
  for (const Case& c : cases) {
    stream->Clear();
    s->Init(Variant::Unknown(stream));
    s->startEnvelope(c.envelopePrefix, u"", u"");
    if (c.headerNamespace) {
      s->startHeader();
      s->startElement(u"h", c.headerNamespace, u"", u"");
      s->endElement();
      s->endHeader();
    }
    s->startBody(u"");
    s->startElement(c.name, c.ns, u"", u"");
    s->startElement(u"a", u"", u"", u"");
    s->writeString(u"1");
    s->endElement();
    s->endElement();
    s->endBody();
    s->endEnvelope();
    const std::string xml = stream->Data;
    const auto body = xml.find("Body>") + 5;
    EXPECT_EQ(xml.substr(body, c.start.size()), c.start) << xml;
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
    EXPECT_EQ(
        std::string(doc.document_element().last_child().first_child().child("a").text().get()), "1")
        << xml;
  }
}
