// Metrics Assistance (dialog 3000) and Kerning Assistance (dialog 4000):
// the document's equivalences as table rows, Insert line, Delete line,
// Load and Save, stored and applied on OK.
#include <algorithm>
#include <vector>

#include "kip/metrics/auto_kern.h"
#include "kip/metrics/equivalence_assistance.h"
#include "kip/metrics/equivalences.h"
#include "equivalence_internal.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/runtime/startup_columns.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// Both callbacks are optional: an unset one gives an empty path, which Load and Save treat as a
// cancelled choice. They receive kind 0 for the metrics dialog and 1 for the kerning one.
EquivalenceFilePrompts gPrompts;

// The dialog running now.
struct Run {
  // Load and Save pass this font to the file readers and writers, so it must be set before the
  // dialog runs.
  Obj font = nullptr;
  bool kerning = false;
};
Run gRun;

TableView* Table(int item) { return DialogTable(item); }

// The result may be no real row, so callers test it with the source's Valid before using it.
int SelectedRow(int item) {
  if (TableView* t = Table(item)) return t->SelectedRow();
  return DItemTableGetSelection(item);
}
std::vector<int> SelectedRows(int item) {
  if (TableView* t = Table(item)) {
    // The call with a null buffer asks for the count alone and the next one fills the vector. A
    // negative count is raised to 0, since cast to size_t it would become a huge size.
    std::vector<int> rows(static_cast<size_t>(std::max(t->GetSelectedRows(nullptr, 0), 0)));
    if (!rows.empty()) t->GetSelectedRows(rows.data(), static_cast<int>(rows.size()));
    return rows;
  }
  const int row = DItemTableGetSelection(item);
  return row >= 0 ? std::vector<int>{row} : std::vector<int>{};
}
void Reload(int item) {
  if (TableView* t = Table(item))
    t->Reload();
  else
    DItemTableReload(item);
}
// Without a table view the row is only selected, and no cell edit begins.
void SelectAndEdit(int item, int row, int column) {
  if (TableView* t = Table(item)) {
    t->SelectRow(row);
    t->BeginCellEdit(row, column);
  } else {
    DItemTableSelectRow(item, row);
  }
}
void EndEdit(int item) {
  if (TableView* t = Table(item)) t->EndCellEdit();
}

Obj DictChangedName() {
  static Obj name = InternMName("DictChanged");  // kept for the program's life
  return name;
}

// The shared buttons: Load, Save, Insert, Delete and the table's selection.
template <typename Source, typename Insert>
void Action(int event, int item, Source& source, int kind, Insert insert) {
  constexpr int kTable = 105, kLoad = 101, kSave = 102, kInsert = 103, kDelete = 104;
  if (item == kTable) {
    // The accelerators go to the dialog's window, which exists from the
    // set-up on.
    if (event == kDIEventSetup)
      DlgCurSetAccel({{"Ctrl+L", kLoad}, {"Ctrl+S", kSave}, {"Ctrl+I", kInsert}, {"Ctrl+D", kDelete}});
    // Reached at set-up and on the table's later events, so Delete is enabled only while a valid
    // row is selected.
    DItemEnable(kDelete, source.Valid(SelectedRow(kTable)));
    return;
  }
  if (event != kDIEventUsed) return;
  switch (item) {
    case kInsert:
      insert(SelectedRow(kTable));
      break;
    case kDelete: {
      std::vector<int> rows = SelectedRows(kTable);
      // Rows go from the highest number down, each once, so that a removal cannot shift the
      // numbers still to be removed: a selection of 5, 2, 5 removes 5, then 2.
      std::sort(rows.begin(), rows.end());
      rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
      for (auto it = rows.rbegin(); it != rows.rend(); ++it) source.RemoveRow(*it);
      EndEdit(kTable);
      Reload(kTable);
      // The selection is read again because the removed rows may have included the selected one.
      DItemEnable(kDelete, source.Valid(SelectedRow(kTable)));
      break;
    }
    case kLoad: {
      const std::string path = gPrompts.open ? gPrompts.open(kind) : std::string();
      // The dialog is raised before the path is tested, so it comes back to the front after a
      // cancelled prompt too.
      DlgBringToTop();
      if (path.empty()) break;
      // Both branches are compiled for either source type, so each names its own Source() instead
      // of using the source parameter. The kind must therefore match the source the caller passed.
      if (kind == 0)
        MetricsEquivalence::ReadFile(path, &MetricsEquivalence::Source(), gRun.font);
      else
        KerningEquivalence::ReadFile(path, &KerningEquivalence::Source(), gRun.font);
      Reload(kTable);
      break;
    }
    case kSave: {
      const std::string path = gPrompts.save ? gPrompts.save(gRun.font, kind) : std::string();
      DlgBringToTop();
      if (path.empty()) break;
      // An open cell edit is ended before the rows are written.
      EndEdit(kTable);
      if (kind == 0)
        MetricsEquivalence::WriteFile(path, MetricsEquivalence::Source(), gRun.font);
      else
        KerningEquivalence::WriteFile(path, KerningEquivalence::Source(), gRun.font);
      break;
    }
    default:
      break;
  }
}

void MetricsAction(int event, int item) {
  using namespace MetricsEquivalence;
  DataSource& s = Source();
  Action(event, item, s, 0, [&](int r) {
    // A valid selected row serves as the pattern: its flags, base text and offset are copied and
    // the other glyphs stay empty. Otherwise the row starts linked to its base with an offset of 0
    // percent.
    const int row = s.Valid(r) ? s.AddRow(r, s.GetFlags(r), s.GetBaseText(r).c_str(), "", s.GetOffset(r))
                               : s.AddRow(r, kMELinkToBase | kMEOffsetPercent, "", "", 0.0);
    // The table is reloaded before the new row is selected, so that it knows the row when editing
    // begins.
    Reload(kItemTable);
    SelectAndEdit(kItemTable, row, 0);
    DItemEnable(kItemDelete, true);
  });
}

void KerningAction(int event, int item) {
  using namespace KerningEquivalence;
  DataSource& s = Source();
  Action(event, item, s, 1, [&](int r) {
    // Unlike the metrics insert, this copies both texts with their flags from a valid selected
    // row; otherwise both sides start empty with kMELinkAll.
    const int row = s.Valid(r) ? s.AddRow(r, s.GetFlags(r, true), s.GetText(r, true).c_str(), s.GetFlags(r, false),
                                          s.GetText(r, false).c_str())
                               : s.AddRow(r, kMELinkAll, "", kMELinkAll, "");
    Reload(kItemTable);
    int column = 0;
    // The first glyph column is found by its id, not by a fixed position; a negative answer falls
    // back to column 0.
    if (TableView* t = Table(kItemTable)) column = std::max(t->ColumnIndexOfId(FourCharId("glf1")), 0);
    SelectAndEdit(kItemTable, row, column);
    DItemEnable(kItemDelete, true);
  });
}

std::vector<TableColumn> MetricColumns() {
  // Titles are paired by index with kMetricsAssistanceColumns, so a column added or moved there
  // needs the same change here, and so do the fixed indexes 5 and 6 below.
  static const char* const kTitles[] = {"Base glyph", "Left", "Right", "Width", "Other glyphs in class",
                                        "Offset", "Offset units", "Link to base", "Link all"};
  // Static because the column keeps a pointer to this list, which must outlive the call.
  static const std::vector<std::string> kUnits = {"em", "%"};
  std::vector<TableColumn> columns(std::size(kMetricsAssistanceColumns));
  for (size_t i = 0; i < columns.size(); ++i) {
    const StartupColumn& c = kMetricsAssistanceColumns[i];
    columns[i].Init(c.id, c.kind, c.width, c.flag);
    columns[i].title = kTitles[i];
  }
  columns[5].decimals = 2;
  columns[5].allowNegative = true;
  columns[6].choices = &kUnits;
  return columns;
}

std::vector<TableColumn> KerningColumns() {
  // Same order and number as kKerningAssistanceColumns, since the loop pairs them by index.
  static const char* const kTitles[] = {"First equivalence glyphs", "Link all", "Second equivalence glyphs",
                                        "Link all"};
  std::vector<TableColumn> columns(std::size(kKerningAssistanceColumns));
  for (size_t i = 0; i < columns.size(); ++i) {
    const StartupColumn& c = kKerningAssistanceColumns[i];
    columns[i].Init(c.id, c.kind, c.width, c.flag);
    columns[i].title = kTitles[i];
  }
  return columns;
}

// Clears the source and forgets the font however the dialog ends.
template <typename Source>
struct RunScope {
  Source& source;
  int table;
  // The scope is declared outside the try block, so this runs after DlgEnd, when the table no
  // longer needs the source.
  ~RunScope() {
    ForgetTableItemSetup(table);
    source.Clear();
    gRun = Run{};
  }
};

void Busy(bool on) { Progress().SetBusyCursor(on); }

}  // namespace

void SetEquivalenceFilePrompts(const EquivalenceFilePrompts& prompts) { gPrompts = prompts; }
EquivalenceFilePrompts CurrentEquivalenceFilePrompts() { return gPrompts; }

// Rows are edited in the shared source and reach the font only through StoreRows after OK; any
// other close drops them, rows read by Load included. The source and gRun are shared, so one such
// dialog can run at a time.
void RunMetricsAssistance(Obj font) {
  using namespace MetricsEquivalence;
  if (!font) return;
  DataSource& source = Source();
  source.Clear();
  gRun = Run{font, false};
  RunScope<DataSource> scope{source, kItemTable};
  static const std::vector<TableColumn> columns = MetricColumns();
  source.SetPlaceholder(0, "Type name here");
  source.SetPlaceholder(4, "Type names here");
  // Loading comes before DlgBegin, so a failure here has no dialog to end.
  LoadRows(font, &source);
  DlgBegin();
  try {
    FailFrame frame;
    DItemDefineTable(kItemTable, static_cast<int>(columns.size()), columns.data(), &source, true);
    for (int item : {kItemInsert, kItemDelete, kItemLoad, kItemSave}) DItemDefineButton(item);
    DItemSetAction(&MetricsAction, {kItemTable, kItemInsert, kItemDelete, kItemLoad, kItemSave});
    DItemDesc d;
    if (DItemLookup(kItemTable, &d)) {
      // This flag asks for the table's action at set-up, where Action installs the accelerators
      // and sets the state of Delete. The description is a local copy and has to be stored back.
      d.flags |= kDIActionAtSetup;
      DItemStore(d);
    }
    if (DlgRunModal(kTemplate) == 1) {
      StoreRows(font, source);
      Obj doc = TagDictGet(font, tag::document);
      if (doc) DocMakeDirty(doc, true);
      // The list is fetched after StoreRows, so that it is the one holding the edited rows.
      if (Obj list = doc ? TagDictGet(doc, tag::MetEqu) : nullptr) {
        Busy(true);
        // The failure is held until the busy cursor is off, then raised again for the outer
        // handler, which ends the dialog.
        const CaughtFailure f =
            CatchFailure([&] { ApplyMetricEquivalences(list, font, KipDocDM(doc), -1); });
        Busy(false);
        if (f.failed) RaiseFailure(f.code, f.value);
      }
    }
  } catch (const Failure&) {
    DlgEnd();
    throw;
  }
  DlgEnd();
}

void RunKerningAssistance(Obj font, uint8_t* createRecord, bool keep) {
  using namespace KerningEquivalence;
  if (!font) return;
  DataSource& source = Source();
  source.Clear();
  gRun = Run{font, true};
  RunScope<DataSource> scope{source, kItemTable};
  static const std::vector<TableColumn> columns = KerningColumns();
  source.SetPlaceholder(0, "Type names here");
  source.SetPlaceholder(2, "Type names here");
  LoadRows(font, &source);
  DlgBegin();
  try {
    FailFrame frame;
    DItemDefineTable(kItemTable, static_cast<int>(columns.size()), columns.data(), &source, true);
    // Ticked unless keep is set and the record holds 0; without keep or a record it starts ticked.
    DItemDefineCheck(kItemCreate, keep && createRecord ? (*createRecord != 0 ? 1 : 0) : 1);
    for (int item : {kItemInsert, kItemDelete, kItemLoad, kItemSave}) DItemDefineButton(item);
    DItemSetAction(&KerningAction, {kItemTable, kItemInsert, kItemDelete, kItemLoad, kItemSave});
    DItemDesc d;
    if (DItemLookup(kItemTable, &d)) {
      d.flags |= kDIActionAtSetup;
      DItemStore(d);
    }
    if (DlgRunModal(kTemplate) == 1) {
      const bool create = DItemGetCheck(kItemCreate) != 0;
      // The lists are made when the document has none, so that OK always
      // keeps the rows.
      StoreRows(font, source);
      // Written on OK even when keep is false, so the choice is there for a later call that does
      // keep it.
      if (createRecord) *createRecord = create ? 1 : 0;
      if (Obj doc = TagDictGet(font, tag::document)) {
        const int32_t flags = TagDictKnown(doc, tag::flags) ? TagDictGetLong(doc, tag::flags) : 0;
        // Bit 0 of the document's flags holds the choice and the other bits stay: flags 6 become 7
        // when ticked, and 7 become 6 when not.
        TagDictPutLong(doc, tag::flags, 0, create ? (flags | 1) : (flags & ~1));
        DocMakeDirty(doc, true);
        Obj first = TagDictGet(doc, tag::KernEqu1), second = TagDictGet(doc, tag::KernEqu2);
        if (first && second) {
          Busy(true);
          const CaughtFailure f =
              CatchFailure([&] { ApplyAllKernEquivalences(first, second, font, KipDocDM(doc), create); });
          Busy(false);
          if (f.failed) RaiseFailure(f.code, f.value);
          // Posted only after the equivalences were applied without failure, since a failure
          // leaves on the line before.
          PostFact(DictChangedName(), TagDictGet(font, tag::kernPairs));
        }
      }
    }
  } catch (const Failure&) {
    DlgEnd();
    throw;
  }
  DlgEnd();
}

}  // namespace kip
