#include "uImportProgram.h"

#include "uCppWriter.h"
#include "uSoapIntfBuilder.h"

#include "ProgramFiles.h"
#include "platform/IniFiles.h"
#include "platform/Strings.h"
#include "toolkit/WSDLReader.h"

namespace narvo {

namespace {
constexpr const char* kMisc = "Misc";
constexpr const char* kWebServices = "WebServices";
} // namespace

const char* const UsageText =
    "Usage: NarvoGen switch [WSDL URI] [Destination Directory]\r\r"
    "Switch can be:\r"
    "   /? - Displays this help\r"
    "   /P - Prefills the main form's editboxes and displays main form (interactive)\r"
    "   /I - Imports the WSDL without showing the main form (non-interactive)\r"
    "   --cpp - With /I, writes a C++ proxy (<name>_Narvo.h and .cpp) instead of the unit\r"
    "   --soap12 - With /I, also writes SOAP 1.2 ports where the document has SOAP 1.1 ones\r"
    "   --faults - With /I, writes a class per declared fault in every unit";

std::string UsageTextForTerminal() {
  return TerminalText(UsageText);
}

TCommandSwitch DecideSwitch(const std::vector<std::string>& Args) {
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
  return Index < Args.size() ? Args[Index] : std::string();
}

TNarvoGenSettings LoadNarvoGenSettings(const TIniFile& Ini) {
  TNarvoGenSettings s;
  s.DestinationDirectory = Ini.ReadString(kMisc, "Destination Directory", "");
  s.LastURI = Ini.ReadString(kMisc, "Last URI", "");
  s.CloseAfterImport = Ini.ReadBool(kMisc, "Close after import", true);
  s.Language = SameText(Ini.ReadString(kMisc, "Language", "Pascal"), "C++")
                   ? TProxyLanguage::Cpp
                   : TProxyLanguage::Pascal;
  for (const std::string& entry : Ini.ReadSectionValues(kWebServices)) {
    s.WebServices.push_back(entry.substr(entry.find('=') + 1));
  }
  return s;
}

void SaveNarvoGenSettings(TIniFile& Ini, const TNarvoGenSettings& Settings) {
  Ini.WriteString(kMisc, "Destination Directory", Settings.DestinationDirectory);
  Ini.WriteString(kMisc, "Last URI", Settings.LastURI);
  Ini.WriteInteger(kMisc, "Close after import", Settings.CloseAfterImport ? 1 : 0);
  // A file without the key means Pascal, so files written before the choice existed read the
  // same; once C++ has been chosen the key stays and records every later choice.
  if (Settings.Language == TProxyLanguage::Cpp || Ini.ValueExists(kMisc, "Language")) {
    Ini.WriteString(kMisc, "Language", Settings.Language == TProxyLanguage::Cpp ? "C++" : "Pascal");
  }
  Ini.EraseSection(kWebServices);
  for (size_t i = 0; i < Settings.WebServices.size(); ++i) {
    Ini.WriteString(kWebServices, std::to_string(i), Settings.WebServices[i]);
  }
}

std::string DestinationDirectoryFor(std::string_view Text, std::string_view ExecutableDir) {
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
  for (size_t i = 2; i < Args.size(); ++i) {
    if (Args[i] == CppOption) {
      a.Language = TProxyLanguage::Cpp;
    } else if (Args[i] == Soap12Option) {
      a.Unit.AllSoap12Ports = true;
    } else if (Args[i] == FaultsOption) {
      a.Unit.DeclaredFaults = true;
    } else {
      positional.push_back(Args[i]);
    }
  }
  a.URI = ParamStr(positional, 0);
  a.Directory = ParamStr(positional, 1);
  return a;
}

std::string ImportProxy(const std::string& URI, const std::string& Directory,
                        TProxyLanguage Language, const TUnitOptions& Unit) {
  if (Language == TProxyLanguage::Cpp) {
    return ImportWSDLAsCpp(URI, Directory).Header;
  }
  return ImportWSDL(URI, Directory, nullptr, Unit);
}

int RunCommandLineImport(const std::string& URI, const std::string& Directory, std::string& Error,
                         std::string& Cause, TProxyLanguage Language, const TUnitOptions& Unit) {
  try {
    ImportProxy(URI, Directory, Language, Unit);
    return 0;
  } catch (const ESoapInterfaceBuilderLoadError& e) {
    Error = e.what();
    Cause = e.CauseMessage();
  } catch (const std::exception& e) {
    Error = e.what();
  } catch (...) {
    Error = "Unknown error";
  }
  return 1;
}

} // namespace narvo
