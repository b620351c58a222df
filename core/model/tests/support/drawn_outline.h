// Outlines as the points their segments draw, for tests that compare a
// model outline with an oracle's pen drawing (font units).
#pragma once

#include <algorithm>
#include <cmath>
#include <locale>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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

// The contours of every glyph as decomposed_segments.py writes them
// ("g <name>", then "s m|l|c <numbers>" or "s skip"), by glyph name; glyphs
// the script skips go into skipped.
inline std::map<std::string, Drawn> ParseDecomposed(const std::string& text, std::set<std::string>* skipped) {
  std::map<std::string, Drawn> out;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  std::string line, name;
  Drawn* glyph = nullptr;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    l.imbue(std::locale::classic());
    std::string kind, op;
    l >> kind;
    if (kind == "g") {
      l >> name;
      glyph = &out[name];
      continue;
    }
    if (kind != "s" || !glyph) continue;
    l >> op;
    std::vector<double> nums;
    for (double v; l >> v;) nums.push_back(v);
    if (op == "skip") {
      skipped->insert(name);
    } else if (op == "m" && nums.size() >= 2) {
      glyph->push_back({{nums[0], nums[1], 0}});
    } else if ((op == "l" || op == "c") && !glyph->empty()) {
      for (size_t i = 0; i + 1 < nums.size(); i += 2) {
        glyph->back().push_back({nums[i], nums[i + 1], op == "l" ? 0 : static_cast<int>((i / 2 + 1) % 3)});
      }
    }
  }
  return out;
}

// Drops a last point that repeats a contour's first (a closing line).
inline void DropClosingRepeats(Drawn* d) {
  for (auto& c : *d) {
    if (c.size() > 1 && std::fabs(c.back().x - c.front().x) < 0.02 && std::fabs(c.back().y - c.front().y) < 0.02) {
      c.pop_back();
    }
  }
}

// An outline's segments as drawn: 'l' with its end, 'c' with its two
// controls and its end (font units), one vector per contour.
struct DrawnSeg {
  char type;  // 'l' or 'c'
  double v[6];
};
using DrawnContours = std::vector<std::vector<DrawnSeg>>;

// The segments of a path (components followed), closing lines explicit,
// zero-length lines left out.
inline DrawnContours DrawnSegments(Obj path) {
  DrawnContours out;
  if (!path) return out;
  PathProcs p;
  PathIterInit(path, &p, nullptr);
  p.data = &out;
  p.move = [](Fixed x, Fixed y, PathProcs* q) {
    static_cast<DrawnContours*>(q->data)->emplace_back();
    q->start = q->current = {x, y};
  };
  p.line = [](Fixed x, Fixed y, PathProcs* q) {
    if (!(q->current == FixPoint{x, y})) {
      static_cast<DrawnContours*>(q->data)->back().push_back({'l', {FixedToDouble(x), FixedToDouble(y)}});
    }
    q->current = {x, y};
  };
  p.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* q) {
    static_cast<DrawnContours*>(q->data)->back().push_back(
        {'c', {FixedToDouble(x1), FixedToDouble(y1), FixedToDouble(x2), FixedToDouble(y2), FixedToDouble(x3),
               FixedToDouble(y3)}});
    q->current = {x3, y3};
  };
  p.close = [](PathProcs* q) {
    if (!(q->current == q->start)) {
      static_cast<DrawnContours*>(q->data)->back().push_back(
          {'l', {FixedToDouble(q->start.x), FixedToDouble(q->start.y)}});
    }
    q->current = q->start;
  };
  Send<sel::PathForAll_t>(path, &p);
  return out;
}

// Equal segment for segment, up to where each closed contour starts, within
// tolerance: a cubic whose controls lie on its chord counts as a line, and a
// contour whose points all lie on one line (it covers nothing) is left out.
inline bool SameDrawnContours(DrawnContours a, DrawnContours b, double tolerance) {
  auto straighten = [](DrawnContours* cs) {
    for (auto& c : *cs) {
      if (c.empty()) continue;
      double x0 = c.back().type == 'l' ? c.back().v[0] : c.back().v[4];
      double y0 = c.back().type == 'l' ? c.back().v[1] : c.back().v[5];
      for (DrawnSeg& s : c) {
        if (s.type == 'c') {
          const double ux = s.v[4] - x0, uy = s.v[5] - y0, len = std::hypot(ux, uy);
          bool straight = len > 0;
          for (int k = 0; k < 2 && straight; ++k) {
            const double dx = s.v[2 * k] - x0, dy = s.v[2 * k + 1] - y0, along = (dx * ux + dy * uy) / len;
            straight = std::fabs(dx * uy - dy * ux) / len <= 1e-3 && along >= -1e-3 && along <= len + 1e-3;
          }
          if (straight) s = DrawnSeg{'l', {s.v[4], s.v[5]}};
        }
        x0 = s.type == 'l' ? s.v[0] : s.v[4];
        y0 = s.type == 'l' ? s.v[1] : s.v[5];
      }
    }
  };
  auto flat = [](const std::vector<DrawnSeg>& c) {
    std::vector<std::pair<double, double>> pts;
    for (const DrawnSeg& s : c) {
      for (int k = 0; k < (s.type == 'l' ? 2 : 6); k += 2) pts.push_back({s.v[k], s.v[k + 1]});
    }
    for (size_t i = 2; i < pts.size(); ++i) {
      const double cross = (pts[1].first - pts[0].first) * (pts[i].second - pts[0].second) -
                           (pts[1].second - pts[0].second) * (pts[i].first - pts[0].first);
      if (std::fabs(cross) > 1e-6) return false;
    }
    return true;
  };
  auto same = [&](const DrawnSeg& x, const DrawnSeg& y) {
    if (x.type != y.type) return false;
    for (int i = 0; i < (x.type == 'l' ? 2 : 6); ++i) {
      if (std::fabs(x.v[i] - y.v[i]) > tolerance) return false;
    }
    return true;
  };
  straighten(&a);
  straighten(&b);
  for (DrawnContours* cs : {&a, &b}) cs->erase(std::remove_if(cs->begin(), cs->end(), flat), cs->end());
  if (a.size() != b.size()) return false;
  for (size_t c = 0; c < a.size(); ++c) {
    const auto& x = a[c];
    const auto& y = b[c];
    if (x.size() != y.size()) return false;
    bool found = x.empty();
    for (size_t r = 0; r < x.size() && !found; ++r) {
      bool all = true;
      for (size_t i = 0; i < x.size() && all; ++i) all = same(x[(i + r) % x.size()], y[i]);
      found = all;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace kip::testing
