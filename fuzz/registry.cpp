// A hive file as a program finds it, hand-edited or imported: every key reachable from the root
// opened, listed and read, then one value written, which rewrites the file. Everything read
// before must read the same afterwards, and a second rewrite must change nothing.
#include "FuzzSupport.h"

#include "platform/Exception.h"
#include "platform/Registry.h"
#include "platform/Strings.h"

#include <cstdlib>
#include <deque>
#include <map>

using namespace narvo;

namespace {

// Each open reads the whole file again, so the walk stops after this many keys.
constexpr size_t kMaxKeys = 32;
constexpr const char* kWritten = "narvo-fuzz";

// What a program sees of a key: its children and its values as the typed readers give them.
std::string Describe(TRegistry& reg, const std::string& path, std::vector<std::string>& children) {
  std::string out;
  fuzz::Check(reg.OpenKeyReadOnly(path), "key \"" + path + "\" is listed but does not open");
  children = reg.GetKeyNames();
  for (const std::string& child : children) {
    fuzz::Check(!child.empty() && child.find('\\') == std::string::npos,
                "key \"" + path + "\" lists the child \"" + child + "\"");
    out += "key " + child + "\n";
  }
  for (const std::string& name : reg.GetValueNames()) {
    if (path.empty() && SameText(name, kWritten)) {
      continue;
    }
    out += "value " + name + " " + std::to_string(static_cast<int>(reg.GetDataType(name))) + " ";
    try {
      switch (reg.GetDataType(name)) {
      case TRegDataType::rdInteger: out += std::to_string(reg.ReadInteger(name)); break;
      case TRegDataType::rdString:
      case TRegDataType::rdExpandString: out += reg.ReadString(name); break;
      default: break;
      }
    } catch (const ERegistryException& e) {
      out += e.what();
    }
    out += "\n";
  }
  return out;
}

std::map<std::string, std::string> Walk() {
  std::map<std::string, std::string> seen;
  TRegistry reg(THive::CurrentUser);
  std::deque<std::string> pending{""};
  while (!pending.empty() && seen.size() < kMaxKeys) {
    const std::string path = pending.front();
    pending.pop_front();
    std::vector<std::string> children;
    const std::string description = Describe(reg, path, children);
    fuzz::Check(seen.emplace(UpperCase(path), description).second,
                "key \"" + path + "\" is reached twice");
    for (const std::string& child : children) {
      pending.push_back(path.empty() ? child : path + "\\" + child);
    }
  }
  return seen;
}

std::string HiveText() {
  std::ifstream in(RegistryFolder() + "/HKCU.reg", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("NARVO_REGISTRY_DIR", fuzz::WorkDir().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteWorkFile("HKCU.reg", fuzz::AsText(data, size));
  const auto before = Walk();
  {
    TRegistry reg(THive::CurrentUser);
    fuzz::Check(reg.OpenKey("", false), "the root does not open");
    reg.WriteString(kWritten, "written");
  }
  const std::string rewritten = HiveText();
  for (const auto& [path, description] : before) {
    TRegistry reg(THive::CurrentUser);
    std::vector<std::string> children;
    fuzz::Check(Describe(reg, path, children) == description,
                "key \"" + path + "\" reads differently after a rewrite");
  }
  {
    TRegistry reg(THive::CurrentUser);
    fuzz::Check(reg.OpenKey("", false) && reg.ReadString(kWritten) == "written",
                "the value written does not read back");
    reg.WriteString(kWritten, "written");
  }
  fuzz::Check(HiveText() == rewritten, "a second rewrite changes the file");
  return 0;
}
