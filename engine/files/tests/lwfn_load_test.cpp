// LoadFontFile on a Macintosh PostScript outline font kept as MacBinary
// (t1mac's output of a .t1): the same glyphs, widths and outlines as the
// .t1 itself, its AFM companion found beside it, and damaged files failing
// cleanly.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kip/engine/files/files.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/glyph.h"
#include "kip/testing/oracles.h"
#include "support/test_names.h"

namespace eng {
namespace {

struct EngineStartLwfnLoad : ::testing::Environment {
  void SetUp() override { InitEngine(); }
};
const auto* const kEngineStartLwfnLoad = ::testing::AddGlobalTestEnvironment(new EngineStartLwfnLoad);

class Kinds : public bv2kip_transfer_send {
 public:
  bool begin_reading(int32_t kind) override {
    kinds.push_back(kind);
    return true;
  }
  std::vector<int32_t> kinds;
};

class LwfnOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    KIP_REQUIRE_FONT(t1_, "NimbusSans-Regular.t1");
    KIP_REQUIRE_FONT(afm_, "NimbusSans-Regular.afm");
    KIP_REQUIRE_TOOL(t1mac_, "t1mac");
    char pattern[] = "/tmp/kip_lwfn_XXXXXX";
    dir_ = ::mkdtemp(pattern);
    mac_ = dir_ + "/NimbusSans-Regular.bin";
    ASSERT_EQ(std::system(("'" + t1mac_ + "' '" + t1_ + "' '" + mac_ + "' 2>/dev/null").c_str()), 0);
    ASSERT_EQ(std::system(("cp '" + afm_ + "' '" + dir_ + "/NimbusSans-Regular.afm'").c_str()), 0);
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string t1_, afm_, t1mac_, dir_, mac_;
};

TEST_F(LwfnOpen, SameGlyphsWidthsAndOutlinesAsTheT1) {
  Kinds t1, mac;
  ASSERT_EQ(LoadFontFile(kOpenFromPath, t1_.c_str(), 0, nullptr, &t1, TestNameTable()), 0);
  ASSERT_EQ(LoadFontFile(kOpenFromPath, mac_.c_str(), 0, nullptr, &mac, TestNameTable()), 0);
  ASSERT_FALSE(mac.kinds.empty());
  EXPECT_EQ(mac.kinds.front(), kKindLwfn);
  FONT* a = t1.get_font();
  FONT* b = mac.get_font();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(a->info.fontName, b->info.fontName);
  EXPECT_STREQ(a->info.fullName, b->info.fullName);
  ASSERT_EQ(a->GlyphCount(), b->GlyphCount());
  EXPECT_GT(a->GlyphCount(), 800);
  for (int g = 0; g < a->GlyphCount(); ++g) {
    const GLYPH* x = a->GetGlyph(g);
    const GLYPH* y = b->GetGlyph(g);
    ASSERT_STREQ(x->GetName(), y->GetName());
    EXPECT_EQ(x->Metrics(0).x, y->Metrics(0).x) << x->GetName();
    EXPECT_EQ(x->Count(), y->Count()) << x->GetName();
    SRECT rx, ry;
    x->GetExactBounds(0, &rx, nullptr, 0, 0, 0);
    y->GetExactBounds(0, &ry, nullptr, 0, 0, 0);
    EXPECT_TRUE(rx.min.x == ry.min.x && rx.min.y == ry.min.y && rx.max.x == ry.max.x && rx.max.y == ry.max.y)
        << x->GetName();
  }
  // The AFM beside the MacBinary file gave the widths: "A" is 667 there.
  int index = -1;
  ASSERT_TRUE(b->FindGlyphByName("A", &index, 0));
  EXPECT_EQ(b->GetGlyph(index)->Metrics(0).x, 667);
}

// Every .t1 of the URW base 35 through t1mac: the MacBinary file opens
// with the same names, glyphs, advances and outlines as the .t1, and
// FreeType, which opens the MacBinary file itself, gives the same advance
// for every glyph.  t1utils turns line ends inside the binary eexec part of
// a few of these .t1 files (P052-Italic for one), so t1mac's program of
// those is damaged: they must open or fail cleanly, and are counted.
TEST_F(LwfnOpen, EveryUrwFontAgreesWithItsT1AndFreeType) {
  const std::string folder = t1_.substr(0, t1_.rfind('/'));
  std::vector<std::string> fonts;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 3 && n.compare(n.size() - 3, 3, ".t1") == 0) fonts.push_back(n.substr(0, n.size() - 3));
    }
    ::closedir(d);
  }
  EXPECT_EQ(fonts.size(), 35u);
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  std::string damaged;
  int compared = 0;
  for (const std::string& base : fonts) {
    SCOPED_TRACE(base);
    const std::string t1 = folder + "/" + base + ".t1";
    const std::string mac = dir_ + "/" + base + ".bin";
    if (std::system(("'" + t1mac_ + "' '" + t1 + "' '" + mac + "' 2>/dev/null").c_str()) != 0) {
      ADD_FAILURE() << "t1mac failed";
      continue;
    }
    Kinds a, b;
    const int32_t ra = LoadFontFile(kOpenFromPath, t1.c_str(), 0, nullptr, &a, TestNameTable());
    const int32_t rb = LoadFontFile(kOpenFromPath, mac.c_str(), 0, nullptr, &b, TestNameTable());
    FONT* x = a.get_font();
    FONT* y = b.get_font();
    EXPECT_EQ(ra, 0);
    EXPECT_TRUE(rb == 0 || rb == kOpenReadFailed);
    if (x == nullptr || y == nullptr || x->GlyphCount() != y->GlyphCount()) {
      damaged += base + " ";
      continue;
    }
    ++compared;
    EXPECT_STREQ(x->info.fontName, y->info.fontName);
    FT_Face face = nullptr;
    if (FT_New_Face(library, mac.c_str(), 0, &face) != 0) {
      ADD_FAILURE() << "FreeType does not open the MacBinary file";
      continue;
    }
    int mismatches = 0;
    for (int g = 0; g < x->GlyphCount(); ++g) {
      const GLYPH* gx = x->GetGlyph(g);
      const GLYPH* gy = y->GetGlyph(g);
      SRECT rx, ry;
      gx->GetExactBounds(0, &rx, nullptr, 0, 0, 0);
      gy->GetExactBounds(0, &ry, nullptr, 0, 0, 0);
      if (std::string(gx->GetName()) != gy->GetName() || gx->Metrics(0).x != gy->Metrics(0).x ||
          gx->Count() != gy->Count() || rx.min.x != ry.min.x || rx.min.y != ry.min.y || rx.max.x != ry.max.x ||
          rx.max.y != ry.max.y) {
        ++mismatches;
        continue;
      }
      const FT_UInt index = FT_Get_Name_Index(face, gy->GetName());
      if (index == 0 && std::string(gy->GetName()) != ".notdef") continue;
      if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0 || face->glyph->metrics.horiAdvance != gy->Metrics(0).x)
        ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  std::printf("%d of %zu t1mac files compared; damaged by t1mac: %s\n", compared, fonts.size(), damaged.c_str());
  EXPECT_GE(compared, 33) << "damaged by t1mac: " << damaged;
}

TEST_F(LwfnOpen, DamagedFilesFailCleanly) {
  std::ifstream in(mac_, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(bytes.size(), 1000u);
  struct Case {
    const char* what;
    size_t keep;  // bytes kept from the start
    size_t at;    // a byte changed there (0: none)
    char value;
  };
  const Case cases[] = {
      {"cut inside the resource fork", bytes.size() - 300, 0, 0},
      {"only the header", 128, 0, 0},
      {"a name length above 63", bytes.size(), 1, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> b(bytes.begin(), bytes.begin() + std::ptrdiff_t(c.keep));
    if (c.at != 0) b[c.at] = c.value;
    const std::string path = dir_ + "/damaged.bin";
    std::ofstream(path, std::ios::binary).write(b.data(), std::streamsize(b.size()));
    Kinds receiver;
    EXPECT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &receiver, TestNameTable()), kOpenReadFailed);
    EXPECT_EQ(receiver.get_font(), nullptr);
  }
}

}  // namespace
}  // namespace eng
