// NODE and CONTOUR: the engine's multiple-master outline.
//
// A CONTOUR is one packed byte buffer of NODE records holding every
// sub-contour of a glyph for every master at once (1 to 16 masters).  A node
// is a 16-bit header followed by its points, all masters of one point side
// by side, so the same node index is the same point in every master and the
// masters of one point form one contiguous run (what a blend reads):
//
//   header bits 0-3   points per master: 1, or 3 for a curve node
//   header bits 0-7   node type (kNodeMove 0x11, kNodeLine 0x01, kNodeCurve
//                     0x23, kNodeOffCurve 0x41; 0x00 and 0x51 are accepted
//                     from stored contours and walk to nothing)
//   bits 8, 9, 11     node marks that travel with the segment ending at the
//                     node when a contour is reversed (not in the stream form)
//   bit 10 (0x400)    selected (not in the stream form; SaveSelection)
//   bits 12-14        smoothness: 0x1000 smooth, 0x3000 smooth along an axis
//   bit 15 (0x8000)   on a move node: the sub-contour's flag (open contour)
//
// Point k of master m lies at byte 2 + 4·(k·masters + m) of its node, and a
// node takes 2 + 4·masters·points bytes, the next node following directly.
// A node's size thus depends on the master count, which nodes do not store:
// every node operation takes it from the caller (the contour).  In a curve
// node point 0 is the on-curve end point, point 1 the first control point
// (after the previous node) and point 2 the second (before the end point).
// Between two successive off-curve nodes an on-curve point at their midpoint
// is implied.
//
// The full-size NODE (header and 48 points: 3 points of 16 masters) is the
// form used to build and copy nodes outside a buffer.  A NODE pointer into a
// contour buffer addresses only the node's own bytes: never copy such a node
// by assignment, use CopyFrom or AppendNode.
//
// CONTOUR contract:
//   - Storage comes from the engine heap (memory.h).  Nothing throws: a
//     growth that fails records error state 3 (kContourNoMemory) and keeps
//     the old buffer and every node; AppendNode then answers null until the
//     contour is set up again with Init.
//   - Only the six node types above enter a buffer (AppendNode refuses any
//     other header), so a buffer can always be walked with its master count.
//   - Streams read from files are validated completely (LoadFromStream);
//     a stream that is not sound leaves the contour empty.
//   - GetNode(i) answers null for i at or beyond the count; the node index
//     (offsets in 16-bit units) is built on demand and kept while nodes are
//     appended at the end.  Pointers into the buffer are valid until the next
//     growth, compaction or reload.
#pragma once

#include <cstdint>

#include "kip/engine/dynarray.h"
#include "kip/engine/points.h"
#include "kip/engine/rects.h"

namespace eng {

class BYTESTREAM;
class CONTOUR_ITERATOR;
struct BLENDVECTOR;

inline constexpr int kMaxMasters = 16;

// Node types (the low byte of the header).
inline constexpr uint16_t kNodeEmpty = 0x00;      // no points; read from stored contours only
inline constexpr uint16_t kNodeLine = 0x01;       // line to its point (also the on-curve end of a quadratic run)
inline constexpr uint16_t kNodeMove = 0x11;       // starts a sub-contour
inline constexpr uint16_t kNodeCurve = 0x23;      // cubic curve: end point, first and second control point
inline constexpr uint16_t kNodeOffCurve = 0x41;   // quadratic off-curve point
inline constexpr uint16_t kNodeStoredOne = 0x51;  // one point; read from stored contours only

// Header bits.
inline constexpr uint16_t kNodeMark8 = 0x0100;
inline constexpr uint16_t kNodeMark9 = 0x0200;
inline constexpr uint16_t kNodeSelected = 0x0400;
inline constexpr uint16_t kNodeMark11 = 0x0800;
inline constexpr uint16_t kNodeSmooth = 0x1000;
inline constexpr uint16_t kNodeSmoothAxis = 0x3000;  // smooth, tangent horizontal or vertical
inline constexpr uint16_t kNodeSmoothBits = 0x7000;  // bits 12-14
inline constexpr uint16_t kNodeFlag = 0x8000;        // move node: the sub-contour's flag

// Error states of a contour.
enum : int {
  kContourSound = 0,
  kContourMissingNodes = 2,    // nodes an operation needed were missing
  kContourNoMemory = 3,        // the node buffer could not grow
  kContourMasterMismatch = 4,  // contours of different master counts were combined
};

struct NODE {
  static constexpr int kMaxPoints = 48;  // 3 points of 16 masters

  uint16_t header = kNodeLine;
  SPOINT pts[kMaxPoints];

  // A line node, every point (0, 0).
  NODE() = default;
  // Header `header`, every point cleared, then (header & 0xF)·masters points
  // copied from `points` when it is not null (never more than 48).
  NODE(int masters, int header, const SPOINT* points);

  // True for the six types a contour may hold.
  static bool IsKnownType(int header);

  int Type() const { return header & 0xFF; }
  int PointCount() const { return header & 0xF; }
  bool IsMove() const { return Type() == kNodeMove; }
  bool IsLine() const { return Type() == kNodeLine; }
  bool IsCurve() const { return Type() == kNodeCurve; }
  bool IsOffCurve() const { return Type() == kNodeOffCurve; }
  // Bytes the node takes in a buffer of `masters` masters.
  int Size(int masters) const { return 2 + 4 * masters * PointCount(); }
  // The address just behind this node, where the next node of a buffer starts.
  NODE* Next(int masters) { return reinterpret_cast<NODE*>(reinterpret_cast<uint8_t*>(this) + Size(masters)); }
  const NODE* Next(int masters) const {
    return reinterpret_cast<const NODE*>(reinterpret_cast<const uint8_t*>(this) + Size(masters));
  }

  // Point k of master m (the caller keeps m < masters and k < PointCount).
  SPOINT* PointAt(int masters, int m, int k) { return &pts[k * masters + m]; }
  const SPOINT* PointAt(int masters, int m, int k) const { return &pts[k * masters + m]; }
  // Stores p as point k of master m; ignored outside the node.
  void SetPoint(int masters, const SPOINT& p, int m, int k);
  // Stores p as point k of every master.
  void SetPointAllMasters(int masters, const SPOINT& p, int k);
  // Copies the source node (its own header decides the size) over this one.
  void CopyFrom(int masters, const NODE* source);
  // 1 when the first n 4-byte point slots of both nodes are equal; 0 when
  // they differ or other is null.
  int SamePoints(int n, const NODE* other) const;

  bool IsSelected() const { return (header & kNodeSelected) != 0; }
  void Select() { header |= kNodeSelected; }
  void Deselect() { header &= static_cast<uint16_t>(~kNodeSelected); }
  void ToggleSelected() { header ^= kNodeSelected; }

  // Clears out[0 .. masters - 1] (the caller passes room for 16); then for
  // 0 <= m < masters sets out[k] to point k of master m, and for m = -1 with
  // a blend sets out[k] to the blend of the masters of point k.
  void GetPoints(int masters, int m, SPOINT* out, const BLENDVECTOR* blend) const;
  // Adds d to every point of master m; answers the point count.
  int OffsetMaster(int masters, int m, const SPOINT& d);
  // Each point of master m becomes (RoundHalfDown(x·sx), RoundHalfDown(y·sy)).
  int ScaleMaster(int masters, int m, double sx, double sy);
  void ScaleMasterUniform(int masters, int m, double k);
  // Copies every point of master m onto the same point of every other master.
  void SpreadMaster(int masters, int m);
  // Fills this full-size node from `source`, a node of `masters` masters, as a
  // node of 2·masters masters: point k of masters j and masters + j both take
  // the source's point k of master j.  Refused (0, nothing written) unless
  // 1 <= masters <= 8; 1 otherwise.
  int DuplicateMasters(int masters, const NODE* source);
};
static_assert(sizeof(NODE) == 2 + 4 * NODE::kMaxPoints, "a full-size node is a header and 48 points");

// A full-size node used as a building buffer.
struct NODEBUFFER {
  NODE node;
  NODE* AsNode() { return &node; }
  const NODE* AsNode() const { return &node; }
};

class CONTOUR {
 public:
  // An empty one-master contour (owners set the master count with Init).
  CONTOUR();
  // An empty contour of `masters` masters (kept within 1 .. 16).
  explicit CONTOUR(int masters);
  // A one-master empty contour, then CopyFrom(src) when src is not null (the
  // copy takes the source's master count).
  explicit CONTOUR(const CONTOUR* src);
  // A one-master contour from src: each node keeps its header; its points
  // are the blend of all of src's masters (master -1 with a blend), the
  // points of `master` when it is one of src's masters, else (0, 0).
  CONTOUR(const CONTOUR* src, int master, const BLENDVECTOR* blend);
  virtual ~CONTOUR();
  CONTOUR(const CONTOUR&) = delete;
  CONTOUR& operator=(const CONTOUR&) = delete;
  // Moving takes the buffer over (Adopt); the source is left empty.
  CONTOUR(CONTOUR&& other) noexcept;
  CONTOUR& operator=(CONTOUR&& other) noexcept;

  // Nothing for a null (or this) source; otherwise Clear, the source's
  // master count and node count, and a copy of its used bytes.  The index is
  // left invalid; the step keeps its value.  When the buffer cannot be had
  // the contour stays empty with error state 3.
  virtual void CopyFrom(const CONTOUR* src);

  // Sets up the node store: releases what the contour holds, error 0, an
  // empty index (not valid), `masters` (1 .. 16), step 32·masters + 8.
  void Init(int masters);

  int Masters() const { return masters_; }
  int Count() const { return count_; }
  int Error() const { return error_; }
  uint32_t Capacity() const { return capacity_; }
  uint32_t Used() const { return used_; }
  // The byte size of the packed node data (the sibling file writes it as
  // the length of a contour's node record).
  uint32_t NodeDataSize() const { return used_; }
  uint32_t Step() const { return step_; }
  bool IndexValid() const { return indexValid_; }
  bool Owns() const { return owns_; }
  const uint8_t* Buffer() const { return nodes_; }
  bool IsEmpty() const { return count_ == 0; }

  // --- node store ----------------------------------------------------------
  // Drops the index; frees the buffer; no nodes.  Masters, error and step stay.
  void Clear();
  // When the index is valid: empties it and marks it invalid.
  void DropIndex();
  // Room for n more bytes: nothing while capacity >= used + n; otherwise the
  // capacity grows by the larger of the step and n.  On failure error state 3,
  // and the old buffer and nodes stay.  1 when an existing buffer moved (node
  // pointers are stale), else 0.
  int ReserveBytes(uint32_t n);
  // ReserveBytes(total - used) when total exceeds used.
  void ReserveTotal(uint32_t total);
  // Prepares for n more nodes (index entries when valid, n·masters·14 bytes).
  void ReserveNodes(int n);
  // Batched: keeps up to one step of slack, else rounds the capacity up to a
  // multiple of the step; unbatched: capacity = used.  A contour without
  // nodes is emptied instead.  A refused shrink keeps the larger buffer.
  void Compact(int batched);
  // Builds the node index (offsets in 16-bit units); false when it cannot
  // be allocated (GetNode then walks).
  bool BuildIndex() const;
  // Whether the node index stands (built and not dropped by a change since).
  bool NodeIndexValid() const { return indexValid_; }
  // Node i: node 0 for i <= 0; null for an empty contour or i >= Count().
  NODE* GetNode(int i);
  const NODE* GetNode(int i) const;
  // The index of a node that lies in this contour's buffer, else -1.
  int IndexOf(const NODE* node) const;

  // Appends a copy of node (its size from its header and this contour's
  // master count).  Null, and nothing appended, for a null node, a header of
  // unknown type, an error state other than 0 or a growth that fails.
  NODE* AppendNode(const NODE* node);
  // Appends nodes first .. min(src count - 1, first + n - 1) of src in one
  // block copy (src may be this contour).  Different master counts set
  // error 4; a negative first or a missing destination node error 2.
  void AppendNodes(const CONTOUR* src, int first, int n);
  // Removes the last node (the buffer is not shrunk).
  void RemoveLastNode();
  // Takes over src's buffer without copying; src is left empty (and owns
  // nothing of it).  A null src just clears this contour.
  void Adopt(CONTOUR* src);
  // Null: nothing.  Same master count: CopyFrom.  Otherwise the contour is
  // rebuilt node by node, every master taking the points of src's `master`.
  void CopyMaster(const CONTOUR* src, int master);

  // --- edits and queries ---------------------------------------------------
  // Adds delta (16-bit wrap) to every point of nodes first .. last (a
  // negative last: the last node), of one master or, master < 0, of all.
  void OffsetPoints(int master, const SPOINT& delta, int first, int last);
  // New master j takes old master order[j] (entries outside the masters
  // leave master j as it was).
  void PermuteMasters(const int* order);
  // Replaces every curve node whose first control point repeats the previous
  // node's point and whose second control point repeats its own end point,
  // in every master, by a line node (header 1); unchanged when none is.
  void FlattenDegenerateCurves();
  // Every point (control points included) of one master; empty when none.
  void GetBounds(SRECT* box, int master) const;
  int HasCurves() const;
  int HasQuadraticPoints() const;
  int HasFlaggedContour() const;
  // The move node that starts the sub-contour holding node i (0 when no
  // move node precedes it).
  int SubpathStart(int i) const;
  // The last node of the sub-contour holding node i.
  int SubpathEnd(int i) const;
  // The header of the sub-contour's last node when its on-curve point
  // equals the move node's in `master` (every master when negative), else
  // 0 (also for a single-node sub-contour).  The sub-contour holds node i;
  // a move node `node` of this contour names the sub-contour instead, and
  // any other node of this contour is taken as its last node.
  int ClosingHeader(int master, int i, const NODE* node) const;

  // --- node editing and comparison (contour_edit.cpp) -----------------------
  // Sets the growth step; answers the previous one.
  uint32_t SetStep(uint32_t step);
  // Copies every point of `master` into every other master.
  void CopyMasterToAll(int master);
  // 1 when both have the same node and master counts and node kinds.
  int SameStructure(const CONTOUR* other) const;
  // 1 when the node kinds and points agree: masterA here against masterB of
  // other, or (either negative) every master against the same master.
  int SamePointsAs(const CONTOUR* other, int masterA, int masterB) const;
  int CountSubpaths() const;
  // Non-move nodes plus the implicit closing line of each sub-contour whose
  // last point differs from its start in some master.
  int CountSegments() const;
  // A new contour (owned by the caller) with copies of the flagged
  // sub-contours (move node bit 15); null when it cannot be built.
  CONTOUR* ExtractFlaggedSubpaths() const;
  // Removes node i; 0 when it does not exist.
  int DeleteNode(int i);
  // Inserts a copy of node before node i (appends for i >= Count()); the
  // new node, or null (error state 3 when memory ran out).
  NODE* InsertNode(const NODE* node, int i);
  // Removes nodes first .. first + n - 1 (clipped to the contour).  A missing
  // first node sets error state 2; an error state already set refuses.
  void DeleteNodes(int first, int n);
  // Inserts src's nodes first .. first + n - 1 (clipped) before node `at`
  // (appends for at >= Count()).  Different master counts set error 4, a
  // first that names no node of src error 2; nothing changes then.
  void InsertNodes(const CONTOUR* src, int at, int first, int n);
  // Node i, a curve whose controls lie on its ends in every master, becomes
  // a line node; 1 when it was replaced.
  int CurveToLine(int i);
  // Adds a closing line to every sub-contour whose end differs from its
  // start in some master; 1 when any was added (else unchanged).
  int CloseSubpathsWithLines();
  // Removes the closing line of every sub-contour whose last node is a
  // line back to its start in every master; 1 when any was removed (else
  // unchanged).
  int RemoveClosingLines();
  // Removes lines, and curves straight in every master, that end on their
  // sub-contour's start in every master; 1 when any was removed.
  int RemoveReturnSegments();
  // Scales nodes first .. last (negative last: to the end) of one master
  // (every master when negative), rounding half down.  A result outside
  // 16 bits refuses the whole scaling: error state 2, nothing changed;
  // answers 1 when scaled.
  int ScalePoints(int master, double sx, double sy, int first, int last);
  int ScalePoints(int master, double f, int first, int last) { return ScalePoints(master, f, f, first, last); }
  // Removes every sub-contour whose box in `master` is narrower and lower
  // than `size`; 1 when any was removed.
  int RemoveSmallSubpaths(int master, int size);
  // Whether the two outlines correspond: mode bit 0 node by node, bit 1
  // with the geometric tests; without bit 0 the sub-contour counts.
  int IsCompatible(const CONTOUR* other, int mode) const;

  // --- stream form, flags and reversal ---------------------------------------
  // Appends the stream form: masters, used bytes and node count as integers;
  // per node a kind byte (low four bits the kind code 0 move, 1 line,
  // 2 type 0x00, 3 curve, 4 off-curve, 5 type 0x51; high four bits header
  // bits 12-15) and per point and master x and y as differences from the
  // previous point of that master.
  void SaveToStream(BYTESTREAM* s) const;
  // Replaces the nodes with those read, then NormaliseFlags.  The stream is
  // validated (masters 1 .. 16, kind codes 0 .. 5, the byte count equal to
  // what the nodes need, every integer present); on failure the contour is
  // left empty and false is answered.  The error state is not touched.
  bool LoadFromStream(BYTESTREAM* s);
  // Recomputes header bits 12-14 of every node from one master's geometry
  // (a master outside the contour does nothing).
  void MarkSmoothNodes(int master);
  // Removes smoothness bits that the node kinds rule out and turns an
  // off-curve node before a curve node into a line node.
  void NormaliseFlags();
  // Reverses every sub-contour.  newIndex, when given (Count() entries),
  // receives for each old node the index of the node carrying its on-curve
  // point afterwards.
  void ReverseContours(int* newIndex);
  // Recomputes the smooth bit of node i alone; 1 when bits 12-14 changed.
  int UpdateSmoothFlag(int master, int i);

  int HasSelection() const;
  // The number of selected nodes; *last the index of the last one (left
  // alone when none is selected).
  int CountSelected(int* last) const;
  int HasUnselected() const;
  void DeselectAll();
  void InvertSelection();
  void SelectAll();
  int SubpathHasSelection(int i) const;

  // Node header bits 8 and 9 (16 nodes per integer) and the selection
  // (32 nodes per integer), written after every full word and after the
  // last node, with no count in front.  1 when the stream took (or gave)
  // every word, else 0.  Loading bits 8 and 9 sets, never clears; loading
  // the selection deselects every node first.
  int SaveBits8And9(BYTESTREAM* s) const;
  int LoadBits8And9(BYTESTREAM* s);
  int SaveSelection(BYTESTREAM* s) const;
  int LoadSelection(BYTESTREAM* s);

  // --- walking ---------------------------------------------------------------
  // Walks master `master` and drives `it` through the iterator protocol
  // (contour_iterator.h): start 0 the whole contour framed by Begin and End,
  // start < 0 the whole contour without them, start n > 0 a partial walk
  // from node n; skip bit 0 passes over sub-contours whose move node has
  // bit 15 set, bit 1 those with it clear.  Defined with the walk.
  void Iterate(CONTOUR_ITERATOR* it, int master, int start = 0, unsigned short skip = 0) const;

 private:
  static int ClampMasters(int masters);
  uint8_t* Bytes() const { return nodes_; }
  NODE* NodeAtOffset(uint32_t offset) const { return reinterpret_cast<NODE*>(nodes_ + offset); }
  NODE* WalkTo(int i) const;
  void AddIndexEntry(uint32_t offset);
  void SetFromBuffer(uint8_t* buffer, uint32_t capacity, uint32_t used, int count, int masters);

  int masters_ = 1;
  int count_ = 0;
  int error_ = kContourSound;
  uint8_t* nodes_ = nullptr;
  mutable bool indexValid_ = false;
  bool owns_ = true;
  uint32_t capacity_ = 0;
  uint32_t used_ = 0;
  uint32_t step_ = 40;
  mutable NODE* lastNode_ = nullptr;
  mutable DYNARRAY<int32_t> index_;
};

}  // namespace eng
