// "Generate Font Files": the dialog of File > Generate, its option record
// (preference record 38), the generation run it describes and the naming
// of every generated file.  The dialog picks a platform, a font format, an
// output folder and the format's options; the run builds one
// GenerationRequest and sends it to the format's class (OpenType,
// TrueType, or the PostScript generator when one is installed).
// UI thread only.
#pragma once

#include "kip/model/size_list.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/formats/font_files.h"
#include "kip/runtime/object.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace kip {

// ---- the option record (preference record 38, 26 bytes, native order) ----

constexpr int kRecGenerationOptions = 38;
// The last output folder (260 bytes, NUL-ended).
constexpr int kRecGenerateFolder = 61;
constexpr size_t kGenerationOptionsSize = 26;
using GenerationOptions = std::array<uint8_t, kGenerationOptionsSize>;

// Field offsets.
enum GenerationOptionField : size_t {
  kGenMode = 0,           // u16: 3 Easy, 4 Advanced
  kGenPlatform = 2,       // u16: 1 Cross-platform, 2 Windows, 3 Unix
  kGenFormat = 4,         // u16: 1-based entry of the platform's format list
  kGenTTOptionA = 6,      // u16: 2 sets TrueType flag 0x80
  kGenTTOptionB = 8,      // u16: 2 sets 0x4, 3 sets 0x8
  kGenCreateAFM = 12,     // bytes from here on
  kGenCreatePFM = 13,
  kGenCreateINF = 14,
  kGenTTOptionC = 15,     // 0x1
  kGenTTOptionD = 16,     // 0x100
  kGenTTOptionE = 17,     // 0x200
  kGenLayoutChoice = 18,  // 150: "Generate OpenType Layout code automatically"; else (1) not
  kGenWindowsSymbol = 19, // 0x400
  kGenType1Hints = 20,    // 0x80000000
  kGenType1Flex = 21,     // 0x40000000
  kGenType3Absolute = 22, // 0x2000
  kGenType3Compressed = 23,  // 0x4000 when off
  kGenOverwrite = 24,
  kGenSubroutinize = 25,
};
constexpr int kGenModeEasy = 3;
constexpr int kGenModeAdvanced = 4;

// The defaults: Easy, Cross-platform, OpenType PS.
GenerationOptions GenerationOptionsDefaults();
void GenerationOptionsReset(uint8_t* record);
// Platform 2, format 5 (Windows Multiple Master) in the preference record.
void GenerationOptionsPresetMM();
uint16_t GenOptU16(const GenerationOptions& o, size_t at);
void GenOptPutU16(GenerationOptions* o, size_t at, uint16_t v);

// ---- platforms, formats, kinds ----

// The platform popup ("Cross-platform", "Windows", "Unix").
std::vector<std::string> GeneratePlatformList();
// The font formats of a platform (1-based entries; empty outside 1..3).
std::vector<std::string> GenerateFormatList(int platform);
int GenerateDefaultFormat(int platform);
// 0 OpenType PS, 1 TrueType, 2 Type 1, 3 Type 3, 4 Multiple Master, 5
// Windows bitmap font (Windows format 6: every strike of the document as
// one ".fon"; "Generate" keeps the dialog with an alert when there is no
// strike).
constexpr int kGenerateKindFon = 5;
// 6 BDF bitmap fonts (Unix format 4: one ".bdf" per strike, or per size of
// the run's size list).
constexpr int kGenerateKindBdf = 6;
// The file type of a ".fon" (MakeGeneratedFileName).
constexpr int32_t kGeneratedFon = 24;
int GenerateFormatKind(int platform, int format);
// The file-naming scheme of a platform: Windows 3, Unix 2, else 0.
int GenerateTargetSystem(int platform);
int32_t GenTrueTypeFlags(const GenerationOptions& o);
int32_t GenType1Flags(const GenerationOptions& o);
int32_t GenType3Flags(const GenerationOptions& o);

// Bitmap size lists (ParseSizeList, FormatSizeList): kip/model/size_list.h.

// ---- the run ----

// What a "Generate" answers: the record in force for the run and the
// choices that are the run's own.
struct GenerateRun {
  GenerationOptions record = GenerationOptionsDefaults();
  std::string folder;          // the output folder (empty: none chosen)
  std::string sizeText;        // bitmap point sizes (emptied in Easy mode)
  // 150 layout from the glyph names, 151 external feature file, 152 no
  // layout code.
  int layoutChoice = 152;
  std::string featureFile;     // the feature file with choice 151
  int glyphNames = 3;          // 1 PDF-compatible names, 2 as they are, 3 the font's own choice
  // TrueType: "Write TrueType hint text" and "Use TrueType hint text"
  // (kGenerateHintText* bits of the request).
  int hintText = 0;
  // OpenType PS and TrueType: Format Options' "Use the built-in writer"
  // (kGenerateBuiltInWriter: the editor's own OpenType-CFF writer, or its
  // direct TrueType writer; the engine and the kit never started).
  bool builtInWriter = false;
};

// The request of one output (GenerateParams): sizes, the flag word, the
// target from MakeGeneratedFileName, the feature file and glyph names.
GenerationRequest BuildGenerationRequest(Obj font, const GenerateRun& run, int32_t fileType, int32_t flags);

// The file a generator writes (MakeGeneratedFileName): in the run's
// output folder (else the folder of the document's file), named by the
// platform's scheme; made unique unless overwriting; failure 5 when the
// folder cannot be written.  An existing file is never deleted here: the
// generators write beside it and rename.
std::string MakeGeneratedFileName(Obj font, const std::string& name, int32_t fileType, int32_t pointSize);

// Generates the outputs a run describes (GenerateOneFontFile).  Failures
// are raised.
void GenerateOneFontFile(Obj font, const GenerateRun& run);

// The PostScript font generator (Type 1, Type 3, Multiple Master); none
// installed: those formats fail with 10009.  InstallGenerateDialog installs
// the engine's single-master Type 1 (GenerateType1ThroughEngine) when none
// is; a Type 1 request carries the Create AFM / PFM / INF choices
// (type1Companions; PFM and INF on the Windows platform only).
using PostScriptGenerateRoutine = void (*)(Obj font, const GenerationRequest& request);
void SetPostScriptFontGenerator(PostScriptGenerateRoutine routine);

// ---- the dialog ----

class GenerateFontsWindow : public QDialog {
 public:
  GenerateFontsWindow(Obj font, const GenerationOptions& record, const GenerateRun& start, QWidget* parent = nullptr);
  // The run the dialog's items describe (GenerateDialogRun's reading).
  GenerateRun Result() const;
  // The record as the items leave it (what is stored back).
  GenerationOptions Record() const;
  void SetFolder(const std::string& folder);
  void accept() override;

  QRadioButton* easyRadio() const { return easy_; }
  QRadioButton* advancedRadio() const { return advanced_; }
  QComboBox* platformPopup() const;  // the active page's
  QComboBox* formatPopup() const;
  QComboBox* glyphNamesPopup() const { return glyphNames_; }
  QCheckBox* overwriteCheck() const;
  QCheckBox* afmCheck() const { return afm_; }
  QCheckBox* pfmCheck() const { return pfm_; }
  QCheckBox* infCheck() const { return inf_; }
  QPushButton* formatOptionsButton() const { return options_; }
  QPushButton* generateButton() const { return generate_; }
  QLabel* folderLabel() const;

 private:
  void SetMode(bool advanced);
  void FormatChanged(bool platformChanged);
  void Browse();
  void OpenFormatOptions();
  void UpdateGenerate();

  Obj font_ = nullptr;
  GenerationOptions record_{};
  GenerateRun run_;
  QRadioButton* easy_ = nullptr;
  QRadioButton* advanced_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QComboBox* platform_[2] = {};
  QComboBox* format_[2] = {};
  QLabel* folderLabel_[2] = {};
  QCheckBox* overwrite_[2] = {};
  QComboBox* glyphNames_ = nullptr;
  QPushButton* options_ = nullptr;
  QCheckBox* afm_ = nullptr;
  QCheckBox* pfm_ = nullptr;
  QCheckBox* inf_ = nullptr;
  QPushButton* generate_ = nullptr;
};

// "Format Options": the layout choice (150 generated from the glyph names,
// 151 external feature file, 152 no layout code), the feature file's path,
// "Compress using subroutines" and "Use Windows Symbol encoding".  OK only
// with a path when 151 is chosen.
class FormatOptionsWindow : public QDialog {
 public:
  FormatOptionsWindow(const GenerateRun& run, const GenerationOptions& record, const std::string& documentPath,
                      QWidget* parent = nullptr);
  int layoutChoice() const;
  std::string featureFile() const;
  bool subroutinize() const;
  bool windowsSymbol() const;
  // The hint text choices (kGenerateHintText* bits).
  int hintText() const;
  QCheckBox* writeHintTextCheck() const { return writeHintText_; }
  QCheckBox* builtInWriterCheck() const { return builtInWriter_; }
  bool builtInWriter() const;
  QCheckBox* useHintTextCheck() const { return useHintText_; }
  QRadioButton* automaticRadio() const { return automatic_; }
  QRadioButton* externalRadio() const { return external_; }
  QRadioButton* noLayoutRadio() const { return none_; }
  QLineEdit* pathField() const { return path_; }
  QPushButton* okButton() const { return ok_; }

 private:
  void Update(bool atSetUp);
  QRadioButton* automatic_ = nullptr;
  QRadioButton* external_ = nullptr;
  QRadioButton* none_ = nullptr;
  QLineEdit* path_ = nullptr;
  QPushButton* browse_ = nullptr;
  QCheckBox* subroutinize_ = nullptr;
  QCheckBox* symbol_ = nullptr;
  QCheckBox* writeHintText_ = nullptr;
  QCheckBox* useHintText_ = nullptr;
  QCheckBox* builtInWriter_ = nullptr;
  QPushButton* ok_ = nullptr;
  std::string documentPath_;
};

// Runs the dialog over the font (GenerateDialogBuild and Run): true with
// the run filled when the user pressed "Generate"; the record (preference
// 38) and the output folder (preference 61) keep the choices.
bool GenerateDialogRun(Obj font, GenerationOptions* record, GenerateRun* run);

// File > Generate (DoGenerateFontsMain): the record reset first unless
// keep; the dialog, then the outputs under the progress window.  A feature
// file error (-8) is the "Cannot generate font." alert and a silent stop;
// other failures are raised.  False when the user cancelled.
bool DoGenerateFontsMain(Obj font, bool keep);

// Installs the dialog: the record's defaults, DoGenerateFontsMain (keeping
// settings by preference 12) as File > Generate's dialog (the document
// commands' generateFonts hook), and
// MakeGeneratedFileName behind the font-file classes' naming hook.
void InstallGenerateDialog();

}  // namespace kip
