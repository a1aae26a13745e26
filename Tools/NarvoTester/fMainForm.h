// The tester's window: a WSDL URI typed or picked from the remembered list, read on Connect into
// the WSDL model, a service, port and operation picked from three cascading lists, values typed
// into the parameter grid, and a stress run whose log goes to the "Results" page. Tests are
// saved to and loaded from ".sst" files. The "Load" page runs the same test as a load run. A
// stress run goes on a thread of its own while the window stays usable: "Stop" ends it before
// its next call, and the "Exchange" page shows the last call's request and answer.
#pragma once

#include "uStressRun.h"
#include "toolkit/WsdlSchema.h"
#include "wsdl/ucWSDLReader.h"

#include <QComboBox>
#include <QDialog>
#include <QObject>
#include <QTableWidget>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QCloseEvent;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace narvo {

class TLoadPage;

// An editable drop-down list that behaves as a list with a text box: emptying the list or adding
// to it leaves the text and the selection alone, typing into the box leaves no entry selected,
// and setting the selected index from code reports nothing. OnChange runs only when the user
// picks an entry.
class TComboBox : public QComboBox {
public:
  explicit TComboBox(QWidget* Parent);

  std::string Text() const;
  void SetText(const std::string& Value);
  // The selected entry, -1 when none. Setting an index shows that entry's text; -1 empties it.
  int ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int Index);
  void ClearItems();
  void AddItem(const std::string& Item);
  // Position of the first entry equal to Item, ignoring letter case (ASCII); -1 when absent.
  int IndexOf(const std::string& Item) const;
  std::vector<std::string> Items() const;

  std::function<void()> OnChange;
};

// A grid of a fixed first column (names, not editable) and editable further ones (two columns
// unless SetColCount says otherwise). It
// never has fewer than one row; a row count below 1 keeps one row with its cells as they were.
// Tab and Shift+Tab leave the grid for the next or previous control, also from a cell being
// edited (the value is kept); the arrow keys move between cells.
class TStringGrid : public QTableWidget {
public:
  explicit TStringGrid(QWidget* Parent);

  int RowCount() const { return rowCount(); }
  void SetRowCount(int Count);
  void SetColCount(int Count);
  std::string Cells(int Col, int Row) const;
  void SetCells(int Col, int Row, const std::string& Value);

protected:
  void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;
};

// A file dialog as the window keeps it: filter, default extension, the folder it opens in and
// the last file chosen. Execute asks through the dialog seam, so tests answer it.
class TFileDialog : public QObject {
public:
  enum class TKind { Open, Save };
  TFileDialog(QObject* Parent, TKind Kind);

  bool Execute(QWidget* Owner);

  TKind Kind;
  QString Filter;
  QString DefaultExt;
  QString InitialDir;
  QString FileName;
};

// The "Security..." dialog: the WS-Security user name a test's calls carry (empty: none) and how
// the password is sent. The password itself is asked when a run starts, never here.
class TSecurityDialog : public QDialog {
public:
  explicit TSecurityDialog(QWidget* Parent);

  std::string User() const;
  TPasswordType PasswordType() const;
  void SetValues(const std::string& User, TPasswordType Type);

  QLineEdit* edUser;
  QComboBox* cbPasswordType; // "Digest", "Text"
};

struct TForm1Options {
  std::string HistoryFile;   // the URI history file
  std::string ExecutableDir; // where the file dialogs open first
};

class TForm1 : public QWidget {
public:
  explicit TForm1(TForm1Options Options, QWidget* Parent = nullptr);
  // Writes the URI history, however the window was closed.
  ~TForm1() override;

  void FormCreate();
  void FormDestroy();
  void bConnectClick();
  void cbServiceChange();
  void cbPortChange();
  void cbOperationChange();
  void bExecuteClick();
  void bOKClick();
  void Button4Click();
  void bLoadClick();
  void bSecurityClick();
  // Asks a stress run under way to end before its next call.
  void bStopClick();
  void bCopyExchangeClick();
  void bSaveExchangeClick();
  bool Running() const { return running_; }

  // Save and load without the dialogs (the handlers call these with the chosen file).
  void SaveTest(const std::string& FileName);
  void LoadTest(const std::string& FileName);

  // The components, in declaration order.
  std::unique_ptr<TWSDLReader> WSDLReader;
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QPlainTextEdit* Memo;
  TFileDialog* OpenDialog1;
  TFileDialog* SaveDialog1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label8;
  TComboBox* cbURI;
  TComboBox* cbService;
  QPushButton* bConnect;
  TComboBox* cbPort;
  TComboBox* cbOperation;
  TStringGrid* sgParams;
  QSpinBox* seCycles;
  QPushButton* bExecute;
  // How calls are made: the SOAPAction (the binding's default, the tester's rule, the WSDL's, or
  // text typed in) and where they go (empty: the port's address, or for rpc/encoded operations
  // the WSDL URI).
  QLabel* Label6;
  TComboBox* cbSoapAction;
  QLabel* Label7;
  QLineEdit* edEndpoint;
  QPushButton* bOK;
  QPushButton* Button4;
  QPushButton* bLoad;
  QCheckBox* cbReloadAllInfo;
  QPushButton* bSecurity;
  TLoadPage* TabLoad;
  // The Results page's row under the log: the per-call time-out the test keeps (0: none), the
  // last run's call times, and Stop.
  QLabel* Label9;
  QDoubleSpinBox* seTimeout;
  QLabel* lTiming;
  QPushButton* bStop;
  // The "Exchange" page: which call, its request and answer as the wire trace shows them, and
  // the buttons that copy and save that text.
  QWidget* TabExchange;
  QLabel* lExchange;
  QPlainTextEdit* memoExchange;
  QPushButton* bCopyExchange;
  QPushButton* bSaveExchange;
  TFileDialog* SaveDialog2;
  // The parameter grid's third column: what an output row must hold after every call.
  static constexpr int ExpectedColumn = 2;

  // The test's credentials as the "Security..." dialog set them or a loaded test gave them.
  const std::string& User() const { return user_; }
  TPasswordType PasswordType() const { return passwordType_; }
  void SetCredentials(const std::string& User, TPasswordType Type);

private:
  TService* SelectedService() const;
  TPort* SelectedPort() const;
  TOperation* SelectedOperation() const;
  void AddLogLine(const std::string& Text);
  void ShowExchange(const TStressExchange& Exchange);
  // The expected column editable on output rows only; called whenever the rows change.
  void MarkExpectedCells();
  // The grid's expected cells and the expectations no cell can show, from a test's list.
  void SetExpectations(const std::vector<std::string>& Expectations);
  std::vector<std::string> Expectations() const;
  void SetRunning(bool Running);
  void closeEvent(QCloseEvent* Event) override;
  // The test as the window holds it, without a password (what a save writes).
  TStressTest CurrentTest() const;
  // The test for a run: CurrentTest with the password, from NARVO_PASSWORD or, without it, asked
  // once for the user and kept for the rest of the session. EAbort when the user cancels.
  TStressTest TestForRun();

  // The operation the texts name, as the WSDL read on Connect binds it; null when the WSDL was
  // not read or does not have it, and the run then works from the texts alone.
  std::shared_ptr<const TBindingCall> CurrentBinding() const;
  std::string SoapActionChoice() const;
  void SetSoapActionChoice(const std::string& Choice);

  TForm1Options options_;
  // The WSDL read on the last Connect, as the schema view gives it.
  std::optional<wsdlschema::TSchemaView> view_;
  // Set when the history file could not be read: it is then left as it is at the end, rather
  // than replaced by a list that lacks its entries.
  bool keepHistoryFile_ = false;
  std::string user_;
  TPasswordType passwordType_ = TPasswordType::Digest;
  // The password typed at the prompt, for the user it was asked for; never saved.
  std::optional<std::string> password_;
  // A loaded test's expectations that no output row's cell shows (an element of a repeated
  // output, a second one on the same output): kept and saved back as they were.
  std::vector<std::string> otherExpectations_;
  bool running_ = false;
  bool closeAfterRun_ = false;
  std::atomic<bool> stop_{false};
};

} // namespace narvo
