// The dialogs of the file formats: the Choose Font dialog over the members
// of a font collection and the Import TrueType Character dialog.  Both are
// modal Qt dialogs over the main frame; InstallFormatDialogs puts them into
// the hooks of the formats library.  UI thread only.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kip {

// ---- Choose Font ----

// "Choose Font": the names, each with a check mark, "Select All", "Open"
// and "Cancel".  "Open" (or Return) accepts with the current row; the
// check marks tell which names a multiple choice takes.
class ChooseFontWindow : public QDialog {

 public:
  explicit ChooseFontWindow(const std::vector<std::string>& names, QWidget* parent = nullptr);
  // The row of the selection mark (0 when none is current).
  int32_t chosen() const;
  // Whether each name is checked.
  std::vector<bool> checked() const;
  QListWidget* list() const { return list_; }

 private:
  QListWidget* list_ = nullptr;
  QPushButton* selectAll_ = nullptr;
};

// Runs the Choose Font dialog over the names: 0 at once for one name and
// −1 for none; otherwise the chosen row, or −1 when the user cancels.  The
// progress window is hidden while the dialog runs.  With `checked`, the
// check marks of the names (all false after a cancel).
int32_t ChooseFontDialog(const std::vector<std::string>& names, std::vector<bool>* checked = nullptr);

// ---- Import TrueType Character ----

// The choices of the dialog, kept between uses.
struct ImportTTCharRecord {
  int16_t fontEntry = 1;     // 1-based entry of the font popup
  std::string fontName;      // the chosen font's full name (UTF-8)
  uint16_t character = 0x41; // the chosen character (a UTF-16 code unit)
  bool accepted = false;     // the user pressed "Import"
};
void ImportTTCharDefaults(ImportTTCharRecord* record);

// The character field's text as a code: empty → 0; two decimal digits, or
// three, alone → their value; else, after one optional "$", four
// hexadecimal digits → their value; else the first character (UTF-16).
uint16_t ImportCharacterCode(const std::string& text);

// The full names of the installed TrueType fonts (fontconfig), sorted,
// each once; names beginning with "@" (vertical fonts) are left out.
std::vector<std::string> InstalledTrueTypeFonts();

// "Import TrueType Character": the "Font:" popup over the fonts, the
// "Character:" field, "Import" and "Cancel".
class ImportTTCharWindow : public QDialog {

 public:
  ImportTTCharWindow(const ImportTTCharRecord& record, const std::vector<std::string>& fonts,
                     QWidget* parent = nullptr);
  QComboBox* fontPopup() const { return font_; }
  QLineEdit* characterField() const { return character_; }

 private:
  QComboBox* font_ = nullptr;
  QLineEdit* character_ = nullptr;
};

// Runs the dialog on the record (reset to its defaults first unless
// `keep`); answers whether the user pressed "Import".  A cancel leaves the
// record's choices as they were.
bool ImportTTCharDialog(ImportTTCharRecord* record, bool keep);
// The record the import command keeps between uses.
ImportTTCharRecord& ImportTTCharChoices();

// Installs the two dialogs into the formats library's hooks (the collection
// chooser and the glyph import dialog).
void InstallFormatDialogs();
// Registers InstallFormatDialogs with the class set-up of the program.
void RegisterFormatDialogInitializers();

}  // namespace kip
