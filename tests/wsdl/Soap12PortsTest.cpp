// SOAP 1.2 ports in the reader's model: which ones the "Soap12Ports" option lists, what they
// report, that the SOAP 1.1 ports never change with it, and the component's IncludeSoap12.
#include "Corpus.h"
#include "WsdlDump.h"

#include "wsdl/ucWSDLReader.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace narvo {
namespace {

namespace fs = std::filesystem;
using test::U8;

const std::string kFixtures = std::string(NARVO_FIXTURES) + "/wsdl/";
const std::string kCorpus = test::CorpusFolder();

std::shared_ptr<IWSDLReader> ReaderWith(const char* soap12Ports) {
  auto r = CreateWSDLReader();
  r->SetProperty("RemoteImports", Variant("skip-schemas"));
  if (soap12Ports) {
    r->SetProperty("Soap12Ports", Variant(soap12Ports));
  }
  return r;
}

// "service/port version address", one per listed port; each list bounded.
std::vector<std::string> Ports(IWSDLReader& reader) {
  std::vector<std::string> out;
  std::shared_ptr<IEnumWSDLService> services;
  reader.GetSoapServices(services);
  ForEach(
      *services,
      [&](const std::shared_ptr<IWSDLService>& s) {
        std::shared_ptr<IEnumWSDLPorts> ports;
        s->GetSoapPorts(ports);
        ForEach(
            *ports,
            [&](const std::shared_ptr<IWSDLPort>& p) {
              out.push_back(U8(s->name()) + "/" + U8(p->name()) + " " +
                            std::to_string(p->soapVersion()) + " " + U8(p->address()));
            },
            1000);
      },
      1000);
  return out;
}

std::vector<std::string> PortsOf(const std::string& file, const char* soap12Ports) {
  const auto r = ReaderWith(soap12Ports);
  r->Load(Utf8ToUtf16(file), u"");
  return Ports(*r);
}

TEST(Soap12Ports, TheOptionListsSoap12PortsInDocumentOrder) {
  using V = std::vector<std::string>;
  const V calc11 = {"Calc/CalcSoap 11 http://127.0.0.1/calc11"};
  const V calcAll = {"Calc/CalcSoap 11 http://127.0.0.1/calc11",
                     "Calc/CalcSoap12 12 http://127.0.0.1/calc12",
                     // SOAP 1.2 by its binding, though its address is soap:address.
                     "Calc/CalcSoap12OnSoapAddress 12 http://127.0.0.1/calc12odd"};
  const V mixed11 = {"Mixed/CalcPort 11 http://127.0.0.1/calc",
                     "Mixed/EchoPort 11 http://127.0.0.1/echo",
                     "Second/SecondCalc 11 http://127.0.0.1/second"};
  const V mixedAll = {"Mixed/CalcPort 11 http://127.0.0.1/calc",
                      "Mixed/Echo12Port 12 http://127.0.0.1/echo12",
                      "Mixed/Echo12OnSoapAddress 12 http://127.0.0.1/odd",
                      "Mixed/EchoPort 11 http://127.0.0.1/echo",
                      "Second/Echo12Only 12 http://127.0.0.1/second12",
                      "Second/SecondCalc 11 http://127.0.0.1/second"};
  const V white = {"WhiteMesaSoap12TestSvc/Soap12TestDocPort 12 "
                   "http://localhost:8080/axis/services/Soap12TestDocPort",
                   "WhiteMesaSoap12TestSvc/Soap12TestRpcPort 12 "
                   "http://localhost:8080/axis/services/Soap12TestRpcPort"};
  const V terra11 = {"TerraService/TerraServiceSoap 11 http://terraservice.net/TerraService2.asmx"};
  const V terraAll = {"TerraService/TerraServiceSoap 11 http://terraservice.net/TerraService2.asmx",
                      "TerraService/TerraServiceSoap12 12 "
                      "http://terraservice.net/TerraService2.asmx"};
  struct TCase {
    std::string File;
    V None, All, IfNoSoap11;
  } cases[] = {
      {kFixtures + "Soap12Binding.wsdl", calc11, calcAll, calc11},
      {kFixtures + "MixedPorts.wsdl", mixed11, mixedAll, mixed11},
      {kCorpus + "whitemesa-soap12-test.wsdl", {}, white, white},
      {kCorpus + "ms-terraservice.wsdl", terra11, terraAll, terra11},
      // No service at all: nothing to list, whatever the option.
      {kFixtures + "DeviceService.wsdl", {}, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    EXPECT_EQ(PortsOf(c.File, nullptr), c.None) << "the default is none";
    EXPECT_EQ(PortsOf(c.File, "none"), c.None);
    EXPECT_EQ(PortsOf(c.File, "all"), c.All);
    EXPECT_EQ(PortsOf(c.File, "if-no-soap11"), c.IfNoSoap11);
  }
}

// A SOAP 1.2 port's operations come from soap12:operation and soap12:body, with the same
// mappers the SOAP 1.1 binding of the same portType gives.
TEST(Soap12Ports, Soap12OperationsReadAsTheirBindingSays) {
  const auto r = ReaderWith("all");
  r->Load(Utf8ToUtf16(kFixtures + "Soap12Binding.wsdl"), u"");
  const std::string dump = test::DumpReader(*r);
  const auto portBlock = [&](const std::string& name) {
    const size_t at = dump.find("  P " + name + " ");
    EXPECT_NE(at, std::string::npos) << name;
    const size_t end = dump.find("\n  P ", at + 1);
    return dump.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
  };
  const std::string p11 = portBlock("CalcSoap"), p12 = portBlock("CalcSoap12"),
                    odd = portBlock("CalcSoap12OnSoapAddress");
  EXPECT_NE(p11.find("O Add [urn:Soap12Binding/Add11] document"), std::string::npos) << p11;
  EXPECT_NE(p12.find("O Add [urn:Soap12Binding/Add12] document"), std::string::npos) << p12;
  EXPECT_NE(odd.find("O Add [urn:Soap12Binding/AddOdd] document"), std::string::npos) << odd;
  const auto mappers = [](const std::string& block) {
    return block.substr(block.find("\n      M"));
  };
  EXPECT_EQ(mappers(p12), mappers(p11));
  EXPECT_EQ(mappers(odd), mappers(p11));
}

// The SOAP 1.1 ports of every document are the same items with any option: the option only
// adds SOAP 1.2 ports between them.
TEST(Soap12Ports, Soap11PortsAreTheSameWithAnyOption) {
  int compared = 0;
  for (const fs::path p : test::CorpusDocuments()) {
    SCOPED_TRACE(p.string());
    const auto plain = ReaderWith(nullptr);
    try {
      plain->Load(Utf8ToUtf16(p.string()), u"");
    } catch (const EOleException&) {
      continue; // fails with every option (the corpus tests say why)
    }
    const std::string expected = test::DumpReader(*plain);
    for (const char* option : {"all", "if-no-soap11"}) {
      const auto r = ReaderWith(option);
      r->Load(Utf8ToUtf16(p.string()), u"");
      // Drop the SOAP 1.2 ports from the dump, and what follows each up to the next port.
      std::string dump = test::DumpReader(*r);
      for (const std::string& port : Ports(*r)) {
        if (port.find(" 12 ") == std::string::npos) {
          continue;
        }
        const std::string name = port.substr(port.find('/') + 1, port.find(' ') - port.find('/'));
        const size_t at = dump.find("  P " + name);
        ASSERT_NE(at, std::string::npos);
        size_t end = dump.find("\n  P ", at);
        const size_t nextService = dump.find("\nS ", at);
        end = std::min(end, nextService);
        dump.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
      }
      EXPECT_EQ(dump, expected) << option;
    }
    ++compared;
  }
  EXPECT_GE(compared, 35);
}

TEST(Soap12Ports, OptionValues) {
  const auto r = CreateWSDLReader();
  EXPECT_EQ(r->GetProperty("Soap12Ports").ToString(), "none");
  r->SetProperty("soap12ports", Variant("If-No-Soap11")); // names and values ignore case
  EXPECT_EQ(r->GetProperty("Soap12Ports").ToString(), "if-no-soap11");
  r->SetProperty("Soap12Ports", Variant("ALL"));
  EXPECT_EQ(r->GetProperty("Soap12Ports").ToString(), "all");
  try {
    r->SetProperty("Soap12Ports", Variant("yes"));
    ADD_FAILURE() << "an unknown value was taken";
  } catch (const EOleException& e) {
    EXPECT_EQ(e.ErrorCode, hresult::E_INVALIDARG);
    EXPECT_NE(std::string(e.what()).find("none, all or if-no-soap11"), std::string::npos);
  }
  EXPECT_EQ(r->GetProperty("Soap12Ports").ToString(), "all") << "a refused value changes nothing";
}

std::vector<std::string> Tree(const TWSDLReader& c) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < c.Count(); ++i) {
    const TService& s = *c.Items(i);
    for (int32_t j = 0; j < s.Count(); ++j) {
      const TPort& p = *s.GetItems(j);
      out.push_back(U8(s.Name) + "/" + U8(p.Name) + " " + std::to_string(p.SoapVersion) + " " +
                    std::to_string(p.Count()));
    }
  }
  return out;
}

TEST(Soap12Ports, ComponentListsThemWithIncludeSoap12) {
  const std::string file = kFixtures + "Soap12Binding.wsdl";
  TWSDLReader c(nullptr);
  EXPECT_FALSE(c.IncludeSoap12());
  c.Read(file, "");
  EXPECT_EQ(Tree(c), std::vector<std::string>{"Calc/CalcSoap 11 1"});
  c.SetIncludeSoap12(true);
  c.Read(file, "");
  EXPECT_EQ(Tree(c), (std::vector<std::string>{"Calc/CalcSoap 11 1", "Calc/CalcSoap12 12 1",
                                               "Calc/CalcSoap12OnSoapAddress 12 1"}));
  // Back to false, a read that follows lists SOAP 1.1 alone again.
  c.SetIncludeSoap12(false);
  c.Read(file, "");
  EXPECT_EQ(Tree(c), std::vector<std::string>{"Calc/CalcSoap 11 1"});
}

TEST(Soap12Ports, IncludeSoap12StreamsOnlyWhenTrueAndBeforeActive) {
  const std::string file = kFixtures + "Soap12Binding.wsdl";
  TComponent form(nullptr);
  form.SetName("Form1");
  auto* r = new TWSDLReader(&form);
  r->SetName("WSDLReader1");
  r->SetWSDLURI(file);
  EXPECT_EQ(WriteComponentToText(form).find("IncludeSoap12"), std::string::npos);
  r->SetIncludeSoap12(true);
  const std::string text = WriteComponentToText(form);
  EXPECT_NE(text.find("    IncludeSoap12 = True\n    Active = False\n"), std::string::npos) << text;

  // Read back with Active set: the read it starts already lists the SOAP 1.2 ports.
  TComponent form2(nullptr);
  ReadComponentFromText(form2, "object Form1: TComponent\n  object WSDLReader1: TWSDLReader\n"
                               "    IncludeSoap12 = True\n    WSDLURI = '" +
                                   file + "'\n    Active = True\n  end\nend\n");
  auto* loaded = dynamic_cast<TWSDLReader*>(form2.FindComponent("WSDLReader1"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->IncludeSoap12());
  EXPECT_EQ(Tree(*loaded).size(), 3u);
}

} // namespace
} // namespace narvo
