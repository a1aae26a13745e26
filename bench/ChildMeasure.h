// Measures one piece of work in a child process of its own, so that the peak resident size it
// reports is that work's alone and not what earlier measurements left behind.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace bench {

struct Result {
  double Ms = 0;
  long PeakKb = 0;
  long Items = 0;
};

long MaxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Runs f in a child process, which reports its time, its peak memory above the level it
// started from, and a count that shows the work was done.
template <class F> Result InChild(F f) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    close(fds[0]);
    Result r;
    const long base = MaxRssKb();
    const auto t0 = std::chrono::steady_clock::now();
    try {
      r.Items = f();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      r.Items = -1;
    }
    r.Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    r.PeakKb = MaxRssKb() - base;
    if (write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) {
      _exit(1);
    }
    _exit(0);
  }
  close(fds[1]);
  Result r;
  if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) {
    std::fprintf(stderr, "child failed\n");
    r.Items = -1;
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

} // namespace bench
