// GLYPH: the engine's glyph.  A multiple-master outline (the CONTOUR base)
// with its name and Unicode values, per-master metrics, stem hints, guides,
// components, anchors, background image, mask, TrueType data, bitmap strikes
// and two kerning lists.
//
// The glyph owns every sub-record it points to.  The outline's node buffer
// is a separate matter: a glyph whose outline borrows its nodes still frees
// its own sub-records when destroyed.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/engine/blend.h"
#include "kip/engine/contour.h"
#include "kip/engine/dynarray.h"
#include "kip/engine/glyph_options.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/glyph_records.h"
#include "kip/engine/image.h"
#include "kip/engine/points.h"
#include "kip/engine/rects.h"

namespace eng {

class GLYPH;
class BYTESTREAM;

// A point operation of the transformations: kMove adds (a, b); kScale
// scales by (a, b); kRotate rotates by the angle of sine a and cosine b;
// kSlant slants by (a, b); kMirror reflects across the line of unit
// direction (a, b).  The centre is passed doubled (the sum of two corners).
struct POINTOP {
  enum Kind { kMove, kScale, kRotate, kSlant, kMirror };
  Kind kind = kMove;
  double a = 0.0;
  double b = 0.0;
  IPOINT Apply(const IPOINT& p, const IPOINT& c2) const;
};
using GlyphModifiedCallback = void (*)(GLYPH*);

// Status bits.
inline constexpr uint32_t kGlyphStatusInitial = 0xC0000004u;
inline constexpr uint32_t kGlyphCompositeFlags = 0x0000FFFFu;
inline constexpr uint32_t kGlyphHintsOverlap = 0x10000000u;
inline constexpr uint32_t kGlyphHintReplacement = 0x20000000u;
inline constexpr uint32_t kGlyphHintStatus = 0x30000000u;
inline constexpr uint32_t kGlyphMaskIncompatible = 0x08000000u;
inline constexpr uint32_t kGlyphMaskCompatible = 0x0C000000u;
inline constexpr uint32_t kGlyphMaskStatus = 0x0C000000u;

// x of maskMetrics[0] when the mask has no metrics of its own.
inline constexpr int16_t kNoMaskMetrics = -32000;
// A kerning value that stands for "no value".
inline constexpr int16_t kNoKernValue = 22222;
// Unicode values a glyph holds at most.
inline constexpr int kMaxUnicodes = 64;

// HasParts bits.
enum : int {
  kPartNodes = 0x0001,
  kPartHorizontalStems = 0x0002,
  kPartVerticalStems = 0x0004,
  kPartHorizontalGuides = 0x0008,
  kPartVerticalGuides = 0x0010,
  kPartComponents = 0x0020,
  kPartBackground = 0x0040,
  kPartMaskNodes = 0x0080,
  kPartHorizontalLinks = 0x0100,
  kPartVerticalLinks = 0x0200,
  kPartTrueTypeProgram = 0x1000,
  kPartTrueTypeData = 0x2000,
  kPartOwnOutline = 0x4000,
};

class GLYPH : public CONTOUR {
 public:
  explicit GLYPH(int masters);
  // A one-master glyph, then Assign(source) when source is not null.
  explicit GLYPH(const GLYPH* source);
  // The one-master instance of source for one master, or for the blend
  // with master -1 (ResolveInstanceMaster: -1 without a blend is master 0).
  // A one-master source is copied whole; no source gives an empty glyph.
  GLYPH(const GLYPH* source, int master, const BLENDVECTOR* blend);
  ~GLYPH() override;
  GLYPH(const GLYPH&) = delete;
  GLYPH& operator=(const GLYPH&) = delete;

  // Every member that is not an embedded object back to its initial value
  // (pointers null, nothing freed), the master count, the metrics storage.
  void Init(int masters);
  // Frees every owned part and returns to an empty one-master glyph (the
  // bitmaps, the background, auxValues, maskBlend and workPoint stay).
  void Clear();

  // Advance widths of every master and the TrueType bytes, between glyphs
  // of equal master counts only.
  virtual void CopyWidths(const GLYPH* other);
  // This glyph becomes a deep copy of source (see the notes in glyph.cpp).
  virtual void Assign(const GLYPH* source);
  // Copies the parts selected by flags (16 bits) from a source glyph of the
  // same master count; nothing otherwise.  0x0001 outline and components
  // (TrueType data dropped first: with 0x2000 only the data record, else
  // OutlineChanged), 0x0400 mask, 0x0040 guides, 0x0080 point data, 0x0200
  // background, 0x0100 bitmap strikes, 0x0008 metrics of every master,
  // 0x8000 mark.  Side bearings per master, measured from the exact
  // bounds (with 0x1000 from the crossings of heightSource and heightThis
  // where the outline has any): 0x0002 shifts the master by the source's
  // left side bearing minus this glyph's and widens it by as much, 0x0004
  // widens it by the difference of the right side bearings (as measured
  // before the shift).  A shown mask is swapped back first and again at
  // the end.  0x0800: when both glyph lists are the same, the glyph
  // `componentIndex` of the list is added as a component (AddComponent).
  virtual void CopyParts(const GLYPH* source, int flags, int32_t componentIndex, GLYPH* const* glyphs,
                         int glyphCount, GLYPH* const* sourceGlyphs, int sourceGlyphCount, int heightSource,
                         int heightThis);
  // The reset after a change of the outline (nothing while the mask is
  // shown): ResetActive, ClearTrueTypeHints, the replacement program
  // emptied and the hint status recomputed.
  void OutlineChanged();
  // Smooth and tangent node flags recomputed from the master the options
  // show (master 0 without options or for a blend).
  void RecalcNodeFlags(const GLYPHOPTIONS* options);

  // --- bitmap strikes --------------------------------------------------------
  // The glyph owns the image of every strike: FreeBitmaps deletes them and
  // empties the list; AssignBitmaps replaces the list with copies of
  // other's entries, each with an image of its own (null: empty list).
  void FreeBitmaps();
  void AssignBitmaps(const GLYPHBITMAPLIST* other);
  // Position of the first strike of that size, -1 when none.
  int FindBitmap(int size) const;
  // The strike list: the count, then per strike its size, offset, advance
  // and image as a packed image.  LoadBitmaps frees the list first and
  // answers false at damage (the strikes read before it stay).
  void SaveBitmaps(BYTESTREAM* s) const;
  bool LoadBitmaps(BYTESTREAM* s);

  // --- point-index remapping (glyph_remap.cpp) --------------------------------
  // After the outline was rebuilt, renumbers what names nodes by index
  // through map (mapSize entries; an index outside counts as lost): the
  // visual program (dropped whole when a command loses a point), the active
  // node, a focused point, replacement group starts (deleted when lost),
  // links (turned into ordinary hints when a node is lost); the TrueType
  // data is dropped.  0 while the mask is shown or without nodes and
  // components, else 1.
  int RemapPointIndices(const int32_t* map, int32_t mapSize);
  // 1 when focusIndex >= 0 and focusKind is 1, 17 or 18.
  int FocusIsPoint() const;
  // 1 unless focusIndex >= 0 with a focusKind other than 0, 17 and 18.
  int HasNoOrdinaryFocus() const;

  // --- picking and view areas (glyph_view.cpp) --------------------------------
  // Metrics lines under the view point p within t (options flag 0x800):
  // 2 the advance line, 1 x = 0, 8 the vertical origin, 0x10 the vertical
  // end, 4 the baseline (8 or 0x10 for it with verticalMetrics on and
  // vertical values of 0).
  int PickMetrics(const GLYPHOPTIONS* options, const IPOINT& p, int32_t t, int verticalMetrics) const;
  // The node point or control point under p around the active node: the
  // node index with *part 0 (its point), 1 or 2 (its control points); -1.
  int PickNode(const GLYPHOPTIONS* options, int32_t t, const IPOINT& p, int* part) const;
  // Link `link` of a direction (kind 1 horizontal, 2 vertical) resolved
  // against the outline: *position its first edge, or second with
  // otherEdge; 0 when the direction has no such link.
  int LinkEdge(const GLYPHOPTIONS* options, int link, int otherEdge, int kind, int32_t* position) const;
  // The first link of a direction with an edge under p (options flag
  // 0x10000): its index, *edge 0 or 1 and *position the edge; -1.
  int PickLink(const GLYPHOPTIONS* options, int32_t t, const IPOINT& p, int kind, int* edge,
               int32_t* position) const;
  // View areas into options->bounds: stem i, link i (bands across the
  // clip rectangle) and guide i (its two ends on the clip rectangle).
  void AddHint(GLYPHOPTIONS* options, int kind, int i) const;
  void AddLink(GLYPHOPTIONS* options, int kind, int i) const;
  void AddGuide(GLYPHOPTIONS* options, int kind, int i) const;
  // Anchors, named points and ligature carets under p (options flag
  // 0x800000 for anchors and carets, 0x40000 for named points), positions
  // taken for the options' master or blend: the first index hit, else -1.
  // Anchors are hit within t * 3 / 2, named points within 4, a caret as
  // the vertical line at its value within t.
  int PickAnchor(const GLYPHOPTIONS* options, const IPOINT& p, int32_t t) const;
  int PickNamedPoint(const GLYPHOPTIONS* options, const IPOINT& p) const;
  int PickCaret(const GLYPHOPTIONS* options, int32_t t, const IPOINT& p) const;
  // The label area of anchor i: (x - 5, y - 5) and (x + 80, y + 15) around
  // its mapped position.
  void AddAnchorLabel(GLYPHOPTIONS* options, int i) const;
  // The view area of the focused element (focusKind, focusIndex).
  void AddFocus(GLYPHOPTIONS* options) const;
  // 1 when something of parts (bits 1, 2, 4, 8) is present and shown under
  // displayFlags: the shown mask, notes and marks, stems, links, guides of
  // the glyph or of the font (fontGuides, may be null), ligature carets.
  int HasDecorations(int32_t displayFlags, const GLYPHSTEMS* fontGuides, int parts) const;

  // --- view operations (glyph_view_hits.cpp, glyph_view_edit.cpp, glyph_snap.cpp)
  // Every operation takes the master or blend the options show; pointer
  // tests take a view point p and a tolerance t in view units.
  //
  // The kerning value towards `right` of list 0 or 1 for the options,
  // times the transform's x scale; 22222 when the pair does not exist.
  int KernValueFor(const GLYPHOPTIONS* options, int32_t right, int list) const;
  // With options flag 0x10000: the first stem of a direction (kind 1
  // horizontal, 2 vertical) with an edge under p, *edge 0 or 1 and
  // *position that edge; -1 otherwise.  A blend takes its blended row.
  int HitTestHints(const GLYPHOPTIONS* options, const IPOINT& p, int kind, int32_t t, int* edge,
                   int32_t* position) const;
  // The same for links; the edge of a top ghost is reported the other way
  // round (its stored edge 0 is the ghost's top).
  int HitTestLinks(const GLYPHOPTIONS* options, const IPOINT& p, int kind, int32_t t, int* edge,
                   int32_t* position) const;
  // With options flag 0x40000: the first guide of a direction whose line,
  // at p's other coordinate, lies within t of p: its index and *position
  // (where it crosses there); -1 otherwise.  GuideHit does the same for
  // any guide record (the font's).
  int HitTestGuides(const GLYPHOPTIONS* options, const IPOINT& p, int kind, int32_t t, int32_t* position) const;
  static int GuideHit(const GLYPHSTEMS* guides, const GLYPHOPTIONS* options, const IPOINT& p, int kind, int32_t t,
                      int32_t* position);
  // The node, handle or segment under p: first PickNode around the active
  // node, then with mode 1 node points (part 0; only selected nodes unless
  // options flag 1; the handles of a cubic as parts 1 and 2 with options
  // flag 2, or with pickSelectedHandles when it and the node before it
  // are selected), with mode 2 segments (part 0 and *param along it; part
  // 3 on a leg of a quadratic's control polygon with flag 2), with mode 4
  // only segments between selected nodes.  Never the node `skip`.  *at
  // (when given) the view point hit.  -1 when nothing is.
  int FindNearest(const GLYPHOPTIONS* options, const IPOINT& p, int32_t t, int mode, int* part, double* param,
                  int skip, IPOINT* at = nullptr) const;
  // The first component whose built glyph has a node or segment under p;
  // the first other master of masterSet with something under p; -1.
  int HitTestComponents(const GLYPHOPTIONS* options, const IPOINT& p, int32_t t, GLYPH* const* glyphs,
                        int glyphCount) const;
  int HitTestOtherMasters(const GLYPHOPTIONS* options, const IPOINT& p, int32_t t, GLYPH* const* glyphs,
                          int glyphCount) const;
  // Appends every component whose built glyph's exact box for the options
  // lies inside rect (view units); answers the count appended.
  int ComponentsInRect(const GLYPHOPTIONS* options, const IRECT& rect, DYNARRAY<int32_t>* out, GLYPH* const* glyphs,
                       int glyphCount) const;
  // Selection and dirty areas; what a change touches goes to bounds.
  void AddSelectedNodes(GLYPHOPTIONS* options) const;
  // bounds of the selected nodes' points (a selected cubic adds its
  // handles when the node before it is selected too).
  const SRECT& SelectedControlBounds(GLYPHOPTIONS* options) const;
  // Unless keep, the selection is dropped; every node whose mapped point
  // lies in rect toggles.  With testOnly nothing changes.  1 when anything
  // did (or would).
  int SelectInRect(GLYPHOPTIONS* options, const IRECT& rect, int keep, int testOnly);
  void DeselectContour(GLYPHOPTIONS* options, int node);
  void ToggleContour(GLYPHOPTIONS* options, int node);
  int IsContourSelected(int node) const;
  int InDifferentContours(int a, int b) const;
  // Whether the segment ending at node counts as selected (see glyph_view_edit.cpp).
  int IsSegmentSelected(int node, int flag, double t) const;
  // Nodes first .. last; when last comes before first, the start of last's
  // contour to last and first to the end of first's contour.
  void AddNodeRange(GLYPHOPTIONS* options, int first, int last) const;
  // activeNode (at most the last node) and activePart; the old and new
  // neighbourhoods go to bounds.  0 when nothing changes, unless forced.
  int SetActiveNode(GLYPHOPTIONS* options, int node, int part, int force);
  // focusKind, focusIndex and (for a node point) focusPoint; the old and
  // new focus areas go to bounds.  0 when both kinds are 0.
  int SetFocus(GLYPHOPTIONS* options, int kind, int index, int point);
  // For an off-curve node not followed by a cubic: its quadratic's start,
  // control and end point for master (neighbouring off-curve points give
  // the midpoints); 0 otherwise.
  int QuadraticSegmentAt(int node, int master, IPOINT out[3]) const;
  // Moves the selected nodes of the options' master (nothing for a blend)
  // by delta; mode bit 0 leaves the handles of corner nodes.  The TrueType
  // data is dropped.
  void MoveSelectedNodes(GLYPHOPTIONS* options, const IPOINT& delta, int mode);
  // Maps the selected nodes (every node with all) with their handles; the
  // options' master (master 0 without options, nothing for a blend).
  void TransformSelection(GLYPHOPTIONS* options, const POINTOP& op, const IPOINT& c2, int all);
  void MoveSelection(GLYPHOPTIONS* options, int32_t dx, int32_t dy, int all);
  void ScaleSelection(GLYPHOPTIONS* options, double sx, double sy, const IPOINT& c2, int all);
  void RotateSelection(GLYPHOPTIONS* options, double degrees, const IPOINT& c2, int all);
  void SlantSelection(GLYPHOPTIONS* options, double kx, double ky, const IPOINT& c2, int all);
  void MirrorSelection(GLYPHOPTIONS* options, double dx, double dy, const IPOINT& c2, int all);
  // Nodes moved to new positions in one master, the rest following: one
  // move moves the whole master; otherwise a contour with one moved node
  // moves with it, and in a contour with several the nodes between two
  // moved ones are interpolated from them.  before: the outline before the
  // move (this outline when null).
  struct NODEMOVE {
    int32_t node = 0;
    IPOINT position;
  };
  void MoveWithInterpolation(const NODEMOVE* moves, int count, int master, const CONTOUR* before);
  // Snaps a point in glyph units to what `what` selects and the options
  // show (see glyph_snap.cpp); answers the bits of `what` that applied.
  int SnapPoint(const GLYPHOPTIONS* options, int32_t t, int what, IPOINT* point, const GLYPHSTEMS* fontGuides,
                const CONTOUR* second, const DYNARRAY<IPOINT>* points) const;

  // --- master transformations (glyph_masters.cpp) -----------------------------
  // Applies op about the doubled centre c2 to master `master` (see
  // POINTOP): the outline, the components' offsets, then as flags ask:
  // 0x10 the background box, 0x40 the mask's master, 1 the stems (a
  // horizontal row whose every master is a ghost keeps its width), 4 the
  // guides.  Flag 2 (metrics): with o the image of the origin, the parts
  // move by -o, the metrics point becomes its image - o, kerning values
  // are scaled by the operation's horizontal scale (22222 stays), and the
  // anchors, named points and vertical end take their image - o too.  The
  // values the glyph holds once for all masters (referencePoint, the
  // ligature carets, the background box) are transformed with master 0
  // only.  A shown mask is swapped back for the operation and again after
  // it.  A master the glyph lacks: kErrRange.
  void TransformMaster(int master, const POINTOP& op, const IPOINT& c2, int flags);
  // TransformMaster of one master, or of every master for -1, after
  // ClearTrueTypeHints unless flags has 0x20.
  void Move(int master, int32_t dx, int32_t dy, int flags);
  void Scale(int master, double sx, double sy, const IPOINT& c2, int flags);
  // By an angle in degrees, counter-clockwise.
  void Rotate(int master, double degrees, const IPOINT& c2, int flags);
  void Slant(int master, double kx, double ky, const IPOINT& c2, int flags);
  // Moves one master (every master for -1) by (dx, dy) without changing
  // the metrics: the outline, referencePoint (once), anchors, named points,
  // carets, components, stems and guides, the background box, and unless
  // flag 1 the mask.  Unless flag 2, components of other glyphs of the
  // list that refer to this one get the opposite offset (a composite keeps
  // its look); each such glyph is marked modified and appended to changed.
  void Shift(int master, int32_t dx, int32_t dy, int flags, GLYPH* const* glyphs, int glyphCount,
             DYNARRAY<int32_t>* changed);
  // Master i of every part takes the old master order[i]; an order entry
  // outside the masters is refused with kErrRange before anything changes.
  void ReorderMasters(const int* order);
  // A new glyph (the caller owns it) of n masters whose master k lies at t
  // between masters pairs[k][0] and pairs[k][1] of this glyph; null for a
  // one-master glyph.  n outside 1 .. 16 or a pair naming a master the
  // glyph lacks: kErrRange.  The bitmap strikes are copied.  A shown mask
  // is left first.
  GLYPH* MakeInterpolated(int n, const int (*pairs)[2], double t);
  // A new glyph of twice the masters, masters k and k + m both master k of
  // this one; null above 8 masters.  The strikes are copied; a shown mask
  // is left first.
  GLYPH* DoubleMasters();

  // --- decomposition (glyph_decompose.cpp) -------------------------------------
  // Replaces the components by their outlines (see COMPONENT::MakeGlyph).
  // flags 1: the component list is deleted afterwards; 2: the visual
  // programs of unscaled components of a glyph without nodes of its own are
  // merged with this glyph's; 4: the components' stems and links are
  // appended to this glyph's hints.  Without a glyph list or components,
  // nothing.
  void DecomposeComponents(GLYPH* const* glyphs, int glyphCount, int flags);
  // Component i alone into the outline, stems and links merged; the
  // component removed (the list deleted when it empties).
  void DecomposeComponent(int i, GLYPH* const* glyphs, int glyphCount);

  // --- outline conversions and clean-up (glyph_convert.cpp, glyph_overlap.cpp)
  // Every operation here builds the new outline aside and adopts it only
  // when the building succeeded: a failure leaves outline, hints, links,
  // programs and TrueType data exactly as they were and answers the engine
  // code (a non-zero eng::ErrorCode).  While the mask is shown the shown
  // outline is converted and nothing that names nodes is touched.
  //
  // OutlineChanged, then node flags recomputed for master 0; answers 0.
  int OutlineChangedFlags();
  // Quadratic pieces become cubic ones.  One master: the quadratic-to-cubic
  // iterator (runs fitted within its tolerance).  Several masters: each
  // quadratic piece of every master is raised to a cubic exactly (controls
  // at 1/3 and 2/3, rounded half down), so the masters keep one structure.
  // Point-indexed data follows the node map, the TrueType data is dropped.
  // 0 or an engine code.
  int ConvertToCubic();
  // Cubic curves become quadratic pieces: one master through the
  // cubic-to-quadratic iterator, several masters piece by piece with every
  // decision taken for all masters together.  Both renumber point-indexed
  // data through the node map (a link whose node vanished becomes a hint);
  // the TrueType data is dropped.  0 or an engine code.
  int ConvertToQuadratic();
  // Every sub-contour reversed; point-indexed data renumbered (the two
  // phantom indices after the last node map to themselves).  0 or a code.
  int ReverseAllContours();
  // Splits every cubic at the parameters where master `master`'s curve has
  // an x or y extreme, in every master at those parameters; a non-zero
  // threshold merges split points that lie close together.  1 when nodes
  // were added, 0 when none were (nothing changes), or an engine code; -2
  // for a master outside the glyph.
  int AddExtremes(int master, double threshold);
  // Closes nearly closed sub-contours (all of them with `all` or without a
  // selection, else those with a selected node): in each of more than two
  // nodes whose last point lies within the closeDistance preference of its
  // start in a master, the last point takes the start's; the open flag is
  // cleared.  1 when anything changed.
  int CloseOpenContours(int all);
  // Overlap operations on master `master` of a one-master glyph (flags:
  // 1 even-odd rule, 2 orientation, 0x1000 every contour, else the contours
  // with a selected node when there is a selection).  RemoveOverlap keeps
  // what the engine keeps, KeepOverlaps what it drops, SplitOverlaps both
  // (the dropped ones reversed).  Flagged contours stay as they are while
  // the hideFlaggedContours preference is on.  Links are expanded and found
  // again on the new outline (or stay hints).  0, or the engine's code with
  // the glyph unchanged; a glyph of several masters answers kErrRange.
  int RemoveOverlap(int master, int flags);
  int KeepOverlaps(int master, int flags);
  int SplitOverlaps(int master, int flags);
  // Removes the sub-contour holding `node` and subtracts its area from the
  // rest of master `master` (links expanded and found again).  0, or the
  // code with the glyph unchanged.
  int SubtractSubpath(int node, int master);
  // Adopts `built` (a contour of this glyph's master count) as the outline
  // and renumbers point-indexed data through map (mapSize entries, null:
  // none) before the former outline goes, so the map's indices and links
  // that lose a node (they become hints) are read against it; the
  // TrueType data is dropped.  Nothing of the indexed data is touched while
  // the mask is shown.  A contour of another master count is refused
  // (nothing changes).
  void AdoptOutline(CONTOUR* built, const int32_t* map, int32_t mapSize);

  // --- components and references (glyph_components.cpp) -----------------------
  // Appends glyph `index` of the list as a component (its components, when
  // it is a composite) with per-master offsets (null: 0); with options and
  // offsets, offsets[0] is a view point the component is centred on.  flags
  // 2: only the test; 4: the advance widths follow the component.  0 when
  // the index names no glyph of the list, names this glyph, a glyph with
  // both nodes and components, or a glyph whose components lead back to
  // this one; else 1.
  int AddComponent(const GLYPHOPTIONS* options, int32_t index, GLYPH* const* glyphs, int glyphCount,
                   const SPOINT* offsets, int flags);
  // Kerning partners and components after glyphs first .. last were deleted
  // from the list (glyphCount entries before the deletion): references into
  // the range are removed (components decomposed with flag 2), references
  // above it lowered (not with flag 1, except components under flag 2).
  // 1 when any reference pointed into the range.  Throws kErrRange for
  // first > last or a range outside the list.
  int GlyphsDeleted(int32_t first, int32_t last, GLYPH* const* glyphs, int glyphCount, int flags);
  // The same through a table old index -> new index (-1 deleted) of at
  // least glyphCount entries; throws kErrRange for a shorter table or two
  // old indices given the same new one (nothing changes then).  A
  // reference beyond the table counts as deleted.
  int GlyphsRenumbered(const int32_t* table, int32_t tableSize, GLYPH* const* glyphs, int glyphCount, int flags);
  // GlyphsRenumbered without checking the table: for callers that renumber
  // many glyphs through one table they checked themselves.
  int GlyphsRenumberedTrusted(const int32_t* table, int32_t tableSize, GLYPH* const* glyphs, int glyphCount,
                              int flags);

  // --- bounds and measurement (glyph_bounds.cpp) --------------------------------
  // flags 1: a glyph whose mask is shown is measured by its own outline
  // (`mask`).  Slant s maps (x, y) to (x + RoundHalfDown(s * y), y).
  // Components of a glyph list are measured through their built glyphs
  // (nesting followed as MakeGlyph does).
  // The control box of every point as the options select and map them.
  void AddControlBounds(GLYPHOPTIONS* options, SRECT* out, GLYPH* const* glyphs, int glyphCount, double slant,
                        int flags) const;
  // The union of AddControlBounds over the options' master and its master
  // set (the blend alone for master -1).
  void GetControlBounds(const GLYPHOPTIONS* options, SRECT* out, GLYPH* const* glyphs, int glyphCount,
                        double slant, int flags) const;
  // The exact box of one master (curves by their extrema); answers the left
  // edge, or 0 for an empty box.
  int GetExactBounds(int master, SRECT* out, GLYPH* const* glyphs, int glyphCount, double slant, int flags) const;
  // The same with the points the options give (master or blend, mapped).
  int GetExactBoundsFor(const GLYPHOPTIONS* options, SRECT* out, GLYPH* const* glyphs, int glyphCount,
                        double slant, int flags) const;
  // The leftmost and rightmost crossing of the outline of a master with the
  // line y = height (components decomposed first); 0 when it meets nothing.
  int MeasureAtHeight(int master, int32_t height, int32_t* left, int32_t* right, GLYPH* const* glyphs,
                      int glyphCount) const;
  // Places backgroundBox so that the image's ink covers the glyph's exact
  // box (or, without outline and components, stands `height` tall on the
  // origin).
  void FitBackground(int master, GLYPH* const* glyphs, int glyphCount, int32_t height);
  // Sets the options' transform to show the glyph (and what the options'
  // flags add) in view: z 0 fits the box into view inset by 15; z > 0
  // fits the box's width and the font's extent (ascender, descender: per
  // mille of size) and multiplies by z / 100 (fitWhenNeeded: the plain fit
  // when that would not show the box); z < 0 takes the scale -z / 1000
  // around the box's horizontal middle and the extent's vertical middle.
  void FitInView(GLYPHOPTIONS* options, int zoom, const IRECT& view, GLYPH* const* glyphs, int glyphCount,
                 int fitWhenNeeded, int32_t size, int32_t ascender, int32_t descender) const;

  // --- background template ---------------------------------------------------
  // SaveBackground writes nothing and answers 0 without a background image;
  // otherwise the box and the packed image, 1.  LoadBackground reads them
  // (false at damage, the background left empty).  DropBackground: 0
  // without an image, else the image and the box emptied, 1.
  int SaveBackground(BYTESTREAM* s) const;
  bool LoadBackground(BYTESTREAM* s);
  int DropBackground();

  void SetModified(int value);
  int Modified() const { return modified; }
  void ResetActive();
  void FreeWorkBuffer();
  void DropMask();
  void DropInstanceOutline();
  // Replaces instanceOutline with the one-master contour of this glyph for
  // master or blend, its nodes deselected.
  void BuildInstanceOutline(int master, const BLENDVECTOR* blend);
  // metrics of master, or their blend for master -1 (master 0 without one).
  SPOINT GetMetricsPoint(int master, const BLENDVECTOR* blend) const;
  // out[m] = this - other for every master whose metrics differ; 1 when any
  // did, 0 otherwise or when the master counts differ.
  int MetricsDifference(const GLYPH* other, SPOINT* out) const;
  // Unless the mask is shown: the TrueType data, the visual TrueType
  // program, or both.
  void DropTrueTypeData();
  void DropTrueTypeProgram();
  void ClearTrueTypeHints();
  SPOINT GetReferencePoint() const { return referencePoint; }
  // 1 when stems that apply at the same time overlap (links resolved
  // against the glyph's own outline); 0 without hints.
  int HintsOverlap() const;
  // Links and hints.  LinksToHints resolves every link (links to missing
  // nodes are dropped), appends the hints not yet present and frees the
  // links; HintsToLinks turns the hints from the given indices on into
  // links where the outline bears them.  Both answer 0 while the mask is
  // shown.  Begin/EndLinkEdit bracket an outline operation: the outermost
  // pair expands links into hints and turns them back; the depth follows
  // every pair, links or not.
  int LinksToHints();
  int HintsToLinks(int firstHorizontal, int firstVertical, int master);
  // Hint `hint` of a direction (kind 1 horizontal, 2 vertical) as a link
  // on the outline, matched in every master: with commit 0 only whether one
  // fits; else the link is added (unless present), the hint deleted and the
  // program emptied.  1 on success; 0 when none fits, the hint does not
  // exist or the mask is shown.
  int HintToLink(int hint, int kind, int commit);
  // Link `link` of a direction resolved into a hint (added unless FindHint
  // finds it), then deleted; the program stays.  A link naming a node the
  // outline lacks is deleted without a hint.  0 when the link does not
  // exist or the mask is shown.
  int LinkToHint(int link, int kind);
  void BeginLinkEdit();
  void EndLinkEdit();
  // Status bits from the hints: 0x10000000 overlap, else 0x20000000 when a
  // replacement program exists.
  void UpdateHintStatus();
  // Status bits from outline and mask: 0x0C000000 same number of
  // sub-contours, 0x08000000 different; neither unless both have nodes.
  void UpdateMaskStatus();
  // Exchanges the outline and the mask (a glyph without a mask gets its
  // outline as the mask and an empty outline); with the maskSwapsMetrics
  // preference the metrics travel too, and maskShown toggles.  With
  // keepLinks the swap is for good (maskShown stays 0): links are expanded
  // into hints against the old outline and found again on the new one; a
  // shown mask simply becomes the outline, its links moved onto it.
  void SwapAlternateOutline(int keepLinks = 0);
  // 1 when any part selected by mask is present and non-empty.
  int HasParts(int mask) const;
  // Metrics of master m (m within 0 .. masters - 1).
  SPOINT& Metrics(int m) { return metrics[m]; }
  const SPOINT& Metrics(int m) const { return metrics[m]; }
  int16_t& VerticalEnd(int m) { return verticalEnd[m]; }

  // --- names ----------------------------------------------------------------
  const char* GetName() const { return name; }
  // Names of up to 15 characters live in the glyph, longer ones on the heap;
  // null leaves the glyph unnamed.
  void SetName(const char* text, int markChanged);
  void SetNote(const char* text);
  // The note text, or null when the glyph has none.
  const char* GetNote() const { return note; }
  void SetExtraNote(const char* text);
  int IsSmallCapName() const;
  int GetNamesChanged() const { return namesChanged; }
  void MarkNamesChanged() { namesChanged = 1; }

  // --- Unicode values ------------------------------------------------------
  int GetUnicodeCount() const;
  uint32_t GetUnicode(int i) const;
  int FindUnicode(uint32_t value) const;
  int AddUnicode(uint32_t value);
  int SetUnicodeAt(uint32_t value, int i);
  int RemoveUnicode(int i);
  void ClearUnicodes();
  void CopyUnicodes(const GLYPH* other);
  int HasDigitUnicode() const;
  int HasUppercaseUnicode() const;
  int IsLowercase() const;

  // --- kerning (list 1 and list 2) -----------------------------------------
  int FindKernPair(int32_t partner) const { return FindKern(0, partner); }
  int FindKernPair2(int32_t partner) const { return FindKern(1, partner); }
  void SetKernPair(int32_t partner, int value, int master, int allMasters, const int16_t* others = nullptr) {
    SetKern(0, partner, value, master, allMasters, others);
  }
  void SetKernPair2(int32_t partner, int value, int master, int allMasters, const int16_t* others = nullptr) {
    SetKern(1, partner, value, master, allMasters, others);
  }
  int GetKernValue(int pair, int master, const BLENDVECTOR* blend = nullptr) const {
    return KernValue(0, pair, master, blend);
  }
  int GetKernValue2(int pair, int master, const BLENDVECTOR* blend = nullptr) const {
    return KernValue(1, pair, master, blend);
  }
  void RemoveKernPair(int32_t partner) { RemoveKern(0, partner); }
  void RemoveKernPair2(int32_t partner) { RemoveKern(1, partner); }
  void RemoveZeroKernPairs() { RemoveZeroKern(0); }
  void RemoveZeroKernPairs2() { RemoveZeroKern(1); }
  void ClearKernMaster(int master) { ClearKernMasterOf(0, master); }
  void ClearKernMaster2(int master) { ClearKernMasterOf(1, master); }
  void ClearKernPairs() { ClearKern(0); }
  void ClearKernPairs2() { ClearKern(1); }
  int KernPairCount() const { return kernPartners.Count(); }
  void DropKernIndex() const;
  int KernPairCount2() const { return kernPartners2.Count(); }

  // --- glyph references ----------------------------------------------------
  int UsesGlyph(int32_t glyph) const;
  void SwapGlyphRefs(int32_t a, int32_t b);
  // map[r] is the new index of old index r; a reference at or beyond
  // mapSize counts as a deleted glyph (-1).
  void RemapGlyphRefs(const int32_t* map, int32_t mapSize);
  void ShiftGlyphRefs(int32_t from, int32_t delta);
  void RetargetGlyphRef(int32_t a, int32_t b);
  void CompensateComponentShift(int master, const SPOINT* delta, GLYPH* const* glyphs, int glyphCount,
                                int32_t selfIndex, DYNARRAY<int32_t>* touched);

  // --- fractional outline points ---------------------------------------------
  // The outline's points in fractional font units (one master), in node
  // order and within a node in its stored order (the end point, then a
  // curve's two control points), beside the whole units the nodes hold.
  // Readers of fractional outlines (CFF) and the transfer's exact calls set
  // them.  ExactPoints answers them only while their count is the
  // outline's, each lies within half a unit of its stored point and one at
  // least is not whole: an edit that moves, adds or removes a point leaves
  // them stale and the whole units stand.
  const DPOINT* ExactPoints() const;

  // --- members ---------------------------------------------------------------
  std::vector<DPOINT> exactPoints;
  char nameBuffer[16] = {};
  char* name = nullptr;
  int32_t unicodeValue = 0;
  uint32_t* unicodeList = nullptr;
  int32_t namesChanged = 1;
  SPOINT metricsInline;
  int16_t verticalEndInline = 0;
  int32_t modified = 0;
  char* note = nullptr;
  DYNARRAY<NAMEDPOINT> namedPoints;
  char* extraNote = nullptr;
  SPOINT* metrics = &metricsInline;
  int16_t* verticalEnd = &verticalEndInline;
  GLYPHHINTS* hints = nullptr;
  GLYPHSTEMS* guides = nullptr;
  COMPONENTLIST* components = nullptr;
  MMDATA* anchors = nullptr;
  DYNARRAY<int32_t> auxValues;
  GlyphModifiedCallback modifiedCallback = nullptr;
  IMAGE background;
  SRECT backgroundBox;
  BLENDVECTOR maskBlend;
  CONTOUR* mask = nullptr;
  SPOINT maskMetrics[16];
  int32_t maskShown = 0;
  CONTOUR* instanceOutline = nullptr;
  uint8_t* workBuffer = nullptr;
  int32_t workBufferSize = 0;
  SPOINT workPoint;
  SRECT workBox;
  GLYPHTTDATA* ttData = nullptr;
  uint8_t* ttProgram = nullptr;
  int32_t ttProgramSize = 0;
  GLYPHBITMAPLIST bitmaps;
  uint32_t status = kGlyphStatusInitial;
  int32_t activeNode = -1;
  int32_t activePart = 0;
  int32_t focusIndex = -1;
  int16_t focusKind = 0;
  int16_t focusPoint = 0;
  // Partner lists above 32 entries are found through an index that the
  // kerning and reference operations keep; code that rewrites entries in
  // place by other means calls DropKernIndex (appending or removing entries
  // is noticed).
  DYNARRAY<int32_t> kernPartners;
  DYNARRAY<int32_t> kernPartners2;
  DYNARRAY<int16_t>* kernValues = nullptr;
  DYNARRAY<int16_t>* kernValues2 = nullptr;
  uint16_t mark = 0;
  int32_t extraBytesSize = 0;
  uint8_t* extraBytes = nullptr;
  int32_t pointDataSize = 0;
  uint8_t* pointData = nullptr;
  int32_t subrIndex = -1;
  int32_t subrIndex2 = -1;
  void* cache = nullptr;
  SPOINT referencePoint;

 private:
  friend int ReadGlyphBody(GLYPH* glyph, BYTESTREAM* s);
  friend int WriteGlyphBody(const GLYPH* glyph, BYTESTREAM* s);
  struct KernIndex;
  mutable KernIndex* kernIndex_[2] = {nullptr, nullptr};

  // Frees every sub-record reached through a pointer member (not the nodes).
  void FreeParts();
  // The TrueType data and program freed whether the mask is shown or not.
  void FreeTrueTypeParts();
  void SetPerMasterStorage(int masters);
  void BuildInstanceOf(const GLYPH& source, int master, const BLENDVECTOR* blend);
  // Parts taken over from source as Assign and CopyParts copy them: a copy
  // when source has the part, else this glyph's part deleted.
  void TakeGuides(const GLYPH& source);
  void TakeComponents(const GLYPH& source);
  void TakeBackground(const GLYPH& source);
  void TakeMask(const GLYPH& source);

  DYNARRAY<int32_t>& Partners(int list) { return list == 0 ? kernPartners : kernPartners2; }
  const DYNARRAY<int32_t>& Partners(int list) const { return list == 0 ? kernPartners : kernPartners2; }
  DYNARRAY<int16_t>*& Values(int list) { return list == 0 ? kernValues : kernValues2; }
  const DYNARRAY<int16_t>* Values(int list) const { return list == 0 ? kernValues : kernValues2; }
  int FindKern(int list, int32_t partner) const;
  void SetKern(int list, int32_t partner, int value, int master, int allMasters, const int16_t* others);
  int KernValue(int list, int pair, int master, const BLENDVECTOR* blend) const;
  void RemoveKernAt(int list, int pair);
  void RemoveKern(int list, int32_t partner);
  void RemoveZeroKern(int list);
  void ClearKernMasterOf(int list, int master);
  void ClearKern(int list);
  void ForEachGlyphRef(void (*fn)(int32_t* ref, void* ctx), void* ctx);
  // The reference upkeep of GlyphsRenumbered and GlyphsDeleted through a
  // map old -> new (-1 deleted).
  template <typename To>
  int RenumberRefs(const To& to, GLYPH* const* glyphs, int glyphCount, int flags);
};

}  // namespace eng
