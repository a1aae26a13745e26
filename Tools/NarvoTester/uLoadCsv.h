// Inputs per call for a load run, from a CSV file: the first row names inputs (as the test's
// grid names its input rows), every further row gives one call's values for them. Calls take
// the rows in turn and start from the first again when they outrun them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace narvo {

class TLoadCsv {
public:
  // Reads the file as RFC 4180 says: fields separated by commas, a field in double quotes may
  // hold commas, line breaks and doubled quotes; lines end in CRLF or LF; a UTF-8 byte order
  // mark is skipped; a last line without its break counts, empty lines at the end do not.
  // Leniencies: a quote inside an unquoted field, and text after a closing quote, are kept as
  // text; blanks around a header's names are dropped (never around values).
  // Raises std::invalid_argument, saying which file and line, when the file cannot be read,
  // has no header or no data row, a column names no input in InputNames or names one twice, a
  // header is empty, a row has more or fewer fields than the header, or a quote is not closed.
  static TLoadCsv Load(const std::string& Path, const std::vector<std::string>& InputNames);
  // The same from text in memory; Where names it in messages.
  static TLoadCsv Parse(std::string_view Text, const std::vector<std::string>& InputNames,
                        const std::string& Where);

  size_t Rows() const;
  // For each column, the index in InputNames of the input it names.
  const std::vector<size_t>& Columns() const;
  // Call's values (0-based call number), one per column: row Call % Rows().
  const std::vector<std::string>& Row(uint64_t Call) const;

private:
  std::vector<size_t> columns_;
  std::vector<std::vector<std::string>> rows_;
};

} // namespace narvo
