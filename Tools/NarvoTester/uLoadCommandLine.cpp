#include "uLoadCommandLine.h"

#include "uBindingCall.h"

#include "uLoadExpect.h"
#include "uLoadGates.h"
#include "uLoadOptions.h"
#include "uLoadReport.h"
#include "uLoadTestFile.h"
#include "uTesterProgram.h"

#include "platform/Exception.h"
#include "platform/Files.h"
#include "toolkit/HttpTransport.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace narvo {

namespace {

// A report file is a run's figures: a few hundred KB for an hour's run, tens of MB for a day's.
// Reading one and merging it costs about 7 times its size at the most (its text, the parts the
// reader keeps, the histograms as pairs, the merged report and its text; report_memory_bench
// measures it), so this limit keeps a merge within about 1 GB.
constexpr uintmax_t MaxReportSize = 128u * 1024u * 1024u;
constexpr auto ProgressEvery = std::chrono::milliseconds(500);
// Where standard error is a log (CI) rather than a terminal, a line of its own this often: a
// log cannot be written over, and a long run with no line looks like a hung job.
constexpr auto LogProgressEvery = std::chrono::seconds(5);

[[noreturn]] void Bad(const std::string& Why) {
  throw std::invalid_argument(Why);
}

// Splits "--name=value" and "--name value"; I is left on the last argument used.
struct TOption {
  std::string Name;
  std::string Value;
};

TOption TakeOption(const std::vector<std::string>& Args, size_t& I) {
  const std::string& arg = Args[I];
  if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
    Bad("unexpected argument \"" + arg + "\": options are written --name VALUE or --name=VALUE");
  }
  TOption option;
  const size_t eq = arg.find('=');
  if (eq != std::string::npos) {
    option.Name = arg.substr(2, eq - 2);
    option.Value = arg.substr(eq + 1);
    return option;
  }
  option.Name = arg.substr(2);
  const TLoadOptionRow* row = FindLoadOption(option.Name);
  if ((row != nullptr && row->Kind == TLoadOptionKind::Flag) || IsStressRunFlag(option.Name)) {
    return option;
  }
  if (I + 1 >= Args.size()) {
    Bad("--" + option.Name + " needs a value");
  }
  option.Value = Args[++I];
  return option;
}

// "--user" and "--password-type", which the stress run and the load run both take; false for
// any other option.
bool TakeCredentialOption(const TOption& Option, TCredentialOptions& Credentials) {
  if (Option.Name == "user") {
    Credentials.User = Option.Value;
    return true;
  }
  if (Option.Name == "password-type") {
    Credentials.PasswordType = PasswordTypeFromText(Option.Value);
    if (!Credentials.PasswordType) {
      Bad("--password-type must be digest or text, not \"" + Option.Value + "\"");
    }
    return true;
  }
  return false;
}

// Reads one option's value through its row; the message names the option.
void SetOption(TLoadOptions& Options, const TLoadOptionRow& Row, const std::string& Value) {
  try {
    SetLoadOption(Options, Row, Value);
  } catch (const ELoadOptionValue& e) {
    Bad(std::string(Row.Flag) + e.what());
  }
}

// A report file's option (--json, --csv, --junit): checked by its row, kept by the caller.
std::string ReportFile(const TLoadOptionRow& Row, const std::string& Value) {
  TLoadOptions unused;
  SetOption(unused, Row, Value);
  return Value;
}

void WriteReport(const std::string& FileName, const std::string& Content) {
  try {
    ReplaceFileContent(FileName, Content);
  } catch (const EInOutError& e) {
    throw EFCreateError("Cannot write the report \"" + FileName + "\". " + e.Message());
  }
}

// Each report asked for, in the format the table names: {"json", file}, {"csv", file}...
void WriteReports(const TLoadReport& Report, const std::string& Json, const std::string& Csv,
                  const std::string& JUnit) {
  const std::pair<const char*, const std::string*> asked[] = {
      {"json", &Json}, {"csv", &Csv}, {"junit", &JUnit}};
  for (const auto& [name, file] : asked) {
    if (!file->empty()) {
      WriteReport(*file, FindLoadReportFormat(name)->Write(Report));
    }
  }
}

// Whether any measured call reached the service: an answer of any kind, fault or error status
// included. A run whose every call was refused or timed out made no call at all.
bool AnyCallAnswered(const TLoadStats& Stats) {
  uint64_t unanswered = 0;
  for (const auto& [kind, count] : Stats.ErrorsByKind) {
    if (kind == ErrorKinds::Refused || kind == ErrorKinds::TimedOut ||
        kind == ErrorKinds::Transport || kind == ErrorKinds::ConnectionReset ||
        kind == ErrorKinds::ConnectionClosed) {
      unanswered += count;
    }
  }
  return Stats.Calls > unanswered;
}

// Whether every measured call failed and some of them because an answer held the wrong values:
// nothing the service said was right.
bool NoAnswerAsExpected(const TLoadStats& Stats) {
  const auto wrong = Stats.ErrorsByKind.find(ErrorKinds::WrongValue);
  return Stats.Calls > 0 && Stats.Errors == Stats.Calls && wrong != Stats.ErrorsByKind.end() &&
         wrong->second > 0;
}

// Ctrl+C ends a load run as --duration would: the calls in hand finish and the reports are
// written. A second one is the default again.
std::atomic<bool> interrupted{false};
extern "C" void OnInterrupt(int) {
  interrupted.store(true);
  std::signal(SIGINT, SIG_DFL);
}

class TInterruptStops {
public:
  TInterruptStops() {
    interrupted.store(false);
    previous_ = std::signal(SIGINT, &OnInterrupt);
  }
  ~TInterruptStops() { std::signal(SIGINT, previous_); }
  TInterruptStops(const TInterruptStops&) = delete;
  TInterruptStops& operator=(const TInterruptStops&) = delete;

private:
  void (*previous_)(int) = SIG_DFL;
};

// The progress line: on a terminal written over itself with a carriage return; in a log a line
// of its own every LogProgressEvery.
class TProgressLine {
public:
  TProgressLine(std::ostream& Err, bool Terminal)
      : err_(Err), show_(Terminal),
        nextLogLine_(std::chrono::steady_clock::now() + LogProgressEvery) {}
  void Show(const TLoadProgress& P) {
    std::string line = ProgressLineText(P.Calls, P.RatePerSecond, P.Errors, P.P99Ns);
    if (P.Warmup) {
      line = "warm-up: " + line;
    }
    if (!show_) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextLogLine_) {
        err_ << "progress: " << line << '\n' << std::flush;
        nextLogLine_ = now + LogProgressEvery;
      }
      return;
    }
    const size_t width = line.size();
    if (line.size() < width_) {
      line.append(width_ - line.size(), ' ');
    }
    width_ = width;
    err_ << '\r' << line << std::flush;
  }
  void Clear() {
    if (show_ && width_ > 0) {
      err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
      width_ = 0;
    }
  }

private:
  std::ostream& err_;
  bool show_;
  size_t width_ = 0;
  std::chrono::steady_clock::time_point nextLogLine_;
};

} // namespace

TLoadCommandLine ParseLoadCommandLine(const std::vector<std::string>& Args,
                                      const TLoadOptions& Defaults) {
  if (Args.size() < 3 || Args[2].rfind("--", 0) == 0) {
    Bad("No test file given. Usage: NarvoTester /R <Test File> [--option VALUE]...");
  }
  TLoadCommandLine line;
  line.TestFile = Args[2];
  line.Options = Defaults;
  TLoadOptions& o = line.Options;
  TLoadOptions given; // the command line's expectations, checked and kept in order
  bool durationGiven = false;
  bool stagesGiven = false;
  for (size_t i = 3; i < Args.size(); ++i) {
    const TOption option = TakeOption(Args, i);
    if (TakeCredentialOption(option, line.Credentials)) {
      continue;
    }
    const TLoadOptionRow* row = FindLoadOption(option.Name);
    if (row == nullptr) {
      Bad("unknown option --" + option.Name + " (NarvoTester /? lists the options)");
    }
    switch (row->Id) {
    case TLoadOptionId::JsonReport: line.JsonFile = ReportFile(*row, option.Value); break;
    case TLoadOptionId::CsvReport: line.CsvFile = ReportFile(*row, option.Value); break;
    case TLoadOptionId::JUnitReport: line.JUnitFile = ReportFile(*row, option.Value); break;
    case TLoadOptionId::Expect: SetOption(given, *row, option.Value); break;
    default:
      // A gate adds to the file's; any other option replaces the file's value.
      SetOption(o, *row, option.Value);
      durationGiven = durationGiven || row->Id == TLoadOptionId::Duration;
      stagesGiven = stagesGiven || row->Id == TLoadOptionId::Stages;
      break;
    }
  }
  // The stages are the run's length: given on the line they replace the file's duration, and
  // a duration given on the line replaces the file's stages; both on the line contradict.
  if (durationGiven && stagesGiven && !o.Stages.empty()) {
    Bad("--stages and --duration cannot go together: the stages are the run's length");
  }
  if (stagesGiven && !o.Stages.empty()) {
    o.DurationSeconds = 0;
  } else if (durationGiven) {
    o.Stages.clear();
  }
  o.Expectations = MergeExpectations(o.Expectations, given.Expectations);
  return line;
}

TStressCommandLine ParseStressCommandLine(const std::vector<std::string>& Args) {
  if (Args.size() < 3 || Args[2].rfind("--", 0) == 0) {
    Bad("No test file given. Usage: NarvoTester /R <Test File>");
  }
  TStressCommandLine line;
  line.TestFile = Args[2];
  for (size_t i = 3; i < Args.size(); ++i) {
    // Words after the file were always ignored; a script that passes them still runs.
    if (Args[i].rfind("--", 0) != 0) {
      continue;
    }
    const TOption option = TakeOption(Args, i);
    if (!TakeCredentialOption(option, line.Credentials) &&
        !TakeStressRunOption(option.Name, option.Value, line.Options)) {
      Bad("unknown option --" + option.Name + " (NarvoTester /? lists the options)");
    }
  }
  return line;
}

int RunStressFromCommandLine(const std::vector<std::string>& Args, std::ostream& Out,
                             std::ostream& Err) {
  TStressCommandLine line;
  try {
    line = ParseStressCommandLine(Args);
  } catch (const std::exception& e) {
    Err << "NarvoTester: " << e.what() << '\n' << std::flush;
    return 1;
  }
  return RunTestFromCommandLine(line.TestFile, Out, Err, line.Credentials, line.Options);
}

int RunLoadFromCommandLine(const std::vector<std::string>& Args, std::ostream& Out,
                           std::ostream& Err, bool ShowProgress) {
  TProgressLine progress(Err, ShowProgress);
  try {
    // Read once to refuse a bad option before the file is touched, then again over the test
    // file's [Load] section, whose options are the defaults the line overrides.
    const std::string testFile = ParseLoadCommandLine(Args).TestFile;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::status(testFile, ec))) {
      throw EFOpenError("Cannot open test file \"" + testFile + "\". No such file");
    }
    const TLoadCommandLine line = ParseLoadCommandLine(Args, LoadLoadOptions(testFile));
    TStressTest test = StressTestFromFile(LoadStressTestFile(line.TestFile));
    ApplyCommandLineCredentials(test, line.Credentials);
    ResolveTestBinding(test);
    TLoadRun run(test, line.Options);
    {
      const TInterruptStops interrupts;
      run.Start();
      while (!run.Wait(ProgressEvery)) {
        if (interrupted.load()) {
          run.Stop();
        }
        progress.Show(run.Progress());
      }
    }
    progress.Clear();
    if (!run.FatalError().empty()) {
      Err << "NarvoTester: " << run.FatalError() << '\n' << std::flush;
      return LoadExitError;
    }
    const TLoadReport report = run.Report();
    WriteReports(report, line.JsonFile, line.CsvFile, line.JUnitFile);
    if (line.Options.Verbose) {
      const std::string exchange = run.FirstExchange();
      if (!exchange.empty()) {
        Err << exchange << (exchange.back() == '\n' ? "" : "\n") << std::flush;
      }
    }
    Out << LoadSummaryText(report) << std::flush;
    if (!AnyCallAnswered(report.Stats)) {
      Err << "NarvoTester: no call reached the service at "
          << http::ScrubCredentials(report.Info.Endpoint) << '\n'
          << std::flush;
      return LoadExitError;
    }
    const bool gatesPassed = AllGatesPassed(report.Gates);
    if (NoAnswerAsExpected(report.Stats)) {
      // A service that answers every call wrongly is as broken as one that is not there; a
      // failing gate still says so with its own code.
      Err << "NarvoTester: no answer held the expected values ("
          << report.Stats.ErrorsByKind.at(ErrorKinds::WrongValue) << " of " << report.Stats.Calls
          << " calls wrong)\n"
          << std::flush;
      return gatesPassed ? LoadExitError : LoadExitGateFailed;
    }
    return gatesPassed ? LoadExitOk : LoadExitGateFailed;
  } catch (const std::exception& e) {
    progress.Clear();
    Out << std::flush;
    Err << "NarvoTester: " << StressErrorText(e) << '\n' << std::flush;
  }
  return LoadExitError;
}

int MergeLoadReportsFromCommandLine(const std::vector<std::string>& Args, std::ostream& Out,
                                    std::ostream& Err) {
  try {
    std::vector<std::string> files;
    std::vector<TGate> gates;
    std::string csv;
    std::string junit;
    for (size_t i = 2; i < Args.size(); ++i) {
      if (Args[i].rfind("--", 0) != 0) {
        files.push_back(Args[i]);
        continue;
      }
      const TOption option = TakeOption(Args, i);
      const TLoadOptionRow* row = FindLoadOption(option.Name);
      const TLoadOptionId id = row != nullptr ? row->Id : TLoadOptionId::Verbose;
      if (id == TLoadOptionId::Gate) {
        TLoadOptions checked;
        SetOption(checked, *row, option.Value);
        gates.push_back(ParseGate(option.Value));
      } else if (id == TLoadOptionId::CsvReport) {
        csv = ReportFile(*row, option.Value);
      } else if (id == TLoadOptionId::JUnitReport) {
        junit = ReportFile(*row, option.Value);
      } else {
        Bad("--" + option.Name +
            " is not an option of --merge (it takes --gate, --csv and --junit)");
      }
    }
    if (files.size() < 2) {
      Bad("Usage: NarvoTester --merge <Out.json> <In.json>... [--gate EXPR]...");
    }
    // One report at a time, each added as soon as it is read: the memory a merge takes is the
    // merged report's and the largest input's, not all the inputs' at once.
    std::optional<TLoadReport> all;
    for (size_t i = 1; i < files.size(); ++i) {
      std::optional<std::string> text;
      try {
        text = ReadFileContent(files[i], MaxReportSize);
      } catch (const EInOutError& e) {
        throw EFOpenError("Cannot read the report \"" + files[i] + "\". " + e.Message());
      }
      if (!text) {
        throw EFOpenError("Cannot read the report \"" + files[i] + "\". No such file");
      }
      TLoadReport report;
      try {
        report = ReadLoadReportJson(*text);
      } catch (const std::exception& e) {
        throw EReadError("The report \"" + files[i] + "\" cannot be read: " + e.what());
      }
      text.reset();
      if (!all) {
        all = std::move(report);
        all->Gates.clear();
        continue;
      }
      try {
        AddToMergedLoadReport(*all, report);
      } catch (const ELoadReportError& e) {
        throw EReadError("The report \"" + files[i] +
                         "\" cannot be merged with the ones before it: " + e.Message());
      }
    }
    TLoadReport merged = std::move(*all);
    if (!gates.empty()) {
      merged.Gates = EvaluateGates(gates, merged.Stats);
    }
    WriteReports(merged, files[0], csv, junit);
    Out << LoadSummaryText(merged) << std::flush;
    return AllGatesPassed(merged.Gates) ? LoadExitOk : LoadExitGateFailed;
  } catch (const std::exception& e) {
    Out << std::flush;
    Err << "NarvoTester: " << e.what() << '\n' << std::flush;
  }
  return LoadExitError;
}

} // namespace narvo
