// FONTINFO, the per-master values, glyph-metrics entries, instances and
// kept tables.
#include "kip/engine/font/fontinfo.h"

#include <strings.h>

#include <cstring>

#include "kip/engine/blend_ops.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/weight_width.h"
#include "kip/engine/numeric.h"

namespace eng {

namespace {

// Every text field of FONTINFO, in the order the comparison tests them.
using TextField = char* FONTINFO::*;
// The copy, the release and the comparison of a FONTINFO all walk this table, so a text field
// listed here takes part in all three. sourceName and defaultGlyphName are not in it and are
// handled separately.
constexpr TextField kTextFields[] = {
    &FONTINFO::version,       &FONTINFO::copyright,       &FONTINFO::fontName,          &FONTINFO::fullName,
    &FONTINFO::familyName,    &FONTINFO::menuName,        &FONTINFO::macName,           &FONTINFO::preferredFamily,
    &FONTINFO::styleName,     &FONTINFO::preferredStyle,  &FONTINFO::compatibleFullName, &FONTINFO::extraName,
    &FONTINFO::weightName,    &FONTINFO::widthName,       &FONTINFO::notice,            &FONTINFO::manufacturer,
    &FONTINFO::license,       &FONTINFO::licenseUrl,      &FONTINFO::designer,          &FONTINFO::trademark,
    &FONTINFO::designerUrl,   &FONTINFO::vendorUrl,       &FONTINFO::uniqueName,        &FONTINFO::versionRecord,
    &FONTINFO::pclSymbolSet};

// Turns a measure given in thousandths of an em into font units: 750 with s = 2.048, an em of
// 2048, gives 1536.
int32_t Scaled(double perThousand, double s) { return RoundToInt(perThousand * s); }

// Weighted sum of one double field over the masters. first points at the field in master 0 and
// stride is the byte distance to the same field in the next master, hence the byte pointer.
// Weights 0.25 and 0.75 over the values 0.04 and 0.08 give 0.07, with no rounding.
double SumX(const BLENDVECTOR& b, const double* first, size_t stride) {
  double sum = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(first);
  for (int m = 0; m < b.masters; ++m) sum += b.weightsX[m] * *reinterpret_cast<const double*>(p + m * stride);
  return sum;
}

}  // namespace

// --- MASTERINFO -------------------------------------------------------------------

void MASTERINFO::Reset(int em) {
  const double s = em / 1000.0;
  // The assignment below resets every member, so the box is carried across it. A caller that wants
  // the box gone as well uses ResetDefault, which empties it first.
  const SRECT keep = bbox;
  *this = MASTERINFO();
  bbox = keep;
  // These defaults are proportions of the em. At an em of 2048 the ascender becomes 1536 and the
  // descender -512.
  stdHW = Scaled(100, s);
  stdVW = Scaled(50, s);
  value3 = Scaled(500, s);
  ascender = Scaled(750, s);
  descender = Scaled(-250, s);
  xHeight = Scaled(500, s);
  capHeight = Scaled(700, s);
}

void MASTERINFO::ResetDefault() {
  bbox.SetEmpty();
  Reset(1000);
}

MASTERINFO_TABLE::MASTERINFO_TABLE() {
  for (MASTERINFO& m : masters_) m.ResetDefault();
}

// Builds one record from the masters, weighting each field with the X or the Y weights of the
// blend. out is cleared before the masters are read, so it must not be one of the table's own
// records.
void MASTERINFO_TABLE::Blend(MASTERINFO* out, const BLENDVECTOR& blend) const {
  // The master count is limited on a copy, so the loops stay within masters_ and the caller's
  // blend is unchanged. A count below 1 is treated as 1, which means the first weight is still
  // applied.
  BLENDVECTOR b = blend;
  if (b.masters < 1) b.masters = 1;
  if (b.masters > kMasters) b.masters = kMasters;
  const size_t stride = sizeof(MASTERINFO);
  const MASTERINFO& m0 = masters_[0];
  *out = MASTERINFO();
  // The matrix and blueScale are fractions, so they go through the double sum; the integer helpers
  // below would lose their decimals.
  for (int i = 0; i < 6; ++i) out->fontMatrix[i] = SumX(b, &m0.fontMatrix[i], stride);
  out->blueScale = SumX(b, &m0.blueScale, stride);
  // Both helpers take the address of a field in master 0 and step by a whole MASTERINFO to reach
  // the same field in the others.
  auto y = [&](const int32_t* first) { return BlendInt32Y(b, first, stride); };
  auto x = [&](const int32_t* first) { return BlendInt32X(b, first, stride); };
  // Every slot of the lists is blended, whatever number of them is in use; the counts live in
  // FONTINFO, not in this record.
  for (int i = 0; i < 14; ++i) {
    out->blueValues[i] = y(&m0.blueValues[i]);
    out->familyBlues[i] = y(&m0.familyBlues[i]);
  }
  for (int i = 0; i < 10; ++i) {
    out->otherBlues[i] = y(&m0.otherBlues[i]);
    out->familyOtherBlues[i] = y(&m0.familyOtherBlues[i]);
  }
  for (int i = 0; i < 12; ++i) {
    out->stemSnapH[i] = y(&m0.stemSnapH[i]);
    out->stemSnapV[i] = y(&m0.stemSnapV[i]);
  }
  out->blueShift = y(&m0.blueShift);
  out->blueFuzz = y(&m0.blueFuzz);
  out->stdVW = y(&m0.stdVW);
  out->ascender = y(&m0.ascender);
  out->descender = y(&m0.descender);
  out->xHeight = y(&m0.xHeight);
  out->capHeight = y(&m0.capHeight);
  out->stdHW = x(&m0.stdHW);
  out->averageWidth = x(&m0.averageWidth);
  out->maxAdvance = x(&m0.maxAdvance);
  out->value3 = x(&m0.value3);
  out->forceBold = BlendForceBold(b);
  out->bbox.min.x = static_cast<int16_t>(b.BlendX(&m0.bbox.min.x, stride));
  out->bbox.max.x = static_cast<int16_t>(b.BlendX(&m0.bbox.max.x, stride));
  out->bbox.min.y = static_cast<int16_t>(b.BlendY(&m0.bbox.min.y, stride));
  out->bbox.max.y = static_cast<int16_t>(b.BlendY(&m0.bbox.max.y, stride));
}

// A flag cannot be averaged, so the masters vote: the X weights of those with the flag set are
// added and compared with the threshold. With weights 0.3 and 0.7, the flag set in the second
// master and a threshold of 0.5, the sum 0.7 gives 1. A sum equal to the threshold also gives 1.
int MASTERINFO_TABLE::BlendForceBold(const BLENDVECTOR& blend) const {
  double sum = 0;
  // Unlike Blend, a count of zero or less is left with no masters here. The sum is then 0, and the
  // answer is 1 for a threshold of 0 or below.
  const int n = blend.masters < 0 ? 0 : (blend.masters > kMasters ? kMasters : blend.masters);
  for (int m = 0; m < n; ++m) {
    if (masters_[m].forceBold != 0) sum += blend.weightsX[m];
  }
  return forceBoldThreshold <= sum ? 1 : 0;
}

// --- glyph-metrics entries ------------------------------------------------------------

void KERNCLASSMAP::Set(int32_t right, int32_t value) {
  const int i = Find(right);
  if (i >= 0) {
    if (value == 0) {
      pairs.Delete(i);
    } else {
      pairs.At(i)->value = value;
    }
  } else if (value != 0) {
    const KERNPAIR pair{right, value};
    pairs.Append(&pair);
  }
}

// Linear search that returns the first match, so if pairs appended directly to the list repeat a
// right side, the earliest one wins. The index holds until the list is changed.
int KERNCLASSMAP::Find(int32_t right) const {
  for (int i = 0; i < pairs.Count(); ++i) {
    if (pairs.At(i)->right == right) return i;
  }
  return -1;
}

GLYPHMETRICS::~GLYPHMETRICS() { Reset(); }

// Drops the name pointer without freeing it. Reset frees the string before it comes here; an entry
// that still owns a name must go through Reset.
void GLYPHMETRICS::Clear() {
  bbox.SetEmpty();
  width = 0;
  name = nullptr;
}

void GLYPHMETRICS::Reset() {
  FreeString(&name);
  kernPairs.pairs.RemoveAll();
  Clear();
}

void GLYPHMETRICS::SetName(const char* text) { AssignString(&name, text); }

// A missing pair reads as 0, which matches Set keeping no pair for a zero value.
int32_t GLYPHMETRICS::GetKernValue(int32_t right) const {
  const int i = kernPairs.Find(right);
  return i >= 0 ? kernPairs.pairs.At(i)->value : 0;
}

// --- FONTINFO ---------------------------------------------------------------------------

FONTINFO::FONTINFO() { SetDefaults(); }

// FreeStrings covers the fields in kTextFields; the two names outside that table have to be
// released here.
FONTINFO::~FONTINFO() {
  FreeStrings();
  FreeString(&sourceName);
  FreeString(&defaultGlyphName);
}

FONTINFO::FONTINFO(const FONTINFO& other) { CopyFrom(other); }

// The self check is needed because CopyFrom uses memcpy, which does not allow source and
// destination to overlap.
FONTINFO& FONTINFO::operator=(const FONTINFO& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

// Copies the descriptive values and the text fields, and leaves the rest of the record alone:
// sourceName, defaultGlyphName, nameTable, encoding, metrics and glyphMetrics are not touched.
// FillFromFont depends on this, since it sets the encoding before it assigns the font's
// information over the record. A new member has to be added here, in SetDefaults and in operator==
// to be treated like the others.
void FONTINFO::CopyFrom(const FONTINFO& o) {
  blend = o.blend;
  unitsPerEm = o.unitsPerEm;
  uniqueId = o.uniqueId;
  std::memcpy(idValues, o.idValues, sizeof idValues);
  reservedVersion = o.reservedVersion;
  versionMajor = o.versionMajor;
  versionMinor = o.versionMinor;
  for (TextField f : kTextFields) AssignString(&(this->*f), o.*f);
  std::memcpy(vendorId, o.vendorId, sizeof vendorId);
  styleFlags = o.styleFlags;
  copyrightYear = o.copyrightYear;
  weightClass = o.weightClass;
  isFixedPitch = o.isFixedPitch;
  italicAngle = o.italicAngle;
  reservedAngle = o.reservedAngle;
  underlinePosition = o.underlinePosition;
  underlineThickness = o.underlineThickness;
  reservedMetric = o.reservedMetric;
  macFondId = o.macFondId;
  blueValueCount = o.blueValueCount;
  otherBlueCount = o.otherBlueCount;
  familyBlueCount = o.familyBlueCount;
  familyOtherBlueCount = o.familyOtherBlueCount;
  stemSnapHCount = o.stemSnapHCount;
  stemSnapVCount = o.stemSnapVCount;
  windowsCharset = o.windowsCharset;
  pclValue1 = o.pclValue1;
  pclValue2 = o.pclValue2;
  pclValue3 = o.pclValue3;
  std::memcpy(panose, o.panose, sizeof panose);
  std::memcpy(generationDefaults, o.generationDefaults, sizeof generationDefaults);
}

// Also run by the constructor, so the text pointers must already be null or owned when FreeStrings
// sees them. Only the members set here return to their defaults; glyph entries, the encoding and
// the two names outside kTextFields stay as they are.
void FONTINFO::SetDefaults() {
  FreeStrings();
  blend = BLENDVECTOR();
  unitsPerEm = 1000;
  uniqueId = -1;
  std::memset(idValues, 0, sizeof idValues);
  reservedVersion = 0;
  versionMajor = 1;
  versionMinor = 0;
  AssignString(&widthName, WidthClassName(5));
  AssignString(&pclSymbolSet, " 9U");
  std::memset(vendorId, 0, sizeof vendorId);
  const char* vendor = EnginePrefs().defaultVendorId;
  // At most the size of the field is copied. A shorter preference is padded with the zeros set
  // above, and one that fills the field leaves no terminator, so vendorId has to be read by
  // length.
  std::memcpy(vendorId, vendor, strnlen(vendor, sizeof vendorId));
  styleFlags = 64;
  copyrightYear = 0;
  weightClass = -1;
  isFixedPitch = 0;
  italicAngle = 0;
  reservedAngle = 0;
  underlinePosition = -100;
  underlineThickness = 50;
  reservedMetric = 0;
  macFondId = 128;
  blueValueCount = otherBlueCount = familyBlueCount = familyOtherBlueCount = 0;
  stemSnapHCount = stemSnapVCount = 0;
  windowsCharset = 0;
  pclValue1 = -1;
  pclValue2 = -1;
  pclValue3 = 0;
  std::memset(panose, 0, sizeof panose);
  std::memset(generationDefaults, 0, sizeof generationDefaults);
}

// Rebuilds the flags from scratch, dropping any other bits. Weight 400 upright gives 64 and weight
// 700 gives 32. A non-zero angle removes 64 and adds 1, so the same weights slanted give 1 and 33.
// The default weight of -1 counts as not above 500.
void FONTINFO::UpdateStyleFlags() {
  styleFlags = weightClass <= 500 ? 64 : 32;
  if (italicAngle != 0) {
    styleFlags = static_cast<uint16_t>((styleFlags & ~64u) | 1u);
  }
}

void FONTINFO::FreeStrings() {
  for (TextField f : kTextFields) FreeString(&(this->*f));
}

// Finds the first entry with exactly this name, skipping null entries and entries without a name.
// index must be a valid pointer, as it is written on failure too, with -1.
int FONTINFO::FindGlyphMetrics(const char* name, int* index) const {
  if (name != nullptr) {
    for (size_t i = 0; i < glyphMetrics.size(); ++i) {
      const char* n = glyphMetrics[i] != nullptr ? glyphMetrics[i]->name : nullptr;
      if (n != nullptr && std::strcmp(n, name) == 0) {
        *index = static_cast<int>(i);
        return 1;
      }
    }
  }
  *index = -1;
  return 0;
}

// Compares the descriptive values only; glyph entries, metrics, the encoding, sourceName and
// defaultGlyphName do not affect the result.
bool FONTINFO::operator==(const FONTINFO& o) const {
  if (!BlendEquals(blend, o.blend) || uniqueId != o.uniqueId || styleFlags != o.styleFlags) return false;
  for (TextField f : kTextFields) {
    if (!SameText(this->*f, o.*f)) return false;
  }
  if (unitsPerEm != o.unitsPerEm || copyrightYear != o.copyrightYear || versionMajor != o.versionMajor ||
      versionMinor != o.versionMinor || reservedVersion != o.reservedVersion) {
    return false;
  }
  // reservedVersion serves as the number of idValues in use. It was found equal on both sides
  // above, so one count fits both records. It is held to 0..20 to stay inside the array: 25
  // compares 20 values, a negative number none, and differences past the count are ignored.
  const int ids = reservedVersion < 0 ? 0 : (reservedVersion > 20 ? 20 : reservedVersion);
  if (std::memcmp(idValues, o.idValues, sizeof(int32_t) * static_cast<size_t>(ids)) != 0) return false;
  if (std::memcmp(vendorId, o.vendorId, 4) != 0) return false;
  if (weightClass != o.weightClass || isFixedPitch != o.isFixedPitch || macFondId != o.macFondId ||
      italicAngle != o.italicAngle || reservedMetric != o.reservedMetric || reservedAngle != o.reservedAngle ||
      underlinePosition != o.underlinePosition || underlineThickness != o.underlineThickness) {
    return false;
  }
  if (blueValueCount != o.blueValueCount || otherBlueCount != o.otherBlueCount ||
      familyBlueCount != o.familyBlueCount || familyOtherBlueCount != o.familyOtherBlueCount ||
      stemSnapHCount != o.stemSnapHCount || stemSnapVCount != o.stemSnapVCount) {
    return false;
  }
  if (windowsCharset != o.windowsCharset || pclValue1 != o.pclValue1 || pclValue2 != o.pclValue2 ||
      pclValue3 != o.pclValue3) {
    return false;
  }
  return std::memcmp(panose, o.panose, sizeof panose) == 0 &&
         std::memcmp(generationDefaults, o.generationDefaults, sizeof generationDefaults) == 0;
}

// Replaces the underline values with the defaults for the new em instead of scaling the current
// ones: 2048 gives -205 and 102. No other length in the record is adjusted.
void FONTINFO::SetUnitsPerEm(int em) {
  unitsPerEm = static_cast<uint16_t>(em);
  const double s = em / 1000.0;
  underlinePosition = static_cast<int16_t>(RoundToInt(-100 * s));
  underlineThickness = static_cast<int16_t>(RoundToInt(50 * s));
}

// --- GlyphMetricsOrder ---------------------------------------------------------------------

int GlyphMetricsOrder::Compare(int a, int b) const {
  // A missing record, an index out of range and a null entry all read as no name, so they sort
  // last instead of failing.
  auto nameOf = [this](int i) -> const char* {
    if (info == nullptr || i < 0 || i >= static_cast<int>(info->glyphMetrics.size())) return nullptr;
    const GLYPHMETRICS* g = info->glyphMetrics[static_cast<size_t>(i)].get();
    return g != nullptr ? g->name : nullptr;
  };
  const char* na = nameOf(a);
  const char* nb = nameOf(b);
  auto last = [](const char* n) { return n == nullptr || std::strcmp(n, ".notdef") == 0; };
  // Two entries of the last group compare equal, so their relative order is up to the sort that
  // uses this.
  if (last(na)) return last(nb) ? 0 : 1;
  if (last(nb)) return -1;
  const ENCODING* e = info->encoding.get();
  const int ca = e != nullptr ? e->names.IndexOfNonEmpty(na) : -1;
  const int cb = e != nullptr ? e->names.IndexOfNonEmpty(nb) : -1;
  if (ca >= 0 || cb >= 0) {
    if (ca < 0) return 1;
    if (cb < 0) return -1;
    // Both codes are non-negative here, so the subtraction cannot overflow.
    return ca - cb;
  }
  return std::strcmp(na, nb);
}

// --- Windows character sets --------------------------------------------------------------------

namespace {
// A row pairs the stored character set value with its display text. Row numbers and values are
// different things: row 4 holds value 128.
struct Charset {
  int value;
  const char* name;
};
constexpr Charset kCharsets[] = {{0, "Western (Latin 1) CP1252 / ANSI"},
                                 {1, "Unknown"},
                                 {2, "Symbol"},
                                 {77, "Macintosh MacRoman"},
                                 {128, "Japanese ShiftJIS"},
                                 {129, "Korean EUC-KR or Unified Hangul Code *"},
                                 {130, "Korean Hangeul (Johab) *"},
                                 {134, "Simplified Chinese GB2312 (EUC-CN / GBK) *"},
                                 {136, "Chinese BIG5 *"},
                                 {161, "Greek CP1253"},
                                 {162, "Turkish (Latin 5) CP1254"},
                                 {163, "Vietnamese CP1258 *"},
                                 {177, "Hebrew CP1255"},
                                 {178, "Arabic CP1256"},
                                 {186, "Baltic CP1257"},
                                 {200, "Bitstream font set"},
                                 {204, "Cyrillic CP1251"},
                                 {222, "Thai"},
                                 {238, "Central (Eastern) European, (Latin 2) CP1250"},
                                 {255, "OEM/DOS"}};
// The three functions below use the literal 20, so a change in the number of rows stops the build
// here until they are changed too.
static_assert(sizeof kCharsets / sizeof kCharsets[0] == 20);
}  // namespace

int WindowsCharsetCount() { return 20; }
// Rows outside the table answer row 0 (the caller's index is not trusted).
int WindowsCharsetValue(int row) { return kCharsets[row >= 0 && row < 20 ? row : 0].value; }
const char* WindowsCharsetName(int row) { return kCharsets[row >= 0 && row < 20 ? row : 0].name; }

// --- instances and kept tables -------------------------------------------------------------------

void INSTANCE::Write(BYTESTREAM* s) const {
  // The buffer starts zeroed and must be larger than name, so that a name filling its whole field
  // is still terminated when written.
  char text[33] = {};
  std::memcpy(text, name, sizeof name);
  s->PutString(text);
  for (double c : coordinates) {
    // Coordinates are stored as integers in steps of 1/10000: 0.5 is written as 5000, and 0.123456
    // becomes 1235 and reads back as 0.1235.
    const double v = RoundHalfDown(c * 10000.0);
    // Limits are applied before the cast, because converting a double outside the int32_t range is
    // undefined. A coordinate of 300000 is stored as INT32_MAX.
    s->PutInt(v >= 2147483647.0 ? INT32_MAX : (v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v)));
  }
}

// Mirrors Write and must keep its order: the name, then one integer per coordinate. The name is
// zeroed first so that nothing of an earlier one remains behind a shorter string.
void INSTANCE::Read(BYTESTREAM* s) {
  std::memset(name, 0, sizeof name);
  s->GetString(name, 31);
  for (double& c : coordinates) c = s->GetInt() / 10000.0;
}

// Tags are four bytes padded with spaces and not terminated: "cvt" is stored with one trailing
// space, null gives four spaces, and text after the fourth character is dropped.
void KEPTTABLE::SetTag(const char* text) {
  for (int i = 0; i < 4; ++i) tag[i] = ' ';
  for (int i = 0; i < 4 && text != nullptr && text[i] != 0; ++i) tag[i] = text[i];
}

// The position counts as well as the content, so equal bytes kept at different positions are
// different tables.
int SameKeptTable(const KEPTTABLE& a, const KEPTTABLE& b) {
  return std::memcmp(a.tag, b.tag, 4) == 0 && a.position == b.position && a.bytes == b.bytes ? 1 : 0;
}

}  // namespace eng
