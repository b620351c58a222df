// Making the contours of several masters compatible for blending: the
// matcher describes every anchor of every master by shape features and its
// place along the contour, pairs the anchors of a reference master with
// those of the others, and inserts points wherever a master lacks a
// partner, so that all masters end with equal triple counts in matching
// order.  When it cannot work the caller equalises by length instead.
//
// Fractions are places along a contour as a share of its flattened length:
// 16-bit, 0 at the first anchor, 0xFFFF for the full length.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/model/path_select.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr int kMaxMasters = 16;

// The path flattened by PortPathFlatten (untransformed), its walking
// position at the first point.
PortPolyline PathFlatten(Obj path);
// Back to the first point.
void PolylineRewind(PortPolyline* p);
// The fraction (Fixed, 0 .. 1.0) of the vertex nearest (x, y), found by
// walking forward from the current position.
Fixed PolylineFractionAt(PortPolyline* p, Fixed x, Fixed y);
// The point at that fraction of the length (the walk restarts from the
// first vertex when the fraction lies behind the current position).
void PolylinePointAtFraction(PortPolyline* p, Fixed fraction, FixPoint* out);
// 1 right-above, 2 left-above, 3 left-below, 4 right-below the centre.
int PointQuadrant(Fixed cx, Fixed cy, Fixed x, Fixed y);

// One slot entry of one master.  Descriptor and fraction are indexed by the
// master's own triple number, score, match and the fraction of a point to
// insert by slot.
struct MatchEntry {
  uint32_t descriptor = 0;
  uint16_t score = 0;
  uint16_t match = 0;      // the master's triple in this slot; 0 = none (slot 0: triple 0)
  uint16_t fraction = 0;
  uint16_t insertAt = 0;   // where a point is to be inserted into an empty slot
};
struct MatchSlot {
  MatchEntry master[kMaxMasters];
};

constexpr uint32_t kMatchInsertedSlot = 0x40000000u;  // reference only: a slot made for an extra triple
constexpr uint32_t kMatchTaken = 0x80000000u;
constexpr int kMatchFeatures = 21;

struct MatchRec {
  int32_t count = 0;
  int32_t slots = 0;
  int32_t ref = 0;
  int32_t window = 9;
  int32_t bestRejected = 0;
  int32_t threshold = 0;
  int32_t step = 0;
  int32_t tol = 0;
  PortPolyline polylines[kMaxMasters];
  Obj contours[kMaxMasters] = {};
  bool changed[kMaxMasters] = {};
  FixRect boxes[kMaxMasters] = {};
  int32_t triples[kMaxMasters] = {};
  int32_t weights[kMatchFeatures] = {};
  std::vector<MatchSlot> table;
  MatchEntry& At(int32_t index, int32_t m);
};

// Points are inserted into the contours (one per master, CubicPaths) so
// that they match (masters with equal triple counts already do and are left
// alone); each character (list parallel to the contours, may be
// null) whose contour changed is announced to its document manager.  False
// without any change of point count when the matcher cannot work: more than
// 16 masters, a contour of fewer than two triples, mixed open and closed
// contours, or start points of closed contours that cannot be brought into
// one quadrant of their boxes (those start points stay moved).  A contour
// too long to measure raises 11500.
bool MatchMasterContours(Obj contours, Obj characters);
// Inserts points into two contours at the places of each other's anchors,
// by fraction of length, until their triple counts are equal (n + m - 2
// each, n + m - 1 when one has a single triple).  Nothing for composites,
// empty contours or equal counts; 11500 for a contour too long to measure.
void ContoursEqualizeByLength(Obj a, Obj b);

// The matcher's steps.
bool MatchSetup(MatchRec* rec);
void MatchWeighFeatures(MatchRec* rec);
void MatchPass(MatchRec* rec);
int32_t MatchScore(const MatchRec& rec, uint32_t reference, uint32_t candidate, int32_t dd, int32_t ahead);
int32_t MatchPrevSlot(MatchRec* rec, int32_t slot, int32_t m);
int32_t MatchNextSlot(MatchRec* rec, int32_t slot, int32_t m);
// A new slot s for master m's extra triple: every master but m gets an
// empty place there (a point is inserted for it at the interpolated
// fraction), the reference at the given fraction.
void MatchInsertSlot(MatchRec* rec, int32_t slot, int32_t m, uint16_t fraction);
void MatchResolveExtras(MatchRec* rec);
void MatchInsertPoints(MatchRec* rec);

}  // namespace kip
