// The table framework's Qt view offscreen over a fixture source: rows,
// reload, selection and its notifications, Ctrl+A, type-ahead, editing and
// painting.
#include "kip/app/win_table_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "kip/runtime/notifications.h"

namespace kip {
namespace {

// Columns: 0 name (text), 1 offset (number, no negatives, 2 decimals),
// 2 flag (check), 3 kind (choice).
class Fixture : public TableDataSource {
 public:
  // One table row; its four fields back columns 0 to 3 in that order.
  struct Row {
    std::string name;
    double offset;
    int flag;
    int kind;
  };
  std::vector<Row> rows;
  // Counts the writes SetCell accepts, even of an equal value, so a test can tell an untouched
  // cell from one rewritten with what it already held.
  int sets = 0;
  // Makes GetCell refuse every cell while RowCount still reports the rows: a source that has rows
  // but no answers.
  bool declineAll = false;
  int RowCount() override { return static_cast<int>(rows.size()); }
  // value->type works both ways: on entry it may ask for a colour or a placeholder, otherwise it
  // is overwritten with the column's own type. Text is handed out as a pointer into the row's
  // string, so it holds only until that name changes or the rows vector moves its elements.
  bool GetCell(int row, int column, TableCellValue* value) override {
    if (declineAll || row < 0 || row >= RowCount() || column < 0 || column > 3) return false;
    const Row& r = rows[row];
    if (value->type == kTableCellColour) {
      // Only a row named "red" has a colour, the same opaque red in every column; a refusal means
      // no colour of its own.
      if (r.name != "red") return false;
      value->colour[0] = 1, value->colour[1] = 0, value->colour[2] = 0, value->colour[3] = 1;
      return true;
    }
    // Answered for column 0 whatever the name holds, so leaving the placeholder out of a named row
    // is up to the view.
    if (value->type == kTableCellPlaceholder) {
      if (column != 0) return false;
      value->text = "unnamed";
      return true;
    }
    switch (column) {
      case 0: value->type = kTableCellText, value->text = r.name.c_str(); break;
      case 1: value->type = kTableCellNumber, value->real = r.offset; break;
      case 2: value->type = kTableCellCheck, value->flag = r.flag; break;
      default: value->type = kTableCellChoice, value->choice = r.kind; break;
    }
    return true;
  }
  bool SetCell(int row, int column, const TableCellValue* value) override {
    if (row < 0 || row >= RowCount()) return false;
    // Counted before the value is stored and without comparing old and new.
    ++sets;
    Row& r = rows[row];
    switch (column) {
      case 0: r.name = value->text; break;
      case 1: r.offset = value->real; break;
      case 2: r.flag = value->flag; break;
      default: r.kind = value->choice; break;
    }
    return true;
  }
  // Searches from start to the end without wrapping; a negative start counts as 0. rfind with
  // position 0 matches only at the beginning of the name. With the SetUp rows, FindRow(3, "b")
  // gives 4 ("bz") and FindRow(5, "b") gives -1.
  int FindRow(int start, const char* prefix) override {
    for (int r = std::max(start, 0); r < RowCount(); ++r)
      if (rows[r].name.rfind(prefix, 0) == 0) return r;
    return -1;
  }
};

// Row::kind is an index into this list. It sits at namespace scope because the choice column keeps
// a pointer to it.
const std::vector<std::string> kKinds = {"plain", "class", "exception"};

// The ids 10 to 13 differ from the indexes 0 to 3 on purpose of the lookup checks:
// ColumnIndexOfId(13) must give 3, which an id taken for an index could not.
std::vector<TableColumn> Columns() {
  std::vector<TableColumn> c(4);
  c[0].Init(10, kTableCellText, 60, false);
  c[0].title = "Name";
  c[1].Init(11, kTableCellNumber, 40, false);
  c[1].title = "Offset";
  c[1].allowNegative = false;
  c[2].Init(12, kTableCellCheck, 20, false);
  c[3].Init(13, kTableCellChoice, -1, false);
  c[3].choices = &kKinds;
  return c;
}

// Names of the notifications in the order they arrived; cleared before the step whose postings a
// test wants to see.
std::vector<std::string> gPosted;
void Record(const char* name, void*, int32_t) { gPosted.push_back(name); }

class WinTableViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt allows one application object per process, so an existing one is used as it is. The
    // arguments are static because QApplication keeps references to them for its whole life.
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "win_table_view_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    // Tests address these rows by position: b 0, bar 1, bravo 2, c 3, bz 4, red 5, the empty name
    // 6, then x, y, z up to 9. Changing the order breaks the type-ahead, colour and placeholder
    // checks.
    for (const char* name : {"b", "bar", "bravo", "c", "bz", "red", "", "x", "y", "z"})
      source.rows.push_back({name, 1.5, 0, 0});
    observer = std::make_unique<Observer>(&Record, 0);
    for (const char* name : kTableNotificationNames) NotificationCenter::Instance().AddObserver(observer.get(), name);
    gPosted.clear();
  }
  void TearDown() override {
    // The centre was given a plain pointer, so the observer is taken out before the fixture
    // destroys it.
    NotificationCenter::Instance().RemoveObserverEverywhere(observer.get());
    // The type-ahead test's clock captures a local variable by reference and must not stay
    // installed after that test.
    SetTableTypeAheadClock(nullptr);
  }
  // Shows a view over the shared source and waits until it is exposed, since clicks and grabs need
  // laid-out rows. The log is cleared last, so a test starts without the notifications of
  // construction.
  std::unique_ptr<WinTableView> Make(bool multiple = false) {
    const auto columns = Columns();
    auto view = std::make_unique<WinTableView>(nullptr, 4, columns.data(), &source, multiple);
    view->resize(420, 300);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->setFocus();
    gPosted.clear();
    return view;
  }
  // visualRect answers in viewport coordinates, so clicks at this point go to view->viewport(),
  // not to the view itself.
  QPoint Cell(WinTableView* view, int row, int column) {
    return view->visualRect(view->model()->index(row, column)).center();
  }
  Fixture source;
  std::unique_ptr<Observer> observer;
  std::unique_ptr<QApplication> app_;  // made here when no test made one
};

TEST_F(WinTableViewTest, EmptyAndShrinkingSourcesKeepAValidSelection) {
  Fixture empty;
  const auto columns = Columns();
  WinTableView none(nullptr, 4, columns.data(), &empty);
  EXPECT_EQ(none.RowCount(), 0);
  EXPECT_EQ(none.SelectedRow(), -1);
  EXPECT_EQ(none.GetSelectedRows(nullptr, 0), 0);

  auto view = Make();
  EXPECT_EQ(view->RowCount(), 10);
  EXPECT_EQ(view->ColumnCount(), 4);
  EXPECT_EQ(view->ColumnIndexOfId(13), 3);
  EXPECT_EQ(view->ColumnIndexOfId(99), -1);
  view->SelectRow(8);
  EXPECT_EQ(view->SelectedRow(), 8);
  source.rows.resize(4);
  // SelectRow may have posted too; from here the log holds only what Reload causes.
  gPosted.clear();
  view->Reload();
  EXPECT_EQ(view->RowCount(), 4);
  // The selected row 8 no longer exists. Any remaining row passes, and so does -1 for no
  // selection.
  EXPECT_LT(view->SelectedRow(), 4);
  EXPECT_NE(std::find(gPosted.begin(), gPosted.end(), "NotificationNumberOfRowsChanged"), gPosted.end());
  EXPECT_NE(std::find(gPosted.begin(), gPosted.end(), "NotificationItemRemoved"), gPosted.end());
  // Growing again inserts the rows.
  source.rows.push_back({"new", 2, 0, 0});
  view->Reload();
  EXPECT_EQ(view->RowCount(), 5);
  // Nothing is posted while a table is torn down.
  gPosted.clear();
  // The observer is still registered here, so a notification from the destructor would be
  // recorded.
  view.reset();
  EXPECT_TRUE(gPosted.empty());
}

TEST_F(WinTableViewTest, CtrlASelectsAllOnlyInMultipleSelection) {
  for (bool multiple : {false, true}) {
    auto view = Make(multiple);
    // Row 2 rather than 0 makes the outcomes differ: without multiple selection the key must leave
    // exactly row 2 selected.
    view->SelectRow(2);
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    int rows[3] = {};
    // The return value is the full count even when the buffer is smaller: ten rows are selected,
    // yet only the first three indexes fit.
    EXPECT_EQ(view->GetSelectedRows(rows, 3), multiple ? 10 : 1) << multiple;
    EXPECT_EQ(rows[0], multiple ? 0 : 2);
    if (multiple) EXPECT_EQ(rows[2], 2);
  }
}

TEST_F(WinTableViewTest, TypeAheadJoinsWithinHalfASecondAndMovesOnAfterAPause) {
  uint64_t now = 5000;
  // The lambda reads now by reference, so adding to it moves the view's time without waiting.
  SetTableTypeAheadClock([&] { return now; });
  auto view = Make();
  QTest::keyClick(view.get(), Qt::Key_B);
  EXPECT_EQ(view->SelectedRow(), 0);
  // 300 is within the joining time, so the prefix becomes "br", which passes over "bar" in row 1.
  now += 300;
  QTest::keyClick(view.get(), Qt::Key_R);
  EXPECT_EQ(view->SelectedRow(), 2);  // "br"
  EXPECT_NE(std::find(gPosted.begin(), gPosted.end(), "NotificationItemSelected"), gPosted.end());
  // 900 is past the joining time, so the key starts a new prefix and the search goes on below row
  // 2; "bz" in row 4 is the next match.
  now += 900;
  QTest::keyClick(view.get(), Qt::Key_B);
  EXPECT_EQ(view->SelectedRow(), 4);  // the next "b" after "bravo"
  now += 900;
  QTest::keyClick(view.get(), Qt::Key_B);
  // No name from row 5 on begins with "b", and FindRow does not wrap, so the view has to look
  // again from the top.
  EXPECT_EQ(view->SelectedRow(), 0);  // wrapped
}

TEST_F(WinTableViewTest, SecondClickEditsEnterWritesEscapeDoesNot) {
  auto view = Make();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Cell(view.get(), 1, 0));
  EXPECT_EQ(view->SelectedRow(), 1);
  EXPECT_EQ(view->EditRow(), -1);  // the first click only selects
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Cell(view.get(), 1, 0));
  auto* edit = qobject_cast<QLineEdit*>(view->indexWidget(view->model()->index(1, 0)));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(view->EditRow(), 1);
  // The editor opens with its whole text selected, so the typed "quux" replaces "bar" instead of
  // being added to it.
  EXPECT_EQ(edit->selectedText(), "bar");
  QTest::keyClicks(edit, "quux");
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(source.rows[1].name, "bar");
  EXPECT_EQ(view->EditRow(), -1);

  view->BeginCellEdit(1, 0);
  edit = qobject_cast<QLineEdit*>(view->indexWidget(view->model()->index(1, 0)));
  ASSERT_NE(edit, nullptr);
  QTest::keyClicks(edit, "quux");
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();  // the delegate commits Enter queued
  EXPECT_EQ(source.rows[1].name, "quux");
  EXPECT_EQ(view->EditRow(), -1);

  // A check cell toggles on a click and never opens an editor.
  const QRect check = view->visualRect(view->model()->index(3, 2));
  view->BeginCellEdit(3, 2);
  EXPECT_EQ(view->EditRow(), -1);
  // The toggle goes through the model's check role, not a mouse event, and must reach the source
  // at once without an editor.
  view->model()->setData(view->model()->index(3, 2), Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(source.rows[3].flag, 1);
  EXPECT_EQ(view->SelectedRow(), 3);
  (void)check;

  // A declining source opens nothing.
  source.declineAll = true;
  view->BeginCellEdit(2, 0);
  EXPECT_EQ(view->EditRow(), -1);
  source.declineAll = false;
}

TEST_F(WinTableViewTest, NumberEditorFiltersAndWritesOnlyChangedText) {
  auto view = Make();
  // Shown with two decimals, 2.9999 reads "3.00"; writing the shown text back would turn the value
  // into 3.
  source.rows[0].offset = 2.9999;
  // The source was changed behind the view's back, so the row has to be refreshed before its text
  // is checked.
  view->RefreshRow(0);
  EXPECT_EQ(view->model()->index(0, 1).data().toString(), "3.00");
  // Entering and leaving without a change keeps the exact value.
  view->BeginCellEdit(0, 1);
  auto* edit = qobject_cast<QLineEdit*>(view->indexWidget(view->model()->index(0, 1)));
  ASSERT_NE(edit, nullptr);
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();  // the delegate commits Enter queued
  EXPECT_EQ(source.sets, 0);
  EXPECT_DOUBLE_EQ(source.rows[0].offset, 2.9999);

  view->BeginCellEdit(0, 1);
  edit = qobject_cast<QLineEdit*>(view->indexWidget(view->model()->index(0, 1)));
  ASSERT_NE(edit, nullptr);
  edit->clear();
  // The steps build on each other, as the field is not cleared between them: "-" is refused
  // because the column allows no negatives, "12a" leaves "12", and "5." adds the 5 but not a
  // second point, giving "12.5".
  struct Typed {
    const char* keys;
    const char* text;
  } typed[] = {{"-", ""}, {"12a", "12"}, {"+", "12"}, {".", "12."}, {"5.", "12.5"}, {"e", "12.5"}};
  for (const Typed& t : typed) {
    QTest::keyClicks(edit, t.keys);
    EXPECT_EQ(edit->text(), t.text) << t.keys;
  }
  // Pasted text is taken whole or not at all: keeping only the valid 3 would give "12.53".
  QApplication::clipboard()->setText("3a");
  edit->paste();
  EXPECT_EQ(edit->text(), "12.5");
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();  // the delegate commits Enter queued
  EXPECT_DOUBLE_EQ(source.rows[0].offset, 12.5);
  EXPECT_EQ(view->model()->index(0, 1).data().toString(), "12.50");
}

TEST_F(WinTableViewTest, ChoiceEditorWritesTheChosenEntry) {
  auto view = Make();
  view->BeginCellEdit(2, 3);
  auto* combo = qobject_cast<QComboBox*>(view->indexWidget(view->model()->index(2, 3)));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 3);
  combo->setCurrentIndex(2);
  // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test emits
  // it itself.
  emit combo->activated(2);
  QApplication::processEvents();
  EXPECT_EQ(source.rows[2].kind, 2);
  EXPECT_EQ(view->model()->index(2, 3).data().toString(), "exception");
}

// Reds of a rectangle of the view's picture.
int RedPixels(const QImage& image, const QRect& rect) {
  int count = 0;
  // QRect's bottom and right are the last pixels inside the rectangle, hence <= in both loops.
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The limits accept pixels close to pure red, so smoothed glyph edges may count, while an
      // even blend with white (255, 128, 128) does not.
      if (c.red() > 180 && c.green() < 80 && c.blue() < 80) ++count;
    }
  return count;
}

TEST_F(WinTableViewTest, AnsweredColourStaysOnASelectedRowAndPlaceholderShows) {
  auto view = Make();
  const QRect red = view->visualRect(view->model()->index(5, 0));
  // Row 4 has no colour of its own and serves as the control: it must show no red at all.
  const QRect plain = view->visualRect(view->model()->index(4, 0));
  QImage picture = view->viewport()->grab().toImage();
  EXPECT_GT(RedPixels(picture, red), 0);
  EXPECT_EQ(RedPixels(picture, plain), 0);
  // A selection normally brings its own text colour; the one the source answered must still win.
  view->SelectRow(5);
  view->setFocus();
  picture = view->viewport()->grab().toImage();
  EXPECT_GT(RedPixels(picture, red), 0);
  // This role carries the placeholder: the unnamed row 6 has one, the named row 5 must give an
  // invalid value.
  EXPECT_FALSE(view->model()->index(6, 0).data(Qt::UserRole + 1).toString().isEmpty());
  EXPECT_FALSE(view->model()->index(5, 0).data(Qt::UserRole + 1).isValid());
}

}  // namespace
}  // namespace kip
