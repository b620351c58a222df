// The TrueType autohinter: a glyph's PostScript stems become visual hint
// commands.  Horizontal edges first (zones, stems hanging from top zones or
// standing in bottom zones, free stems, the points along each edge), then
// the vertical stems (the three-stem and two-stem rules, else stem by
// stem) tied to the side bearing and advance points, then sharp corners
// that no command positions are interpolated.  The commands only say where
// points go: the outline itself is never changed.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "kip/engine/contour_helpers.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/export_options.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/engine/hinting/hint_link_finder.h"
#include "kip/engine/hinting/tth_interpreter.h"

namespace eng {

namespace {

}  // namespace

// AutoHint copies a glyph's coordinates into arrays kept between glyphs, turns its hints into
// links between outline points, and appends commands link by link. Work wraps those arrays; its
// contour ends, coordinates and tolerance have to be set before the axis index and the pair tests
// are used. The process is greedy: each step reads the commands added so far and the tx and ty
// marks, so an earlier link decides what a later one may still add. The corner pass comes last
// because it interpolates between points that the finished links and alignments place.
// TthAutohintCommands runs before all this, supplying stems to a glyph that lacks them and
// fetching the flags.
struct TTH_INTERPRETER::AutohintStore {
  struct Coord {
    int32_t coord;
    int32_t node;
  };
  std::vector<int32_t> x, y, start, end;
  std::vector<uint8_t> off, tx, ty, move;
  std::vector<int8_t> flat[2];
  std::vector<Coord> byX, byY, spare;
  std::vector<int32_t> near;
  HintLinkFinder finder;
};

namespace {

using AutohintStore = TTH_INTERPRETER::AutohintStore;

// One glyph's hinting state over the interpreter's kept arrays.
struct Work {
  // The members are references into the store, so the arrays keep their capacity from glyph to
  // glyph but also keep the last glyph's values. Everything has to be resized or assigned again
  // before use.
  explicit Work(AutohintStore& s)
      : x(s.x), y(s.y), off(s.off), tx(s.tx), ty(s.ty), start(s.start), end(s.end), move(s.move), flat{&s.flat[0], &s.flat[1]},
        store(s) {}
  TTH_INTERPRETER* in = nullptr;
  const GLYPH* g = nullptr;
  int32_t n = 0;
  // Tolerance in font units within which a point counts as lying on an edge. At 0 a point must
  // match the edge coordinate exactly.
  int32_t b = 0;
  std::vector<int32_t>&x, &y;
  // tx and ty become 1 once a command places the node along that axis, and later steps then leave
  // the node alone. A node merely found covered by a neighbour's command is not marked.
  std::vector<uint8_t>&off, &tx, &ty;
  // Each node's contour as first and last node index: the glyph does not
  // change while it is hinted, so the contour walks are done once here
  // rather than in every pair test of the loops below.
  std::vector<int32_t>&start, &end;
  // 1 for the first node of each contour, which is also how Neighbours recognises that the node
  // before it was a contour's last.
  std::vector<uint8_t>& move;
  // Whether each node lies on a flat segment along x (0) and y (1), worked
  // out once: -1 until then.  The edge loops ask it of every node for
  // every stem.
  std::vector<int8_t>* flat[2];
  AutohintStore& store;
  // Centre of the box around all nodes, off-curve ones included, passed to the link sorting and
  // the round-stem deltas.
  int32_t cx = 0, cy = 0;

  // The on-curve nodes sorted by x and by y (node order among equal
  // coordinates), for the edge loops to visit only the nodes near an edge.
  // origin is the shift taken off the read coordinates, which fit 16 bits.
  void IndexAxes(SPOINT origin) {
    for (int axis = 0; axis < 2; ++axis) {
      std::vector<AutohintStore::Coord>& sorted = axis == 0 ? store.byX : store.byY;
      const std::vector<int32_t>& c = axis == 0 ? x : y;
      const int32_t shift = axis == 0 ? origin.x : origin.y;
      sorted.clear();
      bool fits = true;
      for (int32_t i = 0; i < n; ++i) {
        if (off[i]) continue;
        sorted.push_back({c[i], i});
        // The sum is made in 64 bits so that a coordinate outside the 16-bit range is noticed
        // rather than wrapped. One such node sends the whole axis to the comparison sort, because
        // the counting passes can tell apart just 65536 values.
        const int64_t read = static_cast<int64_t>(c[i]) + shift;
        fits = fits && read >= -32768 && read <= 32767;
      }
      if (!fits) {
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const AutohintStore::Coord& a, const AutohintStore::Coord& q) { return a.coord < q.coord; });
        continue;
      }
      // Two stable counting passes over the read 16-bit coordinate.
      std::vector<AutohintStore::Coord>& spare = store.spare;
      spare.resize(sorted.size());
      // Low byte first, then high byte: the second pass is stable, so it keeps the low-byte order
      // among equal high bytes. A read coordinate of -3 becomes 32765, or 0x7FFD, and is placed by
      // 0xFD and then by 0x7F.
      for (int bits = 0; bits <= 8; bits += 8) {
        uint32_t counts[257] = {};
        auto digit = [&](const AutohintStore::Coord& e) {
          return (static_cast<uint32_t>(e.coord + shift + 32768) >> bits) & 0xFFu;
        };
        // Counting each digit one slot higher makes the running sum below turn counts[d] into the
        // first output position for digit d, which the copy loop then advances.
        for (const AutohintStore::Coord& e : sorted) ++counts[digit(e) + 1];
        for (int k = 0; k < 256; ++k) counts[k + 1] += counts[k];
        for (const AutohintStore::Coord& e : sorted) spare[counts[digit(e)]++] = e;
        // The swap exchanges contents, so the result of each pass ends up in the store's own byX
        // or byY. spare receives an array of the same size, ready for the second pass.
        sorted.swap(spare);
      }
    }
  }
  // The on-curve nodes within b of any of the values along x (else y), in
  // node order: the only nodes an edge loop's distance test lets through.
  // One list at a time (the loops that use it do not nest).
  const std::vector<int32_t>& Near(bool alongX, std::initializer_list<int32_t> values) {
    // The result lives in the store and the next call overwrites it, so a loop over it must not
    // call Near again.
    std::vector<int32_t>& out = store.near;
    out.clear();
    const std::vector<AutohintStore::Coord>& sorted = alongX ? store.byX : store.byY;
    for (const int32_t v : values) {
      // The bounds are computed in 64 bits so that a value plus or minus the tolerance cannot
      // overflow. With b = 10 and v = 700 the run covers coordinates 690 to 710, both included.
      auto it = std::lower_bound(sorted.begin(), sorted.end(), static_cast<int64_t>(v) - b,
                                 [](const AutohintStore::Coord& e, int64_t value) { return e.coord < value; });
      for (; it != sorted.end() && it->coord <= static_cast<int64_t>(v) + b; ++it) out.push_back(it->node);
    }
    // Back to node order, because the order of visiting decides which point becomes an anchor. A
    // node within reach of two values, as on a thin stem, was collected twice and is reduced to
    // one entry.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  bool IsNode(int32_t i) const { return i >= 0 && i < n; }
  // Needs g and n but no coordinates, so it may run before they are read. It also resets the flat
  // answers, which would otherwise be those of the previous glyph.
  void FindContours() {
    start.assign(n, 0);
    end.assign(n, n - 1);
    move.assign(n, 0);
    int32_t first = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (g->GetNode(i)->IsMove()) {
        move[i] = 1;
        first = i;
        // Walks back over the contour just finished and stops at the first node whose end is
        // already set. With n = 10 and contours starting at 0 and 4, nodes 0 to 3 get end 3 while
        // 4 to 9 keep 9.
        if (i > 0)
          for (int32_t k = i - 1; k >= 0 && end[k] == n - 1; --k) end[k] = i - 1;
      }
      start[i] = first;
    }
    flat[0]->assign(n, -1);
    flat[1]->assign(n, -1);
  }
  // The side bearing and advance points have indexes n and n + 1, so they are no nodes and give -1
  // here.
  int32_t Start(int32_t i) const { return IsNode(i) ? start[i] : -1; }
  int32_t End(int32_t i) const { return IsNode(i) ? end[i] : -1; }
  // Adjacency of p and q from the contour ends and move marks found once.
  int Adj(int32_t p, int32_t q) const {
    // This b is the larger index and hides the tolerance member of the same name.
    const int32_t a = std::min(p, q), b = std::max(p, q);
    if (a == b) return 0;
    if (!IsNode(a) || !IsNode(b)) return std::max<int32_t>(2, b - a);
    const int32_t e = end[a];
    // The first and last node of a contour count as neighbours. On a contour of nodes 4 to 9, the
    // pair 4 and 9 gives 1 and the pair 5 and 9 gives 4. Nodes of different contours never give
    // less than 2, so 3 and 4 are not neighbours although their indexes touch.
    if (b <= e && e == end[b]) return move[a] && b == e ? 1 : b - a;
    return std::max<int32_t>(2, b - a);
  }
  // OnFlatSegment(*g, l, Start(l), End(l), vertical) for a node l, from the
  // coordinates read once: the same neighbours, sums and tests, on
  // differences the origin shift of x and y leaves as they are.  Both axes
  // are answered at once (they share the bend test).
  bool Flat(int32_t l, bool vertical) {
    // l indexes the arrays without a range check, so the caller must pass a real node.
    const size_t at = static_cast<size_t>(l);
    std::vector<int8_t>&alongX = *flat[0], &alongY = *flat[1];
    if (alongX[at] < 0) {
      // Both answers start as not flat, which is what an off-curve node or a node without two
      // neighbours keeps. Writing both together is also why testing alongX alone shows whether the
      // node was worked out.
      alongX[at] = alongY[at] = 0;
      int32_t prev = 0, next = 0;
      if (!off[at] && Neighbours(l, &prev, &next)) {
        auto dist2 = [&](int32_t i, int32_t j) {
          const int64_t dx = static_cast<int64_t>(x[i]) - x[j], dy = static_cast<int64_t>(y[i]) - y[j];
          return dx * dx + dy * dy;
        };
        int64_t k = 4;
        // Where both segments are longer than 6 units and the outline runs nearly straight through
        // the node, the slope limit tightens from 1 in 4 to 1 in 6. A segment with dx 60 and dy 12
        // is flat under the first limit (12 < 15) but not under the second (12 < 10 fails).
        if (dist2(l, prev) > 36 && dist2(l, next) > 36) {
          const double ux = static_cast<double>(x[next]) - x[prev], uy = static_cast<double>(y[next]) - y[prev];
          const double vx = static_cast<double>(x[l]) - x[prev], vy = static_cast<double>(y[l]) - y[prev];
          const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
          if (lu > 0 && lv > 0 && (ux * vx + uy * vy) / (lu * lv) > 0.9) k = 6;
        }
        auto isFlat = [&](bool alongY, int32_t from, int32_t to) {
          const int64_t dx = std::llabs(static_cast<int64_t>(x[to]) - x[from]);
          const int64_t dy = std::llabs(static_cast<int64_t>(y[to]) - y[from]);
          // Integer division makes a segment shorter than k units along the axis never flat: with
          // dx 3 and k 4 the limit is 0, and no dy is below it.
          return alongY ? dx < dy / k : dy < dx / k;
        };
        // One flat side is enough, so the end point of a straight edge counts even where a curve
        // or a steep stroke leaves it.
        alongX[at] = isFlat(false, prev, l) || isFlat(false, l, next) ? 1 : 0;
        alongY[at] = isFlat(true, prev, l) || isFlat(true, l, next) ? 1 : 0;
      }
    }
    return (vertical ? alongY : alongX)[at] != 0;
  }
  // The previous and next node of i on its contour (the contour's closing
  // point passed over where it repeats the start); false for a contour of
  // one node.
  bool Neighbours(int32_t i, int32_t* prev, int32_t* next) const {
    const int32_t s = start[i], e = end[i];
    if (s == e) return false;
    auto same = [&](int32_t a, int32_t b2) { return x[a] == x[b2] && y[a] == y[b2]; };
    if (move[i]) {
      *prev = e;
      // On a contour 0 to 4 whose node 4 repeats node 0, the node before 0 is 3, and the node
      // after 4 is 1. Without this the repeated point would give a segment of length zero.
      if (same(e, i) && e - 1 > s) *prev = e - 1;
    } else {
      *prev = i - 1;
    }
    if (i + 1 >= n || move[i + 1]) {
      *next = s;
      if (same(s, i) && s + 1 < e) *next = s + 1;
    } else {
      *next = i + 1;
    }
    return IsNode(*prev) && IsNode(*next) && *prev != i && *next != i;
  }
  // True for a direct neighbour lying within the tolerance across the edge, x for a vertical edge
  // and y for a horizontal one. p equal to l gives false, so callers that want the point itself
  // covered test for that separately.
  bool AdjWithin(int32_t p, int32_t l, bool vertical) const {
    if (!IsNode(p) || !IsNode(l) || Adj(p, l) != 1) return false;
    return std::abs(vertical ? x[p] - x[l] : y[p] - y[l]) <= b;
  }
  // Whether a double link ends at p or next to it on p's contour, within
  // the tolerance of p on the link's axis: 1 for its first point, 2 for its
  // second, else 0 (the interpreter's MatchDoubleLink, on the coordinates
  // and contour ends found once per glyph instead of a contour walk per
  // test).
  int MatchDouble(const TTH_COMMAND& c, int32_t tolerance, int32_t p, bool /*vertical*/) const {
    if (!IsNode(p) || (c.kind != kTthDoubleLinkH && c.kind != kTthDoubleLinkV)) return 0;
    // The axis comes from the command's own kind; the unnamed last parameter plays no part.
    const std::vector<int32_t>& axis = c.kind == kTthDoubleLinkH ? x : y;
    for (int k = 0; k < 2; ++k) {
      const int32_t node = c.points[k];
      // The node itself counts as well as its neighbours. With tolerance 0, a neighbour matches
      // when it has exactly the same coordinate, which is the case of a straight edge between two
      // points.
      if (IsNode(node) && Adj(node, p) <= 1 &&
          tolerance >= std::llabs(static_cast<int64_t>(axis[node]) - axis[p]))
        return k + 1;
    }
    return 0;
  }
};

// The list stores pointers, so the result refers to the command itself and not to its slot in the
// list.
TTH_COMMAND* At(TTH_INTERPRETER& in, int k) { return *in.commands.At(k); }

}  // namespace

// The store's type is completed in this source, so the delete has to be compiled here; elsewhere
// the type may be known by name alone.
void TTH_INTERPRETER::AutohintStoreDelete::operator()(AutohintStore* store) const { delete store; }

// The low byte of flags is the edge tolerance in thousandths of the em. Bit 0x100 allows the
// three-stem rule, 0x200 adds deltas on round stems, 0x400 ties the right one of two stems to the
// advance point, 0x800 interpolates corners, 0x1000 combines overlapping stems, and 0x2000 links
// the last stem to the advance point.
void TTH_INTERPRETER::AutoHint(GLYPH* glyph, uint32_t flags) {
  // These exits come before Clear, so a glyph refused here leaves the interpreter's commands as
  // they were.
  if (glyph == nullptr || glyph->hints == nullptr || glyph->Count() == 0 || glyph->HasFlaggedContour()) return;
  if (autohintStore_ == nullptr) autohintStore_.reset(new AutohintStore());
  Work w(*autohintStore_);
  w.in = this;
  w.g = glyph;
  w.n = glyph->Count();
  const int masters = glyph->Masters();
  w.x.resize(w.n);
  w.y.resize(w.n);
  w.off.resize(w.n);
  w.tx.assign(w.n, 0);
  w.FindContours();
  w.ty.assign(w.n, 0);
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int32_t i = 0; i < w.n; ++i) {
    const NODE* node = glyph->GetNode(i);
    const SPOINT p = node->PointCount() > 0 ? *node->PointAt(masters, 0, 0) : SPOINT();
    // The interpreter's point is taken off as an origin. Differences between nodes are not
    // affected, and IndexAxes gets the same origin to add back for its range check.
    w.x[i] = p.x - point.x;
    w.y[i] = p.y - point.y;
    w.off[i] = node->IsOffCurve() ? 1 : 0;
    if (i == 0 || w.x[i] < minX) minX = w.x[i];
    if (i == 0 || w.y[i] < minY) minY = w.y[i];
    if (i == 0 || w.x[i] > maxX) maxX = w.x[i];
    if (i == 0 || w.y[i] > maxY) maxY = w.y[i];
  }
  const int32_t em = UnitsPerEm() > 0 ? UnitsPerEm() : 1000;
  // A low byte of 10 with an em of 2048 gives 20480 / 1000, rounded down to 20 units.
  w.b = static_cast<int32_t>(static_cast<uint32_t>(flags & 0xFF) * static_cast<uint32_t>(em) / 1000u);
  w.cx = static_cast<int16_t>((minX + maxX) / 2);
  w.cy = static_cast<int16_t>((minY + maxY) / 2);
  w.IndexAxes(point);
  const int32_t n = w.n, b = w.b;
  // FindZone numbers the bottom zones first and the top zones after them, and is negative for no
  // zone. With two bottom zones, index 1 is bottom zone 1 and index 3 is top zone 1.
  const int nBottom = static_cast<int>(bottomZonesFU.size());

  // The hints as links between outline points.
  std::vector<TthHintLink> hLinks, vLinks;
  {
    GLYPHHINTS work(glyph->hints->Masters());
    work.Assign(glyph->hints);
    HintLinkFinder& finder = autohintStore_->finder;
    finder.Index(*glyph, 0);
    for (bool horizontal : {true, false}) {
      const DYNARRAY<HINT>& rows = horizontal ? work.Horizontal() : work.Vertical();
      std::vector<TthHintLink>& out = horizontal ? hLinks : vLinks;
      for (int i = 0; i < rows.Count(); ++i) {
        HINTLINK link;
        // A hint for which the finder gives no points is dropped. A negative second point is
        // stored as -1 and marks a link with one edge.
        if (finder.Find(rows.At(i), horizontal ? 1 : 2, &link))
          out.push_back({link.first, link.second < 0 ? -1 : link.second});
      }
      // Links stored with the glyph come after those derived from its hints. The vertical list
      // keeps this order, while the horizontal one is sorted below.
      const DYNARRAY<HINTLINK>* links = horizontal ? work.HorizontalLinks() : work.VerticalLinks();
      for (int i = 0; links != nullptr && i < links->Count(); ++i)
        out.push_back({links->At(i)->first, links->At(i)->second < 0 ? -1 : links->At(i)->second});
    }
  }
  Clear();
  TthLinkContext context{glyph, this, IPOINT{w.cx, w.cy}};
  SortHintLinks(context, &hLinks);

  auto add = [this](TTH_COMMAND* c) { Add(c); };
  auto isAlign = [](const TTH_COMMAND& c) {
    return c.kind == kTthAlignTop || c.kind == kTthAlignBottom || c.kind == kTthAlignV;
  };

  // --- horizontal edges ------------------------------------------------------------------
  for (const TthHintLink& link : hLinks) {
    int32_t f = link.first, g = link.second;
    if (!w.IsNode(f)) continue;
    // A single edge: the points near it are aligned one by one. f's direct neighbours are passed
    // over, but f itself is not, since its distance to itself is 0.
    if (g < 0) {
      const int z = FindZone(w.y[f]);
      const int zp = z >= nBottom ? z - nBottom : z;
      for (const int32_t l : w.Near(false, {w.y[f]})) {
        if (w.off[l] || w.ty[l] || std::abs(w.y[l] - w.y[f]) > b || w.Adj(l, f) == 1) continue;
        bool covered = false;
        for (int k = 0; k < commands.Count() && !covered; ++k) {
          const TTH_COMMAND& c = *At(*this, k);
          const bool kindOk = c.kind == kTthAlignV || ((c.kind == kTthAlignTop || c.kind == kTthAlignBottom) && c.points[1] == zp);
          // One aligned point of a segment is enough: its neighbour within the tolerance gets no
          // command of its own.
          if (kindOk && (c.points[0] == l || w.AdjWithin(c.points[0], l, false))) covered = true;
        }
        if (covered) continue;
        if (z < 0) add(new TTH_COMMAND_ALIGNV(l, 0));
        else if (z < nBottom) add(new TTH_COMMAND_ALIGNBOTTOM(l, z));
        else add(new TTH_COMMAND_ALIGNTOP(l, z - nBottom));
        w.ty[l] = 1;
      }
      continue;
    }
    // A link whose edges have the same height has no thickness to control.
    if (g >= n || w.y[f] == w.y[g]) continue;
    // From here f is the lower point and g the upper one, which the zone tests and all three cases
    // below rely on.
    if (w.y[f] > w.y[g]) std::swap(f, g);
    const int32_t e = w.y[f], h = w.y[g];
    int v = FindStem(false, f, g);
    // A stem with no match in the table is passed on as -2, which keeps it distinct from the -1
    // used for links between points of one edge.
    if (v < 0) v = -2;
    const int zf = FindZone(e), zg = FindZone(h);
    const bool fBottom = zf >= 0 && zf < nBottom, gTop = zg >= nBottom;
    // Gives -1 for a point exactly on the edge and 0 for one merely near it: with the edge at 700,
    // a point at 700 gets -1 and one at 702 gets 0.
    auto roundFor = [](int32_t yl, int32_t edge) { return yl == edge ? -1 : 0; };
    // A stem is free unless its lower edge is in a bottom zone or its upper edge in a top zone. A
    // lower edge lying in a top zone does not count.
    if (!fBottom && !gTop) {
      // B1: a free stem.
      bool matched = false;
      // The stem counts as matched even when the other point is already placed and no link is
      // added, so no double link follows.
      auto link1 = [&](int32_t from, int32_t moved) {
        if (!w.ty[moved]) {
          add(new TTH_COMMAND_SINGLELINKV(from, moved, v, -1));
          w.ty[moved] = 1;
        }
      };
      // Looks for a command that already places one edge, so that the other can hang from it with
      // the stem's width. The first fitting command wins, and within one command the lower edge is
      // tried before the upper.
      for (int k = 0; k < commands.Count() && !matched; ++k) {
        const TTH_COMMAND& c = *At(*this, k);
        int md = w.MatchDouble(c, 0, f, false);
        if (c.kind == kTthDoubleLinkV && md != 0) {
          matched = true;
          // The new link starts at the double link's own end, which may be a neighbour of f at the
          // same height, because that is the point the command places.
          link1(c.points[md - 1], g);
        } else if ((c.kind == kTthSingleLinkV && c.points[1] == f) || (isAlign(c) && c.points[0] == f)) {
          matched = true;
          link1(f, g);
        } else if (c.kind == kTthDoubleLinkV && (md = w.MatchDouble(c, 0, g, false)) != 0) {
          matched = true;
          link1(c.points[md - 1], f);
        } else if ((c.kind == kTthSingleLinkV && c.points[1] == g) || (isAlign(c) && c.points[0] == g)) {
          matched = true;
          link1(g, f);
        }
      }
      // If either point was placed for another stem, a double link would place it a second time,
      // so nothing is added.
      if (!matched && !w.ty[f] && !w.ty[g]) {
        add(new TTH_COMMAND_DOUBLELINKV(f, g, v));
        w.ty[f] = w.ty[g] = 1;
      }
      for (const int32_t l : w.Near(false, {e, h})) {
        if (w.ty[l] || w.off[l] || l == f || l == g || w.Adj(l, f) == 1 || w.Adj(l, g) == 1 ||
            !w.Flat(l, false))
          continue;
        // On a stem thinner than the tolerance a point can be near both edges. The lower is tried
        // first, and the mark stops a second link.
        for (int side = 0; side < 2 && !w.ty[l]; ++side) {
          const int32_t anchor = side == 0 ? f : g, edge = side == 0 ? e : h;
          if (std::abs(w.y[l] - edge) > b) continue;
          bool covered = false;
          for (int k = 0; k < commands.Count() && !covered; ++k) {
            const TTH_COMMAND& c = *At(*this, k);
            if (c.kind == kTthDoubleLinkV && w.MatchDouble(c, b, l, false) != 0) covered = true;
            // A single link covers the point if it ends there, if it runs from this point to the
            // anchor, or if it runs from the anchor to a neighbour on the same edge.
            if (c.kind == kTthSingleLinkV &&
                (c.points[1] == l || (c.points[0] == l && c.points[1] == anchor) ||
                 (c.points[0] == anchor && w.AdjWithin(c.points[1], l, false))))
              covered = true;
          }
          if (covered) continue;
          add(new TTH_COMMAND_SINGLELINKV(anchor, l, -1, roundFor(w.y[l], edge)));
          w.ty[l] = 1;
        }
      }
      continue;
    }
    // The round-stem deltas of the first point linked from the zone's edge.
    auto roundDeltas = [&](int32_t l, int sign) {
      if ((flags & 0x200) == 0 || !IsRoundExtremum(*glyph, l, w.Start(l), w.End(l))) return;
      int32_t top = 23;
      // The deltas stop one size below the stem's first threshold, or at 23 for a stem without a
      // table entry.
      if (v >= 0 && static_cast<size_t>(v) < stemsHFU.size()) top = stemsHFU[static_cast<size_t>(v)].thresholds[0] - 1;
      if (top < 9) return;
      // A threshold of 20 gives top 19: one step for sizes 9 to 17 and two steps for 18 and 19. A
      // threshold of 12 gives top 11, too short a range to split, so one step covers 9 to 11. The
      // sign is 1 for stems hanging from a top zone and -1 for those standing in a bottom zone.
      if (top - 9 > 4) {
        add(new TTH_COMMAND_MIDDLEDELTAV(l, sign * 1, 9, top - 2));
        add(new TTH_COMMAND_MIDDLEDELTAV(l, sign * 2, top - 1, top));
      } else {
        add(new TTH_COMMAND_MIDDLEDELTAV(l, sign * 1, 9, top));
      }
    };
    // A stem with both edges in zones does not come here: the bottom zone wins, and the upper edge
    // is then linked from the lower one.
    if (!fBottom) {
      // B2: hanging from a top zone.
      const int t = zg - nBottom;
      for (const int32_t l : w.Near(false, {h})) {
        if (w.ty[l] || w.off[l] || std::abs(w.y[l] - h) > b) continue;
        bool covered = false;
        for (int k = 0; k < commands.Count() && !covered; ++k) {
          const TTH_COMMAND& c = *At(*this, k);
          if (c.kind == kTthAlignTop && c.points[1] == t && (c.points[0] == l || w.AdjWithin(c.points[0], l, false))) {
            covered = true;
            // g moves to the point that really has the alignment, so a link started from it begins
            // at a placed point.
            g = c.points[0];
          }
        }
        if (covered) continue;
        add(new TTH_COMMAND_ALIGNTOP(l, t));
        w.ty[l] = 1;
      }
      int32_t anchor = -1;
      for (const int32_t l : w.Near(false, {e})) {
        if (w.ty[l] || w.off[l] || std::abs(w.y[l] - e) > b || !w.Flat(l, false)) continue;
        // Picks the aligned point of this zone closest along x as the start of the stem link. On a
        // tie the earlier command stays, and if none is found g is left as it was.
        int32_t best = 10000;
        for (int k = 0; k < commands.Count(); ++k) {
          const TTH_COMMAND& c = *At(*this, k);
          if (c.kind != kTthAlignTop || c.points[1] != t || !w.IsNode(c.points[0])) continue;
          const int32_t d = std::abs(w.x[c.points[0]] - w.x[l]);
          if (d < best) {
            best = d;
            g = c.points[0];
          }
        }
        bool covered = false;
        for (int k = 0; k < commands.Count() && !covered; ++k) {
          const TTH_COMMAND& c = *At(*this, k);
          if (c.kind == kTthDoubleLinkV && w.MatchDouble(c, b, l, false) != 0) covered = true;
          if (c.kind == kTthSingleLinkV &&
              (c.points[1] == l || ((c.points[0] == g || (anchor >= 0 && c.points[0] == anchor)) &&
                                    w.AdjWithin(c.points[1], l, false))))
            covered = true;
        }
        if (covered || l == g) continue;
        // The first point found on the lower edge is linked across the stem and carries its width
        // and deltas. The later ones are linked along the edge, so the whole edge moves with the
        // first.
        if (anchor < 0) {
          add(new TTH_COMMAND_SINGLELINKV(g, l, v, -1));
          w.ty[l] = 1;
          roundDeltas(l, 1);
        } else {
          add(new TTH_COMMAND_SINGLELINKV(anchor, l, -1, roundFor(w.y[l], e)));
          w.ty[l] = 1;
        }
        // The anchor moves on with each link, which makes a chain: lower points 5, 9 and 14 give g
        // to 5, 5 to 9 and 9 to 14.
        anchor = l;
      }
      continue;
    }
    // B3: standing in a bottom zone.
    for (const int32_t l : w.Near(false, {e})) {
      if (w.ty[l] || w.off[l] || std::abs(w.y[l] - e) > b) continue;
      bool covered = false;
      for (int k = 0; k < commands.Count() && !covered; ++k) {
        const TTH_COMMAND& c = *At(*this, k);
        if (c.kind != kTthAlignBottom || c.points[1] != zf) continue;
        // An alignment at l itself leaves f unchanged; one at a neighbour moves f to that
        // neighbour.
        if (c.points[0] == l) covered = true;
        else if (w.AdjWithin(c.points[0], l, false)) {
          covered = true;
          f = c.points[0];
        }
      }
      if (covered) continue;
      add(new TTH_COMMAND_ALIGNBOTTOM(l, zf));
      w.ty[l] = 1;
    }
    // The same chain as for top zones, turned over: the first upper point is linked from the
    // nearest aligned bottom point and the rest from one another.
    int32_t anchor = -1;
    for (const int32_t l : w.Near(false, {h})) {
      if (w.ty[l] || w.off[l] || std::abs(w.y[l] - h) > b || !w.Flat(l, false)) continue;
      int32_t best = 10000;
      for (int k = 0; k < commands.Count(); ++k) {
        const TTH_COMMAND& c = *At(*this, k);
        if (c.kind != kTthAlignBottom || c.points[1] != zf || !w.IsNode(c.points[0])) continue;
        const int32_t d = std::abs(w.x[c.points[0]] - w.x[l]);
        if (d < best) {
          best = d;
          f = c.points[0];
        }
      }
      bool covered = false;
      for (int k = 0; k < commands.Count() && !covered; ++k) {
        const TTH_COMMAND& c = *At(*this, k);
        if (c.kind == kTthDoubleLinkV && w.MatchDouble(c, b, l, false) != 0) covered = true;
        if (c.kind == kTthSingleLinkV &&
            (c.points[1] == l || ((c.points[0] == f || (anchor >= 0 && c.points[0] == anchor)) &&
                                  w.AdjWithin(c.points[1], l, false))))
          covered = true;
      }
      if (covered || l == f) continue;
      if (anchor < 0) {
        add(new TTH_COMMAND_SINGLELINKV(f, l, v, -1));
        w.ty[l] = 1;
        roundDeltas(l, -1);
      } else {
        add(new TTH_COMMAND_SINGLELINKV(anchor, l, -1, roundFor(w.y[l], h)));
        w.ty[l] = 1;
      }
      anchor = l;
    }
  }
  // The lowest and highest aligned points.
  int32_t lowY = 10000, highY = -10000, lowP = -1, highP = -1;
  for (int k = 0; k < commands.Count(); ++k) {
    const TTH_COMMAND& c = *At(*this, k);
    if (!isAlign(c) || !w.IsNode(c.points[0])) continue;
    if (w.y[c.points[0]] < lowY) lowY = w.y[c.points[0]], lowP = c.points[0];
    if (w.y[c.points[0]] > highY) highY = w.y[c.points[0]], highP = c.points[0];
  }

  // --- vertical stems ----------------------------------------------------------------------
  const int32_t lsb = n, adv = n + 1;
  const int32_t a = glyph->Metrics(0).x;
  struct StemRec {
    int32_t lp, lx, rp, rx;
  };
  std::vector<StemRec> recs;
  // The three-stem and two-stem rules need every link to have two real nodes. A single one-edged
  // link sends the whole glyph to the stem-by-stem path.
  bool allNodes = !vLinks.empty() && vLinks.size() <= 3;
  for (const TthHintLink& l : vLinks)
    if (!w.IsNode(l.first) || !w.IsNode(l.second)) allNodes = false;
  if (allNodes) {
    for (const TthHintLink& l : vLinks) {
      StemRec r{l.first, w.x[l.first], l.second, w.x[l.second]};
      // Each record is turned so that lp is its left point, whichever way round the link was
      // given.
      if (r.lx > r.rx) r = {l.second, w.x[l.second], l.first, w.x[l.first]};
      recs.push_back(r);
    }
    std::stable_sort(recs.begin(), recs.end(), [](const StemRec& p, const StemRec& q) { return p.lx < q.lx; });
  }
  // Links the remaining points near a stem's two edges to its own points. Unlike the stem-by-stem
  // loop below, it does not ask for a flat segment, and any single link ending at a neighbour
  // covers the point, whatever its start.
  auto alongStem = [&](const StemRec& s) {
    for (const int32_t l : w.Near(true, {s.lx, s.rx})) {
      if (w.tx[l] || w.off[l] || l == s.lp || l == s.rp || w.Adj(l, s.lp) == 1 || w.Adj(l, s.rp) == 1) continue;
      for (int side = 0; side < 2 && !w.tx[l]; ++side) {
        const int32_t p = side == 0 ? s.lp : s.rp, edge = side == 0 ? s.lx : s.rx;
        if (std::abs(w.x[l] - edge) > b) continue;
        bool covered = false;
        for (int k = 0; k < commands.Count() && !covered; ++k) {
          const TTH_COMMAND& c = *At(*this, k);
          if (c.kind == kTthDoubleLinkH && w.MatchDouble(c, b, l, true) != 0) covered = true;
          if (c.kind == kTthSingleLinkH && (c.points[1] == l || w.AdjWithin(c.points[1], l, true))) covered = true;
        }
        if (covered) continue;
        add(new TTH_COMMAND_SINGLELINKH(p, l, -1, w.x[l] == edge ? -1 : 0));
        w.tx[l] = 1;
      }
    }
  };
  auto stemTop = [&](int k) {
    if (k >= 0 && static_cast<size_t>(k) < stemsVFU.size()) return stemsVFU[static_cast<size_t>(k)].thresholds[0] - 1;
    return 23;
  };
  // Uses the same split of sizes as roundDeltas: s1 for the lower sizes and s2 for the last two,
  // or s1 alone when the range is short.
  auto hDeltas = [&](int32_t p, int s1, int s2, int k) {
    const int32_t top = stemTop(k);
    if (top < 9) return;
    if (top - 9 > 4) {
      add(new TTH_COMMAND_MIDDLEDELTAH(p, s1, 9, top - 2));
      add(new TTH_COMMAND_MIDDLEDELTAH(p, s2, top - 1, top));
    } else {
      add(new TTH_COMMAND_MIDDLEDELTAH(p, s1, 9, top));
    }
  };
  bool special = false;
  if (recs.size() == 3 && (flags & 0x100) != 0 && (glyph->status & 0x40000000u) != 0) {
    const StemRec &s0 = recs[0], &s1 = recs[1], &s2 = recs[2];
    // The outer stems must be equally wide and the gaps on both sides of the middle stem equal.
    // Stems at 100 to 180, 300 to 380 and 500 to 580 pass: both outer widths are 80, and 180 + 500
    // equals 300 + 380.
    if (s0.rx - s0.lx == s2.rx - s2.lx && s0.rx + s2.lx == s1.lx + s1.rx) {
      special = true;
      const int k0 = FindStem(true, s0.lp, s0.rp), k1 = FindStem(true, s1.lp, s1.rp);
      add(new TTH_COMMAND_ALIGNH(lsb, 0));
      add(new TTH_COMMAND_SINGLELINKH(lsb, s0.lp, -1, 0));
      add(new TTH_COMMAND_SINGLELINKH(s0.lp, s0.rp, k0, -1));
      // The right stem takes the left stem's table entry, so the two outer stems share one width.
      add(new TTH_COMMAND_SINGLELINKH(s2.lp, s2.rp, k0, -1));
      add(new TTH_COMMAND_SINGLELINKH(s1.lp, s1.rp, k1, -1));
      add(new TTH_COMMAND_SINGLELINKH(s0.lp, s1.lp, -2, -1));
      add(new TTH_COMMAND_SINGLELINKH(s1.lp, s2.lp, -2, -1));
      if (flags & 0x2000) add(new TTH_COMMAND_SINGLELINKH(s2.rp, adv, -2, -1));
      for (const StemRec& s : recs) w.tx[s.lp] = w.tx[s.rp] = 1;
      // Where rounding pulls the right stem off its place, the middle and
      // right stems are nudged back.
      for (int32_t m = 9; m <= 24; ++m) {
        Run(m, false);
        if (!CanRun() || static_cast<size_t>(s2.lp) >= current.size()) continue;
        const int32_t d = current[static_cast<size_t>(s2.lp)].x - unhinted[static_cast<size_t>(s2.lp)].x;
        if (std::abs(d) > 51) {
          // The step goes against the shift: a right stem found 60 too far right gets -8. The
          // middle stem gets the same step as the right one.
          const int step = d > 0 ? -8 : 8;
          add(new TTH_COMMAND_MIDDLEDELTAH(s1.lp, step, m, m));
          add(new TTH_COMMAND_MIDDLEDELTAH(s2.lp, step, m, m));
        }
      }
      // Ends the trials on a fixed size. The links along the edges are added afterwards, so they
      // take no part in the trial runs.
      SetSize(48);
      for (const StemRec& s : recs) alongStem(s);
    }
  }
  if (!special && recs.size() == 2) {
    const StemRec &s0 = recs[0], &s1 = recs[1];
    const int32_t w0 = s0.rx - s0.lx, w1 = s1.rx - s1.lx;
    const bool apart = !(s1.lx <= s0.rx);
    // The widths may differ by at most half the narrower one: 80 and 100 pass (40 against 20), 40
    // and 70 do not (20 against 30). Stems that overlap or just touch are left to the general
    // path.
    if (std::min(w0, w1) / 2 >= std::abs(w0 - w1) && apart) {
      special = true;
      const int k0 = FindStem(true, s0.lp, s0.rp), k1 = FindStem(true, s1.lp, s1.rp);
      add(new TTH_COMMAND_ALIGNH(lsb, 0));
      add(new TTH_COMMAND_SINGLELINKH(lsb, s0.lp, -1, 0));
      add(new TTH_COMMAND_SINGLELINKH(s0.lp, s0.rp, k0, -1));
      // Both edges must be round for the deltas. They go on the left stem's right edge with a
      // minus sign, and further down on the right stem's left edge with a plus sign.
      if ((flags & 0x200) && IsRoundExtremum(*glyph, s0.lp, w.Start(s0.lp), w.End(s0.lp)) && IsRoundExtremum(*glyph, s0.rp, w.Start(s0.rp), w.End(s0.rp)))
        hDeltas(s0.rp, -2, -3, k0);
      // With this bit the right stem is built inwards from the advance point: first its right
      // edge, then its left. Otherwise its left edge is aligned by itself and the width is laid
      // off to the right.
      if (flags & 0x400) {
        add(new TTH_COMMAND_ALIGNH(adv, 0));
        add(new TTH_COMMAND_SINGLELINKH(adv, s1.rp, -2, -1));
        add(new TTH_COMMAND_SINGLELINKH(s1.rp, s1.lp, k1, -1));
      } else {
        add(new TTH_COMMAND_ALIGNH(s1.lp, 0));
        add(new TTH_COMMAND_SINGLELINKH(s1.lp, s1.rp, k1, -1));
        if ((flags & 0x2000) && a * 3 / 4 < s1.rx) add(new TTH_COMMAND_SINGLELINKH(s1.rp, adv, -2, -1));
      }
      if ((flags & 0x200) && IsRoundExtremum(*glyph, s1.lp, w.Start(s1.lp), w.End(s1.lp)) && IsRoundExtremum(*glyph, s1.rp, w.Start(s1.rp), w.End(s1.rp)))
        hDeltas(s1.lp, 2, 3, k1);
      for (const StemRec& s : recs) w.tx[s.lp] = w.tx[s.rp] = 1;
      for (const StemRec& s : recs) alongStem(s);
    }
  }
  if (!special) {
    int32_t rightX = -10000, rightP = -1;
    for (const TthHintLink& link : vLinks) {
      int32_t f = link.first, g = link.second;
      if (!w.IsNode(f) || !w.IsNode(g) || w.x[f] == w.x[g]) continue;
      int32_t I = w.x[f], J = w.x[g];
      const int32_t e = std::min(I, J), h = std::max(I, J);
      // Skips a link about as wide as the glyph itself. With an em of 1000 and a width of 600,
      // spans from 481 to 719 are skipped; glyphs no wider than a third of the em are exempt.
      if (std::abs(h - e - std::abs(a)) < std::abs(a) / 5 && std::abs(a) > em / 3) continue;
      const int v = FindStem(true, f, g);
      // handled means an earlier link shares an edge with this stem; created means a command was
      // added for it. A stem can be handled without anything being created, when both its edges
      // are already linked.
      bool handled = false, created = false;
      int o = -1;
      for (int k = 0; k < commands.Count() && !handled; ++k) {
        const TTH_COMMAND& c = *At(*this, k);
        if (c.kind != kTthSingleLinkH && c.kind != kTthDoubleLinkH) continue;
        const int32_t P = c.points[0], Q = c.points[1];
        if (!w.IsNode(P) || !w.IsNode(Q)) continue;
        auto near = [&](int32_t value, int32_t pt) { return std::abs(value - w.x[pt]) <= b; };
        auto link1 = [&](int32_t from, int32_t moved) {
          handled = true;
          if (!w.tx[moved]) {
            add(new TTH_COMMAND_SINGLELINKH(from, moved, v, -1));
            w.tx[moved] = 1;
            created = true;
          }
        };
        // Each branch finds one shared edge. If the other edge also matches, the stem is a repeat;
        // otherwise the missing edge is linked from the shared point with this stem's width.
        if (near(J, P)) {
          handled = true;
          if (!near(I, Q)) link1(P, f);
        } else if (near(I, P)) {
          handled = true;
          if (!near(J, Q)) link1(P, g);
        } else if (near(I, Q)) {
          handled = true;
          if (!near(J, P)) link1(Q, g);
        } else if (near(J, Q)) {
          handled = true;
          if (!near(I, P)) link1(Q, f);
        } else if (c.kind == kTthDoubleLinkH && RangesOverlap(w.x[P], w.x[Q], e, h)) {
          // Noted without ending the search, because a later command may still share an edge. If
          // several double links overlap the stem, the last one is kept.
          o = k;
        }
      }
      if (!handled && !w.tx[f] && !w.tx[g]) {
        created = true;
        const TTH_COMMAND* oc = o >= 0 ? At(*this, o) : nullptr;
        if ((flags & 0x1000) && oc != nullptr) {
          // Copied out now because the command may be deleted below while its points are still in
          // use.
          const int32_t P = oc->points[0], Q = oc->points[1], s = oc->points[2];
          const int32_t lo = std::min(w.x[P], w.x[Q]), hi = std::max(w.x[P], w.x[Q]);
          // The new stem encloses the old one: the outer gets the double link, the inner one's
          // first point is interpolated between the outer edges, and its width follows from a
          // single link with its old table entry.
          if (e < lo && hi < h) {
            add(new TTH_COMMAND_DOUBLELINKH(f, g, v));
            if (flags & 0x200) AddRoundStemDeltas(*glyph, v, f, g, I, J, true, true, w.cx);
            add(new TTH_COMMAND_INTERPOLATEH(P, f, g, 0));
            add(new TTH_COMMAND_SINGLELINKH(P, Q, s, -1));
            w.tx[P] = w.tx[Q] = 1;
            // The enclosed stem's own double link goes.
            for (int k = 0; k < commands.Count(); ++k)
              if (At(*this, k) == oc) {
                delete oc;
                commands.Delete(k);
                break;
              }
          } else {
            if (I < lo || I > hi) {
              std::swap(f, g);
              std::swap(I, J);
            }
            add(new TTH_COMMAND_INTERPOLATEH(f, P, Q, 0));
            if (flags & 0x200) AddRoundStemDeltas(*glyph, v, f, g, I, J, true, false, w.cx);
            add(new TTH_COMMAND_SINGLELINKH(f, g, v, -1));
          }
        } else {
          add(new TTH_COMMAND_DOUBLELINKH(f, g, v));
          if (flags & 0x200) AddRoundStemDeltas(*glyph, v, f, g, I, J, true, true, w.cx);
        }
        w.tx[f] = w.tx[g] = 1;
        // Considers just the stems placed here by a command of their own; one attached to another
        // link's edge does not move the rightmost mark.
        if (std::max(I, J) > rightX) {
          rightX = std::max(I, J);
          rightP = I > J ? f : g;
        }
      }
      // Without a new command for this stem, its edges have no new anchor for the points along
      // them.
      if (!created) continue;
      for (const int32_t l : w.Near(true, {I, J})) {
        if (w.tx[l] || w.off[l] || l == f || l == g || w.Adj(l, f) == 1 || w.Adj(l, g) == 1 ||
            !w.Flat(l, true))
          continue;
        for (int side = 0; side < 2 && !w.tx[l]; ++side) {
          const int32_t anchor = side == 0 ? f : g, edge = side == 0 ? I : J;
          if (std::abs(w.x[l] - edge) > b) continue;
          bool covered = false;
          for (int k = 0; k < commands.Count() && !covered; ++k) {
            const TTH_COMMAND& c = *At(*this, k);
            if (c.kind == kTthDoubleLinkH && w.MatchDouble(c, b, l, true) != 0) covered = true;
            if (c.kind == kTthSingleLinkH &&
                (c.points[1] == l || (c.points[0] == l && c.points[1] == anchor) ||
                 (c.points[0] == anchor && w.AdjWithin(c.points[1], l, true))))
              covered = true;
          }
          if (covered) continue;
          add(new TTH_COMMAND_SINGLELINKH(anchor, l, -1, w.x[l] == edge ? -1 : 0));
          w.tx[l] = 1;
        }
      }
    }
    // The rightmost stem is tied to the advance point when it reaches into the last quarter of the
    // width: with a width of 800 its right edge must lie beyond 600.
    if ((flags & 0x2000) && rightP > 0 && a * 3 / 4 < rightX) add(new TTH_COMMAND_SINGLELINKH(rightP, adv, -2, -1));
  }

  // --- corners -------------------------------------------------------------------------------
  int32_t minLX = 10000, maxLX = -10000, minLP = -1, maxLP = -1;
  // Collects the leftmost and rightmost nodes at either end of a horizontal link, as the outer
  // pair for corners that no single link encloses.
  for (int k = 0; k < commands.Count(); ++k) {
    const TTH_COMMAND& c = *At(*this, k);
    if (c.kind != kTthSingleLinkH && c.kind != kTthDoubleLinkH) continue;
    for (int s = 0; s < 2; ++s) {
      const int32_t p = c.points[s];
      if (!w.IsNode(p)) continue;
      if (w.x[p] < minLX) minLX = w.x[p], minLP = p;
      if (w.x[p] > maxLX) maxLX = w.x[p], maxLP = p;
    }
  }
  if ((flags & 0x800) == 0) return;
  // A done flag means no further command is wanted along that axis, either because the node is
  // placed or because it is left to a neighbour.
  struct Corner {
    int32_t node;
    bool xDone, yDone;
  };
  std::vector<Corner> corners;
  {
    int32_t bx = 0, by = 0;
    for (int32_t i = 0; i < n; ++i) {
      const NODE* node = glyph->GetNode(i);
      const int32_t start = w.Start(i), end = w.End(i);
      // A contour's first node has the contour's last node before it. If that one repeats the
      // start, the incoming length is 0 and the node is not taken as a corner.
      if (node->IsMove()) bx = w.x[end], by = w.y[end];
      const int32_t next = i + 1 <= end ? i + 1 : start;
      const int64_t dx = static_cast<int64_t>(w.x[next]) - w.x[i], dy = static_cast<int64_t>(w.y[next]) - w.y[i];
      // Leaving early also keeps bx and by as they are, so after a segment of 6 units or less the
      // next node's incoming direction is measured from the point before the short segment.
      if (dx * dx + dy * dy <= 36) continue;
      const double ux = static_cast<double>(w.x[i]) - bx, uy = static_cast<double>(w.y[i]) - by;
      const double lu = std::hypot(ux, uy), lv = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
      // The cosine between the incoming and outgoing directions must be below -0.25, a turn of
      // more than about 104 degrees. A right angle gives 0 and is no corner; arriving along (100,
      // 0) and leaving along (-50, 50) gives about -0.71 and is one.
      if (lu > 0 && lv > 0 && (ux * dx + uy * dy) / (lu * lv) < -0.25 && !w.off[i])
        corners.push_back({i, w.tx[i] != 0, w.ty[i] != 0});
      bx = w.x[i];
      by = w.y[i];
    }
  }
  // Counted once, because the loop appends interpolations to the same list.
  const int linkCount = commands.Count();
  for (int k = 0; k < linkCount; ++k) {
    const TTH_COMMAND& c = *At(*this, k);
    const bool xc = c.kind == kTthSingleLinkH || c.kind == kTthDoubleLinkH;
    const bool yc = c.kind == kTthSingleLinkV || c.kind == kTthDoubleLinkV;
    if (!xc && !yc) continue;
    const int32_t P = c.points[0], Q = c.points[1];
    if (!w.IsNode(P) || !w.IsNode(Q)) continue;
    const int32_t cp = xc ? w.x[P] : w.y[P], cq = xc ? w.x[Q] : w.y[Q];
    // A link spanning two units or less leaves no useful room for a corner between its ends.
    if (std::abs(cp - cq) <= 2) continue;
    for (Corner& corner : corners) {
      const int32_t l = corner.node;
      // A corner next to a link's end is marked done without a command, which also keeps it out of
      // the later links and the last two loops.
      if (w.Adj(l, P) == 1 || w.Adj(l, Q) == 1) {
        (xc ? corner.xDone : corner.yDone) = true;
        continue;
      }
      const int32_t cl = xc ? w.x[l] : w.y[l];
      // The corner must lie strictly between the link's ends. The first link that encloses it
      // wins, since the flag then shuts out the others.
      if ((xc ? corner.xDone : corner.yDone) || cl <= std::min(cp, cq) || cl >= std::max(cp, cq)) continue;
      if (xc) add(new TTH_COMMAND_INTERPOLATEH(l, P, Q, -1));
      else add(new TTH_COMMAND_INTERPOLATEV(l, P, Q, -1));
      (xc ? corner.xDone : corner.yDone) = true;
    }
  }
  // Corners still open along x are interpolated between the outermost linked nodes. Those at or
  // beyond these extremes get no command.
  for (const Corner& corner : corners) {
    const int32_t l = corner.node;
    if (!corner.xDone && minLP >= 0 && maxLP >= 0 && w.x[l] > minLX && w.x[l] < maxLX)
      add(new TTH_COMMAND_INTERPOLATEH(l, minLP, maxLP, -1));
  }
  // Along y the outer pair is the lowest and highest aligned points, not the ends of links, so a
  // glyph without alignments gets nothing here.
  for (const Corner& corner : corners) {
    const int32_t l = corner.node;
    if (!corner.yDone && lowP >= 0 && highP >= 0 && w.y[l] > lowY && w.y[l] < highY)
      add(new TTH_COMMAND_INTERPOLATEV(l, lowP, highP, -1));
  }
  (void)highP;
}

// The TrueType build's command maker: a glyph without PostScript hints is
// hinted by the built-in stem hinter first (on its exact TrueType outline),
// then its stems become commands.
void TthAutohintCommands(void*, TTH_INTERPRETER& interp, GLYPH& glyph) {
  if (glyph.hints == nullptr ||
      !glyph.HasParts(kPartHorizontalStems | kPartVerticalStems | kPartHorizontalLinks | kPartVerticalLinks)) {
    FONT* font = interp.Font();
    const std::vector<HINTZONE> zones = FontHintZones(font, 0);
    AutoHintGlyphStems(&glyph, 0, zones.data(), static_cast<int>(zones.size()), interp.UnitsPerEm(),
                       AUTOHINTPARAMS::FromFont(font));
  }
  interp.AutoHint(&glyph, TthAutohintFlagsOf(interp.Font()));
}

// The font's own export options are used when bit 0 of its export flags is set and options exist.
// Otherwise, and for a null font, the value comes from the engine preferences, under the same
// field number.
uint32_t TthAutohintFlagsOf(const FONT* font) {
  constexpr int kField = 22;
  if (font != nullptr && font->exportOptions != nullptr && (font->exportFlags & 1) != 0)
    return static_cast<uint32_t>(font->exportOptions->Get(kField));
  return static_cast<uint32_t>(EnginePrefs().generation.option[kField]);
}

}  // namespace eng
