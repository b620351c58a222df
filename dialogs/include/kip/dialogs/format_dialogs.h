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

// "Choose Font": the names sorted, each with a check mark, "Select All",
// "Open" and "Cancel".  "Open" (or Return) accepts with the current row;
// the check marks tell which names a multiple choice takes.  Each row
// keeps its member's place in the file, so the choice maps back to the
// member even when two members share a name.
class ChooseFontWindow : public QDialog {

 public:
  explicit ChooseFontWindow(const std::vector<std::string>& names, QWidget* parent = nullptr);
  // The member (its place among the names given) of the selection mark;
  // the first row's when none is current.
  int32_t chosen() const;
  // Whether each member is checked, in the order of the names given.
  std::vector<bool> checked() const;
  // The member shown in a row, or −1.
  int32_t memberAt(int row) const;
  QListWidget* list() const { return list_; }

 private:
  QListWidget* list_ = nullptr;
  QPushButton* selectAll_ = nullptr;
};

// Runs the Choose Font dialog over the names: 0 at once for one name and
// −1 for none; otherwise the chosen member's place among the names, or −1
// when the user cancels.  The
// progress window is hidden while the dialog runs.  With `checked`, the
// check marks of the names (all false after a cancel).
int32_t ChooseFontDialog(const std::vector<std::string>& names, std::vector<bool>* checked = nullptr);

// ---- Import TrueType Character ----

// The choices of the dialog, kept between uses in preference record 40.
struct ImportTTCharRecord {
  int16_t fontEntry = 1;     // 1-based entry of the font popup
  std::string fontName;      // the chosen family (UTF-8, at most 259 bytes)
  uint16_t character = 0x41; // the chosen character (a UTF-16 code unit)
  bool accepted = false;     // the user pressed "Import"
};
void ImportTTCharDefaults(ImportTTCharRecord* record);
// Record 40 of the preferences into a record and back (a family name too
// long for its slot is not stored).
ImportTTCharRecord LoadImportTTCharRecord();
void StoreImportTTCharRecord(const ImportTTCharRecord& record);

// The character field's text as a code: empty → 0; two decimal digits, or
// three, alone → their value; else, after one optional "$", four
// hexadecimal digits → their value; else the first character (UTF-16).
uint16_t ImportCharacterCode(const std::string& text);
// Whether the field's text names a character outside the basic plane
// (which the import refuses rather than take half of its surrogate pair).
bool ImportCharacterOutsideBasicPlane(const std::string& text);

// The families of the installed TrueType fonts (fontconfig, every family
// name of each font), sorted, each once; names beginning with "@" (vertical
// fonts) are left out.
std::vector<std::string> InstalledTrueTypeFamilies();

// "Import TrueType Character": the "Font:" popup over the families, the
// "Character:" field, "Import" and "Cancel".  "Import" with a character
// outside the basic plane shows an alert and the dialog stays.
class ImportTTCharWindow : public QDialog {

 public:
  ImportTTCharWindow(const ImportTTCharRecord& record, const std::vector<std::string>& fonts,
                     QWidget* parent = nullptr);
  QComboBox* fontPopup() const { return font_; }
  QLineEdit* characterField() const { return character_; }
  void accept() override;

 private:
  QComboBox* font_ = nullptr;
  QLineEdit* character_ = nullptr;
};

// Runs the dialog (the record reset to its defaults first when not keep):
// true when the user pressed "Import", the record then holding the choices.
bool ImportTTCharDialog(ImportTTCharRecord* record, bool keep);

// Installs the dialogs into the formats library's hooks.
void InstallFormatDialogs();
// Registers InstallFormatDialogs as a class initialiser.
void RegisterFormatDialogInitializers();

}  // namespace kip
