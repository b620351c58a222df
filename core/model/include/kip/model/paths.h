// Outline paths: contours of point records, composites and component
// references, and the segment protocol through which every path is drawn,
// measured, converted or copied.
//
// Classes (rows in classes.def):
//   GenericPath 198      path flags and user flags ("LL")
//   GenericCompPath 199  a list of paths; IsClosed/GetPointCount/ContainsPath
//                        over the members
//   CompPath 200         owns its path list ("@"): a character's outline
//   PointList 201        abstract point list
//   PointArray 202       count ("l") then 12-byte PathPoint records ("ffSCC")
//   CubicPath 203        contour of triples (incoming control, anchor,
//                        outgoing control) stored as a PointArray
//   CharCompPath 205     component reference: Xform, weak font, character
//                        number ("@*l")
//
// A client never reads a path segment by segment: it fills a PathProcs record
// and sends PathForAll.  Handlers left null are skipped.  Default handlers
// break curves (FlattenCubic), quadratics, rectangles, rounded rectangles and
// ovals into the record's own move/line/curve/close.
//
// Component references are followed through a guard: a reference whose
// character is already being walked, or that lies deeper than
// kMaxComponentDepth, contributes nothing, so a cycle read from a file never
// recurses without end.  CharCheckComponents reports such a cycle through the
// character as failure 11202.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/model/bezier.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// ---- point records ----
#pragma pack(push, 2)
struct PathPoint {
  Fixed x = 0;
  Fixed y = 0;
  uint16_t flags = 0;
  uint8_t kind = 0;
  uint8_t spare = 0;
  friend bool operator==(const PathPoint&, const PathPoint&) = default;
};
#pragma pack(pop)
static_assert(sizeof(PathPoint) == 12);

enum PointKind : uint8_t {
  kPointMove = 1,      // control of a pen move
  kPointLine = 2,      // control of a straight segment (on its end points)
  kPointAnchor = 3,    // on-curve point
  kPointCubic = 4,     // off-curve control of a cubic segment
  kPointQuad = 5,      // off-curve point of a quadratic segment
};

constexpr uint16_t kPointSelected = 0x0001;
constexpr uint16_t kPointCurve = 0x0002;
constexpr uint16_t kPointTangent = 0x0004;
constexpr uint16_t kPointCorner = 0x0008;
constexpr uint16_t kPointTypeMask = 0x001E;
constexpr uint16_t kPointAutoControl = 0x0040;

// Path-flag bits.
constexpr uint32_t kPathDirectionKnown = 0x80000000u;
constexpr uint32_t kPathCounterClockwise = 0x40000000u;
constexpr uint32_t kPathClosed = 0x20000000u;
constexpr uint32_t kPathStartCorner = 0x7u;

// Component references nest at most this deep when walked.
constexpr int kMaxComponentDepth = 64;

// One anchor with its controls.
struct PathTriple {
  PathPoint in;
  PathPoint anchor;
  PathPoint out;
};

// ---- the segment protocol ----
struct PathProcs;
using PathMoveProc = void (*)(Fixed x, Fixed y, PathProcs* procs);
using PathCloseProc = void (*)(PathProcs* procs);
using PathCurveProc = void (*)(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* procs);
using PathQuadProc = void (*)(Fixed x1, Fixed y1, Fixed x2, Fixed y2, PathProcs* procs);
using PathRectProc = void (*)(Fixed left, Fixed bottom, Fixed right, Fixed top, PathProcs* procs);
using PathRoundRectProc = void (*)(Fixed left, Fixed bottom, Fixed right, Fixed top, Fixed rx, Fixed ry,
                                   PathProcs* procs);

struct PathProcs {
  PathMoveProc move = nullptr;
  PathMoveProc line = nullptr;
  PathCloseProc close = nullptr;
  PathCurveProc curve = nullptr;
  PathQuadProc quad = nullptr;
  PathRectProc rect = nullptr;
  PathRoundRectProc roundRect = nullptr;
  PathRectProc oval = nullptr;
  // Applied to every point produced: the 2-D matrix or the 4x4 form with
  // perspective (points are then projected, curves keep their projected
  // control points).
  AnyMatrix matrix{Matrix{}};
  AnyMatrix inverse{Matrix{}};
  bool identity = true;
  int32_t callerWord = 0;
  uint32_t pathFlags = 0;
  uint32_t userFlags = 0;
  FixPoint current;  // where the next segment starts
  FixPoint start;    // first point of the current subpath
  Obj path = nullptr;
  uint16_t startFlags = 0;
  uint16_t control1Flags = 0;
  uint16_t control2Flags = 0;
  uint16_t endFlags = 0;
  uint16_t firstFlags = 0;
  void* data = nullptr;  // the client's own state
};

// Sets move, line and close to none, the other handlers to the defaults,
// the matrix (identity when null) and its inverse, and the path's flags.
void PathIterInit(Obj path, PathProcs* procs, const Matrix* m);
// The same with either form of matrix (a perspective matrix included).
void PathIterInit(Obj path, PathProcs* procs, const AnyMatrix* m);
inline void PathIterInit(Obj path, PathProcs* procs, std::nullptr_t) {
  PathIterInit(path, procs, static_cast<const Matrix*>(nullptr));
}
// Makes m the record's matrix (with its inverse; the identity when m has
// none) and sets the identity mark.
void PathProcsSetMatrix(PathProcs* procs, const AnyMatrix& m);
// Maps a point through the record's matrix.
FixPoint PathProcsMap(const PathProcs* procs, Fixed x, Fixed y);

// The end points of straight pieces approximating the cubic from (x0, y0):
// halves until both controls lie within about one unit of the chord (at most
// six levels, so at most 64 pieces); the last point is (x3, y3).  Answers
// the number of points written to out (room for 64).
int16_t FlattenCubic(FixPoint* out, Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3,
                     Fixed y3);
// The same with a chosen tolerance (16.16 units) and depth (at most 16);
// out must hold 2^depth points.
int32_t FlattenCubicWithin(FixPoint* out, const FixBezier& seg, Fixed tolerance, int depth);

// ---- selectors (1100 .. 1163) ----
KIP_SELECTOR(PathForAll, 1100, void(Obj, PathProcs*))
KIP_SELECTOR(Reverse, 1101, void(Obj))
KIP_SELECTOR(GetPointCount, 1102, int32_t(Obj))
KIP_SELECTOR(ToCubic, 1103, Obj(Obj))
KIP_SELECTOR(ContainsPath, 1104, bool(Obj, Obj))
KIP_SELECTOR(GetPathFlags, 1105, uint32_t(Obj))
KIP_SELECTOR(GetUserPathFlags, 1106, uint32_t(Obj))
KIP_SELECTOR(IsClockwise, 1107, int32_t(Obj))
KIP_SELECTOR(IsClosed, 1108, bool(Obj))
KIP_SELECTOR(ToCubicProcs, 1109, void(Obj, PathProcs*))
KIP_SELECTOR(SetClosed, 1110, void(Obj, bool))
KIP_SELECTOR(SetUserPathFlags, 1111, void(Obj, uint32_t))
KIP_SELECTOR(TrueReverse, 1112, void(Obj))
KIP_SELECTOR(PathRemoveTriple, 1113, void(Obj, int32_t))
KIP_SELECTOR(Scale, 1114, void(Obj, Fixed, Fixed))
KIP_SELECTOR(Skew, 1115, void(Obj, Fixed, Fixed))
KIP_SELECTOR(Rotate, 1116, void(Obj, Fixed))
KIP_SELECTOR(Translate, 1117, void(Obj, Fixed, Fixed))
KIP_SELECTOR(GetPoint, 1118, void(Obj, int32_t, PathPoint*))
KIP_SELECTOR(GetPoints, 1119, void(Obj, int32_t, int32_t, PathPoint*))
KIP_SELECTOR(InsPointAt, 1120, int32_t(Obj, int32_t, const PathPoint*))
KIP_SELECTOR(SetFirstPoint, 1121, bool(Obj, int32_t))
KIP_SELECTOR(SetPoint, 1122, void(Obj, int32_t, const PathPoint*))
KIP_SELECTOR(IsOnCurve, 1123, bool(Obj, int32_t))
KIP_SELECTOR(Moveto, 1124, void(Obj, Fixed, Fixed))
KIP_SELECTOR(Lineto, 1125, void(Obj, Fixed, Fixed))
KIP_SELECTOR(Close, 1126, void(Obj))
KIP_SELECTOR(GetPhysPoint, 1127, void(Obj, int32_t, PathPoint*))
KIP_SELECTOR(PathDelete, 1128, void(Obj, int32_t, int32_t))   // n, start
KIP_SELECTOR(PathInsert, 1129, void(Obj, int32_t, int32_t))   // n, at
KIP_SELECTOR(PathResize, 1130, void(Obj, int32_t))
KIP_SELECTOR(PhysPointCount, 1131, int32_t(Obj))
KIP_SELECTOR(SetPhysPoint, 1132, void(Obj, int32_t, const PathPoint*))
KIP_SELECTOR(PathCleanup, 1133, void(Obj))
KIP_SELECTOR(PathCountTriples, 1134, int32_t(Obj))
KIP_SELECTOR(PathDeleteTriple, 1135, void(Obj, int32_t))
KIP_SELECTOR(PathGetTriple, 1136, void(Obj, int32_t, PathTriple*))
KIP_SELECTOR(PathInsertTriple, 1137, int32_t(Obj, int32_t, bool, const PathTriple*))
KIP_SELECTOR(PathNextConnectedTriple, 1138, int32_t(Obj, int32_t, int32_t, PathTriple*))
KIP_SELECTOR(PathNextTriple, 1139, int32_t(Obj, int32_t, int32_t, PathTriple*))
KIP_SELECTOR(PathSetTriple, 1140, void(Obj, int32_t, const PathTriple*))
struct TripleVisit;
struct SegmentVisit;
using TripleCallback = bool (*)(TripleVisit* visit, void* data);
using SegmentCallback = bool (*)(SegmentVisit* visit, void* data);
KIP_SELECTOR(PathTripleForAll, 1141, bool(Obj, TripleCallback, void*))
KIP_SELECTOR(PathTripleSegForAll, 1142, bool(Obj, SegmentCallback, void*))
// The resumable segment walk: the callback's data is the resume record.
// With resume set the walk starts at triple index of contour (the
// contour's own numbering; contours before it are passed over, a walk of
// another contour answers false at once) and the flag is cleared; a
// callback that stops the walk may set the record to resume after it.
struct SegmentResume {
  Obj contour = nullptr;
  int32_t index = 0;
  bool resume = false;
  void* data = nullptr;  // the caller's own
};
KIP_SELECTOR(PathTripleSegForAllSel, 1143, bool(Obj, SegmentCallback, SegmentResume*))
struct TripleLocation;
KIP_SELECTOR(PathTripleInfo, 1144, Obj(Obj, int32_t, TripleLocation*))
KIP_SELECTOR(Curveto, 1145, void(Obj, Fixed, Fixed, Fixed, Fixed, Fixed, Fixed))
KIP_SELECTOR(Quadto, 1146, void(Obj, Fixed, Fixed, Fixed, Fixed))
KIP_SELECTOR(IsDoubleTriple, 1147, bool(Obj))
KIP_SELECTOR(PathSetFirstTriple, 1148, bool(Obj, int32_t, PathTriple*))
KIP_SELECTOR(GetPathList, 1149, Obj(Obj))
KIP_SELECTOR(ReverseOrder, 1150, void(Obj))
KIP_SELECTOR(SetFirstPath, 1151, void(Obj, int32_t))
KIP_SELECTOR(PutPathList, 1152, void(Obj, Obj))
KIP_SELECTOR(NewCharComp, 1153, Obj(ClassIndex, Obj, const Matrix*, int32_t))
KIP_SELECTOR(FindCompBBox, 1154, void(Obj, FixRect*, FixRect*))
KIP_SELECTOR(GetCharCompChar, 1155, Obj(Obj))
KIP_SELECTOR(GetCharNum, 1156, int32_t(Obj))
KIP_SELECTOR(GetMatrix, 1157, void(Obj, Matrix*, Matrix*))
KIP_SELECTOR(PutCharNum, 1158, void(Obj, int32_t))
KIP_SELECTOR(GetSetFont, 1159, void(Obj, Obj*, bool))

struct TripleVisit {
  PathTriple triple;
  Obj owner = nullptr;
  Obj contour = nullptr;
  int32_t index = 0;       // in the owner's numbering; the walk resumes after it
  int32_t localIndex = 0;
  uint8_t changed = 0;
  uint8_t remove = 0;
};

// A composite-wide triple index resolved: on exit index is the index within
// the contour found, ordinal the number of contours before it.
struct TripleLocation {
  int32_t index = 0;
  uint16_t ordinal = 0;
  int32_t memberCount = 0;   // members of the composite's list
  int32_t tripleCount = 0;   // triples of the contour found
  Obj contour = nullptr;
  PathTriple triple;
};

struct SegmentVisit {
  Obj owner = nullptr;
  Obj contour = nullptr;
  PathTriple previous;
  PathTriple start;
  PathTriple end;
  PathTriple after;
  int32_t startIndex = -1;
  int32_t endIndex = -1;   // -1: the start is the last anchor of an open contour
  int32_t startLocal = -1;
  int32_t endLocal = -1;
  uint16_t changedMask = 0;  // 1 previous, 2 start, 4 end, 8 after
  uint8_t first = 0;
  uint8_t wrapped = 0;
  uint8_t hasPrevious = 0;
  uint8_t hasAfter = 0;
  uint8_t remove = 0;
};

// Installs the path classes' methods (done by InstallModelClasses).
void InstallPathClasses();

// ---- contours ----
Obj NewCubicPath();
int32_t PointArrayCount(Obj path);
// Grows the storage when needed and sets the count without clearing.
void PointArraySetCount(Obj path, int32_t n);
FixPoint PointArrayPointAt(Obj path, int32_t i);
// The records of a point array (count records).
const PathPoint* PointArrayRecords(Obj path);
// Hands every record of a point array to `map` in turn and stores what it
// leaves there, in one pass: the same records and flags as SetPhysPoint point
// by point (a contour whose points moved forgets its direction).
void PointArrayMapRecords(Obj path, void (*map)(PathPoint* point, void* context), void* context);
// The cubic building handlers (append to the given CubicPath).
void CubicPathProcsInit(Obj path, PathProcs* procs);
// Two distinct contours with equal counts whose records agree in kind, x, y.
bool PathsEqual(Obj a, Obj b);

// ---- composites ----
Obj NewCompPathObject();
Obj NewCharCompPath(Obj font, const Matrix& m, int32_t charNum);
// Appends a member (retained by the list).
void CompPathAppend(Obj comp, Obj member);

// ---- bounds, direction, order ----
// Bounds of all segments (no transform); the empty box for no points.
void PathBBoxCalc(Obj path, FixRect* out);
// Sends the path's segments to the process port's move/line/curve/close.
void PathEmitToPort(Obj path, const Matrix* m);
// The bounds of the path as the process port builds it: inside a port
// save/restore pair the path alone is emitted to a new port path and the
// port's pathBounds measures it (user units).  The empty box for a path
// that draws nothing.
void PathPortBounds(Obj path, FixRect* out);
// The triple whose anchor lies furthest to side 1 top, 2 left, 3 bottom,
// 4 right.
int32_t PathExtremeTriple(Obj contour, int side);
// Outer contours clockwise, holes counter-clockwise, outside in; answers
// whether anything changed.  Progress().ProgressCheckCancel() is asked
// before each centre is measured and before each step of the ordering, so
// a long correction can be cancelled (the failure passes on; contours
// already turned or moved stay so).
bool PathCorrectDirection(Obj comp);

// The path-geometry engine's nesting service.  For the contours handed over
// (CubicPaths with at least two triples) it answers each one's depth (1
// outermost, 2 a hole in it, ...) and whether its direction must be turned
// so that odd depths run clockwise and even depths counter-clockwise.  The
// geometry library installs its own; the default nests by non-zero winding
// on finely flattened contours.
struct ContourNesting {
  int32_t depth = 1;
  bool reversed = false;
};
using PathNestContours = void (*)(const std::vector<Obj>& contours, std::vector<ContourNesting>* out);
PathNestContours SetPathNestContours(PathNestContours engine);  // null: the default; answers the previous
void DefaultNestContours(const std::vector<Obj>& contours, std::vector<ContourNesting>* out);

// The path-geometry engine's overlap service.  The closed contours handed
// over (CubicPaths) are resolved together, under the non-zero rule when
// mode is false and even-odd with touching contours merged when it is true;
// the answer is a new MList of new CubicPaths (the caller's), or null when
// nothing is left.  Failures are raised with nothing changed.  The geometry
// library installs it; without one the operation is not available (-108).
using PathRemoveOverlaps = Obj (*)(const std::vector<Obj>& contours, bool mode);
PathRemoveOverlaps SetPathRemoveOverlaps(PathRemoveOverlaps engine);  // answers the previous

// The path-geometry engine's clean-up service (Clean up paths).  The
// contours handed over (CubicPaths) get points at their x and y extrema
// when `extrema` is set and are refitted with fewer curves when `simplify`
// is set: levels 1 to 4 within `tolerance` (internal units), level 5 at the
// automatic level (a hundredth of each contour's diagonal).  The answer is a
// new MList of new CubicPaths (the caller's), or null when nothing is left.
// Failures (8201 user break, 8202 too complex, -108) are raised with nothing
// changed.  The geometry library installs it; without one Clean up paths
// runs the model's own extremes and simplification.
struct PathCleanUpRequest {
  bool extrema = true;
  bool simplify = true;
  int32_t level = 2;       // 1 to 5
  double tolerance = 0.25;  // levels 1 to 4
};
using PathCleanUpContours = Obj (*)(const std::vector<Obj>& contours, const PathCleanUpRequest& request);
PathCleanUpContours SetPathCleanUpContours(PathCleanUpContours engine);  // answers the previous
PathCleanUpContours GetPathCleanUpContours();

// Removes the overlaps between the composite's closed contours: the points
// are snapped to the grid 0.00125, repeated anchors removed, the closed
// contours of more than one anchor resolved by the overlap service and
// replaced by its result.  Open contours and components stay.  The
// composite changes only when the service succeeds.  Answers whether it
// changed.
bool CompPathRemoveOverlap(Obj comp, bool mode);
// A new outline: the closed contours (the selected ones unless none is
// selected or all is set) with their overlaps removed, then the other closed
// contours, every component and every open contour (the same objects).
// Null when the outline has no closed contour.
Obj PathRemoveOverlapSelected(Obj outline, bool mode, bool all);

// ---- characters ----
// Every component reference of the character's path gets its font; a chain
// of references leading back to the character raises 11202.
void CharCheckComponents(Obj character);
// The bounding box, cached under "bbox" while bit 0 of "bboxFlags" is set.
void CharGetBBox(Obj character, FixRect* out);
// The union of the characters' boxes (each cached on its character),
// recomputed on every call and stored as the font's "bbox"; count gets the
// number of characters, highest the highest character number seen.
void FontGetBBox(Obj font, FixRect* out, int32_t* count = nullptr, int32_t* highest = nullptr);
// Calls fn for every component reference of the character's path, nested
// composites included (not through the referenced characters).
void CharEachComponent(Obj character, void (*fn)(Obj comp, void* data), void* data);
int32_t CountCharComps(Obj character);
// Calls fn for every character reached through references, depth first,
// each once, guarded against cycles.
void ForAllComps(Obj character, void (*fn)(Obj character, void* data), void* data);
// Calls fn for every contour of the character, through references.
void ForAllCompPaths(Obj character, void (*fn)(Obj contour, const Matrix& m, void* data), void* data);
// ---- open documents ----
// Calls callback for the document of every open font window.
void ForEachFontDocument(void (*callback)(Obj doc, void* data), void* data);
// True when an open font document's font has that FamilyName (bytes).
bool FontDocWithFamilyName(const char* name);
// The last open font document, other than excluded, whose "file" (or
// "importedfile" when it has none) compares equal to file; else null.
Obj FindDocByFile(Obj file, Obj excluded);

// Selected anchors of the character's contours.
int32_t CharCountSelectedPoints(Obj character);

}  // namespace kip
