// Multiple-master fonts: the master set (`multmast`, class 263) attached to
// every master's document under "MultiMaster", its set-up record, the
// set-up text (parameter files and the log), the values blended for the
// default instance, the font program fragments and the blended charstrings
// the Type 1 writer uses for kinds 0x81 and 0x84.
//
// A set-up is valid only as 2^axes masters at the corners of the design
// space (master v at the corner of v's bits), with every axis map strictly
// rising in both its design and normalized values; anything else is
// refused with failure 12010 before any object is made.  UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

constexpr int kMMMaxSetupAxes = 4;
constexpr int kMMMaxSetupMasters = 16;
constexpr int kMMMaxStyles = 16;
constexpr int kMMMaxPrimaries = 16;
constexpr int kMMMaxMapPoints = 8;
constexpr int kMMMaxText = 63;
constexpr int kMMMaxBlueValues = 14;   // 7 blue zones
constexpr int kMMMaxOtherBlues = 10;   // 5 other-blue zones
// A set-up that cannot be made (bad parameter file, bad axis range).
constexpr int16_t kFailMMSetup = 12010;
// Characters the masters do not agree on (logged and left out).
constexpr int16_t kFailMMIncompatible = 12000;

struct MMMapPoint {
  int16_t design = 0;
  float norm = 0;
};

struct MMAxis {
  int16_t nonlinear = 0;
  int16_t designMin = 0;
  int16_t designMax = 0;
  char type[64] = {};
  char label[64] = {};
  char nameLabel[64] = {};
  int16_t mapCount = 0;
  MMMapPoint map[kMMMaxMapPoints] = {};
};

struct MMMaster {
  char fileName[128] = {};
  float position[kMMMaxSetupAxes] = {};
};

struct MMStyle {
  uint8_t first = 0, second = 0;
  int16_t axis = 0;  // one-based
  int16_t pointCount = 0;
  MMMapPoint points[2] = {};
};

struct MMPrimary {
  int16_t user[kMMMaxSetupAxes] = {};
  float norm[kMMMaxSetupAxes] = {};
  float reserved = 0;
  char instanceName[64] = {};
  char bitmapFile[64] = {};
  float weights[kMMMaxSetupMasters] = {};
  float blendedBBox[4] = {};  // bottom, left, top, right
};

struct MMSetup {
  int16_t axisCount = 0;
  int16_t masterCount = 0;
  MMAxis axes[kMMMaxSetupAxes];
  MMMaster masters[kMMMaxSetupMasters];
  int16_t styleCount = 0;
  MMStyle styles[kMMMaxStyles];
  int16_t primaryCount = 0;
  char fontName[64] = {};
  char secondName[64] = {};
  char prefix[64] = {};
  MMPrimary primaries[kMMMaxPrimaries];
  float blueValues[kMMMaxBlueValues] = {};
  float otherBlues[kMMMaxOtherBlues] = {};
  int16_t blueCount = 0;
  int16_t otherBlueCount = 0;
  float stdHW = 0, stdVW = 0;
  float stemSnapH[2] = {}, stemSnapV[2] = {};
  float zoneHeight = 0;
};

// Copies at most 63 bytes of text into a 64-byte buffer (NUL-terminated).
void MMCopyText(char (&out)[64], std::string_view text);

// ---- the log (installed by the application; without it the lines are
// kept for MMTakeLog) ----
using MMLogRoutine = void (*)(std::string_view text);
void SetMMLogRoutine(MMLogRoutine routine);
void MMLog(std::string_view text);
std::string MMTakeLog();
extern const char* const kMMLogOpening;
extern const char* const kMMLogClosing;

// ---- the object (class 263) ----
// Installs the class's methods (run by the program's class set-up).
void InstallMultiMasterClass();
// Retains the fonts, copies the set-up; incompatible 0.
Obj NewMultiMaster(const std::vector<Obj>& masters, const MMSetup& setup, uint32_t matchFlags);
int32_t MMGetMasterCount(Obj mm);  // 0 for null
inline bool MMIsActive(Obj mm) { return MMGetMasterCount(mm) != 0; }
int32_t MMGetAxisCount(Obj mm);
std::vector<Obj> MMGetMasters(Obj mm);
MMSetup* MMGetSetup(Obj mm);
uint32_t MMGetMatchFlags(Obj mm);
std::string MultiMasterGetName(Obj mm);
// Counts a glyph the masters disagree on; the first one's reason ("glyph
// \"A\" has ...") is kept for the report.
void MMNoteIncompatible(Obj mm, const std::string& reason = {});
// Whether any glyph was counted since the last call (and clears the count);
// reason gets the first glyph's reason and how many others there were.
bool MMTakeIncompatible(Obj mm, std::string* reason = nullptr);
// Removes "MultiMaster" from every master's document.
void MMDetach(Obj mm);
// The object under "MultiMaster" of a document detached from all masters.
void MMDetachDocument(Obj doc);
// Puts the object under "MultiMaster" of every master's document.
void MMAttach(Obj mm);
// Does nothing (called after a program is written).
void MultiMasterOutputBLND(Obj mm, Obj stream);
// Bitmaps of a multiple-master font are not made: 10009.
void MultiMasterOutputBitmaps(Obj mm);

// ---- set-up values ----
// Piecewise-linear normalization through the map, extrapolating along the
// end segments.
double MMMapDesign(const MMMapPoint* map, double design, int count);
// Weight of each master at the normalized coordinates (multilinear over
// the corners).
void MMWeightsAt(const MMSetup& setup, const float* norm, float* weights);
float MMWeightedSum(const float* weights, const float* values, int n);
// Refuses (12010) a set-up the fonts cannot be written from.
void MMValidateSetup(const MMSetup& setup);
// Weights, blended zones, stems, zone height and boxes into the object's
// set-up (the output scale set for the first master).
void MultiMasterOutputSetup(Obj mm);
// The k-th edge of the master's zones of a kind (0 blue, 1 other blue).
float MMMasterZoneEdge(Obj font, int k, int kind);

// ---- set-up text ----
// Parses a set-up text; `flags` gets the optional FLAGS line.  Failures:
// 12010 (each logged).
void MMReadSetup(std::string_view text, MMSetup* setup, bool* flags);
// The set-up text the builder writes (lines end with LF).
std::string MMWriteSetupText(const MMSetup& setup);

// The values of the Multiple Master dialog.
struct MMAxisTexts {
  std::string type, label, shortLabel, minimum, regular, maximum;
};
// Axis types of the dialog's popup: 3 Weight, 4 Width, 5 Optical, 7 custom.
MMAxisTexts MMBuiltInAxisTexts(int entry);
struct MMBuildRequest {
  int dimensions = 1;                // 1 or 2
  MMAxisTexts axes[2];
  int16_t from[2] = {0, 0}, to[2] = {1000, 1000};
  Obj masters[4] = {};               // popups 17 to 20
  std::string masterNames[4];        // the font list's names
  bool insertPoints = true, correctDirection = true;
};
// Builds the set-up of one or two axes, writes it framed to the log, and
// attaches a new object to the masters (replacing earlier ones).  12010 for
// From >= To.  Answers the set-up.
MMSetup MMBuildSetup(const MMBuildRequest& request);
// Opens a master by its path (the application's font opening); answers the
// font or null.
using MMOpenFontRoutine = Obj (*)(const std::string& path);
void SetMMOpenFontRoutine(MMOpenFontRoutine routine);
// Reads the parameter file, opens the masters from its folder (".kip"
// appended when the name alone does not exist), attaches the object.
MMSetup MMLoadSetup(const std::string& path, bool* flags);

// ---- the Multiple Master dialog (template 135) ----
// The settings kept between runs.
struct MMDialogSettings {
  int16_t source = 5;          // 5 "Set parameters", 6 "Load parameters from file"
  int16_t dimensions = 1;      // 1 to 4
  int16_t axisType[2] = {3, 4};  // 3 Weight, 4 Width, 5 Optical
  int16_t range0[2] = {0, 1000};
  int16_t range1[2] = {0, 1000};
  uint8_t insertPoints = 1, correctDirection = 1;
};
void MMDialogSettingsInit(MMDialogSettings* settings);
// The settings are kept as preference record 43 (278 bytes): source and
// dimensions at 0 and 2, the axis types and both ranges as six 16-bit
// numbers from 264, the two flags at 276 and 277.  Reading takes a value
// out of range (a type that is not Weight, Width or Optical, a range
// outside 0-30000) as its default.
constexpr int kMMDialogSettingsRecord = 43;
constexpr size_t kMMDialogSettingsRecordSize = 278;
void MMDialogSettingsToRecord(const MMDialogSettings& settings, uint8_t* record);
void MMDialogSettingsFromRecord(const uint8_t* record, MMDialogSettings* settings);
// Removes leading and trailing blanks in place.
void MMTrimBlanks(std::string* text);
// Axis popup entry of the custom type entered with "Other..." (dialog 169).
constexpr int kMMCustomAxisEntry = 7;
// The custom-axis texts of an axis row (0 or 1) entered in this run of the
// program; an empty type when none was entered.
const MMAxisTexts& MMCustomAxis(int axis);
struct MMFontChoice {
  std::string name;  // the font list's name
  Obj font = nullptr;
};
// The open-file prompt of "Browse..." (text files); empty when cancelled.
using MMBrowseRoutine = std::string (*)();
// Runs the dialog over the open fonts (sorted by name); on OK stores the
// dialog's values into the settings and loads the chosen parameter file or
// builds the set-up of one or two axes.  keep false starts from the
// default settings.  "Other..." in an axis popup runs the axis dialog
// (template 169) for a custom type.  Answers whether OK closed it;
// failures of the set-up pass on.
bool MultiMasterRun(const std::vector<MMFontChoice>& fonts, MMDialogSettings* settings, bool keep,
                    MMBrowseRoutine browse);

// ---- fragments (the "^b" fields of the Type 1 template) ----
std::string MMWriteDesignPositions(Obj mm);
std::string MMWriteDesignMap(Obj mm);
std::string MMWriteAxisTypes(Obj mm);
std::string MMWriteBlendFontBBox(Obj mm);
std::string MMWriteWeightVector(Obj mm);
std::string MMWriteBlendProc(Obj mm);
std::string MMWriteMasterZones(Obj mm, int kind);
std::string MMWriteForceBold(Obj mm);
// Whether any master has stems of the direction (hints or the user's).
bool MMHasStems(Obj mm, bool horizontal);
// The dominant stems and snap lists, blended or per master; empty when no
// master has stems of the direction.
std::string MMWriteStdStem(Obj mm, bool horizontal, bool perMaster);
std::string MMWriteStemSnap(Obj mm, bool horizontal, bool perMaster);
std::string MMWriteNormalizeProc(Obj mm);
std::string MMWriteConvertProc(Obj mm);
std::string MMWriteBlueScale(Obj mm);
std::string MMWriteMasterBlueScales(Obj mm);
std::string MMWriteInstanceBBox(Obj mm, int primary);
std::string MMWriteBlendedZones(Obj mm, int kind);
std::string MMWriteOtherSubrs(Obj mm);

// ---- blended charstrings ----
struct MMRecord {
  int16_t op = 0;
  std::vector<int16_t> operands;
};
// The operations of an unencrypted Type 1 charstring.
std::vector<MMRecord> MMDecodeCharString(const std::string& plain);
// 0 when all streams agree, else the first master that does not.
int MMCompareStreams(const std::vector<std::vector<MMRecord>>& streams);
// The log dump of a disagreement.
std::string MMDumpStreams(const std::vector<std::vector<MMRecord>>& streams, int32_t code, const std::string& text,
                          int failing);
// Merges agreeing streams into one blended (unencrypted) charstring.
std::string MMMergeStreams(const std::vector<std::vector<MMRecord>>& streams);
// The CharStrings entry of character `code` blended over the masters
// (appended to out), or nothing (logged, counted) when they disagree.
void MMWriteCharString(Obj mm, int32_t code, std::string* out);
// Blended hstem of Subrs 11 (kind 0), 12 (1) and 14 (2), unencrypted.
std::string MMWriteSubrHint(Obj mm, int kind);

}  // namespace kip
