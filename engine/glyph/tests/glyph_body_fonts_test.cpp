// Glyph bodies of real fonts: every glyph of DejaVu Sans (outline from
// FreeType, TrueType data, name and advance from fontTools,
// tests/data/ttdata_oracle.py) and of the first font of the Noto Sans CJK
// collection written, read back member by member and written again to the
// same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/glyph.h"
#include "kip/engine/glyph_body.h"
#include "kip/engine/memory.h"
#include "kip/testing/oracles.h"
#include "oracle_output.h"
#include "support/freetype_face.h"

namespace eng {
namespace {

// getline yields no field after a final separator, so one is added by hand: "a|" gives "a" and an
// empty string. A glyph without instructions ends its line this way and must still count five
// fields.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) out.push_back(part);
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

// Copies the values into a MemAlloc block for the raw pointer fields of the TrueType record. An
// empty vector gives null, which is why the later comparisons look at the count before calling
// memcmp.
template <typename T>
T* Array(const std::vector<T>& v) {
  if (v.empty()) return nullptr;
  auto* a = static_cast<T*>(MemAlloc(sizeof(T) * v.size()));
  std::memcpy(static_cast<void*>(a), v.data(), sizeof(T) * v.size());
  return a;
}

// Takes the fields after the heading: the box, the contour end points, the points as "x,y,flags"
// and the instructions in hex. The caller must have made sure that there are five fields.
GLYPHTTDATA* ParseTrueType(const std::vector<std::string>& f) {
  auto* d = new GLYPHTTDATA();
  std::istringstream box(f[1]);
  int x0, y0, x1, y1;
  box >> x0 >> y0 >> x1 >> y1;
  d->box.min = SPOINT(x0, y0);
  d->box.max = SPOINT(x1, y1);
  std::vector<uint16_t> ends;
  std::istringstream e(f[2]);
  int v;
  while (e >> v) ends.push_back(static_cast<uint16_t>(v));
  std::vector<TTPOINT> pts;
  std::istringstream p(f[3]);
  std::string item;
  while (p >> item) {
    int x, y, flags;
    std::sscanf(item.c_str(), "%d,%d,%d", &x, &y, &flags);
    pts.push_back(TTPOINT{static_cast<uint32_t>(flags), SPOINT(x, y)});
  }
  std::vector<uint8_t> code;
  // Two hex digits make one byte, so "b001" becomes B0 01. The condition i + 1 < size keeps a lone
  // last digit from being read as a byte.
  for (size_t i = 0; i + 1 < f[4].size(); i += 2) code.push_back(static_cast<uint8_t>(std::stoi(f[4].substr(i, 2), nullptr, 16)));
  d->endPoints = Array(ends);
  d->endPointCount = static_cast<int16_t>(ends.size());
  d->points = Array(pts);
  d->pointCount = static_cast<int16_t>(pts.size());
  d->instructions = Array(code);
  d->instructionLength = static_cast<int16_t>(code.size());
  return d;
}

std::vector<uint8_t> Write(const GLYPH& g) {
  BYTESTREAM s;
  s.Allocate(256);
  s.SetGrowable(true);
  // A fatal assertion cannot be used in a function that returns a value, so a failed write is
  // reported here and the bytes still go back to the caller.
  EXPECT_EQ(WriteGlyphBody(&g, &s), 1);
  return testsupport::WrittenBytes(s);
}

// Read back equals written, member by member; writing again is identical.
void CheckRoundTrip(const GLYPH& g, int gid) {
  const std::vector<uint8_t> bytes = Write(g);
  BYTESTREAM in;
  in.Attach(bytes.data(), static_cast<int>(bytes.size()));
  GLYPH r(1);
  ASSERT_EQ(ReadGlyphBody(&r, &in), 1) << gid;
  // A glyph without a name reads back with an empty one, so null is compared as "".
  EXPECT_STREQ(r.GetName(), g.GetName() != nullptr ? g.GetName() : "") << gid;
  // This has to be fatal, because the loop below uses the count of one glyph to index the nodes of
  // both.
  ASSERT_EQ(r.Count(), g.Count()) << gid;
  EXPECT_EQ(r.SamePointsAs(&g, 0, 0), 1) << gid;
  for (int i = 0; i < g.Count(); ++i) ASSERT_EQ(r.GetNode(i)->Type(), g.GetNode(i)->Type()) << gid;
  EXPECT_EQ(r.Metrics(0), g.Metrics(0)) << gid;
  EXPECT_EQ(r.KernPairCount(), g.KernPairCount()) << gid;
  // Stops when only one side has TrueType data, since the block below dereferences both pointers.
  ASSERT_EQ(r.ttData != nullptr, g.ttData != nullptr) << gid;
  if (g.ttData != nullptr) {
    const GLYPHTTDATA& a = *g.ttData;
    const GLYPHTTDATA& b = *r.ttData;
    EXPECT_EQ(b.box, a.box) << gid;
    ASSERT_EQ(b.endPointCount, a.endPointCount) << gid;
    ASSERT_EQ(b.pointCount, a.pointCount) << gid;
    ASSERT_EQ(b.instructionLength, a.instructionLength) << gid;
    if (a.endPointCount > 0) EXPECT_EQ(std::memcmp(a.endPoints, b.endPoints, 2 * a.endPointCount), 0) << gid;
    if (a.pointCount > 0) EXPECT_EQ(std::memcmp(a.points, b.points, sizeof(TTPOINT) * a.pointCount), 0) << gid;
    if (a.instructionLength > 0) EXPECT_EQ(std::memcmp(a.instructions, b.instructions, a.instructionLength), 0) << gid;
  }
  // The byte comparison also covers what the checks above leave out, such as the kerning values,
  // of which only the number was compared.
  EXPECT_EQ(Write(r), bytes) << gid;
}

TEST(GlyphBodyFonts, EveryDejaVuSansGlyphRoundTrips) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  testsupport::FreeTypeFace face(font);
  ASSERT_TRUE(face.ok());
  std::istringstream in(testsupport::RunFixtureScript("ttdata_oracle.py", {font}));
  std::string line;
  int glyphs = 0, withCode = 0;
  while (std::getline(in, line)) {
    // Each line describes one glyph: a heading of index, name and advance, followed by the four
    // fields that ParseTrueType reads.
    const std::vector<std::string> f = Split(line, '|');
    ASSERT_EQ(f.size(), 5u) << line;
    std::istringstream head(f[0]);
    int gid, advance;
    std::string name;
    head >> gid >> name >> advance;
    GLYPH g(1);
    face.LoadContour(gid, &g);
    g.SetName(name.c_str(), 0);
    g.Metrics(0).x = static_cast<int16_t>(advance);
    g.ttData = ParseTrueType(f);
    // Partners and values as a kerning table would give them.
    g.SetKernPair(gid + 1, -(gid % 50) - 1, 0, 1);
    // The values vary with the glyph and are never zero. Glyph 120 gets partner 121 with -21 in
    // the first table and partner 60 with 2 in the second.
    g.SetKernPair2(gid / 2, gid % 7 + 1, 0, 1);
    CheckRoundTrip(g, gid);
    ++glyphs;
    if (g.ttData->instructionLength > 0) ++withCode;
  }
  // The loop runs once per output line, so a script that stopped early would otherwise pass
  // unnoticed.
  EXPECT_EQ(glyphs, face.GlyphCount());
  // Guards against an instruction field that comes out empty throughout, which would leave that
  // part of the round trip untested.
  EXPECT_GT(withCode, 1000);
}

TEST(GlyphBodyFonts, EveryNotoSansCjkGlyphRoundTrips) {
  std::string font;
  KIP_REQUIRE_FONT(font, "NotoSansCJK-Regular.ttc");
  testsupport::FreeTypeFace face(font, 0);
  ASSERT_TRUE(face.ok());
  ASSERT_EQ(face.GlyphCount(), 65535);
  for (int gid = 0; gid < face.GlyphCount(); ++gid) {
    GLYPH g(1);
    face.LoadContour(gid, &g);
    const std::string name = "cid" + std::to_string(gid);
    g.SetName(name.c_str(), 0);
    g.Metrics(0).x = 1000;
    CheckRoundTrip(g, gid);
    // A fatal assertion inside CheckRoundTrip leaves that function only. Without this test the
    // loop would run on through the remaining glyphs after a failure.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace eng
