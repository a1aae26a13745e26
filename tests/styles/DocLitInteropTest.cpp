// Document/literal calls against an independent stack (Spyne) that validates every request
// against its schema: what the processor writes in that style is what such a service accepts,
// and its default rpc/encoded shape is refused there.
#include "InteropPeer.h"
#include "ProgramRun.h"

#include "platform/Strings.h"
#include "runtime/uSoapProcessor.h"
#include "wsdl/ucWSDLReader.h"

#include <gtest/gtest.h>

#include <regex>

using namespace narvo;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kTns = "urn:narvo:doclit";

class DocLitInterop : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const test::TRun probe = test::RunProgram(kPython, {"-c", "import spyne, lxml"});
    if (probe.ExitCode != 0) {
      skip_ = "Debian's python3-spyne and python3-lxml are not installed for /usr/bin/python3";
      return;
    }
    peer_ = new test::InteropPeer(std::vector<std::string>{kPython, NARVO_DOCLIT_SERVICE, "0"});
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) {
      GTEST_SKIP() << skip_;
    }
    ASSERT_TRUE(peer_->Started()) << "the Spyne service did not start: " << peer_->Error();
  }

  // The service's binding: document/literal wrapped, elementFormDefault="qualified".
  static TSoapCallOptions Options(bool qualified = true) {
    TSoapCallOptions o;
    o.Namespace = kTns;
    o.Style = TSoapStyle::Document;
    o.Use = TSoapUse::Literal;
    o.QualifiedParameters = qualified;
    return o;
  }

  static TSoapElement Person(const std::string& name, int age, const std::vector<std::string>& tags,
                             const char* nickname) {
    TSoapElement p;
    p.Children.push_back({"name", kTns, name});
    p.Children.push_back({"age", kTns, SoapText(age)});
    if (nickname) {
      p.Children.push_back({"nickname", kTns, nickname});
    }
    for (const auto& t : tags) {
      p.Children.push_back({"tags", kTns, t});
    }
    return p;
  }

  static test::InteropPeer* peer_;
  static std::string skip_;
};

test::InteropPeer* DocLitInterop::peer_ = nullptr;
std::string DocLitInterop::skip_;

std::string FaultCodeOf(TSoapCallProcessor& proc) {
  try {
    proc.EndMethod();
  } catch (const ESoapCallException& e) {
    return e.FaultCode;
  }
  return "(no fault)";
}

} // namespace

TEST_F(DocLitInterop, SimpleValuesThroughOneConnection) {
  TSoapCallProcessor proc(peer_->Url());
  for (int i = 0; i < 5; ++i) {
    proc.BeginMethod("Add", "Add", Options());
    proc.AddInputParam("a").SetAsInteger(i);
    proc.AddInputParam("b").SetAsInteger(-1000);
    proc.EndMethod();
    EXPECT_EQ(proc.GetResult().AsInteger(), i - 1000);
    EXPECT_EQ(SoapTextToInt64(proc.GetOutputParam("{urn:narvo:doclit}AddResult").AsString()),
              i - 1000);
  }

  proc.BeginMethod("EchoColor", "EchoColor", Options());
  proc.AddInputParam("color").SetAsString("green");
  proc.EndMethod();
  EXPECT_EQ(proc.GetResult().AsString(), "green");
}

TEST_F(DocLitInterop, ComplexValueRoundTrip) {
  TSoapCallProcessor proc(peer_->Url());
  struct Case {
    const char* Nickname;
    std::vector<std::string> Tags;
  } cases[] = {{"Countess", {"math", "engines & looms"}}, {nullptr, {}}, {"", {"Grüße 東京"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Nickname ? c.Nickname : "(no nickname)");
    proc.BeginMethod("EchoPerson", "EchoPerson", Options());
    proc.AddInputParam("person").SetAsElement(Person("Ada", 36, c.Tags, c.Nickname));
    proc.EndMethod();
    const TSoapElement back = proc.GetResult().AsElement();
    EXPECT_EQ(back.Name, "EchoPersonResult");
    EXPECT_EQ(back.Namespace, kTns);
    ASSERT_NE(back.Child("name"), nullptr);
    EXPECT_EQ(back.Child("name")->Text, "Ada");
    EXPECT_EQ(SoapTextToInt64(back.Child("age")->Text), 36);
    std::vector<std::string> tags;
    for (const TSoapElement* t : back.ChildrenNamed("tags")) {
      tags.push_back(t->Text);
    }
    EXPECT_EQ(tags, c.Tags);
    const TSoapElement* nick = back.Child("nickname");
    if (c.Nickname && *c.Nickname) {
      ASSERT_NE(nick, nullptr);
      EXPECT_EQ(nick->Text, c.Nickname);
    } else if (nick) {
      EXPECT_EQ(nick->Text, "");
    }
  }
}

TEST_F(DocLitInterop, ArraysBothWays) {
  TSoapCallProcessor proc(peer_->Url());
  proc.BeginMethod("Range", "Range", Options());
  proc.AddInputParam("count").SetAsInteger(4);
  proc.EndMethod();
  std::vector<int64_t> values;
  for (const TSoapElement& e : proc.GetOutputElements("{urn:narvo:doclit}RangeResult")) {
    values.push_back(SoapTextToInt64(e.Text));
  }
  EXPECT_EQ(values, (std::vector<int64_t>{0, 1, 2, 3}));

  proc.BeginMethod("Sum", "Sum", Options());
  proc.AddInputParam("values").SetAsArray({{"", "", "5"}, {"", "", "-2"}, {"", "", "40"}}, "int");
  proc.EndMethod();
  EXPECT_EQ(proc.GetResult().AsInteger(), 43);
}

TEST_F(DocLitInterop, FaultDetailAsXml) {
  TSoapCallProcessor proc(peer_->Url());
  proc.BeginMethod("Refuse", "Refuse", Options());
  proc.AddInputParam("reason").SetAsString("no <way>");
  try {
    proc.EndMethod();
    FAIL() << "no fault";
  } catch (const ESoapCallException& e) {
    EXPECT_STREQ(e.what(), "Refused: no <way>");
    EXPECT_NE(e.FaultCode.find("Client.Refused"), std::string::npos) << e.FaultCode;
    // The detail's prefix is bound on the peer's envelope; the XML handed out declares it.
    const std::regex markup(R"(<(\w+):Refusal xmlns:\1="urn:narvo:doclit">)"
                            R"(<\1:Reason>no &lt;way&gt;</\1:Reason><\1:Code>42</\1:Code>)"
                            R"(</\1:Refusal>)");
    EXPECT_TRUE(std::regex_match(e.FaultDetailXml, markup)) << e.FaultDetailXml;
  }
}

TEST_F(DocLitInterop, SchemaInvalidRequestsAreRefused) {
  TSoapCallProcessor proc(peer_->Url());
  // The processor's own rpc/encoded shape: the wrong namespace for the service's elements.
  proc.BeginMethod("Add", "Add");
  proc.AddInputParam("a").SetAsInteger(1);
  proc.AddInputParam("b").SetAsInteger(2);
  EXPECT_NE(FaultCodeOf(proc).find("Client.SchemaValidationError"), std::string::npos);

  // The right wrapper with unqualified children, where the schema wants them qualified.
  proc.BeginMethod("Add", "Add", Options(false));
  proc.AddInputParam("a").SetAsInteger(1);
  proc.AddInputParam("b").SetAsInteger(2);
  EXPECT_NE(FaultCodeOf(proc).find("Client.SchemaValidationError"), std::string::npos);

  // A value outside the enumeration.
  proc.BeginMethod("EchoColor", "EchoColor", Options());
  proc.AddInputParam("color").SetAsString("purple");
  EXPECT_NE(FaultCodeOf(proc).find("Client.SchemaValidationError"), std::string::npos);

  // The same connection still makes a valid call afterwards.
  proc.BeginMethod("Add", "Add", Options());
  proc.AddInputParam("a").SetAsInteger(1);
  proc.AddInputParam("b").SetAsInteger(2);
  proc.EndMethod();
  EXPECT_EQ(proc.GetResult().AsInteger(), 3);
}

TEST_F(DocLitInterop, OptionsFromTheServedWsdl) {
  // The service describes itself at ?wsdl; its binding and schema give the call's options.
  TWSDLReader reader(nullptr);
  reader.Read(peer_->Url() + "?wsdl", "");
  ASSERT_EQ(reader.GetCount(), 1);
  TPort* port = reader.GetItems(0)->GetItems(0);
  TOperation* add = nullptr;
  for (int32_t i = 0; i < port->Count(); ++i) {
    if (port->GetItems(i)->Name == u"Add") {
      add = port->GetItems(i);
    }
  }
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->Style, u"document");
  ASSERT_GT(add->Count(), 0);
  TSoapCallOptions options = Options();
  options.Namespace = Utf16ToUtf8(add->GetItems(0)->XmlNameSpace);
  EXPECT_EQ(options.Namespace, kTns);

  TSoapCallProcessor proc(Utf16ToUtf8(port->Address));
  proc.BeginMethod("Add", Utf16ToUtf8(add->SoapAction), options);
  proc.AddInputParam("a").SetAsInteger(20);
  proc.AddInputParam("b").SetAsInteger(22);
  proc.EndMethod();
  EXPECT_EQ(proc.GetResult().AsInteger(), 42);
}
