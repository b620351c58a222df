// Point types and handle constraints on hand-made outlines: the circle
// tangent, automatic and tangent controls, control drags under each type,
// transforming the selection and components, setting and assigning types,
// the component check and tidying.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kip/model/path_select.h"
#include "kip/runtime/failure.h"
#include "path_test_support.h"

namespace kip::testing {
namespace {

class PathPointTypesTest : public PathOpsTest {};

PathPoint P(double x, double y, uint16_t flags = 0) { return PathPoint{F(x), F(y), flags, 0, 0}; }
PathTriple T(PathPoint in, PathPoint a, PathPoint out) { return PathTriple{in, a, out}; }

double Angle(const FixPoint& v) { return std::atan2(double(v.y), double(v.x)) * 180 / M_PI; }

// An open contour of the given triples (appended whole).
Obj ContourOf(const std::vector<PathTriple>& triples, bool closed = false) {
  Obj c = NewCubicPath();
  for (const PathTriple& t : triples) Send<sel::PathInsertTriple_t>(c, -1, false, &t);
  if (closed) Send<sel::SetClosed_t>(c, true);
  return c;
}

Matrix Translate(double dx, double dy) {
  Matrix m;
  MatrixSetTranslate(&m, F(dx), F(dy));
  return m;
}

TEST_F(PathPointTypesTest, CircleTangent) {
  // Travel along a circle either way round, and the straight fallback.
  EXPECT_NEAR(Angle(CircleTangent({F(10), 0}, {0, F(10)}, {F(-10), 0})), 180, 0.5);
  EXPECT_NEAR(Angle(CircleTangent({F(-10), 0}, {0, F(10)}, {F(10), 0})), 0, 0.5);
  EXPECT_NEAR(Angle(CircleTangent({0, F(-10)}, {F(10), 0}, {0, F(10)})), 90, 0.5);
  EXPECT_NEAR(Angle(CircleTangent({F(3), F(4)}, {F(-4), F(3)}, {F(-3), F(-4)})), Angle({F(-3), F(-4)}), 1);
  const FixPoint straight = CircleTangent({0, 0}, {F(5), F(5)}, {F(9), F(9)});
  EXPECT_EQ(straight.x, F(4));
  EXPECT_EQ(straight.y, F(4));
  // A circle too large: the direction to the third point; huge vectors are
  // halved until they fit.
  const FixPoint flat = CircleTangent({F(-20000), 0}, {0, F(0.01)}, {F(20000), 0});
  EXPECT_EQ(flat.x, F(20000));
  const FixPoint far = CircleTangent({0, 0}, {F(-30000), 0}, {F(30000), 0});
  EXPECT_LE(std::abs(far.x), 0x5A810000);
  EXPECT_GT(far.x, 0);
}

TEST_F(PathPointTypesTest, ControlDrags) {
  struct Case {
    const char* what;
    uint16_t type;
    uint32_t options;
    PathTriple before;
    Matrix drag;  // applied to the outgoing control
    PathPoint in, out;
  };
  const Matrix up = Translate(0, 10);
  const std::vector<Case> cases = {
      {"corner: only the control", kPointCorner, 0, T(P(-10, 0), P(0, 0), P(20, 0, kPointAutoControl)), up,
       P(-10, 0), P(20, 10)},
      {"curve: the other keeps its length", kPointCurve, 0, T(P(-10, 0), P(0, 0), P(20, 0)), up, P(-8.944272, -4.472136),
       P(20, 10)},
      {"curve: equal lengths", kPointCurve, 1, T(P(-10, 0), P(0, 0), P(20, 0)), up, P(-20, -10), P(20, 10)},
      {"untyped: nothing moves", 0, 0, T(P(-10, 0), P(0, 0), P(20, 0)), up, P(-10, 0), P(20, 0)},
      {"tangent without neighbours", kPointTangent, 0, T(P(-10, 0), P(0, 0), P(20, 0)), up, P(-10, 0), P(20, 0)},
  };
  for (const Case& c : cases) {
    PathTriple t = c.before;
    t.anchor.flags = c.type;
    Obj path = PathOf(Char(1));
    Send<sel::MListDelAll_t>(Send<sel::GetPathList_t>(path));
    CompPathAppend(path, ContourOf({t}));
    PathTriple out;
    ASSERT_TRUE(TripleMovePart(path, nullptr, 0, 2, c.options, &c.drag, &out, false)) << c.what;
    EXPECT_NEAR(FixedToDouble(out.in.x), FixedToDouble(c.in.x), 1e-4) << c.what;
    EXPECT_NEAR(FixedToDouble(out.in.y), FixedToDouble(c.in.y), 1e-4) << c.what;
    EXPECT_NEAR(FixedToDouble(out.out.x), FixedToDouble(c.out.x), 1e-4) << c.what;
    EXPECT_NEAR(FixedToDouble(out.out.y), FixedToDouble(c.out.y), 1e-4) << c.what;
    EXPECT_FALSE(out.out.flags & kPointAutoControl) << c.what;
  }
  // No matrix computes nothing; part 3 is no control.
  PathTriple out;
  EXPECT_FALSE(TripleMovePart(PathOf(Char(1)), nullptr, 0, 2, 0, nullptr, &out, false));
  EXPECT_FALSE(TripleMovePart(PathOf(Char(1)), nullptr, 0, 3, 0, &MatrixFixedIdentity(), &out, false));
  EXPECT_FALSE(TripleMovePart(PathOf(Char(1)), nullptr, 5, 1, 0, &MatrixFixedIdentity(), &out, false));
}

TEST_F(PathPointTypesTest, TangentControlsFollowTheLine) {
  // Line from (-10, 0) into a tangent point at (0, 0), then a curve: a drag
  // of the outgoing control is projected onto the line's direction.
  Obj path = PathOf(Char(1));
  CompPathAppend(path, ContourOf({T(P(-10, 0), P(-10, 0), P(-10, 0)), T(P(0, 0), P(0, 0, kPointTangent), P(5, 0)),
                                  T(P(10, 5), P(10, 10), P(10, 10))}));
  PathTriple out;
  const Matrix m = Translate(3, 4);  // to (8, 4): 8 along the line
  TripleMovePart(path, nullptr, 1, 2, 0, &m, &out, false);
  EXPECT_EQ(out.out.x, F(8));
  EXPECT_EQ(out.out.y, 0);
  const Matrix back = Translate(-20, 0);  // behind the anchor: length 0
  TripleMovePart(path, nullptr, 1, 2, 0, &back, &out, false);
  EXPECT_EQ(out.out.x, 0);
  EXPECT_EQ(out.out.y, 0);
}

TEST_F(PathPointTypesTest, AutomaticControls) {
  const uint16_t a = kPointAutoControl;
  // A curve point between neighbours on a straight line through it: its
  // automatic controls lie along that line.
  Obj path = PathOf(Char(1));
  CompPathAppend(path, ContourOf({T(P(0, 0), P(0, 0, kPointCorner), P(0, 0)),
                                  T(P(0, 0, a), P(50, 50, kPointCurve), P(0, 0, a)),
                                  T(P(100, 100), P(100, 100, kPointCorner), P(100, 100))}));
  PathTriple out;
  ASSERT_TRUE(TripleMoveAnchor(path, nullptr, 1, nullptr, &out, false));
  const double len = 25559 / 65536.0 * std::hypot(50, 50);
  EXPECT_NEAR(FixedToDouble(out.out.x), 50 + len / std::sqrt(2), 1e-3);
  EXPECT_NEAR(FixedToDouble(out.out.y), 50 + len / std::sqrt(2), 1e-3);
  EXPECT_NEAR(FixedToDouble(out.in.x), 50 - len / std::sqrt(2), 1e-3);
  // A corner next to a non-curve neighbour keeps its automatic control on
  // the anchor.
  Obj corner = PathOf(Char(2));
  CompPathAppend(corner, ContourOf({T(P(0, 0), P(0, 0, kPointCorner), P(7, 7, a)),
                                    T(P(20, 0), P(20, 0, kPointCorner), P(20, 0))}));
  ASSERT_TRUE(TripleMoveAnchor(corner, nullptr, 0, nullptr, &out, false));
  EXPECT_EQ(out.out.x, 0);
  EXPECT_EQ(out.out.y, 0);

  // Moving a selected anchor between unselected curve points with automatic
  // controls re-aims theirs through the pass that ends the transform.
  Obj three = PathOf(Char(3));
  CompPathAppend(three, ContourOf({T(P(0, 0), P(0, 0, kPointCorner), P(0, 0)),
                                   T(P(0, 0, a), P(50, 20, kPointCurve), P(0, 0, a)),
                                   T(P(0, 0), P(100, 0, kPointCorner | kPointSelected), P(0, 0)),
                                   T(P(0, 0, a), P(150, 20, kPointCurve), P(0, 0, a)),
                                   T(P(200, 0), P(200, 0, kPointCorner), P(200, 0))}));
  PathTransformSelection(three, kKeySelection, 0, Translate(0, 40), nullptr);
  EXPECT_EQ(Triple(three, 2).anchor.y, F(40));
  const PathTriple left = Triple(three, 1);
  // The circle through (0,0), (50,20), (100,40) is a line: the control
  // points along it, towards the moved anchor.
  EXPECT_NEAR(double(left.out.y - left.anchor.y) / double(left.out.x - left.anchor.x), 0.4, 1e-3);
}

TEST_F(PathPointTypesTest, TransformingOnePartAndTheCornerTurn) {
  const int32_t key = PathPartKey();
  struct Case {
    const char* what;
    uint16_t flags;
    Matrix drag;
    uint16_t typeAfter;
  };
  // A curve point with its incoming control on the anchor; the outgoing
  // one is dragged.
  const std::vector<Case> cases = {
      {"0x0010: both on the anchor, a corner", kPointCurve | 0x0010, Translate(-20, 0), kPointCorner},
      {"0x0010: controls apart, stays a curve", kPointCurve | 0x0010, Translate(0, 5), kPointCurve},
      {"no 0x0010: stays a curve", kPointCurve, Translate(-20, 0), kPointCurve},
  };
  for (const Case& c : cases) {
    Obj path = PathOf(Char(1));
    Send<sel::MListDelAll_t>(Send<sel::GetPathList_t>(path));
    CompPathAppend(path, ContourOf({T(P(0, 0), P(0, 0, c.flags), P(20, 0))}));
    PathTransformSelection(path, key, MakeSelectionWord(0, 2), c.drag, nullptr);
    const PathTriple t = Triple(path, 0);
    EXPECT_EQ(t.anchor.flags & (kPointTypeMask), c.typeAfter) << c.what;
  }
  // Selection part 1 (the anchor) moves the three points; words beyond the
  // path change nothing.
  Obj path = PathOf(Char(2));
  CompPathAppend(path, ContourOf({T(P(-5, 0), P(0, 0, kPointCorner), P(5, 0))}));
  PathTransformSelection(path, key, MakeSelectionWord(0, 1), Translate(1, 2), nullptr);
  EXPECT_EQ(Triple(path, 0).in.x, F(-4));
  EXPECT_EQ(Triple(path, 0).out.y, F(2));
  const PathTriple before = Triple(path, 0);
  for (uint32_t word : {MakeSelectionWord(1, 1), MakeSelectionWord(0, 5), MakeSelectionWord(0x8000 | 2, 4),
                        MakeSelectionWord(0x8000, 9)}) {
    PathTransformSelection(path, key, word, Translate(50, 50), nullptr);
  }
  PathTransformSelection(path, 12345, 0, Translate(50, 50), nullptr);
  const PathTriple after = Triple(path, 0);
  EXPECT_TRUE(before.in == after.in && before.anchor == after.anchor && before.out == after.out);
}

TEST_F(PathPointTypesTest, TransformingComponents) {
  const int32_t key = PathPartKey();
  Obj base = Char(1);
  CompPathAppend(PathOf(base), Square(0, 0, 10));
  Obj path = PathOf(Char(2));
  CompPathAppend(path, Square(0, 0, 10));
  CompPathAppend(path, NewCharCompPath(font_, Translate(100, 0), 1));
  Obj comp = PathComponentAt(path, 1);
  FixRect own, box;
  // Selection part 4 (the whole component: its outline was hit): the
  // caller's matrix.
  PathTransformSelection(path, key, MakeSelectionWord(0x8000 | 1, 4), Translate(5, 6), nullptr);
  Send<sel::FindCompBBox_t>(comp, &own, &box);
  EXPECT_EQ(box.left, F(105));
  EXPECT_EQ(box.bottom, F(6));
  // A corner follows the matrix, the opposite corner stays.
  FixPoint corners[4];
  Matrix m;
  Send<sel::GetMatrix_t>(comp, &m, nullptr);
  MatrixTransformRect(m, own, corners);
  PathTransformSelection(path, key, MakeSelectionWord(0x8000 | 1, 0), Translate(-5, -2), nullptr);
  Send<sel::GetMatrix_t>(comp, &m, nullptr);
  FixPoint now[4];
  MatrixTransformRect(m, own, now);
  EXPECT_NEAR(FixedToDouble(now[0].x), FixedToDouble(corners[0].x) - 5, 1e-3);
  EXPECT_NEAR(FixedToDouble(now[0].y), FixedToDouble(corners[0].y) - 2, 1e-3);
  EXPECT_NEAR(FixedToDouble(now[2].x), FixedToDouble(corners[2].x), 1e-3);
  EXPECT_NEAR(FixedToDouble(now[2].y), FixedToDouble(corners[2].y), 1e-3);

  // The whole path with a list of characters transformed too: a reference
  // to one of them keeps its place.
  Obj characters = Send<sel::NewMList_t>(kClass_MList);
  MListInsLast(characters, base);
  Send<sel::GetMatrix_t>(comp, &m, nullptr);
  const Matrix scale = [] {
    Matrix s;
    MatrixSetScale(&s, F(2), F(2));
    return s;
  }();
  PathTransformSelection(path, kKeyWholePath, 0, scale, characters);
  Matrix after;
  Send<sel::GetMatrix_t>(comp, &after, nullptr);
  FixPoint p;
  MatrixTransformPoint(after, F(10), F(10), &p);  // base scaled too: its (5, 5) lands where (10, 10) did
  FixPoint q;
  MatrixTransformPoint(m, F(5), F(5), &q);
  EXPECT_NEAR(FixedToDouble(p.x), 2 * FixedToDouble(q.x), 1e-3);
  EXPECT_EQ(Triple(path, 2).anchor.x, F(20));
  ObjectFree(characters);
}

TEST_F(PathPointTypesTest, SettingAndAssigningTypes) {
  const uint16_t a = kPointAutoControl;
  Obj path = PathOf(Char(1));
  CompPathAppend(path, ContourOf({T(P(-10, 0), P(0, 0), P(10, 0.1)),                  // smooth: curve
                                  T(P(20, 0), P(20, 0), P(20, 0)),                    // retracted: corner
                                  T(P(30, 10), P(30, 10), P(40, 20)),                 // line in, curve on along it: tangent
                                  T(P(40, 20, a), P(40, 30), P(40, 30, a)),
                                  T(P(55, 40), P(50, 40), P(55, 40.1))}));  // a cusp: corner
  PathAssignPointTypes(path);
  EXPECT_EQ(Triple(path, 0).anchor.flags & kPointTypeMask, kPointCurve);
  EXPECT_EQ(Triple(path, 1).anchor.flags & kPointTypeMask, kPointCorner);
  EXPECT_EQ(Triple(path, 2).anchor.flags & kPointTypeMask, kPointTangent);
  EXPECT_EQ(Triple(path, 3).anchor.flags & kPointTypeMask, kPointCorner);
  EXPECT_EQ(Triple(path, 4).anchor.flags & kPointTypeMask, kPointCorner);
  EXPECT_TRUE(IsSmoothTriple({F(-1), 0}, {0, 0}, {F(1), F(0.05)}));
  EXPECT_FALSE(IsSmoothTriple({F(1), 0}, {0, 0}, {F(1), F(0.05)}));
  // A control on the anchor: smooth only when both are.
  EXPECT_FALSE(IsSmoothTriple({0, 0}, {0, 0}, {F(1), 0}));
  EXPECT_FALSE(IsSmoothTriple({F(-1), 0}, {0, 0}, {0, 0}));
  EXPECT_TRUE(IsSmoothTriple({0, 0}, {0, 0}, {0, 0}));

  // Every answer is the measured one (each control's distance from the
  // other arm's line against the tolerance times its own arm): in line,
  // on either side of the tolerance's edge and on it, near and far, small
  // and at the ends of the coordinate range.
  auto measured = [](const FixPoint& p0, const FixPoint& p1, const FixPoint& p2) {
    const double tol = kSmoothTolerance / 65536.0;
    if (p0.x == p1.x && p0.y == p1.y) return p2.x == p1.x && p2.y == p1.y;
    if (p2.x == p1.x && p2.y == p1.y) return false;
    const double dot = (double(p0.x) - p1.x) * (double(p2.x) - p1.x) + (double(p0.y) - p1.y) * (double(p2.y) - p1.y);
    if (dot > 0) return false;
    auto toLine = [](const FixPoint& p, const FixPoint& a, const FixPoint& b) {
      const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
      return std::fabs((double(p.x) - a.x) * dy - (double(p.y) - a.y) * dx) / std::hypot(dx, dy);
    };
    auto dist = [](const FixPoint& a, const FixPoint& b) { return std::hypot(double(a.x) - b.x, double(a.y) - b.y); };
    return toLine(p0, p1, p2) <= tol * dist(p0, p1) && toLine(p2, p1, p0) <= tol * dist(p2, p1);
  };
  std::mt19937 rng(11);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  auto fix = [](double v) { return static_cast<Fixed>(std::clamp<int64_t>(std::llround(v), INT32_MIN, INT32_MAX)); };
  const double sinEdge = kSmoothTolerance / 65536.0;
  int smooth = 0;
  for (int i = 0; i < 200000; ++i) {
    const int kind = i % 5;
    const int64_t reach = kind == 4 ? INT32_MAX / 2 : kind == 3 ? 64 : 1 << 26;
    const FixPoint a{fix(double(pick(-reach, reach))), fix(double(pick(-reach, reach)))};
    const double len0 = double(pick(1, reach)), len2 = double(pick(1, reach));
    const double angle = std::uniform_real_distribution<double>(0, 6.283185307179586)(rng);
    // The second arm turned from straight on by an angle whose sine is at,
    // near or well off the tolerance, or not turned at all.
    double s = kind == 0 ? 0 : sinEdge * (1 + std::uniform_real_distribution<double>(-1e-6, 1e-6)(rng));
    if (kind == 2) s = std::uniform_real_distribution<double>(0, 3 * sinEdge)(rng);
    const double turn = angle + 3.141592653589793 + std::asin(std::min(1.0, s)) * (pick(0, 1) ? 1 : -1);
    const FixPoint p0{fix(a.x + len0 * std::cos(angle)), fix(a.y + len0 * std::sin(angle))};
    const FixPoint p2{fix(a.x + len2 * std::cos(turn)), fix(a.y + len2 * std::sin(turn))};
    const bool want = measured(p0, a, p2);
    smooth += want;
    ASSERT_EQ(IsSmoothTriple(p0, a, p2), want) << i << ": " << p0.x << "," << p0.y << " " << a.x << "," << a.y << " "
                                              << p2.x << "," << p2.y;
  }
  EXPECT_GT(smooth, 20000);
  EXPECT_LT(smooth, 180000);

  // One named triple: new type, automatic controls, the answer's code and flag.
  PointEditResult r{PathPartKey(), 1, 0, 0};
  PathSetPointType(path, kPointCurve | kRequestAutoControls | kRequestCode2 | kRequestFlag, &r);
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.flag, 1);
  PathTriple t = Triple(path, 1);
  EXPECT_EQ(t.anchor.flags, kPointCurve | kPointSelected);
  EXPECT_TRUE(t.in.flags & a);
  // The selection: keep the current type (0x0001), keep automatic controls.
  PointEditResult all{kKeySelection, 0, 0, 0};
  PathSetPointType(path, 0x0001 | kRequestKeepAuto, &all);
  EXPECT_EQ(Triple(path, 3).anchor.flags & kPointTypeMask, kPointCorner);  // not selected: untouched
  EXPECT_EQ(Triple(path, 1).anchor.flags & kPointTypeMask, kPointCurve);
  EXPECT_TRUE(Triple(path, 1).out.flags & a);
  // Other keys, or a triple beyond the path: nothing.
  PointEditResult none{77, 1, 0, 0};
  PathSetPointType(path, kPointTangent, &none);
  PointEditResult beyond{PathPartKey(), 40, 0, 0};
  PathSetPointType(path, kPointTangent, &beyond);
  EXPECT_EQ(Triple(path, 1).anchor.flags & kPointTypeMask, kPointCurve);

  PathResetPointFlags(path, nullptr, 0x7);
  EXPECT_EQ(Triple(path, 1).anchor.flags, 0);
  EXPECT_EQ(Triple(path, 3).in.flags, 0);
}

TEST_F(PathPointTypesTest, AssigningTypesReadsContoursAsTheTripleWalkDoes) {
  // The same contours typed inside a plain composite path (read straight
  // from their records) and one level down in a nested one (the general
  // triple walk) end with the same records: neighbours wrap round the
  // closed contour only, and a typed anchor keeps its type.
  const uint16_t typed = kPointCorner;
  const std::vector<PathTriple> shape{T(P(0, 0), P(0, 0), P(0, -10)),  // on from the last anchor's line: tangent when closed
                                      T(P(10, -10), P(10, -10), P(20, -20)),
                                      T(P(30, -20), P(40, -20, typed), P(50, -20)),
                                      T(P(60, 0), P(60, 0), P(60, 0)),
                                      T(P(10, 20), P(0, 20), P(-10, 20))};  // curve
  for (bool closed : {false, true}) {
    Obj plain = NewCompPathObject();
    Obj nested = NewCompPathObject();
    Obj inner = NewCompPathObject();
    HeldRef heldPlain(plain), heldNested(nested);
    CompPathAppend(plain, ContourOf(shape, closed));
    CompPathAppend(plain, ContourOf({T(P(1, 1), P(2, 2), P(3, 3))}, closed));
    CompPathAppend(inner, ContourOf(shape, closed));
    CompPathAppend(inner, ContourOf({T(P(1, 1), P(2, 2), P(3, 3))}, closed));
    CompPathAppend(nested, inner);
    PathAssignPointTypes(plain);
    PathAssignPointTypes(nested);
    for (int32_t k = 0; k < 2; ++k) {
      Obj a = MListAt(Send<sel::GetPathList_t>(plain), k);
      Obj b = MListAt(Send<sel::GetPathList_t>(inner), k);
      ASSERT_EQ(PointArrayCount(a), PointArrayCount(b));
      EXPECT_TRUE(std::equal(PointArrayRecords(a), PointArrayRecords(a) + PointArrayCount(a), PointArrayRecords(b)))
          << closed << " " << k;
    }
    const PathPoint* r = PointArrayRecords(MListAt(Send<sel::GetPathList_t>(plain), 0));
    EXPECT_EQ(r[0].flags & kPointTypeMask, closed ? kPointTangent : kPointCorner);
    EXPECT_EQ(r[6].flags & kPointTypeMask, typed);
    EXPECT_EQ(r[12].flags & kPointTypeMask, kPointCurve);
  }
}

TEST_F(PathPointTypesTest, TidyChecksComponents) {
  Obj a = Char(1);
  Obj b = Char(2);
  CompPathAppend(PathOf(a), Square(0, 0, 10));
  CompPathAppend(PathOf(a), NewCharCompPath(font_, MatrixFixedIdentity(), 2));
  CompPathAppend(PathOf(a), NewCharCompPath(font_, MatrixFixedIdentity(), 999));  // no such character
  PathTidy(PathOf(a), font_);
  EXPECT_EQ(MListSize(Send<sel::GetPathList_t>(PathOf(a))), 2);
  // b refers back to a: a cycle, 11202.
  CompPathAppend(PathOf(b), NewCharCompPath(font_, MatrixFixedIdentity(), 1));
  const CaughtFailure f = CatchFailure([&] { PathTidy(PathOf(a), font_); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 11202);
  // A reference to the character itself.
  Obj self = Char(3);
  CompPathAppend(PathOf(self), NewCharCompPath(font_, MatrixFixedIdentity(), 3));
  EXPECT_EQ(CatchFailure([&] { PathTidy(PathOf(self), font_); }).code, 11202);
}

TEST_F(PathPointTypesTest, TidyTypesAndLinesUpControls) {
  Obj path = PathOf(Char(1));
  // A nearly smooth point (2 degrees off) becomes a curve point with its
  // controls on one line, each keeping its length.
  const double off = 2 * M_PI / 180;
  CompPathAppend(path, ContourOf({T(P(-10, 0), P(-10, -10), P(-10, -10)),
                                  T(P(-10, 0), P(0, 0), P(20 * std::cos(off), 20 * std::sin(off))),
                                  T(P(30, 20), P(30, 30), P(30, 30))}));
  PathTidy(path, nullptr);
  const PathTriple t = Triple(path, 1);
  EXPECT_EQ(t.anchor.flags & kPointTypeMask, kPointCurve);
  const double cross = double(t.in.x - t.anchor.x) * (t.out.y - t.anchor.y) -
                       double(t.in.y - t.anchor.y) * (t.out.x - t.anchor.x);
  EXPECT_NEAR(cross / 65536.0 / 65536.0, 0, 0.01);
  EXPECT_NEAR(std::hypot(FixedToDouble(t.out.x), FixedToDouble(t.out.y)), 20, 1e-3);
  EXPECT_NEAR(std::hypot(FixedToDouble(t.in.x), FixedToDouble(t.in.y)), 10, 1e-3);
  // Tidying again changes nothing.
  Obj copy = ObjectRetain(Send<sel::Clone_t>(path));
  PathTidy(path, nullptr);
  for (int32_t i = 0; i < 3; ++i) {
    const PathTriple x = Triple(path, i), y = Triple(copy, i);
    EXPECT_TRUE(x.in == y.in && x.anchor == y.anchor && x.out == y.out) << i;
  }
  ObjectRelease(copy);
  // Empty outlines and one-point contours.
  Obj odd = PathOf(Char(2));
  Obj one = NewCubicPath();
  Send<sel::Moveto_t>(one, F(1), F(1));
  CompPathAppend(odd, Finished(one));
  CompPathAppend(odd, NewCubicPath());
  PathTidy(odd, font_);
  PathTidy(PathOf(Char(3)), font_);
  EXPECT_EQ(Triple(odd, 0).anchor.x, F(1));
}

}  // namespace
}  // namespace kip::testing
