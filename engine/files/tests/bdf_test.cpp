// BDF export: a strike of terminus-normal.otb written as BDF reads in
// FreeType to the same bitmaps, offsets and advances as the .otb's embedded
// strike; the header of a font without the size; line ends.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kip/engine/files/files.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/testing/oracles.h"
#include "support/test_names.h"

namespace eng {
namespace {

std::string ReadText(const std::string& path) {
  // Binary mode keeps carriage returns as they are in the file, which the line-end checks below
  // depend on.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Holds a FreeType library and one face for a test. A file that does not open leaves face null, so
// the tests check it before use.
struct Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  explicit Face(const std::string& path) {
    FT_Init_FreeType(&library);
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) face = nullptr;
  }
  ~Face() {
    // The face belongs to the library and is released before it.
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
};

// One rendered glyph with its ink as 0 or 1 per pixel, row by row. The defaulted comparison covers
// metrics and ink alike, so a shifted but otherwise equal image counts as different.
struct Bitmap {
  int width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::vector<int> ink;
  bool operator==(const Bitmap&) const = default;
};

// Gives an empty Bitmap when the face lacks the code or cannot load it, so a character lost in the
// export shows up as a difference from the source.
Bitmap Load(FT_Face face, FT_ULong code) {
  Bitmap b;
  const FT_UInt index = FT_Get_Char_Index(face, code);
  if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) != 0)
    return b;
  const FT_Bitmap& bm = face->glyph->bitmap;
  b.width = static_cast<int>(bm.width);
  b.rows = static_cast<int>(bm.rows);
  b.left = face->glyph->bitmap_left;
  b.top = face->glyph->bitmap_top;
  // FreeType gives the advance in 64ths of a pixel.
  b.advance = static_cast<int>(face->glyph->advance.x >> 6);
  // Pixels are packed eight to a byte with the leftmost in the highest bit, and rows are pitch
  // bytes apart. Unpacking them keeps row padding out of the comparison.
  for (int y = 0; y < b.rows; ++y)
    for (int x = 0; x < b.width; ++x) b.ink.push_back((bm.buffer[y * bm.pitch + x / 8] >> (7 - x % 8)) & 1);
  return b;
}

TEST(ExportBdfFont, TerminusStrikeAsFreeTypeSeesIt) {
  std::string package;
  const std::string otb = ::kip::testing::FindFont("terminus-normal.otb", &package);
  if (otb.empty()) {
    if (::kip::testing::OraclesRequired()) FAIL() << ::kip::testing::MissingText("terminus-normal.otb", package);
    // A missing font skips the test unless the run requires its oracles, in which case it fails
    // with the name of what is missing.
    GTEST_SKIP();
  }
  // ".otb" is no ending of the dispatcher: the bytes are given in memory.
  std::ifstream in(otb, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  bv2kip_transfer_send transfer;
  ASSERT_EQ(LoadFontFile(0, bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, &transfer, TestNameTable()), 0);

  FontSaveParams params;
  InitFontOpenParams(&params);
  // 0 asks for plain line feeds, which the search for a carriage return checks further down. The
  // test for an empty font passes no parameters and gets carriage returns.
  params.lineEnds = 0;
  const std::string bdf = ::testing::TempDir() + "terminus16.bdf";
  ASSERT_EQ(ExportBdfFont(bdf.c_str(), &transfer, 16, &params), 0);

  Face source(otb), written(bdf);
  ASSERT_NE(source.face, nullptr);
  ASSERT_NE(written.face, nullptr) << ReadText(bdf).substr(0, 400);
  // The source gets the strike by asking for 16 pixels, the size exported above. The BDF file's
  // own strike is picked by index.
  ASSERT_EQ(FT_Set_Pixel_Sizes(source.face, 0, 16), 0);
  ASSERT_GE(written.face->num_fixed_sizes, 1);
  ASSERT_EQ(FT_Select_Size(written.face, 0), 0);
  FT_UInt index = 0;
  int compared = 0;
  // Walks the characters of the source, not of the BDF, so one missing from the export is noticed.
  for (FT_ULong code = FT_Get_First_Char(source.face, &index); index != 0;
       code = FT_Get_Next_Char(source.face, code, &index)) {
    const Bitmap want = Load(source.face, code);
    const Bitmap got = Load(written.face, code);
    auto text = [](const Bitmap& b) {
      std::string t;
      for (size_t i = 0; i < b.ink.size(); ++i) t += (b.ink[i] ? '#' : '.') + std::string(b.width && (i + 1) % b.width == 0 ? "\n" : "");
      return t;
    };
    EXPECT_EQ(got, want) << "U+" << std::hex << code << "\n" << text(got) << "\n" << text(want);
    // Stops at the first difference, because a systematic error would otherwise print hundreds of
    // glyphs.
    if (got != want) break;
    ++compared;
  }
  // Guards against a pass with hardly anything compared, as would happen if the source offered few
  // characters.
  EXPECT_GT(compared, 200);
  // Every line ends with the chosen line end.
  EXPECT_EQ(ReadText(bdf).find('\r'), std::string::npos);
  // FontForge opens it with every character.
  if (!::kip::testing::HavePythonModule("fontforge", &package)) {
    if (::kip::testing::OraclesRequired()) FAIL() << ::kip::testing::MissingText("fontforge", package);
    return;
  }
  // Python exits with 0 only if FontForge counts at least as many glyphs as were compared above.
  const std::string command = std::string(::kip::testing::Python()) +
                              " -c \"import fontforge,sys; f=fontforge.open(sys.argv[1]); "
                              "sys.exit(0 if sum(1 for g in f.glyphs()) >= " + std::to_string(compared) +
                              " else 1)\" '" + bdf + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(ExportBdfFont, HeaderOnlyWithoutTheSizeAndCrLineEnds) {
  bv2kip_transfer_send transfer;
  // A font begun and ended without glyphs still gives a complete BDF file: header, a count of zero
  // and the closing line.
  transfer.begin_font("Empty");
  transfer.end_font();
  const std::string bdf = ::testing::TempDir() + "empty.bdf";
  EXPECT_EQ(ExportBdfFont(bdf.c_str(), &transfer, 16, nullptr), 0);
  EXPECT_EQ(ReadText(bdf),
            "STARTFONT 2.1\rFONT Empty\rSIZE 16 72 72\rFONTBOUNDINGBOX 0 0 0 0\rCHARS 0\rENDFONT\r");
  // No font was begun here, so there is nothing to write and the result is -1. A target in a
  // folder that does not exist gives -4 instead.
  bv2kip_transfer_send none;
  EXPECT_EQ(ExportBdfFont(bdf.c_str(), &none, 16, nullptr), -1);
  EXPECT_EQ(ExportBdfFont("/nonexistent/dir/x.bdf", &transfer, 16, nullptr), -4);
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// Puts the bitmap strikes of one font into the outline font of another, then has the result judged
// by two outside readers, ots-sanitize and FreeType.
TEST(RewriteTrueTypeWithBitmaps, DejaVuTakesTerminusStrikes) {
  std::string package;
  const std::string dejavu = ::kip::testing::FindFont("DejaVuSans.ttf", &package);
  const std::string otb = ::kip::testing::FindFont("terminus-normal.otb", &package);
  const std::string ots = ::kip::testing::FindTool("ots-sanitize", &package);
  if (dejavu.empty() || otb.empty() || ots.empty()) {
    if (::kip::testing::OraclesRequired()) FAIL() << "DejaVuSans.ttf, terminus-normal.otb or ots-sanitize is missing";
    GTEST_SKIP();
  }
  std::ifstream in(otb, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  bv2kip_transfer_send strikes;
  ASSERT_EQ(LoadFontFile(0, bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, &strikes, TestNameTable()), 0);
  const std::string target = ::testing::TempDir() + "dejavu_strikes.ttf";
  ASSERT_EQ(RewriteTrueTypeWithBitmaps(kOpenFromPath, dejavu.c_str(), 0, target.c_str(), nullptr, nullptr,
                                       strikes.get_font()),
            0);
  // ots-sanitize exits with 0 only for a font it accepts; its output is thrown away.
  EXPECT_EQ(std::system((ots + " '" + target + "' /dev/null > /dev/null 2>&1").c_str()), 0);
  Face face(target);
  ASSERT_NE(face.face, nullptr);
  EXPECT_GT(face.face->num_fixed_sizes, 0);
  bool has16 = false;
  // One strike 16 pixels high is enough, wherever it stands in the list.
  for (int i = 0; i < face.face->num_fixed_sizes; ++i) has16 |= face.face->available_sizes[i].height == 16;
  EXPECT_TRUE(has16);
  // Failures: no source, a source that does not read, a target that cannot be written.
  EXPECT_EQ(RewriteTrueTypeWithBitmaps(kOpenFromPath, nullptr, 0, target.c_str(), nullptr, nullptr, nullptr), -1);
  // Sixteen zero bytes are no font, so reading them gives -3, distinct from the -1 for a null
  // source.
  const uint8_t junk[16] = {};
  EXPECT_EQ(RewriteTrueTypeWithBitmaps(0, junk, sizeof junk, target.c_str(), nullptr, nullptr, nullptr), -3);
}

}  // namespace
}  // namespace eng
