// The response reader on documents peers really send.
#include "platform/Strings.h"
#include "toolkit/SoapReader.h"

#include <gtest/gtest.h>

using namespace narvo;

namespace {

std::shared_ptr<ISoapReader> Load(const std::string& xml, bool expectOk = true) {
  auto stream = std::make_shared<TByteStream>();
  stream->Data = xml;
  auto reader = CreateSoapReader();
  EXPECT_EQ(reader->Load(Variant::Unknown(stream), u""), expectOk) << reader->LoadError();
  return reader;
}

std::string Text(const std::shared_ptr<IXMLDOMElement>& e) {
  return e ? Utf16ToUtf8(e->text()) : "<none>";
}

} // namespace

TEST(Reader, FindsOutputsWhereverPeersQualifyThem) {
  // SOAP::Lite names its result element after nothing in particular; .NET qualifies outputs.
  const auto r = Load(R"(<?xml version="1.0"?>
<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <soap:Body>
    <namesp1:DivideResponse xmlns:namesp1="http://tempuri.org/message/">
      <s-gensym3 xsi:type="xsd:int">3</s-gensym3>
      <Remainder xsi:type="xsd:int">1</Remainder>
      <t:Note xmlns:t="urn:t">n</t:Note>
    </namesp1:DivideResponse>
  </soap:Body>
</soap:Envelope>)");
  EXPECT_FALSE(r->Fault());
  EXPECT_EQ(Text(r->RPCResult()), "3");
  EXPECT_EQ(Utf16ToUtf8(r->RPCResult()->nodeName()), "s-gensym3");
  EXPECT_EQ(Text(r->RPCParameter(u"Remainder", u"")), "1");
  EXPECT_EQ(Text(r->RPCParameter(u"Note", u"")), "n");
  EXPECT_EQ(Text(r->RPCParameter(u"Note", u"urn:t")), "n");
  EXPECT_EQ(Text(r->RPCParameter(u"Note", u"urn:other")), "<none>");
  EXPECT_EQ(Text(r->RPCParameter(u"remainder", u"")), "<none>");
}

TEST(Reader, FaultPartsAreFoundInAnyNamespaceAndDetailTextIsJoined) {
  const auto r = Load(R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body>
<e:Fault><faultcode>e:Client</faultcode><faultstring xml:lang="en">Bad &lt;input&gt;</faultstring>
<detail><x:Err xmlns:x="urn:x"><x:Code>7</x:Code><![CDATA[<raw>]]></x:Err></detail></e:Fault>
</e:Body></e:Envelope>)");
  ASSERT_TRUE(r->Fault());
  EXPECT_EQ(Text(r->faultcode()), "e:Client");
  EXPECT_EQ(Text(r->faultstring()), "Bad <input>");
  EXPECT_EQ(Text(r->detail()), "7<raw>");
  EXPECT_FALSE(r->RPCResult()); // a fault has no wrapper
}

TEST(Reader, ReadsOtherEncodingsItIsGiven) {
  // "Grüße" in UTF-16LE with a byte-order mark.
  const std::u16string text =
      u"\uFEFF<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><r>"
      u"<Result>Grüße</Result></r></s:Body></s:Envelope>";
  const auto r = Load(std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
  EXPECT_EQ(Text(r->RPCResult()), "Grüße");
}

TEST(Reader, EntitiesAreNeverExpanded) {
  // An external entity would read a local file; a DTD is refused before anything is resolved.
  const auto r = Load(R"(<?xml version="1.0"?>
<!DOCTYPE e:Envelope [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>
<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body><r><v>&xxe;</v></r></e:Body></e:Envelope>)",
                      false);
  EXPECT_NE(r->LoadError().find("DTD"), std::string::npos);
  EXPECT_FALSE(r->RPCResult());
}
