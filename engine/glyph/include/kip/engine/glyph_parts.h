// The sub-records a glyph owns: components, named points, the stem hints
// with their links and replacement program, and the guides.  Each record
// owns what it points to and copies deeply.
#pragma once

#include <cstdint>

#include "kip/engine/bytestream.h"
#include "kip/engine/dynarray.h"
#include "kip/engine/glyph_records.h"
#include "kip/engine/points.h"

namespace eng {

struct BLENDVECTOR;

// The one rule for every single-master instance (outline, metrics, hints,
// guides, anchors, components, kerning): master -1 without a blend stands
// for master 0; a master below -1 or not below `masters` is refused with
// kErrRange.  Answers the master to use (-1: blend).
int ResolveInstanceMaster(int master, const BLENDVECTOR* blend, int masters);

// 1 when two stems are the same: equal, or one the reversed form of the
// other.
int HintMatches(const HINT& a, const HINT& b);

// Turns a link into a stem against one point per node (`points`, `count`
// of them; y for kind 1, x for kind 2): second -1 a top ghost {c + 21, -21},
// -2 a bottom ghost {c, -20}, else {c, c(second) - c}.  0 (out untouched)
// for a node index outside the points or another negative second.
int ResolveLinkAgainstPoints(const HINTLINK& link, const SPOINT* points, int count, HINT* out, int kind);

class CONTOUR;
class GLYPH;

// One composite reference: per-master shift and scales, and the index of
// the referenced glyph in the font's glyph list (-1: none).
struct COMPONENT {
  COMPONENT() {
    for (auto& s : scale) s[0] = s[1] = 1.0;
  }
  // A new glyph (the caller owns it): a copy of the referenced glyph with
  // its own outline (a shown mask swapped back), components nested in it
  // decomposed into it (16 levels at most, a glyph that refers back to
  // itself left out), every point and stem moved by this component's
  // offset and scale per master.  Null when `glyph` is not an index of the
  // list or names no glyph.
  GLYPH* MakeGlyph(GLYPH* const* glyphs, int glyphCount) const;
  SPOINT offset[16];
  double scale[16][2];
  int32_t glyph = -1;
};

// The glyph's components, held by value.
class COMPONENTLIST : public DYNARRAY<COMPONENT> {
 public:
  COMPONENTLIST() { Default() = COMPONENT(); }
  void Assign(const COMPONENTLIST& other) { DYNARRAY<COMPONENT>::Assign(&other); }
};

// A named per-master point.  The name is an owned heap text (or null); the
// list that holds named points is a plain DYNARRAY, so its owner frees the
// names (FreeNamedPointNames) before emptying it.
struct NAMEDPOINT {
  int32_t positions[16][2] = {};
  char* name = nullptr;
};

// Frees every name of the list and empties it.
void FreeNamedPointNames(DYNARRAY<NAMEDPOINT>* list);
// Empties dst (freeing its names), then fills it with copies of src's
// entries, each name copied.
void CopyNamedPoints(DYNARRAY<NAMEDPOINT>* dst, const DYNARRAY<NAMEDPOINT>& src);

// The glyph's stem hints: per master rows of horizontal and vertical stems,
// the link hints (null until the first one) and the replacement program.
class GLYPHHINTS {
 public:
  explicit GLYPHHINTS(int masters);
  ~GLYPHHINTS();
  GLYPHHINTS(const GLYPHHINTS&) = delete;
  GLYPHHINTS& operator=(const GLYPHHINTS&) = delete;

  // A copy of other's lists (link lists made or freed to match); null
  // resets to one master with nothing in it.
  void Assign(const GLYPHHINTS* other);
  // A new one-master record (the caller owns it) of source's master, or of
  // the blend for master -1: horizontal rows blend with the y weights,
  // vertical rows with the x weights; links and program are copied.  The
  // master is resolved by ResolveInstanceMaster first.
  static GLYPHHINTS* MakeInstance(const GLYPHHINTS& source, int master, const BLENDVECTOR* blend);

  // Index of the first row of the horizontal (kind 1) or vertical (kind 2)
  // list whose every master matches row (HintMatches); -1 otherwise.
  int FindHint(int kind, const HINT* row) const;
  // Rows plus links of a direction.
  int StemCount(bool horizontal) const;

  // The hints item: rows per direction (position, width per master), then
  // the program (a kind byte and an index each).  Load answers whether the
  // item was read whole (the stream may go on after it); a count the bytes
  // left cannot hold or a short stream leaves the record unchanged and
  // answers false.
  void Save(BYTESTREAM* s) const;
  bool Load(BYTESTREAM* s);
  // Link lists: per direction a count and (first, second) pairs.  A count of
  // 0 frees the list; damage leaves the lists unchanged (false).
  void SaveLinks(BYTESTREAM* s) const;
  bool LoadLinks(BYTESTREAM* s);

  // Resolves a link against an outline into one HINT per master (y for
  // horizontal links, x for vertical ones); second -1 is a top ghost
  // {c + 21, -21}, -2 a bottom ghost {c, -20}.  0 (row untouched) for a
  // node the outline does not have or another negative second.
  static int ResolveLink(const HINTLINK& link, const CONTOUR* outline, bool horizontal, HINT* row);

  // Every stem row (hints, then links resolved against outline when one is
  // given; links naming missing nodes are skipped), parent's first when
  // given, into tables 16 HINTs wide that grow as needed.  With normalise,
  // rows stored from their other edge are reversed (horizontal ghosts kept).
  void CollectStems(const CONTOUR* outline, DYNARRAY<HINT>* rowsH, DYNARRAY<HINT>* rowsV,
                    const GLYPHHINTS* parent, bool normalise) const;
  // 1 when stems that apply at the same time overlap (closed intervals,
  // touching ends count), group by group when a program exists.  Program
  // entries naming no stem are passed over.
  int Overlaps(const CONTOUR* outline) const;
  // Program queries: the position after the group start that covers node
  // (group starts taken without their sign), the position of the group
  // start at node (-1: none), the first entry of kind and index from
  // `from` up to and including the next group start (-1: none).
  int GroupOfNode(int32_t node) const;
  int FindGroupStart(int32_t node) const;
  int FindEntry(int kind, int32_t index, int from) const;
  void ClearReplacement() { replacement_.RemoveAll(); }
  // Stems plus links per direction, the parent's added when given; answers
  // the vertical total.
  int CountStems(int* horizontal, int* vertical, const GLYPHHINTS* parent) const;
  // Frees each link list that holds no link.
  void DropEmptyLinks() {
    if (horizontalLinks_ != nullptr && horizontalLinks_->Count() == 0) CopyLinks(&horizontalLinks_, nullptr);
    if (verticalLinks_ != nullptr && verticalLinks_->Count() == 0) CopyLinks(&verticalLinks_, nullptr);
  }
  // Frees both link lists.
  void DropLinks() {
    CopyLinks(&horizontalLinks_, nullptr);
    CopyLinks(&verticalLinks_, nullptr);
  }
  // Searches outline for two on-curve nodes that bear the stem row (kind 1
  // horizontal: y; kind 2 vertical: x) in one master or (master < 0) all,
  // within 3 units; ghost rows give (node, -1) or (node, -2).  1 and the
  // link on success, else 0.
  static int FindLinkForHint(const CONTOUR* outline, const HINT* row, int kind, int master, HINTLINK* link);
  // Appends the hints of a component whose nodes start at nodeOffset.
  void Append(const GLYPHHINTS& other, int32_t nodeOffset);

  // --- edits of stem rows and links (glyph_hint_edit.cpp) -----------------
  // Reverses every master of row `row` of the horizontal (kind 1) or
  // vertical (kind 2) list; 0 for a row or kind that does not exist.
  int ReverseHint(int row, int kind);
  // Adds delta to the position of `master` in rows first (0 when negative)
  // .. last (the last row when negative) of one list; nothing for a delta
  // of 0 or a master the record does not have.
  void ShiftHints(int kind, int32_t delta, int first, int last, int master);
  // In every row of both lists every other master takes a copy of
  // `master`; nothing for a one-master record or a master outside it.
  void CopyMasterToAll(int master);
  // In every row of both lists master i takes the old entry of master
  // order[i] (entries outside the masters are skipped).
  void ReorderMasters(const int* order);
  // A new record of n masters (the caller owns it) whose master i lies at
  // t between masters pairs[i][0] and pairs[i][1]: a + RoundHalfDown((b -
  // a) * t) for positions and widths; links and program copied.  n outside
  // 1 .. 16 or a pair naming a master the record lacks: kErrRange.
  GLYPHHINTS* MakeInterpolated(int n, const int (*pairs)[2], double t) const;
  // A new record of twice the masters, each row's masters followed by the
  // same values again; links and program copied.  Null above 8 masters.
  GLYPHHINTS* DuplicateMasters() const;
  // Position of a link equal to `link` in list, -1 when none (or no list).
  static int FindLink(const DYNARRAY<HINTLINK>* list, const HINTLINK& link);
  // 0 when the direction has no link i or link i is a ghost; otherwise,
  // with swap set, exchanges its ends; 1.
  int SwapLinkEnds(int i, int kind, int swap);

  int Masters() const { return masters_; }
  DYNARRAY<HINT>& Horizontal() { return *horizontal_; }
  DYNARRAY<HINT>& Vertical() { return *vertical_; }
  const DYNARRAY<HINT>& Horizontal() const { return *horizontal_; }
  const DYNARRAY<HINT>& Vertical() const { return *vertical_; }
  DYNARRAY<HINTLINK>* HorizontalLinks() const { return horizontalLinks_; }
  DYNARRAY<HINTLINK>* VerticalLinks() const { return verticalLinks_; }
  // The link list of a direction, made when missing.
  DYNARRAY<HINTLINK>& LinksFor(bool horizontal);
  DYNARRAY<HINTREPL>& Replacement() { return replacement_; }
  const DYNARRAY<HINTREPL>& Replacement() const { return replacement_; }

  int32_t firstLinkHorizontal = -1;
  int32_t firstLinkVertical = -1;
  int32_t linkEditDepth = 0;

 private:
  static DYNARRAY<HINT>* NewHintList(int masters);
  static void CopyLinks(DYNARRAY<HINTLINK>** dst, const DYNARRAY<HINTLINK>* src);

  int32_t masters_ = 1;
  DYNARRAY<HINT>* horizontal_ = nullptr;
  DYNARRAY<HINT>* vertical_ = nullptr;
  DYNARRAY<HINTLINK>* horizontalLinks_ = nullptr;
  DYNARRAY<HINTLINK>* verticalLinks_ = nullptr;
  DYNARRAY<HINTREPL> replacement_;
};

// The glyph's guides: per master rows of {position, slope × 10000}, and an
// optional owned name record per guide.
class GLYPHSTEMS {
 public:
  explicit GLYPHSTEMS(int masters);
  ~GLYPHSTEMS();
  GLYPHSTEMS(const GLYPHSTEMS&) = delete;
  GLYPHSTEMS& operator=(const GLYPHSTEMS&) = delete;

  // A copy of other's guides and names (null: one master, no guides).
  void Assign(const GLYPHSTEMS* other);
  // A new one-master record of source's master or blend, names copied (see
  // GLYPHHINTS::MakeInstance).
  static GLYPHSTEMS* MakeInstance(const GLYPHSTEMS& source, int master, const BLENDVECTOR* blend);

  // Frees every name record and empties both name arrays.
  void ClearNames();
  // In every row master i takes the old entry of master order[i] (entries
  // outside the masters are skipped).
  void ReorderMasters(const int* order);
  // The guides item: per direction the count, then per guide and master the
  // position and the slope.  Load drops every name (one null entry per
  // guide); it answers false, changing nothing, for a count the bytes left
  // cannot hold or a short stream.
  void Save(BYTESTREAM* s) const;
  bool Load(BYTESTREAM* s);
  // Guide names: per direction entries (index + 1, value, name) ended by 0.
  // LoadNames cuts names to 31 characters and refuses (false) an index
  // above kMaxGuideNameIndex; entries read before the damage are kept.
  static constexpr int32_t kMaxGuideNameIndex = 32768;
  void SaveNames(BYTESTREAM* s) const;
  bool LoadNames(BYTESTREAM* s);
  // Where a guide lies at coordinate c (x for horizontal guides, y for
  // vertical ones): position, plus RoundHalfDown(c / 10000 * slope).
  static int32_t PositionAt(const HINT& guide, int32_t c);
  // New records (the caller owns them) as GLYPHHINTS::MakeInterpolated and
  // DuplicateMasters make them, each guide's name record copied.
  GLYPHSTEMS* MakeInterpolated(int n, const int (*pairs)[2], double t) const;
  GLYPHSTEMS* DuplicateMasters() const;
  // 1 when the master counts and both lists are equal row for row and the
  // name arrays have the same length and equal entries (both null, or the
  // same name and value).
  int Equals(const GLYPHSTEMS& other) const;
  // Keeps the guides on their lines when the glyph moves by (dx, dy), in
  // one master or (master < 0) all.
  void Shift(int master, int32_t dx, int32_t dy);

  int Masters() const { return masters_; }
  DYNARRAY<HINT>& Horizontal() { return *horizontal_; }
  DYNARRAY<HINT>& Vertical() { return *vertical_; }
  const DYNARRAY<HINT>& Horizontal() const { return *horizontal_; }
  const DYNARRAY<HINT>& Vertical() const { return *vertical_; }
  DYNARRAY<GUIDENAME*>& HorizontalNames() { return horizontalNames_; }
  DYNARRAY<GUIDENAME*>& VerticalNames() { return verticalNames_; }
  const DYNARRAY<GUIDENAME*>& HorizontalNames() const { return horizontalNames_; }
  const DYNARRAY<GUIDENAME*>& VerticalNames() const { return verticalNames_; }

 private:
  static void FreeNames(DYNARRAY<GUIDENAME*>* names);
  static void CopyNames(DYNARRAY<GUIDENAME*>* dst, const DYNARRAY<GUIDENAME*>& src);

  int32_t masters_ = 1;
  DYNARRAY<HINT>* horizontal_ = nullptr;
  DYNARRAY<HINT>* vertical_ = nullptr;
  DYNARRAY<GUIDENAME*> horizontalNames_;
  DYNARRAY<GUIDENAME*> verticalNames_;
};

}  // namespace eng
