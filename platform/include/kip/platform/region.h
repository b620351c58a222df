// The fill region of a path: the editor's own scan converter.
//
// Building a region collects the path's edges in whole device pixels (curves
// cut into chords by BezierSubdivide), sweeps them scanline by scanline under
// the even-odd or the non-zero winding rule, and writes a run-length record:
// each scanline lists only the x positions where coverage changes from the
// recorded scanline above (taken in pairs, the pixels from the first of a
// pair up to the second are inverted from that scanline down to the
// record's bottom).  Records larger than 20,000 bytes (counted as the
// 16-bit record they stand for) are coarsened by merging scanlines, then the
// record becomes a QRegion.
//
// Work is limited to a clip box: edges above or below it are dropped, edges
// crossing it are cut, x positions are clamped into it.  Sizes, counts and
// edge indices are 32-bit (nothing here is stored), so large glyphs never
// wrap.  The edge table and the record belong to one build; nothing is
// module-wide.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/platform/coords.h"
#include "kip/platform/path.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

class QRegion;

namespace kip {

// Records above this many bytes are coarsened.
constexpr uint32_t kRegionRecordLimit = 20000;

struct RegionScanline {
  int32_t y = 0;
  std::vector<int32_t> xs;  // ascending
};

// A run-length region record; an empty one has no scanlines and all four
// bounds 0.
struct RegionRecord {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  std::vector<RegionScanline> lines;
  // Bytes of the 16-bit record this stands for: an 18-byte head, per
  // scanline its y, its positions and a terminator, and the end terminator.
  uint32_t Size() const;
};

// One edge of the table, in whole pixels with y down.
struct RegionEdge {
  int32_t top = 0;        // first scanline (the upper end)
  int32_t bottom = 0;     // end (exclusive)
  int8_t direction = 0;   // +1 drawn downward, -1 upward
  bool contributing = false;
  int64_t x = 0;          // 16.16 position on the current scanline
  int64_t slope = 0;      // 16.16 change of x per scanline
};

// The edges of one build, limited to a clip box.
class RegionEdgeTable {
 public:
  explicit RegionEdgeTable(const PixelBox& box) : box_(box) {}
  // Adds the edge from p to q (whole pixels); horizontal edges and edges
  // wholly outside the box's top and bottom add nothing.
  void Add(PixelPoint p, PixelPoint q);
  const std::vector<RegionEdge>& edges() const { return edges_; }
  const PixelBox& box() const { return box_; }
  // Sweeps the edges into a record (the table is used up).
  RegionRecord Sweep(uint8_t rule);

 private:
  PixelBox box_;
  std::vector<RegionEdge> edges_;
  int32_t minTop_ = 32767;
  int32_t maxBottom_ = -32767;
};

// The record of a path's fill under rule (1 even-odd, otherwise non-zero
// winding), its points mapped by m (none: as stored), within box.
RegionRecord PathRegionRecord(Obj path, uint8_t rule, const Matrix* m, const PixelBox& box);
// Coarsens until the record is at most kRegionRecordLimit bytes.
void RegionRecordFinish(RegionRecord* record);
// The pixels of a record as a region.
QRegion RegionRecordToRegion(const RegionRecord& record);

}  // namespace kip
