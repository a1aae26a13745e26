#include "package/uWinUtils.h"

#include "platform/Exception.h"
#include "platform/Registry.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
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

// The state of one download, shared with libcurl's write callback. Data is handed on in
// pieces of exactly 1024 bytes (the last one shorter), however the network delivers it.
struct TDownload {
  std::FILE* File = nullptr;
  const std::string* FileName = nullptr;
  const TDownloadEvent* OnDownload = nullptr;
  std::array<char, kChunk> Buffer{};
  size_t Fill = 0;
  std::exception_ptr Error;

  void Flush() {
    if (Fill == 0) {
      return;
    }
    const size_t n = Fill;
    Fill = 0;
    if (std::fwrite(Buffer.data(), 1, n, File) != n) {
      const int err = errno;
      throw EInOutError("Cannot write file \"" + *FileName + "\": " + std::strerror(err), err);
    }
    if (*OnDownload) {
      (*OnDownload)(static_cast<uint32_t>(n));
    }
  }
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<TDownload*>(user);
  const size_t total = size * count;
  try {
    size_t done = 0;
    while (done < total) {
      const size_t n = std::min(kChunk - d->Fill, total - done);
      std::memcpy(d->Buffer.data() + d->Fill, data + done, n);
      d->Fill += n;
      done += n;
      if (d->Fill == kChunk) {
        d->Flush();
      }
    }
    return total;
  } catch (...) {
    // Nothing may unwind through libcurl: keep the exception and stop the transfer.
    d->Error = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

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

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHttps(const std::string& url) {
  return url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0;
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
  GlobalInit();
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

  CURL* h = curl_easy_init();
  CURLcode rc = CURLE_FAILED_INIT;
  if (h) {
    const std::string exe = RunningProgram();
    const std::string agent =
        exe.empty() ? std::string("Narvo") : fs::path(exe).filename().string();
    curl_easy_setopt(h, CURLOPT_URL, fileURL.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A download that starts verified must not be redirected to plain http.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(fileURL) ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* ca = std::getenv("NARVO_CA_BUNDLE"); ca && *ca) {
      curl_easy_setopt(h, CURLOPT_CAINFO, ca);
    }
    // A server that accepts and then goes silent must not block the caller for ever.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 120L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
    rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
  }

  if (!d.Error) {
    try {
      d.Flush();
      if (OnDownload) {
        OnDownload(0);
      }
    } catch (...) {
      d.Error = std::current_exception();
    }
  }
  bool stored = std::fclose(d.File) == 0;
  int storeErr = errno;
  const bool complete = rc == CURLE_OK && !d.Error;
  if (complete && stored && std::rename(partial.c_str(), FileName.c_str()) != 0) {
    stored = false;
    storeErr = errno;
  }
  if (!complete || !stored) {
    ::unlink(partial.c_str());
  }
  if (d.Error) {
    std::rethrow_exception(d.Error);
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
