// Picking and tidying on every glyph of real fonts, against fontTools:
// anchors (the dump's on-curve points) are hit by a click, a click at a
// curve's middle selects its two anchors, points away from the outline hit
// the fill exactly when PointInsidePen says inside (inside_points.py, run
// at test time), marquees select the anchors inside; tidying keeps
// BoundsPen's box and is stable.
#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/path_select.h"
#include "kip/model/style.h"
#include "path_test_support.h"

namespace kip::testing {
namespace {

struct Pt {
  double x, y;
};

struct FontCase {
  const char* file;
};

class PathSelectFontsTest : public PathOpsTest, public ::testing::WithParamInterface<FontCase> {
 protected:
  // The parameter's font and its dump with outlines and fontTools' measures;
  // the caller returns when this failed or skipped.
  void Load(std::string* path, FontDump* dump) {
    KIP_REQUIRE_PYTHON_MODULE("fontTools");
    std::string found;
    KIP_REQUIRE_FONT(found, GetParam().file);
    *path = found;
    std::string error;
    ASSERT_TRUE(DumpFont(found, 0, 100000, dump, &error, true)) << error;
  }
  bool Stopped() const { return HasFatalFailure() || IsSkipped(); }
};

// The glyph's own anchors by contour, as fontTools' pen gives them (a
// closing point repeating the start is the start).
std::vector<std::vector<Pt>> DumpAnchors(const DumpGlyph& g, double k) {
  std::vector<std::vector<Pt>> out;
  std::vector<Pt> current;
  for (const std::string& line : g.outline) {
    std::istringstream f(line);
    f.imbue(std::locale::classic());
    std::string op;
    f >> op;
    std::vector<double> v;
    for (double d; f >> d;) v.push_back(d);
    if (op == "m" || op == "l" || op == "c" || op == "q") {
      current.push_back({v[v.size() - 2] * k, v[v.size() - 1] * k});
    } else if (op == "z" || op == "e") {
      if (op == "z" && current.size() > 1 && current.front().x == current.back().x &&
          current.front().y == current.back().y) {
        current.pop_back();
      }
      // The editor keeps no contour of a single point (a mark for the
      // TrueType instructions).
      if (current.size() > 1) out.push_back(current);
      current.clear();
    }
  }
  return out;
}

// The largest distance between the sides of a box and fontTools' bounds.
double BoxDistance(const FixRect& box, const double* bounds, double k) {
  return std::max({std::fabs(FixedToDouble(box.left) - bounds[0] * k),
                   std::fabs(FixedToDouble(box.bottom) - bounds[1] * k),
                   std::fabs(FixedToDouble(box.right) - bounds[2] * k),
                   std::fabs(FixedToDouble(box.top) - bounds[3] * k)});
}

bool HasComponent(const DumpGlyph& g) {
  for (const std::string& line : g.outline) {
    if (line.rfind("k ", 0) == 0) return true;
  }
  return false;
}

double SegmentDistance(Pt p, FixPoint a, FixPoint b) {
  const double ax = FixedToDouble(a.x), ay = FixedToDouble(a.y), bx = FixedToDouble(b.x), by = FixedToDouble(b.y);
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - ax) * dx + (p.y - ay) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - ax - t * dx, p.y - ay - t * dy);
}

double DistanceToOutline(const PortPolyline& poly, Pt p) {
  double best = 1e300;
  for (size_t i = 1; i < poly.vertices.size(); ++i) {
    const FixPoint a = poly.vertices[i - 1], b = poly.vertices[i];
    if (a.x == kPolylineBreak || b.x == kPolylineBreak) continue;
    best = std::min(best, SegmentDistance(p, a, b));
  }
  return best;
}

FixRect Around(Pt p, double r) { return FixRect{F(p.x - r), F(p.y - r), F(p.x + r), F(p.y + r)}; }

TEST_P(PathSelectFontsTest, PicksAgreeWithFontTools) {
  std::string path, error;
  FontDump dump;
  Load(&path, &dump);
  if (Stopped()) return;
  std::string insideText;
  ASSERT_TRUE(RunModelScript("inside_points.py", path + " 0 3", &insideText, &error)) << error;
  std::map<std::string, std::vector<std::pair<Pt, bool>>> inside;
  {
    std::istringstream in(insideText);
    in.imbue(std::locale::classic());
    std::string kind, name;
    while (in >> kind) {
      if (kind == "g") {
        in >> name;
      } else {
        double x, y;
        int verdict;
        in >> x >> y >> verdict;
        inside[name].push_back({{x, y}, verdict != 0});
      }
    }
  }
  Obj doc = BuildFontDocument(dump);
  Obj font = TagDictGet(doc, tag::font);
  const double k = 125.0 / dump.unitsPerEm;
  EmScaleSetPair(125 << 16, dump.unitsPerEm << 16);
  prefs_.values[8] = 1;  // segment picking

  int glyphs = 0, anchors = 0, midpoints = 0, fills = 0, farPoints = 0, marquees = 0, countMismatch = 0;
  int anchorMisses = 0, midpointMisses = 0, fillMisses = 0, marqueeMisses = 0;
  PointEditResult r;
  for (const DumpGlyph& g : dump.glyphs) {
    Obj ch = FontGetChar(font, g.number, nullptr, 0);
    if (!ch) continue;
    Obj outline = TagDictGet(ch, tag::path);
    ++glyphs;
    const auto contours = DumpAnchors(g, k);
    std::vector<Pt> all;
    for (const auto& c : contours) all.insert(all.end(), c.begin(), c.end());
    if (static_cast<int32_t>(all.size()) != Send<sel::PathCountTriples_t>(outline)) {
      if (++countMismatch < 5) {
        ADD_FAILURE() << g.name << " fontTools anchors " << all.size() << " triples "
                      << Send<sel::PathCountTriples_t>(outline);
      }
      continue;
    }
    // A click on each anchor selects that triple alone.
    for (const Pt& a : all) {
      ++anchors;
      PathSelectAt(outline, {}, 0, 0, 0, &r);
      const bool hit = PathSelectAt(outline, Around(a, 0.01), 0, 3, 0, &r);
      const PathTriple t = hit && r.code == 1 ? Triple(outline, r.index) : PathTriple{};
      if (!hit || r.key != PathPartKey() || r.code != 1 || std::fabs(FixedToDouble(t.anchor.x) - a.x) > 0.01 ||
          std::fabs(FixedToDouble(t.anchor.y) - a.y) > 0.01 || PathCountSelected(outline) != 1) {
        if (++anchorMisses < 5) ADD_FAILURE() << g.name << " anchor " << a.x << "," << a.y;
      }
    }
    // A click at the middle of each curve selects its two anchors (own
    // contours only: a component's outline may lie there as well).
    if (!HasComponent(g)) {
      struct Curve {
        Pt mid;
        int32_t from, to;
      };
      std::vector<Curve> curves;
      Send<sel::PathTripleSegForAll_t>(
          outline,
          [](SegmentVisit* v, void* data) {
            if (v->endIndex < 0) return false;
            const FixBezier b{{v->start.anchor.x, v->start.anchor.y}, {v->start.out.x, v->start.out.y},
                              {v->end.in.x, v->end.in.y}, {v->end.anchor.x, v->end.anchor.y}};
            if (IsStraightCubic(b) || v->startIndex == v->endIndex) return false;
            FixBezierPoly poly;
            BezierToPoly(b, &poly);
            FixPoint m;
            BezierPolyEval(poly, kFixedOne / 2, &m);
            static_cast<std::vector<Curve>*>(data)->push_back(
                {{FixedToDouble(m.x), FixedToDouble(m.y)}, v->startIndex, v->endIndex});
            return false;
          },
          &curves);
      for (const Curve& c : curves) {
        ++midpoints;
        PathSelectAt(outline, {}, 0, 0, 0, &r);
        const bool hit = PathSelectAt(outline, Around(c.mid, 0.01), 0, 3, 0, &r);
        std::vector<int> expected{c.from, c.to};
        std::sort(expected.begin(), expected.end());
        // Where two segments pass through the same place (within the em
        // ratio, where the search stops) the first one is picked.
        const bool picked = hit && r.key == kKeySelection;
        const bool same = picked && Selected(outline) == expected;  // a walk of every triple: once
        bool other = false;
        if (picked && !same && r.index != c.from) {
          FixPoint at{F(c.mid.x), F(c.mid.y)};
          NearestSegment d;
          PathNearestSegment(outline, &at, nullptr, F(1), 0, &d);
          other = d.index == r.index && d.distance <= EmScaleGetRatio();
        }
        if (!other && !same) {
          if (++midpointMisses < 5) {
            std::string sel;
            for (int i : Selected(outline)) sel += std::to_string(i) + " ";
            ADD_FAILURE() << g.name << " curve " << c.from << "->" << c.to << " at " << c.mid.x << "," << c.mid.y
                          << ": hit " << hit << " key " << r.key << " index " << r.index << " flag " << int(r.flag)
                          << " selected " << sel;
          }
        }
      }
    }
    // Fill hits away from the outline.
    PortPolyline poly;
    PortPathFlatten(outline, &poly);
    for (const auto& [fp, in] : inside[g.name]) {
      const Pt p{fp.x * k, fp.y * k};
      ++fills;
      // Away from the outline: beyond the fine pick tolerance (one unit)
      // from the glyph's own segments, and from the chords of everything
      // drawn (components too) by more than the chords' own error.
      FixPoint at{F(p.x), F(p.y)};
      if (PathNearestSegment(outline, &at, nullptr, F(1.5), 0) >= 0 || DistanceToOutline(poly, p) < 3.0) continue;
      ++farPoints;
      PathSelectAt(outline, {}, 0, 0, 0, &r);
      if (PathSelectAt(outline, Around(p, 0.01), 0, 3, kSelectModeFill, &r) != in) {
        if (++fillMisses < 5) {
          ADD_FAILURE() << g.name << " point " << fp.x << "," << fp.y << " inside " << in << " key " << r.key
                        << " index " << r.index << " code " << int(r.code) << " distance "
                        << DistanceToOutline(poly, p);
        }
      }
    }
    // Marquees select exactly the anchors inside.
    if (g.hasBounds && !all.empty()) {
      const double x0 = g.bounds[0] * k, y0 = g.bounds[1] * k, x1 = g.bounds[2] * k, y1 = g.bounds[3] * k;
      const FixRect rects[2] = {
          FixRect{F(x0 - 1), F(y0 - 1), F(x0 + (x1 - x0) * 0.5317), F(y0 + (y1 - y0) * 0.4791)},
          FixRect{F(x0 + (x1 - x0) * 0.2713), F(y0 + (y1 - y0) * 0.3119), F(x1 + 1), F(y1 + 1)}};
      for (const FixRect& q : rects) {
        ++marquees;
        PathSelectAt(outline, {}, 0, 2, 0, &r);
        PathSelectAt(outline, q, 0, 5, 0, &r);
        int expected = 0;
        for (const Pt& a : all) {
          expected += F(a.x) >= q.left && F(a.x) <= q.right && F(a.y) >= q.bottom && F(a.y) <= q.top;
        }
        if (PathCountSelected(outline) != expected) {
          if (++marqueeMisses < 5) ADD_FAILURE() << g.name << " marquee " << expected;
        }
      }
    }
  }
  std::printf("%s: %d glyphs (%d with other anchor counts), %d anchors, %d curve middles, %d of %d points away "
              "from the outline, %d marquees\n",
              GetParam().file, glyphs, countMismatch, anchors, midpoints, farPoints, fills, marquees);
  EXPECT_EQ(anchorMisses, 0);
  EXPECT_EQ(midpointMisses, 0);
  EXPECT_EQ(fillMisses, 0);
  EXPECT_EQ(marqueeMisses, 0);
  EXPECT_EQ(countMismatch, 0);
  EXPECT_GT(farPoints, fills / 3);
  ObjectRelease(doc);
}

TEST_P(PathSelectFontsTest, TidyKeepsTheBoxAndIsStable) {
  std::string path;
  FontDump dump;
  Load(&path, &dump);
  if (Stopped()) return;
  Obj doc = BuildFontDocument(dump);
  Obj font = TagDictGet(doc, tag::font);
  const double k = 125.0 / dump.unitsPerEm;
  std::mt19937 random(18);
  int tidied = 0, boxMoved = 0, unstable = 0, unlike = 0;
  double worst = 0;
  for (const DumpGlyph& g : dump.glyphs) {
    Obj ch = FontGetChar(font, g.number, nullptr, 0);
    if (!ch || !g.hasBounds) continue;
    Obj outline = TagDictGet(ch, tag::path);
    // A one-point contour (a mark for TrueType instructions, here or in a
    // component's glyph) counts for BoundsPen; the editor keeps none.
    FixRect before;
    PathBBoxCalc(outline, &before);
    if (BoxDistance(before, g.bounds, k) > 0.01) {
      ++unlike;
      continue;
    }
    const int32_t n = Send<sel::PathCountTriples_t>(outline);
    for (int32_t i = 0; i < n; ++i) SetSelected(outline, i, random() % 3 == 0);
    Obj once = ObjectRetain(Send<sel::Clone_t>(outline));
    PathTidy(once, font);
    FixRect box;
    PathBBoxCalc(once, &box);
    const double d = BoxDistance(box, g.bounds, k);
    worst = std::max(worst, d);
    if (d > 1.0 && ++boxMoved < 5) ADD_FAILURE() << g.name << " box moved by " << d;
    Obj twice = ObjectRetain(Send<sel::Clone_t>(once));
    PathTidy(twice, font);
    const int32_t m = Send<sel::PathCountTriples_t>(once);
    bool same = m == Send<sel::PathCountTriples_t>(twice);
    for (int32_t i = 0; same && i < m; ++i) {
      const PathTriple a = Triple(once, i), b = Triple(twice, i);
      same = a.in == b.in && a.anchor == b.anchor && a.out == b.out;
    }
    if (!same && ++unstable < 5) ADD_FAILURE() << g.name << " changed by a second tidy";
    ObjectRelease(twice);
    ObjectRelease(once);
    ++tidied;
  }
  std::printf("%s: %d glyphs tidied (%d left out: a one-point contour), box moved by %.4f units at most\n",
              GetParam().file, tidied, unlike, worst);
  EXPECT_LT(unlike, tidied / 50);
  EXPECT_EQ(boxMoved, 0);
  EXPECT_EQ(unstable, 0);
  ObjectRelease(doc);
}

INSTANTIATE_TEST_SUITE_P(Fonts, PathSelectFontsTest,
                         ::testing::Values(FontCase{"DejaVuSans.ttf"}, FontCase{"NimbusSans-Regular.otf"}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           return n.substr(0, n.find_first_of("-."));
                         });

}  // namespace
}  // namespace kip::testing
