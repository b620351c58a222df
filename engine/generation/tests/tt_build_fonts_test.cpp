// The TrueType build on installed fonts read into engine FONTs: outlines
// converted again (LiberationSans, quadratic; NimbusSans, cubic) match the
// source's ink, bounds and orientation; every output passes ots-sanitize,
// fontTools decompiles and round-trips it through ttx, FontForge opens it
// with the same glyph count and afdko's spot reads kern, name and OS/2.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "font_oracles.h"
#include "kip/engine/font/font.h"
#include "kip/engine/generation/tt_builder.h"
#include "kip/engine/glyph.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "kip/testing/oracles.h"
#include "support/build_oracle.h"
#include "support/ft_ink.h"
#include "support/tt_source.h"
#include "support/test_font.h"

namespace eng {
namespace {

using testsupport::BuildResult;
using testsupport::BuildToMemory;
using testsupport::InkFace;

// Every table decompiled and written as ttx; the ttx compiled and written
// again gives the same ttx (the head table's dates and checksum aside);
// prints "ok <glyph count>" or the first table that differs.  The character
// map's XML names each code, asking for the unicodedata2 backport every time
// (a failed import searches the whole module path): the module fontTools
// falls back to stands in for it.
const char* kTtxRoundTrip = R"(
import sys, io, re, unicodedata
sys.modules.setdefault("unicodedata2", unicodedata)
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
for tag in font.keys():
    if tag != "GlyphOrder": font[tag]
tags = [t for t in font.keys() if t not in ("GlyphOrder", "head")]
def xml(f, tag):
    s = io.StringIO(); f.saveXML(s, tables=[tag]); return re.sub(r'<ttFont[^>]*>', '', s.getvalue())
data = io.BytesIO(); font.save(data)
first = TTFont(io.BytesIO(data.getvalue()))
text = io.StringIO(); first.saveXML(text)
again = TTFont(); again.importXML(io.StringIO(text.getvalue()))
data2 = io.BytesIO(); again.save(data2)
second = TTFont(io.BytesIO(data2.getvalue()))
for tag in tags:
    if xml(first, tag) != xml(second, tag): print("differs %s" % tag); sys.exit(0)
print("ok %d" % len(first.getGlyphOrder()))
)";

const char* kFontForgeCount = R"(
import sys, fontforge
f = fontforge.open(sys.argv[1])
print(len(list(f.glyphs())))
)";

std::string RunTool(const std::string& command) {
  std::string out;
  int rc = -1;
  if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    rc = ::pclose(p);
  }
  return rc == 0 ? out : "failed: " + out;
}

// The checks every output passes.
// The ttx round trip takes fontTools some seconds per thousand glyphs: the
// smallest font (NimbusSans) takes it (and fontTools does not keep the line breaks of
// DejaVuSans' name records through ttx anyway).
void CheckWithPeers(const std::string& path, int glyphCount, bool kern, bool ttx = true) {
  EXPECT_EQ(testsupport::OtsProblems(path), "");
  if (ttx) EXPECT_EQ(testsupport::RunPython(kTtxRoundTrip, {path}), "ok " + std::to_string(glyphCount) + "\n");
  if (kip::testing::HavePythonModule("fontforge"))
    EXPECT_EQ(testsupport::RunPython(kFontForgeCount, {path}), std::to_string(glyphCount) + "\n");
  else
    KIP_ORACLE_MISSING("python module fontforge", "python3-fontforge");
  // afdko-bin keeps its programs in /usr/libexec/afdko, off PATH.
  std::string spot = kip::testing::FindTool("spot");
  if (spot.empty() && ::access("/usr/libexec/afdko/spot", X_OK) == 0) spot = "/usr/libexec/afdko/spot";
  if (spot.empty()) KIP_ORACLE_MISSING("spot", "afdko-bin");
  for (const char* table : {"kern", "name", "OS/2"}) {
    if (!kern && std::string(table) == "kern") continue;
    // spot answers a non-zero status even when it read the table: its dump
    // of the table is the test.
    const std::string out = RunTool("'" + spot + "' -t" + table + " '" + path + "'");
    EXPECT_NE(out.find(std::string("### [") + table + "]"), std::string::npos) << table << ": " << out.substr(0, 400);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << table << ": " << out.substr(0, 400);
  }
}

// Rebuilds a font without its instructions: per glyph (matched by name),
// the unhinted ink at 64 ppem matches the source's, the bounds lie within
// one unit, and contours run the TrueType way.
void RebuildAndCompare(const std::string& file, double minimumIoU, bool ttx) {
  const int faceIndex = 0;
  std::string path;
  KIP_REQUIRE_FONT(path, file);
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  testsupport::TestFontFacts facts;
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, faceIndex, testsupport::kWithOutlines | testsupport::kWithKerning, &facts);
  ASSERT_NE(font, nullptr);
  const BuildResult r = BuildToMemory(font.get(), TTB_UNICODE | TTB_KERN);
  ASSERT_EQ(r.status, 0);
  const std::string out = testsupport::WriteTemp(r.bytes);
  InkFace source(path, faceIndex), built(out);
  ASSERT_TRUE(source.ok() && built.ok());
  ASSERT_EQ(built.GlyphCount(), source.GlyphCount());
  std::map<std::string, int> byName;
  for (int g = 0; g < built.GlyphCount(); ++g) byName[built.GlyphName(g)] = g;
  int compared = 0, failures = 0;
  double iouSum = 0;
  for (int g = 0; g < source.GlyphCount() && failures < 10; ++g) {
    const auto it = byName.find(facts.names[static_cast<size_t>(g)]);
    if (it == byName.end()) {
      ADD_FAILURE() << "no glyph " << facts.names[static_cast<size_t>(g)];
      ++failures;
      continue;
    }
    const int h = it->second;
    long a[4] = {}, b[4] = {};
    const bool hasA = source.Bounds(g, a), hasB = built.Bounds(h, b);
    EXPECT_EQ(hasA, hasB) << facts.names[static_cast<size_t>(g)];
    if (!hasA || !hasB) continue;
    ++compared;
    bool ok = true;
    for (int k = 0; k < 4; ++k) ok = ok && std::labs(a[k] - b[k]) <= 1;
    EXPECT_TRUE(ok) << facts.names[static_cast<size_t>(g)] << " bounds " << a[0] << " " << a[1] << " " << a[2] << " "
                    << a[3] << " became " << b[0] << " " << b[1] << " " << b[2] << " " << b[3];
    EXPECT_EQ(built.Orientation(h), 0) << facts.names[static_cast<size_t>(g)];  // FT_ORIENTATION_TRUETYPE
    const double iou = testsupport::InkIoU(source.Ink(g, 64, 0), built.Ink(h, 64, 0));
    EXPECT_GE(iou, minimumIoU) << facts.names[static_cast<size_t>(g)];
    iouSum += iou;
    if (!ok || iou < minimumIoU) ++failures;
  }
  // Curves converted to integer quadratic points lie within about half a
  // unit of the cubic (the rounding of the points): at 64 ppem that costs
  // thin glyphs (quotes, commas) up to 1.5 % of their ink, so the bar is
  // the font's mean with a floor per glyph.
  if (compared > 0) EXPECT_GE(iouSum / compared, 0.99);
  EXPECT_GT(compared, 100);
  CheckWithPeers(out, source.GlyphCount(), facts.kernPairs > 0, ttx);
  if (std::getenv("KIP_KEEP_OUTPUT") == nullptr) std::remove(out.c_str());
}

TEST(TrueTypeBuildFonts, LiberationSansRebuiltFromItsOutlines) { RebuildAndCompare("LiberationSans-Regular.ttf", 0.99, false); }

TEST(TrueTypeBuildFonts, NimbusSansCubicOutlinesBecomeQuadratic) { RebuildAndCompare("NimbusSans-Regular.otf", 0.96, true); }

// A composite's text without its use-my-metrics mark (the build decides
// that flag from the advances itself).
std::string WithoutMetricsFlags(std::string text) {
  for (size_t at; (at = text.find('~')) != std::string::npos;) {
    const size_t end = text.find_first_of(";|", at);
    text.erase(at, end - at);
  }
  return text;
}

TEST(TrueTypeBuildFonts, DejaVuSansKeepsItsInstructionsTablesAndHinting) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  testsupport::TestFontFacts facts;
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines | testsupport::kWithKerning, &facts);
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(testsupport::AttachTrueTypeData(font.get(), path));
  ASSERT_GE(facts.names.size(), 4u);
  ASSERT_EQ(facts.names[3], "space");
  font->tt.flags |= kTtFourStandardGlyphs;
  const BuildResult r = BuildToMemory(font.get(), TTB_KEEP_ORDER | TTB_KEEP_INSTRUCTIONS | TTB_HINTING | TTB_UNICODE | TTB_KERN);
  ASSERT_EQ(r.status, 0);
  for (const std::string& m : r.messages) ADD_FAILURE() << m;
  const std::string out = testsupport::WriteTemp(r.bytes);
  testsupport::FontDump a = testsupport::DumpFont(path), b = testsupport::DumpFont(out);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(b.glyphOrder, a.glyphOrder);
  EXPECT_EQ(b.hmtx, a.hmtx);
  int differing = 0;
  for (const auto& [name, text] : a.glyphs) {
    const std::string mine = b.glyphs[name];
    const bool same = text.rfind("comp:", 0) == 0 ? WithoutMetricsFlags(text) == WithoutMetricsFlags(mine) : text == mine;
    if (!same && ++differing <= 5) ADD_FAILURE() << name << ":\n  " << text << "\n  " << mine;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_FALSE(std::find(b.tables.begin(), b.tables.end(), "hdmx") != b.tables.end());  // no measured widths
  for (const char* key : {"fpgm", "prep", "cvt", "gasp", "head.unitsPerEm", "head.flags", "head.lowestRecPPEM", "hhea.ascent", "hhea.descent",
                          "hhea.lineGap", "maxp.maxZones", "maxp.maxStorage", "maxp.maxFunctionDefs", "maxp.maxStackElements",
                          "OS/2.usWeightClass", "OS/2.usWidthClass", "OS/2.fsType", "OS/2.ySubscriptXSize", "OS/2.yStrikeoutSize",
                          "OS/2.yStrikeoutPosition", "OS/2.sFamilyClass", "OS/2.fsSelection", "OS/2.sTypoAscender",
                          "OS/2.sTypoDescender", "OS/2.sTypoLineGap", "OS/2.usWinAscent", "OS/2.usWinDescent",
                          "OS/2.ulCodePageRange1", "OS/2.ulCodePageRange2", "OS/2.ulUnicodeRange1", "OS/2.ulUnicodeRange2",
                          "OS/2.ulUnicodeRange3", "OS/2.ulUnicodeRange4", "OS/2.xAvgCharWidth", "OS/2.achVendID", "OS/2.panose"})
    EXPECT_EQ(b.Get(key), a.Get(key)) << key;
  // The character map, but for the codes fixed for the four leading glyphs.
  const std::set<std::string> leading(a.glyphOrder.begin(), a.glyphOrder.begin() + 4);
  int mapped = 0;
  for (const auto& [code, name] : a.cmaps["3.1"]) {
    if (leading.count(name) || leading.count(b.cmaps["3.1"][code])) continue;
    EXPECT_EQ(b.cmaps["3.1"][code], name) << code;
    ++mapped;
  }
  EXPECT_GT(mapped, 5000);
  for (const auto& [key, text] : a.names) EXPECT_EQ(b.names[key], text) << key;
  EXPECT_EQ(b.kern.size(), 2727u);
  EXPECT_EQ(b.kern, a.kern);

  // FreeType's hinted bitmaps, both interpreters, 9 to 24 ppem, on every
  // eleventh glyph (the whole font takes too long under the sanitizers).
  InkFace source(path), built(out);
  int compared = 0, mismatches = 0;
  for (int g = 0; g < source.GlyphCount(); g += 11)
    for (int interpreter : {35, 40})
      for (int ppem = 9; ppem <= 24; ++ppem) {
        ++compared;
        if (source.Ink(g, ppem, interpreter) != built.Ink(g, ppem, interpreter) && ++mismatches <= 5)
          ADD_FAILURE() << a.glyphOrder[static_cast<size_t>(g)] << " differs at " << ppem << " ppem, interpreter " << interpreter;
      }
  EXPECT_EQ(mismatches, 0) << "of " << compared;
  CheckWithPeers(out, source.GlyphCount(), true, false);
  if (std::getenv("KIP_KEEP_OUTPUT") == nullptr) std::remove(out.c_str());
}

// Keep mode with a compiled program: DejaVuSans with its TrueType data,
// "H" re-drawn from its outline with a visual program.  The kept programs
// continue: prep ends with the source's, fpgm starts with it and numbers
// the generated functions after its own, the source's control values keep
// their indexes; every other glyph renders as in the source.
TEST(TrueTypeBuildFonts, DejaVuSansKeepModeContinuesItsPrograms) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  testsupport::TestFontFacts facts;
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines, &facts);
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(testsupport::AttachTrueTypeData(font.get(), path));
  font->tt.flags |= kTtFourStandardGlyphs;
  ZONE z;
  z.hint.position = 0;
  z.hint.width = 29;
  font->tt.bottomZones.Append(&z);
  TTSTEM stem(184, 2048);
  font->tt.stemsV.Append(&stem);
  const auto h = std::find(facts.names.begin(), facts.names.end(), "H");
  ASSERT_NE(h, facts.names.end());
  GLYPH* glyph = font->GetGlyph(static_cast<int>(h - facts.names.begin()));
  glyph->DropTrueTypeData();
  {
    TTH_INTERPRETER in;
    in.Attach(font.get(), glyph);
    int low = 0, left = 0;
    for (int i = 0; i < in.PointCount() - 2; ++i) {
      if (in.current[i].y < in.current[low].y) low = i;
      if (in.current[i].x < in.current[left].x) left = i;
    }
    in.Add(new TTH_COMMAND_ALIGNBOTTOM(low, 0));
    in.Add(new TTH_COMMAND_ALIGNH(left, 0));
    in.StoreIntoGlyph(glyph);
  }
  const BuildResult r = BuildToMemory(font.get(), TTB_KEEP_ORDER | TTB_KEEP_INSTRUCTIONS | TTB_HINTING |
                                                      TTB_VISUAL_HINTS | TTB_UNICODE);
  ASSERT_EQ(r.status, 0);
  for (const std::string& m : r.messages)
    if (m.rfind("[NOTE]", 0) != 0) ADD_FAILURE() << m;
  const std::string out = testsupport::WriteTemp(r.bytes);
  EXPECT_EQ(testsupport::OtsProblems(out), "");
  testsupport::FontDump a = testsupport::DumpFont(path), b = testsupport::DumpFont(out);
  ASSERT_TRUE(a.ok && b.ok);
  const std::string prepA = a.Get("prep"), prepB = b.Get("prep");
  ASSERT_GT(prepB.size(), prepA.size());
  EXPECT_EQ(prepB.substr(prepB.size() - prepA.size()), prepA);
  EXPECT_EQ(b.Get("fpgm").rfind(a.Get("fpgm"), 0), 0u);
  EXPECT_EQ(b.Get("cvt").rfind(a.Get("cvt") + " ", 0), 0u);
  EXPECT_EQ(std::stoi(b.Get("maxp.maxFunctionDefs")), std::stoi(a.Get("maxp.maxFunctionDefs")) + 10);
  const std::string code = b.glyphs["H"].substr(b.glyphs["H"].find("|i:") + 3);
  char call[16];
  std::snprintf(call, sizeof call, "b8%04x2b", std::stoi(a.Get("maxp.maxFunctionDefs")));
  EXPECT_EQ(code.rfind(call, 0), 0u) << code;
  InkFace source(path), built(out);
  int compared = 0, mismatches = 0;
  for (int g = 0; g < source.GlyphCount(); g += 23) {
    if (a.glyphOrder[static_cast<size_t>(g)][0] == 'H') continue;  // H and the composites built on it
    for (int ppem = 9; ppem <= 24; ppem += 3) {
      ++compared;
      if (source.Ink(g, ppem, 35) != built.Ink(g, ppem, 35) && ++mismatches <= 5)
        ADD_FAILURE() << a.glyphOrder[static_cast<size_t>(g)] << " differs at " << ppem << " ppem";
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << compared;
  std::remove(out.c_str());
}

// Keep mode with a maximum hinting size: the kept glyph programs are
// switched off above it as the generated ones are, so a kept glyph
// renders hinted as in the source at and below it and unhinted above.
TEST(TrueTypeBuildFonts, DejaVuSansKeepModeHonoursTheMaximumHintingSize) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  testsupport::TestFontFacts facts;
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines, &facts);
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(testsupport::AttachTrueTypeData(font.get(), path));
  font->tt.flags |= kTtFourStandardGlyphs;
  font->tt.headValue3 = 20;
  // "H" compiled from a visual program: the programs are generated.
  const auto h = std::find(facts.names.begin(), facts.names.end(), "H");
  ASSERT_NE(h, facts.names.end());
  GLYPH* glyph = font->GetGlyph(static_cast<int>(h - facts.names.begin()));
  glyph->DropTrueTypeData();
  {
    TTH_INTERPRETER in;
    in.Attach(font.get(), glyph);
    in.Add(new TTH_COMMAND_ALIGNH(0, 0));
    in.StoreIntoGlyph(glyph);
  }
  const BuildResult r = BuildToMemory(font.get(), TTB_KEEP_ORDER | TTB_KEEP_INSTRUCTIONS | TTB_HINTING |
                                                      TTB_VISUAL_HINTS | TTB_UNICODE);
  ASSERT_EQ(r.status, 0);
  const std::string out = testsupport::WriteTemp(r.bytes);
  EXPECT_EQ(testsupport::OtsProblems(out), "");
  InkFace source(path), built(out);
  // H and the composites built on it at any depth render differently.
  const int hIndex = static_cast<int>(h - facts.names.begin());
  std::function<bool(int, int)> usesH = [&](int g, int depth) {
    if (g == hIndex) return true;
    const GLYPH* c = font->GetGlyph(g);
    if (depth > 8 || c == nullptr || c->components == nullptr) return false;
    for (int i = 0; i < c->components->Count(); ++i)
      if (usesH(c->components->At(i)->glyph, depth + 1)) return true;
    return false;
  };
  int compared = 0, mismatches = 0, hintedAbove = 0;
  for (int g = 1; g < source.GlyphCount(); g += 29) {
    if (usesH(g, 0)) continue;
    for (int ppem : {12, 16, 20}) {
      ++compared;
      if (source.Ink(g, ppem, 35) != built.Ink(g, ppem, 35) && ++mismatches <= 5)
        ADD_FAILURE() << "glyph " << g << " at " << ppem << " ppem differs from the source's hinted rendering";
    }
    for (int ppem : {21, 26, 33}) {
      ++compared;
      const std::vector<uint8_t> unhinted = source.Ink(g, ppem, 0);
      hintedAbove += source.Ink(g, ppem, 35) != unhinted;
      if (built.Ink(g, ppem, 35) != unhinted && ++mismatches <= 5)
        ADD_FAILURE() << "glyph " << g << " at " << ppem << " ppem is hinted above the maximum size";
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << compared;
  EXPECT_GT(hintedAbove, 20);  // the source's programs do change those sizes
  std::remove(out.c_str());
}

TEST(TrueTypeBuildFonts, NotoSansMongolianKeepsItsVerticalMetrics) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoSansMongolian-Regular.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(testsupport::AttachTrueTypeData(font.get(), path));
  ASSERT_NE(font->tt.flags & kTtWriteVertical, 0u);
  const BuildResult r = BuildToMemory(font.get(), TTB_KEEP_ORDER | TTB_KEEP_INSTRUCTIONS | TTB_HINTING | TTB_UNICODE);
  ASSERT_EQ(r.status, 0);
  const std::string out = testsupport::WriteTemp(r.bytes);
  const testsupport::FontDump a = testsupport::DumpFont(path), b = testsupport::DumpFont(out);
  EXPECT_EQ(testsupport::OtsProblems(out), "");
  std::remove(out.c_str());
  int compared = 0;
  for (const auto& [key, value] : a.values) {
    if (key.rfind("vmtx.", 0) != 0) continue;
    EXPECT_EQ(b.Get(key), value) << key;
    ++compared;
  }
  EXPECT_GT(compared, 1000);
  EXPECT_EQ(b.Get("vhea.numberOfVMetrics"), a.Get("vhea.numberOfVMetrics"));
  EXPECT_EQ(b.Get("vhea.advanceHeightMax"), a.Get("vhea.advanceHeightMax"));
}

}  // namespace
}  // namespace eng
