// The process-wide port table and the recording port of the core's tests.
#include "kip/runtime/port_ops.h"

#include <cmath>
#include <vector>

namespace kip {

PortOps& ProcessPortOps() {
  static PortOps table;
  return table;
}

namespace {

struct Pt {
  double x = 0;
  double y = 0;
};

struct SavedPath {
  std::vector<std::vector<Pt>> subpaths;
  bool hasPoint = false;
  Pt current;
};

struct Recorder {
  std::vector<Matrix> stack{Matrix{}};
  std::vector<SavedPath> savedPaths;
  std::vector<std::vector<Pt>> subpaths;
  bool hasPoint = false;
  Pt current;
  RecordingPortStats stats;

  Matrix& m() { return stack.back(); }
  Pt Device(Fixed x, Fixed y) {
    const Matrix& t = m();
    const double ux = FixedToDouble(x), uy = FixedToDouble(y);
    return Pt{t.real(kMa) * ux + t.real(kMc) * uy + t.real(kMtx), t.real(kMb) * ux + t.real(kMd) * uy + t.real(kMty)};
  }
  Pt Delta(Fixed x, Fixed y) {
    const Matrix& t = m();
    const double ux = FixedToDouble(x), uy = FixedToDouble(y);
    return Pt{t.real(kMa) * ux + t.real(kMc) * uy, t.real(kMb) * ux + t.real(kMd) * uy};
  }
  void Move(Pt p) {
    subpaths.push_back({p});
    current = p;
    hasPoint = true;
  }
  void Line(Pt p) {
    if (!hasPoint) {
      ++stats.errors;
      return;
    }
    subpaths.back().push_back(p);
    current = p;
  }
  void Flatten(Pt p0, Pt p1, Pt p2, Pt p3, int depth) {
    // Control points within a quarter unit of the chord, or deep enough.
    const double dx = p3.x - p0.x, dy = p3.y - p0.y;
    const double len = std::hypot(dx, dy);
    const auto off = [&](Pt q) {
      return len > 0 ? std::fabs((q.x - p0.x) * dy - (q.y - p0.y) * dx) / len : std::hypot(q.x - p0.x, q.y - p0.y);
    };
    if (depth >= 10 || (off(p1) <= 0.25 && off(p2) <= 0.25)) {
      subpaths.back().push_back(p3);
      return;
    }
    const auto mid = [](Pt a, Pt b) { return Pt{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    const Pt a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
    const Pt d = mid(a, b), e = mid(b, c), f = mid(d, e);
    Flatten(p0, a, d, f, depth + 1);
    Flatten(f, e, c, p3, depth + 1);
  }
  void Curve(Pt p1, Pt p2, Pt p3) {
    if (!hasPoint) {
      ++stats.errors;
      return;
    }
    Flatten(current, p1, p2, p3, 0);
    current = p3;
  }
  void Close() {
    if (!hasPoint || subpaths.back().empty()) return;
    const Pt start = subpaths.back().front();
    subpaths.back().push_back(start);
    current = start;
  }
  void NewPath() {
    subpaths.clear();
    hasPoint = false;
  }
  void Paint(int32_t* counter) {
    ++*counter;
    for (const auto& sp : subpaths) {
      ++stats.subpaths;
      stats.points += static_cast<int32_t>(sp.size());
      for (size_t i = 0; i < sp.size(); ++i) {
        FixRectExtendPoint(&stats.bounds, DoubleToFixed(sp[i].x), DoubleToFixed(sp[i].y));
        if (i) stats.length += std::hypot(sp[i].x - sp[i - 1].x, sp[i].y - sp[i - 1].y);
      }
    }
  }
  void Concat(const Matrix& t) { MatrixConcat(t, &m()); }
  void Save() {
    stack.push_back(m());
    savedPaths.push_back(SavedPath{subpaths, hasPoint, current});
  }
  void Restore() {
    if (stack.size() <= 1) return;
    stack.pop_back();
    subpaths = std::move(savedPaths.back().subpaths);
    hasPoint = savedPaths.back().hasPoint;
    current = savedPaths.back().current;
    savedPaths.pop_back();
  }
  void Bounds(FixRect* out) {
    *out = kFixRectEmpty;
    Matrix inverse;
    if (!MatrixInvert(m(), &inverse)) return;
    for (const auto& sp : subpaths) {
      for (const Pt& p : sp) {
        FixPoint u;
        MatrixTransformPoint(inverse, DoubleToFixed(p.x), DoubleToFixed(p.y), &u);
        FixRectExtendPoint(out, u.x, u.y);
      }
    }
  }
};

Recorder& Rec() {
  static Recorder r;
  return r;
}

void RectPath(const FixRect& r) {
  Rec().NewPath();
  Rec().Move(Rec().Device(r.left, r.top));
  Rec().Line(Rec().Device(r.right, r.top));
  Rec().Line(Rec().Device(r.right, r.bottom));
  Rec().Line(Rec().Device(r.left, r.bottom));
  Rec().Close();
}

}  // namespace

void FillRecordingPortOps(PortOps* ops) {
  PortOps t;
  t.moveTo = [](Fixed x, Fixed y) { Rec().Move(Rec().Device(x, y)); };
  t.lineTo = [](Fixed x, Fixed y) { Rec().Line(Rec().Device(x, y)); };
  t.curveTo = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
    Rec().Curve(Rec().Device(x1, y1), Rec().Device(x2, y2), Rec().Device(x3, y3));
  };
  t.closePath = [] { Rec().Close(); };
  t.newPath = [] { Rec().NewPath(); };
  t.rMoveTo = [](Fixed dx, Fixed dy) {
    if (!Rec().hasPoint) {
      ++Rec().stats.errors;
      return;
    }
    const Pt d = Rec().Delta(dx, dy);
    Rec().Move(Pt{Rec().current.x + d.x, Rec().current.y + d.y});
  };
  t.rLineTo = [](Fixed dx, Fixed dy) {
    const Pt d = Rec().Delta(dx, dy);
    Rec().Line(Pt{Rec().current.x + d.x, Rec().current.y + d.y});
  };
  t.rCurveTo = [](Fixed dx1, Fixed dy1, Fixed dx2, Fixed dy2, Fixed dx3, Fixed dy3) {
    const Pt c = Rec().current;
    const auto at = [&](Fixed dx, Fixed dy) {
      const Pt d = Rec().Delta(dx, dy);
      return Pt{c.x + d.x, c.y + d.y};
    };
    Rec().Curve(at(dx1, dy1), at(dx2, dy2), at(dx3, dy3));
  };
  t.clip = [] { ++Rec().stats.clips; };
  t.eoClip = t.clip;
  t.clipOval = [](const FixRect&) { ++Rec().stats.clips; };
  t.clipRect = t.clipOval;
  t.clipRoundRect = [](const FixRect&, Fixed) { ++Rec().stats.clips; };
  t.fill = [] {
    Rec().Paint(&Rec().stats.fills);
    Rec().NewPath();
  };
  t.eoFill = t.fill;
  t.fillRect = [](const FixRect& r) {
    RectPath(r);
    Rec().Paint(&Rec().stats.fills);
    Rec().NewPath();
  };
  t.fillOval = t.fillRect;
  t.fillRoundRect = [](const FixRect& r, Fixed) { ProcessPortOps().fillRect(r); };
  t.stroke = [] {
    Rec().Paint(&Rec().stats.strokes);
    Rec().NewPath();
  };
  t.frameRect = [](const FixRect& r) {
    RectPath(r);
    Rec().Paint(&Rec().stats.strokes);
    Rec().NewPath();
  };
  t.frameOval = t.frameRect;
  t.frameRoundRect = [](const FixRect& r, Fixed) {
    RectPath(r);
    Rec().Paint(&Rec().stats.strokes);
    Rec().NewPath();
  };
  t.concat = [](const Matrix& m) { Rec().Concat(m); };
  t.save = [] { Rec().Save(); };
  t.restore = [] { Rec().Restore(); };
  t.reset = [] { Rec().NewPath(); };
  t.initMatrix = [] { Rec().m() = Matrix{}; };
  t.rotate = [](Fixed a) {
    Matrix r;
    MatrixSetRotate(&r, a);
    Rec().Concat(r);
  };
  t.setCMYKColor = [](const PortCMYK&) {};
  t.setFlatness = [](Fixed) {};
  t.setForeGray = [](Fixed) {};
  t.setLineCap = [](int16_t) {};
  t.setLineJoin = [](int16_t) {};
  t.setLineWidth = [](Fixed) {};
  t.setMiterLimit = [](Fixed) {};
  t.setForeColor = [](const PortColor&) {};
  t.scale = [](Fixed sx, Fixed sy) {
    Matrix s;
    MatrixSetScale(&s, sx, sy);
    Rec().Concat(s);
  };
  t.translate = [](Fixed tx, Fixed ty) {
    Matrix s;
    MatrixSetTranslate(&s, tx, ty);
    Rec().Concat(s);
  };
  t.save2 = t.save;
  t.restore2 = t.restore;
  t.aShow = [](Fixed, Fixed, const char*) {};
  t.aWidthShow = [](Fixed, Fixed, int32_t, Fixed, Fixed, const char*) {};
  t.show = [](const char*) {};
  t.widthShow = [](Fixed, Fixed, int32_t, const char*) {};
  t.unused44 = [] {};
  t.unused45 = [] {};
  t.pathBounds = [](FixRect* out) { Rec().Bounds(out); };
  *ops = t;
}

void RecordingPortReset() {
  Rec() = Recorder{};
}

const RecordingPortStats& RecordingPortResult() { return Rec().stats; }

}  // namespace kip
