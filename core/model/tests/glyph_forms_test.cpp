// TrueType glyph objects on hand-made characters and entries: the writer's
// marks, implied points, flag runs, component records, the reader's
// refusals of hostile bytes, composite resolution and statistics, and the
// cmap format 4 builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kip/model/glyph_forms.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/stream.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;

using Bytes = std::vector<uint8_t>;
void Be16(Bytes* b, int v) {
  b->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  b->push_back(static_cast<uint8_t>(v & 0xFF));
}

class GlyphFormsTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    EmScaleSetPair(F(1000), F(1000));  // internal units = user units
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    font_ = TagDictGet(doc_, tag::font);
    state_.font = font_;
  }
  void TearDown() override {
    if (heap_) ObjectRelease(heap_);
    ObjectRelease(doc_);
    ModelTest::TearDown();
  }
  Obj Char(int32_t number) {
    Obj ch = NewCharOf(kClass_OutlineCharacter, number, font_);
    TagDictPutObj(ch, tag::font, kTagWeak, font_);
    std::vector<Obj> one{ch};
    FontAddCharsBulk(font_, one);
    return ch;
  }
  static Obj AddContour(Obj ch, const std::vector<std::pair<double, double>>& pts) {
    Obj c = NewCubicPath();
    Send<sel::Moveto_t>(c, F(pts[0].first), F(pts[0].second));
    for (size_t i = 1; i < pts.size(); ++i) Send<sel::Lineto_t>(c, F(pts[i].first), F(pts[i].second));
    Send<sel::Close_t>(c);
    Send<sel::PathCleanup_t>(c);
    CompPathAppend(TagDictGet(ch, tag::path), c);
    return c;
  }
  // Bytes written by the glyph's WriteObject.
  Bytes Write(Obj glyph) {
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    Send<sel::WriteObject_t>(glyph, heap);
    Bytes b(HeapStreamBytes(heap), HeapStreamBytes(heap) + HeapStreamSize(heap));
    ObjectRelease(heap);
    return b;
  }
  // The entry read back (retained), or null with the failure's code.
  Obj Read(const Bytes& b, int16_t* failure = nullptr) {
    if (heap_) ObjectRelease(heap_);
    heap_ = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    auto n = static_cast<int32_t>(b.size());
    if (n > 0) StreamWrite(heap_, &n, b.data());
    Send<sel::MStreamSetPosition_t>(heap_, 0);
    state_.entryEnd = n;
    Obj g = nullptr;
    const CaughtFailure f = CatchFailure([&] { g = ObjectRetain(ReadGlyphEntry(heap_, &state_)); });
    if (failure) *failure = f.failed ? f.code : 0;
    return g;
  }
  Obj doc_ = nullptr;
  Obj font_ = nullptr;
  Obj heap_ = nullptr;
  TrueTypeState state_;
};

// A square of four corners: four points, each with both straight-neighbour
// marks and its corner's turning marks; written and read back.
TEST_F(GlyphFormsTest, SquareCornersAndRoundTrip) {
  Obj ch = Char(65);
  AddContour(ch, {{0, 0}, {0, 100}, {100, 100}, {100, 0}});
  Obj g = ObjectRetain(Send<sel::CharToGlyph_t>(kClass_BasicGlyph, ch, &state_));
  ASSERT_TRUE(g);
  EXPECT_EQ(state_.currentSimple, g);
  EXPECT_EQ(GlyphContourCount(g), 1);
  Obj pts = BasicGlyphPoints(g);
  ASSERT_EQ(GlyphPointsCount(pts), 4);
  for (int32_t i = 0; i < 4; ++i) {
    const auto f = static_cast<uint16_t>(GlyphPointsAt(pts, i).flags);
    EXPECT_EQ(f & (kMarkHorizontal | kMarkVertical | kMarkOnCurve), kMarkHorizontal | kMarkVertical | kMarkOnCurve);
    EXPECT_NE(f & (kMarkTurnXUp | kMarkTurnXDown), 0) << i;
    EXPECT_NE(f & (kMarkTurnYLeft | kMarkTurnYRight), 0) << i;
  }
  int16_t info[5];
  Send<sel::GetGlyphInfo_t>(g, info);
  EXPECT_EQ(std::vector<int16_t>(info, info + 5), (std::vector<int16_t>{1, 0, 0, 100, 100}));
  const Bytes b = Write(g);
  Obj back = Read(b);
  ASSERT_TRUE(back);
  EXPECT_TRUE(ObjectIsKindOf(back, kClass_BasicGlyph));
  EXPECT_EQ(GlyphPointsCount(BasicGlyphPoints(back)), 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(GlyphPointsAt(BasicGlyphPoints(back), i).x, GlyphPointsAt(pts, i).x);
    EXPECT_EQ(GlyphPointsAt(BasicGlyphPoints(back), i).y, GlyphPointsAt(pts, i).y);
  }
  // Back to a character: one closed contour with the four corners.
  state_.charNum = 66;
  Obj back2 = ObjectRetain(Send<sel::GlyphToChar_t>(back, &state_));
  Obj list = CharPathList(back2);
  ASSERT_EQ(MListSize(list), 1);
  EXPECT_EQ(Send<sel::PathCountTriples_t>(MListAt(list, 0)), 4);
  EXPECT_TRUE(Send<sel::IsClosed_t>(MListAt(list, 0)));
  ObjectRelease(back2);
  ObjectRelease(back);
  ObjectRelease(g);
}

// An on-curve point midway between its two off-curve neighbours on a run
// that neither turns nor meets a straight segment is implied and goes; the
// corners stay.
TEST_F(GlyphFormsTest, ImpliedPointsGo) {
  Obj g = ObjectRetain(NewBasicGlyph());
  const int16_t pts[][3] = {{1, 0, 0},     {0, 100, 0},   {1, 150, 50},  // midway between its neighbours
                            {0, 200, 100}, {1, 200, 200}, {0, 0, 200}};
  for (int i = 0; i < 6; ++i) Send<sel::PutGlyphPoint_t>(g, i, &pts[i][0], &pts[i][1], &pts[i][2]);
  Send<sel::SetNdxEndPt_t>(g, 0, 5);
  const int16_t info[5] = {1, 0, 0, 200, 200};
  Send<sel::SetGlyphInfo_t>(g, info);
  Obj back = Read(Write(g));
  ASSERT_TRUE(back);
  EXPECT_EQ(GlyphPointsCount(BasicGlyphPoints(back)), 6);
  // Through a character and back: the implied point is gone.
  state_.charNum = 70;
  Obj ch = ObjectRetain(Send<sel::GlyphToChar_t>(back, &state_));
  TrueTypeState w;
  w.font = font_;
  Obj again = ObjectRetain(Send<sel::CharToGlyph_t>(kClass_BasicGlyph, ch, &w));
  ASSERT_TRUE(again);
  Obj p = BasicGlyphPoints(again);
  auto has = [&](int16_t x, int16_t y) {
    for (int32_t i = 0; i < GlyphPointsCount(p); ++i) {
      const GlyphPoint q = GlyphPointsAt(p, i);
      if ((q.flags & 1) && q.x == x && q.y == y) return true;
    }
    return false;
  };
  EXPECT_FALSE(has(150, 50));
  EXPECT_TRUE(has(0, 0));
  EXPECT_TRUE(has(200, 200));
  EXPECT_EQ(w.pointCount, GlyphPointsCount(p));
  int16_t end = 0;
  EXPECT_TRUE(Send<sel::GetNdxEndPt_t>(again, 0, &end));
  EXPECT_EQ(end, GlyphPointsCount(p) - 1);
  ObjectRelease(again);
  ObjectRelease(ch);
  ObjectRelease(back);
  ObjectRelease(g);
}

TEST_F(GlyphFormsTest, FlagRunsOfAtMost255) {
  Obj g = ObjectRetain(NewBasicGlyph());
  for (int16_t i = 0; i < 300; ++i) {
    const int16_t f = 1, x = static_cast<int16_t>(i * 2), y = 0;
    Send<sel::PutGlyphPoint_t>(g, i, &f, &x, &y);
  }
  Send<sel::SetNdxEndPt_t>(g, 0, 299);
  const int16_t info[5] = {1, 0, 0, 598, 0};
  Send<sel::SetGlyphInfo_t>(g, info);
  const Bytes b = Write(g);
  // Header 10, one end point, instruction length 0, then flags: the first
  // point (dx 0), a run of 255 repeats, then one more run.
  const size_t flags = 10 + 2 + 2;
  EXPECT_EQ(b[flags], 0x01 | 0x10 | 0x20);
  EXPECT_EQ(b[flags + 1] & 0x08, 0x08);
  EXPECT_EQ(b[flags + 2], 255);
  EXPECT_EQ(b[flags + 3] & 0x08, 0x08);
  EXPECT_EQ(b[flags + 4], 299 - 256 - 1);
  Obj back = Read(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(GlyphPointsAt(BasicGlyphPoints(back), 299).x, 598);
  ObjectRelease(back);
  ObjectRelease(g);
}

TEST_F(GlyphFormsTest, FewerThanTwoPointsAndEmptyCharacters) {
  // A contour of one anchor: one point, so no outline at all.
  Obj ch = Char(66);
  Obj dot = NewCubicPath();
  PathTriple t;
  t.in = t.anchor = t.out = PathPoint{F(10), F(10), 0, kPointAnchor, 0};
  Send<sel::PathInsertTriple_t>(dot, 0, false, &t);
  Send<sel::SetClosed_t>(dot, true);
  CompPathAppend(TagDictGet(ch, tag::path), dot);
  Obj g = ObjectRetain(Send<sel::CharToGlyph_t>(kClass_BasicGlyph, ch, &state_));
  ASSERT_TRUE(g);
  EXPECT_EQ(GlyphContourCount(g), 0);
  EXPECT_EQ(BasicGlyphPoints(g), nullptr);
  EXPECT_TRUE(Write(g).empty());
  ObjectRelease(g);
  // The empty character that code 32 maps to has no glyph; any other empty
  // character gets an empty one.
  Obj space = Char(32);
  state_.spaceCharNum = 32;
  EXPECT_EQ(Send<sel::CharToGlyph_t>(kClass_BasicGlyph, space, &state_), nullptr);
  state_.spaceCharNum = -1;
  Obj empty = ObjectRetain(Send<sel::CharToGlyph_t>(kClass_BasicGlyph, space, &state_));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(Write(empty).empty());
  ObjectRelease(empty);
}

// Component records: byte and word arguments, the half-scale component
// written with unscaled offsets, and the character number resolved later.
TEST_F(GlyphFormsTest, ComponentRecords) {
  Obj base = Char(65);
  AddContour(base, {{0, 0}, {0, 100}, {100, 100}, {100, 0}});
  struct Case {
    double scale, dx, dy;
    int argBytes;
    uint16_t scaleFlag;
  } cases[] = {{1.0, 127, -128, 1, 0}, {1.0, 128, 0, 2, 0}, {0.5, 100, 50, 1, kCompHaveScale}};
  int32_t number = 300;
  for (const Case& c : cases) {
    Obj ch = Char(number++);
    Matrix m;
    m.setFx(kMa, F(c.scale));
    m.setFx(kMd, F(c.scale));
    m.setFx(kMtx, F(c.dx));
    m.setFx(kMty, F(c.dy));
    MatrixSetFlags(&m, true);
    CompPathAppend(TagDictGet(ch, tag::path), NewCharCompPath(font_, m, 65));
    Obj g = ObjectRetain(Send<sel::CharToGlyph_t>(kClass_CompGlyph, ch, &state_));
    ASSERT_TRUE(g);
    EXPECT_EQ(Send<sel::CharToGlyph_t>(kClass_BasicGlyph, ch, &state_), nullptr);  // components only
    const Bytes b = Write(g);
    const uint16_t flags = static_cast<uint16_t>(b[10] << 8 | b[11]);
    EXPECT_EQ(flags & kCompArgsAreWords, c.argBytes == 2 ? kCompArgsAreWords : 0);
    EXPECT_EQ(flags & (kCompHaveScale | kCompXYScale | kCompTwoByTwo), c.scaleFlag);
    EXPECT_EQ(flags & kCompUnscaledOffset, kCompUnscaledOffset);
    EXPECT_EQ(flags & kCompCharNum, kCompCharNum);
    EXPECT_EQ(b[12] << 8 | b[13], 65);
    Obj back = Read(b);
    ASSERT_TRUE(back);
    const CompComponent r = CompGlyphAt(back, 0);
    EXPECT_EQ(r.arg1, c.dx);  // the offsets as the editor shows them
    EXPECT_EQ(r.arg2, c.dy);
    EXPECT_EQ(r.matrix.fx(kMa), F(c.scale));
    int16_t info[5];
    Send<sel::GetGlyphInfo_t>(back, info);
    EXPECT_EQ(info[0], -1);
    EXPECT_EQ(info[3], static_cast<int16_t>(c.dx + 100 * c.scale));
    ObjectRelease(back);
    ObjectRelease(g);
  }
}

// Composite resolution: character numbers become glyph indexes (a number
// above 0xFFFF kept whole), and the maxima come from the statistics.
TEST_F(GlyphFormsTest, ResolveAndStatistics) {
  Obj a = Char(10), b = Char(11);
  std::vector<std::pair<double, double>> ten, twenty;
  for (int i = 0; i < 10; ++i) ten.push_back({i * 10.0, (i % 2) * 50.0});
  for (int i = 0; i < 20; ++i) twenty.push_back({i * 10.0, (i % 2) * 70.0 + 200});
  AddContour(a, ten);
  AddContour(b, twenty);
  Obj c = Char(12);
  Matrix m;
  CompPathAppend(TagDictGet(c, tag::path), NewCharCompPath(font_, m, 10));
  CompPathAppend(TagDictGet(c, tag::path), NewCharCompPath(font_, m, 0x12345));
  // Glyphs: 0 and 1 empty, 2 = char 10, 3 = char 11, 4 = char 12.
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  state_.stream = heap;
  state_.loca.assign(1, 0);
  std::vector<Obj> chars{nullptr, nullptr, a, b, c};
  for (size_t i = 0; i < chars.size(); ++i) {
    if (chars[i]) {
      const ClassIndex cls = i == 4 ? kClass_CompGlyph : kClass_BasicGlyph;
      Obj g = ObjectRetain(Send<sel::CharToGlyph_t>(cls, chars[i], &state_));
      Send<sel::WriteObject_t>(g, heap);
      ObjectRelease(g);
    }
    state_.loca.push_back(static_cast<uint32_t>(HeapStreamSize(heap)));
  }
  state_.glyphCount = 5;
  state_.glyphOf = [](TrueTypeState*, int32_t n) { return n == 10 ? 2 : n == 0x12345 ? 3 : 0; };
  CompGlyphResolve(&state_);
  Send<sel::MStreamSetPosition_t>(heap, static_cast<int32_t>(state_.loca[4]));
  state_.entryEnd = static_cast<int32_t>(state_.loca[5]);
  Obj g = ObjectRetain(ReadGlyphEntry(heap, &state_));
  EXPECT_EQ(CompGlyphAt(g, 0).glyphIndex, 2);
  EXPECT_EQ(CompGlyphAt(g, 1).glyphIndex, 3);
  EXPECT_EQ(CompGlyphAt(g, 1).flags & (kCompCharNum | kCompWideCharNum), 0);
  ObjectRelease(g);
  EXPECT_EQ(state_.maxCompositePoints, 30);
  EXPECT_EQ(state_.maxCompositeContours, 2);
  EXPECT_EQ(state_.maxComponentElements, 2);
  EXPECT_EQ(state_.maxComponentDepth, 1);
  state_.stream = nullptr;
  ObjectRelease(heap);
}

// Composite statistics refuse cycles and deep chains.
TEST_F(GlyphFormsTest, StatisticsRefuseCyclesAndDeepChains) {
  auto composite = [](int target) {
    Bytes b;
    for (int v : {-1, 0, 0, 10, 10}) Be16(&b, v);
    Be16(&b, kCompArgsAreXY);
    Be16(&b, target);
    b.push_back(0);
    b.push_back(0);
    return b;
  };
  auto build = [&](const std::vector<Bytes>& entries) {
    Bytes all;
    state_.loca.assign(1, 0);
    for (const Bytes& e : entries) {
      all.insert(all.end(), e.begin(), e.end());
      state_.loca.push_back(static_cast<uint32_t>(all.size()));
    }
    if (heap_) ObjectRelease(heap_);
    heap_ = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    auto n = static_cast<int32_t>(all.size());
    StreamWrite(heap_, &n, all.data());
    state_.stream = heap_;
  };
  CompositeStats s;
  build({composite(0)});  // refers to itself
  EXPECT_EQ(CatchFailure([&] { CompositeGlyphStats(0, &state_, &s); }).code, kFailShortInput);
  build({composite(1), composite(0)});  // a cycle of two
  EXPECT_EQ(CatchFailure([&] { CompositeGlyphStats(0, &state_, &s); }).code, kFailShortInput);
  std::vector<Bytes> chain;
  for (int i = 0; i < 100; ++i) chain.push_back(composite(i + 1));
  Bytes simple;
  for (int v : {1, 0, 0, 1, 1, 1}) Be16(&simple, v);  // one contour ending at point 1
  Be16(&simple, 0);
  for (int i = 0; i < 2; ++i) simple.push_back(0x01 | 0x10 | 0x20);
  chain.push_back(simple);
  build(chain);  // 100 deep
  EXPECT_EQ(CatchFailure([&] { CompositeGlyphStats(0, &state_, &s); }).code, kFailShortInput);
  CompositeGlyphStats(95, &state_, &s);  // 5 deep is fine
  EXPECT_EQ(s.depth, 5);
  EXPECT_EQ(s.points, 2);
  state_.stream = nullptr;
}

// Hostile entries are refused with -201 (or -1 for a short stream), never
// read past their end.
TEST_F(GlyphFormsTest, HostileEntriesAreRefused) {
  auto simple = [](int contours, std::vector<int> ends, int instructions, Bytes tail) {
    Bytes b;
    for (int v : {contours, 0, 0, 100, 100}) Be16(&b, v);
    for (int e : ends) Be16(&b, e);
    Be16(&b, instructions);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  auto comp = [](std::vector<std::pair<int, int>> components) {
    Bytes b;
    for (int v : {-1, 0, 0, 100, 100}) Be16(&b, v);
    for (auto [flags, glyph] : components) {
      Be16(&b, flags);
      Be16(&b, glyph);
      b.push_back(0);
      b.push_back(0);
    }
    return b;
  };
  state_.glyphCount = 10;
  const struct {
    const char* what;
    Bytes entry;
  } cases[] = {
      {"truncated header", Bytes{0, 1, 0}},
      {"contours -2", simple(-2, {}, 0, {})},
      {"contours 32767", simple(32767, {1, 2}, 0, {})},
      {"end points decreasing", simple(2, {5, 3}, 0, Bytes(20, 0x31))},
      {"end point 65535", simple(1, {65535}, 0, {})},
      {"end points past the points", simple(1, {9}, 0, {0x31, 0x31})},
      {"instructions past the entry", simple(1, {0}, 50, {0x31})},
      {"flag repeats past the entry", simple(1, {200}, 0, {0x39})},
      {"coordinates past the entry", simple(1, {1}, 0, {0x01, 0x01, 0x12})},
      {"more components never cleared", comp({{kCompArgsAreXY | kCompMoreComponents, 1}})},
      {"component index beyond the glyphs", comp({{kCompArgsAreXY, 10}})},
      {"scale past the entry", comp({{kCompArgsAreXY | kCompTwoByTwo, 1}})},
  };
  for (const auto& c : cases) {
    int16_t code = 0;
    Obj g = Read(c.entry, &code);
    EXPECT_EQ(g, nullptr) << c.what;
    EXPECT_TRUE(code == kFailShortInput || code == kFailEndOfInput) << c.what << " " << code;
    if (g) ObjectRelease(g);
  }
  // Coordinates at the 16-bit limits read as they are.
  Bytes edge = simple(1, {1}, 0, {0x01, 0x01});
  Be16(&edge, 32767);
  Be16(&edge, -32767 - 32767);  // back to -32767
  Be16(&edge, -32767);
  Be16(&edge, 32767 + 32767);
  Obj g = Read(edge);
  ASSERT_TRUE(g);
  EXPECT_EQ(GlyphPointsAt(BasicGlyphPoints(g), 0).x, 32767);
  EXPECT_EQ(GlyphPointsAt(BasicGlyphPoints(g), 1).x, -32767);
  ObjectRelease(g);
}

// Point-matched components out of range read as offset 0 and are counted.
TEST_F(GlyphFormsTest, PointMatchingOutOfRange) {
  Bytes b;
  for (int v : {-1, 0, 0, 100, 100}) Be16(&b, v);
  Be16(&b, kCompMoreComponents);  // point numbers, no ARGS_ARE_XY
  Be16(&b, 1);
  b.push_back(0);
  b.push_back(0);
  Be16(&b, 0);
  Be16(&b, 2);
  b.push_back(200);
  b.push_back(250);
  state_.glyphCount = 3;
  Obj g = Read(b);
  ASSERT_TRUE(g);
  Obj simpleGlyph = ObjectRetain(NewBasicGlyph());
  for (int16_t i = 0; i < 3; ++i) {
    const int16_t f = 1, x = static_cast<int16_t>(i * 10), y = 0;
    Send<sel::PutGlyphPoint_t>(simpleGlyph, i, &f, &x, &y);
  }
  static Obj sGlyph;
  sGlyph = simpleGlyph;
  state_.readGlyph = [](TrueTypeState*, int32_t) { return sGlyph; };
  state_.charNum = 80;
  Obj ch = ObjectRetain(Send<sel::GlyphToChar_t>(g, &state_));
  EXPECT_EQ(state_.pointMatchMisses, 1);
  Obj list = CharPathList(ch);
  ASSERT_EQ(MListSize(list), 2);
  Matrix m;
  Send<sel::GetMatrix_t>(MListAt(list, 1), &m, nullptr);
  EXPECT_EQ(m.fx(kMtx), 0);
  ObjectRelease(ch);
  ObjectRelease(simpleGlyph);
  ObjectRelease(g);
}

// Offsets flagged SCALED_COMPONENT_OFFSET are scaled by the component's
// matrix on reading, as FreeType places them; others are taken as stored.
TEST_F(GlyphFormsTest, ScaledComponentOffsets) {
  for (const bool scaled : {true, false}) {
    Bytes b;
    for (int v : {-1, 0, 0, 100, 100}) Be16(&b, v);
    Be16(&b, kCompArgsAreXY | kCompHaveScale | (scaled ? kCompScaledOffset : 0));
    Be16(&b, 1);
    b.push_back(100);
    b.push_back(50);
    Be16(&b, 0x2000);  // 0.5
    state_.glyphCount = 2;
    Obj g = Read(b);
    ASSERT_TRUE(g);
    state_.charNum = 90;
    Obj ch = ObjectRetain(Send<sel::GlyphToChar_t>(g, &state_));
    Matrix m;
    Send<sel::GetMatrix_t>(MListAt(CharPathList(ch), 0), &m, nullptr);
    EXPECT_EQ(m.fx(kMtx), F(scaled ? 50 : 100));
    EXPECT_EQ(m.fx(kMty), F(scaled ? 25 : 50));
    EXPECT_EQ(m.fx(kMa), F(0.5));
    ObjectRelease(ch);
    ObjectRelease(g);
  }
}

// A simple glyph is placed as a TrueType rasteriser places it: moved by its
// side bearing less its header's xMin, never by its points' own minimum (a
// degenerate contour through 0, 0, as in LiberationSans' uni25D5, or a stale
// box would shift the whole outline).  A composite takes that move back from
// each component through the component's matrix, so a mirrored component
// lands where the file puts it.
TEST_F(GlyphFormsTest, OutlinesPlacedByTheHeadersBox) {
  // Glyph 0: a square 100..300 and a stray contour (250, 100) on, (0, 0) off;
  // the header's box starts at 100.
  Obj simple = ObjectRetain(NewBasicGlyph());
  const int16_t pts[6][3] = {{1, 100, 0}, {1, 300, 0}, {1, 300, 200}, {1, 100, 200}, {1, 250, 100}, {0, 0, 0}};
  for (int16_t i = 0; i < 6; ++i) Send<sel::PutGlyphPoint_t>(simple, i, &pts[i][0], &pts[i][1], &pts[i][2]);
  Send<sel::SetNdxEndPt_t>(simple, 0, 3);
  Send<sel::SetNdxEndPt_t>(simple, 1, 5);
  const int16_t info[5] = {2, 100, 0, 300, 200};
  Send<sel::SetGlyphInfo_t>(simple, info);
  // Glyph 1: glyph 0 mirrored (a = -1) at offset 1000.
  Obj composite = ObjectRetain(NewCompGlyph());
  CompComponent c;
  c.flags = kCompArgsAreXY | kCompHaveScale;
  c.glyphIndex = 0;
  c.arg1 = 1000;
  c.matrix.setFx(kMa, F(-1));
  MatrixSetFlags(&c.matrix, true);
  CompGlyphPut(composite, 0, c);
  const int16_t compInfo[5] = {-1, 700, 0, 900, 200};
  Send<sel::SetGlyphInfo_t>(composite, compInfo);

  static Obj sSimple;
  sSimple = simple;
  state_.readGlyph = [](TrueTypeState*, int32_t i) { return i == 0 ? sSimple : nullptr; };
  state_.charOfGlyph = [](TrueTypeState*, int32_t i) { return 100 + i; };
  state_.glyphCount = 2;
  // The side bearing equal to xMin leaves the square at 100; 150 moves it 50.
  for (const int16_t lsb : {int16_t{100}, int16_t{150}}) {
    state_.hmtx = {TrueTypeMetric{400, lsb}, TrueTypeMetric{1000, 700}};
    state_.charNum = 100;
    state_.glyphIndex = 0;
    Obj ch = ObjectRetain(Send<sel::GlyphToChar_t>(simple, &state_));
    // The leftmost anchor drawn.
    Fixed left = INT32_MAX;
    PathProcs p;
    PathIterInit(TagDictGet(ch, tag::path), &p, nullptr);
    p.data = &left;
    p.move = [](Fixed x, Fixed, PathProcs* q) { *static_cast<Fixed*>(q->data) = std::min(*static_cast<Fixed*>(q->data), x); };
    p.line = p.move;
    p.curve = [](Fixed, Fixed, Fixed, Fixed, Fixed x, Fixed, PathProcs* q) {
      *static_cast<Fixed*>(q->data) = std::min(*static_cast<Fixed*>(q->data), x);
    };
    Send<sel::PathForAll_t>(TagDictGet(ch, tag::path), &p);
    EXPECT_EQ(left, F(100 + (lsb - 100))) << lsb;
    ObjectRelease(ch);

    state_.charNum = 101;
    state_.glyphIndex = 1;
    ch = ObjectRetain(Send<sel::GlyphToChar_t>(composite, &state_));
    Matrix m;
    Send<sel::GetMatrix_t>(MListAt(CharPathList(ch), 0), &m, nullptr);
    // The component's character lies at 100 + shift; mirrored and offset it
    // must cover 700..900 as the file says.
    EXPECT_EQ(m.fx(kMtx), F(1000 + (lsb - 100))) << lsb;
    EXPECT_EQ(m.fx(kMty), 0);
    ObjectRelease(ch);
  }
  ObjectRelease(composite);
  ObjectRelease(simple);
}

TEST_F(GlyphFormsTest, CmapBuilderAndArrayAccessors) {
  CmapFormat4Builder b;
  CmapFormat4Create(&b);
  EXPECT_EQ(b.format, 4);
  ArrayPutValue(b.endCode, 3, 0x1FFFF);
  EXPECT_EQ(ArrayGetShort(b.endCode, 3), 0xFFFF);
  EXPECT_EQ(ArrayGetShort(b.endCode, 0), 0);
  EXPECT_EQ(ArrayGetShort(b.endCode, 4), 0);
  EXPECT_EQ(ArrayGetLong(b.endCode, 3), 0xFFFFu);
  EXPECT_EQ(ArrayGetLong(b.endCode, -1), 0u);
  CmapFormat4Release(&b);
  EXPECT_EQ(b.endCode, nullptr);
}

}  // namespace
}  // namespace kip::testing
