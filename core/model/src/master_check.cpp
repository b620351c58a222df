// Outline compatibility of master glyphs.
#include "kip/model/master_check.h"

#include <vector>

#include "kip/model/char_ops.h"
#include "kip/model/model.h"
#include "kip/model/path_match.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

// Compares the outlines of a list of glyphs, one per master, and can repair point counts that
// differ. CheckMasterOutlines tidies the paths, requires equal contour counts, then walks the
// contours, handing one whose point counts differ to RepairContour and counting again afterwards.
// Tidying and repair work on the glyphs' own paths, so a check that fails can still leave them
// changed. Two separate helpers follow a character through its font to its document, and a missing
// link on that way counts as not having several masters.
bool CharHasSeveralMasters(Obj character) {
  Obj font = character ? TagDictGet(character, tag::font) : nullptr;
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  return doc && TagDictGet(doc, tag::MultiMaster) != nullptr;
}

void RefuseSeveralMasters(Obj character) {
  if (CharHasSeveralMasters(character)) RaiseFailure(kFailSeveralMasters, 0);
}

namespace {

// The contours of a glyph's outline, in order (none for a glyph without).
Obj ContourList(Obj glyph) {
  Obj path = glyph ? TagDictGet(glyph, tag::path) : nullptr;
  if (!path || !ObjectRespondsTo(path, sel::GetPathList)) return nullptr;
  return Send<sel::GetPathList_t>(path);
}

int32_t ContourCount(Obj glyph) {
  Obj list = ContourList(glyph);
  return list ? MListSize(list) : 0;
}

Obj ContourAt(Obj glyph, int32_t k) {
  Obj list = ContourList(glyph);
  return list ? MListAt(list, k) : nullptr;
}

// A contour that cannot count its points gives 0, just like a missing one, so two such contours
// compare as equal.
int32_t PointCount(Obj contour) {
  return contour && ObjectRespondsTo(contour, sel::PathCountTriples) ? Send<sel::PathCountTriples_t>(contour) : 0;
}

// Repairs contour k of every glyph: the matcher first, else each master
// equalised by length against the first until the counts agree (a bounded
// number of rounds; what still differs then is reported by the caller).
void RepairContour(const std::vector<Obj>& glyphs, int32_t k) {
  // Both lists run parallel to glyphs: place i belongs to master i, which the pairing of place 0
  // with place i below relies on.
  Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  Obj chars = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  try {
    bool equal = true;
    const int32_t first = PointCount(ContourAt(glyphs[0], k));
    for (Obj g : glyphs) {
      Obj c = ContourAt(g, k);
      if (!c) RaiseFailure(kFailPathTooComplex, 0);
      MListInsLast(list, c);
      MListInsLast(chars, g);
      if (PointCount(c) != first) equal = false;
    }
    if (!equal && !MatchMasterContours(list, chars)) {
      for (int round = 0; round < 4; ++round) {
        // The loop ends early only after a round that finds every count equal to the first.
        // Contour a takes part in each call, so if a call changes it, masters already passed may
        // differ again and need another round.
        bool again = false;
        for (size_t i = 1; i < glyphs.size(); ++i) {
          Obj a = MListAt(list, 0), b = MListAt(list, static_cast<int32_t>(i));
          if (PointCount(a) != PointCount(b)) ContoursEqualizeByLength(a, b), again = true;
        }
        if (!again) break;
      }
    }
  } catch (...) {
    // A failure raised above, such as the one for a missing contour, must not leave the two lists
    // retained.
    ObjectRelease(list);
    ObjectRelease(chars);
    throw;
  }
  ObjectRelease(list);
  ObjectRelease(chars);
}

}  // namespace

// Returns 0 when the outlines agree. *master counts from 0 and *contour from 1. On success they
// can still hold the last place visited, and a contour count mismatch leaves *contour unwritten,
// so read the return value first.
int32_t CheckMasterOutlines(Obj glyphList, int32_t* master, int32_t* contour, uint32_t flags) {
  int32_t ignoredMaster = 0, ignoredContour = 0;
  if (!master) master = &ignoredMaster;
  if (!contour) contour = &ignoredContour;
  std::vector<Obj> glyphs;
  const int32_t n = glyphList ? MListSize(glyphList) : 0;
  for (int32_t i = 0; i < n; ++i) glyphs.push_back(MListAt(glyphList, i));
  if (glyphs.empty()) return 0;
  // 1. Tidy, correct, count.
  std::vector<int32_t> counts;
  for (Obj g : glyphs) {
    if (Obj path = g ? TagDictGet(g, tag::path) : nullptr) PathTidy(path, nullptr);
    if (g && (flags & kMasterCorrectDirection)) CharCorrectDirection(g, 0);
    // Counted after tidying and direction correction, so that the steps below index the contours
    // as those left them.
    counts.push_back(ContourCount(g));
  }
  // 2. Contour counts.
  for (size_t i = 1; i < glyphs.size(); ++i) {
    if (counts[i] != counts[0]) {
      *master = static_cast<int32_t>(i);
      return kMasterContourCount;
    }
  }
  // 3. Contour by contour.
  for (int32_t k = 0; k < counts[0]; ++k) {
    *contour = k + 1;
    ClassIndex kind = 0;
    bool component = false;
    int32_t points = 0;
    bool differs = false;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      *master = static_cast<int32_t>(i);
      Obj c = ContourAt(glyphs[i], k);
      const ClassIndex cls = c ? c->classIndex : ClassIndex(0);
      if (i == 0) {
        kind = cls;
        // Components need only share their class; their points are not compared or repaired.
        component = c && ObjectIsKindOf(c, kClass_CharCompPath);
        if (!component) points = PointCount(c);
        continue;
      }
      if (cls != kind) return kMasterContourKind;
      if (!component && PointCount(c) != points) {
        if (!(flags & kMasterRepairPoints)) return kMasterPointCount;
        // The scan goes on, so a differing kind in a later master is reported before this contour
        // is altered.
        differs = true;
      }
    }
    if (differs && !component) {
      RepairContour(glyphs, k);
      for (size_t i = 1; i < glyphs.size(); ++i) {
        if (PointCount(ContourAt(glyphs[i], k)) != PointCount(ContourAt(glyphs[0], k))) {
          *master = static_cast<int32_t>(i);
          return kMasterPointCount;
        }
      }
    }
  }
  return 0;
}

}  // namespace kip
