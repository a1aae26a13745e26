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

#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef NARVOTESTER_WINDOW
#include "Application.h"
#include "Dialogs.h"
#include "fLoadPage.h"
#include "fMainForm.h"
#include "platform/IniFiles.h"
#include "uLoadTestFile.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>
#endif

using namespace narvo;

namespace {

#ifdef NARVOTESTER_WINDOW
// Pictures of the window for the documentation: NARVOTESTER_SCREENSHOT names a file prefix.
// With NARVOTESTER_SCREENSHOT_TEST naming a test file, the test is loaded (reading its WSDL) and
// run first. The "Parameters" page goes to <prefix>-parameters.png, the "Results" page to
// <prefix>-results.png, and the "Load" page to <prefix>-load.png, after a load run when the test
// file has load options ([Load]); then the window closes.
void ScheduleScreenshots(TForm1& Form, int& rc) {
  const char* prefix = std::getenv("NARVOTESTER_SCREENSHOT");
  if (!prefix || !prefix[0]) {
    return;
  }
  const QString base = QString::fromLocal8Bit(prefix);
  const char* test = std::getenv("NARVOTESTER_SCREENSHOT_TEST");
  const std::string testFile = test ? test : "";
  QTimer::singleShot(200, &Form, [&Form, &rc, base, testFile] {
    auto save = [&](const char* Page) {
      if (!Form.grab().save(base + "-" + Page + ".png", "PNG")) {
        std::cerr << "NarvoTester: cannot save the picture " << base.toStdString() << "-" << Page
                  << ".png\n";
        rc = 1;
      }
    };
    try {
      if (!testFile.empty()) {
        Form.cbReloadAllInfo->setChecked(true);
        Form.LoadTest(testFile);
      }
      Form.PageControl1->setCurrentIndex(0);
      save("parameters");
      if (!testFile.empty()) {
        Form.bExecuteClick();
      }
      Form.PageControl1->setCurrentIndex(1);
      save("results");
      Form.PageControl1->setCurrentIndex(2);
      if (!testFile.empty() &&
          TIniFile(testFile, TIniReadLimits::None).SectionExists(LoadSection)) {
        Form.TabLoad->bLoadStartClick();
        // The page polls the run from the event loop; a minute is far more than a picture's
        // run needs.
        QElapsedTimer waited;
        waited.start();
        QEventLoop loop;
        QTimer poll;
        poll.callOnTimeout([&] {
          if (!Form.TabLoad->Running() || waited.elapsed() > 60000) {
            loop.quit();
          }
        });
        poll.start(50);
        loop.exec();
        Form.TabLoad->StopAndWait();
        QCoreApplication::processEvents(); // the plots lay out their new axes
      }
      save("load");
    } catch (const std::exception& e) {
      std::cerr << "NarvoTester: " << e.what() << "\n";
      rc = 1;
    }
    Form.close();
  });
}
#endif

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
    ScheduleScreenshots(form, rc);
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
