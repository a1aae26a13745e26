// Where a program's own files live and what kind of session it runs in. No Qt here, so the
// command-line paths of the programs work where no display library can start.
#pragma once

#include <string>
#include <string_view>

namespace narvo {

// The running program's full path, from /proc/self/exe.
std::string ExecutablePath();
// Its folder, without a trailing "/".
std::string ExecutableDirectory();

// The settings file of a program: the executable's path with its extension replaced by
// Extension (".ini"), when the executable's folder can be written; otherwise the same file
// name in the user's configuration folder, $XDG_CONFIG_HOME/narvo/ ($HOME/.config/narvo/ when
// XDG_CONFIG_HOME is unset or not absolute).
std::string ProgramSettingsFile(std::string_view Extension);
// The rule itself, for any executable and environment.
std::string SettingsFileFor(const std::string& ExePath, std::string_view Extension,
                            bool ExeFolderWritable, const char* XdgConfigHome, const char* Home);

// Whether a window can be opened: QT_QPA_PLATFORM names a platform that needs no display
// server (offscreen, vnc, ...) or one whose server is named in the environment (xcb: DISPLAY,
// wayland: WAYLAND_DISPLAY); without QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY is set.
// Decided before Qt starts, because Qt ends the process when it cannot open its platform.
bool HasDisplay();
// Whether a person could see and answer a message box: a display that is not off screen.
bool HasVisibleDisplay();
// Whether standard input, output or error is a terminal.
bool HasTerminal();

// A message whose lines are separated by a carriage return alone (as message boxes take them),
// with its lines ended for a terminal: every CR becomes LF, and a last LF ends it.
std::string TerminalText(std::string_view Text);

// Text with blanks and control characters removed from both ends.
std::string Trim(std::string_view Text);

} // namespace narvo
