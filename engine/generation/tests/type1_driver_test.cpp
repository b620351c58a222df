// The Type 1 generation driver (through the Type 1 writer, read back with
// t1disasm), the encoded-glyph subset, the companions it asks for, and the
// autohint outline record.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/encoding.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/postscript/metrics_companions.h"
#include "kip/testing/oracles.h"
#include "support/build_oracle.h"

namespace eng {
namespace {

class FontTransfer : public bv2kip_transfer {
 public:
  explicit FontTransfer(FONT* font) : font_(font) {}
  FONT* get_font() override { return font_; }
  void add_hstem(int32_t p, int32_t w) override { stems.push_back("h " + std::to_string(p) + " " + std::to_string(w)); }
  void add_vstem(int32_t p, int32_t w) override { stems.push_back("v " + std::to_string(p) + " " + std::to_string(w)); }
  std::vector<std::string> stems;

 private:
  FONT* font_;
};

std::string RunTool(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

class Type1Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kip_t1_driver_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = std::string(pattern) + "/";
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
  // The companions of base in the folder ("afm <path> <FontName>", "inf
  // <path>", "pfm <path>"), each removed.
  std::vector<std::string> Written(const std::string& base = "Kip") {
    std::vector<std::string> found;
    for (const char* kind : {"afm", "inf", "pfm"}) {
      const std::string path = folder_ + base + "." + kind;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::ifstream in(path, std::ios::binary);
      std::string line = std::string(kind) + " " + path;
      if (std::string(kind) == "afm") {
        std::stringstream text;
        text << in.rdbuf();
        const std::string t = text.str();
        const size_t at = t.find("\nFontName ");
        if (at != std::string::npos) line += " " + t.substr(at + 10, t.find('\n', at + 10) - at - 10);
      }
      found.push_back(line);
      std::remove(path.c_str());
    }
    return found;
  }
  std::string folder_;
};

// The PFM codes come from Windows code page 1252 named through the font's
// glyph-name table.
const NAMETABLE* AccentNames() {
  static NAMETABLE* names = [] {
    auto* table = new NAMETABLE();
    table->Add("A", 0x41, 0);
    table->Add("Aacute", 0xC1, 0);
    table->Rebuild();
    return table;
  }();
  return names;
}

// The test font with "acute" and "Aacute" (A + acute) and an encoding of
// A at 65 and Aacute at 193 and 194 (named twice).
std::unique_ptr<FONT> AccentFont() {
  auto font = testsupport::MakeTestFont(false);
  font->nameTable = AccentNames();
  AssignString(&font->info.fontName, "KipTest");
  AssignString(&font->info.familyName, "Kip Test");
  font->info.unitsPerEm = 1000;
  const int a = 1;
  font->AppendGlyph(testsupport::MakeGlyph("acute", 300, {testsupport::Square(100, 700, 200, 800)}));
  const int acute = font->GlyphCount() - 1;
  GLYPH* composite = testsupport::MakeGlyph("Aacute", 600, {});
  composite->components = new COMPONENTLIST();
  COMPONENT c1, c2;
  c1.glyph = a;
  c2.glyph = acute;
  c2.offset[0] = SPOINT(150, 0);
  composite->components->Append(&c1);
  composite->components->Append(&c2);
  font->AppendGlyph(composite);
  for (int code = 0; code < 256; ++code) font->encoding->SetName(code, "");
  font->encoding->SetName(193, "Aacute");
  font->encoding->SetName(194, "Aacute");
  return font;
}

TEST_F(Type1Driver, ItalicAngleSubsetFlavoursAndCompanions) {
  std::string t1disasm;
  KIP_REQUIRE_TOOL(t1disasm, "t1disasm");
  auto font = AccentFont();
  font->info.styleFlags |= 1;
  font->info.italicAngle = 0;
  FontTransfer transfer(font.get());
  FontSaveParams params;
  params.encodedGlyphsOnly = 1;
  const std::string pfb = folder_ + "Kip.pfb";
  ASSERT_EQ(GenerateType1Font(pfb.c_str(), {}, &transfer, &params), 0);
  EXPECT_EQ(font->info.italicAngle, 0.0);
  const std::string text = RunTool("'" + t1disasm + "' '" + pfb + "'");
  EXPECT_NE(text.find("/ItalicAngle -12"), std::string::npos) << text.substr(0, 2000);
  for (const char* name : {"/.notdef", "/Aacute", "/A ", "/acute"}) EXPECT_NE(text.find(name), std::string::npos) << name;
  EXPECT_EQ(text.find("/B "), std::string::npos);
  EXPECT_EQ(Written(), (std::vector<std::string>{"afm " + folder_ + "Kip.afm KipTest", "inf " + folder_ + "Kip.inf",
                                                 "pfm " + folder_ + "Kip.pfm"}));
  // PFA, Macintosh output (no PFM, no INF).
  params.pfaOutput = 1;
  params.macintoshOutput = 1;
  const std::string pfa = folder_ + "Kip.pfa";
  ASSERT_EQ(GenerateType1Font(pfa.c_str(), {}, &transfer, &params), 0);
  std::ifstream in(pfa);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first.rfind("%!PS-AdobeFont-1.0", 0), 0u) << first;
  EXPECT_NE(RunTool("'" + t1disasm + "' '" + pfa + "'").find("/ItalicAngle -12"), std::string::npos);
  EXPECT_EQ(Written(), (std::vector<std::string>{"afm " + folder_ + "Kip.afm KipTest"}));
  // No work files are left beside the targets.
  int entries = 0;
  if (DIR* d = ::opendir(folder_.c_str())) {
    while (const dirent* e = ::readdir(d)) entries += e->d_name[0] != '.';
    ::closedir(d);
  }
  EXPECT_EQ(entries, 2);
}

// The writer's messages make the run's report beside the target (they went
// nowhere before), a glyph's lines named by the glyph, and reach the
// caller's sink with the writer's context.
TEST_F(Type1Driver, WriterMessagesMakeTheReport) {
  auto font = AccentFont();
  font->AppendGlyph(testsupport::MakeGlyph("acute", 300, {testsupport::Square(100, 700, 200, 800)}));
  FontTransfer transfer(font.get());
  FontSaveParams params;
  std::vector<std::string> seen;
  GenerationProgress progress;
  progress.messages = [&seen](const std::string& context, int level, const std::string& text) {
    seen.push_back(context + "|" + std::to_string(level) + "|" + text);
  };
  const std::string twin = std::to_string(font->GlyphCount() - 1);
  const std::string pfb = folder_ + "Kip.pfb";
  ASSERT_EQ(GenerateType1Font(pfb.c_str(), progress, &transfer, &params), 0);
  std::ifstream in(ReportPathFor(pfb), std::ios::binary);
  std::stringstream report;
  report << in.rdbuf();
  EXPECT_NE(report.str().find("[WARNING] glyph " + twin + " (acute): a name another glyph has: written as acute.1\n"),
            std::string::npos)
      << report.str();
  EXPECT_NE(std::find(seen.begin(), seen.end(),
                      "glyph " + twin + " (acute)|1|a name another glyph has: written as acute.1"),
            seen.end())
      << ::testing::PrintToString(seen);
}

TEST_F(Type1Driver, SubsetListsEachGlyphOnce) {
  auto font = AccentFont();
  font->encoding->SetName(65, "A");
  const std::vector<int32_t> subset = EncodedGlyphSubset(font.get());
  std::vector<std::string> names;
  for (int32_t g : subset) names.push_back(font->GetGlyph(g)->GetName());
  // A is encoded at 65 before Aacute, so it is not repeated as a part.
  EXPECT_EQ(names, (std::vector<std::string>{".notdef", "A", "Aacute", "acute"}));
}

TEST_F(Type1Driver, FailuresKeepTheTarget) {
  FontTransfer none(nullptr);
  EXPECT_EQ(GenerateType1Font((folder_ + "x.pfb").c_str(), {}, &none, nullptr), -1);
  auto font = AccentFont();
  FontTransfer transfer(font.get());
  const std::string target = folder_ + "Dir.pfb";
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  EXPECT_EQ(GenerateType1Font(target.c_str(), {}, &transfer, nullptr), 1);
  EXPECT_TRUE(Written("Dir").empty());
}

TEST_F(Type1Driver, AFailedCompanionFailsTheGeneration) {
  auto font = AccentFont();
  FontTransfer transfer(font.get());
  const std::string pfb = folder_ + "Kip.pfb";
  // An older INF stays whole; the AFM target is a folder.
  {
    std::ofstream old(folder_ + "Kip.inf", std::ios::binary);
    old << "older";
  }
  ASSERT_EQ(::mkdir((folder_ + "Kip.afm").c_str(), 0755), 0);
  FontSaveParams params;
  params.writeInf = 0;
  EXPECT_EQ(GenerateType1Font(pfb.c_str(), {}, &transfer, &params), kType1CompanionFailed);
  std::ifstream in(folder_ + "Kip.inf", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "older");
  EXPECT_EQ(Written(), (std::vector<std::string>{"inf " + folder_ + "Kip.inf", "pfm " + folder_ + "Kip.pfm"}));
  ::rmdir((folder_ + "Kip.afm").c_str());
  EXPECT_EQ(GenerateType1Font(pfb.c_str(), {}, &transfer, &params), 0);
}

TEST(AutohintOutline, RecordsBecomeNodesAndTheDriverHintsThem) {
  ScopedEnginePrefs prefs;
  EnginePrefs().autohintMethod = 0;  // the built-in hinter: no helper process
  EXPECT_EQ(AutohintOutline(nullptr, nullptr), -1);
  AutohintOutlineRecord record;
  EXPECT_EQ(AutohintOutline(&record, nullptr), 0);
  // A move and two curves in a row: six records after the start point.
  const AutohintPoint points[] = {{0, 0, kAutohintMove},   {0, 100, kAutohintCurve}, {50, 150, 0},
                                  {100, 150, 0},           {150, 150, kAutohintCurve}, {200, 100, 0},
                                  {200, 0, 0},             {100, -20, kAutohintLine}};
  record.points = points;
  record.count = 8;
  std::unique_ptr<GLYPH> glyph = GlyphFromAutohintOutline(record);
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(glyph->Count(), 4);
  // An "l" with its zones: its stem goes through the transfer (its ghost
  // hints are no editor stems).
  const AutohintPoint l[] = {{50, 0, kAutohintMove}, {130, 0, kAutohintLine}, {130, 700, kAutohintLine},
                             {50, 700, kAutohintLine}};
  AutohintOutlineRecord bar;
  bar.points = l;
  bar.count = 4;
  const int32_t zones[] = {-15, 0, 700, 715};
  std::copy(zones, zones + 4, bar.zones);
  bar.zoneCount = 4;
  FontTransfer transfer(nullptr);
  EXPECT_EQ(AutohintOutline(&bar, &transfer), 1);
  EXPECT_EQ(transfer.stems, (std::vector<std::string>{"v 50 80"}));
  // A curve cut short is refused.
  record.count = 3;
  EXPECT_EQ(GlyphFromAutohintOutline(record), nullptr);
}

}  // namespace
}  // namespace eng
