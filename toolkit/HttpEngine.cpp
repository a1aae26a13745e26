#include "toolkit/HttpEngine.h"

#include <curl/curl.h>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace narvo::http {

namespace {

using TClock = THttpEngine::TClock;

thread_local const THttpEngine* tlsEngine = nullptr;
thread_local int tlsLoop = -1;
thread_local bool tlsAwake = false;
thread_local TClock::time_point tlsWake;

// Events taken from epoll at once; more wait for the next turn.
constexpr int MaxEvents = 512;
// Completions read and started transfers handed to libcurl in one turn of a loop are bounded,
// so posted tasks and a stop are seen however busy the loop is.
constexpr int MaxKicksPerTurn = 4;

// A task, a timer, or (with Exchange set) a transfer to hand to libcurl, which must be told
// how it ended even when the loop stops before it could start.
struct TTimer {
  TClock::time_point When;
  uint64_t Seq = 0;
  THttpEngine::TTask Task;
  THttpTransport* Exchange = nullptr;
  bool operator>(const TTimer& Other) const {
    return When != Other.When ? When > Other.When : Seq > Other.Seq;
  }
};

} // namespace

struct THttpEngine::TLoop {
  THttpEngine* Engine = nullptr;
  int Index = 0;
  int Epoll = -1;
  int Wake = -1;
  CURLM* Multi = nullptr;
  std::thread Thread;
  std::atomic<bool> Stopping{false};

  // Posted from any thread; the loop takes them in order.
  std::mutex Mutex;
  std::vector<TTimer> Posted;
  bool WakePending = false;
  std::atomic<uint64_t> NextSeq{0}; // keeps tasks due at the same time in the order posted

  // The loop's own.
  std::priority_queue<TTimer, std::vector<TTimer>, std::greater<>> Timers;
  bool CurlTimerSet = false;
  TClock::time_point CurlDeadline;
  std::vector<THttpTransport*> Added; // handed to libcurl since the last time it ran them
  std::unordered_set<THttpTransport*> Running;

  ~TLoop() {
    if (Multi) {
      curl_multi_cleanup(Multi);
    }
    if (Wake >= 0) {
      ::close(Wake);
    }
    if (Epoll >= 0) {
      ::close(Epoll);
    }
  }

  void Init() {
    Epoll = ::epoll_create1(EPOLL_CLOEXEC);
    Wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    Multi = curl_multi_init();
    if (Epoll < 0 || Wake < 0 || !Multi) {
      throw std::runtime_error("the HTTP engine cannot make an event loop");
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = Wake;
    if (::epoll_ctl(Epoll, EPOLL_CTL_ADD, Wake, &ev) != 0) {
      throw std::runtime_error("the HTTP engine cannot make an event loop");
    }
    curl_multi_setopt(Multi, CURLMOPT_SOCKETFUNCTION, &TLoop::OnSocket);
    curl_multi_setopt(Multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(Multi, CURLMOPT_TIMERFUNCTION, &TLoop::OnTimer);
    curl_multi_setopt(Multi, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(Multi, CURLMOPT_MAXCONNECTS, 256L);
  }

  static int OnSocket(CURL*, curl_socket_t Socket, int What, void* Self, void* Known) {
    auto* loop = static_cast<TLoop*>(Self);
    if (What == CURL_POLL_REMOVE) {
      // The socket may be closed already, in which case epoll dropped it by itself.
      ::epoll_ctl(loop->Epoll, EPOLL_CTL_DEL, Socket, nullptr);
      curl_multi_assign(loop->Multi, Socket, nullptr);
      return 0;
    }
    epoll_event ev{};
    ev.events = (What & CURL_POLL_IN ? EPOLLIN : 0u) | (What & CURL_POLL_OUT ? EPOLLOUT : 0u);
    ev.data.fd = Socket;
    if (Known) {
      if (::epoll_ctl(loop->Epoll, EPOLL_CTL_MOD, Socket, &ev) != 0 && errno == ENOENT) {
        ::epoll_ctl(loop->Epoll, EPOLL_CTL_ADD, Socket, &ev);
      }
    } else {
      if (::epoll_ctl(loop->Epoll, EPOLL_CTL_ADD, Socket, &ev) != 0 && errno == EEXIST) {
        ::epoll_ctl(loop->Epoll, EPOLL_CTL_MOD, Socket, &ev);
      }
      curl_multi_assign(loop->Multi, Socket, loop);
    }
    return 0;
  }

  static int OnTimer(CURLM*, long TimeoutMs, void* Self) {
    auto* loop = static_cast<TLoop*>(Self);
    loop->CurlTimerSet = TimeoutMs >= 0;
    if (loop->CurlTimerSet) {
      loop->CurlDeadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    }
    return 0;
  }

  void Enqueue(TTimer Timer) {
    bool wake = false;
    {
      std::lock_guard lock(Mutex);
      Timer.Seq = NextSeq.fetch_add(1, std::memory_order_relaxed);
      Posted.push_back(std::move(Timer));
      wake = !WakePending;
      WakePending = true;
    }
    if (wake) {
      const uint64_t one = 1;
      [[maybe_unused]] const auto n = ::write(Wake, &one, sizeof one);
    }
  }

  void TakePosted() {
    uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(Wake, &count, sizeof count);
    std::vector<TTimer> posted;
    {
      std::lock_guard lock(Mutex);
      posted.swap(Posted);
      WakePending = false;
    }
    for (TTimer& t : posted) {
      Timers.push(std::move(t));
    }
  }

  void Add(THttpTransport& Exchange) {
    CURL* h = static_cast<CURL*>(Exchange.EasyHandle());
    curl_easy_setopt(h, CURLOPT_PRIVATE, &Exchange);
    const CURLMcode rc = curl_multi_add_handle(Multi, h);
    if (rc != CURLM_OK) {
      Exchange.answeredAt_ = TClock::now();
      Exchange.FinishExchange(CURLE_FAILED_INIT);
      Complete(Exchange);
      return;
    }
    Running.insert(&Exchange);
    Added.push_back(&Exchange);
  }

  static void Complete(THttpTransport& Exchange) {
    auto done = std::move(Exchange.engineDone_);
    Exchange.engineDone_ = nullptr;
    try {
      done(Exchange.failure_);
    } catch (...) {
      // A completion has nobody to report to; the loop must go on for the others.
    }
  }

  // The transfers libcurl finished since the last look, noticed at Noticed.
  void ReadDone(TClock::time_point Noticed) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(Multi, &left)) {
      if (msg->msg != CURLMSG_DONE) {
        continue;
      }
      CURL* h = msg->easy_handle;
      const CURLcode code = msg->data.result;
      THttpTransport* exchange = nullptr;
      curl_easy_getinfo(h, CURLINFO_PRIVATE, reinterpret_cast<char**>(&exchange));
      curl_multi_remove_handle(Multi, h);
      if (!exchange) {
        continue;
      }
      Running.erase(exchange);
      exchange->answeredAt_ = Noticed;
      exchange->FinishExchange(static_cast<int>(code));
      Complete(*exchange);
    }
  }

  void RunCurlTimer() {
    CurlTimerSet = false;
    // Every request added since libcurl last ran leaves now: this is the moment it was sent.
    for (THttpTransport* t : Added) {
      t->sentAt_ = tlsWake;
    }
    Added.clear();
    int running = 0;
    curl_multi_socket_action(Multi, CURL_SOCKET_TIMEOUT, 0, &running);
  }

  int WaitMs() const {
    TClock::time_point next = TClock::time_point::max();
    if (CurlTimerSet) {
      next = CurlDeadline;
    }
    if (!Timers.empty()) {
      next = std::min(next, Timers.top().When);
    }
    if (!Added.empty()) {
      return 0;
    }
    if (next == TClock::time_point::max()) {
      return -1;
    }
    const auto now = TClock::now();
    if (next <= now) {
      return 0;
    }
    // Rounded up, so a timer is never woken for early only to wait again with 0.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
    return static_cast<int>(std::min<int64_t>((us + 999) / 1000, 60'000));
  }

  void Run() {
    tlsEngine = Engine;
    tlsLoop = Index;
    epoll_event events[MaxEvents];
    while (!Stopping.load(std::memory_order_acquire)) {
      const int n = ::epoll_wait(Epoll, events, MaxEvents, WaitMs());
      tlsWake = TClock::now();
      tlsAwake = true;
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == Wake) {
          TakePosted();
          continue;
        }
        int flags = 0;
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) {
          flags |= CURL_CSELECT_IN;
        }
        if (events[i].events & EPOLLOUT) {
          flags |= CURL_CSELECT_OUT;
        }
        if (events[i].events & EPOLLERR) {
          flags |= CURL_CSELECT_ERR;
        }
        int running = 0;
        curl_multi_socket_action(Multi, fd, flags, &running);
      }
      // Answers read in this turn were all there when the loop woke.
      ReadDone(tlsWake);
      // Timers and tasks due by this wake-up; ones they post come next turn.
      while (!Timers.empty() && Timers.top().When <= tlsWake) {
        TTimer timer = std::move(const_cast<TTimer&>(Timers.top()));
        Timers.pop();
        if (timer.Exchange) {
          Add(*timer.Exchange);
          continue;
        }
        try {
          timer.Task();
        } catch (...) {
          // As for completions: the loop serves everyone else.
        }
      }
      for (int k = 0; k < MaxKicksPerTurn; ++k) {
        if (!(CurlTimerSet && CurlDeadline <= TClock::now()) && Added.empty()) {
          break;
        }
        tlsWake = TClock::now();
        RunCurlTimer();
        // An answer can be there at once on loopback: noticed when libcurl returns.
        ReadDone(TClock::now());
      }
      tlsAwake = false;
    }
    tlsAwake = true;
    tlsWake = TClock::now();
    // What is still running ends here, each completion told so.
    while (!Running.empty()) {
      THttpTransport* t = *Running.begin();
      Running.erase(Running.begin());
      curl_multi_remove_handle(Multi, static_cast<CURL*>(t->EasyHandle()));
      t->answeredAt_ = tlsWake;
      t->FinishExchange(CURLE_ABORTED_BY_CALLBACK);
      t->failure_ = TFailure::Other;
      Complete(*t);
    }
    Added.clear();
    // Transfers posted from other threads that never reached libcurl end the same way.
    TakePosted();
    for (; !Timers.empty(); Timers.pop()) {
      if (THttpTransport* t = Timers.top().Exchange) {
        t->answeredAt_ = tlsWake;
        t->FinishExchange(CURLE_ABORTED_BY_CALLBACK);
        t->failure_ = TFailure::Other;
        Complete(*t);
      }
    }
    tlsAwake = false;
    tlsEngine = nullptr;
    tlsLoop = -1;
  }
};

THttpEngine::THttpEngine(int Loops) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  count_ = std::max(1, Loops);
  loops_ = std::make_unique<std::unique_ptr<TLoop>[]>(static_cast<size_t>(count_));
  for (int i = 0; i < count_; ++i) {
    auto loop = std::make_unique<TLoop>();
    loop->Engine = this;
    loop->Index = i;
    loop->Init();
    loops_[static_cast<size_t>(i)] = std::move(loop);
  }
  int started = 0;
  try {
    for (; started < count_; ++started) {
      TLoop* loop = loops_[static_cast<size_t>(started)].get();
      loop->Thread = std::thread([loop] { loop->Run(); });
    }
  } catch (const std::system_error&) {
    for (int i = 0; i < started; ++i) {
      TLoop& loop = *loops_[static_cast<size_t>(i)];
      loop.Stopping.store(true, std::memory_order_release);
      loop.Enqueue(TTimer{TClock::now(), 0, [] {}});
      loop.Thread.join();
    }
    throw std::runtime_error("the HTTP engine cannot start its threads");
  }
}

THttpEngine::~THttpEngine() {
  for (int i = 0; i < count_; ++i) {
    TLoop& loop = *loops_[static_cast<size_t>(i)];
    loop.Stopping.store(true, std::memory_order_release);
    loop.Enqueue(TTimer{TClock::now(), 0, [] {}});
  }
  for (int i = 0; i < count_; ++i) {
    TLoop& loop = *loops_[static_cast<size_t>(i)];
    if (loop.Thread.joinable()) {
      loop.Thread.join();
    }
  }
}

int THttpEngine::Loops() const {
  return count_;
}

void THttpEngine::SetMaxConnections(int Loop, size_t Connections) {
  TLoop& loop = *loops_[static_cast<size_t>(Loop)];
  const long n = static_cast<long>(std::max<size_t>(1, Connections));
  if (tlsEngine == this && tlsLoop == Loop) {
    curl_multi_setopt(loop.Multi, CURLMOPT_MAXCONNECTS, n);
    return;
  }
  // Set on the loop's own thread, as everything about its multi handle is; waited for, so the
  // caller's next exchange finds it in place.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  loop.Enqueue(TTimer{TClock::time_point::min(), 0, [&] {
                        curl_multi_setopt(loop.Multi, CURLMOPT_MAXCONNECTS, n);
                        std::lock_guard lock(m);
                        done = true;
                        cv.notify_all();
                      }});
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

void THttpEngine::Start(int Loop, THttpTransport& Exchange, std::string_view Body, IBodySink& Sink,
                        TDone Done) {
  TLoop& loop = *loops_[static_cast<size_t>(Loop)];
  Exchange.BeginExchange(Body, Sink);
  Exchange.engineDone_ = std::move(Done);
  if (tlsEngine == this && tlsLoop == Loop) {
    if (loop.Stopping.load(std::memory_order_acquire)) {
      Exchange.answeredAt_ = TClock::now();
      Exchange.FinishExchange(CURLE_ABORTED_BY_CALLBACK);
      Exchange.failure_ = TFailure::Other;
      TLoop::Complete(Exchange);
      return;
    }
    loop.Add(Exchange);
    return;
  }
  loop.Enqueue(TTimer{TClock::time_point::min(), 0, nullptr, &Exchange});
}

void THttpEngine::Post(int Loop, TTask Task) {
  PostAt(Loop, TClock::time_point::min(), std::move(Task));
}

void THttpEngine::PostAt(int Loop, TClock::time_point When, TTask Task) {
  TLoop& loop = *loops_[static_cast<size_t>(Loop)];
  if (tlsEngine == this && tlsLoop == Loop) {
    // Never due within the turn that posts it, so a task that posts itself again cannot keep
    // the loop from its sockets.
    const auto when = std::max(When, TClock::now());
    loop.Timers.push(
        TTimer{when, loop.NextSeq.fetch_add(1, std::memory_order_relaxed), std::move(Task)});
    return;
  }
  loop.Enqueue(TTimer{When, 0, std::move(Task)});
}

bool THttpEngine::OnLoopThread() const {
  return tlsEngine == this;
}

int THttpEngine::CurrentLoop() const {
  return tlsEngine == this ? tlsLoop : -1;
}

THttpEngine& THttpEngine::Shared() {
  static THttpEngine engine(1);
  return engine;
}

THttpEngine::TClock::time_point THttpEngine::WakeTime() {
  return tlsAwake ? tlsWake : TClock::now();
}

} // namespace narvo::http
