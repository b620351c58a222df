// Decomposition and bounds of real fonts against fontTools
// (tests/data/outline_oracle.py) and FreeType: DejaVu Sans composites
// decomposed point for point, NimbusSans boxes beside BoundsPen and
// ControlBoundsPen (also slanted), and NimbusSans' width at the x-height
// beside a FreeType scanline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/glyph.h"
#include "kip/testing/oracles.h"
#include "oracle_output.h"
#include "support/freetype_face.h"

namespace eng {
namespace {

using testsupport::FreeTypeFace;
using testsupport::RawOutline;

// Every glyph of the face as a one-master engine glyph (composites as
// FreeType flattens them).
std::vector<std::unique_ptr<GLYPH>> LoadGlyphs(FreeTypeFace& face) {
  // A glyph is added for each index whether or not LoadContour succeeds, so that the position in
  // the vector stays equal to the glyph index. Component references and the oracles' glyph numbers
  // rely on this.
  std::vector<std::unique_ptr<GLYPH>> glyphs;
  for (int i = 0; i < face.GlyphCount(); ++i) {
    auto g = std::make_unique<GLYPH>(1);
    face.LoadContour(i, g.get());
    glyphs.push_back(std::move(g));
  }
  return glyphs;
}

// The pointers are borrowed: the vector of unique_ptr must outlive the list built from it.
std::vector<GLYPH*> Pointers(const std::vector<std::unique_ptr<GLYPH>>& glyphs) {
  std::vector<GLYPH*> p;
  for (const auto& g : glyphs) p.push_back(g.get());
  return p;
}

// Reads items separated by spaces, each as glyph,dx,dy,xscale,yscale. For example 36,10,-5,1,1
// places glyph 36 at (10, -5) unscaled. Only master 0 is filled in, and the caller takes over the
// new list.
COMPONENTLIST* ParseComponents(const std::string& text) {
  auto* list = new COMPONENTLIST();
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    std::replace(item.begin(), item.end(), ',', ' ');
    std::istringstream f(item);
    COMPONENT c;
    int dx, dy;
    f >> c.glyph >> dx >> dy >> c.scale[0][0] >> c.scale[0][1];
    c.offset[0] = SPOINT(dx, dy);
    list->Append(&c);
  }
  return list;
}

// fontTools' decomposed contours built into nodes the way the outline
// loader builds them.
void BuildExpected(const std::string& text, CONTOUR* out) {
  // Contours are separated by semicolons and points by spaces, each point being x,y,on. Off-curve
  // points are tagged as conic, since TrueType curves are quadratic. The ends hold the index of
  // each contour's last point, so contours of 4 and 3 points give 3 and 6.
  RawOutline raw;
  std::istringstream contours(text);
  std::string contour;
  while (std::getline(contours, contour, ';')) {
    std::istringstream in(contour);
    std::string item;
    while (in >> item) {
      std::replace(item.begin(), item.end(), ',', ' ');
      std::istringstream f(item);
      int x, y, on;
      f >> x >> y >> on;
      raw.points.emplace_back(x, y);
      raw.tags.push_back(on ? RawOutline::kOn : RawOutline::kConic);
    }
    raw.ends.push_back(static_cast<int>(raw.points.size()) - 1);
  }
  FreeTypeFace::BuildContour(raw, out);
}

// Used only in failure messages: it shows the type and the first point of each node, so two
// outlines that differ in a control point alone can print alike.
std::string Describe(const CONTOUR& c) {
  std::ostringstream o;
  for (int i = 0; i < c.Count(); ++i) {
    const NODE* n = c.GetNode(i);
    o << std::hex << n->Type() << std::dec << "(" << n->pts[0].x << "," << n->pts[0].y << ") ";
  }
  return o.str();
}

// Order matters: nodes are compared pair by pair by type and by all their points in the single
// master. The same shape with another start point counts as different.
bool SameNodes(const CONTOUR& a, const CONTOUR& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i) {
    const NODE* x = a.GetNode(i);
    const NODE* y = b.GetNode(i);
    if (x->Type() != y->Type() || !x->SamePoints(1, y)) return false;
  }
  return true;
}

TEST(GlyphMeasureFonts, DejaVuSansCompositesDecomposeAsFontTools) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  FreeTypeFace face(font);
  ASSERT_TRUE(face.ok());
  auto glyphs = LoadGlyphs(face);
  std::vector<GLYPH*> list = Pointers(glyphs);
  const int n = static_cast<int>(list.size());
  std::istringstream in(testsupport::RunFixtureScript("outline_oracle.py", {"composites", font}));
  std::string line;
  int composites = 0, nested = 0, shifted = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '|')) f.push_back(part);
    // The five fields are the glyph index, the flattened components, the components as stored, the
    // expected contours and the mark for shifted glyphs. The loop below uses its form number
    // directly as the index of the second or third field.
    ASSERT_EQ(f.size(), 5u) << line;
    const int gid = std::stoi(f[0]);
    if (f[4] == "1") {
      // FreeType loaded a component glyph shifted: the inputs differ.
      ++shifted;
      continue;
    }
    GLYPH expected(1);
    BuildExpected(f[3], &expected);
    // Flattened to one level, as the TrueType reader will hand them over,
    // and as stored (nesting followed by the decomposition).
    for (int form = 1; form <= 2; ++form) {
      GLYPH g(1);
      g.components = ParseComponents(f[form]);
      SRECT composed, decomposed;
      // The bounds of the composite are taken first, with the glyph list to resolve its
      // components, because decomposing removes the component list. Measured again without a glyph
      // list, the plain outline must give the same box.
      g.GetExactBounds(0, &composed, list.data(), n, 0.0, 0);
      g.DecomposeComponents(list.data(), n, 1 | 4);
      EXPECT_EQ(g.components, nullptr);
      EXPECT_TRUE(SameNodes(g, expected)) << "glyph " << gid << " form " << form << "\n  engine    " << Describe(g)
                                          << "\n  fontTools " << Describe(expected);
      g.GetExactBounds(0, &decomposed, nullptr, 0, 0.0, 0);
      EXPECT_EQ(composed, decomposed) << "glyph " << gid;
    }
    composites++;
    if (f[1] != f[2]) nested++;
  }
  std::printf("[ decompose] %d DejaVu Sans composites, %d of them nested; %d on glyphs FreeType shifts\n",
              composites, nested, shifted);
  // Each line is either compared or counted as shifted, so the sum shows that no composite of the
  // font was lost on the way. The number belongs to the installed DejaVu Sans and changes with a
  // font that has other composites.
  EXPECT_EQ(composites + shifted, 2607);
  EXPECT_LE(shifted, 5);
  // Without a nested composite the two forms would be identical text and the second pass would
  // prove nothing more.
  EXPECT_GT(nested, 0);
}

struct Box {
  double x0, y0, x1, y1;
};

// A dash stands for a glyph without ink. The result is then false and the box is left unset, so it
// must not be read.
bool ParseBox(const std::string& s, Box* b) {
  if (s == "-") return false;
  std::string t = s;
  std::replace(t.begin(), t.end(), ',', ' ');
  std::istringstream f(t);
  f >> b->x0 >> b->y0 >> b->x1 >> b->y1;
  return true;
}

TEST(GlyphMeasureFonts, NimbusSansBoundsBesideFontTools) {
  std::string font;
  KIP_REQUIRE_FONT(font, "NimbusSans-Regular.otf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  FreeTypeFace face(font);
  ASSERT_TRUE(face.ok());
  auto glyphs = LoadGlyphs(face);
  for (double slant : {0.0, 0.2}) {
    std::istringstream in(testsupport::RunFixtureScript("outline_oracle.py", {"bounds", font, std::to_string(slant)}));
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      int gid;
      std::string exactText, controlText;
      f >> gid >> exactText >> controlText;
      ASSERT_LT(gid, static_cast<int>(glyphs.size())) << line;
      const GLYPH& g = *glyphs[gid];
      GLYPHOPTIONS options;
      options.Init(0, nullptr, 0, nullptr, 0, 0);
      SRECT exact, control;
      // The checks below allow rounding outwards only. Without slant, a fontTools minimum of 10.4
      // accepts 10 but neither 9 nor 11, and a maximum of 99.6 accepts 100 but not 99.
      g.GetExactBounds(0, &exact, nullptr, 0, slant, 0);
      g.GetControlBounds(&options, &control, nullptr, 0, slant, 0);
      Box e, c;
      // For a glyph without ink both engine boxes must be empty too. Such glyphs are not counted
      // in checked, so the minimum at the end concerns real comparisons.
      if (!ParseBox(exactText, &e)) {
        EXPECT_TRUE(exact.IsEmpty()) << gid;
        EXPECT_TRUE(control.IsEmpty()) << gid;
        continue;
      }
      ASSERT_TRUE(ParseBox(controlText, &c));
      ++checked;
      // Slanted points are rounded to whole units before measuring.
      const double tol = slant == 0.0 ? 0.0 : 0.5;
      EXPECT_TRUE(std::abs(control.min.x - c.x0) <= tol && std::abs(control.min.y - c.y0) <= tol &&
                  std::abs(control.max.x - c.x1) <= tol && std::abs(control.max.y - c.y1) <= tol)
          << "glyph " << gid << " slant " << slant;
      // The exact box holds fontTools' box, and lies within a unit of it.
      EXPECT_TRUE(exact.min.x <= e.x0 + tol && exact.min.y <= e.y0 + tol && exact.max.x >= e.x1 - tol &&
                  exact.max.y >= e.y1 - tol && exact.min.x > e.x0 - 1 - tol && exact.min.y > e.y0 - 1 - tol &&
                  exact.max.x < e.x1 + 1 + tol && exact.max.y < e.y1 + 1 + tol)
          << "glyph " << gid << " slant " << slant << ": engine " << exact.min.x << "," << exact.min.y << ","
          << exact.max.x << "," << exact.max.y << " fontTools " << e.x0 << "," << e.y0 << "," << e.x1 << "," << e.y1;
    }
    // Guards against a script that printed little or nothing, in which case the loop would pass
    // without comparing anything.
    EXPECT_GT(checked, 800) << slant;
  }
}

TEST(GlyphMeasureFonts, WidthAtTheXHeightBesideFreeType) {
  std::string font;
  KIP_REQUIRE_FONT(font, "NimbusSans-Regular.otf");
  FreeTypeFace face(font);
  ASSERT_TRUE(face.ok());
  auto glyphs = LoadGlyphs(face);
  const int xh = face.XHeight();
  ASSERT_GT(xh, 0);
  int crossed = 0, differ = 0;
  for (int gid = 0; gid < static_cast<int>(glyphs.size()); ++gid) {
    int32_t left = 0, right = 0;
    const int hit = glyphs[gid]->MeasureAtHeight(0, xh, &left, &right, nullptr, 0);
    double lo = 0, hi = 0;
    // A glyph counts only when both sides find ink at this height. One that either side reports as
    // not crossing is passed over without a failure, which is why the number of crossings is
    // checked at the end.
    if (!face.Scanline(gid, xh, &lo, &hi) || !hit) continue;
    ++crossed;
    if (std::max(std::abs(left - lo), std::abs(right - hi)) <= 1.5) continue;
    // Where the outline runs nearly level the neighbouring rows decide.
    double lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
    // The rows one unit below and above widen the accepted range. If the left edge is at 96, 100
    // and 104 in the three rows, any value from 95 to 105 passes, since near a flat part a small
    // difference in height moves the crossing far sideways.
    face.Scanline(gid, xh - 1, &lo1, &hi1);
    face.Scanline(gid, xh + 1, &lo2, &hi2);
    if (!(left >= std::min({lo, lo1, lo2}) - 1 && left <= std::max({lo, lo1, lo2}) + 1 &&
          right >= std::min({hi, hi1, hi2}) - 1 && right <= std::max({hi, hi1, hi2}) + 1)) {
      ++differ;
    }
  }
  std::printf("[ measure  ] %d NimbusSans glyphs cross the x-height, %d beside FreeType by more than a unit\n",
              crossed, differ);
  EXPECT_GT(crossed, 400);
  // Differences are counted instead of failing one by one, so that up to five glyphs may still
  // disagree after the neighbouring rows were considered.
  EXPECT_LE(differ, 5);
}

}  // namespace
}  // namespace eng
