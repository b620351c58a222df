// Auto trace: the edge follower's boundaries on small pictures, its limits,
// the post-processing steps, and DejaVu Sans glyphs rendered in mono by
// FreeType, traced and rendered again.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "geom_test_util.h"
#include "kip/geometry/fitting/autotrace.h"
#include "kip/geometry/fitting/cfit.h"
#include "kip/geometry/fitting/cfit_context.h"
#include "kip/model/bitmap.h"
#include "kip/model/bitmap_objects.h"
#include "kip/model/paths.h"
#include "kip/runtime/list.h"
#include "kip/testing/oracles.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using geomtest::Raised;

// A picture from text rows ('#' ink), top row first.
struct Pic {
  std::vector<uint8_t> bytes;
  AutotracePicture pic;
};
Pic FromRows(const std::vector<std::string>& rows) {
  Pic p;
  const int w = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  p.pic.width = w;
  p.pic.height = static_cast<int>(rows.size());
  p.pic.rowBytes = (w + 7) / 8;
  p.bytes.assign(static_cast<size_t>(p.pic.rowBytes) * rows.size() + 1, 0);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t x = 0; x < rows[r].size(); ++x)
      if (rows[r][x] == '#') p.bytes[r * p.pic.rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  p.pic.rows = p.bytes.data();
  p.pic.size = static_cast<int64_t>(p.pic.rowBytes) * p.pic.height;
  return p;
}

Pic Filled(int w, int h, bool (*ink)(int x, int y, int w, int h)) {
  std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (ink(x, y, w, h)) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
  return FromRows(rows);
}

std::vector<Obj> Members(Obj comp) {
  std::vector<Obj> out;
  if (!comp) return out;
  Obj list = Send<sel::GetPathList_t>(comp);
  const int32_t n = Send<sel::MListSize_t>(list);
  for (int32_t i = 0; i < n; ++i) out.push_back(Send<sel::MListAt_t>(list, i));
  return out;
}

std::vector<PathTriple> Triples(Obj contour) {
  std::vector<PathTriple> t(static_cast<size_t>(Send<sel::PathCountTriples_t>(contour)));
  for (size_t i = 0; i < t.size(); ++i) Send<sel::PathGetTriple_t>(contour, static_cast<int32_t>(i), &t[i]);
  return t;
}

bool SamePoint(const PathPoint& a, const PathPoint& b) { return a.x == b.x && a.y == b.y; }

double SignedArea(const std::vector<PathTriple>& t) {
  double a = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const PathPoint& p = t[i].anchor;
    const PathPoint& q = t[(i + 1) % t.size()].anchor;
    a += FixedToDouble(p.x) * FixedToDouble(q.y) - FixedToDouble(q.x) * FixedToDouble(p.y);
  }
  return a / 2;
}

// Renders the traced contours (units times `scale` pixels, (ox, oy) the
// picture's lower-left pixel corner) into a w x h ink map, rows top first.
std::vector<uint8_t> Render(Obj comp, double scale, double ox, double oy, int w, int h) {
  std::vector<FT_Vector> pts;
  std::vector<char> tags;
  std::vector<short> ends;
  auto add = [&](const PathPoint& p, char tag) {
    pts.push_back({std::lround((FixedToDouble(p.x) * scale - ox) * 64), std::lround((FixedToDouble(p.y) * scale - oy) * 64)});
    tags.push_back(tag);
  };
  for (Obj m : Members(comp)) {
    const std::vector<PathTriple> t = Triples(m);
    if (t.size() < 2) continue;
    for (size_t i = 0; i < t.size(); ++i) {
      add(t[i].anchor, FT_CURVE_TAG_ON);
      const PathTriple& nx = t[(i + 1) % t.size()];
      add(t[i].out, FT_CURVE_TAG_CUBIC);
      add(nx.in, FT_CURVE_TAG_CUBIC);
    }
    ends.push_back(static_cast<short>(pts.size() - 1));
  }
  std::vector<uint8_t> gray(static_cast<size_t>(w) * h, 0);
  if (ends.empty()) return gray;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return gray;
  FT_Outline o{};
  o.n_points = static_cast<decltype(o.n_points)>(pts.size());
  o.n_contours = static_cast<decltype(o.n_contours)>(ends.size());
  o.points = pts.data();
  o.tags = tags.data();
  o.contours = reinterpret_cast<decltype(o.contours)>(ends.data());
  FT_Bitmap bm{};
  bm.rows = static_cast<unsigned>(h);
  bm.width = static_cast<unsigned>(w);
  bm.pitch = w;
  bm.buffer = gray.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Outline_Get_Bitmap(lib, &o, &bm);
  FT_Done_FreeType(lib);
  for (uint8_t& g : gray) g = g >= 128 ? 1 : 0;
  return gray;
}

// potrace on one picture (as a PBM file): its contour and anchor counts
// (from its SVG) and its own rendering of the result (PGM, same size).
// Both runs join ink pixels that touch only at a corner ("-z black"), as
// the tracer's edge follower does; potrace's own default decides each such
// corner by the colour around it, which splits or joins narrow gaps
// differently (a gap closing to a diagonal of paper pixels is one hole
// here).
struct PotraceResult {
  bool ok = false;
  size_t contours = 0, anchors = 0;
  std::vector<uint8_t> ink;  // rows top first, 1 ink
};
PotraceResult RunPotrace(const std::string& tool, const FT_Bitmap& bm, const std::string& stem) {
  PotraceResult r;
  const std::string pbm = ::testing::TempDir() + stem + ".pbm";
  {
    FILE* f = std::fopen(pbm.c_str(), "wb");
    if (!f) return r;
    std::fprintf(f, "P4\n%u %u\n", bm.width, bm.rows);
    const unsigned rowBytes = (bm.width + 7) / 8;
    for (unsigned y = 0; y < bm.rows; ++y) std::fwrite(bm.buffer + y * bm.pitch, 1, rowBytes, f);
    std::fclose(f);
  }
  bool ok = false;
  const std::string svg = RunCommand("'" + tool + "' -z black -b svg -o - '" + pbm + "'", &ok);
  if (!ok) return r;
  // Every moveto starts a contour; a curveto takes six numbers a segment,
  // a lineto two.
  char command = 0;
  size_t numbers = 0;
  auto flush = [&] {
    if (command == 'c' || command == 'C') r.anchors += numbers / 6;
    if (command == 'l' || command == 'L') r.anchors += numbers / 2;
    numbers = 0;
  };
  const size_t at = svg.find("<path");
  for (size_t i = at == std::string::npos ? svg.size() : at; i < svg.size(); ++i) {
    const char ch = svg[i];
    if (std::strchr("MmCcLlZz", ch) && i > 0 && (svg[i - 1] == ' ' || svg[i - 1] == '"' || svg[i - 1] == '\n' ||
                                                  std::isdigit(static_cast<unsigned char>(svg[i - 1])))) {
      flush();
      command = ch;
      if (ch == 'M' || ch == 'm') ++r.contours;
    } else if ((std::isdigit(static_cast<unsigned char>(ch)) || ch == '-') &&
               !std::isdigit(static_cast<unsigned char>(svg[i - 1])) && svg[i - 1] != '.' && svg[i - 1] != '-') {
      ++numbers;
    }
  }
  flush();
  const std::string pgm = ::testing::TempDir() + stem + ".pgm";
  RunCommand("'" + tool + "' -z black -b pgm -o '" + pgm + "' '" + pbm + "'", &ok);
  if (!ok) return r;
  FILE* f = std::fopen(pgm.c_str(), "rb");
  if (!f) return r;
  std::string head;
  int lines = 0;
  for (int ch; lines < 3 && (ch = std::fgetc(f)) != EOF;) {
    head.push_back(static_cast<char>(ch));
    if (ch == '\n') ++lines;  // magic, comment, size, depth
  }
  std::vector<uint8_t> px(static_cast<size_t>(bm.width) * bm.rows);
  const size_t got = std::fread(px.data(), 1, px.size(), f);
  std::fclose(f);
  if (got != px.size()) return r;
  for (uint8_t& v : px) v = v < 128 ? 1 : 0;
  r.ink = std::move(px);
  r.ok = true;
  return r;
}

CFitParams TraceParams(uint32_t pair) {
  int32_t size = 0;
  const uint8_t* bytes = CFitResource(1001, &size);
  return CFitScaleParams(CFitParamsFromBytes(bytes, size), pair);
}

class AutotraceTest : public ModelTest {};

TEST_F(AutotraceTest, BoundariesOfSmallPictures) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    size_t outer, holes;
  };
  const std::vector<Case> cases{
      {"empty", {}, 0, 0},
      {"one paper pixel", {"."}, 0, 0},
      {"single pixel", {"...", ".#.", "..."}, 0, 0},
      {"one-pixel spur", {"##"}, 0, 0},
      {"square", {"###", "###", "###"}, 1, 0},
      {"ring", {"#####", "#...#", "#...#", "#####"}, 1, 1},
      {"two squares", {"##..##", "##..##"}, 2, 0},
      // Two paper squares touching at a corner are two holes; a one-pixel
      // hole, like a single ink pixel, gives no contour.
      {"diagonal holes", {"######", "#..###", "#..###", "###..#", "###..#", "######"}, 1, 2},
      {"one-pixel hole", {"###", "#.#", "###"}, 1, 0},
      {"ink at the edges", {"#..#", "....", "#..#"}, 0, 0},
      {"letter U", {"#..#", "#..#", "####"}, 1, 0},
      {"nested rings", {"#######", "#.....#", "#.###.#", "#.#.#.#", "#.###.#", "#.....#", "#######"}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Pic p = FromRows(c.rows);
    const std::vector<AutotraceBoundary> b = AutotraceBoundaries(p.pic);
    size_t outer = 0, holes = 0;
    for (const AutotraceBoundary& x : b) {
      (x.hole ? holes : outer)++;
      ASSERT_GE(x.samples.size(), 4u);
      EXPECT_EQ(x.samples.front().x, x.samples.back().x);
      EXPECT_EQ(x.samples.front().y, x.samples.back().y);
    }
    EXPECT_EQ(outer, c.outer);
    EXPECT_EQ(holes, c.holes);
  }
  // The ring: the outer contour first (top row first), then the hole.
  const Pic ring = FromRows({"#####", "#...#", "#...#", "#####"});
  const std::vector<AutotraceBoundary> b = AutotraceBoundaries(ring.pic);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_FALSE(b[0].hole);
  EXPECT_TRUE(b[1].hole);
  // Square 3 x 3 in the plane (one-pixel border): the follower visits its
  // eight edge pixels once, clockwise from the top left.
  const Pic sq = FromRows({"###", "###", "###"});
  const std::vector<AutotraceBoundary> s = AutotraceBoundaries(sq.pic);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].samples.size(), 9u);
  EXPECT_EQ(s[0].samples[0].x, 1);
  EXPECT_EQ(s[0].samples[0].y, 3);
  EXPECT_EQ(s[0].samples[1].x, 2);
  EXPECT_EQ(s[0].samples[1].y, 3);
}

TEST_F(AutotraceTest, HostilePicturesNeverCrashOrHang) {
  // Checkerboards, rows shorter than the bounds claim, a 65,535-wide strip.
  const Pic checker = Filled(64, 64, [](int x, int y, int, int) { return ((x + y) & 1) == 0; });
  EXPECT_NO_THROW(AutotraceBoundaries(checker.pic));
  const Pic checker2 = Filled(64, 64, [](int x, int y, int, int) { return ((x / 2 + y / 2) & 1) == 0; });
  EXPECT_GE(AutotraceBoundaries(checker2.pic).size(), 1u);
  Pic shortRows = Filled(40, 40, [](int, int, int, int) { return true; });
  shortRows.pic.size = 5 * shortRows.pic.rowBytes + 2;  // five whole rows and a bit
  const std::vector<AutotraceBoundary> partial = AutotraceBoundaries(shortRows.pic);
  ASSERT_EQ(partial.size(), 1u);
  Pic wide;
  wide.pic.width = 65535;
  wide.pic.height = 2;
  wide.pic.rowBytes = (65535 + 7) / 8;
  wide.bytes.assign(static_cast<size_t>(wide.pic.rowBytes) * 2, 0xFF);
  wide.pic.rows = wide.bytes.data();
  wide.pic.size = static_cast<int64_t>(wide.bytes.size());
  // Its one contour is over 30,000 samples: refused, as is a picture of
  // more than 2^26 pixels and one whose samples would leave 16 bits.
  EXPECT_EQ(Raised([&] { AutotraceBoundaries(wide.pic); }), kAutotraceErrTooComplex);
  AutotracePicture huge;
  huge.width = 1 << 14;
  huge.height = (1 << 12) + 1;
  EXPECT_EQ(Raised([&] { AutotraceBoundaries(huge); }), kAutotraceErrTooComplex);
  const Pic sq = Filled(2000, 3, [](int, int, int, int) { return true; });
  EXPECT_EQ(Raised([&] { AutotraceTrace(sq.pic, TraceParams(AutotraceScalePair(4096, 200)),
                                        AutotraceScalePair(4096, 200), Matrix{}); }),
            kAutotraceErrTooComplex);
  // A 31,000-pixel square's boundary (7,750 on a side) is over the limit;
  // a 7,000-pixel one is not.
  Pic big = Filled(7750, 2, [](int, int, int, int) { return true; });
  big.pic.height = 7750;  // rows past the bytes read as paper: a 7750 x 2 bar
  EXPECT_NO_THROW(AutotraceBoundaries(big.pic));
  const Pic tall = Filled(3, 15600, [](int, int, int, int) { return true; });
  EXPECT_EQ(Raised([&] { AutotraceBoundaries(tall.pic); }), kAutotraceErrTooComplex);
  const Pic fine = Filled(3, 14000, [](int, int, int, int) { return true; });
  EXPECT_EQ(AutotraceBoundaries(fine.pic).size(), 1u);
  // Nonsense dimensions.
  AutotracePicture neg;
  neg.width = -3;
  neg.height = 2;
  EXPECT_NE(Raised([&] { AutotraceBoundaries(neg); }), 0);
}

TEST_F(AutotraceTest, TracedContoursOfSquaresAndRings) {
  const uint32_t pair = AutotraceScalePair(8, 1);
  const CFitParams params = TraceParams(pair);
  const Pic square = Filled(40, 40, [](int, int, int, int) { return true; });
  Obj traced = AutotraceTrace(square.pic, params, pair, Matrix{});
  ASSERT_NE(traced, nullptr);
  std::vector<Obj> m = Members(traced);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(Send<sel::IsClosed_t>(m[0]));
  // Its anchors lie on the ink's edge (0 .. 320 units), clockwise; a
  // corner moves 4 units out along its diagonal, so it ends 1.17 units in.
  const std::vector<PathTriple> t = Triples(m[0]);
  EXPECT_LT(SignedArea(t), 0);
  for (const PathTriple& p : t) {
    const double x = FixedToDouble(p.anchor.x), y = FixedToDouble(p.anchor.y);
    EXPECT_TRUE(std::abs(x) < 1.2 || std::abs(x - 320) < 1.2 || std::abs(y) < 1.2 || std::abs(y - 320) < 1.2)
        << x << "," << y;
  }
  EXPECT_NEAR(std::abs(SignedArea(t)), 320.0 * 320.0, 320.0 * 8);
  ObjectFree(traced);
  // A ring: two contours of opposite directions.
  const Pic ring = Filled(60, 60, [](int x, int y, int, int) {
    const double r = std::hypot(x - 29.5, y - 29.5);
    return r < 28 && r > 14;
  });
  traced = AutotraceTrace(ring.pic, params, pair, Matrix{});
  ASSERT_NE(traced, nullptr);
  m = Members(traced);
  ASSERT_EQ(m.size(), 2u);
  const double a0 = SignedArea(Triples(m[0])), a1 = SignedArea(Triples(m[1]));
  EXPECT_LT(a0 * a1, 0);
  ObjectFree(traced);
  // Nothing to trace: null.
  const Pic dot = FromRows({"...", ".#.", "..."});
  EXPECT_EQ(AutotraceTrace(dot.pic, params, pair, Matrix{}), nullptr);
}

TEST_F(AutotraceTest, TemplateBitmapIntoAnOutline) {
  // A 20 x 10 block of ink at (5, 3) in a template bitmap, traced at 8
  // units a pixel into an outline that already holds one contour.
  const FixRect bounds{FixedFromInt(0), FixedFromInt(0), FixedFromInt(39), FixedFromInt(29)};
  Obj bitmap = ObjectRetain(Send<sel::NewBitmap_t>(kClass_Bitmap, &bounds));
  BMFillRect(bitmap, FixRect{FixedFromInt(5), FixedFromInt(3), FixedFromInt(24), FixedFromInt(12)}, kBitmapModeInk);
  Obj outline = NewCompPathObject();
  Obj existing = NewCubicPath();
  CompPathAppend(outline, existing);
  const uint32_t pair = AutotraceScalePair(8, 1);
  EXPECT_TRUE(AutotraceBitmap(bitmap, TraceParams(pair), outline, pair, Matrix{}, [](void*) { return false; }, nullptr));
  const std::vector<Obj> m = Members(outline);
  ASSERT_EQ(m.size(), 2u);
  FixRect box;
  PathBBoxCalc(m[1], &box);
  int inked = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) inked += BitmapPixelAt(bitmap, x, y);
  EXPECT_EQ(inked, 200);
  EXPECT_NEAR(FixedToDouble(box.left), 5 * 8, 1.5);
  EXPECT_NEAR(FixedToDouble(box.right), 25 * 8, 1.5);
  EXPECT_NEAR(FixedToDouble(box.bottom), 3 * 8, 1.5);
  EXPECT_NEAR(FixedToDouble(box.top), 13 * 8, 1.5);
  // Cancelled at the first row: the failure passes and nothing is added.
  const CaughtFailure cancel = CatchFailure(
      [&] { AutotraceBitmap(bitmap, TraceParams(pair), outline, pair, Matrix{}, [](void*) { return true; }, nullptr); });
  EXPECT_TRUE(cancel.failed);
  EXPECT_EQ(cancel.code, 0);
  EXPECT_EQ(Members(outline).size(), 2u);
  // An empty bitmap adds nothing.
  const FixRect one{0, 0, 0, 0};
  Obj blank = ObjectRetain(Send<sel::NewBitmap_t>(kClass_Bitmap, &one));
  EXPECT_FALSE(AutotraceBitmap(blank, TraceParams(pair), outline, pair, Matrix{}, [](void*) { return false; }, nullptr));
  ObjectRelease(blank);
  ObjectRelease(bitmap);
  ObjectFree(outline);
}

TEST_F(AutotraceTest, ShiftAndSnapSteps) {
  // A straight square contour 0..100 (clockwise in y-up: up the left side).
  Obj c = NewCubicPath();
  auto fx = [](double v) { return DoubleToFixed(v); };
  PathProcs procs;
  CubicPathProcsInit(c, &procs);
  procs.move(fx(0), fx(0), &procs);
  procs.line(fx(3), fx(100), &procs);  // a 3-unit lean: snapped vertical
  procs.line(fx(100), fx(100), &procs);
  procs.line(fx(100), fx(0), &procs);
  procs.close(&procs);
  AutotraceSnapAxisLines(c, 4 * kFixedOne);
  std::vector<PathTriple> t = Triples(c);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].anchor.x, t[1].anchor.x);
  EXPECT_EQ(t[0].anchor.x, fx(1.5));
  // Every anchor moves 4 units to the left of the direction of travel
  // (outwards on a clockwise contour): the corner at (100, 100) goes
  // diagonally out.
  AutotraceShiftCorners(c, 4 * kFixedOne);
  t = Triples(c);
  EXPECT_NEAR(FixedToDouble(t[2].anchor.x), 100 + 4 / std::sqrt(2.0), 0.01);
  EXPECT_NEAR(FixedToDouble(t[2].anchor.y), 100 + 4 / std::sqrt(2.0), 0.01);
  ObjectFree(c);
  // The parameter scaling: values grow with num / den, tolerance + 1.
  int32_t size = 0;
  const CFitParams base = CFitParamsFromBytes(CFitResource(1001, &size), size);
  const CFitParams up = CFitScaleParams(base, AutotraceScalePair(2048, 300));
  EXPECT_EQ(up.tolerance, static_cast<int16_t>(std::lround(base.tolerance * 2048.0 / 300) + 1));
  const CFitParams same = CFitScaleParams(base, AutotraceScalePair(300, 2048));
  EXPECT_EQ(same.mergeDistance, std::max<int16_t>(1, base.mergeDistance));
  EXPECT_GE(same.tangentCount, 1);
}

// ---- the traced-segment fitter and the clean-up passes ----

CFitPoint Sample(int x, int y, uint8_t mark = kCFitPlain) {
  CFitPoint p;
  p.x = static_cast<int16_t>(x);
  p.y = static_cast<int16_t>(y);
  p.mark = mark;
  return p;
}

CFitContext TracedContext(std::vector<CFitPoint>& pts, int closed = 0, int16_t balance = 0) {
  int32_t size = 0;
  CFitParams params = CFitParamsFromBytes(CFitResource(1001, &size), size);
  // The tolerance the Auto Trace scaling gives the set at 2048 units per
  // 300 pixels.
  params = CFitScaleParams(params, AutotraceScalePair(2048, 300));
  params.balance = balance;
  CFitContext c;
  c.params = CFitClampParams(params);
  c.p = pts.data();
  c.count = static_cast<int16_t>(pts.size());
  // Traced samples are whole pixels of several units each (the scoring
  // walks the curve in steps of half a grain).
  c.grain = 8;
  c.closed = static_cast<int16_t>(closed);
  c.hopeless = static_cast<int16_t>(4 * c.params.tolerance);
  return c;
}

TEST_F(AutotraceTest, TracedSegmentConstructors) {
  // A quarter of a bowl from its leftmost point (98) down to its bottom
  // (130): one cubic, C1 straight below the start, C2 level with the end.
  std::vector<CFitPoint> arc;
  for (int k = 0; k <= 40; ++k) {
    const double a = 3.14159265358979 * (1 + k / 80.0);
    arc.push_back(Sample(static_cast<int>(std::lround(200 * std::cos(a))), static_cast<int>(std::lround(200 * std::sin(a)))));
  }
  arc.front().mark = kCFitVerticalExtremum;
  arc.back().mark = kCFitHorizontalExtremum;
  CFitContext c = TracedContext(arc);
  c.path = NewCubicPath();
  int16_t split = -1;
  EXPECT_EQ(CFitTraceSegment(c, 0, 40, &split), 1) << c.worst;
  EXPECT_EQ(c.c1.x, -200);
  EXPECT_LT(c.c1.y, -60);
  EXPECT_EQ(c.c2.y, -200);
  EXPECT_LT(c.c2.x, -60);
  ObjectFree(c.path);
  // A span of two samples between corners is a straight line.
  std::vector<CFitPoint> two{Sample(0, 0, kCFitCorner), Sample(30, 40, kCFitCorner), Sample(60, 40, kCFitCorner)};
  c = TracedContext(two);
  c.path = NewCubicPath();
  EXPECT_EQ(CFitTraceSegment(c, 0, 1, &split), 1);
  PathTriple t;
  Send<sel::PathGetTriple_t>(c.path, 0, &t);
  EXPECT_EQ(t.out.x, t.anchor.x);
  EXPECT_EQ(t.out.y, t.anchor.y);
  ObjectFree(c.path);
  // A nearly straight span between two horizontal extrema: horizontal
  // handles of at most 20 units pointing at the other end.
  std::vector<CFitPoint> flat;
  for (int k = 0; k <= 30; ++k) flat.push_back(Sample(10 * k, static_cast<int>(std::lround(6 * std::sin(3.14159 * k / 30)))));
  flat.front().mark = flat.back().mark = kCFitHorizontalExtremum;
  c = TracedContext(flat);
  c.path = NewCubicPath();
  EXPECT_EQ(CFitTraceSegment(c, 0, 30, &split), 1);
  EXPECT_EQ(c.c1.y, 0);
  EXPECT_GT(c.c1.x, 0);
  EXPECT_LE(c.c1.x, 20);
  EXPECT_EQ(c.c2.y, 0);
  EXPECT_LT(c.c2.x, 300);
  EXPECT_GE(c.c2.x, 280);
  CFitVec h1, h2;
  CFitExtremumHandles(c, CFitVec{0, 0}, CFitVec{300, 0}, kCFitHorizontalExtremum, kCFitVerticalExtremum, 10, 20, &h1, &h2);
  EXPECT_EQ(h1, (CFitVec{20, 0}));
  EXPECT_EQ(h2, (CFitVec{300, 20}));
  ObjectFree(c.path);
  // A span that no cubic fits (a zigzag) is split at a sample inside it,
  // which is first smoothed towards its neighbours.
  std::vector<CFitPoint> zig;
  for (int k = 0; k <= 40; ++k) zig.push_back(Sample(10 * k, (k / 5) % 2 ? 80 : 0));
  zig.front().mark = zig.back().mark = kCFitCorner;
  c = TracedContext(zig);
  c.path = NewCubicPath();
  EXPECT_EQ(CFitTraceSegment(c, 0, 40, &split), 0);
  EXPECT_GT(split, 0);
  EXPECT_LT(split, 40);
  ObjectFree(c.path);
}

TEST_F(AutotraceTest, CleanUpPasses) {
  // The middle of three anchors on one row in order goes.
  std::vector<CFitPoint> row{Sample(0, 0, kCFitCorner), Sample(10, 1, kCFitCorner), Sample(20, 0, kCFitCorner),
                             Sample(20, 50), Sample(20, 100, kCFitCorner)};
  CFitContext c = TracedContext(row);
  CFitTraceDropSteps(c);
  ASSERT_EQ(c.count, 4);
  EXPECT_EQ(c.p[1].x, 20);
  // A one-pixel jog of a long edge: the anchor on the jog between its row
  // neighbours is removed.
  std::vector<CFitPoint> jog{Sample(0, 0, kCFitCorner), Sample(10, 0), Sample(20, 3, kCFitCorner),
                             Sample(25, 3, kCFitCorner), Sample(40, 3), Sample(60, 3, kCFitCorner)};
  c = TracedContext(jog);
  const int16_t before = CFitAnchorCount(c);
  CFitTraceRemoveJogs(c);
  EXPECT_LT(CFitAnchorCount(c), before);
  // Serif feet whose bottoms differ by less than balance end at one height;
  // with balance 0 the pass does not run.
  auto feet = [] {
    return std::vector<CFitPoint>{Sample(0, 0, kCFitCorner),    Sample(25, 0),  Sample(50, 0, kCFitCorner),
                                  Sample(75, 2),                Sample(100, 3, kCFitCorner), Sample(125, 3),
                                  Sample(150, 3, kCFitCorner),  Sample(150, 50), Sample(150, 100, kCFitCorner),
                                  Sample(75, 100),              Sample(0, 100, kCFitCorner), Sample(0, 50)};
  };
  std::vector<CFitPoint> f1 = feet();
  c = TracedContext(f1, 1, 10);
  CFitTraceBalance(c);
  EXPECT_EQ(c.p[0].y, c.p[6].y);
  EXPECT_EQ(c.p[2].y, c.p[4].y);
  EXPECT_EQ(c.p[0].y, c.p[4].y);
  EXPECT_EQ(c.p[10].y, 100);
  std::vector<CFitPoint> f2 = feet();
  c = TracedContext(f2, 1, 0);
  CFitTraceCleanup(c);
  bool three = false;
  for (int i = 0; i < c.count; ++i) three |= c.p[i].y == 3;
  EXPECT_TRUE(three);
}

// Samples from (x, y) pairs; `marks` gives the anchors by index.
std::vector<CFitPoint> MarkedPolyline(const std::vector<std::pair<int, int>>& xy, const std::vector<std::pair<int, uint8_t>>& marks) {
  std::vector<CFitPoint> pts;
  for (const auto& [x, y] : xy) pts.push_back(Sample(x, y));
  for (const auto& [i, m] : marks) pts[static_cast<size_t>(i)].mark = m;
  return pts;
}

// The samples from (x0, y0) in `n` steps of (dx, dy), the start included.
void Steps(std::vector<std::pair<int, int>>& xy, int x0, int y0, int dx, int dy, int n) {
  for (int k = 0; k <= n; ++k) xy.push_back({x0 + k * dx, y0 + k * dy});
}

TEST_F(AutotraceTest, SegmentsEndingAtSmoothJointsWaitForTheNext) {
  // A quarter arc between two corners with a joint in its middle: the first
  // half waits when the joint is smooth (split 34 or smooth 2) and goes out
  // with the second, its second control in line with the second half's
  // first control; at a corner or tangent anchor it goes out at once.
  struct Case {
    uint8_t joint;
    bool held;
  };
  for (const Case& k : {Case{kCFitSplit, true}, Case{kCFitSmooth, true}, Case{kCFitCorner, false}, Case{kCFitTangent, false}}) {
    SCOPED_TRACE(static_cast<int>(k.joint));
    std::vector<CFitPoint> arc;
    for (int i = 0; i <= 40; ++i) {
      const double a = 3.14159265358979 * (1 + i / 80.0);
      arc.push_back(Sample(static_cast<int>(std::lround(200 * std::cos(a))), static_cast<int>(std::lround(200 * std::sin(a)))));
    }
    arc.front().mark = arc.back().mark = kCFitCorner;
    arc[20].mark = k.joint;
    CFitContext c = TracedContext(arc);
    c.path = NewCubicPath();
    int16_t split = -1;
    ASSERT_EQ(CFitTraceSegment(c, 0, 20, &split), 1);
    EXPECT_EQ(Send<sel::PathCountTriples_t>(c.path), k.held ? 0 : 1);
    EXPECT_EQ(c.pending, k.held);
    ASSERT_EQ(CFitTraceSegment(c, 20, 40, &split), 1);
    EXPECT_FALSE(c.pending);
    ASSERT_EQ(Send<sel::PathCountTriples_t>(c.path), 2);
    PathTriple joint;
    Send<sel::PathGetTriple_t>(c.path, 1, &joint);
    EXPECT_EQ(FixedToDouble(joint.anchor.x), arc[20].x);
    EXPECT_EQ(FixedToDouble(joint.anchor.y), arc[20].y);
    if (k.held) {
      // In line: the two arms point opposite ways along one line (within a
      // unit's rounding).
      const double ux = FixedToDouble(joint.in.x - joint.anchor.x), uy = FixedToDouble(joint.in.y - joint.anchor.y);
      const double vx = FixedToDouble(joint.out.x - joint.anchor.x), vy = FixedToDouble(joint.out.y - joint.anchor.y);
      const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
      ASSERT_GT(lu, 5);
      ASSERT_GT(lv, 5);
      EXPECT_LT(std::abs(ux * vy - uy * vx) / (lu * lv), 0.03);
      EXPECT_LT(ux * vx + uy * vy, 0);
    }
    ObjectFree(c.path);
  }
  // A long straight span after a joint that turns by 40 degrees (a split,
  // as the inner corner of a 'Z' is classified): lining its first control
  // up with the vertical segment before it would bow the span far off its
  // samples, so it stays straight and the joint goes out as a corner.
  {
    std::vector<std::pair<int, int>> xy;
    Steps(xy, 0, 0, 0, -7, 24);
    for (int k = 1; k <= 100; ++k)
      xy.push_back({static_cast<int>(std::lround(-4.5 * k)), -168 + static_cast<int>(std::lround(-5.36 * k))});
    std::vector<CFitPoint> zig = MarkedPolyline(xy, {{0, kCFitCorner}, {24, kCFitSplit}, {124, kCFitCorner}});
    zig[24].angle = 40;
    CFitContext c = TracedContext(zig);
    c.path = NewCubicPath();
    int16_t split = -1;
    ASSERT_EQ(CFitTraceSegment(c, 0, 24, &split), 1);
    EXPECT_TRUE(c.pending);
    ASSERT_EQ(CFitTraceSegment(c, 24, 124, &split), 1);
    EXPECT_FALSE(c.pending);
    ASSERT_EQ(Send<sel::PathCountTriples_t>(c.path), 2);
    PathTriple joint;
    Send<sel::PathGetTriple_t>(c.path, 1, &joint);
    EXPECT_EQ(joint.anchor.flags & kPointTypeMask, kPointCorner);
    // The first control within a unit or two of the span's chord.
    const double ex = -450, ey = -536, cx = FixedToDouble(joint.out.x), cy = FixedToDouble(joint.out.y) + 168;
    EXPECT_LT(std::abs(cx * ey - cy * ex) / std::hypot(ex, ey), 2.0) << cx << "," << cy;
    ObjectFree(c.path);
  }
  // A segment still waiting when the walk ends goes out as it stands.
  std::vector<CFitPoint> line{Sample(0, 0, kCFitCorner), Sample(40, 0), Sample(80, 0), Sample(120, 0), Sample(160, 0, kCFitSplit),
                              Sample(200, 0), Sample(240, 0, kCFitCorner)};
  CFitContext c = TracedContext(line);
  c.path = NewCubicPath();
  c.pending = true;
  c.pendAnchor = CFitVec{0, 0};
  c.pendC1 = CFitVec{10, 0};
  c.pendC2 = CFitVec{150, 0};
  CFitTraceReleasePending(c);
  EXPECT_FALSE(c.pending);
  EXPECT_EQ(Send<sel::PathCountTriples_t>(c.path), 1);
  CFitTraceReleasePending(c);
  EXPECT_EQ(Send<sel::PathCountTriples_t>(c.path), 1);
  ObjectFree(c.path);
}

TEST_F(AutotraceTest, FreeControlsAimedAndHeldNearTheirDirections) {
  // The tangent limit: a control 100 units from its anchor at an angle from
  // the estimate (100, 0) stays within 15 degrees (30 at a corner), moves
  // half way to the estimate's ray within 30 (45), else onto the ray (its
  // length by the fitter's truncating integer square root).
  struct Case {
    bool corner;
    CFitVec control, expected;
  };
  const std::vector<Case> cases{
      {false, {98, 17}, {98, 17}},   // 10 degrees
      {false, {94, 34}, {96, 17}},   // 20
      {false, {77, 64}, {100, 0}},   // 40
      {true, {94, 34}, {94, 34}},    // 20
      {true, {77, 64}, {88, 32}},    // 40
      {true, {50, 87}, {100, 0}},    // 60
      {true, {-50, 87}, {100, 0}},   // 120
  };
  for (const Case& k : cases) {
    CFitVec got = k.control;
    CFitLimitToTangent(&got, CFitVec{0, 0}, CFitVec{100, 0}, k.corner);
    EXPECT_EQ(got, k.expected) << k.corner << " " << k.control.x << "," << k.control.y;
  }
  CFitVec still{30, 40};
  CFitLimitToTangent(&still, CFitVec{0, 0}, CFitVec{0, 0}, false);
  EXPECT_EQ(still, (CFitVec{30, 40}));
  // Aiming keeps the distance from the anchor; a zero direction changes
  // nothing.
  EXPECT_EQ(CFitAimAlong(CFitVec{0, 5}, CFitVec{30, 40}, CFitVec{0, 0}), (CFitVec{0, 50}));
  EXPECT_EQ(CFitAimAlong(CFitVec{0, 0}, CFitVec{30, 40}, CFitVec{0, 0}), (CFitVec{30, 40}));
  // The eighth sample: near the chord and far from the control's arm, the
  // control turns towards it; on the arm's line it stays.
  CFitVec turned{100, 100};
  CFitAimAtEighth(&turned, CFitVec{0, 0}, CFitVec{50, 10}, CFitVec{0, 0}, CFitVec{400, 0});
  EXPECT_NEAR(std::hypot(turned.x, turned.y), std::hypot(100, 100), 3);
  EXPECT_LE(std::abs(turned.x * 10 - turned.y * 50), 100);
  CFitVec kept{100, 20};
  CFitAimAtEighth(&kept, CFitVec{0, 0}, CFitVec{50, 10}, CFitVec{0, 0}, CFitVec{400, 0});
  EXPECT_EQ(kept, (CFitVec{100, 20}));
}

TEST_F(AutotraceTest, StemsKeepTheirColumnAtANotchedFoot) {
  // The foot of a stem 100 pixels tall (7 units a pixel) where an arm
  // leaves it through a one-pixel notch: the corner of the notch lies a
  // column off the stem.
  //
  // The line pass keeps the anchor that ends the stem's exactly vertical
  // run, though it lies within a grain of the line to the notch: with the
  // run before the foot, and after it (the notch's corner first).
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> xy;
    int foot;
  };
  std::vector<std::pair<int, int>> arm{{427, 1498}, {427, 816}, {433, 816}};
  Steps(arm, 440, 823, 7, 7, 20);
  const std::vector<Case> cases{{"run before the foot", arm, 1},
                                {"run after the foot", {{433, 600}, {433, 816}, {427, 816}, {427, 1498}}, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::pair<int, uint8_t>> corners;
    for (int i : {0, k.foot - 1, k.foot, k.foot + 1, static_cast<int>(k.xy.size()) - 1}) corners.push_back({i, kCFitCorner});
    std::vector<CFitPoint> run = MarkedPolyline(k.xy, corners);
    CFitContext c = TracedContext(run);
    CFitLinePass(c);
    ASSERT_EQ(c.count, static_cast<int>(k.xy.size()));
    EXPECT_EQ(c.p[k.foot].x, 427);
    EXPECT_EQ(c.p[k.foot].y, 816);
    EXPECT_NE(c.p[k.foot].mark, kCFitPlain);
  }
  // The axis-line pass puts a nearly vertical stem on the column its
  // samples stand on, not half way to the notch's corner.
  {
    std::vector<std::pair<int, int>> xy;
    Steps(xy, 184, 956, 7, -7, 20);  // the arm down to the notch
    Steps(xy, 331, 823, 0, 7, 96);   // the stem up to (331, 1495)
    xy.push_back({331, 1498});
    xy.push_back({427, 1498});
    std::vector<CFitPoint> stem = MarkedPolyline(xy, {{0, kCFitCorner}, {20, kCFitCorner}, {118, kCFitCorner}, {119, kCFitCorner}});
    CFitContext c = TracedContext(stem);
    CFitAxisLinePass(c);
    std::vector<CFitPoint> anchors;
    for (int32_t i = 0; i < c.count; ++i)
      if (c.p[i].mark != kCFitPlain) anchors.push_back(c.p[i]);
    ASSERT_EQ(anchors.size(), 4u);
    EXPECT_EQ(anchors[1].x, 331) << "the stem's foot";
    EXPECT_EQ(anchors[2].x, 331) << "the stem's top";
  }
}

TEST_F(AutotraceTest, CleanUpOfExtremaOnFlats) {
  // Pass 1 on a vertical-tangent extremum A at (0, 50) between anchors B
  // and C.
  {
    // y turns back at A: a corner.
    std::vector<CFitPoint> p = MarkedPolyline({{40, 0}, {20, 25}, {0, 50}, {20, 45}, {40, 40}},
                                        {{0, kCFitCorner}, {2, kCFitVerticalExtremum}, {4, kCFitCorner}});
    CFitContext c = TracedContext(p);
    CFitTraceExtrema(c);
    EXPECT_EQ(c.p[2].mark, kCFitCorner);
  }
  {
    // x goes on the same way past A: no extremum.
    std::vector<CFitPoint> p = MarkedPolyline({{30, 0}, {15, 25}, {0, 50}, {-15, 75}, {-30, 100}},
                                        {{0, kCFitCorner}, {2, kCFitVerticalExtremum}, {4, kCFitCorner}});
    CFitContext c = TracedContext(p);
    CFitTraceExtrema(c);
    EXPECT_EQ(c.p[2].mark, kCFitPlain);
  }
  {
    // A long flat with sharp turns at both ends is a straight edge: its end
    // samples become corners one unit further out and the rest goes.
    std::vector<std::pair<int, int>> xy;
    Steps(xy, 60, 0, -10, 0, 5);   // 0..5, F1 = (10, 0) at 5
    Steps(xy, 0, 0, 0, 10, 10);    // 6..16, A at 11
    Steps(xy, 10, 100, 10, 0, 5);  // 17..22
    std::vector<CFitPoint> p = MarkedPolyline(xy, {{0, kCFitCorner}, {11, kCFitVerticalExtremum}, {22, kCFitCorner}});
    CFitContext c = TracedContext(p);
    CFitTraceExtrema(c);
    ASSERT_EQ(c.count, 14);
    EXPECT_EQ(c.p[6].mark, kCFitCorner);
    EXPECT_EQ(c.p[6].y, -1);
    EXPECT_EQ(c.p[7].mark, kCFitCorner);
    EXPECT_EQ(c.p[7].y, 101);
    EXPECT_EQ(c.p[7].x, 0);
  }
  // One sharp end (a horizontal approach, a steep departure): A goes and
  // the sharp end keeps a corner one unit out, unless B lies between 8 and
  // 80 units from A.
  for (const int bx : {100, 40}) {
    SCOPED_TRACE(bx);
    std::vector<std::pair<int, int>> xy;
    Steps(xy, bx, 0, -10, 0, bx / 10 - 1);  // down to (10, 0)
    const int i1 = static_cast<int>(xy.size());
    Steps(xy, 0, 0, 0, 10, 10);  // the flat, A in its middle
    Steps(xy, 1, 110, 1, 10, 4);
    std::vector<CFitPoint> p =
        MarkedPolyline(xy, {{0, kCFitCorner}, {i1 + 5, kCFitVerticalExtremum}, {static_cast<int>(xy.size()) - 1, kCFitCorner}});
    CFitContext c = TracedContext(p);
    CFitTraceExtrema(c);
    const bool acts = bx == 100;
    EXPECT_EQ(c.p[i1 + 5].mark, acts ? kCFitPlain : kCFitVerticalExtremum);
    EXPECT_EQ(c.p[i1].mark, acts ? kCFitCorner : kCFitPlain);
    EXPECT_EQ(c.p[i1].y, acts ? -1 : 0);
  }
  {
    // A horizontal-tangent extremum fewer than 21 samples from an anchor
    // is left alone.
    std::vector<CFitPoint> p = MarkedPolyline({{0, 0}, {10, 5}, {20, 8}, {30, 10}, {40, 8}, {50, 5}, {60, 0}},
                                        {{0, kCFitCorner}, {3, kCFitHorizontalExtremum}, {6, kCFitCorner}});
    CFitContext c = TracedContext(p);
    CFitTraceExtrema(c);
    EXPECT_EQ(c.p[3].mark, kCFitHorizontalExtremum);
    EXPECT_EQ(c.count, 7);
  }
}

TEST_F(AutotraceTest, CleanUpOfFlatEnds) {
  // Pass 8: A and B on a flat run, C the anchor after B (one plain sample
  // between), B's turning angle given.
  struct Case {
    const char* what;
    bool level;
    uint8_t markB;
    uint8_t angleB;
    std::pair<int, int> between, c;
    CFitVec expected;
    uint8_t expectedMark;
  };
  const std::vector<Case> cases{
      {"gentle, far onward", true, kCFitCorner, 30, {115, 10}, {140, 30}, {99, 0}, kCFitHorizontalExtremum},
      {"close onward", true, kCFitCorner, 70, {105, 2}, {110, 5}, {92, 0}, kCFitHorizontalExtremum},
      {"near onward", true, kCFitCorner, 50, {110, 5}, {120, 10}, {96, 0}, kCFitHorizontalExtremum},
      {"turning back", true, kCFitCorner, 30, {85, 10}, {70, 30}, {100, 0}, kCFitCorner},
      {"plumb, far onward", false, kCFitCorner, 30, {10, 115}, {30, 140}, {0, 99}, kCFitVerticalExtremum},
      {"plumb, from a horizontal extremum", false, kCFitHorizontalExtremum, 30, {10, 115}, {30, 140}, {0, 99}, kCFitCorner},
      {"plumb, close onward", false, kCFitCorner, 70, {2, 105}, {5, 110}, {0, 92}, kCFitVerticalExtremum},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::pair<int, int> mid = k.level ? std::pair{50, 0} : std::pair{0, 50};
    const std::pair<int, int> b = k.level ? std::pair{100, 0} : std::pair{0, 100};
    std::vector<CFitPoint> p = MarkedPolyline({{0, 0}, mid, b, k.between, k.c}, {{0, kCFitCorner}, {2, k.markB}, {4, kCFitCorner}});
    p[2].angle = k.angleB;
    CFitContext c = TracedContext(p);
    CFitTraceNudgeFlats(c);
    EXPECT_EQ(CFitAt(c, 2), k.expected);
    EXPECT_EQ(c.p[2].mark, k.expectedMark);
    EXPECT_EQ(CFitAt(c, 0), (CFitVec{0, 0}));
  }
}

TEST_F(AutotraceTest, TopOfABowlIsAnExtremum) {
  // The follower starts on the top row: the top of a disc still gets an
  // anchor with level handles (as do its bottom, left and right).
  const uint32_t pair = AutotraceScalePair(8, 1);
  const Pic disc = Filled(61, 61, [](int x, int y, int, int) { return std::hypot(x - 30, y - 30) < 28.5; });
  Obj traced = AutotraceTrace(disc.pic, TraceParams(pair), pair, Matrix{});
  ASSERT_NE(traced, nullptr);
  const std::vector<Obj> m = Members(traced);
  ASSERT_EQ(m.size(), 1u);
  const std::vector<PathTriple> t = Triples(m[0]);
  auto extreme = [&](auto key) {
    return *std::max_element(t.begin(), t.end(), [&](const PathTriple& a, const PathTriple& b) { return key(a) < key(b); });
  };
  const PathTriple top = extreme([](const PathTriple& p) { return p.anchor.y; });
  const PathTriple bottom = extreme([](const PathTriple& p) { return -p.anchor.y; });
  const PathTriple left = extreme([](const PathTriple& p) { return -p.anchor.x; });
  const PathTriple right = extreme([](const PathTriple& p) { return p.anchor.x; });
  for (const PathTriple* p : {&top, &bottom}) {
    EXPECT_EQ(p->in.y, p->anchor.y);
    EXPECT_EQ(p->out.y, p->anchor.y);
    EXPECT_NEAR(FixedToDouble(p->anchor.x), 30.5 * 8, 8);
  }
  for (const PathTriple* p : {&left, &right}) {
    EXPECT_EQ(p->in.x, p->anchor.x);
    EXPECT_EQ(p->out.x, p->anchor.x);
    EXPECT_NEAR(FixedToDouble(p->anchor.y), 30.5 * 8, 8);
  }
  ObjectFree(traced);
}

TEST_F(AutotraceTest, DejaVuGlyphsTracedFromFreeTypeMono) {
  std::string file, potrace;
  KIP_REQUIRE_FONT(file, "DejaVuSans.ttf");
  KIP_REQUIRE_TOOL(potrace, "potrace");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, file.c_str(), 0, &face), 0);
  constexpr int kPpem = 300;
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, kPpem), 0);
  const uint32_t pair = AutotraceScalePair(static_cast<uint16_t>(face->units_per_EM), kPpem);
  const CFitParams params = TraceParams(pair);
  const double unitsToPixels = static_cast<double>(kPpem) / face->units_per_EM;
  struct G {
    uint32_t ch;
    size_t contours;
  };
  std::vector<G> glyphs{{'o', 2}, {'B', 3}, {'8', 3}, {'i', 2}, {'a', 2}, {'S', 1}, {'g', 2}, {'%', 5}, {'&', 2}, {'R', 2}, {'Z', 1}};
  double worst = 0, worstPeer = 0, worstPeerSource = 0;
  // Every 16th glyph of the font besides the named ones: their contour
  // counts must agree with potrace's.
  for (uint32_t gi = 16; gi < static_cast<uint32_t>(face->num_glyphs); gi += 16) glyphs.push_back({0x80000000u | gi, 0});
  size_t ours = 0, theirs = 0;
  // Every curve of every traced glyph, for the control-box check below.
  std::ostringstream curves;
  size_t curveCount = 0;
  for (const G& g : glyphs) {
    SCOPED_TRACE(g.ch & 0x80000000u ? "glyph " + std::to_string(g.ch & 0xFFFFu) : std::string(1, static_cast<char>(g.ch)));
    const FT_Int32 load = FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME;
    if (g.ch & 0x80000000u) {
      ASSERT_EQ(FT_Load_Glyph(face, g.ch & 0xFFFFu, load), 0);
    } else {
      ASSERT_EQ(FT_Load_Char(face, g.ch, load), 0);
    }
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.width == 0 || bm.rows == 0) continue;
    AutotracePicture pic;
    pic.width = static_cast<int32_t>(bm.width);
    pic.height = static_cast<int32_t>(bm.rows);
    pic.rowBytes = bm.pitch;
    pic.rows = bm.buffer;
    pic.size = static_cast<int64_t>(bm.pitch) * bm.rows;
    pic.left = face->glyph->bitmap_left;
    pic.bottom = face->glyph->bitmap_top - static_cast<int32_t>(bm.rows);
    Obj traced = AutotraceTrace(pic, params, pair, Matrix{});
    if (g.contours) ASSERT_NE(traced, nullptr);
    const PotraceResult peer = RunPotrace(potrace, bm, "autotrace_" + std::to_string(g.ch & 0xFFFFu));
    ASSERT_TRUE(peer.ok);
    if (g.contours) EXPECT_EQ(Members(traced).size(), g.contours);
    EXPECT_EQ(Members(traced).size(), peer.contours) << "glyph " << (g.ch & 0xFFFFu);
    for (Obj m : Members(traced)) {
      const std::vector<PathTriple> t = Triples(m);
      ours += t.size();
      for (size_t i = 0; i < t.size(); ++i) {
        const PathTriple& nx = t[(i + 1) % t.size()];
        if (SamePoint(t[i].out, t[i].anchor) && SamePoint(nx.in, nx.anchor)) continue;  // a line
        for (const PathPoint* p : {&t[i].anchor, &t[i].out, &nx.in, &nx.anchor})
          curves << FixedToDouble(p->x) << ' ' << FixedToDouble(p->y) << ' ';
        curves << '\n';
        ++curveCount;
      }
    }
    theirs += peer.anchors;
    const std::vector<uint8_t> back = Render(traced, unitsToPixels, pic.left, pic.bottom, pic.width, pic.height);
    auto source = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < pic.width && y < pic.height && (bm.buffer[y * bm.pitch + x / 8] & (0x80 >> (x % 8))) != 0;
    };
    int ink = 0, edge = 0, differ = 0, extra = 0, peerDiffer = 0, peerSource = 0;
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x) {
        const bool src = source(x, y);
        ink += src;
        edge += src && !(source(x - 1, y) && source(x + 1, y) && source(x, y - 1) && source(x, y + 1));
        const bool out = back[static_cast<size_t>(y) * pic.width + x] != 0;
        differ += src != out;
        extra += out && !src;
        peerDiffer += out != (peer.ink[static_cast<size_t>(y) * pic.width + x] != 0);
        peerSource += src != (peer.ink[static_cast<size_t>(y) * pic.width + x] != 0);
      }
    const double share = static_cast<double>(differ) / std::max(ink, 1);
    worst = std::max(worst, share);
    // The named glyphs, round bowls among them, come back within 2 % of
    // their ink.
    if (!(g.ch & 0x80000000u)) {
      std::printf("autotrace: '%c' differs from the source in %.4f of its ink, potrace's in %.4f\n", static_cast<char>(g.ch), share,
                  static_cast<double>(peerSource) / std::max(ink, 1));
      EXPECT_LE(share, 0.02) << differ << " of " << ink;
    }
    // The pixels of the traced outline's raster that differ from the
    // source, against potrace's: any glyph may differ by what potrace's
    // outline does and 2.5 % of its ink more, or a fifth of its edge pixels
    // (ink pixels beside paper) where that is more: a glyph of thin strokes
    // has nearly as much edge as ink, and the fitter's tolerance of two
    // pixels shows along every edge (the pictogram of hot springs, glyph
    // 3904: 10.8 % of its ink, potrace 7.3 %, a sixth of its edge either
    // way beyond potrace's).
    const double peerFromSource = static_cast<double>(peerSource) / std::max(ink, 1);
    const double allowance = std::max(0.025 * ink, 0.2 * edge) / std::max(ink, 1);
    const double limit = std::max(0.03, peerFromSource + allowance);
    EXPECT_LE(share, limit) << differ << " of " << ink << ", " << extra << " outside the ink, " << edge << " edge pixels";
    // Against potrace's own rendering, within the same limit; the outlined
    // ellipses of glyph 3984 (a draughts man) are the one glyph where the
    // two err on opposite sides of long shallow edges (ours 5.4 % from the
    // source, potrace's 4.1 %, 7.9 % from each other), held to 8.5 %.
    const double peerShare = static_cast<double>(peerDiffer) / std::max(ink, 1);
    worstPeer = std::max(worstPeer, peerShare);
    worstPeerSource = std::max(worstPeerSource, peerFromSource);
    EXPECT_LE(peerShare, (g.ch & 0xFFFFu) == 3984 && (g.ch & 0x80000000u) ? 0.085 : limit)
        << peerDiffer << " of " << ink << " differ from potrace's rendering";
    if (traced) ObjectFree(traced);
  }
  // Curves whose control points reach more than a unit past the curve's
  // own bounds (an extremum inside the curve, in fontTools' measure): their
  // share is kept below the ceiling measured when it was set.
  bool ok = false;
  const std::string passes = geomtest::RunOracle("control_boxes.py", "", curves.str(), &ok);
  ASSERT_TRUE(ok);
  std::istringstream lines(passes);
  size_t measured = 0, beyond = 0;
  for (double v; lines >> v; ++measured) beyond += v > 1.0;
  ASSERT_EQ(measured, curveCount);
  EXPECT_LE(beyond * 100, curveCount * 17) << beyond << " of " << curveCount;
  const double beyondShare = static_cast<double>(beyond) / std::max<size_t>(curveCount, 1);
  std::printf("autotrace: %zu of %zu curves (%.4f) have control points over a unit past their bounds\n", beyond, curveCount,
              beyondShare);
  std::printf("autotrace: worst share of pixels differing from the source %.4f, from potrace %.4f (potrace from the source %.4f); anchors %zu, "
              "potrace's %zu\n", worst, worstPeer, worstPeerSource, ours, theirs);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

}  // namespace
}  // namespace kip::testing
