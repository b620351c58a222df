// The built-in PostScript stem hinter: straight, nearly axis-parallel
// pieces of one master merge into edge groups (position, signed length,
// which part of the glyph they cover in 256 bins); facing groups pair into
// stems under the width, length and ratio limits; flat edges in zones and
// at the glyph's top and bottom get ghost hints.
#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdlib>

#include "kip/engine/contour_helpers.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/export_options.h"
#include "kip/engine/font/font.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/engine/numeric.h"
#include "autohint_internal.h"

namespace eng {

AUTOHINTPARAMS AUTOHINTPARAMS::FromValues(const int32_t* v) {
  AUTOHINTPARAMS p;
  if (v == nullptr) return p;
  p.minEdgeH = v[0];
  p.minEdgeV = v[1];
  p.minWidthH = v[2];
  p.minWidthV = v[3];
  p.maxWidthH = v[4];
  p.maxWidthV = v[5];
  return p;
}

AUTOHINTPARAMS AUTOHINTPARAMS::FromPreferences() {
  const ENGINEPREFS& prefs = EnginePrefs();
  AUTOHINTPARAMS p = FromValues(prefs.autohintParameters);
  p.ratioH = prefs.generation.ratio12;
  p.ratioV = prefs.generation.ratio13;
  return p;
}

AUTOHINTPARAMS AUTOHINTPARAMS::FromFont(const FONT* font) {
  if (font == nullptr || !font->exportOptions) return FromPreferences();
  int32_t v[6];
  for (int i = 0; i < 6; ++i) v[i] = font->exportOptions->AutohintParameter(i);
  AUTOHINTPARAMS p = FromValues(v);
  p.ratioH = font->exportOptions->Ratio(12);
  p.ratioV = font->exportOptions->Ratio(13);
  return p;
}

namespace {

using Row = std::array<HINT, 16>;

struct EdgeGroup {
  std::bitset<256> bins;
  int32_t position = 0;
  int32_t length = 0;
  int32_t node = 0;
};

int Sign(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

int32_t Rhd(double v) { return static_cast<int32_t>(RoundHalfDown(v)); }

class STEMHINTER {
 public:
  STEMHINTER(GLYPH* glyph, int master, const STEMZONE* zones, int zoneCount, const AUTOHINTPARAMS& params,
             int unitsPerEm, bool replaceExisting)
      : glyph_(glyph), params_(params), em_(unitsPerEm > 0 ? unitsPerEm : 1000), replace_(replaceExisting) {
    masters_ = glyph->Masters();
    master_ = std::clamp(master, 0, masters_ - 1);
    glyph->GetBounds(&box_, master_);
    FitAxis(box_.min.x, box_.max.x, &scaleX_, &offsetX_, false);
    FitAxis(box_.min.y, box_.max.y, &scaleY_, &offsetY_, true);
    for (int i = 0; i < zoneCount && i < 28 && zones != nullptr; ++i) zones_.push_back(zones[i]);
  }

  void Run();

 private:
  static void FitAxis(int32_t lo, int32_t hi, double* scale, int32_t* offset, bool top) {
    const int32_t extent = hi - lo;
    *scale = extent > 0 ? std::clamp(256.0 / extent, 0.001, 7.0) : 7.0;
    *offset = top ? 256 - Rhd(hi * *scale) : -Rhd(lo * *scale);
  }
  int32_t Threshold(int32_t v) const { return static_cast<int32_t>(std::trunc(em_ / 1000.0 * v)); }
  SPOINT Point(int node, int k, int m) const { return *glyph_->GetNode(node)->PointAt(masters_, m, k); }
  int ZoneAt(int32_t y) const {
    for (size_t z = 0; z < zones_.size(); ++z) {
      const int32_t a = zones_[z].position, b = zones_[z].position + zones_[z].extent;
      if (y >= std::min(a, b) && y <= std::max(a, b)) return static_cast<int>(z);
    }
    return -1;
  }
  void AddSegment(SPOINT p0, SPOINT p1, int node, int kind, int tangent);
  void Merge(std::vector<EdgeGroup>* list, int found, int32_t position, int32_t from, int32_t to, int node,
             double scale, int32_t offset);
  int Tangent(int curveNode, int nextNode) const;
  void Pair(std::vector<EdgeGroup>& list, bool vertical);
  int Classify(const std::vector<EdgeGroup>& list, int i, int j, bool vertical) const;
  void AddStem(const std::vector<EdgeGroup>& list, int i, int j, bool vertical);
  void AddHint(bool vertical, Row row, bool keepGhost);

  GLYPH* glyph_;
  AUTOHINTPARAMS params_;
  int em_;
  bool replace_;
  int masters_ = 1;
  int master_ = 0;
  SRECT box_;
  double scaleX_ = 1, scaleY_ = 1;
  int32_t offsetX_ = 0, offsetY_ = 0;
  int32_t tolerance_ = 12;
  std::vector<STEMZONE> zones_;
  std::vector<EdgeGroup> groupsH_, groupsV_;
  std::vector<std::pair<int, int>> zoneTouch_;
  std::vector<Row> stemsH_, stemsV_;
};

void STEMHINTER::Merge(std::vector<EdgeGroup>* list, int found, int32_t position, int32_t from, int32_t to,
                       int node, double scale, int32_t offset) {
  if (found < 0) {
    list->push_back(EdgeGroup{});
    found = static_cast<int>(list->size()) - 1;
    (*list)[found].position = position;
  } else if (std::abs((*list)[found].length) < std::abs(to - from)) {
    (*list)[found].position = position;
  }
  EdgeGroup& g = (*list)[found];
  int32_t lo = Rhd(from * scale) + offset, hi = Rhd(to * scale) + offset;
  if (lo > hi) std::swap(lo, hi);
  ++lo;
  --hi;
  if (lo < hi) {
    for (int32_t b = std::max(lo, 0); b <= std::min(hi, 255); ++b) g.bins.set(static_cast<size_t>(b));
  }
  g.length += to - from;
  g.node = node;
}

void STEMHINTER::AddSegment(SPOINT p0, SPOINT p1, int node, int kind, int tangent) {
  if (p0.x == p1.x && p0.y == p1.y) return;
  const double dx = static_cast<double>(p1.x) - p0.x, dy = static_cast<double>(p1.y) - p0.y;
  const double len = std::hypot(dx, dy);
  const double ux = dx / len, uy = dy / len;
  const double factor = tangent != 0 ? 2.3 : 1.3;
  const bool vertical = std::fabs(ux) < 0.08 && uy != 0;
  const bool horizontal = !vertical && std::fabs(uy) < 0.08 && ux != 0;
  if (!vertical && !horizontal) return;
  int32_t a0 = vertical ? p0.y : p0.x, a1 = vertical ? p1.y : p1.x;  // along the edge
  const int32_t c0 = vertical ? p0.x : p0.y, c1 = vertical ? p1.x : p1.y;  // across it
  int32_t position = 0;
  if (kind == 1) {
    position = c0;
    a1 = a0 + Rhd((a1 - a0) * factor);
  } else if (kind == 2) {
    position = c1;
    a0 = a1 - Rhd(factor * (a1 - a0));
  } else {
    position = static_cast<int32_t>((static_cast<int64_t>(c0) + c1) / 2);
  }
  if (horizontal && dy == 0) {
    const int z = ZoneAt(position);
    if (z >= 0) zoneTouch_.emplace_back(node, z);
  }
  std::vector<EdgeGroup>* list = vertical ? &groupsV_ : &groupsH_;
  const int direction = Sign(static_cast<int64_t>(a1) - a0);
  int found = -1;
  for (size_t g = 0; g < list->size(); ++g) {
    const EdgeGroup& e = (*list)[g];
    if (e.length != 0 && std::abs(e.position - position) < tolerance_ && Sign(e.length) == direction) {
      found = static_cast<int>(g);
      break;
    }
  }
  Merge(list, found, position, a0, a1, node, vertical ? scaleY_ : scaleX_, vertical ? offsetY_ : offsetX_);
}

// 1 when the joint at the end of curve node `curveNode` with the curve node
// `nextNode` is an extreme: smooth, the tangent exactly along an axis, and
// the two outer controls on one side of it.
int STEMHINTER::Tangent(int curveNode, int nextNode) const {
  const NODE* a = glyph_->GetNode(curveNode);
  const NODE* b = glyph_->GetNode(nextNode);
  if (a == nullptr || b == nullptr || !a->IsCurve() || !b->IsCurve()) return 0;
  const SPOINT q = Point(curveNode, 0, master_);
  const SPOINT before = Point(curveNode, 2, master_), after = Point(nextNode, 1, master_);
  const SPOINT d1{before.x - q.x, before.y - q.y}, d2{after.x - q.x, after.y - q.y};
  if (!d1.IsParallel(d2)) return 0;
  const SPOINT farA = Point(curveNode, 1, master_), farB = Point(nextNode, 2, master_);
  if (before.x == after.x && before.y != after.y) {
    const int64_t s1 = farA.x - q.x, s2 = farB.x - q.x;
    return (s1 > 0 && s2 > 0) || (s1 < 0 && s2 < 0) ? 1 : 0;
  }
  if (before.y == after.y && before.x != after.x) {
    const int64_t s1 = farA.y - q.y, s2 = farB.y - q.y;
    return (s1 > 0 && s2 > 0) || (s1 < 0 && s2 < 0) ? 1 : 0;
  }
  return 0;
}

int STEMHINTER::Classify(const std::vector<EdgeGroup>& list, int i, int j, bool vertical) const {
  const int64_t d = std::abs(static_cast<int64_t>(list[i].position) - list[j].position);
  // Groups under one unit are dropped before pairing, so e >= 1.
  const int64_t e = std::max<int64_t>(1, std::max(std::abs(list[i].length), std::abs(list[j].length)));
  if (d > Threshold(vertical ? params_.maxWidthV : params_.maxWidthH)) return 2;
  if (d < Threshold(vertical ? params_.minWidthV : params_.minWidthH)) return 1;
  if (static_cast<double>(d / e) > (vertical ? params_.ratioV : params_.ratioH)) return 2;
  return 0;
}

void STEMHINTER::AddHint(bool vertical, Row row, bool keepGhost) {
  for (int m = 0; m < masters_; ++m) {
    const int w = row[m].width;
    if (w < 0 && !(keepGhost && (w == -21 || w == -20))) row[m].Reverse();
  }
  if (glyph_->hints == nullptr) glyph_->hints = new GLYPHHINTS(masters_);
  const int kind = vertical ? 2 : 1;
  if (glyph_->hints->FindHint(kind, row.data()) >= 0) return;
  (vertical ? glyph_->hints->Vertical() : glyph_->hints->Horizontal()).Append(row.data());
  (vertical ? stemsV_ : stemsH_).push_back(row);
}

void STEMHINTER::AddStem(const std::vector<EdgeGroup>& list, int i, int j, bool vertical) {
  Row row{};
  if (masters_ == 1) {
    row[0].position = static_cast<int16_t>(list[i].position);
    row[0].width = static_cast<int16_t>(list[j].position - list[i].position);
  } else {
    for (int m = 0; m < masters_; ++m) {
      const SPOINT a = Point(list[i].node, 0, m), b = Point(list[j].node, 0, m);
      const int32_t pa = vertical ? a.x : a.y, pb = vertical ? b.x : b.y;
      row[m].position = static_cast<int16_t>(pa);
      row[m].width = static_cast<int16_t>(pb - pa);
    }
  }
  AddHint(vertical, row, false);
}

void STEMHINTER::Pair(std::vector<EdgeGroup>& list, bool vertical) {
  const int count = static_cast<int>(list.size());
  auto faces = [&](int i, int j) {
    return Sign(list[i].length) != Sign(list[j].length) && (list[i].bins & list[j].bins).any();
  };
  auto nextPartner = [&](int i, int k) {
    if (i < 0 || i >= count) return -1;
    for (int j = k + 1; j < count; ++j)
      if (faces(i, j)) return j;
    return -1;
  };
  auto prevPartner = [&](int i, int k) {
    if (i < 0 || i >= count) return -1;
    for (int j = std::min(k, count) - 1; j >= 0; --j)
      if (faces(i, j)) return j;
    return -1;
  };
  auto nextSame = [&](int i) {
    for (int j = i + 1; j < count; ++j)
      if (Sign(list[j].length) == Sign(list[i].length)) return j;
    return count;
  };
  auto prevSame = [&](int i) {
    for (int j = i - 1; j >= 0; --j)
      if (Sign(list[j].length) == Sign(list[i].length)) return j;
    return -1;
  };
  int i = 0, j = count > 0 ? nextPartner(0, 0) : -1;
  while (i < count - 1 && j >= 0) {
    const int c = Classify(list, i, j, vertical);
    if (c == 0) AddStem(list, i, j, vertical);
    if (c == 1) {
      j = nextPartner(i, j);
    } else {
      i = nextSame(i);
      j = nextPartner(i, i);
    }
  }
  i = count - 1;
  j = count > 0 ? prevPartner(i, i) : -1;
  while (i > 0 && j >= 0) {
    const int c = Classify(list, i, j, vertical);
    if (c == 0) AddStem(list, j, i, vertical);
    if (c == 1) {
      j = prevPartner(i, j);
    } else {
      i = prevSame(i);
      j = prevPartner(i, i);
    }
  }
}

void STEMHINTER::Run() {
  tolerance_ = em_ * 12 / 1000;
  if (replace_ && glyph_->hints != nullptr) {
    glyph_->hints->Horizontal().RemoveAll();
    glyph_->hints->Vertical().RemoveAll();
    glyph_->hints->DropLinks();
    glyph_->hints->ClearReplacement();
  }
  const int count = glyph_->Count();
  if (count == 0) return;
  glyph_->BuildIndex();
  zones_.push_back(STEMZONE{static_cast<int16_t>(box_.min.y), 1});
  zones_.push_back(STEMZONE{static_cast<int16_t>(box_.max.y), -1});
  const int zBottom = static_cast<int>(zones_.size()) - 2, zTop = zBottom + 1;
  if (glyph_->hints != nullptr) {
    DYNARRAY<HINT> h(16, true), v(16, true);
    glyph_->hints->CollectStems(glyph_, &h, &v, nullptr, false);
    for (int i = 0; i < h.Count(); ++i) stemsH_.push_back(Row{}), std::copy(h.At(i), h.At(i) + 16, stemsH_.back().begin());
    for (int i = 0; i < v.Count(); ++i) stemsV_.push_back(Row{}), std::copy(v.At(i), v.At(i) + 16, stemsV_.back().begin());
  }
  int contourStart = -1;
  bool afterOff = false;
  SPOINT q{};
  auto closeContour = [&](int at) {
    if (contourStart >= 0 && at - contourStart > 1)
      AddSegment(q, Point(contourStart, 0, master_), contourStart, afterOff ? 2 : 0, 0);
  };
  for (int i = 0; i < count; ++i) {
    const NODE* n = glyph_->GetNode(i);
    if (n == nullptr) break;
    const SPOINT p = Point(i, 0, master_);
    if (!n->IsOffCurve()) {
      if (p.y == box_.min.y) zoneTouch_.emplace_back(i, zBottom);
      if (p.y == box_.max.y) zoneTouch_.emplace_back(i, zTop);
    }
    switch (n->Type()) {
      case kNodeMove:
        closeContour(i);
        if ((n->header & 0x8000) != 0) {
          // A flagged contour is not hinted.
          contourStart = -1;
          while (i + 1 < count && glyph_->GetNode(i + 1) != nullptr && !glyph_->GetNode(i + 1)->IsMove()) ++i;
          continue;
        }
        contourStart = i;
        afterOff = false;
        break;
      case kNodeLine:
        if (contourStart >= 0) AddSegment(q, p, i, afterOff ? 2 : 0, 0);
        afterOff = false;
        break;
      case kNodeCurve: {
        if (contourStart < 0) break;
        const int t1 = i > contourStart + 1 ? Tangent(i - 1, i) : 0;
        int next = i + 1;
        if (next >= count || glyph_->GetNode(next)->IsMove()) {
          // The contour's end: the joint with its first curve when it closes.
          const SPOINT start = Point(contourStart, 0, master_);
          next = (p.x == start.x && p.y == start.y) ? contourStart + 1 : -1;
        }
        const int t2 = next >= 0 && next < count ? Tangent(i, next) : 0;
        AddSegment(q, Point(i, 1, master_), i - 1, 1, t1);
        AddSegment(Point(i, 2, master_), p, i, 2, t2);
        afterOff = false;
        break;
      }
      case kNodeOffCurve:
        if (contourStart >= 0) AddSegment(q, p, i, 1, 0);
        afterOff = true;
        break;
      default: break;
    }
    q = p;
  }
  closeContour(count);
  // Short groups go; groups under one unit always (no stem ratio by zero).
  const int32_t minV = std::max(1, Threshold(params_.minEdgeV)), minH = std::max(1, Threshold(params_.minEdgeH));
  std::erase_if(groupsV_, [minV](const EdgeGroup& g) { return std::abs(g.length) < minV; });
  std::erase_if(groupsH_, [minH](const EdgeGroup& g) { return std::abs(g.length) < minH; });
  auto byPosition = [](const EdgeGroup& a, const EdgeGroup& b) { return a.position < b.position; };
  std::stable_sort(groupsV_.begin(), groupsV_.end(), byPosition);
  std::stable_sort(groupsH_.begin(), groupsH_.end(), byPosition);
  Pair(groupsV_, true);
  Pair(groupsH_, false);
  // Ghost hints at flat edges no stem ends at.
  for (const auto& [node, zone] : zoneTouch_) {
    const int32_t y = Point(node, 0, master_).y;
    bool edge = false;
    for (const Row& r : stemsH_)
      if (y == r[master_].position || y == r[master_].position + r[master_].width) edge = true;
    if (edge) continue;
    Row row{};
    const bool top = zones_[zone].extent < 1;
    for (int m = 0; m < masters_; ++m) {
      const int32_t ym = Point(node, 0, m).y;
      row[m].position = static_cast<int16_t>(top ? ym : ym + 21);
      row[m].width = static_cast<int16_t>(top ? -20 : -21);
    }
    AddHint(false, row, true);
  }
  if (glyph_->hints != nullptr) glyph_->hints->DropEmptyLinks();
}

}  // namespace

int WithPostScriptForm(GLYPH* glyph, int master, bool replaceExisting, const std::function<int(GLYPH*)>& hint) {
  const int m = std::clamp(master, 0, glyph->Masters() - 1);
  const bool convert = glyph->Count() > 0 && (glyph->HasQuadraticPoints() != 0 || IsOuterReversed(*glyph, m) != 0);
  if (!convert) return hint(glyph);
  auto work = std::make_unique<GLYPH>(glyph->Masters());
  work->Assign(glyph);
  if (work->HasQuadraticPoints() != 0 && work->ConvertToCubic() != 0) return -1;
  if (IsOuterReversed(*work, m) != 0 && work->ReverseAllContours() != 0) return -1;
  const int result = hint(work.get());
  if (result != 0) return result;
  // The rows travel back; links and the program counted on the copy's
  // nodes do not: links stay the glyph's own, the program is rebuilt on the
  // glyph's outline.
  if (work->hints != nullptr) {
    auto* hints = new GLYPHHINTS(glyph->Masters());
    hints->Assign(work->hints);
    hints->DropLinks();
    hints->ClearReplacement();
    if (!replaceExisting && glyph->hints != nullptr) {
      for (bool horizontal : {true, false}) {
        const DYNARRAY<HINTLINK>* links = horizontal ? glyph->hints->HorizontalLinks() : glyph->hints->VerticalLinks();
        for (int i = 0; links != nullptr && i < links->Count(); ++i) hints->LinksFor(horizontal).Append(links->At(i));
      }
    }
    delete glyph->hints;
    glyph->hints = hints;
  } else if (replaceExisting) {
    delete glyph->hints;
    glyph->hints = nullptr;
  }
  if (glyph->hints != nullptr && glyph->HintsOverlap() != 0) FixHintOverlaps(glyph);
  return 0;
}

int AutoHintGlyphStems(GLYPH* glyph, int master, const STEMZONE* zones, int zoneCount, int unitsPerEm,
                       const AUTOHINTPARAMS& params, bool replaceExisting) {
  if (glyph == nullptr || glyph->Count() > 1000) return -1;
  const int m = std::clamp(master, 0, glyph->Masters() - 1);
  WithPostScriptForm(glyph, m, replaceExisting, [&](GLYPH* target) {
    STEMHINTER hinter(target, m, zones, zoneCount, params, unitsPerEm, replaceExisting);
    hinter.Run();
    if (target->hints != nullptr && target->HintsOverlap() != 0) FixHintOverlaps(target);
    return 0;
  });
  glyph->UpdateHintStatus();
  return 0;
}

}  // namespace eng
