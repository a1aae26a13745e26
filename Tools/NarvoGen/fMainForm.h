// The importer's window: a WSDL URI typed or picked from the remembered list, tested, imported
// into a destination folder as a Pascal unit or a C++ proxy. Settings are read when the window is
// created and written when it is destroyed.
#pragma once

#include <QDialog>

#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;

namespace narvo {

struct TMainFormOptions {
  std::string ParamURI;      // the second program argument: prefills the URI box when not empty
  std::string ParamDestDir;  // the third: prefills the destination box when not empty
  std::string SettingsFile;  // where the settings are kept
  std::string ExecutableDir; // where an import goes when the destination box is empty
};

class TMainForm : public QDialog {
public:
  explicit TMainForm(TMainFormOptions Options, QWidget* Parent = nullptr);
  // Saves the settings, however the window was closed.
  ~TMainForm() override;

  // The URI box as typed; setting it trims.
  std::string EnteredURI() const;
  void SetEnteredURI(std::string_view Value);
  // The destination box trimmed, or the executable's folder when empty, ending with "/";
  // setting it trims.
  std::string DestinationDirectory() const;
  void SetDestinationDirectory(std::string_view Value);

  void LoadSettings();
  void SaveSettings();

  void FormCreate();
  void FormDestroy();
  void bbTestClick();
  void lbWebServicesClick();
  void bbBrowseClick();
  void bOKClick();
  void bCancelClick();

  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QLabel* Label1;
  QLineEdit* eURI;
  QPushButton* bbTest;
  QListWidget* lbWebServices;
  QLabel* Label2;
  QLineEdit* eDestDir;
  QPushButton* bbBrowse;
  QPushButton* bOK;
  QPushButton* bCancel;
  QCheckBox* cbCloseAfterImport;
  QComboBox* cbLanguage; // "Pascal" or "C++": what the import writes

protected:
  void keyPressEvent(QKeyEvent* Event) override;

private:
  TMainFormOptions options_;
  // Set when the settings file could not be read: it is then left as it is at the end, rather
  // than replaced by what the window holds.
  bool keepSettingsFile_ = false;
};

} // namespace narvo
