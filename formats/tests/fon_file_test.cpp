// Windows bitmap font files: the byte layer against FreeType's winfnt
// driver and damaged files, then DejaVu Sans's strikes written, read by
// FreeType and FontForge, and imported back.
#include "kip/formats/fon_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_WINFONTS_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "kip/formats/bitmap_generator.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "model_support.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

// A strike of two glyphs: "A" a 5 x 7 box, "j" starting two pixels left of
// its origin.
FonStrikeSpec SmallStrike(int size) {
  FonStrikeSpec s;
  s.size = size;
  s.ascent = 8;
  s.descent = 2;
  s.leading = 1;
  FonCharImage& a = s.codes['A'];
  a.present = true;
  a.width = 6;
  a.left = 0;
  a.top = 6;
  a.columns = 5;
  a.rows = 7;
  a.ink.assign(35, 0);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 5; ++c) a.ink[static_cast<size_t>(r * 5 + c)] = (r == 0 || r == 6 || c == 0 || c == 4) ? 1 : 0;
  FonCharImage& j = s.codes['j'];
  j.present = true;
  j.width = 3;
  j.left = -2;
  j.top = 5;
  j.columns = 4;
  j.rows = 8;
  j.ink.assign(32, 1);
  return s;
}

FonFontSpec SmallFont(std::vector<int> sizes) {
  FonFontSpec spec;
  spec.face = "Tiny Face";
  spec.notice = "Copyright test";
  spec.moduleName = "TINY";
  for (int s : sizes) spec.strikes.push_back(SmallStrike(s));
  return spec;
}

int16_t FailureOf(const std::function<void()>& f) {
  const CaughtFailure caught = CatchFailure(f);
  return caught.failed ? caught.code : 0;
}

TEST(FonBytes, DescriptionLayoutAndRoundTrip) {
  FonFontSpec spec = SmallFont({16, 24});
  EXPECT_EQ(FonDescription(spec), "FONTRES 100,96,96 : Tiny Face 12, 18 (96 dpi)");
  // A strike without characters at 32 and 33 starts at its first code.
  EXPECT_EQ(FonFirstChar(spec.strikes[0]), 'A');
  const std::vector<uint8_t> bytes = BuildFonFile(spec);
  ASSERT_GT(bytes.size(), 0x100u);
  EXPECT_EQ(bytes[0], 'M');
  EXPECT_EQ(bytes[0x80], 'N');

  const std::vector<FonEntry> entries = ListFonFonts(bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Label(), "Tiny Face - 16");
  EXPECT_EQ(entries[1].Label(), "Tiny Face - 24");
  FntFont f;
  ASSERT_TRUE(ReadFntFont(bytes, entries[0], &f));
  EXPECT_EQ(f.first, 'A');
  EXPECT_EQ(f.last, 255);
  EXPECT_EQ(f.pixHeight, 10);
  EXPECT_EQ(f.ascent, 8);
  EXPECT_EQ(f.internalLeading, 1);
  const FntGlyph& a = f.glyphs['A' - f.first];
  EXPECT_EQ(a.width, 6);
  // Row 0 is y = 7; the box's top row is y = 6.
  EXPECT_FALSE(a.Ink(0, 0, 10));
  EXPECT_TRUE(a.Ink(0, 1, 10));
  EXPECT_TRUE(a.Ink(4, 1, 10));
  EXPECT_FALSE(a.Ink(2, 3, 10));
  // "j" moved right by two: its leftmost pixel in column 0.
  const FntGlyph& j = f.glyphs['j' - f.first];
  EXPECT_EQ(j.width, 3);
  EXPECT_TRUE(j.Ink(0, 2, 10));
  // A missing code is 8 pixels wide and empty.
  EXPECT_EQ(f.glyphs['B' - f.first].width, 8);
  EXPECT_FALSE(f.glyphs['B' - f.first].Ink(0, 3, 10));

  // Default and break characters relative to the first one, in range.
  const size_t res = entries[0].offset;
  EXPECT_EQ(bytes[res + 97], 128 - 'A');
  EXPECT_EQ(bytes[res + 98], 0);  // the range starts above the blank
  FonFontSpec high = SmallFont({16});
  high.strikes[0].codes['A'].present = false;
  high.strikes[0].codes['j'].present = false;
  high.strikes[0].codes[0xC0] = SmallStrike(16).codes['A'];
  const std::vector<uint8_t> highBytes = BuildFonFile(high);
  const FonEntry e = ListFonFonts(highBytes)[0];
  EXPECT_EQ(highBytes[e.offset + 95], 0xC0);
  EXPECT_EQ(highBytes[e.offset + 97], 0);
  EXPECT_EQ(highBytes[e.offset + 98], 0);
}

TEST(FonBytes, FreeTypeReadsTheStrikes) {
  const std::vector<uint8_t> bytes = BuildFonFile(SmallFont({16, 24}));
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 1, &face), 0);
  if (!face->charmap && face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
  EXPECT_EQ(face->num_faces, 2);
  EXPECT_STREQ(face->family_name, "Tiny Face");
  ASSERT_EQ(face->num_fixed_sizes, 1);
  EXPECT_EQ(face->available_sizes[0].height, 10);
  FT_WinFNT_HeaderRec header;
  ASSERT_EQ(FT_Get_WinFNT_Header(face, &header), 0);
  EXPECT_EQ(header.version, 0x200);
  EXPECT_EQ(header.nominal_point_size, 24);
  ASSERT_EQ(FT_Load_Char(face, 'A', FT_LOAD_DEFAULT), 0);
  const FT_Bitmap& bm = face->glyph->bitmap;
  EXPECT_EQ(bm.width, 6u);
  EXPECT_EQ(bm.rows, 10u);
  auto ink = [&](int x, int row) { return (bm.buffer[row * bm.pitch + x / 8] & (0x80 >> (x % 8))) != 0; };
  EXPECT_TRUE(ink(0, 1));
  EXPECT_FALSE(ink(2, 3));
  EXPECT_TRUE(ink(4, 7));
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST(FonBytes, WriterRefusals) {
  // Glyph offsets past 16 bits: 13000 before anything is written.
  FonFontSpec big = SmallFont({200});
  big.strikes[0].ascent = 200;
  big.strikes[0].descent = 60;
  for (int c = 'A'; c < 'z'; ++c) {
    FonCharImage& ch = big.strikes[0].codes[static_cast<size_t>(c)];
    ch = SmallStrike(200).codes['A'];
    ch.columns = 200;
    ch.ink.assign(static_cast<size_t>(200 * 7), 1);
  }
  EXPECT_EQ(FailureOf([&] { BuildFonFile(big); }), kFailFonTooLarge);
  FonFontSpec none;
  EXPECT_EQ(FailureOf([&] { BuildFonFile(none); }), kFailNoBitmapFonts);
}

// Each damage of a good file is refused with 12030, never a crash.
TEST(FonBytes, DamagedFilesAreRefused) {
  const std::vector<uint8_t> good = BuildFonFile(SmallFont({16}));
  const FonEntry e = ListFonFonts(good)[0];
  auto put16 = [](std::vector<uint8_t>* b, size_t at, uint32_t v) {
    (*b)[at] = static_cast<uint8_t>(v);
    (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> damage;
  } cases[] = {
      {"NE offset past the file", [&](auto* b) { put16(b, 60, 0xFFF0); }},
      {"shift of 16", [&](auto* b) { put16(b, 0xC0, 16); }},
      {"type list off the end", [&](auto* b) { put16(b, 0xC0 + 4, 0xFFFF); }},
      {"no resource table", [&](auto* b) { put16(b, 0x80 + 36, 0x50); put16(b, 0x80 + 38, 0x50); }},
      {"glyph offset past the resource", [&](auto* b) { put16(b, e.offset + 118 + 4 * ('A' - 'A') + 2, 0xFFF0); }},
      {"first above last", [&](auto* b) { (*b)[e.offset + 95] = 200; (*b)[e.offset + 96] = 100; }},
      {"height 0", [&](auto* b) { put16(b, e.offset + 88, 0); }},
      {"height 65535", [&](auto* b) { put16(b, e.offset + 88, 0xFFFF); }},
      {"face name without NUL", [&](auto* b) { b->resize(b->size() - 16); b->back() = 'x'; std::fill(b->end() - 40, b->end(), 'x'); }},
      {"face offset outside", [&](auto* b) { put16(b, e.offset + 105, 0xFFFF); put16(b, e.offset + 107, 0xFF); }},
      {"not an executable", [&](auto* b) { (*b)[0] = 'X'; }},
      {"over 16 MB", [&](auto* b) { b->resize(kFonLargestFile + 1); }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(&bytes);
    const int16_t code = FailureOf([&] {
      for (const FonEntry& entry : ListFonFonts(bytes)) {
        FntFont f;
        ReadFntFont(bytes, entry, &f);
      }
    });
    EXPECT_EQ(code, kFailNoBitmapFonts) << c.what;
  }
  // Widths of 256 and more keep their whole width (read from x = 0).
  std::vector<uint8_t> wide = good;
  put16(&wide, e.offset + 118 + 4 * ('A' - 'A'), 300);
  FntFont f;
  ASSERT_TRUE(ReadFntFont(wide, e, &f));
  EXPECT_EQ(f.glyphs[0].width, 300);
  EXPECT_EQ(f.glyphs[0].columns.size(), 38u * 10u);
}

TEST(FonBytes, WindowsThreeFontsAreListedButRefused) {
  std::string path;
  KIP_REQUIRE_FONT(path, "sserife.fon");
  const std::vector<uint8_t> bytes = ReadFonBytes(path);
  const std::vector<FonEntry> entries = ListFonFonts(bytes);
  ASSERT_FALSE(entries.empty());
  for (const FonEntry& e : entries) {
    EXPECT_EQ(e.version, 0x300);
    FntFont f;
    EXPECT_FALSE(ReadFntFont(bytes, e, &f));
  }
}

// ---- the editor ----

class FonEditorTest : public FormatsTest {
 protected:
  void SetUp() override {
    FormatsTest::SetUp();
    checkLeaks_ = false;  // the loader interns names for the program
    folder_ = fs::temp_directory_path() / ("kip_fon_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    for (Obj d : docs_) ObjectRelease(d);
    std::error_code ec;
    fs::remove_all(folder_, ec);
    FormatsTest::TearDown();
  }
  Obj Load(const std::string& path, const char* sizes) {
    std::string error;
    Obj doc = LoadFontDocument(path, 0, 300, &error, true);
    EXPECT_TRUE(doc) << error;
    if (!doc) return nullptr;
    docs_.push_back(doc);
    Obj font = TagDictGet(doc, tag::font);
    if (sizes) ApplyBitmapSizes(sizes, font, false);
    return font;
  }
  static std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  fs::path folder_;
  std::vector<Obj> docs_;
};

Obj StrikeOf(Obj font, int size) { return KipDocGetBMFont(TagDictGet(font, tag::document), tag::bitmapFonts, size, false, 2); }

TEST_F(FonEditorTest, DejaVuStrikesAsFonReadByFreeTypeAndImportedBack) {
  std::string dejavu;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  Obj font = Load(dejavu, "12,16,24");
  ASSERT_TRUE(font);
  const std::vector<int16_t> sizes{12, 16, 24};
  const fs::path out = folder_ / "DejaVuSans.fon";
  WriteFonFileTo(font, sizes, out.string());
  const std::vector<uint8_t> bytes = Bytes(out);
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("FONTRES 100,96,96 : DejaVu Sans  9, 12, 18 (96 dpi)"),
            std::string::npos);

  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  for (int i = 0; i < 3; ++i) {
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, out.c_str(), i, &face), 0);
    EXPECT_EQ(face->num_faces, 3);
    EXPECT_STREQ(face->family_name, "DejaVu Sans");
    Obj strike = StrikeOf(font, sizes[static_cast<size_t>(i)]);
    ASSERT_TRUE(strike);
    const int ascent = FixedRound(TagDictGetMReal(strike, tag::maxAscent));
    const int descent = FixedRound(TagDictGetMReal(strike, tag::maxDescent));
    EXPECT_EQ(face->available_sizes[0].height, ascent + descent);
    // Every printable ASCII glyph: FreeType's pixels are the strike's.
    for (int code = 33; code < 127; ++code) {
      Obj sc = FontGetChar(strike, code, nullptr, 0);
      ASSERT_TRUE(sc) << code;
      if (!face->charmap && face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
      ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_DEFAULT), 0) << code;
      const FT_Bitmap& bm = face->glyph->bitmap;
      EXPECT_EQ(static_cast<int>(bm.width), FixedRound(TagDictGetMReal(sc, tag::width))) << code;
      Obj bits = TagDictGet(sc, tag::bits);
      FixRect box{};
      BMGetBBox(bits, &box, false, true);
      const int left = std::min(box.left >> 16, 0);
      int mismatches = 0;
      for (int row = 0; row < static_cast<int>(bm.rows); ++row)
        for (int x = 0; x < static_cast<int>(bm.width); ++x) {
          const bool theirs = (bm.buffer[row * bm.pitch + x / 8] & (0x80 >> (x % 8))) != 0;
          const bool ours = BMTestPixel(bits, FixPoint{(left + x) << 16, (ascent - 1 - row) << 16}, false, true);
          if (theirs != ours) ++mismatches;
        }
      EXPECT_EQ(mismatches, 0) << "size " << sizes[static_cast<size_t>(i)] << " code " << code;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  // FontForge opens it and lists the three strikes.
  if (HavePythonModule("fontforge")) {
    bool ran = false;
    const std::string listed = RunPythonScript(
        "import sys, fontforge\nf = fontforge.open(sys.argv[1])\nprint('strikes', len(f.bitmapSizes))\n",
        {out.string()}, &ran);
    EXPECT_TRUE(ran) << listed;
    EXPECT_NE(listed.find("strikes 3"), std::string::npos) << listed;
  } else {
    KIP_ORACLE_MISSING("fontforge", "python3-fontforge");
  }

  // Imported into a document without strikes: every glyph bit for bit as
  // the file holds it (what FreeType shows), advances included.
  Obj other = Load(dejavu, nullptr);
  ASSERT_TRUE(other);
  ImportFonEntries(other, out.string(), {0, 1, 2}, kFonImportOverwrite | kFonImportStrike);
  const std::vector<FonEntry> entries = ListFonFonts(bytes);
  ASSERT_EQ(entries.size(), 3u);
  for (const FonEntry& e : entries) {
    FntFont fnt;
    ASSERT_TRUE(ReadFntFont(bytes, e, &fnt));
    Obj strike = StrikeOf(other, fnt.points);
    ASSERT_TRUE(strike) << fnt.points;
    int mismatches = 0;
    for (int code = 33; code < 127; ++code) {
      const FntGlyph& g = fnt.glyphs[static_cast<size_t>(code - fnt.first)];
      Obj sc = FontGetChar(strike, code, nullptr, 0);
      ASSERT_TRUE(sc) << code;
      EXPECT_EQ(FixedRound(TagDictGetMReal(sc, tag::width)), g.width) << code;
      Obj bits = TagDictGet(sc, tag::bits);
      for (int row = 0; row < fnt.pixHeight; ++row)
        for (int x = 0; x < g.width; ++x)
          if (g.Ink(x, row, fnt.pixHeight) !=
              (bits && BMTestPixel(bits, FixPoint{x << 16, (fnt.ascent - 1 - row) << 16}, false, true)))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0) << fnt.points;
  }
  // Written again, the file reads the same to FreeType's eye: equal glyphs.
  fs::create_directories(folder_ / "again");
  const fs::path again = folder_ / "again" / "DejaVuSans.fon";
  WriteFonFileTo(other, sizes, again.string());
  const std::vector<uint8_t> rewritten = Bytes(again);
  const std::vector<FonEntry> againEntries = ListFonFonts(rewritten);
  ASSERT_EQ(againEntries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    FntFont x, y;
    ASSERT_TRUE(ReadFntFont(bytes, entries[i], &x));
    ASSERT_TRUE(ReadFntFont(rewritten, againEntries[i], &y));
    EXPECT_EQ(x.first, y.first);
    EXPECT_EQ(x.pixHeight, y.pixHeight);
    for (int code = 33; code < 127; ++code) {
      const FntGlyph& gx = x.glyphs[static_cast<size_t>(code - x.first)];
      const FntGlyph& gy = y.glyphs[static_cast<size_t>(code - y.first)];
      ASSERT_EQ(gx.width, gy.width) << code;
      for (int row = 0; row < x.pixHeight; ++row)
        for (int px = 0; px < gx.width; ++px) ASSERT_EQ(gx.Ink(px, row, x.pixHeight), gy.Ink(px, row, y.pixHeight)) << code;
    }
  }
  EXPECT_TRUE(ImportFonBitmapsInto(other, out.string()));

  // A failed write keeps the earlier file: a missing strike is 12030.
  EXPECT_EQ(FailureOf([&] { WriteFonFileTo(font, {12, 40}, out.string()); }), kFailNoBitmapFonts);
  EXPECT_EQ(Bytes(out), bytes);
}

TEST_F(FonEditorTest, ImportOptionsTemplateOverwriteAndSpaces) {
  std::string dejavu;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  // A FON of two strikes whose blank is 0 pixels wide.
  FonFontSpec spec = SmallFont({12, 16});
  for (FonStrikeSpec& s : spec.strikes) {
    s.codes[' '].present = true;
    s.codes[' '].width = 0;
  }
  const fs::path file = folder_ / "tiny.fon";
  {
    const std::vector<uint8_t> bytes = BuildFonFile(spec);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Obj font = Load(dejavu, "12");
  ASSERT_TRUE(font);
  Obj strike = StrikeOf(font, 12);
  Obj a = FontGetChar(strike, 'A', nullptr, 0);
  ASSERT_TRUE(a);
  Obj before = TagDictGet(a, tag::bits);
  ASSERT_TRUE(before && !IsBMEmpty(before));
  // Without Overwrite the strike's drawn glyphs stay; the blank (no ink)
  // takes the file's advance of 0.
  ImportFonEntries(font, file.string(), {0, 1}, kFonImportStrike | kFonImportTemplate);
  EXPECT_EQ(TagDictGet(a, tag::bits), before);
  Obj space = FontGetChar(strike, ' ', nullptr, 0);
  ASSERT_TRUE(space);
  EXPECT_EQ(TagDictGetMReal(space, tag::width), 0);
  // The 16-pixel strike is new: its "A" is the box, its advance 6.
  Obj strike16 = StrikeOf(font, 16);
  ASSERT_TRUE(strike16);
  Obj a16 = FontGetChar(strike16, 'A', nullptr, 0);
  ASSERT_TRUE(a16);
  EXPECT_EQ(FixedRound(TagDictGetMReal(a16, tag::width)), 6);
  EXPECT_TRUE(BMTestPixel(TagDictGet(a16, tag::bits), FixPoint{0, 6 << 16}, false, true));
  EXPECT_FALSE(BMTestPixel(TagDictGet(a16, tag::bits), FixPoint{2 << 16, 3 << 16}, false, true));
  // The template layer: one picture per strike, the box scaled to the em.
  Obj background = TagDictGet(TagDictGet(font, tag::document), tag::background);
  Obj bg = BGGetChar(background, 'A', font);
  Obj list = TagDictGet(bg, tag::bits);
  ASSERT_TRUE(list && ObjectIsKindOf(list, kClass_MList));
  EXPECT_EQ(MListSize(list), 2);
  FixRect box{};
  BMGetBBox(MListAt(list, 0), &box, true, false);
  const int em = TagDictGetLong(font, tag::em);
  EXPECT_NEAR((box.top - box.bottom) / 65536.0, em * 7.0 / 10.0, em * 0.02);
  // With Overwrite the strike takes the file's glyph, and the template list starts again.
  ImportFonEntries(font, file.string(), {0}, kFonImportOverwrite | kFonImportStrike | kFonImportTemplate);
  EXPECT_NE(TagDictGet(a, tag::bits), before);
  EXPECT_EQ(FixedRound(TagDictGetMReal(a, tag::width)), 6);
  EXPECT_EQ(MListSize(TagDictGet(bg, tag::bits)), 1);
}

// FontForge's FON of DejaVu Sans at 12 and 16 pixels, made once per font
// file and kept in the temporary folder under a hash of the font's bytes.
std::string FontForgeFon(const std::string& dejavu) {
  std::ifstream in(dejavu, std::ios::binary);
  const std::string font((std::istreambuf_iterator<char>(in)), {});
  const fs::path cache = fs::temp_directory_path() / "kip-oracle-cache";
  fs::create_directories(cache);
  const fs::path out = cache / ("dejavu-12-16-" + std::to_string(std::hash<std::string>{}(font)) + ".fon");
  if (fs::exists(out)) return out.string();
  const fs::path partial = out.string() + "." + std::to_string(::getpid());
  bool ok = false;
  const std::string text =
      RunPythonScript(std::string("import sys; exec(open('") + KIP_FORMATS_TEST_SUPPORT + "/make_fontforge_fon.py').read())",
                      {dejavu, partial.string(), "12,16"}, &ok);
  if (!ok || !fs::exists(partial)) {
    ADD_FAILURE() << text;
    return std::string();
  }
  fs::rename(partial, out);
  return out.string();
}

// FontForge's file is imported as FreeType reads it.  When FreeType
// refuses its fonts (FontForge 20230101 writes FNT headers with the first
// character above the last and heights over 48,000), the import refuses
// the file too, with 12030 and nothing changed.
TEST_F(FonEditorTest, FontForgeFileImportsAsFreeTypeReadsIt) {
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  std::string dejavu;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  const std::string file = FontForgeFon(dejavu);
  ASSERT_FALSE(file.empty());
  Obj font = Load(dejavu, nullptr);
  ASSERT_TRUE(font);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face probe = nullptr;
  const bool freeTypeReads = FT_New_Face(lib, file.c_str(), 0, &probe) == 0;
  const int faces = freeTypeReads ? static_cast<int>(probe->num_faces) : 0;
  if (probe) FT_Done_Face(probe);
  if (!freeTypeReads) {
    EXPECT_EQ(FailureOf([&] { ImportFonEntries(font, file, {0, 1}, 7); }), kFailNoBitmapFonts);
    EXPECT_FALSE(HasBitmapFonts(font));
    FT_Done_FreeType(lib);
    return;
  }
  const std::vector<uint8_t> bytes = ReadFonBytes(file);
  const std::vector<FonEntry> entries = ListFonFonts(bytes);
  ASSERT_EQ(static_cast<int>(entries.size()), faces);
  ImportFonEntries(font, file, {0, 1}, kFonImportOverwrite | kFonImportStrike | kFonImportTemplate);
  for (int i = 0; i < faces; ++i) {
    FntFont fnt;
    ASSERT_TRUE(ReadFntFont(bytes, entries[static_cast<size_t>(i)], &fnt));
    Obj strike = StrikeOf(font, fnt.points);
    ASSERT_TRUE(strike) << fnt.points;
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, file.c_str(), i, &face), 0);
    if (!face->charmap && face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
    for (int code = std::max(fnt.first, 33); code <= std::min(fnt.last, 126); ++code) {
      if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_DEFAULT) != 0) continue;
      const FT_Bitmap& bm = face->glyph->bitmap;
      Obj sc = FontGetChar(strike, code, nullptr, 0);
      ASSERT_TRUE(sc) << code;
      EXPECT_EQ(FixedRound(TagDictGetMReal(sc, tag::width)), static_cast<int>(face->glyph->advance.x >> 6)) << code;
      Obj bits = TagDictGet(sc, tag::bits);
      int mismatches = 0;
      for (int row = 0; row < static_cast<int>(bm.rows); ++row)
        for (int x = 0; x < static_cast<int>(bm.width); ++x) {
          const bool theirs = (bm.buffer[row * bm.pitch + x / 8] & (0x80 >> (x % 8))) != 0;
          const bool ours = bits && BMTestPixel(bits, FixPoint{x << 16, (fnt.ascent - 1 - row) << 16}, false, true);
          if (theirs != ours) ++mismatches;
        }
      EXPECT_EQ(mismatches, 0) << fnt.points << " " << code;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
}

TEST_F(FonEditorTest, WindowsThreeFileChangesNothing) {
  std::string path;
  KIP_REQUIRE_FONT(path, "sserife.fon");
  std::string dejavu;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  Obj font = Load(dejavu, nullptr);
  ASSERT_TRUE(font);
  EXPECT_EQ(FailureOf([&] { ImportFonEntries(font, path, {0, 1, 2}, 7); }), kFailNoBitmapFonts);
  EXPECT_FALSE(HasBitmapFonts(font));
  EXPECT_FALSE(ImportFonBitmapsInto(font, path));
}

}  // namespace
}  // namespace kip::testing
