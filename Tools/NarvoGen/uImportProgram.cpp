/*
 * Implements the window-free half of NarvoGen declared in uImportProgram.h. One option table feeds
 * the usage text and the manual page. Settings go to and from an ini file in the sections "Misc"
 * and "WebServices", which load and save share. A command-line import runs as DecideSwitch on the
 * first argument, then ImportArguments to split options from positional arguments, then
 * RunCommandLineImport, which calls ImportProxy to pick the Pascal or C++ writer and turns any
 * exception into an exit code and messages.
 */
#include "uImportProgram.h"

#include "uCppWriter.h"
#include "uSoapIntfBuilder.h"

#include "ProgramFiles.h"
#include "platform/IniFiles.h"
#include "platform/Strings.h"
#include "toolkit/WSDLReader.h"

namespace narvo {

namespace {
// Section names shared by LoadNarvoGenSettings and SaveNarvoGenSettings, so a saved file reads
// back under the same keys.
constexpr const char* kMisc = "Misc";
constexpr const char* kWebServices = "WebServices";
} // namespace

namespace {

// The switches the program takes first, and the options /I takes after its two arguments: the
// usage text, the manual page and the shell completion are all made from these.
std::vector<TManualOptions> NarvoGenOptions() {
  using A = TArgumentKind;
  return {
      {"Switches",
       "",
       {{"/?", "", "Displays this help", A::None},
        {"/P", "[URI [DIR]]",
         "Prefills the main form's editboxes and displays main form (interactive)", A::File},
        {"/I", "URI DIR", "Imports the WSDL without showing the main form (non-interactive)",
         A::File}}},
      {"Options of /I",
       "/I",
       {{std::string(CppOption), "",
         "With /I, writes a C++ proxy (<name>_Narvo.h and .cpp) instead of the unit", A::None},
        {std::string(Soap12Option), "",
         "With /I, also writes SOAP 1.2 ports where the document has SOAP 1.1 ones", A::None},
        {std::string(FaultsOption), "", "With /I, writes a class per declared fault in every unit",
         A::None},
        {std::string(NoAsyncOption), "",
         "With /I --cpp, leaves out the asynchronous forms (<method>Async), for a proxy of many "
         "operations that should compile faster",
         A::None}}},
  };
}

std::string BuildUsageText() {
  // Lines are separated by a lone "\r"; UsageTextForTerminal converts them. Each entry of both
  // sections adds a line such as "\r   /? - Displays this help", so the /I options are listed
  // after the switches.
  std::string text = "Usage: NarvoGen switch [WSDL URI] [Destination Directory]\r\r"
                     "Switch can be:";
  for (const TManualOptions& section : NarvoGenOptions()) {
    for (const TManualEntry& entry : section.Entries) {
      text += "\r   " + entry.Term + " - " + entry.Text;
    }
  }
  return text;
}

} // namespace

// Built once during static initialization from the option table, so the usage text cannot drift
// from the manual's option list.
const std::string UsageText = BuildUsageText();

TProgramManual NarvoGenManual() {
  TProgramManual m;
  m.Name = "NarvoGen";
  m.Summary = "generate SOAP client proxies (Object Pascal units or C++) from WSDL documents";
  m.Synopsis = {"NarvoGen", "NarvoGen /P [URI [DIR]]",
                "NarvoGen /I URI DIR [" + std::string(CppOption) + "] [" +
                    std::string(Soap12Option) + "] [" + std::string(FaultsOption) + "]",
                "NarvoGen /?"};
  m.Description = {
      "NarvoGen reads a WSDL document, from an http:// or https:// URL or from a file, and "
      "writes a proxy for its services: an Object Pascal unit that calls them through Narvo's "
      "run time, or with --cpp a typed C++ proxy, a header and a source named <name>_Narvo.h and "
      "<name>_Narvo.cpp after the document, built on the Narvo library.",
      "Without a switch it opens its window, the WSDL Importer, with the WSDL URI and the "
      "destination folder of its last run. /P opens the window with those two boxes filled from "
      "the command line. /I imports without any window and never asks anything, so scripts and "
      "builds can run it; the CMake function narvo_generate_proxy() of the development package "
      "does.",
      "The usage text goes to standard output and an error's message to standard error. A "
      "message box appears only when no terminal is attached and a display is."};
  m.Options = NarvoGenOptions();
  m.Environment = ProgramEnvironment();
  m.Files = {{"$XDG_CONFIG_HOME/narvo/NarvoGen.ini", "",
              "What the window keeps between runs: the destination folder, the last URI, the "
              "remembered WSDL URIs and the proxy language ($HOME/.config/narvo/ when "
              "XDG_CONFIG_HOME is not set; beside the program when its folder can be written). "
              "/I reads and writes no settings.",
              TArgumentKind::None}};
  m.ExitStatus = {
      {"0", "", "The import was written, or the window was closed.", TArgumentKind::None},
      {"1", "",
       "An error: the document could not be read or imported, the destination could "
       "not be written, or there is no display for the window.",
       TArgumentKind::None}};
  m.Examples = {
      {"NarvoGen /I http://localhost:8080/calc?wsdl ~/src/calc", "",
       "Writes the Object Pascal unit for the Calc service into ~/src/calc.", TArgumentKind::None},
      {"NarvoGen /I CalcService.wsdl generated --cpp", "",
       "Writes generated/CalcService_Narvo.h and generated/CalcService_Narvo.cpp from a file.",
       TArgumentKind::None},
      {"NarvoGen /P http://localhost:8080/calc?wsdl ~/src/calc", "",
       "Opens the window with the two boxes filled, to look before importing.",
       TArgumentKind::None}};
  m.SeeAlso = {"NarvoTester(1)"};
  return m;
}

std::string UsageTextForTerminal() {
  return TerminalText(UsageText);
}

TCommandSwitch DecideSwitch(const std::vector<std::string>& Args) {
  // Args[0] is the program's name, so index 1 is the first real argument; with no arguments
  // ParamStr gives "", which falls through to None.
  const std::string first = ParamStr(Args, 1);
  if (first == "/?") {
    return TCommandSwitch::Help;
  }
  if (first == "/P") {
    return TCommandSwitch::Prefill;
  }
  if (first == "/I") {
    return TCommandSwitch::Import;
  }
  return TCommandSwitch::None;
}

std::string ParamStr(const std::vector<std::string>& Args, size_t Index) {
  // An index past the end yields "" instead of throwing, so callers such as ImportArguments need
  // no size checks.
  return Index < Args.size() ? Args[Index] : std::string();
}

TNarvoGenSettings LoadNarvoGenSettings(const TIniFile& Ini) {
  TNarvoGenSettings s;
  s.DestinationDirectory = Ini.ReadString(kMisc, "Destination Directory", "");
  s.LastURI = Ini.ReadString(kMisc, "Last URI", "");
  // A file without the key keeps the window closing after an import.
  s.CloseAfterImport = Ini.ReadBool(kMisc, "Close after import", true);
  // Any stored value that SameText does not match with "C++", a missing key included, reads as
  // Pascal.
  s.Language = SameText(Ini.ReadString(kMisc, "Language", "Pascal"), "C++")
                   ? TProxyLanguage::Cpp
                   : TProxyLanguage::Pascal;
  for (const std::string& entry : Ini.ReadSectionValues(kWebServices)) {
    // find gives npos for an entry without '='; npos + 1 wraps to 0, so the whole entry is kept.
    // "0=calc.wsdl" gives "calc.wsdl".
    s.WebServices.push_back(entry.substr(entry.find('=') + 1));
  }
  return s;
}

void SaveNarvoGenSettings(TIniFile& Ini, const TNarvoGenSettings& Settings) {
  Ini.WriteString(kMisc, "Destination Directory", Settings.DestinationDirectory);
  Ini.WriteString(kMisc, "Last URI", Settings.LastURI);
  // The flag is stored as 1 or 0; ReadBool in LoadNarvoGenSettings reads it back.
  Ini.WriteInteger(kMisc, "Close after import", Settings.CloseAfterImport ? 1 : 0);
  // A file without the key means Pascal, so files written before the choice existed read the
  // same; once C++ has been chosen the key stays and records every later choice.
  if (Settings.Language == TProxyLanguage::Cpp || Ini.ValueExists(kMisc, "Language")) {
    Ini.WriteString(kMisc, "Language", Settings.Language == TProxyLanguage::Cpp ? "C++" : "Pascal");
  }
  // The section is erased first because loading takes every value in it. Saving two URIs over an
  // earlier three would otherwise leave key "2" behind and bring it back on the next load.
  Ini.EraseSection(kWebServices);
  for (size_t i = 0; i < Settings.WebServices.size(); ++i) {
    Ini.WriteString(kWebServices, std::to_string(i), Settings.WebServices[i]);
  }
}

std::string DestinationDirectoryFor(std::string_view Text, std::string_view ExecutableDir) {
  // "  out " gives "out/"; "" with ExecutableDir "/opt/narvo" gives "/opt/narvo/"; if both are
  // empty the result is "/".
  std::string dir = Trim(Text);
  if (dir.empty()) {
    dir = std::string(ExecutableDir);
  }
  if (dir.empty() || dir.back() != '/') {
    dir += '/';
  }
  return dir;
}

std::optional<std::string> TestWSDLURI(const std::string& URI) {
  // The reader is created outside the try, so a failure to create it reaches the caller instead of
  // being returned as a reason.
  const auto reader = CreateWSDLReader();
  try {
    reader->Load(Utf8ToUtf16(URI), u"");
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

TImportArguments ImportArguments(const std::vector<std::string>& Args) {
  TImportArguments a;
  std::vector<std::string> positional;
  // Scanning starts at 2, past the program's name and the "/I" switch. Options are matched exactly
  // and may stand anywhere. "/I --cpp a.wsdl out" gives URI "a.wsdl" and Directory "out";
  // positional arguments beyond the second are ignored.
  for (size_t i = 2; i < Args.size(); ++i) {
    if (Args[i] == CppOption) {
      a.Language = TProxyLanguage::Cpp;
    } else if (Args[i] == Soap12Option) {
      a.Unit.AllSoap12Ports = true;
    } else if (Args[i] == FaultsOption) {
      a.Unit.DeclaredFaults = true;
    } else if (Args[i] == NoAsyncOption) {
      a.Cpp.Async = false;
    } else {
      positional.push_back(Args[i]);
    }
  }
  a.URI = ParamStr(positional, 0);
  a.Directory = ParamStr(positional, 1);
  return a;
}

std::string ImportProxy(const std::string& URI, const std::string& Directory,
                        TProxyLanguage Language, const TUnitOptions& Unit,
                        const TCppProxyOptions& Cpp) {
  if (Language == TProxyLanguage::Cpp) {
    // Unit is unused on this path, and Cpp is unused on the Pascal path. The header's path is
    // returned, and its source is written beside it.
    return ImportWSDLAsCpp(URI, Directory, nullptr, Cpp).Header;
  }
  return ImportWSDL(URI, Directory, nullptr, Unit);
}

int RunCommandLineImport(const std::string& URI, const std::string& Directory, std::string& Error,
                         std::string& Cause, TProxyLanguage Language, const TUnitOptions& Unit,
                         const TCppProxyOptions& Cpp) {
  // The load error is caught before std::exception so that Cause gets the reader's nested reason.
  // In the other branches Cause is left as the caller passed it.
  try {
    ImportProxy(URI, Directory, Language, Unit, Cpp);
    return 0;
  } catch (const ESoapInterfaceBuilderLoadError& e) {
    Error = e.what();
    Cause = e.CauseMessage();
  } catch (const std::exception& e) {
    Error = e.what();
  } catch (...) {
    // A thrown value that is not a std::exception still yields exit code 1 and a message.
    Error = "Unknown error";
  }
  return 1;
}

} // namespace narvo
