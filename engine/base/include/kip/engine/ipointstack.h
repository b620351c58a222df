// IPOINTSTACK: the point list of the quadratic-to-cubic conversion: an
// IPOINT and a growable list of points.  The list starts with room for 256
// points and grows by 256 up to 0xFFFFFFFF / 8 points; growth that cannot
// be had throws eng::Error kErrPoolExhausted (10001), the size limit
// kErrPointStackFull (10004); the list is unchanged then.
#pragma once

#include <cstdint>

#include "kip/engine/points.h"

namespace eng {

class IPOINTSTACK {
 public:
  static constexpr int kGrowth = 256;
  static constexpr int64_t kLimit = 0xFFFFFFFFll / 8;

  // The point cleared, room for 256 points (kErrPoolExhausted when it
  // cannot be had).
  IPOINTSTACK();
  ~IPOINTSTACK();
  IPOINTSTACK(const IPOINTSTACK&) = delete;
  IPOINTSTACK& operator=(const IPOINTSTACK&) = delete;

  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  void Push(const IPOINT& p);
  // Point i (0 .. count - 1); kErrRange outside.
  const IPOINT& At(int i) const;
  void Clear() { count_ = 0; }

  IPOINT point;

 private:
  void Grow();

  int count_ = 0;
  int capacity_ = 0;
  IPOINT* data_ = nullptr;
};

}  // namespace eng
