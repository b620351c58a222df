// MetricsWin, MetricsOutlineView and MetricsTextView: the metrics window,
// its glyph line and its sample-text line.
#include "kip/views/metrics_window.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <span>

#include "metrics_fields.h"
#include "kip/app/class_setup.h"
#include "kip/app/controls.h"
#include "kip/app/file_prompts.h"
#include "kip/app/glyph_lookup.h"
#include "kip/app/menu_receiver.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/app/resources.h"
#include "kip/app/text_convert.h"
#include "kip/metrics/glyph_text.h"
#include "kip/metrics/metrics_line.h"
#include "kip/metrics/sample_lines.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/platform/application.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/platform/responder.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/dialog_text.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "kip/views/busy_cursor.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_commands.h"
#include "kip/views/font_window.h"
#include "kip/views/glyph_preview.h"
#include "kip/views/metrics_table.h"
#include "kip/views/outline_interaction.h"
#include "kip/views/outline_view.h"
#include "kip/views/overlay.h"
#include "kip/views/text_edit.h"
#include "kip/views/tool_protocol.h"

namespace kip {
namespace {


// ---- instance layouts ----
// MetricsWin
constexpr size_t kWLine = kVNWindowSize, kWText = 46, kWList = 50, kWSel = 54, kWManager = 58, kWFont = 62,
                 kWKernSwitch = 66, kWVertSwitch = 70, kWCurrent = 74, kWFlags = 78;
constexpr uint32_t kWinHasKerning = 0x1, kWinVertical = 0x2;
// MetricsOutlineView
constexpr size_t kVFont = kVNViewSize, kVWindow = 112, kVFlags = 116, kVFontBB = 120, kVWheel = 124;
constexpr uint32_t kLineDirty = 0x1, kLineMetricLines = 0x4, kLineMarkerLines = 0x8, kLineSnap = 0x10, kLineFontBB = 0x100,
                   kLinePushed = 0x200, kLineKernFacts = 0x400;
// The window's facts the glyph line follows while its window is key.
constexpr const char* kLineFacts[] = {"KernChars", "KernSelection", "UseKerning", "VerticalMode", "KernString"};
// MetricsTextView
constexpr size_t kTFont = kTextEditViewSize, kTWindow = 132;

using metrics_fields::Hold;
using metrics_fields::I;
using metrics_fields::O;
using metrics_fields::SetI;
using metrics_fields::SetO;

Obj NameOf(const char* text) {
  static std::map<std::string, Obj> kept;
  auto it = kept.find(text);
  if (it == kept.end()) it = kept.emplace(text, InternMName(text)).first;
  return it->second;
}

struct BusyCursorScope {
  BusyCursorScope() { SetBusyCursor(true); }
  ~BusyCursorScope() { SetBusyCursor(false); }
  BusyCursorScope(const BusyCursorScope&) = delete;
  BusyCursorScope& operator=(const BusyCursorScope&) = delete;
};

// What the window keeps beside its instance data: the sample lines and the
// toolbar's controls.
struct WindowExtra {
  std::vector<std::string> lines;
  Obj textButton = nullptr, up = nullptr, down = nullptr, cells = nullptr, titles = nullptr;
  uint32_t savedTool = 0;  // the application's tool before the window took the keys
};
std::map<uint32_t, WindowExtra>& Extras() {
  static std::map<uint32_t, WindowExtra> extras;
  return extras;
}
WindowExtra& ExtraOf(Obj w) { return Extras()[ObjectHandle(w)]; }

bool IsMetricsWin(Obj w) { return w && ObjectIsKindOf(w, kClass_MetricsWin); }

// The drag feedback of a line and the line tool.
struct LineFeedback {
  int32_t index = -1;
  Fixed dx = 0, dy = 0;
  uint32_t flags = 0;
};
std::map<uint32_t, LineFeedback>& Feedbacks() {
  static std::map<uint32_t, LineFeedback> feedbacks;
  return feedbacks;
}
uint32_t gLineTool = 0;      // handle of the line tool
uint32_t gTrackingLine = 0;  // handle of the line a drag runs in
Obj WindowOfView(Obj v, size_t off) {
  Obj w = v ? O(v, off) : nullptr;
  return IsMetricsWin(w) ? w : nullptr;
}

int32_t ListSize(Obj list) { return list ? MListSize(list) : 0; }

bool SameGlyphs(Obj a, Obj b) {
  const int32_t n = ListSize(a);
  if (n != ListSize(b)) return false;
  for (int32_t i = 0; i < n; ++i)
    if (MListAt(a, i) != MListAt(b, i)) return false;
  return true;
}

Obj CopyList(Obj list, int32_t limit) {
  Obj copy = Send<sel::NewMList_t>(kClass_MList);
  for (int32_t i = 0, n = std::min(ListSize(list), limit); i < n; ++i)
    if (Obj g = MListAt(list, i); g && ObjectIsKindOf(g, kClass_GenericCharacter)) MListInsLast(copy, g);
  return copy;
}

// ---- the glyph line view ----

uint32_t LineFlags(Obj v) { return static_cast<uint32_t>(I(v, kVFlags)); }
void SetLineFlags(Obj v, uint32_t on, uint32_t off = 0) {
  SetI(v, kVFlags, static_cast<int32_t>((LineFlags(v) | on) & ~off));
}

FixRect VisibleRect(Obj v) {
  FixRect r;
  if (!Send<sel::MViewGetVisibleRect_t>(v, &r)) return FixRect{0, 0, 0, 0};
  return r;
}

double ScaleOf(Obj v) {
  Fixed cur = kFixedOne;
  Send<sel::ApexViewGetScale_t>(v, nullptr, &cur, nullptr, nullptr);
  return FixedToDouble(cur);
}

Obj LineFont(Obj v) { return O(v, kVFont); }
Obj LineList(Obj v) {
  Obj w = WindowOfView(v, kVWindow);
  return w ? O(w, kWList) : nullptr;
}
bool LineKerning(Obj v) {
  Obj w = WindowOfView(v, kVWindow);
  return w && (I(w, kWFlags) & kWinHasKerning);
}
bool LineVertical(Obj v) {
  Obj w = WindowOfView(v, kVWindow);
  return w && (I(w, kWFlags) & kWinVertical);
}
int32_t LineSelected(Obj v) {
  Obj w = WindowOfView(v, kVWindow);
  return w ? static_cast<int16_t>(static_cast<uint32_t>(I(w, kWSel)) >> 16) : -1;
}

Fixed FontTag(Obj font, uint16_t t) { return font && TagDictKnown(font, t) ? TagDictGetMReal(font, t) : 0; }

// The line's width follows its glyphs; the view is never narrower than its
// clip view shows.
void SizeToLine(Obj v) {
  Obj font = LineFont(v);
  Fixed total = MetricsLineWidth(font, LineList(v), LineVertical(v), LineKerning(v));
  const FixRect vis = VisibleRect(v);
  total = std::max(total, vis.right - vis.left);
  const FixRect f = MViewFrame(v);
  if (f.right - f.left == total) return;
  Send<sel::MViewSizeTo_t>(v, total, f.top - f.bottom);
  Obj clip = Send<sel::MViewGetSuperview_t>(v);
  Obj scroll = clip ? Send<sel::MViewGetSuperview_t>(clip) : nullptr;
  if (scroll && ObjectIsKindOf(scroll, kClass_ScrollView)) Send<sel::ScrollViewSetupScrollBars_t>(scroll);
}

void Refresh(Obj v) {
  CatchFailure([&] { SizeToLine(v); });
  SetLineFlags(v, kLineDirty);
  Send<sel::MViewInvalidate_t>(v, nullptr);
}

// The marker images, loaded on first use and kept: L, R, K, then the
// vertical mode's T and B.
const QImage* MarkerImage(int which) {
  static const char* const kNames[] = {"MetricMarkerL", "MetricMarkerR", "MetricMarkerK", "MetricMarkerT",
                                       "MetricMarkerB"};
  static QImage images[5];
  static bool loaded[5] = {};
  if (which < 0 || which >= 5) return nullptr;
  if (!loaded[which]) {
    loaded[which] = true;
    if (ResHandle res = ResLoadNamed(std::string_view("PNG"), kNames[which]))
      images[which].loadFromData(res->data(), static_cast<int>(res->size()), "PNG");
  }
  return images[which].isNull() ? nullptr : &images[which];
}

// One marker at x (glyph units): its dotted line unless flag 0x1000, and
// its image 4 pixels inside the top and the bottom of the visible
// rectangle, centred on the line.
void DrawMarker(QPainter* p, const QTransform& t, double x, const FixRect& vis, uint16_t flags, int image,
                QRectF* out) {
  const QPointF top = t.map(QPointF(x, FixedToDouble(vis.top)));
  const QPointF bottom = t.map(QPointF(x, FixedToDouble(vis.bottom)));
  const double cx = std::round(top.x());
  const QColor grey(0x7F, 0x7F, 0x7F);
  if (!(flags & kMarkerNoLines)) {
    QPen pen(grey, 0);
    pen.setDashPattern({1.0, 1.0});
    pen.setDashOffset(0);
    p->setPen(pen);
    p->setRenderHint(QPainter::Antialiasing, false);
    p->drawLine(QPointF(cx, top.y() + 4), QPointF(cx, bottom.y() - 4));
    *out |= QRectF(cx, top.y() + 4, 1, bottom.y() - top.y() - 8);
  }
  const QImage* picture = MarkerImage(image);
  constexpr double kSize = kMetricMarkerSize;
  for (double y : {top.y() + 4, bottom.y() - 4 - kSize}) {
    const QRectF box(cx - std::floor(kSize / 2), y, kSize, kSize);
    if (picture) {
      p->drawImage(box.topLeft(), *picture);
    } else {
      p->fillRect(box, grey);  // without its image: a grey square
    }
    *out |= box;
  }
}

}  // namespace

QRectF DrawMetricMarkers(QPainter* p, const QTransform& t, uint16_t flags, const FixRect& vis, Fixed origin,
                         Fixed advance, Fixed dx, bool vertical) {
  QRectF out;
  if (!p) return out;
  p->save();
  const double x = FixedToDouble(origin), a = FixedToDouble(advance), d = FixedToDouble(dx);
  if (flags & kMarkerSidebearings) {
    DrawMarker(p, t, x + ((flags & kMarkerMoveLeft) ? d : 0.0), vis, flags, vertical ? 3 : 0, &out);
    DrawMarker(p, t, x + a + ((flags & kMarkerMoveRight) ? d : 0.0), vis, flags, vertical ? 4 : 1, &out);
  }
  if (flags & kMarkerKerning) DrawMarker(p, t, x + a / 2 + ((flags & kMarkerMoveKerning) ? d : 0.0), vis, flags, 2, &out);
  p->restore();
  return out;
}

QRectF DrawSelectedGlyph(QPainter* p, const QTransform& t, Obj ch, Fixed origin, Fixed dx, Fixed dy, uint16_t flags,
                         const FixRect& vis, bool vertical) {
  QRectF out;
  if (!p || !ch) return out;
  if (flags & kMarkerGlyph) {
    QTransform g;
    const bool moved = (flags & kMarkerMoveGlyph) != 0;
    g.translate(FixedToDouble(origin) + (moved ? FixedToDouble(dx) : 0.0), moved ? FixedToDouble(dy) : 0.0);
    if (vertical) {
      g.rotate(90);
      g.translate(0, -FixedToDouble(CharVertTop(ch)));
    }
    const QPainterPath path = CharOutlineDevicePath(ch, g * t);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->fillPath(path, Qt::black);
    p->restore();
    out |= path.boundingRect();
  }
  out |= DrawMetricMarkers(p, t, flags, vis, origin, MetricsGlyphAdvance(ch, vertical), dx, vertical);
  return out;
}

namespace {

// ---- the line's layers ----
// From the bottom: the white ground, the glyphs but the selected one,
// buffer A keeping both, the selected glyph with its markers and the drag
// feedback, the metric lines, buffer B keeping everything.  A paint copies
// from buffer B; a drag step or a selection change paints only the layers
// over buffer A into buffer B; a scroll step shifts both buffers and paints
// the glyph layer only in the strip that came into view.
struct LineLayers {
  Obj top = nullptr;    // buffer B (owned)
  Obj upper = nullptr;  // the metric-line layer, under buffer B (owned)
  Obj lower = nullptr;  // buffer A (owned)
  Obj glyphs = nullptr; // the glyph layer (owned)
  bool metricLines = true, markers = true;  // what the picture shows
  bool upperDirty = false;                  // the layers over buffer A are stale
  bool stripPending = false;                // a strip of buffer A is stale
  FixRect strip{};
  // From the last glyph pass: whether it met the selected glyph, and where.
  bool met = false;
  int32_t selectedIndex = -1;
  Fixed selectedX = 0;
  MetricsLinePaints paints;
};
std::map<uint32_t, LineLayers>& Layers() {
  static std::map<uint32_t, LineLayers> layers;
  return layers;
}
LineLayers* LayersOf(Obj v) {
  auto it = Layers().find(ObjectHandle(v));
  return it == Layers().end() ? nullptr : &it->second;
}

Obj LayerView(intptr_t data) { return ObjectFromHandle(static_cast<uint32_t>(data)); }

// The layers draw only into the buffers' offscreen canvases.
void RequireOffscreenPort() {
  Obj c = PortGetCanvas();
  if (!c || !ObjectIsKindOf(c, kClass_OffscreenCanvas)) RaiseFailure(kFailDrawNotOffscreen, 0);
}

// The painter of the port's canvas and the map from glyph units to its
// pixels; null when the canvas has no surface.
QPainter* LayerPainter(QTransform* t) {
  RequireOffscreenPort();
  PortSync();
  QPainter* p = CanvasPainter(PortGetCanvas());
  if (!p) return nullptr;
  // Read from the port's matrix as reals: mapping points through it would
  // give 16.16 device pixels, which saturate once the line's origin lies
  // more than 32,767 pixels away (a long line zoomed in and scrolled).
  Matrix m;
  PortGetMatrix(&m);
  *t = QTransform(m.real(kMa), m.real(kMb), m.real(kMc), m.real(kMd), m.real(kMtx), m.real(kMty));
  return p;
}

// The part of the visible rectangle a layer paints: all of it, or its
// intersection with the update rectangle.
FixRect UpdateArea(Obj v, uint16_t count, const FixRect* list) {
  FixRect vis = VisibleRect(v);
  if (count && list) {
    vis.left = std::max(vis.left, list[0].left);
    vis.right = std::min(vis.right, list[0].right);
    vis.bottom = std::max(vis.bottom, list[0].bottom);
    vis.top = std::min(vis.top, list[0].top);
  }
  return vis;
}

// Device pixels of a rectangle in glyph units, with a pixel to spare on
// every side (a whole picture is painted edge to edge).
QRectF DeviceArea(const QTransform& t, const FixRect& r) {
  return t.mapRect(QRectF(QPointF(FixedToDouble(r.left), FixedToDouble(r.bottom)),
                          QPointF(FixedToDouble(r.right), FixedToDouble(r.top))))
      .adjusted(-1, -1, 1, 1);
}

void GroundLayer(Obj, intptr_t data, uint16_t, uint16_t count, const FixRect* list, FixRect* result) {
  Obj v = LayerView(data);
  QTransform t;
  QPainter* p = LayerPainter(&t);
  if (!p) return;
  const FixRect area = UpdateArea(v, count, list);
  p->fillRect(DeviceArea(t, area), Qt::white);
  *result = area;
}

// A glyph's outline filled at pen position x (glyph units), turned a
// quarter counter-clockwise about its origin and moved by its vertical top
// in vertical mode.
void FillGlyph(QPainter* p, const QTransform& t, Obj ch, double x, double y, bool vertical) {
  QTransform g;
  g.translate(x, y);
  if (vertical) {
    g.rotate(90);
    g.translate(0, -FixedToDouble(CharVertTop(ch)));
  }
  p->fillPath(CharOutlineDevicePath(ch, g * t), Qt::black);
}

LineFeedback FeedbackOf(Obj v) {
  const auto fb = Feedbacks().find(ObjectHandle(v));
  return fb == Feedbacks().end() ? LineFeedback{} : fb->second;
}

// The glyph pass: every glyph but the selected one, skipping those wholly
// left or right of the update area; notes where the selected glyph stands.
void GlyphLayer(Obj, intptr_t data, uint16_t, uint16_t count, const FixRect* list, FixRect* result) {
  Obj v = LayerView(data);
  LineLayers* layers = LayersOf(v);
  if (!layers) return;
  layers->met = false;
  QTransform t;
  QPainter* p = LayerPainter(&t);
  if (!p) return;
  ++layers->paints.glyph;
  const FixRect area = UpdateArea(v, count, list);
  Obj font = LineFont(v), glyphs = LineList(v);
  const bool vertical = LineVertical(v);
  const std::vector<Fixed> origins = MetricsLineOrigins(font, glyphs, vertical, LineKerning(v));
  const int32_t selected = LineSelected(v);
  const LineFeedback feedback = FeedbackOf(v);
  p->save();
  p->setClipRect(DeviceArea(t, area));
  p->setRenderHint(QPainter::Antialiasing, true);
  for (size_t i = 0; i < origins.size(); ++i) {
    Obj ch = MListAt(glyphs, static_cast<int32_t>(i));
    if (!ch) continue;
    const Fixed x = origins[i] + kMetricsLineStart;
    if (static_cast<int32_t>(i) == selected) {
      layers->met = true;
      layers->selectedIndex = selected;
      layers->selectedX = x;
      continue;
    }
    const FixRect box = MetricsGlyphBox(font, ch, vertical);
    if (FixedToDouble(x) + FixedToDouble(box.right) < FixedToDouble(area.left) ||
        FixedToDouble(x) + FixedToDouble(box.left) > FixedToDouble(area.right))
      continue;
    // Feedback on a glyph other than the selected one moves it here.
    const bool follows = feedback.flags && feedback.index == static_cast<int32_t>(i) && (feedback.flags & 0x180);
    FillGlyph(p, t, ch, FixedToDouble(x) + (follows ? FixedToDouble(feedback.dx) : 0.0),
              follows ? FixedToDouble(feedback.dy) : 0.0, vertical);
    ++layers->paints.glyphsFilled;
  }
  p->restore();
  *result = area;
}

// The selected glyph, drawn over buffer A, with its markers and the drag
// feedback.
void SelectionLayer(Obj, intptr_t data, uint16_t, uint16_t, const FixRect*, FixRect* result) {
  Obj v = LayerView(data);
  LineLayers* layers = LayersOf(v);
  if (!layers || !layers->met) return;
  Obj glyphs = LineList(v);
  const int32_t i = layers->selectedIndex;
  Obj ch = i >= 0 && i < ListSize(glyphs) ? MListAt(glyphs, i) : nullptr;
  if (!ch) return;
  QTransform t;
  QPainter* p = LayerPainter(&t);
  if (!p) return;
  ++layers->paints.selection;
  const FixRect vis = VisibleRect(v);
  const bool vertical = LineVertical(v);
  const LineFeedback feedback = FeedbackOf(v);
  const bool dragged = feedback.flags && feedback.index == i;
  const bool follows = dragged && (feedback.flags & 0x180);
  p->save();
  p->setClipRect(DeviceArea(t, vis));
  p->setRenderHint(QPainter::Antialiasing, true);
  FillGlyph(p, t, ch, FixedToDouble(layers->selectedX) + (follows ? FixedToDouble(feedback.dx) : 0.0),
            follows ? FixedToDouble(feedback.dy) : 0.0, vertical);
  if (layers->markers) {
    uint16_t flags = kMarkerSidebearings;
    if (i > 0 && LineKerning(v)) flags |= kMarkerKerning;
    if (!(LineFlags(v) & kLineMarkerLines)) flags |= kMarkerNoLines;
    if (dragged) flags |= static_cast<uint16_t>(feedback.flags & (kMarkerMoveLeft | kMarkerMoveRight | kMarkerMoveKerning));
    DrawMetricMarkers(p, t, flags, vis, layers->selectedX, MetricsGlyphAdvance(ch, vertical), dragged ? feedback.dx : 0,
                      vertical);
  }
  p->restore();
  *result = vis;
}

// The descent line, the baseline and the ascent line (the baseline alone
// in vertical mode), one pixel wide and not antialiased.
void MetricLineLayer(Obj, intptr_t data, uint16_t, uint16_t, const FixRect*, FixRect* result) {
  Obj v = LayerView(data);
  LineLayers* layers = LayersOf(v);
  if (!layers || !layers->metricLines || !(LineFlags(v) & kLineMetricLines)) return;
  QTransform t;
  QPainter* p = LayerPainter(&t);
  if (!p) return;
  const FixRect vis = VisibleRect(v);
  Obj font = LineFont(v);
  p->save();
  p->setClipRect(DeviceArea(t, vis));
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setPen(QPen(QColor(0x80, 0x80, 0xE4), 0));
  std::vector<double> ys{0.0};
  if (!LineVertical(v)) ys = {-FixedToDouble(FontTag(font, tag::descent)), 0.0, FixedToDouble(FontTag(font, tag::ascent))};
  for (double y : ys) {
    const QPointF a = t.map(QPointF(FixedToDouble(vis.left), y)), b = t.map(QPointF(FixedToDouble(vis.right), y));
    p->drawLine(QPointF(a.x(), std::round(a.y())), QPointF(b.x(), std::round(b.y())));
  }
  p->restore();
  *result = vis;
}

void BuildLineLayers(Obj v) {
  InstallOverlayClasses();
  const intptr_t data = static_cast<intptr_t>(ObjectHandle(v));
  const FixRect unit{0, 0, kFixedOne, kFixedOne};
  LineLayers layers;
  Obj ground = NewOverlay(nullptr);
  HeldRef holdGround(ground);
  Send<sel::OVSetDrawProc_t>(ground, &GroundLayer, data);
  layers.glyphs = ObjectRetain(NewOverlay(ground));
  Send<sel::OVSetDrawProc_t>(layers.glyphs, &GlyphLayer, data);
  layers.lower = ObjectRetain(NewBufferOverlay(0, 0, kFixedOne, kFixedOne, unit, 32, layers.glyphs));
  Obj selection = NewOverlay(layers.lower);
  HeldRef holdSelection(selection);
  Send<sel::OVSetDrawProc_t>(selection, &SelectionLayer, data);
  layers.upper = ObjectRetain(NewOverlay(selection));
  Send<sel::OVSetDrawProc_t>(layers.upper, &MetricLineLayer, data);
  layers.top = ObjectRetain(NewBufferOverlay(0, 0, kFixedOne, kFixedOne, unit, 32, layers.upper));
  Layers()[ObjectHandle(v)] = layers;
}

void FreeLineLayers(Obj v) {
  auto it = Layers().find(ObjectHandle(v));
  if (it == Layers().end()) return;
  const LineLayers layers = it->second;
  Layers().erase(it);
  for (Obj o : {layers.top, layers.upper, layers.lower, layers.glyphs}) ObjectRelease(o);
}

// The buffers cover the visible rectangle at the view's scale.  A new size
// or scale makes the picture stale; a horizontal scroll by whole pixels
// shifts the buffers and leaves only the strip that came into view stale.
bool SyncLineBuffers(Obj v) {
  LineLayers* layers = LayersOf(v);
  if (!layers) return false;
  const FixRect vis = VisibleRect(v);
  const double s = ScaleOf(v);
  const long w = std::lround(FixedToDouble(vis.right - vis.left) * s);
  const long h = std::lround(FixedToDouble(vis.top - vis.bottom) * s);
  if (w <= 0 || h <= 0) return false;
  const FixPoint size{FixedFromInt(static_cast<int32_t>(std::min(w, 16384L))),
                      FixedFromInt(static_cast<int32_t>(std::min(h, 16384L)))};
  const FixPoint origin{vis.left, vis.bottom}, scale{DoubleToFixed(s), DoubleToFixed(s)};
  Obj canvas = OverlayBufferCanvas(layers->top);
  FixPoint co{}, cs{};
  FixRect pr{}, cb{};
  if (canvas) Send<sel::MCanvasGetParms_t>(canvas, &co, &cs, &pr, &cb);
  const bool clean = !(LineFlags(v) & kLineDirty);
  if (canvas && pr.right == size.x && pr.top == size.y && cs.x == scale.x && co.x == origin.x && co.y == origin.y)
    return OverlayBufferCanvas(layers->lower) != nullptr;
  bool ok = false;
  PortSave();
  const CaughtFailure f = CatchFailure([&] {
    if (canvas && pr.right == size.x && pr.top == size.y && cs.x == scale.x && co.y == origin.y && clean &&
        !layers->stripPending) {
      const double shift = FixedToDouble(origin.x - co.x) * s;
      if (std::abs(shift - std::round(shift)) < 1e-6 && std::abs(shift) < FixedToDouble(size.x)) {
        ok = Send<sel::OVBufferResize_t>(layers->top, &origin, nullptr, nullptr);
        const Fixed dx = origin.x - co.x;
        layers->strip = dx > 0 ? FixRect{vis.right - dx, vis.bottom, vis.right, vis.top}
                               : FixRect{vis.left, vis.bottom, vis.left - dx, vis.top};
        layers->stripPending = true;
        layers->upperDirty = true;
        return;
      }
    }
    if (Obj own = Send<sel::_MViewGetCanvas_t>(v)) PortSetCanvas(own);
    ok = Send<sel::OVBufferResize_t>(layers->top, &origin, &scale, &size);
    SetLineFlags(v, kLineDirty);
  });
  PortRestore();
  if (f.failed || !ok) {
    SetLineFlags(v, kLineDirty);
    return false;
  }
  return OverlayBufferCanvas(layers->top) && OverlayBufferCanvas(layers->lower);
}

// Brings buffer B up to date, painting only what is stale.
void UpdateLineBuffers(Obj v) {
  LineLayers* layers = LayersOf(v);
  if (!layers || !SyncLineBuffers(v)) return;
  const FixRect vis = VisibleRect(v);
  FixRect r;
  if (LineFlags(v) & kLineDirty) {
    // Everything: buffer A from the ground and the glyphs, then the layers
    // over it into buffer B.
    PortSave();
    const CaughtFailure f = CatchFailure([&] {
      Send<sel::OVDraw_t>(layers->top, nullptr, static_cast<uint16_t>(kOVDraw | kOVRefresh | kOVSkipSelf), 1, &vis, &r);
    });
    PortRestore();
    if (f.failed) RaiseFailure(f.code, f.value);
    SetLineFlags(v, 0, kLineDirty);
    layers->stripPending = layers->upperDirty = false;
    return;
  }
  PortSave();
  const CaughtFailure f = CatchFailure([&] {
    if (layers->stripPending) {
      layers->stripPending = false;
      Send<sel::OVDraw_t>(layers->lower, nullptr, static_cast<uint16_t>(kOVDraw | kOVRefresh | kOVSkipSelf), 1,
                          &layers->strip, &r);
    }
    if (layers->upperDirty) {
      layers->upperDirty = false;
      // Buffer A's picture is copied into buffer B and the layers over it
      // are painted again; the glyph layer is not.
      PortSetCanvas(OverlayBufferCanvas(layers->top));
      Send<sel::OVDraw_t>(layers->upper, nullptr, kOVDraw, 1, &vis, &r);
    }
  });
  PortRestore();
  if (f.failed) {
    SetLineFlags(v, kLineDirty);
    RaiseFailure(f.code, f.value);
  }
}

// Only the selected glyph, its markers or the drag feedback changed.
void RefreshSelection(Obj v) {
  if (LineLayers* layers = LayersOf(v)) layers->upperDirty = true;
  else SetLineFlags(v, kLineDirty);
  SendAs<sel::MViewInvalidate_t>(kClass_VNView, v, nullptr);
}

// What the picture shows; a change makes it stale.
void SetPictureContents(Obj v, bool metricLines, bool markers) {
  LineLayers* layers = LayersOf(v);
  if (!layers) return;
  if (layers->markers != markers) layers->upperDirty = true;
  if (layers->metricLines != metricLines) layers->upperDirty = true;
  layers->metricLines = metricLines;
  layers->markers = markers;
}

// A paint copies from buffer B, after bringing it up to date.
void DrawLineView(Obj v, const FixRect* rects, int16_t count) {
  SetPictureContents(v, true, true);
  UpdateLineBuffers(v);
  LineLayers* layers = LayersOf(v);
  if (!layers || !OverlayBufferCanvas(layers->top)) return;
  FixRect vis = VisibleRect(v);
  if (!rects || count <= 0) {
    rects = &vis;
    count = 1;
  }
  FixRect r;
  for (int16_t i = 0; i < count; ++i)
    Send<sel::OVDraw_t>(layers->top, nullptr, static_cast<uint16_t>(kOVDraw | kOVRestoring), 1, &rects[i], &r);
}

// The picture of buffer B as an image.
QImage RenderLine(Obj v, bool metricLines, bool markers) {
  SetPictureContents(v, metricLines, markers);
  UpdateLineBuffers(v);
  LineLayers* layers = LayersOf(v);
  Obj canvas = layers ? OverlayBufferCanvas(layers->top) : nullptr;
  const QImage* image = canvas ? CanvasImage(canvas) : nullptr;
  if (image && !(LineFlags(v) & kLineDirty)) return image->copy();
  QImage blank(1, 1, QImage::Format_RGB32);
  blank.fill(Qt::white);
  return blank;
}

void LineGetScale(Obj v, Fixed* mn, Fixed* cur, Fixed* mx, Fixed* step) {
  SendAs<sel::ApexViewGetScale_t>(kClass_ApexView, v, nullptr, cur, nullptr, nullptr);
  if (mn) *mn = DoubleToFixed(kMetricsMinScale);
  if (mx) *mx = DoubleToFixed(kMetricsMaxScale);
  if (step) *step = 2 * kFixedOne;
}

void LineZoom(Obj v, Fixed scale, Fixed cx, Fixed cy) {
  MetricsOLViewZoom(v, FixedToDouble(scale), FixedToDouble(cx), FixedToDouble(cy));
}

void LineFit(Obj v, int32_t, int16_t) { MetricsOLViewFit(v); }

// The line's mouse goes to the application's tool when it is one the line
// lends itself to (the metric tool, the hand, the two magnifiers; the
// modifier keys choose among them), else to the metric tool.  Without the
// tools library's hand and magnifiers, Space held drags the line as the
// hand does and Ctrl+Space zooms in at the point (with Alt out).
struct HandDrag {
  uint32_t line = 0;
  FixPoint start{};
};
HandDrag gHand;
uint32_t gTrackingTool = 0;  // the tool of the drag in progress

bool LineOwnTool(Obj t) {
  return t && (t == ObjectFromHandle(gLineTool) || t == ToolOfId(kToolIdHand) || t == ToolOfId(kToolIdMagnifyPlus) ||
               t == ToolOfId(kToolIdMagnifyMinus));
}

Obj ToolForModifiers(uint16_t mods) {
  const bool ctrl = (mods & kModControl) != 0, space = (mods & kModSpace) != 0, alt = (mods & kModAlt) != 0;
  if (space && ctrl) return ToolOfId(alt ? kToolIdMagnifyMinus : kToolIdMagnifyPlus);
  if (space) return ToolOfId(kToolIdHand);
  return ObjectFromHandle(gLineTool);
}

void SetAppTool(Obj tool) {
  Obj app = ApplicationObject();
  if (app && tool && ObjectRespondsTo(app, sel::AAppSetTool)) Send<sel::AAppSetTool_t>(app, tool);
}

bool TrackBegin(Obj v, Obj w, const FixPoint& pt, int16_t clicks) {
  const uint16_t mods = AppModifiers();
  // The press sees the tool of the modifiers held now, also when no change
  // of them was reported to the view.
  MetricsWinSelectTool(w, mods);
  Obj tool = MetricsLineCurrentTool();
  if ((mods & kModSpace) && !ToolForModifiers(mods)) {
    if (mods & kModControl) {
      const double scale = ScaleOf(v) * ((mods & kModAlt) ? 0.5 : 2.0);
      MetricsOLViewZoom(v, scale, FixedToDouble(pt.x), FixedToDouble(pt.y));
    } else {
      gHand = HandDrag{ObjectHandle(v), pt};
    }
    return true;
  }
  if (!tool || !ObjectRespondsTo(tool, sel::ToolBegin)) return false;
  if (tool == ObjectFromHandle(gLineTool)) {
    if (Obj table = ExtraOf(w).cells)
      if (!Send<sel::MetricsAcceptCell_t>(table)) return true;
  } else {
    // The hand and the magnifiers work on the key view.
    MDictPut(AppBaseBlackBoard(), NameOf("KeyView"), v);
  }
  gTrackingLine = ObjectHandle(v);
  gTrackingTool = ObjectHandle(tool);
  Send<sel::ToolBegin_t>(tool, pt.x, pt.y, DVGetDocMan(v), clicks);
  Refresh(v);
  return true;
}

int32_t LineMouseDown(Obj v, MouseEvent* e) {
  Obj w = WindowOfView(v, kVWindow);
  if (!w) return 0;
  FixPoint pt{e->x, e->y};
  Send<sel::MViewPointFromView_t>(v, nullptr, e->x, e->y, &pt);
  if (e->kind != 2 && TrackBegin(v, w, pt, e->kind)) return 1;
  Obj list = LineList(v);
  const std::vector<Fixed> origins = MetricsLineOrigins(LineFont(v), list, LineVertical(v), LineKerning(v));
  // The glyph whose advance holds the point becomes the selected one.
  int32_t hit = -1;
  for (size_t i = 0; i < origins.size(); ++i) {
    const Fixed x = origins[i] + kMetricsLineStart;
    const Fixed adv = MetricsGlyphAdvance(MListAt(list, static_cast<int32_t>(i)), LineVertical(v));
    if (pt.x >= x && pt.x < x + std::max<Fixed>(adv, kFixedOne)) hit = static_cast<int32_t>(i);
  }
  if (hit >= 0) MetricsWinSetSelection(w, (hit << 16) | (I(w, kWSel) & 0xFFFF));
  if (e->kind == 2 && hit >= 0) {
    // A double click opens the glyph in its outline window.
    Obj fontWindow = WinGetParent(w);
    Obj ch = MListAt(list, hit);
    if (fontWindow && fontWindow != w && ch) DoOpenOutlineChar(fontWindow, TagDictGetLong(ch, tag::charNum));
    return 0;
  }
  return 1;
}

void TrackMoved(Obj v, const FixPoint& pt) {
  if (gHand.line == ObjectHandle(v)) {
    // The point under the pointer stays under it.
    const Fixed dx = static_cast<Fixed>(std::clamp<int64_t>(int64_t{gHand.start.x} - pt.x, -30000LL * kFixedOne, 30000LL * kFixedOne));
    // The buffers follow the scroll: only the strip that came into view is
    // painted again.
    if (dx != 0) Send<sel::ApexViewScroll_t>(v, dx, 0);
    Send<sel::MViewInvalidate_t>(v, nullptr);
    return;
  }
  Obj tool = ObjectFromHandle(gTrackingTool);
  if (!tool || gTrackingLine != ObjectHandle(v)) return;
  if (ObjectRespondsTo(tool, sel::ToolMoved)) Send<sel::ToolMoved_t>(tool, pt.x, pt.y, DVGetDocMan(v));
  // Only the metric tool draws its feedback with the line; a step of its
  // drag paints the layers over the glyphs again (what else it changed
  // marked the line stale already).
  FixRect covered = VisibleRect(v);
  if (tool == ObjectFromHandle(gLineTool) && ObjectRespondsTo(tool, sel::ToolGrafFeedback)) {
    Send<sel::ToolGrafFeedback_t>(tool, DVGetDocMan(v), false, &covered);
    RefreshSelection(v);
    return;
  }
  Refresh(v);
}

void LineMouseMoved(Obj v, int16_t, Fixed x, Fixed y) {
  FixPoint pt{x, y};
  Send<sel::MViewPointFromView_t>(v, nullptr, x, y, &pt);
  TrackMoved(v, pt);
}

void LineMouseUp(Obj v, Fixed, Fixed) {
  if (gHand.line == ObjectHandle(v)) {
    gHand = HandDrag{};
    return;
  }
  Obj tool = ObjectFromHandle(gTrackingTool);
  if (!tool || gTrackingLine != ObjectHandle(v)) return;
  const CaughtFailure f = CatchFailure([&] {
    if (ObjectRespondsTo(tool, sel::ToolEnd)) Send<sel::ToolEnd_t>(tool, DVGetDocMan(v));
  });
  gTrackingLine = 0;
  gTrackingTool = 0;
  Feedbacks().erase(ObjectHandle(v));
  Refresh(v);
  if (f.failed) RaiseFailure(f.code, f.value);
}

// The window follows its facts also when another piece posted them (its own
// posts carry what it holds already).
void SetText(Obj tv, const std::string& text, bool selectAll);
void ApplyText(Obj tv, const std::string& text);

void WindowTakesFact(Obj w, Obj name, Obj value) {
  if (name == NameOf("KernSelection")) {
    SetI(w, kWSel, NumberGetInteger(value));
  } else if (name == NameOf("KernChars")) {
    if (value && ObjectIsKindOf(value, kClass_MList)) Hold(w, kWList, value);
  } else if (name == NameOf("KernString")) {
    // A line from a button bar: the sample-text line takes it as its text.
    if (Obj tv = O(w, kWText); tv && value && ObjectIsKindOf(value, kClass_MString)) {
      const std::string text = MStrText(value);
      SetText(tv, text, false);
      ApplyText(tv, text);
    }
  } else {
    const bool on = value == NameOf("Yes");
    const uint32_t bit = name == NameOf("UseKerning") ? kWinHasKerning : kWinVertical;
    SetI(w, kWFlags, static_cast<int32_t>(on ? (static_cast<uint32_t>(I(w, kWFlags)) | bit)
                                             : (static_cast<uint32_t>(I(w, kWFlags)) & ~bit)));
    if (Obj s = O(w, bit == kWinHasKerning ? kWKernSwitch : kWVertSwitch)) Send<sel::MCtrlSetValue_t>(s, on ? 1 : 0);
  }
}

void LineReceive(Obj v, Obj name, Obj value) {
  // The window's line, selection and switches changed: drawn again from them.
  for (const char* fact : kLineFacts)
    if (name == NameOf(fact)) {
      if (Obj w = WindowOfView(v, kVWindow)) WindowTakesFact(w, name, value);
      Refresh(v);
      return;
    }
  if (name != NameOf("DictChanged") && name != NameOf("EmChanged")) return;
  if (!value) return;
  bool mine = value == LineFont(v) || value == MetricsKerning(LineFont(v), LineVertical(v));
  if (!mine && ObjectIsKindOf(value, kClass_GenericCharacter)) {
    Obj list = LineList(v);
    for (int32_t i = 0, n = ListSize(list); i < n && !mine; ++i) mine = MListAt(list, i) == value;
  }
  if (mine) Refresh(v);
}

void LineSetDocMan(Obj v, Obj manager) {
  if (Obj old = DVGetDocMan(v)) {
    if (Obj fbb = O(v, kVFontBB)) {
      if (LineFlags(v) & kLineFontBB) {
        BBRequestRemove(fbb, NameOf("DictChanged"), v);
        BBRequestRemove(fbb, NameOf("EmChanged"), v);
        SetLineFlags(v, 0, kLineFontBB);
      }
      if (LineFlags(v) & kLineKernFacts) {
        for (const char* fact : kLineFacts) BBRequestRemove(fbb, NameOf(fact), v);
        SetLineFlags(v, 0, kLineKernFacts);
      }
      Send<sel::DMDetachFontBB_t>(old);
      SetO(v, kVFontBB, nullptr);
    }
  }
  SendAs<sel::DVSetDocMan_t>(kClass_VNView, v, manager);
  if (!manager) return;
  if (Obj fbb = Send<sel::DMAttachFontBB_t>(manager)) {
    SetO(v, kVFontBB, fbb);
    BBRequestAdd(fbb, NameOf("DictChanged"), v, sel::BBReceiver);
    BBRequestAdd(fbb, NameOf("EmChanged"), v, sel::BBReceiver);
    SetLineFlags(v, kLineFontBB);
  }
}

// While the window is key its font's history is the current one: the
// metric edits go there and Edit > Undo takes them back.
void LineBecomeKey(Obj v) {
  Obj fbb = O(v, kVFontBB);
  if (fbb && !(LineFlags(v) & kLinePushed)) {
    AppPushBB(fbb);
    SetLineFlags(v, kLinePushed);
  }
  if (fbb && !(LineFlags(v) & kLineKernFacts)) {
    for (const char* fact : kLineFacts) BBRequestAdd(fbb, NameOf(fact), v, sel::BBReceiver);
    SetLineFlags(v, kLineKernFacts);
  }
  PostFactTop(NameOf("Font"), LineFont(v));
  MDictPut(AppBaseBlackBoard(), NameOf("KeyView"), v);
  Obj w = WindowOfView(v, kVWindow);
  if (!w) return;
  // The application's tool is kept for the window's resign; the line's
  // tool for the modifiers held is taken.
  Obj current = PeekFact(CurToolFactName());
  if (!LineOwnTool(current)) ExtraOf(w).savedTool = current ? ObjectHandle(current) : 0;
  CatchFailure([&] { MetricsWinSelectTool(w, AppModifiers()); });
  CatchFailure([&] { MetricsMenuState(w, true); });
}
void LineResignKey(Obj v) {
  if (LineFlags(v) & kLinePushed) {
    if (AppTopBlackBoard() == O(v, kVFontBB)) AppPopBB();
    SetLineFlags(v, 0, kLinePushed);
  }
  if (Obj fbb = O(v, kVFontBB); fbb && (LineFlags(v) & kLineKernFacts))
    for (const char* fact : kLineFacts) BBRequestRemove(fbb, NameOf(fact), v);
  SetLineFlags(v, 0, kLineKernFacts);
  if (MDictGet(AppBaseBlackBoard(), NameOf("KeyView")) == v) MDictPut(AppBaseBlackBoard(), NameOf("KeyView"), nullptr);
  // The tool the application had before the window took the keys (the
  // selection tool when it had none) comes back, unless the user chose
  // another one meanwhile.
  if (Obj w = WindowOfView(v, kVWindow)) {
    Obj saved = ObjectFromHandle(ExtraOf(w).savedTool);
    ExtraOf(w).savedTool = 0;
    if (!saved) saved = ToolOfId(kToolIdSelect);
    Obj current = PeekFact(CurToolFactName());
    if (saved && current != saved && LineOwnTool(current)) CatchFailure([&] { SetAppTool(saved); });
  }
}

void FreeLineView(Obj v) {
  if (LineFlags(v) & kLinePushed) CatchFailure([&] { LineResignKey(v); });
  Feedbacks().erase(ObjectHandle(v));
  FreeLineLayers(v);
  if (gTrackingLine == ObjectHandle(v)) gTrackingLine = 0;
  CatchFailure([&] { Send<sel::DVSetDocMan_t>(v, nullptr); });
  Hold(v, kVFont, nullptr);
  SetO(v, kVWindow, nullptr);
  SendAs<sel::Free_t>(kClass_VNView, v);
}

Obj NewLineView(Obj window, Obj font) {
  Obj v = NewDocumentView(kClass_MetricsOutlineView, FixRect{0, -1000 * kFixedOne, 250 * kFixedOne, 1000 * kFixedOne});
  Send<sel::MViewSetDrawOrigin_t>(v, 0, -1000 * kFixedOne);
  Hold(v, kVFont, font);
  SetO(v, kVWindow, window);
  SetI(v, kVFlags, static_cast<int32_t>(kLineDirty | kLineMetricLines | kLineMarkerLines));
  SetUserFlags(v, kViewWholeGlyphs);
  BuildLineLayers(v);
  return v;
}

// ---- the sample-text line ----

struct ParsedGlyph {
  int32_t glyph;
  size_t position, length;  // UTF-16 units
};

std::vector<ParsedGlyph> ParseText(const std::string& text, Obj font) {
  std::vector<ParsedGlyph> out;
  const int32_t maxChars = font && TagDictKnown(font, tag::maxChars) ? TagDictGetLong(font, tag::maxChars) : 0;
  struct Ctx {
    std::vector<ParsedGlyph>* out;
    int32_t maxChars;
  } ctx{&out, maxChars};
  ParseGlyphTextWithSource(
      text,
      [](int32_t glyph, std::u16string_view, size_t position, size_t length, void* data) {
        auto* c = static_cast<Ctx*>(data);
        if (glyph >= 0 && glyph < c->maxChars) c->out->push_back({glyph, position, length});
      },
      font, &ctx);
  return out;
}

std::map<uint32_t, std::string>& StoredTexts() {
  static std::map<uint32_t, std::string> texts;
  return texts;
}
std::string& StoredText(Obj tv) { return StoredTexts()[ObjectHandle(tv)]; }

std::string CurrentText(Obj tv) {
  if (TEViewControl(tv)) return TEViewText(tv);
  return StoredText(tv);
}

void SetText(Obj tv, const std::string& text, bool selectAll) {
  StoredText(tv) = text;
  if (!TEViewControl(tv)) return;
  Send<sel::TEViewSetText_t>(tv, text.c_str(), true);
  const int16_t end = static_cast<int16_t>(std::min<size_t>(QString::fromUtf8(text).size(), 32767));
  if (selectAll) Send<sel::TEViewSetSelection_t>(tv, 0, end);
  else Send<sel::TEViewSetSelection_t>(tv, 0, 0);
}

// The text names a new glyph list: the window takes it.
void ApplyText(Obj tv, const std::string& text) {
  StoredText(tv) = text;
  Obj w = WindowOfView(tv, kTWindow);
  Obj font = O(tv, kTFont);
  if (!w || !font) return;
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  HeldRef hold(list);
  for (const ParsedGlyph& g : ParseText(text, font))
    if (Obj ch = FontGetChar(font, g.glyph, nullptr, 1)) MListInsLast(list, ch);
  MetricsWinSetGlyphList(w, list);
}

void TextKeyDown(Obj tv, int32_t key) {
  Obj w = WindowOfView(tv, kTWindow);
  if (key == 0x1009) {
    // Tab: the glyph line takes the keys, its first glyph selected.
    if (w && ListSize(O(w, kWList)) > 0) {
      Send<sel::MWinSetFirstResponder_t>(w, O(w, kWLine));
      MetricsWinSetSelection(w, 0);
    }
    return;
  }
  if (key == 0x100D || key == 0x1003) return;
  ApplyText(tv, CurrentText(tv));
}

void FreeTextView(Obj tv) {
  Hold(tv, kTFont, nullptr);
  SetO(tv, kTWindow, nullptr);
  StoredTexts().erase(ObjectHandle(tv));
  SendAs<sel::Free_t>(kClass_TextEditView, tv);
}

// ---- the window ----

// The toolbar's texts, localized once by the button bar's class set-up
// (its own key when there is none).
std::string Label(const char* key) {
  const std::string_view text = ViewLabel(193, key);
  return text.empty() ? std::string(key) : std::string(text);
}

Obj LineViewOf(Obj w) { return IsMetricsWin(w) ? O(w, kWLine) : nullptr; }

void UpdateLineButtons(Obj w) {
  WindowExtra& x = ExtraOf(w);
  const int32_t line = I(w, kWCurrent);
  const bool hasLines = !x.lines.empty() && line >= 0;
  const bool previous = hasLines && SampleLinePrevious(x.lines, line) >= 0;
  const bool next = hasLines && SampleLineNext(x.lines, line) >= 0;
  if (x.up) Send<sel::MCtrlSetEnabled_t>(x.up, previous);
  if (x.down) Send<sel::MCtrlSetEnabled_t>(x.down, next);
}

void OpenFileAction(Obj w, int32_t, int16_t) {
  const std::string path = PromptOpenTextFile();
  if (path.empty()) return;
  BusyCursorScope busy;
  MetricsWinLoadSampleFile(w, path);
}

void NextPreviousAction(Obj w, int32_t argument, int16_t) {
  Obj sender = ObjectFromHandle(static_cast<uint32_t>(argument));
  WindowExtra& x = ExtraOf(w);
  const int32_t line = I(w, kWCurrent);
  int32_t to = -1;
  if (sender && sender == x.up) to = SampleLinePrevious(x.lines, line);
  else if (sender && sender == x.down) to = SampleLineNext(x.lines, line);
  if (to >= 0) MetricsWinShowLine(w, to);
}

void KerningAction(Obj w, int32_t argument, int16_t) {
  Obj sender = ObjectFromHandle(static_cast<uint32_t>(argument));
  if (!sender) sender = O(w, kWKernSwitch);
  MetricsWinSetKerning(w, sender && Send<sel::MCtrlGetValue_t>(sender) != 0);
}

void VerticalAction(Obj w, int32_t argument, int16_t) {
  Obj sender = ObjectFromHandle(static_cast<uint32_t>(argument));
  if (!sender) sender = O(w, kWVertSwitch);
  const bool on = sender && Send<sel::MViewIsVisible_t>(sender) && Send<sel::MCtrlGetValue_t>(sender) != 0;
  MetricsWinSetVertical(w, on);
}

// Ctrl+wheel zooms the glyph line by whole notches.
class MetricsEvents : public QObject {
 public:
  MetricsEvents(uint32_t window, QObject* parent) : QObject(parent), window_(window) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Wheel) return false;
    auto* we = static_cast<QWheelEvent*>(e);
    if (we->modifiers() != Qt::ControlModifier) return false;
    Obj w = ObjectFromHandle(window_);
    Obj v = IsMetricsWin(w) ? LineViewOf(w) : nullptr;
    if (!v) return true;
    const int32_t notches = MetricsOLViewWheelNotches(v, we->angleDelta().y());
    if (notches) CatchFailure([&] { MetricsOLViewWheelZoom(v, notches); });
    return true;
  }

 private:
  uint32_t window_;
};

Obj NewWin(Obj fontWindow, Obj glyphs) {
  if (!fontWindow) RaiseFailure(-50, 0);  // a metrics window belongs to a font window
  Obj font = FontWinFont(fontWindow);
  if (!font) RaiseFailure(-50, 0);
  Obj w = NewDocumentWindow(kClass_MetricsWin);
  Obj line = nullptr, text = nullptr, sv = nullptr, cells = nullptr, titles = nullptr;
  Obj textButton = nullptr, up = nullptr, down = nullptr, kern = nullptr, vert = nullptr;
  const CaughtFailure f = CatchFailure([&] {
    Obj list = CopyList(glyphs, kMetricsMaxGlyphs);
    Hold(w, kWList, list);
    SetI(w, kWSel, ListSize(list) > 0 ? 0 : static_cast<int32_t>(0xFFFF0000u));
    SetI(w, kWFlags, static_cast<int32_t>(kWinHasKerning));
    SetI(w, kWCurrent, -1);
    SetO(w, kWFont, font);
    int width = 0, height = 0;
    QWidget* area = CurrentWindowAppHooks().mdiArea ? CurrentWindowAppHooks().mdiArea() : nullptr;
    width = std::max(area ? area->width() / 2 : 0, kMetricsMinWidth);
    height = std::max(area ? area->height() / 2 : 0, kMetricsMinHeight);
    Send<sel::MWinSetSize_t>(w, FixedFromInt(width), FixedFromInt(height));
    Obj content = Send<sel::MWinGetContentView_t>(w);
    Send<sel::MViewSetAutosizeSubviews_t>(content, true);
    const FixRect F = MViewFrame(content);
    const Fixed barTop = F.top - kMetricsToolbarHeight * kFixedOne;
    const Fixed mid = F.top - (kMetricsToolbarHeight / 2) * kFixedOne;
    auto place = [&](Obj view, uint16_t sizing) {
      ObjectRetain(view);
      Send<sel::MViewSetAutosizing_t>(view, sizing);
      MViewAddSubview(content, view);
      return view;
    };
    const uint16_t top = kSizeBottomFlexible;
    textButton = place(NewMButtonWith(FixRect{F.left + 4 * kFixedOne, mid - 11 * kFixedOne, F.left + 60 * kFixedOne, mid + 12 * kFixedOne},
                                      kButtonPush, Label("Text:").c_str()),
                       top | kSizeRightFlexible);
    up = place(NewMButtonWith(FixRect{F.left + 64 * kFixedOne, mid - 11 * kFixedOne, F.left + 89 * kFixedOne, mid + 12 * kFixedOne},
                              kButtonImage, "UpDownMetricUp"),
               top | kSizeRightFlexible);
    down = place(NewMButtonWith(FixRect{F.left + 91 * kFixedOne, mid - 11 * kFixedOne, F.left + 116 * kFixedOne, mid + 12 * kFixedOne},
                                kButtonImage, "UpDownMetricDown"),
                 top | kSizeRightFlexible);
    kern = place(NewMButtonWith(FixRect{F.right - 190 * kFixedOne, mid - 11 * kFixedOne, F.right - 80 * kFixedOne, mid + 12 * kFixedOne},
                                kButtonCheck, Label("Show kerning").c_str()),
                 top | kSizeLeftFlexible);
    vert = place(NewMButtonWith(FixRect{F.right - 75 * kFixedOne, mid - 11 * kFixedOne, F.right - 5 * kFixedOne, mid + 12 * kFixedOne},
                                kButtonCheck, Label("Vertical").c_str()),
                 top | kSizeLeftFlexible);
    for (auto [control, action] : {std::pair{textButton, sel::DoOpenFile}, std::pair{up, sel::DoNextPreviousLine},
                                   std::pair{down, sel::DoNextPreviousLine}, std::pair{kern, sel::DoKerningOnOff},
                                   std::pair{vert, sel::DoVerticalModeOnOff}}) {
      Send<sel::MCtrlSetTarget_t>(control, w);
      Send<sel::MCtrlSetAction_t>(control, action);
    }
    Send<sel::MCtrlSetValue_t>(kern, 1);
    // Preference 25 ("vertical metrics", on for a first run) makes the
    // vertical mode available: the switch is shown.  A new window always
    // opens horizontal; the switch turns the vertical mode on for it.
    const bool verticalMetrics = PrefGetValue(25) != 0;
    Send<sel::MCtrlSetValue_t>(vert, 0);
    Send<sel::MViewSetVisible_t>(vert, verticalMetrics);
    Send<sel::MCtrlSetEnabled_t>(up, false);
    Send<sel::MCtrlSetEnabled_t>(down, false);
    // The sample-text line between the line buttons and the switches.
    const FixRect tf{F.left + 122 * kFixedOne, barTop, F.right - 196 * kFixedOne, F.top};
    const Fixed tw = std::max<Fixed>(tf.right - tf.left, 4 * kFixedOne), th = tf.top - tf.bottom;
    const FixRect edit{4 * kFixedOne, th / 2 - 10 * kFixedOne, tw, th / 2 + 11 * kFixedOne};
    text = place(NewTextEditViewWith(kClass_MetricsTextView, tf, edit, kTESunken | kTELeft | kTEDefaultFont),
                 top | kSizeWidthFlexible);
    Send<sel::TEViewSetMaxLen_t>(text, 0);
    Hold(text, kTFont, font);
    SetO(text, kTWindow, w);
    // The metric cells and their row titles under the line.
    const Fixed cellsTop = F.bottom + kMetricsCellsHeight * kFixedOne;
    titles = place(NewMetricsInfoView(FixRect{F.left, F.bottom, F.left + kMetricsTitlesWidth * kFixedOne, cellsTop}, w),
                   kSizeRightFlexible | kSizeTopFlexible);
    const FixRect cellsFrame{F.left + (kMetricsTitlesWidth - 1) * kFixedOne, F.bottom, F.right, cellsTop};
    cells = place(Send<sel::NewMetricsDataView_t>(kClass_MetricsDataView, &cellsFrame, w, font),
                  kSizeWidthFlexible | kSizeTopFlexible);
    line = NewLineView(w, font);
    ObjectRetain(line);
    sv = NewScrollView(kClass_ScrollView, kClass_ClipView, FixRect{F.left, cellsTop, F.right, barTop}, true, true, line, w);
    ObjectRetain(sv);
    Send<sel::MViewSetAutosizing_t>(sv, kSizeWidthFlexible | kSizeHeightFlexible);
    MViewAddSubview(content, sv);
    SetO(w, kWLine, line);
    SetO(w, kWText, text);
    SetO(w, kWKernSwitch, kern);
    SetO(w, kWVertSwitch, vert);
    WindowExtra& x = ExtraOf(w);
    x.textButton = textButton;
    x.up = up;
    x.down = down;
    x.cells = cells;
    x.titles = titles;
    // Keys and commands the other views do not take reach the glyph line.
    for (Obj o : {text, textButton, up, down, kern, vert, cells, titles}) Send<sel::MRespSetNext_t>(o, line);
    Send<sel::ScrollViewSetupScrollBars_t>(sv);
    WinSetParent(w, fontWindow);
    Obj doc = FontWinDoc(fontWindow);
    Obj manager = doc ? KipDocDM(doc) : nullptr;
    Hold(w, kWManager, manager);
    if (manager) DVSetDocMan(line, manager);
    if (manager) DVSetDocMan(cells, manager);
    Send<sel::MetricsDataViewSetup_t>(cells);
    SizeToLine(line);
    MetricsOLViewFit(line);
    SetText(text, MetricsGlyphListText(font, list), true);
    StoredText(text) = MetricsGlyphListText(font, list);
    Send<sel::MWinSetFirstResponder_t>(w, text);
    if (QWidget* host = WindowHost(w)) host->installEventFilter(new MetricsEvents(ObjectHandle(w), host));
  });
  for (Obj o : {line, text, sv, cells, titles, textButton, up, down, kern, vert}) ObjectRelease(o);
  if (f.failed) {
    SetO(w, kWLine, nullptr);
    SetO(w, kWText, nullptr);
    CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    RaiseFailure(f.code, f.value);
  }
  return w;
}

int32_t ParentTitle(Obj w, const std::string* parentTitle) {
  std::string title = (parentTitle ? *parentTitle : std::string()) + ": Metrics";
  Send<sel::MWinSetTitle_t>(w, &title);
  return 0;
}

void HasResized(Obj w) {
  SendAs<sel::MWinHasResized_t>(kClass_VNWindow, w);
  Obj v = LineViewOf(w);
  if (!v) return;
  if (PrefGetValue(0) != 0) CatchFailure([&] { MetricsOLViewFit(v); });
  Refresh(v);
}

void GetResizeLimits(Obj w, FixPoint* mn, FixPoint* mx) {
  SendAs<sel::MWinGetResizeLimits_t>(kClass_VNWindow, w, mn, mx);
  if (mn) *mn = FixPoint{FixedFromInt(kMetricsMinWidth), FixedFromInt(kMetricsMinHeight)};
  if (mx) {
    mx->x = std::min(mx->x, FixedFromInt(32767));
    mx->y = std::min(mx->y, FixedFromInt(32767));
  }
}

void CloseWin(Obj w) {
  {
    HeldRef hold(w);
    // A key window lets the keys go before its views are taken apart.
    if (Obj v = LineViewOf(w); v && (LineFlags(v) & kLinePushed)) CatchFailure([&] { LineResignKey(v); });
    WinSavePlacement(w, kPlacementMetricsWindow);
    if (Obj v = LineViewOf(w)) CatchFailure([&] { DVSetDocMan(v, nullptr); });
    if (Obj t = ExtraOf(w).cells) CatchFailure([&] { DVSetDocMan(t, nullptr); });
  }
  SendAs<sel::MWinClose_t>(kClass_VNWindow, w);
}

int32_t InvalidateWin(Obj w) {
  if (Obj v = LineViewOf(w)) Refresh(v);
  return 0;
}

void PostSelectionFact(Obj w) { MetricsWinPostFact(w, "KernSelection", NewXIntegerValue(I(w, kWSel))); }
Obj YesNo(bool on) { return NameOf(on ? "Yes" : "No"); }

void FreeWin(Obj w) {
  for (size_t off : {kWLine, kWText}) {
    if (Obj v = O(w, off)) SetO(v, off == kWLine ? kVWindow : kTWindow, nullptr);
    SetO(w, off, nullptr);
  }
  SetO(w, kWKernSwitch, nullptr);
  SetO(w, kWVertSwitch, nullptr);
  SetO(w, kWFont, nullptr);
  Hold(w, kWList, nullptr);
  Hold(w, kWManager, nullptr);
  Extras().erase(ObjectHandle(w));
  SendAs<sel::Free_t>(kClass_VNWindow, w);
}

void Install() {
  InstallDocumentWindowClasses();
  InstallDocumentViewClasses();
  InstallTextEditClasses();
  InstallControlClasses();
  InstallScrollViewClasses();
  InstallMetricsTableClasses();
  InstallMetricsKeys();
  const ClassIndex c = kClass_MetricsWin;
  SetMethod<sel::WinParentTitle_t>(c, &ParentTitle);
  SetMethod<sel::WinInvalidate_t>(c, &InvalidateWin);
  SetMethod<sel::MWinHasResized_t>(c, &HasResized);
  SetMethod<sel::MWinGetResizeLimits_t>(c, &GetResizeLimits);
  SetMethod<sel::MWinClose_t>(c, &CloseWin);
  // The metric table accepts its cell before the window lets the keys go.
  SetMethod<sel::MWinCanResignKey_t>(c, [](Obj w) {
    if (!SendAs<sel::MWinCanResignKey_t>(kClass_VNWindow, w)) return false;
    Obj t = ExtraOf(w).cells;
    return !t || Send<sel::MViewCanResignKey_t>(t);
  });
  SetMethod<sel::Free_t>(c, &FreeWin);
  SetMethod<sel::DoOpenFile_t>(c, &OpenFileAction);
  SetMethod<sel::DoNextPreviousLine_t>(c, &NextPreviousAction);
  SetMethod<sel::DoKerningOnOff_t>(c, &KerningAction);
  SetMethod<sel::DoVerticalModeOnOff_t>(c, &VerticalAction);
  const ClassIndex l = kClass_MetricsOutlineView;
  SetMethod<sel::MViewDraw_t>(l, &DrawLineView);
  SetMethod<sel::ApexViewGetScale_t>(l, &LineGetScale);
  SetMethod<sel::ApexViewZoom_t>(l, &LineZoom);
  SetMethod<sel::DoFitInWindow_t>(l, &LineFit);
  SetMethod<sel::MRespMouseDown_t>(l, &LineMouseDown);
  SetMethod<sel::MRespMouseMoved_t>(l, &LineMouseMoved);
  SetMethod<sel::MRespMouseUp_t>(l, &LineMouseUp);
  SetMethod<sel::MRespModifiersChanged_t>(l, [](Obj v, uint16_t mods) {
    if (Obj w = WindowOfView(v, kVWindow)) MetricsWinSelectTool(w, mods);
  });
  // Magnification: the menu's row (8 pixels per unit is 100 %), about the
  // centre of the visible part.
  SetMethod<sel::DoMagnify_t>(l, [](Obj v, int32_t, int16_t) {
    MMenu* menu = ActiveMenu();
    const int32_t row = menu ? menu->GetValue(700) : 4;
    const FixRect vis = VisibleRect(v);
    MetricsOLViewZoom(v, MetricsMagnifyScale(row, ScaleOf(v)), FixedToDouble(vis.left / 2 + vis.right / 2),
                      FixedToDouble(vis.bottom / 2 + vis.top / 2));
  });
  SetMethod<sel::BBReceiver_t>(l, &LineReceive);
  SetMethod<sel::DVSetDocMan_t>(l, &LineSetDocMan);
  SetMethod<sel::Free_t>(l, &FreeLineView);
  SetMethod<sel::MViewBecomeKey_t>(l, &LineBecomeKey);
  SetMethod<sel::MViewResignKey_t>(l, &LineResignKey);
  SetMethod<sel::MRespAcceptsFirstResponder_t>(l, [](Obj) { return true; });
  SetMethod<sel::MRespBecomeFirstResponder_t>(l, [](Obj) { return true; });
  SetMethod<sel::MRespResignFirstResponder_t>(l, [](Obj) { return true; });
  const ClassIndex t = kClass_MetricsTextView;
  SetMethod<sel::MRespKeyDown_t>(t, &TextKeyDown);
  // Cut, paste and clear change the text: it is applied again.
  SetMethod<sel::DoCut_t>(t, [](Obj tv, int32_t, int16_t) {
    Send<sel::TEViewCut_t>(tv);
    ApplyText(tv, CurrentText(tv));
  });
  SetMethod<sel::DoPaste_t>(t, [](Obj tv, int32_t, int16_t) {
    Send<sel::TEViewPaste_t>(tv);
    ApplyText(tv, CurrentText(tv));
  });
  SetMethod<sel::DoClear_t>(t, [](Obj tv, int32_t, int16_t) {
    Send<sel::TEViewDelete_t>(tv);
    ApplyText(tv, CurrentText(tv));
  });
  SetMethod<sel::DoCopy_t>(t, [](Obj tv, int32_t, int16_t) { Send<sel::TEViewCopy_t>(tv); });
  SetMethod<sel::Free_t>(t, &FreeTextView);
}

}  // namespace

void InstallMetricsWindowClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
  FontCommandDialogs dialogs = GetFontCommandDialogs();
  if (!dialogs.newMetricsWindow) {
    dialogs.newMetricsWindow = &OpenMetricsWindow;
    SetFontCommandDialogs(dialogs);
  }
}

Obj OpenMetricsWindow(Obj fontWindow, Obj glyphs) {
  InstallMetricsWindowClasses();
  Obj w = NewWin(fontWindow, glyphs);
  const CaughtFailure f = CatchFailure([&] {
    std::string title = Send<sel::MWinGetTitle_t>(fontWindow);
    Send<sel::WinParentTitle_t>(w, &title);
    Send<sel::MWinOrderFront_t>(w);
  });
  if (f.failed) {
    CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    RaiseFailure(f.code, f.value);
  }
  return w;
}

Obj MetricsWinGetAView(Obj w, int32_t number) {
  if (!IsMetricsWin(w)) return nullptr;
  switch (number) {
    case 0: return O(w, kWLine);
    case 1: return ExtraOf(w).cells;
    case 2: return O(w, kWText);
    default: return nullptr;
  }
}

Obj MetricsWinGlyphList(Obj w) { return IsMetricsWin(w) ? O(w, kWList) : nullptr; }
Obj MetricsWinFont(Obj w) { return IsMetricsWin(w) ? O(w, kWFont) : nullptr; }
int32_t MetricsWinSelection(Obj w) { return IsMetricsWin(w) ? I(w, kWSel) : static_cast<int32_t>(0xFFFF0000u); }
bool MetricsWinUsesKerning(Obj w) { return IsMetricsWin(w) && (I(w, kWFlags) & kWinHasKerning); }
bool MetricsWinVertical(Obj w) { return IsMetricsWin(w) && (I(w, kWFlags) & kWinVertical); }

// The window's state changed.  While the window is key its views listen on
// the font's blackboard and the fact goes there; otherwise (another window
// of the same font may be listening there) its own views are told
// directly.
void MetricsWinPostFact(Obj w, const char* name, Obj value) {
  if (!IsMetricsWin(w)) return;
  HeldRef hold(value);
  Obj fact = NameOf(name);
  Obj line = O(w, kWLine);
  Obj table = ExtraOf(w).cells;
  Obj fbb = line ? O(line, kVFontBB) : nullptr;
  const bool tableHears = table && MetricsTableListening(table);
  const bool lineHears = line && fbb && (LineFlags(line) & kLineKernFacts);
  if (fbb && (tableHears || lineHears)) MDictPut(fbb, fact, value);
  if (table && !tableHears) Send<sel::BBReceiver_t>(table, fact, value);
  if (line && !lineHears) LineReceive(line, fact, value);
}

void MetricsWinSetGlyphList(Obj w, Obj list) {
  if (!IsMetricsWin(w) || SameGlyphs(O(w, kWList), list)) return;
  Obj copy = CopyList(list, INT32_MAX);
  Hold(w, kWList, copy);
  const int32_t row = I(w, kWSel) & 0xFFFF;
  SetI(w, kWSel, (ListSize(copy) > 0 ? 0 : static_cast<int32_t>(0xFFFF0000u)) | row);
  MetricsWinPostFact(w, "KernSelectedXPos", NewMRealValue(0));
  MetricsWinPostFact(w, "KernChars", copy);
  PostSelectionFact(w);
}

void MetricsWinReplaceGlyphList(Obj w, Obj list, int32_t selection) {
  if (!IsMetricsWin(w)) return;
  Obj old = O(w, kWList);
  HeldRef holdOld(old);
  Obj copy = CopyList(list, INT32_MAX);
  Hold(w, kWList, copy);
  const int32_t n = ListSize(copy);
  const int32_t index = static_cast<int16_t>(static_cast<uint32_t>(selection) >> 16);
  SetI(w, kWSel, n == 0 ? static_cast<int32_t>(0xFFFF0000u) | (selection & 0xFFFF)
                        : (index >= n ? static_cast<int32_t>((static_cast<uint32_t>(n - 1) << 16) | (selection & 0xFFFF))
                                      : selection));
  if (Obj tv = O(w, kWText)) MetricsTextViewShowList(tv, old, copy);
  MetricsWinPostFact(w, "KernChars", copy);
  PostSelectionFact(w);
}

void MetricsWinSetSelection(Obj w, int32_t selection) {
  if (!IsMetricsWin(w) || I(w, kWSel) == selection) return;
  SetI(w, kWSel, selection);
  PostSelectionFact(w);
}

void MetricsWinSetKerning(Obj w, bool on) {
  if (!IsMetricsWin(w)) return;
  SetI(w, kWFlags, on ? (I(w, kWFlags) | static_cast<int32_t>(kWinHasKerning)) : (I(w, kWFlags) & ~static_cast<int32_t>(kWinHasKerning)));
  if (Obj s = O(w, kWKernSwitch)) Send<sel::MCtrlSetValue_t>(s, on ? 1 : 0);
  MetricsWinPostFact(w, "UseKerning", YesNo(on));
}

void MetricsWinSetVertical(Obj w, bool on) {
  if (!IsMetricsWin(w)) return;
  SetI(w, kWFlags, on ? (I(w, kWFlags) | static_cast<int32_t>(kWinVertical)) : (I(w, kWFlags) & ~static_cast<int32_t>(kWinVertical)));
  MetricsWinPostFact(w, "VerticalMode", YesNo(on));
}

Obj MetricsLineCurrentTool() {
  Obj t = PeekFact(CurToolFactName());
  return LineOwnTool(t) ? t : ObjectFromHandle(gLineTool);
}

void MetricsWinSelectTool(Obj w, uint16_t modifiers) {
  if (!IsMetricsWin(w)) return;
  Obj tool = ToolForModifiers(modifiers);
  Obj current = PeekFact(CurToolFactName());
  if (!tool || tool == current) return;
  // The zoom-out magnifier is reached through the zoom-in one.
  Obj plus = ToolOfId(kToolIdMagnifyPlus);
  if (tool == ToolOfId(kToolIdMagnifyMinus) && plus && current != plus) SetAppTool(plus);
  SetAppTool(tool);
}

int32_t MetricsMagnifyIndex(double scale) {
  for (int32_t row = 0; row < kMetricsMagnifyRows; ++row)
    if (scale == MetricsMagnifyScale(row, scale)) return row;
  return 0xFFFF;
}

double MetricsMagnifyScale(int32_t row, double current) {
  if (row >= 0 && row < kMetricsMagnifyRows) return kMetricsMinScale * std::ldexp(1.0, row);
  if (row == kMetricsMagnifyRows + 1) return std::min(current * 2, kMetricsMaxScale);  // zoom in
  if (row == kMetricsMagnifyRows + 2) return std::max(current / 2, kMetricsMinScale);  // zoom out
  return current;
}

std::string ReadSampleFileText(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) RaiseFailure(kFailFileNotFound, 0);
  // The whole file is read into memory: larger files are refused.
  if (size > kSampleFileMaxBytes) RaiseFailure(kFailNoMemory, 0);
  std::ifstream in(path, std::ios::binary);
  if (!in) RaiseFailure(kFailAccessDenied, 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    RaiseFailure(kFailShortInput, 0);
  // The decoded text sizes everything after this: it may be longer than
  // the file's bytes (code page 1252 into UTF-8).
  std::string text;
  if (!DecodeTextToUtf8(std::span<const uint8_t>(bytes.data(), bytes.size()), text)) text.clear();
  return text;
}

void MetricsWinLoadSampleFile(Obj w, const std::string& path) {
  if (!IsMetricsWin(w)) return;
  const std::string text = ReadSampleFileText(path);
  ExtraOf(w).lines = SplitSampleLines(text);
  MetricsWinShowLine(w, 0);
}

void MetricsWinShowLine(Obj w, int32_t line) {
  if (!IsMetricsWin(w)) return;
  WindowExtra& x = ExtraOf(w);
  if (line < 0 || line >= static_cast<int32_t>(x.lines.size())) return;
  SetI(w, kWCurrent, line);
  UpdateLineButtons(w);
  if (Obj tv = O(w, kWText)) {
    const std::string text = CutUtf8(x.lines[static_cast<size_t>(line)], kSampleFileMaxBytes);
    SetText(tv, text, false);
    ApplyText(tv, text);
  }
  if (Obj v = O(w, kWLine)) {
    Send<sel::MWinSetFirstResponder_t>(w, v);
    Refresh(v);
  }
}

int32_t MetricsWinCurrentLine(Obj w) { return IsMetricsWin(w) ? I(w, kWCurrent) : -1; }
std::vector<std::string> MetricsWinLines(Obj w) { return IsMetricsWin(w) ? ExtraOf(w).lines : std::vector<std::string>{}; }
bool MetricsWinLineButtonEnabled(Obj w, bool down) {
  if (!IsMetricsWin(w)) return false;
  Obj b = down ? ExtraOf(w).down : ExtraOf(w).up;
  return b && Send<sel::MCtrlIsEnabled_t>(b);
}

// ---- glyph line view ----

double MetricsOLViewScale(Obj v) { return ScaleOf(v); }

uint32_t MetricsOLViewFlags(Obj v) { return v ? LineFlags(v) : 0; }
void MetricsOLViewToggleFlags(Obj v, uint32_t bits) {
  if (!v) return;
  SetI(v, kVFlags, static_cast<int32_t>(LineFlags(v) ^ bits));
  Refresh(v);
}
Obj MetricsOLViewWindow(Obj v) {
  return v && ObjectIsKindOf(v, kClass_MetricsOutlineView) ? WindowOfView(v, kVWindow) : nullptr;
}
void SetMetricsLineTool(Obj tool) { gLineTool = tool ? ObjectHandle(tool) : 0; }
Obj MetricsLineTool() { return ObjectFromHandle(gLineTool); }
Obj MetricsTrackingLine() { return ObjectFromHandle(gTrackingLine); }
void MetricsOLViewSetFeedback(Obj v, int32_t index, Fixed dx, Fixed dy, uint32_t flags) {
  if (!v) return;
  const LineFeedback before = FeedbackOf(v);
  if (flags == 0) Feedbacks().erase(ObjectHandle(v));
  else Feedbacks()[ObjectHandle(v)] = LineFeedback{index, dx, dy, flags};
  // Feedback on the selected glyph is drawn over buffer A; on another
  // glyph the glyph layer draws it.
  const int32_t selected = LineSelected(v);
  if ((flags == 0 || index == selected) && (before.flags == 0 || before.index == selected)) RefreshSelection(v);
  else Refresh(v);
}
void MetricsOLViewDrag(Obj v, int32_t phase, Fixed x, Fixed y) {
  Obj w = MetricsOLViewWindow(v);
  if (!w) return;
  if (phase == 0) TrackBegin(v, w, FixPoint{x, y}, 1);
  else if (phase == 1) TrackMoved(v, FixPoint{x, y});
  else LineMouseUp(v, x, y);
}
void MetricsOLViewSetSnap(Obj v, bool on) {
  if (!v) return;
  if (on) SetLineFlags(v, kLineSnap);
  else SetLineFlags(v, 0, kLineSnap);
}

void MetricsOLViewZoom(Obj v, double scale, double cx, double cy) {
  if (!std::isfinite(scale)) return;
  scale = std::clamp(scale, kMetricsMinScale, kMetricsMaxScale);
  // The view never shows negative x.
  const FixRect vis = VisibleRect(v);
  const double pixels = FixedToDouble(vis.right - vis.left) * ScaleOf(v);
  cx = std::max(cx, pixels / 2 / scale);
  SendAs<sel::ApexViewZoom_t>(kClass_ApexView, v, DoubleToFixed(scale), DoubleToFixed(cx), DoubleToFixed(cy));
  if (MMenu* menu = ActiveMenu(); menu && MDictGet(AppBaseBlackBoard(), NameOf("KeyView")) == v)
    menu->SetValue(700, MetricsMagnifyIndex(ScaleOf(v)));
  Refresh(v);
}

void MetricsOLViewFit(Obj v) {
  Obj clip = Send<sel::MViewGetSuperview_t>(v);
  if (!clip) return;
  const FixRect cf = MViewFrame(clip);
  if (cf.right <= cf.left || cf.top <= cf.bottom) return;  // nothing shown yet
  Obj font = LineFont(v);
  const FixRect b = MetricsLineBounds(font, LineList(v), kFixedCoordMax, -1, LineVertical(v), LineKerning(v));
  double cx = 0, cy = 0;
  const double scale = MetricsFitScale(b, FontTag(font, tag::descent), FontTag(font, tag::ascent),
                                       FixedToDouble(cf.right - cf.left), FixedToDouble(cf.top - cf.bottom), &cx, &cy);
  MetricsOLViewZoom(v, scale, cx, cy);
}

int32_t MetricsOLViewWheelNotches(Obj v, int32_t delta) {
  const int64_t sum = int64_t{I(v, kVWheel)} + delta;
  const int64_t notches = sum / 120;
  SetI(v, kVWheel, static_cast<int32_t>(sum - notches * 120));
  return static_cast<int32_t>(std::clamp<int64_t>(notches, -10, 10));
}

void MetricsOLViewWheelZoom(Obj v, int32_t notches) {
  if (notches == 0) return;
  double scale = ScaleOf(v);
  for (int32_t i = 0, n = std::min(std::abs(notches), 10); i < n; ++i) scale = WheelZoomScale(scale, notches);
  if (scale == ScaleOf(v)) return;
  const FixRect vis = VisibleRect(v);
  MetricsOLViewZoom(v, scale, FixedToDouble(vis.left / 2 + vis.right / 2), FixedToDouble(vis.bottom / 2 + vis.top / 2));
}

Fixed MetricsOLViewGlyphX(Obj v, int32_t index) {
  const std::vector<Fixed> origins = MetricsLineOrigins(LineFont(v), LineList(v), LineVertical(v), LineKerning(v));
  if (index < 0 || index >= static_cast<int32_t>(origins.size())) return 0;
  return origins[static_cast<size_t>(index)] + kMetricsLineStart;
}

QImage MetricsOLViewRender(Obj v, bool metricLines) { return RenderLine(v, metricLines, false); }

QImage MetricsOLViewRenderWithMarkers(Obj v) { return RenderLine(v, false, true); }

void MetricsOLViewUpdate(Obj v) {
  if (!v || !LayersOf(v)) return;
  SetPictureContents(v, true, true);
  UpdateLineBuffers(v);
}

MetricsLinePaints MetricsOLViewLayerPaints(Obj v) {
  const LineLayers* layers = v ? LayersOf(v) : nullptr;
  return layers ? layers->paints : MetricsLinePaints{};
}

// ---- sample-text line ----

std::string MetricsTextViewText(Obj tv) { return tv ? CurrentText(tv) : std::string(); }

void MetricsTextViewType(Obj tv, const std::string& text) {
  if (!tv || !ObjectIsKindOf(tv, kClass_MetricsTextView)) return;
  SetText(tv, text, false);
  ApplyText(tv, text);
}

std::string MetricsGlyphListText(Obj font, Obj list) {
  std::vector<std::string> tokens;
  for (int32_t i = 0, n = ListSize(list); i < n; ++i) {
    Obj ch = MListAt(list, i);
    std::string t;
    if (ch) GlyphTextToken(TagDictGetLong(ch, tag::charNum), font, &t);
    tokens.push_back(std::move(t));
  }
  return JoinGlyphTokens(tokens);
}

void MetricsTextViewShowList(Obj tv, Obj oldList, Obj newList) {
  if (!tv || !ObjectIsKindOf(tv, kClass_MetricsTextView)) return;
  Obj font = O(tv, kTFont);
  const std::string text = CurrentText(tv);
  const int32_t n = ListSize(newList);
  const std::vector<ParsedGlyph> parsed = ParseText(text, font);
  if (ListSize(oldList) > 0 && !text.empty() && ListSize(oldList) == n && static_cast<int32_t>(parsed.size()) == n) {
    // Glyph by glyph: what the user typed for an unchanged glyph stays, a
    // changed one is written as its token.
    const std::u16string wide = QString::fromUtf8(text).toStdU16String();
    std::u16string out = wide.substr(0, std::min(parsed[0].position, wide.size()));
    auto number = [](Obj ch) { return ch ? TagDictGetLong(ch, tag::charNum) : -1; };
    for (int32_t i = 0; i < n; ++i) {
      const size_t from = std::min(parsed[static_cast<size_t>(i)].position, wide.size());
      const size_t to = i + 1 < n ? std::min(parsed[static_cast<size_t>(i) + 1].position, wide.size()) : wide.size();
      if (number(MListAt(oldList, i)) == number(MListAt(newList, i))) {
        out += wide.substr(from, to - from);
        continue;
      }
      std::string token;
      if (Obj ch = MListAt(newList, i)) GlyphTextToken(TagDictGetLong(ch, tag::charNum), font, &token);
      out += QString::fromStdString(token).toStdU16String();
      // A name runs into a following plain character: one blank between.
      if (IsNameToken(token) && i + 1 < n && to < wide.size() && wide[to] != u'/' && wide[to] != u'\\' &&
          wide[to] != u' ')
        out += u' ';
    }
    const std::string rebuilt = QString::fromStdU16String(out).toStdString();
    if (rebuilt != text) SetText(tv, rebuilt, false);
    return;
  }
  SetText(tv, MetricsGlyphListText(font, newList), true);
}

}  // namespace kip
