// NarvoGen from the command line, run as a real process: switches, exit codes, what is written
// where, and no hang when there is neither a terminal nor a display. Also the rules the program
// decides its paths by.
#include "LoopbackServer.h"
#include "ProgramRun.h"
#include "TempDir.h"

#include "ProgramFiles.h"
#include "uImportProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace narvo;
using narvo::test::EnvironmentWithoutDisplay;
using narvo::test::ReadFile;
using narvo::test::RunProgram;
using narvo::test::TempDir;
using narvo::test::TRun;

namespace {

namespace fs = std::filesystem;

const std::string kCalc = std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl";

std::string CopyOfProgram(const TempDir& Dir) {
  return narvo::test::CopyOfProgram(Dir.Path().string(), NARVOGEN_EXE);
}

#ifdef NARVOGEN_WINDOW
// The program's own main built with the hook that draws the window to a file and closes it,
// named as the program so that its settings file has the program's name.
std::string CopyOfScreenshotProgram(const TempDir& Dir) {
  const std::string exe = Dir / "NarvoGen";
  fs::copy_file(NARVOGEN_SCREENSHOTS_EXE, exe);
  return exe;
}
#endif

size_t EntriesIn(const fs::path& Dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(Dir)) {
    ++n;
  }
  return n;
}

TEST(CommandLine, HelpPrintsTheUsageAndEnds) {
  const std::string usage =
      "Usage: NarvoGen switch [WSDL URI] [Destination Directory]\n\n"
      "Switch can be:\n"
      "   /? - Displays this help\n"
      "   /P - Prefills the main form's editboxes and displays main form (interactive)\n"
      "   /I - Imports the WSDL without showing the main form (non-interactive)\n"
      "   --cpp - With /I, writes a C++ proxy (<name>_Narvo.h and .cpp) instead of the unit\n"
      "   --soap12 - With /I, also writes SOAP 1.2 ports where the document has SOAP 1.1 ones\n"
      "   --faults - With /I, writes a class per declared fault in every unit\n"
      "   --no-async - With /I --cpp, leaves out the asynchronous forms (<method>Async), for a "
      "proxy of many operations that should compile faster\n";
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"/?"}, {"/?", kCalc, "/nonexistent/dir"}}) {
    TempDir dir;
    const std::string exe = CopyOfProgram(dir);
    const TRun run = RunProgram(exe, args);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, usage);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u); // further arguments ignored: nothing imported
  }
}

TEST(CommandLine, ImportWritesTheUnitAndNoSettings) {
  TempDir dir;
  const std::string exe = CopyOfProgram(dir);
  const TRun run = RunProgram(exe, {"/I", kCalc, dir / "out"});
  EXPECT_EQ(run.ExitCode, 1) << "the destination folder does not exist yet";
  EXPECT_NE(run.Err.find("out/Calc_Narvo.pas"), std::string::npos) << run.Err;

  fs::create_directory(dir / "out");
  const TRun ok = RunProgram(exe, {"/I", kCalc, dir / "out"});
  EXPECT_EQ(ok.ExitCode, 0) << ok.Err;
  EXPECT_EQ(ok.Out, "");
  EXPECT_EQ(ok.Err, "");
  EXPECT_EQ(ReadFile(dir / "out/Calc_Narvo.pas").rfind("unit Calc_Narvo;\r\n", 0), 0u);
  EXPECT_FALSE(fs::exists(dir / "NarvoGen.ini"));
  EXPECT_EQ(EntriesIn(dir.Path()), 2u); // the program and the output folder
}

TEST(CommandLine, CppImportWithOrWithoutAsynchronousForms) {
  TempDir dir;
  const std::string exe = CopyOfProgram(dir);
  for (const bool async : {true, false}) {
    const std::string out = dir / (async ? "with" : "without");
    fs::create_directory(out);
    std::vector<std::string> args{"/I", kCalc, out, "--cpp"};
    if (!async) {
      args.push_back("--no-async");
    }
    const TRun run = RunProgram(exe, args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const std::string header = ReadFile(out + "/Calc_Narvo.h");
    EXPECT_NE(header.find(" Add("), std::string::npos) << header;
    EXPECT_EQ(header.find("AddAsync(") != std::string::npos, async) << header;
  }
}

TEST(CommandLine, ImportOverHttpFromLoopback) {
  test::LoopbackServer server;
  test::CannedResponse wsdl;
  wsdl.Body = ReadFile(kCalc);
  server.Respond(wsdl);
  TempDir dir;
  const TRun run = RunProgram(NARVOGEN_EXE, {"/I", server.Url("/services/Calc.wsdl"), dir.Path()});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_TRUE(fs::exists(dir / "Calc_Narvo.pas"));
}

TEST(CommandLine, FailedImportSaysWhyAndWritesNothing) {
  TempDir dir;
  const std::string existing = dir.Write("Missing_Narvo.pas", "keep me");
  const std::string bad = dir / "Missing.wsdl";
  // With an off-screen platform and no terminal nobody could answer a box: none may appear.
  for (const auto& env :
       {EnvironmentWithoutDisplay(), EnvironmentWithoutDisplay({"QT_QPA_PLATFORM=offscreen"})}) {
    const TRun run = RunProgram(NARVOGEN_EXE, {"/I", bad, dir.Path()}, env);
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind("NarvoGen: SoapInterfaceBuilder failed to Load \"" + bad + "\"\n", 0),
              0u)
        << run.Err;
    EXPECT_NE(run.Err.find("Missing.wsdl", run.Err.find('\n')), std::string::npos)
        << "the reader's reason follows: " << run.Err;
  }
  EXPECT_EQ(ReadFile(existing), "keep me");
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);

  // A document that is not WSDL at all, and a missing URI.
  const std::string notWsdl = dir.Write("page.wsdl", "<html><body>not WSDL</body></html>");
  EXPECT_EQ(RunProgram(NARVOGEN_EXE, {"/I", notWsdl, dir.Path()}).ExitCode, 1);
  EXPECT_EQ(RunProgram(NARVOGEN_EXE, {"/I"}).ExitCode, 1);
  EXPECT_FALSE(fs::exists(dir / "page_Narvo.pas"));
}

// A WSDL URL's user and password never reach the terminal: the error names the location without
// them and keeps the rest of its text, for the Pascal unit and the C++ proxy alike.
TEST(CommandLine, FailedImportNeverPrintsThePassword) {
  int closedPort = 0;
  {
    test::LoopbackServer closed;
    closedPort = closed.Port();
  }
  const std::string hostPath = "127.0.0.1:" + std::to_string(closedPort) + "/x.wsdl";
  const struct {
    const char* Case;
    std::string URI;
    std::vector<std::string> Extra;
  } cases[] = {
      {"unit", "http://alice:S3cretPW@" + hostPath, {}},
      {"C++", "http://alice:S3cretPW@" + hostPath, {"--cpp"}},
      {"password alone", "http://:S3cretPW@" + hostPath, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    TempDir dir;
    std::vector<std::string> args = {"/I", c.URI, dir.Path()};
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    const TRun run = RunProgram(NARVOGEN_EXE, args, EnvironmentWithoutDisplay());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind("NarvoGen: SoapInterfaceBuilder failed to Load \"http://" + hostPath +
                                "\"\nNarvoGen: ",
                            0),
              0u)
        << run.Err;
    EXPECT_EQ(run.Err.find("S3cretPW"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("alice"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(hostPath, run.Err.find('\n')), std::string::npos)
        << "the reader's reason names the location too: " << run.Err;
    EXPECT_EQ(EntriesIn(dir.Path()), 0u);
  }
}

TEST(CommandLine, WindowWithoutDisplayFailsClearly) {
  // "/p" is not "/P": like any other first argument it opens the window, which needs a display.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"/p", kCalc, "/tmp"}, {"/P"}, {"something", "else"}}) {
    TempDir dir;
    const std::string exe = CopyOfProgram(dir);
    const TRun run = RunProgram(exe, args, EnvironmentWithoutDisplay(), 20);
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 1);
#ifdef NARVOGEN_WINDOW
    EXPECT_NE(run.Err.find("no display"), std::string::npos) << run.Err;
#else
    EXPECT_NE(run.Err.find("no window"), std::string::npos) << run.Err;
#endif
    EXPECT_FALSE(fs::exists(dir / "NarvoGen.ini"));
  }
}

TEST(CommandLine, ShippedProgramCarriesNoScreenshotHook) {
  // The hook that draws the window to a file is built only into narvogen_screenshots.
  const std::string program = ReadFile(NARVOGEN_EXE);
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.find("NARVOGEN_SCREENSHOT"), std::string::npos);
}

#ifdef NARVOGEN_WINDOW
TEST(CommandLine, LowerCasePrefillOpensTheWindowWithTheArguments) {
  // The window draws itself into a picture and closes; its settings show what it held.
  TempDir dir;
  const std::string exe = CopyOfScreenshotProgram(dir);
  const TRun run =
      RunProgram(exe, {"/p", "  " + kCalc + "  ", " /tmp/units "},
                 EnvironmentWithoutDisplay(
                     {"QT_QPA_PLATFORM=offscreen", "NARVOGEN_SCREENSHOT=" + (dir / "w.png")}));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_TRUE(fs::exists(dir / "w.png"));
  const std::string ini = ReadFile(dir / "NarvoGen.ini");
  EXPECT_NE(ini.find("Last URI=" + kCalc + "\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Destination Directory=/tmp/units\n"), std::string::npos) << ini;
}

TEST(CommandLine, ArgumentsAreNotOptionsForQt) {
  // Qt would take "-platform xcb" as its own option and, without an X display, end the
  // program; here the two are just the URI and the folder for the window's boxes.
  TempDir dir;
  const std::string exe = CopyOfScreenshotProgram(dir);
  const TRun run =
      RunProgram(exe, {"/P", "-platform", "xcb"},
                 EnvironmentWithoutDisplay(
                     {"QT_QPA_PLATFORM=offscreen", "NARVOGEN_SCREENSHOT=" + (dir / "w.png")}));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(ReadFile(dir / "NarvoGen.ini").find("Last URI=-platform\n"), std::string::npos);
}
#endif

TEST(ProgramRules, SwitchComesFromTheFirstArgumentExactly) {
  struct Case {
    std::vector<std::string> Args;
    TCommandSwitch Expected;
  } cases[] = {
      {{"NarvoGen"}, TCommandSwitch::None},
      {{"NarvoGen", "/?"}, TCommandSwitch::Help},
      {{"NarvoGen", "/P", "u", "d"}, TCommandSwitch::Prefill},
      {{"NarvoGen", "/I", "u", "d"}, TCommandSwitch::Import},
      {{"NarvoGen", "/p"}, TCommandSwitch::None},
      {{"NarvoGen", "/i", "u", "d"}, TCommandSwitch::None},
      {{"NarvoGen", " /I"}, TCommandSwitch::None},
      {{"NarvoGen", "u", "/I"}, TCommandSwitch::None},
      {{"NarvoGen", ""}, TCommandSwitch::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecideSwitch(c.Args), c.Expected) << (c.Args.size() > 1 ? c.Args[1] : "(none)");
  }
  EXPECT_EQ(ParamStr({"NarvoGen", "/P"}, 2), "");
  EXPECT_EQ(ParamStr({"NarvoGen", "/P", "u"}, 2), "u");
}

TEST(ProgramRules, SettingsFileBesideTheProgramOrInTheUsersConfiguration) {
  struct Case {
    const char* Exe;
    bool Writable;
    const char* Xdg;
    const char* Home;
    const char* Expected;
  } cases[] = {
      {"/opt/narvo/NarvoGen", true, "/x", "/home/u", "/opt/narvo/NarvoGen.ini"},
      {"/opt/narvo/NarvoGen.bin", true, nullptr, "/home/u", "/opt/narvo/NarvoGen.ini"},
      {"/opt/my.tools/NarvoGen", true, nullptr, "/home/u", "/opt/my.tools/NarvoGen.ini"},
      {"/usr/bin/NarvoGen", false, "/home/u/cfg", "/home/u", "/home/u/cfg/narvo/NarvoGen.ini"},
      {"/usr/bin/NarvoGen", false, nullptr, "/home/u", "/home/u/.config/narvo/NarvoGen.ini"},
      {"/usr/bin/NarvoGen", false, "", "/home/u", "/home/u/.config/narvo/NarvoGen.ini"},
      {"/usr/bin/NarvoGen", false, "relative", "/home/u", "/home/u/.config/narvo/NarvoGen.ini"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsFileFor(c.Exe, ".ini", c.Writable, c.Xdg, c.Home), c.Expected) << c.Exe;
  }
}

TEST(ProgramRules, DisplayIsDecidedBeforeQtStarts) {
  struct Case {
    const char* Platform;
    const char* Display;
    const char* Wayland;
    bool Has;
    bool Visible;
  } cases[] = {
      {nullptr, nullptr, nullptr, false, false},
      {nullptr, ":0", nullptr, true, true},
      {nullptr, nullptr, "wayland-0", true, true},
      {"offscreen", nullptr, nullptr, true, false},
      {"minimal", nullptr, nullptr, true, false},
      {"xcb", nullptr, nullptr, false, false},
      {"xcb", ":1", nullptr, true, true},
      {"wayland", ":1", nullptr, false, false},
      {"wayland;xcb", ":1", nullptr, true, true},
      {"vnc:size=800x600", nullptr, nullptr, true, true},
  };
  for (const auto& c : cases) {
    for (auto [name, value] :
         {std::pair{"QT_QPA_PLATFORM", c.Platform}, std::pair{"DISPLAY", c.Display},
          std::pair{"WAYLAND_DISPLAY", c.Wayland}}) {
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
    EXPECT_EQ(HasDisplay(), c.Has) << (c.Platform ? c.Platform : "-") << " " << c.Display;
    EXPECT_EQ(HasVisibleDisplay(), c.Visible) << (c.Platform ? c.Platform : "-");
  }
}

TEST(ProgramRules, DestinationDirectoryAndTrim) {
  EXPECT_EQ(DestinationDirectoryFor("", "/opt/narvo"), "/opt/narvo/");
  EXPECT_EQ(DestinationDirectoryFor(" \t ", "/opt/narvo"), "/opt/narvo/");
  EXPECT_EQ(DestinationDirectoryFor("  /tmp/out ", "/opt/narvo"), "/tmp/out/");
  EXPECT_EQ(DestinationDirectoryFor("/tmp/out/", "/opt/narvo"), "/tmp/out/");
  EXPECT_EQ(Trim("\t\r\n x y \x01"), "x y");
}

} // namespace
