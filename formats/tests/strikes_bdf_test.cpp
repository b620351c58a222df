// BDF files of a document's strikes: terminus-normal.otb brought in by the
// engine road, each strike written and read back by FreeType's BDF driver
// (bits, advances and boxes as the strike holds them); the notice's quotes,
// all-empty bitmaps and no sizes.  (It installs the font-file classes, so its
// file sorts after the tests that must run before they are installed.)
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/files/files.h"
#include "kip/formats/bdf_generator.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/font_files.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

int32_t DispatchStrikesBdf(int32_t flags, const char* path, int32_t length, OpenProgressProc, eng::bv2kip_transfer* receiver) {
  return eng::LoadFontFile(flags, path, length, nullptr, receiver, StandardEngineNameTable());
}

std::string gFolder;
std::string NameInFolder(Obj, int32_t fileType, int32_t size) {
  return gFolder + "/" + std::to_string(size) + ".font." + (fileType == 25 ? "bdf" : "x");
}

class StrikesAsBdfTest : public FontFilesTest {
 protected:
  void SetUp() override {
    FontFilesTest::SetUp();
    checkLeaks_ = false;
    SetLoadFontFile(&DispatchStrikesBdf);
    saved_ = GetFontFileHooks();
    FontFileHooks hooks = saved_;
    hooks.makeGeneratedFileName = &NameInFolder;
    SetFontFileHooks(hooks);
    gFolder = dir_;
    em_ = EmScaleGetPair();
  }
  void TearDown() override {
    // Opening a font through the engine leaves the runtime's em pair at
    // that font's; the next test starts from the pair it found.
    EmScaleSetPair(em_.em, em_.userEm);
    SetFontFileHooks(saved_);
    SetLoadFontFile(&EngineLoadFontFile);
    FontFilesTest::TearDown();
  }
  Obj OpenTerminus() {
    std::string original;
    original = FindFont("terminus-normal.otb");
    if (original.empty()) return nullptr;
    const std::string path = dir_ + "/terminus-normal.ttf";
    {
      std::ifstream in(original, std::ios::binary);
      std::ofstream out(path, std::ios::binary);
      out << in.rdbuf();
    }
    int32_t status = 1;
    Obj font = OpenFontThroughEngine(path, &status);
    EXPECT_EQ(status, 0);
    return font;
  }
  FontFileHooks saved_;
  EmScalePair em_{};
};

std::vector<int16_t> StrikeSizes(Obj font) {
  std::vector<int16_t> sizes;
  Obj list = TagDictGet(TagDictGet(font, tag::document), tag::bitmapFonts);
  for (int32_t i = 0; list && i < MListSize(list); ++i) sizes.push_back(static_cast<int16_t>(TagDictGetLong(MListAt(list, i), tag::em)));
  return sizes;
}

TEST_F(StrikesAsBdfTest, TerminusStrikesReadBackByFreeType) {
  std::string original;
  KIP_REQUIRE_FONT(original, "terminus-normal.otb");
  Obj font = OpenTerminus();
  ASSERT_NE(font, nullptr);
  TagDictPutPSString(font, tag::Notice, 0, "Copyright \"Terminus\" authors");
  const std::vector<int16_t> sizes = StrikeSizes(font);
  ASSERT_GE(sizes.size(), 2u);
  GenerationRequest request;
  request.sizes = {sizes[0], sizes[1], 999};  // a size without a strike is skipped
  BDFGenerator::GenerateFont(font, request);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);  // the copy and two files

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  Obj doc = TagDictGet(font, tag::document);
  for (int i = 0; i < 2; ++i) {
    const int16_t size = sizes[static_cast<size_t>(i)];
    const std::string path = NameInFolder(font, 25, size);
    SCOPED_TRACE(path);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    BDF_PropertyRec property;
    ASSERT_EQ(FT_Get_BDF_Property(face, "Copyright", &property), 0);
    ASSERT_EQ(property.type, BDF_PROPERTY_TYPE_ATOM);
    // The quotes go out doubled, as the format asks, and FreeType hands the
    // value over as it stands in the file: the whole notice, not cut at a quote.
    EXPECT_STREQ(property.u.atom, "Copyright \"\"Terminus\"\" authors");
    Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, size, false, 2);
    ASSERT_NE(strike, nullptr);
    // The file's characters by ENCODING.
    std::ifstream in(path);
    std::map<int32_t, int32_t> numberOfCode;  // code -> position among the file's characters
    std::vector<int32_t> codes;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("ENCODING ", 0) == 0) codes.push_back(std::atoi(line.c_str() + 9));
    std::vector<std::pair<int32_t, Obj>> chars;
    Send<sel::LODictForAll_t>(TagDictGet(strike, tag::chars), [](int32_t n, Obj ch, intptr_t arg, Obj) {
      if (ch) reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(arg)->emplace_back(n, ch);
    }, reinterpret_cast<intptr_t>(&chars), false);
    ASSERT_EQ(codes.size(), chars.size());
    std::map<int32_t, int> uses;
    for (int32_t c : codes) ++uses[c];
    int compared = 0, failures = 0;
    for (size_t k = 0; k < chars.size(); ++k) {
      const int32_t code = codes[k];
      if (code < 0 || uses[code] > 1) continue;
      const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
      if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
        ++failures;
        continue;
      }
      Obj sc = chars[k].second;
      Obj bits = TagDictGet(sc, tag::bits);
      const FT_Bitmap& bm = face->glyph->bitmap;
      bool same = FixedRound(TagDictGetMReal(sc, tag::width)) == face->glyph->advance.x / 64;
      int ink = 0;
      for (unsigned r = 0; same && r < bm.rows; ++r)
        for (unsigned x = 0; same && x < bm.width; ++x) {
          const bool theirs = (bm.buffer[r * bm.pitch + x / 8] >> (7 - x % 8)) & 1;
          ink += theirs;
          const int px = face->glyph->bitmap_left + static_cast<int>(x), py = face->glyph->bitmap_top - 1 - static_cast<int>(r);
          same = (bits && BMTestPixel(bits, FixPoint{FixedFromInt(px), FixedFromInt(py)}, false, true)) == theirs;
        }
      int ours = 0;
      if (bits && !IsBMEmpty(bits)) {
        FixRect b{};
        BMGetBBox(bits, &b, false, true);
        for (int y = FixedRound(b.bottom); y <= FixedRound(b.top); ++y)
          for (int x = FixedRound(b.left); x <= FixedRound(b.right); ++x)
            ours += BMTestPixel(bits, FixPoint{FixedFromInt(x), FixedFromInt(y)}, false, true);
      }
      same = same && ours == ink;
      ++compared;
      if (!same && ++failures <= 5) ADD_FAILURE() << "code " << code << " at " << size << ": ink " << ours << " / " << ink;
    }
    // Characters whose names the default encoding lacks go out with
    // ENCODING -1, which FreeType's driver leaves out: every encoded one
    // is compared.
    int encoded = 0;
    for (const auto& [code, n] : uses) encoded += code >= 0 && n == 1;
    EXPECT_EQ(compared, encoded);
    EXPECT_GT(compared, 90);
    EXPECT_EQ(failures, 0);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  ReleaseOpenResult(font);
}

TEST_F(StrikesAsBdfTest, EmptyBitmapsAndNoSizes) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  GenerationRequest request;
  BDFGenerator::GenerateFont(font, request);  // no strikes: nothing written
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
  Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, 12, true, 2);
  ASSERT_NE(strike, nullptr);
  Obj ch = FontGetChar(strike, 65, nullptr, 1);
  ASSERT_NE(ch, nullptr);
  TagDictPutMReal(ch, tag::width, 0, FixedFromInt(7));
  const std::string text = BDFGenerator::FontWrite(font, strike, 12);
  EXPECT_NE(text.find("FONTBOUNDINGBOX 0 0 0 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BBX 0 0 0 0\nBITMAP\nENDCHAR\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DWIDTH 7 0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  request.sizes = {12};
  BDFGenerator::GenerateFont(font, request);
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  EXPECT_EQ(FT_New_Face(library, NameInFolder(font, 25, 12).c_str(), 0, &face), 0);
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip::testing
