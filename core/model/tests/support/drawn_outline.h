// Outlines as the points their segments draw, for tests that compare a
// model outline with an oracle's pen drawing (font units).
#pragma once

#include <vector>

#include "kip/model/paths.h"
#include "kip/runtime/fixed.h"

namespace kip::testing {

struct DrawnPoint {
  double x, y;
  int kind;  // 0 anchor, 1 first control, 2 second control
};
using Drawn = std::vector<std::vector<DrawnPoint>>;

// The points of an outline's contours as its segments draw them (move, line
// ends, curve controls and ends), divided by unit.
inline Drawn DrawnPoints(Obj outline, double unit) {
  Drawn out;
  PathProcs p;
  PathIterInit(outline, &p, nullptr);
  struct State {
    Drawn* out;
    double unit;
  } state{&out, unit};
  p.data = &state;
  p.move = [](Fixed x, Fixed y, PathProcs* q) {
    auto* s = static_cast<State*>(q->data);
    s->out->emplace_back();
    q->start = q->current = FixPoint{x, y};
    s->out->back().push_back({FixedToDouble(x) / s->unit, FixedToDouble(y) / s->unit, 0});
  };
  p.line = [](Fixed x, Fixed y, PathProcs* q) {
    auto* s = static_cast<State*>(q->data);
    s->out->back().push_back({FixedToDouble(x) / s->unit, FixedToDouble(y) / s->unit, 0});
    q->current = FixPoint{x, y};
  };
  p.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* q) {
    auto* s = static_cast<State*>(q->data);
    const FixPoint pts[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
    for (int k = 0; k < 3; ++k) {
      s->out->back().push_back({FixedToDouble(pts[k].x) / s->unit, FixedToDouble(pts[k].y) / s->unit, (k + 1) % 3});
    }
    q->current = FixPoint{x3, y3};
  };
  Send<sel::PathForAll_t>(outline, &p);
  return out;
}

// A new outline (retained once) of closed contours through the drawn points,
// each cleaned up.
inline Obj OutlineFromDrawn(const Drawn& d, double unit) {
  Obj o = NewCompPathObject();
  auto f = [&](double v) { return DoubleToFixed(v * unit); };
  for (const auto& c : d) {
    if (c.empty()) continue;
    Obj p = NewCubicPath();
    CompPathAppend(o, p);
    Send<sel::Moveto_t>(p, f(c[0].x), f(c[0].y));
    for (size_t i = 1; i < c.size();) {
      if (c[i].kind == 0) {
        Send<sel::Lineto_t>(p, f(c[i].x), f(c[i].y));
        ++i;
        continue;
      }
      const DrawnPoint& end = i + 2 < c.size() ? c[i + 2] : c[0];
      Send<sel::Curveto_t>(p, f(c[i].x), f(c[i].y), f(c[i + 1].x), f(c[i + 1].y), f(end.x), f(end.y));
      i += 3;
    }
    Send<sel::Close_t>(p);
    Send<sel::PathCleanup_t>(p);
  }
  return o;
}

}  // namespace kip::testing
