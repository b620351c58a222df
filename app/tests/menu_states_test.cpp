// The menu check marks: restored from and saved to their bytes through a
// stand-in menu bar, the palette facts, and no menu bar at all.
#include "kip/app/menu_states.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/runtime_classes.h"

namespace kip {
namespace {

std::map<int16_t, int32_t> gMenu;
// Records the order of setValue calls, which the map, sorted by item number, cannot show.
std::vector<int16_t> gSetOrder;

class MenuStatesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallRuntimeClasses(); }
  void SetUp() override {
    gMenu.clear();
    gSetOrder.clear();
    Prefs().fill(0);
    MenuStateHooks hooks;
    hooks.setValue = [](int16_t item, int32_t value) {
      gMenu[item] = value;
      gSetOrder.push_back(item);
    };
    // Tests for the item first, since a bare gMenu[item] would insert a zero entry and change the
    // map.
    hooks.getValue = [](int16_t item) { return gMenu.count(item) ? gMenu[item] : 0; };
    SetMenuStateHooks(hooks);
  }
  void TearDown() override {
    SetMenuStateHooks({});
    AppBlackBoardsShutdown();
    Prefs().fill(0);
  }
  static std::string Fact(const char* name) {
    Obj n = InternMName(name);
    Obj v = PeekFact(n);
    ObjectRelease(n);
    return v ? std::string(MStrView(v)) : "none";
  }
  FailFrame frame;
};

TEST_F(MenuStatesTest, RestoredFromTheirBytesWithThePaletteFacts) {
  // Bytes 7120 to 7126 get 1 to 7, so each value tells which byte it came from: item 330 receives
  // 5, from byte 7124. Byte 7126 is then cleared to give the two palette facts different answers.
  for (uint16_t offset = 7120; offset <= 7126; ++offset) Prefs()[offset] = static_cast<uint8_t>(offset - 7119);
  Prefs()[7126] = 0;
  InitMenuStates();
  EXPECT_EQ(gSetOrder, (std::vector<int16_t>{250, 260, 330, 310, 320}));
  EXPECT_EQ(gMenu, (std::map<int16_t, int32_t>{{250, 1}, {260, 2}, {310, 3}, {320, 4}, {330, 5}}));
  EXPECT_EQ(Fact("LayerWinVisible"), "Yes");
  EXPECT_EQ(Fact("ToolWinVisible"), "No");
}

TEST_F(MenuStatesTest, SavedIntoTheirBytes) {
  // Items 620 and 630 land in bytes 7125 and 7126; item 999 has no byte and must leave no trace.
  gMenu = {{250, 1}, {260, 0}, {310, 1}, {320, 0}, {330, 1}, {620, 1}, {630, 0}, {999, 1}};
  Prefs()[7127] = 0x5A;  // the byte after the marks is not theirs
  SaveMenuStates();
  const std::vector<uint8_t> bytes(Prefs().begin() + 7120, Prefs().begin() + 7128);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 1, 0, 1, 1, 0, 0x5A}));
}

TEST_F(MenuStatesTest, WithoutAMenuBarTheLoadedBytesStay) {
  SetMenuStateHooks({});
  Prefs()[7120] = 1;
  Prefs()[7125] = 1;
  InitMenuStates();  // the facts are still posted
  EXPECT_EQ(Fact("LayerWinVisible"), "Yes");
  // With no menu values to read, saving must not overwrite the loaded marks with zeros.
  SaveMenuStates();
  EXPECT_EQ(Prefs()[7120], 1);
  EXPECT_EQ(Prefs()[7125], 1);
}

}  // namespace
}  // namespace kip
