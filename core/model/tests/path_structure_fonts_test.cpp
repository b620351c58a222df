// Structure edits on every Nimbus Sans glyph with random selections:
// cutting at the selection and joining again with tolerance 0 gives back
// every contour's anchors (the start may move, a contour may run the other
// way), and the unselected and selected parts together hold each anchor
// once.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kip/model/path_structure.h"
#include "kip/model/paths.h"
#include "model_fixture.h"
#include "path_structure_test_support.h"

namespace kip::testing {
namespace {

using Anchors = std::vector<std::pair<Fixed, Fixed>>;

// The anchors in a form that does not depend on the start (closed) or the
// direction: the least of all rotations of both directions.
Anchors Canonical(Anchors a, bool closed) {
  Anchors best = a;
  for (int dir = 0; dir < 2; ++dir) {
    if (closed) {
      for (size_t r = 0; r < a.size(); ++r) {
        std::rotate(a.begin(), a.begin() + 1, a.end());
        best = std::min(best, a);
      }
    } else {
      best = std::min(best, a);
    }
    std::reverse(a.begin(), a.end());
  }
  return best;
}

std::vector<Anchors> Shapes(Obj outline) {
  std::vector<Anchors> out;
  for (Obj c : OwnContours(outline)) out.push_back(Canonical(AnchorsOf(c), Send<sel::IsClosed_t>(c)));
  std::sort(out.begin(), out.end());
  return out;
}

Anchors AllAnchors(Obj outline) {
  Anchors out;
  for (Obj c : OwnContours(outline)) {
    const Anchors a = AnchorsOf(c);
    out.insert(out.end(), a.begin(), a.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class PathStructureFontsTest : public ModelTest {};

TEST_F(PathStructureFontsTest, CutJoinAndExtractWithRandomSelections) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, error;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  LoadedFont font;
  ASSERT_TRUE(LoadFont(path, &font, &error)) << error;
  std::mt19937 random(18);
  int glyphs = 0, notRejoined = 0, extractDiffers = 0, sourceChanged = 0;
  for (const auto& [name, ch] : font.chars) {
    Obj outline = TagDictGet(ch, tag::path);
    if (OwnContours(outline).empty()) continue;
    ++glyphs;
    // About one anchor in three selected.
    for (Obj c : OwnContours(outline)) {
      for (int32_t i = 0; i < Send<sel::PathCountTriples_t>(c); ++i) {
        PathTriple t;
        Send<sel::PathGetTriple_t>(c, i, &t);
        t.anchor.flags = static_cast<uint16_t>((t.anchor.flags & ~kPointSelected) | (random() % 3 == 0 ? 1 : 0));
        Send<sel::PathSetTriple_t>(c, i, &t);
      }
    }
    const std::vector<Anchors> before = Shapes(outline);
    const Anchors all = AllAnchors(outline);

    Obj cut = ObjectRetain(PathCutAtSelection(outline));
    PathJoinOpenContours(cut, 0, false, false);
    if (Shapes(cut) != before && ++notRejoined <= 5) ADD_FAILURE() << name << ": cut and joined differs";
    ObjectRelease(cut);

    Obj unselected = ObjectRetain(PathExtract(outline, kExtractUnselected));
    Obj selected = ObjectRetain(PathExtract(outline, kExtractSelected));
    Anchors both = AllAnchors(unselected);
    const Anchors s = AllAnchors(selected);
    both.insert(both.end(), s.begin(), s.end());
    std::sort(both.begin(), both.end());
    if (both != all && ++extractDiffers <= 5) ADD_FAILURE() << name << ": the two parts differ from the outline";
    ObjectRelease(unselected);
    ObjectRelease(selected);
    if (Shapes(outline) != before) ++sourceChanged;
  }
  std::printf("%d glyphs cut, joined and extracted\n", glyphs);
  EXPECT_GT(glyphs, 500);
  EXPECT_EQ(notRejoined, 0);
  EXPECT_EQ(extractDiffers, 0);
  EXPECT_EQ(sourceChanged, 0);
  ObjectRelease(font.doc);
}

}  // namespace
}  // namespace kip::testing
