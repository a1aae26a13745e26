// Generated units are Pascal that compiles: the worked example, the edge cases and hostile names,
// compiled with Free Pascal in Delphi mode against the runtime's own Pascal unit
// (bindings/pascal/uSoapProcessor.pas). The corpus units are compiled by tests/pascal.
#include "uSoapIntfBuilder.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace narvo {
namespace {

using test::TempDir;

const std::string kFixtures = std::string(NARVO_FIXTURES) + "/narvogen/";
// Compiles one unit in its own folder; returns the compiler's errors, "" when it compiled.
std::string Compile(const std::string& unitFile) {
  const std::filesystem::path p(unitFile);
  const std::string cmd = "cd '" + p.parent_path().string() +
                          "' && '" NARVO_FPC "' -Mdelphi -ve -Fu'" NARVO_PASCAL_UNITS "' -FU'" +
                          p.parent_path().string() + "' '" + p.filename().string() + "' 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) {
    return "cannot start fpc";
  }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    out.append(buf, n);
  }
  return pclose(f) == 0 ? "" : out;
}

TEST(NarvoGenPascal, FixtureUnitsCompile) {
  for (const std::string& wsdl : {std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl",
                                  kFixtures + "Edge.wsdl", kFixtures + "Hostile.wsdl"}) {
    SCOPED_TRACE(wsdl);
    TempDir dir;
    const std::string unit = ImportWSDL(wsdl, dir.Path().string());
    EXPECT_EQ(Compile(unit), "");
  }
}

} // namespace
} // namespace narvo
