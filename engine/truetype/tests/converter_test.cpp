// The converter's edge cases on small fontTools fixtures (made by
// data/make_converter_fixtures.py): name look-up by language, repaired
// Windows metrics, embedding bits, glyph-name cleaning, contours without
// on-curve points, rotated, point-matched and cyclic components, the
// character-map kinds, the flags, and fonts it must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/font/code_pages.h"
#include "kip/engine/font/encoding.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/glyph.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf_converter.h"
#include "kip/testing/oracles.h"

namespace eng {
namespace {

const std::string kData = KIP_TEST_DATA_DIR;

struct Converted {
  std::unique_ptr<TTF_CONVERTER> converter;
  std::unique_ptr<FONT> font;
  int result = -1;
};

Converted Convert(const std::string& file, uint32_t flags, const NAMETABLE* names = nullptr) {
  Converted c;
  c.converter = std::make_unique<TTF_CONVERTER>((kData + "/" + file).c_str());
  FONT* font = names != nullptr ? new FONT(1, names) : nullptr;
  c.result = c.converter->Convert(&font, flags);
  c.font.reset(font);
  return c;
}

// A name table that knows the few names the fixtures need (given to the
// conversions that name glyphs from Unicode values).
struct Names {
  NAMETABLE table;
  Names() {
    table.Add("A", 0x41, 0);
    table.Add("periodcentered", 0xB7, 0);
    table.Rebuild();
  }
};

int GlyphNamed(const FONT& font, const char* name) {
  for (int g = 0; g < font.GlyphCount(); ++g)
    if (const GLYPH* glyph = font.GetGlyph(g); glyph->GetName() != nullptr && std::strcmp(glyph->GetName(), name) == 0)
      return g;
  return -1;
}

SPOINT NodePoint(const GLYPH& g, int i) { return *g.GetNode(i)->PointAt(g.Masters(), 0, 0); }

TEST(Converter, NamesMetricsAndGlyphsOfTheEdgeFixture) {
  Names names;
  Converted c = Convert("converter_edges.ttf", 0, &names.table);
  ASSERT_EQ(c.result, 0);
  const FONT& font = *c.font;
  // The family exists only in language 2057: every name comes from there.
  EXPECT_STREQ(font.info.familyName, "Edge Family");
  EXPECT_STREQ(font.info.styleName, "Regular");
  EXPECT_STREQ(font.info.fontName, "EdgeFamily-Regular");
  EXPECT_STREQ(font.info.copyright, "Copyright notice");
  EXPECT_STREQ(font.info.macName, "Edge Family");
  // usWinDescent 0xFF38 is a negative number stored unsigned: 200.
  EXPECT_EQ(font.tt.winDescent, 200);
  EXPECT_EQ(font.tt.embedding, 8);
  EXPECT_EQ(font.info.versionMajor, 1);
  EXPECT_EQ(font.info.versionMinor, 5);

  EXPECT_STREQ(font.GetGlyph(2)->GetName(), "A_B__alt_");
  EXPECT_STREQ(font.GetGlyph(3)->GetName(), "_1st");
  // Standard name 0 at glyph 5 becomes "null", then the name of its
  // Unicode value.
  EXPECT_STREQ(font.GetGlyph(5)->GetName(), "periodcentered");

  // The off-curve-only contour starts on an inserted point halfway between
  // its last (300,100) and first (100,300) points, shifted by xMin - lsb.
  const GLYPH& off = *font.GetGlyph(4);
  ASSERT_EQ(off.Count(), 5);
  EXPECT_TRUE(off.GetNode(0)->IsMove());
  EXPECT_EQ(NodePoint(off, 0), SPOINT(200 - 50, 200));
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(off.GetNode(i)->IsOffCurve()) << i;

  // The rotated component cannot be a component: one outline.
  const GLYPH& rotated = *font.GetGlyph(6);
  EXPECT_TRUE(rotated.components == nullptr || rotated.components->Count() == 0);
  EXPECT_GT(rotated.Count(), 0);
  // "dot" point 0 sits on "A" point 2 (500,700); both shifted by their
  // xMin - lsb (A: 50, dot: -50), and the whole composite moved by its own
  // lsb - xMin (50 - 0), where FreeType draws it (150 .. 600).
  const GLYPH& matched = *font.GetGlyph(7);
  ASSERT_NE(matched.components, nullptr);
  ASSERT_EQ(matched.components->Count(), 2);
  EXPECT_EQ(matched.components->At(0)->glyph, 1);
  EXPECT_EQ(matched.components->At(0)->offset[0], SPOINT(100, 0));
  EXPECT_EQ(matched.components->At(1)->glyph, 9);
  EXPECT_EQ(matched.components->At(1)->offset[0], SPOINT(500, 700));
  // The component leading back into "cycle" is dropped, with a note.
  const GLYPH& cycle = *font.GetGlyph(8);
  ASSERT_NE(cycle.components, nullptr);
  ASSERT_EQ(cycle.components->Count(), 1);
  EXPECT_EQ(cycle.components->At(0)->glyph, 1);
  EXPECT_FALSE(c.converter->notes.empty());

  // Kerning: zero pairs are not kept.
  const GLYPH& a = *font.GetGlyph(1);
  ASSERT_GE(a.FindKernPair(9), 0);
  EXPECT_EQ(a.GetKernValue(a.FindKernPair(9), 0), -50);
  EXPECT_LT(a.FindKernPair(1), 0);
  EXPECT_EQ(font.GetGlyph(3)->GetKernValue(font.GetGlyph(3)->FindKernPair(1), 0), 30);
  // Unicode values and the encoding slot of "A".
  EXPECT_GE(a.FindUnicode(0x41), 0);
  EXPECT_STREQ(font.encoding->NameAt(0x41), "A");
}

TEST(Converter, FlagsReverseScaleDecomposeAndDropEmpty) {
  Names names;
  // 0x0004: a contour p0 p1 p2 p3 is drawn p0 p3 p2 p1.
  Converted plain = Convert("converter_edges.ttf", 0, &names.table);
  Converted reversed = Convert("converter_edges.ttf", kConvertReverse, &names.table);
  ASSERT_EQ(reversed.result, 0);
  const GLYPH& p = *plain.font->GetGlyph(1);
  const GLYPH& r = *reversed.font->GetGlyph(1);
  ASSERT_EQ(p.Count(), 4);
  ASSERT_EQ(r.Count(), 4);
  EXPECT_EQ(NodePoint(r, 0), NodePoint(p, 0));
  EXPECT_EQ(NodePoint(r, 1), NodePoint(p, 3));
  EXPECT_EQ(NodePoint(r, 3), NodePoint(p, 1));

  // 0x0008 on a 1,000-unit font changes nothing of the scale.
  Converted scaled = Convert("converter_edges.ttf", kConvertTo1000, &names.table);
  EXPECT_EQ(scaled.converter->scale, 1.0);

  // 0x0010: every composite becomes an outline.
  Converted decomposed = Convert("converter_edges.ttf", kConvertDecompose, &names.table);
  for (int g = 0; g < decomposed.font->GlyphCount(); ++g) {
    const GLYPH* glyph = decomposed.font->GetGlyph(g);
    EXPECT_TRUE(glyph->components == nullptr || glyph->components->Count() == 0) << g;
  }

  // 0x0100: no glyph is empty here (all have widths), so all stay and the
  // component references keep their glyphs.
  Converted dropped = Convert("converter_edges.ttf", kConvertDropEmpty, &names.table);
  EXPECT_EQ(dropped.font->GlyphCount(), plain.font->GlyphCount());
}

// A font's own glyph names stand as the font stores them: the standard
// indexes the engine shows its own way ("overscore" for 218) arrive in
// their published spelling, as every other reader of the font names them.
TEST(Converter, StandardGlyphNamesKeepTheirPublishedSpelling) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  Names names;
  TTF_CONVERTER converter(path.c_str());
  FONT* made = new FONT(1, &names.table);
  ASSERT_EQ(converter.Convert(&made, 0), 0);
  std::unique_ptr<FONT> font(made);
  for (const char* kept : {"macron", "periodcentered", "nonbreakingspace", "dcroat", "Idotaccent", "Delta"})
    EXPECT_GE(GlyphNamed(*font, kept), 0) << kept;
  for (const char* engines : {"overscore", "middot", "nbspace", "dslash", "Idot", "increment"})
    EXPECT_LT(GlyphNamed(*font, engines), 0) << engines;
}

// Flag 0x0020 hands every glyph to one autohint run (master 0, the font's
// em); without an autohinter the step is left out with a note.
std::vector<int> gHinted;
int RecordingHinter(GLYPH* glyph, int master, GLYPH* const* glyphs, int count, int em, const int32_t*) {
  for (int g = 0; g < count; ++g)
    if (glyphs[g] == glyph) gHinted.push_back(g);
  EXPECT_EQ(master, 0);
  EXPECT_EQ(em, 1000);
  return 0;
}

TEST(Converter, AutohintCallsTheInstalledHinter) {
  Names names;
  gHinted.clear();
  const GlyphAutoHintHook previous = SetGlyphAutoHintHook(RecordingHinter);
  Converted hinted = Convert("converter_edges.ttf", kConvertAutohint, &names.table);
  SetGlyphAutoHintHook(previous);
  ASSERT_EQ(hinted.result, 0);
  ASSERT_EQ(static_cast<int>(gHinted.size()), hinted.font->GlyphCount());
  for (int g = 0; g < hinted.font->GlyphCount(); ++g) EXPECT_EQ(gHinted[static_cast<size_t>(g)], g);

  SetGlyphAutoHintHook(nullptr);
  Converted skipped = Convert("converter_edges.ttf", kConvertAutohint, &names.table);
  SetGlyphAutoHintHook(previous);
  ASSERT_EQ(skipped.result, 0);
  bool noted = false;
  for (const std::string& note : skipped.converter->notes) noted = noted || note.find("autohint") != std::string::npos;
  EXPECT_TRUE(noted);
}

TEST(Converter, CharacterMapKinds) {
  Names names;
  // A supplementary-plane glyph reached only through format 12 and without
  // a 'post' name is named u1D400.
  Converted plane = Convert("converter_plane1.ttf", 0, &names.table);
  ASSERT_EQ(plane.result, 0);
  EXPECT_STREQ(plane.font->GetGlyph(2)->GetName(), "u1D400");
  EXPECT_GE(plane.font->GetGlyph(2)->FindUnicode(0x1D400), 0);
  EXPECT_STREQ(plane.font->GetGlyph(1)->GetName(), "A");
  EXPECT_STREQ(plane.font->GetGlyph(0)->GetName(), ".notdef");

  // (3,0): code 0xF041 goes to encoding slot 0x41.
  Converted symbol = Convert("converter_symbol.ttf", 0, &names.table);
  ASSERT_EQ(symbol.result, 0);
  EXPECT_GE(symbol.font->GetGlyph(1)->FindUnicode(0xF041), 0);
  EXPECT_STREQ(symbol.font->encoding->NameAt(0x41), symbol.font->GetGlyph(1)->GetName());
  EXPECT_NE(symbol.font->codePageValues, nullptr);

  // (1,0): Mac Roman 0x8A is U+00E4 (Python's mac_roman codec), in slot 0x8A.
  Converted mac = Convert("converter_macroman.ttf", 0, &names.table);
  ASSERT_EQ(mac.result, 0);
  EXPECT_GE(mac.font->GetGlyph(1)->FindUnicode(0xE4), 0);
  EXPECT_STREQ(mac.font->encoding->NameAt(0x8A), mac.font->GetGlyph(1)->GetName());

  // No name table: "UntitledTrueType".
  Converted noname = Convert("converter_noname.ttf", 0, &names.table);
  ASSERT_EQ(noname.result, 0);
  EXPECT_STREQ(noname.font->info.familyName, "UntitledTrueType");
  EXPECT_STREQ(noname.font->info.fontName, "UntitledTrueType");
}

// The cp932 pages of the fixture (Python's codec) as the registry's
// "MS Windows 932 Japanese" for the test's duration.
struct Cp932 {
  Cp932() {
    auto page = std::make_unique<CODEPAGE>();
    std::snprintf(page->name, sizeof page->name, "%s", "MS Windows 932 Japanese");
    std::ifstream in(kData + "/converter_cp932.txt");
    for (std::string line; std::getline(in, line);) {
      std::istringstream l(line);
      std::string kind;
      l >> kind;
      int32_t* values = nullptr;
      if (kind == "S") {
        values = page->table.unicode;
      } else {
        LEADBYTEPAGE lead;
        std::string byte;
        l >> byte;
        lead.leadByte = static_cast<uint8_t>(std::stoi(byte, nullptr, 16));
        page->leadPages.push_back(lead);
        values = page->leadPages.back().unicode;
      }
      for (int k = 0; k < 256; ++k) {
        std::string v;
        l >> v;
        values[k] = v == "-1" ? -1 : std::stoi(v, nullptr, 16);
      }
    }
    AddCodePage(std::move(page));
  }
  ~Cp932() { ClearCodePages(); }
};

TEST(Converter, ShiftJisMapThroughCodePage932) {
  Names names;
  Cp932 registered;
  Converted c = Convert("converter_cp932.ttf", 0, &names.table);
  ASSERT_EQ(c.result, 0);
  EXPECT_GE(c.font->GetGlyph(1)->FindUnicode(0x41), 0);
  EXPECT_GE(c.font->GetGlyph(2)->FindUnicode(0x3042), 0);  // 0x82A0
  EXPECT_GE(c.font->GetGlyph(3)->FindUnicode(0x3000), 0);  // 0x8140
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The font's bytes with head.unitsPerEm replaced.
std::vector<uint8_t> WithEm(std::vector<uint8_t> bytes, uint16_t em) {
  const uint16_t tables = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  for (uint16_t t = 0; t < tables; ++t) {
    const uint8_t* e = bytes.data() + 12 + 16 * t;
    if (std::memcmp(e, "head", 4) == 0) {
      const uint32_t at = uint32_t{e[8]} << 24 | uint32_t{e[9]} << 16 | uint32_t{e[10]} << 8 | e[11];
      bytes[at + 18] = static_cast<uint8_t>(em >> 8);
      bytes[at + 19] = static_cast<uint8_t>(em);
    }
  }
  return bytes;
}

TEST(Converter, RefusesUnusableFonts) {
  const std::vector<uint8_t> good = Bytes(kData + "/converter_edges.ttf");
  ASSERT_FALSE(good.empty());
  // An em outside 16 .. 16,384 gives no usable scale: the conversion fails
  // and a FONT made for it is deleted.
  for (uint16_t em : {0, 15, 16385}) {
    std::vector<uint8_t> bytes = WithEm(good, em);
    TTF_FILE_RAM stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    TTF_CONVERTER converter(&stream);
    FONT* font = nullptr;
    EXPECT_EQ(converter.Convert(&font, 0), 1) << em;
    EXPECT_EQ(font, nullptr) << em;
  }
  for (uint16_t em : {16, 16384}) {
    std::vector<uint8_t> bytes = WithEm(good, em);
    TTF_FILE_RAM stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    TTF_CONVERTER converter(&stream);
    FONT* font = nullptr;
    EXPECT_EQ(converter.Convert(&font, 0), 0) << em;
    delete font;
  }
  // Not a font, and a file that does not open.
  std::vector<uint8_t> junk(64, 0x41);
  TTF_FILE_RAM stream(junk.data(), static_cast<int64_t>(junk.size()));
  TTF_CONVERTER converter(&stream);
  FONT* font = nullptr;
  EXPECT_EQ(converter.Convert(&font, 0), 1);
  EXPECT_EQ(font, nullptr);
  TTF_CONVERTER missing("/nonexistent/font.ttf");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.Convert(&font, 0), 1);
}

// The edge fixture with its 'kern' renamed to a tag the converter does not
// read ('kerx'), so it is kept raw, and that entry's place as given.
std::vector<uint8_t> WithKeptTableAt(std::vector<uint8_t> bytes, uint32_t offset, uint32_t length, uint32_t* size) {
  const uint16_t tables = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  for (uint16_t t = 0; t < tables; ++t) {
    uint8_t* e = bytes.data() + 12 + 16 * t;
    if (std::memcmp(e, "kern", 4) != 0) continue;
    e[3] = 'x';
    *size = uint32_t{e[12]} << 24 | uint32_t{e[13]} << 16 | uint32_t{e[14]} << 8 | e[15];
    if (offset == 0) break;
    for (int i = 0; i < 4; ++i) {
      e[8 + i] = static_cast<uint8_t>(offset >> (24 - 8 * i));
      e[12 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    }
  }
  return bytes;
}

TEST(Converter, KeptTablesLieInsideTheFile) {
  const std::vector<uint8_t> good = Bytes(kData + "/converter_edges.ttf");
  ASSERT_FALSE(good.empty());
  const uint32_t end = static_cast<uint32_t>(good.size());
  struct Case {
    uint32_t offset, length;  // 0, 0: the table's own place
    bool kept;
  };
  // Past the end by a byte, far past it (4 GB from the last byte, which
  // wraps a 32-bit sum), and up to the last byte exactly.
  for (const Case& c : std::vector<Case>{{0, 0, true},
                                         {end - 8, 9, false},
                                         {0xFFFFFFFFu, 0xFF0001ACu, false},
                                         {end + 1, 0, false},
                                         {end - 8, 8, true},
                                         {end, 0, true}}) {
    uint32_t ownLength = 0;
    std::vector<uint8_t> bytes = WithKeptTableAt(good, c.offset, c.length, &ownLength);
    TTF_FILE_RAM stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    TTF_CONVERTER converter(&stream);
    FONT* raw = nullptr;
    ASSERT_EQ(converter.Convert(&raw, kConvertKeepTables), 0) << c.offset;
    std::unique_ptr<FONT> font(raw);
    const KEPTTABLE* kerx = nullptr;
    for (const KEPTTABLE& k : font->binaryTables)
      if (std::memcmp(k.tag, "kerx", 4) == 0) kerx = &k;
    bool noted = false;
    for (const std::string& note : converter.notes) noted |= note == "table 'kerx' not kept: it lies outside the file";
    EXPECT_EQ(kerx != nullptr, c.kept) << c.offset;
    EXPECT_EQ(noted, !c.kept) << c.offset;
    if (kerx != nullptr) EXPECT_EQ(kerx->bytes.size(), c.offset == 0 ? ownLength : c.length) << c.offset;
  }
}

TEST(Converter, DisplayNameAndNotice) {
  TTF_CONVERTER converter((kData + "/converter_edges.ttf").c_str());
  char buffer[64];
  ASSERT_EQ(converter.GetDisplayName(buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "Edge Family Regular");
  ASSERT_EQ(converter.GetNoticeText(buffer, 8), 1);
  EXPECT_STREQ(buffer, "Copyrig");
  TTF_CONVERTER noname((kData + "/converter_noname.ttf").c_str());
  EXPECT_EQ(noname.GetDisplayName(buffer, sizeof buffer), 0);
}

}  // namespace
}  // namespace eng
