// The interpreter on installed fonts: unhinted points against FreeType's
// unhinted outline at three sizes, and hand programs on DejaVu Sans.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kip/testing/oracles.h"
#include "support/test_font.h"
#include "tth_support.h"

namespace eng {
namespace {

// One glyph as FreeType scales it. The outer vectors run in parallel: on[c][i] tells whether
// contours[c][i] lies on the curve, so both must be filled in the same order.
struct FtOutline {
  std::vector<std::vector<IPOINT>> contours;  // 26.6
  std::vector<std::vector<bool>> on;
  int32_t advance = 0;
};

class Ft {
 public:
  explicit Ft(const std::string& path) {
    // A failed library start skips the face, and either failure leaves face_ null, which ok()
    // reports. Load does not check for that, so callers test ok() first.
    if (FT_Init_FreeType(&lib_) == 0) FT_New_Face(lib_, path.c_str(), 0, &face_);
  }
  ~Ft() {
    // The face belongs to the library, so it has to go before the library does.
    if (face_ != nullptr) FT_Done_Face(face_);
    if (lib_ != nullptr) FT_Done_FreeType(lib_);
  }
  bool ok() const { return face_ != nullptr; }
  bool Load(int glyph, int ppem, FtOutline* out) {
    // A width of 0 tells FreeType to use the height for both directions, which gives square
    // pixels.
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(ppem)) != 0) return false;
    // Hinting off leaves the outline scaled but not fitted to the grid. Bitmaps off keeps an
    // embedded strike from being loaded in place of the outline.
    if (FT_Load_Glyph(face_, static_cast<FT_UInt>(glyph), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    const FT_Outline& o = face_->glyph->outline;
    *out = FtOutline();
    int start = 0;
    for (int c = 0; c < o.n_contours; ++c) {
      std::vector<IPOINT> pts;
      std::vector<bool> on;
      // FreeType stores the index of each contour's last point, hence the inclusive bound: ends 3
      // and 7 give points 0 to 3 and 4 to 7.
      for (int i = start; i <= o.contours[c]; ++i) {
        pts.emplace_back(static_cast<int32_t>(o.points[i].x), static_cast<int32_t>(o.points[i].y));
        on.push_back((o.tags[i] & 1) != 0);
      }
      start = o.contours[c] + 1;
      out->contours.push_back(pts);
      out->on.push_back(on);
    }
    out->advance = static_cast<int32_t>(face_->glyph->advance.x);
    return true;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

bool Near(const IPOINT& a, const TTH_POINT& b, int tolerance) {
  return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

// Contour `c` of FreeType against points [first, first + size) of the
// interpreter, which may start at another on-curve point.
bool SameContour(const std::vector<IPOINT>& c, const std::vector<TTH_POINT>& pts, size_t first, int tolerance) {
  // Tries each rotation r of FreeType's contour: with four points and r = 1, points 1, 2, 3, 0 are
  // held against the interpreter's four in order. The direction must agree, since no reversed
  // order is tried. The caller has to make sure that first + size stays within pts.
  const size_t n = c.size();
  for (size_t r = 0; r < n; ++r) {
    bool all = true;
    for (size_t i = 0; i < n && all; ++i) all = Near(c[(i + r) % n], pts[first + i], tolerance);
    if (all) return true;
  }
  return false;
}

// Returns void because the ASSERT macros inside leave the function with a plain return.
void ScaleFont(const char* file) {
  std::string path;
  KIP_REQUIRE_FONT(path, file);
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  Ft ft(path);
  ASSERT_TRUE(ft.ok());
  TTH_INTERPRETER in;
  in.SetFont(font.get());
  int compared = 0, failures = 0;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    in.SetGlyph(glyph);
    for (int ppem : {9, 16, 48}) {
      FtOutline o;
      ASSERT_TRUE(ft.Load(g, ppem, &o));
      // No command is run: setting the size is enough to fill `current` with the scaled points
      // compared here.
      in.SetSize(ppem);
      const std::vector<TTH_POINT>& pts = in.current;
      const size_t n = pts.size();
      ASSERT_GE(n, 2u);
      // The last two entries are no outline points: the side bearing point at x = 0 and the
      // advance point, which may be off by 1/64 pixel.
      bool ok = pts[n - 2].x == 0 && std::abs(pts[n - 1].x - o.advance) <= 1;
      size_t at = 0;
      for (size_t c = 0; c < o.contours.size() && ok; ++c) {
        const bool anyOn = std::find(o.on[c].begin(), o.on[c].end(), true) != o.on[c].end();
        // A contour with no on-curve point takes one entry more here than in FreeType: four
        // off-curve points fill five entries. Only its length and start flag are checked, as the
        // added point has no counterpart to compare.
        const size_t size = o.contours[c].size() + (anyOn ? 0 : 1);  // a new on-curve start
        // The bound is tested first so that pts[at] is read only inside the outline points; 0x10
        // marks the first point of a contour.
        ok = at + size <= n - 2 && (pts[at].flags & 0x10) != 0;
        // FreeType scales each component and each offset of a composite on
        // its own: one rounding per level of nesting.
        if (ok && anyOn) ok = SameContour(o.contours[c], pts, at, glyph->components != nullptr ? 2 : 1);
        at += size;
      }
      // Catches points left over after FreeType's last contour, which the loop alone would not
      // see.
      ok = ok && at == n - 2;
      ++compared;
      // Every mismatch is counted, but only the first five are printed.
      if (!ok && ++failures <= 5) ADD_FAILURE() << file << " glyph " << g << " at " << ppem << " ppem";
    }
  }
  EXPECT_EQ(failures, 0) << "of " << compared;
  // Keeps the test from passing on next to nothing: at three sizes a glyph, at least 334 glyphs
  // must be compared.
  EXPECT_GT(compared, 1000);
}

TEST(TthFonts, UnhintedPointsMatchFreeTypeDejaVuSans) { ScaleFont("DejaVuSans.ttf"); }
TEST(TthFonts, UnhintedPointsMatchFreeTypeLiberationSans) { ScaleFont("LiberationSans-Regular.ttf"); }

// A hand program for a glyph: its left stem linked at a font stem, its
// lowest and highest points aligned to zones.
TEST(TthFonts, HandProgramsOnDejaVuSans) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  testsupport::TestFontFacts facts;
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines, &facts);
  ASSERT_NE(font, nullptr);
  const int em = font->info.unitsPerEm;
  for (const char* name : {"n", "H", "o", "x", "m"}) {
    const auto it = std::find(facts.names.begin(), facts.names.end(), name);
    ASSERT_NE(it, facts.names.end());
    GLYPH* glyph = font->GetGlyph(static_cast<int>(it - facts.names.begin()));
    TTH_INTERPRETER probe;
    probe.Attach(font.get(), glyph);
    const std::vector<TTH_POINT> fu = probe.current;  // 1/64 font unit
    // Leaves out the side bearing and advance points, which would otherwise win as leftmost or
    // lowest.
    const int n = static_cast<int>(fu.size()) - 2;
    int left = 0, low = 0, high = 0;
    for (int i = 0; i < n; ++i) {
      if (fu[i].x < fu[left].x) left = i;
      if (fu[i].y < fu[low].y) low = i;
      if (fu[i].y > fu[high].y) high = i;
    }
    int edge = -1;
    for (int i = 0; i < n; ++i) {
      // Takes the nearest point more than 30 font units right of the leftmost one, passing over
      // points with flag 2. With left at 100 and candidates at 120, 190 and 400, the edge is the
      // one at 190.
      if ((fu[i].flags & 2) == 0 && fu[i].x > fu[left].x + 30 * 64 && (edge < 0 || fu[i].x < fu[edge].x)) edge = i;
    }
    ASSERT_GE(edge, 0) << name;
    const int stemWidth = (fu[edge].x - fu[left].x) / 64;
    // The font is shared by all five letters, so the lists are emptied each time; index 0 in the
    // commands below then means this letter's own stem and zones.
    font->tt.stemsV.RemoveAll();
    font->tt.bottomZones.RemoveAll();
    font->tt.topZones.RemoveAll();
    TTSTEM stem(stemWidth, em);
    font->tt.stemsV.Append(&stem);
    tthtest::AddZone(font->tt.bottomZones, fu[low].y / 64 + 10, 20);
    // Puts the highest point in the middle of its zone: a top at 1000 gives a zone from 990 to
    // 1010.
    tthtest::AddZone(font->tt.topZones, fu[high].y / 64 - 10, 20);
    TTH_INTERPRETER in;
    in.Attach(font.get(), glyph);
    // The left point is aligned first because the link then places the edge at a distance from it.
    in.Add(new TTH_COMMAND_ALIGNH(left, 0));
    in.Add(new TTH_COMMAND_SINGLELINKH(left, edge, 0, 0));
    in.Add(new TTH_COMMAND_ALIGNBOTTOM(low, 0));
    in.Add(new TTH_COMMAND_ALIGNTOP(high, 0));
    for (int ppem = 8; ppem <= 72; ++ppem) {
      in.Run(ppem, true);
      const auto& c = in.current;
      const auto& u = in.unhinted;
      EXPECT_EQ(c[left].x % 64, 0) << name << " " << ppem;
      const int width = c[edge].x - c[left].x;
      // The linked width must be the stem's whole pixel count at this size, not the scaled outline
      // width: 2 pixels are 128 in 26.6.
      EXPECT_EQ(width, in.stemsV[0] * 64) << name << " " << ppem;
      EXPECT_EQ(c[low].y % 64, 0) << name << " " << ppem;
      EXPECT_EQ(c[high].y % 64, 0) << name << " " << ppem;
      // Untouched points of the aligned contour keep their order in y.
      int first = low, last = low;
      while (first > 0 && (c[first].flags & 0x10) == 0) --first;
      while (last + 1 < n && (c[last + 1].flags & 0x10) == 0) ++last;
      // The range runs from the contour's start flag to just before the next one. Two points may
      // end at the same height, but none may pass another.
      for (int i = first; i <= last; ++i) {
        for (int j = first; j <= last; ++j) {
          if (u[i].y < u[j].y && c[i].y > c[j].y) {
            ADD_FAILURE() << name << " " << ppem << ": points " << i << " and " << j << " swapped in y";
            // Ends both loops, so a size reports one swap at most.
            i = j = last + 1;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace eng
