#include "LoopbackServer.h"

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>
#include <strings.h>

namespace narvo::test {

namespace {

// Load runs open all their connections at once, and the listening socket's backlog of 5 (built
// into the packaged library) drops their SYNs: connecting then takes a second, which measures
// nothing. Listening again on the same socket widens the backlog; the socket is found by its
// port, as the library keeps it to itself.
void WidenBacklog(int Port) {
  // Scans descriptors 3 to 4095 for a listening socket; the first one bound to this IPv4 port
  // listens again with a backlog of 1024. When none matches, nothing changes.
  for (int fd = 3; fd < 4096; ++fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) {
      continue;
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == Port) {
      ::listen(fd, 1024);
      return;
    }
  }
}

} // namespace

// Names compare without case and the first match wins; a missing header gives an empty string, the
// same as an empty value.
std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : Headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) {
      return v;
    }
  }
  return {};
}

LoopbackServer::LoopbackServer() : LoopbackServer(0) {}

LoopbackServer::LoopbackServer(int Threads) : server_(std::make_unique<httplib::Server>()) {
  // With 0 threads the library's own task queue is kept.
  if (Threads > 0) {
    server_->new_task_queue = [Threads] {
      return new httplib::ThreadPool(static_cast<size_t>(Threads));
    };
  }
  server_->set_keep_alive_max_count(100000);
  server_->set_tcp_nodelay(true); // no 40 ms Nagle stall between headers and body
  server_->set_keep_alive_timeout(30);
  server_->set_payload_max_length(512u * 1024 * 1024);
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.Method = req.method;
    rec.Path = req.path;
    for (const auto& [k, v] : req.headers) {
      rec.Headers.emplace(k, v);
    }
    rec.Body = req.body;
    rec.RemotePort = req.remote_port;
    CannedResponse answer;
    std::function<CannedResponse(const RecordedRequest&)> handler;
    {
      // The request is recorded before its answer is chosen, so a hanging request is still
      // counted. The handler is copied under the lock and called outside it, so it may call
      // Requests() without deadlocking.
      std::lock_guard lock(mutex_);
      requests_.push_back(rec);
      ports_.insert(req.remote_port);
      handler = handler_;
      if (!handler) {
        if (!queue_.empty()) {
          answer = queue_.front();
          queue_.pop_front();
        } else {
          answer = default_;
        }
      }
    }
    if (handler) {
      answer = handler(rec);
    }
    // A hanging answer waits up to 60 s or until Stop, then answers 503.
    if (answer.Hang) {
      std::unique_lock lock(mutex_);
      stopping_.wait_for(lock, std::chrono::seconds(60), [this] { return stopped_; });
      res.status = 503;
      return;
    }
    if (answer.DelayMs > 0) {
      std::unique_lock lock(mutex_);
      stopping_.wait_for(lock, std::chrono::milliseconds(answer.DelayMs),
                         [this] { return stopped_; });
    }
    res.status = answer.Status;
    for (const auto& [k, v] : answer.ExtraHeaders) {
      res.set_header(k, v);
    }
    // With a 100-byte body and TruncateAt 40, Content-Length says 100 but only 40 bytes are
    // written; returning false then makes the library drop the connection.
    if (answer.TruncateAt < answer.Body.size()) {
      auto body = std::make_shared<std::string>(answer.Body);
      const size_t cut = answer.TruncateAt;
      res.set_content_provider(body->size(), answer.ContentType,
                               [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset < cut) {
                                   sink.write(body->data() + offset, cut - offset);
                                   return true;
                                 }
                                 return false; // drop the connection mid-body
                               });
      return;
    }
    res.set_content(answer.Body, answer.ContentType.c_str());
  };
  server_->Post(".*", handle);
  server_->Get(".*", handle);
  // A failed bind returns a port of 0 or less; WidenBacklog then finds no match, and the check
  // below throws.
  port_ = server_->bind_to_any_port("127.0.0.1");
  WidenBacklog(port_);
  if (port_ <= 0) {
    throw std::runtime_error("loopback server: cannot bind to 127.0.0.1");
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Polls every 10 ms, up to 500 times, so the server gets 5 s to start.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!server_->is_running()) {
    throw std::runtime_error("loopback server did not start within 5 s");
  }
}

LoopbackServer::~LoopbackServer() {
  Stop();
}

void LoopbackServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) {
      return;
    }
    stopped_ = true;
  }
  // Waking handlers that hang or delay first lets them return, so server_->stop() and the join are
  // not held up by them.
  stopping_.notify_all();
  server_->stop();
  if (thread_.joinable()) {
    thread_.join();
  }
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::Respond(CannedResponse response) {
  std::lock_guard lock(mutex_);
  default_ = std::move(response);
}

void LoopbackServer::Queue(CannedResponse response) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(response));
}

void LoopbackServer::SetHandler(std::function<CannedResponse(const RecordedRequest&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

RecordedRequest LoopbackServer::LastRequest() const {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) {
    throw std::runtime_error("loopback server: no request received");
  }
  return requests_.back();
}

size_t LoopbackServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

size_t LoopbackServer::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  // Counts distinct remote ports, one for each client connection seen.
  return ports_.size();
}

void LoopbackServer::ClearRecords() {
  std::lock_guard lock(mutex_);
  // Queued responses, the default and the handler are left as they are.
  requests_.clear();
  ports_.clear();
}

std::string Envelope(const std::string& bodyContent) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)"
         "<soap:Body>" +
         bodyContent + "</soap:Body></soap:Envelope>";
}

std::string RpcResponse(const std::string& method, const std::string& parts) {
  // The parts go in verbatim inside an m:<method>Response element in namespace urn:test, with
  // nothing escaped.
  return Envelope("<m:" + method + "Response xmlns:m=\"urn:test\">" + parts + "</m:" + method +
                  "Response>");
}

std::string FaultResponse(const std::string& code, const std::string& text,
                          const std::string& detailXml) {
  std::string fault =
      "<soap:Fault><faultcode>" + code + "</faultcode><faultstring>" + text + "</faultstring>";
  // A detail element is added only for non-empty detailXml; code and text are inserted without
  // escaping.
  if (!detailXml.empty()) {
    fault += "<detail>" + detailXml + "</detail>";
  }
  fault += "</soap:Fault>";
  return Envelope(fault);
}

} // namespace narvo::test
