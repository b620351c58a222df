// Embedded bitmaps on terminus-normal.otb (nine one-bit strikes): the
// tables read as fontTools reads them, the converter's glyph bitmaps equal
// FreeType's embedded bitmaps, and strikes rebuilt through AddGlyph read
// back identically in fontTools and FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/image.h"
#include "kip/engine/truetype/bitmaps.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf.h"
#include "kip/engine/truetype/ttf_converter.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "kip/testing/temp_folder.h"

namespace eng {
namespace {

// An empty path means the font was not found. That is a test failure only where the oracles are
// required; both tests skip on an empty path.
std::string Terminus() {
  std::string package;
  const std::string path = ::kip::testing::FindFont("terminus-normal.otb", &package);
  if (path.empty() && ::kip::testing::OraclesRequired())
    ADD_FAILURE() << ::kip::testing::MissingText("terminus-normal.otb", package);
  return path;
}

// fontTools' lines for every glyph image of a font file.
std::string OracleLines(const std::string& path, bool cache) {
  const std::string script = KIP_TEST_DATA_DIR "/bitmap_oracle.py";
  const std::string command = std::string(::kip::testing::Python()) + " " + script + " '" + path + "'";
  std::string out, error;
  // The installed font goes through the cache; the file the test has just rebuilt takes the direct
  // run below.
  if (cache) {
    EXPECT_TRUE(::kip::testing::CachedOracleRun(command, {script, path}, &out, &error)) << error;
    return out;
  }
  std::string namePattern = ::kip::testing::TempBase() + "/kip_bitmap_oracle_XXXXXX";
  char* name = namePattern.data();
  // mkstemp fills in the X's inside namePattern and creates the file. Only the name is needed, so
  // the descriptor is closed and the script gets the name as its last argument.
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  close(fd);
  EXPECT_EQ(std::system((command + " " + name).c_str()), 0);
  FILE* f = std::fopen(name, "rb");
  if (f != nullptr) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  std::remove(name);
  return out;
}

// Our lines in the oracle's form, from the EBDT's strikes.
std::string OurLines(const ebdtTABLE& ebdt) {
  std::vector<std::string> lines;
  for (int32_t s = 0; s < ebdt.childCount; ++s) {
    const TTBitmapTable* strike = ebdt.Strike(s);
    for (int32_t k = 0; k < strike->childCount; ++k) {
      const TTBitglyphTable* g = strike->Glyph(k);
      std::string rows;
      static const char kHex[] = "0123456789abcdef";
      for (uint32_t r = 0; r < g->height; ++r) {
        if (r > 0) rows += ".";
        // Rows start rowBytes apart but only ImageRowBytes() bytes of each are printed, so bytes
        // beyond that width do not enter the comparison.
        for (uint32_t b = 0; b < g->ImageRowBytes(); ++b) {
          // A record without image data prints as zero bytes, since indexing an empty vector would
          // be undefined.
          const uint8_t v = g->image.empty() ? 0 : g->image[r * g->rowBytes + b];
          rows += kHex[v >> 4];
          rows += kHex[v & 15];
        }
      }
      char head[128];
      // The oracle gives the top edge where the record holds the bottom one, hence yOffset +
      // height: an offset of -1 and a height of 2 print as 1.
      std::snprintf(head, sizeof head, "B %d %d %d %d %d %d %d %d ", strike->ppem, strike->bitDepth, g->glyphId,
                    g->height, g->width, g->xOffset, g->yOffset + g->height, g->advance);
      // The dash keeps the last field present for a glyph without rows.
      lines.push_back(head + (rows.empty() ? std::string("-") : rows));
    }
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Line by line, reporting the first few differences only.
void ExpectSameLines(const std::string& ours, const std::string& theirs) {
  std::istringstream a(ours), b(theirs);
  std::string x, y;
  int line = 0, differences = 0;
  while (true) {
    const bool moreA = static_cast<bool>(std::getline(a, x));
    const bool moreB = static_cast<bool>(std::getline(b, y));
    if (!moreA && !moreB) break;
    ++line;
    // Every differing line is counted, but only the first three are printed. If one text ends
    // early its line reads as empty, so the other's next line counts as a difference and the loop
    // then stops.
    if (x != y && ++differences <= 3) ADD_FAILURE() << "line " << line << ":\n  ours   " << x << "\n  theirs " << y;
    if (!moreA || !moreB) break;
  }
  EXPECT_EQ(differences, 0);
}

// Members are destroyed in reverse order, so the font goes before the stream it was read from.
// Keep the stream declared first.
struct OpenFont {
  std::unique_ptr<TTF_FILE_BUFFERED> stream;
  std::unique_ptr<TTF> font;
  explicit OpenFont(const std::string& path) {
    stream = std::make_unique<TTF_FILE_BUFFERED>(path.c_str(), kOpenRead);
    font = std::make_unique<TTF>(0);
    font->ReadFrom(stream.get());
  }
  // Null when the font has no EBDT or the table is of another class.
  ebdtTABLE* Ebdt() const { return dynamic_cast<ebdtTABLE*>(font->EBDT()); }
};

TEST(Bitmaps, TerminusReadsAsFontToolsAndRebuildsIdentically) {
  const std::string path = Terminus();
  if (path.empty()) GTEST_SKIP();
  const std::string expected = OracleLines(path, true);
  ASSERT_FALSE(expected.empty());
  OpenFont open(path);
  ebdtTABLE* ebdt = open.Ebdt();
  ASSERT_NE(ebdt, nullptr);
  ASSERT_EQ(ebdt->childCount, 9);
  ExpectSameLines(OurLines(*ebdt), expected);

  // Replace one image and add a new one in the 12-pixel strike; write.
  auto* record = new TTBitglyphTable(0);
  record->glyphId = 39;
  record->width = 3;
  record->height = 2;
  record->ComputeRowBytes();
  // Two bytes per row, top row first, leftmost pixel in the high bit: 0xA0 sets pixels 0 and 2,
  // 0x40 sets pixel 1.
  record->image = {0xA0, 0x00, 0x40, 0x00};
  record->xOffset = 1;
  // The bottom edge lies one pixel below the baseline, so with two rows the top is at -1 + 2 = 1,
  // the bitmap_top expected from FreeType further down.
  record->yOffset = -1;
  record->advance = 6;
  ASSERT_TRUE(ebdt->AddGlyph(record, 12, 1));
  EXPECT_EQ(ebdt->FindStrike(12, 1)->FindGlyph(39)->width, 3);
  // Taken before the write, so the file is compared with the strikes as edited in memory.
  const std::string rebuilt = OurLines(*ebdt);

  const ::kip::testing::TempFolder folder("kip_bitmaps_");
  ASSERT_TRUE(folder.ok());
  const std::string out = folder.File("rebuilt.otb");
  ASSERT_EQ(WriteFontFile(open.font.get(), out.c_str()), 0);
  EXPECT_EQ(ebdt->errorCode, 0);
  ExpectSameLines(OracleLines(out, false), rebuilt);

  // FreeType reads the written strikes as the original's, but for glyph 39
  // at 12 pixels.
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face a, b;
  ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &a), 0);
  ASSERT_EQ(FT_New_Face(library, out.c_str(), 0, &b), 0);
  ASSERT_EQ(a->num_fixed_sizes, b->num_fixed_sizes);
  int differing = 0;
  for (int s = 0; s < a->num_fixed_sizes; ++s) {
    FT_Select_Size(a, s);
    FT_Select_Size(b, s);
    // Every seventh glyph is enough here. 39 is not a multiple of 7, so the replaced glyph is
    // never visited and differing can be expected to be 0.
    for (FT_Long gid = 0; gid < a->num_glyphs; gid += 7) {
      // A glyph the original cannot load is passed over, but one that loads there must load from
      // the rebuilt file too.
      if (FT_Load_Glyph(a, static_cast<FT_UInt>(gid), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
      ASSERT_EQ(FT_Load_Glyph(b, static_cast<FT_UInt>(gid), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
      const FT_Bitmap& x = a->glyph->bitmap;
      const FT_Bitmap& y = b->glyph->bitmap;
      bool same = x.rows == y.rows && x.width == y.width && a->glyph->bitmap_left == b->glyph->bitmap_left &&
                  a->glyph->bitmap_top == b->glyph->bitmap_top && a->glyph->advance.x == b->glyph->advance.x;
      // Each row is found through its own bitmap's pitch and only the bytes holding pixels are
      // compared: a width of 9 compares 2 bytes.
      for (unsigned r = 0; same && r < x.rows; ++r)
        same = std::memcmp(x.buffer + r * x.pitch, y.buffer + r * y.pitch, (x.width + 7) / 8) == 0;
      if (!same) ++differing;
    }
  }
  // Strike 0 is taken to be the 12-pixel one that was edited; the checks below depend on that
  // order.
  FT_Select_Size(b, 0);
  ASSERT_EQ(FT_Load_Glyph(b, 39, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
  EXPECT_EQ(b->glyph->bitmap.width, 3u);
  EXPECT_EQ(b->glyph->bitmap.rows, 2u);
  EXPECT_EQ(b->glyph->bitmap_left, 1);
  EXPECT_EQ(b->glyph->bitmap_top, 1);
  EXPECT_EQ(b->glyph->bitmap.buffer[0], 0xA0);
  EXPECT_EQ(differing, 0);
  FT_Done_Face(a);
  FT_Done_Face(b);
  FT_Done_FreeType(library);
  std::remove(out.c_str());
}

TEST(Bitmaps, ConvertedStrikesEqualFreeTypesEmbeddedBitmaps) {
  const std::string path = Terminus();
  if (path.empty()) GTEST_SKIP();
  TTF_CONVERTER converter(path.c_str());
  FONT* raw = nullptr;
  ASSERT_EQ(converter.Convert(&raw, kConvertBitmaps), 0);
  // The converted font is deleted at the end of the test, also when an assertion returns early.
  std::unique_ptr<FONT> font(raw);
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
  ASSERT_EQ(face->num_fixed_sizes, 9);
  int compared = 0, failures = 0;
  for (int s = 0; s < face->num_fixed_sizes; ++s) {
    FT_Select_Size(face, s);
    // y_ppem is in 26.6 fixed point: 12 pixels are stored as 768, and 768 >> 6 is 12.
    const int ppem = static_cast<int>(face->available_sizes[s].y_ppem >> 6);
    for (int gid = 0; gid < font->GlyphCount(); ++gid) {
      const GLYPH* glyph = font->GetGlyph(gid);
      const int which = glyph->FindBitmap(ppem);
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
      const FT_Bitmap& bm = face->glyph->bitmap;
      // ReadBitmaps passes over empty records, so a glyph without pixels, such as a space, must
      // have no bitmap at this size.
      if (bm.rows == 0 || bm.width == 0) {
        EXPECT_LT(which, 0) << gid;
        continue;
      }
      ASSERT_GE(which, 0) << "glyph " << gid << " at " << ppem;
      const GLYPHBITMAP& ours = *glyph->bitmaps.At(which);
      // The offset is that of the bottom-left pixel, while FreeType gives the top: a top of 1 with
      // 2 rows means an offset of -1. FreeType's advance is in 64ths of a pixel.
      bool same = ours.image->Width() == static_cast<int>(bm.width) && ours.image->Height() == static_cast<int>(bm.rows) &&
                  ours.offset.x == face->glyph->bitmap_left &&
                  ours.offset.y == face->glyph->bitmap_top - static_cast<int>(bm.rows) &&
                  ours.advance.x == face->glyph->advance.x / 64;
      // Our rows run bottom first.
      for (unsigned r = 0; same && r < bm.rows; ++r)
        for (unsigned x = 0; same && x < bm.width; ++x) {
          // The leftmost pixel is the high bit of its byte: x = 10 is in byte 1, shifted down by
          // 5.
          const int theirs = (bm.buffer[r * bm.pitch + x / 8] >> (7 - x % 8)) & 1;
          const uint8_t* row = ours.image->Bits() + static_cast<size_t>(bm.rows - 1 - r) * ours.image->RowBytes();
          same = ((row[x / 8] >> (7 - x % 8)) & 1) == theirs;
        }
      ++compared;
      if (!same && ++failures <= 5) ADD_FAILURE() << "glyph " << gid << " at " << ppem;
    }
  }
  // Guards against a hollow pass: the loads skipped above must still leave more than 1,000
  // comparisons per strike on average.
  EXPECT_GT(compared, 9 * 1000);
  EXPECT_EQ(failures, 0);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace
}  // namespace eng
