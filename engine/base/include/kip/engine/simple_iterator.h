// SIMPLE_ITERATOR: the sink of the iterator protocol.  It turns the calls it
// receives back into nodes appended to a target CONTOUR, so conversions are
// chains "walk -> converting iterator -> SIMPLE_ITERATOR".
//
// Every node it appends carries the walked master's point in all masters of
// the target.  While building it tidies the contour:
//   - a LineTo to the current point appends nothing;
//   - with `simplify` (the default) a cubic whose last three points equal the
//     current point appends nothing, and a straight cubic
//     (CURVE::IsStraight) becomes a line node;
//   - ClosePath removes a closing line (or the on-curve node of a closing
//     quadratic piece) that only returns to the start point, unless the
//     contour is flagged (bit 15 of its move node);
//   - an on-curve node at an implied quadratic midpoint that the next piece
//     makes redundant is turned back into the next off-curve node, so a run
//     of quadratic pieces comes out as in a TrueType outline;
//   - joins between cubic segments (and at the start of a closed contour of
//     cubics) whose tangents are parallel are marked smooth (0x1000, or
//     0x3000 when the incoming tangent is horizontal or vertical).
//   - a MoveTo right after an empty unflagged move node reuses that node:
//     the contour then starts at the new point with the new flags.
//
// Nodes already in the target stay; new ones are appended after them.  When
// the target cannot grow it keeps its error state (CONTOUR::Error) and the
// building goes on without the refused nodes; the caller looks at the error
// afterwards.  A null target makes every operation do nothing.
#pragma once

#include <cstdint>

#include "kip/engine/contour.h"
#include "kip/engine/contour_iterator.h"
#include "kip/engine/segments.h"

namespace eng {

class SIMPLE_ITERATOR : public CONTOUR_ITERATOR {
 public:
  SIMPLE_ITERATOR();
  explicit SIMPLE_ITERATOR(CONTOUR* target);

  void Begin() override;
  void MoveTo(const IPOINT* p, int flags) override;
  void SplineTo(const SHORTSPLINE* s, int endsOnCurve) override;
  void CurveTo(const CURVE* c) override;
  void VectorTo(const VECTOR* v) override;
  void LineTo(const IPOINT* p) override;
  // flags non-zero in the low 16 bits: an on-curve (line) node, else an
  // off-curve node; appended even at the current point.
  void PointTo(const IPOINT* p, int flags) override;
  void ClosePath() override;
  void End() override;
  // Attaches a target: its buffer is made at least 4096 bytes large and the
  // building state starts afresh (nodes already in it stay).
  virtual void SetContour(CONTOUR* c);

  // The last node this iterator appended, or null (the pointer is valid
  // until the target next changes).
  NODE* LastNode() const;

  CONTOUR* target = nullptr;  // not owned
  IPOINT current;             // end point of the last appended segment
  IPOINT start;               // start point of the contour being built
  uint16_t lastKind = kNodeMove;
  uint16_t moveHeader = kNodeMove;
  int lastIndex = -1;  // node index of the last appended node in target, or -1
  int simplify = 1;
  int moveIndex = 0;       // node index of the current contour's move node
  int impliedEnd = 0;      // the last SplineTo ended at an implied midpoint
  SHORTSPLINE lastSpline;  // doubled coordinates

 private:
  // Appends a node of `header` whose point k is pts[k] in every master;
  // answers its index, or -1 when the target refused it.
  int Append(int header, const IPOINT* pts, int points);
  // Marks `node` (and `also`, when given) smooth when the tangents a (in)
  // and b (out) are parallel.
  static void MarkJoin(const SPOINT& a, const SPOINT& b, NODE* node, NODE* also);
};

}  // namespace eng
