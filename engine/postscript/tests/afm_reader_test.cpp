// The AFM reader against fontTools' afmLib on the 35 URW base fonts, its
// bad input, the companion search table, and NimbusSans-Regular.t1 taking
// its AFM's widths and kerning.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/glyph.h"
#include "kip/engine/postscript/metrics_companions.h"
#include "kip/engine/postscript/t1reader.h"
#include "kip/testing/oracles.h"

namespace eng {
namespace {

std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
  return kip::testing::RunPythonScript(script, args);
}

// One text per font: "F name", "A angle", "M code width name x0 y0 x1 y1"
// per character, "K left right value" per pair, in file order.
const char* kAfmLib = R"(
import sys
from fontTools import afmLib
for path in sys.argv[1:]:
    f = afmLib.AFM(path)
    out = ["F %s" % f.FontName, "A %g" % float(f.ItalicAngle), "U %d %d" % (int(f.UnderlinePosition), int(f.UnderlineThickness))]
    for name in f.chars():
        code, width, box = f[name]
        out.append("M %d %d %s %d %d %d %d" % (code, width, name, box[0], box[1], box[2], box[3]))
    for (l, r) in sorted(f.kernpairs()):
        out.append("K %s %s %d" % (l, r, f[(l, r)]))
    print("\n".join(sorted(out)))
    print("==")
)";

std::string Mine(const std::string& path) {
  FONTINFO info;
  if (ReadAfmFile(&info, path.c_str()) != 0) return "failed";
  std::vector<std::string> out;
  char angle[64];
  std::snprintf(angle, sizeof angle, "A %g", info.italicAngle);
  out.push_back(std::string("F ") + (info.fontName ? info.fontName : ""));
  out.push_back(angle);
  out.push_back("U " + std::to_string(info.underlinePosition) + " " + std::to_string(info.underlineThickness));
  std::map<std::string, int> codes;
  for (int c = 0; c < 256; ++c) {
    const char* n = info.encoding->NameAt(c);
    if (n != nullptr && n[0] != 0) codes.emplace(n, c);
  }
  std::set<std::string> seen;
  for (const auto& g : info.glyphMetrics) {
    if (g->name == nullptr || !seen.insert(g->name).second) continue;
    const auto it = codes.find(g->name);
    out.push_back("M " + std::to_string(it == codes.end() ? -1 : it->second) + " " + std::to_string(g->width) + " " +
                  g->name + " " + std::to_string(g->bbox.min.x) + " " + std::to_string(g->bbox.min.y) + " " +
                  std::to_string(g->bbox.max.x) + " " + std::to_string(g->bbox.max.y));
    for (int k = 0; k < g->kernPairs.Count(); ++k) {
      const KERNPAIR* p = g->kernPairs.pairs.At(k);
      out.push_back(std::string("K ") + g->name + " " + info.glyphMetrics[static_cast<size_t>(p->right)]->name + " " +
                    std::to_string(p->value));
    }
  }
  std::sort(out.begin(), out.end());
  std::string text;
  for (const std::string& s : out) text += s + "\n";
  return text;
}

TEST(AfmReader, UrwBase35EqualsAfmLib) {
  std::string any;
  KIP_REQUIRE_FONT(any, "NimbusSans-Regular.afm");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::string folder = any.substr(0, any.rfind('/'));
  std::vector<std::string> paths;
  for (const char* name :
       {"C059-BdIta", "C059-Bold", "C059-Italic", "C059-Roman", "D050000L", "NimbusMonoPS-Bold",
        "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic", "NimbusMonoPS-Regular", "NimbusRoman-Bold",
        "NimbusRoman-BoldItalic", "NimbusRoman-Italic", "NimbusRoman-Regular", "NimbusSans-Bold",
        "NimbusSans-BoldItalic", "NimbusSans-Italic", "NimbusSans-Regular", "NimbusSansNarrow-Bold",
        "NimbusSansNarrow-BoldOblique", "NimbusSansNarrow-Oblique", "NimbusSansNarrow-Regular", "P052-Bold",
        "P052-BoldItalic", "P052-Italic", "P052-Roman", "StandardSymbolsPS", "URWBookman-Demi",
        "URWBookman-DemiItalic", "URWBookman-Light", "URWBookman-LightItalic", "URWGothic-Book",
        "URWGothic-BookOblique", "URWGothic-Demi", "URWGothic-DemiOblique", "Z003-MediumItalic"}) {
    paths.push_back(folder + "/" + name + ".afm");
  }
  const std::string all = RunPython(kAfmLib, paths);
  std::istringstream in(all);
  std::string line, block;
  size_t index = 0;
  while (std::getline(in, line)) {
    if (line != "==") {
      block += line + "\n";
      continue;
    }
    ASSERT_LT(index, paths.size());
    EXPECT_EQ(Mine(paths[index]), block) << paths[index];
    block.clear();
    ++index;
  }
  EXPECT_EQ(index, paths.size()) << all.substr(0, 2000);
}

TEST(AfmReader, CharacterLinesKernPairsAndKeywords) {
  FONTINFO info;
  const std::string text =
      "StartFontMetrics 2.0\r\nFontName Test-Regular\r\nIsFixedPitch true\r\nItalicAngle -12.5\r\n"
      "EncodingScheme FontSpecific\r\nStartCharMetrics 3\r\n"
      "C 65 ; WX 600 ; N A ; B 10 0 590 700 ;\r\nC 0x42;WX 0620;N B;B -5 -10 600 710;\r\n"
      "C -1 ; WX 4294967296 ; N C ; B 0 0 70000 10 ;\r\nEndCharMetrics\r\nStartKernData\r\nStartKernPairs 3\r\n"
      "KPX A B -40\r\nKPX A nosuch -10\r\nKPX B A 0\r\nEndKernPairs\r\n";
  ASSERT_EQ(ReadAfmText(&info, text), 0);
  EXPECT_STREQ(info.fontName, "Test-Regular");
  EXPECT_EQ(info.isFixedPitch, 1);
  EXPECT_EQ(info.panose[3], 9);
  EXPECT_EQ(info.italicAngle, -12.5);
  EXPECT_EQ(info.encodingKind, 0);
  ASSERT_EQ(info.glyphMetrics.size(), 3u);
  EXPECT_EQ(info.glyphMetrics[0]->width, 600);
  EXPECT_EQ(info.glyphMetrics[0]->bbox.max.y, 700);
  EXPECT_STREQ(info.encoding->NameAt(65), "A");
  EXPECT_STREQ(info.encoding->NameAt(66), "B");   // hexadecimal code
  EXPECT_EQ(info.glyphMetrics[1]->width, 0620);    // octal, as "%i" reads it
  EXPECT_EQ(info.glyphMetrics[2]->width, 0);       // past 32 bits: refused
  EXPECT_EQ(info.glyphMetrics[2]->bbox.max.x, SRECT().max.x);  // past 16 bits: refused
  EXPECT_EQ(info.glyphMetrics[0]->kernPairs.Count(), 1);
  EXPECT_EQ(info.glyphMetrics[0]->GetKernValue(1), -40);
  EXPECT_EQ(info.glyphMetrics[1]->kernPairs.Count(), 0);
  EXPECT_EQ(AfmKeywordIndex("endcharmetrics"), 24);
  EXPECT_EQ(AfmKeywordIndex("CC"), 31);
  EXPECT_EQ(AfmKeywordIndex("EndDirection"), 53);
  EXPECT_EQ(AfmKeywordIndex("nope"), -1);
}

TEST(AfmReader, BadInputNeverCrashes) {
  for (const std::string& text :
       {std::string("StartCharMetrics\n") + std::string(1 << 20, 'C') + "\n", std::string("Font\0Name x\nC 1", 15),
        std::string("StartCharMetrics 2\nC 1 ; WX 10 ; N a ;\nC 2 ; WX 20 ; N b ;\n"), std::string("FontBBox 1 2\n"),
        std::string("StartKernPairs\nKPX\nKPX a\n"), std::string("\r\r\n\n"), std::string()}) {
    FONTINFO info;
    EXPECT_EQ(ReadAfmText(&info, text), 0);
  }
  FONTINFO info;
  EXPECT_EQ(ReadAfmFile(&info, "/nonexistent/a.afm"), -1);
  EXPECT_EQ(ReadAfmFile(&info, "/tmp"), 1);
  EXPECT_EQ(ReadAfmFile(&info, nullptr), -1);
}

class CompanionSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kip_companions_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void Touch(const std::string& rel, const std::string& text = "") {
    if (rel.find('/') != std::string::npos) ::mkdir((dir_ + rel.substr(0, rel.find('/'))).c_str(), 0755);
    std::ofstream(dir_ + rel) << text;
  }
  std::string dir_;
};

TEST_F(CompanionSearch, ExactNamesFirstThenAnyCase) {
  Touch("a.pfm");
  EXPECT_EQ(FindCompanionFile(dir_, "a", ".afm"), "");
  EXPECT_EQ(FindCompanionFile(dir_, "a", ".pfm"), dir_ + "a.pfm");
  Touch("A.AFM");
  EXPECT_EQ(FindCompanionFile(dir_, "a", ".afm"), dir_ + "A.AFM");
  Touch("a.afm");
  EXPECT_EQ(FindCompanionFile(dir_, "a", ".afm"), dir_ + "a.afm");
  EXPECT_EQ(FindCompanionFile(dir_ + "pfm/", "a", ".afm"), "");
}

// A font of glyphs A and B (widths 500) merged from the companions.
std::unique_ptr<FONT> TwoGlyphs(const std::string& source) {
  auto font = std::make_unique<FONT>(1);
  font->info.unitsPerEm = 1000;
  for (const char* n : {"A", "B"}) {
    auto* g = new GLYPH(1);
    g->SetName(n, 0);
    g->Metrics(0).x = 500;
    font->AppendGlyph(g);
  }
  font->sourcePath = new char[source.size() + 1];
  std::snprintf(font->sourcePath, source.size() + 1, "%s", source.c_str());
  return font;
}

const char* kAfm = "StartFontMetrics 2.0\nFontName Found\nStartCharMetrics 2\nC 65 ; WX 610 ; N A ;\n"
                   "C 66 ; WX 620 ; N B ;\nEndCharMetrics\nStartKernPairs 1\nKPX A B -33\nEndKernPairs\n";

TEST_F(CompanionSearch, ImportTable) {
  // none
  EXPECT_EQ(ImportMetricsCompanion(TwoGlyphs(dir_ + "a.pfb").get(), nullptr, -1), -1);
  EXPECT_EQ(ImportMetricsCompanion(TwoGlyphs("").get(), nullptr, -1), -1);
  // pfm/ only: found and read by the PFM reader, which refuses an empty
  // file (the FONT is left as it was).
  Touch("pfm/a.pfm");
  {
    auto font = TwoGlyphs(dir_ + "a.pfb");
    EXPECT_GT(ImportMetricsCompanion(font.get(), nullptr, -1), 0);
    EXPECT_EQ(font->GetGlyph(0)->KernPairCount(), 0);
  }
  // an AFM in pfm/ wins over a PFM there, with the INF beside it.
  Touch("pfm/a.afm", kAfm);
  {
    auto font = TwoGlyphs(dir_ + "a.pfb");
    EXPECT_EQ(ImportMetricsCompanion(font.get(), nullptr, -1), 0);
    ASSERT_EQ(font->GetGlyph(0)->KernPairCount(), 1);
    EXPECT_EQ(font->GetGlyph(0)->GetKernValue(0, 0), -33);
  }
  // A.AFM beside a.pfb (case-blind) and a.pfm: the AFM.
  Touch("a.pfm");
  Touch("A.AFM", std::string(kAfm).replace(std::string(kAfm).find("-33"), 3, "-44"));
  {
    auto font = TwoGlyphs(dir_ + "a.pfb");
    EXPECT_EQ(ImportMetricsCompanion(font.get(), nullptr, -1), 0);
    EXPECT_EQ(font->GetGlyph(0)->GetKernValue(0, 0), -44);
  }
  // A multiple-master font without a .mmm file takes the AFM for master 0;
  // with one, the .mmm reader answers (an empty file: -1, nothing merged).
  {
    auto font = TwoGlyphs(dir_ + "a.pfb");
    ASSERT_EQ(font->AddAxis("Weight"), 1);
    EXPECT_EQ(ImportMetricsCompanion(font.get(), nullptr, -1), 0);
    EXPECT_EQ(font->GetGlyph(0)->GetKernValue(0, 0), -44);
    auto other = TwoGlyphs(dir_ + "a.pfb");
    ASSERT_EQ(other->AddAxis("Weight"), 1);
    Touch("a.mmm");
    EXPECT_EQ(ImportMetricsCompanion(other.get(), nullptr, -1), -1);
    EXPECT_EQ(other->GetGlyph(0)->KernPairCount(), 0);
  }
}

// A companion .afm read ahead (while the outlines are read) is merged in
// place of the file only when the rules choose that very file.
TEST_F(CompanionSearch, ReadAheadIsTheChosenFile) {
  const std::string font = dir_ + "a.pfb";
  AFMREADAHEAD ahead;
  ReadAfmCompanionAhead(font.c_str(), &ahead);
  EXPECT_EQ(ahead.file, "");  // nothing beside the font
  Touch("a.pfm");
  ReadAfmCompanionAhead(font.c_str(), &ahead);
  EXPECT_EQ(ahead.file, "");  // a .pfm comes first: it needs the font
  Touch("pfm/a.afm", kAfm);
  ReadAfmCompanionAhead(font.c_str(), &ahead);
  EXPECT_EQ(ahead.file, "");
  Touch("A.AFM", kAfm);
  ReadAfmCompanionAhead(font.c_str(), &ahead);
  EXPECT_EQ(ahead.file, dir_ + "A.AFM");
  EXPECT_EQ(ahead.result, 0);
  // The file changed after it was read ahead: the read-ahead is what the
  // open merges; without it the file is read.
  Touch("A.AFM", std::string(kAfm).replace(std::string(kAfm).find("-33"), 3, "-44"));
  auto withAhead = TwoGlyphs(font);
  EXPECT_EQ(ImportMetricsCompanion(withAhead.get(), nullptr, -1, &ahead), 0);
  EXPECT_EQ(withAhead->GetGlyph(0)->GetKernValue(0, 0), -33);
  EXPECT_EQ(withAhead->GetGlyph(1)->Metrics(0).x, 500);  // widths stay the outlines'
  auto without = TwoGlyphs(font);
  EXPECT_EQ(ImportMetricsCompanion(without.get(), nullptr, -1, nullptr), 0);
  EXPECT_EQ(without->GetGlyph(0)->GetKernValue(0, 0), -44);
  // Another file chosen (an exact a.afm now wins over A.AFM): read there.
  Touch("a.afm", std::string(kAfm).replace(std::string(kAfm).find("-33"), 3, "-55"));
  auto other = TwoGlyphs(font);
  EXPECT_EQ(ImportMetricsCompanion(other.get(), nullptr, -1, &ahead), 0);
  EXPECT_EQ(other->GetGlyph(0)->GetKernValue(0, 0), -55);
  // A multiple-master font's .mmm comes before any read-ahead.
  auto masters = TwoGlyphs(font);
  ASSERT_EQ(masters->AddAxis("Weight"), 1);
  Touch("a.mmm");
  EXPECT_EQ(ImportMetricsCompanion(masters.get(), nullptr, -1, &ahead), -1);
  EXPECT_EQ(masters->GetGlyph(0)->KernPairCount(), 0);
}

TEST(AfmImport, NimbusSansTakesItsAfm) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.t1");
  const std::string folder = path.substr(0, path.rfind('/'));
  T1READER reader(path.c_str());
  FONT* made = nullptr;
  ASSERT_EQ(reader.ReadFont(&made, nullptr, 0), 1);
  std::unique_ptr<FONT> font(made);
  ASSERT_EQ(font->CountKerningPairs(0), 0);
  ASSERT_EQ(ImportMetricsCompanion(font.get(), path.c_str(), -1), 0);
  EXPECT_GT(font->CountKerningPairs(0), 1000);
  FONTINFO info;
  ASSERT_EQ(ReadAfmFile(&info, (folder + "/NimbusSans-Regular.afm").c_str()), 0);
  int index = -1, a = -1, v = -1;
  ASSERT_TRUE(font->FindGlyphByName("A", &a, 0) && font->FindGlyphByName("V", &v, 0));
  ASSERT_TRUE(info.FindGlyphMetrics("A", &index));
  int vi = -1;
  ASSERT_TRUE(info.FindGlyphMetrics("V", &vi));
  GLYPH* ga = font->GetGlyph(a);
  const int pair = ga->FindKernPair(v);
  ASSERT_GE(pair, 0);
  EXPECT_EQ(ga->GetKernValue(pair, 0), info.glyphMetrics[static_cast<size_t>(index)]->GetKernValue(vi));
  // Font-wide metrics come along (flags 272: metrics and kerning; the
  // widths stay the outlines').
  EXPECT_EQ(font->masters.Get(0).capHeight, info.metrics.capHeight);
}

}  // namespace
}  // namespace eng
