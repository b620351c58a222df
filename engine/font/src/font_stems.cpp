// Stem snaps and standard stems from the glyphs' hints, and the PANOSE
// classification (see font_compute.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/autohint_hooks.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/weight_width.h"
#include "kip/engine/numeric.h"

namespace eng {

namespace {

constexpr int kMaxRows = 512;
constexpr int kMasters = MASTERINFO_TABLE::kMasters;

// PANOSE weight of each entry of the weight-name table.
constexpr uint8_t kPanoseWeight[kWeightTableSize] = {2, 3, 4, 4, 5, 5, 5, 5, 5, 6, 7, 7,
                                                     8, 8, 9, 9, 10, 10, 11, 11, 11, 11, 11, 0};

// One distinct stem width (at the measured master) with the widths of
// every master of the stem that created it, and how often it occurred.
struct StemRow {
  int32_t width[kMasters] = {};
  int32_t count = 0;
};

// The stems of one direction.
struct StemTable {
  std::vector<StemRow> rows;
  int32_t instances = 0;

  // One stem instance (row: a HINT per master, masters of them).
  void Add(const HINT* row, int masters, int master) {
    const int32_t w = std::abs(static_cast<int32_t>(row[master].width));
    ++instances;
    for (StemRow& r : rows) {
      if (r.width[master] == w) {
        ++r.count;
        return;
      }
    }
    if (static_cast<int>(rows.size()) >= kMaxRows) return;
    StemRow r;
    for (int m = 0; m < masters; ++m) r.width[m] = std::abs(static_cast<int32_t>(row[m].width));
    r.count = 1;
    rows.push_back(r);
  }

  // The most frequent widths that lie apart from each other into the snap
  // lists of every master (lists[m] of master m, *count entries).
  void Choose(int maximum, int master, int masters, int32_t* (&lists)[kMasters], int32_t* count) {
    if (instances <= 16 || rows.empty()) return;
    std::stable_sort(rows.begin(), rows.end(), [](const StemRow& a, const StemRow& b) { return a.count > b.count; });
    const int32_t threshold = std::max<int32_t>(1, rows[0].width[master] / 15);
    // One snap at least: a font whose stems share fewer than five widths
    // still has a most frequent one.
    const int rowCount = static_cast<int>(rows.size());
    const int take = std::min(maximum, std::max(1, rowCount / 5));
    for (int i = 0; i < take && i < rowCount && *count < 12; ++i) {
      const StemRow& r = rows[i];
      if (NearestDistance(lists[master], *count, r.width[master]) <= threshold) continue;
      for (int m = 0; m < masters; ++m) lists[m][*count] = r.width[m];
      ++*count;
    }
  }
};

// A hint counts when its width at the measured master is not 0; a
// horizontal ghost (width -20 or -21 at every master) does not.
bool HintCounts(const HINT* row, int masters, int master, bool horizontal) {
  if (row[master].width == 0) return false;
  if (!horizontal) return true;
  for (int m = 0; m < masters; ++m) {
    if (row[m].width != -20 && row[m].width != -21) return true;
  }
  return false;
}

void CollectDirection(const GLYPH& glyph, const GLYPHHINTS& hints, bool horizontal, int masters, int master,
                      StemTable* table) {
  const DYNARRAY<HINT>& list = horizontal ? hints.Horizontal() : hints.Vertical();
  const int rowMasters = std::min(masters, list.Width());
  if (master < rowMasters) {
    for (int i = 0; i < list.Count(); ++i) {
      const HINT* row = list.At(i);
      if (HintCounts(row, rowMasters, master, horizontal)) table->Add(row, rowMasters, master);
    }
  }
  const DYNARRAY<HINTLINK>* links = horizontal ? hints.HorizontalLinks() : hints.VerticalLinks();
  if (links == nullptr) return;
  for (int i = 0; i < links->Count(); ++i) {
    const HINTLINK& link = *links->At(i);
    if (horizontal && link.second < 0) continue;  // ghost links
    HINT row[kMasters] = {};
    if (!GLYPHHINTS::ResolveLink(link, &glyph, horizontal, row)) continue;
    if (row[master].width != 0) table->Add(row, masters, master);
  }
}

bool HasHintsOrLinks(const GLYPH& glyph) {
  const GLYPHHINTS* h = glyph.hints;
  if (h == nullptr) return false;
  return h->Horizontal().Count() > 0 || h->Vertical().Count() > 0 ||
         (h->HorizontalLinks() != nullptr && h->HorizontalLinks()->Count() > 0) ||
         (h->VerticalLinks() != nullptr && h->VerticalLinks()->Count() > 0);
}

// The TrueType stems of the snap widths that the list lacks.
void AddTrueTypeStems(DYNARRAY<TTSTEM>* stems, const int32_t* widths, int count, int em, const char* format) {
  for (int i = 0; i < count; ++i) {
    bool present = false;
    for (int s = 0; s < stems->Count() && !present; ++s) present = stems->At(s)->width == widths[i];
    if (present) continue;
    TTSTEM stem(widths[i], em);
    if (stem.name[0] == 0) {
      char name[32];
      std::snprintf(name, sizeof name, format, static_cast<int>(widths[i]));
      stem.SetName(name);
    }
    stems->Append(&stem);
  }
}

}  // namespace

void FONT::AutoStemSnaps(int master, int maxH, int maxV, int autohint) {
  const int n = std::clamp(MasterCount(), 1, kMasters);
  if (master < 0 || master >= n || maxH < 0 || maxH > 12 || maxV < 0 || maxV > 12) Throw(kErrRange);
  // One autohint run for the measurement (one psautohint helper).
  std::unique_ptr<GlyphAutoHintRun> hinter = autohint != 0 ? StartGlyphAutoHintRun(this) : nullptr;
  if (autohint != 0 && hinter == nullptr) Throw(kErrNotAvailable);

  StemTable tableH, tableV;
  info.stemSnapHCount = 0;
  info.stemSnapVCount = 0;
  int32_t parameters[ENGINEPREFS::kAutohintParameters] = {};
  for (int i = 0; i < ENGINEPREFS::kAutohintParameters; ++i) {
    parameters[i] =
        exportOptions != nullptr ? exportOptions->AutohintParameter(i) : EnginePrefs().autohintParameters[i];
  }

  for (int g = 0; g < GlyphCount(); ++g) {
    GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) continue;
    if (hinter != nullptr && !HasHintsOrLinks(*glyph) && master < glyph->Masters()) {
      // The hints made for the measurement go again after it; a hint block
      // the glyph already had (empty) is kept aside meanwhile.
      GLYPHHINTS* kept = glyph->hints;
      glyph->hints = nullptr;
      const int failed = hinter->HintGlyph(glyph, master, parameters);
      if (failed != 0) {
        delete glyph->hints;
        glyph->hints = kept;
        continue;
      }
      std::swap(kept, glyph->hints);
      if (kept != nullptr) {
        const int gm = std::min(glyph->Masters(), n);
        CollectDirection(*glyph, *kept, false, gm, master, &tableV);
        CollectDirection(*glyph, *kept, true, gm, master, &tableH);
      }
      delete kept;
      continue;
    }
    if (glyph->hints == nullptr || master >= glyph->Masters()) continue;
    const int gm = std::min(glyph->Masters(), n);
    CollectDirection(*glyph, *glyph->hints, false, gm, master, &tableV);
    CollectDirection(*glyph, *glyph->hints, true, gm, master, &tableH);
  }

  int32_t* listsH[kMasters];
  int32_t* listsV[kMasters];
  for (int m = 0; m < kMasters; ++m) {
    listsH[m] = masters.Get(m).stemSnapH;
    listsV[m] = masters.Get(m).stemSnapV;
  }
  tableH.Choose(maxH, master, n, listsH, &info.stemSnapHCount);
  tableV.Choose(maxV, master, n, listsV, &info.stemSnapVCount);
  // The most frequent width stays first; the others ascend.
  for (int m = n - 1; m >= 0; --m) {
    if (info.stemSnapHCount > 2) std::sort(listsH[m] + 1, listsH[m] + info.stemSnapHCount);
    if (info.stemSnapVCount > 2) std::sort(listsV[m] + 1, listsV[m] + info.stemSnapVCount);
  }
  MASTERINFO& m0 = masters.Get(0);
  if (info.stemSnapHCount > 0) m0.stdHW = m0.stemSnapH[0];
  if (info.stemSnapVCount > 0) m0.stdVW = m0.stemSnapV[0];
  AddTrueTypeStems(&tt.stemsH, m0.stemSnapH, info.stemSnapHCount, info.unitsPerEm, "Y: %d");
  AddTrueTypeStems(&tt.stemsV, m0.stemSnapV, info.stemSnapVCount, info.unitsPerEm, "X: %d");
  tt.Cluster();
}

void FONT::AutoPanose() {
  int weight = WeightClassFromName(info.weightName);
  if (info.styleFlags & 0x20) {
    if (weight <= 500) weight = 700;
  } else if (weight < 400 || weight > 500) {
    weight = 400;
  }
  std::fill(info.panose, info.panose + 10, 0);
  info.panose[0] = 2;
  const int index = WeightIndexForClass(weight);
  if (index >= 0 && index < kWeightTableSize) info.panose[2] = kPanoseWeight[index];

  // Proportion.  Zero advance widths (an empty ".null", marks) say nothing
  // about the pitch.
  if (IsMonospaced()) {
    info.panose[3] = 9;
    info.isFixedPitch = 1;
  } else {
    const GLYPH* glyphM = GlyphByExactName("M");
    const GLYPH* glyphH = GlyphByExactName("H");
    if (glyphM != nullptr && glyphH != nullptr && info.unitsPerEm != 0) {
      const auto blended = [&](const GLYPH* glyph) {
        BLENDVECTOR b = info.blend;
        b.masters = std::clamp(std::min<int>(b.masters, glyph->Masters()), 1, kMasters);
        return b.BlendX(&glyph->Metrics(0).x, sizeof(SPOINT)) * 1000 / info.unitsPerEm;
      };
      const int32_t m = blended(glyphM);
      const int32_t h = blended(glyphH);
      uint8_t proportion = 7;
      if (m >= 50 && m <= 450) {
        proportion = 8;
      } else if (m > 450 && m <= 800) {
        proportion = 6;
      } else if (m > 800 && m <= 1000) {
        proportion = std::abs(m - h) / static_cast<double>(m) < 0.1 ? 4 : 3;
      } else if (m > 1000 && m <= 1200) {
        proportion = 5;
      }
      info.panose[3] = proportion;
    }
  }

  MASTERINFO b;
  masters.Blend(&b, info.blend);
  if (info.stemSnapHCount > 0 && info.stemSnapVCount > 0) {
    const double r = static_cast<double>(b.stemSnapH[0]) / b.stemSnapV[0];
    uint8_t contrast = 2;
    if (r < 0.2) {
      contrast = 9;
    } else if (r < 0.4) {
      contrast = 8;
    } else if (r < 0.5) {
      contrast = 7;
    } else if (r < 0.7) {
      contrast = 6;
    } else if (r < 0.8) {
      contrast = 5;
    } else if (r < 0.9) {
      contrast = 4;
    } else if (r < 1.0) {
      contrast = 3;
    }
    info.panose[4] = contrast;
  }
  info.panose[7] = (info.styleFlags & 1) ? 9 : 2;
  if (b.xHeight != 0 && b.capHeight != 0) {
    const double q = static_cast<double>(b.xHeight) / b.capHeight;
    info.panose[9] = q <= 0.5 ? 2 : (q >= 0.7 ? 4 : 3);
  }
  SetModified(1);
}

}  // namespace eng
