/*
 * Edits and streams a glyph's per-master layout data: component offsets and scales, anchors,
 * carets, named points and packed point triples. Savers and loaders come in pairs that must keep
 * the same field order, and some records carry no master count, so the caller must load them with
 * the count used to save. Anchors are split over three records: the layout data creates them, and
 * the flag and position records then fill them in by list index. The edits that reorder,
 * interpolate or double masters work in place on tables of 16 rows. Loaders report trouble by
 * returning false, sometimes with part of the data already stored.
 */
#include "kip/engine/glyph_layout.h"

#include <cstring>
#include <memory>
#include <string>

#include "kip/engine/blend_ops.h"
#include "kip/engine/errors.h"
#include "kip/engine/memory.h"
#include "kip/engine/numeric.h"

#include "glyph_internal.h"

namespace eng {
namespace {

// Length of the per-master tables used here. The position helpers copy whole tables of this
// length, so a pointer passed to them must have 16 rows behind it even when fewer masters are in
// use.
constexpr int kMasters = 16;

// Checks a count of masters (1 to 16), while InMasters checks an index (0 to 15).
bool ValidMasters(int masters) { return masters >= 1 && masters <= kMasters; }

// A count read from the stream is believable when the bytes left can hold
// that many records of at least minBytes each.
bool CountFits(const BYTESTREAM* s, int32_t count, int minBytes) {
  // The product is taken in 64 bits, so a huge count cannot wrap to a small number and pass. With
  // minBytes 5 and 12 bytes left, a count of 2 passes and 3 fails.
  return count >= 0 && static_cast<int64_t>(count) * minBytes <= s->Remaining();
}

// Writes the bit pattern lowest byte first by shifting, so the stream does not depend on the byte
// order of the machine. 1.0 has the bits 3FF0000000000000 and goes out as six zero bytes, F0, 3F.
void PutDouble(BYTESTREAM* s, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
  s->PutBytes(b, 8);
}

// Rebuilds the bits in the order PutDouble wrote them; memcpy carries them over without converting
// the number.
double GetDouble(BYTESTREAM* s) {
  uint8_t b[8];
  s->GetBytes(b, 8);
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(b[i]) << (8 * i);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

bool InMasters(int m) { return m >= 0 && m < kMasters; }

}  // namespace

// --- components ----------------------------------------------------------------

void SaveComponent(const COMPONENT& c, int masters, BYTESTREAM* s) {
  // The number of masters is not written; LoadComponent must be given the same one. More than 16
  // masters are cut to 16 here.
  s->PutInt(c.glyph);
  for (int m = 0; m < masters && m < kMasters; ++m) {
    s->PutInt(c.offset[m].x);
    s->PutInt(c.offset[m].y);
    PutDouble(s, c.scale[m][0]);
    PutDouble(s, c.scale[m][1]);
  }
}

// The fields are gathered in a local and assigned in one go, even when the stream ran short, so
// the caller must go by the result. Masters beyond the given count take the defaults of a new
// COMPONENT.
bool LoadComponent(COMPONENT* c, int masters, BYTESTREAM* s) {
  if (!ValidMasters(masters)) return false;
  COMPONENT read;
  read.glyph = s->GetInt();
  for (int m = 0; m < masters; ++m) {
    read.offset[m].x = static_cast<int16_t>(s->GetInt());
    read.offset[m].y = static_cast<int16_t>(s->GetInt());
    read.scale[m][0] = GetDouble(s);
    read.scale[m][1] = GetDouble(s);
  }
  *c = read;
  return !s->Failed();
}

// Entry i takes the old entry order[i], read from a copy: with order {1, 0} an edit without the
// copy would give both masters the old entry 1.
void ReorderComponentMasters(COMPONENT* c, const int* order, int n) {
  const COMPONENT old = *c;
  for (int i = 0; i < n && i < kMasters; ++i) {
    if (!InMasters(order[i])) continue;
    c->offset[i] = old.offset[order[i]];
    c->scale[i][0] = old.scale[order[i]][0];
    c->scale[i][1] = old.scale[order[i]][1];
  }
}

// Scales stay fractional, while offsets are rounded by Lerp16: x of 100 and 200 at t 0.25 gives
// 125. t is not clamped, so values outside 0 to 1 extrapolate. Pairs name masters of the old
// component, hence the copy.
void InterpolateComponent(COMPONENT* c, int n, const int (*pairs)[2], double t) {
  const COMPONENT old = *c;
  for (int i = 0; i < n && i < kMasters; ++i) {
    const int a = pairs[i][0], b = pairs[i][1];
    if (!InMasters(a) || !InMasters(b)) continue;
    for (int k = 0; k < 2; ++k) c->scale[i][k] = old.scale[a][k] + (old.scale[b][k] - old.scale[a][k]) * t;
    c->offset[i].x = Lerp16(old.offset[a].x, old.offset[b].x, t);
    c->offset[i].y = Lerp16(old.offset[a].y, old.offset[b].y, t);
  }
}

// Reads below n and writes from n up, so no copy is needed. The second bound stops at the table's
// end: n = 10 fills entries 10 to 15 from 0 to 5.
void DuplicateComponentMasters(COMPONENT* c, int n) {
  for (int i = 0; i < n && n + i < kMasters; ++i) {
    c->offset[n + i] = c->offset[i];
    c->scale[n + i][0] = c->scale[i][0];
    c->scale[n + i][1] = c->scale[i][1];
  }
}

// --- anchors ---------------------------------------------------------------------

void SaveIndexedValue(const IndexedValue& v, BYTESTREAM* s) {
  s->PutInt(v.value);
  s->PutInt(v.index);
}

bool LoadIndexedValue(IndexedValue* v, BYTESTREAM* s) {
  // The value array is owned here and must be freed before the reset loses its pointer. The array
  // itself is not part of the stream.
  MemFree(v->values);
  *v = IndexedValue();
  v->value = static_cast<int16_t>(s->GetInt());
  v->index = static_cast<int16_t>(s->GetInt());
  return !s->Failed();
}

void AnchorSetAllMasters(ANCHOR* a) {
  for (auto& p : a->positions) {
    p[0] = a->x.value;
    p[1] = a->y.value;
  }
}

// Collapses an anchor to one position: a master from 0 to 15 picks its row, a negative one blends
// the rows when a blend is given, and otherwise the summary point stands. The result is narrowed
// to 16 bits and then written to each row, so the anchor no longer varies between masters.
void AnchorSetInstance(ANCHOR* a, int master, const BLENDVECTOR* blend) {
  int32_t p[2] = {a->x.value, a->y.value};
  if (master >= 0) {
    if (InMasters(master)) {
      p[0] = a->positions[master][0];
      p[1] = a->positions[master][1];
    }
  } else if (blend != nullptr) {
    BlendPoint32(*blend, a->positions, p);
  }
  a->x.value = static_cast<int16_t>(p[0]);
  a->y.value = static_cast<int16_t>(p[1]);
  AnchorSetAllMasters(a);
}

void ReorderPositions(int32_t (*positions)[2], const int* order, int n) {
  int32_t old[kMasters][2];
  // Copies 16 rows whatever n is, because order may name any of them.
  std::memcpy(old, positions, sizeof old);
  for (int i = 0; i < n && i < kMasters; ++i) {
    if (!InMasters(order[i])) continue;
    positions[i][0] = old[order[i]][0];
    positions[i][1] = old[order[i]][1];
  }
}

void InterpolatePositions(int32_t (*positions)[2], int n, const int (*pairs)[2], double t) {
  int32_t old[kMasters][2];
  std::memcpy(old, positions, sizeof old);
  for (int i = 0; i < n && i < kMasters; ++i) {
    const int a = pairs[i][0], b = pairs[i][1];
    if (!InMasters(a) || !InMasters(b)) continue;
    // Both ends come from the old table, since a row written earlier in the loop may be the source
    // of a later pair.
    for (int k = 0; k < 2; ++k) positions[i][k] = Lerp32(old[a][k], old[b][k], t);
  }
}

void DuplicatePositions(int32_t (*positions)[2], int n) {
  for (int i = 0; i < n && n + i < kMasters; ++i) {
    positions[n + i][0] = positions[i][0];
    positions[n + i][1] = positions[i][1];
  }
}

// The source stays untouched and the caller owns the result. Until release() the unique_ptr frees
// the copy if an anchor step throws.
MMDATA* MakeLayoutInstance(const MMDATA& source, int master, const BLENDVECTOR* blend) {
  auto copy = std::make_unique<MMDATA>(source);
  for (int i = 0; i < copy->anchorList.Count(); ++i) AnchorSetInstance(copy->anchorList.At(i), master, blend);
  return copy.release();
}

// Returns the index of the first match, or -1. With ignoreDigits the trailing digits are cut from
// the stored name but not from the one asked for: a stored "top12" is found by "top", not by
// "top12".
int FindAnchor(const MMDATA& d, const char* name, int ignoreDigits) {
  if (name == nullptr) return -1;
  for (int i = 0; i < d.anchorList.Count(); ++i) {
    char stored[64];
    std::memcpy(stored, d.anchorList.At(i)->name, 63);
    stored[63] = 0;
    if (ignoreDigits) {
      size_t n = std::strlen(stored);
      while (n > 0 && stored[n - 1] >= '0' && stored[n - 1] <= '9') --n;
      if (n > 0) stored[n] = 0;  // a name of digits only stays whole
    }
    if (std::strncmp(stored, name, 63) == 0) return i;
  }
  return -1;
}

// A glyph of n components has n - 1 carets, and existing ones keep their values. New ones are
// spread evenly between the last caret and limit: 3 components, no carets and a limit of 600 give
// 200 and 400; with one caret at 300 the new one lands at 450.
void SetCaretCount(MMDATA* d, int components, int limit) {
  const int wanted = components < 1 ? 0 : components - 1;
  const int count = d->carets.Count();
  if (count == wanted) return;
  if (count > wanted) {
    // Carets beyond the cut own their value arrays.
    for (int i = wanted; i < count; ++i) MemFree(d->carets.At(i)->values);
    d->carets.SetCount(wanted);
    return;
  }
  const int last = count > 0 ? d->carets.At(count - 1)->value : 0;
  // wanted exceeds count here, so the divisor is at least 2.
  const int step = (limit - last) / (components - count);
  for (int k = 1; k <= wanted - count; ++k) {
    IndexedValue caret;
    caret.value = static_cast<int16_t>(last + k * step);
    d->carets.Append(&caret);
  }
}

void ReorderLayoutMasters(MMDATA* d, const int* order, int n) {
  for (int i = 0; i < d->anchorList.Count(); ++i) ReorderPositions(d->anchorList.At(i)->positions, order, n);
}

// Writes the class, the anchors with their summary points, the carets and the extra values.
// Per-master positions and anchor flags go through SaveAnchorPositions and SaveAnchorFlags.
void SaveLayoutData(const MMDATA& d, BYTESTREAM* s) {
  s->PutInt(d.glyphClass);
  s->PutInt(d.anchorList.Count());
  for (int i = 0; i < d.anchorList.Count(); ++i) {
    const ANCHOR* a = d.anchorList.At(i);
    char name[64];
    std::memcpy(name, a->name, 63);
    name[63] = 0;
    s->PutString(name);
    SaveIndexedValue(a->x, s);
    SaveIndexedValue(a->y, s);
  }
  s->PutInt(d.carets.Count());
  for (int i = 0; i < d.carets.Count(); ++i) SaveIndexedValue(*d.carets.At(i), s);
  s->PutInt(d.extraValues.Count());
  for (int i = 0; i < d.extraValues.Count(); ++i) s->PutInt(*d.extraValues.At(i));
}

bool LoadLayoutData(MMDATA* d, BYTESTREAM* s) {
  // The old content goes first; after a false result d holds what was read up to that point.
  d->Clear();
  d->glyphClass = static_cast<uint16_t>(s->GetInt());
  // An anchor takes at least 5 bytes (empty name and four small integers),
  // a caret 2, an extra value 1.
  const int32_t anchors = s->GetInt();
  if (!CountFits(s, anchors, 5)) return false;
  for (int32_t i = 0; i < anchors && !s->Failed(); ++i) {
    ANCHOR a;
    const std::string name = s->GetString();
    std::memcpy(a.name, name.data(), name.size() < 63 ? name.size() : 63);
    LoadIndexedValue(&a.x, s);
    LoadIndexedValue(&a.y, s);
    // Row 0 starts from the summary point. LoadAnchorPositions can later overwrite it along with
    // the rows of the other masters.
    a.positions[0][0] = a.x.value;
    a.positions[0][1] = a.y.value;
    d->anchorList.Append(&a);
  }
  const int32_t carets = s->GetInt();
  if (!CountFits(s, carets, 2)) return false;
  for (int32_t i = 0; i < carets && !s->Failed(); ++i) {
    IndexedValue v;
    LoadIndexedValue(&v, s);
    d->carets.Append(&v);
  }
  const int32_t extras = s->GetInt();
  if (!CountFits(s, extras, 1)) return false;
  for (int32_t i = 0; i < extras && !s->Failed(); ++i) {
    const auto v = static_cast<uint16_t>(s->GetInt());
    d->extraValues.Append(&v);
  }
  return !s->Failed();
}

void SaveAnchorFlags(const MMDATA& d, BYTESTREAM* s) {
  s->PutInt(d.anchorList.Count());
  for (int i = 0; i < d.anchorList.Count(); ++i) {
    s->PutInt(d.anchorList.At(i)->flags);
    s->PutInt(d.anchorList.At(i)->data);
  }
}

bool LoadAnchorFlags(MMDATA* d, BYTESTREAM* s) {
  const int32_t count = s->GetInt();
  if (!CountFits(s, count, 2)) return false;
  for (int32_t i = 0; i < count && !s->Failed(); ++i) {
    const int32_t flags = s->GetInt();
    const int32_t data = s->GetInt();
    // Records beyond the last anchor are still read but dropped, so the stream stands at the right
    // place for whatever follows.
    if (i < d->anchorList.Count() && !s->Failed()) {
      d->anchorList.At(i)->flags = static_cast<uint16_t>(flags);
      d->anchorList.At(i)->data = data;
    }
  }
  return !s->Failed();
}

void SaveAnchorPositions(const MMDATA& d, int masters, BYTESTREAM* s) {
  // Clamped before it is written, so the count in the stream matches the rows that follow.
  if (masters > kMasters) masters = kMasters;
  s->PutInt(d.anchorList.Count());
  s->PutInt(masters);
  for (int i = 0; i < d.anchorList.Count(); ++i) {
    for (int m = 0; m < masters; ++m) {
      s->PutInt(d.anchorList.At(i)->positions[m][0]);
      s->PutInt(d.anchorList.At(i)->positions[m][1]);
    }
  }
}

bool LoadAnchorPositions(MMDATA* d, BYTESTREAM* s) {
  const int32_t count = s->GetInt();
  const int32_t masters = s->GetInt();
  // The master count is checked before it enters the size estimate. Each coordinate takes at least
  // one byte: 10 anchors with 4 masters need 80 bytes or more.
  if (s->Failed() || !ValidMasters(masters) || !CountFits(s, count, 2 * masters)) return false;
  for (int32_t i = 0; i < count; ++i) {
    // A record is read whole before its anchor is touched, so a short stream leaves that anchor
    // alone; those before it are already updated.
    int32_t p[kMasters][2];
    for (int m = 0; m < masters; ++m) {
      p[m][0] = s->GetInt();
      p[m][1] = s->GetInt();
    }
    if (s->Failed()) return false;
    ANCHOR* a = d->anchorList.At(i);  // grows the list with default anchors
    std::memcpy(a->positions, p, sizeof(p[0]) * masters);
  }
  return true;
}

// --- named points ------------------------------------------------------------------

void SaveNamedPoint(const NAMEDPOINT& p, int masters, BYTESTREAM* s) {
  s->PutString(p.name != nullptr ? p.name : "");
  for (int m = 0; m < masters && m < kMasters; ++m) {
    s->PutInt(p.positions[m][0]);
    s->PutInt(p.positions[m][1]);
  }
}

bool LoadNamedPoint(NAMEDPOINT* p, int masters, BYTESTREAM* s) {
  if (!ValidMasters(masters)) return false;
  char name[1024];
  s->GetString(name, sizeof name - 1);
  NAMEDPOINT read;
  for (int m = 0; m < masters; ++m) {
    read.positions[m][0] = s->GetInt();
    read.positions[m][1] = s->GetInt();
  }
  const size_t n = std::strlen(name) + 1;
  read.name = static_cast<char*>(MemAlloc(n));
  if (read.name == nullptr) Throw(kErrNoMemory);
  std::memcpy(read.name, name, n);
  // The old name is freed after the new one has been allocated, so running out of memory leaves *p
  // as it was.
  MemFree(p->name);
  *p = read;
  return !s->Failed();
}

// A master index beyond the table, or a negative one without a blend, falls back to master 0.
void PositionFor(const int32_t (*positions)[2], int master, const BLENDVECTOR* blend, int32_t out[2]) {
  if (InMasters(master)) {
    out[0] = positions[master][0];
    out[1] = positions[master][1];
  } else if (master < 0 && blend != nullptr) {
    BlendPoint32(*blend, positions, out);
  } else {
    out[0] = positions[0][0];
    out[1] = positions[0][1];
  }
}

void NamedPointPosition(const NAMEDPOINT& p, int master, const BLENDVECTOR* blend, int32_t out[2]) {
  PositionFor(p.positions, master, blend, out);
}

// The source row is only ever written with its own values, so it needs no copy.
void CopyMasterToAll(int32_t (*positions)[2], int master) {
  if (!InMasters(master)) return;
  for (int m = 0; m < kMasters; ++m) {
    positions[m][0] = positions[master][0];
    positions[m][1] = positions[master][1];
  }
}

// --- point data ----------------------------------------------------------------------

void SetPointData(uint8_t** data, int32_t* size, const DYNARRAY<POINTTRIPLE>& list) {
  // The caller's pointer and size are cleared before anything can throw, so they never refer to
  // freed bytes.
  MemFree(*data);
  *data = nullptr;
  *size = 0;
  if (list.Count() == 0) return;
  BYTESTREAM s(2048);
  s.SetGrowable(true);
  s.PutInt(list.Count());
  for (int i = 0; i < list.Count(); ++i) {
    s.PutInt(list.At(i)->a);
    s.PutInt(list.At(i)->b);
    s.PutInt(list.At(i)->c);
  }
  if (s.Failed()) Throw(kErrNoMemory);
  // The bytes are copied out at their exact length because the stream is local to this function.
  // The caller owns the block.
  auto* bytes = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(s.Tell())));
  if (bytes == nullptr) Throw(kErrNoMemory);
  std::memcpy(bytes, s.Data(), static_cast<size_t>(s.Tell()));
  *data = bytes;
  *size = s.Tell();
}

// Null or empty data is a valid empty list, the form SetPointData gives one. After false the list
// keeps the triples read so far.
bool GetPointData(const uint8_t* data, int32_t size, DYNARRAY<POINTTRIPLE>* list) {
  list->RemoveAll();
  if (data == nullptr || size <= 0) return true;
  BYTESTREAM s;
  s.Attach(data, size);
  const int32_t count = s.GetInt();
  if (!CountFits(&s, count, 3)) return false;
  for (int32_t i = 0; i < count; ++i) {
    POINTTRIPLE t;
    t.a = s.GetInt();
    t.b = s.GetInt();
    t.c = static_cast<int16_t>(s.GetInt());
    if (s.Failed()) return false;
    list->Append(&t);
  }
  return true;
}

}  // namespace eng
