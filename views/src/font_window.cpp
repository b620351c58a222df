// FontWin: the window of a document's font: layout and sizing, the toolbar
// state (readouts, summary, search), the title, refreshes, opening glyph
// windows, closing with the save prompt, and freeing.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>


#include "font_internal.h"
#include "kip/app/alerts.h"
#include "kip/app/controls.h"
#include "kip/app/class_setup.h"
#include "kip/app/core_services.h"
#include "kip/app/preferences.h"
#include "kip/app/shell.h"
#include "kip/encodings/blend.h"
#include "kip/encodings/font_names.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/unicode_names.h"
#include "kip/platform/application.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/array.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/font_info_header.h"
#include "kip/views/font_window.h"
#include "kip/views/metrics_window.h"
#include "kip/views/info_view.h"
#include "kip/views/outline_window.h"
#include "kip/views/glyph_search.h"

namespace kip {

namespace fontwin {
void InstallFontViewClass();
Obj NewFontView(const FixRect& frame, Obj font);
void FontViewSetup(Obj view);
}  // namespace fontwin

using namespace fontwin;

namespace {

int FixedToInt(Fixed f) { return f >> 16; }  // floor
// Key under which the document's own dictionary keeps its readout modes, as a ULArray with one
// number per readout. While a document has this entry it wins over preference record 57.
constexpr uint16_t kTagSelectionInfo = 112;
// Names the file that FontWinUpdateTitle falls back on when the document has no file of its own
// under tag::file. It supplies only the name shown; the read-only mark is decided by tag::file
// alone.
constexpr uint16_t kTagImportedFile = 116;
// Preference record with one mode per byte, ended by a zero byte. A first byte of 0xFF means that
// nothing has been chosen yet, while a first byte of 0 is a real, empty list.
constexpr int kPrefSelectionInfo = 57;
constexpr int kPrefLabelMode = 63;
constexpr int kPrefTitleMode = 64;
// The record is 260 bytes as ModesToPrefs clears it: at most 259 modes and the zero that ends
// them. Raising this number needs a longer record too.
constexpr int kSelectionInfoMax = 259;
constexpr int kShrinkDelayMs = 10000;
// Bit of the window's kWinResize field. SetSize sets it before it calls the framework, and
// HasResized clears it and leaves the other bits alone.
constexpr uint16_t kWinResizing = 1;

// What a font window needs beyond its object record, kept in States() under the window's handle.
// NewFontWin makes the entry and FreeWindow erases it, so code that can run outside that span has
// to accept a null from StateOf.
struct WinState {
  std::vector<InfoItem> readouts;
  InfoItem summary;
  // The bar is a child of the host widget and the timer a child of the bar, so Qt may delete
  // either before the window is freed. The guarded pointers then turn null instead of dangling.
  QPointer<QScrollBar> bar;
  QPointer<QTimer> shrink;
  int32_t searchMode = 0;
  std::string searchText;
  // The toolbar's controls, by handle (the toolbar holds them).
  uint32_t toolbar = 0, viewBy = 0, summaryControl = 0, plus = 0, search = 0;
  // Runs parallel to readouts: entry i is the control of readout i. The two lengths may differ
  // after a readout is added or removed, until SyncToolbar evens them out.
  std::vector<uint32_t> readoutControls;
};
// Built on first use. References to entries of an unordered_map survive the insertion of others,
// so a WinState pointer stays good while more windows open; only erasing its own entry ends it.
std::unordered_map<uint32_t, WinState>& States() {
  static std::unordered_map<uint32_t, WinState> states;
  return states;
}
WinState* StateOf(Obj w) {
  auto it = States().find(ObjectHandle(w));
  return it == States().end() ? nullptr : &it->second;
}

// Controls are kept as handles and looked up at each use, so callers must test the result: it is
// null for a control that was not made and for one that no longer exists.
Obj Ctl(uint32_t h) { return h ? ObjectFromHandle(h) : nullptr; }
// The toolbar (defined with the readouts below).
void BuildToolbar(Obj w, int width, int height);
void PlaceToolbar(Obj w, int width, int height);
void SyncToolbar(Obj w);
void InstallToolbarActions();
Fixed Fx(int v) { return FixedFromInt(v); }

// May stay null: DoOpenOutlineChar then opens a plain titled child window instead. The bitmap
// maker below has no such substitute, and DoOpenBitmapChar raises a failure without it.
OutlineWindowMaker gOutlineMaker = nullptr;
BitmapWindowMaker gBitmapMaker = nullptr;
FontWinHooks& Hooks() {
  static FontWinHooks hooks;
  return hooks;
}

// The window retains its document and its font, and FreeWindow releases both. The view is
// different: the content view holds it, and the window's field is a plain pointer that is never
// released.
Obj Doc(Obj w) { return O(w, kWinDoc); }
Obj Font(Obj w) { return O(w, kWinFont); }
Obj View(Obj w) { return O(w, kWinView); }

int BarExtent() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

// ---- label and readout tables ----
const char* const kLabelTexts[17] = {"",        "Name",  "Character",   "Keystroke",        "Unicode", "",
                                     "Decimal", "Hexadecimal", "Octal", "",                 "Width",   "Left sidebearing",
                                     "Right sidebearing", "", "Fill tint", "Stroke tint", "Stroke weight"};
// The two widths are counted in characters. A readout starts at the narrow one and may grow for a
// long value up to the wide one.
struct InfoMode {
  const char* text;
  int narrow, wide;
};
// Indexed by readout mode, with entry 0 unused. These numbers are not the View By modes of
// kLabelTexts: Keystroke is 2 here and 3 there, so a mode must not be passed from one table to the
// other.
const InfoMode kInfoModes[11] = {{"", 0, 0},          {"Name", 10, 16},  {"Keystroke", 6, 8}, {"Unicode", 4, 6},
                                 {"Dec", 3, 5},       {"Hex", 3, 5},     {"Character", 1, 2}, {"Width", 3, 5},
                                 {"LSB", 3, 5},       {"RSB", 3, 5},     {"UniName", 13, 30}};

// ---- readouts and preference record 57 ----
std::vector<int32_t> ModesFromPrefs() {
  uint8_t* record = PrefGetPtr(kPrefSelectionInfo);
  std::vector<int32_t> modes;
  if (!record) return {1, 3};
  // A record never filled in is given the default in place, so the loop below reads 1 and 3, Name
  // and Unicode, from it like a stored choice. A record that starts with 0 skips this and gives no
  // readouts, which keeps the choice of a user who removed them all.
  if (record[0] == 0xFF) {
    record[0] = 1;
    record[1] = 3;
    record[2] = 0;
  }
  // At most 259 modes, also when the record lost its ending zero.
  for (int i = 0; i < kSelectionInfoMax && record[i] != 0; ++i)
    if (record[i] >= 1 && record[i] <= 10) modes.push_back(record[i]);
  return modes;
}
void ModesToPrefs(const std::vector<int32_t>& modes) {
  uint8_t* record = PrefGetPtr(kPrefSelectionInfo);
  if (!record) return;
  // Clearing first supplies the ending zero and removes the tail of a longer old list. With modes
  // 1, 3, 7 replaced by just 4 the record reads 4, 0, 0 and not 4, 3, 7.
  std::memset(record, 0, kSelectionInfoMax + 1);
  for (size_t i = 0; i < modes.size() && i < static_cast<size_t>(kSelectionInfoMax); ++i)
    record[i] = static_cast<uint8_t>(modes[i]);
}
std::vector<int32_t> DocModes(Obj doc) {
  std::vector<int32_t> modes;
  Obj a = TagDictGet(doc, kTagSelectionInfo);
  if (!a || !ObjectIsKindOf(a, kClass_ULArray)) return modes;
  const int32_t n = std::min(ArrayGetCount(a), kSelectionInfoMax);
  for (int32_t i = 0; i < n; ++i) {
    // Numbers outside 1 to 10 are dropped one by one, so every mode returned is a valid index into
    // kInfoModes. The order of the others is kept, as it is the order on the toolbar.
    const uint32_t m = ULArrayGet(a, i);
    if (m >= 1 && m <= 10) modes.push_back(static_cast<int32_t>(m));
  }
  return modes;
}
void StoreDocModes(Obj doc, const std::vector<int32_t>& modes) {
  Obj a = Send<sel::New_t>(kClass_ULArray);
  HeldRef hold(a);
  for (size_t i = 0; i < modes.size(); ++i) ULArrayInsert(a, static_cast<int32_t>(i), static_cast<uint32_t>(modes[i]));
  TagDictPutObj(doc, kTagSelectionInfo, 0x2000, a);
}
// Saves the readouts in two places: in the document, if it already has a list, and in the
// preferences, where the next document without a list picks them up. NewFontWin gives such a
// document its list, so a change made in its window also stays with it.
void SaveSelectionInfo(Obj w) {
  WinState* s = StateOf(w);
  if (!s) return;
  std::vector<int32_t> modes;
  for (const InfoItem& r : s->readouts) modes.push_back(r.mode);
  if (TagDictKnown(Doc(w), kTagSelectionInfo)) StoreDocModes(Doc(w), modes);
  ModesToPrefs(modes);
  FontWinStoreLabelMode(Doc(w), FontWinDocLabelMode(Doc(w)));
}

int TextWidthInW(const std::string& text) {
  // Readout widths count capital "W"s; a character of the text is taken as
  // one W (the readouts are drawn by the toolbar, not measured here).
  int n = 0;
  // Counts UTF-8 characters, not bytes, by skipping continuation bytes, whose top two bits are 10.
  // An accented letter stored as C3 A9 therefore counts as 1.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Fills one toolbar item from the selection. With a single glyph selected the readouts show its
// values and the summary hides; with none or several the readouts hide and the summary counts.
// Only the item is changed, so the caller has to run SyncToolbar to show the result.
void UpdateInfoItem(Obj w, InfoItem* item, bool summary) {
  Obj v = View(w);
  if (!v) return;
  Obj font = Font(w);
  if (FontViewIsSingleSelection(v)) {
    Obj list = FontViewGetSelection(v);
    // The list can be missing or empty, and then SelectionInfoValue is called with a null glyph.
    Obj glyph = list && MListSize(list) > 0 ? MListAt(list, 0) : nullptr;
    if (summary) {
      item->visible = false;
      item->text = " ";
      item->width = 0;
    } else {
      item->visible = true;
      item->text = item->mode >= 1 && item->mode <= 10 ? SelectionInfoValue(font, glyph, item->mode) : "";
    }
    return;
  }
  if (!summary) {
    item->visible = false;
    item->text.clear();
    return;
  }
  Obj list = FontViewGetSelection(v);
  int32_t selected = list ? MListSize(list) : 0;
  // An empty selection falls back on the view's drag count, so the summary can show a number other
  // than 0 before the selection list itself is filled.
  if (selected == 0) selected = FontViewDragCount(v);
  Obj chars = TagDictGet(font, tag::chars);
  const int32_t total = chars ? Send<sel::DictGetCount_t>(chars) : 0;
  item->text = "Selected " + std::to_string(selected) + " of " + std::to_string(total) + " glyphs";
  // The width is set only when the summary comes back from hidden, where it was 0. It is in
  // toolbar units, for LinkValueSetWidth, while the width of a readout is in characters.
  if (!item->visible) {
    item->visible = true;
    item->width = 200;
  }
}

// Replaces a proposed size, in place, by one that holds whole cells. A maximized window keeps the
// size it is given, as does a window with no font, which has no cell count to work from.
void CheckSize(Obj w, FixPoint* size) {
  if (!Font(w) || WinIsMaximized(w)) return;
  const int32_t count = TagDictGetLong(Font(w), tag::maxChars);
  const GridSize g = FontWinSnapSize(count, FixedToInt(size->x), FixedToInt(size->y), BarExtent());
  size->x = FixedFromInt(g.width);
  size->y = FixedFromInt(g.height);
}

void LayOut(Obj w) {
  Obj v = View(w);
  QWidget* host = WindowHost(w);
  if (!v || !host) return;
  const int sb = BarExtent();
  const int width = host->width(), height = host->height();
  // The height is measured from the bottom, so the grid starts at 0 and ends where the toolbar
  // begins. The clamps keep the frame from turning negative when the host is smaller than the
  // toolbar or the scroll bar.
  const FixRect grid{0, 0, FixedFromInt(std::max(0, width - sb)), FixedFromInt(std::max(0, height - kToolbarHeight))};
  Send<sel::MViewSetFrame_t>(v, grid);
  const FixPoint size{grid.right, grid.top};
  Send<sel::AVCoordsChanged_t>(v, nullptr, nullptr, &size);
  // Qt measures from the top, unlike the views, so the same strip beside the grid starts at
  // kToolbarHeight here.
  if (WinState* s = StateOf(w); s && s->bar) s->bar->setGeometry(width - sb, kToolbarHeight, sb, std::max(0, height - kToolbarHeight));
  PlaceToolbar(w, width, height);
  FontViewSetTopRow(v, FontViewTopRow(v));
}

void HasResized(Obj w) {
  const uint16_t flags = GetField<uint16_t>(w->data, kWinResize);
  SetField<uint16_t>(w->data, kWinResize, flags & ~kWinResizing);
  Obj v = View(w);
  // The cell must be worked out before the framework call and LayOut, which can change the number
  // of columns. Top row 3 with 8 columns is cell 24; with 6 columns afterwards the row becomes 24
  // / 6 = 4. With 7 it becomes 3, the row from cell 21 to 27, which still contains cell 24.
  const int32_t topCell = v ? FontViewTopRow(v) * std::max(1, FontViewColumns(v)) : 0;
  SendAs<sel::MWinHasResized_t>(kClass_VNWindow, w);
  LayOut(w);
  // The same cell stays at the top left.
  if (v && FontViewColumns(v) > 0) FontViewSetTopRow(v, topCell / FontViewColumns(v));
}

void SetSize(Obj w, Fixed width, Fixed height) {
  SetField<uint16_t>(w->data, kWinResize, GetField<uint16_t>(w->data, kWinResize) | kWinResizing);
  SendAs<sel::MWinSetSize_t>(kClass_VNWindow, w, width, height);
}

void GetResizeLimits(Obj w, FixPoint* mn, FixPoint* mx) {
  SendAs<sel::MWinGetResizeLimits_t>(kClass_VNWindow, w, mn, mx);
  // Only the minimum is replaced; the maximum stays as the framework set it. The scroll bar's
  // extent is added because it depends on the Qt style in use.
  if (mn) *mn = FixPoint{FixedFromInt(134 + BarExtent()), FixedFromInt(163)};
}

void Invalidate(Obj w) {
  if (Obj v = View(w)) {
    FontViewAddMiscFlag(v, 1);
    Send<sel::MViewInvalidate_t>(v, nullptr);
  }
}

// ---- closing ----
void SaveDocument(Obj w) {
  Obj font = Font(w);
  // The last argument is 0 for a document that has been saved before and 1 for one that has not,
  // the same test by which AskToSave titles its button "Save" or "Save...".
  FontWriteDB(font, Doc(w) && DocIsSaved(Doc(w)) ? 0 : 1);
}

// Asks whether to save the window's unsaved document: Save saves it now;
// answers true for Don't Save (its changes are to go).  Cancel, Escape, a
// closed alert and a failed save (reported) raise failure 0.
bool AskToSave(Obj w) {
  Obj doc = Doc(w);
  // The window comes to the front first, so the user can see which document the question is about.
  // This matters when reviewAll asks for several windows in turn.
  Send<sel::MWinOrderFront_t>(w);
  Obj nameObj = Font(w) ? TagDictGet(Font(w), tag::name) : nullptr;
  const std::string name = nameObj && ObjectIsKindOf(nameObj, kClass_MString) ? std::string(MStrView(nameObj)) : "";
  const std::string save = DocIsSaved(doc) ? "Save" : "Save...";
  const std::string dontSave = "Don't Save";
  const std::string explanation = "Your changes will be lost if you don't save them.";
  const std::vector<FormatArg> args{name};
  // Save (Yes), Don't Save (No), Cancel: the third title takes No.
  const int answer = AlertShow(0x24, &save, nullptr, &dontSave,
                               "Do you want to save the changes you made in the document \"%@\"?", &explanation, args);
  if (answer == kAlertIdYes) {
    const CaughtFailure saved = CatchFailure([&] { SaveDocument(w); });
    if (saved.failed) {
      // A failed save keeps the window (and the document) open.
      MAppNotify(saved.code, saved.value);
      // The error has just been shown, so the failure goes on with code 0, which CloseWindow takes
      // as a cancelled close. Passing the real code on would let the close proceed and lose the
      // unsaved changes.
      RaiseFailure(0, 0);
    }
    return false;
  }
  if (answer == kAlertIdNo) return true;
  RaiseFailure(0, 0);
  return false;
}

// The changes of a document the user chose not to save: its autosave copy
// goes.
void DiscardChanges(Obj doc) {
  // A copy that cannot be deleted must not stop the close, so a failure here is caught and
  // dropped.
  if (Obj temp = TagDictGet(doc, tag::tempfile)) CatchFailure([&] { Send<sel::MFileDelete_t>(temp); });
}

void CloseWindow(Obj w) {
  Obj doc = Doc(w);
  // Held while the user is asked and the document saved; let go before the
  // framework's close, which frees the window whatever its count (a
  // release after that would land on the record's next object).
  std::optional<HeldRef> hold(std::in_place, w);
  // Two kinds of failure come out of this block. Code 0 means the user cancelled or the save
  // failed, and the close is given up before anything is taken apart. Any other code is kept: the
  // window still closes, and the failure is raised again at the end.
  const CaughtFailure f = CatchFailure([&] {
    if (doc && DocIsDirty(doc) && AskToSave(w)) DiscardChanges(doc);
    PostFact(NameOf("Font"), nullptr);
    WinSavePlacement(w, kPlacementFontWindow);
  });
  if (f.failed && f.code == 0) RaiseFailure(0, f.value);
  if (Hooks().eulaWarningCloseFor) Hooks().eulaWarningCloseFor(w);
  // The toolbar's controls hold the window as their target: they let go
  // while it is whole, so no control releases it in the middle of its free.
  if (Obj toolbar = FontWinToolbar(w).toolbar) ControlTreeClearTargets(toolbar);
  hold.reset();
  SendAs<sel::MWinClose_t>(kClass_VNWindow, w);
  if (f.failed) RaiseFailure(f.code, f.value);
}

void FreeWindow(Obj w) {
  // Both pointers are read before the fields are cleared and are released near the end. The null
  // tests below matter because a window whose making failed halfway also ends up here, perhaps
  // without a view or a manager.
  Obj doc = Doc(w), font = Font(w);
  if (Hooks().eulaWarningForget) Hooks().eulaWarningForget(font);
  const CaughtFailure f = CatchFailure([&] {
    if (doc) FontCancelHints(doc);  // a pass still making the open's hints stops
    if (doc && TagDictKnown(doc, tag::MultiMaster) && Hooks().multiMasterDetach) Hooks().multiMasterDetach(doc);
    if (font) InterpLinksRemove(font);
    if (font) FontPurgeBitmaps(font, true);
    if (Obj v = View(w)) {
      if (Obj m = DVGetDocMan(v)) Send<sel::DMDocViewRemove_t>(m, v);
    }
    // The document and its manager hold each other: closing the document
    // on its manager and clearing the manager breaks the cycle.
    if (doc) {
      if (Obj manager = KipDocDM(doc)) {
        // Keeps the manager alive through both calls, since clearing the document's reference may
        // drop the last one.
        HeldRef holdManager(manager);
        Send<sel::DMDocClose_t>(manager);
        DocSetDM(doc, nullptr);
      }
    }
  });
  if (WinState* s = StateOf(w)) {
    // Either pointer is null if Qt deleted the object along with its parent, and deleting null
    // does nothing. This has to come before the entry is erased, which ends the life of s.
    delete s->shrink.data();
    delete s->bar.data();
  }
  States().erase(ObjectHandle(w));
  // From here on Doc, Font and View answer null for this window, so code run by the releases below
  // cannot reach a half-freed object through it. The view is not released, as the window does not
  // own it.
  SetObjField(w->data, kWinView, nullptr);
  SetObjField(w->data, kWinDoc, nullptr);
  SetObjField(w->data, kWinFont, nullptr);
  ObjectRelease(font);
  ObjectRelease(doc);
  // The framework's Free gives up the window's record, so w may not be used after this line. A
  // failure caught earlier is raised only once everything has been freed.
  SendAs<sel::Free_t>(kClass_VNWindow, w);
  PostFactTop(NameOf("LayerList"), nullptr);
  if (f.failed) RaiseFailure(f.code, f.value);
}

int32_t FreeMemoryOf(Obj w) {
  // Gives back what can be made again while the window stays open: the font's bitmaps and the
  // spare room of the document's dictionary. The low-memory routine calls this for each font
  // window.
  if (Obj font = Font(w)) FontPurgeBitmaps(font, true);
  if (Obj doc = Doc(w)) Send<sel::TrimDict_t>(doc, nullptr);
  return 0;
}

int32_t WinInvalidateOf(Obj w) {
  Invalidate(w);
  return 0;
}

Obj OpenOutlineSelector(Obj w, int32_t code) { return DoOpenOutlineChar(w, code); }
Obj OpenBitmapSelector(Obj w, int32_t code) { return DoOpenBitmapChar(w, code); }

void Install() {
  InstallDocumentWindowClasses();
  InstallFontViewClass();
  const ClassIndex c = kClass_FontWin;
  SetMethod<sel::Free_t>(c, &FreeWindow);
  SetMethod<sel::MWinClose_t>(c, &CloseWindow);
  SetMethod<sel::MWinCheckSize_t>(c, &CheckSize);
  SetMethod<sel::MWinHasResized_t>(c, &HasResized);
  SetMethod<sel::MWinSetSize_t>(c, &SetSize);
  SetMethod<sel::MWinGetResizeLimits_t>(c, &GetResizeLimits);
  SetMethod<sel::FreeMemory_t>(c, &FreeMemoryOf);
  SetMethod<sel::WinInvalidate_t>(c, &WinInvalidateOf);
  SetMethod<sel::DoOpenOutlineChar_t>(c, &OpenOutlineSelector);
  SetMethod<sel::DoOpenBitmapChar_t>(c, &OpenBitmapSelector);
  InstallToolbarActions();
  SetFontWindowClass(kClass_FontWin);
  // Lets model code refresh a font's window without depending on this one. The lambda drops
  // nothing and reorders nothing: the four flags go to FontWinRefresh as they come.
  SetFontWinRefreshRoutine([](Obj font, bool title, bool recount, bool redraw, bool recountDict) {
    FontWinRefresh(font, title, recount, redraw, recountDict);
  });
}

}  // namespace

namespace fontwin {
// Called with a view; nothing happens when the view is not, or not yet, inside a font window.
void WindowSelectionChanged(Obj view) {
  if (Obj w = FontWinOfView(view)) SetInfoViewStuff(w);
}
std::string WindowTitle(Obj w) { return Send<sel::MWinGetTitle_t>(w); }
}  // namespace fontwin

// ---- sizes ----
GridSize FontWinSnapSize(int32_t cellCount, int32_t width, int32_t height, int32_t scrollBar) {
  GridSize g;
  // Adding 22.5 rounds the width up when it is at most 22.5 short of another column, so dragging
  // an edge snaps to the nearer size. The cap keeps the result at kMaxColumns however wide the
  // window is made.
  const double usable = std::min<double>(static_cast<double>(width) - scrollBar + 22.5, kMaxColumns * kCellWidth);
  g.columns = std::max(1, static_cast<int32_t>(std::floor(usable / kCellWidth)));
  g.width = kCellWidth * g.columns + scrollBar - 1;
  // Division rounded up: 100 cells in 8 columns need (100 + 7) / 8 = 13 rows, the last one partly
  // filled. No cells give 0 rows, which the clamp below raises to 1.
  const int64_t needed = (std::max<int64_t>(cellCount, 0) + g.columns - 1) / g.columns;
  // The space for rows is limited to the rows needed, so the window does not grow past its last
  // row of cells.
  const double rowsSpace = std::min<double>(static_cast<double>(height) - kToolbarHeight + 29.5,
                                            static_cast<double>(kCellHeight) * static_cast<double>(needed));
  int64_t rows = static_cast<int64_t>(std::floor(rowsSpace / kCellHeight));
  // The 29.5 added above can count a row that does not fully fit. It is taken back here when the
  // cells and the toolbar together would exceed the proposed height, so rows are not rounded up
  // the way columns are.
  if (kCellHeight * rows + kToolbarHeight > height) --rows;
  g.rows = static_cast<int32_t>(std::clamp<int64_t>(rows, 1, 10000));
  g.height = kCellHeight * g.rows + kToolbarHeight;
  return g;
}

// ---- modes ----
bool IsLabelMode(int32_t m) {
  // The missing numbers 5, 9 and 13 are the empty entries of kLabelTexts and cannot be chosen. A
  // mode added to that table needs its case here as well, or it is refused on every path.
  switch (m) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 10: case 11: case 12: case 14: case 15: case 16:
      return true;
    default: return false;
  }
}
// Answers a valid mode for any document and can write while doing so. A stored number below 1 or
// in a gap moves up to the next valid mode and is saved: 5 becomes 6, 0 becomes 1. Without a
// document the answer is -1, which is no mode.
int32_t FontWinDocLabelMode(Obj doc) {
  if (!doc) return -1;
  int32_t m = TagDictKnown(doc, tag::fontWindowViewBy) ? TagDictGetLong(doc, tag::fontWindowViewBy)
                                                       : PrefGetValue(kPrefLabelMode);
  if (IsLabelMode(m)) return m;
  // A number past the end reads as 2, Character, and the stored value is left as it is.
  if (m > 16) return 2;
  if (m < 1) m = 1;
  while (!IsLabelMode(m)) ++m;
  FontWinStoreLabelMode(doc, m);
  return m;
}
// Writes the document and the preference together, so the last mode used anywhere becomes the one
// for documents that have none. An invalid mode is stored as 2.
void FontWinStoreLabelMode(Obj doc, int32_t mode) {
  const int32_t m = IsLabelMode(mode) ? mode : 2;
  if (doc) TagDictPutLong(doc, tag::fontWindowViewBy, 0, m);
  PrefSetValue(kPrefLabelMode, m);
}
const char* LabelModeText(int32_t m) { return m >= 1 && m <= 16 ? kLabelTexts[m] : ""; }
const char* SelectionInfoText(int32_t m) {
  // 12 is the menu's command to remove a readout, not a mode. It has a text but no entry in
  // kInfoModes.
  if (m == 12) return "Remove item";
  return m >= 1 && m <= 10 ? kInfoModes[m].text : "";
}
std::string InfoItemLongLabel(int32_t m) {
  std::string t = SelectionInfoText(m);
  if (t.empty() || t.back() != ':') t += ":";
  return t;
}
// Keeps the capitals, each with a period, and the spaces: "UniName:" becomes "U.N." and
// "Keystroke:" becomes "K.". A label with neither would come out empty, so its first character is
// used instead.
std::string InfoItemShortLabel(int32_t m) {
  const std::string l = InfoItemLongLabel(m);
  std::string out;
  for (char c : l) {
    if (c >= 'A' && c <= 'Z') {
      out += c;
      out += '.';
    } else if (c == ' ') {
      out += ' ';
    }
  }
  if (out.empty() && !l.empty()) out = std::string(1, l[0]) + ".";
  return out;
}
int32_t InfoItemNarrowWidth(int32_t m) { return m >= 1 && m <= 10 ? kInfoModes[m].narrow : 0; }
int32_t InfoItemWideWidth(int32_t m) { return m >= 1 && m <= 10 ? kInfoModes[m].wide : 0; }

// ---- the window ----
void InstallFontWindowClasses() {
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a call that comes back here during Install returns at once
  // instead of installing twice.
  done = true;
  Install();
}

namespace {
// Hands the wheel turned over the window to its scroll bar.
class WheelToBar : public QObject {
 public:
  // The filter is a child of the bar it serves, so Qt deletes it with the bar and no one else has
  // to.
  explicit WheelToBar(QScrollBar* bar) : QObject(bar), bar_(bar) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Wheel || !bar_) return false;
    QCoreApplication::sendEvent(bar_, e);
    // True stops the event here, so the host does not handle the same wheel turn a second time.
    // Events of other types return false and go on to the host as usual.
    return true;
  }

 private:
  QPointer<QScrollBar> bar_;
};
}  // namespace

// Builds the window in an order that matters: references and state entry first, then size, grid
// view, scroll bar, document manager, readouts, and the toolbar last because it makes a control
// for each readout. The caller still has to title and show the window, as FontWinOpenDocument
// does.
Obj NewFontWin(Obj doc) {
  InstallFontWindowClasses();
  Obj font = doc ? TagDictGet(doc, tag::font) : nullptr;
  if (!font) RaiseFailure(-50, 0);
  Obj w = NewDocumentWindow(kClass_FontWin);
  try {
    FailFrame frame;
    SetObjField(w->data, kWinDoc, ObjectRetain(doc));
    SetObjField(w->data, kWinFont, ObjectRetain(font));
    // The entry has to exist before the scroll bar and the timer are stored, since those lines use
    // StateOf without a null test.
    States()[ObjectHandle(w)] = WinState{};
    const int sb = BarExtent();
    Send<sel::MWinSetSize_t>(w, FixedFromInt(kGridDefaultWidth + sb), FixedFromInt(kGridDefaultHeight));
    QWidget* host = WindowHost(w);
    // The size is read back from the host, because the size set may not be exactly the one asked
    // for. Without a host widget the defaults stand in, and the bar, the timer and the toolbar are
    // not made.
    const int width = host ? host->width() : kGridDefaultWidth + sb;
    const int height = host ? host->height() : kGridDefaultHeight;
    const FixRect grid{0, 0, FixedFromInt(std::max(0, width - sb)), FixedFromInt(std::max(0, height - kToolbarHeight))};
    Obj view = NewFontView(grid, font);
    Obj content = Send<sel::MWinGetContentView_t>(w);
    MViewAddSubview(content, view);
    ObjectRelease(view);  // the content view holds it
    SetObjField(w->data, kWinView, view);
    if (host) {
      auto* bar = new QScrollBar(Qt::Vertical, host);
      const uint32_t vh = ObjectHandle(view);
      // The handler keeps the view's handle rather than its pointer, so a signal that arrives
      // after the view is gone finds null and does nothing. The timer below does the same with the
      // window.
      QObject::connect(bar, &QScrollBar::valueChanged, bar, [vh](int value) {
        if (Obj v = ObjectFromHandle(vh)) FontViewSetTopRow(v, value);
      });
      StateOf(w)->bar = bar;
      // The wheel over the grid scrolls it as over its scroll bar.
      host->installEventFilter(new WheelToBar(bar));
      auto* timer = new QTimer(bar);
      timer->setSingleShot(true);
      const uint32_t wh = ObjectHandle(w);
      // The failure is caught here because nothing above a timer's slot could handle it, and Qt
      // does not support exceptions thrown through its event loop.
      QObject::connect(timer, &QTimer::timeout, timer, [wh] {
        if (Obj win = ObjectFromHandle(wh)) CatchFailure([&] { FontWinShrinkInfoItems(win); });
      });
      StateOf(w)->shrink = timer;
      bar->show();
    }
    LayOut(w);
    fontwin::FontViewSetup(view);
    Send<sel::MWinSetFirstResponder_t>(w, view);
    Obj manager = KipDocDM(doc);
    // The manager belongs to the document, so one that is already there is reused and this view is
    // simply added to it.
    if (!manager) {
      manager = NewKipDocMan(doc);
      DocSetDM(doc, manager);
    }
    if (manager) Send<sel::DMDocViewAdd_t>(manager, view);
    // Readouts: the document's list, else the last choices.
    std::vector<int32_t> modes;
    // Whichever list wins is copied to the other place, so document and preferences agree from the
    // start. Storing it in the document also makes SaveSelectionInfo write later changes there.
    if (TagDictKnown(doc, kTagSelectionInfo)) {
      modes = DocModes(doc);
      ModesToPrefs(modes);
    } else {
      modes = ModesFromPrefs();
      StoreDocModes(doc, modes);
    }
    for (int32_t m : modes) StateOf(w)->readouts.push_back(InfoItem{m, "", true, InfoItemNarrowWidth(m)});
    FontWinStoreLabelMode(doc, FontWinDocLabelMode(doc));
    // The toolbar waits until the readouts are in the state entry. The earlier LayOut found no
    // toolbar and skipped it, so it is placed here.
    if (host) {
      BuildToolbar(w, host->width(), host->height());
      PlaceToolbar(w, host->width(), host->height());
    }
    FontViewPostSelection(view, 0);
    if (Hooks().eulaWarningAttach) Hooks().eulaWarningAttach(w);
  } catch (const Failure&) {
    // Uses the framework's close directly and so passes by CloseWindow: a window that never
    // finished opening should not ask the user to save. The original failure then goes on to the
    // caller.
    CatchFailure([&] { SendAs<sel::MWinClose_t>(kClass_VNWindow, w); });
    throw;
  }
  return w;
}

namespace {
// Qt's modified mark of each document's windows follows the document,
// looked at whenever the program is about to wait for events.
void MarkModified(Obj w, void*) {
  Obj doc = Doc(w);
  bool dirty = doc && DocIsDirty(doc);
  auto mark = [](Obj window, void* data) {
    const bool on = *static_cast<bool*>(data);
    // This runs each time the program is about to wait for events, so the mark is set only when it
    // differs; otherwise each idle moment would touch every window.
    if (QWidget* host = WindowHost(window); host && host->isWindowModified() != on) host->setWindowModified(on);
  };
  mark(w, &dirty);
  // The plus sign turns the lambda into a plain function pointer, which the message takes. It
  // works only while the lambda captures nothing, which is why the flag travels through the data
  // argument.
  Send<sel::WinEachChild_t>(w, +mark, &dirty);
}
void FollowModifiedMarks() {
  static bool following = false;
  // Connects once for the whole program. Without an event dispatcher the flag stays false, so the
  // next document opened tries again.
  if (following || !QAbstractEventDispatcher::instance()) return;
  following = true;
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [] {
    CatchFailure([] { EachWindow(kClass_FontWin, &MarkModified, nullptr); });
  });
}
}  // namespace

Obj FontWinOpenDocument(Obj doc) {
  FollowModifiedMarks();
  Obj w = NewFontWin(doc);
  FontWinUpdateTitle(w);
  if (QWidget* outer = WindowOuter(w)) outer->show();
  Send<sel::MWinOrderFront_t>(w);
  return w;
}

Obj FontWinDoc(Obj w) { return w ? Doc(w) : nullptr; }
Obj FontWinFont(Obj w) { return w ? Font(w) : nullptr; }
Obj FontWinView(Obj w) { return w ? View(w) : nullptr; }
QScrollBar* FontWinScrollBar(Obj w) {
  WinState* s = StateOf(w);
  return s ? s->bar.data() : nullptr;
}
Obj FontWinOfView(Obj view) {
  Obj w = view ? Send<sel::MViewGetWindow_t>(view) : nullptr;
  return w && ObjectIsKindOf(w, kClass_FontWin) ? w : nullptr;
}

// Takes a font and returns the view of its window, not the window itself; FontWinOfView leads on
// to the window. When several windows show the same font, the first one visited wins.
Obj FindFontWinOfDoc(Obj font) {
  struct Ctx {
    Obj font, view = nullptr;
  } ctx{font};
  EachWindow(kClass_FontWin, [](Obj w, void* data) {
    auto* c = static_cast<Ctx*>(data);
    if (!c->view && Font(w) == c->font) c->view = View(w);
  }, &ctx);
  return ctx.view;
}

Obj FontWinSelectionOfFont(Obj font) {
  Obj v = FindFontWinOfDoc(font);
  return v ? FontViewGetSelection(v) : nullptr;
}

// Preference 64 picks the parts: 1 shows the file name alone, 2 the font name and the file name,
// any other value the font name alone. With 2, a font Alba from alba.otf gives "Alba — alba.otf".
// With 1 and no file the font name is used, so the title does not stay empty for want of a file.
void FontWinUpdateTitle(Obj w) {
  Obj doc = Doc(w), font = Font(w);
  const int32_t mode = PrefGetValue(kPrefTitleMode);
  Obj file = doc ? TagDictGet(doc, tag::file) : nullptr;
  Obj named = file ? file : (doc ? TagDictGet(doc, kTagImportedFile) : nullptr);
  std::string filePart;
  if ((mode == 1 || mode == 2) && named) filePart = Send<sel::MFileGetName_t>(named);
  std::string fontPart;
  if (mode != 1 || filePart.empty()) {
    Obj n = font ? TagDictGet(font, tag::name) : nullptr;
    if (n && ObjectIsKindOf(n, kClass_MString)) fontPart = std::string(MStrView(n));
  }
  // "Font Name — file.otf": the name a user knows the font by, then
  // the file it came from (the unsaved mark follows the window's own).
  std::string title = fontPart;
  if (!fontPart.empty() && !filePart.empty()) title += " \u2014 ";
  title += filePart;
  // Tests the document's own file only. An imported file is not the one the document is saved to,
  // so its permissions do not matter here.
  if (file && !Send<sel::MFileAccessCheck_t>(file, kPathRead | kPathWrite)) title += " (Read-Only)";
  Send<sel::MWinSetTitle_t>(w, &title);
}

// Accepts a font window, a document or a font and finds the window from it; an object with no open
// window is ignored. The order is title, then recount, then drawing, so that what is drawn already
// has the new counts.
void FontWinRefresh(Obj object, bool title, bool recount, bool redraw, bool recountDict) {
  if (!object) return;
  Obj w = nullptr;
  if (ObjectIsKindOf(object, kClass_FontWin)) {
    w = object;
  } else {
    Obj font = ObjectIsKindOf(object, kClass_KipDoc) ? TagDictGet(object, tag::font) : object;
    if (Obj v = FindFontWinOfDoc(font)) w = FontWinOfView(v);
  }
  if (!w) return;
  if (title) FontWinUpdateTitle(w);
  if (recount) {
    if (Obj v = View(w)) FontViewRecount(v, recountDict);
  }
  if (redraw) {
    Invalidate(w);
  } else {
    Send<sel::MWinDisplay_t>(w, nullptr, 0);
  }
  if (title) {
    // Goes through all the windows below this one, calling itself for the children of each child.
    // The flag is passed by address because the visiting message carries only an untyped pointer.
    struct Redisplay {
      static void Child(Obj child, void* data) {
        if (*static_cast<bool*>(data))
          Send<sel::WinInvalidate_t>(child);
        else
          Send<sel::MWinDisplay_t>(child, nullptr, 0);
        Send<sel::WinEachChild_t>(child, &Child, data);
      }
    };
    bool invalidate = redraw;
    Send<sel::WinEachChild_t>(w, &Redisplay::Child, &invalidate);
  }
}

// ---- the toolbar ----
namespace {

Obj AddToToolbar(Obj toolbar, Obj item, int32_t priority, uint16_t side, Obj before = nullptr) {
  Send<sel::MViewSetAutosizing_t>(item, side);
  Send<sel::MViewSetPriority_t>(item, priority);
  if (before)
    Send<sel::MViewAddSubviewBefore_t>(toolbar, item, before);
  else
    MViewAddSubview(toolbar, item);
  // The pointer returned is therefore borrowed. Callers keep its handle and must not release it.
  ObjectRelease(item);  // the toolbar holds it
  return item;
}

// With a control in before, the new one goes in front of it, which is how SyncToolbar keeps the
// plus button last. With null it is added at the end.
Obj NewReadoutControl(Obj w, Obj toolbar, int32_t mode, Obj before) {
  Obj item = NewMLinkValue(kClass_MLinkValue, MViewBounds(toolbar), "SelectionInfoMenu", mode, 129);
  AddToToolbar(toolbar, item, 0, 8, before);
  Send<sel::MCtrlSetTarget_t>(item, w);
  Send<sel::MCtrlSetAction_t>(item, sel::SetSelectionInfoMode);
  LinkValueMoveTo(item, Fx(7), Fx(14));
  return item;
}

std::string ViewByText(Obj control, int32_t mode) {
  // The menu's own wording comes first, and the built-in table is used only when the menu has no
  // text for the mode.
  std::string text = control ? LinkValueGetItemText(control, mode) : "";
  return text.empty() ? LabelModeText(mode) : text;
}

// Brings the controls in step with the toolbar state: one readout control
// per readout (made before the plus button, or removed from the end), each
// with its mode's labels, widths, text and visibility; the summary; the
// View By text; then the priority layout.
void SyncToolbar(Obj w) {
  WinState* s = StateOf(w);
  Obj toolbar = s ? Ctl(s->toolbar) : nullptr;
  if (!toolbar) return;
  // Controls are always taken from the end, whichever readout was removed. If the first of three
  // goes, the third control is dropped and the loop below gives the other two their new modes, so
  // the right values still show in the right order.
  while (s->readoutControls.size() > s->readouts.size()) {
    Obj c = Ctl(s->readoutControls.back());
    s->readoutControls.pop_back();
    if (c) {
      Send<sel::MViewSetVisible_t>(c, false);
      Send<sel::MViewRemoveFromSuperview_t>(c);
    }
  }
  while (s->readoutControls.size() < s->readouts.size()) {
    const int32_t mode = s->readouts[s->readoutControls.size()].mode;
    s->readoutControls.push_back(ObjectHandle(NewReadoutControl(w, toolbar, mode, Ctl(s->plus))));
  }
  for (size_t i = 0; i < s->readouts.size(); ++i) {
    Obj c = Ctl(s->readoutControls[i]);
    if (!c) continue;
    const InfoItem& r = s->readouts[i];
    // The value is set only when it differs, so a control that already shows its mode is left
    // alone.
    if (Send<sel::MCtrlGetValue_t>(c) != r.mode) Send<sel::MCtrlSetValue_t>(c, r.mode);
    LinkValueSetLabels(c, InfoItemLongLabel(r.mode).c_str(), InfoItemShortLabel(r.mode).c_str());
    LinkValueSetWidthChars(c, Fx(r.width));
    // The maximum is never below the current width, even if the mode's wide width is smaller.
    LinkValueSetMaxChars(c, Fx(std::max(r.width, InfoItemWideWidth(r.mode))));
    LinkValueSetText(c, r.text.c_str());
    Send<sel::MViewSetVisible_t>(c, r.visible);
  }
  if (Obj summary = Ctl(s->summaryControl)) {
    LinkValueSetWidth(summary, s->summary.visible ? Fx(s->summary.width) : 0);
    LinkValueSetText(summary, s->summary.text.empty() ? " " : s->summary.text.c_str());
    Send<sel::MViewSetVisible_t>(summary, s->summary.visible);
  }
  if (Obj viewBy = Ctl(s->viewBy)) {
    const int32_t mode = FontWinDocLabelMode(Doc(w));
    if (Send<sel::MCtrlGetValue_t>(viewBy) != mode) Send<sel::MCtrlSetValue_t>(viewBy, mode);
    LinkValueSetText(viewBy, ViewByText(viewBy, mode).c_str());
  }
  // Laid out once, after all widths and visibilities are final; an earlier layout would work with
  // old sizes.
  ViewRelayout(toolbar);
}

// The toolbar over the top 45 units of the content view and its controls,
// in the toolbar's order: View By, summary, readouts, plus button, search.
void BuildToolbar(Obj w, int width, int height) {
  WinState* s = StateOf(w);
  Obj content = Send<sel::MWinGetContentView_t>(w);
  if (!s || !content || !WindowHost(w)) return;
  // Vertical positions grow upward, so the toolbar's lower edge is at height - kToolbarHeight and
  // its upper edge at the full height.
  Obj toolbar = NewMToolbar(kClass_MToolbar, {0, Fx(height - kToolbarHeight), Fx(width), Fx(height)});
  Send<sel::MViewSetAutosizing_t>(toolbar, uint16_t{18});
  Send<sel::MViewSetAutosizeSubviews_t>(toolbar, true);
  MViewAddSubview(content, toolbar);
  ObjectRelease(toolbar);
  s->toolbar = ObjectHandle(toolbar);
  const FixRect tb = MViewBounds(toolbar);
  const int32_t mode = FontWinDocLabelMode(Doc(w));
  Obj viewBy = AddToToolbar(toolbar, NewMLinkValue(kClass_MLinkValue, tb, "ViewByMenu", mode, 65), 2, 8);
  Send<sel::MCtrlSetTarget_t>(viewBy, w);
  Send<sel::MCtrlSetAction_t>(viewBy, sel::SetLabelMode);
  LinkValueMoveTo(viewBy, Fx(14), Fx(14));
  LinkValueSetLabels(viewBy, "View By:", "View By:");
  LinkValueSetWidth(viewBy, Fx(90));
  LinkValueSetText(viewBy, ViewByText(viewBy, mode).c_str());
  s->viewBy = ObjectHandle(viewBy);
  Obj summary = AddToToolbar(toolbar, NewMLinkValue(kClass_MLinkValue, tb, nullptr, 0, 66), 3, 8);
  LinkValueMoveTo(summary, Fx(7), Fx(14));
  LinkValueSetLabels(summary, "", "");
  LinkValueSetWidth(summary, 0);
  LinkValueSetText(summary, " ");
  s->summaryControl = ObjectHandle(summary);
  // The plus button does not exist yet, so the readouts are simply added in order and the button
  // follows them.
  for (const InfoItem& r : s->readouts) s->readoutControls.push_back(ObjectHandle(NewReadoutControl(w, toolbar, r.mode, nullptr)));
  Obj plus = AddToToolbar(toolbar,
                          NewMLinkValue(kClass_MLinkValue, tb, "SelectionInfoPlusMenu",
                                        static_cast<int32_t>(s->readouts.size()) + 2, 2),
                          1, 8);
  Send<sel::MCtrlSetTarget_t>(plus, w);
  Send<sel::MCtrlSetAction_t>(plus, sel::AddSelectionInfo);
  LinkValueMoveTo(plus, Fx(7), Fx(16));
  LinkValueSetLabels(plus, "", "");
  LinkValueSetWidth(plus, 0);
  LinkValueSetImages(plus, "PNG", "SelectionInfoPlusBitmapNormal", "SelectionInfoPlusBitmapHovered",
                     "SelectionInfoPlusBitmapPressed");
  s->plus = ObjectHandle(plus);
  Obj search = AddToToolbar(toolbar,
                            NewMSearchField(kClass_MSearchField, {Fx(width - 207), tb.bottom, Fx(width), tb.top}, 500,
                                            0, 0, "Search", "SearchFilter"),
                            4, 16);
  Send<sel::MCtrlSetTarget_t>(search, w);
  Send<sel::MCtrlSetAction_t>(search, sel::SetSearchFilter);
  s->search = ObjectHandle(search);
}

void PlaceToolbar(Obj w, int width, int height) {
  WinState* s = StateOf(w);
  Obj toolbar = s ? Ctl(s->toolbar) : nullptr;
  // LayOut also calls this before BuildToolbar has run; the handle is 0 then, and there is nothing
  // to place.
  if (!toolbar) return;
  Send<sel::MViewMoveTo_t>(toolbar, 0, Fx(height - kToolbarHeight));
  Send<sel::MViewSizeTo_t>(toolbar, Fx(width), Fx(kToolbarHeight));
  ViewRelayout(toolbar);
}

// The controls' actions (receiver: the window; argument: the control).
void SetLabelModeAction(Obj w, int32_t sender, int16_t) {
  // The control's handle arrives as a signed number and is turned back before the lookup. A
  // control that has gone away makes the action do nothing.
  Obj c = ObjectFromHandle(static_cast<uint32_t>(sender));
  if (!c) return;
  const int32_t mode = Send<sel::MCtrlGetValue_t>(c);
  if (!IsLabelMode(mode)) return;
  SetLabelMode(w, mode);
}
void SetSelectionInfoModeAction(Obj w, int32_t sender, int16_t) {
  WinState* s = StateOf(w);
  if (!s) return;
  // The action names only the control, while SetSelectionInfoMode needs the readout's position, so
  // the position is found in the parallel list. A sender that is not in the list is ignored.
  const auto it = std::find(s->readoutControls.begin(), s->readoutControls.end(), static_cast<uint32_t>(sender));
  if (it == s->readoutControls.end()) return;
  Obj c = ObjectFromHandle(static_cast<uint32_t>(sender));
  const int32_t index = static_cast<int32_t>(it - s->readoutControls.begin());
  if (!c) return;
  SetSelectionInfoMode(w, index, Send<sel::MCtrlGetValue_t>(c));
}
void AddSelectionInfoAction(Obj w, int32_t sender, int16_t) {
  Obj c = ObjectFromHandle(static_cast<uint32_t>(sender));
  if (c) AddSelectionInfo(w, Send<sel::MCtrlGetValue_t>(c));
}
void SetSearchFilterAction(Obj w, int32_t sender, int16_t) {
  Obj c = ObjectFromHandle(static_cast<uint32_t>(sender));
  if (!c) return;
  // The field's value carries the search mode above the low 16 bits: 0x20000 / 0x10000 = 2.
  // SetSearchFilter multiplies it again when it passes the mode to the view.
  SetSearchFilter(w, Send<sel::MCtrlGetValue_t>(c) / 0x10000, MSearchFieldGetText(c));
}

void InstallToolbarActions() {
  InstallControlClasses();
  const ClassIndex c = kClass_FontWin;
  SetMethod<sel::SetLabelMode_t>(c, &SetLabelModeAction);
  SetMethod<sel::SetSelectionInfoMode_t>(c, &SetSelectionInfoModeAction);
  SetMethod<sel::AddSelectionInfo_t>(c, &AddSelectionInfoAction);
  SetMethod<sel::SetSearchFilter_t>(c, &SetSearchFilterAction);
}

}  // namespace

FontWinToolbarItems FontWinToolbar(Obj w) {
  FontWinToolbarItems items;
  WinState* s = StateOf(w);
  if (!s) return items;
  items.toolbar = Ctl(s->toolbar);
  items.viewBy = Ctl(s->viewBy);
  items.summary = Ctl(s->summaryControl);
  items.plus = Ctl(s->plus);
  items.search = Ctl(s->search);
  for (uint32_t h : s->readoutControls) items.readouts.push_back(Ctl(h));
  return items;
}

void FontWinFocusSearch(Obj w) {
  WinState* s = StateOf(w);
  if (Obj search = s ? Ctl(s->search) : nullptr) Send<sel::MCtrlSetKeyboardFocus_t>(search, true);
}

// ---- readouts ----
std::vector<InfoItem> FontWinReadouts(Obj w) {
  WinState* s = StateOf(w);
  return s ? s->readouts : std::vector<InfoItem>{};
}
InfoItem FontWinSummary(Obj w) {
  WinState* s = StateOf(w);
  return s ? s->summary : InfoItem{};
}
bool FontWinShrinkPending(Obj w) {
  WinState* s = StateOf(w);
  return s && s->shrink && s->shrink->isActive();
}

// Refreshes the whole toolbar from the selection: the texts first, then the widths, and
// SyncToolbar last to carry them to the controls.
void SetInfoViewStuff(Obj w) {
  WinState* s = StateOf(w);
  if (!s || !View(w)) return;
  bool fits = true;
  for (InfoItem& r : s->readouts) {
    UpdateInfoItem(w, &r, false);
    // Only the first readout that overflows its narrow width is widened in one pass, though the
    // texts of all are updated. For Unicode, with widths 4 and 6, a value of 5 characters gives 5
    // and one of 9 gives 6. The width is not reduced below its present value unless the wide limit
    // demands it.
    if (fits && TextWidthInW(r.text) > InfoItemNarrowWidth(r.mode)) {
      fits = false;
      r.width = std::min(std::max(TextWidthInW(r.text), r.width), InfoItemWideWidth(r.mode));
      // Starting a running timer begins its time again, so the shrink comes ten seconds after the
      // last widening and the toolbar does not jump while the user moves through glyphs.
      if (s->shrink) s->shrink->start(kShrinkDelayMs);
    }
  }
  UpdateInfoItem(w, &s->summary, true);
  SyncToolbar(w);
}

void FontWinShrinkInfoItems(Obj w) {
  WinState* s = StateOf(w);
  if (!s) return;
  // Only readouts whose present text fits the narrow width go back to it. One that still holds a
  // long value stays wide, and the stopped timer starts again when a later selection overflows.
  for (InfoItem& r : s->readouts)
    if (TextWidthInW(r.text) <= InfoItemNarrowWidth(r.mode) && InfoItemNarrowWidth(r.mode) < r.width)
      r.width = InfoItemNarrowWidth(r.mode);
  if (s->shrink) s->shrink->stop();
  SyncToolbar(w);
}

void AddSelectionInfo(Obj w, int32_t mode) {
  WinState* s = StateOf(w);
  // The limit matches the preference record. One more readout would be shown but lost from the
  // record when the list is saved.
  if (!s || mode < 1 || mode > 10 || static_cast<int>(s->readouts.size()) >= kSelectionInfoMax) return;
  InfoItem item{mode, "", true, InfoItemNarrowWidth(mode)};
  UpdateInfoItem(w, &item, false);
  s->readouts.push_back(item);
  SaveSelectionInfo(w);
  SyncToolbar(w);
}

// Carries out a choice from a readout's menu: 12 removes the readout, 1 to 10 change its mode and
// return it to the narrow width. The index must fit the present list; a stale one is ignored.
void SetSelectionInfoMode(Obj w, int32_t index, int32_t item) {
  WinState* s = StateOf(w);
  if (!s || index < 0 || index >= static_cast<int32_t>(s->readouts.size())) return;
  if (item == 12) {
    s->readouts.erase(s->readouts.begin() + index);
  } else if (item >= 1 && item <= 10) {
    InfoItem& r = s->readouts[static_cast<size_t>(index)];
    r.mode = item;
    r.width = InfoItemNarrowWidth(item);
    UpdateInfoItem(w, &r, false);
  } else {
    SyncToolbar(w);  // the control shows its mode again
    return;
  }
  SaveSelectionInfo(w);
  SyncToolbar(w);
}

void SetLabelMode(Obj w, int32_t mode) {
  // Choosing the mode already in force stops here, which saves a full redraw of the grid.
  if (mode == FontWinDocLabelMode(Doc(w))) return;
  FontWinStoreLabelMode(Doc(w), mode);
  SyncToolbar(w);
  Invalidate(w);
}

void SetSearchFilter(Obj w, int32_t mode, const std::string& text) {
  WinState* s = StateOf(w);
  if (!s || !View(w)) return;
  // The mode is limited to 0 to 3 and the text shortened before either is kept, so the stored
  // state is exactly what the view filters by. The redraw follows because a new filter can change
  // which cells are shown.
  s->searchMode = std::clamp(mode, 0, 3);
  s->searchText = std::string(Utf8Prefix(text, kSearchPatternMax));
  FontViewSetFilter(View(w), s->searchMode * 0x10000, s->searchText);
  Invalidate(w);
}

// ---- low memory ----
bool FontWinCloseForLowMemory(Obj w) {
  Obj doc = Doc(w);
  if (!doc) return false;
  // Taken while the window still exists, because the close below may free it and w could then no
  // longer be asked for its handle.
  const uint32_t handle = ObjectHandle(w);
  if (DocIsDirty(doc)) {
    // Held while the user is asked; the close below frees the window.
    HeldRef hold(w);
    Obj nameObj = Font(w) ? TagDictGet(Font(w), tag::name) : nullptr;
    const std::string name = nameObj && ObjectIsKindOf(nameObj, kClass_MString) ? std::string(MStrView(nameObj)) : "";
    const std::string save = DocIsSaved(doc) ? "Save" : "Save...";
    const std::string explanation = "Your changes will be lost if you don't save them.";
    const std::vector<FormatArg> args{name};
    const int answer = AlertShow(0x24, &save, nullptr, nullptr,
                                 "Kipwriter is running low on memory and must close this document. Do you wish to "
                                 "save \"%@\" first?",
                                 &explanation, args);
    if (answer == kAlertIdYes) {
      const CaughtFailure saved = CatchFailure([&] { SaveDocument(w); });
      if (saved.failed) {
        MAppNotify(saved.code, saved.value);
        // The error has been reported and the document is still unsaved, so it stays open. The
        // caller learns from false that no memory was gained.
        return false;
      }
    } else if (answer == kAlertIdNo) {
      if (Obj temp = TagDictGet(doc, tag::tempfile)) CatchFailure([&] { Send<sel::MFileDelete_t>(temp); });
    } else {
      return false;
    }
    // Marked clean after either answer, so that CloseWindow does not ask the same question again.
    DocMakeDirty(doc, false);
  }
  CatchFailure([&] { Send<sel::MWinClose_t>(w); });
  // The close may have failed quietly, so the result is checked. The window counts as closed if
  // its handle finds nothing or it has left the window list; here w is only compared, not used.
  return ObjectFromHandle(handle) == nullptr || MListIndex(DocWindowList(), w) < 0;
}

namespace {
class FontWindowModelServices : public AppModelServices {
 public:
  void FontWinRefresh(const FontWinRefreshParams& p) override {
    // The namespace is written out because the bare name would find this member function instead
    // of the free one.
    kip::FontWinRefresh(p.object, p.updateTitle, p.relayout, p.redraw, p.childTitles);
  }
  std::vector<Obj> FontWindowDocuments() override {
    std::vector<Obj> docs;
    EachWindow(kClass_FontWin, [](Obj w, void* data) { static_cast<std::vector<Obj>*>(data)->push_back(Doc(w)); },
               &docs);
    return docs;
  }
};

// A copy of the handles, so callers can close windows or show alerts while they loop without
// disturbing a list being walked. Each handle must be looked up again before use, as its window
// may have gone in the meantime.
std::vector<uint32_t> FontWindowHandles() {
  std::vector<uint32_t> out;
  EachWindow(kClass_FontWin, [](Obj w, void* data) { static_cast<std::vector<uint32_t>*>(data)->push_back(ObjectHandle(w)); },
             &out);
  return out;
}
}  // namespace

void InstallFontWindowServices() {
  InstallFontWindowClasses();
  // Static because only its address is handed over, and it has to outlive this call.
  static FontWindowModelServices services;
  SetModelServices(&services);
  Application::DocumentHooks documents;
  documents.dirtyCount = [] {
    int n = 0;
    for (uint32_t h : FontWindowHandles())
      if (Obj w = ObjectFromHandle(h); w && Doc(w) && DocIsDirty(Doc(w))) ++n;
    return n;
  };
  documents.discardAll = [] {
    for (uint32_t h : FontWindowHandles())
      if (Obj w = ObjectFromHandle(h); w && Doc(w)) DocMakeDirty(Doc(w), false);
  };
  documents.reviewAll = [] {
    // The windows are asked in the window list's order; the
    // changes the user lets go stay until every question is answered.
    std::vector<uint32_t> discard;
    // Cancel in any of the questions raises failure 0 out of this loop, before a single discard is
    // carried out. Documents the user chose to save on the way have been written by then; the ones
    // given up still have their changes and autosave copies.
    for (uint32_t h : FontWindowHandles())
      if (Obj w = ObjectFromHandle(h); w && Doc(w) && DocIsDirty(Doc(w)) && AskToSave(w)) discard.push_back(h);
    for (uint32_t h : discard)
      if (Obj w = ObjectFromHandle(h); w && Doc(w)) {
        DiscardChanges(Doc(w));
        DocMakeDirty(Doc(w), false);
      }
  };
  Application::SetDocumentHooks(std::move(documents));
  Application::SetWindowCloseRoutine([](QMdiSubWindow* sub) {
    for (Obj w : AppWindows())
      if (WindowOuter(w) == reinterpret_cast<QWidget*>(sub)) {
        Send<sel::MWinClose_t>(w);
        // Leaves the loop at once, since the close may have changed the window list.
        return;
      }
  });
  MemoryRelief relief;
  relief.freeMemory = [] {
    for (uint32_t h : FontWindowHandles())
      if (Obj w = ObjectFromHandle(h)) CatchFailure([&] { Send<sel::FreeMemory_t>(w); });
  };
  // Any open font window counts as having undos, without a look at its stack.
  relief.undoInUse = [] { return !FontWindowHandles().empty(); };
  relief.freeUndos = [] {
    for (uint32_t h : FontWindowHandles())
      if (Obj w = ObjectFromHandle(h); w && Doc(w))
        if (Obj m = KipDocDM(Doc(w)))
          if (Obj stack = Send<sel::DMGetCmdStack_t>(m)) Send<sel::MListDelAll_t>(stack);
  };
  SetMemoryRelief(std::move(relief));
  Application::SetNewDocumentRoutine([] {
    Obj doc = NewDocumentWithNewFont();
    HeldRef hold(doc);
    // The font is given its localized family name before the window is opened, because the title
    // is made from the font's name.
    if (Obj font = TagDictGet(doc, tag::font)) {
      TagDictPutPSString(font, tag::FamilyName, 0, TextConventions().LocString("Localizable", "Untitled").c_str());
      FontInfoNormalize(font, true);
    }
    FontWinOpenDocument(doc);
  });
}

void RegisterFontWindowInitializers() {
  RegisterDocumentWindowInitializer();
  RegisterClassInitializer(177, "FWInfo", &InstallFWInfoClass);
  RegisterClassInitializer(178, "FontView", &InstallFontWindowServices);
  // Glyphs open in outline windows with their information bar.
  RegisterClassInitializer(180, "InfoView", [] {
    InstallInfoViewClass();
    InstallOutlineWindowClasses();
  });
  RegisterClassInitializer(182, "OutlineView", &InstallOutlineWindowClasses);
  // Window > Open metrics window: the metrics window and its views.
  RegisterClassInitializer(192, "MetricsWin", &InstallMetricsWindowClasses);
}

// ---- opening glyphs ----
void SetOutlineWindowMaker(OutlineWindowMaker maker) { gOutlineMaker = maker; }
// Replaces the whole set. To change a single hook, take the present set from GetFontWinHooks,
// alter it and pass it back, or the other hooks are lost.
void SetFontWinHooks(FontWinHooks hooks) { Hooks() = std::move(hooks); }
FontWinHooks GetFontWinHooks() { return Hooks(); }

// Opens a child window for one glyph, through the installed maker or as a plain window, then shows
// it and brings it to the front. The answer is null when there is no font or the maker makes
// nothing.
Obj DoOpenOutlineChar(Obj w, int32_t code) {
  if (!w || !Font(w)) return nullptr;
  Obj child = nullptr;
  if (gOutlineMaker) {
    child = gOutlineMaker(w, code);
  } else {
    child = NewDocumentWindow(kClass_VNWindow);
    const CaughtFailure f = CatchFailure([&] {
      WinSetParent(child, w);
      std::string name = FontViewSearchText(Font(w), code, 0);
      // A glyph without a search text is titled by its number, so code 65 in a window titled Alba
      // gives "Alba:65".
      if (name.empty()) name = std::to_string(code);
      std::string title = fontwin::WindowTitle(w) + ":" + name;
      Send<sel::MWinSetTitle_t>(child, &title);
    });
    if (f.failed) {
      // The unfinished child is closed before the failure goes on, so no empty window is left
      // behind. A failure of that close is dropped, so the first one is what the caller sees.
      CatchFailure([&] { Send<sel::MWinClose_t>(child); });
      RaiseFailure(f.code, f.value);
    }
  }
  if (!child) return nullptr;
  if (QWidget* outer = WindowOuter(child)) outer->show();
  Send<sel::MWinOrderFront_t>(child);
  if (Hooks().eulaWarningShow) Hooks().eulaWarningShow(Font(w), child);
  return child;
}

void SetBitmapWindowMaker(BitmapWindowMaker maker) { gBitmapMaker = maker; }
bool BitmapWindowInstalled() { return gBitmapMaker != nullptr; }

Obj DoOpenBitmapChar(Obj w, int32_t code) {
  if (!w || !Font(w)) return nullptr;
  // Raised with the glyph's code as its value, before any window is made. BitmapWindowInstalled
  // lets a caller find out beforehand.
  if (!gBitmapMaker) RaiseFailure(kFailNoBitmapWindow, code);
  Obj child = gBitmapMaker(w, code);
  if (!child) return nullptr;
  const CaughtFailure f = CatchFailure([&] {
    const std::string title = fontwin::WindowTitle(w);
    // The child receives the parent's title rather than a finished one of its own, and this
    // happens before it is shown.
    Send<sel::WinParentTitle_t>(child, &title);
    if (QWidget* outer = WindowOuter(child)) outer->show();
    Send<sel::MWinOrderFront_t>(child);
  });
  if (f.failed) {
    CatchFailure([&] { Send<sel::MWinClose_t>(child); });
    RaiseFailure(f.code, f.value);
  }
  return child;
}

}  // namespace kip
