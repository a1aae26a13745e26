// The registry store: a text file per hive that survives a restart, keeps its data types, and
// reads key lines in every form a hand-written or imported file uses.
#include "TempDir.h"

#include "platform/Exception.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace narvo;

TEST(Registry, ValuesSurviveInTheExportFormat) {
  {
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Narvo\\Test", true));
    reg.WriteString("Path", "C:\\Tools \"quoted\"");
    reg.WriteInteger("Count", -2);
    reg.WriteRaw("Blob", 3, {0x01, 0xAB});
  }
  const std::string file = RegistryFolder() + "/HKCU.reg";
  const std::string text = test::ReadFile(file);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Narvo\\Test]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Path\"=\"C:\\\\Tools \\\"quoted\\\"\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"Count\"=dword:fffffffe"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Blob\"=hex:01,ab"), std::string::npos) << text;

  TRegistry again(THive::CurrentUser);
  ASSERT_TRUE(again.OpenKeyReadOnly("software\\NARVO\\test")); // names ignore case
  EXPECT_EQ(again.ReadString("path"), "C:\\Tools \"quoted\"");
  EXPECT_EQ(again.ReadInteger("COUNT"), -2);
  EXPECT_EQ(again.GetDataType("Blob"), TRegDataType::rdBinary);
  EXPECT_THROW(again.ReadInteger("Path"), ERegistryException);
  EXPECT_THROW(again.ReadString("Count"), ERegistryException);
  EXPECT_THROW(again.WriteString("x", "y"), ERegistryException); // opened read-only
  EXPECT_FALSE(again.OpenKeyReadOnly("Software\\Missing"));
}

TEST(Registry, HivesAreSeparateAndKeysCanBeDeleted) {
  TRegistry cr(THive::ClassesRoot);
  ASSERT_TRUE(cr.OpenKey("Some.ProgID\\CLSID", true));
  cr.WriteString("", "{0}");
  TRegistry cu(THive::CurrentUser);
  EXPECT_FALSE(cu.KeyExists("Some.ProgID"));
  EXPECT_TRUE(cr.KeyExists("some.progid\\clsid"));
  EXPECT_TRUE(cr.DeleteKey("Some.ProgID"));
  EXPECT_FALSE(cr.KeyExists("Some.ProgID\\CLSID"));
}

namespace {

// Replaces the current user's hive file with these lines, as a hand-edited or imported file.
void WriteHive(const std::string& lines) {
  std::filesystem::create_directories(RegistryFolder());
  std::ofstream(RegistryFolder() + "/HKCU.reg", std::ios::binary)
      << "Windows Registry Editor Version 5.00\r\n\r\n"
      << lines;
}

std::vector<std::string> KeyNames(const std::string& path) {
  TRegistry reg(THive::CurrentUser);
  EXPECT_TRUE(reg.OpenKeyReadOnly(path)) << path;
  return reg.GetKeyNames();
}

using Names = std::vector<std::string>;

} // namespace

// However a key line is written, the key opens under its plain path at once (not only after
// some write rewrites the file), the root lists it by its first name, and no key lists itself.
TEST(Registry, KeyLinesOfEveryFormNameOnePlainKey) {
  struct Case {
    const char* line;
    const char* open; // the plain path the value is read under
    Names rootChildren;
  };
  const Case cases[] = {
      {R"([HKEY_CURRENT_USER\Software\Narvo])", R"(Software\Narvo)", {"Software"}},
      {R"([Software\Narvo])", R"(Software\Narvo)", {"Software"}},
      {R"([hkey_current_user\Software\Narvo])", R"(software\narvo)", {"Software"}},
      {R"([\Software\Narvo\])", R"(Software\Narvo)", {"Software"}},
      {R"([HKEY_CURRENT_USER\\Software\\\Narvo\\])", R"(Software\Narvo)", {"Software"}},
      {R"([ab\])", "ab", {"ab"}},
      {R"([HKEY_CURRENT_USER\a])", "a", {"a"}}, // one-character names are children too
      {R"([a\b\c])", R"(a\b\c)", {"a"}},
      {R"([HKEY_CURRENT_USERS\x])", R"(HKEY_CURRENT_USERS\x)", {"HKEY_CURRENT_USERS"}},
      // Lines that name the root itself.
      {"[HKEY_CURRENT_USER]", "", {}},
      {R"([HKEY_CURRENT_USER\])", "", {}},
      {"[]", "", {}},
      {"[", "", {}},
      {R"([\])", "", {}},
      {R"([\\\])", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteHive(std::string(c.line) + "\r\n\"v\"=\"here\"\r\n");
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKeyReadOnly(c.open));
    EXPECT_EQ(reg.ReadString("v"), "here");
    EXPECT_EQ(reg.GetKeyNames(), Names{});
    EXPECT_EQ(KeyNames(""), c.rootChildren);
    EXPECT_EQ(KeyNames("\\"), c.rootChildren);
    // The same key under the other spellings a caller may use.
    const std::string plain = c.open;
    for (const std::string& path : {"\\" + plain, plain + "\\", "\\\\" + plain + "\\\\"}) {
      EXPECT_TRUE(reg.KeyExists(path)) << path;
    }
  }
}

TEST(Registry, LinesNamingOneKeyAddUpAndARewriteKeepsEverything) {
  WriteHive("[HKEY_CURRENT_USER\\Software\\Narvo]\r\n\"a\"=\"1\"\r\n\"b\"=\"old\"\r\n"
            "[Software\\\\Narvo\\]\r\n\"b\"=\"new\"\r\n\"c\"=dword:00000003\r\n"
            "[x]\r\n\"d\"=\"4\"\r\n"
            // As exports write an expandable string, and a number and a string as raw data.
            "\"Expand\"=hex(2):25,00,50,00,\\\r\n  41,00,00,00\r\n"
            "\"Raw4\"=hex(4):fe,ff,ff,ff\r\n\"Raw1\"=hex(1):e9,00,00,00\r\n"
            "\"Odd\"=hex(1):41\r\n");
  {
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("Software\\Narvo", false));
    EXPECT_EQ(reg.GetValueNames(), (Names{"a", "b", "c"}));
    EXPECT_EQ(reg.ReadString("b"), "new"); // the later line wins
    reg.WriteString("e", "5");             // rewrites the whole file
  }
  const std::string text = test::ReadFile(RegistryFolder() + "/HKCU.reg");
  EXPECT_EQ(text.find("[Software"), std::string::npos) << text;
  EXPECT_EQ(text.find("\\]"), std::string::npos) << text;

  TRegistry reg(THive::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Narvo"));
  EXPECT_EQ(reg.ReadString("a"), "1");
  EXPECT_EQ(reg.ReadString("b"), "new");
  EXPECT_EQ(reg.ReadInteger("c"), 3);
  EXPECT_EQ(reg.ReadString("e"), "5");
  ASSERT_TRUE(reg.OpenKeyReadOnly("x"));
  EXPECT_EQ(reg.ReadString("d"), "4");
  EXPECT_EQ(reg.GetDataType("Expand"), TRegDataType::rdExpandString);
  EXPECT_EQ(reg.ReadString("Expand"), "%PA");
  EXPECT_EQ(reg.ReadInteger("Raw4"), -2);
  EXPECT_EQ(reg.ReadString("Raw1"), "\xC3\xA9");
  EXPECT_THROW(reg.ReadString("Odd"), ERegistryException);
  EXPECT_NE(text.find("\"Expand\"=hex(2):25,00,50,00,41,00,00,00\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Raw4\"=hex(4):fe,ff,ff,ff\r\n"), std::string::npos) << text;
  EXPECT_EQ(KeyNames(""), (Names{"Software", "x"}));
}

TEST(Registry, EveryListedKeyOpensAndTheRootStays) {
  WriteHive("[HKEY_CURRENT_USER\\Software\\Narvo\\Test]\r\n\"v\"=\"1\"\r\n");
  EXPECT_EQ(KeyNames("Software"), Names{"Narvo"}); // a parent without a line of its own
  EXPECT_EQ(KeyNames("Software\\Narvo"), Names{"Test"});

  TRegistry reg(THive::CurrentUser);
  ASSERT_TRUE(reg.OpenKey("New\\Deeper", true)); // creates the parent as well
  EXPECT_TRUE(reg.KeyExists("New"));
  EXPECT_FALSE(reg.DeleteKey("\\"));
  EXPECT_TRUE(reg.OpenKeyReadOnly(""));
  EXPECT_EQ(reg.GetKeyNames(), (Names{"Software", "New"}));
  EXPECT_TRUE(reg.DeleteKey("Software"));
  EXPECT_EQ(KeyNames(""), Names{"New"});
}

TEST(Registry, AStoreThatCannotBeWrittenSaysSo) {
  test::TempDir dir;
  const std::string saved = RegistryFolder();
  const std::string blocked = dir.Write("file", "") + "/registry"; // under a plain file
  setenv("NARVO_REGISTRY_DIR", blocked.c_str(), 1);
  TRegistry reg(THive::CurrentUser);
  try {
    reg.OpenKey("Software", true);
    ADD_FAILURE() << "the key was created";
  } catch (const ERegistryException& e) {
    EXPECT_NE(std::string(e.what()).find(blocked), std::string::npos) << e.what();
  }
  setenv("NARVO_REGISTRY_DIR", saved.c_str(), 1);
}
