// The check of record for the hint interpreter and the bytecode generator:
// DejaVuSans and LiberationSans, each simple glyph given a seeded program
// that uses every command kind, are built to TrueType; FreeType's v35
// interpreter (FT_LOAD_PEDANTIC) loads every glyph at 9, 12, 16, 24, 36 and
// 48 ppem without error, each hinted point where the interpreter puts it;
// where a program moves the advance, hdmx holds FreeType's hinted advance
// (computed from the glyph, FT_LOAD_COMPUTE_METRICS)
// and LTSH the first size (from the largest) whose advance is not linear,
// plus one; VDMX bounds the hinted boxes of the glyphs of codes 32 .. 255.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "kip/testing/oracles.h"
#include "support/build_oracle.h"
#include "support/test_font.h"

namespace eng {
namespace {

constexpr int kSizes[] = {9, 12, 16, 24, 36, 48};

void AddZone(DYNARRAY<ZONE>& zones, int position, int height) {
  ZONE z;
  z.hint.position = static_cast<int16_t>(position);
  z.hint.width = static_cast<int16_t>(height);
  zones.Append(&z);
}

// Zones at the baseline, the x-height and the cap height; two stems each way.
void GiveZonesAndStems(FONT* font) {
  const int em = font->info.unitsPerEm;
  font->tt.topZones.RemoveAll();
  font->tt.bottomZones.RemoveAll();
  font->tt.stemsH.RemoveAll();
  font->tt.stemsV.RemoveAll();
  AddZone(font->tt.bottomZones, 0, em / 64);
  AddZone(font->tt.topZones, em * 547 / 1000, em / 64);
  AddZone(font->tt.topZones, em * 729 / 1000, em / 64);
  for (int w : {em * 80 / 1000, em * 95 / 1000}) {
    TTSTEM s(w, em);
    font->tt.stemsH.Append(&s);
  }
  for (int w : {em * 90 / 1000, em * 110 / 1000}) {
    TTSTEM s(w, em);
    font->tt.stemsV.Append(&s);
  }
}

// A seeded well-formed program: per axis an anchor aligned (to a zone in
// y), a single link from it, a double link, an interpolation between the
// two placed points, a middle delta and a final delta; each moved point is
// moved once per axis.
void SeedProgram(FONT* font, GLYPH* glyph, uint32_t seed) {
  TTH_INTERPRETER in;
  in.Attach(font, glyph);
  const int n = in.PointCount() - 2;
  if (n < 8) return;
  std::mt19937 random(seed);
  auto pick = [&](std::vector<int>& used) {
    for (;;) {
      const int p = static_cast<int>(random() % static_cast<uint32_t>(n));
      if (std::find(used.begin(), used.end(), p) == used.end()) {
        used.push_back(p);
        return p;
      }
    }
  };
  auto rounding = [&]() { return static_cast<int>(random() % 6) - 1; };  // -1 .. 4
  auto stem = [&]() { return static_cast<int>(random() % 4) - 2; };      // -2 .. 1
  auto step = [&]() {
    const int s = static_cast<int>(random() % 8) + 1;
    return random() % 2 ? s : -s;
  };
  const std::vector<TTH_POINT>& fu = in.current;
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<int> used;
    const bool x = axis == 0;
    int anchor = pick(used);
    if (x) {
      in.Add(new TTH_COMMAND_ALIGNH(anchor, rounding()));
    } else {
      // The lowest point to the baseline zone, or any point to the grid.
      int low = 0;
      for (int i = 0; i < n; ++i)
        if (fu[i].y < fu[low].y) low = i;
      if (std::find(used.begin(), used.end(), low) == used.end() && fu[low].y >= -font->info.unitsPerEm / 64 * 64) {
        used.clear();
        used.push_back(low);
        anchor = low;
        in.Add(new TTH_COMMAND_ALIGNBOTTOM(anchor, 0));
      } else {
        in.Add(new TTH_COMMAND_ALIGNV(anchor, rounding()));
      }
    }
    const int linked = pick(used);
    int s = stem();
    if (x) in.Add(new TTH_COMMAND_SINGLELINKH(anchor, linked, s, rounding()));
    else in.Add(new TTH_COMMAND_SINGLELINKV(anchor, linked, s, rounding()));
    const int d1 = pick(used), d2 = pick(used);
    s = static_cast<int>(random() % 3) - 1;
    if (x) in.Add(new TTH_COMMAND_DOUBLELINKH(d1, d2, s));
    else in.Add(new TTH_COMMAND_DOUBLELINKV(d1, d2, s));
    const int ip = pick(used);
    if (x) in.Add(new TTH_COMMAND_INTERPOLATEH(ip, anchor, linked, rounding()));
    else in.Add(new TTH_COMMAND_INTERPOLATEV(ip, anchor, linked, rounding()));
    const int first = 9 + static_cast<int>(random() % 40);
    const int last = first + static_cast<int>(random() % 20);
    const int md = pick(used);
    if (x) in.Add(new TTH_COMMAND_MIDDLEDELTAH(md, step(), first, last));
    else in.Add(new TTH_COMMAND_MIDDLEDELTAV(md, step(), first, last));
    TTH_BASIC_COMMAND* fd = MakeTthCommand(x ? kTthFinalDeltaH : kTthFinalDeltaV);
    fd->points[0] = pick(used);
    fd->points[1] = step();
    fd->points[2] = 12;
    fd->points[3] = 16;
    in.Add(fd);
  }
  // The top of the glyph to the cap-height zone when it lies there.
  int high = 0;
  for (int i = 0; i < n; ++i)
    if (fu[i].y > fu[high].y) high = i;
  const int em = font->info.unitsPerEm;
  const int top = fu[high].y / 64;
  if (top >= em * 729 / 1000 && top <= em * 729 / 1000 + em / 64 && in.FindMoving(false, -1, high) < 0)
    in.Add(new TTH_COMMAND_ALIGNTOP(high, 1));
  // Every third glyph moves its advance: the right phantom point linked
  // from the rightmost point and rounded up.
  if (seed % 3 == 0) {
    int right = 0;
    for (int i = 0; i < n; ++i)
      if (fu[i].x > fu[right].x) right = i;
    in.Add(new TTH_COMMAND_SINGLELINKH(right, n + 1, -1, 2));
  }
  in.StoreIntoGlyph(glyph);
}

struct FtFace {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  explicit FtFace(const std::string& path) {
    if (FT_Init_FreeType(&lib) != 0) return;
    FT_UInt version = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(lib, "truetype", "interpreter-version", &version);
    FT_New_Face(lib, path.c_str(), 0, &face);
  }
  ~FtFace() {
    if (face != nullptr) FT_Done_Face(face);
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};

void AgreeWithFreeType(const char* file) {
  std::string path;
  KIP_REQUIRE_FONT(path, file);
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  GiveZonesAndStems(font.get());
  int seeded = 0;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr || (glyph->components != nullptr && glyph->components->Count() > 0)) continue;
    SeedProgram(font.get(), glyph, static_cast<uint32_t>(g) * 3u + (g % 2));
    seeded += glyph->ttProgram != nullptr ? 1 : 0;
  }
  ASSERT_GT(seeded, 500);
  font->tt.sizeListB.assign(std::begin(kSizes), std::end(kSizes));
  // Windows extents the tall glyphs reach: VDMX takes their hinted boxes.
  font->tt.winAscent = static_cast<int16_t>(font->info.unitsPerEm * 9 / 10);
  font->tt.winDescent = static_cast<int16_t>(font->info.unitsPerEm / 5);
  font->tt.flags |= 0x20000;
  testsupport::BuildResult r =
      testsupport::BuildToMemory(font.get(), TTB_UNICODE | TTB_KEEP_ORDER | TTB_HINTING | TTB_VISUAL_HINTS);
  ASSERT_EQ(r.status, 0);
  for (const std::string& m : r.messages)
    if (m.rfind("[NOTE]", 0) != 0) ADD_FAILURE() << m;
  const std::string out = testsupport::WriteTemp(r.bytes);
  EXPECT_EQ(testsupport::OtsProblems(out), "");
  FtFace ft(out);
  ASSERT_NE(ft.face, nullptr);
  ASSERT_EQ(ft.face->num_glyphs, font->GlyphCount());
  std::vector<bool> inVdmx(static_cast<size_t>(font->GlyphCount()), false);
  for (FT_ULong c = 32; c < 256; ++c)
    if (c < 0x7F || c >= 0xA0) inVdmx[FT_Get_Char_Index(ft.face, c)] = true;
  inVdmx[0] = false;

  // hdmx (per size, every glyph's width) and LTSH, read by fontTools.
  const std::string tables = kip::testing::RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\norder = f.getGlyphOrder()\n"
      "for p in sorted(f['hdmx'].hdmx): print(' '.join(str(f['hdmx'].hdmx[p][n]) for n in order))\n"
      "print('LTSH', ' '.join(str(f['LTSH'].yPels[n]) for n in order))\n"
      "v = f['VDMX'].groups[0]\n"
      "print('VDMX', ' '.join('%d %d' % (v[p][0], v[p][1]) for p in (9, 12, 16, 24, 36, 48)))\n",
      {out});
  std::vector<std::vector<int>> widths;
  std::vector<int> ltsh, vdmx;
  {
    std::istringstream lines(tables);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::vector<int>* row = nullptr;
      if (line.rfind("LTSH ", 0) == 0 || line.rfind("VDMX ", 0) == 0) {
        std::string tag;
        words >> tag;
        row = tag == "LTSH" ? &ltsh : &vdmx;
      } else {
        widths.emplace_back();
        row = &widths.back();
      }
      int v = 0;
      while (words >> v) row->push_back(v);
    }
  }
  ASSERT_EQ(widths.size(), std::size(kSizes)) << tables;
  ASSERT_EQ(ltsh.size(), static_cast<size_t>(font->GlyphCount())) << tables;
  ASSERT_EQ(vdmx.size(), 2 * std::size(kSizes)) << tables;
  std::vector<bool> measured(static_cast<size_t>(font->GlyphCount()), false);
  int nonLinear = 0;
  for (size_t g = 0; g < ltsh.size(); ++g) nonLinear += ltsh[g] > 1;
  EXPECT_GT(nonLinear, 100);

  TTH_INTERPRETER in;
  in.SetFont(font.get());
  int compared = 0, differing = 0, errors = 0, advances = 0, outside = 0;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr || glyph->ttProgram == nullptr) continue;
    in.SetGlyph(glyph);
    in.LoadFromGlyph(glyph);
    const int n = in.PointCount() - 2;
    for (const int& ppem : kSizes) {
      FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(ppem));
      if (FT_Load_Glyph(ft.face, static_cast<FT_UInt>(g),
                        FT_LOAD_NO_BITMAP | FT_LOAD_PEDANTIC | FT_LOAD_NO_AUTOHINT | FT_LOAD_COMPUTE_METRICS) != 0) {
        if (++errors <= 5) ADD_FAILURE() << file << " glyph " << g << " at " << ppem << ": FreeType refused it";
        continue;
      }
      const FT_Outline& o = ft.face->glyph->outline;
      ++compared;
      if (inVdmx[static_cast<size_t>(g)] && o.n_points > 0) {
        FT_Pos top = o.points[0].y, bottom = o.points[0].y;
        for (int i = 1; i < o.n_points; ++i) {
          top = std::max(top, o.points[i].y);
          bottom = std::min(bottom, o.points[i].y);
        }
        const size_t at = 2 * static_cast<size_t>(&ppem - kSizes);
        if ((top + 63) / 64 > vdmx[at] || (bottom >= 0 ? bottom / 64 : -((-bottom + 63) / 64)) < vdmx[at + 1]) {
          if (++outside <= 5)
            ADD_FAILURE() << file << " glyph " << g << " at " << ppem << ": hinted y " << bottom << " .. " << top
                          << " outside VDMX " << vdmx[at + 1] << " .. " << vdmx[at];
        }
      }
      const size_t size = static_cast<size_t>(&ppem - kSizes);
      const int advance = static_cast<int>((ft.face->glyph->advance.x + 32) >> 6);
      if (size < widths.size() && static_cast<size_t>(g) < widths[size].size() && widths[size][static_cast<size_t>(g)] != advance &&
          ++advances <= 5)
        ADD_FAILURE() << file << " glyph " << g << " at " << ppem << ": hdmx " << widths[size][static_cast<size_t>(g)]
                      << ", FreeType's hinted advance " << advance;
      in.Run(ppem, false);
      bool same = o.n_points == n;
      const int32_t shift = in.current[static_cast<size_t>(n)].x;  // FreeType puts the left phantom at 0
      int first = -1;
      for (int i = 0; same && i < n; ++i) {
        const TTH_POINT& p = in.current[static_cast<size_t>(i)];
        if (o.points[i].x != p.x - shift || o.points[i].y != p.y) {
          same = false;
          first = i;
        }
      }
      if (!same && ++differing <= 8) {
        ADD_FAILURE() << file << " glyph " << g << " (" << glyph->GetName() << ") at " << ppem << " ppem: point "
                      << first << " FreeType (" << (first >= 0 ? o.points[first].x : 0) << ", "
                      << (first >= 0 ? o.points[first].y : 0) << "), interpreter ("
                      << (first >= 0 ? in.current[static_cast<size_t>(first)].x - shift : 0) << ", "
                      << (first >= 0 ? in.current[static_cast<size_t>(first)].y : 0) << ") of " << n;
      }
    }
  }
  std::remove(out.c_str());
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(differing, 0) << "of " << compared;
  EXPECT_EQ(advances, 0) << "of " << compared;
  EXPECT_EQ(outside, 0) << "of " << compared;
  EXPECT_GT(compared, 3000);
}

TEST(TrueTypeHintingFonts, DejaVuSansAgreesWithFreeType) { AgreeWithFreeType("DejaVuSans.ttf"); }
TEST(TrueTypeHintingFonts, LiberationSansAgreesWithFreeType) { AgreeWithFreeType("LiberationSans-Regular.ttf"); }

}  // namespace
}  // namespace eng
