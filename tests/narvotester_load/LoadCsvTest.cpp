// Inputs per call from CSV: how texts read into columns and rows (quoting, line ends, a byte
// order mark, empty fields), what is refused and on which line, how calls take the rows in turn,
// and a real file read from disk.
#include "uLoadCsv.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace narvo;

namespace {

using TRows = std::vector<std::vector<std::string>>;

// Every parse in this file is checked against these input names. A header column's entry in
// Columns() is that input's position in this list, so the header "c,a" gives {2, 0}.
const std::vector<std::string> Inputs = {"a", "b", "c"};

// Returns the invalid_argument message, or "(accepted)" when Parse throws nothing. A case that
// wrongly succeeds then fails on the message search instead of ending the loop.
std::string ErrorOf(std::string_view Text) {
  try {
    (void)TLoadCsv::Parse(Text, Inputs, "inputs.csv");
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(accepted)";
}

// Row takes a call number that wraps modulo Rows(), as the wrap-around test shows, so the indices
// below Rows() give each row exactly once, in file order.
TRows AllRows(const TLoadCsv& Csv) {
  TRows rows;
  for (size_t i = 0; i < Csv.Rows(); ++i) {
    rows.push_back(Csv.Row(i));
  }
  return rows;
}

TEST(LoadCsv, ReadsQuotingLineEndsAndEmptyFields) {
  const struct {
    const char* Name;
    std::string Text;
    // For each header column, in header order, the index of the input it names.
    std::vector<size_t> Columns;
    TRows Rows;
  } cases[] = {
      {"plain", "a,b\n1,2\n3,4\n", {0, 1}, {{"1", "2"}, {"3", "4"}}},
      {"last line without its break", "a,b\n1,2\n3,4", {0, 1}, {{"1", "2"}, {"3", "4"}}},
      {"CRLF", "a,b\r\n1,2\r\n3,4\r\n", {0, 1}, {{"1", "2"}, {"3", "4"}}},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "a,b\n1,2\n",
       {0, 1},
       {{"1", "2"}}},
      {"columns in any order, some inputs left out", "c,a\n1,2\n", {2, 0}, {{"1", "2"}}},
      {"comma, doubled quote and line breaks inside quotes",
       "a,b\r\n\"x,y\",\"say \"\"hi\"\"\"\r\n\"l1\r\nl2\",\"m1\nm2\"\r\n",
       {0, 1},
       {{"x,y", "say \"hi\""}, {"l1\r\nl2", "m1\nm2"}}},
      {"quoted header name", "\"a\",b\n1,2\n", {0, 1}, {{"1", "2"}}},
      {"empty fields, quoted and not",
       "a,b,c\n,,\n\"\",x,\n",
       {0, 1, 2},
       {{"", "", ""}, {"", "x", ""}}},
      {"a quote inside an unquoted field is text", "a,b\nab\"c,5\"\n", {0, 1}, {{"ab\"c", "5\""}}},
      {"text after a closing quote is kept", "a\n\"ab\"c\n", {0}, {{"abc"}}},
      {"a lone CR is text", "a\nx\ry\n", {0}, {{"x\ry"}}},
      {"empty lines at the end do not count", "a,b\n1,2\n\n\r\n\n", {0, 1}, {{"1", "2"}}},
      {"an empty line inside a one-column file is an empty value",
       "a\n1\n\n2\n",
       {0},
       {{"1"}, {""}, {"2"}}},
      {"blanks around header names go, around values stay",
       "a , b\n 1 , 2\n",
       {0, 1},
       {{" 1 ", " 2"}}},
  };
  // An empty line counts as a value only where the header has one column. With two columns the
  // refusal table expects "an empty line" on that line, and trailing empty lines are dropped in
  // both cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TLoadCsv csv = TLoadCsv::Parse(c.Text, Inputs, "inputs.csv");
    EXPECT_EQ(csv.Columns(), c.Columns);
    // The count is checked on its own so a wrong Rows() is reported directly, not only as a longer
    // or shorter row list.
    EXPECT_EQ(csv.Rows(), c.Rows.size());
    EXPECT_EQ(AllRows(csv), c.Rows);
  }
}

// Only the prefix "inputs.csv, line N: " and one phrase are fixed; the rest of each message may
// change.
TEST(LoadCsv, RefusesBadFilesNamingTheFileAndLine) {
  const struct {
    const char* Name;
    std::string Text;
    int Line;
    const char* Says;
  } cases[] = {
      {"unknown column", "a,zz\n1,2\n", 1, "column 2 names \"zz\", which is no input"},
      {"duplicate column", "a,b,a\n1,2,3\n", 1, "column 3 names \"a\" again: column 1"},
      {"empty header name", "a,,b\n1,2,3\n", 1, "column 2 of the header has no name"},
      {"blank header name", "a, \n1,2\n", 1, "column 2 of the header has no name"},
      {"short row", "a,b\n1,2\n3\n", 3, "1 field where the header has 2"},
      {"long row", "a,b\n1,2,3\n", 2, "3 fields where the header has 2"},
      {"row after a quoted line break", "a,b\n\"x\ny\",1\n1\n", 4, "1 field"},
      {"empty line between rows", "a,b\n1,2\n\n3,4\n", 3, "an empty line"},
      {"unclosed quote", "a,b\n1,2\n3,\"open\nmore\n", 3, "no closing quote"},
      {"unclosed quote in the header", "a,\"b\n", 1, "no closing quote"},
      {"no data row", "a,b\n", 2, "no data row"},
      {"no data row, header without a break", "a,b", 2, "no data row"},
      {"only empty lines after the header", "a,b\r\n\r\n\n", 2, "no data row"},
      {"empty file", "", 1, "empty"},
      {"only a byte order mark", "\xEF\xBB\xBF", 1, "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string message = ErrorOf(c.Text);
    EXPECT_NE(message.find("inputs.csv, line " + std::to_string(c.Line) + ": "), std::string::npos)
        << message;
    EXPECT_NE(message.find(c.Says), std::string::npos) << message;
  }
  // An unknown column's message lists what the test takes, so the fix is at hand.
  EXPECT_NE(ErrorOf("zz\n1\n").find("a, b, c"), std::string::npos);
}

// Row takes a call number, not a row index: the row is call % Rows(), so with three rows call 7
// gives "r1".
TEST(LoadCsv, CallsTakeTheRowsInTurnAndWrapAround) {
  const TLoadCsv csv = TLoadCsv::Parse("b\nr0\nr1\nr2\n", Inputs, "inputs.csv");
  ASSERT_EQ(csv.Rows(), 3u);
  for (uint64_t call = 0; call < 10; ++call) {
    EXPECT_EQ(csv.Row(call), std::vector<std::string>{"r" + std::to_string(call % 3)});
  }
  // Call numbers past 32 bits keep their full value: 2^32 + 1 is row 2, not row 1.
  EXPECT_EQ(csv.Row((uint64_t{1} << 32) + 1), std::vector<std::string>{"r2"});
  // UINT64_MAX is 2^64 − 1, a multiple of 3, so the largest call number lands on row 0.
  EXPECT_EQ(csv.Row(UINT64_MAX), std::vector<std::string>{"r0"});
}

TEST(LoadCsv, LoadsARealFileAndNamesItInErrors) {
  const test::TempDir dir;
  const std::string good = dir.Write("users.csv", "\xEF\xBB\xBF"
                                                  "b,a\r\n\"Smith, J\",1\r\n\"multi\r\nline\",2");
  const TLoadCsv csv = TLoadCsv::Load(good, Inputs);
  // The header "b,a" names input 1 and then input 0.
  EXPECT_EQ(csv.Columns(), (std::vector<size_t>{1, 0}));
  EXPECT_EQ(AllRows(csv), (TRows{{"Smith, J", "1"}, {"multi\r\nline", "2"}}));

  const std::string bad = dir.Write("bad.csv", "a,b\n1,2\n3\n");
  try {
    (void)TLoadCsv::Load(bad, Inputs);
    // ADD_FAILURE, unlike FAIL, lets the test go on to the unreadable-path checks.
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find(bad + ", line 3: "), std::string::npos) << e.what();
  }

  // A path that does not exist and the directory itself both fail to read. Each must give
  // invalid_argument with the path exactly as passed.
  for (const std::string& unreadable : {dir / "missing.csv", dir.Path().string()}) {
    SCOPED_TRACE(unreadable);
    try {
      (void)TLoadCsv::Load(unreadable, Inputs);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(unreadable + ": the CSV file cannot be read"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(LoadCsv, ReadsALargeFileInOnePass) {
  // Many rows and one field of 4 MB of doubled quotes: reading that builds strings or copies
  // the text per row takes far longer than the test's time-out.
  const test::TempDir dir;
  // Each row reads like 17,"v,""17""", a quoted field holding a comma and doubled quotes that
  // parses to v,"17".
  const size_t rows = 200000;
  std::string text = "a,b\n";
  // Rows of at most about 22 bytes come to roughly 4.4 MB, plus 4 MB of quote pairs, so 12 MB
  // holds the text without regrowing.
  text.reserve(12 * 1024 * 1024);
  for (size_t i = 0; i < rows; ++i) {
    text += std::to_string(i) + ",\"v,\"\"" + std::to_string(i) + "\"\"\"\n";
  }
  // 2^21 doubled pairs are 4 MiB of text inside one quoted field.
  const size_t quotes = 2 * 1024 * 1024;
  text += "last,\"";
  for (size_t i = 0; i < quotes; ++i) {
    text += "\"\"";
  }
  text += "\"\n";
  const TLoadCsv csv = TLoadCsv::Load(dir.Write("big.csv", text), Inputs);
  // One more than the loop wrote, for the final "last" row.
  ASSERT_EQ(csv.Rows(), rows + 1);
  EXPECT_EQ(csv.Row(12345), (std::vector<std::string>{"12345", "v,\"12345\""}));
  // Each doubled pair reads as one quote, so the field is 2,097,152 quote characters.
  EXPECT_EQ(csv.Row(rows)[1], std::string(quotes, '"'));
}

} // namespace
