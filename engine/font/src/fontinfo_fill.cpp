// FONTINFO::FillFromFont (the metrics record of a font at one design
// position, for the metrics writers), FONT::AddBlankGlyph, the font's width
// statistics and the instance names of a multiple-master design.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/numeric.h"

namespace eng {

namespace {

// Multiplies before rounding, so each length is rounded once: 1229 units at 1000/2048 become 600.
int32_t Scaled(double s, int32_t v) { return RoundToInt(s * v); }

}  // namespace

// Appends a glyph without outlines, half an em wide in every master: 500 units for an em of 1000.
// The glyph is built completely before release hands the raw pointer to AppendGlyph, whose result
// is returned.
int FONT::AddBlankGlyph(const char* name) {
  const int count = MasterCount();
  auto glyph = std::make_unique<GLYPH>(count);
  glyph->SetName(name, 0);
  const int16_t half = static_cast<int16_t>(info.unitsPerEm / 2);
  for (int m = 0; m < count; ++m) glyph->Metrics(m) = SPOINT(half, 0);
  return AppendGlyph(glyph.release());
}

// Order matters throughout: the target em is read before the font's information overwrites it, the
// list counts must be copied before the lists are scaled, and all entries must exist before
// kerning refers to them. Without a font only nameTable changes.
void FONTINFO::FillFromFont(FONT* font, const BLENDVECTOR* blendIn, int instanceNames) {
  nameTable = font != nullptr ? font->nameTable : nullptr;
  if (font == nullptr) return;
  // Taken by value because blendIn may point at this record's own blend, which the assignment of
  // font->info below overwrites.
  const BLENDVECTOR blendAt = blendIn != nullptr ? *blendIn : font->info.blend;
  const int targetEm = unitsPerEm != 0 ? unitsPerEm : 1000;
  // s converts from the em in the font information, t from the em of the font's tt data. From 2048
  // to 1000 either is about 0.488. An em of zero would divide by zero, so s falls back to 1 and t
  // to s.
  const double s = font->info.unitsPerEm != 0 ? static_cast<double>(targetEm) / font->info.unitsPerEm : 1.0;
  const double t = font->tt.unitsPerEm != 0 ? static_cast<double>(targetEm) / font->tt.unitsPerEm : s;

  // The encoding: the font's vector, or the glyphs its code map gives.
  if (font->codeMapKind == kCodeMapEncoding) {
    if (font->encoding) {
      if (!encoding) encoding = std::make_unique<ENCODING>();
      encoding->Assign(font->encoding.get());
    }
    encodingKind = font->encodingId;
  } else if (font->codeMapKind >= kCodeMapUnicode && font->codeMapKind <= kCodeMapGlyphs) {
    if (!encoding) encoding = std::make_unique<ENCODING>();
    encoding->Clear();
    // Only codes 0 to 255 are asked for. Codes without a glyph, shown by a negative index or
    // 0xFFFF, and glyphs without a name stay unset in the cleared vector.
    for (int code = 0; code < 256; ++code) {
      const int g = font->GlyphForCode(static_cast<uint32_t>(code));
      const GLYPH* glyph = g >= 0 && g != 0xFFFF ? font->GetGlyph(g) : nullptr;
      if (glyph != nullptr && glyph->GetName() != nullptr) encoding->SetName(code, glyph->GetName());
    }
    encodingKind = 0;
  }

  // The font information; the record keeps its own em, and every length
  // the record holds is in that em.
  *this = font->info;
  unitsPerEm = static_cast<uint16_t>(targetEm);
  blend = blendAt;
  underlinePosition = static_cast<int16_t>(Scaled(s, font->info.underlinePosition));
  underlineThickness = static_cast<int16_t>(Scaled(s, font->info.underlineThickness));

  font->ComputeAverageWidths(-1);
  // Needs its own copy, as the assignment above does not carry this name.
  AssignString(&defaultGlyphName, font->info.defaultGlyphName);

  // Master values at the blend, lengths scaled.
  font->masters.Blend(&metrics, blendAt);
  // Scales only the entries in use. The count comes from the font's information and is capped at
  // the array size, so a larger count cannot run past the end.
  auto scaleList = [&](int32_t* list, int32_t count, int capacity) {
    for (int i = 0; i < std::min(count, capacity); ++i) list[i] = Scaled(s, list[i]);
  };
  scaleList(metrics.blueValues, blueValueCount, 14);
  scaleList(metrics.otherBlues, otherBlueCount, 10);
  scaleList(metrics.familyBlues, familyBlueCount, 14);
  scaleList(metrics.familyOtherBlues, familyOtherBlueCount, 10);
  scaleList(metrics.stemSnapH, stemSnapHCount, 12);
  scaleList(metrics.stemSnapV, stemSnapVCount, 12);
  for (int32_t* v : {&metrics.stdHW, &metrics.stdVW, &metrics.blueShift, &metrics.blueFuzz, &metrics.averageWidth,
                     &metrics.maxAdvance, &metrics.ascender, &metrics.descender, &metrics.xHeight,
                     &metrics.capHeight}) {
    *v = Scaled(s, *v);
  }
  metrics.blueScale *= s;
  lineGap = Scaled(t, font->tt.hheaLineGap);

  // A single master has no design position to name. These names replace the ones just copied from
  // the font, with an underscore as separator for fontName, menuName and macName and a space for
  // fullName.
  if (instanceNames && font->MasterCount() > 1) {
    std::string name;
    name = font->design->InstanceName(font->info.fontName, blendAt, "_");
    AssignString(&fontName, name.c_str());
    AssignString(&menuName, name.c_str());
    AssignString(&macName, name.c_str());
    name = font->design->InstanceName(font->info.fullName, blendAt, " ");
    AssignString(&fullName, name.c_str());
  }
  AssignString(&weightName, font->WeightNameForDisplay(blendAt).c_str());

  // One entry per glyph, the box growing with each.
  metrics.bbox.SetEmpty();
  const int glyphCount = font->GlyphCount();
  glyphMetrics.reserve(glyphMetrics.size() + static_cast<size_t>(glyphCount));
  // Maps a glyph index to its entry index, with -1 for a glyph without one. The two differ once a
  // null glyph is skipped or when the record already held entries: if glyph 3 is null and the list
  // began empty, glyph 4 gets entry 3.
  std::vector<int32_t> entryOf(static_cast<size_t>(glyphCount), -1);
  GLYPHOPTIONS options;
  options.Init(-1, &blendAt, 0, nullptr, 0, 0);
  GLYPH* const* glyphs = font->glyphs.Data();
  for (int g = 0; g < glyphCount; ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    auto entry = std::make_unique<GLYPHMETRICS>();
    entry->SetName(glyph->GetName());
    const double advance = blendAt.masters > 1 || glyph->Masters() > 1
                               ? blendAt.BlendSumX(&glyph->metrics[0].x, sizeof(SPOINT))
                               : glyph->Metrics(0).x;
    entry->width = static_cast<int16_t>(RoundToInt(s * advance));
    SRECT box;
    if (glyph->HasParts(kPartNodes | kPartComponents)) {
      glyph->GetControlBounds(&options, &box, glyphs, glyphCount, 0, 0);
      // Glyphs with no extent get a box of zeros, so an entry does not carry the empty marker box.
      if (box.IsEmpty()) {
        box.Set(0, 0, 0, 0);
      } else {
        box.min = box.min.ScaledRounded(s);
        box.max = box.max.ScaledRounded(s);
      }
    } else {
      box.Set(0, 0, 0, 0);
    }
    entry->bbox = box;
    metrics.bbox.Include(box);
    entryOf[static_cast<size_t>(g)] = static_cast<int32_t>(glyphMetrics.size());
    glyphMetrics.push_back(std::move(entry));
  }
  // When the preference is on and winAscent is set, the vertical extent comes from the font's
  // Windows values instead of the outlines. These are in the tt em, hence t, and the descent is
  // negated to lie below the baseline. The horizontal extent is kept.
  if (EnginePrefs().windowsMetricsForBounds && font->tt.winAscent != 0) {
    metrics.bbox.max.y = static_cast<int16_t>(Scaled(t, font->tt.winAscent));
    metrics.bbox.min.y = static_cast<int16_t>(-Scaled(t, font->tt.winDescent));
  }

  // Kerning pairs towards glyphs that have an entry, in the glyph's order.
  for (int g = 0; g < glyphCount; ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    const int32_t entry = entryOf[static_cast<size_t>(g)];
    if (glyph == nullptr || entry < 0 || glyph->kernValues == nullptr) continue;
    for (int k = 0; k < glyph->KernPairCount(); ++k) {
      const int32_t right = *glyph->kernPartners.At(k);
      if (right < 0 || right >= glyphCount || entryOf[static_cast<size_t>(right)] < 0) continue;
      // Partners and value rows are parallel lists; once the rows run out, the remaining partners
      // have no value to read.
      if (k >= glyph->kernValues->Count()) break;
      const int16_t* row = glyph->kernValues->At(k);
      const double v = glyph->Masters() > 1 ? blendAt.BlendSumX(row, sizeof(int16_t)) : row[0];
      KERNPAIR pair;
      // The pair stores the partner's entry index, not its glyph index, so it fits lookups in
      // glyphMetrics. It is appended directly, so a value that rounds to 0 is kept, unlike with
      // KERNCLASSMAP::Set.
      pair.right = entryOf[static_cast<size_t>(right)];
      pair.value = static_cast<int16_t>(RoundToInt(s * v));
      glyphMetrics[static_cast<size_t>(entry)]->kernPairs.pairs.Append(&pair, 1);
    }
  }
}

}  // namespace eng
