// Test files (".sst") saved and loaded back, and the URI history file, on real files.
#include "TempDir.h"

#include "platform/Exception.h"
#include "uTesterProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace narvo;
using narvo::test::ReadFile;
using narvo::test::TempDir;

namespace narvo {
// Defined in namespace narvo so that googletest finds it by argument-dependent lookup and prints
// failing rows as {name=value} instead of raw bytes.
void PrintTo(const TGridRow& r, std::ostream* os) {
  *os << "{" << r.Name << "=" << r.Value << "}";
}
} // namespace narvo

namespace {

namespace fs = std::filesystem;

// The rows cover each value form saving has to handle: inner spaces, empty, whitespace only, the
// literal [Empty], leading and trailing blanks, and an output row.
TStressTestFile CalcTest() {
  TStressTestFile t;
  t.URI = "http://127.0.0.1:8080/calc";
  t.Service = "Calc";
  t.Port = "CalcSoapPort";
  t.Operation = "Mix";
  t.Parameters = {{"a", "x y"},
                  {"b", ""},
                  {"Blank", " \t "},
                  {"Typed", "[Empty]"},
                  {"Padded", "  keep my blanks  "},
                  {"OUT c", ""}};
  t.Cycles = 250;
  return t;
}

TEST(TestFiles, NewFileHoldsTheSectionsAndKeysInOrder) {
  TempDir dir;
  const std::string file = dir / "calc.sst";
  SaveStressTestFile(file, CalcTest());
  // Empty, blank and [Empty] values are all written as [Empty], and a value with leading or
  // trailing blanks is quoted. The service goes under the key "Services".
  EXPECT_EQ(ReadFile(file), "[Connection]\n"
                            "URI=http://127.0.0.1:8080/calc\n"
                            "Services=Calc\n"
                            "Port=CalcSoapPort\n"
                            "Operation=Mix\n"
                            "\n"
                            "[Parameters]\n"
                            "a=x y\n"
                            "b=[Empty]\n"
                            "Blank=[Empty]\n"
                            "Typed=[Empty]\n"
                            "Padded=\"  keep my blanks  \"\n"
                            "OUT c=[Empty]\n"
                            "\n"
                            "[Stress Test Parameters]\n"
                            "Cycles=250\n");
}

// How calls are made is kept beside the connection only when it is not the default: a file
// written before these keys existed, or saved with the defaults, stays byte for byte what it was.
TEST(TestFiles, SoapActionAndEndpointAreKeptOnlyWhenChosen) {
  // A file as written without the SOAPAction and Endpoint keys.
  const std::string older = "[Connection]\nURI=http://127.0.0.1:8080/calc\nServices=Calc\n"
                            "Port=CalcSoapPort\nOperation=Mix\n\n[Parameters]\na=x y\n\n"
                            "[Stress Test Parameters]\nCycles=250\n";
  const struct {
    const char* Name;
    std::string Before; // the file's text before the save, "" for no file
    std::string SoapAction, Endpoint;
    std::string After; // the [Connection] keys after Operation=
  } cases[] = {
      {"older file, defaults", older, "", "", ""},
      {"new file, defaults", "", "", "", ""},
      {"tester's rule", older, "spec", "", "SOAPAction=spec\n"},
      {"WSDL's and an endpoint", older, "wsdl", "http://127.0.0.1:9/x",
       "SOAPAction=wsdl\nEndpoint=http://127.0.0.1:9/x\n"},
      {"custom text", "", "urn:calc#Mix", "", "SOAPAction=urn:calc#Mix\n"},
      {"back to the defaults",
       "[Connection]\nURI=http://127.0.0.1:8080/calc\nServices=Calc\nPort=CalcSoapPort\n"
       "Operation=Mix\nSOAPAction=spec\nEndpoint=http://h/\n\n[Parameters]\na=x y\n\n"
       "[Stress Test Parameters]\nCycles=250\n",
       "", "", ""},
  };
  // Each case gets its own folder, so with no Before text the save creates the file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string file = dir / "calc.sst";
    if (!c.Before.empty()) {
      dir.Write("calc.sst", c.Before);
    }
    TStressTestFile test = CalcTest();
    test.Parameters = {{"a", "x y"}};
    test.SoapAction = c.SoapAction;
    test.Endpoint = c.Endpoint;
    SaveStressTestFile(file, test);
    // The two keys come right after Operation= only when non-empty. The last case shows that
    // saving defaults removes keys the file already held.
    EXPECT_EQ(ReadFile(file), "[Connection]\nURI=http://127.0.0.1:8080/calc\nServices=Calc\n"
                              "Port=CalcSoapPort\nOperation=Mix\n" +
                                  c.After +
                                  "\n[Parameters]\na=x y\n\n[Stress Test Parameters]\n"
                                  "Cycles=250\n");
    const TStressTestFile back = LoadStressTestFile(file);
    EXPECT_EQ(back.SoapAction, c.SoapAction);
    EXPECT_EQ(back.Endpoint, c.Endpoint);
    // The chosen values also survive the step from the loaded file to the run.
    const TStressTest run = StressTestFromFile(back);
    EXPECT_EQ(run.SoapAction, c.SoapAction);
    EXPECT_EQ(run.Endpoint, c.Endpoint);
  }
}

// The user name and how the password is sent live in [Security], written only with a user: a
// test without one, saved again after its user was cleared, is the file it was before.
TEST(TestFiles, SecuritySectionIsKeptOnlyWithAUser) {
  TempDir dir;
  const std::string file = dir / "calc.sst";
  TStressTestFile test = CalcTest();
  SaveStressTestFile(file, test);
  // The baseline: a test without a user writes no [Security] section.
  const std::string plain = ReadFile(file);
  EXPECT_EQ(plain.find("Security"), std::string::npos) << plain;

  const struct {
    const char* User;
    TPasswordType Type;
    const char* Section;
  } cases[] = {
      {"alice", TPasswordType::Digest, "[Security]\nUser=alice\nPasswordType=Digest\n"},
      {"DOMAIN\\bob", TPasswordType::Text, "[Security]\nUser=DOMAIN\\bob\nPasswordType=Text\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.User);
    test.User = c.User;
    test.PasswordType = c.Type;
    SaveStressTestFile(file, test);
    // The section is added after a blank line at the end. No password is written, so the run's
    // password starts empty.
    EXPECT_EQ(ReadFile(file), plain + "\n" + c.Section);
    const TStressTestFile back = LoadStressTestFile(file);
    EXPECT_EQ(back.User, c.User);
    EXPECT_EQ(back.PasswordType, c.Type);
    const TStressTest run = StressTestFromFile(back);
    EXPECT_EQ(run.User, c.User);
    EXPECT_EQ(run.PasswordType, c.Type);
    EXPECT_EQ(run.Password, "");
  }

  test.User.clear();
  SaveStressTestFile(file, test);
  // Clearing the user removes the whole section, giving back the baseline text.
  EXPECT_EQ(ReadFile(file), plain);
  EXPECT_EQ(LoadStressTestFile(file).User, "");
}

// The type is read in any letter case; anything else is refused rather than sent some other way.
TEST(TestFiles, PasswordTypeIsDigestOrText) {
  TempDir dir;
  const std::string base = "[Connection]\nURI=u\n[Security]\nUser=alice\n";
  // With no PasswordType key the type is Digest; "text" in lowercase reads as Text.
  EXPECT_EQ(LoadStressTestFile(dir.Write("a.sst", base)).PasswordType, TPasswordType::Digest);
  EXPECT_EQ(LoadStressTestFile(dir.Write("b.sst", base + "PasswordType=text\n")).PasswordType,
            TPasswordType::Text);
  try {
    (void)LoadStressTestFile(dir.Write("c.sst", base + "PasswordType=Plain\n"));
    ADD_FAILURE() << "an unknown password type was read";
  } catch (const EIniFileException& e) {
    // The message names both the line that was refused and the allowed values.
    EXPECT_NE(std::string(e.what()).find("PasswordType=Plain"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Digest or Text"), std::string::npos) << e.what();
  }
}

TEST(TestFiles, SavedTestComesBack) {
  TempDir dir;
  const std::string file = dir / "calc.sst";
  SaveStressTestFile(file, CalcTest());
  const TStressTestFile back = LoadStressTestFile(file);
  EXPECT_EQ(back.URI, "http://127.0.0.1:8080/calc");
  EXPECT_EQ(back.Service, "Calc");
  EXPECT_EQ(back.Port, "CalcSoapPort");
  EXPECT_EQ(back.Operation, "Mix");
  // Empty, blank and "[Empty]" all come back empty; output rows keep their prefix.
  EXPECT_EQ(back.Parameters, (std::vector<TGridRow>{{"a", "x y"},
                                                    {"b", ""},
                                                    {"Blank", ""},
                                                    {"Typed", ""},
                                                    {"Padded", "  keep my blanks  "},
                                                    {"OUT c", ""}}));
  EXPECT_EQ(back.Cycles, 250);

  const TStressTest run = StressTestFromFile(back);
  EXPECT_EQ(run.URI, back.URI);
  EXPECT_EQ(run.Rows, back.Parameters);
  EXPECT_EQ(run.Cycles, 250);
}

TEST(TestFiles, SecondSaveKeepsWhatTheFileHeld) {
  TempDir dir;
  // A comment line and a foreign section come before anything saved. The final check shows they
  // are kept at the start.
  const std::string file = dir.Write("t.sst", "; my notes\n[Extra]\nkept=yes\n");
  TStressTestFile first = CalcTest();
  first.Parameters = {{"a", "1"}, {"b", "2"}};
  SaveStressTestFile(file, first);
  TStressTestFile second = CalcTest();
  second.Operation = "Echo";
  second.Parameters = {{"c", "3"}, {"A", "replaced"}};
  second.Cycles = 7;
  SaveStressTestFile(file, second);

  const TStressTestFile back = LoadStressTestFile(file);
  EXPECT_EQ(back.Operation, "Echo");
  // A key is found whatever its letter case and keeps its place and spelling.
  EXPECT_EQ(back.Parameters, (std::vector<TGridRow>{{"a", "replaced"}, {"b", "2"}, {"c", "3"}}));
  EXPECT_EQ(back.Cycles, 7);
  const std::string text = ReadFile(file);
  EXPECT_EQ(text.rfind("; my notes\n[Extra]\nkept=yes\n", 0), 0u) << text;
}

TEST(TestFiles, CyclesAsReadAndAsTheWindowTakesThem) {
  const struct {
    // Read is the raw value: a missing or non-numeric value gives -1, 0x10 and $20 read as
    // hexadecimal (16 and 32), and blanks around the number are ignored. Taken is that value
    // clamped to 1..10000.
    const char* Line; // the whole "Stress Test Parameters" section body
    int Read;
    int Taken;
  } cases[] = {{"Cycles=0", 0, 1},
               {"Cycles=-5", -5, 1},
               {"Cycles=many", -1, 1},
               {"", -1, 1},
               {"Cycles=20000", 20000, 10000},
               {"Cycles=0x10", 16, 16},
               {"Cycles=$20", 32, 32},
               {"Cycles= 12 ", 12, 12},
               {"Cycles=10000", 10000, 10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    TempDir dir;
    const std::string file =
        dir.Write("c.sst", std::string("[Stress Test Parameters]\n") + c.Line + "\n");
    const TStressTestFile t = LoadStressTestFile(file);
    EXPECT_EQ(t.Cycles, c.Read);
    EXPECT_EQ(StressTestFromFile(t).Cycles, c.Taken);
  }
}

TEST(TestFiles, MissingFileOrSectionsReadAsMissingValues) {
  TempDir dir;
  // A missing file, an empty file, and sections with no usable values all give empty strings, no
  // rows and Cycles -1.
  for (const std::string& file :
       {dir / "none.sst", dir.Write("empty.sst", ""),
        dir.Write("noparams.sst", "[Parameters]\n\n[Connection]\nURI=\n")}) {
    SCOPED_TRACE(file);
    const TStressTestFile t = LoadStressTestFile(file);
    EXPECT_EQ(t.URI, "");
    EXPECT_EQ(t.Service, "");
    EXPECT_TRUE(t.Parameters.empty());
    EXPECT_EQ(t.Cycles, -1);
  }
  EXPECT_FALSE(fs::exists(dir / "none.sst")); // reading creates nothing
}

TEST(TestFiles, LongValuesAndManyRowsComeBackWhole) {
  // Beyond the profile functions' limits: a value over 2,047 characters and names that fill
  // more than 16,384 bytes. A test the program saved must load as it was saved.
  TempDir dir;
  const std::string file = dir / "big.sst";
  TStressTestFile t = CalcTest();
  t.Parameters.clear();
  // One value of 5006 characters, then 400 rows whose names are each over 50 characters long.
  t.Parameters.push_back({"xml", std::string(5000, 'v') + "<end/>"});
  for (int i = 0; i < 400; ++i) {
    t.Parameters.push_back(
        {"parameter_with_a_rather_long_name_" + std::to_string(i) + std::string(20, 'p'),
         std::to_string(i)});
  }
  SaveStressTestFile(file, t);
  const TStressTestFile back = LoadStressTestFile(file);
  ASSERT_EQ(back.Parameters.size(), t.Parameters.size());
  EXPECT_EQ(back.Parameters, t.Parameters);
}

TEST(TestFiles, RowsWithoutANameAreNotSavedAndBadNamesFailClearly) {
  TempDir dir;
  const std::string file = dir / "rows.sst";
  TStressTestFile t = CalcTest();
  // The grid as it starts: empty rows, which carry no parameter.
  t.Parameters = {{"", ""}, {"  ", "lost"}, {"a", "1"}, {"", ""}};
  SaveStressTestFile(file, t);
  EXPECT_EQ(LoadStressTestFile(file).Parameters, (std::vector<TGridRow>{{"a", "1"}}));

  // A name the file cannot hold stops the save with the file's name; what came before stays.
  t.Parameters = {{"b", "2"}, {"x=y", "3"}, {"c", "4"}};
  try {
    SaveStressTestFile(file, t);
    FAIL() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_NE(std::string(e.what()).find("Unable to write to " + file), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(LoadStressTestFile(file).Parameters, (std::vector<TGridRow>{{"a", "1"}, {"b", "2"}}));
}

TEST(TestFiles, UnwritableOrUnreadableFilesFailWithTheirName) {
  TempDir dir;
  // The save does not create missing folders for a test file.
  EXPECT_THROW(SaveStressTestFile(dir / "no/such/folder/t.sst", CalcTest()), EIniFileException);
  fs::create_directory(dir / "folder.sst");
  EXPECT_THROW(LoadStressTestFile(dir / "folder.sst"), EIniFileException);
  ASSERT_EQ(::mkfifo((dir / "pipe.sst").c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer, so the load must refuse it without
  // waiting.
  EXPECT_THROW(LoadStressTestFile(dir / "pipe.sst"), EIniFileException); // and does not block
}

TEST(UriHistory, LinesEndAtCrLfOrCrLfAndAreWrittenWithCrLf) {
  TempDir dir;
  const std::string file =
      dir.Write("NarvoTester.ini", "http://a/1.wsdl\r\nhttp://b/2.wsdl\rhttp://c/3.wsdl\n\r\n"
                                   "/local/file.wsdl");
  const std::vector<std::string> entries = ReadUriHistory(file);
  EXPECT_EQ(entries, (std::vector<std::string>{"http://a/1.wsdl", "http://b/2.wsdl",
                                               "http://c/3.wsdl", "", "/local/file.wsdl"}));
  WriteUriHistory(file, entries);
  // Every entry, the last included, is written with CRLF, and the text reads back to the same
  // list.
  EXPECT_EQ(ReadFile(file),
            "http://a/1.wsdl\r\nhttp://b/2.wsdl\r\nhttp://c/3.wsdl\r\n\r\n/local/file.wsdl\r\n");
  EXPECT_EQ(ReadUriHistory(file), entries);

  // An empty list writes an empty file, and a missing file reads as an empty list.
  WriteUriHistory(file, {});
  EXPECT_EQ(ReadFile(file), "");
  EXPECT_TRUE(ReadUriHistory(dir / "missing.ini").empty());
}

TEST(UriHistory, FolderIsCreatedAndFailuresNameTheFile) {
  TempDir dir;
  const std::string nested = dir / "config/narvo/NarvoTester.ini";
  // The folders on the way to the history file are created when it is written.
  WriteUriHistory(nested, {"http://x/"});
  EXPECT_EQ(ReadFile(nested), "http://x/\r\n");

  fs::create_directory(dir / "dir.ini");
  // A folder in place of the file fails to open for reading and to be created for writing, and the
  // write error names the path.
  EXPECT_THROW(ReadUriHistory(dir / "dir.ini"), EFOpenError);
  try {
    WriteUriHistory(dir / "dir.ini", {"x"});
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find(dir / "dir.ini"), std::string::npos) << e.what();
  }
}

} // namespace
