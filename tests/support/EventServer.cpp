/*
 * Serves HTTP on loopback from one background thread driven by epoll. The constructor binds a port
 * the kernel picks, registers the listening socket and an eventfd, and starts Run. Run accepts
 * non-blocking connections, collects each connection's bytes, cuts whole requests out with
 * RequestLength, and for each asks the plan, under the mutex, whether to answer, reset, close or
 * half-answer. Delayed answers wait in a time-ordered list that sets the epoll timeout. Setters
 * and getters meet the loop only through the mutex; the connection map and the due list belong to
 * the loop thread. Stop raises a flag and writes the eventfd so a blocked epoll_wait returns.
 */
#include "EventServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace narvo::test {

namespace {

// In holds bytes not yet cut into requests; Out from OutPos on is what is still unsent; Seen marks
// that this connection's first request time was recorded; once Closed is set the descriptor is
// closed and must not be used.
struct TConn {
  int Fd = -1;
  std::string In;
  std::string Out;
  size_t OutPos = 0;
  bool Seen = false;
  bool CloseAfterWrite = false;
  bool Closed = false;
};

// The length of the first whole request in Buffer (headers and Content-Length body), 0 while
// it is not all there.
size_t RequestLength(const std::string& Buffer, std::string& Body) {
  // For "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", end is 34 and the result is 34 + 4 + 3
  // = 41 once all 41 bytes are buffered. Without a Content-Length header the body is taken as
  // empty.
  const size_t end = Buffer.find("\r\n\r\n");
  if (end == std::string::npos) {
    return 0;
  }
  size_t length = 0;
  std::string head = Buffer.substr(0, end);
  // Lowercasing the headers lets the search match the header name in any case.
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t at = head.find("content-length:");
  if (at != std::string::npos) {
    // 15 is the length of "content-length:"; strtoul skips the space that follows it.
    length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
  }
  // A body that has not fully arrived yields 0, so the bytes stay in the buffer until a later read
  // completes them.
  if (Buffer.size() < end + 4 + length) {
    return 0;
  }
  Body = Buffer.substr(end + 4, length);
  return end + 4 + length;
}

} // namespace

// Listen, Epoll, Wake, Port and both responses are set in the constructor before the thread
// starts. Mutex guards Plan through Bodies, which other threads read and set. Conns and Due are
// touched only by the loop thread.
struct EventServer::TState {
  int Listen = -1;
  int Epoll = -1;
  int Wake = -1;
  int Port = 0;
  std::string Response;
  std::string HalfResponse;
  std::thread Thread;
  std::atomic<bool> Stopping{false};

  mutable std::mutex Mutex;
  std::function<TEventAnswer(uint64_t)> Plan;
  std::chrono::milliseconds Delay{0};
  uint64_t Count = 0;
  size_t Accepted = 0;
  std::vector<TClock::time_point> Firsts;
  bool Record = false;
  std::vector<std::string> Bodies;

  std::map<int, TConn> Conns;
  // Ordered by time, so begin() is always the earliest due answer; several answers may share one
  // time.
  std::multimap<TClock::time_point, int> Due; // delayed answers: when, connection

  // Closing a second time does nothing. With Reset, SO_LINGER on with a zero timeout makes close
  // send RST instead of FIN. The TConn stays in Conns; the caller in Run erases it.
  void CloseConn(TConn& C, bool Reset) {
    if (C.Closed) {
      return;
    }
    if (Reset) {
      linger l{1, 0};
      ::setsockopt(C.Fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::epoll_ctl(Epoll, EPOLL_CTL_DEL, C.Fd, nullptr);
    ::close(C.Fd);
    C.Closed = true;
  }

  void Flush(TConn& C) {
    while (C.OutPos < C.Out.size()) {
      // MSG_NOSIGNAL turns a write to a peer-closed socket into an error return instead of
      // SIGPIPE.
      const ssize_t n =
          ::send(C.Fd, C.Out.data() + C.OutPos, C.Out.size() - C.OutPos, MSG_NOSIGNAL);
      if (n <= 0) {
        // A full send buffer adds EPOLLOUT interest and leaves the rest in Out; Run calls Flush
        // again when the socket is writable.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          epoll_event ev{};
          ev.events = EPOLLIN | EPOLLOUT;
          ev.data.fd = C.Fd;
          ::epoll_ctl(Epoll, EPOLL_CTL_MOD, C.Fd, &ev);
          return;
        }
        CloseConn(C, false);
        return;
      }
      C.OutPos += static_cast<size_t>(n);
    }
    // The buffer resets and a HalfClose connection closes only after every queued byte was sent,
    // so the half answer goes out whole before the FIN.
    C.Out.clear();
    C.OutPos = 0;
    if (C.CloseAfterWrite) {
      CloseConn(C, false);
    }
  }

  // Answer and HalfClose append to Out, so answers to pipelined requests go out in order behind
  // any unsent bytes; Reset and Close skip Flush because the connection is already gone.
  void Answer(TConn& C, TEventAnswer What) {
    switch (What) {
    case TEventAnswer::Answer: C.Out += Response; break;
    case TEventAnswer::Reset: CloseConn(C, true); return;
    case TEventAnswer::Close: CloseConn(C, false); return;
    case TEventAnswer::HalfClose:
      C.Out += HalfResponse;
      C.CloseAfterWrite = true;
      break;
    }
    Flush(C);
  }

  void OnReadable(TConn& C) {
    char buffer[16384];
    // recv returning 0 (peer closed) or a hard error closes the connection, and requests still
    // buffered in In are then not answered.
    for (;;) {
      const ssize_t n = ::recv(C.Fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        C.In.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      }
      CloseConn(C, false);
      return;
    }
    std::string body;
    // Several pipelined requests in one buffer are handled one by one, each getting the next
    // number in read order.
    while (size_t length = RequestLength(C.In, body)) {
      C.In.erase(0, length);
      TEventAnswer what = TEventAnswer::Answer;
      std::chrono::milliseconds delay{0};
      {
        std::lock_guard lock(Mutex);
        const uint64_t number = Count++;
        if (!C.Seen) {
          C.Seen = true;
          Firsts.push_back(TClock::now());
        }
        if (Record) {
          Bodies.push_back(body);
        }
        if (Plan) {
          // The plan runs under the mutex on the loop thread, so it must not call the server's own
          // locking getters, or it deadlocks.
          what = Plan(number);
        }
        delay = Delay;
      }
      // Only a plain answer is delayed; reset, close and half-close act at once even with a delay
      // set. The delayed answer is keyed by descriptor and reading goes on.
      if (delay.count() > 0 && what == TEventAnswer::Answer) {
        Due.emplace(TClock::now() + delay, C.Fd);
        continue;
      }
      Answer(C, what);
      // After a closing answer C is dead; returning leaves its removal to Run.
      if (C.Closed) {
        return;
      }
    }
  }

  void Run() {
    epoll_event events[256];
    while (!Stopping.load()) {
      int wait = -1;
      if (!Due.empty()) {
        // Waits until the earliest due answer, plus 1 ms because duration_cast truncates: 2.7 ms
        // left becomes 2, so the wait is 3 and the loop wakes after the deadline, not just before.
        // A past deadline gives 0; nothing due gives -1, blocking until an event.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Due.begin()->first -
                                                                              TClock::now())
                            .count();
        wait = static_cast<int>(std::max<int64_t>(0, ms + 1));
      }
      const int n = ::epoll_wait(Epoll, events, 256, wait);
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        // The eventfd is never read; it exists only to make epoll_wait return so Stopping is
        // checked.
        if (fd == Wake) {
          continue;
        }
        if (fd == Listen) {
          for (;;) {
            // Accepts until the queue is empty (EAGAIN) or accept fails; new connections are
            // watched for input only.
            const int c = ::accept4(Listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c < 0) {
              break;
            }
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = c;
            ::epoll_ctl(Epoll, EPOLL_CTL_ADD, c, &ev);
            Conns[c].Fd = c;
            std::lock_guard lock(Mutex);
            ++Accepted;
          }
          continue;
        }
        auto it = Conns.find(fd);
        if (it == Conns.end()) {
          continue;
        }
        TConn& c = it->second;
        // EPOLLOUT interest is dropped before Flush, which adds it back if the socket fills again.
        if (events[i].events & EPOLLOUT) {
          epoll_event ev{};
          ev.events = EPOLLIN;
          ev.data.fd = fd;
          ::epoll_ctl(Epoll, EPOLL_CTL_MOD, fd, &ev);
          Flush(c);
        }
        // Hang-ups and errors also go to OnReadable, whose recv then returns 0 or fails and closes
        // the connection.
        if (!c.Closed && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
          OnReadable(c);
        }
        if (c.Closed) {
          Conns.erase(it);
        }
      }
      const auto now = TClock::now();
      // Due answers whose connection was already closed and erased are dropped.
      while (!Due.empty() && Due.begin()->first <= now) {
        const int fd = Due.begin()->second;
        Due.erase(Due.begin());
        auto it = Conns.find(fd);
        if (it != Conns.end() && !it->second.Closed) {
          Answer(it->second, TEventAnswer::Answer);
          if (it->second.Closed) {
            Conns.erase(it);
          }
        }
      }
    }
    // On stop every remaining connection is closed with FIN; answers still due are discarded.
    for (auto& [fd, c] : Conns) {
      CloseConn(c, false);
    }
  }
};

EventServer::EventServer(std::string Body) : state_(std::make_unique<TState>()) {
  TState& s = *state_;
  s.Response = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
               std::to_string(Body.size()) + "\r\n\r\n" + Body;
  // Keeps the headers and the first Body.size() - Body.size() / 2 bytes of the body: a 7-byte body
  // keeps 4. Content-Length still promises the whole body, so the client sees it cut short.
  s.HalfResponse = s.Response.substr(0, s.Response.size() - Body.size() / 2);
  s.Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(s.Listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 in addr lets the kernel choose a free port, read back below with getsockname; the
  // backlog of 4096 absorbs thousands of simultaneous connects.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s.Listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.Listen, 4096) != 0) {
    throw std::runtime_error("the event server cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(s.Listen, reinterpret_cast<sockaddr*>(&addr), &len);
  s.Port = ntohs(addr.sin_port);
  s.Epoll = ::epoll_create1(EPOLL_CLOEXEC);
  s.Wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (int fd : {s.Listen, s.Wake}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(s.Epoll, EPOLL_CTL_ADD, fd, &ev);
  }
  // The thread holds a reference into state_, so it must be joined before state_ is destroyed; the
  // destructor calls Stop first.
  s.Thread = std::thread([&s] { s.Run(); });
}

// Stop joins the loop before the descriptors it waits on are closed.
EventServer::~EventServer() {
  Stop();
  ::close(state_->Listen);
  ::close(state_->Epoll);
  ::close(state_->Wake);
}

void EventServer::Stop() {
  TState& s = *state_;
  // A second call finds the thread already joined and returns.
  if (!s.Thread.joinable()) {
    return;
  }
  s.Stopping.store(true);
  const uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(s.Wake, &one, sizeof one);
  s.Thread.join();
}

int EventServer::Port() const {
  return state_->Port;
}

std::string EventServer::Url(const std::string& Path) const {
  return "http://127.0.0.1:" + std::to_string(state_->Port) + Path;
}

void EventServer::SetPlan(std::function<TEventAnswer(uint64_t)> Plan) {
  std::lock_guard lock(state_->Mutex);
  state_->Plan = std::move(Plan);
}

void EventServer::SetDelay(std::chrono::milliseconds Delay) {
  std::lock_guard lock(state_->Mutex);
  state_->Delay = Delay;
}

// Counts every request read, including those the plan reset or closed.
uint64_t EventServer::Requests() const {
  std::lock_guard lock(state_->Mutex);
  return state_->Count;
}

size_t EventServer::Connections() const {
  std::lock_guard lock(state_->Mutex);
  return state_->Accepted;
}

std::vector<EventServer::TClock::time_point> EventServer::FirstRequestTimes() const {
  std::lock_guard lock(state_->Mutex);
  return state_->Firsts;
}

void EventServer::RecordBodies(bool On) {
  std::lock_guard lock(state_->Mutex);
  state_->Record = On;
}

std::vector<std::string> EventServer::Bodies() const {
  std::lock_guard lock(state_->Mutex);
  return state_->Bodies;
}

} // namespace narvo::test
