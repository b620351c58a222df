// TrueType generation with hint text: NimbusSans (CFF outlines) generated
// with "Write TrueType hint text" through a fixture command maker and a
// fixture compiler; every file reads back; H's file edited and used
// changes H's instructions in the font (read with fontTools).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/hinting/tth_build.h"
#include "kip/testing/oracles.h"
#include "support/build_oracle.h"
#include "support/font_transfer.h"
#include "support/test_font.h"
#include "support/tth_fixtures.h"

namespace eng {
namespace {

using testsupport::FontTransfer;

// Returns the glyph's instruction bytes in hex, or an empty line for a glyph without a program.
// The script's print ends the line, which is why the expected texts end in a line feed.
std::string Instructions(const std::string& font, const std::string& glyph) {
  const std::string script =
      "import sys\nfrom fontTools.ttLib import TTFont\ng = TTFont(sys.argv[1])['glyf'][sys.argv[2]]\n"
      "print(g.program.getBytecode().hex() if hasattr(g, 'program') else '')\n";
  return kip::testing::RunPythonScript(script, {font, glyph});
}

TEST(HintTextGeneration, WriteEditUse) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // Has to stay alive for the whole test, since both runs of generate depend on the fixtures it
  // provides.
  testsupport::FixtureHintingScope services;
  char folder[] = "/tmp/kip_hint_text_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string target = std::string(folder) + "/Nimbus.ttf";
  const std::string texts = std::string(folder) + "/Nimbus.tthints";
  // Each run loads the font afresh, so nothing but the files in the folder can carry a change from
  // the first run to the second.
  auto generate = [&](int32_t hintText) {
    std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
    ASSERT_NE(font, nullptr);
    FontTransfer transfer(font.get());
    FontSaveParams params;
    GenerationProgress progress;
    progress.hintText = hintText;
    ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), progress, &transfer, &params), 0);
  };
  generate(kHintTextWrite);
  // In TrueType code b0 08 21 pushes the byte 8 and pops it again, so the program is two such
  // groups in a row.
  EXPECT_EQ(Instructions(target, "H"), "b00821b00821\n");
  // Every file reads back.
  int files = 0;
  {
    std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
    for (int g = 0; g < font->GlyphCount(); ++g) {
      const std::string file = texts + "/" + HintTextFileName(font->GetGlyph(g)->GetName());
      struct stat st {};
      // Glyphs without a hint file are passed over, so the count checked after the loop is what
      // keeps this test from passing with no files at all.
      if (::stat(file.c_str(), &st) != 0) continue;
      TTH_INTERPRETER in;
      std::string error;
      ASSERT_EQ(in.ReadHintText(file, &error), kTthTextOk) << file << ": " << error;
      ++files;
    }
  }
  EXPECT_GT(files, 100);
  // H edited: a y delta added.
  std::ifstream in(texts + "/H.txt", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  // Finds the digit in front of PROGRAM, so replacing one character at this position turns the 2
  // into a 3 to go with the line added at the end.
  const size_t at = text.find("2 PROGRAM\n");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 1, "3");
  text += "MDV 1 8 9 20\n";
  // The temporary stream closes with this statement, so the edited text is complete when the next
  // run reads it.
  std::ofstream(texts + "/H.txt", std::ios::binary) << text;
  generate(kHintTextUse);
  // The added line shows up as a third group, b0 15 21, behind the two old ones.
  EXPECT_EQ(Instructions(target, "H"), "b00821b00821b01521\n");
  EXPECT_EQ(Instructions(target, "I"), "b00821b00821\n");
  std::system((std::string("rm -rf '") + folder + "'").c_str());
}

}  // namespace
}  // namespace eng
