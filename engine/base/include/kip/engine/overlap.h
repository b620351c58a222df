// The records of overlap removal: segment links and the outline collector
// that keeps an outline as links, the one-based work lists and event heaps,
// the sweep key, and the OVERLAP iterator's members, walk forwarding and
// result replay.  The sweep itself (cutting links into edges, finding the
// crossings, building and classifying the result contours) is added to
// OVERLAP with the overlap removal.
//
// Coordinates held by links are doubled (twice the font-unit value), as in
// the iterator protocol, so that midpoints stay integral; replays halve them
// (integer division, truncating toward zero).
//
// Links, collected paths and edges are created in a BLOCKPOOL with
// `new (pool) T(...)` and are never destroyed one by one: they vanish when
// the pool's blocks are freed.
//
// Failures are thrown as ints: kErrPoolExhausted (10001) when a list or a
// pool block cannot be had, kErrPoolRequest (10002) for a pool request
// larger than a block, kErrHeapEmpty (10003) for a read of an empty heap,
// kErrListFull (10005) when a list would pass its largest size, and
// kErrDegenerate (10006) for a point outside the sweep key's exact range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kip/engine/blockpool.h"
#include "kip/engine/contour_iterator.h"
#include "kip/engine/errors.h"
#include "kip/engine/memory.h"
#include "kip/engine/rects.h"
#include "kip/engine/segments.h"

namespace eng {

// --- the sweep key -----------------------------------------------------------------

// The largest doubled coordinate the key orders exactly (font units from
// -16384 to 16383).
inline constexpr int32_t kSweepKeyMin = -32768;
inline constexpr int32_t kSweepKeyMax = 32767;

// (x << 16) | (y + 0x8000) as a signed 32-bit value: orders doubled points by
// x, then by y, while both lie within kSweepKeyMin .. kSweepKeyMax.  Outside
// that range the two halves overlap and different points can share a key.
constexpr int32_t SweepKey(const IPOINT& p) {
  return static_cast<int32_t>((static_cast<uint32_t>(p.x) << 16) | static_cast<uint32_t>(p.y + 0x8000));
}
constexpr bool SweepKeyExact(const IPOINT& p) {
  return p.x >= kSweepKeyMin && p.x <= kSweepKeyMax && p.y >= kSweepKeyMin && p.y <= kSweepKeyMax;
}

// --- one-based lists and heaps -----------------------------------------------------------

// A one-based growable array: entry 0 is never used (it reads zero), Add
// writes from entry 1 on.  Storage grows by 1024 entries, up to the largest
// count whose byte size fits 32 bits; new storage is zero-filled.  Elements
// are plain bytes moved with block copies.
template <typename T>
class OLARRAY {
  static_assert(std::is_trivially_copyable_v<T>, "entries move with block copies");

 public:
  static constexpr int kGrowth = 1024;

  OLARRAY() = default;
  ~OLARRAY() { RemoveAll(); }
  OLARRAY(const OLARRAY&) = delete;
  OLARRAY& operator=(const OLARRAY&) = delete;

  // The largest number of entries (0xFFFFFFFF / entry bytes, as a signed count).
  static constexpr int Limit() {
    constexpr uint64_t n = 0xFFFFFFFFull / sizeof(T);
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
  }

  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  // Frees the entries; count and capacity 0.
  void RemoveAll() {
    MemFree(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
  }
  // Forgets entries beyond n (0 .. count), keeping the storage.
  void SetCount(int n) {
    if (n < 0 || n > count_) Throw(kErrRange);
    count_ = n;
  }
  // One more entry (zero-filled unless reused after SetCount).  Throws
  // kErrListFull at the limit and kErrPoolExhausted when the storage cannot
  // grow; the list is unchanged then.
  void Grow() {
    if (count_ + 1 >= capacity_) {
      constexpr int limit = Limit();
      if (capacity_ >= limit) Throw(kErrListFull);
      const int capacity = capacity_ > limit - kGrowth ? limit : capacity_ + kGrowth;
      size_t bytes = 0;
      if (!BlockBytes(capacity, sizeof(T), &bytes)) Throw(kErrPoolExhausted);
      void* block = MemRealloc(items_, bytes);
      if (block == nullptr) Throw(kErrPoolExhausted);
      items_ = static_cast<T*>(block);
      std::memset(static_cast<void*>(items_ + capacity_), 0, static_cast<size_t>(capacity - capacity_) * sizeof(T));
      std::memset(static_cast<void*>(items_), 0, sizeof(T));
      capacity_ = capacity;
    }
    ++count_;
  }
  void Add(const T& value) {
    Grow();
    std::memcpy(static_cast<void*>(items_ + count_), static_cast<const void*>(&value), sizeof(T));
  }
  // Entry i, 0 .. count (0 is the unused entry); throws kErrRange outside.
  T* ItemAt(int i) {
    if (i < 0 || i > count_ || items_ == nullptr) Throw(kErrRange);
    return items_ + i;
  }
  const T* ItemAt(int i) const {
    if (i < 0 || i > count_ || items_ == nullptr) Throw(kErrRange);
    return items_ + i;
  }

 private:
  int count_ = 0;
  T* items_ = nullptr;
  int capacity_ = 0;
};

struct OLHEAPENTRY {
  int32_t key = 0;
  void* data = nullptr;
};

// A min-heap of (key, data) in a one-based OLARRAY: entry 1 holds the
// smallest key; the parent of entry i is entry i / 2.  Among equal keys the
// order is not specified.
class OLHEAP {
 public:
  int Count() const { return entries_.Count(); }
  bool IsEmpty() const { return entries_.Count() == 0; }
  void RemoveAll() { entries_.RemoveAll(); }
  // Adds an entry and sifts it up while its key is smaller than its
  // parent's.
  void Insert(int32_t key, void* data);
  // Insert under the sweep key of a doubled point; a point outside the key's
  // exact range throws kErrDegenerate (its key could alias another point's).
  void InsertAtPoint(const IPOINT& p, void* data);
  // The smallest key; kErrHeapEmpty when empty.
  int32_t TopKey() const;
  // Removes the entry with the smallest key and answers its data;
  // kErrHeapEmpty when empty.
  void* Pop();
  const OLHEAPENTRY& EntryAt(int i) const { return *entries_.ItemAt(i); }

 private:
  OLARRAY<OLHEAPENTRY> entries_;
};

// --- links ---------------------------------------------------------------------------------

// The base of every record placed in a pool: `new (pool) T(...)`.
struct OVERLAPOBJ {
  static void* operator new(size_t size, BLOCKPOOL& pool) {
    static_assert(alignof(std::max_align_t) >= BLOCKPOOL::kAlign);
    return pool.Alloc(static_cast<uint32_t>(size));
  }
  // Called only when a constructor throws: pool memory goes with the pool.
  static void operator delete(void*, BLOCKPOOL&) {}
};

// One segment of a collected outline, in doubled coordinates.
class LINK : public OVERLAPOBJ {
 public:
  LINK() = default;
  virtual const IPOINT* StartPoint() const = 0;
  virtual const IPOINT* EndPoint() const = 0;
  // Replays the segment into an iterator (halving straight and cubic points).
  virtual void Emit(CONTOUR_ITERATOR* it) const = 0;

  LINK* next = nullptr;  // the following link of the same contour

 protected:
  ~LINK() = default;  // never deleted: links live in pools
};

class VECTORLINK final : public LINK, public VECTOR {
 public:
  VECTORLINK(const IPOINT& a, const IPOINT& b) : VECTOR(a, b) {}
  const IPOINT* StartPoint() const override { return &p0; }
  const IPOINT* EndPoint() const override { return &p1; }
  // VectorTo with both points halved, only when the link has a next link:
  // the last straight link of a contour is the closing line, which the
  // target's ClosePath draws.
  void Emit(CONTOUR_ITERATOR* it) const override;
};

class CURVELINK final : public LINK, public CURVE {
 public:
  explicit CURVELINK(const CURVE& c) : CURVE(c) {}
  const IPOINT* StartPoint() const override { return &p0; }
  const IPOINT* EndPoint() const override { return &p3; }
  // CurveTo with all four points halved.
  void Emit(CONTOUR_ITERATOR* it) const override;
};

class SPLINELINK final : public LINK, public SHORTSPLINE {
 public:
  SPLINELINK(const SHORTSPLINE& s, int flag) : SHORTSPLINE(s), endsOnCurve(flag) {}
  const IPOINT* StartPoint() const override { return &p0; }
  const IPOINT* EndPoint() const override { return &p2; }
  // SplineTo with the stored (doubled) spline and flag.
  void Emit(CONTOUR_ITERATOR* it) const override;

  int32_t endsOnCurve;
};

// One collected contour: its links in drawing order once closed.
struct OLPATH : OVERLAPOBJ {
  OLPATH* nextPath = nullptr;
  LINK* links = nullptr;
};

// The outline collector: a contour iterator that keeps every segment it
// receives as a link in its pool, one list per contour.  Zero-length
// straight segments are dropped; cubics whose control points lie on the line
// through their ends, and tiny or collinear quadratic pieces, become
// straight links.  While a contour is collected its links are held newest
// first (reversed by ClosePath), and the paths newest first (reversed by End).
class OLGLYPH : public CONTOUR_ITERATOR {
 public:
  explicit OLGLYPH(BLOCKPOOL* linkPool) : pool(linkPool) {}

  void Begin() override { paths = nullptr; }
  void MoveTo(const IPOINT* p, int flags) override;
  void SplineTo(const SHORTSPLINE* s, int endsOnCurve) override;
  void CurveTo(const CURVE* c) override;
  void VectorTo(const VECTOR* v) override;
  void LineTo(const IPOINT* p) override;
  void ClosePath() override;
  void End() override;

  // A straight link from the current end (or the contour start) to the
  // doubled point q; nothing when they are equal or no contour is open.
  void AddLine(const IPOINT& q);
  // Replays the outline: Begin; per path with links MoveTo (the first
  // link's start halved, flags 0), every link's Emit, ClosePath; End.
  void Emit(CONTOUR_ITERATOR* target) const;
  int PathCount() const;

  OLPATH* paths = nullptr;
  BLOCKPOOL* pool;  // not owned
  IPOINT start;     // doubled start of the contour being collected

 private:
  void AddLink(LINK* link);
};

// --- records of the sweep ---------------------------------------------------------------------

// One straight piece of an input segment, oriented left to right.
struct OLEDGE : OVERLAPOBJ {
  enum : uint8_t {
    kLeftPending = 0x01,
    kRightPending = 0x02,
    kBeginsContour = 0x04,
    kEndsContour = 0x08,
    kCurvePiece = 0x10,
    kReversed = 0x20,
    kVisited = 0x40,
    kSplinePiece = 0x80,
  };
  IPOINT p0;
  IPOINT p1;
  double t0 = 0.0;
  double t1 = 0.0;
  LINK* owner = nullptr;
  OLEDGE* next = nullptr;
  int32_t slot = 0;
  uint8_t flags = 0;
  uint8_t spare = 0;
};

// One result contour of the sweep.
struct OLCONTOUR {
  OLEDGE* head = nullptr;
  OLCONTOUR* parent = nullptr;
  uint32_t area = 0;
  IRECT box;  // empty until measured
  int32_t winding = 0;
  uint8_t flags = 0;
  uint8_t spare = 0;
};

// --- OVERLAP ------------------------------------------------------------------------------------

// The overlap remover as far as its storage and collection go: it receives
// one master's contours through the walk protocol into `input` and replays
// its two result outlines.  Members are released in the reverse order of
// their declaration: the heaps, the lists, then the result pool and the
// input pool.
class OVERLAP : public CONTOUR_ITERATOR {
 public:
  OVERLAP() = default;
  ~OVERLAP() override = default;
  OVERLAP(const OVERLAP&) = delete;
  OVERLAP& operator=(const OVERLAP&) = delete;

  // Frees both pools and empties the input and both results (so nothing
  // keeps pointers into the freed blocks); then input's Begin.
  void Begin() override;
  // Ignored after End; otherwise to input, and a contour is open.
  void MoveTo(const IPOINT* p, int flags) override;
  // Forwarded to input while a contour is open and End was not received.
  void SplineTo(const SHORTSPLINE* s, int endsOnCurve) override;
  void CurveTo(const CURVE* c) override;
  void VectorTo(const VECTOR* v) override;
  void LineTo(const IPOINT* p) override;
  void ClosePath() override;
  // Closes an open contour, ends the input; later input is ignored.
  void End() override;

  void EmitFirstResult(CONTOUR_ITERATOR* it) const { kept.Emit(it); }
  void EmitSecondResult(CONTOUR_ITERATOR* it) const { dropped.Emit(it); }

  uint32_t ended = 0;
  uint32_t open = 0;
  int32_t sweepKey = 0;
  BLOCKPOOL edgePool;    // the input's links and all edges
  BLOCKPOOL outputPool;  // the links of the two results
  OLGLYPH input{&edgePool};
  OLGLYPH kept{&outputPool};
  OLGLYPH dropped{&outputPool};
  OLARRAY<OLEDGE*> active;
  OLARRAY<OLEDGE*> toInsert;
  OLARRAY<OLEDGE*> edges;
  OLARRAY<OLCONTOUR> contours;
  OLARRAY<OLCONTOUR*> sorted;
  OLHEAP events;
  OLHEAP finished;

 private:
  bool Collecting() const { return ended == 0 && open != 0; }
};

}  // namespace eng
