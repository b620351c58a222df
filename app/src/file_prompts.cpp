// The file prompts over one QFileDialog subclass.
#include "kip/app/file_prompts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "kip/app/alerts.h"
#include "kip/app/preferences.h"
#include "kip/app/resources.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"

namespace kip {
namespace {

// One slot serves the whole program: SetFilePromptDriver fills it and RunFilePrompt reads it. It
// is built on first use, so start-up order does not matter, and while it is empty the prompts run
// without a driver.
FilePromptDriver& Driver() {
  static FilePromptDriver driver;
  return driver;
}

// The cast to unsigned char matters because tolower is undefined for negative values, which bytes
// of UTF-8 text can be. Length never changes, so an offset found in the lowered copy is valid in
// the original; SyncExtension depends on that.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Lets callers tell a dot in the file name from one in a folder: in "/a.b/font" the name starts at
// 5 and the last dot is at 2, so the file has no extension.
size_t NameStart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// "*.kip" gives "kip". Both "*" and "*.*" give "*", which callers test for as "no particular
// extension".
std::string PatternExtension(const std::string& pattern) {
  const size_t dot = pattern.find_last_of('.');
  return dot == std::string::npos ? pattern : pattern.substr(dot + 1);
}

constexpr const char* kWriteRefusal = "You don't have write permissions to specified file.";
constexpr const char* kReadRefusal = "You don't have enough privileges (read permissions) to open this font.";

// Preference records of the prompts' options.
constexpr int kRecEPS = 34, kRecMetricsExport = 35, kRecMetricsImport = 39, kRecBitmapImport = 45;


// Record layout: text in bytes 0 to 259, type at 260, output at 262, point size at 264.
// LoadEPSOptions and StoreEPSOptions use the same offsets. Zeroing comes first so that no old
// bytes remain after the sample.
void DefaultsEPS(uint8_t* r, size_t size) {
  std::memset(r, 0, size);
  const EPSOptions d;
  std::memcpy(r, d.sample.data(), d.sample.size());
  PrefsPutField<int16_t>(r, 260, d.type);
  PrefsPutField<int16_t>(r, 262, d.output);
  PrefsPutField<int32_t>(r, 264, d.pointSize);
}
// Both values count from 1, as PromptExportMetrics uses them: include 3 is "Kerning and spacing"
// and type 2 is the second filter, *.afm.
void DefaultsMetricsExport(uint8_t* r, size_t) {
  PrefsPutField<int16_t>(r, 0, 3);
  PrefsPutField<int16_t>(r, 2, 2);
}
// Include 1 is "Kerning info"; the four flag bytes after it all start as 1.
void DefaultsMetricsImport(uint8_t* r, size_t) {
  PrefsPutField<int16_t>(r, 0, 1);
  std::memset(r + 2, 1, 4);
}
// Three flags start on and the fourth off. Target 1 is "Internal bitmap list" in
// PromptImportBitmaps, and overwrite starts on.
void DefaultsBitmapImport(uint8_t* r, size_t) {
  const uint8_t flags[4] = {1, 1, 1, 0};
  std::memcpy(r, flags, 4);
  PrefsPutField<int16_t>(r, 4, 1);
  PrefsPutField<int16_t>(r, 6, 1);
}

// Takes the choice counted from 1, as the option records store it. An out-of-range value from a
// record lands on the nearest entry: 9 with three items selects index 2. The combo has no parent
// until AddExtraRow puts it in the dialog's grid.
QComboBox* Popup(const QStringList& items, int selected1) {
  auto* p = new QComboBox;
  p->addItems(items);
  p->setCurrentIndex(std::clamp(selected1 - 1, 0, std::max<int>(0, items.size() - 1)));
  return p;
}

}  // namespace

// ---- filters ----

std::vector<FileFilter> ParseFileFilter(const std::string& text) {
  // The last character of the text names the separator, so a filter string has to end with it.
  // "Text (*.txt)|*.txt|" splits at '|' into a label and a pattern list, giving one filter.
  std::vector<FileFilter> out;
  if (text.empty()) return out;
  const char sep = text.back();
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == sep) {
      fields.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  // Fields go in pairs of label and patterns; a label left over without patterns is dropped.
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    FileFilter f;
    f.label = fields[i];
    const std::string& pats = fields[i + 1];
    size_t s = 0;
    while (s <= pats.size()) {
      // With no further ';' the find result is cut to the end of the text. For "*.pfm;*.afm" the
      // pieces are 0 to 5 and 6 to 11, then s becomes 12 and the loop ends. Empty pieces are
      // skipped.
      const size_t e = std::min(pats.find(';', s), pats.size());
      if (e > s) f.patterns.push_back(pats.substr(s, e - s));
      s = e + 1;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// The key doubles as the default text: when the lookup yields nothing it is parsed itself, which
// is why the prompts pass complete filter lists as keys.
std::vector<FileFilter> LoadFileFilter(const std::string& key) {
  std::string text = LocStringUtf8("Localizable", key);
  if (text.empty()) text = key;
  return ParseFileFilter(text);
}

// Only the first pattern counts, so "*.met;*.pfm;*.afm" gives "met". An index out of range or a
// filter without patterns gives an empty string, which callers take as "leave the name alone".
std::string FilterExtension(const std::vector<FileFilter>& filters, int index) {
  if (index < 0 || index >= static_cast<int>(filters.size()) || filters[index].patterns.empty()) return {};
  return PatternExtension(filters[index].patterns.front());
}

// The list in parentheses is rebuilt from the parsed patterns: "Windows Type 1 (*.pfb;*.pfa)"
// becomes "Windows Type 1 (*.pfb *.pfa)". A label that begins with its parenthesis is kept whole,
// since cutting it would leave nothing.
QString QtNameFilter(const FileFilter& filter) {
  QString label = QString::fromStdString(filter.label);
  // The label's own "(*.x;*.y)" becomes Qt's space-separated pattern list.
  if (const qsizetype open = label.lastIndexOf('('); open > 0 && label.endsWith(')'))
    label = label.left(open).trimmed();
  QStringList pats;
  for (const std::string& p : filter.patterns) pats << QString::fromStdString(p);
  return label + " (" + pats.join(' ') + ")";
}

// Swaps the extension the prompt added earlier for the new one: "Font.met" with remembered ".met"
// and new ".afm" gives "Font.afm". The last occurrence of the remembered text is replaced together
// with whatever follows it.
std::string SyncExtension(const std::string& name, const std::string& remembered, const std::string& newExt) {
  if (!remembered.empty()) {
    const size_t at = Lower(name).rfind(Lower(remembered));
    if (at != std::string::npos) return name.substr(0, at) + newExt;
  }
  // With nothing remembered to replace, a name that already ends in the new extension, in any
  // case, is kept: "Font.KIP" does not become "Font.KIP.kip".
  if (name.size() >= newExt.size() && Lower(name.substr(name.size() - newExt.size())) == Lower(newExt)) return name;
  return name + newExt;
}

// An extension that belongs to one of the filters is accepted as typed, and *selected is set to
// that filter. Any other extension is replaced by the selected filter's own: with *.kip selected,
// "Font.txt" and "Font" both become "Font.kip". A null selected means the first filter.
std::string ApplyFilterExtension(const std::string& path, const std::vector<FileFilter>& filters, int* selected) {
  const size_t start = NameStart(path);
  const size_t dot = path.find_last_of('.');
  const bool hasDot = dot != std::string::npos && dot >= start;
  if (hasDot) {
    const std::string ext = Lower(path.substr(dot + 1));
    for (size_t i = 0; i < filters.size(); ++i)
      for (const std::string& p : filters[i].patterns)
        if (PatternExtension(p) != "*" && Lower(PatternExtension(p)) == ext) {
          if (selected) *selected = static_cast<int>(i);
          return path;
        }
  }
  const std::string ext = FilterExtension(filters, selected ? *selected : 0);
  // A wildcard type imposes no extension, so the path keeps whatever was typed.
  if (ext.empty() || ext == "*") return path;
  // Characters that cannot be in a name end it.
  std::string name = path.substr(0, hasDot ? dot : path.size());
  // The search begins at the file name, so characters in the folder part never cut the path.
  const size_t bad = name.find_first_of(":*?\"<>|", start);
  if (bad != std::string::npos) name.resize(bad);
  return name + "." + ext;
}

// Swaps a size at the end of the stem: "Font10.bdf" from "10" to "12" gives "Font12.bdf". When the
// stem does not end in the old size, the new one is just appended, so "Font.bdf" gives
// "Font12.bdf".
std::string ReplaceSizeInName(const std::string& name, const std::string& oldSize, const std::string& newSize,
                              size_t capacity) {
  const size_t dot = name.find_last_of('.');
  const bool hasExt = dot != std::string::npos && dot >= NameStart(name);
  std::string stem = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot) : std::string();
  if (!oldSize.empty() && stem.size() >= oldSize.size() &&
      stem.compare(stem.size() - oldSize.size(), oldSize.size(), oldSize) == 0)
    stem.resize(stem.size() - oldSize.size());
  std::string out = stem + newSize + ext;
  // An empty result means the new name is too long; PromptExportBDF then leaves the field as it
  // was.
  if (out.size() > capacity) return {};
  return out;
}

// Keeps digits and the first separator, turns a comma into a point, and stops at two decimals:
// "12,345pt" becomes "12.34". Text already in this form comes back unchanged, which lets the
// caller detect whether the field needs rewriting.
std::string NormalizeSizeField(const std::string& text) {
  std::string out;
  bool dot = false;
  int decimals = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (dot && decimals == 2) continue;
      if (dot) ++decimals;
      out += c;
    } else if ((c == '.' || c == ',') && !dot) {
      dot = true;
      out += '.';
    }
  }
  return out;
}

// Both limits are included. An empty size field converts to 0 and so fails.
bool ValidPointSize(double points) { return points >= 1.0 && points <= 800.0; }

// ---- option records ----

MetricsImportOptions LoadMetricsImportOptions() {
  // Without a preference record the struct's own initial values are returned. The prompts below do
  // not call the load and store functions; they work on the struct they are handed.
  MetricsImportOptions o;
  if (const uint8_t* r = PrefGetPtr(kRecMetricsImport)) {
    o.include = PrefsField<int16_t>(r, 0);
    std::memcpy(o.flags, r + 2, 4);
  }
  return o;
}
void StoreMetricsImportOptions(const MetricsImportOptions& o) {
  // Writes straight into the preference record through the pointer; if there is no record, nothing
  // is kept.
  if (uint8_t* r = PrefGetPtr(kRecMetricsImport)) {
    PrefsPutField<int16_t>(r, 0, o.include);
    std::memcpy(r + 2, o.flags, 4);
  }
}
MetricsExportOptions LoadMetricsExportOptions() {
  MetricsExportOptions o;
  if (const uint8_t* r = PrefGetPtr(kRecMetricsExport)) {
    o.include = PrefsField<int16_t>(r, 0);
    o.type = PrefsField<int16_t>(r, 2);
  }
  return o;
}
void StoreMetricsExportOptions(const MetricsExportOptions& o) {
  if (uint8_t* r = PrefGetPtr(kRecMetricsExport)) {
    PrefsPutField<int16_t>(r, 0, o.include);
    PrefsPutField<int16_t>(r, 2, o.type);
  }
}
BitmapImportOptions LoadBitmapImportOptions() {
  BitmapImportOptions o;
  // Flags fill bytes 0 to 3, then come two 16-bit fields at 4 and 6. DefaultsBitmapImport and the
  // store function must keep the same offsets.
  if (const uint8_t* r = PrefGetPtr(kRecBitmapImport)) {
    std::memcpy(o.flags, r, 4);
    o.target = PrefsField<int16_t>(r, 4);
    o.overwrite = PrefsField<int16_t>(r, 6);
  }
  return o;
}
void StoreBitmapImportOptions(const BitmapImportOptions& o) {
  if (uint8_t* r = PrefGetPtr(kRecBitmapImport)) {
    std::memcpy(r, o.flags, 4);
    PrefsPutField<int16_t>(r, 4, o.target);
    PrefsPutField<int16_t>(r, 6, o.overwrite);
  }
}
EPSOptions LoadEPSOptions() {
  EPSOptions o;
  if (const uint8_t* r = PrefGetPtr(kRecEPS)) {
    o.sample = PrefsGetText(std::span<const uint8_t>(r, 260));
    o.type = PrefsField<int16_t>(r, 260);
    o.output = PrefsField<int16_t>(r, 262);
    // The size is stored in 65536ths of a point, so 12 points is 786432.
    o.pointSize = PrefsField<int32_t>(r, 264);
  }
  return o;
}
void StoreEPSOptions(const EPSOptions& o) {
  if (uint8_t* r = PrefGetPtr(kRecEPS)) {
    PrefsSetText(std::span<uint8_t>(r, 260), o.sample);
    PrefsPutField<int16_t>(r, 260, o.type);
    PrefsPutField<int16_t>(r, 262, o.output);
    PrefsPutField<int32_t>(r, 264, o.pointSize);
  }
}

// ---- the dialog ----

FilePromptDialog::FilePromptDialog(bool save, const QString& title, const std::vector<FileFilter>& filters,
                                   int filterIndex, QWidget* parent)
    : QFileDialog(parent ? parent : QApplication::activeWindow(), title), filters_(filters), save_(save) {
  // The other methods find the name field, type combo, buttons and grid as child widgets, which
  // exist only in Qt's own dialog and not in a native one.
  setOption(QFileDialog::DontUseNativeDialog, true);
  // The overwrite question is asked in accept(), after the final extension is known; Qt's own
  // would make it appear twice.
  setOption(QFileDialog::DontConfirmOverwrite, true);
  setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  QStringList names;
  for (const FileFilter& f : filters_) names << QtNameFilter(f);
  if (!names.isEmpty()) {
    setNameFilters(names);
    selectNameFilter(names.value(std::clamp<int>(filterIndex, 0, names.size() - 1)));
  }
  // Open prompts check the read right unless told otherwise. Save prompts have to ask for kWrite
  // themselves.
  if (!save) SetRefusal(Refusal::kRead);
}

// Works as an index into filters_ because the constructor adds the name filters in the same order.
// No match counts as the first filter.
int FilePromptDialog::SelectedFilterIndex() const {
  const int i = static_cast<int>(nameFilters().indexOf(selectedNameFilter()));
  return std::max(i, 0);
}

std::string FilePromptDialog::TypedName() const {
  auto* edit = findChild<QLineEdit*>("fileNameEdit");
  return edit ? edit->text().toStdString() : std::string();
}

// The selection is cleared before the text is set, so that whatever the clearing does to the field
// is overwritten by the new name.
void FilePromptDialog::SetTypedName(const std::string& name) {
  // A name put in the field replaces whatever the file list had selected.
  for (QAbstractItemView* view : findChildren<QAbstractItemView*>())
    if (view->objectName() == "listView" || view->objectName() == "treeView") view->clearSelection();
  if (auto* edit = findChild<QLineEdit*>("fileNameEdit")) edit->setText(QString::fromStdString(name));
}

// Call once, after SetTypedName: it syncs the name already in the field straight away, and each
// further call would connect another handler. Passing false does nothing; it does not switch a
// running sync off.
void FilePromptDialog::SetExtensionSync(bool on) {
  if (!on) return;
  applyExtension_ = true;
  // The type combo's own change (the user's pick or a program's).
  if (auto* types = findChild<QComboBox*>("fileTypeCombo"))
    connect(types, &QComboBox::currentIndexChanged, this, [this](int index) { TypeChanged(index); });
  else
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& f) {
      TypeChanged(static_cast<int>(nameFilters().indexOf(f)));
    });
  // The first sync: the initial name gets the selected type's extension.
  TypeChanged(SelectedFilterIndex());
}

void FilePromptDialog::TypeChanged(int index) {
  const std::string ext = FilterExtension(filters_, index);
  if (ext.empty() || ext == "*") return;
  const std::string add = "." + ext;
  SetTypedName(SyncExtension(TypedName(), remembered_, add));
  remembered_ = add;
  setDefaultSuffix(QString::fromStdString(ext));
}

void FilePromptDialog::AddExtraRow(const QString& label, QWidget* control) {
  auto* grid = qobject_cast<QGridLayout*>(layout());
  if (!grid) return;
  // Zero means no row has been added yet. The first call starts below Qt's own rows and later
  // calls continue downwards.
  if (extraRow_ == 0) extraRow_ = grid->rowCount();
  grid->addWidget(new QLabel(label, this), extraRow_, 0);
  grid->addWidget(control, extraRow_, 1);
  ++extraRow_;
}

// The box holds an Open or a Save button depending on the accept mode, so both are tried. Callers
// must handle null.
QPushButton* FilePromptDialog::OkButton() const {
  auto* box = findChild<QDialogButtonBox*>("buttonBox");
  if (!box) return nullptr;
  QPushButton* b = box->button(QDialogButtonBox::Open);
  return b ? b : box->button(QDialogButtonBox::Save);
}

// Each early return leaves the prompt open. The order matters: the extension is settled first,
// since the folder test, the rights checks and the overwrite question must see the path that will
// be returned. The last step calls QDialog::accept, which bypasses QFileDialog's own handling of
// the selection.
void FilePromptDialog::accept() {
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return;
  std::string path = files.front().toStdString();
  // The typed name stands as typed (Qt may have added a default suffix).
  const std::string typed = TypedName();
  // Only a bare name is joined to the current folder; a typed path with a slash keeps the form Qt
  // resolved.
  if (!typed.empty() && typed.find('/') == std::string::npos)
    path = (directory().absolutePath() + "/").toStdString() + typed;
  if (save_ && applyExtension_) {
    int selected = SelectedFilterIndex();
    path = ApplyFilterExtension(path, filters_, &selected);
  }
  // A folder typed or chosen is opened in the prompt, as file choosers do.
  if (const QFileInfo typedPath(QString::fromStdString(path)); typedPath.isDir()) {
    setDirectory(typedPath.absoluteFilePath());
    // If the name stayed, it would be taken relative to the new folder: after "b" opens /a/b,
    // accepting again would mean /a/b/b.
    if (auto* edit = findChild<QLineEdit*>("fileNameEdit")) edit->clear();
    return;
  }
  const bool exists = ::access(path.c_str(), F_OK) == 0;
  // The user's rights as the path service answers them.
  if (refusal_ == Refusal::kWrite && exists && !Paths().PathAccessCheck(path, kPathWrite)) {
    AlertMessage(kAlertStop, kWriteRefusal);
    return;
  }
  if (refusal_ == Refusal::kRead && exists && !Paths().PathAccessCheck(path, kPathRead)) {
    AlertMessage(kAlertStop, kReadRefusal);
    if (auto* edit = findChild<QLineEdit*>("fileNameEdit")) edit->setFocus();
    return;
  }
  // Any answer other than 1 returns to the prompt, so the user can pick another name.
  if (save_ && exists && QFileInfo(QString::fromStdString(path)).isFile() &&
      AlertByKind(kAlertCaution | 3, "The file already exists. Do you want to replace it?") != 1)
    return;
  if (!save_ && !exists) return;  // the file must exist
  // The path is stored before onAccept runs, so a handler can read it. Handlers run only here,
  // which is why cancelling leaves the caller's options without the dialog's choices.
  chosen_ = path;
  if (onAccept) onAccept();
  QDialog::accept();
}

void SetFilePromptDriver(FilePromptDriver driver) { Driver() = std::move(driver); }

// The zero timer fires once exec() runs its event loop, so the driver meets a running dialog. It
// works on a copy, which stays valid if the slot is replaced meanwhile, and the call is dropped if
// the dialog is destroyed first.
bool RunFilePrompt(FilePromptDialog* dialog) {
  if (Driver()) {
    FilePromptDriver driver = Driver();
    QTimer::singleShot(0, dialog, [dialog, driver] { driver(dialog); });
  }
  return dialog->exec() == QDialog::Accepted && !dialog->ChosenPath().empty();
}

// ---- the prompts ----

namespace {
// With all set, a second "*" filter is added. The equivalence and BDF prompts turn it off and
// offer their one type only.
std::vector<FileFilter> Builtin(const char* label, const char* pattern, bool all = true) {
  std::vector<FileFilter> f{{label, {pattern}}};
  if (all) f.push_back({"All files (*.*)", {"*"}});
  return f;
}

std::string RunOpen(const QString& title, const std::vector<FileFilter>& filters, int index = 0) {
  FilePromptDialog d(false, title, filters, index);
  return RunFilePrompt(&d) ? d.ChosenPath() : std::string();
}

std::string StripExtension(std::string name) {
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}
}  // namespace

std::string PromptOpenPath(const std::string& initialFolder, const std::string& filterKey) {
  FilePromptDialog d(false, "Open", LoadFileFilter(filterKey), 0);
  if (!initialFolder.empty()) d.setDirectory(QString::fromStdString(initialFolder));
  return RunFilePrompt(&d) ? d.ChosenPath() : std::string();
}

std::string PromptOpenTextFile() { return RunOpen("Open", Builtin("Text files (*.txt)", "*.txt")); }
std::string PromptOpenPostScriptFile() {
  return RunOpen("Open", Builtin("PostScript files (*.ps)", "*.ps"));
}
std::string PromptOpenEquivalences(bool kerning) {
  return RunOpen("Open", kerning ? Builtin("Kerning Equivalences (*.keq)", "*.keq", false)
                                 : Builtin("Metrics Equivalences (*.meq)", "*.meq", false));
}

std::string PromptSaveEquivalences(const std::string& fontName, bool kerning) {
  FilePromptDialog d(true, "Save", kerning ? Builtin("Kerning Equivalences (*.keq)", "*.keq", false)
                                           : Builtin("Metrics Equivalences (*.meq)", "*.meq", false), 0);
  d.SetRefusal(FilePromptDialog::Refusal::kWrite);
  // The old extension goes first so that the sync gives "Font.keq" from "Font.kip" and not
  // "Font.kip.keq".
  d.SetTypedName(StripExtension(fontName));
  d.SetExtensionSync(true);
  return RunFilePrompt(&d) ? d.ChosenPath() : std::string();
}

std::string PromptOpenMetricsFile() {
  return RunOpen("Open", LoadFileFilter("All Metrics Files (*.met;*.pfm;*.afm)|*.met;*.pfm;*.afm|Kipwriter "
                                        "Metrics (*.met)|*.met|PostScript Metrics (*.pfm;*.afm)|*.pfm;*.afm|"));
}

// The include choice counts from 1 in list order. On cancel *include is not written, and options
// changes only through the reset made when keep is false.
std::string PromptImportMetrics(int16_t* include, MetricsImportOptions* options, bool keep) {
  if (!keep) *options = MetricsImportOptions{};
  FilePromptDialog d(false, "Open",
                     LoadFileFilter("All Metrics Files (*.met;*.pfm;*.afm)|*.met;*.pfm;*.afm|Kipwriter Metrics "
                                    "(*.met)|*.met|PostScript Metrics (*.pfm;*.afm)|*.pfm;*.afm|"),
                     0);
  QComboBox* popup = Popup({"Kerning info", "Spacing info", "Kerning and spacing", "Ascent/Descent"},
                           options->include);
  popup->setObjectName("include");
  d.AddExtraRow("Include:", popup);
  // A PFM file has no ascent and descent to import.
  QObject::connect(&d, &QFileDialog::currentChanged, popup, [popup](const QString& path) {
    auto* model = qobject_cast<QStandardItemModel*>(popup->model());
    const bool pfm = path.toLower().lastIndexOf(".pfm") >= 0;
    if (QStandardItem* item = model ? model->item(3) : nullptr) item->setEnabled(!pfm);
    // A disabled entry would otherwise stay chosen, so the choice moves to "Kerning and spacing".
    // Moving on to another kind of file enables the entry again but does not restore the choice.
    if (pfm && popup->currentIndex() == 3) popup->setCurrentIndex(2);
  });
  d.onAccept = [&] { *include = static_cast<int16_t>(popup->currentIndex() + 1); };
  if (!RunFilePrompt(&d)) return {};
  options->include = *include;
  return d.ChosenPath();
}

// Type and include both count from 1, hence the subtraction for the initial filter and the
// additions on accept: type 2 opens on index 1, *.afm.
std::string PromptExportMetrics(const std::string& defaultName, MetricsExportOptions* options, bool keep) {
  if (!keep) *options = MetricsExportOptions{};
  FilePromptDialog d(true, "Save",
                     LoadFileFilter("Kipwriter Font Metrics (*.met)|*.met|Adobe Font Metrics (*.afm)|*.afm|Printer "
                                    "Font Metrics (*.pfm)|*.pfm|"),
                     options->type - 1);
  d.SetRefusal(FilePromptDialog::Refusal::kWrite);
  QComboBox* popup = Popup({"Kerning info", "Spacing info", "Kerning and spacing"}, options->include);
  popup->setObjectName("include");
  d.AddExtraRow("Include:", popup);
  d.SetTypedName(defaultName);
  d.SetExtensionSync(true);
  d.onAccept = [&] {
    options->type = static_cast<int16_t>(d.SelectedFilterIndex() + 1);
    options->include = static_cast<int16_t>(popup->currentIndex() + 1);
  };
  return RunFilePrompt(&d) ? d.ChosenPath() : std::string();
}

namespace {
// The open dialog's "OpenType PS, built-in reader (*.otf)" (its last type).
constexpr int kBuiltInReaderFilter = 6;
// Describes the latest ShowOpenFontDialog call only, so read it through OpenChoseBuiltInReader
// before the dialog is shown again.
bool gOpenChoseBuiltInReader = false;
}  // namespace

// The options may be null; they are only reset here, and the dialog has no controls for them.
std::string ShowOpenFontDialog(BitmapImportOptions* options, bool keep) {
  if (options && !keep) *options = BitmapImportOptions{};
  FilePromptDialog d(false, "Open",
                     LoadFileFilter("All Font Files (*.kip;*.bvt;*.pfb;*.pfa;*.ttf;*.ttc;*.otf)|*.kip;*.bvt;*.pfb;*.pfa;"
                                    "*.ttf;*.ttc;*.otf|Kipwriter Font Files (*.kip)|*.kip|Brevant Studio Font Files "
                                    "(*.bvt)|*.bvt|Windows Type 1 (*.pfb;*.pfa)|*.pfb;*.pfa|Windows TrueType "
                                    "(*.ttf;*.ttc)|*.ttf;*.ttc|OpenType (*.otf)|*.otf|OpenType PS, built-in reader "
                                    "(*.otf)|*.otf|"),
                     0);
  d.setObjectName("openFont");
  // Cleared before the prompt runs, so a cancelled dialog never leaves the previous answer behind.
  gOpenChoseBuiltInReader = false;
  if (!RunFilePrompt(&d)) return std::string();
  // Two types share the pattern *.otf, so the file name cannot tell them apart; the selected type
  // does. The constant must follow any change in the order of the filter list above.
  gOpenChoseBuiltInReader = d.SelectedFilterIndex() == kBuiltInReaderFilter;
  return d.ChosenPath();
}

bool OpenChoseBuiltInReader() { return gOpenChoseBuiltInReader; }

std::string PromptSaveFontAs(const std::string& initialName) {
  // Here the separator is a backslash, the last character of the text; the string is parsed
  // directly, with no localized lookup.
  FilePromptDialog d(true, "Save As", ParseFileFilter("Kipwriter Font Files (*.kip)\\*.kip\\"), 0);
  d.SetRefusal(FilePromptDialog::Refusal::kWrite);
  d.SetTypedName(initialName);
  d.SetExtensionSync(true);
  return RunFilePrompt(&d) ? d.ChosenPath() : std::string();
}

std::string PromptOpenEPS() { return RunOpen("Open", LoadFileFilter("EPS Files (*.eps)|*.eps|")); }

// Only target and overwrite can be changed in the dialog; the flags pass through as given, or as
// reset when keep is false.
std::string PromptImportBitmaps(BitmapImportOptions* options, bool keep) {
  if (!keep) *options = BitmapImportOptions{};
  FilePromptDialog d(false, "Open", LoadFileFilter("FON Files (*.fon)|*.fon|"), 0);
  QComboBox* popup = Popup({"Internal bitmap list", "Template layer", "Both"}, options->target);
  auto* overwrite = new QCheckBox("Overwrite existing information");
  overwrite->setChecked(options->overwrite != 0);
  d.AddExtraRow("Import into:", popup);
  d.AddExtraRow("", overwrite);
  d.onAccept = [&] {
    options->target = static_cast<int16_t>(popup->currentIndex() + 1);
    options->overwrite = overwrite->isChecked() ? 1 : 0;
  };
  return RunFilePrompt(&d) ? d.ChosenPath() : std::string();
}

std::string PromptExportEPS(const std::string& defaultName, EPSOptions* options, bool keep) {
  if (!keep) *options = EPSOptions{};
  FilePromptDialog d(true, "Save", LoadFileFilter("EPS (*.eps)|*.eps|"), 0);
  d.SetRefusal(FilePromptDialog::Refusal::kWrite);
  auto* size = new QLineEdit(QString::number(options->pointSize / 65536.0, 'g'));
  size->setObjectName("pointSize");
  QComboBox* output = Popup({"All glyphs", "Selected glyphs", "Sample text"}, options->output);
  // The record keeps the sample in a 260-byte text field; the cut here and the field's maximum
  // length are both one below that.
  auto* sample = new QLineEdit(QString::fromStdString(options->sample.substr(0, 259)));
  sample->setMaxLength(259);
  // Output 3 is "Sample text", the same entry the handler below tests as index 2.
  sample->setEnabled(options->output == 3);
  d.AddExtraRow("Point size:", size);
  d.AddExtraRow("Output:", output);
  d.AddExtraRow("", sample);
  QObject::connect(output, &QComboBox::currentIndexChanged, sample, [sample](int i) { sample->setEnabled(i == 2); });
  // textEdited reports only the user's typing, so the setText inside does not call the handler
  // again. OK is enabled from the normalized text, so an empty field or 0.5 disables it.
  QObject::connect(size, &QLineEdit::textEdited, &d, [&d, size](const QString& text) {
    const QString normal = QString::fromStdString(NormalizeSizeField(text.toStdString()));
    if (normal != text) size->setText(normal);
    if (QPushButton* ok = d.OkButton()) ok->setEnabled(ValidPointSize(normal.toDouble()));
  });
  d.SetTypedName(defaultName);
  d.SetExtensionSync(true);
  d.onAccept = [&] {
    options->output = static_cast<int16_t>(output->currentIndex() + 1);
    // Converts back to 65536ths: 10.5 points gives 688128. The upper limit of 800 points gives
    // 52428800, well within 32 bits.
    options->pointSize = static_cast<int32_t>(std::lround(size->text().toDouble() * 65536.0));
    options->sample = sample->text().toStdString();
    options->type = static_cast<int16_t>(d.SelectedFilterIndex() + 1);
  };
  return RunFilePrompt(&d) ? d.ChosenPath() : std::string();
}

// The extension sync is not switched on here, so the default name has to bring its own extension.
std::string PromptExportBDF(const std::string& defaultName, const std::vector<int>& sizes, int* chosenSize) {
  FilePromptDialog d(true, "Save", Builtin("BDF Files (*.bdf)", "*.bdf", false), 0);
  d.SetRefusal(FilePromptDialog::Refusal::kWrite);
  QStringList items;
  for (int s : sizes) items << QString::number(s);
  QComboBox* popup = Popup(items, 1);
  popup->setObjectName("sizes");
  d.AddExtraRow("Bitmap sizes:", popup);
  d.SetTypedName(defaultName);
  auto remembered = std::make_shared<std::string>();
  // With "Font10.bdf" and sizes 10 and 12, choosing 12 gives "Font12.bdf" and remembers "12" for
  // the next swap. The name in the field is read each time, so the user's own edits are kept.
  auto apply = [&d, popup, remembered] {
    const std::string now = popup->currentText().toStdString();
    const std::string name = ReplaceSizeInName(d.TypedName(), *remembered, now);
    if (!name.empty()) d.SetTypedName(name);
    *remembered = now;
  };
  // The first size is the one the name is taken to carry.
  *remembered = popup->currentText().toStdString();
  QObject::connect(popup, &QComboBox::currentIndexChanged, &d, apply);
  // chosenSize may be null. With an empty size list the popup has no text and the result is 0.
  d.onAccept = [&] {
    if (chosenSize) *chosenSize = popup->currentText().toInt();
  };
  return RunFilePrompt(&d) ? d.ChosenPath() : std::string();
}

std::string PromptOutputFolder(const std::string& startFolder) {
  FilePromptDialog d(false, "Select output directory:", {}, 0);
  d.setFileMode(QFileDialog::Directory);
  d.setOption(QFileDialog::ShowDirsOnly, true);
  // Replaces the read check that the constructor sets for open prompts.
  d.SetRefusal(FilePromptDialog::Refusal::kNone);
  std::string start = startFolder;
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  // Trailing slashes are gone by now, but a lone "/" survives because the loop stops at one
  // character.
  if (!start.empty()) d.setDirectory(QString::fromStdString(start));
  return RunFilePrompt(&d) ? d.ChosenPath() : std::string();
}

// Kind 2 asks for a folder, 1 for a file to save, and any other value for a file to open. The
// record may be null, which gives the title "Open" and no filters; for a folder its initialName is
// the starting folder.
bool KipFilePromptHandler(int kind, void* record, std::string* chosenPath) {
  const auto* r = static_cast<const FilePromptRequest*>(record);
  std::string path;
  if (kind == 2) {
    path = PromptOutputFolder(r ? r->initialName : std::string());
  } else {
    const std::vector<FileFilter> filters = r ? LoadFileFilter(r->filterKey) : std::vector<FileFilter>{};
    FilePromptDialog d(kind == 1, QString::fromStdString(r && !r->title.empty() ? r->title : "Open"), filters, 0);
    if (kind == 1) {
      d.SetRefusal(FilePromptDialog::Refusal::kWrite);
      if (r) d.SetTypedName(r->initialName);
      d.SetExtensionSync(!filters.empty());
    }
    if (RunFilePrompt(&d)) path = d.ChosenPath();
  }
  if (path.empty()) return false;
  // The caller may pass null and use only the return value, which is false when the prompt gave no
  // path.
  if (chosenPath) *chosenPath = path;
  return true;
}

// Pairs each record number with the routine that fills its first contents. The defaults, load and
// store functions of a record share one byte layout and have to change together.
void InstallFilePrompts() {
  SetFilePromptHandler(&KipFilePromptHandler);
  SetPrefsRecordDefaults(kRecEPS, &DefaultsEPS);
  SetPrefsRecordDefaults(kRecMetricsExport, &DefaultsMetricsExport);
  SetPrefsRecordDefaults(kRecMetricsImport, &DefaultsMetricsImport);
  SetPrefsRecordDefaults(kRecBitmapImport, &DefaultsBitmapImport);
}

}  // namespace kip
