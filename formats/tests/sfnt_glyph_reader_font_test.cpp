// The stand-alone glyph reader against FreeType: every mapped code of
// DejaVu Sans drawn in both curve forms, advances, bounds and names; the
// fixture composite (scale -1, point matching); collections by full name;
// damaged fonts.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kip/formats/sfnt_glyph_reader.h"
#include "kip/formats/truetype.h"
#include "kip/runtime/failure.h"
#include "kip/testing/files.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "support/name_records.h"

#include <sstream>

namespace kip::testing {
namespace {

std::vector<uint8_t> FileBytes(const std::string& path) { return ::kip::testing::ReadFileBytes(path); }

// A segment: 'l' line or 'q' quadratic, with its points in font units.
struct Seg {
  char kind;
  long v[4];
  // Implied on-curve points of components are midpoints taken before the
  // component's offset (ours) or after it (FreeType): within one unit.
  bool operator==(const Seg& o) const {
    auto near = [&](int k) { return std::labs(v[k] - o.v[k]) <= 1; };
    return kind == o.kind && near(0) && near(1) && (kind == 'l' || (near(2) && near(3)));
  }
};
using Contour = std::vector<Seg>;

struct Recording {
  std::vector<Contour> contours;
  long cx = 0, cy = 0, sx = 0, sy = 0;  // current and start (FreeType units; ours 16.16)
  int cubics = 0, quads = 0, badCubic = 0;
  Fixed lastX = 0, lastY = 0;  // the quadratic just delivered, for its cubic twin
  Fixed qx = 0, qy = 0, px = 0, py = 0;
};

// Our calls, coordinates exact in 16.16 at an unscaled em.
void OurMove(Fixed x, Fixed y, void* v) {
  auto* r = static_cast<Recording*>(v);
  r->contours.emplace_back();
  r->px = x, r->py = y;
  r->sx = x, r->sy = y;
}
void OurLine(Fixed x, Fixed y, void* v) {
  auto* r = static_cast<Recording*>(v);
  r->contours.back().push_back({'l', {x >> 16, y >> 16, 0, 0}});
  r->px = x, r->py = y;
}
void OurQuad(Fixed cx, Fixed cy, Fixed x, Fixed y, void* v) {
  auto* r = static_cast<Recording*>(v);
  r->contours.back().push_back({'q', {cx >> 16, cy >> 16, x >> 16, y >> 16}});
  ++r->quads;
  r->qx = cx, r->qy = cy;
  r->lastX = x, r->lastY = y;
}
void OurCubic(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, void* v) {
  auto* r = static_cast<Recording*>(v);
  ++r->cubics;
  // The twin of the quadratic delivered just before: controls two thirds
  // of the way to its control point (within the integer division).
  const long c1x = r->px + 2 * (static_cast<long>(r->qx) - r->px) / 3;
  const long c1y = r->py + 2 * (static_cast<long>(r->qy) - r->py) / 3;
  if (std::labs(x1 - c1x) > 1 || std::labs(y1 - c1y) > 1 || std::labs(x2 - (c1x + (x3 - r->px) / 3)) > 1 ||
      std::labs(y2 - (c1y + (y3 - r->py) / 3)) > 1) {
    ++r->badCubic;
  }
  r->px = x3, r->py = y3;
}
// After a quadratic without its cubic twin, the current point moves too.
void OurQuadOnly(Fixed cx, Fixed cy, Fixed x, Fixed y, void* v) {
  OurQuad(cx, cy, x, y, v);
  static_cast<Recording*>(v)->px = x, static_cast<Recording*>(v)->py = y;
}
// Closing draws the line back to the start, as FreeType's decomposition does.
void OurClose(void* v) {
  auto* r = static_cast<Recording*>(v);
  if (r->contours.empty()) return;
  const long x = r->px >> 16, y = r->py >> 16;
  if (x != (r->sx >> 16) || y != (r->sy >> 16)) r->contours.back().push_back({'l', {r->sx >> 16, r->sy >> 16, 0, 0}});
}

// FreeType's calls (font units, no scaling).
int FtMove(const FT_Vector* to, void* v) {
  auto* r = static_cast<Recording*>(v);
  r->contours.emplace_back();
  r->cx = r->sx = to->x, r->cy = r->sy = to->y;
  return 0;
}
int FtLine(const FT_Vector* to, void* v) {
  auto* r = static_cast<Recording*>(v);
  r->contours.back().push_back({'l', {to->x, to->y, 0, 0}});
  r->cx = to->x, r->cy = to->y;
  return 0;
}
int FtConic(const FT_Vector* c, const FT_Vector* to, void* v) {
  auto* r = static_cast<Recording*>(v);
  r->contours.back().push_back({'q', {c->x, c->y, to->x, to->y}});
  r->cx = to->x, r->cy = to->y;
  return 0;
}
int FtCubic(const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 1; }

// Contours compared as cycles of segments, without closing lines of no
// length (FreeType closes every contour with a line to its start).
void Normalize(std::vector<Contour>* cs) {
  for (Contour& c : *cs) {
    std::vector<Seg> kept;
    for (size_t i = 0; i < c.size(); ++i) {
      const Seg& s = c[i];
      const Seg& prev = c[(i + c.size() - 1) % c.size()];
      const long px = prev.kind == 'l' ? prev.v[0] : prev.v[2], py = prev.kind == 'l' ? prev.v[1] : prev.v[3];
      if (s.kind == 'l' && s.v[0] == px && s.v[1] == py) continue;
      kept.push_back(s);
    }
    c = kept;
  }
  cs->erase(std::remove_if(cs->begin(), cs->end(), [](const Contour& c) { return c.empty(); }), cs->end());
}
bool SameCycles(std::vector<Contour> a, std::vector<Contour> b) {
  Normalize(&a);
  Normalize(&b);
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].size() != b[k].size()) return false;
    // The reader moves each glyph (and each component) so that its left
    // edge lies at its side bearing: a contour may be moved along x as a
    // whole, by the few units a side bearing differs from xMin.
    bool found = false;
    for (size_t rot = 0; rot < a[k].size() && !found; ++rot) {
      const long dx = a[k][rot].v[0] - b[k][0].v[0];
      if (std::labs(dx) > 8) continue;
      bool all = true;
      for (size_t i = 0; i < a[k].size() && all; ++i) {
        Seg moved = b[k][i];
        moved.v[0] += dx;
        if (moved.kind == 'q') moved.v[2] += dx;
        all = a[k][(i + rot) % a[k].size()] == moved;
      }
      found = all;
    }
    if (!found) return false;
  }
  return true;
}

TEST(SfntGlyphReaderFontTest, EveryCodeOfDejaVuSansAgainstFreeType) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  const std::vector<uint8_t> bytes = FileBytes(path);
  FailFrame frame;
  SfntGlyphReader r;
  SfntReaderOpen(&r, bytes.data(), bytes.size(), nullptr, 0, 2048 << 16, 0);
  SfntGlyphReader scaled;
  SfntReaderOpen(&scaled, bytes.data(), bytes.size(), nullptr, 0, 1000 << 16, 0);

  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
  FT_Outline_Funcs funcs{&FtMove, &FtLine, &FtConic, &FtCubic, 0, 0};
  SfntDrawRoutines both{&OurMove, &OurLine, &OurClose, &OurCubic, &OurQuad};

  int codes = 0, wrongOutline = 0, wrongAdvance = 0, wrongGlyph = 0, badCubics = 0, wrongBounds = 0;
  FT_UInt gid = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &gid); gid != 0; code = FT_Get_Next_Char(face, code, &gid)) {
    if (code > 0xFFFF) continue;
    ++codes;
    if (SfntReaderCodeToGlyph(&r, static_cast<int32_t>(code)) != static_cast<int32_t>(gid)) {
      if (++wrongGlyph <= 3) ADD_FAILURE() << "glyph of " << code;
      continue;
    }
    Recording ours, theirs;
    EXPECT_TRUE(SfntReaderWalkGlyph(&r, static_cast<int32_t>(code), both, &ours));
    ASSERT_EQ(FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    ASSERT_EQ(FT_Outline_Decompose(&face->glyph->outline, &funcs, &theirs), 0);
    if (!SameCycles(ours.contours, theirs.contours) && ++wrongOutline <= 3) {
      std::string o;
      for (auto* rr : {&ours, &theirs}) {
        o += "\n";
        for (auto& c : rr->contours) {
          o += "[";
          for (auto& sg : c) o += std::string(1, sg.kind) + " " + std::to_string(sg.v[0]) + "," + std::to_string(sg.v[1]) + (sg.kind == 'q' ? " " + std::to_string(sg.v[2]) + "," + std::to_string(sg.v[3]) : "") + "; ";
          o += "]";
        }
      }
      ADD_FAILURE() << "outline of U+" << std::hex << code << o;
    }
    if (ours.cubics != ours.quads) ++badCubics;
    badCubics += ours.badCubic;
    Fixed width = 0;
    EXPECT_TRUE(SfntReaderAdvance(&r, static_cast<int32_t>(code), &width));
    if (width != face->glyph->metrics.horiAdvance * 65536 && ++wrongAdvance <= 3) {
      ADD_FAILURE() << "advance of U+" << std::hex << code;
    }
    // Scaled to 1000 units, truncated toward zero.
    int16_t b[4];
    SfntReaderGlyphBounds(&r, static_cast<int32_t>(gid), b);
    FixRect rect;
    SfntReaderBounds(&scaled, static_cast<int32_t>(code), &rect);
    const Fixed want[4] = {static_cast<Fixed>(b[0] * 65536LL * 1000 / 2048), static_cast<Fixed>(b[1] * 65536LL * 1000 / 2048),
                           static_cast<Fixed>(b[2] * 65536LL * 1000 / 2048), static_cast<Fixed>(b[3] * 65536LL * 1000 / 2048)};
    if ((rect.left != want[0] || rect.bottom != want[1] || rect.right != want[2] || rect.top != want[3]) &&
        ++wrongBounds <= 3) {
      ADD_FAILURE() << "bounds of U+" << std::hex << code;
    }
    // An outline's header box, as FreeType measures the unscaled outline.
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    if (face->glyph->outline.n_points > 0 && FT_Get_Glyph_Name(face, gid, nullptr, 0) == 0 &&
        (box.yMin != b[1] || box.yMax != b[3]) && b[0] <= b[2] && ++wrongBounds <= 3) {
      ADD_FAILURE() << "header box of U+" << std::hex << code;
    }
  }
  EXPECT_GT(codes, 3000);
  EXPECT_EQ(wrongGlyph, 0);
  EXPECT_EQ(wrongOutline, 0);
  EXPECT_EQ(wrongAdvance, 0);
  EXPECT_EQ(badCubics, 0);
  EXPECT_EQ(wrongBounds, 0);

  // Names as fontTools decodes them (UTF-16 and Mac Roman).
  char text[256];
  SfntReaderGetName(&r, 3, 1, 0x409, 4, sizeof text, text);
  EXPECT_STREQ(text, "DejaVu Sans");
  SfntReaderGetName(&r, 1, 0, 0, 1, sizeof text, text);
  EXPECT_STREQ(text, "DejaVu Sans");
  SfntReaderGetName(&r, 0x7FFF, 0x7FFF, 0x7FFF, 9999, sizeof text, text);
  EXPECT_STREQ(text, "");
  SfntReaderGetName(&r, 3, 1, 0x409, 4, 4, text);
  EXPECT_STREQ(text, "Dej");
  // Tables.
  EXPECT_EQ(SfntReaderTableLength(&r, SfntTag("gasp")), 12);
  EXPECT_EQ(SfntReaderTableLength(&r, SfntTag("zzzz")), -1);
  uint8_t gasp[12];
  EXPECT_TRUE(SfntReaderReadTable(&r, SfntTag("gasp"), 0, 0, gasp));
  EXPECT_FALSE(SfntReaderReadTable(&r, SfntTag("gasp"), 8, 5, gasp));
  // An unmapped code answers false with glyph 0's values.
  Fixed sb = 1;
  EXPECT_FALSE(SfntReaderSideBearing(&r, 0xE000, &sb));
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  SfntReaderClose(&r);
  SfntReaderClose(&scaled);
}

struct Points {
  std::vector<std::pair<long, long>> moves, ends;
};
void PMove(Fixed x, Fixed y, void* v) { static_cast<Points*>(v)->moves.push_back({x >> 16, y >> 16}); }
void PLine(Fixed x, Fixed y, void* v) { static_cast<Points*>(v)->ends.push_back({x >> 16, y >> 16}); }

// Every 'name' record of DejaVu Sans and Liberation Sans as fontTools
// decodes it (name_records.py).
TEST(SfntGlyphReaderFontTest, NamesAsFontToolsDecodesThem) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  for (const char* file : {"DejaVuSans.ttf", "LiberationSans-Regular.ttf"}) {
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    std::vector<NameRecordText> names;
    std::string error;
    ASSERT_TRUE(FontToolsNameRecords(path, &names, &error)) << error;
    const std::vector<uint8_t> bytes = FileBytes(path);
    FailFrame frame;
    SfntGlyphReader r;
    SfntReaderOpen(&r, bytes.data(), bytes.size(), nullptr, 0, 1000 << 16, 0);
    int records = 0;
    for (const NameRecordText& name : names) {
      const int p = name.platform, e = name.encoding, lang = name.language, id = name.id;
      const std::string& unescaped = name.text;
      std::vector<char> buffer(1 << 16);
      SfntReaderGetName(&r, p, e, lang, id, static_cast<int32_t>(buffer.size()), buffer.data());
      EXPECT_EQ(std::string(buffer.data()), unescaped) << file << " " << p << " " << e << " " << lang << " " << id;
      ++records;
    }
    EXPECT_GT(records, 10) << file;
    SfntReaderClose(&r);
  }
}

TEST(SfntGlyphReaderFontTest, FixtureCompositeMirroredAndPointMatched) {
  const std::vector<uint8_t> bytes = FileBytes(std::string(KIP_TEST_DATA_DIR) + "/tt_mixed.ttf");
  FailFrame frame;
  SfntGlyphReader r;
  SfntReaderOpen(&r, bytes.data(), bytes.size(), nullptr, 0, 1000 << 16, 0);
  Points p;
  SfntDrawRoutines lines{&PMove, &PLine, nullptr, nullptr, nullptr};
  ASSERT_TRUE(SfntReaderWalkGlyph(&r, 0x65, lines, &p));
  // 'b' (70,0)-(420,700) mirrored and moved by 600; 'ring' (100,600)-(300,800)
  // moved so that its point 0 lies on point 1 of 'b' (70,700).
  ASSERT_EQ(p.moves.size(), 2u);
  EXPECT_EQ(p.moves[0], (std::pair<long, long>{530, 0}));
  EXPECT_EQ(p.moves[1], (std::pair<long, long>{70, 700}));
  const std::vector<std::pair<long, long>> ends = {{530, 700}, {180, 700}, {180, 0}, {70, 900}, {270, 900}, {270, 700}};
  EXPECT_EQ(p.ends, ends);
  // A contour starting off-curve starts at its second point and closes
  // through the first; two off-curve points in a row meet at their middle.
  Recording rec;
  SfntDrawRoutines quads{&OurMove, &OurLine, &OurClose, nullptr, &OurQuadOnly};
  ASSERT_TRUE(SfntReaderWalkGlyph(&r, 0x64, quads, &rec));
  ASSERT_EQ(rec.contours.size(), 1u);
  EXPECT_EQ(rec.quads, 2);
  char text[64];
  SfntReaderGetName(&r, 3, 0x7FFF, 0x7FFF, 4, sizeof text, text);
  EXPECT_STREQ(text, "\u6f22\u5b57 Regular");
  SfntReaderGetName(&r, 1, 0, 0, 1, sizeof text, text);
  EXPECT_STREQ(text, "Fixture");
  SfntReaderClose(&r);
}

// Components turned, flipped and scaled under each offset flag land where
// FreeType draws them: the offset is scaled only with 0x800.
TEST(SfntGlyphReaderFontTest, TransformedComponentsLandWhereFreeTypeDrawsThem) {
  const std::string path = std::string(KIP_TEST_DATA_DIR) + "/tt_offsets.ttf";
  const std::vector<uint8_t> bytes = FileBytes(path);
  FailFrame frame;
  SfntGlyphReader r;
  SfntReaderOpen(&r, bytes.data(), bytes.size(), nullptr, 0, 1000 << 16, 0);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
  FT_Outline_Funcs funcs{&FtMove, &FtLine, &FtConic, &FtCubic, 0, 0};
  SfntDrawRoutines both{&OurMove, &OurLine, &OurClose, &OurCubic, &OurQuad};
  for (int32_t code = 'A'; code <= 'H'; ++code) {
    Recording ours, theirs;
    EXPECT_TRUE(SfntReaderWalkGlyph(&r, code, both, &ours));
    ASSERT_EQ(FT_Load_Char(face, code, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    ASSERT_EQ(FT_Outline_Decompose(&face->glyph->outline, &funcs, &theirs), 0);
    EXPECT_FALSE(theirs.contours.empty());
    std::string o;
    for (auto* rr : {&ours, &theirs}) {
      o += "\n";
      for (auto& c : rr->contours) {
        o += "[";
        for (auto& sg : c) o += std::string(1, sg.kind) + " " + std::to_string(sg.v[0]) + "," + std::to_string(sg.v[1]) + "; ";
        o += "]";
      }
    }
    EXPECT_TRUE(SameCycles(ours.contours, theirs.contours)) << static_cast<char>(code) << o;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  SfntReaderClose(&r);
}

TEST(SfntGlyphReaderFontTest, CollectionMemberByFullName) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoSansCJK-Regular.ttc");
  FailFrame frame;
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  SfntGlyphReader r;
  r.wantedName = "Noto Sans CJK KR";
  SfntReaderOpen(&r, nullptr, 0, file, 0, 1000 << 16, kSfntSourceFile);
  EXPECT_NE(r.fontOffset, 0u);
  char text[64];
  SfntReaderGetName(&r, 3, 1, 0x409, 4, sizeof text, text);
  EXPECT_STREQ(text, "Noto Sans CJK KR");
  EXPECT_NE(SfntReaderCodeToGlyph(&r, 'A'), 0);
  SfntReaderClose(&r);
  // A name that matches no member reads the collection as a plain font.
  SfntGlyphReader none;
  none.wantedName = "No Such Font";
  const CaughtFailure f = CatchFailure([&] { SfntReaderOpen(&none, nullptr, 0, file, 0, 1000 << 16, kSfntSourceFile); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailUnknownFormat);
  EXPECT_TRUE(none.head.empty());
  // By place, as fontconfig's index names a member: the same member as its
  // name; a place past the last member is a damaged font.
  SfntGlyphReader placed;
  placed.wantedMember = 0;
  SfntReaderOpen(&placed, nullptr, 0, file, 0, 1000 << 16, kSfntSourceFile);
  SfntReaderGetName(&placed, 3, 1, 0x409, 4, sizeof text, text);
  const std::string first = text;
  SfntReaderClose(&placed);
  SfntGlyphReader named;
  named.wantedName = first;
  SfntReaderOpen(&named, nullptr, 0, file, 0, 1000 << 16, kSfntSourceFile);
  placed.wantedMember = 0;
  SfntReaderOpen(&placed, nullptr, 0, file, 0, 1000 << 16, kSfntSourceFile);
  EXPECT_EQ(placed.fontOffset, named.fontOffset);
  SfntReaderClose(&named);
  SfntReaderClose(&placed);
  SfntGlyphReader past;
  past.wantedMember = 10;
  const CaughtFailure g = CatchFailure([&] { SfntReaderOpen(&past, nullptr, 0, file, 0, 1000 << 16, kSfntSourceFile); });
  EXPECT_EQ(g.code, kFailUnknownFormat);
  std::fclose(file);
}

TEST(SfntGlyphReaderFontTest, CompositeChainsAreFollowedEightDeep) {
  const std::vector<uint8_t> bytes = FileBytes(std::string(KIP_TEST_DATA_DIR) + "/tt_chain.ttf");
  FailFrame frame;
  SfntGlyphReader r;
  SfntReaderOpen(&r, bytes.data(), bytes.size(), nullptr, 0, 1000 << 16, 0);
  Points p;
  SfntDrawRoutines lines{&PMove, &PLine, nullptr, nullptr, nullptr};
  EXPECT_TRUE(SfntReaderWalkGlyph(&r, 'B', lines, &p));  // c25 -> ... -> c33: 8 composites
  EXPECT_EQ(p.moves.size(), 1u);
  const CaughtFailure f = CatchFailure([&] { SfntReaderWalkGlyph(&r, 'A', lines, &p); });
  EXPECT_EQ(f.code, kFailUnknownFormat);
  SfntReaderClose(&r);
}

// A character-map record whose subtable offset lies near 2^32 is skipped (the
// bounds check must not wrap), and the other records still map codes.
TEST(SfntGlyphReaderFontTest, MapRecordOffsetsNearTheTopAreSkipped) {
  const std::vector<uint8_t> good = FileBytes(std::string(KIP_TEST_DATA_DIR) + "/tt_mixed.ttf");
  size_t cmap = 0;
  for (size_t rec = 12; rec + 16 <= good.size(); rec += 16) {
    if (std::memcmp(good.data() + rec, "cmap", 4) == 0) {
      cmap = size_t{good[rec + 8]} << 24 | size_t{good[rec + 9]} << 16 | size_t{good[rec + 10]} << 8 | good[rec + 11];
      break;
    }
  }
  ASSERT_NE(cmap, 0u);
  SfntGlyphReader plain;
  SfntReaderOpen(&plain, good.data(), good.size(), nullptr, 0, 1000 << 16, 0);
  const int32_t a = SfntReaderCodeToGlyph(&plain, 0x61);
  SfntReaderClose(&plain);
  ASSERT_NE(a, 0);
  // The font has two records, (3,1) format 4 then (1,0) format 0; both map 'a'.
  struct Case {
    uint32_t offset;
    bool both;
    int32_t want;
  };
  for (const Case c : {Case{0xFFFFFFFFu, false, a}, Case{0xFFFFFFFEu, false, a}, Case{0xFFFFFFFDu, false, a},
                       Case{0xFFFFFFFFu, true, 0}}) {
    std::vector<uint8_t> b = good;
    for (size_t rec = 0; rec < (c.both ? 2u : 1u); ++rec) {
      const size_t at = cmap + 4 + 8 * rec + 4;
      for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(c.offset >> (24 - 8 * k));
    }
    SfntGlyphReader r;
    SfntReaderOpen(&r, b.data(), b.size(), nullptr, 0, 1000 << 16, 0);
    int32_t g = -1;
    const CaughtFailure f = CatchFailure([&] { g = SfntReaderCodeToGlyph(&r, 0x61); });
    EXPECT_FALSE(f.failed) << std::hex << c.offset;
    EXPECT_EQ(g, c.want) << std::hex << c.offset << " both " << c.both;
    SfntReaderClose(&r);
  }
}

// A table the directory places past the end of the file is not read: the
// read answers false (it raised out of the reader before).
TEST(SfntGlyphReaderFontTest, TablePastTheSourceIsNotRead) {
  std::vector<uint8_t> b = FileBytes(std::string(KIP_TEST_DATA_DIR) + "/tt_mixed.ttf");
  size_t glyf = 0;
  for (size_t rec = 12; rec + 16 <= b.size(); rec += 16)
    if (std::memcmp(b.data() + rec, "glyf", 4) == 0) glyf = rec;
  ASSERT_NE(glyf, 0u);
  for (int k = 0; k < 4; ++k) b[glyf + 8 + k] = 0x7F;  // offset 0x7F7F7F7F
  SfntGlyphReader r;
  SfntReaderOpen(&r, b.data(), b.size(), nullptr, 0, 1000 << 16, 0);
  uint8_t buffer[16];
  bool answer = true;
  const CaughtFailure f = CatchFailure([&] { answer = SfntReaderReadTable(&r, SfntTag("glyf"), 0, 16, buffer); });
  EXPECT_FALSE(f.failed) << f.code;
  EXPECT_FALSE(answer);
  SfntReaderClose(&r);
}

TEST(SfntGlyphReaderFontTest, DamagedFontsFailClearly) {
  const std::vector<uint8_t> good = FileBytes(std::string(KIP_TEST_DATA_DIR) + "/tt_mixed.ttf");
  auto table = [&](const std::vector<uint8_t>& b, const char* tag) -> size_t {
    for (size_t i = 0; i < static_cast<size_t>(b[4] << 8 | b[5]); ++i) {
      if (std::memcmp(&b[12 + 16 * i], tag, 4) == 0) return 12 + 16 * i;
    }
    return 0;
  };
  auto be32 = [](const std::vector<uint8_t>& b, size_t at) {
    return static_cast<size_t>(b[at]) << 24 | static_cast<size_t>(b[at + 1]) << 16 | b[at + 2] << 8 | b[at + 3];
  };
  FailFrame frame;
  {
    std::vector<uint8_t> b = good;
    const size_t head = be32(b, table(b, "head") + 8);
    b[head + 18] = 0, b[head + 19] = 0;  // unitsPerEm 0
    SfntGlyphReader r;
    const CaughtFailure f = CatchFailure([&] { SfntReaderOpen(&r, b.data(), b.size(), nullptr, 0, 1000 << 16, 0); });
    EXPECT_EQ(f.code, kFailUnknownFormat);
    EXPECT_TRUE(r.cmap.empty());
  }
  {
    std::vector<uint8_t> b = good;
    std::memcpy(&b[table(b, "cmap")], "cmaq", 4);
    SfntGlyphReader r;
    const CaughtFailure f = CatchFailure([&] { SfntReaderOpen(&r, b.data(), b.size(), nullptr, 0, 1000 << 16, 0); });
    EXPECT_EQ(f.code, kFailUnknownFormat);
  }
  {
    // The composite names itself: refused, not followed forever.
    std::vector<uint8_t> b = good;
    const size_t loca = be32(b, table(b, "loca") + 8), glyf = be32(b, table(b, "glyf") + 8);
    const size_t comp = glyf + 2u * (b[loca + 16] << 8 | b[loca + 17]);
    b[comp + 12] = 0, b[comp + 13] = 8;
    SfntGlyphReader r;
    SfntReaderOpen(&r, b.data(), b.size(), nullptr, 0, 1000 << 16, 0);
    Points p;
    SfntDrawRoutines lines{&PMove, &PLine, nullptr, nullptr, nullptr};
    const CaughtFailure f = CatchFailure([&] { SfntReaderWalkGlyph(&r, 0x65, lines, &p); });
    EXPECT_EQ(f.code, kFailUnknownFormat);
    // Point matching past the points of a glyph.
    b = good;
    const size_t second = comp + 10 + 4 + 4 + 2;  // after the first component (args as bytes, one scale)
    b[second + 4] = 200;
    SfntReaderClose(&r);
    SfntReaderOpen(&r, b.data(), b.size(), nullptr, 0, 1000 << 16, 0);
    const CaughtFailure g = CatchFailure([&] { SfntReaderWalkGlyph(&r, 0x65, lines, &p); });
    EXPECT_EQ(g.code, kFailUnknownFormat);
    SfntReaderClose(&r);
  }
}

}  // namespace
}  // namespace kip::testing

