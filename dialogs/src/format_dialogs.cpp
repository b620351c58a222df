// The Choose Font and Import TrueType Character dialogs.
#include "kip/dialogs/format_dialogs.h"
#include "kip/dialogs/mm_instance_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <span>

#include "kip/app/class_setup.h"
#include "kip/app/file_prompts.h"
#include "kip/app/frame_handle.h"
#include "kip/app/file_prompts.h"
#include "kip/app/preferences.h"
#include "kip/app/progress.h"
#include "kip/app/recent_files.h"
#include "kip/views/font_window.h"
#include "kip/formats/glyph_import.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/runtime/services.h"

namespace kip {

namespace {

// May return null when there is neither a main frame nor an active window; the dialog then has no
// parent.
QWidget* DialogParent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}

// Hides the progress window while a dialog runs and shows it again after,
// however the dialog ends.
class ProgressHidden {
 public:
  // Remembers whether the window was really visible, so that a progress window which was closed or
  // already hidden is not brought up by the destructor.
  ProgressHidden() : shown_(ProgressIsOpen() && ProgressIsShown()) {
    if (shown_) ProgressHideWindow();
  }
  ~ProgressHidden() {
    if (shown_) ProgressShowWindow();
  }
  // A copy would show the window a second time from its own destructor.
  ProgressHidden(const ProgressHidden&) = delete;
  ProgressHidden& operator=(const ProgressHidden&) = delete;

 private:
  bool shown_;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The -1 for a non-hex character is what ImportCharacterCode uses to leave its loop.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- Choose Font ----

ChooseFontWindow::ChooseFontWindow(const std::vector<std::string>& names, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Choose Font"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  // Sorted by name; each row keeps its member's place in the file, so two
  // members of one name stay two choices.
  std::vector<size_t> order(names.size());
  // Indices are sorted instead of names, so each row can carry its place in the file. For the
  // names "B", "A" the order becomes 1, 0 and the first row holds member 1.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return QString::localeAwareCompare(QString::fromStdString(names[a]), QString::fromStdString(names[b])) < 0;
  });
  for (size_t member : order) {
    auto* item = new QListWidgetItem(QString::fromStdString(names[member]), list_);
    item->setData(Qt::UserRole, static_cast<int>(member));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  // The signal that checks the current row is connected further down, so the first row has to be
  // checked by hand here.
  if (!names.empty()) {
    list_->setCurrentRow(0);
    list_->item(0)->setCheckState(Qt::Checked);
  }
  layout->addWidget(list_);
  auto* buttons = new QDialogButtonBox(this);
  // The action role keeps the dialog open when this button is pressed, unlike Open and Cancel.
  selectAll_ = buttons->addButton(QStringLiteral("Select All"), QDialogButtonBox::ActionRole);
  QPushButton* open = buttons->addButton(QStringLiteral("Open"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  open->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(selectAll_, &QPushButton::clicked, this, [this] {
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Checked);
  });
  // The selection mark carries a check mark; a double click opens.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Moving the selection adds a check mark but takes none away, so rows visited earlier stay
    // checked until the user clears them. The row is -1 when the list has no current row.
    if (row >= 0) list_->item(row)->setCheckState(Qt::Checked);
  });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  list_->setFocus();
}

// Translates a row of the sorted list into the member's place in the file, or -1 when there is no
// such row.
int32_t ChooseFontWindow::memberAt(int row) const {
  const QListWidgetItem* item = list_->item(row);
  return item ? item->data(Qt::UserRole).toInt() : -1;
}

// Falls back to the first row without a selection, and to member 0 for an empty list, so the
// result is not negative.
int32_t ChooseFontWindow::chosen() const { return std::max(memberAt(std::max(list_->currentRow(), 0)), 0); }

// The result is indexed by member and not by row. If row 0 holds member 1 and is checked, the
// second mark is set. There is one row for each name, so the row count is also the limit for
// members.
std::vector<bool> ChooseFontWindow::checked() const {
  std::vector<bool> marks(static_cast<size_t>(list_->count()), false);
  for (int i = 0; i < list_->count(); ++i) {
    const int32_t member = memberAt(i);
    if (member >= 0 && member < list_->count()) marks[member] = list_->item(i)->checkState() == Qt::Checked;
  }
  return marks;
}

// Returns the chosen member, or -1 for an empty list or a cancelled dialog. The marks are sized to
// the names and cleared first, so after a cancel they are all false. A single name is chosen and
// marked without showing a window.
int32_t ChooseFontDialog(const std::vector<std::string>& names, std::vector<bool>* checked) {
  if (checked) checked->assign(names.size(), false);
  if (names.empty()) return -1;
  if (names.size() == 1) {
    if (checked) (*checked)[0] = true;
    return 0;
  }
  // Declared before the window and so destroyed after it: the progress window returns once the
  // dialog is gone.
  ProgressHidden hidden;
  ChooseFontWindow window(names, DialogParent());
  if (window.exec() != QDialog::Accepted) return -1;
  if (checked) *checked = window.checked();
  return window.chosen();
}

// ---- Import TrueType Character ----

namespace {
// Record 40: font entry (i16), family name (260 bytes), character (u16),
// accepted (byte), a spare byte.
constexpr int kRecImportTTChar = 40;
// This size fixes the offsets behind it: the name starts at 2, the character lies at 2 + 260 = 262
// and the accepted byte at 264. Loading, storing and the defaults all build on it.
constexpr size_t kImportNameSlot = 260;
// After clearing the record it sets entry 1, the first font of the list, and the character 0x41,
// "A". The name stays empty, so the entry decides the first time.
void DefaultsImportTTChar(uint8_t* r, size_t size) {
  std::memset(r, 0, size);
  PrefsPutField<int16_t>(r, 0, 1);
  PrefsPutField<uint16_t>(r, 2 + kImportNameSlot, 0x41);
}
}  // namespace

void ImportTTCharDefaults(ImportTTCharRecord* record) { *record = ImportTTCharRecord{}; }

// Without a stored record the struct's own initial values are returned.
ImportTTCharRecord LoadImportTTCharRecord() {
  ImportTTCharRecord record;
  if (const uint8_t* r = PrefGetPtr(kRecImportTTChar)) {
    record.fontEntry = PrefsField<int16_t>(r, 0);
    record.fontName = PrefsGetText(std::span<const uint8_t>(r + 2, kImportNameSlot));
    record.character = PrefsField<uint16_t>(r, 2 + kImportNameSlot);
    record.accepted = r[4 + kImportNameSlot] != 0;
  }
  return record;
}

// Mirrors the offsets of LoadImportTTCharRecord; a change of layout has to be made in both and in
// the defaults.
void StoreImportTTCharRecord(const ImportTTCharRecord& record) {
  uint8_t* r = PrefGetPtr(kRecImportTTChar);
  if (!r) return;
  PrefsPutField<int16_t>(r, 0, record.fontEntry);
  PrefsSetText(std::span<uint8_t>(r + 2, kImportNameSlot), record.fontName);
  PrefsPutField<uint16_t>(r, 2 + kImportNameSlot, record.character);
  r[4 + kImportNameSlot] = record.accepted ? 1 : 0;
}

// Reads the field in three steps: two or three digits are a decimal code, four hex digits with or
// without "$" a hex code, and anything else stands for its first character. "65" and "0041" both
// give 0x41, while a lone "7" is the character 7, code 0x37. Empty text gives 0.
uint16_t ImportCharacterCode(const std::string& text) {
  if (text.empty()) return 0;
  if (text.size() >= 2 && IsDigit(text[0]) && IsDigit(text[1]) &&
      (text.size() == 2 || (text.size() == 3 && IsDigit(text[2])))) {
    return static_cast<uint16_t>(std::stoi(text));
  }
  const size_t at = text[0] == '$' ? 1 : 0;
  // Only the first four digits count, so the value fits 16 bits and what follows is ignored. "$41"
  // is too short and falls through to the character "$". A word such as "face" is read as 0xFACE.
  if (text.size() >= at + 4) {
    int value = 0;
    bool hex = true;
    for (size_t i = at; i < at + 4 && hex; ++i) {
      const int d = HexDigitValue(text[i]);
      hex = d >= 0;
      value = value * 16 + d;
    }
    if (hex) return static_cast<uint16_t>(value);
  }
  // The first character, as its first UTF-16 code unit.
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return s.isEmpty() ? 0 : s.at(0).unicode();
}

// Characters above U+FFFF start with a surrogate in UTF-16: U+1F600 gives 0xD83D and is caught
// here. A surrogate typed as a hex code is caught by the same test.
bool ImportCharacterOutsideBasicPlane(const std::string& text) {
  const uint16_t code = ImportCharacterCode(text);
  return code >= 0xD800 && code <= 0xDFFF;
}

std::vector<std::string> InstalledTrueTypeFamilies() {
  std::vector<std::string> names;
  for (const InstalledFace& face : ListInstalledFaces({}, {}, true)) {
    for (const std::string& family : face.families) {
      if (!family.empty() && family[0] != '@') names.push_back(family);
    }
  }
  // Several faces share a family name, and std::unique drops equal neighbours only, so the sort
  // has to come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

ImportTTCharWindow::ImportTTCharWindow(const ImportTTCharRecord& record, const std::vector<std::string>& fonts,
                                       QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Import TrueType Character"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  font_ = new QComboBox(this);
  for (const std::string& name : fonts) font_->addItem(QString::fromStdString(name));
  // The family chosen last time, by name when it is still installed.
  int entry = record.fontEntry - 1;
  // The stored entry counts from 1. The name takes precedence because positions shift when fonts
  // are installed or removed; the entry serves when the name is empty or no longer found.
  if (!record.fontName.empty()) {
    const int byName = font_->findText(QString::fromStdString(record.fontName));
    if (byName >= 0) entry = byName;
  }
  if (entry >= 0 && entry < font_->count()) font_->setCurrentIndex(entry);
  character_ = new QLineEdit(this);
  // Code 0 and half of a surrogate pair cannot be shown as a character, so the field stays empty
  // for them.
  if (record.character != 0 && (record.character < 0xD800 || record.character > 0xDFFF)) {
    character_->setText(QString(QChar(record.character)));
  }
  form->addRow(QStringLiteral("Font:"), font_);
  form->addRow(QStringLiteral("Character:"), character_);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* import = buttons->addButton(QStringLiteral("Import"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  import->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  character_->setFocus();
  character_->selectAll();
}

// Reached from the Import button too, since QDialog::accept is virtual. A refused character leaves
// the dialog open with the text selected for retyping.
void ImportTTCharWindow::accept() {
  if (ImportCharacterOutsideBasicPlane(character_->text().toStdString())) {
    Alerts().AlertShow(kAlertStop, {}, "The character is outside the Basic Multilingual Plane and cannot be imported.",
                       nullptr, {});
    character_->setFocus();
    character_->selectAll();
    return;
  }
  QDialog::accept();
}

// On cancel only the accepted flag of the record changes, apart from the reset done when the
// caller does not keep the old choices. The stored entry is the list index plus 1, so an empty
// list gives 0.
bool ImportTTCharDialog(ImportTTCharRecord* record, bool keep) {
  if (!keep) ImportTTCharDefaults(record);
  ProgressHidden hidden;
  ImportTTCharWindow window(*record, InstalledTrueTypeFamilies(), DialogParent());
  if (window.exec() != QDialog::Accepted) {
    record->accepted = false;
    return false;
  }
  record->fontEntry = static_cast<int16_t>(window.fontPopup()->currentIndex() + 1);
  record->fontName = window.fontPopup()->currentText().toStdString();
  record->character = ImportCharacterCode(window.characterField()->text().toStdString());
  record->accepted = true;
  return true;
}

// ---- installation ----

namespace {
// The save dialog of native documents, with the suggested file name: the
// application's native save prompt (unwritable targets refused).
bool ShowSaveFontDialog(Obj, const std::string& suggested, std::string* chosen) {
  const std::string path = PromptSaveFontAs(suggested);
  // An empty path means that no file was chosen; the caller's string is then left as it was.
  if (path.empty()) return false;
  *chosen = path;
  return true;
}

void InstallNativeSaveHooks() {
  InstallNativeSave();
  NativeSaveHooks hooks;
  hooks.showSaveFontDialog = &ShowSaveFontDialog;
  hooks.refreshCells = [](Obj font) { FontWinRefresh(font, false, false, true, false); };
  hooks.updateTitle = [](Obj font) { FontWinRefresh(font, true, false, false, false); };
  hooks.purgeBitmaps = [](Obj font) { FontPurgeBitmaps(font, true); };
  // The list is extended before it is stored and the menu rebuilt, so both take in the new path.
  hooks.appendRecent = [](const std::string& path) {
    AppendRecent(path);
    RecentFilesStore();
    BuildRecentMenu();
  };
  SetNativeSaveHooks(hooks);
}
}  // namespace

void InstallFormatDialogs() {
  InstallNativeSaveHooks();
  SetChooseFontDialog([](const std::vector<std::string>& names) { return ChooseFontDialog(names); });
  // A collection opens the members checked.
  SetChooseFontsDialog([](const std::vector<std::string>& names, std::vector<bool>* chosen) {
    // Turns the member number into yes or no: -1 is a cancel, and the marks carry the actual
    // choice.
    return ChooseFontDialog(names, chosen) >= 0;
  });
  InstallMMInstanceDialog();
  SetPrefsRecordDefaults(kRecImportTTChar, &DefaultsImportTTChar);
  SetImportGlyphDialog([](GlyphImportChoice* choice) {
    // The choices of the last import are offered again and kept.
    ImportTTCharRecord record = LoadImportTTCharRecord();
    const bool accepted = ImportTTCharDialog(&record, true);
    // Stored after a cancel as well; the accepted flag is then false, while font and character
    // keep their last values.
    StoreImportTTCharRecord(record);
    if (!accepted) return false;
    choice->family = record.fontName;
    choice->code = record.character;
    // The owner texts of the provenance notice.
    choice->userText = PrefsGetUserName();
    // Without a preference record the field of the choice keeps the value it came with.
    if (const uint8_t* name = PrefGetPtr(26)) choice->userName = PrefsGetText(std::span<const uint8_t>(name, 260));
    if (const uint8_t* org = PrefGetPtr(27)) choice->organisation = PrefsGetText(std::span<const uint8_t>(org, 260));
    return true;
  });
}

void RegisterFormatDialogInitializers() {
  // With the file classes: the formats' hooks are in place before any font
  // is read.
  RegisterClassInitializer(82, "format dialogs", &InstallFormatDialogs);
}

}  // namespace kip
