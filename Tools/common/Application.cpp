/*
 * Keeps the program's title in a function-local static and sends exceptions that escape event
 * delivery to the standard error box. It also centres a window once, through an event filter that
 * removes itself.
 */
#include "Application.h"

#include "Dialogs.h"

#include "platform/Exception.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace narvo {

namespace {
QString& TitleStore() {
  static QString title;
  return title;
}
class TCentreOnFirstShow : public QObject {
public:
  explicit TCentreOnFirstShow(QWidget* Window) : QObject(Window), window_(Window) {
    Window->installEventFilter(this);
  }

protected:
  // Returning false lets the Show event reach the window. After the first Show the filter detaches
  // and deletes itself, so later shows leave the window where it is.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == window_ && Event->type() == QEvent::Show) {
      // Without a screen the window is not moved, but the filter is still removed.
      if (const QScreen* s = window_->screen()) {
        window_->move(s->availableGeometry().center() - window_->rect().center());
      }
      window_->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

private:
  QWidget* window_;
};

} // namespace

void CentreOnFirstShow(QWidget* Window) {
  new TCentreOnFirstShow(Window);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    HandleException(std::current_exception());
    // After the error has been shown, the event counts as not handled.
    return false;
  }
}

void TApplication::HandleException(std::exception_ptr Error) {
  QString message;
  try {
    std::rethrow_exception(Error);
  } catch (const EAbort&) {
    return;
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
    message = QObject::tr("Unknown error");
  }
  Dialogs().ShowException(QApplication::activeWindow(), message);
}

QString TApplication::Title() {
  // An empty stored title falls back to the application name.
  if (TitleStore().isEmpty()) {
    return QCoreApplication::applicationName();
  }
  return TitleStore();
}

void TApplication::SetTitle(const QString& Title) {
  TitleStore() = Title;
}

} // namespace narvo
