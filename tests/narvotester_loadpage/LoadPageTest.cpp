// The window's "Load" page, driven as a user would under Qt's off-screen platform against the
// tester's loopback service: the page and its controls, a run from Start to its summary and
// plots, Stop and closing the window during a run, options the run refuses, and the load
// options kept in test files through Save Test and Load Test.
#include "../narvotester_load/LoadOptionCases.h"
#include "QtTestApp.h"
#include "TempDir.h"
#include "TesterService.h"

#include "Dialogs.h"
#include "fLoadPage.h"
#include "fMainForm.h"
#include "uLoadReport.h"
#include "uLoadTestFile.h"
#include "uTesterProgram.h"

#include <gtest/gtest.h>

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace narvo;
using narvo::test::TempDir;
using narvo::test::TesterService;

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

[[maybe_unused]] auto* const kQt =
    ::testing::AddGlobalTestEnvironment(new narvo::test::QtTestEnvironment("Narvo Tester"));

// Error boxes are recorded instead of shown; no other dialog is expected here.
class TTestDialogs : public IDialogs {
public:
  Strings Boxes;
  void Information(QWidget*, const QString& Text) override {
    Boxes.push_back("information: " + Text.toStdString());
  }
  void Error(QWidget*, const QString& Text) override { Boxes.push_back(Text.toStdString()); }
  void ShowException(QWidget*, const QString& Text) override {
    Boxes.push_back(Text.toStdString());
  }
  bool SelectDirectory(QWidget*, const QString&, QString&) override { return Unexpected(); }
  bool OpenFile(QWidget*, const QString&, const QString&, QString&) override {
    return Unexpected();
  }
  bool SaveFile(QWidget*, const QString&, const QString&, QString&) override {
    return Unexpected();
  }

private:
  static bool Unexpected() {
    ADD_FAILURE() << "unexpected dialog";
    return false;
  }
};

QLineSeries* Series(QChartView* View, const char* Name) {
  for (QAbstractSeries* s : View->chart()->series()) {
    if (s->objectName() == Name) {
      return qobject_cast<QLineSeries*>(s);
    }
  }
  return nullptr;
}

class LoadPage : public ::testing::Test {
protected:
  TempDir dir_;
  TTestDialogs dialogs_;
  TDialogsOverride override_{dialogs_};
  TesterService service_;

  std::unique_ptr<TForm1> Open() {
    fs::create_directories(dir_ / "bin");
    auto form = std::make_unique<TForm1>(TForm1Options{dir_ / "NarvoTester.ini", dir_ / "bin"});
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }
  // The test as a user leaves it on the Parameters page: Add(20, 22) on the loopback service.
  void FillTest(TForm1& Form) {
    Form.cbURI->SetText(service_.Url());
    Form.cbService->SetText("Calc");
    Form.cbPort->SetText("CalcSoapPort");
    Form.cbOperation->SetText("Add");
    Form.sgParams->SetRowCount(3);
    const Strings cells[] = {{"a", "20"}, {"b", "22"}, {"OUT Result", ""}};
    for (int row = 0; row < 3; ++row) {
      Form.sgParams->SetCells(0, row, cells[row][0]);
      Form.sgParams->SetCells(1, row, cells[row][1]);
    }
    Form.PageControl1->setCurrentWidget(Form.TabLoad);
  }
  static void Type(QWidget* Box, const std::string& Text) {
    Box->setFocus();
    QTest::keyClick(Box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Box, Qt::Key_Backspace);
    QTest::keyClicks(Box, QString::fromStdString(Text));
  }
  // Lines typed into a text box, each ended with the Return key but the last.
  static void TypeLines(QWidget* Box, const Strings& Lines) {
    Type(Box, "");
    for (size_t i = 0; i < Lines.size(); ++i) {
      if (i > 0) {
        QTest::keyClick(Box, Qt::Key_Return);
      }
      QTest::keyClicks(Box, QString::fromStdString(Lines[i]));
    }
  }
  static void Click(QAbstractButton* Button) { QTest::mouseClick(Button, Qt::LeftButton); }
  // Bounded: a run the page does not see end fails the test instead of hanging it.
  static bool WaitForEnd(TLoadPage& Page, int Ms = 60000) {
    return QTest::qWaitFor([&] { return !Page.Running(); }, Ms);
  }
  static std::string Progress(const TLoadPage& Page) {
    return Page.lLoadProgress->text().toStdString();
  }
  // Waits until the progress line shows calls made, as the timer polls them from the run.
  static bool WaitForCalls(TLoadPage& Page) {
    return QTest::qWaitFor(
        [&] {
          const std::string text = Progress(Page);
          return text.rfind("calls ", 0) == 0 && text.rfind("calls 0 ", 0) != 0;
        },
        30000);
  }
};

TEST_F(LoadPage, IsTheThirdPageWithItsControls) {
  auto form = Open();
  ASSERT_EQ(form->PageControl1->count(), 4); // the Exchange page follows it
  EXPECT_EQ(form->PageControl1->tabText(2), "Load");
  EXPECT_EQ(form->PageControl1->widget(2), form->TabLoad);
  EXPECT_EQ(form->TabLoad->objectName(), "TabLoad");
  EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet1); // still opens on Parameters
  for (const char* name :
       {"seConcurrency", "rbCalls", "seCalls", "rbDuration", "edDuration", "edRate", "edWarmup",
        "edEndpoint", "seThreads", "edStages", "edCsvFile", "mGates", "bLoadStart", "bLoadStop",
        "lLoadProgress", "mLoadSummary", "chLatency", "chThroughput"}) {
    const QWidget* w = form->findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_TRUE(form->TabLoad->isAncestorOf(w)) << name;
  }
  TLoadPage& page = *form->TabLoad;
  EXPECT_TRUE(page.bLoadStart->isEnabled());
  EXPECT_FALSE(page.bLoadStop->isEnabled());
  EXPECT_TRUE(page.mLoadSummary->isReadOnly());
  EXPECT_EQ(page.Options(), TLoadPageOptions{}); // the run's own defaults
  EXPECT_TRUE(page.rbCalls->isChecked());
  EXPECT_EQ(page.seCalls->text(), "test's cycles");
  EXPECT_EQ(page.seConcurrency->minimum(), 1);
  // The choice of calls or time enables its own box.
  EXPECT_TRUE(page.seCalls->isEnabled());
  EXPECT_FALSE(page.edDuration->isEnabled());
  form->PageControl1->setCurrentWidget(form->TabLoad);
  Click(page.rbDuration);
  EXPECT_FALSE(page.seCalls->isEnabled());
  EXPECT_TRUE(page.edDuration->isEnabled());

  EXPECT_EQ(Series(page.chLatency, "srLatency"), page.srLatency);
  EXPECT_EQ(Series(page.chThroughput, "srCalls"), page.srCalls);
  EXPECT_EQ(Series(page.chThroughput, "srErrors"), page.srErrors);
  for (QLineSeries* s : {page.srLatency, page.srCalls, page.srErrors}) {
    EXPECT_EQ(s->count(), 0) << s->objectName().toStdString();
  }
}

TEST_F(LoadPage, RunFromStartShowsItsSummaryAndPlots) {
  auto form = Open();
  FillTest(*form);
  TLoadPage& page = *form->TabLoad;
  service_.FaultOn(7); // one failed call, for the errors series
  Type(page.seConcurrency, "4");
  Type(page.seCalls, "300");
  TypeLines(page.mGates, {"calls>=300", "errors<1"});
  Click(page.bLoadStart);
  ASSERT_TRUE(dialogs_.Boxes.empty()) << dialogs_.Boxes[0];
  EXPECT_FALSE(page.bLoadStart->isEnabled());
  EXPECT_TRUE(page.bLoadStop->isEnabled());
  ASSERT_TRUE(WaitForEnd(page));
  EXPECT_TRUE(page.bLoadStart->isEnabled());
  EXPECT_FALSE(page.bLoadStop->isEnabled());
  ASSERT_TRUE(dialogs_.Boxes.empty()) << dialogs_.Boxes[0];

  EXPECT_EQ(service_.Calls(), 300);
  ASSERT_TRUE(page.LastReport().has_value());
  const TLoadReport& report = *page.LastReport();
  EXPECT_EQ(report.Stats.Calls, 300u);
  EXPECT_EQ(report.Stats.Errors, 1u);
  EXPECT_EQ(report.Info.Concurrency, 4);
  EXPECT_EQ(report.Info.Endpoint, service_.Url()); // the test's URI, as Execute posts
  EXPECT_EQ(report.Info.Operation, "Add");
  ASSERT_EQ(report.Gates.size(), 2u);
  EXPECT_TRUE(report.Gates[0].Passed);
  EXPECT_FALSE(report.Gates[1].Passed);

  EXPECT_EQ(Progress(page).rfind("done: calls 300 ", 0), 0u) << Progress(page);
  EXPECT_NE(Progress(page).find("errors 1 "), std::string::npos) << Progress(page);
  EXPECT_EQ(page.mLoadSummary->toPlainText().toStdString(), LoadSummaryText(report));
  EXPECT_NE(page.mLoadSummary->toPlainText().indexOf("FAIL errors<1"), -1);

  // The latency curve: the minimum at 0 %, each point the histogram's value at the percentile
  // its place stands for, up to the maximum where 1/(1-p) reaches the number of calls.
  const TLatencyHistogram& latency = report.Stats.Latency;
  const QList<QPointF> curve = page.srLatency->points();
  ASSERT_GE(curve.size(), 3);
  EXPECT_EQ(curve.size(), static_cast<qsizetype>(PercentileCurve(latency).size()));
  EXPECT_EQ(curve.first(), QPointF(0, static_cast<double>(latency.Min()) / 1e6));
  EXPECT_DOUBLE_EQ(curve.last().x(), std::log10(300.0));
  EXPECT_EQ(curve.last().y(), static_cast<double>(latency.Max()) / 1e6);
  for (qsizetype i = 1; i + 1 < curve.size(); ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    EXPECT_GT(curve[i].x(), curve[i - 1].x());
    EXPECT_GE(curve[i].y(), curve[i - 1].y());
    EXPECT_EQ(curve[i].y(),
              static_cast<double>(latency.ValueAtPercentile(PercentileAt(curve[i].x()))) / 1e6);
  }
  EXPECT_NEAR(PercentileAt(1), 90, 1e-9);
  EXPECT_NEAR(PercentileAt(3), 99.9, 1e-9);
  auto* scale = qobject_cast<QCategoryAxis*>(page.chLatency->chart()->axes(Qt::Horizontal)[0]);
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->categoriesLabels(), (QStringList{"0%", "90%", "99%"}));
  EXPECT_GT(scale->max(), curve.last().x());

  // Calls and errors of every second of the run.
  const auto& seconds = report.Stats.Seconds;
  ASSERT_FALSE(seconds.empty());
  ASSERT_EQ(page.srCalls->count(), static_cast<int>(seconds.size()));
  ASSERT_EQ(page.srErrors->count(), static_cast<int>(seconds.size()));
  double calls = 0;
  double errors = 0;
  for (size_t i = 0; i < seconds.size(); ++i) {
    const QPointF c = page.srCalls->at(static_cast<int>(i));
    const QPointF e = page.srErrors->at(static_cast<int>(i));
    EXPECT_EQ(
        c, QPointF(static_cast<double>(seconds[i].Second), static_cast<double>(seconds[i].Calls)));
    EXPECT_EQ(
        e, QPointF(static_cast<double>(seconds[i].Second), static_cast<double>(seconds[i].Errors)));
    calls += c.y();
    errors += e.y();
  }
  EXPECT_EQ(calls, 300);
  EXPECT_EQ(errors, 1);

  // A second run starts afresh: the plots show only its own calls.
  service_.FaultOn(0);
  Type(page.seCalls, "20");
  page.mGates->clear();
  Click(page.bLoadStart);
  ASSERT_TRUE(WaitForEnd(page));
  ASSERT_TRUE(dialogs_.Boxes.empty()) << dialogs_.Boxes[0];
  EXPECT_EQ(page.LastReport()->Stats.Calls, 20u);
  double second = 0;
  for (const QPointF& p : page.srCalls->points()) {
    second += p.y();
  }
  EXPECT_EQ(second, 20);
  EXPECT_EQ(page.srLatency->points().last().x(), std::log10(20.0));
}

TEST_F(LoadPage, RunWithoutACountMakesTheTestsCycles) {
  auto form = Open();
  FillTest(*form);
  form->seCycles->setValue(9);
  Click(form->TabLoad->bLoadStart);
  ASSERT_TRUE(WaitForEnd(*form->TabLoad));
  ASSERT_TRUE(dialogs_.Boxes.empty()) << dialogs_.Boxes[0];
  EXPECT_EQ(service_.Calls(), 9);
  // A single call is a single point on each plot.
  form->seCycles->setValue(1);
  Click(form->TabLoad->bLoadStart);
  ASSERT_TRUE(WaitForEnd(*form->TabLoad));
  EXPECT_EQ(service_.Calls(), 10);
  EXPECT_EQ(form->TabLoad->srLatency->count(), 1);
  EXPECT_TRUE(form->TabLoad->srLatency->pointsVisible());
  EXPECT_EQ(form->TabLoad->srCalls->count(), 1);
}

TEST_F(LoadPage, StopEndsALongRunPromptly) {
  auto form = Open();
  FillTest(*form);
  TLoadPage& page = *form->TabLoad;
  Click(page.rbDuration);
  Type(page.edDuration, "120");
  Type(page.seConcurrency, "2");
  Click(page.bLoadStart);
  ASSERT_TRUE(dialogs_.Boxes.empty()) << dialogs_.Boxes[0];
  // The window answers while the run goes: the progress line follows the calls.
  ASSERT_TRUE(WaitForCalls(page)) << Progress(page);
  EXPECT_TRUE(page.Running());
  EXPECT_NE(Progress(page).find(" elapsed "), std::string::npos) << Progress(page);

  const auto pressed = std::chrono::steady_clock::now();
  Click(page.bLoadStop);
  EXPECT_FALSE(page.bLoadStop->isEnabled());
  ASSERT_TRUE(WaitForEnd(page, 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(5));
  EXPECT_TRUE(page.bLoadStart->isEnabled());
  EXPECT_FALSE(page.bLoadStop->isEnabled());
  EXPECT_EQ(Progress(page).rfind("stopped: calls ", 0), 0u) << Progress(page);
  ASSERT_TRUE(page.LastReport().has_value());
  const TLoadStats& stats = page.LastReport()->Stats;
  EXPECT_GT(stats.Calls, 0u);
  EXPECT_EQ(stats.Calls, static_cast<uint64_t>(service_.Calls()));
  EXPECT_LT(stats.DurationSeconds, 30);
  EXPECT_EQ(page.srCalls->count(), static_cast<int>(stats.Seconds.size()));
  EXPECT_FALSE(page.mLoadSummary->toPlainText().isEmpty());
}

TEST_F(LoadPage, ClosingTheWindowStopsTheRunAndWaitsForIt) {
  auto form = Open();
  FillTest(*form);
  TLoadPage& page = *form->TabLoad;
  Click(page.rbDuration);
  Type(page.edDuration, "120");
  Click(page.bLoadStart);
  ASSERT_TRUE(WaitForCalls(page)) << Progress(page);
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_TRUE(form->close());
  // Ended by the time close returns: no call goes out afterwards.
  EXPECT_FALSE(page.Running());
  EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(5));
  const int calls = service_.Calls();
  QTest::qWait(300);
  EXPECT_EQ(service_.Calls(), calls);
  EXPECT_TRUE(dialogs_.Boxes.empty());
}

TEST_F(LoadPage, OptionsTheRunCannotTakeAreShownAndNothingStarts) {
  const struct {
    const char* Name;
    std::function<void(TLoadPage&)> Set;
    const char* Shown; // part of the error box's text
  } cases[] = {
      {"duration not a number",
       [](TLoadPage& P) {
         Click(P.rbDuration);
         Type(P.edDuration, "ten");
       },
       "The duration needs a number more than 0 (seconds), not \"ten\""},
      {"no duration",
       [](TLoadPage& P) {
         Click(P.rbDuration);
         Type(P.edDuration, "0");
       },
       "The duration needs a number more than 0 (seconds), not \"0\""},
      {"negative rate", [](TLoadPage& P) { Type(P.edRate, "-5"); },
       "The rate needs a number of 0 or more"},
      {"an endpoint that is no http URL",
       [](TLoadPage& P) { Type(P.edEndpoint, "ftp://127.0.0.1/x"); },
       "The endpoint needs an http:// or https:// URL, not \"ftp://127.0.0.1/x\""},
      {"stages that do not parse", [](TLoadPage& P) { Type(P.edStages, "10s"); },
       "The stages \"10s\" cannot be read"},
      {"stages and a duration",
       [](TLoadPage& P) {
         Type(P.edStages, "1s:5");
         Click(P.rbDuration);
         Type(P.edDuration, "3");
       },
       "The stages are the run's length"},
      {"warm-up with a comma", [](TLoadPage& P) { Type(P.edWarmup, "1,5"); }, "\"1,5\""},
      {"a gate that does not parse", [](TLoadPage& P) { Type(P.mGates, "p99<<5ms"); },
       "The gate \"p99<<5ms\" cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto form = Open();
    FillTest(*form);
    dialogs_.Boxes.clear();
    c.Set(*form->TabLoad);
    Click(form->TabLoad->bLoadStart);
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_NE(dialogs_.Boxes[0].find(c.Shown), std::string::npos) << dialogs_.Boxes[0];
    EXPECT_FALSE(form->TabLoad->Running());
    EXPECT_TRUE(form->TabLoad->bLoadStart->isEnabled());
    EXPECT_FALSE(form->TabLoad->bLoadStop->isEnabled());
  }
  EXPECT_EQ(service_.Calls(), 0);
}

// The page's boxes judge every value as the command line and the test file do (the same cases
// as their test): a value is taken with the same figure, or refused naming the box.
TEST_F(LoadPage, BoxesJudgeValuesAsTheCommandLineDoes) {
  auto form = Open();
  TLoadPage& page = *form->TabLoad;
  form->PageControl1->setCurrentWidget(form->TabLoad);
  const auto box = [&](TLoadOptionId Id) -> QLineEdit* {
    switch (Id) {
    case TLoadOptionId::Duration: return page.edDuration;
    case TLoadOptionId::Rate: return page.edRate;
    case TLoadOptionId::Warmup: return page.edWarmup;
    case TLoadOptionId::Endpoint: return page.edEndpoint;
    case TLoadOptionId::Stages: return page.edStages;
    case TLoadOptionId::CsvInputs: return page.edCsvFile;
    default: return nullptr;
    }
  };
  const auto spin = [&](TLoadOptionId Id) -> QSpinBox* {
    return Id == TLoadOptionId::Concurrency ? page.seConcurrency
           : Id == TLoadOptionId::Threads   ? page.seThreads
                                            : nullptr;
  };
  int checked = 0;
  for (const narvo::test::TOptionCase& c : narvo::test::LoadOptionCases()) {
    const TLoadOptionRow& row = LoadOption(c.Id);
    SCOPED_TRACE(std::string(row.Flag) + " " + c.Text);
    if (QSpinBox* s = spin(c.Id)) {
      // A spin box holds whole numbers within its range alone: its range is the row's.
      bool whole = false;
      const int value = QString::fromStdString(c.Text).toInt(&whole);
      EXPECT_EQ(whole && value >= s->minimum() && value <= s->maximum(), c.Taken);
      ++checked;
      continue;
    }
    QLineEdit* edit = box(c.Id);
    if (edit == nullptr) {
      continue; // calls: a spin box of the test's cycles or a count
    }
    page.SetOptions(TLoadPageOptions{});
    if (c.Id == TLoadOptionId::Duration) {
      Click(page.rbDuration);
    }
    Type(edit, c.Text);
    try {
      const TLoadOptions run = page.Options();
      EXPECT_TRUE(c.Taken);
      TLoadOptions expected;
      SetLoadOption(expected, row, c.Text);
      EXPECT_EQ(LoadOptionText(run, row), LoadOptionText(expected, row));
    } catch (const EConvertError& e) {
      EXPECT_FALSE(c.Taken) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("The ", 0), 0u) << e.what();
    }
    ++checked;
  }
  EXPECT_GE(checked, 30);
  // What the page is given it shows and gives back, the new boxes too.
  TLoadPageOptions staged;
  staged.Calls = 40;
  staged.Threads = 2;
  staged.Stages = "10s:50,1m:200,10s:0";
  staged.CsvFile = "rows.csv";
  page.SetOptions(staged);
  EXPECT_EQ(page.seThreads->value(), 2);
  EXPECT_EQ(page.edStages->text(), "10s:50,1m:200,10s:0");
  EXPECT_EQ(page.Options(), staged);
  EXPECT_TRUE(dialogs_.Boxes.empty());
}

TEST_F(LoadPage, SaveTestAndLoadTestKeepTheLoadOptions) {
  TLoadPageOptions options;
  options.Concurrency = 16;
  options.DurationSeconds = 2.5;
  options.RatePerSecond = 150;
  options.WarmupSeconds = 0.5;
  options.Endpoint = "http://127.0.0.1:1/elsewhere";
  options.Gates = {"p99<250ms", "errors<0.1%"};
  options.Threads = 3;
  options.CsvFile = "inputs.csv";
  const std::string file = dir_ / "load.sst";
  TStressTestFile saved;
  {
    auto form = Open();
    FillTest(*form);
    form->seCycles->setValue(12);
    TLoadPage& page = *form->TabLoad;
    Type(page.seConcurrency, "16");
    Click(page.rbDuration);
    Type(page.edDuration, "2.5");
    Type(page.edRate, "150");
    Type(page.edWarmup, "0.5");
    Type(page.edEndpoint, options.Endpoint);
    Type(page.seThreads, "3");
    Type(page.edCsvFile, "inputs.csv");
    TypeLines(page.mGates, {"p99<250ms", "", "  errors<0.1%  ", ""});
    ASSERT_EQ(page.Options(), options);
    form->SaveTest(file);
    saved = LoadStressTestFile(file);
  }
  // The stress test's part is what Save Test always wrote.
  EXPECT_EQ(saved.URI, service_.Url());
  EXPECT_EQ(saved.Operation, "Add");
  EXPECT_EQ(saved.Parameters,
            (std::vector<TGridRow>{{"a", "20"}, {"b", "22"}, {"OUT Result", ""}}));
  EXPECT_EQ(saved.Cycles, 12);
  EXPECT_EQ(LoadLoadOptions(file), options);

  // Expectations have no box on the page: a file's come back from Options() and are saved
  // again by Save Test, however the shown options change.
  {
    TLoadPageOptions withExpectations = options;
    withExpectations.Expectations = {"Result=42", "Note~^ok$"};
    SaveLoadOptions(file, withExpectations);
    auto form = Open();
    form->LoadTest(file);
    TLoadPage& page = *form->TabLoad;
    EXPECT_EQ(page.Options(), withExpectations);
    Type(page.seConcurrency, "4");
    withExpectations.Concurrency = 4;
    form->SaveTest(file);
    EXPECT_EQ(LoadLoadOptions(file), withExpectations);
    SaveLoadOptions(file, options);
  }

  auto form = Open();
  TLoadPage& page = *form->TabLoad;
  form->LoadTest(file);
  EXPECT_EQ(page.Options(), options);
  EXPECT_TRUE(page.rbDuration->isChecked());
  EXPECT_EQ(page.edDuration->text(), "2.5");
  EXPECT_EQ(page.mGates->toPlainText(), "p99<250ms\nerrors<0.1%");
  EXPECT_EQ(form->cbOperation->Text(), "Add");

  // A test file from before the page: the page goes back to its defaults.
  const std::string old = dir_.Write("old.sst", "[Connection]\nURI=http://127.0.0.1:1/x\n"
                                                "Operation=Echo\n[Stress Test Parameters]\n"
                                                "Cycles=4\n");
  form->LoadTest(old);
  EXPECT_EQ(page.Options(), TLoadPageOptions{});
  EXPECT_TRUE(page.rbCalls->isChecked());
  EXPECT_EQ(form->cbOperation->Text(), "Echo");
  // Saving it again with the defaults leaves the file without the section, as it was.
  form->SaveTest(old);
  EXPECT_EQ(narvo::test::ReadFile(old).find("[Load]"), std::string::npos);

  // A figure that is not a number stops Save Test before anything is written.
  form->PageControl1->setCurrentWidget(form->TabLoad);
  Click(page.rbDuration);
  Type(page.edDuration, "soon");
  const std::string untouched = narvo::test::ReadFile(file);
  EXPECT_THROW(form->SaveTest(file), EConvertError);
  EXPECT_EQ(narvo::test::ReadFile(file), untouched);
}

} // namespace
