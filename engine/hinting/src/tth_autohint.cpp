// The TrueType autohinter: a glyph's PostScript stem hints become visual
// hint commands.  Horizontal edges first (single edges aligned to zones or
// the grid, stems standing in a bottom zone, hanging from a top zone or
// free), then the vertical stems (three equal stems, two stems, or the
// general rule) with the side bearings and advance, then the sharp corners
// no command positions are interpolated.  All state lives in one call.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/tth_commands.h"
#include "kip/engine/hinting/tth_interpreter.h"

namespace eng {

namespace {

struct StemRecord {
  int32_t left = 0, leftX = 0, right = 0, rightX = 0;
};

class AutoHinter {
 public:
  AutoHinter(TTH_INTERPRETER& in, GLYPH* glyph, uint32_t flags)
      : in_(in), g_(*glyph), flags_(flags), n_(glyph->Count()) {
    b_ = static_cast<int32_t>((flags & 0xFF) * static_cast<uint32_t>(std::max(in.UnitsPerEm(), 0)) / 1000);
    tx_.assign(static_cast<size_t>(n_) + 2, 0);
    ty_.assign(static_cast<size_t>(n_) + 2, 0);
    SRECT box;
    glyph->GetBounds(&box, 0);
    centre_.x = static_cast<int16_t>((box.min.x + box.max.x) / 2);
    centre_.y = static_cast<int16_t>((box.min.y + box.max.y) / 2);
    nb_ = static_cast<int>(in.bottomZonesFU.size());
  }

  void Run();

 private:
  SPOINT Raw(int32_t i) const { return *g_.GetNode(i)->PointAt(g_.Masters(), 0, 0); }
  int32_t X(int32_t i) const { return Raw(i).x - in_.point.x; }
  int32_t Y(int32_t i) const { return Raw(i).y - in_.point.y; }
  bool Node(int32_t i) const { return i >= 0 && i < n_; }
  bool Off(int32_t i) const { return g_.GetNode(i)->IsOffCurve(); }
  int Adj(int32_t p, int32_t q) const { return Adjacency(g_, p, q, -1, -1); }
  int Match(const TTH_COMMAND& c, int32_t tolerance, int32_t p) const {
    return in_.MatchDoubleLink(c, g_, tolerance, p, Raw(p), SPOINT(0, 0), -1);
  }
  int Count() const { return in_.commands.Count(); }
  const TTH_COMMAND& Cmd(int k) const { return **in_.commands.At(k); }
  void Add(TTH_COMMAND* c) { in_.Add(c); }
  static bool IsAlignY(const TTH_COMMAND& c) {
    return c.kind == kTthAlignTop || c.kind == kTthAlignBottom || c.kind == kTthAlignV;
  }
  int32_t Stem(bool x, int32_t p, int32_t q) const {
    const int s = in_.FindStem(x, p, q);
    return s < 0 ? -2 : s;
  }
  int32_t RoundTop(bool x, int32_t v) const {
    const std::vector<TTH_STEM>& stems = x ? in_.stemsVFU : in_.stemsHFU;
    if (v >= 0 && static_cast<size_t>(v) < stems.size()) return stems[static_cast<size_t>(v)].thresholds[0] - 1;
    return 23;
  }
  void MiddleDeltas(bool x, int32_t p, int sign, int32_t top);

  void HorizontalLinks(std::vector<TthHintLink> links);
  void SingleEdge(int32_t f);
  void FreeStem(int32_t f, int32_t g, int32_t e, int32_t h, int32_t v);
  void ZoneStem(int32_t f, int32_t g, int32_t e, int32_t h, int32_t v, bool top, int zone);
  void FlatPoints(int32_t anchor, int32_t l, int32_t edge, bool x);
  void VerticalLinks(const std::vector<TthHintLink>& links);
  bool ThreeStems(std::vector<StemRecord> s);
  bool TwoStems(std::vector<StemRecord> s);
  void SpecialStemPoints(const StemRecord& s);
  void SpecialSide(int32_t anchor, int32_t edgeX, int32_t p, int32_t q);
  void GeneralRule(const std::vector<TthHintLink>& links);
  void Corners();

  TTH_INTERPRETER& in_;
  GLYPH& g_;
  uint32_t flags_;
  int32_t n_;
  int32_t b_ = 0;
  int nb_ = 0;
  SPOINT centre_;
  std::vector<char> tx_, ty_;
  int32_t lowY_ = 10000, highY_ = -10000, lowP_ = -1, highP_ = -1;
  int32_t minX_ = 10000, maxX_ = -10000, minP_ = -1, maxP_ = -1;
};

void AutoHinter::MiddleDeltas(bool x, int32_t p, int sign, int32_t top) {
  auto add = [&](int32_t step, int32_t first, int32_t last) {
    if (x)
      Add(new TTH_COMMAND_MIDDLEDELTAH(p, step * sign, first, last));
    else
      Add(new TTH_COMMAND_MIDDLEDELTAV(p, step * sign, first, last));
  };
  if (top - 9 > 4) {
    add(x ? 2 : 1, 9, top - 2);
    add(x ? 3 : 2, top - 1, top);
  } else {
    add(x ? 2 : 1, 9, top);
  }
}

// --- horizontal edges ---------------------------------------------------------------------

void AutoHinter::SingleEdge(int32_t f) {
  const int z = in_.FindZone(Y(f));
  const int zp = z >= nb_ ? z - nb_ : z;
  for (int32_t l = 0; l < n_; ++l) {
    if (Off(l) || ty_[l] || std::abs(Y(l) - Y(f)) > b_ || Adj(l, f) == 1) continue;
    bool covered = false;
    for (int k = 0; k < Count() && !covered; ++k) {
      const TTH_COMMAND& c = Cmd(k);
      const bool kindOk =
          c.kind == kTthAlignV || ((c.kind == kTthAlignTop || c.kind == kTthAlignBottom) && c.points[1] == zp);
      if (!kindOk) continue;
      const int32_t p = c.points[0];
      covered = p == l || (Node(p) && Adj(p, l) == 1 && std::abs(Y(p) - Y(l)) <= b_);
    }
    if (covered) continue;
    if (z < 0)
      Add(new TTH_COMMAND_ALIGNV(l, 0));
    else if (z < nb_)
      Add(new TTH_COMMAND_ALIGNBOTTOM(l, z));
    else
      Add(new TTH_COMMAND_ALIGNTOP(l, z - nb_));
    ty_[l] = 1;
  }
}

// Points on flat pieces at an edge, linked from the edge's anchor unless a
// command already covers them.
void AutoHinter::FlatPoints(int32_t anchor, int32_t l, int32_t edge, bool x) {
  const int linkKind = x ? kTthSingleLinkH : kTthSingleLinkV;
  auto coord = [&](int32_t i) { return x ? X(i) : Y(i); };
  for (int k = 0; k < Count(); ++k) {
    const TTH_COMMAND& c = Cmd(k);
    if (Match(c, b_, l) != 0) return;
    if (c.kind != linkKind) continue;
    if (c.points[1] == l) return;
    if (c.points[0] == l && c.points[1] == anchor) return;
    if (c.points[0] == anchor && Node(c.points[1]) && Adj(c.points[1], l) == 1 &&
        std::abs(coord(c.points[1]) - coord(l)) <= b_)
      return;
  }
  const int32_t rounding = coord(l) == edge ? -1 : 0;
  if (x)
    Add(new TTH_COMMAND_SINGLELINKH(anchor, l, -1, rounding));
  else
    Add(new TTH_COMMAND_SINGLELINKV(anchor, l, -1, rounding));
  (x ? tx_ : ty_)[l] = 1;
}

void AutoHinter::FreeStem(int32_t f, int32_t g, int32_t e, int32_t h, int32_t v) {
  auto link = [&](int32_t from, int32_t to) {
    if (ty_[to]) return;
    Add(new TTH_COMMAND_SINGLELINKV(from, to, v, -1));
    ty_[to] = 1;
  };
  bool matched = false;
  for (int k = 0; k < Count() && !matched; ++k) {
    const TTH_COMMAND c = Cmd(k);  // a copy: links may grow the list
    if (const int m = Match(c, 0, f); m != 0) {
      link(c.points[m - 1], g);
      matched = true;
    } else if ((c.kind == kTthSingleLinkV && c.points[1] == f) || (IsAlignY(c) && c.points[0] == f)) {
      link(f, g);
      matched = true;
    } else if (const int m2 = Match(c, 0, g); m2 != 0) {
      link(c.points[m2 - 1], f);
      matched = true;
    } else if ((c.kind == kTthSingleLinkV && c.points[1] == g) || (IsAlignY(c) && c.points[0] == g)) {
      link(g, f);
      matched = true;
    }
  }
  if (!matched && !ty_[f] && !ty_[g]) {
    Add(new TTH_COMMAND_DOUBLELINKV(f, g, v));
    ty_[f] = ty_[g] = 1;
  }
  for (int32_t l = 0; l < n_; ++l) {
    if (ty_[l] || Off(l) || l == f || l == g || Adj(l, f) == 1 || Adj(l, g) == 1) continue;
    if (OnFlatSegment(g_, l, -1, -1, false) == 0) continue;
    if (std::abs(Y(l) - e) <= b_) FlatPoints(f, l, e, false);
    if (!ty_[l] && std::abs(Y(l) - h) <= b_) FlatPoints(g, l, h, false);
  }
}

// B2 (top) and B3 (bottom): the edge in the zone aligned, the other edge
// linked from the aligned point nearest in x.
void AutoHinter::ZoneStem(int32_t f, int32_t g, int32_t e, int32_t h, int32_t v, bool top, int zone) {
  const int alignKind = top ? kTthAlignTop : kTthAlignBottom;
  const int zoneOp = top ? zone - nb_ : zone;
  const int32_t zoneEdge = top ? h : e, farEdge = top ? e : h;
  int32_t anchor = top ? g : f;
  for (int32_t l = 0; l < n_; ++l) {
    if (ty_[l] || Off(l) || std::abs(Y(l) - zoneEdge) > b_) continue;
    bool covered = false;
    for (int k = 0; k < Count() && !covered; ++k) {
      const TTH_COMMAND& c = Cmd(k);
      if (c.kind != alignKind || c.points[1] != zoneOp) continue;
      const int32_t p = c.points[0];
      if (p == l) {
        covered = true;
        if (top) anchor = p;
      } else if (Node(p) && Adj(p, l) == 1 && std::abs(Y(p) - Y(l)) <= b_) {
        covered = true;
        anchor = p;
      }
    }
    if (covered) continue;
    if (top)
      Add(new TTH_COMMAND_ALIGNTOP(l, zoneOp));
    else
      Add(new TTH_COMMAND_ALIGNBOTTOM(l, zoneOp));
    ty_[l] = 1;
  }
  int32_t other = -1;  // the far edge's anchor once one point is linked
  for (int32_t l = 0; l < n_; ++l) {
    if (ty_[l] || Off(l) || std::abs(Y(l) - farEdge) > b_ || OnFlatSegment(g_, l, -1, -1, false) == 0) continue;
    int32_t best = 10000;
    for (int k = 0; k < Count(); ++k) {
      const TTH_COMMAND& c = Cmd(k);
      if (c.kind != alignKind || c.points[1] != zoneOp || !Node(c.points[0])) continue;
      const int32_t d = std::abs(X(c.points[0]) - X(l));
      if (d < best) {
        best = d;
        anchor = c.points[0];
      }
    }
    bool covered = false;
    for (int k = 0; k < Count() && !covered; ++k) {
      const TTH_COMMAND& c = Cmd(k);
      if (Match(c, b_, l) != 0) covered = true;
      if (c.kind != kTthSingleLinkV) continue;
      if (c.points[1] == l) covered = true;
      if ((c.points[0] == anchor || (other >= 0 && c.points[0] == other)) && Node(c.points[1]) &&
          Adj(c.points[1], l) == 1 && std::abs(Y(c.points[1]) - Y(l)) <= b_)
        covered = true;
    }
    if (covered || l == anchor) continue;
    if (other < 0)
      Add(new TTH_COMMAND_SINGLELINKV(anchor, l, v, -1));
    else
      Add(new TTH_COMMAND_SINGLELINKV(other, l, -1, Y(l) == farEdge ? -1 : 0));
    ty_[l] = 1;
    if ((flags_ & 0x200) != 0 && other < 0 && IsRoundExtremum(g_, l, -1, -1) != 0)
      MiddleDeltas(false, l, top ? 1 : -1, RoundTop(false, v));
    other = l;
  }
}

void AutoHinter::HorizontalLinks(std::vector<TthHintLink> links) {
  TthLinkContext context;
  context.glyph = &g_;
  context.interp = &in_;
  context.centre = IPOINT(centre_.x - in_.point.x, centre_.y - in_.point.y);
  SortHintLinks(context, &links);
  for (TthHintLink link : links) {
    int32_t f = link.first, g = link.second;
    if (!Node(f)) continue;
    if (g < 0) {
      SingleEdge(f);
      continue;
    }
    if (!Node(g) || Y(f) == Y(g)) continue;
    if (Y(f) > Y(g)) std::swap(f, g);
    const int32_t e = Y(f), h = Y(g);
    const int32_t v = Stem(false, f, g);
    const int zf = in_.FindZone(e), zg = in_.FindZone(h);
    if (zf >= 0 && zf < nb_)
      ZoneStem(f, g, e, h, v, false, zf);
    else if (zg >= nb_)
      ZoneStem(f, g, e, h, v, true, zg);
    else
      FreeStem(f, g, e, h, v);
  }
  for (int k = 0; k < Count(); ++k) {
    const TTH_COMMAND& c = Cmd(k);
    if (!IsAlignY(c) || !Node(c.points[0])) continue;
    const int32_t y = Y(c.points[0]);
    if (y < lowY_) lowY_ = y, lowP_ = c.points[0];
    if (y > highY_) highY_ = y, highP_ = c.points[0];
  }
}

// --- vertical stems -------------------------------------------------------------------------

void AutoHinter::SpecialSide(int32_t anchor, int32_t edgeX, int32_t p, int32_t q) {
  for (int32_t l = 0; l < n_; ++l) {
    if (tx_[l] || Off(l) || l == p || l == q || Adj(l, p) == 1 || Adj(l, q) == 1) continue;
    if (std::abs(X(l) - edgeX) > b_) continue;
    bool covered = false;
    for (int k = 0; k < Count() && !covered; ++k) {
      const TTH_COMMAND& c = Cmd(k);
      if (Match(c, b_, l) != 0) covered = true;
      if (c.kind == kTthSingleLinkH &&
          (c.points[1] == l || (Node(c.points[1]) && Adj(c.points[1], l) == 1 && std::abs(X(c.points[1]) - X(l)) <= b_)))
        covered = true;
    }
    if (covered) continue;
    Add(new TTH_COMMAND_SINGLELINKH(anchor, l, -1, X(l) == edgeX ? -1 : 0));
    tx_[l] = 1;
  }
}

void AutoHinter::SpecialStemPoints(const StemRecord& s) {
  SpecialSide(s.left, s.leftX, s.left, s.right);
  SpecialSide(s.right, s.rightX, s.left, s.right);
}

bool AutoHinter::ThreeStems(std::vector<StemRecord> s) {
  if ((flags_ & 0x100) == 0 || (g_.status & (1u << 30)) == 0 || s.size() != 3) return false;
  const int32_t w0 = s[0].rightX - s[0].leftX, w2 = s[2].rightX - s[2].leftX;
  if (w0 != w2 || s[0].rightX + s[2].leftX != s[1].leftX + s[1].rightX) return false;
  const int32_t k0 = Stem(true, s[0].left, s[0].right), k1 = Stem(true, s[1].left, s[1].right);
  const int32_t n = n_;
  Add(new TTH_COMMAND_ALIGNH(n, 0));
  Add(new TTH_COMMAND_SINGLELINKH(n, s[0].left, -1, 0));
  Add(new TTH_COMMAND_SINGLELINKH(s[0].left, s[0].right, k0, -1));
  Add(new TTH_COMMAND_SINGLELINKH(s[2].left, s[2].right, k0, -1));
  Add(new TTH_COMMAND_SINGLELINKH(s[1].left, s[1].right, k1, -1));
  Add(new TTH_COMMAND_SINGLELINKH(s[0].left, s[1].left, -2, -1));
  Add(new TTH_COMMAND_SINGLELINKH(s[1].left, s[2].left, -2, -1));
  if ((flags_ & 0x2000) != 0) Add(new TTH_COMMAND_SINGLELINKH(s[2].right, n + 1, -2, -1));
  for (const StemRecord& r : s) tx_[r.left] = tx_[r.right] = 1;
  // Where the outer stems' spacing drifts by more than 51/64 pixel at a
  // size, the middle and right stems are nudged back by 1/8 pixel.
  const int32_t saved = in_.Size();
  for (int32_t m = 9; m <= 24; ++m) {
    in_.Run(m, false);
    if (!in_.CanRun() || static_cast<size_t>(s[2].left) >= in_.current.size()) break;
    const int32_t d = in_.current[static_cast<size_t>(s[2].left)].x - in_.unhinted[static_cast<size_t>(s[2].left)].x;
    if (std::abs(d) > 51) {
      const int32_t step = d > 0 ? -8 : 8;
      Add(new TTH_COMMAND_MIDDLEDELTAH(s[1].left, step, m, m));
      Add(new TTH_COMMAND_MIDDLEDELTAH(s[2].left, step, m, m));
    }
  }
  in_.SetSize(saved);
  for (const StemRecord& r : s) SpecialStemPoints(r);
  return true;
}

bool AutoHinter::TwoStems(std::vector<StemRecord> s) {
  if (s.size() != 2) return false;
  const int32_t w0 = s[0].rightX - s[0].leftX, w1 = s[1].rightX - s[1].leftX;
  if (std::min(w0, w1) / 2 < std::abs(w0 - w1)) return false;
  if (s[0].rightX >= s[1].leftX) return false;  // touching counts as overlap
  const int32_t k0 = Stem(true, s[0].left, s[0].right), k1 = Stem(true, s[1].left, s[1].right);
  const int32_t n = n_;
  const int32_t advance = g_.Metrics(0).x;
  auto round = [&](const StemRecord& r) {
    return IsRoundExtremum(g_, r.left, -1, -1) != 0 && IsRoundExtremum(g_, r.right, -1, -1) != 0;
  };
  Add(new TTH_COMMAND_ALIGNH(n, 0));
  Add(new TTH_COMMAND_SINGLELINKH(n, s[0].left, -1, 0));
  Add(new TTH_COMMAND_SINGLELINKH(s[0].left, s[0].right, k0, -1));
  if ((flags_ & 0x200) != 0 && round(s[0])) MiddleDeltas(true, s[0].right, -1, RoundTop(true, k0));
  if ((flags_ & 0x400) != 0) {
    Add(new TTH_COMMAND_ALIGNH(n + 1, 0));
    Add(new TTH_COMMAND_SINGLELINKH(n + 1, s[1].right, -2, -1));
    Add(new TTH_COMMAND_SINGLELINKH(s[1].right, s[1].left, k1, -1));
  } else {
    Add(new TTH_COMMAND_ALIGNH(s[1].left, 0));
    Add(new TTH_COMMAND_SINGLELINKH(s[1].left, s[1].right, k1, -1));
    if ((flags_ & 0x2000) != 0 && advance * 3 / 4 < s[1].rightX)
      Add(new TTH_COMMAND_SINGLELINKH(s[1].right, n + 1, -2, -1));
  }
  if ((flags_ & 0x200) != 0 && round(s[1])) MiddleDeltas(true, s[1].left, 1, RoundTop(true, k1));
  for (const StemRecord& r : s) tx_[r.left] = tx_[r.right] = 1;
  for (const StemRecord& r : s) SpecialStemPoints(r);
  return true;
}

void AutoHinter::GeneralRule(const std::vector<TthHintLink>& links) {
  const int32_t a = std::abs(static_cast<int32_t>(g_.Metrics(0).x));
  const int32_t advance = g_.Metrics(0).x;
  int32_t rightmost = -1, rightmostX = -100000;
  for (const TthHintLink& link : links) {
    int32_t f = link.first, g = link.second;
    if (!Node(f) || !Node(g) || X(f) == X(g)) continue;
    int32_t I = X(f), J = X(g);
    const int32_t e = std::min(I, J), h = std::max(I, J);
    if (std::abs(h - e - a) < a / 5 && a > in_.UnitsPerEm() / 3) continue;  // as wide as the glyph
    const int32_t v = Stem(true, f, g);
    bool matched = false, created = false;
    int overlapping = -1;
    auto near = [&](int32_t c, int32_t p) { return Node(p) && std::abs(c - X(p)) <= b_; };
    auto link1 = [&](int32_t from, int32_t to) {
      if (tx_[to]) return;
      Add(new TTH_COMMAND_SINGLELINKH(from, to, v, -1));
      tx_[to] = 1;
      created = true;
    };
    for (int k = 0; k < Count() && !matched; ++k) {
      const TTH_COMMAND c = Cmd(k);
      if (c.kind != kTthSingleLinkH && c.kind != kTthDoubleLinkH) continue;
      const int32_t P = c.points[0], Q = c.points[1];
      if (near(J, P)) {
        if (!near(I, Q)) link1(P, f);
        matched = true;
      } else if (near(I, P)) {
        if (!near(J, Q)) link1(P, g);
        matched = true;
      } else if (near(I, Q)) {
        if (!near(J, P)) link1(Q, g);
        matched = true;
      } else if (near(J, Q)) {
        if (!near(I, P)) link1(Q, f);
        matched = true;
      } else if (c.kind == kTthDoubleLinkH && Node(P) && Node(Q)) {
        const int32_t lo = std::min(X(P), X(Q)), hi = std::max(X(P), X(Q));
        if (std::max(lo, e) <= std::min(hi, h)) overlapping = k;
      }
    }
    if (!matched && !tx_[f] && !tx_[g]) {
      const int32_t cx = centre_.x - in_.point.x;
      if ((flags_ & 0x1000) != 0 && overlapping >= 0) {
        const TTH_COMMAND o = Cmd(overlapping);
        const int32_t P = o.points[0], Q = o.points[1], s = o.points[2];
        const int32_t lo = std::min(X(P), X(Q)), hi = std::max(X(P), X(Q));
        if (e < lo && hi < h) {
          Add(new TTH_COMMAND_DOUBLELINKH(f, g, v));
          if ((flags_ & 0x200) != 0) in_.AddRoundStemDeltas(g_, v, f, g, I, J, true, true, cx);
          Add(new TTH_COMMAND_INTERPOLATEH(P, f, g, 0));
          Add(new TTH_COMMAND_SINGLELINKH(P, Q, s, -1));
          tx_[P] = tx_[Q] = 1;
          delete *in_.commands.At(overlapping);
          in_.commands.Delete(overlapping);
        } else {
          if (I < lo || I > hi) {
            std::swap(f, g);
            std::swap(I, J);
          }
          Add(new TTH_COMMAND_INTERPOLATEH(f, P, Q, 0));
          if ((flags_ & 0x200) != 0) in_.AddRoundStemDeltas(g_, v, f, g, I, J, true, false, cx);
          Add(new TTH_COMMAND_SINGLELINKH(f, g, v, -1));
        }
      } else {
        Add(new TTH_COMMAND_DOUBLELINKH(f, g, v));
        if ((flags_ & 0x200) != 0) in_.AddRoundStemDeltas(g_, v, f, g, I, J, true, true, cx);
      }
      tx_[f] = tx_[g] = 1;
      created = true;
      if (I > rightmostX) rightmostX = I, rightmost = f;
      if (J > rightmostX) rightmostX = J, rightmost = g;
    }
    if (!created) continue;
    for (int32_t l = 0; l < n_; ++l) {
      if (tx_[l] || Off(l) || l == f || l == g || Adj(l, f) == 1 || Adj(l, g) == 1) continue;
      if (OnFlatSegment(g_, l, -1, -1, true) == 0) continue;
      if (std::abs(X(l) - I) <= b_) FlatPoints(f, l, I, true);
      if (!tx_[l] && std::abs(X(l) - J) <= b_) FlatPoints(g, l, J, true);
    }
  }
  if ((flags_ & 0x2000) != 0 && rightmost > 0 && advance * 3 / 4 < rightmostX)
    Add(new TTH_COMMAND_SINGLELINKH(rightmost, n_ + 1, -2, -1));
}

void AutoHinter::VerticalLinks(const std::vector<TthHintLink>& links) {
  std::vector<StemRecord> records;
  bool allNodes = !links.empty() && links.size() <= 3;
  for (const TthHintLink& l : links) {
    if (!Node(l.first) || !Node(l.second)) {
      allNodes = false;
      continue;
    }
    StemRecord r{l.first, X(l.first), l.second, X(l.second)};
    if (r.leftX > r.rightX) r = StemRecord{l.second, X(l.second), l.first, X(l.first)};
    records.push_back(r);
  }
  std::stable_sort(records.begin(), records.end(), [](const StemRecord& a, const StemRecord& b) { return a.leftX < b.leftX; });
  if (allNodes && (ThreeStems(records) || TwoStems(records))) return;
  GeneralRule(links);
}

// --- corners --------------------------------------------------------------------------------

void AutoHinter::Corners() {
  struct Corner {
    int32_t node;
    bool xDone, yDone;
  };
  std::vector<Corner> list;
  for (int32_t s = 0; s < n_;) {
    const int32_t e = g_.SubpathEnd(s);
    if (e < s) break;
    SPOINT B = Raw(e);
    for (int32_t i = s; i <= e; ++i) {
      const SPOINT A = Raw(i), C = Raw(i < e ? i + 1 : s);
      const double cx = static_cast<double>(C.x) - A.x, cy = static_cast<double>(C.y) - A.y;
      if (cx * cx + cy * cy <= 36) continue;
      const double bx = static_cast<double>(A.x) - B.x, by = static_cast<double>(A.y) - B.y;
      const double lb = std::hypot(bx, by), lc = std::hypot(cx, cy);
      if (lb > 0 && (bx * cx + by * cy) / (lb * lc) < -0.25 && !Off(i)) list.push_back({i, tx_[i] != 0, ty_[i] != 0});
      B = A;
    }
    s = e + 1;
  }
  const int count = Count();
  for (int k = 0; k < count; ++k) {
    const TTH_COMMAND c = Cmd(k);
    const bool x = c.kind == kTthSingleLinkH || c.kind == kTthDoubleLinkH;
    const bool y = c.kind == kTthSingleLinkV || c.kind == kTthDoubleLinkV;
    if (!x && !y) continue;
    const int32_t P = c.points[0], Q = c.points[1];
    if (!Node(P) || !Node(Q)) continue;
    const int32_t cp = x ? X(P) : Y(P), cq = x ? X(Q) : Y(Q);
    if (std::abs(cp - cq) <= 2) continue;
    for (Corner& l : list) {
      bool& done = x ? l.xDone : l.yDone;
      if (Adj(l.node, P) == 1 || Adj(l.node, Q) == 1) {
        done = true;
        continue;
      }
      const int32_t cl = x ? X(l.node) : Y(l.node);
      if (done || cl <= std::min(cp, cq) || cl >= std::max(cp, cq)) continue;
      if (x)
        Add(new TTH_COMMAND_INTERPOLATEH(l.node, P, Q, -1));
      else
        Add(new TTH_COMMAND_INTERPOLATEV(l.node, P, Q, -1));
      done = true;
    }
  }
  for (const Corner& l : list) {
    if (!l.xDone && minP_ >= 0 && maxP_ >= 0 && X(l.node) > minX_ && X(l.node) < maxX_)
      Add(new TTH_COMMAND_INTERPOLATEH(l.node, minP_, maxP_, -1));
    if (!l.yDone && lowP_ >= 0 && highP_ >= 0 && Y(l.node) > lowY_ && Y(l.node) < highY_)
      Add(new TTH_COMMAND_INTERPOLATEV(l.node, lowP_, highP_, -1));
  }
}

void AutoHinter::Run() {
  // The hints as links on a copy: pairs of nodes per stem, single-edge
  // (ghost) hints with a negative second point.
  GLYPH work(g_.Masters());
  work.Assign(&g_);
  if (work.hints != nullptr) work.HintsToLinks(0, 0, 0);
  std::vector<TthHintLink> hLinks, vLinks;
  if (work.hints != nullptr) {
    for (bool horizontal : {true, false}) {
      const DYNARRAY<HINTLINK>* list = horizontal ? work.hints->HorizontalLinks() : work.hints->VerticalLinks();
      for (int i = 0; list != nullptr && i < list->Count(); ++i) {
        const HINTLINK* l = list->At(i);
        (horizontal ? hLinks : vLinks).push_back(TthHintLink{l->first, l->second < 0 ? -1 : l->second});
      }
    }
  }
  in_.Clear();
  if (!hLinks.empty()) HorizontalLinks(hLinks);
  if (!vLinks.empty()) VerticalLinks(vLinks);
  for (int k = 0; k < Count(); ++k) {
    const TTH_COMMAND& c = Cmd(k);
    if (c.kind != kTthSingleLinkH && c.kind != kTthDoubleLinkH) continue;
    for (int j = 0; j < 2; ++j) {
      const int32_t p = c.points[j];
      if (!Node(p)) continue;
      if (X(p) < minX_) minX_ = X(p), minP_ = p;
      if (X(p) > maxX_) maxX_ = X(p), maxP_ = p;
    }
  }
  if ((flags_ & 0x800) != 0) Corners();
}

}  // namespace

void TTH_INTERPRETER::AutoHint(GLYPH* glyph, uint32_t flags) {
  if (glyph == nullptr || glyph->hints == nullptr || glyph->Count() == 0 || glyph->HasFlaggedContour() != 0) return;
  AutoHinter hinter(*this, glyph, flags);
  hinter.Run();
}

}  // namespace eng
