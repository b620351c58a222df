// The multiple-master metrics file (".mmm"): font-wide names and Windows
// values, the design axes, one metrics block per master with that master's
// widths and kerning values, and the named design positions.  All integers
// are little-endian; offsets count from the start of the file unless said.
//
//   header (376 bytes)
//     0 u16 version 0x0107        2 u16 flags (3, +8 fixed pitch, +4 script)
//     4 72  notice                76 8  version "VVV.vvv"
//    84 80  font name            164 u16 style (0x200 weight axis, 0x400
//                                        serif axis, 0x100 italic axis,
//                                        +4 serif PANOSE, +1 italic)
//   166 u8  family class << 4    168 u16 Windows character set
//   170 u16 first code           172 u16 last code
//   174 u16 default character    178 u16 encoded kerning pairs
//   182 u16 unencoded glyphs     184 u16 size of the unencoded-name block
//   186 u16 unencoded pairs      188 u16 em (twice)   192 u32 644
//   196 u16 axes   198 u16 masters   200 u16 design names
//   202 6   base name (5 characters)  208 32 menu name (7 characters)
//   320 u32 name block  324 u32 encoded pairs  328 u32 unencoded pairs
//   340 u32 axis section  344 u32 master section  348 u32 design names
//   name block: NUL-ended names; encoded pair: left, right code (bytes);
//   unencoded pair: left, right unencoded index (u16 each).
//   axis and master sections: a table of u32 offsets from the table start,
//   then the records (axis 108 bytes + 8 per map point; master 152 bytes,
//   corner positions 16.16 and design coordinates per axis, widths of the
//   codes and of the unencoded glyphs, kerning values of both pair kinds).
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/font/mmdesign.h"
#include "kip/engine/font/text_rules.h"
#include "kip/engine/glyph.h"
#include "kip/engine/numeric.h"
#include "kip/engine/postscript/metrics_writers.h"
#include "metrics_files.h"

namespace eng {

using metrics_files::IsSet;

namespace {

// Builds the multiple-master metrics file in memory and hands the finished bytes to WriteBeside.
// WriteMMM derives a base name from the path and calls MmmBytes, which first sorts the glyphs into
// encoded and unencoded ones, then collects kerning pairs and design positions, then computes the
// section offsets, and only then emits bytes. The small appender writes from front to back, so the
// offset arithmetic, the padding and the order of emission must change together. The two pair
// vectors fix both the order of the pair lists and the order of the kerning values in the master
// blocks.
class Bytes {
 public:
  // The vector is borrowed, not owned, and must outlive this object.
  explicit Bytes(std::vector<uint8_t>* out) : out_(out) {}
  size_t Size() const { return out_->size(); }
  void U8(uint32_t v) { out_->push_back(static_cast<uint8_t>(v)); }
  // The wide signed parameter takes counts and negative metrics alike; the cast keeps the value
  // modulo 65536, so -500 goes out as 0xFE0C, bytes 0C FE.
  void U16(int64_t v) {
    U8(static_cast<uint32_t>(v) & 0xFF);
    U8((static_cast<uint32_t>(v) >> 8) & 0xFF);
  }
  // The low half goes first, so 0x00010203 is written as 03 02 01 00.
  void U32(int64_t v) {
    U16(static_cast<uint32_t>(v) & 0xFFFF);
    U16(static_cast<uint32_t>(v) >> 16);
  }
  void Zeros(size_t n) { out_->insert(out_->end(), n, 0); }
  // text in a field of n bytes, cut to n, zero-padded.
  void Text(const std::string& text, size_t n) {
    // Text that fills the field leaves no terminating NUL; a caller that needs one has to pass at
    // most n - 1 characters.
    const size_t k = std::min(text.size(), n);
    out_->insert(out_->end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(k));
    Zeros(n - k);
  }
  // Alignment is measured from the start of the vector, which is also the start of the file
  // because MmmBytes clears it first.
  void PadTo(size_t alignment) {
    while (out_->size() % alignment != 0) U8(0);
  }
  void PutU16At(size_t at, int64_t v) {
    (*out_)[at] = static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF);
    (*out_)[at + 1] = static_cast<uint8_t>((static_cast<uint32_t>(v) >> 8) & 0xFF);
  }
  void PutU32At(size_t at, int64_t v) {
    PutU16At(at, static_cast<uint32_t>(v) & 0xFFFF);
    PutU16At(at + 2, static_cast<uint32_t>(v) >> 16);
  }

 private:
  std::vector<uint8_t>* out_;
};

// Pads with zeros on the left: 7 gives "007". A longer number is not shortened here, and the cast
// makes a negative one large: -1 gives "65535". Five digits at most fit the buffer, so the
// conversion result needs no error test.
std::string ThreeDigits(int v) {
  char buffer[16];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint16_t>(v));
  std::string s(buffer, r.ptr);
  while (s.size() < 3) s.insert(s.begin(), '0');
  return s;
}

// One kerning pair between two character codes. values has a slot for each possible master, and
// the slots past the font's masters stay zero.
struct EncodedPair {
  uint8_t left, right;
  int16_t values[16];
};
// Like EncodedPair, but left and right are positions in the list of unencoded glyphs, neither
// glyph indices nor codes.
struct UnencodedPair {
  uint16_t left, right;
  int16_t values[16];
};

// A glyph with fewer masters than the font falls back to its first master, so the width tables
// stay complete.
int Advance(const GLYPH& glyph, int master) {
  return master < glyph.Masters() ? glyph.Metrics(master).x : glyph.Metrics(0).x;
}

}  // namespace

// Returns kMetricsNothing when the font lacks an encoding or a design, kMetricsFailed with the
// reason in *error when a count or the size outgrows its field, and kMetricsWritten otherwise. The
// refusals come before the first byte is emitted, so out is empty after them.
int MmmBytes(FONT* font, const std::string& baseName, std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  if (font == nullptr || font->encoding == nullptr || font->design == nullptr) return kMetricsNothing;
  // The reason is optional for the caller; the failure code is returned either way.
  auto refuse = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return kMetricsFailed;
  };
  const MMDESIGN& design = *font->design;
  // The upper limits match the fixed arrays below: 16 kerning values per pair and 4 design
  // coordinates per position. Raising either limit means enlarging those arrays too.
  const int masters = std::clamp(design.MasterCount(), 1, 16);
  const int axes = std::clamp(design.AxisCount(), 0, 4);
  const FONTINFO& fi = font->info;

  // Glyph classes: encoded at the first slot of their name (above 0),
  // else unencoded; ".notdef" and unnamed glyphs take no part.
  const auto working = metrics_files::WorkingEncoding(font->encoding.get(), font->encodingId == 0, font->nameTable);
  // Glyph index for each code, with -1 for a code that has no glyph.
  std::vector<int32_t> glyphOfCode(256, -1);
  std::vector<int32_t> unencoded;
  // Names are appended in step with the unencoded list, so the n-th name in the block belongs to
  // unencoded index n.
  std::string nameBlock;
  const int glyphCount = font->GlyphCount();
  // The inverse of the unencoded list: from glyph index to position in it, -1 for glyphs that are
  // not there.
  std::vector<int32_t> unencodedIndex(static_cast<size_t>(glyphCount), -1);
  for (int g = 0; g < glyphCount; ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    const char* name = glyph != nullptr ? glyph->GetName() : nullptr;
    if (!IsSet(name) || std::strcmp(name, ".notdef") == 0) continue;
    const int code = metrics_files::FindCode(*working, name);
    if (code > 0) {
      // When two glyphs share a name, the later one takes over the slot and the earlier one ends
      // up in neither class.
      glyphOfCode[static_cast<size_t>(code)] = g;
    } else {
      unencodedIndex[static_cast<size_t>(g)] = static_cast<int32_t>(unencoded.size());
      unencoded.push_back(g);
      nameBlock += name;
      nameBlock.push_back('\0');
    }
  }
  // Built from the finished table rather than in the loop above, so a glyph that lost its slot to
  // a namesake keeps -1 and drops out of the kerning pairs.
  std::vector<int32_t> codeOfGlyph(static_cast<size_t>(glyphCount), -1);
  for (int c = 0; c < 256; ++c) {
    if (glyphOfCode[static_cast<size_t>(c)] >= 0) codeOfGlyph[static_cast<size_t>(glyphOfCode[static_cast<size_t>(c)])] = c;
  }
  // The scan stops at 254 because 255 is already the starting value, which therefore stands both
  // for a font whose only code is 255 and for one with no codes.
  int first = 255;
  for (int c = 0; c < 255; ++c) {
    if (glyphOfCode[static_cast<size_t>(c)] >= 0) {
      first = c;
      break;
    }
  }
  int last = 0;
  for (int c = 255; c >= 1; --c) {
    if (glyphOfCode[static_cast<size_t>(c)] >= 0) {
      last = c;
      break;
    }
  }
  // Codes 32 to 126 give 95 widths. With no encoded glyph, first is 255 and last is 0, the sum is
  // -254 and the clamp makes it 0; the loops from first to last then do not run either.
  const int widthCount = std::max(0, last - first + 1);

  int defaultChar = first;
  // The names are tried in order, and the first one that the font has ends the search, whether or
  // not that glyph has a code. With first 32, a space at code 32 gives 0 and a bullet at 149 gives
  // 117.
  for (const char* name : {static_cast<const char*>(fi.defaultGlyphName), "space", "bullet", "middot", "periodcentered"}) {
    int g = -1;
    if (!IsSet(name) || font->FindGlyphByName(name, &g, 0) == 0) continue;
    const int code = codeOfGlyph[static_cast<size_t>(g)];
    defaultChar = code >= first ? code - first : first;
    break;
  }

  // These calls must stay ahead of the master records, which read the bounding box and the average
  // width from font->masters.
  font->ComputeBoundingBox(-1, 1, 1);
  font->ComputeAverageWidths(-1);

  // Kerning pairs, each with its value on every master.
  std::vector<EncodedPair> encodedPairs;
  std::vector<UnencodedPair> unencodedPairs;
  // Fills one row of kerning values for pair k of a glyph. The row is cleared first, so a glyph
  // without stored values, or with fewer masters than the font, yields zeros rather than
  // leftovers.
  auto values = [&](const GLYPH& glyph, int k, int16_t* row) {
    for (int m = 0; m < 16; ++m) row[m] = 0;
    if (glyph.kernValues == nullptr || k >= glyph.kernValues->Count()) return;
    const int16_t* stored = glyph.kernValues->At(k);
    for (int m = 0; m < masters && m < glyph.Masters(); ++m) row[m] = stored[m];
  };
  // Pairs come out by rising left code and, within one code, in the order in which the glyph
  // stores its partners.
  for (int c = first; c <= last; ++c) {
    const int g = glyphOfCode[static_cast<size_t>(c)];
    const GLYPH* glyph = g >= 0 ? font->GetGlyph(g) : nullptr;
    if (glyph == nullptr) continue;
    for (int k = 0; k < glyph->KernPairCount(); ++k) {
      const int32_t r = *glyph->kernPartners.At(k);
      // Partner indices come from the font data and are checked before they index the table. A
      // partner without a code is dropped here, so a pair that mixes an encoded and an unencoded
      // glyph appears in neither list.
      if (r < 0 || r >= glyphCount || codeOfGlyph[static_cast<size_t>(r)] <= 0) continue;
      EncodedPair p{static_cast<uint8_t>(c), static_cast<uint8_t>(codeOfGlyph[static_cast<size_t>(r)]), {}};
      values(*glyph, k, p.values);
      encodedPairs.push_back(p);
    }
  }
  for (size_t i = 0; i < unencoded.size(); ++i) {
    const GLYPH* glyph = font->GetGlyph(unencoded[i]);
    for (int k = 0; k < glyph->KernPairCount(); ++k) {
      const int32_t r = *glyph->kernPartners.At(k);
      if (r < 0 || r >= glyphCount || unencodedIndex[static_cast<size_t>(r)] < 1) continue;
      // The casts can wrap when there are more than 65535 unencoded glyphs, but that count is
      // refused right after this loop, before a pair is written.
      UnencodedPair p{static_cast<uint16_t>(i), static_cast<uint16_t>(unencodedIndex[static_cast<size_t>(r)]), {}};
      values(*glyph, k, p.values);
      unencodedPairs.push_back(p);
    }
  }
  // The header keeps these counts in 16 bits.
  if (unencoded.size() > 65535) return refuse(std::to_string(unencoded.size()) + " unencoded glyphs (at most 65535)");
  // Checked apart from the glyph count, since long names can fill the block well before the glyphs
  // reach their limit.
  if (nameBlock.size() > 65535)
    return refuse("the unencoded glyph names take " + std::to_string(nameBlock.size()) + " bytes (at most 65535)");
  if (encodedPairs.size() > 65535)
    return refuse(std::to_string(encodedPairs.size()) + " kerning pairs of encoded glyphs (at most 65535)");
  if (unencodedPairs.size() > 65535)
    return refuse(std::to_string(unencodedPairs.size()) + " kerning pairs of unencoded glyphs (at most 65535)");

  // Design names: the current position, then each named position that
  // differs from every one so far.
  std::vector<std::array<double, 4>> positions;
  {
    double d[4] = {};
    design.WeightsToDesign(fi.blend, d);
    std::array<double, 4> p{};
    // Only the current position is rounded; the named positions below are taken as stored. A
    // current weight of 400.2 becomes 400 and thus absorbs a named position at exactly 400. Unused
    // axes are set to 0.
    for (int a = 0; a < 4; ++a) p[static_cast<size_t>(a)] = a < axes ? RoundHalfDown(d[a]) : 0;
    positions.push_back(p);
  }
  for (const INSTANCE& instance : font->instances) {
    std::array<double, 4> p{};
    for (int a = 0; a < 4; ++a) p[static_cast<size_t>(a)] = a < axes ? instance.coordinates[a] : 0;
    // Compares exactly and only over the axes in use, so positions that differ by a fraction count
    // as distinct.
    const bool seen = std::any_of(positions.begin(), positions.end(), [&](const std::array<double, 4>& q) {
      for (int a = 0; a < axes; ++a)
        if (q[static_cast<size_t>(a)] != p[static_cast<size_t>(a)]) return false;
      return true;
    });
    if (!seen) positions.push_back(p);
  }
  if (positions.size() > 65535) return refuse("too many named design positions");

  // Offsets.
  const size_t nameOffset = mmm::kHeaderSize;
  // From here on the arithmetic mirrors the emission step by step. A name block of 13 bytes ends
  // at 376 + 13 = 389, and the next line moves that to 390.
  size_t at = nameOffset + nameBlock.size();
  at += at % 2;
  const size_t encodedOffset = at;
  at += 2 * encodedPairs.size();
  // Rounds up to a multiple of four: two encoded pairs from 390 end at 394, so the next section
  // starts at 396. PadTo(4) adds the same two bytes during emission.
  at = (at + 3) / 4 * 4;
  const size_t unencodedOffset = at;
  at += 4 * unencodedPairs.size();
  at = (at + 3) / 4 * 4;
  const size_t axisOffset = at;
  // The offset table comes first, then the records. Two axes with 2 and 3 map points take 8 + (108
  // + 16) + (108 + 24) = 264 bytes.
  size_t axisSection = 4 * static_cast<size_t>(axes);
  for (int a = 0; a < axes; ++a) axisSection += mmm::kAxisRecordSize + 8 * static_cast<size_t>(design.mapCount[a]);
  const size_t masterOffset = axisOffset + axisSection;
  // The blocks of all masters have the same size, so their offsets follow by multiplication. The 6
  // bytes per axis are a 16.16 corner position and a 16-bit design coordinate. One axis, 95 codes
  // and nothing unencoded or kerned give 152 + 6 + 190 = 348 bytes.
  const size_t blockSize = mmm::kMasterRecordSize + 6 * static_cast<size_t>(axes) + 2 * static_cast<size_t>(widthCount) +
                           2 * unencoded.size() + 2 * encodedPairs.size() + 2 * unencodedPairs.size();
  const size_t designOffset = masterOffset + 4 * static_cast<size_t>(masters) + blockSize * static_cast<size_t>(masters);
  // The section offsets lie below the end of the file, so this one test also guarantees that they
  // fit their 32-bit fields.
  if (designOffset + mmm::kDesignNameSize * positions.size() > 0xFFFFFFFFu) return refuse("the file exceeds 4 GB");

  Bytes b(out);
  // Header.
  b.U16(mmm::kVersion);
  b.U16(3 + (fi.isFixedPitch != 0 ? 8 : 0) + (fi.panose[1] == 4 || fi.panose[1] == 5 ? 4 : 0));
  {
    // One byte more than the field, for the terminator. A notice of 72 characters fills the field
    // and is stored without a NUL.
    char notice[73] = {};
    TruncateAtWord(notice, fi.notice, 72);
    b.Text(notice, 72);
  }
  // Version 1.5 becomes "001.005". The zero byte that follows ends the string and completes the
  // 8-byte field.
  b.Text(ThreeDigits(fi.versionMajor) + "." + ThreeDigits(fi.versionMinor), 7);
  b.Zeros(1);
  b.Text(metrics_files::FirstSet({fi.fontName, fi.familyName, fi.preferredFamily}, "Untitled"), 80);
  {
    int style = 0;
    if (design.FindAxis("weight") >= 0) style |= 0x200;
    if (design.FindAxis("serif") >= 0) style |= 0x400;
    if (design.FindAxis("italic") >= 0) style |= 0x100;
    if (fi.panose[2] >= 2 && fi.panose[2] <= 10) style += 4;
    if ((fi.styleFlags & 1) != 0) style += 1;
    b.U16(style);
  }
  // The value sits in the high four bits, so class 2 is stored as 0x20; a class outside 0 to 5 is
  // stored as 0. The zero byte after it keeps the character set at offset 168.
  b.U8(fi.pclValue3 >= 0 && fi.pclValue3 <= 5 ? fi.pclValue3 << 4 : 0);
  b.U8(0);
  b.U16(fi.windowsCharset);
  b.U16(first);
  b.U16(last);
  b.U16(defaultChar);
  b.U16(0);
  b.U16(static_cast<int64_t>(encodedPairs.size()));
  b.U16(0);
  b.U16(static_cast<int64_t>(unencoded.size()));
  b.U16(static_cast<int64_t>(nameBlock.size()));
  b.U16(static_cast<int64_t>(unencodedPairs.size()));
  b.U16(fi.unitsPerEm);
  b.U16(fi.unitsPerEm);
  b.U32(644);
  b.U16(axes);
  b.U16(masters);
  b.U16(static_cast<int64_t>(positions.size()));
  {
    std::string base = baseName;
    // Five characters in a field of six leave room for a terminator: "Times-Roman" is stored as
    // "Times".
    if (base.size() > 5) base.resize(5);
    b.Text(base, 6);
  }
  {
    char menu[8];
    AbbreviateFontName(menu,
                       metrics_files::FirstSet({fi.menuName, fi.familyName, fi.preferredFamily, fi.fontName}, "Untitled"),
                       7);
    b.Text(menu, 32);
  }
  // Bridges offsets 240 to 320, where the section offsets begin.
  b.Zeros(80);
  // An empty section gets offset 0 rather than the place where it would have been. The same holds
  // for the two pair lists.
  b.U32(unencoded.empty() ? 0 : nameOffset);
  b.U32(encodedPairs.empty() ? 0 : encodedOffset);
  b.U32(unencodedPairs.empty() ? 0 : unencodedOffset);
  b.Zeros(8);
  b.U32(axisOffset);
  b.U32(masterOffset);
  b.U32(designOffset);
  // Fills the header up to its 376 bytes; nameOffset and the offsets derived from it rely on that
  // exact length.
  b.Zeros(24);

  out->insert(out->end(), nameBlock.begin(), nameBlock.end());
  // Has to add the same padding as the offset computation did, or the sections after it no longer
  // start where the header says.
  b.PadTo(2);
  for (const EncodedPair& p : encodedPairs) {
    b.U8(p.left);
    b.U8(p.right);
  }
  b.PadTo(4);
  for (const UnencodedPair& p : unencodedPairs) {
    b.U16(p.left);
    b.U16(p.right);
  }
  b.PadTo(4);

  // Axes.
  {
    // These offsets count from the start of the axis section, not of the file, so the first record
    // lies at 8 when there are two axes.
    size_t offset = 4 * static_cast<size_t>(axes);
    for (int a = 0; a < axes; ++a) {
      b.U32(static_cast<int64_t>(offset));
      offset += mmm::kAxisRecordSize + 8 * static_cast<size_t>(design.mapCount[a]);
    }
    for (int a = 0; a < axes; ++a) {
      const MMAXIS* axis = design.Axis(a);
      const int points = std::clamp<int>(design.mapCount[a], 0, MMDESIGN::kMaxMapPoints);
      b.U16(static_cast<int64_t>(mmm::kAxisRecordSize + 8 * static_cast<size_t>(points)));
      // The length is bounded, so a name that fills its array without a terminator is not overrun,
      // and at most 31 characters leave the last byte of the field zero.
      b.Text(std::string(axis->shortName, strnlen(axis->shortName, 31)), 32);
      b.Text(std::string(axis->name, strnlen(axis->name, 31)), 32);
      // A blank, at most two characters of the tag, and a closing blank, all in lower case: "Wt"
      // is stored as " wt " followed by two zero bytes.
      std::string tag = " " + std::string(axis->tag, strnlen(axis->tag, 2));
      if (tag.size() < 5) tag += " ";
      for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      b.Text(tag, 6);
      // The first and last map points supply the ends of the axis range, which relies on the map
      // being in order. An axis without points gets 0 for both.
      b.U16(points > 0 ? static_cast<int64_t>(design.designMap[a][0].design) : 0);
      b.U16(points > 0 ? static_cast<int64_t>(design.designMap[a][points - 1].design) : 0);
      b.U16(points);
      // The fields before this take 78 bytes; these 22 and the two 32-bit values after them bring
      // the fixed part to 108, where the map points begin.
      b.Zeros(22);
      b.U32(108);
      b.U32(0);
      for (int p = 0; p < points; ++p) {
        b.U16(static_cast<int64_t>(design.designMap[a][p].design));
        b.U16(0);
        // The normalised value is stored as 16.16, so 0.5 becomes 0x00008000. With the design
        // value and the zero before it, a point takes 8 bytes.
        b.U32(FixedFromDouble(design.designMap[a][p].normalised));
      }
    }
  }

  // Masters.
  for (int m = 0; m < masters; ++m) b.U32(static_cast<int64_t>(4 * static_cast<size_t>(masters) + blockSize * static_cast<size_t>(m)));
  // The scaling of the overshoot below divides by this, so an em of 0 is replaced.
  const int em = fi.unitsPerEm != 0 ? fi.unitsPerEm : 1000;
  for (int m = 0; m < masters; ++m) {
    const MASTERINFO& mi = font->masters.Get(m);
    const size_t start = b.Size();
    b.U16(mi.bbox.min.x);
    b.U16(mi.bbox.min.y);
    b.U16(mi.bbox.max.x);
    b.U16(mi.bbox.max.y);
    for (const double v : mi.fontMatrix) b.U32(FixedFromDouble(v));
    b.U16(mi.ascender);
    {
      // The extent from the lowest to the highest point beyond one em, never negative, then scaled
      // to thousandths of the em. With em 2048 and a box from -500 to 1800 the excess is 252,
      // stored as 123.
      const int64_t over = std::max<int64_t>(0, std::max<int64_t>(0, -mi.bbox.min.y) + mi.bbox.max.y - em);
      b.U16(RoundToInt(static_cast<double>(over) * 1000.0 / em));
    }
    b.U16(mi.forceBold != 0 ? 800 : 400);
    b.U16(mi.averageWidth);
    b.U16(mi.maxAdvance);
    b.U16(mi.capHeight);
    b.U16(mi.xHeight);
    b.U16(mi.ascender);
    // The sign is turned, so a descender of -220 is stored as 220. The underline position below is
    // treated the same way.
    b.U16(-static_cast<int64_t>(mi.descender));
    b.U16(0);
    b.U16(mi.stdVW);
    b.U16(0);
    b.U16(mi.stdHW);
    b.U16(0);
    b.U16(-500);
    b.U16(250);
    b.U16(500);
    b.U16(500);
    b.U16(-static_cast<int64_t>(fi.underlinePosition));
    b.U16(fi.underlineThickness);
    b.U16(50);
    b.U16(100);
    b.U16(25);
    b.U16(25);
    // Centres a bar of the underline's thickness in the x-height: 450 and 50 give 200, so the bar
    // runs from 200 to 250.
    b.U16(RoundToInt((mi.xHeight - fi.underlineThickness) / 2.0));
    b.U16(fi.underlineThickness);
    // The fixed part must come to 152 bytes: 8 for the box, 24 for the matrix, 4 for the next two
    // values, 48 for the 24 metrics, these 40, and 28 for the offsets below. Adding a field means
    // shortening this gap.
    b.Zeros(40);
    // The offsets in this group count from the start of this master's own block, so they come out
    // the same for each master.
    const size_t widths = mmm::kMasterRecordSize + 6 * static_cast<size_t>(axes);
    const size_t unencodedWidths = widths + 2 * static_cast<size_t>(widthCount);
    const size_t encodedValues = unencodedWidths + 2 * unencoded.size();
    const size_t unencodedValues = encodedValues + 2 * encodedPairs.size();
    b.U32(152);
    // The design coordinates follow the corner positions: with two axes they start at 160 and the
    // widths at 164.
    b.U32(152 + 4 * axes);
    b.U32(static_cast<int64_t>(widths));
    b.U32(unencoded.empty() ? 0 : static_cast<int64_t>(unencodedWidths));
    b.U32(encodedPairs.empty() ? 0 : static_cast<int64_t>(encodedValues));
    b.U32(unencodedPairs.empty() ? 0 : static_cast<int64_t>(unencodedValues));
    b.U32(0);
    for (int a = 0; a < axes; ++a) b.U32(FixedFromDouble(design.masters[m].position[a]));
    {
      // Weights that select this master alone, converted back through the design, give the
      // master's own design coordinates. The cast below drops any fraction.
      BLENDVECTOR select(masters);
      select.SelectMaster(m);
      double d[4] = {};
      design.WeightsToDesign(select, d);
      for (int a = 0; a < axes; ++a) b.U16(static_cast<int64_t>(d[a]));
    }
    // A code inside the range without a glyph takes the average width; skipping it would shift the
    // widths of the codes after it and break the block size.
    for (int c = first; c <= last; ++c) {
      const int g = glyphOfCode[static_cast<size_t>(c)];
      const GLYPH* glyph = g >= 0 ? font->GetGlyph(g) : nullptr;
      b.U16(glyph != nullptr ? Advance(*glyph, m) : mi.averageWidth);
    }
    // Glyphs entered this list only after GetGlyph returned them with a name, so the pointer is
    // not tested again.
    for (const int32_t g : unencoded) b.U16(Advance(*font->GetGlyph(g), m));
    // The values carry no pair of their own; they match the pair lists written earlier purely by
    // position.
    for (const EncodedPair& p : encodedPairs) b.U16(p.values[m]);
    for (const UnencodedPair& p : unencodedPairs) b.U16(p.values[m]);
    (void)start;
  }

  // Design names.
  for (const auto& p : positions) {
    double d[4] = {p[0], p[1], p[2], p[3]};
    BLENDVECTOR weights(masters);
    // The name is derived from blend weights, so the position is converted first. An instance's
    // own stored name is not used.
    design.DesignToWeights(d, &weights);
    std::string name = design.InstanceName(nullptr, weights, " ");
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Keeps the last byte of the field free for the terminating zero.
    if (name.size() > mmm::kDesignNameSize - 1) name.resize(mmm::kDesignNameSize - 1);
    b.Text(name, mmm::kDesignNameSize);
  }
  return kMetricsWritten;
}

// Writes the metrics file for path. A refusal is reported through the sink when there is one; a
// font that has nothing to write returns silently, and in both cases nothing goes to disk.
int WriteMMM(FONT* font, const char* path, uint32_t /*option*/, const EngineMessageSink& sink) {
  if (font == nullptr || font->encoding == nullptr) return kMetricsNothing;
  std::string base = path != nullptr ? path : "";
  if (const size_t slash = base.rfind('/'); slash != std::string::npos) base.erase(0, slash + 1);
  // "fonts/MyFont.mmm" yields "MyFont". A dot in first place is kept, so a file called ".mmm" does
  // not end up with an empty base name.
  if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  std::vector<uint8_t> bytes;
  std::string error;
  const int result = MmmBytes(font, base, &bytes, &error);
  if (result != kMetricsWritten) {
    if (result == kMetricsFailed && sink) sink("mmm writer", kMessageError, "no .mmm file written: " + error);
    return result;
  }
  return metrics_files::WriteBeside(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace eng
