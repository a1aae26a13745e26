// What a program's manual page and shell completion are made from. Each program keeps its
// manual beside its usage text and builds that text from the same entries, so "/?", the page
// and the completion say the same thing; packaging/ManualPages.cpp writes the page and the
// completion at build time.
#pragma once

#include <string>
#include <vector>

namespace narvo {

// What follows a switch or option on the command line, for the completion.
enum class TArgumentKind {
  None,      // nothing: a flag
  File,      // a file name
  Directory, // a folder
  Text,      // a value no list can offer (a number, a URL, an expression)
  Choice,    // one of the words of Value, separated by '|'
};

// One switch, option, variable, file, exit code or example.
struct TManualEntry {
  std::string Term;  // "/I", "--rate", "NARVO_TRACE", "2", a command line
  std::string Value; // the value's name ("R", "FILE", "digest|text"); empty when none
  std::string Text;  // what it is or does
  TArgumentKind Argument = TArgumentKind::None;
};

// A titled list of switches or options. After names the switch the options follow ("/I");
// empty: they are the program's first argument.
struct TManualOptions {
  std::string Title;
  std::string After;
  std::vector<TManualEntry> Entries;
};

struct TProgramManual {
  std::string Name;                     // "NarvoGen"
  std::string Summary;                  // the one line after the name
  std::vector<std::string> Synopsis;    // command lines, the program's name first
  std::vector<std::string> Description; // paragraphs
  std::vector<TManualOptions> Options;
  std::vector<TManualEntry> Environment;
  std::vector<TManualEntry> Files;
  std::vector<TManualEntry> ExitStatus;
  std::vector<TManualEntry> Examples; // Term: the command line; Text: what it does
  std::vector<std::string> SeeAlso;   // "NarvoTester(1)"
};

// The variables both programs read: the toolkit's transport reads the first three, the program
// files (ProgramFiles.h) the rest.
inline std::vector<TManualEntry> ProgramEnvironment() {
  return {
      {"NARVO_TRACE", "FILE",
       "Appends every HTTP request and response to FILE; credentials are never written.",
       TArgumentKind::None},
      {"NARVO_CA_BUNDLE", "FILE",
       "A PEM file of trusted certificates for https, for calls and WSDL documents alike; "
       "certificates are always verified.",
       TArgumentKind::None},
      {"http_proxy, https_proxy, no_proxy", "",
       "The proxy for http and https URLs, and the hosts reached without it.", TArgumentKind::None},
      {"XDG_CONFIG_HOME, HOME", "",
       "Where the settings file is kept when the program's own folder cannot be written.",
       TArgumentKind::None},
      {"DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM", "",
       "Whether there is a display for the window; without one the program says so and exits.",
       TArgumentKind::None},
  };
}

} // namespace narvo
