/*
 * Tests the glyph record as a whole: initial values, deep copies, copying of widths, queries for
 * parts and the modified callback. FillGlyph builds a two-master glyph with heap-held sub-records
 * and buffers, which the assignment and copy tests use as their source. Those tests compare values
 * to show that the data arrived and pointers to show that the storage is separate, then clear the
 * source or delete the copy so that the sanitizers can expose wrong ownership. The other tests set
 * up small glyphs with just the parts they query.
 */
#include "kip/engine/glyph.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kip/engine/engine_prefs.h"

namespace eng {
namespace {

// Appends a one-point node whose x grows by 10 per master, so x = 100 becomes 100 and 110 and
// mixed-up masters show. The buffer holds at most 16 masters. A failed assertion leaves only this
// helper, not the calling test.
void AddLine(GLYPH* g, int16_t x, int16_t y, uint16_t type = kNodeLine) {
  SPOINT pts[16];
  for (int m = 0; m < g->Masters(); ++m) pts[m] = SPOINT(static_cast<int16_t>(x + 10 * m), y);
  NODE node(g->Masters(), type, pts);
  ASSERT_NE(g->AppendNode(&node), nullptr);
}

// A two-master glyph with every kind of sub-record filled.
void FillGlyph(GLYPH* g) {
  AddLine(g, 0, 0, kNodeMove);
  AddLine(g, 100, 0);
  AddLine(g, 100, 200);
  g->SetName("a.long.glyph.name.here", 1);
  g->SetNote("  a note \n");
  g->AddUnicode(0x41);
  g->AddUnicode(0x1D400);
  g->Metrics(0) = SPOINT(500, 800);
  g->Metrics(1) = SPOINT(600, 810);
  g->VerticalEnd(1) = -200;
  g->hints = new GLYPHHINTS(2);
  // At(0) creates the row in the still empty list, and [1] is the stem of the second master.
  g->hints->Horizontal().At(0)[1] = HINT{10, 50};
  g->hints->LinksFor(true).Append(nullptr, 0);
  HINTLINK link{1, 2};
  // LinksFor(false) is the vertical list; the assignment test reads this entry back through
  // VerticalLinks().
  g->hints->LinksFor(false).Append(&link);
  HINTREPL repl{255, 0};
  g->hints->Replacement().Append(&repl);
  g->guides = new GLYPHSTEMS(2);
  g->guides->Vertical().At(0)[0] = HINT{300, 0};
  GUIDENAME* gn = new GUIDENAME();
  std::strcpy(gn->name, "stem");
  // The list stores pointers, so a deep copy has to clone the GUIDENAME itself and not just the
  // list's elements.
  g->guides->VerticalNames().Append(&gn);
  g->components = new COMPONENTLIST();
  COMPONENT c;
  c.glyph = 7;
  c.offset[1] = SPOINT(5, 6);
  g->components->Append(&c);
  g->anchors = new MMDATA();
  ANCHOR a;
  std::strcpy(a.name, "mark1");
  a.positions[1][0] = 42;
  g->anchors->anchorList.Append(&a);
  NAMEDPOINT np;
  np.positions[1][1] = 9;
  // Exactly enough for "top" and its terminator; a longer name needs a larger block.
  np.name = static_cast<char*>(MemAlloc(4));
  std::strcpy(np.name, "top");
  g->namedPoints.Append(&np);
  g->SetKernPair(3, -40, 0, 0);
  // Same partner, second master: the pair now holds -40 and -45, and the assignment test reads the
  // latter.
  g->SetKernPair(3, -45, 1, 0);
  // Set through master 0 with a last argument of 1, the value is expected for master 1 as well,
  // where the assignment test finds 12.
  g->SetKernPair2(5, 12, 0, 1);
  g->mask = new CONTOUR(2);
  g->maskMetrics[0] = SPOINT(1, 2);
  g->ttData = new GLYPHTTDATA();
  g->ttData->instructions = static_cast<uint8_t*>(MemAlloc(3));
  g->ttData->instructionLength = 3;
  g->ttProgram = static_cast<uint8_t*>(MemAlloc(2));
  g->ttProgram[0] = 0xB0;
  g->ttProgram[1] = 0x01;
  g->ttProgramSize = 2;
  g->extraBytes = static_cast<uint8_t*>(MemAlloc(1));
  g->extraBytes[0] = 0x77;
  g->extraBytesSize = 1;
  g->background.Allocate(8, 2);
  g->backgroundBox = SRECT(SPOINT(0, 0), SPOINT(8, 2));
  // Differs in the lowest bit from the 0xC0000004 of a new glyph, so a copy that skips status is
  // noticed.
  g->status = 0xC0000005;
  g->mark = 3;
}

TEST(Glyph, NewGlyphHasItsInitialValues) {
  for (int masters : {1, 2, 16}) {
    GLYPH g(masters);
    EXPECT_EQ(g.Masters(), masters);
    EXPECT_EQ(g.status, 0xC0000004u);
    EXPECT_EQ(g.maskMetrics[0].x, -32000);
    EXPECT_EQ(g.activeNode, -1);
    EXPECT_EQ(g.focusIndex, -1);
    EXPECT_EQ(g.subrIndex, -1);
    EXPECT_EQ(g.subrIndex2, -1);
    EXPECT_EQ(g.namesChanged, 1);
    // A single master uses the inline member; from two masters on, metrics points to a separate
    // array.
    EXPECT_EQ(g.metrics == &g.metricsInline, masters < 2);
    for (int m = 0; m < masters; ++m) EXPECT_EQ(g.Metrics(m), SPOINT());
  }
  // A null source must still give a valid, empty one-master glyph. The cast makes clear that the
  // copying constructor is meant.
  GLYPH empty(static_cast<const GLYPH*>(nullptr));
  EXPECT_EQ(empty.Masters(), 1);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.GetName(), nullptr);
}

TEST(Glyph, AssignCopiesEveryPartDeeplyAndSharesNoStorage) {
  GLYPH src(2);
  FillGlyph(&src);
  GLYPH widened(1);  // one master to two: heap per-master arrays
  widened.Assign(&src);
  ASSERT_NE(widened.metrics, &widened.metricsInline);
  EXPECT_EQ(widened.Metrics(1), SPOINT(600, 810));

  GLYPH dst(2);
  dst.focusIndex = 4;
  dst.activeNode = 9;
  dst.Assign(&src);
  EXPECT_EQ(dst.Masters(), 2);
  EXPECT_EQ(dst.Count(), 3);
  EXPECT_EQ(dst.focusIndex, 4);   // not copied
  EXPECT_EQ(dst.activeNode, -1);  // beyond the new outline
  EXPECT_STREQ(dst.GetName(), "a.long.glyph.name.here");
  EXPECT_NE(dst.GetName(), src.GetName());
  // The source was given "  a note \n", so SetNote has dropped the white space at both ends.
  EXPECT_STREQ(dst.note, "a note");
  ASSERT_NE(dst.metrics, &dst.metricsInline);
  EXPECT_EQ(dst.Metrics(1), SPOINT(600, 810));
  EXPECT_EQ(dst.VerticalEnd(1), -200);
  EXPECT_EQ(dst.GetUnicodeCount(), 2);
  // This code point is above 0xFFFF, so it would not survive being squeezed into 16 bits.
  EXPECT_EQ(dst.GetUnicode(1), 0x1D400u);
  EXPECT_NE(dst.unicodeList, src.unicodeList);

  ASSERT_NE(dst.hints, nullptr);
  EXPECT_NE(dst.hints, src.hints);
  EXPECT_EQ(dst.hints->Horizontal().At(0)[1].width, 50);
  ASSERT_NE(dst.hints->VerticalLinks(), nullptr);
  EXPECT_NE(dst.hints->VerticalLinks(), src.hints->VerticalLinks());
  EXPECT_EQ(dst.hints->VerticalLinks()->At(0)->second, 2);
  EXPECT_EQ(dst.hints->Replacement().Count(), 1);
  ASSERT_NE(dst.guides, nullptr);
  ASSERT_EQ(dst.guides->VerticalNames().Count(), 1);
  // Compares the pointers stored in the two lists; copying the elements alone would leave both
  // glyphs holding one GUIDENAME.
  EXPECT_NE(*dst.guides->VerticalNames().At(0), *src.guides->VerticalNames().At(0));
  EXPECT_STREQ((*dst.guides->VerticalNames().At(0))->name, "stem");
  ASSERT_NE(dst.components, nullptr);
  EXPECT_EQ(dst.components->At(0)->glyph, 7);
  EXPECT_EQ(dst.components->At(0)->offset[1], SPOINT(5, 6));
  ASSERT_NE(dst.anchors, nullptr);
  EXPECT_NE(dst.anchors, src.anchors);
  EXPECT_EQ(dst.anchors->anchorList.At(0)->positions[1][0], 42);
  ASSERT_EQ(dst.namedPoints.Count(), 1);
  EXPECT_NE(dst.namedPoints.At(0)->name, src.namedPoints.At(0)->name);
  EXPECT_STREQ(dst.namedPoints.At(0)->name, "top");
  EXPECT_EQ(dst.GetKernValue(dst.FindKernPair(3), 1), -45);
  EXPECT_EQ(dst.GetKernValue2(dst.FindKernPair2(5), 1), 12);
  EXPECT_NE(dst.kernValues, src.kernValues);
  ASSERT_NE(dst.mask, nullptr);
  EXPECT_NE(dst.mask, src.mask);
  EXPECT_EQ(dst.maskMetrics[0], SPOINT(1, 2));
  ASSERT_NE(dst.ttData, nullptr);
  EXPECT_EQ(dst.ttData->instructionLength, 3);
  EXPECT_NE(dst.ttData->instructions, src.ttData->instructions);
  EXPECT_EQ(dst.ttProgramSize, 2);
  EXPECT_NE(dst.ttProgram, src.ttProgram);
  EXPECT_EQ(dst.extraBytesSize, 1);
  EXPECT_FALSE(dst.background.IsEmpty());
  EXPECT_EQ(dst.status, 0xC0000005u);
  EXPECT_EQ(dst.mark, 3);

  // The source can go; the copy keeps everything it holds (ASan checks the
  // storage is its own).
  src.Clear();
  EXPECT_STREQ(dst.namedPoints.At(0)->name, "top");
  EXPECT_STREQ((*dst.guides->VerticalNames().At(0))->name, "stem");

  // Back to one master: inline metrics, parts the source lacks are gone.
  GLYPH one(1);
  one.Metrics(0) = SPOINT(250, 0);
  dst.Assign(&one);
  EXPECT_EQ(dst.Masters(), 1);
  EXPECT_EQ(dst.metrics, &dst.metricsInline);
  EXPECT_EQ(dst.Metrics(0).x, 250);
  EXPECT_EQ(dst.hints, nullptr);
  EXPECT_EQ(dst.guides, nullptr);
  EXPECT_EQ(dst.components, nullptr);
  EXPECT_EQ(dst.anchors, nullptr);
  EXPECT_EQ(dst.mask, nullptr);
  EXPECT_EQ(dst.ttData, nullptr);
  EXPECT_EQ(dst.kernValues, nullptr);
  EXPECT_EQ(dst.namedPoints.Count(), 0);
  EXPECT_EQ(dst.GetUnicodeCount(), 0);
  EXPECT_TRUE(dst.background.IsEmpty());
}

TEST(Glyph, CopyOfAGlyphWithPartsIsFreedWithIt) {
  GLYPH src(2);
  FillGlyph(&src);
  auto* copy = new GLYPH(&src);
  EXPECT_EQ(copy->HasParts(kPartComponents | kPartNodes), 1);
  delete copy;  // LeakSanitizer reports any sub-record left behind
}

TEST(Glyph, CopyWidthsOnlyBetweenEqualMasterCounts) {
  GLYPH a(2), b(2), c(1);
  b.Metrics(0).x = 300;
  b.Metrics(1).x = 400;
  // Set so that the test can tell widths from whole metrics: only x may travel, and the target's y
  // stays 0.
  b.Metrics(1).y = 77;
  b.ttData = new GLYPHTTDATA();
  b.ttData->header[0] = 9;
  a.CopyWidths(&b);
  EXPECT_EQ(a.Metrics(1).x, 400);
  EXPECT_EQ(a.Metrics(1).y, 0);
  ASSERT_NE(a.ttData, nullptr);
  EXPECT_EQ(a.ttData->header[0], 9);
  // One master against two: the call must change nothing at all, so ttData is not copied either.
  c.CopyWidths(&b);
  EXPECT_EQ(c.Metrics(0).x, 0);
  EXPECT_EQ(c.ttData, nullptr);
}

TEST(Glyph, HasPartsFollowsItsOrderOfTests) {
  GLYPH g(1);
  EXPECT_EQ(g.HasParts(0xFFFF), 0);
  g.hints = new GLYPHHINTS(1);
  // Called for its side effect: it creates the first vertical stem row, which is enough for the
  // part to count as present.
  g.hints->Vertical().At(0);
  EXPECT_EQ(g.HasParts(kPartVerticalStems), 1);
  EXPECT_EQ(g.HasParts(kPartHorizontalStems), 0);
  // The mask bit answers for the mask alone.
  EXPECT_EQ(g.HasParts(kPartMaskNodes | kPartVerticalStems), 0);
  g.ttProgram = static_cast<uint8_t*>(MemAlloc(1));
  g.ttProgramSize = 1;
  EXPECT_EQ(g.HasParts(kPartTrueTypeProgram), 1);
  // Own outline: the mask while it is shown.
  g.mask = new CONTOUR(1);
  AddLine(&g, 0, 0, kNodeMove);
  EXPECT_EQ(g.HasParts(kPartOwnOutline), 1);
  // The question now goes to the mask, which has no nodes, so the node in the glyph's own outline
  // no longer counts.
  g.maskShown = 1;
  EXPECT_EQ(g.HasParts(kPartOwnOutline), 0);
}

TEST(Glyph, SetModifiedCallsBackOnlyOnChange) {
  // The callback captures nothing, so the counter has to be static. It is reset by a separate
  // statement because a static keeps its total when the test is repeated in one process.
  static int calls;
  calls = 0;
  GLYPH g(1);
  g.modifiedCallback = [](GLYPH*) { ++calls; };
  g.SetModified(1);
  g.SetModified(1);
  g.SetModified(0);
  // A new glyph starts unmodified: 0 to 1 calls back, 1 to 1 is silent, and 1 to 0 calls back
  // again, which makes two.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace eng
