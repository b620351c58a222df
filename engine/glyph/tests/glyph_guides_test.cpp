/*
 * Checks the guide record GLYPHSTEMS: the position of a slanted guide, shifting, saving and
 * loading of rows and of names, and reordering of masters. Rows and names travel in separate
 * streams, so loading the rows leaves the names empty. The stream tests write into a growable
 * BYTESTREAM, take the written bytes out as a vector and attach a second stream to that vector for
 * loading. Input that is cut short or claims too much must be refused, with the rows or names
 * already there kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kip/engine/glyph_parts.h"

namespace eng {
namespace {

// Takes the bytes from the start up to the current position, so it must be called right after the
// last write; spare capacity behind that position is left out.
std::vector<uint8_t> BytesGlyphGuides(const BYTESTREAM& s) { return {s.Data(), s.Data() + s.Tell()}; }

// Hands r back so that attaching and loading fit in one expression.
BYTESTREAM* Reader(BYTESTREAM* r, const std::vector<uint8_t>& bytes) {
  r->Attach(bytes.data(), static_cast<int>(bytes.size()));
  return r;
}

TEST(GlyphGuides, PositionAlongTheSlopeAndShift) {
  EXPECT_EQ(GLYPHSTEMS::PositionAt(HINT{250, 0}, -999), 250);
  const HINT slanted{100, 2000};
  // The width of a guide is its slope in ten-thousandths: 100 + 2000 * 100 / 10000 = 120, and at
  // -200 it is 100 - 40 = 60.
  EXPECT_EQ(GLYPHSTEMS::PositionAt(slanted, 100), 120);
  EXPECT_EQ(GLYPHSTEMS::PositionAt(slanted, -200), 60);
  EXPECT_EQ(GLYPHSTEMS::PositionAt(HINT{0, 5000}, 1), 0);  // 0.5 rounds down

  GLYPHSTEMS g(2);
  g.Vertical().At(0)[0] = slanted;
  g.Vertical().At(0)[1] = slanted;
  g.Horizontal().At(0)[0] = HINT{300, 0};
  g.Horizontal().At(0)[1] = HINT{300, 0};
  // Master 0 moves up by 100. The slanted guide has to pass through (100, 100) afterwards, so its
  // position at 0 becomes 100 - 2000 * 100 / 10000 = 80, while the slope stays. The level guide
  // simply goes from 300 to 400.
  g.Shift(0, 0, 100);
  EXPECT_EQ(g.Vertical().At(0)[0].position, 80);
  EXPECT_EQ(g.Vertical().At(0)[0].width, 2000);
  EXPECT_EQ(g.Horizontal().At(0)[0].position, 400);
  EXPECT_EQ(g.Horizontal().At(0)[1].position, 300);  // other master untouched
  // Master -1 stands for all masters, so master 1, untouched so far, goes from 100 to 107.
  g.Shift(-1, 7, 0);
  EXPECT_EQ(g.Vertical().At(0)[1].position, 107);
}

TEST(GlyphGuides, ItemRoundTripDropsNamesAndRefusesDamage) {
  GLYPHSTEMS g(2);
  // Asking for row 1 of an empty list grows it to two rows, which is why two rows come back after
  // loading.
  g.Horizontal().At(1)[1] = HINT{-500, 17};
  g.Vertical().At(0)[0] = HINT{12000, -3};
  GUIDENAME* n = new GUIDENAME();
  std::strcpy(n->name, "cap");
  g.HorizontalNames().Append(&n);
  BYTESTREAM w(8);
  w.SetGrowable(true);
  g.Save(&w);
  const auto bytes = BytesGlyphGuides(w);

  GLYPHSTEMS back(2);
  BYTESTREAM r;
  ASSERT_TRUE(back.Load(Reader(&r, bytes)));
  EXPECT_EQ(back.Horizontal().Count(), 2);
  EXPECT_EQ(back.Horizontal().At(1)[1].width, 17);
  EXPECT_EQ(back.Vertical().At(0)[0].position, 12000);
  // Loading makes one empty name slot for each of the two rows, although the saved record had a
  // single name.
  ASSERT_EQ(back.HorizontalNames().Count(), 2);
  EXPECT_EQ(*back.HorizontalNames().At(0), nullptr);
  BYTESTREAM again(8);
  again.SetGrowable(true);
  back.Save(&again);
  EXPECT_EQ(BytesGlyphGuides(again), bytes);

  // Truncated items and counts beyond the bytes leave the record alone.
  for (size_t cut : {bytes.size() - 1, size_t{1}, size_t{0}}) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
    BYTESTREAM rp;
    EXPECT_FALSE(back.Load(Reader(&rp, part))) << cut;
    EXPECT_EQ(back.Horizontal().Count(), 2) << cut;
  }
  BYTESTREAM big(8);
  big.SetGrowable(true);
  big.PutInt(0x7FFFFFFF);
  const auto bigBytes = BytesGlyphGuides(big);
  BYTESTREAM rb;
  EXPECT_FALSE(back.Load(Reader(&rb, bigBytes)));

  back.Assign(nullptr);
  EXPECT_EQ(back.Horizontal().Count(), 0);
  EXPECT_EQ(back.HorizontalNames().Count(), 0);
}

TEST(GlyphGuides, NamesByIndexCutAndBounded) {
  BYTESTREAM w(8);
  w.SetGrowable(true);
  // Each entry is an index counted from 1, a value and a text, and index 0 closes a list. Here
  // horizontal guide 2 gets value 7 and "A", then vertical guide 1 gets value -1 and the long
  // name. Horizontal slot 0 is never named and stays null.
  w.PutInt(2);
  w.PutInt(7);
  w.PutString("A");
  w.PutInt(0);
  w.PutInt(1);
  w.PutInt(-1);
  w.PutString(std::string(40, 'b').c_str());
  w.PutInt(0);
  const auto bytes = BytesGlyphGuides(w);
  GLYPHSTEMS g(1);
  BYTESTREAM r;
  ASSERT_TRUE(g.LoadNames(Reader(&r, bytes)));
  ASSERT_EQ(g.HorizontalNames().Count(), 2);
  EXPECT_EQ(*g.HorizontalNames().At(0), nullptr);
  EXPECT_STREQ((*g.HorizontalNames().At(1))->name, "A");
  EXPECT_EQ((*g.HorizontalNames().At(1))->value, 7);
  // Of the 40 characters the first 31 are kept.
  EXPECT_EQ(std::string((*g.VerticalNames().At(0))->name), std::string(31, 'b'));
  BYTESTREAM out(8);
  out.SetGrowable(true);
  g.SaveNames(&out);
  GLYPHSTEMS g2(1);
  const auto saved = BytesGlyphGuides(out);
  BYTESTREAM r2;
  ASSERT_TRUE(g2.LoadNames(Reader(&r2, saved)));
  EXPECT_STREQ((*g2.HorizontalNames().At(1))->name, "A");

  // An index of 2^31 - 1 never grows the array; a short stream fails.
  BYTESTREAM h(8);
  h.SetGrowable(true);
  h.PutInt(0x7FFFFFFF);
  h.PutInt(1);
  h.PutString("x");
  const auto hostile = BytesGlyphGuides(h);
  BYTESTREAM rh;
  EXPECT_FALSE(g.LoadNames(Reader(&rh, hostile)));
  EXPECT_EQ(g.HorizontalNames().Count(), 2);
  // Three bytes end well before the closing 0 of the first list.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 3);
  BYTESTREAM rc;
  EXPECT_FALSE(g.LoadNames(Reader(&rc, cut)));
}

TEST(GlyphGuides, ReorderMasters) {
  GLYPHSTEMS g(3);
  HINT* row = g.Horizontal().At(0);
  row[0] = HINT{1, 0};
  row[1] = HINT{2, 0};
  row[2] = HINT{3, 0};
  // Slot i takes the old master order[i], so 1, 2, 3 become 3, 1, 2. Read the other way round, the
  // order would give 2, 3, 1.
  const int order[3] = {2, 0, 1};
  g.ReorderMasters(order);
  EXPECT_EQ(g.Horizontal().At(0)[0].position, 3);
  EXPECT_EQ(g.Horizontal().At(0)[1].position, 1);
  EXPECT_EQ(g.Horizontal().At(0)[2].position, 2);
}

}  // namespace
}  // namespace eng
