// What the NarvoGen program does, without any window: the command-line switch, the usage text,
// the settings file and the actions behind the window's buttons. The window (fMainForm) and the
// program's start (NarvoGen.cpp) only show and pass on what these give.
#pragma once

#include "uCppWriter.h"
#include "uSoapIntfBuilder.h"

#include "ProgramManual.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace narvo {

class TIniFile;

// What the proxy is written in: an Object Pascal unit (ImportWSDL) or a C++ header and source
// (ImportWSDLAsCpp).
enum class TProxyLanguage { Pascal, Cpp };

enum class TCommandSwitch { None, Help, Prefill, Import };

// Decided from the first argument alone, compared exactly: "/?", "/P", "/I"; anything else,
// and no argument at all, means none (the window).
TCommandSwitch DecideSwitch(const std::vector<std::string>& Args);

// Argument Index (1 is the first after the program's name), empty when there is none.
std::string ParamStr(const std::vector<std::string>& Args, size_t Index);

// The usage text, lines separated by a carriage return alone, made from the manual's options.
extern const std::string UsageText;
// The same text with its lines ended for a terminal.
std::string UsageTextForTerminal();
// The program's manual page and shell completion: the usage text's switches and options with
// what the page says beyond them.
TProgramManual NarvoGenManual();

// What the window keeps between runs.
struct TNarvoGenSettings {
  std::string DestinationDirectory;
  std::string LastURI;
  bool CloseAfterImport = true;
  TProxyLanguage Language = TProxyLanguage::Pascal; // "Misc", "Language": Pascal or C++
  std::vector<std::string> WebServices;             // remembered WSDL URIs, in list order
};

// Reads the sections "Misc" and "WebServices". Every "WebServices" entry counts, in file order,
// whatever its key: only the values reach the list.
TNarvoGenSettings LoadNarvoGenSettings(const TIniFile& Ini);
// Writes them back; "WebServices" is erased and rewritten with the keys 0, 1, 2, ...
void SaveNarvoGenSettings(TIniFile& Ini, const TNarvoGenSettings& Settings);

// Where an import from the window goes: Text trimmed, or ExecutableDir when that is empty,
// always ending with "/".
std::string DestinationDirectoryFor(std::string_view Text, std::string_view ExecutableDir);

// Loads the WSDL document at URI as a test. Nothing when it loads; the reason when it does not.
// An error creating the reader itself passes to the caller.
std::optional<std::string> TestWSDLURI(const std::string& URI);

// The option that asks /I for C++.
inline constexpr std::string_view CppOption = "--cpp";
// The unit's options (TUnitOptions): SOAP 1.2 ports also where the document has SOAP 1.1 ones,
// and a class per declared fault in any unit.
inline constexpr std::string_view Soap12Option = "--soap12";
inline constexpr std::string_view FaultsOption = "--faults";
// The C++ proxy's option (TCppProxyOptions): no asynchronous forms.
inline constexpr std::string_view NoAsyncOption = "--no-async";

// The arguments of "/I": the WSDL URI and the destination folder are the first two arguments
// after the switch that are not options; an option anywhere after the switch applies.
struct TImportArguments {
  std::string URI, Directory;
  TProxyLanguage Language = TProxyLanguage::Pascal;
  TUnitOptions Unit;
  TCppProxyOptions Cpp;
};
TImportArguments ImportArguments(const std::vector<std::string>& Args);

// Imports URI into Directory in Language and returns the name of the file written (the header
// for C++).
std::string ImportProxy(const std::string& URI, const std::string& Directory,
                        TProxyLanguage Language, const TUnitOptions& Unit = {},
                        const TCppProxyOptions& Cpp = {});

// The command-line import: ImportProxy(URI, Directory, Language). Returns the exit code (0 or
// 1); on failure Error gets the error's message and Cause, when the document could not be
// loaded, the reader's reason. Reads and writes no settings.
int RunCommandLineImport(const std::string& URI, const std::string& Directory, std::string& Error,
                         std::string& Cause, TProxyLanguage Language = TProxyLanguage::Pascal,
                         const TUnitOptions& Unit = {}, const TCppProxyOptions& Cpp = {});

} // namespace narvo
