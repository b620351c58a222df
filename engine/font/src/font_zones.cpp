// Measured font values: alignment zones, heights and the font box (see
// font_compute.h).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/numeric.h"
#include "kip/engine/processors.h"

namespace eng {

namespace {

// A glyph is looked up by both values together, through GlyphByNameOrUnicode.
struct Reference {
  const char* name;
  uint32_t unicode;
};

// Reference glyphs of the zones, by role.
const Reference kRoundBottoms[] = {{"U", 0x55},      {"V", 0x56}, {"afii10032", 0x41E}, {"C", 0x43},
                                   {"G", 0x47},      {"O", 0x4F}, {"Theta", 0x398}};
// The flat groups set the reference edge of a zone; the round groups are then measured as
// overshoot against it.
const Reference kFlatLowerTops[] = {{"kappa", 0x3BA}, {"afii10087", 0x445}, {"y", 0x79},
                                    {"v", 0x76},      {"w", 0x77},          {"x", 0x78}};
const Reference kRoundLowerTops[] = {{"rho", 0x3C1}, {"afii10065", 0x430}, {"afii10080", 0x43E}, {"a", 0x61},
                                     {"c", 0x63},    {"e", 0x65},          {"o", 0x6F}};
const Reference kFlatCapTops[] = {{"Epsilon", 0x395}, {"E", 0x45}, {"afii10031", 0x41D}, {"K", 0x4B},
                                  {"L", 0x4C},        {"H", 0x48}, {"I", 0x49}};
// The pointed A stands among the round capitals, so its top is measured as an overshoot and does
// not set the flat edge.
const Reference kRoundCapTops[] = {{"A", 0x41},  {"Theta", 0x398}, {"afii10032", 0x41E},
                                   {"C", 0x43},  {"G", 0x47},      {"O", 0x4F}};
const Reference kFlatDescenders[] = {{"afii10082", 0x440}, {"rho", 0x3C1}, {"p", 0x70}, {"q", 0x71}};
const Reference kRoundDescenders[] = {{"eta", 0x3B7}, {"afii10085", 0x443}, {"g", 0x67}};

bool HasDrawableContent(const GLYPH* glyph) {
  // The null test comes first, so callers can pass the result of a glyph lookup straight in. A
  // glyph made of components alone counts as drawable.
  return glyph != nullptr && (glyph->Count() > 0 || (glyph->components != nullptr && glyph->components->Count() > 0));
}

// The zones below fill at most six edges of a row: the baseline pair, the lower-case pair and the
// capital pair.
constexpr int kEdges = 20;
using EdgeRows = int32_t[MASTERINFO_TABLE::kMasters][kEdges];

// One master's exact box; false when there is nothing to measure.
bool Measure(const FONT& font, const GLYPH* glyph, int master, SRECT* box) {
  // Glyphs may have fewer masters than the font, so the master is checked before the bounds are
  // asked for.
  if (master >= glyph->Masters()) return false;
  glyph->GetExactBounds(master, box, font.glyphs.Data(), font.GlyphCount(), 0.0, 0);
  return !box->IsEmpty();
}

// Calls visit(master, box) for every master < n of every reference glyph of
// the group that exists and can be measured, and before the first
// measurement of each glyph first(glyph).
template <class First, class Visit>
void ForEachReference(FONT& font, const Reference* group, size_t size, int n, First&& first, Visit&& visit) {
  for (size_t i = 0; i < size; ++i) {
    const GLYPH* glyph = font.GlyphByNameOrUnicode(group[i].name, group[i].unicode);
    if (!HasDrawableContent(glyph)) continue;
    // first() runs once per glyph and only if some master can be measured. RoundTops depends on
    // this to move its edge index before the first visit.
    bool told = false;
    for (int m = 0; m < n; ++m) {
      SRECT box;
      if (!Measure(font, glyph, m, &box)) continue;
      if (!told) first();
      told = true;
      visit(m, box);
    }
  }
}

// Takes the group's size from the array type, so callers cannot pass a wrong length.
template <size_t N, class First, class Visit>
void ForEachReference(FONT& font, const Reference (&group)[N], int n, First&& first, Visit&& visit) {
  ForEachReference(font, group, N, n, first, visit);
}

// A flat group's tops into edge k; answers whether any edge came above 0.
template <size_t N>
bool FlatTops(FONT& font, const Reference (&group)[N], int n, EdgeRows& edge, int k) {
  bool found = false;
  ForEachReference(
      font, group, n, [] {},
      [&](int m, const SRECT& box) {
        // Edges start at 0, so a top at or below the baseline changes nothing. If no master rises
        // above 0 the caller leaves k where it is, and the next flat group uses the same edge.
        edge[m][k] = std::max<int32_t>(edge[m][k], box.max.y);
        if (edge[m][k] > 0) found = true;
      });
  return found;
}

// A round group's overshoots above the flat edge k - 1 into edge k (k moved
// on at the first measured glyph and after the group).
template <size_t N>
void RoundTops(FONT& font, const Reference (&group)[N], int n, EdgeRows& edge, int& k) {
  // k enters as the index of the flat edge and leaves two higher, at the next pair. If no round
  // glyph can be measured it does not move, so no pair is counted without its round half.
  bool measured = false;
  ForEachReference(
      font, group, n,
      [&] {
        if (!measured) ++k;
        measured = true;
      },
      [&](int m, const SRECT& box) {
        const int32_t prev = edge[m][k - 1];
        const int32_t top = box.max.y;
        // An overshoot above 30 % of the flat height is not believed, nor is a top below the flat
        // edge; the zone then gets no height. With a flat edge of 500, a top of 510 (2 %) is
        // taken, while 700 (40 %) gives 500. The cast also keeps a flat edge of 0 from being an
        // integer division by zero.
        if (top < prev || static_cast<double>(top - prev) / prev > 0.3) {
          edge[m][k] = prev;
        } else {
          edge[m][k] = std::max(edge[m][k], top);
        }
      });
  if (measured) ++k;
}

// The result is at least 1 and at most the number of rows in EdgeRows, so loops over it stay
// inside the tables.
int MastersOf(const FONT& font) { return std::clamp(font.MasterCount(), 1, MASTERINFO_TABLE::kMasters); }

void CheckMaster(const FONT& font, int master) {
  if (master < 0 || master >= MastersOf(font)) Throw(kErrRange);
}

}  // namespace

void FONT::AutoAlignmentZones() {
  // Blue values that already exist are kept, and then the other blues are not measured either.
  if (info.blueValueCount > 0) return;
  const int n = MastersOf(*this);
  EdgeRows edge = {};
  // Baseline: round bottoms within 3 % of the em below it.
  const int32_t lowest = (-30 * static_cast<int32_t>(info.unitsPerEm)) / 1000;
  ForEachReference(
      *this, kRoundBottoms, n, [] {},
      [&](int m, const SRECT& box) {
        // The edge starts at 0 and can only go down. An em of 1000 gives a limit of -30, so a
        // bottom at -12 is taken and one at -200 ignored.
        if (box.min.y >= lowest) edge[m][0] = std::min<int32_t>(edge[m][0], box.min.y);
      });
  // Edges 0 and 1 are the baseline pair: the overshoot below it and the baseline itself, which
  // stays 0.
  int k = 2;
  if (FlatTops(*this, kFlatLowerTops, n, edge, k)) RoundTops(*this, kRoundLowerTops, n, edge, k);
  if (FlatTops(*this, kFlatCapTops, n, edge, k)) RoundTops(*this, kRoundCapTops, n, edge, k);
  // Blue values must ascend. After this a row may read -12, 0, 500, 512, 700, 715, and each two
  // neighbours form a zone.
  for (int m = 0; m < n; ++m) std::sort(edge[m], edge[m] + k);

  // Pairs that touch the last kept pair join it.
  int out = 1;
  for (int s = 1; s < k / 2; ++s) {
    bool touches = false;
    // One touching master is enough to join the pair in all of them, because the masters share one
    // blueValueCount. The decision is finished before the next loop writes any edge.
    for (int m = 0; m < n; ++m) touches = touches || edge[m][2 * s] == edge[m][2 * out - 1];
    for (int m = 0; m < n; ++m) {
      if (touches) {
        // Joining keeps the lower bottom and takes the new top: (500, 512) and (512, 530) become
        // (500, 530).
        edge[m][2 * out - 1] = edge[m][2 * s + 1];
      } else {
        edge[m][2 * out] = edge[m][2 * s];
        edge[m][2 * out + 1] = edge[m][2 * s + 1];
      }
    }
    if (!touches) ++out;
  }
  // out starts at 1, so the baseline pair is stored even if no reference glyph was measured.
  k = 2 * out;
  for (int m = 0; m < n; ++m) std::copy(edge[m], edge[m] + k, masters.Get(m).blueValues);
  info.blueValueCount = k;

  if (info.otherBlueCount > 0) {
    // The blue values changed: the font says so even when the other blues
    // are kept.
    SetModified(1);
    return;
  }
  // The rows still hold the blue values and are used again for the descenders, whose minimum has
  // to start from 0.
  for (auto& row : edge) std::fill(row, row + kEdges, 0);
  k = 0;
  bool found = false;
  ForEachReference(
      *this, kFlatDescenders, n, [] {},
      [&](int m, const SRECT& box) {
        edge[m][0] = std::min<int32_t>(edge[m][0], box.min.y);
        if (edge[m][0] < 0) found = true;
      });
  if (found) {
    ForEachReference(
        *this, kRoundDescenders, n, [] {},
        [&](int m, const SRECT& box) {
          const int32_t prev = edge[m][0];
          const int32_t bottom = box.min.y;
          // The same 30 % rule turned downwards. Both numbers are negative, so the quotient is
          // positive for a deeper bottom: flat -200 and round -210 give 0.05 and are taken, while
          // -280 gives 0.4 and falls back to -200.
          if (bottom > prev || static_cast<double>(bottom - prev) / prev > 0.3) {
            edge[m][1] = prev;
          } else {
            edge[m][1] = std::min(edge[m][1], bottom);
          }
        });
    k = 2;
    for (int m = 0; m < n; ++m) {
      // The round bottom lies lower, so sorting puts it first: -200 and -210 are stored as -210,
      // -200.
      std::sort(edge[m], edge[m] + 2);
      std::copy(edge[m], edge[m] + 2, masters.Get(m).otherBlues);
    }
  }
  // Without a flat descender below 0, k is still 0 and the font gets no other blues.
  info.otherBlueCount = k;
  SetModified(1);
}

void FONT::AutoHeights(int master, int what) {
  CheckMaster(*this, master);
  static const char* const kAscender[] = {"b", "d", "l", "k"};
  static const char* const kDescender[] = {"p", "q", "afii10082"};
  static const char* const kXHeight[] = {"x", "y", "v", "w"};
  static const char* const kCapHeight[] = {"H", "I", "K", "L", "B", "E", "F"};
  struct Height {
    int bit;
    const char* const* names;
    size_t count;
    bool bottom;
    int32_t MASTERINFO::*field;
  };
  // what is a sum of these bits: 5 measures the ascender and the x-height. Each row also says
  // whether the lowest bottom or the highest top is wanted.
  const Height heights[] = {{1, kAscender, std::size(kAscender), false, &MASTERINFO::ascender},
                            {2, kDescender, std::size(kDescender), true, &MASTERINFO::descender},
                            {4, kXHeight, std::size(kXHeight), false, &MASTERINFO::xHeight},
                            {8, kCapHeight, std::size(kCapHeight), false, &MASTERINFO::capHeight}};
  for (const Height& h : heights) {
    if ((what & h.bit) == 0) continue;
    int32_t value = 0;
    for (size_t i = 0; i < h.count; ++i) {
      const GLYPH* glyph = GlyphByExactName(h.names[i]);
      SRECT box;
      if (!HasDrawableContent(glyph) || !Measure(*this, glyph, master, &box)) continue;
      value = h.bottom ? std::min<int32_t>(value, box.min.y) : std::max<int32_t>(value, box.max.y);
    }
    // A value still at 0 means that nothing usable was measured. The height already stored then
    // stays, and the font is not marked as modified for it.
    if (h.bottom ? value < 0 : value > 0) {
      masters.Get(master).*h.field = value;
      SetModified(1);
    }
  }
}

void FONT::ComputeBoundingBox(int masterSelector, int windowsMetrics, int toThousand) {
  const int n = MastersOf(*this);
  if (masterSelector < -1 || masterSelector >= n) Throw(kErrRange);
  // The selector -1 covers all masters; any other valid value makes first and last the same one.
  const int first = masterSelector < 0 ? 0 : masterSelector;
  const int last = masterSelector < 0 ? n - 1 : masterSelector;
  // An em of 0 gives no scale to apply.
  const double scale = toThousand && info.unitsPerEm != 0 ? 1000.0 / info.unitsPerEm : 1.0;
  // The old boxes have to go first, since Include can only enlarge a box.
  for (int m = first; m <= last; ++m) masters.Get(m).bbox.SetEmpty();
  GLYPH* const* list = glyphs.Data();
  const int count = GlyphCount();
  // The glyphs' boxes of a large font are measured several glyphs at once
  // (a composite reads its components, every glyph's node index built
  // first; each thread writes only its glyphs' boxes), then joined in
  // order below.  A glyph that fails to be measured there sends the whole
  // font through the measure below, which fails as it would anyway.
  const int span = last - first + 1;
  // One box per glyph and measured master, glyph by glyph: with a span of 2, glyph 3 has entries 6
  // and 7. An empty vector tells the loop below to measure for itself.
  std::vector<SRECT> measured;
  if (SpreadGlyphs(static_cast<size_t>(count)) && IndexEveryGlyph()) {
    measured.resize(static_cast<size_t>(count) * static_cast<size_t>(span));
    std::atomic<bool> failed{false};
    RunInParallel(static_cast<size_t>(count), 32, [&](size_t from, size_t to) {
      // The flag merely ends the work early, so relaxed order is enough. The boxes are read after
      // RunInParallel has returned.
      for (size_t g = from; g < to && !failed.load(std::memory_order_relaxed); ++g) {
        const GLYPH* glyph = GetGlyph(static_cast<int>(g));
        if (glyph == nullptr) continue;
        for (int m = first; m <= last && m < glyph->Masters(); ++m) {
          try {
            glyph->GetExactBounds(m, &measured[g * static_cast<size_t>(span) + static_cast<size_t>(m - first)], list,
                                  count, 0.0, 0);
          } catch (...) {
            // The exception must not leave the worker, so it is just noted here. The serial pass
            // measures again and lets it reach the caller.
            failed = true;
          }
        }
      }
    });
    if (failed) measured.clear();
  }
  for (int g = 0; g < count; ++g) {
    const GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) continue;
    for (int m = first; m <= last && m < glyph->Masters(); ++m) {
      SRECT box;
      if (!measured.empty()) {
        box = measured[static_cast<size_t>(g) * static_cast<size_t>(span) + static_cast<size_t>(m - first)];
      } else {
        glyph->GetExactBounds(m, &box, list, count, 0.0, 0);
      }
      if (box.IsEmpty()) continue;
      if (scale != 1.0) {
        // Each glyph's box is rounded before it is joined. At 2048 units per em a top of 1434
        // becomes 700.
        box.min = box.min.ScaledRounded(scale);
        box.max = box.max.ScaledRounded(scale);
      }
      masters.Get(m).bbox.Include(box);
    }
  }
  if (!windowsMetrics) return;
  // Bit 2 of exportFlags lets the font's own options decide; otherwise the engine preference does.
  const bool fromOptions = exportOptions != nullptr && (exportFlags & 2) != 0;
  const int32_t option = fromOptions ? exportOptions->WindowsMetricsForBounds() : EnginePrefs().windowsMetricsForBounds;
  // Without a Windows ascent or an em to scale by, the measured boxes stand.
  if (option == 0 || tt.winAscent == 0 || tt.unitsPerEm == 0) return;
  // Both values are brought to thousandths of the em: an ascent of 1900 at 2048 units gives 928.
  // The descent counts downwards as a positive number, so it is negated.
  const int32_t top = RoundToInt(tt.winAscent * 1000.0 / tt.unitsPerEm);
  const int32_t bottom = -RoundToInt(tt.winDescent * 1000.0 / tt.unitsPerEm);
  for (int m = first; m <= last; ++m) {
    // Just the vertical extent is replaced; the left and right edges remain those of the glyphs.
    masters.Get(m).bbox.max.y = static_cast<int16_t>(top);
    masters.Get(m).bbox.min.y = static_cast<int16_t>(bottom);
  }
}

}  // namespace eng
