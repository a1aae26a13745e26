/*
 * Loads the Narvo6 and Narvo5 package libraries and checks what each declares: name, description,
 * required packages, flags, units, version record and 24-pixel component bitmaps. It also checks
 * how Register fills a TPalette. The fixture points NARVO_REGISTRY_DIR at a store path that does
 * not exist yet, so StoreTouched shows whether anything wrote to the store. The palette tests
 * cover page order, case-insensitive lookup, refused duplicates and XPM shape checks. The last
 * test runs the registration script twice against a store seeded with another key.
 */
#include "platform/PackageLoader.h"
#include "platform/Registry.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace narvo;

namespace {

// Every test starts from a registry store that does not exist yet.
class PackageTest : public ::testing::Test {
protected:
  // The store path is never created here, so StoreTouched turns true only if code under test
  // creates it.
  void SetUp() override {
    saved_ = std::getenv("NARVO_REGISTRY_DIR");
    setenv("NARVO_REGISTRY_DIR", (registry_.Path() / "store").c_str(), 1);
  }
  void TearDown() override { setenv("NARVO_REGISTRY_DIR", saved_.c_str(), 1); }
  bool StoreTouched() const { return fs::exists(registry_.Path() / "store"); }

private:
  narvo::test::TempDir registry_;
  std::string saved_;
};

} // namespace

// Register returns 1 for this package. The existing Standard page stays first and Narvo is
// appended after it. Every Narvo item carries the package name and a 24 by 24 bitmap with 2 to 256
// colours.
TEST_F(PackageTest, Narvo6PutsItsTwoComponentsOnThePageNarvo) {
  TPackage pkg(NARVO6_LIBRARY);
  EXPECT_EQ(pkg.Name(), "Narvo6");
  EXPECT_EQ(pkg.Description(), "Narvo Toolkit 2.0");
  EXPECT_EQ(pkg.Requires(), (std::vector<std::string>{"rtl60", "vcl60"}));
  EXPECT_EQ(pkg.Info().Flags,
            NARVO_PACKAGE_DESIGN_TIME | NARVO_PACKAGE_RUN_TIME | NARVO_PACKAGE_NEVER_BUILD);
  EXPECT_EQ(pkg.UnitNames(), (std::vector<std::string>{
                                 "uWinUtils", "ucSOAPSDKInstaller", "MSXML2_TLB", "MSSOAPLib_TLB",
                                 "uSoapProcessor", "ucWSDLReader", "uNarvoRegister"}));

  TPalette palette;
  palette.AddComponents("Standard", {TPaletteItem{"TButton", "vcl", {}}});
  EXPECT_FALSE(pkg.RegisterUnit("uWinUtils", palette)); // no registration procedure
  EXPECT_EQ(pkg.Register(palette), 1);
  ASSERT_EQ(palette.Pages().size(), 2u);
  EXPECT_EQ(palette.Pages()[0].Name, "Standard");
  EXPECT_EQ(palette.Pages()[1].Name, "Narvo");
  EXPECT_EQ(palette.ClassNames("Narvo"),
            (std::vector<std::string>{"TWSDLReader", "TSOAPSDKInstaller"}));
  // "narvo" finds the Narvo page, so page lookup ignores case.
  for (const TPaletteItem& item : palette.FindPage("narvo")->Items) {
    EXPECT_EQ(item.PackageName, "Narvo6");
    EXPECT_EQ(item.Bitmap.Width, 24) << item.ClassName;
    EXPECT_EQ(item.Bitmap.Height, 24) << item.ClassName;
    EXPECT_GE(item.Bitmap.Colors, 2) << item.ClassName;
    EXPECT_LE(item.Bitmap.Colors, 256) << item.ClassName;
  }
  // Registering the same classes again is refused and leaves the palette as it was.
  EXPECT_THROW(pkg.RegisterUnit("uNarvoRegister", palette), EPackageError);
  EXPECT_EQ(palette.ClassNames("Narvo").size(), 2u);
  // Nothing of this looked at the registry store, let alone the SOAP toolkit.
  EXPECT_FALSE(StoreTouched());
}

TEST_F(PackageTest, VersionRecordAndPictures) {
  TPackage pkg(NARVO6_LIBRARY);
  const NarvoVersionInfo& v = *pkg.Info().Version;
  EXPECT_EQ(std::vector<uint16_t>(v.FileVersion, v.FileVersion + 4),
            (std::vector<uint16_t>{1, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint16_t>(v.ProductVersion, v.ProductVersion + 4),
            (std::vector<uint16_t>{1, 0, 0, 0}));
  EXPECT_STREQ(v.FileVersionText, "2.0.0.0");
  EXPECT_STREQ(v.ProductVersionText, "2.0.0.0");
  for (const char* text : {v.FileDescription, v.InternalName, v.OriginalFilename, v.ProductName}) {
    EXPECT_STREQ(text, "Narvo Toolkit");
  }
  EXPECT_STREQ(v.LegalTrademarks, "");
  EXPECT_STREQ(v.Comments, "");
  EXPECT_EQ(v.Language, 0x0409);
  EXPECT_EQ(v.CodePage, 1252);
  EXPECT_EQ(pkg.FindBitmap("TSOAPSDKINSTALLER").Width, 24);
  EXPECT_EQ(pkg.FindBitmap("TWSDLREADER").Height, 24);
  EXPECT_TRUE(pkg.FindBitmap("TSoapSdkInstaller").Xpm.empty()); // resource names are upper case
  EXPECT_TRUE(pkg.FindBitmap("TBUTTON").Xpm.empty());
}

// The same two classes register from the Narvo5 library, which requires only vcl50.
TEST_F(PackageTest, Narvo5IsTheSamePackageForTheOtherDesigner) {
  TPackage pkg(NARVO5_LIBRARY);
  EXPECT_EQ(pkg.Name(), "Narvo5");
  EXPECT_EQ(pkg.Description(), "Narvo Toolkit 2.0");
  EXPECT_EQ(pkg.Requires(), (std::vector<std::string>{"vcl50"}));
  TPalette palette;
  EXPECT_EQ(pkg.Register(palette), 1);
  EXPECT_EQ(palette.ClassNames("Narvo"),
            (std::vector<std::string>{"TWSDLReader", "TSOAPSDKInstaller"}));
  EXPECT_FALSE(StoreTouched());
}

// TPackage throws EPackageError for a missing file, for a library without the package entry
// points, and for a file that is not a library.
TEST_F(PackageTest, LibrariesThatAreNotPackagesAreRefused) {
  EXPECT_THROW(TPackage("/nonexistent/libNarvo9.so"), EPackageError);
  // The narvo library has the same units but is no package: it lacks the entry points.
  EXPECT_THROW(TPackage{NARVO_LIBRARY}, EPackageError);
  narvo::test::TempDir dir;
  EXPECT_THROW(TPackage(dir.Write("libfake.so", "not an ELF file")), EPackageError);
}

// A page name that differs only in case adds to the existing page, so "b" appends T0 to "B" after
// T1 and T2. A class name already registered in another case (t3 against T3) is refused, and the
// refusal leaves no new page behind.
TEST(Palette, KeepsPagesAndComponentsInRegistrationOrder) {
  TPalette p;
  p.AddComponents("B", {TPaletteItem{"T1", "", {}}, TPaletteItem{"T2", "", {}}});
  p.AddComponents("A", {TPaletteItem{"T3", "", {}}});
  p.AddComponents("b", {TPaletteItem{"T0", "", {}}});
  ASSERT_EQ(p.Pages().size(), 2u);
  EXPECT_EQ(p.Pages()[0].Name, "B");
  EXPECT_EQ(p.ClassNames("B"), (std::vector<std::string>{"T1", "T2", "T0"}));
  EXPECT_EQ(p.ClassNames("A"), (std::vector<std::string>{"T3"}));
  EXPECT_TRUE(p.ClassNames("C").empty());
  EXPECT_EQ(p.FindPage("C"), nullptr);
  EXPECT_THROW(p.AddComponents("C", {TPaletteItem{"t3", "", {}}}), EPackageError);
  EXPECT_EQ(p.FindPage("C"), nullptr);
}

// With no receiver set, RegisterComponents throws EComponentError. SetRegisterComponentsProc
// returns the previous receiver so it can be put back, and a set receiver gets each class with its
// page, as "Narvo/TThing".
TEST(Palette, RegisterComponentsNeedsAReceiver) {
  EXPECT_THROW(RegisterComponents("Narvo", {}), EComponentError);
  std::vector<std::string> seen;
  auto previous = SetRegisterComponentsProc(
      [&seen](const std::string& page, const std::vector<TComponentClass>& classes) {
        for (const auto& c : classes) {
          seen.push_back(page + "/" + c.Name);
        }
      });
  RegisterComponents("Narvo", {TComponentClass{"TThing", [](TComponent* o) -> TComponent* {
                                                 return new TComponent(o);
                                               }}});
  SetRegisterComponentsProc(previous);
  EXPECT_EQ(seen, (std::vector<std::string>{"Narvo/TThing"}));
}

// The first two header numbers are width and height. "2 1 1 1" with one colour line needs exactly
// one row of two characters. A row that is too long, a missing row, an empty list and a
// non-numeric header all throw.
TEST(Palette, ParseXpmChecksTheShape) {
  EXPECT_EQ(ParseXpm({"2 1 1 1", ". c None", ".."}).Width, 2);
  EXPECT_THROW(ParseXpm({}), EPackageError);
  EXPECT_THROW(ParseXpm({"2 1 1 1", ". c None", "..."}), EPackageError);
  EXPECT_THROW(ParseXpm({"2 2 1 1", ". c None", ".."}), EPackageError);
  EXPECT_THROW(ParseXpm({"x y", ". c None"}), EPackageError);
}

// Seeds the store with another key, then runs register.sh twice. The ProgID section must appear
// once, the other key's default value must survive, and the store must stay writable and readable
// through TRegistry.
TEST(RegisterScript, RegistersTheProgIDOnceAndKeepsTheRestOfTheStore) {
  narvo::test::TempDir dir;
  const std::string store = (dir.Path() / "registry").string();
  const std::string saved = std::getenv("NARVO_REGISTRY_DIR");
  setenv("NARVO_REGISTRY_DIR", store.c_str(), 1);
  {
    TRegistry reg(THive::ClassesRoot);
    ASSERT_TRUE(reg.OpenKey("Other.Object\\CLSID", true));
    reg.WriteString("", "{00000000-0000-0000-0000-000000000001}");
  }
  const std::string script = std::string(NARVO_FIXTURES) + "/../../scripts/register.sh";
  const std::string cmd = "sh '" + script + "' >/dev/null";
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  const std::string hive = narvo::test::ReadFile(fs::path(store) / "HKCR.reg");
  // find and rfind agree only when the section header occurs at most once. The OpenKey below rules
  // out zero occurrences.
  EXPECT_EQ(hive.find("[HKEY_CLASSES_ROOT\\MSSOAP.SOAPClient]"),
            hive.rfind("[HKEY_CLASSES_ROOT\\MSSOAP.SOAPClient]"));
  TRegistry reg(THive::ClassesRoot);
  EXPECT_TRUE(reg.OpenKey("MSSOAP.SOAPClient", false));
  ASSERT_TRUE(reg.OpenKey("Other.Object\\CLSID", false));
  EXPECT_EQ(reg.ReadString(""), "{00000000-0000-0000-0000-000000000001}");
  // The store stays writable through the registry classes.
  ASSERT_TRUE(reg.OpenKey("Third", true));
  // The key was written as MSSOAP.SOAPClient, so this shows that key lookup ignores case.
  EXPECT_TRUE(reg.OpenKey("mssoap.soapclient", false));
  setenv("NARVO_REGISTRY_DIR", saved.c_str(), 1);
}
