/*
 * Holds one hive of the registry in memory as a list of keys, each with its values, plus an index
 * from upper-case path to list position. It moves that list to and from a text file in the
 * registry editor's export format. OpenKey, KeyExists and DeleteKey reload the whole file before
 * they look, so they see what other instances saved, and each change to a key or value saves the
 * whole hive back at once. The open key is remembered by its list position in current_, which
 * value reads and writes go through; CloseKey and SetRootKey forget it, and a read-only open makes
 * writes fail.
 */
#include "platform/Registry.h"

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/NumberFormat.h"
#include "platform/Strings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_set>

namespace fs = std::filesystem;

namespace narvo {

// The first of these that is set and not empty wins: NARVO_REGISTRY_DIR as it stands, then
// XDG_CONFIG_HOME with narvo/registry appended, then HOME (or /tmp when HOME is unset or empty)
// with .config/narvo/registry appended.
std::string RegistryFolder() {
  if (const char* dir = std::getenv("NARVO_REGISTRY_DIR"); dir && *dir) {
    return dir;
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    return std::string(xdg) + "/narvo/registry";
  }
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/narvo/registry";
}

static const char* HiveName(THive hive) {
  switch (hive) {
  case THive::CurrentUser: return "HKEY_CURRENT_USER";
  case THive::LocalMachine: return "HKEY_LOCAL_MACHINE";
  case THive::ClassesRoot: return "HKEY_CLASSES_ROOT";
  }
  return "";
}

// Any hive other than the first two falls to HKCR.reg, so ClassesRoot needs no test of its own.
static std::string HiveFile(THive hive) {
  const char* file = hive == THive::CurrentUser    ? "HKCU.reg"
                     : hive == THive::LocalMachine ? "HKLM.reg"
                                                   : "HKCR.reg";
  return RegistryFolder() + "/" + file;
}

// The one form a key path is kept and compared in: names joined by single backslashes, none
// leading or trailing; "" is the hive's root. "\Software\\Narvo\" and "Software\Narvo" are the
// same key, and no name is ever empty, so no key can turn up as its own child.
static std::string NormalPath(std::string_view path) {
  std::string out;
  size_t pos = 0;
  while (pos < path.size()) {
    // find gives npos when no backslash is left, which min turns into the path's end, so the last
    // name is taken too.
    const size_t end = std::min(path.find('\\', pos), path.size());
    if (end > pos) {
      if (!out.empty()) {
        out.push_back('\\');
      }
      out.append(path.substr(pos, end - pos));
    }
    // At the end this makes pos one past size(), which still ends the loop.
    pos = end + 1;
  }
  return out;
}

// A key line's path, relative to the hive: "[HKEY_CURRENT_USER\Software]" and "[Software]"
// name the same key. Everything up to the last "]" counts, or the rest of the line without one.
static std::string KeyLinePath(std::string_view line, std::string_view hive) {
  // Drops the opening "["; callers only pass lines that start with one.
  line.remove_prefix(1);
  if (const size_t end = line.rfind(']'); end != std::string_view::npos) {
    line = line.substr(0, end);
  }
  // Only the hive's whole name: "HKEY_CURRENT_USERS" is a key of its own.
  if (line.size() >= hive.size() && SameText(line.substr(0, hive.size()), hive) &&
      (line.size() == hive.size() || line[hive.size()] == '\\')) {
    line.remove_prefix(hive.size());
  }
  // What is left still starts with the backslash after the hive name, which NormalPath drops.
  return NormalPath(line);
}

// Copies characters up to the next unescaped quote, taking the character after each backslash as
// it stands, and leaves pos just past the closing quote. For the text "a\"b", quotes included, the
// result is a"b.
static std::string Unquote(std::string_view s, size_t& pos) {
  // s[pos] is the opening quote
  std::string out;
  ++pos;
  while (pos < s.size() && s[pos] != '"') {
    if (s[pos] == '\\' && pos + 1 < s.size()) {
      ++pos;
    }
    out.push_back(s[pos++]);
  }
  ++pos;
  return out;
}

// Each quote and backslash gets a backslash before it, so Unquote reads the same string back.
static std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out + "\"";
}

TRegistry::TRegistry(THive root) : root_(root) {}
TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(THive root) {
  // The open key's position belongs to the old hive's list, so it is dropped before the hive
  // changes.
  CloseKey();
  root_ = root;
}

int TRegistry::IndexOf(std::string_view path) const {
  // Keys are matched by upper-case path, so lookups ignore ASCII case; the path must already be
  // normal.
  const auto it = index_.find(UpperCase(path));
  return it == index_.end() ? -1 : static_cast<int>(it->second);
}

// Walks each prefix that ends before a backslash, shortest first, adds any prefix not yet indexed
// to keys_ and index_ together, and returns the whole path's position. For A\B\C with only A
// present, it adds A\B and A\B\C and returns the position of A\B\C.
size_t TRegistry::AddKey(const std::string& path) {
  // A key's parents exist as surely as the key does: every name listed is a key one can open.
  size_t at = 0;
  size_t found = 0;
  do {
    // Searching from at + 1 skips the backslash the last prefix ended before. For an empty path
    // the find gives npos, so the only prefix is the root.
    at = std::min(path.find('\\', at + 1), path.size());
    const std::string part = path.substr(0, at);
    // try_emplace leaves an existing entry alone, so a new key gets the next position and a known
    // one keeps its own; a key keeps the case it was first written in.
    const auto [it, added] = index_.try_emplace(UpperCase(part), keys_.size());
    if (added) {
      keys_.push_back(Key{part, {}});
    }
    found = it->second;
  } while (at < path.size());
  return found;
}

// Positions shift when keys are erased, so the whole index is built again from the list.
void TRegistry::Reindex() {
  index_.clear();
  for (size_t i = 0; i < keys_.size(); ++i) {
    index_.emplace(UpperCase(keys_[i].Path), i);
  }
}

// Replaces the in-memory hive with the file's contents, starting from the root alone; a missing or
// unreadable file leaves just the root.
void TRegistry::Load() {
  // The root is always there, whether or not the file has a line for it.
  keys_.assign(1, Key{});
  // Indexing the root's empty path here lets AddKey find the root instead of adding it a second
  // time.
  Reindex();
  std::ifstream in(HiveFile(root_), std::ios::binary);
  if (!in) {
    return;
  }
  const std::string_view hive = HiveName(root_);
  // Lines naming a key or value seen before add to it, later values replacing earlier ones.
  // Values are looked up by key number and upper-case name, so a large file loads in linear
  // time.
  std::unordered_map<std::string, size_t> valueIndex;
  std::string line;
  // key is the position that values go into. inKey stays false until the first key line, so values
  // before any key are skipped.
  size_t key = 0;
  bool inKey = false;
  std::string pending;
  while (std::getline(in, line)) {
    // Save ends lines in CR LF; getline keeps the CR, so it is dropped here.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    // hex data may continue over lines ending in "\"
    if (!pending.empty()) {
      line = pending + std::string(TrimWhite(line));
      pending.clear();
    }
    // Only value lines holding hex data continue. The trailing backslash is dropped and the text
    // waits for the next line.
    if (!line.empty() && line[0] != '[' && line.back() == '\\' &&
        line.find("=hex") != std::string::npos) {
      line.pop_back();
      pending = line;
      continue;
    }
    // Comment lines and the format's header lines carry no data.
    if (line.empty() || line[0] == ';' || line.rfind("Windows Registry", 0) == 0 ||
        line.rfind("REGEDIT", 0) == 0) {
      continue;
    }
    if (line[0] == '[') {
      // A key line adds the key and any missing parents. A key seen before gets its old position
      // back, so its values merge.
      key = AddKey(KeyLinePath(line, hive));
      inKey = true;
      continue;
    }
    if (!inKey) {
      continue;
    }
    Value v;
    size_t pos = 0;
    // @ names the default value, whose name stays empty.
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      // Unquote leaves pos on the character after the closing quote, which must be "=".
      v.Name = Unquote(line, pos);
    } else {
      continue;
    }
    if (pos >= line.size() || line[pos] != '=') {
      continue;
    }
    ++pos;
    std::string_view data(line);
    data.remove_prefix(pos);
    if (!data.empty() && data[0] == '"') {
      size_t p = 0;
      // Only the text up to the closing quote is kept; anything after it is ignored.
      v.Type = 1;
      v.Text = Unquote(data, p);
    } else if (data.rfind("dword:", 0) == 0) {
      v.Type = 4;
      // strtoul reads as many hexadecimal digits as it can and gives 0 when there are none.
      v.DWord =
          static_cast<uint32_t>(std::strtoul(std::string(data.substr(6)).c_str(), nullptr, 16));
    } else if (data.rfind("hex", 0) == 0) {
      // Plain hex: is binary, type 3. In hex(N): the type code N is read in hexadecimal from the
      // character after "(", and the bytes follow the first colon. For example, hex(2):41,00,00,00
      // gives Type 2 and Data 41 00 00 00.
      v.Type = 3;
      v.Hex = true;
      size_t colon = data.find(':');
      if (data.size() > 4 && data[3] == '(') {
        v.Type =
            static_cast<uint32_t>(std::strtoul(std::string(data.substr(4)).c_str(), nullptr, 16));
      }
      std::string hex(data.substr(colon + 1));
      std::stringstream ss(hex);
      std::string byte;
      // Bytes are comma-separated hexadecimal; blank items, such as those a trailing comma leaves,
      // are skipped.
      while (std::getline(ss, byte, ',')) {
        byte = std::string(TrimWhite(byte));
        if (!byte.empty()) {
          v.Data.push_back(static_cast<uint8_t>(std::strtoul(byte.c_str(), nullptr, 16)));
        }
      }
    } else if (data == "-") {
      continue;
    } else {
      continue;
    }
    auto& values = keys_[key].Values;
    // The lookup key is the key's position, a zero byte and the upper-case name. The same name
    // under two keys is kept apart, while names that differ only in case replace each other in the
    // first one's place.
    const auto [it, added] =
        valueIndex.try_emplace(std::to_string(key) + '\0' + UpperCase(v.Name), values.size());
    if (added) {
      values.push_back(std::move(v));
    } else {
      values[it->second] = std::move(v);
    }
  }
}

// Writes every key in list order, each followed by its values, into a string, then replaces the
// file with that string in one call.
void TRegistry::Save() {
  const std::string file = HiveFile(root_);
  std::ostringstream out;
  out << "Windows Registry Editor Version 5.00\r\n";
  for (const Key& k : keys_) {
    if (k.Path.empty() && k.Values.empty()) {
      continue; // the root needs no line of its own
    }
    // Each key line carries the hive's full name; the root's line is the bare hive name in
    // brackets.
    out << "\r\n[" << HiveName(root_) << (k.Path.empty() ? "" : "\\") << k.Path << "]\r\n";
    for (const Value& v : k.Values) {
      out << (v.Name.empty() ? std::string("@") : Quote(v.Name)) << "=";
      // Strings and numbers read from hex data keep Hex set and are written back as hex, so their
      // form in the file survives a load and save.
      if (v.Type == 1 && !v.Hex) {
        out << Quote(v.Text);
      } else if (v.Type == 4 && !v.Hex) {
        char buf[16];
        // Eight zero-padded digits: 255 is written as dword:000000ff, which Load reads back with
        // strtoul in base 16.
        std::snprintf(buf, sizeof buf, "dword:%08x", v.DWord);
        out << buf;
      } else {
        // Type 3 is written as plain hex:, and other codes as hex(N): with N in hexadecimal, the
        // forms Load parses.
        if (v.Type == 3) {
          out << "hex:";
        } else {
          char buf[16];
          std::snprintf(buf, sizeof buf, "hex(%x):", v.Type);
          out << buf;
        }
        // Bytes go out as two lowercase hex digits each, separated by commas, all on one line.
        for (size_t i = 0; i < v.Data.size(); ++i) {
          char buf[4];
          std::snprintf(buf, sizeof buf, "%02x", v.Data[i]);
          out << (i ? "," : "") << buf;
        }
      }
      out << "\r\n";
    }
  }
  std::error_code ec;
  fs::create_directories(fs::path(file).parent_path(), ec); // a failure shows in the write
  try {
    ReplaceFileContent(file, out.str());
  } catch (const EInOutError& e) {
    // The write error is wrapped in the registry's own exception, which names the file.
    throw ERegistryException("Failed to set data in the registry: cannot write " + file + ": " +
                             e.what());
  }
}

// Reloads the hive so the key list is current, then looks up the normal path. With canCreate, a
// missing key is added with its parents and saved at once. A successful open is read-write, even
// if a read-only open came before.
bool TRegistry::OpenKey(const std::string& path, bool canCreate) {
  CloseKey();
  Load();
  const std::string p = NormalPath(path);
  int at = IndexOf(p);
  if (at < 0) {
    if (!canCreate) {
      return false;
    }
    at = static_cast<int>(AddKey(p));
    Save();
  }
  current_ = at;
  readOnly_ = false;
  return true;
}

// OpenKey clears readOnly_, so it is set afterward. A failed open leaves no key open and readOnly_
// false.
bool TRegistry::OpenKeyReadOnly(const std::string& path) {
  const bool ok = OpenKey(path, false);
  readOnly_ = ok;
  return ok;
}

void TRegistry::CloseKey() {
  current_ = -1;
  readOnly_ = false;
}

// Reloads first, so the answer reflects the file as it is saved now.
bool TRegistry::KeyExists(const std::string& path) {
  Load();
  return IndexOf(NormalPath(path)) >= 0;
}

// Removes the key and every key below it, ignoring case, then reindexes and saves; it returns
// false when nothing matched. The open key is closed first because positions shift.
bool TRegistry::DeleteKey(const std::string& path) {
  CloseKey();
  Load();
  const std::string p = NormalPath(path);
  if (p.empty()) {
    return false; // a hive's root stays
  }
  const size_t before = keys_.size();
  // A key is below p when its path starts with p and a backslash; the backslash keeps A\BC from
  // counting as below A\B.
  std::erase_if(keys_, [&](const Key& k) {
    return SameText(k.Path, p) ||
           (k.Path.size() > p.size() && SameText(k.Path.substr(0, p.size() + 1), p + "\\"));
  });
  if (keys_.size() == before) {
    return false;
  }
  Reindex();
  Save();
  return true;
}

// Searches the open key's values one by one by case-blind name; it returns null when no key is
// open or the name is absent.
const TRegistry::Value* TRegistry::Find(const std::string& name) const {
  if (current_ < 0) {
    return nullptr;
  }
  for (const Value& v : keys_[static_cast<size_t>(current_)].Values) {
    if (SameText(v.Name, name)) {
      return &v;
    }
  }
  return nullptr;
}

bool TRegistry::ValueExists(const std::string& name) const {
  return Find(name) != nullptr;
}

// Maps the stored type code, so a hex(2) value reports as an expandable string, and codes other
// than 1 to 4 report as unknown.
TRegDataType TRegistry::GetDataType(const std::string& name) const {
  const Value* v = Find(name);
  if (!v) {
    return TRegDataType::rdUnknown;
  }
  switch (v->Type) {
  case 1: return TRegDataType::rdString;
  case 2: return TRegDataType::rdExpandString;
  case 4: return TRegDataType::rdInteger;
  case 3: return TRegDataType::rdBinary;
  default: return TRegDataType::rdUnknown;
  }
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (current_ >= 0) {
    for (const Value& v : keys_[static_cast<size_t>(current_)].Values) {
      names.push_back(v.Name);
    }
  }
  return names;
}

// Lists the open key's direct children by scanning every key under it and taking the first name
// after its prefix. Each name is listed once, whatever its case, so with A open and keys A\B and
// A\B\C the result is just B.
std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  if (current_ < 0) {
    return names;
  }
  const std::string& base = keys_[static_cast<size_t>(current_)].Path;
  // Paths are normal, so what follows "base\" (or a whole path, under the root) starts with a
  // name that is not empty.
  const size_t skip = base.empty() ? 0 : base.size() + 1;
  std::unordered_set<std::string> seen;
  for (const Key& k : keys_) {
    // k.Path.size() > skip makes sure k.Path[base.size()] exists. Under the root, every key but
    // the root itself counts.
    if (k.Path.size() > skip && (base.empty() || (k.Path[base.size()] == '\\' &&
                                                  SameText(k.Path.substr(0, base.size()), base)))) {
      // For a direct child, find gives npos, and substr then runs to the end of the path.
      std::string name = k.Path.substr(skip, k.Path.find('\\', skip) - skip);
      if (seen.insert(UpperCase(name)).second) {
        names.push_back(std::move(name));
      }
    }
  }
  return names;
}

// Raises for a missing value, another type, or hex(4) data that is not exactly four bytes long.
int32_t TRegistry::ReadInteger(const std::string& name) const {
  const Value* v = Find(name);
  if (!v || v->Type != 4 || (v->Hex && v->Data.size() != 4)) {
    throw ERegistryException("Invalid data type for '" + name + "'");
  }
  if (v->Hex) { // hex(4): the number's bytes, least significant first
    // Bytes 78 56 34 12 read as 0x12345678. Data[3] is widened to unsigned before the 24-bit
    // shift, so its top bit does not land in a signed int.
    return static_cast<int32_t>(v->Data[0] | v->Data[1] << 8 | v->Data[2] << 16 |
                                static_cast<uint32_t>(v->Data[3]) << 24);
  }
  return static_cast<int32_t>(v->DWord);
}

// A missing value reads as an empty string; a number or binary value raises.
std::string TRegistry::ReadString(const std::string& name) const {
  const Value* v = Find(name);
  if (!v) {
    return {};
  }
  if (v->Type != 1 && v->Type != 2) {
    throw ERegistryException("Invalid data type for '" + name + "'");
  }
  if (!v->Hex) {
    return v->Text;
  }
  // hex(1) and hex(2), as exports write expandable strings: UTF-16LE text ending in a zero.
  std::u16string text;
  // Each UTF-16 unit is built from a pair of bytes, low byte first; an odd last byte falls outside
  // the loop.
  for (size_t i = 0; i + 1 < v->Data.size(); i += 2) {
    text.push_back(static_cast<char16_t>(v->Data[i] | v->Data[i + 1] << 8));
  }
  // Trailing zero units, such as the terminator, are dropped, so 41 00 00 00 gives "A".
  while (!text.empty() && text.back() == u'\0') {
    text.pop_back();
  }
  try {
    // Data of odd length, and text with an unpaired surrogate, both end in the exception below.
    if (v->Data.size() % 2 == 0) {
      return Utf16ToUtf8(text);
    }
  } catch (const EConvertError&) {
  }
  throw ERegistryException("Invalid data type for '" + name + "': not UTF-16 text");
}

// Finds the value by case-blind name and resets it to defaults with the new spelling of the name,
// or appends a new one. Resetting clears Hex, so a value once read from hex data is saved in plain
// form after a WriteString or WriteInteger.
static TRegistry::Value& Upsert(std::vector<TRegistry::Value>& values, const std::string& name) {
  for (auto& v : values) {
    if (SameText(v.Name, name)) {
      v = TRegistry::Value{};
      v.Name = name;
      return v;
    }
  }
  values.push_back(TRegistry::Value{});
  values.back().Name = name;
  return values.back();
}

// Needs an open key that was not opened read-only. The whole hive is saved after every write.
void TRegistry::WriteInteger(const std::string& name, int32_t value) {
  if (current_ < 0 || readOnly_) {
    throw ERegistryException("Failed to set data for '" + name + "'");
  }
  Value& v = Upsert(keys_[static_cast<size_t>(current_)].Values, name);
  v.Type = 4;
  // Negative numbers keep their bits, so -1 is stored as 0xffffffff.
  v.DWord = static_cast<uint32_t>(value);
  Save();
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (current_ < 0 || readOnly_) {
    throw ERegistryException("Failed to set data for '" + name + "'");
  }
  Value& v = Upsert(keys_[static_cast<size_t>(current_)].Values, name);
  v.Type = 1;
  v.Text = value;
  Save();
}

void TRegistry::WriteRaw(const std::string& name, uint32_t regType,
                         const std::vector<uint8_t>& data) {
  if (current_ < 0 || readOnly_) {
    throw ERegistryException("Failed to set data for '" + name + "'");
  }
  Value& v = Upsert(keys_[static_cast<size_t>(current_)].Values, name);
  // Data given type code 1 or 4 is kept as type 3, so ReadString and ReadInteger refuse it and it
  // saves as hex:.
  v.Type = regType == 1 || regType == 4 ? 3 : regType;
  v.Data = data;
  v.Hex = true;
  Save();
}

// Returns false when no key is open, the key is read-only, or no value has the name. Every
// case-blind match is removed before saving.
bool TRegistry::DeleteValue(const std::string& name) {
  if (current_ < 0 || readOnly_) {
    return false;
  }
  auto& values = keys_[static_cast<size_t>(current_)].Values;
  const size_t before = values.size();
  std::erase_if(values, [&](const Value& v) { return SameText(v.Name, name); });
  if (values.size() == before) {
    return false;
  }
  Save();
  return true;
}

} // namespace narvo
