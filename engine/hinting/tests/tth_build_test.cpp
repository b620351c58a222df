// The build's hinting step on DejaVu Sans with a fixture command maker and
// a fixture compiler: hint text written for every hinted glyph reads back;
// an edited file, used, changes the glyph's program and its instructions.
#include "kip/engine/hinting/tth_build.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kip/engine/memory.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"
#include "tth_support.h"

namespace eng {
namespace {

// Aligns the leftmost point to the grid and the lowest and highest points
// in y, as an autohinter would start.
void FixtureMaker(void*, TTH_INTERPRETER& in, GLYPH&) {
  const int n = in.PointCount() - 2;
  if (n <= 0) return;
  int left = 0, low = 0, high = 0;
  for (int i = 0; i < n; ++i) {
    if (in.unhinted[i].x < in.unhinted[left].x) left = i;
    if (in.unhinted[i].y < in.unhinted[low].y) low = i;
    if (in.unhinted[i].y > in.unhinted[high].y) high = i;
  }
  in.Add(new TTH_COMMAND_ALIGNH(left, 0));
  in.Add(new TTH_COMMAND_ALIGNV(low, 0));
  if (high != low) in.Add(new TTH_COMMAND_ALIGNV(high, 0));
}

// The stored program's bytes stand for instructions.
std::vector<uint8_t> FixtureCompiler(void*, TTH_INTERPRETER& in, GLYPH&) {
  int32_t n = 0;
  uint8_t* b = in.SaveProgram(&n);
  std::vector<uint8_t> v(b, b + n);
  MemFree(b);
  return v;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TthBuild, FolderName) {
  EXPECT_EQ(HintTextFolder("/a/b/Font.ttf"), "/a/b/Font.tthints");
  EXPECT_EQ(HintTextFolder("/a.b/Font"), "/a.b/Font.tthints");
  EXPECT_EQ(HintTextFolder("/a/.ttf"), "/a/.ttf.tthints");
}

TEST(TthBuild, WriteThenUseHintText) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  testsupport::TestFontFacts facts;
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines, &facts);
  ASSERT_NE(font, nullptr);
  tthtest::AddZone(font->tt.bottomZones, 0, 29);
  tthtest::AddZone(font->tt.topZones, 1493, 29);
  char tmpl[] = "/tmp/kip_tthbuild_XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string folder = HintTextFolder(dir + "/DejaVuSans.ttf");
  const int count = std::min(font->GlyphCount(), 300);
  std::vector<std::string> messages;
  auto sink = [&](const std::string& c, int, const std::string& t) { messages.push_back(c + ": " + t); };
  {
    TthBuildOptions o;
    o.writeTextFolder = folder;
    o.makeCommands = FixtureMaker;
    o.compile = FixtureCompiler;
    o.messages = sink;
    TthBuildStep step(font.get(), o);
    int hinted = 0;
    for (int g = 0; g < count; ++g) {
      GLYPH* glyph = font->GetGlyph(g);
      if (!step.HintGlyph(glyph, true).empty()) ++hinted;
    }
    EXPECT_EQ(step.written, hinted);
    EXPECT_GT(hinted, 200);
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
  // Every file reads back against its glyph.
  int files = 0;
  for (int g = 0; g < count; ++g) {
    GLYPH* glyph = font->GetGlyph(g);
    const std::string file = folder + "/" + HintTextFileName(glyph->GetName());
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) continue;
    ++files;
    TTH_INTERPRETER in;
    in.Attach(font.get(), glyph);
    std::string error;
    ASSERT_EQ(in.ReadHintText(file, &error), kTthTextOk) << file << ": " << error;
    EXPECT_GE(in.commands.Count(), 2);
  }
  EXPECT_GT(files, 200);

  // H's file edited: a delta added; the H program then stored and compiled.
  const int h = static_cast<int>(std::find(facts.names.begin(), facts.names.end(), "H") - facts.names.begin());
  ASSERT_LT(h, count);
  GLYPH* H = font->GetGlyph(h);
  const std::string hFile = folder + "/H.txt";
  std::string text = ReadAll(hFile);
  const size_t at = text.find(" PROGRAM\n");
  ASSERT_NE(at, std::string::npos);
  const size_t lineStart = text.rfind('\n', at) + 1;
  const int commands = std::stoi(text.substr(lineStart, at - lineStart));
  text.replace(lineStart, at - lineStart, std::to_string(commands + 1));
  text += "MDV 1 8 9 20\n";
  std::ofstream(hFile, std::ios::binary) << text;
  // A file for another outline is refused with a report.
  std::ofstream(folder + "/I.txt", std::ios::binary) << "1 POINTS\n0 0 17\n\n0 BOTTOMZONES\n\n0 TOPZONES\n\n0 HSTEMS\n\n0 VSTEMS\n\n0 PROGRAM\n";
  {
    TthBuildOptions o;
    o.useTextFolder = folder;
    o.makeCommands = FixtureMaker;
    o.compile = FixtureCompiler;
    o.messages = sink;
    TthBuildStep step(font.get(), o);
    const std::vector<uint8_t> instructions = step.HintGlyph(H, true);
    EXPECT_EQ(step.used, 1);
    TTH_INTERPRETER stored;
    stored.Attach(font.get(), H);
    stored.LoadFromGlyph(H);
    EXPECT_NE(tthtest::Program(stored).find("21 1 8 9 20"), std::string::npos) << tthtest::Program(stored);
    EXPECT_EQ(instructions, FixtureCompiler(nullptr, stored, *H));
    const int i = static_cast<int>(std::find(facts.names.begin(), facts.names.end(), "I") - facts.names.begin());
    step.HintGlyph(font->GetGlyph(i), true);
    EXPECT_EQ(step.used, 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("I: hint text not used"), std::string::npos) << messages[0];
    // The edited program runs: at 12 ppem point 1 lies one pixel above where
    // a delta of step 0 (which touches it all the same) leaves it.
    stored.Run(12, false);
    const int32_t with = stored.current[1].y;
    const int d = stored.FindDelta(kTthMiddleDeltaV, 1, 8, 12, 12, 0);
    ASSERT_GE(d, 0);
    (*stored.commands.At(d))->points[1] = 0;
    stored.Run(12, false);
    EXPECT_EQ(with - stored.current[1].y, 64);
  }
  // A folder that is a file: nothing written, one report.
  {
    const std::string blocked = dir + "/blocked.tthints";
    std::ofstream(blocked) << "x";
    messages.clear();
    TthBuildOptions o;
    o.writeTextFolder = blocked;
    o.makeCommands = FixtureMaker;
    o.messages = sink;
    TthBuildStep step(font.get(), o);
    step.HintGlyph(H, true);
    EXPECT_EQ(step.written, 0);
    EXPECT_EQ(messages.size(), 1u);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace eng
