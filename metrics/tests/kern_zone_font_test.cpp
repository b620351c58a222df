// Kern zones of every glyph of DejaVu Sans, composites included: the
// extents against fontTools' BoundsPen, every band against FreeType's
// outline.  The checking loops build at -O2 (a whole-font test file); the
// zones are built by the instrumented library.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <sstream>
#include <vector>

#include "kip/metrics/kern_zone.h"
#include "kip/model/startup.h"
#include "kip/runtime/tag_dict.h"
#include "model_fixture.h"

namespace kip {
namespace {

struct Segment {
  double x0, y0, x1, y1;
};

// FreeType's outline of a glyph by name, unscaled and decomposed, curves cut
// into chords that stay within 0.05 unit of the curve: an oracle of the
// outline independent of the model's reading and flattening.
class FreeTypeOutlines {
 public:
  explicit FreeTypeOutlines(const std::string& path) {
    if (FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, path.c_str(), 0, &face_) != 0) face_ = nullptr;
  }
  ~FreeTypeOutlines() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  bool ok() const { return face_ != nullptr; }
  // Empty when FreeType has no such glyph or it draws nothing.
  std::vector<Segment> Segments(const std::string& name) {
    std::vector<Segment> out;
    // Index 0 is ".notdef", and what answers an unknown name.
    const FT_UInt index = FT_Get_Name_Index(face_, name.c_str());
    if ((index == 0 && name != ".notdef") || FT_Load_Glyph(face_, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
      return out;
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
      auto* w = static_cast<Walk*>(user);
      w->Close();
      w->x = w->sx = to->x;
      w->y = w->sy = to->y;
      w->open = true;
      return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
      static_cast<Walk*>(user)->To(to->x, to->y);
      return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
      auto* w = static_cast<Walk*>(user);
      const double x0 = w->x, y0 = w->y;
      // A chord of 1/n strays at most |P0 - 2 P1 + P2| / (4 n^2).
      const int n = Chords(std::hypot(x0 - 2 * c->x + to->x, y0 - 2 * c->y + to->y) / 4);
      for (int i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n, u = 1 - t;
        w->To(u * u * x0 + 2 * u * t * c->x + t * t * to->x, u * u * y0 + 2 * u * t * c->y + t * t * to->y);
      }
      return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
      auto* w = static_cast<Walk*>(user);
      const double x0 = w->x, y0 = w->y;
      const double d = std::max(std::hypot(x0 - 2 * c1->x + c2->x, y0 - 2 * c1->y + c2->y),
                                std::hypot(c1->x - 2 * c2->x + to->x, c1->y - 2 * c2->y + to->y));
      const int n = Chords(0.75 * d);
      for (int i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n, u = 1 - t;
        w->To(u * u * u * x0 + 3 * u * u * t * c1->x + 3 * u * t * t * c2->x + t * t * t * to->x,
              u * u * u * y0 + 3 * u * u * t * c1->y + 3 * u * t * t * c2->y + t * t * t * to->y);
      }
      return 0;
    };
    Walk walk{&out};
    FT_Outline_Decompose(&face_->glyph->outline, &funcs, &walk);
    walk.Close();
    return out;
  }

 private:
  struct Walk {
    std::vector<Segment>* out;
    double x = 0, y = 0, sx = 0, sy = 0;
    bool open = false;
    // A contour of one point (a mark's anchor) draws nothing: FreeType's
    // closing line of no length is left out.
    void To(double nx, double ny) {
      if (nx != x || ny != y) out->push_back({x, y, nx, ny});
      x = nx;
      y = ny;
    }
    void Close() {
      if (open && (x != sx || y != sy)) To(sx, sy);
      open = false;
    }
  };
  // Chords for a curve whose uncut error bound is `spread`: error / n^2 <= 0.05.
  static int Chords(double spread) { return std::max(1, static_cast<int>(std::ceil(std::sqrt(spread / 0.05)))); }
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

// The leftmost and rightmost x of the outline within y0 <= y <= y1 (the
// band's edge crossings and the points inside it).
struct BandInk {
  bool ink = false;
  double min = 0, max = 0;
  void Add(const Segment& s, double y0, double y1) {
    if (y1 < y0 || std::max(s.y0, s.y1) < y0 || std::min(s.y0, s.y1) > y1) return;
    if (s.y0 == s.y1) {
      Add(s.x0);
      Add(s.x1);
      return;
    }
    double ta = (y0 - s.y0) / (s.y1 - s.y0), tb = (y1 - s.y0) / (s.y1 - s.y0);
    if (ta > tb) std::swap(ta, tb);
    ta = std::clamp(ta, 0.0, 1.0);
    tb = std::clamp(tb, 0.0, 1.0);
    Add(s.x0 + ta * (s.x1 - s.x0));
    Add(s.x0 + tb * (s.x1 - s.x0));
  }
  void Add(double x) {
    min = ink ? std::min(min, x) : x;
    max = ink ? std::max(max, x) : x;
    ink = true;
  }
};

class KernZoneFontTest : public testing::ModelTest {
 protected:
  static void SetUpTestSuite() {
    ModelTest::SetUpTestSuite();
    InstallKernZones();
  }
};

// Every glyph: the extents are fontTools' x range, and every band's ink,
// min and max are FreeType's outline in the band, within one user unit both
// ways (the band grown by a unit holds at least the zone's ink, the band
// shrunk by one at most: where a shallow curve crosses a band's edge a unit
// up or down moves the crossing far sideways).  A glyph beside itself is
// never closer than its two sidebearings, exactly that for "l".
TEST_F(KernZoneFontTest, EveryGlyphOfDejaVuAgainstFontToolsAndFreeType) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, error;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  FreeTypeOutlines ft(path);
  ASSERT_TRUE(ft.ok());
  // fontTools' x ranges are printed while the outlines are dumped.
  bool ran = false;
  std::future<std::string> ranges = std::async(std::launch::async, [&] {
    return kip::testing::RunPythonScript(R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.boundsPen import BoundsPen
font = TTFont(sys.argv[1], lazy=True)
glyphs = font.getGlyphSet()
lines = []
for name in font.getGlyphOrder():
    pen = BoundsPen(glyphs)
    glyphs[name].draw(pen)
    if pen.bounds:
        lines.append("%s %r %r" % (name, pen.bounds[0], pen.bounds[2]))
print("\n".join(lines))
)",
                                         {path}, &ran);
  });
  kip::testing::FontDump dump;
  const bool dumped = kip::testing::DumpFont(path, 0, 100000, &dump, &error, true, false);
  const std::string printed = ranges.get();
  ASSERT_TRUE(dumped) << error;
  ASSERT_TRUE(ran) << printed;
  std::map<std::string, std::pair<double, double>> bounds;
  {
    std::istringstream in(printed);
    std::string name;
    double x0 = 0, x1 = 0;
    while (in >> name >> x0 >> x1) bounds[name] = {x0, x1};
  }
  ASSERT_GT(bounds.size(), 6000u);
  Obj doc = kip::testing::BuildFontDocument(dump);
  ASSERT_NE(doc, nullptr);
  Obj font = TagDictGet(doc, tag::font);
  const double em = FixedToDouble(TagDictGetMReal(font, tag::em)), upm = dump.unitsPerEm;
  EmScaleSetPair(TagDictGetMReal(font, tag::em), FixedFromInt(static_cast<int>(upm)));
  auto user = [&](Fixed v) { return FixedToDouble(v) * upm / em; };
  const double step = user(kKernZoneBand);
  int checked = 0, composites = 0, failures = 0, elsewhere = 0;
  std::string moved;
  double worstExtent = 0, worstBand = 0;
  for (const auto& g : dump.glyphs) {
    if (failures > 20) break;  // one fault, not thousands of lines
    Obj ch = FontGetChar(font, g.number, nullptr, 0);
    ASSERT_NE(ch, nullptr) << g.name;
    const auto box = bounds.find(g.name);
    const std::vector<Segment> segments = ft.Segments(g.name);
    Obj zone = ObjectRetain(BuildKernZone(ch));
    const int32_t base = KZBase(zone), count = KZCount(zone);
    if (box == bounds.end()) {
      // Nothing drawn: no band has ink.
      for (int32_t i = 0; i < count; ++i) EXPECT_FALSE(KZBandAt(zone, i).flags & 1) << g.name;
      ObjectRelease(zone);
      continue;
    }
    ++checked;
    if (std::any_of(g.outline.begin(), g.outline.end(), [](const std::string& l) { return l.rfind("k ", 0) == 0; }))
      ++composites;
    const double lo = user(KZMinExtent(zone)), hi = user(KZMaxExtent(zone));
    worstExtent = std::max({worstExtent, std::abs(lo - box->second.first), std::abs(hi - box->second.second)});
    bool bad = std::abs(lo - box->second.first) > 1.0 || std::abs(hi - box->second.second) > 1.0;
    EXPECT_NEAR(lo, box->second.first, 1.0) << g.name;
    EXPECT_NEAR(hi, box->second.second, 1.0) << g.name;
    // FreeType's ink per band, each segment added to the bands it reaches,
    // where FreeType places the outline where fontTools does (some
    // composites with rounded offsets land a unit away in FreeType).
    double left = 1e9, right = -1e9;
    for (const Segment& s : segments) left = std::min({left, s.x0, s.x1}), right = std::max({right, s.x0, s.x1});
    if (segments.empty() || std::abs(left - box->second.first) > 0.5 || std::abs(right - box->second.second) > 0.5) {
      if (moved.size() < 120) moved += " " + g.name;
      ++elsewhere;
      ObjectRelease(zone);
      continue;
    }
    std::vector<BandInk> wide(count), narrow(count);
    double bottom = 1e9, top = -1e9;
    for (const Segment& s : segments) {
      const double ya = std::min(s.y0, s.y1), yb = std::max(s.y0, s.y1);
      bottom = std::min(bottom, ya);
      top = std::max(top, yb);
      const int32_t first = std::max<int32_t>(0, static_cast<int32_t>(std::floor((ya - 1) / step)) - 1 - base);
      const int32_t last = std::min<int32_t>(count - 1, static_cast<int32_t>(std::floor((yb + 1) / step)) + 1 - base);
      for (int32_t i = first; i <= last; ++i) {
        const double y0 = (base + i) * step, y1 = y0 + step;
        wide[i].Add(s, y0 - 1, y1 + 1);
        narrow[i].Add(s, y0 + 1, y1 - 1);
      }
    }
    // The bands cover the outline's height.
    EXPECT_LE(base * step, bottom + 1) << g.name;
    EXPECT_GE((base + count) * step, top - 1) << g.name;
    for (int32_t i = 0; i < count; ++i) {
      const KZBand band = KZBandAt(zone, i);
      const BandInk& w = wide[i];
      const BandInk& n = narrow[i];
      if (n.ink && !(band.flags & 1)) {
        ADD_FAILURE() << g.name << " band " << base + i << " has no ink where FreeType's outline crosses it";
        bad = true;
      }
      if (!(band.flags & 1)) continue;
      if (!w.ink) {
        ADD_FAILURE() << g.name << " band " << base + i << " has ink FreeType's outline does not reach";
        bad = true;
        continue;
      }
      const double bl = user(band.min), bh = user(band.max);
      double off = std::max({0.0, w.min - bl, bh - w.max});
      if (n.ink) off = std::max({off, bl - n.min, n.max - bh});
      worstBand = std::max(worstBand, off);
      if (off > 1.0) {
        ADD_FAILURE() << g.name << " band " << base + i << ": [" << bl << ", " << bh << "] against FreeType's ["
                      << w.min << ", " << w.max << "] grown, [" << n.min << ", " << n.max << "] shrunk";
        bad = true;
      }
    }
    // A glyph beside itself.
    KZDistanceInfo info;
    const double d = user(KZDistance(zone, zone, &info));
    const double sidebearings = g.advance - box->second.second + box->second.first;
    EXPECT_GE(d, sidebearings - 1.0) << g.name;
    if (g.name == "l") EXPECT_NEAR(d, sidebearings, 1.0);
    failures += bad ? 1 : 0;
    ObjectRelease(zone);
  }
  EXPECT_GT(checked, 6000);
  EXPECT_GT(composites, 1000);
  EXPECT_LT(elsewhere, 50);
  std::printf(
      "kern zones of DejaVu Sans: %d glyphs (%d composites); extents off fontTools' bounds by at most %.3f units, "
      "bands off FreeType's outline by at most %.3f units past the unit around the band (band %.2f units); "
      "%d glyphs where FreeType's x range is not fontTools' left unbanded:%s\n",
      checked, composites, worstExtent, worstBand, step, elsewhere, moved.c_str());
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip
