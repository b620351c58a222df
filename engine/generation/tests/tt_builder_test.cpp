// The TrueType build on synthetic fonts: glyph order, header tables,
// glyphs and components, names, character maps, OS/2, kerning, device and
// vertical tables and refused input, read back with fontTools (one run per
// built font) and checked by ots-sanitize.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "kip/engine/font/code_pages.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/generation/tt_builder.h"
#include "kip/engine/hinting/tth_build.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_body.h"
#include "kip/engine/image.h"
#include "kip/engine/memory.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/processors.h"
#include "kip/testing/oracles.h"
#include "support/build_oracle.h"
#include "support/ft_ink.h"
#include "support/tth_fixtures.h"

namespace eng {
namespace {

using testsupport::BuildResult;
using testsupport::BuildToMemory;
using testsupport::DumpFont;
using testsupport::FontDump;
using testsupport::MakeGlyph;
using testsupport::MakeTestFont;
using testsupport::P;
using testsupport::Square;

// Builds, checks the status, writes, dumps with fontTools and runs
// ots-sanitize (expected to accept every font written).
FontDump BuildAndDump(FONT* font, uint32_t options, BuildResult* result = nullptr, TtBuildPreferences prefs = {},
                      const int32_t* codeList = nullptr, const int32_t* glyphList = nullptr) {
  BuildResult r = BuildToMemory(font, options, codeList, glyphList, prefs);
  EXPECT_EQ(r.status, 0);
  for (const std::string& m : r.messages) ADD_FAILURE() << "unexpected message: " << m;
  const std::string path = testsupport::WriteTemp(r.bytes);
  FontDump d = DumpFont(path);
  EXPECT_TRUE(d.ok) << "fontTools could not read the font";
  EXPECT_EQ(testsupport::OtsProblems(path), "");
  std::remove(path.c_str());
  if (result != nullptr) *result = std::move(r);
  return d;
}

bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// A stored TrueType record: points {x, y, on}, contour ends, instructions.
void SetRecord(GLYPH* g, const std::vector<std::array<int, 3>>& pts, const std::vector<uint16_t>& ends,
               const std::vector<uint8_t>& code, int advance) {
  auto* r = new GLYPHTTDATA;
  r->header[0] = static_cast<int16_t>(advance);
  r->pointCount = static_cast<int16_t>(pts.size());
  r->points = static_cast<TTPOINT*>(MemCalloc(pts.size(), sizeof(TTPOINT)));
  for (size_t i = 0; i < pts.size(); ++i) {
    r->points[i].x = static_cast<int16_t>(pts[i][0]);
    r->points[i].y = static_cast<int16_t>(pts[i][1]);
    r->points[i].flags = static_cast<uint32_t>(pts[i][2]);
  }
  r->endPointCount = static_cast<int16_t>(ends.size());
  r->endPoints = static_cast<uint16_t*>(MemCalloc(ends.size(), sizeof(uint16_t)));
  std::copy(ends.begin(), ends.end(), r->endPoints);
  r->instructionLength = static_cast<int16_t>(code.size());
  r->instructions = static_cast<uint8_t*>(MemCalloc(std::max<size_t>(code.size(), 1), 1));
  std::copy(code.begin(), code.end(), r->instructions);
  delete g->ttData;
  g->ttData = r;
}

// "A"'s square as TrueType stores it (clockwise) with PUSHB[0] 0, POP.
void GiveAKeptRecord(FONT* font, int index) {
  SetRecord(font->GetGlyph(index), {{100, 0, 1}, {100, 700, 1}, {500, 700, 1}, {500, 0, 1}}, {3}, {0xB0, 0x00, 0x21},
            600);
}

TEST(TrueTypeBuild, GlyphOrderKeepsTheStandardGlyphsAndFollowsTheCodePage) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // Without the four standard glyphs, the glyphs the Macintosh code page
  // maps come right after .notdef (Z before the unmapped "ka").
  auto font = MakeTestFont(false);
  font->AppendGlyph(MakeGlyph("ka", 500, {Square(0, 0, 400, 500)}, {0x0915}));
  font->AppendGlyph(MakeGlyph("Z", 500, {Square(0, 0, 400, 500)}, {0x5A}));
  FontDump d = BuildAndDump(font.get(), TTB_UNICODE);
  EXPECT_EQ(d.glyphOrder, (std::vector<std::string>{".notdef", "A", "B", "Z", "ka"}));
  EXPECT_EQ(d.glyphs["B"], "comp:A@10,20*1.00000,1.00000~512|i:");
  // KEEP_ORDER keeps the FONT's order.
  d = BuildAndDump(font.get(), TTB_UNICODE | TTB_KEEP_ORDER);
  EXPECT_EQ(d.glyphOrder, (std::vector<std::string>{".notdef", "A", "B", "ka", "Z"}));
  // A glyph list fixes the glyphs: B without its base A is decomposed.
  const int32_t list[] = {3, 0, 2, 4};
  d = BuildAndDump(font.get(), TTB_UNICODE, nullptr, {}, nullptr, list);
  EXPECT_EQ(d.glyphOrder, (std::vector<std::string>{".notdef", "B", "Z"}));
  EXPECT_EQ(d.glyphs["B"], "pts:110,720,1;510,720,1;510,20,1;110,20,1|e:3|i:");

  // With the standard glyphs flagged they stay at 0 to 3 and get their codes.
  auto standard = MakeTestFont(true);
  d = BuildAndDump(standard.get(), TTB_UNICODE);
  EXPECT_EQ(d.glyphOrder, (std::vector<std::string>{".notdef", ".null", "nonmarkingreturn", "space", "A", "B"}));
  EXPECT_EQ(d.cmaps["3.1"][0], ".null");
  EXPECT_EQ(d.cmaps["3.1"][13], "nonmarkingreturn");
  EXPECT_EQ(d.cmaps["3.1"][32], "space");
  EXPECT_EQ(d.cmaps["3.1"][0x41], "A");
  EXPECT_EQ(d.cmaps["1.0"][202], "space");
  EXPECT_EQ(d.cmaps["1.0"][8], ".null");
  EXPECT_EQ(d.cmaps["1.0"][0x42], "B");
  EXPECT_EQ(d.cmaps["0.3"], d.cmaps["3.1"]);
}

TEST(TrueTypeBuild, HeaderTablesFromTheFont) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  struct Case {
    int major, minor;
    const char* revision;
  } cases[] = {{1, 500, "0x00017fff"}, {2, 1000, "0x0002ffbd"}, {1, 0, "0x00010000"}};
  for (const Case& c : cases) {
    auto font = MakeTestFont();
    font->info.versionMajor = static_cast<int16_t>(c.major);
    font->info.versionMinor = static_cast<int16_t>(c.minor);
    font->info.styleFlags = 0x21;  // bold italic
    font->info.italicAngle = -12.5;
    font->info.underlinePosition = -100;
    font->info.underlineThickness = 51;
    font->info.isFixedPitch = 1;
    const FontDump d = BuildAndDump(font.get(), TTB_UNICODE);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(std::lround(std::stod(d.Get("head.fontRevision")) * 65536)));
    EXPECT_EQ(std::string(hex), c.revision);
    EXPECT_EQ(d.Get("head.macStyle"), "3");
    EXPECT_EQ(d.Get("post.italicAngle"), "-12.5");
    EXPECT_EQ(d.Get("post.underlinePosition"), "-75");
    EXPECT_EQ(d.Get("post.underlineThickness"), "51");
    EXPECT_EQ(d.Get("post.isFixedPitch"), "1");
    // The caret leans with the italic angle: run = rise × tan(12.5°).
    EXPECT_EQ(d.Get("hhea.caretSlopeRise"), "1000");
    EXPECT_EQ(d.Get("hhea.caretSlopeRun"), "222");
    // Without kept instructions the font is scaled freely: bits 0 and 3.
    EXPECT_EQ(std::stoi(d.Get("head.flags")) & 9, 9);
  }
  // An upright font keeps the default caret.
  auto font = MakeTestFont();
  FontDump d = BuildAndDump(font.get(), TTB_UNICODE);
  EXPECT_EQ(d.Get("hhea.caretSlopeRise"), "1");
  EXPECT_EQ(d.Get("hhea.caretSlopeRun"), "0");
  EXPECT_EQ(d.Get("post.formatType"), "2.0");
}

TEST(TrueTypeBuild, OutlinesBecomeQuadraticClockwiseContours) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = MakeTestFont(false);
  // A cubic bowl (counter-clockwise in the engine's direction) and a
  // quadratic contour with an implied on-curve point; the closing point
  // that repeats the start is left out.
  font->AppendGlyph(MakeGlyph("O", 600, {{{100, 0, 'm'}, {500, 0}, {500, 300, 'c'}, {400, 500}, {300, 500}, {200, 500, 'c'}, {100, 300}, {100, 0}}}, {0x4F}));
  font->AppendGlyph(MakeGlyph("Q", 600, {{{0, 0, 'm'}, {0, 400, 'q'}, {200, 400, 'q'}, {400, 400}, {400, 0}, {0, 0}}}, {0x51}));
  FontDump d = BuildAndDump(font.get(), TTB_UNICODE);
  const std::string o = d.glyphs["O"];
  EXPECT_EQ(o.find("pts:"), 0u) << o;
  EXPECT_NE(o.find(",0;"), std::string::npos) << "quadratic controls expected: " << o;
  // The square of A runs clockwise after the build.
  EXPECT_EQ(d.glyphs["A"], "pts:100,700,1;500,700,1;500,0,1;100,0,1|e:3|i:");
  EXPECT_EQ(d.hmtx["A"], (std::pair<int, int>{600, 100}));
  // Q was drawn clockwise already: kept as it is, its last point (the
  // start again) dropped.
  EXPECT_EQ(d.glyphs["Q"], "pts:0,0,1;0,400,0;200,400,0;400,400,1;400,0,1|e:4|i:");
}

TEST(TrueTypeBuild, ComponentsRoundAwayFromZeroAndDecomposeWhatTheyCannotSay) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // Kept instructions keep the TrueType em (2048) over the FONT's 1000:
  // offsets scale by 2.048.  -5 × 2.048 = -10.24 -> -10 and 5.2 → 10.6 -> 11
  // (a truncation after adding 0.5 would give -9 and 11).
  auto font = MakeTestFont(false);
  font->tt.unitsPerEm = 2048;
  GiveAKeptRecord(font.get(), 1);
  font->GetGlyph(1)->ttData->header[0] = 1229;  // 600 × 2.048, rounded
  // The record's points are in the TrueType em.
  for (int i = 0; i < 4; ++i) {
    TTPOINT& p = font->GetGlyph(1)->ttData->points[i];
    p.x = static_cast<int16_t>(std::floor(p.x * 2.048 + 0.5));
    p.y = static_cast<int16_t>(std::floor(p.y * 2.048 + 0.5));
  }
  COMPONENT* c = font->GetGlyph(2)->components->At(0);
  c->offset[0] = SPOINT(-5, 0);
  // C: A mirrored (scale -1), D: A at scale 3 (outside 2.14: decomposed),
  // E: a reference to a glyph the font lacks (left out).
  auto composite = [&](const char* name, uint32_t code, int base, double sx, double sy) {
    GLYPH* g = MakeGlyph(name, 600, {}, {code});
    g->components = new COMPONENTLIST();
    COMPONENT k;
    k.glyph = base;
    k.scale[0][0] = sx;
    k.scale[0][1] = sy;
    g->components->Append(&k);
    font->AppendGlyph(g);
  };
  composite("C", 0x43, 1, -1.0, 1.0);
  composite("D", 0x44, 1, 3.0, 1.0);
  composite("E", 0x45, 1, 1.0, 1.0);
  COMPONENT missing;
  missing.glyph = 99;
  font->GetGlyph(5)->components->Append(&missing);
  BuildResult r = BuildToMemory(font.get(), TTB_UNICODE | TTB_HINTING | TTB_KEEP_INSTRUCTIONS);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("[WARNING] \"E\" refers to a glyph the font lacks"), std::string::npos) << r.messages[0];
  const std::string path = testsupport::WriteTemp(r.bytes);
  FontDump d = DumpFont(path);
  EXPECT_EQ(testsupport::OtsProblems(path), "");
  std::remove(path.c_str());
  EXPECT_EQ(d.Get("head.unitsPerEm"), "2048");
  EXPECT_EQ(d.glyphs["B"], "comp:A@-10,0*1.00000,1.00000~512|i:");
  EXPECT_EQ(d.glyphs["C"], "comp:A@0,0*-1.00000,1.00000~0|i:");
  EXPECT_EQ(d.glyphs["D"].find("pts:"), 0u) << d.glyphs["D"];
  EXPECT_EQ(d.glyphs["E"].find("pts:"), 0u) << d.glyphs["E"];
  EXPECT_EQ(d.glyphs["A"], "pts:205,0,1;205,1434,1;1024,1434,1;1024,0,1|e:3|i:b00021");
}

TEST(TrueTypeBuild, CompositesFollowTheSourcesMetricsChoiceWhileTheirPartsAreTheSources) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // B places A, whose advance it shares: the build's own rule gives A
  // USE_MY_METRICS (512); a source that put it on no part keeps that, a
  // choice recorded for other parts is passed over.
  for (const auto& [parts, want] : std::vector<std::pair<std::vector<int32_t>, std::string>>{
           {{1}, "comp:A@10,20*1.00000,1.00000~0|i:"}, {{1, 1}, "comp:A@10,20*1.00000,1.00000~512|i:"}}) {
    auto font = MakeTestFont(false);
    font->tt.keptMetricsChoices[2] = {parts, std::vector<bool>(parts.size(), false)};
    EXPECT_EQ(BuildAndDump(font.get(), TTB_UNICODE).glyphs["B"], want) << parts.size() << " parts";
  }
  // A nested composite the editor holds flattened: B places A twice, and
  // the source's flag led down to the second (the build's own rule takes
  // the first).
  auto font = MakeTestFont(false);
  COMPONENT second;
  second.glyph = 1;
  second.offset[0] = SPOINT(300, 20);
  font->GetGlyph(2)->components->Append(&second);
  font->tt.keptMetricsChoices[2] = {{1, 1}, {false, true}};
  EXPECT_EQ(BuildAndDump(font.get(), TTB_UNICODE).glyphs["B"],
            "comp:A@10,20*1.00000,1.00000~0;A@300,20*1.00000,1.00000~512|i:");
  font->tt.keptMetricsChoices.clear();
  EXPECT_EQ(BuildAndDump(font.get(), TTB_UNICODE).glyphs["B"],
            "comp:A@10,20*1.00000,1.00000~512;A@300,20*1.00000,1.00000~0|i:");
}

TEST(TrueTypeBuild, SlantMovesPointsByTheTangent) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = MakeTestFont(false);
  font->info.reservedAngle = 10.0;
  FontDump d = BuildAndDump(font.get(), TTB_UNICODE | TTB_SLANT);
  // (100, 700) -> 100 + 700 × tan(10°) = 223.43 -> 223 (sin would give 221).
  EXPECT_EQ(d.glyphs["A"], "pts:223,700,1;623,700,1;500,0,1;100,0,1|e:3|i:");
  // B's offset (10, 20) leans too: 10 + 20 × tan(10°) = 13.5 -> 14.
  EXPECT_EQ(d.glyphs["B"], "comp:A@14,20*1.00000,1.00000~512|i:");
}

TEST(TrueTypeBuild, KeptRecordsStayWhileTheyDescribeTheOutline) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = MakeTestFont(false);
  GiveAKeptRecord(font.get(), 1);
  font->tt.programs[0] = {0xB0, 0x01, 0x21};           // prep
  font->tt.programs[1] = {0xB0, 0x00, 0x2C, 0x2D};     // fpgm: FDEF 0 ENDF
  font->tt.programs[2] = {0x00, 0x64, 0xFF, 0x9C};     // cvt 100, -100
  font->tt.headerInts[0] = 2;
  font->tt.headerInts[2] = 7;
  font->tt.headerInts[3] = 1;
  font->tt.headerInts[5] = 64;
  const uint32_t keep = TTB_UNICODE | TTB_HINTING | TTB_KEEP_INSTRUCTIONS;
  FontDump d = BuildAndDump(font.get(), keep);
  EXPECT_EQ(d.glyphs["A"], "pts:100,0,1;100,700,1;500,700,1;500,0,1|e:3|i:b00021");
  EXPECT_EQ(d.Get("prep"), "b00121");
  EXPECT_EQ(d.Get("fpgm"), "b0002c2d");
  EXPECT_EQ(d.Get("cvt"), "100 -100");
  EXPECT_EQ(d.Get("maxp.maxZones"), "2");
  EXPECT_EQ(d.Get("maxp.maxStorage"), "7");
  EXPECT_EQ(d.Get("maxp.maxFunctionDefs"), "1");
  EXPECT_EQ(d.Get("maxp.maxStackElements"), "64");
  EXPECT_EQ(std::stoi(d.Get("head.flags")) & 9, 0);

  // Without keep the instructions and programs go.
  d = BuildAndDump(font.get(), TTB_UNICODE);
  EXPECT_EQ(d.glyphs["A"], "pts:100,700,1;500,700,1;500,0,1;100,0,1|e:3|i:");
  EXPECT_EQ(d.Get("fpgm"), "");

  // An outline edited since it was read is converted again, without its
  // instructions, and the report says so.
  SPOINT moved(120, 0);
  font->GetGlyph(1)->GetNode(0)->SetPoint(1, moved, 0, 0);
  BuildResult r = BuildToMemory(font.get(), keep);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("[WARNING] \"A\" was edited since it was read"), std::string::npos) << r.messages[0];
  const std::string path = testsupport::WriteTemp(r.bytes);
  d = DumpFont(path);
  std::remove(path.c_str());
  EXPECT_EQ(d.glyphs["A"], "pts:100,700,1;500,700,1;500,0,1;120,0,1|e:3|i:");

  // A damaged record (contour ends that fall) is converted again as well.
  auto damaged = MakeTestFont(false);
  SetRecord(damaged->GetGlyph(1), {{100, 0, 1}, {100, 700, 1}, {500, 700, 1}, {500, 0, 1}}, {3, 1}, {0xB0, 0x00, 0x21}, 600);
  r = BuildToMemory(damaged.get(), keep);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("damaged"), std::string::npos);
}

TEST(TrueTypeBuild, HintingCompilesProgramsAndMeasuresAdvances) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = MakeTestFont(false);
  // Autohinting without an autohinter: the programs are set up, every
  // outline glyph is named unhinted with the reason.
  BuildResult r = BuildToMemory(font.get(), TTB_UNICODE | TTB_HINTING | TTB_AUTOHINT);
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(Has(r.messages, "[WARNING] TrueType hinting left out, no TrueType autohinter is installed <A>\n"));
  EXPECT_TRUE(Has(r.messages, "[NOTE] 0 glyphs were given TrueType instructions\n"));

  // With an autohinter (a fixture aligning the lowest and highest point)
  // A gets its compiled program; B (a composite) none.
  TthGenerationServices services;
  services.makeCommands = testsupport::AlignExtremesMaker;
  const TthGenerationServices previous = InstallTthGenerationServices(services);
  r = BuildToMemory(font.get(), TTB_UNICODE | TTB_HINTING | TTB_AUTOHINT);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.messages, std::vector<std::string>{"[NOTE] 2 glyphs were given TrueType instructions\n"});  // .notdef and A
  std::string path = testsupport::WriteTemp(r.bytes);
  FontDump d = DumpFont(path);
  EXPECT_EQ(testsupport::OtsProblems(path), "");
  std::remove(path.c_str());
  EXPECT_EQ(d.glyphs["A"], "pts:100,700,1;500,700,1;500,0,1;100,0,1|e:3|i:00b800022fb800002f3031");
  EXPECT_EQ(d.glyphs["B"], "comp:A@10,20*1.00000,1.00000~512|i:");
  EXPECT_EQ(d.Get("fpgm").rfind("b800002c4bb8000950", 0), 0u) << d.Get("fpgm");
  EXPECT_EQ(d.Get("prep").rfind("b800002b", 0), 0u) << d.Get("prep");
  EXPECT_EQ(d.Get("maxp.maxFunctionDefs"), "10");
  EXPECT_EQ(d.Get("maxp.maxStackElements"), "3");  // the set-up function's deepest
  InstallTthGenerationServices(previous);

  // A visual program that moves the advance's phantom point one pixel at
  // 12 ppem: hdmx takes the hinted advance, LTSH the threshold 13.
  auto visual = MakeTestFont(false);
  visual->tt.sizeListB = {10, 12, 16};
  GLYPH* a = visual->GetGlyph(1);
  {
    TTH_INTERPRETER in;
    in.SetFont(visual.get());
    in.SetGlyph(a);
    in.Add(new TTH_COMMAND_ALIGNV(0, 0));
    in.Add(new TTH_COMMAND_MIDDLEDELTAH(in.PointCount() - 1, 8, 12, 12));
    in.StoreIntoGlyph(a);
  }
  r = BuildToMemory(visual.get(), TTB_UNICODE | TTB_HINTING | TTB_VISUAL_HINTS);
  ASSERT_EQ(r.status, 0);
  path = testsupport::WriteTemp(r.bytes);
  d = DumpFont(path);
  EXPECT_EQ(testsupport::OtsProblems(path), "");
  std::remove(path.c_str());
  EXPECT_EQ(d.Get("hdmx.ppems"), "10 12 16");
  EXPECT_EQ(d.Get("LTSH").substr(0, 4), "1 13") << d.Get("LTSH");
}

TEST(TrueTypeBuild, NamesFromTheFontAndItsKeptRecords) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  struct Case {
    const char* family;
    const char* style;
    const char* fontName;
    const char* postscript;
  } cases[] = {
      {"My Font", "Bold", nullptr, "MyFont-Bold"},
      {"My Font", "Regular", nullptr, "MyFont"},
      {"My Font", "regular", nullptr, "MyFont"},
      {"F", "Bold", "A(b)\x7f" "c_d\xc3\xa9" "e", "Abcde"},
  };
  for (const Case& c : cases) {
    auto font = MakeTestFont();
    AssignString(&font->info.familyName, c.family);
    AssignString(&font->info.styleName, c.style);
    if (c.fontName != nullptr) AssignString(&font->info.fontName, c.fontName);
    const FontDump d = BuildAndDump(font.get(), TTB_UNICODE);
    EXPECT_EQ(d.names.at("1.0.0.6"), c.postscript) << c.family << " " << c.style;
    EXPECT_EQ(d.names.at("3.1.1033.6"), c.postscript);
  }
  auto font = MakeTestFont();
  AssignString(&font->info.familyName, "Fam");
  AssignString(&font->info.fontName, "Fam-Regular");
  AssignString(&font->info.version, "2.005");
  font->info.versionMajor = 2;
  font->info.versionMinor = 5;
  std::memcpy(font->info.vendorId, "AB\0\0", 4);
  AssignString(&font->info.preferredFamily, "Family Typographic");
  AssignString(&font->info.compatibleFullName, "Compatible");
  // A kept Windows family name replaces the built one.
  NAMERECORD kept;
  kept.nameId = 1;
  kept.text = u"Kept family";
  font->tt.nameRecords.push_back(kept);
  FontDump d = BuildAndDump(font.get(), TTB_UNICODE);
  EXPECT_EQ(d.names["1.0.0.3"], "2.005;AB  ;Fam-Regular");
  EXPECT_EQ(d.names["1.0.0.5"], "Version 2.005");
  EXPECT_EQ(d.names["1.0.0.16"], "Family Typographic");
  EXPECT_EQ(d.names["1.0.0.18"], "Compatible");
  EXPECT_EQ(d.names.count("3.1.1033.18"), 0u);
  EXPECT_EQ(d.names["1.0.0.1"], "Fam");
  EXPECT_EQ(d.names["3.1.1033.1"], "Kept family");
  EXPECT_EQ(d.names["3.1.1033.16"], "Family Typographic");
  // Without a version string there is no id 5.
  FreeString(&font->info.version);
  d = BuildAndDump(font.get(), TTB_UNICODE);
  EXPECT_EQ(d.names.count("1.0.0.5"), 0u);
}

TEST(TrueTypeBuild, SpacerModeAndEightBitNames) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // Spacer mode: a fresh ".notdef" first, a spacer glyph last, only the
  // basic names, glyph g at code 62 + g.
  auto font = MakeTestFont(false);
  AssignString(&font->info.familyName, "Caf\xe9 Sans");  // a Latin-1 byte, no UTF-8
  AssignString(&font->info.trademark, "Mark");
  font->tt.embedding = 8;
  FontDump d = BuildAndDump(font.get(), TTB_SPACER_MODE);
  EXPECT_EQ(d.glyphOrder.size(), 4u);
  EXPECT_EQ(d.glyphOrder.back(), "._bv_spacer");
  EXPECT_EQ(d.hmtx["._bv_spacer"].first, 4096);
  EXPECT_EQ(d.hmtx[d.glyphOrder[0]].first, 500);
  EXPECT_EQ(d.glyphs[d.glyphOrder[0]], "empty");
  EXPECT_EQ(d.cmaps["3.1"][63], "A");
  EXPECT_EQ(d.names.count("1.0.0.7"), 0u);
  EXPECT_EQ(d.Get("OS/2.fsType"), "0");
  EXPECT_EQ(d.Get("OS/2.ulUnicodeRange1"), "1");
  EXPECT_EQ(d.names["1.0.0.6"], "CafSans");  // the PostScript name keeps 33 .. 126
  EXPECT_FALSE(d.names["3.1.1033.1"].empty());
}

TEST(TrueTypeBuild, CharacterMapsForSymbolFontsSupplementaryAndPrivateCodes) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // A symbol font maps through (3, 0) and gets no (0, 3) subtable.
  auto symbol = MakeTestFont(false);
  symbol->info.windowsCharset = 2;
  symbol->GetGlyph(1)->ClearUnicodes();
  symbol->GetGlyph(1)->AddUnicode(0xF041);
  FontDump d = BuildAndDump(symbol.get(), TTB_UNICODE);
  EXPECT_EQ(d.cmaps["3.0"][0xF041], "A");
  EXPECT_EQ(d.cmaps.count("0.3"), 0u);
  EXPECT_EQ(d.cmaps.count("3.1"), 0u);
  EXPECT_EQ(d.Get("OS/2.ulCodePageRange1"), std::to_string(0x80000000u));
  EXPECT_EQ(d.Get("OS/2.ulUnicodeRange1"), "0");

  // Supplementary values: consecutive codes on consecutive glyphs form one
  // group; 0x1D400 and 0x1D401 on glyphs 3 and 5 two.
  for (int gap : {0, 1}) {
    auto font = MakeTestFont(false);
    font->AppendGlyph(MakeGlyph("m1", 500, {Square(0, 0, 10, 10)}, {0x1D400}));
    if (gap) font->AppendGlyph(MakeGlyph("x", 500, {Square(0, 0, 10, 10)}));
    font->AppendGlyph(MakeGlyph("m2", 500, {Square(0, 0, 10, 10)}, {0x1D401}));
    d = BuildAndDump(font.get(), TTB_UNICODE | TTB_KEEP_ORDER);
    EXPECT_EQ(d.cmaps["3.10"][0x1D400], "m1");
    EXPECT_EQ(d.cmaps["3.10"][0x1D401], "m2");
    EXPECT_EQ(d.cmaps["3.10"][0x41], "A");
    EXPECT_EQ(d.Get("cmap.3.10.format"), "12");
  }

  // Without Unicode values, glyph g is at 32 + g.
  auto plain = MakeTestFont(false);
  plain->encoding.reset();
  d = BuildAndDump(plain.get(), 0);
  EXPECT_EQ(d.cmaps["3.1"].count(32), 0u);  // glyph 0 is no mapping
  EXPECT_EQ(d.cmaps["3.1"][33], "A");
  EXPECT_EQ(d.cmaps["3.1"][34], "B");

  // The private use area: every code has a glyph; no Macintosh names or maps.
  auto area = MakeTestFont(false);
  area->AppendGlyph(MakeGlyph("pua", 500, {Square(0, 0, 10, 10)}, {0xE005}));
  d = BuildAndDump(area.get(), TTB_UNICODE | TTB_PRIVATE_AREA);
  EXPECT_EQ(d.glyphOrder.size(), 4u + 6400u - 1u);
  EXPECT_EQ(d.cmaps["3.1"][0xE005], "pua");
  EXPECT_EQ(d.cmaps["3.1"].count(0xF8FF), 1u);
  EXPECT_EQ(d.cmaps.count("1.0"), 0u);
  for (const auto& [key, text] : d.names) EXPECT_NE(key.rfind("1.", 0), 0u) << key;
}

TEST(TrueTypeBuild, KeptCharacterMapDescriptionsAreRebuilt) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = MakeTestFont(false);
  font->AppendGlyph(MakeGlyph("m1", 500, {Square(0, 0, 10, 10)}, {0x1D400}));
  font->exportFlags |= 4;
  auto record = [&](uint16_t platform, uint16_t encoding, uint16_t format, int kind, const char* source) {
    CMAPRECORD r;
    r.platformId = platform;
    r.encodingId = encoding;
    r.languageId = 0;
    r.format = format;
    r.sourceKind = kind;
    r.SetSourceName(source);
    font->tt.cmapRecords.push_back(r);
  };
  record(3, 1, 4, 0, "");
  record(3, 10, 12, 0, "");
  record(0, 5, 14, 0, "");                 // a format the build cannot make
  record(1, 0, 0, 1, "No such code page");  // an unknown code page
  BuildResult r = BuildToMemory(font.get(), TTB_UNICODE);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_NE(r.messages[0].find("format 14"), std::string::npos) << r.messages[0];
  EXPECT_NE(r.messages[1].find("No such code page"), std::string::npos) << r.messages[1];
  const std::string path = testsupport::WriteTemp(r.bytes);
  FontDump d = DumpFont(path);
  EXPECT_EQ(testsupport::OtsProblems(path), "");
  std::remove(path.c_str());
  EXPECT_EQ(d.cmaps["3.1"], (std::map<uint32_t, std::string>{{0x41, "A"}, {0x42, "B"}}));
  EXPECT_EQ(d.cmaps["3.10"][0x1D400], "m1");
  EXPECT_EQ(d.cmaps["3.10"][0x41], "A");
  EXPECT_EQ(d.cmaps.count("0.5"), 0u);
}

TEST(TrueTypeBuild, OS2ValuesAndCodePageCoverage) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = MakeTestFont(false);
  font->info.weightClass = 0;
  font->tt.flags |= kTtWinMetricsStored;
  font->tt.winAscent = 900;
  font->tt.winDescent = 200;
  font->tt.typoAscender = 800;
  font->tt.typoDescender = -200;
  font->tt.typoLineGap = 100;
  font->tt.hheaAscender = font->tt.hheaDescender = 0;
  font->tt.embedding = 8;
  std::memcpy(font->info.vendorId, "KIP\0", 4);
  font->info.panose[0] = 2;
  font->info.panose[1] = 11;
  FontDump d = BuildAndDump(font.get(), TTB_UNICODE);
  EXPECT_EQ(d.Get("OS/2.usWeightClass"), "400");
  EXPECT_EQ(d.Get("OS/2.usWinAscent"), "900");
  EXPECT_EQ(d.Get("OS/2.usWinDescent"), "200");
  EXPECT_EQ(d.Get("OS/2.sTypoLineGap"), "100");
  EXPECT_EQ(d.Get("OS/2.fsType"), "8");
  EXPECT_EQ(d.Get("OS/2.achVendID"), "KIP ");
  EXPECT_EQ(d.Get("OS/2.panose").rfind("2 11 ", 0), 0u);
  EXPECT_EQ(d.Get("OS/2.usBreakChar"), "32");
  EXPECT_EQ(d.Get("hhea.ascent"), "800");  // no hhea values of its own: the typographic ones

  // Code page 1250 (bit 1): a font with 84 % of its characters does not get
  // the bit, one with all of them does.
  const STDCODEPAGE* page = GetStandardCodePage(1);
  ASSERT_NE(page, nullptr);
  std::vector<int32_t> counted;
  for (int c = 0; c < 256; ++c)
    if (page->unicode[c] >= 0 && page->unicode[c] != 0xFFFF && !IsIgnoredCoverageCode(page->unicode[c]))
      counted.push_back(page->unicode[c]);
  std::sort(counted.begin(), counted.end());
  counted.erase(std::unique(counted.begin(), counted.end()), counted.end());
  for (double share : {0.84, 1.0}) {
    auto cover = MakeTestFont(false);
    const size_t n = static_cast<size_t>(std::floor(counted.size() * share));
    for (size_t i = 0; i < n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "g%04X", counted[i]);
      cover->AppendGlyph(MakeGlyph(name, 500, {}, {static_cast<uint32_t>(counted[i])}));
    }
    d = BuildAndDump(cover.get(), TTB_UNICODE);
    EXPECT_EQ((std::stoul(d.Get("OS/2.ulCodePageRange1")) >> 1) & 1, share == 1.0 ? 1u : 0u) << share;
  }
}

TEST(TrueTypeBuild, KernPairsInSubtablesOfAtMost10920) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // 160 glyphs kerning with each other: 25,000 pairs.
  auto font = MakeTestFont(false);
  const int first = font->GlyphCount();
  for (int i = 0; i < 160; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "k%03d", i);
    font->AppendGlyph(MakeGlyph(name, 500, {}));
  }
  int pairs = 0;
  for (int l = 0; l < 160 && pairs < 25000; ++l)
    for (int r = 0; r < 160 && pairs < 25000; ++r, ++pairs)
      font->GetGlyph(first + l)->SetKernPair(first + r, -(1 + (l + r) % 50), 0, 1);
  FontDump d = BuildAndDump(font.get(), TTB_UNICODE | TTB_KERN);
  EXPECT_EQ(d.kernSubtableSizes, (std::vector<int>{10920, 10920, 3160}));
  EXPECT_EQ(d.kern.size(), 25000u);
  EXPECT_EQ((d.kern[{"k001", "k002"}]), -4);
}

TEST(TrueTypeBuild, KernPairsWithoutAnOutputGlyphAreLeftOut) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = MakeTestFont(false);
  font->AppendGlyph(MakeGlyph("V", 500, {Square(0, 0, 400, 700)}, {0x56}));
  GLYPH* a = font->GetGlyph(1);
  a->SetKernPair(3, -40, 0, 1);  // A V
  a->SetKernPair(2, 0, 0, 1);    // zero: not written
  font->GetGlyph(3)->SetKernPair(1, -60, 0, 1);
  font->GetGlyph(3)->SetKernPair(2, -30, 0, 1);  // V B, B not written below
  const int32_t list[] = {3, 0, 1, 3};
  BuildResult r = BuildToMemory(font.get(), TTB_UNICODE | TTB_KERN, nullptr, list);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("1 kerning pairs"), std::string::npos) << r.messages[0];
  const std::string path = testsupport::WriteTemp(r.bytes);
  const FontDump d = DumpFont(path);
  EXPECT_EQ(testsupport::OtsProblems(path), "");
  std::remove(path.c_str());
  EXPECT_EQ(d.kern, (std::map<std::pair<std::string, std::string>, int>{{{"A", "V"}, -40}, {{"V", "A"}, -60}}));
  // A font without a non-zero value has no kern table.
  auto none = MakeTestFont(false);
  none->GetGlyph(1)->SetKernPair(2, 0, 0, 1);
  EXPECT_FALSE(Has(BuildAndDump(none.get(), TTB_UNICODE | TTB_KERN).tables, "kern"));
}

TEST(TrueTypeBuild, DeviceTablesGaspAndVdmx) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = MakeTestFont(false);
  font->tt.flags |= kTtWinMetricsStored | kTtWriteVdmx;
  font->tt.winAscent = 900;
  font->tt.winDescent = 200;
  font->tt.extraValues = {8, 2, 0xFFFF, 3};
  FontDump d = BuildAndDump(font.get(), TTB_UNICODE);
  // No hinted advances: neither hdmx nor LTSH.
  EXPECT_FALSE(Has(d.tables, "hdmx"));
  EXPECT_FALSE(Has(d.tables, "LTSH"));
  EXPECT_EQ(d.Get("gasp"), "8:2 65535:3");
  // ceil(900 × 12 / 1000) = 11, -ceil(200 × 12 / 1000) = -3.
  EXPECT_EQ(d.Get("VDMX.12"), "11 -3");
  EXPECT_EQ(d.Get("VDMX.count"), "248");

  // Kept hinted widths that depart from the linear ones bring hdmx and LTSH.
  auto hinted = MakeTestFont(false);
  GiveAKeptRecord(hinted.get(), 1);
  hinted->tt.sizeListA = {12, 16};
  GLYPHTTDATA* rec = hinted->GetGlyph(1)->ttData;
  rec->extraLength = 2;
  rec->extra = static_cast<uint8_t*>(MemCalloc(2, 1));
  rec->extra[0] = 8;  // linear: 600 × 12 / 1000 = 7.2 -> 7
  rec->extra[1] = 10;
  rec->header[4] = 20;
  d = BuildAndDump(hinted.get(), TTB_UNICODE | TTB_HINTING | TTB_KEEP_INSTRUCTIONS);
  EXPECT_TRUE(Has(d.tables, "hdmx"));
  EXPECT_EQ(d.Get("hdmx.ppems"), "12 16");
  EXPECT_EQ(d.Get("LTSH"), "1 20 1");
  EXPECT_EQ(std::stoi(d.Get("head.flags")) & 0x10, 0x10);
}

// A composite's hinted box is its hinted part's, moved by the offset: A's
// program lifts its top a pixel at 12 ppem, B is A raised 50 units; VDMX
// bounds FreeType's hinted B at every size.
TEST(TrueTypeBuild, VdmxBoundsACompositeOfAHintedPart) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = MakeTestFont(false);
  font->tt.flags |= kTtWinMetricsStored | kTtWriteVdmx;
  font->tt.winAscent = 700;
  font->tt.winDescent = 200;
  font->GetGlyph(2)->components->At(0)->offset[0] = SPOINT(0, 50);
  GLYPH* a = font->GetGlyph(1);
  {
    TTH_INTERPRETER in;
    in.SetFont(font.get());
    in.SetGlyph(a);
    int top = 0;
    for (int i = 0; i < in.PointCount() - 2; ++i)
      if (in.current[i].y > in.current[top].y) top = i;
    in.Add(new TTH_COMMAND_ALIGNV(top, 0));
    in.Add(new TTH_COMMAND_MIDDLEDELTAV(top, 8, 12, 12));
    in.StoreIntoGlyph(a);
  }
  BuildResult r = BuildToMemory(font.get(), TTB_UNICODE | TTB_HINTING | TTB_VISUAL_HINTS);
  ASSERT_EQ(r.status, 0);
  const std::string path = testsupport::WriteTemp(r.bytes);
  const FontDump d = DumpFont(path);
  EXPECT_EQ(testsupport::OtsProblems(path), "");
  testsupport::InkFace face(path);
  ASSERT_TRUE(face.ok());
  int checked = 0;
  for (int ppem = 8; ppem <= 40; ++ppem) {
    // The top inked row gives the hinted top in whole pixels (the origin
    // sits ppem rows above the canvas's bottom).
    const std::vector<uint8_t> ink = face.Ink(2, ppem, 35);
    ASSERT_EQ(ink.size(), static_cast<size_t>(9 * ppem * ppem));
    int row = 0;
    while (row < 3 * ppem && std::all_of(ink.begin() + row * 3 * ppem, ink.begin() + (row + 1) * 3 * ppem,
                                         [](uint8_t v) { return v == 0; }))
      ++row;
    const int top = 2 * ppem - row;
    const std::string rec = d.Get("VDMX." + std::to_string(ppem));
    ASSERT_FALSE(rec.empty()) << ppem;
    EXPECT_GE(std::stoi(rec), top) << "at " << ppem << " ppem";
    ++checked;
  }
  EXPECT_EQ(checked, 33);
  std::remove(path.c_str());
}

TEST(TrueTypeBuild, VerticalTables) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = MakeTestFont(false);
  font->tt.flags |= kTtWriteVertical;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    font->GetGlyph(g)->Metrics(0).y = 880;
    font->GetGlyph(g)->VerticalEnd(0) = -120;
  }
  FontDump d = BuildAndDump(font.get(), TTB_UNICODE);
  EXPECT_EQ(d.Get("vhea.ascent"), "500");
  EXPECT_EQ(d.Get("vhea.descent"), "-500");
  EXPECT_EQ(d.Get("vhea.caretSlopeRun"), "1");
  EXPECT_EQ(d.Get("vmtx.A"), "1000 180");  // 880 - 700
  EXPECT_EQ(d.Get("vhea.numberOfVMetrics"), "1");
}

TEST(TrueTypeBuild, EmbeddedBitmapsAreFreeTypesStrikes) {
  // Two strikes of A (12 and 16 ppem) and one of B: FreeType's EBDT
  // bitmaps equal them row for row, with their bearings and advances.
  const std::vector<std::string> a12 = {"..#..", ".#.#.", "#...#", "#####", "#...#", "#...#", "#...#"};
  const std::vector<std::string> a16 = {"...##...", "..#..#..", ".#....#.", "#......#", "########", "#......#",
                                        "#......#", "#......#", "#......#", "#......#"};
  const std::vector<std::string> b12 = {"####.", "#...#", "####.", "#...#", "####."};
  // A glyph's strike holds its rows bottom first, ink as 1 bits, its
  // offset the left column and the bottom row (as every reader makes it).
  auto strike = [](GLYPH* g, int ppem, const std::vector<std::string>& rows, int left, int top, int advance) {
    GLYPHBITMAP s;
    const int height = static_cast<int>(rows.size());
    s.size = static_cast<int16_t>(ppem);
    s.offset = SPOINT(static_cast<int16_t>(left), static_cast<int16_t>(top - height));
    s.advance = SPOINT(static_cast<int16_t>(advance), 0);
    s.image = new IMAGE();
    s.image->Allocate(static_cast<int>(rows[0].size()), height);
    s.image->Fill(0);
    for (size_t y = 0; y < rows.size(); ++y)
      for (size_t x = 0; x < rows[y].size(); ++x)
        if (rows[y][x] == '#') s.image->SetPixel(static_cast<int>(x), height - 1 - static_cast<int>(y), 1);
    g->bitmaps.Append(&s);
  };
  auto font = MakeTestFont(false);
  strike(font->GetGlyph(1), 12, a12, 1, 7, 7);
  strike(font->GetGlyph(1), 16, a16, 1, 10, 10);
  strike(font->GetGlyph(2), 12, b12, 2, 5, 7);
  BuildResult r = BuildToMemory(font.get(), TTB_UNICODE | TTB_BITMAPS);
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(r.messages.empty());
  const std::string path = testsupport::WriteTemp(r.bytes);
  EXPECT_EQ(testsupport::OtsProblems(path), "");
  testsupport::InkFace face(path);
  ASSERT_TRUE(face.ok());
  struct Case {
    int glyph, ppem;
    const std::vector<std::string>* rows;
    int left, top, advance;
  } cases[] = {{1, 12, &a12, 1, 7, 7}, {1, 16, &a16, 1, 10, 10}, {2, 12, &b12, 2, 5, 7}};
  for (const Case& c : cases) {
    testsupport::InkFace::Strike s;
    ASSERT_TRUE(face.EmbeddedBitmap(c.glyph, c.ppem, &s)) << c.glyph << " at " << c.ppem;
    EXPECT_EQ(s.rows, *c.rows);
    EXPECT_EQ(s.left, c.left);
    EXPECT_EQ(s.top, c.top);
    EXPECT_EQ(s.advance, c.advance);
  }
  testsupport::InkFace::Strike none;
  EXPECT_FALSE(face.EmbeddedBitmap(2, 16, &none));  // B has no 16 ppem strike
  std::remove(path.c_str());
}

// Reads a big-endian 16-bit value of a raw table.
int Be16(const OTF_BINARY_TABLE* t, uint32_t at) {
  return static_cast<int16_t>((t->block[at] << 8) | t->block[at + 1]);
}

TEST(TrueTypeBuild, RawVerticalTablesTrimTheLongMetrics) {
  struct Case {
    std::vector<int> advances;
    int longMetrics;
  } cases[] = {{{1000, 1000, 1000, 1000}, 1}, {{500, 1000, 1000, 1000}, 2}, {{1000, 1000, 900, 900}, 3}};
  for (const Case& c : cases) {
    FONT font(1);
    font.info.unitsPerEm = 1000;
    font.tt.unitsPerEm = 1000;
    font.tt.typoAscender = 880;
    std::vector<std::string> names;
    for (size_t i = 0; i < c.advances.size(); ++i) {
      const std::string name = "g" + std::to_string(i);
      GLYPH* g = MakeGlyph(name.c_str(), 500, i == 0 ? std::vector<std::vector<P>>{} : std::vector<std::vector<P>>{Square(0, 0, 100, 700)});
      g->Metrics(0).y = 880;
      g->VerticalEnd(0) = static_cast<int16_t>(880 - c.advances[i]);
      font.AppendGlyph(g);
      names.push_back(name);
    }
    TTF_FILE_RAM stream;
    TTF_BUILDER builder(&stream);
    OTF_BINARY_TABLE *vhea = nullptr, *vmtx = nullptr, *vorg = nullptr;
    ASSERT_EQ(builder.BuildVerticalTables(&font, names, &vhea, &vmtx, &vorg), 1);
    std::unique_ptr<OTF_BINARY_TABLE> a(vhea), b(vmtx), v(vorg);
    EXPECT_EQ(vhea->length, 36u);
    EXPECT_EQ(Be16(vhea, 34), c.longMetrics);
    EXPECT_EQ(vmtx->length, 4u * c.longMetrics + 2u * (c.advances.size() - c.longMetrics));
    EXPECT_EQ(Be16(vmtx, 0), c.advances[0]);
    EXPECT_EQ(Be16(vmtx, 2), 880);  // an empty glyph: top side bearing = origin
    EXPECT_EQ(vorg->length, 8u);    // no glyph with a special origin
    EXPECT_EQ(Be16(vorg, 4), 880);
    EXPECT_EQ(Be16(vhea, 4), 500);
    EXPECT_EQ(Be16(vhea, 6), -500);
  }
}

TEST(TrueTypeBuild, RefusedFontsWriteNothing) {
  struct Case {
    const char* what;
    void (*change)(FONT*);
    const char* message;
  } cases[] = {
      {"em 0", [](FONT* f) { f->info.unitsPerEm = 0; }, "em (0)"},
      {"em 20000", [](FONT* f) { f->info.unitsPerEm = 20000; }, "em (20000)"},
      {"coordinates", [](FONT* f) {
         f->info.reservedAngle = 45.0;
         f->AppendGlyph(MakeGlyph("far", 500, {Square(0, 0, 20000, 20000)}));
       }, "leaves 16 bits"},
  };
  for (const Case& c : cases) {
    auto font = MakeTestFont(false);
    c.change(font.get());
    BuildResult r = BuildToMemory(font.get(), TTB_UNICODE | TTB_SLANT);
    EXPECT_EQ(r.status, kTtBuildRefused) << c.what;
    EXPECT_TRUE(r.bytes.empty()) << c.what;
    ASSERT_FALSE(r.messages.empty()) << c.what;
    EXPECT_EQ(r.messages.back().rfind("[ERROR] ", 0), 0u) << r.messages.back();
    EXPECT_NE(r.messages.back().find(c.message), std::string::npos) << r.messages.back();
  }
  // More than 65,535 output glyphs (the private area's included).
  auto font = MakeTestFont(false);
  std::vector<int32_t> list(60001, 1);
  list[0] = 60000;
  BuildResult r = BuildToMemory(font.get(), TTB_UNICODE | TTB_PRIVATE_AREA, nullptr, list.data());
  EXPECT_EQ(r.status, kTtBuildRefused);
  EXPECT_TRUE(r.bytes.empty());
  // A TrueType em of 0 takes the FONT's em.
  font->tt.unitsPerEm = 0;
  r = BuildToMemory(font.get(), TTB_UNICODE);
  EXPECT_EQ(r.status, 0);
}

// The first four bytes of a table of an sfnt in memory, 0 when absent.
uint32_t TableVersion(const std::vector<uint8_t>& font, const char* tag) {
  auto u32 = [&](size_t at) {
    return at + 4 <= font.size() ? (uint32_t(font[at]) << 24) | (uint32_t(font[at + 1]) << 16) | (uint32_t(font[at + 2]) << 8) | font[at + 3] : 0u;
  };
  const size_t tables = font.size() >= 6 ? (size_t(font[4]) << 8 | font[5]) : 0;
  for (size_t i = 0; i < tables; ++i)
    if (std::memcmp(font.data() + 12 + 16 * i, tag, 4) == 0) return u32(u32(12 + 16 * i + 8));
  return 0;
}

TEST(TrueTypeBuild, TooManyCustomNamesForPostTwo) {
  // A post 2.0 table indexes 65,277 custom names after the standard ones:
  // one more writes post 3.0 and says so.
  for (int count : {1000, 65278}) {
    FONT font(1);
    font.info.unitsPerEm = 1000;
    font.tt.unitsPerEm = 1000;
    font.glyphs.Reserve(count + 1);  // the list grows 64 entries at a time otherwise
    font.AppendGlyph(MakeGlyph(".notdef", 500, {}));
    for (int i = 0; i < count; ++i) font.AppendGlyph(MakeGlyph(("n" + std::to_string(i)).c_str(), 500, {}));
    BuildResult r = BuildToMemory(&font, TTB_KEEP_ORDER);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(TableVersion(r.bytes, "post"), count > 65277 ? 0x00030000u : 0x00020000u) << count;
    EXPECT_EQ(r.messages.size(), count > 65277 ? 1u : 0u);
  }
}

TEST(TrueTypeBuild, CancelAtGlyphTenWritesNothing) {
  auto font = MakeTestFont(false);
  for (int i = 0; i < 20; ++i) font->AppendGlyph(MakeGlyph(("g" + std::to_string(i)).c_str(), 500, {Square(0, 0, 9, 9)}));
  std::vector<intptr_t> seen;
  auto progress = [](void* context, int32_t kind, intptr_t value) -> int {
    auto* s = static_cast<std::vector<intptr_t>*>(context);
    if (kind == 1) s->push_back(value);
    return kind == 1 && value == 10 ? 1 : 0;
  };
  BuildResult r = BuildToMemory(font.get(), TTB_UNICODE, nullptr, nullptr, {}, progress, &seen);
  EXPECT_EQ(r.status, kTtBuildCancelled);
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_EQ(seen, (std::vector<intptr_t>{0, 5, 10}));
}

// The layout step's compile starts before the glyph loop and runs in the
// kit's process beside it.  The report still tells the glyphs' lines
// first and the compile's after them, as the steps come; a build refused
// in the glyph loop abandons the compile under way (the kit's process is
// ended) and leaves no work folder behind.
TEST(TrueTypeBuild, TheLayoutCompileRunsBesideTheGlyphLoop) {
  std::string makeotf;
  KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  char folder[] = "/tmp/kip_layoutahead_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const char* tmp = std::getenv("TMPDIR");
  const std::string savedTmp = tmp != nullptr ? tmp : "";
  ::setenv("TMPDIR", folder, 1);  // the build's work folders go here

  auto font = MakeTestFont(false);
  const int first = font->GlyphCount();
  for (int i = 0; i < 40; ++i) {
    // "k+7" cannot be named in feature text; every ninth glyph has a
    // negative advance, which the glyph loop reports.
    const std::string name = i == 7 ? "k+7" : "k" + std::to_string(i);
    font->AppendGlyph(MakeGlyph(name.c_str(), i % 9 == 4 ? -20 : 500, {Square(0, 0, 50, 60)}));
  }
  for (int l = 0; l < 40; ++l)
    for (int r = 0; r < 40; r += 3) font->GetGlyph(first + l)->SetKernPair(first + r, -(1 + (l + r) % 30), 0, 1);
  BuildResult built = BuildToMemory(font.get(), TTB_UNICODE | TTB_LAYOUT);
  ASSERT_EQ(built.status, 0);
  EXPECT_NE(TableVersion(built.bytes, "GPOS"), 0u);
  size_t lastNegative = 0, negatives = 0, standIns = built.messages.size();
  for (size_t i = 0; i < built.messages.size(); ++i) {
    if (built.messages[i].find("negative advance") != std::string::npos) lastNegative = i, ++negatives;
    if (built.messages[i].find("cannot be named in feature text") != std::string::npos) standIns = i;
  }
  EXPECT_EQ(negatives, 4u);
  ASSERT_LT(standIns, built.messages.size());
  EXPECT_LT(lastNegative, standIns);

  font->info.reservedAngle = 45.0;
  font->AppendGlyph(MakeGlyph("far", 500, {Square(0, 0, 20000, 20000)}));
  const BuildResult refused = BuildToMemory(font.get(), TTB_UNICODE | TTB_LAYOUT | TTB_SLANT);
  EXPECT_EQ(refused.status, kTtBuildRefused);
  EXPECT_TRUE(refused.bytes.empty());
  for (const std::string& m : refused.messages) EXPECT_EQ(m.find("feature text"), std::string::npos) << m;

  if (savedTmp.empty())
    ::unsetenv("TMPDIR");
  else
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
  const bool empty = ::rmdir(folder) == 0;
  EXPECT_TRUE(empty) << "a work folder was left in " << folder;
  if (!empty) std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

// Aligns the extremes of every glyph but those named "x...", which get no
// commands (and a report line each).
void AlignExtremesUnlessX(void* context, TTH_INTERPRETER& in, GLYPH& glyph) {
  if (glyph.GetName() != nullptr && glyph.GetName()[0] == 'x') return;
  testsupport::AlignExtremesMaker(context, in, glyph);
}

// Builds the font on the calling thread alone and on four, each build
// cancelled at glyph 100: both stop there, the one on four threads writes
// nothing, and both tell the same lines and the same progress.
void ExpectTheSameCancelOnOneAndFourThreads(FONT* font, uint32_t options) {
  struct Seen {
    std::vector<intptr_t> at;
  } seenOne, seenFour;
  auto cancelAt100 = [](void* context, int32_t kind, intptr_t value) -> int {
    if (kind == 1) static_cast<Seen*>(context)->at.push_back(value);
    return kind == 1 && value == 100 ? 1 : 0;
  };
  const BuildResult cancelledOne = BuildToMemory(font, options, nullptr, nullptr, {}, cancelAt100, &seenOne, 1);
  const BuildResult cancelledFour = BuildToMemory(font, options, nullptr, nullptr, {}, cancelAt100, &seenFour, 4);
  EXPECT_EQ(cancelledOne.status, kTtBuildCancelled);
  EXPECT_EQ(cancelledFour.status, kTtBuildCancelled);
  EXPECT_TRUE(cancelledFour.bytes.empty());
  EXPECT_EQ(cancelledFour.messages, cancelledOne.messages);
  EXPECT_EQ(seenFour.at, seenOne.at);
}

// The glyph loop hints on several threads and stores in glyph order: the
// font and the report are those of the loop on the calling thread alone,
// with the conversion's report lines (negative advances) and the
// hinting's (glyphs given no commands) interleaved as they come; device
// widths, boxes and maxp's limits are the same.  A cancel while glyphs
// are hinted ahead stops at the same glyph and writes nothing.
TEST(TrueTypeBuild, HintingThreadsGiveTheFontAndReportOfOneThread) {
  auto font = MakeTestFont(false);
  for (int i = 0; i < 150; ++i) {
    const std::string name = (i % 7 == 3 ? "x" : "g") + std::to_string(i);
    const auto s = static_cast<int16_t>(10 + 3 * i);
    font->AppendGlyph(MakeGlyph(name.c_str(), i % 11 == 5 ? -20 : 600,
                                {Square(0, 0, s, static_cast<int16_t>(s + 50)), Square(static_cast<int16_t>(s + 20), -40, 590, 30)},
                                {static_cast<uint32_t>(0x21 + i)}));
  }
  font->tt.sizeListB = {9, 12, 16, 24};
  font->tt.flags |= 0x20000;  // write VDMX
  TthGenerationServices services;
  services.makeCommands = AlignExtremesUnlessX;
  const TthGenerationServices previous = InstallTthGenerationServices(services);
  const uint32_t options = TTB_UNICODE | TTB_HINTING | TTB_AUTOHINT;
  const BuildResult one = BuildToMemory(font.get(), options, nullptr, nullptr, {}, nullptr, nullptr, 1);
  const BuildResult four = BuildToMemory(font.get(), options, nullptr, nullptr, {}, nullptr, nullptr, 4);
  ExpectTheSameCancelOnOneAndFourThreads(font.get(), options);
  InstallTthGenerationServices(previous);

  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(four.status, 0);
  EXPECT_EQ(testsupport::WithoutClock(four.bytes), testsupport::WithoutClock(one.bytes));
  EXPECT_EQ(four.messages, one.messages);
  // The case is what it claims: both kinds of line, interleaved.
  size_t firstNegative = one.messages.size(), lastUnhinted = 0, unhinted = 0;
  for (size_t i = 0; i < one.messages.size(); ++i) {
    if (one.messages[i].find("negative advance") != std::string::npos) firstNegative = std::min(firstNegative, i);
    if (one.messages[i].find("the autohinter made no commands") != std::string::npos) {
      lastUnhinted = i;
      ++unhinted;
    }
  }
  EXPECT_EQ(unhinted, 21u);
  EXPECT_LT(firstNegative, lastUnhinted);
  EXPECT_NE(TableVersion(one.bytes, "VDMX"), 0u);
}

// Without hinting, a large font's glyphs are converted over the
// processors and stored in glyph order: the font and the report are those
// of the loop on the calling thread alone (kept records, composites kept,
// decomposed or naming a missing glyph, vertical metrics measured through
// components, negative advances reported), and a cancel or a refusal
// while glyphs are converted ahead stops at the same glyph and writes
// nothing.
TEST(TrueTypeBuild, GlyphsConvertedOverTheProcessorsGiveTheFontAndReportOfOneThread) {
  struct Spread {
    Spread() { SetSpreadGlyphsFrom(64); }
    ~Spread() { SetSpreadGlyphsFrom(0); }
  } spread;
  auto font = MakeTestFont(false);
  GiveAKeptRecord(font.get(), 1);
  for (int i = 0; i < 240; ++i) {
    const std::string name = "g" + std::to_string(i);
    const auto s = static_cast<int16_t>(10 + 2 * i);
    // Every fifth glyph a composite of the glyph before it, with contours
    // of its own or none; kept, or decomposed at scale 3, or naming a
    // glyph the font lacks.
    const bool composite = i % 5 == 2, outline = !composite || i % 2 == 1;
    std::vector<std::vector<P>> contours;
    if (outline) contours = {{{s, 0, 'm'}, {400, 0}, {500, 300, 'c'}, {400, 500}, {s, 500}}, Square(0, -40, s, 30)};
    GLYPH* g = MakeGlyph(name.c_str(), i % 13 == 6 ? -30 : 600, contours, {static_cast<uint32_t>(0x100 + i)});
    if (composite) {
      g->components = new COMPONENTLIST();
      COMPONENT c;
      c.glyph = i % 4 == 0 ? 5000 : font->GlyphCount() - 1;
      c.offset[0] = SPOINT(static_cast<int16_t>(i), 7);
      if (i % 3 == 0) c.scale[0][0] = 3.0;
      g->components->Append(&c);
    }
    if (i % 4 == 1) g->Metrics(0).y = 880;  // a vertical origin: its box is measured
    font->AppendGlyph(g);
  }
  font->tt.sizeListB = {9, 12, 16, 24};
  font->tt.flags |= kTtWriteVertical;
  const uint32_t options = TTB_UNICODE | TTB_HINTING | TTB_KEEP_INSTRUCTIONS | TTB_COMPOSITE_WIDTHS;
  const BuildResult one = BuildToMemory(font.get(), options, nullptr, nullptr, {}, nullptr, nullptr, 1);
  const BuildResult four = BuildToMemory(font.get(), options, nullptr, nullptr, {}, nullptr, nullptr, 4);
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(four.status, 0);
  EXPECT_EQ(testsupport::WithoutClock(four.bytes), testsupport::WithoutClock(one.bytes));
  EXPECT_EQ(four.messages, one.messages);
  size_t negatives = 0, missing = 0;
  for (const std::string& m : one.messages) {
    negatives += m.find("negative advance") != std::string::npos;
    missing += m.find("refers to a glyph the font lacks") != std::string::npos;
  }
  EXPECT_EQ(negatives, 18u);
  EXPECT_GT(missing, 0u);

  ExpectTheSameCancelOnOneAndFourThreads(font.get(), options);

  // A glyph in the middle whose slanted points leave 16 bits.
  font->info.reservedAngle = 45.0;
  GLYPH** slot = font->glyphs.At(121);
  delete *slot;
  *slot = MakeGlyph("far", 500, {Square(0, 0, 20000, 20000)}, {0x61});
  const BuildResult refusedOne = BuildToMemory(font.get(), options | TTB_SLANT, nullptr, nullptr, {}, nullptr, nullptr, 1);
  const BuildResult refusedFour = BuildToMemory(font.get(), options | TTB_SLANT, nullptr, nullptr, {}, nullptr, nullptr, 4);
  EXPECT_EQ(refusedOne.status, kTtBuildRefused);
  EXPECT_EQ(refusedFour.status, kTtBuildRefused);
  EXPECT_TRUE(refusedFour.bytes.empty());
  EXPECT_EQ(refusedFour.messages, refusedOne.messages);
  ASSERT_FALSE(refusedOne.messages.empty());
  EXPECT_NE(refusedOne.messages.back().find("\"far\": a coordinate leaves 16 bits"), std::string::npos)
      << refusedOne.messages.back();
}

// With KIP_WRITE_FUZZ_SEEDS naming a folder, writes seeds of
// tt_build_fuzzer there: option byte, em, glyph count, the TrueType
// settings and the glyph bodies of the test fonts.
TEST(TrueTypeBuild, WriteFuzzSeeds) {
  const char* folder = std::getenv("KIP_WRITE_FUZZ_SEEDS");
  if (folder == nullptr) return;
  auto save = [folder](const std::string& name, int options, FONT* font, size_t cut) {
    BYTESTREAM s;
    s.Allocate(256);
    s.SetGrowable(true);
    font->tt.WriteTaggedBlock(&s);
    for (int g = 0; g < font->GlyphCount(); ++g) WriteGlyphBody(font->GetGlyph(g), &s);
    std::vector<uint8_t> bytes{static_cast<uint8_t>(options), static_cast<uint8_t>(font->info.unitsPerEm >> 8),
                               static_cast<uint8_t>(font->info.unitsPerEm & 0xFF), static_cast<uint8_t>(font->GlyphCount())};
    bytes.insert(bytes.end(), s.Data(), s.Data() + s.Tell());
    if (cut > 0) bytes.resize(bytes.size() - std::min(cut, bytes.size() - 4));
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  auto font = MakeTestFont();
  GiveAKeptRecord(font.get(), 4);
  font->GetGlyph(4)->SetKernPair(5, -40, 0, 1);
  font->tt.programs[1] = {0xB0, 0x00, 0x2C, 0x2D};
  save("standard_glyphs", 0, font.get(), 0);
  save("kern_keep_order", 1, font.get(), 0);
  save("kept_instructions", 2, font.get(), 0);
  save("kept_instructions_slant", 3, font.get(), 0);
  save("spacer", 5, font.get(), 0);
  save("truncated", 2, font.get(), 40);
  auto cubic = MakeTestFont(false);
  cubic->AppendGlyph(MakeGlyph("O", 600, {{{100, 0, 'm'}, {500, 0}, {500, 300, 'c'}, {400, 500}, {300, 500}, {200, 500, 'c'}, {100, 300}, {100, 0}}}, {0x4F}));
  save("cubic", 0, cubic.get(), 0);
}

}  // namespace
}  // namespace eng
