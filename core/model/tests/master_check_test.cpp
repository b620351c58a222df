// The outline compatibility check of master glyphs on hand-made glyphs.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/master_check.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "model_fixture.h"
#include "kip/testing/oracles.h"
#include "path_structure_test_support.h"

namespace kip::testing {
namespace {

using Points = std::vector<std::pair<double, double>>;

class MasterCheckTest : public ModelDocumentTest {
 protected:
  // Character n whose outline holds the contours (polygons), or, for an
  // empty polygon, a component referring to character 1.
  Obj Glyph(int32_t n, const std::vector<Points>& contours) {
    bool created = false;
    Obj ch = FontGetChar(font_, n, &created, 1);
    Obj path = NewCompPathObject();
    for (const Points& p : contours) {
      CompPathAppend(path, p.empty() ? NewCharCompPath(font_, MatrixFixedIdentity(), 1) : PolygonContour(p, true));
    }
    TagDictPutObj(ch, tag::path, kTagPutAdopt, path);
    return ch;
  }
  int32_t Check(const std::vector<Obj>& glyphs, uint32_t flags, int32_t* master, int32_t* contour) {
    Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    for (Obj g : glyphs) MListInsLast(list, g);
    const int32_t code = CheckMasterOutlines(list, master, contour, flags);
    ObjectRelease(list);
    return code;
  }
  static int32_t PointsAt(Obj glyph, int32_t k) {
    return TripleCount(MListAt(Send<sel::GetPathList_t>(TagDictGet(glyph, tag::path)), k));
  }
};

const Points kSquare = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
const Points kSquare5 = {{0, 0}, {50, -2}, {100, 0}, {100, 100}, {0, 100}};
const Points kTriangle = {{200, 0}, {300, 0}, {250, 80}};

TEST_F(MasterCheckTest, TheFourCases) {
  int32_t master = -1, contour = -1;
  Glyph(1, {kTriangle});  // what the components refer to
  // A single glyph is always compatible.
  EXPECT_EQ(Check({Glyph(2, {kSquare, kTriangle})}, 0, &master, &contour), 0);
  // 2 against 3 contours.
  EXPECT_EQ(Check({Glyph(3, {kSquare, kTriangle}), Glyph(4, {kSquare, kTriangle, kSquare})}, 0, &master, &contour),
            kMasterContourCount);
  EXPECT_EQ(master, 1);
  // Second contours of 4 and 5 points.
  Obj a = Glyph(5, {kTriangle, kSquare}), b = Glyph(6, {kTriangle, kSquare5});
  master = contour = -1;
  EXPECT_EQ(Check({a, b}, 0, &master, &contour), kMasterPointCount);
  EXPECT_EQ(master, 1);
  EXPECT_EQ(contour, 2);
  // Repaired instead.
  EXPECT_EQ(Check({a, b}, kMasterRepairPoints, &master, &contour), 0);
  EXPECT_EQ(PointsAt(a, 1), PointsAt(b, 1));
  EXPECT_GE(PointsAt(a, 1), 5);
  // A component against a cubic contour.
  master = contour = -1;
  EXPECT_EQ(Check({Glyph(7, {{}}), Glyph(8, {kSquare})}, 0, &master, &contour), kMasterContourKind);
  EXPECT_EQ(master, 1);
  EXPECT_EQ(contour, 1);
}

TEST_F(MasterCheckTest, ComponentsSkipPointsAndRepairCoversThreeMasters) {
  int32_t master = -1, contour = -1;
  Glyph(1, {kTriangle});
  // Components of equal kind compare no points.
  EXPECT_EQ(Check({Glyph(2, {{}, kSquare}), Glyph(3, {{}, kSquare})}, 0, &master, &contour), 0);
  EXPECT_EQ(Check({Glyph(9, {{}, kSquare}), Glyph(10, {{}, kSquare5})}, 0, &master, &contour), kMasterPointCount);
  EXPECT_EQ(contour, 2);
  // The third master differs at contour 1 (the second is equal).
  Obj a = Glyph(4, {kSquare}), b = Glyph(5, {kSquare}), c = Glyph(6, {kSquare5});
  EXPECT_EQ(Check({a, b, c}, 0, &master, &contour), kMasterPointCount);
  EXPECT_EQ(master, 2);
  EXPECT_EQ(contour, 1);
  EXPECT_EQ(Check({a, b, c}, kMasterRepairPoints | kMasterCorrectDirection, &master, &contour), 0);
  EXPECT_EQ(PointsAt(a, 0), PointsAt(c, 0));
  EXPECT_EQ(PointsAt(b, 0), PointsAt(c, 0));
  // No list, an empty list, glyphs without outlines.
  EXPECT_EQ(CheckMasterOutlines(nullptr, nullptr, nullptr, 0), 0);
  bool created = false;
  Obj bare1 = FontGetChar(font_, 20, &created, 1), bare2 = FontGetChar(font_, 21, &created, 1);
  EXPECT_EQ(Check({bare1, bare2}, kMasterRepairPoints, &master, &contour), 0);
}

// Every glyph Nimbus Sans and its bold share: the code, master and contour
// equal a fontTools comparison of their contours and anchor counts; with
// repair every point-count difference ends as 0 with equal counts.
TEST_F(ModelTest, MasterCheckAgainstFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string pathA, pathB, text, error;
  KIP_REQUIRE_FONT(pathA, "NimbusSans-Regular.otf");
  KIP_REQUIRE_FONT(pathB, "NimbusSans-Bold.otf");
  ASSERT_TRUE(RunModelScript("master_check_peer.py", pathA + " " + pathB, &text, &error)) << error;
  LoadedFont fa, fb;
  ASSERT_TRUE(LoadFont(pathA, &fa, &error)) << error;
  ASSERT_TRUE(LoadFont(pathB, &fb, &error)) << error;
  std::map<std::string, Obj> a(fa.chars.begin(), fa.chars.end()), b(fb.chars.begin(), fb.chars.end());
  std::istringstream in(text);
  std::string g, name;
  int32_t code = 0, contour = 0;
  int checked = 0, differ = 0, repaired = 0, pointDiffs = 0;
  while (in >> g >> name >> code >> contour) {
    if (!a.count(name) || !b.count(name)) continue;
    Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    MListInsLast(list, a[name]);
    MListInsLast(list, b[name]);
    int32_t master = 0, k = 0;
    const int32_t got = CheckMasterOutlines(list, &master, &k, 0);
    ++checked;
    if (got != code || (code != 0 && master != 1) || (code == 11508 && k != contour)) {
      if (++differ <= 5) ADD_FAILURE() << name << ": " << got << "/" << master << "/" << k << " want " << code << "/" << contour;
    }
    if (got == kMasterPointCount) {
      ++pointDiffs;
      const int32_t fixedCode = CheckMasterOutlines(list, &master, &k, kMasterRepairPoints);
      if (fixedCode == 0) ++repaired;
      else if (fixedCode == kMasterPointCount) ADD_FAILURE() << name << ": still unequal after repair";
    }
    ObjectRelease(list);
  }
  EXPECT_GT(checked, 800);
  EXPECT_GT(pointDiffs, 0);
  EXPECT_EQ(repaired, pointDiffs) << "every point-count difference repaired";
  ObjectRelease(fa.doc);
  ObjectRelease(fb.doc);
}

}  // namespace
}  // namespace kip::testing
