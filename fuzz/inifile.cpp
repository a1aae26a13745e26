// An INI file as a program finds it: read whole (sections, keys, every value in every reading),
// then values written to a fresh file and read back from it, which must give the same text.
#include "FuzzSupport.h"

#include "platform/Exception.h"
#include "platform/IniFiles.h"

#include <cstdio>
#include <utility>
#include <vector>

using namespace narvo;

namespace {

// Every write rewrites the whole file, so the round trip takes only the first entries: enough
// for any shape of name or value, without runs that slow to a crawl on large inputs.
constexpr size_t kMaxWrites = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = fuzz::WriteWorkFile("input.ini", fuzz::AsText(data, size));
  const std::string copyFile = fuzz::WorkDir() + "/copy.ini";
  std::remove(copyFile.c_str());

  struct Entry {
    std::string Section, Key, Value;
  };
  std::vector<Entry> written;
  for (const TIniReadLimits limits : {TIniReadLimits::Profile, TIniReadLimits::None}) {
    const TIniFile ini(file, limits);
    TIniFile copy(copyFile, TIniReadLimits::None);
    for (const std::string& section : ini.ReadSections()) {
      fuzz::Check(ini.SectionExists(section), "a listed section that does not exist");
      (void)ini.ReadSectionValues(section);
      for (const std::string& key : ini.ReadSection(section)) {
        fuzz::Check(ini.ValueExists(section, key), "a listed key that does not exist");
        const std::string value = ini.ReadString(section, key, "");
        (void)ini.ReadInteger(section, key, 0);
        (void)ini.ReadBool(section, key, false);
        if (limits == TIniReadLimits::Profile || written.size() == kMaxWrites) {
          continue;
        }
        try {
          copy.WriteString(section, key, value);
        } catch (const EIniFileException&) {
          continue; // a name the layout cannot hold is refused, not written damaged
        }
        written.push_back({section, key, value});
      }
    }
  }
  const TIniFile copy(copyFile, TIniReadLimits::None);
  for (const Entry& e : written) {
    fuzz::Check(copy.ReadString(e.Section, e.Key, "\x01") == e.Value,
                "[" + e.Section + "] " + e.Key + " does not read back as written");
  }
  return 0;
}
