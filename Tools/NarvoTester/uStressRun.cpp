/*
 * Runs a stress test one call after another on a single TSoapCallProcessor and reports through
 * IStressLog: each cycle's outputs, then the start and finish time, run time and rate.
 * RunStressTest times each EndMethod with steady_clock and checks the test's expectations after
 * every cycle. It stops on Control.Stop, or on the first failure, which it logs and rethrows.
 * Helpers turn grid rows into input parameters or output names, build the SOAPAction, and format
 * the rate and time of day in the user's locale through newlocale instead of the process's
 * setlocale state. TSystemRunClock is the real IRunClock, returned as one static instance.
 */
#include "uStressRun.h"

#include "uBindingCall.h"
#include "uLoadExpect.h"

#include "ProgramFiles.h"
#include "platform/NumberFormat.h"
#include "platform/Strings.h"
#include "runtime/uSoapProcessor.h"
#include "toolkit/HttpConnector.h"
#include "toolkit/HttpTransport.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <ctime>
#include <langinfo.h>
#include <limits>
#include <locale.h>
#include <memory>

namespace narvo {

namespace {

// The user's locale for one category, from the environment, whatever the process's own
// setlocale state: Qt sets it for the window, the command line never does.
class TUserLocale {
public:
  // The empty name takes the category from the environment. If that locale cannot be made, "C" is
  // tried; if both fail, locale_ stays null, which every caller of Get checks.
  explicit TUserLocale(int Mask) : locale_(::newlocale(Mask, "", static_cast<locale_t>(0))) {
    if (!locale_) {
      locale_ = ::newlocale(Mask, "C", static_cast<locale_t>(0));
    }
  }
  ~TUserLocale() {
    if (locale_) {
      ::freelocale(locale_);
    }
  }
  // A copy would free the same locale_t twice.
  TUserLocale(const TUserLocale&) = delete;
  TUserLocale& operator=(const TUserLocale&) = delete;
  locale_t Get() const { return locale_; }

private:
  locale_t locale_;
};

// Byte length of the first Count UTF-8 characters of Text (or all of it).
size_t CharsToBytes(std::string_view Text, size_t Count) {
  size_t i = 0;
  // Each step passes one lead byte and then its continuation bytes (10xxxxxx): for "é1" with Count
  // 1, i goes to 1, then to 2, and 2 is returned.
  for (size_t n = 0; i < Text.size() && n < Count; ++n) {
    ++i;
    while (i < Text.size() && (static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80) {
      ++i;
    }
  }
  return i;
}

void ReplaceAll(std::string& Text, std::string_view What, std::string_view With) {
  // The search resumes after the inserted text, so a replacement containing What is not replaced
  // again: "." to "," in "1.5" gives "1,5".
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at)) {
    Text.replace(at, What.size(), With);
    at += With.size();
  }
}

class TSystemRunClock : public IRunClock {
public:
  std::chrono::system_clock::time_point WallNow() override {
    return std::chrono::system_clock::now();
  }
  std::chrono::steady_clock::time_point SteadyNow() override {
    return std::chrono::steady_clock::now();
  }
};

} // namespace

bool IsOutputRow(std::string_view NameCell) {
  // A row is an output when its name contains "OUT " anywhere, not only at its start.
  return NameCell.find("OUT ") != std::string_view::npos;
}

std::string OutputName(std::string_view NameCell) {
  // Skips four characters (the "OUT " marker) and keeps at most 100 characters of the rest,
  // counted in UTF-8 characters rather than bytes: "OUT Result" gives "Result".
  const std::string_view rest = NameCell.substr(CharsToBytes(NameCell, 4));
  return std::string(rest.substr(0, CharsToBytes(rest, 100)));
}

std::string StressSoapAction(std::string_view Port, std::string_view Operation) {
  const std::string_view ns = MethodNamespace;
  const size_t scheme = ns.find("://");
  const size_t hostEnd = scheme == std::string_view::npos ? 0 : ns.find('/', scheme + 3);
  std::string port(Port);
  ReplaceAll(port, "SoapPort", "");
  return std::string(ns.substr(0, hostEnd)) + "/action/" + port + "." + std::string(Operation);
}

int CyclesFromText(std::string_view Text) {
  // Text that is not an integer, or does not fit an int, gives MinCycles. An in-range value is
  // returned as it is, not clamped to MinCycles..MaxCycles.
  const auto value = TextToInt64(Text);
  if (!value || *value < std::numeric_limits<int>::min() ||
      *value > std::numeric_limits<int>::max()) {
    return MinCycles;
  }
  return static_cast<int>(*value);
}

int ClampCycles(int64_t Value) {
  return Value < MinCycles ? MinCycles : Value > MaxCycles ? MaxCycles : static_cast<int>(Value);
}

std::string RequestsPerSecondText(int Cycles, int64_t Seconds) {
  // Less than one second counts as one: 50 cycles in 0 s gives 50.
  const double rate = static_cast<double>(Cycles) / static_cast<double>(Seconds < 1 ? 1 : Seconds);
  std::string text = FloatToStrGeneral(rate, 15);
  const TUserLocale numeric(LC_NUMERIC_MASK);
  const char* separator = numeric.Get() ? ::nl_langinfo_l(RADIXCHAR, numeric.Get()) : ".";
  // The text's "." is replaced by the radix character of the user's LC_NUMERIC locale, so a locale
  // with "," shows "12,5".
  if (separator && separator[0] && std::string_view(separator) != ".") {
    ReplaceAll(text, ".", separator);
  }
  return text;
}

std::string TimeOfDayText(std::chrono::system_clock::time_point When) {
  const std::time_t t = std::chrono::system_clock::to_time_t(When);
  std::tm local{};
  ::localtime_r(&t, &local);
  const TUserLocale time(LC_TIME_MASK);
  char buffer[128];
  size_t n = 0;
  if (time.Get()) {
    // %X is the locale's own time format. A zero result (no locale, or text longer than the
    // buffer) falls back to %H:%M:%S.
    n = ::strftime_l(buffer, sizeof buffer, "%X", &local, time.Get());
  }
  if (n == 0) {
    n = std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  }
  return std::string(buffer, n);
}

IRunClock& SystemRunClock() {
  // One stateless instance shared for the life of the program.
  static TSystemRunClock clock;
  return clock;
}

void PrepareStressProcessor(TSoapCallProcessor& Processor, const TStressTest& Test) {
  if (!Test.User.empty()) {
    Processor.SetCredentials(Test.User, Test.Password, Test.PasswordType);
  }
}

void MakeStressCall(TSoapCallProcessor& Processor, const TStressTest& Test) {
  BeginStressCall(Processor, Test);
  Processor.EndMethod();
}

void BeginStressCall(TSoapCallProcessor& Processor, const TStressTest& Test) {
  // A binding that is not tester-shaped builds its own request; tester-shaped bindings and tests
  // with no binding send the grid's inputs.
  if (Test.Binding && !Test.Binding->TesterShaped()) {
    BeginBindingCall(Processor, Test);
    return;
  }
  // The tester's own request, in the envelope of the port's SOAP version.
  TSoapCallOptions options;
  if (Test.Binding) {
    ApplyBindingVersion(*Test.Binding, options);
  }
  Processor.BeginMethod(Test.Operation, StressSoapActionOf(Test), options);
  for (const TGridRow& row : Test.Rows) {
    if (!IsOutputRow(row.Name)) {
      // Each non-output row becomes a wide-string input parameter, in grid order.
      Processor.AddInputParam(row.Name).SetAsWideString(Utf8ToUtf16(row.Value));
    }
  }
}

std::string CallTimingText(const TStressRunResult& Result) {
  // Rounds to two decimals before formatting: 12.3456 prints as 12.35.
  const auto ms = [](double Value) { return FloatToStrGeneral(std::round(Value * 100) / 100, 15); };
  return "Call time (ms): min " + ms(Result.MinCallMs) + ", mean " + ms(Result.MeanCallMs) +
         ", max " + ms(Result.MaxCallMs);
}

namespace {

// The time-out a test asks for, in the processor's milliseconds.
int32_t TimeoutMilliseconds(double Seconds) {
  // Rounds up to whole milliseconds and keeps at least 1, so 0.0004 s becomes 1 ms. Values at or
  // past INT32_MAX ms are capped there.
  const double ms = std::ceil(Seconds * 1000.0);
  return ms >= static_cast<double>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(std::max(1.0, ms));
}

// Reads the cycle's outputs (logged as they are read) and checks the test's expectations of them.
// Raises as a missing output does, and with the failed expectation's text.
void ReadCycleOutputs(TSoapCallProcessor& Processor, const TStressTest& Test, bool Binding,
                      const std::vector<TExpectation>& Expectations, IStressLog& Log) {
  std::vector<std::string> lines;
  if (Binding) {
    // Binding outputs are read once into lines, and the expectation lookup below reuses them.
    lines = ReadBindingOutputs(Processor, Test);
    for (const std::string& line : lines) {
      Log.AddLogLine("   " + line);
    }
  } else {
    for (const TGridRow& row : Test.Rows) {
      if (!IsOutputRow(row.Name)) {
        continue;
      }
      const std::string name = OutputName(row.Name);
      const std::string value = Utf16ToUtf8(Processor.GetOutputParam(name).AsWideString());
      Log.AddLogLine("   " + name + "=" +
                     (value.empty() ? std::string("[Empty return value]") : "\"" + value + "\""));
    }
  }
  if (Expectations.empty()) {
    return;
  }
  const TExpectCheck check =
      CheckExpectationsFully(Expectations, [&](std::string_view Name, std::string& Value) {
        if (Binding) {
          return OutputValueFromLines(lines, Name, Value);
        }
        try {
          Value = Utf16ToUtf8(Processor.GetOutputParam(std::string(Name)).AsWideString());
          return true;
        } catch (const std::exception&) {
          return false;
        }
      });
  if (check.Outcome != TExpectOutcome::Met) {
    throw Exception(ExpectFailureText(check));
  }
}

} // namespace

TStressRunResult RunStressTest(const TStressTest& Test, IStressLog& Log, IRunClock& Clock,
                               const TStressRunControl& Control) {
  // Before the first line: a test that cannot be checked makes no call.
  const std::vector<TExpectation> expectations = ParseExpectations(Test.Expectations);
  Log.AddLogLine(StartedBanner);
  Log.AddLogLine("");
  // The log is shown, saved and pasted into tickets; a password in the URI stays out of it.
  Log.AddLogLine("Testing " + Test.Service + "." + Test.Port + "." + Test.Operation +
                 " using WSDL " + http::ScrubCredentials(Test.URI));
  Log.AddLogLine("Parameters");
  for (const TGridRow& row : Test.Rows) {
    if (!IsOutputRow(row.Name)) {
      Log.AddLogLine("  " + row.Name + "=\"" + row.Value + "\"");
    }
  }
  Log.AddLogLine("");

  TStressRunResult result;
  double totalMs = 0;
  // Wall times only feed the Started and Finished lines; the run time comes from the steady clock,
  // which clock changes do not move.
  const auto startWall = Clock.WallNow();
  const auto startSteady = Clock.SteadyNow();
  {
    // The processor lives only in this block and is destroyed before the finish times are taken,
    // so its teardown falls inside the run time.
    const auto processor = std::make_unique<TSoapCallProcessor>(StressEndpointOf(Test));
    PrepareStressProcessor(*processor, Test);
    if (Test.TimeoutSeconds > 0) {
      processor->SetTimeout(TimeoutMilliseconds(Test.TimeoutSeconds));
    }
    const bool binding = Test.Binding && !Test.Binding->TesterShaped();
    // Hands the connector's last wire text to Control.OnExchange, only when a handler is set and
    // LastHttpWireText yields text.
    const auto exchange = [&](int Cycle, bool Failed) {
      std::string text;
      if (Control.OnExchange && LastHttpWireText(processor->Connector(), text, true)) {
        Control.OnExchange({Cycle, Failed, std::move(text)});
      }
    };
    // The first cycle's exchange is given at once, a failed sent call's in the catch, and the last
    // cycle's after the loop. shown keeps cycle 1 from being given twice when it is also the last.
    int shown = 0; // the last cycle whose exchange was given
    for (int k = 1; k <= Test.Cycles; ++k) {
      // The flag is checked only between cycles, so a call in progress always finishes first.
      if (Control.Stop && Control.Stop->load()) {
        result.Stopped = true;
        break;
      }
      // sent stays false when building the request fails, and then no exchange is given.
      bool sent = false;
      try {
        BeginStressCall(*processor, Test);
        sent = true;
        // Only EndMethod is timed; building the request and reading outputs fall outside ms.
        const auto begun = std::chrono::steady_clock::now();
        processor->EndMethod();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun)
                .count();
        // The minimum starts from cycle 1's own time rather than a sentinel.
        result.MinCallMs = k == 1 ? ms : std::min(result.MinCallMs, ms);
        result.MaxCallMs = std::max(result.MaxCallMs, ms);
        totalMs += ms;
        result.Cycles = k;
        Log.AddLogLine("Cycle " + std::to_string(k) + " results:");
        ReadCycleOutputs(*processor, Test, binding, expectations, Log);
        if (k == 1) {
          exchange(k, false);
          shown = k;
        }
      } catch (const std::exception& e) {
        // The log is what a person reads after the box is gone: the failing cycle and why.
        const std::string text = StressErrorText(e);
        Log.AddLogLine("Cycle " + std::to_string(k) + " failed: " + text);
        if (sent) {
          exchange(k, true);
        }
        // An exception with a blank message is replaced by one carrying StressErrorText's text, so
        // the caller always gets a reason; otherwise the original is rethrown unchanged.
        if (Trim(e.what()).empty()) {
          throw Exception(text);
        }
        throw;
      }
    }
    // Skipped when no cycle ran, or when the last cycle was cycle 1 and its exchange was already
    // given.
    if (result.Cycles > shown) {
      exchange(result.Cycles, false);
    }
  }
  const auto finishWall = Clock.WallNow();
  const auto finishSteady = Clock.SteadyNow();
  if (result.Cycles > 0) {
    result.MeanCallMs = totalMs / result.Cycles;
  }
  // A stopped run reports the cycles it made; a finished one reports Test.Cycles.
  const int requests = result.Stopped ? result.Cycles : Test.Cycles;

  // Truncated to whole seconds, so 2.9 s logs as 2, and the rate divides by that same truncated
  // figure.
  const int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(finishSteady - startSteady).count();
  Log.AddLogLine("");
  if (result.Stopped) {
    Log.AddLogLine("Stress test stopped after " + std::to_string(result.Cycles) + " cycles");
  }
  Log.AddLogLine("Started at " + TimeOfDayText(startWall));
  Log.AddLogLine("Finished at " + TimeOfDayText(finishWall));
  Log.AddLogLine("Total run time (seconds) " + std::to_string(seconds));
  Log.AddLogLine("Total requests " + std::to_string(requests));
  Log.AddLogLine("Requests per second " + RequestsPerSecondText(requests, seconds));
  // RunCompleted is called after the statistics lines and before the closing banner.
  Log.RunCompleted();
  Log.AddLogLine("");
  Log.AddLogLine(CompletedBanner);
  Log.AddLogLine("");
  return result;
}

} // namespace narvo
