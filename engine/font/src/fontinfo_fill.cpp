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

// The average-width weights of the OS/2 rule (versions 0 to 2); they add up
// to 1000.
struct WidthWeight {
  const char* name;
  int weight;
};
constexpr WidthWeight kWidthWeights[27] = {
    {"a", 64}, {"b", 14}, {"c", 27}, {"d", 35}, {"e", 100}, {"f", 20}, {"g", 14}, {"h", 42}, {"i", 63},
    {"j", 3},  {"k", 6},  {"l", 35}, {"m", 20}, {"n", 56},  {"o", 56}, {"p", 17}, {"q", 4},  {"r", 49},
    {"s", 56}, {"t", 71}, {"u", 31}, {"v", 10}, {"w", 18},  {"x", 3},  {"y", 18}, {"z", 2},  {"space", 166}};

int32_t Scaled(double s, int32_t v) { return RoundToInt(s * v); }

}  // namespace

void FONT::ComputeAverageWidths(int master) {
  const int count = MasterCount();
  const int first = master < 0 ? 0 : std::min(master, count - 1);
  const int last = master < 0 ? count - 1 : first;
  int64_t sum[16] = {};
  int64_t weighted[16] = {};
  int totalWeight = 0;
  int glyphCount = 0;
  for (int g = 0; g < GlyphCount(); ++g) {
    const GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) continue;
    int weight = 0;
    if (glyph->GetName() != nullptr) {
      for (const WidthWeight& w : kWidthWeights) {
        if (std::strcmp(w.name, glyph->GetName()) == 0) {
          weight = w.weight;
          break;
        }
      }
    }
    totalWeight += weight;
    for (int m = first; m <= last; ++m) {
      const int w = glyph->Metrics(std::min(m, glyph->Masters() - 1)).x;
      MASTERINFO& mi = masters.Get(m);
      mi.maxAdvance = std::max(mi.maxAdvance, w);
      sum[m] += w;
      weighted[m] += static_cast<int64_t>(w) * weight;
    }
    ++glyphCount;
  }
  for (int m = first; m <= last; ++m) {
    MASTERINFO& mi = masters.Get(m);
    if (glyphCount == 0) mi.averageWidth = 0;
    else if (totalWeight == 1000) mi.averageWidth = static_cast<int32_t>(weighted[m] / 1000);
    else mi.averageWidth = static_cast<int32_t>(sum[m] / glyphCount);
  }
}

int FONT::AddBlankGlyph(const char* name) {
  const int count = MasterCount();
  auto glyph = std::make_unique<GLYPH>(count);
  glyph->SetName(name, 0);
  const int16_t half = static_cast<int16_t>(info.unitsPerEm / 2);
  for (int m = 0; m < count; ++m) glyph->Metrics(m) = SPOINT(half, 0);
  return AppendGlyph(glyph.release());
}

std::string& MMDESIGN::InstanceName(std::string* out, const char* base, const BLENDVECTOR& weights,
                                    const char* separator) const {
  *out = base != nullptr ? base : "";
  if (masterCount == 1) return *out;
  double design[4] = {};
  WeightsToDesign(weights, design);
  const char* sep = separator != nullptr ? separator : "";
  for (int i = 0; i < axisCount && i < kMaxAxes; ++i) {
    char tag[3] = {};
    if (axes[i]) {
      std::memcpy(tag, axes[i]->tag, sizeof tag);
      if (tag[0] == 0) SetAxisTagFromName(tag, axes[i]->name);
    }
    if (i > 0) *out += sep;
    else if (!out->empty()) *out += "_";
    char number[64];
    std::snprintf(number, sizeof number, "%.0f", design[i]);
    *out += number;
    *out += sep;
    for (char c : std::string(tag, strnlen(tag, sizeof tag))) {
      *out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return *out;
}

void FONTINFO::FillFromFont(FONT* font, const BLENDVECTOR* blendIn, int instanceNames) {
  if (font == nullptr) return;
  const BLENDVECTOR blendAt = blendIn != nullptr ? *blendIn : font->info.blend;
  const int targetEm = unitsPerEm != 0 ? unitsPerEm : 1000;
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
  AssignString(&defaultGlyphName, font->info.defaultGlyphName);

  // Master values at the blend, lengths scaled.
  font->masters.Blend(&metrics, blendAt);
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

  if (instanceNames && font->MasterCount() > 1) {
    std::string name;
    font->design->InstanceName(&name, font->info.fontName, blendAt, "_");
    AssignString(&fontName, name.c_str());
    AssignString(&menuName, name.c_str());
    AssignString(&macName, name.c_str());
    font->design->InstanceName(&name, font->info.fullName, blendAt, " ");
    AssignString(&fullName, name.c_str());
  }
  AssignString(&weightName, font->WeightNameForDisplay(blendAt).c_str());

  // One entry per glyph, the box growing with each.
  metrics.bbox.SetEmpty();
  const int glyphCount = font->GlyphCount();
  glyphMetrics.reserve(glyphMetrics.size() + static_cast<size_t>(glyphCount));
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
      if (k >= glyph->kernValues->Count()) break;
      const int16_t* row = glyph->kernValues->At(k);
      const double v = glyph->Masters() > 1 ? blendAt.BlendSumX(row, sizeof(int16_t)) : row[0];
      KERNPAIR pair;
      pair.right = entryOf[static_cast<size_t>(right)];
      pair.value = static_cast<int16_t>(RoundToInt(s * v));
      glyphMetrics[static_cast<size_t>(entry)]->kernPairs.pairs.Append(&pair, 1);
    }
  }
}

}  // namespace eng
