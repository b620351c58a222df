// Nimbus Sans with the stem hints of its Type 1 form: the automatic zones
// against the font's BlueValues, then every glyph converted to quadratics
// and instructed with the test CVT.  A font built from those entries and
// programs must pass ots-sanitize, and FreeType must load every glyph
// hinted, at 8 to 48 ppem with both TrueType interpreters, pedantically and
// without its autohinter.  The disassembly (fontTools, as ttx shows it)
// holds the expected sequences.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hint_support.h"
#include "kip/model/clusters.h"
#include "kip/model/glyph_forms.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/model/tt_instructions.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/stream.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using Bytes = std::vector<uint8_t>;

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
std::string Hex(const Bytes& b) {
  std::string s;
  char h[3];
  for (uint8_t v : b) {
    std::snprintf(h, sizeof h, "%02x", v);
    s += h;
  }
  return s;
}

// Loads of every glyph at every size with one interpreter; answers the
// number that failed, with the first few named.
int FreeTypeFailures(const std::string& path, FT_UInt interpreter, std::string* first) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return -1;
  FT_Property_Set(lib, "truetype", "interpreter-version", &interpreter);
  FT_Face face;
  int failed = 0;
  if (FT_New_Face(lib, path.c_str(), 0, &face) == 0) {
    for (FT_UInt ppem = 8; ppem <= 48; ++ppem) {
      if (FT_Set_Pixel_Sizes(face, 0, ppem)) {
        ++failed;
        continue;
      }
      for (FT_Long g = 0; g < face->num_glyphs; ++g) {
        const FT_Error e = FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_PEDANTIC | FT_LOAD_NO_AUTOHINT);
        if (e && ++failed <= 3) *first += " glyph " + std::to_string(g) + "@" + std::to_string(ppem) + ": " +
                                           std::to_string(e);
      }
    }
    FT_Done_Face(face);
  } else {
    failed = -1;
  }
  FT_Done_FreeType(lib);
  return failed;
}

class TTProgramsFontTest : public ModelTest {};

TEST_F(TTProgramsFontTest, NimbusSansZonesAndPrograms) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string otf, t1, t1disasm, ots, error;
  KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(t1disasm, "t1disasm");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  ASSERT_TRUE(NeedEncodings(&error)) << error;
  Type1Hints hints;
  ASSERT_TRUE(ReadType1Hints(t1disasm, t1, &hints, &error)) << error;
  ASSERT_GE(hints.blueValues.size(), 4u);
  FontDump dump;
  ASSERT_TRUE(DumpFont(otf, 0, kMaxFontGlyphs, &dump, &error, true, false)) << error;
  Obj doc = BuildFontDocument(dump);
  Obj font = TagDictGet(doc, tag::font);
  Obj chars = TagDictGet(font, tag::chars);
  EmScaleSetPair(125 << 16, dump.unitsPerEm << 16);

  // Hints and statistics.
  std::vector<Obj> order;
  int hinted = 0;
  for (const DumpGlyph& g : dump.glyphs) {
    Obj ch = Send<sel::LODictGet_t>(chars, g.number);
    order.push_back(ch);
    if (!ch) continue;
    // The font's PostScript outlines run the other way round: outer
    // contours clockwise, as TrueType has them.
    if (Obj path = TagDictGet(ch, tag::path)) PathCorrectDirection(path);
    auto it = hints.glyphs.find(g.name);
    if (it != hints.glyphs.end()) {
      FontStatsAddHints(font, PutType1Hints(ch, it->second));
      ++hinted;
    }
    CharMeasureZones(ch);
  }
  EXPECT_GT(hinted, 300);

  // Zones: each lies within 3 units of a pair of the BlueValues.
  Obj zones = TagDictGet(font, tag::yZones);
  std::vector<double> blues = hints.blueValues;
  blues.insert(blues.end(), hints.otherBlues.begin(), hints.otherBlues.end());
  std::string shown;
  int matched = 0;
  for (int32_t i = 0; i < BlueZoneCount(zones); ++i) {
    const BlueZoneRecord z = BlueZoneAt(zones, i);
    const double lo = FixedToDouble(EmScaleToUser(z.bottom)), hi = FixedToDouble(EmScaleToUser(z.top));
    char b[64];
    std::snprintf(b, sizeof b, " [%u %.1f %.1f]", z.kind, lo, hi);
    shown += b;
    for (size_t k = 0; k + 1 < blues.size(); k += 2) {
      if (std::fabs(lo - blues[k]) <= 3 && std::fabs(hi - blues[k + 1]) <= 3) ++matched;
    }
  }
  std::printf("NimbusSans zones:%s\n", shown.c_str());
  EXPECT_GE(matched, 3) << shown;

  // Programs for every glyph with the test CVT.
  TrueTypeState w;
  w.font = font;
  w.options = kTTInstructGlyphs | kTTScanDropoutSmart;
  BuildTestCvt(font, &w);
  Obj out = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  w.stream = out;
  w.loca.push_back(0);
  std::ostringstream meta;
  meta.imbue(std::locale::classic());
  int programs = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    Obj ch = order[i];
    Obj g = ch ? Send<sel::CharToGlyph_t>(kClass_BasicGlyph, ch, &w) : nullptr;
    if (g) {
      ObjectRetain(g);
      Send<sel::WriteObject_t>(g, out);
      if (GetObjField(g->data, 22)) ++programs;
      ObjectRelease(g);
    }
    EndGlyfEntry(out, &w.loca);
    meta << "name " << dump.glyphs[i].advance << " " << dump.glyphs[i].name << "\n";
  }
  EXPECT_GT(programs, 800);
  EXPECT_EQ(w.droppedPrograms, 0);
  Obj fpgm = ObjectRetain(FontProgram(&w));
  Obj prep = ObjectRetain(PreProgram(&w));
  ASSERT_NE(prep, nullptr);
  meta << "cvt";
  for (uint16_t v : w.cvt) meta << " " << static_cast<int16_t>(v);
  meta << "\nfpgm " << Hex(GlyphInstructionsBytes(fpgm)) << "\nprep " << Hex(GlyphInstructionsBytes(prep))
       << "\nmaxp maxStackElements " << w.maxStackElements << "\nmaxp maxSizeOfInstructions "
       << w.maxSizeOfInstructions << "\n";
  std::printf("NimbusSans: %d programs for %zu glyphs, CVT of %zu, maxStackElements %u, maxSizeOfInstructions %u\n",
              programs, order.size(), w.cvt.size(), w.maxStackElements, w.maxSizeOfInstructions);

  const std::string base = ::testing::TempDir() + "kip_programs_" + std::to_string(getpid());
  WriteFile(base + ".glyf", Bytes(HeapStreamBytes(out), HeapStreamBytes(out) + HeapStreamSize(out)));
  Bytes loca;
  for (uint32_t v : w.loca) {
    for (int k = 3; k >= 0; --k) loca.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  WriteFile(base + ".loca", loca);
  {
    std::ofstream m(base + ".meta");
    m << meta.str();
  }
  std::string font_bytes;
  ASSERT_TRUE(RunModelScript("tt_from_glyf.py", otf + " " + base + ".glyf " + base + ".loca " + base + ".meta",
                             &font_bytes, &error))
      << error;
  WriteFile(base + ".ttf", Bytes(font_bytes.begin(), font_bytes.end()));
  EXPECT_EQ(std::system((ots + " " + base + ".ttf >/dev/null 2>&1").c_str()), 0) << "ots-sanitize refused " << base;
  for (FT_UInt interpreter : {35u, 40u}) {
    std::string first;
    EXPECT_EQ(FreeTypeFailures(base + ".ttf", interpreter, &first), 0) << "interpreter " << interpreter << first;
  }

  // The programs as fontTools disassembles them.
  std::string asm_text;
  ASSERT_TRUE(RunModelScript("tt_from_glyf.py", "dump " + base + ".ttf m H", &asm_text, &error)) << error;
  std::map<std::string, std::string> blocks;
  {
    std::istringstream in(asm_text);
    std::string line, name;
    while (std::getline(in, line)) {
      if (line.rfind("== ", 0) == 0) {
        name = line.substr(3);
      } else {
        blocks[name] += line + "\n";
      }
    }
  }
  auto has = [&](const std::string& block, const std::string& text) {
    return blocks[block].find(text) != std::string::npos;
  };
  EXPECT_TRUE(has("prep", "SCANTYPE[ ]")) << blocks["prep"];
  EXPECT_TRUE(has("prep", "PUSHW[ ]")) << blocks["prep"];  // 511 for SCANCTRL
  EXPECT_TRUE(has("fpgm", "FDEF[ ]")) << blocks["fpgm"];
  // "m": three equal, evenly spaced stems take their own path: the middle
  // stem first, the right one by MDRP, then back to the middle (SRP0).
  EXPECT_TRUE(has("m", "SRP0[ ]")) << blocks["m"];
  EXPECT_TRUE(has("m", "MDRP[11101]")) << blocks["m"];
  EXPECT_TRUE(has("H", "MIRP[11101]")) << blocks["H"];
  EXPECT_TRUE(has("H", "MIAP[1]")) << blocks["H"];

  if (!std::getenv("KIP_PROGRAMS_DEBUG")) {
    for (const char* ext : {".glyf", ".loca", ".meta", ".ttf"}) std::remove((base + ext).c_str());
  }
  ObjectRelease(prep);
  ObjectRelease(fpgm);
  ObjectRelease(out);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip::testing
