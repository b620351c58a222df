// Glyphs from recipes on DejaVuSans, checked against fontTools' pens: a
// mark placed by the GPOS anchors (mark<k> on the base, _mark<k> on the
// mark, as the anchor fixture names them), an accent placed by the box rule
// over fontTools' control bounds, a ligature as f plus i moved by f's
// advance and kerning (ControlBoundsPen through a TransformPen), a suffix
// copy with the outline of its base.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <sstream>
#include <string>

#include "font_oracles.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_layout.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"

namespace eng {
namespace {

// One run: "B <name> xMin yMin xMax yMax" control bounds, "W <name>
// advance", "M <name> <anchor> x y" mark-to-base anchors (classes of every
// subtable numbered in turn), "L xMin yMin xMax yMax" the control bounds of
// f with i drawn through a TransformPen moved by argv[3] units.
const char* kOracle = R"(
import sys
sys.path.insert(0, sys.argv[2])
from fontTools.ttLib import TTFont
from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.pens.transformPen import TransformPen
import gpos_walk
font = TTFont(sys.argv[1])
gs = font.getGlyphSet()
for name in ("A", "acute", "acutecomb", "f", "i", "a"):
    pen = ControlBoundsPen(gs)
    gs[name].draw(pen)
    print("B", name, *pen.bounds)
    print("W", name, gs[name].width)
wanted = {"A", "acutecomb"}
k = 0
seen = set()
for sub in gpos_walk.subtables(font, 4):
    for glyph, rec in zip(sub.MarkCoverage.glyphs, sub.MarkArray.MarkRecord):
        key = (glyph, "_mark%d" % (k + rec.Class))
        if glyph in wanted and rec.MarkAnchor is not None and key not in seen:
            seen.add(key)
            print("M", glyph, key[1], rec.MarkAnchor.XCoordinate, rec.MarkAnchor.YCoordinate)
    for glyph, rec in zip(sub.BaseCoverage.glyphs, sub.BaseArray.BaseRecord):
        for c, anchor in enumerate(rec.BaseAnchor):
            key = (glyph, "mark%d" % (k + c))
            if glyph in wanted and anchor is not None and key not in seen:
                seen.add(key)
                print("M", glyph, key[1], anchor.XCoordinate, anchor.YCoordinate)
    k += sub.ClassCount
pen = ControlBoundsPen(gs)
gs["f"].draw(pen)
gs["i"].draw(TransformPen(pen, (1, 0, 0, 1, int(sys.argv[3]), 0)))
print("L", *pen.bounds)
)";

struct Box {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  bool operator==(const Box& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

// Every point of every node: the control bounds of the outline.
Box PointsBox(GLYPH* g) {
  Box b;
  for (int i = 0; i < g->Count(); ++i) {
    NODE* n = g->GetNode(i);
    for (int k = 0; k < n->PointCount(); ++k) {
      const SPOINT* p = n->PointAt(1, 0, k);
      b.x0 = std::min<int>(b.x0, p->x);
      b.y0 = std::min<int>(b.y0, p->y);
      b.x1 = std::max<int>(b.x1, p->x);
      b.y1 = std::max<int>(b.y1, p->y);
    }
  }
  return b;
}

int Index(FONT& f, const char* name) {
  int i = -1;
  f.FindGlyphByName(name, &i, 0);
  return i;
}

TEST(RecipesOnDejaVuSans, MarksAccentsLigaturesAndCopiesAsFontToolsPens) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines | testsupport::kWithKerning);
  ASSERT_NE(font, nullptr);
  const int f = Index(*font, "f"), i = Index(*font, "i");
  ASSERT_GE(f, 0);
  ASSERT_GE(i, 0);
  const int pair = font->GetGlyph(f)->FindKernPair(i);
  const int kern = pair >= 0 ? font->GetGlyph(f)->GetKernValue(pair, 0) : 0;
  const int shift = font->GetGlyph(f)->Metrics(0).x + kern;
  const std::string glyphData = std::string(KIP_TEST_DATA_DIR) + "/../../../glyph/tests/data";
  std::istringstream oracle(testsupport::RunPython(kOracle, {path, glyphData, std::to_string(shift)}));
  std::map<std::string, Box> boxes;
  std::map<std::string, int> widths;
  std::map<std::string, std::vector<std::pair<std::string, std::array<int, 2>>>> anchors;
  Box ligature;
  std::string tag;
  while (oracle >> tag) {
    std::string name;
    if (tag == "B") {
      Box b;
      oracle >> name >> b.x0 >> b.y0 >> b.x1 >> b.y1;
      boxes[name] = b;
    } else if (tag == "W") {
      oracle >> name >> widths[name];
    } else if (tag == "M") {
      std::string anchor;
      int x = 0, y = 0;
      oracle >> name >> anchor >> x >> y;
      anchors[name].push_back({anchor, {x, y}});
    } else if (tag == "L") {
      oracle >> ligature.x0 >> ligature.y0 >> ligature.x1 >> ligature.y1;
    }
  }
  ASSERT_EQ(boxes.size(), 6u);
  ASSERT_FALSE(anchors["A"].empty());
  ASSERT_FALSE(anchors["acutecomb"].empty());

  // The engine's own outlines agree with the pens' bounds.
  for (const auto& [name, box] : boxes) EXPECT_TRUE(PointsBox(font->GetGlyph(Index(*font, name.c_str()))) == box) << name;

  // "A+acutecomb" with the anchors: the mark's offset is the base anchor
  // minus the mark anchor of the same class.
  for (const char* name : {"A", "acutecomb"}) {
    GLYPH* g = font->GetGlyph(Index(*font, name));
    if (g->anchors == nullptr) g->anchors = new MMDATA();
    for (const auto& [anchor, at] : anchors[name]) {
      ANCHOR a;
      std::snprintf(a.name, sizeof a.name, "%s", anchor.c_str());
      a.positions[0][0] = at[0];
      a.positions[0][1] = at[1];
      g->anchors->anchorList.Append(&a);
    }
  }
  std::array<int, 2> want{};
  bool matched = false;
  for (const auto& [base, at] : anchors["A"]) {
    for (const auto& [mark, markAt] : anchors["acutecomb"]) {
      if (!matched && mark == "_" + base) {
        want = {at[0] - markAt[0], at[1] - markAt[1]};
        matched = true;
      }
    }
  }
  ASSERT_TRUE(matched);
  std::unique_ptr<GLYPH> marked(font->BuildGlyphFromRecipe("A+acutecomb", "Aacute.test", 0, 0));
  ASSERT_NE(marked, nullptr);
  ASSERT_NE(marked->components, nullptr);
  ASSERT_EQ(marked->components->Count(), 2);
  EXPECT_EQ(marked->components->At(1)->offset[0], SPOINT(want[0], want[1]));

  // "A+acute" without anchors on acute: centred by the control box over
  // the base's advance, raised by cap height minus x-height only for a
  // lowercase accent sitting above half the x-height.
  std::unique_ptr<GLYPH> boxed(font->BuildGlyphFromRecipe("A+acute", "Aacute.box", 0, 0));
  ASSERT_NE(boxed, nullptr);
  ASSERT_EQ(boxed->components->Count(), 2);
  const Box& acute = boxes["acute"];
  const int x = (widths["A"] - (acute.x0 + acute.x1)) / 2;
  const MASTERINFO& mi = font->masters.Get(0);
  const GLYPH* acuteGlyph = font->GetGlyph(Index(*font, "acute"));
  const int y = acuteGlyph->IsLowercase() && acute.y0 > mi.xHeight / 2 ? mi.capHeight - mi.xHeight : 0;
  EXPECT_EQ(boxed->components->At(1)->offset[0], SPOINT(x, y));

  // "f_i": f's outline, then i's moved by f's advance and the kerning.
  std::unique_ptr<GLYPH> fi(font->BuildGlyphFromRecipe("f_i", nullptr, 0, 0));
  ASSERT_NE(fi, nullptr);
  EXPECT_EQ(fi->Count(), font->GetGlyph(f)->Count() + font->GetGlyph(i)->Count());
  EXPECT_TRUE(PointsBox(fi.get()) == ligature);
  EXPECT_EQ(fi->Metrics(0).x, shift + widths["i"]);

  // "a.sc": a copy of a, point for point.
  std::unique_ptr<GLYPH> small(font->BuildGlyphFromRecipe("a.sc", nullptr, 0, 0));
  ASSERT_NE(small, nullptr);
  GLYPH* a = font->GetGlyph(Index(*font, "a"));
  ASSERT_EQ(small->Count(), a->Count());
  int differ = 0;
  for (int n = 0; n < a->Count(); ++n) {
    if (small->GetNode(n)->header != a->GetNode(n)->header) ++differ;
    for (int k = 0; k < a->GetNode(n)->PointCount(); ++k)
      if (!(*small->GetNode(n)->PointAt(1, 0, k) == *a->GetNode(n)->PointAt(1, 0, k))) ++differ;
  }
  EXPECT_EQ(differ, 0);
  EXPECT_TRUE(PointsBox(small.get()) == boxes["a"]);
}

}  // namespace
}  // namespace eng
