// NarvoTester: calls a web service operation a chosen number of times and logs its outputs, run
// time and requests per second, from its window or, with "/R", from the command line.
//
//   NarvoTester                   the window
//   NarvoTester /R <test.sst>     runs a saved test without any window; the log goes to standard
//                                 output, an error to standard error; exit code 0, or 1 after
//                                 an error; --user and --password-type set the credentials,
//                                 NARVO_PASSWORD the password
//   NarvoTester /R <test.sst> --concurrency 8 --duration 30 ...
//                                 a load run (uLoadCommandLine.h): a summary on standard output,
//                                 reports in files; exit code 0, 1 after an error, 2 when a gate
//                                 failed
//   NarvoTester --merge OUT IN...  merges the reports of runs made side by side
//   NarvoTester /?                the usage text
//
// The command-line paths do not start Qt at all, so they run where no display is.
#include "uLoadCommandLine.h"
#include "uTesterProgram.h"

#include "ProgramFiles.h"

#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef NARVOTESTER_WINDOW
#include "Application.h"
#include "Dialogs.h"
#include "fMainForm.h"
#endif

using namespace narvo;

#ifdef NARVOTESTER_SCREENSHOTS
namespace narvo {
// Only in the build for tests and pictures (tests/narvotester_app/TesterScreenshots.cpp): when
// asked through the environment, draws the window's pages to files and closes it.
void ScheduleScreenshots(TForm1& Form, int& rc);
} // namespace narvo
#endif

namespace {

int RunWindow([[maybe_unused]] char* Program) {
#ifdef NARVOTESTER_WINDOW
  if (!HasDisplay()) {
    std::cerr << "NarvoTester: no display is available for the window (DISPLAY and "
                 "WAYLAND_DISPLAY are not set). Use \"NarvoTester /R <Test File>\" to run a saved "
                 "test without a window, or \"NarvoTester /?\" for help.\n";
    return 1;
  }
  TQtArguments qt(Program);
  TApplication app(qt.argc, qt.argv);
  TApplication::SetTitle("Narvo Tester");
  int rc = 0;
  {
    TForm1 form({ProgramSettingsFile(".ini"), ExecutableDirectory()});
    form.show();
#ifdef NARVOTESTER_SCREENSHOTS
    ScheduleScreenshots(form, rc);
#endif
    app.exec();
  }
  return rc;
#else
  std::cerr << "NarvoTester: this build has no window. Use \"NarvoTester /R <Test File>\" to run "
               "a saved test.\n";
  return 1;
#endif
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  switch (DecideTesterSwitch(args)) {
  case TTesterSwitch::Help: std::cout << TerminalText(TesterUsageText) << std::flush; return 0;
  case TTesterSwitch::Run: return RunStressFromCommandLine(args, std::cout, std::cerr);
  case TTesterSwitch::LoadRun:
    // The progress line is for a person watching; a log file or a pipe gets only the summary.
    return RunLoadFromCommandLine(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
  case TTesterSwitch::Merge: return MergeLoadReportsFromCommandLine(args, std::cout, std::cerr);
  case TTesterSwitch::None: break;
  }
  return RunWindow(argv[0]);
}
