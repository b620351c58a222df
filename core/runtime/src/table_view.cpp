// The table framework's plain C++ half (see table_view.h).
#include "kip/runtime/table_view.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <map>

#include "kip/runtime/dialogs.h"
#include "kip/runtime/notifications.h"

namespace kip {

// Posts table notifications, forwards plain functions to a table that may be null, and supports
// number text, type-ahead and dialog table items. The order of the names must match the indexes of
// a table's pending flags. Type-ahead keeps one prefix for the whole process, not one for each
// table. A dialog table is defined first, gets its view afterwards and is looked up by item number
// until its setup is forgotten.
const char* const kTableNotificationNames[kTableNotificationCount] = {
    "NotificationItemRemoved",      "NotificationItemAdded",          "NotificationItemDeselected",
    "NotificationItemSelected",     "NotificationSelectionChanged",   "NotificationNumberOfRowsChanged",
    "NotificationItemDataChanged"};

void TableView::PostPendingNotifications() {
  if (NotificationsEnabled()) {
    for (int i = 0; i < kTableNotificationCount; ++i)
      if (pending_[i]) PostNotification(kTableNotificationNames[i], this);
  }
  // Cleared even while notifications are off, so changes made in that time are not posted later.
  for (bool& p : pending_) p = false;
}

void TableViewDelete(TableView* table) { delete table; }
// Returns 1 when the source was set and 0 for a null table.
int TableViewSetDataSource(TableView* table, TableDataSource* source) {
  if (!table) return 0;
  table->SetDataSource(source);
  return 1;
}
TableDataSource* TableViewGetDataSource(TableView* table) { return table ? table->DataSource() : nullptr; }
void TableViewReload(TableView* table) {
  if (table) table->Reload();
}
void TableViewSelectRow(TableView* table, int row) {
  if (table) table->SelectRow(row);
}
int TableViewSelectedRow(TableView* table) { return table ? table->SelectedRow() : -1; }
void TableViewBeginCellEdit(TableView* table, int row, int column) {
  if (table) table->BeginCellEdit(row, column);
}
void TableViewEndCellEdit(TableView* table) {
  if (table) table->EndCellEdit();
}
int TableViewColumnIndexOfId(TableView* table, int id) { return table ? table->ColumnIndexOfId(id) : -1; }

std::string FormatNumber(double value, int decimals) {
  if (!std::isfinite(value)) return std::string();
  decimals = decimals < 0 ? 0 : decimals > 15 ? 15 : decimals;
  // Large enough for the longest case: a sign, 309 digits before the point, the point and 16 after
  // it.
  char buffer[400];
  // Formats one digit more than wanted and cuts it off: 2.999 with two decimals gives 2.99, not
  // 3.00.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals + 1);
  if (ec != std::errc()) return std::string();
  std::string text(buffer, end);
  text.pop_back();  // the extra digit: shown values are cut, not rounded, at the last place
  // Without decimals 7.3 has become "7." by now, and the bare point goes too.
  if (decimals == 0 && !text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Meant to pass unfinished input as well: an empty text, "-" and "." are valid. An exponent or a
// leading "+" is not.
bool IsValidNumberText(std::string_view text, bool allowNegative) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    if (!allowNegative) return false;
    ++i;
  }
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i < text.size() && text[i] == '.') ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i == text.size();
}

// Reads as much of the front as forms a number, so "12abc" gives 12. Text without a number, out of
// range or not finite gives 0.
double ParseNumberText(std::string_view text) {
  double value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '-') {
    auto [p, ec] = std::from_chars(begin + 1, end, value);
    return ec == std::errc() && std::isfinite(value) ? -value : 0;
  }
  auto [p, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && std::isfinite(value) ? value : 0;
}

namespace {

std::function<uint64_t()> gTypeAheadClock;
std::string gTypeAheadPrefix;
uint64_t gTypeAheadLast = 0;
bool gTypeAheadStarted = false;

uint64_t TypeAheadNow() {
  // Without a clock of its own the type-ahead counts milliseconds; a clock set from outside must
  // use the same unit for the 500 below.
  if (gTypeAheadClock) return gTypeAheadClock();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int gBaseX = 8, gBaseY = 16;
std::map<int, TableItemSetup>& Setups() {
  // Not destroyed at exit, so a call from another static object's destructor still finds the map.
  static auto* setups = new std::map<int, TableItemSetup>;  // lives until exit
  return *setups;
}

}  // namespace

int TableTypeAhead(TableDataSource* source, int current, std::string_view typed) {
  const uint64_t now = TypeAheadNow();
  // A pause of more than 500 or a prefix of 100 characters starts a new search.
  const bool fresh = !gTypeAheadStarted || now - gTypeAheadLast > 500 || gTypeAheadPrefix.size() >= 100;
  gTypeAheadStarted = true;
  gTypeAheadLast = now;
  if (fresh) gTypeAheadPrefix.clear();
  // Typed text that would take the prefix past 100 characters is dropped whole, not cut.
  if (gTypeAheadPrefix.size() + typed.size() <= 100) gTypeAheadPrefix.append(typed);
  if (!source || gTypeAheadPrefix.empty()) return current;
  // A new search starts below the current row, so typing the same letter after a pause steps on to
  // the next match. A continued one includes the current row, which may still match the longer
  // prefix.
  const int start = fresh ? current + 1 : (current < 0 ? 0 : current);
  int row = source->FindRow(start, gTypeAheadPrefix.c_str());
  // Nothing further down: search again from the top. If that fails too, the selection stays where
  // it is.
  if (row < 0) row = source->FindRow(0, gTypeAheadPrefix.c_str());
  return row < 0 ? current : row;
}

// The old time stamp means nothing to the new clock, so the next key starts a new prefix.
void SetTableTypeAheadClock(std::function<uint64_t()> clock) {
  gTypeAheadClock = std::move(clock);
  gTypeAheadStarted = false;
  gTypeAheadPrefix.clear();
}

int DialogUnitsToPixels(int n, bool horizontal) {
  // With the starting base of 8 by 16, one unit is two pixels either way.
  const double base = horizontal ? gBaseX / 4.0 : gBaseY / 8.0;
  return static_cast<int>(std::lround(n * base));
}
void SetDialogBaseUnits(int baseX, int baseY) {
  if (baseX > 0) gBaseX = baseX;
  if (baseY > 0) gBaseY = baseY;
}

void DItemDefineTable(int item, int columnCount, const TableColumn* columns, TableDataSource* source,
                      bool multipleSelection) {
  // A count without columns is treated as zero, which gives the assign below an empty range.
  if (columnCount < 0 || (columnCount > 0 && !columns)) columnCount = 0;
  DItemDefineTable(item, source ? source->RowCount() : 0, columnCount);
  // Defining an item again reuses its setup and leaves an attached view in place.
  TableItemSetup& setup = Setups()[item];
  setup.columns.assign(columns, columns + columnCount);
  setup.source = source;
  setup.multipleSelection = multipleSelection;
}

// The pointer holds while other items come and go, but not after ForgetTableItemSetup for this
// item.
const TableItemSetup* FindTableItemSetup(int item) {
  auto it = Setups().find(item);
  return it == Setups().end() ? nullptr : &it->second;
}
void ForgetTableItemSetup(int item) { Setups().erase(item); }

// Ignored when the item has no setup, so DItemDefineTable has to come first.
void SetTableItemView(int item, TableView* view) {
  auto it = Setups().find(item);
  if (it != Setups().end()) it->second.view = view;
}

TableView* DialogTable(int item) {
  auto it = Setups().find(item);
  return it == Setups().end() ? nullptr : it->second.view;
}

}  // namespace kip
