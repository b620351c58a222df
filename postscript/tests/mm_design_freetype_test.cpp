// The weights of multiple-master designs against FreeType: a 2-axis,
// 4-master Type 1 font (tests/data/two_axis_mm.txt, assembled by t1asm) is
// read by PSFontRead, whose multiple-master choice reads the design from
// the font dictionary; for a grid of design coordinates the weights equal
// FT_Get_MM_WeightVector after FT_Set_MM_Design_Coordinates within 2/65536.
// The first axis's map has two segments; inside the second (400 to 900,
// normalised 0.4 to 1) FreeType 2.13 leaves out the segment's start (650
// gives it 0.3, not 0.7), so there the weights are checked against the map
// itself.  The glyph "H" of a design between the masters (its stems,
// width and bar blended by othersubr 14) equals FreeType's outline at those
// design coordinates within a unit.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/mm_design.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/stream.h"
#include "kip/testing/oracles.h"
#include "kip/testing/temp_folder.h"

namespace kip {
namespace {

namespace fs = std::filesystem;

TEST(MMDesignFreeType, WeightsEqualFreeTypes) {
  std::string t1asm;
  KIP_REQUIRE_TOOL(t1asm, "t1asm");
  InstallModelClasses();
  InitShippedEncodings();
  InstallPostScriptClasses();
  BuildStandardEncodingLiterals();
  InstallFontReadClasses();
  const ::kip::testing::TempFolder folder("kip_mm_design_");
  ASSERT_TRUE(folder.ok());
  const fs::path temp = folder.path();
  const std::string pfa = (temp / "mm.pfa").string();
  testing::RunCommand(t1asm + " -a '" KIP_SOURCE_DIR "/postscript/tests/data/two_axis_mm.txt' '" + pfa + "'");
  // The reader asks for the design: the choice keeps it and answers master 2.
  static MMDesign design;
  static int asked = 0;
  PSReadChoices choices;
  choices.multipleMaster = [](Obj dict, int32_t masters, Fixed* weights) {
    ++asked;
    if (MMDesignRead(dict, &design) != 0 || design.masters != masters) return false;
    MMMasterWeights(masters, 2, weights);
    return true;
  };
  const PSReadChoices before = SetPSReadChoices(choices);
  const CaughtFailure caught = CatchFailure([&] {
    Obj stream = ObjectRetain(NewFileStreamForPath(pfa));
    Send<sel::MStreamOpen_t>(stream, kOpenRead);
    Obj font = PSFontRead(stream);
    (void)font;
    Send<sel::MStreamClose_t>(stream);
    ObjectRelease(stream);
  });
  SetPSReadChoices(before);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(design.masters, 4) << "read failure " << caught.code;
  ASSERT_EQ(design.axes, 2);
  EXPECT_EQ(design.rows[0].name, "Weight");

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, pfa.c_str(), 0, &face), 0);
  int compared = 0;
  for (int32_t weight : {100, 101, 250, 399, 400, 900}) {
    for (int32_t width : {300, 333, 500, 699, 700}) {
      FT_Long coords[2] = {weight, width};
      ASSERT_EQ(FT_Set_MM_Design_Coordinates(face, 2, coords), 0);
      FT_Fixed want[16] = {};
      FT_UInt n = 16;
      ASSERT_EQ(FT_Get_MM_WeightVector(face, &n, want), 0);
      ASSERT_EQ(n, 4u);
      const int32_t user[4] = {weight, width, 0, 0};
      Fixed got[16] = {};
      ASSERT_TRUE(MMDesignWeights(design, user, got));
      for (int m = 0; m < 4; ++m) {
        EXPECT_NEAR(got[m], want[m], 2) << "master " << m << " at " << weight << ", " << width;
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, 30);
  // The second segment: 650 is halfway from 0.4 to 1.0.
  const int32_t user[4] = {650, 300, 0, 0};
  Fixed got[16] = {};
  ASSERT_TRUE(MMDesignWeights(design, user, got));
  EXPECT_NEAR(got[0], DoubleToFixed(0.3), 2);
  EXPECT_NEAR(got[1], DoubleToFixed(0.7), 2);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

using Points = std::vector<std::pair<double, double>>;

// The anchors of the glyph's one contour, the closing point that repeats
// the first left out.
Points EditorContour(Obj font, int32_t code) {
  Points points;
  Obj glyph = LODictGet(TagDictGet(font, tag::chars), code);
  Obj path = glyph ? TagDictGet(glyph, tag::path) : nullptr;
  if (!path || !ObjectRespondsTo(path, sel::GetPathList)) return points;
  Obj contours = Send<sel::GetPathList_t>(path);
  if (!contours || MListSize(contours) != 1) return points;
  Obj contour = MListAt(contours, 0);
  const int32_t n = Send<sel::PathCountTriples_t>(contour);
  for (int32_t i = 0; i < n; ++i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(contour, i, &t);
    points.emplace_back(FixedToDouble(t.anchor.x), FixedToDouble(t.anchor.y));
  }
  if (points.size() > 1 && std::abs(points.back().first - points.front().first) < 0.01 &&
      std::abs(points.back().second - points.front().second) < 0.01)
    points.pop_back();
  return points;
}

// A closed contour's points in one direction (counter-clockwise) from its
// lowest-leftmost point, so that two readers that start or turn it
// differently compare point by point.
Points Canonical(Points points) {
  if (points.size() < 3) return points;
  double area = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& a = points[i];
    const auto& b = points[(i + 1) % points.size()];
    area += a.first * b.second - b.first * a.second;
  }
  if (area < 0) std::reverse(points.begin(), points.end());
  const auto first = std::min_element(points.begin(), points.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  std::rotate(points.begin(), first, points.end());
  return points;
}

Points FreeTypeContour(FT_Face face, char c) {
  Points points;
  if (FT_Load_Glyph(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(c)), FT_LOAD_NO_SCALE) != 0) return points;
  const FT_Outline& o = face->glyph->outline;
  if (o.n_contours != 1) return points;
  for (int i = 0; i < o.n_points; ++i) points.emplace_back(double(o.points[i].x), double(o.points[i].y));
  return points;
}

TEST(MMDesignFreeType, AnIntermediateDesignsOutlineEqualsFreeTypes) {
  std::string t1asm;
  KIP_REQUIRE_TOOL(t1asm, "t1asm");
  InstallModelClasses();
  InitShippedEncodings();
  InstallPostScriptClasses();
  BuildStandardEncodingLiterals();
  InstallFontReadClasses();
  const ::kip::testing::TempFolder folder("kip_mm_outline_");
  ASSERT_TRUE(folder.ok());
  const fs::path temp = folder.path();
  const std::string pfa = (temp / "mm.pfa").string();
  testing::RunCommand(t1asm + " -a '" KIP_SOURCE_DIR "/postscript/tests/data/two_axis_mm.txt' '" + pfa + "'");
  struct FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeType() {
      if (face) FT_Done_Face(face);
      if (library) FT_Done_FreeType(library);
    }
  } ft;
  ASSERT_EQ(FT_Init_FreeType(&ft.library), 0);
  ASSERT_EQ(FT_New_Face(ft.library, pfa.c_str(), 0, &ft.face), 0);
  FT_Face face = ft.face;
  // Corners, the middle, and designs whose stems fall between whole units
  // (weights in the map's first segment, where FreeType follows the map).
  static int32_t user[4] = {};
  for (auto [weight, width] : {std::pair{100, 300}, {900, 700}, {250, 500}, {333, 611}, {187, 421}}) {
    user[0] = weight;
    user[1] = width;
    PSReadChoices choices;
    choices.multipleMaster = [](Obj dict, int32_t masters, Fixed* weights) {
      MMDesign design;
      return MMDesignRead(dict, &design) == 0 && design.masters == masters && MMDesignWeights(design, user, weights);
    };
    const PSReadChoices before = SetPSReadChoices(choices);
    Points ours;
    const CaughtFailure caught = CatchFailure([&] {
      Obj stream = ObjectRetain(NewFileStreamForPath(pfa));
      Send<sel::MStreamOpen_t>(stream, kOpenRead);
      Obj font = PSFontRead(stream);
      Send<sel::MStreamClose_t>(stream);
      ObjectRelease(stream);
      ours = Canonical(EditorContour(font, 'H'));
    });
    SetPSReadChoices(before);
    ASSERT_FALSE(caught.failed) << caught.code;
    FT_Long coords[2] = {weight, width};
    ASSERT_EQ(FT_Set_MM_Design_Coordinates(face, 2, coords), 0);
    const Points theirs = Canonical(FreeTypeContour(face, 'H'));
    ASSERT_EQ(theirs.size(), 12u);
    ASSERT_EQ(ours.size(), theirs.size()) << weight << ", " << width;
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_NEAR(ours[i].first, theirs[i].first, 1.0) << "point " << i << " at " << weight << ", " << width;
      EXPECT_NEAR(ours[i].second, theirs[i].second, 1.0) << "point " << i << " at " << weight << ", " << width;
    }
  }
}

}  // namespace
}  // namespace kip
