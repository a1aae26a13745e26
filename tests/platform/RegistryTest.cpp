// The registry store: a text file per hive that survives a restart and keeps its data types.
#include "TempDir.h"

#include "platform/Exception.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
