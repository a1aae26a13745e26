// The stress run: one operation called a number of times, one call after the other, through one
// call processor, with a log of what was sent, what came back, and how long it took. The window
// and the command line both run it here and differ only in where the log lines go.
#pragma once

#include "runtime/SoapHeaders.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace narvo {

// One row of the parameter grid: the name cell and the value cell.
struct TGridRow {
  std::string Name;
  std::string Value;
  friend bool operator==(const TGridRow&, const TGridRow&) = default;
};

// A row whose name cell contains "OUT " anywhere is an output row: not sent, read back after
// every call. Every other row is an input row.
bool IsOutputRow(std::string_view NameCell);
// The name an output row is read back by: the name cell from its fifth character on, at most
// 100 characters (characters, not bytes, so a name is never cut inside one).
std::string OutputName(std::string_view NameCell);

// The SOAPAction of every call: the scheme and host of the processor's method namespace, then
// "/action/", the port with every "SoapPort" removed, "." and the operation.
std::string StressSoapAction(std::string_view Port, std::string_view Operation);

// The cycle count as the spin edit's text gives it: a decimal integer, or 1 when the text is not
// a number.
int CyclesFromText(std::string_view Text);
// What the spin edit holds after a value is set: 1 to 10000.
int ClampCycles(int64_t Value);
inline constexpr int MinCycles = 1;
inline constexpr int MaxCycles = 10000;

// "Requests per second": Cycles / Seconds (at least 1 second) in the general format, up to 15
// significant digits, with the decimal separator of the user's locale (LC_NUMERIC, LC_ALL or
// LANG), so the window and the command line write the same text.
std::string RequestsPerSecondText(int Cycles, int64_t Seconds);
// A time of day in the user's locale's time format (hours, minutes and seconds).
std::string TimeOfDayText(std::chrono::system_clock::time_point When);

struct TBindingCall;

// What a run uses: the window's texts, grid and cycle count and, when the operation was read
// from its WSDL, its binding. Without a binding, or for an rpc/encoded one, a run works from the
// texts alone: the tester's own request, posted to the WSDL URI.
struct TStressTest {
  std::string URI; // the WSDL URI, and where requests go unless Endpoint or the binding says
  std::string Service;
  std::string Port;
  std::string Operation;
  std::vector<TGridRow> Rows;
  int Cycles = 1; // below 1: no call is made
  // The SOAPAction: "" the binding's own (the tester's rule for rpc/encoded or no binding),
  // "spec" the tester's rule, "wsdl" the WSDL's soapAction, anything else sent as it stands.
  std::string SoapAction{};
  // Where calls go: "" the port's address for a binding-shaped call, else the WSDL URI.
  std::string Endpoint{};
  std::shared_ptr<const TBindingCall> Binding{};
  // A WS-Security UsernameToken in every call when User is not empty. The password comes from
  // the environment or a prompt, never from a test file, and is never written anywhere.
  std::string User{};
  std::string Password{};
  TPasswordType PasswordType = TPasswordType::Digest;
  // Seconds one call may take, connecting included; 0: the processor's own time-out.
  double TimeoutSeconds = 0;
  // What the outputs must hold after every call, as --expect writes it ("Result=5",
  // "Result~[0-9]+", uLoadExpect.h); a cycle whose answer holds anything else fails the run.
  std::vector<std::string> Expectations{};
};

// Where the log goes. A run only appends lines.
class IStressLog {
public:
  virtual ~IStressLog() = default;
  virtual void AddLogLine(const std::string& Text) = 0;
  // Called once the timing lines are written, before the closing banner; the window puts its
  // title back here. Not called when the run fails.
  virtual void RunCompleted() {}
};

// The clocks a run reads: the wall clock for the times of day it shows, a steady clock for the
// time it measures, so a clock set back or forward during a run does not distort it.
class IRunClock {
public:
  virtual ~IRunClock() = default;
  virtual std::chrono::system_clock::time_point WallNow() = 0;
  virtual std::chrono::steady_clock::time_point SteadyNow() = 0;
};
IRunClock& SystemRunClock();

class TSoapCallProcessor;
// Sets up a processor made for the test's calls (the stress run's, each load worker's): its
// credentials when the test has a user.
void PrepareStressProcessor(TSoapCallProcessor& Processor, const TStressTest& Test);
// One call of the test through Processor: the operation with its SOAPAction and every input row
// as text, sent and answered; for a document or rpc/literal binding the binding's request
// (uBindingCall.h). Raises as EndMethod does. The stress run and the load run both call through
// here, so they send the same request.
void MakeStressCall(TSoapCallProcessor& Processor, const TStressTest& Test);
// MakeStressCall up to EndMethod: the call begun and its inputs added, not yet sent.
void BeginStressCall(TSoapCallProcessor& Processor, const TStressTest& Test);

// One call as the transport's wire trace shows it (request line, headers and body, the status
// line, headers and body, or how it failed), credentials left out, passwords masked, the XML
// bodies indented.
struct TStressExchange {
  int Cycle = 0;
  bool Failed = false;
  std::string Text;
};

// How a run is watched and stopped. Nothing of it shows in the log unless it is used.
struct TStressRunControl {
  // Read before every cycle; set from any thread, it ends the run before the next call, and the
  // log says after how many cycles.
  const std::atomic<bool>* Stop = nullptr;
  // Given the first call's exchange, a failing call's and the last call's, each call once.
  std::function<void(const TStressExchange&)> OnExchange{};
};

// What a run did: the calls made, whether it was stopped, and how long the calls took, each
// from its request's start to its answer read (milliseconds).
struct TStressRunResult {
  int Cycles = 0;
  bool Stopped = false;
  double MinCallMs = 0;
  double MeanCallMs = 0;
  double MaxCallMs = 0;
};
// "Call time (ms): min 1.25, mean 2.5, max 10" (two decimals at most).
std::string CallTimingText(const TStressRunResult& Result);

// Runs the test, writing the log as it goes. Any error (the processor cannot be created, a
// transport failure, a SOAP fault, a missing output) ends the run at once and leaves it; the
// log keeps the lines written so far, an error inside a cycle adds "Cycle <k> failed: <message>",
// and the processor is freed on every path. An error whose message is empty leaves as one that
// says what it can (StressErrorText). The run time is
// counted in whole seconds, rounded down, whole days included.
// The test's expectations are read before any call: one that cannot be read is an error and no
// call is made. A stopped run writes "Stress test stopped after <k> cycles" and its timing lines
// for the k calls made.
TStressRunResult RunStressTest(const TStressTest& Test, IStressLog& Log,
                               IRunClock& Clock = SystemRunClock(),
                               const TStressRunControl& Control = {});

// The fixed lines of the log.
inline constexpr const char* StartedBanner = "************* Stress test started ************* ";
inline constexpr const char* CompletedBanner = "************* Stress test completed ************* ";

} // namespace narvo
