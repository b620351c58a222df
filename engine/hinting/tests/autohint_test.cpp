// PostScript autohinting: the hint-replacement builder, the built-in stem
// hinter, psautohint through its helper process (and every way the helper
// can fail), the driver's conversion and restore, and the TrueType
// autohinter's commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/contour_helpers.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/autohint_hooks.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "kip/engine/processors.h"
#include "kip/testing/oracles.h"
#include "kip/testing/processors.h"
#include "support/test_font.h"
#include "tth_support.h"

namespace eng {
namespace {

using tthtest::MakeGlyph;
using tthtest::P;

// A cubic glyph from (x, y, kind) rows: 'm' move, 'l' line, 'c' curve
// (the row is the end point, the next two its controls).
std::unique_ptr<GLYPH> Cubic(const std::vector<std::vector<int>>& rows, int advance = 600) {
  auto g = std::make_unique<GLYPH>(1);
  for (size_t i = 0; i < rows.size(); ++i) {
    SPOINT pts[48];
    const int kind = rows[i][2];
    pts[0] = SPOINT(rows[i][0], rows[i][1]);
    int header = kind == 'm' ? kNodeMove : kNodeLine;
    if (kind == 'c') {
      header = kNodeCurve;
      pts[1] = SPOINT(rows[i + 1][0], rows[i + 1][1]);
      pts[2] = SPOINT(rows[i + 2][0], rows[i + 2][1]);
      i += 2;
    }
    NODE n(1, header, pts);
    g->AppendNode(&n);
  }
  g->Metrics(0).x = static_cast<int16_t>(advance);
  return g;
}

std::string Stems(const DYNARRAY<HINT>& rows) {
  std::string s;
  for (int i = 0; i < rows.Count(); ++i)
    s += "{" + std::to_string(rows.At(i)->position) + "," + std::to_string(rows.At(i)->width) + "}";
  return s;
}

std::string Program(const GLYPH& g) {
  std::string s;
  if (g.hints == nullptr) return s;
  const DYNARRAY<HINTREPL>& p = g.hints->Replacement();
  for (int i = 0; i < p.Count(); ++i) s += "{" + std::to_string(p.At(i)->kind) + "," + std::to_string(p.At(i)->index) + "}";
  return s;
}

void AddStem(GLYPH* g, bool vertical, int position, int width) {
  if (g->hints == nullptr) g->hints = new GLYPHHINTS(g->Masters());
  HINT h[16];
  for (int m = 0; m < g->Masters(); ++m) h[m] = HINT{static_cast<int16_t>(position), static_cast<int16_t>(width)};
  (vertical ? g->hints->Vertical() : g->hints->Horizontal()).Append(h);
}

// Every node's points and type, for "the outline is unchanged".
std::string Outline(const GLYPH& g) {
  std::string s;
  for (int i = 0; i < g.Count(); ++i) {
    const NODE* n = g.GetNode(i);
    s += std::to_string(n->Type());
    for (int k = 0; k < n->PointCount(); ++k)
      s += " " + std::to_string(n->PointAt(g.Masters(), 0, k)->x) + "," + std::to_string(n->PointAt(g.Masters(), 0, k)->y);
    s += ";";
  }
  return s;
}

// --- hint replacement ------------------------------------------------------------------

TEST(HintReplacement, Cases) {
  // A "B": the lower bowl's top (y 300..330) and the upper bowl's bottom
  // (y 300..380) overlap; the stems are used by different nodes of one
  // contour.
  struct Case {
    const char* name;
    std::vector<std::vector<P>> contours;
    std::vector<std::array<int, 3>> stems;  // vertical?, position, width
    const char* program;
  };
  const std::vector<Case> cases = {
      {"no overlap", {{{0, 0}, {0, 100}, {100, 100}, {100, 0}}}, {{0, 0, 100}, {1, 0, 100}}, ""},
      {"B shape: the second stem from the node that needs it",
       {{{100, 0}, {400, 0}, {400, 330}, {100, 330}, {100, 380}, {420, 380}, {420, 700}, {100, 700}}},
       {{0, 0, 330}, {0, 300, 80}, {0, 380, 320}},
       // The bar (300..380) touches the upper bowl's stem at 380: the
       // bar's nodes get a group of their own, and the bowl's stems
       // come back from node 6.
       "{1,0}{1,2}{255,4}{1,1}{255,6}{1,2}{1,0}"},
      {"stem 0 replaced by a later one; no node needs them apart: one group",
       {{{0, 0}, {50, 40}, {100, 0}, {100, 100}, {0, 100}}},
       {{0, 0, 50}, {0, 0, 100}},
       "{1,1}"},
  };
  for (const Case& c : cases) {
    auto g = MakeGlyph(c.contours, 600);
    for (const auto& s : c.stems) AddStem(g.get(), s[0] != 0, s[1], s[2]);
    FixHintOverlaps(g.get());
    EXPECT_EQ(Program(*g), c.program) << c.name;
    if (*c.program != 0) EXPECT_EQ(g->HintsOverlap(), 0) << c.name;
  }
}

TEST(HintReplacement, AConflictAtAContoursCloseGivesANegativeMarker) {
  // Two contours: the first needs stem 0 (y 0..40) at its start and stem 1
  // (y 30..60, overlapping it) at its last nodes; closing the first contour
  // revisits its start, which needs stem 0 again: a group after node 4.
  auto g = MakeGlyph({{{0, 0}, {200, 0}, {200, 40}, {100, 60}, {0, 60}}, {{300, 0}, {400, 0}, {400, 60}}}, 600);
  AddStem(g.get(), false, 0, 40);
  AddStem(g.get(), false, 30, 30);
  FixHintOverlaps(g.get());
  const std::string p = Program(*g);
  EXPECT_NE(p.find("{255,-4}"), std::string::npos) << p;
  EXPECT_EQ(g->HintsOverlap(), 0) << p;
}

TEST(HintReplacement, SplitAndRegroupEditTheProgram) {
  auto g = MakeGlyph({{{100, 0}, {400, 0}, {400, 330}, {100, 330}, {100, 380}, {420, 380}, {420, 700}, {100, 700}}}, 600);
  AddStem(g.get(), false, 0, 330);
  AddStem(g.get(), false, 300, 80);
  HINTREPLBUILDER b(g.get());
  const int at = b.SplitAt(4);
  EXPECT_GT(at, 0);
  EXPECT_NE(Program(*g).find("{255,4}"), std::string::npos) << Program(*g);
  HINTREPLBUILDER r(g.get());
  EXPECT_GE(r.RegroupEntry(0), 0);
  EXPECT_EQ(g->HintsOverlap(), 0) << Program(*g);
}

// --- the built-in stem hinter ----------------------------------------------------------

TEST(BuiltInHinter, Cases) {
  ScopedEnginePrefs prefs;
  const AUTOHINTPARAMS params;  // the engine preferences' defaults
  const std::vector<HINTZONE> zones = {{-15, 15}, {715, -15}};
  // An "l": one vertical stem and ghosts at the baseline and the top.
  auto l = MakeGlyph({{{50, 0}, {130, 0}, {130, 700}, {50, 700}}}, 180);
  AutoHintGlyphStems(l.get(), 0, zones.data(), 2, 1000, params);
  ASSERT_NE(l->hints, nullptr);
  EXPECT_EQ(Stems(l->hints->Vertical()), "{50,80}");
  EXPECT_EQ(Stems(l->hints->Horizontal()), "{21,-21}{700,-20}");

  // Two vertical edges 300 apart are no stem (maximum 250 at 1000).
  auto wide = MakeGlyph({{{0, 0}, {300, 0}, {300, 700}, {0, 700}}}, 300);
  AutoHintGlyphStems(wide.get(), 0, nullptr, 0, 1000, params);
  EXPECT_EQ(Stems(wide->hints->Vertical()), "");

  // An "o" of curves: the bowls' extreme pieces (stretched) give the
  // vertical stems.
  auto o = Cubic({{300, 0, 'm'},   {500, 350, 'c'}, {410, 0, 0},     {500, 160, 0},   {300, 700, 'c'},
                  {500, 540, 0},   {410, 700, 0},   {100, 350, 'c'}, {190, 700, 0},   {100, 540, 0},
                  {300, 0, 'c'},   {100, 160, 0},   {190, 0, 0},     {300, 80, 'm'},  {180, 350, 'c'},
                  {230, 80, 0},    {180, 200, 0},   {300, 620, 'c'}, {180, 500, 0},   {230, 620, 0},
                  {420, 350, 'c'}, {370, 620, 0},   {420, 500, 0},   {300, 80, 'c'},  {420, 200, 0},
                  {370, 80, 0}});
  AutoHintGlyphStems(o.get(), 0, zones.data(), 2, 1000, params);
  EXPECT_EQ(Stems(o->hints->Vertical()), "{100,80}{420,80}");

  // 1001 nodes: left unchanged, and said so.
  std::vector<P> many;
  for (int i = 0; i < 1001; ++i) many.push_back({i, (i % 2) * 10});
  auto big = MakeGlyph({many}, 1000);
  EXPECT_EQ(AutoHintGlyphStems(big.get(), 0, nullptr, 0, 1000, params), 1);
  EXPECT_EQ(big->hints, nullptr);
  EXPECT_EQ(AutoHintGlyphStems(l.get(), 0, zones.data(), 2, 1000, params), 0);
}

TEST(BuiltInHinter, HostileOutlinesAndEdgeLengthsOfZero) {
  ScopedEnginePrefs prefs;
  AUTOHINTPARAMS zero;
  zero.minEdgeH = zero.minEdgeV = 0;  // would divide by zero-length groups
  const std::vector<std::vector<std::vector<P>>> outlines = {
      {},
      {{{5, 5}}},
      {{{0, 0}, {0, 0}, {0, 0}}},
      {{{-32767, -32767}, {32767, -32767}, {32767, 32767}, {-32767, 32767}}},
      {{{0, 0}, {0, 100}, {0, 100}, {0, 0}}, {{10, 10}, {10, 10, true}, {20, 20}}},
  };
  for (const auto& contours : outlines) {
    auto g = MakeGlyph(contours, 100);
    const std::string before = Outline(*g);
    AutoHintGlyphStems(g.get(), 0, nullptr, 0, 1000, zero);
    EXPECT_EQ(Outline(*g), before);
  }
  // 30 zones are cut to 28 with the two of the glyph's box.
  std::vector<HINTZONE> zones(40, HINTZONE{0, 5});
  auto g = MakeGlyph({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, 100);
  AutoHintGlyphStems(g.get(), 0, zones.data(), 40, 1000, zero);
  EXPECT_NE(g->hints, nullptr);
}

TEST(BuiltInHinter, ExistingHintsAreReplacedOrKept) {
  ScopedEnginePrefs prefs;
  auto l = MakeGlyph({{{50, 0}, {130, 0}, {130, 700}, {50, 700}}}, 180);
  AddStem(l.get(), true, 500, 30);
  AutoHintGlyphStems(l.get(), 0, nullptr, 0, 1000, AUTOHINTPARAMS());
  EXPECT_EQ(Stems(l->hints->Vertical()), "{50,80}");
  EnginePrefs().replaceExistingHints = 0;
  AutoHintGlyphStems(l.get(), 0, nullptr, 0, 1000, AUTOHINTPARAMS());
  EXPECT_EQ(Stems(l->hints->Vertical()), "{50,80}");  // found again, not duplicated
}

TEST(BuiltInHinter, QuadraticClockwiseOutlinesAreRestoredExactly) {
  ScopedEnginePrefs prefs;
  // A TrueType-style "o": quadratic, outer contour clockwise.
  auto g = MakeGlyph({{{300, 0}, {100, 0, true}, {100, 350}, {100, 700, true}, {300, 700}, {500, 700, true},
                       {500, 350}, {500, 0, true}},
                      {{300, 80}, {420, 80, true}, {420, 350}, {420, 620, true}, {300, 620}, {180, 620, true},
                       {180, 350}, {180, 80, true}}},
                     600);
  ASSERT_EQ(IsOuterReversed(*g, 0), 1);
  const std::string before = Outline(*g);
  AutoHintGlyphStems(g.get(), 0, nullptr, 0, 1000, AUTOHINTPARAMS());
  EXPECT_EQ(Outline(*g), before);
  ASSERT_NE(g->hints, nullptr);
  EXPECT_GE(g->hints->Vertical().Count(), 2) << Stems(g->hints->Vertical());
}

// The stems of l, I, H, n and o as a fontTools script measures them from
// the outlines (straight edges and round extrema paired across the ink).
struct MeasuredStem {
  std::string kind, name;  // kind "V" or "H"
  int low = 0, high = 0;
};
std::vector<MeasuredStem> MeasuredStems(const std::string& path) {
  bool ran = false;
  std::istringstream measured(kip::testing::RunPythonScript(
      "import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n",
      {std::string(KIP_HINTING_TEST_DIR) + "/data/stem_edges.py", path, "l", "I", "H", "n", "o"}, &ran));
  std::vector<MeasuredStem> out;
  if (!ran) return out;
  for (MeasuredStem m; measured >> m.kind >> m.name >> m.low >> m.high;) out.push_back(m);
  return out;
}
// Whether one of the glyph's stems of the measured one's direction has
// both edges within 2 units of it.
bool HasMeasuredStem(const GLYPH& g, const MeasuredStem& m) {
  if (g.hints == nullptr) return false;
  const DYNARRAY<HINT>& rows = m.kind == "V" ? g.hints->Vertical() : g.hints->Horizontal();
  for (int k = 0; k < rows.Count(); ++k) {
    const int p = rows.At(k)->position, q = p + rows.At(k)->width;
    if (std::abs(std::min(p, q) - m.low) <= 2 && std::abs(std::max(p, q) - m.high) <= 2) return true;
  }
  return false;
}

// Every glyph of two fonts: the outline is kept, no group of stems that
// apply together overlaps, and the stems of l, I, H, n and o sit on the
// edges fontTools measures.
TEST(BuiltInHinter, EveryGlyphOfDejaVuAndLiberationSans) {
  ScopedEnginePrefs prefs;
  for (const char* file : {"DejaVuSans.ttf", "LiberationSans-Regular.ttf"}) {
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
    ASSERT_NE(font, nullptr);
    font->BuildNameOrder();
    const int em = font->info.unitsPerEm;
    int hinted = 0, overlapping = 0, changed = 0;
    std::string names;
    for (int i = 0; i < font->GlyphCount(); ++i) {
      GLYPH* g = font->GetGlyph(i);
      if (g == nullptr || g->Count() == 0) continue;
      const std::string before = Outline(*g);
      AutoHintGlyphStems(g, 0, nullptr, 0, em, AUTOHINTPARAMS());
      if (Outline(*g) != before) ++changed;
      if (g->hints != nullptr && (g->hints->Vertical().Count() + g->hints->Horizontal().Count()) > 0) ++hinted;
      if (g->HintsOverlap()) {
        ++overlapping;
        names += std::string(" ") + (g->GetName() ? g->GetName() : "?") + " " + Stems(g->hints->Horizontal()) + "/" +
                 Stems(g->hints->Vertical()) + " " + Program(*g);
      }
    }
    std::printf("[ built-in ] %s: %d glyphs hinted\n", file, hinted);
    EXPECT_EQ(changed, 0) << file;
    EXPECT_EQ(overlapping, 0) << file << names;
    EXPECT_GT(hinted, 100) << file;
    // Each measured stem of the letters is one of the hinter's stems
    // within 2 units on both edges.
    const std::vector<MeasuredStem> measured = MeasuredStems(path);
    for (const MeasuredStem& m : measured) {
      int index = -1;
      ASSERT_NE(font->FindGlyphByName(m.name.c_str(), &index, 1), 0) << m.name;
      const GLYPH* g = font->GetGlyph(index);
      ASSERT_NE(g->hints, nullptr) << m.name;
      EXPECT_TRUE(HasMeasuredStem(*g, m))
          << file << " " << m.name << ": " << m.kind << " " << m.low << " " << m.high << " not among "
          << Stems(m.kind == "V" ? g->hints->Vertical() : g->hints->Horizontal());
    }
    EXPECT_GE(measured.size(), 10u) << file;
  }
}

// The same measured stems of l, I, H, n and o through psautohint (mode 1,
// the font's zones): its share printed beside the built-in hinter's (11 of
// 11 each in both fonts), every glyph answered by the helper itself.
TEST(AutoHintDriver, PsautohintsShareOfTheMeasuredStemsBesideTheBuiltInHinters) {
  KIP_REQUIRE_PYTHON_MODULE("psautohint");
  ScopedEnginePrefs prefs;
  for (const char* file : {"DejaVuSans.ttf", "LiberationSans-Regular.ttf"}) {
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
    ASSERT_NE(font, nullptr);
    font->BuildNameOrder();
    if (font->info.blueValueCount == 0) font->AutoAlignmentZones(0);
    const std::vector<MeasuredStem> measured = MeasuredStems(path);
    ASSERT_GE(measured.size(), 10u) << file;
    CAutoHint psautohint(13, font.get());
    std::string report;
    psautohint.report = [&report](int, const std::string& t) { report += t + "\n"; };
    std::map<std::string, std::pair<std::unique_ptr<GLYPH>, std::unique_ptr<GLYPH>>> letters;
    int builtInFound = 0, psautohintFound = 0;
    std::string missed;
    for (const MeasuredStem& m : measured) {
      auto& [ours, theirs] = letters[m.name];
      if (ours == nullptr) {
        int index = -1;
        ASSERT_NE(font->FindGlyphByName(m.name.c_str(), &index, 1), 0) << m.name;
        ours = std::make_unique<GLYPH>(font->GetGlyph(index));
        theirs = std::make_unique<GLYPH>(font->GetGlyph(index));
        delete ours->hints;
        ours->hints = nullptr;
        delete theirs->hints;
        theirs->hints = nullptr;
        ASSERT_EQ(AutoHintGlyphStems(ours.get(), 0, nullptr, 0, font->info.unitsPerEm, AUTOHINTPARAMS()), 0);
        ASSERT_EQ(psautohint.AutohintGlyph(0, theirs.get()), 0) << m.name << report;
      }
      builtInFound += HasMeasuredStem(*ours, m) ? 1 : 0;
      if (HasMeasuredStem(*theirs, m)) ++psautohintFound;
      else missed += " " + m.name + " " + m.kind + " " + std::to_string(m.low) + ".." + std::to_string(m.high);
    }
    std::printf("[ stems    ] %s: of %zu measured stems of l I H n o the built-in hinter finds %d, psautohint %d%s%s\n",
                file, measured.size(), builtInFound, psautohintFound, missed.empty() ? "" : "; psautohint misses", missed.c_str());
    EXPECT_EQ(psautohint.fellBack, 0) << file << report;
    EXPECT_EQ(builtInFound, static_cast<int>(measured.size())) << file;
    // These letters' stems are plain enough for psautohint to find each.
    EXPECT_EQ(psautohintFound, static_cast<int>(measured.size())) << file << missed;
  }
}

// --- psautohint ------------------------------------------------------------------------

std::vector<int16_t> Values(std::initializer_list<int> v) { return std::vector<int16_t>(v.begin(), v.end()); }

TEST(AutoColor, FontInformationKeys) {
  const int16_t three[][2] = {{-15, 0}, {500, 515}, {700, 715}};
  const int16_t two[][2] = {{-15, 0}, {500, 515}};
  const std::vector<int16_t> stems = Values({68, 80});
  CAutoColor a(three, 3, nullptr, 0, stems.data(), 2, nullptr, 0, 1000, 0, nullptr);
  EXPECT_EQ(a.Key("BaselineOvershoot"), "-15");
  EXPECT_EQ(a.Key("BaselineYCoord"), "0");
  EXPECT_EQ(a.Key("LcHeight"), "500");
  EXPECT_EQ(a.Key("LcOvershoot"), "15");
  EXPECT_EQ(a.Key("CapHeight"), "700");
  EXPECT_EQ(a.Key("CapOvershoot"), "15");
  EXPECT_EQ(a.Key("StemSnapH"), "[68 80 ]");
  EXPECT_EQ(a.Key("DominantH"), "[68 80 ]");
  EXPECT_EQ(a.Key("StemSnapV"), "[]");
  EXPECT_EQ(a.Key("FontName"), "Anonymous");
  EXPECT_EQ(a.Key("FlexOK"), "false");
  CAutoColor b(two, 2, nullptr, 0, nullptr, 0, nullptr, 0, 1000, 0, nullptr);
  EXPECT_EQ(b.Key("CapOvershoot"), "0");
  EXPECT_EQ(b.Key("CapHeight"), "");
  const int16_t others[][2] = {{-250, -235}};
  CAutoColor c(nullptr, 0, others, 1, nullptr, 0, nullptr, 0, 2048, 0, nullptr);
  EXPECT_EQ(c.Key("BaselineYCoord"), "-250");
  EXPECT_EQ(c.Key("CapHeight"), "1100");
  EXPECT_EQ(c.Key("DescenderHeight"), "-235");
  EXPECT_EQ(c.Key("DescenderOvershoot"), "-15");
  EXPECT_EQ(c.Key("OrigEmSqUnits"), "2048");
}

TEST(AutoColor, AnswersBecomeRecordsAndSetStarts) {
  std::vector<HINTSETRECORD> records;
  std::vector<int32_t> starts;
  int32_t elements = 0;
  int dropped = 0;
  // One set change after the first two elements; a repeated set is dropped.
  const std::string answer =
      "% B\n100 300 ry\n0 300 rb\nsc\n100 0 mt\n400 0 dt\nbeginsubr snc\n0 330 rb\n100 300 ry\nendsubr enc\n"
      "newcolors\n400 330 dt\n100 330 dt\ncp\nbeginsubr snc\n0 330 rb\n100 300 ry\nendsubr enc\nnewcolors\n"
      "100 300 mt\n1 2 3 4 5 6 ct\ncp\ned\n";
  ASSERT_TRUE(CAutoColor::ReadAnswer(answer, &records, &starts, &elements, &dropped));
  EXPECT_EQ(elements, 6);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1], 2);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].count, 2);
  EXPECT_EQ(records[0].vertical, 1);  // the largest type letter first
  EXPECT_EQ(records[2].differs, 1);
  EXPECT_EQ(records[3].position, 0);
  EXPECT_EQ(records[3].width, 330);
  for (const char* bad : {"", "sc\n1 2 3 rb\ned\n", "sc\n10 mt\ned\n", "junk\n", "sc\n1 2 mt\n", "sc\nfoo\ned\n"})
    EXPECT_FALSE(CAutoColor::ReadAnswer(bad, &records, &starts, &elements, &dropped)) << bad;
  // More than 1024 records: the first 1024 are kept, the rest counted.
  std::string many = "sc\n";
  for (int i = 0; i < 1100; ++i) many += std::to_string(i * 10) + " 5 rb\n";
  many += "newcolors\n0 0 mt\ned\n";
  dropped = 0;
  ASSERT_TRUE(CAutoColor::ReadAnswer(many, &records, &starts, &elements, &dropped));
  EXPECT_EQ(records.size(), 1024u);
  EXPECT_EQ(dropped, 76);
}

// Numbers of an answer are floored to integers, whatever their spelling;
// beyond a million, or not numbers at all, the answer is refused.
TEST(AutoColor, AnswerNumbersAreFlooredAndBounded) {
  std::vector<HINTSETRECORD> records;
  std::vector<int32_t> starts;
  int32_t elements = 0;
  int dropped = 0;
  const struct {
    const char* word;
    bool accepted;
    int32_t position;
  } cases[] = {
      {"12", true, 12},          {"-12", true, -12},       {"300.75", true, 300},    {"-12.5", true, -13},
      {"-0.25", true, -1},       {"-0", true, 0},          {"7.000", true, 7},       {"1e2", true, 100},
      {"2.5E1", true, 25},       {"1000000", true, 1000000}, {"-1000000", true, -1000000},
      {"999999.9999999999999999", true, 1000000},          {"0.1234567890123456789", true, 0},
      {"1000000.5", false, 0},   {"-1000000.5", false, 0}, {"1000001", false, 0},    {"+5", false, 0},
      {"5.", true, 5},           {".5", true, 0},          {"-", false, 0},          {"1.2.3", false, 0},
      {"nan", false, 0},         {"inf", false, 0},        {"12345678901234567890", false, 0},
  };
  for (const auto& c : cases) {
    const std::string answer = std::string("sc\n") + c.word + " 7 rb\nnewcolors\n0 0 mt\ned\n";
    const bool read = CAutoColor::ReadAnswer(answer, &records, &starts, &elements, &dropped);
    EXPECT_EQ(read, c.accepted) << c.word;
    if (read && c.accepted) {
      ASSERT_EQ(records.size(), 1u) << c.word;
      EXPECT_EQ(records[0].position, c.position) << c.word;
      EXPECT_EQ(records[0].width, 7) << c.word;
    }
  }
}

TEST(AutoColor, ASetChangeBecomesAMarkerAtItsNode) {
  KIP_REQUIRE_PYTHON_MODULE("psautohint");
  auto g = MakeGlyph({{{100, 0}, {400, 0}, {400, 330}, {100, 330}}, {{100, 300}, {100, 380}, {420, 380}, {420, 300}},
                      {{100, 600}, {100, 700}, {400, 700}, {400, 600}}},
                     600);
  const int16_t zones[][2] = {{-15, 0}, {700, 715}};
  CAutoColor color(zones, 2, nullptr, 0, nullptr, 0, nullptr, 0, 1000, 0, nullptr);
  ASSERT_EQ(color.Run(0, g.get()), 0) << color.why;
  const std::string p = Program(*g);
  // [first], {255, n}, [next]: the change at a node of the first contour.
  EXPECT_NE(p.find("{255,2}"), std::string::npos) << p;
  EXPECT_EQ(g->HintsOverlap(), 0) << p;
  // A glyph whose set never changes gets no program.
  auto l = MakeGlyph({{{50, 0}, {130, 0}, {130, 700}, {50, 700}}}, 180);
  ASSERT_EQ(color.Run(0, l.get()), 0) << color.why;
  EXPECT_EQ(Program(*l), "");
  EXPECT_EQ(Stems(l->hints->Vertical()), "{50,80}");
}

// A helper that is missing, crashes, hangs, answers garbage or too much:
// the glyph goes to the built-in hinter with one report line, and the run
// does not start the helper again.
TEST(AutoHintDriver, AFailingHelperHandsTheGlyphToTheBuiltInHinter) {
  ScopedEnginePrefs prefs;
  struct Case {
    const char* name;
    std::vector<std::string> command;
  };
  const std::vector<Case> cases = {
      {"missing", {"/nonexistent/python3"}},
      {"crashing", {"/usr/bin/python3", "-c", "import os; os.abort()"}},
      {"hanging", {"/usr/bin/python3", "-c", "import time; time.sleep(60)"}},
      {"garbage", {"/usr/bin/python3", "-c", "import sys; sys.stdin.readline(); print('hello'); sys.stdout.flush()"}},
      {"100 MB",
       {"/usr/bin/python3", "-c",
        "import sys; sys.stdin.readline(); sys.stdout.write('OK 104857600\\n'); sys.stdout.flush(); "
        "sys.stdout.write('x' * 104857600)"}},
  };
  for (const Case& c : cases) {
    AUTOHINTREQUEST request;
    request.blueValues = {{-15, 0}, {700, 715}};
    CKipAutohint driver(13, request);
    driver.helper.command = c.command;
    driver.helper.timeoutMs = 500;
    std::vector<std::string> lines;
    driver.report = [&lines](int, const std::string& text) { lines.push_back(text); };
    for (int k = 0; k < 2; ++k) {
      auto l = MakeGlyph({{{50, 0}, {130, 0}, {130, 700}, {50, 700}}}, 180);
      EXPECT_EQ(driver.AutohintGlyph(0, l.get()), 0) << c.name;
      ASSERT_NE(l->hints, nullptr) << c.name;
      EXPECT_EQ(Stems(l->hints->Vertical()), "{50,80}") << c.name;
    }
    EXPECT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(driver.fellBack, 2) << c.name;
    EXPECT_LE(driver.helper.started, 1) << c.name;
  }
}

// Glyphs of a font (copies without hints) through one driver in mode 1,
// one at a time (helpers 0) or planned ahead over `helpers` processes:
// each glyph's result, stems and program, and the report lines.  With
// `startAhead` the driver starts its helpers before the copies are made
// (planned with helpers -1: the plan takes the helpers started ahead).
struct HintedGlyphs {
  std::vector<std::string> glyphs, lines;
  int fellBack = 0, started = 0;
};

HintedGlyphs HintGlyphsOf(FONT* font, const std::vector<int>& indexes, int helpers,
                          const std::vector<std::string>& command = {}, int timeoutMs = 10000,
                          bool startAhead = false) {
  CAutoHint driver(13, font);
  if (!command.empty()) driver.helper.command = command;
  driver.helper.timeoutMs = timeoutMs;
  if (startAhead) driver.StartHelpersAhead(indexes.size());
  HintedGlyphs run;
  driver.report = [&run](int, const std::string& text) { run.lines.push_back(text); };
  std::vector<std::unique_ptr<GLYPH>> copies;
  std::vector<GLYPH*> plan;
  for (int index : indexes) {
    copies.push_back(std::make_unique<GLYPH>(font->GetGlyph(index)));
    delete copies.back()->hints;
    copies.back()->hints = nullptr;
    plan.push_back(copies.back().get());
  }
  if (helpers != 0) driver.PlanAhead(plan, 0, std::max(helpers, 0));
  for (GLYPH* g : plan) {
    const int result = driver.AutohintGlyph(0, g);
    std::string text = std::string(g->GetName() ? g->GetName() : "") + " " + std::to_string(result);
    if (g->hints != nullptr)
      text += " H" + Stems(g->hints->Horizontal()) + " V" + Stems(g->hints->Vertical()) + " P" + Program(*g);
    run.glyphs.push_back(text);
  }
  run.fellBack = driver.fellBack;
  run.started = driver.helper.started;
  return run;
}

void ExpectSameHints(const HintedGlyphs& one, const HintedGlyphs& planned, const std::string& what) {
  ASSERT_EQ(one.glyphs.size(), planned.glyphs.size()) << what;
  for (size_t i = 0; i < one.glyphs.size(); ++i) EXPECT_EQ(one.glyphs[i], planned.glyphs[i]) << what;
  EXPECT_EQ(one.lines, planned.lines) << what;
  EXPECT_EQ(one.fellBack, planned.fellBack) << what;
}

std::unique_ptr<FONT> DejaVuSansForHinting(std::string* path) {
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(*path, 0, testsupport::kWithOutlines);
  if (font != nullptr && font->info.blueValueCount == 0) font->AutoAlignmentZones(0);
  return font;
}

// Three hundred glyphs of DejaVu Sans spread over the font (quadratic
// outlines, so hinted on their converted form), a few of them twice:
// planned over three helpers they get the hints of one at a time, every
// answer coming from the batch.  Helpers started before the glyphs are
// known serve the plan that follows the same way, and a driver that hints
// one glyph at a time without a plan leaves them unused.
TEST(AutoHintDriver, GlyphsPlannedAheadGetTheHintsOfOneAtATime) {
  KIP_REQUIRE_PYTHON_MODULE("psautohint");
  ScopedEnginePrefs prefs;
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  std::unique_ptr<FONT> font = DejaVuSansForHinting(&path);
  ASSERT_NE(font, nullptr);
  const int count = font->GlyphCount();
  std::vector<int> indexes;
  for (int i = 0; i < 300; ++i) indexes.push_back(i * (count / 300));
  for (int again : {36, 43, 36}) indexes.push_back(again);
  const HintedGlyphs one = HintGlyphsOf(font.get(), indexes, 0);
  const HintedGlyphs planned = HintGlyphsOf(font.get(), indexes, 3);
  ExpectSameHints(one, planned, "DejaVu Sans");
  EXPECT_EQ(one.fellBack, 0);
  EXPECT_EQ(planned.started, 0);  // no glyph went to the one-at-a-time helper
  int hinted = 0;
  for (const std::string& g : planned.glyphs)
    hinted += g.find(" H{") != std::string::npos || g.find(" V{") != std::string::npos ? 1 : 0;
  EXPECT_GE(hinted, 150);

  const HintedGlyphs startedAhead = HintGlyphsOf(font.get(), indexes, -1, {}, 10000, true);
  ExpectSameHints(one, startedAhead, "helpers started ahead");
  EXPECT_EQ(startedAhead.started, 0);
  const HintedGlyphs unplanned = HintGlyphsOf(font.get(), indexes, 0, {}, 10000, true);
  ExpectSameHints(one, unplanned, "helpers started ahead, no plan");
  EXPECT_EQ(unplanned.started, 1);
}

// Helpers that serve psautohint until they meet "H", then die, hang or
// answer garbage: planned ahead, the glyphs before "H" keep psautohint's
// hints, "H" and every glyph after it go to the built-in hinter, with the
// one report line of hinting one at a time.
TEST(AutoHintDriver, AHelperFailingMidRunFallsBackAsOneAtATime) {
  KIP_REQUIRE_PYTHON_MODULE("psautohint");
  ScopedEnginePrefs prefs;
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  std::unique_ptr<FONT> font = DejaVuSansForHinting(&path);
  ASSERT_NE(font, nullptr);
  int h = -1;
  ASSERT_NE(font->FindGlyphByName("H", &h, 1), 0);
  std::vector<int> indexes;
  for (int i = std::max(0, h - 30); i < std::min(font->GlyphCount(), h + 30); ++i) indexes.push_back(i);
  const std::string serve =
      "import os, sys, time\n"
      "out = os.fdopen(os.dup(1), 'wb')\n"
      "os.dup2(2, 1)\n"
      "from psautohint import hint_bez_glyph\n"
      "inp = sys.stdin.buffer\n"
      "while True:\n"
      "    h = inp.readline()\n"
      "    if not h:\n"
      "        break\n"
      "    a, b = (int(v) for v in h.split())\n"
      "    info = inp.read(a).decode('latin-1')\n"
      "    bez = inp.read(b).decode('latin-1')\n"
      "    if bez.startswith('% H\\n'):\n"
      "        WHEN_H\n"
      "    r = hint_bez_glyph(info, bez, allow_edit=False).encode('latin-1')\n"
      "    out.write(b'OK %d\\n' % len(r) + r)\n"
      "    out.flush()\n";
  struct Case {
    const char* name;
    const char* whenH;
    const char* reason;
  };
  for (const Case& c : {Case{"dies", "os._exit(3)", "the helper ended or answered garbage"},
                        Case{"hangs", "time.sleep(60)", "no answer within the time limit"},
                        Case{"garbage", "out.write(b'hello\\n'); out.flush(); time.sleep(60)", "the helper answered garbage"}}) {
    std::string script = serve;
    script.replace(script.find("WHEN_H"), 6, c.whenH);
    const std::vector<std::string> command = {"/usr/bin/python3", "-I", "-c", script};
    const HintedGlyphs one = HintGlyphsOf(font.get(), indexes, 0, command, 3000);
    const HintedGlyphs planned = HintGlyphsOf(font.get(), indexes, 3, command, 3000);
    ExpectSameHints(one, planned, c.name);
    ASSERT_EQ(planned.lines.size(), 1u) << c.name;
    EXPECT_NE(planned.lines[0].find("\"H\" (" + std::string(c.reason) + ")"), std::string::npos) << planned.lines[0];
    EXPECT_EQ(planned.fellBack, static_cast<int>(indexes.size()) - (h - indexes.front())) << c.name;
  }
}

// A glyph the built-in hinter leaves unhinted (more than 1000 nodes) is a
// failure the driver passes on, in mode 0 and as mode 1's stand-by, so the
// caller reports it; a glyph it hints is a success.
TEST(AutoHintDriver, AGlyphLeftUnhintedIsAFailureTheCallerSees) {
  ScopedEnginePrefs prefs;
  std::vector<P> many;
  for (int i = 0; i < 1001; ++i) many.push_back({i, (i % 2) * 10});
  AUTOHINTREQUEST request;
  request.blueValues = {{-15, 0}, {700, 715}};
  for (uint32_t mode : {12u, 13u}) {
    CKipAutohint driver(mode, request);
    driver.helper.command = {"/nonexistent/python3"};  // mode 1 falls back
    auto big = MakeGlyph({many}, 1000);
    EXPECT_NE(driver.AutohintGlyph(0, big.get()), 0) << mode;
    EXPECT_EQ(big->hints, nullptr) << mode;
    auto l = MakeGlyph({{{50, 0}, {130, 0}, {130, 700}, {50, 700}}}, 180);
    EXPECT_EQ(driver.AutohintGlyph(0, l.get()), 0) << mode;
    ASSERT_NE(l->hints, nullptr) << mode;
    EXPECT_EQ(Stems(l->hints->Vertical()), "{50,80}") << mode;
  }
}

TEST(AutoHintDriver, KipRequestKeepsTwelveStemsAndATrueTypeGlyphItsOutline) {
  KIP_REQUIRE_PYTHON_MODULE("psautohint");
  struct Probe : CKipAutohint {
    using CKipAutohint::CKipAutohint;
    size_t StemsH() const { return stemsH_.size(); }
  };
  AUTOHINTREQUEST request;
  for (int i = 0; i < 14; ++i) request.stemSnapH.push_back(50 + i);
  request.blueValues = {{-15, 0}, {700, 715}};
  Probe probe(13, request);
  EXPECT_EQ(probe.StemsH(), 12u);

  // Quadratic, clockwise: hinted on its cubic, reversed form; its own
  // outline and direction come back.
  auto g = MakeGlyph({{{300, 0}, {100, 0, true}, {100, 350}, {100, 700, true}, {300, 700}, {500, 700, true},
                       {500, 350}, {500, 0, true}},
                      {{300, 80}, {420, 80, true}, {420, 350}, {420, 620, true}, {300, 620}, {180, 620, true},
                       {180, 350}, {180, 80, true}}},
                     600);
  const std::string before = Outline(*g);
  std::vector<std::string> lines;
  probe.report = [&lines](int, const std::string& text) { lines.push_back(text); };
  EXPECT_EQ(probe.AutohintGlyph(0, g.get()), 0);
  EXPECT_EQ(Outline(*g), before);
  EXPECT_EQ(IsOuterReversed(*g, 0), 1);
  EXPECT_TRUE(lines.empty()) << lines[0];
  ASSERT_NE(g->hints, nullptr);
  EXPECT_GE(g->hints->Vertical().Count(), 2) << Stems(g->hints->Vertical());
  // A master beyond the glyph's uses its last; the same outline again is
  // answered from the cache.
  EXPECT_EQ(probe.AutohintGlyph(7, g.get()), 0);
  EXPECT_GE(probe.helper.cached, 1);
  EXPECT_EQ(probe.helper.started, 1);
  // Modes 2 and 3 do nothing.
  CKipAutohint none(14, request);
  EXPECT_EQ(none.AutohintGlyph(0, g.get()), -1);
}

// NimbusSans's letters without their hints, mode 1: psautohint's stems
// against those the font's own hints carry (t1disasm), within 3 units; the
// built-in hinter's share printed beside.
TEST(AutoHintDriver, NimbusSansLettersGetTheStemsT1disasmReads) {
  KIP_REQUIRE_PYTHON_MODULE("psautohint");
  std::string t1, otf, disasm;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
  KIP_REQUIRE_TOOL(disasm, "t1disasm");
  bool ran = false;
  const std::string text = kip::testing::RunPythonScript(
      "import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n",
      {std::string(KIP_HINTING_TEST_DIR) + "/../../glyph/tests/data/t1_hints_oracle.py", disasm, t1}, &ran);
  ASSERT_TRUE(ran) << text;
  const std::string blues = kip::testing::RunPythonScript(
      "import re, subprocess, sys\nt = subprocess.run([sys.argv[1], sys.argv[2]], capture_output=True, "
      "text=True, errors='replace').stdout\nfor k in ('BlueValues', 'OtherBlues', 'StemSnapH', 'StemSnapV'):\n"
      "    m = re.search('/' + k + r' \\[([^\\]]*)\\]', t)\n    print(k, m.group(1) if m else '')\n",
      {disasm, t1}, &ran);
  ASSERT_TRUE(ran) << blues;
  AUTOHINTREQUEST request;
  {
    std::istringstream in(blues);
    std::string key, rest;
    while (in >> key && std::getline(in, rest)) {
      std::istringstream v(rest);
      std::vector<int> n;
      int x;
      while (v >> x) n.push_back(x);
      for (size_t i = 0; i + 1 < n.size(); i += 2) {
        if (key == "BlueValues") request.blueValues.push_back({n[i], n[i + 1]});
        if (key == "OtherBlues") request.otherBlues.push_back({n[i], n[i + 1]});
      }
      for (int w : n) {
        if (key == "StemSnapH") request.stemSnapH.push_back(w);
        if (key == "StemSnapV") request.stemSnapV.push_back(w);
      }
    }
  }
  ASSERT_FALSE(request.blueValues.empty()) << blues;
  struct Stem {
    bool vertical;
    int position, width;
  };
  std::map<std::string, std::vector<Stem>> want;
  {
    std::istringstream in(text);
    std::string line, glyph;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string tag;
      Stem st{};
      l >> tag;
      if (tag == "G") l >> glyph;
      if ((tag == "H" || tag == "V") && l >> st.position >> st.width) {
        st.vertical = tag == "V";
        if (std::abs(st.width) != 20 && std::abs(st.width) != 21) want[glyph].push_back(st);
      }
    }
  }
  // The glyphs from the OpenType-CFF form (the same outlines).
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(otf, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  font->BuildNameOrder();
  CKipAutohint psautohint(13, request), builtIn(12, request);
  std::string report;
  psautohint.report = [&report](int, const std::string& t) { report += t + "\n"; };
  int total = 0, found = 0, foundBuiltIn = 0;
  std::string missed;
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
    const std::string name(1, c);
    int index = -1;
    ASSERT_NE(font->FindGlyphByName(name.c_str(), &index, 1), 0) << name;
    GLYPH copy(font->GetGlyph(index));
    delete copy.hints;
    copy.hints = nullptr;
    GLYPH copy2(&copy);
    ASSERT_EQ(psautohint.AutohintGlyph(0, &copy), 0);
    builtIn.AutohintGlyph(0, &copy2);
    EXPECT_EQ(copy.HintsOverlap(), 0) << name << " " << Program(copy);
    auto has = [](const GLYPH& g, const Stem& s) {
      if (g.hints == nullptr) return false;
      const DYNARRAY<HINT>& rows = s.vertical ? g.hints->Vertical() : g.hints->Horizontal();
      for (int k = 0; k < rows.Count(); ++k) {
        const HINT& h = *rows.At(k);
        const int lo = std::min(h.position, static_cast<int16_t>(h.position + h.width));
        const int wlo = std::min(s.position, s.position + s.width);
        if (std::abs(lo - wlo) <= 3 && std::abs(std::abs(h.width) - std::abs(s.width)) <= 3) return true;
      }
      return false;
    };
    for (const Stem& s : want[name]) {
      ++total;
      const bool ok = has(copy, s);
      found += ok ? 1 : 0;
      foundBuiltIn += has(copy2, s) ? 1 : 0;
      if (!ok) missed += " " + name + (s.vertical ? ":V" : ":H") + std::to_string(s.position) + "/" + std::to_string(s.width);
    }
  }
  EXPECT_EQ(psautohint.fellBack, 0) << report;
  ASSERT_GT(total, 100);
  std::printf("[ stems    ] psautohint (mode 1) finds %d of the %d stems t1disasm reads; the built-in hinter %d\n",
              found, total, foundBuiltIn);
  EXPECT_GE(found * 100, total * 90) << "missed:" << missed;
}

// --- the TrueType autohinter ------------------------------------------------------------

struct TtFixture {
  std::unique_ptr<FONT> font = tthtest::MakeFont(1000);
  TTH_INTERPRETER in;
  TtFixture() {
    tthtest::AddZone(font->tt.bottomZones, 0, 15);
    tthtest::AddZone(font->tt.topZones, 500, 15);
    tthtest::AddZone(font->tt.topZones, 700, 15);
    tthtest::AddStem(font->tt.stemsV, 80, {30, 40, 50, 60});
    tthtest::AddStem(font->tt.stemsH, 70, {30, 40, 50, 60});
    in.SetFont(font.get());
  }
  std::string Hint(GLYPH* g, uint32_t flags) {
    in.SetGlyph(g, nullptr, 0);
    in.SetSize(48);
    in.AutoHint(g, flags);
    return tthtest::Program(in);
  }
};

TEST(TrueTypeAutohint, Cases) {
  TtFixture f;
  // An "n": two equal stems well apart, standing in the baseline zone and
  // reaching the x-height.
  auto n = MakeGlyph({{{50, 0}, {130, 0}, {130, 420}, {370, 420}, {370, 0}, {450, 0}, {450, 500}, {50, 500}}}, 500);
  AddStem(n.get(), true, 50, 80);
  AddStem(n.get(), true, 370, 80);
  AddStem(n.get(), false, 420, 80);
  const std::string p = f.Hint(n.get(), 0);
  // ALIGNH on the side bearing point, the left stem linked from it, the
  // right stem aligned at its left edge.
  EXPECT_NE(p.find("7 8 0; 3 8 0 -1 0; 3 0 1 0 -1; 7 3 0; 3 3 6 0 -1"), std::string::npos) << p;
  // With 0x400 the right stem hangs from the advance point.
  const std::string q = f.Hint(n.get(), 0x400);
  EXPECT_NE(q.find("7 9 0; 3 9 6 -2 -1; 3 6 3 0 -1"), std::string::npos) << q;
  // Stems whose widths differ by more than half the thinner: double links.
  auto uneven = MakeGlyph({{{50, 0}, {130, 0}, {130, 420}, {300, 420}, {300, 0}, {500, 0}, {500, 500}, {50, 500}}}, 550);
  AddStem(uneven.get(), true, 50, 80);
  AddStem(uneven.get(), true, 300, 200);
  EXPECT_NE(f.Hint(uneven.get(), 0).find("5 "), std::string::npos);
  // A stem as wide as a wide glyph makes nothing.
  auto box = MakeGlyph({{{0, 0}, {600, 0}, {600, 100}, {0, 100}}}, 600);
  AddStem(box.get(), true, 0, 600);
  EXPECT_EQ(f.Hint(box.get(), 0), "");
  // No hints, no nodes or a flagged contour: no commands, list untouched.
  auto bare = MakeGlyph({{{0, 0}, {100, 0}, {100, 100}}}, 100);
  f.in.Clear();
  f.in.Add(new TTH_COMMAND_ALIGNH(0, 0));
  f.in.AutoHint(bare.get(), 0);
  EXPECT_EQ(tthtest::Program(f.in), "7 0 0");
  // A single-edge hint in no zone: ALIGNV with rounding 0; the node next
  // to it at the same height gets none; with a tolerance of 0 only points
  // exactly at the edge, with a tolerance they join.
  auto bar = MakeGlyph({{{0, 300}, {100, 300}, {100, 302}, {50, 400}, {0, 302}}}, 100);
  AddStem(bar.get(), false, 300, -20);
  EXPECT_EQ(f.Hint(bar.get(), 0), "8 0 0");
  EXPECT_EQ(f.Hint(bar.get(), 3), "8 0 0; 8 2 0");
  // Two edges at one height: nothing; without 0x800 no interpolation.
  EXPECT_EQ(f.Hint(n.get(), 0).find("13 "), std::string::npos);
  EXPECT_EQ(f.Hint(n.get(), 0).find("14 "), std::string::npos);
  // Without 0x200 no middle delta; with it and no matching TrueType stem
  // the sizes run 9 .. 21 and 22 .. 23.
  auto o = MakeGlyph({{{250, 0}, {50, 0, true}, {50, 250}, {50, 500, true}, {250, 500}, {450, 500, true}, {450, 250},
                       {450, 0, true}},
                      {{250, 97}, {353, 97, true}, {353, 250}, {353, 403, true}, {250, 403}, {147, 403, true},
                       {147, 250}, {147, 97, true}}},
                     500);
  AddStem(o.get(), false, -10, 107);
  EXPECT_EQ(f.Hint(o.get(), 0).find("21 "), std::string::npos);
}

// Output preparation settles a large font's hint status and repairs its
// overlapping stems several glyphs at once: the glyphs' statuses and
// replacement programs, and the count of glyphs left overlapping, are
// those of the same font prepared on one processor.
TEST(HintOverlapRepair, OutputPreparationOnOneProcessorAndOnMany) {
  std::string otf;
  KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
  const FixHintOverlapsHook before = SetFixHintOverlapsHook(&FixHintOverlaps);
  struct Restore {
    FixHintOverlapsHook hook;
    ~Restore() { SetFixHintOverlapsHook(hook); }
  } restore{before};
  // Every glyph hinted by the built-in hinter, its replacement program
  // taken away, and two vertical stems that overlap across its width
  // added, so that every glyph goes to the repair.
  auto prepared = [&](int* overlapping) {
    std::unique_ptr<FONT> font = testsupport::LoadTestFont(otf, 0, testsupport::kWithOutlines);
    EXPECT_NE(font, nullptr);
    if (font == nullptr) return std::string();
    for (int g = 0; g < font->GlyphCount(); ++g) {
      GLYPH* glyph = font->GetGlyph(g);
      if (glyph == nullptr || glyph->Count() == 0) continue;
      AutoHintGlyphStems(glyph, 0, nullptr, 0, 1000, AUTOHINTPARAMS());
      if (glyph->hints != nullptr) glyph->hints->Replacement().SetCount(0);
      SRECT box;
      glyph->GetExactBounds(0, &box, nullptr, 0, 0.0, 0);
      const int half = (box.max.x - box.min.x) / 2;
      AddStem(glyph, true, box.min.x, half + 10);
      AddStem(glyph, true, box.min.x + half - 10, half + 10);
    }
    *overlapping = font->PrepareForOutput(0);
    std::ostringstream out;
    for (int g = 0; g < font->GlyphCount(); ++g) {
      const GLYPH* glyph = font->GetGlyph(g);
      if (glyph == nullptr || glyph->hints == nullptr) continue;
      out << g << " " << glyph->status << ":";
      const DYNARRAY<HINTREPL>& program = glyph->hints->Replacement();
      for (int i = 0; i < program.Count(); ++i)
        out << " " << static_cast<int>(program.At(i)->kind) << "/" << program.At(i)->index;
      out << "\n";
    }
    return out.str();
  };
  // The spread step for a font of this size too.
  struct Spread {
    Spread() { SetSpreadGlyphsFrom(256); }
    ~Spread() { SetSpreadGlyphsFrom(0); }
  } spread256;
  kip::testing::OneProcessorScope one;
  ASSERT_TRUE(one.Narrowed());
  ASSERT_EQ(UsableProcessorCount(), 1);
  int aloneCount = -1, spreadCount = -1;
  const std::string alone = prepared(&aloneCount);
  ASSERT_TRUE(one.Release());
  if (UsableProcessorCount() < 2) std::printf("one processor only: both fonts prepared on the calling thread\n");
  const std::string spread = prepared(&spreadCount);
  EXPECT_EQ(aloneCount, spreadCount);
  EXPECT_TRUE(alone == spread);
  // The repair had work: programs were built again.
  EXPECT_NE(alone.find(" 255/"), std::string::npos);
}

// A hostile outline through both PostScript hinters, the builder and the
// TrueType autohinter: nothing breaks, the outline stays.
TEST(TrueTypeAutohint, HostileOutlinesThroughEveryHinter) {
  ScopedEnginePrefs prefs;
  TtFixture f;
  const std::vector<std::vector<std::vector<P>>> outlines = {
      {{{0, 0}}},
      {{{0, 0}, {0, 0, true}, {0, 0, true}, {0, 0}}},
      {{{-32767, -32767}, {32767, -32767}, {32767, 32767}, {-32767, 32767}}},
      {{{0, 0}, {10, 0}}, {{5, 5}, {5, 5}, {5, 5}}},
  };
  for (const auto& contours : outlines) {
    auto g = MakeGlyph(contours, 100);
    const std::string before = Outline(*g);
    AutoHintGlyphStems(g.get(), 0, nullptr, 0, 1000, AUTOHINTPARAMS());
    FixHintOverlaps(g.get());
    AddStem(g.get(), true, 0, 10);
    AddStem(g.get(), false, 0, 10);
    f.Hint(g.get(), kTthAutohintFlags | 0x100 | 0x400);
    EXPECT_EQ(Outline(*g), before);
  }
}

}  // namespace
}  // namespace eng
