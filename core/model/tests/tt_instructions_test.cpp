// The TrueType program generator on hand-made glyphs, hints and CVTs: the
// operand lists, the three programs, and the cases where no program or a
// link without a control value is the sound answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kip/model/clusters.h"
#include "kip/model/glyph_forms.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/tt_instructions.h"
#include "kip/runtime/array.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The program as instructions (opcodes only) and as the values its
// NPUSHB blocks put on the stack, first consumed first.
struct Disassembly {
  std::vector<uint8_t> ops;
  std::vector<int> pushed;
  std::vector<int> blockCounts;
  std::vector<int> words;  // PUSHW operands
};
Disassembly Disassemble(const Bytes& b) {
  Disassembly d;
  size_t i = 0;
  std::vector<int> stack;
  while (i < b.size()) {
    const uint8_t op = b[i++];
    if (op == 0x40) {
      const int n = b[i++];
      d.blockCounts.push_back(n);
      for (int k = 0; k < n; ++k) stack.push_back(b[i++]);
      continue;
    }
    if (op >= 0xB0 && op <= 0xB7) {
      i += op - 0xB0 + 1u;
      d.ops.push_back(op);
      continue;
    }
    if (op >= 0xB8 && op <= 0xBF) {
      for (int k = 0; k <= op - 0xB8; ++k, i += 2) d.words.push_back(b[i] << 8 | b[i + 1]);
      d.ops.push_back(op);
      continue;
    }
    d.ops.push_back(op);
  }
  d.pushed.assign(stack.rbegin(), stack.rend());
  return d;
}
int CountOp(const Disassembly& d, uint8_t op) { return static_cast<int>(std::count(d.ops.begin(), d.ops.end(), op)); }

class TTInstructionsTest : public ModelDocumentTest {
 protected:
  void SetUp() override {
    ModelDocumentTest::SetUp();
    EmScaleSetPair(125 << 16, 1000 << 16);
    TagDictPutLong(font_, tag::em, 0, 125);
    state_.font = font_;
    state_.options = kTTInstructGlyphs;
  }
  void TearDown() override {
    for (Obj o : held_) ObjectRelease(o);
    ModelDocumentTest::TearDown();
  }
  Obj Hold(Obj o) {
    if (o) held_.push_back(ObjectRetain(o));
    return o;
  }
  // A glyph of rectangles (x0, y0, x1, y1) in user units, each a contour of
  // four on-curve points, marked as the glyph writer marks them.
  Obj Rects(const std::vector<std::array<int16_t, 4>>& rects, int extraOff = 0) {
    Obj g = Hold(NewBasicGlyph());
    int32_t k = 0;
    int16_t c = 0;
    for (const auto& r : rects) {
      const int16_t pts[4][2] = {{r[0], r[1]}, {r[0], r[3]}, {r[2], r[3]}, {r[2], r[1]}};
      // Clockwise from the bottom left: turning points by the direction.
      const int16_t marks[4] = {
          static_cast<int16_t>(kMarkOnCurve | kMarkTurnXUp | kMarkTurnYLeft | kMarkVertical | kMarkHorizontal),
          static_cast<int16_t>(kMarkOnCurve | kMarkTurnXUp | kMarkTurnYRight | kMarkVertical | kMarkHorizontal),
          static_cast<int16_t>(kMarkOnCurve | kMarkTurnXDown | kMarkTurnYRight | kMarkVertical | kMarkHorizontal),
          static_cast<int16_t>(kMarkOnCurve | kMarkTurnXDown | kMarkTurnYLeft | kMarkVertical | kMarkHorizontal)};
      // Off-curve points first, on the left edge.
      for (int i = 0; i < extraOff; ++i, ++k) {
        const int16_t f = 0, x = r[0], y = static_cast<int16_t>(r[1] + 1);
        Send<sel::PutGlyphPoint_t>(g, k, &f, &x, &y);
      }
      for (int i = 0; i < 4; ++i, ++k) Send<sel::PutGlyphPoint_t>(g, k, &marks[i], &pts[i][0], &pts[i][1]);
      Send<sel::SetNdxEndPt_t>(g, c++, static_cast<int16_t>(k - 1));
    }
    const int16_t info[5] = {c, 0, 0, 0, 0};
    Send<sel::SetGlyphInfo_t>(g, info);
    return g;
  }
  // A character with stem hints (type, e1, e2 in user units, flags).
  struct Hint {
    int type;
    double e1, e2;
    uint16_t flags = 0;
  };
  Obj Character(const std::vector<Hint>& hints, uint16_t state = kHintStateEdited) {
    bool created = false;
    Obj ch = FontGetChar(font_, 200 + static_cast<int32_t>(held_.size()), &created, 1);
    Obj charHints = NewCharHintObject();
    Send<sel::SetCharHintFlags_t>(charHints, state);
    TagDictPutObj(ch, tag::hints, kTagPutAdopt, charHints);
    for (const Hint& h : hints) {
      StemRecord r;
      r.flags = static_cast<uint16_t>(h.flags | (h.type % 2 == 0 ? kHintVertical : kHintHorizontal));
      r.e1 = EmScaleFromUser(DoubleToFixed(h.e1));
      r.e2 = EmScaleFromUser(DoubleToFixed(h.e2));
      AddStem(Send<sel::GetHintOfType_t>(charHints, h.type, 0), nullptr, 0, r);
    }
    return ch;
  }
  Bytes Program(Obj glyph, Obj character) {
    Obj p = Hold(InstructGlyph(glyph, character, &state_));
    return p ? GlyphInstructionsBytes(p) : Bytes{};
  }
  // CVT groups: zone middles, then stem widths, from value lists.
  void Cvt(const std::vector<std::vector<int16_t>>& groups) {
    state_.cvt.clear();
    int g = 0;
    for (; g < static_cast<int>(groups.size()); ++g) {
      state_.cvtBounds[g] = static_cast<int16_t>(state_.cvt.size());
      for (int16_t v : groups[static_cast<size_t>(g)]) state_.cvt.push_back(static_cast<uint16_t>(v));
    }
    for (; g < 8; ++g) state_.cvtBounds[g] = static_cast<int16_t>(state_.cvt.size());
  }

  TrueTypeState state_;
  std::vector<Obj> held_;
};

TEST_F(TTInstructionsTest, OperandsGoFirstInBlocksOf255) {
  struct Case {
    int bytes;      // byte-sized operands
    int wide;       // operands of 256 and more
    std::vector<int> blocks;
  };
  const Case cases[] = {{0, 0, {}}, {255, 0, {255}}, {256, 0, {255, 1}}, {3, 2, {3}}};
  for (const Case& k : cases) {
    TrueTypeState s;
    TTProgramBuilder b(&s);
    for (int i = 0; i < k.bytes; ++i) b.Push(static_cast<uint32_t>(i % 256));
    for (int i = 0; i < k.wide; ++i) b.Push(256 + static_cast<uint32_t>(i));
    b.Emit(0x30);
    Bytes out;
    ASSERT_TRUE(b.Finish(&out));
    const Disassembly d = Disassemble(out);
    EXPECT_EQ(d.blockCounts, k.blocks) << k.bytes;
    ASSERT_EQ(static_cast<int>(d.pushed.size()), k.bytes);
    for (int i = 0; i < k.bytes; ++i) ASSERT_EQ(d.pushed[static_cast<size_t>(i)], i % 256);  // first pushed on top
    EXPECT_EQ(static_cast<int>(d.words.size()), k.wide);
    if (k.bytes == 0 && k.wide == 0) EXPECT_EQ(out, Bytes{0x30});
    EXPECT_EQ(s.maxSizeOfInstructions, out.size());
    EXPECT_EQ(s.maxStackElements, k.bytes + 2 * k.wide);
  }
  // A pair with a word operand goes inline as PUSHW[1], a first then b.
  TrueTypeState s;
  TTProgramBuilder b(&s);
  b.PushPair(0x3F, 300, 2);
  Bytes out;
  ASSERT_TRUE(b.Finish(&out));
  EXPECT_EQ(out, (Bytes{0xB9, 1, 44, 0, 2, 0x3F}));
  // Too long for a 16-bit length: no program, nothing raised.
  TTProgramBuilder big(&s);
  for (int i = 0; i < 70000; ++i) big.Emit(0x30);
  EXPECT_FALSE(big.Finish(&out));
}

TEST_F(TTInstructionsTest, FontAndControlValuePrograms) {
  Obj fpgm = Hold(FontProgram(&state_));
  EXPECT_EQ(GlyphInstructionsBytes(fpgm),
            (Bytes{0x40, 1, 0, 0x2C, 0x76, 0x45, 0x20, 0xB0, 3, 0x25, 0x45, 0x23, 0x61, 0x68, 0x18, 0x23, 0x68, 0x60,
                   0x44, 0x2D}));
  struct Case {
    uint32_t options;
    int scanType;  // -1: no program
  };
  for (const Case& k : {Case{0x8, 0}, Case{0x5, 1}, Case{0x1, 2}, Case{0x4, -1}, Case{0x0, -1}}) {
    state_.options = k.options;
    Obj prep = Hold(PreProgram(&state_));
    if (k.scanType < 0) {
      EXPECT_EQ(prep, nullptr) << k.options;
      continue;
    }
    ASSERT_NE(prep, nullptr);
    const Disassembly d = Disassemble(GlyphInstructionsBytes(prep));
    ASSERT_GE(d.pushed.size(), 1u);
    EXPECT_EQ(d.pushed[0], k.scanType) << k.options;
    EXPECT_EQ(d.ops[0], 0x8D);
    EXPECT_EQ(d.words, std::vector<int>{511});
  }
  // Zones 0..1 and 2, stems 3..4 and 5..6, one diagonal width: the zones and
  // the diagonal width rounded, the second width of each stem group called
  // through function 0 against the first, the first widths rounded last.
  state_.options = 0x1;
  Cvt({{-10, 0}, {500}, {80, 84}, {70, 72}, {60}});
  Bytes prep = GlyphInstructionsBytes(Hold(PreProgram(&state_)));
  Disassembly d = Disassemble(prep);
  EXPECT_EQ(d.pushed, (std::vector<int>{2, 0, 0, 1, 1, 2, 2, 7, 7}));
  const Bytes calls[] = {{0xB3, 4, 3, 70, 0, 0x2B}, {0xB3, 6, 5, 70, 0, 0x2B}, {0xB1, 3, 3, 0x45, 0x68, 0x44},
                         {0xB1, 5, 5, 0x45, 0x68, 0x44}};
  for (const Bytes& c : calls) EXPECT_NE(std::search(prep.begin(), prep.end(), c.begin(), c.end()), prep.end());
  // An empty stem group: no call and no rounding for it.
  Cvt({{0}, {500}, {}, {70, 72}});
  d = Disassemble(GlyphInstructionsBytes(Hold(PreProgram(&state_))));
  EXPECT_EQ(CountOp(d, 0x2B), 1);
  EXPECT_EQ(CountOp(d, 0xB1), 1);
  // Indexes of 256 and more: the index stays under the value it receives.
  std::vector<int16_t> many(300, 10);
  Cvt({many, {500}, {80, 81}});
  prep = GlyphInstructionsBytes(Hold(PreProgram(&state_)));
  const Bytes wide = {0xB8, 1, 44, 0x20, 0x45, 0x68, 0x44};  // PUSHW 300, DUP, RCVT, ROUND, WCVTP
  EXPECT_NE(std::search(prep.begin(), prep.end(), wide.begin(), wide.end()), prep.end());
  const Bytes call = {0xBB, 1, 46, 1, 45, 0, 70, 0, 0, 0x2B};  // PUSHW[3] 302, 301, 70, 0
  EXPECT_NE(std::search(prep.begin(), prep.end(), call.begin(), call.end()), prep.end());

  // The object's own stream form: length and bytes, read back the same.
  Obj heap = Hold(Send<sel::New_t>(kClass_HeapStream));
  Send<sel::WriteObject_t>(fpgm, heap);
  EXPECT_EQ(HeapStreamSize(heap), 2 + GlyphInstructionsLength(fpgm));
  Send<sel::MStreamSetPosition_t>(heap, 0);
  Obj back = Hold(Send<sel::ReadObject_t>(kClass_GlyphInstructions, heap, nullptr));
  EXPECT_EQ(GlyphInstructionsBytes(back), GlyphInstructionsBytes(fpgm));
}

TEST_F(TTInstructionsTest, WhenAGlyphGetsAProgram) {
  Cvt({{0}, {700}, {80}, {60}});
  Obj box = Rects({{50, 0, 130, 700}});
  Obj plain = Character({});
  EXPECT_FALSE(Program(box, plain).empty());
  state_.options = 0x8;
  EXPECT_TRUE(Program(box, plain).empty());
  state_.options = kTTInstructGlyphs;
  std::vector<std::array<int16_t, 4>> nine;
  for (int16_t i = 0; i < 9; ++i) nine.push_back({static_cast<int16_t>(i * 100), 0, static_cast<int16_t>(i * 100 + 50), 700});
  Obj many = Rects(nine);
  EXPECT_TRUE(Program(many, Character({}, 0x0001)).empty());  // hints made from the outline
  EXPECT_FALSE(Program(many, Character({}, 0x0002)).empty());  // hints set by hand
  EXPECT_TRUE(Program(Hold(NewBasicGlyph()), plain).empty());  // no contour
}

TEST_F(TTInstructionsTest, StemsLinkThroughTheirGroupOrWithoutOne) {
  Obj box = Rects({{50, 0, 130, 700}});
  const std::vector<Hint> stem = {{0, 50, 130}};
  // The vertical stem group holds 80: MIRP to it.
  Cvt({{0}, {700}, {80}, {60}});
  Disassembly d = Disassemble(Program(box, Character(stem)));
  EXPECT_EQ(CountOp(d, 0xFD), 1);
  // An empty group: the link is made without a control value, never to
  // entry 0xFFFF.
  Cvt({{0}, {700}, {}, {60}});
  d = Disassemble(Program(box, Character(stem)));
  EXPECT_EQ(CountOp(d, 0xFD), 0);
  EXPECT_EQ(CountOp(d, 0xDD), 1);
  EXPECT_EQ(std::count(d.words.begin(), d.words.end(), 0xFFFF), 0);
  // Hints passed over: conflicting or not for output, an edge on no point,
  // a stem of no width.
  for (const Hint& h : {Hint{0, 50, 130, 0x0008}, Hint{0, 50, 130, 0x0010}, Hint{0, 55, 130}, Hint{0, 50, 50}}) {
    Cvt({{0}, {700}, {80}, {60}});
    d = Disassemble(Program(box, Character({h})));
    EXPECT_EQ(CountOp(d, 0xFD) + CountOp(d, 0xDD), 0) << h.e1 << " " << h.e2 << " " << h.flags;
  }
  // An off-curve point at an edge is never the stem's point.
  Obj withOff = Rects({{50, 0, 130, 700}}, 1);  // point 0: off-curve at x 50
  Cvt({{5}, {700}, {80}, {60}});
  d = Disassemble(Program(withOff, Character({{0, 50, 130}})));
  EXPECT_EQ(CountOp(d, 0xFD), 1);
  EXPECT_EQ(std::count(d.pushed.begin(), d.pushed.end(), 0), 0);
}

TEST_F(TTInstructionsTest, ThreeEvenStemsTakeTheirOwnPath) {
  Cvt({{0}, {500}, {40}, {60}});
  struct Case {
    int16_t thirdLeft;
    bool threeStems;
  };
  // Widths 40, 38, 40 with centres 100, 250, 400 (the middle width is not
  // compared); a centre at 401 breaks the spacing.
  for (const Case& k : {Case{380, true}, Case{381, false}}) {
    Obj m = Rects({{80, 0, 120, 500}, {231, 0, 269, 500}, {k.thirdLeft, 0, static_cast<int16_t>(k.thirdLeft + 40), 500}});
    Obj ch = Character({{0, 80, 120}, {0, 231, 269}, {0, static_cast<double>(k.thirdLeft), k.thirdLeft + 40.0}});
    const Disassembly d = Disassemble(Program(m, ch));
    EXPECT_EQ(CountOp(d, 0xDD), k.threeStems ? 2 : 0) << k.thirdLeft;
    EXPECT_EQ(CountOp(d, 0x10), k.threeStems ? 1 : 0) << k.thirdLeft;
    EXPECT_EQ(CountOp(d, 0xFD), 3) << k.thirdLeft;
  }
}

// Point numbers of 256 and more travel as words, and points aligned with
// such points are aligned one ALIGNRP each; runs of small numbers take one
// SLOOP.
TEST_F(TTInstructionsTest, WidePointNumbersAndAlignRuns) {
  std::vector<std::array<int16_t, 4>> rects;
  for (int16_t i = 0; i < 8; ++i) rects.push_back({static_cast<int16_t>(i * 10), 0, static_cast<int16_t>(i * 10 + 5), 700});
  Cvt({{0}, {700}, {5}, {60}});
  Disassembly d = Disassemble(Program(Rects(rects), Character({})));
  EXPECT_EQ(CountOp(d, 0x17), 2);  // the bottom and the top corners
  EXPECT_EQ(CountOp(d, 0x3C), 2);
  d = Disassemble(Program(Rects(rects, 36), Character({})));  // 8 contours of 40 points
  EXPECT_TRUE(std::any_of(d.words.begin(), d.words.end(), [](int w) { return w >= 256 && w < 320; }));
  EXPECT_EQ(CountOp(d, 0x17), 0);
  EXPECT_EQ(CountOp(d, 0x3C), 30);
}

// Points at turns inside a zone go to the zone's control value.
TEST_F(TTInstructionsTest, ZonePointsTakeTheZoneValue) {
  Obj zones = TagDictGet(font_, tag::yZones);
  for (BlueZoneRecord z : {BlueZoneRecord{kZoneBaseline, EmScaleFromUser(-3 << 16), EmScaleFromUser(3 << 16)},
                           BlueZoneRecord{kZoneAbove, EmScaleFromUser(695 << 16), EmScaleFromUser(705 << 16)}}) {
    ASSERT_TRUE(ZoneListAdd(zones, &z));
  }
  Obj box = Rects({{50, 0, 130, 700}});
  Cvt({{0}, {700}, {80}, {60}});
  Disassembly d = Disassemble(Program(box, Character({})));
  EXPECT_EQ(CountOp(d, 0x3F), 2);
  EXPECT_EQ(d.pushed[0], 70);  // left edge first: SROUND 70, MDAP point 0, SHZ 1
  Cvt({{}, {700}, {80}, {60}});  // no bottom zone value: the lowest point is rounded alone
  d = Disassemble(Program(box, Character({})));
  EXPECT_EQ(CountOp(d, 0x3F), 1);
}

// Group bounds outside the CVT or out of order, and a font of em 0: the
// programs only name entries the CVT has.
TEST_F(TTInstructionsTest, HostileBoundsAndEm) {
  Obj box = Rects({{50, 0, 130, 700}});
  Obj ch = Character({{0, 50, 130}, {1, 0, 80}});
  TagDictPutLong(font_, tag::em, 0, 0);
  FontClusterAdd(font_, EmScaleFromUser(80 << 16), kStatVStem);
  state_.cvt = {0, 700, 80};
  const int16_t bounds[][8] = {{0, 9, 1, 2, 30, -4, 2, 1}, {0, 3, 3, 3, 3, 3, 3, 3}, {0, -1, -1, 2, 2, 2, 5, 7}};
  for (const auto& b : bounds) {
    std::copy(std::begin(b), std::end(b), state_.cvtBounds);
    for (int g = -1; g <= 7; ++g) {
      const int32_t i = CvtNearest(&state_, 80, g);
      EXPECT_TRUE(i == -1 || (i >= 0 && i < 3)) << g << " " << i;
    }
    for (uint32_t options : {0x1u, 0x9u}) {
      state_.options = options;
      EXPECT_NE(Hold(InstructGlyph(box, ch, &state_)), nullptr);
      EXPECT_NE(Hold(PreProgram(&state_)), nullptr);
    }
  }
}

// A program longer than 65,535 bytes is not cut: the glyph gets none, and
// the state counts it.
TEST_F(TTInstructionsTest, OverlongProgramIsDropped) {
  Obj g = Hold(NewBasicGlyph());
  const int32_t n = 20000;
  for (int32_t k = 0; k < n; ++k) {
    const int16_t f = static_cast<int16_t>(kMarkOnCurve | kMarkTurnXUp | kMarkTurnYRight);
    const int16_t x = static_cast<int16_t>((k % 2) * 1000 + k % 7), y = static_cast<int16_t>(k % 1000);
    Send<sel::PutGlyphPoint_t>(g, k, &f, &x, &y);
  }
  Send<sel::SetNdxEndPt_t>(g, 0, static_cast<int16_t>(n - 1));
  const int16_t info[5] = {1, 0, 0, 0, 0};
  Send<sel::SetGlyphInfo_t>(g, info);
  Cvt({{0}, {700}, {80}, {60}});
  EXPECT_EQ(InstructGlyph(g, Character({}), &state_), nullptr);
  EXPECT_EQ(state_.droppedPrograms, 1);
}

}  // namespace
}  // namespace kip::testing
