#include "ProgramRun.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace narvo::test {

// The environment of this process without any display, plus Extra ("NAME=value").
std::vector<std::string> EnvironmentWithoutDisplay(const std::vector<std::string>& Extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    if (var.rfind("DISPLAY=", 0) == 0 || var.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        var.rfind("QT_QPA_PLATFORM=", 0) == 0 || var.rfind("NARVOGEN_", 0) == 0 ||
        var.rfind("NARVOTESTER_", 0) == 0) {
      continue;
    }
    env.push_back(var);
  }
  env.insert(env.end(), Extra.begin(), Extra.end());
  return env;
}

// Runs Program with Args, standard input from /dev/null and both outputs into files, and waits
// at most TimeoutSeconds; a process still running then is killed.
TRun RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                const std::vector<std::string>& Env, int TimeoutSeconds) {
  TempDir io;
  const std::string out = io / "out";
  const std::string err = io / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(Program.c_str())};
  for (const auto& a : Args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : Env) {
    envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);
  pid_t pid = -1;
  TRun run;
  const int rc = posix_spawn(&pid, Program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << Program;
    return run;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.TimedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Out = ReadFile(out);
  run.Err = ReadFile(err);
  return run;
}

std::string CopyOfProgram(const std::string& Dir, const std::string& Program) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::path(Dir) / fs::path(Program).filename();
  fs::copy_file(Program, copy, fs::copy_options::overwrite_existing);
  return copy.string();
}

} // namespace narvo::test
