// Clip objects and font objects as far as the port holds them.
#include "kip/platform/clip_font.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <QGuiApplication>
#include <QRegion>
#include <memory>

#include "kip/platform/canvas.h"
#include "kip/platform/coords.h"
#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/utf.h"
#include "port/port_internal.h"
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

struct FaceNames {
  std::string current = "Arial";
  std::string fallback = "Arial";
};
FaceNames& Faces() {
  static FaceNames names;
  return names;
}

Obj gDefaultFont = nullptr;

// Whether a font can be made of the face: a name to look for and a family
// the platform's font matching answers for it (fontconfig substitutes a
// near face for a missing one, as the system's font mapper does).
bool FaceUsable(const char* name) {
  if (!name || !*name) return false;
  // Without a GUI application there is no font matching to ask (and no
  // text to measure or draw): a named face is taken as it is.
  if (!QGuiApplication::instance()) return true;
  return !QFontInfo(QFont(QString::fromUtf8(name))).family().isEmpty();
}

Obj FontNew(ClassIndex cls) {
  Obj font = SendAs<sel::New_t>(kClass_Object, cls);
  SetField<Matrix>(font->data, kFontMatrix, MatrixFixedIdentity());
  return font;
}

Obj FontMake(ClassIndex cls, const char* name) {
  if (!FaceUsable(name)) return nullptr;
  Obj font = Send<sel::New_t>(cls);
  if (Faces().current != name) Faces().current = name;
  return font;
}

Obj FontMakeStyle(ClassIndex cls, const char*, int16_t) { return Send<sel::New_t>(cls); }

Obj FontFind(ClassIndex cls, const char* name) {
  Obj font = Send<sel::MakeMFont_t>(cls, name);
  return font ? font : Send<sel::DefaultMFont_t>(cls);
}

Obj FontFindStyle(ClassIndex cls, const char* name, int16_t style) {
  Obj font = Send<sel::MakeMFontStyle_t>(cls, name, style);
  return font ? font : Send<sel::DefaultMFont_t>(cls);
}

Obj FontDefault(ClassIndex cls) {
  if (gDefaultFont) return gDefaultFont;
  // Copies: MakeMFont may change the current name while reading it.
  const std::string current = Faces().current, fallback = Faces().fallback;
  Obj f = Send<sel::MakeMFont_t>(cls, current.c_str());
  if (!f) f = Send<sel::MakeMFont_t>(cls, fallback.c_str());
  if (!f) RaiseFailure(kFailNoDefaultFont, 0);
  gDefaultFont = ObjectRetain(f);
  return f;
}

void FontGetMatrix(Obj font, Matrix* out) { *out = GetField<Matrix>(font->data, kFontMatrix); }
void FontSetMatrix(Obj font, const Matrix& m) { SetField<Matrix>(font->data, kFontMatrix, m); }
int32_t FontGetAscent(Obj font) { return GetField<int32_t>(font->data, kFontAscent); }
int32_t FontGetDescent(Obj font) { return GetField<int32_t>(font->data, kFontDescent); }
int32_t FontGetFOND(Obj) { return 0; }

// Whether the port's transform turns or skews: text is then drawn and
// measured turned by 90 degrees.
bool PortTurnsText(const Matrix& m) { return m.real(kMb) != 0 || m.real(kMc) != 0; }

// Measured and drawn text: cut at the first NUL, UTF-8 when it is valid,
// code page 1252 otherwise; any length.
QString DecodeText(const char* text, int32_t length) {
  if (!text || length <= 0) return QString();
  const std::string_view bytes(text, ::strnlen(text, static_cast<size_t>(length)));
  std::u32string wide;
  if (text::Utf8ToUtf32(bytes, wide)) return QString::fromUcs4(wide.data(), static_cast<qsizetype>(wide.size()));
  // Code page 1252: Latin-1 but for 0x80-0x9F (the five bytes it leaves
  // open stay C1 controls).
  static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    out.append(QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t{b}));
  }
  return out;
}

}  // namespace

QFont MFontQtFont(Obj font) {
  const Matrix m = GetField<Matrix>(font->data, kFontMatrix);
  FixPoint scale{kFixedOne, kFixedOne};
  if (Obj canvas = PortGetCanvas()) Send<sel::MCanvasGetParms_t>(canvas, nullptr, &scale, nullptr, nullptr);
  const float sy = std::abs(static_cast<float>(FixedToDouble(scale.y)));
  const double s = m.isFloat() ? std::trunc(static_cast<double>(m.fl(kMa))) : FixedRound(m.fx(kMa));
  const double height = std::trunc(-s * sy);
  QFont f(QString::fromStdString(Faces().current));
  // Heights beyond any screen are held at 16384 pixels.
  if (height != 0) f.setPixelSize(static_cast<int>(std::min(std::abs(height), 16384.0)));
  // Design advances, unkerned and unhinted, as the text measures on paper.
  f.setKerning(false);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

namespace {

void FontStringWidth(Obj font, int32_t length, const char* text, FixPoint* out) {
  *out = FixPoint{};
  const QString s = DecodeText(text, length);
  if (s.isEmpty() || !QGuiApplication::instance()) return;
  const double width = QFontMetricsF(MFontQtFont(font)).horizontalAdvance(s);
  Matrix pm;
  PortGetMatrix(&pm);
  // Pixels into user units by the transform's horizontal scale; a turned
  // transform by the length of its x unit vector (its a term alone may be 0).
  double a = pm.real(kMa);
  if (PortTurnsText(pm)) a = std::hypot(pm.real(kMa), pm.real(kMb));
  // Widths past the 16.16 range are held at its ends.
  out->x = a != 0 ? DoubleToFixed(std::clamp(width / a, -32767.0, 32767.0)) : 0;
}

void FontAWidthShow(Obj font, Fixed, Fixed, uint8_t, Fixed x, Fixed y, int32_t length, const char* text) {
  if (length <= 0) return;
  QPainter* p = CanvasPainter(PortGetCanvas());
  const QString s = DecodeText(text, length);
  if (!p || s.isEmpty()) return;
  Matrix pm;
  PortGetMatrix(&pm);
  QFont f = MFontQtFont(font);
  if (CanvasIsMonochrome(PortGetCanvas())) f.setStyleStrategy(QFont::NoAntialias);
  p->save();
  p->setFont(f);
  p->setPen(PortQColor(PortCurrent().foreColor));
  p->translate(PixelRound(x), PixelRound(y));
  if (PortTurnsText(pm)) p->rotate(90);
  p->drawText(QPointF(0, 0), s);
  p->restore();
}

// Draws the text filled and moves the current point to where the port's
// current point stood after drawing.
void FontAWidthStroke(Obj font, Fixed cx, Fixed cy, uint8_t ch, Fixed x, Fixed y, int32_t length,
                      const char* text) {
  const int depth = PortDepth();
  PortSave();
  const bool saved = PortDepth() > depth;
  FixPoint at{};
  const CaughtFailure f = CatchFailure([&] {
    Send<sel::MFontAWidthShow_t>(font, cx, cy, ch, x, y, length, text);
    PortCurrentPoint(&at);
  });
  if (saved) PortRestore();
  if (f.failed) RaiseFailure(f.code, f.value);
  PortMoveTo(at.x, at.y);
}

void FontNothing(Obj) {}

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
  SetMethod<sel::FindMFontStyle_t>(kClass_MFont, &FontFindStyle);
  SetMethod<sel::MakeMFontStyle_t>(kClass_MFont, &FontMakeStyle);
  SetMethod<sel::MFontAWidthShow_t>(kClass_MFont, &FontAWidthShow);
  SetMethod<sel::MFontAWidthStroke_t>(kClass_MFont, &FontAWidthStroke);
  SetMethod<sel::MFontGetAscent_t>(kClass_MFont, &FontGetAscent);
  SetMethod<sel::MFontGetBBox_t>(kClass_MFont, &FontNothing);
  SetMethod<sel::MFontGetDescent_t>(kClass_MFont, &FontGetDescent);
  SetMethod<sel::_MFontGetFOND_t>(kClass_MFont, &FontGetFOND);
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

const std::string& MFontFaceName() { return Faces().current; }

void MFontSetFaceNames(const std::string& current, const std::string& fallback) {
  Faces().current = current;
  Faces().fallback = fallback;
}

void MFontReleaseDefault() { ObjectReleaseRef(&gDefaultFont); }

}  // namespace kip
