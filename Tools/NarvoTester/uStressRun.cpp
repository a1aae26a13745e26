#include "uStressRun.h"

#include "uBindingCall.h"

#include "ProgramFiles.h"
#include "platform/NumberFormat.h"
#include "platform/Strings.h"
#include "runtime/uSoapProcessor.h"
#include "toolkit/HttpTransport.h"

#include <clocale>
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
  TUserLocale(const TUserLocale&) = delete;
  TUserLocale& operator=(const TUserLocale&) = delete;
  locale_t Get() const { return locale_; }

private:
  locale_t locale_;
};

// Byte length of the first Count UTF-8 characters of Text (or all of it).
size_t CharsToBytes(std::string_view Text, size_t Count) {
  size_t i = 0;
  for (size_t n = 0; i < Text.size() && n < Count; ++n) {
    ++i;
    while (i < Text.size() && (static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80) {
      ++i;
    }
  }
  return i;
}

void ReplaceAll(std::string& Text, std::string_view What, std::string_view With) {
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
  return NameCell.find("OUT ") != std::string_view::npos;
}

std::string OutputName(std::string_view NameCell) {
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
  const double rate = static_cast<double>(Cycles) / static_cast<double>(Seconds < 1 ? 1 : Seconds);
  std::string text = FloatToStrGeneral(rate, 15);
  const TUserLocale numeric(LC_NUMERIC_MASK);
  const char* separator = numeric.Get() ? ::nl_langinfo_l(RADIXCHAR, numeric.Get()) : ".";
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
    n = ::strftime_l(buffer, sizeof buffer, "%X", &local, time.Get());
  }
  if (n == 0) {
    n = std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  }
  return std::string(buffer, n);
}

IRunClock& SystemRunClock() {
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
      Processor.AddInputParam(row.Name).SetAsWideString(Utf8ToUtf16(row.Value));
    }
  }
}

void RunStressTest(const TStressTest& Test, IStressLog& Log, IRunClock& Clock) {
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

  const auto startWall = Clock.WallNow();
  const auto startSteady = Clock.SteadyNow();
  {
    const auto processor = std::make_unique<TSoapCallProcessor>(StressEndpointOf(Test));
    PrepareStressProcessor(*processor, Test);
    const bool binding = Test.Binding && !Test.Binding->TesterShaped();
    for (int k = 1; k <= Test.Cycles; ++k) {
      try {
        MakeStressCall(*processor, Test);
        Log.AddLogLine("Cycle " + std::to_string(k) + " results:");
        if (binding) {
          for (const std::string& line : ReadBindingOutputs(*processor, Test)) {
            Log.AddLogLine("   " + line);
          }
          continue;
        }
        for (const TGridRow& row : Test.Rows) {
          if (!IsOutputRow(row.Name)) {
            continue;
          }
          const std::string name = OutputName(row.Name);
          const std::string value = Utf16ToUtf8(processor->GetOutputParam(name).AsWideString());
          Log.AddLogLine(
              "   " + name + "=" +
              (value.empty() ? std::string("[Empty return value]") : "\"" + value + "\""));
        }
      } catch (const std::exception& e) {
        // The log is what a person reads after the box is gone: the failing cycle and why.
        const std::string text = StressErrorText(e);
        Log.AddLogLine("Cycle " + std::to_string(k) + " failed: " + text);
        if (Trim(e.what()).empty()) {
          throw Exception(text);
        }
        throw;
      }
    }
  }
  const auto finishWall = Clock.WallNow();
  const auto finishSteady = Clock.SteadyNow();

  const int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(finishSteady - startSteady).count();
  Log.AddLogLine("");
  Log.AddLogLine("Started at " + TimeOfDayText(startWall));
  Log.AddLogLine("Finished at " + TimeOfDayText(finishWall));
  Log.AddLogLine("Total run time (seconds) " + std::to_string(seconds));
  Log.AddLogLine("Total requests " + std::to_string(Test.Cycles));
  Log.AddLogLine("Requests per second " + RequestsPerSecondText(Test.Cycles, seconds));
  Log.RunCompleted();
  Log.AddLogLine("");
  Log.AddLogLine(CompletedBanner);
  Log.AddLogLine("");
}

} // namespace narvo
