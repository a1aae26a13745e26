// The registry, kept as text files in the registry editor's export format: one file per hive
// (HKCU.reg, HKLM.reg, HKCR.reg) in the folder named by NARVO_REGISTRY_DIR, by default
// $XDG_CONFIG_HOME/narvo/registry (~/.config/narvo/registry). Key and value names compare
// without regard to case; the files are rewritten whole, atomically, on every change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace narvo {

enum class THive { CurrentUser, LocalMachine, ClassesRoot };

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

std::string RegistryFolder();

class TRegistry {
public:
  explicit TRegistry(THive root = THive::CurrentUser);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  THive RootKey() const { return root_; }
  void SetRootKey(THive root);

  // Paths use "\" between names; leading, trailing and repeated "\" are ignored, so "" and "\"
  // are the root, which always exists.
  bool OpenKey(const std::string& path, bool canCreate);
  bool OpenKeyReadOnly(const std::string& path);
  void CloseKey();
  bool KeyExists(const std::string& path);
  bool DeleteKey(const std::string& path);

  bool ValueExists(const std::string& name) const;
  TRegDataType GetDataType(const std::string& name) const;
  std::vector<std::string> GetValueNames() const;
  std::vector<std::string> GetKeyNames() const;

  // Raise ERegistryException "Invalid data type for '%s'" when the value has another type,
  // and when it is missing, as the registry classes of the run time do. Strings and numbers a
  // file holds as hex(1), hex(2) or hex(4) data (exports write expandable strings so) read as
  // their UTF-16LE text and little-endian number.
  int32_t ReadInteger(const std::string& name) const;
  std::string ReadString(const std::string& name) const;
  void WriteInteger(const std::string& name, int32_t value);
  void WriteString(const std::string& name, const std::string& value);
  // Stores raw data of any registry type code (hex(N) in the file).
  void WriteRaw(const std::string& name, uint32_t regType, const std::vector<uint8_t>& data);
  bool DeleteValue(const std::string& name);

  struct Value {
    std::string Name;          // "" for the default value (@)
    uint32_t Type = 1;         // REG_SZ 1, REG_EXPAND_SZ 2, REG_BINARY 3, REG_DWORD 4, ...
    std::string Text;          // REG_SZ / REG_EXPAND_SZ
    uint32_t DWord = 0;        // REG_DWORD
    std::vector<uint8_t> Data; // any other type, and any type written as hex(N) in the file
    bool Hex = false;          // held in Data, as it stands in the file; saved the same way
  };
  struct Key {
    std::string Path; // without the hive name or empty names, as first written
    std::vector<Value> Values;
  };

private:
  const Value* Find(const std::string& name) const;
  // The key with that normal path, or -1.
  int IndexOf(std::string_view path) const;
  // The key with that normal path, added with any missing parents.
  size_t AddKey(const std::string& path);
  // Rebuilds index_ after keys were removed.
  void Reindex();
  void Load();
  void Save();

  THive root_;
  std::vector<Key> keys_;
  std::unordered_map<std::string, size_t> index_; // upper-case path -> keys_ index
  int current_ = -1;
  bool readOnly_ = false;
};

} // namespace narvo
