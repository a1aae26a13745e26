/*
 * Launches a peer process with its standard output piped back, waits for its first line naming its
 * URL, and later ends it with SIGTERM, then SIGKILL. The constructor leaves either url_ set or
 * error_ saying why not; on failure it stops the child at once, so the object keeps no process or
 * pipe.
 */
#include "InteropPeer.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace narvo::test {

InteropPeer::InteropPeer(const std::string& script, int lifetimeSeconds, int startTimeoutMs)
    : InteropPeer(std::vector<std::string>{"perl", script, std::to_string(lifetimeSeconds)},
                  startTimeoutMs) {}

InteropPeer::InteropPeer(const std::vector<std::string>& command, int startTimeoutMs) {
  if (command.empty()) {
    error_ = "no command to run";
    return;
  }
  std::vector<char*> argv;
  for (const std::string& word : command) {
    // execvp takes char*; the strings outlive argv and are only read by the child before exec.
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the executed program; dup2 makes a copy without that
  // flag, so the child keeps the write end only as its standard output.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid_ == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  out_ = fds[0];

  std::string seen;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
  // Reads until the first newline; the remaining time is recomputed each pass, so a timeout or an
  // interrupted poll just loops back to the deadline check.
  while (seen.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      error_ =
          "the peer did not report its address within " + std::to_string(startTimeoutMs) + " ms";
      break;
    }
    pollfd p{out_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      continue;
    }
    char buf[256];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) {
      error_ = command.front() == "perl"
                   ? "the peer ended before listening (is Perl SOAP::Lite installed?)"
                   : "the peer (" + command.front() + ") ended before listening";
      break;
    }
    seen.append(buf, static_cast<size_t>(n));
  }
  const std::string prefix = "listening on ";
  const auto at = seen.find(prefix);
  const auto nl = seen.find('\n');
  // The URL is the text after "listening on " up to the first newline.
  if (error_.empty() && at != std::string::npos && nl != std::string::npos) {
    url_ = seen.substr(at + prefix.size(), nl - at - prefix.size());
  } else if (error_.empty()) {
    error_ = "unexpected output from the peer: " + seen;
  }
  if (url_.empty()) {
    Stop();
  }
}

InteropPeer::~InteropPeer() {
  Stop();
}

// Polls 200 times at 10 ms for the child to exit. pid_ and out_ are reset, so a second call does
// nothing.
void InteropPeer::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Bounded: SIGKILL if the peer has not gone after two seconds.
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      ::usleep(10000);
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  if (out_ >= 0) {
    ::close(out_);
    out_ = -1;
  }
}

} // namespace narvo::test
