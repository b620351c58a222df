/*
 * Prepares hint data for tests. One part runs a script over a Type 1 font and collects its
 * alignment values and, by glyph name, its stems; another turns such a list of stems into edited
 * hints on a character. Apart from these, a TrueType state's control values are rebuilt from the
 * font's zones, user snaps and stem clusters.
 */
#include "hint_support.h"

#include <algorithm>
#include <cstring>
#include <locale>
#include <sstream>

#include "kip/model/clusters.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/runtime/array.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/tag_dict.h"
#include "model_support.h"

namespace kip::testing {

bool ReadType1Hints(const std::string& t1disasm, const std::string& font, Type1Hints* out, std::string* error) {
  std::string text;
  if (!RunModelScript("t1_hints.py", t1disasm + " " + font, &text, error)) return false;
  std::istringstream lines(text);
  lines.imbue(std::locale::classic());
  std::string line, glyph;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    f.imbue(std::locale::classic());
    std::string kind;
    f >> kind;
    double v;
    if (kind == "blue" || kind == "other") {
      while (f >> v) (kind == "blue" ? out->blueValues : out->otherBlues).push_back(v);
    } else if (kind == "stdhw") {
      f >> out->stdHW;
    } else if (kind == "stdvw") {
      f >> out->stdVW;
    } else if (kind == "g") {
      f >> glyph;
    } else if (kind == "h" || kind == "v") {
      Type1Stem s{kind[0], 0, 0};
      f >> s.e1 >> s.e2;
      out->glyphs[glyph].push_back(s);
    }
  }
  return true;
}

Obj PutType1Hints(Obj character, const std::vector<Type1Stem>& stems) {
  Obj hints = NewCharHintObject();
  Send<sel::SetCharHintFlags_t>(hints, kHintStateEdited);
  Send<sel::SetCharHintDefaults_t>(hints, kHintDefaultWord);
  // The dictionary takes over the new object, so the pointer returned is for use while the
  // character keeps its hints, not for release.
  TagDictPutObj(character, tag::hints, kTagPutAdopt, hints);
  for (const Type1Stem& s : stems) {
    const int32_t type = s.kind == 'v' ? kHintVStem : kHintHStem;
    StemRecord r;
    r.flags = type == kHintVStem ? kHintVertical : kHintHorizontal;
    r.e1 = EmScaleFromUser(DoubleToFixed(s.e1));
    r.e2 = EmScaleFromUser(DoubleToFixed(s.e2));
    AddStem(Send<sel::GetHintOfType_t>(hints, type, 0), nullptr, 0, r);
  }
  // Conflicts lie between stems, so this waits until all of them are in.
  CharHintMarkConflicts(hints);
  return hints;
}

void BuildTestCvt(Obj font, TrueTypeState* state) {
  state->cvt.clear();
  auto add = [&](Fixed v) { state->cvt.push_back(static_cast<uint16_t>(EmScaleToUserRounded(v))); };
  Obj zones = TagDictGet(font, tag::yZones);
  for (int g = 0; g < 7; ++g) {
    // Group g runs from cvtBounds[g] up to cvtBounds[g + 1]; an empty group has two equal bounds.
    state->cvtBounds[g] = static_cast<int16_t>(state->cvt.size());
    if (g < 2) {
      for (int32_t i = 0; zones && i < BlueZoneCount(zones); ++i) {
        const BlueZoneRecord z = BlueZoneAt(zones, i);
        // The low bit of kind splits the zones between groups 0 and 1. The value is the zone's
        // middle, summed in 64 bits so that two large Fixed values cannot overflow.
        if (static_cast<int>(z.kind & 1) == g) add(static_cast<Fixed>((int64_t{z.bottom} + z.top) / 2));
      }
      continue;
    }
    static constexpr int32_t kType[7] = {0, 0, kStatVStem, kStatHStem, kStatDiagonal, kStatVSerif, kStatHSerif};
    Obj snap = g == 2 ? TagDictGet(font, tag::UserStemSnapV) : g == 3 ? TagDictGet(font, tag::UserStemSnapH) : nullptr;
    // Up to two user snap values replace the measured clusters; an empty array falls through to
    // them.
    if (snap && ArrayGetCount(snap) > 0) {
      for (int32_t i = 0; i < std::min(2, ArrayGetCount(snap)); ++i) add(MRealArrayGet(snap, i));
      continue;
    }
    const int32_t most = g == 4 ? 4 : 2;
    for (int32_t i = 0; i < most; ++i) {
      const Fixed v = FontClusterValue(font, kType[g], i);
      // -0x10000 marks the end of the clusters and is not a value to store.
      if (v == -0x10000) break;
      add(v);
    }
  }
  state->cvtBounds[7] = static_cast<int16_t>(state->cvt.size());
}

}  // namespace kip::testing
