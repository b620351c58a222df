// MetricTool: selecting and dragging the metrics of the glyph line's
// selected glyph.
#include "kip/tools/metric_tool.h"

#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "kip/app/preferences.h"
#include "kip/metrics/metrics_line.h"
#include "kip/model/char_ops.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/platform/cursor.h"
#include "kip/platform/responder.h"
#include "kip/platform/view.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/tag_dict.h"
#include "kip/tools/tools.h"
#include "kip/views/glyph_preview.h"
#include "kip/views/metrics_table.h"
#include "kip/views/metrics_window.h"

namespace kip {
namespace {

// The part being dragged. Zero means none, and both Feedback and End then leave the glyph alone.
constexpr int32_t kBody = 0x100, kLeft = 0x200, kRight = 0x400, kKern = 0x800;

struct Drag {
  MetricDragState s;
  MetricColumn column;
  // Character number of the glyph before the dragged one, the first half of a kerning pair. It
  // stays -1 for the first glyph on the line.
  int32_t previousNumber = -1;
  Fixed origin = 0;  // x of the glyph's origin in the line
  FixRect ink{};     // the ink box at the origin
  bool empty = false;
  double start = 0;
  // Handles are kept in place of pointers because the window may close during a drag. WindowOf and
  // LineOf look them up anew, and their callers check for null.
  uint32_t window = 0, line = 0;
  bool vertical = false;
};
Drag gDrag;
std::function<double()> gClock;

// Seconds from the replaceable clock if one is set, otherwise from the steady clock, which changes
// to the system time do not disturb.
double Now() {
  if (gClock) return gClock();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Obj WindowOf() { return ObjectFromHandle(gDrag.window); }
Obj LineOf() { return ObjectFromHandle(gDrag.line); }

// Pixels in glyph units at the line's zoom.
Fixed Pixels(Obj line, double pixels) {
  // The floor on the scale prevents a division by zero, and the cap of 30000 keeps the result
  // inside a Fixed. At zoom 0.5, 4 pixels are 8 units.
  const double scale = std::max(MetricsOLViewScale(line), 1e-3);
  return DoubleToFixed(std::min(pixels / scale, 30000.0));
}

Fixed Sat(int64_t v) { return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The glyph's ink box as the line shows it, at its origin.  In vertical
// mode the line turns each glyph a quarter counter-clockwise about its
// origin after moving it down by its vertical top: glyph (x, y) shows at
// (origin + top - y, x).
FixRect InkAt(Obj ch, Fixed origin, Fixed advance, Obj font, bool vertical, bool* empty) {
  FixRect b = kFixRectEmpty;
  CharGetBBox(ch, &b);
  *empty = b.left > b.right;
  if (*empty) {
    // A glyph without ink gets a box as wide as its advance and as high as the font, so that it
    // can still be clicked. This box is not turned in vertical mode.
    b = FixRect{0, -TagDictGetMReal(font, tag::descent), advance, TagDictGetMReal(font, tag::ascent)};
    return FixRect{Sat(int64_t{b.left} + origin), b.bottom, Sat(int64_t{b.right} + origin), b.top};
  }
  if (vertical) {
    // With origin 100, vertical top 800 and ink from (50, 0) to (450, 700), the box runs from x
    // 200 to 900 and from y 50 to 450. The glyph's top becomes the left edge because x falls as y
    // rises.
    const int64_t top = CharVertTop(ch);
    return FixRect{Sat(origin + top - b.top), b.left, Sat(origin + top - b.bottom), b.right};
  }
  return FixRect{Sat(int64_t{b.left} + origin), b.bottom, Sat(int64_t{b.right} + origin), b.top};
}

bool BodyContains(Obj ch, Fixed origin, bool vertical, const FixPoint& p) {
  // QTransform applies the call made last first: the point moves down by the vertical top, turns a
  // quarter, then shifts to the origin. That is the mapping InkAt uses, and the two must stay in
  // step or the box test and the outline test would disagree.
  QTransform t;
  t.translate(FixedToDouble(origin), 0);
  if (vertical) {
    t.rotate(90);
    t.translate(0, -FixedToDouble(CharVertTop(ch)));
  }
  return CharOutlineDevicePath(ch, t).contains(QPointF(FixedToDouble(p.x), FixedToDouble(p.y)));
}

// The selection packs the column in the high 16 bits and the row in the low 16. The cast to
// int16_t restores the sign, so 0xFFFF reads as column -1; 0x00030001 is column 3, row 1.
int32_t SelColumn(Obj w) { return static_cast<int16_t>(static_cast<uint32_t>(MetricsWinSelection(w)) >> 16); }
int32_t SelRow(Obj w) { return MetricsWinSelection(w) & 0xFFFF; }

void Begin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  // A fresh state first, so that an early return below leaves kind at 0 and the rest of the drag
  // does nothing.
  gDrag = Drag{};
  gDrag.s.slop = true;
  gDrag.start = Now();
  SendAs<sel::ToolBegin_t>(kClass_ControlTool, t, x, y, context, clicks);
  Obj line = MetricsTrackingLine();
  Obj w = MetricsOLViewWindow(line);
  if (!w) return;
  gDrag.s.snap = (MetricsOLViewFlags(line) & 0x10) != 0;
  gDrag.window = ObjectHandle(w);
  gDrag.line = ObjectHandle(line);
  Obj list = MetricsWinGlyphList(w);
  const int32_t n = list ? MListSize(list) : 0;
  if (n == 0) return;
  Obj font = MetricsWinFont(w);
  Obj table = MetricsWinGetAView(w, 1);
  const bool kerning = MetricsWinUsesKerning(w);
  gDrag.vertical = MetricsWinVertical(w);
  const bool linesOff = !(MetricsOLViewFlags(line) & 0x8);
  const FixPoint p{x, y};
  FixRect vis{0, 0, 0, 0};
  Send<sel::MViewGetVisibleRect_t>(line, &vis);
  const int32_t oldColumn = SelColumn(w), oldRow = SelRow(w);
  int32_t hitColumn = -1, kind = 0;
  // The selected glyph's handles.
  if (oldColumn >= 0 && oldColumn < n && oldRow != static_cast<int32_t>(kNoRow)) {
    Obj ch = MListAt(list, oldColumn);
    const Fixed origin = MetricsOLViewGlyphX(line, oldColumn);
    const Fixed advance = MetricsGlyphAdvance(ch, gDrag.vertical);
    // The handles are 4 pixels wide on either side at any zoom, and 11 pixels is the margin at the
    // top and bottom edges.
    const Fixed tolX = Pixels(line, 4), tolY = Pixels(line, 11);
    // When linesOff is set, a handle can be taken only more than 11 pixels inside the visible top
    // and bottom. Otherwise any height will do.
    const bool inside = !linesOff || (p.y < vis.top - tolY && p.y > vis.bottom + tolY);
    if (ch && inside) {
      const Fixed dl = std::abs(p.x - origin), dr = std::abs(p.x - (origin + advance));
      // The nearest handle wins, and the left line keeps a tie with the right because that test is
      // strict.
      Fixed best = tolX + 1;
      if (dl <= tolX) {
        kind = kLeft;
        best = dl;
      }
      if (dr <= tolX && dr < best) {
        kind = kRight;
        best = dr;
      }
      // Kerning needs a glyph before this one and a point clear of the right line. It does win a
      // tie with the left: with tolerance 8 and advance 20, a point 5 from the origin is also 5
      // from the middle, and kerning is taken.
      if (dr > tolX && oldColumn > 0 && kerning) {
        const Fixed dk = std::abs(p.x - (origin + advance / 2));
        if (dk <= tolX && dk <= best) kind = kKern;
      }
      if (kind) hitColumn = oldColumn;
    }
  }
  // Else the first glyph under the point.
  if (!kind) {
    for (int32_t i = 0; i < n; ++i) {
      Obj ch = MListAt(list, i);
      if (!ch) continue;
      const Fixed origin = MetricsOLViewGlyphX(line, i);
      // Relies on glyph origins rising along the line, so nothing after the first one past the
      // right edge can be visible.
      if (origin > vis.right) break;
      bool empty = false;
      const FixRect ink = InkAt(ch, origin, MetricsGlyphAdvance(ch, gDrag.vertical), font, gDrag.vertical, &empty);
      // The cheap box test comes first. Only a point inside the box is tried against the outline,
      // so a click on white space between strokes does not take the glyph.
      if (!FixRectContainsPoint(ink, p.x, p.y)) continue;
      if (empty || BodyContains(ch, origin, gDrag.vertical, p)) {
        hitColumn = i;
        kind = kBody;
        break;
      }
    }
  }
  if (hitColumn < 0) {
    // A click on nothing drops the selected row but keeps the column. Kind stays 0, so no drag
    // follows.
    if (oldColumn >= 0 && oldRow != static_cast<int32_t>(kNoRow))
      MetricsWinSetSelection(w, static_cast<int32_t>((static_cast<uint32_t>(oldColumn) << 16) | kNoRow));
    return;
  }
  gDrag.s.column = hitColumn;
  // These are the values at the press. Feedback adds its offset to them each time and never to its
  // own last result.
  if (table) Send<sel::MetricsGetData_t>(table, hitColumn, &gDrag.column);
  if (hitColumn > 0) gDrag.previousNumber = TagDictGetLong(MListAt(list, hitColumn - 1), tag::charNum);
  gDrag.origin = MetricsOLViewGlyphX(line, hitColumn);
  gDrag.ink = InkAt(MListAt(list, hitColumn), gDrag.origin, gDrag.column.advance, font, gDrag.vertical, &gDrag.empty);
  uint32_t flags = linesOff ? 0x1000u : 0u;
  const uint16_t mods = static_cast<uint16_t>(ToolModifiers(t));
  switch (kind) {
    case kKern:
      flags |= 0x1042 | (gDrag.empty ? 0 : 0x84);
      break;
    case kLeft:
    case kRight:
      flags |= 1 | (gDrag.empty ? 0 : 4);
      break;
    case kBody: {
      // The table's column follows the selection.
      if (table) {
        // Shifts the table by as many columns as the selection moved, so the new column appears
        // where the old one was.
        Fixed x0 = MetricsTableSelectedX(table) + (hitColumn - oldColumn) * kMetricColumnWidth * kFixedOne;
        if ((mods & kModAlt) || oldColumn < 0) {
          // The column centred on the glyph's origin: the line starts at the
          // window's left, the table 59 pixels right of it.
          const double px = FixedToDouble(gDrag.origin - vis.left) * MetricsOLViewScale(line);
          // A glyph origin 400 pixels into the window gives 400 - 59 - 60 = 281. The clamp keeps
          // the conversion to Fixed in range.
          x0 = DoubleToFixed(std::clamp(px - 59 - 60, -30000.0, 30000.0));
        }
        MetricsTableSetSelectedX(table, x0);
      }
      if (hitColumn != oldColumn || oldRow != 0 || (mods & kModAlt))
        MetricsWinSetSelection(w, static_cast<int32_t>(static_cast<uint32_t>(hitColumn) << 16));
      // An empty glyph has no outline to move, so the click selects it and clearing kind prevents
      // a body drag.
      if (gDrag.empty) {
        flags = hitColumn > 0 ? 3 : 1;
        kind = 0;
      } else {
        flags |= 0x85;
      }
      if (table) Send<sel::ApexViewUpdate_t>(table);
      break;
    }
    default: break;
  }
  gDrag.s.kind = kind;
  gDrag.s.flags = flags;
}

// Returns the offset that puts base + dx on the nearest multiple of the grid step, so the metric
// itself lands on the grid and not the distance dragged. With step 10, base 23 and dx 4, the
// target 27 rounds to 30 and the result is 7.
Fixed SnapDelta(Fixed base, Fixed dx, Obj font) {
  double g = 0;
  {
    // The preference is converted under this font's em scale, and the scope ends right after the
    // conversion.
    FontEmScope scope(font);
    g = EmScaleFromUserDouble(static_cast<Fixed>(PrefGetValue(3)));
  }
  if (!(g > 0) || !std::isfinite(g)) return dx;
  const double target = FixedToDouble(base) + FixedToDouble(dx);
  const double q = target / FixedToDouble(DoubleToFixed(std::min(g, 30000.0)));
  // Rounds the magnitude and then restores the sign, so halves go away from zero on both sides:
  // 2.5 gives 3 and -2.5 gives -3.
  const double snapped = std::copysign(std::floor(std::abs(q) + 0.5), q) * FixedToDouble(DoubleToFixed(std::min(g, 30000.0)));
  return DoubleToFixed(std::clamp(snapped - FixedToDouble(base), -30000.0, 30000.0));
}

// Accepts the limits in either order, because std::clamp is undefined when the lower one exceeds
// the upper. Ink wider than the allowed range can turn them round.
Fixed Clamp(int64_t v, int64_t lo, int64_t hi) { return static_cast<Fixed>(std::clamp(v, std::min(lo, hi), std::max(lo, hi))); }

// Previews the drag: the offset is limited, shown in the line and the table, and recorded for End.
// Nothing in the font changes here.
void Feedback(Obj t, Obj, bool, FixRect* bounds) {
  if (bounds) *bounds = FixRect{0, 0, 0, 0};
  Obj w = WindowOf();
  Obj line = LineOf();
  if (!gDrag.s.kind || !w || !line) return;
  Obj font = MetricsWinFont(w);
  const FixPoint cur = ToolCurrent(t), start = ToolStart(t);
  const uint16_t mods = static_cast<uint16_t>(ToolModifiers(t));
  const bool alt = (mods & kModAlt) != 0, shift = (mods & kModShift) != 0;
  // The difference is taken in 64 bits and held to 30000 units, which leaves room for later sums
  // in a Fixed.
  Fixed dx = static_cast<Fixed>(std::clamp<int64_t>(int64_t{cur.x} - start.x, -30000LL * kFixedOne, 30000LL * kFixedOne));
  Fixed dy = static_cast<Fixed>(std::clamp<int64_t>(int64_t{cur.y} - start.y, -30000LL * kFixedOne, 30000LL * kFixedOne));
  const MetricColumn& c = gDrag.column;
  if (gDrag.s.snap) {
    // The metric that should land on the grid. For the left line the base is 0, so the offset
    // itself is rounded.
    const Fixed base = gDrag.s.kind == kBody ? c.left : gDrag.s.kind == kRight ? c.advance : gDrag.s.kind == kKern ? c.kerning : 0;
    dx = SnapDelta(base, dx, font);
  }
  // Small movements are ignored until the pointer is more than 10 pixels away horizontally or a
  // second has passed, so a click does not nudge the glyph. Meanwhile the last recorded offset
  // stays. Alt skips this wait.
  if (!alt && gDrag.s.slop) {
    if (std::abs(int64_t{cur.x} - start.x) > Pixels(line, 10) || Now() - gDrag.start > 1.0) {
      gDrag.s.slop = false;
    } else {
      dx = gDrag.s.dx;
      dy = gDrag.s.dy;
    }
  }
  const int64_t L = kMetricLimit;
  // The bits in 0xF0 depend on the drag and its modifiers, so they are cleared and set anew at
  // each call.
  uint32_t flags = gDrag.s.flags & ~0xF0u;
  MetricColumn live = c;
  switch (gDrag.s.kind) {
    case kBody:
      // A plain drag moves the outline horizontally, Shift vertically, and Alt both ways. The
      // limits keep the ink within kMetricLimit of the glyph's origin.
      if (shift) dx = 0;
      else dx = Clamp(dx, int64_t{gDrag.origin} - L - gDrag.ink.left, int64_t{gDrag.origin} + L - gDrag.ink.right);
      if (shift || alt) dy = Clamp(dy, -L - gDrag.ink.bottom, L - gDrag.ink.top);
      else dy = 0;
      flags |= 0x80;
      // Moving the outline trades one sidebearing for the other, so the advance stays the same.
      live.left = c.left + dx;
      live.right = c.right - dx;
      break;
    case kLeft:
      dy = 0;
      if (alt) flags |= 0x80;
      flags |= 0x10;
      if (!alt) dx = Clamp(dx, int64_t{gDrag.ink.right} - L - gDrag.origin, int64_t{gDrag.ink.left} + L - gDrag.origin);
      dx = Clamp(dx, int64_t{c.advance} - L, c.advance);  // the advance stays in 0..1000
      // Moving the left line right shortens the advance. From advance 500 and left 50, an offset
      // of 20 gives 480 and 30. With Alt the left stays at 50 and the right sidebearing loses the
      // 20.
      live.advance = c.advance - dx;
      if (alt) live.right = c.right - dx;
      else live.left = c.left - dx;
      break;
    case kRight:
      dy = 0;
      if (alt) flags |= 0x80;
      flags |= 0x20;
      dx = Clamp(dx, -int64_t{c.advance}, L - c.advance);
      // With Alt the outline moves by dx too, so its ink has to stay within the limit as well as
      // the advance.
      if (alt) dx = Clamp(dx, int64_t{gDrag.origin} - L - gDrag.ink.left, int64_t{gDrag.origin} + L - gDrag.ink.right);
      live.advance = c.advance + dx;
      if (alt) live.left = c.left + dx;
      else live.right = c.right + dx;
      break;
    case kKern:
      dy = 0;
      flags |= 0x40 | (gDrag.empty ? 0 : 0x80);
      dx = Clamp(dx, -L - c.kerning, L - c.kerning);
      live.kerning = c.kerning + dx;
      break;
    default: break;
  }
  MetricsOLViewSetFeedback(line, gDrag.s.column, dx, dy, flags);
  if (Obj table = MetricsWinGetAView(w, 1)) {
    Send<sel::MetricsSetData_t>(table, gDrag.s.column, &live);
    Send<sel::MetricsForceUpdate_t>(table);
    Send<sel::ApexViewUpdate_t>(table);
  }
  // End applies exactly these values without computing them again, so they must already be snapped
  // and clamped.
  gDrag.s.dx = dx;
  gDrag.s.dy = dy;
  if (bounds) Send<sel::MViewGetVisibleRect_t>(line, bounds);
}

int32_t End(Obj t, Obj manager) {
  Obj w = WindowOf();
  // Copied out before the reset below, which stops a second End from applying the same move again.
  const Fixed dx = gDrag.s.dx, dy = gDrag.s.dy;
  const int32_t kind = gDrag.s.kind;
  gDrag.s.dx = gDrag.s.dy = 0;
  if (Obj line = LineOf()) MetricsOLViewSetFeedback(line, -1, 0, 0, 0);
  // Without a change the table is still reloaded, because Feedback may have left preview values in
  // it.
  if (!w || !kind || (dx == 0 && dy == 0)) {
    if (w)
      if (Obj table = MetricsWinGetAView(w, 1)) MetricsTableLoad(table);
    return 0;
  }
  Obj ch = gDrag.column.character;
  const bool alt = (ToolModifiers(t) & kModAlt) != 0;
  const bool vertical = gDrag.vertical;
  switch (kind) {
    case kBody: {
      // Screen axes are turned back into glyph axes. In vertical mode a glyph's y runs against the
      // line's x, so a drag 10 to the right becomes a shift of (0, -10).
      const Fixed mx = vertical ? dy : dx, my = vertical ? -dx : dy;
      Matrix m = MatrixFixedIdentity();
      MatrixSetTranslate(&m, mx, my);
      Obj cmd = CharApplyEdit(ch, nullptr, LayerPath(), 0x08000000u, m, kNoJoin, manager, nullptr, 1022);
      if (cmd) {
        // Keeps the command alive for the whole perform, also if that fails.
        HeldRef hold(cmd);
        MetricsInFontHistory(manager, [&] { Send<sel::DMPerformCommand_t>(manager, cmd); });
      }
      break;
    }
    // The minus signs match Feedback, where the advance is c.advance - dx. Alt selects the call
    // that changes the advance instead of the left sidebearing, and has no effect in vertical
    // mode.
    case kLeft:
      // The advance changes by minus the line's move.  Vertically the top
      // (vertOrigin) follows the line and the bottom stays.
      if (vertical) MetricsChangeVerticalTop(manager, ch, -dx);
      else if (alt) MetricsChangeAdvance(manager, ch, -dx, false);
      else MetricsChangeLeft(manager, ch, -dx, false);
      break;
    case kRight:
      if (alt && !vertical) MetricsChangeLeft(manager, ch, dx, false);
      else MetricsChangeAdvance(manager, ch, dx, vertical);
      break;
    case kKern:
      // Unlike the calls above, this passes the new kerning value and not the difference: the
      // value at the press plus the offset.
      MetricsChangeKerning(manager, MetricsKerning(MetricsWinFont(w), vertical), gDrag.previousNumber,
                           gDrag.column.number, gDrag.column.kerning + dx);
      break;
    default: break;
  }
  // Replaces the preview with values read back after the change.
  if (Obj table = MetricsWinGetAView(w, 1)) MetricsTableLoad(table);
  MetricsMenuState(w, false);
  return 1;
}

void Install() {
  // The classes have to exist before methods are set on them. ToolMoved is not set here, so moves
  // go to the inherited method.
  InstallToolClasses();
  const ClassIndex c = kClass_MetricTool;
  SetMethod<sel::ToolBegin_t>(c, &Begin);
  SetMethod<sel::ToolGrafFeedback_t>(c, &Feedback);
  SetMethod<sel::ToolEnd_t>(c, &End);
}

}  // namespace

Obj MakeMetricTool() {
  static std::once_flag once;
  std::call_once(once, &Install);
  Obj tool = MetricsLineTool();
  // An existing metric tool is reused; a tool of another class in that place is replaced by a new
  // one.
  if (tool && ObjectIsKindOf(tool, kClass_MetricTool)) return tool;
  tool = ObjectRetain(NewToolOf(kClass_MetricTool, FindMCursorNamed("arrow")));  // kept for the run
  SetMetricsLineTool(tool);
  return tool;
}

MetricDragState MetricToolState() { return gDrag.s; }

void SetMetricToolClock(std::function<double()> clock) { gClock = std::move(clock); }

}  // namespace kip
