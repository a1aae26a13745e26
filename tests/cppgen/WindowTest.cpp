// The importer's window writes C++ when its language box says so, and keeps the choice in its
// settings file; Pascal stays the default. Driven under Qt's off-screen platform.
#include "QtTestApp.h"
#include "TempDir.h"

#include "Dialogs.h"
#include "fMainForm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>

namespace narvo {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

// Registers a global Qt test environment, then opens the main form twice on one settings file and
// output folder. The first form switches the language box from Pascal to C++ and clicks OK; the
// second must come up with C++ already chosen, switches back to Pascal and clicks OK again.
// TDialogsOverride swaps in TNoDialogs, so any message box fails the test and every file or folder
// pick returns false.
[[maybe_unused]] auto* const kQt =
    ::testing::AddGlobalTestEnvironment(new narvo::test::QtTestEnvironment("WSDL Importer"));

// No box is expected: an import that fails shows one, which the test reports.
class TNoDialogs : public IDialogs {
public:
  void Information(QWidget*, const QString& Text) override { Fail(Text); }
  void Error(QWidget*, const QString& Text) override { Fail(Text); }
  void ShowException(QWidget*, const QString& Text) override { Fail(Text); }
  // Each picker answers false and leaves the out string untouched.
  bool SelectDirectory(QWidget*, const QString&, QString&) override { return false; }
  bool OpenFile(QWidget*, const QString&, const QString&, QString&) override { return false; }
  bool SaveFile(QWidget*, const QString&, const QString&, QString&) override { return false; }

private:
  static void Fail(const QString& Text) { ADD_FAILURE() << "box: " << Text.toStdString(); }
};

TEST(CppWindow, LanguageChoiceImportsAndIsRemembered) {
  TempDir dir;
  TNoDialogs dialogs;
  TDialogsOverride seam(dialogs);
  const std::string settings = dir / "NarvoGen.ini";
  const std::string out = dir / "out";
  fs::create_directories(out);
  const std::string calc = std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl";
  // Each call builds a fresh form on the same settings path, so the second form can only learn of
  // C++ from what the first one stored.
  const auto open = [&] {
    auto form = std::make_unique<TMainForm>(TMainFormOptions{calc, out, settings, dir / "bin"});
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  };
  {
    // The form is destroyed at the end of this block, before any file or setting is checked.
    auto form = open();
    ASSERT_NE(form->cbLanguage, nullptr);
    EXPECT_EQ(form->cbLanguage->currentText(), "Pascal");
    EXPECT_EQ(form->cbLanguage->count(), 2);
    form->cbLanguage->setCurrentIndex(form->cbLanguage->findText("C++"));
    QTest::mouseClick(form->bOK, Qt::LeftButton);
  }
  EXPECT_TRUE(fs::exists(out + "/Calc_Narvo.h"));
  EXPECT_TRUE(fs::exists(out + "/Calc_Narvo.cpp"));
  EXPECT_FALSE(fs::exists(out + "/Calc_Narvo.pas"));
  // Streaming the whole settings file prints its contents when the key is missing.
  EXPECT_NE(ReadFile(settings).find("Language=C++"), std::string::npos) << ReadFile(settings);
  {
    auto form = open();
    EXPECT_EQ(form->cbLanguage->currentText(), "C++");
    form->cbLanguage->setCurrentIndex(form->cbLanguage->findText("Pascal"));
    QTest::mouseClick(form->bOK, Qt::LeftButton);
  }
  // The .h and .cpp from the first run stay in out, so only the new .pas is checked here.
  EXPECT_TRUE(fs::exists(out + "/Calc_Narvo.pas"));
  EXPECT_NE(ReadFile(settings).find("Language=Pascal"), std::string::npos);
}

} // namespace
} // namespace narvo
