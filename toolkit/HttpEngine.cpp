#include "toolkit/HttpEngine.h"

#include <curl/curl.h>

#include <sys/epoll.h>
#include <sys/resource.h>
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
// libcurl looks for an idle connection by walking its pool of connections to the host, on every
// request; with thousands in one pool that walk costs more than the request. A loop therefore
// splits its connections over several multi handles (lanes) of at most this many each, and a
// transport keeps to its lane, so its connection stays in the pool it searches.
constexpr size_t ConnectionsPerLane = 64;
// The epoll tag of the loop's wake-up descriptor; sockets carry their lane's number above 32 bits.
constexpr uint64_t WakeTag = 0;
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
  // One multi handle with its own timer and the transfers handed to it since it last ran.
  struct TLane {
    TLoop* Loop = nullptr;
    uint32_t Number = 0; // 1-based, as the epoll tags carry it
    CURLM* Multi = nullptr;
    bool TimerSet = false;
    bool Touched = false; // had socket events this turn
    TClock::time_point Deadline;
    std::vector<THttpTransport*> Added;
    ~TLane() {
      if (Multi) {
        curl_multi_cleanup(Multi);
      }
    }
  };

  THttpEngine* Engine = nullptr;
  int Index = 0;
  int Epoll = -1;
  int Wake = -1;
  std::vector<std::unique_ptr<TLane>> Lanes;
  size_t NextLane = 0;
  std::thread Thread;
  std::atomic<bool> Stopping{false};

  // Posted from any thread; the loop takes them in order.
  std::mutex Mutex;
  std::vector<TTimer> Posted;
  bool WakePending = false;
  std::atomic<uint64_t> NextSeq{0}; // keeps tasks due at the same time in the order posted

  // The loop's own.
  std::priority_queue<TTimer, std::vector<TTimer>, std::greater<>> Timers;
  std::unordered_set<THttpTransport*> Running;
  std::vector<TLane*> Touched;

  ~TLoop() {
    Lanes.clear();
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
    if (Epoll < 0 || Wake < 0) {
      throw std::runtime_error("the HTTP engine cannot make an event loop");
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = WakeTag;
    if (::epoll_ctl(Epoll, EPOLL_CTL_ADD, Wake, &ev) != 0) {
      throw std::runtime_error("the HTTP engine cannot make an event loop");
    }
    SetLanes(256);
  }

  // Lanes enough for Connections, each keeping its share of them open.
  void SetLanes(size_t Connections) {
    const size_t lanes =
        std::max<size_t>(1, (Connections + ConnectionsPerLane - 1) / ConnectionsPerLane);
    while (Lanes.size() < lanes) {
      auto lane = std::make_unique<TLane>();
      lane->Loop = this;
      lane->Number = static_cast<uint32_t>(Lanes.size() + 1);
      lane->Multi = curl_multi_init();
      if (!lane->Multi) {
        throw std::runtime_error("the HTTP engine cannot make an event loop");
      }
      curl_multi_setopt(lane->Multi, CURLMOPT_SOCKETFUNCTION, &TLoop::OnSocket);
      curl_multi_setopt(lane->Multi, CURLMOPT_SOCKETDATA, lane.get());
      curl_multi_setopt(lane->Multi, CURLMOPT_TIMERFUNCTION, &TLoop::OnTimer);
      curl_multi_setopt(lane->Multi, CURLMOPT_TIMERDATA, lane.get());
      Lanes.push_back(std::move(lane));
    }
    const long each = static_cast<long>(std::max<size_t>(1, Connections / Lanes.size() + 1));
    for (const auto& lane : Lanes) {
      curl_multi_setopt(lane->Multi, CURLMOPT_MAXCONNECTS, each);
    }
  }

  static int OnSocket(CURL*, curl_socket_t Socket, int What, void* Self, void* Known) {
    auto* lane = static_cast<TLane*>(Self);
    const int epoll = lane->Loop->Epoll;
    if (What == CURL_POLL_REMOVE) {
      // The socket may be closed already, in which case epoll dropped it by itself.
      ::epoll_ctl(epoll, EPOLL_CTL_DEL, Socket, nullptr);
      curl_multi_assign(lane->Multi, Socket, nullptr);
      return 0;
    }
    epoll_event ev{};
    ev.events = (What & CURL_POLL_IN ? EPOLLIN : 0u) | (What & CURL_POLL_OUT ? EPOLLOUT : 0u);
    ev.data.u64 = (uint64_t{lane->Number} << 32) | static_cast<uint32_t>(Socket);
    if (Known) {
      if (::epoll_ctl(epoll, EPOLL_CTL_MOD, Socket, &ev) != 0 && errno == ENOENT) {
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, Socket, &ev);
      }
    } else {
      if (::epoll_ctl(epoll, EPOLL_CTL_ADD, Socket, &ev) != 0 && errno == EEXIST) {
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, Socket, &ev);
      }
      curl_multi_assign(lane->Multi, Socket, lane);
    }
    return 0;
  }

  static int OnTimer(CURLM*, long TimeoutMs, void* Self) {
    auto* lane = static_cast<TLane*>(Self);
    lane->TimerSet = TimeoutMs >= 0;
    if (lane->TimerSet) {
      lane->Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    }
    return 0;
  }

  // The lane a transport keeps to on this loop: given in turn on its first exchange here.
  TLane& LaneOf(THttpTransport& Exchange) {
    if (Exchange.engineLoop_ != this || Exchange.engineLane_ >= Lanes.size()) {
      Exchange.engineLoop_ = this;
      Exchange.engineLane_ = NextLane++ % Lanes.size();
    }
    return *Lanes[Exchange.engineLane_];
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
    TLane& lane = LaneOf(Exchange);
    CURL* h = static_cast<CURL*>(Exchange.EasyHandle());
    curl_easy_setopt(h, CURLOPT_PRIVATE, &Exchange);
    const CURLMcode rc = curl_multi_add_handle(lane.Multi, h);
    if (rc != CURLM_OK) {
      Exchange.answeredAt_ = TClock::now();
      Exchange.FinishExchange(CURLE_FAILED_INIT);
      Complete(Exchange);
      return;
    }
    Running.insert(&Exchange);
    lane.Added.push_back(&Exchange);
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

  // The transfers Lane's libcurl finished since the last look, noticed at Noticed.
  void ReadDone(TLane& Lane, TClock::time_point Noticed) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(Lane.Multi, &left)) {
      if (msg->msg != CURLMSG_DONE) {
        continue;
      }
      CURL* h = msg->easy_handle;
      const CURLcode code = msg->data.result;
      THttpTransport* exchange = nullptr;
      curl_easy_getinfo(h, CURLINFO_PRIVATE, reinterpret_cast<char**>(&exchange));
      curl_multi_remove_handle(Lane.Multi, h);
      if (!exchange) {
        continue;
      }
      Running.erase(exchange);
      exchange->answeredAt_ = Noticed;
      exchange->FinishExchange(static_cast<int>(code));
      Complete(*exchange);
    }
  }

  void RunCurlTimer(TLane& Lane) {
    Lane.TimerSet = false;
    // Every request added since libcurl last ran leaves now: this is the moment it was sent.
    for (THttpTransport* t : Lane.Added) {
      t->sentAt_ = tlsWake;
    }
    Lane.Added.clear();
    int running = 0;
    curl_multi_socket_action(Lane.Multi, CURL_SOCKET_TIMEOUT, 0, &running);
  }

  int WaitMs() const {
    TClock::time_point next = TClock::time_point::max();
    for (const auto& lane : Lanes) {
      if (!lane->Added.empty()) {
        return 0;
      }
      if (lane->TimerSet) {
        next = std::min(next, lane->Deadline);
      }
    }
    if (!Timers.empty()) {
      next = std::min(next, Timers.top().When);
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
      std::vector<TLane*>& touched = Touched;
      touched.clear();
      for (int i = 0; i < n; ++i) {
        const uint64_t tag = events[i].data.u64;
        if (tag == WakeTag) {
          TakePosted();
          continue;
        }
        TLane& lane = *Lanes[(tag >> 32) - 1];
        const auto fd = static_cast<curl_socket_t>(tag & 0xFFFFFFFFu);
        if (!lane.Touched) {
          lane.Touched = true;
          touched.push_back(&lane);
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
        curl_multi_socket_action(lane.Multi, fd, flags, &running);
      }
      // Answers read in this turn were all there when the loop woke.
      for (TLane* lane : touched) {
        lane->Touched = false;
        ReadDone(*lane, tlsWake);
      }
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
        bool ran = false;
        for (const auto& lane : Lanes) {
          if (lane->Added.empty() && !(lane->TimerSet && lane->Deadline <= TClock::now())) {
            continue;
          }
          ran = true;
          tlsWake = TClock::now();
          RunCurlTimer(*lane);
          // An answer can be there at once on loopback: noticed when libcurl returns.
          ReadDone(*lane, TClock::now());
        }
        if (!ran) {
          break;
        }
      }
      tlsAwake = false;
    }
    tlsAwake = true;
    tlsWake = TClock::now();
    // What is still running ends here, each completion told so.
    while (!Running.empty()) {
      THttpTransport* t = *Running.begin();
      Running.erase(Running.begin());
      curl_multi_remove_handle(LaneOf(*t).Multi, static_cast<CURL*>(t->EasyHandle()));
      t->answeredAt_ = tlsWake;
      t->FinishExchange(CURLE_ABORTED_BY_CALLBACK);
      t->failure_ = TFailure::Other;
      Complete(*t);
    }
    for (const auto& lane : Lanes) {
      lane->Added.clear();
    }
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

bool THttpEngine::EnsureFileLimit(size_t Sockets) {
  // Room for what any program holds open besides: standard streams, files, libcurl's own pipes.
  constexpr rlim_t Spare = 256;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return false;
  }
  const rlim_t wanted = static_cast<rlim_t>(Sockets) + Spare;
  if (limit.rlim_cur >= wanted) {
    return true;
  }
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
  } else if (limit.rlim_max == RLIM_INFINITY) {
    limit.rlim_cur = wanted;
  }
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted;
}

void THttpEngine::SetMaxConnections(int Loop, size_t Connections) {
  TLoop& loop = *loops_[static_cast<size_t>(Loop)];
  {
    // A closed connection's socket can linger a moment beside its replacement: twice the count.
    std::lock_guard lock(limitMutex_);
    maxConnections_.resize(static_cast<size_t>(count_), 0);
    maxConnections_[static_cast<size_t>(Loop)] = Connections;
    size_t total = 0;
    for (const size_t c : maxConnections_) {
      total += c;
    }
    EnsureFileLimit(total * 2);
  }
  if (tlsEngine == this && tlsLoop == Loop) {
    loop.SetLanes(Connections);
    return;
  }
  // Set on the loop's own thread, as everything about its multi handle is; waited for, so the
  // caller's next exchange finds it in place.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  loop.Enqueue(TTimer{TClock::time_point::min(), 0, [&] {
                        loop.SetLanes(Connections);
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
