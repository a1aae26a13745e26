// The user's Internet proxy settings, read from the registry store.
#include "platform/Exception.h"
#include "platform/Registry.h"
#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

#include <optional>

using namespace narvo;

namespace {

constexpr const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

struct ProxyCase {
  const char* name;
  std::optional<int32_t> enable;    // ProxyEnable as a DWORD, or absent
  std::optional<std::string> value; // ProxyServer, or absent
  bool expected;
  std::string server;
  int32_t port; // the caller passes 4711
};

void WriteSettings(const ProxyCase& c) {
  TRegistry reg;
  reg.DeleteKey(kKey);
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  if (c.enable) {
    reg.WriteInteger("ProxyEnable", *c.enable);
  }
  if (c.value) {
    reg.WriteString("ProxyServer", *c.value);
  }
}

} // namespace

class ProxySettings : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxySettings, AreReadAsTheUserSetThem) {
  const ProxyCase& c = GetParam();
  WriteSettings(c);
  std::string server = "caller";
  int32_t port = 4711;
  EXPECT_EQ(IsProxyServerEnabled(server, port), c.expected);
  EXPECT_EQ(server, c.server);
  EXPECT_EQ(port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProxySettings,
    ::testing::Values(
        ProxyCase{"SchemeHostPort", 1, "http://proxy.local:8080", true, "proxy.local", 8080},
        ProxyCase{"HostPort", 1, "proxy.local:3128", true, "proxy.local", 3128},
        ProxyCase{"BareHostEnabled", 1, "proxy.local", true, "proxy.local", 0},
        ProxyCase{"BareHostDisabled", 0, "proxy.local", false, "proxy.local", 4711},
        ProxyCase{"NonNumericPort", 1, "proxy.local:web", true, "proxy.local:web", 0},
        ProxyCase{"PerProtocolList", 1, "http=a:80;https=b:443", true, "http=a:80;https=b:443", 0},
        ProxyCase{"EnableAbsentServerPresent", std::nullopt, "gate:8080", false, "gate", 8080},
        ProxyCase{"EnabledWithoutServer", 1, std::nullopt, true, "", 0},
        ProxyCase{"NothingSet", std::nullopt, std::nullopt, false, "", 4711}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ProxySettingsErrors, NoKeyLeavesTheCallersValues) {
  TRegistry reg;
  reg.DeleteKey(kKey);
  std::string server = "keep";
  int32_t port = 99;
  EXPECT_FALSE(IsProxyServerEnabled(server, port));
  EXPECT_EQ(server, "keep");
  EXPECT_EQ(port, 99);
}

TEST(ProxySettingsErrors, ValuesOfTheWrongTypeRaiseTheRegistryError) {
  TRegistry reg;
  reg.DeleteKey(kKey);
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteString("ProxyEnable", "1");
  std::string server;
  int32_t port = 0;
  EXPECT_THROW(IsProxyServerEnabled(server, port), ERegistryException);

  reg.WriteInteger("ProxyEnable", 1);
  reg.WriteInteger("ProxyServer", 8080);
  EXPECT_THROW(IsProxyServerEnabled(server, port), ERegistryException);
}

// Programs set the proxy through the public API; what they write is what the reader finds.
struct WrittenProxy {
  const char* name;
  bool enabled;
  std::string server;
  int32_t port;
  std::string readServer;
  int32_t readPort; // the caller passes 4711
};

class ProxySettingsWritten : public ::testing::TestWithParam<WrittenProxy> {};

TEST_P(ProxySettingsWritten, ReadBackAsWritten) {
  const WrittenProxy& c = GetParam();
  TRegistry reg;
  reg.DeleteKey(kKey);
  SetProxyServerSettings(true, "stale.local", 1); // overwritten, not merged
  SetProxyServerSettings(c.enabled, c.server, c.port);
  std::string server = "caller";
  int32_t port = 4711;
  EXPECT_EQ(IsProxyServerEnabled(server, port), c.enabled);
  EXPECT_EQ(server, c.readServer);
  EXPECT_EQ(port, c.readPort);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProxySettingsWritten,
    ::testing::Values(WrittenProxy{"HostAndPort", true, "proxy.local", 3128, "proxy.local", 3128},
                      WrittenProxy{"HostOnly", true, "proxy.local", 0, "proxy.local", 0},
                      WrittenProxy{"Disabled", false, "proxy.local", 8080, "proxy.local", 8080},
                      WrittenProxy{"ServerRemoved", true, "", 0, "", 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ProxySettingsErrors, APortOutOfRangeIsRefusedAndNothingChanges) {
  SetProxyServerSettings(true, "proxy.local", 8080);
  for (const int32_t bad : {-1, 65536}) {
    EXPECT_THROW(SetProxyServerSettings(false, "other", bad), EConvertError) << bad;
  }
  std::string server;
  int32_t port = 0;
  EXPECT_TRUE(IsProxyServerEnabled(server, port));
  EXPECT_EQ(server, "proxy.local");
  EXPECT_EQ(port, 8080);
}
