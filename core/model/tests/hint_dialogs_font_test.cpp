// Hint dialogs and zone handles on Nimbus Sans with the stems and
// BlueValues of its Type 1 edition (t1disasm through t1_hints.py):
//   - Hint Information on "H" shows the Type 1 edges to one decimal;
//     "Recalculate" of Common Stems gives the two commonest stem widths of
//     each direction counted over every glyph's Type 1 stems (equal counts:
//     the smaller width first);
//   - the BlueValues as zones: a click inside a zone's handle band selects
//     both edges and toggling clears them; moves keep 3 user units between
//     zones, stop the top zone at 2 em and a lone bottom edge at its top.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "hint_support.h"
#include "hint_test_support.h"
#include "kip/model/char_ops.h"
#include "kip/model/clusters.h"
#include "kip/model/hint_dialogs.h"
#include "kip/model/hints.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/em_scale.h"
#include "scripted_dialog.h"

namespace kip {
namespace {

class HintDialogsFontTest : public testing::HintCommandTest {
 protected:
  void SetUp() override {
    HintCommandTest::SetUp();
    world_.templates[kHintInfoTemplate] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 33,
                                           50, 52, 54, 56};
    world_.templates[kCommonStemsTemplate] = {1, 2, 17, 18, 19, 20, 21, 26, 27, 28, 29};
    world_.strs[kHintTypeList] = {"Vertical stem", "Horizontal stem"};
    testing::InstallScriptedDialogs(world_);
  }
  void TearDown() override {
    while (DlgIsActive()) DlgEnd();
    SetDialogRunHook(nullptr);
    SetDialogBackendFactory(nullptr);
    HintCommandTest::TearDown();
  }
  bool Open() {
    std::string otf, t1, disasm;
    [&] {
      KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
      KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
      KIP_REQUIRE_TOOL(disasm, "t1disasm");
      KIP_REQUIRE_PYTHON_MODULE("fontTools");
    }();
    if (otf.empty() || t1.empty() || disasm.empty() || HasFatalFailure() || IsSkipped()) return false;
    std::string error;
    EXPECT_TRUE(testing::ReadType1Hints(disasm, t1, &type1_, &error)) << error;
    EXPECT_TRUE(testing::DumpFont(otf, 0, kMaxFontGlyphs, &dump_, &error, true, false)) << error;
    Obj doc = testing::BuildFontDocument(dump_);
    if (!doc) return false;
    Manage(doc);
    ObjectRelease(doc);
    const EmScalePair saved = EmScaleGetPair();
    EmScaleSetPair(TagDictGetMReal(font_, tag::em), TagDictGetMReal(font_, tag::UserEm));
    for (const testing::DumpGlyph& g : dump_.glyphs) {
      auto it = type1_.glyphs.find(g.name);
      Obj ch = FontGetChar(font_, g.number, nullptr, 0);
      if (it == type1_.glyphs.end() || !ch) continue;
      testing::PutType1Hints(ch, it->second);
      TagDictPutLong(ch, tag::flags, kTagOpOr, kCharHintsCurrent);
      names_[g.name] = ch;
    }
    EmScaleSetPair(saved.em, saved.userEm);
    return true;
  }
  testing::ScriptedWorld world_;
  testing::Type1Hints type1_;
  testing::FontDump dump_;
  std::map<std::string, Obj> names_;
};

std::string OneDecimal(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::round(v * 10) / 10);
  return text;
}

TEST_F(HintDialogsFontTest, NimbusHInformationAndCommonStems) {
  if (!Open()) return;
  Obj h = names_["H"];
  ASSERT_NE(h, nullptr);
  std::vector<testing::Type1Stem> v;
  for (const auto& s : type1_.glyphs["H"])
    if (s.kind == 'v') v.push_back(s);
  ASSERT_FALSE(v.empty());
  // The CharHint keeps the edges as PutType1Hints put them: compare with its
  // first vertical stem, which is one of the Type 1 stems.
  const StemRecord first = StemAt(CharHintList(CharGetHints(h), kHintVStem), 0);
  const EmScalePair saved = EmScaleGetPair();
  EmScaleSetPair(TagDictGetMReal(font_, tag::em), TagDictGetMReal(font_, tag::UserEm));
  const double e1 = FixedToDouble(EmScaleToUser(first.e1)), e2 = FixedToDouble(EmScaleToUser(first.e2));
  EmScaleSetPair(saved.em, saved.userEm);
  bool found = false;
  for (const auto& s : v) found |= std::fabs(std::min(s.e1, s.e2) - std::min(e1, e2)) < 0.01;
  EXPECT_TRUE(found) << "the first vertical stem is a Type 1 stem of H";
  SetDialogRunHook([&](int) {
    EXPECT_EQ(testing::Control(world_, 6).text, OneDecimal(e1));
    EXPECT_EQ(testing::Control(world_, 8).text, OneDecimal(e2));
    DlgCommand(1);
  });
  EXPECT_FALSE(HintInfoDialog(h, nullptr));

  // The commonest widths over every glyph's Type 1 stems.
  std::map<long, int> counts[2];  // 0 horizontal, 1 vertical
  for (const auto& [name, ch] : names_) {
    (void)ch;
    for (const auto& s : type1_.glyphs[name]) counts[s.kind == 'v' ? 1 : 0][std::lround(std::fabs(s.e2 - s.e1))]++;
  }
  long best[2][2] = {{0, 0}, {0, 0}};
  for (int d = 0; d < 2; ++d) {
    std::vector<std::pair<int, long>> order;
    for (const auto& [w, n] : counts[d]) order.push_back({-n, w});
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < 2 && i < order.size(); ++i) best[d][i] = order[i].second;
  }
  SetDialogRunHook([&](int) {
    DlgCommand(21);
    EXPECT_EQ(testing::Control(world_, 17).text, std::to_string(best[0][0]) + ".00");
    EXPECT_EQ(testing::Control(world_, 18).text, std::to_string(best[0][1]) + ".00");
    EXPECT_EQ(testing::Control(world_, 19).text, std::to_string(best[1][0]) + ".00");
    EXPECT_EQ(testing::Control(world_, 20).text, std::to_string(best[1][1]) + ".00");
    DlgCommand(2);
  });
  EXPECT_FALSE(CommonStemsDialog(font_));
}

TEST_F(HintDialogsFontTest, NimbusBlueValuesAsZones) {
  if (!Open()) return;
  ASSERT_GE(type1_.blueValues.size(), 4u);
  const EmScalePair saved = EmScaleGetPair();
  EmScaleSetPair(TagDictGetMReal(font_, tag::em), TagDictGetMReal(font_, tag::UserEm));
  Obj zones = NewBlueZone();
  TagDictPutObj(font_, tag::yZones, kTagPutAdopt, zones);
  for (size_t i = 0; i + 1 < type1_.blueValues.size(); i += 2) {
    BlueZoneRecord z{i == 0 ? kZoneBelow : kZoneAbove, EmScaleFromUser(DoubleToFixed(type1_.blueValues[i])),
                     EmScaleFromUser(DoubleToFixed(type1_.blueValues[i + 1]))};
    ArrayAppend(zones, &z);
  }
  const int32_t n = BlueZoneCount(zones);
  Obj h = names_["H"];
  FixRect box;
  CharGetBBox(h, &box);
  TagDictPutRect(h, tag::bbox, 0, box);
  // A click in the middle of each band selects both edges; toggling clears.
  for (int32_t i = 0; i < n; ++i) {
    const BlueZoneRecord z = BlueZoneAt(zones, i);
    const Fixed x = ZoneHandleX(h, i, box), y = z.bottom / 2 + z.top / 2;
    const FixRect click{x - kFixedOne / 8, y - kFixedOne / 64, x + kFixedOne / 8, y + kFixedOne / 64};
    EXPECT_TRUE(ZonesPick(h, click, 0));
    EXPECT_EQ(BlueZoneAt(zones, i).kind & 0xC, kZoneTopSelected | kZoneBottomSelected) << i;
    EXPECT_EQ(ZonesCountSelected(h, nullptr, 0), 1);
    EXPECT_TRUE(ZonesPick(h, click, kSelectToggle));
    EXPECT_EQ(BlueZoneAt(zones, i).kind & 0xC, 0u) << i;
  }
  // The top zone up by far: it stops at 2 em.
  BlueZoneRecord top = BlueZoneAt(zones, n - 1);
  top.kind |= kZoneTopSelected | kZoneBottomSelected;
  std::memcpy(ArrayElementAt(zones, n - 1), &top, sizeof top);
  const Fixed em = TagDictGetMReal(font_, tag::em);
  ZonesMoveSelected(font_, 100 * em);
  EXPECT_EQ(BlueZoneAt(zones, n - 1).top, 2 * em);
  top = BlueZoneAt(zones, n - 1);
  top.kind &= ~0xCu;
  std::memcpy(ArrayElementAt(zones, n - 1), &top, sizeof top);
  // A lone bottom edge of the second zone up: it stops at its own top; down:
  // 3 user units above the zone below.
  BlueZoneRecord second = BlueZoneAt(zones, 1);
  second.kind |= kZoneBottomSelected;
  std::memcpy(ArrayElementAt(zones, 1), &second, sizeof second);
  ZonesMoveSelected(font_, 10 * em);
  EXPECT_EQ(BlueZoneAt(zones, 1).bottom, BlueZoneAt(zones, 1).top);
  ZonesMoveSelected(font_, -10 * em);
  EXPECT_EQ(BlueZoneAt(zones, 1).bottom, BlueZoneAt(zones, 0).top + EmScaleFromUser(3 * kFixedOne));
  EXPECT_EQ(Send<sel::GetFlags_t>(zones) & kZonesSetByUser, kZonesSetByUser);
  EmScaleSetPair(saved.em, saved.userEm);
}

}  // namespace
}  // namespace kip
