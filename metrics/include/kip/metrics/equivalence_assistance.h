// Metrics Assistance (Metrics > Metrics assistance..., dialog 3000) and
// Kerning Assistance (Metrics > Kerning assistance..., dialog 4000): the
// rows of the document's metric and kerning equivalences in a table, their
// data sources, the conversions between rows and the document's lists, and
// the ".meq" / ".keq" files.
//
// Files: lines end in LF (older files' CR and CR LF read alike); texts are
// UTF-8 between parentheses
// with "(", ")" and "\" escaped by a backslash (older unescaped files read
// as before when balanced); numbers in the C locale.  A file is written
// beside its target and renamed over it.  Readers skip malformed rows
// (flags outside the known bits, reals or out-of-range numbers where an
// integer belongs) and convert texts that are not UTF-8 from Mac OS Roman.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"
#include "kip/runtime/table_view.h"

namespace kip {

namespace MetricsEquivalence {

enum : int {
  kTemplate = 3000,
  kItemLoad = 101,
  kItemSave = 102,
  kItemInsert = 103,
  kItemDelete = 104,
  kItemTable = 105,
};
constexpr int kColumnCount = 9;

struct Row {
  int32_t flags = 0;
  std::string base;     // the base glyph as typed
  std::string members;  // the member glyphs as typed
  double offset = 0;    // user units (em) or a percentage
};

class DataSource : public TableDataSource {
 public:
  int RowCount() override { return static_cast<int>(rows_.size()); }
  bool GetCell(int row, int column, TableCellValue* value) override;
  bool SetCell(int row, int column, const TableCellValue* value) override;
  void Clear() { rows_.clear(); }

  int AddRow(int after, int32_t flags, const char* base, const char* members, double offset);
  void RemoveRow(int row);
  bool Valid(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }
  const Row& At(int row) const { return rows_[static_cast<size_t>(row)]; }
  int32_t GetFlags(int row) const { return At(row).flags; }
  void SetFlags(int row, int32_t flags) { rows_[static_cast<size_t>(row)].flags = flags; }
  const std::string& GetBaseText(int row) const { return At(row).base; }
  void SetBaseText(int row, const char* text) { rows_[static_cast<size_t>(row)].base = text ? text : ""; }
  const std::string& GetMemberText(int row) const { return At(row).members; }
  void SetMemberText(int row, const char* text) { rows_[static_cast<size_t>(row)].members = text ? text : ""; }
  void AppendMemberText(int row, std::string_view text) { rows_[static_cast<size_t>(row)].members += text; }
  double GetOffset(int row) const { return At(row).offset; }
  void SetOffset(int row, double offset) { rows_[static_cast<size_t>(row)].offset = offset; }
  void SetPlaceholder(int column, const char* text);

 private:
  std::vector<Row> rows_;
  std::string placeholders_[kColumnCount];
};

// One valid row: the base's code and text, the member codes and texts.
struct WalkedRow {
  int32_t flags = 0;
  int32_t base = 0;
  std::string baseText;
  std::vector<int32_t> members;
  std::string memberText;
  Fixed offset = 0;  // internal units (em) or a percentage, 16.16
};
// The rows a font recognises, in order (incomplete rows dropped).
std::vector<WalkedRow> WalkRows(Obj font, const DataSource& source);

void LoadRows(Obj font, DataSource* source);
// Writes the rows into the document (lists made when missing).
void StoreRows(Obj font, const DataSource& source);
void WriteFile(const std::string& path, const DataSource& source, Obj font);
void ReadFile(const std::string& path, DataSource* source, Obj font);
// The reader on bytes (what the file reader and the fuzz target run).
void ReadBytes(std::string_view bytes, DataSource* source, Obj font);

// The program's data source.
DataSource& Source();

}  // namespace MetricsEquivalence

namespace KerningEquivalence {

enum : int {
  kTemplate = 4000,
  kItemLoad = 101,
  kItemSave = 102,
  kItemInsert = 103,
  kItemDelete = 104,
  kItemTable = 105,
  kItemCreate = 106,
};
constexpr int kColumnCount = 4;
// Preference record 42 (one byte): "Create new kerning pairs".
constexpr int kCreatePairsRecord = 42;

struct Row {
  int32_t flags[2] = {0, 0};
  std::string text[2];
};

class DataSource : public TableDataSource {
 public:
  int RowCount() override { return static_cast<int>(rows_.size()); }
  bool GetCell(int row, int column, TableCellValue* value) override;
  bool SetCell(int row, int column, const TableCellValue* value) override;
  void Clear() { rows_.clear(); }

  // side: true the first class, false the second.
  int AddRow(int after, int32_t firstFlags, const char* firstText, int32_t secondFlags, const char* secondText);
  void RemoveRow(int row);
  bool Valid(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }
  int32_t GetFlags(int row, bool side) const { return rows_[static_cast<size_t>(row)].flags[side ? 0 : 1]; }
  void SetFlags(int row, int32_t value, bool side) { rows_[static_cast<size_t>(row)].flags[side ? 0 : 1] = value; }
  const std::string& GetText(int row, bool side) const { return rows_[static_cast<size_t>(row)].text[side ? 0 : 1]; }
  void SetText(int row, const char* text, bool side) {
    rows_[static_cast<size_t>(row)].text[side ? 0 : 1] = text ? text : "";
  }
  void AppendText(int row, std::string_view text, bool side) { rows_[static_cast<size_t>(row)].text[side ? 0 : 1] += text; }
  void SetPlaceholder(int column, const char* text);

 private:
  std::vector<Row> rows_;
  std::string placeholders_[kColumnCount];
};

struct WalkedRow {
  int32_t flags[2] = {0, 0};
  std::vector<int32_t> members[2];
  std::string text[2];
};
std::vector<WalkedRow> WalkRows(Obj font, const DataSource& source);

void LoadRows(Obj font, DataSource* source);
// Writes the rows into the document, "KernEqu1" and "KernEqu2" made when
// missing.
void StoreRows(Obj font, const DataSource& source);
void WriteFile(const std::string& path, const DataSource& source, Obj font);
void ReadFile(const std::string& path, DataSource* source, Obj font);
void ReadBytes(std::string_view bytes, DataSource* source, Obj font);

DataSource& Source();

}  // namespace KerningEquivalence

// The file prompts of Load and Save (installed by the views): a path, or
// empty when cancelled.  kind 0 metrics (".meq"), 1 kerning (".keq").
struct EquivalenceFilePrompts {
  std::string (*open)(int kind) = nullptr;
  std::string (*save)(Obj font, int kind) = nullptr;
};
void SetEquivalenceFilePrompts(const EquivalenceFilePrompts& prompts);

// Text that is not UTF-8 read as Mac OS Roman.
std::string MacRomanToUtf8(std::string_view bytes);
bool IsValidUtf8Text(std::string_view bytes);

// The dialogs, on the current font; nothing without one.  OK stores the
// rows, marks the document changed and applies the equivalences.
void RunMetricsAssistance(Obj font);
// createRecord: preference record 42's byte; keep: dialogs remember their
// settings (preference 12).
void RunKerningAssistance(Obj font, uint8_t* createRecord, bool keep);

}  // namespace kip
