/*
 * The load page of the tester window: boxes for a load run's options, Start and Stop buttons, a
 * progress line, two charts and a text summary of the finished report. The boxes are read through
 * the same option rows the command line and the test file use, so a value is accepted or refused
 * alike everywhere. Start builds a TLoadRun from the current test and Options(), and a timer polls
 * its progress every 250 ms until a non-blocking Wait reports the end. RunEnded then takes the
 * run, shows its report or raises its fatal error. run_ being set means a run is in hand, and
 * stopping_ marks a stop asked for; UpdateButtons derives the buttons' states from both.
 */
#include "fLoadPage.h"

#include "Application.h"
#include "WidgetNames.h"
#include "platform/Exception.h"
#include "uLoadOptions.h"
#include "uLoadReport.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QFontDatabase>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

namespace narvo {

namespace {

// A twentieth of a decade between the curve's points: smooth enough to show the steps of the
// tail, few enough points for a million calls (6 decades, 121 points).
constexpr double kCurveStep = 0.05;
// A few updates a second: the figures stay readable and the run is not slowed by the polling.
constexpr int kProgressEveryMs = 250;
// What the duration box shows while the run is counted in calls, so the choice of a time
// starts from something sensible.
constexpr const char* kDefaultDurationText = "10";

// The percentile scale's labels: 0 %, 90 %, 99 %, ... at 0, 1, 2, ...
QString PercentileLabel(int Decade) {
  // Decade 0 is the plain "0%" label; the later decades go through PercentileAt.
  if (Decade == 0) {
    return "0%";
  }
  // The number of decimals grows with the decade so the added nines are not rounded away: decade 3
  // is 99.9, decade 5 is 99.999.
  return QString::fromStdString(DecimalText(PercentileAt(Decade), Decade)) + "%";
}

// Reads a box's text into Run through its option's row, as the command line and the test file
// read the same value. An empty box is the option not given, unless the box was chosen to be
// filled (the duration, with "Duration" chosen).
void ReadBox(TLoadOptions& Run, TLoadOptionId Id, const QString& Text, const char* What,
             bool Required = false) {
  // Trimmed first, so a box holding only spaces counts as empty.
  const std::string text = Text.trimmed().toStdString();
  // A required box that is empty is passed on to its row, which then judges the empty text instead
  // of it being skipped.
  if (text.empty() && !Required) {
    return;
  }
  try {
    SetLoadOption(Run, LoadOption(Id), text);
  } catch (const ELoadOptionValue& e) {
    // The row's message is appended right after the box's name.
    throw EConvertError("The " + std::string(What) + e.what());
  }
}

// A spin box's range as its option's row limits it (0 too when the row gives 0 a meaning).
void LimitTo(QSpinBox* Box, TLoadOptionId Id) {
  const TLoadOptionRow& row = LoadOption(Id);
  // When the row gives 0 a meaning (its Zero text is not empty), the range starts at 0 so the box
  // can offer it; otherwise it starts at the row's minimum.
  Box->setRange(row.Zero.empty() ? static_cast<int>(row.Min) : 0, static_cast<int>(row.Max));
}

QChart* SmallChart(const QString& Title, const QFont& Font) {
  // Bold title, tight margins, square corners and the legend below, for small plots.
  auto* chart = new QChart;
  chart->setTitle(Title);
  QFont title = Font;
  title.setBold(true);
  chart->setTitleFont(title);
  chart->setMargins(QMargins(2, 2, 2, 2));
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  chart->setBackgroundRoundness(0);
  chart->legend()->setFont(Font);
  chart->legend()->setAlignment(Qt::AlignBottom);
  return chart;
}

void AttachAxes(QChart* Chart, QAbstractAxis* X, QAbstractAxis* Y, const QFont& Font) {
  for (QAbstractAxis* axis : {X, Y}) {
    axis->setLabelsFont(Font);
    axis->setTitleFont(Font);
  }
  Chart->addAxis(X, Qt::AlignBottom);
  Chart->addAxis(Y, Qt::AlignLeft);
  // Only series already in the chart get the axes, so series must be added before this call.
  for (QAbstractSeries* series : Chart->series()) {
    series->attachAxis(X);
    series->attachAxis(Y);
  }
}

QValueAxis* YAxis(const QChart* Chart) {
  // Null when the chart has no vertical axis or its first one is not a value axis.
  return qobject_cast<QValueAxis*>(Chart->axes(Qt::Vertical).value(0));
}

// Room above the highest point, never an empty range, and few labels on round steps (1, 2 or 5
// times a power of ten): the plots are small, and long or crowded labels are cut short.
void FitValues(QValueAxis* Axis, double Highest) {
  // Example: Highest 37 gives top 38.85, rough 9.71, scale 1, unit 9.71, step 10 and a range of 0
  // to 40. Highest 0 gives top 1, rough 0.25, scale 0.1, unit 2.5, step 0.5 and a range of 0 to 1.
  const double top = Highest > 0 ? Highest * 1.05 : 1;
  const double rough = top / 4;
  const double scale = std::pow(10.0, std::floor(std::log10(rough)));
  const double unit = rough / scale;
  const double step = (unit <= 1 ? 1 : unit <= 2 ? 2 : unit <= 5 ? 5 : 10) * scale;
  Axis->setTickType(QValueAxis::TicksDynamic);
  // Anchored at 0, the labels fall on whole multiples of the step.
  Axis->setTickAnchor(0);
  Axis->setTickInterval(step);
  Axis->setRange(0, std::ceil(top / step) * step);
  Axis->setLabelFormat("%g");
}

} // namespace

double PercentileAt(double X) {
  // X counts decades of nines: 1 gives 90, 2 gives 99, 3 gives 99.9.
  return 100.0 * (1.0 - std::pow(10.0, -X));
}

std::vector<TPercentilePoint> PercentileCurve(const TLatencyHistogram& Latency) {
  std::vector<TPercentilePoint> curve;
  const uint64_t count = Latency.Count();
  if (count == 0) {
    return curve;
  }
  // The first point is always the fastest call, at X 0.
  curve.push_back({0, 0, Latency.Min()});
  // Past 1/(1-p) = count the percentiles are all the last call; the maximum stands for them.
  const double end = std::log10(static_cast<double>(count));
  // The strict comparison keeps every stepped point before the end point.
  for (int i = 1; i * kCurveStep < end; ++i) {
    const double x = i * kCurveStep;
    const double p = PercentileAt(x);
    curve.push_back({x, p, Latency.ValueAtPercentile(p)});
  }
  // end is 0 only for a single call; its curve is then the lone minimum point, which ShowReport
  // draws as a visible point.
  if (end > 0) {
    curve.push_back({end, 100, Latency.Max()});
  }
  return curve;
}

TLoadPage::TLoadPage(QWidget* Window, std::function<TStressTest()> CurrentTest)
    : QWidget(Window), currentTest_(std::move(CurrentTest)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->setSpacing(4);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  outer->addLayout(grid);
  // The buddy lets the caption's "&" shortcut move focus to the box it names.
  auto label = [&](const char* Name, const char* Caption, QWidget* Buddy, int Row, int Col) {
    auto* l = Named(new QLabel(Caption, this), Name);
    l->setBuddy(Buddy);
    grid->addWidget(l, Row, Col);
  };
  auto edit = [&](const char* Name, const char* Text, const char* Tip) {
    auto* e = Named(new QLineEdit(Text, this), Name);
    e->setToolTip(Tip);
    return e;
  };

  seConcurrency = Named(new QSpinBox(this), "seConcurrency");
  LimitTo(seConcurrency, TLoadOptionId::Concurrency);
  seConcurrency->setValue(1);
  seConcurrency->setToolTip("Workers calling at once, each with its own connection");
  label("lConcurrency", "Co&ncurrency:", seConcurrency, 0, 0);
  grid->addWidget(seConcurrency, 0, 1);

  rbCalls = Named(new QRadioButton("C&alls:", this), "rbCalls");
  seCalls = Named(new QSpinBox(this), "seCalls");
  // 0 shows "test's cycles": Options then gives no calls option at all.
  seCalls->setRange(0, INT_MAX);
  seCalls->setSpecialValueText("test's cycles");
  seCalls->setToolTip("Measured calls in all; the lowest value makes the test's cycles");
  grid->addWidget(rbCalls, 1, 0);
  grid->addWidget(seCalls, 1, 1);

  rbDuration = Named(new QRadioButton("&Duration (s):", this), "rbDuration");
  edDuration = edit("edDuration", kDefaultDurationText, "Seconds of measured calls");
  grid->addWidget(rbDuration, 2, 0);
  grid->addWidget(edDuration, 2, 1);
  // Calls is chosen at first; UpdateButtons enables only the box of the chosen radio button.
  rbCalls->setChecked(true);

  edRate = edit("edRate", "0", "Calls started per second by all workers together; 0: back to back");
  label("lRate", "&Rate (calls/s):", edRate, 0, 2);
  grid->addWidget(edRate, 0, 3);
  edWarmup = edit("edWarmup", "0", "Seconds of calls made first and left out of every figure");
  label("lWarmup", "&Warm-up (s):", edWarmup, 1, 2);
  grid->addWidget(edWarmup, 1, 3);
  edEndpoint = edit("edEndpoint", "", "Where the calls go; empty: the test's URI");
  edEndpoint->setPlaceholderText("the test's URI");
  label("lEndpoint", "&Endpoint:", edEndpoint, 2, 2);
  grid->addWidget(edEndpoint, 2, 3);

  seThreads = Named(new QSpinBox(this), "seThreads");
  LimitTo(seThreads, TLoadOptionId::Threads);
  // 0 stays only when the Threads row gives 0 a meaning, since LimitTo then starts the range at 0.
  seThreads->setValue(0);
  seThreads->setSpecialValueText("one per core");
  seThreads->setToolTip("Event loops the connections share; the lowest value: one per core");
  label("lThreads", "T&hreads:", seThreads, 3, 0);
  grid->addWidget(seThreads, 3, 1);
  edStages = edit("edStages", "",
                  "Stages such as 10s:50,1m:200,10s:0: the rate (or, with no rate, the workers "
                  "in use) ramps to each target over its stage; they are the run's length");
  edStages->setPlaceholderText("none");
  label("lStages", "Sta&ges:", edStages, 3, 2);
  grid->addWidget(edStages, 3, 3);
  edCsvFile = edit("edCsvFile", "",
                   "A CSV file whose first row names inputs and whose every further row gives "
                   "one call's values; empty: every call sends the test's values");
  edCsvFile->setPlaceholderText("the test's values");
  label("lCsvFile", "C&SV inputs:", edCsvFile, 4, 2);
  grid->addWidget(edCsvFile, 4, 3);

  mGates = Named(new QPlainTextEdit(this), "mGates");
  mGates->setToolTip("Pass/fail conditions, one a line, such as p99<250ms or errors<0.1%");
  mGates->setPlaceholderText("p99<250ms\nerrors<0.1%");
  mGates->setTabChangesFocus(true);
  // Room for three lines plus the frame.
  mGates->setMaximumHeight(3 * fontMetrics().lineSpacing() + 12);
  label("lGates", "&Gates:", mGates, 0, 4);
  // The gates box spans rows 1 to 4 of column 4, under its label.
  grid->addWidget(mGates, 1, 4, 4, 1);
  grid->setColumnStretch(3, 2);
  grid->setColumnStretch(4, 3);

  auto* buttons = new QHBoxLayout;
  outer->addLayout(buttons);
  bLoadStart = Named(new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), "&Start", this),
                     "bLoadStart");
  bLoadStop = Named(new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), "S&top", this),
                    "bLoadStop");
  lLoadProgress = Named(new QLabel(this), "lLoadProgress");
  lLoadProgress->setTextInteractionFlags(Qt::TextSelectableByMouse);
  buttons->addWidget(bLoadStart);
  buttons->addWidget(bLoadStop);
  buttons->addWidget(lLoadProgress, 1);

  QFont small = font();
  // One point smaller than the page's font, but not below 6 points.
  small.setPointSizeF(std::max(6.0, font().pointSizeF() - 1));

  srLatency = new QLineSeries;
  srLatency->setObjectName("srLatency");
  srLatency->setName("latency");

  QChart* latency = SmallChart("Latency by percentile (ms)", small);
  latency->addSeries(srLatency);
  latency->legend()->hide();
  auto* percentiles = new QCategoryAxis;
  percentiles->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  percentiles->setGridLineVisible(true);
  // Percentiles on a category axis labelled at whole decades; milliseconds on a value axis that
  // FitValues rounds.
  AttachAxes(latency, percentiles, new QValueAxis, small);
  chLatency = Named(new QChartView(latency, this), "chLatency");

  srCalls = new QLineSeries;
  srCalls->setObjectName("srCalls");
  srCalls->setName("calls");
  srCalls->setPointsVisible(true);
  srErrors = new QLineSeries;
  srErrors->setObjectName("srErrors");
  srErrors->setName("errors");
  srErrors->setPointsVisible(true);
  srErrors->setColor(Qt::red);
  QChart* throughput = SmallChart("Calls per second", small);
  throughput->addSeries(srCalls);
  throughput->addSeries(srErrors);
  auto* seconds = new QValueAxis;
  seconds->setLabelFormat("%d s");
  AttachAxes(throughput, seconds, new QValueAxis, small);
  chThroughput = Named(new QChartView(throughput, this), "chThroughput");
  for (QChartView* view : {chLatency, chThroughput}) {
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(120);
  }

  mLoadSummary = Named(new QPlainTextEdit(this), "mLoadSummary");
  mLoadSummary->setReadOnly(true);
  mLoadSummary->setLineWrapMode(QPlainTextEdit::NoWrap);
  // A fixed-width font at the page's size keeps the summary's columns aligned.
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPointSizeF(font().pointSizeF());
  mLoadSummary->setFont(fixed);

  auto* plots = new QSplitter(Qt::Horizontal);
  plots->addWidget(chLatency);
  plots->addWidget(chThroughput);
  plots->setSizes({1100, 900});
  auto* results = Named(new QSplitter(Qt::Vertical, this), "spLoadResults");
  results->addWidget(plots);
  results->addWidget(mLoadSummary);
  // The plots get most of the room; the summary scrolls.
  results->setSizes({1000, 450});
  outer->addWidget(results, 1);

  tmLoadProgress = new QTimer(this);
  tmLoadProgress->setObjectName("tmLoadProgress");
  // The timer is started only by bLoadStartClick.
  tmLoadProgress->setInterval(kProgressEveryMs);

  // An empty report sets up the empty charts and their axes before any run.
  ShowReport(TLoadReport{});
  UpdateButtons();

  connect(rbCalls, &QRadioButton::toggled, this, [this] { UpdateButtons(); });
  connect(bLoadStart, &QPushButton::clicked, this, Guarded([this] { bLoadStartClick(); }));
  connect(bLoadStop, &QPushButton::clicked, this, Guarded([this] { bLoadStopClick(); }));
  connect(tmLoadProgress, &QTimer::timeout, this, Guarded([this] {
            ShowProgress();
            // Wait(0) only polls; once the run has ended, RunEnded takes it.
            if (run_ && run_->Wait(std::chrono::milliseconds(0))) {
              RunEnded();
            }
          }));
  if (Window) {
    // Watching the top-level window lets its close stop the run and wait for the workers.
    Window->window()->installEventFilter(this);
  }
}

TLoadPage::~TLoadPage() {
  // The run's own end stops and joins its workers; nothing is shown any more.
  tmLoadProgress->stop();
}

TLoadPageOptions TLoadPage::Options() const {
  // Starts from the defaults, so every option not given keeps its default value.
  TLoadOptions run = TLoadPageOptions{};
  ReadBox(run, TLoadOptionId::Concurrency, QString::number(seConcurrency->value()), "concurrency");
  ReadBox(run, TLoadOptionId::Threads, QString::number(seThreads->value()), "threads");
  // Only the chosen one of calls and duration is read. With Calls chosen and 0, no calls option is
  // set, which leaves the test's cycles.
  if (rbDuration->isChecked()) {
    ReadBox(run, TLoadOptionId::Duration, edDuration->text(), "duration", true);
  } else if (seCalls->value() > 0) {
    ReadBox(run, TLoadOptionId::Calls, QString::number(seCalls->value()), "calls");
  }
  ReadBox(run, TLoadOptionId::Rate, edRate->text(), "rate");
  ReadBox(run, TLoadOptionId::Warmup, edWarmup->text(), "warm-up");
  ReadBox(run, TLoadOptionId::Endpoint, edEndpoint->text(), "endpoint");
  ReadBox(run, TLoadOptionId::Stages, edStages->text(), "stages");
  ReadBox(run, TLoadOptionId::CsvInputs, edCsvFile->text(), "CSV file");
  // Checked after every box is read, since stages and duration come from different boxes.
  if (!run.Stages.empty() && run.DurationSeconds > 0) {
    throw EConvertError("The stages are the run's length: choose calls rather than a duration, "
                        "or clear the stages");
  }
  // One gate a line; empty lines are skipped because the gate is not required.
  for (const QString& line : mGates->toPlainText().split('\n')) {
    ReadBox(run, TLoadOptionId::Gate, line, "gate");
  }
  TLoadPageOptions o = run;
  // The expectations have no box; they are carried over from the last SetOptions.
  o.Expectations = expectations_;
  return o;
}

void TLoadPage::SetOptions(const TLoadPageOptions& Options) {
  seConcurrency->setValue(Options.Concurrency);
  seThreads->setValue(Options.Threads);
  edStages->setText(Q(Options.Stages));
  edCsvFile->setText(Q(Options.CsvFile));
  // Clamped to INT_MAX, the spin box's highest value.
  seCalls->setValue(static_cast<int>(std::min<uint64_t>(Options.Calls, INT_MAX)));
  const bool byTime = Options.DurationSeconds > 0;
  // A run counted in calls keeps the default text in the duration box and chooses Calls.
  edDuration->setText(byTime ? Q(LoadFigureText(Options.DurationSeconds)) : kDefaultDurationText);
  (byTime ? rbDuration : rbCalls)->setChecked(true);
  edRate->setText(Q(LoadFigureText(Options.RatePerSecond)));
  edWarmup->setText(Q(LoadFigureText(Options.WarmupSeconds)));
  edEndpoint->setText(Q(Options.Endpoint));
  QStringList gates;
  for (const std::string& gate : Options.Gates) {
    gates << Q(gate);
  }
  mGates->setPlainText(gates.join('\n'));
  // Kept only to be handed back by Options.
  expectations_ = Options.Expectations;
  UpdateButtons();
}

void TLoadPage::bLoadStartClick() {
  // Ignored while a run is in hand.
  if (run_) {
    return;
  }
  // Options that cannot make a run are refused here, before anything is shown as started.
  auto run = std::make_unique<TLoadRun>(currentTest_(), Options());
  report_.reset();
  ShowReport(TLoadReport{});
  lLoadProgress->setText("starting");
  run->Start();
  // run_ is set only after Start returned, so a failed start leaves the page idle.
  run_ = std::move(run);
  stopping_ = false;
  UpdateButtons();
  tmLoadProgress->start();
}

void TLoadPage::bLoadStopClick() {
  if (!run_) {
    return;
  }
  stopping_ = true;
  // Only a request: the timer keeps polling, and RunEnded follows when the workers have finished.
  run_->Stop();
  ShowProgress();
  // Disabled so the stop is asked for once.
  bLoadStop->setEnabled(false);
}

void TLoadPage::StopAndWait() {
  if (!run_) {
    return;
  }
  stopping_ = true;
  run_->Stop();
  // Each worker ends after the call in hand, which its time-out bounds.
  run_->Wait(std::chrono::seconds(static_cast<int64_t>(run_->Options().TimeoutSeconds) + 10));
  RunEnded();
}

bool TLoadPage::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::Close && Watched == window() && run_) {
    // Returning false afterwards lets the close go on.
    Guarded([this] { StopAndWait(); })();
  }
  return false;
}

void TLoadPage::ShowProgress() {
  if (!run_) {
    return;
  }
  const TLoadProgress p = run_->Progress();
  std::string line = ProgressLineText(p.Calls, p.RatePerSecond, p.Errors, p.P99Ns);
  // The prefix shows the run's state; the elapsed time is added only while calls are measured.
  if (stopping_) {
    line = "stopping: " + line;
  } else if (p.Warmup) {
    line = "warm-up: " + line;
  } else {
    line += "  elapsed " + DecimalText(p.ElapsedSeconds, 1) + " s";
  }
  lLoadProgress->setText(Q(line));
}

void TLoadPage::RunEnded() {
  tmLoadProgress->stop();
  // Moved out of run_ first, so the page counts as idle even when this throws; the run is freed on
  // leaving.
  const std::unique_ptr<TLoadRun> run = std::move(run_);
  UpdateButtons();
  if (!run->FatalError().empty()) {
    const std::string why = run->FatalError();
    lLoadProgress->setText(Q("the run could not start: " + why));
    mLoadSummary->setPlainText(Q(why));
    // The error is shown on the page first, then raised.
    throw Exception("The load run could not start: " + why);
  }
  report_ = run->Report();
  const TLoadStats& s = report_->Stats;
  // stopping_ picks "stopped" or "done". It is reset only when the next run starts.
  lLoadProgress->setText(Q(std::string(stopping_ ? "stopped: " : "done: ") +
                           ProgressLineText(s.Calls, s.ThroughputPerSecond(), s.Errors,
                                            s.Latency.ValueAtPercentile(99)) +
                           "  in " + DecimalText(s.DurationSeconds, 2) + " s"));
  ShowReport(*report_);
}

void TLoadPage::ShowReport(const TLoadReport& Report) {
  const TLoadStats& s = Report.Stats;
  // A run without calls leaves the summary empty.
  mLoadSummary->setPlainText(s.Calls == 0 ? QString() : Q(LoadSummaryText(Report)));

  QList<QPointF> curve;
  double slowest = 0;
  for (const TPercentilePoint& point : PercentileCurve(s.Latency)) {
    const double ms = static_cast<double>(point.ValueNs) / 1e6;
    curve.append({point.X, ms});
    slowest = std::max(slowest, ms);
  }
  srLatency->replace(curve);
  // A single call makes a one-point curve, which draws no line.
  srLatency->setPointsVisible(curve.size() == 1); // a lone point has no line to show it
  auto* percentiles = qobject_cast<QCategoryAxis*>(chLatency->chart()->axes(Qt::Horizontal)[0]);
  // The scale ends a little past the curve, so the label of its last decade is not cut short;
  // it shows 99 % at least.
  const double reach = std::max(2.0, curve.isEmpty() ? 0 : curve.last().x());
  const double end = reach + 0.25;
  // The axis keeps its categories between reports, so the old labels are removed before new ones
  // are added.
  for (const QString& old : percentiles->categoriesLabels()) {
    percentiles->remove(old);
  }
  percentiles->setStartValue(0);
  // One label at each whole decade up to the reach.
  for (int d = 0; d <= static_cast<int>(reach); ++d) {
    percentiles->append(PercentileLabel(d), d);
  }
  percentiles->setRange(0, end);
  FitValues(YAxis(chLatency->chart()), slowest);

  QList<QPointF> calls;
  QList<QPointF> errors;
  double busiest = 0;
  for (const TLoadSecond& second : s.Seconds) {
    calls.append({static_cast<double>(second.Second), static_cast<double>(second.Calls)});
    errors.append({static_cast<double>(second.Second), static_cast<double>(second.Errors)});
    busiest = std::max(busiest, static_cast<double>(second.Calls));
  }
  srCalls->replace(calls);
  srErrors->replace(errors);
  auto* time = qobject_cast<QValueAxis*>(chThroughput->chart()->axes(Qt::Horizontal)[0]);
  const double last = s.Seconds.empty() ? 0 : static_cast<double>(s.Seconds.back().Second);
  // At least 0 to 1 s, so a run of under a second still has a range.
  time->setRange(0, std::max(1.0, last));
  // One tick a second, 6 at most: a last second of 3 gives 4 ticks.
  time->setTickCount(static_cast<int>(std::min(6.0, std::max(1.0, last) + 1)));
  FitValues(YAxis(chThroughput->chart()), busiest);
}

void TLoadPage::UpdateButtons() {
  // Start is enabled only while idle, Stop only while a run is in hand and no stop has been asked
  // for.
  const bool running = run_ != nullptr;
  bLoadStart->setEnabled(!running);
  bLoadStop->setEnabled(running && !stopping_);
  seCalls->setEnabled(rbCalls->isChecked());
  edDuration->setEnabled(rbDuration->isChecked());
}

} // namespace narvo
