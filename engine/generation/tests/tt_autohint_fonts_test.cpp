// TrueType autohinting through the build: NimbusSans (OpenType-CFF, no
// hints) and Liberation Sans (instructions stripped) built to TrueType
// with autohinting, stems from the PostScript driver first.  ots-sanitize
// accepts them; FreeType's v35 interpreter loads every glyph at 9 .. 24
// ppem without a pedantic error; every glyph with an outline has
// instructions; "n"'s two stems come out equally wide at every size and
// its baseline points stay level.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/engine/hinting/tth_build.h"
#include "kip/testing/oracles.h"
#include "support/build_oracle.h"
#include "support/test_font.h"

namespace eng {
namespace {

void AddZone(DYNARRAY<ZONE>& zones, int position, int height) {
  ZONE z;
  z.hint.position = static_cast<int16_t>(position);
  z.hint.width = static_cast<int16_t>(height);
  zones.Append(&z);
}

struct Face {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  explicit Face(const std::string& path) {
    if (FT_Init_FreeType(&lib) != 0) return;
    FT_UInt version = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(lib, "truetype", "interpreter-version", &version);
    FT_New_Face(lib, path.c_str(), 0, &face);
  }
  ~Face() {
    if (face != nullptr) FT_Done_Face(face);
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};

int GlyphNamed(FONT& font, const char* name) {
  int index = -1;
  font.BuildNameOrder();
  return font.FindGlyphByName(name, &index, 1) != 0 ? index : -1;
}

// The hinted width in pixels of each vertical stem of the glyph: the stem
// edges are the stems the PostScript driver gives a copy, the hinted x of
// an outline point on each edge taken from FreeType.
std::vector<int> StemPixels(FONT& font, int index, const FT_Outline& o) {
  // The outline as the TrueType output has it (quadratic): node i is point i.
  GLYPH copy(font.GetGlyph(index));
  if (copy.HasCurves()) copy.ConvertToQuadratic();
  CAutoHint(0, &font).AutohintGlyph(0, &copy);
  std::vector<int> widths;
  if (copy.hints == nullptr) return widths;
  auto pointAt = [&](int x) {
    for (int i = 0; i < copy.Count() && i < o.n_points; ++i)
      if (copy.GetNode(i)->PointAt(1, 0, 0)->x == x) return i;
    return -1;
  };
  for (int i = 0; i < copy.hints->Vertical().Count(); ++i) {
    const HINT* h = copy.hints->Vertical().At(i);
    const int a = pointAt(h->position), b = pointAt(h->position + h->width);
    if (a >= 0 && b >= 0) widths.push_back(static_cast<int>((o.points[b].x - o.points[a].x + 32) / 64));
  }
  return widths;
}

void AutohintToTrueType(const char* file, bool stripPrograms, bool measurePoints) {
  std::string path;
  KIP_REQUIRE_FONT(path, file);
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  for (int g = 0; g < font->GlyphCount(); ++g) {
    if (GLYPH* glyph = font->GetGlyph(g); glyph != nullptr && stripPrograms) glyph->DropTrueTypeProgram();
  }
  for (auto& p : font->tt.programs) p.clear();
  // Zones at the baseline and the x-height; the stems come from the build.
  const int em = font->info.unitsPerEm;
  font->tt.bottomZones.RemoveAll();
  font->tt.topZones.RemoveAll();
  AddZone(font->tt.bottomZones, 0, em * 15 / 1000);
  const int n = GlyphNamed(*font, "n");
  ASSERT_GE(n, 0);
  SRECT box;
  font->GetGlyph(n)->GetBounds(&box, 0);
  AddZone(font->tt.topZones, box.max.y - em * 15 / 1000, em * 15 / 1000);
  // One vertical TrueType stem: the width of n's first stem.
  {
    GLYPH copy(font->GetGlyph(n));
    CAutoHint(0, font.get()).AutohintGlyph(0, &copy);
    ASSERT_NE(copy.hints, nullptr);
    ASSERT_GT(copy.hints->Vertical().Count(), 0);
    font->tt.stemsV.RemoveAll();
    TTSTEM stem(copy.hints->Vertical().At(0)->width, em);
    font->tt.stemsV.Append(&stem);
  }
  const TthGenerationServices saved = InstalledTthGenerationServices();
  InstallTthAutohinter();
  testsupport::BuildResult r = testsupport::BuildToMemory(font.get(), TTB_UNICODE | TTB_KEEP_ORDER | TTB_HINTING | TTB_AUTOHINT);
  InstallTthGenerationServices(saved);
  ASSERT_EQ(r.status, 0);
  for (const std::string& m : r.messages)
    if (m.find("hinting left out") != std::string::npos) ADD_FAILURE() << m;
  const std::string out = testsupport::WriteTemp(r.bytes);
  EXPECT_EQ(testsupport::OtsProblems(out), "");
  // Glyphs with an outline and no instructions, by fontTools.
  const std::string bare = kip::testing::RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
      "for n in f.getGlyphOrder():\n  g = f['glyf'][n]\n"
      "  if g.numberOfContours > 0 and (not hasattr(g, 'program') or len(g.program.getBytecode()) == 0): print(n)\n",
      {out});
  EXPECT_EQ(bare, "") << file;
  Face ft(out);
  ASSERT_NE(ft.face, nullptr);
  int errors = 0;
  for (int ppem = 9; ppem <= 24; ++ppem) {
    FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(ppem));
    for (int g = 0; g < static_cast<int>(ft.face->num_glyphs); ++g) {
      if (FT_Load_Glyph(ft.face, static_cast<FT_UInt>(g), FT_LOAD_NO_BITMAP | FT_LOAD_PEDANTIC | FT_LOAD_NO_AUTOHINT) != 0 &&
          ++errors <= 5)
        ADD_FAILURE() << file << " glyph " << g << " at " << ppem << ": pedantic error";
    }
    // Point by point only where the source is quadratic already (the
    // build's own cubic conversion numbers the points of a CFF source).
    if (!measurePoints) continue;
    ASSERT_EQ(FT_Load_Glyph(ft.face, static_cast<FT_UInt>(n), FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT), 0);
    const FT_Outline& o = ft.face->glyph->outline;
    const std::vector<int> widths = StemPixels(*font, n, o);
    ASSERT_EQ(widths.size(), 2u) << file << " at " << ppem;
    EXPECT_EQ(widths[0], widths[1]) << file << " n at " << ppem;
    // The baseline points stay level with each other.
    GLYPH quadratic(font->GetGlyph(n));
    if (quadratic.HasCurves()) quadratic.ConvertToQuadratic();
    ASSERT_EQ(quadratic.Count(), o.n_points);
    FT_Pos baseline = 1 << 30;
    for (int i = 0; i < quadratic.Count(); ++i) {
      if (quadratic.GetNode(i)->PointAt(1, 0, 0)->y != 0) continue;
      if (baseline == (1 << 30)) baseline = o.points[i].y;
      EXPECT_EQ(o.points[i].y, baseline) << file << " n at " << ppem << " point " << i;
    }
  }
  EXPECT_EQ(errors, 0);
  std::remove(out.c_str());
}

TEST(TrueTypeAutohintFonts, NimbusSans) { AutohintToTrueType("NimbusSans-Regular.otf", false, false); }
TEST(TrueTypeAutohintFonts, LiberationSansStripped) { AutohintToTrueType("LiberationSans-Regular.ttf", true, true); }

}  // namespace
}  // namespace eng
