// Helpers of the structure, knife and matching tests on real fonts: the
// characters of a font built by the model's loader, their own contours, and
// the distance from a point to a contour in double precision.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "model_support.h"

namespace kip::testing {

// A contour of straight segments through the points (internal units), with
// the records the clean-up of every edit adds.
inline Obj PolygonContour(const std::vector<std::pair<double, double>>& pts, bool closed) {
  Obj c = NewCubicPath();
  Send<sel::Moveto_t>(c, DoubleToFixed(pts[0].first), DoubleToFixed(pts[0].second));
  for (size_t i = 1; i < pts.size(); ++i) {
    Send<sel::Lineto_t>(c, DoubleToFixed(pts[i].first), DoubleToFixed(pts[i].second));
  }
  if (closed) Send<sel::Close_t>(c);
  Send<sel::PathCleanup_t>(c);
  return c;
}
inline PathTriple TripleOf(Obj c, int32_t i) {
  PathTriple t;
  Send<sel::PathGetTriple_t>(c, i, &t);
  return t;
}
inline int32_t TripleCount(Obj c) { return Send<sel::PathCountTriples_t>(c); }

// The contours of an outline's own list, in order (components and nested
// composites left out).
inline std::vector<Obj> OwnContours(Obj outline) {
  std::vector<Obj> out;
  Obj list = outline ? Send<sel::GetPathList_t>(outline) : nullptr;
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj m = MListAt(list, i);
    if (m && ObjectIsKindOf(m, kClass_CubicPath)) out.push_back(m);
  }
  return out;
}

inline std::vector<std::pair<Fixed, Fixed>> AnchorsOf(Obj contour) {
  std::vector<std::pair<Fixed, Fixed>> out;
  for (int32_t i = 0; i < Send<sel::PathCountTriples_t>(contour); ++i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(contour, i, &t);
    out.push_back({t.anchor.x, t.anchor.y});
  }
  return out;
}

// Distance (internal units) from (x, y) to the contour's segments: the
// nearest of 64 samples per segment, refined by halving the step.
inline double DistanceToContour(Obj contour, double x, double y) {
  double best = 1e300;
  const int32_t n = Send<sel::PathCountTriples_t>(contour);
  for (int32_t k = 0; k < n; ++k) {
    PathTriple a, b;
    Send<sel::PathGetTriple_t>(contour, k, &a);
    if (Send<sel::PathNextConnectedTriple_t>(contour, k, +1, &b) < 0) continue;
    const double px[4] = {FixedToDouble(a.anchor.x), FixedToDouble(a.out.x), FixedToDouble(b.in.x),
                          FixedToDouble(b.anchor.x)};
    const double py[4] = {FixedToDouble(a.anchor.y), FixedToDouble(a.out.y), FixedToDouble(b.in.y),
                          FixedToDouble(b.anchor.y)};
    auto at = [&](double t) {
      const double u = 1 - t;
      const double qx = u * u * u * px[0] + 3 * u * u * t * px[1] + 3 * u * t * t * px[2] + t * t * t * px[3];
      const double qy = u * u * u * py[0] + 3 * u * u * t * py[1] + 3 * u * t * t * py[2] + t * t * t * py[3];
      return std::hypot(qx - x, qy - y);
    };
    double bt = 0, bd = at(0);
    for (int i = 1; i <= 64; ++i) {
      const double d = at(i / 64.0);
      if (d < bd) bd = d, bt = i / 64.0;
    }
    for (double step = 1 / 128.0; step > 1e-12; step /= 2) {
      for (const double t : {bt - step, bt + step}) {
        const double c = std::clamp(t, 0.0, 1.0);
        const double d = at(c);
        if (d < bd) bd = d, bt = c;
      }
    }
    best = std::min(best, bd);
  }
  return best;
}

// A font's model built by the loader, with its characters by glyph name.
struct LoadedFont {
  FontDump dump;
  Obj doc = nullptr;
  std::vector<std::pair<std::string, Obj>> chars;  // glyph name, character
  double unit = 0;                                 // one font unit, internal
};

inline bool LoadFont(const std::string& path, LoadedFont* out, std::string* error) {
  if (!DumpFont(path, 0, 100000, &out->dump, error, true, false)) return false;
  out->doc = BuildFontDocument(out->dump);
  Obj font = TagDictGet(out->doc, tag::font);
  out->unit = 125.0 / out->dump.unitsPerEm;
  for (const DumpGlyph& g : out->dump.glyphs) {
    bool created = false;
    Obj ch = FontGetChar(font, g.number, &created, 0);
    if (!ch) continue;
    Obj outline = TagDictGet(ch, tag::path);
    // As the editor keeps contours after any edit: a closed contour without
    // the anchor that repeats its start.
    if (outline) Send<sel::PathCleanup_t>(outline);
    out->chars.push_back({g.name, ch});
  }
  return true;
}

}  // namespace kip::testing
