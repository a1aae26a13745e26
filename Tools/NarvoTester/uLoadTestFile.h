// The load options of the window's "Load" page as a test file (".sst") keeps them: a section of
// their own, [Load], beside the stress test's sections. Readers that do not know the section
// skip it, so files with it still load everywhere, and a file without it loads the defaults.
//
//   [Load]
//   Concurrency=8
//   Calls=0            (0: no limit of calls; with no duration either, the test's cycles)
//   Duration=30        (seconds; 0: no limit of time)
//   Rate=200           (calls started per second; 0: back to back)
//   Warmup=2           (seconds)
//   Endpoint=          (empty: the test's URI)
//   Threads=4          (event loops; 0 or missing: one per core)
//   CsvFile=in.csv     (each call's inputs from a row of it; empty: the test's values)
//   Stages=10s:50,1m:200,10s:0
//   Gate1=p99<250ms
//   Gate2=errors<0.1%
//   Expect1=Result=5          (what an output must hold: NAME=VALUE, or NAME~REGEX)
//   Expect2=Message~^OK( .*)?$
#pragma once

#include "uLoadRun.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace narvo {

// What the page holds, field for field what the run is given (TLoadOptions). The defaults are
// the run's own: one worker making the test's cycles back to back.
// What the Load page shows and the [Load] section keeps: the run's own options, so that there is
// one description of them (uLoadOptions.h) and nothing to copy between two structs.
using TLoadPageOptions = TLoadOptions;

inline constexpr const char* LoadSection = "Load";

// Writes the [Load] section into FileName through the INI-file service, keeping everything else
// the file holds (the stress test's sections, other keys of [Load]). Gates and expectations are
// numbered from 1 (Gate1=, Expect1=); keys left over from a longer list are removed, and a
// list that is empty writes no key at all. Options all at their defaults add no
// section to a file that has none: a test never meant for a load run is saved as it always
// was. EIniFileException when the file cannot be written.
void SaveLoadOptions(const std::string& FileName, const TLoadPageOptions& Options);
// Reads the [Load] section, every value through its option's row (uLoadOptions.h), so the file
// takes what the command line and the page take. A missing file, a missing section or key, and
// a figure the row refuses (a negative figure, a concurrency below 1) give the default; gates
// and expectations are read from Gate1 and Expect1 on until the first key missing, empty ones
// left out. A gate, an expectation, an endpoint or stages that do not parse are kept as
// written: the run refuses them with a message, rather than the file losing them quietly (and a
// run going to the test's URI when the file named another). EIniFileException when the file
// exists but cannot be read.
TLoadPageOptions LoadLoadOptions(const std::string& FileName);

class TIniFile;
// A numbered list of keys in Section, named as a repeated option's file key with its "N"
// ("ExpectN": Expect1=, Expect2=, ...). Written from 1, the keys of a longer list saved before
// removed, or they would come back on the next load; read from 1 until the first key missing,
// empty ones left out.
void WriteNumberedKeys(TIniFile& Ini, std::string_view Section, std::string_view KeyN,
                       const std::vector<std::string>& Values);
std::vector<std::string> ReadNumberedKeys(const TIniFile& Ini, std::string_view Section,
                                          std::string_view KeyN);

// A figure as the file and the page's boxes write it: the shortest text that reads back as the
// same number, "." as the decimal separator whatever the locale ("0.25", "30").
std::string LoadFigureText(double Value);
// Reads such a figure: a finite decimal number, nothing else around it. False for anything else.
bool ParseLoadFigure(std::string_view Text, double& Value);
// Reads a count the same way: decimal digits alone. False for anything else.
bool ParseLoadCount(std::string_view Text, uint64_t& Value);

} // namespace narvo
