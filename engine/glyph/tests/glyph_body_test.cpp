/*
 * Checks the stored form of a glyph body: a four-byte signature, then tagged items, then an end
 * tag. One glyph filled with every kind of item is written, read back and written again, and its
 * bytes are also cut short or spliced to see how reading copes. Other cases assemble items by hand
 * to reach damaged counts, repeated entries and early stops. The last two tests go below the body
 * to the TrueType data item and the visual program, which have readers of their own.
 */
#include "kip/engine/glyph_body.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kip/engine/glyph.h"
#include "kip/engine/hint_records.h"
#include "kip/engine/memory.h"
#include "oracle_output.h"

namespace eng {
namespace {

using testsupport::WrittenBytes;

// Every point gets its own coordinates, (x + i, y - i), so points exchanged between masters or
// within a curve would show up in a comparison.
void AddNode(GLYPH* g, uint16_t type, int16_t x, int16_t y) {
  SPOINT pts[48];
  for (int i = 0; i < 48; ++i) pts[i] = SPOINT(static_cast<int16_t>(x + i), static_cast<int16_t>(y - i));
  NODE node(g->Masters(), type, pts);
  ASSERT_NE(g->AppendNode(&node), nullptr);
}

// The block comes from MemAlloc like the other buffers placed in the glyph's raw pointer fields.
uint8_t* Bytes(std::initializer_list<uint8_t> b) {
  auto* p = static_cast<uint8_t*>(MemAlloc(b.size()));
  std::memcpy(p, b.begin(), b.size());
  return p;
}

// A two-master glyph with every part the body carries.
void FillGlyph(GLYPH* g) {
  AddNode(g, kNodeMove, 0, 0);
  AddNode(g, kNodeLine, 100, 0);
  AddNode(g, kNodeCurve, 100, 200);
  AddNode(g, kNodeOffCurve, 50, 250);
  g->SetName("ampersand.alt", 0);
  g->Metrics(0) = SPOINT(500, 800);
  g->Metrics(1) = SPOINT(620, -3);
  g->hints = new GLYPHHINTS(2);
  g->hints->Horizontal().At(0)[1] = HINT{10, 50};
  HINTREPL repl{255, 2};
  g->hints->Replacement().Append(&repl);
  g->guides = new GLYPHSTEMS(2);
  g->guides->Vertical().At(0)[0] = HINT{300, 1200};
  g->components = new COMPONENTLIST();
  COMPONENT c;
  c.glyph = 7;
  c.offset[1] = SPOINT(-40, 1000);
  // This fraction has no exact binary form, so the later equality test passes only if the double
  // is stored bit for bit.
  c.scale[1][0] = 0.3333333333333;
  g->components->Append(&c);
  g->SetKernPair(3, -40, 0, 0);
  // The same partner again but for master 1: one pair then holds -40 and 2000, one value per
  // master.
  g->SetKernPair(3, 2000, 1, 0);
  // Partner 70000 does not fit in 16 bits, so a narrowed index would not be found again.
  g->SetKernPair2(70000, 12, 0, 1);
  g->ttData = new GLYPHTTDATA();
  g->ttData->header[0] = -1;
  g->ttData->box.Set(-5, -10, 600, 700);
  g->ttData->endPointCount = 2;
  g->ttData->endPoints = static_cast<uint16_t*>(MemAlloc(4));
  g->ttData->endPoints[0] = 1;
  g->ttData->endPoints[1] = 2;
  g->ttData->pointCount = 3;
  g->ttData->points = static_cast<TTPOINT*>(MemAlloc(3 * sizeof(TTPOINT)));
  g->ttData->points[0] = TTPOINT{1, SPOINT(-5, 700)};
  g->ttData->points[1] = TTPOINT{0, SPOINT(600, -10)};
  // Points are stored as steps from the one before. From (600, -10) to this one the steps are
  // -33368 and 32777, both outside 16 bits although the point itself fits.
  g->ttData->points[2] = TTPOINT{0x21, SPOINT(-32768, 32767)};
  g->ttData->instructionLength = 2;
  g->ttData->instructions = Bytes({0xB0, 0x01});
  g->ttData->extraLength = 1;
  g->ttData->extra = Bytes({0xFF});
  g->ttProgram = Bytes({0x8C, 0x08, 0x8E, 0x8C, 0x8B, 0x8B, 0x8B});
  g->ttProgramSize = 7;
}

std::vector<uint8_t> Body(const GLYPH& g) {
  BYTESTREAM s;
  // Starting with 16 bytes makes the fuller bodies outgrow the buffer, so writing also exercises
  // the growth of the stream.
  s.Allocate(16);
  s.SetGrowable(true);
  EXPECT_EQ(WriteGlyphBody(&g, &s), 1);
  return WrittenBytes(s);
}

int ReadBody(GLYPH* g, const std::vector<uint8_t>& bytes) {
  BYTESTREAM s;
  s.Attach(bytes.data(), static_cast<int>(bytes.size()));
  return ReadGlyphBody(g, &s);
}

TEST(GlyphBody, RoundTripKeepsEveryPartAndRewritesIdentically) {
  GLYPH g(2);
  FillGlyph(&g);
  const std::vector<uint8_t> bytes = Body(g);
  // Writing a second time must give the same bytes, which shows that writing does not change the
  // glyph's stored content.
  EXPECT_EQ(Body(g), bytes);
  // The target starts with one master on purpose: the two masters have to come from the body.
  GLYPH r(1);
  ASSERT_EQ(ReadBody(&r, bytes), 1);
  EXPECT_STREQ(r.GetName(), "ampersand.alt");
  EXPECT_EQ(r.Masters(), 2);
  ASSERT_EQ(r.Count(), 4);
  EXPECT_EQ(r.SamePointsAs(&g, 1, 1), 1);
  EXPECT_EQ(r.Metrics(1), SPOINT(620, -3));
  ASSERT_NE(r.hints, nullptr);
  EXPECT_EQ(r.hints->Horizontal().At(0)[1].width, 50);
  EXPECT_EQ(r.hints->Replacement().Count(), 1);
  ASSERT_NE(r.guides, nullptr);
  EXPECT_EQ(r.guides->Vertical().At(0)[0].width, 1200);
  ASSERT_NE(r.components, nullptr);
  EXPECT_EQ(r.components->At(0)->glyph, 7);
  EXPECT_EQ(r.components->At(0)->scale[1][0], 0.3333333333333);
  EXPECT_EQ(r.components->At(0)->offset[1], SPOINT(-40, 1000));
  EXPECT_EQ(r.GetKernValue(r.FindKernPair(3), 1), 2000);
  EXPECT_EQ(r.GetKernValue2(r.FindKernPair2(70000), 1), 12);
  ASSERT_NE(r.ttData, nullptr);
  EXPECT_EQ(r.ttData->header[0], -1);
  EXPECT_EQ(r.ttData->box, g.ttData->box);
  ASSERT_EQ(r.ttData->pointCount, 3);
  EXPECT_EQ(r.ttData->points[2].position, SPOINT(-32768, 32767));
  EXPECT_EQ(r.ttData->points[2].flags, 0x21u);
  EXPECT_EQ(r.ttData->endPoints[1], 2);
  EXPECT_EQ(r.ttData->extra[0], 0xFF);
  ASSERT_EQ(r.ttProgramSize, 7);
  EXPECT_EQ(std::memcmp(r.ttProgram, g.ttProgram, 7), 0);
  EXPECT_EQ(Body(r), bytes);
}

TEST(GlyphBody, MinimalBodyBytes) {
  GLYPH g(1);
  g.SetName("a", 0);
  g.Metrics(0) = SPOINT(500, 0);
  BYTESTREAM outline;
  outline.Allocate(16);
  outline.SetGrowable(true);
  g.SaveToStream(&outline);
  // The signature 1, 9, 7, 1 is followed by tag 1 for the name, its length, the letter, and tag 8
  // for the outline. Small integers are stored as value + 139, so the length 1 appears as 140.
  std::vector<uint8_t> expected = {1, 9, 7, 1, 1, 140, 'a', 8};
  for (uint8_t b : WrittenBytes(outline)) expected.push_back(b);
  // Tag 2 holds the metrics, with 139 standing for the 0, and tag 15 ends the body.
  for (uint8_t b : {2, 248, 136, 139, 15}) expected.push_back(b);  // 500: 247 + (392 >> 8), 392 & 255
  EXPECT_EQ(Body(g), expected);
  // An unnamed glyph comes back with an empty name, not none.
  GLYPH unnamed(1);
  GLYPH r(1);
  ASSERT_EQ(ReadBody(&r, Body(unnamed)), 1);
  ASSERT_NE(r.GetName(), nullptr);
  EXPECT_STREQ(r.GetName(), "");
}

TEST(GlyphBody, WrongSignatureLeavesTheGlyph) {
  GLYPH g(2);
  FillGlyph(&g);
  std::vector<uint8_t> bytes = Body(g);
  // Changes the last signature byte alone. The target is filled beforehand so that the checks can
  // tell a refused body from one that cleared the glyph before failing.
  bytes[3] = 2;
  GLYPH r(2);
  FillGlyph(&r);
  EXPECT_EQ(ReadBody(&r, bytes), 0);
  EXPECT_EQ(r.Count(), 4);
  EXPECT_STREQ(r.GetName(), "ampersand.alt");
  // Three bytes are too few for the signature, and again the glyph must keep its nodes.
  EXPECT_EQ(ReadBody(&r, {1, 9, 7}), 0);
  EXPECT_EQ(r.Count(), 4);
}

TEST(GlyphBody, TruncationAtEveryOffsetFailsCleanly) {
  GLYPH g(2);
  FillGlyph(&g);
  const std::vector<uint8_t> bytes = Body(g);
  // Starts just behind the signature and goes up to one byte short of the whole. The last cut
  // lacks only the end tag, so a body without it must fail even when every item is complete.
  for (size_t n = 4; n < bytes.size(); ++n) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    GLYPH r(1);
    EXPECT_EQ(ReadBody(&r, cut), 0) << "cut at " << n << " of " << bytes.size() << " byte " << int(bytes[n - 1]);
  }
}

// A body of the signature, the given items and the end tag.
std::vector<uint8_t> Items(std::initializer_list<std::vector<uint8_t>> items) {
  std::vector<uint8_t> b = {1, 9, 7, 1};
  for (const auto& i : items) b.insert(b.end(), i.begin(), i.end());
  b.push_back(15);
  return b;
}

// Builds an item as a tag byte followed by encoded integers. Raw bytes, such as the letters of a
// name, are added by the caller afterwards.
std::vector<uint8_t> Ints(int tag, std::initializer_list<int32_t> values) {
  BYTESTREAM s;
  s.Allocate(16);
  s.SetGrowable(true);
  s.PutByte(tag);
  for (int32_t v : values) s.PutInt(v);
  return WrittenBytes(s);
}

TEST(GlyphBody, DamagedItems) {
  GLYPH r(1);
  // A partner named twice keeps its first row; negative partners and
  // components are dropped.
  ASSERT_EQ(ReadBody(&r, Items({Ints(6, {3, 4, -20, 4, -30, -1, 5})})), 1);
  // The item announces three pairs: 4 with -20, 4 with -30 and -1 with 5. The second repeats a
  // partner and the third is negative, so one pair remains.
  EXPECT_EQ(r.KernPairCount(), 1);
  EXPECT_EQ(r.GetKernValue(0, 0), -20);
  // One component with glyph -3 and offset (0, 0). The two scale values follow as raw doubles,
  // which keeps the item complete, so the component is dropped for its index and not for missing
  // bytes.
  std::vector<uint8_t> component = Ints(5, {1, -3, 0, 0});
  const double one = 1.0;
  for (int k = 0; k < 2; ++k) {
    uint8_t le[8];
    std::memcpy(le, &one, 8);  // the test machine is little-endian, as the form is
    component.insert(component.end(), le, le + 8);
  }
  ASSERT_EQ(ReadBody(&r, Items({component})), 1);
  EXPECT_EQ(r.components, nullptr);
  // Counts beyond the bytes left.
  EXPECT_EQ(ReadBody(&r, Items({Ints(5, {1000000, 1})})), 0);
  // Fifty pairs are announced but only one follows.
  EXPECT_EQ(ReadBody(&r, Items({Ints(6, {50, 1, 2})})), 0);
  EXPECT_EQ(ReadBody(&r, Items({Ints(11, {-1})})), 0);
  // Tag 10: a negative length ends the reading; growing lengths each get
  // a buffer of their own.
  ASSERT_EQ(ReadBody(&r, Items({Ints(10, {-5}), Ints(1, {2, 'x', 'y'})})), 1);
  // Reading ended successfully at the negative length, so the name item behind it was never
  // reached.
  EXPECT_EQ(r.GetName(), nullptr);
  // The second program is longer than the first. The later one must win with its full 40 bytes,
  // which a buffer kept from the one-byte program could not hold.
  std::vector<uint8_t> grow = Ints(10, {1});
  grow.push_back(0xAA);
  std::vector<uint8_t> grow2 = Ints(10, {40});
  grow2.insert(grow2.end(), 40, 0xBB);
  ASSERT_EQ(ReadBody(&r, Items({grow, grow2})), 1);
  ASSERT_EQ(r.ttProgramSize, 40);
  EXPECT_EQ(r.ttProgram[39], 0xBB);
  EXPECT_EQ(ReadBody(&r, Items({Ints(10, {1000})})), 0);
  // A name over 255 bytes keeps its first 255 and the items after it.
  std::vector<uint8_t> name = Ints(1, {300});
  name.insert(name.end(), 300, 'n');
  ASSERT_EQ(ReadBody(&r, Items({name, Ints(2, {77, 1})})), 1);
  // The metrics behind the name come out right only if all 300 bytes were consumed, although 255
  // of them are kept.
  EXPECT_EQ(std::strlen(r.GetName()), 255u);
  EXPECT_EQ(r.Metrics(0), SPOINT(77, 1));
  // Tag 7 stops reading successfully.
  ASSERT_EQ(ReadBody(&r, Items({{7}, Ints(2, {5, 5})})), 1);
  // The metrics item after tag 7 is not read. The result is (0, 0) and not the (77, 1) of the read
  // before, so each read begins by resetting the glyph's metrics.
  EXPECT_EQ(r.Metrics(0), SPOINT(0, 0));
}

TEST(GlyphBody, MasterSizedItemsBeforeTheOutlineAreDropped) {
  GLYPH g(2);
  FillGlyph(&g);
  std::vector<uint8_t> body = Body(g);
  // Items read with one master, then an outline of two.
  std::vector<uint8_t> early = Items({Ints(6, {1, 3, 9}), Ints(2, {1, 1})});
  // Splices two bodies into one: the end tag of the early items goes, and the real body is added
  // without its four signature bytes.
  early.pop_back();
  early.insert(early.end(), body.begin() + 4, body.end());
  // The early kern row of one master would be too short for two.
  GLYPH r(1);
  ASSERT_EQ(ReadBody(&r, early), 1);
  EXPECT_EQ(r.Masters(), 2);
  // The early items gave partner 3 the value 9 for a single master. Finding 2000 in master 1, and
  // one pair in all, shows that the early row was dropped and not merged.
  EXPECT_EQ(r.GetKernValue(r.FindKernPair(3), 1), 2000);
  EXPECT_EQ(r.KernPairCount(), 1);
}

// Attaches only the bytes written so far, not the whole buffer, so a count that runs past the data
// meets the real end.
bool LoadWritten(const BYTESTREAM& written, GLYPHTTDATA* data) {
  BYTESTREAM in;
  in.Attach(written.Data(), written.Tell());
  return data->Load(&in);
}

// The TrueType data item alone: the sections in any order, bad counts
// refused with the record left empty.
TEST(GlyphBody, TrueTypeDataItem) {
  struct Case {
    const char* what;
    std::vector<int32_t> ends;
    std::vector<int32_t> points;  // x, y pairs
    int32_t pointCount;           // -2: points.size() / 2
    bool ok;
  } cases[] = {
      {"sound", {1, 2}, {0, 0, 10, 10, 20, 0}, -2, true},
      {"no contours", {}, {}, -2, true},
      {"end points not increasing", {2, 1}, {0, 0, 10, 10, 20, 0}, -2, false},
      {"end point past the points", {1, 3}, {0, 0, 10, 10, 20, 0}, -2, false},
      {"negative point count", {}, {}, -1, false},
      {"more than 32767 points", {}, {}, 40000, false},
      {"more points than bytes", {0}, {0, 0}, 500, false},
      {"coordinate at the 16-bit limit", {0}, {32767, 0}, -2, true},
  };
  for (const Case& c : cases) {
    BYTESTREAM s;
    s.Allocate(16);
    s.SetGrowable(true);
    // The instructions, under tag 43, come before the end points and points under tag 42. When the
    // later section is refused, the instructions already read must be released too, which the null
    // checks below confirm.
    s.PutByte(43);
    s.PutInt(1);
    s.PutByte(0x2C);
    s.PutByte(42);
    s.PutInt(static_cast<int32_t>(c.ends.size()));
    for (int32_t e : c.ends) s.PutInt(e);
    s.PutInt(c.pointCount == -2 ? static_cast<int32_t>(c.points.size() / 2) : c.pointCount);
    // Each point is two coordinate steps and a flag byte. In the sound case the steps (0, 0), (10,
    // 10), (20, 0) lead to the positions (0, 0), (10, 10) and (30, 10).
    for (size_t i = 0; i < c.points.size(); i += 2) {
      s.PutInt(c.points[i]);
      s.PutInt(c.points[i + 1]);
      s.PutByte(1);
    }
    s.PutByte(40);
    GLYPHTTDATA data;
    EXPECT_EQ(LoadWritten(s, &data), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(data.instructionLength, 1) << c.what;
      EXPECT_EQ(data.pointCount, static_cast<int16_t>(c.points.size() / 2)) << c.what;
    } else {
      EXPECT_EQ(data.points, nullptr) << c.what;
      EXPECT_EQ(data.instructions, nullptr) << c.what;
    }
  }
  // A second point whose running sum leaves 16 bits, or 32.
  for (int32_t delta : {30000, 0x7FFFFFFF}) {
    BYTESTREAM s;
    s.Allocate(16);
    s.SetGrowable(true);
    s.PutByte(42);
    s.PutInt(0);
    s.PutInt(2);
    for (int i = 0; i < 2; ++i) {
      // A step of 30000 fits in 16 bits, but two of them reach 60000, above 32767. The range test
      // must therefore look at the running sum and not at each step.
      s.PutInt(delta);
      s.PutInt(0);
      s.PutByte(1);
    }
    s.PutByte(40);
    GLYPHTTDATA data;
    EXPECT_FALSE(LoadWritten(s, &data)) << delta;
  }
}

TEST(VisualProgram, StoredForm) {
  TTH_BASIC_INTERPRETER holder;
  // Starts at -1 so that the 0 expected below proves the length is written even when there is no
  // program to return.
  int32_t length = -1;
  EXPECT_EQ(holder.SaveProgram(&length), nullptr);
  EXPECT_EQ(length, 0);
  // One ALIGNV on point 3 with rounding 1 is 8C 08 8E 8C 8B 8B 8B.
  const uint8_t alignV[] = {0x8C, 0x08, 0x8E, 0x8C, 0x8B, 0x8B, 0x8B};
  holder.LoadProgram(alignV, 7, 0);
  uint8_t* saved = holder.SaveProgram(&length);
  ASSERT_EQ(length, 7);
  EXPECT_EQ(std::memcmp(saved, alignV, 7), 0);
  // SaveProgram returns a block that the caller has to free.
  MemFree(saved);
  // An INTERPOLATEV cut short by the next kind byte rounds not (-1); a
  // shift moves point operands only; loading appends; the origin is reset.
  BYTESTREAM s;
  s.Allocate(16);
  s.SetGrowable(true);
  s.PutInt(3);
  // Three operands follow, and then the next kind byte 4 stands where the fourth was due. That
  // leaves points[3] at -1 and starts the next command.
  s.PutByte(14);
  for (int v : {4, 5, 6}) s.PutInt(v);
  s.PutByte(4);
  // With a shift of 10, the point operands 1 and 2 become 11 and 12, while 7 and 3 stay as they
  // are.
  for (int v : {1, 2, 7, 3}) s.PutInt(v);
  s.PutByte(9);  // names no command
  s.PutInt(0);
  s.PutInt(11);
  s.PutInt(12);
  holder.point = SPOINT(1, 1);
  holder.LoadProgram(s.Data(), s.Tell(), 10);
  // One command was already there and two are added; kind 9 adds none. The slot of the last one,
  // 2, matches its place in the joined list.
  ASSERT_EQ(holder.commands.Count(), 3);
  const TTH_COMMAND* interp = *holder.commands.At(1);
  EXPECT_EQ(interp->kind, 14);
  EXPECT_EQ(interp->points[0], 14);
  EXPECT_EQ(interp->points[2], 16);
  EXPECT_EQ(interp->points[3], -1);
  const TTH_COMMAND* link = *holder.commands.At(2);
  EXPECT_EQ(link->points[0], 11);
  EXPECT_EQ(link->points[1], 12);
  EXPECT_EQ(link->points[2], 7);
  EXPECT_EQ(link->points[3], 3);
  EXPECT_EQ(link->slot, 2);
  EXPECT_EQ(holder.point, SPOINT());
  // A huge count over few bytes reads only what is there.
  const uint8_t huge[] = {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x08};
  holder.Clear();
  holder.LoadProgram(huge, sizeof huge, 0);
  EXPECT_EQ(holder.commands.Count(), 1);
}

}  // namespace
}  // namespace eng
