// Real fonts opened through the engine's own open dispatcher (engine/files'
// LoadFontFile) and converted back: characters at the codes of the font's
// encoding, names, widths, first Unicode values, kerning and the creation
// day as fontTools gives them (one oracle run per font); the converter's
// engine font against a direct engine read.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/files/files.h"
#include "kip/engine/font/encoding.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/font/transfer_send.h"
#include "kip/formats/engine_autohint.h"
#include "kip/formats/engine_convert.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/support_files.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/bitmap.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

// The dispatcher as the application installs it: the editor's progress
// callback behind the engine's.
std::atomic<OpenProgressProc> gProgress{nullptr};
void EngineProgress(int done, int total) {
  if (OpenProgressProc p = gProgress.load()) p(done, total);
}
int32_t DispatchEngineDispatchOpen(int32_t flags, const char* path, int32_t length, OpenProgressProc progress,
                 eng::bv2kip_transfer* receiver) {
  gProgress = progress;
  return eng::LoadFontFile(flags, path, length, &EngineProgress, receiver, StandardEngineNameTable());
}

struct Expected {
  int32_t em = 0;
  int64_t created = -1;
  struct Glyph {
    std::string name;
    int32_t advance = 0;
    int32_t unicode = -1;
  };
  std::vector<Glyph> glyphs;
  std::map<int32_t, std::string> codes;
  int32_t kern = -1;
  bool gposKern = false;  // the font has a GPOS 'kern' feature
};

const Expected& ExpectedOf(const std::string& path) {
  static std::map<std::string, Expected> cache;
  auto it = cache.find(path);
  if (it != cache.end()) return it->second;
  Expected& e = cache[path];
  bool ran = false;
  const std::string out =
      RunPythonScript(std::string("exec(open('") + KIP_FORMATS_TEST_SUPPORT + "/engine_open_expect.py').read())",
                      {path}, &ran);
  EXPECT_TRUE(ran) << out;
  std::istringstream lines(out);
  std::string kind;
  while (lines >> kind) {
    if (kind == "em") {
      lines >> e.em;
    } else if (kind == "created") {
      lines >> e.created;
    } else if (kind == "glyph") {
      Expected::Glyph g;
      lines >> g.name >> g.advance >> g.unicode;
      e.glyphs.push_back(g);
    } else if (kind == "code") {
      int32_t code = 0;
      std::string name;
      lines >> code >> name;
      e.codes[code] = name;
    } else if (kind == "kern") {
      lines >> e.kern;
    } else if (kind == "gposkern") {
      int n = 0;
      lines >> n;
      e.gposKern = n != 0;
    }
  }
  return e;
}

// The engine's own read of a font, once per program (engine objects only,
// so the editor's leak check does not see it).
eng::FONT* DirectRead(const std::string& path) {
  static std::map<std::string, std::unique_ptr<eng::bv2kip_transfer_send>> cache;
  auto& held = cache[path];
  if (!held) {
    held = std::make_unique<eng::bv2kip_transfer_send>();
    EXPECT_EQ(eng::LoadFontFile(eng::kOpenFromPath, path.c_str(), 0, nullptr, held.get(), StandardEngineNameTable()), 0);
  }
  return held->get_font();
}

Fixed S(int64_t v, int32_t em) { return static_cast<Fixed>(std::floor(static_cast<double>(v) * 65536.0 * 125 / em + 0.5)); }

std::string NameAtEngineDispatchOpen(Obj encoding, int32_t code) {
  Obj n = code >= 0 && code < PsOpLength(encoding) ? PsOpGet(encoding, code) : nullptr;
  return n ? MStrText(n) : "";
}

class EngineDispatchOpenTest : public FormatsTest, public ::testing::WithParamInterface<const char*> {
 protected:
  static void SetUpTestSuite() {
    FormatsTest::SetUpTestSuite();
    InitDocumentFiler();
  }
  void SetUp() override {
    FormatsTest::SetUp();
    // The opens read with the shipped glyph-name table, given to each.
    SetLoadFontFile(&DispatchEngineDispatchOpen);
  }
  void TearDown() override {
    SetLoadFontFile(nullptr);
    FormatsTest::TearDown();
  }
};

TEST_P(EngineDispatchOpenTest, CharactersAtTheirCodesAsFontToolsGivesThem) {
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam());
  const Expected& e = ExpectedOf(path);
  ASSERT_FALSE(e.glyphs.empty());
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(path, &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(font);
  EXPECT_EQ(TagDictGetLong(font, tag::UserEm), e.em);
  Obj chars = TagDictGet(font, tag::chars);
  Obj encoding = TagDictGet(font, tag::Encoding);
  EXPECT_EQ(ArrayGetCount(chars), static_cast<int32_t>(e.glyphs.size()));
  // The engine's own read of the file names the glyphs as the editor gets
  // them; glyph i is fontTools' glyph i.
  eng::FONT* read = DirectRead(path);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->GlyphCount(), static_cast<int>(e.glyphs.size()));
  // Every glyph is the character at its code: the name's place in the
  // encoding vector (the lowest code of a name).
  std::map<std::string, int32_t> codeOf;
  for (int32_t c = PsOpLength(encoding) - 1; c >= 0; --c) codeOf[NameAtEngineDispatchOpen(encoding, c)] = c;
  int bad = 0;
  int renamed = 0;
  for (size_t i = 0; i < e.glyphs.size(); ++i) {
    const Expected::Glyph& g = e.glyphs[i];
    const char* engineName = read->GetGlyph(static_cast<int>(i))->GetName();
    ASSERT_NE(engineName, nullptr) << i;
    if (g.name != engineName) {
      ++renamed;
      if (getenv("KIP_SHOW_RENAMED")) fprintf(stderr, "renamed %s -> %s\n", g.name.c_str(), engineName);
    }
    const auto at = codeOf.find(engineName);
    const int32_t code = at != codeOf.end() ? at->second : -1;
    Obj ch = code >= 0 ? LODictGet(chars, code) : nullptr;
    if (!ch) {
      if (++bad < 5) ADD_FAILURE() << engineName << " has no character";
      continue;
    }
    const int32_t unicode = TagDictKnown(ch, tag::Unicode) ? TagDictGetLong(ch, tag::Unicode) : -1;
    const bool unicodeOk = g.unicode < 0 || unicode == g.unicode;
    if (TagDictGetMReal(ch, tag::width) != S(g.advance, e.em) || !unicodeOk) {
      if (++bad < 5) ADD_FAILURE() << g.name << " width " << TagDictGetMReal(ch, tag::width) << " unicode " << unicode
                                   << " != " << g.unicode;
    }
  }
  // The engine gives a few glyphs its name table's name for their Unicode
  // value (NULL, CR, nbspace, middot, ...): their values were compared.
  EXPECT_LE(renamed, 10);
  EXPECT_EQ(bad, 0);
  // The encoding's codes are those of the engine's read (for a TrueType
  // font its character map's first 256 codes, for a Type 1 font its own).
  int codeMismatches = 0;
  for (int code = 0; code < 256; ++code) {
    const char* want = read->encoding ? read->encoding->NameAt(code) : nullptr;
    if (want == nullptr || read->GlyphByExactName(want) == nullptr) continue;
    if (NameAtEngineDispatchOpen(encoding, code) != want && ++codeMismatches < 5) ADD_FAILURE() << code << " " << NameAtEngineDispatchOpen(encoding, code) << " != " << want;
  }
  EXPECT_EQ(codeMismatches, 0);
  int fontToolsCodes = 0;
  for (const auto& [code, name] : e.codes) {
    if (NameAtEngineDispatchOpen(encoding, code) != name) {
      ++fontToolsCodes;
      if (getenv("KIP_SHOW_RENAMED")) fprintf(stderr, "code %d %s fontTools %s\n", code, NameAtEngineDispatchOpen(encoding, code).c_str(), name.c_str());
    }
  }
  EXPECT_EQ(NameAtEngineDispatchOpen(encoding, 'A'), "A");
  EXPECT_EQ(NameAtEngineDispatchOpen(encoding, ' '), "space");
  EXPECT_EQ(TagDictGetLong(LODictGet(chars, 'A'), tag::Unicode), 'A');
  // Kerning: every pair.
  int32_t pairs = 0;
  Send<sel::PairForAll_t>(TagDictGet(font, tag::kernPairs), [](int32_t, int32_t, Fixed, void* n, Obj) { ++*static_cast<int32_t*>(n); }, &pairs, false);
  // The 'kern' table's pairs, and with a GPOS 'kern' feature its class
  // pairs too (the import keeps both).
  if (e.kern >= 0) {
    if (e.gposKern) EXPECT_GE(pairs, e.kern);
    else EXPECT_EQ(pairs, e.kern);
  }
  // The creation date keeps its day (UTC), high half first.
  if (e.created >= 0) {
    const int64_t day = e.created - e.created % 86400;
    FixPoint date{};
    ASSERT_TRUE(TagDictGetPoint(font, tag::CreationDate, &date));
    EXPECT_EQ(static_cast<uint32_t>(date.x), static_cast<uint32_t>(day >> 32));
    EXPECT_EQ(static_cast<uint32_t>(date.y), static_cast<uint32_t>(day));
  }
  ReleaseOpenResult(font);
}

// Back into the engine: names, widths within one unit, Unicode values and
// kerning as the engine's own read of the file, the encoding kept.
TEST_P(EngineDispatchOpenTest, ConvertedBackAsTheEnginesOwnRead) {
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam());
  const Expected& e = ExpectedOf(path);
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(path, &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(font);
  eng::FONT* read = DirectRead(path);
  ASSERT_TRUE(read);
  int bad = 0;
  TransferOptions options;
  InitTransferOptions(&options);
  options.trueTypeOrder = e.created >= 0 ? 1 : 0;
  options.notdefSpaceFirst = e.created >= 0 ? 0 : 1;
  std::unique_ptr<Kip2BVTransfer> transfer = BuildKip2BVTransfer(font, options);
  ASSERT_TRUE(transfer);
  eng::FONT* built = transfer->get_font();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->info.unitsPerEm, read->info.unitsPerEm);
  bad = 0;
  int32_t kernBuilt = 0, kernRead = 0;
  std::map<std::string, const eng::GLYPH*> builtByName;
  for (int i = built->GlyphCount() - 1; i >= 0; --i)
    if (const eng::GLYPH* g = built->GetGlyph(i); g && g->GetName()) builtByName[g->GetName()] = g;
  for (int i = 0; i < read->GlyphCount(); ++i) {
    const eng::GLYPH* want = read->GetGlyph(i);
    if (!want || !want->GetName()) continue;
    kernRead += want->KernPairCount();
    const auto found = builtByName.find(want->GetName());
    const eng::GLYPH* got = found != builtByName.end() ? found->second : nullptr;
    if (!got) {
      if (++bad < 5) ADD_FAILURE() << "missing " << want->GetName();
      continue;
    }
    const uint32_t wu = want->GetUnicodeCount() > 0 ? want->GetUnicode(0) : 0;
    const uint32_t gu = got->GetUnicodeCount() > 0 ? got->GetUnicode(0) : 0;
    if (std::abs(got->metrics[0].x - want->metrics[0].x) > 1 || wu != gu) {
      if (++bad < 5) ADD_FAILURE() << want->GetName() << " " << got->metrics[0].x << "/" << want->metrics[0].x << " "
                                   << gu << "/" << wu;
    }
  }
  for (int i = 0; i < built->GlyphCount(); ++i)
    if (const eng::GLYPH* g = built->GetGlyph(i)) kernBuilt += g->KernPairCount();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(kernBuilt, kernRead);
  ASSERT_TRUE(built->encoding);
  for (int code = 0; code < 256; ++code) {
    const char* want = read->encoding ? read->encoding->NameAt(code) : nullptr;
    if (want == nullptr || builtByName.count(want) == 0) continue;
    const char* got = built->encoding->NameAt(code);
    EXPECT_STREQ(got, want) << code;
  }
  transfer.reset();

  // The autohinter's input of a few outline glyphs: as many contours as
  // fontTools' RecordingPen draws, and every on-curve point one of the
  // pen's on-curve points (integer font units, within one unit for the
  // editor's rounding; the engine's cubic raising may join quadratic
  // segments, so the pen can have more).
  if (std::string(GetParam()) == "DejaVuSans.ttf") {
    const std::vector<std::string> names = {"A", "B", "O", "a", "g", "s", "eight"};
    std::vector<std::string> args = {path};
    args.insert(args.end(), names.begin(), names.end());
    bool ran = false;
    const std::string printed = RunPythonScript(
        std::string("exec(open('") + KIP_FORMATS_TEST_SUPPORT + "/autohint_points.py').read())", args, &ran);
    ASSERT_TRUE(ran) << printed;
    std::istringstream lines(printed);
    std::string word, name;
    Obj encoding = TagDictGet(font, tag::Encoding);
    Obj chars = TagDictGet(font, tag::chars);
    int checked = 0;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      int contours = 0;
      in >> word >> name >> contours;
      std::vector<std::pair<double, double>> want;
      for (std::string p; in >> p;) {
        const size_t comma = p.find(',');
        want.emplace_back(std::stod(p.substr(0, comma)), std::stod(p.substr(comma + 1)));
      }
      Obj n = InternMName(name.c_str());
      const int32_t code = EncodingFindName(n, encoding);
      ObjectRelease(n);
      ASSERT_GE(code, 0) << name;
      AutohintInput input;
      ASSERT_TRUE(CollectAutohintInput(LODictGet(chars, code), &input)) << name;
      EXPECT_EQ(input.unitsPerEm, 2048);
      std::vector<std::pair<int32_t, int32_t>> got;
      int moves = 0;
      for (size_t i = 0; i < input.points.size(); ++i) {
        moves += input.points[i].kind == kAutohintMove;
        // A curve's three points: two controls, then its end on the curve.
        if (input.points[i].kind == kAutohintCurve) i += 2;
        if (i < input.points.size()) got.emplace_back(input.points[i].x, input.points[i].y);
      }
      EXPECT_EQ(moves, contours) << name;
      // No point of our own: the distinct on-curve points are at most
      // fontTools' (the import may repeat a contour's start or split a
      // curve at a point it already has).
      std::vector<std::pair<int32_t, int32_t>> distinct = got;
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      EXPECT_LE(distinct.size(), want.size()) << name;
      int unmatched = 0;
      for (const auto& [x, y] : got) {
        bool found = false;
        for (const auto& [wx, wy] : want) found |= std::abs(x - wx) <= 1 && std::abs(y - wy) <= 1;
        unmatched += found ? 0 : 1;
      }
      EXPECT_EQ(unmatched, 0) << name;
      ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(names.size()));
  }
  ReleaseOpenResult(font);
}

// A collection through the real dispatcher: the chooser, on the calling
// thread, lists every member by fontTools' full name; a cancel opens
// nothing and makes no editor object.
TEST_F(EngineDispatchOpenTest, CollectionChooserListsTheMembersFullNames) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoSansCJK-Regular.ttc");
  bool ran = false;
  const std::string printed = RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTCollection\n"
      "for f in TTCollection(sys.argv[1]).fonts: print(f['name'].getDebugName(4))\n",
      {path}, &ran);
  ASSERT_TRUE(ran) << printed;
  std::vector<std::string> want;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) want.push_back(line);
  static std::vector<std::string> seen;
  SetChooseFontDialog([](const std::vector<std::string>& names) {
    seen = names;
    return -1;
  });
  const size_t before = ObjectLiveCount();
  int32_t status = 1;
  EXPECT_EQ(OpenFontThroughEngine(path, &status), nullptr);
  SetChooseFontDialog(nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(want.size(), 10u);
  EXPECT_EQ(seen, want);
  EXPECT_EQ(ObjectLiveCount(), before) << "no editor object was made";
}

INSTANTIATE_TEST_SUITE_P(Fonts, EngineDispatchOpenTest,
                         ::testing::Values("DejaVuSans.ttf", "LiberationSans-Regular.ttf", "NimbusSans-Regular.t1"));

// Each open is given its glyph-name table: nothing the program's start-up
// did changes what an open without one reads, in either order.  A font
// without glyph names (a format 3 'post') gets its names from Unicode
// values: the standard table's "Aring"; without a table, not that.
class EngineNameTables : public FormatsTest {
 protected:
  void TearDown() override {
    SetLoadFontFile(nullptr);  // as start-up left it for the other tests
    FormatsTest::TearDown();
  }
};

TEST_F(EngineNameTables, EachOpenReadsWithTheTableItIsGiven) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  char folder[] = "/tmp/kipnamesXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/NoNames.ttf";
  bool made = false;
  const std::string printed = RunPythonScript(R"(
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
fb = FontBuilder(1000, isTTF=True)
names = [".notdef", "glyph1"]
fb.setupGlyphOrder(names)
fb.setupCharacterMap({0xC5: "glyph1"})
glyphs = {}
for n in names:
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0)); pen.lineTo((100, 700)); pen.lineTo((500, 700)); pen.closePath()
    glyphs[n] = pen.glyph()
fb.setupGlyf(glyphs)
fb.setupHorizontalMetrics({n: (600, 100) for n in names})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "No Names", "styleName": "Regular"})
fb.setupOS2()
fb.setupPost(keepGlyphNames=False)
fb.save(sys.argv[1])
)",
                                              {path}, &made);
  ASSERT_TRUE(made) << printed;
  auto nameOfAring = [&](const eng::NAMETABLE* names) {
    eng::bv2kip_transfer_send read;
    EXPECT_EQ(eng::LoadFontFile(eng::kOpenFromPath, path.c_str(), 0, nullptr, &read, names), 0);
    const eng::FONT* font = read.get_font();
    if (font == nullptr) return std::string("(no font)");
    for (int g = 0; g < font->GlyphCount(); ++g)
      if (const eng::GLYPH* glyph = font->GetGlyph(g); glyph != nullptr && glyph->FindUnicode(0xC5) >= 0)
        return std::string(glyph->GetName() != nullptr ? glyph->GetName() : "");
    return std::string("(no glyph)");
  };
  const eng::NAMETABLE* standard = StandardEngineNameTable();
  ASSERT_NE(standard, nullptr);
  ASSERT_GT(standard->Count(), 1000);
  const std::string without = nameOfAring(nullptr);
  EXPECT_NE(without, "Aring");
  EXPECT_EQ(nameOfAring(standard), "Aring");
  // The program's start-up installs nothing the opens see (it makes
  // objects that live for the run).
  checkLeaks_ = false;
  {
    FailFrame frame;
    InstallFontFileClasses();
  }
  EXPECT_EQ(nameOfAring(nullptr), without);
  EXPECT_EQ(nameOfAring(standard), "Aring");
  EXPECT_EQ(nameOfAring(nullptr), without);
  std::system((std::string("rm -rf '") + folder + "'").c_str());
}

// A bitmap-only font through the engine's open (".otb" is read as a
// TrueType file) and the bridge: every strike of terminus-normal.otb arrives as the document's strike of that size, each
// glyph's bits, place and advance as FreeType reads them from the file.
TEST_F(EngineDispatchOpenTest, TerminusStrikesArriveAsFreeTypeReadsThem) {
  std::string path;
  KIP_REQUIRE_FONT(path, "terminus-normal.otb");
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(path, &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(font);
  Obj doc = TagDictGet(font, tag::document);
  ASSERT_TRUE(doc);
  Obj encoding = TagDictGet(font, tag::Encoding);
  std::map<std::string, int32_t> codeOf;
  for (int32_t c = PsOpLength(encoding) - 1; c >= 0; --c) codeOf[NameAtEngineDispatchOpen(encoding, c)] = c;
  eng::FONT* read = DirectRead(path);
  ASSERT_TRUE(read);
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
  ASSERT_GT(face->num_fixed_sizes, 0);
  // A name the encoding gives several codes (space, hyphen) cannot tell
  // which glyph is which: left out.
  std::map<std::string, int> uses;
  for (int32_t c = 0; c < PsOpLength(encoding); ++c) ++uses[NameAtEngineDispatchOpen(encoding, c)];
  int compared = 0, failures = 0, strikes = 0;
  for (int s = 0; s < face->num_fixed_sizes; ++s) {
    ASSERT_EQ(FT_Select_Size(face, s), 0);
    const int ppem = static_cast<int>(face->available_sizes[s].y_ppem >> 6);
    Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, ppem, false, 2);
    if (!strike) {
      ADD_FAILURE() << "no strike of " << ppem;
      continue;
    }
    ++strikes;
    for (int gid = 0; gid < read->GlyphCount() && gid < static_cast<int>(face->num_glyphs); ++gid) {
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
      const FT_Bitmap& bm = face->glyph->bitmap;
      const char* name = read->GetGlyph(gid)->GetName();
      const auto at = name ? codeOf.find(name) : codeOf.end();
      if (at == codeOf.end() || uses[name] > 1) continue;
      Obj sc = FontGetChar(strike, at->second, nullptr, 0);
      Obj bits = sc ? TagDictGet(sc, tag::bits) : nullptr;
      const BitmapLayout l = bits ? BitmapGetLayout(bits) : BitmapLayout{};
      // FreeType's rows run top first from bitmap_top; row r holds y = top - 1 - r.
      bool same = sc && FixedRound(TagDictGetMReal(sc, tag::width)) == face->glyph->advance.x / 64;
      int ink = 0;
      for (unsigned r = 0; same && r < bm.rows; ++r)
        for (unsigned x = 0; same && x < bm.width; ++x) {
          const bool theirs = (bm.buffer[r * bm.pitch + x / 8] >> (7 - x % 8)) & 1;
          ink += theirs;
          same = BitmapPixelAt(bits, face->glyph->bitmap_left + static_cast<int>(x),
                               face->glyph->bitmap_top - 1 - static_cast<int>(r)) == theirs;
        }
      // No ink of ours outside FreeType's image.
      int ours = 0;
      for (int y = l.top; y > l.top - l.height; --y)
        for (int x = l.left; x < l.left + l.width; ++x) ours += BitmapPixelAt(bits, x, y);
      same = same && ours == ink;
      ++compared;
      if (!same && ++failures <= 5)
        ADD_FAILURE() << name << " at " << ppem << ": advance " << (sc ? FixedRound(TagDictGetMReal(sc, tag::width)) : -1)
                      << " / " << face->glyph->advance.x / 64 << ", ink " << ours << " / " << ink << ", box " << l.left
                      << "," << l.top << " " << l.width << "x" << l.height << " / " << face->glyph->bitmap_left << ","
                      << face->glyph->bitmap_top << " " << bm.width << "x" << bm.rows;
    }
  }
  EXPECT_EQ(strikes, face->num_fixed_sizes);
  EXPECT_GT(compared, face->num_fixed_sizes * 800);
  EXPECT_EQ(failures, 0);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  ReleaseOpenResult(font);
}

}  // namespace
}  // namespace kip::testing
