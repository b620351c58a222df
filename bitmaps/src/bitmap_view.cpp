// BitmapView: the bitmap window's editing view.  Draws the strike
// character magnified over its metric lines and outline in two offscreen
// layers, zooms and fits, hands the mouse to the current tool, and takes
// the keys, the selection and clipboard commands and the menus.
#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bitmap_window_internal.h"
#include "kip/app/glyph_lookup.h"
#include "kip/app/menu_receiver.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/app/scrap.h"
#include "kip/bitmaps/bitmap_select.h"
#include "kip/bitmaps/bitmap_view_rules.h"
#include "kip/bitmaps/bitmap_window.h"
#include "kip/model/bitmap.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/platform/application.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/platform/responder.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/bitmap_view_queries.h"
#include "kip/views/document_view.h"
#include "kip/views/font_window.h"
#include "kip/views/glyph_preview.h"
#include "kip/views/outline_interaction.h"
#include "kip/views/outline_view.h"
#include "kip/views/tool_protocol.h"

namespace kip {

using namespace bmwin;

namespace {

// BitmapView, after VNView's fields.
constexpr size_t kFontBB = 108, kOutline = 112, kBmChar = 116, kWork = 120, kPointSize = 124, kFitScale = 128,
                 kBitsCanvas = 132, kBackCanvas = 136, kTool = 140, kSavedTool = 144, kDirty = 148, kBufOrigin = 152,
                 kBufScale = 160, kBufRect = 168, kInfo = 184, kLock = 188, kShowMetrics = 192, kShowOutline = 193,
                 kRegistered = 196;
constexpr uint32_t kDirtyBack = 1, kDirtyBits = 2;
// Both layers were shifted by a scroll: only the strips scrolled into view
// (kept per view in Stale()) are drawn again, unless a whole layer is
// dirty anyway.
constexpr uint32_t kDirtyStrips = 0x100;
constexpr uint32_t kRegApp = 1, kRegSelection = 2, kRegDict = 4;

// The bitmap palette's tools by id.
constexpr int32_t kIdLine = 128, kIdPencil = 129, kIdEraser = 130, kIdMarquee = 131, kIdMarqueeMove = 132,
                  kIdTranspose = 133, kIdRuler = 134, kIdZoomIn = 135, kIdHand = 136, kIdZoomOut = 1135;
constexpr int32_t kKeyTools[8] = {kIdLine, kIdHand, kIdPencil, kIdEraser, kIdMarquee, kIdTranspose, kIdRuler, kIdZoomIn};

uint32_t U(Obj v, size_t off) { return GetField<uint32_t>(v->data, off); }
void SetU(Obj v, size_t off, uint32_t x) { SetField<uint32_t>(v->data, off, x); }
void SetDirty(Obj v, uint32_t bits) { SetU(v, kDirty, U(v, kDirty) | bits); }
void SetReg(Obj v, uint32_t set, uint32_t clear = 0) { SetU(v, kRegistered, (U(v, kRegistered) | set) & ~clear); }

Obj Bits(Obj c) {
  Obj b = c && TagDictKnown(c, tag::bits) ? TagDictGet(c, tag::bits) : nullptr;
  return b && ObjectIsKindOf(b, kClass_Bitmap) ? b : nullptr;
}
Obj Floating(Obj c) {
  Obj f = c && TagDictKnown(c, tag::pasteBits) ? TagDictGet(c, tag::pasteBits) : nullptr;
  return f && ObjectIsKindOf(f, kClass_Bitmap) ? f : nullptr;
}
Obj StrikeOf(Obj c) { return c ? TagDictGet(c, tag::font) : nullptr; }
Fixed Tag(Obj o, uint16_t t) { return o && TagDictKnown(o, t) ? TagDictGetMReal(o, t) : 0; }

FixRect VisibleRect(Obj v) {
  FixRect r;
  if (!Send<sel::MViewGetVisibleRect_t>(v, &r)) return FixRect{0, 0, 0, 0};
  return r;
}
Fixed ScaleOf(Obj v) {
  Fixed cur = kFixedOne;
  Send<sel::ApexViewGetScale_t>(v, nullptr, &cur, nullptr, nullptr);
  return cur;
}

template <typename F>
void Saved(F&& body) {
  PortSave();
  try {
    body();
  } catch (...) {
    PortRestore();
    throw;
  }
  PortRestore();
}
template <typename F>
void Focused(Obj v, F&& body) {
  Send<sel::MViewFocus_t>(v);
  try {
    body();
  } catch (...) {
    Send<sel::MViewUnfocus_t>(v);
    throw;
  }
  Send<sel::MViewUnfocus_t>(v);
}

Obj CurTool() { return PeekFact(CurToolFactName()); }
void SetAppTool(Obj tool) {
  if (tool) Send<sel::AAppSetTool_t>(ApplicationObject(), tool);
}
uint16_t Mods() { return AppModifiers(); }

MMenu* Menu() { return ActiveMenu(); }
int32_t MenuValue700() {
  MMenu* m = Menu();
  return m ? m->GetValue(700) : BMZoomMenuIndex(kFixedOne);
}
void SetMenuValue700(int32_t i) {
  if (MMenu* m = Menu(); m && i >= 0) m->SetValue(700, i);
}

// ---- layers ----
// The mapping from view units to the device pixels of the port's current
// canvas.
QTransform DeviceTransform() {
  FixPoint a, x, y;
  PortUserToDevice(0, 0, &a);
  PortUserToDevice(kFixedOne, 0, &x);
  PortUserToDevice(0, kFixedOne, &y);
  return QTransform(FixedToDouble(x.x - a.x), FixedToDouble(x.y - a.y), FixedToDouble(y.x - a.x),
                    FixedToDouble(y.y - a.y), FixedToDouble(a.x), FixedToDouble(a.y));
}
QRect DeviceRect(const QTransform& t, double l, double b, double r, double top) {
  const QRectF d = t.mapRect(QRectF(QPointF(l, b), QPointF(r, top)).normalized());
  return QRect(QPoint(static_cast<int>(std::lround(d.left())), static_cast<int>(std::lround(d.top()))),
               QPoint(static_cast<int>(std::lround(d.right())) - 1, static_cast<int>(std::lround(d.bottom())) - 1));
}

// The strips of each view that a scroll has uncovered since its layers
// were last drawn, in view units.
std::map<uint32_t, std::vector<FixRect>>& Stale() {
  static std::map<uint32_t, std::vector<FixRect>> stale;
  return stale;
}
std::vector<FixRect> TakeStale(Obj v) {
  std::vector<FixRect> out;
  auto it = Stale().find(ObjectHandle(v));
  if (it != Stale().end()) {
    out.swap(it->second);
    Stale().erase(it);
  }
  SetU(v, kDirty, U(v, kDirty) & ~kDirtyStrips);
  return out;
}

// Scrolling (only the origin moves, no window resize under way): both
// layers keep their pixels, moved with the view, and only the strips that
// come into view are drawn again.  A move that is not a whole number of
// device pixels, or that uncovers everything, redraws both layers.
bool ShiftLayers(Obj v, const FixPoint& from, const FixPoint& to) {
  const FixPoint s = GetField<FixPoint>(v->data, kBufScale);
  const FixRect r = GetField<FixRect>(v->data, kBufRect);
  if (s.x <= 0 || s.y <= 0 || r.right <= 0 || r.top <= 0) return false;
  const int64_t dx = int64_t{to.x} - from.x, dy = int64_t{to.y} - from.y;
  if (dx == 0 && dy == 0) return true;
  // Device pixels of the move, whole numbers only.
  const int64_t px = dx * s.x, py = dy * s.y;  // 32.32
  if ((px & 0xFFFFFFFFLL) != 0 || (py & 0xFFFFFFFFLL) != 0) return false;
  const int64_t w = (int64_t{r.right} << 16) / s.x, h = (int64_t{r.top} << 16) / s.y;  // view units, 16.16
  if (std::abs(dx) >= w || std::abs(dy) >= h) return false;
  for (size_t off : {kBitsCanvas, kBackCanvas})
    Send<sel::MCanvasShiftBits_t>(O(v, off), static_cast<Fixed>(-dx), static_cast<Fixed>(-dy), false);
  // The new visible area's strips on the side it moved to.
  const Fixed l = to.x, b = to.y, rt = static_cast<Fixed>(to.x + w), tp = static_cast<Fixed>(to.y + h);
  std::vector<FixRect>& stale = Stale()[ObjectHandle(v)];
  if (dx > 0) stale.push_back(FixRect{static_cast<Fixed>(rt - dx), b, rt, tp});
  if (dx < 0) stale.push_back(FixRect{l, b, static_cast<Fixed>(l - dx), tp});
  if (dy > 0) stale.push_back(FixRect{l, static_cast<Fixed>(tp - dy), rt, tp});
  if (dy < 0) stale.push_back(FixRect{l, b, rt, static_cast<Fixed>(b - dy)});
  SetU(v, kDirty, U(v, kDirty) | kDirtyStrips);
  return true;
}

// Keeps both layers as large as the visible area, with its bottom-left
// corner as origin and the view's scale.
bool SetBuffers(Obj v, const FixPoint* origin, const FixPoint* scale, const FixPoint* size) {
  const bool scrollOnly = origin && !scale && !size && O(v, kBitsCanvas) && O(v, kBackCanvas) && !WindowResizing();
  if (!scrollOnly || !ShiftLayers(v, GetField<FixPoint>(v->data, kBufOrigin), *origin))
    SetDirty(v, kDirtyBack | kDirtyBits);
  if (origin) SetField<FixPoint>(v->data, kBufOrigin, *origin);
  if (scale) SetField<FixPoint>(v->data, kBufScale, *scale);
  if (size) SetField<FixRect>(v->data, kBufRect, FixRect{0, 0, size->x, size->y});
  const FixPoint o = GetField<FixPoint>(v->data, kBufOrigin), s = GetField<FixPoint>(v->data, kBufScale);
  const FixRect r = GetField<FixRect>(v->data, kBufRect);
  if (size) {
    Hold(v, kBitsCanvas, nullptr);
    Hold(v, kBackCanvas, nullptr);
    if (r.right <= 0 || r.top <= 0) return true;
    // Made while the view is focused: the layers draw in colour when the
    // window does.
    const bool focused = Send<sel::MViewFocus_t>(v);
    const CaughtFailure f = CatchFailure([&] {
      for (size_t off : {kBitsCanvas, kBackCanvas}) {
        Obj c = Send<sel::NewOSCanvasFromParms_t>(kClass_OffscreenCanvas, o.x, o.y, s.x, s.y, r);
        Hold(v, off, c);
      }
    });
    if (focused) Send<sel::MViewUnfocus_t>(v);
    if (f.failed) {
      Hold(v, kBitsCanvas, nullptr);
      Hold(v, kBackCanvas, nullptr);
      RaiseFailure(f.code, f.value);
    }
    return true;
  }
  Obj bits = O(v, kBitsCanvas), back = O(v, kBackCanvas);
  if (!bits || !back) return false;
  for (Obj c : {bits, back}) Send<sel::MCanvasSetParms_t>(c, o.x, o.y, s.x, s.y, r, r);
  return true;
}

void SyncBuffers(Obj v) {
  const FixRect vis = VisibleRect(v);
  const Fixed s = ScaleOf(v);
  const double w = std::max(0.0, FixedToDouble(vis.right - vis.left) * FixedToDouble(s));
  const double h = std::max(0.0, FixedToDouble(vis.top - vis.bottom) * FixedToDouble(s));
  const FixPoint size{DoubleToFixed(std::min(32767.0, std::ceil(w - 1e-6))),
                      DoubleToFixed(std::min(32767.0, std::ceil(h - 1e-6)))};
  const FixPoint origin{vis.left, vis.bottom}, scale{s, s};
  const FixPoint oo = GetField<FixPoint>(v->data, kBufOrigin), os = GetField<FixPoint>(v->data, kBufScale);
  const FixRect r = GetField<FixRect>(v->data, kBufRect);
  const bool have = O(v, kBitsCanvas) && O(v, kBackCanvas);
  if (!have || r.right != size.x || r.top != size.y || os.x != s) {
    if (size.x <= 0 || size.y <= 0) return;
    if (!SetBuffers(v, &origin, &scale, &size)) RaiseFailure(kFailNoMemory, 0);
  } else if (oo.x != origin.x || oo.y != origin.y) {
    SetBuffers(v, &origin, nullptr, nullptr);
  }
}

QColor Grey(double level) {
  const int g = static_cast<int>(std::lround(level * 255));
  return QColor(g, g, g);
}

// The background layer: white, the metric lines and the outline in grey.
void DrawBackground(Obj v, QPainter* p, const QTransform& t, const FixRect& r) {
  const QRect all = DeviceRect(t, FixedToDouble(r.left), FixedToDouble(r.bottom), FixedToDouble(r.right),
                               FixedToDouble(r.top));
  p->fillRect(all, Qt::white);
  Obj c = O(v, kBmChar);
  Obj strike = StrikeOf(c);
  const QPen pen(Grey(0.5), 0);
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setPen(pen);
  const FixRect vis = VisibleRect(v);
  const double vl = FixedToDouble(vis.left), vr = FixedToDouble(vis.right), vb = FixedToDouble(vis.bottom),
               vt = FixedToDouble(vis.top);
  auto hline = [&](double y) { p->drawLine(t.map(QPointF(vl, y)), t.map(QPointF(vr, y))); };
  auto vline = [&](double x, double y0, double y1) { p->drawLine(t.map(QPointF(x, y0)), t.map(QPointF(x, y1))); };
  if (U(v, kShowMetrics) & 0xFF && strike) {
    vline(0, vb, vt);
    vline(FixedToDouble(Tag(c, tag::width)), vb, vt);
    const double maxA = FixedToDouble(Tag(strike, tag::maxAscent)), maxD = FixedToDouble(Tag(strike, tag::maxDescent));
    for (double y : {-maxD, -FixedToDouble(Tag(strike, tag::descent)), 0.0, FixedToDouble(Tag(strike, tag::ascent)),
                     maxA})
      hline(y);
    const double size = static_cast<double>(TagDictGetLong(strike, tag::em));
    for (double x : {-8 * size, 8 * size})
      if (x >= vl && x <= vr) vline(x, maxA, -maxD);
  }
  Obj outline = O(v, kOutline);
  if (!(GetField<uint8_t>(v->data, kShowOutline)) || !outline || !strike) return;
  Obj of = TagDictGet(outline, tag::font);
  const Fixed em = Tag(of, tag::em);
  if (em <= 0) return;
  const double s = FixedToDouble(Tag(strike, tag::em)) / FixedToDouble(em);
  const QPainterPath path = CharOutlineDevicePath(outline, QTransform::fromScale(s, s) * t);
  p->strokePath(path, pen);
}

// Ink cells of bitmap b inside r (view units).
void DrawInk(QPainter* p, const QTransform& t, Obj b, const FixRect& r, FixRect* pixels) {
  FixRect box = kFixRectEmpty;
  BMGetBBox(b, &box, false, true);
  if (pixels) *pixels = box;
  if (BitmapRectEmpty(box)) return;
  const int32_t x0 = std::max(int32_t{FixedRound(box.left)}, int32_t{FixedTrunc(r.left)} - 1);
  const int32_t x1 = std::min(int32_t{FixedRound(box.right)}, int32_t{FixedTrunc(r.right)} + 1);
  const int32_t y0 = std::max(int32_t{FixedRound(box.bottom)}, int32_t{FixedTrunc(r.bottom)} - 1);
  const int32_t y1 = std::min(int32_t{FixedRound(box.top)}, int32_t{FixedTrunc(r.top)} + 1);
  if (x0 > x1 || y0 > y1) return;
  for (int32_t y = y0; y <= y1; ++y) {
    int32_t run = -1;
    for (int32_t x = x0; x <= x1 + 1; ++x) {
      const bool ink = x <= x1 && BMTestPixel(b, FixPoint{FixedFromInt(x), FixedFromInt(y)}, false, true);
      if (ink && run < 0) run = x;
      if (!ink && run >= 0) {
        p->fillRect(DeviceRect(t, run, y, x, y + 1), Qt::black);
        run = -1;
      }
    }
  }
}

// Lines one pixel apart over the rectangle (whole pixels, right and top
// exclusive) in the colour.
void DrawGrid(QPainter* p, const QTransform& t, const FixRect& area, const FixRect& r, const QColor& colour) {
  const int32_t l = std::max(int32_t{FixedRound(area.left)}, int32_t{FixedTrunc(r.left)} - 1);
  const int32_t rt = std::min(int32_t{FixedRound(area.right)}, int32_t{FixedTrunc(r.right)} + 2);
  const int32_t b = std::max(int32_t{FixedRound(area.bottom)}, int32_t{FixedTrunc(r.bottom)} - 1);
  const int32_t tp = std::min(int32_t{FixedRound(area.top)}, int32_t{FixedTrunc(r.top)} + 2);
  if (l > rt || b > tp) return;
  p->setPen(QPen(colour, 0));
  for (int32_t x = l; x <= rt; ++x) {
    const QRect d = DeviceRect(t, x, b, x, tp);
    p->drawLine(d.left(), d.top(), d.left(), d.bottom() + 1);
  }
  for (int32_t y = b; y <= tp; ++y) {
    const QRect d = DeviceRect(t, l, y, rt, y);
    p->drawLine(d.left(), d.top(), d.right() + 1, d.top());
  }
}

void DrawBitsLayer(Obj v, QPainter* p, const QTransform& t, const FixRect& r, Obj bits, Obj floating) {
  p->setRenderHint(QPainter::Antialiasing, false);
  p->fillRect(DeviceRect(t, FixedToDouble(r.left), FixedToDouble(r.bottom), FixedToDouble(r.right),
                         FixedToDouble(r.top)),
              Qt::white);
  Obj c = O(v, kBmChar);
  Obj b = bits ? bits : Bits(c);
  const bool grid = static_cast<Fixed>(U(v, kFitScale)) > 2 * kFixedOne;
  FixRect sel = kFixRectEmpty;
  if (b) {
    BMGetSelectedRect(b, &sel);
    FixRect px;
    DrawInk(p, t, b, r, &px);
    if (grid && !BitmapRectEmpty(px)) DrawGrid(p, t, FixRect{px.left, px.bottom, px.right + kFixedOne, px.top + kFixedOne}, r, Qt::white);
  }
  if (!BitmapRectEmpty(sel)) {
    sel.right += kFixedOne;
    sel.top += kFixedOne;
  }
  Obj g = floating ? floating : Floating(c);
  if (g) {
    FixRect px;
    DrawInk(p, t, g, r, &px);
    sel = BitmapRectEmpty(px) ? kFixRectEmpty : FixRect{px.left, px.bottom, px.right + kFixedOne, px.top + kFixedOne};
  }
  if (BitmapRectEmpty(sel)) return;
  if (!grid) {
    p->setPen(QPen(Grey(0.5), 0));
    const QRect d = DeviceRect(t, FixedToDouble(sel.left), FixedToDouble(sel.bottom), FixedToDouble(sel.right),
                               FixedToDouble(sel.top));
    p->drawRect(d);
  } else {
    DrawGrid(p, t, sel, r, Qt::black);
  }
}

// Draws into the canvas the port shows through the painter of that canvas.
template <typename F>
void Paint(Obj canvas, F&& body) {
  Saved([&] {
    PortSetCanvas(canvas);
    PortSync();
    QPainter* p = CanvasPainter(canvas);
    if (!p) return;
    p->save();
    try {
      body(p, DeviceTransform());
    } catch (...) {
      p->restore();
      throw;
    }
    p->restore();
  });
}

void ShowBits(Obj v, Obj bits, Obj floating, bool feedback) {
  if (bits)
    SetObjField(v->data, kWork, bits);
  else
    bits = O(v, kWork);
  SyncBuffers(v);
  FixRect r = VisibleRect(v);
  r = FixRect{FixedFromInt(int32_t{FixedTrunc(r.left)} - 2), FixedFromInt(int32_t{FixedTrunc(r.bottom)} - 2),
              FixedFromInt(int32_t{FixedTrunc(r.right)} + 2), FixedFromInt(int32_t{FixedTrunc(r.top)} + 2)};
  Focused(v, [&] {
    PortSync();
    Obj back = O(v, kBackCanvas), bc = O(v, kBitsCanvas);
    uint32_t dirty = U(v, kDirty);
    const std::vector<FixRect> strips = (dirty & kDirtyStrips) ? TakeStale(v) : std::vector<FixRect>();
    dirty &= ~kDirtyStrips;
    // A layer is drawn whole when it is dirty, else only in the strips a
    // scroll uncovered (each grown by a pixel, clipped to itself).
    auto draw = [&](Obj canvas, bool whole, auto&& body) {
      if (!canvas) return;
      if (whole) {
        Paint(canvas, [&](QPainter* p, const QTransform& t) { body(p, t, r); });
        return;
      }
      for (const FixRect& st : strips) {
        const FixRect g{st.left - kFixedOne, st.bottom - kFixedOne, st.right + kFixedOne, st.top + kFixedOne};
        Paint(canvas, [&](QPainter* p, const QTransform& t) {
          p->setClipRect(DeviceRect(t, FixedToDouble(g.left), FixedToDouble(g.bottom), FixedToDouble(g.right),
                                    FixedToDouble(g.top)));
          body(p, t, g);
        });
      }
    };
    draw(back, (dirty & kDirtyBack) != 0,
         [&](QPainter* p, const QTransform& t, const FixRect& area) { DrawBackground(v, p, t, area); });
    dirty &= ~kDirtyBack;
    draw(bc, (dirty & kDirtyBits) != 0, [&](QPainter* p, const QTransform& t, const FixRect& area) {
      DrawBitsLayer(v, p, t, area, bits, floating);
    });
    dirty &= ~kDirtyBits;
    SetU(v, kDirty, dirty);
    if (back && bc) Send<sel::MCanvasCopy_t>(back, bc, r, r.left, r.bottom, 2);
    if (feedback && bc) {
      if (Obj tool = O(v, kTool)) {
        Saved([&] {
          PortSetCanvas(bc);
          PortSync();
          FixRect area = r;
          ToolAskGrafFeedback(tool, DVGetDocMan(v), false, &area);
          if (!BitmapRectEmpty(area)) FixRectUnion(r, area, &r);
        });
      }
    }
    if (bc) {
      Obj port = PortGetCanvas();
      if (port && port != bc) Send<sel::MCanvasCopy_t>(bc, port, r, r.left, r.bottom, 0);
    }
  });
}

void MouseMoving(Obj v, int16_t kind, Fixed x, Fixed y);

// A scroll: the layers were shifted (AVCoordsChanged); the strips it
// uncovered are drawn and shown, and with no button held the hover runs
// again where the mouse now is over the view.
int32_t ScrollUpdate(Obj v, Fixed dx, Fixed dy) {
  if (dx == 0 && dy == 0) return 0;
  ShowBits(v, nullptr, nullptr, false);
  if (Obj w = Send<sel::MViewGetWindow_t>(v); w && WindowHost(w)) {
    FixPoint m{0, 0};
    const bool held = WindowLastMouse(w, &m) || QApplication::mouseButtons() != Qt::NoButton;
    if (!held) CatchFailure([&] { MouseMoving(v, kMouseMoved, m.x, m.y); });
  }
  return 1;
}

// ---- construction and set-up ----
Obj NewView(ClassIndex cls, Obj outlineChar, Obj bmChar, int16_t size, Obj info, Obj lock) {
  Obj v = NewDocumentView(cls, FixRect{-1023 * kFixedOne, -511 * kFixedOne, 1024 * kFixedOne, 512 * kFixedOne});
  const CaughtFailure f = CatchFailure([&] {
    Send<sel::MViewSetDrawOrigin_t>(v, -1023 * kFixedOne, -511 * kFixedOne);
    for (size_t off : {kFontBB, kOutline, kBmChar, kWork, kBitsCanvas, kBackCanvas, kTool, kSavedTool, kInfo, kLock})
      SetObjField(v->data, off, nullptr);
    Hold(v, kTool, ToolOfId(kIdPencil));
    SetU(v, kDirty, kDirtyBack | kDirtyBits);
    Hold(v, kOutline, outlineChar);
    Hold(v, kBmChar, bmChar);
    SetField<int16_t>(v->data, kPointSize, size);
    SetU(v, kFitScale, static_cast<uint32_t>(kFixedOne));
    Hold(v, kInfo, info);
    Hold(v, kLock, lock);
    SetField<uint8_t>(v->data, kShowMetrics, 1);
    SetField<uint8_t>(v->data, kShowOutline, 1);
    SetU(v, kRegistered, 0);
  });
  if (f.failed) {
    CatchFailure([&] { Send<sel::Free_t>(v); });
    RaiseFailure(f.code, f.value);
  }
  return v;
}

void Setup(Obj v) {
  Obj clip = Send<sel::MViewGetSuperview_t>(v);
  if (clip) {
    const FixRect f = MViewFrame(clip);
    const FixPoint size{f.right - f.left, f.top - f.bottom}, origin{0, 0}, scale{kFixedOne, kFixedOne};
    if (!SetBuffers(v, &origin, &scale, &size)) RaiseFailure(kFailNoMemory, 0);
  }
  BMWinSetFitOnResize(false);
  Send<sel::DoFitInWindow_t>(v, 0, 0);
}

// ---- zoom ----
void GetScale(Obj v, Fixed* mn, Fixed* cur, Fixed* mx, Fixed* factor) {
  SendAs<sel::ApexViewGetScale_t>(kClass_VNView, v, mn, cur, mx, factor);
  if (mn) *mn = kFixedOne;
  if (mx) *mx = 64 * kFixedOne;
  if (factor) *factor = 2 * kFixedOne;
}

void Zoom(Obj v, Fixed scale, Fixed cx, Fixed cy) {
  const Fixed c = ScaleOf(v);
  const Fixed s = BMZoomSnap(scale);
  SetMenuValue700(BMZoomMenuIndex(s));
  if (s == 64 * kFixedOne && c > 0) {
    // Keeps the centre away from the ends of the view's range.
    Obj clip = Send<sel::MViewGetSuperview_t>(v);
    FixRect cv;
    if (clip && Send<sel::MViewGetVisibleRect_t>(clip, &cv)) {
      const Fixed w = cv.right - cv.left;
      const FixRect V = VisibleRect(v), Bd = MViewBounds(v);
      const int32_t q = std::max(1, s / c);
      const int32_t k = static_cast<int32_t>(std::log2(static_cast<double>(q)) + 1);
      const Fixed m = k < 31 ? (w >> k) : 0;
      if (std::abs(int64_t{Bd.left} - cx) < w / 2 && cx < V.left + m) cx = V.left + m;
      if (std::abs(int64_t{Bd.right} - cx) < w / 2 && cx > V.right - m) cx = V.right - m;
    }
  }
  SendAs<sel::ApexViewZoom_t>(kClass_VNView, v, s, cx, cy);
  SetDirty(v, kDirtyBack | kDirtyBits);
  if (Obj tool = O(v, kTool)) Send<sel::MViewSetCursor_t>(v, ToolAskCursor(tool));
}

void ZoomAtCentre(Obj v, Fixed s) {
  FixPoint c;
  FixRectCenter(VisibleRect(v), &c);
  Send<sel::ApexViewZoom_t>(v, s, c.x, c.y);
}

void CmdMagnify(Obj v, int32_t, int16_t) {
  const int32_t item = MenuValue700();
  const Fixed s = BMZoomForMenuItem(item, ScaleOf(v));
  if (s == 0) return;
  if (s == ScaleOf(v)) {
    SetMenuValue700(BMZoomMenuIndex(s));
    return;
  }
  ZoomAtCentre(v, s);
}

void CmdFit(Obj v, int32_t, int16_t) {
  Obj clip = Send<sel::MViewGetSuperview_t>(v);
  if (!clip) return;
  const FixRect F = MViewFrame(clip);
  const FixRect b = BMFitBox(O(v, kBmChar));
  Fixed s = BMFitScale(b, F.right - F.left, F.top - F.bottom);
  if (PrefGetValue(0) == 0 && BMWinFitOnResize()) s = ScaleOf(v);
  FixPoint c;
  FixRectCenter(b, &c);
  Send<sel::ApexViewZoom_t>(v, s, c.x, c.y);
  SetU(v, kFitScale, static_cast<uint32_t>(s));
  SetDirty(v, kDirtyBack | kDirtyBits);
}

// ---- update and facts ----
void ViewUpdate(Obj v) {
  SetU(v, kFitScale, static_cast<uint32_t>(ScaleOf(v)));
  ShowBits(v, nullptr, nullptr, false);
  BMViewUpdateMenus(v, false);
}

// Drawing shows the layers as they are: whatever changed has marked its
// layer dirty (facts, commands, tools, zoom, resize), and a scroll has
// shifted both and listed the strips it uncovered.
void Draw(Obj v, const FixRect*, int16_t) {
  SetU(v, kFitScale, static_cast<uint32_t>(ScaleOf(v)));
  ShowBits(v, nullptr, nullptr, false);
}

void Receive(Obj v, Obj name, Obj value) {
  if (name == CurToolFactName()) {
    Obj old = O(v, kTool);
    FixPoint p{0, 0};
    if (old && ObjectRespondsTo(old, sel::ToolGetPosition)) Send<sel::ToolGetPosition_t>(old, &p);
    Hold(v, kTool, value);
    if (value && ObjectRespondsTo(value, sel::ToolUp)) Send<sel::ToolUp_t>(value, p.x, p.y, DVGetDocMan(v));
    Send<sel::MViewSetCursor_t>(v, ToolAskCursor(value));
    return;
  }
  Obj c = O(v, kBmChar), outline = O(v, kOutline);
  if (name == NameOf("DictChanged")) {
    if (value && (value == outline || value == c || value == StrikeOf(c))) SetDirty(v, kDirtyBack | kDirtyBits);
  } else if (name == NameOf("EmChanged")) {
    if (value && outline && value == TagDictGet(outline, tag::font)) SetDirty(v, kDirtyBack | kDirtyBits);
  } else if (name == NameOf("CharSelection")) {
    if (!value || !ObjectIsKindOf(value, kClass_MList) || MListSize(value) == 0) return;
    Obj first = MListAt(value, 0);
    if (first && first != outline && ObjectIsKindOf(first, kClass_GenericCharacter)) {
      Hold(v, kOutline, first);
      SetDirty(v, kDirtyBack);
    }
  } else if (name == NameOf("BMCharSelection")) {
    if (!value || value == c || !ObjectIsKindOf(value, kClass_GenericCharacter)) return;
    Hold(v, kBmChar, value);
    // The strike of the new character gives the size.
    if (Obj strike = StrikeOf(value))
      SetField<int16_t>(v->data, kPointSize, static_cast<int16_t>(TagDictGetLong(strike, tag::em)));
    SetDirty(v, kDirtyBack | kDirtyBits);
  } else if (name == NameOf("PointSize")) {
    // The size follows the fact while it names this view's own strike; a
    // size posted for another window's strike changes nothing here.
    Obj strike = StrikeOf(c);
    const int32_t size = value ? NumberGetInteger(value) : 0;
    if (!strike || size == TagDictGetLong(strike, tag::em))
      SetField<int16_t>(v->data, kPointSize, static_cast<int16_t>(size));
  }
}

void SetDocMan(Obj v, Obj dm) {
  Send<sel::MViewSetCursor_t>(v, nullptr);
  if (Obj bb = O(v, kFontBB); bb && (U(v, kRegistered) & kRegDict)) {
    BBRequestRemove(bb, NameOf("DictChanged"), v);
    BBRequestRemove(bb, NameOf("EmChanged"), v);
    SetReg(v, 0, kRegDict);
  }
  if (Obj old = DVGetDocMan(v); old && O(v, kFontBB)) {
    CatchFailure([&] { Send<sel::DMDetachFontBB_t>(old); });
    Hold(v, kFontBB, nullptr);
  }
  SendAs<sel::DVSetDocMan_t>(kClass_VNView, v, dm);
  if (!dm) return;
  if (Obj bb = Send<sel::DMAttachFontBB_t>(dm)) {
    Hold(v, kFontBB, bb);
    BBRequestAdd(bb, NameOf("DictChanged"), v, sel::BBReceiver);
    BBRequestAdd(bb, NameOf("EmChanged"), v, sel::BBReceiver);
    SetReg(v, kRegDict);
  }
  Send<sel::MViewSetCursor_t>(v, ToolAskCursor(CurTool()));
}

const char* const kMagnifyItems[12] = {"100%", "200%", "400%", "800%", "1600%", "3200%", "6400%", "%fake%", "%fake%",
                                       "%-%", "Zoom in", "Zoom out"};

void BecomeKey(Obj v) {
  if (!(U(v, kRegistered) & kRegApp)) {
    BBRequestAdd(AppBaseBlackBoard(), CurToolFactName(), v, sel::BBReceiver);
    BBRequestAdd(AppBaseBlackBoard(), NameOf("PointSize"), v, sel::BBReceiver);
    SetReg(v, kRegApp);
  }
  if (Obj bb = O(v, kFontBB); bb && !(U(v, kRegistered) & kRegSelection)) {
    BBRequestAdd(bb, NameOf("CharSelection"), v, sel::BBReceiver);
    BBRequestAdd(bb, NameOf("BMCharSelection"), v, sel::BBReceiver);
    SetReg(v, kRegSelection);
  }
  SetFactRouting(true);
  PostFact(NameOf("LayerList"), nullptr);
  PostFactInteger(NameOf("PointSize"), GetField<int16_t>(v->data, kPointSize));
  Obj outline = O(v, kOutline);
  PostFact(NameOf("Font"), outline ? TagDictGet(outline, tag::font) : nullptr);
  MDictPut(AppBaseBlackBoard(), NameOf("KeyView"), v);
  Obj w = Send<sel::MViewGetWindow_t>(v);
  if (w && !WinIsMinimized(w)) PostFact(NameOf("KeyViewType"), NameOf("BitmapView"));
  // The application takes this view's own tool.
  if (Obj tool = O(v, kTool)) {
    HeldRef keep(tool);
    SetAppTool(tool);
  }
  if (MMenu* m = Menu()) {
    m->DeleteAll(700);
    for (int i = 0; i < 12; ++i) m->InsertItem(700, i, kMagnifyItems[i], true);
  }
  BMViewUpdateMenus(v, true);
  SetMenuValue700(BMZoomMenuIndex(ScaleOf(v)));
}

void ResignKey(Obj v) {
  if (U(v, kRegistered) & kRegApp) {
    BBRequestRemove(AppBaseBlackBoard(), CurToolFactName(), v);
    BBRequestRemove(AppBaseBlackBoard(), NameOf("PointSize"), v);
    SetReg(v, 0, kRegApp);
  }
  if (Obj bb = O(v, kFontBB); bb && (U(v, kRegistered) & kRegSelection)) {
    BBRequestRemove(bb, NameOf("BMCharSelection"), v);
    BBRequestRemove(bb, NameOf("CharSelection"), v);
    SetReg(v, 0, kRegSelection);
  }
  CatchFailure([&] {
    PostFact(NameOf("Font"), nullptr);
    if (MDictGet(AppBaseBlackBoard(), NameOf("KeyView")) == v) MDictPut(AppBaseBlackBoard(), NameOf("KeyView"), nullptr);
  });
}

void FreeView(Obj v) {
  if (U(v, kRegistered) & kRegApp) CatchFailure([&] { ResignKey(v); });
  if (U(v, kRegistered) & kRegSelection) CatchFailure([&] { ResignKey(v); });
  if (U(v, kRegistered) & kRegDict) CatchFailure([&] { SetDocMan(v, nullptr); });
  CatchFailure([&] {
    if (MDictGet(AppBaseBlackBoard(), NameOf("KeyView")) == v) MDictPut(AppBaseBlackBoard(), NameOf("KeyView"), nullptr);
  });
  for (size_t off : {kOutline, kBmChar, kBitsCanvas, kBackCanvas, kTool, kInfo, kLock, kFontBB}) Hold(v, off, nullptr);
  SetObjField(v->data, kWork, nullptr);
  SetObjField(v->data, kSavedTool, nullptr);
  Stale().erase(ObjectHandle(v));
  SendAs<sel::Free_t>(kClass_VNView, v);
}

// ---- mouse ----
void Clamp(Obj v, FixPoint* p) {
  const FixRect b = MViewBounds(v);
  p->x = std::clamp(p->x, b.left, b.right);
  p->y = std::clamp(p->y, b.bottom, b.top);
}

void InfoFeedback(Obj v, Obj tool) {
  Obj info = O(v, kInfo);
  if (!info || !tool || !ObjectRespondsTo(tool, sel::ToolInfoFeedback)) return;
  Focused(info, [&] { Send<sel::ToolInfoFeedback_t>(tool, info, nullptr); });
}

int32_t MouseDown(Obj v, MouseEvent* ev) {
  FixPoint p{ev->x, ev->y};
  Send<sel::MViewPointFromView_t>(v, nullptr, ev->x, ev->y, &p);
  Obj tool = CurTool();
  SetDirty(v, kDirtyBits);
  SetObjField(v->data, kWork, nullptr);
  // No current tool: nothing happens.
  if (!tool || !ObjectRespondsTo(tool, sel::ToolBegin)) return 1;
  Focused(v, [&] { Send<sel::ToolBegin_t>(tool, p.x, p.y, DVGetDocMan(v), ev->kind); });
  return 1;
}

void MouseMoved(Obj v, int16_t, Fixed x, Fixed y) {
  Obj tool = CurTool();
  FixPoint p{x, y};
  Send<sel::MViewPointFromView_t>(v, nullptr, x, y, &p);
  SetDirty(v, kDirtyBits);
  Clamp(v, &p);
  if (!tool) return;
  if (ToolAskWantsAutoscroll(tool)) Send<sel::ApexViewAutoscroll_t>(v, p.x, p.y, 0, 0);
  if (ObjectRespondsTo(tool, sel::ToolMoved))
    Focused(v, [&] { Send<sel::ToolMoved_t>(tool, p.x, p.y, DVGetDocMan(v)); });
  InfoFeedback(v, tool);
}

void MouseIdle(Obj v, Fixed x, Fixed y) {
  FixPoint p{x, y};
  Send<sel::MViewPointFromView_t>(v, nullptr, x, y, &p);
  const FixRect vis = VisibleRect(v);
  if (!FixRectContainsPoint(vis, p.x, p.y)) Send<sel::MRespMouseMoved_t>(v, 1, x, y);
}

void MouseUp(Obj v, Fixed, Fixed) {
  SetDirty(v, kDirtyBits);
  SetObjField(v->data, kWork, nullptr);
  if (Obj tool = CurTool()) {
    const CaughtFailure f = CatchFailure([&] {
      if (ObjectRespondsTo(tool, sel::ToolEnd)) Focused(v, [&] { Send<sel::ToolEnd_t>(tool, DVGetDocMan(v)); });
    });
    Send<sel::MViewSetCursor_t>(v, ToolAskCursor(tool));
    SetObjField(v->data, kWork, nullptr);
    if (f.failed) RaiseFailure(f.code, f.value);
  }
  SetObjField(v->data, kWork, nullptr);
  Send<sel::ApexViewUpdate_t>(v);
}

void MouseMoving(Obj v, int16_t kind, Fixed x, Fixed y) {
  if (kind == kMouseExited) return;
  Obj tool = O(v, kTool);
  if (!tool) return;
  FixPoint p{x, y};
  Send<sel::MViewPointFromView_t>(v, nullptr, x, y, &p);
  Obj select = ToolOfId(kIdMarquee), move = ToolOfId(kIdMarqueeMove);
  if (select && move && (tool == select || tool == move)) {
    Obj c = O(v, kBmChar);
    FixRect r = kFixRectEmpty;
    if (Obj g = Floating(c)) {
      BMGetBBox(g, &r, true, false);
    } else if (Obj b = Bits(c)) {
      BMGetSelectedRect(b, &r);
      if (!BitmapRectEmpty(r)) {
        r.right += kFixedOne;
        r.top += kFixedOne;
      }
    }
    const bool inside = !BitmapRectEmpty(r) && p.x >= r.left && p.x <= r.right && p.y >= r.bottom && p.y <= r.top;
    Obj wanted = inside ? move : select;
    if (wanted != tool) {
      SetAppTool(wanted);
      Hold(v, kTool, wanted);
      tool = wanted;
    }
  }
  if (ObjectRespondsTo(tool, sel::ToolUp)) Send<sel::ToolUp_t>(tool, p.x, p.y, DVGetDocMan(v));
  InfoFeedback(v, tool);
}

void ModifiersChanged(Obj v, uint16_t m) {
  Obj zin = ToolOfId(kIdZoomIn), zout = ToolOfId(kIdZoomOut), hand = ToolOfId(kIdHand);
  Obj c = O(v, kTool);
  const bool alt = (m & kModAlt) != 0;
  Obj w = nullptr;
  if ((m & kModControl) && (m & kModSpace))
    w = alt ? zout : zin;
  else if (m & kModSpace)
    w = hand;
  else if (m && c && (c == zin || c == zout))
    w = alt ? zout : zin;
  if (w) {
    if (!O(v, kSavedTool)) SetObjField(v->data, kSavedTool, c);
    if (c != w) {
      if (w == zout && c != zin) SetAppTool(zin);
      SetAppTool(w);
    }
  } else if (Obj saved = O(v, kSavedTool)) {
    if (saved != c) SetAppTool(saved);
    SetObjField(v->data, kSavedTool, nullptr);
  }
}

void KeyDown(Obj v, int32_t key) {
  const uint16_t m = Mods();
  Obj c = O(v, kBmChar);
  if (key == 0x1008 || key == 0x102E) {
    Send<sel::DoClear_t>(v, 0, 0);
  } else if (key == 0x1009) {
    BMCharSelect(c, DVGetDocMan(v), false, nullptr, nullptr, nullptr);
  } else if (key == 0x100A || key == 0x100D) {
    if (Obj lock = O(v, kLock)) Send<sel::BMLockViewToggleLock_t>(lock);
  } else if (key == 0x1020 || key == ' ') {
    return;
  } else {
    Obj lock = O(v, kLock);
    const bool locked = lock && Send<sel::BMLockViewIsLocked_t>(lock);
    if (!locked) {
      Obj outline = O(v, kOutline);
      Obj of = outline ? TagDictGet(outline, tag::font) : nullptr;
      Obj bf = StrikeOf(c);
      if (!of || !bf || key < 0 || key >= 0x1000) return;
      const int32_t max = TagDictGetLong(of, tag::maxChars);
      const int32_t code = TypeAheadGlyph(v, static_cast<char32_t>(key), of);
      if (code < 0 || code >= max) return;
      Obj no = FontGetChar(of, code, nullptr, 1), nb = FontGetChar(bf, code, nullptr, 1);
      if (!no || !nb) return;
      if (Obj w = BMWinOfView(v))
        BMWinShowChar(w, no, nb);
      else {
        PostCharSelection(no);
        PostFact(NameOf("BMCharSelection"), nb);
      }
    } else if (key >= '1' && key <= '8') {
      SetAppTool(ToolOfId(kKeyTools[key - '1']));
    } else if (m & kModCapsLock) {
      const int low = key & 0xFF;
      size_t off = 0;
      if (low == 'G' || low == 'g') off = kShowMetrics;
      if (low == 'O' || low == 'o') off = kShowOutline;
      if (off) {
        SetField<uint8_t>(v->data, off, GetField<uint8_t>(v->data, off) ? 0 : 1);
        SetDirty(v, kDirtyBack | kDirtyBits);
        Send<sel::MViewDisplay_t>(v, nullptr, 0);
      }
    }
  }
  Send<sel::ApexViewUpdate_t>(v);
}

// ---- commands ----
void Perform(Obj v, void (*body)(Obj v)) {
  body(v);
  SetDirty(v, kDirtyBits);
  Send<sel::ApexViewUpdate_t>(v);
}

void CmdSelectAll(Obj v, int32_t, int16_t) {
  Perform(v, [](Obj v) { BMCharSelect(O(v, kBmChar), DVGetDocMan(v), true, nullptr, nullptr, nullptr); });
}
void CmdCopy(Obj v, int32_t, int16_t) { BMCharCopy(O(v, kBmChar)); }
void CmdClearAction(Obj v, int32_t number) {
  BMCharClear(O(v, kBmChar), DVGetDocMan(v), static_cast<uint16_t>(number));
  SetDirty(v, kDirtyBits);
  Send<sel::ApexViewUpdate_t>(v);
}
void CmdPaste(Obj v, int32_t, int16_t) {
  BMCharPaste(O(v, kBmChar), DVGetDocMan(v), GetField<int16_t>(v->data, kPointSize), O(v, kOutline));
  SetDirty(v, kDirtyBits);
  Send<sel::ApexViewUpdate_t>(v);
}
// Undo and Redo run on the character's own history: its blackboard goes
// on top of the stack for the step when it is not there (a window that is
// not key).
template <typename F>
void WithCharHistory(Obj v, F&& body) {
  Obj dm = DVGetDocMan(v), c = O(v, kBmChar);
  Obj lib = dm && c && ObjectIsKindOf(dm, kClass_KipDocMan) ? KipDocManCharBBs(dm) : nullptr;
  Obj bb = lib ? BLGetBB(lib, c) : nullptr;
  if (!dm || !c || (bb && AppTopBlackBoard() == bb)) {
    body();
    return;
  }
  Send<sel::DMAttachCharBB_t>(dm, c);
  Send<sel::DMCharBBsPush_t>(dm, c);
  const CaughtFailure f = CatchFailure(body);
  CatchFailure([&] { Send<sel::DMCharBBsPop_t>(dm, c); });
  CatchFailure([&] { Send<sel::DMDetachCharBB_t>(dm, c); });
  if (f.failed) RaiseFailure(f.code, f.value);
}

void CmdUndo(Obj v, int32_t a, int16_t m) {
  WithCharHistory(v, [&] { SendAs<sel::DoUndo_t>(kClass_VNView, v, a, m); });
  SetDirty(v, kDirtyBack | kDirtyBits);
  Send<sel::ApexViewUpdate_t>(v);
}
void CmdRedo(Obj v, int32_t a, int16_t m) {
  WithCharHistory(v, [&] { SendAs<sel::DoRedo_t>(kClass_VNView, v, a, m); });
  SetDirty(v, kDirtyBack | kDirtyBits);
  Send<sel::ApexViewUpdate_t>(v);
}
template <void (*Fn)(Obj, int32_t, int16_t)>
void ToWindow(Obj v, int32_t a, int16_t m) {
  if (Obj w = BMWinOfView(v)) Fn(w, a, m);
}
void StepNext(Obj w, int32_t, int16_t) { BMWinStepChar(w, +1); }
void StepPrev(Obj w, int32_t, int16_t) { BMWinStepChar(w, -1); }
void SizeNext(Obj w, int32_t, int16_t) { BMWinStepPointSize(w, true); }
void SizePrev(Obj w, int32_t, int16_t) { BMWinStepPointSize(w, false); }

void Install() {
  InstallBitmapPartClasses();
  const ClassIndex c = kClass_BitmapView;
  SetMethod<sel::NewBitmapView_t>(c, &NewView);
  SetMethod<sel::BMViewSetup_t>(c, &Setup);
  SetMethod<sel::GetPointSize_t>(c, [](Obj v) { return GetField<int16_t>(v->data, kPointSize); });
  SetMethod<sel::ViewGetChar_t>(c, [](Obj v) { return O(v, kOutline); });
  SetMethod<sel::MViewDraw_t>(c, &Draw);
  SetMethod<sel::ApexViewUpdate_t>(c, &ViewUpdate);
  SetMethod<sel::AVScrollUpdate_t>(c, &ScrollUpdate);
  SetMethod<sel::AVCoordsChanged_t>(c, [](Obj v, const FixPoint* o, const FixPoint* s, const FixPoint* z) {
    SetBuffers(v, o, s, z);
  });
  SetMethod<sel::MViewInvalidate_t>(c, [](Obj v, const FixRect* r) {
    SetDirty(v, kDirtyBack | kDirtyBits);
    SendAs<sel::MViewInvalidate_t>(kClass_MView, v, r);
  });
  SetMethod<sel::ApexViewGetScale_t>(c, &GetScale);
  SetMethod<sel::ApexViewZoom_t>(c, &Zoom);
  SetMethod<sel::DoMagnify_t>(c, &CmdMagnify);
  SetMethod<sel::DoFitInWindow_t>(c, &CmdFit);
  SetMethod<sel::MViewBecomeKey_t>(c, &BecomeKey);
  SetMethod<sel::MViewResignKey_t>(c, &ResignKey);
  SetMethod<sel::BBReceiver_t>(c, &Receive);
  SetMethod<sel::DVSetDocMan_t>(c, &SetDocMan);
  SetMethod<sel::Free_t>(c, &FreeView);
  SetMethod<sel::MRespAcceptsFirstResponder_t>(c, [](Obj) { return true; });
  SetMethod<sel::MRespMouseDown_t>(c, &MouseDown);
  SetMethod<sel::MRespMouseMoved_t>(c, &MouseMoved);
  SetMethod<sel::MRespMouseIdle_t>(c, &MouseIdle);
  SetMethod<sel::MRespMouseUp_t>(c, &MouseUp);
  SetMethod<sel::ApexViewMouseMoving_t>(c, &MouseMoving);
  SetMethod<sel::MRespModifiersChanged_t>(c, &ModifiersChanged);
  SetMethod<sel::MRespKeyDown_t>(c, &KeyDown);
  SetMethod<sel::DoSelectAll_t>(c, &CmdSelectAll);
  SetMethod<sel::DoCopy_t>(c, &CmdCopy);
  SetMethod<sel::DoClearAction_t>(c, &CmdClearAction);
  SetMethod<sel::DoPaste_t>(c, &CmdPaste);
  SetMethod<sel::DoUndo_t>(c, &CmdUndo);
  SetMethod<sel::DoRedo_t>(c, &CmdRedo);
  SetMethod<sel::DoNextChar_t>(c, &ToWindow<&StepNext>);
  SetMethod<sel::DoPrevChar_t>(c, &ToWindow<&StepPrev>);
  SetMethod<sel::DoNextPointSize_t>(c, &ToWindow<&SizeNext>);
  SetMethod<sel::DoPrevPointSize_t>(c, &ToWindow<&SizePrev>);
  SetBitmapViewMembers({[](Obj v) { return ObjectIsKindOf(v, kClass_BitmapView) ? O(v, kTool) : nullptr; },
                        [](Obj v) { return ObjectIsKindOf(v, kClass_BitmapView) ? O(v, kInfo) : nullptr; }});
}

}  // namespace

void InstallBitmapViewClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

Obj BMViewLockView(Obj v) { return v && ObjectIsKindOf(v, kClass_BitmapView) ? O(v, kLock) : nullptr; }
Obj BMViewInfoView(Obj v) { return v && ObjectIsKindOf(v, kClass_BitmapView) ? O(v, kInfo) : nullptr; }
Fixed BMViewScale(Obj v) { return v ? ScaleOf(v) : kFixedOne; }
Obj BMViewTool(Obj v) { return v && ObjectIsKindOf(v, kClass_BitmapView) ? O(v, kTool) : nullptr; }
bool BMViewShowsMetrics(Obj v) { return v && GetField<uint8_t>(v->data, kShowMetrics) != 0; }
bool BMViewShowsOutline(Obj v) { return v && GetField<uint8_t>(v->data, kShowOutline) != 0; }

void BMViewShowBits(Obj v, Obj bits, Obj floating, Obj, const FixRect*, bool feedback) {
  if (!v || !ObjectIsKindOf(v, kClass_BitmapView)) return;
  // A tool's drawing redraws the bits layer only.
  SetDirty(v, kDirtyBits);
  ShowBits(v, bits, floating, feedback);
}

void BMViewWheelZoom(Obj v, int64_t steps) {
  if (!v) return;
  const int32_t from = std::max(0, BMZoomMenuIndex(BMZoomSnap(ScaleOf(v))));
  const int32_t i = BMWheelZoomIndex(from, steps);
  if (i < 0) return;
  SetMenuValue700(i);
  const Fixed s = BMZoomForMenuItem(i, ScaleOf(v));
  FixPoint c;
  FixRectCenter(VisibleRect(v), &c);
  const FixPoint a = ViewZoomAnchorAtCursor(v, c, ScaleOf(v), s);
  Send<sel::ApexViewZoom_t>(v, s, a.x, a.y);
}

bool FrontFontHasBitmaps() {
  Obj font = PeekFact(NameOf("Font"));
  Obj doc = font && TagDictKnown(font, tag::document) ? TagDictGet(font, tag::document) : nullptr;
  Obj list = doc && TagDictKnown(doc, tag::bitmapFonts) ? TagDictGet(doc, tag::bitmapFonts) : nullptr;
  return list && ObjectIsKindOf(list, kClass_MList) && MListSize(list) > 0;
}

void BMViewUpdateMenus(Obj v, bool full) {
  MMenu* menu = Menu();
  if (!menu || !v) return;
  if (MDictGet(AppBaseBlackBoard(), NameOf("KeyView")) != v) return;
  if (full) {
    for (int item : {610, 690, 700, 590, 630, 575}) menu->SetEnable(item, true);
    menu->SetEnable(775, FrontFontHasBitmaps());
    for (int item : {600, 250, 260, 310, 320, 330, 360, 520, 522, 500, 180, 190, 215, 200, 220, 230, 274, 290, 340,
                     380, 390, 400, 410, 420, 430, 440, 450, 460, 470, 490, 480, 510, 620, 660, 680, 770, 790, 800})
      menu->SetEnable(item, false);
  }
  for (int item : {576, 580, 465, 810, 820, 830, 840, 850, 860, 880, 890, 900, 295, 271}) menu->SetEnable(item, false);
  Obj c = O(v, kBmChar);
  menu->SetEnable(160, ClipboardGetObject(kClipboardKindBitmap, 0) != nullptr);
  const bool sel = BMCharHasSelection(c);
  for (int item : {150, 140, 170}) menu->SetEnable(item, sel);
  menu->SetEnable(210, true);
  menu->SetEnable(270, true);
  menu->SetEnable(280, true);
  Obj strike = StrikeOf(c);
  Obj doc = strike ? TagDictGet(strike, tag::document) : nullptr;
  const int32_t size = GetField<int16_t>(v->data, kPointSize);
  menu->SetEnable(300, BMStepStrike(doc, size, false) != nullptr);
  menu->SetEnable(272, BMStepStrike(doc, size, true) != nullptr);
  if (doc) DocUpdateMenuStates(doc);
  Obj dm = DVGetDocMan(v);
  auto numberOf = [](Obj cmd) -> int { return cmd ? Send<sel::CmdGetNumber_t>(cmd) : 0; };
  const int undo = dm ? numberOf(Send<sel::DMCmdStkGetUndoCmd_t>(dm)) : 0;
  const int redo = dm ? numberOf(Send<sel::DMCmdStkGetRedoCmd_t>(dm)) : 0;
  MenuSetUndoRedo(*menu, undo, 120);
  MenuSetUndoRedo(*menu, redo, 130);
  menu->SetEnable(120, undo != 0);
  menu->SetEnable(130, redo != 0);
  menu->Update();
}

}  // namespace kip
