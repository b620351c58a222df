// Glyph previews and characters drawn in a box.
#include "kip/views/glyph_preview.h"

#include <QPainter>
#include <QPainterPath>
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

struct PreviewCache {
  std::unordered_map<int32_t, QImage> images;
  int32_t next = 1;
};
PreviewCache& Cache() {
  static PreviewCache cache;
  return cache;
}

double D(Fixed v) { return FixedToDouble(v); }

// The outline as a Qt path in internal units (y up), components included.
struct PathBuild {
  QPainterPath path;
  int32_t segments = 0;
};
QPainterPath OutlinePath(Obj outline) {
  PathBuild build;
  if (!outline) return build.path;
  PathProcs p;
  PathIterInit(outline, &p, nullptr);
  p.data = &build;
  p.move = [](Fixed x, Fixed y, PathProcs* q) {
    auto* b = static_cast<PathBuild*>(q->data);
    if (++b->segments > kPreviewSegmentLimit) return;
    b->path.moveTo(D(x), D(y));
    q->start = q->current = FixPoint{x, y};
  };
  p.line = [](Fixed x, Fixed y, PathProcs* q) {
    auto* b = static_cast<PathBuild*>(q->data);
    if (++b->segments > kPreviewSegmentLimit) return;
    b->path.lineTo(D(x), D(y));
    q->current = FixPoint{x, y};
  };
  p.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* q) {
    auto* b = static_cast<PathBuild*>(q->data);
    if (++b->segments > kPreviewSegmentLimit) return;
    b->path.cubicTo(D(x1), D(y1), D(x2), D(y2), D(x3), D(y3));
    q->current = FixPoint{x3, y3};
  };
  p.quad = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, PathProcs* q) {
    auto* b = static_cast<PathBuild*>(q->data);
    if (++b->segments > kPreviewSegmentLimit) return;
    b->path.quadTo(D(x1), D(y1), D(x2), D(y2));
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

int32_t FillMode(Obj character) {
  Obj style = TagDictGet(character, tag::style);
  if (!style || !TagDictKnown(style, tag::flags)) return kStyleFillWinding;
  return TagDictGetLong(style, tag::flags) & kStyleFillMask;
}

}  // namespace

bool CharPlacementInRect(Obj c, double left, double top, double right, double bottom, bool centreH, bool centreV,
                         bool scaleByWidth, CharPlacement* out) {
  if (!c) return false;
  const double w = std::fabs(right - left) - 1, h = std::fabs(bottom - top) - 1;
  Obj font = TagDictGet(c, tag::font);
  if (!font) return false;
  const double asc = D(TagDictGetMReal(font, tag::ascent));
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
    s = h / (asc + desc);
  }
  if (!(s > 0) || !std::isfinite(s)) return false;
  const double bl = D(b.left), br = D(b.right), bb = D(b.bottom), bt = D(b.top);
  out->scale = s;
  out->originX = (centreH && br - bl < w / s) ? left + w / 2 - s * (bl + br) / 2 : left;
  if (centreV && bt - bb < h / s)
    out->originY = top + h / 2 + s * (bb + bt) / 2;  // y down: the box's middle on the centre
  else
    out->originY = scaleByWidth ? top : top + s * asc;
  return true;
}

bool DrawCharInRect(Obj c, QPainter* painter, double left, double top, double right, double bottom, bool centreH,
                    bool centreV, double fillGrey, bool scaleByWidth) {
  CharPlacement place;
  if (!painter || !CharPlacementInRect(c, left, top, right, bottom, centreH, centreV, scaleByWidth, &place))
    return false;
  const int32_t mode = FillMode(c);
  if (mode >= kStyleNoFill) return true;  // a style that does not fill draws nothing
  QPainterPath path = OutlinePath(TagDictGet(c, tag::path));
  path.setFillRule(mode == kStyleFillEvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  QTransform t;
  t.translate(place.originX, place.originY);
  t.scale(place.scale, -place.scale);
  painter->setTransform(t, true);
  const int g = std::clamp(static_cast<int>(std::lround(fillGrey * 255)), 0, 255);
  painter->fillPath(path, QColor(g, g, g));
  painter->restore();
  return true;
}

void CharRenderPreviewBitmap(Obj holder, Obj character) {
  if (!holder) return;
  CharFreePreviewBitmap(holder);
  QImage image(kPreviewWidth, kPreviewHeight, QImage::Format_RGB32);
  if (image.isNull()) return;  // flag 0x40 stays: the next drawing tries again
  image.fill(Qt::white);
  {
    QPainter p(&image);
    DrawCharInRect(character, &p, 0, kPreviewMargin, kPreviewWidth, kPreviewHeight - kPreviewMargin, true, false,
                   0.0, false);
  }
  PreviewCache& cache = Cache();
  const int32_t handle = cache.next++;
  if (cache.next <= 0) cache.next = 1;
  cache.images[handle] = std::move(image);
  TagDictPutLong(holder, tag::AntialiasedBitmap, 0, handle);
  TagDictPutLong(holder, tag::flags, kTagOpAnd, ~static_cast<int32_t>(kPreviewStaleFlag));
}

void CharFreePreviewBitmap(Obj holder) {
  if (!holder) return;
  if (TagDictKnown(holder, tag::AntialiasedBitmap)) {
    Cache().images.erase(TagDictGetLong(holder, tag::AntialiasedBitmap));
    TagDictRemove(holder, tag::AntialiasedBitmap);
  }
  TagDictPutLong(holder, tag::flags, kTagOpOr, kPreviewStaleFlag);
}

void CharForgetPreviewBitmap(Obj holder) {
  if (!holder) return;
  if (TagDictKnown(holder, tag::AntialiasedBitmap)) TagDictRemove(holder, tag::AntialiasedBitmap);
  TagDictPutLong(holder, tag::flags, kTagOpOr, kPreviewStaleFlag);
}

const QImage* CharPreviewImage(Obj holder) {
  if (!holder || !TagDictKnown(holder, tag::AntialiasedBitmap)) return nullptr;
  auto& images = Cache().images;
  auto it = images.find(TagDictGetLong(holder, tag::AntialiasedBitmap));
  return it == images.end() ? nullptr : &it->second;
}

size_t PreviewCacheSize() { return Cache().images.size(); }

}  // namespace kip
