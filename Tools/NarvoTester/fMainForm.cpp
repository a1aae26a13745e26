#include "fMainForm.h"

#include "fLoadPage.h"
#include "uBindingCall.h"
#include "uLoadExpect.h"
#include "uLoadTestFile.h"
#include "uTesterProgram.h"

#include "Anchors.h"
#include "Application.h"
#include "WidgetNames.h"
#include "Dialogs.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Strings.h"
#include "wsdl/ucWSDLReader.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>

namespace narvo {

namespace {

// The SOAPAction list's entries, in the order of the choices they stand for: "", "spec", "wsdl".
constexpr const char* kSoapActionChoices[] = {"Binding's default", "Tester's rule", "WSDL's"};

// The window's size and its page's, as the controls' places are given for them.
constexpr QSize kFormClient(576, 471);
constexpr QSize kPageClient(557, 405);

// Shows the application's title again when it goes, however the block it guards ends.
class TRestoreCaption {
public:
  explicit TRestoreCaption(QWidget* Window) : window_(Window) {}
  ~TRestoreCaption() { window_->setWindowTitle(TApplication::Title()); }
  TRestoreCaption(const TRestoreCaption&) = delete;
  TRestoreCaption& operator=(const TRestoreCaption&) = delete;

private:
  QWidget* window_;
};

// One pass over the events waiting now, so that a changed caption or page is drawn before the
// window blocks. Input waits: a click queued meanwhile must not start another action inside
// this one.
void RepaintNow() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

// --- TComboBox ------------------------------------------------------------------------------

TComboBox::TComboBox(QWidget* Parent) : QComboBox(Parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setDuplicatesEnabled(true);
  setMaxVisibleItems(8);
  // Completion would pick an entry while the user types; the box holds what was typed.
  setCompleter(nullptr);
  connect(this, &QComboBox::activated, this, [this](int) {
    if (OnChange) {
      OnChange();
    }
  });
  // Text typed by the user is not a pick: no entry stays selected.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& Typed) {
    if (currentIndex() < 0) {
      return;
    }
    const int cursor = lineEdit()->cursorPosition();
    {
      const QSignalBlocker block(this);
      setCurrentIndex(-1);
      setEditText(Typed);
    }
    lineEdit()->setCursorPosition(cursor);
  });
}

std::string TComboBox::Text() const {
  return currentText().toStdString();
}

void TComboBox::SetText(const std::string& Value) {
  const QSignalBlocker block(this);
  if (currentIndex() >= 0 && itemText(currentIndex()) != Q(Value)) {
    setCurrentIndex(-1);
  }
  setEditText(Q(Value));
}

void TComboBox::SetItemIndex(int Index) {
  const QSignalBlocker block(this);
  if (Index < 0 || Index >= count()) {
    setCurrentIndex(-1);
    setEditText(QString());
    return;
  }
  setCurrentIndex(Index);
  setEditText(itemText(Index));
}

void TComboBox::ClearItems() {
  const QSignalBlocker block(this);
  const QString text = currentText();
  clear();
  setEditText(text);
}

void TComboBox::AddItem(const std::string& Item) {
  const QSignalBlocker block(this);
  const QString text = currentText();
  const int index = currentIndex();
  addItem(Q(Item));
  // Qt selects the first entry added to an empty list; the selection stays as it was.
  if (currentIndex() != index) {
    setCurrentIndex(index);
  }
  setEditText(text);
}

int TComboBox::IndexOf(const std::string& Item) const {
  for (int i = 0; i < count(); ++i) {
    if (SameText(itemText(i).toStdString(), Item)) {
      return i;
    }
  }
  return -1;
}

std::vector<std::string> TComboBox::Items() const {
  std::vector<std::string> items;
  for (int i = 0; i < count(); ++i) {
    items.push_back(itemText(i).toStdString());
  }
  return items;
}

// --- TStringGrid ----------------------------------------------------------------------------

TStringGrid::TStringGrid(QWidget* Parent) : QTableWidget(Parent) {
  setColumnCount(2);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  horizontalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setDefaultSectionSize(160);
  verticalHeader()->setDefaultSectionSize(18);
  horizontalHeader()->setStretchLastSection(false);
  setShowGrid(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setWordWrap(false);
  // Tab moving from cell to cell would keep keyboard users inside the grid for good: it wraps
  // from the last cell to the first, and Ctrl+Tab would never reach the page control.
  setTabKeyNavigation(false);
  SetRowCount(5);
}

void TStringGrid::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) {
  // Tab in a cell's editor asks for the next cell's editor; it leaves the grid instead, as Tab
  // does anywhere else in the grid. The typed value is committed before the editor closes.
  const bool leave = Hint == QAbstractItemDelegate::EditNextItem ||
                     Hint == QAbstractItemDelegate::EditPreviousItem;
  QTableWidget::closeEditor(Editor, leave ? QAbstractItemDelegate::NoHint : Hint);
  if (leave) {
    focusNextPrevChild(Hint == QAbstractItemDelegate::EditNextItem);
  }
}

void TStringGrid::SetRowCount(int Count) {
  const int rows = Count < 1 ? 1 : Count;
  const int before = rowCount();
  setRowCount(rows);
  for (int row = before; row < rows; ++row) {
    auto* name = new QTableWidgetItem;
    // The name column is fixed: drawn like a header, never edited or selected.
    name->setFlags(Qt::ItemIsEnabled);
    name->setBackground(palette().button());
    name->setForeground(palette().buttonText());
    setItem(row, 0, name);
    for (int col = 1; col < columnCount(); ++col) {
      setItem(row, col, new QTableWidgetItem);
    }
  }
}

void TStringGrid::SetColCount(int Count) {
  const int cols = Count < 2 ? 2 : Count;
  const int before = columnCount();
  setColumnCount(cols);
  for (int row = 0; row < rowCount(); ++row) {
    for (int col = before; col < cols; ++col) {
      setItem(row, col, new QTableWidgetItem);
    }
  }
}

std::string TStringGrid::Cells(int Col, int Row) const {
  const QTableWidgetItem* cell = item(Row, Col);
  return cell ? cell->text().toStdString() : std::string();
}

void TStringGrid::SetCells(int Col, int Row, const std::string& Value) {
  if (QTableWidgetItem* cell = item(Row, Col)) {
    cell->setText(Q(Value));
  }
}

// --- TFileDialog ----------------------------------------------------------------------------

TFileDialog::TFileDialog(QObject* Parent, TKind Kind) : QObject(Parent), Kind(Kind) {}

bool TFileDialog::Execute(QWidget* Owner) {
  QString chosen = FileName.isEmpty() ? InitialDir : FileName;
  const bool ok = Kind == TKind::Open ? Dialogs().OpenFile(Owner, Filter, DefaultExt, chosen)
                                      : Dialogs().SaveFile(Owner, Filter, DefaultExt, chosen);
  if (ok) {
    FileName = chosen;
  }
  return ok;
}

// --- TSecurityDialog ------------------------------------------------------------------------

TSecurityDialog::TSecurityDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("SecurityDialog");
  setWindowTitle("Security");
  edUser = Named(new QLineEdit(this), "edUser");
  edUser->setPlaceholderText("none");
  cbPasswordType = Named(new QComboBox(this), "cbPasswordType");
  for (const TPasswordType type : {TPasswordType::Digest, TPasswordType::Text}) {
    cbPasswordType->addItem(Q(std::string(PasswordTypeText(type))));
  }
  auto* note = new QLabel(Q(std::string("The password is taken from ") + PasswordVariable +
                            " or asked when a run starts; it is never saved."),
                          this);
  note->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QFormLayout(this);
  layout->addRow("&User name:", edUser);
  layout->addRow("Password &type:", cbPasswordType);
  layout->addRow(note);
  layout->addRow(buttons);
}

std::string TSecurityDialog::User() const {
  return edUser->text().trimmed().toStdString();
}

TPasswordType TSecurityDialog::PasswordType() const {
  return PasswordTypeFromText(cbPasswordType->currentText().toStdString())
      .value_or(TPasswordType::Digest);
}

void TSecurityDialog::SetValues(const std::string& User, TPasswordType Type) {
  edUser->setText(Q(User));
  cbPasswordType->setCurrentIndex(Type == TPasswordType::Text ? 1 : 0);
}

// --- TForm1 ---------------------------------------------------------------------------------

TForm1::TForm1(TForm1Options Options, QWidget* Parent)
    : QWidget(Parent, Qt::Window), options_(std::move(Options)) {
  setObjectName("Form1");
  QFont font("MS Sans Serif");
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  resize(kFormClient);

  WSDLReader = std::make_unique<TWSDLReader>(nullptr);
  WSDLReader->SetName("WSDLReader");
  // SOAP 1.2 ports are listed beside the SOAP 1.1 ones, as the command line reads them.
  WSDLReader->SetIncludeSoap12(true);

  auto* form = new TAnchors(this, kFormClient);
  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  form->Place(PageControl1, {5, 3, 565, 433}, akLeft | akTop | akRight | akBottom);
  TabSheet1 = Named(new QWidget, "TabSheet1");
  TabSheet2 = Named(new QWidget, "TabSheet2");
  PageControl1->addTab(TabSheet1, "Parameters");
  PageControl1->addTab(TabSheet2, "Results");

  Memo = Named(new QPlainTextEdit(TabSheet2), "Memo");
  Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* fill = new QVBoxLayout(TabSheet2);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(Memo);
  // Under the log: how long a call may take (kept in the test), the last run's call times, and
  // Stop, where the log of a run under way is shown.
  auto* runRow = new QHBoxLayout;
  runRow->setContentsMargins(4, 2, 4, 4);
  Label9 = Named(new QLabel("Time-o&ut per call:", TabSheet2), "Label9");
  seTimeout = Named(new QDoubleSpinBox(TabSheet2), "seTimeout");
  seTimeout->setRange(0, 86400);
  seTimeout->setDecimals(1);
  seTimeout->setSuffix(" s");
  seTimeout->setSpecialValueText("none");
  seTimeout->setToolTip("Seconds one call may take, connecting included; a slower call fails "
                        "the run. None: the processor's own time-out");
  Label9->setBuddy(seTimeout);
  lTiming = Named(new QLabel(TabSheet2), "lTiming");
  bStop = Named(new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), "S&top", TabSheet2),
                "bStop");
  bStop->setEnabled(false);
  bStop->setToolTip("End the run before its next call");
  runRow->addWidget(Label9);
  runRow->addWidget(seTimeout);
  runRow->addSpacing(8);
  runRow->addWidget(lTiming, 1);
  runRow->addWidget(bStop);
  fill->addLayout(runRow);

  OpenDialog1 = new TFileDialog(this, TFileDialog::TKind::Open);
  OpenDialog1->setObjectName("OpenDialog1");
  SaveDialog1 = new TFileDialog(this, TFileDialog::TKind::Save);
  SaveDialog1->setObjectName("SaveDialog1");
  for (TFileDialog* d : {OpenDialog1, SaveDialog1}) {
    d->Filter = TestFileFilter;
    d->DefaultExt = TestFileExtension;
  }
  SaveDialog2 = new TFileDialog(this, TFileDialog::TKind::Save);
  SaveDialog2->setObjectName("SaveDialog2");
  SaveDialog2->Filter = "Text|*.txt";
  SaveDialog2->DefaultExt = "txt";

  auto* page = new TAnchors(TabSheet1, kPageClient);
  Label1 = Named(new QLabel("WSDL U&RI:", TabSheet1), "Label1");
  Label2 = Named(new QLabel("&Service:", TabSheet1), "Label2");
  Label3 = Named(new QLabel("&Port:", TabSheet1), "Label3");
  Label4 = Named(new QLabel("&Operation:", TabSheet1), "Label4");
  Label5 = Named(new QLabel("P&arameters:", TabSheet1), "Label5");
  Label8 = Named(new QLabel("Cyc&les:", TabSheet1), "Label8");
  const struct {
    QLabel* Label;
    QRect Place;
    unsigned Anchors;
  } labels[] = {
      {Label1, {5, 24, 57, 13}, akLeft | akTop},  {Label2, {23, 61, 39, 13}, akLeft | akTop},
      {Label3, {40, 86, 22, 13}, akLeft | akTop}, {Label4, {13, 111, 49, 13}, akLeft | akTop},
      {Label5, {6, 140, 56, 13}, akLeft | akTop}, {Label8, {28, 374, 34, 13}, akLeft | akBottom}};
  // The labels end next to their controls. Where the font in use needs more room than the
  // design gives a label, the column of controls moves right by what the widest one lacks.
  int indent = 0;
  for (const auto& l : labels) {
    indent = std::max(indent, l.Label->sizeHint().width() - (l.Place.right() + 1 - 2));
  }
  for (const auto& l : labels) {
    QRect place = l.Place;
    const QSize hint = l.Label->sizeHint();
    place.setRight(place.right() + indent);
    place.setLeft(std::min(place.left() + indent, place.right() + 1 - hint.width()));
    if (hint.height() > place.height()) {
      place.setTop(place.top() - (hint.height() - place.height()) / 2);
      place.setHeight(hint.height());
    }
    l.Label->setAlignment(Qt::AlignRight | (l.Label == Label5 ? Qt::AlignTop : Qt::AlignVCenter));
    page->Place(l.Label, place, l.Anchors);
  }
  auto column = [&](QWidget* Control, QRect Place, unsigned Anchors) {
    if (Anchors & akRight) {
      Place.setLeft(Place.left() + indent); // the right edge stays
    } else {
      Place.translate(indent, 0);
    }
    page->Place(Control, Place, Anchors);
  };
  auto combo = [&](const char* Name, QRect Place) {
    TComboBox* c = Named(new TComboBox(TabSheet1), Name);
    column(c, Place, akLeft | akTop | akRight);
    return c;
  };
  cbURI = combo("cbURI", {66, 20, 393, 21});
  bConnect =
      Named(new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), "&Connect", TabSheet1),
            "bConnect");
  page->Place(bConnect, {466, 18, 84, 25}, akTop | akRight);
  cbService = combo("cbService", {66, 57, 484, 21});
  cbPort = combo("cbPort", {66, 82, 484, 21});
  cbOperation = combo("cbOperation", {66, 107, 484, 21});
  sgParams = Named(new TStringGrid(TabSheet1), "sgParams");
  sgParams->SetColCount(3);
  MarkExpectedCells();
  column(sgParams, {66, 140, 484, 220}, akLeft | akTop | akRight | akBottom);
  seCycles = Named(new QSpinBox(TabSheet1), "seCycles");
  seCycles->setRange(MinCycles, MaxCycles);
  seCycles->setValue(1);
  seCycles->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  column(seCycles, {67, 369, 73, 22}, akLeft | akBottom);
  bExecute =
      Named(new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), "&Execute", TabSheet1),
            "bExecute");
  column(bExecute, {145, 368, 75, 25}, akLeft | akBottom);
  Label6 = Named(new QLabel("SOAP&Action:", TabSheet1), "Label6");
  Label6->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  column(Label6, {224, 372, 62, 17}, akLeft | akBottom);
  cbSoapAction = Named(new TComboBox(TabSheet1), "cbSoapAction");
  for (const char* choice : kSoapActionChoices) {
    cbSoapAction->AddItem(choice);
  }
  cbSoapAction->SetItemIndex(0);
  cbSoapAction->setToolTip("The binding's default is the WSDL's soapAction, or the tester's rule "
                           "for rpc/encoded operations; any other text is sent as it stands");
  column(cbSoapAction, {290, 370, 100, 21}, akLeft | akBottom);
  Label7 = Named(new QLabel("E&ndpoint:", TabSheet1), "Label7");
  Label7->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  column(Label7, {394, 372, 48, 17}, akLeft | akBottom);
  edEndpoint = Named(new QLineEdit(TabSheet1), "edEndpoint");
  edEndpoint->setPlaceholderText("the port's address");
  edEndpoint->setToolTip("Where calls go; empty: the port's address, or the WSDL URI for "
                         "rpc/encoded operations");
  column(edEndpoint, {446, 370, 104, 21}, akLeft | akRight | akBottom);
  Label6->setBuddy(cbSoapAction);
  Label7->setBuddy(edEndpoint);
  // The access letters of the labels move to the control beside them.
  Label1->setBuddy(cbURI);
  Label2->setBuddy(cbService);
  Label3->setBuddy(cbPort);
  Label4->setBuddy(cbOperation);
  Label5->setBuddy(sgParams);
  Label8->setBuddy(seCycles);

  bOK = Named(new QPushButton("OK", this), "bOK");
  form->Place(bOK, {495, 442, 75, 25}, akRight | akBottom);
  Button4 =
      Named(new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), "Save Test", this),
            "Button4");
  form->Place(Button4, {6, 442, 88, 25}, akLeft | akBottom);
  bLoad =
      Named(new QPushButton(style()->standardIcon(QStyle::SP_DialogOpenButton), "Load Test", this),
            "bLoad");
  form->Place(bLoad, {102, 442, 88, 25}, akLeft | akBottom);
  cbReloadAllInfo = Named(new QCheckBox("Reload All Info", this), "cbReloadAllInfo");
  form->Place(cbReloadAllInfo,
              {198, 446, std::max(97, cbReloadAllInfo->sizeHint().width()),
               std::max(17, cbReloadAllInfo->sizeHint().height())},
              akLeft | akBottom);
  cbReloadAllInfo->setChecked(false);
  // Beside OK, in the row's free space: none of the form's own controls moves for it.
  bSecurity = Named(new QPushButton("Securit&y...", this), "bSecurity");
  form->Place(bSecurity, {402, 442, 88, 25}, akRight | akBottom);
  SetCredentials("", TPasswordType::Digest);

  // The load run makes the same test as Execute, taken from the controls when it starts.
  TabLoad = Named(new TLoadPage(this, [this] { return TestForRun(); }), "TabLoad");
  PageControl1->addTab(TabLoad, "Load");

  TabExchange = Named(new QWidget, "TabExchange");
  PageControl1->addTab(TabExchange, "Exchange");
  lExchange = Named(new QLabel("No call made yet", TabExchange), "lExchange");
  memoExchange = Named(new QPlainTextEdit(TabExchange), "memoExchange");
  memoExchange->setReadOnly(true);
  memoExchange->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoExchange->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  bCopyExchange = Named(new QPushButton("&Copy", TabExchange), "bCopyExchange");
  bSaveExchange = Named(
      new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), "Sa&ve...", TabExchange),
      "bSaveExchange");
  auto* exchange = new QVBoxLayout(TabExchange);
  exchange->setContentsMargins(4, 4, 4, 4);
  exchange->addWidget(lExchange);
  exchange->addWidget(memoExchange, 1);
  auto* exchangeButtons = new QHBoxLayout;
  exchangeButtons->addWidget(bCopyExchange);
  exchangeButtons->addWidget(bSaveExchange);
  exchangeButtons->addStretch(1);
  exchange->addLayout(exchangeButtons);
  bCopyExchange->setEnabled(false);
  bSaveExchange->setEnabled(false);

  QWidget* order[] = {PageControl1, cbURI,        bConnect,        cbService,
                      cbPort,       cbOperation,  sgParams,        seCycles,
                      bExecute,     cbSoapAction, edEndpoint,      bOK,
                      Button4,      bLoad,        cbReloadAllInfo, bSecurity};
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    QWidget::setTabOrder(order[i], order[i + 1]);
  }

  connect(bConnect, &QPushButton::clicked, this, Guarded([this] { bConnectClick(); }));
  connect(bExecute, &QPushButton::clicked, this, Guarded([this] { bExecuteClick(); }));
  connect(bOK, &QPushButton::clicked, this, Guarded([this] { bOKClick(); }));
  connect(Button4, &QPushButton::clicked, this, Guarded([this] { Button4Click(); }));
  connect(bLoad, &QPushButton::clicked, this, Guarded([this] { bLoadClick(); }));
  connect(bSecurity, &QPushButton::clicked, this, Guarded([this] { bSecurityClick(); }));
  connect(bStop, &QPushButton::clicked, this, Guarded([this] { bStopClick(); }));
  connect(bCopyExchange, &QPushButton::clicked, this, Guarded([this] { bCopyExchangeClick(); }));
  connect(bSaveExchange, &QPushButton::clicked, this, Guarded([this] { bSaveExchangeClick(); }));
  cbService->OnChange = Guarded([this] { cbServiceChange(); });
  cbPort->OnChange = Guarded([this] { cbPortChange(); });
  cbOperation->OnChange = Guarded([this] { cbOperationChange(); });

  Guarded([this] { FormCreate(); })();
  cbURI->setFocus();
  CentreOnFirstShow(this);
}

TForm1::~TForm1() {
  Guarded([this] { FormDestroy(); })();
}

void TForm1::FormCreate() {
  setWindowTitle(TApplication::Title());
  QString folder = Q(options_.ExecutableDir);
  if (!folder.endsWith('/')) {
    folder += '/';
  }
  OpenDialog1->InitialDir = folder;
  SaveDialog1->InitialDir = folder;
  std::vector<std::string> history;
  try {
    history = ReadUriHistory(options_.HistoryFile);
  } catch (...) {
    keepHistoryFile_ = true;
    throw;
  }
  cbURI->ClearItems();
  for (const std::string& uri : history) {
    cbURI->AddItem(uri);
  }
}

void TForm1::FormDestroy() {
  if (!keepHistoryFile_) {
    WriteUriHistory(options_.HistoryFile, cbURI->Items());
  }
}

TService* TForm1::SelectedService() const {
  return WSDLReader->Items(cbService->ItemIndex());
}

TPort* TForm1::SelectedPort() const {
  return SelectedService()->GetItems(cbPort->ItemIndex());
}

TOperation* TForm1::SelectedOperation() const {
  return SelectedPort()->GetItems(cbOperation->ItemIndex());
}

void TForm1::bConnectClick() {
  setWindowTitle(TApplication::Title() + " - Reading WSDL file. Please Wait...");
  RepaintNow();
  const TRestoreCaption restore(this);
  for (TComboBox* list : {cbService, cbPort, cbOperation}) {
    list->SetText("");
    list->ClearItems();
  }
  const std::string uri = cbURI->Text();
  view_.reset();
  // The lists and the calls' bindings come from one read of the document.
  WSDLReader->Read(uri, [this](IWSDLReader& reader, const std::string& location) {
    view_ = wsdlschema::LoadWithSchemaView(location, reader);
  });
  if (cbURI->IndexOf(uri) < 0) {
    cbURI->AddItem(uri);
  }
  for (int i = 0; i < WSDLReader->Count(); ++i) {
    cbService->AddItem(Utf16ToUtf8(WSDLReader->Items(i)->Name));
  }
}

void TForm1::cbServiceChange() {
  cbPort->ClearItems();
  cbOperation->ClearItems();
  const TService* service = SelectedService();
  for (int i = 0; i < service->Count(); ++i) {
    cbPort->AddItem(Utf16ToUtf8(service->GetItems(i)->Name));
  }
}

void TForm1::cbPortChange() {
  cbOperation->ClearItems();
  const TPort* port = SelectedPort();
  for (int i = 0; i < port->Count(); ++i) {
    cbOperation->AddItem(Utf16ToUtf8(port->GetItems(i)->Name));
  }
}

void TForm1::cbOperationChange() {
  const TOperation* operation = SelectedOperation();
  // A document or rpc/literal operation lists what its binding sends; the model's mappers list
  // only the message parts (the wrappers, for a wrapped operation).
  const auto binding = CurrentBinding();
  if (binding && !binding->TesterShaped()) {
    const std::vector<TGridRow> rows = BindingGridRows(*binding);
    sgParams->SetRowCount(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
      sgParams->SetCells(0, static_cast<int>(i), rows[i].Name);
      sgParams->SetCells(1, static_cast<int>(i), rows[i].Value);
    }
  } else {
    sgParams->SetRowCount(operation->Count());
    for (int i = 0; i < operation->Count(); ++i) {
      const TMapper* mapper = operation->GetItems(i);
      const std::string name = Utf16ToUtf8(mapper->PartName);
      sgParams->SetCells(0, i, mapper->IsInput == 0 ? "OUT " + name : name);
      sgParams->SetCells(1, i, "");
    }
  }
  // Another operation: what was expected of the last one's outputs goes with it.
  SetExpectations({});
}

std::shared_ptr<const TBindingCall> TForm1::CurrentBinding() const {
  if (!view_) {
    return nullptr;
  }
  try {
    return FindBindingCall(*view_, cbService->Text(), cbPort->Text(), cbOperation->Text());
  } catch (const Exception&) {
    return nullptr;
  }
}

std::string TForm1::SoapActionChoice() const {
  const std::string text = cbSoapAction->Text();
  const int entry = cbSoapAction->IndexOf(text);
  return entry == 0 || text.empty() ? std::string()
         : entry == 1               ? std::string(SoapActionTesterRule)
         : entry == 2               ? std::string(SoapActionFromWsdl)
                                    : text;
}

void TForm1::SetSoapActionChoice(const std::string& Choice) {
  if (Choice.empty()) {
    cbSoapAction->SetItemIndex(0);
  } else if (Choice == SoapActionTesterRule) {
    cbSoapAction->SetItemIndex(1);
  } else if (Choice == SoapActionFromWsdl) {
    cbSoapAction->SetItemIndex(2);
  } else {
    cbSoapAction->SetItemIndex(-1);
    cbSoapAction->SetText(Choice);
  }
}

TStressTest TForm1::CurrentTest() const {
  TStressTest test;
  test.URI = cbURI->Text();
  test.Service = cbService->Text();
  test.Port = cbPort->Text();
  test.Operation = cbOperation->Text();
  for (int row = 0; row < sgParams->RowCount(); ++row) {
    test.Rows.push_back({sgParams->Cells(0, row), sgParams->Cells(1, row)});
  }
  // The text as typed: a count typed below the minimum and not yet corrected is what runs.
  test.Cycles = CyclesFromText(seCycles->cleanText().toStdString());
  test.SoapAction = SoapActionChoice();
  test.Endpoint = edEndpoint->text().trimmed().toStdString();
  test.Binding = CurrentBinding();
  test.User = user_;
  test.PasswordType = passwordType_;
  test.TimeoutSeconds = seTimeout->value();
  test.Expectations = Expectations();
  return test;
}

TStressTest TForm1::TestForRun() {
  TStressTest test = CurrentTest();
  if (test.User.empty()) {
    return test;
  }
  if (const auto password = PasswordFromEnvironment()) {
    test.Password = *password;
    return test;
  }
  if (!password_) {
    QString typed;
    if (!Dialogs().Password(this, Q("Password for user \"" + test.User + "\":"), typed)) {
      throw EAbort(); // the user said no: nothing to report
    }
    password_ = typed.toStdString();
  }
  test.Password = *password_;
  return test;
}

void TForm1::SetCredentials(const std::string& User, TPasswordType Type) {
  if (User != user_) {
    password_.reset(); // a password belongs to the user it was typed for
  }
  user_ = User;
  passwordType_ = Type;
  bSecurity->setToolTip(user_.empty() ? QString("No WS-Security user name")
                                      : Q("User \"" + user_ + "\", password sent as " +
                                          std::string(PasswordTypeText(passwordType_))));
}

void TForm1::bSecurityClick() {
  TSecurityDialog dialog(this);
  dialog.SetValues(user_, passwordType_);
  if (dialog.exec() == QDialog::Accepted) {
    SetCredentials(dialog.User(), dialog.PasswordType());
  }
}

void TForm1::AddLogLine(const std::string& Text) {
  Memo->appendPlainText(Q(Text));
}

void TForm1::bExecuteClick() {
  if (running_) {
    return; // one run at a time; the button is off meanwhile
  }
  // Asked before anything is shown as running: a cancelled prompt leaves the window as it was.
  const TStressTest test = TestForRun();
  PageControl1->setCurrentIndex(1);
  RepaintNow();
  // The run goes on a thread of its own, and everything it reports comes back to the window's
  // thread as queued calls, in the order it was made; the window meanwhile handles its events,
  // Stop among them. The last queued call ends the wait, after every line before it was shown.
  class TQueuedLog : public IStressLog {
  public:
    explicit TQueuedLog(TForm1& Form) : form_(Form) {}
    void AddLogLine(const std::string& Text) override {
      endsInCycleFailure_ =
          Text.starts_with("Cycle ") && Text.find(" failed: ") != std::string::npos;
      QMetaObject::invokeMethod(
          &form_, [form = &form_, Text] { form->AddLogLine(Text); }, Qt::QueuedConnection);
    }
    void RunCompleted() override {
      QMetaObject::invokeMethod(
          &form_, [form = &form_] { form->setWindowTitle(TApplication::Title()); },
          Qt::QueuedConnection);
    }

    // Read after the run's thread has ended.
    bool EndsInCycleFailure() const { return endsInCycleFailure_; }

  private:
    TForm1& form_;
    bool endsInCycleFailure_ = false;
  } log(*this);
  TStressRunControl control;
  control.Stop = &stop_;
  control.OnExchange = [this](const TStressExchange& Exchange) {
    QMetaObject::invokeMethod(
        this, [this, Exchange] { ShowExchange(Exchange); }, Qt::QueuedConnection);
  };
  stop_ = false;
  lTiming->clear();
  SetRunning(true);
  TStressRunResult result;
  std::exception_ptr error;
  QEventLoop wait;
  std::thread worker([&] {
    try {
      result = RunStressTest(test, log, SystemRunClock(), control);
    } catch (...) {
      error = std::current_exception();
    }
    QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
  });
  wait.exec();
  worker.join();
  SetRunning(false);
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      // A failure inside a cycle is in the log already; one before the first call is not.
      if (!log.EndsInCycleFailure()) {
        AddLogLine("Stress test failed: " + StressErrorText(e));
      }
    } catch (...) {
    }
  } else {
    lTiming->setText(Q(CallTimingText(result)));
  }
  if (closeAfterRun_) {
    closeAfterRun_ = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
  if (error) {
    std::rethrow_exception(error);
  }
}

void TForm1::bStopClick() {
  stop_ = true;
  bStop->setEnabled(false);
}

void TForm1::SetRunning(bool Running) {
  running_ = Running;
  bStop->setEnabled(Running);
  // What could start another action, or change the test under the run, waits for its end.
  for (QWidget* w : std::initializer_list<QWidget*>{bExecute, bConnect, bLoad, Button4, bSecurity,
                                                    seTimeout, TabLoad}) {
    w->setEnabled(!Running);
  }
}

void TForm1::closeEvent(QCloseEvent* Event) {
  if (running_) {
    // The run ends before its next call and the window closes then; the run's thread never
    // outlives the window.
    stop_ = true;
    closeAfterRun_ = true;
    Event->ignore();
    return;
  }
  QWidget::closeEvent(Event);
}

void TForm1::ShowExchange(const TStressExchange& Exchange) {
  lExchange->setText(Q("Cycle " + std::to_string(Exchange.Cycle) +
                       (Exchange.Failed ? " (failed)" : "") + ": request and answer"));
  memoExchange->setPlainText(Q(Exchange.Text));
  bCopyExchange->setEnabled(true);
  bSaveExchange->setEnabled(true);
}

void TForm1::bCopyExchangeClick() {
  QApplication::clipboard()->setText(memoExchange->toPlainText());
}

void TForm1::bSaveExchangeClick() {
  if (!SaveDialog2->Execute(this)) {
    return;
  }
  const std::string file = SaveDialog2->FileName.toStdString();
  try {
    ReplaceFileContent(file, memoExchange->toPlainText().toStdString());
  } catch (const EInOutError& e) {
    throw EFCreateError("Cannot create file \"" + file + "\". " + e.Message());
  }
}

void TForm1::MarkExpectedCells() {
  for (int row = 0; row < sgParams->RowCount(); ++row) {
    QTableWidgetItem* cell = sgParams->item(row, ExpectedColumn);
    if (!cell) {
      continue;
    }
    if (IsOutputRow(sgParams->Cells(0, row))) {
      cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
      cell->setBackground(palette().base());
      cell->setToolTip("Expected: the text this output must hold after every call, or ~ and a "
                       "regular expression its whole text must match; empty: anything");
    } else {
      // An input has nothing to expect: the cell is drawn as the fixed column is.
      cell->setText(QString());
      cell->setFlags(Qt::ItemIsEnabled);
      cell->setBackground(palette().button());
      cell->setToolTip(QString());
    }
  }
}

void TForm1::SetExpectations(const std::vector<std::string>& Expectations) {
  otherExpectations_.clear();
  for (int row = 0; row < sgParams->RowCount(); ++row) {
    sgParams->SetCells(ExpectedColumn, row, "");
  }
  MarkExpectedCells();
  for (const std::string& e : Expectations) {
    bool shown = false;
    for (int row = 0; row < sgParams->RowCount() && !shown; ++row) {
      const std::string name = sgParams->Cells(0, row);
      if (!IsOutputRow(name) || !sgParams->Cells(ExpectedColumn, row).empty()) {
        continue;
      }
      if (const auto cell = CellOfExpectation(OutputName(name), e)) {
        sgParams->SetCells(ExpectedColumn, row, *cell);
        shown = true;
      }
    }
    if (!shown) {
      otherExpectations_.push_back(e);
    }
  }
}

std::vector<std::string> TForm1::Expectations() const {
  std::vector<std::string> all;
  for (int row = 0; row < sgParams->RowCount(); ++row) {
    const std::string name = sgParams->Cells(0, row);
    if (IsOutputRow(name)) {
      if (auto e = ExpectationOfCell(OutputName(name), sgParams->Cells(ExpectedColumn, row))) {
        all.push_back(std::move(*e));
      }
    }
  }
  all.insert(all.end(), otherExpectations_.begin(), otherExpectations_.end());
  return all;
}

void TForm1::bOKClick() {
  close();
}

void TForm1::Button4Click() {
  if (SaveDialog1->Execute(this)) {
    SaveTest(SaveDialog1->FileName.toStdString());
  }
}

void TForm1::bLoadClick() {
  if (OpenDialog1->Execute(this)) {
    LoadTest(OpenDialog1->FileName.toStdString());
  }
}

void TForm1::SaveTest(const std::string& FileName) {
  // Read first: a figure on the Load page that is not a number leaves the file as it was.
  const TLoadPageOptions load = TabLoad->Options();
  TStressTest current = CurrentTest();
  TStressTestFile test{
      std::move(current.URI),        std::move(current.Service),  std::move(current.Port),
      std::move(current.Operation),  std::move(current.Rows),     seCycles->value(),
      std::move(current.SoapAction), std::move(current.Endpoint), std::move(current.User),
      current.PasswordType,          current.TimeoutSeconds,      std::move(current.Expectations)};
  SaveStressTestFile(FileName, test);
  SaveLoadOptions(FileName, load);
}

void TForm1::LoadTest(const std::string& FileName) {
  const TStressTestFile test = LoadStressTestFile(FileName);
  if (cbReloadAllInfo->isChecked()) {
    cbURI->SetText(test.URI);
    // As a click on Connect would, but an error here ends the load.
    bConnectClick();
    // The model's lookups name what the WSDL lacks and what it has; the lists then take the
    // names as the document spells them, so the test's letter case does not matter.
    // An error leaves the lists holding what was picked so far.
    const TService& service = WSDLReader->FindService(test.Service);
    cbService->SetItemIndex(cbService->IndexOf(Utf16ToUtf8(service.Name)));
    cbServiceChange();
    const TPort& port = service.FindPort(test.Port);
    cbPort->SetItemIndex(cbPort->IndexOf(Utf16ToUtf8(port.Name)));
    cbPortChange();
    const TOperation& operation = port.FindOperation(test.Operation);
    cbOperation->SetItemIndex(cbOperation->IndexOf(Utf16ToUtf8(operation.Name)));
    cbOperationChange();
  } else {
    cbURI->SetText(test.URI);
    cbService->SetText(test.Service);
    cbPort->SetText(test.Port);
    cbOperation->SetText(test.Operation);
  }
  sgParams->SetRowCount(static_cast<int>(test.Parameters.size()));
  for (size_t i = 0; i < test.Parameters.size(); ++i) {
    sgParams->SetCells(0, static_cast<int>(i), test.Parameters[i].Name);
    sgParams->SetCells(1, static_cast<int>(i), test.Parameters[i].Value);
  }
  seCycles->setValue(ClampCycles(test.Cycles));
  SetSoapActionChoice(test.SoapAction);
  edEndpoint->setText(Q(test.Endpoint));
  SetCredentials(test.User, test.PasswordType);
  seTimeout->setValue(test.TimeoutSeconds);
  SetExpectations(test.Expectations);
  TabLoad->SetOptions(LoadLoadOptions(FileName));
}

} // namespace narvo
