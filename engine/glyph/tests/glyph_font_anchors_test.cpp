// The mark-to-base anchors, glyph classes and ligature carets of a real
// font, read by fontTools (tests/data/anchor_oracle.py), in the glyph's
// anchor block: its three streams round-trip and write the same bytes again.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/glyph.h"
#include "kip/engine/glyph_layout.h"
#include "kip/testing/oracles.h"
#include "oracle_output.h"

namespace eng {
namespace {

// The three streams go one after another into a single buffer, so a reader must load them in this
// same order: layout, flags, positions.
std::vector<uint8_t> SaveAll(const MMDATA& d) {
  BYTESTREAM s(64);
  s.SetGrowable(true);
  SaveLayoutData(d, &s);
  SaveAnchorFlags(d, &s);
  SaveAnchorPositions(d, 1, &s);
  return testsupport::WrittenBytes(s);
}

// The counts are asserted before each loop, so At(i) is asked only for rows both blocks have. A
// failed ASSERT leaves just this helper; the calling test goes on with its next check.
void ExpectSameBlock(const MMDATA& a, const MMDATA& b, int glyph) {
  SCOPED_TRACE(glyph);
  EXPECT_EQ(a.glyphClass, b.glyphClass);
  ASSERT_EQ(a.anchorList.Count(), b.anchorList.Count());
  for (int i = 0; i < a.anchorList.Count(); ++i) {
    const ANCHOR& x = *a.anchorList.At(i);
    const ANCHOR& y = *b.anchorList.At(i);
    EXPECT_STREQ(x.name, y.name);
    EXPECT_EQ(x.x.value, y.x.value);
    EXPECT_EQ(x.y.value, y.y.value);
    EXPECT_EQ(x.x.index, y.x.index);
    EXPECT_EQ(x.positions[0][0], y.positions[0][0]);
    EXPECT_EQ(x.positions[0][1], y.positions[0][1]);
    EXPECT_EQ(x.flags, y.flags);
    EXPECT_EQ(x.data, y.data);
  }
  ASSERT_EQ(a.carets.Count(), b.carets.Count());
  for (int i = 0; i < a.carets.Count(); ++i) {
    EXPECT_EQ(a.carets.At(i)->value, b.carets.At(i)->value);
    EXPECT_EQ(a.carets.At(i)->index, b.carets.At(i)->index);
  }
}

TEST(GlyphFontAnchors, DejaVuSansMarkToBaseAnchorsSurviveTheirStreams) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::istringstream in(testsupport::RunFixtureScript("anchor_oracle.py", {font}));
  std::map<int, MMDATA> blocks;
  int glyphCount = 0, anchorCount = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string tag;
    int glyph = -1;
    f >> tag;
    // The N line has to come before the others: glyphCount starts at 0, so until it is read the
    // range check below rejects every glyph number.
    if (tag == "N") {
      f >> glyphCount;
      continue;
    }
    f >> glyph;
    // A line that ends after its tag leaves glyph at -1 and stops here, before a block is made for
    // it.
    ASSERT_TRUE(glyph >= 0 && glyph < glyphCount) << "oracle: " << line;
    // The first line that names a glyph creates its block and later lines add to it, so one
    // glyph's C, A and L lines may come in any order.
    MMDATA& d = blocks[glyph];
    if (tag == "C") {
      f >> d.glyphClass;
    } else if (tag == "A") {
      ANCHOR a;
      std::string name;
      f >> name >> a.x.value >> a.y.value;
      // A name longer than the field is cut and still terminated.
      std::snprintf(a.name, sizeof a.name, "%s", name.c_str());
      // Slot 0 of positions repeats x and y, so both forms hold the same point and ExpectSameBlock
      // can compare each of them.
      a.positions[0][0] = a.x.value;
      a.positions[0][1] = a.y.value;
      a.data = glyph;  // something for the flags stream to carry
      d.anchorList.Append(&a);
      ++anchorCount;
    } else if (tag == "L") {
      IndexedValue c;
      f >> c.value >> c.index;
      d.carets.Append(&c);
    } else {
      FAIL() << "oracle: " << line;
    }
  }
  // Empty or short oracle output would leave the loop below with little to check, so the lower
  // bounds make that a failure.
  ASSERT_GT(glyphCount, 5000);
  ASSERT_GT(anchorCount, 2500);
  int bases = 0;
  for (const auto& [glyph, d] : blocks) {
    const std::vector<uint8_t> bytes = SaveAll(d);
    MMDATA back;
    BYTESTREAM r;
    r.Attach(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_TRUE(LoadLayoutData(&back, &r)) << glyph;
    ASSERT_TRUE(LoadAnchorFlags(&back, &r)) << glyph;
    ASSERT_TRUE(LoadAnchorPositions(&back, &r)) << glyph;
    // Ending exactly at the last byte shows that the three loaders together consume what the three
    // savers wrote, with nothing left over.
    EXPECT_TRUE(r.AtEnd()) << glyph;
    ExpectSameBlock(d, back, glyph);
    // Saving the loaded block again also compares whatever the streams carry beyond the fields
    // ExpectSameBlock looks at.
    ASSERT_EQ(SaveAll(back), bytes) << glyph;

    // Every anchor is found by its name; a base finds "mark" whatever its
    // number.
    for (int i = 0; i < back.anchorList.Count(); ++i) {
      // This holds only if no earlier anchor in the block has the same name.
      EXPECT_EQ(FindAnchor(back, back.anchorList.At(i)->name, 0), i) << glyph;
    }
    if (back.anchorList.Count() > 0 && back.anchorList.At(0)->name[0] == 'm') {
      ++bases;
      // With 1 as the last argument "mark" is enough to find a numbered name; with 0 the same text
      // gives -1.
      EXPECT_GE(FindAnchor(back, "mark", 1), 0) << glyph;
      EXPECT_EQ(FindAnchor(back, "mark", 0), -1) << glyph;
    }

    // A glyph holding the block copies it whole.
    GLYPH g(1);
    g.anchors = new MMDATA(back);
    const GLYPH copy(&g);
    ASSERT_NE(copy.anchors, nullptr);
    EXPECT_NE(copy.anchors, g.anchors);
    // The copy is compared with d, the block built from the oracle, so the streams and the copy
    // are checked end to end.
    ExpectSameBlock(*copy.anchors, d, glyph);
  }
  EXPECT_GT(bases, 500);
}

}  // namespace
}  // namespace eng
