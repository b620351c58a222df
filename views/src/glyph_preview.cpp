// Glyph previews and characters drawn in a box.
#include "kip/views/glyph_preview.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/style.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// Owns every rendered preview. A holder's dictionary keeps just the integer handle, under
// AntialiasedBitmap, and the image is looked up here by that handle.
struct PreviewCache {
  std::unordered_map<int32_t, QImage> images;
  int32_t next = 1;
};
PreviewCache& Cache() {
  static PreviewCache cache;
  return cache;
}

double D(Fixed v) { return FixedToDouble(v); }

// The outline as a Qt path in device pixels, components included, each
// curve flattened here to within kFlatness of a pixel.  Qt's rasterizer
// flattens curves itself far more coarsely at preview sizes, which thins
// small rings and dots visibly (a fifth of a pixel on a 42-pixel glyph);
// chords no farther than 1/16 pixel from the curve give the outline as
// drawn by an exact renderer.
constexpr double kFlatness = 1.0 / 16;
// Caps the chords for one curve, so a huge magnification cannot make a single curve arbitrarily
// costly.
constexpr int kMaxPiecesPerCurve = 256;

// State shared by the path callbacks in OutlinePath. The lambdas capture nothing, so they reach it
// through q->data. current is the pen position in device pixels, while PathProcs keeps its own in
// Fixed glyph units.
struct PathBuild {
  QPainterPath path;
  QTransform toDevice;
  QPointF current;
  int32_t segments = 0;
};
// The cubic from the current point through c1, c2 to p (device pixels) as
// chords: n pieces where n^2 bounds the deviation (3/4 of the larger second
// difference of the control polygon) by kFlatness.
void AddCubic(PathBuild* b, QPointF c1, QPointF c2, QPointF p) {
  const QPointF p0 = b->current;
  const QPointF d1 = p0 - 2 * c1 + c2, d2 = c1 - 2 * c2 + p;
  const double deviation = 0.75 * std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
  // Chord error falls with the square of the piece count, hence the root. Control points (0,0),
  // (0,4), (4,4), (4,0) give second differences of about 5.66, a deviation of 4.24, and
  // ceil(sqrt(67.9)) = 9 pieces.
  const double wanted = std::ceil(std::sqrt(deviation / kFlatness));
  // A straight, evenly spaced cubic wants 0 pieces and is raised to 1. A NaN or infinite count
  // also becomes one chord, because converting it to int would be undefined.
  const int n = std::isfinite(wanted) ? std::clamp(static_cast<int>(wanted), 1, kMaxPiecesPerCurve) : 1;
  for (int k = 1; k < n; ++k) {
    const double u = static_cast<double>(k) / n, v = 1 - u;
    b->path.lineTo(v * v * v * p0 + 3 * v * v * u * c1 + 3 * v * u * u * c2 + u * u * u * p);
  }
  // The end point is added exactly rather than evaluated at u = 1, so rounding cannot open a gap
  // before the next segment.
  b->path.lineTo(p);
  b->current = p;
}
// Walks the outline once through the callbacks and returns the flattened path. A null outline,
// such as a character with no path entry, gives an empty path.
QPainterPath OutlinePath(Obj outline, const QTransform& toDevice) {
  PathBuild build;
  build.toDevice = toDevice;
  if (!outline) return build.path;
  PathProcs p;
  PathIterInit(outline, &p, nullptr);
  p.data = &build;
  p.move = [](Fixed x, Fixed y, PathProcs* q) {
    auto* b = static_cast<PathBuild*>(q->data);
    // Moves, lines, curves and quads share this count. Past the limit further segments are dropped
    // without an error, so an oversized outline comes back truncated.
    if (++b->segments > kPreviewSegmentLimit) return;
    b->current = b->toDevice.map(QPointF(D(x), D(y)));
    b->path.moveTo(b->current);
    q->start = q->current = FixPoint{x, y};
  };
  p.line = [](Fixed x, Fixed y, PathProcs* q) {
    auto* b = static_cast<PathBuild*>(q->data);
    if (++b->segments > kPreviewSegmentLimit) return;
    b->current = b->toDevice.map(QPointF(D(x), D(y)));
    b->path.lineTo(b->current);
    q->current = FixPoint{x, y};
  };
  p.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* q) {
    auto* b = static_cast<PathBuild*>(q->data);
    if (++b->segments > kPreviewSegmentLimit) return;
    const QTransform& t = b->toDevice;
    AddCubic(b, t.map(QPointF(D(x1), D(y1))), t.map(QPointF(D(x2), D(y2))), t.map(QPointF(D(x3), D(y3))));
    q->current = FixPoint{x3, y3};
  };
  p.quad = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, PathProcs* q) {
    auto* b = static_cast<PathBuild*>(q->data);
    if (++b->segments > kPreviewSegmentLimit) return;
    // The quadratic as its cubic (exact).
    const QPointF c = b->toDevice.map(QPointF(D(x1), D(y1))), e = b->toDevice.map(QPointF(D(x2), D(y2)));
    // Each cubic control point lies two thirds of the way from an end point to the quadratic's
    // control point: with ends 0 and 6 and control 3, they are 2 and 4.
    AddCubic(b, b->current + 2.0 / 3 * (c - b->current), e + 2.0 / 3 * (c - e), e);
    q->current = FixPoint{x2, y2};
  };
  p.close = [](PathProcs* q) {
    auto* b = static_cast<PathBuild*>(q->data);
    b->path.closeSubpath();
    q->current = q->start;
  };
  Send<sel::PathForAll_t>(outline, &p);
  return build.path;
}

// Extracts the fill mode bits from the style's flags; a character without a style, or a style
// without flags, fills by winding.
int32_t FillMode(Obj character) {
  Obj style = TagDictGet(character, tag::style);
  if (!style || !TagDictKnown(style, tag::flags)) return kStyleFillWinding;
  return TagDictGetLong(style, tag::flags) & kStyleFillMask;
}

}  // namespace

QPainterPath CharOutlineDevicePath(Obj character, const QTransform& toDevice) {
  QPainterPath path = character ? OutlinePath(TagDictGet(character, tag::path), toDevice) : QPainterPath();
  path.setFillRule(character && FillMode(character) == kStyleFillEvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  return path;
}

// Finds the scale and the glyph origin for drawing c in the rectangle. On false, out is left
// untouched: this happens without a character or font, with non-positive metrics, or when the
// rectangle is one unit or less in the scaled direction.
bool CharPlacementInRect(Obj c, double left, double top, double right, double bottom, bool centreH, bool centreV,
                         bool scaleByWidth, CharPlacement* out) {
  if (!c) return false;
  const double w = std::fabs(right - left) - 1, h = std::fabs(bottom - top) - 1;
  Obj font = TagDictGet(c, tag::font);
  if (!font) return false;
  const double asc = D(TagDictGetMReal(font, tag::ascent));
  // The absolute value accepts a descent stored with either sign.
  const double desc = std::fabs(D(TagDictGetMReal(font, tag::descent)));
  FixRect b{};
  CharGetBBox(c, &b);
  double s = 0;
  if (scaleByWidth) {
    const double width = D(TagDictGetMReal(c, tag::width));
    if (!(width > 0)) return false;
    s = w / width;
  } else {
    if (!(asc + desc > 0)) return false;
    // Scaling uses the font's ascent plus descent, not the glyph's own box, so characters of one
    // font share a size. With h = 40, ascent 15 and descent 5, the scale is 2 and the uncentred
    // baseline lies 30 below top.
    s = h / (asc + desc);
  }
  if (!(s > 0) || !std::isfinite(s)) return false;
  const double bl = D(b.left), br = D(b.right), bb = D(b.bottom), bt = D(b.top);
  out->scale = s;
  // Centres the bounding box, not the advance width, and only if it fits; otherwise the origin
  // stays at left. With left 0, w = 40, scale 2 and a box from 2 to 12, the origin is 20 - 14 = 6
  // and the ink spans 10 to 30.
  out->originX = (centreH && br - bl < w / s) ? left + w / 2 - s * (bl + br) / 2 : left;
  if (centreV && bt - bb < h / s)
    out->originY = top + h / 2 + s * (bb + bt) / 2;  // y down: the box's middle on the centre
  else
    out->originY = scaleByWidth ? top : top + s * asc;
  return true;
}

bool DrawCharInRect(Obj c, QPainter* painter, double left, double top, double right, double bottom, bool centreH,
                    bool centreV, double fillGrey, bool scaleByWidth) {
  CharInRectPaint paint;
  paint.fillGrey = fillGrey;
  return DrawCharInRectStyled(c, painter, left, top, right, bottom, centreH, centreV, scaleByWidth, paint);
}

namespace {
QColor Grey(double grey) {
  // Rounds to the nearest level, then clamps: 0.5 gives 128, and 1.2 gives 306, held to 255.
  const int g = std::clamp(static_cast<int>(std::lround(grey * 255)), 0, 255);
  return QColor(g, g, g);
}
double StyleGrey(Obj style, uint16_t t) { return style && TagDictKnown(style, t) ? D(TagDictGetMReal(style, t)) : 0.0; }
// The cap style sits in bits 2 and 3 of the flags and the join in bits 4 and 5. Flags 0x24
// therefore mean a round cap and a bevel join; the unused value 3 falls to the default in both.
Qt::PenCapStyle CapOf(int32_t flags) {
  switch ((flags >> 2) & 3) {
    case 1: return Qt::RoundCap;
    case 2: return Qt::SquareCap;
    default: return Qt::FlatCap;
  }
}
Qt::PenJoinStyle JoinOf(int32_t flags) {
  switch ((flags >> 4) & 3) {
    case 1: return Qt::RoundJoin;
    case 2: return Qt::BevelJoin;
    default: return Qt::MiterJoin;
  }
}
}  // namespace

// Returns false only when there is no painter or no placement. A style that asks for neither fill
// nor stroke counts as success with nothing painted.
bool DrawCharInRectStyled(Obj c, QPainter* painter, double left, double top, double right, double bottom,
                          bool centreH, bool centreV, bool scaleByWidth, const CharInRectPaint& paint) {
  CharPlacement place;
  if (!painter || !CharPlacementInRect(c, left, top, right, bottom, centreH, centreV, scaleByWidth, &place))
    return false;
  Obj style = TagDictGet(c, tag::style);
  const int32_t flags = style && TagDictKnown(style, tag::flags) ? TagDictGetLong(style, tag::flags) : 0;
  const int32_t mode = FillMode(c);
  const bool fill = paint.fill && mode < kStyleNoFill;  // a style that does not fill draws no fill
  const bool stroke = paint.stroke && (flags & kStyleStroke) != 0;
  if (!fill && !stroke) return true;
  QTransform t;
  t.translate(place.originX, place.originY);
  // Glyph coordinates run upwards and the painter's downwards, so y is negated. Points are scaled
  // first and then moved to the origin.
  t.scale(place.scale, -place.scale);
  // The path in the painter's device pixels: flattened at the size drawn.
  QPainterPath path = OutlinePath(TagDictGet(c, tag::path), t * painter->transform());
  path.setFillRule(mode == kStyleFillEvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  // The path already includes the painter's transform, which would otherwise be applied twice. The
  // surrounding save and restore give the caller back its transform and render hints.
  painter->resetTransform();
  // A grey of zero or more overrides the style; a negative one means take the style's own value,
  // which is 0 (black) when absent.
  if (fill) painter->fillPath(path, Grey(paint.fillGrey >= 0 ? paint.fillGrey : StyleGrey(style, tag::fillGray)));
  if (stroke) {
    const double width = style && TagDictKnown(style, tag::strokeWidth) ? D(TagDictGetMReal(style, tag::strokeWidth)) : 1.0;
    const double scale = std::sqrt(std::fabs(painter->transform().determinant())) * place.scale;
    QPen pen(Grey(paint.strokeGrey >= 0 ? paint.strokeGrey : StyleGrey(style, tag::lineGray)));
    // Negative widths become zero, which Qt treats as a cosmetic pen one pixel wide, not as no
    // line.
    pen.setWidthF(std::max(width, 0.0) * scale);
    pen.setCapStyle(CapOf(flags));
    pen.setJoinStyle(JoinOf(flags));
    painter->strokePath(path, pen);
  }
  painter->restore();
  return true;
}

// Uses the same placement as drawing, so the rounded advances match the drawn scale. Either output
// pointer may be null, and neither is written on failure.
bool MeasureCharInRect(Obj c, double left, double top, double right, double bottom, bool scaleByWidth,
                       int32_t* advance, int32_t* verticalAdvance) {
  CharPlacement place;
  if (!CharPlacementInRect(c, left, top, right, bottom, false, false, scaleByWidth, &place)) return false;
  if (advance) *advance = static_cast<int32_t>(std::lround(D(TagDictGetMReal(c, tag::width)) * place.scale));
  if (verticalAdvance) *verticalAdvance = static_cast<int32_t>(std::lround(D(CharVertAdvance(c)) * place.scale));
  return true;
}

void CharRenderPreviewBitmap(Obj holder, Obj character) {
  if (!holder) return;
  // Dropping the old image first also sets the stale flag, which an early return below relies on.
  CharFreePreviewBitmap(holder);
  QImage image(kPreviewWidth, kPreviewHeight, QImage::Format_RGB32);
  if (image.isNull()) return;  // flag 0x40 stays: the next drawing tries again
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before the image is moved into the cache; a QImage must not
    // be moved while it is being painted on.
    QPainter p(&image);
    DrawCharInRect(character, &p, 0, kPreviewMargin, kPreviewWidth, kPreviewHeight - kPreviewMargin, true, false,
                   0.0, false);
  }
  PreviewCache& cache = Cache();
  const int32_t handle = cache.next++;
  if (cache.next <= 0) cache.next = 1;
  cache.images[handle] = std::move(image);
  TagDictPutLong(holder, tag::AntialiasedBitmap, 0, handle);
  // Clears just the stale bit, and only once the handle has been stored.
  TagDictPutLong(holder, tag::flags, kTagOpAnd, ~static_cast<int32_t>(kPreviewStaleFlag));
}

// Erases the image before removing the tag, since the tag holds the only key to it. The holder is
// marked stale even if it had no preview.
void CharFreePreviewBitmap(Obj holder) {
  if (!holder) return;
  if (TagDictKnown(holder, tag::AntialiasedBitmap)) {
    Cache().images.erase(TagDictGetLong(holder, tag::AntialiasedBitmap));
    TagDictRemove(holder, tag::AntialiasedBitmap);
  }
  TagDictPutLong(holder, tag::flags, kTagOpOr, kPreviewStaleFlag);
}

// Unlike CharFreePreviewBitmap, leaves the image in the cache, so another holder carrying the same
// handle can still show it.
void CharForgetPreviewBitmap(Obj holder) {
  if (!holder) return;
  if (TagDictKnown(holder, tag::AntialiasedBitmap)) TagDictRemove(holder, tag::AntialiasedBitmap);
  TagDictPutLong(holder, tag::flags, kTagOpOr, kPreviewStaleFlag);
}

// The cache keeps ownership of the result. The pointer survives insertions of other previews but
// dies when this entry is erased, so don't hold it across a render or free of the same holder.
const QImage* CharPreviewImage(Obj holder) {
  if (!holder || !TagDictKnown(holder, tag::AntialiasedBitmap)) return nullptr;
  auto& images = Cache().images;
  auto it = images.find(TagDictGetLong(holder, tag::AntialiasedBitmap));
  return it == images.end() ? nullptr : &it->second;
}

size_t PreviewCacheSize() { return Cache().images.size(); }

}  // namespace kip
