// Stem snaps and PANOSE: the rules' cases as tables on hand-built fonts,
// NimbusSans's Type 1 stems against tests/data/stem_snaps_rule.py, and
// eight installed TrueType fonts against tests/data/panose_rule.py and
// their own OS/2 PANOSE.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/strings.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"

namespace eng {
namespace {

// Checks two measurements a font makes of itself: AutoStemSnaps, which picks the most frequent
// stem widths, and AutoPanose, which fills the ten PANOSE bytes. The table tests build small fonts
// with StemFont or MakePanoseFont, run one measurement and compare the lists or bytes it leaves in
// the font. The tests on installed fonts get their expected values from a script's printed lines,
// where the first word of a line is a tag saying what follows. Tests that use the autohint hook
// share a global counter and must put the earlier hook back.
const std::string kData = KIP_TEST_DATA_DIR;

// Standard output of tests/data/<script> run with args.
std::string RunDataScript(const std::string& script, const std::vector<std::string>& args) {
  // The single quotes keep a path with spaces together as one argument in the shell.
  std::string cmd = std::string(kip::testing::Python()) + " '" + kData + "/" + script + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  std::string out;
  // Only standard output is collected and the exit status is not looked at. A script that fails to
  // start or prints nothing yields an empty string, which the callers notice by asserting that an
  // expected tag or entry exists.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// A master holds its snaps in a plain array, while the number in use stands in the font's info and
// is shared by the masters. Callers therefore pass the two separately, and a count of 0 gives an
// empty vector.
std::vector<int> Snaps(const int32_t* list, int count) { return {list, list + count}; }

// A one-master font with one glyph holding vertical stems of the widths v
// and horizontal stems of the widths h (each as many times as listed).
std::unique_ptr<FONT> StemFont(const std::vector<int>& v, const std::vector<int>& h) {
  auto font = std::make_unique<FONT>(1);
  auto* g = new GLYPH(1);
  g->SetName("a", 0);
  g->hints = new GLYPHHINTS(1);
  for (int w : v) {
    // Every vertical stem gets the same position, so repeated identical rows must each count as a
    // stem; only the width distinguishes the cases.
    HINT row{10, static_cast<int16_t>(w)};
    g->hints->Vertical().Append(&row);
  }
  for (int w : h) {
    HINT row{0, static_cast<int16_t>(w)};
    g->hints->Horizontal().Append(&row);
  }
  font->AppendGlyph(g);
  return font;
}

// Expands pairs of width and count in the order given: {{80, 2}, {84, 1}} becomes 80, 80, 84.
std::vector<int> Repeat(std::initializer_list<std::pair<int, int>> widthTimes) {
  std::vector<int> out;
  for (auto [w, n] : widthTimes) out.insert(out.end(), n, w);
  return out;
}

TEST(AutoStemSnaps, Cases) {
  std::vector<int> twentyWidths;  // 40, 60, ... 420, the first most often
  // Width 40 goes in twenty times, 60 nineteen times, down to 420 once, so the frequency order is
  // also the ascending order. The limit of 20 / 5 = 4 then leaves 40, 60, 80 and 100.
  for (int i = 0; i < 20; ++i) twentyWidths.insert(twentyWidths.end(), 20 - i, 40 + 20 * i);
  // 10 five times, then 600 distinct widths from 100 on, then 5 three
  // times: 5 comes after the 512th distinct width and is not counted.
  std::vector<int> manyWidths(5, 10);
  // With maxV 6 the taken widths are 10 and 100 to 104. 101 and 103 lie only 1 unit above a kept
  // width, which is 10's threshold, so 10, 100, 102 and 104 remain.
  for (int i = 0; i < 600; ++i) manyWidths.push_back(100 + i);
  // Three occurrences would rank 5 right behind 10 if it were counted, so its absence from the
  // expected list proves the limit on distinct widths.
  manyWidths.insert(manyWidths.end(), 3, 5);
  std::vector<int> ttr = Repeat({{80, 20}, {84, 6}, {86, 5}});
  // Twelve widths that occur once bring the distinct count to 15, which allows 15 / 5 = 3 snaps.
  // 80, 84 and 86 are taken by frequency, and 84 then drops out because it is only 4 units from
  // 80.
  for (int w = 100; w <= 210; w += 10) ttr.push_back(w);
  struct Case {
    const char* what;
    std::vector<int> v, h;
    // Passed as the third argument of AutoStemSnaps, the limit for vertical stems. The limit for
    // horizontal stems stays at 6 in every case.
    int maxV;
    std::vector<int> snapV, snapH;
  } cases[] = {
      // 80's threshold is 5: 84 lies too close, 86 is kept (15 widths: 3 taken).
      {"threshold", ttr, {}, 6, {80, 86}, {}},
      // 20 distinct widths give at most 20 / 5 snaps; after the first they ascend.
      {"a fifth of the widths", twentyWidths, {}, 6, {40, 60, 80, 100}, {}},
      {"maxV", twentyWidths, {}, 2, {40, 60}, {}},
      {"maxV 0", twentyWidths, {}, 0, {}, {}},
      // Sixteen stems are too few; seventeen of one width give one snap.
      {"sixteen", Repeat({{80, 16}}), Repeat({{30, 16}}), 6, {}, {}},
      {"one width", Repeat({{80, 17}}), Repeat({{30, 300}}), 6, {80}, {30}},
      // Ghosts (-20, -21) are no horizontal stems; width 0 is no stem.
      {"ghosts", Repeat({{0, 30}, {-20, 20}}), Repeat({{-20, 20}, {-21, 20}, {25, 5}}), 6, {20}, {}},
      // Widths of either sign count as their absolute value.
      {"signs", Repeat({{-90, 10}, {90, 10}}), {}, 6, {90}, {}},
      // Only 512 distinct widths are counted.  10's threshold is 1.
      {"over 512 widths", manyWidths, {}, 6, {10, 100, 102, 104}, {}},
  };
  for (const Case& c : cases) {
    auto font = StemFont(c.v, c.h);
    const MASTERINFO& m0 = font->masters.Get(0);
    // m0 is a reference into the font, so the standard widths must be copied before the call. When
    // no snap is found they are expected to keep these values; otherwise the first snap, the most
    // frequent width, replaces them.
    const int stdHW = m0.stdHW, stdVW = m0.stdVW;
    font->AutoStemSnaps(0, 6, c.maxV, 0);
    EXPECT_EQ(Snaps(m0.stemSnapV, font->info.stemSnapVCount), c.snapV) << c.what;
    EXPECT_EQ(Snaps(m0.stemSnapH, font->info.stemSnapHCount), c.snapH) << c.what;
    EXPECT_EQ(m0.stdVW, c.snapV.empty() ? stdVW : c.snapV[0]) << c.what;
    EXPECT_EQ(m0.stdHW, c.snapH.empty() ? stdHW : c.snapH[0]) << c.what;
  }
}

TEST(AutoStemSnaps, TrueTypeStemsLinksAndMasters) {
  // The twelve single widths are filler: with 80, 100 and 120 they make 15 distinct widths, enough
  // for three snaps. 80 leads by frequency, and the other two follow in ascending order although
  // 120 is listed first.
  auto font = StemFont(Repeat({{80, 20}, {120, 5}, {100, 5}, {7, 1}, {8, 1}, {9, 1}, {11, 1}, {13, 1}, {15, 1},
                               {17, 1}, {19, 1}, {21, 1}, {23, 1}, {25, 1}, {27, 1}}),
                       Repeat({{30, 20}}));
  font->info.unitsPerEm = 1000;
  // A stem of width 80 is already in the TrueType list under its own name. The run must keep it
  // and add only 100 and 120, named after their direction and width.
  TTSTEM existing(80, 1000);
  existing.SetName("stem");
  font->tt.stemsV.Append(&existing);
  font->AutoStemSnaps(0, 6, 6, 0);
  EXPECT_EQ(Snaps(font->masters.Get(0).stemSnapV, font->info.stemSnapVCount), (std::vector<int>{80, 100, 120}));
  ASSERT_EQ(font->tt.stemsV.Count(), 3);
  EXPECT_STREQ(font->tt.stemsV.At(0)->name, "stem");
  EXPECT_EQ(font->tt.stemsV.At(1)->width, 100);
  EXPECT_STREQ(font->tt.stemsV.At(1)->name, "X: 100");
  EXPECT_STREQ(font->tt.stemsV.At(2)->name, "X: 120");
  ASSERT_EQ(font->tt.stemsH.Count(), 1);
  EXPECT_STREQ(font->tt.stemsH.At(0)->name, "Y: 30");
  // Run again: nothing new.
  font->AutoStemSnaps(0, 6, 6, 0);
  EXPECT_EQ(font->tt.stemsV.Count(), 3);

  // Links count as the stems they resolve to; horizontal ghost links not.
  auto linked = std::make_unique<FONT>(1);
  auto* g = new GLYPH(1);
  // The rectangle is 70 wide and 40 high. A vertical link from node 0 to node 1 resolves to x 70 -
  // 0 = 70, and a horizontal link from node 1 to node 2 to y 40 - 0 = 40.
  const SPOINT pts[4] = {{0, 0}, {70, 0}, {70, 40}, {0, 40}};
  for (int i = 0; i < 4; ++i) {
    NODE n(1, i == 0 ? kNodeMove : kNodeLine, &pts[i]);
    g->AppendNode(&n);
  }
  g->hints = new GLYPHHINTS(1);
  // Seventeen is the smallest number of stems that gives a snap, so each direction just qualifies
  // through its real links.
  for (int i = 0; i < 17; ++i) {
    // A second index of -1 names no node and marks the ghost link. Seventeen of these stand beside
    // the real horizontal links, and the expected list must still hold 40 alone.
    const HINTLINK v{0, 1}, h{1, 2}, ghost{1, -1};
    g->hints->LinksFor(false).Append(&v);
    g->hints->LinksFor(true).Append(&h);
    g->hints->LinksFor(true).Append(&ghost);
  }
  linked->AppendGlyph(g);
  linked->AutoStemSnaps(0, 6, 6, 0);
  EXPECT_EQ(Snaps(linked->masters.Get(0).stemSnapV, linked->info.stemSnapVCount), (std::vector<int>{70}));
  EXPECT_EQ(Snaps(linked->masters.Get(0).stemSnapH, linked->info.stemSnapHCount), (std::vector<int>{40}));

  // Two masters: each master takes its own width of the chosen rows,
  // chosen by the widths of the measured master.
  auto two = std::make_unique<FONT>(1);
  // The added axis gives the font a second master, which is why the glyph and its hints below are
  // built for two.
  ASSERT_TRUE(two->design->AddAxis("Weight"));
  auto* t = new GLYPH(2);
  t->hints = new GLYPHHINTS(2);
  for (int i = 0; i < 17; ++i) {
    // A hint row holds one HINT per master. Master 0 has 80 in each row, while master 1 has 120
    // ten times and 130 seven times. Measuring master 1 picks a 120 row, and master 0 takes the 80
    // from that same row.
    HINT row[2] = {{0, 80}, {0, static_cast<int16_t>(i < 10 ? 120 : 130)}};
    t->hints->Vertical().Append(row);
  }
  two->AppendGlyph(t);
  two->AutoStemSnaps(1, 6, 6, 0);
  EXPECT_EQ(Snaps(two->masters.Get(0).stemSnapV, two->info.stemSnapVCount), (std::vector<int>{80}));
  EXPECT_EQ(Snaps(two->masters.Get(1).stemSnapV, two->info.stemSnapVCount), (std::vector<int>{120}));
}

int g_hinted = 0;
int AddStem(GLYPH* glyph, int master, GLYPH* const*, int, int em, const int32_t*) {
  ++g_hinted;
  glyph->hints = new GLYPHHINTS(glyph->Masters());
  // Append reads one HINT per master, so the row is larger than these tests need; entries other
  // than the measured master's stay zero.
  HINT row[16] = {};
  row[master] = HINT{0, static_cast<int16_t>(em / 10)};
  for (int i = 0; i < 17; ++i) glyph->hints->Vertical().Append(row);
  return 0;
}

TEST(AutoStemSnaps, RefusesBadArgumentsAndAutohintsThroughTheHook) {
  auto font = StemFont(Repeat({{80, 20}}), {});
  auto* bare = new GLYPH(1);
  font->AppendGlyph(bare);
  // Each triple is master, horizontal limit and vertical limit. A one-master font has no master 1
  // or -1, and limits of -1 and 13 are refused in either direction.
  const std::array<int, 3> bad[] = {{1, 6, 6}, {-1, 6, 6}, {0, -1, 6}, {0, 13, 6}, {0, 6, -1}, {0, 6, 13}};
  for (const auto& b : bad) EXPECT_THROW(font->AutoStemSnaps(b[0], b[1], b[2], 0), Error) << b[0] << b[1] << b[2];
  // Without an autohinter: "not available", nothing changed.
  font->info.stemSnapVCount = 1;
  // Setting a hook returns the one in force before, which is kept so that the end of the test can
  // restore it for other tests.
  const GlyphAutoHintHook before = SetGlyphAutoHintHook(nullptr);
  try {
    font->AutoStemSnaps(0, 6, 6, 1);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), kErrNotAvailable);
  }
  EXPECT_EQ(font->info.stemSnapVCount, 1);

  // With one: only the glyph without hints is hinted, and its hints go
  // again after the measurement.
  SetGlyphAutoHintHook(AddStem);
  g_hinted = 0;
  font->info.unitsPerEm = 1000;
  font->AutoStemSnaps(0, 6, 6, 1);
  EXPECT_EQ(g_hinted, 1);
  EXPECT_EQ(bare->hints, nullptr);
  // The hinted glyph adds seventeen stems of 100, but the first glyph's twenty of 80 are more
  // frequent. Two distinct widths give a single snap, so 80 wins.
  EXPECT_EQ(Snaps(font->masters.Get(0).stemSnapV, font->info.stemSnapVCount), (std::vector<int>{80}));
  EXPECT_EQ(font->info.stemSnapVCount, 1);
  // Emptying the list leaves the hints object in place, yet the glyph now counts as one without
  // hints. Both glyphs go through the hook, the counter rises from 1 to 3, and only stems of 100
  // are left to measure.
  font->GetGlyph(0)->hints->Vertical().RemoveAll();
  font->AutoStemSnaps(0, 6, 6, 1);
  EXPECT_EQ(g_hinted, 3);
  EXPECT_EQ(Snaps(font->masters.Get(0).stemSnapV, font->info.stemSnapVCount), (std::vector<int>{100}));
  SetGlyphAutoHintHook(before);
}

// --- PANOSE -------------------------------------------------------------------

struct PanoseFont {
  const char* weightName = "Regular";
  int styleFlags = 64;
  std::vector<std::pair<const char*, int>> widths = {{"M", 830}, {"H", 760}};
  int em = 1000;
  // A stemH of 0 means that the font gets no snaps at all, which leaves the contrast byte 0. A
  // stemV of 0 beside a nonzero stemH is a real case with one snap in each direction.
  int stemH = 0, stemV = 0;
  int xHeight = 500, capHeight = 700;
};

std::unique_ptr<FONT> MakePanoseFont(const PanoseFont& p) {
  auto font = std::make_unique<FONT>(1);
  AssignString(&font->info.weightName, p.weightName);
  font->info.styleFlags = static_cast<uint16_t>(p.styleFlags);
  font->info.unitsPerEm = static_cast<uint16_t>(p.em);
  for (auto [name, w] : p.widths) {
    auto* g = new GLYPH(1);
    g->SetName(name, 0);
    g->Metrics(0).x = static_cast<int16_t>(w);
    font->AppendGlyph(g);
  }
  MASTERINFO& m = font->masters.Get(0);
  if (p.stemH != 0) {
    m.stemSnapH[0] = p.stemH;
    m.stemSnapV[0] = p.stemV;
    font->info.stemSnapHCount = font->info.stemSnapVCount = 1;
  }
  m.xHeight = p.xHeight;
  m.capHeight = p.capHeight;
  return font;
}

TEST(AutoPanose, Cases) {
  struct Case {
    const char* what;
    PanoseFont font;
    // The cases vary byte 2 by weight, 3 by proportion, 4 by stem contrast, 7 by the italic flag
    // and 9 by x height against cap height. The remaining bytes have the same expected value
    // throughout.
    uint8_t bytes[10];
    int fixedPitch;
  } cases[] = {
      {"regular", {}, {2, 0, 5, 4, 0, 0, 0, 2, 0, 4}, 0},
      {"light counts as regular", {.weightName = "Light"}, {2, 0, 5, 4, 0, 0, 0, 2, 0, 4}, 0},
      {"bold flag", {.styleFlags = 0x20}, {2, 0, 8, 4, 0, 0, 0, 2, 0, 4}, 0},
      {"black with the bold flag", {.weightName = "Black", .styleFlags = 0x20}, {2, 0, 9, 4, 0, 0, 0, 2, 0, 4}, 0},
      {"medium", {.weightName = "Medium"}, {2, 0, 6, 4, 0, 0, 0, 2, 0, 4}, 0},
      {"no weight name", {.weightName = nullptr}, {2, 0, 5, 4, 0, 0, 0, 2, 0, 4}, 0},
      {"italic", {.styleFlags = 1}, {2, 0, 5, 4, 0, 0, 0, 9, 0, 4}, 0},
      {"H far narrower", {.widths = {{"M", 820}, {"H", 700}}}, {2, 0, 5, 3, 0, 0, 0, 2, 0, 4}, 0},
      {"condensed", {.widths = {{"M", 300}, {"H", 200}}}, {2, 0, 5, 8, 0, 0, 0, 2, 0, 4}, 0},
      {"modern", {.widths = {{"M", 600}, {"H", 500}}}, {2, 0, 5, 6, 0, 0, 0, 2, 0, 4}, 0},
      {"expanded", {.widths = {{"M", 1100}, {"H", 500}}}, {2, 0, 5, 5, 0, 0, 0, 2, 0, 4}, 0},
      {"very expanded", {.widths = {{"M", 1300}, {"H", 500}}}, {2, 0, 5, 7, 0, 0, 0, 2, 0, 4}, 0},
      // em 2048: 1700 x 1000 / 2048 = 830.
      {"em 2048", {.widths = {{"M", 1700}, {"H", 1600}}, .em = 2048}, {2, 0, 5, 4, 0, 0, 0, 2, 0, 4}, 0},
      {"no M", {.widths = {{"N", 800}, {"H", 700}}}, {2, 0, 5, 0, 0, 0, 0, 2, 0, 4}, 0},
      {"em 0", {.em = 0}, {2, 0, 5, 0, 0, 0, 0, 2, 0, 4}, 0},
      {"monospaced", {.widths = {{"M", 600}, {"H", 600}, {"i", 600}}}, {2, 0, 5, 9, 0, 0, 0, 2, 0, 4}, 1},
      // Zero widths say nothing about the pitch.
      {"zero widths", {.widths = {{".null", 0}, {"M", 600}, {"space", 0}, {"H", 600}}}, {2, 0, 5, 9, 0, 0, 0, 2, 0, 4}, 1},
      {"all zero", {.widths = {{"a", 0}, {"b", 0}}}, {2, 0, 5, 9, 0, 0, 0, 2, 0, 4}, 1},
      {"no glyphs", {.widths = {}}, {2, 0, 5, 9, 0, 0, 0, 2, 0, 4}, 1},
      {"contrast", {.stemH = 30, .stemV = 100}, {2, 0, 5, 4, 8, 0, 0, 2, 0, 4}, 0},
      {"no contrast", {.stemH = 100, .stemV = 90}, {2, 0, 5, 4, 2, 0, 0, 2, 0, 4}, 0},
      {"stem V 0", {.stemH = 100, .stemV = 0}, {2, 0, 5, 4, 2, 0, 0, 2, 0, 4}, 0},
      {"small x height", {.xHeight = 400, .capHeight = 1000}, {2, 0, 5, 4, 0, 0, 0, 2, 0, 2}, 0},
      {"middle x height", {.xHeight = 600, .capHeight = 1000}, {2, 0, 5, 4, 0, 0, 0, 2, 0, 3}, 0},
      {"no cap height", {.capHeight = 0}, {2, 0, 5, 4, 0, 0, 0, 2, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    auto font = MakePanoseFont(c.font);
    // Filling the bytes with 77, which no case expects, shows that AutoPanose writes all ten,
    // including those that come out as 0.
    std::fill(font->info.panose, font->info.panose + 10, 77);
    font->AutoPanose();
    EXPECT_EQ(std::vector<int>(font->info.panose, font->info.panose + 10), std::vector<int>(c.bytes, c.bytes + 10))
        << c.what;
    EXPECT_EQ(font->info.isFixedPitch, c.fixedPitch) << c.what;
    EXPECT_EQ(font->modified, 1) << c.what;
  }
}

// --- installed fonts --------------------------------------------------------

TEST(FontStemsOnFonts, NimbusSansStemSnapsFollowTheRule) {
  std::string t1, otf, disasm;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
  KIP_REQUIRE_TOOL(disasm, "t1disasm");
  auto font = testsupport::LoadTestFont(otf, 0, 0);
  ASSERT_NE(font, nullptr);
  std::istringstream in(RunDataScript("stem_snaps_rule.py", {disasm, t1, otf}));
  std::map<std::string, std::vector<int>> want;
  GLYPH* glyph = nullptr;
  int hinted = 0;
  std::string line;
  // The lines are read in order: G selects a glyph and gives it fresh hints, and the H and V lines
  // after it add position and width to that glyph. Any other tag collects a list of numbers under
  // its own name, with "-" stored as -1.
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string tag;
    f >> tag;
    if (tag == "G") {
      std::string name;
      f >> name;
      glyph = font->GlyphByExactName(name.c_str());
      ASSERT_NE(glyph, nullptr) << name;
      glyph->hints = new GLYPHHINTS(1);
      ++hinted;
    } else if (tag == "H" || tag == "V") {
      HINT row;
      f >> row.position >> row.width;
      (tag == "H" ? glyph->hints->Horizontal() : glyph->hints->Vertical()).Append(&row);
    } else {
      std::string v;
      while (f >> v) want[tag].push_back(v == "-" ? -1 : std::stoi(v));
    }
  }
  // A script that stops early could leave few hints and still print some result, so a minimum
  // number of glyphs is required before anything is compared.
  ASSERT_GT(hinted, 800);
  // Looking up a missing tag in want creates an empty list, so this check must come before the
  // comparisons and the indexing of FONT below.
  ASSERT_EQ(want.count("FONT"), 1u) << "oracle failed";
  font->AutoStemSnaps(0, 6, 6, 0);
  const MASTERINFO& m0 = font->masters.Get(0);
  EXPECT_EQ(Snaps(m0.stemSnapH, font->info.stemSnapHCount), want["SNAPH"]);
  EXPECT_EQ(Snaps(m0.stemSnapV, font->info.stemSnapVCount), want["SNAPV"]);
  EXPECT_EQ((std::vector<int>{m0.stdHW, m0.stdVW}), want["STD"]);
  std::vector<int> ttH, ttV;
  for (int i = 0; i < font->tt.stemsH.Count(); ++i) ttH.push_back(font->tt.stemsH.At(i)->width);
  for (int i = 0; i < font->tt.stemsV.Count(); ++i) ttV.push_back(font->tt.stemsV.At(i)->width);
  EXPECT_EQ(ttH, want["TTH"]);
  EXPECT_EQ(ttV, want["TTV"]);
  // The font's own values, beside: its StdHW comes from the cross bars,
  // while the rule's most frequent horizontal stem is the 20-unit
  // edge stem at the baseline and cap height.
  std::printf("NimbusSans: stdHW %d stdVW %d; the Type 1 font's StdHW %d StdVW %d\n", m0.stdHW, m0.stdVW,
              want["FONT"][0], want["FONT"][1]);
}

// What the script reports for one font: the style flags and weight name to feed in, the bytes the
// rule expects and the bytes stored in the font's OS/2 table.
struct PanoseWant {
  int styleFlags = 0;
  std::string weightName;
  std::vector<int> rule, os2;
};

const std::vector<std::string> kPanoseFonts = {
    "DejaVuSans.ttf",          "DejaVuSans-Bold.ttf",    "DejaVuSansMono.ttf",        "DejaVuSerif.ttf",
    "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf", "LiberationMono-Regular.ttf"};

// The fixture's answers for every font, from one run of the script.
const std::map<std::string, PanoseWant>& PanoseFixture() {
  // The static local runs the script once, on first use, and later tests read the same map. Fonts
  // that are not installed are left out of the arguments and so get no entry.
  static const std::map<std::string, PanoseWant> fixture = [] {
    std::map<std::string, PanoseWant> out;
    std::vector<std::string> paths;
    for (const std::string& f : kPanoseFonts) {
      const std::string p = kip::testing::FindFont(f);
      if (!p.empty()) paths.push_back(p);
    }
    if (paths.empty()) return out;
    std::istringstream in(RunDataScript("panose_rule.py", paths));
    std::string line, file;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string tag;
      f >> tag;
      // The entry is looked up before an F line changes the file name, so the lines after the F
      // line are the ones that fill the new font's entry. The name must match the test parameter,
      // which is the key used for the lookup.
      PanoseWant& w = out[file];
      if (tag == "F") {
        f >> file;
      } else if (tag == "W") {
        f >> w.styleFlags;
        // The weight name is the rest of the line after the flags, so a name of several words is
        // kept whole.
        std::getline(f >> std::ws, w.weightName);
      } else {
        int v;
        while (f >> v) (tag == "R" ? w.rule : w.os2).push_back(v);
      }
    }
    return out;
  }();
  return fixture;
}

class AutoPanoseOnFonts : public ::testing::TestWithParam<std::string> {};

TEST_P(AutoPanoseOnFonts, FollowsTheRuleAndTheFontsOwnBytes) {
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam());
  const auto it = PanoseFixture().find(GetParam());
  ASSERT_NE(it, PanoseFixture().end()) << "oracle failed";
  const PanoseWant& want = it->second;
  auto font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  // Weight name and style flags come from the script's answer, so the rule and AutoPanose work
  // from the same input.
  AssignString(&font->info.weightName, want.weightName.c_str());
  font->info.styleFlags = static_cast<uint16_t>(want.styleFlags);
  // Heights must be measured first, because AutoPanose derives the x height byte from the master's
  // xHeight and capHeight and gives 0 there when the cap height is 0.
  font->AutoHeights(0, 15);
  font->AutoPanose();
  const std::vector<int> got(font->info.panose, font->info.panose + 10);
  EXPECT_EQ(got, want.rule);
  // The length is asserted before bytes 3, 7 and 9 are read from the list.
  ASSERT_EQ(want.os2.size(), 10u);
  // Letterform and x height agree with the font's own bytes; so does the
  // proportion, except where the rule's M width bands differ from the
  // designer's choice (LiberationSans: 4 against 3; DejaVuSerif: 3 against 5).
  EXPECT_EQ(got[7], want.os2[7]);
  EXPECT_EQ(got[9], want.os2[9]);
  // A prefix test that covers the regular, bold and italic faces but not LiberationMono, whose
  // proportion byte must match its own table.
  const bool liberationSans = GetParam().rfind("LiberationSans", 0) == 0;
  // For the known differences both sides are pinned to exact values, so a change in either the
  // installed font or the rule shows up.
  if (liberationSans) {
    EXPECT_EQ(want.os2[3], 4);
    EXPECT_EQ(got[3], 3);
  } else if (GetParam() == "DejaVuSerif.ttf") {
    EXPECT_EQ(want.os2[3], 3);
    EXPECT_EQ(got[3], 5);
  } else {
    EXPECT_EQ(got[3], want.os2[3]);
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, AutoPanoseOnFonts, ::testing::ValuesIn(kPanoseFonts),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n;
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so DejaVuSans-Bold.ttf becomes DejaVuSans_Bold_ttf. The cast
                           // matters because isalnum is undefined for negative char values.
                           for (char c : info.param) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

}  // namespace
}  // namespace eng
