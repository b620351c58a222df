// The scan converter behind path regions, clips and point-in-fill tests.
#include "kip/platform/region.h"

#include <QRect>
#include <QRegion>
#include <algorithm>

#include "kip/platform/coords.h"

namespace kip {

namespace {

// Truncating (toward zero) a * b / c for the cut of an edge at the box;
// every value is a whole pixel, the product is taken in 64 bits.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) { return static_cast<int32_t>(a * b / c); }

// Inserts x into an ascending list, or removes it when it is there already.
void ToggleIn(std::vector<int32_t>* xs, int32_t x) {
  const auto at = std::lower_bound(xs->begin(), xs->end(), x);
  if (at != xs->end() && *at == x) {
    xs->erase(at);
  } else {
    xs->insert(at, x);
  }
}

void ComputeBounds(RegionRecord* r) {
  if (r->lines.empty()) {
    r->left = r->top = r->right = r->bottom = 0;
    return;
  }
  r->top = r->lines.front().y;
  r->bottom = r->lines.back().y;
  r->left = INT32_MAX;
  r->right = INT32_MIN;
  for (const RegionScanline& line : r->lines) {
    r->left = std::min(r->left, line.xs.front());
    r->right = std::max(r->right, line.xs.back());
  }
}

// Merges groups of k scanlines into one at the y of the first, each list the
// exclusive-or of the members'.
void Coarsen(RegionRecord* r, uint32_t k) {
  std::vector<RegionScanline> merged;
  for (size_t i = 0; i < r->lines.size(); i += k) {
    RegionScanline line{r->lines[i].y, {}};
    const size_t end = std::min(r->lines.size(), i + k);
    for (size_t j = i; j < end; ++j)
      for (int32_t x : r->lines[j].xs) ToggleIn(&line.xs, x);
    if (!line.xs.empty()) merged.push_back(std::move(line));
  }
  r->lines = std::move(merged);
}

// Walks a path into the edge table: points rounded to whole pixels, curves
// cut into chords from their 16.16 start.
struct EdgeCollector : PathSink {
  RegionEdgeTable* table;
  FixPoint cur{}, start{};
  PixelPoint curPx{}, startPx{};
  bool pending = false;

  explicit EdgeCollector(RegionEdgeTable* t) : table(t) {}
  static PixelPoint Px(Fixed x, Fixed y) { return PixelPoint{PixelRound(x), PixelRound(y)}; }

  void Move(Fixed x, Fixed y) override {
    if (pending) Close();
    cur = start = FixPoint{x, y};
    curPx = startPx = Px(x, y);
  }
  void Line(Fixed x, Fixed y) override {
    const PixelPoint p = Px(x, y);
    table->Add(curPx, p);
    cur = FixPoint{x, y};
    curPx = p;
    pending = true;
  }
  void Curve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) override {
    FixPoint chord[64];
    const int n = BezierSubdivide(chord, cur.x, cur.y, x1, y1, x2, y2, x3, y3);
    for (int i = 0; i < n; ++i) {
      const PixelPoint p = Px(chord[i].x, chord[i].y);
      table->Add(curPx, p);
      curPx = p;
    }
    cur = FixPoint{x3, y3};
    curPx = Px(x3, y3);
    pending = true;
  }
  void Close() override {
    if (pending) table->Add(curPx, startPx);
    pending = false;
    cur = start;
    curPx = startPx;
  }
};

}  // namespace

uint32_t RegionRecord::Size() const {
  if (lines.empty()) return 18;
  uint64_t size = 18 + 2;
  for (const RegionScanline& line : lines) size += 4 + 2 * uint64_t{line.xs.size()};
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

void RegionEdgeTable::Add(PixelPoint p, PixelPoint q) {
  if (p.y == q.y) return;
  const bool pLower = p.y > q.y;
  PixelPoint upper = pLower ? q : p;
  PixelPoint lower = pLower ? p : q;
  if (upper.y >= box_.bottom || lower.y <= box_.top) return;
  if (lower.y > box_.bottom) {
    lower.x += MulDiv(upper.x - lower.x, box_.bottom - lower.y, upper.y - lower.y);
    lower.y = box_.bottom;
  }
  if (upper.y < box_.top) {
    upper.x += MulDiv(lower.x - upper.x, box_.top - upper.y, lower.y - upper.y);
    upper.y = box_.top;
  }
  const int64_t dx = int64_t{lower.x} - upper.x;
  const int64_t dy = int64_t{lower.y} - upper.y;
  const int64_t adx = dx < 0 ? -dx : dx;
  RegionEdge e;
  e.top = upper.y;
  e.bottom = lower.y;
  e.direction = pLower ? -1 : 1;
  e.slope = dx * 65536 / dy;
  // A vertical edge starts half a pixel in, an almost horizontal one nearly
  // a whole pixel.
  e.x = int64_t{upper.x} * 65536 + 32768 + (((adx * 65536) / (adx + 1) + 1) >> 1);
  minTop_ = std::min(minTop_, e.top);
  maxBottom_ = std::max(maxBottom_, e.bottom);
  edges_.push_back(e);
}

RegionRecord RegionEdgeTable::Sweep(uint8_t rule) {
  RegionRecord record;
  const bool evenOdd = rule == kEvenOddRule;
  // Pending edges by top; of equal tops the later added comes first.
  std::vector<uint32_t> pending(edges_.size());
  for (size_t i = 0; i < pending.size(); ++i) pending[i] = static_cast<uint32_t>(pending.size() - 1 - i);
  std::stable_sort(pending.begin(), pending.end(),
                   [&](uint32_t a, uint32_t b) { return edges_[a].top < edges_[b].top; });
  size_t nextPending = 0;
  std::vector<uint32_t> active, kept, fresh;
  std::vector<int32_t> xs;
  const auto toggle = [&](int64_t x) {
    ToggleIn(&xs, static_cast<int32_t>(std::clamp<int64_t>(x, box_.left, box_.right)));
  };

  int64_t y = minTop_;
  while (y <= maxBottom_) {
    // Edges starting here join the active list, each before the first
    // active edge at the same or a greater x: of equal positions the later
    // joined comes first.  Merged in one pass, so a million edges starting
    // on one scanline cost a sort, not a million insertions.
    if (nextPending < pending.size() && edges_[pending[nextPending]].top <= y) {
      fresh.clear();
      while (nextPending < pending.size() && edges_[pending[nextPending]].top <= y) fresh.push_back(pending[nextPending++]);
      std::reverse(fresh.begin(), fresh.end());
      const auto byX = [&](uint32_t a, uint32_t b) { return edges_[a].x < edges_[b].x; };
      std::stable_sort(fresh.begin(), fresh.end(), byX);
      kept.resize(active.size() + fresh.size());
      std::merge(fresh.begin(), fresh.end(), active.begin(), active.end(), kept.begin(), byX);
      active.swap(kept);
    }
    int64_t nextY = nextPending < pending.size() ? edges_[pending[nextPending]].top : int64_t{maxBottom_} + 1;
    xs.clear();
    int32_t winding = 0;
    kept.clear();
    for (uint32_t index : active) {
      RegionEdge& e = edges_[index];
      const int64_t xPrev = (e.x - e.slope) >> 16;
      if (y < e.bottom) {
        const int32_t w0 = winding;
        winding += e.direction;
        int64_t xNow = e.x >> 16;
        e.x += e.slope;
        nextY = e.slope != 0 ? y + 1 : std::min<int64_t>(nextY, e.bottom);
        const bool c0 = e.contributing;
        const bool c1 = evenOdd || w0 == 0 || winding == 0;
        e.contributing = c1;
        if (c0 && !c1) xNow = xPrev;
        if (c0 != c1) {
          toggle(xNow);
        } else if (c0 && xPrev != xNow) {
          toggle(xNow);
          toggle(xPrev);
        }
        kept.push_back(index);
      } else if (e.contributing) {
        toggle(xPrev);
      }
    }
    // Back into x order for the next scanline; equal positions keep theirs.
    for (size_t i = 1; i < kept.size(); ++i) {
      const uint32_t moving = kept[i];
      size_t j = i;
      while (j > 0 && edges_[kept[j - 1]].x > edges_[moving].x) {
        kept[j] = kept[j - 1];
        --j;
      }
      kept[j] = moving;
    }
    active.swap(kept);
    if (!xs.empty()) record.lines.push_back(RegionScanline{static_cast<int32_t>(y), xs});
    y = nextY;
  }
  edges_.clear();
  RegionRecordFinish(&record);
  return record;
}

void RegionRecordFinish(RegionRecord* record) {
  ComputeBounds(record);
  // The last scanline always stays a group of its own (merged with the
  // first, it would cancel the whole region); a scanline that alone exceeds
  // the limit cannot be merged away: stop once merging no longer makes the
  // record smaller.
  uint32_t size = record->Size();
  while (size > kRegionRecordLimit && record->lines.size() > 2) {
    const uint32_t k = std::min<uint32_t>((size + 10000) / 20000 + 1, static_cast<uint32_t>(record->lines.size() - 1));
    Coarsen(record, k);
    ComputeBounds(record);
    const uint32_t smaller = record->Size();
    if (smaller >= size) break;
    size = smaller;
  }
}

RegionRecord PathRegionRecord(Obj path, uint8_t rule, const Matrix* m, const PixelBox& box) {
  RegionEdgeTable table(box);
  EdgeCollector collect(&table);
  Send<sel::MPathForAll_t>(path, m, &collect);
  collect.Close();
  return table.Sweep(rule);
}

QRegion RegionRecordToRegion(const RegionRecord& record) {
  // The exclusive-or of the rectangles from each pair of a scanline down to
  // the bottom is, row by row, the parity of the positions seen so far.
  std::vector<QRect> rects;
  std::vector<int32_t> cover;
  for (size_t i = 0; i + 1 < record.lines.size(); ++i) {
    const RegionScanline& line = record.lines[i];
    const size_t paired = line.xs.size() & ~size_t{1};
    for (size_t k = 0; k < paired; ++k) ToggleIn(&cover, line.xs[k]);
    const int32_t y0 = line.y, y1 = record.lines[i + 1].y;
    for (size_t k = 0; k + 1 < cover.size(); k += 2)
      if (cover[k + 1] > cover[k]) rects.emplace_back(cover[k], y0, cover[k + 1] - cover[k], y1 - y0);
  }
  QRegion region;
  if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}

}  // namespace kip
