// Many HTTP exchanges at once on a few threads: each loop is one thread with one epoll set and
// one libcurl multi handle driven by its socket and timer callbacks, so a loop keeps thousands
// of connections busy without a thread, or a context switch, per request.
//
// A transport (THttpTransport) runs its exchange on a loop with Start; the exchange is the same
// one Perform makes (settings, headers, no silent re-send, trace), and the completion runs on
// the loop's own thread. Everything a loop does happens on its thread: completions, posted
// tasks, timers. A completion or a task may start further exchanges or set timers on its own
// loop at once, and on any loop through Post.
//
// Connections belong to the loop, not to the transport, while it runs there: a transport that
// starts again on the same loop reuses an idle connection to the host from its share of the
// loop's pool. libcurl looks for an idle connection by walking its pool on every request, so a
// loop splits its connections into pools of 64 (each a multi handle of its own) and gives each
// transport one of them for good.
//
// Times: for each exchange the engine records when the loop handed the request to libcurl
// (Sent) and when the loop woke to the event that completed it (Answered). Both are read off
// the clock once per wake-up, so the time a loop then spends on other completions is never in
// an exchange's own time.
#pragma once

#include "toolkit/HttpTransport.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace narvo::http {

class THttpEngine {
public:
  using TClock = std::chrono::steady_clock;
  using TDone = std::function<void(TFailure)>;
  using TTask = std::function<void()>;

  // Starts Loops threads (at least one), each with an empty loop. Raises std::runtime_error
  // when a loop cannot be made (no epoll, no multi handle, no thread).
  explicit THttpEngine(int Loops = 1);
  // Stops every loop: exchanges still running end with TFailure::Other ("the engine stopped")
  // and their completions run; tasks and timers not yet due are dropped. Must not be called from
  // a loop's own thread.
  ~THttpEngine();
  THttpEngine(const THttpEngine&) = delete;
  THttpEngine& operator=(const THttpEngine&) = delete;

  int Loops() const;
  // The connections a loop is to keep open (256 until set): its pools are made for them, and the
  // process's open-files limit is raised for the sockets of every loop together. Call before the
  // loop's first exchanges, from any thread.
  void SetMaxConnections(int Loop, size_t Connections);

  // Raises the process's soft limit on open files, as far as the hard limit allows, so that
  // Sockets more descriptors fit beside the ones a program keeps anyway. Never lowers it. For
  // a process that holds both ends of many loopback connections, or starts a server that
  // inherits the limit. False when the hard limit is too low.
  static bool EnsureFileLimit(size_t Sockets);

  // Runs Exchange's request on Loop; Done runs on the loop's thread with how it ended, once
  // Exchange holds the answer as after Perform. Body and Sink must stay alive until then, and
  // Exchange must not be used elsewhere meanwhile. From any thread; from the loop's own, the
  // request goes out when the current completion, task or timer returns.
  void Start(int Loop, THttpTransport& Exchange, std::string_view Body, IBodySink& Sink,
             TDone Done);

  // Runs Task on Loop's thread soon (from any thread), or at When (a timer).
  void Post(int Loop, TTask Task);
  void PostAt(int Loop, TClock::time_point When, TTask Task);

  // True on one of this engine's loop threads; Loop() says which (-1 elsewhere).
  bool OnLoopThread() const;
  int CurrentLoop() const;

  // The engine asynchronous calls use when their caller names none: one loop, started on first
  // use and stopped at exit.
  static THttpEngine& Shared();

  // The time the current loop woke up (steady clock), in a completion, a task or a timer; the
  // time now elsewhere.
  static TClock::time_point WakeTime();

private:
  struct TLoop;
  std::unique_ptr<std::unique_ptr<TLoop>[]> loops_;
  int count_ = 0;
  std::mutex limitMutex_;
  std::vector<size_t> maxConnections_; // per loop, as last set
};

} // namespace narvo::http
