// The table framework's plain half: number text, type-ahead, pending
// notifications and the null-checked entry points.
#include "kip/runtime/table_view.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "kip/runtime/notifications.h"

namespace kip {
namespace {

// The filter has to let through text that is still being typed, so a lone sign or point and the
// empty text pass although they hold no number yet. A minus counts only in front and only when
// negatives are allowed; plus signs, exponents, blanks and a second point are refused.
TEST(TableNumbers, FilterAcceptsOnlyPlainDecimals) {
  struct Case {
    const char* text;
    bool negatives;
    bool ok;
  } cases[] = {{"", true, true},     {"-", true, true},      {".", true, true},    {"12.", true, true},
               {"0.5", false, true}, {"-12.25", true, true}, {"+1", true, false}, {"1e5", true, false},
               {" 1", true, false},  {"1.2.3", true, false}, {"12a", true, false}, {"-", false, false},
               {"-3", false, false}, {"1-", true, false},    {"--1", true, false}};
  for (const Case& c : cases) EXPECT_EQ(IsValidNumberText(c.text, c.negatives), c.ok) << c.text;
}

TEST(TableNumbers, FormatCutsTheExtraDigitWhateverTheLocale) {
  struct Case {
    double value;
    int decimals;
    const char* shown;
  } cases[] = {{3.14159, 2, "3.14"}, {2.999, 2, "2.99"}, {2.9999, 2, "3.00"}, {1.2399, 2, "1.24"},
               {1.239, 2, "1.23"},   {2.5, 0, "2"},      {-50, 0, "-50"},     {-12.5, 1, "-12.5"}};
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because the next setlocale call may overwrite the string that old points to.
  std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a comma locale where installed
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value, c.decimals), c.shown) << c.value;
  EXPECT_DOUBLE_EQ(ParseNumberText("12.5"), 12.5);
  EXPECT_DOUBLE_EQ(ParseNumberText("-0.25"), -0.25);
  for (const char* none : {"", "-", "."}) EXPECT_EQ(ParseNumberText(none), 0) << none;
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

class Names : public TableDataSource {
 public:
  explicit Names(std::vector<std::string> names) : names_(std::move(names)) {}
  int RowCount() override { return static_cast<int>(names_.size()); }
  bool GetCell(int row, int column, TableCellValue* value) override {
    if (row < 0 || row >= RowCount() || column != 0) return false;
    value->type = kTableCellText;
    // The cell borrows the characters from names_, so the value is good only while this source
    // lives.
    value->text = names_[row].c_str();
    return true;
  }
  // Searches from start to the last row, case-sensitively, and does not wrap; a name shorter than
  // the prefix does not match. The wrap the type-ahead test expects is therefore done by
  // TableTypeAhead.
  int FindRow(int start, const char* prefix) override {
    for (int r = start < 0 ? 0 : start; r < RowCount(); ++r)
      if (names_[r].compare(0, std::strlen(prefix), prefix) == 0) return r;
    return -1;
  }

 private:
  std::vector<std::string> names_;
};

TEST(TableTypeAhead, PrefixWithinHalfASecondNextRowAfterAPauseWrapping) {
  uint64_t now = 1000;
  SetTableTypeAheadClock([&] { return now; });
  Names names({"a", "b", "bar", "bravo", "c", "bz"});
  int row = TableTypeAhead(&names, -1, "b");
  EXPECT_EQ(row, 1);
  now += 200;
  row = TableTypeAhead(&names, row, "r");  // "br": at or after the selected row
  EXPECT_EQ(row, 3);
  now += 600;
  row = TableTypeAhead(&names, row, "b");  // a new "b": the next one after
  EXPECT_EQ(row, 5);
  now += 600;
  row = TableTypeAhead(&names, row, "b");  // past the last: wraps
  EXPECT_EQ(row, 1);
  now += 600;
  EXPECT_EQ(TableTypeAhead(&names, 4, "z"), 4);  // nothing: stays
  EXPECT_EQ(TableTypeAhead(nullptr, 2, "b"), 2);
  // Removed before now goes out of scope, since the installed clock refers to it.
  SetTableTypeAheadClock(nullptr);
}

// The answers 7 and 3 differ from the -1 that null tables give, so a forwarded call can be told
// from a neutral answer.
class Fake : public TableView {
 public:
  int ColumnCount() override { return 1; }
  int RowCount() override { return 0; }
  int SelectedRow() override { return 7; }
  int GetSelectedRows(int*, int) override { return 0; }
  int ColumnIndexOfId(int) override { return 3; }
};

TEST(TableNotifications, PendingPostedOnceInOrderAndNotWhenDisabled) {
  // Static so that the lambda can reach it without a capture; it outlives the test, hence the
  // clear.
  static std::vector<std::string> seen;
  seen.clear();
  Observer observer([](const char* name, void*, int32_t) { seen.push_back(name); }, 0);
  for (const char* name : kTableNotificationNames) NotificationCenter::Instance().AddObserver(&observer, name);
  Fake table;
  table.MarkPending(kTableSelectionChanged);
  table.MarkPending(kTableItemSelected);
  table.MarkPending(kTableItemSelected);
  table.MarkPending(kTableItemRemoved);
  // The marks were set in the order changed, selected, selected, removed, yet the posts come out
  // in a fixed order of kinds with the repeated mark sent once.
  table.PostPendingNotifications();
  EXPECT_EQ(seen, (std::vector<std::string>{"NotificationItemRemoved", "NotificationItemSelected",
                                            "NotificationSelectionChanged"}));
  seen.clear();
  table.PostPendingNotifications();  // cleared
  table.SetNotificationsEnabled(false);
  table.MarkPending(kTableItemAdded);
  table.PostPendingNotifications();
  table.SetNotificationsEnabled(true);
  table.PostPendingNotifications();  // the disabled post cleared it too
  EXPECT_TRUE(seen.empty());
  // The observer is a local, so the center must drop its pointer before the test ends.
  NotificationCenter::Instance().RemoveObserverEverywhere(&observer);
}

TEST(TableEntryPoints, NullTablesAnswerNeutrally) {
  TableViewDelete(nullptr);
  EXPECT_EQ(TableViewSetDataSource(nullptr, nullptr), 0);
  EXPECT_EQ(TableViewGetDataSource(nullptr), nullptr);
  TableViewReload(nullptr);
  TableViewSelectRow(nullptr, 3);
  EXPECT_EQ(TableViewSelectedRow(nullptr), -1);
  TableViewBeginCellEdit(nullptr, 0, 0);
  TableViewEndCellEdit(nullptr);
  EXPECT_EQ(TableViewColumnIndexOfId(nullptr, 1), -1);
  Fake table;
  Names names({"x"});
  EXPECT_EQ(TableViewSetDataSource(&table, &names), 1);
  EXPECT_EQ(TableViewGetDataSource(&table), &names);
  EXPECT_EQ(TableViewSelectedRow(&table), 7);
  EXPECT_EQ(TableViewColumnIndexOfId(&table, 1), 3);
  TableColumn column;
  column.Init(4, kTableCellNumber, -1, true);
  EXPECT_TRUE(column.allowNegative);
  EXPECT_EQ(column.decimals, 2);
  EXPECT_EQ(column.choices, nullptr);
}

}  // namespace
}  // namespace kip
