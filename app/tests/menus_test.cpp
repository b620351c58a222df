#include "kip/app/menus.h"
#include "kip/app/menu_receiver.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <set>

#include "kip/app/enc_menu.h"
#include "kip/encodings/encoding_menu.h"
#include "kip/encodings/encodings.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desc = MenuBarDescription();
    ASSERT_EQ(desc.size(), 9u);
    BuildMenuBar(&bar, desc);
    menu = std::make_unique<MMenu>(&bar, Mml3FromDescription(desc));
    menu->SetPerformRoutine([this](const std::string& selector, int element) {
      performed.push_back({selector, element});
    });
  }
  int argc = 1;
  char name[16] = "menus_test";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  QMenuBar bar;
  std::vector<MenuDesc> desc;
  std::unique_ptr<MMenu> menu;
  std::vector<std::pair<std::string, int>> performed;
};

TEST(Mml3, ReaderRefusesOddSizesAndKinds) {
  const std::vector<Mml3Record> records = {{0, 5, 0, 1}, {10, 1, 1, 1}, {510, 3, 5, 3}, {991, 3, 37, 10}};
  const std::string bytes = WriteMml3(records);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes.substr(8, 8), std::string("\x00\x0A\x00\x01\x00\x01\x00\x01", 8));
  EXPECT_EQ(ReadMml3(bytes), records);
  std::string error;
  EXPECT_FALSE(ReadMml3(bytes.substr(0, 31), &error));
  EXPECT_NE(error.find("multiple of 8"), std::string::npos);
  std::string bad = bytes;
  bad[11] = 6;  // kind 6
  EXPECT_FALSE(ReadMml3(bad, &error));
  EXPECT_NE(error.find("kind 6"), std::string::npos);
  EXPECT_TRUE(ReadMml3("")->empty());
  // A table naming menus that do not exist loads without handles.
  MMenu orphan(nullptr, {{10, 1, 40, 1}, {20, 3, 41, 2}});
  EXPECT_EQ(orphan.InsertItem(20, 0, "x", false), -1);
}

TEST(MenuDescription, ErrorsNameTheLine) {
  std::string error;
  EXPECT_TRUE(ParseMenuDescription("item 10 New", &error).empty());
  EXPECT_EQ(error, "line 1: an item before the first menu");
  EXPECT_TRUE(ParseMenuDescription("menu A\nsub B\nitem 1 x\n", &error).empty());
  EXPECT_NE(error.find("without \"end\""), std::string::npos);
  EXPECT_TRUE(ParseMenuDescription("menu A\nlist 5 2 a\n", &error).empty());
  EXPECT_TRUE(ParseMenuDescription("menu A\nitem 99999 x\n", &error).empty());
}

TEST_F(MenusTest, LoadedElementsMatchTheBar) {
  // Nine bar entries, then the File menu's items with separators counted.
  EXPECT_EQ(menu->Elements()[0].kind, 5);
  EXPECT_EQ(menu->Elements()[8].count, 9);
  EXPECT_EQ(menu->GetItemByElement(10), 0);
  EXPECT_EQ(menu->GetItemByElement(30), 3);  // after New, Open, Open recent
  EXPECT_EQ(menu->GetItemByElement(40), 5);  // the separator counts
  EXPECT_EQ(menu->GetItemCount(510), 3);
  EXPECT_EQ(menu->GetText(510, 1), "&Corner point\tCtrl+9");
  EXPECT_EQ(menu->GetElement(512), 510);
  EXPECT_EQ(menu->GetElement(9999), 0);
  QMenu* points = menu->MenuOf(5);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->actions()[menu->GetItemByElement(510) + 2]->text().toStdString(),
            "&Tangent point\tCtrl+0");
  EXPECT_EQ(menu->FindElementNamed(0, "x"), 0);
  // Every command of the description is an element.
  std::set<int> numbers;
  for (const MenuElement& e : menu->Elements()) numbers.insert(e.number);
  for (int n : {10, 110, 120, 260, 640, 700, 760, 940, 990, 991}) EXPECT_TRUE(numbers.count(n)) << n;
  // File > Export > "OpenType layout...", between Metrics and the sibling
  // editor's file.
  EXPECT_EQ(menu->GetElement(781), 781);
  EXPECT_EQ(menu->GetItemByElement(781), menu->GetItemByElement(780) + 1);
}

TEST_F(MenusTest, ExecuteTogglesValuesAndPerformsTheAction) {
  menu->SetAction(10, "DoNewDoc");
  menu->SetAction(4242, "Nothing");  // not in the table: nothing
  menu->Execute(10);
  menu->Execute(4242);  // unknown: the standard message with its number
  ASSERT_EQ(performed.size(), 2u);
  EXPECT_EQ(performed[0], (std::pair<std::string, int>{"DoNewDoc", 10}));
  EXPECT_EQ(performed[1], (std::pair<std::string, int>{"MRespStdMsg", 4242}));
  // A check item flips before its action runs.
  int seen = -1;
  menu->SetPerformRoutine([&](const std::string&, int e) { seen = menu->GetValue(e); });
  menu->Execute(260);
  EXPECT_EQ(seen, 1);
  menu->Execute(260);
  EXPECT_EQ(seen, 0);
  // A list takes the chosen item's index.
  menu->Execute(menu->CommandForIdentifier(511));
  EXPECT_EQ(menu->GetValue(510), 1);
  // Values: a list value past the end is the last, 0xFFFF is kept.
  menu->SetValue(510, 7);
  EXPECT_EQ(menu->GetValue(510), 2);
  menu->SetValue(510, 0xFFFF);
  EXPECT_EQ(menu->GetValue(510), 0xFFFF);
  menu->SetValue(260, 5);
  EXPECT_EQ(menu->GetValue(260), 1);
}

TEST_F(MenusTest, UpdatePushesStatesUnlessModal) {
  QMenu* points = menu->MenuOf(5);
  const int pos = menu->GetItemByElement(510);
  menu->SetValue(510, 1);
  menu->SetEnable(460, false);
  menu->Update();
  EXPECT_TRUE(points->actions()[pos + 1]->isChecked());
  EXPECT_FALSE(points->actions()[pos]->isChecked());
  EXPECT_FALSE(points->actions()[menu->GetItemByElement(460)]->isEnabled());
  menu->SetValue(510, 0xFFFF);  // checks nothing
  menu->Update();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(points->actions()[pos + i]->isChecked());
  menu->SetModal(true);
  menu->SetEnable(460, true);
  menu->Update();
  EXPECT_FALSE(points->actions()[menu->GetItemByElement(460)]->isEnabled());
  menu->SetModal(false);  // leaving the last level pushes every state
  EXPECT_TRUE(points->actions()[menu->GetItemByElement(460)]->isEnabled());
}

TEST_F(MenusTest, ListItemsInsertDeleteAndShift) {
  QMenu* window = menu->MenuOf(8);
  ASSERT_NE(window, nullptr);
  const int before = static_cast<int>(window->actions().size());
  EXPECT_EQ(menu->InsertItem(640, 5, "Zeta", false), 0);   // beyond the count: appended
  EXPECT_EQ(menu->InsertItem(640, -3, "-Alpha", false), 0);  // negative: first; '-' made '?'
  EXPECT_EQ(menu->InsertItem(640, 2, "%fake%", false), 2);
  EXPECT_EQ(menu->GetItemCount(640), 3);
  EXPECT_EQ(window->actions().size(), before + 3);
  EXPECT_EQ(menu->GetText(640, 0), "?Alpha");
  EXPECT_FALSE(window->actions()[menu->GetItemByElement(640) + 2]->isVisible());
  menu->DeleteItem(640, 0);
  EXPECT_EQ(menu->GetText(640, 0), "Zeta");
  // The recent list of a submenu: items after it move with it.
  QMenu* recent = nullptr;
  for (const MenuElement& e : menu->Elements())
    if (e.kind == 5 && menu->MenuOf(e.count) && menu->MenuOf(e.count)->title() == "Open recent")
      recent = e.submenu;
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(menu->InsertItem(991, 0, "a.ttf", true), 0);
  EXPECT_EQ(menu->InsertItem(991, 1, "b.ttf", true), 1);
  EXPECT_EQ(recent->actions().size(), 3);
  menu->DeleteAll(991);
  EXPECT_EQ(menu->GetItemCount(991), 0);
  EXPECT_EQ(recent->actions().size(), 1);
}

TEST_F(MenusTest, EveryAcceleratorReachesItsElementAndItem) {
  const auto& table = AcceleratorTable();
  ASSERT_EQ(table.size(), 83u);
  std::set<std::string> keys;
  for (const Accelerator& a : table) {
    const QKeySequence seq = QKeySequence::fromString(a.keys, QKeySequence::PortableText);
    EXPECT_EQ(seq.count(), 1) << a.keys;
    EXPECT_TRUE(keys.insert(seq.toString().toStdString()).second) << a.keys;
    const uint32_t command = menu->CommandForIdentifier(a.command);
    const int element = menu->GetElement(a.command);
    // Commands 850-900 are bound without a menu item: no element, the
    // standard message carries the number.
    if (element == 0) {
      EXPECT_TRUE(a.command == 850 || a.command == 860 || a.command == 870 || a.command == 880 ||
                  a.command == 890 || a.command == 900 || (a.command >= 700 && a.command <= 711))
          << a.command;
      continue;
    }
    EXPECT_EQ(static_cast<int>(command >> 16), menu->GetItemByElement(element) + a.command - element);
  }
  // Ctrl+9: element 510, its second item.
  performed.clear();
  menu->Execute(menu->CommandForIdentifier(511));
  EXPECT_EQ(performed.back().second, 510);
  EXPECT_EQ(menu->GetValue(510), 1);
}


TEST_F(MenusTest, ElementsInsertAfterAPositionAndDeleteWithTheirPopup) {
  FailFrame frame;
  // Element 0 finds the first bar entry, the File menu.
  QMenu* file = menu->MenuOf(1);
  const int items = static_cast<int>(file->actions().size());
  menu->InsertElement(0, 0, "-Grid", 4000, 1);  // after position 0
  EXPECT_EQ(menu->GetItemByElement(4000), 1);
  EXPECT_EQ(file->actions()[1]->text().toStdString(), "\u2013Grid");  // a leading minus shown as a dash
  EXPECT_EQ(menu->GetItemByElement(20), 2);                           // Open moved down
  menu->InsertElement(0, 999, "-", 4001, 1);  // past the end: appended, disabled
  EXPECT_EQ(menu->GetItemByElement(4001), items + 1);
  EXPECT_EQ(file->actions().back()->text().toStdString(), "-");
  EXPECT_FALSE(menu->IsEnabled(4001));
  menu->InsertElement(0, 0, "Later", 4002, 3);  // a list starts empty
  EXPECT_EQ(menu->GetItemCount(4002), 0);
  EXPECT_THROW(menu->InsertElement(0, 0, "x", 4003, 5), Failure);
  EXPECT_THROW(menu->InsertElement(0, -1, "x", 4003, 1), Failure);
  menu->InsertElement(4242, 0, "x", 4003, 1);  // no such submenu: nothing
  EXPECT_EQ(menu->GetElement(4003), 0);
  // Deleting moves the later items up again.
  for (int n : {4002, 4000, 4001}) menu->DeleteElement(n);
  EXPECT_EQ(menu->GetElement(4000), 0);
  EXPECT_EQ(menu->GetItemByElement(20), 1);
  EXPECT_EQ(static_cast<int>(file->actions().size()), items);
  EXPECT_EQ(file->actions()[1]->text().toStdString(), "&Open...\tCtrl+O");

  // A numbered submenu element goes with every element inside its popup.
  QMenuBar small;
  std::string error;
  const auto d = ParseMenuDescription("menu A\nitem 1 One\nsub Inner\nitem 2 Two\nlist 3 1 x\nend\nitem 4 Four\n", &error);
  ASSERT_EQ(d.size(), 1u) << error;
  BuildMenuBar(&small, d);
  MMenu m(&small, {{0, 5, 0, 1}, {1, 1, 1, 1}, {50, 5, 1, 10}, {4, 1, 1, 1}, {2, 1, 10, 1}, {3, 3, 10, 1}});
  EXPECT_EQ(m.GetItemByElement(4), 2);
  m.DeleteElement(50);
  EXPECT_EQ(m.GetElement(2), 0);
  EXPECT_EQ(m.GetElement(3), 0);
  EXPECT_EQ(m.GetItemByElement(4), 1);
  EXPECT_EQ(m.Elements().size(), 3u);
  EXPECT_EQ(m.MenuOf(1)->actions().size(), 2);
  EXPECT_EQ(m.GetText(4, 0), "Four");
}

TEST_F(MenusTest, TheRecentListIsBuiltOnlyWhenItsPopupOpens) {
  int built = 0;
  MMenu::SetRecentBuilder([&](MMenu& m) {
    ++built;
    m.DeleteAll(991);
    m.InsertItem(991, 0, "/fonts/a.ttf", true);
  });
  QMenu* recent = nullptr;
  for (const MenuElement& e : menu->Elements())
    if (e.kind == 5 && e.submenu && e.submenu->title() == "Open recent") recent = e.submenu;
  ASSERT_NE(recent, nullptr);
  EXPECT_FALSE(menu->CheckRecentList(menu->MenuOf(1)));
  EXPECT_TRUE(menu->CheckRecentList(recent));
  EXPECT_TRUE(menu->CheckRecentList(recent));
  EXPECT_EQ(built, 2);
  EXPECT_EQ(menu->GetItemCount(991), 1);
  EXPECT_EQ(menu->GetText(991, 0), "/fonts/a.ttf");
  MMenu::SetRecentBuilder(nullptr);
  EXPECT_FALSE(menu->CheckRecentList(recent));
}

// Element > Encoding: filled from the registry as its popup opens; a chosen
// item answers its encoding through the item table.
TEST_F(MenusTest, TheEncodingListComesFromTheRegistry) {
  InstallModelClasses();
  InitShippedEncodings();
  InstallEncodingMenu();
  QMenu* encoding = nullptr;
  for (const MenuElement& e : menu->Elements())
    if (e.kind == 5 && e.submenu && e.submenu->title() == "&Encoding") encoding = e.submenu;
  ASSERT_NE(encoding, nullptr);
  EXPECT_TRUE(menu->CheckRecentList(encoding));
  ASSERT_EQ(menu->GetItemCount(kEncodingMenuElement), 4);
  EXPECT_EQ(menu->GetText(kEncodingMenuElement, 3), "Windows");
  EXPECT_EQ(ChosenEncodingId(*menu), EncodingIdForItem(4));
  menu->Execute(menu->CommandForIdentifier(kEncodingMenuElement + 3));
  ASSERT_FALSE(performed.empty());
  EXPECT_EQ(performed.back().second, kEncodingMenuElement);
  EXPECT_EQ(ChosenEncodingId(*menu), EncIdWindows());
  MMenu::SetListBuilder(kEncodingMenuElement, nullptr);
  SetEncodingRoots({});
  SetResListReader(nullptr);
  SetEncodingLog(nullptr);
}

TEST_F(MenusTest, NoDocumentsStateAndDocumentItems) {
  MenuSetNoDocuments(*menu);
  for (int n : {760, 10, 20, 990, 991, 70, 452, 454, 110}) EXPECT_TRUE(menu->IsEnabled(n)) << n;
  for (int n : {30, 40, 120, 130, 160, 510, 620, 630, 640, 700, 920, 950}) EXPECT_FALSE(menu->IsEnabled(n)) << n;
  EXPECT_EQ(menu->GetText(kUndoItem, 0), "Can't Undo\tCtrl+Z");
  EXPECT_EQ(menu->GetText(kRedoItem, 0), "Can't Redo\tCtrl+Y");
  menu->Update();
  EXPECT_FALSE(menu->MenuOf(1)->actions()[menu->GetItemByElement(30)]->isEnabled());
  // A document open: the commands every document allows; the rest wait for
  // the view that becomes key.
  EXPECT_EQ(MenuEnableDocumentItems(*menu, 2), 2);
  for (int n : {30, 50, 640, 940, 945, 946}) EXPECT_TRUE(menu->IsEnabled(n)) << n;
  for (int n : {40, 120, 160, 510, 950}) EXPECT_FALSE(menu->IsEnabled(n)) << n;
  // Every window minimized: Arrange icons only.
  MenuMinimizedChanged(*menu, 2, 2);
  EXPECT_TRUE(menu->IsEnabled(950));
  for (int n : {940, 945, 946}) EXPECT_FALSE(menu->IsEnabled(n)) << n;
  MenuMinimizedChanged(*menu, 1, 2);
  EXPECT_TRUE(menu->IsEnabled(940));
  // The last window closed.
  EXPECT_EQ(MenuEnableDocumentItems(*menu, 0), 0);
  EXPECT_FALSE(menu->IsEnabled(30));
  MenuPaletteShown(*menu, 630, true);
  EXPECT_EQ(menu->GetValue(630), 1);
  MenuPaletteShown(*menu, 630, false);
  EXPECT_EQ(menu->GetValue(630), 0);
}

TEST_F(MenusTest, UndoAndRedoTextsNameTheCommand) {
  const struct {
    int command, item;
    const char* text;
  } cases[] = {
      {140, kUndoItem, "Undo Cu&t\tCtrl+Z"},   // a menu command: its text up to the tab
      {340, kUndoItem, "Undo &Transform\tCtrl+Z"},  // without the dots of a dialog's item
      {1002, kUndoItem, "Undo Knife tool\tCtrl+Z"},
      {1022, kRedoItem, "Redo Move\tCtrl+Y"},
      {1500, kUndoItem, "Undo \tCtrl+Z"},       // no name for the number
      {0, kRedoItem, "Can't Redo\tCtrl+Y"},
  };
  for (const auto& c : cases) {
    MenuSetUndoRedo(*menu, c.command, c.item);
    EXPECT_EQ(menu->GetText(c.item, 0), c.text) << c.command;
    // Enabled exactly when there is something to undo or redo.
    EXPECT_EQ(menu->IsEnabled(c.item), c.command != 0) << c.command;
  }
}

}  // namespace
}  // namespace kip
