// Merging a metrics file's information into a font, and comparing the two
// (see font_compute.h).
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/numeric.h"

namespace eng {

namespace {

// Carries the information of a metrics file into one master of a font, and measures how far the
// two differ. Merging sets names and font-wide values first, then matches glyphs to metrics
// entries by name and walks the glyphs once, setting widths and kerning as the flags ask. Glyph
// lengths are scaled by the ratio of the two ems and rounded. The comparison converts the other
// way, from font units to those of the information, and uses the same name lookup.
int32_t Scaled(double value, double factor) { return RoundToInt(value * factor); }

// Pins a value to the int16 range, where a plain cast would wrap: 40000 becomes 32767, not -25536.
int16_t Clamp16(int32_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// A text of the information replaces the font's only when it says
// something: metrics files carry no licence, designer or URLs, and an
// empty text must not wipe what the font has.
void TakeText(char** field, const char* text) {
  if (text != nullptr && text[0] != 0) AssignString(field, text);
}

bool IsEmptyText(const char* text) { return text == nullptr || text[0] == 0; }

// Entry index of each name (the first entry of that name wins, as a
// front-to-back search would find it).
std::unordered_map<std::string_view, int32_t> EntriesByName(const FONTINFO& info) {
  // The keys are views into the entries' own names, so the map must not outlive info or a change
  // of those names.
  std::unordered_map<std::string_view, int32_t> byName;
  byName.reserve(info.glyphMetrics.size());
  for (size_t i = 0; i < info.glyphMetrics.size(); ++i) {
    const GLYPHMETRICS* e = info.glyphMetrics[i].get();
    // emplace leaves an existing key alone, which keeps the first entry. Null entries stay out, so
    // an index from the map can be dereferenced without a test.
    if (e != nullptr && e->name != nullptr) byName.emplace(e->name, static_cast<int32_t>(i));
  }
  return byName;
}

// Numbers and flags replace the font's without a test, zero included; the texts go through
// TakeText.
void MergeNames(FONTINFO& to, const FONTINFO& from) {
  to.blend = from.blend;
  to.uniqueId = from.uniqueId;
  to.styleFlags = from.styleFlags;
  for (auto [field, text] : {std::pair{&to.version, from.version},
                             {&to.copyright, from.copyright},
                             {&to.fontName, from.fontName},
                             {&to.fullName, from.fullName},
                             {&to.compatibleFullName, from.compatibleFullName},
                             {&to.familyName, from.familyName},
                             {&to.menuName, from.menuName},
                             {&to.weightName, from.weightName},
                             {&to.widthName, from.widthName},
                             {&to.notice, from.notice},
                             {&to.manufacturer, from.manufacturer},
                             {&to.license, from.license},
                             {&to.licenseUrl, from.licenseUrl},
                             {&to.designer, from.designer},
                             {&to.trademark, from.trademark},
                             {&to.designerUrl, from.designerUrl},
                             {&to.vendorUrl, from.vendorUrl},
                             {&to.styleName, from.styleName},
                             {&to.preferredStyle, from.preferredStyle},
                             {&to.versionRecord, from.versionRecord},
                             {&to.uniqueName, from.uniqueName}}) {
    TakeText(field, text);
  }
  to.versionMajor = from.versionMajor;
  to.versionMinor = from.versionMinor;
  to.reservedVersion = from.reservedVersion;
  for (int i = 0; i < 20; ++i) to.idValues[i] = from.idValues[i];
  for (int i = 0; i < 4; ++i) to.vendorId[i] = from.vendorId[i];
  to.isFixedPitch = from.isFixedPitch;
  to.italicAngle = from.italicAngle;
}

// Weight, style, menu and Mac names are filled in only where the font has none. When both flags
// are set MergeNames has run before, so a text it has just set stays.
void MergeMetrics(FONT& font, const FONTINFO& from, int master, double scale, double ttScale) {
  FONTINFO& to = font.info;
  if (!IsEmptyText(from.sourceName)) AssignString(&font.importName, from.sourceName);
  if (IsEmptyText(to.weightName)) AssignString(&to.weightName, from.weightName);
  if (IsEmptyText(to.styleName)) AssignString(&to.styleName, from.styleName);
  if (!IsEmptyText(from.menuName) && IsEmptyText(to.menuName)) AssignString(&to.menuName, from.menuName);
  if (!IsEmptyText(from.macName) && IsEmptyText(to.macName)) AssignString(&to.macName, from.macName);
  to.styleFlags = from.styleFlags;
  to.pclValue1 = from.pclValue1;
  to.pclValue2 = from.pclValue2;
  to.pclValue3 = from.pclValue3;
  AssignString(&to.pclSymbolSet, from.pclSymbolSet);
  to.windowsCharset = from.windowsCharset;
  to.underlinePosition = from.underlinePosition;
  to.underlineThickness = from.underlineThickness;
  // A negative class leaves the font's own in place; 0 is stored.
  if (from.weightClass >= 0) to.weightClass = from.weightClass;

  MASTERINFO& m = font.masters.Get(master);
  m.forceBold = from.metrics.forceBold;
  // The master's heights are scaled to the font's em, the values in tt below to tt.unitsPerEm,
  // which may differ.
  m.ascender = Scaled(from.metrics.ascender, scale);
  m.descender = Scaled(from.metrics.descender, scale);
  m.xHeight = Scaled(from.metrics.xHeight, scale);
  m.capHeight = Scaled(from.metrics.capHeight, scale);
  font.tt.typoLineGap = Scaled(from.lineGap, ttScale);
  if (from.metrics.bbox.max.y > 0) font.tt.winAscent = Clamp16(Scaled(from.metrics.bbox.max.y, ttScale));
}

}  // namespace

// Returns 0 with the font unchanged for null input, empty low 16 flag bits, an em of 0 or a master
// out of range; otherwise 1, even when no glyph name matched.
int FONT::MergeFontInfo(const FONTINFO* from, uint32_t flags, double tolerance, int master) {
  if (from == nullptr || (flags & 0xFFFF) == 0) return 0;
  // Both ems divide; a master the font lacks has no values to set.
  if (from->unitsPerEm == 0 || info.unitsPerEm == 0) return 0;
  if (master < 0 || master >= MasterCount() || master >= MASTERINFO_TABLE::kMasters) return 0;

  // With a font em of 2048 and an information em of 1000 the factor is 2.048, so a width of 500
  // becomes 1024.
  const double scale = static_cast<double>(info.unitsPerEm) / from->unitsPerEm;
  const double ttScale = static_cast<double>(tt.unitsPerEm) / from->unitsPerEm;
  if (flags & kMergeNames) MergeNames(info, *from);
  if (flags & kMergeMetrics) MergeMetrics(*this, *from, master, scale, ttScale);
  // NaN counts as no tolerance at all; above 1 as 1.
  if (!(tolerance >= 0)) tolerance = 0;
  if (tolerance > 1) tolerance = 1;

  const int glyphCount = GlyphCount();
  const int entryCount = static_cast<int>(from->glyphMetrics.size());
  // In both maps -1 means no match. Glyphs that share a name get the same entry, but the entry
  // points back to the last of them: with "A" at 3 and 9, kern pairs whose right side is A go to
  // 9.
  std::vector<int32_t> entryOfGlyph(static_cast<size_t>(glyphCount), -1);
  std::vector<int32_t> glyphOfEntry(static_cast<size_t>(entryCount), -1);
  {
    const auto byName = EntriesByName(*from);
    for (int g = 0; g < glyphCount; ++g) {
      const GLYPH* glyph = GetGlyph(g);
      if (glyph == nullptr || glyph->GetName() == nullptr) continue;
      const auto it = byName.find(glyph->GetName());
      if (it == byName.end()) continue;
      entryOfGlyph[static_cast<size_t>(g)] = it->second;
      glyphOfEntry[static_cast<size_t>(it->second)] = g;
    }
  }
  SetModified(1);

  // With kMergeKerningMarks alone pairs are still written, but with the fixed 32767 in place of
  // the scaled value.
  const bool kerning = (flags & (kMergeReplaceKerning | kMergeKerning | kMergeKerningMarks)) != 0;
  const bool kernValues = (flags & (kMergeReplaceKerning | kMergeKerning)) != 0;
  GLYPH* const* list = glyphs.Data();
  for (int g = 0; g < glyphCount; ++g) {
    GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr || master >= glyph->Masters()) continue;
    // Clearing comes before the entry test, so a glyph without an entry loses its kerning for this
    // master too.
    if (flags & kMergeReplaceKerning) {
      SetKerningFlag(1);
      glyph->SetModified(1);
      glyph->ClearKernMaster(master);
    }
    const int32_t e = entryOfGlyph[static_cast<size_t>(g)];
    if (e < 0) continue;
    const GLYPHMETRICS& entry = *from->glyphMetrics[static_cast<size_t>(e)];
    // Measuring and shifting need the glyph's own outline in place. The swap is undone at the end
    // of the loop body, so a continue added in between would leave the glyph switched.
    const bool swapped = glyph->maskShown != 0;
    if (swapped) glyph->SwapAlternateOutline();

    const bool emptyBox = entry.bbox.IsEmpty() || (entry.bbox.min.x == 0 && entry.bbox.min.y == 0 &&
                                                   entry.bbox.max.x == 0 && entry.bbox.max.y == 0);
    const int32_t lsb = emptyBox ? 0 : Scaled(entry.bbox.min.x, scale);
    const int32_t v = Scaled(entry.width, scale);
    const int32_t w = glyph->Metrics(master).x;
    // One flag whose condition holds is enough. The close test is relative to the font's width:
    // 500 against a scaled 510 differs by 0.02 and passes a tolerance of 0.05. A font width of 0
    // is excluded there, being the divisor.
    const bool setWidth = (flags & kMergeWidths) || ((flags & kMergeNarrowerWidths) && v < w) ||
                          ((flags & kMergeWiderWidths) && v > w) ||
                          ((flags & kMergeCloseWidths) && w != 0 &&
                           std::abs(static_cast<double>(v - w)) / std::abs(static_cast<double>(w)) <= tolerance);
    if (setWidth) {
      glyph->Metrics(master).x = Clamp16(v);
      glyph->SetModified(1);
      // An entry box without extent in either direction gives no left edge to place the outline
      // by, so the width alone changes.
      const bool degenerate = !(entry.bbox.max.x > entry.bbox.min.x || entry.bbox.max.y > entry.bbox.min.y);
      if (glyph->HasParts(kPartNodes | kPartComponents) && !degenerate) {
        GLYPHOPTIONS options;
        options.Init(master, nullptr, 0, nullptr, 0, 0);
        SRECT box;
        glyph->GetControlBounds(&options, &box, list, glyphCount, 0.0, 0);
        if (!box.IsEmpty()) {
          // Moves the outline so that its left edge lands on the entry's: with lsb 60 and a
          // measured edge of 50 the shift is 10.
          glyph->Shift(master, lsb - box.min.x, 0, 0, list, glyphCount, nullptr);
          glyph->SetModified(1);
        }
      }
    }
    if (kerning) {
      for (int p = 0; p < entry.kernPairs.Count(); ++p) {
        const KERNPAIR& pair = *entry.kernPairs.pairs.At(p);
        // Pairs naming an entry the information lacks are skipped.
        if (pair.right < 0 || pair.right >= entryCount) continue;
        const int32_t r = glyphOfEntry[static_cast<size_t>(pair.right)];
        if (r < 0) continue;
        glyph->SetKernPair(r, kernValues ? Scaled(pair.value, scale) : 32767, master, 0);
      }
      glyph->SetModified(1);
    }
    if (swapped) glyph->SwapAlternateOutline();
  }
  return 1;
}

// The match counts are added to what stats holds, so the caller passes it zeroed. A null argument
// or an em of 0 leaves it untouched.
void FONTINFO::CompareMetrics(FONT* font, int master, METRICSCOMPARISON* stats) const {
  if (font == nullptr || stats == nullptr || unitsPerEm == 0 || font->info.unitsPerEm == 0) return;
  stats->entryCount = static_cast<int32_t>(glyphMetrics.size());
  const double q = static_cast<double>(unitsPerEm) / font->info.unitsPerEm;
  const auto byName = EntriesByName(*this);
  // Right-hand entries name glyphs of the font by the entry's name.
  std::vector<int32_t> glyphOfEntry(glyphMetrics.size(), -2);
  auto glyphOf = [&](int32_t entry) {
    // A cache filled on demand: -2 is not looked up yet, -1 is looked up without finding a glyph,
    // other values are glyph indices.
    int32_t& g = glyphOfEntry[static_cast<size_t>(entry)];
    if (g == -2) {
      const GLYPHMETRICS* e = glyphMetrics[static_cast<size_t>(entry)].get();
      int index = -1;
      // The name order answers "no such glyph" at once; a name that
      // exists is the first glyph of that name.
      if (e == nullptr || e->name == nullptr || !font->FindGlyphByName(e->name, &index, 1) ||
          !font->FindGlyphByName(e->name, &index, 0)) {
        index = -1;
      }
      g = index;
    }
    return g;
  };
  double sumAbsD = 0, sumAbsW = 0;
  int64_t sumD = 0;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr || glyph->GetName() == nullptr || master < 0 || master >= glyph->Masters()) continue;
    const auto it = byName.find(glyph->GetName());
    if (it == byName.end()) continue;
    const GLYPHMETRICS& entry = *glyphMetrics[static_cast<size_t>(it->second)];
    stats->matched += 1;
    const int32_t w = RoundToInt(glyph->Metrics(master).x * q);
    const int32_t d = entry.width - w;
    sumAbsD += std::abs(static_cast<double>(d));
    sumAbsW += std::abs(static_cast<double>(w));
    sumD += d;
    if (d > 0) stats->wider += 1;
    if (d < 0) stats->narrower += 1;
    for (int p = 0; p < entry.kernPairs.Count(); ++p) {
      const KERNPAIR& pair = *entry.kernPairs.pairs.At(p);
      if (pair.right < 0 || pair.right >= static_cast<int32_t>(glyphMetrics.size())) continue;
      const int32_t r = glyphOf(pair.right);
      if (r < 0) continue;
      stats->kernPairsFound += 1;
      // The test is whether the pair exists in the font; its value is not compared.
      if (glyph->FindKernPair(r) < 0) stats->kernPairsMissing += 1;
    }
  }
  stats->equal = stats->matched - stats->wider - stats->narrower;
  if (stats->matched > 0) {
    // Signed differences cancel out and the fraction is dropped: +10 and -10 give 0, and a sum of
    // -7 over 2 glyphs gives -3.
    stats->meanDifference = static_cast<int32_t>(sumD / stats->matched);
    // Differences of 10 and -10 on two font widths of 500 give 1 - 20 / 1000 = 0.98. If the font
    // widths add up to 0 the answer is 1 when nothing differs, else 0. Differences larger than the
    // widths would fall below 0 and are cut off there.
    double s = sumAbsW > 0 ? 1.0 - sumAbsD / sumAbsW : (sumAbsD > 0 ? 0.0 : 1.0);
    if (s > 1) s = 1;
    if (s < 0) s = 0;
    stats->similarity = s;
  }
}

}  // namespace eng
