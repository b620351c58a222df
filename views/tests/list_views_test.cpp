// List views and the string-list chooser: cell geometry, type-ahead against
// Python's bisect over DejaVuSans' glyph names, mouse selection, keys,
// the window's layout and modal run, drawn cells, and the size limit.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <sstream>
#include <string>
#include <vector>

#include "kip/app/controls.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/port.h"
#include "kip/platform/window.h"
#include "kip/testing/oracles.h"
#include "kip/views/font_window.h"
#include "kip/views/list_views.h"
#include "kip/views/text_edit.h"
#include "support/views_fixture.h"

namespace kip::testing {
namespace {

// Drives list views and the chooser window around them by sending messages directly, without real
// mouse or key events. Plain grids are checked through their cell queries, while choosers are
// built by one helper and examined through the selection flags of their inner list. Clicks are
// computed from cell boxes and converted to window points, so the geometry tests underpin the
// mouse tests. Modal runs block, so a timer queued beforehand plays the user. Windows and grids
// are recorded by handle as they are made, and TearDown disposes of them.
class ListViewsTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    InstallListViewClasses();
    PortInit(33);  // the drawing port the program sets up at start
  }
  void TearDown() override {
    // Handles are looked up again here, so an entry whose object no longer exists is skipped.
    // Windows are closed before the loose views are freed, and a failing close doesn't keep the
    // others from being closed.
    for (uint32_t h : windows_)
      if (Obj w = ObjectFromHandle(h)) CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    for (uint32_t h : objects_)
      if (Obj o = ObjectFromHandle(h)) ObjectFree(o);
    ViewsTest::TearDown();
  }
  Obj Strings(const std::vector<std::string>& texts) {
    Obj list = Send<sel::NewMList_t>(kClass_MList);
    for (const std::string& t : texts) MListInsLast(list, NewMStringValue(t.c_str()));
    return list;
  }
  // Holds a reference to the strings while the window is built and drops it afterwards. The helper
  // doesn't sort: a test passing sorted must supply strings already in case-blind order.
  Obj Chooser(ClassIndex cls, const std::vector<std::string>& texts, bool sorted) {
    Obj strings = Strings(texts);
    ObjectRetain(strings);
    Obj w = Send<sel::NewStrLstWin_t>(cls, kClass_StringListView, int16_t(0), strings, int16_t(4), sorted);
    ObjectRelease(strings);
    windows_.push_back(ObjectHandle(w));
    return w;
  }
  // The window point at the middle of a row of the list.
  static FixPoint RowPoint(Obj list, int row) {
    ListCell c;
    c.row = static_cast<int16_t>(row);
    c.column = 0;
    EXPECT_TRUE(Send<sel::LVGetCellBBox_t>(list, &c));
    FixPoint p{};
    // The cell box is in the list's own coordinates, while mouse messages carry window points; the
    // null target view asks for the latter.
    Send<sel::MViewPointToView_t>(list, nullptr, FixedFromInt(20), (c.bounds.top + c.bounds.bottom) / 2, &p);
    return p;
  }
  // Sends only the press, so that a test can follow it with moves and a release of its own. A kind
  // of 2 makes it the second press of a double click.
  static void Click(Obj list, int row, uint16_t modifiers = 0, int16_t kind = 1) {
    const FixPoint p = RowPoint(list, row);
    MouseEvent e;
    e.x = p.x;
    e.y = p.y;
    e.modifiers = modifiers;
    e.kind = kind;
    Send<sel::MRespMouseDown_t>(list, &e);
  }
  // Bit 0 of a row's flag word marks it as selected; the result lists those rows in ascending
  // order.
  static std::vector<int> Selected(Obj list) {
    std::vector<int> rows;
    const std::vector<uint16_t> flags = Send<sel::GetFlagList_t>(list);
    for (size_t i = 0; i < flags.size(); ++i)
      if (flags[i] & 1) rows.push_back(static_cast<int>(i));
    return rows;
  }
  std::vector<uint32_t> windows_, objects_;
};

TEST_F(ListViewsTest, CellsFromUniformAndOwnSizes) {
  // Three columns 10, 20 and (missing, uniform) 40 wide; rows of 5 units.
  const int16_t widths[] = {10, 20};
  Obj v = Send<sel::NewListView_t>(kClass_ListView, nullptr, int16_t(4), int16_t(3), widths, int16_t(2), nullptr,
                                   int16_t(0), int16_t(5), int16_t(40), uint16_t(0));
  objects_.push_back(ObjectHandle(v));
  // The width is 10 + 20 + 40 = 70, the last column falling back to the uniform width, and the
  // height is 4 x 5 = 20.
  EXPECT_EQ(MViewFrame(v).right, FixedFromInt(70));
  EXPECT_EQ(MViewFrame(v).top, FixedFromInt(20));
  struct Case {
    int x, y;
    bool inside;
    int row, column;
  };
  // Row 0 lies at the top, from y 20 down to 15, and the columns start at 0, 10 and 30. So (35,
  // 12) falls in row 1, column 2. A point outside returns false but still yields the nearest cell:
  // (100, 12) gives that same cell, and the extreme points give opposite corners.
  for (const Case& k : {Case{15, 19, true, 0, 1}, Case{0, 20, true, 0, 0}, Case{69, 1, true, 3, 2},
                        Case{35, 12, true, 1, 2}, Case{100, 12, false, 1, 2}, Case{-32767, 32767, false, 0, 0},
                        Case{32767, -32767, false, 3, 2}}) {
    ListCell c;
    EXPECT_EQ(Send<sel::LVGetCellInfo_t>(v, FixedFromInt(k.x), FixedFromInt(k.y), &c), k.inside) << k.x << "," << k.y;
    EXPECT_EQ(c.row, k.row) << k.x << "," << k.y;
    EXPECT_EQ(c.column, k.column) << k.x << "," << k.y;
  }
  ListCell c;
  c.row = 2;
  c.column = 1;
  ASSERT_TRUE(Send<sel::LVGetCellBBox_t>(v, &c));
  // Column 1 runs from 10 to 10 + 20 = 30; row 2 starts two rows below the top, at 20 - 2 x 5 =
  // 10, and ends at 5.
  EXPECT_EQ(c.bounds.left, FixedFromInt(10));
  EXPECT_EQ(c.bounds.right, FixedFromInt(30));
  EXPECT_EQ(c.bounds.top, FixedFromInt(10));
  EXPECT_EQ(c.bounds.bottom, FixedFromInt(5));
  // One step outside on each side; row 4 and column 3 equal the counts and are already too far.
  // Unlike the point query, this one doesn't clamp.
  for (auto [row, column] : std::vector<std::pair<int16_t, int16_t>>{{-1, 0}, {0, -1}, {4, 0}, {0, 3}}) {
    ListCell bad;
    bad.row = row;
    bad.column = column;
    EXPECT_FALSE(Send<sel::LVGetCellBBox_t>(v, &bad));
  }
  // A grid without rows or columns has no cells.
  Obj empty = Send<sel::NewListView_t>(kClass_ListView, nullptr, int16_t(0), int16_t(3), nullptr, int16_t(0), nullptr,
                                       int16_t(0), int16_t(5), int16_t(40), uint16_t(0));
  objects_.push_back(ObjectHandle(empty));
  EXPECT_FALSE(Send<sel::LVGetCellInfo_t>(empty, 0, 0, &c));
  EXPECT_EQ(c.row, -1);
  // Flags read and write.
  uint16_t flags = kLVMultiple | kLVOnlyWhole;
  // The last argument chooses the direction: false stores the flags, true reads them back.
  // Clearing the variable in between shows that the second call really fills it.
  Send<sel::LVGetSetFlags_t>(v, &flags, false);
  flags = 0;
  Send<sel::LVGetSetFlags_t>(v, &flags, true);
  EXPECT_EQ(flags, kLVMultiple | kLVOnlyWhole);
}

TEST_F(ListViewsTest, FramesPast32767UnitsAreRefused) {
  // Rows are 14 units high: 2340 of them make 32760, which still fits under 32767, but 2341 would
  // make 32774. The same vector with one name fewer is therefore accepted.
  std::vector<std::string> names(kStrListMaxStrings + 1, "x");
  EXPECT_EQ(kStrListMaxStrings, 2340);
  const CaughtFailure tooMany = CatchFailure([&] { Chooser(kClass_MultiSelWindow, names, false); });
  EXPECT_TRUE(tooMany.failed);
  EXPECT_EQ(tooMany.code, kFailListTooLarge);
  names.pop_back();
  Obj w = Chooser(kClass_MultiSelWindow, names, false);
  Obj list = SLWListView(w);
  EXPECT_EQ(MViewFrame(list).top - MViewFrame(list).bottom, FixedFromInt(2340 * 14));
  // The last row is a cell of its own (no wrap).
  ListCell last;
  last.row = 2339;
  last.column = 0;
  ASSERT_TRUE(Send<sel::LVGetCellBBox_t>(list, &last));
  const FixRect b = MViewBounds(list);
  EXPECT_EQ(last.bounds.bottom, b.bottom);
  // The limit is on the frame's size and not on the number of rows: 2000 rows of 17 units make
  // 34000 and are refused as well.
  const CaughtFailure grid = CatchFailure([&] {
    Send<sel::NewListView_t>(kClass_ListView, nullptr, int16_t(2000), int16_t(1), nullptr, int16_t(0), nullptr,
                             int16_t(0), int16_t(17), int16_t(10), uint16_t(0));
  });
  EXPECT_EQ(grid.code, kFailListTooLarge);
}

TEST_F(ListViewsTest, TypeAheadMatchesPythonBisectOverDejaVuNames) {
  const std::string font = FindFont("DejaVuSans.ttf");
  // Without the font or the Python module the test is skipped, except where oracles are required;
  // there it fails.
  if (font.empty() || !HavePythonModule("fontTools")) {
    if (OraclesRequired()) FAIL() << MissingText("DejaVuSans.ttf and fontTools", "fonts-dejavu-core python3-fonttools");
    GTEST_SKIP();
  }
  // Names sorted case-blind, then for each typed character the index
  // bisect_left finds over the folded first letters (past the end: last).
  const std::string script =
      "import sys, bisect\nfrom fontTools.ttLib import TTFont\n"
      "fold = lambda s: ''.join(c.lower() if 'A' <= c <= 'Z' else c for c in s)\n"
      "names = sorted(TTFont(sys.argv[1]).getGlyphOrder()[:2340], key=fold)\n"
      "print(len(names))\n"
      "for n in names: print(n)\n"
      "keys = [fold(n[0]) for n in names]\n"
      "for ch in 'abcdefghijklmnopqrstuvwxyzMQZ_.0':\n"
      "    print(ch, min(bisect.bisect_left(keys, fold(ch)), len(names) - 1))\n";
  bool ok = false;
  const std::string out = RunPythonScript(script, {font}, &ok);
  ASSERT_TRUE(ok) << out;
  std::istringstream in(out);
  int count = 0;
  in >> count;
  ASSERT_EQ(count, 2340);
  std::vector<std::string> names(static_cast<size_t>(count));
  for (std::string& n : names) in >> n;
  Obj w = Chooser(kClass_MultiSelWindow, names, true);
  Obj list = SLWListView(w);
  std::string typed;
  int expected = 0, checked = 0;
  while (in >> typed >> expected) {
    // Each key is sent to the same list without a reset, so the expected row must not depend on
    // where the previous key left the selection.
    Send<sel::MRespKeyDown_t>(list, static_cast<int32_t>(static_cast<unsigned char>(typed[0])));
    EXPECT_EQ(SLVLastSelected(list), expected) << typed;
    EXPECT_EQ(Selected(list), std::vector<int>{expected}) << typed;
    ++checked;
  }
  // 26 small letters and six further characters; the count catches output that ended early, which
  // would just stop the loop.
  EXPECT_EQ(checked, 32);
}

TEST_F(ListViewsTest, TypeAheadInSortedAndUnsortedLists) {
  struct Case {
    std::vector<std::string> strings;
    bool sorted;
    char typed;
    int row;  // -1: the selection stays on row 0
  };
  // A sorted list goes to the first string not less than the letter, so 'z' lands on the last row,
  // 3, though nothing starts with it. An unsorted list moves only to a string that really starts
  // with the letter, and there 'z' leaves row 0 selected. Case is ignored in both.
  for (const Case& k : {Case{{"alpha", "Beta", "mu", "nu"}, true, 'm', 2}, Case{{"alpha", "Beta", "mu", "nu"}, true, 'z', 3},
                        Case{{"alpha", "Beta", "mu", "nu"}, true, 'B', 1}, Case{{"mu", "alpha"}, false, 'm', 0},
                        Case{{"alpha", "mu"}, false, 'M', 1}, Case{{"alpha", "mu"}, false, 'z', -1}}) {
    Obj w = Chooser(kClass_StringListWindow, k.strings, k.sorted);
    Obj list = SLWListView(w);
    EXPECT_EQ(Selected(list), std::vector<int>{0});  // the first row, on becoming first responder
    Send<sel::MRespKeyDown_t>(list, static_cast<int32_t>(k.typed));
    EXPECT_EQ(Selected(list), std::vector<int>{k.row < 0 ? 0 : k.row}) << k.typed;
  }
}

TEST_F(ListViewsTest, KeysStopAtTheEnds) {
  Obj w = Chooser(kClass_StringListWindow, {"one", "two", "three"}, false);
  Obj list = SLWListView(w);
  // Three strings still get a frame 17 rows high.
  EXPECT_EQ(MViewFrame(list).top - MViewFrame(list).bottom, FixedFromInt(17 * 14));
  // The modifiers are global test state read while the key is handled, so they are set just before
  // and cleared again for the next key.
  auto key = [&](int32_t k, uint16_t mods = 0) {
    TestModifiers() = mods;
    Send<sel::MRespKeyDown_t>(list, k);
    TestModifiers() = 0;
    return Selected(list);
  };
  const int32_t tab = kKeyCodeOffset + kKeyTab, up = kKeyCodeOffset + kKeyUp, down = kKeyCodeOffset + kKeyDown;
  // Up and Shift+Tab go back a row, Down and Tab go forward. At either end the selection stays put
  // and doesn't wrap round.
  EXPECT_EQ(key(up), std::vector<int>{0});
  EXPECT_EQ(key(tab, kModShift), std::vector<int>{0});
  EXPECT_EQ(key(down), std::vector<int>{1});
  EXPECT_EQ(key(tab), std::vector<int>{2});
  EXPECT_EQ(key(down), std::vector<int>{2});
  EXPECT_EQ(key(tab), std::vector<int>{2});
  EXPECT_EQ(key(tab, kModShift), std::vector<int>{1});
  EXPECT_EQ(key(0x1B), std::vector<int>{1});  // other control codes do nothing
}

TEST_F(ListViewsTest, MultipleSelectionByMouseAndSelectAll) {
  Obj w = Chooser(kClass_MultiSelWindow, {"a", "b", "c", "d", "e", "f", "g", "h"}, false);
  Obj list = SLWListView(w);
  Obj ok = SLWButton(w, 1);
  ASSERT_TRUE(ok);
  Send<sel::LVDeselectAll_t>(list);
  // OK follows the selection: with no row selected it is disabled, and the last selected row reads
  // -1.
  EXPECT_FALSE(Send<sel::MCtrlIsEnabled_t>(ok));
  EXPECT_EQ(SLVLastSelected(list), -1);
  // Select All (the window's command, as its button sends it) enables OK.
  Send<sel::DoSelectAll_t>(w, 0, 0);
  EXPECT_TRUE(Send<sel::MCtrlIsEnabled_t>(ok));
  EXPECT_EQ(SLVSelectedCount(list), 8);
  // Shift-click on a selected name removes it, dragging on removes more.
  Click(list, 2, kModShift);
  // The press fixes the mode for the whole drag. Row 2 was selected, so Shift removes it, and rows
  // 3 and 4 are removed as the mouse passes them, leaving 0, 1, 5, 6 and 7.
  EXPECT_EQ(LVTracking(list), kLVTrackRemove);
  for (int row : {3, 4}) {
    const FixPoint p = RowPoint(list, row);
    Send<sel::MRespMouseMoved_t>(list, kMouseMoved, p.x, p.y);
  }
  const FixPoint end = RowPoint(list, 4);
  Send<sel::MRespMouseUp_t>(list, end.x, end.y);
  EXPECT_EQ(Selected(list), (std::vector<int>{0, 1, 5, 6, 7}));
  // A plain click starts afresh and dragging adds.
  Click(list, 6);
  const FixPoint p7 = RowPoint(list, 7);
  Send<sel::MRespMouseMoved_t>(list, kMouseMoved, p7.x, p7.y);
  Send<sel::MRespMouseUp_t>(list, p7.x, p7.y);
  EXPECT_EQ(Selected(list), (std::vector<int>{6, 7}));
}

TEST_F(ListViewsTest, TheRunEndsWithTheChosenIndexOrMinusOne) {
  Obj w = Chooser(kClass_MultiSelWindow, {"a", "b", "c", "d", "e", "f"}, false);
  Obj list = SLWListView(w);
  // A double click ends the run with that index.
  QTimer::singleShot(0, [list] {
    Click(list, 4);
    Click(list, 4, 0, 2);
  });
  EXPECT_EQ(RunModal(w), 4);
  // With nothing selected OK neither ends the run nor is enabled.
  Send<sel::LVDeselectAll_t>(list);
  QTimer::singleShot(0, [list, w] {
    EXPECT_FALSE(Send<sel::MCtrlIsEnabled_t>(SLWButton(w, 1)));
    // With nothing selected this must leave the run going. StopModal then ends it with 99, which
    // is neither a row (0 to 5) nor the -1 of Cancel, so the result shows which call ended it.
    Send<sel::OKAction_t>(list, 0, 0);
    StopModal(99);
  });
  EXPECT_EQ(RunModal(w), 99);
  // Button 2 cancels: the run gives -1, and the list itself remembers that it was cancelled.
  QTimer::singleShot(0, [w] { Send<sel::MCtrlPerformAction_t>(SLWButton(w, 2)); });
  EXPECT_EQ(RunModal(w), -1);
  EXPECT_TRUE(SLVCancelled(list));
}

TEST_F(ListViewsTest, LayoutOfTheChooser) {
  Obj w = Chooser(kClass_MultiSelWindow, {"a", "b", "c"}, false);
  std::string title = Send<sel::MWinGetTitle_t>(w);
  EXPECT_EQ(title, "Choose a Font");
  QWidget* host = WindowHost(w);
  const int width = host->width(), height = host->height();
  for (int item : {1, 2, 3}) {
    Obj b = SLWButton(w, item);
    ASSERT_TRUE(b) << item;
    const FixRect f = MViewFrame(b);
    EXPECT_EQ(f.right - f.left, FixedFromInt(90));
    EXPECT_EQ(f.top - f.bottom, FixedFromInt(20));
    EXPECT_EQ(f.right, FixedFromInt(width - 10));
  }
  // A button height of 20 plus a gap of 10; button 1 is the upper one, as y grows upwards.
  EXPECT_EQ(MViewFrame(SLWButton(w, 1)).top - MViewFrame(SLWButton(w, 2)).top, FixedFromInt(30));
  const FixRect sv = MViewFrame(SLWScrollView(w));
  EXPECT_EQ(sv.left, FixedFromInt(10));
  // Frames are measured from the bottom of the window, so the distance to its top edge is the
  // height less the frame's top.
  EXPECT_EQ(FixedFromInt(height) - sv.top, FixedFromInt(10));
  EXPECT_EQ(sv.right - sv.left, FixedFromInt(215));
  // Room for 17 rows of 14 units, the same 238 as the smallest list frame.
  EXPECT_EQ(sv.top - sv.bottom, FixedFromInt(238));
  // The frame view reaches one unit beyond the scroll view, so its line isn't covered by the list.
  const FixRect frame = MViewFrame(SLWFrameView(w));
  EXPECT_EQ(frame.left, sv.left - FixedFromInt(1));
  EXPECT_EQ(frame.top, sv.top + FixedFromInt(1));
}

TEST_F(ListViewsTest, SelectedCellsTurnBlueAndKeepBlackText) {
  Obj w = Chooser(kClass_StringListWindow, {"HIJKLMNO", "HIJKLMNO"}, false);
  QWidget* host = WindowHost(w);
  host->show();
  const QImage image = host->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Row 0 (selected) and row 1 (not) of the list, 14 pixels each below
  // the scroll view's top edge at y = 10, hold the same text: the selected
  // row is the plain row multiplied by (204, 220, 255), so white turns
  // into that blue and black stays black.
  int whites = 0, darks = 0, compared = 0;
  for (int dy = 0; dy < 14; ++dy)
    for (int x = 12; x < 180; ++x) {
      const QRgb sel = image.pixel(x, 10 + dy), plain = image.pixel(x, 24 + dy);
      // Multiplies with rounding to the nearest level: white under the red tint gives (255 x 204 +
      // 127) / 255 = 204, and black gives 0.
      auto tinted = [](int c, int tint) { return (c * tint + 127) / 255; };
      ASSERT_NEAR(qRed(sel), tinted(qRed(plain), 204), 1) << x << "," << dy;
      ASSERT_NEAR(qGreen(sel), tinted(qGreen(plain), 220), 1) << x << "," << dy;
      ASSERT_NEAR(qBlue(sel), tinted(qBlue(plain), 255), 1) << x << "," << dy;
      if (plain == qRgb(255, 255, 255)) {
        ++whites;
        EXPECT_EQ(sel, qRgb(204, 220, 255));
      }
      if (qRed(plain) < 64 && qGreen(plain) < 64 && qBlue(plain) < 64) {
        ++darks;
        EXPECT_LT(qRed(sel), 64);
      }
      ++compared;
    }
  // Guards against an empty comparison: of the 14 x 168 = 2352 pixels more than half must be white
  // background, and some must be dark, or the text was not drawn.
  EXPECT_GT(whites, compared / 2);
  EXPECT_GT(darks, 0);
}

}  // namespace
}  // namespace kip::testing
