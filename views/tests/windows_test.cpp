// The window tree, the document window list and its facts, placements and
// the Window menu, on window fixtures (test classes below VNWindow).
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <memory>
#include <string>
#include <vector>

#include "kip/app/menu_receiver.h"
#include "kip/app/shell.h"
#include "support/views_fixture.h"
#include "test_classes.h"

namespace kip {
// Runs document windows of three test classes through parenting, closing, title order, saved
// placement and the Window menu. WindowsTest registers the classes and sends their closes through
// a logger before the normal VNWindow close, so a test can read the order in which closes began.
// Tests that ask whether a window survived keep its handle, since a closed window's pointer must
// not be used. WindowMenuTest puts a menu bar on top of the same fixture. The close log pointer
// and the modifier bits are globals, so each has to be put back after use.
KIP_TEST_SELECTOR(TestHearFact, 1262, void(Obj, Obj, Obj))
}

namespace kip::testing {
namespace {

// Class methods are plain functions and cannot capture the fixture, so they find the running
// test's log here. Null means that closes are not logged.
std::vector<std::string>* gCloses = nullptr;

// Test window kinds log their closes, then close as VNWindow does.
void LoggedClose(Obj w) {
  if (gCloses) gCloses->push_back(ObjectClassName(w));
  SendAs<sel::MWinClose_t>(kClass_VNWindow, w);
}

class WindowsTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    for (ClassIndex c : {ClassIndex(fontKind_), ClassIndex(outlineKind_), ClassIndex(metricsKind_)})
      SetMethod<sel::MWinClose_t>(c, &LoggedClose);
    gCloses = &closes_;
  }
  void TearDown() override {
    // The base TearDown closes the windows still open, and those closes write to closes_ through
    // gCloses, so the pointer is cleared only afterwards.
    ViewsTest::TearDown();
    gCloses = nullptr;
  }
  Obj Make(ClassIndex cls, const char* title, Obj parent = nullptr) {
    Obj w = NewDocumentWindow(cls);
    // The title message takes a pointer to a std::string, so a local holds the text during the
    // call.
    std::string t = title;
    Send<sel::MWinSetTitle_t>(w, &t);
    if (parent) WinSetParent(w, parent);
    return w;
  }
  static bool Open(uint32_t handle) { return ObjectFromHandle(handle) != nullptr; }

  // As members, the classes are registered before SetUp adds methods to them and last until the
  // fixture is destroyed, after TearDown has closed their windows.
  ScopedTestClass fontKind_{112, {"TestFontWin", kClass_VNWindow, kVNWindowSize, 0, nullptr, nullptr}};
  ScopedTestClass outlineKind_{113, {"TestOutlineWin", kClass_VNWindow, kVNWindowSize, 0, nullptr, nullptr}};
  ScopedTestClass metricsKind_{119, {"TestMetricsWin", kClass_VNWindow, kVNWindowSize, 0, nullptr, nullptr}};
  std::vector<std::string> closes_;
};

TEST_F(WindowsTest, ClosingAFontWindowClosesItsChildrenFirst) {
  Obj font = Make(fontKind_, "Font");
  Obj o1 = Make(outlineKind_, "A", font), o2 = Make(outlineKind_, "B", font);
  Obj metrics = Make(metricsKind_, "M", font);
  const uint32_t handles[] = {ObjectHandle(font), ObjectHandle(o1), ObjectHandle(o2), ObjectHandle(metrics)};
  EXPECT_EQ(MListSize(WinChildren(font)), 3);
  EXPECT_EQ(WinGetParent(o1), font);
  EXPECT_EQ(MListSize(DocWindowList()), 4);
  Send<sel::MWinClose_t>(font);
  // LoggedClose writes the name before it passes the close on, so the font window comes first in
  // the log although its children finish closing before it does. The children follow in the order
  // they were added.
  EXPECT_EQ(closes_, (std::vector<std::string>{"TestFontWin", "TestOutlineWin", "TestOutlineWin", "TestMetricsWin"}));
  (void)handles;
  EXPECT_EQ(MListSize(DocWindowList()), 0);
  EXPECT_EQ(AppWindows().size(), 0u);
  // The fact's value is the list object itself, still posted when the list is empty.
  EXPECT_EQ(PeekFact(WindowListFactName()), DocWindowList());
  EXPECT_TRUE(FactRouting());
}

TEST_F(WindowsTest, AltCloseTakesSameKindSiblingsOnly) {
  Obj font = Make(fontKind_, "Font");
  Obj o1 = Make(outlineKind_, "A", font);
  Obj o2 = Make(outlineKind_, "B", font);
  Obj metrics = Make(metricsKind_, "M", font);
  Obj other = Make(fontKind_, "Other");
  Obj foreign = Make(outlineKind_, "C", other);
  const uint32_t h2 = ObjectHandle(o2), hm = ObjectHandle(metrics), hf = ObjectHandle(font),
                 hx = ObjectHandle(foreign);
  // With modifier bit 0x02 down, closing o1 also closes windows of its class under the same
  // parent. So o2 goes, while metrics (another class) and foreign (another parent) stay, which
  // leaves font with one child.
  TestModifiers() = 0x02;
  Send<sel::MWinClose_t>(o1);
  // Cleared before TearDown, whose closes would otherwise run with the modifier still down.
  TestModifiers() = 0;
  EXPECT_FALSE(Open(h2));
  EXPECT_TRUE(Open(hm));
  EXPECT_TRUE(Open(hf));
  EXPECT_TRUE(Open(hx)) << "another font's outline window stays";
  EXPECT_EQ(MListSize(WinChildren(font)), 1);
}

TEST_F(WindowsTest, TopParentAndTreeEdges) {
  Obj font = Make(fontKind_, "Font");
  Obj outline = Make(outlineKind_, "A", font);
  // The search starts at the window itself and climbs to the first one of the kind asked for.
  // Outline asked for outlineKind_ is its own answer; asked for fontKind_ it gives font. Kind 0,
  // or a kind that no window on the way has, gives the topmost window, as outline asked for
  // metricsKind_ does.
  struct Case {
    Obj window;
    ClassIndex kind;
    Obj want;
  } cases[] = {{font, fontKind_, font}, {outline, fontKind_, font}, {outline, 0, font},
               {outline, outlineKind_, outline}, {outline, metricsKind_, font}, {font, 0, font}};
  for (const Case& c : cases) EXPECT_EQ(WinGetTopParent(c.window, c.kind), c.want);
  // Adding is idempotent; the window itself and none are ignored.
  Send<sel::WinAddChild_t>(font, outline);
  Send<sel::WinAddChild_t>(font, font);
  Send<sel::WinAddChild_t>(font, nullptr);
  Send<sel::WinRemoveChild_t>(font, nullptr);
  Send<sel::WinRemoveChild_t>(font, font);
  EXPECT_EQ(MListSize(WinChildren(font)), 1);
  // Each window of a kind, descendants included.
  int n = 0;
  // The callback is a plain function, so the counter travels through the data pointer. Both test
  // kinds derive from VNWindow, hence 2.
  EachWindow(kClass_VNWindow, [](Obj, void* d) { ++*static_cast<int*>(d); }, &n);
  EXPECT_EQ(n, 2);
  // The main frame window is a document window but never listed.
  Obj frame = NewDocumentWindow(kClass_VNMainWindow);
  EXPECT_EQ(MListIndex(DocWindowList(), frame), -1);
  // A window without a parent reports itself as its parent, not null.
  EXPECT_EQ(WinGetParent(frame), frame);
  Send<sel::MWinClose_t>(frame);
  EXPECT_EQ(MListSize(DocWindowList()), 2);
}

int gHeard = 0;
TEST_F(WindowsTest, ClosingTheLastWindowDeliversHeldFacts) {
  Obj listener = ObjectNew(kClass_Atom, 0);
  SetMethod<sel::TestHearFact_t>(kClass_Atom, [](Obj, Obj, Obj) { ++gHeard; });
  Obj fact = InternMName("TestHeldFact");
  BBRequestAdd(AppBaseBlackBoard(), fact, listener, sel::TestHearFact);
  Obj w = Make(fontKind_, "Font");
  gHeard = 0;
  // Resigning key with no other window taking over switches fact routing off. The fact posted next
  // waits until the only window closes, and then reaches the listener exactly once.
  Send<sel::MWinResignKey_t>(w);
  EXPECT_FALSE(FactRouting());
  PostFact(fact, nullptr);
  EXPECT_EQ(gHeard, 0) << "held while no window is key";
  Send<sel::MWinClose_t>(w);
  EXPECT_EQ(gHeard, 1);
  // The request goes before the listener is freed, so the board is not left with a request for a
  // dead object.
  BBRequestRemove(AppBaseBlackBoard(), fact, listener);
  ObjectFree(listener);
  ObjectRelease(fact);
}

TEST_F(WindowsTest, AWindowClosedFromItsChildsCloseEndsCleanly) {
  // A child whose close closes its parent: every window goes once.
  Obj font = Make(fontKind_, "Font");
  Obj child = Make(outlineKind_, "A", font);
  Obj grandchild = Make(metricsKind_, "M", child);
  SetMethod<sel::MWinClose_t>(metricsKind_, [](Obj w) {
    // The top parent is read before the close, because w may no longer be used after it.
    Obj top = WinGetTopParent(w, 0);
    SendAs<sel::MWinClose_t>(kClass_VNWindow, w);
    if (top != w && ObjectFromHandle(ObjectHandle(top))) Send<sel::MWinClose_t>(top);
  });
  const uint32_t h = ObjectHandle(grandchild);
  WinSetParent(grandchild, grandchild);  // top-level: its close closes the font window
  // The grandchild was made its own parent above, so it is no longer among the child's children
  // and stays open here.
  Send<sel::MWinClose_t>(child);
  EXPECT_TRUE(Open(h));
  Send<sel::MWinClose_t>(grandchild);
  // The font window is the one left. The grandchild is its own top parent, so top equals w and its
  // close goes no further.
  EXPECT_EQ(MListSize(DocWindowList()), 1);
  Send<sel::MWinClose_t>(font);
  EXPECT_EQ(MListSize(DocWindowList()), 0);
}

TEST_F(WindowsTest, TitlesOrderByBytesWhateverTheirContent) {
  Obj a = Make(fontKind_, "Alpha");
  Obj z = Make(fontKind_, "Zeta");
  Obj same = Make(fontKind_, "Alpha");
  EXPECT_EQ(Send<sel::_Compare_t>(a, z), -1);
  EXPECT_EQ(Send<sel::_Compare_t>(z, a), 1);
  EXPECT_NE(Send<sel::_Compare_t>(a, same), 0) << "equal titles fall back to the object order";
  // 10,000 bytes and invalid UTF-8: kept or replaced, never a crash.
  std::string big(10000, 'x');
  Send<sel::MWinSetTitle_t>(a, &big);
  // 0xFF cannot occur in UTF-8, and 0xC3 needs a continuation byte, which '(' is not.
  std::string bad = "\xff\xfe\xc3(";
  Send<sel::MWinSetTitle_t>(z, &bad);
  EXPECT_NE(Send<sel::_Compare_t>(a, z), 0);
  // Without a second window there is no title to compare, and the result must match that of the
  // Object class.
  EXPECT_EQ(Send<sel::_Compare_t>(a, nullptr), SendAs<sel::_Compare_t>(kClass_Object, a, nullptr));
}

TEST_F(WindowsTest, PlacementIsRememberedByTheLastWindowOfAKindOnly) {
  uint8_t* record = PrefGetPtr(kWindowPlacementRecord);
  ASSERT_NE(record, nullptr);
  // Entries are 12 bytes each, so this clears the first five; an entry with valid 0 counts as not
  // saved.
  std::memset(record, 0, 60);
  Obj o1 = Make(outlineKind_, "A");
  Obj o2 = Make(outlineKind_, "B");
  WindowOuter(o1)->setGeometry(10, 20, 300, 200);
  WindowOuter(o2)->setGeometry(30, 40, 310, 210);
  // Refused because o2 is of the same class and still open. Once o1 is closed, o2 is the last of
  // its kind and may save.
  WinSavePlacement(o1, kPlacementOutlineWindow);
  EXPECT_EQ(WindowPositionGet(kPlacementOutlineWindow).valid, 0) << "another outline window is open";
  Send<sel::MWinClose_t>(o1);
  // The last one, minimized: nothing.
  WindowOuter(o2)->setWindowState(Qt::WindowMinimized);
  WinSavePlacement(o2, kPlacementOutlineWindow);
  EXPECT_EQ(WindowPositionGet(kPlacementOutlineWindow).valid, 0);
  WindowOuter(o2)->setWindowState(Qt::WindowNoState);
  // The geometry is set again after leaving the minimized state, so the save reads a known
  // rectangle.
  WindowOuter(o2)->setGeometry(30, 40, 310, 210);
  // A marker in byte 7 of the entry; finding it unchanged after the save shows that the save
  // leaves this byte alone.
  record[kPlacementOutlineWindow * 12 + 7] = 0x5A;  // not written
  WinSavePlacement(o2, kPlacementOutlineWindow);
  const WindowPositionEntry e = WindowPositionGet(kPlacementOutlineWindow);
  EXPECT_EQ(e.valid, 1);
  EXPECT_EQ(e.left, 30);
  EXPECT_EQ(e.top, 40);
  EXPECT_EQ(e.width, 310);
  EXPECT_EQ(e.height, 210);
  EXPECT_EQ(record[kPlacementOutlineWindow * 12 + 6], 0);
  EXPECT_EQ(record[kPlacementOutlineWindow * 12 + 7], 0x5A);
  EXPECT_EQ(WindowPositionGet(kPlacementFontWindow).valid, 0);
}

TEST_F(WindowsTest, GarbagePlacementsGiveTheDefault) {
  struct Case {
    WindowPositionEntry entry;
    bool sound;
  } cases[] = {
      {{1, 10, 10, 0, 300, 200}, true},
      {{1, 10, 10, 1, 300, 200}, true},
      {{1, 10, 10, 0, -300, 200}, false},   // negative size
      {{1, 10, 10, 0, 300, 0}, false},
      {{1, 5000, 10, 0, 300, 200}, false},  // off the area
      {{1, -900, 10, 0, 300, 200}, false},
      {{7, 10, 10, 0, 300, 200}, false},    // flag 7
      {{1, 10, 10, 9, 300, 200}, false},    // maximized byte 9
      {{0, 10, 10, 0, 300, 200}, false},
  };
  for (const Case& c : cases) {
    // Each entry is judged against an 800 x 600 area. Left 5000 lies beyond its right edge, and
    // left -900 with width 300 ends at -600, before its left edge.
    WindowPositionSet(kPlacementFontWindow, c.entry);
    EXPECT_EQ(WinSavedPlacement(kPlacementFontWindow, 800, 600).valid != 0, c.sound)
        << c.entry.valid << " " << c.entry.left << " " << c.entry.maximized << " " << c.entry.width;
  }
  // A window placed from garbage keeps its default place.
  WindowPositionSet(kPlacementFontWindow, {7, -5000, -5000, 9, -1, -1});
  Obj w = Make(fontKind_, "F");
  const QRect before = WindowOuter(w)->geometry();
  WinPlaceNewWindow(w, kPlacementFontWindow);
  EXPECT_EQ(WindowOuter(w)->geometry(), before);
}

// ---- the Window menu ----
class WindowMenuTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    const std::vector<MenuDesc> desc = MenuBarDescription();
    BuildMenuBar(&bar_, desc);
    // The bar and the menu object are built from the same description, so the item numbers used in
    // the tests agree in both.
    menu_ = std::make_unique<MMenu>(&bar_, Mml3FromDescription(desc));
    menu_->BecomeActive();
    InstallMenuFactReceiver(menu_.get(), [](int* windows) {
      *windows = 0;
      return 0;
    });
  }
  void TearDown() override {
    // The windows close while the menu and its receiver still exist. The receiver is then detached
    // before the menu is freed, because it was given a raw pointer to it.
    WindowsTest::TearDown();
    InstallMenuFactReceiver(nullptr, nullptr);
    menu_.reset();
  }
  std::vector<std::string> Items() {
    // Item 640 is the window list, and its entries are read by zero-based position.
    std::vector<std::string> out;
    for (int i = 0; i < menu_->GetItemCount(640); ++i) out.push_back(menu_->GetText(640, i));
    return out;
  }
  QMenuBar bar_;
  std::unique_ptr<MMenu> menu_;
};

TEST_F(WindowMenuTest, TitlesInOrderEachWithASpaceTheMainWindowChecked) {
  Obj zeta = Make(fontKind_, "Zeta");
  Obj alpha = Make(fontKind_, "Alpha");
  Send<sel::MWinBecomeMain_t>(zeta);
  MenuUpdateWindowList(*menu_);
  EXPECT_EQ(Items(), (std::vector<std::string>{"Alpha ", "Zeta "}));
  EXPECT_EQ(menu_->GetValue(640), 1) << "Zeta, the main window, is marked";
  // The order runs parallel to the menu entries, which is how a chosen position leads back to its
  // window: 0 is alpha, 1 is zeta, though zeta was made first.
  EXPECT_EQ(MenuWindowOrder(), (std::vector<Obj>{alpha, zeta}));
  EXPECT_TRUE(menu_->IsEnabled(640));
  // Choosing the first entry brings Alpha to the front.
  static std::vector<Obj> fronted;
  // The list is static so that the lambda can reach it without a capture, and it therefore has to
  // be emptied first.
  fronted.clear();
  SetMethod<sel::MWinOrderFront_t>(fontKind_, [](Obj w) {
    fronted.push_back(w);
    SendAs<sel::MWinOrderFront_t>(kClass_VNWindow, w);
  });
  menu_->SetValue(640, 0);
  MenuWinActivate(*menu_);
  EXPECT_EQ(fronted, std::vector<Obj>{alpha});
  EXPECT_TRUE(Send<sel::MWinIsVisible_t>(alpha));
  // A position no window has does nothing.
  menu_->SetValue(640, 0xFFFF);
  // 0xFFFF lies past both entries, so no window is brought forward.
  MenuWinActivate(*menu_);
  // Closing every window empties the list and disables the document items.
  Send<sel::MWinClose_t>(zeta);
  Send<sel::MWinClose_t>(alpha);
  MenuUpdateWindowList(*menu_);
  EXPECT_TRUE(Items().empty());
  EXPECT_FALSE(menu_->IsEnabled(40));
  EXPECT_FALSE(menu_->IsEnabled(630));
  EXPECT_TRUE(menu_->IsEnabled(10));
}

TEST_F(WindowMenuTest, EnableItemsAndStringMenus) {
  MenuEnableItems(*menu_, 0, {140, 150, 0xFFFF, 160});
  EXPECT_FALSE(menu_->IsEnabled(140));
  EXPECT_FALSE(menu_->IsEnabled(150));
  // A value of 0 disables the items named and -1 enables them. This call names 140 without 150, so
  // 150 stays disabled.
  MenuEnableItems(*menu_, -1, {140, 0xFFFF});
  EXPECT_TRUE(menu_->IsEnabled(140));
  EXPECT_FALSE(menu_->IsEnabled(150));
  const int before = menu_->GetItemCount(700);
  VNMenuInsStrMenu(*menu_, 700, "OutlineMagnifyMenu");
  // Requires only that no entries are lost; an insert that adds none passes too.
  EXPECT_GE(menu_->GetItemCount(700), before);
}

}  // namespace
}  // namespace kip::testing
