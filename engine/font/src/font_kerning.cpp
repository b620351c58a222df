// Font-wide kerning and width operations: pair counts, trimming the
// kerning to a limit, average and largest widths, the monospace test and
// the fit of a blend to a wanted width.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kip/engine/font/font.h"

namespace eng {

namespace {

// The list number lets one body serve both kerning tables of a glyph: 0 picks the first, any other
// value the second. Pair p has its partner glyph at index p of the partner list and its values,
// one per master, in row p of the value table, so both are read with the same index.
const DYNARRAY<int32_t>& PartnersOf(const GLYPH* g, int list) { return list == 0 ? g->kernPartners : g->kernPartners2; }
DYNARRAY<int16_t>* ValuesOf(const GLYPH* g, int list) { return list == 0 ? g->kernValues : g->kernValues2; }

// The value row of pair p (one entry per master of the glyph); null when
// the glyph has no value table or no such row.
int16_t* Row(const GLYPH* g, int list, int p) {
  DYNARRAY<int16_t>* values = ValuesOf(g, list);
  if (values == nullptr || p < 0 || p >= values->Count() || p >= PartnersOf(g, list).Count()) return nullptr;
  return values->At(p);
}

// Counts the pairs with a nonzero value in one master. A glyph that lacks the master adds nothing,
// so -1 gives 0 here and does not mean all masters.
int CountPairs(const FONT& font, int list, int master) {
  int n = 0;
  for (int g = 0; g < font.GlyphCount(); ++g) {
    const GLYPH* glyph = font.GetGlyph(g);
    if (glyph == nullptr || master < 0 || master >= glyph->Masters()) continue;
    for (int p = 0; p < PartnersOf(glyph, list).Count(); ++p) {
      const int16_t* row = Row(glyph, list, p);
      if (row != nullptr && row[master] != 0) ++n;
    }
  }
  return n;
}

// Looks at all masters, unlike CountPairs, and stops at the first nonzero value; pairs that hold
// only zeros count as no kerning.
int AnyKerning(const FONT& font, int list) {
  for (int g = 0; g < font.GlyphCount(); ++g) {
    const GLYPH* glyph = font.GetGlyph(g);
    if (glyph == nullptr) continue;
    for (int p = 0; p < PartnersOf(glyph, list).Count(); ++p) {
      const int16_t* row = Row(glyph, list, p);
      for (int m = 0; row != nullptr && m < glyph->Masters(); ++m) {
        if (row[m] != 0) return 1;
      }
    }
  }
  return 0;
}

void RemoveZeroPairs(GLYPH* glyph, int list) {
  if (list == 0) {
    glyph->RemoveZeroKernPairs();
  } else {
    glyph->RemoveZeroKernPairs2();
  }
}

// Keeps the strongest pairs of one master: it collects the nonzero values, sorts them, zeroes
// those past the limit and then removes the zero pairs. With values -80, 50, 10 and -5 and a count
// of 2, -80 and 50 stay and 2 is returned. Values in other masters are not changed by the limit.
int LimitPairs(FONT& font, int list, int count, int master) {
  const int n = CountPairs(font, list, master);
  // When n equals count the code goes on: no value is zeroed, but zero pairs are still removed and
  // the font is marked modified.
  if (n < count) return n;
  struct Triple {
    int value;
    int glyph;
    int pair;
  };
  std::vector<Triple> triples;
  for (int g = 0; g < font.GlyphCount(); ++g) {
    const GLYPH* glyph = font.GetGlyph(g);
    if (glyph == nullptr || master < 0 || master >= glyph->Masters()) continue;
    for (int p = 0; p < PartnersOf(glyph, list).Count(); ++p) {
      const int16_t* row = Row(glyph, list, p);
      if (row != nullptr && row[master] != 0) triples.push_back({row[master], g, p});
    }
  }
  if (static_cast<int>(triples.size()) > count) {
    // Largest magnitudes first; equal magnitudes by glyph, then pair, so the
    // pairs kept do not depend on the sort.
    std::sort(triples.begin(), triples.end(), [](const Triple& a, const Triple& b) {
      const int ma = std::abs(a.value);
      const int mb = std::abs(b.value);
      if (ma != mb) return ma > mb;
      if (a.glyph != b.glyph) return a.glyph < b.glyph;
      return a.pair < b.pair;
    });
    for (size_t i = static_cast<size_t>(std::max(count, 0)); i < triples.size(); ++i) {
      GLYPH* glyph = font.GetGlyph(triples[i].glyph);
      Row(glyph, list, triples[i].pair)[master] = 0;
      glyph->SetModified(1);
    }
  }
  // Removal has to wait until all values are cleared, because the triples address pairs by index
  // and a removal would shift the pairs behind it.
  for (int g = 0; g < font.GlyphCount(); ++g) {
    if (GLYPH* glyph = font.GetGlyph(g)) RemoveZeroPairs(glyph, list);
  }
  font.SetModified(1);
  return std::min(n, count);
}

// Zeroes values whose magnitude is below the threshold, then removes the zero pairs. With a
// threshold of 5, 4 and -4 go while 5 and -5 stay. Any negative master means all masters.
void DropSmall(FONT& font, int list, int threshold, int master) {
  const int first = master < 0 ? 0 : master;
  const int last = master < 0 ? font.MasterCount() - 1 : master;
  for (int g = 0; g < font.GlyphCount(); ++g) {
    GLYPH* glyph = font.GetGlyph(g);
    if (glyph == nullptr) continue;
    for (int p = 0; p < PartnersOf(glyph, list).Count(); ++p) {
      int16_t* row = Row(glyph, list, p);
      for (int m = first; row != nullptr && m <= last && m < glyph->Masters(); ++m) {
        if (std::abs(row[m]) < threshold && row[m] != 0) {
          row[m] = 0;
          glyph->SetModified(1);
        }
      }
    }
  }
  for (int g = 0; g < font.GlyphCount(); ++g) {
    if (GLYPH* glyph = font.GetGlyph(g)) RemoveZeroPairs(glyph, list);
  }
  if (font.GlyphCount() > 0) font.SetModified(1);
}

int CountRefs(const FONT& font, int list, int target) {
  int n = 0;
  for (int g = 0; g < font.GlyphCount(); ++g) {
    const GLYPH* glyph = font.GetGlyph(g);
    if (glyph == nullptr) continue;
    for (int32_t partner : PartnersOf(glyph, list).Elements()) n += partner == target ? 1 : 0;
  }
  return n;
}

// The 27 names of the average-width rule of OS/2 versions 0 to 2.
constexpr struct {
  // The weights add up to 1000, which ComputeAverageWidths uses both as divisor and as the sign
  // that the whole set is present, so a changed weight must keep that sum.
  const char* name;
  int weight;
} kWidthWeights[27] = {{"a", 64},  {"b", 14},  {"c", 27},  {"d", 35}, {"e", 100}, {"f", 20},    {"g", 14},
                       {"h", 42},  {"i", 63},  {"j", 3},   {"k", 6},  {"l", 35},  {"m", 20},    {"n", 56},
                       {"o", 56},  {"p", 17},  {"q", 4},   {"r", 49}, {"s", 56},  {"t", 71},    {"u", 31},
                       {"v", 10},  {"w", 18},  {"x", 3},   {"y", 18}, {"z", 2},   {"space", 166}};

}  // namespace

// Only -1 stands for all masters; other values pass through unchecked. A font without masters
// yields 0 to -1, an empty range for a loop that runs up to last.
void FONT::MasterRange(int master, int* first, int* last) const {
  if (master == -1) {
    *first = 0;
    *last = MasterCount() - 1;
  } else {
    *first = *last = master;
  }
}

int FONT::CountKerningPairs(int master) const { return CountPairs(*this, 0, master); }
int FONT::CountKerningPairs2(int master) const { return CountPairs(*this, 1, master); }
int FONT::HasKerning() const { return AnyKerning(*this, 0); }
int FONT::HasSecondKerning() const { return AnyKerning(*this, 1); }

void FONT::ClearAllKerning() {
  for (int g = 0; g < GlyphCount(); ++g) {
    if (GLYPH* glyph = GetGlyph(g)) {
      glyph->ClearKernPairs();
      glyph->SetModified(1);
    }
  }
}

void FONT::ClearAllKerning2() {
  for (int g = 0; g < GlyphCount(); ++g) {
    if (GLYPH* glyph = GetGlyph(g)) {
      glyph->ClearKernPairs2();
      glyph->SetModified(1);
    }
  }
}

int FONT::LimitKerningPairs(int count, int master) { return LimitPairs(*this, 0, count, master); }
int FONT::LimitKerningPairs2(int count, int master) { return LimitPairs(*this, 1, count, master); }

// One pass gathers plain and weighted width sums for each wanted master; which of them makes the
// average is decided afterwards, once the total weight is known.
void FONT::ComputeAverageWidths(int master) {
  int first = 0;
  int last = 0;
  MasterRange(master, &first, &last);
  first = std::max(first, 0);
  last = std::min(last, MASTERINFO_TABLE::kMasters - 1);
  if (GlyphCount() == 0) {
    for (int i = first; i <= last; ++i) masters.Get(i).averageWidth = 0;
    return;
  }
  int64_t sum[16] = {};
  int64_t weighted[16] = {};
  int64_t totalWeight = 0;
  int64_t counted = 0;
  for (int g = 0; g < GlyphCount(); ++g) {
    const GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) continue;
    int weight = 0;
    if (const char* name = glyph->GetName()) {
      for (const auto& w : kWidthWeights) {
        if (std::strcmp(name, w.name) == 0) {
          weight = w.weight;
          break;
        }
      }
    }
    totalWeight += weight;
    for (int i = first; i <= last; ++i) {
      // A glyph with fewer masters than the font stands in with its width in master 0.
      const int w = i < glyph->Masters() ? glyph->Metrics(i).x : glyph->Metrics(0).x;
      MASTERINFO& info = masters.Get(i);
      info.maxAdvance = std::max<int32_t>(info.maxAdvance, w);
      sum[i] += w;
      weighted[i] += static_cast<int64_t>(w) * weight;
    }
    ++counted;
  }
  for (int i = first; i <= last; ++i) {
    int64_t average = 0;
    // A font that has each of the 27 names once reaches exactly 1000. Otherwise the plain mean of
    // all non-null glyphs is used, zero widths included: 500, 600 and 601 give 1701 / 3 = 567.
    if (totalWeight == 1000) {
      average = weighted[i] / 1000;
    } else if (counted > 0) {
      average = sum[i] / counted;
    }
    masters.Get(i).averageWidth = static_cast<int32_t>(average);
  }
}

// Compares widths in master 0 only. Widths 0, 600, 600 pass and 600, 0, 500 fail; a font with no
// nonzero width passes too.
int FONT::IsMonospaced() const {
  // Zero widths (an empty ".null", marks) say nothing about the pitch.
  int width = 0;
  for (int g = 0; g < GlyphCount(); ++g) {
    const GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) continue;
    const int w = glyph->Metrics(0).x;
    if (w == 0) continue;
    if (width == 0) {
      width = w;
    } else if (w != width) {
      return 0;
    }
  }
  return 1;
}

// Moves the blend along the width axis until the glyph is as wide as the metrics entry asks. It
// measures the glyph at both ends of the axis, places the wanted width between them as a share t,
// and turns that into new weights. The other axes keep the coordinates of the incoming blend.
void FONT::FitWidthAxis(BLENDVECTOR* blend, const GLYPH* glyph, const FONTINFO* info, int entryIndex) {
  if (glyph == nullptr || blend == nullptr) return;
  const int k = design->FindAxis("width");
  if (k < 0) return;
  double coords[4];
  design->WeightsToDesign(*blend, coords);
  const int points = design->mapCount[k];
  if (points < 1) return;
  BLENDVECTOR a;
  BLENDVECTOR b;
  coords[k] = design->designMap[k][0].design;
  design->DesignToWeights(coords, &a);
  coords[k] = design->designMap[k][points - 1].design;
  design->DesignToWeights(coords, &b);
  const int wa = static_cast<int16_t>(a.BlendX(glyph->metrics, sizeof(SPOINT)));
  const int wb = static_cast<int16_t>(b.BlendX(glyph->metrics, sizeof(SPOINT)));
  double t = 0;
  const bool haveEntry = info != nullptr && entryIndex > 0 && entryIndex < static_cast<int>(info->glyphMetrics.size()) &&
                         info->glyphMetrics[static_cast<size_t>(entryIndex)] != nullptr;
  // Equal end widths would mean a division by zero, and without an entry there is no target; in
  // both cases t stays 0.
  if (wa != wb && haveEntry) {
    const int w = info->glyphMetrics[static_cast<size_t>(entryIndex)]->width;
    // With wa 400 and wb 600, a wanted width of 450 gives t = 0.25, and 700 gives 1.5, which is
    // held to 1.
    t = std::clamp(static_cast<double>(w - wa) / (wb - wa), 0.0, 1.0);
  }
  coords[k] = design->NormalToDesign(k, t);
  design->DesignToWeights(coords, blend);
}

void FONT::ClearAllUnicodes() {
  for (int g = 0; g < GlyphCount(); ++g) {
    if (GLYPH* glyph = GetGlyph(g)) glyph->ClearUnicodes();
  }
}

int FONT::CountKernReferences(int glyph) const { return CountRefs(*this, 0, glyph); }
int FONT::CountKernReferences2(int glyph) const { return CountRefs(*this, 1, glyph); }

void FONT::ClearKerningMaster(int master) {
  for (int g = 0; g < GlyphCount(); ++g) {
    GLYPH* glyph = GetGlyph(g);
    if (glyph != nullptr && glyph->KernPairCount() > 0) glyph->ClearKernMaster(master);
  }
}

void FONT::ClearKerningMaster2(int master) {
  for (int g = 0; g < GlyphCount(); ++g) {
    GLYPH* glyph = GetGlyph(g);
    if (glyph != nullptr && glyph->KernPairCount2() > 0) glyph->ClearKernMaster2(master);
  }
}

void FONT::DropSmallKerning(int threshold, int master) { DropSmall(*this, 0, threshold, master); }
void FONT::DropSmallKerning2(int threshold, int master) { DropSmall(*this, 1, threshold, master); }

// Lists the glyphs whose first kerning table has a pair with right. Entry i of glyphList belongs
// to entry i of rows, in ascending glyph order, and each row has one value per master of its
// glyph. Earlier contents of both are dropped.
int FONT::CollectKerningWith(int right, DYNARRAY<int32_t>* glyphList, std::vector<std::vector<int16_t>>* rows) const {
  if (rows == nullptr || glyphList == nullptr) return 0;
  glyphList->RemoveAll();
  rows->clear();
  for (int g = 0; g < GlyphCount(); ++g) {
    const GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr || glyph->KernPairCount() == 0) continue;
    const int p = glyph->FindKernPair(right);
    if (p < 0) continue;
    int32_t index = g;
    glyphList->Append(&index);
    std::vector<int16_t> row(static_cast<size_t>(glyph->Masters()), 0);
    // A pair without a value row keeps its zeros, so the two results stay equally long.
    if (const int16_t* r = Row(glyph, 0, p)) std::copy(r, r + glyph->Masters(), row.begin());
    rows->push_back(std::move(row));
  }
  return static_cast<int>(rows->size());
}

void FONT::MarkAllNamesChanged() {
  for (int g = 0; g < GlyphCount(); ++g) {
    if (GLYPH* glyph = GetGlyph(g)) glyph->MarkNamesChanged();
  }
}

void FONT::FreeGlyphWorkBuffers() {
  reserved16 = 0;
  for (int g = 0; g < GlyphCount(); ++g) {
    if (GLYPH* glyph = GetGlyph(g)) glyph->FreeWorkBuffer();
  }
}

}  // namespace eng
