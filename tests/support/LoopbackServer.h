// An in-process HTTP server on 127.0.0.1 (ephemeral port) for tests: it records every request
// as it arrived and answers with chosen responses, delays or statuses.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace narvo::test {

struct RecordedRequest {
  std::string Method;
  std::string Path;
  std::multimap<std::string, std::string> Headers; // names as sent
  std::string Body;
  int RemotePort = 0;
  // The first header of that name, compared without regard to case, or "".
  std::string Header(const std::string& name) const;
};

struct CannedResponse {
  int Status = 200;
  std::string Body;
  std::string ContentType = "text/xml; charset=utf-8";
  int DelayMs = 0;
  // Hold the request until the server stops (bounded by the server's stop), never answering.
  bool Hang = false;
  // Announce the whole body's length but send only this many bytes, then drop the connection.
  size_t TruncateAt = static_cast<size_t>(-1);
  std::vector<std::pair<std::string, std::string>> ExtraHeaders;
};

class LoopbackServer {
public:
  LoopbackServer();
  // Threads answering at once (httplib's default otherwise). A kept-alive connection holds its
  // thread between requests, so a test with many clients needs one thread for each.
  explicit LoopbackServer(int Threads);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path = "/soap") const;

  // The answer to every request from now on, unless one is queued.
  void Respond(CannedResponse response);
  // Answers for the next requests, in order; they take precedence over Respond.
  void Queue(CannedResponse response);
  // Computes each answer from the request; takes precedence over both.
  void SetHandler(std::function<CannedResponse(const RecordedRequest&)> handler);

  std::vector<RecordedRequest> Requests() const;
  RecordedRequest LastRequest() const;
  size_t RequestCount() const;
  // TCP connections seen, told apart by the client's port.
  size_t ConnectionCount() const;
  void ClearRecords();

  void Stop();

private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::vector<RecordedRequest> requests_;
  std::set<int> ports_;
  CannedResponse default_;
  std::deque<CannedResponse> queue_;
  std::function<CannedResponse(const RecordedRequest&)> handler_;
};

// A SOAP 1.1 envelope around a body's content.
std::string Envelope(const std::string& bodyContent);
// An rpc-style response: <m:{method}Response xmlns:m="urn:test">{parts}</...>.
std::string RpcResponse(const std::string& method, const std::string& parts);
// A fault response.
std::string FaultResponse(const std::string& code, const std::string& text,
                          const std::string& detailXml = "");

} // namespace narvo::test
