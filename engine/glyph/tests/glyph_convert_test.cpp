// Outline conversions and clean-up on small glyphs built for each case:
// conversions of several masters, reversal, extremes, closing, overlap
// operations and their failures, components and reference upkeep, node
// records; the finisher that runs a reader's clean-up beside its loop.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/errors.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_finisher.h"
#include "kip/engine/hint_records.h"
#include "kip/engine/numeric.h"
#include "kip/engine/outline_ops.h"
#include "kip/engine/overlap.h"
#include "kip/engine/simple_iterator.h"
#include "kip/engine/view_transform.h"
#include "node_builder.h"
#include "oracle_output.h"

namespace eng {
namespace {

// Master m of a point (x, y): the masters differ by more than a shift.
SPOINT InMaster(int x, int y, int m) { return SPOINT(x + x * m / 2 + 5 * m, y - 3 * m); }
// Fits InMaster to the callback that AddMasterNode takes. The point (200, 0) becomes (305, -3) in
// master 1, from 200 + 100 + 5 and 0 - 3, and stays as it is in master 0.
SPOINT InMasterOf(const SPOINT& p, int m) { return InMaster(p.x, p.y, m); }

// Points are given for master 0 and the others are derived. For a curve the node's end point comes
// first, then its two controls, the same order PointOf reads with k = 0, 1, 2.
void AddGlyphConvert(CONTOUR* g, uint16_t type, std::initializer_list<SPOINT> pts) {
  testsupport::AddMasterNode(g, type, pts, InMasterOf);
}

// The corners in the order (x0, y0), (x1, y0), (x1, y1), (x0, y1).
void Square(CONTOUR* g, int x0, int y0, int x1, int y1) {
  // Four nodes and no closing one, so a second square starts at node 4, a third at 8. The tests
  // below rely on this numbering.
  AddGlyphConvert(g, kNodeMove, {SPOINT(x0, y0)});
  for (const SPOINT& p : {SPOINT(x1, y0), SPOINT(x1, y1), SPOINT(x0, y1)}) AddGlyphConvert(g, kNodeLine, {p});
}

using testsupport::MakeCommand;

SPOINT PointOf(const CONTOUR& c, int node, int m, int k = 0) { return *c.GetNode(node)->PointAt(c.Masters(), m, k); }

// Everything an outline operation must leave alone when it fails.
struct Snapshot {
  // Copies the outline and the program as bytes, so later changes to the glyph do not reach the
  // snapshot.
  explicit Snapshot(const GLYPH& g)
      : outline(g.Buffer(), g.Buffer() + g.Used()),
        count(g.Count()),
        program(g.ttProgram, g.ttProgram + g.ttProgramSize),
        ttData(g.ttData),
        active(g.activeNode) {
    // Hints and links are compared in their saved form, which covers stems, replacement entries
    // and links in one go. A glyph without hints leaves the vector empty.
    if (g.hints != nullptr) {
      BYTESTREAM s(64);
      // 64 bytes is just the starting size; the stream must grow for glyphs with more data.
      s.SetGrowable(true);
      g.hints->Save(&s);
      g.hints->SaveLinks(&s);
      hints = testsupport::WrittenBytes(s);
    }
  }
  bool operator==(const Snapshot& o) const {
    return outline == o.outline && count == o.count && program == o.program && ttData == o.ttData &&
           active == o.active && hints == o.hints;
  }
  std::vector<uint8_t> outline;
  int count;
  std::vector<uint8_t> program;
  // Compared as an address and never followed, so it shows whether the record was dropped or
  // replaced, not whether its content changed.
  const GLYPHTTDATA* ttData;
  int32_t active;
  std::vector<uint8_t> hints;
};

// A two-master glyph: a square, then a contour with a quadratic run of two
// off-curve points and a cubic curve; a link, a program, a group start.
void Decorate(GLYPH* g, int32_t linkA, int32_t linkB) {
  // Attaches one of each kind of data that refers to nodes, all naming linkA and linkB, so a test
  // can tell whether a renumbering reached the link, the replacement entry and the program alike.
  g->hints = new GLYPHHINTS(g->Masters());
  HINTLINK link{linkA, linkB};
  g->hints->LinksFor(true).Append(&link);
  HINTREPL start{255, linkB};
  g->hints->Replacement().Append(&start);
  TTH_BASIC_INTERPRETER h;
  h.Add(MakeCommand(3, {linkA, linkB, 0, 1}));
  g->ttProgram = h.SaveProgram(&g->ttProgramSize);
  // Present so that the tests can see a conversion drop it and a failed operation keep it.
  g->ttData = new GLYPHTTDATA();
}

void MixedOutline(GLYPH* g) {
  Square(g, 0, 0, 100, 100);                               // nodes 0-3
  AddGlyphConvert(g, kNodeMove, {SPOINT(200, 0)});                     // 4
  AddGlyphConvert(g, kNodeOffCurve, {SPOINT(260, 0)});                 // 5
  // Two off-curve points in a row imply an on-curve point halfway, here (280, 20), so this run
  // holds two quadratics.
  AddGlyphConvert(g, kNodeOffCurve, {SPOINT(300, 40)});                // 6
  AddGlyphConvert(g, kNodeLine, {SPOINT(300, 100)});                   // 7
  AddGlyphConvert(g, kNodeCurve, {SPOINT(200, 100), SPOINT(300, 160), SPOINT(230, 180)});  // 8
}

// The quadratic run takes nodes 5 to 7 and becomes two cubics, so nine nodes become eight and
// later nodes move down by one. Geometry is checked per master, then each kind of node reference.
TEST(GlyphConvert, ToCubicRaisesEveryMasterExactlyAndRenumbers) {
  GLYPH g(2);
  MixedOutline(&g);
  Decorate(&g, 7, 8);
  const GLYPH before(&g);
  ASSERT_EQ(g.ConvertToCubic(), 0);
  EXPECT_EQ(g.ttData, nullptr);
  ASSERT_FALSE(g.HasQuadraticPoints());
  // 200,0 -> (260,0) -> mid(260,0 / 300,40) -> (300,40) -> 300,100: two
  // cubics; each master's controls are its own quadratic's raised.
  ASSERT_EQ(g.Count(), 8);
  for (int m = 0; m < 2; ++m) {
    const SPOINT p0 = PointOf(before, 4, m), q1 = PointOf(before, 5, m), q2 = PointOf(before, 6, m),
                 end = PointOf(before, 7, m);
    // In master 0 the middle is (280, 20). The first cubic's controls are (240, 0) and about
    // (266.67, 6.67), and the second's first control is about (293.33, 33.33), each rounded once
    // at the end.
    const double mx = (q1.x + q2.x) / 2.0, my = (q1.y + q2.y) / 2.0;
    EXPECT_EQ(PointOf(g, 5, m, 0), SPOINT(RoundToInt(mx), RoundToInt(my))) << m;
    EXPECT_EQ(PointOf(g, 5, m, 1), SPOINT(RoundToInt((p0.x + 2.0 * q1.x) / 3), RoundToInt((p0.y + 2.0 * q1.y) / 3)));
    EXPECT_EQ(PointOf(g, 5, m, 2), SPOINT(RoundToInt((2.0 * q1.x + mx) / 3), RoundToInt((2.0 * q1.y + my) / 3)));
    EXPECT_EQ(PointOf(g, 6, m, 0), end) << m;
    EXPECT_EQ(PointOf(g, 6, m, 1), SPOINT(RoundToInt((mx + 2.0 * q2.x) / 3), RoundToInt((my + 2.0 * q2.y) / 3)));
  }
  EXPECT_NE(PointOf(g, 6, 1), PointOf(g, 6, 0));  // master 1 is its own
  // The link and the program follow nodes 7 and 8 (now 6 and 7).
  ASSERT_NE(g.hints->HorizontalLinks(), nullptr);
  EXPECT_EQ(g.hints->HorizontalLinks()->At(0)->first, 6);
  EXPECT_EQ(g.hints->HorizontalLinks()->At(0)->second, 7);
  EXPECT_EQ(g.hints->Replacement().At(0)->index, 7);
  TTH_BASIC_INTERPRETER h;
  ASSERT_NE(g.ttProgram, nullptr);
  // The program is stored as bytes, so it is loaded again to read the node numbers in its command.
  h.LoadProgram(g.ttProgram, g.ttProgramSize, 0);
  EXPECT_EQ((*h.commands.At(0))->points[0], 6);
  EXPECT_EQ((*h.commands.At(0))->points[1], 7);
  // A glyph without quadratic points keeps its geometry, still loses ttData.
  GLYPH square(2);
  Square(&square, 0, 0, 10, 10);
  square.ttData = new GLYPHTTDATA();
  // Compared byte for byte, as a conversion with nothing to raise must not even rewrite the node
  // records.
  const std::vector<uint8_t> outline(square.Buffer(), square.Buffer() + square.Used());
  ASSERT_EQ(square.ConvertToCubic(), 0);
  EXPECT_EQ(std::vector<uint8_t>(square.Buffer(), square.Buffer() + square.Used()), outline);
  EXPECT_EQ(square.ttData, nullptr);
}

// How many quadratics replace a cubic is left to the converter, so the test takes the new node
// numbers from the link and checks by position that they still name the old nodes 6 and 7.
TEST(GlyphConvert, ToQuadraticOfSeveralMastersRenumbersPointIndexedData) {
  GLYPH g(2);
  Square(&g, 0, 0, 100, 100);
  AddGlyphConvert(&g, kNodeMove, {SPOINT(200, 0)});                                        // 4
  AddGlyphConvert(&g, kNodeCurve, {SPOINT(400, 200), SPOINT(320, 0), SPOINT(400, 80)});    // 5
  AddGlyphConvert(&g, kNodeLine, {SPOINT(400, 300)});                                      // 6
  AddGlyphConvert(&g, kNodeCurve, {SPOINT(200, 300), SPOINT(400, 400), SPOINT(200, 400)});  // 7
  Decorate(&g, 6, 7);
  const GLYPH before(&g);
  ASSERT_EQ(g.ConvertToQuadratic(), 0);
  EXPECT_FALSE(g.HasCurves());
  EXPECT_EQ(g.ttData, nullptr);
  const HINTLINK l = *g.hints->HorizontalLinks()->At(0);
  // The curve at node 5 now needs at least one off-curve node before its end, so the line node
  // after it has to move up.
  ASSERT_GT(l.first, 6);
  for (int m = 0; m < 2; ++m) {
    EXPECT_EQ(PointOf(g, l.first, m), PointOf(before, 6, m)) << m;
    EXPECT_EQ(PointOf(g, l.second, m), PointOf(before, 7, m)) << m;
  }
  // The replacement entry and the link's second end named the same node before, so they must still
  // agree.
  EXPECT_EQ(g.hints->Replacement().At(0)->index, l.second);
  TTH_BASIC_INTERPRETER h;
  ASSERT_NE(g.ttProgram, nullptr);
  h.LoadProgram(g.ttProgram, g.ttProgramSize, 0);
  EXPECT_EQ((*h.commands.At(0))->points[0], l.first);
  // Back to cubic: the structure is shared, each master ends where it did.
  ASSERT_EQ(g.ConvertToCubic(), 0);
  const HINTLINK back = *g.hints->HorizontalLinks()->At(0);
  for (int m = 0; m < 2; ++m) EXPECT_EQ(PointOf(g, back.first, m), PointOf(before, 6, m)) << m;
}

TEST(GlyphConvert, ReverseTwiceIsTheIdentityPhantomsIncluded) {
  GLYPH g(2);
  MixedOutline(&g);
  const int n = g.Count();
  g.hints = new GLYPHHINTS(2);
  HINTLINK link{1, 6};  // an off-curve node too
  g.hints->LinksFor(false).Append(&link);
  // A negative index has to survive the two reversals as well.
  HINTREPL start{255, -7};
  g.hints->Replacement().Append(&start);
  TTH_BASIC_INTERPRETER h;
  h.Add(MakeCommand(3, {5, 8, n, n + 1}));  // the phantom points
  g.ttProgram = h.SaveProgram(&g.ttProgramSize);
  // The active node is part of the snapshot, so it too must return to 2.
  g.activeNode = 2;
  const Snapshot before(g);
  ASSERT_EQ(g.ReverseAllContours(), 0);
  // Guards the final check: a reversal that did nothing would also leave the glyph unchanged after
  // two calls.
  EXPECT_FALSE(Snapshot(g) == before);
  TTH_BASIC_INTERPRETER once;
  once.LoadProgram(g.ttProgram, g.ttProgramSize, 0);
  // Reversal maps node numbers within each contour; numbers from the node count up lie outside the
  // outline and stay.
  EXPECT_EQ((*once.commands.At(0))->points[2], g.Count());
  EXPECT_EQ((*once.commands.At(0))->points[3], g.Count() + 1);
  ASSERT_EQ(g.ReverseAllContours(), 0);
  EXPECT_TRUE(Snapshot(g) == before);
}

TEST(GlyphConvert, AddExtremesSplitsEveryMasterAtMasterExtremes) {
  GLYPH g(2);
  AddGlyphConvert(&g, kNodeMove, {SPOINT(0, 0)});
  // Its ends lie at height 0 and its controls at 200, so in master 0 the top is at t = 0.5, the
  // point (100, 150). In x the curve runs one way from 0 to 200, so there is a single extreme to
  // add.
  AddGlyphConvert(&g, kNodeCurve, {SPOINT(200, 0), SPOINT(0, 200), SPOINT(200, 200)});  // a bump: a top extreme
  Decorate(&g, 0, 1);
  // Two masters are numbered 0 and 1, so 2 is refused. The next call still adds one node, which
  // shows the refused call had not.
  EXPECT_EQ(g.AddExtremes(2, 0), kErrRange);
  ASSERT_EQ(g.AddExtremes(0, 0), 1);
  ASSERT_EQ(g.Count(), 3);
  // The new node takes number 1, so the curve's old end moves from 1 to 2 and the link has to
  // follow.
  EXPECT_EQ(g.hints->HorizontalLinks()->At(0)->second, 2);
  for (int m = 0; m < 2; ++m) {
    const CURVE a(IPOINT::FromSPOINT(PointOf(g, 0, m)), IPOINT::FromSPOINT(PointOf(g, 1, m, 1)),
                  IPOINT::FromSPOINT(PointOf(g, 1, m, 2)), IPOINT::FromSPOINT(PointOf(g, 1, m)));
    // The control before the split has the split's height, which makes the tangent horizontal
    // there, as it must be at a top.
    EXPECT_EQ(PointOf(g, 1, m, 2).y, PointOf(g, 1, m).y) << m;  // level at the split
    EXPECT_EQ(PointOf(g, 2, m), InMaster(200, 0, m));
    (void)a;
  }
  EXPECT_EQ(g.AddExtremes(0, 0), 0);
}

TEST(GlyphConvert, CloseOpenContoursAtTwoAndFourUnits) {
  struct Case {
    int lastX;
    int distance;
    bool closes;
  };
  // The start is at x = 100, so the gaps are 2, 3, 4 and 5 units. A gap equal to the distance
  // still closes; a gap of 0 needs no change and answers 0.
  const Case cases[] = {{102, 2, true}, {102, 4, true}, {103, 2, false}, {103, 4, true}, {104, 4, true},
                        {105, 4, false}, {100, 2, false}};
  for (const Case& c : cases) {
    ScopedEnginePrefs prefs;
    prefs->closeDistance = c.distance;
    GLYPH g(1);
    AddGlyphConvert(&g, kNodeMove, {SPOINT(100, 0)});
    AddGlyphConvert(&g, kNodeLine, {SPOINT(200, 0)});
    AddGlyphConvert(&g, kNodeLine, {SPOINT(200, 100)});
    AddGlyphConvert(&g, kNodeLine, {SPOINT(c.lastX, 0)});
    EXPECT_EQ(g.CloseOpenContours(1), c.closes ? 1 : 0) << c.lastX << " at " << c.distance;
    // Closing moves the last node onto the start, so node 3 itself shows the new x.
    EXPECT_EQ(PointOf(g, 3, 0).x, c.closes ? 100 : c.lastX) << c.lastX << " at " << c.distance;
  }
  // A flagged contour counts as a change; a two-node contour keeps its point;
  // with a selection only the selected contour is looked at.
  GLYPH g(1);
  AddGlyphConvert(&g, kNodeMove | kNodeFlag, {SPOINT(0, 0)});
  AddGlyphConvert(&g, kNodeLine, {SPOINT(1, 0)});
  AddGlyphConvert(&g, kNodeMove | kNodeFlag, {SPOINT(50, 0)});
  AddGlyphConvert(&g, kNodeLine, {SPOINT(60, 0)});
  // One selected node marks its whole contour, here nodes 2 and 3. The argument 0 limits the call
  // to selected contours, 1 takes them all.
  g.GetNode(3)->Select();
  EXPECT_EQ(g.CloseOpenContours(0), 1);
  EXPECT_NE(g.GetNode(0)->header & kNodeFlag, 0);
  // The ends are 10 units apart, too far to be joined; clearing the flag on the move node is the
  // whole change.
  EXPECT_EQ(g.GetNode(2)->header & kNodeFlag, 0);
  EXPECT_EQ(PointOf(g, 1, 0), SPOINT(1, 0));
  // Now the first contour loses its flag as well, and the call after it finds nothing left to
  // change.
  EXPECT_EQ(g.CloseOpenContours(1), 1);
  EXPECT_EQ(g.CloseOpenContours(1), 0);
}

TEST(GlyphOverlap, RectanglesKeptDroppedSplitAndSubtracted) {
  auto rectangles = [] {
    // Built afresh for each operation, because each one rewrites the outline in place.
    auto g = std::make_unique<GLYPH>(1);
    Square(g.get(), 0, 0, 100, 100);
    Square(g.get(), 50, 50, 150, 150);
    return g;
  };
  auto g = rectangles();
  ASSERT_EQ(g->RemoveOverlap(0, 0), 0);
  EXPECT_EQ(g->CountSubpaths(), 1);
  // The union's outline has six corners of the two squares and the two crossings, (100, 50) and
  // (50, 100).
  EXPECT_EQ(g->Count(), 8);
  g = rectangles();
  ASSERT_EQ(g->KeepOverlaps(0, 0), 0);
  EXPECT_EQ(g->CountSubpaths(), 1);
  SRECT box;
  g->GetBounds(&box, 0);
  // The part covered by both squares runs from 50 to 100 in x and y.
  EXPECT_EQ(box.min, SPOINT(50, 50));
  EXPECT_EQ(box.max, SPOINT(100, 100));
  g = rectangles();
  ASSERT_EQ(g->SplitOverlaps(0, 0), 0);
  EXPECT_EQ(g->CountSubpaths(), 2);
  // The second square subtracted from the first: an L of six corners.
  g = rectangles();
  // Node 5 belongs to the second square, nodes 4 to 7; any node of a contour names it. The corners
  // left are (0, 0), (100, 0), (100, 50), (50, 50), (50, 100) and (0, 100).
  ASSERT_EQ(g->SubtractSubpath(5, 0), 0);
  EXPECT_EQ(g->CountSubpaths(), 1);
  EXPECT_EQ(g->Count(), 6);
  // Only the selected contour takes part: the two squares stay apart.
  g = rectangles();
  Square(g.get(), 300, 0, 400, 100);
  Square(g.get(), 350, 50, 450, 150);
  // Nodes 9 and 13 lie in the third and fourth squares. Those two merge into one contour, and the
  // first pair, though overlapping, is left alone: three in all.
  g->GetNode(9)->Select();
  g->GetNode(13)->Select();
  ASSERT_EQ(g->RemoveOverlap(0, 0), 0);
  EXPECT_EQ(g->CountSubpaths(), 3);
}

// Each refused call must leave the whole glyph as it was, which the snapshot checks together with
// the returned code.
TEST(GlyphOverlap, AFailedRunOrSeveralMastersKeepTheGlyph) {
  struct Case {
    const char* what;
    int masters;
    // The right edge of the second square: 150 is an ordinary overlap, 20000 is beyond what the
    // overlap engine takes.
    int farX;
    std::function<int(GLYPH*)> op;
    int code;
  };
  const Case cases[] = {
      {"remove beyond the range", 1, 20000, [](GLYPH* g) { return g->RemoveOverlap(0, 0); }, kErrDegenerate},
      {"keep beyond the range", 1, 20000, [](GLYPH* g) { return g->KeepOverlaps(0, 0); }, kErrDegenerate},
      {"split beyond the range", 1, 20000, [](GLYPH* g) { return g->SplitOverlaps(0, 0); }, kErrDegenerate},
      {"subtract beyond the range", 1, 20000, [](GLYPH* g) { return g->SubtractSubpath(0, 0); }, kErrDegenerate},
      {"two masters", 2, 150, [](GLYPH* g) { return g->RemoveOverlap(0, 0); }, kErrRange},
      {"two masters subtract", 2, 150, [](GLYPH* g) { return g->SubtractSubpath(0, 0); }, kErrRange},
      {"a master outside", 1, 150, [](GLYPH* g) { return g->RemoveOverlap(1, 0); }, kErrRange},
  };
  for (const Case& c : cases) {
    GLYPH g(c.masters);
    Square(&g, 0, 0, 100, 100);
    Square(&g, 50, 50, c.farX, 150);
    // The link joins nodes of both squares, so a partial update after a failure would show in the
    // saved links.
    Decorate(&g, 1, 6);
    g.activeNode = 2;
    const Snapshot before(g);
    EXPECT_EQ(c.op(&g), c.code) << c.what;
    EXPECT_TRUE(Snapshot(g) == before) << c.what;
    ASSERT_NE(g.hints->HorizontalLinks(), nullptr) << c.what;
  }
}

TEST(GlyphConvert, MaskShownAndLinksToVanishedNodes) {
  // While the mask is shown, the shown outline converts and nothing that
  // names nodes of the real outline moves.
  GLYPH g(1);
  Square(&g, 0, 0, 10, 10);
  g.SwapAlternateOutline(0);
  MixedOutline(&g);
  Decorate(&g, 1, 2);
  // While the mask is shown, g.mask holds the real outline, so this is the square from before the
  // swap.
  const std::vector<uint8_t> real(g.mask->Buffer(), g.mask->Buffer() + g.mask->Used());
  const Snapshot before(g);
  ASSERT_EQ(g.ConvertToCubic(), 0);
  EXPECT_FALSE(g.HasQuadraticPoints());
  Snapshot after(g);
  // The shown outline is the one thing allowed to differ. Copying it over leaves the comparison to
  // the program, the hints, the active node and ttData, which here must stay although a normal
  // conversion drops it.
  after.outline = before.outline, after.count = before.count;
  EXPECT_TRUE(after == before);
  EXPECT_EQ(std::vector<uint8_t>(g.mask->Buffer(), g.mask->Buffer() + g.mask->Used()), real);
  g.SwapAlternateOutline(0);
  // A link to a node the outline lacks is dropped (it names no points), a
  // link whose node vanishes in the conversion becomes a hint.
  GLYPH h(1);
  MixedOutline(&h);
  h.hints = new GLYPHHINTS(1);
  // The outline has nine nodes, so 50 names none. Such a link has no heights to make a hint from,
  // hence neither a link nor a hint is expected.
  HINTLINK lost{1, 50};
  h.hints->LinksFor(true).Append(&lost);
  ASSERT_EQ(h.ConvertToQuadratic(), 0);
  EXPECT_EQ(h.hints->HorizontalLinks(), nullptr);
  EXPECT_EQ(h.hints->Horizontal().Count(), 0);
}

// One glyph refers to others through both kerning lists and its components. Deleting or
// renumbering glyphs has to drop the references to those that go and shift the rest.
TEST(GlyphReferences, GlyphsDeletedAndRenumbered) {
  std::vector<std::unique_ptr<GLYPH>> parts;
  GLYPH* list[10];
  for (int i = 0; i < 10; ++i) {
    parts.push_back(std::make_unique<GLYPH>(1));
    Square(parts.back().get(), 0, 0, 10 + i, 10);
    list[i] = parts.back().get();
  }
  auto make = [] {
    auto g = std::make_unique<GLYPH>(1);
    // Each value is the negated partner number, so a pair can still be recognised after its
    // partner is renumbered.
    for (int partner : {3, 5, 6, 9}) g->SetKernPair(partner, -partner, 0, 1);
    g->SetKernPair2(6, 1, 0, 1);
    g->components = new COMPONENTLIST();
    for (int c : {2, 5, 8}) {
      COMPONENT comp;
      comp.glyph = c;
      g->components->Append(&comp);
    }
    return g;
  };
  auto partners = [](const GLYPH& g) {
    std::vector<int> v;
    for (int i = 0; i < g.KernPairCount(); ++i) v.push_back(*g.kernPartners.At(i));
    return v;
  };
  auto comps = [](const GLYPH& g) {
    std::vector<int> v;
    for (int i = 0; g.components != nullptr && i < g.components->Count(); ++i) v.push_back(g.components->At(i)->glyph);
    return v;
  };
  struct Case {
    int flags;
    std::vector<int> partners;
    std::vector<int> components;
    int nodes;
  };
  // Glyphs 5 and 6 go, so higher numbers drop by two: partner 9 becomes 7 and component 8 becomes
  // 6. Flag 1 keeps the old numbers. Flag 2 puts the outline of deleted component 5 into the
  // glyph, four nodes. With both flags, partners keep their numbers but components are still
  // renumbered.
  const Case cases[] = {
      {0, {3, 7}, {2, 6}, 0},
      {1, {3, 9}, {2, 8}, 0},
      {2, {3, 7}, {2, 6}, 4},
      {3, {3, 9}, {2, 6}, 4},
  };
  for (const Case& c : cases) {
    auto g = make();
    EXPECT_EQ(g->GlyphsDeleted(5, 6, list, 10, c.flags), 1) << c.flags;
    EXPECT_EQ(partners(*g), c.partners) << c.flags;
    EXPECT_EQ(g->KernPairCount2(), 0) << c.flags;
    // Partner 9 may have a new number, but its value has to come along with it.
    EXPECT_EQ(g->GetKernValue(g->FindKernPair(c.partners[1]), 0), -9) << c.flags;
    EXPECT_EQ(comps(*g), c.components) << c.flags;
    EXPECT_EQ(g->Count(), c.nodes) << c.flags;
  }
  auto g = make();
  // Glyph 0 is used by nothing here, so the answer is 0 even though the partners shift down by
  // one. The answer therefore does not report mere renumbering.
  EXPECT_EQ(g->GlyphsDeleted(0, 0, list, 10, 0), 0);
  EXPECT_EQ(partners(*g), (std::vector<int>{2, 4, 5, 8}));
  // A table: 9 goes, 2 and 3 swap places.
  const int32_t table[] = {0, 1, 3, 2, 4, 5, 6, 7, 8, -1};
  g = make();
  EXPECT_EQ(g->GlyphsRenumbered(table, 10, list, 10, 0), 1);
  // The table is indexed by old number and holds the new one, with -1 for a glyph that goes:
  // partner 3 becomes 2, 5 and 6 stay, 9 is dropped.
  EXPECT_EQ(partners(*g), (std::vector<int>{2, 5, 6}));
  EXPECT_EQ(comps(*g), (std::vector<int>{3, 5, 8}));
  // Bad input changes nothing.
  const int32_t repeated[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8};
  struct Bad {
    const char* what;
    std::function<void(GLYPH*)> call;
  };
  // Ten glyphs allow 9 as the highest number, and a table must have one entry per glyph with no
  // target used twice.
  const Bad bad[] = {
      {"first above last", [&](GLYPH* x) { x->GlyphsDeleted(6, 5, list, 10, 0); }},
      {"last out of range", [&](GLYPH* x) { x->GlyphsDeleted(5, 10, list, 10, 0); }},
      {"first negative", [&](GLYPH* x) { x->GlyphsDeleted(-1, 2, list, 10, 0); }},
      {"short table", [&](GLYPH* x) { x->GlyphsRenumbered(table, 9, list, 10, 0); }},
      {"repeated target", [&](GLYPH* x) { x->GlyphsRenumbered(repeated, 10, list, 10, 0); }},
      {"no table", [&](GLYPH* x) { x->GlyphsRenumbered(nullptr, 10, list, 10, 0); }},
  };
  for (const Bad& b : bad) {
    g = make();
    try {
      b.call(g.get());
      // Reached only when the call returns normally, since bad input must be reported by an
      // exception here, not by an answer.
      ADD_FAILURE() << b.what;
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), kErrRange) << b.what;
    }
    // The original lists must still be there, so the input has to be checked before the first
    // reference is touched.
    EXPECT_EQ(partners(*g), (std::vector<int>{3, 5, 6, 9})) << b.what;
    EXPECT_EQ(comps(*g), (std::vector<int>{2, 5, 8})) << b.what;
  }
}

TEST(GlyphReferences, AddComponent) {
  // 0: this glyph; 1: a plain outline; 2: a composite of 1; 3: outline and
  // components; 4: leads back to 0 through 5; 5: uses 0.
  std::vector<std::unique_ptr<GLYPH>> glyphs;
  for (int i = 0; i < 6; ++i) glyphs.push_back(std::make_unique<GLYPH>(1));
  GLYPH* list[6];
  for (int i = 0; i < 6; ++i) list[i] = glyphs[static_cast<size_t>(i)].get();
  // Makes the component list on first use. The scale of 2 is there to show later that a component
  // copied from a composite keeps its scale.
  auto uses = [](GLYPH* g, int glyph, int dx) {
    if (g->components == nullptr) g->components = new COMPONENTLIST();
    COMPONENT c;
    c.glyph = glyph;
    c.offset[0] = SPOINT(dx, 0);
    c.scale[0][0] = 2.0;
    g->components->Append(&c);
  };
  Square(list[1], 0, 0, 100, 60);
  list[1]->Metrics(0) = SPOINT(640, 0);
  uses(list[2], 1, 7);
  Square(list[3], 0, 0, 10, 10);
  uses(list[3], 1, 0);
  uses(list[4], 5, 0);
  uses(list[5], 0, 0);
  GLYPH& g = *list[0];
  struct Case {
    int index;
    int answer;
  };
  // Numbers -1 and 6 are outside the list, 0 is the glyph itself, 3 mixes an outline with
  // components, and 4 and 5 lead back to 0, which would make the composite contain itself.
  for (const Case& c : {Case{-1, 0}, Case{6, 0}, Case{0, 0}, Case{3, 0}, Case{4, 0}, Case{5, 0}}) {
    EXPECT_EQ(g.AddComponent(nullptr, c.index, list, 6, nullptr, 0), c.answer) << c.index;
  }
  // A refusal must not leave an empty component list behind.
  EXPECT_EQ(g.components, nullptr);
  // Flag 2 asks whether the component could be added: the answer is 1 but nothing is stored.
  EXPECT_EQ(g.AddComponent(nullptr, 1, list, 6, nullptr, 2), 1);
  EXPECT_EQ(g.components, nullptr);
  // A composite brings its components, offsets added.
  const SPOINT offset(30, 40);
  ASSERT_EQ(g.AddComponent(nullptr, 2, list, 6, &offset, 0), 1);
  ASSERT_EQ(g.components->Count(), 1);
  // The entry names glyph 1, not the composite 2: the components are copied one level up, and (7,
  // 0) plus (30, 40) gives (37, 40).
  EXPECT_EQ(g.components->At(0)->glyph, 1);
  EXPECT_EQ(g.components->At(0)->offset[0], SPOINT(37, 40));
  EXPECT_EQ(g.components->At(0)->scale[0][0], 2.0);
  // Centred on a view point (the view shows glyph units doubled), widths
  // taken with flag 4.
  VIEWTRANSFORM t;
  t.scaleX = t.scaleY = 2.0;
  GLYPHOPTIONS options;
  options.Init(0, nullptr, 0, &t, 1, 0);
  const SPOINT view(1000, 600);
  ASSERT_EQ(g.AddComponent(&options, 1, list, 6, &view, 4), 1);
  ASSERT_EQ(g.components->Count(), 2);
  EXPECT_EQ(g.components->At(1)->glyph, 1);
  // With options given, the position is a view point and is mapped back to glyph units. Glyph 1 is
  // 100 by 60, so taking off 50 and 30 puts its centre there.
  EXPECT_EQ(g.components->At(1)->offset[0], SPOINT(t.UnmapX(1000) - 50, t.UnmapY(600) - 30));
  EXPECT_EQ(g.Metrics(0).x, 640);
}

TEST(GlyphNodes, NodeRecordsRoundTripAndCollectPoints) {
  GLYPH g(2);
  Square(&g, 0, 0, 100, 100);
  AddGlyphConvert(&g, kNodeMove, {SPOINT(200, 0)});
  AddGlyphConvert(&g, kNodeCurve, {SPOINT(400, 200), SPOINT(320, 0), SPOINT(400, 80)});
  AddGlyphConvert(&g, kNodeLine, {SPOINT(400, 300)});
  AddGlyphConvert(&g, kNodeMove | kNodeFlag, {SPOINT(500, 0)});  // open
  AddGlyphConvert(&g, kNodeLine, {SPOINT(600, 0)});
  AddGlyphConvert(&g, kNodeLine, {SPOINT(600, 100)});
  DYNARRAY<NODERECORD> records;
  // Two sets of records share one array and are told apart by the key alone, so a build that
  // ignored it would find the outline twice.
  ToNodeRecords(g, &records, 7);
  ToNodeRecords(g, &records, 8);  // another key: skipped
  CONTOUR back(1);
  // back starts with one master and takes on the two passed here; SamePointsAs then compares it
  // with g.
  ASSERT_EQ(BuildFromNodeRecords(&back, 2, records, 7), 0);
  EXPECT_EQ(back.SamePointsAs(&g, -1, -1), 1);
  EXPECT_NE(back.GetNode(7)->header & kNodeFlag, 0);
  EXPECT_EQ(back.GetNode(0)->header & kNodeFlag, 0);
  // This record belongs to key 7, whose records were added first. An unknown kind is refused, and
  // the contour built before has to keep its nodes.
  records.At(2)->kind = 9;
  EXPECT_EQ(BuildFromNodeRecords(&back, 2, records, 7), kErrRange);
  EXPECT_EQ(back.Count(), g.Count());
  DYNARRAY<NODEPOINTS> points;
  CollectPoints(g, 1, nullptr, &points);
  ASSERT_EQ(points.Count(), g.Count());
  EXPECT_EQ(points.At(5)->count, 3);
  // In master 1 the control (320, 0) is (485, -3), from 320 + 160 + 5 and 0 - 3.
  EXPECT_EQ(points.At(5)->points[1], InMaster(320, 0, 1));
  DYNARRAY<NODEPOINTS> none;
  // With master -1 there is still one entry per node, so indices stay aligned, but each is without
  // points.
  CollectPoints(g, -1, nullptr, &none);
  ASSERT_EQ(none.Count(), g.Count());
  EXPECT_EQ(none.At(0)->count, 0);
}

// The glyph finisher: every added glyph finished once, in the order added,
// on a second thread for many glyphs or at once for few; a failure of the
// step reaches the reader's thread.
struct FinishedGlyphs {
  std::vector<GLYPH*> order;
  // The glyph at which the step throws; null means no failure, as the added glyphs are never null.
  GLYPH* failing = nullptr;
};

// The finisher passes its context as const, so the cast gives back the record the test owns. There
// is no lock: the test reads order only after Finish has returned.
void NoteFinished(GLYPH* glyph, const void* context) {
  auto* record = const_cast<FinishedGlyphs*>(static_cast<const FinishedGlyphs*>(context));
  // Thrown before the glyph is noted, so a failing glyph never appears in order.
  if (glyph == record->failing) throw std::bad_alloc();
  record->order.push_back(glyph);
}

TEST(GlyphFinisher, EveryGlyphOnceInOrderAndFailuresAtFinish) {
  // Covers a count handled at once, the threshold where the thread comes in, and a long run that
  // keeps both threads busy.
  for (const int32_t count : {3, GLYPHFINISHER::kThreadFrom, 2000}) {
    std::vector<std::unique_ptr<GLYPH>> glyphs;
    for (int32_t i = 0; i < count + 2; ++i) glyphs.push_back(std::make_unique<GLYPH>(1));
    FinishedGlyphs record;
    {
      GLYPHFINISHER finisher(count, &NoteFinished, &record);
      // Two more than announced: finished at once, still in order.
      for (const auto& g : glyphs) finisher.Add(g.get());
      finisher.Finish();
    }
    ASSERT_EQ(record.order.size(), glyphs.size()) << count;
    for (size_t i = 0; i < glyphs.size(); ++i) EXPECT_EQ(record.order[i], glyphs[i].get()) << count;

    // A failing step: the glyphs after it are left, and its failure comes
    // out once, of Add when it runs at once, else of Finish.
    FinishedGlyphs failing;
    // For a count of 3 this is glyph 1, so one glyph is finished before the failure; for 2000 it
    // is glyph 1000.
    failing.failing = glyphs[static_cast<size_t>(count / 2)].get();
    GLYPHFINISHER finisher(count, &NoteFinished, &failing);
    int failures = 0;
    for (int32_t i = 0; i < count; ++i) {
      try {
        finisher.Add(glyphs[static_cast<size_t>(i)].get());
      } catch (const std::bad_alloc&) {
        ++failures;
        break;  // as a reader's loop ends
      }
    }
    try {
      // Called even after Add has thrown. A failure already reported must not come out again, or
      // failures would reach 2.
      finisher.Finish();
    } catch (const std::bad_alloc&) {
      ++failures;
    }
    EXPECT_EQ(failures, 1) << count;
    // Exactly the glyphs before the failing one are recorded, which shows that those after it were
    // skipped on either path.
    EXPECT_EQ(failing.order.size(), static_cast<size_t>(count / 2)) << count;
  }
  // Left without Finish (a read that failed): the thread is joined.
  FinishedGlyphs record;
  // Declared after record, so it is destroyed first and its thread has ended before the record
  // goes away.
  GLYPHFINISHER unfinished(GLYPHFINISHER::kThreadFrom, &NoteFinished, &record);
  GLYPH glyph(1);
  unfinished.Add(&glyph);
}

}  // namespace
}  // namespace eng
