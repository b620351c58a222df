// The Choose Font and Import TrueType Character dialogs.
#include "kip/dialogs/format_dialogs.h"

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "kip/app/class_setup.h"
#include "kip/app/file_prompts.h"
#include "kip/app/frame_handle.h"
#include "kip/app/progress.h"
#include "kip/views/font_window.h"
#include "kip/formats/glyph_import.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"

namespace kip {

namespace {

QWidget* DialogParent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}

// Hides the progress window while a dialog runs and shows it again after,
// however the dialog ends.
class ProgressHidden {
 public:
  ProgressHidden() : shown_(ProgressIsOpen() && ProgressIsShown()) {
    if (shown_) ProgressHideWindow();
  }
  ~ProgressHidden() {
    if (shown_) ProgressShowWindow();
  }
  ProgressHidden(const ProgressHidden&) = delete;
  ProgressHidden& operator=(const ProgressHidden&) = delete;

 private:
  bool shown_;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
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
  for (const std::string& name : names) {
    auto* item = new QListWidgetItem(QString::fromStdString(name), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  if (!names.empty()) {
    list_->setCurrentRow(0);
    list_->item(0)->setCheckState(Qt::Checked);
  }
  layout->addWidget(list_);
  auto* buttons = new QDialogButtonBox(this);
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
    if (row >= 0) list_->item(row)->setCheckState(Qt::Checked);
  });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  list_->setFocus();
}

int32_t ChooseFontWindow::chosen() const { return std::max(list_->currentRow(), 0); }

std::vector<bool> ChooseFontWindow::checked() const {
  std::vector<bool> marks;
  for (int i = 0; i < list_->count(); ++i) marks.push_back(list_->item(i)->checkState() == Qt::Checked);
  return marks;
}

int32_t ChooseFontDialog(const std::vector<std::string>& names, std::vector<bool>* checked) {
  if (checked) checked->assign(names.size(), false);
  if (names.empty()) return -1;
  if (names.size() == 1) {
    if (checked) (*checked)[0] = true;
    return 0;
  }
  ProgressHidden hidden;
  ChooseFontWindow window(names, DialogParent());
  if (window.exec() != QDialog::Accepted) return -1;
  if (checked) *checked = window.checked();
  return window.chosen();
}

// ---- Import TrueType Character ----

void ImportTTCharDefaults(ImportTTCharRecord* record) { *record = ImportTTCharRecord{}; }

uint16_t ImportCharacterCode(const std::string& text) {
  if (text.empty()) return 0;
  if (text.size() >= 2 && IsDigit(text[0]) && IsDigit(text[1]) &&
      (text.size() == 2 || (text.size() == 3 && IsDigit(text[2])))) {
    return static_cast<uint16_t>(std::stoi(text));
  }
  const size_t at = text[0] == '$' ? 1 : 0;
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

std::vector<std::string> InstalledTrueTypeFonts() {
  std::vector<std::string> names;
  // A configuration of its own, destroyed after the listing, as the
  // formats library's look-up of a font by name does.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return names;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
  FcObjectSet* objects = FcObjectSetBuild(FC_FULLNAME, nullptr);
  if (FcFontSet* set = FcFontList(config, pattern, objects)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* name = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FULLNAME, 0, &name) != FcResultMatch || !name) continue;
      std::string s(reinterpret_cast<const char*>(name));
      if (!s.empty() && s[0] != '@') names.push_back(std::move(s));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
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
  // The font chosen last time, by name when it is still installed.
  int entry = record.fontEntry - 1;
  if (!record.fontName.empty()) {
    const int byName = font_->findText(QString::fromStdString(record.fontName));
    if (byName >= 0) entry = byName;
  }
  if (entry >= 0 && entry < font_->count()) font_->setCurrentIndex(entry);
  character_ = new QLineEdit(this);
  if (record.character != 0) character_->setText(QString(QChar(record.character)));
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

bool ImportTTCharDialog(ImportTTCharRecord* record, bool keep) {
  if (!keep) ImportTTCharDefaults(record);
  ProgressHidden hidden;
  ImportTTCharWindow window(*record, InstalledTrueTypeFonts(), DialogParent());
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

ImportTTCharRecord& ImportTTCharChoices() {
  static ImportTTCharRecord record;
  return record;
}

// ---- installation ----

namespace {
// The save dialog of native documents, with the suggested file name: the
// application's native save prompt (unwritable targets refused).
bool ShowSaveFontDialog(Obj, const std::string& suggested, std::string* chosen) {
  const std::string path = PromptSaveFontAs(suggested);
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
  SetNativeSaveHooks(hooks);
}
}  // namespace

void InstallFormatDialogs() {
  InstallNativeSaveHooks();
  SetChooseFontDialog([](const std::vector<std::string>& names) { return ChooseFontDialog(names); });
  SetImportGlyphDialog([](GlyphImportChoice* choice) {
    ImportTTCharRecord& record = ImportTTCharChoices();
    if (!ImportTTCharDialog(&record, true)) return false;
    choice->fullName = record.fontName;
    choice->code = record.character;
    choice->setWidth = true;
    return true;
  });
}

void RegisterFormatDialogInitializers() {
  // With the file classes: the formats' hooks are in place before any font
  // is read.
  RegisterClassInitializer(82, "format dialogs", &InstallFormatDialogs);
}

}  // namespace kip
