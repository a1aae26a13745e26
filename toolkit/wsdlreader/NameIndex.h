// Lists of names from the documents' white-space separated attributes (parameterOrder,
// soap:body/@parts) and the header parts of a message, looked up by name.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace narvo::wsdlreader {

// Names in the order they were added, each found again by the place of its first occurrence:
// looked through in order while they are few, hashed once there are many, so that a list of
// forty thousand names costs no more per name than a list of four.
class TNameIndex {
public:
  void Clear() {
    names_.clear();
    first_.clear();
  }
  void Add(std::string_view name) {
    names_.push_back(name);
    if (names_.size() == kHashFrom) {
      for (size_t i = 0; i < names_.size(); ++i) {
        first_.emplace(names_[i], i);
      }
    } else if (names_.size() > kHashFrom) {
      first_.emplace(name, names_.size() - 1);
    }
  }
  // The place of the name's first occurrence, or -1.
  int32_t Find(std::string_view name) const {
    if (names_.size() < kHashFrom) {
      for (size_t i = 0; i < names_.size(); ++i) {
        if (Same(names_[i], name)) {
          return static_cast<int32_t>(i);
        }
      }
      return -1;
    }
    const auto it = first_.find(name);
    return it == first_.end() ? -1 : static_cast<int32_t>(it->second);
  }
  bool Contains(std::string_view name) const { return Find(name) >= 0; }
  const std::vector<std::string_view>& Names() const { return names_; }

private:
  // Names are short: compared in line rather than through a call.
  static bool Same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
      return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) {
        return false;
      }
    }
    return true;
  }
  static constexpr size_t kHashFrom = 16;
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, size_t> first_;
};

// The white-space separated names in s, into out (emptied first). White space is what
// isspace finds in the C locale, tested in line.
inline void SplitNames(std::string_view s, TNameIndex& out) {
  out.Clear();
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && space(s[i])) {
      ++i;
    }
    const size_t start = i;
    while (i < s.size() && !space(s[i])) {
      ++i;
    }
    if (i > start) {
      out.Add(s.substr(start, i - start));
    }
  }
}

} // namespace narvo::wsdlreader
