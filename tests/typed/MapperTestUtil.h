// Drives a toolkit type mapper the way the runtime does: reading a parsed element, and writing a
// value into a real request through the serializer.
#pragma once

#include "toolkit/Dom.h"
#include "toolkit/Toolkit.h"
#include "toolkit/TypeMappers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace narvo::test {

inline std::shared_ptr<IXMLDOMNode> ParseElement(const std::string& xml) {
  auto doc = std::make_shared<TDomDocument>();
  const auto res =
      doc->Doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  EXPECT_TRUE(res) << xml;
  return std::make_shared<TDomElement>(doc, doc->Doc.document_element());
}

inline Variant MapperRead(int32_t code, const std::string& xml) {
  auto mapper = CreateSoapTypeMapperFactory()->getMapper(code, nullptr);
  return mapper->read(ParseElement(xml), u"", 4, 0);
}

struct Written {
  std::string Xml;  // the whole request
  std::string Type; // the element's xsi:type as written, or ""
  std::string Text; // its text
  std::shared_ptr<IXMLDOMNode> Element;
};

// Writes value as the content of <v> inside a method element, then parses the request back.
inline Written MapperWrite(int32_t code, const Variant& value) {
  auto stream = std::make_shared<TByteStream>();
  auto s = CreateSoapSerializer();
  s->Init(Variant::Unknown(stream));
  s->startEnvelope(u"", u"STANDARD", u"");
  s->startBody(u"");
  s->startElement(u"Call", u"http://tempuri.org/message/", u"", u"");
  s->startElement(u"v", u"", u"", u"");
  CreateSoapTypeMapperFactory()->getMapper(code, nullptr)->write(*s, u"", 4, 0, value);
  s->endElement();
  s->endElement();
  s->endBody();
  s->endEnvelope();
  Written w;
  w.Xml = stream->Data;
  auto doc = std::make_shared<TDomDocument>();
  const auto res =
      doc->Doc.load_string(w.Xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  EXPECT_TRUE(res) << w.Xml;
  const pugi::xml_node v = doc->Doc.document_element().first_child().first_child().first_child();
  EXPECT_STREQ("v", v.name()) << w.Xml;
  w.Type = v.attribute("xsi:type").value();
  w.Text = NodeText(v);
  w.Element = std::make_shared<TDomElement>(doc, v);
  return w;
}

} // namespace narvo::test
