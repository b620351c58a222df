// Windows bitmap font files: DejaVu Sans strikes written as ".fon" and read
// back by FreeType's winfnt driver and by our own reader; bad files refused;
// the writer's limits; the shipped vendor list against the engine's
// registry.
#include "kip/formats/fon_file.h"

#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/encodings/vendor_list.h"
#include "kip/engine/truetype/registries.h"
#include "kip/formats/bitmap_generator.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "model_support.h"
#include "truetype_fixture.h"
#include "kip/testing/temp_folder.h"

namespace kip::testing {
namespace {

// Exercises the .fon writer, lister, reader and importer through round trips and through damaged
// input. Fonts come either from a TrueType document whose strikes are rendered first, or from
// hand-built FntFont values with known bits. Where a TrueType document is the source, FreeType
// acts as the independent judge, so a mistake that the writer and reader share would still show
// up. Files on disk go through one temporary folder that the tests share. Listing comes before
// reading throughout, because the reader needs an entry that the lister filled in.
bool No(void*) { return false; }

// A small font: codes 65..67, 10 rows, the middle glyph 20 pixels wide.
FntFont SmallFont() {
  // Each row of each glyph has a single ink pixel, at column y % 6, so row 7 holds 0x80 >> 1 =
  // 0x40. Widths 6, 20, 6 take 1, 3 and 1 bytes a row, which makes the middle glyph the one that
  // tests multi-byte rows.
  FntFont f;
  f.face = "Small";
  f.points = 10;
  f.ascent = 8;
  f.pixHeight = 10;
  f.firstChar = 65;
  f.lastChar = 67;
  for (int i = 0; i < 3; ++i) {
    FntGlyph g;
    g.present = true;
    g.width = static_cast<uint16_t>(i == 1 ? 20 : 6);
    const size_t rowBytes = (g.width + 7u) / 8;
    g.rows.assign(rowBytes * f.pixHeight, 0);
    for (size_t y = 0; y < f.pixHeight; ++y) g.rows[y * rowBytes] = static_cast<uint8_t>(0x80 >> (y % 6));
    f.glyphs.push_back(g);
  }
  return f;
}

// A file in a folder this program made for its run.
std::string Temp(const std::string& name) {
  // The folder is made at the first call and lives until the program exits, so tests in one run
  // share it and need distinct file names.
  static const ::kip::testing::TempFolder folder("kip-fon-");
  return folder.File(name);
}

class FonFileTest : public FormatsTest {};

TEST_F(FonFileTest, StrikesWrittenAsFonReadBackInFreeTypeAndOurReader) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  checkLeaks_ = false;  // the loader interns names for the program
  std::string error;
  Obj doc = LoadFontDocument(path, 0, 300, &error, true);
  ASSERT_TRUE(doc) << error;
  Obj font = TagDictGet(doc, tag::font);
  ApplyBitmapSizes("12,16,24", font, true, &No, nullptr);
  ASSERT_EQ(FormatStrikeSizes(font), "12,16,24");
  const std::string out = Temp("DejaVu.fon");
  WriteFonFile(font, {12, 16, 24}, out);
  const std::vector<uint8_t> bytes = ReadFileBytes(out);
  const std::string text(bytes.begin(), bytes.end());
  // Points follow from pixels at 96 dpi: 12 * 72 / 96 = 9, and likewise 16 gives 12 and 24 gives
  // 18.
  EXPECT_NE(text.find("FONTRES 100,96,96 : DejaVu Sans  9, 12, 18 (96 dpi)"), std::string::npos);

  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face probe;
  // A face index of -1 asks FreeType only how many faces the file holds; the probe is no usable
  // face and is closed at once.
  ASSERT_EQ(FT_New_Face(library, out.c_str(), -1, &probe), 0);
  EXPECT_EQ(probe->num_faces, 3);
  FT_Done_Face(probe);
  std::vector<FonEntry> entries;
  int16_t failure = 0;
  ASSERT_TRUE(ListFonFonts(bytes, &entries, &failure));
  ASSERT_EQ(entries.size(), 3u);
  const int sizes[] = {12, 16, 24};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(sizes[i]);
    EXPECT_EQ(entries[static_cast<size_t>(i)].label, "DejaVu Sans - " + std::to_string(sizes[i]));
    // The strike is converted again here, apart from the written file, to give the metrics and
    // widths that both readers must return.
    const FntFont expected = FntFontFromStrike(font, sizes[i]);
    FntFont read;
    ASSERT_TRUE(ReadFntResource(bytes, entries[static_cast<size_t>(i)], &read, &failure));
    EXPECT_EQ(read.face, "DejaVu Sans");
    EXPECT_EQ(read.pixHeight, expected.pixHeight);
    ASSERT_EQ(read.glyphs.size(), expected.glyphs.size());

    FT_Face face;
    // Face i, entry i and sizes[i] have to name the same strike, so this also checks that the
    // order of sizes passed to the writer is kept.
    ASSERT_EQ(FT_New_Face(library, out.c_str(), i, &face), 0);
    EXPECT_STREQ(face->family_name, "DejaVu Sans");
    ASSERT_EQ(face->num_fixed_sizes, 1);
    EXPECT_EQ(face->available_sizes[0].height, expected.pixHeight);
    Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, sizes[i], false, 2);
    const int ascent = TagDictGetLong(strike, tag::maxAscent);
    // Counts ink pixels only. Without the minimum checked after the loop, blank bitmaps on all
    // sides would agree and pass.
    int compared = 0;
    for (int code = '!'; code <= '~'; ++code) {
      const FntGlyph& g = expected.glyphs[static_cast<size_t>(code - expected.firstChar)];
      const FntGlyph& r = read.glyphs[static_cast<size_t>(code - expected.firstChar)];
      ASSERT_TRUE(g.present) << code;
      EXPECT_EQ(r.width, g.width) << code;
      // FreeType keeps glyph index 0 of an FNT face for the missing glyph, so the first character
      // is index 1, one more than its place in our glyphs vector.
      ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(code - expected.firstChar + 1), FT_LOAD_DEFAULT), 0);
      const FT_Bitmap& bm = face->glyph->bitmap;
      EXPECT_EQ(face->glyph->advance.x >> 6, g.width) << code;
      ASSERT_EQ(bm.rows, expected.pixHeight);
      ASSERT_EQ(bm.width, g.width);
      Obj bits = TagDictGet(FontGetChar(strike, code, nullptr, 0), tag::bits);
      FixRect box;
      BMGetBBox(bits, &box, false, true);
      // An FNT glyph has no left bearing, so ink left of the origin moves the whole image right.
      // With box.left at -1, column 0 of the file is strike column -1; with box.left at 2, left is
      // 0 and the two blank columns stay.
      const int left = std::min<int>(FixedRound(box.left), 0);
      for (unsigned y = 0; y < bm.rows; ++y)
        for (unsigned x = 0; x < bm.width; ++x) {
          // Bits run from the high end of each byte: x = 10 is byte 1, shifted right by 7 - 2 = 5.
          const bool ft = (bm.buffer[y * static_cast<unsigned>(bm.pitch) + x / 8] >> (7 - x % 8)) & 1;
          // File rows count down from the top while strike rows count up from the baseline, so row
          // 0 is y = ascent - 1 and row ascent - 1 is y = 0.
          const bool ours = BMTestPixel(bits, FixPoint{FixedFromInt(left + static_cast<int>(x)),
                                                       FixedFromInt(ascent - 1 - static_cast<int>(y))},
                                        false, true);
          ASSERT_EQ(ft, ours) << code << " at " << x << "," << y;
          const size_t rowBytes = (r.width + 7u) / 8;
          ASSERT_EQ(((r.rows[y * rowBytes + x / 8] >> (7 - x % 8)) & 1) != 0, ours);
          compared += ours;
        }
    }
    EXPECT_GT(compared, 500);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  // FontForge opens the file and lists the three strikes.
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  const std::string command = "/usr/bin/python3 -c \"import sys, fontforge\nf = fontforge.open(sys.argv[1])\n"
                              "print(len(f.bitmapSizes))\" '" + out + "' 2>/dev/null";
  // Stays -1 if the command can't be started or prints no number, so either failure fails the
  // check on 3 instead of passing unseen.
  int strikes = -1;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%d", &strikes) != 1) strikes = -1;
    ::pclose(p);
  }
  EXPECT_EQ(strikes, 3);
  std::filesystem::remove(out);
}

TEST_F(FonFileTest, BadFilesAreRefusedWithoutReadingOutside) {
  const std::vector<uint8_t> good = BuildFonFile({SmallFont()}, "small.fon");
  std::vector<FonEntry> entries;
  int16_t failure = 0;
  ASSERT_TRUE(ListFonFonts(good, &entries, &failure));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].label, "Small - 10");
  FntFont f;
  ASSERT_TRUE(ReadFntResource(good, entries[0], &f, &failure));
  EXPECT_EQ(f.glyphs[1].width, 20);  // widths are whole, no byte cut
  // FNT stores a glyph as byte-wide columns, each from top to bottom, while rows holds it row by
  // row. A glyph three bytes wide shows that the reordering is undone on reading.
  EXPECT_EQ(f.glyphs[1].rows, SmallFont().glyphs[1].rows);
  // The entry's offset counts from the start of the file, so header fields below are addressed as
  // fnt plus their place in the FNT header.
  const size_t fnt = entries[0].offset;

  // Takes the file by value and returns the changed copy, so each case damages one little-endian
  // word of an otherwise good file.
  auto put16 = [](std::vector<uint8_t> b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
    return b;
  };
  // The word at 60 in the DOS header gives the position of the NE header, where the signature
  // stands.
  const uint32_t ne = good[60] | (good[61] << 8);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool listed;  // the listing succeeds; the resource is refused
  };
  std::vector<uint8_t> noNul = good;
  // Overwrites the resource's last six bytes, the size of "Small" with its NUL, and all that
  // follows in the file, so a scan running on past the resource finds no NUL there either.
  std::fill(noNul.begin() + static_cast<ptrdiff_t>(fnt + entries[0].length - 6), noNul.end(), 'x');
  // The resource table starts at 0xC0 with its shift word, followed by an 8-byte type header and a
  // 12-byte entry; the next type's count is 2 bytes into its header, and 65535 entries of 12 bytes
  // overrun the file. In the FNT header, 0x4143 at 95 is stored low byte first, giving first
  // character 67 and last 65. The glyph table starts at 118 with a 2-byte width, then the 2-byte
  // offset that is damaged here.
  const Case cases[] = {
      {"NE offset past the file", put16(good, 60, 0xFFF0), false},
      {"no NE signature", put16(good, ne, 0x4142), false},
      {"shift 16", put16(good, 0xC0, 16), false},
      {"type list off the end", put16(good, 0xC0 + 2 + 8 + 12 + 2, 0xFFFF), false},
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 0xD0), false},
      {"version 3.00", put16(good, fnt, 0x0300), true},
      {"first above last", put16(good, fnt + 95, 0x4143), true},
      {"height 0", put16(good, fnt + 88, 0), true},
      {"height 65535", put16(good, fnt + 88, 0xFFFF), true},
      {"glyph offset past the resource", put16(good, fnt + 118 + 2, 0xFFF0), true},
      {"face name without NUL", noNul, true},
      {"face offset past the resource", put16(good, fnt + 105, 0xFFFF), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case so that a code left by the one before can't satisfy the check.
    failure = 0;
    const bool listed = ListFonFonts(c.bytes, &entries, &failure);
    if (!listed) {
      EXPECT_FALSE(c.listed);
      EXPECT_EQ(failure, kFailNoBitmapFonts);
      continue;
    }
    ASSERT_FALSE(entries.empty());
    EXPECT_FALSE(ReadFntResource(c.bytes, entries[0], &f, &failure));
    EXPECT_EQ(failure, kFailNoBitmapFonts);
  }
  // One byte over the limit, with a valid file at the front, so the size is the only thing left to
  // refuse.
  std::vector<uint8_t> huge(kFonMaxFileSize + 1, 0);
  std::copy(good.begin(), good.end(), huge.begin());
  EXPECT_FALSE(ListFonFonts(huge, &entries, &failure));
}

TEST_F(FonFileTest, WriterLimitsAndAFailureKeepsTheEarlierFile) {
  // Glyph offsets past 16 bits fail before anything is written.
  FntFont big = SmallFont();
  big.pixHeight = 1000;
  for (FntGlyph& g : big.glyphs) g.rows.assign(((g.width + 7u) / 8) * 1000, 0xFF);
  // Width and rows must change together: 300 pixels need (300 + 7) / 8 = 38 bytes a row, for 1000
  // rows.
  big.glyphs[1].width = 300;
  big.glyphs[1].rows.assign(38 * 1000, 0);
  big.lastChar = 67;
  const CaughtFailure tooBig = CatchFailure([&] { BuildFonFile({big}, "big"); });
  EXPECT_EQ(tooBig.code, kFailFonTooLarge);
  EXPECT_EQ(CatchFailure([&] { BuildFonFile({}, "none"); }).code, kFailNoBitmapFonts);

  // A missing strike: failure 12030 and the earlier file stays.
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  checkLeaks_ = false;
  std::string error;
  Obj doc = LoadFontDocument(path, 0, 300, &error, true);
  ASSERT_TRUE(doc) << error;
  const std::string out = Temp("kept.fon");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // writer is called.
  std::ofstream(out) << "earlier";
  const CaughtFailure missing =
      CatchFailure([&] { WriteFonFile(TagDictGet(doc, tag::font), {12}, out); });
  EXPECT_EQ(missing.code, kFailNoBitmapFonts);
  const std::vector<uint8_t> kept = ReadFileBytes(out);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier");
  std::filesystem::remove(out);
}

TEST_F(FonFileTest, ImportFillsStrikesAndTemplatesAndRefusesFnt3) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  checkLeaks_ = false;
  std::string error;
  Obj source = LoadFontDocument(path, 0, 300, &error, true);
  ASSERT_TRUE(source) << error;
  ApplyBitmapSizes("12,16", TagDictGet(source, tag::font), true, &No, nullptr);
  const std::string file = Temp("import.fon");
  WriteFonFile(TagDictGet(source, tag::font), {12, 16}, file);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFonFileBytes(file, &bytes));
  std::vector<FonEntry> entries;
  int16_t failure = 0;
  ASSERT_TRUE(ListFonFonts(bytes, &entries, &failure));
  ASSERT_EQ(entries.size(), 2u);

  // A second, fresh copy of the font receives the import, so strikes found in it later can't be
  // those rendered for the source.
  Obj doc = LoadFontDocument(path, 0, 300, &error, true);
  ASSERT_TRUE(doc) << error;
  Obj font = TagDictGet(doc, tag::font);
  // A pixel already in 'B' of the 12-pixel strike stays without overwrite.
  Obj strike12 = KipDocGetBMFont(doc, tag::bitmapFonts, 12, true, 2);
  ASSERT_TRUE(strike12);
  const FixRect dot{0, 0, 0, 0};
  Obj mine = Send<sel::NewBitmap_t>(kClass_VNBitmap, &dot);
  BMPixel(mine, FixPoint{0, 0}, kBitmapModeInk);
  TagDictPutObj(FontGetChar(strike12, 'B', nullptr, 1), tag::bits, 0, mine);
  for (const FonEntry& e : entries) {
    FntFont f;
    ASSERT_TRUE(ReadFntResource(bytes, e, &f, &failure));
    // kFonImportOverwrite is left out, which is what protects the 'B' drawn above.
    ImportFntFont(doc, f, kFonImportStrike | kFonImportTemplate);
  }

  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (int i = 0; i < 2; ++i) {
    const int size = i == 0 ? 12 : 16;
    SCOPED_TRACE(size);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, file.c_str(), i, &face), 0);
    FntFont f;
    ASSERT_TRUE(ReadFntResource(bytes, entries[static_cast<size_t>(i)], &f, &failure));
    Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, size, false, 2);
    ASSERT_TRUE(strike);
    for (int code = '!'; code <= '~'; ++code) {
      ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(code - f.firstChar + 1), FT_LOAD_DEFAULT), 0);
      const FT_Bitmap& bm = face->glyph->bitmap;
      Obj c = FontGetChar(strike, code, nullptr, 0);
      ASSERT_TRUE(c) << code;
      Obj bits = TagDictGet(c, tag::bits);
      if (size == 12 && code == 'B') {
        // Compares the object itself, not its pixels: the import must leave the very same bitmap
        // in place.
        EXPECT_EQ(bits, mine);  // kept
        continue;
      }
      EXPECT_EQ(FixedRound(TagDictGetMReal(c, tag::width)), face->glyph->advance.x >> 6) << code;
      for (unsigned y = 0; y < bm.rows; ++y)
        for (unsigned x = 0; x < bm.width; ++x) {
          const bool ft = (bm.buffer[y * static_cast<unsigned>(bm.pitch) + x / 8] >> (7 - x % 8)) & 1;
          // A glyph without a bitmap counts as blank. Column x is used as it is, with no left
          // shift, because the import places the file's column 0 at the origin.
          const bool ours = bits && BMTestPixel(bits, FixPoint{FixedFromInt(static_cast<int>(x)),
                                                               FixedFromInt(f.ascent - 1 - static_cast<int>(y))},
                                                false, true);
          ASSERT_EQ(ft, ours) << code << " at " << x << "," << y;
        }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  // "Both": the template layer holds each glyph scaled to the em.
  Obj background = TagDictGet(doc, tag::background);
  Obj a = BGGetChar(background, 'A', font);
  Obj list = TagDictGet(a, tag::bits);
  ASSERT_TRUE(list && ObjectIsKindOf(list, kClass_MList));
  EXPECT_EQ(MListSize(list), 2);  // one image per imported font
  const Matrix m = BMGetMatrix(MListAt(list, 0));
  FntFont first;
  ASSERT_TRUE(ReadFntResource(bytes, entries[0], &first, &failure));
  // The scale maps the pixel height onto the em, so an em of 1000 with 10 rows would give 100.
  // Image 0 must belong to the first font imported, since its height is the one used.
  EXPECT_NEAR(m.real(0), FixedToDouble(TagDictGetMReal(font, tag::em)) / first.pixHeight, 1e-3);
  EXPECT_NEAR(m.real(3), m.real(0), 1e-9);

  // A space of width 0 keeps its advance.
  FntFont spaces;
  spaces.face = "Spaces";
  // The strike is looked up below by this value, 20, and not by the pixel height of 10. It also
  // keeps clear of the 12 and 16 strikes already there.
  spaces.points = 20;
  spaces.ascent = 8;
  spaces.pixHeight = 10;
  spaces.firstChar = 32;
  spaces.lastChar = 32;
  spaces.glyphs.push_back(FntGlyph{true, 0, {}});
  ImportFntFont(doc, spaces, kFonImportStrike | kFonImportOverwrite);
  Obj space = FontGetChar(KipDocGetBMFont(doc, tag::bitmapFonts, 20, false, 2), 32, nullptr, 0);
  ASSERT_TRUE(space);
  // The key must be present as well as zero, so the width has to be stored even though the glyph
  // has no rows at all.
  EXPECT_TRUE(TagDictKnown(space, tag::width));
  EXPECT_EQ(TagDictGetMReal(space, tag::width), 0);

  // Ink is read up to the glyph's width: pad bits the file sets after it
  // are no ink, and ink found in a row's later bytes bounds the image.
  FntFont pads;
  pads.face = "Pads";
  pads.points = 21;
  pads.ascent = 2;
  pads.pixHeight = 2;
  pads.firstChar = 65;
  pads.lastChar = 65;
  // Ten pixels take two bytes a row. Row 0 ends in 0x7F, which sets columns 9 to 15, and only 9 is
  // inside the width. Row 1 has 0x20 for column 2, and its 0x3F sets columns 10 to 15, all
  // padding.
  pads.glyphs.push_back(FntGlyph{true, 10, {0x00, 0x7F, 0x20, 0x3F}});  // row 0: column 9; row 1: column 2
  ImportFntFont(doc, pads, kFonImportStrike | kFonImportOverwrite);
  Obj padded = FontGetChar(KipDocGetBMFont(doc, tag::bitmapFonts, 21, false, 2), 65, nullptr, 0);
  ASSERT_TRUE(padded);
  Obj padBits = TagDictGet(padded, tag::bits);
  ASSERT_TRUE(padBits);
  FixRect box;
  BMGetBBox(padBits, &box, false, true);
  // The box names the outermost ink pixels themselves, not the edges beyond them: columns 2 to 9
  // and rows 0 to 1. With ascent 2, file row 0 lands at y = 1 and row 1 at y = 0.
  EXPECT_EQ(box.left, FixedFromInt(2));
  EXPECT_EQ(box.bottom, 0);
  EXPECT_EQ(box.right, FixedFromInt(9));
  EXPECT_EQ(box.top, FixedFromInt(1));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(BMTestPixel(padBits, FixPoint{FixedFromInt(x), FixedFromInt(y)}, false, true),
                (y == 1 && x == 9) || (y == 0 && x == 2))
          << x << "," << y;
  // The advance stays the full 10 even though the ink is only 8 columns wide.
  EXPECT_EQ(TagDictGetMReal(padded, tag::width), FixedFromInt(10));

  // FNT 3.00 (sserife.fon of fonts-wine) is refused and nothing changes.
  std::string wine;
  KIP_REQUIRE_FONT(wine, "sserife.fon");
  std::vector<uint8_t> fnt3;
  ASSERT_TRUE(ReadFonFileBytes(wine, &fnt3));
  // Refills entries for this file, so they no longer describe bytes from here on. Listing succeeds
  // for version 3.00; the refusal comes when a resource is read.
  ASSERT_TRUE(ListFonFonts(fnt3, &entries, &failure));
  for (const FonEntry& e : entries) {
    EXPECT_EQ(e.version, 0x0300);
    FntFont f;
    EXPECT_FALSE(ReadFntResource(fnt3, e, &f, &failure));
    EXPECT_EQ(failure, kFailNoBitmapFonts);
  }
  const std::string sizesBefore = FormatStrikeSizes(font);
  EXPECT_FALSE(ImportFonBitmapsInto(doc, wine));
  EXPECT_EQ(FormatStrikeSizes(font), sizesBefore);
  // The same call accepts the file written earlier, so the refusal above was due to the file and
  // not to the state of the document.
  EXPECT_TRUE(ImportFonBitmapsInto(doc, file));
  std::filesystem::remove(file);
}

TEST_F(FonFileTest, ShippedVendorListHoldsTheEngineRegistry) {
  CVendorInfo list;
  ASSERT_TRUE(list.LoadFile(ShippedEncodingDataDir() + "/Data/vendor.dat"));
  // Equal counts back up the loop, which looks up registry ids only and would not notice
  // additional entries in the list.
  EXPECT_EQ(list.Size(), static_cast<size_t>(eng::kVendorCount));
  for (int i = 0; i < eng::kVendorCount; ++i) {
    const eng::VendorRecord* v = eng::Vendors(i);
    std::string id = v->id;
    // Registry ids may be padded with spaces, while the list is looked up without them: "AB  "
    // becomes "AB". An id of spaces alone would become empty, since npos + 1 wraps to 0.
    id.erase(id.find_last_not_of(' ') + 1);
    ASSERT_NE(list.NameForCode(id), nullptr) << id;
    EXPECT_EQ(*list.NameForCode(id), v->company);
  }
}

}  // namespace
}  // namespace kip::testing
