// The window's "Load" page: the options of a load run, its own Start and Stop, the progress
// while it goes, and at its end the summary with two plots, the latency by percentile and the
// calls of every second. The run itself (TLoadRun) goes on its own threads; the page only polls
// it, so the window answers the user all the while.
#pragma once

#include "uLoadRun.h"
#include "uLoadTestFile.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QChartView;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace narvo {

// One point of a latency-by-percentile curve. X places the percentile on a log scale of
// 1/(1-p): 0 is 0 %, 1 is 90 %, 2 is 99 %, 3 is 99.9 %, so the tail gets as much room as the
// bulk of the calls.
struct TPercentilePoint {
  double X = 0;
  double Percentile = 0; // 0 to 100
  uint64_t ValueNs = 0;
};
// The curve of a histogram: the minimum at 0 %, then a point every twentieth of a decade up to
// where the calls counted still tell percentiles apart (1/(1-p) = the count), ending at the
// maximum. Empty for an empty histogram.
std::vector<TPercentilePoint> PercentileCurve(const TLatencyHistogram& Latency);
// The percentile at a place X of that scale.
double PercentileAt(double X);

class TLoadPage : public QWidget {
public:
  // CurrentTest gives the test as the window holds it when Start is pressed. Closing Window
  // during a run stops the run and waits for it.
  TLoadPage(QWidget* Window, std::function<TStressTest()> CurrentTest);
  ~TLoadPage() override;

  void bLoadStartClick();
  void bLoadStopClick();

  // The options as the page's controls hold them, each box read through its option's row
  // (uLoadOptions.h) as the command line reads it; an empty box is the option not given. A value
  // the row refuses raises EConvertError naming the box.
  TLoadPageOptions Options() const;
  void SetOptions(const TLoadPageOptions& Options);

  bool Running() const { return run_ != nullptr; }
  // Stops a run that goes and waits for its workers; the page then shows what it made.
  void StopAndWait();
  // The report of the last run that ended; none before.
  const std::optional<TLoadReport>& LastReport() const { return report_; }

  QSpinBox* seConcurrency;
  QRadioButton* rbCalls;
  QSpinBox* seCalls;
  QRadioButton* rbDuration;
  QLineEdit* edDuration;
  QLineEdit* edRate;
  QLineEdit* edWarmup;
  QLineEdit* edEndpoint;
  QSpinBox* seThreads;
  QLineEdit* edStages;
  QLineEdit* edCsvFile;
  QPlainTextEdit* mGates;
  QPushButton* bLoadStart;
  QPushButton* bLoadStop;
  QLabel* lLoadProgress;
  QPlainTextEdit* mLoadSummary;
  QChartView* chLatency;
  QChartView* chThroughput;
  QLineSeries* srLatency; // latency in ms by percentile place (PercentileCurve's X)
  QLineSeries* srCalls;   // calls finished in each second of the run
  QLineSeries* srErrors;  // of them, the failed ones
  QTimer* tmLoadProgress;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void ShowProgress();
  // The run has ended: its report goes to the summary and the plots, the buttons come back.
  void RunEnded();
  void ShowReport(const TLoadReport& Report);
  void UpdateButtons();

  std::function<TStressTest()> currentTest_;
  std::unique_ptr<TLoadRun> run_;
  std::optional<TLoadReport> report_;
  // The test file's expectations (ExpectN=): the page has no box for them, but its runs check
  // them and its options give them back, so saving the test never drops them.
  std::vector<std::string> expectations_;
  bool stopping_ = false;
};

} // namespace narvo
