// The application object of the window programs and their default error handling: an error
// that leaves a handler is shown in the standard error box with its message, and the program
// goes on. A silent abort (EAbort) shows nothing.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <utility>

namespace narvo {

class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv);

  // Errors that escape an event handler end up here instead of ending the program.
  bool notify(QObject* Receiver, QEvent* Event) override;

  // Shows the error in the standard error box (through Dialogs()).
  static void HandleException(std::exception_ptr Error);

  // The program's title, the caption of its standard error box.
  static QString Title();
  static void SetTitle(const QString& Title);
};

// What Qt is given of a program's command line: the program's name alone. Qt reads options such
// as -platformpluginpath from its arguments, and the programs' own arguments are never meant
// for it.
struct TQtArguments {
  explicit TQtArguments(char* Program) : argv{Program, nullptr} {}
  int argc = 1;
  char* argv[2];
};

// Centres Window on its screen the first time it is shown, and then leaves its place alone.
void CentreOnFirstShow(QWidget* Window);

// Wraps a handler so that an error it raises is shown by HandleException where it happens.
// Qt's own code is not built to let exceptions pass through it, so handlers connected to
// signals are wrapped rather than left to the notify() override.
template <class F> auto Guarded(F Handler) {
  return [Handler = std::move(Handler)](auto&&...) {
    try {
      Handler();
    } catch (...) {
      TApplication::HandleException(std::current_exception());
    }
  };
}

} // namespace narvo
