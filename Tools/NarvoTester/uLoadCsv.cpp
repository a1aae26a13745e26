#include "uLoadCsv.h"

#include "platform/NumberFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace narvo {

namespace {

// One record as read, with the line it starts on for messages.
struct TRecord {
  std::vector<std::string> Fields;
  size_t Line = 0;
  bool Blank = false; // nothing at all between its line start and its line break
};

// Splits the text into records in one pass. Fields are built from slices of the text (a
// quoted field with doubled quotes in pieces), so the work stays linear in the text's size.
class TCsvReader {
public:
  TCsvReader(std::string_view Text, const std::string& Where) : text_(Text), where_(Where) {
    if (text_.starts_with("\xEF\xBB\xBF")) {
      text_.remove_prefix(3);
    }
  }

  [[noreturn]] void Fail(size_t Line, const std::string& What) const {
    throw std::invalid_argument(where_ + ", line " + std::to_string(Line) + ": " + What);
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  size_t Line() const { return line_; }

  // Reads the record that starts at the current position; the caller checks AtEnd first.
  TRecord Next(size_t ExpectedFields) {
    TRecord r;
    r.Line = line_;
    r.Fields.reserve(ExpectedFields);
    const size_t start = pos_;
    for (;;) {
      r.Fields.push_back(Field());
      if (AtEnd()) {
        break;
      }
      const char c = text_[pos_];
      if (c == ',') {
        ++pos_;
        continue;
      }
      // Field() stops only at a comma, a line break or the end.
      r.Blank = r.Fields.size() == 1 && pos_ == start;
      pos_ += c == '\r' ? 2 : 1;
      ++line_;
      break;
    }
    return r;
  }

private:
  bool LineBreakAt(size_t At) const {
    return text_[At] == '\n' ||
           (text_[At] == '\r' && At + 1 < text_.size() && text_[At + 1] == '\n');
  }

  std::string Field() {
    if (AtEnd() || text_[pos_] != '"') {
      return Unquoted();
    }
    const size_t openLine = line_;
    ++pos_;
    std::string value;
    for (;;) {
      const size_t quote = text_.find('"', pos_);
      if (quote == std::string_view::npos) {
        Fail(openLine, "the quoted field that starts here has no closing quote");
      }
      const std::string_view piece = text_.substr(pos_, quote - pos_);
      for (const char c : piece) {
        line_ += c == '\n' ? 1 : 0;
      }
      value.append(piece);
      pos_ = quote + 1;
      if (pos_ < text_.size() && text_[pos_] == '"') {
        value.push_back('"');
        ++pos_;
        continue;
      }
      break;
    }
    // Text after the closing quote ("ab"c) is kept, as the quote inside an unquoted field is.
    if (!AtEnd() && text_[pos_] != ',' && !LineBreakAt(pos_)) {
      value += Unquoted();
    }
    return value;
  }

  std::string Unquoted() {
    const size_t start = pos_;
    while (!AtEnd() && text_[pos_] != ',' && !LineBreakAt(pos_)) {
      ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  const std::string& where_;
  size_t pos_ = 0;
  size_t line_ = 1;
};

std::string Plural(size_t N, const char* One) {
  return std::to_string(N) + " " + One + (N == 1 ? "" : "s");
}

} // namespace

TLoadCsv TLoadCsv::Parse(std::string_view Text, const std::vector<std::string>& InputNames,
                         const std::string& Where) {
  TCsvReader reader(Text, Where);
  if (reader.AtEnd()) {
    reader.Fail(1, "the file is empty: its first row must name the inputs");
  }

  TLoadCsv csv;
  const TRecord header = reader.Next(0);
  for (size_t i = 0; i < header.Fields.size(); ++i) {
    // Blanks around a name are a slip of the pen ("a, b"), never part of an input's name.
    const std::string_view name = TrimWhite(header.Fields[i]);
    const std::string column = "column " + std::to_string(i + 1);
    if (name.empty()) {
      reader.Fail(header.Line, column + " of the header has no name");
    }
    size_t input = 0;
    while (input < InputNames.size() && InputNames[input] != name) {
      ++input;
    }
    if (input == InputNames.size()) {
      std::string known;
      for (const auto& n : InputNames) {
        known += (known.empty() ? "" : ", ") + n;
      }
      reader.Fail(header.Line, column + " names \"" + std::string(name) +
                                   "\", which is no input of the test (its inputs: " +
                                   (known.empty() ? "none" : known) + ")");
    }
    for (size_t j = 0; j < i; ++j) {
      if (csv.columns_[j] == input) {
        reader.Fail(header.Line, column + " names \"" + std::string(name) + "\" again: column " +
                                     std::to_string(j + 1) + " already does");
      }
    }
    csv.columns_.push_back(input);
  }

  std::vector<TRecord> blanks; // held back: blank lines at the very end do not count
  while (!reader.AtEnd()) {
    TRecord r = reader.Next(csv.columns_.size());
    if (r.Blank) {
      blanks.push_back(std::move(r));
      continue;
    }
    for (auto& b : blanks) {
      if (b.Fields.size() != csv.columns_.size()) {
        reader.Fail(b.Line, "an empty line where a row of " + Plural(csv.columns_.size(), "field") +
                                " belongs");
      }
      csv.rows_.push_back(std::move(b.Fields));
    }
    blanks.clear();
    if (r.Fields.size() != csv.columns_.size()) {
      reader.Fail(r.Line, "the row has " + Plural(r.Fields.size(), "field") +
                              " where the header has " + std::to_string(csv.columns_.size()));
    }
    csv.rows_.push_back(std::move(r.Fields));
  }
  if (csv.rows_.empty()) {
    reader.Fail(header.Line + 1, "no data row after the header: each call needs a row of values");
  }
  return csv;
}

TLoadCsv TLoadCsv::Load(const std::string& Path, const std::vector<std::string>& InputNames) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(Path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) {
    throw std::invalid_argument(Path + ": the CSV file cannot be read (" + std::strerror(errno) +
                                ")");
  }
  // Read in large blocks into one string, grown geometrically: a big file is copied once.
  std::string text;
  char block[1 << 16];
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof block, file.get());
    text.append(block, got);
    if (got < sizeof block) {
      break;
    }
  }
  if (std::ferror(file.get())) {
    throw std::invalid_argument(Path + ": the CSV file cannot be read (" + std::strerror(errno) +
                                ")");
  }
  return Parse(text, InputNames, Path);
}

size_t TLoadCsv::Rows() const {
  return rows_.size();
}

const std::vector<size_t>& TLoadCsv::Columns() const {
  return columns_;
}

const std::vector<std::string>& TLoadCsv::Row(uint64_t Call) const {
  static const std::vector<std::string> none;
  return rows_.empty() ? none : rows_[Call % rows_.size()];
}

} // namespace narvo
