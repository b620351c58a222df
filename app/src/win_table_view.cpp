// The table framework's Qt view (see win_table_view.h).
#include "kip/app/win_table_view.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QValidator>
#include <algorithm>
#include <cmath>

#include "kip/app/dialog_widgets.h"
#include "kip/runtime/notifications.h"
#include "kip/app/text_convert.h"

namespace kip {

namespace {

// Role by which the delegate asks the model for the hint text of an empty cell. Qt leaves the
// roles from Qt::UserRole up to applications.
constexpr int kPlaceholderRole = Qt::UserRole + 1;

// The number editor's filter: a change that leaves text a number cell does
// not accept is undone (typing, pasting and deleting alike).
class NumberValidator : public QValidator {
 public:
  NumberValidator(bool allowNegative, QObject* parent) : QValidator(parent), allowNegative_(allowNegative) {}
  State validate(QString& input, int&) const override {
    // Invalid rather than Intermediate makes QLineEdit refuse the change at once, so
    // IsValidNumberText has to accept whatever a user passes through while typing, not just
    // finished numbers.
    return IsValidNumberText(input.toStdString(), allowNegative_) ? Acceptable : Invalid;
  }

 private:
  bool allowNegative_;
};

}  // namespace

// The model stores no cell values: requests for them go to the view's TableDataSource, and only
// the number of shown rows is kept here. The view changes rows_ itself, as a friend, between Qt's
// begin and end calls, so rows_ can lag behind the source's count until UpdateRows or RefreshCell
// catches up. Columns come from the view's columns_, which is sized before the model is made.
class TableModel : public QAbstractTableModel {
 public:
  explicit TableModel(WinTableView* view) : QAbstractTableModel(view), view_(view) {}

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(view_->columns_.size());
  }

  // The cell's shown text (text, number and choice columns); false when the
  // source declines.
  bool CellText(int row, int column, QString* text) const {
    TableDataSource* source = view_->DataSource();
    if (!source || column < 0 || column >= columnCount()) return false;
    const TableColumn& c = view_->columns_[column];
    // The source is asked for the column's kind but may answer with another type, so the switch
    // below goes by value.type. Check columns show no text, and data() turns them away before
    // calling this.
    TableCellValue value(c.kind == kTableCellCheck ? kTableCellText : c.kind);
    if (!source->GetCell(row, column, &value)) return false;
    switch (value.type) {
      case kTableCellText:
        *text = value.text ? QString::fromUtf8(value.text) : QString();
        return true;
      case kTableCellNumber:
        *text = QString::fromStdString(FormatNumber(value.real, c.decimals));
        return true;
      // A choice outside the list, such as -1, counts as empty text rather than a refusal, so the
      // cell can still show a placeholder.
      case kTableCellChoice:
        *text = c.choices && value.choice >= 0 && value.choice < static_cast<int>(c.choices->size())
                    ? QString::fromStdString((*c.choices)[value.choice])
                    : QString();
        return true;
      default:
        return false;
    }
  }

  QVariant data(const QModelIndex& index, int role) const override {
    TableDataSource* source = view_->DataSource();
    if (!source || !index.isValid()) return {};
    const int row = index.row(), column = index.column();
    const TableColumn& c = view_->columns_[column];
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole: {
        QString text;
        if (c.kind == kTableCellCheck || !CellText(row, column, &text)) return {};
        return text;
      }
      case Qt::CheckStateRole: {
        if (c.kind != kTableCellCheck) return {};
        TableCellValue value(kTableCellCheck);
        if (!source->GetCell(row, column, &value) || value.type != kTableCellCheck) return {};
        return value.flag ? Qt::Checked : Qt::Unchecked;
      }
      case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(
            (c.kind == kTableCellNumber ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
      // A colour is asked for only when the cell has text and a placeholder only when it has none,
      // so a cell never gets both.
      case Qt::ForegroundRole: {
        QString text;
        if (c.kind == kTableCellCheck || !CellText(row, column, &text) || text.isEmpty()) return {};
        TableCellValue value(kTableCellColour);
        if (!source->GetCell(row, column, &value) || value.type != kTableCellColour) return {};
        // Scaled, cut to a whole number, then clamped: 0.5 gives 127, and 1.5 gives 382 and so
        // 255.
        auto byte = [](float f) { return std::clamp(static_cast<int>(f * 255), 0, 255); };
        return QColor(byte(value.colour[0]), byte(value.colour[1]), byte(value.colour[2]));
      }
      case kPlaceholderRole: {
        QString text;
        if (c.kind == kTableCellCheck || !CellText(row, column, &text) || !text.isEmpty()) return {};
        TableCellValue value(kTableCellPlaceholder);
        if (!source->GetCell(row, column, &value) || value.type != kTableCellPlaceholder || !value.text)
          return {};
        return QString::fromUtf8(value.text);
      }
      default:
        return {};
    }
  }

  // Only check boxes are written through the model; typed text and choices go to the source from
  // TableDelegate::setModelData. Returning false means that nothing was written.
  bool setData(const QModelIndex& index, const QVariant& v, int role) override {
    TableDataSource* source = view_->DataSource();
    if (!source || !index.isValid()) return false;
    const TableColumn& c = view_->columns_[index.column()];
    if (role != Qt::CheckStateRole || c.kind != kTableCellCheck || c.readOnly) return false;
    TableCellValue current(kTableCellCheck);
    // Asked only to learn whether the source has this cell; the answered value is not used.
    if (!source->GetCell(index.row(), index.column(), &current)) return false;
    TableCellValue value(kTableCellCheck);
    value.flag = v.toInt() == Qt::Checked ? 1 : 0;
    source->SetCell(index.row(), index.column(), &value);
    // Ticking a box also makes its row the only selected one. The whole row is then read again,
    // since SetCell may have changed what its other cells show.
    view_->SelectRow(index.row());
    view_->RefreshRow(index.row());
    return true;
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const TableColumn& c = view_->columns_[index.column()];
    if (c.readOnly) return f;
    return f | (c.kind == kTableCellCheck ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
      return {};
    return QString::fromUtf8(view_->columns_[section].title);
  }

  void Refresh(int first, int last) {
    // An empty range is normal here: UpdateRows passes a last row below first when the rows it was
    // given are gone.
    if (last >= first && columnCount() > 0) emit dataChanged(index(first, 0), index(last, columnCount() - 1));
  }

  WinTableView* view_;
  int rows_ = 0;
  friend class WinTableView;
};

// Draws colours and placeholders, and carries edits between the editor widgets and the source. An
// edit goes through createEditor, setEditorData and, on commit, setModelData, which writes to the
// source directly and emits no dataChanged of its own.
class TableDelegate : public QStyledItemDelegate {
 public:
  explicit TableDelegate(WinTableView* view) : QStyledItemDelegate(view), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    // An answered colour stays on a selected row: only the default text
    // colour gives way to the highlight's.
    const QVariant colour = index.data(Qt::ForegroundRole);
    if (colour.isValid()) {
      opt.palette.setColor(QPalette::HighlightedText, colour.value<QColor>());
      opt.palette.setColor(QPalette::Text, colour.value<QColor>());
    }
    // The base paints background and selection first. A cell with a placeholder has no text, so
    // the hint drawn on top covers nothing.
    QStyledItemDelegate::paint(painter, opt, index);
    const QVariant placeholder = index.data(kPlaceholderRole);
    if (placeholder.isValid()) {
      painter->save();
      QFont italic = opt.font;
      italic.setItalic(true);
      painter->setFont(italic);
      painter->setPen(opt.palette.color(QPalette::PlaceholderText));
      const QRect r = opt.rect.adjusted(4, 0, -4, 0);
      const int align = index.data(Qt::TextAlignmentRole).toInt();
      painter->drawText(r, align, QFontMetrics(italic).elidedText(placeholder.toString(), Qt::ElideRight, r.width()));
      painter->restore();
    }
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const TableColumn& c = view_->Column(index.column());
    if (c.kind == kTableCellChoice) {
      auto* combo = new QComboBox(parent);
      if (c.choices)
        for (const std::string& entry : *c.choices) combo->addItem(QString::fromStdString(entry));
      // A choice made commits at once; a popup closed without one ends.
      QObject::connect(combo, &QComboBox::activated, view_, [this, combo] {
        // The casts are needed because createEditor is const and signals are not. The commit must
        // come first, as closing makes the view discard the editor.
        emit const_cast<TableDelegate*>(this)->commitData(combo);
        emit const_cast<TableDelegate*>(this)->closeEditor(combo, NoHint);
      });
      return combo;
    }
    auto* edit = new QLineEdit(parent);
    if (c.kind == kTableCellNumber) {
      edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The line edit owns the validator, so both go away together.
      edit->setValidator(new NumberValidator(c.allowNegative, edit));
    }
    return edit;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // The index of the choice is read from the source, because the model's edit role gives only
      // the shown text.
      TableCellValue value(kTableCellChoice);
      if (view_->DataSource() && view_->DataSource()->GetCell(index.row(), index.column(), &value) &&
          value.type == kTableCellChoice)
        combo->setCurrentIndex(value.choice);
      // Qt fills an editor before showing it, so the popup waits for the next pass of the event
      // loop. With the combo box as context, the call is dropped if the editor is gone by then.
      QTimer::singleShot(0, combo, [combo] { combo->showPopup(); });
      return;
    }
    auto* edit = static_cast<QLineEdit*>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    edit->setText(text);
    // The opening text stays on the editor so that setModelData can tell whether the user changed
    // it.
    edit->setProperty("kipShown", text);
    edit->selectAll();
  }

  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    TableDataSource* source = view_->DataSource();
    if (!source) return;
    const int row = index.row(), column = index.column();
    // The type the source answers now decides how the edit is written. If it declines, or answers
    // a type that does not fit the editor, the edit is dropped.
    TableCellValue current(view_->Column(column).kind);
    if (!source->GetCell(row, column, &current)) return;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      if (current.type != kTableCellChoice) return;
      TableCellValue value(kTableCellChoice);
      value.choice = combo->currentIndex();
      source->SetCell(row, column, &value);
      return;
    }
    auto* edit = static_cast<QLineEdit*>(editor);
    // Leaving an editor whose text is unchanged writes nothing: the shown
    // text of a number is cut to its decimals and would replace the value.
    if (edit->text() == edit->property("kipShown").toString()) return;
    const std::string text = edit->text().toStdString();
    if (current.type == kTableCellText) {
      TableCellValue value(kTableCellText);
      // The pointer is good only until this method returns, so a source that keeps the text has to
      // copy it.
      value.text = text.c_str();
      source->SetCell(row, column, &value);
    } else if (current.type == kTableCellNumber) {
      TableCellValue value(kTableCellNumber);
      value.real = ParseNumberText(text);
      source->SetCell(row, column, &value);
    }
  }

 private:
  WinTableView* view_;
};

WinTableView::WinTableView(QWidget* parent, int columnCount, const TableColumn* columns, TableDataSource* source,
                           bool multipleSelection)
    : QTableView(parent) {
  // The number of columns is fixed here; AddColumn only replaces entries. The size must be known
  // before setModel, which builds the header from columnCount(). A negative count gives no
  // columns.
  columns_.resize(std::max(columnCount, 0));
  model_ = new TableModel(this);
  setModel(model_);
  setItemDelegate(new TableDelegate(this));
  setSelectionBehavior(SelectRows);
  setSelectionMode(multipleSelection ? ExtendedSelection : SingleSelection);
  // Qt itself opens editors only for the edit key; clicks are decided in mousePressEvent.
  setEditTriggers(EditKeyPressed);
  setShowGrid(true);
  setTabKeyNavigation(false);
  verticalHeader()->hide();
  horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  horizontalHeader()->setHighlightSections(false);
  // Hiding and sizing columns needs the header sections, which exist only once the model is set.
  for (int i = 0; i < columnCount && columns; ++i) AddColumn(i, columns[i]);
  // Rows as tall as a choice editor when a column has one.
  int height = fontMetrics().height() + 6;
  for (const TableColumn& c : columns_)
    if (c.kind == kTableCellChoice) height = std::max(height, QComboBox().sizeHint().height() + 4);
  verticalHeader()->setDefaultSectionSize(height);

  // These handlers only mark what happened. The notifications go out at a later
  // PostPendingNotifications, for example at the end of a key press or of SelectRow. The selection
  // handler has to be connected after setModel, which creates the selection model.
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { MarkPending(kTableItemRemoved); });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { MarkPending(kTableItemAdded); });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            if (!selected.isEmpty()) MarkPending(kTableItemSelected);
            if (!deselected.isEmpty()) MarkPending(kTableItemDeselected);
            MarkPending(kTableSelectionChanged);
          });
  // Scrolling and column resizing commit an open edit.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { CommitOpenEditor(); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { CommitOpenEditor(); });
  connect(horizontalHeader(), &QHeaderView::sectionPressed, this, [this] { CommitOpenEditor(); });
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { CommitOpenEditor(); });
  // Comes last so that the rows it loads find the handlers above in place.
  SetDataSource(source);
}

WinTableView::~WinTableView() {
  // Nothing is posted while the view is torn down.
  SetNotificationsEnabled(false);
  // The dialog's entry is cleared only while it still names this view; a view registered later for
  // the same item keeps its entry.
  if (const QVariant item = property("kipTableItem"); item.isValid() && DialogTable(item.toInt()) == this)
    SetTableItemView(item.toInt(), nullptr);
  // The base destructors run after this body and may still make these objects emit. Without the
  // disconnects, the handlers could reach members that are already destroyed.
  for (auto& c : {verticalScrollBar(), horizontalScrollBar()}) c->disconnect(this);
  horizontalHeader()->disconnect(this);
  model_->disconnect(this);
  selectionModel()->disconnect(this);
}

void WinTableView::SetDataSource(TableDataSource* source) {
  // Null is ignored: the present source and its rows stay.
  if (!source) return;
  TableView::SetDataSource(source);
  Reload();
}

int WinTableView::ColumnCount() { return static_cast<int>(columns_.size()); }
int WinTableView::RowCount() { return model_->rows_; }

// A shown row is redrawn whole, whatever the column and even if the source declines. A row past
// the end is added only when the source answers for the cell, and any gap is filled: with 3 rows
// shown, an answered cell in row 5 inserts rows 3 to 5.
void WinTableView::RefreshCell(int row, int column) {
  TableDataSource* source = DataSource();
  if (!source || row < 0) return;
  TableCellValue value;
  const bool answered = source->GetCell(row, column, &value);
  if (row < model_->rows_) {
    model_->Refresh(row, row);
  } else if (answered) {
    model_->beginInsertRows({}, model_->rows_, row);
    model_->rows_ = row + 1;
    model_->endInsertRows();
  }
}

void WinTableView::RefreshRow(int row) {
  for (int c = 0; c < ColumnCount(); ++c) RefreshCell(row, c);
  // With no columns the loop asks nothing, so this one question still lets the source add the row.
  if (ColumnCount() == 0) RefreshCell(row, 0);
}

// Brings the given rows in line with the source's count, then redraws those that remain. With 10
// rows shown and 7 in the source, UpdateRows(5, 9) removes 7 to 9 and redraws 5 and 6. With 7
// shown and 10 in the source, UpdateRows(7, 9) inserts three. Removal stops at last, so shown rows
// beyond it stay.
void WinTableView::UpdateRows(int first, int last) {
  if (last < first || first < 0) return;
  TableDataSource* source = DataSource();
  const int have = source ? std::max(source->RowCount(), 0) : 0;
  setUpdatesEnabled(false);
  // An editor on a row that goes away closes without writing.
  if (editRow_ >= have) EndCellEdit();
  bool deleted = false;
  if (last >= have && model_->rows_ > have && first < model_->rows_) {
    const int from = std::max(first, have), to = std::min(last, model_->rows_ - 1);
    if (to >= from) {
      model_->beginRemoveRows({}, from, to);
      model_->rows_ -= to - from + 1;
      model_->endRemoveRows();
      deleted = true;
    }
  }
  const int newLast = std::min(last, have - 1);
  if (newLast >= model_->rows_) {
    model_->beginInsertRows({}, model_->rows_, newLast);
    model_->rows_ = newLast + 1;
    model_->endInsertRows();
  }
  model_->Refresh(first, std::min(last, model_->rows_ - 1));
  // Reduces what is left of the selection to its lowest row, or clears it if none is left, and
  // posts what the removal marked.
  if (deleted) SelectRow(SelectedRow());
  setUpdatesEnabled(true);
  viewport()->update();
}

// A count below 1 means the source's own count, not an empty table. The range then covers the
// larger of the shown and the source's counts, so that both surplus and new rows are reached. A
// positive count only sets the range: on an empty table, 5 with a source of 3 rows gives 3.
void WinTableView::SetRowCount(int count) {
  if (count < 1) {
    const int have = DataSource() ? DataSource()->RowCount() : 0;
    UpdateRows(0, std::max(have, model_->rows_) - 1);
  } else {
    UpdateRows(0, count - 1);
  }
}

// The row count notification is posted after the rows are in place, so a listener that asks
// RowCount() gets the new number.
void WinTableView::Reload() {
  MarkPending(kTableNumberOfRowsChanged);
  SetRowCount(0);
  PostNotification(kTableNotificationNames[kTableNumberOfRowsChanged], static_cast<TableView*>(this));
}

// A row that is not shown, such as -1, clears the selection and the current cell. Marked
// notifications are posted in either case.
void WinTableView::SelectRow(int row) {
  clearSelection();
  if (row >= 0 && row < model_->rows_) {
    const QModelIndex index = model_->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EnsureCellVisible(row, -1);
  } else {
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  PostPendingNotifications();
}

// Qt returns selected rows in no promised order, so the lowest is searched for. The result is -1
// when nothing is selected.
int WinTableView::SelectedRow() {
  int first = -1;
  for (const QModelIndex& index : selectionModel()->selectedRows())
    if (first < 0 || index.row() < first) first = index.row();
  return first;
}

// Returns the full number of selected rows even when fewer fit: with 5 selected and a capacity of
// 3, the three lowest are written and 5 is returned. A null array or no capacity just asks for the
// number.
int WinTableView::GetSelectedRows(int* rows, int capacity) {
  const QModelIndexList selected = selectionModel()->selectedRows();
  if (!rows || capacity <= 0) return static_cast<int>(selected.size());
  std::vector<int> sorted;
  for (const QModelIndex& index : selected) sorted.push_back(index.row());
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < capacity && i < static_cast<int>(sorted.size()); ++i) rows[i] = sorted[i];
  return static_cast<int>(sorted.size());
}

void WinTableView::BeginCellEdit(int row, int column) {
  TableDataSource* source = DataSource();
  if (!source || column < 0 || column >= ColumnCount() || row < 0 || row >= model_->rows_) return;
  const TableColumn& c = columns_[column];
  if (c.kind == kTableCellCheck || c.readOnly) return;
  TableCellValue value(c.kind);
  if (!source->GetCell(row, column, &value)) return;
  // The order matters. The old edit is written first, and the scroll comes before the new editor
  // opens, because a scroll bar that moves commits whatever edit is open.
  CommitCellEdit();
  EnsureCellVisible(row, column);
  const QModelIndex index = model_->index(row, column);
  setCurrentIndex(index);
  // This Qt slot comes back through the virtual edit() below, which records the edited cell.
  QAbstractItemView::edit(index);
}

bool WinTableView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (!QTableView::edit(index, trigger, event)) return false;
  // The base also returns true when the event was handled without opening an editor, so the
  // position is recorded only if the cell really has a widget.
  if (index.isValid() && indexWidget(index)) {
    editRow_ = index.row();
    editColumn_ = index.column();
  }
  return true;
}

// Reached when the delegate asks for the editor to close, such as after Return, Escape or a choice
// from the list.
void WinTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTableView::closeEditor(editor, hint);
  editRow_ = editColumn_ = -1;
  PostPendingNotifications();
}

// Discards the open edit. It calls the base closeEditor directly, so the override above does not
// run and nothing is posted from here. The table takes the focus even if no editor was open.
void WinTableView::EndCellEdit() {
  if (editRow_ >= 0 && editColumn_ >= 0) {
    if (QWidget* editor = indexWidget(model_->index(editRow_, editColumn_)))
      QTableView::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
  }
  editRow_ = editColumn_ = -1;
  setFocus();
}

// Writes the open edit through the delegate's setModelData, then refreshes the row and closes the
// editor. If the source declines the cell, or answers that it is a check cell, the editor stays
// open and nothing is written.
void WinTableView::CommitCellEdit() {
  if (editRow_ < 0 || editColumn_ < 0 || !DataSource()) return;
  TableCellValue value;
  if (!DataSource()->GetCell(editRow_, editColumn_, &value) || value.type == kTableCellCheck) return;
  // Kept aside because a source that updates rows from within SetCell can reset editRow_ before
  // the refresh.
  const int row = editRow_;
  if (QWidget* editor = indexWidget(model_->index(editRow_, editColumn_))) commitData(editor);
  RefreshRow(row);
  EndCellEdit();
}

void WinTableView::CommitOpenEditor() {
  if (editRow_ >= 0) CommitCellEdit();
}

// Searches from the end, so of several columns with the same id the last one is found.
int WinTableView::ColumnIndexOfId(int id) {
  for (int i = ColumnCount() - 1; i >= 0; --i)
    if (columns_[i].id == id) return i;
  return -1;
}

// A column out of range, such as the -1 from SelectRow, means that only the row matters.
void WinTableView::EnsureCellVisible(int row, int column) {
  if (row < 0 || row >= model_->rows_) return;
  if (column < 0 || column >= ColumnCount()) {
    scrollTo(model_->index(row, 0), EnsureVisible);
    return;
  }
  scrollTo(model_->index(row, column), EnsureVisible);
}

void WinTableView::SelectAll() {
  if (selectionMode() == SingleSelection) return;
  selectAll();
  PostPendingNotifications();
}

// The index must name an existing entry; others are ignored.
void WinTableView::AddColumn(int index, const TableColumn& column) {
  if (index < 0 || index >= ColumnCount()) return;
  columns_[index] = column;
  // A title that is not UTF-8 leaves its column out.
  const bool shown = IsValidUtf8(column.title.c_str()) && column.title.size() < 256;
  // A hidden column still counts, so the column numbers passed to the source do not shift.
  setColumnHidden(index, !shown);
  SetColumnWidth(column.id, column.width);
  emit model_->headerDataChanged(Qt::Horizontal, index, index);
}

void WinTableView::SetColumnWidth(int columnId, int width) {
  const int index = ColumnIndexOfId(columnId);
  if (index < 0) return;
  if (width < 0) {
    // What the other columns leave; the last column keeps taking it as the
    // table is resized.
    if (index == ColumnCount() - 1) horizontalHeader()->setStretchLastSection(true);
    int used = 0;
    for (int i = 0; i < ColumnCount(); ++i)
      if (i != index && !isColumnHidden(i)) used += columnWidth(i);
    // With a viewport of 400 and other shown columns of 150 and 100, this column gets 150. It
    // never gets less than 20, even if the others fill the table.
    setColumnWidth(index, std::max(viewport()->width() - used, 20));
  } else {
    setColumnWidth(index, DialogUnitsToPixels(width, true));
  }
}

void WinTableView::mousePressEvent(QMouseEvent* event) {
  // A plain click on a row already selected edits the text, number or
  // choice cell under it; the first click only selects.
  const QModelIndex index = indexAt(event->position().toPoint());
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) &&
                     event->button() == Qt::LeftButton;
  // Must be read before the base handles the press, which selects the row; afterwards even a first
  // click would look like one on a selected row. It also implies a valid index for the column
  // lookup below.
  const bool wasSelected = index.isValid() && selectionModel()->isRowSelected(index.row(), {});
  QTableView::mousePressEvent(event);
  if (plain && wasSelected && editRow_ < 0) {
    const TableColumn& c = columns_[index.column()];
    if (!c.readOnly && c.kind != kTableCellCheck) BeginCellEdit(index.row(), index.column());
  }
  PostPendingNotifications();
}

void WinTableView::keyPressEvent(QKeyEvent* event) {
  // Taken even in a single-selection table, where SelectAll does nothing.
  if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
    SelectAll();
    event->accept();
  } else {
    QTableView::keyPressEvent(event);
  }
  PostPendingNotifications();
}

// Replaces Qt's own search for typed characters. TableTypeAhead picks the row from the source, and
// a result equal to the current row leaves the selection alone.
void WinTableView::keyboardSearch(const QString& search) {
  const int current = SelectedRow();
  const int row = TableTypeAhead(DataSource(), current, search.toStdString());
  if (row != current) SelectRow(row);
}

void InstallDialogTables() {
  SetDialogTableFactory([](QWidget* parent, int item, int, int) -> QWidget* {
    const TableItemSetup* setup = FindTableItemSetup(item);
    if (!setup) return nullptr;
    // Dialog units from the dialog font (its average width and height).
    const QFontMetrics metrics(parent ? parent->font() : QApplication::font());
    // Set before the view is built, since its constructor converts column widths from dialog
    // units.
    SetDialogBaseUnits(metrics.averageCharWidth(), metrics.height());
    auto* view = new WinTableView(parent, static_cast<int>(setup->columns.size()), setup->columns.data(),
                                  setup->source, setup->multipleSelection);
    // The destructor reads this property to find and clear the entry made on the next line.
    view->setProperty("kipTableItem", item);
    SetTableItemView(item, view);
    return view;
  });
}

}  // namespace kip
