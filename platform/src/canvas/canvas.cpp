// Canvases: surfaces, the user-to-device mapping, primitives, invalidation,
// pixel shifts and magnified copies.
#include "kip/platform/canvas.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "kip/platform/antialias.h"
#include "kip/platform/clip_font.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"
#include "port/native_refs.h"
#include "port/port_internal.h"

namespace kip {

namespace {

// MCanvas instance fields.
constexpr size_t kPortRect = 2;     // FixRect
// Stored y up like the port rectangle. MCanvasGetParms hands it out as it is, while
// MCanvasGetBounds turns it over against the window height.
constexpr size_t kBounds = 18;      // FixRect
constexpr size_t kOrigin = 34;      // FixPoint
constexpr size_t kScale = 42;       // FixPoint
// Null until MCanvasGetClipPath builds it from the bounds; MCanvasSetParms drops it again, so a
// cached clip does not outlive the bounds it was made from.
constexpr size_t kClipPath = 50;    // MClip handle, retained
constexpr size_t kWindow = 54;      // QWidget*
constexpr size_t kPenColor = 62;    // QRgb
constexpr size_t kPenWidth = 66;    // int32 pixels (0: one pixel)
constexpr size_t kBrushColor = 70;  // QRgb
constexpr size_t kSurface = 74;     // Surface*, shared by clones
// Device translation x, with y four bytes further on. MCanvasSetParms derives both from origin,
// scale and port rectangle, so they go stale if one of those fields is written directly.
constexpr size_t kOffset = 82;      // two floats
constexpr size_t kFlags = 90;       // byte
constexpr size_t kType = 91;        // byte
constexpr size_t kGdi = 92;         // byte: 1 pen made, 2 brush made

// Window surfaces grow in steps of this many pixels, so dragging a window edge does not allocate a
// new image for each pixel of movement.
constexpr int kSurfaceStep = 256;
constexpr int kSurfaceMaxSide = 16384;
// 2^28 pixels take 1 GiB at four bytes each. A window surface at the side limit, 16384 x 16384,
// just reaches it; offscreen images may have longer sides, so for them the area test can refuse
// what the side test lets through.
constexpr int64_t kSurfaceMaxPixels = int64_t{1} << 28;

// The pixels a canvas draws into; clones share one.
struct Surface {
  // Starts at one for the canvas that creates the surface. CanvasClone adds one and ReleaseSurface
  // takes one away, deleting the surface at zero.
  int refs = 1;
  QImage image;                          // window canvases
  std::unique_ptr<QPaintDevice> owned;   // printer canvases
  std::unique_ptr<QPainter> painter;     // open between focus and unfocus
  bool printer = false;
  bool offscreen = false;                // an offscreen canvas's own image
  bool mono = false;                     // reduced to black and white when read
  QPoint pen;                            // MCanvasMoveTo position
  // Set by MCanvasGrafUpdateParms from the port's pen mode and applied by the Primitive guard, so
  // it survives the save and restore around each primitive.
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;

  // Null for a surface whose image has not been made yet; Open then returns null and drawing is
  // skipped.
  QPaintDevice* Device() { return printer ? owned.get() : (image.isNull() ? nullptr : &image); }
  // Calling it again while a painter is active returns the same painter with its state. When begin
  // fails the painter is dropped, so later tests of the pointer do not find a dead one.
  QPainter* Open() {
    if (painter && painter->isActive()) return painter.get();
    QPaintDevice* d = Device();
    if (!d) return nullptr;
    painter = std::make_unique<QPainter>();
    if (!painter->begin(d)) {
      painter.reset();
      return nullptr;
    }
    return painter.get();
  }
  // A printer's painter stays open until the canvas goes: ending it ends
  // the print job.
  void Close() {
    if (!printer && painter) {
      painter->end();
      painter.reset();
    }
  }
  bool Painting() const { return painter && painter->isActive(); }
  // A QPainter must end before the device it draws on goes, so it is ended and dropped here before
  // the image and the owned device are destroyed. For a printer this is where the job ends.
  ~Surface() {
    if (painter && painter->isActive()) painter->end();
    painter.reset();
  }
};

// Offsets are bytes into the instance data, and T has to be the type noted beside the offset
// constant, because nothing here checks it.
template <typename T>
T Get(Obj c, size_t at) {
  return GetField<T>(c->data, at);
}
template <typename T>
void Put(Obj c, size_t at, T v) {
  SetField<T>(c->data, at, v);
}

// Accepts a null canvas, unlike Flags and Window below, which read the instance data straight
// away.
Surface* SurfaceOf(Obj c) { return c ? Get<Surface*>(c, kSurface) : nullptr; }
uint8_t Flags(Obj c) { return Get<uint8_t>(c, kFlags); }
QWidget* Window(Obj c) { return Get<QWidget*>(c, kWindow); }

QSize ClientSize(QWidget* w) { return w ? w->size() : QSize(0, 0); }

// The device area a canvas maps onto: its window's client area, or the
// image of an offscreen canvas; none for others.
QSize ClientOf(Obj canvas) {
  // The window wins over the surface because a window's image is rounded up to whole steps and so
  // is usually larger than the client area that the y flip must use.
  if (QWidget* w = Window(canvas)) return w->size();
  const Surface* s = SurfaceOf(canvas);
  return s && s->offscreen ? s->image.size() : QSize(0, 0);
}

// Monochrome: every pixel that is not white becomes black.  Written in
// place (the image is never shared), also while a painter is open on it.
void ReduceMono(Surface* s) {
  if (!s || !s->mono || s->image.isNull()) return;
  for (int y = 0; y < s->image.height(); ++y) {
    // constScanLine does not detach the image, so the writes reach the very pixels an open painter
    // is drawing on. The cast to QRgb relies on the 32-bit format both image makers use.
    auto* row = reinterpret_cast<QRgb*>(const_cast<uchar*>(s->image.constScanLine(y)));
    // The top byte is masked off before the test, so 0x00FFFFFF counts as white, while 0xFFFEFFFF,
    // one step off white, turns black.
    for (int x = 0; x < s->image.width(); ++x) row[x] = (row[x] & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFFFFu : 0xFF000000u;
  }
}

// Rounds up to a multiple of 256, with 256 as the least: 0 gives 256, 256 stays 256, and 257 gives
// (257 + 255) / 256 = 2 steps, which is 512.
int StepUp(int v) { return std::max(kSurfaceStep, (v + kSurfaceStep - 1) / kSurfaceStep * kSurfaceStep); }

// Grows a window surface to hold the client area, keeping its pixels.
void EnsureSurface(Obj canvas) {
  // Printer and offscreen canvases leave here, since they have no window to follow. The surface is
  // shared, so growing it through one canvas grows it for its clones too.
  Surface* s = SurfaceOf(canvas);
  QWidget* w = Window(canvas);
  if (!s || s->printer || !w) return;
  const QSize client = ClientSize(w);
  // The image does not shrink: a smaller client area just uses part of it, and the pixels outside
  // stay for when the window grows again.
  if (!s->image.isNull() && s->image.width() >= client.width() && s->image.height() >= client.height()) return;
  // Taking the larger of client and old image keeps old pixels in both directions. An image of 512
  // x 256 with a client of 200 x 600 becomes 512 x 768, not 256 x 768.
  const int64_t wide = StepUp(std::max(client.width(), s->image.width()));
  const int64_t high = StepUp(std::max(client.height(), s->image.height()));
  if (wide > kSurfaceMaxSide || high > kSurfaceMaxSide || wide * high > kSurfaceMaxPixels)
    RaiseFailure(kFailCanvasBitmap, 0);
  QImage grown(static_cast<int>(wide), static_cast<int>(high), QImage::Format_RGB32);
  // Both refusals come before the surface is touched, so after a failure the canvas still has its
  // old image and painter.
  if (grown.isNull()) RaiseFailure(kFailCanvasBitmap, 0);
  grown.fill(Qt::white);
  // The painter draws into the old image, so it has to end before that image is replaced. If it
  // was open, a new one is begun on the grown image, with a new painter's default state.
  const bool wasOpen = s->painter && s->painter->isActive();
  s->Close();
  if (!s->image.isNull()) {
    QPainter p(&grown);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, s->image);
  }
  s->image = std::move(grown);
  if (wasOpen) s->Open();
}

void ReleaseSurface(Obj canvas) {
  Surface* s = SurfaceOf(canvas);
  if (!s) return;
  // The field is cleared before the count drops, so this canvas no longer points at a surface that
  // may be deleted on the next line, and a second call does nothing.
  Put<Surface*>(canvas, kSurface, nullptr);
  if (--s->refs == 0) NativeDelete(s);
}

QColor Rgb8(const PortColor& c) { return PortQColor(c); }

// Rule A (pen and brush in the colour) or rule B (black brush).
void BuildPenBrush(Obj canvas, const PortColor& color, Fixed lineWidth, int16_t penFlag) {
  // The brush turns black only for type 2 together with a positive pen flag; every other
  // combination takes the colour for both pen and brush.
  const uint8_t type = Get<uint8_t>(canvas, kType);
  const QRgb c = Rgb8(color).rgb();
  Put<QRgb>(canvas, kPenColor, c);
  // As for path strokes, pens are at most 1024 pixels wide.
  Put<int32_t>(canvas, kPenWidth, std::clamp(PixelRound(lineWidth), 0, 1024));
  Put<QRgb>(canvas, kBrushColor, (type == 2 && penFlag > 0) ? qRgb(0, 0, 0) : c);
  // Sets both bits at once. Until this has run, CanvasPen and CanvasBrush answer with NoPen and
  // NoBrush.
  Put<uint8_t>(canvas, kGdi, 3);
}

QPen CanvasPen(Obj canvas) {
  if (!(Get<uint8_t>(canvas, kGdi) & 1)) return QPen(Qt::NoPen);
  QPen pen(QColor::fromRgb(Get<QRgb>(canvas, kPenColor)));
  // A width of 0 is a valid result of rounding a thin line; Qt draws such a pen one pixel wide
  // whatever the transform.
  pen.setWidth(Get<int32_t>(canvas, kPenWidth));
  pen.setCapStyle(Qt::SquareCap);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

QBrush CanvasBrush(Obj canvas) {
  if (!(Get<uint8_t>(canvas, kGdi) & 2)) return QBrush(Qt::NoBrush);
  return QBrush(QColor::fromRgb(Get<QRgb>(canvas, kBrushColor)));
}

// Right and bottom are exclusive in a PixelRect, so the differences are the width and height that
// QRect expects: 10 to 15 is 5 pixels, 10 through 14.
QRect ToQRect(const PixelRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

PixelRect Ordered(const FixRect& f) {
  PixelRect r;
  FixRectToRect(f, &r);
  return r;
}

// A primitive's painter, set up aliased in the canvas's transfer mode; the
// painter's state comes back when the guard goes.
struct Primitive {
  // Stays null when the surface has no active painter. The primitives test it and skip the
  // drawing, but still return their usual result.
  QPainter* p = nullptr;
  explicit Primitive(Obj canvas) {
    Surface* s = SurfaceOf(canvas);
    if (!s || !s->painter || !s->painter->isActive()) return;
    p = s->painter.get();
    // The save here is matched by the restore in the destructor, so pen, brush and mode set by a
    // primitive do not leak into the next one. The clip set earlier stays in force during the
    // primitive.
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setCompositionMode(s->mode);
  }
  ~Primitive() {
    if (p) p->restore();
  }
};

// ---- methods ----

Obj CanvasNew(ClassIndex cls, QWidget* window) {
  Obj canvas = SendAs<sel::New_t>(kClass_Object, cls);
  // The window is stored before the surface is made because EnsureSurface reads it from the canvas
  // to learn the size.
  Put<QWidget*>(canvas, kWindow, window);
  try {
    if (window) {
      // A canvas without a window gets no surface here; the offscreen and print makers attach
      // their own afterwards.
      Put<Surface*>(canvas, kSurface, NativeAdopt(new Surface));
      EnsureSurface(canvas);
    }
    Put<uint8_t>(canvas, kFlags, 0);
    const QSize client = ClientSize(window);
    const FixRect r{0, 0, FixedFromInt(client.width()), FixedFromInt(client.height())};
    // Sent as a message so that a subclass's own version runs. The start mapping is origin 0,
    // scale 1, with port rectangle and bounds both equal to the client area; without a window that
    // area is 0 x 0.
    Send<sel::MCanvasSetParms_t>(canvas, 0, 0, kFixedOne, kFixedOne, r, r);
    BuildPenBrush(canvas, PortMirror().color, PortCurrent().lineWidth, 1);
  } catch (...) {
    // Surface growth and the message above can raise, so the half-made canvas is freed before the
    // failure goes on to the caller.
    ObjectFree(canvas);
    throw;
  }
  return canvas;
}

Obj CanvasNewDefault(ClassIndex cls) { return Send<sel::NewMCanvas_t>(cls, static_cast<QWidget*>(nullptr)); }

Obj WindowCanvasNew(ClassIndex cls, QWidget* window) {
  Obj canvas = SendAs<sel::NewMCanvas_t>(kClass_MCanvas, cls, window);
  // Added after the inherited maker, which resets the flags to 0. With this bit set, focusing
  // leaves the type alone and MCanvasShiftBits asks for no repaint.
  Put<uint8_t>(canvas, kFlags, Flags(canvas) | kCanvasWindow);
  return canvas;
}

void CanvasFree(Obj canvas) {
  // Comes first, while the surface still exists: unfocusing closes the painter and clears the
  // port's focused canvas, which would otherwise keep pointing at a freed object.
  if (PortFocusedCanvas() == canvas) Send<sel::MCanvasUnfocus_t>(canvas);
  Obj clip = GetObjField(canvas->data, kClipPath);
  SetObjField(canvas->data, kClipPath, nullptr);
  ObjectRelease(clip);
  ReleaseSurface(canvas);
  SendAs<sel::Free_t>(kClass_Object, canvas);
}

Obj CanvasClone(Obj canvas) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, canvas);
  // The copy carries the same clip and surface pointers as the source, so each needs one more
  // reference to balance what CanvasFree gives back for the copy.
  ObjectRetain(GetObjField(canvas->data, kClipPath));
  if (Surface* s = SurfaceOf(canvas)) ++s->refs;
  // The port has only the original in focus. With the bit cleared, CanvasPainter gives null for
  // the copy until it is focused itself, although the shared surface may have an open painter.
  Put<uint8_t>(copy, kFlags, Flags(copy) & ~kCanvasFocused);
  return copy;
}

void CanvasGetBounds(Obj canvas, FixRect* out) {
  *out = Get<FixRect>(canvas, kBounds);
  if (QWidget* w = Window(canvas)) {
    // Subtracting as unsigned lets extreme bounds wrap instead of overflowing a signed value. In a
    // window 100 high, bounds with bottom 0 and top 30 come out as bottom 100 and top 70, measured
    // down from the window's top edge.
    const uint32_t h = static_cast<uint32_t>(FixedFromInt(ClientSize(w).height()));
    out->bottom = static_cast<Fixed>(h - static_cast<uint32_t>(out->bottom));
    out->top = static_cast<Fixed>(h - static_cast<uint32_t>(out->top));
  }
}

Obj CanvasGetClipPath(Obj canvas) {
  Obj clip = GetObjField(canvas->data, kClipPath);
  if (!clip) {
    FixRect b;
    Send<sel::MCanvasGetBounds_t>(canvas, &b);
    // The canvas keeps this reference and returns the clip without adding another, so a caller
    // that holds it past the next MCanvasSetParms must retain it.
    clip = ObjectRetain(Send<sel::NewRectClipPath_t>(static_cast<ClassIndex>(kClass_MClip), &b));
    SetObjField(canvas->data, kClipPath, clip);
  }
  return clip;
}

uint16_t CanvasGetFlags(Obj canvas) { return Flags(canvas); }

void CanvasGetMatrix(Obj canvas, Matrix* out) {
  const FixPoint scale = Get<FixPoint>(canvas, kScale);
  const float tx = Get<float>(canvas, kOffset), ty = Get<float>(canvas, kOffset + 4);
  Matrix m;
  // MCanvasSetParms sets this flag along with the offsets. Before that, or after the flags are
  // overwritten, the matrix carries the scale without a translation.
  if (Flags(canvas) & kCanvasFloatOffset) {
    m.flags = kMatrixFloat;
    m.setFl(kMa, static_cast<float>(FixedToDouble(scale.x)));
    m.setFl(kMb, 0.0f);
    m.setFl(kMc, 0.0f);
    // Negated because user y runs up and device y runs down; ty then brings the result back into
    // the device area.
    m.setFl(kMd, static_cast<float>(-FixedToDouble(scale.y)));
    m.setFl(kMtx, tx);
    m.setFl(kMty, ty);
  } else {
    m.flags = 0;
    m.setFx(kMa, scale.x);
    m.setFx(kMb, 0);
    m.setFx(kMc, 0);
    m.setFx(kMd, -scale.y);
    m.setFx(kMtx, 0);
    m.setFx(kMty, 0);
  }
  MatrixSetFlags(&m, true);
  *out = m;
}

void CanvasGetParms(Obj canvas, FixPoint* origin, FixPoint* scale, FixRect* portRect, FixRect* bounds) {
  // Any of the four outputs may be null, which lets a caller ask for the scale alone.
  if (origin) *origin = Get<FixPoint>(canvas, kOrigin);
  if (scale) *scale = Get<FixPoint>(canvas, kScale);
  if (portRect) *portRect = Get<FixRect>(canvas, kPortRect);
  if (bounds) *bounds = Get<FixRect>(canvas, kBounds);
}

uint16_t CanvasGetType(Obj canvas) { return Get<uint8_t>(canvas, kType); }

void InvalFixRect(Obj canvas, const FixRect& r) {
  QWidget* w = Window(canvas);
  if (!w) return;
  PixelRect p;
  // The rectangle is y up from the bottom of the client area, so it is flipped about the client
  // height. The update that follows only schedules a paint; nothing is drawn here.
  FixRectToRectFlipped(FixedFromInt(ClientSize(w).height()), r, &p);
  w->update(ToQRect(p));
}

void CanvasInvalRect(Obj canvas, const FixRect& r) {
  FixRect both;
  // A rectangle that misses the bounds asks for no repaint at all.
  if (FixRectIntersect(r, Get<FixRect>(canvas, kBounds), &both)) InvalFixRect(canvas, both);
}

void CanvasInvalAll(Obj canvas) { InvalFixRect(canvas, Get<FixRect>(canvas, kBounds)); }

void CanvasSetParms(Obj canvas, Fixed ox, Fixed oy, Fixed sx, Fixed sy, const FixRect& portRect,
                    const FixRect& bounds) {
  QWidget* w = Window(canvas);
  PixelRect r;
  const bool zero = portRect.left == 0 && portRect.bottom == 0 && portRect.right == 0 && portRect.top == 0;
  // Window and offscreen canvases measure the flip from their real pixel area. The others use the
  // port rectangle, unless it is all zero and so has no size to offer.
  if (w || (Flags(canvas) & kCanvasWindow) || zero) {
    const QSize client = ClientOf(canvas);
    r = PixelRect{0, 0, client.width(), client.height()};
  } else {
    // Port bottom goes into the pixel top and port top into the pixel bottom, so that bottom minus
    // top below is a positive height. The shifts drop the fraction, rounding down.
    r = PixelRect{portRect.left >> 16, portRect.bottom >> 16, portRect.right >> 16, portRect.top >> 16};
  }
  // Device x is sx * x + tx and device y is ty - sy * y. With client height 200, port left 10 and
  // bottom 20, origin (5, 8) and scale 2, tx = 10 - 10 = 0 and ty = 200 - 20 + 16 = 196, so the
  // origin lands on (10, 180), 20 pixels above the bottom edge.
  const double tx = FixedToDouble(portRect.left) - FixedToDouble(ox) * FixedToDouble(sx);
  const double ty = (r.bottom - r.top) - FixedToDouble(portRect.bottom) + FixedToDouble(oy) * FixedToDouble(sy);
  Put<float>(canvas, kOffset, static_cast<float>(tx));
  Put<float>(canvas, kOffset + 4, static_cast<float>(ty));
  Put<FixPoint>(canvas, kOrigin, FixPoint{ox, oy});
  Put<FixPoint>(canvas, kScale, FixPoint{sx, sy});
  Put<FixRect>(canvas, kPortRect, portRect);
  Put<FixRect>(canvas, kBounds, bounds);
  Put<uint8_t>(canvas, kFlags, Flags(canvas) | kCanvasFloatOffset);
  // The cached clip was built from the old bounds. It is detached before the release, so the field
  // does not name a clip that may be gone.
  Obj clip = GetObjField(canvas->data, kClipPath);
  SetObjField(canvas->data, kClipPath, nullptr);
  ObjectRelease(clip);
  // Setting the parameters is also when the surface catches up with a window that has grown. It
  // comes last because it can raise, and by then the fields agree with each other.
  EnsureSurface(canvas);
}

Obj CanvasFocus(Obj canvas) {
  Put<uint8_t>(canvas, kFlags, Flags(canvas) | kCanvasFocused);
  Surface* s = SurfaceOf(canvas);
  // Only canvases without the window bit work out their type on focus: 3 for a device deeper than
  // 8 bits, 0 for a shallower one or none.
  if (!(Flags(canvas) & kCanvasWindow)) {
    QPaintDevice* d = s ? s->Device() : nullptr;
    Put<uint8_t>(canvas, kType, d && d->depth() > 8 ? 3 : 0);
  }
  PortSetFocusedCanvas(canvas);
  // The device mirror is put back to what the painter is set to below: no clip, black, mode 0.
  // MCanvasGrafUpdateParms compares the port state with this mirror, so a mismatch here would make
  // it skip a needed change.
  PortSetInstalledClip(nullptr);
  DeviceMirror& m = PortMirror();
  m.color.red = m.color.green = m.color.blue = 0;
  m.mode = 0;
  m.penFlag = 1;
  m.flags = kParamsDirty;
  if (s) {
    s->Open();
    s->mode = QPainter::CompositionMode_SourceOver;
    // Open may hand back a painter that was already active, such as a printer's, which can still
    // carry a clip from its last use.
    if (s->painter) s->painter->setClipping(false);
  }
  return canvas;
}

void CanvasUnfocus(Obj canvas) {
  Put<uint8_t>(canvas, kFlags, Flags(canvas) & ~kCanvasFocused);
  if (Surface* s = SurfaceOf(canvas)) {
    // The painter ends before the reduction, so colours and blended edges drawn during this focus
    // are turned to black or white in the finished image. A printer's painter stays open here.
    s->Close();
    ReduceMono(s);
  }
  // Unfocusing a canvas that is not the port's current one leaves the current one in place.
  if (PortFocusedCanvas() == canvas) PortSetFocusedCanvas(nullptr);
}

QPainter* CanvasGetDC(Obj canvas) { return CanvasPainter(canvas); }
QPen CanvasGetPen(Obj canvas) { return CanvasPen(canvas); }
QBrush CanvasGetBrush(Obj canvas) { return CanvasBrush(canvas); }
bool CanvasCompatible(Obj) { return false; }
int32_t CanvasGetMaxDevice(Obj) { return 0; }

int32_t CanvasGetMouse(Obj canvas, FixPoint* out) {
  if (QWidget* w = Window(canvas)) {
    // The pointer's live position, turned to y up from the window's bottom edge. Without a window
    // the output is left untouched, though the button state is still returned.
    const QPoint local = w->mapFromGlobal(QCursor::pos());
    out->x = FixedFromInt(local.x());
    out->y = FixedFromInt(w->height() - local.y());
  }
  return (QGuiApplication::mouseButtons() & Qt::LeftButton) ? 0x80 : 0;
}

QWidget* CanvasGetPort(Obj canvas) { return Window(canvas); }

void CanvasPortToUser(Obj canvas, Fixed x, Fixed y, FixPoint* out) {
  const FixRect pr = Get<FixRect>(canvas, kPortRect);
  const FixPoint scale = Get<FixPoint>(canvas, kScale), origin = Get<FixPoint>(canvas, kOrigin);
  // In 64 bits, held at the ends of the range.
  const auto fit = [](int64_t v) { return static_cast<Fixed>(std::clamp<int64_t>(v, -kFixedMax, kFixedMax)); };
  // Undoes the mapping in x: with port left 10, scale 2 and origin 5, port x 30 gives (30 - 10) /
  // 2 + 5 = 15.
  out->x = fit(int64_t{FixedDiv(fit(int64_t{x} - pr.left), scale.x)} + origin.x);
  // Port y comes in negative going up, so it is negated first, in 64 bits because the lowest
  // 32-bit value has no positive counterpart. With port bottom 20, scale 2 and origin 5, y = -50
  // gives (50 - 20) / 2 + 5 = 20.
  out->y = fit(int64_t{FixedDiv(fit(-int64_t{y} - pr.bottom), scale.y)} + origin.y);
}

void CanvasSetFlags(Obj canvas, uint8_t flags) { Put<uint8_t>(canvas, kFlags, flags); }

// ---- primitives ----

bool OvalFill(Obj canvas, const FixRect& r) {
  PixelRect p = Ordered(r);
  // An oval with no extent in one direction is widened to two pixels, so that a flat one still
  // leaves a mark.
  if (p.right == p.left) p.right += 2;
  if (p.bottom == p.top) p.bottom += 2;
  Primitive g(canvas);
  if (g.p) {
    g.p->setPen(Qt::NoPen);
    // Reads the port's current colour directly, not the canvas brush, so it does not depend on the
    // pen and brush having been rebuilt.
    g.p->setBrush(QBrush(Rgb8(PortCurrent().foreColor)));
    g.p->drawEllipse(ToQRect(p));
  }
  return true;
}

// Whether a stroke primitive may draw, and the pen it draws with.
bool StrokePen(Obj canvas, bool refuseWide, QPen* pen) {
  PixelPoint size;
  // A false result tells the caller that nothing was drawn. MCanvasPenSize gives it for dashed
  // lines, which these pens cannot draw.
  if (!MCanvasPenSize(&size)) return false;
  const PortState& s = PortCurrent();
  if (refuseWide && s.lineJoin != 0 && s.strokeAdjust > 0x8000 && (size.x > 5 || size.y > 5)) return false;
  *pen = CanvasPen(canvas);
  // With no stroke adjustment the line is one pixel wide whatever the line width, in step with the
  // 1 x 1 that MCanvasPenSize reports.
  if (s.strokeAdjust <= 0) pen->setWidth(1);
  return true;
}

bool OvalStroke(Obj canvas, const FixRect& r) {
  QPen pen;
  // Wide pens are allowed here because an ellipse has no corners for the join to show on.
  if (!StrokePen(canvas, false, &pen)) return false;
  Primitive g(canvas);
  if (g.p) {
    const PixelRect p = Ordered(r);
    g.p->setPen(pen);
    g.p->setBrush(Qt::NoBrush);
    // A one-pixel aliased outline in Qt reaches one pixel beyond the rectangle's width and height,
    // so both are cut by one to stay inside the exclusive right and bottom edges.
    g.p->drawEllipse(QRect(p.left, p.top, p.right - p.left - 1, p.bottom - p.top - 1));
  }
  return true;
}

bool RectFill(Obj canvas, const FixRect& r) {
  const PixelRect p = Ordered(r);
  Primitive g(canvas);
  if (g.p) {
    QColor c = Rgb8(PortCurrent().foreColor);
    if (GdiplusRunning) c.setAlpha(ColorTo8(PortCurrent().foreColor.alpha));
    // No outline is involved, so the full width and height are filled, without the cut by one that
    // the strokes need.
    g.p->fillRect(ToQRect(p), c);
  }
  return true;
}

bool RectInval(Obj canvas, const FixRect& r) {
  PixelRect b;
  Send<sel::_MCanvasBaseToPortRect_t>(canvas, Get<FixRect>(canvas, kBounds), &b);
  // The rectangle is cut to the canvas bounds, both already in port pixels. False means there was
  // nothing to repaint: an empty overlap or no window.
  const QRect both = ToQRect(Ordered(r)) & ToQRect(b);
  QWidget* w = Window(canvas);
  if (both.isEmpty() || !w) return false;
  w->update(both);
  return true;
}

bool RectStroke(Obj canvas, const FixRect& r) {
  QPen pen;
  if (!StrokePen(canvas, true, &pen)) return false;
  PixelRect p = Ordered(r);
  // A rectangle of no width is really a line. Left and right both at 10 become 10 and 11, the cut
  // by one below makes the width 0, and Qt draws a single column at 10.
  if (p.right == p.left) {
    p.right += 1;
  } else if (p.bottom == p.top) {
    p.bottom += 1;
  }
  Primitive g(canvas);
  if (g.p) {
    g.p->setPen(pen);
    g.p->setBrush(Qt::NoBrush);
    g.p->drawRect(QRect(p.left, p.top, p.right - p.left - 1, p.bottom - p.top - 1));
  }
  return true;
}

bool RRectFill(Obj canvas, const FixRect& r, Fixed rx, Fixed ry) {
  const PixelRect p = Ordered(r);
  Primitive g(canvas);
  if (g.p) {
    // Uses the canvas's own pen and brush, so they must have been brought up to date by
    // MCanvasGrafUpdateParms. The pen also draws the edge, which is why the rectangle is cut by
    // one as for a stroke.
    g.p->setPen(CanvasPen(canvas));
    g.p->setBrush(CanvasBrush(canvas));
    g.p->drawRoundedRect(QRect(p.left, p.top, p.right - p.left - 1, p.bottom - p.top - 1), PixelRound(rx),
                         PixelRound(ry));
  }
  return true;
}

bool RRectStroke(Obj canvas, const FixRect& r, Fixed rx, Fixed ry) {
  QPen pen;
  if (!StrokePen(canvas, true, &pen)) return false;
  const PixelRect p = Ordered(r);
  Primitive g(canvas);
  if (g.p) {
    g.p->setPen(pen);
    g.p->setBrush(Qt::NoBrush);
    g.p->drawRoundedRect(QRect(p.left, p.top, p.right - p.left - 1, p.bottom - p.top - 1), PixelRound(rx),
                         PixelRound(ry));
  }
  return true;
}

bool CanvasDrawText(Obj) { return true; }

void CanvasMoveTo(Obj canvas, Fixed x, Fixed y) {
  // Kept on the surface, so clones share one position. The coordinates are taken as device pixels
  // and only rounded, with no origin or scale applied.
  if (Surface* s = SurfaceOf(canvas)) s->pen = QPoint(PixelRound(x), PixelRound(y));
}

void CanvasLineTo(Obj canvas, Fixed x, Fixed y) {
  Surface* s = SurfaceOf(canvas);
  if (!s) return;
  const QPoint to(PixelRound(x), PixelRound(y));
  Primitive g(canvas);
  if (g.p) {
    g.p->setPen(CanvasPen(canvas));
    g.p->drawLine(s->pen, to);
  }
  // The position moves on even when no painter was open, so a chain of lines stays connected from
  // call to call.
  s->pen = to;
}

void CanvasUpdateParms(Obj canvas) {
  const PortState& s = PortCurrent();
  DeviceMirror& m = PortMirror();
  const bool full = (m.flags & kFullRefresh) != 0;
  const uint8_t type = Get<uint8_t>(canvas, kType);
  const bool rebuild = full && type == 0;
  // The pen and brush are rebuilt only when colour or pen flag differ from the mirror, or on a
  // full refresh. The mirror is updated first and then used as the source of the colour.
  if (full || rebuild || s.foreColor.red != m.color.red || s.foreColor.green != m.color.green ||
      s.foreColor.blue != m.color.blue || s.penFlag != m.penFlag) {
    m.color = s.foreColor;
    m.penFlag = s.penFlag;
    BuildPenBrush(canvas, m.color, s.lineWidth, s.penFlag);
  }
  // Clips are compared by pointer against the one last installed. A full refresh activates a
  // present clip again even when it is the same object.
  if ((full && s.clip) || s.clip != PortInstalledClip()) {
    PortSetInstalledClip(s.clip);
    if (s.clip) {
      Send<sel::MClipPathActivate_t>(s.clip);
    } else if (QPainter* p = CanvasPainter(canvas)) {
      // Reached when a clip was installed and the port now has none, so the painter must stop
      // using the old one.
      p->setClipping(false);
    }
  }
  // The mode is only recorded on the surface here; it reaches the painter when the next primitive
  // starts.
  if (full || s.penMode != m.mode) {
    m.mode = s.penMode;
    if (Surface* surface = SurfaceOf(canvas)) {
      switch (s.penMode) {
        case 1: surface->mode = QPainter::RasterOp_SourceXorDestination; break;
        case 2: surface->mode = QPainter::RasterOp_SourceOrDestination; break;
        case 3: surface->mode = QPainter::RasterOp_SourceAndDestination; break;
        default: surface->mode = QPainter::CompositionMode_SourceOver;
      }
    }
  }
  // Cleared last, once pen, clip and mode all match the port again. The cast is needed because ~
  // yields an int.
  m.flags &= static_cast<uint16_t>(~(kParamsDirty | kFullRefresh));
}

void CanvasBaseToPortRect(Obj, const FixRect& r, PixelRect* out) {
  *out = PixelRect{PixelRound(r.left), PixelRound(r.bottom), PixelRound(r.right), PixelRound(r.top)};
}

void CanvasNothing(Obj) {}

// Moves the pixels inside r by (ix, iy); what is uncovered keeps its pixels.
void ScrollImage(QImage* image, QRect r, int ix, int iy) {
  // Cutting to the image first keeps the row copies below inside the pixel buffer, even when the
  // port rectangle is larger than the image.
  r &= image->rect();
  if (r.isEmpty()) return;
  // Both ends of the move stay inside r. For columns 0 to 99 and ix = 10, the target is 10 to 99,
  // the source 0 to 89, and columns 0 to 9 keep what they had.
  const QRect dst = r.translated(ix, iy) & r;
  if (dst.isEmpty()) return;
  const QRect src = dst.translated(-ix, -iy);
  // Four bytes per pixel, as in the 32-bit image format the surfaces use.
  const size_t bytes = static_cast<size_t>(dst.width()) * 4;
  const auto copyRow = [&](int k) {
    // memmove, because on a purely sideways shift the source and target overlap within one row.
    std::memmove(image->scanLine(dst.top() + k) + dst.left() * 4, image->constScanLine(src.top() + k) + src.left() * 4,
                 bytes);
  };
  // Moving down copies the bottom row first and moving up copies the top row first; the other
  // order would overwrite source rows before they were read.
  if (iy > 0) {
    for (int k = dst.height() - 1; k >= 0; --k) copyRow(k);
  } else {
    for (int k = 0; k < dst.height(); ++k) copyRow(k);
  }
}

void CanvasShiftBits(Obj canvas, Fixed dx, Fixed dy, bool redraw) {
  if (dx == 0 && dy == 0) return;
  const int depth = PortDepth();
  PortSave();
  // The port is restored at the end only if the save really made the stack deeper; otherwise the
  // restore would pop somebody else's state.
  const bool saved = PortDepth() > depth;
  // A failure inside is held until the port has been restored and is raised again after that. A
  // return inside the lambda leaves only the lambda, so the restore runs then as well.
  const CaughtFailure f = CatchFailure([&] {
    PortSetCanvas(canvas);
    PortSync();
    FixPoint d;
    PortUserToDeviceDelta(dx, dy, &d);
    // The mapping supplies only the distance; the direction comes from the signs of dx and dy.
    // User y runs up, so dy = 2 at scale 3 gives iy = -6, six rows towards the top.
    int ix = std::abs(PixelRound(d.x));
    int iy = std::abs(PixelRound(d.y));
    if (dx < 0) ix = -ix;
    if (dy > 0) iy = -iy;
    if (ix == 0 && iy == 0) return;
    const FixRect pr = Get<FixRect>(canvas, kPortRect);
    // This QRect constructor takes two corner points that both belong to the rectangle, hence the
    // -1 on the far edges.
    const QRect r(QPoint(PixelRound(pr.left), PixelRound(pr.bottom)),
                  QPoint(PixelRound(pr.right) - 1, PixelRound(pr.top) - 1));
    Surface* s = SurfaceOf(canvas);
    if (s && !s->printer && !s->image.isNull()) ScrollImage(&s->image, r, ix, iy);
    QWidget* w = Window(canvas);
    // Canvases with the window bit have had their pixels moved but get no repaint request from
    // here, even when redraw is set.
    if (redraw && !(Flags(canvas) & kCanvasWindow) && w) w->update(r);
  });
  if (saved) PortRestore();
  if (f.failed) RaiseFailure(f.code, f.value);
}

// The composition mode of a copy: modes 0-3 from the table, a negative mode
// as the raster code -mode (its operation byte); false for anything else.
bool CopyMode(int16_t mode, QPainter::CompositionMode* out, bool* black) {
  *black = false;
  int op;
  if (mode >= 0) {
    static const int kTable[4] = {0xCC, 0x66, 0x88, 0xEE};
    // A mode above 3 has no table entry; CanvasCopy then draws nothing.
    if (mode > 3) return false;
    op = kTable[mode];
  } else {
    op = ((-static_cast<int32_t>(mode)) >> 16) & 0xFF;
  }
  switch (op) {
    case 0xCC: *out = QPainter::CompositionMode_Source; return true;
    case 0x66: *out = QPainter::RasterOp_SourceXorDestination; return true;
    case 0x88: *out = QPainter::RasterOp_SourceAndDestination; return true;
    case 0xEE: *out = QPainter::RasterOp_SourceOrDestination; return true;
    case 0x33: *out = QPainter::RasterOp_NotSource; return true;
    case 0x55: *out = QPainter::RasterOp_NotDestination; return true;
    // There is no composition mode for a black result, so the flag tells CanvasCopy to fill the
    // target with black instead of copying pixels.
    case 0x00: *out = QPainter::CompositionMode_Source; *black = true; return true;
    default: return false;
  }
}

void CanvasCopy(Obj source, Obj destination, const FixRect& rect, Fixed x, Fixed y, int16_t mode) {
  Surface* src = SurfaceOf(source);
  Surface* dst = SurfaceOf(destination);
  if (!src || !dst || src->printer || src->image.isNull()) return;
  // Done before the copy so that a monochrome source passes on black and white, even if it is
  // still focused and has fresh colour in it.
  ReduceMono(src);
  QPainter::CompositionMode composition;
  bool black;
  if (!CopyMode(mode, &composition, &black)) return;
  const PixelPoint p = MCanvasUserToDevice(source, rect.left, rect.bottom);
  const PixelPoint q = MCanvasUserToDevice(source, rect.right, rect.top);
  // The flip in y swaps the corners, so each side is sorted. One extra pixel is taken all round to
  // cover what the truncation in the mapping may have lost at the edges.
  const QRect r = QRect(QPoint(std::min(p.x, q.x), std::min(p.y, q.y)), QPoint(std::max(p.x, q.x), std::max(p.y, q.y)))
                      .adjusted(-1, -1, 1, 1);
  // (x, y) is where the bottom left corner goes, but device pixels are placed from the top, so the
  // rectangle's height is added first. The sum is formed in 64 bits and held within the Fixed
  // range.
  const int64_t top = int64_t{y} + (int64_t{rect.top} - rect.bottom);
  const PixelPoint d = MCanvasUserToDevice(destination, x, static_cast<Fixed>(std::clamp<int64_t>(top, -kFixedMax, kFixedMax)));
  const FixPoint ss = Get<FixPoint>(source, kScale), ds = Get<FixPoint>(destination, kScale);
  // The magnification is destination scale over source scale, cut to a whole number: 3.5 becomes
  // 3, and 0.5 becomes 0, which is turned away below.
  const int kx = static_cast<int>(FixedDiv(ds.x, ss.x) / 65536);
  const int ky = static_cast<int>(FixedDiv(ds.y, ss.y) / 65536);
  // Magnifications beyond 256 are not drawn (the copy would exceed any
  // surface); neither are copies that shrink.
  if (kx <= 0 || ky <= 0 || kx > 256 || ky > 256) return;
  // Only pixels the source has take part; the corner of the copied
  // rectangle lands on the destination point.
  const QRect rc = r & src->image.rect();
  if (rc.isEmpty()) return;
  const int cornerX = std::min(p.x, q.x), cornerY = std::min(p.y, q.y);
  // Measured from the corner without the margin, so that corner lands on the destination point.
  // With corner 10, margin start 9, kx = 2 and d.x = 50, the target starts at 2 * (9 - 10) + 50 =
  // 48 and pixel 10 falls on 50. A source cut off at the image edge shifts the target inward the
  // same way.
  const int64_t tl = int64_t{kx} * (int64_t{rc.left()} - cornerX) + d.x;
  const int64_t tt = int64_t{ky} * (int64_t{rc.top()} - cornerY) + d.y;
  const int64_t tw = int64_t{kx} * rc.width(), th = int64_t{ky} * rc.height();
  constexpr int64_t kFar = int64_t{1} << 24;
  // Checked in 64 bits before the casts, so the target rectangle is known to fit in an int.
  if (std::abs(tl) > kFar || std::abs(tt) > kFar || tw > kFar || th > kFar) return;
  const QRect target(static_cast<int>(tl), static_cast<int>(tt), static_cast<int>(tw), static_cast<int>(th));
  // A copy within one surface reads from a snapshot of the pixels it moves.
  const QImage part = src == dst ? src->image.copy(rc) : QImage();
  // An image takes one active painter at a time, so an open one is borrowed and its state restored
  // afterwards. Otherwise a temporary painter serves this copy and ends with the function.
  QPainter* painter = dst->painter && dst->painter->isActive() ? dst->painter.get() : nullptr;
  std::unique_ptr<QPainter> temporary;
  if (!painter) {
    if (!dst->Device()) return;
    temporary = std::make_unique<QPainter>(dst->Device());
    painter = temporary.get();
  }
  painter->save();
  // The copy ignores the clip of the destination's painter; the restore below brings that clip
  // back.
  painter->setClipping(false);
  // Without smoothing each source pixel becomes a plain block of kx by ky pixels, which a
  // magnified view needs.
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter->setCompositionMode(composition);
  if (black) {
    painter->fillRect(target, Qt::black);
  } else {
    if (src == dst) {
      painter->drawImage(target, part);
    } else {
      painter->drawImage(target, src->image, rc);
    }
  }
  painter->restore();
}

// ---- offscreen canvases ----

constexpr int64_t kOffscreenMaxSide = 32767;

// A canvas of the class with no window, drawing into its own white image
// of width x height pixels (a 0 side gives one pixel); -1100 when the image
// cannot be made, with nothing left behind.
Obj OffscreenNew(ClassIndex cls, int64_t width, int64_t height, bool colour) {
  // Sides and area are tested separately: 20000 x 20000 passes the side test, but its 400,000,000
  // pixels exceed 2^28, or 268,435,456.
  if (width < 0 || height < 0 || width > kOffscreenMaxSide || height > kOffscreenMaxSide ||
      std::max<int64_t>(width, 1) * std::max<int64_t>(height, 1) > kSurfaceMaxPixels)
    RaiseFailure(kFailOffscreenBitmap, 0);
  Obj canvas = SendAs<sel::NewMCanvas_t>(kClass_MCanvas, cls, static_cast<QWidget*>(nullptr));
  // Replaces all the flags. The window bit makes MCanvasSetParms measure from the image size, and
  // the float offset bit is off until that call, so the makers below each set the parameters next.
  Put<uint8_t>(canvas, kFlags, kCanvasWindow);
  auto surface = std::make_unique<Surface>();
  surface->offscreen = true;
  surface->mono = !colour;
  surface->image = QImage(static_cast<int>(std::max<int64_t>(width, 1)), static_cast<int>(std::max<int64_t>(height, 1)),
                          QImage::Format_RGB32);
  if (surface->image.isNull()) {
    // Freed before the raise because control does not come back from it.
    ObjectFree(canvas);
    RaiseFailure(kFailOffscreenBitmap, 0);
  }
  surface->image.fill(Qt::white);
  // The canvas takes over ownership here; from now on ReleaseSurface deletes the surface with the
  // last canvas that shares it.
  Put<Surface*>(canvas, kSurface, NativeAdopt(surface.release()));
  return canvas;
}

// Whether a canvas draws in colour (it has pixels and is not monochrome).
bool DrawsInColour(Obj canvas) {
  // A null canvas gives false, so with no current canvas a new offscreen one comes out monochrome.
  Surface* s = SurfaceOf(canvas);
  return s && s->Device() && !s->mono;
}

Obj OffscreenNewSized(ClassIndex cls, int32_t width, int32_t height, int32_t flags) {
  // Colour needs both a nonzero low half of the flags and a current port canvas that itself draws
  // in colour.
  const bool colour = (flags & 0xFFFF) != 0 && DrawsInColour(PortGetCanvas());
  Obj canvas = OffscreenNew(cls, width, height, colour);
  FixPoint scale;
  CanvasGetParms(canvas, nullptr, &scale, nullptr, nullptr);
  const FixRect r{0, 0, FixedFromInt(std::clamp(width, 0, 32767)), FixedFromInt(std::clamp(height, 0, 32767))};
  Send<sel::MCanvasSetParms_t>(canvas, 0, 0, scale.x, scale.y, r, r);
  return canvas;
}

// Size 0 x 0 with flags 0 gives a single-pixel monochrome canvas.
Obj OffscreenNewDefault(ClassIndex cls) { return Send<sel::NewOffscreenCanvas_t>(cls, 0, 0, 0); }

void OffscreenErase(Obj canvas) {
  Surface* s = SurfaceOf(canvas);
  if (!s || s->image.isNull()) return;
  const FixRect pr = Get<FixRect>(canvas, kPortRect);
  // The port rectangle in device pixels (y down from the image's top).
  const QRect r(QPoint(PixelRound(pr.left), s->image.height() - PixelRound(pr.top)),
                QPoint(PixelRound(pr.right) - 1, s->image.height() - PixelRound(pr.bottom) - 1));
  // A second painter cannot begin on an image that already has an active one, so the open painter
  // is used, with its clip and mode set aside so that the whole area really turns white.
  if (s->Painting()) {
    s->painter->save();
    s->painter->setClipping(false);
    s->painter->setCompositionMode(QPainter::CompositionMode_Source);
    s->painter->fillRect(r, Qt::white);
    s->painter->restore();
  } else {
    QPainter p(&s->image);
    p.fillRect(r, Qt::white);
  }
}

Obj OffscreenFromParms(ClassIndex cls, Fixed ox, Fixed oy, Fixed sx, Fixed sy, const FixRect& rect) {
  // The difference of two Fixed values can exceed 32 bits, so it is taken in 64. The shift drops
  // part pixels: a width of 10.75 gives 10. A reversed rectangle comes out negative and is
  // refused.
  const int64_t width = (int64_t{rect.right} - rect.left) >> 16;
  const int64_t height = (int64_t{rect.top} - rect.bottom) >> 16;
  if (width < 0 || height < 0 || width > kOffscreenMaxSide || height > kOffscreenMaxSide)
    RaiseFailure(kFailOffscreenBitmap, 0);
  Obj canvas = Send<sel::NewOffscreenCanvas_t>(cls, static_cast<int32_t>(width), static_cast<int32_t>(height), 3);
  try {
    // Replaces the plain mapping the maker just set up, with the one rectangle serving as both
    // port rectangle and bounds. The erase must follow it, since it reads the port rectangle.
    Send<sel::MCanvasSetParms_t>(canvas, ox, oy, sx, sy, rect, rect);
    Send<sel::OSCanvasErase_t>(canvas);
  } catch (...) {
    ObjectFree(canvas);
    throw;
  }
  return canvas;
}

Obj OffscreenBuffer(ClassIndex cls, Obj source, uint8_t colour) {
  FixPoint origin, scale;
  FixRect portRect, bounds;
  CanvasGetParms(source, &origin, &scale, &portRect, &bounds);
  // Sized by the right and top edges rather than by width and height, because the source's port
  // rectangle is kept as it is. A port rectangle from 10 to 110 needs 110 columns for its pixels
  // to fall inside the image.
  Obj canvas = OffscreenNew(cls, PixelRound(portRect.right), PixelRound(portRect.top),
                            colour != 0 && DrawsInColour(source));
  try {
    Send<sel::MCanvasSetParms_t>(canvas, origin.x, origin.y, scale.x, scale.y, portRect, bounds);
  } catch (...) {
    ObjectFree(canvas);
    throw;
  }
  return canvas;
}

bool gInstalled = false;

}  // namespace

void InstallCanvasClasses() {
  // The flag is set before the methods are registered, and a second call returns here without
  // changing the tables.
  if (gInstalled) return;
  gInstalled = true;
  const ClassIndex c = kClass_MCanvas;
  SetMethod<sel::New_t>(c, &CanvasNewDefault);
  SetMethod<sel::Free_t>(c, &CanvasFree);
  SetMethod<sel::Clone_t>(c, &CanvasClone);
  SetMethod<sel::NewMCanvas_t>(c, &CanvasNew);
  SetMethod<sel::MCanvasCopy_t>(c, &CanvasCopy);
  SetMethod<sel::MCanvasFocus_t>(c, &CanvasFocus);
  SetMethod<sel::MCanvasGetBounds_t>(c, &CanvasGetBounds);
  SetMethod<sel::MCanvasGetClipPath_t>(c, &CanvasGetClipPath);
  SetMethod<sel::MCanvasGetFlags_t>(c, &CanvasGetFlags);
  SetMethod<sel::MCanvasGetMatrix_t>(c, &CanvasGetMatrix);
  SetMethod<sel::MCanvasGetParms_t>(c, &CanvasGetParms);
  SetMethod<sel::MCanvasGetType_t>(c, &CanvasGetType);
  SetMethod<sel::MCanvasInvalAll_t>(c, &CanvasInvalAll);
  SetMethod<sel::MCanvasInvalRect_t>(c, &CanvasInvalRect);
  SetMethod<sel::MCanvasSetParms_t>(c, &CanvasSetParms);
  SetMethod<sel::MCanvasShiftBits_t>(c, &CanvasShiftBits);
  SetMethod<sel::MCanvasUnfocus_t>(c, &CanvasUnfocus);
  SetMethod<sel::_MCanvasGetDC_t>(c, &CanvasGetDC);
  SetMethod<sel::_MCanvasGetPen_t>(c, &CanvasGetPen);
  SetMethod<sel::_MCanvasGetBrush_t>(c, &CanvasGetBrush);
  SetMethod<sel::_MCanvasCompatible_t>(c, &CanvasCompatible);
  SetMethod<sel::_MCanvasGetMaxDevice_t>(c, &CanvasGetMaxDevice);
  SetMethod<sel::_MCanvasGetMouse_t>(c, &CanvasGetMouse);
  SetMethod<sel::_MCanvasGetPattern_t>(c, &CanvasNothing);
  SetMethod<sel::_MCanvasGetPort_t>(c, &CanvasGetPort);
  SetMethod<sel::_MCanvasPortToUserCoord_t>(c, &CanvasPortToUser);
  SetMethod<sel::_MCanvasSetFlags_t>(c, &CanvasSetFlags);
  SetMethod<sel::MCanvasGrafOvalFill_t>(c, &OvalFill);
  SetMethod<sel::MCanvasGrafOvalStroke_t>(c, &OvalStroke);
  SetMethod<sel::MCanvasGrafRectFill_t>(c, &RectFill);
  SetMethod<sel::MCanvasGrafRectInval_t>(c, &RectInval);
  SetMethod<sel::MCanvasGrafRectStroke_t>(c, &RectStroke);
  SetMethod<sel::MCanvasGrafRRectFill_t>(c, &RRectFill);
  SetMethod<sel::MCanvasGrafRRectStroke_t>(c, &RRectStroke);
  SetMethod<sel::MCanvasDrawText_t>(c, &CanvasDrawText);
  SetMethod<sel::MCanvasMoveTo_t>(c, &CanvasMoveTo);
  SetMethod<sel::MCanvasLineTo_t>(c, &CanvasLineTo);
  SetMethod<sel::MCanvasGrafUpdateParms_t>(c, &CanvasUpdateParms);
  SetMethod<sel::_MCanvasBaseToPortRect_t>(c, &CanvasBaseToPortRect);
  SetMethod<sel::MCanvasLockPixels_t>(c, &CanvasNothing);
  SetMethod<sel::MCanvasUnlockPixels_t>(c, &CanvasNothing);
  SetMethod<sel::_MCanvasGetPortParms_t>(c, &CanvasNothing);
  // Only the maker differs for this class: it runs the ordinary one and then adds the window bit.
  SetMethod<sel::NewMCanvas_t>(static_cast<ClassIndex>(kClass_VNCanvas), &WindowCanvasNew);

  const ClassIndex o = kClass_OffscreenCanvas;
  SetMethod<sel::New_t>(o, &OffscreenNewDefault);
  SetMethod<sel::NewOffscreenCanvas_t>(o, &OffscreenNewSized);
  SetMethod<sel::NewOSCanvasFromParms_t>(o, &OffscreenFromParms);
  SetMethod<sel::NewBufferCanvas_t>(o, &OffscreenBuffer);
  SetMethod<sel::OSCanvasErase_t>(o, &OffscreenErase);
}

Obj NewWindowCanvas(QWidget* window) {
  return Send<sel::NewMCanvas_t>(static_cast<ClassIndex>(kClass_VNCanvas), window);
}

Obj NewPrintCanvas(QPaintDevice* device) {
  // Ownership is taken on entry, so the device is also deleted if making the canvas raises.
  std::unique_ptr<QPaintDevice> owned(device);
  Obj canvas = Send<sel::NewMCanvas_t>(static_cast<ClassIndex>(kClass_PrintCanvas), static_cast<QWidget*>(nullptr));
  auto* s = NativeAdopt(new Surface);
  s->printer = true;
  s->owned = std::move(owned);
  // The device moves into the surface, whose destructor ends the painter before the device goes.
  Put<Surface*>(canvas, kSurface, s);
  Put<uint8_t>(canvas, kFlags, Flags(canvas) | kCanvasPrinter);
  return canvas;
}

const QImage* CanvasImage(Obj canvas) {
  Surface* s = SurfaceOf(canvas);
  if (!s || s->printer || s->image.isNull()) return nullptr;
  ReduceMono(s);
  // The pointer is to the surface's own image, not a copy: it is good while a canvas sharing the
  // surface lives, and later drawing or growth shows through it.
  return &s->image;
}

bool CanvasIsMonochrome(Obj canvas) {
  const Surface* s = SurfaceOf(canvas);
  return s && s->mono;
}

QPainter* CanvasPainter(Obj canvas) {
  Surface* s = SurfaceOf(canvas);
  // Being focused is required besides an active painter, because a clone or a printer canvas can
  // have an open painter on its surface without being the one in use.
  if (!s || !(Flags(canvas) & kCanvasFocused) || !s->painter || !s->painter->isActive()) return nullptr;
  return s->painter.get();
}

QWidget* CanvasWindow(Obj canvas) { return canvas ? Window(canvas) : nullptr; }

QWidget* MCanvasSwapWindow(Obj canvas, QWidget* window) {
  QWidget* old = Window(canvas);
  // Only the pointer changes hands. The surface size and the offsets still belong to the old
  // window until MCanvasSetParms runs again.
  Put<QWidget*>(canvas, kWindow, window);
  return old;
}

PixelPoint MCanvasUserToDevice(Obj canvas, Fixed x, Fixed y) {
  const FixRect pr = Get<FixRect>(canvas, kPortRect);
  const FixPoint o = Get<FixPoint>(canvas, kOrigin), s = Get<FixPoint>(canvas, kScale);
  const auto clampInt = [](double v) {
    // Far points are held at +-2^30 so that sums with pixel sizes stay in range.
    return static_cast<int32_t>(std::clamp(std::trunc(v), -1073741824.0, 1073741824.0));
  };
  // Worked in doubles, so large coordinates times large scales do not overflow 16.16 on the way.
  const int32_t px = clampInt(FixedToDouble(pr.left) + (FixedToDouble(x) - FixedToDouble(o.x)) * FixedToDouble(s.x));
  const int32_t py =
      clampInt(FixedToDouble(pr.bottom) + (FixedToDouble(y) - FixedToDouble(o.y)) * FixedToDouble(s.y));
  const QSize client = ClientOf(canvas);
  // The flip comes after the truncation. With client height 200, port bottom 20, origin y 8 and
  // scale 2, user y 18 gives 20 + 10 * 2 = 40, so device y is 160.
  return PixelPoint{px, client.height() - py};
}

void CanvasInvalidateRegion(Obj canvas, const QRegion& region) {
  if (QWidget* w = CanvasWindow(canvas)) w->update(region);
}

bool MCanvasPenSize(PixelPoint* out) {
  const PortState& s = PortCurrent();
  if (s.strokeAdjust <= 0) {
    *out = PixelPoint{1, 1};
    return true;
  }
  // A dashed line has no plain pen size; false makes the stroke primitives decline.
  if (s.dash) return false;
  FixPoint d{s.lineWidth, s.lineWidth};
  if (!s.matrix.isIdentity()) PortUserToDeviceDelta(s.lineWidth, s.lineWidth, &d);
  // The width is held to at least one pixel in each direction: 0.25 becomes 1.0, while a width of
  // 3 under a matrix that doubles stays at 6. The absolute value covers matrices that mirror an
  // axis.
  d.x = std::max(std::abs(d.x), kFixedOne);
  d.y = std::max(std::abs(d.y), kFixedOne);
  FixPtToPoint(d.x, d.y, out);
  return true;
}

}  // namespace kip
