// The clipboard exchange over QClipboard (see clipboard_exchange.h).
#include "kip/app/clipboard_exchange.h"

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "kip/app/frame_proc.h"
#include "kip/app/scrap.h"
#include "kip/formats/eps_generator.h"
#include "kip/formats/pict_generator.h"
#include "kip/model/bitmap.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/platform/application.h"
#include "kip/platform/port.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/platform/responder.h"
#include "kip/postscript/eps_read.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/utf.h"

namespace kip {

namespace {

// The order matters when pasting: Import takes the first of these that the clipboard offers.
// ExportEPS writes the same bytes under each of them.
constexpr const char* kEPSTypes[] = {"application/postscript", "image/x-eps", "application/illustrator"};
// As 16.16 fixed point this becomes 1000 * 65536 = 65,536,000, well inside 32 bits.
constexpr double kClipboardPointSize = 1000.0;

// The editor's own writes: the change notice they cause is not another
// program's.
int gWriting = 0;
// Compared by address and never dereferenced, since the clipboard owns the object and may delete
// it at a time of its own choosing.
const QMimeData* gOwnData = nullptr;

// Null when there is no application object or it has no GUI, as in a console run. Callers must
// check.
QClipboard* Clipboard() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }

// Takes ownership of data: the clipboard gets it, or it is deleted here when there is none. The
// caller must not touch it afterwards.
void SetSystemData(QMimeData* data) {
  QClipboard* clipboard = Clipboard();
  if (!clipboard) {
    delete data;
    return;
  }
  ++gWriting;
  // Set before setMimeData, so that a notice arriving after the counter is back at zero is still
  // known as the editor's own by its address.
  gOwnData = data;
  clipboard->setMimeData(data);
  --gWriting;
}

void ClearSystem() {
  QClipboard* clipboard = Clipboard();
  if (!clipboard) return;
  ++gWriting;
  clipboard->clear();
  gOwnData = nullptr;
  --gWriting;
}

// The glyphs of an object: a list as it is, one glyph as a list of one.
std::vector<Obj> GlyphsOf(Obj object) {
  // The glyphs are not retained, so the object passed in must outlive the vector. Null gives an
  // empty vector, and list items that are not glyphs are left out.
  std::vector<Obj> out;
  if (!object) return out;
  if (ObjectIsKindOf(object, kClass_MList)) {
    for (int32_t i = 0, n = MListSize(object); i < n; ++i)
      if (Obj g = MListAt(object, i); g && ObjectIsKindOf(g, kClass_GenericCharacter)) out.push_back(g);
  } else if (ObjectIsKindOf(object, kClass_GenericCharacter)) {
    out.push_back(object);
  }
  return out;
}

void ExportEPS(Obj object) {
  const std::vector<Obj> glyphs = GlyphsOf(object);
  // Clearing comes before the early returns, so a selection that cannot be exported leaves an
  // empty clipboard rather than an older drawing. The font is taken from the first glyph and used
  // for the whole run.
  ClearSystem();
  if (glyphs.empty()) return;
  Obj font = TagDictGet(glyphs.front(), tag::font);
  if (!font) return;
  EPSWriteOptions options;
  options.characters = glyphs;
  options.useCharacters = true;
  options.pointSize = static_cast<Fixed>(kClipboardPointSize * 65536);
  const std::string eps = EPSFontText(font, options);
  auto* data = new QMimeData;
  const QByteArray bytes(eps.data(), static_cast<qsizetype>(eps.size()));
  for (const char* type : kEPSTypes) data->setData(type, bytes);
  const std::string svg = EPSRunToSVG(eps);
  data->setData("image/svg+xml", QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
  // Null when the picture would exceed the pixel limit. The EPS and SVG are still offered then,
  // without a PNG and without the note below.
  const QImage image = DrawPictureRun(font, object, kClipboardPictureSize);
  if (!image.isNull()) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    data->setData("image/png", png);
  }
  SetSystemData(data);
  // The editor's own EPS export with a picture on the clipboard counts as
  // a picture from outside: the next Paste (in any font window) reads the
  // drawing back rather than giving the scrap.
  if (!image.isNull()) ClipboardNoteExternalPicture();
}

void ExportText(Obj object) {
  const std::string text = ClipboardTextOfGlyphs(object);
  ClearSystem();
  if (text.empty()) return;
  auto* data = new QMimeData;
  data->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  SetSystemData(data);
}

// EPS wins when both flags are set. With neither, the system clipboard keeps what it holds.
void Export(uint32_t flags, Obj object) {
  if (flags & kClipboardKindEPSFlag) {
    ExportEPS(object);
  } else if (flags & kClipboardKindTextFlag) {
    ExportText(object);
  }
}

bool HasEPS(const QMimeData* data) {
  for (const char* type : kEPSTypes)
    if (data->hasFormat(type)) return true;
  return false;
}

// Changes made by SetSystemData and ClearSystem are ignored, by the counter during the write and
// by the address later. Foreign data ends the editor's claim, but just a picture or EPS is noted;
// foreign text is not.
void CheckChange() {
  if (gWriting) return;
  QClipboard* clipboard = Clipboard();
  if (!clipboard) return;
  const QMimeData* data = clipboard->mimeData();
  if (!data || data == gOwnData) return;
  gOwnData = nullptr;
  if (data->hasImage() || HasEPS(data)) ClipboardNoteExternalPicture();
}

Obj CurrentFontFact() {
  static Obj name = nullptr;
  if (!name) {
    name = InternMName("Font");
    // The static pointer is kept for the whole run, so the name is given the permanent count
    // instead of relying on other holders.
    name->count = kPermanentCount;
  }
  return PeekFact(name);
}

// The horizontal device pixels of one user unit in the key window's view
// (its first responder, else its content view) at its present scale; 1.0
// without a view.
Fixed KeyViewDeviceDelta() {
  Obj window = AppKeyWindow();
  if (!window) return kFixedOne;
  Obj view = Send<sel::MWinGetFirstResponder_t>(window);
  if (!view || !ObjectIsKindOf(view, kClass_MView)) view = Send<sel::MWinGetContentView_t>(window);
  if (!view || !ObjectIsKindOf(view, kClass_MView)) return kFixedOne;
  // When the view refuses focus there is nothing to undo, so this return needs no unfocus.
  if (!Send<sel::MViewFocus_t>(view)) return kFixedOne;
  FixPoint d{kFixedOne, kFixedOne};
  // A failure is caught so that the view is unfocused first, then raised again. Letting it pass
  // straight through would leave the focus unbalanced.
  const CaughtFailure f = CatchFailure([&] { PortUserToDeviceDelta(kFixedOne, kFixedOne, &d); });
  Send<sel::MViewUnfocus_t>(view);
  if (f.failed) RaiseFailure(f.code, f.value);
  return d.x > 0 ? d.x : kFixedOne;
}

// A bitmap request accepts an image and nothing else. An objects request prefers EPS and falls
// back to an image when no EPS type is present. Null means nothing could be pasted, including when
// there is no current font.
Obj Import(int32_t kinds) {
  QClipboard* clipboard = Clipboard();
  Obj font = CurrentFontFact();
  if (!clipboard || !font) return nullptr;
  const QMimeData* data = clipboard->mimeData();
  if (!data) return nullptr;
  const uint16_t modifiers = AppModifiers();
  // Alt alone keeps the picture's size in screen pixels at the view's scale.
  const Fixed delta = (modifiers & (kModShift | kModAlt)) == kModAlt ? KeyViewDeviceDelta() : kFixedOne;
  if (kinds & kClipboardKindBitmap) {
    if (!data->hasImage()) return nullptr;
    return ClipboardGlyphFromImage(font, qvariant_cast<QImage>(data->imageData()), modifiers, delta);
  }
  if (!(kinds & kClipboardKindObjects)) return nullptr;
  for (const char* type : kEPSTypes) {
    if (!data->hasFormat(type)) continue;
    const QByteArray bytes = data->data(type);
    // The first EPS type found decides: if it is too large or unreadable, neither the other types
    // nor an image is tried.
    if (bytes.size() > kClipboardMaxEPSBytes) return nullptr;
    Obj glyph = nullptr;
    const CaughtFailure f = CatchFailure(
        [&] { glyph = ClipboardGlyphFromEPS(font, std::string(bytes.constData(), bytes.size()), modifiers, delta); });
    // A drawing the reader cannot take gives no glyph; the cancel passes.
    if (f.failed && f.code == kFailStop) RaiseFailure(f.code, f.value);
    return f.failed ? nullptr : glyph;
  }
  if (data->hasImage()) return ClipboardGlyphFromImage(font, qvariant_cast<QImage>(data->imageData()), modifiers, delta);
  return nullptr;
}

// The text that stands for one glyph: its character if it has a Unicode value, else a slash and
// its name, so an unencoded "a.alt" gives "/a.alt". As the slash introduces names, a real slash is
// doubled, and so is the backslash. A glyph with neither value nor usable name gives nothing.
std::string PieceOf(Obj font, int32_t number, bool* gave) {
  *gave = false;
  const int32_t u = FontCharUnicode(font, number);
  std::string piece;
  // Surrogates and values past 0x10FFFF are not characters UTF-8 can carry, so such glyphs go by
  // name instead.
  if (u > 0 && u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF)) {
    if (u == '/' || u == 0x2044) {
      piece = "//";
    } else if (u == '\\') {
      piece = "\\\\";
    } else {
      text::AppendUtf8(piece, static_cast<char32_t>(u));
    }
  } else if (Obj encoding = TagDictGet(font, tag::Encoding); encoding && number >= 0) {
    if (Obj name = EncodingObjGetName(encoding, number)) {
      const std::string_view text = MStrView(name);
      if (!text.empty() && text != ".notdef") piece = "/" + std::string(text);
    }
  }
  *gave = !piece.empty();
  return piece;
}

Obj NewGlyph(Obj font) {
  return NewCharOf(kClass_OutlineCharacter, -1, font);
}

}  // namespace

// The guard makes repeated calls harmless. The routines set here are how the scrap code reaches
// this exchange.
void InstallClipboardExchange() {
  static bool done = false;
  if (done) return;
  done = true;
  InstallEPSReadClasses();
  SetClipboardExportRoutine(&Export);
  SetClipboardImportRoutine(&Import);
  SetClipboardCheckRoutine(&CheckChange);
}

std::string ClipboardTextOfGlyphs(Obj list) {
  const std::vector<Obj> glyphs = GlyphsOf(list);
  std::string text;
  if (glyphs.empty()) return text;
  Obj font = TagDictGet(glyphs.front(), tag::font);
  if (!font) return text;
  bool previousGave = true;
  for (Obj g : glyphs) {
    bool gave = false;
    const std::string piece = PieceOf(font, TagDictGetLong(g, tag::charNum), &gave);
    // A run of glyphs without text becomes one space, written when the next glyph with text
    // arrives. A, two silent glyphs and B give "A B"; silent glyphs at the end add nothing.
    if (!previousGave && gave) text += ' ';
    text += piece;
    previousGave = gave;
  }
  return text;
}

// Alt alone keeps the size in screen pixels. Otherwise the picture is scaled to the font's height:
// from -descent to ascent, or from the baseline to ascent with Shift and Alt together. With ascent
// 800 and descent 200, a 400 by 500 picture becomes 400 * 1000 / 500 = 800 wide, from -200 to 800.
FixRect ClipboardPlacementRect(Obj font, FixRect rect, uint16_t modifiers, Fixed deviceDelta) {
  const bool shift = modifiers & kModShift, alt = modifiers & kModAlt;
  if (alt && !shift) {
    // Each value over the view's pixels per unit: as many units as the
    // picture has pixels on screen at that scale.
    if (deviceDelta > 0 && deviceDelta != kFixedOne) {
      for (Fixed* v : {&rect.left, &rect.bottom, &rect.right, &rect.top}) {
        // The shift keeps the quotient in 16.16, and 64 bits hold the widened value. At two pixels
        // per unit, 300 becomes 150.
        const int64_t q = (static_cast<int64_t>(*v) << 16) / deviceDelta;
        *v = static_cast<Fixed>(std::clamp<int64_t>(q, -kFixedCoordMax, kFixedCoordMax));
      }
    }
    return rect;
  }
  const int64_t a = TagDictGetMReal(font, tag::ascent);
  const int64_t d = alt ? 0 : TagDictGetMReal(font, tag::descent);
  // A picture without height keeps its width (no division by zero).
  if (rect.top > 0) {
    // Multiplying before dividing keeps the precision, and the two fixed-point scales cancel, so
    // no shift is needed.
    const int64_t right = static_cast<int64_t>(rect.right) * (a + d) / rect.top;
    rect.right = static_cast<Fixed>(std::clamp<int64_t>(right, -kFixedCoordMax, kFixedCoordMax));
  }
  rect.bottom = static_cast<Fixed>(-d);
  rect.top = static_cast<Fixed>(a);
  return rect;
}

Obj ClipboardGlyphFromEPS(Obj font, const std::string& eps, uint16_t modifiers, Fixed deviceDelta) {
  const Fixed ascent = TagDictGetMReal(font, tag::ascent);
  // Starts from a square of the ascent's size. With ascent 800, descent 200 and no modifiers it
  // becomes 1000 wide, from -200 to 800.
  FixRect rect = ClipboardPlacementRect(font, FixRect{0, 0, ascent, ascent}, modifiers, deviceDelta);
  Obj style = nullptr;
  Obj path = ReadEPSBytes(eps, &style, &rect, kEPSClipboardPointLimit);
  // The path and style are used after the releases below, so the holders must take them first; the
  // other way round they could be freed too early.
  HeldRef holdPath(path);
  HeldRef holdStyle(style);
  ObjectRelease(path);
  ObjectRelease(style);
  // A path of at most one triple has nothing to draw, so no glyph is made.
  if (Send<sel::PathCountTriples_t>(path) <= 1) return nullptr;
  Obj glyph = NewGlyph(font);
  TagDictPutObj(glyph, tag::path, 0, path);
  TagDictPutObj(glyph, tag::style, 0, style);
  TagDictPutMReal(glyph, tag::width, 0, rect.right);
  return glyph;
}

Obj ClipboardGlyphFromImage(Obj font, const QImage& source, uint16_t modifiers, Fixed deviceDelta) {
  if (source.isNull()) return nullptr;
  const int64_t w = source.width(), h = source.height();
  // Checked before the buffer is allocated. The product is taken in 64 bits, where two int sides
  // cannot overflow.
  if (w <= 0 || h <= 0 || w * h > kClipboardMaxPixels || w > kClipboardMaxSide || h > kClipboardMaxSide) return nullptr;
  const QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
  std::vector<uint8_t> bytes(static_cast<size_t>(w * h));
  for (int64_t y = 0; y < h; ++y) {
    // QImage pads its rows to four bytes, so they are copied singly into a buffer without gaps.
    const uchar* row = grey.constScanLine(static_cast<int>(y));
    std::copy(row, row + w, bytes.begin() + y * w);
  }
  // Pixel counts beyond the 16.16 range are held at its end.
  auto units = [](int64_t n) { return static_cast<Fixed>(std::min<int64_t>(n << 16, kFixedCoordMax)); };
  // Measured from the first pixel to the last, so 100 pixels span 99 units and a single pixel
  // spans none; the checks below deal with that case.
  FixRect rect{0, 0, units(w - 1), units(h - 1)};
  rect = ClipboardPlacementRect(font, rect, modifiers, deviceDelta);
  // A picture one pixel wide keeps square pixels rather than no width.
  if (rect.right <= rect.left) {
    // The height of one pixel serves as the width: 50 rows over 1000 units give 20.
    const int64_t pixel = (static_cast<int64_t>(rect.top) - rect.bottom) / h;
    rect.right = static_cast<Fixed>(rect.left + std::max<int64_t>(pixel, 1));
  }
  if (rect.top <= rect.bottom) rect.top = rect.bottom + 1;
  Obj bitmap = PICTToBM(kClass_VNBitmap, bytes, static_cast<int32_t>(w), static_cast<int32_t>(h), &rect);
  HeldRef holdBitmap(bitmap);
  Obj glyph = NewGlyph(font);
  Obj list = Send<sel::NewMList_t>(kClass_MListExt);
  MListInsLast(list, bitmap);
  TagDictPutObj(glyph, tag::bits, 0, list);
  // The glyph is to carry the bitmap alone, so an outline entry is taken out.
  TagDictRemove(glyph, tag::path);
  TagDictPutMReal(glyph, tag::width, 0, rect.right);
  return glyph;
}

std::string EPSRunToSVG(const std::string& eps) {
  const EPSRunDrawing d = EPSRunOutlines(eps);
  // At least 1 each way, so a run without any extent still gives a usable viewBox.
  const double w = std::max(1.0, d.right - d.left), h = std::max(1.0, d.top - d.bottom);
  char head[256];
  std::snprintf(head, sizeof head,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" viewBox=\"0 0 %g %g\">"
                "<path fill=\"black\" fill-rule=\"nonzero\" d=\"",
                w, h, w, h);
  std::string out = head;
  // Ample for a curve: six %g numbers of at most 13 characters, five spaces and the letter make
  // 84.
  char buffer[160];
  auto X = [&](double x) { return x - d.left; };
  // SVG's y axis points down, so heights are measured from the top edge: with top at 80, a point
  // at 80 maps to 0 and one at -20 to 100.
  auto Y = [&](double y) { return d.top - y; };
  for (const EPSRunSegment& s : d.segments) {
    switch (s.op) {
      case 'm': std::snprintf(buffer, sizeof buffer, "M%g %g", X(s.v[0]), Y(s.v[1])); break;
      case 'l': std::snprintf(buffer, sizeof buffer, "L%g %g", X(s.v[0]), Y(s.v[1])); break;
      case 'c':
        std::snprintf(buffer, sizeof buffer, "C%g %g %g %g %g %g", X(s.v[0]), Y(s.v[1]), X(s.v[2]), Y(s.v[3]),
                      X(s.v[4]), Y(s.v[5]));
        break;
      default: std::snprintf(buffer, sizeof buffer, "Z"); break;
    }
    out += buffer;
  }
  out += "\"/></svg>\n";
  return out;
}

namespace {
// What the path callbacks need, handed to them through PathProcs::data because they are plain
// functions without captures.
struct PictureWalk {
  QPainterPath* path;
  double scale, x, y;
  QPointF P(Fixed px, Fixed py) const {
    // Scaled, moved to the glyph's origin, then negated because image rows count downwards: with
    // scale 0.5 and y = -100, a height of 40 gives -(-100 + 20) = 80.
    return QPointF(x + FixedToDouble(px) * scale, -(y + FixedToDouble(py) * scale));
  }
};
PictureWalk* WalkOf(PathProcs* p) { return static_cast<PictureWalk*>(p->data); }
}  // namespace

QImage DrawPictureRun(Obj font, Obj list, double size) {
  PictureOptions options;
  options.characters = GlyphsOf(list);
  options.useCharacters = true;
  options.size = static_cast<Fixed>(size * 65536);
  options.flags = kPictureBitmap;
  const PictureLayout layout = PICTLayout(font, options);
  // In pixels, and added to the layout's bottom so that descenders of the last line still fit in
  // the image.
  const double descent = FixedToDouble(TagDictGetMReal(font, tag::descent)) * layout.scale;
  const int64_t w = std::max<int64_t>(1, layout.right + 20);
  const int64_t h = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(layout.bottom + descent)) + 20);
  if (w * h > kClipboardMaxPixels) return QImage();
  QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_Grayscale8);
  image.fill(Qt::white);
  QPainterPath path;
  // Matches the nonzero rule in the SVG, so both forms show the same counters.
  path.setFillRule(Qt::WindingFill);
  for (const PictureGlyph& g : layout.glyphs) {
    // Glyphs without an outline, such as those holding just a bitmap, leave their place blank.
    Obj outline = g.character ? TagDictGet(g.character, tag::path) : nullptr;
    if (!outline) continue;
    PictureWalk walk{&path, layout.scale, g.x, g.y};
    PathProcs p;
    PathIterInit(outline, &p, nullptr);
    p.data = &walk;
    p.move = [](Fixed x, Fixed y, PathProcs* q) { WalkOf(q)->path->moveTo(WalkOf(q)->P(x, y)); };
    p.line = [](Fixed x, Fixed y, PathProcs* q) { WalkOf(q)->path->lineTo(WalkOf(q)->P(x, y)); };
    p.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* q) {
      WalkOf(q)->path->cubicTo(WalkOf(q)->P(x1, y1), WalkOf(q)->P(x2, y2), WalkOf(q)->P(x3, y3));
    };
    p.close = [](PathProcs* q) { WalkOf(q)->path->closeSubpath(); };
    Send<sel::PathForAll_t>(outline, &p);
  }
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(path, Qt::black);
  return image;
}

}  // namespace kip
