// Editing stem and guide rows across masters, links to hints and back one
// at a time, the link-keeping mask swap and the comparison of guides.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/blend_ops.h"
#include "kip/engine/glyph.h"
#include "kip/engine/image.h"
#include "kip/engine/memory.h"

namespace eng {
namespace {

// Appends a two-master row.
void AddRow(DYNARRAY<HINT>* list, HINT a, HINT b) {
  // A row has one HINT per master and is appended as a whole, so the list must belong to a
  // two-master record.
  const HINT row[2] = {a, b};
  list->Append(row);
}

// Returns a copy, which stays valid when the list grows later.
HINT At(const DYNARRAY<HINT>& list, int row, int m) { return list.At(row)[m]; }

void ExpectHint(HINT h, int position, int width) {
  EXPECT_EQ(h.position, position);
  EXPECT_EQ(h.width, width);
}

// A closed box of one master; nodes 0..3 at (x0, y0), (x1, y0), (x1, y1),
// (x0, y1).
void AddBox(CONTOUR* c, int x0, int y0, int x1, int y1) {
  // The box is closed without a node back at the start, so it counts four nodes. Passing the
  // corners swapped, as in (100, 700, 0, 0), puts nodes 0 and 1 at the top and 2 and 3 at the
  // bottom.
  const SPOINT pts[4] = {SPOINT(x0, y0), SPOINT(x1, y0), SPOINT(x1, y1), SPOINT(x0, y1)};
  for (int i = 0; i < 4; ++i) {
    NODE n(1, i == 0 ? kNodeMove : kNodeLine, &pts[i]);
    c->AppendNode(&n);
  }
}

TEST(GlyphHintEdit, ReverseShiftCopyAndReorderRows) {
  GLYPHHINTS h(2);
  AddRow(&h.Horizontal(), {100, 50}, {110, 60});
  AddRow(&h.Horizontal(), {300, 20}, {320, 30});
  AddRow(&h.Vertical(), {10, 80}, {12, 90});
  // Reversing starts the stem at its other edge in every master: 100 + 50 = 150 with width -50,
  // and 110 + 60 = 170 with width -60.
  EXPECT_EQ(h.ReverseHint(0, 1), 1);
  ExpectHint(At(h.Horizontal(), 0, 0), 150, -50);
  ExpectHint(At(h.Horizontal(), 0, 1), 170, -60);
  EXPECT_EQ(h.FindHint(1, std::array<HINT, 2>{HINT{100, 50}, HINT{110, 60}}.data()), 0);  // still the same stem
  EXPECT_EQ(h.ReverseHint(2, 1), 0);
  EXPECT_EQ(h.ReverseHint(0, 3), 0);
  // At() past the end adds rows, so a refused row number must be caught before the row is touched.
  EXPECT_EQ(h.Horizontal().Count(), 2);  // nothing grew

  // The arguments are the direction, the distance, the first and last row and the master; -1 for
  // both rows means the whole list.
  h.ShiftHints(1, 7, -1, -1, 1);  // every row, master 1 only
  ExpectHint(At(h.Horizontal(), 0, 1), 177, -60);
  ExpectHint(At(h.Horizontal(), 1, 1), 327, 30);
  ExpectHint(At(h.Horizontal(), 1, 0), 300, 20);
  h.ShiftHints(1, -5, 1, 1, 0);
  ExpectHint(At(h.Horizontal(), 1, 0), 295, 20);
  ExpectHint(At(h.Horizontal(), 0, 0), 150, -50);
  // Both the row range and the master go past what the record has; the existing row must keep its
  // values.
  h.ShiftHints(2, 9, 0, 5, 2);  // a master the record lacks
  ExpectHint(At(h.Vertical(), 0, 0), 10, 80);

  const int order[2] = {1, 0};
  h.ReorderMasters(order);
  ExpectHint(At(h.Vertical(), 0, 0), 12, 90);
  ExpectHint(At(h.Vertical(), 0, 1), 10, 80);
  // After the swap master 1 holds the old master 0, so the copy brings {10, 80} and {295, 20} back
  // to every master.
  h.CopyMasterToAll(1);
  ExpectHint(At(h.Vertical(), 0, 0), 10, 80);
  ExpectHint(At(h.Horizontal(), 1, 0), 295, 20);
  h.CopyMasterToAll(5);  // outside: nothing
  ExpectHint(At(h.Horizontal(), 1, 1), 295, 20);
}

TEST(GlyphHintEdit, InterpolatedAndDuplicatedRecords) {
  GLYPHHINTS h(2);
  AddRow(&h.Horizontal(), {100, 21}, {201, 40});
  AddRow(&h.Vertical(), {-10, 31}, {-21, 30});
  HINTLINK l{1, 2};
  h.LinksFor(false).Append(&l);
  HINTREPL e{255, 4};
  h.Replacement().Append(&e);
  // Each pair names the two source masters of one new master, and the result is the first plus
  // half the way to the second. The pair {0, 0} therefore repeats master 0 unchanged.
  const int pairs[3][2] = {{0, 1}, {1, 0}, {0, 0}};
  std::unique_ptr<GLYPHHINTS> mid(h.MakeInterpolated(3, pairs, 0.5));
  ASSERT_EQ(mid->Masters(), 3);
  ExpectHint(At(mid->Horizontal(), 0, 0), 150, 30);   // 150.5 and 30.5 round down
  ExpectHint(At(mid->Horizontal(), 0, 1), 150, 30);   // 201 - 51, 40 - 10: halves go down
  ExpectHint(At(mid->Horizontal(), 0, 2), 100, 21);
  ExpectHint(At(mid->Vertical(), 0, 0), -16, 30);     // -15.5, 30.5
  // Links name nodes, not positions, so they are carried over without interpolation, but into a
  // list of the new record's own.
  ASSERT_NE(mid->VerticalLinks(), nullptr);
  EXPECT_NE(mid->VerticalLinks(), h.VerticalLinks());
  EXPECT_EQ(mid->Replacement().Count(), 1);
  // The record has masters 0 and 1 only, so a pair naming master 2 must throw.
  const int bad[1][2] = {{0, 2}};
  EXPECT_THROW(h.MakeInterpolated(1, bad, 0.5), Error);
  // The pairs array has three rows, so the count of 17 has to be refused before the pairs are
  // read.
  EXPECT_THROW(h.MakeInterpolated(17, pairs, 0.5), Error);

  // The masters are repeated behind themselves as a block: 2 repeats 0 and 3 repeats 1.
  std::unique_ptr<GLYPHHINTS> twice(h.DuplicateMasters());
  ASSERT_EQ(twice->Masters(), 4);
  ExpectHint(At(twice->Horizontal(), 0, 2), 100, 21);
  ExpectHint(At(twice->Horizontal(), 0, 3), 201, 40);
  GLYPHHINTS nine(9);
  // Nine masters would become 18, which is answered with null rather than the error
  // MakeInterpolated throws.
  EXPECT_EQ(nine.DuplicateMasters(), nullptr);

  GLYPHSTEMS g(2);
  AddRow(&g.Vertical(), {100, 2000}, {201, 3001});
  auto* name = new GUIDENAME();
  std::strcpy(name->name, "stem");
  g.VerticalNames().Append(&name);
  std::unique_ptr<GLYPHSTEMS> gm(g.MakeInterpolated(1, pairs, 0.5));
  // Only the first pair is used: 150.5 and 2500.5 both round down.
  ExpectHint(At(gm->Vertical(), 0, 0), 150, 2500);
  ASSERT_EQ(gm->VerticalNames().Count(), 1);
  // The new record needs its own name records, because two records holding one pointer would
  // depend on each other's lifetime.
  EXPECT_NE(*gm->VerticalNames().At(0), name);
  EXPECT_STREQ((*gm->VerticalNames().At(0))->name, "stem");
  std::unique_ptr<GLYPHSTEMS> gd(g.DuplicateMasters());
  ExpectHint(At(gd->Vertical(), 0, 3), 201, 3001);
  EXPECT_STREQ((*gd->VerticalNames().At(0))->name, "stem");
}

TEST(GlyphHintEdit, GuideRecordsCompareRowsAndNames) {
  GLYPHSTEMS a(2);
  AddRow(&a.Horizontal(), {500, 0}, {510, 0});
  auto* name = new GUIDENAME();
  std::strcpy(name->name, "x-height");
  a.HorizontalNames().Append(&name);
  GLYPHSTEMS b(1);
  // Assign also takes over the master count: b started with one master and now equals the
  // two-master a. Each later Assign undoes the previous change, so each comparison tests one
  // difference.
  b.Assign(&a);
  EXPECT_EQ(a.Equals(b), 1);  // a copy's names are other records with the same text
  std::strcpy((*b.HorizontalNames().At(0))->name, "cap");
  EXPECT_EQ(a.Equals(b), 0);
  b.Assign(&a);
  (*b.HorizontalNames().At(0))->value = 3;
  EXPECT_EQ(a.Equals(b), 0);
  b.Assign(&a);
  b.Horizontal().At(0)[1].width = 1;
  EXPECT_EQ(a.Equals(b), 0);
  b.Assign(&a);
  GUIDENAME* none = nullptr;
  // Even an empty name slot counts, since the name lists now differ in length.
  b.HorizontalNames().Append(&none);
  EXPECT_EQ(a.Equals(b), 0);
  GLYPHSTEMS one(1);
  EXPECT_EQ(a.Equals(one), 0);
}

TEST(GlyphHintEdit, LinkLookupsAndPointResolution) {
  GLYPHHINTS h(1);
  // A fresh record has no links yet, so the lookup gives -1 and the swap 0.
  EXPECT_EQ(GLYPHHINTS::FindLink(h.HorizontalLinks(), HINTLINK{0, 1}), -1);
  EXPECT_EQ(h.SwapLinkEnds(0, 1, 1), 0);
  HINTLINK links[2] = {{0, 3}, {2, -1}};
  h.LinksFor(true).Append(links, 2);
  EXPECT_EQ(GLYPHHINTS::FindLink(h.HorizontalLinks(), HINTLINK{2, -1}), 1);
  // The order of the ends matters to the lookup: {3, 0} does not find {0, 3}.
  EXPECT_EQ(GLYPHHINTS::FindLink(h.HorizontalLinks(), HINTLINK{3, 0}), -1);
  // With 0 as the last argument the call only tells whether the swap is possible; the link changes
  // only with 1.
  EXPECT_EQ(h.SwapLinkEnds(0, 1, 0), 1);
  EXPECT_EQ(h.HorizontalLinks()->At(0)->first, 0);
  EXPECT_EQ(h.SwapLinkEnds(0, 1, 1), 1);
  EXPECT_EQ(h.HorizontalLinks()->At(0)->first, 3);
  EXPECT_EQ(h.SwapLinkEnds(1, 1, 1), 0);  // a ghost has one end
  EXPECT_EQ(h.SwapLinkEnds(2, 1, 1), 0);
  EXPECT_EQ(h.SwapLinkEnds(0, 2, 1), 0);

  const SPOINT points[3] = {SPOINT(10, 0), SPOINT(90, 700), SPOINT(50, 350)};
  // Kind 1 reads y and kind 2 reads x, so {0, 1} gives 0 and 700 - 0 = 700, or 10 and 90 - 10 =
  // 80. A second end of -1 makes a top ghost, 700 + 21 = 721 with width -21, and -2 a bottom
  // ghost, 0 with width -20. Index 3 is past the three points, and -3 or a negative first end is
  // no link at all.
  const struct {
    HINTLINK link;
    int kind, ok, position, width;
  } cases[] = {
      {{1, -1}, 1, 1, 721, -21}, {{0, -2}, 1, 1, 0, -20}, {{0, 1}, 1, 1, 0, 700},
      {{0, 1}, 2, 1, 10, 80},    {{3, 1}, 1, 0, 0, 0},    {{0, 3}, 1, 0, 0, 0},
      {{0, -3}, 1, 0, 0, 0},     {{-1, 0}, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The start value shows that a link which cannot be resolved leaves the output alone.
    HINT out{1, 2};
    EXPECT_EQ(ResolveLinkAgainstPoints(c.link, points, 3, &out, c.kind), c.ok) << c.link.first << "," << c.link.second;
    if (c.ok) ExpectHint(out, c.position, c.width);
    else ExpectHint(out, 1, 2);
  }
}

TEST(GlyphHintEdit, OneHintToALinkAndOneLinkToAHint) {
  GLYPH g(1);
  AddBox(&g, 0, 0, 100, 700);
  g.hints = new GLYPHHINTS(1);
  *g.hints->Horizontal().At(0) = HINT{0, 700};
  *g.hints->Horizontal().At(1) = HINT{300, 40};  // on no node
  // A replacement entry is needed here to see that asking keeps the program and the real
  // conversion clears it.
  HINTREPL e{1, 0};
  g.hints->Replacement().Append(&e);
  EXPECT_EQ(g.HintToLink(1, 1, 0), 0);
  EXPECT_EQ(g.HintToLink(2, 1, 1), 0);
  EXPECT_EQ(g.HintToLink(0, 1, 0), 1);  // only asks
  EXPECT_EQ(g.hints->Horizontal().Count(), 2);
  EXPECT_EQ(g.hints->Replacement().Count(), 1);
  // The stem 0 to 700 runs from node 0 to node 3. Its row is removed, so {300, 40} moves up to row
  // 0, and the write to row 1 further down adds a new row.
  EXPECT_EQ(g.HintToLink(0, 1, 1), 1);
  EXPECT_EQ(g.hints->Horizontal().Count(), 1);
  EXPECT_EQ(g.hints->Replacement().Count(), 0);
  ASSERT_NE(g.hints->HorizontalLinks(), nullptr);
  EXPECT_EQ(g.hints->HorizontalLinks()->At(0)->Joins(0, 3), 1);
  // The same stem again adds no second link.
  *g.hints->Horizontal().At(1) = HINT{0, 700};
  EXPECT_EQ(g.HintToLink(1, 1, 1), 1);
  EXPECT_EQ(g.hints->HorizontalLinks()->Count(), 1);

  // The program is filled again because, unlike HintToLink, turning a link into a hint must keep
  // it.
  g.hints->Replacement().Append(&e);
  HINTLINK extra[2] = {{9, 0}, {1, 2}};  // a missing node, then the same stem on other nodes
  g.hints->LinksFor(true).Append(extra, 2);
  EXPECT_EQ(g.LinkToHint(3, 1), 0);
  EXPECT_EQ(g.LinkToHint(0, 2), 0);
  // The list was {0, 3}, {9, 0}, {1, 2}. Dropping the middle link leaves two, with {1, 2} now at
  // index 1.
  EXPECT_EQ(g.LinkToHint(1, 1), 1);  // node 9 does not exist: dropped, no stem
  EXPECT_EQ(g.hints->Horizontal().Count(), 1);
  EXPECT_EQ(g.hints->HorizontalLinks()->Count(), 2);
  EXPECT_EQ(g.LinkToHint(0, 1), 1);  // {0, 700}
  ASSERT_EQ(g.hints->Horizontal().Count(), 2);
  ExpectHint(*g.hints->Horizontal().At(1), 0, 700);
  // The previous call removed {0, 3}, so index 0 is now {1, 2}. It is used up as well, but its
  // stem matches an existing row and adds none.
  EXPECT_EQ(g.LinkToHint(0, 1), 1);  // {0, 700} from node 1 to 2: already there
  EXPECT_EQ(g.hints->Horizontal().Count(), 2);
  EXPECT_EQ(g.hints->Replacement().Count(), 1);  // the program stays
  g.maskShown = 1;
  EXPECT_EQ(g.HintToLink(0, 1, 1), 0);
}

TEST(GlyphHintEdit, MaskSwapKeepsLinksOnTheirStems) {
  ScopedEnginePrefs prefs;
  EnginePrefs().maskSwapsMetrics = 0;
  // The outline is a box 0..700; the mask draws the same stems with its
  // nodes in another order (box from the top).
  GLYPH g(1);
  AddBox(&g, 0, 0, 100, 700);
  g.mask = new CONTOUR(1);
  // In the mask, nodes 0 and 1 lie at y 700 and nodes 2 and 3 at y 0, so the same node numbers sit
  // on other corners than in the outline.
  AddBox(g.mask, 100, 700, 0, 0);
  g.hints = new GLYPHHINTS(1);
  HINTLINK stem{0, 3};
  g.hints->LinksFor(true).Append(&stem);
  // With 1 the outline and the mask trade places permanently; with 0, as further down, the mask is
  // only shown and maskShown is set.
  g.SwapAlternateOutline(1);
  EXPECT_EQ(g.maskShown, 0);  // for good
  EXPECT_EQ(g.GetNode(0)->PointAt(1, 0, 0)->y, 700);
  EXPECT_EQ(g.mask->GetNode(0)->PointAt(1, 0, 0)->y, 0);
  ASSERT_NE(g.hints->HorizontalLinks(), nullptr);
  ASSERT_EQ(g.hints->HorizontalLinks()->Count(), 1);
  // One HINT is written per master, and this glyph has one.
  HINT row[1];
  ASSERT_EQ(GLYPHHINTS::ResolveLink(*g.hints->HorizontalLinks()->At(0), &g, true, row), 1);
  EXPECT_EQ(HintMatches(row[0], HINT{0, 700}), 1);
  // The depth must be back at 0 once the swap is done, so that no link edit stays open.
  EXPECT_EQ(g.hints->linkEditDepth, 0);

  // Shown mask: it becomes the outline, the links follow onto it.
  GLYPH s(1);
  AddBox(&s, 0, 0, 100, 700);
  s.hints = new GLYPHHINTS(1);
  // Node 3 is the top left corner at y 700, and -1 marks a ghost with no second node.
  HINTLINK ghost{3, -1};
  s.hints->LinksFor(true).Append(&ghost);
  s.SwapAlternateOutline(0);  // shows an empty mask
  ASSERT_EQ(s.maskShown, 1);
  // While the mask is shown, the glyph's own node list is the mask, so the box is drawn into it.
  AddBox(&s, 100, 700, 0, 0);  // drawn while shown
  s.SwapAlternateOutline(1);
  EXPECT_EQ(s.maskShown, 0);
  EXPECT_EQ(s.GetNode(0)->PointAt(1, 0, 0)->y, 700);  // the drawn outline stays
  ASSERT_NE(s.hints->HorizontalLinks(), nullptr);
  const HINTLINK moved = *s.hints->HorizontalLinks()->At(0);
  // The ghost mark is not a node number and must come through unchanged. The first end has to move
  // to a node at y 700, since node 3 of the drawn box lies at y 0.
  EXPECT_EQ(moved.second, -1);
  EXPECT_EQ(s.GetNode(moved.first)->PointAt(1, 0, 0)->y, 700);
}

TEST(GlyphCopyParts, SelectedPartsOnlyAndOnlyBetweenEqualMasterCounts) {
  GLYPH src(1);
  AddBox(&src, 0, 0, 100, 700);
  src.components = new COMPONENTLIST();
  COMPONENT c;
  c.glyph = 3;
  src.components->Append(&c);
  src.guides = new GLYPHSTEMS(1);
  *src.guides->Vertical().At(0) = HINT{40, 0};
  src.mask = new CONTOUR(1);
  AddBox(src.mask, 5, 5, 10, 10);
  src.maskMetrics[0] = SPOINT(300, 0);
  const uint8_t bytes[3] = {1, 2, 3};
  src.pointData = static_cast<uint8_t*>(MemAlloc(3));
  std::memcpy(src.pointData, bytes, 3);
  src.pointDataSize = 3;
  src.Metrics(0) = SPOINT(640, 0);
  src.mark = 7;
  GLYPHBITMAP strike;
  strike.size = 12;
  strike.image = new IMAGE();
  strike.image->Allocate(8, 8);
  src.bitmaps.Append(&strike);

  GLYPH two(2);
  // All bits are set, yet the differing master counts stop the whole copy, even of the mark, which
  // does not depend on masters.
  two.CopyParts(&src, 0xFFFF, -1, nullptr, 0, nullptr, 0, 0, 0);
  EXPECT_EQ(two.Count(), 0);
  EXPECT_EQ(two.mark, 0);

  GLYPH dst(1);
  // The source has no ttData, so copying the outline must remove this one rather than leave it
  // beside foreign nodes.
  dst.ttData = new GLYPHTTDATA();
  dst.guides = new GLYPHSTEMS(1);
  dst.Metrics(0) = SPOINT(500, 0);
  dst.CopyParts(&src, 0x0001 | 0x0040 | 0x8000, -1, nullptr, 0, nullptr, 0, 0, 0);
  EXPECT_EQ(dst.Count(), 4);
  ASSERT_NE(dst.components, nullptr);
  EXPECT_EQ(dst.components->At(0)->glyph, 3);
  EXPECT_EQ(dst.ttData, nullptr);
  ASSERT_NE(dst.guides, nullptr);
  EXPECT_EQ(dst.guides->Vertical().At(0)->position, 40);
  EXPECT_EQ(dst.mark, 7);
  EXPECT_EQ(dst.mask, nullptr);                 // not selected
  EXPECT_EQ(dst.Metrics(0), SPOINT(500, 0));  // not selected
  EXPECT_EQ(dst.pointData, nullptr);

  // The second call adds its parts to those from the first and leaves the unselected ones in
  // place.
  dst.CopyParts(&src, 0x0400 | 0x0080 | 0x0100 | 0x0008, -1, nullptr, 0, nullptr, 0, 0, 0);
  ASSERT_NE(dst.mask, nullptr);
  EXPECT_EQ(dst.mask->Count(), 4);
  EXPECT_EQ(dst.maskMetrics[0], SPOINT(300, 0));
  ASSERT_EQ(dst.pointDataSize, 3);
  EXPECT_NE(dst.pointData, src.pointData);
  EXPECT_EQ(dst.pointData[2], 3);
  EXPECT_EQ(dst.Metrics(0), SPOINT(640, 0));
  ASSERT_EQ(dst.bitmaps.Count(), 1);
  EXPECT_EQ(dst.bitmaps.At(0)->size, 12);
  EXPECT_NE(dst.bitmaps.At(0)->image, strike.image);  // each glyph frees its own (ASan)

  // Parts the source lacks are deleted; a shown mask is swapped back for
  // the copy and shown again afterwards.
  GLYPH bare(1);
  dst.SwapAlternateOutline(0);
  ASSERT_EQ(dst.maskShown, 1);
  dst.CopyParts(&bare, 0x0040 | 0x0080 | 0x0001, -1, nullptr, 0, nullptr, 0, 0, 0);
  EXPECT_EQ(dst.maskShown, 1);
  EXPECT_EQ(dst.guides, nullptr);
  EXPECT_EQ(dst.pointData, nullptr);
  EXPECT_EQ(dst.components, nullptr);
  // While the mask is shown, Count() gives the mask's four nodes, and dst.mask holds the glyph's
  // own outline, now empty like the source's.
  EXPECT_EQ(dst.Count(), 4);           // the shown mask is untouched
  EXPECT_EQ(dst.mask->Count(), 0);     // the own outline was copied from bare
}

TEST(GlyphCopyParts, AssignCopiesStrikesAndNodeFlagsFollowTheOptionsMaster) {
  GLYPH src(1);
  for (int size : {9, 12}) {
    GLYPHBITMAP strike;
    strike.size = static_cast<int16_t>(size);
    strike.advance = SPOINT(static_cast<int16_t>(size / 2), 0);
    strike.image = new IMAGE();
    strike.image->Allocate(size, size);
    src.bitmaps.Append(&strike);
  }
  // A strike without an image must copy as null instead of being followed.
  GLYPHBITMAP empty;
  src.bitmaps.Append(&empty);
  GLYPH copy(&src);
  ASSERT_EQ(copy.bitmaps.Count(), 3);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(copy.bitmaps.At(i)->image, src.bitmaps.At(i)->image);
    EXPECT_EQ(copy.bitmaps.At(i)->image->GetPixel(1, 1), src.bitmaps.At(i)->image->GetPixel(1, 1));
  }
  EXPECT_EQ(copy.bitmaps.At(1)->advance, SPOINT(6, 0));
  EXPECT_EQ(copy.bitmaps.At(2)->image, nullptr);
  copy.Assign(&src);  // replaces the strikes, freeing the old images
  EXPECT_EQ(copy.bitmaps.Count(), 3);

  // Master 1 leaves the line at node 1 along its direction into the curve
  // (a smooth join), master 0 at a right angle.
  GLYPH g(2);
  const SPOINT move[2] = {SPOINT(0, 0), SPOINT(0, 0)};
  const SPOINT line[2] = {SPOINT(100, 0), SPOINT(100, 0)};
  // The points are grouped by point and then by master: the end point, the first control point,
  // the second control point. From (100, 0) master 0 heads for (100, 100), straight up, and master
  // 1 for (200, 0), straight on.
  const SPOINT curve[6] = {SPOINT(300, 100), SPOINT(300, 100), SPOINT(100, 100),
                           SPOINT(200, 0),   SPOINT(250, 100), SPOINT(250, 100)};
  NODE nodes[3] = {NODE(2, kNodeMove, move), NODE(2, kNodeLine, line), NODE(2, kNodeCurve, curve)};
  for (const NODE& n : nodes) g.AppendNode(&n);
  // The reference is flagged directly with MarkSmoothNodes for a known master, which gives the
  // headers RecalcNodeFlags has to reproduce.
  GLYPH reference(2);
  reference.CopyFrom(&g);
  reference.MarkSmoothNodes(0);
  const uint16_t corner = reference.GetNode(1)->header;
  reference.MarkSmoothNodes(1);
  // If both masters gave the same header, the comparison below could not tell which one was used.
  ASSERT_NE(reference.GetNode(1)->header, corner);  // the masters disagree on node 1
  GLYPHOPTIONS options;
  // The first argument selects master 1 for the flags.
  options.Init(1, nullptr, 0, nullptr, 0, 0);
  g.RecalcNodeFlags(&options);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g.GetNode(i)->header, reference.GetNode(i)->header) << i;
  reference.MarkSmoothNodes(0);
  // Without options master 0 decides.
  g.RecalcNodeFlags(nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g.GetNode(i)->header, reference.GetNode(i)->header) << i;
}

TEST(Blend, AssignAndAssignFromAHolder) {
  BLENDVECTOR b;
  BLENDVECTOR other(3);
  other.weightsX[2] = 0.25;
  other.weightsY[1] = 0.75;
  BlendAssign(&b, nullptr);
  EXPECT_EQ(b.masters, 1);
  // BlendAssignFrom takes the address of the holder's pointer and not of the vector itself.
  struct Holder {
    const BLENDVECTOR* blend;
    int rest;
  } holder{&other, 0};
  BlendAssignFrom(&b, &holder.blend);
  EXPECT_EQ(BlendEquals(b, other), 1);
  holder.blend = nullptr;
  // Neither a holder with a null pointer nor a missing holder may change b, so it keeps its three
  // masters and their weights.
  BlendAssignFrom(&b, &holder.blend);  // nothing to take
  BlendAssignFrom(&b, nullptr);
  EXPECT_EQ(b.masters, 3);
  EXPECT_EQ(b.weightsY[1], 0.75);
}

}  // namespace
}  // namespace eng
