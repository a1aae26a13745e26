// The INI-file service: how a file written by hand or by an older version reads, where writes
// land in it, what survives a round trip, the read limits, and failing writes.
#include "TempDir.h"

#include "platform/Exception.h"
#include "platform/IniFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace narvo;
using narvo::test::ReadFile;
using narvo::test::TempDir;

namespace {

// A file as people and other programs write them: odd case, blanks, quotes, comments,
// duplicates, CR LF line ends.
const char* const kHandWritten = "orphan=before any section\r\n"
                                 "; a comment=not a key\r\n"
                                 "[Misc]\r\n"
                                 "  Destination Directory = /tmp/out  \r\n"
                                 "Last URI=\"  http://x/a.wsdl  \"\r\n"
                                 "Quoted='single'\r\n"
                                 "Half=\"open\r\n"
                                 "Equation=a=b\r\n"
                                 "Dup=first\r\n"
                                 "dup=second\r\n"
                                 "no equals sign here\r\n"
                                 "\r\n"
                                 "[ Other Section ]\r\n"
                                 "Key=other\r\n";

TEST(IniFile, ReadsByTheProfileRules) {
  TempDir dir;
  const TIniFile ini(dir.Write("a.ini", kHandWritten));
  struct Case {
    const char* Section;
    const char* Key;
    const char* Expected;
  } cases[] = {
      {"Misc", "Destination Directory", "/tmp/out"}, // blanks around key and value dropped
      {"MISC", "destination directory", "/tmp/out"}, // names ignore letter case
      {"Misc", "Last URI", "  http://x/a.wsdl  "},   // one pair of quotes dropped, inside kept
      {"Misc", "Quoted", "single"},
      {"Misc", "Half", "\"open"}, // unmatched quote stays
      {"Misc", "Equation", "a=b"},
      {"Misc", "DUP", "first"},             // the first line of a key wins
      {"other section", "key", "other"},    // blanks inside the brackets dropped
      {"Misc", "orphan", "<default>"},      // lines before the first section belong nowhere
      {"Misc", "; a comment", "<default>"}, // comments hold no keys
      {"Misc", "no equals sign here", "<default>"},
      {"Missing", "Key", "<default>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<default>"), c.Expected)
        << c.Section << "/" << c.Key;
  }
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Misc", "Other Section"}));
  EXPECT_EQ(ini.ReadSection("misc"),
            (std::vector<std::string>{"Destination Directory", "Last URI", "Quoted", "Half",
                                      "Equation", "Dup"}));
  // Every entry line in file order, duplicates included, each with its own value.
  EXPECT_EQ(ini.ReadSectionValues("Misc"),
            (std::vector<std::string>{"Destination Directory=/tmp/out",
                                      "Last URI=  http://x/a.wsdl  ", "Quoted=single",
                                      "Half=\"open", "Equation=a=b", "Dup=first", "dup=second"}));
  EXPECT_TRUE(ini.ValueExists("misc", "HALF"));
  EXPECT_FALSE(ini.ValueExists("Other Section", "Half"));
}

TEST(IniFile, IntegersAndBooleans) {
  TempDir dir;
  const TIniFile ini(dir.Write("n.ini", "[N]\ndec=42\nneg=-7\ndollar=$1F\nhex=0x10\nHEX=0X20\n"
                                        "word=abc\nempty=\nhuge=99999999999\nbits=$FFFFFFFF\n"
                                        "spaced= 12 \nzero=0\n"));
  struct Case {
    const char* Key;
    int Expected;
  } cases[] = {{"dec", 42},    {"neg", -7},     {"dollar", 31}, {"hex", 16},
               {"word", -1},   {"empty", -1},   {"huge", -1},   {"bits", -1},
               {"spaced", 12}, {"missing", -1}, {"zero", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ini.ReadInteger("N", c.Key, -1), c.Expected) << c.Key;
  }
  EXPECT_EQ(ini.ReadInteger("N", "word", 5), 5);
  EXPECT_TRUE(ini.ReadBool("N", "dec", false));
  EXPECT_FALSE(ini.ReadBool("N", "zero", true));
  EXPECT_TRUE(ini.ReadBool("N", "word", true)); // not a number: the default
  EXPECT_FALSE(ini.ReadBool("N", "missing", false));
}

TEST(IniFile, WritesReplaceInPlaceAndAppendAtTheEnds) {
  TempDir dir;
  const std::string file = dir.Write("w.ini", "; settings\n[One]\nA=1\nB=2\n\n[Two]\nC=3\n");
  TIniFile ini(file);
  ini.WriteString("ONE", "a", "changed"); // the file's spelling of the key stays
  ini.WriteString("one", "New", "n");     // after the last entry, before the blank line
  ini.WriteString("Three", "D", "4");     // new section at the end
  ini.WriteInteger("Two", "C", 30);
  EXPECT_EQ(ReadFile(file), "; settings\n[One]\nA=changed\nB=2\nNew=n\n\n[Two]\nC=30\n\n"
                            "[Three]\nD=4\n");

  // What was written is on disk at once: another reader sees it without any flush.
  EXPECT_EQ(TIniFile(file).ReadString("three", "d", ""), "4");

  ini.EraseSection("one");
  ini.WriteString("One", "X", "again"); // a rewritten section comes back at the end
  ini.DeleteKey("Two", "c");
  EXPECT_EQ(ReadFile(file), "; settings\n[Two]\n\n[Three]\nD=4\n\n[One]\nX=again\n");
}

TEST(IniFile, NewFilesAndCrLfFiles) {
  TempDir dir;
  TIniFile fresh(dir / "new.ini");
  EXPECT_EQ(fresh.ReadString("S", "K", "none"), "none");
  EXPECT_FALSE(std::filesystem::exists(dir / "new.ini")); // reading creates nothing
  fresh.WriteString("S", "K", "v");
  fresh.WriteBool("S", "B", true);
  EXPECT_EQ(ReadFile(dir / "new.ini"), "[S]\nK=v\nB=1\n");

  const std::string crlf = dir.Write("crlf.ini", "[S]\r\nK=v\r\n");
  TIniFile ini(crlf);
  ini.WriteString("S", "L", "w");
  EXPECT_EQ(ReadFile(crlf), "[S]\r\nK=v\r\nL=w\r\n");
}

TEST(IniFile, ValuesComeBackAsWritten) {
  TempDir dir;
  const char* values[] = {
      "",       "plain", "  leading",   "trailing  ",  " both ", "\"quoted\"", "'single'",
      "\"half", "a=b=c", "Grüße, 日本", "tab\tinside", "\"",     "'",          "; not a comment"};
  {
    TIniFile ini(dir / "v.ini");
    int i = 0;
    for (const char* v : values) {
      ini.WriteString("V", std::to_string(i++), v);
    }
  }
  const TIniFile ini(dir / "v.ini");
  int i = 0;
  for (const char* v : values) {
    EXPECT_EQ(ini.ReadString("V", std::to_string(i++), "<missing>"), v);
  }
}

TEST(IniFile, ReadLimits) {
  TempDir dir;
  std::string content = "[L]\nlong=" + std::string(3000, 'x') + "\n";
  // 2046 ASCII bytes then a two-byte character: the cut must not split it.
  content += "utf8=" + std::string(2046, 'y') + "\xC3\xA9" + "tail\n";
  content += "[Keys]\n";
  for (int i = 0; i < 200; ++i) {
    char key[100];
    std::snprintf(key, sizeof key, "%03d%s", i, std::string(96, 'k').c_str()); // 99 bytes
    content += std::string(key) + "=" + std::to_string(i) + "\n";
  }
  const TIniFile ini(dir.Write("l.ini", content));
  EXPECT_EQ(ini.ReadString("L", "long", ""), std::string(2047, 'x'));
  EXPECT_EQ(ini.ReadString("L", "utf8", ""), std::string(2046, 'y'));
  // Each name takes 100 bytes of the 16384-byte buffer, which also ends with a zero byte.
  const auto keys = ini.ReadSection("Keys");
  ASSERT_EQ(keys.size(), 163u);
  EXPECT_EQ(keys.back().substr(0, 3), "162");
  EXPECT_EQ(ini.ReadSectionValues("Keys").size(), 163u);
  // A single key is still found past the buffer.
  EXPECT_EQ(ini.ReadString("Keys", "199" + std::string(96, 'k'), ""), "199");

  // Without the limits the same file reads back whole.
  const TIniFile whole(ini.FileName(), TIniReadLimits::None);
  EXPECT_EQ(whole.ReadString("L", "long", ""), std::string(3000, 'x'));
  EXPECT_EQ(whole.ReadSection("Keys").size(), 200u);
  EXPECT_EQ(whole.ReadSectionValues("Keys").size(), 200u);
}

TEST(IniFile, FailingWritesLeaveFileAndStateAsTheyWere) {
  TempDir dir;
  TIniFile missingFolder(dir / "no/such/folder/x.ini");
  try {
    missingFolder.WriteString("S", "K", "v");
    FAIL() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_NE(std::string(e.what()).find("Unable to write to " + (dir / "no/such/folder/x.ini")),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(missingFolder.ReadString("S", "K", "none"), "none");

  const std::string file = dir.Write("bad.ini", "[S]\nK=v\n");
  TIniFile ini(file);
  EXPECT_THROW(ini.WriteString("S", "K", "line\nbreak"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S", "a=b", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S", "[Injected]", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S]\n[T", "K", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S", "", "v"), EIniFileException);
  EXPECT_EQ(ReadFile(file), "[S]\nK=v\n");

  if (::geteuid() != 0) { // root may write a read-only file
    ::chmod(file.c_str(), 0444);
    EXPECT_THROW(ini.WriteString("S", "K", "changed"), EIniFileException);
    EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
    EXPECT_EQ(ReadFile(file), "[S]\nK=v\n");
  }

  std::filesystem::create_directory(dir / "folder.ini");
  EXPECT_THROW(TIniFile(dir / "folder.ini"), EIniFileException);
}

// Lookups stay right through every kind of change: repeated section names (only the first
// counts), repeated keys (the first line wins, and the next one shows once it is deleted),
// sections erased and made again, keys added to a section in the middle of the file.
TEST(IniFile, LookupsFollowEveryChange) {
  TempDir dir;
  const std::string file = dir.Write("c.ini", "[A]\nK=1\nk=2\n\n[B]\nX=b\n\n[a]\nM=second a\n");
  TIniFile ini(file);
  EXPECT_EQ(ini.ReadString("a", "k", ""), "1");
  EXPECT_EQ(ini.ReadString("A", "M", "none"), "none"); // under the second [a]
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B"}));

  ini.WriteString("A", "New", "n"); // into the first [A], which moves [B] down a line
  EXPECT_EQ(ini.ReadString("b", "x", ""), "b");
  ini.DeleteKey("A", "K");
  EXPECT_EQ(ini.ReadString("A", "K", ""), "2"); // the next line of the key shows
  ini.WriteString("B", "x", "changed");
  ini.EraseSection("A"); // both sections of that name
  EXPECT_FALSE(ini.SectionExists("a"));
  EXPECT_EQ(ini.ReadString("B", "X", ""), "changed");
  ini.WriteString("a", "K", "again");
  EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"K"}));
  EXPECT_EQ(ReadFile(file), "[B]\nX=changed\n\n[a]\nK=again\n");
  EXPECT_EQ(TIniFile(file).ReadString("A", "k", ""), "again");
}

// Many keys in one write of the file, left as the one-by-one writes would leave it, also when
// a key cannot be stored: those before it are written, the rest are not.
TEST(IniFile, WriteStringsWritesManyKeysAtOnce) {
  TempDir dir;
  const std::string file = dir.Write("m.ini", "[P]\nb=old\n\n[Q]\nq=1\n");
  TIniFile ini(file);
  ini.WriteStrings("p", {{"A", "1"}, {"B", "2"}, {"c", " spaced "}, {"a", "last"}});
  const std::string expected = "[P]\nb=2\nA=last\nc=\" spaced \"\n\n[Q]\nq=1\n";
  EXPECT_EQ(ReadFile(file), expected);
  ini.WriteStrings("R", {{"x", "1"}, {"y", "2"}});
  EXPECT_EQ(ReadFile(file), expected + "\n[R]\nx=1\ny=2\n");

  EXPECT_THROW(ini.WriteStrings("R", {{"z", "3"}, {"e=f", "5"}, {"w", "6"}}), EIniFileException);
  EXPECT_THROW(ini.WriteStrings("R", {{"e", "line\nbreak"}, {"v", "6"}}), EIniFileException);
  EXPECT_EQ(ReadFile(file), expected + "\n[R]\nx=1\ny=2\nz=3\n");
  EXPECT_FALSE(ini.ValueExists("R", "w"));
  EXPECT_FALSE(ini.ValueExists("R", "v"));
}

// Reading every key of a large section takes time in proportion to the file, not a search
// through the section for each key: 80,000 keys read in well under a second, where such a
// search takes a quarter of a minute. The bound leaves room for sanitizers and a busy machine;
// the smaller file's time is shown beside it to make the growth visible.
TEST(IniFile, ReadingManyKeysTakesLinearTime) {
  TempDir dir;
  const auto fileWith = [&](size_t Keys) {
    std::string content = "[Connection]\nURI=http://127.0.0.1/x\n\n[Parameters]\n";
    for (size_t i = 0; i < Keys; ++i) {
      content += "Param" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
    }
    content += "\n[Stress]\nCycles=1\n";
    return dir.Write("rows" + std::to_string(Keys) + ".ini", content);
  };
  const auto secondsToRead = [](const std::string& File, size_t Keys) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      const auto start = std::chrono::steady_clock::now();
      const TIniFile ini(File, TIniReadLimits::None);
      size_t found = 0;
      for (const std::string& key : ini.ReadSection("Parameters")) {
        found += ini.ReadString("Parameters", key, "").empty() ? 0 : 1;
      }
      found += ini.ReadInteger("Stress", "Cycles", 0) == 1 ? 0 : 1000;
      EXPECT_EQ(found, Keys);
      best = std::min(
          best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (best > 5.0) {
        break; // too slow already; no need to wait for the other runs
      }
    }
    return best;
  };
  const std::string small = fileWith(10'000);
  const std::string large = fileWith(80'000);
  const double smallTime = secondsToRead(small, 10'000);
  const double largeTime = secondsToRead(large, 80'000);
  EXPECT_LT(largeTime, 5.0) << "10k keys: " << smallTime << " s, 80k keys: " << largeTime << " s";
}

TEST(IniFile, WritesThroughASymbolicLinkKeepTheLink) {
  TempDir dir;
  const std::string real = dir.Write("real.ini", "[S]\nK=v\n");
  std::filesystem::create_symlink(real, dir / "link.ini");
  TIniFile ini(dir / "link.ini");
  ini.WriteString("S", "K", "w");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(ReadFile(real), "[S]\nK=w\n");
}

} // namespace
