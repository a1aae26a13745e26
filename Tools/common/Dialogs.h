// The one way the programs ask the user something or tell them something: message boxes and
// file and folder choosers. Tests put their own answers in place of the real dialogs.
#pragma once

#include <QFileDialog>
#include <QString>

#include <memory>

class QWidget;

namespace narvo {

class IDialogs {
public:
  virtual ~IDialogs() = default;
  // An information box with an OK button.
  virtual void Information(QWidget* Parent, const QString& Text) = 0;
  // An error box with an OK button.
  virtual void Error(QWidget* Parent, const QString& Text) = 0;
  // The program's standard error box for an error that ended a handler: the application's
  // title as caption, the error's message as text.
  virtual void ShowException(QWidget* Parent, const QString& Text) = 0;
  // Chooses a folder, starting in StartIn. A name typed that does not exist yet is created
  // when the user confirms. False when the user cancels.
  virtual bool SelectDirectory(QWidget* Parent, const QString& StartIn, QString& Directory) = 0;
  // Chooses a file to open or to save under; Filter as "Description|*.ext". FileName comes in
  // as the file or folder to start in and goes out as the choice; a name typed without an
  // extension gets DefaultExt. False on cancel.
  virtual bool OpenFile(QWidget* Parent, const QString& Filter, const QString& DefaultExt,
                        QString& FileName) = 0;
  virtual bool SaveFile(QWidget* Parent, const QString& Filter, const QString& DefaultExt,
                        QString& FileName) = 0;
  // Asks for a password, the typed characters hidden; Label says whose. False on cancel. The
  // default cancels, so a test's dialogs that never expect the question never show a real one.
  virtual bool Password(QWidget* Parent, const QString& Label, QString& Value) {
    (void)Parent;
    (void)Label;
    (void)Value;
    return false;
  }
};

// The dialogs in use: the real ones unless a test replaced them.
IDialogs& Dialogs();

// Puts Replacement in place of the dialogs until it goes.
class TDialogsOverride {
public:
  explicit TDialogsOverride(IDialogs& Replacement);
  ~TDialogsOverride();
  TDialogsOverride(const TDialogsOverride&) = delete;
  TDialogsOverride& operator=(const TDialogsOverride&) = delete;

private:
  IDialogs* previous_;
};

// Message texts keep lone carriage returns as line breaks; Qt shows "\n".
QString DisplayText(const QString& Text);

// The folder chooser: Qt's own dialog (it has a button for a new folder), which also accepts
// a typed name of a folder that does not exist yet and creates it.
class TDirectoryDialog : public QFileDialog {
public:
  TDirectoryDialog(QWidget* Parent, const QString& StartIn);
  void accept() override;
};

} // namespace narvo
