// Extremes and clean-up on every glyph of three fonts against fontTools:
// each interior extreme that fontTools.misc.bezierTools finds gains an
// anchor, with AreaPen's area and BoundsPen's box unchanged; PathCleanUp
// at one unit keeps the box within a unit, the area within 0.5 % and every
// anchor it removes within its tolerance of the new outline.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/path_edit.h"
#include "kip/model/paths.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/list.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

struct Outline {
  // Signed: a counter-clockwise contour adds and a clockwise one subtracts, so holes cancel out of
  // the total.
  double area = 0;  // internal units squared, own contours
  FixRect box = kFixRectEmpty;
  std::vector<std::pair<double, double>> polyline;  // every contour flattened, breaks as NaN
  std::vector<std::pair<double, double>> anchors;
};

// Replaces the move, line, curve and close callbacks of a PathProcs and lets PathForAll drive them
// over each cubic contour; elements of another class add no area, anchors or polyline. The lambdas
// capture nothing, so they reach the Outline through data and the segment start through current,
// which each of them must advance.
Outline Measure(Obj path) {
  Outline o;
  PathBBoxCalc(path, &o.box);
  Obj list = Send<sel::GetPathList_t>(path);
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj c = MListAt(list, i);
    if (!ObjectIsKindOf(c, kClass_CubicPath)) continue;
    for (int32_t t = 0; t < Send<sel::PathCountTriples_t>(c); ++t) {
      PathTriple tr;
      Send<sel::PathGetTriple_t>(c, t, &tr);
      o.anchors.push_back({FixedToDouble(tr.anchor.x), FixedToDouble(tr.anchor.y)});
    }
    PathProcs p;
    PathIterInit(c, &p, nullptr);
    p.data = &o;
    auto line = [](Fixed x, Fixed y, PathProcs* q) {
      auto* m = static_cast<Outline*>(q->data);
      const double x0 = FixedToDouble(q->current.x), y0 = FixedToDouble(q->current.y);
      const double x1 = FixedToDouble(x), y1 = FixedToDouble(y);
      // Shoelace term of one edge. For the square (0,0), (10,0), (10,10), (0,10) the terms are 0,
      // 50, 50 and 0, together 100.
      m->area += (x0 * y1 - x1 * y0) / 2;
      m->polyline.push_back({x1, y1});
      q->current = {x, y};
    };
    p.move = [](Fixed x, Fixed y, PathProcs* q) {
      auto* m = static_cast<Outline*>(q->data);
      // Keeps the end of one contour from being joined to the start of the next when distances are
      // measured.
      m->polyline.push_back({NAN, NAN});
      m->polyline.push_back({FixedToDouble(x), FixedToDouble(y)});
      q->start = q->current = {x, y};
    };
    p.line = line;
    p.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* q) {
      const FixBezier b{q->current, {x1, y1}, {x2, y2}, {x3, y3}};
      auto* m = static_cast<Outline*>(q->data);
      const double X[4] = {FixedToDouble(b.p0.x), FixedToDouble(b.p1.x), FixedToDouble(b.p2.x), FixedToDouble(b.p3.x)};
      const double Y[4] = {FixedToDouble(b.p0.y), FixedToDouble(b.p1.y), FixedToDouble(b.p2.y), FixedToDouble(b.p3.y)};
      auto at = [](const double* v, double t) {
        const double u = 1 - t;
        return u * u * u * v[0] + 3 * u * u * t * v[1] + 3 * u * t * t * v[2] + t * t * t * v[3];
      };
      auto d = [](const double* v, double t) {
        const double u = 1 - t;
        return 3 * (u * u * (v[1] - v[0]) + 2 * u * t * (v[2] - v[1]) + t * t * (v[3] - v[2]));
      };
      // (x y' - y x') / 2 is of degree 5: three Gauss points are exact.
      const double g = std::sqrt(0.6);
      // The three-point Gauss rule moved from [-1, 1] to [0, 1]: nodes near 0.113, 0.5 and 0.887,
      // with the weights halved so that they sum to 1.
      const double nodes[3] = {(1 - g) / 2, 0.5, (1 + g) / 2}, weights[3] = {5.0 / 18, 8.0 / 18, 5.0 / 18};
      for (int k = 0; k < 3; ++k) {
        const double t = nodes[k];
        m->area += weights[k] * (at(X, t) * d(Y, t) - at(Y, t) * d(X, t)) / 2;
      }
      // Starts at 1 because the curve's first point is already the last one in the polyline.
      for (int k = 1; k <= 64; ++k) m->polyline.push_back({at(X, k / 64.0), at(Y, k / 64.0)});
      q->current = b.p3;
    };
    // The closing edge has to be counted, or the area would depend on where the origin lies. If
    // the contour already ends on its start, the edge adds zero area and a segment of zero length.
    p.close = [](PathProcs* q) {
      auto* m = static_cast<Outline*>(q->data);
      const double x0 = FixedToDouble(q->current.x), y0 = FixedToDouble(q->current.y);
      const double x1 = FixedToDouble(q->start.x), y1 = FixedToDouble(q->start.y);
      m->area += (x0 * y1 - x1 * y0) / 2;
      m->polyline.push_back({x1, y1});
      q->current = q->start;
    };
    Send<sel::PathForAll_t>(c, &p);
  }
  return o;
}

// Answers the distance to the nearest segment, or 1e300 when there is none, so an anchor measured
// against an emptied outline counts as far away.
double DistanceToPolyline(const std::vector<std::pair<double, double>>& pl, double x, double y) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < pl.size(); ++i) {
    const auto [ax, ay] = pl[i];
    const auto [bx, by] = pl[i + 1];
    // A break has NaN in both coordinates, so testing x is enough.
    if (std::isnan(ax) || std::isnan(bx)) continue;
    const double ux = bx - ax, uy = by - ay, len2 = ux * ux + uy * uy;
    // A segment of zero length is treated as its start point, which avoids dividing by zero.
    double t = len2 > 0 ? ((x - ax) * ux + (y - ay) * uy) / len2 : 0;
    // Keeps the foot of the perpendicular on the segment: from (13,4) to the segment (0,0)-(10,0),
    // t is 1.3, becomes 1, and the distance is 5.
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(x - ax - t * ux, y - ay - t * uy));
  }
  return best;
}

class PathEditFontsTest : public ModelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PathEditFontsTest, ExtremesAndCleanUpAgainstFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam());
  FontDump dump;
  std::string error;
  ASSERT_TRUE(DumpFont(path, 0, 100000, &dump, &error, true)) << error;
  std::string extremesText;
  ASSERT_TRUE(RunModelScript("extremes.py", path, &extremesText, &error)) << error;
  std::map<std::string, std::vector<std::pair<double, double>>> extremes;
  {
    std::istringstream in(extremesText);
    // Numbers are read with a decimal point whatever the global locale is.
    in.imbue(std::locale::classic());
    std::string kind, name;
    double x, y;
    while (in >> kind >> name >> x >> y) extremes[name].push_back({x, y});
  }
  Obj doc = BuildFontDocument(dump);
  Obj font = TagDictGet(doc, tag::font);
  const double k = 125.0 / dump.unitsPerEm;  // font units to internal
  // Both values are 16.16. The clean-up tolerance below goes through EmScaleFromUser, so the pair
  // has to be set before the loop for one user unit there to agree with unit here.
  EmScaleSetPair(125 << 16, dump.unitsPerEm << 16);
  const double unit = k;                     // one user unit, internal

  int found = 0, missing = 0, boxMoved = 0, areaMoved = 0, cleanBox = 0, cleanArea = 0, farAnchors = 0, removed = 0;
  for (const DumpGlyph& g : dump.glyphs) {
    bool created = false;
    Obj ch = FontGetChar(font, g.number, &created, 0);
    if (!ch) continue;
    // Contours as the editor keeps them after any edit: a closed contour
    // without the anchor that repeats its start.
    Obj original = TagDictGet(ch, tag::path);
    // Runs before the first measurement and before both clones, so the two edits start from the
    // same outline as the reference.
    Send<sel::PathCleanup_t>(original);
    double peerArea = 0;
    for (const auto& c : g.contours) peerArea += c.first;
    // An area scales with the square of the length factor. At 1000 units per em, k is 0.125, and
    // 1,000,000 square font units become 15625.
    peerArea *= k * k;

    const Outline before = Measure(original);
    // Extremes.
    Obj withExtremes = ObjectRetain(Send<sel::Clone_t>(original));
    PathAddExtremePoints(withExtremes, true);
    const Outline e = Measure(withExtremes);
    // A glyph with no entry gets an empty list here and adds to neither count.
    for (const auto& [x, y] : extremes[g.name]) {
      bool has = false;
      // An anchor within a twentieth of a font unit counts as being at the extreme, which leaves
      // room for fixed-point rounding.
      for (const auto& [ax, ay] : e.anchors) has = has || std::hypot(ax - x * k, ay - y * k) < 0.05 * unit;
      has ? ++found : ++missing;
      // Only the first few glyphs are reported by name; the totals checked after the loop still
      // count the rest.
      if (!has && missing <= 4) ADD_FAILURE() << g.name << ": no anchor at the extreme " << x << "," << y;
    }
    // Boxes against the outline as read (fontTools also boxes lone points,
    // which the loader leaves out); areas against AreaPen.
    const double ref[4] = {FixedToDouble(before.box.left) / k, FixedToDouble(before.box.bottom) / k,
                           FixedToDouble(before.box.right) / k, FixedToDouble(before.box.top) / k};
    // An outline without points has left beyond right and no edges to compare.
    if (g.hasBounds && e.box.left <= e.box.right) {
      const double b[4] = {FixedToDouble(e.box.left), FixedToDouble(e.box.bottom), FixedToDouble(e.box.right),
                           FixedToDouble(e.box.top)};
      bool moved = false;
      for (int i = 0; i < 4; ++i) moved = moved || std::fabs(b[i] - ref[i] * k) > unit;
      if (moved && ++boxMoved <= 2) ADD_FAILURE() << g.name << ": box moved";
    }
    // The relative part dominates for ordinary glyphs: an area of 15625 may differ by about 1.56.
    // The constant keeps areas near zero from failing on rounding.
    areaMoved += std::fabs(e.area - peerArea) > 1e-4 * std::fabs(peerArea) + 1e-3;
    ObjectRelease(withExtremes);

    // Clean-up.
    Obj clean = ObjectRetain(Send<sel::Clone_t>(original));
    PathCleanUp(clean, true, EmScaleFromUser(kFixedOne));
    const Outline after = Measure(clean);
    if (g.hasBounds && after.box.left <= after.box.right) {
      const double b[4] = {FixedToDouble(after.box.left), FixedToDouble(after.box.bottom),
                           FixedToDouble(after.box.right), FixedToDouble(after.box.top)};
      bool moved = false;
      for (int i = 0; i < 4; ++i) moved = moved || std::fabs(b[i] - ref[i] * k) > unit + 1e-6;
      cleanBox += moved;
    }
    // Half a percent plus one square unit; the second term matters for tiny glyphs, where half a
    // percent is less than rounding moves.
    if (std::fabs(after.area - peerArea) > 0.005 * std::fabs(peerArea) + unit * unit) {
      if (++cleanArea <= 3) ADD_FAILURE() << g.name << ": area " << after.area << " vs " << peerArea;
    }
    for (const auto& [ax, ay] : before.anchors) {
      bool kept = false;
      // Exact comparison works because both sides are converted from fixed-point values: an
      // untouched anchor gives the same doubles. An anchor that moved counts as removed and must
      // also lie near the new outline.
      for (const auto& [bx, by] : after.anchors) kept = kept || (ax == bx && ay == by);
      if (kept) continue;
      ++removed;
      // The polyline consists of 64 chords per curve, so its distance differs slightly from that
      // to the true curve; hence the 5 % on top of the tolerance.
      if (DistanceToPolyline(after.polyline, ax, ay) > unit * 1.05) {
        // Prints in font units without failing; the count makes the test fail after the loop.
        if (++farAnchors <= 3) std::printf("%s: removed anchor %g,%g beyond the tolerance\n", g.name.c_str(), ax / k, ay / k);
      }
    }
    ObjectRelease(clean);
  }
  std::printf("%s: %d extremes gained anchors, %d did not; clean-up removed %d anchors\n", GetParam(), found, missing,
              removed);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(boxMoved, 0);
  EXPECT_EQ(areaMoved, 0);
  EXPECT_EQ(cleanBox, 0);
  EXPECT_EQ(cleanArea, 0);
  EXPECT_EQ(farAnchors, 0);
  ObjectRelease(doc);
}

INSTANTIATE_TEST_SUITE_P(Fonts, PathEditFontsTest,
                         ::testing::Values("DejaVuSans.ttf", "LiberationSans-Regular.ttf", "NimbusSans-Regular.otf"),
                         [](const auto& info) {
                           std::string n = info.param;
                           // Test names may not contain dots or hyphens, so the file name is cut
                           // at the first one: LiberationSans-Regular.ttf gives LiberationSans.
                           // The part left must differ between the fonts listed.
                           return n.substr(0, n.find_first_of("-."));
                         });

}  // namespace
}  // namespace kip::testing
