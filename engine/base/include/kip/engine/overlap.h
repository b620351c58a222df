// Overlap removal: segment links and the outline collector that keeps an
// outline as links, the one-based work lists and event heaps, the sweep key,
// and the OVERLAP iterator, which cuts one master's contours into straight
// edges, splits them at every crossing with a left-to-right sweep, re-joins
// them into contours that no longer cross, keeps or drops each contour by a
// fill rule and replays the result as curves (src/overlap_sweep.cpp).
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
// kErrListFull (10005) when a list would pass its largest size,
// kErrDegenerate (10006) for a point outside the sweep key's exact range,
// kErrOverlapUnpaired (10007) when the edges at a vertex cannot be paired
// and kErrOverlapSweep (10008) when the sweep does not finish its edges.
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
  // An assignment (the entries are trivially copyable): a pointer entry is
  // one store, where a block copy is a checked call under AddressSanitizer.
  void Add(const T& value) {
    Grow();
    items_[count_] = value;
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

class OVERLAP;
struct OLEDGE;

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
  // Cuts the segment into straight edges of the engine's sweep.  position
  // bit 0: the first link of its contour; bit 1: the last.  Throws
  // kErrDegenerate, before making any edge, for a point outside the sweep's
  // range.
  virtual void Decompose(int position, OVERLAP* engine) = 0;
  // Replays the part of the segment that a result edge covers (its t0 to t1,
  // ends snapped to the edge's points).
  virtual void EmitPiece(CONTOUR_ITERATOR* it, const OLEDGE* edge) const = 0;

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
  void Decompose(int position, OVERLAP* engine) override;
  // VectorTo with the edge's points halved.
  void EmitPiece(CONTOUR_ITERATOR* it, const OLEDGE* edge) const override;
};

class CURVELINK final : public LINK, public CURVE {
 public:
  explicit CURVELINK(const CURVE& c) : CURVE(c) {}
  const IPOINT* StartPoint() const override { return &p0; }
  const IPOINT* EndPoint() const override { return &p3; }
  // CurveTo with all four points halved.
  void Emit(CONTOUR_ITERATOR* it) const override;
  // Flattened (40 steps) into one edge per flattened piece.
  void Decompose(int position, OVERLAP* engine) override;
  // CurveTo of the sub-curve t0..t1, halved.
  void EmitPiece(CONTOUR_ITERATOR* it, const OLEDGE* edge) const override;
};

class SPLINELINK final : public LINK, public SHORTSPLINE {
 public:
  SPLINELINK(const SHORTSPLINE& s, int flag) : SHORTSPLINE(s), endsOnCurve(flag) {}
  const IPOINT* StartPoint() const override { return &p0; }
  const IPOINT* EndPoint() const override { return &p2; }
  // SplineTo with the stored (doubled) spline and flag.
  void Emit(CONTOUR_ITERATOR* it) const override;
  // Raised to its cubic form, then cut as a CURVELINK.
  void Decompose(int position, OVERLAP* engine) override;
  // SplineTo of the piece t0..t1 (doubled) with the link's flag.
  void EmitPiece(CONTOUR_ITERATOR* it, const OLEDGE* edge) const override;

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

  // Exchanges the ends, t0 and t1, the pending bits 0x01/0x02 and the
  // contour-end bits 0x04/0x08; toggles kReversed.
  void Reverse();
  // +1 when a lies left of b's direction (above b for b running left to
  // right), -1 right of it, 0 on its line: the side of a.p0, or of a.p1
  // when a.p0 lies on b's line.
  static int Side(const OLEDGE* a, const OLEDGE* b);
};

// One result contour of the sweep.  The area is twice the enclosed area in
// doubled units, summed in 64 bits (a 32-bit sum overflows for contours far
// from the origin).
struct OLCONTOUR {
  enum : uint8_t { kZeroArea = 0x01, kNegative = 0x02, kOrientReversed = 0x04, kDropped = 0x08 };
  OLEDGE* head = nullptr;
  OLCONTOUR* parent = nullptr;
  uint64_t area = 0;
  IRECT box;  // empty until measured
  int32_t winding = 0;
  uint8_t flags = 0;
  uint8_t spare = 0;

  // Box, |area| and the zero-area and negative-orientation flags.
  void Measure();
  // A point just inside the contour beside its leftmost vertex.
  DPOINT TestPoint() const;
  // How many edges a ray from (x, y) toward +x crosses.
  int Crossings(double x, double y) const;
  void ApplyEvenOdd();
  void ApplyNonZero();
  void OrientEvenOdd();
  void OrientNonZero();
  // Reverses the cycle; toggles kNegative and kOrientReversed.
  void Reverse();
  // Joins consecutive edges that continue one piece of one link, and
  // collinear straight edges.
  void MergeEdges();
  // head at the edge where an input contour began, when there is one.
  void ChooseStart();
  // MoveTo (head's start halved), each edge's piece of its link, ClosePath.
  void Emit(CONTOUR_ITERATOR* target) const;
};

// --- OVERLAP ------------------------------------------------------------------------------------

// The overlap remover: a contour iterator that receives one master's
// contours into `input`, then, on Run, computes the boundary of the area
// they cover.  Every contour that crosses another or itself is cut at the
// crossings and re-joined so that no two result contours cross; each result
// contour is kept or dropped by the fill rule and replayed into `kept` or
// `dropped` as pieces of the input's own segments (a curve no crossing
// touches comes back whole).
//
// Calling order: Begin; the contours; End (Run ends an open input itself);
// Run, Subtract or Union once; EmitFirstResult (kept) and EmitSecondResult
// (dropped); a further computation starts with Begin.  Input coordinates
// must lie within +-16383 font units (doubled: +-kSweepKeyMax): a larger
// one makes the run fail with kErrDegenerate before any edge is made, and a
// failure while collecting (an exhausted pool) is answered by the run too:
// the walk that feeds the input never sees an exception.
//
// Run, Subtract and Union answer 0 or the engine error code that stopped
// them.  A failed computation leaves the input as it was (a later Run may try
// again) and the results empty when it failed while writing them, else as
// they were; a successful one consumes the input, and a second computation
// without a new Begin answers kErrRange.  Nothing is printed.
//
// Members are released in the reverse order of their declaration: the
// heaps, the lists, then the result pool and the input pool.
class OVERLAP : public CONTOUR_ITERATOR {
 public:
  enum : int { kEvenOdd = 1, kOrient = 2 };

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

  // flags: kEvenOdd (else nonzero winding), kOrient (outer contours
  // counter-clockwise with y up, holes clockwise).  0 or an error code.
  int Run(int flags);
  // This outline minus the other one (both oriented under the rule of
  // kEvenOdd first).  0 or an error code; the other outline is consumed too.
  int Subtract(OVERLAP& other, int flags);
  // The union of this outline and the other one.
  int Union(OVERLAP& other, int flags);

  void EmitFirstResult(CONTOUR_ITERATOR* it) const { kept.Emit(it); }
  void EmitSecondResult(CONTOUR_ITERATOR* it) const { dropped.Emit(it); }

  // Used by LINK::Decompose: a new edge from a to b (doubled points, a != b)
  // covering t0..t1 of `owner`, oriented left to right and queued.
  void AddInputEdge(const IPOINT& a, const IPOINT& b, double t0, double t1, LINK* owner, uint8_t flags);

  uint32_t ended = 0;
  uint32_t open = 0;
  int32_t sweepKey = 0;
  uint32_t consumed = 0;    // a computation used the input up
  int32_t inputError = 0;  // the first failure while collecting the input
  BLOCKPOOL edgePool;     // the input's links and all edges
  BLOCKPOOL outputPool;   // the links of the two results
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
  // The left-end events of the edges made before the sweep, sorted once
  // (cheaper than sifting each through `events`); the sweep takes from here
  // and from `events` in key order.
  OLARRAY<OLHEAPENTRY> queued;
  int queuedNext = 1;

 private:
  enum class Mode { kRun, kSubtract, kUnion };

  bool Collecting() const { return ended == 0 && open != 0 && inputError == 0; }
  void Check(const IPOINT& p, int scale);
  // Runs one collecting step; a failure (an exhausted pool) is kept for Run
  // to answer instead of escaping into the walk.
  template <typename F>
  void Collect(F&& step) {
    try {
      step();
    } catch (const Error& e) {
      inputError = e.code();
    }
  }
  int Compute(OVERLAP* other, int flags, Mode mode);
  void ClearWork();
  void Prepare();
  void Classify(int flags);
  void Sweep();
  void InsertActive(OLEDGE* e);
  int IntersectPair(int i);
  OLEDGE* SplitEdge(OLEDGE* e, const IPOINT& b);
  void CompactActive();
  void LinkEdges();
  void PairAtVertex();
  void BuildContours();
  void SortByArea();
  void Nest();
  void Output();
  void MergeEdgesFrom(OVERLAP& other);
  void Queue(OLEDGE* e);
  void SortQueued();
  bool HaveEvents() const { return queuedNext <= queued.Count() || !events.IsEmpty(); }
  int32_t NextEventKey() const;
  OLEDGE* PopEvent();
  OLEDGE*& Slot(int i) { return *active.ItemAt(i); }
};

}  // namespace eng
