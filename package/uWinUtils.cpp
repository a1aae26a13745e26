#include "package/uWinUtils.h"

#include "platform/Exception.h"
#include "platform/Registry.h"
#include "toolkit/HttpTransport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace narvo {

namespace {

constexpr size_t kChunk = 1024;
constexpr size_t kMaxCommandLine = 512;
const char* const kWindowsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') {
    path.push_back('/');
  }
  return path;
}

std::string RunningProgram() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) {
    return home;
  }
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    return pw->pw_dir;
  }
  return "/tmp";
}

std::string UserDataFolder() {
  // Relative values are to be ignored, as the base directory rules require.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return xdg;
  }
  return HomeFolder() + "/.local/share";
}

std::string EnsureFolder(std::string folder) {
  std::error_code ec;
  fs::create_directories(folder, ec); // best effort: a caller creating a file there reports it
  return folder;
}

std::string ReadRegistryString(THive root, const std::string& key, const std::string& name) {
  TRegistry reg(root);
  if (reg.OpenKey(key, false)) {
    return reg.ReadString(name);
  }
  return {};
}

// Where a download's body goes: the partial file, handed on in pieces of exactly 1024 bytes
// (the last one shorter), however the network delivers it, each piece reported to the event.
class TDownload final : public http::IBodySink {
public:
  std::FILE* File = nullptr;
  const std::string* FileName = nullptr;
  const TDownloadEvent* OnDownload = nullptr;

  void Restart() override {
    // libcurl hands over no body of a response it goes past (a redirect, an authentication
    // round), so there is normally nothing to drop; should there be, start the file again.
    if (Fill == 0 && Written == 0) {
      return;
    }
    Fill = 0;
    Written = 0;
    if (std::fflush(File) != 0 || ::ftruncate(::fileno(File), 0) != 0) {
      Fail("Cannot write file");
    }
    std::rewind(File);
  }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const size_t n = std::min(kChunk - Fill, bytes.size());
      std::memcpy(Buffer.data() + Fill, bytes.data(), n);
      Fill += n;
      bytes.remove_prefix(n);
      if (Fill == kChunk) {
        Flush();
      }
    }
  }

  void Flush() {
    if (Fill == 0) {
      return;
    }
    const size_t n = Fill;
    Fill = 0;
    if (std::fwrite(Buffer.data(), 1, n, File) != n) {
      Fail("Cannot write file");
    }
    Written += n;
    if (*OnDownload) {
      (*OnDownload)(static_cast<uint32_t>(n));
    }
  }

private:
  [[noreturn]] void Fail(const char* what) const {
    const int err = errno;
    throw EInOutError(std::string(what) + " \"" + *FileName + "\": " + std::strerror(err), err);
  }

  std::array<char, kChunk> Buffer{};
  size_t Fill = 0;
  size_t Written = 0;
};

// The mode a new file gets from fopen: 0666 less this process's umask (read without changing
// it, as umask() would for a moment).
mode_t NewFileMode() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  unsigned mask = 022;
  if (status) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        break;
      }
    }
    std::fclose(status);
  }
  return static_cast<mode_t>(0666 & ~mask);
}

// The program a command line names, as an absolute path, or "" when there is none to run.
std::string FindProgram(const std::string& name) {
  auto runnable = [](const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
  };
  std::error_code ec;
  if (name.find('/') != std::string::npos) {
    // Relative to the caller's folder, not to the working folder the child starts in.
    const fs::path p = fs::absolute(name, ec);
    return ec ? std::string() : p.string();
  }
  std::vector<fs::path> folders;
  if (const std::string exe = RunningProgram(); !exe.empty()) {
    folders.push_back(fs::path(exe).parent_path());
  }
  folders.push_back(fs::current_path(ec));
  for (const char* dir :
       {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    folders.emplace_back(dir);
  }
  if (const char* path = std::getenv("PATH"); path) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) {
        folders.emplace_back(dir);
      }
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const fs::path& folder : folders) {
    if (!folder.empty() && runnable(folder / name)) {
      return (folder / name).string();
    }
  }
  return {};
}

} // namespace

std::string GetFileNameFromURL(const std::string& URL) {
  const size_t slash = URL.rfind('/');
  return slash == std::string::npos ? URL : URL.substr(slash + 1);
}

bool IsValidProgID(const std::string& ProgID) {
  if (ProgID.find_first_not_of('\\') == std::string::npos) {
    return true; // the root key itself
  }
  TRegistry reg(THive::ClassesRoot);
  return reg.OpenKey(ProgID, false);
}

bool GetInetFile(const std::string& fileURL, const std::string& FileName,
                 const TDownloadEvent& OnDownload) {
  std::string ignored;
  return GetInetFile(fileURL, FileName, OnDownload, ignored);
}

bool GetInetFile(const std::string& fileURL, const std::string& FileName,
                 const TDownloadEvent& OnDownload, std::string& ErrorText, int64_t MaxSize) {
  ErrorText.clear();
  TDownload d;
  d.FileName = &FileName;
  d.OnDownload = &OnDownload;
  // The body goes to a new file beside the destination, which replaces the destination only
  // once the whole body is there: a failed download neither leaves half a file under the
  // destination's name nor destroys a file that was there before.
  std::error_code ec;
  if (FileName.empty() || FileName.back() == '/' || fs::is_directory(FileName, ec)) {
    throw EInOutError("Cannot create file \"" + FileName + "\": " + std::strerror(EISDIR), EISDIR);
  }
  std::string partial = FileName + ".part-XXXXXX";
  const int fd = ::mkstemp(partial.data());
  if (fd < 0 || ::fchmod(fd, NewFileMode()) != 0 || !(d.File = ::fdopen(fd, "wb"))) {
    const int err = errno;
    if (fd >= 0) {
      ::close(fd);
      ::unlink(partial.c_str());
    }
    throw EInOutError("Cannot create file \"" + FileName + "\": " + std::strerror(err), err);
  }

  std::exception_ptr error;
  bool complete = false;
  try {
    http::THttpTransport transport;
    http::TSettings settings;
    settings.Url = fileURL;
    settings.Redirects = http::TRedirects::Follow;
    settings.FailOnErrorStatus = true;
    settings.AcceptCompressed = false; // the file as stored, never decoded on the way
    settings.MaxSize = MaxSize;
    settings.TraceBody = false;
    const std::string exe = RunningProgram();
    settings.UserAgent = exe.empty() ? std::string("Narvo") : fs::path(exe).filename().string();
    // A server that accepts and then goes silent must not block the caller for ever.
    settings.ConnectTimeoutMs = 30000;
    settings.StallSeconds = 120;
    transport.Configure(settings);
    const http::TFailure failure = transport.Perform({}, d);
    if (failure == http::TFailure::None && (transport.Status() < 200 || transport.Status() > 299)) {
      ErrorText = "Cannot download " + transport.SafeUrl() + ": the server answered " +
                  transport.StatusText();
    } else if (failure != http::TFailure::None) {
      const std::string detail = transport.FailureDetail();
      ErrorText = "Cannot download " + transport.SafeUrl() + ": " + transport.FailurePhrase() +
                  (detail.empty() ? "" : ": " + detail);
    } else {
      complete = true;
    }
  } catch (...) {
    error = std::current_exception();
  }

  if (!error) {
    try {
      d.Flush();
      if (OnDownload) {
        OnDownload(0);
      }
    } catch (...) {
      error = std::current_exception();
    }
  }
  bool stored = std::fclose(d.File) == 0;
  int storeErr = errno;
  complete = complete && !error;
  if (complete && stored && std::rename(partial.c_str(), FileName.c_str()) != 0) {
    stored = false;
    storeErr = errno;
  }
  if (!complete || !stored) {
    ::unlink(partial.c_str());
  }
  if (error) {
    std::rethrow_exception(error);
  }
  if (complete && !stored) {
    throw EInOutError("Cannot write file \"" + FileName + "\": " + std::strerror(storeErr),
                      storeErr);
  }
  return complete;
}

std::vector<std::string> SplitCommandLine(const std::string& CommandLine) {
  std::vector<std::string> args;
  const std::string& s = CommandLine;
  size_t i = 0;
  const size_t n = s.size();
  while (true) {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) {
      ++i;
    }
    if (i >= n) {
      break;
    }
    std::string arg;
    bool quoted = false;
    while (i < n) {
      const char c = s[i];
      if (!quoted && (c == ' ' || c == '\t')) {
        break;
      }
      if (c == '\\') {
        size_t k = 0;
        while (i < n && s[i] == '\\') {
          ++k;
          ++i;
        }
        if (i < n && s[i] == '"') {
          arg.append(k / 2, '\\');
          if (k % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(k, '\\');
        }
      } else if (c == '"') {
        if (quoted && i + 1 < n && s[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.push_back(c);
        ++i;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string QuoteCommandArgument(const std::string& Argument) {
  if (!Argument.empty() && Argument.find_first_of(" \t\"") == std::string::npos) {
    return Argument;
  }
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : Argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are doubled only where a quote follows them.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

int32_t WinExecAndWait32(const std::string& FileName, const std::string& WorkDir,
                         int32_t /*Visibility: no windows to show*/) {
  if (FileName.size() > kMaxCommandLine) {
    return -1;
  }
  const std::vector<std::string> args = SplitCommandLine(FileName);
  if (args.empty() || args[0].empty()) {
    return -1;
  }
  const std::string program = FindProgram(args[0]);
  if (program.empty()) {
    return -1;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (!WorkDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, WorkDir.c_str());
  }
  // The child starts with no blocked signals and SIGPIPE at its default, whatever this
  // process (a network client) chose for itself.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    return -1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return -1;
}

std::string TemporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return WithTrailingSlash(tmp && *tmp ? tmp : "/tmp");
}

std::string DefaultProgramFilesDir() {
  return EnsureFolder(::geteuid() == 0 ? "/opt" : UserDataFolder() + "/narvo/programs");
}

std::string DefaultCommonFilesDir() {
  return EnsureFolder(::geteuid() == 0 ? "/usr/local/share" : UserDataFolder() + "/narvo/common");
}

std::string ProgramFilesDirectory() {
  std::string dir = ReadRegistryString(THive::LocalMachine, kWindowsKey, "ProgramFilesDir");
  return WithTrailingSlash(dir.empty() ? DefaultProgramFilesDir() : dir);
}

std::string CommonFilesDirectory() {
  std::string dir = ReadRegistryString(THive::LocalMachine, kWindowsKey, "CommonFilesDir");
  return WithTrailingSlash(dir.empty() ? DefaultCommonFilesDir() : dir);
}

} // namespace narvo
