// Expand stroke, Change weight and the calligraphic pen on a character: the
// contours taken go to one engine path, the engine answers a new path, and
// its contours come back as new CubicPaths.  All of it happens on copies of
// the outline and style, stored in the character only on success.
#include "kip/geometry/stroke/char_stroke.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "kip/geometry/engine/conversion.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/fitting/simplify.h"
#include "kip/geometry/stroke/stroke.h"
#include "kip/model/master_check.h"
#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

bool HasSelectedAnchor(Obj contour) {
  bool any = false;
  Send<sel::PathTripleForAll_t>(
      contour,
      [](TripleVisit* v, void* data) {
        if (v->triple.anchor.flags & kPointSelected) *static_cast<bool*>(data) = true;
        return false;
      },
      &any);
  return any;
}

// The cubic contours of the outline to work on (component references and
// nested composites are skipped; minTriples: fewer triples are skipped).
std::vector<Obj> TakenContours(Obj outline, bool all, int32_t minTriples) {
  std::vector<Obj> taken;
  Obj list = outline && ObjectIsKindOf(outline, kClass_CompPath) ? Send<sel::GetPathList_t>(outline) : nullptr;
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return taken;
  for (int32_t i = 0, n = MListSize(list); i < n; ++i) {
    Obj m = MListAt(list, i);
    if (!m || ObjectIsKindOf(m, kClass_GenericCompPath) || !ObjectIsKindOf(m, kClass_GenericPath)) continue;
    if (!ObjectRespondsTo(m, sel::PathTripleForAll)) continue;
    if (Send<sel::PathCountTriples_t>(m) < minTriples) continue;
    if (all || HasSelectedAnchor(m)) taken.push_back(m);
  }
  return taken;
}

// Moves the taken contours into a new engine path (by triples with their
// widths, or as plain geometry) and out of the outline's list; answers the
// engine path and the smallest width.
GeomPath* TakeIntoEngine(Obj outline, const std::vector<Obj>& taken, bool byTriples, Fixed* smallest) {
  GeomPath* g = NewGeomPath();
  Fixed least = 0;
  for (Obj c : taken) {
    if (byTriples) {
      const Fixed w = PathTriplesToGeomPath(g, c);
      if (least == 0 || (w > 0 && w < least)) least = w;
    } else {
      CubicPathToGeomPath(g, c);
    }
  }
  Obj list = Send<sel::GetPathList_t>(outline);
  for (Obj c : taken) MListDelItem(list, c);
  if (smallest) *smallest = least;
  return g;
}

// Frees every engine path when left (normally or by a failure).
struct EngineScope {
  ~EngineScope() { FreeAllGeomPaths(1); }
};

// The engine's join and cap codes from the dialog's order.
int JoinCode(int join) { return join == 0 ? GEOM_JOIN_MITER : join == 1 ? GEOM_JOIN_ROUND : GEOM_JOIN_BEVEL; }
int CapCode(int cap) { return cap == 1 ? GEOM_CAP_ROUND : cap == 2 ? GEOM_CAP_SQUARE : GEOM_CAP_BUTT; }

Obj FontOf(Obj character) { return character ? TagDictGet(character, tag::font) : nullptr; }

}  // namespace

bool CharExpandStroke(Obj character, Fixed width, int cap, int join, bool all) {
  if (!character) return false;
  RefuseSeveralMasters(character);
  Obj outline = TagDictGet(character, tag::path);
  if (!outline) return false;
  Obj copy = Send<sel::Clone_t>(outline);
  HeldRef holdCopy(copy);
  const std::vector<Obj> taken = TakenContours(copy, all, 1);
  if (taken.empty()) return false;
  Obj style = TagDictGet(character, tag::style);
  Obj styleCopy = style ? Send<sel::Clone_t>(style) : nullptr;
  HeldRef holdStyle(styleCopy);
  if (styleCopy) {
    // The outline fills with the stroke's colour.
    TagDictPutLong(styleCopy, tag::flags, 0, TagDictGetLong(styleCopy, tag::flags) & ~0x43);
    TagDictPutMReal(styleCopy, tag::fillGray, 0, TagDictGetMReal(styleCopy, tag::lineGray));
  }
  {
    EngineScope scope;
    GeomPath* source = TakeIntoEngine(copy, taken, width == 0, nullptr);
    GeomPathNormalizeCurves(source);
    const Fixed w = width == 0 ? kFixedOne : width;
    GeomPath* result = ExpandStroke(source, FixedToDouble(w), JoinCode(join), 10.0, CapCode(cap));
    FreeGeomPath(source);
    GeomPathMergeSegments(result, FixedToDouble(w / 20), true);
    GeomPathToCubicPaths(result, Send<sel::GetPathList_t>(copy), !all);
  }
  PathTidy(copy, FontOf(character));
  if (styleCopy) TagDictPutObj(character, tag::style, 0, styleCopy);
  TagDictPutObj(character, tag::path, 0, copy);
  return true;
}

bool CharExpandStrokeAll(Obj character, int cap, int join) { return CharExpandStroke(character, 0, cap, join, true); }

namespace {
// The map of the box grown by amount on every side (work) back onto the box
// whose width (0x08) and/or height (0x10) must stay: x' = sx x + tx,
// y' = sy y + ty.  False when nothing is kept or the grown box is empty.
bool KeptBoxMap(const FixRect& box, FixRect* work, Fixed amount, uint32_t options, double* sx, double* sy,
                double* tx, double* ty) {
  FixRect G{box.left - amount, box.bottom - amount, box.right + amount, box.top + amount};
  if (work) *work = G;
  if (!(options & (kWeightKeepWidth | kWeightKeepHeight))) return false;
  FixRect T = box;
  if (!(options & kWeightKeepWidth)) {
    T.left = G.left;
    T.right = G.right;
  }
  if (!(options & kWeightKeepHeight)) {
    T.bottom = G.bottom;
    T.top = G.top;
  }
  const double gw = FixedToDouble(G.right) - FixedToDouble(G.left), gh = FixedToDouble(G.top) - FixedToDouble(G.bottom);
  if (gw <= 0 || gh <= 0) return false;
  *sx = (FixedToDouble(T.right) - FixedToDouble(T.left)) / gw;
  *sy = (FixedToDouble(T.top) - FixedToDouble(T.bottom)) / gh;
  *tx = FixedToDouble(T.left) - FixedToDouble(G.left) * *sx;
  *ty = FixedToDouble(T.bottom) - FixedToDouble(G.bottom) * *sy;
  return true;
}

// Maps every point of the engine path in double precision, so that the kept
// extent lands on the box's own edges (each coordinate rounded once when
// converted back).
void MapEnginePath(GeomPath* path, double sx, double sy, double tx, double ty) {
  auto map = [&](GeomPoint& p) {
    p.x = sx * p.x + tx;
    p.y = sy * p.y + ty;
  };
  for (GeomContour* c = path->contours; c; c = c->next) {
    for (GeomSegment* s = c->first; s; s = s->next) {
      map(s->c1);
      map(s->c2);
      map(s->end);
    }
  }
  GeomPathUpdateBounds(path);
}
}  // namespace

void WeightKeepBoxMatrix(Matrix* out, const FixRect& box, FixRect* work, Fixed amount, uint32_t options) {
  *out = Matrix{};
  double sx = 1, sy = 1, tx = 0, ty = 0;
  if (!KeptBoxMap(box, work, amount, options, &sx, &sy, &tx, &ty)) return;
  out->setFx(kMa, DoubleToFixed(sx));
  out->setFx(kMb, 0);
  out->setFx(kMc, 0);
  out->setFx(kMd, DoubleToFixed(sy));
  out->setFx(kMtx, DoubleToFixed(tx));
  out->setFx(kMty, DoubleToFixed(ty));
  out->flags = 0;
  MatrixSetFlags(out, false);
}

bool CharChangeWeight(Obj character, Fixed amount, uint32_t options, Fixed join) {
  if (!character) return false;
  RefuseSeveralMasters(character);
  Obj outline = TagDictGet(character, tag::path);
  if (!outline) return false;
  const bool all = (options & kWeightAllContours) != 0;
  const bool keep = (options & (kWeightKeepWidth | kWeightKeepHeight)) != 0;
  amount = amount == INT32_MIN ? INT32_MAX : -amount;
  Obj copy = Send<sel::Clone_t>(outline);
  HeldRef holdCopy(copy);
  const std::vector<Obj> taken = TakenContours(copy, all, 1);
  if (taken.empty()) return false;
  FixRect box = kFixRectEmpty;
  if (all && keep) {
    CharGetBBox(character, &box);
  } else {
    for (Obj c : taken) {
      FixRect r = kFixRectEmpty;
      PathBBoxCalc(c, &r);
      FixRectUnion(box, r, &box);
    }
  }
  const int joinCode = join == 0 ? GEOM_JOIN_MITER : join == kFixedOne ? GEOM_JOIN_ROUND : GEOM_JOIN_BEVEL;
  {
    EngineScope scope;
    GeomPath* source = TakeIntoEngine(copy, taken, amount == 0, nullptr);
    GeomPathNormalizeCurves(source);
    const double distance = amount == 0 ? 1.0 : FixedToDouble(amount);
    GeomPath* result = ExpandStrokeMiter(source, distance, joinCode, 10.0, false);
    FreeGeomPath(source);
    GeomPathMergeSegments(result, GEOM_EPS, true);
    if (keep) {
      // Only the changed contours are mapped back onto the kept box; the
      // contours left alone stay where they are.
      Fixed grow = amount;
      if (GeomPathDirection(result) == 0) grow = -grow;
      double sx = 1, sy = 1, tx = 0, ty = 0;
      if (KeptBoxMap(box, nullptr, grow, options, &sx, &sy, &tx, &ty)) MapEnginePath(result, sx, sy, tx, ty);
    }
    GeomPathToCubicPaths(result, Send<sel::GetPathList_t>(copy), !all);
  }
  PathTidy(copy, FontOf(character));
  TagDictPutObj(character, tag::path, 0, copy);
  return true;
}

bool GeomCharChangeWeight(Obj character, Fixed amount, Fixed join, uint32_t options) {
  return CharChangeWeight(character, amount, options, join);
}

bool PathPenStroke(Obj path, Fixed angle, Fixed width, bool all) {
  if (!path) return false;
  const std::vector<Obj> taken = TakenContours(path, all, 2);
  if (taken.empty()) return false;
  const double half = width == 0 ? 1.0 : FixedToDouble(width / 2);
  const double rad = FixedToDouble(angle) * std::numbers::pi / 180.0;
  const GeomPoint H{half * std::cos(rad), half * std::sin(rad)};
  const GeomPoint T{std::cos(rad - std::numbers::pi / 2) / 16, std::sin(rad - std::numbers::pi / 2) / 16};
  {
    EngineScope scope;
    GeomPath* source = TakeIntoEngine(path, taken, width == 0, nullptr);
    GeomPath* result = GeomPathPenStroke(source, H, T, true);
    GeomPathToCubicPaths(result, Send<sel::GetPathList_t>(path), !all);
  }
  PathTidy(path, nullptr);
  return true;
}

bool CharPenStroke(Obj character, Fixed angle, Fixed width, bool all) {
  if (!character) return false;
  RefuseSeveralMasters(character);
  Obj outline = TagDictGet(character, tag::path);
  if (!outline) return false;
  Obj copy = Send<sel::Clone_t>(outline);
  HeldRef holdCopy(copy);
  if (!PathPenStroke(copy, angle, width, all)) return false;
  TagDictPutObj(character, tag::path, 0, copy);
  return true;
}

Obj StrokeFittedCurve(Obj curve, const StrokeRequest& request) {
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  try {
    EngineScope scope;
    GeomPath* source = NewGeomPath();
    GeomPath* result = nullptr;
    if (request.mode == 1) {
      const Fixed least = PathTriplesToGeomPath(source, curve);
      GeomPathNormalizeCurves(source);
      // The request carries the engine's cap and join codes.
      result = ExpandStroke(source, FixedToDouble(least), request.join, request.miterLimit, request.cap);
      GeomPathMergeSegments(result, FixedToDouble(least) / 20, true);
    } else {
      if (request.widths) {
        PathTriplesToGeomPath(source, curve);
      } else {
        CubicPathToGeomPath(source, curve);
      }
      const GeomPoint a{FixedToDouble(request.nib.x), FixedToDouble(request.nib.y)};
      const GeomPoint b{FixedToDouble(request.thickness.x), FixedToDouble(request.thickness.y)};
      result = GeomPathPenStroke(source, a, b, true);
    }
    GeomPathToCubicPaths(result, list, false);
  } catch (...) {
    ObjectFree(list);
    throw;
  }
  if (MListSize(list) == 0) {
    ObjectFree(list);
    return nullptr;
  }
  return list;
}

}  // namespace kip
