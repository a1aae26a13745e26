// narvo_manuals: writes a program's manual page (troff, man(7) macros) and its bash completion
// from the same entries its "/?" text is made of, so the three cannot say different things.
// Run by the build (cmake/NarvoPackaging.cmake):
//
//   narvo_manuals <NarvoGen|NarvoTester> <page.1> <completion template> <completion>
//                 <version> <date>
#include "uImportProgram.h"
#include "uTesterProgram.h"

#include "ProgramManual.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace narvo;

namespace {

// Text as a troff text line takes it: backslashes escaped, every hyphen a minus (options are
// typed with one), and a line never starting as a request.
std::string Roff(const std::string& Text) {
  std::string out;
  // Each backslash becomes \e, which prints one backslash. Each hyphen becomes \-, so a typed
  // option such as --out is printed as two minus signs.
  for (const char c : Text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A text line whose first character is a dot or an apostrophe would be read as a request. The
  // zero-width \& in front keeps it as text, e.g. ".profile" becomes "\&.profile".
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
    out.insert(0, "\\&");
  }
  return out;
}

// An entry's text as a sentence: a capital first and a full stop last.
std::string Sentence(std::string Text) {
  // Empty text stays empty and gets no stop. "write the page" becomes "Write the page.", and text
  // that already ends in '.' gets no second one.
  if (!Text.empty()) {
    Text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(Text[0])));
    if (Text.back() != '.') {
      Text += '.';
    }
  }
  return Text;
}

// Used for the .TH title, e.g. NarvoGen becomes NARVOGEN.
std::string Upper(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return Text;
}

// A term in bold and its value in italics, as a .TP tag.
std::string Tag(const TManualEntry& Entry) {
  // Term "--out" with Value "file" gives "\fB\-\-out\fR \fIfile\fR". An entry without a value
  // gives the bold term alone.
  std::string tag = "\\fB" + Roff(Entry.Term) + "\\fR";
  if (!Entry.Value.empty()) {
    tag += " \\fI" + Roff(Entry.Value) + "\\fR";
  }
  return tag;
}

void List(std::ostream& Out, const std::vector<TManualEntry>& Entries) {
  // Each entry becomes a .TP paragraph: the tag line, then its text as a sentence. An empty list
  // leaves its section with only the heading.
  for (const TManualEntry& entry : Entries) {
    Out << ".TP\n" << Tag(entry) << "\n" << Roff(Sentence(entry.Text)) << "\n";
  }
}

// Sections come out in a fixed order, NAME through SEE ALSO, and each heading is written even when
// its list is empty.
void WritePage(std::ostream& Out, const TProgramManual& M, const std::string& Version,
               const std::string& Date) {
  Out << ".\\\" Made at build time from the program's usage entries; change those, not this.\n"
      << ".TH " << Upper(M.Name) << " 1 \"" << Date << "\" \"Narvo " << Version
      << "\" \"User Commands\"\n"
      << ".SH NAME\n"
      << M.Name << " \\- " << Roff(M.Summary) << "\n"
      << ".SH SYNOPSIS\n"
      // Command lines are left-aligned and never hyphenated: they are typed as they stand.
      << ".nh\n.ad l\n";
  for (size_t i = 0; i < M.Synopsis.size(); ++i) {
    const std::string& line = M.Synopsis[i];
    const size_t space = line.find(' ');
    Out << (i == 0 ? "" : ".br\n") << "\\fB" << Roff(line.substr(0, space)) << "\\fR";
    if (space != std::string::npos) {
      Out << Roff(line.substr(space));
    }
    Out << "\n";
  }
  // .ad and .hy restore adjustment and hyphenation for the rest of the page.
  Out << ".ad\n.hy\n.SH DESCRIPTION\n";
  for (size_t i = 0; i < M.Description.size(); ++i) {
    // .PP stands only between paragraphs, so the first one follows the heading directly.
    Out << (i == 0 ? "" : ".PP\n") << Roff(M.Description[i]) << "\n";
  }
  Out << ".SH OPTIONS\n";
  for (const TManualOptions& section : M.Options) {
    Out << ".SS " << Roff(section.Title) << "\n";
    List(Out, section.Entries);
  }
  Out << ".SH EXIT STATUS\n";
  List(Out, M.ExitStatus);
  Out << ".SH ENVIRONMENT\n";
  List(Out, M.Environment);
  Out << ".SH FILES\n";
  List(Out, M.Files);
  Out << ".SH EXAMPLES\n";
  // Each example gives its description paragraph, then its command in bold, indented by 4 and
  // unfilled so that it keeps its line.
  for (const TManualEntry& example : M.Examples) {
    Out << ".PP\n"
        << Roff(Sentence(example.Text)) << "\n"
        << ".PP\n.RS 4\n.nf\n\\fB" << Roff(example.Term) << "\\fR\n.fi\n.RE\n";
  }
  Out << ".SH SEE ALSO\n";
  for (size_t i = 0; i < M.SeeAlso.size(); ++i) {
    const std::string& ref = M.SeeAlso[i];
    // A reference such as "bash(1)" becomes "\fBbash\fR(1)". The part from the parenthesis on is
    // written unescaped, and every reference but the last is followed by a comma.
    const size_t paren = ref.find('(');
    Out << "\\fB" << Roff(ref.substr(0, paren)) << "\\fR" << ref.substr(paren)
        << (i + 1 < M.SeeAlso.size() ? ",\n" : "\n");
  }
}

// Single quotes around a word list for the shell; no entry holds one.
std::string Quoted(const std::string& Words) {
  // The words go between single quotes in the generated bash script, where a quote inside would
  // end the string, so such a word is an error.
  if (Words.find('\'') != std::string::npos) {
    throw std::runtime_error("a completion word holds a quote: " + Words);
  }
  return "'" + Words + "'";
}

std::string Joined(const std::vector<std::string>& Words, const std::string& Separator) {
  std::string text;
  for (const std::string& word : Words) {
    // The separator goes only between words: {"a","b"} joined with "|" gives "a|b", and an empty
    // list gives "".
    text += (text.empty() ? "" : Separator) + word;
  }
  return text;
}

// Entries of sections without After become top-level switches. Those with After become the options
// offered after that switch, with duplicates dropped. Long options that take an argument are
// grouped by the bash action for their value, so options sharing an action share one case arm.
// std::map keeps arms sorted, so the output is the same on every build.
std::string Completion(std::string Template, const TProgramManual& M) {
  std::vector<std::string> switches;
  std::map<std::string, std::vector<std::string>> optionsAfter; // switch -> its long options
  std::map<std::string, std::vector<std::string>> valueCases;   // what to offer -> options
  for (const TManualOptions& section : M.Options) {
    for (const TManualEntry& entry : section.Entries) {
      if (section.After.empty()) {
        switches.push_back(entry.Term);
      } else {
        auto& list = optionsAfter[section.After];
        if (std::find(list.begin(), list.end(), entry.Term) == list.end()) {
          list.push_back(entry.Term);
        }
      }
      // Only terms starting with "--" that take an argument get a value case. Short switches and
      // flag options are skipped here.
      if (entry.Term.rfind("--", 0) != 0 || entry.Argument == TArgumentKind::None) {
        continue;
      }
      std::string action;
      switch (entry.Argument) {
      case TArgumentKind::File: action = "_filedir"; break;
      case TArgumentKind::Directory: action = "_filedir -d"; break;
      // ':' is bash's no-op, so after a free-text option the arm just returns and nothing is
      // offered.
      case TArgumentKind::Text: action = ":"; break;
      case TArgumentKind::Choice: {
        std::string words = entry.Value;
        // Choice "fast|slow" becomes the compgen word list 'fast slow'.
        std::replace(words.begin(), words.end(), '|', ' ');
        action = "mapfile -t COMPREPLY < <(compgen -W " + Quoted(words) + " -- \"$cur\")";
        break;
      }
      case TArgumentKind::None: break;
      }
      auto& list = valueCases[action];
      if (std::find(list.begin(), list.end(), entry.Term) == list.end()) {
        list.push_back(entry.Term);
      }
    }
  }
  std::string values;
  for (const auto& [action, options] : valueCases) {
    // --in and --out, both File, give one arm: "    --in|--out)", "_filedir", "return", ";;".
    values += "    " + Joined(options, "|") + ")\n      " + action + "\n      return\n      ;;\n";
  }
  std::string options;
  for (const auto& [after, list] : optionsAfter) {
    options += "    " + Quoted(after) + ") options=" + Quoted(Joined(list, " ")) + " ;;\n";
  }
  // The @VALUES@ and @OPTIONS@ keys include their newline, so the placeholder's whole line is
  // replaced and an empty value leaves no blank line.
  const std::map<std::string, std::string> fill = {{"@PROGRAM@", M.Name},
                                                   {"@SWITCHES@", Joined(switches, " ")},
                                                   {"@VALUES@\n", values},
                                                   {"@OPTIONS@\n", options}};
  for (const auto& [key, value] : fill) {
    // Every occurrence is replaced. The search resumes after the inserted text, so a value
    // containing its own key is not substituted again and the loop ends.
    for (size_t at = Template.find(key); at != std::string::npos;
         at = Template.find(key, at + value.size())) {
      Template.replace(at, key.size(), value);
    }
  }
  return Template;
}

std::string ReadAll(const std::string& File) {
  // Binary mode passes the template's line endings through unchanged.
  std::ifstream in(File, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + File);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::string& File, const std::string& Text) {
  // Closing before the check means an error in the final flush is reported too.
  std::ofstream out(File, std::ios::binary | std::ios::trunc);
  out << Text;
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + File);
  }
}

} // namespace

int main(int argc, char** argv) {
  // Exits 2 on a wrong argument count, 1 when any step throws, 0 on success.
  if (argc != 7) {
    std::cerr << "usage: narvo_manuals <NarvoGen|NarvoTester> <page.1> <completion template> "
                 "<completion> <version> <date>\n";
    return 2;
  }
  try {
    const std::string program = argv[1];
    TProgramManual manual;
    if (program == "NarvoGen") {
      manual = NarvoGenManual();
    } else if (program == "NarvoTester") {
      manual = NarvoTesterManual();
    } else {
      throw std::runtime_error("no manual for " + program);
    }
    // The page is built in memory before any file is written. It is written before the completion,
    // so a failing completion step still leaves the new page behind.
    std::ostringstream page;
    WritePage(page, manual, argv[5], argv[6]);
    WriteAll(argv[2], page.str());
    WriteAll(argv[4], Completion(ReadAll(argv[3]), manual));
  } catch (const std::exception& e) {
    std::cerr << "narvo_manuals: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
