// The OS/2 table of the TrueType build: values from the FONT's TrueType
// record and names, code page and Unicode range bits when the FONT does not
// supply them, then the metrics the table object derives from the glyphs.
#include <algorithm>
#include <cstring>
#include <string>

#include "kip/engine/font/code_pages.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/weight_width.h"
#include "kip/engine/truetype/os2.h"
#include "kip/engine/truetype/ttf.h"
#include "tt_build_internal.h"

namespace eng {

namespace {

// Fills the OS/2 table in two passes over the one table object that run.ttf holds. BuildOs2First
// lays down defaults, then overwrites them with rescaled record values, name-derived classes, code
// page bits and fsSelection. BuildOs2Ranges sets the Unicode range bits, has the table compute its
// metrics and then overrides some results. It reads the version and the code page words left by
// BuildOs2First, so it has to run second. Both passes return without doing anything when the OS/2
// object is not an OS2TABLE.
int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
uint16_t ClampU16(int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); }

}  // namespace

void BuildOs2First(BuildRun& run) {
  FONT* font = run.font;
  TTF_BUILDER& b = *run.builder;
  auto* os2 = dynamic_cast<OS2TABLE*>(run.ttf->OS2());
  if (os2 == nullptr) return;
  const TTINFO& tt = font->tt;
  // Record values are in the record's own em. With ttEm 1000 and unitsPerEm 2048, r is 2.048 and a
  // stored 500 becomes 1024. The cast keeps this from being an integer division, which would give
  // 2.
  const double r = static_cast<double>(run.unitsPerEm) / run.ttEm;
  // Must come before the conditional blocks below: where the record has nothing to offer, they
  // leave these defaults standing.
  os2->SetDefaults(static_cast<uint16_t>(run.unitsPerEm));
  os2->usWeightClass = tt.weightClass;
  os2->usWidthClass = tt.widthClass;
  os2->fsType = run.spacer ? 0 : ClampU16(tt.embedding);
  const int32_t script[10] = {tt.subscriptXSize,   tt.subscriptYSize,   tt.subscriptXOffset, tt.subscriptYOffset,
                              tt.superscriptXSize, tt.superscriptYSize, tt.superscriptXOffset, tt.superscriptYOffset,
                              tt.strikeoutSize,    tt.strikeoutPosition};
  // Paired with script by index, so both lists must keep the same order. One nonzero value is
  // enough to write all ten, and zeros among them then replace defaults too.
  int16_t* fields[10] = {&os2->ySubscriptXSize,   &os2->ySubscriptYSize,   &os2->ySubscriptXOffset,
                         &os2->ySubscriptYOffset, &os2->ySuperscriptXSize, &os2->ySuperscriptYSize,
                         &os2->ySuperscriptXOffset, &os2->ySuperscriptYOffset, &os2->yStrikeoutSize,
                         &os2->yStrikeoutPosition};
  // A record without these values (all 0) keeps the table's defaults.
  if (std::any_of(std::begin(script), std::end(script), [](int32_t v) { return v != 0; }))
    for (int i = 0; i < 10; ++i) *fields[i] = Clamp16(ScaleRound(script[i], r));
  os2->sFamilyClass = Clamp16(tt.familyClass);
  if (tt.typoAscender != 0 || tt.typoDescender != 0 || tt.typoLineGap != 0) {
    os2->sTypoAscender = Clamp16(ScaleRound(tt.typoAscender, r));
    os2->sTypoDescender = Clamp16(ScaleRound(tt.typoDescender, r));
    os2->sTypoLineGap = Clamp16(ScaleRound(tt.typoLineGap, r));
  }
  if (tt.flags & kTtWinMetricsStored) {
    // The cast reads the stored number as unsigned before scaling, so -536 counts as 65000; the
    // clamp then holds the scaled result at 65535.
    os2->usWinAscent = ClampU16(ScaleRound(static_cast<uint16_t>(tt.winAscent), r));
    os2->usWinDescent = ClampU16(ScaleRound(static_cast<uint16_t>(tt.winDescent), r));
  } else {
    os2->usWinAscent = os2->usWinDescent = 0;
  }
  // Vendor tags are four characters padded with spaces, so "AB" followed by zeros is written as
  // "AB" and two spaces.
  for (int i = 0; i < 4; ++i) os2->achVendID[i] = font->info.vendorId[i] != 0 ? font->info.vendorId[i] : ' ';
  std::memcpy(os2->panose, font->info.panose, 10);

  // Code page ranges.
  if (run.spacer || (run.options & TTB_LATIN1_ONLY)) {
    os2->ulCodePageRange[0] = 1;
    os2->ulCodePageRange[1] = 0;
  } else if (run.symbol) {
    os2->ulCodePageRange[0] = 0x80000000u;
    os2->ulCodePageRange[1] = 0;
  } else {
    os2->ulCodePageRange[0] = static_cast<uint32_t>(tt.osValue1);
    os2->ulCodePageRange[1] = static_cast<uint32_t>(tt.osValue2);
    // Derived only when both words are 0; one stored bit in either word keeps the record's pair as
    // it is.
    if (tt.osValue1 == 0 && tt.osValue2 == 0) {
      const CodePageCoverage coverage(font);
      for (int i = 0; i < kStandardCodePageCount; ++i) {
        const STDCODEPAGE* page = GetStandardCodePage(i);
        // The two 32-bit words hold bits 0 to 63; a page without a bit in that range cannot be
        // expressed here.
        if (page == nullptr || page->os2Bit < 0 || page->os2Bit > 63) continue;
        if (coverage.Covers(i, 85.0)) os2->SetCodePageBit(page->os2Bit, true);
      }
    }
  }

  os2->version = ClampU16(b.preferences.os2Version);
  const FONTINFO& info = font->info;
  int weight = info.weightClass;
  // A class below 1 counts as not set and is looked up by name. Whatever still falls outside 1 to
  // 1000 becomes 400, so 950 stays and 1200 turns into 400.
  if (weight < 1) weight = WeightClassFromName(info.weightName);
  os2->usWeightClass = static_cast<uint16_t>(weight >= 1 && weight <= 1000 ? weight : 400);
  // The first name that is not null wins, even if it is empty.
  std::string widthSource = info.widthName != nullptr ? info.widthName
                            : info.styleName != nullptr ? info.styleName
                            : info.preferredStyle != nullptr ? info.preferredStyle
                                                             : "Regular";
  if (widthSource.size() > 2047) widthSource.resize(2047);
  const int width = WidthClassFromName(widthSource.c_str());
  os2->usWidthClass = static_cast<uint16_t>(width >= 1 && width <= 9 ? width : 5);
  uint16_t selection = info.styleFlags;
  const int charset = info.windowsCharset;
  // The character set goes into the high byte and only the low byte of style bits survives: style
  // 0x40 with charset 204 (0xCC) gives 0xCC40.
  if (b.preferences.charsetInFsSelection && charset > 2 && charset != 200)
    selection = static_cast<uint16_t>((selection & 0xFF) | ((charset & 0xFF) << 8));
  // Regular only when neither bold nor italic.
  if (selection & 0x21) selection = static_cast<uint16_t>(selection & ~0x40);
  os2->fsSelection = selection;
  os2->status = kTTModified;
}

void BuildOs2Ranges(BuildRun& run) {
  FONT* font = run.font;
  TTF_BUILDER& b = *run.builder;
  auto* os2 = dynamic_cast<OS2TABLE*>(run.ttf->OS2());
  if (os2 == nullptr) return;
  const TTINFO& tt = font->tt;
  // The record keeps the ranges as 16 bytes, high byte first, so bytes 0, 0, 0, 1 make the word 1.
  // One nonzero word makes the stored set win over computed ranges.
  uint32_t stored[4];
  for (int i = 0; i < 4; ++i)
    stored[i] = (uint32_t(tt.unicodeRanges[4 * i]) << 24) | (uint32_t(tt.unicodeRanges[4 * i + 1]) << 16) |
                (uint32_t(tt.unicodeRanges[4 * i + 2]) << 8) | tt.unicodeRanges[4 * i + 3];
  if (run.spacer) {
    std::memset(os2->ulUnicodeRange, 0, sizeof os2->ulUnicodeRange);
    os2->ulUnicodeRange[0] = 1;
  } else if (run.symbol) {
    std::memset(os2->ulUnicodeRange, 0, sizeof os2->ulUnicodeRange);
  } else if (run.options & TTB_LATIN1_ONLY) {
    os2->ComputeUnicodeRanges(0);
  } else if (stored[0] | stored[1] | stored[2] | stored[3]) {
    std::memcpy(os2->ulUnicodeRange, stored, sizeof stored);
  } else {
    os2->ComputeUnicodeRanges(b.preferences.unicodeRangeThreshold);
  }
  const int charset = font->info.windowsCharset;
  if (!(run.options & TTB_LATIN1_ONLY) && os2->ulCodePageRange[0] == 0 && os2->ulCodePageRange[1] == 0 &&
      (charset < 3 || charset == 200))
    os2->ulCodePageRange[0] = run.symbol ? 0x80000000u : 1u;
  os2->ComputeMetrics();
  // Comes after ComputeMetrics so that a stored average width has the last word. Values of 0 or
  // from 0x8000 up are ignored.
  if (tt.osValue3 > 0 && tt.osValue3 < 0x8000)
    os2->xAvgCharWidth = Clamp16(ScaleRound(static_cast<int32_t>(tt.osValue3), static_cast<double>(run.unitsPerEm) / run.ttEm));
  if (os2->version != 0) {
    const MASTERINFO& m = font->masters.Get(0);
    // Heights come from the first master, not from the TrueType record, hence b.scale in place of
    // the em ratio.
    os2->sxHeight = Clamp16(ScaleRound(m.xHeight, b.scale));
    os2->sCapHeight = Clamp16(ScaleRound(m.capHeight, b.scale));
    os2->usDefaultChar = 0;
    int index = -1;
    // The field has 16 bits, so a glyph that is missing, has no code or has a first code above
    // 0xFFFF leaves the default character at 0.
    if (font->info.defaultGlyphName != nullptr && font->FindGlyphByName(font->info.defaultGlyphName, &index, 1) != 0) {
      const GLYPH* g = font->GetGlyph(index);
      if (g != nullptr && g->GetUnicodeCount() > 0 && g->GetUnicode(0) <= 0xFFFF)
        os2->usDefaultChar = static_cast<uint16_t>(g->GetUnicode(0));
    }
    os2->usBreakChar = 32;
    os2->usMaxContext = 0;
  }
  os2->status = kTTModified;
}

}  // namespace eng
