// Stems and hint-replacement groups of a real Type 1 font, read by t1disasm
// and tests/data/t1_hints_oracle.py (which also works out the overlap
// answers by a direct interval test), and a two-master glyph made from one
// of its glyphs whose instances the script computes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/glyph.h"
#include "kip/testing/oracles.h"
#include "oracle_output.h"

namespace eng {
namespace {

// One glyph of the oracle's output. The stems and groups go into a one-master GLYPHHINTS; the two
// ints are the answers HintsOverlap() must give with the replacement groups in place and after
// they are cleared.
struct Expected {
  std::string name;
  std::unique_ptr<GLYPHHINTS> hints;
  int withProgram = 0;
  int without = 0;
};

// Turns hints into bytes, so two records can be compared by their written form and not field by
// field.
std::vector<uint8_t> Saved(const GLYPHHINTS& h) {
  BYTESTREAM s(64);
  s.SetGrowable(true);
  h.Save(&s);
  return testsupport::WrittenBytes(s);
}

TEST(GlyphT1Hints, NimbusSansStemsAndGroupsRoundTripAndOverlapAsTheIntervalTest) {
  std::string font, disasm;
  KIP_REQUIRE_FONT(font, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(disasm, "t1disasm");
  std::istringstream in(testsupport::RunFixtureScript("t1_hints_oracle.py", {disasm, font}));
  std::vector<Expected> glyphs;
  std::string line;
  // A G line opens a glyph, and the H, V, R and O lines after it fill the last one opened, so the
  // order of the lines matters.
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string tag;
    f >> tag;
    if (tag == "G") {
      glyphs.emplace_back();
      f >> glyphs.back().name;
      glyphs.back().hints = std::make_unique<GLYPHHINTS>(1);
      continue;
    }
    // Calling back() on an empty vector is undefined, so a record ahead of the first G line has to
    // end the test here.
    ASSERT_FALSE(glyphs.empty()) << "oracle: " << line;
    GLYPHHINTS& h = *glyphs.back().hints;
    if (tag == "H" || tag == "V") {
      HINT row;
      f >> row.position >> row.width;
      (tag == "H" ? h.Horizontal() : h.Vertical()).Append(&row);
    } else if (tag == "R") {
      HINTREPL e;
      f >> e.kind >> e.index;
      h.Replacement().Append(&e);
    } else if (tag == "O") {
      f >> glyphs.back().withProgram >> glyphs.back().without;
    } else {
      FAIL() << "oracle: " << line;
    }
  }
  // Without this floor an empty or cut-off oracle run would skip the loop below and check almost
  // nothing.
  ASSERT_GT(glyphs.size(), 800u);
  int grouped = 0, settledByGroups = 0;
  for (Expected& e : glyphs) {
    // The hints item round-trips, and writing the copy gives the same bytes.
    const std::vector<uint8_t> item = Saved(*e.hints);
    auto back = std::make_unique<GLYPHHINTS>(1);
    BYTESTREAM r;
    r.Attach(item.data(), static_cast<int>(item.size()));
    ASSERT_TRUE(back->Load(&r)) << e.name;
    ASSERT_EQ(Saved(*back), item) << e.name;
    ASSERT_EQ(back->Replacement().Count(), e.hints->Replacement().Count()) << e.name;

    GLYPH g(1);
    // The glyph owns the hints from here on. Until this point the unique_ptr frees them if an
    // assertion above returns early.
    g.hints = back.release();
    const bool program = g.hints->Replacement().Count() > 0;
    grouped += program;
    // Counts glyphs whose stems overlap when taken all together (without is 1) but not once the
    // groups are respected (withProgram is 0).
    settledByGroups += program && e.withProgram == 0 && e.without == 1;
    EXPECT_EQ(g.HintsOverlap(), e.withProgram) << e.name;
    g.UpdateHintStatus();
    // Overlap takes precedence: a glyph that has groups and still overlaps is expected to carry
    // the overlap bit alone, not both bits.
    const uint32_t bits = e.withProgram ? kGlyphHintsOverlap : (program ? kGlyphHintReplacement : 0u);
    EXPECT_EQ(g.status & kGlyphHintStatus, bits) << e.name;
    // This destroys the groups, so it has to follow the checks that depend on them.
    g.hints->ClearReplacement();
    EXPECT_EQ(g.HintsOverlap(), e.without) << e.name;
  }
  // The font does use replacement, and the groups are what keeps stems
  // apart in many glyphs.
  EXPECT_GT(grouped, 100);
  EXPECT_GT(settledByGroups, 100);
}

// The numbers left on the line.
template <typename T>
std::vector<T> Values(std::istringstream& f) {
  // Reading stops at the end of the line or at the first token that is no number: "10 20 x" gives
  // {10, 20}. Callers can therefore spot a malformed line by its count.
  std::vector<T> v;
  T x;
  while (f >> x) v.push_back(x);
  return v;
}

TEST(GlyphT1Hints, InstancesOfATwoMasterNimbusSansGlyph) {
  std::string font, disasm;
  KIP_REQUIRE_FONT(font, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(disasm, "t1disasm");
  std::istringstream in(testsupport::RunFixtureScript("t1_hints_oracle.py", {disasm, font, "--instance", "B"}));
  GLYPH g(2);
  // The parsing loop appends straight through these four pointers, so the sub-records must exist
  // before the first line is read.
  g.hints = new GLYPHHINTS(2);
  g.guides = new GLYPHSTEMS(2);
  g.components = new COMPONENTLIST();
  g.anchors = new MMDATA();
  std::vector<std::string> expected;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string tag;
    f >> tag;
    // Expected results are only collected here, because the instances can be built only once the
    // source glyph is complete.
    if (tag[0] == '1' || tag[0] == 'B') {
      expected.push_back(line);
      continue;
    }
    if (tag == "M") {
      const auto v = Values<int>(f);
      ASSERT_EQ(v.size(), 4u);
      g.Metrics(0) = SPOINT(static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]));
      g.Metrics(1) = SPOINT(static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3]));
    } else if (tag == "N") {
      std::string kind;
      f >> kind;
      const auto v = Values<int>(f);
      // A curve line has 12 numbers, 3 points of 2 coordinates for 2 masters, and 12 / 4 = 3. A
      // move or line has 4 numbers, giving 1 point.
      const int points = static_cast<int>(v.size()) / 4;  // per master, x and y
      ASSERT_TRUE(points == 1 || points == 3) << line;
      SPOINT pts[6];
      for (int m = 0; m < 2; ++m) {
        for (int k = 0; k < points; ++k) {
          const size_t at = static_cast<size_t>(m * points * 2 + k * 2);
          // The line lists all points of master 0 and then those of master 1, while NODE takes the
          // masters side by side for each point. For a curve with m = 1 and k = 1, at is 8, so
          // numbers 8 and 9 land in pts[3].
          pts[k * 2 + m] = SPOINT(static_cast<int16_t>(v[at]), static_cast<int16_t>(v[at + 1]));
        }
      }
      const uint16_t type = kind == "move" ? kNodeMove : (kind == "line" ? kNodeLine : kNodeCurve);
      NODE n(2, type, pts);
      g.AppendNode(&n);
    } else if (tag == "H" || tag == "V" || tag == "GH") {
      const auto v = Values<int>(f);
      ASSERT_EQ(v.size(), 4u);
      const HINT row[2] = {{static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1])},
                           {static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3])}};
      (tag == "H" ? g.hints->Horizontal() : tag == "V" ? g.hints->Vertical() : g.guides->Horizontal()).Append(row);
    } else if (tag == "R") {
      HINTREPL e;
      f >> e.kind >> e.index;
      g.hints->Replacement().Append(&e);
    } else if (tag == "A") {
      ANCHOR a;
      std::string name;
      f >> name;
      // Cuts a name that is too long for the field and still terminates it.
      std::snprintf(a.name, sizeof a.name, "%s", name.c_str());
      f >> a.positions[0][0] >> a.positions[0][1] >> a.positions[1][0] >> a.positions[1][1];
      g.anchors->anchorList.Append(&a);
    } else if (tag == "C") {
      COMPONENT c;
      f >> c.glyph;
      for (int m = 0; m < 2; ++m) f >> c.offset[m].x >> c.offset[m].y >> c.scale[m][0] >> c.scale[m][1];
      g.components->Append(&c);
    } else if (tag == "K") {
      int partner;
      int16_t v[2];
      f >> partner >> v[0] >> v[1];
      g.SetKernPair(partner, v[0], 0, 0, v);
    } else {
      FAIL() << "oracle: " << line;
    }
  }
  // Keeps the count comparisons at the end from passing on an empty outline or an empty group
  // list.
  ASSERT_GT(g.Count(), 10);
  ASSERT_GT(g.hints->Replacement().Count(), 0);
  BLENDVECTOR half(2);
  half.weightsX[0] = half.weightsX[1] = half.weightsY[0] = half.weightsY[1] = 0.5;
  // The second argument picks a master by index, here the second one; -1 asks for a blend by the
  // weights passed after it.
  const GLYPH one(&g, 1, nullptr);
  const GLYPH mid(&g, -1, &half);
  // Expected lines carry no index, so each instance has its own running counters: its nth N line
  // is compared with its nth node.
  int node[2] = {0, 0}, h[2] = {0, 0}, v[2] = {0, 0};
  for (const std::string& e : expected) {
    std::istringstream f(e);
    std::string tag;
    f >> tag;
    const int which = tag[0] == '1' ? 0 : 1;
    const GLYPH& inst = which == 0 ? one : mid;
    // "1GH" splits into instance 1 and kind "GH".
    const std::string what = tag.substr(1);
    SCOPED_TRACE(e);
    if (what == "M") {
      const auto x = Values<int>(f);
      EXPECT_EQ(inst.Metrics(0), SPOINT(static_cast<int16_t>(x[0]), static_cast<int16_t>(x[1])));
    } else if (what == "N") {
      const auto x = Values<int>(f);
      const NODE* n = inst.GetNode(node[which]++);
      ASSERT_NE(n, nullptr);
      ASSERT_EQ(static_cast<size_t>(n->PointCount()) * 2, x.size());
      for (int k = 0; k < n->PointCount(); ++k) {
        EXPECT_EQ(*n->PointAt(1, 0, k), SPOINT(static_cast<int16_t>(x[k * 2]), static_cast<int16_t>(x[k * 2 + 1])));
      }
    } else if (what == "H" || what == "V" || what == "GH") {
      const auto x = Values<int>(f);
      // Stems advance a counter, but a guide line is compared with row 0. The final [0] is the
      // sole master of an instance.
      const HINT got = what == "H"   ? inst.hints->Horizontal().At(h[which]++)[0]
                       : what == "V" ? inst.hints->Vertical().At(v[which]++)[0]
                                     : inst.guides->Horizontal().At(0)[0];
      EXPECT_EQ(got.position, x[0]);
      EXPECT_EQ(got.width, x[1]);
    } else if (what == "A") {
      const auto x = Values<int>(f);
      EXPECT_EQ(inst.anchors->anchorList.At(0)->x.value, x[0]);
      EXPECT_EQ(inst.anchors->anchorList.At(0)->y.value, x[1]);
    } else if (what == "C") {
      // Read as doubles because the scales may be fractions; the offsets on the same line are cast
      // back to whole units.
      const auto x = Values<double>(f);
      const COMPONENT* c = inst.components->At(0);
      EXPECT_EQ(c->glyph, 3);
      EXPECT_EQ(c->offset[0], SPOINT(static_cast<int16_t>(x[0]), static_cast<int16_t>(x[1])));
      EXPECT_DOUBLE_EQ(c->scale[0][0], x[2]);
      EXPECT_DOUBLE_EQ(c->scale[0][1], x[3]);
    } else if (what == "K") {
      const auto x = Values<int>(f);
      EXPECT_EQ(inst.GetKernValue(inst.FindKernPair(7), 0), x[0]);
    } else {
      FAIL() << "oracle: " << e;
    }
  }
  for (int w = 0; w < 2; ++w) {
    // Catches an oracle that leaves out lines for an instance, which the loop above would not
    // notice.
    EXPECT_EQ(node[w], g.Count());
    EXPECT_EQ(h[w], g.hints->Horizontal().Count());
    EXPECT_EQ(v[w], g.hints->Vertical().Count());
  }
  // Group entries hold no per-master values, so blending must leave their number unchanged.
  EXPECT_EQ(mid.hints->Replacement().Count(), g.hints->Replacement().Count());
}

}  // namespace
}  // namespace eng
