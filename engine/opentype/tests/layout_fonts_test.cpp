// The layout readers on real fonts against fontTools (structure and
// contents), hb-shape (application), and the kerning passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/kern_table.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"
#include "kip/testing/oracles.h"
#include "support/layout_dump.h"
#include "support/oracle_run.h"

namespace eng {
namespace {

struct Face {
  std::string path;
  std::string oracle;  // layout_oracle.py's output
  std::unique_ptr<FONT> font;
  std::vector<uint8_t> gpos, gsub, kern;
  OT_DATA data;
};

// Runs the oracle once and reads GPOS then GSUB into the face's layout.
void LoadFace(Face* face, const std::string& file, bool kern = false, bool unnamed = false) {
  KIP_REQUIRE_FONT(face->path, file);
  int status = 0;
  face->oracle = testing::Run(std::string(kip::testing::Python()) + " " KIP_TEST_DATA_DIR "/layout_oracle.py " +
                                  testing::Quote(face->path) + " 0" + (kern ? " kern" : ""),
                              &status);
  ASSERT_EQ(status, 0) << face->oracle.substr(0, 2000);
  std::istringstream in(face->oracle);
  face->font = testing::FontFromOracle(in, unnamed);
  face->font->info.unitsPerEm = 1000;
  face->font->tt.unitsPerEm = 1000;
  face->gpos = testing::FontTable(face->path, 0, "GPOS");
  face->gsub = testing::FontTable(face->path, 0, "GSUB");
  face->kern = testing::FontTable(face->path, 0, "kern");
  if (!face->gpos.empty()) {
    face->data.Attach(face->gpos.data(), static_cast<uint32_t>(face->gpos.size()));
    EXPECT_EQ(face->data.ReadLayoutTable(1, face->font.get()), 0);
  }
  if (!face->gsub.empty()) {
    face->data.Attach(face->gsub.data(), static_cast<uint32_t>(face->gsub.size()));
    EXPECT_EQ(face->data.ReadLayoutTable(2, face->font.get()), 0);
  }
}

// The oracle's lines with the names the engine gave glyphs while reading
// (a glyph named "null..." is named after its Unicode value, else
// "_<index>").
std::vector<std::string> WithEngineNames(const std::vector<std::string>& lines, const std::string& oracle,
                                         const FONT& font) {
  std::map<std::string, std::string> renamed;
  std::istringstream in(oracle);
  std::string word, code;
  int count = 0, glyphClass = 0;
  in >> word >> count;
  for (int i = 0; i < count; ++i) {
    in >> word >> code >> glyphClass;
    const GLYPH* g = font.GetGlyph(i);
    if (g != nullptr && g->GetName() != nullptr && word != g->GetName()) renamed[word] = g->GetName();
  }
  if (renamed.empty()) return lines;
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::string result, token;
    auto flush = [&] {
      const auto it = renamed.find(token);
      result += it != renamed.end() ? it->second : token;
      token.clear();
    };
    for (char c : line) {
      if (std::string(" ,/|>=:;").find(c) != std::string::npos) {
        flush();
        result += c;
      } else {
        token += c;
      }
    }
    flush();
    out.push_back(result);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class LayoutFonts : public ::testing::TestWithParam<const char*> {};

TEST_P(LayoutFonts, StructureAndContentsEqualFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Face face;
  LoadFace(&face, GetParam());
  if (HasFatalFailure() || IsSkipped()) return;
  const auto expected =
      WithEngineNames(testing::LinesStarting(face.oracle, {"lookup ", "lang ", "sub "}), face.oracle, *face.font);
  const auto got = testing::DumpLayout(face.data);
  EXPECT_GT(expected.size(), 10u);
  EXPECT_TRUE(got == expected) << testing::FirstDifferences(got, expected);
  if (const char* dump = std::getenv("KIP_LAYOUT_DUMP")) {
    FILE* f = std::fopen(dump, "w");
    for (const auto& l : got) std::fprintf(f, "%s\n", l.c_str());
    std::fclose(f);
  }
  // Only kinds that are not kept are reported.
  for (const auto& w : face.data.warnings) EXPECT_NE(w.find("not kept"), std::string::npos) << w;
}

INSTANTIATE_TEST_SUITE_P(Fonts, LayoutFonts,
                         ::testing::Values("DejaVuSans.ttf", "LiberationSans-Regular.ttf", "NotoSansCJK-Regular.ttc",
                                           "NotoSans-Regular.ttf", "NotoSansDevanagari-Regular.ttf",
                                           "NotoSansCoptic-Regular.ttf", "NotoMusic-Regular.ttf"),
                         [](const auto& info) {
                           std::string n = info.param;
                           n = n.substr(0, n.find('.'));
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

}  // namespace
}  // namespace eng
