// Outline conversions of the glyph: cubic and quadratic both ways, reversed
// contours, added extreme points and closed contours.  Each builds the new
// outline aside and adopts it only once it is complete, so a failure leaves
// the glyph as it was; point-indexed data follows the node map.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "glyph_internal.h"
#include "glyph_outline_build.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/errors.h"
#include "kip/engine/glyph.h"
#include "kip/engine/node_index_map.h"
#include "kip/engine/numeric.h"
#include "kip/engine/simple_iterator.h"
#include "kip/engine/to_curves.h"
#include "kip/engine/to_splines.h"

namespace eng {

int BuildAside(const CONTOUR& built, const std::function<void()>& build) {
  try {
    build();
  } catch (const Error& e) {
    return e.code() != 0 ? e.code() : kErrNoMemory;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  return built.Error() != kContourSound ? kErrNoMemory : 0;
}

namespace {

SPOINT Rounded(double x, double y) { return SPOINT(RoundToInt(x), RoundToInt(y)); }

// The receiver of a walk of master 0 that writes every master's own points
// (the walk's per-master buffers) into a contour of the same master count,
// with the node map of the walked contour.  Subclasses decide what a curve
// or a quadratic piece becomes.
class PerMasterBuilder : public CONTOUR_ITERATOR {
 public:
  PerMasterBuilder(const CONTOUR* source, CONTOUR* target)
      : source_(source), target_(target), map_(source, nullptr, target), mc_(target->Masters()) {}

  void Begin() override { map_.Begin(); }
  void MoveTo(const IPOINT*, int flags) override {
    NODE n(mc_, kNodeMove | (flags & kNodeFlag), nullptr);
    for (int m = 0; m < mc_; ++m) n.SetPoint(mc_, SPoint(points[m]), m, 0);
    Append(n);
    moveIndex_ = map_.LocateNextMove();
    map_.Set(moveIndex_, map_.LastOutput());
    runFirst_ = -1;
  }
  void LineTo(const IPOINT*) override {
    NODE n(mc_, kNodeLine, nullptr);
    for (int m = 0; m < mc_; ++m) n.SetPoint(mc_, SPoint(vectors[m].p1), m, 0);
    Append(n);
    map_.Ended(curNode);
  }
  void VectorTo(const VECTOR* v) override { LineTo(&v->p1); }
  void ClosePath() override {}
  void End() override { map_.Finish(); }

  const int32_t* Map() const { return map_.Entries(); }
  int MapSize() const { return map_.Size(); }

 protected:
  static SPOINT SPoint(const IPOINT& p) { return SPOINT(p.x, p.y); }
  void Append(const NODE& n) { target_->AppendNode(&n); }
  // The source index of the off-curve node whose control point the pending
  // quadratic piece carries: the node before curNode, or the sub-contour's
  // last node when the piece closes at the start.
  int PieceControl(int endsOnCurve) {
    const int at = map_.Locate(curNode);
    if (curNode != nullptr && curNode->IsMove() && !endsOnCurve) return source_->SubpathEnd(at);
    return at - 1;
  }
  void PieceEnded(int endsOnCurve) {
    const int control = PieceControl(endsOnCurve);
    map_.Set(control, map_.LastOutput());
    if (endsOnCurve) map_.Set(control + 1, map_.LastOutput());
  }

  const CONTOUR* source_;
  CONTOUR* target_;
  NODE_INDEX_MAP map_;
  int mc_;
  int moveIndex_ = 0;
  int runFirst_ = -1;
};

// Quadratic pieces raised to cubics exactly in every master.
class RaiseBuilder : public PerMasterBuilder {
 public:
  using PerMasterBuilder::PerMasterBuilder;
  void SplineTo(const SHORTSPLINE*, int endsOnCurve) override {
    NODE n(mc_, kNodeCurve, nullptr);
    for (int m = 0; m < mc_; ++m) {
      const SHORTSPLINE& s = splines[m];  // doubled coordinates
      n.SetPoint(mc_, Rounded(s.p2.x / 2.0, s.p2.y / 2.0), m, 0);
      n.SetPoint(mc_, Rounded((s.p0.x + 2.0 * s.p1.x) / 6.0, (s.p0.y + 2.0 * s.p1.y) / 6.0), m, 1);
      n.SetPoint(mc_, Rounded((2.0 * s.p1.x + s.p2.x) / 6.0, (2.0 * s.p1.y + s.p2.y) / 6.0), m, 2);
    }
    Append(n);
    PieceEnded(endsOnCurve);
  }
  void CurveTo(const CURVE*) override {
    NODE n(mc_, kNodeCurve, nullptr);
    for (int m = 0; m < mc_; ++m) {
      n.SetPoint(mc_, SPoint(curves[m].p3), m, 0);
      n.SetPoint(mc_, SPoint(curves[m].p1), m, 1);
      n.SetPoint(mc_, SPoint(curves[m].p2), m, 2);
    }
    Append(n);
    map_.Ended(curNode);
  }
};

// Cubics converted for all masters together; quadratic pieces copied.
class LowerBuilder : public PerMasterBuilder {
 public:
  LowerBuilder(const CONTOUR* source, CONTOUR* target) : PerMasterBuilder(source, target), receiver_(target) {}
  void SplineTo(const SHORTSPLINE*, int endsOnCurve) override {
    NODE off(mc_, kNodeOffCurve, nullptr);
    for (int m = 0; m < mc_; ++m) off.SetPoint(mc_, SPoint(splines[m].p1 / 2), m, 0);
    Append(off);
    PieceEnded(0);
    if (!endsOnCurve) return;
    NODE on(mc_, kNodeLine, nullptr);
    for (int m = 0; m < mc_; ++m) on.SetPoint(mc_, SPoint(splines[m].p2 / 2), m, 0);
    Append(on);
    map_.Ended(curNode);
  }
  void CurveTo(const CURVE*) override {
    TO_SPLINES_HELPER::ConvertMM(&receiver_, curves, mc_);
    map_.Ended(curNode);
  }

 private:
  TO_BSPLINE_MM receiver_;
};

// Walks g into a one-master conversion iterator (`Iterator`, which keeps
// the node map) or, for several masters, into `Builder`; the glyph adopts
// the result only when it was built whole.
template <typename Iterator, typename Builder>
int Convert(GLYPH* g, bool recalcFlags) {
  const int mc = g->Masters();
  CONTOUR built(mc);
  SIMPLE_ITERATOR sink(&built);
  std::unique_ptr<Iterator> one;
  std::unique_ptr<Builder> several;
  const int code = BuildAside(built, [&] {
    if (mc == 1) {
      one = std::make_unique<Iterator>(&sink, g, &built);
      g->Iterate(one.get(), 0);
    } else {
      several = std::make_unique<Builder>(g, &built);
      g->Iterate(several.get(), 0);
    }
  });
  if (code != 0) return code;
  if (one != nullptr) {
    g->AdoptOutline(&built, one->IndexMap(), one->IndexMapSize());
  } else {
    g->AdoptOutline(&built, several->Map(), several->MapSize());
  }
  if (recalcFlags) g->RecalcNodeFlags(nullptr);
  return 0;
}

}  // namespace

void GLYPH::AdoptOutline(CONTOUR* built, const int32_t* map, int32_t mapSize) {
  // Renumbered while the former outline is still in place: the map speaks
  // of its node indices, and a link that loses a node is resolved into a
  // hint on the outline it was made for.
  if (built == nullptr || built == this || built->Masters() != Masters()) return;
  if (!maskShown && map != nullptr) RemapPointIndices(map, mapSize);
  Adopt(built);
  if (!maskShown) DropTrueTypeData();
}

int GLYPH::OutlineChangedFlags() {
  OutlineChanged();
  RecalcNodeFlags(nullptr);
  return 0;
}

namespace {

// A point's tag: its place in exactPoints plus one, in two 15-bit halves.
constexpr int kTagBase = 30000;
SPOINT Tag(size_t at) {
  const size_t t = at + 1;
  return SPOINT(static_cast<int>(t % kTagBase), static_cast<int>(t / kTagBase));
}
size_t Untag(const SPOINT& p) {
  if (p.x < 0 || p.y < 0) return 0;
  return static_cast<size_t>(p.y) * kTagBase + static_cast<size_t>(p.x);
}

}  // namespace

std::unique_ptr<CONTOUR> ExactTags(const GLYPH& g) {
  if (g.ExactPoints() == nullptr || g.exactPoints.size() >= size_t{kTagBase} * 32000) return nullptr;
  auto tagged = std::make_unique<CONTOUR>(1);
  size_t at = 0;
  for (int i = 0; i < g.Count(); ++i) {
    const NODE* node = g.GetNode(i);
    NODE copy(1, node->header, nullptr);
    for (int k = 0; k < node->PointCount(); ++k) copy.SetPoint(1, Tag(at++), 0, k);
    if (tagged->AppendNode(&copy) == nullptr) return nullptr;
  }
  return tagged;
}

std::vector<DPOINT> ExactFromTags(const CONTOUR& tagged, const CONTOUR& outline, const std::vector<DPOINT>& exact) {
  std::vector<DPOINT> out;
  if (tagged.Count() != outline.Count() || outline.Masters() != 1) return out;
  for (int i = 0; i < tagged.Count(); ++i) {
    const NODE* t = tagged.GetNode(i);
    const NODE* o = outline.GetNode(i);
    if (t == nullptr || o == nullptr || t->Type() != o->Type() || t->PointCount() != o->PointCount()) return {};
    for (int k = 0; k < t->PointCount(); ++k) {
      const size_t at = Untag(*t->PointAt(1, 0, k));
      if (at == 0 || at > exact.size()) return {};
      out.push_back(exact[at - 1]);
    }
  }
  return out;
}

int GLYPH::ConvertToCubic() {
  const int code = Convert<TO_CURVES_ITERATOR, RaiseBuilder>(this, true);
  if (code == 0) exactPoints.clear();  // they were the quadratic's
  return code;
}

int GLYPH::ConvertToQuadratic() {
  const int code = Convert<TO_SPLINES_ITERATOR, LowerBuilder>(this, false);
  if (code == 0) exactPoints.clear();  // they were the cubic's
  return code;
}

int GLYPH::ReverseAllContours() {
  const int n = Count();
  CONTOUR built(this);
  std::unique_ptr<CONTOUR> tags = ExactTags(*this);  // the fractional points follow
  DYNARRAY<int32_t> map;
  const int code = BuildAside(built, [&] {
    if (built.Error() != kContourSound) return;
    const std::vector<int32_t> none(static_cast<size_t>(n) + 2, -1);
    map.Append(none.data(), n + 2);
    std::vector<int> entries(static_cast<size_t>(n), -1);
    built.ReverseContours(entries.data());
    if (tags != nullptr) {
      std::vector<int> tagEntries(static_cast<size_t>(n), -1);
      tags->ReverseContours(tagEntries.data());
    }
    for (int i = 0; i < n; ++i) *map.At(i) = entries[static_cast<size_t>(i)];
    // The phantom points after the nodes keep their places.
    *map.At(n) = built.Count();
    *map.At(n + 1) = built.Count() + 1;
  });
  if (code != 0) return code;
  std::vector<DPOINT> exact = tags != nullptr ? ExactFromTags(*tags, built, exactPoints) : std::vector<DPOINT>();
  AdoptOutline(&built, map.At(0), n + 2);
  exactPoints = std::move(exact);
  return 0;
}

int GLYPH::AddExtremes(int master, double threshold) {
  const int mc = Masters();
  if (master < 0 || master >= mc) return kErrRange;
  const int n = Count();
  CONTOUR built(mc);
  DYNARRAY<int32_t> map;
  const int code = BuildAside(built, [&] {
    const int flags = kSplitAtXExtrema | kSplitAtYExtrema | (threshold != 0.0 ? kSplitMergeClose : 0);
    const NODE* prev = nullptr;
    for (int i = 0; i < n; ++i) {
      const NODE* node = GetNode(i);
      double cuts[6] = {0, 1};
      int pieces = 1;
      if (node->IsCurve() && prev != nullptr && prev->PointCount() > 0) {
        auto curveOf = [&](int m) {
          auto at = [&](const NODE* x, int k) { return IPOINT::FromSPOINT(*x->PointAt(mc, m, k)); };
          return CURVE(at(prev, 0), at(node, 1), at(node, 2), at(node, 0));
        };
        pieces = curveOf(master).ExtremaCuts(cuts, flags);
        for (int k = 0; k + 1 < pieces; ++k) {
          NODE piece(mc, kNodeCurve | (node->header & kNodeSelected), nullptr);
          for (int m = 0; m < mc; ++m) {
            const CURVE c = curveOf(m).Segment(cuts[k], cuts[k + 1]);
            piece.SetPoint(mc, SPOINT(c.p3.x, c.p3.y), m, 0);
            piece.SetPoint(mc, SPOINT(c.p1.x, c.p1.y), m, 1);
            piece.SetPoint(mc, SPOINT(c.p2.x, c.p2.y), m, 2);
          }
          built.AppendNode(&piece);
        }
        if (pieces > 1) {
          NODE last(mc, node->header, nullptr);
          last.CopyFrom(mc, node);
          for (int m = 0; m < mc; ++m) {
            const CURVE c = curveOf(m).Segment(cuts[pieces - 1], 1.0);
            last.SetPoint(mc, SPOINT(c.p1.x, c.p1.y), m, 1);
            last.SetPoint(mc, SPOINT(c.p2.x, c.p2.y), m, 2);
          }
          built.AppendNode(&last);
        }
      }
      if (pieces <= 1) built.AppendNode(node);
      const int32_t to = built.Count() - 1;
      map.Append(&to);
      if (node->PointCount() > 0) prev = node;
    }
    const int32_t tail[2] = {built.Count(), built.Count() + 1};
    map.Append(&tail[0]);
    map.Append(&tail[1]);
  });
  if (code != 0) return code;
  if (built.Count() == n) return 0;
  AdoptOutline(&built, map.At(0), n + 2);
  OutlineChanged();
  RecalcNodeFlags(nullptr);
  return 1;
}

int GLYPH::CloseOpenContours(int all) {
  const int n = Count();
  const int mc = Masters();
  const bool every = all != 0 || !HasSelection();
  const int32_t limit = EnginePrefs().closeDistance;
  CONTOUR built(this);
  if (built.Error() != kContourSound) return 0;
  int changed = 0;
  for (int start = 0; start < n;) {
    const int end = built.SubpathEnd(start);
    if (every || built.SubpathHasSelection(start)) {
      NODE* move = built.GetNode(start);
      if (move->IsMove() && (move->header & kNodeFlag)) {
        move->header = static_cast<uint16_t>(move->header & ~kNodeFlag);
        changed = 1;
      }
      if (end - start + 1 > 2) {
        NODE* last = built.GetNode(end);
        for (int m = 0; m < mc && last->PointCount() > 0; ++m) {
          const SPOINT a = *built.GetNode(start)->PointAt(mc, m, 0);
          SPOINT* b = last->PointAt(mc, m, 0);
          const double d = std::hypot(static_cast<double>(a.x) - b->x, static_cast<double>(a.y) - b->y);
          if (*b != a && d <= limit) {
            *b = a;
            changed = 1;
          }
        }
      }
    }
    start = end + 1;
  }
  if (!changed) return 0;
  Adopt(&built);
  // The node count is unchanged, so indices stay valid; the TrueType form
  // no longer matches the points.
  DropTrueTypeData();
  return 1;
}

}  // namespace eng
