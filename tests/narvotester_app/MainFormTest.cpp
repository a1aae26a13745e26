// The tester's window, driven as a user would under Qt's off-screen platform: its controls, the
// URI history, Connect and the cascade of lists, runs logged to the "Results" page, and tests
// saved and loaded through the file dialogs.
#include "../narvotester/Soap12Service.h"
#include "QtTestApp.h"
#include "TempDir.h"
#include "TesterService.h"

#include "Application.h"
#include "Dialogs.h"
#include "fLoadPage.h"
#include "fMainForm.h"
#include "uTesterProgram.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <regex>

using namespace narvo;
using narvo::test::ReadFile;
using narvo::test::TempDir;
using narvo::test::TesterService;

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kTesterWsdl = std::string(NARVO_FIXTURES) + "/narvotester/Tester.wsdl";

[[maybe_unused]] auto* const kQt =
    ::testing::AddGlobalTestEnvironment(new narvo::test::QtTestEnvironment("Narvo Tester"));

// Answers the dialogs in place of a user and remembers what was asked and shown.
class TTestDialogs : public IDialogs {
public:
  struct TAsked {
    std::string Kind, Filter, DefaultExt, Start;
  };
  Strings Boxes;                                // the text of every error box shown
  std::deque<std::optional<std::string>> Files; // nothing: the user cancels
  std::vector<TAsked> Asked;
  std::deque<std::optional<std::string>> Passwords; // nothing: the user cancels
  Strings PasswordLabels;                           // every password prompt's label

  void Information(QWidget*, const QString& Text) override {
    Boxes.push_back("information: " + Text.toStdString());
  }
  void Error(QWidget*, const QString& Text) override { Boxes.push_back(Text.toStdString()); }
  void ShowException(QWidget*, const QString& Text) override {
    Boxes.push_back(Text.toStdString());
  }
  bool SelectDirectory(QWidget*, const QString&, QString&) override {
    ADD_FAILURE() << "unexpected folder dialog";
    return false;
  }
  bool OpenFile(QWidget*, const QString& Filter, const QString& Ext, QString& Name) override {
    return Answer("open", Filter, Ext, Name);
  }
  bool Password(QWidget*, const QString& Label, QString& Value) override {
    PasswordLabels.push_back(Label.toStdString());
    if (Passwords.empty()) {
      ADD_FAILURE() << "unexpected password prompt";
      return false;
    }
    const auto answer = Passwords.front();
    Passwords.pop_front();
    if (answer) {
      Value = QString::fromStdString(*answer);
    }
    return answer.has_value();
  }
  bool SaveFile(QWidget*, const QString& Filter, const QString& Ext, QString& Name) override {
    return Answer("save", Filter, Ext, Name);
  }

private:
  bool Answer(const char* Kind, const QString& Filter, const QString& Ext, QString& Name) {
    Asked.push_back({Kind, Filter.toStdString(), Ext.toStdString(), Name.toStdString()});
    if (Files.empty()) {
      ADD_FAILURE() << "unexpected file dialog";
      return false;
    }
    const auto answer = Files.front();
    Files.pop_front();
    if (!answer) {
      return false;
    }
    Name = QString::fromStdString(*answer);
    return true;
  }
};

// Every caption the window shows, in order.
class TTitleRecorder : public QObject {
public:
  explicit TTitleRecorder(QWidget* Window) : window_(Window) { Window->installEventFilter(this); }
  Strings Titles;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == window_ && Event->type() == QEvent::WindowTitleChange) {
      Titles.push_back(window_->windowTitle().toStdString());
    }
    return false;
  }

private:
  QWidget* window_;
};

class TesterWindow : public ::testing::Test {
protected:
  TempDir dir_;
  TTestDialogs dialogs_;
  TDialogsOverride override_{dialogs_};

  std::string History() const { return dir_ / "NarvoTester.ini"; }
  std::string ExeDir() const { return dir_ / "bin"; }

  std::unique_ptr<TForm1> Open() {
    fs::create_directories(ExeDir());
    auto form = std::make_unique<TForm1>(TForm1Options{History(), ExeDir()});
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }

  // The user picks entry Index of a list: one step of the arrow keys onto it, from the entry
  // beside it (which is selected from code, so no handler runs for it).
  static void Pick(TComboBox* Box, int Index) {
    ASSERT_LT(Index, Box->count());
    Box->setFocus();
    if (Index > 0) {
      Box->SetItemIndex(Index - 1);
      QTest::keyClick(Box, Qt::Key_Down);
    } else if (Box->count() > 1) {
      Box->SetItemIndex(1);
      QTest::keyClick(Box, Qt::Key_Up);
    } else {
      Box->SetItemIndex(-1);
      QTest::keyClick(Box, Qt::Key_Down);
    }
    ASSERT_EQ(Box->currentIndex(), Index);
  }
  // The user types into a box, replacing its text.
  static void Type(QWidget* Box, const std::string& Text) {
    Box->setFocus();
    QTest::keyClick(Box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Box, Qt::Key_Backspace);
    QTest::keyClicks(Box, QString::fromStdString(Text));
  }
  static void Connect(TForm1& Form, const std::string& Uri) {
    Type(Form.cbURI, Uri);
    QTest::mouseClick(Form.bConnect, Qt::LeftButton);
  }
  // Connect, then pick service, port and operation by position.
  static void Choose(TForm1& Form, const std::string& Uri, int Service, int Port, int Operation) {
    Connect(Form, Uri);
    Pick(Form.cbService, Service);
    Pick(Form.cbPort, Port);
    Pick(Form.cbOperation, Operation);
  }
  static Strings GridNames(const TForm1& Form) {
    Strings names;
    for (int r = 0; r < Form.sgParams->RowCount(); ++r) {
      names.push_back(Form.sgParams->Cells(0, r));
    }
    return names;
  }
  static Strings GridValues(const TForm1& Form) {
    Strings values;
    for (int r = 0; r < Form.sgParams->RowCount(); ++r) {
      values.push_back(Form.sgParams->Cells(1, r));
    }
    return values;
  }
  static Strings LogLines(const TForm1& Form) {
    const std::string text = Form.Memo->toPlainText().toStdString();
    Strings lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(text.substr(start, nl - start));
    }
    lines.push_back(text.substr(start));
    return lines;
  }
};

TEST_F(TesterWindow, ControlsPlacesAndTabOrder) {
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), "Narvo Tester");
  EXPECT_EQ(form->size(), QSize(576, 471));
  EXPECT_EQ(form->PageControl1->count(), 4);
  EXPECT_EQ(form->PageControl1->tabText(0), "Parameters");
  EXPECT_EQ(form->PageControl1->tabText(1), "Results");
  EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet1);
  EXPECT_EQ(form->Memo->parentWidget(), form->TabSheet2);
  EXPECT_FALSE(form->Memo->isReadOnly());
  EXPECT_EQ(form->Memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);

  for (const char* name : {"PageControl1", "TabSheet1",       "TabSheet2", "Memo",   "Label1",
                           "Label2",       "Label3",          "Label4",    "Label5", "Label8",
                           "cbURI",        "cbService",       "bConnect",  "cbPort", "cbOperation",
                           "sgParams",     "seCycles",        "bExecute",  "bOK",    "Button4",
                           "bLoad",        "cbReloadAllInfo", "Label6",    "Label7", "cbSoapAction",
                           "edEndpoint"}) {
    EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
  }
  for (const char* name : {"OpenDialog1", "SaveDialog1"}) {
    const auto* dialog = form->findChild<TFileDialog*>(name);
    ASSERT_NE(dialog, nullptr) << name;
    EXPECT_EQ(dialog->Filter, "SOAP Stress Test|*.sst");
    EXPECT_EQ(dialog->DefaultExt, "sst");
    EXPECT_EQ(dialog->InitialDir.toStdString(), ExeDir() + "/");
  }
  EXPECT_EQ(form->WSDLReader->Name(), "WSDLReader");
  EXPECT_FALSE(form->WSDLReader->Active());

  const struct {
    QWidget* Widget;
    const char* Caption;
    QWidget* Parent;
    QRect Place; // at the window's own size
    QWidget* Buddy;
  } controls[] = {
      {form->Label1, "WSDL U&RI:", form->TabSheet1, {5, 24, 57, 13}, form->cbURI},
      {form->bConnect, "&Connect", form->TabSheet1, {466, 18, 84, 25}, nullptr},
      {form->Label2, "&Service:", form->TabSheet1, {23, 61, 39, 13}, form->cbService},
      {form->Label3, "&Port:", form->TabSheet1, {40, 86, 22, 13}, form->cbPort},
      {form->Label4, "&Operation:", form->TabSheet1, {13, 111, 49, 13}, form->cbOperation},
      {form->Label5, "P&arameters:", form->TabSheet1, {6, 140, 56, 13}, form->sgParams},
      {form->Label8, "Cyc&les:", form->TabSheet1, {28, 374, 34, 13}, form->seCycles},
      {form->bExecute, "&Execute", form->TabSheet1, {145, 368, 75, 25}, nullptr},
      {form->bOK, "OK", form.get(), {495, 442, 75, 25}, nullptr},
      {form->Button4, "Save Test", form.get(), {6, 442, 88, 25}, nullptr},
      {form->bLoad, "Load Test", form.get(), {102, 442, 88, 25}, nullptr},
      {form->cbReloadAllInfo, "Reload All Info", form.get(), {198, 446, 97, 17}, nullptr},
  };
  // The column of controls beside the labels moves right when the font needs it to.
  const int indent = form->cbURI->x() - 66;
  EXPECT_GE(indent, 0);
  EXPECT_LT(indent, 40);
  for (const auto& c : controls) {
    const std::string name = c.Widget->objectName().toStdString();
    const auto* label = qobject_cast<QLabel*>(c.Widget);
    const QString caption =
        label ? label->text() : qobject_cast<QAbstractButton*>(c.Widget)->text();
    EXPECT_EQ(caption.toStdString(), c.Caption) << name;
    EXPECT_EQ(c.Widget->parentWidget(), c.Parent) << name;
    if (label) {
      EXPECT_EQ(label->buddy(), c.Buddy) << name;
    }
    // Where the design puts them, but text that needs more room gets it: labels grow to the
    // left of their right edge and in height about their middle, the check box to the right
    // and down. Controls anchored to the page's right or bottom follow the page's real size.
    const bool bottom = c.Widget == form->Label8 || c.Widget == form->bExecute;
    const bool right = c.Widget == form->bConnect;
    const bool column = c.Parent == form->TabSheet1 && !right;
    const QRect place =
        c.Place.translated((right ? form->TabSheet1->width() - 557 : 0) + (column ? indent : 0),
                           bottom ? form->TabSheet1->height() - 405 : 0);
    const QRect at = c.Widget->geometry();
    if (label) {
      EXPECT_EQ(at.right(), place.right()) << name;
      EXPECT_GE(at.width(), label->sizeHint().width()) << name;
      EXPECT_GE(at.left(), 0) << name;
      EXPECT_LE(std::abs(at.center().y() - place.center().y()), 1) << name;
    } else if (c.Widget == form->cbReloadAllInfo) {
      EXPECT_EQ(at.topLeft(), place.topLeft()) << name;
      EXPECT_GE(at.width(), std::max(place.width(), c.Widget->sizeHint().width())) << name;
      EXPECT_GE(at.height(), place.height()) << name;
    } else {
      EXPECT_EQ(at, place) << name;
    }
  }
  EXPECT_EQ(form->PageControl1->geometry(), QRect(5, 3, 565, 433));
  EXPECT_FALSE(form->bOK->icon().isNull() && form->Button4->icon().isNull());
  EXPECT_TRUE(form->bOK->icon().isNull());
  for (QPushButton* b : {form->bConnect, form->bExecute, form->Button4, form->bLoad}) {
    EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
  }

  // The lists: editable, unsorted, empty, with no text.
  for (TComboBox* box : {form->cbURI, form->cbService, form->cbPort, form->cbOperation}) {
    EXPECT_TRUE(box->isEditable());
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(box->Text(), "");
  }
  EXPECT_EQ(form->seCycles->minimum(), 1);
  EXPECT_EQ(form->seCycles->maximum(), 10000);
  EXPECT_EQ(form->seCycles->value(), 1);
  EXPECT_FALSE(form->cbReloadAllInfo->isChecked());

  // The grid: the name, the value and what an output must hold; five empty rows, the name
  // column fixed.
  EXPECT_EQ(form->sgParams->columnCount(), 3);
  EXPECT_EQ(form->sgParams->RowCount(), 5);
  EXPECT_EQ(form->sgParams->columnWidth(0), 160);
  EXPECT_EQ(form->sgParams->rowHeight(0), 18);
  EXPECT_EQ(form->sgParams->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_FALSE(form->sgParams->item(0, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(form->sgParams->item(0, 1)->flags() & Qt::ItemIsEditable);

  // Controls anchored to the right or bottom follow the window's edges.
  const QRect page = form->TabSheet1->rect();
  const QRect uri = form->cbURI->geometry();
  const QRect connect = form->bConnect->geometry();
  const QRect grid = form->sgParams->geometry();
  const QRect cycles = form->seCycles->geometry();
  EXPECT_EQ(QPoint(uri.x(), uri.y()), QPoint(66 + indent, 20));
  EXPECT_EQ(page.width() - connect.right(), 557 - (466 + 84 - 1));
  form->resize(form->width() + 100, form->height() + 50);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->PageControl1->geometry(), QRect(5, 3, 665, 483));
  EXPECT_EQ(form->bOK->geometry(), QRect(595, 492, 75, 25));
  EXPECT_EQ(form->Button4->geometry(), QRect(6, 492, 88, 25));
  EXPECT_EQ(form->cbURI->geometry(), uri.adjusted(0, 0, 100, 0));
  EXPECT_EQ(form->bConnect->geometry(), connect.translated(100, 0));
  EXPECT_EQ(form->sgParams->geometry(), grid.adjusted(0, 0, 100, 50));
  EXPECT_EQ(form->seCycles->geometry(), cycles.translated(0, 50));

  // Tab goes through the page's controls, then the window's.
  Strings order;
  QWidget* w = form->PageControl1;
  for (int i = 0; i < 15; ++i) {
    order.push_back(w->objectName().toStdString());
    do {
      w = w->nextInFocusChain();
    } while (w->focusPolicy() == Qt::NoFocus || w->objectName().isEmpty() ||
             w->objectName().startsWith("qt_") || !w->isVisible());
  }
  EXPECT_EQ(order, (Strings{"PageControl1", "cbURI", "bConnect", "cbService", "cbPort",
                            "cbOperation", "sgParams", "seCycles", "bExecute", "cbSoapAction",
                            "edEndpoint", "bOK", "Button4", "bLoad", "cbReloadAllInfo"}));
  // The "Security..." button sits in the free space beside OK and follows it.
  EXPECT_EQ(form->bSecurity->geometry(), QRect(502, 492, 88, 25));
}

// A keyboard user goes round the whole window with Tab from wherever the focus is, and back
// with Shift+Tab; the parameter grid lets the focus through, from its cells and from a cell being
// edited, while the arrow keys still move between cells and Ctrl+Tab still turns the page.
TEST_F(TesterWindow, TabAndShiftTabGoRoundEveryControlFromEveryControl) {
  const auto form = Open();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  const std::vector<QWidget*> order = {
      form->PageControl1, form->cbURI,        form->bConnect,        form->cbService,
      form->cbPort,       form->cbOperation,  form->sgParams,        form->seCycles,
      form->bExecute,     form->cbSoapAction, form->edEndpoint,      form->bOK,
      form->Button4,      form->bLoad,        form->cbReloadAllInfo, form->bSecurity};
  // The control of the order that holds the focus (an editable list's focus is its text box).
  const auto focused = [&]() -> std::string {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
      if (std::find(order.begin(), order.end(), w) != order.end()) {
        return w->objectName().toStdString();
      }
    }
    return QApplication::focusWidget()
               ? "(" + QApplication::focusWidget()->objectName().toStdString() + ")"
               : "(none)";
  };
  const auto press = [](Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Key, Modifiers);
  };
  const size_t n = order.size();
  for (size_t start = 0; start < n; ++start) {
    SCOPED_TRACE(order[start]->objectName().toStdString());
    for (const bool back : {false, true}) {
      order[start]->setFocus(Qt::TabFocusReason);
      ASSERT_EQ(focused(), order[start]->objectName().toStdString());
      Strings expected;
      Strings seen;
      for (size_t step = 1; step <= n; ++step) {
        expected.push_back(
            order[(back ? start + n - step : start + step) % n]->objectName().toStdString());
        press(back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        seen.push_back(focused());
      }
      EXPECT_EQ(seen, expected) << (back ? "Shift+Tab" : "Tab");
    }
  }

  // Inside the grid the arrow keys move from cell to cell.
  form->sgParams->setFocus(Qt::TabFocusReason);
  form->sgParams->setCurrentCell(0, 1);
  press(Qt::Key_Down);
  EXPECT_EQ(form->sgParams->currentRow(), 1);
  EXPECT_EQ(focused(), "sgParams");

  // Tab from a cell being edited keeps the value and goes on to the cycle count; Shift+Tab goes
  // back to the operation.
  for (const bool back : {false, true}) {
    form->sgParams->setFocus(Qt::TabFocusReason);
    form->sgParams->setCurrentCell(2, 1);
    form->sgParams->editItem(form->sgParams->item(2, 1));
    ASSERT_NE(QApplication::focusWidget(), form->sgParams);
    QTest::keyClicks(QApplication::focusWidget(), back ? "back" : "forth");
    press(back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_EQ(form->sgParams->Cells(1, 2), back ? "back" : "forth");
    EXPECT_EQ(focused(), back ? "cbOperation" : "seCycles");
  }

  // Ctrl+Tab in the grid turns to the next page.
  form->sgParams->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet2);
}

// A password in the WSDL URI stays in the URI box, where the user typed it, and in what is saved
// from it; the window shows it nowhere else: not in its caption, its error boxes or its log.
TEST_F(TesterWindow, CredentialsInTheUriShowOnlyInTheUriBox) {
  TesterService service;
  std::string closed;
  {
    TesterService gone;
    closed = gone.Url();
  }
  const auto withPassword = [](const std::string& Url) {
    return "http://alice:S3cretPW@" + Url.substr(7);
  };
  auto form = Open();
  TTitleRecorder titles(form.get());
  Connect(*form, withPassword(closed) + "?wsdl");
  ASSERT_EQ(dialogs_.Boxes.size(), 1u);
  EXPECT_EQ(form->cbURI->Text(), withPassword(closed) + "?wsdl");

  Type(form->cbURI, withPassword(service.Url()));
  form->cbService->SetText("Calc");
  form->cbPort->SetText("CalcSoapPort");
  form->cbOperation->SetText("Add");
  form->sgParams->SetRowCount(3);
  const Strings names{"a", "b", "OUT Result"};
  for (int row = 0; row < 3; ++row) {
    form->sgParams->SetCells(0, row, names[static_cast<size_t>(row)]);
    form->sgParams->SetCells(1, row, row < 2 ? "1" : "");
  }
  QTest::mouseClick(form->bExecute, Qt::LeftButton);
  EXPECT_EQ(service.Calls(), 1);
  const Strings log = LogLines(*form);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[2], "Testing Calc.CalcSoapPort.Add using WSDL " + service.Url());

  const std::string saved = dir_ / "secret.sst";
  dialogs_.Files.push_back(saved);
  QTest::mouseClick(form->Button4, Qt::LeftButton);
  EXPECT_NE(ReadFile(saved).find("URI=" + withPassword(service.Url())), std::string::npos);

  for (const std::string& text : log) {
    EXPECT_EQ(text.find("S3cretPW"), std::string::npos) << text;
  }
  for (const Strings* shown : {&dialogs_.Boxes, &titles.Titles}) {
    for (const std::string& text : *shown) {
      EXPECT_EQ(text.find("S3cretPW"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(form->windowTitle().toStdString().find("S3cretPW"), std::string::npos);
}

TEST_F(TesterWindow, HistoryIsReadAtStartAndWrittenAtEveryExit) {
  {
    auto form = Open(); // no file yet: no error, an empty list
    EXPECT_EQ(form->cbURI->count(), 0);
  }
  EXPECT_EQ(ReadFile(History()), "");
  dir_.Write("NarvoTester.ini", "http://a/1.wsdl\rhttp://b/2.wsdl\nhttp://c/3.wsdl\r\n");
  {
    auto form = Open();
    EXPECT_EQ(form->cbURI->Items(),
              (Strings{"http://a/1.wsdl", "http://b/2.wsdl", "http://c/3.wsdl"}));
    EXPECT_EQ(form->cbURI->Text(), "");
    QTest::mouseClick(form->bOK, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
  }
  EXPECT_EQ(ReadFile(History()), "http://a/1.wsdl\r\nhttp://b/2.wsdl\r\nhttp://c/3.wsdl\r\n");
  fs::remove(History());
  Open().reset();
  EXPECT_EQ(ReadFile(History()), "");
  EXPECT_TRUE(dialogs_.Boxes.empty());
}

TEST_F(TesterWindow, UnreadableHistoryIsReportedAndLeftAlone) {
  fs::create_directory(History());
  Open().reset();
  ASSERT_EQ(dialogs_.Boxes.size(), 1u); // at start only: nothing is written over it at the end
  EXPECT_NE(dialogs_.Boxes[0].find(History()), std::string::npos) << dialogs_.Boxes[0];
  EXPECT_TRUE(fs::is_directory(History()));
}

TEST_F(TesterWindow, ConnectListsTheServicesAndSelectsNothing) {
  auto form = Open();
  TTitleRecorder titles(form.get());
  Connect(*form, kTesterWsdl);
  EXPECT_EQ(titles.Titles,
            (Strings{"Narvo Tester - Reading WSDL file. Please Wait...", "Narvo Tester"}));
  EXPECT_EQ(form->cbService->Items(), (Strings{"Calc", "Other"}));
  EXPECT_EQ(form->cbService->ItemIndex(), -1);
  EXPECT_EQ(form->cbService->Text(), "");
  EXPECT_EQ(form->cbURI->Items(), Strings{kTesterWsdl});
  EXPECT_TRUE(form->WSDLReader->Active());

  // Setting an index from code runs no change handler.
  form->cbService->SetItemIndex(0);
  EXPECT_EQ(form->cbService->Text(), "Calc");
  EXPECT_EQ(form->cbPort->count(), 0);

  // The texts typed before are emptied by the next Connect; the grid is not touched.
  Type(form->cbPort, "typed port");
  form->sgParams->SetCells(0, 0, "kept");
  Connect(*form, kTesterWsdl);
  EXPECT_EQ(form->cbPort->Text(), "");
  EXPECT_EQ(form->sgParams->Cells(0, 0), "kept");
  EXPECT_EQ(form->cbURI->count(), 1);
  EXPECT_TRUE(dialogs_.Boxes.empty());
}

// A document/literal wrapped operation lists its wrappers' children, not the wrappers; the
// SOAPAction and endpoint chosen go into the saved test and come back with it.
TEST_F(TesterWindow, DocumentLiteralGridAndCallSettingsRoundTrip) {
  const std::string wsdl = std::string(NARVO_FIXTURES) + "/narvotester/DocLit.wsdl";
  auto form = Open();
  Choose(*form, wsdl, 0, 0, 0);
  ASSERT_TRUE(dialogs_.Boxes.empty()) << dialogs_.Boxes[0];
  EXPECT_EQ(GridNames(*form), (Strings{"a", "b", "OUT AddResult"}));
  EXPECT_EQ(form->cbSoapAction->Text(), "Binding's default");

  form->cbSoapAction->SetItemIndex(2);
  form->edEndpoint->setText("http://127.0.0.1:9/other");
  const std::string file = dir_ / "doclit.sst";
  form->SaveTest(file);
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("Operation=Add\nSOAPAction=wsdl\nEndpoint=http://127.0.0.1:9/other\n"),
            std::string::npos)
      << text;

  auto again = Open();
  again->LoadTest(file);
  EXPECT_EQ(again->cbSoapAction->Text(), "WSDL's");
  EXPECT_EQ(again->edEndpoint->text().toStdString(), "http://127.0.0.1:9/other");
  again->cbSoapAction->SetText("urn:typed#Add");
  again->edEndpoint->clear();
  again->SaveTest(file);
  EXPECT_NE(ReadFile(file).find("Operation=Add\nSOAPAction=urn:typed#Add\n\n"), std::string::npos)
      << ReadFile(file);
}

// A SOAP 1.2 port is offered in document order. With a user set in the "Security..." dialog and
// no NARVO_PASSWORD, the first run asks the password through the seam and the session keeps it
// for every later run, the load run's included; every call's token verifies; the saved test has
// the user and never the password. A cancelled prompt runs nothing and shows no error.
TEST_F(TesterWindow, Soap12PortWithAUserAsksThePasswordOnceAndNeverSavesIt) {
  const narvo::test::PasswordVariableScope unset(std::nullopt);
  const std::string password = "typed pw";
  narvo::test::Soap12Service service(password);
  auto form = Open();
  Connect(*form, narvo::test::kSoap12Wsdl);
  Pick(form->cbService, 0);
  EXPECT_EQ(form->cbPort->Items(), (Strings{"CalcPort12", "CalcPort"}));
  Pick(form->cbPort, 0);
  Pick(form->cbOperation, 0);
  ASSERT_EQ(GridNames(*form), (Strings{"a", "b", "OUT AddResult"}));
  form->sgParams->SetCells(1, 0, "2");
  form->sgParams->SetCells(1, 1, "3");
  form->edEndpoint->setText(QString::fromStdString(service.Url()));

  QTimer::singleShot(0, form.get(), [] {
    auto* dialog = dynamic_cast<TSecurityDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->edUser->setText("alice");
    dialog->cbPasswordType->setCurrentIndex(0);
    dialog->accept();
  });
  QTest::mouseClick(form->bSecurity, Qt::LeftButton);
  EXPECT_EQ(form->User(), "alice");
  EXPECT_EQ(form->PasswordType(), TPasswordType::Digest);

  dialogs_.Passwords = {password};
  form->bExecuteClick();
  form->bExecuteClick();
  EXPECT_EQ(dialogs_.PasswordLabels, Strings{"Password for user \"alice\":"});
  EXPECT_NE(LogLines(*form).size(), 0u);
  for (const std::string& line : LogLines(*form)) {
    EXPECT_EQ(line.find(password), std::string::npos) << line;
  }

  form->TabLoad->bLoadStartClick();
  QElapsedTimer waited;
  waited.start();
  while (form->TabLoad->Running() && waited.elapsed() < 20000) {
    QTest::qWait(20);
  }
  form->TabLoad->StopAndWait();
  const std::vector<narvo::test::TSeenCall> seen = service.Seen();
  ASSERT_GE(seen.size(), 3u);
  for (const auto& call : seen) {
    EXPECT_EQ(call.ContentType.rfind("application/soap+xml", 0), 0u) << call.ContentType;
    EXPECT_EQ(call.User, "alice");
    EXPECT_TRUE(call.DigestMatches) << call.Body;
  }
  EXPECT_EQ(dialogs_.PasswordLabels.size(), 1u);

  const std::string file = dir_ / "secure.sst";
  form->SaveTest(file);
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("\n[Security]\nUser=alice\nPasswordType=Digest\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find(password), std::string::npos) << text;

  // Another user is asked again; cancelling sends nothing and shows nothing.
  const size_t calls = service.Seen().size();
  form->SetCredentials("bob", TPasswordType::Text);
  form->PageControl1->setCurrentIndex(0);
  dialogs_.Passwords = {std::nullopt};
  QTest::mouseClick(form->bExecute, Qt::LeftButton);
  EXPECT_EQ(dialogs_.PasswordLabels.back(), "Password for user \"bob\":");
  EXPECT_EQ(service.Seen().size(), calls);
  EXPECT_EQ(form->PageControl1->currentIndex(), 0);
  EXPECT_TRUE(dialogs_.Boxes.empty()) << dialogs_.Boxes[0];

  // With NARVO_PASSWORD nothing is asked; a loaded test brings its user back.
  const narvo::test::PasswordVariableScope set(password);
  auto again = Open();
  again->LoadTest(file);
  EXPECT_EQ(again->User(), "alice");
  again->bExecuteClick();
  EXPECT_EQ(dialogs_.PasswordLabels.size(), 2u);
  EXPECT_TRUE(service.Seen().back().DigestMatches);
}

TEST_F(TesterWindow, SameUriInOtherLetterCaseIsRememberedOnce) {
  TesterService service;
  auto form = Open();
  const std::string url = service.Url();
  std::string upper = url;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  Connect(*form, url);
  // The lists and the calls' bindings come from one read of the document.
  EXPECT_EQ(service.Server().RequestCount(), 1u);
  Connect(*form, upper);
  EXPECT_EQ(service.Server().RequestCount(), 2u);
  EXPECT_EQ(form->cbURI->Items(), Strings{url});
  EXPECT_EQ(form->cbService->Items(), (Strings{"Calc", "Other"}));
  EXPECT_TRUE(dialogs_.Boxes.empty());
}

TEST_F(TesterWindow, FailedReadShowsTheErrorAndLeavesTheHistoryAlone) {
  auto form = Open();
  Connect(*form, kTesterWsdl);
  Pick(form->cbService, 0);
  const std::string missing = dir_ / "missing.wsdl";
  Connect(*form, missing);
  ASSERT_EQ(dialogs_.Boxes.size(), 1u);
  EXPECT_EQ(dialogs_.Boxes[0], "Cannot read WSDL file (source: " + missing + ")");
  EXPECT_EQ(form->windowTitle(), "Narvo Tester");
  EXPECT_EQ(form->cbURI->Items(), Strings{kTesterWsdl});
  EXPECT_EQ(form->cbService->count(), 0);
  EXPECT_EQ(form->cbPort->count(), 0);
  // Still usable.
  Connect(*form, kTesterWsdl);
  EXPECT_EQ(form->cbService->count(), 2);
}

TEST_F(TesterWindow, CascadeFillsTheGridAndKeepsTextsUntilPicked) {
  auto form = Open();
  Connect(*form, kTesterWsdl);
  Pick(form->cbService, 0);
  EXPECT_EQ(form->cbPort->Items(), (Strings{"CalcSoapPort", "Backup"}));
  EXPECT_EQ(form->cbPort->Text(), "");
  Pick(form->cbPort, 0);
  EXPECT_EQ(form->cbOperation->Items(), (Strings{"Add", "Mix", "Echo", "Ping"}));
  Pick(form->cbOperation, 1);
  // Input, input-and-output and output parts.
  EXPECT_EQ(GridNames(*form), (Strings{"a", "b", "OUT c"}));
  EXPECT_EQ(GridValues(*form), (Strings{"", "", ""}));

  form->sgParams->item(0, 1)->setText("typed");
  Pick(form->cbPort, 1);
  EXPECT_EQ(form->cbOperation->Items(), Strings{"Echo"});
  EXPECT_EQ(form->cbOperation->Text(), "Mix");
  EXPECT_EQ(GridNames(*form), (Strings{"a", "b", "OUT c"}));
  EXPECT_EQ(form->sgParams->Cells(1, 0), "typed");
  Pick(form->cbOperation, 0);
  EXPECT_EQ(GridNames(*form), (Strings{"text", "OUT Result"}));
  EXPECT_EQ(GridValues(*form), (Strings{"", ""}));

  // Another service: the lists below are rebuilt, their texts stay.
  Pick(form->cbService, 1);
  EXPECT_EQ(form->cbPort->Items(), Strings{"OtherSoapPort"});
  EXPECT_EQ(form->cbOperation->count(), 0);
  EXPECT_EQ(form->cbPort->Text(), "Backup");
  EXPECT_EQ(form->cbOperation->Text(), "Echo");
  EXPECT_TRUE(dialogs_.Boxes.empty());
}

TEST_F(TesterWindow, OperationWithoutParametersKeepsOneRowAsItWas) {
  auto form = Open();
  Choose(*form, kTesterWsdl, 0, 0, 0);
  form->sgParams->item(0, 1)->setText("7");
  Pick(form->cbOperation, 3); // Ping
  EXPECT_EQ(form->sgParams->RowCount(), 1);
  EXPECT_EQ(form->sgParams->Cells(0, 0), "a");
  EXPECT_EQ(form->sgParams->Cells(1, 0), "7");
}

TEST_F(TesterWindow, NothingSelectedAboveIsAnIndexErrorAndTheWindowGoesOn) {
  auto form = Open();
  Choose(*form, kTesterWsdl, 0, 0, 0);
  // The service is typed rather than picked (a text that names no entry), then a port is
  // picked.
  Type(form->cbService, "Calculator");
  EXPECT_EQ(form->cbService->ItemIndex(), -1);
  Pick(form->cbPort, 1);
  ASSERT_EQ(dialogs_.Boxes.size(), 1u);
  EXPECT_EQ(dialogs_.Boxes[0], "List index out of bounds (-1)");
  EXPECT_EQ(form->cbOperation->count(), 0); // emptied before the error
  EXPECT_EQ(form->cbOperation->Text(), "Add");
  // Picking the service again mends it.
  Pick(form->cbService, 1);
  Pick(form->cbService, 0);
  Pick(form->cbPort, 0);
  EXPECT_EQ(form->cbOperation->count(), 4);
  EXPECT_EQ(dialogs_.Boxes.size(), 1u);
}

TEST_F(TesterWindow, ExecuteLogsEveryRunOnTheResultsPage) {
  TesterService service;
  auto form = Open();
  Choose(*form, service.Url(), 0, 0, 0); // Calc.CalcSoapPort.Add
  form->sgParams->item(0, 1)->setText("20");
  form->sgParams->item(1, 1)->setText("22");
  Type(form->seCycles, "2");
  QTest::mouseClick(form->bExecute, Qt::LeftButton);
  EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet2);
  EXPECT_EQ(form->windowTitle(), "Narvo Tester");
  ASSERT_TRUE(dialogs_.Boxes.empty()) << dialogs_.Boxes[0];
  Strings first = LogLines(*form);
  const Strings expectedHead{"************* Stress test started ************* ",
                             "",
                             "Testing Calc.CalcSoapPort.Add using WSDL " + service.Url(),
                             "Parameters",
                             "  a=\"20\"",
                             "  b=\"22\"",
                             "",
                             "Cycle 1 results:",
                             "   Result=\"42\"",
                             "Cycle 2 results:",
                             "   Result=\"42\"",
                             ""};
  ASSERT_EQ(first.size(), expectedHead.size() + 8);
  EXPECT_EQ(Strings(first.begin(), first.begin() + 12), expectedHead);
  EXPECT_EQ(first[12].rfind("Started at ", 0), 0u);
  EXPECT_EQ(first[15], "Total requests 2");
  EXPECT_EQ(Strings(first.end() - 3, first.end()),
            (Strings{"", "************* Stress test completed ************* ", ""}));
  EXPECT_EQ(service.Calls(), 2);

  // A second run follows the first; a fault ends the third, keeping the log.
  form->PageControl1->setCurrentIndex(0);
  QTest::mouseClick(form->bExecute, Qt::LeftButton);
  Strings both = LogLines(*form);
  EXPECT_EQ(both.size(), 2 * first.size());
  EXPECT_EQ(both[first.size()], "************* Stress test started ************* ");
  service.FaultOn(6);
  form->PageControl1->setCurrentIndex(0);
  QTest::mouseClick(form->bExecute, Qt::LeftButton);
  ASSERT_EQ(dialogs_.Boxes.size(), 1u);
  EXPECT_EQ(dialogs_.Boxes[0], "Server busy");
  EXPECT_EQ(form->windowTitle(), "Narvo Tester");
  const Strings all = LogLines(*form);
  EXPECT_EQ(Strings(all.end() - 3, all.end()),
            (Strings{"Cycle 1 results:", "   Result=\"42\"", "Cycle 2 failed: Server busy"}));
}

TEST_F(TesterWindow, CycleCountBelowOneIsRaisedWhenTheUserLeavesTheBox) {
  TesterService service;
  auto form = Open();
  Choose(*form, service.Url(), 0, 0, 0);
  Type(form->seCycles, "0");
  QTest::mouseClick(form->bExecute, Qt::LeftButton); // the click takes the focus first
  ASSERT_TRUE(dialogs_.Boxes.empty()) << dialogs_.Boxes[0];
  EXPECT_EQ(form->seCycles->value(), 1);
  const Strings log = LogLines(*form);
  EXPECT_NE(std::find(log.begin(), log.end(), "Total requests 1"), log.end());
  EXPECT_EQ(service.Calls(), 1);
}

TEST_F(TesterWindow, SaveAndLoadThroughTheDialogs) {
  auto form = Open();
  Choose(*form, kTesterWsdl, 0, 0, 1); // Mix: a, b, OUT c
  form->sgParams->item(0, 1)->setText("x y");
  form->sgParams->item(1, 1)->setText("   ");
  form->seCycles->setValue(25);
  const std::string file = dir_ / "mix.sst";
  dialogs_.Files = {std::nullopt, file};
  QTest::mouseClick(form->Button4, Qt::LeftButton); // cancelled: nothing written
  EXPECT_FALSE(fs::exists(file));
  QTest::mouseClick(form->Button4, Qt::LeftButton);
  EXPECT_EQ(ReadFile(file), "[Connection]\nURI=" + kTesterWsdl +
                                "\nServices=Calc\nPort=CalcSoapPort\nOperation=Mix\n\n"
                                "[Parameters]\na=x y\nb=[Empty]\nOUT c=[Empty]\n\n"
                                "[Stress Test Parameters]\nCycles=25\n");
  ASSERT_EQ(dialogs_.Asked.size(), 2u);
  EXPECT_EQ(dialogs_.Asked[0].Kind, "save");
  EXPECT_EQ(dialogs_.Asked[0].Filter, "SOAP Stress Test|*.sst");
  EXPECT_EQ(dialogs_.Asked[0].DefaultExt, "sst");
  EXPECT_EQ(dialogs_.Asked[0].Start, ExeDir() + "/");

  // Change everything, then load without reading the WSDL: the texts alone come back.
  Type(form->cbURI, "other");
  Type(form->cbOperation, "Echo");
  form->sgParams->SetRowCount(6);
  form->seCycles->setValue(3);
  dialogs_.Files = {file};
  QTest::mouseClick(form->bLoad, Qt::LeftButton);
  EXPECT_EQ(dialogs_.Asked.back().Kind, "open");
  EXPECT_EQ(dialogs_.Asked.back().DefaultExt, "sst");
  EXPECT_EQ(form->cbURI->Text(), kTesterWsdl);
  EXPECT_EQ(form->cbOperation->Text(), "Mix");
  EXPECT_EQ(GridNames(*form), (Strings{"a", "b", "OUT c"}));
  EXPECT_EQ(GridValues(*form), (Strings{"x y", "", ""}));
  EXPECT_EQ(form->seCycles->value(), 25);
  EXPECT_EQ(form->cbOperation->count(), 4); // the lists stay as they were
  EXPECT_TRUE(dialogs_.Boxes.empty());
}

TEST_F(TesterWindow, LoadWithReloadPicksThroughTheCascade) {
  TesterService service;
  auto form = Open();
  const std::string file =
      dir_.Write("t.sst", "[Connection]\nURI=" + service.Url() +
                              "\nServices=calc\nPort=CALCSOAPPORT\nOperation=echo\n[Parameters]\n"
                              "text=hello\nOUT Result=[Empty]\nextra=[Empty]\n"
                              "[Stress Test Parameters]\nCycles=0x10\n");
  form->cbReloadAllInfo->setChecked(true);
  dialogs_.Files = {file};
  QTest::mouseClick(form->bLoad, Qt::LeftButton);
  ASSERT_TRUE(dialogs_.Boxes.empty()) << dialogs_.Boxes[0];
  EXPECT_EQ(form->cbService->ItemIndex(), 0);
  EXPECT_EQ(form->cbPort->ItemIndex(), 0);
  EXPECT_EQ(form->cbOperation->ItemIndex(), 2);
  EXPECT_EQ(form->cbOperation->Text(), "Echo");
  // The rows come from the file, not from the WSDL.
  EXPECT_EQ(GridNames(*form), (Strings{"text", "OUT Result", "extra"}));
  EXPECT_EQ(GridValues(*form), (Strings{"hello", "", ""}));
  EXPECT_EQ(form->seCycles->value(), 16);
  EXPECT_EQ(form->cbURI->Items(), Strings{service.Url()});
}

// A name the WSDL lacks stops the load with an error that names it; the window keeps what it
// held.
TEST_F(TesterWindow, LoadWithReloadStopsAtANameTheWsdlLacks) {
  const struct {
    const char* Service;
    const char* Port;
    const char* Operation;
    const char* Message;
  } cases[] = {
      {"Gone", "CalcSoapPort", "Add", "Service \"Gone\" not found; the document has: Calc, Other"},
      {"Calc", "NoSuchPort", "Add",
       "Port \"NoSuchPort\" not found in service \"Calc\"; it has: CalcSoapPort, Backup"},
      {"Calc", "CalcSoapPort", "Nope",
       "Operation \"Nope\" not found in port \"CalcSoapPort\"; it has: Add, Mix, Echo, Ping"},
      // The test's letter case does not matter, as in the lists; the error is the port's.
      {"CALC", "calcsoapport", "Nope",
       "Operation \"Nope\" not found in port \"CalcSoapPort\"; it has: Add, Mix, Echo, Ping"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    auto form = Open();
    dialogs_.Boxes.clear();
    form->sgParams->SetCells(0, 0, "before");
    form->seCycles->setValue(9);
    const std::string file =
        dir_.Write("gone.sst", "[Connection]\nURI=" + kTesterWsdl + "\nServices=" + c.Service +
                                   "\nPort=" + c.Port + "\nOperation=" + c.Operation +
                                   "\n[Parameters]\na=1\n[Stress Test Parameters]\nCycles=5\n");
    form->cbReloadAllInfo->setChecked(true);
    dialogs_.Files = {file};
    QTest::mouseClick(form->bLoad, Qt::LeftButton);
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(dialogs_.Boxes[0], c.Message);
    EXPECT_EQ(form->cbURI->Text(), kTesterWsdl);
    EXPECT_EQ(form->cbService->count(), 2);
    EXPECT_EQ(form->sgParams->Cells(0, 0), "before");
    EXPECT_EQ(form->seCycles->value(), 9);
  }
}

} // namespace
