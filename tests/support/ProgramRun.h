// Runs one of the project's programs as a real process for a test: no terminal, no display
// unless asked for, bounded in time.
#pragma once

#include <string>
#include <vector>

namespace narvo::test {

struct TRun {
  int ExitCode = -1;
  bool TimedOut = false;
  std::string Out;
  std::string Err;
};

// The environment of this process without any display (and without the programs' own
// NARVOGEN_ and NARVOTESTER_ variables), plus Extra ("NAME=value").
std::vector<std::string> EnvironmentWithoutDisplay(const std::vector<std::string>& Extra = {});

// Runs Program with Args, standard input from /dev/null and both outputs into files, and waits
// at most TimeoutSeconds; a process still running then is killed.
TRun RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                const std::vector<std::string>& Env = EnvironmentWithoutDisplay(),
                int TimeoutSeconds = 30);

// A copy of Program in Dir under its own file name, so that whatever a program keeps beside
// itself is seen and nothing lands in the build tree. Returns the copy's path.
std::string CopyOfProgram(const std::string& Dir, const std::string& Program);

} // namespace narvo::test
