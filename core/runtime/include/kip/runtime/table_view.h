// The table framework's plain C++ half: the abstract table, its data
// source, column descriptions, cell values, the seven notifications a table
// posts, number formatting and filtering, and the type-ahead prefix shared
// by all tables.  The Qt view (app's WinTableView) implements TableView;
// data sources live with the data they show and run without Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kip {

// Column kinds and cell value types.
enum TableCellKind : int32_t {
  kTableCellText = 0,         // column: left-aligned text; value: UTF-8 text
  kTableCellCheck = 1,        // column: check box; value: flag
  kTableCellChoice = 3,       // column: choice list; value: 0-based entry
  kTableCellNumber = 4,       // column: right-aligned number; value: double
  kTableCellColour = 5,       // query only: red, green, blue, alpha in 0..1
  kTableCellPlaceholder = 6,  // query only: text shown in italics when empty
};

struct TableCellValue {
  int32_t type = kTableCellText;
  union {
    const char* text;  // text and placeholder; owned by whoever filled it
    int32_t flag;
    int32_t choice;
    double real;
    float colour[4];
  };
  TableCellValue() : colour{0, 0, 0, 0} {}
  explicit TableCellValue(int32_t t) : type(t), colour{0, 0, 0, 0} {}
};

struct TableColumn {
  int32_t id = 0;
  int32_t kind = kTableCellText;
  int32_t width = 0;  // dialog units; negative: what the columns before leave
  bool readOnly = false;
  std::string title;  // UTF-8
  // Choice columns: the entries' display texts (not owned; may be null).
  const std::vector<std::string>* choices = nullptr;
  // Number columns.
  bool allowNegative = true;
  int32_t decimals = 2;

  void Init(int32_t columnId, int32_t columnKind, int32_t columnWidth, bool isReadOnly) {
    id = columnId;
    kind = columnKind;
    width = columnWidth;
    readOnly = isReadOnly;
    title.clear();
    choices = nullptr;
    allowNegative = true;
    decimals = 2;
  }
};

class TableDataSource {
 public:
  virtual ~TableDataSource() = default;
  virtual int RowCount() = 0;
  // False when the row or column is out of range, or for a query (colour,
  // placeholder) the source has no answer to.  Text stays the source's and
  // valid until its next call.
  virtual bool GetCell(int row, int column, TableCellValue* value) = 0;
  // The text passed in is the table's, gone after the call: copy it.
  virtual bool SetCell(int row, int column, const TableCellValue* value) {
    (void)row, (void)column, (void)value;
    return false;
  }
  // The first row at or after startRow whose key text begins with prefix.
  virtual int FindRow(int startRow, const char* prefix) {
    (void)startRow, (void)prefix;
    return -1;
  }
};

// The notifications a table posts with itself as the sender, in the order
// of its pending flags.
enum TableNotification {
  kTableItemRemoved = 0,
  kTableItemAdded,
  kTableItemDeselected,
  kTableItemSelected,
  kTableSelectionChanged,
  kTableNumberOfRowsChanged,
  kTableItemDataChanged,
  kTableNotificationCount
};
extern const char* const kTableNotificationNames[kTableNotificationCount];

class TableView {
 public:
  virtual ~TableView() = default;
  virtual void SetDataSource(TableDataSource* source) { source_ = source; }
  TableDataSource* DataSource() const { return source_; }
  virtual int ColumnCount() = 0;
  virtual int RowCount() = 0;
  virtual void SetRowCount(int count) { (void)count; }
  virtual void RefreshRow(int row) { (void)row; }
  virtual void Reload() {}
  virtual void SetNotificationsEnabled(bool enabled) { notificationsEnabled_ = enabled; }
  virtual bool NotificationsEnabled() { return notificationsEnabled_; }
  virtual void SelectRow(int row) { (void)row; }
  virtual int SelectedRow() = 0;
  // With no array or no capacity: the count; else the first `capacity`
  // selected rows in order, returning the count (which may exceed it).
  virtual int GetSelectedRows(int* rows, int capacity) = 0;
  virtual void BeginCellEdit(int row, int column) { (void)row, (void)column; }
  virtual void EndCellEdit() {}
  virtual int ColumnIndexOfId(int id) = 0;

  // Pending notifications: marked as events happen, posted in index order
  // (once per flag) when enabled, and cleared in every case.
  void MarkPending(TableNotification which) { pending_[which] = true; }
  void PostPendingNotifications();

 private:
  TableDataSource* source_ = nullptr;
  bool notificationsEnabled_ = true;
  bool pending_[kTableNotificationCount] = {};
};

// Entry points for the dialog layer: each accepts a null table.
void TableViewDelete(TableView* table);
int TableViewSetDataSource(TableView* table, TableDataSource* source);  // 0 for null
TableDataSource* TableViewGetDataSource(TableView* table);
void TableViewReload(TableView* table);
void TableViewSelectRow(TableView* table, int row);
int TableViewSelectedRow(TableView* table);  // -1 for null
void TableViewBeginCellEdit(TableView* table, int row, int column);
void TableViewEndCellEdit(TableView* table);
int TableViewColumnIndexOfId(TableView* table, int id);  // -1 for null

// A number as a cell shows it: printed with one decimal more than shown
// and the last digit dropped (2.999 at 2 decimals is "2.99", 2.9999 is
// "3.00"); at 0 decimals no decimal point is left.  '.' in every locale.
std::string FormatNumber(double value, int decimals);
// What a number cell's editor accepts: an optional minus sign (when
// negatives are allowed), digits, an optional point, digits.
bool IsValidNumberText(std::string_view text, bool allowNegative);
// The editor's text as a number, read in the C locale (0 when none).
double ParseNumberText(std::string_view text);

// Type-ahead shared by all tables: `typed` (UTF-8) joins the prefix when
// it comes within 500 ms of the previous character and the prefix holds
// fewer than 100 bytes, else starts a new one.  Returns the row to select
// (current when nothing else matches).
int TableTypeAhead(TableDataSource* source, int current, std::string_view typed);
// The millisecond clock of table type-ahead (null restores the system's).
void SetTableTypeAheadClock(std::function<uint64_t()> clock);

// Dialog units to pixels with the dialog base units (set by the GUI from
// its dialog font; 8 by 16 until then).
int DialogUnitsToPixels(int n, bool horizontal);
void SetDialogBaseUnits(int baseX, int baseY);

// A described dialog's table items: the columns and the data source the
// dialog's set-up gives an item, held until the GUI makes the item's view.
struct TableItemSetup {
  std::vector<TableColumn> columns;
  TableDataSource* source = nullptr;
  bool multipleSelection = false;
  TableView* view = nullptr;  // the table the GUI made for the item
};
// Describes table `item` of the dialog being described (DItemDefineTable
// with the source's row count and the column count).
void DItemDefineTable(int item, int columnCount, const TableColumn* columns, TableDataSource* source,
                      bool multipleSelection = false);
// The set-up of `item`, null when none was given.
const TableItemSetup* FindTableItemSetup(int item);
void ForgetTableItemSetup(int item);
// The GUI records the table it made for an item (null when it goes).
void SetTableItemView(int item, TableView* view);
// The framework's table of a described table item, null when none (a
// backend without tables, or the item has no set-up).
TableView* DialogTable(int item);

}  // namespace kip
