/*
 * Puts the tables of a font that has just been read into their final order, working in place on
 * the per-master records. The zone lists are simply sorted. The stem snap lists are sorted,
 * optionally thinned and led by the standard stem, and then become the source of the TrueType
 * stems. Counts live once in the font's info and hold for every master, so an entry is removed or
 * added at the same index in all masters together.
 */
#include "font_finish.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace eng {

void SortZoneLists(FONT& f, int masters) {
  const FONTINFO& info = f.info;
  for (int m = 0; m < masters; ++m) {
    MASTERINFO& mi = f.masters.Get(m);
    std::sort(mi.familyBlues, mi.familyBlues + info.familyBlueCount);
    std::sort(mi.familyOtherBlues, mi.familyOtherBlues + info.familyOtherBlueCount);
    std::sort(mi.blueValues, mi.blueValues + info.blueValueCount);
    std::sort(mi.otherBlues, mi.otherBlues + info.otherBlueCount);
  }
}

void FinishStemSnaps(FONT& f, int masters, int em, const StemSnapOptions& options) {
  FONTINFO& info = f.info;
  const bool horizontal = options.horizontal;
  const bool seen = options.standardSeen;
  int32_t& count = horizontal ? info.stemSnapHCount : info.stemSnapVCount;
  auto list = [&](int m) { return horizontal ? f.masters.Get(m).stemSnapH : f.masters.Get(m).stemSnapV; };
  auto standard = [&](int m) { return horizontal ? f.masters.Get(m).stdHW : f.masters.Get(m).stdVW; };
  if (count > 0) {
    for (int m = 0; m < masters; ++m) std::sort(list(m), list(m) + count);
    if (options.dropRepeats) {
      int kept = 1;
      // An entry goes only when it equals the last kept one in every master; with one master, 50
      // 50 60 becomes 50 60 and count 2.
      for (int i = 1; i < count; ++i) {
        bool same = true;
        for (int m = 0; m < masters; ++m) same = same && list(m)[i] == list(m)[kept - 1];
        if (same) continue;
        for (int m = 0; m < masters; ++m) list(m)[kept] = list(m)[i];
        ++kept;
      }
      count = kept;
    }
    if (seen) {
      int found = -1;
      for (int i = 0; i < count && found < 0; ++i) {
        bool all = true;
        for (int m = 0; m < masters; ++m) all = all && list(m)[i] == standard(m);
        if (all) found = i;
      }
      if (found >= 0) {
        for (int m = 0; m < masters; ++m)
          std::memmove(list(m) + found, list(m) + found + 1, sizeof(int32_t) * (count - found - 1));
        --count;
      }
      // The shift below needs a free slot: 12 entries without the standard stem drop to 11, then
      // end at 12 again.
      if (count >= 12) count = 11;  // a full list gives up its largest value
      for (int m = 0; m < masters; ++m) {
        std::memmove(list(m) + 1, list(m), sizeof(int32_t) * count);
        list(m)[0] = standard(m);
      }
      ++count;
    }
  } else if (seen) {
    for (int m = 0; m < masters; ++m) list(m)[0] = standard(m);
    count = 1;
  }
  DYNARRAY<TTSTEM> &stems = horizontal ? f.tt.stemsH : f.tt.stemsV;
  stems.SetCount(0);
  for (int i = 0; i < count; ++i) {
    // Only the first master's widths make TrueType stems, and earlier stems of this direction are
    // discarded.
    const int w = std::clamp<int32_t>(list(0)[i], 0, 65535);
    TTSTEM stem(w, em);
    char name[32];
    std::snprintf(name, sizeof name, horizontal ? options.stemName : "X: %d", w);
    stem.SetName(name);
    stems.Append(&stem, 1);
  }
}

void NameMasters(FONT& f, int masters) {
  // The font must already have its design record, even with a single master.
  MMDESIGN& design = *f.design;
  if (masters <= 1) {
    std::snprintf(design.masters[0].name, sizeof design.masters[0].name, "%s", "Untitled");
  } else {
    for (int j = 0; j < masters; ++j) {
      design.MasterName(j);
      design.masters[j].number = j + 1;
    }
  }
}

}  // namespace eng
