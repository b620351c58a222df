// The tool palettes: TPAL resources, the palette window, its grid view and
// the cells with their images.
#include "kip/tools/palettes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "kip/platform/application.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/platform/responder.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/tools/tools.h"
#include "kip/views/document_window.h"
#include "kip/views/layer_window.h"
#include "kip/views/outline_view.h"
#include "tool_internal.h"

namespace kip {
namespace {

// A resource that is missing or does not hold its grid.
constexpr int16_t kFailResource = -192;
// The numbers from here to kCellHilite are byte offsets into an object's data block, read and
// written with GetField and GetObjField. Each belongs to one class, so a kCell offset must not be
// used on a palette or a window.
constexpr size_t kWinKeyType = 34, kWinPalette = 38, kWinShown = 42;
constexpr size_t kPalColumns = 100, kPalRows = 102, kPalHilite = 104;
constexpr size_t kCellTool = 108, kCellId = 112, kCellHilite = 114;
// A cell is 26 units wide and the next one starts 27 further on; the unit left between them holds
// the separator line that PaletteDraw strokes.
constexpr int kPitch = 27, kCell = 26;

// Keeps one interned name for each text, so fact names and values can be compared by pointer, as
// the receivers below do. The map is keyed by a copy of the text, not by the caller's pointer.
Obj NameOf(const char* text) {
  static auto* kept = new std::map<std::string, Obj>;
  auto it = kept->find(text);
  if (it == kept->end()) it = kept->emplace(text, InternMName(text)).first;
  return it->second;
}

std::vector<Obj>& Windows() {
  static auto* list = new std::vector<Obj>;  // the palettes live for the run
  return *list;
}
// Counts every window NewToolWin gets past its host setup and is not lowered when windows are
// freed; it sets the stagger of the next window.
int gWindowsMade = 0;
// The grid of the palette made last, kept for ToolWinDefaultOffset, which has no window to ask.
uint16_t gLastRows = 0, gLastColumns = 0;

// High byte first, the order ParseToolPalette reads: 141 becomes 00 8D.
void PutU16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v & 0xFF));
}
// Builds the byte layout ParseToolPalette expects: 16 title bytes, left zero for an empty title,
// then five words of which the last two, at offsets 22 and 24, are columns and rows, then the cell
// ids from offset 26. The caller must pass columns times rows ids, or the parser rejects the
// result.
std::vector<uint8_t> Resource(uint16_t columns, uint16_t rows, std::initializer_list<int16_t> ids) {
  std::vector<uint8_t> out(16, 0);
  for (uint16_t w : {uint16_t{80}, uint16_t{20}, uint16_t{1988}, columns, rows}) PutU16(&out, w);
  for (int16_t id : ids) PutU16(&out, static_cast<uint16_t>(id));
  return out;
}

// The key serves as the tool's name in tooltips and supplies the initials drawn when a tool has no
// face.
struct HelpEntry {
  int32_t id;
  const char* key;
  const char* description;
};
constexpr HelpEntry kHelp[] = {
    {100, "Selection Tool", "Click to select, drag to move; drag on empty space to select by a rectangle."},
    {101, "Hand Tool", "Drag to scroll the view."},
    {103, "Rectangle Tool", "Drag to draw a rectangle."},
    {104, "Oval Tool", "Drag to draw an oval."},
    {105, "Line Tool", "Drag to draw a line."},
    {106, "Dizezevo Tool", "Drag to draw a stroke."},
    {107, "Pen Tool", "Click to add points."},
    {108, "Knife Tool",
     "Drag across a path to cut it. Press and hold the Option key while dragging to remove the connection between two "
     "points."},
    {109, "Curve Point Tool", "Click to add curve points."},
    {110, "Corner Point Tool", "Click to add corner points."},
    {111, "Tangent Point Tool", "Click to add tangent points."},
    {112, "Rotate Tool", "Drag to rotate the selection."},
    {113, "Flip Tool", "Drag to flip the selection."},
    {114, "Scale Tool", "Drag to scale the selection."},
    {115, "Skew Tool", "Drag to skew the selection."},
    {116, "Measurement Tool", "Drag to measure."},
    {117, "Magnification Tool", "Click to zoom in; with Alt to zoom out."},
    {128, "Line Tool", "Drag to draw a line of pixels."},
    {129, "Pencil Tool", "Click or drag to set pixels."},
    {130, "Eraser Tool", "Click or drag to clear pixels."},
    {131, "Marquee Tool", "Drag to select pixels."},
    {133, "Move Tool", "Drag to move the selected pixels."},
    {134, "Measurement Tool", "Drag to measure."},
    {135, "Magnification Tool", "Click to zoom in; with Alt to zoom out."},
    {136, "Hand Tool", "Drag to scroll the view."},
    {137, "Variable Weight Tool", "Drag to draw a stroke of varying weight."},
    {138, "Calligraphic Pen Tool", "Drag to draw a calligraphic stroke."},
    {139, "Multigon Tool", "Drag to draw a polygon or a star."},
    {140, "Perspective Tool", "Drag to give the selection perspective."},
    {141, "Convex Arc Tool", "Drag to draw an arc."},
    {142, "Flipped Convex Arc Tool", "Drag to draw an arc."},
    {143, "Concave Arc Tool", "Drag to draw an arc."},
    {144, "Flipped Concave Arc Tool", "Drag to draw an arc."},
    {145, "Opened Arc Tool", "Drag to draw an arc."},
    {146, "Flipped Opened Arc Tool", "Drag to draw an arc."},
};

// Gives null for an id outside the table; ToolHelpKey and ToolDescription turn that into an empty
// string.
const HelpEntry* HelpOf(int32_t id) {
  for (const HelpEntry& e : kHelp)
    if (e.id == id) return &e;
  return nullptr;
}

// ---- cells ----
Obj CellTool(Obj c) { return GetObjField(c->data, kCellTool); }
int16_t CellId(Obj c) { return GetField<int16_t>(c->data, kCellId); }
// A tool can stand for several variants and report the id of the one to show. An answer of 0, a
// tool without that method, or no tool at all falls back to the id stored in the cell.
int16_t DisplayId(Obj c) {
  Obj tool = CellTool(c);
  const int16_t d = tool && ObjectRespondsTo(tool, sel::ToolGetDisplayID) ? Send<sel::ToolGetDisplayID_t>(tool) : 0;
  return d ? d : CellId(c);
}

// The cell retains its tool and its Free method gives that reference back. The tool field may be
// null for an id without a tool; the cell is then drawn greyed and choosing it changes nothing.
Obj NewCell(ClassIndex cls, const FixRect* frame, int16_t id) {
  Obj c = NewMViewWith(cls, *frame);
  SetField<int16_t>(c->data, kCellId, id);
  SetField<uint16_t>(c->data, kCellHilite, 0);
  SetObjField(c->data, kCellTool, ObjectRetain(ToolOfId(id)));
  return c;
}

void CellDraw(Obj c, const FixRect*, int16_t) {
  FixRect b;
  Send<sel::MViewGetBounds_t>(c, &b);
  const int16_t id = DisplayId(c);
  // The id shown is written back, so the tooltip, which reads CellId, names the variant that was
  // last drawn.
  SetField<int16_t>(c->data, kCellId, id);
  QImage image = ToolCellImage(id, GetField<uint16_t>(c->data, kCellHilite) != 0);
  if (!CellTool(c)) {
    // Not built: greyed.
    QPainter p(&image);
    // A translucent white layer over the finished image fades it while the face stays
    // recognizable.
    p.fillRect(image.rect(), QColor(255, 255, 255, 150));
  }
  DrawImageCentered(&image, (b.left + b.right) / 2, (b.bottom + b.top) / 2);
}

// ---- the palette ----
uint16_t Columns(Obj p) { return GetField<uint16_t>(p->data, kPalColumns); }
uint16_t Rows(Obj p) { return GetField<uint16_t>(p->data, kPalRows); }
// The highlighted cell is a borrowed pointer: SetObjField does not retain, and the palette
// releases nothing for it.
Obj Hilite(Obj p) { return GetObjField(p->data, kPalHilite); }

// Makes one cell per id, row by row from the top left, then subscribes the palette to the current
// tool and to the current palette window. Since y grows upwards, rows go down by subtracting from
// the top.
Obj NewPaletteView(ClassIndex cls, const FixRect* frame, const ToolPaletteRes* res) {
  Obj p = NewMViewWith(cls, *frame);
  SetField<uint16_t>(p->data, kPalColumns, res->columns);
  SetField<uint16_t>(p->data, kPalRows, res->rows);
  SetObjField(p->data, kPalHilite, nullptr);
  FixRect b;
  Send<sel::MViewGetBounds_t>(p, &b);
  for (uint16_t r = 0; r < res->rows; ++r)
    for (uint16_t col = 0; col < res->columns; ++col) {
      // Row-major index: with 2 columns, row 2 and column 1 give 2 * 2 + 1 = 5, and that cell lies
      // 27 to the right of the left edge and 54 below the top.
      const size_t i = static_cast<size_t>(r) * res->columns + col;
      // Leaves the inner loop only, but every later row starts at an even higher index and stops
      // at once, so a short id list gives fewer cells and no read past its end.
      if (i >= res->ids.size()) break;
      const Fixed left = b.left + FixedFromInt(kPitch * col), top = b.top - FixedFromInt(kPitch * r);
      const FixRect cf{left, top - FixedFromInt(kCell), left + FixedFromInt(kCell), top};
      Obj cell = Send<sel::NewToolView_t>(kClass_ToolView, &cf, res->ids[i]);
      MViewAddSubview(p, cell);
      // Gives up the reference from creation once the cell is a subview; the palette finds its
      // cells through the subview list from then on.
      ObjectRelease(cell);
    }
  // PaletteToolChanged answers both requests and tells them apart by the fact. PaletteFree has to
  // withdraw the same two.
  BBRequestAdd(AppBaseBlackBoard(), CurToolFactName(), p, sel::ToolChanged);
  BBRequestAdd(AppBaseBlackBoard(), NameOf("ToolWin"), p, sel::ToolChanged);
  return p;
}

// The point is brought into the palette's coordinates, then tested against each cell's frame. Left
// and top edges count as inside, right and bottom do not, so a point on the separator between two
// cells hits neither and gives null.
Obj CellUnder(Obj p, Fixed x, Fixed y) {
  FixPoint at{x, y};
  Send<sel::MViewPointFromView_t>(p, nullptr, x, y, &at);
  Obj subs = Send<sel::MViewGetSubviews_t>(p);
  for (int32_t i = 0; subs && i < MListSize(subs); ++i) {
    Obj c = MListAt(subs, i);
    FixRect f;
    Send<sel::MViewGetFrame_t>(c, &f);
    if (at.x >= f.left && at.x < f.right && at.y > f.bottom && at.y <= f.top) return c;
  }
  return nullptr;
}

// Keeps at most one cell highlighted by switching the old one off before the new one on. The early
// return spares a redraw when the pointer stays within one cell, and null clears the highlight.
void HiliteCell(Obj p, Obj cell) {
  Obj old = Hilite(p);
  if (old == cell) return;
  if (old) Send<sel::SetToolHilite_t>(old, false);
  if (cell) Send<sel::SetToolHilite_t>(cell, true);
  SetObjField(p->data, kPalHilite, cell);
}

// A press only highlights; the tool becomes current in PaletteMouseUp. The result is 1 whether or
// not a cell was hit.
int32_t PaletteMouseDown(Obj p, MouseEvent* ev) {
  Obj cell = CellUnder(p, ev->x, ev->y);
  if (!cell) return 1;
  HiliteCell(p, cell);
  Obj tool = CellTool(cell);
  // This test comes before the Alt test, so with a kind of 2 or more the parameters are edited
  // even while Alt is held, and not toggled.
  if (tool && ev->kind >= 2) {
    Send<sel::ToolEditParms_t>(tool);
    // Editing or toggling parameters can change the id the tool reports, so the cell is drawn
    // again at once to pick up the new face.
    Send<sel::MViewDisplay_t>(cell, nullptr, 0);
  } else if (tool && (ev->modifiers & kModAlt)) {
    Send<sel::ToolToggleParms_t>(tool);
    Send<sel::MViewDisplay_t>(cell, nullptr, 0);
  }
  return 1;
}

// While the button is held the highlight follows the pointer from cell to cell. Over a separator
// or outside the cells it stays on the last one, and that is the one a release chooses.
void PaletteMouseMoved(Obj p, int16_t kind, Fixed x, Fixed y) {
  if (kind != kMouseMoved || !PressTracking()) return;
  if (Obj cell = CellUnder(p, x, y)) HiliteCell(p, cell);
}

// Uses the highlighted cell and ignores the release position, so letting go outside the palette
// still chooses the last cell passed.
void PaletteMouseUp(Obj p, Fixed, Fixed) {
  Obj cell = Hilite(p);
  Obj tool = cell ? CellTool(cell) : nullptr;
  if (tool) {
    Send<sel::AAppSetTool_t>(ApplicationObject(), tool);
  } else {
    // A cell without a built tool chooses nothing: the current tool's cell
    // is highlighted again.
    Send<sel::ToolChanged_t>(p, CurToolFactName(), PeekFact(CurToolFactName()));
  }
}

Obj WindowOfPalette(Obj p) { return Send<sel::MViewGetWindow_t>(p); }

// Receives both facts the palette subscribed to. A new current tool moves the highlight; a new
// current palette window makes that palette's highlighted tool current. So each palette remembers
// its own tool while another one is in use.
void PaletteToolChanged(Obj p, Obj fact, Obj value) {
  Obj current = PeekFact(NameOf("ToolWin"));
  if (fact == CurToolFactName()) {
    // Another palette is the current one, so this one keeps its highlight for its next turn. With
    // no current palette yet, every palette follows the tool.
    if (current && current != WindowOfPalette(p)) return;
    Obj subs = Send<sel::MViewGetSubviews_t>(p);
    for (int32_t i = 0; subs && i < MListSize(subs); ++i)
      if (Obj c = MListAt(subs, i); c && value && CellTool(c) == value) {
        HiliteCell(p, c);
        return;
      }
    // No cell holds this tool, so the old highlight stays.
    return;
  }
  // This palette has just become the current one. The tool is set only if it differs from the
  // current one, which avoids announcing the same tool again.
  if (fact == NameOf("ToolWin") && value && value == WindowOfPalette(p)) {
    if (Obj cell = Hilite(p))
      if (Obj tool = CellTool(cell); tool && tool != PeekFact(CurToolFactName()))
        Send<sel::AAppSetTool_t>(ApplicationObject(), tool);
  }
}

// Strokes the lines between cells and none along the outer edges.
void PaletteDraw(Obj p, const FixRect*, int16_t) {
  FixRect b;
  Send<sel::MViewGetBounds_t>(p, &b);
  PortSave();
  const CaughtFailure f = CatchFailure([&] {
    PortSetForeGray(0x8000);
    PortSetLineWidth(0);
    // The line lies in the gap after column k, at 26, 53 and so on; 2 columns give a single line
    // at 26. Writing the test as k + 1 < Columns also gives no lines for a grid of 0 columns,
    // where subtracting 1 in unsigned arithmetic could wrap.
    for (int k = 0; k + 1 < Columns(p); ++k) {
      const Fixed x = b.left + FixedFromInt(26 + kPitch * k);
      PortNewPath();
      PortMoveTo(x, b.bottom);
      PortLineTo(x, b.top);
      PortStroke();
    }
    for (int k = 0; k + 1 < Rows(p); ++k) {
      const Fixed y = b.top - FixedFromInt(26 + kPitch * k);
      PortNewPath();
      PortMoveTo(b.left, y);
      PortLineTo(b.right, y);
      PortStroke();
    }
  });
  // Runs on both paths, since the failure was caught above; the port state saved by PortSave must
  // be put back before the failure is raised again.
  PortRestore();
  if (f.failed) {
    // Asks for the palettes to be hidden before the failure goes on, so a palette that cannot draw
    // is not left on the screen to fail at each redraw.
    PostFact(NameOf("ToolWinVisible"), NameOf("No"));
    RaiseFailure(f.code, f.value);
  }
}

// The requests go first, because the blackboard would otherwise still send ToolChanged to a view
// that is being freed. The highlight is cleared without a release, as it was never retained.
void PaletteFree(Obj p) {
  BBRequestRemove(AppBaseBlackBoard(), CurToolFactName(), p);
  BBRequestRemove(AppBaseBlackBoard(), NameOf("ToolWin"), p);
  SetObjField(p->data, kPalHilite, nullptr);
  SendAs<sel::Free_t>(kClass_MView, p);
}

// ---- the window ----
Obj KeyType(Obj w) { return GetObjField(w->data, kWinKeyType); }

// A shown palette that moves keeps its place in record 23 (the offset from
// the main frame), so it opens there again.
bool gPlacing = false;
class PaletteMoveWatcher : public QObject {
 public:
  // Takes a handle instead of the object and looks it up at each move, so an event that arrives
  // when the window can no longer be found saves nothing. The host widget is the parent and
  // deletes the watcher with itself.
  PaletteMoveWatcher(uint32_t window, QObject* parent) : QObject(parent), window_(window) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    // What the palette uncovers is drawn again.
    if (e->type() == QEvent::Move || e->type() == QEvent::Hide || e->type() == QEvent::Resize) RedrawHostedWindows();
    // Moves of a hidden host, and those made while gPlacing is set, are not the user's and must
    // not overwrite the stored place.
    if (e->type() == QEvent::Move && !gPlacing)
      if (auto* host = qobject_cast<QWidget*>(watched); host && host->isVisible())
        if (Obj w = ObjectFromHandle(window_)) {
          FixRect f;
          Send<sel::MWinGetFrame_t>(w, &f);
          // A failure to save is dropped here, because it must not travel out through Qt's event
          // dispatch.
          CatchFailure([&] { WinSavePosition(kToolPalettePlaceRecord, f.left, f.top); });
        }
    // The event is only observed; returning false lets the widget handle it as usual.
    return false;
  }

 private:
  uint32_t window_;
};

// A palette comes forward at its remembered place beside the frame, inside
// the screen and off the other palettes.
void ToolWinOrderFront(Obj w) {
  // A palette already on the screen keeps its present place and is only raised.
  if (!Send<sel::MWinIsVisible_t>(w)) {
    // Tells PaletteMoveWatcher to ignore the move made by the restore. The previous value is put
    // back, not plain false, so a nested call does not end the outer one's protection, and this
    // happens before any failure is raised again.
    const bool was = std::exchange(gPlacing, true);
    const CaughtFailure f = CatchFailure([&] { WinRestoreSavedPosition(w, nullptr, kToolPalettePlaceRecord); });
    gPlacing = was;
    if (f.failed) RaiseFailure(f.code, f.value);
  }
  SendAs<sel::MWinOrderFront_t>(kClass_MWindow, w);
}

// Builds a palette window from its resource: host widget first, then window properties, then the
// palette view with its cells, then the blackboard requests. An unknown id or a malformed resource
// raises kFailResource with the id before any window exists.
Obj NewToolWin(ClassIndex cls, int16_t id) {
  const std::vector<uint8_t> bytes = ToolPaletteResource(id);
  ToolPaletteRes res;
  if (bytes.empty() || !ParseToolPalette(bytes.data(), bytes.size(), &res)) RaiseFailure(kFailResource, id);
  int width = 0, height = 0;
  ToolWinSizeForGrid(res.rows, res.columns, &width, &height);
  gLastRows = res.rows;
  gLastColumns = res.columns;
  // Resources 130 and 131 have an empty grid and so a size of 0 by 0; the window is made at least
  // 1 by 1.
  Obj w = NewHostedWindow(cls, std::max(width, 1), std::max(height, 1));
  const CaughtFailure f = CatchFailure([&] {
    if (QWidget* host = WindowHost(w)) {
      // Owned by the main frame when there is one, so they go with it.
      const WindowAppHooks hooks = CurrentWindowAppHooks();
      QWidget* area = hooks.mdiArea ? hooks.mdiArea() : nullptr;
      QWidget* frame = area ? area->window() : nullptr;
      if (frame && frame != host)
        host->setParent(frame, Qt::Tool | Qt::WindowDoesNotAcceptFocus);
      else
        host->setWindowFlags(Qt::Tool | Qt::WindowDoesNotAcceptFocus);
      host->setAttribute(Qt::WA_ShowWithoutActivating);
      // Qt shows a tooltip only over an active window or one that asks
      // for them always; a palette never becomes active (it takes no
      // focus), and the frame need not be active while the user hovers.
      host->setAttribute(Qt::WA_AlwaysShowToolTips);
      // Staggers new windows by 9 pixels each, at 0, 9 and 18, so they do not cover each other
      // exactly before a stored place applies.
      host->move(9 * gWindowsMade, 9 * gWindowsMade);
      host->installEventFilter(new PaletteMoveWatcher(ObjectHandle(w), host));
    }
    ++gWindowsMade;
    Send<sel::MWinSetSize_t>(w, FixedFromInt(std::max(width, 1)), FixedFromInt(std::max(height, 1)));
    Send<sel::MWinSetFloating_t>(w, true);
    Send<sel::MWinSetHideOnDeactivate_t>(w, true);
    Obj content = Send<sel::MWinGetContentView_t>(w);
    // The grid size stands in for the bounds when the window has no content view.
    FixRect b{0, 0, FixedFromInt(std::max(width, 1)), FixedFromInt(std::max(height, 1))};
    if (content) Send<sel::MViewGetBounds_t>(content, &b);
    Obj palette = Send<sel::NewPalette_t>(kClass_Palette, &b, &res);
    // ToolWinPalette reads this field, so callers reach the palette without searching the content
    // view.
    SetObjField(w->data, kWinPalette, palette);
    if (content) MViewAddSubview(content, palette);
    // ToolWinReceive answers both facts. FreeToolWindows withdraws the same two before it frees
    // the window.
    BBRequestAdd(AppBaseBlackBoard(), NameOf("ToolWinVisible"), w, sel::ToolWinReceiver);
    BBRequestAdd(AppBaseBlackBoard(), NameOf("KeyViewType"), w, sel::ToolWinReceiver);
    if (!res.title.empty()) {
      std::string title = res.title;
      Send<sel::MWinSetTitle_t>(w, &title);
    }
  });
  // Withdraws the requests before passing the failure on, so the blackboard keeps no receiver that
  // the caller never got.
  if (f.failed) {
    BBRequestRemove(AppBaseBlackBoard(), NameOf("ToolWinVisible"), w);
    BBRequestRemove(AppBaseBlackBoard(), NameOf("KeyViewType"), w);
    Send<sel::MWinClose_t>(w);
    RaiseFailure(f.code, f.value);
  }
  return w;
}

// Every palette window gets both facts, but visibility concerns only the current one, whereas a
// new key view type is judged by each window for itself.
void ToolWinReceive(Obj w, Obj fact, Obj value) {
  Obj current = PeekFact(NameOf("ToolWin"));
  if (fact == NameOf("ToolWinVisible")) {
    if (current != w) return;
    // Coming forward needs both a Yes and a key view of this window's type; in any other case the
    // window is hidden.
    if (value == NameOf("Yes") && PeekFact(NameOf("KeyViewType")) == KeyType(w))
      Send<sel::MWinOrderFront_t>(w);
    else
      Send<sel::MWinOrderOut_t>(w);
    return;
  }
  if (fact == NameOf("KeyViewType")) {
    // Each window hides first, then the one whose type matches makes itself current and comes back
    // if palettes are to be seen. With BitmapView as the value, the outline palette stays hidden
    // and the bitmap palette takes over. A type no window has leaves all of them hidden.
    Send<sel::MWinOrderOut_t>(w);
    if (value && value == KeyType(w)) {
      // Posting this also reaches PaletteToolChanged, which makes the palette's own highlighted
      // tool current.
      PostFact(NameOf("ToolWin"), w);
      if (PeekFact(NameOf("ToolWinVisible")) == NameOf("Yes")) Send<sel::MWinOrderFront_t>(w);
    }
  }
}

void Install() {
  InstallWindowClasses();
  InstallToolClasses();
  const ClassIndex cell = kClass_ToolView, pal = kClass_Palette, win = kClass_ToolWin;
  SetMethod<sel::NewToolView_t>(cell, &NewCell);
  SetMethod<sel::GetTool_t>(cell, [](Obj c) { return CellTool(c); });
  SetMethod<sel::SetToolHilite_t>(cell, [](Obj c, bool on) {
    // The flag takes effect at the next draw, when CellDraw picks the inverted image, so the cell
    // is invalidated right after.
    SetField<uint16_t>(c->data, kCellHilite, on ? 1 : 0);
    Send<sel::MViewInvalidate_t>(c, nullptr);
  });
  SetMethod<sel::MViewDraw_t>(cell, &CellDraw);
  SetMethod<sel::Free_t>(cell, [](Obj c) {
    Obj t = CellTool(c);
    // The field is cleared before the release, so the cell never points to a tool it no longer
    // holds.
    SetObjField(c->data, kCellTool, nullptr);
    ObjectRelease(t);
    SendAs<sel::Free_t>(kClass_MView, c);
  });

  SetMethod<sel::NewPalette_t>(pal, &NewPaletteView);
  SetMethod<sel::PaletteGetRows_t>(pal, [](Obj p) { return Rows(p); });
  SetMethod<sel::PaletteGetColumns_t>(pal, [](Obj p) { return Columns(p); });
  SetMethod<sel::HiliteTool_t>(pal, &HiliteCell);
  SetMethod<sel::ToolChanged_t>(pal, &PaletteToolChanged);
  // Any hit inside the palette is reported as the palette itself, never a cell. It therefore gets
  // the whole press, drag and release and can move the highlight between cells.
  SetMethod<sel::MViewHitTest_t>(pal, [](Obj p, Fixed x, Fixed y) -> Obj {
    return SendAs<sel::MViewHitTest_t>(kClass_MView, p, x, y) ? p : nullptr;
  });
  SetMethod<sel::MRespMouseDown_t>(pal, &PaletteMouseDown);
  SetMethod<sel::MRespMouseMoved_t>(pal, &PaletteMouseMoved);
  SetMethod<sel::MRespMouseUp_t>(pal, &PaletteMouseUp);
  SetMethod<sel::MViewDraw_t>(pal, &PaletteDraw);
  // The tooltip of the cell under the pointer: the tool and its key.
  SetMethod<sel::GetHelpString_t>(pal, [](Obj p, Fixed x, Fixed y) -> const char16_t* {
    Obj cell = CellUnder(p, x, y);
    if (!cell) return nullptr;
    const std::string text = ToolTipText(CellId(cell));
    if (text.empty()) return nullptr;
    // The text is stored on the cell because the caller receives a bare pointer, which has to
    // outlive this function's local string. Widening byte by byte suits the ASCII names in kHelp.
    MViewSetHelpText(cell, std::u16string(text.begin(), text.end()));
    return MViewHelpText(cell);
  });
  SetMethod<sel::Free_t>(pal, &PaletteFree);

  SetMethod<sel::NewToolWindow_t>(win, &NewToolWin);
  SetMethod<sel::MWinOrderFront_t>(win, &ToolWinOrderFront);
  SetMethod<sel::SetKeyViewType_t>(win, [](Obj w, Obj name) { SetObjField(w->data, kWinKeyType, name); });
  SetMethod<sel::GetKeyViewType_t>(win, [](Obj w) { return KeyType(w); });
  SetMethod<sel::ToolWinReceiver_t>(win, &ToolWinReceive);
  SetMethod<sel::ToolWinFitToGrid_t>(win, [](Obj w) {
    Obj p = ToolWinPalette(w);
    // An empty grid has no size to fit to, so its window keeps the 1 by 1 it was made with.
    if (!p || !Rows(p) || !Columns(p)) return;
    int width = 0, height = 0;
    ToolWinSizeForGrid(Rows(p), Columns(p), &width, &height);
    Send<sel::MWinSetSize_t>(w, FixedFromInt(width), FixedFromInt(height));
  });
  // A palette window is as large as its grid, however small.
  SetMethod<sel::MWinGetResizeLimits_t>(win, [](Obj, FixPoint* min, FixPoint* max) {
    // The minimum of 1 lets the window of an empty grid exist at its size.
    if (min) *min = FixPoint{FixedFromInt(1), FixedFromInt(1)};
    if (max) *max = FixPoint{FixedFromInt(4000), FixedFromInt(4000)};
  });
  // Closing a palette only hides the palettes.
  SetMethod<sel::MWinClose_t>(win, [](Obj w) {
    // The base class's close is not called, so the window object survives and can be shown again.
    // Real teardown goes through ObjectFree in FreeToolWindows.
    if (PaletteClosedByUser(WindowOuter(w))) PostFact(NameOf("ToolWinVisible"), NameOf("No"));
  });
  SetMethod<sel::NewToolWindows_t>(kClass_VNToolWindow, [](ClassIndex) { NewToolWindows(); });
}

}  // namespace

// Reads the big-endian layout that Resource writes. On false, out is left untouched; a grid of 0
// by 0 is valid and gives no ids.
bool ParseToolPalette(const uint8_t* data, size_t size, ToolPaletteRes* out) {
  if (!data || size < 26) return false;
  auto u16 = [&](size_t off) { return static_cast<uint16_t>((data[off] << 8) | data[off + 1]); };
  const uint16_t columns = u16(22), rows = u16(24);
  // Widened before multiplying, since two 16-bit counts can give a product beyond a signed 32-bit
  // int.
  const size_t cells = static_cast<size_t>(columns) * rows;
  // Every id must lie within the data; extra bytes at the end are allowed. Resource 128 has 20
  // cells and needs 26 + 40 = 66 bytes, exactly what it holds.
  if (26 + 2 * cells > size) return false;
  ToolPaletteRes r;
  // The title ends at its first zero byte or after 15 characters, so a title without a terminator
  // cannot run on into the words behind it.
  size_t n = 0;
  while (n < 15 && data[n]) ++n;
  r.title.assign(reinterpret_cast<const char*>(data), n);
  r.columns = columns;
  r.rows = rows;
  r.ids.reserve(cells);
  for (size_t i = 0; i < cells; ++i) r.ids.push_back(static_cast<int16_t>(u16(26 + 2 * i)));
  *out = std::move(r);
  return true;
}

// An empty vector means there is no such palette. That differs from 130 and 131, which exist and
// parse but have no cells.
std::vector<uint8_t> ToolPaletteResource(int32_t id) {
  switch (id) {
    case 128:
      // The ids fill the grid row by row, two to a row. Adding a tool means raising the row count
      // too, as ids and grid must agree.
      return Resource(2, 10, {100, 101, 103, 139, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116,
                              117, 140, 141});
    case 129:
      return Resource(2, 4, {128, 136, 129, 130, 131, 133, 134, 135});
    case 130:
    case 131:
      return Resource(0, 0, {});
    default:
      return {};
  }
}

// Either output may be null. An id without a resource reports 0 by 0, the same as an empty
// palette.
void ToolPaletteResGetGrid(int32_t id, uint16_t* rows, uint16_t* columns) {
  ToolPaletteRes r;
  const std::vector<uint8_t> bytes = ToolPaletteResource(id);
  const bool ok = !bytes.empty() && ParseToolPalette(bytes.data(), bytes.size(), &r);
  if (rows) *rows = ok ? r.rows : 0;
  if (columns) *columns = ok ? r.columns : 0;
}

// The host's client area is the grid: the frame and caption belong to the
// window manager.
void ToolWinSizeForGrid(uint16_t rows, uint16_t columns, int* width, int* height) {
  // One unit less than the full pitch, because no separator follows the last cell: 2 columns give
  // 53 and 10 rows give 269. No columns give 0, not -1.
  if (width) *width = columns ? kPitch * columns - 1 : 0;
  if (height) *height = rows ? kPitch * rows - 1 : 0;
}

// Puts a palette to the left by its own width, -53 for two columns. Before any palette is made the
// width is 0 and so is the offset.
FixPoint ToolWinDefaultOffset() {
  int width = 0, height = 0;
  ToolWinSizeForGrid(gLastRows, gLastColumns, &width, &height);
  return FixPoint{-FixedFromInt(width), 0};
}

std::string ToolHelpKey(int32_t id) {
  const HelpEntry* e = HelpOf(id);
  return e ? e->key : std::string();
}
std::string ToolDescription(int32_t id) {
  const HelpEntry* e = HelpOf(id);
  return e ? e->description : std::string();
}

QImage ToolCellImage(int32_t id, bool highlighted) { return ToolCellImageAt(id, highlighted, 1.0); }

QImage ToolCellImageAt(int32_t id, bool highlighted, double scale) {
  // The side therefore lies between 13 and 208 pixels; a scale of 1 gives 26, and 1.25 gives 32.5,
  // rounded to 33.
  scale = std::clamp(scale, 0.5, 8.0);
  const int side = static_cast<int>(std::lround(kCell * scale));
  QImage img(side, side, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The program's own faces (app/resources/icons/tools), drawn at the
  // size asked for; a tool without one shows its initials.
  const QString resource = QStringLiteral(":/resources/SVG/TOOL%1").arg(id);
  QSvgRenderer face;
  if (QFile::exists(resource) && face.load(resource) && face.isValid()) {
    face.render(&p, QRectF(0, 0, side, side));
  } else {
    // From here the painter works in units of a 26 by 26 cell, so pen, font and text box need no
    // scaling of their own.
    p.scale(scale, scale);
    p.setPen(QPen(Qt::black, 1.5));
    std::string key = ToolHelpKey(id);
    QString letters;
    // Takes a letter at the start and after each space, two at most: Flipped Convex Arc Tool gives
    // FC. An id outside the table leaves the cell blank.
    for (size_t i = 0; i < key.size() && letters.size() < 2; ++i)
      if (i == 0 || key[i - 1] == ' ') letters += QChar(key[i]);
    QFont f = p.font();
    f.setPixelSize(10);
    p.setFont(f);
    p.drawText(QRectF(0, 0, kCell, kCell), Qt::AlignCenter, letters);
  }
  // The painter must let go of the image before its pixels are inverted and it is returned.
  p.end();
  // The chosen tool's cell is inverted.
  if (highlighted) img.invertPixels();
  return img;
}

// The tool's name, followed by its key in brackets if it has one. An empty result tells
// GetHelpString to show no tooltip.
std::string ToolTipText(int32_t id) {
  std::string text = ToolHelpKey(id);
  if (text.empty()) return text;
  if (const char32_t key = OutlineToolKey(id)) {
    text += " (";
    text += static_cast<char>(key);
    text += ")";
  }
  return text;
}

// May be called any number of times and from several threads; the methods are set once.
void InstallPaletteClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

// Kept apart from Windows(), since loops over that list expect a palette window with a grid.
static Obj& LayerPalette() {
  static Obj palette = nullptr;
  return palette;
}

// Can be called again: the windows are made only while the list is empty, so after FreeToolWindows
// a new set is built. Each call makes the selection tool current again.
void NewToolWindows() {
  InstallPaletteClasses();
  MakeToolSingletons();
  if (Windows().empty()) {
    const struct {
      int16_t id;
      const char* type;
    } made[] = {{128, "OutlineView"}, {129, "BitmapView"}};
    for (auto m : made) {
      Obj w = Send<sel::NewToolWindow_t>(kClass_VNToolWindow, m.id);
      SetField<uint16_t>(w->data, kWinShown, 1);
      // Without its type a window would match no key view in ToolWinReceive and would never come
      // forward.
      Send<sel::SetKeyViewType_t>(w, NameOf(m.type));
      Windows().push_back(w);
    }
  }
  // The layers palette, shown beside the outline palette.
  if (!LayerPalette()) LayerPalette() = NewLayerWindows();
  // Remembers that the quit handler is connected, so repeated calls do not connect it twice. It
  // stays false while there is no application object, and a later call can still connect.
  static bool quitting = false;
  if (!quitting && QCoreApplication::instance()) {
    quitting = true;
    // At the end of the run the palettes go before the application does.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { FreeToolWindows(); });
  }
  // The palettes exist by now and hear of this tool through the blackboard.
  if (Obj select = ToolOfId(kToolIdSelect)) Send<sel::AAppSetTool_t>(ApplicationObject(), select);
  // Each palette shows the current tool's cell when it has one.
  for (Obj w : Windows())
    if (Obj p = ToolWinPalette(w)) PaletteToolChanged(p, CurToolFactName(), PeekFact(CurToolFactName()));
}

const std::vector<Obj>& ToolWindows() { return Windows(); }

void FreeToolWindows() {
  std::vector<Obj> windows;
  // The list is emptied before anything is freed, so code that runs during the teardown finds no
  // half-freed window in it, and a second call does nothing.
  windows.swap(Windows());
  for (Obj w : windows) {
    BBRequestRemove(AppBaseBlackBoard(), NameOf("ToolWinVisible"), w);
    BBRequestRemove(AppBaseBlackBoard(), NameOf("KeyViewType"), w);
    // Another receiver could otherwise read a fact that still names the freed window. Each step
    // catches its own failure, so the remaining windows are freed all the same.
    if (PeekFact(NameOf("ToolWin")) == w) CatchFailure([] { PostFact(NameOf("ToolWin"), nullptr); });
    CatchFailure([&] { ObjectFree(w); });
  }
  // The layers palette is taken out of its slot first for the same reason, which also lets
  // NewToolWindows make a new one.
  if (Obj layers = std::exchange(LayerPalette(), nullptr)) {
    if (PeekFact(NameOf("LayerWin")) == layers) CatchFailure([] { PostFact(NameOf("LayerWin"), nullptr); });
    CatchFailure([&] { ObjectFree(layers); });
  }
}
Obj ToolWinPalette(Obj w) { return GetObjField(w->data, kWinPalette); }
// Cells were added row by row, so the index is row times columns plus column; in resource 129,
// index 2 is the first cell of the second row. Out of range gives null.
Obj PaletteCellAt(Obj p, int32_t index) {
  Obj subs = Send<sel::MViewGetSubviews_t>(p);
  return subs && index >= 0 && index < MListSize(subs) ? MListAt(subs, index) : nullptr;
}
Obj PaletteHighlighted(Obj p) { return Hilite(p); }
int16_t ToolViewId(Obj c) { return CellId(c); }
bool ToolViewHighlighted(Obj c) { return GetField<uint16_t>(c->data, kCellHilite) != 0; }

}  // namespace kip
