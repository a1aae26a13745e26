// Every test program starts from a clean environment: no proxy taken from the machine's
// settings (traffic must stay on loopback) and a registry store of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "NARVO_TRACE"}) {
    unsetenv(var);
  }
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  const auto dir = std::filesystem::temp_directory_path() /
                   ("narvo-test-registry-" + std::to_string(::getpid()));
  setenv("NARVO_REGISTRY_DIR", dir.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
