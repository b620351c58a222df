// File > Preferences...: dialog 142 over the general preferences (record 47,
// app's general_prefs.h).  Six tabs (pages 200 to 205: "General", "Fonts",
// "Editing", "Points", "Windows", "DSIG"); each item is named "item<N>"
// after its number.  Button 5 restores the current tab's defaults; OK reads
// every item into the record and applies the changes; Cancel puts back the
// record as it was when the dialog opened (a tab restored with button 5
// included).  The stored key password is always shown masked and lives in
// memory only (the preferences file never holds it); the dialog's copy is
// wiped when the dialog closes.  UI thread only.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>

#include "kip/app/general_prefs.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace kip {

using GeneralPrefsRecord = std::array<uint8_t, kGeneralPrefsSize>;

class PreferencesWindow : public QDialog {
 public:
  // Edits `record` in place (836 bytes).
  explicit PreferencesWindow(uint8_t* record, QWidget* parent = nullptr);
  ~PreferencesWindow() override;
  // Every item into the record (PrefsReadDialog's reading).
  void ReadItems();
  // The items of a tab from the record (1..6).
  void ShowPage(int page);
  QTabWidget* tabs() const { return tabs_; }
  QPushButton* restoreButton() const { return restore_; }
  QLineEdit* passwordField() const { return password_; }
  // The item of a number (null for numbers without a widget).
  QWidget* item(int number) const;
  void reject() override;

 private:
  void Update();
  void RestoreTab();
  void ChooseFile(QLineEdit* field, const QString& filter);

  uint8_t* record_;
  GeneralPrefsRecord saved_{};
  QTabWidget* tabs_ = nullptr;
  QPushButton* restore_ = nullptr;
  QCheckBox *check9_, *check95_, *check97_, *check96_, *check48_, *check70_, *check69_, *check73_, *check74_;
  QCheckBox *check110_, *check120_, *check121_;
  QCheckBox* points_[6] = {};  // 42 .. 47
  QSpinBox *undo_, *minutes_, *pick_;
  QDoubleSpinBox *nudge_, *step_;
  QButtonGroup *encoding_, *metrics_, *radio33_, *radio37_, *password117_;
  QComboBox *popup50_, *popup52_, *title_;
  QLineEdit *certificate_, *privateKey_, *password_;
  QWidget* preview_ = nullptr;
};

// Runs the dialog over the record (RunPreferencesDialog): on OK the items
// go into the record and the changes are applied (autosave re-armed,
// windows redrawn, "DictChanged" with the current font, windows retitled
// when the title mode changed); on Cancel the record is as before.
bool RunPreferencesDialog(uint8_t* record);
// What changes when OK closes the dialog (PrefsApplyChanges).
void PrefsApplyChanges(const uint8_t* saved, const uint8_t* record);
// The point label of the preview ("%d: (%.1lf,%.1lf)" with its number, "a:"
// and "b:" for the incoming and outgoing control points; "(%.1lf,%.1lf)"
// without the number), '.' whatever the locale.
std::string FormatPointLabel(int kind, int number, bool showNumber, bool showCoordinates, double x, double y);
// Installs File > Preferences... (DoPreferences over record 47).
void InstallPreferencesDialog();

}  // namespace kip
