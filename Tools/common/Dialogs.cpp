/*
 * Implements the dialogs with Qt widgets and lets tests swap them. Dialogs() returns the newest
 * live TDialogsOverride's replacement, or else a single static TQtDialogs. Each override restores
 * the one before it when destroyed, so overrides must end in reverse order of creation. Message
 * texts pass through DisplayText, and the file choosers turn "Description|*.ext" filters into Qt's
 * form.
 */
#include "Dialogs.h"

#include "Application.h"

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace narvo {

namespace {

QString FilterFor(const QString& Filter) {
  // "SOAP Stress Test|*.sst" as Qt spells it: "SOAP Stress Test (*.sst)".
  const QStringList parts = Filter.split('|');
  QStringList filters;
  // Parts are taken in pairs, so a trailing description without a pattern is dropped. Semicolons
  // become spaces: "Text|*.txt;*.log" gives "Text (*.txt *.log)", and several entries are joined
  // with ";;".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    filters << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  }
  return filters.join(";;");
}

class TQtDialogs : public IDialogs {
public:
  void Information(QWidget* Parent, const QString& Text) override {
    QMessageBox::information(Parent, QObject::tr("Information"), DisplayText(Text));
  }
  void Error(QWidget* Parent, const QString& Text) override {
    QMessageBox::critical(Parent, QObject::tr("Error"), DisplayText(Text));
  }
  void ShowException(QWidget* Parent, const QString& Text) override {
    QMessageBox::critical(Parent, TApplication::Title(), DisplayText(Text));
  }
  bool SelectDirectory(QWidget* Parent, const QString& StartIn, QString& Directory) override {
    TDirectoryDialog dialog(Parent, StartIn);
    // On cancel, or when nothing is selected, Directory keeps its incoming value.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
      return false;
    }
    Directory = dialog.selectedFiles().first();
    return true;
  }
  bool Password(QWidget* Parent, const QString& Label, QString& Value) override {
    bool ok = false;
    const QString typed = QInputDialog::getText(Parent, TApplication::Title(), Label,
                                                QLineEdit::Password, QString(), &ok);
    // Value is overwritten only when the user confirms.
    if (ok) {
      Value = typed;
    }
    return ok;
  }
  bool OpenFile(QWidget* Parent, const QString& Filter, const QString& DefaultExt,
                QString& FileName) override {
    QFileDialog dialog(Parent, QString(), FileName, FilterFor(Filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile makes the dialog accept only a file that is already there.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(DefaultExt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
      return false;
    }
    FileName = dialog.selectedFiles().first();
    return true;
  }
  bool SaveFile(QWidget* Parent, const QString& Filter, const QString& DefaultExt,
                QString& FileName) override {
    QFileDialog dialog(Parent, QString(), FileName, FilterFor(Filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(DefaultExt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
      return false;
    }
    FileName = dialog.selectedFiles().first();
    return true;
  }
};

TQtDialogs& RealDialogs() {
  static TQtDialogs dialogs;
  return dialogs;
}

// Null unless a TDialogsOverride is alive. It is a plain global with no locking.
IDialogs* current = nullptr;

} // namespace

IDialogs& Dialogs() {
  return current ? *current : RealDialogs();
}

// previous_ may be null, in which case destruction returns to the real dialogs.
TDialogsOverride::TDialogsOverride(IDialogs& Replacement) : previous_(current) {
  current = &Replacement;
}

TDialogsOverride::~TDialogsOverride() {
  current = previous_;
}

QString DisplayText(const QString& Text) {
  QString text = Text;
  // CR LF is replaced first; replacing lone CRs first would turn each CR LF into two line breaks.
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  return text;
}

TDirectoryDialog::TDirectoryDialog(QWidget* Parent, const QString& StartIn)
    : QFileDialog(Parent, QString(), StartIn) {
  setOption(QFileDialog::DontUseNativeDialog);
  setOption(QFileDialog::ShowDirsOnly);
  setFileMode(QFileDialog::Directory);
  setAcceptMode(QFileDialog::AcceptOpen);
}

void TDirectoryDialog::accept() {
  const QStringList chosen = selectedFiles();
  if (!chosen.isEmpty()) {
    const QFileInfo info(chosen.first());
    // A typed folder that does not exist is created, together with any missing parents. If
    // creation fails, the error is shown and returning before QFileDialog::accept keeps the dialog
    // open.
    if (!info.exists() && !QDir().mkpath(info.absoluteFilePath())) {
      Dialogs().Error(this, tr("Cannot create the folder \"%1\".").arg(info.absoluteFilePath()));
      return;
    }
  }
  QFileDialog::accept();
}

} // namespace narvo
