// Outlines of real fonts loaded through the test loader, measured against
// fontTools (BoundsPen of the decomposed glyph, AreaPen per contour, depth
// by PointInsidePen, computed by font_dump.py at test time).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/paths.h"
#include "kip/runtime/list.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

// Loads each listed font into a model document and compares its outlines with figures taken from
// the font dump. One parameterized test runs in stages on the same document: a write and read
// round trip, clean-up with segment counts, then bounds, direction and the direction correction.
// The stages depend on their order, since clean-up changes the contours that the later ones
// measure, and the directions must be noted before the correction turns anything. Contours are
// matched to the dump by their index in the glyph, so helpers on both sides keep contour order.
// Most mismatches are counted over the whole font and judged at the end against a limit.
struct FontCase {
  const char* file;
  int member;
  int limit;
  bool cff;
  // TrueType fonts: the contours ("glyph#index", index in the glyph's own
  // contour order) that the correction turns, exactly; null: not listed.
  const char* turned;
};

class PathsFontTest : public ModelTest, public ::testing::WithParamInterface<FontCase> {};

// Keeps list order and leaves out components, so that index i here is index i in the dump's
// contours and in OracleSegments. The list must be taken before the correction, which may reorder
// it.
std::vector<Obj> OwnContours(Obj ch) {
  std::vector<Obj> out;
  Obj list = Send<sel::GetPathList_t>(TagDictGet(ch, tag::path));
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj p = MListAt(list, i);
    if (ObjectIsKindOf(p, kClass_CubicPath)) out.push_back(p);
  }
  return out;
}

// Drawn segments (lines and curves) of a contour.
int32_t DrawnSegments(Obj contour) {
  int32_t n = 0;
  PathProcs p;
  PathIterInit(contour, &p, nullptr);
  // The counter and the two callbacks go in after PathIterInit has set up the struct. The lambdas
  // capture nothing, so the count travels through data.
  p.data = &n;
  p.line = [](Fixed, Fixed, PathProcs* q) { ++*static_cast<int32_t*>(q->data); };
  p.curve = [](Fixed, Fixed, Fixed, Fixed, Fixed, Fixed, PathProcs* q) { ++*static_cast<int32_t*>(q->data); };
  Send<sel::PathForAll_t>(contour, &p);
  return n;
}

// Per contour of the dump: segments drawn by the pen, less a straight
// closing segment that ends on the start point (close draws it once the
// contour is clean).  A closing curve that is straight in font units may
// be bent by the em step's rounding: such a contour may draw one more.
struct PenSegments {
  int32_t n;
  bool curvedClose;
};
// Replays the dump's pen lines while tracking the start and current points. A square written as a
// move, three lines and a fourth line back to the start counts 4 and yields 3 on z; without that
// fourth line it counts 3 and stays 3. An open contour, ended by e, keeps its full count.
std::vector<PenSegments> OracleSegments(const DumpGlyph& g) {
  std::vector<PenSegments> out;
  bool closingCurve = false;
  double sx = 0, sy = 0, px = 0, py = 0;
  bool closingStraight = false;
  int32_t n = 0;
  for (const std::string& line : g.outline) {
    std::istringstream f(line);
    std::string op;
    f >> op;
    std::vector<double> v;
    for (double d; f >> d;) v.push_back(d);
    if (op == "m") {
      n = 0;
      sx = px = v[0];
      sy = py = v[1];
    } else if (op == "l" || op == "c" || op == "q") {
      ++n;
      const double ex = v[v.size() - 2], ey = v[v.size() - 1];
      bool straight = true;
      for (size_t k = 0; k + 2 < v.size(); k += 2) {
        // The cross product is zero when a control point lies on the line through the segment's
        // ends. A plain line has no control points, so the loop does not run and it stays
        // straight.
        straight &= (v[k] - px) * (ey - py) - (v[k + 1] - py) * (ex - px) == 0;
      }
      closingStraight = straight && ex == sx && ey == sy;
      closingCurve = closingStraight && op != "l";
      px = ex;
      py = ey;
    } else if (op == "z") {
      out.push_back({closingStraight ? n - 1 : n, closingCurve});
    } else if (op == "e") {
      out.push_back({n, false});
    }
  }
  return out;
}

// Such a glyph is left out of the bounds comparison only; its own contours are still checked for
// segments, direction and depth.
bool HasMissingReference(const DumpGlyph& g) {
  for (const std::string& line : g.outline) {
    if (line.rfind("k -1 ", 0) == 0) return true;
  }
  return false;
}

TEST_P(PathsFontTest, OutlinesAgreeWithFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam().file);
  FontDump dump;
  std::string error;
  ASSERT_TRUE(DumpFont(path, GetParam().member, GetParam().limit, &dump, &error, true)) << error;
  Obj doc = BuildFontDocument(dump);
  Obj font = TagDictGet(doc, tag::font);
  // Font units per internal unit: with 1000 units per em this is 8, so a box edge at 62.5 becomes
  // 500.
  const double scale = dump.unitsPerEm / 125.0;

  // The .kip round trip keeps every contour and reference.
  {
    const std::string first = Write(doc);
    Obj read = Read(first);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Write(read), first);
    Obj readFont = TagDictGet(read, tag::font);
    int unequal = 0;
    for (const DumpGlyph& g : dump.glyphs) {
      Obj a = Send<sel::GetPathList_t>(TagDictGet(FontGetChar(font, g.number, nullptr, 0), tag::path));
      Obj b = Send<sel::GetPathList_t>(TagDictGet(FontGetChar(readFont, g.number, nullptr, 0), tag::path));
      ASSERT_EQ(MListSize(a), MListSize(b)) << g.name;
      for (int32_t i = 0; i < MListSize(a); ++i) {
        Obj x = MListAt(a, i), y = MListAt(b, i);
        if (ObjectIsKindOf(x, kClass_CubicPath)) {
          unequal += PathsEqual(x, y) ? 0 : 1;
        } else {
          EXPECT_EQ(Send<sel::GetCharNum_t>(x), Send<sel::GetCharNum_t>(y)) << g.name;
          // The two documents hold different objects, so only the presence of the character can be
          // compared, not the pointers.
          EXPECT_EQ(Send<sel::GetCharCompChar_t>(y) != nullptr, Send<sel::GetCharCompChar_t>(x) != nullptr) << g.name;
        }
      }
    }
    EXPECT_EQ(unequal, 0);
    ObjectRelease(read);
  }

  // Clean-up first (a single-anchor contour draws only once it is clean):
  // the pen's segments, stable on a second pass; reversing twice restores
  // the records.
  int straightened = 0, segmentsWrong = 0;
  for (const DumpGlyph& g : dump.glyphs) {
    std::vector<Obj> own = OwnContours(FontGetChar(font, g.number, nullptr, 0));
    const std::vector<PenSegments> expected = OracleSegments(g);
    for (size_t i = 0; i < own.size() && i < expected.size(); ++i) {
      int32_t curvesBefore = 0;
      for (int32_t k = 0; k < PointArrayCount(own[i]); ++k) curvesBefore += PointArrayRecords(own[i])[k].kind == kPointCubic;
      Send<sel::PathCleanup_t>(own[i]);
      int32_t curvesAfter = 0;
      for (int32_t k = 0; k < PointArrayCount(own[i]); ++k) curvesAfter += PointArrayRecords(own[i])[k].kind == kPointCubic;
      // A curve has two control records, so a drop from 8 to 6 means one curve became a line.
      straightened += (curvesBefore - curvesAfter) / 2;
      const int32_t drawn = DrawnSegments(own[i]);
      const bool same = drawn == expected[i].n || (expected[i].curvedClose && drawn == expected[i].n + 1);
      // The increment runs only on a mismatch. The first five are reported in detail, but all of
      // them count towards the final check.
      if (!same && ++segmentsWrong <= 5) {
        ADD_FAILURE() << g.name << " contour " << i << ": " << drawn << " segments, pen " << expected[i].n;
      }
      // A copy is needed because the next calls work on the records in place. Two reversals also
      // leave the contour in its original direction, which the direction checks below rely on.
      const std::vector<PathPoint> clean(PointArrayRecords(own[i]), PointArrayRecords(own[i]) + PointArrayCount(own[i]));
      Send<sel::PathCleanup_t>(own[i]);
      Send<sel::Reverse_t>(own[i]);
      Send<sel::Reverse_t>(own[i]);
      const std::vector<PathPoint> again(PointArrayRecords(own[i]), PointArrayRecords(own[i]) + PointArrayCount(own[i]));
      EXPECT_TRUE(again == clean) << g.name << " contour " << i;
    }
  }

  int boundsChecked = 0, boundsWrong = 0;
  int contours = 0, directionDisagree = 0, reversed = 0, depthWrong = 0, peerCompared = 0, peerDisagree = 0;
  std::string disagreements, turned;
  for (const DumpGlyph& g : dump.glyphs) {
    Obj ch = FontGetChar(font, g.number, nullptr, 0);
    ASSERT_NE(ch, nullptr) << g.name;
    // Bounds through references, in font units.
    if (!HasMissingReference(g)) {
      FixRect box;
      PathBBoxCalc(TagDictGet(ch, tag::path), &box);
      ++boundsChecked;
      if (!g.hasBounds) {
        // A glyph without bounds must give an empty box, recognised by its left edge lying past
        // its right.
        if (box.left <= box.right) ++boundsWrong;
      } else {
        const double ours[4] = {FixedToDouble(box.left) * scale, FixedToDouble(box.bottom) * scale,
                                FixedToDouble(box.right) * scale, FixedToDouble(box.top) * scale};
        bool wrong = false;
        for (int k = 0; k < 4; ++k) wrong |= std::fabs(ours[k] - g.bounds[k]) > 1.0;
        if (wrong && ++boundsWrong <= 5) {
          ADD_FAILURE() << g.name << " " << ours[0] << " " << ours[1] << " " << ours[2] << " " << ours[3] << " vs "
                        << g.bounds[0] << " " << g.bounds[1] << " " << g.bounds[2] << " " << g.bounds[3];
        }
      }
    }
    std::vector<Obj> own = OwnContours(ch);
    ASSERT_EQ(own.size(), g.contours.size()) << g.name;
    // Direction against the sign of the area.
    for (size_t i = 0; i < own.size(); ++i) {
      ++contours;
      const int32_t cw = Send<sel::IsClockwise_t>(own[i]);
      const double area = g.contours[i].first;
      // With y pointing up, a negative signed area means clockwise: area -400 expects 1, area 400
      // expects 0. A zero area has no direction and is passed over.
      if (area != 0 && cw != (area < 0 ? 1 : 0)) {
        ++directionDisagree;
        disagreements += " " + g.name + "#" + std::to_string(i);
      }
    }
    // Correction: direction and place follow the depth.
    std::vector<bool> wasClockwise;
    for (Obj c : own) wasClockwise.push_back(Send<sel::IsClockwise_t>(c) == 1);
    PathCorrectDirection(TagDictGet(ch, tag::path));
    Obj list = Send<sel::GetPathList_t>(TagDictGet(ch, tag::path));
    int32_t lastDepth = 0;
    bool orderWrong = false;
    for (int32_t k = 0; k < MListSize(list); ++k) {
      Obj c = MListAt(list, k);
      // The correction can move contours in the list, so each is found again by identity to
      // recover its index in the dump.
      auto it = std::find(own.begin(), own.end(), c);
      if (it == own.end() || Send<sel::PathCountTriples_t>(c) < 2) continue;
      const size_t i = static_cast<size_t>(it - own.begin());
      const int32_t depth = g.contours[i].second;
      if (g.contours[i].first == 0) continue;
      // The peer string holds one character per contour. When its length differs the glyph is
      // skipped, and with nothing compared the limit below holds as 0 <= 0.
      if (g.peerClockwise.size() == own.size()) {
        ++peerCompared;
        if ((Send<sel::IsClockwise_t>(c) == 1) != (g.peerClockwise[i] == '1')) ++peerDisagree;
      }
      // Odd depth must run clockwise and even depth the other way.
      if ((Send<sel::IsClockwise_t>(c) == 1) != (depth % 2 == 1)) ++depthWrong;
      if ((Send<sel::IsClockwise_t>(c) == 1) != wasClockwise[i]) {
        ++reversed;
        if (!GetParam().cff) turned += (turned.empty() ? "" : " ") + g.name + "#" + std::to_string(i);
      }
      // Depth may not fall along the list: 1, 1, 2 is in order, 1, 2, 1 is not. A glyph adds at
      // most one for its order, however many contours are misplaced.
      orderWrong |= depth < lastDepth;
      lastDepth = depth;
    }
    if (orderWrong) ++depthWrong;

  }
  RecordProperty("contours", contours);
  std::printf("%s: %d glyphs, bounds checked %d (wrong %d); %d contours, direction disagreements %d%s; "
              "reversed by correction %d, off their depth %d; curves made lines %d; FontForge compared %d, "
              "disagrees %d\n",
              GetParam().file, static_cast<int>(dump.glyphs.size()), boundsChecked, boundsWrong, contours,
              directionDisagree, disagreements.substr(0, 400).c_str(), reversed, depthWrong, straightened, peerCompared,
              peerDisagree);
  EXPECT_EQ(boundsWrong, 0);
  EXPECT_EQ(segmentsWrong, 0);
  // The integer products avoid division: a factor of 200 allows one contour in 200, so 1000
  // contours may hold 5 disagreements. The factor of 100 below allows one in 100.
  EXPECT_LE(directionDisagree * 200, contours) << "self-intersecting contours only";
  EXPECT_LE(depthWrong * 100, contours);
  EXPECT_LE(peerDisagree * 100, peerCompared) << "FontForge's correctDirection";
  if (GetParam().cff) {
    EXPECT_GE(reversed * 100, contours * 95) << "CFF contours run the other way";
  } else {
    EXPECT_LE(reversed * 100, contours) << "TrueType contours already run this way";
    std::printf("%s: turned by the correction: %s\n", GetParam().file, turned.c_str());
    // Compared as one string, so glyph order and list order after the correction matter too. An
    // empty string demands that nothing was turned; null skips the check.
    if (GetParam().turned) EXPECT_EQ(turned, GetParam().turned);
  }
  ObjectRelease(doc);
}

INSTANTIATE_TEST_SUITE_P(Fonts, PathsFontTest,
                         ::testing::Values(FontCase{"DejaVuSans.ttf", 0, kMaxFontGlyphs, false, ""},
                                           // Half discs and a symbol drawn the other way round,
                                           // as FontForge's correction turns them too.
                                           FontCase{"LiberationSans-Regular.ttf", 0, kMaxFontGlyphs, false,
                                                    "uni25D6#0 uni25D7#0 uni2641#0 uni2641#1"},
                                           FontCase{"NimbusSans-Regular.otf", 0, kMaxFontGlyphs, true, nullptr},
                                           FontCase{"NotoSansCJK-Regular.ttc", 0, kMaxFontGlyphs, true, nullptr}),
                         [](const auto& info) {
                           // Test names may not contain dots or dashes, so the file name is cut at
                           // the first of either: LiberationSans-Regular.ttf becomes
                           // LiberationSans. What remains must differ between the fonts.
                           std::string name = info.param.file;
                           return name.substr(0, name.find_first_of("-."));
                         });

}  // namespace
}  // namespace kip::testing
