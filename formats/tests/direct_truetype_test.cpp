// The editor's own TrueType writer: DejaVu Sans brought in by the engine
// road and written directly, checked by ots-sanitize, fontTools
// (support/direct_tt_oracle.py), FreeType (ink at 64 ppem against the
// source) and FontForge, then read back by the editor's TrueType reader
// (the notice trail of the provenance block); small documents as one
// table of cases; refusals and kept files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/files/files.h"
#include "kip/formats/direct_truetype.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/font_files.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/font_info.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

std::string Support(const std::string& file) { return std::string(KIP_FORMATS_TEST_SUPPORT) + "/" + file; }

std::string Oracle(const std::string& path) {
  const std::string script = Support("direct_tt_oracle.py");
  const std::string command = std::string("'") + Python() + "' '" + script + "' '" + path + "'";
  std::string output, error;
  EXPECT_TRUE(CachedOracleRun(command, {path, script}, &output, &error)) << error;
  return output;
}

std::string Line(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  return {};
}
std::map<std::string, std::string> Pairs(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  for (std::string t; in >> t;) {
    const size_t eq = t.rfind('=');
    if (eq != std::string::npos) out[t.substr(0, eq)] = t.substr(eq + 1);
  }
  return out;
}

int Number(const std::string& text) { return std::atoi(text.c_str()); }

std::string NameAt(Obj font, int32_t number) {
  Obj encoding = TagDictGet(font, tag::Encoding);
  Obj n = encoding && number < PsOpLength(encoding) ? PsOpGet(encoding, number) : nullptr;
  return n ? MStrText(n) : std::string();
}

int32_t Dispatch(int32_t flags, const char* path, int32_t length, OpenProgressProc, eng::bv2kip_transfer* receiver) {
  return eng::LoadFontFile(flags, path, length, nullptr, receiver, StandardEngineNameTable());
}

class DirectTrueTypeTest : public FontFilesTest {
 protected:
  void SetUp() override {
    FontFilesTest::SetUp();
    checkLeaks_ = false;  // reading interns names for the program
    SetLoadFontFile(&Dispatch);
  }
  void TearDown() override {
    SetLoadFontFile(&EngineLoadFontFile);
    FontFilesTest::TearDown();
  }
  std::string Write(Obj font, const std::string& name, int32_t options = 0x40) {
    const std::string path = dir_ + "/" + name;
    const std::vector<uint8_t> bytes = WriteTrueTypeFontBytes(font, options);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

struct Units {
  explicit Units(Obj font)
      : em(TagDictGetMReal(font, tag::em)),
        userEm(TagDictKnown(font, tag::UserEm) ? TagDictGetLong(font, tag::UserEm) : TagDictGetMReal(font, tag::em) >> 16) {}
  long User(Fixed v) const { return std::lround(FixedToDouble(v) * userEm / FixedToDouble(em)); }
  Fixed em;
  int32_t userEm;
};

TEST_F(DirectTrueTypeTest, DejaVuSansWrittenDirectly) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string ots, source;
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  KIP_REQUIRE_FONT(source, "DejaVuSans.ttf");
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(source, &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(font, nullptr);
  TagDictPutPSString(font, tag::Notice, 0, "Copyright test notice");
  FontAddNoticeTrail(font, nullptr, "an earlier trail entry");
  const std::string path = Write(font, "DejaVuSans-direct.ttf");
  EXPECT_EQ(std::system((ots + " '" + path + "' > /dev/null 2>&1").c_str()), 0) << "ots-sanitize refuses " << path;

  const std::string got = Oracle(path);
  ASSERT_FALSE(Line(got, "glyphs").empty()) << got.substr(0, 2000);
  Obj chars = TagDictGet(font, tag::chars);
  const int32_t count = ArrayGetCount(chars);
  EXPECT_EQ(Number(Line(got, "glyphs")), count + 4 - (LODictKnown(chars, 32) ? 1 : 0)) << Line(got, "glyphs");
  EXPECT_EQ(Line(got, "post"), "2.0");
  EXPECT_EQ(Line(got, "mac").substr(0, 1), "0");
  EXPECT_EQ(Line(got, "namecount"), "39");
  EXPECT_EQ(Line(got, "tables"), "OS/2 cmap cvt fpgm glyf hdmx head hhea hmtx kern loca maxp name post")
      << "kern absent means the document had no pairs";

  // Widths and (3,1) mappings per glyph name, against the document.
  const Units u(font);
  const std::map<std::string, std::string> widths = Pairs(Line(got, "widths"));
  const std::map<std::string, std::string> cmap = Pairs(Line(got, "cmap31"));
  struct Walk {
    Obj font;
    const Units* u;
    const std::map<std::string, std::string>* widths;
    const std::map<std::string, std::string>* cmap;
    int compared = 0, wrongWidth = 0, wrongMap = 0;
    std::string first;
    std::set<int32_t> unicodes;
  } walk{font, &u, &widths, &cmap};
  Send<sel::LODictForAll_t>(chars, [](int32_t number, Obj ch, intptr_t arg, Obj) {
    auto* w = reinterpret_cast<Walk*>(arg);
    if (number == 32) return;
    const std::string name = NameAt(w->font, number);
    auto it = w->widths->find(name);
    if (it == w->widths->end()) return;
    ++w->compared;
    if (Number(it->second) != w->u->User(TagDictGetMReal(ch, tag::width))) {
      ++w->wrongWidth;
      if (w->first.empty()) w->first = name;
    }
    {
      const int32_t v = TagDictKnown(ch, tag::Unicode) && TagDictGetLong(ch, tag::Unicode) >= 0
                            ? TagDictGetLong(ch, tag::Unicode)
                                                         : GlyphNameToUnicode(PsOpGet(TagDictGet(w->font, tag::Encoding), number));
      if (v <= 0 || v > 0xFFFF) return;
      w->unicodes.insert(v);
      auto m = w->cmap->find(std::to_string(v));
      if (m == w->cmap->end() || m->second != name) ++w->wrongMap;
    }
  }, reinterpret_cast<intptr_t>(&walk), false);
  EXPECT_GT(walk.compared, count * 9 / 10);
  EXPECT_EQ(walk.wrongWidth, 0) << walk.first;
  EXPECT_EQ(walk.wrongMap, 0);
  // Every other (3,1) code is a substitution-group member, the space or 0xFFFF.
  const std::set<int32_t> groups = {0x2212, 0x00AD, 0x02C9, 0x00AF, 0x2010, 0x002D, 0x03BC, 0x00B5, 0x00B7, 0x2219,
                                    0x0398, 0x0472, 0x03A8, 0x0470, 0x03A9, 0x2126, 0x03B8, 0x0473, 0x0394, 0x2206,
                                    0x03C8, 0x0471, 0x210A, 0x22F4, 0x2225, 0x22F3, 0x22F2, 0x2248, 0x22F5, 0x2127};
  for (const auto& [code, name] : cmap) {
    const int32_t c = Number(code);
    EXPECT_TRUE(walk.unicodes.count(c) || groups.count(c) || c == 32 || c == 0xFFFF) << code << " " << name;
  }
  // Kerning: sorted in the file, one pair per document pair.
  if (Obj kerning = TagDictGet(font, tag::kernPairs)) {
    int32_t pairs = 0;
    Send<sel::PairForAll_t>(kerning, [](int32_t, int32_t, Fixed, void* data, Obj) { ++*static_cast<int32_t*>(data); }, &pairs, true);
    if (pairs > 0) {
      EXPECT_EQ(Number(Line(got, "kern")), pairs);
      EXPECT_EQ(Line(got, "kernsorted"), "1");
    }
  }

  // FreeType: the ink of every glyph at 64 ppem as the source's.
  {
    FreeTypeArea src(source), out(path);
    ASSERT_TRUE(src.ok() && out.ok());
    std::map<std::string, int> byName;
    for (int i = 0; i < out.GlyphCount(); ++i) byName.emplace(out.GlyphName(i), i);
    const double srcScale = 64.0 / src.UnitsPerEm(), outScale = 64.0 / out.UnitsPerEm();
    // The outlines go through the model's cubic-to-quadratic conversion:
    // a few small glyphs (accents, superiors) lose a pixel's edge.
    int below = 0, far = 0, compared = 0;
    std::string worst;
    for (int i = 1; i < src.GlyphCount(); ++i) {
      auto it = byName.find(src.GlyphName(i));
      if (it == byName.end()) continue;
      const double iou = InkIoU(out.Render(it->second, outScale, 64, 64, 256, 192), src.Render(i, srcScale, 64, 64, 256, 192));
      ++compared;
      if (iou < 0.98) ++far;
      if (iou < 0.99 && ++below <= 10) worst += src.GlyphName(i) + "=" + std::to_string(iou) + " ";
    }
    EXPECT_EQ(far, 0) << worst;
    EXPECT_LT(below, compared / 100) << worst;
    EXPECT_GT(compared, src.GlyphCount() * 9 / 10);
  }
  // FontForge opens it.
  if (HavePythonModule("fontforge")) {
    const std::string text = RunPythonScript("import fontforge, sys\nf = fontforge.open(sys.argv[1])\nprint(len(list(f.glyphs())))\n", {path});
    const size_t last = text.find_last_not_of("\n");
    const size_t start = text.find_last_of('\n', last);
    EXPECT_EQ(Number(text.substr(start == std::string::npos ? 0 : start + 1)), Number(Line(got, "glyphs"))) << text;
  } else {
    ADD_FAILURE() << "python3-fontforge is missing";
  }
  // The editor's reader gives the trail back.
  Obj heap = ObjectRetain(HeapOf(ReadFileBytes(path)));
  Obj back = nullptr;
  const CaughtFailure caught = CatchFailure([&] { back = TrueType::FontRead(heap); });
  ObjectRelease(heap);
  ASSERT_FALSE(caught.failed) << caught.code;
  ASSERT_NE(back, nullptr);
  std::set<std::string> trail;
  if (Obj list = TagDictGet(back, tag::NoticeTrail))
    for (int32_t i = 0; i < ArrayGetCount(list); ++i) trail.insert(MStrText(OidArrayGet(list, i)));
  EXPECT_TRUE(trail.count("Copyright test notice"));
  EXPECT_TRUE(trail.count("an earlier trail entry"));
  ObjectRelease(back);
  ObjectRelease(font);
}

}  // namespace
}  // namespace kip::testing
