// The importer's window, driven like a user would under Qt's off-screen platform: its controls,
// the settings it reads and writes, Test, OK, the remembered list, Browse and closing.
#include "LoopbackServer.h"
#include "QtTestApp.h"
#include "TempDir.h"

#include "Application.h"
#include "Dialogs.h"
#include "fMainForm.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <deque>
#include <filesystem>
#include <memory>

using namespace narvo;
using narvo::test::ReadFile;
using narvo::test::TempDir;

namespace {

namespace fs = std::filesystem;

// Path of the Calc fixture WSDL; a successful import of it writes Calc_Narvo.pas into the
// destination.
const std::string kCalc = std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl";

// The call runs during static initialisation, so gtest registers the environment before any test
// and owns it afterwards; the pointer is kept only so the call happens. The last test expects
// TApplication::Title() to read this name.
[[maybe_unused]] auto* const kQt =
    ::testing::AddGlobalTestEnvironment(new narvo::test::QtTestEnvironment("WSDL Importer"));

// Answers the dialogs in place of a user and remembers every box shown.
class TTestDialogs : public IDialogs {
public:
  // One shown box: its kind ("information", "error" or "exception") and its text, in the order
  // shown.
  struct TBox {
    std::string Kind;
    std::string Text;
  };
  std::vector<TBox> Boxes;
  // Each folder dialog takes the front answer. An empty optional answers as a cancel, and an empty
  // queue fails the test.
  std::deque<std::optional<QString>> Directories; // nothing: the user cancels
  // The StartIn of every folder dialog, in order, so a test can check where each one opened.
  std::vector<QString> DirectoryStarts;

  void Information(QWidget*, const QString& Text) override {
    Boxes.push_back({"information", Text.toStdString()});
  }
  void Error(QWidget*, const QString& Text) override {
    Boxes.push_back({"error", Text.toStdString()});
  }
  void ShowException(QWidget*, const QString& Text) override {
    Boxes.push_back({"exception", Text.toStdString()});
  }
  // StartIn is recorded even when the queue is empty. With the answer "  /x " the dialog returns
  // true and hands the form the text untrimmed, so any trimming seen afterwards is the form's own.
  bool SelectDirectory(QWidget*, const QString& StartIn, QString& Directory) override {
    DirectoryStarts.push_back(StartIn);
    if (Directories.empty()) {
      // Non-fatal, so the test goes on, and the form sees a cancel.
      ADD_FAILURE() << "unexpected folder dialog";
      return false;
    }
    const auto answer = Directories.front();
    Directories.pop_front();
    if (!answer) {
      return false;
    }
    Directory = *answer;
    return true;
  }
  // No test here opens a file dialog; both refuse as a cancel would.
  bool OpenFile(QWidget*, const QString&, const QString&, QString&) override { return false; }
  bool SaveFile(QWidget*, const QString&, const QString&, QString&) override { return false; }
};

// Each test gets a fresh temporary folder and fake dialogs. override_ is declared after dialogs_,
// so it is built after them and destroyed before them, and it never refers to a destroyed object.
class MainForm : public ::testing::Test {
protected:
  TempDir dir_;
  TTestDialogs dialogs_;
  TDialogsOverride override_{dialogs_};

  // The settings file inside the test's folder; it is absent until a test writes it or a form is
  // destroyed.
  std::string Settings() const { return dir_ / "NarvoGen.ini"; }
  // The folder given to the form as the program's own; an import with an empty destination writes
  // there.
  std::string ExeDir() const { return dir_ / "bin"; }

  // Creates the program folder first, because an empty destination writes into it. The window is
  // shown and exposed so that clicks and keys reach it. EXPECT is used because ASSERT cannot
  // return from a function that returns a value.
  std::unique_ptr<TMainForm> Open(const std::string& Uri = "", const std::string& Dest = "") {
    fs::create_directories(ExeDir());
    auto form = std::make_unique<TMainForm>(TMainFormOptions{Uri, Dest, Settings(), ExeDir()});
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }
  // The remembered list as shown, top to bottom.
  std::vector<std::string> ListOf(const TMainForm& form) const {
    std::vector<std::string> items;
    for (int i = 0; i < form.lbWebServices->count(); ++i) {
      items.push_back(form.lbWebServices->item(i)->text().toStdString());
    }
    return items;
  }
};

TEST_F(MainForm, ControlsNamesCaptionsAndTabOrder) {
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), "Import WebService");
  // Minimum equal to maximum means the user cannot resize the window.
  EXPECT_EQ(form->size(), QSize(464, 330));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());

  struct Caption {
    const char* Name;
    const char* Text;
  } captions[] = {{"bbTest", "&Test"}, {"bbBrowse", "&Browse"},
                  {"bOK", "OK"},       {"bCancel", "Cancel"},
                  {"Label1", "U&RI:"}, {"Label2", "Destination &Directory:"}};
  for (const auto& c : captions) {
    auto* w = form->findChild<QWidget*>(c.Name);
    ASSERT_NE(w, nullptr) << c.Name;
    // qobject_cast yields null for a widget that is not a button, so every other name in the table
    // must be a QLabel.
    const QString text = qobject_cast<QAbstractButton*>(w)
                             ? qobject_cast<QAbstractButton*>(w)->text()
                             : qobject_cast<QLabel*>(w)->text();
    EXPECT_EQ(text.toStdString(), c.Text) << c.Name;
  }
  EXPECT_EQ(form->cbCloseAfterImport->text(), "&Close After Import:");
  EXPECT_EQ(form->PageControl1->count(), 1);
  EXPECT_EQ(form->PageControl1->tabText(0), "Import WebService");
  EXPECT_EQ(form->PageControl1->widget(0), form->TabSheet1);
  for (const char* name :
       {"PageControl1", "TabSheet1", "eURI", "lbWebServices", "eDestDir", "cbCloseAfterImport"}) {
    EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
  }
  EXPECT_EQ(form->Label1->buddy(), form->eURI);
  EXPECT_EQ(form->Label2->buddy(), form->eDestDir);
  EXPECT_TRUE(form->bOK->isDefault());
  EXPECT_EQ(form->eURI->parentWidget(), form->TabSheet1);
  EXPECT_EQ(form->bOK->parentWidget(), form.get());

  // Tab goes through the page's controls, then the window's.
  std::vector<std::string> order;
  // Follows the focus chain from eURI and skips widgets that take no focus, have no name or carry
  // Qt's internal "qt_" names. Each of the 9 steps records the current name and then moves on.
  // After the last step w is the tenth stop, checked below.
  QWidget* w = form->eURI;
  for (int i = 0; i < 9; ++i) {
    order.push_back(w->objectName().toStdString());
    do {
      w = w->nextInFocusChain();
    } while (w->focusPolicy() == Qt::NoFocus || w->objectName().isEmpty() ||
             w->objectName().startsWith("qt_"));
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"eURI", "bbTest", "lbWebServices", "eDestDir", "bbBrowse",
                                      "bOK", "bCancel", "cbCloseAfterImport", "cbLanguage"}));
  // After cbLanguage the chain comes back to the page control.
  EXPECT_EQ(w->objectName(), "PageControl1");

  // Alt+D moves to the destination box.
  QTest::keyClick(form.get(), Qt::Key_D, Qt::AltModifier);
  // Alt+D matches the "&Directory" mnemonic of Label2, whose buddy is eDestDir.
  EXPECT_TRUE(form->eDestDir->hasFocus());
}

TEST_F(MainForm, FirstRunThenPrefilledOverStoredSettings) {
  {
    auto form = Open();
    EXPECT_EQ(form->eURI->text(), "");
    EXPECT_EQ(form->eDestDir->text(), "");
    EXPECT_TRUE(form->cbCloseAfterImport->isChecked());
    EXPECT_EQ(form->lbWebServices->count(), 0);
  }
  // Last URI has blanks both outside and inside its quotes. The form unquotes it and then trims
  // it, and "Close after import=0" clears the box.
  dir_.Write("NarvoGen.ini", "[Misc]\nDestination Directory=/stored/dir\nLast URI=  "
                             "\"  http://stored/a.wsdl \"\nClose after import=0\n");
  {
    auto form = Open(); // "/P" alone: the stored values, trimmed
    EXPECT_EQ(form->eURI->text(), "http://stored/a.wsdl");
    EXPECT_EQ(form->eDestDir->text(), "/stored/dir");
    EXPECT_FALSE(form->cbCloseAfterImport->isChecked());
  }
  // Values passed to the form win over the stored ones and are trimmed too.
  auto form = Open("  http://given/b.wsdl ", "\t/given/dir ");
  EXPECT_EQ(form->eURI->text(), "http://given/b.wsdl");
  EXPECT_EQ(form->eDestDir->text(), "/given/dir");
  // Across all three starts no box was shown.
  EXPECT_TRUE(dialogs_.Boxes.empty());
}

TEST_F(MainForm, SettingsWrittenAtCloseAndReadAtNextStart) {
  // Keys in [WebServices] may be any names, here "7", "name" and "0". The list keeps their order
  // in the file and trims each value.
  dir_.Write("NarvoGen.ini", "[Misc]\nClose after import=1\n\n[WebServices]\n7=http://a/1.wsdl\n"
                             "name=http://b/2.wsdl?x=1\n0=  http://c/3.wsdl  \n");
  {
    auto form = Open();
    EXPECT_EQ(ListOf(*form), (std::vector<std::string>{"http://a/1.wsdl", "http://b/2.wsdl?x=1",
                                                       "http://c/3.wsdl"}));
    form->eURI->setText("  typed with blanks ");
    form->eDestDir->setText(" /dest ");
    form->cbCloseAfterImport->setChecked(false);
    QTest::mouseClick(form->bCancel, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadFile(Settings()), "[Misc]\nClose after import=1\n\n[WebServices]\n7=http://a/"
                                    "1.wsdl\nname=http://b/2.wsdl?x=1\n0=  http://c/3.wsdl  \n")
        << "nothing is written before the window goes";
  }
  // Written only when the form is destroyed at the end of the scope. [Misc] is rewritten in full,
  // and values with outer blanks are stored untrimmed inside quotes. The list is renumbered from 0
  // in the order shown and stored trimmed.
  EXPECT_EQ(ReadFile(Settings()), "[Misc]\nClose after import=0\nDestination Directory=\" /dest "
                                  "\"\nLast URI=\"  typed with blanks \"\n\n[WebServices]\n0=http:"
                                  "//a/1.wsdl\n1=http://b/2.wsdl?x=1\n2=http://c/3.wsdl\n");
  auto form = Open();
  // Read back, the quoted value is trimmed again.
  EXPECT_EQ(form->eURI->text(), "typed with blanks");
  EXPECT_EQ(form->eDestDir->text(), "/dest");
  EXPECT_FALSE(form->cbCloseAfterImport->isChecked());
  EXPECT_EQ(form->lbWebServices->count(), 3);
}

// An empty destination sends Calc_Narvo.pas into the program folder, yet the box stays empty, and
// so does the stored Destination Directory.
TEST_F(MainForm, OkIntoEmptyDestinationGoesBesideTheProgram) {
  auto form = Open(kCalc);
  form->cbCloseAfterImport->setChecked(false);
  QTest::mouseClick(form->bOK, Qt::LeftButton);
  ASSERT_EQ(dialogs_.Boxes.size(), 1u);
  EXPECT_EQ(dialogs_.Boxes[0].Kind, "information");
  EXPECT_EQ(dialogs_.Boxes[0].Text, "WSDL succesfully imported");
  EXPECT_TRUE(fs::exists(ExeDir() + "/Calc_Narvo.pas"));
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->eDestDir->text(), "");
  // The imported URI joins the remembered list.
  EXPECT_EQ(ListOf(*form), std::vector<std::string>{kCalc});
  // Destroying the form writes the settings.
  form.reset();
  EXPECT_NE(ReadFile(Settings()).find("Destination Directory=\n"), std::string::npos);
}

TEST_F(MainForm, RememberedListIgnoresLetterCaseAndKeepsBlanks) {
  std::string upper = kCalc;
  // std::toupper takes an unsigned char value; a negative char would be out of its range.
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // The stored entry is the fixture path in capitals, so only letter case separates it from the
  // typed one.
  dir_.Write("NarvoGen.ini", "[Misc]\nClose after import=0\n[WebServices]\n0=" + upper + "\n");
  auto form = Open("", dir_.Path());
  form->eURI->setText(QString::fromStdString(kCalc));
  QTest::keyClick(form->eURI, Qt::Key_Return); // Enter presses OK
  EXPECT_TRUE(fs::exists(dir_ / "Calc_Narvo.pas"));
  // The typed path matched the stored entry regardless of case, so no second entry was added and
  // the stored spelling stays.
  EXPECT_EQ(ListOf(*form), std::vector<std::string>{upper});

  // Typed with blanks: imported with them (the reader takes no path with a leading blank).
  const std::string other = dir_.Write("Other.wsdl", ReadFile(kCalc));
  form->eURI->setText(QString::fromStdString(" " + other));
  QTest::mouseClick(form->bOK, Qt::LeftButton);
  ASSERT_EQ(dialogs_.Boxes.size(), 2u);
  // The failure quotes the path with its leading blank, so the URI went to the reader as typed.
  EXPECT_EQ(dialogs_.Boxes[1].Text, "SoapInterfaceBuilder failed to Load \" " + other + "\"");
  // An entry padded on both sides, to show that picking it trims.
  form->lbWebServices->addItem(QString::fromStdString(" " + other + " "));

  // Picked from the list, it comes back trimmed; so with the keyboard.
  QTest::mouseClick(form->lbWebServices->viewport(), Qt::LeftButton, {},
                    form->lbWebServices->visualItemRect(form->lbWebServices->item(1)).center());
  EXPECT_EQ(form->eURI->text().toStdString(), dir_ / "Other.wsdl");
  // Up moves the current item to the capitalised entry, and the URI box follows the keyboard as it
  // follows the mouse.
  QTest::keyClick(form->lbWebServices, Qt::Key_Up);
  EXPECT_EQ(form->eURI->text().toStdString(), upper);
}

// Focus arriving by Tab and a key that moves nothing must not copy an entry over the typed URI.
TEST_F(MainForm, FocusAloneDoesNotPickFromTheList) {
  dir_.Write("NarvoGen.ini", "[WebServices]\n0=http://first/a.wsdl\n");
  auto form = Open("http://typed/b.wsdl");
  form->lbWebServices->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form->lbWebServices, Qt::Key_Shift);
  EXPECT_EQ(form->eURI->text(), "http://typed/b.wsdl");
}

// With the box checked, a successful import closes the window and shows no information box.
TEST_F(MainForm, CloseAfterImportClosesWithoutAMessage) {
  auto form = Open(kCalc, dir_.Path());
  ASSERT_TRUE(form->cbCloseAfterImport->isChecked());
  QTest::mouseClick(form->bOK, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.Boxes.empty());
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(fs::exists(dir_ / "Calc_Narvo.pas"));
}

// Close after import is checked, yet the failure keeps the window open, adds nothing to the list
// and writes no unit.
TEST_F(MainForm, FailedImportShowsTheErrorAndChangesNothing) {
  auto form = Open(dir_ / "Missing.wsdl", dir_.Path());
  form->cbCloseAfterImport->setChecked(true);
  QTest::mouseClick(form->bOK, Qt::LeftButton);
  ASSERT_EQ(dialogs_.Boxes.size(), 1u);
  EXPECT_EQ(dialogs_.Boxes[0].Kind, "exception");
  EXPECT_EQ(dialogs_.Boxes[0].Text,
            "SoapInterfaceBuilder failed to Load \"" + (dir_ / "Missing.wsdl") + "\"");
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->lbWebServices->count(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "Missing_Narvo.pas"));
}

// The first box comes from the Test button, the second from a double click in the URI box. Testing
// never changes the box or the list.
TEST_F(MainForm, TestAnswersValidOrInvalid) {
  auto form = Open(kCalc);
  QTest::mouseClick(form->bbTest, Qt::LeftButton);
  const std::string missing = dir_ / "Nope.wsdl";
  form->eURI->setText(QString::fromStdString(missing));
  QTest::mouseDClick(form->eURI, Qt::LeftButton); // a double click in the box tests too
  ASSERT_EQ(dialogs_.Boxes.size(), 2u);
  EXPECT_EQ(dialogs_.Boxes[0].Kind, "information");
  EXPECT_EQ(dialogs_.Boxes[0].Text, "Valid WSDL URI");
  EXPECT_EQ(dialogs_.Boxes[1].Kind, "error");
  // The invalid message starts with "Invalid WSDL URI" and a carriage return, and the detail that
  // follows names the file.
  EXPECT_EQ(dialogs_.Boxes[1].Text.rfind("Invalid WSDL URI\r", 0), 0u) << dialogs_.Boxes[1].Text;
  EXPECT_NE(dialogs_.Boxes[1].Text.find("Nope.wsdl"), std::string::npos);
  EXPECT_EQ(form->eURI->text().toStdString(), missing);
  EXPECT_EQ(form->lbWebServices->count(), 0);
}

// What the window shows of a failed import or test names the location without its user and
// password; the URI box keeps what the user typed.
TEST_F(MainForm, ErrorsNeverShowThePasswordOfTheLocation) {
  // The listener is bound and then closed at the end of the scope, so the port is one that just
  // lost its listener and the fetch fails.
  int closedPort = 0;
  {
    test::LoopbackServer closed;
    closedPort = closed.Port();
  }
  const std::string hostPath = "127.0.0.1:" + std::to_string(closedPort) + "/x.wsdl";
  // The user and password sit in the URI's user-info part; hostPath is the same location without
  // them.
  const std::string uri = "http://alice:S3cretPW@" + hostPath;
  auto form = Open(uri, dir_.Path());
  QTest::mouseClick(form->bOK, Qt::LeftButton);
  QTest::mouseClick(form->bbTest, Qt::LeftButton);
  // OK yields the exception box, then Test yields the error box.
  ASSERT_EQ(dialogs_.Boxes.size(), 2u);
  EXPECT_EQ(dialogs_.Boxes[0].Kind, "exception");
  EXPECT_EQ(dialogs_.Boxes[0].Text,
            "SoapInterfaceBuilder failed to Load \"http://" + hostPath + "\"");
  EXPECT_EQ(dialogs_.Boxes[1].Kind, "error");
  EXPECT_EQ(dialogs_.Boxes[1].Text.rfind("Invalid WSDL URI\r", 0), 0u) << dialogs_.Boxes[1].Text;
  EXPECT_NE(dialogs_.Boxes[1].Text.find(hostPath), std::string::npos) << dialogs_.Boxes[1].Text;
  for (const auto& box : dialogs_.Boxes) {
    EXPECT_EQ(box.Text.find("S3cretPW"), std::string::npos) << box.Text;
    EXPECT_EQ(box.Text.find("alice"), std::string::npos) << box.Text;
  }
  EXPECT_EQ(form->windowTitle(), "Import WebService");
  // Only the shown messages drop the credentials; the box still holds them.
  EXPECT_EQ(form->eURI->text().toStdString(), uri);
  EXPECT_EQ(form->lbWebServices->count(), 0);
}

TEST_F(MainForm, BrowseStartsInTheCurrentFolder) {
  auto form = Open("", "/typed/dir");
  // The first answer cancels; the second is padded with blanks.
  dialogs_.Directories = {std::nullopt, QString("  /chosen/dir ")};
  QTest::mouseClick(form->bbBrowse, Qt::LeftButton);
  EXPECT_EQ(form->eDestDir->text(), "/typed/dir"); // cancelled
  QTest::mouseDClick(form->eDestDir, Qt::LeftButton);
  EXPECT_EQ(form->eDestDir->text(), "/chosen/dir");
  ASSERT_EQ(dialogs_.DirectoryStarts.size(), 2u);
  // The first dialog opens in the process's working directory, not in the typed folder. Where the
  // second opens is not checked.
  EXPECT_EQ(dialogs_.DirectoryStarts[0], QDir::currentPath());
}

// Accepting a typed path of folders that do not exist creates all of them and reports the created
// path as the selection.
TEST(DirectoryDialog, CreatesATypedFolderThatDoesNotExist) {
  TempDir dir;
  TDirectoryDialog dialog(nullptr, QString::fromStdString(dir.Path().string()));
  dialog.show();
  dialog.selectFile("made/by/typing");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(fs::is_directory(dir / "made/by/typing"));
  EXPECT_EQ(dialog.selectedFiles().value(0).toStdString(), dir / "made/by/typing");
}

TEST_F(MainForm, EscClosesAndSavesLikeCancel) {
  auto form = Open("http://esc/a.wsdl");
  QTest::keyClick(form->eURI, Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  form.reset();
  // The URI has no outer blanks, so it is stored without quotes.
  EXPECT_NE(ReadFile(Settings()).find("Last URI=http://esc/a.wsdl\n"), std::string::npos);
}

TEST_F(MainForm, UnreadableSettingsAreReportedAndLeftAlone) {
  // A folder at the settings path makes reading it fail.
  fs::create_directory(Settings()); // a folder where the file should be
  {
    auto form = Open("http://x/a.wsdl");
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(dialogs_.Boxes[0].Kind, "exception");
    // The failure is shown once, while the form opens, and names the settings path.
    EXPECT_NE(dialogs_.Boxes[0].Text.find(Settings()), std::string::npos);
  }
  EXPECT_TRUE(fs::is_directory(Settings()));
  // Closing then shows nothing more, and the folder is still there.
  EXPECT_EQ(dialogs_.Boxes.size(), 1u);
}

TEST_F(MainForm, SettingsThatCannotBeWrittenAreReported) {
  fs::create_directories(ExeDir());
  // Created without being shown, since only the write at destruction matters here.
  auto form =
      std::make_unique<TMainForm>(TMainFormOptions{"", "", dir_ / "file/in/a/file.ini", ExeDir()});
  // The file is created after construction, and the write happens only at destruction. So this
  // plain file sitting where a parent folder should be makes the write fail.
  dir_.Write("file", "a file where a folder should be");
  form.reset();
  ASSERT_EQ(dialogs_.Boxes.size(), 1u);
  EXPECT_EQ(dialogs_.Boxes[0].Kind, "exception");
  EXPECT_NE(dialogs_.Boxes[0].Text.find("Unable to write to"), std::string::npos);
}

} // namespace

namespace {

// Runs Throw for each User event, then lets QObject handle the event as usual. Throw must be set
// before a User event is sent.
class TThrowingObject : public QObject {
public:
  std::function<void()> Throw;
  bool event(QEvent* Event) override {
    if (Event->type() == QEvent::User) {
      Throw();
    }
    return QObject::event(Event);
  }
};

// The test expects a narvo::Exception leaving an event handler to reach the dialogs as an
// exception box with its message, and Abort to show nothing. Only one box may appear for the two
// events.
TEST(DefaultErrorDisplay, ErrorLeavingAnEventHandlerIsShownAndAbortIsSilent) {
  TTestDialogs dialogs;
  // Declared before object, so the override lasts until after the object is gone.
  TDialogsOverride use(dialogs);
  TThrowingObject object;
  QEvent event(QEvent::User);
  object.Throw = [] { throw narvo::Exception("boom"); };
  QCoreApplication::sendEvent(&object, &event);
  object.Throw = [] { Abort(); };
  QCoreApplication::sendEvent(&object, &event);
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Kind, "exception");
  EXPECT_EQ(dialogs.Boxes[0].Text, "boom");
  EXPECT_EQ(TApplication::Title(), "WSDL Importer");
}

} // namespace
