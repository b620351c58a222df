// The file prompts: one QFileDialog subclass (never the platform's native
// dialog) behind every open and save prompt of the program and behind the
// core's FilePromptHandler.
//
// Filter lists are "label|patterns|label|patterns|" texts (a localized key
// of "Localizable"; the key itself when no translation exists); patterns
// are separated by ";".  A save prompt keeps the typed name's extension in
// step with the chosen file type and, on OK, gives the name the selected
// type's extension unless it already carries one of the list's.  Refusals
// (a file the user may not write, a font the user may not read) show an
// alert and keep the dialog open.  Extra controls of a prompt sit in the
// dialog's own grid, under the file type row.
//
// Paths are kept whole at any length.  UI thread only.
#pragma once

#include <QFileDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QLabel;

namespace kip {

// ---- filters ----
struct FileFilter {
  std::string label;
  std::vector<std::string> patterns;  // "*.keq", "*.*"
};
// Splits a "label|patterns|" text; an empty text gives an empty list.
std::vector<FileFilter> ParseFileFilter(const std::string& text);
// The localized text of the key, parsed (empty: no filter list).
std::vector<FileFilter> LoadFileFilter(const std::string& key);
// The extension of a filter's first pattern ("keq"; "*" for "*.*"; empty
// for an index out of range).
std::string FilterExtension(const std::vector<FileFilter>& filters, int index);
// The Qt name filter of an entry: "label (pat1 pat2)".
QString QtNameFilter(const FileFilter& filter);

// The typed name after a change of file type: the remembered extension
// (with its "."), when it occurs in the name (last occurrence, ignoring
// case), is replaced with everything after it by newExt; otherwise newExt
// is appended (not when the name already ends with it).
std::string SyncExtension(const std::string& name, const std::string& remembered, const std::string& newExt);
// The name on OK: kept when its extension is one of the filters' (the
// type whose pattern matched becomes *selected); otherwise the selected
// type's extension replaces the name's last extension or is appended
// ("*" types keep the name).  Only the file-name part is looked at.
std::string ApplyFilterExtension(const std::string& path, const std::vector<FileFilter>& filters, int* selected);
// The BDF size in a name: splits the extension off, cuts oldSize when it
// ends the rest, appends newSize and the extension again.  Empty when the
// result would be longer than capacity bytes.
std::string ReplaceSizeInName(const std::string& name, const std::string& oldSize, const std::string& newSize,
                              size_t capacity = 4096);
// The size field as typed: digits and one ".", at most two decimals, no sign.
std::string NormalizeSizeField(const std::string& text);
// 1.0 to 800.0 points.
bool ValidPointSize(double points);

// ---- option records (preference records 39, 35, 45, 34) ----
struct MetricsImportOptions {
  int16_t include = 1;  // 1 kerning, 2 spacing, 3 both, 4 ascent/descent
  uint8_t flags[4] = {1, 1, 1, 1};
};
struct MetricsExportOptions {
  int16_t include = 3;
  int16_t type = 2;  // 1 native metrics, 2 AFM, 3 PFM
};
struct BitmapImportOptions {
  uint8_t flags[4] = {1, 1, 1, 0};
  int16_t target = 1;  // 1 bitmap list, 2 template layer, 3 both
  int16_t overwrite = 1;
};
struct EPSOptions {
  std::string sample = "The quick brown fox jumps over the lazy dog.";
  int16_t type = 1;
  int16_t output = 2;  // 1 all glyphs, 2 selected glyphs, 3 sample text
  int32_t pointSize = 96 << 16;
};
MetricsImportOptions LoadMetricsImportOptions();
void StoreMetricsImportOptions(const MetricsImportOptions& o);
MetricsExportOptions LoadMetricsExportOptions();
void StoreMetricsExportOptions(const MetricsExportOptions& o);
BitmapImportOptions LoadBitmapImportOptions();
void StoreBitmapImportOptions(const BitmapImportOptions& o);
EPSOptions LoadEPSOptions();
void StoreEPSOptions(const EPSOptions& o);

// ---- the dialog ----
class FilePromptDialog : public QFileDialog {
  Q_OBJECT
 public:
  enum class Refusal { kNone, kWrite, kRead };
  FilePromptDialog(bool save, const QString& title, const std::vector<FileFilter>& filters, int filterIndex,
                   QWidget* parent = nullptr);
  // The path chosen (after the extension rule of a save prompt).
  std::string ChosenPath() const { return chosen_; }
  int SelectedFilterIndex() const;
  void SetRefusal(Refusal refusal) { refusal_ = refusal; }
  // Whether OK gives the name the selected type's extension.
  void SetApplyExtension(bool on) { applyExtension_ = on; }
  // Keeps the name field's extension in step with the file type.
  void SetExtensionSync(bool on);
  // The typed name (the name field's text).
  std::string TypedName() const;
  void SetTypedName(const std::string& name);
  // A row of the extras grid: a label and a control.
  void AddExtraRow(const QString& label, QWidget* control);
  QPushButton* OkButton() const;
  // Routine run on OK before the dialog closes (stores the extras).
  std::function<void()> onAccept;

 public slots:
  void accept() override;

 private:
  void TypeChanged(int index);
  std::vector<FileFilter> filters_;
  std::string remembered_;
  std::string chosen_;
  Refusal refusal_ = Refusal::kNone;
  bool save_ = false;
  bool applyExtension_ = false;
  int extraRow_ = 0;
};

// Tests: a routine called with each prompt dialog once it is shown (it
// may fill the dialog and accept or reject it).  Null: the user drives it.
using FilePromptDriver = std::function<void(FilePromptDialog*)>;
void SetFilePromptDriver(FilePromptDriver driver);
// Runs a prompt dialog modally; answers whether the user confirmed.
bool RunFilePrompt(FilePromptDialog* dialog);

// ---- the prompts (empty path: cancelled) ----
std::string PromptOpenPath(const std::string& initialFolder, const std::string& filterKey);
std::string PromptOpenTextFile();
std::string PromptOpenPostScriptFile();
std::string PromptOpenEquivalences(bool kerning);
// Default name: the font's name with everything from its last "." removed.
std::string PromptSaveEquivalences(const std::string& fontName, bool kerning);
std::string PromptOpenMetricsFile();
// The include choice (1..4) in *include.  A PFM file disables "Ascent/Descent".
std::string PromptImportMetrics(int16_t* include, MetricsImportOptions* options, bool keep);
std::string PromptExportMetrics(const std::string& defaultName, MetricsExportOptions* options, bool keep);
// The open-font prompt (options: the bitmap import record, reset when not
// keep).  Unreadable fonts are refused.
std::string ShowOpenFontDialog(BitmapImportOptions* options, bool keep);
// Whether the file the last open dialog gave was chosen under "OpenType
// PS, built-in reader (*.otf)": the open then reads it only through the
// editor's own OpenType-CFF reader.
bool OpenChoseBuiltInReader();
// The native save prompt: "Kipwriter Font Files (*.kip)", the suggested
// name in the name field; unwritable targets are refused.
std::string PromptSaveFontAs(const std::string& initialName);
std::string PromptOpenEPS();
std::string PromptImportBitmaps(BitmapImportOptions* options, bool keep);
// The EPS export prompt: point size, output and sample text.  OK is
// enabled only for a valid point size.
std::string PromptExportEPS(const std::string& defaultName, EPSOptions* options, bool keep);
// The BDF export prompt: the sizes' popup rewrites the size in the name.
std::string PromptExportBDF(const std::string& defaultName, const std::vector<int>& sizes, int* chosenSize);
std::string PromptOutputFolder(const std::string& startFolder);

// The core's FilePromptHandler (kind 0 open, 1 save, 2 folder; record: a
// FilePromptRequest or null) and the record defaults; start-up calls it.
struct FilePromptRequest {
  std::string title;
  std::string filterKey;
  std::string initialName;
};
bool KipFilePromptHandler(int kind, void* record, std::string* chosenPath);
void InstallFilePrompts();

}  // namespace kip
