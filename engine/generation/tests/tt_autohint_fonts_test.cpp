// TrueType autohinting through the TrueType build: NimbusSans (cubic
// outlines) and Liberation Sans (its instructions stripped: only outlines
// are loaded) are built with autohinting.  The outlines are exactly those
// of the unhinted build; FreeType's v35 interpreter loads every glyph at 9
// to 24 ppem pedantically; "n"'s two stems come out equal in pixels and
// its feet and "x"'s top sit on whole pixels; ots-sanitize passes.
// ttfautohint, run on the same unhinted build, is measured beside.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/export_options.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "kip/engine/hinting/tth_build.h"
#include "kip/testing/oracles.h"
#include "support/build_oracle.h"
#include "support/test_font.h"

namespace eng {
namespace {

// Builds fonts with autohinting in memory, writes them to temporary files and checks them against
// FreeType, fontTools and ots-sanitize. Face opens a file in a FreeType library of its own and
// flattens outlines into number lists; Measure uses these to count even stems and edges on whole
// pixels from 9 to 24 ppem. AutohintFont compares a hinted build with an unhinted one glyph by
// glyph, while the last test recomputes hdmx, LTSH and VDMX values from FreeType's own results.
// The installed TthGenerationServices are shared state: each test saves them before
// InstallAutohinting and puts them back after its builds.
struct Face {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  explicit Face(const std::string& path) {
    if (FT_Init_FreeType(&lib) != 0) return;
    FT_UInt version = TT_INTERPRETER_VERSION_35;
    // The interpreter version belongs to this library's TrueType driver, so one Face can switch to
    // another version without affecting the rest.
    FT_Property_Set(lib, "truetype", "interpreter-version", &version);
    // If the file cannot be opened, face stays null; callers test for that before they load
    // glyphs.
    FT_New_Face(lib, path.c_str(), 0, &face);
  }
  ~Face() {
    // The face goes first: FT_Done_FreeType destroys the faces its library still has, and
    // releasing one afterwards would touch freed memory.
    if (face != nullptr) FT_Done_Face(face);
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
  // The outline (points with their on-curve flag, contour ends) at a size
  // (0: unscaled).
  std::vector<long> Points(FT_UInt glyph, int ppem, FT_Int32 flags, int* error = nullptr) {
    // Point p takes entries 3p (x), 3p + 1 (y) and 3p + 2 (on-curve flag), and the contour ends
    // follow the last triple. Comparing two such lists therefore compares coordinates, point kinds
    // and contour structure at once. A failed load gives an empty list.
    std::vector<long> out;
    if (ppem > 0) FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
    const int e = FT_Load_Glyph(face, glyph, flags | (ppem == 0 ? FT_LOAD_NO_SCALE : 0) | FT_LOAD_NO_BITMAP);
    if (error != nullptr) *error = e;
    if (e != 0) return out;
    const FT_Outline& o = face->glyph->outline;
    for (int i = 0; i < o.n_points; ++i) {
      out.push_back(o.points[i].x);
      out.push_back(o.points[i].y);
      out.push_back(o.tags[i] & 1);
    }
    for (int c = 0; c < o.n_contours; ++c) out.push_back(o.contours[c]);
    return out;
  }
};

// A list from Face::Points does not tell where its triples stop and its contour ends begin, so
// callers take the number of points from here. A glyph that fails to load counts as having none.
int FtPointCount(Face& f, FT_UInt glyph) {
  if (FT_Load_Glyph(f.face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return 0;
  return f.face->glyph->outline.n_points;
}

// sizes counts the sizes measured, and edges counts each foot or top once per size, so equalStems
// is to be read against sizes and wholePixels against edges.
struct Figures {
  int equalStems = 0, sizes = 0, wholePixels = 0, edges = 0;
  int equalThree = 0;  // sizes at which "m"'s three stems are equal and evenly spaced
};

// The on-curve points of a glyph on the baseline, left to right.
std::vector<int> Feet(const std::vector<long>& unscaled, size_t points) {
  std::vector<int> feet;
  // The first bound keeps contour ends from being read as coordinates: with 10 points the last
  // triple starts at 27, and 30 is already past them. The second covers a list left empty by a
  // failed load.
  for (size_t i = 0; i + 2 < 3 * points && i + 2 < unscaled.size(); i += 3)
    if (unscaled[i + 1] == 0 && unscaled[i + 2] == 1) feet.push_back(static_cast<int>(i / 3));
  // Points come in contour order, which says nothing about position, so they are sorted by their
  // unscaled x. Neighbors in the result are then the two sides of one stem.
  std::sort(feet.begin(), feet.end(), [&](int a, int b) { return unscaled[3 * a] < unscaled[3 * b]; });
  return feet;
}

// "n"'s feet (the four on-curve points on the baseline) and "x"'s top at
// each size from 9 to 24.
Figures Measure(Face& f) {
  Figures r;
  const FT_UInt n = FT_Get_Char_Index(f.face, 'n'), x = FT_Get_Char_Index(f.face, 'x');
  const std::vector<long> un = f.Points(n, 0, FT_LOAD_NO_HINTING);
  const std::vector<long> ux = f.Points(x, 0, FT_LOAD_NO_HINTING);
  std::vector<int> feet, tops;
  long top = -100000;
  // The points' triples come first, the contour ends after them.
  const size_t xPoints = 3 * static_cast<size_t>(FtPointCount(f, x));
  // The highest y is taken over all points, curve controls included, but only on-curve points at
  // that height become tops below.
  for (size_t i = 0; i + 2 < xPoints && i + 2 < ux.size(); i += 3) top = std::max(top, ux[i + 1]);
  const size_t nPoints = 3 * static_cast<size_t>(FtPointCount(f, n));
  for (size_t i = 0; i + 2 < nPoints && i + 2 < un.size(); i += 3)
    if (un[i + 1] == 0 && un[i + 2] == 1) feet.push_back(static_cast<int>(i / 3));
  std::sort(feet.begin(), feet.end(), [&](int a, int b) { return un[3 * a] < un[3 * b]; });
  for (size_t i = 0; i + 2 < xPoints && i + 2 < ux.size(); i += 3)
    if (ux[i + 1] == top && ux[i + 2] == 1) tops.push_back(static_cast<int>(i / 3));
  const FT_UInt m = FT_Get_Char_Index(f.face, 'm');
  const std::vector<int> mFeet = Feet(f.Points(m, 0, FT_LOAD_NO_HINTING), static_cast<size_t>(FtPointCount(f, m)));
  // Without exactly four feet the stems cannot be paired, and all figures stay 0. AutohintFont
  // expects 16 sizes, so this shows up as a failure and not as an empty success.
  if (feet.size() != 4) return r;
  for (int ppem = 9; ppem <= 24; ++ppem) {
    // Point indices found in the unscaled outline stay valid here, since hinting moves points
    // without renumbering them. FT_LOAD_NO_AUTOHINT keeps FreeType's own autohinter out, so what
    // is measured comes from the font's instructions.
    const std::vector<long> hn = f.Points(n, ppem, FT_LOAD_TARGET_MONO | FT_LOAD_NO_AUTOHINT);
    const std::vector<long> hx = f.Points(x, ppem, FT_LOAD_TARGET_MONO | FT_LOAD_NO_AUTOHINT);
    // Rounds 26.6 coordinates, 64 units to a pixel, to the nearest pixel: 95 gives 1 and 96 gives
    // 2.
    auto px = [&](int p) { return (hn[3 * p] + 32) >> 6; };
    ++r.sizes;
    // Feet 0 and 1 bound the left stem, feet 2 and 3 the right one. Feet at pixels 1, 3, 7 and 9
    // give a width of 2 for both.
    if (px(feet[1]) - px(feet[0]) == px(feet[3]) - px(feet[2])) ++r.equalStems;
    if (mFeet.size() == 6) {
      const std::vector<long> hm = f.Points(m, ppem, FT_LOAD_TARGET_MONO | FT_LOAD_NO_AUTOHINT);
      auto mx = [&](int i) { return (hm[3 * mFeet[i]] + 32) >> 6; };
      // Compares the three widths, then the distances between the left edges. Feet at 1, 2, 5, 6,
      // 9, 10 pass with widths of 1 and steps of 4; with the last two at 10 and 11 the steps are 4
      // and 5, and the size does not count.
      if (mx(1) - mx(0) == mx(3) - mx(2) && mx(3) - mx(2) == mx(5) - mx(4) && mx(2) - mx(0) == mx(4) - mx(2))
        ++r.equalThree;
    }
    for (int p : feet) {
      ++r.edges;
      // A multiple of 64 is a whole pixel in 26.6 units, so y = 448 is exactly 7 pixels while 450
      // is not.
      if (hn[3 * p + 1] % 64 == 0) ++r.wholePixels;
    }
    for (int p : tops) {
      ++r.edges;
      if (static_cast<size_t>(3 * p + 1) < hx.size() && hx[3 * p + 1] % 64 == 0) ++r.wholePixels;
    }
  }
  return r;
}

// mThreeStems: "m"'s stems are of one width and evenly spaced, so the
// three-stem rule (on by default) must keep them so at every size.
TthGenerationServices InstallAutohintingForTest() {
  // Has to be read before the next call replaces the services. The caller owes an
  // InstallTthGenerationServices with the returned value once its builds are done.
  const TthGenerationServices saved = InstalledTthGenerationServices();
  InstallAutohinting();
  return saved;
}

void AutohintFont(const char* file, bool mThreeStems = false) {
  std::string path, ttfautohint;
  KIP_REQUIRE_FONT(path, file);
  KIP_REQUIRE_TOOL(ttfautohint, "ttfautohint");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  const TthGenerationServices saved = InstalledTthGenerationServices();
  InstallAutohinting();
  testsupport::BuildResult hinted = testsupport::BuildToMemory(font.get(), TTB_UNICODE | TTB_HINTING | TTB_AUTOHINT);
  // Restored before the first assertion on the build, because a failed ASSERT returns from the
  // function at once and would leave autohinting installed for later tests.
  InstallTthGenerationServices(saved);
  ASSERT_EQ(hinted.status, 0);
  // The unhinted build starts from a second load, so nothing the first build may have changed in
  // its FONT can enter the comparison.
  std::unique_ptr<FONT> again = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
  testsupport::BuildResult plain = testsupport::BuildToMemory(again.get(), TTB_UNICODE);
  ASSERT_EQ(plain.status, 0);
  const std::string hintedPath = testsupport::WriteTemp(hinted.bytes), plainPath = testsupport::WriteTemp(plain.bytes);
  EXPECT_EQ(testsupport::OtsProblems(hintedPath), "");
  int unhintedReports = 0;
  for (const std::string& m : hinted.messages)
    if (m.find("hinting left out") != std::string::npos) ++unhintedReports;

  Face h(hintedPath), u(plainPath);
  ASSERT_NE(h.face, nullptr);
  ASSERT_NE(u.face, nullptr);
  // The loop below uses one glyph index for both fonts, which makes sense only if they hold the
  // same number of glyphs.
  ASSERT_EQ(h.face->num_glyphs, u.face->num_glyphs);
  int changed = 0, errors = 0, withInstructions = 0, withOutline = 0;
  for (FT_UInt g = 0; g < static_cast<FT_UInt>(h.face->num_glyphs); ++g) {
    const std::vector<long> a = h.Points(g, 0, FT_LOAD_NO_HINTING), b = u.Points(g, 0, FT_LOAD_NO_HINTING);
    // The counter rises only when the outlines differ; it counts every difference, but only the
    // first five are printed.
    if (a != b && ++changed <= 5) ADD_FAILURE() << file << ": glyph " << g << "'s outline changed by hinting";
    for (int ppem = 9; ppem <= 24; ++ppem) {
      int e = 0;
      // Pedantic loading makes FreeType report faulty instructions as errors where it would
      // otherwise tolerate them. Only the error matters here, so the points are dropped.
      h.Points(g, ppem, FT_LOAD_PEDANTIC | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_MONO, &e);
      if (e != 0 && ++errors <= 5) ADD_FAILURE() << file << ": glyph " << g << " at " << ppem << ": FreeType error " << e;
    }
  }
  // Simple glyphs given instructions, by fontTools (composites keep their
  // components and are not autohinted).
  const std::string counted = kip::testing::RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\ng = f['glyf']\n"
      "s = [n for n in f.getGlyphOrder() if g[n].numberOfContours > 0]\n"
      "print(sum(1 for n in s if hasattr(g[n], 'program') and len(g[n].program.getBytecode()) > 0), len(s))\n",
      {hintedPath});
  {
    std::istringstream in(counted);
    in >> withInstructions >> withOutline;
  }
  const Figures ours = Measure(h);
  // The peer on the same unhinted build.
  const std::string peerPath = plainPath + ".ttfautohint.ttf";
  // If ttfautohint does not run, or its output does not open, the peer's figures stay 0. They are
  // only printed, never compared, so the test result does not depend on them.
  bool ran = false;
  kip::testing::RunCommand("'" + ttfautohint + "' '" + plainPath + "' '" + peerPath + "' 2>&1", &ran);
  Figures peer;
  if (ran) {
    Face p(peerPath);
    if (p.face != nullptr) peer = Measure(p);
  }
  std::printf("[ autohint ] %s: %d of %d simple glyphs with instructions (%d reported unhinted); n's stems equal at "
              "%d of %d sizes, m's equal and even at %d, %d of %d edges on whole pixels; ttfautohint: %d of %d sizes, m's at %d, "
              "%d of %d edges\n",
              file, withInstructions, withOutline, unhintedReports, ours.equalStems, ours.sizes, ours.equalThree,
              ours.wholePixels, ours.edges, peer.equalStems, peer.sizes, peer.equalThree, peer.wholePixels, peer.edges);
  // Checked only where the caller vouches for the design of "m"; for other fonts the number is
  // just printed.
  if (mThreeStems) EXPECT_EQ(ours.equalThree, ours.sizes);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(errors, 0);
  // More than nine in ten simple glyphs must carry instructions: of 100 outlines, 91 pass and 90
  // do not. The script's output is attached so that a failed count can be told from a low one.
  EXPECT_GT(withInstructions * 10, withOutline * 9) << counted;
  EXPECT_EQ(ours.sizes, 16);
  EXPECT_EQ(ours.equalStems, ours.sizes);
  EXPECT_EQ(ours.wholePixels, ours.edges);
  std::remove(hintedPath.c_str());
  std::remove(plainPath.c_str());
  std::remove(peerPath.c_str());
}

TEST(TrueTypeAutohintFonts, NimbusSans) { AutohintFont("NimbusSans-Regular.otf", true); }
// The build takes the autohinting parameter from the font's own export
// options when they are in force: without the three-stem bit, NimbusSans'
// "m" goes through the stem-by-stem rule and its stems come out unevenly
// spaced at some sizes.
TEST(TrueTypeAutohintFonts, NimbusSansThreeStemRuleFollowsTheFontsOptions) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  const TthGenerationServices saved = InstallAutohintingForTest();
  // Returns the number of sizes at which "m" is even, or -1 when loading, building or opening
  // fails, so a failure cannot pass for a count of 0.
  auto equalThree = [&](int32_t parameter) {
    std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
    if (font == nullptr) return -1;
    font->exportOptions = std::make_unique<EXPORTOPTIONS>();
    font->exportOptions->Set(22, parameter);
    font->exportFlags |= 1;
    // Confirms before the build that the option just set is the one the autohinter will read;
    // otherwise both runs might use the same parameter.
    EXPECT_EQ(TthAutohintFlagsOf(font.get()), static_cast<uint32_t>(parameter));
    testsupport::BuildResult built = testsupport::BuildToMemory(font.get(), TTB_UNICODE | TTB_HINTING | TTB_AUTOHINT);
    if (built.status != 0) return -1;
    const std::string file = testsupport::WriteTemp(built.bytes);
    Face face(file);
    const int n = face.face != nullptr ? Measure(face).equalThree : -1;
    std::remove(file.c_str());
    return n;
  };
  // The two parameters differ only in bit 0x100, so a difference between the counts comes from
  // that bit alone.
  const int with = equalThree(0x3B07), without = equalThree(0x3A07);
  InstallTthGenerationServices(saved);
  std::printf("[ autohint ] NimbusSans m: stems equal and evenly spaced at %d of 16 sizes with the three-stem rule, %d without\n", with,
              without);
  EXPECT_EQ(with, 16);
  // Rules out the -1 of a failed build, which would otherwise satisfy the next comparison.
  EXPECT_GE(without, 0);
  EXPECT_LT(without, with);
}

TEST(TrueTypeAutohintFonts, LiberationSansWithoutItsInstructions) { AutohintFont("LiberationSans-Regular.ttf"); }

// The autohinted NimbusSans as File > Generate builds it, with device
// records: the report counts the glyphs given instructions (every simple
// glyph with an outline), ots-sanitize passes, FreeType's v40 interpreter
// loads every glyph; hdmx holds FreeType's v35 hinted advances, VDMX
// bounds the hinted boxes of the glyphs of codes 32 .. 255 (composites
// included) and LTSH is the first size, from the largest, whose advance
// is not linear, plus one.
TEST(TrueTypeAutohintFonts, NimbusSansDeviceRecordsAgreeWithFreeType) {
  // Must stay in ascending order: the hdmx rows arrive sorted by size and are matched to this list
  // by position, and the LTSH check walks it from the end to start at the largest size.
  constexpr int kDeviceSizes[] = {9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 24, 32, 48};
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  font->tt.sizeListB.assign(std::begin(kDeviceSizes), std::end(kDeviceSizes));
  font->tt.flags |= 0x20000;  // write VDMX
  const TthGenerationServices saved = InstalledTthGenerationServices();
  InstallAutohinting();
  testsupport::BuildResult r = testsupport::BuildToMemory(font.get(), TTB_UNICODE | TTB_HINTING | TTB_AUTOHINT,
                                                          nullptr, nullptr, {}, nullptr, nullptr, 4);
  // The glyph loop hints on four threads above; on the calling thread
  // alone it makes the same font (hdmx, VDMX and LTSH included) and report.
  std::unique_ptr<FONT> again = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
  ASSERT_NE(again, nullptr);
  again->tt.sizeListB.assign(std::begin(kDeviceSizes), std::end(kDeviceSizes));
  again->tt.flags |= 0x20000;
  const testsupport::BuildResult alone = testsupport::BuildToMemory(
      again.get(), TTB_UNICODE | TTB_HINTING | TTB_AUTOHINT, nullptr, nullptr, {}, nullptr, nullptr, 1);
  InstallTthGenerationServices(saved);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(alone.status, 0);
  EXPECT_TRUE(testsupport::WithoutClock(alone.bytes) == testsupport::WithoutClock(r.bytes));
  EXPECT_EQ(alone.messages, r.messages);
  // Stays -1 if no message carries the count, which then cannot equal the number fontTools finds.
  int reported = -1;
  for (const std::string& m : r.messages)
    if (m.find("given TrueType instructions") != std::string::npos) std::sscanf(m.c_str(), "[NOTE] %d", &reported);
  const std::string out = testsupport::WriteTemp(r.bytes);
  EXPECT_EQ(testsupport::OtsProblems(out), "");
  // Prints one line per kind of data, a tag followed by integers, with HDMX repeated for each
  // size. The per-glyph lists follow glyph order, so a position in them is a glyph index.
  const std::string tables = kip::testing::RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\norder = f.getGlyphOrder()\ng = f['glyf']\n"
      "s = [n for n in order if g[n].numberOfContours > 0]\n"
      "print('COUNT', sum(1 for n in s if hasattr(g[n], 'program') and len(g[n].program.getBytecode()) > 0), len(s))\n"
      "print('HINTED', ' '.join('1' if g[n].numberOfContours > 0 and hasattr(g[n], 'program') and "
      "len(g[n].program.getBytecode()) > 0 else '0' for n in order))\n"
      "print('ADV', ' '.join(str(f['hmtx'][n][0]) for n in order))\n"
      "for p in sorted(f['hdmx'].hdmx): print('HDMX', p, ' '.join(str(f['hdmx'].hdmx[p][n]) for n in order))\n"
      "print('LTSH', ' '.join(str(f['LTSH'].yPels[n]) for n in order))\n"
      "v = f['VDMX'].groups[0]\n"
      "print('VDMX', ' '.join('%d %d %d' % (p, v[p][0], v[p][1]) for p in sorted(v)))\n",
      {out});
  std::map<std::string, std::vector<std::vector<int>>> rows;
  {
    std::istringstream lines(tables);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string tag;
      words >> tag;
      std::vector<int> row;
      int v = 0;
      while (words >> v) row.push_back(v);
      rows[tag].push_back(row);
    }
  }
  // Looking up an absent tag creates an empty entry, so a script that failed is caught here by
  // size, with its output in the message.
  ASSERT_EQ(rows["COUNT"].size(), 1u) << tables;
  ASSERT_EQ(rows["HDMX"].size(), std::size(kDeviceSizes)) << tables;
  const std::vector<int>& count = rows["COUNT"][0];
  ASSERT_EQ(count.size(), 2u);
  EXPECT_EQ(reported, count[0]);
  EXPECT_EQ(count[0], count[1]) << "simple glyphs with instructions of those with outlines";
  const std::vector<int>& hinted = rows["HINTED"].at(0);
  const std::vector<int>& advances = rows["ADV"].at(0);
  const std::vector<int>& ltsh = rows["LTSH"].at(0);
  std::map<int, std::pair<int, int>> vdmx;
  const std::vector<int>& v = rows["VDMX"].at(0);
  // The row is a flat run of triples: "9 9 -2" becomes vdmx[9] = {9, -2}, the upper and then the
  // lower bound in pixels.
  for (size_t i = 0; i + 2 < v.size(); i += 3) vdmx[v[i]] = {v[i + 1], v[i + 2]};
  // One record for each size from 8 to 255, that is 255 - 8 + 1 = 248. The box check further down
  // relies on none being missing.
  EXPECT_EQ(vdmx.size(), 248u);

  int errors = 0, widths = 0, outside = 0, thresholds = 0;
  {
    Face v40(out);
    ASSERT_NE(v40.face, nullptr);
    FT_UInt version = TT_INTERPRETER_VERSION_40;
    // Overrides the version 35 that the constructor chose, before any glyph is loaded.
    FT_Property_Set(v40.lib, "truetype", "interpreter-version", &version);
    for (FT_UInt g = 0; g < static_cast<FT_UInt>(v40.face->num_glyphs); ++g)
      for (int ppem : {9, 12, 16, 24, 48}) {
        int e = 0;
        v40.Points(g, ppem, FT_LOAD_NO_AUTOHINT, &e);
        if (e != 0 && ++errors <= 5) ADD_FAILURE() << "v40: glyph " << g << " at " << ppem << ": FreeType error " << e;
      }
  }
  Face ft(out);  // v35
  ASSERT_NE(ft.face, nullptr);
  const auto n = static_cast<size_t>(ft.face->num_glyphs);
  ASSERT_EQ(hinted.size(), n);
  ASSERT_EQ(advances.size(), n);
  ASSERT_EQ(ltsh.size(), n);
  std::vector<bool> inVdmx(n, false);
  // Marks the glyphs of codes 32 to 126 and 160 to 255. A code the font does not map returns glyph
  // 0, so that glyph is unmarked again afterwards.
  for (FT_ULong c = 32; c < 256; ++c)
    if (c < 0x7F || c >= 0xA0) inVdmx[FT_Get_Char_Index(ft.face, c)] = true;
  inVdmx[0] = false;
  std::vector<std::vector<int>> ftAdvance(std::size(kDeviceSizes), std::vector<int>(n, 0));
  for (size_t s = 0; s < std::size(kDeviceSizes); ++s) {
    const int ppem = kDeviceSizes[s];
    const std::vector<int>& hdmx = rows["HDMX"][s];
    // Each row starts with its size, which is why it has n + 1 entries and glyph g sits at g + 1.
    ASSERT_EQ(hdmx.size(), n + 1) << "size " << ppem;
    EXPECT_EQ(hdmx[0], ppem);
    FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(ppem));
    for (size_t g = 0; g < n; ++g) {
      // FT_LOAD_COMPUTE_METRICS makes FreeType take the advance from the hinted glyph. Without it
      // FreeType may answer from the font's own hdmx table, and the comparison would check that
      // table against itself.
      if (FT_Load_Glyph(ft.face, static_cast<FT_UInt>(g), FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT | FT_LOAD_COMPUTE_METRICS) != 0) {
        if (++errors <= 5) ADD_FAILURE() << "v35: glyph " << g << " at " << ppem << " refused";
        continue;
      }
      ftAdvance[s][g] = static_cast<int>((ft.face->glyph->advance.x + 32) >> 6);
      if (hdmx[g + 1] != ftAdvance[s][g] && ++widths <= 5)
        ADD_FAILURE() << "glyph " << g << " at " << ppem << ": hdmx " << hdmx[g + 1] << ", FreeType " << ftAdvance[s][g];
    }
  }
  for (size_t g = 0; g < n; ++g) {
    // The first size, from the largest, whose hinted advance is not linear.
    if (hinted[g]) {
      // The value for a glyph whose advance is linear at every listed size.
      int expected = 1;
      for (size_t s = std::size(kDeviceSizes); s-- > 0;) {
        const int64_t ppem = kDeviceSizes[s];
        const int64_t em = ft.face->units_per_EM;
        // Scales the advance to 26.6 units, rounded. With em 1000, advance 556 and 10 ppem, (500 +
        // 355840) / 1000 gives 356, and (356 + 32) / 64 gives 6 pixels to hold against the hinted
        // advance.
        const int64_t w = (em / 2 + ppem * advances[g] * 64) / em;
        if ((w + 32) / 64 != ftAdvance[s][g]) {
          // If 48 and 32 agree but 24 does not, the result is 25, and smaller sizes are not looked
          // at.
          expected = static_cast<int>(ppem) + 1;
          break;
        }
      }
      if (ltsh[g] != expected && ++thresholds <= 5)
        ADD_FAILURE() << "glyph " << g << ": LTSH " << ltsh[g] << ", FreeType's advances give " << expected;
    }
    if (!inVdmx[g]) continue;
    for (int ppem = 8; ppem <= 255; ++ppem) {
      FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(ppem));
      // Glyphs that do not load are passed over here; load errors are counted in the loop over the
      // device sizes.
      if (FT_Load_Glyph(ft.face, static_cast<FT_UInt>(g), FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT) != 0) continue;
      const FT_Outline& o = ft.face->glyph->outline;
      if (o.n_points == 0) continue;
      // Starting from a real point rather than 0 keeps the bounds right for a glyph that lies
      // wholly above or below the baseline.
      FT_Pos top = o.points[0].y, bottom = o.points[0].y;
      for (int i = 1; i < o.n_points; ++i) {
        top = std::max(top, o.points[i].y);
        bottom = std::min(bottom, o.points[i].y);
      }
      const auto& rec = vdmx[ppem];
      // Both bounds are rounded outward to whole pixels: a top of 65 needs 2 and a bottom of -1
      // needs -1. The record may be wider than this glyph, since it covers the others too, but not
      // narrower.
      if (((top + 63) >> 6) > rec.first || (bottom >> 6) < rec.second) {
        if (++outside <= 5)
          ADD_FAILURE() << "glyph " << g << " at " << ppem << ": hinted y " << bottom << " .. " << top << " outside VDMX "
                        << rec.second << " .. " << rec.first;
      }
    }
  }
  std::remove(out.c_str());
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(widths, 0);
  EXPECT_EQ(thresholds, 0);
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace eng
