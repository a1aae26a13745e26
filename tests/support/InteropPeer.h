// Starts an interop peer (an independent SOAP stack in another process: Perl SOAP::Lite, or any
// program that reports its address the same way) on loopback for one test program, and stops
// it when the object goes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace narvo::test {

class InteropPeer {
public:
  // Runs `perl <script> <lifetimeSeconds>` and waits at most startTimeoutMs for its
  // "listening on <url>" line. Started() tells whether it came up; Error() says why not.
  InteropPeer(const std::string& script, int lifetimeSeconds = 300, int startTimeoutMs = 20000);
  // Runs command (its first word looked up on PATH unless it holds a "/") and waits the same way.
  explicit InteropPeer(const std::vector<std::string>& command, int startTimeoutMs = 20000);
  ~InteropPeer();
  InteropPeer(const InteropPeer&) = delete;
  InteropPeer& operator=(const InteropPeer&) = delete;

  bool Started() const { return !url_.empty(); }
  const std::string& Url() const { return url_; }
  const std::string& Error() const { return error_; }

private:
  void Stop();

  pid_t pid_ = -1;
  int out_ = -1;
  std::string url_;
  std::string error_;
};

} // namespace narvo::test
