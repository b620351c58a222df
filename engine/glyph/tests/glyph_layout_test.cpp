/*
 * Checks the functions that save, load, copy, search and interpolate layout data, meaning anchors,
 * carets, components, named points and point triples, and then the blend vectors. Layout data is
 * written as three blocks, layout, flags and positions, and they must be loaded in the order they
 * were saved because all readers advance the same stream. Loaders return false for bad counts and
 * for streams that end early. The functions work on up to 16 masters, and values blended into
 * whole units round halves down.
 */
#include "kip/engine/glyph_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kip/engine/blend_ops.h"
#include "kip/engine/memory.h"

namespace eng {
namespace {

ANCHOR MakeAnchor(const char* name, int16_t x, int16_t y) {
  ANCHOR a;
  std::strncpy(a.name, name, 63);
  a.x.value = x;
  a.y.value = y;
  a.positions[0][0] = x;
  a.positions[0][1] = y;
  // Master 1 differs from master 0 by 100 and 50, so a result shows which master it came from; an
  // x of 250 becomes 350.
  a.positions[1][0] = x + 100;
  a.positions[1][1] = y + 50;
  return a;
}

MMDATA SampleBlock() {
  MMDATA d;
  d.glyphClass = 1;
  // The digit at the end of each name matters to FindAnchor, which can be asked to ignore it.
  for (const auto& a : {MakeAnchor("mark1", 250, 700), MakeAnchor("_mark1", 250, 0), MakeAnchor("cursive2", -5, 9)}) {
    d.anchorList.Append(&a);
  }
  IndexedValue caret;
  caret.value = 300;
  d.carets.Append(&caret);
  const uint16_t extra = 0xBEEF;
  d.extraValues.Append(&extra);
  return d;
}

std::vector<uint8_t> BytesGlyphLayout(const BYTESTREAM& s) { return {s.Data(), s.Data() + s.Tell()}; }

TEST(GlyphLayout, FreshComponent) {
  COMPONENT c;
  // No glyph is -1 because 0 is a valid index.
  EXPECT_EQ(c.glyph, -1);
  for (int m = 0; m < 16; ++m) {
    EXPECT_EQ(c.scale[m][0], 1.0);
    EXPECT_EQ(c.scale[m][1], 1.0);
    EXPECT_EQ(c.offset[m], SPOINT());
  }
}

TEST(GlyphLayout, StreamsRoundTripAndSaveTwiceIsByteIdentical) {
  const MMDATA d = SampleBlock();
  BYTESTREAM s(16);
  s.SetGrowable(true);
  SaveLayoutData(d, &s);
  SaveAnchorFlags(d, &s);
  // The number of masters goes into this block, so its loader needs no such argument. Components
  // and named points do not store it, and their loaders must be told the same 2 that was used for
  // saving.
  SaveAnchorPositions(d, 2, &s);
  COMPONENT c;
  c.glyph = 12;
  c.offset[1] = SPOINT(-30, 40);
  c.scale[1][0] = 0.75;
  SaveComponent(c, 2, &s);
  NAMEDPOINT np;
  np.positions[1][0] = 77;
  np.name = const_cast<char*>("top");
  SaveNamedPoint(np, 2, &s);
  np.name = nullptr;
  const auto first = BytesGlyphLayout(s);

  BYTESTREAM r;
  r.Attach(first.data(), static_cast<int>(first.size()));
  MMDATA back;
  ASSERT_TRUE(LoadLayoutData(&back, &r));
  ASSERT_TRUE(LoadAnchorFlags(&back, &r));
  ASSERT_TRUE(LoadAnchorPositions(&back, &r));
  COMPONENT cb;
  ASSERT_TRUE(LoadComponent(&cb, 2, &r));
  NAMEDPOINT nb;
  ASSERT_TRUE(LoadNamedPoint(&nb, 2, &r));
  // Nothing may be left over: a loader that read too little or too much would also put each later
  // one at the wrong place.
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(back.glyphClass, 1);
  ASSERT_EQ(back.anchorList.Count(), 3);
  EXPECT_STREQ(back.anchorList.At(1)->name, "_mark1");
  // The sample's third anchor has x -5, and master 1 adds 100.
  EXPECT_EQ(back.anchorList.At(2)->positions[1][0], 95);
  EXPECT_EQ(back.carets.At(0)->value, 300);
  EXPECT_EQ(*back.extraValues.At(0), 0xBEEF);
  EXPECT_EQ(cb.glyph, 12);
  EXPECT_EQ(cb.offset[1], SPOINT(-30, 40));
  EXPECT_EQ(cb.scale[1][0], 0.75);
  EXPECT_STREQ(nb.name, "top");
  EXPECT_EQ(nb.positions[1][0], 77);
  // The loader allocates the name and leaves it to the caller to free. The pointer is then set to
  // a literal before the second save, as the old one no longer points at live memory.
  MemFree(nb.name);

  BYTESTREAM again(16);
  again.SetGrowable(true);
  SaveLayoutData(back, &again);
  SaveAnchorFlags(back, &again);
  SaveAnchorPositions(back, 2, &again);
  SaveComponent(cb, 2, &again);
  nb.name = const_cast<char*>("top");
  SaveNamedPoint(nb, 2, &again);
  // Saving the loaded objects must give the same bytes, which also covers fields that are not
  // compared one by one above.
  EXPECT_EQ(BytesGlyphLayout(again), first);
}

TEST(GlyphLayout, CopiesOwnTheirValueArrays) {
  MMDATA d = SampleBlock();
  // The block frees this array itself once a caret holds it, so it has to come from the engine's
  // allocator and not from new.
  auto* values = static_cast<uint16_t*>(MemAlloc(2 * sizeof(uint16_t)));
  values[0] = 1;
  values[1] = 2;
  d.carets.At(0)->values = values;
  d.carets.At(0)->count = 2;
  MMDATA copy(d);
  ASSERT_NE(copy.carets.At(0)->values, nullptr);
  // A copy with the same pointer would free the array twice, so the addresses must differ while
  // the contents agree.
  EXPECT_NE(copy.carets.At(0)->values, values);
  EXPECT_EQ(copy.carets.At(0)->values[1], 2);
  copy = d;  // assignment frees the old copy's arrays first (LeakSanitizer)
  d.Clear();  // no double free: each block frees its own
  // The source is already cleared, so this read works only if the copy has an array of its own.
  EXPECT_EQ(copy.carets.At(0)->values[0], 1);
  SetCaretCount(&copy, 1, 0);  // cuts the caret and its array
  EXPECT_EQ(copy.carets.Count(), 0);
}

TEST(GlyphLayout, HostileStreamsFailWithoutGrowingOrCrashing) {
  struct Case {
    const char* what;
    std::vector<int32_t> ints;
    int reader;  // 0 layout, 1 flags, 2 positions
  };
  // A layout stream starts with the class and the anchor count, so {0, 1000000} claims a million
  // anchors with no bytes behind them. The count has to be checked against the bytes left before
  // the list grows.
  const Case cases[] = {
      {"negative anchor count", {0, -1}, 0},
      {"anchor count beyond the bytes", {0, 1000000}, 0},
      {"caret count beyond the bytes", {0, 0, 0x7FFFFFFF}, 0},
      {"truncated anchor", {0, 1}, 0},
      {"positions with 0 masters", {3, 0}, 2},
      {"positions with 17 masters", {1, 17, 1, 1}, 2},
      {"position index far past the list", {100000000, 1, 5, 5}, 2},
      {"negative flag count", {-5}, 1},
      {"truncated flags", {2, 1}, 1},
  };
  for (const auto& c : cases) {
    BYTESTREAM w(8);
    w.SetGrowable(true);
    for (int32_t v : c.ints) w.PutInt(v);
    const auto bytes = BytesGlyphLayout(w);
    BYTESTREAM r;
    r.Attach(bytes.data(), static_cast<int>(bytes.size()));
    MMDATA d = SampleBlock();
    bool ok = true;
    if (c.reader == 0) ok = LoadLayoutData(&d, &r);
    if (c.reader == 1) ok = LoadAnchorFlags(&d, &r);
    if (c.reader == 2) ok = LoadAnchorPositions(&d, &r);
    EXPECT_FALSE(ok) << c.what;
    // This is an upper bound: the list may not grow past the sample's three anchors when a load is
    // refused.
    EXPECT_LE(d.anchorList.Count(), 3) << c.what;
  }
  BYTESTREAM empty;
  COMPONENT comp;
  // 17 masters would run past the 16 slots of a component; the next call has a valid count but no
  // bytes to read.
  EXPECT_FALSE(LoadComponent(&comp, 17, &empty));
  EXPECT_FALSE(LoadComponent(&comp, 1, &empty));
}

TEST(GlyphLayout, LongNamesAreCutAndSurplusFlagsIgnored) {
  BYTESTREAM w(8);
  w.SetGrowable(true);
  // The name is longer than the 63 characters an anchor keeps. The loader still has to consume all
  // 70, or the numbers after it would be read from the wrong place.
  const std::string longName(70, 'n');
  w.PutInt(0);
  w.PutInt(1);
  w.PutString(longName.c_str());
  // These are the four numbers of the anchor, all equal, followed by empty counts for carets and
  // extra values.
  for (int i = 0; i < 4; ++i) w.PutInt(3);
  w.PutInt(0);
  w.PutInt(0);
  w.PutInt(2);  // flags for two anchors, one present
  for (int i = 0; i < 4; ++i) w.PutInt(i + 1);
  const auto bytes = BytesGlyphLayout(w);
  BYTESTREAM r;
  r.Attach(bytes.data(), static_cast<int>(bytes.size()));
  MMDATA d;
  ASSERT_TRUE(LoadLayoutData(&d, &r));
  EXPECT_EQ(std::string(d.anchorList.At(0)->name), longName.substr(0, 63));
  EXPECT_EQ(d.anchorList.At(0)->positions[0][0], 3);
  ASSERT_TRUE(LoadAnchorFlags(&d, &r));
  EXPECT_EQ(d.anchorList.Count(), 1);
  // Each anchor takes two ints, flags and then data, so the first pair 1, 2 belongs to the only
  // anchor.
  EXPECT_EQ(d.anchorList.At(0)->flags, 1);
  EXPECT_EQ(d.anchorList.At(0)->data, 2);
}

TEST(GlyphLayout, FindAnchorAndCarets) {
  MMDATA d = SampleBlock();
  // The last argument 1 ignores digits at the end of stored names, so mark finds mark1; with 0 the
  // whole name has to match.
  EXPECT_EQ(FindAnchor(d, "mark", 1), 0);
  EXPECT_EQ(FindAnchor(d, "mark", 0), -1);
  EXPECT_EQ(FindAnchor(d, "cursive", 1), 2);
  EXPECT_EQ(FindAnchor(d, "_mark1", 0), 1);
  // A name made only of digits must still be found, although ignoring its digits would leave
  // nothing to compare.
  ANCHOR digits = MakeAnchor("123", 0, 0);
  d.anchorList.Append(&digits);
  EXPECT_EQ(FindAnchor(d, "123", 1), 3);

  MMDATA lig;
  // The count is that of the parts, so three parts need two carets, spaced evenly at 600 / 3 and
  // twice that.
  SetCaretCount(&lig, 3, 600);
  ASSERT_EQ(lig.carets.Count(), 2);
  EXPECT_EQ(lig.carets.At(0)->value, 200);
  EXPECT_EQ(lig.carets.At(1)->value, 400);
  SetCaretCount(&lig, 4, 700);  // one more from the last: (700 - 400) / 2
  ASSERT_EQ(lig.carets.Count(), 3);
  EXPECT_EQ(lig.carets.At(2)->value, 550);
  // Shrinking cuts from the end and leaves the rest where they are: the caret stays at 200 and
  // does not move to the middle, 300.
  SetCaretCount(&lig, 2, 600);
  ASSERT_EQ(lig.carets.Count(), 1);
  EXPECT_EQ(lig.carets.At(0)->value, 200);
  // Zero parts must give zero carets, not one less than zero.
  SetCaretCount(&lig, 0, 600);
  EXPECT_EQ(lig.carets.Count(), 0);
}

TEST(GlyphLayout, InstancesReorderingAndInterpolation) {
  const MMDATA d = SampleBlock();
  BLENDVECTOR half(2);
  half.weightsX[0] = half.weightsX[1] = 0.5;
  half.weightsY[0] = half.weightsY[1] = 0.5;
  // The caller owns the returned block.
  std::unique_ptr<MMDATA> one(MakeLayoutInstance(d, 1, nullptr));
  EXPECT_EQ(one->anchorList.At(0)->x.value, 350);
  // The chosen master's position fills all 16 slots, here 700 + 50 in the last one.
  EXPECT_EQ(one->anchorList.At(0)->positions[15][1], 750);
  std::unique_ptr<MMDATA> mid(MakeLayoutInstance(d, -1, &half));
  EXPECT_EQ(mid->anchorList.At(2)->x.value, 45);   // (-5 + 95) / 2
  EXPECT_EQ(mid->anchorList.At(2)->y.value, 34);   // 34.0
  EXPECT_EQ(mid->anchorList.At(0)->x.value, 300);

  int32_t pos[16][2] = {{0, 0}, {101, 11}};
  // A pair names the two masters to merge, and the result replaces the first: 101 / 2 in x and 11
  // / 2 in y.
  const int pairs[1][2] = {{0, 1}};
  InterpolatePositions(pos, 1, pairs, 0.5);
  EXPECT_EQ(pos[0][0], 50);  // 50.5 rounds down
  EXPECT_EQ(pos[0][1], 5);
  // Each call works on what the one before left. Swapping puts the blended 50 in slot 1, doubling
  // the two masters copies slot 1 to slot 3, and slot 3 then spreads to all.
  const int order[2] = {1, 0};
  ReorderPositions(pos, order, 2);
  EXPECT_EQ(pos[0][0], 101);
  EXPECT_EQ(pos[1][0], 50);
  DuplicatePositions(pos, 2);
  EXPECT_EQ(pos[3][0], 50);
  CopyMasterToAll(pos, 3);
  EXPECT_EQ(pos[15][0], 50);

  COMPONENT c;
  c.offset[1] = SPOINT(101, -3);
  c.scale[1][0] = 2.0;
  // Slot 0 still has the defaults, offset 0 and scale 1.0. The offsets are rounded down to whole
  // units, while the scale keeps its fraction.
  InterpolateComponent(&c, 1, pairs, 0.5);
  EXPECT_EQ(c.offset[0], SPOINT(50, -2));  // -1.5 rounds to -2
  EXPECT_EQ(c.scale[0][0], 1.5);
}

TEST(GlyphLayout, PointDataRoundTripAndDamage) {
  DYNARRAY<POINTTRIPLE> list;
  for (int i = 0; i < 300; ++i) {
    // The values cover numbers beyond 16 bits, up to 299000, as well as negative ones.
    POINTTRIPLE t{i * 1000, -i, static_cast<int16_t>(i)};
    list.Append(&t);
  }
  uint8_t* data = nullptr;
  int32_t size = 0;
  // The function allocates the buffer and reports its size, and the caller frees it with MemFree.
  SetPointData(&data, &size, list);
  ASSERT_NE(data, nullptr);
  DYNARRAY<POINTTRIPLE> back;
  ASSERT_TRUE(GetPointData(data, size, &back));
  ASSERT_EQ(back.Count(), 300);
  EXPECT_EQ(back.At(299)->a, 299000);
  EXPECT_EQ(back.At(299)->c, 299);
  // One byte short is enough to refuse the data.
  EXPECT_FALSE(GetPointData(data, size - 1, &back));
  MemFree(data);
}

TEST(Blend, RoundingWholeMastersAndStreams) {
  BLENDVECTOR b(2);
  b.weightsX[0] = 0.25;
  b.weightsX[1] = 0.75;
  // The exact results are 175, 175.25 and 175.5, so the last shows that a half rounds down.
  const int16_t v1[2] = {100, 200}, v2[2] = {101, 200}, v3[2] = {102, 200};
  EXPECT_EQ(b.BlendX(v1, 2), 175);
  EXPECT_EQ(b.BlendX(v2, 2), 175);
  EXPECT_EQ(b.BlendX(v3, 2), 175);
  const int32_t w[2] = {102, 200};
  EXPECT_EQ(BlendInt32X(b, w, 4), 175);
  BLENDVECTOR whole(2);
  EXPECT_EQ(BlendIsWholeMasters(whole), 1);
  EXPECT_EQ(BlendSetEqual(&whole), 2);
  EXPECT_EQ(BlendIsWholeMasters(whole), 0);
  // Index 5 is past the two masters and still gives the equal share of 0.5.
  EXPECT_EQ(BlendWeightAt(whole, 5), 0.5);

  BLENDVECTOR third(2);
  // Weights are stored as whole hundred-millionths, so the ninth decimal is lost and the loaded
  // vector no longer equals the original.
  third.weightsX[0] = 0.333333333;
  BYTESTREAM s(4);
  s.SetGrowable(true);
  SaveBlend(third, &s);
  BYTESTREAM r;
  r.Attach(s.Data(), s.Tell());
  EXPECT_EQ(r.GetInt(), 2);
  EXPECT_EQ(r.GetInt(), 33333333);
  // The two reads above consumed the start of the stream, and LoadBlend needs it from the master
  // count on.
  r.Rewind();
  BLENDVECTOR back;
  ASSERT_TRUE(LoadBlend(&back, &r));
  EXPECT_EQ(back.masters, 2);
  EXPECT_DOUBLE_EQ(back.weightsX[0], 0.33333333);
  // Only the x weight was set to a third, yet y reads back the same value as x.
  EXPECT_DOUBLE_EQ(back.weightsY[0], 0.33333333);
  EXPECT_EQ(BlendEquals(back, third), 0);

  for (int32_t masters : {0, 17, -3}) {
    BYTESTREAM bad(4);
    bad.SetGrowable(true);
    bad.PutInt(masters);
    BYTESTREAM rb;
    rb.Attach(bad.Data(), bad.Tell());
    // Three masters differ from all the counts tried, so a refused load that touched the vector
    // would show.
    BLENDVECTOR kept(3);
    EXPECT_FALSE(LoadBlend(&kept, &rb)) << masters;
    EXPECT_EQ(kept.masters, 3);
  }
  BYTESTREAM cut;
  const uint8_t two[] = {141};  // masters 2, then nothing
  cut.Attach(two, 1);
  EXPECT_FALSE(LoadBlend(&back, &cut));
}

}  // namespace
}  // namespace eng
