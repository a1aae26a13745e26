// What the fuzz targets share: a private folder for the files they read, and a check that turns
// a broken promise (a value that does not read back, data lost) into a crash libFuzzer keeps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace narvo::fuzz {

// A folder of this process's own, removed with everything in it at exit: a new one under the
// temporary directory, or the one NARVO_FUZZ_WORKDIR names, so that file names, which reach the
// code under test, are the same in every run (scripts/fuzz.sh --ci relies on it).
class TWorkDir {
public:
  TWorkDir() {
    if (const char* fixed = std::getenv("NARVO_FUZZ_WORKDIR"); fixed && *fixed) {
      path_ = fixed;
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
      if (!std::filesystem::create_directories(path_, ec)) {
        std::fprintf(stderr, "cannot create %s: %s\n", fixed, ec.message().c_str());
        std::abort();
      }
      return;
    }
    path_ = (std::filesystem::temp_directory_path() / "narvo-fuzz-XXXXXX").string();
    if (!::mkdtemp(path_.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
  }
  ~TWorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TWorkDir(const TWorkDir&) = delete;
  TWorkDir& operator=(const TWorkDir&) = delete;
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

inline const std::string& WorkDir() {
  static const TWorkDir dir;
  return dir.Path();
}

inline std::string WriteWorkFile(const std::string& name, std::string_view content) {
  const std::string path = WorkDir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out.flush()) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void Broken(const std::string& what) {
  std::fprintf(stderr, "narvo fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Check(bool ok, const std::string& what) {
  if (!ok) {
    Broken(what);
  }
}

} // namespace narvo::fuzz
