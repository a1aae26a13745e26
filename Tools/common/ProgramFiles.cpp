/*
 * Finds the running program's path and where its settings file goes, and tells from the
 * environment whether a window or a terminal can be used. SettingsFileFor takes the writability
 * check and environment values as arguments; ProgramSettingsFile gathers them from the live
 * system.
 */
#include "ProgramFiles.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace narvo {

std::string ExecutablePath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Gives an empty string when the link cannot be read, and ExecutableDirectory then gives an
  // empty folder too.
  return ec ? std::string() : path.string();
}

std::string ExecutableDirectory() {
  return std::filesystem::path(ExecutablePath()).parent_path().string();
}

std::string SettingsFileFor(const std::string& ExePath, std::string_view Extension,
                            bool ExeFolderWritable, const char* XdgConfigHome, const char* Home) {
  std::filesystem::path file = ExePath;
  file.replace_extension(std::string(Extension));
  // Example: /opt/narvo/NarvoTester with "ini" gives /opt/narvo/NarvoTester.ini in a writable
  // folder. Otherwise it gives narvo/NarvoTester.ini under the config folder.
  if (ExeFolderWritable) {
    return file.string();
  }
  std::filesystem::path config;
  // Only an absolute XDG_CONFIG_HOME is used; otherwise HOME/.config, or /tmp/.config when HOME is
  // unset or empty.
  if (XdgConfigHome && XdgConfigHome[0] == '/') {
    config = XdgConfigHome;
  } else {
    config = std::filesystem::path(Home && Home[0] ? Home : "/tmp") / ".config";
  }
  return (config / "narvo" / file.filename()).string();
}

std::string ProgramSettingsFile(std::string_view Extension) {
  const std::string exe = ExecutablePath();
  const std::string dir = std::filesystem::path(exe).parent_path().string();
  const bool writable = !dir.empty() && ::access(dir.c_str(), W_OK) == 0;
  return SettingsFileFor(exe, Extension, writable, std::getenv("XDG_CONFIG_HOME"),
                         std::getenv("HOME"));
}

namespace {

bool IsSet(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0];
}

// Whether one entry of QT_QPA_PLATFORM ("xcb", "offscreen:fontengine=freetype") can start.
bool PlatformCanStart(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find(':'));
  if (name.empty()) {
    return false;
  }
  // xcb needs DISPLAY and any wayland variant needs WAYLAND_DISPLAY. Any other named platform is
  // assumed able to start.
  if (name == "xcb") {
    return IsSet("DISPLAY");
  }
  if (name.substr(0, 7) == "wayland") {
    return IsSet("WAYLAND_DISPLAY");
  }
  return true;
}

} // namespace

bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // A set QT_QPA_PLATFORM is a ';'-separated list, and one entry that can start is enough.
  if (platform && platform[0]) {
    std::string_view list = platform;
    while (!list.empty()) {
      const size_t semi = list.find(';');
      if (PlatformCanStart(list.substr(0, semi))) {
        return true;
      }
      list = semi == std::string_view::npos ? std::string_view() : list.substr(semi + 1);
    }
    return false;
  }
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

bool HasVisibleDisplay() {
  if (!HasDisplay()) {
    return false;
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string_view name = platform ? std::string_view(platform) : std::string_view();
  // offscreen and minimal count as a display that shows nothing.
  return name.substr(0, 9) != "offscreen" && name.substr(0, 7) != "minimal";
}

bool HasTerminal() {
  return ::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO) || ::isatty(STDERR_FILENO);
}

std::string TerminalText(std::string_view Text) {
  std::string text(Text);
  for (char& c : text) {
    // A CR LF pair becomes two line breaks.
    if (c == '\r') {
      c = '\n';
    }
  }
  return text + "\n";
}

std::string Trim(std::string_view Text) {
  // The unsigned cast keeps bytes above 127 while trimming spaces and control characters.
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') {
    Text.remove_prefix(1);
  }
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') {
    Text.remove_suffix(1);
  }
  return std::string(Text);
}

} // namespace narvo
