// The process-wide port table and the recording port of the core's tests.
#include "kip/runtime/port_ops.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kip {

// Holds the process-wide port tables and a recorder that can fill them in place of a drawing port.
// Path calls become device points through the matrix current at that moment, so later matrix
// changes leave stored points alone. Fills and strokes add the path to the statistics and then
// clear it, while hit tests and bounds only read it. The recorder's table entries share the single
// Recorder behind Rec(), so statistics and calls build up until RecordingPortReset.
PortOps& ProcessPortOps() {
  static PortOps table;
  return table;
}

PortExtraOps& ProcessPortExtraOps() {
  static PortExtraOps table;
  return table;
}

namespace {
PortProcsInitRoutine gPortProcsInit = nullptr;
}  // namespace

// Hands back the routine it replaces so a caller can reinstall it; null turns PortProcsInit into a
// no-op.
PortProcsInitRoutine SetPortProcsInitRoutine(PortProcsInitRoutine routine) {
  const PortProcsInitRoutine previous = gPortProcsInit;
  gPortProcsInit = routine;
  return previous;
}

void PortProcsInit() {
  if (gPortProcsInit) gPortProcsInit();
}

namespace {

struct Pt {
  double x = 0;
  double y = 0;
};

// What save and restore keep: the transform, the path and the pen width.
struct GState {
  Matrix matrix{};
  std::vector<std::vector<Pt>> subpaths;
  bool hasPoint = false;
  Pt current;
  Fixed lineWidth = kFixedOne;
};

// The statistics and the call list are not part of GState, so a restore never rolls them back.
struct Recorder {
  std::vector<GState> saved;
  Matrix matrix{};
  std::vector<std::vector<Pt>> subpaths;
  // While this is true subpaths is not empty, which Line and Curve rely on when they append to
  // subpaths.back().
  bool hasPoint = false;
  Pt current;
  Fixed lineWidth = kFixedOne;
  RecordingPortStats stats;
  std::vector<RecordedCall> calls;

  Matrix& m() { return matrix; }
  // Points are packed as x, y pairs, so a curve fills p[0] to p[5]; value carries a numeric
  // argument such as a gray level or line width.
  void Log(PortCall call, std::initializer_list<Pt> points = {}, int32_t value = 0) {
    RecordedCall c{call};
    int k = 0;
    for (const Pt& p : points) {
      c.p[k++] = p.x;
      c.p[k++] = p.y;
    }
    c.value = value;
    calls.push_back(c);
  }
  void Save() {
    saved.push_back(GState{matrix, subpaths, hasPoint, current, lineWidth});
    Log(PortCall::kSave);
  }
  void Restore() {
    // Logged before the empty check, so an unmatched restore still shows in the calls although it
    // changes no state.
    Log(PortCall::kRestore);
    if (saved.empty()) return;
    GState& g = saved.back();
    matrix = g.matrix;
    subpaths = std::move(g.subpaths);
    hasPoint = g.hasPoint;
    current = g.current;
    lineWidth = g.lineWidth;
    saved.pop_back();
  }
  // The winding number of the flattened path around a device point (every
  // subpath taken as closed).
  int Winding(Pt q) const {
    int w = 0;
    for (const auto& sp : subpaths) {
      for (size_t i = 0; i < sp.size(); ++i) {
        // The modulo joins the last point back to the first. After Close that edge has zero length
        // and adds nothing.
        const Pt a = sp[i], b = sp[(i + 1) % sp.size()];
        const double side = (b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y);
        // Each edge includes its lower end and excludes its upper one, so a vertex level with q is
        // not counted twice. In the square (0,0), (10,0), (10,10), (0,10) with q at (5,5), only
        // the edge at x = 10 counts: side is 50, giving 1.
        if (a.y <= q.y) {
          if (b.y > q.y && side > 0) ++w;
        } else if (b.y <= q.y && side < 0) {
          --w;
        }
      }
    }
    return w;
  }
  // The square root of the determinant's magnitude is a mean scale: factors of 2 and 8 give 4.
  double Scale() const {
    return std::sqrt(std::fabs(matrix.real(kMa) * matrix.real(kMd) - matrix.real(kMb) * matrix.real(kMc)));
  }
  bool NearStroke(Pt q) const {
    // The width is in user units and is scaled here by the current matrix. The floor of 0.5 device
    // units keeps hairlines hittable; width 3 at scale 2 gives a limit of 3.
    const double limit = std::max(0.5, FixedToDouble(lineWidth) * Scale() / 2);
    for (const auto& sp : subpaths) {
      // Unlike Winding, this adds no closing edge, so an open subpath has no stroke between its
      // ends.
      for (size_t i = 0; i + 1 < sp.size(); ++i) {
        const Pt a = sp[i], b = sp[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / len2 : 0;
        // Clamping holds the nearest point within the segment, so ends are round for the test.
        t = std::clamp(t, 0.0, 1.0);
        if (std::hypot(a.x + t * dx - q.x, a.y + t * dy - q.y) <= limit) return true;
      }
    }
    return false;
  }
  Pt Device(Fixed x, Fixed y) {
    const Matrix& t = m();
    const double ux = FixedToDouble(x), uy = FixedToDouble(y);
    return Pt{t.real(kMa) * ux + t.real(kMc) * uy + t.real(kMtx), t.real(kMb) * ux + t.real(kMd) * uy + t.real(kMty)};
  }
  // Leaves out the translation, since an offset must scale and rotate but not shift.
  Pt Delta(Fixed x, Fixed y) {
    const Matrix& t = m();
    const double ux = FixedToDouble(x), uy = FixedToDouble(y);
    return Pt{t.real(kMa) * ux + t.real(kMc) * uy, t.real(kMb) * ux + t.real(kMd) * uy};
  }
  void Move(Pt p) {
    Log(PortCall::kMove, {p});
    subpaths.push_back({p});
    current = p;
    hasPoint = true;
  }
  void Line(Pt p) {
    Log(PortCall::kLine, {p});
    // The call is already logged here; without a current point it only raises the error count.
    if (!hasPoint) {
      ++stats.errors;
      return;
    }
    subpaths.back().push_back(p);
    current = p;
  }
  // Appends the end of each flat piece but never p0, which the caller must already have in the
  // path. The depth limit caps a curve at 1024 pieces.
  void Flatten(Pt p0, Pt p1, Pt p2, Pt p3, int depth) {
    // Control points within a quarter unit of the chord, or deep enough.
    const double dx = p3.x - p0.x, dy = p3.y - p0.y;
    const double len = std::hypot(dx, dy);
    const auto off = [&](Pt q) {
      // Distance to the line through the ends; when the ends coincide there is no line, so
      // distance from p0 is used.
      return len > 0 ? std::fabs((q.x - p0.x) * dy - (q.y - p0.y) * dx) / len : std::hypot(q.x - p0.x, q.y - p0.y);
    };
    if (depth >= 10 || (off(p1) <= 0.25 && off(p2) <= 0.25)) {
      subpaths.back().push_back(p3);
      return;
    }
    const auto mid = [](Pt a, Pt b) { return Pt{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    const Pt a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
    // f lies on the curve at its halfway parameter, ending one half and starting the other. The
    // first half must be flattened first to keep the points in order.
    const Pt d = mid(a, b), e = mid(b, c), f = mid(d, e);
    Flatten(p0, a, d, f, depth + 1);
    Flatten(f, e, c, p3, depth + 1);
  }
  void Curve(Pt p1, Pt p2, Pt p3) {
    Log(PortCall::kCurve, {p1, p2, p3});
    if (!hasPoint) {
      ++stats.errors;
      return;
    }
    Flatten(current, p1, p2, p3, 0);
    current = p3;
  }
  void Close() {
    Log(PortCall::kClose);
    if (!hasPoint || subpaths.back().empty()) return;
    const Pt start = subpaths.back().front();
    // Storing the start again makes the closing edge count in the painted length and in
    // NearStroke. hasPoint stays true, so a following line extends this same subpath.
    subpaths.back().push_back(start);
    current = start;
  }
  void NewPath() {
    subpaths.clear();
    hasPoint = false;
  }
  // The caller picks the counter and must clear the path afterwards, or the next paint would count
  // it again. A closed 10 by 5 rectangle under the identity matrix adds 5 points and a length of
  // 30.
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
  void Concat(const Matrix& t) {
    Log(PortCall::kConcat);
    MatrixConcat(t, &m());
  }
};

Recorder& Rec() {
  static Recorder r;
  return r;
}

// Replaces any path under construction. Corners pass through Device one by one, so a rotated
// matrix gives a rotated rectangle.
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
  t.newPath = [] {
    Rec().Log(PortCall::kNewPath);
    Rec().NewPath();
  };
  t.rMoveTo = [](Fixed dx, Fixed dy) {
    // Checked here because Move accepts any point; a refused call is not logged, whereas rLineTo
    // leaves the check to Line, which logs first.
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
    // All three offsets are taken from this one starting point, not chained: from x = 10 under the
    // identity matrix, offsets 1, 2 and 3 give 11, 12 and 13.
    const Pt c = Rec().current;
    const auto at = [&](Fixed dx, Fixed dy) {
      const Pt d = Rec().Delta(dx, dy);
      return Pt{c.x + d.x, c.y + d.y};
    };
    Rec().Curve(at(dx1, dy1), at(dx2, dy2), at(dx3, dy3));
  };
  // Clips are only counted; the path stays, and later painting is not restricted.
  t.clip = [] { ++Rec().stats.clips; };
  t.eoClip = t.clip;
  t.clipOval = [](const FixRect&) { ++Rec().stats.clips; };
  t.clipRect = t.clipOval;
  t.clipRoundRect = [](const FixRect&, Fixed) { ++Rec().stats.clips; };
  t.fill = [] {
    Rec().Log(PortCall::kFill);
    Rec().Paint(&Rec().stats.fills);
    Rec().NewPath();
  };
  // Adds the same totals as fill; only the logged call tells the two apart.
  t.eoFill = [] {
    Rec().Log(PortCall::kEOFill);
    Rec().Paint(&Rec().stats.fills);
    Rec().NewPath();
  };
  t.fillRect = [](const FixRect& r) {
    // Logs the rectangle's move, lines and close, but no fill entry.
    RectPath(r);
    Rec().Paint(&Rec().stats.fills);
    Rec().NewPath();
  };
  // Ovals are recorded as their bounding rectangle, so length and bounds are those of the box.
  t.fillOval = t.fillRect;
  // Goes through the process table, so it runs whichever fillRect is installed there, and one must
  // be.
  t.fillRoundRect = [](const FixRect& r, Fixed) { ProcessPortOps().fillRect(r); };
  t.stroke = [] {
    Rec().Log(PortCall::kStroke);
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
  // Drops only the path; matrix, saved states and statistics remain.
  t.reset = [] { Rec().NewPath(); };
  t.initMatrix = [] { Rec().m() = Matrix{}; };
  t.rotate = [](Fixed a) {
    Matrix r;
    MatrixSetRotate(&r, a);
    Rec().Concat(r);
  };
  t.setCMYKColor = [](const PortCMYK&) {};
  t.setFlatness = [](Fixed) {};
  t.setForeGray = [](Fixed g) { Rec().Log(PortCall::kGray, {}, g); };
  t.setLineCap = [](int16_t c) { Rec().Log(PortCall::kLineCap, {}, c); };
  t.setLineJoin = [](int16_t j) { Rec().Log(PortCall::kLineJoin, {}, j); };
  t.setLineWidth = [](Fixed w) {
    Rec().Log(PortCall::kLineWidth, {}, w);
    Rec().lineWidth = w;
  };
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
  t.pathBounds = [](FixRect* out) {
    *out = kFixRectEmpty;
    Matrix inverse;
    // Stored points are in device space, so they are mapped back through the current matrix. If it
    // cannot be inverted, the result stays empty.
    if (!MatrixInvert(Rec().m(), &inverse)) return;
    for (const auto& sp : Rec().subpaths) {
      for (const Pt& p : sp) {
        FixPoint u;
        MatrixTransformPoint(inverse, DoubleToFixed(p.x), DoubleToFixed(p.y), &u);
        FixRectExtendPoint(out, u.x, u.y);
      }
    }
  };
  *ops = t;
}

void RecordingPortReset() {
  Rec() = Recorder{};
}

// Refers to the live recorder, so later drawing or a reset changes what the caller sees.
const RecordingPortStats& RecordingPortResult() { return Rec().stats; }

const std::vector<RecordedCall>& RecordingPortCalls() { return Rec().calls; }

void FillRecordingPortExtraOps(PortExtraOps* ops) {
  PortExtraOps t;
  t.beginChar = [](Obj ch) {
    Rec().Log(PortCall::kBeginChar);
    // Log has just appended the entry, so back() is the one that receives the object.
    Rec().calls.back().object = ch;
  };
  t.endChar = [](Obj ch) {
    Rec().Log(PortCall::kEndChar);
    Rec().calls.back().object = ch;
  };
  // Replaces the matrix outright and, unlike concat, logs nothing.
  t.setMatrix = [](const Matrix& m) { Rec().m() = m; };
  t.hitFill = [](Fixed x, Fixed y) { return Rec().Winding(Rec().Device(x, y)) != 0; };
  // An odd winding number is inside: two nested squares drawn the same way give 2 at the centre, a
  // hit for hitFill but not here.
  t.hitEOFill = [](Fixed x, Fixed y) { return (Rec().Winding(Rec().Device(x, y)) & 1) != 0; };
  t.hitStroke = [](Fixed x, Fixed y) { return Rec().NearStroke(Rec().Device(x, y)); };
  *ops = t;
}

}  // namespace kip
