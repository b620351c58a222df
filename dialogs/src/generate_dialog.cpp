// "Generate Font Files", its option record and the generation run.
#include "kip/dialogs/generate_dialog.h"

#include "kip/formats/bdf_generator.h"
#include "kip/formats/bitmap_generator.h"
#include "kip/formats/fon_file.h"
#include "kip/formats/font_files.h"
#include "kip/formats/metrics_files.h"

#include "kip/app/progress.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "kip/app/frame_handle.h"
#include "kip/app/preferences.h"
#include "kip/encodings/font_names.h"
#include "kip/formats/truetype.h"
#include "kip/formats/ps_font_generator.h"
#include "kip/model/model.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/views/font_commands.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

// The bytes have the layout of the stored preference record: they are copied whole to and from it
// and addressed through the kGen offsets, some fields as single bytes and some as 16-bit values.
// Inserting or reordering an entry would shift every field after it.
constexpr GenerationOptions kDefaults = {3, 0, 1, 0, 1, 0, 1, 0, 2, 0, 3, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1};
constexpr int kPrefKeepSettings = 12;
constexpr int kProgressDialog = 146;
constexpr int kSizeListRoom = 127;
// The failure an OpenType run gives for a feature file it cannot compile.
constexpr int16_t kFailFeatureFile = -8;

// Filled by SetPostScriptFontGenerator or, if still null, by InstallGenerateDialog.
// GenerateOneFontFile raises 10009 when a PostScript kind is asked for while this is null.
PostScriptGenerateRoutine gPostScriptGenerator = nullptr;

// The run in progress: MakeGeneratedFileName reads its folder, platform and
// overwrite choice.  Null outside a run.
const GenerateRun* gRun = nullptr;
// Scopes nest: DoGenerateFontsMain holds one for the whole run, and GenerateOneFontFile and
// BuildGenerationRequest open their own inside it, so the destructor puts back the previous
// pointer instead of null. Only the pointer is held, so the run must outlive its scope.
struct RunScope {
  explicit RunScope(const GenerateRun* run) : previous(gRun) { gRun = run; }
  ~RunScope() { gRun = previous; }
  const GenerateRun* previous;
};

// The main frame is preferred; without one the dialog hangs on the active window, which Qt reports
// as null when the application has none.
QWidget* DialogParent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}

// Paths and names are UTF-8 in std::string and converted at the Qt boundary. The size is passed
// along, so the conversion does not stop at a zero byte.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// An empty path fails before stat is reached. stat follows symbolic links, so a link to a folder
// counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps the trailing slash: "/a/b.x" gives "/a/". A path without a slash gives an empty string,
// which MakeGeneratedFileName takes as having no folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path of the document's file (else the file it was imported from).
std::string DocumentFilePath(Obj font) {
  // Each step accepts a null from the one before, so a null font, a font without a document and a
  // document without either file all end in an empty path.
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  Obj file = doc ? TagDictGet(doc, tag::file) : nullptr;
  if (!file && doc) file = TagDictGet(doc, tag::importedfile);
  return file ? std::string(Send<sel::MFileGetPathname_t>(file)) : std::string();
}

// The last output folder (record 61); one that no longer exists becomes
// the user's documents folder, else the current one, and is stored back.
std::string LastOutputFolder() {
  // The slot is handled as a 260-byte text field here, in StoreOutputFolder and in the feature
  // file browser; the three must agree. Without a slot the path starts empty, so the fallback
  // folder is used but not stored.
  uint8_t* slot = PrefGetPtr(kRecGenerateFolder);
  std::string path = slot ? PrefsGetText(std::span<const uint8_t>(slot, 260)) : std::string();
  if (!IsFolder(path)) {
    path = S(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (!IsFolder(path)) path = S(QDir::currentPath());
    if (slot) PrefsSetText(std::span<uint8_t>(slot, 260), path);
  }
  return path;
}

void StoreOutputFolder(const std::string& path) {
  if (uint8_t* slot = PrefGetPtr(kRecGenerateFolder)) PrefsSetText(std::span<uint8_t>(slot, 260), path);
}

// The defaults callback that InstallGenerateDialog registers. A record smaller than
// kGenerationOptionsSize is left untouched, because the reset copies the whole default array and
// would write past its end.
void DefaultsGenerationOptions(uint8_t* record, size_t size) {
  if (size >= kGenerationOptionsSize) GenerationOptionsReset(record);
}

}  // namespace

// ---- the record ----

GenerationOptions GenerationOptionsDefaults() { return kDefaults; }
// Null is ignored; otherwise the record must have room for all of kDefaults, as no size is passed.
void GenerationOptionsReset(uint8_t* record) {
  if (record) std::memcpy(record, kDefaults.data(), kDefaults.size());
}
// Platform 2 with format 5 is "Windows Multiple Master", kind 4 in GenerateFormatKind. Just these
// two fields are written and the other stored options stay; without a preference record nothing
// happens.
void GenerationOptionsPresetMM() {
  if (uint8_t* record = PrefGetPtr(kRecGenerationOptions)) {
    PrefsPutField<uint16_t>(record, kGenPlatform, 2);
    PrefsPutField<uint16_t>(record, kGenFormat, 5);
  }
}
// The offset counts bytes, not 16-bit elements. Single-byte options are read with the array's own
// index instead, so the accessor has to match the width of the field.
uint16_t GenOptU16(const GenerationOptions& o, size_t at) { return PrefsField<uint16_t>(o.data(), at); }
void GenOptPutU16(GenerationOptions* o, size_t at, uint16_t v) { PrefsPutField<uint16_t>(o->data(), at, v); }

// ---- platforms, formats, kinds ----

std::vector<std::string> GeneratePlatformList() { return {"Cross-platform", "Windows", "Unix"}; }

// A format number is the entry's position in its platform's list plus one, and it is what the
// record stores. The order is therefore tied to the tests in GenerateFormatKind: moving an entry
// here without changing them would start the wrong writer. An unknown platform gives an empty
// list, which makes GenerateOneFontFile return without writing.
std::vector<std::string> GenerateFormatList(int platform) {
  switch (platform) {
    case 1: return {"OpenType PS (.otf)", "OpenType TT / Windows TrueType (.ttf)"};
    case 2:
      return {"OpenType PS (.otf)", "OpenType TT / Windows TrueType (.ttf)", "Windows Type 1",
              "Windows PostScript Type 3", "Windows Multiple Master", "Windows bitmap font (.fon)"};
    case 3:
      return {"OpenType PS (.otf)", "OpenType TT / Windows TrueType (.ttf)", "ASCII Type 1", "BDF bitmap fonts (.bdf)"};
    default: return {};
  }
}

// Each platform's list starts with OpenType PS, so format 1 fits them all and the platform is not
// looked at.
int GenerateDefaultFormat(int) { return 1; }

// The same format number can mean different things by platform: format 4 is kind 3 (Type 3) for
// platform 2 but BDF for platform 3. The kind selects the writer in GenerateOneFontFile, the
// options dialog in OpenFormatOptions and the enabled items in FormatChanged, so a new kind has to
// be handled in all three.
int GenerateFormatKind(int platform, int format) {
  if (format == 2 && (platform == 1 || platform == 2)) return 1;
  if (format == 3 && (platform == 2 || platform == 3)) return 2;
  if (platform == 2 && format == 4) return 3;
  if (platform == 2 && format == 5) return 4;
  if (platform == 2 && format == 6) return kGenerateKindFon;
  if (platform == 3 && format == 4) return kGenerateKindBdf;
  return 0;
}

// Platform and system numbers are not the same scale: Windows is platform 2 but system 3, Unix is
// platform 3 but system 2, and the cross-platform choice gives 0. MakeGeneratedFileName passes the
// system, not the platform, to the naming code.
int GenerateTargetSystem(int platform) { return platform == 2 ? 3 : platform == 3 ? 2 : 0; }

// Option B contributes at most one bit, 0x4 for the value 2 or 0x8 for 3, while the others add
// theirs independently. With option C set, B at 3 and the rest off, the result is 0x1 | 0x8 = 0x9.
int32_t GenTrueTypeFlags(const GenerationOptions& o) {
  int32_t flags = 0;
  if (o[kGenTTOptionC]) flags |= 0x1;
  if (GenOptU16(o, kGenTTOptionB) == 2) flags |= 0x4;
  if (GenOptU16(o, kGenTTOptionB) == 3) flags |= 0x8;
  if (GenOptU16(o, kGenTTOptionA) == 2) flags |= 0x80;
  if (o[kGenTTOptionD]) flags |= 0x100;
  if (o[kGenTTOptionE]) flags |= 0x200;
  if (o[kGenWindowsSymbol]) flags |= 0x400;
  return flags;
}

int32_t GenType1Flags(const GenerationOptions& o) {
  // Collected unsigned because 0x80000000 does not fit a positive int32_t; both options together
  // give 0xC0000000, which is negative once cast. Callers may only combine and test the result as
  // bits.
  uint32_t flags = 0;
  if (o[kGenType1Hints]) flags |= 0x80000000u;
  if (o[kGenType1Flex]) flags |= 0x40000000u;
  return static_cast<int32_t>(flags);
}

int32_t GenType3Flags(const GenerationOptions& o) {
  int32_t flags = 0;
  if (o[kGenType3Absolute]) flags |= 0x2000;
  // This bit works the other way round: it is set when Compressed is off. Absolute and compressed
  // together give 0x2000, neither of them gives 0x4000.
  if (!o[kGenType3Compressed]) flags |= 0x4000;
  return flags;
}

// ---- names of generated files ----

std::string MakeGeneratedFileName(Obj font, const std::string& name, int32_t fileType, int32_t pointSize) {
  // Inside a run the run's own record counts, which for an Easy run differs from the stored one.
  // Outside a run the stored preference overlays the defaults, and the defaults remain if there is
  // no preference record.
  GenerationOptions record = gRun ? gRun->record : kDefaults;
  if (!gRun)
    if (const uint8_t* pref = PrefGetPtr(kRecGenerationOptions)) std::memcpy(record.data(), pref, record.size());
  // The switch to type 23 has to come before MakeFontFileName, which receives the file type to
  // name the file by.
  if (fileType == 1 && record[kGenType3Absolute]) fileType = 23;
  std::string folder = gRun ? gRun->folder : std::string();
  // The run's folder comes first, then the folder of the document's file. An unsaved document
  // outside a run has neither and fails here, which also guarantees that folder.back() below has a
  // character to read.
  if (folder.empty()) folder = FolderOf(DocumentFilePath(font));
  if (folder.empty()) RaiseFailure(kFailAccessDenied, 0);
  if (folder.back() != '/') folder += '/';
  const int system = GenerateTargetSystem(GenOptU16(record, kGenPlatform));
  std::string base = name;
  if (base.empty()) {
    base = FontGetBaseFileName(font);
    // Leading dots are dropped from a name taken from the font, so "..Sans" becomes "Sans"; on
    // Unix such a file would be hidden. A name of nothing but dots finds no other character, and
    // the erase then empties it. A name given by the caller keeps its dots.
    base.erase(0, base.find_first_not_of('.'));
  }
  // The name is a file name inside the folder, never a path: separators
  // become "_" (a font named "../x" writes ".._x" there).
  std::replace(base.begin(), base.end(), '/', '_');
  std::replace(base.begin(), base.end(), '\\', '_');
  std::string file = MakeFontFileName(base, system, fileType);
  // For file type 25 the point size becomes part of the name, so that the sizes of one font do not
  // share a file. A Unix run (system 2) at 12 points puts "12." in front of the name; system 3
  // would put ".12" after it.
  if (fileType == 25) {
    if (system == 1 || system == 2) file = std::to_string(pointSize) + "." + file;
    if (system == 3) file = file + "." + std::to_string(pointSize);
  }
  if (file.empty()) RaiseFailure(kFailAccessDenied, 0);
  // With overwriting off, the name is changed until it is free in the folder, so the result can
  // differ from the font's name. This must come last, after the size has been added, or the
  // uniqueness would be tested on another name.
  if (!record[kGenOverwrite]) file = MakeUniqueFileName(file, folder);
  // The folder is tested before a writer starts, so an unwritable one fails here and not halfway
  // through the output.
  if (!Paths().PathAccessCheck(folder, kPathWrite)) RaiseFailure(kFailAccessDenied, 0);
  return folder + file;
}

GenerationRequest BuildGenerationRequest(Obj font, const GenerateRun& run, int32_t fileType, int32_t flags) {
  GenerationRequest request;
  std::vector<int16_t> sizes;
  // ParseSizeList returns true when it cannot read the text. The sizes go through a local vector
  // so that a partly read list never reaches the request.
  if (!run.sizeText.empty() && !ParseSizeList(run.sizeText, &sizes, kSizeListRoom, false)) request.sizes = sizes;
  request.flags = flags;
  {
    // Makes the naming below use the folder, platform and overwrite choice of the run passed in,
    // whatever run is current. It closes as soon as the path is made.
    RunScope scope(&run);
    request.targetPath = MakeGeneratedFileName(font, std::string(), fileType, 0);
  }
  // Choice 151 passes the external file and 150 asks for generated layout code; 152 sets neither.
  // A feature file path left in the run from an earlier choice is thus ignored unless 151 is
  // chosen.
  if (run.layoutChoice == 151) request.featureFile = run.featureFile;
  request.glyphNameLayout = run.layoutChoice == 150;
  // Modes 1 and 2 pass through; anything else, such as the 3 that stands for no choice, becomes 0.
  request.glyphNamesMode = run.glyphNames == 1 || run.glyphNames == 2 ? run.glyphNames : 0;
  return request;
}

// A routine set before InstallGenerateDialog stays in place, as that function fills the pointer
// only when it is null.
void SetPostScriptFontGenerator(PostScriptGenerateRoutine routine) { gPostScriptGenerator = routine; }

// Turns the record into one kind, one set of flags and one writer call. It must run where raised
// failures are caught, as DoGenerateFontsMain does, because file naming, an empty strike list and
// an absent PostScript generator all raise.
void GenerateOneFontFile(Obj font, const GenerateRun& run) {
  const GenerationOptions& o = run.record;
  const int platform = GenOptU16(o, kGenPlatform);
  const int format = GenOptU16(o, kGenFormat);
  // The format is checked against its own platform's list: format 5 is valid for platform 2 but
  // not for platform 3, whose list has four entries. An invalid pair returns quietly, with no file
  // and no failure.
  if (format < 1 || format > static_cast<int>(GenerateFormatList(platform).size())) return;
  (void)FontIsMonospaced(font);
  const int kind = GenerateFormatKind(platform, format);
  int32_t flags = 0;
  // Type 1 flags serve as the base for every kind but TrueType and Type 3. The default case covers
  // multiple master, and also FON and BDF, whose branches below do not use the flags.
  switch (kind) {
    case 0: flags = GenType1Flags(o) | (platform == 3 ? 0x83 : 0x82); break;
    case 1: flags = GenTrueTypeFlags(o) | kGenerateTrueTypeName; break;
    case 2: flags = GenType1Flags(o) | (platform == 3 ? 0x83 : 0x82); break;
    case 3: flags = GenType3Flags(o) | 0x8100; break;
    default: flags = GenType1Flags(o) | 0x84; break;
  }
  if (kind == kGenerateKindFon) {
    // Every strike of the document, one font resource each.
    Progress().ProgressSetLocText("Generating FON file...");
    std::vector<int16_t> sizes;
    // The strike sizes travel as text and are parsed back to numbers. Unreadable text and an empty
    // list both raise the no-bitmaps failure, before a file name is made.
    if (ParseSizeList(FormatStrikeSizes(font), &sizes, kSizeListRoom, false) || sizes.empty())
      RaiseFailure(kFailNoBitmapFonts, 0);
    std::string path;
    {
      RunScope scope(&run);
      path = MakeGeneratedFileName(font, std::string(), kGeneratedFon, 0);
    }
    WriteFonFile(font, sizes, path);
  } else if (kind == kGenerateKindBdf) {
    // One file per size of the size list, else per strike; each named
    // through the run (file type 25 with the size).
    Progress().ProgressSetLocText("Generating BDF files...");
    GenerationRequest request;
    // A failed parse may have left some sizes in the request, so they are cleared; an empty list
    // then means one file per strike.
    if (!run.sizeText.empty() && ParseSizeList(run.sizeText, &request.sizes, kSizeListRoom, false)) request.sizes.clear();
    // Stays open around the whole generator call, since the file names are asked for while it
    // works, not beforehand as for the other formats.
    RunScope scope(&run);
    BDFGenerator::GenerateFont(font, request);
  } else if (kind == 0) {
    Progress().ProgressSetLocText("Generating OpenType font...");
    if (run.builtInWriter) flags |= kGenerateBuiltInWriter;
    OpenType::GenerateFont(font, BuildGenerationRequest(font, run, kGeneratedOpenType, flags));
  } else if (kind == 1) {
    Progress().ProgressSetLocText("Generating TrueType font...");
    if (run.builtInWriter) flags |= kGenerateBuiltInWriter;
    // TrueType needs the request in a variable, because the hint text choice is added after the
    // common part has been built.
    GenerationRequest request = BuildGenerationRequest(font, run, kGeneratedTrueType, flags);
    request.hintText = run.hintText;
    TrueType::GenerateFont(font, request);
  } else {
    // Tested before the request is built, so nothing has been named or written when the generator
    // is absent.
    if (!gPostScriptGenerator) RaiseFailure(10009, 0);
    Progress().ProgressSetLocText("Generating PostScript font...");
    // Type 1 is named as a font program (file type 0: .pfb on Windows, .pfa
    // on Unix); Type 3 and the rest as text (file type 1).
    GenerationRequest request = BuildGenerationRequest(font, run, kind == 2 ? 0 : 1, flags);
    // For Type 1 the record's ticks become companion bits and the generator writes the metrics
    // files itself.
    if (kind == 2) {
      // The metrics files beside a Type 1 font: AFM on every platform, PFM
      // and INF for Windows (the items the dialog enables).
      if (o[kGenCreateAFM]) request.type1Companions |= kType1CompanionAfm;
      // The platform is tested again here because a disabled check box keeps its tick and Record()
      // saves it. A Unix run can therefore carry a PFM or INF tick, which must have no effect.
      if (platform == 2 && o[kGenCreatePFM]) request.type1Companions |= kType1CompanionPfm;
      if (platform == 2 && o[kGenCreateINF]) request.type1Companions |= kType1CompanionInf;
    } else if (kind == 4 && platform == 2 && o[kGenCreatePFM]) {
      // A multiple-master font has one ".mmm" file in place of a PFM.
      request.type1Companions |= kType1CompanionPfm;
    }
    gPostScriptGenerator(font, request);
    // Type 3 and multiple-master outputs get their metrics files here
    // (Type 1 writes its own inside the generator, a multiple-master font
    // its ".mmm" file): PFM (Type 3) and INF for Windows, AFM when asked.
    // Both programs are encoded by the font's own encoding, which the AFM
    // follows; the PFM takes Adobe Standard codes, as Export Metrics does.
    if (kind == 3 || kind == 4) {
      // An Easy run for Windows Type 3 has PFM on and INF and AFM off, so only this step follows
      // the font. Kind 4 is left out because its companion bit was already set above.
      if (kind == 3 && platform == 2 && o[kGenCreatePFM]) {
        Progress().ProgressSetLocText("Generating PFM file...");
        MetricsExportFile(font, std::string(), 3, 3);
      }
      if (platform == 2 && o[kGenCreateINF]) {
        Progress().ProgressSetLocText("Generating INF file...");
        WriteINFFile(font);
      }
      if (o[kGenCreateAFM]) {
        Progress().ProgressSetLocText("Generating AFM file...");
        MetricsExportFile(font, std::string(), 2, 3);
      }
    }
  }
}

// ---- Format Options ----

FormatOptionsWindow::FormatOptionsWindow(const GenerateRun& run, const GenerationOptions& record,
                                         const std::string& documentPath, QWidget* parent)
    : QDialog(parent), documentPath_(documentPath) {
  setWindowTitle(QStringLiteral("Format Options"));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("OpenType layout"), this);
  auto* g = new QVBoxLayout(group);
  automatic_ = new QRadioButton(QStringLiteral("Generate OpenType Layout code automatically"), group);
  external_ = new QRadioButton(QStringLiteral("Use external file (AFDKO .fea syntax)"), group);
  none_ = new QRadioButton(QStringLiteral("Do not generate OpenType Layout code"), group);
  auto* row = new QHBoxLayout;
  path_ = new QLineEdit(Q(run.featureFile), group);
  browse_ = new QPushButton(QStringLiteral("Browse..."), group);
  row->addWidget(path_);
  row->addWidget(browse_);
  g->addWidget(automatic_);
  g->addWidget(external_);
  g->addLayout(row);
  g->addWidget(none_);
  layout->addWidget(group);
  subroutinize_ = new QCheckBox(QStringLiteral("Compress using subroutines (PS only)"), this);
  subroutinize_->setChecked(record[kGenSubroutinize] != 0);
  symbol_ = new QCheckBox(QStringLiteral("Use Windows Symbol encoding"), this);
  symbol_->setChecked(record[kGenWindowsSymbol] != 0);
  layout->addWidget(subroutinize_);
  layout->addWidget(symbol_);
  // TrueType hint text: the generated hints as text to read and correct,
  // and corrected text used in place of the generated hints.
  writeHintText_ = new QCheckBox(QStringLiteral("Write TrueType hint text"), this);
  useHintText_ = new QCheckBox(QStringLiteral("Use TrueType hint text"), this);
  writeHintText_->setChecked((run.hintText & kGenerateHintTextWrite) != 0);
  useHintText_->setChecked((run.hintText & kGenerateHintTextUse) != 0);
  // Visibility carries meaning beyond the display: hintText() returns 0 when these items are
  // hidden, and builtInWriter() returns false likewise, so choices do not leak into a format that
  // lacks them.
  const bool trueType = GenerateFormatKind(GenOptU16(record, kGenPlatform), GenOptU16(record, kGenFormat)) == 1;
  writeHintText_->setVisible(trueType);
  useHintText_->setVisible(trueType);
  layout->addWidget(writeHintText_);
  layout->addWidget(useHintText_);
  // OpenType PS: the editor's own writer in place of the kit (kerning
  // only, no hinting).
  builtInWriter_ = new QCheckBox(QStringLiteral("Use the built-in writer"), this);
  builtInWriter_->setChecked(run.builtInWriter);
  {
    const int kind = GenerateFormatKind(GenOptU16(record, kGenPlatform), GenOptU16(record, kGenFormat));
    builtInWriter_->setVisible(kind == 0 || kind == 1);
  }
  layout->addWidget(builtInWriter_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  (run.layoutChoice == 151 ? external_ : run.layoutChoice == 150 ? automatic_ : none_)->setChecked(true);
  // Connected after the initial button has been set, so Update does not run on a half-built
  // window; the call at the end of the constructor does the first pass. The external button's
  // signal is enough, since it fires both when it is chosen and when it is left.
  connect(external_, &QRadioButton::toggled, this, [this] { Update(false); });
  connect(path_, &QLineEdit::textChanged, this, [this] { Update(false); });
  connect(browse_, &QPushButton::clicked, this, [this] {
    // Browsing starts at the path already entered, else at the last output folder. Cancelling
    // returns an empty name and leaves the field as it was.
    QString start = path_->text();
    if (start.isEmpty())
      if (const uint8_t* slot = PrefGetPtr(kRecGenerateFolder))
        start = Q(PrefsGetText(std::span<const uint8_t>(slot, 260)));
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Feature file"), start,
                                                        QStringLiteral("OpenType Layout (*.fea)"));
    if (!chosen.isEmpty()) path_->setText(chosen);
    Update(false);
  });
  Update(true);
}

int FormatOptionsWindow::hintText() const {
  // isHidden() tells whether the item itself was hidden. isVisible() would not do here:
  // OpenFormatOptions reads the result after the dialog has closed, when no child is visible any
  // more.
  if (writeHintText_->isHidden()) return 0;
  return (writeHintText_->isChecked() ? kGenerateHintTextWrite : 0) | (useHintText_->isChecked() ? kGenerateHintTextUse : 0);
}

// Keeps the file field, the Browse button and OK consistent with the chosen layout button. atSetUp
// is true only for the constructor's call and allows the choice itself to be changed.
void FormatOptionsWindow::Update(bool atSetUp) {
  if (external_->isChecked()) {
    browse_->setEnabled(true);
    if (path_->text().isEmpty() && !documentPath_.empty()) {
      // A feature file beside the document, of the document's name.
      std::string guess = documentPath_;
      const size_t slash = guess.find_last_of('/');
      const size_t dot = guess.find_last_of('.');
      // The dot must come after the last slash, or a dotted folder would be cut: "/fonts.v2/Sans"
      // becomes "/fonts.v2/Sans.fea", and "/fonts/Sans.abc" becomes "/fonts/Sans.fea".
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) guess.erase(dot);
      guess += ".fea";
      if (QFileInfo::exists(Q(guess))) {
        // Blocks the field's textChanged signal, which would call Update again from inside itself.
        const QSignalBlocker block(path_);
        path_->setText(Q(guess));
      } else if (atSetUp) {
        // At set-up, an external choice with no path and no file beside the document falls back to
        // no layout code. When the user picks the external button later, the choice stands and OK
        // waits for a path.
        const QSignalBlocker block(none_);
        none_->setChecked(true);
        browse_->setEnabled(false);
      }
    }
  } else {
    browse_->setEnabled(false);
  }
  ok_->setEnabled(none_->isChecked() || automatic_->isChecked() || !path_->text().isEmpty());
}

bool FormatOptionsWindow::builtInWriter() const { return !builtInWriter_->isHidden() && builtInWriter_->isChecked(); }

int FormatOptionsWindow::layoutChoice() const {
  if (automatic_->isChecked()) return 150;
  return external_->isChecked() ? 151 : 152;
}
// Returned whatever button is chosen, so the path survives a change of choice;
// BuildGenerationRequest uses it only for choice 151.
std::string FormatOptionsWindow::featureFile() const { return S(path_->text()); }
bool FormatOptionsWindow::subroutinize() const { return subroutinize_->isChecked(); }
bool FormatOptionsWindow::windowsSymbol() const { return symbol_->isChecked(); }

// ---- Generate Font Files ----

GenerateFontsWindow::GenerateFontsWindow(Obj font, const GenerationOptions& record, const GenerateRun& start,
                                         QWidget* parent)
    : QDialog(parent), font_(font), record_(record), run_(start) {
  setWindowTitle(QStringLiteral("Generate Font Files"));
  auto* layout = new QVBoxLayout(this);
  auto* modes = new QHBoxLayout;
  easy_ = new QRadioButton(QStringLiteral("Easy"), this);
  advanced_ = new QRadioButton(QStringLiteral("Advanced"), this);
  modes->addWidget(easy_);
  modes->addWidget(advanced_);
  modes->addStretch();
  layout->addLayout(modes);
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_);

  QStringList platforms;
  for (const std::string& p : GeneratePlatformList()) platforms << Q(p);
  // Page 0 is Easy and page 1 Advanced. Both have their own platform, format, folder and overwrite
  // items, indexed by page; the glyph names, options button and metrics items exist on the
  // Advanced page alone.
  for (int page = 0; page < 2; ++page) {
    auto* w = new QWidget(pages_);
    auto* form = new QFormLayout(w);
    platform_[page] = new QComboBox(w);
    platform_[page]->addItems(platforms);
    format_[page] = new QComboBox(w);
    form->addRow(QStringLiteral("Platform:"), platform_[page]);
    form->addRow(QStringLiteral("Font format:"), format_[page]);
    if (page == 1) {
      glyphNames_ = new QComboBox(w);
      glyphNames_->addItems({QStringLiteral("Make PDF-compatible glyph names"),
                             QStringLiteral("Keep glyph names as they are")});
      form->addRow(QStringLiteral("Glyph names:"), glyphNames_);
      options_ = new QPushButton(QStringLiteral("Format options..."), w);
      form->addRow(QString(), options_);
      connect(options_, &QPushButton::clicked, this, &GenerateFontsWindow::OpenFormatOptions);
    }
    auto* folderRow = new QHBoxLayout;
    folderLabel_[page] = new QLabel(w);
    folderLabel_[page]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), w);
    folderRow->addWidget(folderLabel_[page], 1);
    folderRow->addWidget(browse);
    form->addRow(QStringLiteral("Save to:"), folderRow);
    connect(browse, &QPushButton::clicked, this, &GenerateFontsWindow::Browse);
    overwrite_[page] = new QCheckBox(QStringLiteral("Overwrite existing files"), w);
    form->addRow(QString(), overwrite_[page]);
    if (page == 1) {
      afm_ = new QCheckBox(QStringLiteral("Create AFM file"), w);
      pfm_ = new QCheckBox(QStringLiteral("Create PFM file"), w);
      inf_ = new QCheckBox(QStringLiteral("Create INF file"), w);
      form->addRow(QString(), afm_);
      form->addRow(QString(), pfm_);
      form->addRow(QString(), inf_);
    }
    pages_->addWidget(w);
    const int which = page;
    // The activated signal comes from the user's choices and not from setCurrentIndex, so filling
    // the lists in code does not trigger these handlers. Choosing the same platform again does,
    // and resets the format to the default.
    connect(platform_[page], &QComboBox::activated, this, [this, which] {
      if (pages_->currentIndex() == which) FormatChanged(true);
    });
    connect(format_[page], &QComboBox::activated, this, [this, which] {
      if (pages_->currentIndex() == which) FormatChanged(false);
    });
  }
  auto* buttons = new QDialogButtonBox(this);
  generate_ = buttons->addButton(QStringLiteral("Generate"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  generate_->setDefault(true);
  layout->addWidget(buttons);
  // QDialog::accept is virtual, so this reaches the window's own accept() with its checks.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // The items from the record; both pages start alike.
  const int platform = std::clamp<int>(GenOptU16(record_, kGenPlatform), 1, 3);
  for (int page = 0; page < 2; ++page) {
    platform_[page]->setCurrentIndex(platform - 1);
    format_[page]->clear();
    for (const std::string& f : GenerateFormatList(platform)) format_[page]->addItem(Q(f));
    const int format = GenOptU16(record_, kGenFormat);
    // A stored format that the platform does not have selects the first entry: format 5 with
    // platform 1, which has two formats, gives index 0.
    format_[page]->setCurrentIndex(format >= 1 && format <= format_[page]->count() ? format - 1 : 0);
    overwrite_[page]->setChecked(record_[kGenOverwrite] != 0);
  }
  // Glyph names 3 selects no entry.
  glyphNames_->setCurrentIndex(run_.glyphNames == 1 || run_.glyphNames == 2 ? run_.glyphNames - 1 : -1);
  afm_->setChecked(record_[kGenCreateAFM] != 0);
  pfm_->setChecked(record_[kGenCreatePFM] != 0);
  inf_->setChecked(record_[kGenCreateINF] != 0);
  if (run_.folder.empty()) run_.folder = LastOutputFolder();
  SetFolder(run_.folder);
  // The button is set before its signal is connected, and SetMode is called by hand once. Watching
  // the Advanced button alone is enough, because the two buttons exclude each other and it toggles
  // on every change.
  const bool advanced = GenOptU16(record_, kGenMode) == kGenModeAdvanced;
  (advanced ? advanced_ : easy_)->setChecked(true);
  SetMode(advanced);
  connect(advanced_, &QRadioButton::toggled, this, [this](bool on) { SetMode(on); });
  FormatChanged(false);
}

// These accessors follow the visible page. Code that changes pages has to call setCurrentIndex
// before using them, or it reads the page being left.
QComboBox* GenerateFontsWindow::platformPopup() const { return platform_[pages_->currentIndex()]; }
QComboBox* GenerateFontsWindow::formatPopup() const { return format_[pages_->currentIndex()]; }
QCheckBox* GenerateFontsWindow::overwriteCheck() const { return overwrite_[pages_->currentIndex()]; }
QLabel* GenerateFontsWindow::folderLabel() const { return folderLabel_[pages_->currentIndex()]; }

void GenerateFontsWindow::SetMode(bool advanced) {
  const int from = pages_->currentIndex();
  const int to = advanced ? 1 : 0;
  if (from != to) {
    // The active page's choices carry over to the other.
    platform_[to]->setCurrentIndex(platform_[from]->currentIndex());
    // The list must be refilled for the copied platform before the format index is set; an index
    // from another platform's list could lie beyond its end or mean another format.
    format_[to]->clear();
    for (const std::string& f : GenerateFormatList(platform_[to]->currentIndex() + 1)) format_[to]->addItem(Q(f));
    format_[to]->setCurrentIndex(format_[from]->currentIndex());
    overwrite_[to]->setChecked(overwrite_[from]->isChecked());
  }
  pages_->setCurrentIndex(to);
  // Each page takes only its own height.
  for (int i = 0; i < pages_->count(); ++i)
    pages_->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == to ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  // Comes after the size policies are changed: the hidden page is now ignored, so the window can
  // shrink to the page on show.
  adjustSize();
  FormatChanged(false);
}

// With true, the format list is rebuilt and the default chosen, because format numbers do not
// carry over between platforms. With false, only the dependent items are brought up to date.
void GenerateFontsWindow::FormatChanged(bool platformChanged) {
  QComboBox* platform = platformPopup();
  QComboBox* format = formatPopup();
  if (platformChanged) {
    format->clear();
    for (const std::string& f : GenerateFormatList(platform->currentIndex() + 1)) format->addItem(Q(f));
    format->setCurrentIndex(GenerateDefaultFormat(platform->currentIndex() + 1) - 1);
  }
  const int p = platform->currentIndex() + 1;
  const int k = GenerateFormatKind(p, format->currentIndex() + 1);
  // The disabled kinds are those for which OpenFormatOptions has no dialog.
  options_->setEnabled(k != 4 && k != kGenerateKindFon && k != kGenerateKindBdf);
  afm_->setEnabled(k >= 2);
  // PFM and INF need the Windows platform as well as a kind of 2 or more, whereas AFM needs only
  // the kind. Disabling a box leaves its tick, so GenerateOneFontFile tests the platform again.
  pfm_->setEnabled(p == 2 && k >= 2);
  inf_->setEnabled(p == 2 && k >= 2);
  UpdateGenerate();
}

// The folder, the labels of both pages and the Generate button change together here, so set the
// folder through this method once the window is built.
void GenerateFontsWindow::SetFolder(const std::string& folder) {
  run_.folder = folder;
  for (QLabel* label : folderLabel_) label->setText(Q(folder));
  UpdateGenerate();
}

void GenerateFontsWindow::Browse() {
  std::string start = run_.folder;
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  const QString chosen =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Select output directory:"), Q(start));
  if (chosen.isEmpty()) return;
  SetFolder(S(chosen));
  // Stored at once, so a folder picked here is remembered even if the window is then cancelled.
  StoreOutputFolder(run_.folder);
}

void GenerateFontsWindow::OpenFormatOptions() {
  const int k = GenerateFormatKind(platformPopup()->currentIndex() + 1, formatPopup()->currentIndex() + 1);
  // Generate stays off while an options dialog is open; UpdateGenerate at the end turns it on
  // again, whether that dialog was accepted or cancelled.
  generate_->setEnabled(false);
  if (k == 2) {
    // PostScript Type 1 options.
    QDialog d(this);
    d.setWindowTitle(QStringLiteral("PostScript Type 1 Options"));
    auto* l = new QVBoxLayout(&d);
    auto* hints = new QCheckBox(QStringLiteral("Include hints"), &d);
    auto* flex = new QCheckBox(QStringLiteral("Use \"Flex\" if possible"), &d);
    hints->setChecked(record_[kGenType1Hints] != 0);
    flex->setChecked(record_[kGenType1Flex] != 0);
    l->addWidget(hints);
    l->addWidget(flex);
    auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    l->addWidget(b);
    connect(b, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(b, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    connect(flex, &QCheckBox::clicked, &d, [b](bool on) {
      if (!on) return;
      // OK is held back until the user has answered the notice. The handler listens to clicked and
      // not toggled, so setting the box from the record does not bring the notice up.
      b->button(QDialogButtonBox::Ok)->setEnabled(false);
      Alerts().AlertShow(kAlertQuestion, {},
                         "To legally use Adobe Systems' copyrighted Flex code, your font must neither be copied from "
                         "nor derived from any Adobe Systems font program.",
                         nullptr, {});
      b->button(QDialogButtonBox::Ok)->setEnabled(true);
    });
    // The record changes only on OK; Cancel drops both choices.
    if (d.exec() == QDialog::Accepted) {
      record_[kGenType1Hints] = hints->isChecked() ? 1 : 0;
      record_[kGenType1Flex] = flex->isChecked() ? 1 : 0;
    }
  } else if (k == 3) {
    QDialog d(this);
    d.setWindowTitle(QStringLiteral("PostScript Type 3 Options"));
    auto* l = new QVBoxLayout(&d);
    auto* absolute = new QCheckBox(QStringLiteral("Absolute coordinates"), &d);
    auto* compressed = new QCheckBox(QStringLiteral("Compressed"), &d);
    absolute->setChecked(record_[kGenType3Absolute] != 0);
    compressed->setChecked(record_[kGenType3Compressed] != 0);
    l->addWidget(absolute);
    l->addWidget(compressed);
    auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    l->addWidget(b);
    connect(b, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(b, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    if (d.exec() == QDialog::Accepted) {
      record_[kGenType3Absolute] = absolute->isChecked() ? 1 : 0;
      record_[kGenType3Compressed] = compressed->isChecked() ? 1 : 0;
    }
  } else if (k == 0 || k == 1) {
    // The record as the items stand: the options window shows the hint
    // text items for the TrueType format chosen now.
    FormatOptionsWindow d(run_, Record(), DocumentFilePath(font_), this);
    if (d.exec() == QDialog::Accepted) {
      run_.layoutChoice = d.layoutChoice();
      run_.featureFile = d.featureFile();
      // The record keeps only the choice 150; the others store the default byte. At the next
      // opening GenerateDialogRun takes 151 from the font's own tag and reads any byte but 150 as
      // 152.
      record_[kGenLayoutChoice] = run_.layoutChoice == 150 ? 150 : kDefaults[kGenLayoutChoice];
      record_[kGenSubroutinize] = d.subroutinize() ? 1 : 0;
      record_[kGenWindowsSymbol] = d.windowsSymbol() ? 1 : 0;
      run_.hintText = d.hintText();
      run_.builtInWriter = d.builtInWriter();
    }
  }
  UpdateGenerate();
}

void GenerateFontsWindow::UpdateGenerate() {
  if (generate_) generate_->setEnabled(!run_.folder.empty());
}

void GenerateFontsWindow::accept() {
  // A multiple-master font needs the document's set-up.
  const int k = GenerateFormatKind(platformPopup()->currentIndex() + 1, formatPopup()->currentIndex() + 1);
  Obj doc = font_ ? TagDictGet(font_, tag::document) : nullptr;
  // GenerateOneFontFile would raise for a FON without strikes, but refusing here keeps the window
  // open so that another format can be chosen.
  if ((k == kGenerateKindFon || k == kGenerateKindBdf) && FormatStrikeSizes(font_).empty()) {
    const std::string explanation =
        "Use \"Bitmap info...\" in the \"Element\" menu to make the bitmap sizes, then generate again.";
    Alerts().AlertShow(kAlertQuestion, {},
                       k == kGenerateKindFon ? "The font has no bitmaps to write as a FON file."
                                             : "The font has no bitmaps to write as BDF files.",
                       &explanation, {});
    formatPopup()->setFocus();
    return;
  }
  if (k == 4 && !(doc && TagDictGet(doc, tag::MultiMaster))) {
    // Puts the format back to the platform's default, so pressing Generate again does not run into
    // the same refusal.
    FormatChanged(true);
    const std::string explanation =
        "You should use the \"Multiple Master...\" command in the \"Element\" menu before trying to generate a "
        "Multiple Master font.";
    Alerts().AlertShow(kAlertQuestion, {}, "Cannot generate Multiple Master font", &explanation, {});
    formatPopup()->setFocus();
    return;
  }
  QDialog::accept();
}

// Starts from record_, which holds the results of the options dialogs, and lays the current items
// over it. Platform, format and overwrite come from the visible page; the metrics ticks are taken
// even when their boxes are disabled.
GenerationOptions GenerateFontsWindow::Record() const {
  GenerationOptions r = record_;
  r[kGenCreateAFM] = afm_->isChecked() ? 1 : 0;
  r[kGenCreatePFM] = pfm_->isChecked() ? 1 : 0;
  r[kGenCreateINF] = inf_->isChecked() ? 1 : 0;
  GenOptPutU16(&r, kGenMode, advanced_->isChecked() ? kGenModeAdvanced : kGenModeEasy);
  GenOptPutU16(&r, kGenPlatform, static_cast<uint16_t>(platformPopup()->currentIndex() + 1));
  GenOptPutU16(&r, kGenFormat, static_cast<uint16_t>(formatPopup()->currentIndex() + 1));
  r[kGenOverwrite] = overwriteCheck()->isChecked() ? 1 : 0;
  return r;
}

GenerateRun GenerateFontsWindow::Result() const {
  GenerateRun run = run_;
  const GenerationOptions r = Record();
  // The entries stand for modes 1 and 2, so index 0 gives 1. No selection is index -1 and gives 3,
  // which matches how the constructor sets the list.
  run.glyphNames = glyphNames_->currentIndex() >= 0 ? glyphNames_->currentIndex() + 1 : 3;
  if (advanced_->isChecked()) {
    run.record = r;
    return run;
  }
  // Easy: the defaults with the page's choices; no INF, and by platform
  // AFM only for Unix, PFM only for the Windows PostScript formats.
  run.record = kDefaults;
  run.builtInWriter = false;  // a Format Options choice: Advanced only
  for (size_t at : {kGenPlatform, kGenFormat}) GenOptPutU16(&run.record, at, GenOptU16(r, at));
  run.record[kGenOverwrite] = r[kGenOverwrite];
  run.sizeText.clear();
  const int platform = GenOptU16(r, kGenPlatform);
  const int format = GenOptU16(r, kGenFormat);
  run.record[kGenCreateINF] = 0;
  run.record[kGenCreateAFM] = platform == 3 ? 1 : 0;
  // Windows formats 3 to 5 are Type 1, Type 3 and multiple master. Windows Type 1 thus gets a PFM
  // but no AFM, and ASCII Type 1 for Unix an AFM but no PFM.
  run.record[kGenCreatePFM] = platform == 2 && format >= 3 && format <= 5 ? 1 : 0;
  return run;
}

// ---- the command ----

bool GenerateDialogRun(Obj font, GenerationOptions* record, GenerateRun* run) {
  GenerateRun start;
  if (font) {
    start.glyphNames = TagDictKnown(font, tag::GlyphNamesGenerationMode)
                           ? TagDictGetLong(font, tag::GlyphNamesGenerationMode)
                           : 3;
    // The font's external feature file, else the record's choice.
    start.layoutChoice =
        TagDictKnown(font, tag::GenerateLayoutFeature) && TagDictGetLong(font, tag::GenerateLayoutFeature) != 0 ? 151
        : (*record)[kGenLayoutChoice] == 150                                                                  ? 150
                                                                                                              : 152;
    if (const char* fea = TagDictGetCStr(font, tag::FontExtarnalAFDKOfeaFile)) start.featureFile = fea;
    // The document's strikes go with every Advanced run (Easy runs empty
    // the list).
    start.sizeText = FormatStrikeSizes(font);
  }
  GenerateFontsWindow window(font, *record, start, DialogParent());
  const bool accepted = window.exec() == QDialog::Accepted;
  // On Cancel neither the record nor the run has been written, so the caller's record still holds
  // what it passed in.
  if (!accepted) return false;
  *record = window.Record();
  *run = window.Result();
  return true;
}

bool DoGenerateFontsMain(Obj font, bool keep) {
  uint8_t* pref = PrefGetPtr(kRecGenerationOptions);
  GenerationOptions record = kDefaults;
  // Without keep, the window opens with the defaults, whatever was stored.
  if (pref && keep) std::memcpy(record.data(), pref, record.size());
  GenerateRun run;
  const bool chosen = GenerateDialogRun(font, &record, &run);
  // Done before the result is looked at. After a cancel the record is as it was loaded, so with
  // keep the stored settings do not change, while without it the defaults replace them.
  if (pref) std::memcpy(pref, record.data(), record.size());
  if (!chosen) return false;
  StoreOutputFolder(run.folder);

  // The progress window shows at once, its bar running until the end: a
  // run takes seconds and tells nothing of its share done.
  // Its results (the report, the errors) are told once it has closed.
  GenerationAlertsHeld results;
  Progress().SetBusyCursor(true);
  ProgressBegin(kProgressDialog, kProgressMarquee, 0, 0, 0, true);
  // The automatic font information is refreshed for the output; a run that
  // fails leaves a document that was unchanged marked unchanged (those
  // values are refreshed again by the next save or generation).
  Obj document = font ? TagDictGet(font, tag::document) : nullptr;
  // Read before FontInfoApplyAuto runs, since the refresh can mark the document as changed and the
  // failure path needs the earlier state.
  const bool wasDirty = document != nullptr && DocIsDirty(document);
  // Failures are caught so that the progress window, the busy cursor and the held results are
  // dealt with on both outcomes; the failure is raised again further down.
  const CaughtFailure caught = CatchFailure([&] {
    RunScope scope(&run);
    // The font information is refreshed first so that the writers see the new values.
    FontInfoApplyAuto(font);
    if (Obj doc = TagDictGet(font, tag::document)) Send<sel::TrimDict_t>(doc, nullptr);
    GenerateOneFontFile(font, run);
  });
  Progress().ProgressEnd();
  Progress().SetBusyCursor(false);
  // Must follow ProgressEnd, so that the messages do not appear while the progress window is still
  // up.
  results.Show();
  if (caught.failed) {
    if (document != nullptr && !wasDirty) DocMakeDirty(document, false);
    if (caught.code == kFailFeatureFile) {
      const std::string explanation = "OpenType font cannot be generated due to error in feature-definition file.";
      Alerts().AlertShow(kAlertQuestion, {}, "Cannot generate font.", &explanation, {});
      // A feature file error has just been explained to the user, so kFailStop is raised in place
      // of its code. Other failures go on with their own code and value.
      RaiseFailure(kFailStop, 0);
    }
    RaiseFailure(caught.code, caught.value);
  }
  return true;
}

void InstallGenerateDialog() {
  SetPrefsRecordDefaults(kRecGenerationOptions, &DefaultsGenerationOptions);
  // The PostScript font generator (Type 1 through the engine, Type 3 and
  // the multiple-master kinds through the editor's own program writer).
  if (!gPostScriptGenerator) gPostScriptGenerator = &PSFontGeneratorGenerateFont;
  // The hooks are fetched, changed in one member and set again, so entries installed by others are
  // kept. Setting a fresh structure would clear them.
  FontCommandDialogs dialogs = GetFontCommandDialogs();
  // The preference is read each time the command runs, so a change takes effect without installing
  // again.
  dialogs.generateFonts = [](Obj font) { DoGenerateFontsMain(font, PrefGetValue(kPrefKeepSettings) != 0); };
  SetFontCommandDialogs(dialogs);
  FontFileHooks hooks = GetFontFileHooks();
  hooks.makeGeneratedFileName = [](Obj font, int32_t fileType, int32_t pointSize) {
    // The empty name makes the file take the font's own base name. During a run the folder and
    // overwrite choice come from gRun, so code that uses the hook writes beside the run's other
    // files.
    return MakeGeneratedFileName(font, std::string(), fileType, pointSize);
  };
  SetFontFileHooks(hooks);
}

}  // namespace kip
