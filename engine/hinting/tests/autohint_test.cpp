// The PostScript autohinters: the hint-replacement builder's cases, the
// built-in stem hinter's cases, the psautohint bridge's font information and
// hint sets, the driver's modes and its stand-in when the helper fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kip/engine/contour_helpers.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/testing/oracles.h"
#include "tth_support.h"

namespace eng {
namespace {

using tthtest::MakeGlyph;
using tthtest::P;

std::string Rows(const DYNARRAY<HINT>& list) {
  std::string s;
  for (int i = 0; i < list.Count(); ++i)
    s += (s.empty() ? "" : " ") + std::to_string(list.At(i)->position) + "/" + std::to_string(list.At(i)->width);
  return s;
}

std::string ProgramText(const GLYPH& g) {
  std::string s;
  if (g.hints == nullptr) return s;
  const DYNARRAY<HINTREPL>& p = g.hints->Replacement();
  for (int i = 0; i < p.Count(); ++i)
    s += (s.empty() ? "" : " ") + std::to_string(p.At(i)->kind) + ":" + std::to_string(p.At(i)->index);
  return s;
}

void AddRow(GLYPH* g, bool vertical, int position, int width) {
  if (g->hints == nullptr) g->hints = new GLYPHHINTS(1);
  HINT h{static_cast<int16_t>(position), static_cast<int16_t>(width)};
  (vertical ? g->hints->Vertical() : g->hints->Horizontal()).Append(&h);
}

// A sans-serif "l": x 50 .. 130, y 0 .. 700, counter-clockwise.
std::unique_ptr<GLYPH> Bar() { return MakeGlyph({{{50, 0}, {130, 0}, {130, 700}, {50, 700}}}, 180); }

// --- hint replacement --------------------------------------------------------

TEST(HintReplacement, BuildsGroupsWhereNodesNeedConflictingStems) {
  struct Case {
    const char* name;
    std::vector<P> contour;
    std::vector<std::pair<int, int>> stems;
    const char* program;
  } cases[] = {
      // Two overlapping stems used by different nodes of one contour (a B's
      // bowls): one marker, at the first node that needs the second stem.
      {"B shape",
       {{0, 300}, {0, 0}, {300, 0}, {300, 80}, {200, 80}, {200, 60}, {400, 60}, {400, 140}, {100, 140}, {100, 300}},
       {{0, 80}, {60, 80}},
       "1:0 255:5 1:1"},
      // The contour's first node needs the first stem again at its close:
      // the marker after the last node is negative.
      {"negative marker",
       {{0, 0}, {300, 0}, {300, 80}, {200, 80}, {200, 60}, {400, 60}, {400, 140}, {0, 140}},
       {{0, 80}, {60, 80}},
       "1:0 255:4 1:1 255:-7 1:0"},
      {"no overlap", {{0, 0}, {300, 0}, {300, 80}, {0, 80}}, {{0, 80}, {200, 80}}, ""},
  };
  for (const Case& c : cases) {
    auto g = MakeGlyph({c.contour}, 500);
    for (const auto& [pos, width] : c.stems) AddRow(g.get(), false, pos, width);
    ASSERT_EQ(FixHintOverlaps(g.get()), 0) << c.name;
    EXPECT_EQ(ProgramText(*g), c.program) << c.name;
    EXPECT_EQ(g->HintsOverlap(), 0) << c.name;
  }
  EXPECT_EQ(FixHintOverlaps(nullptr), -1);
  auto bare = Bar();
  EXPECT_EQ(FixHintOverlaps(bare.get()), -1);  // no hints
}

TEST(HintReplacement, SplitAndRegroupEditTheProgram) {
  auto g = MakeGlyph({{{0, 0}, {300, 0}, {300, 80}, {0, 80}}, {{0, 200}, {300, 200}, {300, 280}, {0, 280}}}, 500);
  AddRow(g.get(), false, 0, 80);
  AddRow(g.get(), false, 200, 80);
  HINTREPLBUILDER builder(g.get());
  // An empty program: the group before the node, the marker, the group after.
  EXPECT_EQ(builder.SplitAt(4), 3);
  EXPECT_EQ(ProgramText(*g), "1:0 1:1 255:4 1:1");
  // Before the next marker the new group goes in ahead of it.
  EXPECT_EQ(builder.SplitAt(2), 3);
  EXPECT_EQ(ProgramText(*g), "1:0 1:1 255:2 1:0 1:1 255:4 1:1");
  EXPECT_EQ(builder.RegroupEntry(0), 0);
  EXPECT_EQ(ProgramText(*g), "1:0 1:1 255:2 1:0 1:1 255:4 1:1");
  EXPECT_EQ(builder.RegroupEntry(99), -1);
}

// --- the built-in stem hinter -------------------------------------------------

TEST(StemHinter, TheCasesAsATable) {
  const STEMZONE zones[] = {{-15, 15}, {715, -15}};
  struct Case {
    const char* name;
    std::vector<std::vector<P>> contours;
    const char* horizontal;
    const char* vertical;
  } cases[] = {
      // One vertical stem; the flat bottom and top in zones get ghosts.
      {"l", {{{50, 0}, {130, 0}, {130, 700}, {50, 700}}}, "21/-21 700/-20", "50/80"},
      // Edges 300 apart (the widest stem is 250 at 1000 units) pair not.
      {"wide", {{{0, 0}, {300, 0}, {300, 700}, {0, 700}}}, "21/-21 700/-20", ""},
      // A horizontal bar: one horizontal stem, no ghosts at its edges.
      {"bar", {{{0, 300}, {600, 300}, {600, 380}, {0, 380}}}, "300/80", ""},
      // Two edges 5 units apart running one way merge into one group.
      {"merge", {{{50, 0}, {130, 0}, {130, 300}, {135, 310}, {135, 700}, {50, 700}}}, "21/-21 700/-20", "50/85"},
  };
  for (const Case& c : cases) {
    auto g = MakeGlyph(c.contours, 500);
    ASSERT_EQ(AutoHintGlyphStems(g.get(), 0, zones, 2, 1000, AUTOHINTPARAMS{}, true), 0) << c.name;
    ASSERT_NE(g->hints, nullptr) << c.name;
    EXPECT_EQ(Rows(g->hints->Horizontal()), c.horizontal) << c.name;
    EXPECT_EQ(Rows(g->hints->Vertical()), c.vertical) << c.name;
  }
}

TEST(StemHinter, KeepsTheOutlineAndRefusesHugeGlyphs) {
  // A TrueType glyph (quadratic, clockwise): hinted on a cubic,
  // counter-clockwise copy, it keeps its outline and direction.
  auto tt = MakeGlyph({{{50, 0}, {50, 700}, {90, 720, true}, {130, 700}, {130, 0}}}, 180);
  auto before = std::make_unique<GLYPH>(1);
  before->Assign(tt.get());
  ASSERT_EQ(IsOuterReversed(*tt, 0), 1);
  ASSERT_EQ(AutoHintGlyphStems(tt.get(), 0, nullptr, 0, 1000, AUTOHINTPARAMS{}, true), 0);
  EXPECT_EQ(tt->SamePointsAs(before.get(), -1, -1), 1);
  ASSERT_NE(tt->hints, nullptr);
  EXPECT_EQ(Rows(tt->hints->Vertical()), "50/80");
  EXPECT_EQ(ProgramText(*tt), "");

  // Without replacing, stems found again are not added twice.
  ScopedEnginePrefs prefs;
  auto g = Bar();
  ASSERT_EQ(AutoHintGlyphStems(g.get(), 0, nullptr, 0, 1000, AUTOHINTPARAMS{}, true), 0);
  const std::string first = Rows(g->hints->Vertical()) + "|" + Rows(g->hints->Horizontal());
  ASSERT_EQ(AutoHintGlyphStems(g.get(), 0, nullptr, 0, 1000, AUTOHINTPARAMS{}, false), 0);
  EXPECT_EQ(Rows(g->hints->Vertical()) + "|" + Rows(g->hints->Horizontal()), first);

  // 1001 nodes: unchanged.
  std::vector<P> many;
  for (int i = 0; i < 1001; ++i) many.push_back({i % 2 == 0 ? i : i - 1, i % 2 == 0 ? 0 : 10});
  auto big = MakeGlyph({many}, 100);
  EXPECT_EQ(AutoHintGlyphStems(big.get(), 0, nullptr, 0, 1000, AUTOHINTPARAMS{}, true), -1);
  EXPECT_EQ(big->hints, nullptr);
}

TEST(StemHinter, BadOutlinesAndLimits) {
  AUTOHINTPARAMS zero;
  zero.minEdgeH = zero.minEdgeV = 0;  // zero-length groups must not divide
  std::vector<STEMZONE> zones(40, STEMZONE{0, 10});
  const std::vector<std::vector<std::vector<P>>> outlines = {
      {},
      {{{5, 5}}},
      {{{0, 0}, {0, 0}, {0, 0}}},
      {{{-32767, -32767}, {32767, -32767}, {32767, 32767}, {-32767, 32767}}},
      {{{0, 0}, {10, 0}, {10, 0}, {0, 0}}, {{3, 3}}},
  };
  for (const auto& o : outlines) {
    auto g = MakeGlyph(o, 100);
    EXPECT_LE(AutoHintGlyphStems(g.get(), 0, zones.data(), static_cast<int>(zones.size()), 1000, zero, true), 0);
  }
}

// --- the psautohint bridge -----------------------------------------------------

TEST(AutoColor, FontInformationKeys) {
  const CAutoColor::ZonePair three[] = {{-15, 0}, {500, 515}, {700, 715}};
  const int32_t h[] = {68, 80};
  CAutoColor a(three, 3, nullptr, 0, h, 2, nullptr, 0, 1000, 0);
  EXPECT_EQ(a.FontInfo("BaselineOvershoot"), "-15");
  EXPECT_EQ(a.FontInfo("BaselineYCoord"), "0");
  EXPECT_EQ(a.FontInfo("LcHeight"), "500");
  EXPECT_EQ(a.FontInfo("LcOvershoot"), "15");
  EXPECT_EQ(a.FontInfo("CapHeight"), "700");
  EXPECT_EQ(a.FontInfo("CapOvershoot"), "15");
  EXPECT_EQ(a.FontInfo("DominantH"), "[68 80 ]");
  EXPECT_EQ(a.FontInfo("StemSnapH"), "[68 80 ]");
  EXPECT_EQ(a.FontInfo("DominantV"), "[]");
  EXPECT_EQ(a.FontInfo("OrigEmSqUnits"), "1000");
  EXPECT_EQ(a.FontInfo("FontName"), "Anonymous");
  EXPECT_EQ(a.FontInfo("FlexOK"), "false");
  CAutoColor b(three, 2, nullptr, 0, nullptr, 0, nullptr, 0, 1000, 0);
  EXPECT_EQ(b.FontInfo("CapOvershoot"), "0");
  EXPECT_EQ(b.FontInfo("CapHeight"), "");
  const CAutoColor::ZonePair other[] = {{-250, -235}};
  CAutoColor c(nullptr, 0, other, 1, nullptr, 0, nullptr, 0, 2048, 0);
  EXPECT_EQ(c.FontInfo("BaselineYCoord"), "-250");
  EXPECT_EQ(c.FontInfo("CapHeight"), "1100");
  EXPECT_EQ(c.FontInfo("DescenderHeight"), "-235");
  EXPECT_EQ(c.FontInfo("DescenderOvershoot"), "-15");
  EXPECT_EQ(c.FontInfo("NoSuchKey"), "");
}

TEST(AutoColor, HintSetsBecomeStemsAndAProgram) {
  const std::string bez =
      "% x\n0 80 rb\n50 80 ry\nsc\n0 0 mt\n300 0 dt\nbeginsubr snc\n0 80 rb\n50 80 ry\nendsubr enc\nnewcolors\n"
      "300 80 dt\nbeginsubr snc\n60 80 rb\n50 80 ry\nendsubr enc\nnewcolors\n0 80 dt\ncp\ned\n";
  std::vector<HINTSETRECORD> records;
  std::vector<int> at;
  bool overflow = true;
  ASSERT_TRUE(CAutoColor::ReadHintSets(bez, &records, &at, &overflow));
  EXPECT_FALSE(overflow);
  ASSERT_EQ(records.size(), 4u);  // the repeated set is dropped
  EXPECT_EQ(at, (std::vector<int>{0, 3}));
  EXPECT_EQ(records[0].count, 2);
  EXPECT_EQ(records[0].vertical, 1);  // "y" sorts before "b"
  EXPECT_EQ(records[2].differs, 1);
  auto g = MakeGlyph({{{0, 0}, {300, 0}, {300, 80}, {0, 80}}}, 400);
  CAutoColor::ApplyHintSets(g.get(), records, at, false);
  EXPECT_EQ(Rows(g->hints->Horizontal()), "0/80 60/80");
  EXPECT_EQ(ProgramText(*g), "2:0 1:0 255:3 2:0 1:1");
  // One set only: no program.
  ASSERT_TRUE(CAutoColor::ReadHintSets("0 80 rb\nsc\n0 0 mt\n9 9 dt\ncp\ned\n", &records, &at, nullptr));
  CAutoColor::ApplyHintSets(g.get(), records, at, false);
  EXPECT_EQ(ProgramText(*g), "");
  // Not a hinted outline.
  for (const char* bad : {"", "0 80 rb\n", "sc\nfoo\ned\n", "x y rb\nsc\ned\n", "sc\n1 2 3 mt\ned\n"})
    EXPECT_FALSE(CAutoColor::ReadHintSets(bad, &records, &at, nullptr)) << bad;
  // Past 1024 records the sets stop, and the reader says so.
  std::string many = "sc\n0 0 mt\n";
  for (int i = 0; i < 1100; ++i)
    many += "beginsubr snc\n" + std::to_string(i) + " 10 rb\nendsubr enc\nnewcolors\n" + std::to_string(i) + " 0 dt\n";
  many += "cp\ned\n";
  ASSERT_TRUE(CAutoColor::ReadHintSets(many, &records, &at, &overflow));
  EXPECT_TRUE(overflow);
  EXPECT_EQ(records.size(), 1024u);
}

// --- the driver --------------------------------------------------------------------

TEST(AutoHintDriver, KipAutohintKeepsTwelveStemSnaps) {
  AUTOHINTREQUEST request;
  for (int i = 0; i < 14; ++i) request.stemSnapH.push_back(50 + i);
  request.blueValues = {{-15, 0}, {700, 715}};
  CKipAutohint hint(0, request);
  EXPECT_EQ(hint.HorizontalStemCount(), 12);
  EXPECT_EQ(hint.CurrentMaster(), 0);
  ASSERT_EQ(hint.Zones().size(), 2u);
  auto g = Bar();
  EXPECT_EQ(hint.AutohintGlyph(-1, g.get()), 0);
  EXPECT_EQ(Rows(g->hints->Vertical()), "50/80");
  CKipAutohint none(2, request);
  EXPECT_EQ(none.AutohintGlyph(0, g.get()), -1);
}

TEST(AutoHintDriver, ModeOneFallsBackWhenTheHelperFails) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
  } cases[] = {
      {"missing", {"/nonexistent/psautohint-helper"}},
      {"crashing", {"/bin/sh", "-c", "kill -SEGV $$"}},
      {"hanging", {"/bin/sleep", "30"}},
      {"garbage", {"/bin/sh", "-c", "read x; echo 'hello world'; sleep 5"}},
      {"100 MB", {"/bin/sh", "-c", "read x; printf 'A 104857600\\n'; head -c 104857600 /dev/zero"}},
      {"endless", {"/bin/sh", "-c", "cat /dev/zero"}},
  };
  CAutoColor::SetGlyphTimeoutForTests(1);
  for (const Case& c : cases) {
    CAutoColor::SetHelperCommandForTests(c.argv);
    CKipAutohint hint(1, AUTOHINTREQUEST{});
    auto g = Bar();
    auto h = Bar();
    EXPECT_EQ(hint.AutohintGlyph(0, g.get()), 0) << c.name;
    EXPECT_EQ(hint.AutohintGlyph(0, h.get()), 0) << c.name;
    EXPECT_EQ(hint.FallbackCount(), 2) << c.name;
    ASSERT_EQ(hint.Report().size(), 1u) << c.name;
    EXPECT_NE(hint.Report()[0].find("built-in stem hinter"), std::string::npos) << hint.Report()[0];
    ASSERT_NE(g->hints, nullptr) << c.name;
    EXPECT_EQ(Rows(g->hints->Vertical()), "50/80") << c.name;
  }
  CAutoColor::SetHelperCommandForTests({});
  CAutoColor::SetGlyphTimeoutForTests(10);
}

TEST(AutoHintDriver, ModeOneHintsThroughPsautohint) {
  KIP_REQUIRE_PYTHON_MODULE("psautohint");
  AUTOHINTREQUEST request;
  request.blueValues = {{-15, 0}, {700, 715}};
  CKipAutohint hint(1, request);
  // A TrueType glyph keeps its quadratic outline and direction.
  auto tt = MakeGlyph({{{50, 0}, {50, 700}, {90, 720, true}, {130, 700}, {130, 0}}}, 180);
  auto before = std::make_unique<GLYPH>(1);
  before->Assign(tt.get());
  ASSERT_EQ(hint.AutohintGlyph(0, tt.get()), 0);
  EXPECT_TRUE(hint.Report().empty()) << hint.Report()[0];
  EXPECT_EQ(tt->SamePointsAs(before.get(), -1, -1), 1);
  ASSERT_NE(tt->hints, nullptr);
  EXPECT_EQ(Rows(tt->hints->Vertical()), "50/80");
  // The same outline again comes from the run's cache.
  auto again = MakeGlyph({{{50, 0}, {50, 700}, {90, 720, true}, {130, 700}, {130, 0}}}, 180);
  ASSERT_EQ(hint.AutohintGlyph(0, again.get()), 0);
  EXPECT_EQ(hint.CacheHits(), 1);
  EXPECT_EQ(Rows(again->hints->Vertical()), "50/80");
}

TEST(AutoHintDriver, InstalledHooksHintThroughTheDriver) {
  const GlyphAutoHintHook oldHint = GetGlyphAutoHintHook();
  const GlyphFixHintOverlapsHook oldFix = GetGlyphFixHintOverlapsHook();
  InstallAutohinting();
  ASSERT_NE(GetGlyphAutoHintHook(), nullptr);
  ASSERT_NE(GetGlyphFixHintOverlapsHook(), nullptr);
  ScopedEnginePrefs prefs;
  prefs->autohintMethod = 0;
  auto font = tthtest::MakeFont();
  std::unique_ptr<GlyphAutoHintRun> run = GetGlyphAutoHintHook()(font.get(), prefs->autohintParameters);
  auto g = Bar();
  EXPECT_EQ(run->HintGlyph(g.get(), 0), 0);
  EXPECT_EQ(Rows(g->hints->Vertical()), "50/80");
  EXPECT_TRUE(run->TakeReport().empty());
  SetGlyphAutoHintHook(oldHint);
  SetGlyphFixHintOverlapsHook(oldFix);
}

}  // namespace
}  // namespace eng
