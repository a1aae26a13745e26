/*
 * Builds the importer dialog with every control at a fixed position and links buttons, double
 * clicks and list choices to the handlers below, each passed through Guarded. The constructor runs
 * FormCreate, which reads the settings file and then applies the command-line prefills; the
 * destructor runs FormDestroy, which writes the settings back unless reading them failed. OK
 * imports under a busy cursor, remembers the URI in the list unless it is already there, then
 * closes or reports success.
 */
#include "fMainForm.h"

#include "uImportProgram.h"
#include "uSoapIntfBuilder.h"

#include "Application.h"
#include "WidgetNames.h"
#include "Dialogs.h"
#include "ProgramFiles.h"
#include "platform/IniFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>

#include <filesystem>
#include <functional>

namespace narvo {

namespace {

// A line edit that reports double clicks, which QLineEdit keeps to itself.
class TDblClickEdit : public QLineEdit {
public:
  TDblClickEdit(QWidget* Parent, std::function<void()> OnDblClick)
      : QLineEdit(Parent), onDblClick_(std::move(OnDblClick)) {}

protected:
  void mouseDoubleClickEvent(QMouseEvent* Event) override {
    // The base handler runs first, so the edit still selects the word under the pointer before the
    // callback fires.
    QLineEdit::mouseDoubleClickEvent(Event);
    onDblClick_();
  }

private:
  std::function<void()> onDblClick_;
};

// A list box that reports the user's choice: a click on an entry, or a key that moved the
// selection. Changes made from code, and the first entry Qt makes current when the list gets
// the focus, report nothing.
class TListBox : public QListWidget {
public:
  TListBox(QWidget* Parent, std::function<void()> OnClick)
      : QListWidget(Parent), onClick_(std::move(OnClick)) {
    // itemClicked comes only from the mouse; keyboard moves are caught in keyPressEvent below.
    connect(this, &QListWidget::itemClicked, this, [this] { onClick_(); });
  }

protected:
  void keyPressEvent(QKeyEvent* Event) override {
    // Comparing the row before and after means a key that leaves the selection where it was
    // reports nothing; a row of -1 (no current item, such as an empty list) is never reported.
    const int before = currentRow();
    QListWidget::keyPressEvent(Event);
    if (currentRow() != before && currentRow() >= 0) {
      onClick_();
    }
  }

private:
  std::function<void()> onClick_;
};

// Shows the busy cursor while a document is loaded or a unit written.
class TBusyCursor {
public:
  // The override cursor is restored in the destructor, so it comes back even when the loading or
  // writing in the guarded scope throws.
  TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

std::string Text(const QLineEdit* Edit) {
  return Edit->text().toStdString();
}

} // namespace

TMainForm::TMainForm(TMainFormOptions Options, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      options_(std::move(Options)) {
  setObjectName("MainForm");
  setWindowTitle("Import WebService");
  QFont font("MS Sans Serif");
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  // The size is fixed and every child below is placed by absolute geometry, so moving a control
  // means changing its numbers here.
  setFixedSize(464, 330);
  setSizeGripEnabled(false);

  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  PageControl1->setGeometry(8, 8, 448, 281);
  TabSheet1 = Named(new QWidget, "TabSheet1");
  PageControl1->addTab(TabSheet1, "Import WebService");

  Label1 = Named(new QLabel("U&RI:", TabSheet1), "Label1");
  Label1->setGeometry(8, 8, 200, 14);
  // Double-clicking the URI box runs the same test as the Test button.
  eURI = Named(new TDblClickEdit(TabSheet1, Guarded([this] { bbTestClick(); })), "eURI");
  eURI->setGeometry(8, 24, 340, 21);
  Label1->setBuddy(eURI);
  bbTest = Named(
      new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), "&Test", TabSheet1),
      "bbTest");
  bbTest->setGeometry(356, 22, 75, 25);

  lbWebServices =
      Named(new TListBox(TabSheet1, Guarded([this] { lbWebServicesClick(); })), "lbWebServices");
  lbWebServices->setGeometry(8, 54, 423, 134);
  // Sorting stays off so the remembered URIs keep the order they were saved and added in.
  lbWebServices->setSortingEnabled(false);

  Label2 = Named(new QLabel("Destination &Directory:", TabSheet1), "Label2");
  Label2->setGeometry(8, 196, 200, 14);
  // Double-clicking the destination box opens the same folder chooser as Browse.
  eDestDir = Named(new TDblClickEdit(TabSheet1, Guarded([this] { bbBrowseClick(); })), "eDestDir");
  eDestDir->setGeometry(8, 212, 340, 21);
  Label2->setBuddy(eDestDir);
  bbBrowse =
      Named(new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), "&Browse", TabSheet1),
            "bbBrowse");
  bbBrowse->setGeometry(356, 210, 75, 25);

  cbCloseAfterImport = Named(new QCheckBox("&Close After Import:", this), "cbCloseAfterImport");
  cbCloseAfterImport->setGeometry(8, 300, 200, 17);
  cbLanguage = Named(new QComboBox(this), "cbLanguage");
  // Index 0 is Pascal and 1 is C++; LoadSettings, SaveSettings and bOKClick all map the language
  // by these indexes.
  cbLanguage->addItems({"Pascal", "C++"});
  cbLanguage->setToolTip("What the import writes: a Pascal unit or a C++ header and source");
  cbLanguage->setGeometry(212, 298, 80, 23);
  bOK = Named(new QPushButton(tr("OK"), this), "bOK");
  bOK->setGeometry(300, 297, 75, 25);
  bOK->setDefault(true);
  bCancel = Named(new QPushButton(tr("Cancel"), this), "bCancel");
  bCancel->setGeometry(381, 297, 75, 25);

  // Within the page first, then the window's own controls, as the user tabs through them.
  QWidget* order[] = {PageControl1, eURI, bbTest,  lbWebServices,      eDestDir,
                      bbBrowse,     bOK,  bCancel, cbCloseAfterImport, cbLanguage};
  // Chains neighbouring pairs: the ten widgets give nine setTabOrder calls, from PageControl1
  // through to cbLanguage.
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    QWidget::setTabOrder(order[i], order[i + 1]);
  }

  connect(bbTest, &QPushButton::clicked, this, Guarded([this] { bbTestClick(); }));
  connect(bbBrowse, &QPushButton::clicked, this, Guarded([this] { bbBrowseClick(); }));
  connect(bOK, &QPushButton::clicked, this, Guarded([this] { bOKClick(); }));
  connect(bCancel, &QPushButton::clicked, this, Guarded([this] { bCancelClick(); }));

  // FormCreate runs here, after all controls exist, because it fills them.
  Guarded([this] { FormCreate(); })();
  eURI->setFocus();
  CentreOnFirstShow(this);
}

TMainForm::~TMainForm() {
  Guarded([this] { FormDestroy(); })();
}

std::string TMainForm::EnteredURI() const {
  return Text(eURI);
}

void TMainForm::SetEnteredURI(std::string_view Value) {
  eURI->setText(QString::fromStdString(Trim(Value)));
}

std::string TMainForm::DestinationDirectory() const {
  return DestinationDirectoryFor(Text(eDestDir), options_.ExecutableDir);
}

void TMainForm::SetDestinationDirectory(std::string_view Value) {
  eDestDir->setText(QString::fromStdString(Trim(Value)));
}

void TMainForm::LoadSettings() {
  const TIniFile ini(options_.SettingsFile);
  const TNarvoGenSettings s = LoadNarvoGenSettings(ini);
  SetDestinationDirectory(s.DestinationDirectory);
  SetEnteredURI(s.LastURI);
  cbCloseAfterImport->setChecked(s.CloseAfterImport);
  // Any language other than Cpp selects Pascal.
  cbLanguage->setCurrentIndex(s.Language == TProxyLanguage::Cpp ? 1 : 0);
  // Cleared first so loading twice does not list each URI twice.
  lbWebServices->clear();
  for (const auto& uri : s.WebServices) {
    lbWebServices->addItem(QString::fromStdString(uri));
  }
}

void TMainForm::SaveSettings() {
  TNarvoGenSettings s;
  // The raw box texts are saved, not DestinationDirectory(), so an empty box stays empty and still
  // means the executable's folder on the next run.
  s.DestinationDirectory = Text(eDestDir);
  s.LastURI = Text(eURI);
  s.CloseAfterImport = cbCloseAfterImport->isChecked();
  s.Language = cbLanguage->currentIndex() == 1 ? TProxyLanguage::Cpp : TProxyLanguage::Pascal;
  for (int i = 0; i < lbWebServices->count(); ++i) {
    s.WebServices.push_back(lbWebServices->item(i)->text().toStdString());
  }
  // The user's configuration folder may not exist yet; a folder beside the program does.
  const auto folder = std::filesystem::path(options_.SettingsFile).parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    // The error_code overload keeps a failure here from throwing; the settings are then written as
    // far as TIniFile manages.
    std::filesystem::create_directories(folder, ec);
  }
  TIniFile ini(options_.SettingsFile);
  SaveNarvoGenSettings(ini, s);
}

void TMainForm::FormCreate() {
  try {
    // If reading fails, the flag stops FormDestroy from overwriting the file, and the rethrow
    // skips the prefills below.
    LoadSettings();
  } catch (...) {
    keepSettingsFile_ = true;
    throw;
  }
  // Prefills come after the loaded settings so a URI or folder given on the command line wins over
  // the saved one.
  if (!options_.ParamURI.empty()) {
    SetEnteredURI(options_.ParamURI);
  }
  if (!options_.ParamDestDir.empty()) {
    SetDestinationDirectory(options_.ParamDestDir);
  }
}

void TMainForm::FormDestroy() {
  if (!keepSettingsFile_) {
    SaveSettings();
  }
}

void TMainForm::bbTestClick() {
  std::optional<std::string> failure;
  {
    // The busy cursor's scope ends before either message box, so the box appears with the normal
    // cursor.
    TBusyCursor busy;
    failure = TestWSDLURI(EnteredURI());
  }
  if (failure) {
    Dialogs().Error(this, QString::fromStdString("Invalid WSDL URI\r" + *failure));
  } else {
    Dialogs().Information(this, "Valid WSDL URI");
  }
}

void TMainForm::lbWebServicesClick() {
  // currentItem is null when the list is empty.
  const QListWidgetItem* item = lbWebServices->currentItem();
  if (item) {
    SetEnteredURI(item->text().toStdString());
  }
}

void TMainForm::bbBrowseClick() {
  QString chosen;
  // The chooser starts in the process's current directory, not in the box's folder; the box
  // changes only when a folder is confirmed.
  if (Dialogs().SelectDirectory(this, QDir::currentPath(), chosen)) {
    SetDestinationDirectory(chosen.toStdString());
  }
}

void TMainForm::bOKClick() {
  const std::string directory = DestinationDirectory();
  const std::string uri = EnteredURI();
  {
    TBusyCursor busy;
    // If the import throws, the steps below are skipped: the URI is not remembered and the window
    // stays open.
    ImportProxy(uri, directory,
                cbLanguage->currentIndex() == 1 ? TProxyLanguage::Cpp : TProxyLanguage::Pascal);
  }
  const QString entry = QString::fromStdString(uri);
  bool known = false;
  for (int i = 0; i < lbWebServices->count() && !known; ++i) {
    known = lbWebServices->item(i)->text().compare(entry, Qt::CaseInsensitive) == 0;
  }
  if (!known) {
    lbWebServices->addItem(entry);
  }
  if (cbCloseAfterImport->isChecked()) {
    close();
  } else {
    Dialogs().Information(this, "WSDL succesfully imported");
  }
}

void TMainForm::bCancelClick() {
  close();
}

void TMainForm::keyPressEvent(QKeyEvent* Event) {
  // Esc presses Cancel, so it closes the window the way the button does.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    bCancel->click();
    return;
  }
  QDialog::keyPressEvent(Event);
}

} // namespace narvo
