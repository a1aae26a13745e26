#include "Application.h"

#include "Dialogs.h"

#include "platform/Exception.h"

namespace narvo {

namespace {
QString& TitleStore() {
  static QString title;
  return title;
}
} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    HandleException(std::current_exception());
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
  if (TitleStore().isEmpty()) {
    return QCoreApplication::applicationName();
  }
  return TitleStore();
}

void TApplication::SetTitle(const QString& Title) {
  TitleStore() = Title;
}

} // namespace narvo
