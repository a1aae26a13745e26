/*
 * Keeps an INI file as the list of its lines: each TLine holds its raw text and, for a header or
 * an entry, its trimmed name. Writing back therefore preserves comments, blank lines, spelling,
 * the byte-order mark and line endings. Reindex maps each section name, ignoring case, to its
 * header line, and each key to its entry line; readers go through FindSection and FindKey, so
 * every change to lines_ must be followed by Reindex. Each write copies lines_, edits them and
 * calls SaveOrRestore, which rewrites the whole file and puts the old lines back if saving fails.
 */
#include "platform/IniFiles.h"

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Strings.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

namespace narvo {

namespace {

// Same value as the npos of std::string_view, so it compares with find results and also serves as
// "no limit" and "no line".
constexpr size_t npos = static_cast<size_t>(-1);

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && IsBlank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

// Requires two characters so that a lone quote is not both opener and closer: a single quote alone
// is not enclosed, while 'a' is.
bool EnclosedInQuotes(std::string_view s) {
  return s.size() >= 2 && IsQuote(s.front()) && s.front() == s.back();
}

// Cuts text to at most max bytes without splitting a UTF-8 sequence.
std::string_view Truncate(std::string_view s, size_t max) {
  if (s.size() <= max) {
    return s;
  }
  size_t n = max;
  // s[max] exists because s is longer than max; stepping back over continuation bytes (10xxxxxx)
  // reaches the lead byte of the cut sequence, which is dropped with it, so "aé" (61 C3 A9) cut to
  // 2 bytes gives "a".
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) {
    --n;
  }
  return s.substr(0, n);
}

bool HasLineBreak(std::string_view s) {
  // The explicit length 3 makes the zero byte one of the searched characters, where a plain
  // literal would end before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string WriteError(const std::string& fileName) {
  return "Unable to write to " + fileName;
}

// Accepts an optional sign, then decimal digits, or hexadecimal after '$' or '0x'; any other
// character, an empty number or a value outside 32 bits gives nothing.
std::optional<int64_t> ParseInteger(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 20) {
    return std::nullopt;
  }
  int64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    // Checked after each digit, so value stays below 2^32 * 16 and cannot overflow int64.
    if (value > static_cast<int64_t>(UINT32_MAX)) {
      return std::nullopt;
    }
  }
  if (base == 16 && !negative && value > INT32_MAX) {
    // Hexadecimal spells the bits of a 32-bit integer: $FFFFFFFF is -1.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  // A signed hexadecimal is taken as a magnitude: -$10 is -16, and -$FFFFFFFF falls outside int32
  // and fails.
  value = negative ? -value : value;
  if (value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return value;
}

} // namespace

// Without Profile limits, npos makes Truncate return values whole.
size_t TIniFile::ValueLimit() const {
  return limits_ == TIniReadLimits::Profile ? MaxValueLength : npos;
}

size_t TIniFile::KeyNamesLimit() const {
  return limits_ == TIniReadLimits::Profile ? KeyNamesBufferSize : npos;
}

// A missing file leaves no lines, and the first write creates the file; read failures become
// EIniFileException with the system's reason.
TIniFile::TIniFile(std::string FileName, TIniReadLimits Limits)
    : fileName_(std::move(FileName)), limits_(Limits) {
  std::optional<std::string> content;
  try {
    content = ReadFileContent(fileName_, MaxFileSize);
  } catch (const EInOutError& e) {
    throw EIniFileException("Unable to read " + fileName_ + ": " + e.Message());
  }
  if (content) {
    Parse(*content);
  }
}

void TIniFile::Parse(std::string_view content) {
  // The UTF-8 byte-order mark is remembered so Save writes it back.
  if (content.substr(0, 3) == "\xEF\xBB\xBF") {
    bom_ = true;
    content.remove_prefix(3);
  }
  const size_t firstLf = content.find('\n');
  // The first line break decides the ending used for every line when saving: CR LF if a carriage
  // return precedes it, otherwise LF alone.
  lineEnd_ = (firstLf != npos && firstLf > 0 && content[firstLf - 1] == '\r') ? "\r\n" : "\n";
  // Records whether the last line had a break, so Save reproduces it; an empty file counts as
  // ending with one.
  finalLineEnd_ = content.empty() || content.back() == '\n';
  lines_.reserve(static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) + 1);
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == npos) {
      end = content.size();
    }
    std::string_view text = content.substr(pos, end - pos);
    // Lines are split on LF and a trailing CR is dropped, so mixed endings read alike.
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
    }
    TLine line;
    line.Text = std::string(text);
    const std::string_view t = TrimBlanks(text);
    // A header's name runs to the first ']' or, without one, to the end of the line; text after
    // ']' is ignored, so "[ Main ] ;x" names Main.
    if (!t.empty() && t.front() == '[') {
      const size_t close = t.find(']');
      line.IsSection = true;
      line.Section = std::string(TrimBlanks(t.substr(1, close == npos ? npos : close - 1)));
    } else if (!t.empty() && t.front() != ';') {
      const size_t eq = t.find('=');
      if (eq != npos) {
        line.IsEntry = true;
        line.Key = std::string(TrimBlanks(t.substr(0, eq)));
      }
    }
    lines_.push_back(std::move(line));
    pos = end + 1;
  }
  Reindex();
}

void TIniFile::Reindex() {
  index_.clear();
  TSectionIndex* current = nullptr; // null before the first header and under a repeated one
  for (size_t i = 0; i < lines_.size(); ++i) {
    const TLine& line = lines_[i];
    if (line.IsSection) {
      // A repeated header is not indexed again, and its entries go unindexed, so readers only see
      // the first section of a name.
      const auto [it, added] = index_.try_emplace(UpperCase(line.Section));
      current = added ? &it->second : nullptr;
      if (added) {
        current->Header = i;
      }
    } else if (line.IsEntry && current) {
      // For a repeated key, try_emplace keeps the first line, which reads and writes then use.
      current->Keys.try_emplace(UpperCase(line.Key), i);
    }
  }
}

const TIniFile::TSectionIndex* TIniFile::FindSection(std::string_view Section) const {
  const auto it = index_.find(UpperCase(TrimBlanks(Section)));
  return it == index_.end() ? nullptr : &it->second;
}

// One past the last line of the section whose header is at h: the next header's index or
// lines_.size().
size_t TIniFile::SectionEnd(size_t h) const {
  size_t i = h + 1;
  while (i < lines_.size() && !lines_[i].IsSection) {
    ++i;
  }
  return i;
}

size_t TIniFile::FindKey(const TSectionIndex* Section, std::string_view Ident) const {
  if (!Section) {
    return npos;
  }
  const auto it = Section->Keys.find(UpperCase(TrimBlanks(Ident)));
  return it == Section->Keys.end() ? npos : it->second;
}

// The value is the text after the first '=', trimmed, with one pair of matching quotes removed,
// then cut to the value limit.
std::string TIniFile::ValueOf(const TLine& Line) const {
  std::string_view v = std::string_view(Line.Text);
  v = TrimBlanks(v.substr(v.find('=') + 1));
  if (EnclosedInQuotes(v)) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(Truncate(v, ValueLimit()));
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Ident,
                                 std::string_view Default) const {
  const size_t k = FindKey(FindSection(Section), Ident);
  if (k == npos) {
    // The default is cut to the same limit as stored values.
    return std::string(Truncate(Default, ValueLimit()));
  }
  return ValueOf(lines_[k]);
}

int TIniFile::ReadInteger(std::string_view Section, std::string_view Ident, int Default) const {
  // A present key whose value is not a number also yields Default, e.g. "x=abc".
  if (!ValueExists(Section, Ident)) {
    return Default;
  }
  const auto value = ParseInteger(ReadString(Section, Ident, ""));
  return value ? static_cast<int>(*value) : Default;
}

bool TIniFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) const {
  // Any nonzero number reads as true.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

// Builds the line for one entry, refusing names and values that would not read back as the same
// header, key or value.
TIniFile::TLine TIniFile::EntryLine(std::string_view Section, std::string_view Ident,
                                    std::string_view Value) const {
  const std::string_view section = TrimBlanks(Section);
  const std::string_view key = TrimBlanks(Ident);
  if (section.empty() || HasLineBreak(section) || section.find(']') != npos) {
    throw EIniFileException(WriteError(fileName_) + ": the section name \"" + std::string(Section) +
                            "\" cannot be stored");
  }
  if (key.empty() || HasLineBreak(key) || key.find('=') != npos || key.front() == '[' ||
      key.front() == ';') {
    throw EIniFileException(WriteError(fileName_) + ": the key \"" + std::string(Ident) +
                            "\" cannot be stored");
  }
  if (HasLineBreak(Value)) {
    throw EIniFileException(WriteError(fileName_) + ": the value of \"" + std::string(key) +
                            "\" holds a line break");
  }
  std::string stored(Value);
  // ValueOf trims and strips one pair of quotes, so a value with edge blanks or already in
  // matching quotes is wrapped in double quotes: 'x' is stored as "'x'" and reads back as 'x'.
  if (!Value.empty() &&
      (IsBlank(Value.front()) || IsBlank(Value.back()) || EnclosedInQuotes(Value))) {
    stored = "\"" + stored + "\"";
  }
  TLine entry;
  entry.IsEntry = true;
  entry.Key = std::string(key);
  entry.Text = entry.Key + "=" + stored;
  return entry;
}

void TIniFile::WriteString(std::string_view Section, std::string_view Ident,
                           std::string_view Value) {
  WriteStrings(Section, {{std::string(Ident), std::string(Value)}});
}

void TIniFile::WriteStrings(std::string_view Section,
                            const std::vector<std::pair<std::string, std::string>>& Values) {
  std::vector<TLine> entries;
  entries.reserve(Values.size());
  // As with one write at a time, the keys before one that cannot be stored are written.
  std::exception_ptr unstorable;
  for (const auto& [key, value] : Values) {
    try {
      entries.push_back(EntryLine(Section, key, value));
    } catch (const EIniFileException&) {
      unstorable = std::current_exception();
      // Later keys are not tried; the error is raised after the keys before it are saved.
      break;
    }
  }
  if (entries.empty()) {
    if (unstorable) {
      std::rethrow_exception(unstorable);
    }
    return;
  }
  // Copy of the lines for SaveOrRestore to put back if saving fails.
  std::vector<TLine> before = lines_;
  const TSectionIndex* found = FindSection(Section);
  // Keys the section lacks, in the order first given; a repeated one takes its last value.
  std::vector<TLine> added;
  std::unordered_map<std::string, size_t> addedAt;
  for (TLine& entry : entries) {
    const size_t k = FindKey(found, entry.Key);
    if (k != npos) {
      // Keep the key as the file spells it; only the value changes.
      entry.Text = lines_[k].Key + entry.Text.substr(entry.Key.size());
      entry.Key = lines_[k].Key;
      lines_[k] = std::move(entry);
      continue;
    }
    // New keys are also matched to each other ignoring case: writing A=1 then a=2 in one call adds
    // the single line A=2.
    const auto [it, isNew] = addedAt.try_emplace(UpperCase(entry.Key), added.size());
    if (isNew) {
      added.push_back(std::move(entry));
    } else {
      TLine& earlier = added[it->second];
      entry.Text = earlier.Key + entry.Text.substr(entry.Key.size());
      entry.Key = earlier.Key;
      earlier = std::move(entry);
    }
  }
  // A section that does not exist yet is appended at the end of the file, with its new keys under
  // its header.
  if (!added.empty() && !found) {
    if (!lines_.empty() && !TrimBlanks(lines_.back().Text).empty()) {
      lines_.push_back(TLine{}); // a blank line between sections, as profile files have
    }
    TLine header;
    header.IsSection = true;
    header.Section = std::string(TrimBlanks(Section));
    header.Text = "[" + header.Section + "]";
    lines_.push_back(std::move(header));
    lines_.insert(lines_.end(), std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
  } else if (!added.empty()) {
    // After the section's last entry, so blank lines that separate sections stay below it.
    const size_t h = found->Header;
    // If the section holds only blank lines, the new keys go right under the header.
    size_t at = h + 1;
    const size_t end = SectionEnd(h);
    for (size_t i = h + 1; i < end; ++i) {
      if (!TrimBlanks(lines_[i].Text).empty()) {
        at = i + 1;
      }
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  }
  // Saving comes first and the unstorable key is reported afterwards, so the keys before it stay
  // on disk.
  SaveOrRestore(std::move(before));
  if (unstorable) {
    std::rethrow_exception(unstorable);
  }
}

// The index must match the edited lines before anything reads it; if the save fails, the old lines
// and their index return and the error is raised again, so memory matches the file.
void TIniFile::SaveOrRestore(std::vector<TLine>&& Before) {
  Reindex();
  try {
    Save();
  } catch (...) {
    lines_ = std::move(Before);
    Reindex();
    throw;
  }
}

void TIniFile::WriteInteger(std::string_view Section, std::string_view Ident, int Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteBool(std::string_view Section, std::string_view Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view Section) const {
  return FindSection(Section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view Section, std::string_view Ident) const {
  return FindKey(FindSection(Section), Ident) != npos;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Each name once, as its first header spells it.
    if (lines_[i].IsSection && FindSection(lines_[i].Section)->Header == i) {
      names.push_back(lines_[i].Section);
    }
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view Section) const {
  std::vector<std::string> keys;
  const TSectionIndex* section = FindSection(Section);
  if (!section) {
    return keys;
  }
  const size_t h = section->Header;
  // The names share one buffer, each followed by a zero byte, and the list by one more.
  size_t used = 1;
  const size_t end = SectionEnd(h);
  for (size_t i = h + 1; i < end; ++i) {
    // A repeated key is listed once, at its first line.
    if (!lines_[i].IsEntry || FindKey(section, lines_[i].Key) != i) {
      continue;
    }
    used += lines_[i].Key.size() + 1;
    // Under Profile limits a key that would overflow the buffer ends the list: with a limit of 8,
    // keys ab and cde use 1+3+4 = 8 bytes and both fit, while any further key is left out.
    if (used > KeyNamesLimit()) {
      break;
    }
    keys.push_back(lines_[i].Key);
  }
  return keys;
}

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view Section) const {
  std::vector<std::string> values;
  const TSectionIndex* section = FindSection(Section);
  if (!section) {
    return values;
  }
  const size_t h = section->Header;
  size_t used = 1;
  const size_t end = SectionEnd(h);
  for (size_t i = h + 1; i < end; ++i) {
    // Unlike ReadSection, every entry line is listed, repeated keys included, each with its own
    // value; only key names count toward the limit.
    if (!lines_[i].IsEntry) {
      continue;
    }
    used += lines_[i].Key.size() + 1;
    if (used > KeyNamesLimit()) {
      break;
    }
    values.push_back(lines_[i].Key + "=" + ValueOf(lines_[i]));
  }
  return values;
}

void TIniFile::EraseSection(std::string_view Section) {
  if (!FindSection(Section)) {
    return;
  }
  const std::string_view name = TrimBlanks(Section);
  std::vector<TLine> before = lines_;
  std::vector<TLine> kept;
  kept.reserve(lines_.size());
  bool erasing = false;
  for (TLine& line : lines_) {
    if (line.IsSection) {
      // SameText matches every header of that name, so repeated sections are erased as well.
      erasing = SameText(line.Section, name);
    }
    // Blank lines that end the section separated it from the next one; they go with it.
    if (!erasing) {
      kept.push_back(std::move(line));
    }
  }
  // Removes the trailing blank lines that erasing the last section leaves behind.
  while (!kept.empty() && TrimBlanks(kept.back().Text).empty()) {
    kept.pop_back();
  }
  lines_ = std::move(kept);
  SaveOrRestore(std::move(before));
}

void TIniFile::DeleteKey(std::string_view Section, std::string_view Ident) {
  const size_t k = FindKey(FindSection(Section), Ident);
  if (k == npos) {
    return;
  }
  std::vector<TLine> before = lines_;
  // Only the indexed first line of the key is removed; after Reindex, a later repeat of the key
  // becomes the indexed one.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k));
  SaveOrRestore(std::move(before));
}

void TIniFile::Save() const {
  std::string content;
  if (bom_) {
    content = "\xEF\xBB\xBF";
  }
  for (size_t i = 0; i < lines_.size(); ++i) {
    content += lines_[i].Text;
    // The last line gets a line ending only if the file that was read had one.
    if (i + 1 < lines_.size() || finalLineEnd_) {
      content += lineEnd_;
    }
  }

  try {
    ReplaceFileContent(fileName_, content);
  } catch (const EInOutError& e) {
    throw EIniFileException(WriteError(fileName_) + ": " + e.Message());
  }
}

} // namespace narvo
