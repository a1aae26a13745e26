/*
 * Writes and reads whole files through POSIX calls and std::filesystem, turning each failure into
 * an EInOutError that carries the system's errno. ReplaceFileContent writes a hidden temporary
 * copy in the target's folder and renames it over the target. When no temporary can be created
 * there, it truncates and rewrites an existing file in place. ReadFileContent checks the file's
 * kind and size before reading, and checks the size again while reading.
 */
#include "platform/Files.h"

#include "platform/Exception.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace narvo {

namespace {
// The message is the system's text for the errno value, and the same value goes into ErrorCode.
[[noreturn]] void Fail(int Error) {
  throw EInOutError(std::strerror(Error), Error);
}
} // namespace

void ReplaceFileContent(const std::string& FileName, std::string_view Content) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Through a symbolic link to the file it names; a read-only file stays unwritten.
  fs::path target = FileName;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    // The rename below must replace the linked file, not the link itself, so the path is resolved
    // first.
    target = fs::weakly_canonical(target, ec);
    if (ec) {
      throw EInOutError("cannot follow the link", ec.value());
    }
  }
  const bool exists = fs::exists(target, ec);
  // access refuses a file the caller cannot write, and errno then says why.
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    Fail(errno);
  }

  // A new copy beside the file replaces it in one step, so a full disk or a crash while
  // writing never leaves half a file behind.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The temporary sits in the same folder, so rename stays on one file system and replaces the
  // target in one step; mkstemp fills in the six X's.
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  // Loops over partial writes and retries a write interrupted by a signal; a zero-byte write
  // counts as failure.
  auto writeAll = [&](int out) {
    const char* p = Content.data();
    size_t left = Content.size();
    while (left > 0) {
      const ssize_t n = ::write(out, p, left);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return false;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    return true;
  };
  if (fd >= 0) {
    struct stat st {};
    // mkstemp creates the file for its owner only, so the mode is set explicitly: the old file's
    // permission bits, or 0666 less the umask for a new file (umask 022 gives 0644).
    const mode_t mode = (exists && ::stat(target.c_str(), &st) == 0)
                            ? (st.st_mode & 07777)
                            : static_cast<mode_t>(0666 & ~[] {
                                const mode_t m = ::umask(0);
                                ::umask(m);
                                return m;
                              }());
    const bool ok = writeAll(fd) && ::fchmod(fd, mode) == 0;
    // close may overwrite errno, so the error of a failed write or fchmod is kept here.
    const int saved = errno;
    if (::close(fd) != 0 || !ok || ::rename(tmpl.c_str(), target.c_str()) != 0) {
      const int err = ok ? errno : saved;
      ::unlink(tmpl.c_str());
      Fail(err);
    }
    return;
  }
  // The folder takes no new files; an existing writable file is rewritten where it is.
  if (!exists) {
    Fail(errno);
  }
  const int out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) {
    Fail(errno);
  }
  const bool ok = writeAll(out);
  const int saved = errno;
  if (::close(out) != 0 || !ok) {
    Fail(ok ? errno : saved);
  }
}

std::optional<std::string> ReadFileContent(const std::string& FileName, uintmax_t MaxSize) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto status = fs::status(FileName, ec);
  // A path whose status cannot be read counts as missing and returns nothing.
  if (!fs::exists(status)) {
    return std::nullopt;
  }
  if (fs::is_directory(status)) {
    throw EInOutError("it is a directory", EISDIR);
  }
  if (!fs::is_regular_file(status)) {
    throw EInOutError("it is not a regular file", EINVAL);
  }
  const std::string tooLarge =
      "the file is larger than " + std::to_string(MaxSize / (1024 * 1024)) + " MiB";
  // When the size cannot be read, this check is skipped, and the limit is enforced only in the
  // loop below.
  const auto size = fs::file_size(FileName, ec);
  if (!ec && size > MaxSize) {
    throw EInOutError(tooLarge, EFBIG);
  }
  std::FILE* f = std::fopen(FileName.c_str(), "rb");
  if (!f) {
    Fail(errno);
  }
  std::string content;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    content.append(buffer, n);
    if (content.size() > MaxSize) { // it grew while being read
      std::fclose(f);
      throw EInOutError(tooLarge, EFBIG);
    }
  }
  // errno is read before fclose can change it.
  const int error = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (error != 0) {
    Fail(error);
  }
  return content;
}

} // namespace narvo
