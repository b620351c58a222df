/*
 * Checks the GLYPH constructor that makes a one-master glyph from a source, together with
 * BuildInstanceOutline and MetricsDifference. An index from 0 up copies that master, while -1
 * blends the masters by a weight vector or falls back to master 0 when there is none. The tests
 * start from TwoMasterGlyph, which fills outline, metrics, hints, guides, components, anchors and
 * kerning with different values for each master. A part that ignored the chosen master would
 * therefore give a visibly wrong number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "kip/engine/glyph.h"
#include "kip/engine/memory.h"

namespace eng {
namespace {

// Two masters; master 1 is master 0 scaled by 1.5 in x, with 0.5 weights
// landing on halves so that rounding shows.
std::unique_ptr<GLYPH> TwoMasterGlyph() {
  auto g = std::make_unique<GLYPH>(2);
  const SPOINT pts[2][2] = {{SPOINT(0, 0), SPOINT(0, 0)}, {SPOINT(101, 201), SPOINT(152, 200)}};
  for (int i = 0; i < 2; ++i) {
    NODE n(2, i == 0 ? kNodeMove : kNodeLine, pts[i]);
    // Selected nodes let a later test see that an instance outline drops the selection while the
    // source keeps it.
    n.Select();
    g->AppendNode(&n);
  }
  g->Metrics(0) = SPOINT(500, 801);
  g->Metrics(1) = SPOINT(751, 800);
  g->VerticalEnd(0) = -201;
  g->VerticalEnd(1) = -200;
  g->SetName("instance", 0);
  g->AddUnicode(0x62);
  g->hints = new GLYPHHINTS(2);
  HINT* row = g->hints->Horizontal().At(0);
  row[0] = HINT{100, 20};
  row[1] = HINT{120, 30};
  HINT* vrow = g->hints->Vertical().At(0);
  vrow[0] = HINT{11, 40};
  vrow[1] = HINT{20, 60};
  HINTREPL r{255, 0};
  g->hints->Replacement().Append(&r);
  g->guides = new GLYPHSTEMS(2);
  HINT* guide = g->guides->Horizontal().At(0);
  guide[0] = HINT{500, 0};
  guide[1] = HINT{601, 3};
  // The list holds pointers, so the name has to be on the heap to outlive this function.
  GUIDENAME* gn = new GUIDENAME();
  std::strcpy(gn->name, "x-height");
  g->guides->HorizontalNames().Append(&gn);
  g->components = new COMPONENTLIST();
  COMPONENT c;
  c.glyph = 4;
  c.offset[0] = SPOINT(10, 0);
  c.offset[1] = SPOINT(15, 5);
  // Only x of master 1 changes; a fresh component has scale 1.0, so the even blend is 1.5.
  c.scale[1][0] = 2.0;
  g->components->Append(&c);
  g->anchors = new MMDATA();
  ANCHOR a;
  // Only the positions of each master are set, not the anchor's current x, so the instance has to
  // derive x from them.
  std::strcpy(a.name, "top");
  a.positions[0][0] = 250;
  a.positions[1][0] = 375;
  a.positions[1][1] = 9;
  g->anchors->anchorList.Append(&a);
  const int16_t kern[2] = {-50, -75};
  g->SetKernPair(8, -50, 0, 0, kern);
  g->mask = new CONTOUR(2);
  g->status = 0xC000FFFF;
  return g;
}

TEST(GlyphInstance, OneMasterOfATwoMasterGlyph) {
  const auto src = TwoMasterGlyph();
  // The chosen master lands in slot 0 of each part, so what was master 1 in the source is read
  // below with index 0.
  GLYPH one(src.get(), 1, nullptr);
  EXPECT_EQ(one.Masters(), 1);
  EXPECT_EQ(one.Metrics(0), SPOINT(751, 800));
  EXPECT_EQ(one.VerticalEnd(0), -200);
  ASSERT_EQ(one.Count(), 2);
  EXPECT_EQ(*one.GetNode(1)->PointAt(1, 0, 0), SPOINT(152, 200));
  EXPECT_EQ(one.components->At(0)->offset[0], SPOINT(15, 5));
  EXPECT_EQ(one.components->At(0)->scale[0][0], 2.0);
  EXPECT_EQ(one.hints->Horizontal().At(0)[0].position, 120);
  EXPECT_EQ(one.hints->Replacement().Count(), 1);
  EXPECT_EQ(one.guides->Horizontal().At(0)[0].width, 3);
  EXPECT_STREQ((*one.guides->HorizontalNames().At(0))->name, "x-height");
  EXPECT_EQ(one.anchors->anchorList.At(0)->x.value, 375);
  EXPECT_EQ(one.GetKernValue(one.FindKernPair(8), 0), -75);
  EXPECT_STREQ(one.GetName(), "instance");
  EXPECT_EQ(one.GetUnicode(0), 0x62u);
  EXPECT_EQ(one.status, kGlyphStatusInitial);  // not taken from the source
}

TEST(GlyphInstance, BlendOfHalvesRoundsHalfDown) {
  const auto src = TwoMasterGlyph();
  BLENDVECTOR half(2);
  // X and y have their own weights, and both need setting for heights to blend as well.
  for (int m = 0; m < 2; ++m) half.weightsX[m] = half.weightsY[m] = 0.5;
  GLYPH mid(src.get(), -1, &half);
  EXPECT_EQ(mid.Metrics(0), SPOINT(625, 800));  // 625.5 and 800.5 round down
  // Halves go towards minus infinity, not towards zero: -200.5 gives -201 while 625.5 gives 625.
  EXPECT_EQ(mid.VerticalEnd(0), -201);         // -200.5
  // The sums are 253 and 401, so the halves 126.5 and 200.5 both lose their fraction.
  EXPECT_EQ(*mid.GetNode(1)->PointAt(1, 0, 0), SPOINT(126, 200));
  const HINT h = mid.hints->Horizontal().At(0)[0];
  // Position and width are blended separately, (100 + 120) / 2 and (20 + 30) / 2.
  EXPECT_EQ(h.position, 110);
  EXPECT_EQ(h.width, 25);
  const HINT v = mid.hints->Vertical().At(0)[0];
  EXPECT_EQ(v.position, 15);  // 15.5
  EXPECT_EQ(v.width, 50);
  EXPECT_EQ(mid.guides->Horizontal().At(0)[0].position, 550);  // 550.5
  EXPECT_EQ(mid.guides->Horizontal().At(0)[0].width, 1);       // 1.5
  EXPECT_EQ(mid.components->At(0)->offset[0], SPOINT(12, 2));  // 12.5, 2.5
  // Scales are factors and stay unrounded, unlike the coordinates around them.
  EXPECT_EQ(mid.components->At(0)->scale[0][0], 1.5);
  EXPECT_EQ(mid.anchors->anchorList.At(0)->x.value, 312);  // 312.5
  EXPECT_EQ(mid.GetKernValue(0, 0), -63);                   // -62.5
}

TEST(GlyphInstance, MasterRulesAreTheSameForEveryPart) {
  const auto src = TwoMasterGlyph();
  // -1 without a blend: master 0 throughout, nothing left half built.
  GLYPH first(src.get(), -1, nullptr);
  EXPECT_EQ(first.Metrics(0), SPOINT(500, 801));
  // The count guards against rows that are missing or added twice when the fallback is taken.
  EXPECT_EQ(first.hints->Horizontal().Count(), 1);
  EXPECT_EQ(first.hints->Horizontal().At(0)[0].position, 100);
  EXPECT_EQ(first.guides->Horizontal().At(0)[0].position, 500);
  EXPECT_EQ(first.hints->Replacement().Count(), 1);
  EXPECT_EQ(*first.GetNode(1)->PointAt(1, 0, 0), SPOINT(101, 201));
  // Masters the glyph does not have are refused.
  for (int bad : {2, 16, -2}) EXPECT_THROW(GLYPH(src.get(), bad, nullptr), Error) << bad;
  // A one-master source is copied whole; no source gives an empty glyph.
  GLYPH single(1);
  single.SetName("single", 0);
  // With a single master there is nothing to choose, so index 7 is accepted here although the
  // two-master source refuses 2.
  GLYPH copy(&single, 7, nullptr);
  EXPECT_STREQ(copy.GetName(), "single");
  // The cast selects the constructor that takes a source glyph.
  GLYPH none(static_cast<const GLYPH*>(nullptr), 0, nullptr);
  EXPECT_EQ(none.Count(), 0);
}

TEST(GlyphInstance, InstanceOutlineAndMetricsQueries) {
  const auto src = TwoMasterGlyph();
  // The outline is kept on the source glyph itself, beside its own nodes.
  src->BuildInstanceOutline(1, nullptr);
  ASSERT_NE(src->instanceOutline, nullptr);
  EXPECT_FALSE(src->instanceOutline->GetNode(1)->IsSelected());
  EXPECT_TRUE(src->GetNode(1)->IsSelected());
  // Master 0 equals that of src and master 1 is left at its default, so only the second difference
  // is nonzero: 751 - 0 and 800 - 0.
  GLYPH other(2);
  other.Metrics(0) = SPOINT(500, 801);
  SPOINT diff[2] = {};
  EXPECT_EQ(src->MetricsDifference(&other, diff), 1);
  EXPECT_EQ(diff[1], SPOINT(751, 800));
  EXPECT_EQ(diff[0], SPOINT());
  EXPECT_EQ(src->MetricsDifference(src.get(), diff), 0);
  // A glyph with another number of masters also answers 0, so 0 does not prove that the metrics
  // are equal.
  GLYPH one(1);
  EXPECT_EQ(src->MetricsDifference(&one, diff), 0);
}

}  // namespace
}  // namespace eng
