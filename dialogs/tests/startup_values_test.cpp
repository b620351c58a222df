// The start-up values of the shared globals, each against its table and
// read where its owner keeps it: the three column layouts (the Kerning
// Pairs dialog builds its columns from its own), the table framework's
// notification names (the dialogs' table items listen to that list), the
// licence library's recommendation rules and table kinds, the font-reading
// progress texts by open kind, the feature handling's fixed texts and tag,
// and the encoding files' group texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/engine/opentype/layout_defaults.h"
#include "kip/epar/font.h"
#include "kip/epar/rules.h"
#include "kip/formats/engine_transfer.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/startup_columns.h"
#include "kip/runtime/table_view.h"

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
  // 1. Column layouts.
  const int32_t glf1 = 0x676C6631, flg1 = 0x666C6731, glf2 = 0x676C6632, flg2 = 0x666C6732, ofst = 0x6F667374;
  EXPECT_EQ(Rows(kKerningAssistanceColumns),
            (std::vector<Row>{{glf1, 0, 100, false}, {flg1, 1, 25, false}, {glf2, 0, 100, false}, {flg2, 1, 25, false}}));
  EXPECT_EQ(Rows(kKerningPairsColumns), (std::vector<Row>{{glf1, 0, 50, true}, {glf2, 0, 50, true}, {ofst, 4, 50, true}}));
  EXPECT_EQ(Rows(kMetricsAssistanceColumns),
            (std::vector<Row>{{0, 0, 40, false}, {1, 1, 20, false}, {2, 1, 20, false}, {3, 1, 20, false}, {4, 0, 80, false},
                              {5, 4, 40, false}, {6, 3, 35, false}, {7, 1, 35, false}, {8, 1, 26, false}}));

  // 3. The table framework's notification names, in their order.
  const std::vector<std::string> notifications(std::begin(kTableNotificationNames), std::end(kTableNotificationNames));
  EXPECT_EQ(notifications,
            (std::vector<std::string>{"NotificationItemRemoved", "NotificationItemAdded", "NotificationItemDeselected",
                                      "NotificationItemSelected", "NotificationSelectionChanged",
                                      "NotificationNumberOfRowsChanged", "NotificationItemDataChanged"}));

  // 4. The licence library's recommendation rules: {kind, value, default,
  // strings rule, minimum, maximum}, numbers 16.16, -1 for none.
  using Rule = std::tuple<int, int, int32_t, int, int32_t, int32_t>;
  const int32_t none = -1, forbid = 0xFFFF;
  auto n = [](int v) { return FixedFromInt(v); };
  const std::vector<Rule> want = {
      {1, 1, 0, forbid, none, none},    {1, 35, 0, forbid, n(0), n(100)},  {1, 36, 0, forbid, n(0), n(100)},
      {2, 1, 0, forbid, none, none},    {2, 3, 0, forbid, n(0), n(20)},
      {3, 1, 0, forbid, none, none},    {3, 4, 0, 0, none, none},
      {4, 1, 0, forbid, none, none},    {4, 6, 0, 0, none, none},
      {5, 1, 0, forbid, none, none},    {5, 5, 0, 0, none, none},
      {6, 1, 0, forbid, none, none},    {6, 8, 0, 0, none, none},
      {7, 1, 0, forbid, none, none},    {7, 7, 0, forbid, n(0), n(1)},
      {8, 1, 0, forbid, none, none},    {8, 10, 0, forbid, n(-50), n(0)},  {8, 9, 0, forbid, n(0), n(200)},
      {9, 1, 0, forbid, none, none},    {9, 11, 0, forbid, n(-90), n(0)},  {9, 12, 0, forbid, n(0), n(90)},
      {10, 1, 0, forbid, none, none},   {10, 13, 0, forbid, n(-50), n(0)}, {10, 14, 0x8000, forbid, 0x8000, n(2)},
      {10, 15, 0, forbid, n(0), n(200)},
      {11, 16, 0, forbid, n(10), n(256)}, {11, 17, 0, forbid, n(10), n(2048)}, {11, 18, 0, forbid, n(14), n(144)},
      {11, 19, 0, forbid, n(14), n(144)}, {11, 20, 0, forbid, n(6), n(256)},   {11, 21, 0, forbid, n(6), n(2048)},
      {11, 22, 0, forbid, n(4), n(18)},   {11, 23, 0, forbid, n(4), n(18)},
      {12, 1, 0, forbid, none, none},   {12, 24, 0, forbid, n(0), n(1)},
      {13, 1, 0, forbid, none, none},   {13, 25, 0, forbid, 0x1999, n(100)},
      {14, 1, 0, forbid, none, none},   {14, 26, 0, forbid, n(1), n(2048)},
      {15, 1, 0, forbid, none, none},   {15, 28, 0, forbid, n(0), n(32767)}, {15, 29, 0, forbid, n(0), n(32767)},
      {15, 30, 0, forbid, n(0), n(32767)},
      {16, 1, 0, forbid, none, none},   {16, 31, 0, forbid, n(32), n(34)},   {16, 32, 0, forbid, n(0), n(100)},
      {16, 33, 0, forbid, n(0), n(100)}, {16, 34, 0, forbid, n(0), n(100)},
      {17, 1, 0, forbid, none, none},   {17, 27, 0, 0, n(0), n(1)},
  };
  ASSERT_EQ(want.size(), 50u);
  size_t count = 0;
  const epar::RuleRow* rows = epar::RecommendationRules(&count);
  std::vector<Rule> got;
  for (size_t i = 0; i < count; ++i)
    got.emplace_back(rows[i].kind, rows[i].value, static_cast<int32_t>(rows[i].exact), rows[i].textRule,
                     rows[i].minimum, rows[i].maximum);
  EXPECT_EQ(got, want);

  // 5. The licence library's table kinds.
  EXPECT_TRUE(epar::TableFactory::Instance()->HasCreator(epar::MakeTag('E', 'P', 'A', 'R')));
  EXPECT_TRUE(epar::TableFactory::Instance()->HasCreator(epar::MakeTag('h', 'e', 'a', 'd')));

  // 6. Font-reading progress texts by open kind.
  const std::vector<std::pair<int32_t, const char*>> texts = {
      {7, "Reading OpenType font..."}, {4, "Reading TrueType font..."}, {2, "Reading file..."},
      {3, "Reading file..."},          {10, "Reading TrueType font..."}, {1, "Reading Brevant BVT file..."}};
  for (const auto& [kind, text] : texts) {
    ASSERT_NE(OpenKindMessage(kind), nullptr) << kind;
    EXPECT_STREQ(OpenKindMessage(kind), text) << kind;
  }

  // 7. Texts and tags.  An encoding file without a group line is in
  // "UndefinedGroup", and one without a name has the empty name.
  const EncodingFileData plain = ParseEncodingFile("A\nB\n");
  EXPECT_EQ(plain.group, "UndefinedGroup");
  EXPECT_EQ(plain.name, "");
  // The groups the registry lists first (their order: the encodings tests).
  EXPECT_STREQ(kOpenTypeEncodingGroup, "OpenType");
  EXPECT_STREQ(kType1BasicEncodingGroup, "Type 1 Basic");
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
