// Font information: FONTINFO (names, identification, font-wide metrics),
// the per-master PostScript values (MASTERINFO and the 16-master table),
// glyph-metrics entries of metrics files, named instances and
// the kept tables (the layout holder is layout.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/blend.h"
#include "kip/engine/bytestream.h"
#include "kip/engine/dynarray.h"
#include "kip/engine/rects.h"
#include "kip/engine/font/encoding.h"

namespace eng {

class FONT;
struct FONTINFO;
struct METRICSCOMPARISON;

// --- per-master values --------------------------------------------------------

struct MASTERINFO {
  double fontMatrix[6] = {0.001, 0, 0, 0.001, 0, 0};
  int32_t forceBold = 0;
  int32_t blueValues[14] = {};
  int32_t otherBlues[10] = {};
  int32_t familyBlues[14] = {};
  int32_t familyOtherBlues[10] = {};
  double blueScale = 0.039625;
  int32_t blueShift = 7;
  int32_t blueFuzz = 1;
  int32_t stdHW = 100;
  int32_t stdVW = 50;
  int32_t stemSnapH[12] = {};
  int32_t stemSnapV[12] = {};
  SRECT bbox;
  int32_t averageWidth = 0;
  int32_t maxAdvance = 0;
  int32_t value3 = 500;
  int32_t ascender = 750;
  int32_t descender = -250;
  int32_t xHeight = 500;
  int32_t capHeight = 700;

  // Defaults for an em: every value given per 1000 em scaled by em / 1000
  // and rounded (RoundHalfDown); lists cleared; bbox kept.
  void Reset(int em);
  // bbox empty, then Reset(1000).
  void ResetDefault();
};

class MASTERINFO_TABLE {
 public:
  static constexpr int kMasters = 16;

  MASTERINFO_TABLE();
  // Record i; i is kept within 0 .. 15.
  MASTERINFO& Get(int i) { return masters_[Clamp(i)]; }
  const MASTERINFO& Get(int i) const { return masters_[Clamp(i)]; }
  // out = the blend of records 0 .. blend.masters - 1.
  void Blend(MASTERINFO* out, const BLENDVECTOR& blend) const;
  // 1 when forceBoldThreshold <= the x weights of the ForceBold masters.
  int BlendForceBold(const BLENDVECTOR& blend) const;
  // count records (the caller owns them), record i at t between masters
  // pairs[i][0] and pairs[i][1], the lists as long as info's counts; a
  // count outside 0 .. 16 or a master outside 0 .. 15 is refused
  // (kErrRange) before anything is made (font_compute.h).
  std::unique_ptr<MASTERINFO[]> Interpolate(int count, const int (*pairs)[2], double t,
                                            const FONTINFO& info) const;

  double forceBoldThreshold = 0.5;

 private:
  static int Clamp(int i) { return i < 0 ? 0 : (i >= kMasters ? kMasters - 1 : i); }
  MASTERINFO masters_[kMasters];
};

// --- glyph-metrics entries of metrics files -------------------------------------

struct KERNPAIR {
  int32_t right = 0;
  int32_t value = 0;
};

// An entry's kern pairs in insertion order.
class KERNCLASSMAP {
 public:
  // An existing pair takes value (is removed for 0); a missing one is
  // appended for a value other than 0.
  void Set(int32_t right, int32_t value);
  int Find(int32_t right) const;
  int Count() const { return pairs.Count(); }
  DYNARRAY<KERNPAIR> pairs;
};

class GLYPHMETRICS {
 public:
  GLYPHMETRICS() = default;
  ~GLYPHMETRICS();
  GLYPHMETRICS(const GLYPHMETRICS&) = delete;
  GLYPHMETRICS& operator=(const GLYPHMETRICS&) = delete;

  // Empty bbox, width 0, no name, no pairs (nothing freed).
  void Clear();
  // Frees the name and the pairs, then Clear.
  void Reset();
  void SetName(const char* text);
  int FindKernPair(int32_t right) const { return kernPairs.Find(right); }
  // The value of the pair with that right-hand entry, 0 when none.
  int32_t GetKernValue(int32_t right) const;

  SRECT bbox;
  int32_t width = 0;
  char* name = nullptr;
  KERNCLASSMAP kernPairs;
};

// --- FONTINFO -----------------------------------------------------------------

struct FONTINFO {
  FONTINFO();
  ~FONTINFO();
  // The glyph-name table of the font it was filled from (code page names).
  const NAMETABLE* nameTable = nullptr;
  FONTINFO(const FONTINFO& other);
  // Copies every field of the font information (not the metrics-file part
  // below); texts become trimmed copies.
  FONTINFO& operator=(const FONTINFO& other);

  // Every field its initial value; the vendor code from the engine
  // preferences.  Texts are freed first.
  void SetDefaults();
  // styleFlags 64 (weightClass <= 500) or 32; italic (bit 0, bit 6 off)
  // when italicAngle is not 0.
  void UpdateStyleFlags();
  void FreeStrings();
  // The first glyph-metrics entry named name: 1 and *index; else 0 and -1.
  int FindGlyphMetrics(const char* name, int* index) const;
  // 1 when every field compares equal (see fontinfo.cpp for the order).
  bool operator==(const FONTINFO& other) const;
  // unitsPerEm = em; underline position and thickness for that em.
  void SetUnitsPerEm(int em);
  // Manufacturer and copyright year from the notice; nothing without one.
  void CleanNotice();
  // Reads an INF file; 1 when it cannot be opened (nothing changes), else 0.
  int ReadInf(const char* path);
  // The INF reader on text in memory.
  void ReadInfText(const std::string& text);
  // Compares this information's widths and kern pairs with font's glyphs
  // at master and adds to stats (font_compute.h); nothing for a null font
  // or either em 0.
  void CompareMetrics(FONT* font, int master, METRICSCOMPARISON* stats) const;

  BLENDVECTOR blend;
  uint16_t unitsPerEm = 1000;
  int32_t uniqueId = -1;
  int32_t idValues[20] = {};
  int16_t reservedVersion = 0;
  int16_t versionMajor = 1;
  int16_t versionMinor = 0;
  char* version = nullptr;
  char* copyright = nullptr;
  char* fontName = nullptr;
  char* fullName = nullptr;
  char* menuName = nullptr;
  char* macName = nullptr;
  char* familyName = nullptr;
  char* styleName = nullptr;
  char* weightName = nullptr;
  char* widthName = nullptr;
  char* notice = nullptr;
  char* manufacturer = nullptr;
  char* preferredFamily = nullptr;
  char* preferredStyle = nullptr;
  char* compatibleFullName = nullptr;
  char* extraName = nullptr;
  char* license = nullptr;
  char* licenseUrl = nullptr;
  char* trademark = nullptr;
  char* designer = nullptr;
  char* designerUrl = nullptr;
  char* vendorUrl = nullptr;
  char* versionRecord = nullptr;
  char* uniqueName = nullptr;
  char vendorId[4] = {};
  uint16_t styleFlags = 64;
  int16_t copyrightYear = 0;
  int32_t weightClass = -1;
  int32_t isFixedPitch = 0;
  double italicAngle = 0;
  double reservedAngle = 0;
  int16_t underlinePosition = -100;
  int16_t underlineThickness = 50;
  int32_t reservedMetric = 0;
  uint16_t macFondId = 128;
  int32_t blueValueCount = 0;
  int32_t otherBlueCount = 0;
  int32_t familyBlueCount = 0;
  int32_t familyOtherBlueCount = 0;
  int32_t stemSnapHCount = 0;
  int32_t stemSnapVCount = 0;
  uint16_t windowsCharset = 0;
  int32_t pclValue1 = -1;
  int32_t pclValue2 = -1;
  int32_t pclValue3 = 0;
  char* pclSymbolSet = nullptr;
  uint8_t panose[10] = {};
  // Four defaults the generation settings start from, set when a font read
  // from Type 1 data is prepared for the editor (50, 250, then 31 and 0 for
  // Type 1 data, else 1 and 1); 0 until then.
  int32_t generationDefaults[4] = {};

  // The metrics-file part, filled by the readers of metrics files before a
  // merge: one master's values, the line gap, the glyph metrics, the
  // file's encoding and its source name.
  MASTERINFO metrics;
  int32_t lineGap = 0;
  std::vector<std::unique_ptr<GLYPHMETRICS>> glyphMetrics;
  std::unique_ptr<ENCODING> encoding;
  char* sourceName = nullptr;
  // The glyph for undefined characters (PFM dfDefaultChar), owned.
  char* defaultGlyphName = nullptr;
  // 0 the font's own encoding; 1, 2 or 4 a standard kind (metrics writers).
  int32_t encodingKind = 1;
  // Slots of the encoding when the record was made.
  int32_t encodingSlots = 256;

  // --- filling from a font (fontinfo_fill.cpp) ----------------------------
  // Fills the record from font at blend (the font's own blend when null):
  // the encoding, the font information, the master values blended and
  // scaled from the font's em to this record's em, one glyph-metrics entry
  // per glyph with its width, control box and kerning.  With instanceNames
  // the names of a multiple-master font get the instance's coordinates.
  // Nothing for a null font.  Called on a fresh record (a second call
  // appends a second set of glyph entries).
  void FillFromFont(FONT* font, const BLENDVECTOR* blend, int instanceNames);

 private:
  void CopyFrom(const FONTINFO& other);
};

// The order in which the AFM writer lists glyph-metrics entries of a
// FONTINFO: encoded names by slot, then the others by name, then ".notdef"
// and unnamed entries.  The comparator carries its FONTINFO.
struct GlyphMetricsOrder {
  const FONTINFO* info;
  // Negative when entry a comes before entry b.
  int Compare(int a, int b) const;
  bool operator()(int a, int b) const { return Compare(a, b) < 0; }
};

// Windows character sets: 20 rows of value and display name.
int WindowsCharsetCount();
int WindowsCharsetValue(int row);
const char* WindowsCharsetName(int row);

// --- instances, kept tables, layout -----------------------------------------------

struct INSTANCE {
  char name[32] = {};
  double coordinates[4] = {};

  // The name (a string), then each coordinate × 10,000 rounded.
  void Write(BYTESTREAM* s) const;
  // The name (at most 31 characters kept), four integers / 10,000.
  void Read(BYTESTREAM* s);
};

// A table kept as raw bytes from a source font, with the read position the
// OpenType table reader advances.
constexpr uint32_t kKeptTableNotCarried = 1;

struct KEPTTABLE {
  char tag[4] = {' ', ' ', ' ', ' '};
  std::vector<uint8_t> bytes;
  int32_t position = 0;
  // Bit 0 (kKeptTableNotCarried): the table stays with the font but is
  // never carried into a generated font.
  uint32_t flags = 0;

  // The tag padded with blanks to four characters.
  void SetTag(const char* text);
};

// 1 when the tags, read positions and bytes are equal.
int SameKeptTable(const KEPTTABLE& a, const KEPTTABLE& b);

}  // namespace eng
