// The tester's window as a workbench, driven under Qt's off-screen platform against services on
// loopback: the "Exchange" page after a call, a fault and a transport failure; Stop and the
// per-call time-out while the window keeps running its events; the parameter grid's expected
// column, checked after every call and kept in the test file.
#include "LoopbackServer.h"
#include "QtTestApp.h"
#include "TempDir.h"
#include "TesterService.h"

#include "Dialogs.h"
#include "fMainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <regex>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::ReadFile;
using narvo::test::RecordedRequest;
using narvo::test::TempDir;
using narvo::test::TesterService;

namespace {

using Strings = std::vector<std::string>;

[[maybe_unused]] auto* const kQt =
    ::testing::AddGlobalTestEnvironment(new narvo::test::QtTestEnvironment("Narvo Tester"));

// Answers the dialogs in place of a user: every box shown is kept, save dialogs take the next
// file name.
class TTestDialogs : public IDialogs {
public:
  Strings Boxes;
  std::deque<std::string> Files;

  void Information(QWidget*, const QString& Text) override {
    Boxes.push_back("information: " + Text.toStdString());
  }
  void Error(QWidget*, const QString& Text) override { Boxes.push_back(Text.toStdString()); }
  void ShowException(QWidget*, const QString& Text) override {
    Boxes.push_back(Text.toStdString());
  }
  bool SelectDirectory(QWidget*, const QString&, QString&) override { return false; }
  bool OpenFile(QWidget*, const QString&, const QString&, QString&) override { return false; }
  bool SaveFile(QWidget*, const QString&, const QString&, QString& Name) override {
    if (Files.empty()) {
      ADD_FAILURE() << "unexpected save dialog";
      return false;
    }
    Name = QString::fromStdString(Files.front());
    Files.pop_front();
    return true;
  }
  bool Password(QWidget*, const QString&, QString&) override {
    ADD_FAILURE() << "unexpected password prompt";
    return false;
  }
};

// A service that takes every call and answers it after DelayMs, or never (Hang); its WSDL is
// not there, so the window's test runs from its texts.
class SlowService {
public:
  SlowService(int DelayMs, bool Hang) {
    server_.SetHandler([DelayMs, Hang](const RecordedRequest& Request) {
      CannedResponse answer;
      if (Request.Method == "GET") {
        answer.Status = 404;
        return answer;
      }
      answer.DelayMs = DelayMs;
      answer.Hang = Hang;
      answer.Body = narvo::test::RpcResponse("Add", "<Result>5</Result>");
      return answer;
    });
  }
  std::string Url() const { return server_.Url("/calc"); }
  size_t Calls() const { return server_.RequestCount(); }

private:
  LoopbackServer server_;
};

class Workbench : public ::testing::Test {
protected:
  TempDir dir_;
  TTestDialogs dialogs_;
  TDialogsOverride override_{dialogs_};

  std::unique_ptr<TForm1> Open() {
    std::filesystem::create_directories(dir_ / "bin");
    auto form = std::make_unique<TForm1>(TForm1Options{dir_ / "NarvoTester.ini", dir_ / "bin"});
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }
  // Calc.CalcSoapPort.Add(a, b) -> Result at Url, typed in without reading a WSDL.
  static void AddTest(TForm1& Form, const std::string& Url, int Cycles) {
    Form.cbURI->SetText(Url);
    Form.cbService->SetText("Calc");
    Form.cbPort->SetText("CalcSoapPort");
    Form.cbOperation->SetText("Add");
    Form.sgParams->SetRowCount(3);
    const Strings names{"a", "b", "OUT Result"};
    const Strings values{"2", "3", ""};
    for (int row = 0; row < 3; ++row) {
      Form.sgParams->SetCells(0, row, names[static_cast<size_t>(row)]);
      Form.sgParams->SetCells(1, row, values[static_cast<size_t>(row)]);
    }
    Form.seCycles->setValue(Cycles);
  }
  static Strings LogLines(const TForm1& Form) {
    const QStringList lines = Form.Memo->toPlainText().split('\n');
    Strings out;
    for (const QString& line : lines) {
      out.push_back(line.toStdString());
    }
    return out;
  }
  static std::string Exchange(const TForm1& Form) {
    return Form.memoExchange->toPlainText().toStdString();
  }
};

// The page holds the last call of a run, the failing one after a fault or a transport failure;
// Copy and Save... hand on exactly what it shows.
TEST_F(Workbench, ExchangePageShowsTheCallAFaultAndATransportFailure) {
  TesterService service;
  auto form = Open();
  EXPECT_EQ(form->PageControl1->tabText(3), "Exchange");
  EXPECT_FALSE(form->bCopyExchange->isEnabled());
  AddTest(*form, service.Url(), 2);
  QTest::mouseClick(form->bExecute, Qt::LeftButton);
  ASSERT_TRUE(dialogs_.Boxes.empty()) << dialogs_.Boxes[0];
  EXPECT_EQ(form->lExchange->text().toStdString(), "Cycle 2: request and answer");
  std::string text = Exchange(*form);
  EXPECT_EQ(text.rfind("==> POST " + service.Url() + "\n", 0), 0u) << text;
  EXPECT_NE(text.find("SOAPAction: "), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n +<a[^>]*>2</a>\n +<b[^>]*>3</b>\n"))) << text;
  EXPECT_NE(text.find("<== HTTP/1.1 200"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n +<Result>5</Result>\n"))) << text;

  QTest::mouseClick(form->bCopyExchange, Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), text);
  const std::string saved = dir_ / "exchange.txt";
  dialogs_.Files.push_back(saved);
  QTest::mouseClick(form->bSaveExchange, Qt::LeftButton);
  EXPECT_EQ(ReadFile(saved), text);

  // A fault in the second call: the page shows that call, the log says why.
  service.FaultOn(4);
  QTest::mouseClick(form->bExecute, Qt::LeftButton);
  ASSERT_EQ(dialogs_.Boxes, Strings{"Server busy"});
  EXPECT_EQ(form->lExchange->text().toStdString(), "Cycle 2 (failed): request and answer");
  text = Exchange(*form);
  EXPECT_NE(text.find("<== HTTP/1.1 500"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n +<faultstring>Server busy</faultstring>")))
      << text;
  EXPECT_EQ(LogLines(*form).back(), "Cycle 2 failed: Server busy");

  // Nothing listens: the page shows the request and how it failed.
  std::string closed;
  {
    TesterService gone;
    closed = gone.Url();
  }
  AddTest(*form, closed, 1);
  QTest::mouseClick(form->bExecute, Qt::LeftButton);
  ASSERT_EQ(dialogs_.Boxes.size(), 2u);
  EXPECT_EQ(form->lExchange->text().toStdString(), "Cycle 1 (failed): request and answer");
  text = Exchange(*form);
  EXPECT_EQ(text.rfind("==> POST " + closed + "\n", 0), 0u) << text;
  EXPECT_NE(text.find("<== error: "), std::string::npos) << text;
  EXPECT_EQ(LogLines(*form).back(), "Cycle 1 failed: " + dialogs_.Boxes[1]);
}

// Stop, clicked while a long run against a slow service goes on, ends it after the call in hand:
// the window ran its events meanwhile, with Execute off, and the log says how far it got.
TEST_F(Workbench, StopEndsARunAgainstASlowServiceSoon) {
  SlowService service(100, false);
  auto form = Open();
  AddTest(*form, service.Url(), 10000);
  bool sawRunning = false;
  QElapsedTimer clock;
  qint64 stoppedAt = -1;
  QTimer::singleShot(400, form.get(), [&] {
    sawRunning = form->Running() && !form->bExecute->isEnabled() && form->bStop->isEnabled();
    stoppedAt = clock.elapsed();
    QTest::mouseClick(form->bStop, Qt::LeftButton);
  });
  clock.start();
  QTest::mouseClick(form->bExecute, Qt::LeftButton);
  const qint64 endedAt = clock.elapsed();
  ASSERT_TRUE(dialogs_.Boxes.empty()) << dialogs_.Boxes[0];
  EXPECT_TRUE(sawRunning);
  ASSERT_GE(stoppedAt, 0);
  EXPECT_LT(endedAt - stoppedAt, 3000); // one call of 100 ms in hand, on a busy machine
  EXPECT_FALSE(form->Running());
  EXPECT_TRUE(form->bExecute->isEnabled());
  EXPECT_FALSE(form->bStop->isEnabled());

  const Strings log = LogLines(*form);
  std::smatch m;
  int k = -1;
  for (const std::string& line : log) {
    if (std::regex_match(line, m, std::regex("Stress test stopped after ([0-9]+) cycles"))) {
      k = std::stoi(m[1]);
    }
  }
  ASSERT_GE(k, 1);
  EXPECT_LT(k, 100);
  EXPECT_EQ(static_cast<int>(service.Calls()), k);
  EXPECT_NE(std::find(log.begin(), log.end(), "Total requests " + std::to_string(k)), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Cycle " + std::to_string(k) + " results:"),
            log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "Cycle " + std::to_string(k + 1) + " results:"),
            log.end());
  EXPECT_TRUE(std::regex_match(form->lTiming->text().toStdString(),
                               std::regex("Call time \\(ms\\): min [0-9.]+, mean [0-9.]+, max "
                                          "[0-9.]+")))
      << form->lTiming->text().toStdString();
  EXPECT_GE(form->lTiming->text().split(' ').at(4).chopped(1).toDouble(), 90.0);

  // Closing the window during a run stops it first, and the window closes when it has ended.
  QTimer::singleShot(300, form.get(), [&] { form->close(); });
  QTest::mouseClick(form->bExecute, Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_FALSE(form->isVisible());
  EXPECT_NE(LogLines(*form).end()[-4].find("Requests per second"), std::string::npos);
}

// The time-out box: a call the service never answers fails after it, the log and a box say so,
// and the test file keeps the box's value.
TEST_F(Workbench, TimeoutEndsACallThatIsNeverAnswered) {
  SlowService service(0, true);
  auto form = Open();
  AddTest(*form, service.Url(), 3);
  form->seTimeout->setValue(0.5);
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(form->bExecute, Qt::LeftButton);
  EXPECT_LT(clock.elapsed(), 10000);
  ASSERT_EQ(dialogs_.Boxes.size(), 1u);
  const Strings log = LogLines(*form);
  EXPECT_EQ(log.back(), "Cycle 1 failed: " + dialogs_.Boxes[0]);
  EXPECT_EQ(service.Calls(), 1u);

  const std::string file = dir_ / "timeout.sst";
  form->SaveTest(file);
  EXPECT_NE(ReadFile(file).find("[Stress Test Parameters]\nCycles=3\nTimeout=0.5\n"),
            std::string::npos)
      << ReadFile(file);
  auto again = Open();
  again->LoadTest(file);
  EXPECT_EQ(again->seTimeout->value(), 0.5);
}

// The grid's third column: what an output row must hold. A value, a pattern, a wrong value; the
// file keeps them as --expect writes them, and what no cell shows comes back on save.
TEST_F(Workbench, ExpectedColumnIsCheckedAfterEveryCallAndKeptInTheTest) {
  TesterService service;
  auto form = Open();
  AddTest(*form, service.Url(), 2);
  form->LoadTest([&] {
    const std::string file = dir_ / "add.sst";
    form->SaveTest(file);
    return file;
  }());
  ASSERT_EQ(form->sgParams->columnCount(), 3);
  EXPECT_FALSE(form->sgParams->item(0, TForm1::ExpectedColumn)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(form->sgParams->item(2, TForm1::ExpectedColumn)->flags() & Qt::ItemIsEditable);

  const struct {
    std::string Cell;
    std::string Failure; // empty: the run passes
  } cases[] = {
      {"5", ""},
      {"~[0-9]+", ""},
      {"4", "Cycle 1 failed: Result is \"5\", expected Result=4"},
      {"~[a-z]+", "Cycle 1 failed: Result is \"5\", expected Result~[a-z]+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Cell);
    dialogs_.Boxes.clear();
    form->sgParams->SetCells(TForm1::ExpectedColumn, 2, c.Cell);
    QTest::mouseClick(form->bExecute, Qt::LeftButton);
    const Strings log = LogLines(*form);
    if (c.Failure.empty()) {
      EXPECT_TRUE(dialogs_.Boxes.empty()) << dialogs_.Boxes[0];
      EXPECT_EQ(log.end()[-5], "Total requests 2");
    } else {
      ASSERT_EQ(dialogs_.Boxes.size(), 1u);
      EXPECT_EQ("Cycle 1 failed: " + dialogs_.Boxes[0], c.Failure);
      EXPECT_EQ(log.back(), c.Failure);
      EXPECT_EQ(log.end()[-2], "   Result=\"5\"");
    }
  }

  // A pattern that cannot be read stops the run before any call, and the log says so too.
  const int calls = service.Calls();
  form->sgParams->SetCells(TForm1::ExpectedColumn, 2, "~[0-9");
  QTest::mouseClick(form->bExecute, Qt::LeftButton);
  ASSERT_EQ(dialogs_.Boxes.size(), 2u);
  EXPECT_EQ(service.Calls(), calls);
  EXPECT_EQ(LogLines(*form).back(), "Stress test failed: " + dialogs_.Boxes[1]);
  EXPECT_NE(dialogs_.Boxes[1].find("the expectation \"Result~[0-9\""), std::string::npos)
      << dialogs_.Boxes[1];
  form->sgParams->SetCells(TForm1::ExpectedColumn, 2, "~[a-z]+");

  // Saved as the load run's keys are written; an expectation no cell can show is kept.
  const std::string file = dir_ / "expect.sst";
  form->SaveTest(file);
  EXPECT_NE(ReadFile(file).find("Cycles=2\nExpect1=Result~[a-z]+\n"), std::string::npos)
      << ReadFile(file);
  std::string text = ReadFile(file);
  text.replace(text.find("Expect1=Result~[a-z]+\n"), 22,
               "Expect1=Result=5\nExpect2=Result~[0-9]\nExpect3=Other=1\n");
  dir_.Write("expect.sst", text);
  auto again = Open();
  again->LoadTest(file);
  EXPECT_EQ(again->sgParams->Cells(TForm1::ExpectedColumn, 2), "5");
  again->SaveTest(file);
  EXPECT_NE(ReadFile(file).find("Expect1=Result=5\nExpect2=Result~[0-9]\nExpect3=Other=1\n"),
            std::string::npos)
      << ReadFile(file);
  // Other=1 names an output the answer lacks.
  QTest::mouseClick(again->bExecute, Qt::LeftButton);
  ASSERT_EQ(dialogs_.Boxes.size(), 3u);
  EXPECT_EQ(LogLines(*again).back(),
            "Cycle 1 failed: the answer has no output \"Other\" (expected Other=1)");
}

} // namespace
