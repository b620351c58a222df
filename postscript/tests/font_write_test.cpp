// The editor's PostScript program writer: charstring and Type 3 numbers,
// the output grid, fields, notices, and whole programs of NimbusSans run by
// Ghostscript against FreeType's rendering of the source, read back by the
// font reader and decoded by t1disasm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kip/encodings/encodings.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/startup.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/font_write.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/output_scale.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/stream_text.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

namespace fs = std::filesystem;

std::vector<int> BytesFontWrite(const std::string& s) {
  std::vector<int> out;
  for (unsigned char c : s) out.push_back(c);
  return out;
}

// The value a Type 3 byte string leaves, as the procedure set computes it
// (numbers, m17 with the scaling switch, "100 mul add").
double RunType3Numbers(const std::string& bytes, bool scaling) {
  std::vector<double> stack;
  for (unsigned char b : bytes) {
    if (b < 200) {
      stack.push_back(b - 100.0);
    } else if (b <= 232) {
      const int k = b - 216;
      if (scaling) {
        const double h = stack.back();
        stack.pop_back();
        const double a = stack.back();
        stack.pop_back();
        stack.push_back((a + 100 * h) * std::pow(2.0, k));
      } else {
        stack.back() += 100.0 * k;
      }
    } else if (b == 249) {
      const double h = stack.back();
      stack.pop_back();
      stack.back() += 100 * h;
    }
  }
  return stack.size() == 1 ? stack[0] : NAN;
}

TEST(CharStringNumbers, EncodingTable) {
  const std::vector<std::pair<int32_t, std::vector<int>>> cases = {
      {107, {246}},   {108, {247, 0}},   {1131, {250, 255}},         {-107, {32}},
      {-108, {251, 0}}, {1132, {255, 0, 0, 4, 108}}, {-1132, {255, 255, 255, 251, 148}}};
  for (const auto& [v, want] : cases) {
    std::string out;
    PutCharStringNumber(&out, v);
    EXPECT_EQ(BytesFontWrite(out), want) << v;
  }
  std::string cmd;
  PutCharStringCommand(&cmd, 18);  // hstem3
  PutCharStringCommand(&cmd, 10);  // hsbw
  EXPECT_EQ(BytesFontWrite(cmd), (std::vector<int>{12, 2, 13}));
}

TEST(Type3Numbers, CompressedBytes) {
  const std::vector<std::pair<int32_t, std::vector<int>>> cases = {
      {1234, {134, 228}}, {5000, {100, 150, 249}}, {-150, {50, 215}}, {99, {199}}, {-99, {1}}, {0, {100}}};
  for (const auto& [v, want] : cases) {
    std::string out;
    PutType3Number(&out, v);
    EXPECT_EQ(BytesFontWrite(out), want) << v;
    EXPECT_EQ(RunType3Numbers(out, false), v);
  }
  for (int32_t v : {-32768, -1599, 1600, 123456, 32767}) {
    std::string out;
    PutType3Number(&out, v);
    EXPECT_EQ(RunType3Numbers(out, false), v) << v;
  }
  // Scaled numbers keep four significant digits.
  for (double v : {0.5, -0.25, 1.0 / 3, 12.75, 150.5, -1234.5678, 2000.0, 0.0001}) {
    std::string out;
    PutType3Fixed(&out, DoubleToFixed(v));
    const double got = RunType3Numbers(out, true);
    EXPECT_NEAR(got, FixedToDouble(DoubleToFixed(v)), std::max(1e-4, std::fabs(v) * 2e-4)) << v;
  }
  std::string whole;
  PutType3Fixed(&whole, 42 * 65536);
  EXPECT_EQ(BytesFontWrite(whole), (std::vector<int>{142}));
}

TEST(OutputScale, SnapAtEm125) {
  SetOutputScale(8 * 65536);  // em 125 written at 1000
  EXPECT_EQ(FixToOutputUnits(DoubleToFixed(0.0625)), 0);
  EXPECT_EQ(FixToOutputUnits(DoubleToFixed(0.0626)), 1);
  EXPECT_EQ(OutputSnap(DoubleToFixed(0.0625)), 0);
  EXPECT_EQ(OutputSnap(DoubleToFixed(0.0626)), 65536 / 8);
  EXPECT_EQ(OutputSnap(DoubleToFixed(-3.3)), DoubleToFixed(-26 / 8.0));
  SetOutputScale(65536);
}

TEST(Notices, ScrambledTextReadsBack) {
  for (const std::string& text : std::vector<std::string>{"Copyright (c) 2026 Someone", "", std::string("a\xff\x01z", 4)}) {
    EXPECT_EQ(DecodeNoticeLine(ScrambleNotice(text)), text);
  }
  EXPECT_EQ(CleanPSName("a b(c)/{d}%<>[]"), "abcd");
  EXPECT_EQ(CleanPSName(std::string(200, 'x')).size(), 127u);
}

// ---- whole programs ----

class FontWriteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallModelClasses();
    InitShippedEncodings();
    InstallPostScriptClasses();
    BuildStandardEncodingLiterals();
    InstallFontReadClasses();
    MStreamSetLineEnd(kLineEndLF);
    char pattern[] = "/tmp/kip_font_write_XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  static void TearDownTestSuite() {
    if (std::getenv("KIP_KEEP_TEST_OUTPUT")) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  static Obj ReadFile(const std::string& path) {
    Obj font = nullptr;
    const CaughtFailure caught = CatchFailure([&] {
      Obj stream = ObjectRetain(NewFileStreamForPath(path));
      struct Release {
        Obj o;
        ~Release() {
          CatchFailure([&] { Send<sel::MStreamClose_t>(o); });
          ObjectRelease(o);
        }
      } release{stream};
      Send<sel::MStreamOpen_t>(stream, kOpenRead);
      font = PSFontRead(stream);
      if (font) ObjectRetain(font);
    });
    EXPECT_FALSE(caught.failed) << path << " failed with " << caught.code;
    return font;
  }

  static std::string Nimbus() {
    std::string package;
    const std::string path = testing::FindFont("NimbusSans-Regular.t1", &package);
    return path;
  }

  static std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Ghostscript's coverage of each named glyph of the program (0-16 a pixel).
  static std::map<std::string, std::vector<uint8_t>> GhostscriptGlyphs(const std::string& program,
                                                                       const std::vector<std::string>& names) {
    std::map<std::string, std::vector<uint8_t>> out;
    // The list goes into the oracle cache's folder, named by its contents so
    // that the same question keeps one cache key: the program may be a
    // system font, whose folder is not the test's to write in.
    std::string listText;
    for (const std::string& n : names) listText += n + "\n";
    const std::string list = testing::OracleCacheFile("glyph-list", listText, ".names");
    const std::string script = KIP_SOURCE_DIR "/postscript/tests/support/gs_glyphs.py";
    std::string text, error;
    const bool ok = testing::CachedOracleRun(std::string(testing::Python()) + " " + script + " '" + program + "' '" +
                                                 list + "'",
                                             {script, program, list}, &text, &error);
    EXPECT_TRUE(ok) << error;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      std::vector<uint8_t> cover;
      for (size_t i = tab + 1; i < line.size(); ++i) {
        const char c = line[i];
        const int v = c == 'g' ? 16 : (c >= 'a' ? c - 'a' + 10 : c - '0');
        cover.push_back(static_cast<uint8_t>(v * 255 / 16));
      }
      out[line.substr(0, tab)] = cover;
    }
    return out;
  }

  struct Comparison {
    double worst = 1;         // against Ghostscript's rendering of the source
    std::string worstName;
    double below = 0;         // share of glyphs under 0.98
    double meanFreeType = 1;  // against FreeType's rendering of the source
  };
  // Every glyph of the program against the source font at 48 px: the
  // source as Ghostscript runs it (one rasteriser, so differences are the
  // program's) and as FreeType draws it.
  static Comparison CompareWithSource(const std::string& program, const std::string& source,
                                      const std::vector<std::string>& names, const std::string& gsReference = "") {
    Comparison c;
    const auto rendered = GhostscriptGlyphs(program, names);
    const auto reference = GhostscriptGlyphs(gsReference.empty() ? source : gsReference, names);
    testing::FreeTypeArea area(source);
    EXPECT_TRUE(area.ok());
    std::map<std::string, int> indexOf;
    for (int i = 0; i < area.GlyphCount(); ++i) indexOf[area.GlyphName(i)] = i;
    double sum = 0;
    int count = 0;
    for (const std::string& n : names) {
      const auto it = rendered.find(n);
      EXPECT_NE(it, rendered.end()) << n;
      const auto ref = reference.find(n);
      if (it == rendered.end() || ref == reference.end()) continue;
      const double iou = testing::InkIoU(ref->second, it->second);
      if (iou < 0.98) c.below += 1.0 / static_cast<double>(names.size());
      if (iou < c.worst) {
        c.worst = iou;
        c.worstName = n;
      }
      if (!indexOf.count(n)) continue;
      sum += testing::InkIoU(area.Render(indexOf[n], 48.0 / area.UnitsPerEm(), 8, 16, 80, 80), it->second);
      ++count;
    }
    c.meanFreeType = count ? sum / count : 0;
    return c;
  }

  // The output names of every used character of the font.
  static std::vector<std::string> OutputNames(Obj font) {
    std::vector<std::string> names;
    Obj chars = TagDictGet(font, tag::chars);
    Send<sel::LODictForAll_t>(
        chars,
        [](int32_t key, Obj ch, intptr_t argument, Obj) {
          if (!ch || !CharIsUsed(ch, nullptr)) return;
          const std::string n = OutputGlyphName(key);
          if (n != ".notdef") reinterpret_cast<std::vector<std::string>*>(argument)->push_back(n);
        },
        reinterpret_cast<intptr_t>(&names), false);
    return names;
  }

  static std::string folder_;
};
std::string FontWriteTest::folder_;

TEST_F(FontWriteTest, Type3OfNimbusSansInThreeFormsRendersAsTheSource) {
  const std::string source = Nimbus();
  if (source.empty()) GTEST_SKIP() << "fonts-urw-base35";
  if (testing::FindTool("gs").empty()) {
    if (testing::OraclesRequired()) FAIL() << testing::MissingText("gs", "ghostscript");
    GTEST_SKIP();
  }
  Obj font = ReadFile(source);
  ASSERT_NE(font, nullptr);
  // Ghostscript hints a Type 1 font and fills a Type 3 glyph as it is: the
  // glyphs are compared with the font's outlines as an unhinted Type 1
  // program (which the Type 1 test compares with the source).
  PSFontOutputSetup(font, 1000, kPSKindMMRaw);
  EncodingSetDefault(1000);
  const std::string unhinted = Write("nimbus_unhinted.pfa", PSFontProgram(font, kPSKindMMRaw));
  const std::vector<std::pair<uint32_t, const char*>> forms = {
      {kPSType3Dialog, "Kip4.0"}, {kPSType3Dialog | kPSType3Uncompressed, "Kip4.0U"},
      {kPSType3Dialog | kPSType3Absolute, "Kip4.0A"}};
  for (const auto& [flags, procSet] : forms) {
    PSFontOutputSetup(font, 1000, 0);
    const std::string program = PSFontProgram(font, flags);
    EXPECT_NE(program.find(std::string("userdict/") + procSet + " known"), std::string::npos);
    const std::vector<std::string> names = OutputNames(font);
    ASSERT_GT(names.size(), 200u);
    const std::string path = Write("nimbus_" + std::to_string(flags) + ".ps", program);
    const Comparison c = CompareWithSource(path, source, names, unhinted);
    // A filled path and a font glyph can fall on either side of a pixel
    // row's sampling point at a shared edge: the small accents differ by
    // that row.
    EXPECT_LE(c.below, 0.08) << procSet;
    EXPECT_GE(c.worst, 0.9) << procSet << " " << c.worstName;
    EXPECT_GE(c.meanFreeType, 0.97) << procSet;

    // The reader takes the compressed forms back as Type 3 fonts of
    // generation 4: the same widths.
    if (flags & kPSType3Uncompressed) continue;
    Obj back = ReadFile(path);
    ASSERT_NE(back, nullptr) << procSet;
    Obj a = TagDictGet(font, tag::chars), b = TagDictGet(back, tag::chars);
    int compared = 0;
    for (int code : {'A', 'a', 'g', 'W', '0', ' '}) {
      if (!LODictKnown(a, code) || !LODictKnown(b, code)) continue;
      EXPECT_EQ(TagDictGetLong(LODictGet(a, code), tag::width), TagDictGetLong(LODictGet(b, code), tag::width))
          << procSet << " " << code;
      ++compared;
    }
    EXPECT_GE(compared, 5) << procSet;
    ObjectRelease(back);
  }
  ObjectRelease(font);
}

TEST_F(FontWriteTest, Type1ProgramInPfbAndRawFormsDecodesAndRenders) {
  const std::string source = Nimbus();
  if (source.empty()) GTEST_SKIP() << "fonts-urw-base35";
  Obj font = ReadFile(source);
  ASSERT_NE(font, nullptr);
  for (uint32_t kind : {kPSKindMMPfb, kPSKindMMRaw, kPSKindPfa}) {
    PSFontOutputSetup(font, 1000, kind | kPSType1Hints);
    EncodingSetDefault(1000);
    const std::string program = PSFontProgram(font, kind | kPSType1Hints);
    const std::string path = Write("nimbus_t1_" + std::to_string(kind) + (kind == kPSKindMMPfb ? ".pfb" : ".pfa"),
                                   program);
    if (kind == kPSKindMMPfb) {
      // Segments: ASCII, binary, ASCII (line end, zeros, cleartomark), end.
      ASSERT_GE(program.size(), 24u);
      size_t at = 0;
      std::vector<int> types;
      std::vector<uint32_t> lengths;
      while (at + 2 <= program.size() && static_cast<uint8_t>(program[at]) == 0x80) {
        const int type = static_cast<uint8_t>(program[at + 1]);
        types.push_back(type);
        if (type == 3) break;
        uint32_t n = 0;
        for (int k = 0; k < 4; ++k) n |= static_cast<uint32_t>(static_cast<uint8_t>(program[at + 2 + k])) << (8 * k);
        lengths.push_back(n);
        at += 6 + n;
      }
      EXPECT_EQ(types, (std::vector<int>{1, 2, 1, 3}));
      EXPECT_EQ(at + 2, program.size());
      ASSERT_EQ(lengths.size(), 3u);
      const std::string trailer = program.substr(program.size() - 2 - lengths[2], lengths[2]);
      EXPECT_EQ(trailer.substr(0, 1), "\n");
      EXPECT_NE(trailer.find(std::string(64, '0')), std::string::npos);
      EXPECT_EQ(trailer.substr(trailer.size() - 23), "cleartomark{restore}if\n");
    } else {
      // VMusage: the length (halved for hexadecimal text) plus 1024 over
      // seven blanks.
      const size_t at = program.find("%%VMusage: 1024 ");
      ASSERT_NE(at, std::string::npos);
      const long usage = std::atol(program.substr(at + 16, 7).c_str());
      EXPECT_EQ(usage, static_cast<long>(kind == kPSKindPfa ? program.size() / 2 : program.size()) + 1024);
    }
    if (!testing::FindTool("t1disasm").empty()) {
      bool ok = false;
      const std::string text = testing::RunCommand("t1disasm '" + path + "' 2>&1", &ok);
      EXPECT_TRUE(ok) << text.substr(0, 400);
      EXPECT_NE(text.find("/CharStrings"), std::string::npos);
      EXPECT_NE(text.find("hsbw"), std::string::npos);
      EXPECT_NE(text.find("/A {"), std::string::npos);
    }
    if (!testing::FindTool("gs").empty()) {
      // Ghostscript runs a program, not segments: the PFB's parts joined.
      std::string runnable = path;
      if (kind == kPSKindMMPfb) {
        std::string joined;
        for (size_t at = 0; at + 6 <= program.size() && static_cast<uint8_t>(program[at + 1]) != 3;) {
          uint32_t n = 0;
          for (int k = 0; k < 4; ++k) n |= static_cast<uint32_t>(static_cast<uint8_t>(program[at + 2 + k])) << (8 * k);
          joined += program.substr(at + 6, n);
          at += 6 + n;
        }
        runnable = Write("nimbus_t1_joined.pfa", joined);
      }
      const Comparison c = CompareWithSource(runnable, source, OutputNames(font));
      EXPECT_GE(c.worst, 0.99) << kind << " " << c.worstName;
      EXPECT_GE(c.meanFreeType, 0.97) << kind;
    }
    // FreeType reads it and its glyphs draw as the source's.
    testing::FreeTypeArea written(path), original(source);
    ASSERT_TRUE(written.ok()) << kind;
    double worst = 1;
    std::string worstName;
    std::map<std::string, int> indexOf;
    for (int i = 0; i < original.GlyphCount(); ++i) indexOf[original.GlyphName(i)] = i;
    for (int i = 0; i < written.GlyphCount(); ++i) {
      const std::string n = written.GlyphName(i);
      if (!indexOf.count(n) || n == ".notdef") continue;
      const double iou = testing::InkIoU(written.Render(i, 0.048, 8, 16, 80, 80),
                                         original.Render(indexOf[n], 0.048, 8, 16, 80, 80));
      if (iou < worst) {
        worst = iou;
        worstName = n;
      }
    }
    EXPECT_GE(worst, 0.99) << kind << " " << worstName;
    // The reader takes its notices, names and widths back.
    Obj back = ReadFile(path);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(TagDictGetCStr(back, tag::name), "NimbusSans");  // family alone beside "Regular"
    EXPECT_EQ(TagDictGetLong(LODictGet(TagDictGet(back, tag::chars), 'W'), tag::width),
              TagDictGetLong(LODictGet(TagDictGet(font, tag::chars), 'W'), tag::width));
    ObjectRelease(back);
  }
  ObjectRelease(font);
}

// Expands one line of a template with the fields of the font.
std::string Expand(Obj font, const std::string& line) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  ExpandTemplate(
      heap, font, [&](int i) { return i == 1 ? line : std::string(); },
      [](Obj s, Obj f, int code, const std::string& rest) { return FontTemplateField(s, f, code, rest); });
  std::string out(reinterpret_cast<const char*>(HeapStreamBytes(heap)), static_cast<size_t>(HeapStreamSize(heap)));
  ObjectRelease(heap);
  return out;
}

TEST_F(FontWriteTest, FieldsOfNamesWeightsAnglesAndDroppedLines) {
  const std::string source = Nimbus();
  if (source.empty()) GTEST_SKIP() << "fonts-urw-base35";
  Obj font = ReadFile(source);
  ASSERT_NE(font, nullptr);
  PSFontOutputSetup(font, 1000, kPSKindPfb);
  TagDictRemove(font, tag::PostScriptFontName);
  TagDictPutPSString(font, tag::FamilyName, 0, "Sans");
  struct Case {
    const char* style;
    const char* fullName;
    const char* weight;
    const char* forceBold;
  };
  for (const Case& c : {Case{"Bold Italic", "Sans-BoldItalic", "Bold", "true"}, Case{"Italic", "Sans-Italic", "Medium", "false"},
                        Case{"Regular", "Sans", "Regular", "false"}, Case{"", "Sans", "Medium", "false"}}) {
    TagDictPutPSString(font, tag::StyleName, 0, c.style);
    EXPECT_EQ(Expand(font, "^2|^4|^K|^a"), std::string(c.fullName) + "|" + c.fullName + "|" + c.weight + "|" +
                                                c.forceBold + "\n")
        << c.style;
  }
  TagDictPutMReal(font, tag::ItalicAngle, 0, DoubleToFixed(-12.5));
  EXPECT_EQ(Expand(font, "/ItalicAngle ^^ def"), "/ItalicAngle -13 def\n");
  TagDictPutLong(font, tag::UniqueID, 0, 0);
  EXPECT_EQ(Expand(font, "^6/UniqueID ^; def"), "%/UniqueID 0 def\n");
  TagDictPutLong(font, tag::UniqueID, 0, 4711);
  EXPECT_EQ(Expand(font, "^6/UniqueID ^; def"), "/UniqueID 4711 def\n");
  // "^b" lines vanish with their line end in a single-master font.
  EXPECT_EQ(Expand(font, "^b/WeightVector[^g]def"), "");
  // Comment fields lose their line ends.
  // A paired parenthesis stands as it is, a lone one is escaped.
  TagDictPutPSString(font, tag::Notice, 0, "one\r\ntwo (x) y)");
  EXPECT_EQ(Expand(font, "% ^C"), "% one  two (x) y\\)\n");
  ObjectRelease(font);
}

// Field 22, the printer's sample code: bytes through the wrapping show as
// two hexadecimal digits (a blank in "< 5>" would make it the byte 0x50),
// higher codes drawn inline with the margin check; nothing without a code
// or for an unused code.
TEST_F(FontWriteTest, SampleCodeFieldShowsBytesAndDrawsHigherCodesInline) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.t1");
  Obj font = ReadFile(source);
  ASSERT_NE(font, nullptr);
  PSFontOutputSetup(font, 1000, kPSType3);
  struct Case {
    int32_t code;
    const char* text;
  };
  for (const Case& c : {Case{-1, "\n"}, Case{5, "<05> _WrapShow\n"}, Case{65, "<41> _WrapShow\n"},
                        Case{255, "<ff> _WrapShow\n"}, Case{0xFFFF, "\n"}, Case{0x10000, "\n"}}) {
    PSOutput().sampleCode = c.code;
    EXPECT_EQ(Expand(font, "^F"), c.text) << c.code;
  }
  int32_t high = -1;
  Obj glyph = nullptr;
  for (const auto& [code, ch] : FontCharactersInOrder(font))
    if (code > 255 && CharIsUsed(ch, nullptr) && TagDictGet(ch, tag::path)) {
      high = code;
      glyph = ch;
      break;
    }
  ASSERT_GT(high, 255) << "NimbusSans has glyphs past the first 256 codes";
  PSOutput().sampleCode = high;
  PSOutput().sampleGlyphCount = 7;
  const std::string drawn = Expand(font, "^F");
  EXPECT_EQ(drawn, PSInlineGlyph(glyph, true) + "\n");
  EXPECT_NE(drawn.find("_GetRM gt{_NextLine}if"), std::string::npos);
  EXPECT_NE(drawn.find("moveto"), std::string::npos);
  EXPECT_EQ(PSOutput().sampleGlyphCount, 2) << "the counter restarts at 1 and counts the glyph";
  PSOutput().sampleCode = -1;
  ObjectRelease(font);
}

TEST_F(FontWriteTest, GlyphNamesAreCleanedAlikeInEncodingAndCharStrings) {
  const std::string source = Nimbus();
  if (source.empty()) GTEST_SKIP() << "fonts-urw-base35";
  Obj font = ReadFile(source);
  ASSERT_NE(font, nullptr);
  Obj encoding = TagDictGet(font, tag::Encoding);
  ASSERT_NE(encoding, nullptr);
  PsOpPut(encoding, 'A', InternMName("A (bad)/{name}"));
  PsOpPut(encoding, 'B', InternMName(std::string(200, 'B').c_str()));
  PsOpPut(encoding, 'C', InternMName("a"));  // a second "a"
  PSFontOutputSetup(font, 1000, 0);
  const std::string program = PSFontProgram(font, kPSType3Dialog);
  EXPECT_NE(program.find("dup 65/Abadname put"), std::string::npos);
  EXPECT_NE(program.find("/Abadname<"), std::string::npos);
  EXPECT_NE(program.find("/" + std::string(127, 'B') + "<"), std::string::npos);
  EXPECT_NE(program.find("/a.1<"), std::string::npos);
  ObjectRelease(font);
}

// Components that lead back to their glyph, output ems of 16 and 16384 and a
// font without .notdef: the programs run in Ghostscript without an error.
TEST_F(FontWriteTest, CyclesExtremeEmsAndNoNotdefStillRun) {
  const std::string source = Nimbus();
  if (source.empty()) GTEST_SKIP() << "fonts-urw-base35";
  const std::string gs = testing::FindTool("gs");
  Obj font = ReadFile(source);
  ASSERT_NE(font, nullptr);
  Obj chars = TagDictGet(font, tag::chars);
  // A refers to itself; B and C to each other.
  for (const auto& [from, to] : std::vector<std::pair<int, int>>{{'A', 'A'}, {'B', 'C'}, {'C', 'B'}}) {
    Obj path = TagDictGet(LODictGet(chars, from), tag::path);
    ASSERT_NE(path, nullptr);
    Obj comp = NewCharCompPath(font, Matrix{}, to);
    CompPathAppend(path, comp);
  }
  if (LODictKnown(chars, 0)) Send<sel::LODictRemove_t>(chars, 0);
  for (int16_t em : {int16_t{16}, int16_t{1000}, int16_t{16384}}) {
    for (uint32_t flags : {kPSType3Dialog, kPSType3Dialog | kPSType3Uncompressed, kPSKindMMRaw}) {
      PSFontOutputSetup(font, (flags & kPSType3) ? em : 1000, flags);
      EncodingSetDefault(1000);
      std::string program;
      const CaughtFailure f = CatchFailure([&] { program = PSFontProgram(font, flags); });
      ASSERT_FALSE(f.failed) << em << " " << flags << ": " << f.code;
      if (gs.empty()) continue;
      const std::string path = Write("cycles.ps", program);
      bool ok = false;
      const std::string out = testing::RunCommand(
          "'" + gs + "' -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=bbox '" + path +
              "' -c '/NimbusSans findfont 50 scalefont setfont 10 10 moveto (ABCW) show showpage' 2>&1",
          &ok);
      EXPECT_TRUE(ok) << em << " " << flags << ": " << out;
      EXPECT_EQ(out.find("Error"), std::string::npos) << em << " " << flags << ": " << out;
    }
    if (em == 16384) break;
  }
  ObjectRelease(font);
}

}  // namespace
}  // namespace kip
