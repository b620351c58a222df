// The AFM, INF and PFM writers on hand-made records: the whole AFM and INF
// texts of a small font (read back by fontTools' afmLib), the encoding
// decisions, the PFM layout read field by field, and bad input (folders,
// FIFOs and missing folders as targets, long names, line breaks in texts,
// too many pairs, a German numeric locale).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/postscript/metrics_writers.h"
#include "kip/engine/postscript/pfm.h"
#include "kip/engine/postscript/t1_writer.h"
#include "kip/testing/oracles.h"
#include "metrics_support.h"

namespace eng {
namespace {

namespace metrics_writers_test {
using namespace metrics_test;

// A, B encoded at 65, 66 by the record's own encoding; Bx and zeta
// unencoded; ".notdef" and an unnamed entry.
std::unique_ptr<FONTINFO> SmallFont() {
  auto info = Record({{".notdef", 250, {0, 0, 0, 0}},
                      {"A", 600, {10, 0, 590, 700}},
                      {"B", 650, {20, 0, 600, 700}},
                      {"zeta", 500, {0, 0, 0, 0}},
                      {"Bx", 400, {0, 0, 0, 0}},
                      {nullptr, 100, {0, 0, 0, 0}}},
                     {{65, "A"}, {66, "B"}}, 0);
  AssignString(&info->fontName, "Test-Regular");
  AssignString(&info->fullName, "Test Regular");
  AssignString(&info->familyName, "Test");
  AssignString(&info->weightName, "Regular");
  AssignString(&info->copyright, "Copyright (c) Test");
  AssignString(&info->version, "001.000");
  // A line break inside a text must not start a line of its own.
  AssignString(&info->notice, "A notice\r\nEndFontMetrics");
  info->uniqueId = 123;
  info->italicAngle = -12;
  info->stemSnapHCount = 1;
  info->metrics.stemSnapH[0] = 80;
  info->stemSnapVCount = 1;
  info->metrics.stemSnapV[0] = 90;
  Kern(info.get(), 1, 2, -50);  // A B
  Kern(info.get(), 1, 5, -20);  // A and the unnamed entry: left out
  Kern(info.get(), 1, 0, -10);  // A .notdef: written by name
  Kern(info.get(), 0, 1, -5);   // .notdef is never a left glyph
  Kern(info.get(), 2, 1, 0);    // zero: no line, but B's empty line
  return info;
}

const char* kSmallAfm =
    "StartFontMetrics 2.0\n"
    "Comment Copyright Copyright (c) Test\n"
    "Comment UniqueID 123\n"
    "Comment Panose 0 0 0 0 0 0 0 0 0 0\n"
    "FullName Test Regular\n"
    "FontName Test-Regular\n"
    "FamilyName Test\n"
    "Weight Regular\n"
    "Notice A notice  EndFontMetrics\n"
    "Version 001.000\n"
    "IsFixedPitch false\n"
    "ItalicAngle -12.00\n"
    "FontBBox -10 -200 900 800\n"
    "Ascender 750\n"
    "Descender -250\n"
    "XHeight 500\n"
    "CapHeight 700\n"
    "UnderlinePosition -100\n"
    "UnderlineThickness 50\n"
    "StdHW 80\n"
    "StdVW 90\n"
    "EncodingScheme FontSpecific\n"
    "StartCharMetrics 4\n"
    "C 65 ; WX 600 ; N A ; B 10 0 590 700 ;\n"
    "C 66 ; WX 650 ; N B ; B 20 0 600 700 ;\n"
    "C -1 ; WX 400 ; N Bx ; B 0 0 0 0 ;\n"
    "C -1 ; WX 500 ; N zeta ; B 0 0 0 0 ;\n"
    "EndCharMetrics\n"
    "StartKernData\n"
    "StartKernPairs 2\n"
    "KPX A B -50\n"
    "KPX A .notdef -10\n"
    "\n"
    "\n"
    "EndKernPairs\n"
    "EndKernData\n"
    "EndFontMetrics\n";

TEST(AfmWriter, WholeTextOfASmallFontAndAfmLibReadsIt) {
  auto info = SmallFont();
  EXPECT_EQ(AfmText(*info, 2), kSmallAfm);
  // A text file of this system: LF line ends, under the swap flag too.
  EXPECT_EQ(AfmText(*info, 2 | T1_ENCODING_SWAP).find('\r'), std::string::npos);

  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  TempFolder dir;
  ASSERT_EQ(WriteAFM(info.get(), (dir / "t.afm").c_str(), 2), 0);
  const std::string out = kip::testing::RunPythonScript(R"(
import sys
from fontTools import afmLib
f = afmLib.AFM(sys.argv[1])
print(f.FontName, f.Notice, f.ItalicAngle)
for n in sorted(f.chars()): print(n, f[n][0], f[n][1], f[n][2])
for p in sorted(f.kernpairs()): print(p[0], p[1], f[p])
)",
                                                        {dir / "t.afm"});
  EXPECT_EQ(out,
            "Test-Regular A notice  EndFontMetrics -12.00\n"
            "A 65 600 (10, 0, 590, 700)\nB 66 650 (20, 0, 600, 700)\nBx -1 400 (0, 0, 0, 0)\nzeta -1 500 (0, 0, 0, 0)\n"
            "A .notdef -10\nA B -50\n");
}

TEST(AfmWriter, EncodingDecisionsAndCodes) {
  struct Case {
    int kind;
    uint32_t option;
    int charset;
    const char* scheme;
  };
  const Case cases[] = {
      {1, 2, 0, "AdobeStandardEncoding"},
      {1, 2 | T1_ENCODING_SWAP, 0, "FontSpecific"},
      {2, 2, 0, "AdobeStandardEncoding"},
      {4, 2, 0, "FontSpecific"},
      {4, 2 | T1_ENCODING_SWAP, 0, "AdobeStandardEncoding"},
      {1, 0, 0, "FontSpecific"},
      {0, 1, 0, "AdobeStandardEncoding"},
      {2, 3, 0, "FontSpecific"},
      {2, 2, 204, "AdobeStandardCyrillic"},
      {2, 1, 238, "FontSpecific"},
      {7, 2, 0, "FontSpecific"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.option) + " " + std::to_string(c.charset));
    auto info = Record({{"A", 600, {0, 0, 1, 1}}, {"Euro", 500, {0, 0, 1, 1}}}, {{200, "A"}, {201, "Euro"}}, c.kind);
    info->windowsCharset = static_cast<uint16_t>(c.charset);
    const std::string text = AfmText(*info, c.option);
    EXPECT_NE(text.find(std::string("EncodingScheme ") + c.scheme + "\n"), std::string::npos) << text;
    // Codes come from the record's encoding for kind 0 or a character set,
    // else from Windows code page 1252 (A at 65, Euro at 128), whatever the
    // scheme says.
    const bool own = c.kind == 0 || c.charset != 0;
    EXPECT_NE(text.find(own ? "C 200 ; WX 600 ; N A ;" : "C 65 ; WX 600 ; N A ;"), std::string::npos) << text;
    EXPECT_NE(text.find(own ? "C 201 ; WX 500 ; N Euro ;" : "C 128 ; WX 500 ; N Euro ;"), std::string::npos);
  }
}

TEST(AfmWriter, EdgeCases) {
  // No pair of nonzero value: no kern section at all.
  auto info = Record({{"A", 600, {0, 0, 0, 0}}, {"B", 600, {0, 0, 0, 0}}}, {{65, "A"}, {66, "B"}}, 0);
  Kern(info.get(), 0, 1, 0);
  std::string text = AfmText(*info, 0);
  EXPECT_EQ(text.find("StartKernData"), std::string::npos);
  EXPECT_NE(text.find("\nStartCharMetrics 2\n"), std::string::npos);
  // A glyph at two codes gets two lines; a glyph known by no slot is
  // written unencoded in byte order (capital B before lower-case a).
  info = Record({{"A", 600, {0, 0, 0, 0}}, {"alpha", 1, {0, 0, 0, 0}}, {"Beta", 2, {0, 0, 0, 0}}},
                {{65, "A"}, {97, "A"}}, 0);
  text = AfmText(*info, 0);
  const size_t c65 = text.find("C 65 ; WX 600 ; N A ;");
  const size_t c97 = text.find("C 97 ; WX 600 ; N A ;");
  const size_t beta = text.find("C -1 ; WX 2 ; N Beta ;");
  const size_t alpha = text.find("C -1 ; WX 1 ; N alpha ;");
  EXPECT_TRUE(c65 < c97 && c97 < beta && beta < alpha) << text;
  EXPECT_NE(text.find("\nStartCharMetrics 4\n"), std::string::npos);
  // Its pair is written once, and counted once.
  Kern(info.get(), 0, 2, -30);
  text = AfmText(*info, 0);
  EXPECT_NE(text.find("\nStartKernPairs 1\nKPX A Beta -30\n\nEndKernPairs\n"), std::string::npos) << text;
  // Nothing set: no name lines, Panose of ten zeros.
  info = Record({}, {}, 0);
  text = AfmText(*info, 0);
  for (const char* absent : {"FontName", "FullName", "FamilyName", "Notice", "Version", "Weight", "StdHW"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  EXPECT_NE(text.find("\nComment Panose 0 0 0 0 0 0 0 0 0 0\n"), std::string::npos);
  EXPECT_NE(text.find("\nStartCharMetrics 0\nEndCharMetrics\nEndFontMetrics\n"), std::string::npos);
  // The preferred family stands in for a missing family name.
  AssignString(&info->preferredFamily, "Pref");
  EXPECT_NE(AfmText(*info, 0).find("\nFamilyName Pref\n"), std::string::npos);
}

TEST(MetricsWriters, NumbersIgnoreTheLocale) {
  const char* saved = std::setlocale(LC_ALL, nullptr);
  const std::string restore = saved != nullptr ? saved : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    if (kip::testing::OraclesRequired()) ADD_FAILURE() << "locale de_DE.UTF-8 is missing";
    GTEST_SKIP();
  }
  auto info = Record({}, {}, 0);
  info->italicAngle = -12.5;
  EXPECT_NE(AfmText(*info, 0).find("\nItalicAngle -12.50\n"), std::string::npos);
  info->italicAngle = -7.5;
  EXPECT_NE(InfText(*info, 0).find("\nItalicAngle -7.5\n"), std::string::npos);
  std::setlocale(LC_ALL, restore.c_str());
}

TEST(InfWriter, WholeTextAndCases) {
  auto info = SmallFont();
  info->styleFlags = 64;
  info->panose[1] = 2;
  info->macFondId = 3000;
  AssignString(&info->macName, "Test Mac");
  AssignString(&info->menuName, "Test");
  EXPECT_EQ(InfText(*info, 2),
            "FontName (Test-Regular)\nFullName (Test Regular)\nAppleName (Test-Regular)\nFamilyName (Test)\n"
            "Version (001.000)\nisFixedPitch false\nCharacterSet (custom)\nEncoding (SpecificEncoding)\n"
            "Pi false\nItalicAngle -12\nCapHeight 700\nUnderlinePosition -100\nUnderlineThickness 50\n"
            "StemWidth 50\nSerif true\nAppleName (Test Mac)\nMSMenuName (Test)\nVPMenuName (Test)\n"
            "WORDMenuName (Test)\nAppleFONDID 3000\nVPStyle (N)\nWindowsCharSet 0\nWindowsFirstChar 32\n"
            "WindowsLastChar 255\n");
  // Angles with two significant digits.
  for (const auto& [angle, text] : std::vector<std::pair<double, std::string>>{
           {-12, "-12"}, {-12.4, "-12"}, {-7.5, "-7.5"}, {0, "0"}, {-0.25, "-0.25"}}) {
    info->italicAngle = angle;
    EXPECT_NE(InfText(*info, 2).find("\nItalicAngle " + text + "\n"), std::string::npos) << angle;
  }
  // Character sets (a nonzero set is never standard) and styles.
  struct Case {
    int kind, charset, style;
    const char* lines;
  };
  const Case cases[] = {
      {1, 0, 64, "CharacterSet (isoadobe)\nEncoding (StandardEncoding)\nPi false\n"},
      {2, 204, 0x20, "CharacterSet (cyrillicreg.cs)\nEncoding (cyrillic.enc)\nPi true\n"},
      {2, 204, 0x21, "CharacterSet (cyrillicit.cs)\nEncoding (cyrillic.enc)\nPi true\n"},
      {0, 238, 1, "CharacterSet (ce.cs)\nEncoding (ce.enc)\nPi true\n"},
      {0, 2, 64, "CharacterSet (custom)\nEncoding (SpecificEncoding)\nPi true\n"},
  };
  const char* styles[] = {"N", "B", "T", "I", "N"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    info->encodingKind = cases[i].kind;
    info->windowsCharset = static_cast<uint16_t>(cases[i].charset);
    info->styleFlags = static_cast<uint16_t>(cases[i].style);
    const std::string text = InfText(*info, 2);
    EXPECT_NE(text.find(cases[i].lines), std::string::npos) << i << text;
    EXPECT_NE(text.find(std::string("\nVPStyle (") + styles[i] + ")\n"), std::string::npos) << i;
  }
  // No names at all: "Untitled" menu names only.
  auto bare = Record({}, {}, 0);
  bare->macFondId = 0;
  const std::string text = InfText(*bare, 0);
  for (const char* absent : {"FontName", "FullName", "AppleName", "FamilyName", "AppleFONDID"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  EXPECT_EQ(text.rfind("isFixedPitch false\n", 0), 0u);
  EXPECT_NE(text.find("MSMenuName (Untitled)\nVPMenuName (Untitled)\nWORDMenuName (Untitled)\n"), std::string::npos);
  // Long menu names are shortened to 27 characters.
  AssignString(&bare->familyName, "Extraordinarily Long Family Name Condensed Bold");
  const std::string longText = InfText(*bare, 0);
  const size_t at = longText.find("MSMenuName (") + 12;
  EXPECT_LE(longText.find(')', at) - at, 27u) << longText;
}

// --- PFM ---------------------------------------------------------------------------

// The PFM bytes of a record, -2 or the bytes.
std::string Pfm(const FONTINFO& info, uint32_t option = 0, int* result = nullptr,
                std::vector<std::string>* told = nullptr) {
  std::vector<uint8_t> bytes;
  const int r = PfmBytes(info, option, &bytes, [&](const std::string&, int, const std::string& text) {
    if (told != nullptr) told->push_back(text);
  });
  if (result != nullptr) *result = r;
  return std::string(bytes.begin(), bytes.end());
}

TEST(PfmWriter, LayoutOfPrintableCodes) {
  // Glyphs at 32 .. 126 except 100: codes by the record's own encoding.
  std::vector<Entry> entries;
  std::vector<std::pair<int, const char*>> slots;
  static std::vector<std::string> names;
  names.clear();
  for (int c = 32; c <= 126; ++c) names.push_back("g" + std::to_string(c));
  for (int c = 32; c <= 126; ++c) {
    if (c == 100) continue;
    entries.push_back({names[static_cast<size_t>(c - 32)].c_str(), 10 + c, {0, 0, 0, 0}});
    slots.push_back({c, names[static_cast<size_t>(c - 32)].c_str()});
  }
  auto info = Record(entries, slots, 0);
  AssignString(&info->fontName, "Test-Regular");
  AssignString(&info->menuName, "A Face Name Of Forty Characters In Total");
  AssignString(&info->notice,
               "This notice has a blank at fifty-five and then goes_on_without_any_break_at_all_to_eighty");
  info->weightClass = 600;
  info->styleFlags = 1;
  info->pclValue3 = 2;
  info->italicAngle = -12.45;
  info->lineGap = 77;
  info->metrics.capHeight = 710;
  info->metrics.xHeight = 520;
  info->metrics.descender = -230;
  int result = 9;
  const std::string b = Pfm(*info, 0, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(U16(b, 0), 0x100);
  EXPECT_EQ(U32(b, 2), b.size());
  // The notice cut at its last blank within 60 characters.
  EXPECT_EQ(std::string(b.data() + 6, strnlen(b.data() + 6, 60)), "This notice has a blank at fifty-five and then");
  EXPECT_EQ(U16(b, 66), 0x81);
  EXPECT_EQ(S16(b, 74), 800);    // ascent: the box top
  EXPECT_EQ(S16(b, 76), 77);     // internal leading
  EXPECT_EQ(b[80], 1);           // italic
  EXPECT_EQ(U16(b, 83), 600);    // weight
  EXPECT_EQ(U16(b, 88), 1000);   // box height
  EXPECT_EQ(static_cast<uint8_t>(b[90]), 0x21);  // swiss, variable pitch
  EXPECT_EQ(U16(b, 91), 450);
  EXPECT_EQ(U16(b, 93), 900);
  EXPECT_EQ(static_cast<uint8_t>(b[95]), 32);
  EXPECT_EQ(static_cast<uint8_t>(b[96]), 126);
  EXPECT_EQ(b[97], 0);  // no default name: 0
  EXPECT_EQ(U32(b, 101), 199u);
  EXPECT_EQ(U32(b, 105), 210u);
  EXPECT_EQ(U16(b, 117), 30);
  EXPECT_EQ(U32(b, 119), 147u);
  // Extended metrics.
  EXPECT_EQ(S16(b, 147 + 2 * PFMETM::kCapHeight), 710);
  EXPECT_EQ(S16(b, 147 + 2 * PFMETM::kLowerCaseDescent), 230);
  EXPECT_EQ(S16(b, 147 + 2 * PFMETM::kSlant), 124);  // RoundHalfDown(124.5)
  EXPECT_EQ(S16(b, 147 + 2 * PFMETM::kUnderlineOffset), 100);
  EXPECT_EQ(S16(b, 147 + 2 * PFMETM::kStrikeOutOffset), 235);
  EXPECT_EQ(std::string(b.data() + 199), "PostScript");
  const std::string face(b.data() + 210);
  EXPECT_TRUE(face.size() > 0 && face.size() <= 27) << face;
  const uint32_t driver = U32(b, 139);
  EXPECT_EQ(driver, 210 + face.size() + 1);
  EXPECT_EQ(std::string(b.data() + driver), "Test-Regular");
  const uint32_t widths = U32(b, 123);
  EXPECT_EQ(widths, driver + 13);
  const uint32_t kern = U32(b, 131);
  EXPECT_EQ(kern - widths, 190u);
  EXPECT_EQ(U16(b, widths), 42);                  // code 32
  EXPECT_EQ(U16(b, widths + 2 * (100 - 32)), 450);  // no glyph: the average width
  EXPECT_EQ(U16(b, widths + 2 * (126 - 32)), 136);
  EXPECT_EQ(U16(b, kern), 0);
  EXPECT_EQ(b.size(), kern + 2u);
  // The engine's reader takes it back.
  TempFolder dir;
  ASSERT_EQ(WritePFM(info.get(), (dir / "t.pfm").c_str(), 0, nullptr), 0);
  FONTINFO back;
  back.encoding = std::make_unique<ENCODING>();
  back.encoding->Assign(info->encoding.get());
  ASSERT_EQ(ReadPFM(&back, (dir / "t.pfm").c_str()), 0);
  ASSERT_EQ(back.glyphMetrics.size(), 95u);
  EXPECT_EQ(back.glyphMetrics[0]->width, 42);
  EXPECT_STREQ(back.fontName, "Test-Regular");
  EXPECT_EQ(back.weightClass, 600);
}

TEST(PfmWriter, DefaultCharacterAndPairOrder) {
  // Codes from Windows code page 1252: space 32, A 65, T 84, V 86, bullet
  // 149; "zz" is known by no code.
  auto info = Record({{"space", 250, {}}, {"A", 600, {}}, {"T", 600, {}}, {"V", 600, {}}, {"bullet", 300, {}},
                      {"zz", 1, {}}},
                     {{32, "space"}, {65, "A"}, {84, "T"}, {86, "V"}, {149, "bullet"}}, 1);
  Kern(info.get(), 1, 3, -80);  // A V
  Kern(info.get(), 2, 1, -90);  // T A
  Kern(info.get(), 3, 1, -70);  // V A
  Kern(info.get(), 3, 5, -60);  // V zz: no code, left out
  Kern(info.get(), 1, 2, 0);    // A T, zero: written
  std::string b = Pfm(*info);
  ASSERT_GT(b.size(), 131u);
  EXPECT_EQ(static_cast<uint8_t>(b[95]), 32);
  EXPECT_EQ(static_cast<uint8_t>(b[96]), 149);
  EXPECT_EQ(b[97], 0);  // "space" at the first code
  const uint32_t kern = U32(b, 131);
  ASSERT_EQ(U16(b, kern), 4);
  std::vector<std::string> pairs;
  for (int i = 0; i < 4; ++i) {
    const size_t at = kern + 2 + 4 * static_cast<size_t>(i);
    pairs.push_back(std::to_string(static_cast<uint8_t>(b[at])) + " " + std::to_string(static_cast<uint8_t>(b[at + 1])) +
                    " " + std::to_string(S16(b, at + 2)));
  }
  EXPECT_EQ(pairs, (std::vector<std::string>{"84 65 -90", "86 65 -70", "65 84 0", "65 86 -80"}));
  EXPECT_EQ(S16(b, 147 + 2 * PFMETM::kKernPairs), 4);
  // A default name encoded at 149: 149 - 32; one known by no code: the
  // first code.
  AssignString(&info->defaultGlyphName, "bullet");
  EXPECT_EQ(static_cast<uint8_t>(Pfm(*info)[97]), 117);
  AssignString(&info->defaultGlyphName, "zz");
  EXPECT_EQ(static_cast<uint8_t>(Pfm(*info)[97]), 32);
  // Standard names: character set 0, the default character the first code.
  info->windowsCharset = 204;
  EXPECT_EQ(static_cast<uint8_t>(Pfm(*info)[85]), 204);
  b = Pfm(*info, T1_STANDARD_NAMES);
  EXPECT_EQ(static_cast<uint8_t>(b[85]), 0);
  EXPECT_EQ(static_cast<uint8_t>(b[97]), 32);
  {
    ScopedEnginePrefs prefs;
    EnginePrefs().cyrillicAsAnsi = 1;
    EXPECT_EQ(static_cast<uint8_t>(Pfm(*info)[85]), 0);
  }
}

TEST(PfmWriter, NothingEncodedAndTooManyPairs) {
  // No code reaches a glyph: -2 and no file.
  auto none = Record({{"notInAnyEncoding", 1, {}}}, {}, 0);
  TempFolder dir;
  EXPECT_EQ(WritePFM(none.get(), (dir / "n.pfm").c_str(), 0, nullptr), -2);
  EXPECT_TRUE(dir.Entries().empty());
  // 256 encoded glyphs each kerning with all 256: 65,536 pairs, one more
  // than the count holds.
  std::vector<std::string> names;
  for (int c = 0; c < 256; ++c) names.push_back("g" + std::to_string(c));
  std::vector<Entry> entries;
  std::vector<std::pair<int, const char*>> slots;
  for (int c = 0; c < 256; ++c) {
    entries.push_back({names[static_cast<size_t>(c)].c_str(), 500, {}});
    slots.push_back({c, names[static_cast<size_t>(c)].c_str()});
  }
  auto info = Record(entries, slots, 0);
  for (int l = 0; l < 256; ++l)
    for (int r = 0; r < 256; ++r) Kern(info.get(), l, r, -1 - ((l + r) % 50));
  std::vector<std::string> told;
  int result = 9;
  const std::string b = Pfm(*info, 0, &result, &told);
  ASSERT_EQ(result, 0);
  const uint32_t kern = U32(b, 131);
  EXPECT_EQ(U16(b, kern), 65535);
  EXPECT_EQ(b.size(), kern + 2 + 4 * 65535u);
  EXPECT_EQ(U32(b, 2), b.size());
  EXPECT_EQ(told, (std::vector<std::string>{"the PFM file holds 65535 of the font's 65536 kerning pairs"}));
  // The last pair kept is (254, 255); (255, 255) is the one left out.
  EXPECT_EQ(static_cast<uint8_t>(b[b.size() - 4]), 254);
  EXPECT_EQ(static_cast<uint8_t>(b[b.size() - 3]), 255);
}

// --- bad targets ------------------------------------------------------------------------

TEST(MetricsWriters, BadTargetsFailAndKeepOlderFiles) {
  auto info = SmallFont();
  TempFolder dir;
  // Folder, FIFO, missing folder: 1, nothing made.
  ASSERT_EQ(::mkdir((dir / "folder.afm").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.afm").c_str(), 0600), 0);
  for (const std::string& target : {dir / "folder.afm", dir / "fifo.afm", dir / "missing/t.afm"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(WriteAFM(info.get(), target.c_str(), 0), 1);
    EXPECT_EQ(WriteINF(info.get(), target.c_str(), 0), 1);
    EXPECT_EQ(WritePFM(info.get(), target.c_str(), 0, nullptr), 1);
  }
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"fifo.afm", "folder.afm"}));
  // Success replaces an older file whole.
  WriteFile(dir / "t.inf", std::string(100000, 'x'));
  ASSERT_EQ(WriteINF(info.get(), (dir / "t.inf").c_str(), 0), 0);
  EXPECT_EQ(ReadFile(dir / "t.inf"), InfText(*info, 0));
  // Long names are written whole (AFM, INF) or shortened where the format
  // has a field (PFM face name 27).
  for (const size_t length : {60u, 72u, 80u, 2000u}) {
    const std::string name(length, 'N');
    AssignString(&info->fontName, name.c_str());
    AssignString(&info->menuName, name.c_str());
    EXPECT_NE(AfmText(*info, 0).find("\nFontName " + name + "\n"), std::string::npos);
    EXPECT_EQ(InfText(*info, 0).rfind("FontName (" + name + ")\n", 0), 0u);
    const std::string b = Pfm(*info);
    EXPECT_LE(std::strlen(b.data() + 210), 27u);
    EXPECT_EQ(std::string(b.data() + U32(b, 139)), name);
  }
}

}  // namespace metrics_writers_test
}  // namespace
}  // namespace eng
