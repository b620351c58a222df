// The start-up values of the shared globals, each against its table: the
// three column layouts, the font-reading progress texts by open kind, the
// feature handling's fixed texts and tag, and the encoding library's group
// texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/engine/opentype/layout_defaults.h"
#include "kip/formats/engine_transfer.h"
#include "kip/runtime/startup_columns.h"

namespace kip::testing {
namespace {

using Row = std::tuple<int32_t, int32_t, int32_t, bool>;

template <size_t N>
std::vector<Row> Rows(const StartupColumn (&columns)[N]) {
  std::vector<Row> out;
  for (const StartupColumn& c : columns) out.emplace_back(c.id, c.kind, c.width, c.flag);
  return out;
}

TEST(StartupValues, EveryValueAsTheTableGivesIt) {
  const int32_t glf1 = 0x676C6631, flg1 = 0x666C6731, glf2 = 0x676C6632, flg2 = 0x666C6732, ofst = 0x6F667374;
  EXPECT_EQ(Rows(kKerningAssistanceColumns),
            (std::vector<Row>{{glf1, 0, 100, false}, {flg1, 1, 25, false}, {glf2, 0, 100, false}, {flg2, 1, 25, false}}));
  EXPECT_EQ(Rows(kKerningPairsColumns), (std::vector<Row>{{glf1, 0, 50, true}, {glf2, 0, 50, true}, {ofst, 4, 50, true}}));
  EXPECT_EQ(Rows(kMetricsAssistanceColumns),
            (std::vector<Row>{{0, 0, 40, false}, {1, 1, 20, false}, {2, 1, 20, false}, {3, 1, 20, false}, {4, 0, 80, false},
                              {5, 4, 40, false}, {6, 3, 35, false}, {7, 1, 35, false}, {8, 1, 26, false}}));

  const std::vector<std::pair<int32_t, const char*>> texts = {
      {7, "Reading OpenType font..."}, {4, "Reading TrueType font..."}, {2, "Reading file..."},
      {3, "Reading file..."},          {10, "Reading TrueType font..."}, {1, "Reading Brevant BVT file..."}};
  for (const auto& [kind, text] : texts) {
    ASSERT_NE(OpenKindMessage(kind), nullptr) << kind;
    EXPECT_STREQ(OpenKindMessage(kind), text) << kind;
  }

  EXPECT_STREQ(eng::kDefaultScriptLanguage, "DFLTlatn");
  EXPECT_STREQ(eng::kLigatureFeatureSuffix, ".liga");
  const char unkn[5] = "unkn";
  uint32_t low = 0;
  std::memcpy(&low, unkn, 4);  // little-endian: the first character lowest
  EXPECT_EQ(eng::kUnknownFeatureTag, low);
  EXPECT_EQ(eng::kUnknownFeatureTag & 0xFF, uint32_t('u'));
}

}  // namespace
}  // namespace kip::testing
