// The built-in PostScript stem hinter.
//
// Straight pieces of one master that run almost horizontally or almost
// vertically (the ends of curves that leave an extreme point horizontally
// or vertically count, stretched) are merged into edge groups at nearly
// the same position running the same way; each group remembers which part
// of the glyph it covers in a 256-bin map.  Short groups are dropped (and
// groups under one unit, which would divide by zero), then facing groups
// are paired into stems under width, length and ratio limits.  Flat edges
// in alignment zones or at the glyph's top and bottom get ghost hints.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "autohint_internal.h"
#include "kip/engine/contour_helpers.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/engine/numeric.h"

namespace eng {

// The six values come in the order edge, stem minimum, stem maximum, each horizontal before
// vertical. They are in thousandths of the em, since Run scales them by em / 1000. A null array
// leaves the defaults, and the two ratios are not touched here, so callers set them afterwards.
AUTOHINTPARAMS AUTOHINTPARAMS::FromIntegers(const int32_t* six) {
  AUTOHINTPARAMS p;
  if (six == nullptr) return p;
  p.minEdgeH = six[0];
  p.minEdgeV = six[1];
  p.minStemH = six[2];
  p.minStemV = six[3];
  p.maxStemH = six[4];
  p.maxStemV = six[5];
  return p;
}

AUTOHINTPARAMS AUTOHINTPARAMS::FromPreferences() {
  const ENGINEPREFS& prefs = EnginePrefs();
  AUTOHINTPARAMS p = FromIntegers(prefs.autohintParameters);
  p.ratioH = prefs.generation.ratio12;
  p.ratioV = prefs.generation.ratio13;
  return p;
}

// Only the six limits can come from the font's export options. The ratios are read from the engine
// preferences on both paths, so a font cannot carry its own.
AUTOHINTPARAMS AUTOHINTPARAMS::FromFont(const FONT* font) {
  if (font == nullptr || font->exportOptions == nullptr) return FromPreferences();
  int32_t six[6];
  for (int i = 0; i < 6; ++i) six[i] = font->exportOptions->AutohintParameter(i);
  AUTOHINTPARAMS p = FromIntegers(six);
  p.ratioH = EnginePrefs().generation.ratio12;
  p.ratioV = EnginePrefs().generation.ratio13;
  return p;
}

// The sign of a zone's extent tells its kind, and Run picks the ghost width by it: a bottom zone
// has position at its low edge and an extent of at least 1, a top zone has position at its high
// edge and an extent of zero or less. The pair -15, 0 in first place gives {-15, 15}, while a
// later pair 700, 715 gives {715, -15}.
std::vector<HINTZONE> FontHintZones(const FONT* font, int master) {
  std::vector<HINTZONE> zones;
  if (font == nullptr) return zones;
  const MASTERINFO& m = font->masters.Get(std::clamp(master, 0, 15));
  auto clamp16 = [](int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
  // The count is of single values, so halving gives pairs and an odd last value is ignored.
  const int blues = std::clamp(font->info.blueValueCount, 0, 14) / 2;
  for (int i = 0; i < blues; ++i) {
    const int32_t lo = std::min(m.blueValues[2 * i], m.blueValues[2 * i + 1]);
    const int32_t hi = std::max(m.blueValues[2 * i], m.blueValues[2 * i + 1]);
    // The first pair is the baseline's (a bottom zone), the others tops.
    if (i == 0) zones.push_back({clamp16(lo), clamp16(std::max(1, hi - lo))});
    else zones.push_back({clamp16(hi), clamp16(lo - hi)});
  }
  // The other blues are all bottom zones, so their extent is raised to at least 1. A flat pair
  // with extent 0 would be read as a top zone.
  const int others = std::clamp(font->info.otherBlueCount, 0, 10) / 2;
  for (int i = 0; i < others; ++i) {
    const int32_t lo = std::min(m.otherBlues[2 * i], m.otherBlues[2 * i + 1]);
    const int32_t hi = std::max(m.otherBlues[2 * i], m.otherBlues[2 * i + 1]);
    zones.push_back({clamp16(lo), clamp16(std::max(1, hi - lo))});
  }
  if (zones.size() > 28) zones.resize(28);
  return zones;
}

namespace {

struct EDGEGROUP {
  // Bin b is the bit 0x80 >> (b % 8) of byte b / 8. Faces finds an overlap by ANDing the bytes of
  // two groups.
  uint8_t coverage[32] = {};
  int32_t position = 0;
  // The signed sum of the merged segments. The sign is the direction the edge runs in, and two
  // groups can form a stem only when their signs differ.
  int32_t length = 0;
  // The node of the segment merged last. With several masters AddStem reads the edge's coordinate
  // in each master from this node.
  int32_t node = 0;
};

int Sign(int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
int32_t Rhd(double v) { return static_cast<int32_t>(RoundHalfDown(v)); }

class STEMHINTER {
 public:
  STEMHINTER(GLYPH* glyph, int master, const HINTZONE* zones, int zoneCount, const AUTOHINTPARAMS& params)
      : glyph_(glyph), params_(params) {
    masters_ = std::clamp(glyph->Masters(), 1, 16);
    master_ = std::clamp(master, 0, masters_ - 1);
    for (int i = 0; i < zoneCount && i < 28 && zones != nullptr; ++i) zones_.push_back(zones[i]);
    // The control-point box of the master.
    bool any = false;
    for (int i = 0; i < glyph->Count(); ++i) {
      const NODE* n = glyph->GetNode(i);
      if (n == nullptr) break;
      for (int k = 0; k < n->PointCount(); ++k) {
        const SPOINT p = *n->PointAt(masters_, master_, k);
        if (!any) {
          box_[0] = box_[2] = p.x;
          box_[1] = box_[3] = p.y;
          any = true;
        }
        box_[0] = std::min<int32_t>(box_[0], p.x);
        box_[1] = std::min<int32_t>(box_[1], p.y);
        box_[2] = std::max<int32_t>(box_[2], p.x);
        box_[3] = std::max<int32_t>(box_[3], p.y);
      }
    }
    // Finds the scale that spreads the box over the 256 bins. A box 500 units wide gives 0.512
    // bins a unit. Under 37 units the scale stops at 7, so a tiny glyph fills only part of the
    // map, and an empty extent takes 7 as well instead of dividing by zero.
    auto fit = [](int32_t extent) {
      if (extent <= 0) return 7.0;
      return std::clamp(256.0 / extent, 0.001, 7.0);
    };
    scaleX_ = fit(box_[2] - box_[0]);
    scaleY_ = fit(box_[3] - box_[1]);
    // The left edge of the box lands on bin 0 and the top edge on 256. Where the bins start does
    // not matter to Faces, as long as all segments of one list use the same scale and offset.
    offsetX_ = Rhd(-box_[0] * scaleX_);
    offsetY_ = Rhd(256 - box_[3] * scaleY_);
  }

  void Run(int unitsPerEm);

 private:
  // The node must exist and have more than k points, as the result of GetNode is used unchecked.
  SPOINT Point(int node, int k) const { return *glyph_->GetNode(node)->PointAt(masters_, master_, k); }
  SPOINT OnCurve(int node, int m) const { return *glyph_->GetNode(node)->PointAt(masters_, m, 0); }
  void AddSegment(SPOINT p0, SPOINT p1, int node, int kind, int tangent);
  int ZoneAt(int32_t y) const;
  void Merge(std::vector<EDGEGROUP>* list, int found, int32_t position, int32_t from, int32_t to, int node,
             double scale, int32_t offset);
  bool Faces(const std::vector<EDGEGROUP>& g, int i, int j) const;
  int NextPartner(const std::vector<EDGEGROUP>& g, int i, int k) const;
  int PrevPartner(const std::vector<EDGEGROUP>& g, int i, int k) const;
  int NextSame(const std::vector<EDGEGROUP>& g, int i) const;
  int PrevSame(const std::vector<EDGEGROUP>& g, int i) const;
  int Classify(const std::vector<EDGEGROUP>& g, int i, int j, bool vertical) const;
  void Pair(std::vector<EDGEGROUP>& g, bool vertical);
  void AddStem(const std::vector<EDGEGROUP>& g, int i, int j, bool vertical);
  void AddHint(bool vertical, const StemRow& row, bool ghost);
  bool Tangent(int prevCurve, int joint, int nextCurve) const;

  GLYPH* glyph_;
  AUTOHINTPARAMS params_;
  int masters_ = 1, master_ = 0;
  std::vector<HINTZONE> zones_;
  // Pairs of a node and an index into zones_, gathered during the walk and turned into ghosts at
  // the end of Run. The indices hold because zones are only appended.
  std::vector<std::pair<int, int>> zoneTouches_;
  std::vector<EDGEGROUP> groupsH_, groupsV_;
  // stemsH_ starts with the stems the glyph already has and grows with each hint added. The ghost
  // step reads it to see which edges are taken.
  std::vector<StemRow> stemsH_, stemsV_;
  int32_t box_[4] = {0, 0, 0, 0};
  double scaleX_ = 7, scaleY_ = 7;
  int32_t offsetX_ = 0, offsetY_ = 0;
  int32_t tolerance_ = 12;
  int32_t minEdgeH_ = 0, minEdgeV_ = 0, minStemH_ = 0, minStemV_ = 0, maxStemH_ = 0, maxStemV_ = 0;
};

// Both ends count as inside, and min and max are needed because a top zone's extent is negative.
// The first match wins, so the font's zones come before the two glyph box zones that Run appends.
int STEMHINTER::ZoneAt(int32_t y) const {
  for (size_t z = 0; z < zones_.size(); ++z) {
    const int32_t a = zones_[z].position, b = zones_[z].position + zones_[z].extent;
    if (y >= std::min(a, b) && y <= std::max(a, b)) return static_cast<int>(z);
  }
  return -1;
}

// Adds one segment to group `found`, or to a new group when found is negative. The group moves to
// the segment's position only if that segment is longer than all merged so far together: 100 units
// at 500, then 150 at 503, moves it to 503 with length 250, and a further 200 at 498 leaves it
// there.
void STEMHINTER::Merge(std::vector<EDGEGROUP>* list, int found, int32_t position, int32_t from, int32_t to, int node,
                       double scale, int32_t offset) {
  if (found < 0) {
    list->push_back(EDGEGROUP{});
    found = static_cast<int>(list->size()) - 1;
    (*list)[found].position = position;
  } else if (std::abs((*list)[found].length) < std::abs(to - from)) {
    (*list)[found].position = position;
  }
  EDGEGROUP& g = (*list)[found];
  int32_t lo = Rhd(from * scale) + offset, hi = Rhd(to * scale) + offset;
  if (lo > hi) std::swap(lo, hi);
  // One bin is taken off at each end, so edges that only meet at their ends do not count as
  // facing. Bins 10 to 13 mark 11 and 12, while 10 to 12 leave nothing to mark, though the length
  // is still added.
  ++lo;
  --hi;
  if (lo < hi) {
    // Stretched segments can reach outside the glyph box, so the bins are cut to 0..255 to stay
    // within the 32 bytes.
    for (int32_t b = std::max(lo, 0); b <= std::min(hi, 255); ++b) g.coverage[b / 8] |= static_cast<uint8_t>(0x80 >> (b % 8));
  }
  g.length += to - from;
  g.node = node;
}

// Kind 0 is a plain line placed at its middle. Kind 1 has its on-curve point at p0 and kind 2 at
// p1; there the segment takes that point's position and is stretched away from it. Segments that
// are neither nearly vertical nor nearly horizontal add nothing.
void STEMHINTER::AddSegment(SPOINT p0, SPOINT p1, int node, int kind, int tangent) {
  // Equal points would give a zero length to divide by below.
  if (p0 == p1) return;
  const double dx = static_cast<double>(p1.x) - p0.x, dy = static_cast<double>(p1.y) - p0.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  const double ux = dx / len, uy = dy / len;
  // A control arm of 100 units counts as 130, or as 230 when its joint is a smooth extreme, so
  // round sides can reach the edge minimum too.
  const double factor = tangent ? 2.3 : 1.3;
  int32_t x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
  // The limit 0.08 is a lean of about 4.6 degrees: over a height of 100, a shift of 8 still passes
  // and 9 does not.
  if (std::fabs(ux) < 0.08 && uy != 0) {
    int32_t position = (x0 + x1) / 2;
    if (kind == 1) {
      position = x0;
      y1 = y0 + Rhd((y1 - y0) * factor);
    } else if (kind == 2) {
      position = x1;
      y0 = y1 - Rhd(factor * (y1 - y0));
    }
    const int dir = Sign(y1 - y0);
    int found = -1;
    // The first group that runs the same way and lies closer than the tolerance takes the segment.
    // Matching the direction keeps the lengths from cancelling in the sum.
    for (size_t i = 0; i < groupsV_.size() && found < 0; ++i)
      if (groupsV_[i].length != 0 && std::abs(groupsV_[i].position - position) < tolerance_ &&
          Sign(groupsV_[i].length) == dir)
        found = static_cast<int>(i);
    Merge(&groupsV_, found, position, y0, y1, node, scaleY_, offsetY_);
  } else if (std::fabs(uy) < 0.08 && ux != 0) {
    int32_t position = (y0 + y1) / 2;
    if (kind == 1) {
      position = y0;
      x1 = x0 + Rhd((x1 - x0) * factor);
    } else if (kind == 2) {
      position = y1;
      x0 = x1 - Rhd(factor * (x1 - x0));
    }
    // Only exactly horizontal segments are noted as flat edges for ghosts; a slight slope still
    // joins a group.
    if (dy == 0) {
      const int z = ZoneAt(position);
      if (z >= 0) zoneTouches_.emplace_back(node, z);
    }
    const int dir = Sign(x1 - x0);
    int found = -1;
    for (size_t i = 0; i < groupsH_.size() && found < 0; ++i)
      if (groupsH_[i].length != 0 && std::abs(groupsH_[i].position - position) < tolerance_ &&
          Sign(groupsH_[i].length) == dir)
        found = static_cast<int>(i);
    Merge(&groupsH_, found, position, x0, x1, node, scaleX_, offsetX_);
  }
}

bool STEMHINTER::Faces(const std::vector<EDGEGROUP>& g, int i, int j) const {
  if (Sign(g[i].length) == Sign(g[j].length)) return false;
  for (int b = 0; b < 32; ++b)
    if (g[i].coverage[b] & g[j].coverage[b]) return true;
  return false;
}
// Gives the first group after k that faces group i. An i outside the list gives -1, which lets
// Pair pass on the end value of NextSame without a test of its own.
int STEMHINTER::NextPartner(const std::vector<EDGEGROUP>& g, int i, int k) const {
  const int n = static_cast<int>(g.size());
  if (i < 0 || i >= n || k >= n - 1) return -1;
  for (int j = std::max(k + 1, 0); j < n; ++j)
    if (Faces(g, i, j)) return j;
  return -1;
}
int STEMHINTER::PrevPartner(const std::vector<EDGEGROUP>& g, int i, int k) const {
  const int n = static_cast<int>(g.size());
  if (i < 0 || i >= n || k <= 0) return -1;
  for (int j = std::min(k, n) - 1; j >= 0; --j)
    if (Faces(g, i, j)) return j;
  return -1;
}
// Gives the list size when no later group runs the same way, where PrevSame gives -1. Each value
// ends its own loop in Pair.
int STEMHINTER::NextSame(const std::vector<EDGEGROUP>& g, int i) const {
  const int n = static_cast<int>(g.size());
  for (int j = i + 1; j < n; ++j)
    if (Sign(g[j].length) == Sign(g[i].length)) return j;
  return n;
}
int STEMHINTER::PrevSame(const std::vector<EDGEGROUP>& g, int i) const {
  for (int j = i - 1; j >= 0; --j)
    if (Sign(g[j].length) == Sign(g[i].length)) return j;
  return -1;
}

// Answers 0 for a stem, 1 for edges too close together, and 2 for edges too far apart or too wide
// for their length. Pair tries a farther partner only after 1, because the list is sorted and
// distances from i only grow.
int STEMHINTER::Classify(const std::vector<EDGEGROUP>& g, int i, int j, bool vertical) const {
  const int32_t d = std::abs(g[i].position - g[j].position);
  const int32_t e = std::max({std::abs(g[i].length), std::abs(g[j].length), 1});
  if (d > (vertical ? maxStemV_ : maxStemH_)) return 2;
  if (d < (vertical ? minStemV_ : minStemH_)) return 1;
  // The division is of integers: a width of 250 over a length of 100 gives 2, so a ratio limit of
  // 2 lets it through, and 300 is the first width refused.
  if (d / e > (vertical ? params_.ratioV : params_.ratioH)) return 2;
  return 0;
}

void STEMHINTER::AddHint(bool vertical, const StemRow& row, bool ghost) {
  StemRow r = row;
  // Negative widths are turned round, so that a pair found from above matches the same pair found
  // from below. Ghost widths -20 and -21 carry a meaning and must stay negative.
  for (int m = 0; m < masters_; ++m)
    if (r.m[m].width < 0 && !(ghost && (r.m[m].width == -20 || r.m[m].width == -21))) r.m[m].Reverse();
  if (glyph_->hints == nullptr) glyph_->hints = new GLYPHHINTS(masters_);
  // Both sweeps of Pair can find the same stem; the second find ends here.
  if (glyph_->hints->FindHint(vertical ? 2 : 1, r.m) >= 0) return;
  (vertical ? glyph_->hints->Vertical() : glyph_->hints->Horizontal()).Append(r.m);
  (vertical ? stemsV_ : stemsH_).push_back(r);
}

// Group positions exist only for the hinted master. With one master they are used directly, so
// edges at 100 and 180 give a width of 80; with more, each master's row is read from the on-curve
// points of the two groups' nodes.
void STEMHINTER::AddStem(const std::vector<EDGEGROUP>& g, int i, int j, bool vertical) {
  StemRow row;
  if (masters_ == 1) {
    row.m[0].position = static_cast<int16_t>(g[i].position);
    row.m[0].width = static_cast<int16_t>(g[j].position - g[i].position);
  } else {
    for (int m = 0; m < masters_; ++m) {
      const SPOINT a = OnCurve(g[i].node, m), b = OnCurve(g[j].node, m);
      row.m[m].position = vertical ? a.x : a.y;
      row.m[m].width = static_cast<int16_t>(vertical ? b.x - a.x : b.y - a.y);
    }
  }
  AddHint(vertical, row, false);
}

// Needs the groups sorted by position. The upward sweep starts stems only from groups running like
// the lowest one, the downward sweep from those running like the highest. With a minimum of 30 and
// facing edges at 0, 20 and 80, the pair 0/20 is too thin, so 0 is tried with 80. A sweep ends at
// the first group without a partner ahead.
void STEMHINTER::Pair(std::vector<EDGEGROUP>& g, bool vertical) {
  const int count = static_cast<int>(g.size());
  int i = 0, j = NextPartner(g, 0, 0);
  while (i < count - 1 && j >= 0) {
    const int c = Classify(g, i, j, vertical);
    if (c == 0) AddStem(g, i, j, vertical);
    if (c == 1) {
      j = NextPartner(g, i, j);
    } else {
      i = NextSame(g, i);
      j = NextPartner(g, i, i);
    }
  }
  i = count - 1;
  j = PrevPartner(g, i, i);
  while (i > 0 && j >= 0) {
    const int c = Classify(g, i, j, vertical);
    if (c == 0) AddStem(g, i, j, vertical);
    if (c == 1) {
      j = PrevPartner(g, i, j);
    } else {
      i = PrevSame(g, i);
      j = PrevPartner(g, i, i);
    }
  }
}

// The joint at node `joint` (the end of curve prevCurve, the start of
// nextCurve) is a smooth extreme point with an exactly vertical or
// horizontal tangent.
bool STEMHINTER::Tangent(int prevCurve, int joint, int nextCurve) const {
  const NODE* a = glyph_->GetNode(prevCurve);
  const NODE* b = glyph_->GetNode(nextCurve);
  if (a == nullptr || b == nullptr || !a->IsCurve() || !b->IsCurve()) return false;
  (void)joint;
  const SPOINT q = *a->PointAt(masters_, master_, 0);
  const SPOINT c2 = *a->PointAt(masters_, master_, 2);  // before the joint
  const SPOINT c1 = *b->PointAt(masters_, master_, 1);  // after the joint
  const SPOINT u = SPOINT::Difference(q, c2), v = SPOINT::Difference(c1, q);
  if (!u.IsParallel(v)) return false;
  // The line from control to control across the joint must have exactly one zero component. With
  // both zero the controls coincide and there is no direction to judge.
  const SPOINT t = SPOINT::Difference(c1, c2);
  if (t.x != 0 && t.y != 0) return false;
  if (t.x == 0 && t.y == 0) return false;
  const SPOINT far1 = *a->PointAt(masters_, master_, 1);
  const SPOINT far2 = *b->PointAt(masters_, master_, 2);
  // Both far controls on the same side of the joint across the tangent.
  if (t.x == 0) return Sign(far1.x - q.x) != 0 && Sign(far1.x - q.x) == Sign(far2.x - q.x);
  return Sign(far1.y - q.y) != 0 && Sign(far1.y - q.y) == Sign(far2.y - q.y);
}

void STEMHINTER::Run(int unitsPerEm) {
  // A missing em size counts as 1000. The tolerance and limits scale with it: at 2048 the
  // tolerance is 24 and a limit of 20 becomes 40.
  const int em = unitsPerEm > 0 ? unitsPerEm : 1000;
  tolerance_ = em * 12 / 1000;
  auto threshold = [em](int32_t v) { return static_cast<int32_t>(std::trunc(em / 1000.0 * v)); };
  minEdgeH_ = threshold(params_.minEdgeH);
  minEdgeV_ = threshold(params_.minEdgeV);
  minStemH_ = threshold(params_.minStemH);
  minStemV_ = threshold(params_.minStemV);
  maxStemH_ = threshold(params_.maxStemH);
  maxStemV_ = threshold(params_.maxStemV);
  if (EnginePrefs().replaceExistingHints != 0 && glyph_->hints != nullptr) {
    glyph_->hints->Horizontal().RemoveAll();
    glyph_->hints->Vertical().RemoveAll();
    glyph_->hints->DropLinks();
    glyph_->hints->ClearReplacement();
  }
  const int count = glyph_->Count();
  if (count == 0) return;
  // The glyph's own bottom and top act as zones after the font's, with extents 1 and -1 so that
  // the ghost step tells them apart. They must be in place before the walk, which stores their
  // indices.
  zones_.push_back({static_cast<int16_t>(box_[1]), 1});
  zones_.push_back({static_cast<int16_t>(box_[3]), -1});
  const int bottomZone = static_cast<int>(zones_.size()) - 2, topZone = bottomZone + 1;
  if (glyph_->hints != nullptr) {
    DYNARRAY<HINT> rowsH(16, true), rowsV(16, true);
    glyph_->hints->CollectStems(glyph_, &rowsH, &rowsV, nullptr, false);
    auto take = [this](const DYNARRAY<HINT>& rows, std::vector<StemRow>* out) {
      for (int i = 0; i < rows.Count(); ++i) {
        StemRow r;
        for (int m = 0; m < masters_; ++m) r.m[m] = rows.At(i)[m];
        out->push_back(r);
      }
    };
    take(rowsH, &stemsH_);
    take(rowsV, &stemsV_);
  }

  // The walk: P the node's on-curve point, Q the previous one.
  int start = -1;
  SPOINT q, startPoint;
  int prevType = 0;
  // Adds the side from the last point back to the contour's start. A move with nothing after it
  // has no such side, and a contour already closed on its start gives equal points, which
  // AddSegment ignores.
  auto closeContour = [&](int end) {
    if (start < 0 || end - start <= 1) return;
    AddSegment(q, startPoint, start, prevType == kNodeOffCurve ? 2 : 0, 0);
  };
  for (int i = 0; i < count; ++i) {
    const NODE* n = glyph_->GetNode(i);
    if (n == nullptr || n->PointCount() == 0) continue;
    const SPOINT p = Point(i, 0);
    if (!n->IsOffCurve()) {
      // Points at the box edge are noted whether or not their segment is flat, so a round top with
      // an on-curve extreme can get a ghost as well.
      if (p.y == box_[1]) zoneTouches_.emplace_back(i, bottomZone);
      if (p.y == box_[3]) zoneTouches_.emplace_back(i, topZone);
    }
    if (n->IsMove()) {
      closeContour(i);
      if (n->header & kNodeFlag) {
        // A flagged contour is passed over.
        start = -1;
        int k = i + 1;
        while (k < count && glyph_->GetNode(k) != nullptr && !glyph_->GetNode(k)->IsMove()) ++k;
        // Stops one short of the next move, since the loop's own increment then lands on it.
        i = k - 1;
        prevType = 0;
        continue;
      }
      start = i;
      startPoint = p;
      q = p;
      prevType = kNodeMove;
      continue;
    }
    if (start < 0) continue;
    if (n->IsLine()) {
      AddSegment(q, p, i, prevType == kNodeOffCurve ? 2 : 0, 0);
    } else if (n->IsCurve()) {
      const bool t1 = i - 1 >= start && Tangent(i - 1, i - 1, i);
      int next = i + 1;
      if (next >= count || glyph_->GetNode(next) == nullptr || glyph_->GetNode(next)->IsMove()) {
        // The contour's end: its first curve after the move when it closes
        // on its start point.
        next = p == startPoint ? start + 1 : -1;
      }
      const bool t2 = next > start && next < count && Tangent(i, i, next);
      // A curve gives two segments, from its start to the first control and from the second
      // control to its end. The first belongs to the node before, where its on-curve point is.
      AddSegment(q, Point(i, 1), i - 1, 1, t1 ? 1 : 0);
      AddSegment(Point(i, 2), p, i, 2, t2 ? 1 : 0);
    } else if (n->IsOffCurve()) {
      AddSegment(q, p, i, 1, 0);
    }
    q = p;
    prevType = n->Type();
  }
  // No move follows the last contour, so it is closed here.
  closeContour(count);

  auto drop = [](std::vector<EDGEGROUP>* g, int32_t minimum) {
    // Groups under one unit are dropped whatever the minimum: a stem test
    // would divide by their length.
    g->erase(std::remove_if(g->begin(), g->end(),
                            [minimum](const EDGEGROUP& e) {
                              return std::abs(e.length) < std::max(minimum, 1);
                            }),
             g->end());
    std::stable_sort(g->begin(), g->end(), [](const EDGEGROUP& a, const EDGEGROUP& b) { return a.position < b.position; });
  };
  // Pair relies on both effects of drop: no group with length zero, and ascending positions.
  drop(&groupsV_, minEdgeV_);
  drop(&groupsH_, minEdgeH_);
  Pair(groupsV_, true);
  Pair(groupsH_, false);

  // Ghosts at flat edges in zones that no horizontal stem has as an edge.
  for (const auto& [node, zone] : zoneTouches_) {
    const int16_t y = OnCurve(node, master_).y;
    bool edge = false;
    for (const StemRow& s : stemsH_)
      if (s.m[master_].position == y || s.m[master_].position + s.m[master_].width == y) edge = true;
    if (edge) continue;
    StemRow row;
    // A top ghost is {y, -20} and a bottom ghost {y + 21, -21}. At height 0 the bottom one is {21,
    // -21}, whose sum is 0 again, so the edge test above finds it and further touches at that
    // height add no second ghost.
    const bool top = zones_[static_cast<size_t>(zone)].extent < 1;
    for (int m = 0; m < masters_; ++m) {
      const int16_t my = OnCurve(node, m).y;
      row.m[m] = top ? HINT{my, -20} : HINT{static_cast<int16_t>(my + 21), -21};
    }
    AddHint(false, row, true);
  }
  if (glyph_->hints != nullptr) glyph_->hints->DropEmptyLinks();
}

}  // namespace

// Answers 0 when the hinter ran, 1 when the glyph has too many nodes and is left alone, and -1 for
// a null glyph or a failed run.
int AutoHintGlyphStems(GLYPH* glyph, int master, const HINTZONE* zones, int zoneCount, int unitsPerEm,
                       const AUTOHINTPARAMS& params) {
  if (glyph == nullptr) return -1;
  if (glyph->Count() > kStemHinterNodeLimit) return 1;
  // The hinter must work on the glyph passed to the callback, which need not be the caller's own.
  const int formed = HintOnPostScriptForm(glyph, master, [&](GLYPH* work) {
    STEMHINTER hinter(work, master, zones, zoneCount, params);
    hinter.Run(unitsPerEm);
    return 0;
  });
  // Overlaps are settled once, on the glyph's own outline (a converted
  // form's replacement program would be dropped with it).
  if (glyph->HintsOverlap()) FixHintOverlaps(glyph);
  glyph->UpdateHintStatus();
  return formed == 0 ? 0 : -1;
}

}  // namespace eng
