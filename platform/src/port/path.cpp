// Path objects and dash patterns.
#include "kip/platform/path.h"

#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "kip/platform/canvas.h"
#include "kip/platform/coords.h"
#include "kip/platform/port.h"
#include "kip/platform/region.h"
#include "port/native_refs.h"
#include "port/port_internal.h"
#include "kip/runtime/failure.h"

namespace kip {

namespace {

// MPath instance fields.
constexpr size_t kUsed = 2;      // uint32: bytes of the stream in use
// Must stay equal to the object's element count times 4, since Reserve decides from it whether the
// block has room.
constexpr size_t kCapacity = 6;  // int32: bytes of storage
constexpr size_t kRegion = 10;   // 8 bytes: RegionCache*, owned
// Means something only while kRegion holds a cache; PathGetRgn sets the two together.
constexpr size_t kRule = 18;     // byte: rule of the cached region
constexpr size_t kMoves = 20;    // uint32: moves since the last clear
// A cached region carries the value it was built at, so any change to the stream must bump this or
// PathGetRgn goes on answering with the old shape.
constexpr size_t kEdits = 24;    // uint32: bumped by every change

// MDash instance fields (the class word comes first).
constexpr size_t kDashOffset = 2;
constexpr size_t kDashCount = 6;

// A converted region together with the inputs it was made from. CacheHolds compares these inputs,
// and the rule kept in the instance, before the region is used again.
struct RegionCache {
  QRegion region;
  uint32_t edits = 0;
  PixelBox box;
  bool hasMatrix = false;
  Matrix matrix{};
};

RegionCache* Cache(Obj path) { return GetField<RegionCache*>(path->data, kRegion); }
// The field is set to null after the delete, so a second drop does nothing.
void DropCache(Obj path) {
  NativeDelete(Cache(path));
  SetField<RegionCache*>(path->data, kRegion, nullptr);
}
void Touch(Obj path) { SetField<uint32_t>(path->data, kEdits, GetField<uint32_t>(path->data, kEdits) + 1); }

// Storage is counted in 4-byte units, while the stream is measured in bytes.
int32_t ElementBytes(Obj path) { return ObjectGetCount(path) * 4; }

// Reserves n bytes at the end of the stream, growing storage by 1000 bytes
// at a time, and answers where to write.
uint8_t* Reserve(Obj path, int32_t n) {
  const uint32_t used = GetField<uint32_t>(path->data, kUsed);
  int32_t capacity = GetField<int32_t>(path->data, kCapacity);
  // Repeats until the request fits. The new size is rounded up to whole 4-byte units: capacity
  // 1000 and growth 1000 give 2003 / 4 = 500 units, or 2000 bytes. The sum is taken in 64 bits so
  // that it cannot wrap.
  while (static_cast<int64_t>(used) + n > capacity) {
    const int32_t units = (capacity + kPathGrowth + 3) / 4;
    ObjectSetCountClear(path, units);
    capacity = units * 4;
    SetField<int32_t>(path->data, kCapacity, capacity);
  }
  SetField<uint32_t>(path->data, kUsed, used + static_cast<uint32_t>(n));
  Touch(path);
  // The address is taken after any growth, which may move the block. It holds only until the
  // storage next changes, so callers write at once and do not keep it.
  return ObjectGetElements(path) + used;
}

// Writes one element as a 2-byte kind followed by its 4-byte values. Elements are packed without
// padding, so values can fall on unaligned addresses and are copied with memcpy. A line takes 2 +
// 2 * 4 = 10 bytes, which must agree with ElementSize.
void Append(Obj path, int16_t kind, std::initializer_list<Fixed> values) {
  const int32_t n = 2 + static_cast<int32_t>(values.size()) * 4;
  uint8_t* p = Reserve(path, n);
  std::memcpy(p, &kind, 2);
  p += 2;
  for (Fixed v : values) {
    std::memcpy(p, &v, 4);
    p += 4;
  }
}

// Whole element size including the 2-byte kind; -1 marks a kind that Walk must reject.
int32_t ElementSize(int16_t kind) {
  switch (kind) {
    case kPathClose: return 2;
    case kPathMove:
    case kPathLine: return 10;
    case kPathCurve: return 26;
    default: return -1;
  }
}

// Calls visit(kind, points, count) for each element.  A stream that does not
// decode (an unknown kind, an element cut short, a size beyond storage)
// raises failure 4 rather than read past it.
template <typename Visit>
void Walk(Obj path, Visit&& visit) {
  // Read once, so elements that a visitor appends during the walk are not visited.
  const uint32_t used = GetField<uint32_t>(path->data, kUsed);
  if (used > static_cast<uint32_t>(ElementBytes(path))) RaiseFailure(kFailBadDocument, 0);
  const uint8_t* base = ObjectGetElements(path);
  uint32_t at = 0;
  while (at < used) {
    if (used - at < 2) RaiseFailure(kFailBadDocument, 0);
    int16_t kind;
    std::memcpy(&kind, base + at, 2);
    const int32_t size = ElementSize(kind);
    if (size < 0 || used - at < static_cast<uint32_t>(size)) RaiseFailure(kFailBadDocument, 0);
    // Room for the largest element: a curve has (26 - 2) / 8 = 3 points. A close has none, and the
    // copy below then moves zero bytes.
    FixPoint pts[3];
    std::memcpy(pts, base + at + 2, static_cast<size_t>(size - 2));
    visit(kind, pts, (size - 2) / 8);
    // The visitor may have moved the block (a callback that appends).
    base = ObjectGetElements(path);
    at += static_cast<uint32_t>(size);
  }
}

// ---- methods ----

Obj PathNew(ClassIndex cls) {
  Obj path = Send<sel::NewSetCap_t>(cls, 250);
  SetField<int32_t>(path->data, kCapacity, kPathFirstCapacity);
  return path;
}

// Empties the stream but keeps the storage and its capacity for reuse. The cached region is
// deleted here, which PathFree relies on to release it.
void PathClear(Obj path) {
  if (!path) return;
  DropCache(path);
  SetField<uint32_t>(path->data, kUsed, 0);
  SetField<uint32_t>(path->data, kMoves, 0);
  Touch(path);
}

void PathFree(Obj path) {
  Send<sel::MPathClear_t>(path);
  SendAs<sel::Free_t>(kClass_Object, path);
}

Obj PathClone(Obj path) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, path);
  // The cached region stays with the original: a copy builds its own.
  SetField<RegionCache*>(copy->data, kRegion, nullptr);
  return copy;
}

void PathClose(Obj path) { Append(path, kPathClose, {}); }
// The move is counted only after Append has succeeded in making room.
void PathMove(Obj path, Fixed x, Fixed y) {
  Append(path, kPathMove, {x, y});
  SetField<uint32_t>(path->data, kMoves, GetField<uint32_t>(path->data, kMoves) + 1);
}
void PathLine(Obj path, Fixed x, Fixed y) { Append(path, kPathLine, {x, y}); }
void PathCurve(Obj path, Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y) {
  Append(path, kPathCurve, {c1x, c1y, c2x, c2y, x, y});
}

// A null matrix leaves the point as it is.
FixPoint Map(const Matrix* m, FixPoint p) {
  if (!m) return p;
  FixPoint out;
  MatrixTransformPoint(*m, p.x, p.y, &out);
  return out;
}

void PathForAll(Obj path, const Matrix* m, PathSink* sink) {
  Walk(path, [&](int16_t kind, FixPoint* pts, int) {
    switch (kind) {
      case kPathClose: sink->Close(); break;
      case kPathMove: {
        const FixPoint p = Map(m, pts[0]);
        sink->Move(p.x, p.y);
        break;
      }
      case kPathLine: {
        const FixPoint p = Map(m, pts[0]);
        sink->Line(p.x, p.y);
        break;
      }
      default: {
        const FixPoint a = Map(m, pts[0]), b = Map(m, pts[1]), c = Map(m, pts[2]);
        sink->Curve(a.x, a.y, b.x, b.y, c.x, c.y);
      }
    }
  });
}

// Takes in curve control points as well as end points, so the box encloses a curve but may be
// larger than it. A path without points answers kFixRectEmpty.
void PathGetBBox(Obj path, FixRect* out, const Matrix* m) {
  *out = kFixRectEmpty;
  Walk(path, [&](int16_t, FixPoint* pts, int n) {
    for (int i = 0; i < n; ++i) {
      const FixPoint p = Map(m, pts[i]);
      out->left = std::min(out->left, p.x);
      out->right = std::max(out->right, p.x);
      out->bottom = std::min(out->bottom, p.y);
      out->top = std::max(out->top, p.y);
    }
  });
}

// The stroke hit test: segments near the point within half the pen plus two
// pixels.
struct StrokeHit {
  Fixed x, y, d;
  PixelBox box;
  FixPoint cur, start;
  FixPoint curPx, startPx;
  bool hit = false;

  static FixPoint Px(FixPoint p) { return FixPoint{PixelRound(p.x), PixelRound(p.y)}; }
  // The cheap test on whole pixels comes first, and the distance is computed only for segments
  // that touch the box. Once hit is set, later segments are skipped.
  void Segment(FixPoint a, FixPoint b) {
    if (hit) return;
    if (!SegmentHitsBox(Px(a), Px(b), box)) return;
    if (FixedDistToLine(a.x, a.y, b.x, b.y, x, y) <= d) hit = true;
  }
};

// Tests the point against the path as mapped by m; x and y themselves are not mapped. The
// transform is done on a clone, so the caller's path and its edit count stay unchanged.
bool PathInStroke(Obj path, Fixed x, Fixed y, const Matrix* m) {
  Obj tested = path;
  if (m) {
    tested = Send<sel::Clone_t>(path);
    ObjectRetain(tested);
    MPathTransform(tested, *m);
  } else {
    // Taken here too, so that the one ObjectRelease in the cleanup is balanced whether or not a
    // clone was made.
    ObjectRetain(tested);
  }
  CleanupRecord cleanup;
  cleanup.AddRoutine(nullptr, [tested] { ObjectRelease(tested); });

  const Fixed w = PortGetLineWidth();
  FixPoint a, b;
  PortUserToDeviceDelta(w, 0, &a);
  PortUserToDeviceDelta(0, w, &b);
  // The pen's width is sent through the port's transform along both axes, and the x parts of the
  // two results give its horizontal extent. A pen thinner than one unit counts as one, so
  // hairlines can still be hit.
  const int64_t hx = std::max<int64_t>(FixedHypot(a.x, b.x), kFixedOne);
  const int64_t hy = std::max<int64_t>(FixedHypot(a.y, b.y), kFixedOne);
  // Half the pen, with half a unit added, plus two: an extent of 4.0 gives (4.0 + 1.0) / 2 + 2.0 =
  // 4.5.
  const int64_t tx = ((hx + kFixedOne) >> 1) + 2 * kFixedOne;
  const int64_t ty = ((hy + kFixedOne) >> 1) + 2 * kFixedOne;
  // Sums are made in 64 bits and held to the fixed range before rounding, so a point near the
  // limit does not wrap to the other side.
  const auto at = [](int64_t v) { return PixelRound(static_cast<Fixed>(std::clamp<int64_t>(v, -kFixedMax, kFixedMax))); };

  StrokeHit h;
  h.x = x;
  h.y = y;
  // With an uneven scale the smaller reach decides the distance, while the box below uses each
  // axis's own.
  h.d = static_cast<Fixed>(std::min<int64_t>(std::min(tx, ty), kFixedMax));
  h.box = PixelBox{at(int64_t{x} - tx), at(int64_t{y} - ty), at(int64_t{x} + tx), at(int64_t{y} + ty)};
  Walk(tested, [&](int16_t kind, FixPoint* pts, int) {
    if (h.hit) return;
    switch (kind) {
      case kPathMove:
        h.cur = h.start = pts[0];
        break;
      case kPathLine:
        h.Segment(h.cur, pts[0]);
        h.cur = pts[0];
        break;
      case kPathCurve: {
        // BezierSubdivide stops at six halvings, so a curve gives at most 2^6 = 64 chords.
        FixPoint chord[64];
        const int n = BezierSubdivide(chord, h.cur.x, h.cur.y, pts[0].x, pts[0].y, pts[1].x, pts[1].y,
                                      pts[2].x, pts[2].y);
        FixPoint from = h.cur;
        for (int i = 0; i < n && !h.hit; ++i) {
          h.Segment(from, chord[i]);
          from = chord[i];
        }
        h.cur = pts[2];
        break;
      }
      default:
        // Closing draws the segment between the current point and the start only if they lie on
        // different pixels. The current point then returns to the start, where a following line
        // would begin.
        if (!(StrokeHit::Px(h.cur) == StrokeHit::Px(h.start))) h.Segment(h.start, h.cur);
        h.cur = h.start;
    }
  });
  return h.hit;
}

// The clip box of a region: the client area of the port canvas's window,
// else the canvas's bounds in whole pixels.
PixelBox RegionBox() {
  Obj canvas = PortGetCanvas();
  if (QWidget* w = CanvasWindow(canvas)) return PixelBox{0, 0, w->width(), w->height()};
  if (canvas) {
    FixRect b;
    Send<sel::MCanvasGetBounds_t>(canvas, &b);
    PixelRect r;
    FixRectToRect(b, &r);
    // Bounds that round to an empty box are passed over in favour of the whole pixel range.
    if (r.right > r.left && r.bottom > r.top) return PixelBox{r.left, r.top, r.right, r.bottom};
  }
  // No canvas to draw on: the whole pixel range.
  return PixelBox{-32767, -32767, 32767, 32767};
}

// The cached region is the answer only for the same path contents, rule,
// clip box and matrix.
bool CacheHolds(Obj path, uint8_t rule, const Matrix* m, const PixelBox& box) {
  const RegionCache* c = Cache(path);
  if (!c || GetField<uint8_t>(path->data, kRule) != rule || c->edits != GetField<uint32_t>(path->data, kEdits))
    return false;
  if (c->box.left != box.left || c->box.top != box.top || c->box.right != box.right || c->box.bottom != box.bottom)
    return false;
  if (c->hasMatrix != (m != nullptr)) return false;
  // Compared byte by byte: equal matrices stored differently miss the cache, which costs a rebuild
  // but never gives a wrong region.
  return !m || std::memcmp(&c->matrix, m, sizeof(Matrix)) == 0;
}

// The path keeps ownership of the answer. The pointer lasts until the path is cleared or freed, or
// a call with other inputs replaces the cache, so callers that need the region longer copy it.
const QRegion* PathGetRgn(Obj path, uint8_t rule, const Matrix* m) {
  const PixelBox box = RegionBox();
  if (CacheHolds(path, rule, m, box)) return &Cache(path)->region;
  DropCache(path);
  auto fresh = std::make_unique<RegionCache>();
  fresh->region = RegionRecordToRegion(PathRegionRecord(path, rule, m, box));
  fresh->edits = GetField<uint32_t>(path->data, kEdits);
  fresh->box = box;
  fresh->hasMatrix = m != nullptr;
  if (m) fresh->matrix = *m;
  // Attached only when complete. DropCache has already cleared the field, so a failure during
  // conversion leaves the path without a cache rather than with a partial one.
  SetField<RegionCache*>(path->data, kRegion, NativeAdopt(fresh.release()));
  SetField<uint8_t>(path->data, kRule, rule);
  return &Cache(path)->region;
}

// A point test converts only the 5 x 5 pixels around the point and keeps
// nothing in the path's cache.
bool PathInFill(Obj path, Fixed x, Fixed y, uint8_t rule, const Matrix* m) {
  const int32_t px = PixelRound(x), py = PixelRound(y);
  // The right and bottom edges are exclusive: for px = 10 the box runs from 8 to 13 and covers
  // pixels 8 to 12.
  const RegionRecord record = PathRegionRecord(path, rule, m, PixelBox{px - 2, py - 2, px + 3, py + 3});
  return RegionRecordToRegion(record).contains(QPoint(px, py));
}

bool PathInval(Obj path, uint8_t rule, const Matrix* m) {
  const QRegion* r = PathGetRgn(path, rule, m);
  CanvasInvalidateRegion(PortGetCanvas(), *r);
  return true;
}

}  // namespace

void InstallMPathClasses() {
  SetMethod<sel::New_t>(kClass_MPath, &PathNew);
  SetMethod<sel::Free_t>(kClass_MPath, &PathFree);
  SetMethod<sel::Clone_t>(kClass_MPath, &PathClone);
  SetMethod<sel::MPathClear_t>(kClass_MPath, &PathClear);
  SetMethod<sel::MPathClose_t>(kClass_MPath, &PathClose);
  SetMethod<sel::MPathCurve_t>(kClass_MPath, &PathCurve);
  // Fill and stroke are installed as empty methods, so sending either to a plain MPath draws
  // nothing.
  SetEmptyMethod<sel::MPathFill_t>(kClass_MPath);
  SetMethod<sel::MPathForAll_t>(kClass_MPath, &PathForAll);
  SetMethod<sel::MPathGetBBox_t>(kClass_MPath, &PathGetBBox);
  SetMethod<sel::MPathInFill_t>(kClass_MPath, &PathInFill);
  SetMethod<sel::MPathInStroke_t>(kClass_MPath, &PathInStroke);
  SetMethod<sel::MPathInval_t>(kClass_MPath, &PathInval);
  SetMethod<sel::MPathLine_t>(kClass_MPath, &PathLine);
  SetMethod<sel::MPathMove_t>(kClass_MPath, &PathMove);
  SetEmptyMethod<sel::MPathStroke_t>(kClass_MPath);
  SetMethod<sel::_MPathGetRgn_t>(kClass_MPath, &PathGetRgn);
}

Obj NewMPath() { return Send<sel::New_t>(static_cast<ClassIndex>(kClass_MPath)); }
void MPathClearIfAny(Obj path) {
  if (path) Send<sel::MPathClear_t>(path);
}
uint32_t MPathUsedBytes(Obj path) { return GetField<uint32_t>(path->data, kUsed); }
int32_t MPathCapacityBytes(Obj path) { return GetField<int32_t>(path->data, kCapacity); }
uint32_t MPathMoveCount(Obj path) { return GetField<uint32_t>(path->data, kMoves); }
uint32_t MPathEditCount(Obj path) { return GetField<uint32_t>(path->data, kEdits); }
bool MPathIsEmpty(Obj path) { return MPathUsedBytes(path) == 0; }

// Rewrites the points in place. Kinds and sizes do not change, so used bytes, capacity and move
// count stay valid, and Touch makes the cached region stale.
void MPathTransform(Obj path, const Matrix& m) {
  const uint32_t used = GetField<uint32_t>(path->data, kUsed);
  // Can be held across the walk because this visitor never appends, so the block does not move.
  uint8_t* base = ObjectGetElements(path);
  uint32_t at = 0;
  Walk(path, [&](int16_t kind, FixPoint* pts, int n) {
    for (int i = 0; i < n; ++i) {
      FixPoint p;
      MatrixTransformPoint(m, pts[i].x, pts[i].y, &p);
      // Walk hands over copies of the points, so results go back into the stream by offset: the
      // second point of a curve at byte 10 lies at 10 + 2 + 8 = 20.
      std::memcpy(base + at + 2 + 8 * i, &p, 8);
    }
    at += static_cast<uint32_t>(ElementSize(kind));
  });
  (void)used;
  Touch(path);
}

// ---- curve subdivision ----

int BezierSubdivide(FixPoint out[64], Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3,
                    Fixed y3) {
  // Halves the curve until each piece is flat enough, using a small stack instead of recursion.
  // The left half is always handled first, so the chord ends come out in curve order. The starting
  // point is not written; callers supply it themselves.
  struct Piece {
    FixPoint p[4];
    int depth;
  };
  // Halving before adding keeps the sum in 32 bits, at the cost of the lowest bit: the middle of
  // raw values 3 and 3 comes out as 1 + 1 = 2.
  const auto half = [](FixPoint a) { return FixPoint{a.x >> 1, a.y >> 1}; };
  const auto mid = [&](FixPoint a, FixPoint b) {
    const FixPoint ha = half(a), hb = half(b);
    return FixPoint{ha.x + hb.x, ha.y + hb.y};
  };
  const auto rounded = [](FixPoint a, FixPoint b) {
    // Whole-number difference, held in 16 bits as the products below expect.
    return FixPoint{FixedRound(static_cast<Fixed>(static_cast<uint32_t>(a.x) - static_cast<uint32_t>(b.x))),
                    FixedRound(static_cast<Fixed>(static_cast<uint32_t>(a.y) - static_cast<uint32_t>(b.y)))};
  };
  // Each level leaves at most one right half waiting, and pieces at depth 6 are not split, so no
  // more than six entries are in use.
  Piece stack[8];
  int top = 0;
  int n = 0;
  Piece cur{{{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}}, 0};
  for (;;) {
    bool flat = cur.depth >= 6;
    if (!flat) {
      const FixPoint d01 = rounded(cur.p[0], cur.p[1]);
      const FixPoint d32 = rounded(cur.p[3], cur.p[2]);
      // Both control points round onto their own ends, so the piece is already a straight line.
      if (d01.x == 0 && d01.y == 0 && d32.x == 0 && d32.y == 0) {
        flat = true;
      } else {
        const FixPoint d02 = rounded(cur.p[0], cur.p[2]);
        const FixPoint d03 = rounded(cur.p[0], cur.p[3]);
        const int32_t a = std::abs(d03.x), b = std::abs(d03.y);
        // Estimates the chord length without a square root, as the longer side plus half the
        // shorter: 30 by 40 gives 15 + 40 = 55, where the true length is 50.
        int32_t len = a < b ? (a >> 1) + b : a + ((b + 1) >> 1);
        // When both ends fall together the cross products are 0 and would pass as flat. A limit of
        // -1 forces a split, so a loop is not lost.
        if (len == 0) len = -1;
        const auto cross = [](FixPoint u, FixPoint v) {
          return std::abs(ShortMul(static_cast<int16_t>(u.x), static_cast<int16_t>(v.y)) -
                          ShortMul(static_cast<int16_t>(u.y), static_cast<int16_t>(v.x)));
        };
        // The cross product is the control point's distance from the chord times the chord's
        // length, so comparing it with the length allows a distance of about one pixel.
        flat = cross(d01, d03) <= len && cross(d02, d03) <= len;
      }
    }
    if (flat) {
      out[n++] = cur.p[3];
      if (top == 0) break;
      cur = stack[--top];
      continue;
    }
    const FixPoint p01 = mid(cur.p[0], cur.p[1]), p12 = mid(cur.p[1], cur.p[2]), p23 = mid(cur.p[2], cur.p[3]);
    const FixPoint p012 = mid(p01, p12), p123 = mid(p12, p23), m = mid(p012, p123);
    stack[top++] = Piece{{m, p123, p23, cur.p[3]}, cur.depth + 1};
    cur = Piece{{cur.p[0], p01, p012, m}, cur.depth + 1};
  }
  return n;
}

// Clips the segment against the box, whose right and bottom edges are exclusive. Each end gets a
// bit for every side it lies beyond; the segment hits once both ends have none.
bool SegmentHitsBox(FixPoint p, FixPoint q, const PixelBox& box) {
  const auto code = [&](FixPoint a) {
    int c = 0;
    if (a.x < box.left) c |= 2;
    else if (a.x >= box.right) c |= 8;
    if (a.y < box.top) c |= 1;
    else if (a.y >= box.bottom) c |= 4;
    return c;
  };
  // Each pass moves an outside end onto an edge; four passes settle it.
  for (int pass = 0; pass < 8; ++pass) {
    int cp = code(p), cq = code(q);
    if (cp == 0 && cq == 0) return true;
    // Both ends lie beyond the same side, so the segment cannot cross the box. Past this check the
    // ends differ on the side being clipped, which keeps the divisors below from being zero.
    if (cp & cq) return false;
    if (cp == 0) {
      std::swap(p, q);
      std::swap(cp, cq);
    }
    const int32_t dx = q.x - p.x, dy = q.y - p.y;
    if (cp & 1) {
      // The crossing is taken half a pixel outside the edge, with everything doubled to stay in
      // integers. From (0, -10) to (40, 10) with top 0, x moves by 40 * 19 / 40 = 19, its place at
      // y = -0.5.
      p.x += FixedMulDiv(dx, 2 * box.top - 2 * p.y - 1, 2 * dy);
      p.y = box.top;
    } else if (cp & 2) {
      p.y += FixedMulDiv(dy, 2 * box.left - 2 * p.x - 1, 2 * dx);
      p.x = box.left;
    } else if (cp & 4) {
      p.x += FixedMulDiv(dx, 2 * box.bottom - 2 * p.y - 1, 2 * dy);
      // The last row inside, since bottom itself would still be coded as outside.
      p.y = box.bottom - 1;
    } else {
      p.y += FixedMulDiv(dy, 2 * box.right - 2 * p.x - 1, 2 * dx);
      p.x = box.right - 1;
    }
  }
  return false;
}

// ---- dash patterns ----

Obj NewMDash(int16_t count, const Fixed* dashes, Fixed offset) {
  // A negative count makes an empty pattern.
  const int16_t n = std::max<int16_t>(count, 0);
  Obj dash = Send<sel::NewSetCap_t>(static_cast<ClassIndex>(kClass_MDash), static_cast<int32_t>(n));
  SetField<Fixed>(dash->data, kDashOffset, offset);
  SetField<int16_t>(dash->data, kDashCount, n);
  if (n > 0 && dashes) std::memcpy(ObjectGetElements(dash), dashes, static_cast<size_t>(n) * 4);
  return dash;
}

int16_t MDashGetCount(Obj dash) { return GetField<int16_t>(dash->data, kDashCount); }

Fixed MDashGetDash(Obj dash, int16_t index) {
  // Checked against the storage as well as the stored count, so a count larger than the block
  // cannot cause a read past it. Any index out of range answers 0.
  if (index < 0 || index >= MDashGetCount(dash) || index >= ObjectGetCount(dash)) return 0;
  return GetField<Fixed>(ObjectGetElements(dash), static_cast<size_t>(index) * 4);
}

Fixed MDashGetOffset(Obj dash) { return GetField<Fixed>(dash->data, kDashOffset); }

}  // namespace kip
