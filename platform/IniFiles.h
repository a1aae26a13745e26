// Settings and test files in the INI layout, kept with the rules programs expect of Windows
// profile files:
// - "[name]" opens a section, "key=value" holds one value; lines starting with ";" are comments;
// - section names and keys are compared without regard to letter case (ASCII), and a key is
//   found once per section (the first line that holds it);
// - writing an existing key replaces its value on the line where it stands, a new key goes after
//   the last entry of its section, a new section to the end of the file;
// - every write goes to the file at once, so what was written before a failing write stays;
// - values are read back trimmed of blanks, with one pair of enclosing quotation marks (" or ')
//   removed, and at most MaxValueLength bytes long; key names are listed through a buffer of
//   KeyNamesBufferSize bytes (each name with a terminating zero), and names beyond it are left
//   out. A file opened with TIniReadLimits::None reads values and key lists whole.
// A value that would not read back as written (blanks at either end, or enclosed in quotation
// marks itself) is written inside a pair of double quotation marks, so it comes back unchanged.
// Text is handled as bytes (UTF-8); line ends may be LF or CR LF, and the file keeps the kind it
// has (new files get LF).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace narvo {

// Whether reads keep the profile functions' limits (values cut at MaxValueLength bytes, key
// names listed within KeyNamesBufferSize) or give back everything the file holds. Files a
// program writes itself and reads back whole use None, so nothing saved is silently lost.
enum class TIniReadLimits { Profile, None };

class TIniFile {
public:
  static constexpr size_t MaxValueLength = 2047;
  static constexpr size_t KeyNamesBufferSize = 16384;
  // A larger file is refused rather than read into memory.
  static constexpr uintmax_t MaxFileSize = 64u * 1024u * 1024u;

  // Reads the file when it exists; a missing file reads as empty and is created by the first
  // write. EIniFileException when the file exists but cannot be read or is too large.
  explicit TIniFile(std::string FileName, TIniReadLimits Limits = TIniReadLimits::Profile);

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(std::string_view Section, std::string_view Ident,
                         std::string_view Default) const;
  // Decimal, or hexadecimal with a leading "$" or "0x"; Default when missing or not a number.
  int ReadInteger(std::string_view Section, std::string_view Ident, int Default) const;
  // An integer, non-zero meaning true; Default when missing or not a number.
  bool ReadBool(std::string_view Section, std::string_view Ident, bool Default) const;

  // EIniFileException "Unable to write to <file>" when the file cannot be written, and for a
  // section, key or value that the layout cannot hold (line breaks, "=" in a key, "]" in a
  // section name, an empty key).
  void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);
  void WriteInteger(std::string_view Section, std::string_view Ident, int Value);
  void WriteBool(std::string_view Section, std::string_view Ident, bool Value);
  // Writes many keys of one section as WriteString would one by one, in that order, but with
  // one write of the file: a key given twice takes its last value, and a key or value that
  // cannot be stored ends the list there (the ones before it are written, then the error). When
  // the file cannot be written, none of them is.
  void WriteStrings(std::string_view Section,
                    const std::vector<std::pair<std::string, std::string>>& Values);

  bool SectionExists(std::string_view Section) const;
  bool ValueExists(std::string_view Section, std::string_view Ident) const;
  // Section names in file order.
  std::vector<std::string> ReadSections() const;
  // Key names of a section in file order, each once, within KeyNamesBufferSize.
  std::vector<std::string> ReadSection(std::string_view Section) const;
  // "key=value" for every entry line of a section in file order, with the value as ReadString
  // gives it.
  std::vector<std::string> ReadSectionValues(std::string_view Section) const;

  // Removes the section with all its entries (every section of that name).
  void EraseSection(std::string_view Section);
  void DeleteKey(std::string_view Section, std::string_view Ident);
  // Writes are already on disk; kept so callers can say where a batch ends.
  void UpdateFile() {}

private:
  struct TLine {
    std::string Text;    // the line as it stands in the file, without its line end
    std::string Section; // for a section header: its name
    std::string Key;     // for an entry: its trimmed key
    bool IsSection = false;
    bool IsEntry = false;
  };

  // Where a section's lines are: only the first header of a name counts, and in it only the
  // first line of each key, as lookups find them. Names are kept folded to one letter case.
  struct TSectionIndex {
    size_t Header = 0;
    std::unordered_map<std::string, size_t> Keys;
  };

  void Parse(std::string_view Content);
  void Save() const;
  // Lookups go through the index, so reading a file with many keys takes time in proportion to
  // its size; every change of lines_ builds it again (a change writes the whole file anyway).
  void Reindex();
  // The first section of that name, or nullptr.
  const TSectionIndex* FindSection(std::string_view Section) const;
  // Index one past the last line of the section starting at header index h.
  size_t SectionEnd(size_t h) const;
  // Line index of the key in that section, or npos.
  size_t FindKey(const TSectionIndex* Section, std::string_view Ident) const;
  std::string ValueOf(const TLine& Line) const;
  // The line "key=value" for WriteString, after checking that the layout can hold it.
  TLine EntryLine(std::string_view Section, std::string_view Ident, std::string_view Value) const;
  // Saves lines_, or puts Before back (and the index with it) and passes the error on.
  void SaveOrRestore(std::vector<TLine>&& Before);

  size_t ValueLimit() const;
  size_t KeyNamesLimit() const;

  std::string fileName_;
  TIniReadLimits limits_;
  std::vector<TLine> lines_;
  std::unordered_map<std::string, TSectionIndex> index_;
  std::string lineEnd_ = "\n";
  bool bom_ = false;
  bool finalLineEnd_ = true;
};

} // namespace narvo
