// What a read session records of what it resolved, beside the model it builds: every port of a
// service with the kind of its binding (SOAP 1.2 ports too, listed or not), and for each port
// read into the model the place of its record and one record for each of its operations.
#include "toolkit/wsdlreader/Session.h"

#include <gtest/gtest.h>

namespace narvo::wsdlreader {
namespace {

const std::string kMixed = std::string(NARVO_FIXTURES) + "/wsdl/MixedPorts.wsdl";

TEST(ReadRecords, EveryPortIsRecordedAndTheSoapOnesNameTheirModelRecords) {
  const TOptions options;
  TReadSession session(options);
  TResolved records;
  session.Records = &records;
  const std::shared_ptr<TModel> model = session.Read(kMixed, "");

  struct TExpected {
    const char* Name;
    TPortBinding Binding;
    int32_t ModelPort;
    std::vector<const char*> Operations;
  };
  const std::vector<std::vector<TExpected>> expected = {
      {{"CalcPort", TPortBinding::Soap11, 0, {"Add", "Negate"}},
       {"GetPort", TPortBinding::Other, -1, {}},
       {"Echo12Port", TPortBinding::Soap12, -1, {}},
       {"Echo12OnSoapAddress", TPortBinding::Soap12, -1, {}},
       {"EchoPort", TPortBinding::Soap11, 1, {"Echo"}}},
      {{"Echo12Only", TPortBinding::Soap12, -1, {}},
       {"SecondCalc", TPortBinding::Soap11, 0, {"Add", "Negate"}}},
  };
  ASSERT_EQ(records.Services.size(), expected.size());
  ASSERT_EQ(model->Services.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const TResolvedService& service = records.Services[i];
    EXPECT_EQ(service.ModelService, i);
    const TServiceRec& rec = model->Services[service.ModelService];
    EXPECT_EQ(std::string_view(service.Node.attribute("name").value()), model->Text[rec.Name]);
    ASSERT_EQ(service.Ports.size(), expected[i].size());
    for (size_t j = 0; j < expected[i].size(); ++j) {
      const TExpected& want = expected[i][j];
      const TResolvedPort& port = service.Ports[j];
      SCOPED_TRACE(want.Name);
      EXPECT_STREQ(port.Node.attribute("name").value(), want.Name);
      EXPECT_EQ(port.Binding, want.Binding);
      ASSERT_EQ(port.ModelPort, want.ModelPort);
      ASSERT_EQ(port.Operations.size(), want.Operations.size());
      if (port.ModelPort < 0) {
        continue;
      }
      const TPortRec& portRec = rec.Ports.at(static_cast<size_t>(port.ModelPort));
      EXPECT_EQ(model->Text[portRec.Name], want.Name);
      ASSERT_EQ(portRec.Operations.size(), port.Operations.size());
      for (size_t k = 0; k < port.Operations.size(); ++k) {
        const TResolvedOperation& op = port.Operations[k];
        EXPECT_STREQ(op.Operation.attribute("name").value(), want.Operations[k]);
        EXPECT_EQ(model->Text[portRec.Operations[k].Name], want.Operations[k]);
        EXPECT_STREQ(op.PortTypeOperation.attribute("name").value(), want.Operations[k]);
        EXPECT_TRUE(op.InputBody && op.OutputBody && op.SoapOperation);
      }
    }
  }
  // The parts as the messages list them, before input and output are paired.
  const TResolvedOperation& negate = records.Services[0].Ports[0].Operations[1];
  ASSERT_EQ(negate.Ins.size(), 1u);
  ASSERT_EQ(negate.Outs.size(), 1u);
  EXPECT_EQ(negate.Ins[0].Name, "x");
  EXPECT_EQ(negate.Outs[0].Name, "x");
  const TResolvedOperation& echo = records.Services[0].Ports[4].Operations[0];
  ASSERT_EQ(echo.Ins.size(), 1u);
  EXPECT_TRUE(echo.Ins[0].IsElement);
  EXPECT_EQ(echo.Ins[0].Ref.LocalName, "Echo");
  ASSERT_NE(echo.Ins[0].Element, nullptr);
  EXPECT_STREQ(echo.Ins[0].Element->Node.attribute("name").value(), "Echo");
}

} // namespace
} // namespace narvo::wsdlreader
