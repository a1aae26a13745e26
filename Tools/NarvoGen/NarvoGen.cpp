// NarvoGen: turns a WSDL document into an Object Pascal proxy unit (or a C++ proxy), from its
// window or, with "/I", from the command line.
//
//   NarvoGen                 the window, with the settings of the last run
//   NarvoGen /P URI DIR      the window, its boxes filled with URI and DIR
//   NarvoGen /I URI DIR      imports without any window; exit code 0, or 1 on an error
//   NarvoGen /I URI DIR --cpp    the same, writing a C++ proxy instead of the Pascal unit
//   NarvoGen /?              the usage text
//
// Text goes to the terminal: the usage text to standard output, an error's message to standard
// error. Message boxes appear only when no terminal is attached and a display is, so scripts
// never wait for a click. The command-line paths do not start Qt at all.
#include "uImportProgram.h"

#include "ProgramFiles.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#ifdef NARVOGEN_WINDOW
#include "Application.h"
#include "Dialogs.h"
#include "fMainForm.h"

#endif

using namespace narvo;

#ifdef NARVOGEN_SCREENSHOTS
namespace narvo {
// Only in the build for tests and pictures (tests/narvogen_app/GenScreenshots.cpp): when asked
// through the environment, draws the window to a file and closes it.
void ScheduleScreenshot(TMainForm& Form, int& rc);
} // namespace narvo
#endif

namespace {

enum class TBoxKind { Information, Error };

// A message box for a program started from a desktop, where nobody reads standard output.
void ShowBoxWithoutTerminal([[maybe_unused]] char* Program, [[maybe_unused]] TBoxKind Kind,
                            [[maybe_unused]] const std::string& Text) {
#ifdef NARVOGEN_WINDOW
  if (HasTerminal() || !HasVisibleDisplay()) {
    return;
  }
  TQtArguments qt(Program);
  TApplication app(qt.argc, qt.argv);
  TApplication::SetTitle("NarvoGen");
  if (Kind == TBoxKind::Information) {
    Dialogs().Information(nullptr, QString::fromStdString(Text));
  } else {
    Dialogs().ShowException(nullptr, QString::fromStdString(Text));
  }
#endif
}

int RunWindow(char* Program, const std::vector<std::string>& Args) {
#ifdef NARVOGEN_WINDOW
  if (!HasDisplay()) {
    std::cerr << "NarvoGen: no display is available for the window (DISPLAY and "
                 "WAYLAND_DISPLAY are not set). Use \"NarvoGen /I <WSDL URI> <Destination "
                 "Directory>\" to import without a window, or \"NarvoGen /?\" for help.\n";
    return 1;
  }
  TQtArguments qt(Program);
  TApplication app(qt.argc, qt.argv);
  TApplication::SetTitle("WSDL Importer");
  TMainFormOptions options;
  options.ParamURI = ParamStr(Args, 2);
  options.ParamDestDir = ParamStr(Args, 3);
  options.SettingsFile = ProgramSettingsFile(".ini");
  options.ExecutableDir = ExecutableDirectory();
  int rc = 0;
  {
    TMainForm form(options);
    form.show();
#ifdef NARVOGEN_SCREENSHOTS
    ScheduleScreenshot(form, rc);
#endif
    app.exec();
  }
  return rc;
#else
  (void)Program;
  (void)Args;
  std::cerr << "NarvoGen: this build has no window. Use \"NarvoGen /I <WSDL URI> "
               "<Destination Directory>\" to import.\n";
  return 1;
#endif
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  switch (DecideSwitch(args)) {
  case TCommandSwitch::Help:
    std::cout << UsageTextForTerminal() << std::flush;
    ShowBoxWithoutTerminal(argv[0], TBoxKind::Information, UsageText);
    return 0;
  case TCommandSwitch::Import: {
    std::string error;
    std::string cause;
    const TImportArguments a = ImportArguments(args);
    const int rc =
        RunCommandLineImport(a.URI, a.Directory, error, cause, a.Language, a.Unit, a.Cpp);
    if (rc != 0) {
      std::cerr << "NarvoGen: " << error << "\n";
      if (!cause.empty()) {
        std::cerr << "NarvoGen: " << cause << "\n";
      }
      std::cerr << std::flush;
      ShowBoxWithoutTerminal(argv[0], TBoxKind::Error, error);
    }
    return rc;
  }
  case TCommandSwitch::Prefill:
  case TCommandSwitch::None: break;
  }
  return RunWindow(argv[0], args);
}
