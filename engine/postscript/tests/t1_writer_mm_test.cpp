// The multiple-master writer on synthetic fonts: NimbusSans glyphs copied
// into 2 to 16 masters (each master scaled a little more), 1 to 4 axes,
// design maps of 2 to 4 points.  FreeType reads the design and blends the
// charstrings to the engine's instances; no charstring passes 24 operands.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <cmath>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "kip/engine/font/strings.h"
#include "kip/engine/font/text_rules.h"
#include "t1_support.h"
#include "t1_writer_support.h"
#include "kip/testing/temp_folder.h"

namespace eng {
namespace {

namespace t1_writer_mm_test {
using namespace t1test;
using t1wtest::AllCharStrings;
using t1wtest::Decode;
using t1wtest::Disassemble;
using t1wtest::WriteToMemory;

// A constant time, so that whatever the writer takes from the engine's clock does not depend on
// when the test runs.
int64_t FixedClock() { return 1700000000; }

// MakeMM sets the limits: masters up to 16 and axes up to 4, the sizes of its fixed arrays, and
// mapPoints at least 2 because it divides by mapPoints - 1.
struct Case {
  int masters;
  int axes;
  int mapPoints;
};

// Master 0 keeps the source size, and master 3 is 1.15 times as wide and 1.09 times as high. The
// two factors differ so that mixing up x and y changes the outlines.
double ScaleX(int m) { return 1.0 + 0.05 * m; }
double ScaleY(int m) { return 1.0 + 0.03 * m; }

// A font of `c.masters` masters from the first glyphs of src.
std::unique_ptr<FONT> MakeMM(const FONT& src, const Case& c, int glyphLimit) {
  // Axes come first, then master positions, then design maps, and the glyphs last, since each
  // glyph is built with one column of data for every master.
  auto f = std::make_unique<FONT>(1);
  AssignString(&f->info.fontName, "KipMMTest");
  AssignString(&f->info.familyName, "Kip MM Test");
  f->info.unitsPerEm = 1000;
  static const char* const kAxes[] = {"Weight", "Width", "OpticalSize", "Contrast"};
  for (int a = 0; a < c.axes; ++a) f->design->AddAxis(kAxes[a]);
  // SetMasters is needed only where adding the axes has not already given the wanted count.
  if (f->design->MasterCount() != c.masters) {
    double positions[16][4] = {};
    for (int m = 0; m < c.masters; ++m) {
      // Bit a of the master number is its position on axis a. Three masters on two axes lie at
      // (0,0), (1,0) and (0,1), which leaves the corner (1,1) empty.
      for (int a = 0; a < c.axes; ++a) positions[m][a] = (m >> a) & 1;
    }
    EXPECT_TRUE(f->design->SetMasters(c.masters, positions));
  }
  for (int a = 0; a < c.axes; ++a) {
    std::vector<DESIGNPOINT> map;
    for (int k = 0; k < c.mapPoints; ++k) {
      // Three points give t = 0, 0.5 and 1, so the map is 100 to 0, 500 to 0.4 and 900 to 1. The
      // ends stay at exactly 0 and 1, and the bend makes the segments differ in slope. Two points
      // give a straight map.
      const double t = static_cast<double>(k) / (c.mapPoints - 1);
      // User values 100 .. 900, normalized values bent below the diagonal.
      map.push_back(DESIGNPOINT{std::round(100 + 800 * t), k == 0 || k == c.mapPoints - 1 ? t : t * 0.8});
    }
    EXPECT_TRUE(f->design->SetDesignMap(a, map.data(), c.mapPoints));
  }
  f->info.blueValueCount = src.info.blueValueCount;
  f->info.otherBlueCount = src.info.otherBlueCount;
  f->info.stemSnapHCount = src.info.stemSnapHCount;
  f->info.stemSnapVCount = src.info.stemSnapVCount;
  for (int m = 0; m < c.masters; ++m) {
    // Every master starts from the source's hint values, and only the first vertical stem snap
    // grows with the master.
    f->masters.Get(m) = src.masters.Get(0);
    f->masters.Get(m).stemSnapV[0] = static_cast<int32_t>(src.masters.Get(0).stemSnapV[0] * ScaleX(m));
  }
  BLENDVECTOR blend(c.masters);
  // Equal weights that add up to 1. Tests that need other weights overwrite info.blend after the
  // call.
  for (int m = 0; m < c.masters; ++m) blend.weightsX[m] = blend.weightsY[m] = 1.0 / c.masters;
  f->info.blend = blend;
  const int n = c.masters;
  int taken = 0;
  for (int i = 0; i < src.GlyphCount() && taken < glyphLimit; ++i) {
    const GLYPH* s = src.GetGlyph(i);
    // Empty glyphs and composites are passed over before taken is raised, so the limit counts
    // copied glyphs and not source indices.
    if (s == nullptr || s->Count() == 0 || (s->components && s->components->Count() > 0)) continue;
    ++taken;
    auto* g = new GLYPH(n);
    g->SetName(s->GetName(), 0);
    for (int m = 0; m < n; ++m) g->Metrics(m).x = static_cast<int16_t>(std::lround(s->Metrics(0).x * ScaleX(m)));
    for (int k = 0; k < s->Count(); ++k) {
      const NODE* sn = s->GetNode(k);
      // Room for 3 points in 16 masters, the largest node this builds.
      SPOINT pts[48];
      for (int p = 0; p < sn->PointCount(); ++p) {
        for (int m = 0; m < n; ++m) {
          // All masters of one point lie side by side. With 4 masters, point 1 of master 2 is at
          // index 1 * 4 + 2 = 6. Each coordinate is rounded to an integer here, which is what lets
          // the reader give back equal values.
          pts[p * n + m] = SPOINT(static_cast<int>(std::lround(sn->pts[p].x * ScaleX(m))),
                                  static_cast<int>(std::lround(sn->pts[p].y * ScaleY(m))));
        }
      }
      // Only the low byte of the source header, the node type, is carried over; the master count
      // comes from n.
      NODE node(n, sn->header & 0xFF, pts);
      g->AppendNode(&node);
    }
    if (s->hints != nullptr) {
      g->hints = new GLYPHHINTS(n);
      for (int d = 0; d < 2; ++d) {
        const DYNARRAY<HINT>& rows = d == 0 ? s->hints->Horizontal() : s->hints->Vertical();
        for (int r = 0; r < rows.Count(); ++r) {
          HINT row[16];
          const HINT h = rows.Data()[r];
          for (int m = 0; m < n; ++m) {
            // Horizontal rows are measured along y and vertical rows along x, so each follows the
            // scale of its own direction and the hints stay on the scaled outline.
            const double k = d == 0 ? ScaleY(m) : ScaleX(m);
            row[m].position = static_cast<int16_t>(std::lround(h.position * k));
            // A negative width is copied unscaled, so it is the same in every master, while its
            // position still moves with the outline.
            row[m].width = h.width < 0 ? h.width : static_cast<int16_t>(std::lround(h.width * k));
          }
          (d == 0 ? g->hints->Horizontal() : g->hints->Vertical()).Append(row);
        }
      }
      for (int e = 0; e < s->hints->Replacement().Count(); ++e) g->hints->Replacement().Append(s->hints->Replacement().At(e));
    }
    f->AppendGlyph(g);
  }
  return f;
}

// The on-curve points of every contour, the closing point dropped.
using Contours = std::vector<std::vector<std::pair<long, long>>>;

// Takes pts[0] of each node, so it expects a glyph with a single master, such as a blended
// instance. The result has the same form as that of FreeTypeContours, and Near can compare them
// point by point.
Contours EngineContours(const GLYPH& g) {
  Contours out;
  for (int i = 0; i < g.Count(); ++i) {
    const NODE* n = g.GetNode(i);
    if (n->IsMove()) out.emplace_back();
    // A glyph whose first node is not a move still gets a contour, without which out.back() would
    // have nothing to refer to.
    if (out.empty()) out.emplace_back();
    out.back().emplace_back(n->pts[0].x, n->pts[0].y);
  }
  for (auto& c : out) {
    // A path may or may not return to its start explicitly. Dropping the repeated point on both
    // sides keeps that difference from changing the point counts. A contour of one point is left
    // alone.
    if (c.size() > 1 && c.front() == c.back()) c.pop_back();
  }
  return out;
}

Contours FreeTypeContours(FT_Face face) {
  Contours out;
  const FT_Outline& o = face->glyph->outline;
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    out.emplace_back();
    // contours[c] is the index of the last point of contour c, inclusive. With ends 3 and 7 the
    // first contour is points 0 to 3 and the second is 4 to 7.
    for (int i = first; i <= o.contours[c]; ++i) {
      if (FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON) out.back().emplace_back(o.points[i].x, o.points[i].y);
    }
    if (out.back().size() > 1 && out.back().front() == out.back().back()) out.back().pop_back();
    first = o.contours[c] + 1;
  }
  return out;
}

// Contours and points must come in the same order and number. Each coordinate may differ by one
// unit, because the engine and FreeType round their blends separately.
bool Near(const Contours& a, const Contours& b) {
  if (a.size() != b.size()) return false;
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size()) return false;
    for (size_t i = 0; i < a[c].size(); ++i) {
      if (std::labs(a[c][i].first - b[c][i].first) > 1 || std::labs(a[c][i].second - b[c][i].second) > 1) return false;
    }
  }
  return true;
}

// The largest number of operands before an operator.
int MostOperands(const std::vector<uint8_t>& cs) {
  std::istringstream in(Disassemble(cs));
  int run = 0, most = 0;
  for (std::string tok; in >> tok;) {
    // This relies on the names Disassemble gives: operators start with a letter or a question
    // mark, so a leading digit or minus sign can only be a number.
    const bool number = std::isdigit(static_cast<unsigned char>(tok[0])) || tok[0] == '-';
    run = number ? run + 1 : 0;
    most = std::max(most, run);
  }
  return most;
}

class MMWrite : public ::testing::TestWithParam<Case> {};

TEST_P(MMWrite, FreeTypeBlendsAsTheEngine) {
  SetEngineClock(&FixedClock);
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.t1");
  ReadResult src = ReadPath(path);
  ASSERT_EQ(src.result, 1);
  const Case c = GetParam();
  auto font = MakeMM(*src.font, c, 40);
  ASSERT_EQ(font->MasterCount(), c.masters);
  const auto w = WriteToMemory(font.get(), 0, kT1Pfb, true);
  SetEngineClock(nullptr);
  ASSERT_EQ(w.result, 1);
  const auto program = Decode(w.bytes, kT1Pfb);
  ASSERT_TRUE(program.ok);
  // 24 is the operand stack limit of Type 1 charstrings. A blended value takes one number for each
  // master, so with 16 masters the two values of one rlineto would already need 32 and have to be
  // blended in separate steps.
  for (const auto& [name, bytes] : AllCharStrings(program)) EXPECT_LE(MostOperands(bytes), 24) << name;

  // The Type 1 reader takes every master back exactly.
  ReadResult back = ReadBytes(w.bytes);
  ASSERT_EQ(back.result, 1) << back.error;
  ASSERT_EQ(back.font->MasterCount(), c.masters);
  for (int g = 0; g < font->GlyphCount(); ++g) {
    const GLYPH* a = font->GetGlyph(g);
    int index = -1;
    // Glyphs are matched by name, so the test does not depend on the order in which the reader
    // returns them.
    ASSERT_TRUE(back.font->FindGlyphByName(a->GetName(), &index, 0)) << a->GetName();
    const GLYPH* b = back.font->GetGlyph(index);
    for (int m = 0; m < c.masters; ++m) {
      // Compared without tolerance, since the masters hold integers and nothing is blended on this
      // way.
      EXPECT_EQ(Segments(*a, m), Segments(*b, m)) << a->GetName() << " master " << m;
      EXPECT_EQ(a->Metrics(m).x, b->Metrics(m).x) << a->GetName();
      EXPECT_EQ(HintRows(*a, 1, m), HintRows(*b, 1, m)) << a->GetName();
      EXPECT_EQ(HintRows(*a, 2, m), HintRows(*b, 2, m)) << a->GetName();
    }
  }
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  // FreeType reads from this buffer without copying it, so w.bytes has to stay alive and unchanged
  // until the face is done.
  ASSERT_EQ(FT_New_Memory_Face(lib, w.bytes.data(), static_cast<FT_Long>(w.bytes.size()), 0, &face), 0);
  // FreeType describes designs with a master at every corner only.
  const bool corners = c.masters == 1 << c.axes;
  FT_Multi_Master mm{};
  if (corners) {
    ASSERT_EQ(FT_Get_Multi_Master(face, &mm), 0);
    EXPECT_EQ(static_cast<int>(mm.num_axis), c.axes);
    EXPECT_EQ(static_cast<int>(mm.num_designs), c.masters);
  }
  // Each master alone, and a mixed blend.
  if (!corners) {
    // FreeType blends designs with a master at every corner only.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return;
  }
  std::vector<std::vector<double>> blends;
  for (int m = 0; m < c.masters; ++m) {
    std::vector<double> v(static_cast<size_t>(c.masters), 0.0);
    v[static_cast<size_t>(m)] = 1.0;
    blends.push_back(v);
  }
  std::vector<double> mixed(static_cast<size_t>(c.masters));
  double sum = 0;
  // Stores the raw weights 1, 2, 3 and so on while adding them up. For 4 masters the sum is 10 and
  // the weights become 0.1, 0.2, 0.3 and 0.4, so two masters in the wrong order would show.
  for (int m = 0; m < c.masters; ++m) sum += mixed[static_cast<size_t>(m)] = m + 1;
  for (double& x : mixed) x /= sum;
  blends.push_back(mixed);
  int compared = 0;
  for (const auto& weights : blends) {
    std::vector<FT_Fixed> fixed;
    BLENDVECTOR blend(c.masters);
    for (int m = 0; m < c.masters; ++m) {
      fixed.push_back(static_cast<FT_Fixed>(std::lround(weights[static_cast<size_t>(m)] * 65536)));
      // The engine gets the weight back from the rounded 16.16 value, so both sides blend with the
      // same numbers: 0.1 becomes 6554 / 65536, about 0.100006, for both.
      blend.weightsX[m] = blend.weightsY[m] = fixed.back() / 65536.0;
    }
    ASSERT_EQ(FT_Set_MM_WeightVector(face, static_cast<FT_UInt>(c.masters), fixed.data()), 0);
    for (int g = 0; g < font->GlyphCount(); ++g) {
      const GLYPH* glyph = font->GetGlyph(g);
      const FT_UInt index = FT_Get_Name_Index(face, glyph->GetName());
      // Without scaling and hinting, FreeType gives points and advance in font units, which can be
      // compared with the engine's directly.
      ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0) << glyph->GetName();
      // Index -1 together with a blend gives the interpolated glyph; a master number with no
      // blend, as in the text test below, picks one master.
      GLYPH instance(glyph, -1, &blend);
      EXPECT_TRUE(Near(EngineContours(instance), FreeTypeContours(face))) << glyph->GetName();
      EXPECT_NEAR(face->glyph->metrics.horiAdvance, instance.Metrics(0).x, 1) << glyph->GetName();
      ++compared;
    }
  }
  // Without this the test would also pass if the loops had compared no glyph.
  EXPECT_GT(compared, 0);
  // Design coordinates: FreeType's weights for a point of the design
  // space equal the engine's DesignToWeights.
  FT_Long coords[4];
  double design[4] = {};
  for (int a = 0; a < c.axes; ++a) {
    // In the first segment of each map: FreeType interpolates later
    // segments from 0 instead of from their start.
    design[a] = 150 + 50 * a;
    coords[a] = static_cast<FT_Long>(design[a]);
  }
  ASSERT_EQ(FT_Set_MM_Design_Coordinates(face, static_cast<FT_UInt>(c.axes), coords), 0);
  // On entry the room in got, after the call the number of weights written.
  FT_UInt count = 16;
  FT_Fixed got[16];
  ASSERT_EQ(FT_Get_MM_WeightVector(face, &count, got), 0);
  BLENDVECTOR want(c.masters);
  font->design->DesignToWeights(design, &want);
  ASSERT_EQ(static_cast<int>(count), c.masters);
  for (int m = 0; m < c.masters; ++m) EXPECT_NEAR(got[m] / 65536.0, want.weightsX[m], 2e-3) << m;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

// The test name is made from masters and axes alone, so a new case needs a pair not yet used;
// another mapPoints value does not make the name unique.
INSTANTIATE_TEST_SUITE_P(Masters, MMWrite,
                         ::testing::Values(Case{2, 1, 2}, Case{3, 2, 3}, Case{4, 2, 4}, Case{8, 3, 2}, Case{9, 4, 3},
                                           Case{16, 4, 2}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::to_string(info.param.masters) + "masters" + std::to_string(info.param.axes) +
                                  "axes";
                         });

// The design description as text.
TEST(MMWriteText, DesignDictionaryAndBlendProcedure) {
  SetEngineClock(&FixedClock);
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.t1");
  ReadResult src = ReadPath(path);
  ASSERT_EQ(src.result, 1);
  auto font = MakeMM(*src.font, Case{2, 1, 3}, 3);
  font->info.blend.weightsX[0] = font->info.blend.weightsY[0] = 0.25;
  font->info.blend.weightsX[1] = font->info.blend.weightsY[1] = 0.75;
  const auto w = WriteToMemory(font.get(), 0, kT1Pfb, true);
  SetEngineClock(nullptr);
  ASSERT_EQ(w.result, 1);
  const auto p = Decode(w.bytes, kT1Pfb);
  EXPECT_NE(p.clear.find("/WeightVector [0.2500 0.7500 ] def"), std::string::npos);
  // The procedure holds no weight for the first master, as later masters are given as differences
  // from it. Values 100 and 200 are stored as 100 and 100, and 100 + 100 * 0.75 = 175 equals 0.25
  // * 100 + 0.75 * 200.
  EXPECT_NE(p.clear.find("/$Blend {0.7500 mul add} bind def"), std::string::npos);
  EXPECT_NE(p.clear.find("/BlendDesignPositions [[0 ][1 ]] def"), std::string::npos);
  EXPECT_NE(p.clear.find("/BlendDesignMap [[[100 0][500 0.400][900 1]]] def"), std::string::npos);
  const size_t nd = p.clear.find("/NormalizeDesignVector {");
  ASSERT_NE(nd, std::string::npos);
  // Each divisor is the user length of a segment over its normalized length: (500 - 100) / 0.4 =
  // 1000 and (900 - 500) / 0.6 = 666.66667. A user value of 700 gives 200 / 666.66667 + 0.4 = 0.7.
  EXPECT_NE(p.clear.find("dup 500 le { 100 sub 1000 div } {\n500 sub 666.66667 div 0.4 add } ifelse\n", nd),
            std::string::npos);
  // The text parts of a multiple-master PFB end their lines with LF.
  EXPECT_EQ(p.clear.find('\r'), std::string::npos);
  EXPECT_EQ(p.trailer.find('\r'), std::string::npos);
  EXPECT_NE(p.clear.find("/BlendAxisTypes [/Weight ] def"), std::string::npos);
  EXPECT_NE(p.clear.find("/Weight (All) readonly def"), std::string::npos);
  const std::string priv = t1wtest::PrivateText(p);
  // Two masters: Subrs 0 to 4 and the five blend Subrs 5 to 9.
  EXPECT_NE(priv.find("/Subrs "), std::string::npos);
  EXPECT_NE(priv.find("3 index /Blend get /Private get begin"), std::string::npos);
  // A repeated user value in a map: the later point goes, reported.
  DESIGNPOINT bad[3] = {{100, 0}, {100, 0.5}, {900, 1}};
  // The points are put straight into the map and not passed through SetDesignMap, so the writer
  // itself meets the repeated value.
  font->design->designMap[0][0] = bad[0];
  font->design->designMap[0][1] = bad[1];
  font->design->designMap[0][2] = bad[2];
  const auto w2 = WriteToMemory(font.get(), 0, kT1Pfb, true);
  ASSERT_EQ(w2.result, 1);
  const auto p2 = Decode(w2.bytes, kT1Pfb);
  EXPECT_NE(p2.clear.find("/BlendDesignMap [[[100 0][900 1]]] def"), std::string::npos);
  // The segment from 100 to 100 would have the divisor 0 / 0.5 = 0, which the PostScript program
  // would then divide by.
  EXPECT_EQ(p2.clear.find(" 0 div"), std::string::npos);
  EXPECT_FALSE(w2.messages.empty());
  // One master: written as a single-master font.
  auto one = MakeMM(*src.font, Case{2, 1, 2}, 2);
  one->design = std::make_unique<MMDESIGN>();
  for (int g = 0; g < one->GlyphCount(); ++g) {
    // The copy of master 0 is made before the old glyph is deleted, because it is built from that
    // glyph. Design, glyphs and blend all have to be brought down to one master.
    GLYPH* instance = new GLYPH(one->GetGlyph(g), 0, nullptr);
    delete *one->glyphs.At(g);
    *one->glyphs.At(g) = instance;
  }
  one->info.blend = BLENDVECTOR(1);
  // Counts progress calls; none are expected when WriteMMFont is given a font with one master.
  int calls = 0;
  const auto single = WriteToMemory(one.get(), 0, kT1Pfb, true, {}, [&](int, int64_t, int64_t) {
    ++calls;
    return 0;
  });
  EXPECT_EQ(single.result, 1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Decode(single.bytes, kT1Pfb).clear.find("/BlendDesignPositions"), std::string::npos);
}

// Ghostscript runs the program's NormalizeDesignVector and
// ConvertDesignVector: design coordinates give the engine's weights.
TEST(MMWriteText, GhostscriptRunsTheDesignProcedures) {
  std::string path, gs;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(gs, "gs");
  ReadResult src = ReadPath(path);
  ASSERT_EQ(src.result, 1);
  for (const Case& c : {Case{2, 1, 3}, Case{4, 2, 4}, Case{8, 3, 2}, Case{16, 4, 3}}) {
    auto font = MakeMM(*src.font, c, 2);
    const auto w = WriteToMemory(font.get(), 0, kT1Pfb, true);
    ASSERT_EQ(w.result, 1);
    const std::string clear = Decode(w.bytes, kT1Pfb).clear;
    // Cuts a whole definition out of the clear text; the 10 is the length of "} bind def". A
    // missing procedure gives an empty string, and the count of printed weights then does not
    // match.
    auto procedure = [&](const std::string& name) {
      const size_t at = clear.find("/" + name + " {");
      const size_t end = clear.find("} bind def", at);
      return at == std::string::npos || end == std::string::npos ? std::string() : clear.substr(at, end + 10 - at);
    };
    double design[4] = {};
    std::string coords;
    for (int a = 0; a < c.axes; ++a) {
      // For 16 masters the axes get 310, 460, 610 and 760. The last two lie beyond the middle map
      // point at 500, so later segments are run here too, unlike in the FreeType test.
      design[a] = 150 + 150 * a + 10 * c.masters;  // within the maps (100 .. 900)
      coords += std::to_string(static_cast<int>(design[a])) + " ";
    }
    // The coordinates are left on the stack, the first procedure replaces them with normalized
    // values and the second turns those into weights. Each = prints and removes the top one.
    std::string ps = procedure("NormalizeDesignVector") + "\n" + procedure("ConvertDesignVector") + "\n" + coords +
                     "NormalizeDesignVector ConvertDesignVector " + std::to_string(c.masters) + " {=} repeat quit";
    for (char& ch : ps) {
      if (ch == '\r') ch = '\n';
    }
    const ::kip::testing::TempFolder temp("kip_t1w_gs_");
    ASSERT_TRUE(temp.ok());
    const std::string file = temp.File("design.ps");
    {
      // The inner scope closes the file, so its text is on disk before Ghostscript opens it.
      std::ofstream out(file);
      out << ps;
    }
    const std::string out = RunCommand(gs + " -q -dNODISPLAY -dBATCH '" + file + "'");
    std::istringstream in(out);
    std::vector<double> got;
    // Reading stops at the first word that is not a number, so an error message from Ghostscript
    // leaves too few values and is shown by the assertion below.
    for (double x; in >> x;) got.push_back(x);
    BLENDVECTOR want(c.masters);
    font->design->DesignToWeights(design, &want);
    ASSERT_EQ(static_cast<int>(got.size()), c.masters) << out;
    // The last master's weight is on top, printed first.
    for (int m = 0; m < c.masters; ++m) {
      // With 2 masters the coordinate is 170, normalized (170 - 100) / 1000 = 0.07. The output is
      // 0.07 and then 0.93, so got[1] belongs to master 0.
      EXPECT_NEAR(got[static_cast<size_t>(c.masters - 1 - m)], want.weightsX[m], 1e-4) << c.masters << " " << m;
    }
  }
}

}  // namespace t1_writer_mm_test
}  // namespace
}  // namespace eng
