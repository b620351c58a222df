// The TrueType generation driver on installed fonts: DejaVuSans (with its
// TrueType data) and NimbusSans (cubic outlines) generate fonts that
// ots-sanitize accepts and whose every table fontTools decompiles, with no
// messages and so no report.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/generation/drivers.h"
#include "kip/testing/oracles.h"
#include "support/build_oracle.h"
#include "support/font_transfer.h"
#include "support/test_font.h"
#include "support/tt_source.h"

namespace eng {
namespace {

using testsupport::FontTransfer;

// "ok <tables>" when every table decompiles.
std::string DecompileAll(const std::string& path) {
  const std::string command = std::string(kip::testing::Python()) +
                              " -c \"import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
                              "[f[t] for t in f.keys() if t != 'GlyphOrder']\nprint('ok', len(f.keys()))\" '" +
                              path + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

void Generate(const std::string& file, bool trueTypeData) {
  std::string path;
  KIP_REQUIRE_FONT(path, file);
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines | testsupport::kWithKerning);
  ASSERT_NE(font, nullptr);
  if (trueTypeData) {
    ASSERT_TRUE(testsupport::AttachTrueTypeData(font.get(), path));
    font->tt.flags |= kTtFourStandardGlyphs;
  }
  char folder[] = "/tmp/kip_gen_fonts_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string target = std::string(folder) + "/Book.ttf";
  FontTransfer transfer(font.get());
  FontSaveParams params;
  // The TrueType hinter is not installed: keep the font's own instructions.
  params.ttAutohint = 0;
  params.ttVisualHints = 0;
  params.ttKeepInstructions = trueTypeData ? 1 : 0;
  ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), {}, &transfer, &params), 0);
  EXPECT_EQ(::access((std::string(folder) + "/Book.ttf.problems.txt").c_str(), F_OK), -1);
  EXPECT_EQ(testsupport::OtsProblems(target), "");
  EXPECT_EQ(DecompileAll(target).rfind("ok ", 0), 0u) << DecompileAll(target);
  std::system((std::string("rm -rf '") + folder + "'").c_str());
}

TEST(GenerationDriverFonts, DejaVuSans) { Generate("DejaVuSans.ttf", true); }
TEST(GenerationDriverFonts, NimbusSans) { Generate("NimbusSans-Regular.otf", false); }

}  // namespace
}  // namespace eng
