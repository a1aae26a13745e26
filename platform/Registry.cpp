#include "platform/Registry.h"

#include "platform/Exception.h"
#include "platform/NumberFormat.h"
#include "platform/Strings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace narvo {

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

static std::string HiveFile(THive hive) {
  const char* file = hive == THive::CurrentUser    ? "HKCU.reg"
                     : hive == THive::LocalMachine ? "HKLM.reg"
                                                   : "HKCR.reg";
  return RegistryFolder() + "/" + file;
}

static std::string NormalPath(std::string path) {
  while (!path.empty() && path.front() == '\\') {
    path.erase(0, 1);
  }
  while (!path.empty() && path.back() == '\\') {
    path.pop_back();
  }
  return path;
}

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
  CloseKey();
  root_ = root;
}

void TRegistry::Load() {
  keys_.clear();
  std::ifstream in(HiveFile(root_), std::ios::binary);
  if (!in) {
    return;
  }
  const std::string prefix = std::string(HiveName(root_));
  std::string line;
  Key* key = nullptr;
  std::string pending;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    // hex data may continue over lines ending in "\"
    if (!pending.empty()) {
      line = pending + std::string(TrimWhite(line));
      pending.clear();
    }
    if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
      line.pop_back();
      pending = line;
      continue;
    }
    if (line.empty() || line[0] == ';' || line.rfind("Windows Registry", 0) == 0 ||
        line.rfind("REGEDIT", 0) == 0) {
      continue;
    }
    if (line[0] == '[') {
      const auto end = line.rfind(']');
      std::string path = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
      if (path.size() >= prefix.size() && SameText(path.substr(0, prefix.size()), prefix)) {
        path = NormalPath(path.substr(prefix.size()));
      }
      keys_.push_back(Key{path, {}});
      key = &keys_.back();
      continue;
    }
    if (!key) {
      continue;
    }
    Value v;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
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
      v.Type = 1;
      v.Text = Unquote(data, p);
    } else if (data.rfind("dword:", 0) == 0) {
      v.Type = 4;
      v.DWord =
          static_cast<uint32_t>(std::strtoul(std::string(data.substr(6)).c_str(), nullptr, 16));
    } else if (data.rfind("hex", 0) == 0) {
      v.Type = 3;
      size_t colon = data.find(':');
      if (data.size() > 4 && data[3] == '(') {
        v.Type =
            static_cast<uint32_t>(std::strtoul(std::string(data.substr(4)).c_str(), nullptr, 16));
      }
      std::string hex(data.substr(colon + 1));
      std::stringstream ss(hex);
      std::string byte;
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
    key->Values.push_back(std::move(v));
  }
}

void TRegistry::Save() {
  const std::string file = HiveFile(root_);
  std::error_code ec;
  fs::create_directories(fs::path(file).parent_path(), ec);
  const std::string tmp = file + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      throw ERegistryException("Failed to set data in the registry: cannot write " + file);
    }
    out << "Windows Registry Editor Version 5.00\r\n";
    for (const Key& k : keys_) {
      out << "\r\n[" << HiveName(root_) << (k.Path.empty() ? "" : "\\") << k.Path << "]\r\n";
      for (const Value& v : k.Values) {
        out << (v.Name.empty() ? std::string("@") : Quote(v.Name)) << "=";
        if (v.Type == 1) {
          out << Quote(v.Text);
        } else if (v.Type == 4) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "dword:%08x", v.DWord);
          out << buf;
        } else {
          if (v.Type == 3) {
            out << "hex:";
          } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "hex(%x):", v.Type);
            out << buf;
          }
          for (size_t i = 0; i < v.Data.size(); ++i) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02x", v.Data[i]);
            out << (i ? "," : "") << buf;
          }
        }
        out << "\r\n";
      }
    }
    if (!out.flush()) {
      throw ERegistryException("Failed to set data in the registry: cannot write " + file);
    }
  }
  fs::rename(tmp, file, ec);
  if (ec) {
    throw ERegistryException("Failed to set data in the registry: " + ec.message());
  }
}

bool TRegistry::OpenKey(const std::string& path, bool canCreate) {
  CloseKey();
  Load();
  const std::string p = NormalPath(path);
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (SameText(keys_[i].Path, p)) {
      current_ = static_cast<int>(i);
      readOnly_ = false;
      return true;
    }
  }
  if (!canCreate) {
    return false;
  }
  keys_.push_back(Key{p, {}});
  Save();
  current_ = static_cast<int>(keys_.size()) - 1;
  readOnly_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& path) {
  const bool ok = OpenKey(path, false);
  readOnly_ = ok;
  return ok;
}

void TRegistry::CloseKey() {
  current_ = -1;
  readOnly_ = false;
}

bool TRegistry::KeyExists(const std::string& path) {
  Load();
  const std::string p = NormalPath(path);
  for (const Key& k : keys_) {
    if (SameText(k.Path, p)) {
      return true;
    }
  }
  return false;
}

bool TRegistry::DeleteKey(const std::string& path) {
  CloseKey();
  Load();
  const std::string p = NormalPath(path);
  const size_t before = keys_.size();
  std::erase_if(keys_, [&](const Key& k) {
    return SameText(k.Path, p) ||
           (k.Path.size() > p.size() && SameText(k.Path.substr(0, p.size() + 1), p + "\\"));
  });
  if (keys_.size() == before) {
    return false;
  }
  Save();
  return true;
}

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

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  if (current_ < 0) {
    return names;
  }
  const std::string base = keys_[static_cast<size_t>(current_)].Path;
  for (const Key& k : keys_) {
    if (k.Path.size() > base.size() + 1 &&
        (base.empty() || SameText(k.Path.substr(0, base.size() + 1), base + "\\"))) {
      std::string rest = k.Path.substr(base.empty() ? 0 : base.size() + 1);
      rest = rest.substr(0, rest.find('\\'));
      bool seen = false;
      for (const auto& n : names) {
        seen = seen || SameText(n, rest);
      }
      if (!seen) {
        names.push_back(rest);
      }
    }
  }
  return names;
}

int32_t TRegistry::ReadInteger(const std::string& name) const {
  const Value* v = Find(name);
  if (!v || v->Type != 4) {
    throw ERegistryException("Invalid data type for '" + name + "'");
  }
  return static_cast<int32_t>(v->DWord);
}

std::string TRegistry::ReadString(const std::string& name) const {
  const Value* v = Find(name);
  if (!v) {
    return {};
  }
  if (v->Type != 1 && v->Type != 2) {
    throw ERegistryException("Invalid data type for '" + name + "'");
  }
  return v->Text;
}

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

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
  if (current_ < 0 || readOnly_) {
    throw ERegistryException("Failed to set data for '" + name + "'");
  }
  Value& v = Upsert(keys_[static_cast<size_t>(current_)].Values, name);
  v.Type = 4;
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
  v.Type = regType == 1 || regType == 4 ? 3 : regType;
  v.Data = data;
  Save();
}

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
