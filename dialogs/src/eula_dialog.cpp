// The licence abstract dialog, its pages and its password dialogs.
#include "kip/dialogs/eula_dialog.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QItemSelectionModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "kip/app/alerts.h"
#include "kip/app/system_locales.h"
#include "kip/app/win_table_view.h"
#include "kip/dialogs/font_info_dialog.h"
#include "kip/epar/manager.h"
#include "kip/formats/epar_data_sources.h"
#include "kip/formats/epar_font_data.h"
#include "kip/formats/epar_warnings.h"
#include "kip/model/model.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

namespace k = epar::kind;
namespace v = epar::value;
// Permission entries and information entries are kept under separate key groups, so P() and I()
// must not be swapped: the same kind under the other group makes a different key.
constexpr uint32_t P(uint16_t kind) { return epar::MakeKey(epar::kPermissions, kind); }
constexpr uint32_t I(uint16_t kind) { return epar::MakeKey(epar::kInformations, kind); }

// Empty by default, in which case RunPasswordDialog leaves the dialog to the user.
std::function<void(QDialog*)> gPasswordDriver;

const char* const kIncorrect = "The password you typed is incorrect. Please retype your current password.";
const char* const kMismatch = "The passwords you typed do not match. Please retype the new password.";

// Overwrites a text's bytes before it is let go.
void Wipe(std::string& text) {
  // The bytes have to be overwritten before clear(), which on its own drops the length and leaves
  // the old characters in the buffer.
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}
void Wipe(QString& text) {
  text.fill(QChar(0));
  text.clear();
}

// Gives the password hash of the working document. A missing document, section or string all come
// back as "", and the callers read that as "no password set".
std::string StoredHash() {
  const auto& doc = EPARWorkingDocument();
  if (!doc) return {};
  auto section = doc->GetSection(epar::kPasswordKey, 0);
  auto text = section ? section->GetString(epar::kEnglish) : nullptr;
  const char* utf8 = text ? text->Utf8() : nullptr;
  return utf8 ? std::string(utf8) : std::string();
}

// The hash of a typed password ("" for an empty one); the copy is wiped.
std::string HashOf(const std::string& typed) {
  if (typed.empty()) return {};
  // Checking and storing a password both pass through this cut, so an overlong password is
  // shortened the same way each time and still matches itself. A failed hash comes back as "",
  // which is why callers test for an empty hash before they compare.
  auto password = epar::UString::FromUtf8(CutUtf8(typed, 261).c_str());
  auto hash = epar::EPARManager::Instance().HashPassword(password);
  password->Fill(0);
  const char* utf8 = hash ? hash->Utf8() : nullptr;
  return utf8 ? std::string(utf8) : std::string();
}

void PasswordAlert(const char* key) { AlertShow(0x20, nullptr, nullptr, nullptr, key, nullptr, {}); }

// Hands the typed text over as UTF-8 and wipes the intermediate QString. The returned string
// belongs to the caller, who has to wipe it after use.
std::string Typed(QLineEdit* edit) {
  QString text = edit->text();
  std::string out = text.toStdString();
  Wipe(text);
  return out;
}

void Empty(QLineEdit* edit) {
  edit->clear();
  edit->setFocus();
}

// The value popups' entries and the unit popups'.
const QStringList kPermissionChoices = {"Not Applicable", "None", "All", "Allowed", "Disallowed"};
// The order is fixed by UnitsNumberToChoice and UnitsChoiceToNumber, which count these entries
// from 1: 1 is "Not Applicable", 2 "Limited", 3 "Unlimited".
const QStringList kUnitChoices = {"Not Applicable", "Limited", "Unlimited"};

// One row of the units page. The number field has no entry of its own: its item number is popup +
// 8, so "Users:" uses 5 and 13 and "Servers:" uses 9 and 17. BuildUnits and ReadEULADialog both
// count on that distance.
struct Unit {
  int32_t popup;
  uint16_t value;
  const char* name;
};
const Unit kUnits[] = {{5, v::UNIT_USERS, "Users:"},
                       {6, v::UNIT_WORKSTATIONS, "Workstations:"},
                       {7, v::UNIT_DEVICES, "Devices:"},
                       {8, v::UNIT_PRINTERS, "Printers:"},
                       {9, v::UNIT_SERVERS, "Servers:"}};

// One embedding permission with its check box, its popup and the section kind it is stored under.
// The choices need exactly four entries in this order, because the two embedding mappings below
// work on positions 1 to 4; just the wording of the fourth differs by kind.
struct Embedding {
  int32_t check, popup;
  uint16_t kind;
  const char* name;
  QStringList choices;
};
const Embedding kEmbeddings[] = {
    {49, 57, k::DOCUMENT_EMBEDDING, "Document:", {"Not Allowed", "Installable", "Editable", "Print/Preview"}},
    {50, 58, k::VIDEO_EMBEDDING, "Video:", {"Not Allowed", "Installable", "Editable", "Display Only"}},
    {51, 59, k::APPLICATION_EMBEDDING, "Application:", {"Not Allowed", "Installable", "Editable", "Print/Display"}}};

// One part of the link permission. The stored number is the position of the choice counted from 1,
// so reordering the choices would change the meaning of documents already saved.
struct Link {
  int32_t popup;
  uint16_t value;
  QStringList choices;
};
const Link kLinks[] = {{60, v::LINK_TYPE, {"Display/Print", "Edit/Print"}},
                       {61, v::LINK_SOURCE, {"Same Origin", "Root String", "Sub-license"}},
                       {62, v::LINK_METHOD, {"Accessible", "Protected"}}};

// Row n of this list shows page 206 + n of the stack, since the list's row is passed straight on
// as the stack's index. A new page needs its name here at the matching place, as well as a place
// in the loop of BuildPages.
const char* const kPageNames[] = {"Licensing units", "Conversion", "Embeddings",      "Modifications",
                                  "Sharing",         "Meter",      "License transfer", "Site",
                                  "Compression",     "Bundle",     "EULA"};

// The set removes duplicates between the system's list and the fixed ids and returns them in
// ascending order. Ids of 0 or above 0xFFFF are dropped because language ids are handled as 16-bit
// values here, with 0 meaning "no language".
std::vector<uint16_t> Languages() {
  std::set<uint16_t> ids;
  for (uint32_t id : SystemLocaleIds())
    if (id > 0 && id <= 0xFFFF) ids.insert(static_cast<uint16_t>(id));
  // The common translation languages, also where the system lists few.
  for (uint16_t id : {1031, 1036, 1040, 1041, 1043, 1049, 2052, 3082}) ids.insert(id);
  return {ids.begin(), ids.end()};
}

// A language without a known name still gets a distinct entry, for example "Language 1031".
QString LanguageName(uint16_t id) {
  const std::string name = LocaleLanguageName(id);
  return name.empty() ? QStringLiteral("Language %1").arg(id) : QString::fromStdString(name);
}

}  // namespace

// Describes a page with a table of conditions or names. Its widgets are numbered from base: +0 is
// the popup or check box, +1 the table, +2 Add, +3 Remove, +4 the language popup, +5 "Delete
// language" and +6 the duplicates warning. With include set, a check box stands at +0 in place of
// the permission popup.
struct EULADialog::ListPage {
  int32_t page, base;
  uint32_t key;
  bool include;
  const char* column;
  const char* hint;
  const char* duplicates;
};

namespace {
// Pairs each list page with its base number, for code that has to visit all the list pages. It
// must agree with kLists in BuildPages: a page missing here would be neither refreshed nor saved,
// nor detached from its source before that source is destroyed.
const std::vector<std::pair<int32_t, int32_t>> kListPageOf = {{207, 1000}, {209, 1010}, {210, 1020}, {212, 1030},
                                                              {214, 1040}, {215, 1050}, {213, 1060}};
}

// ---- mappings ----

void UnitsNumberToChoice(int32_t number, int32_t* choice, int32_t* quantity) {
  *quantity = 1;
  // 0 stands for "Not Applicable" and -1 for "Unlimited"; every other number is a limit. So 250
  // gives choice 2 with quantity 250, while 0 and -1 leave the quantity at 1 as a starting value
  // for the hidden field.
  if (number == 0) {
    *choice = 1;
  } else if (number == -1) {
    *choice = 3;
  } else {
    *choice = 2;
    *quantity = number;
  }
}

// Reverses UnitsNumberToChoice: choice 3 gives -1, choice 2 the quantity, and any other choice 0.
// The quantity is ignored unless the choice is 2.
int32_t UnitsChoiceToNumber(int32_t choice, int32_t quantity) { return choice == 3 ? -1 : choice == 2 ? quantity : 0; }

// Folds the three display values into choice 4, as each popup has a single entry for them. Unknown
// values fall back to 1, "Not Allowed".
int32_t EmbeddingValueToChoice(uint16_t value) {
  switch (value) {
    case v::EMBED_INSTALLABLE: return 2;
    case v::EMBED_EDITABLE: return 3;
    case v::EMBED_DISPLAY:
    case v::EMBED_PRINT_AND_DISPLAY:
    case v::EMBED_PRINT_AND_REVIEW: return 4;
    default: return 1;
  }
}

// Choice 4 needs the kind to find its value again. A video section holding EMBED_PRINT_AND_REVIEW
// is therefore shown as "Display Only" and becomes EMBED_DISPLAY when it is saved.
uint16_t EmbeddingChoiceToValue(uint16_t kind, int32_t choice) {
  switch (choice) {
    case 2: return v::EMBED_INSTALLABLE;
    case 3: return v::EMBED_EDITABLE;
    case 4:
      return kind == k::DOCUMENT_EMBEDDING      ? v::EMBED_PRINT_AND_REVIEW
             : kind == k::APPLICATION_EMBEDDING ? v::EMBED_PRINT_AND_DISPLAY
                                                : v::EMBED_DISPLAY;
    default: return v::NONE;
  }
}

// ---- passwords ----

bool CheckEnteredPassword(const std::string& typed) {
  const std::string stored = StoredHash();
  bool right;
  if (!typed.empty() && !stored.empty()) {
    std::string hash = HashOf(typed);
    right = !hash.empty() && hash == stored;
    Wipe(hash);
  } else {
    right = typed.empty() && stored.empty();
  }
  if (!right) PasswordAlert(kIncorrect);
  return right;
}

// Tests the old password before comparing the two new ones, so when both are wrong just the
// "incorrect" alert appears. Without a stored password the old one is not looked at. Nothing is
// changed here; ApplyChangedPassword does that afterwards.
bool CheckChangedPassword(const std::string& old, const std::string& typed, const std::string& verify) {
  const std::string stored = StoredHash();
  if (!stored.empty()) {
    std::string hash = HashOf(old);
    const bool right = !hash.empty() && hash == stored;
    Wipe(hash);
    if (!right) {
      PasswordAlert(kIncorrect);
      return false;
    }
  }
  if (typed != verify) {
    PasswordAlert(kMismatch);
    return false;
  }
  return true;
}

// Writes the new password's hash to the working document without asking for the old one, so
// CheckChangedPassword must have passed first. An empty password removes an existing section,
// after which StoredHash returns "". The font itself is not touched until the dialog is saved.
void ApplyChangedPassword(const std::string& password) {
  auto& doc = EPARWorkingDocument();
  if (!doc) return;
  auto section = doc->GetSection(epar::kPasswordKey, 0);
  if (section && password.empty()) {
    doc->RemoveSection(section);
    return;
  }
  if (!section) {
    section = epar::Section::CreateWithKey(epar::kPasswordKey);
    doc->AddSection(section);
  }
  std::string hash = HashOf(password);
  if (hash.empty())
    section->RemoveString(epar::kEnglish);
  else
    section->SetString(epar::UString::FromUtf8(hash.c_str()), epar::kEnglish);
  Wipe(hash);
}

namespace {

// Runs a password dialog modally; the driver (a test) gets it once shown.
int RunPasswordDialog(QDialog& dialog) {
  // exec() blocks until the dialog closes, so the driver is queued beforehand and runs from the
  // event loop that exec() starts. With the dialog as the timer's context, the call is dropped if
  // the dialog is destroyed first.
  if (gPasswordDriver) QTimer::singleShot(0, &dialog, [&dialog] { gPasswordDriver(&dialog); });
  return dialog.exec();
}

QLineEdit* PasswordField(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

}  // namespace

// Runs only while the abstract is locked, since ToggleLock at the end flips the state rather than
// setting it. If no password is stored, OK on an empty field unlocks.
void EULADialog::OpenEnterPassword() {
  QDialog dialog(this);
  dialog.setObjectName("EnterPassword413");
  dialog.setWindowTitle(QStringLiteral("Enter Password"));
  auto* form = new QFormLayout(&dialog);
  QLineEdit* field = PasswordField(&dialog, "5603");
  form->addRow(QStringLiteral("Enter password:"), field);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  // Capturing locals by reference works because exec() keeps this function's frame alive while the
  // handler can run. A wrong password leaves the dialog open with an emptied, focused field for
  // another try.
  connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    std::string typed = Typed(field);
    const bool right = CheckEnteredPassword(typed);
    Wipe(typed);
    Empty(field);
    if (right) dialog.accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (RunPasswordDialog(dialog) == QDialog::Accepted) ToggleLock();
}

void EULADialog::OpenChangePassword() {
  QDialog dialog(this);
  dialog.setObjectName("ChangePassword412");
  dialog.setWindowTitle(QStringLiteral("Change Password"));
  auto* form = new QFormLayout(&dialog);
  QLineEdit* old = PasswordField(&dialog, "5503");
  QLineEdit* typed = PasswordField(&dialog, "5504");
  QLineEdit* verify = PasswordField(&dialog, "5505");
  old->setEnabled(!StoredHash().empty());  // nothing to type without a password
  form->addRow(QStringLiteral("Old password:"), old);
  form->addRow(QStringLiteral("New password:"), typed);
  form->addRow(QStringLiteral("Verify:"), verify);
  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton(QStringLiteral("Change password"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    std::string o = Typed(old), t = Typed(typed), w = Typed(verify);
    // CheckChangedPassword reports only success or failure, not which of the two tests failed. The
    // old password is therefore checked here as well, to know which fields to empty. It has to
    // happen before ApplyChangedPassword replaces the stored hash.
    const bool oldRight = StoredHash().empty() || [&] {
      std::string hash = HashOf(o);
      const bool right = !hash.empty() && hash == StoredHash();
      Wipe(hash);
      return right;
    }();
    const bool ok = CheckChangedPassword(o, t, w);
    if (ok) {
      ApplyChangedPassword(t);
      dialog.accept();
    } else if (!oldRight) {
      Empty(old);
    } else {
      // The old password was right and the new ones differ, so the old one stays and only the new
      // pair is typed again. Empty() moves the focus to the verify field, hence the last call that
      // takes it back to the first of the two.
      typed->clear();
      Empty(verify);
      typed->setFocus();
    }
    Wipe(o), Wipe(t), Wipe(w);
  });
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  RunPasswordDialog(dialog);
  // Reached after Cancel as well, when the handler above may not have emptied anything.
  for (QLineEdit* e : {old, typed, verify}) e->clear();
}

// ---- the dialog ----

EULADialog::EULADialog(Obj font, QWidget* parent) : QDialog(parent), font_(font) {
  setObjectName("EULADialog411");
  std::string name;
  // The name may be missing, and a std::string must not be built from a null pointer; the title
  // then ends after the colon.
  if (const char* n = font ? TagDictGetCStr(font, tag::name) : nullptr) name = n;
  setWindowTitle(QStringLiteral("Electronic EULA Abstract: ") + QString::fromStdString(name));
  locked_ = !StoredHash().empty();
  Build();
}

// Members are destroyed before the QWidget base deletes the child widgets, so sources_ would be
// gone while the tables still pointed into it.
EULADialog::~EULADialog() {
  // The tables let go of their sources before the sources go.
  for (const auto& [page, base] : kListPageOf)
    if (auto* table = itemAs<WinTableView>(base + 1)) table->SetDataSource(nullptr);
}

// Returns null for a number not in use. Callers that use the result without a test rely on Build()
// having created that widget.
QWidget* EULADialog::item(int32_t number) const {
  auto it = items_.find(number);
  return it == items_.end() ? nullptr : it->second;
}

EPARLocaleDataSource* EULADialog::source(int32_t base) const {
  auto it = sources_.find(base);
  return it == sources_.end() ? nullptr : it->second.get();
}

// Creates the frame that stays for the dialog's whole life: page list, stack and bottom row. The
// pages come from BuildPages, which ClearAll runs again. RefreshLocked goes last because it
// reaches for widgets from both parts.
void EULADialog::Build() {
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(new QLabel(QStringLiteral("This electronic abstract is not legally binding. Please see the full "
                                             "EULA for exact license conditions."),
                              this));
  auto* row = new QHBoxLayout;
  list_ = new QListWidget(this);
  Put(3, list_);
  for (const char* page : kPageNames) list_->addItem(QString::fromLatin1(page));
  list_->setMaximumWidth(160);
  pages_ = new QStackedWidget(this);
  Put(555, pages_);
  row->addWidget(list_);
  row->addWidget(pages_, 1);
  outer->addLayout(row);
  auto* bottom = new QHBoxLayout;
  auto* lock = new QPushButton(this);
  Put(5100, lock);
  auto* lockLabel = new QLabel(this);
  Put(5101, lockLabel);
  auto* save = new QPushButton(QStringLiteral("Save"), this);
  Put(1, save);
  auto* clear = new QPushButton(QStringLiteral("Clear all fields"), this);
  Put(5102, clear);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  Put(2, cancel);
  bottom->addWidget(lock);
  bottom->addWidget(lockLabel, 1);
  bottom->addWidget(save);
  bottom->addWidget(clear);
  bottom->addWidget(cancel);
  outer->addLayout(bottom);
  save->setDefault(true);
  // Save just closes the dialog with Accepted. The fields are read afterwards by ReadEULADialog,
  // which OpenEULADialog calls while the dialog object still exists.
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(clear, &QPushButton::clicked, this, [this] { ClearAll(); });
  // Locking takes a single click, while unlocking goes through the password dialog.
  connect(lock, &QPushButton::clicked, this, [this] {
    if (locked_)
      OpenEnterPassword();
    else
      ToggleLock();
  });
  connect(list_, &QListWidget::currentRowChanged, pages_, &QStackedWidget::setCurrentIndex);
  BuildPages();
  list_->setCurrentRow(0);
  list_->setFocus();
  RefreshLocked();
}

// Builds all pages from the working document, replacing any earlier ones. The old pages go before
// sources_ is cleared, because their tables and button handlers hold plain pointers to the
// sources.
void EULADialog::BuildPages() {
  while (pages_->count() > 0) {
    QWidget* w = pages_->widget(0);
    pages_->removeWidget(w);
    delete w;
  }
  // Forgets the numbers of the deleted page widgets so that item() cannot return a dangling
  // pointer. The frame's own items stay: 1, 2, 3, 555 and those from 5100 up. A new page item
  // needs a number from 4 to 5099, and a new frame item one outside it.
  for (auto it = items_.begin(); it != items_.end();)
    it = it->first >= 4 && it->first != 555 && it->first < 5100 ? items_.erase(it) : std::next(it);
  sources_.clear();
  static const ListPage kLists[] = {
      {207, 1000, P(k::CONVERSION), false, "Condition", "Type conversion condition here",
       "You have duplicated conversion conditions. Only unique conditions will be saved during font generation. All "
       "the rest (marked red) will be dropped."},
      {209, 1010, P(k::MODIFICATION), false, "Condition", "Type modification condition here",
       "You have duplicated modification conditions. Only unique conditions will be saved during font generation. "
       "All the rest (marked red) will be dropped."},
      {210, 1020, P(k::SHARING), false, "Condition", "Type sharing condition here",
       "You have duplicated sharing conditions. Only unique conditions will be saved during font generation. All the "
       "rest (marked red) will be dropped."},
      {212, 1030, P(k::LICENSE_TRANSFER), false, "Condition", "Type license transfer condition here",
       "You have duplicated license transfer conditions. Only unique conditions will be saved during font "
       "generation. All the rest (marked red) will be dropped."},
      {213, 1060, P(k::SITE), true, "Name", nullptr, nullptr},
      {214, 1040, P(k::COMPRESSION), false, "Condition", "Type compression condition here",
       "You have duplicated compression conditions. Only unique conditions will be saved during font generation. "
       "All the rest (marked red) will be dropped."},
      {215, 1050, P(k::BUNDLE), true, "Name", "Type bundle name here",
       "You have duplicated bundles. Only unique bundles will be saved during font generation. All the rest (marked "
       "red) will be dropped."},
  };
  auto listPage = [&](int32_t page) -> QWidget* {
    for (const ListPage& p : kLists)
      if (p.page == page) return BuildListPage(p);
    return nullptr;
  };
  // Pages are added in ascending number, which gives page 206 stack index 0 and page 216 index 10,
  // matching kPageNames.
  for (int32_t page = 206; page <= 216; ++page) {
    QWidget* w = page == 206   ? BuildUnits()
                 : page == 208 ? BuildEmbeddings()
                 : page == 211 ? BuildMeter()
                 : page == 216 ? BuildEULA()
                               : listPage(page);
    Put(page, w);
    pages_->addWidget(w);
  }
  // After a rebuild the list still has its row, so no row change is signalled and the stack has to
  // be set by hand. On the first build no row is selected yet, currentRow() is -1, and page 0 is
  // used.
  if (list_) pages_->setCurrentIndex(std::max(list_->currentRow(), 0));
}

QWidget* EULADialog::BuildUnits() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  int row = 0;
  for (const Unit& u : kUnits) {
    uint32_t number = 0;
    // These defaults hold where the query writes nothing: quantities from 1 to 64000, and a number
    // of 0, which is shown as "Not Applicable".
    int32_t minimum = 1, maximum = 64000, choice = 1, quantity = 1;
    EPARQuery(P(k::LICENSING_UNITS), u.value, nullptr, &number, &minimum, &maximum, nullptr);
    // The number is stored unsigned, so "Unlimited" arrives as 0xFFFFFFFF and the cast turns it
    // back into -1.
    UnitsNumberToChoice(static_cast<int32_t>(number), &choice, &quantity);
    auto* popup = new QComboBox(page);
    popup->addItems(kUnitChoices);
    popup->setCurrentIndex(choice - 1);
    auto* field = new QSpinBox(page);
    field->setRange(minimum, maximum);
    field->setValue(std::clamp(quantity, minimum, maximum));
    field->setVisible(choice == 2);
    Put(u.popup, popup);
    Put(u.popup + 8, field);
    grid->addWidget(new QLabel(QString::fromLatin1(u.name), page), row, 0);
    grid->addWidget(popup, row, 1);
    grid->addWidget(field, row, 2);
    // Index 1 is "Limited", the same as choice 2 above, because the popup counts from 0. The
    // number is shown for that entry alone.
    connect(popup, QOverload<int>::of(&QComboBox::currentIndexChanged), field,
            [field](int index) { field->setVisible(index == 1); });
    ++row;
  }
  grid->setRowStretch(row, 1);
  return page;
}

QWidget* EULADialog::BuildEmbeddings() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  const auto& doc = EPARWorkingDocument();
  int row = 0;
  for (const Embedding& e : kEmbeddings) {
    auto section = doc ? doc->GetSection(P(e.kind), 0) : nullptr;
    auto* check = new QCheckBox(QString::fromLatin1(e.name), page);
    check->setChecked(section && section->GetValue() != 0);
    auto* popup = new QComboBox(page);
    popup->addItems(e.choices);
    popup->setCurrentIndex(EmbeddingValueToChoice(section ? section->GetValue() : 0) - 1);
    Put(e.check, check);
    Put(e.popup, popup);
    grid->addWidget(check, row, 0);
    grid->addWidget(popup, row, 1);
    connect(check, &QCheckBox::toggled, this, [this] { RefreshLocked(); });
    ++row;
  }
  auto* link = new QCheckBox(QStringLiteral("Link:"), page);
  Put(52, link);
  grid->addWidget(link, row, 0);
  bool any = false;
  int column = 1;
  for (const Link& l : kLinks) {
    uint32_t number = 0;
    EPARQuery(P(k::LINK), l.value, nullptr, &number, nullptr, nullptr, nullptr);
    // A single link part with a nonzero number is enough to tick the shared "Link:" box.
    any = any || number != 0;
    auto* popup = new QComboBox(page);
    popup->addItems(l.choices);
    // A number outside the list falls back to the first entry. For LINK_SOURCE, which has three
    // choices, 2 selects "Root String" while 0 or 4 selects "Same Origin".
    const int32_t choice = number >= 1 && number <= static_cast<uint32_t>(l.choices.size()) ? static_cast<int32_t>(number) : 1;
    popup->setCurrentIndex(choice - 1);
    Put(l.popup, popup);
    grid->addWidget(popup, row, column++);
  }
  link->setChecked(any);
  connect(link, &QCheckBox::toggled, this, [this] { RefreshLocked(); });
  grid->setRowStretch(row + 1, 1);
  return page;
}

QWidget* EULADialog::BuildMeter() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  // Builds one row with a check box, a number and its unit. The box reflects whether the entry
  // exists, not its size, so a stored limit of 0 still shows as set.
  auto meter = [&](int row, int32_t checkItem, int32_t fieldItem, uint16_t value, const char* title, const char* unit) {
    uint32_t number = 0;
    const bool found = EPARQuery(P(k::METER), value, nullptr, &number, nullptr, nullptr, nullptr);
    auto* check = new QCheckBox(QString::fromLatin1(title), page);
    check->setChecked(found);
    auto* field = new QSpinBox(page);
    field->setRange(0, 99000000);
    field->setValue(static_cast<int>(std::min<uint32_t>(number, 99000000)));
    Put(checkItem, check);
    Put(fieldItem, field);
    grid->addWidget(check, row, 0);
    grid->addWidget(field, row, 1);
    grid->addWidget(new QLabel(QString::fromLatin1(unit), page), row, 2);
    connect(check, &QCheckBox::toggled, this, [this] { RefreshLocked(); });
  };
  meter(0, 32, 33, v::METER_USE, "Set usage limits:", "uses");
  meter(1, 36, 37, v::METER_DOWNLOAD, "Set download limits:", "downloads");
  uint32_t hours = 0, days = 0, years = 0;
  const bool h = EPARQuery(P(k::METER), v::METER_HOUR, nullptr, &hours, nullptr, nullptr, nullptr);
  const bool d = EPARQuery(P(k::METER), v::METER_DAY, nullptr, &days, nullptr, nullptr, nullptr);
  const bool y = EPARQuery(P(k::METER), v::METER_YEAR, nullptr, &years, nullptr, nullptr, nullptr);
  int32_t choice = 1;
  uint32_t number = hours;
  // The page can show one time limit only. Nonzero days win over years, and hours are the
  // fallback: 30 days stored beside 1 year shows as 30 days.
  if (days != 0) {
    choice = 2;
    number = days;
  } else if (years != 0) {
    choice = 3;
    number = years;
  }
  auto* check = new QCheckBox(QStringLiteral("Set time limits:"), page);
  check->setChecked(h || d || y);
  auto* field = new QSpinBox(page);
  field->setRange(0, 100);
  // Time limits above 100 are shown as 100, and that is the number a later save writes.
  field->setValue(static_cast<int>(std::min<uint32_t>(number, 100)));
  auto* unit = new QComboBox(page);
  unit->addItems({"hours", "days", "years"});
  unit->setCurrentIndex(choice - 1);
  Put(40, check);
  Put(41, field);
  Put(42, unit);
  grid->addWidget(check, 2, 0);
  grid->addWidget(field, 2, 1);
  grid->addWidget(unit, 2, 2);
  connect(check, &QCheckBox::toggled, this, [this] { RefreshLocked(); });
  grid->setRowStretch(3, 1);
  return page;
}

QWidget* EULADialog::BuildEULA() {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  const std::pair<int32_t, uint32_t> fields[] = {
      {85, I(k::FULL_EULA_URL)}, {86, I(k::LICENSE_UPGRADE_URL)}, {88, I(k::REMOTE_EPAR_URL)}};
  const char* const titles[] = {"EULA URL:", "Upgrade URL:", "Remote URL:"};
  for (int i = 0; i < 3; ++i) {
    std::string text;
    EPARQuery(fields[i].second, 0, nullptr, nullptr, nullptr, nullptr, &text);
    auto* edit = new QLineEdit(QString::fromStdString(text), page);
    // QLineEdit cuts text that is already in it to this length too, so a longer stored URL is
    // shortened as soon as the page is built.
    edit->setMaxLength(254);
    Put(fields[i].first, edit);
    form->addRow(QString::fromLatin1(titles[i]), edit);
  }
  auto* change = new QPushButton(QStringLiteral("Change..."), page);
  Put(87, change);
  form->addRow(QStringLiteral("EEULAA password:"), change);
  connect(change, &QPushButton::clicked, this, [this] { OpenChangePassword(); });
  return page;
}

// Builds a list page in one of three forms: fixed rows for the site, names for bundles, or
// conditions with a permission popup. The signals are connected after the initial values are set,
// so the handlers don't run on a half-built page.
QWidget* EULADialog::BuildListPage(const ListPage& p) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  const auto& doc = EPARWorkingDocument();
  const int32_t b = p.base;
  std::unique_ptr<EPARLocaleDataSource> source;
  std::vector<TableColumn> columns;
  if (p.key == P(k::SITE)) {
    static const std::vector<SiteRow> kRows = {
        {v::SITE_ADDRESS, "Address:", "Type address here"},  {v::SITE_COUNTRY, "Country:", "Type country here"},
        {v::SITE_ORGANIZATION, "Organization:", "Type organization here"},
        {v::SITE_BACKUP, "Backup:", "Type backup here"},     {v::SITE_LAN, "LAN:", "Type LAN here"},
        {v::SITE_WAN, "WAN:", "Type WAN here"},              {v::SITE_WWW, "WWW:", "Type WWW here"}};
    source = NewEPARSiteDataSource(doc, p.key, epar::kEnglish, kRows);
    TableColumn id, name;
    id.Init('site', kTableCellText, 50, true);
    id.title = "ID";
    name.Init('name', kTableCellText, -1, false);
    name.title = "Name";
    columns = {id, name};
  } else {
    if (p.include)
      source = NewEPARBundleDataSource(doc, p.key, epar::kEnglish, p.hint);
    else
      source = NewEPARDataSource(doc, p.key, epar::kEnglish, p.hint);
    TableColumn c;
    c.Init(p.include ? 'name' : 'cond', kTableCellText, -1, false);
    c.title = p.column;
    columns = {c};
  }
  // The plain pointer is taken before the move, which leaves the unique_ptr empty. sources_ owns
  // the source from here on, and src stays valid until BuildPages clears the map or the dialog is
  // destroyed.
  EPARLocaleDataSource* src = source.get();
  sources_[b] = std::move(source);
  auto section = doc ? doc->GetSection(p.key, 0) : nullptr;
  if (p.include) {
    auto* check = new QCheckBox(QStringLiteral("Include this permission in the EEULAA"), page);
    check->setChecked(static_cast<bool>(section));
    Put(b, check);
    layout->addWidget(check);
    connect(check, &QCheckBox::toggled, this, [this, b] { RefreshListPage(b); });
  } else {
    auto* popup = new QComboBox(page);
    popup->addItems(kPermissionChoices);
    int choice = 1;
    if (section) {
      const uint16_t value = section->GetValue();
      // Without a section the choice stays 1, "Not Applicable". Any value other than NONE, ALL or
      // DISALLOWED_COND counts as 4, "Allowed".
      choice = value == v::NONE ? 2 : value == v::ALL ? 3 : value == v::DISALLOWED_COND ? 5 : 4;
    }
    popup->setCurrentIndex(choice - 1);
    src->SetAllowed(choice != 5);
    Put(b, popup);
    layout->addWidget(popup);
    connect(popup, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, b] { RefreshListPage(b); });
  }
  auto* table = new WinTableView(page, static_cast<int>(columns.size()), columns.data(), src);
  Put(b + 1, table);
  layout->addWidget(table, 1);
  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton(QStringLiteral("Add"), page);
  auto* remove = new QPushButton(QStringLiteral("Remove"), page);
  auto* language = new QComboBox(page);
  auto* dropLanguage = new QPushButton(QStringLiteral("Delete language"), page);
  Put(b + 2, add);
  Put(b + 3, remove);
  Put(b + 4, language);
  Put(b + 5, dropLanguage);
  // The languages in use first, then every other one.
  std::vector<uint16_t> inUse;
  for (int i = 0; i < src->LanguageCount(); ++i) {
    uint16_t id = 0;
    if (src->LanguageAt(i, &id)) inUse.push_back(id);
  }
  for (uint16_t id : inUse) language->addItem(LanguageName(id), id);
  // The separator carries no data, so its id reads as 0, the value the handlers below treat as no
  // language.
  language->insertSeparator(language->count());
  for (uint16_t id : Languages())
    if (std::find(inUse.begin(), inUse.end(), id) == inUse.end()) language->addItem(LanguageName(id), id);
  language->setCurrentIndex(0);
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addWidget(language, 1);
  buttons->addWidget(dropLanguage);
  // The site page has a fixed set of rows, so there is nothing to add or remove. The buttons are
  // still created because RefreshListPage looks them up without a null test.
  if (p.key == P(k::SITE)) {
    add->hide();
    remove->hide();
  }
  layout->addLayout(buttons);
  auto* duplicates = new QLabel(p.duplicates ? QString::fromLatin1(p.duplicates) : QString(), page);
  duplicates->setWordWrap(true);
  duplicates->hide();
  Put(b + 6, duplicates);
  layout->addWidget(duplicates);
  connect(add, &QPushButton::clicked, this, [this, b, table, src] {
    const int selected = table->SelectedRow();
    // A new row goes below the selected one, or at the end without a selection: with row 2
    // selected it becomes row 3.
    const int row = selected < 0 ? src->RowCount() : selected + 1;
    src->InsertRow(row);
    table->EndCellEdit();
    table->Reload();
    table->SelectRow(row);
    table->BeginCellEdit(row, 0);
    RefreshListPage(b);
  });
  connect(remove, &QPushButton::clicked, this, [this, b, table, src] {
    const int selected = table->SelectedRow();
    if (selected < 0) return;
    // The cell editor is closed before the rows move, as it would otherwise stay open over a row
    // that is gone or has changed places.
    table->EndCellEdit();
    src->DeleteRow(selected);
    table->Reload();
    RefreshListPage(b);
  });
  connect(language, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, b, table, src, language] {
    const uint16_t id = static_cast<uint16_t>(language->currentData().toUInt());
    if (id == 0) return;
    table->EndCellEdit();
    src->SelectLanguage(id);
    table->Reload();
    RefreshListPage(b);
  });
  connect(dropLanguage, &QPushButton::clicked, this, [this, b, table, src, language] {
    const uint16_t id = static_cast<uint16_t>(language->currentData().toUInt());
    // The base language cannot be deleted; SelectLanguage below falls back to it.
    if (id == 0 || id == src->BaseLanguage()) return;
    table->EndCellEdit();
    src->RemoveLanguage(id);
    // Moving to entry 0 already runs the language handler above if the index changes. The explicit
    // call after it makes sure the source ends on the base language in either case.
    language->setCurrentIndex(0);
    src->SelectLanguage(src->BaseLanguage());
    table->Reload();
    RefreshListPage(b);
  });
  // Edits can create or resolve duplicates, and a selection change decides whether Remove is
  // usable, so both refresh the page.
  connect(table->model(), &QAbstractItemModel::dataChanged, this, [this, b] { RefreshListPage(b); });
  connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, b] { RefreshListPage(b); });
  return page;
}

// Brings a list page's widgets in line with its permission, language and selection. It changes no
// rows, so it can be called after any event; a base without source or table is ignored.
void EULADialog::RefreshListPage(int32_t b) {
  EPARLocaleDataSource* src = source(b);
  auto* table = itemAs<WinTableView>(b + 1);
  if (!src || !table) return;
  bool conditions;
  // The widget's type tells the page forms apart: a popup on condition pages, a check box on site
  // and bundle pages.
  if (auto* popup = itemAs<QComboBox>(b)) {
    // Index 3 is "Allowed" and 4 "Disallowed", the two entries that use the table. For the others
    // the source keeps its earlier allowed flag, so switching to "None" and back loses nothing.
    conditions = popup->currentIndex() >= 3;
    if (conditions) src->SetAllowed(popup->currentIndex() == 3);
  } else {
    conditions = itemAs<QCheckBox>(b)->isChecked();
  }
  auto* language = itemAs<QComboBox>(b + 4);
  const uint16_t id = static_cast<uint16_t>(language->currentData().toUInt());
  // Rows are added and removed in the base language alone; the other languages can just be edited
  // or deleted as a whole.
  const bool base = id == src->BaseLanguage();
  table->setEnabled(conditions);
  item(b + 2)->setEnabled(conditions && base);
  item(b + 3)->setEnabled(conditions && base && table->SelectedRow() >= 0);
  language->setEnabled(conditions && src->RowCount() > 0);
  item(b + 5)->setEnabled(conditions && !base && id != 0);
  item(b + 6)->setVisible(src->HasDuplicates());
}

// Applies the lock to the pages and then each check box to the fields it governs. Qt keeps the
// children of a disabled page disabled whatever their own setting, so the per-field calls are
// harmless while locked and take effect on unlocking.
void EULADialog::RefreshLocked() {
  for (int32_t page = 206; page <= 216; ++page)
    if (QWidget* w = item(page)) w->setEnabled(!locked_);
  item(5102)->setEnabled(!locked_);
  static_cast<QLabel*>(item(5101))
      ->setText(locked_ ? QStringLiteral("Click the lock to make changes.")
                        : QStringLiteral("Click the lock to prevent further changes."));
  static_cast<QPushButton*>(item(5100))->setText(locked_ ? QStringLiteral("Locked") : QStringLiteral("Unlocked"));
  for (const Embedding& e : kEmbeddings) item(e.popup)->setEnabled(itemAs<QCheckBox>(e.check)->isChecked());
  for (const Link& l : kLinks) item(l.popup)->setEnabled(itemAs<QCheckBox>(52)->isChecked());
  item(33)->setEnabled(itemAs<QCheckBox>(32)->isChecked());
  item(37)->setEnabled(itemAs<QCheckBox>(36)->isChecked());
  item(41)->setEnabled(itemAs<QCheckBox>(40)->isChecked());
  item(42)->setEnabled(itemAs<QCheckBox>(40)->isChecked());
  for (const auto& [page, base] : kListPageOf) RefreshListPage(base);
}

void EULADialog::ToggleLock() {
  locked_ = !locked_;
  RefreshLocked();
}

// Replaces the working document with an empty one and rebuilds the pages from it. The lock state
// is left alone, and the font changes only if the dialog is saved afterwards.
void EULADialog::ClearAll() {
  epar::SmartPtr<epar::Document> empty;
  epar::EPARManager::Instance().NewDocument(&empty);
  // Keep the password: clearing the fields does not unlock the abstract.
  if (auto password = EPARWorkingDocument() ? EPARWorkingDocument()->GetSection(epar::kPasswordKey, 0) : nullptr)
    empty->AddSection(epar::Section::CreateWithKey(epar::kPasswordKey)),
        empty->GetSection(epar::kPasswordKey, 0)->SetStrings(password->Strings());
  // The tables are detached first, since the rebuild destroys the sources they read from.
  for (const auto& [page, base] : kListPageOf)
    if (auto* table = itemAs<WinTableView>(base + 1)) table->SetDataSource(nullptr);
  // This has to come before BuildPages, which fills every page from the working document.
  EPARWorkingDocument() = empty;
  BuildPages();
  RefreshLocked();
}

// Copies the fields into the working document, which must exist as it is used without a null test.
// Settings that are switched off have their entries removed, so nothing from an earlier save
// lingers.
void EULADialog::ReadEULADialog() {
  const std::pair<int32_t, uint32_t> urls[] = {
      {85, I(k::FULL_EULA_URL)}, {86, I(k::LICENSE_UPGRADE_URL)}, {88, I(k::REMOTE_EPAR_URL)}};
  for (const auto& [number, key] : urls) {
    const std::string text = itemAs<QLineEdit>(number)->text().toStdString();
    if (text.empty())
      EPARRemoveEntry(key, 0, nullptr);
    else
      EPARSetEntry(key, 0, 0, text.c_str());
  }
  for (const Unit& u : kUnits) {
    const int32_t choice = itemAs<QComboBox>(u.popup)->currentIndex() + 1;
    // "Not Applicable" is stored as no entry at all. Choice 3 stores -1 as 0xFFFFFFFF, which
    // BuildUnits reads back as "Unlimited".
    if (choice == 1)
      EPARRemoveEntry(P(k::LICENSING_UNITS), u.value, nullptr);
    else
      EPARSetEntry(P(k::LICENSING_UNITS), u.value,
                   static_cast<uint32_t>(UnitsChoiceToNumber(choice, itemAs<QSpinBox>(u.popup + 8)->value())), nullptr);
  }
  const std::tuple<int32_t, int32_t, uint16_t> meters[] = {{32, 33, v::METER_USE}, {36, 37, v::METER_DOWNLOAD}};
  for (const auto& [check, field, value] : meters) {
    if (itemAs<QCheckBox>(check)->isChecked())
      EPARSetEntry(P(k::METER), value, static_cast<uint32_t>(itemAs<QSpinBox>(field)->value()), nullptr);
    else
      EPARRemoveEntry(P(k::METER), value, nullptr);
  }
  // All three units are removed before one is written. Otherwise changing 30 days to 2 years would
  // leave both, and BuildMeter, which prefers days, would show the old 30 days again.
  for (uint16_t value : {v::METER_HOUR, v::METER_DAY, v::METER_YEAR}) EPARRemoveEntry(P(k::METER), value, nullptr);
  if (itemAs<QCheckBox>(40)->isChecked()) {
    const int choice = itemAs<QComboBox>(42)->currentIndex() + 1;
    EPARSetEntry(P(k::METER), choice == 1 ? v::METER_HOUR : choice == 2 ? v::METER_DAY : v::METER_YEAR,
                 static_cast<uint32_t>(itemAs<QSpinBox>(41)->value()), nullptr);
  }
  auto& doc = EPARWorkingDocument();
  for (const Embedding& e : kEmbeddings) {
    if (itemAs<QCheckBox>(e.check)->isChecked()) {
      auto section = doc->GetSection(P(e.kind), 0);
      // An existing section is reused and just its value replaced; a new one is added only when
      // the kind has none.
      if (!section) {
        section = epar::Section::CreateWithKey(P(e.kind));
        doc->AddSection(section);
      }
      section->SetValue(EmbeddingChoiceToValue(e.kind, itemAs<QComboBox>(e.popup)->currentIndex() + 1));
    } else if (auto section = doc->GetSection(P(e.kind), 0)) {
      doc->RemoveSection(section);
    }
  }
  for (const Link& l : kLinks) {
    if (itemAs<QCheckBox>(52)->isChecked())
      EPARSetEntry(P(k::LINK), l.value, static_cast<uint32_t>(itemAs<QComboBox>(l.popup)->currentIndex() + 1), nullptr);
    else
      EPARRemoveEntry(P(k::LINK), l.value, nullptr);
  }
  for (const auto& [page, b] : kListPageOf) {
    EPARLocaleDataSource* src = source(b);
    // An open cell editor is ended before its source is written to the document.
    if (auto* table = itemAs<WinTableView>(b + 1)) table->EndCellEdit();
    // Stays 0 on pages with a check box, so an unticked box removes the sections and adds none.
    int choice = 0;
    bool conditions;
    if (auto* popup = itemAs<QComboBox>(b)) {
      choice = popup->currentIndex() + 1;
      conditions = choice >= 4;
    } else {
      conditions = itemAs<QCheckBox>(b)->isChecked();
    }
    if (conditions) {
      src->WriteToDocument(doc);
      continue;
    }
    // "None" and "All" need no conditions, so every section of the key goes and one carrying just
    // the value takes their place. "Not Applicable" leaves nothing behind.
    doc->RemoveAllSections(src->Key());
    if (choice == 2 || choice == 3) {
      auto section = epar::Section::CreateWithKey(src->Key());
      section->SetValue(choice == 2 ? v::NONE : v::ALL);
      doc->AddSection(section);
    }
  }
}

// Edits a font's abstract in a working document of its own and writes it back only after Save. The
// dialog is declared last and so destroyed first, while the document it works on still exists.
void OpenEULADialog(Obj font) {
  if (!font) return;
  EPARWorkingDocumentScope scope;
  epar::SmartPtr<epar::Document> doc;
  if (epar::EPARManager::Instance().NewDocument(&doc) != epar::kSuccess) return;
  EPARWorkingDocument() = doc;
  if (TagDictKnown(font, tag::EPAR))
    LoadEPARDocument(font, doc);
  else
    MarkFontWarned(font);
  EULADialog dialog(font, QApplication::activeWindow());
  // Cancel leaves here, so field edits, "Clear all fields" and password changes are dropped with
  // the working document.
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.ReadEULADialog();
  // The working document is fetched again instead of using doc, because ClearAll may have put a
  // different one in its place.
  StoreEPARDocument(EPARWorkingDocument(), font);
  if (Obj d = TagDictGet(font, tag::document)) DocMakeDirty(d, true);
}

// An empty function turns the driver off again.
void SetPasswordDialogDriver(std::function<void(QDialog*)> driver) { gPasswordDriver = std::move(driver); }

void InstallEULADialog() {
  // The current services are read, changed in one entry and put back, so that entries installed by
  // others are kept.
  FontInfoServices services = GetFontInfoServices();
  services.openEULADialog = &OpenEULADialog;
  SetFontInfoServices(services);
}

}  // namespace kip
