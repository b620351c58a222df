// The cursor, tags, the layout codes and the layout objects' texts.
#include "kip/engine/opentype/ot_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kip/engine/contour.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/line_separators.h"
#include "kip/engine/glyph.h"
#include "kip/engine/point_records.h"
#include "support/error_code.h"
#include <cstdio>

namespace eng {
namespace {

using testing::CodeOf;

TEST(OtBuffer, ReadsBigEndianAndStopsAtTheEnd) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0xAB, 0xCD};
  OT_BUFFER b(bytes, sizeof bytes);
  // The first byte is the most significant, so 12 34 56 78 reads as 0x12345678, and the cursor
  // moves to 4 for the next read.
  EXPECT_EQ(b.ReadU32(), 0x12345678u);
  EXPECT_EQ(b.ReadU16(), 0xABCDu);  // exactly two bytes left
  EXPECT_EQ(b.Position(), 6u);
  EXPECT_EQ(CodeOf([&] { b.ReadU8(); }), kErrBufferOverrun);
  EXPECT_EQ(b.Position(), 6u);
  EXPECT_EQ(b.ReadU16(0), 0x1234u);  // an explicit position reads there
  // The read at 0 moved the cursor to 2, and NO_SEEK goes on from there: it reads bytes 56 78
  // instead of failing at the end reached earlier.
  EXPECT_EQ(b.ReadU16(NO_SEEK), 0x5678u);
  // The top bit of 0xABCD is set, so the signed read gives 43981 - 65536 = -21555.
  EXPECT_EQ(b.ReadS16(4), static_cast<int16_t>(0xABCD));
}

TEST(OtBuffer, FailedReadsLeaveThePosition) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  OT_BUFFER b(bytes, sizeof bytes);
  b.Seek(5);  // the size itself is allowed
  EXPECT_EQ(b.Position(), 5u);
  b.Seek(1);
  EXPECT_EQ(CodeOf([&] { b.Seek(6); }), kErrBufferOverrun);
  EXPECT_EQ(b.Position(), 1u);
  // A read at a position that fits but runs past the end moves nothing.
  EXPECT_EQ(CodeOf([&] { b.ReadU32(3); }), kErrBufferOverrun);
  // 3 + 4 = 7 is past the size of 5. A cursor set before the length check would stand at 3 here.
  EXPECT_EQ(b.Position(), 1u);
  uint8_t out[8];
  // Only four bytes follow position 1, so five are refused although the buffer holds five and out
  // has room for eight.
  EXPECT_EQ(CodeOf([&] { b.ReadBytes(out, 5); }), kErrBufferOverrun);
  EXPECT_EQ(b.Position(), 1u);
  // Counts near 2^32 cannot wrap the check.
  uint16_t words[2];
  EXPECT_EQ(CodeOf([&] { b.ReadU16Array(words, 0xFFFFFFFFu); }), kErrBufferOverrun);
  // In 32 bits 1 + 0xFFFFFFFF is 0, which would pass a check against the size, and the copy would
  // run far past out.
  EXPECT_EQ(CodeOf([&] { b.ReadBytes(out, 0xFFFFFFFFu); }), kErrBufferOverrun);
  // The same wrap by position: 0xFFFFFFFE + 2 is 0 in 32 bits.
  EXPECT_EQ(CodeOf([&] { b.ReadU16(0xFFFFFFFEu); }), kErrBufferOverrun);
  // 2^33 cut to 32 bits is 0, so the count has to stay 64 bits wide.
  EXPECT_EQ(CodeOf([&] { b.Need(uint64_t{1} << 33); }), kErrBufferOverrun);
  uint32_t pos = 1;
  uint32_t raw = 0;
  // The raw read keeps the bytes in buffer order, so memory is compared below, not a number. The
  // caller's own position, pos, goes from 1 to 5.
  b.ReadRawU32At(&raw, &pos);
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(std::memcmp(&raw, bytes + 1, 4), 0);
  b.ReadU16Array(words, 2, 0);
  EXPECT_EQ(words[0], 0x0102);
  EXPECT_EQ(words[1], 0x0304);
}

TEST(OtBuffer, EmptyBufferThrowsOnEveryRead) {
  OT_BUFFER b;
  EXPECT_EQ(CodeOf([&] { b.ReadU8(); }), kErrBufferOverrun);
  b.Attach(nullptr, 100);  // no block: no bytes
  EXPECT_EQ(b.Size(), 0u);
}

TEST(OtTag, TextsAndComparisons) {
  // Longer texts are cut to four characters and shorter ones filled with zeros, not spaces: "ke"
  // ends in 0, 0 while "cvt " keeps its own space.
  struct Case {
    const char* text;
    const char bytes[4];
  } cases[] = {{"kern", {'k', 'e', 'r', 'n'}}, {"kerning", {'k', 'e', 'r', 'n'}}, {"ke", {'k', 'e', 0, 0}},
               {"", {0, 0, 0, 0}},             {"cvt ", {'c', 'v', 't', ' '}}};
  for (const auto& c : cases) {
    OT_TAG t(c.text);
    EXPECT_EQ(std::memcmp(&t.value, c.bytes, 4), 0) << c.text;
  }
  OT_TAG null;
  null.SetText(nullptr);
  EXPECT_EQ(null.value, 0u);

  OT_TAG kern("kern");
  EXPECT_EQ(kern.Equals("kern"), 1);
  EXPECT_EQ(kern.Equals("kerning"), 1);
  EXPECT_EQ(kern.Equals("ker"), 0);
  EXPECT_EQ(kern.EqualsText("kern"), 1);
  EXPECT_EQ(kern.DiffersFromText("liga"), 1);
  EXPECT_EQ(OT_TAG("ke").Equals("ke"), 1);
  EXPECT_EQ(OT_TAG("ke").Equals("kex"), 0);
  EXPECT_STREQ(kern.Text().data(), "kern");
  // Two texts at once: each call answers its own value.
  const auto a = OT_TAG("GSUB").Text();
  const auto b = OT_TAG("GPOS").Text();
  EXPECT_STREQ(a.data(), "GSUB");
  EXPECT_STREQ(b.data(), "GPOS");
  // The last character is the most significant byte of the word.
  EXPECT_LT(OT_TAG("grek").value, OT_TAG("latn").value);
  // c comes before g, but the last characters count first: l (0x6C) is above k (0x6B).
  EXPECT_GT(OT_TAG("cyrl").value, OT_TAG("grek").value);
  // Here the first character is on top: h, e, a, d are 68, 65, 61, 64.
  EXPECT_EQ(OT_TAG("head").BigEndianValue(), 0x68656164u);
  OT_TAG v;
  v.FromValue(kern.value);
  EXPECT_EQ(v, kern);
}

TEST(OtObject, NamesAndNotesAreOwnedCopies) {
  char text[] = "first";
  OT_TAGOBJECT o(OT_TAG("liga"), text);
  // If the object kept the caller's pointer, its name would now read "Xirst".
  text[0] = 'X';
  EXPECT_STREQ(o.Name(), "first");
  o.SetNote("from AAT 'kern' format 2");
  OT_TAGOBJECT copy(o);
  o.SetName(nullptr);
  EXPECT_EQ(o.Name(), nullptr);
  EXPECT_STREQ(copy.Name(), "first");
  EXPECT_STREQ(copy.Note(), "from AAT 'kern' format 2");
  EXPECT_EQ(copy.tag, OT_TAG("liga"));
}

TEST(OtErrors, LayoutCodesHaveNames) {
  for (int code : {-3, -4, -6, -7, -8, -9, -100, -101, -200, 10009}) {
    EXPECT_NE(ErrorName(code), nullptr) << code;
  }
  EXPECT_STREQ(Error(kErrBufferOverrun).what(), "engine error -100 (buffer overrun)");
}

TEST(PointRecords, DefaultsAndBoxes) {
  EXPECT_EQ(CURVESTEP(), CURVESTEP(IPOINT(0, 0)));
  CURVESTEP s(IPOINT(3, -4));
  EXPECT_EQ(s.step, 0);
  EXPECT_EQ(s.point, IPOINT(3, -4));
  POINTBOXRECORD r;
  EXPECT_EQ(r.point, SPOINT(0, 0));
  // The box starts empty, not as a point at the origin; otherwise adding (5, 7) would stretch it
  // from (0, 0).
  EXPECT_TRUE(r.box.IsEmpty());
  r.box.IncludePoint(SPOINT(5, 7));
  EXPECT_EQ(r.box, SRECT(SPOINT(5, 7), SPOINT(5, 7)));
  EXPECT_EQ(POINTRECORD().point, SPOINT(0, 0));
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

TEST(RecordMembers, SiblingFileMembers) {
  GLYPH glyph(1);
  EXPECT_EQ(glyph.GetNote(), nullptr);
  glyph.SetNote("a note");
  EXPECT_STREQ(glyph.GetNote(), "a note");
  FONT font(0);
  EXPECT_EQ(font.GetSelectedMaster(), 0);
  font.SetSelectedMaster(2);
  EXPECT_EQ(font.GetSelectedMaster(), 2);
  CONTOUR contour(1);
  EXPECT_EQ(contour.NodeDataSize(), 0u);
  const SPOINT p(10, 20);
  NODE node(1, kNodeMove, &p);
  contour.AppendNode(&node);
  EXPECT_EQ(contour.NodeDataSize(), contour.Used());
  EXPECT_GT(contour.NodeDataSize(), 0u);
}

TEST(RecordMembers, SeparatorList) {
  SEPARATORLIST list;
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetStep(), SEPARATORLIST::kStep);
  for (const char* text : {"\r\n", "\n", "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r"}) {
    SeparatorsRec r;
    std::snprintf(r.text, sizeof r.text, "%s", text);
    // r dies at the end of each round, so the list must copy the record; the texts are read back
    // after the loop.
    list.Add(&r);
  }
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.ItemPtr(2), list.ItemPtr(1) + 1);
  EXPECT_STREQ(list.ItemPtr(1)->text, "\n");
  EXPECT_EQ(std::strlen(list.ItemPtr(2)->text), 15u);  // 15 characters and the zero fit
  EXPECT_EQ(list.ItemPtr(0)->count, 1);
}

}  // namespace
}  // namespace eng
