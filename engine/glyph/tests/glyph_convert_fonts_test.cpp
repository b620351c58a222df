// Outline conversions and clean-up on every glyph of real fonts: Nimbus
// Sans with its Type 1 stems and groups (t1disasm through
// tests/data/t1_hints_oracle.py) converted to quadratic and back, DejaVu
// Sans converted to cubic against the conversion iterator and reversed
// twice, its composites flattened and freed of overlaps against the overlap
// engine itself, and extremes added to every Nimbus Sans glyph.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/contour_iterator.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_layout.h"
#include "kip/engine/hint_records.h"
#include "kip/engine/overlap.h"
#include "kip/engine/simple_iterator.h"
#include "kip/engine/to_curves.h"
#include "kip/engine/to_splines.h"
#include "kip/testing/oracles.h"
#include "node_builder.h"
#include "oracle_output.h"
#include "support/freetype_face.h"

namespace eng {
namespace {

using testsupport::FreeTypeFace;

// Glyph names and whether a glyph is a composite, straight from FreeType.
class FaceInfo {
 public:
  // FreeType opens the face only after the library has started. If either step fails, face_ stays
  // null, and Name and Composite test for that instead of the constructor reporting it.
  explicit FaceInfo(const std::string& path) {
    if (FT_Init_FreeType(&lib_) == 0) FT_New_Face(lib_, path.c_str(), 0, &face_);
  }
  // The face goes first, because FT_Done_FreeType also destroys the faces that belong to the
  // library and would leave face_ dangling.
  ~FaceInfo() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (lib_ != nullptr) FT_Done_FreeType(lib_);
  }
  // Answers an empty string when there is no face or FreeType has no name for the glyph. The hint
  // lookup then finds nothing, and that glyph is tested without Type 1 stems.
  std::string Name(int gid) const {
    char buf[128] = {};
    if (face_ == nullptr || FT_Get_Glyph_Name(face_, static_cast<FT_UInt>(gid), buf, sizeof buf) != 0) return {};
    return buf;
  }
  // FT_LOAD_NO_RECURSE is what makes this work: without it FreeType merges the components into a
  // plain outline and the slot's format no longer tells a composite. A glyph that fails to load
  // counts as not composite.
  bool Composite(int gid) const {
    return face_ != nullptr && FT_Load_Glyph(face_, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE) == 0 &&
           face_->glyph->format == FT_GLYPH_FORMAT_COMPOSITE;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

// The segments of each sub-contour in exact doubles (quadratic pieces
// halved from the walk's doubled form), closing lines included.
struct Seg {
  // 2 for a line, 3 for a quadratic, 4 for a cubic; entries of p from this index on are unused.
  int points = 0;
  DPOINT p[4];
  // Bernstein form for t from 0 to 1. A quadratic at t = 0.5 weighs its points 0.25, 0.5 and 0.25,
  // and a count that is neither 2 nor 3 is taken as a cubic.
  DPOINT At(double t) const {
    const double u = 1 - t;
    if (points == 2) return p[0] * u + p[1] * t;
    if (points == 3) return p[0] * (u * u) + p[1] * (2 * u * t) + p[2] * (t * t);
    return p[0] * (u * u * u) + p[1] * (3 * u * u * t) + p[2] * (3 * u * t * t) + p[3] * (t * t * t);
  }
};
using Contours = std::vector<std::vector<Seg>>;

// The callbacks pass only the new points of a piece, so at_ carries the end of the previous one as
// the start of the next, and start_ remembers where the contour began for ClosePath.
class SegmentCollector : public CONTOUR_ITERATOR {
 public:
  void Begin() override {}
  void MoveTo(const IPOINT* p, int) override {
    out.emplace_back();
    at_ = start_ = DPOINT(*p);
  }
  void LineTo(const IPOINT* p) override { Add(2, {at_, DPOINT(*p)}); }
  void VectorTo(const VECTOR* v) override { LineTo(&v->p1); }
  void CurveTo(const CURVE* c) override { Add(4, {at_, DPOINT(c->p1), DPOINT(c->p2), DPOINT(c->p3)}); }
  // Points arrive doubled so that a midpoint between two integer off-curve points stays whole: the
  // middle of 3 and 4 comes as 7 and is stored as 3.5. Halving in doubles loses nothing.
  void SplineTo(const SHORTSPLINE* s, int) override {
    Add(3, {at_, DPOINT(s->p1) * 0.5, DPOINT(s->p2) * 0.5});
  }
  // A contour that already ends on its start gets no closing line, which would only be a segment
  // of zero length.
  void ClosePath() override {
    if (!out.empty() && at_ != start_) Add(2, {at_, start_});
  }
  void End() override {}
  Contours out;

 private:
  // n must equal the number of points passed, at most 4. Pieces before the first MoveTo have no
  // contour to go to and are dropped. The callers copy at_ into the list first, so moving it at
  // the end is in time for the next piece.
  void Add(int n, std::initializer_list<DPOINT> pts) {
    if (out.empty()) return;
    Seg s;
    s.points = n;
    int k = 0;
    for (const DPOINT& p : pts) s.p[k++] = p;
    out.back().push_back(s);
    at_ = s.p[n - 1];
  }
  DPOINT at_, start_;
};

Contours SegmentsOf(const CONTOUR& c) {
  SegmentCollector s;
  c.Iterate(&s, 0);
  return s.out;
}

// Projects p on the line through a and b and clamps the foot to the segment. With a = (0, 0) and b
// = (10, 0), the point (3, 4) gives t = 0.3 and distance 4, while (13, 4) clamps t from 1.3 to 1
// and gives 5. When a equals b, t is 0 and the distance is that to a.
double SegmentDistance(const DPOINT& p, const DPOINT& a, const DPOINT& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
  double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// The largest distance from a point of `a` (8 per segment) to the polyline
// of `b` (32 steps per segment), contour by contour.
double Apart(const Contours& a, const Contours& b) {
  // Different contour counts cannot be paired, so the answer is a distance that fails any sensible
  // bound.
  if (a.size() != b.size()) return 1e9;
  double worst = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    std::vector<DPOINT> line;
    for (const Seg& s : b[k]) {
      // Both ends of each segment are pushed, so a joint appears twice; SegmentDistance copes with
      // the zero-length step between the two copies.
      for (int i = 0; i <= 32; ++i) line.push_back(s.At(i / 32.0));
    }
    for (const Seg& s : a[k]) {
      // t = 1 is left out because the next segment starts there, and in a closed contour the last
      // end is the first start.
      for (int i = 0; i < 8; ++i) {
        const DPOINT p = s.At(i / 8.0);
        // Stays at 1e9 when the contour in b has no segments, so a lost contour shows up as a huge
        // distance.
        double best = 1e9;
        for (size_t j = 0; j + 1 < line.size(); ++j) best = std::min(best, SegmentDistance(p, line[j], line[j + 1]));
        worst = std::max(worst, best);
      }
    }
  }
  return worst;
}

// The Type 1 stems and groups of every glyph by name.
std::map<std::string, std::unique_ptr<GLYPHHINTS>> T1Hints(const std::string& disasm, const std::string& font) {
  std::map<std::string, std::unique_ptr<GLYPHHINTS>> out;
  // The script prints one record a line: G with a glyph name, H or V with a stem's position and
  // width, R with a replacement entry's kind and index. Lines with other tags are ignored.
  std::istringstream in(testsupport::RunFixtureScript("t1_hints_oracle.py", {disasm, font}));
  std::string line;
  // A plain pointer into the record the map owns. The record is on the heap, so it stays put while
  // the map grows. Rows before the first G have no glyph and are skipped.
  GLYPHHINTS* cur = nullptr;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string tag;
    f >> tag;
    if (tag == "G") {
      std::string name;
      f >> name;
      cur = (out[name] = std::make_unique<GLYPHHINTS>(1)).get();
    } else if (cur != nullptr && (tag == "H" || tag == "V")) {
      HINT row;
      f >> row.position >> row.width;
      (tag == "H" ? cur->Horizontal() : cur->Vertical()).Append(&row);
    } else if (cur != nullptr && tag == "R") {
      HINTREPL e;
      f >> e.kind >> e.index;
      cur->Replacement().Append(&e);
    }
  }
  return out;
}

// On-curve nodes (not moves) of a contour.
std::vector<int> OnCurveNodes(const CONTOUR& c) {
  std::vector<int> v;
  for (int i = 0; i < c.Count(); ++i) {
    const NODE* n = c.GetNode(i);
    // A line node also ends a quadratic run, so this covers on-curve points of both outline kinds.
    // Indices come out ascending, which lets the tests use front and back as the contour's
    // outermost choices.
    if (n->IsLine() || n->IsCurve()) v.push_back(i);
  }
  return v;
}

// Returns a copy, so the value stays usable after an operation has rebuilt the outline.
SPOINT Point0(const CONTOUR& c, int i) { return *c.GetNode(i)->PointAt(c.Masters(), 0, 0); }

// Each glyph gets its stems, two links and an anchor, then goes to quadratic and back. Node
// numbers differ afterwards, so links are compared by the coordinates of the nodes they name, and
// the shape by its distance from the untouched copy.
TEST(GlyphConvertFonts, NimbusSansToQuadraticAndBackKeepsHintsAnchorsAndLinks) {
  std::string otf, t1, disasm;
  KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(disasm, "t1disasm");
  auto hints = T1Hints(disasm, t1);
  // Without this floor an empty script output would let the test run without a single stem.
  ASSERT_GT(hints.size(), 800u);
  FreeTypeFace face(otf);
  FaceInfo info(otf);
  ASSERT_TRUE(face.ok());
  int checked = 0, withHints = 0, measured = 0;
  double worst = 0;
  for (int gid = 0; gid < face.GlyphCount(); ++gid) {
    GLYPH g(1);
    if (!face.LoadContour(gid, &g) || g.Count() == 0) continue;
    const std::vector<int> on = OnCurveNodes(g);
    // With four nodes the picks below are on[0], on[2], on[1] and on[3], all different; with
    // fewer, the two links would share nodes.
    if (on.size() < 4) continue;
    // Taken before hints and anchors are attached, since only its outline serves as the reference.
    const GLYPH before(&g);
    auto found = hints.find(info.Name(gid));
    g.hints = new GLYPHHINTS(1);
    if (found != hints.end()) {
      g.hints->Assign(found->second.get());
      ++withHints;
    }
    // Links on four on-curve nodes, an anchor beside them.
    const HINTLINK h{on[0], on[on.size() / 2]}, v{on[1], on.back()};
    // true selects the list that HorizontalLinks reads back, false the one for VerticalLinks.
    g.hints->LinksFor(true).Append(&h);
    g.hints->LinksFor(false).Append(&v);
    g.anchors = new MMDATA();
    ANCHOR a;
    std::snprintf(a.name, sizeof a.name, "top");
    a.positions[0][0] = 250;
    a.positions[0][1] = 700;
    g.anchors->anchorList.Append(&a);
    // Counted with the links already in place but not included. The same total afterwards shows
    // that no stem was lost and that neither link was turned into a hint.
    const int stems = g.hints->Horizontal().Count() + g.hints->Vertical().Count();
    const int groups = g.hints->Replacement().Count();
    // Where the cubic-to-quadratic step sends pieces it has not tested, the
    // distance bound does not apply.
    int untested = 0;
    {
      // Runs the conversion step once into a contour that is thrown away, just to read its count
      // of untested pieces; g itself is still unconverted here.
      CONTOUR probe(1);
      SIMPLE_ITERATOR sink(&probe);
      TO_SPLINES_ITERATOR it(&sink, nullptr);
      g.Iterate(&it, 0);
      untested = it.Untested();
    }
    ASSERT_EQ(g.ConvertToQuadratic(), 0) << gid;
    ASSERT_FALSE(g.HasCurves()) << gid;
    ASSERT_EQ(g.ConvertToCubic(), 0) << gid;
    ASSERT_EQ(g.hints->Horizontal().Count() + g.hints->Vertical().Count(), stems) << gid;
    // Replacement entries may become fewer in the round trip, but none may be added.
    EXPECT_LE(g.hints->Replacement().Count(), groups) << gid;
    ASSERT_EQ(g.anchors->anchorList.Count(), 1) << gid;
    ASSERT_NE(g.hints->HorizontalLinks(), nullptr) << gid;
    ASSERT_NE(g.hints->VerticalLinks(), nullptr) << gid;
    const HINTLINK h2 = *g.hints->HorizontalLinks()->At(0), v2 = *g.hints->VerticalLinks()->At(0);
    EXPECT_EQ(Point0(g, h2.first), Point0(before, h.first)) << gid;
    EXPECT_EQ(Point0(g, h2.second), Point0(before, h.second)) << gid;
    EXPECT_EQ(Point0(g, v2.first), Point0(before, v.first)) << gid;
    EXPECT_EQ(Point0(g, v2.second), Point0(before, v.second)) << gid;
    if (untested == 0) {
      // Apart measures only from points of its first argument, so a bulge present in the second
      // alone could go unseen; taking both directions closes that gap. The limit below comes to
      // about 3.40 units.
      const double d = std::max(Apart(SegmentsOf(before), SegmentsOf(g)), Apart(SegmentsOf(g), SegmentsOf(before)));
      // sqrt(2) + sqrt(3), and a quarter unit for the polyline of the check.
      EXPECT_LE(d, std::sqrt(2.0) + std::sqrt(3.0) + 0.25) << gid;
      worst = std::max(worst, d);
      ++measured;
    }
    ++checked;
  }
  std::printf("Nimbus Sans round trip: %d glyphs (%d with Type 1 hints), %d measured, worst %.3f units\n", checked,
              withHints, measured, worst);
  // The loop skips glyphs in several places, so these floors keep it from passing with little or
  // nothing tested.
  EXPECT_GT(checked, 780);
  EXPECT_GT(withHints, 700);
  EXPECT_GT(measured, 700);
}

// Two checks share each glyph: reversing twice must restore the outline and all data that names
// nodes, and the restored glyph must then convert to the same cubic outline as the bare iterator
// gives.
TEST(GlyphConvertFonts, DejaVuSansToCubicAsTheIteratorAndReversedTwice) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  FreeTypeFace face(font);
  ASSERT_TRUE(face.ok());
  int checked = 0;
  for (int gid = 0; gid < face.GlyphCount(); ++gid) {
    GLYPH g(1);
    if (!face.LoadContour(gid, &g) || g.Count() < 3) continue;
    // A program on every node and the phantoms, a link and a group start.
    const int n = g.Count();
    const std::vector<int> on = OnCurveNodes(g);
    if (on.size() < 2) continue;
    TTH_BASIC_INTERPRETER program;
    program.Add(testsupport::MakeCommand(13, {0, n - 1, n / 2, 1}));
    // n and n + 1 are one and two past the last node, so they name phantom points, which reversal
    // must leave alone.
    program.Add(testsupport::MakeCommand(3, {n, n + 1, 0, 0}));
    g.ttProgram = program.SaveProgram(&g.ttProgramSize);
    g.hints = new GLYPHHINTS(1);
    const HINTLINK link{on[0], on.back()};
    g.hints->LinksFor(true).Append(&link);
    const HINTREPL start{255, on.back()};
    g.hints->Replacement().Append(&start);
    // A copy of the bytes, because reversal rewrites the program and may replace its buffer.
    const std::vector<uint8_t> bytes(g.ttProgram, g.ttProgram + g.ttProgramSize);
    const GLYPH before(&g);
    ASSERT_EQ(g.ReverseAllContours(), 0) << gid;
    ASSERT_EQ(g.ReverseAllContours(), 0) << gid;
    ASSERT_EQ(g.SamePointsAs(&before, -1, -1), 1) << gid;
    ASSERT_NE(g.ttProgram, nullptr) << gid;
    EXPECT_EQ(std::vector<uint8_t>(g.ttProgram, g.ttProgram + g.ttProgramSize), bytes) << gid;
    EXPECT_EQ(g.hints->HorizontalLinks()->At(0)->first, on[0]) << gid;
    EXPECT_EQ(g.hints->HorizontalLinks()->At(0)->second, on.back()) << gid;
    EXPECT_EQ(g.hints->Replacement().At(0)->index, on.back()) << gid;
    // To cubic: what the conversion iterator builds, without TrueType data.
    CONTOUR expected(1);
    SIMPLE_ITERATOR sink(&expected);
    TO_CURVES_ITERATOR it(&sink, &before);
    before.Iterate(&it, 0);
    // Attached just before the conversion so that its removal can be checked after it.
    g.ttData = new GLYPHTTDATA();
    ASSERT_EQ(g.ConvertToCubic(), 0) << gid;
    EXPECT_EQ(g.SamePointsAs(&expected, -1, -1), 1) << gid;
    EXPECT_EQ(g.ttData, nullptr) << gid;
    ++checked;
  }
  EXPECT_GT(checked, 4000);
}

// The engine is first run directly on the same outline, then through RemoveOverlap, and both must
// give the same nodes. A link set beforehand must survive or become a hint, as its nodes may
// vanish in the union.
TEST(GlyphConvertFonts, DejaVuSansCompositesLoseOverlapsAsTheEngineRemovesThem) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  FreeTypeFace face(font);
  FaceInfo info(font);
  ASSERT_TRUE(face.ok());
  int checked = 0, relinked = 0, toHints = 0, moved = 0;
  for (int gid = 0; gid < face.GlyphCount(); ++gid) {
    if (!info.Composite(gid)) continue;
    GLYPH g(1);
    if (!face.LoadContour(gid, &g) || g.Count() == 0) continue;
    const std::vector<int> on = OnCurveNodes(g);
    if (on.size() < 2) continue;
    CONTOUR expected(1);
    {
      // Must run before RemoveOverlap changes g, since it reads the composite's outline as loaded.
      OVERLAP engine;
      g.Iterate(&engine, 0);
      ASSERT_EQ(engine.Run(0), 0) << gid;
      SIMPLE_ITERATOR sink(&expected);
      engine.EmitFirstResult(&sink);
    }
    g.hints = new GLYPHHINTS(1);
    const HINTLINK link{on[0], on.back()};
    g.hints->LinksFor(true).Append(&link);
    // Heights are kept rather than node numbers, because the numbers mean nothing once overlaps
    // are gone.
    const int16_t y0 = Point0(g, on[0]).y, y1 = Point0(g, on.back()).y;
    ASSERT_EQ(g.RemoveOverlap(0, 0), 0) << gid;
    EXPECT_EQ(g.SamePointsAs(&expected, -1, -1), 1) << gid;
    const DYNARRAY<HINTLINK>* links = g.hints->HorizontalLinks();
    if (links != nullptr && links->Count() == 1) {
      // The two ends may come back in either order, so they are sorted by height before being
      // compared with the saved pair.
      const HINTLINK l = *links->At(0);
      // Found again on the edges of the stem (the link search takes a node
      // within 3 units when no node lies on an edge exactly).
      const int low = std::min(Point0(g, l.first).y, Point0(g, l.second).y);
      const int high = std::max(Point0(g, l.first).y, Point0(g, l.second).y);
      EXPECT_LE(std::abs(low - std::min(y0, y1)), 3) << gid;
      EXPECT_LE(std::abs(high - std::max(y0, y1)), 3) << gid;
      moved += low != std::min(y0, y1) || high != std::max(y0, y1);
      EXPECT_EQ(g.hints->Horizontal().Count(), 0) << gid;
      ++relinked;
    } else {
      // A link that is not found again has to leave exactly one horizontal hint; with the branch
      // above, this excludes both losing the stem and recording it twice.
      EXPECT_EQ(g.hints->Horizontal().Count(), 1) << gid;
      ++toHints;
    }
    ++checked;
  }
  std::printf("DejaVu Sans composites: %d, links found again %d (%d within 3 units), turned into hints %d\n", checked,
              relinked, moved, toHints);
  EXPECT_GT(checked, 1000);
}

TEST(GlyphConvertFonts, NimbusSansExtremesAddedOnce) {
  std::string font;
  KIP_REQUIRE_FONT(font, "NimbusSans-Regular.otf");
  FreeTypeFace face(font);
  ASSERT_TRUE(face.ok());
  int checked = 0, added = 0;
  for (int gid = 0; gid < face.GlyphCount(); ++gid) {
    GLYPH g(1);
    if (!face.LoadContour(gid, &g) || g.Count() == 0) continue;
    // A negative answer is an error code; answers from zero up are summed for the report.
    const int answer = g.AddExtremes(0, 0);
    ASSERT_GE(answer, 0) << gid;
    added += answer;
    // Starts at 1 because a curve node stores its end and two controls, and its start is the point
    // of the node before.
    for (int i = 1; i < g.Count(); ++i) {
      const NODE* n = g.GetNode(i);
      if (!n->IsCurve()) continue;
      const CURVE c(IPOINT::FromSPOINT(Point0(g, i - 1)), IPOINT::FromSPOINT(*n->PointAt(1, 0, 1)),
                    IPOINT::FromSPOINT(*n->PointAt(1, 0, 2)), IPOINT::FromSPOINT(*n->PointAt(1, 0, 0)));
      double cuts[6];
      // An answer of 1 means the curve remains one piece, with no extreme in x or y left inside it
      // to cut at.
      EXPECT_EQ(c.ExtremaCuts(cuts, kSplitAtXExtrema | kSplitAtYExtrema), 1) << gid << " node " << i;
    }
    // A second pass must find nothing to do, otherwise repeated clean-up would keep adding nodes.
    EXPECT_EQ(g.AddExtremes(0, 0), 0) << gid;
    ++checked;
  }
  std::printf("Nimbus Sans extremes: %d glyphs, %d given nodes\n", checked, added);
  EXPECT_GT(checked, 800);
  EXPECT_GT(added, 50);
}

}  // namespace
}  // namespace eng
