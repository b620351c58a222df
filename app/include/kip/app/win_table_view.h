// The table framework's Qt view: a QTableView over a model that reads the
// data source cell by cell, with the in-place editors, the number filter,
// the colour and placeholder queries, type-ahead and the seven
// notifications (kip/runtime/table_view.h holds the plain half).
#pragma once

#include <QTableView>
#include <vector>

#include "kip/runtime/table_view.h"

namespace kip {

class TableModel;

class WinTableView : public QTableView, public TableView {
  Q_OBJECT

 public:
  WinTableView(QWidget* parent, int columnCount, const TableColumn* columns, TableDataSource* source,
               bool multipleSelection = false);
  ~WinTableView() override;

  // TableView
  void SetDataSource(TableDataSource* source) override;
  int ColumnCount() override;
  int RowCount() override;
  void SetRowCount(int count) override;
  void RefreshRow(int row) override;
  void Reload() override;
  void SelectRow(int row) override;
  int SelectedRow() override;
  int GetSelectedRows(int* rows, int capacity) override;
  void BeginCellEdit(int row, int column) override;
  void EndCellEdit() override;
  int ColumnIndexOfId(int id) override;

  void RefreshCell(int row, int column);
  void UpdateRows(int first, int last);
  void EnsureCellVisible(int row, int column);
  void SelectAll();
  void AddColumn(int index, const TableColumn& column);
  void SetColumnWidth(int columnId, int widthInDialogUnits);
  void CommitCellEdit();

  const TableColumn& Column(int index) const { return columns_[index]; }
  int EditRow() const { return editRow_; }
  int EditColumn() const { return editColumn_; }
  // The dialog layer's reload of its table item.
  Q_INVOKABLE void reload() { Reload(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyboardSearch(const QString& search) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  friend class TableModel;
  friend class TableDelegate;
  void CommitOpenEditor();

  TableModel* model_;
  std::vector<TableColumn> columns_;
  int editRow_ = -1, editColumn_ = -1;
};

// Makes the dialog layer build a WinTableView for every table item that
// was given its columns and data source.
void InstallDialogTables();

}  // namespace kip
