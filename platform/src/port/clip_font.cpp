// Clip objects and font objects as far as the port holds them.
#include "kip/platform/clip_font.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRegion>
#include <memory>

#include "kip/platform/canvas.h"
#include "kip/platform/coords.h"
#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"
#include "port/native_refs.h"

namespace kip {

namespace {

// MClip: one 8-byte field, the owned region (none: unlimited).
constexpr size_t kClipRegion = 2;
// MFont: the matrix, then ascent and descent.
constexpr size_t kFontMatrix = 2;
constexpr size_t kFontAscent = 30;
constexpr size_t kFontDescent = 34;

QRegion* Region(Obj clip) { return GetField<QRegion*>(clip->data, kClipRegion); }

Obj ClipWith(std::unique_ptr<QRegion> region) {
  Obj clip = Send<sel::New_t>(static_cast<ClassIndex>(kClass_MClip));
  SetField<QRegion*>(clip->data, kClipRegion, NativeAdopt(region.release()));
  return clip;
}

Obj ClipNewRect(ClassIndex cls, const FixRect* rect) {
  Obj clip = SendAs<sel::New_t>(kClass_Object, cls);
  if (rect) {
    PixelRect r;
    FixRectToRect(*rect, &r);
    SetField<QRegion*>(clip->data, kClipRegion,
                       NativeAdopt(new QRegion(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)))));
  }
  return clip;
}

Obj ClipNew(ClassIndex cls) { return ClipNewRect(cls, nullptr); }

void ClipFree(Obj clip) {
  NativeDelete(Region(clip));
  SetField<QRegion*>(clip->data, kClipRegion, nullptr);
  SendAs<sel::Free_t>(kClass_Object, clip);
}

Obj ClipClone(Obj clip) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, clip);
  if (QRegion* r = Region(clip)) SetField<QRegion*>(copy->data, kClipRegion, NativeAdopt(new QRegion(*r)));
  return copy;
}

// Clips the focused canvas's painter to the region ("clip for real").
void ClipActivate(Obj clip) {
  QPainter* p = CanvasPainter(PortFocusedCanvas());
  if (!p) return;
  if (const QRegion* r = Region(clip)) {
    p->setClipRegion(*r);
  } else {
    p->setClipping(false);
  }
}

Obj ClipToPath(Obj clip, Obj path, uint8_t rule, const Matrix* m) {
  const QRegion* pathRegion = Send<sel::_MPathGetRgn_t>(path, rule, m);
  const QRegion* own = Region(clip);
  return ClipWith(std::make_unique<QRegion>(own ? own->intersected(*pathRegion) : *pathRegion));
}

Obj ClipToRect(Obj clip, const FixRect& rect) {
  Obj temp = ClipNewRect(static_cast<ClassIndex>(kClass_MClip), &rect);
  CleanupRecord cleanup;
  cleanup.AddRoutine(nullptr, [temp] { ObjectFree(temp); });
  return MClipIntersect(clip, temp);
}

// ---- fonts ----

std::string& FaceName() {
  static std::string name = "Arial";
  return name;
}

Obj gDefaultFont = nullptr;

Obj FontNew(ClassIndex cls) {
  Obj font = SendAs<sel::New_t>(kClass_Object, cls);
  SetField<Matrix>(font->data, kFontMatrix, MatrixFixedIdentity());
  return font;
}

Obj FontMake(ClassIndex cls, const char* name) {
  Obj font = Send<sel::New_t>(cls);
  if (name && FaceName() != name) FaceName() = name;
  return font;
}

Obj FontFind(ClassIndex cls, const char* name) {
  Obj font = Send<sel::MakeMFont_t>(cls, name);
  return font ? font : Send<sel::DefaultMFont_t>(cls);
}

Obj FontDefault(ClassIndex cls) {
  if (gDefaultFont) return gDefaultFont;
  Obj f = Send<sel::MakeMFont_t>(cls, FaceName().c_str());
  if (!f) f = Send<sel::MakeMFont_t>(cls, "Arial");
  if (!f) RaiseFailure(-1300, 0);
  gDefaultFont = ObjectRetain(f);
  return f;
}

void FontGetMatrix(Obj font, Matrix* out) { *out = GetField<Matrix>(font->data, kFontMatrix); }
void FontSetMatrix(Obj font, const Matrix& m) { SetField<Matrix>(font->data, kFontMatrix, m); }

// The text font at the port's size: the a term of the font matrix times the
// canvas's vertical scale, in pixels.
QFont QtFont(Obj font) {
  const Matrix m = GetField<Matrix>(font->data, kFontMatrix);
  FixPoint scale{kFixedOne, kFixedOne};
  if (Obj canvas = PortGetCanvas()) Send<sel::MCanvasGetParms_t>(canvas, nullptr, &scale, nullptr, nullptr);
  QFont f(QString::fromStdString(FaceName()));
  const double px = std::abs(m.real(kMa) * FixedToDouble(scale.y));
  f.setPixelSize(std::max(1, static_cast<int>(px)));
  return f;
}

void FontStringWidth(Obj font, int16_t length, const char* text, FixPoint* out) {
  *out = FixPoint{};
  if (!text || length <= 0 || !QGuiApplication::instance()) return;
  const QFontMetricsF fm(QtFont(font));
  const double width = fm.horizontalAdvance(QString::fromUtf8(text, length));
  Matrix pm;
  PortGetMatrix(&pm);
  const double a = pm.real(kMa);
  out->x = a != 0 ? DoubleToFixed(width / a) : 0;
}

}  // namespace

void InstallClipFontClasses() {
  SetMethod<sel::New_t>(kClass_MClip, &ClipNew);
  SetMethod<sel::Free_t>(kClass_MClip, &ClipFree);
  SetMethod<sel::Clone_t>(kClass_MClip, &ClipClone);
  SetMethod<sel::MClipPathActivate_t>(kClass_MClip, &ClipActivate);
  SetMethod<sel::MClipToPath_t>(kClass_MClip, &ClipToPath);
  SetMethod<sel::MClipToRect_t>(kClass_MClip, &ClipToRect);
  SetMethod<sel::NewRectClipPath_t>(kClass_MClip, &ClipNewRect);

  SetMethod<sel::New_t>(kClass_MFont, &FontNew);
  SetMethod<sel::DefaultMFont_t>(kClass_MFont, &FontDefault);
  SetMethod<sel::FindMFont_t>(kClass_MFont, &FontFind);
  SetMethod<sel::MakeMFont_t>(kClass_MFont, &FontMake);
  SetMethod<sel::MFontGetMatrix_t>(kClass_MFont, &FontGetMatrix);
  SetMethod<sel::MFontSetMatrix_t>(kClass_MFont, &FontSetMatrix);
  SetMethod<sel::MFontStringWidth_t>(kClass_MFont, &FontStringWidth);
  (void)kFontAscent;
  (void)kFontDescent;
}

const QRegion* MClipRegion(Obj clip) { return clip ? Region(clip) : nullptr; }

Obj MClipIntersect(Obj a, Obj b) {
  const QRegion* ra = MClipRegion(a);
  const QRegion* rb = MClipRegion(b);
  if (!ra && !rb) return ClipWith(nullptr);
  if (!ra) return ClipWith(std::make_unique<QRegion>(*rb));
  if (!rb) return ClipWith(std::make_unique<QRegion>(*ra));
  return ClipWith(std::make_unique<QRegion>(ra->intersected(*rb)));
}

Obj NewRectClip(const FixRect& r) { return ClipNewRect(static_cast<ClassIndex>(kClass_MClip), &r); }

const std::string& MFontFaceName() { return FaceName(); }

void MFontReleaseDefault() { ObjectReleaseRef(&gDefaultFont); }

}  // namespace kip
