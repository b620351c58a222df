// Encoding popups and the encoding menu: the popup text, the item table in
// step with it, and the menu's numbering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/encodings/encoding_menu.h"
#include "kip/encodings/encodings.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/ps_array.h"

namespace kip {
namespace {

// Checks the encoding popup against a registry that each test sets up. Load stores a list,
// installs RegisterListed as the loader and runs InitEncodings, which gives the entries ids 0, 1,
// 2 and so on in list order. The tests then build the text and the numbering, and compare item
// numbers with ids in both directions. Text and registry are shared state, so the text must be
// freed before a new registry can show in it.
struct Listed {
  const char* name;
  int32_t group;
  int32_t flags;
};
// The loader takes no arguments, so the list reaches it through this static, which Load fills
// before InitEncodings runs.
std::vector<Listed>& Registered() {
  static std::vector<Listed> list;
  return list;
}

int32_t RegisterListed() {
  int32_t id = 0;
  for (const Listed& l : Registered()) {
    // The vector is retained across EncodingRegister and this reference is dropped afterwards, so
    // the loader itself keeps none.
    Obj vector = ObjectRetain(NewPSArray(1));
    EncodingRegister(id, vector);
    ObjectRelease(vector);
    if (*l.name) EncodingSetName(id, l.name);
    EncodingSetFlags(id, l.flags);
    EncodingSetGroup(id, l.group);
    ++id;
  }
  return id;
}

class EncodingMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallModelClasses(); }
  void TearDown() override {
    FreeEncodingPopupText();
    SetEncodingListLoader(nullptr);
  }
  void Load(std::vector<Listed> listed) {
    Registered() = std::move(listed);
    SetEncodingListLoader(&RegisterListed);
    InitEncodings();
    FreeEncodingPopupText();
  }
};

TEST_F(EncodingMenuTest, GroupsGetSeparatorItems) {
  // An unnamed slot and one without flag bit 0 are not listed.
  Load({{"A1", 1, 1}, {"A2", 1, 1}, {"", 1, 1}, {"B1", 2, 1}, {"hidden", 2, 0}, {"B2", 2, 1}, {"C1", 3, 3}});
  BuildEncodingPopupText();
  EXPECT_EQ(EncodingPopupText(), "A1|A2|%-%|B1|B2|%-%|C1|");
  EncodingPopupNumbering();
  // Listed encodings start at item 4, after three fixed items. A1 and A2 take 4 and 5, the
  // separator 6, B1 and B2 7 and 8, the next separator 9 and C1 10. Ids 2 and 4 are not listed and
  // give -1.
  const int32_t items[] = {4, 5, -1, 7, -1, 8, 10};
  for (int32_t id = 0; id < 7; ++id) EXPECT_EQ(ItemForEncodingId(id), items[id]) << id;
  EXPECT_EQ(EncodingIdForItem(6), -1);
  EXPECT_EQ(EncodingIdForItem(9), -1);
  EXPECT_EQ(EncodingIdForItem(10), 6);
  EXPECT_EQ(EncodingIdForItem(1), 1000);
  EXPECT_EQ(EncodingIdForItem(2), 996);
  EXPECT_EQ(EncodingIdForItem(3), -1);
  EXPECT_EQ(ItemForEncodingId(1001), -1);
  EXPECT_EQ(ItemForEncodingId(-1), -1);

  // The text is built once: a changed registry shows after it is freed.
  Load({{"Only", 4, 1}});
  EXPECT_EQ(EncodingPopupText(), "");
  BuildEncodingPopupText();
  EXPECT_EQ(EncodingPopupText(), "Only|");

  // The menu numbers without separators.
  Load({{"A1", 1, 1}, {"B1", 2, 1}, {"C1", 3, 1}});
  const auto menu = EncodingMenuNumbering();
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[2].first, 2);
  EXPECT_EQ(menu[2].second, "C1");
  // C1 is item 6 here; the popup's two separators would have made it 8.
  EXPECT_EQ(ItemForEncodingId(2), 6);
  EXPECT_EQ(EncodingIdForItem(5), 1);
}

TEST_F(EncodingMenuTest, NothingListed) {
  Load({{"hidden", 1, 0}});
  BuildEncodingPopupText();
  EXPECT_EQ(EncodingPopupText(), "");
  EncodingPopupNumbering();
  for (int32_t id = 0; id < 1000; ++id) {
    // Id 996 belongs to fixed item 2, so it has an item even when no encoding is listed.
    if (id != 996) ASSERT_EQ(ItemForEncodingId(id), -1) << id;
  }
  EXPECT_EQ(ItemForEncodingId(1000), 1);
  EXPECT_EQ(ItemForEncodingId(996), 2);
}

TEST_F(EncodingMenuTest, TheShippedRegistry) {
  InitShippedEncodings();
  BuildEncodingPopupText();
  EXPECT_EQ(EncodingPopupText(), "Adobe Standard|ISO Latin 1|Macintosh|Windows|");
  EncodingPopupNumbering();
  // The text has four names and no separator, so Windows, the fourth, is item 4 + 3 = 7.
  EXPECT_EQ(EncodingIdForItem(7), EncIdWindows());
  SetEncodingRoots({});
  SetResListReader(nullptr);
  SetEncodingLog(nullptr);
}

}  // namespace
}  // namespace kip
