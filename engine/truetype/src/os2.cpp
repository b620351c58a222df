// The 'OS/2' table: every field of versions 0 to 5, the defaults of a new
// font, the Unicode-range bits from the cmap and the field vocabularies.
#include "kip/engine/truetype/os2.h"

#include <algorithm>
#include <cstring>

#include "kip/engine/truetype/cmap.h"
#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/registries.h"
#include "kip/engine/truetype/ttf.h"
#include "kip/engine/truetype/table_bytes.h"

namespace eng {

OS2TABLE::OS2TABLE(TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTF_TABLE(TTTag("OS/2"), owner, length, checksum, offset) {}

// Shared by CopyFrom and SetDefaults. A field added to the table must be added here too, as well
// as in Read and Write; left out, it would keep its old value after a copy or a reset.
void OS2TABLE::CopyFields(const OS2TABLE& o) {
  // The fields are plain values between `version` and the last one.
  version = o.version;
  xAvgCharWidth = o.xAvgCharWidth;
  usWeightClass = o.usWeightClass;
  usWidthClass = o.usWidthClass;
  fsType = o.fsType;
  ySubscriptXSize = o.ySubscriptXSize;
  ySubscriptYSize = o.ySubscriptYSize;
  ySubscriptXOffset = o.ySubscriptXOffset;
  ySubscriptYOffset = o.ySubscriptYOffset;
  ySuperscriptXSize = o.ySuperscriptXSize;
  ySuperscriptYSize = o.ySuperscriptYSize;
  ySuperscriptXOffset = o.ySuperscriptXOffset;
  ySuperscriptYOffset = o.ySuperscriptYOffset;
  yStrikeoutSize = o.yStrikeoutSize;
  yStrikeoutPosition = o.yStrikeoutPosition;
  sFamilyClass = o.sFamilyClass;
  std::memcpy(panose, o.panose, sizeof panose);
  std::memcpy(ulUnicodeRange, o.ulUnicodeRange, sizeof ulUnicodeRange);
  std::memcpy(achVendID, o.achVendID, sizeof achVendID);
  fsSelection = o.fsSelection;
  usFirstCharIndex = o.usFirstCharIndex;
  usLastCharIndex = o.usLastCharIndex;
  sTypoAscender = o.sTypoAscender;
  sTypoDescender = o.sTypoDescender;
  sTypoLineGap = o.sTypoLineGap;
  usWinAscent = o.usWinAscent;
  usWinDescent = o.usWinDescent;
  std::memcpy(ulCodePageRange, o.ulCodePageRange, sizeof ulCodePageRange);
  sxHeight = o.sxHeight;
  sCapHeight = o.sCapHeight;
  usDefaultChar = o.usDefaultChar;
  usBreakChar = o.usBreakChar;
  usMaxContext = o.usMaxContext;
  usLowerOpticalPointSize = o.usLowerOpticalPointSize;
  usUpperOpticalPointSize = o.usUpperOpticalPointSize;
}

// The base part is copied from any object; the OS/2 fields follow just when other is an OS2TABLE.
void OS2TABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTF_TABLE::CopyFrom(other);
  if (const auto* o = dynamic_cast<const OS2TABLE*>(&other)) CopyFields(*o);
}

// The byte length of the layout Read expects: 78 for version 0, 8 more for the code page ranges,
// 10 more from version 2, and 4 more for the optical sizes, which makes 100. Versions above 5 are
// treated like 5.
uint32_t OS2TABLE::VersionLength(uint16_t v) { return v == 0 ? 78 : v == 1 ? 86 : v < 5 ? 96 : 100; }

// Resets the fields and derives the metrics from u, the units per em. It does not touch status.
void OS2TABLE::SetDefaults(uint16_t u) {
  // The cast cuts toward zero. With u = 2048, 0.14 gives 286.72 and so 286, and -0.17 gives
  // -348.16 and so -348.
  auto scaled = [u](double f) { return static_cast<int16_t>(static_cast<double>(u) * f); };
  // A freshly built table supplies the initial value of each field, so those not set below, such
  // as the version or the character indexes, do not survive from earlier content.
  const OS2TABLE blank(nullptr, 0, 0, 0);
  CopyFields(blank);
  usWeightClass = 400;
  usWidthClass = 5;
  fsType = 0x0001;
  ySubscriptXSize = ySubscriptYSize = ySuperscriptXSize = ySuperscriptYSize = scaled(0.1);
  ySubscriptYOffset = scaled(0.14);
  ySuperscriptYOffset = scaled(0.47);
  yStrikeoutSize = scaled(0.05);
  yStrikeoutPosition = scaled(0.25);
  // achVendID is four characters without a terminator, so it must be copied by length and not as a
  // string.
  std::memcpy(achVendID, kDefaultVendorID, 4);
  sTypoAscender = scaled(0.75);
  sTypoDescender = scaled(-0.17);
  sTypoLineGap = scaled(0.03);
  sxHeight = scaled(0.5);
  sCapHeight = scaled(0.75);
}

int32_t OS2TABLE::Init() {
  TTF_TABLE::Init();
  // The units per em of the font's head table, else 2048.
  uint16_t u = 2048;
  // The parent may be missing or be something other than a font, and head may be absent or not yet
  // decoded; the value 2048 then stands.
  if (const auto* font = dynamic_cast<const TTF*>(parent))
    if (const auto* head = dynamic_cast<const headTABLE*>(font->head()); head != nullptr && head->Decoded())
      u = head->unitsPerEm;
  // A head table with zero units per em would make all scaled metrics zero, so 2048 is used for
  // that as well.
  SetDefaults(u != 0 ? u : 2048);
  return 1;
}

int32_t OS2TABLE::Read() {
  TableInput bytes(this);
  if (!bytes.ok) return 0;
  BytesIn v = bytes.View();
  const uint16_t ver = v.U16(0);
  // The length is checked once for the whole layout of the version, before a field is assigned. A
  // table that is too short therefore leaves the old values in place, and the reads below stay
  // within the data.
  if (!v.ok || !v.Has(0, VersionLength(ver))) return Fail(kTTShortTransfer);
  version = ver;
  xAvgCharWidth = static_cast<int16_t>(v.U16(2));
  usWeightClass = v.U16(4);
  usWidthClass = v.U16(6);
  fsType = v.U16(8);
  // The eleven signed values lie next to each other from byte 10 to byte 31, so the order of this
  // list is the file's order. Moving an entry would load values into the wrong fields.
  int16_t* metrics[] = {&ySubscriptXSize,   &ySubscriptYSize,     &ySubscriptXOffset,   &ySubscriptYOffset,
                        &ySuperscriptXSize, &ySuperscriptYSize,   &ySuperscriptXOffset, &ySuperscriptYOffset,
                        &yStrikeoutSize,    &yStrikeoutPosition, &sFamilyClass};
  // Entry i is at 10 + 2 * i: the first at 10, sFamilyClass at 30. The panose bytes follow at 32.
  for (int i = 0; i < 11; ++i) *metrics[i] = static_cast<int16_t>(v.U16(10 + 2 * i));
  for (int i = 0; i < 10; ++i) panose[i] = v.U8(32 + i);
  for (int i = 0; i < 4; ++i) ulUnicodeRange[i] = v.U32(42 + 4 * i);
  for (int i = 0; i < 4; ++i) achVendID[i] = static_cast<char>(v.U8(58 + i));
  fsSelection = v.U16(62);
  usFirstCharIndex = v.U16(64);
  usLastCharIndex = v.U16(66);
  sTypoAscender = static_cast<int16_t>(v.U16(68));
  sTypoDescender = static_cast<int16_t>(v.U16(70));
  sTypoLineGap = static_cast<int16_t>(v.U16(72));
  usWinAscent = v.U16(74);
  usWinDescent = v.U16(76);
  // Fields that the version does not contain are set to zero first. Without this, reading a
  // version 0 table into an object used before would keep the old code pages, heights and optical
  // sizes.
  ulCodePageRange[0] = ulCodePageRange[1] = 0;
  sxHeight = sCapHeight = 0;
  usDefaultChar = usBreakChar = usMaxContext = 0;
  usLowerOpticalPointSize = usUpperOpticalPointSize = 0;
  // The version steps add up: version 3 passes the first two tests and not the third, which
  // matches its 96 bytes.
  if (version >= 1) {
    ulCodePageRange[0] = v.U32(78);
    ulCodePageRange[1] = v.U32(82);
  }
  if (version >= 2) {
    sxHeight = static_cast<int16_t>(v.U16(86));
    sCapHeight = static_cast<int16_t>(v.U16(88));
    usDefaultChar = v.U16(90);
    usBreakChar = v.U16(92);
    usMaxContext = v.U16(94);
  }
  if (version >= 5) {
    usLowerOpticalPointSize = v.U16(96);
    usUpperOpticalPointSize = v.U16(98);
  }
  return 1;
}

// Writes the fields in the order of Read's offsets, since the sink has no positions of its own. A
// change to one of the two must be made in the other.
int32_t OS2TABLE::Write() {
  if (!BeginWrite()) return errorCode == kTTNoError ? 1 : 0;
  BytesOut s;
  s.U16(version);
  s.U16(static_cast<uint16_t>(xAvgCharWidth));
  s.U16(usWeightClass);
  s.U16(usWidthClass);
  s.U16(fsType);
  // The same eleven fields in the same order as the list in Read.
  for (int16_t m : {ySubscriptXSize, ySubscriptYSize, ySubscriptXOffset, ySubscriptYOffset, ySuperscriptXSize,
                    ySuperscriptYSize, ySuperscriptXOffset, ySuperscriptYOffset, yStrikeoutSize, yStrikeoutPosition,
                    sFamilyClass})
    s.U16(static_cast<uint16_t>(m));
  s.Bytes(panose, 10);
  for (uint32_t r : ulUnicodeRange) s.U32(r);
  s.Bytes(achVendID, 4);
  s.U16(fsSelection);
  s.U16(usFirstCharIndex);
  s.U16(usLastCharIndex);
  s.U16(static_cast<uint16_t>(sTypoAscender));
  s.U16(static_cast<uint16_t>(sTypoDescender));
  s.U16(static_cast<uint16_t>(sTypoLineGap));
  s.U16(usWinAscent);
  s.U16(usWinDescent);
  // The version alone decides what is written, and it is not raised to fit the data. Code page
  // bits set on a version 0 table stay in memory but do not reach the file, as do the heights
  // below version 2.
  if (version >= 1) {
    s.U32(ulCodePageRange[0]);
    s.U32(ulCodePageRange[1]);
  }
  if (version >= 2) {
    s.U16(static_cast<uint16_t>(sxHeight));
    s.U16(static_cast<uint16_t>(sCapHeight));
    s.U16(usDefaultChar);
    s.U16(usBreakChar);
    s.U16(usMaxContext);
  }
  if (version >= 5) {
    s.U16(usLowerOpticalPointSize);
    s.U16(usUpperOpticalPointSize);
  }
  return WriteBytes(this, s);
}

// The 128 bits are spread over four words, lowest first: bit 57 is bit 25 of word 1. A bit out of
// range is ignored and leaves the status unchanged.
void OS2TABLE::SetUnicodeRangeBit(int bit, bool on) {
  if (bit < 0 || bit > 127) return;
  status = kTTModified;
  // The unsigned 1 matters for bit 31 of a word, which does not fit a signed int.
  const uint32_t mask = 1u << (bit % 32);
  ulUnicodeRange[bit / 32] = on ? ulUnicodeRange[bit / 32] | mask : ulUnicodeRange[bit / 32] & ~mask;
}

bool OS2TABLE::UnicodeRangeBit(int bit) const {
  // The range test comes first and stops the array from being indexed with a bad bit, which reads
  // as false. The shift binds tighter than the &, so the word is shifted before it is masked.
  return bit >= 0 && bit <= 127 && (ulUnicodeRange[bit / 32] >> (bit % 32) & 1) != 0;
}

bool OS2TABLE::CodePageBit(int bit) const {
  return bit >= 0 && bit <= 63 && (ulCodePageRange[bit / 32] >> (bit % 32) & 1) != 0;
}

// As SetUnicodeRangeBit, but over two words, so 63 is the last valid bit.
void OS2TABLE::SetCodePageBit(int bit, bool on) {
  if (bit < 0 || bit > 63) return;
  status = kTTModified;
  const uint32_t mask = 1u << (bit % 32);
  ulCodePageRange[bit / 32] = on ? ulCodePageRange[bit / 32] | mask : ulCodePageRange[bit / 32] & ~mask;
}

// Sets a range bit when at least threshold percent of the range's characters have a glyph. It
// clears all 128 bits first, so bits set by hand are lost, and it finishes by recomputing the
// metrics as well.
void OS2TABLE::ComputeUnicodeRanges(int threshold) {
  status = kTTModified;
  threshold = std::clamp(threshold, 0, 100);
  std::memset(ulUnicodeRange, 0, sizeof ulUnicodeRange);
  const auto* font = dynamic_cast<const TTF*>(parent);
  const auto* cmap = font != nullptr ? dynamic_cast<const cmapTABLE*>(font->cmap()) : nullptr;
  // A font with a symbol subtable (3, 0) gets no map here even if it also has a Unicode one, and
  // its range bits all stay zero.
  const TTcmapSubtable* bmp = cmap != nullptr && cmap->FindSubtable(3, 0) == nullptr ? cmap->FindSubtable(3, 1) : nullptr;
  uint64_t total[128] = {}, mapped[128] = {};
  for (int i = 0; bmp != nullptr; ++i) {
    const UnicodeRangeRecord* r = UnicodeRanges(i);
    // A null record or a negative number marks the end of the range list.
    if (r == nullptr || r->number < 0) break;
    if (r->first >= 0xFFFF || r->number > 127) continue;
    // Several ranges can share one bit number, so both counts are added up per bit and judged
    // together below, not range by range.
    total[r->number] += r->last - r->first + 1;
    for (uint32_t c = r->first; c <= r->last && c <= 0xFFFF; ++c) mapped[r->number] += bmp->GlyphOf(c) != 0 ? 1 : 0;
  }
  // Integer arithmetic avoids rounding: with 60 of 128 characters mapped and a threshold of 50,
  // 6000 is less than 6400 and the bit stays off. Threshold 0 accepts a single mapped character. A
  // range with none mapped is not set at any threshold.
  for (int bit = 0; bit < 128; ++bit)
    if (total[bit] > 0 && mapped[bit] > 0)
      SetUnicodeRangeBit(bit, threshold == 0 || mapped[bit] * 100 >= static_cast<uint64_t>(threshold) * total[bit]);
  ComputeMetrics();
}

namespace {

// The weights of the lowercase letters and the space in the average width
// of table versions 0 to 2 (1000 in all).
struct WidthWeight {
  const char* name;
  int weight;
};
constexpr WidthWeight kAvgCharWidthWeights[27] = {
    {"a", 64}, {"b", 14}, {"c", 27}, {"d", 35}, {"e", 100}, {"f", 20}, {"g", 14}, {"h", 42}, {"i", 63},
    {"j", 3},  {"k", 6},  {"l", 35}, {"m", 20}, {"n", 56},  {"o", 56}, {"p", 17}, {"q", 4},  {"r", 49},
    {"s", 56}, {"t", 71}, {"u", 31}, {"v", 10}, {"w", 18},  {"x", 3},  {"y", 18}, {"z", 2},  {"space", 166}};

// The glyph is recognised by its name, not by its code. An unlisted or missing name gives 0, which
// the caller takes as "leave this glyph out".
int WidthWeightOf(const char* name) {
  if (name == nullptr) return 0;
  for (const WidthWeight& w : kAvgCharWidthWeights)
    if (std::strcmp(w.name, name) == 0) return w.weight;
  return 0;
}

// Code page 1252 in the table's older form: 0x80, 0x8E, 0x9E and the
// undefined codes stand for themselves.
uint32_t Cp1252ToUnicodeOld(uint32_t code) {
  static constexpr uint16_t kHigh[32] = {
      0x0080, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178};
  // Codes outside 0x80 to 0x9F are the same in Unicode and pass unchanged; 0x82 becomes U+201A.
  return code >= 0x80 && code < 0xA0 ? kHigh[code - 0x80] : code;
}

}  // namespace

// The inverse of Cp1252ToUnicodeOld by searching all 256 codes: U+2022 gives 149 (0x95). The
// argument is a Unicode value, so 0x82 gives -1, because that code page position stands for
// U+201A.
int Cp1252ToUnicodeIndex(uint16_t code) {
  for (uint32_t i = 0; i < 256; ++i)
    if (Cp1252ToUnicodeOld(i) == code) return static_cast<int>(i);
  return -1;
}

namespace {

// Takes 64 bits so that sums and negated values arrive without overflow; negative ones become 0
// and large ones 0xFFFF.
uint16_t ClampU16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF)); }

}  // namespace

// Derives the average width, the Windows extents and the character range from the cmap and the
// glyphs. Without a font, or with either table missing or empty, it returns before changing a
// field.
void OS2TABLE::ComputeMetrics() {
  const auto* font = dynamic_cast<const TTF*>(parent);
  if (font == nullptr) return;
  const auto* cmap = dynamic_cast<const cmapTABLE*>(font->cmap());
  const TTF_TABLE* glyf = font->glyf();
  if (cmap == nullptr || cmap->status == kTTEmpty || glyf == nullptr || glyf->status == kTTEmpty) return;
  status = kTTModified;
  const TTcmapSubtable* unicode = cmap->FindSubtable(3, 1);
  const TTcmapSubtable* symbol = cmap->FindSubtable(3, 0);
  // The Unicode subtable wins when both exist; map is null when there is neither, so each use
  // below has to allow for that.
  const TTcmapSubtable* map = unicode != nullptr ? unicode : symbol;
  const int32_t glyphCount = font->GlyphCount();
  // Turns an index into a glyph, or null when it is out of range or not a TTGLYPH. The cmap can
  // name glyphs the font does not have, so its results must pass through here.
  auto glyphAt = [&](int64_t g) -> const TTGLYPH* {
    return g >= 0 && g < glyphCount ? dynamic_cast<const TTGLYPH*>(font->Glyph(static_cast<int32_t>(g))) : nullptr;
  };

  // The average width: of every glyph with an advance, or (versions 0 to
  // 2 of a Unicode font) weighted over the letters a to z and the space,
  // divided by the weights found.
  int64_t sum = 0, divisor = 0;
  // Any symbol subtable forces the plain mean, even beside a Unicode one.
  const bool plainMean = version > 2 || symbol != nullptr || map == nullptr;
  for (int32_t g = 0; g < glyphCount; ++g) {
    const TTGLYPH* glyph = glyphAt(g);
    if (glyph == nullptr) continue;
    if (plainMean) {
      if (glyph->advanceWidth == 0) continue;
      sum += glyph->advanceWidth;
      ++divisor;
    } else if (const int weight = WidthWeightOf(glyph->GetName()); weight != 0) {
      // With "a" 1000 wide and the space 500, the sum is 1000 * 64 + 500 * 166 = 147000, the
      // divisor 230 and the average 639. Letters the font lacks leave the divisor too, so they do
      // not pull the average down.
      sum += int64_t{glyph->advanceWidth} * weight;
      divisor += weight;
    }
  }
  xAvgCharWidth = static_cast<int16_t>(divisor != 0 ? sum / divisor : 0);

  // The Windows ascent and descent, when both are unset: the extent of the
  // glyphs of the 256 codes of code page 1252 (0xF000 to 0xF0FF in a symbol
  // font), else of the first 256 glyphs.
  if (usWinAscent == 0 && usWinDescent == 0) {
    // Starting at zero keeps both from going negative: glyphs entirely above the baseline give a
    // descent of 0. A yMin of -200 counts as a descent of 200.
    int64_t ascent = 0, descent = 0;
    auto extend = [&](const TTGLYPH* glyph) {
      if (glyph == nullptr) return;
      ascent = std::max<int64_t>(ascent, glyph->yMax);
      descent = std::max<int64_t>(descent, -int64_t{glyph->yMin});
    };
    for (uint32_t i = 0; map != nullptr && i < 256; ++i) {
      const uint32_t g = map->GlyphOf(map == symbol ? 0xF000 + i : Cp1252ToUnicodeOld(i));
      // Glyph 0 stands for a missing character, so its box must not count; 0xFFFF is skipped
      // likewise.
      if (g != 0 && g != 0xFFFF) extend(glyphAt(g));
    }
    // Covers fonts with no map and those whose mapped glyphs have no extent, so that the values do
    // not stay at zero needlessly.
    if (ascent == 0 && descent == 0)
      for (int32_t g = 0; g < std::min(256, glyphCount); ++g) extend(glyphAt(g));
    usWinAscent = ClampU16(ascent);
    usWinDescent = ClampU16(descent);
  }
  usWinAscent = ClampU16(int64_t{usWinAscent} + font->winMetricsMargin);
  usWinDescent = ClampU16(int64_t{usWinDescent} + font->winMetricsMargin);

  // The first and last codes the map gives a glyph.
  usFirstCharIndex = usLastCharIndex = 0;
  if (map != nullptr) {
    uint32_t first = 0;
    while (first < 0xFFFF && map->GlyphOf(first) == 0) ++first;
    // The upward search stops at 0xFFFF without having tested it, so this check separates a glyph
    // on the last code from a map with no glyph at all. In the latter case both indexes stay 0.
    if (map->GlyphOf(first) != 0) {
      // The downward search needs no such check, since it ends at first at the latest, which is
      // known to have a glyph. A map covering 0x20 to 0x7E gives 32 and 126.
      uint32_t last = 0xFFFF;
      while (last > first && map->GlyphOf(last) == 0) --last;
      usFirstCharIndex = static_cast<uint16_t>(first);
      usLastCharIndex = static_cast<uint16_t>(last);
    }
  }
}

// Returns an index that VendorAt accepts, or -1 for an unknown id. The eng:: prefix is needed
// because this member hides the free function of the same name.
int OS2TABLE::FindVendor(const char* id) {
  const char* company = eng::FindVendor(id);
  if (company == nullptr) return -1;
  for (int i = 0; i < kVendorCount; ++i)
    if (Vendors(i)->company == company) return i;
  return -1;
}

// An index without a record gives empty strings for both the id and the name, not null. The name
// pointer is optional.
const char* OS2TABLE::VendorAt(int index, const char** name) {
  const VendorRecord* r = Vendors(index);
  if (name != nullptr) *name = r != nullptr ? r->company : "";
  return r != nullptr ? r->id : "";
}

const char* OS2TABLE::CodePageRangeName(int bit) { return RegistryEntry(bit, nullptr, CodePageRanges); }

// The index is a position in the range list, not a bit number, since several ranges can belong to
// one bit. The end marker with its negative number gives an empty name.
const char* OS2TABLE::UnicodeBlockName(int index) {
  const UnicodeRangeRecord* r = UnicodeRanges(index);
  return r != nullptr && r->number >= 0 ? r->name : "";
}

const char* OS2TABLE::PanoseDigitName(int digit) {
  const PanoseDigitRecord* r = PanoseDigits(digit);
  return r != nullptr ? r->name : "";
}

// Each digit record has sixteen value names, so the value is checked before it is used as an
// index; an unknown digit or value gives an empty string.
const char* OS2TABLE::PanoseValueName(int digit, int value) {
  const PanoseDigitRecord* r = PanoseDigits(digit);
  return r != nullptr && value >= 0 && value < 16 ? r->values[value] : "";
}

const char* OS2TABLE::FamilyClassName(int value) { return RegistryNameOf(value, FamilyClasses); }
const char* OS2TABLE::WidthClassName(int value) { return RegistryNameOf(value, WidthClasses); }
const char* OS2TABLE::WeightClassName(int value) { return RegistryNameOf(value, WeightClasses); }

}  // namespace eng
