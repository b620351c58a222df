// The EPS reader: the dialects' gates, the drawing operators, the style,
// the placement and the limits, on committed fixtures and small snippets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/style.h"
#include "kip/postscript/eps_read.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"

namespace kip {
namespace {

// EPS text goes through ReadEPSBytes, and the path and style that come back are compared with
// expected values. Read does this for most tests: it turns the contours into strings of anchors,
// copies the style's numbers and releases both objects, so a Drawn holds plain values. A failure
// is caught and kept as a code, which lets tests of bad input compare numbers too. The text is a
// fixture's bytes or a short body that Drawing puts behind a header. The curve test calls the
// reader itself, since a Drawn keeps no control points.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(KIP_TEST_DATA_DIR) + "/eps/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rounds to hundredths before printing, so 14.999 gives "15" and 0.126 gives "0.13". A tiny
// negative value such as -0.001 gives "-0", which is not equal to "0" as text.
std::string N(Fixed v) {
  char t[32];
  std::snprintf(t, sizeof t, "%g", std::round(FixedToDouble(v) * 100) / 100);
  return t;
}

// After a failure the style numbers and contours keep their defaults, so failure has to be looked
// at first; an empty contour list alone does not tell the two cases apart.
struct Drawn {
  int16_t failure = 0;
  std::vector<std::string> contours;  // anchors "x y|x y|..." and " closed"
  int32_t flags = 0;
  Fixed fillGray = 0, lineGray = 0, strokeWidth = 0;
  FixRect rect;
};

FixRect Rect(double l, double b, double r, double t) {
  return {DoubleToFixed(l), DoubleToFixed(b), DoubleToFixed(r), DoubleToFixed(t)};
}

// The rectangle is passed to the reader by address and may come back changed, which is why it is
// stored in the result and not just used as input.
Drawn Read(const std::string& bytes, FixRect rect, int32_t limit = kEPSClipboardPointLimit) {
  Drawn d;
  d.rect = rect;
  Obj style = nullptr;
  Obj path = nullptr;
  const CaughtFailure caught = CatchFailure([&] { path = ReadEPSBytes(bytes, &style, &d.rect, limit); });
  if (caught.failed) {
    d.failure = caught.code;
    return d;
  }
  Obj list = Send<sel::GetPathList_t>(path);
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj c = MListAt(list, i);
    std::string text;
    const int32_t n = Send<sel::PathCountTriples_t>(c);
    for (int32_t k = 0; k < n; ++k) {
      PathTriple t;
      Send<sel::PathGetTriple_t>(c, k, &t);
      // Anchors alone go into the text, so a curve and a line between the same two points look
      // alike here.
      text += (k ? "|" : "") + N(t.anchor.x) + " " + N(t.anchor.y);
    }
    if (Send<sel::IsClosed_t>(c)) text += " closed";
    d.contours.push_back(text);
  }
  // The style's values are copied out before the style is released below.
  d.flags = TagDictGetLong(style, tag::flags);
  d.fillGray = TagDictGetMReal(style, tag::fillGray);
  d.lineGray = TagDictGetMReal(style, tag::lineGray);
  d.strokeWidth = TagDictGetMReal(style, tag::strokeWidth);
  ObjectRelease(path);
  ObjectRelease(style);
  return d;
}

std::string Drawing(const std::string& body) { return "%!PS-Adobe-3.0 EPSF-3.0\n%%EndSetup\n" + body + "\n"; }

class EPSReadTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, whereas frame_ is built anew with each test
  // object.
  static void SetUpTestSuite() {
    InstallModelClasses();
    InitShippedEncodings();
    InstallPostScriptClasses();
    BuildStandardEncodingLiterals();
    InstallEPSReadClasses();
  }
  FailFrame frame_;
};

TEST_F(EPSReadTest, DialectsDrawOnlyAfterTheirGate) {
  struct Case {
    const char* file;
    FixRect rect;
    std::vector<std::string> contours;
  };
  // Expected points are in the coordinates of the rectangle: the triangle of ai88.eps runs from
  // 100 to 200 in height, which is just the rectangle's bottom and top.
  const Case cases[] = {
      // The prolog and the setup of Illustrator 88 are not drawn.
      {"ai88.eps", Rect(100, 100, 200, 200), {"100 100|200 100|200 200 closed"}},
      // Draftline draws from "%%EndProlog" after its creator line ...
      {"draftline.eps", Rect(10, 10, 60, 40), {"10 10|60 10|60 40|10 40 closed"}},
      // ... and another program's "%%EndProlog" draws nothing.
      {"not_draftline.eps", Rect(0, 0, 10, 10), {}},
      // A clipping path leaves no contour.
      {"clip.eps", Rect(100, 100, 200, 200), {"100 100|200 100|200 200 closed"}},
      // The inline data of "filter" is skipped up to its marker.
      {"filter.eps", Rect(5, 5, 15, 25), {"5 5|15 5|15 25 closed"}},
      // A marker never seen: the rest of the file is data.
      {"filter_unended.eps", Rect(0, 0, 10, 10), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Drawn d = Read(Fixture(c.file), c.rect);
    EXPECT_EQ(d.failure, 0);
    EXPECT_EQ(d.contours, c.contours);
  }
  const Drawn ai = Read(Fixture("ai88.eps"), Rect(100, 100, 200, 200));
  EXPECT_EQ(ai.fillGray, kFixedOne / 2);
  EXPECT_EQ(ai.flags & 3, 0);
}

TEST_F(EPSReadTest, VAndYCurvesTakeTheCurrentAndTheEndPoint) {
  Obj style = nullptr;
  // The height of 80 equals that of the curves, which run from y 0 to y 80, so the scale is 1 and
  // the fixture's numbers can be compared as they stand. The width of 10 is less than the
  // drawing's 70 and has no effect.
  FixRect r = Rect(0, 0, 10, 80);
  Obj path = ReadEPSBytes(Fixture("curves_vy.eps"), &style, &r, 1000);
  Obj c = MListAt(Send<sel::GetPathList_t>(path), 0);
  ASSERT_NE(c, nullptr);
  // The curve between two triples has its first control in the out point of the earlier one and
  // its second control in the in point of the later one.
  PathTriple t0, t1, t2;
  Send<sel::PathGetTriple_t>(c, 0, &t0);
  Send<sel::PathGetTriple_t>(c, 1, &t1);
  Send<sel::PathGetTriple_t>(c, 2, &t2);
  // v from (0,0): first control at the current point (0,0), second (10,20).
  EXPECT_EQ(N(t0.out.x) + " " + N(t0.out.y), "0 0");
  EXPECT_EQ(N(t1.in.x) + " " + N(t1.in.y), "10 20");
  EXPECT_EQ(N(t1.anchor.x) + " " + N(t1.anchor.y), "30 40");
  // y: first control (50,60), second control at the end point (70,80).
  EXPECT_EQ(N(t1.out.x) + " " + N(t1.out.y), "50 60");
  EXPECT_EQ(N(t2.in.x) + " " + N(t2.in.y), "70 80");
  ObjectRelease(path);
  ObjectRelease(style);
}

TEST_F(EPSReadTest, FillThenStrokeKeepsOneContourAndOneStyle) {
  const Drawn d = Read(Fixture("fill_stroke.eps"), Rect(10, 10, 110, 60));
  ASSERT_EQ(d.failure, 0);
  // Painting the same path twice must not give two contours; the fill and the stroke meet in a
  // single style.
  EXPECT_EQ(d.contours, std::vector<std::string>{"10 10|110 10|110 60|10 60 closed"});
  EXPECT_EQ(d.fillGray, 0);  // 0 0 0 1 k is black
  EXPECT_EQ(d.lineGray, kFixedOne / 4);
  EXPECT_EQ(d.flags & kStyleStroke, kStyleStroke);
  // The cap sits in bits 2 and 3 and the join in bits 4 and 5: cap 1 and join 2 together add 4 +
  // 32 = 36 to the flags.
  EXPECT_EQ((d.flags >> 2) & 3, 1);  // cap
  EXPECT_EQ((d.flags >> 4) & 3, 2);  // join
  // The expected width is 2 times the square root of 2, about 2.828, which a fixed-point number
  // cannot hold exactly; hence the tolerance.
  EXPECT_NEAR(FixedToDouble(d.strokeWidth), 2 * 1.41421, 0.001);
}

TEST_F(EPSReadTest, GreysFromEveryColourOperator) {
  struct Case {
    const char* colour;
    double grey;
  };
  // Operands of k are amounts of ink, so black 1 gives grey 0 and black 0.5 gives 0.5, while g
  // takes the grey itself. Values out of range are cut off without a failure: -3 g gives 0. Pure
  // red gives 0.3, its weight in the usual grey formula.
  const Case cases[] = {
      {"0.5 g", 0.5},   {"0 0 0 1 k", 0},       {"0 0 0 0 k", 1},   {"1 1 1 setrgbcolor", 1},
      {"-3 g", 0},      {"7 7 7 -5 k", 0},      {"0 0 0 0.5 (Spot) 1 x", 0.5},
      {"1 0 0 setrgbcolor", 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    const Drawn d = Read(Drawing(std::string(c.colour) + " 0 0 m 10 0 l 10 10 l h f"), Rect(0, 0, 10, 10));
    ASSERT_EQ(d.failure, 0);
    EXPECT_NEAR(FixedToDouble(d.fillGray), c.grey, 0.001);
  }
}

TEST_F(EPSReadTest, PlacementScalesTheHeightIntoTheRectangle) {
  // The height of 100 goes into 800, a scale of 8 for both axes. The point 150 20 becomes (150 -
  // 50) * 8 = 800 and (20 - 20) * 8 = 0, and the right edge moves from 500 to 800 to fit the
  // scaled width.
  const Drawn d = Read(Drawing("50 20 m 150 20 l 150 120 l h f"), Rect(0, 0, 500, 800));
  ASSERT_EQ(d.failure, 0);
  EXPECT_EQ(d.contours, std::vector<std::string>{"0 0|800 0|800 800 closed"});
  EXPECT_EQ(N(d.rect.left) + " " + N(d.rect.bottom) + " " + N(d.rect.right) + " " + N(d.rect.top), "0 0 800 800");
  // A drawing of zero height is moved, not scaled.
  const Drawn flat = Read(Drawing("10 5 m 30 5 l S"), Rect(100, 200, 500, 800));
  ASSERT_EQ(flat.failure, 0);
  // Both points move by 90 and 195, so the line keeps its length of 20; a height of zero has no
  // quotient to scale by.
  EXPECT_EQ(flat.contours, std::vector<std::string>{"100 200|120 200"});
}

TEST_F(EPSReadTest, LimitsAndBadInput) {
  // Makes a path of n points, the moveto and n - 1 lines. The remainder by 7 keeps the points off
  // a single straight line.
  auto points = [](int n) {
    std::string s = "0 0 m";
    for (int i = 1; i < n; ++i) s += " " + std::to_string(i) + " " + std::to_string(i % 7) + " l";
    return Drawing(s + " h f");
  };
  // 1000 points are still accepted under the default limit and 1001 are not, so the limit itself
  // is inside the range.
  EXPECT_EQ(Read(points(1000), Rect(0, 0, 10, 10)).failure, 0);
  EXPECT_EQ(Read(points(1001), Rect(0, 0, 10, 10)).failure, kFailPathTooComplex);
  EXPECT_EQ(Read(points(1001), Rect(0, 0, 10, 10), kEPSCharPointLimit).failure, 0);
  // The bytes hold a zero in the middle, so the string is built from sizeof less one, which drops
  // the closing zero and nothing else.
  static const char kJunk[] = "\x80\xff\x00%%EndSetup\x01\x02)((<<>>}}{{[[";
  struct Case {
    const char* what;
    std::string bytes;
    int16_t failure;
  };
  // The failure code is what counts here; contours are not compared. A zero asks that the reader
  // returns normally, even from empty input, and the endless loop must be stopped with kXAbort.
  const Case cases[] = {
      {"a line before a moveto", Drawing("10 10 l"), kFailUnknownFormat},
      {"close before a moveto", Drawing("h f"), kFailUnknownFormat},
      {"run", Drawing("(/etc/passwd) run 0 0 m 5 0 l 5 5 l h f"), 0},
      {"file", Drawing("(/etc/passwd) (r) file 0 0 m 5 0 l 5 5 l h f"), 0},
      {"endless loop", Drawing("{} loop 0 0 m 5 0 l 5 5 l h f"), kXAbort},
      {"junk", std::string(kJunk, sizeof kJunk - 1), 0},
      {"empty", "", 0},
      {"pathforall that draws",
       Drawing("0 0 m 5 0 l 5 5 l h {m} {l} {c} {h} pathforall {m} {l} {c} {h} pathforall f"), 0},
      {"pathforall in itself",
       Drawing("0 0 m 5 0 l 5 5 l h /p {{p} {p} {p} {p} pathforall} def p f"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.bytes, Rect(0, 0, 10, 10)).failure, c.failure);
  }
}

TEST_F(EPSReadTest, ManyTinyContoursAreKeptAndRepeatsDropped) {
  std::string s;
  s.reserve(1'000'000);
  for (int i = 0; i < 20'000; ++i) {
    // The starting points form a grid of 200 by 100: i = 399 gives x = 199 and y = 1. No two
    // contours are equal, so none may be dropped as a repeat. They hold 60,000 points together,
    // which shows that the default limit does not add up over separately painted paths.
    const int x = i % 200, y = i / 200;
    s += std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x) + " " + std::to_string(y + 1) + " l " +
         std::to_string(x + 1) + " " + std::to_string(y) + " l h f\n";
  }
  const Drawn d = Read(Drawing(s), Rect(0, 0, 100, 100));
  EXPECT_EQ(d.failure, 0);
  EXPECT_EQ(d.contours.size(), 20'000u);
  // The same contour drawn many times is kept once.
  std::string same;
  for (int i = 0; i < 5'000; ++i) same += "0 0 m 5 0 l 5 5 l h f ";
  EXPECT_EQ(Read(Drawing(same), Rect(0, 0, 5, 5)).contours.size(), 1u);
}

}  // namespace
}  // namespace kip
