// Hint lists: GenericHint and its three record classes, their ordering,
// sameness and transform rules, and the edge pairs of bitmap generation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kip/model/clusters.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/runtime/array.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/serialize.h"

namespace kip {

namespace {

// Keeps hints as packed fixed-size records in array objects and handles them through messages, so
// a single insertion routine serves stems, serifs and diagonals. On an add, the list's own class
// decides whether the record repeats a stored one and, when a character is given, where it sorts.
// Typed helpers pack a struct into bytes before sending it and unpack it after reading. Each
// record begins with a 16-bit flag word, so flag and selection code needs no knowledge of the
// record class. Install binds the methods to the classes, and the last functions flatten stems and
// serifs into edge pairs for a caller's buffer.
Fixed ReadFixed(const uint8_t* p) {
  Fixed v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Bytes are copied because coordinates follow a two-byte flag word, so they start at offsets such
// as 2 and 6, where direct access through a Fixed pointer could be misaligned.
void WriteFixed(uint8_t* p, Fixed v) { std::memcpy(p, &v, sizeof v); }
uint16_t ReadFlags(const void* record) {
  uint16_t f;
  std::memcpy(&f, record, sizeof f);
  return f;
}

StemRecord Stem(const void* r) { return UnpackStem(static_cast<const uint8_t*>(r)); }
SerifRecord Serif(const void* r) { return UnpackSerif(static_cast<const uint8_t*>(r)); }
DiagonalRecord Diagonal(const void* r) { return UnpackDiagonal(static_cast<const uint8_t*>(r)); }

// The distance between two edges, in 64 bits and saturated: edges read from
// a file may lie at the two ends of the range.
Fixed Span(Fixed a, Fixed b) {
  const int64_t d = a > b ? int64_t{a} - b : int64_t{b} - a;
  // Edges at the two ends of the 32-bit range are 4294967295 apart; the clamp returns 2147483647
  // instead of a wrapped negative width.
  return static_cast<Fixed>(std::min<int64_t>(d, INT32_MAX));
}

// ---- GenericHint ----
bool GetNdxHintMethod(Obj list, int32_t i, void* record) { return ArrayGetAt(list, i, record); }

// A negative index raises a failure before the array is touched. The slot is made to exist before
// the record is stored in it.
void PutNdxHintMethod(Obj list, int32_t i, const void* record) {
  if (i < 0) RaiseFailure(kFailNoMemory, i);
  ArrayEnsureIndex(list, i);
  ArrayPutAt(list, i, record);
}

uint16_t HintNdxFlagsMethod(Obj list, int32_t i) { return ReadFlags(ArrayElementAt(list, i)); }

// Makes two passes: the whole list is searched for a repeat before a place is sought, because a
// matching record may lie beyond the point where the new one would go in.
void AddHintMethod(Obj list, Obj character, int32_t mode, const void* record) {
  // The record class is unknown here, so the buffer takes the largest record size.
  uint8_t existing[kMaxHintRecordSize];
  const int32_t n = ArrayGetCount(list);
  for (int32_t i = 0; i < n; ++i) {
    ArrayGetAt(list, i, existing);
    // A repeat is dropped without notice: the stored record stays as it is, and the flags of the
    // new one are lost.
    if (Send<sel::SameHint_t>(list, record, existing)) return;
  }
  // The ordering rules need a character to reach the font's statistics; without one the record
  // goes to the end.
  if (character) {
    for (int32_t i = 0; i < n; ++i) {
      ArrayGetAt(list, i, existing);
      // The new record goes in front of the first stored one it may precede. The stem, serif and
      // diagonal rules answer true on a tie, so a newcomer lands ahead of its equals.
      if (Send<sel::HintsInOrder_t>(list, character, mode, record, existing)) {
        ArrayInsertAt(list, i, record);
        return;
      }
    }
  }
  ArrayAppend(list, record);
}

// Passing a null character skips the ordering, but the search for a repeat still runs, so the list
// may stay unchanged.
void AppendHintMethod(Obj list, const void* record) { Send<sel::AddHint_t>(list, nullptr, 0, record); }

Fixed HintNdxWidthMethod(Obj list, int32_t i) {
  return Send<sel::HintWidth_t>(list, ArrayElementAt(list, i));
}

// ---- ordering ----
// The ordering keys of a record: its width and its lower and upper edge.
struct OrderKeys {
  Fixed width;
  Fixed lower;
  Fixed upper;
};

// The ordering rule shared by stems and serifs; popularityType is the
// statistics type of the new record's kind and axis.
bool InOrder(Obj character, int32_t mode, uint16_t newFlags, const OrderKeys& n, const OrderKeys& e,
             int32_t popularityType) {
  // One mode word holds both axes: bits 8 to 12 rule vertical records and bits 3 to 7 the others,
  // in the same sequence, so each mask below pairs bits that lie five apart.
  const int32_t m = (newFlags & kHintVertical) ? (mode & 0x1F00) : (mode & 0x00F8);
  if (m & 0x0108) {
    // The lower popularity rank comes first. If no font is found both ranks are 0, the test holds,
    // and the new record goes to the front.
    return HintWidthRank(character, e.width, popularityType) >= HintWidthRank(character, n.width, popularityType);
  }
  Fixed nk = 0, ek = 0;
  // The popularity bits in this mask cannot be set any more, since that case has returned; what
  // remains is the two width orders of each axis.
  if (m & 0x0738) {
    nk = n.width, ek = e.width;
  } else if (m & 0x0840) {
    nk = n.lower, ek = e.lower;
  } else if (m & 0x1080) {
    nk = n.upper, ek = e.upper;
  }
  // These masks separate ascending from descending orders. For a horizontal record of width 20
  // against a stored 30, mode 0x0010 gives true here, so the smaller comes first; mode 0x0020
  // gives false, and the next line lets the larger lead.
  if (nk < ek) return (m & 0x0B58) != 0;
  if (nk > ek) return (m & 0x14A0) != 0;
  // Also reached when no order bit is set for the axis: both keys are then 0 and the new record is
  // put first.
  return true;
}

OrderKeys StemKeys(const StemRecord& r) {
  return {Span(r.e1, r.e2), std::min(r.e1, r.e2), std::max(r.e1, r.e2)};
}
// Only the outer edges take part in the ordering; the inner pair matters for sameness alone.
OrderKeys SerifKeys(const SerifRecord& r) {
  return {Span(r.outer1, r.outer2), std::min(r.outer1, r.outer2), std::max(r.outer1, r.outer2)};
}

// Two user units in the internal em, with the em scaling in force.
Fixed SameTolerance() { return EmScaleFromUser(FixedFromInt(2)); }

// The limit is exclusive: edges exactly t apart do not count as near.
bool Near(Fixed a, Fixed b, Fixed t) { return Span(a, b) < t; }

// Maps one edge as a lone coordinate: x of (edge, 0) for a vertical record,
// y of (0, edge) otherwise.
Fixed MapEdge(const Matrix& m, Fixed edge, bool vertical) {
  // The other coordinate is held at 0, so only the axis's own scale factor and the translation
  // reach the result.
  FixPoint p;
  if (vertical) {
    MatrixTransformPoint(m, edge, 0, &p);
    return p.x;
  }
  MatrixTransformPoint(m, 0, edge, &p);
  return p.y;
}

// Two pairs of edges within t of each other, each pair in either order.
bool SamePair(Fixed a1, Fixed a2, Fixed b1, Fixed b2, Fixed t) {
  // Sorting each pair first makes edge order irrelevant. With t at 2, the pairs (50, 10) and (11,
  // 49) match, since the lower edges and the upper edges each differ by 1.
  return Near(std::min(a1, a2), std::min(b1, b2), t) && Near(std::max(a1, a2), std::max(b1, b2), t);
}

// The ordering of a record class: keys from the record, popularity in the
// statistics of the vertical type (vertical records) or the next one.
template <typename R, R (*Unpack)(const void*), OrderKeys (*Keys)(const R&), int32_t kVerticalType>
bool ListInOrder(Obj, Obj character, int32_t mode, const void* n, const void* e) {
  const R a = Unpack(n), b = Unpack(e);
  // Stems therefore rank in types 0 and 1, serifs in 2 and 3. The axis comes from the new record
  // alone; the stored record's flags are not consulted.
  return InOrder(character, mode, a.flags, Keys(a), Keys(b), (a.flags & kHintVertical) ? kVerticalType : kVerticalType + 1);
}

// Maps the named edges of every record as lone coordinates of its axis.
template <typename R, R (*At)(Obj, int32_t), void (*Put)(Obj, int32_t, const R&), Fixed R::*... kEdges>
void ListTransform(Obj list, const Matrix* m) {
  for (int32_t i = 0; i < ArrayGetCount(list); ++i) {
    R r = At(list, i);
    // The axis bit only chooses which coordinate is mapped; the flag word goes back unchanged.
    const bool v = (r.flags & kHintVertical) != 0;
    ((r.*kEdges = MapEdge(*m, r.*kEdges, v)), ...);
    Put(list, i, r);
  }
}

// ---- StemHint ----
Fixed StemWidth(Obj, const void* r) {
  const StemRecord s = Stem(r);
  return Span(s.e1, s.e2);
}
bool StemSame(Obj, const void* a, const void* b) {
  const StemRecord x = Stem(a), y = Stem(b);
  return SamePair(x.e1, x.e2, y.e1, y.e2, SameTolerance());
}

// ---- SerifHint ----
Fixed SerifWidth(Obj, const void* r) {
  const SerifRecord s = Serif(r);
  return Span(s.outer1, s.outer2);
}
// Both pairs must agree, so serifs that share their outer edges but differ in the inner ones are
// both kept.
bool SerifSame(Obj, const void* a, const void* b) {
  const SerifRecord x = Serif(a), y = Serif(b);
  const Fixed t = SameTolerance();
  return SamePair(x.inner1, x.inner2, y.inner1, y.inner2, t) && SamePair(x.outer1, x.outer2, y.outer1, y.outer2, t);
}

// ---- DiagonalHint ----
// Distance from p3 to the line through p1 and p2 (from p1 to p3 when the
// two coincide).
Fixed DiagonalWidthOf(const DiagonalRecord& r) {
  const double x1 = FixedToDouble(r.p[0].x), y1 = FixedToDouble(r.p[0].y);
  const double dx = FixedToDouble(r.p[1].x) - x1, dy = FixedToDouble(r.p[1].y) - y1;
  const double px = FixedToDouble(r.p[2].x) - x1, py = FixedToDouble(r.p[2].y) - y1;
  const double len = std::hypot(dx, dy);
  // The cross product over the length of the line gives the distance. For p1 (0, 0), p2 (3, 4) and
  // p3 (5, 0) it is |3*0 - 4*5| / 5 = 4. The fourth point plays no part.
  const double d = len > 0 ? std::fabs(dx * py - dy * px) / len : std::hypot(px, py);
  return DoubleToFixed(d);
}
// Diagonals ignore the mode and are ordered by popularity alone, in statistics type 4.
bool DiagonalInOrder(Obj, Obj character, int32_t, const void* n, const void* e) {
  return HintWidthRank(character, DiagonalWidthOf(Diagonal(e)), 4) >=
         HintWidthRank(character, DiagonalWidthOf(Diagonal(n)), 4);
}
Fixed DiagonalWidth(Obj, const void* r) { return DiagonalWidthOf(Diagonal(r)); }
// Repeats are not recognised among diagonals, so adding the same one twice stores it twice.
bool DiagonalSame(Obj, const void*, const void*) { return false; }
// Diagonals hold whole points, so each goes through the full matrix, unlike the lone edges of
// stems and serifs.
void DiagonalTransform(Obj list, const Matrix* m) {
  uint8_t buffer[kDiagonalRecordSize];
  for (int32_t i = 0; i < ArrayGetCount(list); ++i) {
    ArrayGetAt(list, i, buffer);
    DiagonalRecord r = UnpackDiagonal(buffer);
    for (FixPoint& p : r.p) MatrixTransformPoint(*m, p.x, p.y, &p);
    PackDiagonal(r, buffer);
    ArrayPutAt(list, i, buffer);
  }
}

// A list read from a document never keeps the transient drag mark.
Obj HintListPostRead(Obj list) {
  for (int32_t i = 0; i < ArrayGetCount(list); ++i) {
    uint8_t* e = ArrayElementAt(list, i);
    // Only the drag bit is cleared, directly in the stored element; the other flags and the
    // coordinates keep their values.
    const uint16_t f = static_cast<uint16_t>(ReadFlags(e) & ~kHintDragMark);
    std::memcpy(e, &f, sizeof f);
  }
  return list;
}

void Install() {
  const ClassIndex g = kClass_GenericHint;
  SetMethod<sel::AddHint_t>(g, &AddHintMethod);
  SetMethod<sel::AppendHint_t>(g, &AppendHintMethod);
  SetMethod<sel::GetNdxHint_t>(g, &GetNdxHintMethod);
  SetMethod<sel::PutNdxHint_t>(g, &PutNdxHintMethod);
  SetMethod<sel::HintNdxFlags_t>(g, &HintNdxFlagsMethod);
  // The generic class knows no record layout, so these entries are null here and the three record
  // classes supply their own below.
  SetNullMethod<sel::HintsInOrder_t>(g);
  SetNullMethod<sel::HintWidth_t>(g);
  SetNullMethod<sel::SameHint_t>(g);
  SetNullMethod<sel::HintNdxWidth_t>(g);
  SetMethod<sel::PostRead_t>(g, &HintListPostRead);
  // One method serves all three, because it asks the list's class for the width of the element.
  for (ClassIndex c : {kClass_StemHint, kClass_SerifHint, kClass_DiagonalHint}) {
    SetMethod<sel::HintNdxWidth_t>(c, &HintNdxWidthMethod);
  }
  SetMethod<sel::HintsInOrder_t>(kClass_StemHint, &ListInOrder<StemRecord, Stem, StemKeys, 0>);
  SetMethod<sel::HintWidth_t>(kClass_StemHint, &StemWidth);
  SetMethod<sel::SameHint_t>(kClass_StemHint, &StemSame);
  SetMethod<sel::Transform_t>(kClass_StemHint,
                              &ListTransform<StemRecord, StemAt, StemPut, &StemRecord::e1, &StemRecord::e2>);
  SetMethod<sel::HintsInOrder_t>(kClass_SerifHint, &ListInOrder<SerifRecord, Serif, SerifKeys, 2>);
  SetMethod<sel::HintWidth_t>(kClass_SerifHint, &SerifWidth);
  SetMethod<sel::SameHint_t>(kClass_SerifHint, &SerifSame);
  SetMethod<sel::Transform_t>(kClass_SerifHint,
                              &ListTransform<SerifRecord, SerifAt, SerifPut, &SerifRecord::inner1, &SerifRecord::inner2,
                                             &SerifRecord::outer1, &SerifRecord::outer2>);
  SetMethod<sel::HintsInOrder_t>(kClass_DiagonalHint, &DiagonalInOrder);
  SetMethod<sel::HintWidth_t>(kClass_DiagonalHint, &DiagonalWidth);
  SetMethod<sel::SameHint_t>(kClass_DiagonalHint, &DiagonalSame);
  SetMethod<sel::Transform_t>(kClass_DiagonalHint, &DiagonalTransform);
  for (ClassIndex c : {kClass_GenericHint, kClass_StemHint, kClass_SerifHint, kClass_DiagonalHint}) {
    DocumentClassAllow(c);
  }
}

}  // namespace

void InstallHintListClasses() {
  static std::once_flag once;
  // Several threads may call this: one runs Install, and the others return only after it has
  // finished.
  std::call_once(once, &Install);
}

// ---- packed records ----
void PackStem(const StemRecord& r, uint8_t out[kStemRecordSize]) {
  std::memcpy(out, &r.flags, 2);
  WriteFixed(out + 2, r.e1);
  WriteFixed(out + 6, r.e2);
}
StemRecord UnpackStem(const uint8_t in[kStemRecordSize]) {
  StemRecord r;
  std::memcpy(&r.flags, in, 2);
  r.e1 = ReadFixed(in + 2);
  r.e2 = ReadFixed(in + 6);
  return r;
}
// The inner edges come before the outer ones, 18 bytes in all.
void PackSerif(const SerifRecord& r, uint8_t out[kSerifRecordSize]) {
  std::memcpy(out, &r.flags, 2);
  WriteFixed(out + 2, r.inner1);
  WriteFixed(out + 6, r.inner2);
  WriteFixed(out + 10, r.outer1);
  WriteFixed(out + 14, r.outer2);
}
SerifRecord UnpackSerif(const uint8_t in[kSerifRecordSize]) {
  SerifRecord r;
  std::memcpy(&r.flags, in, 2);
  r.inner1 = ReadFixed(in + 2);
  r.inner2 = ReadFixed(in + 6);
  r.outer1 = ReadFixed(in + 10);
  r.outer2 = ReadFixed(in + 14);
  return r;
}
// Point k has its x at 2 + 8k and its y four bytes later, so the last point occupies bytes 26 to
// 33 of 34.
void PackDiagonal(const DiagonalRecord& r, uint8_t out[kDiagonalRecordSize]) {
  std::memcpy(out, &r.flags, 2);
  for (int k = 0; k < 4; ++k) {
    WriteFixed(out + 2 + 8 * k, r.p[k].x);
    WriteFixed(out + 6 + 8 * k, r.p[k].y);
  }
}
DiagonalRecord UnpackDiagonal(const uint8_t in[kDiagonalRecordSize]) {
  DiagonalRecord r;
  std::memcpy(&r.flags, in, 2);
  for (int k = 0; k < 4; ++k) r.p[k] = {ReadFixed(in + 2 + 8 * k), ReadFixed(in + 6 + 8 * k)};
  return r;
}

// ---- lists ----
Obj NewStemHint() { return Send<sel::New_t>(kClass_StemHint); }
Obj NewSerifHint() { return Send<sel::New_t>(kClass_SerifHint); }
Obj NewDiagonalHint() { return Send<sel::New_t>(kClass_DiagonalHint); }

// An absent list counts as empty, which lets the loops below take a null list.
int32_t HintListCount(const ObjectRec* list) { return list ? ArrayGetCount(list) : 0; }

StemRecord StemAt(Obj list, int32_t i) { return UnpackStem(ArrayElementAt(list, i)); }
// Replaces the whole record, flags included, by way of PutNdxHint, so the index rules of that
// method apply.
void StemPut(Obj list, int32_t i, const StemRecord& r) {
  uint8_t b[kStemRecordSize];
  PackStem(r, b);
  Send<sel::PutNdxHint_t>(list, i, b);
}
SerifRecord SerifAt(Obj list, int32_t i) { return UnpackSerif(ArrayElementAt(list, i)); }
void SerifPut(Obj list, int32_t i, const SerifRecord& r) {
  uint8_t b[kSerifRecordSize];
  PackSerif(r, b);
  Send<sel::PutNdxHint_t>(list, i, b);
}
void AddStem(Obj list, Obj character, int32_t mode, const StemRecord& r) {
  uint8_t b[kStemRecordSize];
  PackStem(r, b);
  Send<sel::AddHint_t>(list, character, mode, b);
}
void AddSerif(Obj list, Obj character, int32_t mode, const SerifRecord& r) {
  uint8_t b[kSerifRecordSize];
  PackSerif(r, b);
  Send<sel::AddHint_t>(list, character, mode, b);
}

void HintSetFlags(Obj list, int32_t i, uint16_t set, uint16_t clear) {
  uint8_t* e = ArrayElementAt(list, i);
  // Bits are cleared before others are set, so a bit named in both masks ends up set.
  const uint16_t f = static_cast<uint16_t>((ReadFlags(e) & ~clear) | set);
  std::memcpy(e, &f, sizeof f);
}

void HintDelete(Obj list, int32_t i) { ArrayRemoveRange(list, i, 1); }

void HintOrientEdges(Fixed* e1, Fixed* e2, Fixed reference, bool farFirst) {
  // The differences are taken in 64 bits, since two 32-bit edges can lie further apart than 32
  // bits can hold.
  const int64_t d1 = std::llabs(static_cast<int64_t>(*e1) - reference);
  const int64_t d2 = std::llabs(static_cast<int64_t>(*e2) - reference);
  // With edges 10 and 50, reference 0 and farFirst, the distances 10 and 50 cause a swap to 50,
  // 10. Equal distances leave the order alone.
  if (farFirst ? d1 < d2 : d1 > d2) std::swap(*e1, *e2);
}

int32_t HintListCountSelected(const ObjectRec* list) {
  int32_t n = 0;
  for (int32_t i = 0; i < HintListCount(list); ++i) {
    if (ReadFlags(ArrayElementAt(const_cast<Obj>(list), i)) & kHintSelected) ++n;
  }
  return n;
}

// The index is written only on success; a caller must test the result before using it.
bool HintListFirstSelected(Obj list, int32_t* index) {
  for (int32_t i = 0; i < HintListCount(list); ++i) {
    if (ReadFlags(ArrayElementAt(list, i)) & kHintSelected) {
      *index = i;
      return true;
    }
  }
  return false;
}

int32_t HintWidthRank(Obj character, Fixed width, int32_t type) {
  Obj font = character ? TagDictGet(character, tag::font) : nullptr;
  if (!font) return 0;
  Obj cluster = FontClustersOfType(font, type);
  // The group found in the width clusters serves as the rank, with a tolerance that depends on the
  // font's em and on the type.
  return ClusterFindGroup(cluster, width, FontClusterTolerance(TagDictGetMReal(font, tag::em), type));
}

// ---- edge pairs ----
int32_t StemEdgePairs(Obj list, int32_t capacity, HintEdgePair* out, uint16_t skipMask) {
  int32_t n = 0;
  for (int32_t i = 0; i < HintListCount(list) && n < capacity; ++i) {
    const StemRecord r = StemAt(list, i);
    if (r.flags & skipMask) continue;
    out[n++] = {r.e1, r.e2};
  }
  return n;
}

int32_t SerifEdgePairs(Obj list, int32_t capacity, HintEdgePair* out, uint16_t skipMask) {
  int32_t n = 0;
  for (int32_t i = 0; i < HintListCount(list) && n < capacity; ++i) {
    const SerifRecord r = SerifAt(list, i);
    if (r.flags & skipMask) continue;
    out[n++] = {r.inner1, r.outer2};
    // Each serif gives two pairs, joining an inner edge to the outer edge of the other number. The
    // capacity is tested again between them, so with room for three pairs the second serif
    // contributes only its first.
    if (n < capacity) out[n++] = {r.inner2, r.outer1};
  }
  return n;
}

}  // namespace kip
