// A loopback HTTP server on one thread and epoll, for tests with thousands of kept-alive
// connections (the thread-per-connection test server would need a thread for each). It answers
// every request with one canned response, or with what a plan says for the request's number:
// answer, reset the connection, close it, or send half the answer and close. It records, per
// connection, when its first request arrived, and counts every request it read, so a test sees
// exactly what reached it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace narvo::test {

enum class TEventAnswer {
  Answer,   // the canned response
  Reset,    // RST: closed with SO_LINGER 0 before answering
  Close,    // closed before answering
  HalfClose // the headers and half the body, then closed
};

class EventServer {
public:
  using TClock = std::chrono::steady_clock;

  // Body: the response body (text/xml, status 200) to every request.
  explicit EventServer(std::string Body);
  ~EventServer();
  EventServer(const EventServer&) = delete;
  EventServer& operator=(const EventServer&) = delete;

  int Port() const;
  std::string Url(const std::string& Path = "/soap") const;
  // What to do with request N (0-based, in the order the server read them); set before the
  // first request. Without a plan every request is answered.
  void SetPlan(std::function<TEventAnswer(uint64_t)> Plan);
  // Each answer waits this long (on a timer; the server goes on reading others meanwhile).
  void SetDelay(std::chrono::milliseconds Delay);

  uint64_t Requests() const;
  size_t Connections() const; // accepted so far
  // For each connection that sent a request, when its first request arrived.
  std::vector<TClock::time_point> FirstRequestTimes() const;
  // The bodies of every request read, when recording was asked for (off by default).
  void RecordBodies(bool On);
  std::vector<std::string> Bodies() const;
  void Stop();

private:
  struct TState;
  std::unique_ptr<TState> state_;
};

} // namespace narvo::test
