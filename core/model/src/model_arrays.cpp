// The model's small arrays and the transform helpers its operations share.
#include "kip/model/model_arrays.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "kip/model/model.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/sort.h"
#include "model_private.h"

namespace kip {

namespace {

// Provides the element access, sorting, reference keeping and transforms of several small array
// classes, plus matrix and point helpers. InstallModelArrayClasses registers the class methods;
// the sort methods hand the shared sorter a compare, load and swap routine that communicate
// through a thread-local pivot. Arrays of objects own one reference per stored handle. The FLArray
// functions form a chain: records are added, sorted by value, given their frequencies by
// GetFrequency, sorted again in mode 1, and then FLChooseValue takes the first record that yields
// an acceptable value. That chain works on copies of the records and writes them back.
int32_t Count(Obj a) { return a ? ArrayLiveCount(a) : 0; }

// Copies bytes rather than casting the pointer, so an element need not be aligned for T. The index
// is not checked here; callers compare it with Count first.
template <typename T>
T Element(Obj a, int32_t i) {
  T v;
  std::memcpy(&v, ArrayElementAt(a, i), sizeof v);
  return v;
}
template <typename T>
void SetElement(Obj a, int32_t i, const T& v) {
  std::memcpy(ArrayElementAt(a, i), &v, sizeof v);
}
uint8_t* ElementIn(void* data, int32_t i) { return ArrayElementAt(static_cast<uint8_t*>(data), i); }

// ---- OidArray ----
void OidArrayTransform(Obj array, const Matrix* m) {
  // OidArrayGet checks the index against the current count at each step, so if a Transform
  // shortens the array, the places gone read as null and are skipped.
  for (int32_t i = Count(array) - 1; i >= 0; --i) {
    Obj element = OidArrayGet(array, i);
    if (element && ObjectRespondsTo(element, sel::Transform)) Send<sel::Transform_t>(element, m);
  }
}

// ---- FontListArray: ascending by the first object ----
thread_local Obj tFontListPivot = nullptr;
// A negative result places the loaded pivot before record i. The pivot is thread-local, so sorts
// on different threads do not disturb each other.
int FontListCompare(void* data, int32_t i) {
  return ObjectCompare(tFontListPivot, ObjectFromHandle(GetField<uint32_t>(ElementIn(data, i), 0)));
}
// Keeps the object itself, not its place, because exchanges may move the pivot's record during the
// sort.
void FontListLoad(void* data, int32_t i) { tFontListPivot = ObjectFromHandle(GetField<uint32_t>(ElementIn(data, i), 0)); }
void SwapRecords(void* data, int32_t i, int32_t j, size_t size) {
  uint8_t* a = ElementIn(data, i);
  uint8_t* b = ElementIn(data, j);
  std::swap_ranges(a, a + size, b);
}
// 12 bytes are the three 32-bit words that FontListPut writes: two handles and the value.
void FontListSwap(void* data, int32_t i, int32_t j) { SwapRecords(data, i, j, 12); }
void FontListSetSortRoutines(ClassIndex, int32_t) { SortSetCallbacks(&FontListCompare, &FontListLoad, &FontListSwap); }
// The list holds its objects: a copy takes references of its own, and
// freeing releases them.
Obj FontListClone(Obj self) {
  // Runs the Clone of Object on self. Sending the plain message would come back to this method and
  // recurse.
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  for (int32_t i = 0; i < Count(copy); ++i) {
    const FontListEntry e = FontListGet(copy, i);
    ObjectRetain(e.first);
    ObjectRetain(e.second);
  }
  return copy;
}
}  // namespace

// Serves as Free for FontListArray. The object is disposed of on both paths, so a failure while
// freeing the elements still reaches the caller but does not leave the array object behind.
void FreeArrayElementsAndDispose(Obj self) {
  try {
    Send<sel::FreeArray_t>(self);
  } catch (...) {
    ObjectDispose(self);
    throw;
  }
  ObjectDispose(self);
}

namespace {

// ---- PointInsertArray: descending segment, then descending parameter ----
thread_local PointInsertRecord tInsertPivot{};
// As -1 places the pivot first, the larger segment leads. Records (1, 0.5), (2, 0.25) and (2,
// 0.75) sort to (2, 0.75), (2, 0.25), (1, 0.5).
int InsertCompare(void* data, int32_t i) {
  PointInsertRecord r;
  std::memcpy(&r, ElementIn(data, i), sizeof r);
  if (tInsertPivot.segment != r.segment) return tInsertPivot.segment > r.segment ? -1 : 1;
  if (tInsertPivot.t != r.t) return tInsertPivot.t > r.t ? -1 : 1;
  return 0;
}
void InsertLoad(void* data, int32_t i) { std::memcpy(&tInsertPivot, ElementIn(data, i), sizeof tInsertPivot); }
void InsertSwap(void* data, int32_t i, int32_t j) { SwapRecords(data, i, j, sizeof(PointInsertRecord)); }
void InsertSetSortRoutines(ClassIndex, int32_t) { SortSetCallbacks(&InsertCompare, &InsertLoad, &InsertSwap); }

// ---- MRealArray ----
void MRealArrayTransform(Obj array, const Matrix* m) {
  // Each value is taken as the y of a point with x 0, so the matrix's vertical translation applies
  // as well: with a vertical scale of 2 and a shift of 10, 5 becomes 20.
  for (int32_t i = 0; i < Count(array); ++i) SetElement<Fixed>(array, i, TransformNumber(*m, Element<Fixed>(array, i), true));
}

// ---- FLArray ----
constexpr size_t kFLToleranceOffset = 14;
thread_local FLRecord tFLPivot{};
// Set by FLSetSortRoutines and read by FLCompare, because the compare routine receives no mode of
// its own.
thread_local int32_t tFLMode = 0;
// Mode 1: count descending, flag ascending, below count descending; any
// other mode: value ascending.
int FLOrder(const FLRecord& p, const FLRecord& r, int32_t mode) {
  // Records with more neighbours come first: a count of 5 precedes a count of 3 whatever the
  // flags. Records alike in count, flag and below compare as equal even when their values differ,
  // so their order is left to the sort.
  if (mode == 1) {
    if (p.count != r.count) return p.count > r.count ? -1 : 1;
    if (p.flag != r.flag) return p.flag < r.flag ? -1 : 1;
    if (p.below != r.below) return p.below > r.below ? -1 : 1;
    return 0;
  }
  return p.value < r.value ? -1 : (p.value > r.value ? 1 : 0);
}
int FLCompare(void* data, int32_t i) {
  FLRecord r;
  std::memcpy(&r, ElementIn(data, i), sizeof r);
  return FLOrder(tFLPivot, r, tFLMode);
}
void FLLoad(void* data, int32_t i) { std::memcpy(&tFLPivot, ElementIn(data, i), sizeof tFLPivot); }
void FLSwap(void* data, int32_t i, int32_t j) { SwapRecords(data, i, j, sizeof(FLRecord)); }
void FLSetSortRoutines(ClassIndex, int32_t mode) {
  tFLMode = mode == 1 ? 1 : 0;
  SortSetCallbacks(&FLCompare, &FLLoad, &FLSwap);
}

constexpr int32_t kInsertGranule = 8;

// Until this has run, messages to these classes do not reach the methods above, so it must precede
// any sort, clone, free or transform that depends on them.
void Install() {
  SetMethod<sel::Transform_t>(kClass_OidArray, &OidArrayTransform);
  SetMethod<sel::SetSortRoutines_t>(kClass_FontListArray, &FontListSetSortRoutines);
  SetMethod<sel::Clone_t>(kClass_FontListArray, &FontListClone);
  SetMethod<sel::Free_t>(kClass_FontListArray, &FreeArrayElementsAndDispose);
  SetMethod<sel::Transform_t>(kClass_MRealArray, &MRealArrayTransform);
  SetMethod<sel::SetSortRoutines_t>(kClass_PointInsertArray, &InsertSetSortRoutines);
  SetMethod<sel::SetSortRoutines_t>(kClass_FLArray, &FLSetSortRoutines);
}

}  // namespace

void InstallModelArrayClasses() {
  static std::once_flag once;
  // Concurrent callers wait for the first to finish. If Install throws, the flag stays unset and
  // the next call tries again.
  std::call_once(once, &Install);
}

// ---- OidArray ----
Obj NewOidArray(int32_t n) {
  Obj a = Send<sel::New_t>(kClass_OidArray);
  // Indices start at 0, so n places need index n - 1 to exist. Zero or a negative n gives an empty
  // array.
  if (n > 0) ArrayEnsureIndex(a, n - 1);
  return a;
}

void OidArraySet(Obj array, int32_t index, Obj object) {
  if (index < 0 || index >= Count(array)) RaiseFailure(kFailNoMemory, index);
  Obj old = ObjectFromHandle(Element<uint32_t>(array, index));
  // The new object is retained before the old one is released, so storing the object a slot
  // already holds cannot drop its last reference.
  SetElement<uint32_t>(array, index, ObjectHandle(ObjectRetain(object)));
  ObjectRelease(old);
}

// The reference stays with the array: a caller that keeps the object beyond the slot's next change
// must retain it. A bad index reads as null, the same as an empty slot.
Obj OidArrayGet(Obj array, int32_t index) {
  if (index < 0 || index >= Count(array)) return nullptr;
  return ObjectFromHandle(Element<uint32_t>(array, index));
}

void OidArrayAppend(Obj array, Obj object) {
  const int32_t n = Count(array);
  // OidArraySet releases whatever the slot held before, so this relies on the added slot starting
  // out zeroed.
  ArrayEnsureIndex(array, n);
  OidArraySet(array, n, object);
}

// ---- FontListArray ----
Obj NewFontListArray() { return Send<sel::New_t>(kClass_FontListArray); }

// Like OidArraySet, retains both new objects before releasing the old pair, so an entry can be
// written over itself. A bad index raises a failure, whereas FontListGet answers it with an empty
// entry.
void FontListPut(Obj array, int32_t index, const FontListEntry& entry) {
  if (index < 0 || index >= Count(array)) RaiseFailure(kFailNoMemory, index);
  const FontListEntry old = FontListGet(array, index);
  uint32_t record[3] = {ObjectHandle(ObjectRetain(entry.first)), ObjectHandle(ObjectRetain(entry.second)),
                        static_cast<uint32_t>(entry.value)};
  std::memcpy(ArrayElementAt(array, index), record, sizeof record);
  ObjectRelease(old.first);
  ObjectRelease(old.second);
}

FontListEntry FontListGet(Obj array, int32_t index) {
  if (index < 0 || index >= Count(array)) return {nullptr, nullptr, 0};
  uint32_t record[3];
  std::memcpy(record, ArrayElementAt(array, index), sizeof record);
  return {ObjectFromHandle(record[0]), ObjectFromHandle(record[1]), static_cast<int32_t>(record[2])};
}

void FontListAppend(Obj array, const FontListEntry& entry) {
  const int32_t n = Count(array);
  ArrayEnsureIndex(array, n);
  FontListPut(array, n, entry);
}

// Finds the n-th record, counting from 1, whose value matches a or b regardless of sign. With
// values 3, -5, 4, 5 and a = 5, b = 4, n = 2, the matches start at index 1 and the second is index
// 2. An n of 0 or less takes the very first record, whatever its value. When nothing is found the
// outputs stay untouched.
bool FontListFindNth(Obj array, int32_t n, int32_t a, int32_t b, int32_t* index, Obj* second, Obj* first) {
  const int32_t count = Count(array);
  int32_t seen = 0;
  for (int32_t i = 0; i < count; ++i) {
    const FontListEntry e = FontListGet(array, i);
    // The lowest int32 has no positive counterpart, so std::abs on it would be undefined; it is
    // compared as it is.
    const int32_t v = e.value == INT32_MIN ? e.value : std::abs(e.value);
    if (v == a || v == b) ++seen;
    if (seen == n || n <= 0) {
      if (index) *index = i;
      if (second) *second = e.second;
      if (first) *first = e.first;
      return true;
    }
  }
  return false;
}

// ---- MRealArray ----
Obj NewMRealArray() { return Send<sel::New_t>(kClass_MRealArray); }

void MRealArrayAppend(Obj array, Fixed value) { ArrayAppend(array, &value); }

Fixed MRealArrayGet(Obj array, int32_t index) {
  return index >= 0 && index < Count(array) ? Element<Fixed>(array, index) : 0;
}

// An empty array leaves the starting values, giving a minimum above the maximum, which callers can
// use to recognise it.
void MRAFindMinMax(Obj array, Fixed* minimum, Fixed* maximum) {
  Fixed lo = 0x7FFFFFFF;
  Fixed hi = static_cast<Fixed>(0x80000001u);
  for (int32_t i = 0; i < Count(array); ++i) {
    const Fixed v = Element<Fixed>(array, i);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (minimum) *minimum = lo;
  if (maximum) *maximum = hi;
}

// Removes one exact match at most; later equal values stay. Returning at once also means that no
// index is used after the elements have shifted.
bool MRADeleteFirst(Obj array, Fixed value) {
  for (int32_t i = 0; i < Count(array); ++i) {
    if (Element<Fixed>(array, i) == value) {
      Send<sel::ArrayDelete_t>(array, i, 1);
      return true;
    }
  }
  return false;
}

// ---- PointInsertArray ----
Obj NewPointInsertArray() { return Send<sel::New_t>(kClass_PointInsertArray); }

// *records counts the records in use and is kept by the caller, as the array's own count also
// includes the spare places. Those must not be taken for insertions, which is why PointInsertSort
// is given the number too.
void AddInsertPoint(Obj array, int32_t* records, int32_t segment, Fixed t, const FixPoint& point) {
  const int32_t n = std::max(*records, 0);
  // Whole groups of eight elements, the new ones zeroed.
  const int32_t wanted = (n / kInsertGranule + 1) * kInsertGranule;
  // Growth happens only when a group is full: with n = 7 the wanted size is 8, with n = 8 it is
  // 16.
  if (Count(array) < wanted) ArrayEnsureIndex(array, wanted - 1);
  const PointInsertRecord r{0, segment, t, point.x, point.y};
  SetElement(array, n, r);
  *records = n + 1;
}

PointInsertRecord PointInsertGet(Obj array, int32_t index) {
  if (index < 0 || index >= Count(array)) return {};
  return Element<PointInsertRecord>(array, index);
}

void PointInsertSort(Obj array, int32_t records) {
  SortCallbacksScope scope;
  InsertSetSortRoutines(kClass_PointInsertArray, 0);
  // Only the records in use are sorted, and never past the array's end. With no records the last
  // index is -1, an empty range.
  QuickSortRange(array->data, 0, std::min(records, Count(array)) - 1);
}

// ---- FLArray ----
Obj NewFLArray() { return Send<sel::New_t>(kClass_FLArray); }

void FLAdd(Obj list, Fixed value, int32_t flag) {
  // A new record is its own range with no neighbours counted, the state that FLFrequencyRecords
  // also gives a record whose window is empty.
  const FLRecord r{value, value, value, 0, 0, flag};
  ArrayAppend(list, &r);
}

FLRecord FLGet(Obj list, int32_t index) {
  return index >= 0 && index < Count(list) ? Element<FLRecord>(list, index) : FLRecord{};
}

// Reads what GetFrequency stored in the array's data, so it is meaningful only after that call.
Fixed FLTolerance(Obj list) { return GetField<Fixed>(list->data, kFLToleranceOffset); }

namespace {
// An FLArray's records, copied out to be worked on in place (a call through
// the array object per element access was most of the spacing command's
// time), and written back.
std::vector<FLRecord> FLRecords(Obj list) {
  std::vector<FLRecord> records(static_cast<size_t>(Count(list)));
  for (size_t i = 0; i < records.size(); ++i) records[i] = Element<FLRecord>(list, static_cast<int32_t>(i));
  return records;
}
void FLStore(Obj list, const std::vector<FLRecord>& records) {
  for (size_t i = 0; i < records.size(); ++i) SetElement(list, static_cast<int32_t>(i), records[i]);
}
}  // namespace

void FLSortRecords(std::vector<FLRecord>* records, int32_t mode) {
  std::vector<FLRecord>& r = *records;
  if (r.size() < 2) return;
  const auto last = static_cast<int32_t>(r.size()) - 1;
  if (mode == 1) {
    // The pivot is a copy, since an exchange may move the record it came from.
    FLRecord pivot{};
    QuickSortWith(
        0, last, [&](int32_t i) { pivot = r[i]; }, [&](int32_t i) { return FLOrder(pivot, r[i], 1); },
        [&](int32_t i, int32_t j) { std::swap(r[i], r[j]); });
    return;
  }
  // By value: the values sorted beside their records' places (an exchange
  // moves 8 bytes, not a record), the same comparisons and exchanges, then
  // the records put in that order.
  struct Keyed {
    Fixed value;
    int32_t index;
  };
  std::vector<Keyed> keys(r.size());
  for (size_t i = 0; i < r.size(); ++i) keys[i] = {r[i].value, static_cast<int32_t>(i)};
  Fixed pivot = 0;
  QuickSortWith(
      0, last, [&](int32_t i) { pivot = keys[i].value; },
      [&](int32_t i) { return pivot < keys[i].value ? -1 : (pivot > keys[i].value ? 1 : 0); },
      [&](int32_t i, int32_t j) { std::swap(keys[i], keys[j]); });
  std::vector<FLRecord> sorted(r.size());
  // Each key remembers where its record was. Values 30, 10, 20 give keys with indices 1, 2, 0, so
  // records 1, 2 and 0 are gathered in that order.
  for (size_t i = 0; i < r.size(); ++i) sorted[i] = r[static_cast<size_t>(keys[i].index)];
  r.swap(sorted);
}

void FLSort(Obj list, int32_t mode) {
  std::vector<FLRecord> records = FLRecords(list);
  FLSortRecords(&records, mode);
  FLStore(list, records);
}

// For each record (the list sorted by value), the records of flag 0 within
// the tolerance of its value: how many, how many of them at or below it,
// and the lowest and highest of their values.  The flag-0 values, in order,
// are walked by three ends that only move forward (the window's first,
// the first above the record's value and the first past the window), so
// this is one pass.
void FLFrequencyRecords(std::vector<FLRecord>* records, Fixed t) {
  std::vector<FLRecord>& r = *records;
  // Only records of flag 0 are counted as neighbours, but the loop below gives every record its
  // figures. With the records out of value order the forward-only ends would pass values that a
  // later record still needs.
  std::vector<Fixed> zeros;
  zeros.reserve(r.size());
  for (const FLRecord& e : r)
    if (e.flag == 0) zeros.push_back(e.value);
  const size_t z = zeros.size();
  size_t start = 0, above = 0, end = 0;
  for (FLRecord& e : r) {
    // Held in 64 bits so that v - t and v + t cannot overflow near the ends of the Fixed range.
    const int64_t v = e.value;
    while (start < z && zeros[start] < v - t) ++start;
    while (above < z && zeros[above] <= v) ++above;
    while (end < z && zeros[end] <= v + t) ++end;
    e.low = e.high = e.value;
    e.count = e.below = 0;
    // An empty window (none within, or a negative tolerance).
    if (end <= start) continue;
    // With flag-0 values 10, 12, 15, 20 and a tolerance of 3, the record of value 12 has the
    // window 9 to 15: start is 0, end is 3 and above is 2. That gives low 10, high 15, count 3 and
    // below 2.
    e.low = zeros[start];
    e.high = zeros[end - 1];
    e.count = static_cast<int32_t>(end - start);
    // std::clamp needs its lower bound not to exceed the upper, which the skip of empty windows
    // has ensured.
    e.below = static_cast<int32_t>(std::clamp(above, start, end) - start);
  }
}

void GetFrequency(Obj list, Fixed t) {
  // Stored with the list so that a later FLChooseValue uses the same tolerance as these counts.
  // FLStore writes only the elements, so sorting afterwards keeps it.
  SetField<Fixed>(list->data, kFLToleranceOffset, t);
  std::vector<FLRecord> records = FLRecords(list);
  FLFrequencyRecords(&records, t);
  FLStore(list, records);
}

namespace {
// The value FLChooseRecord takes from one record, if any: the first of its
// three candidates (the middle of its range, then its value and the end of
// its tolerance, in an order set by its flag) that is positive once base is
// added and not below the margin m; the last candidate may rise to m.
bool FLRecordChoice(const FLRecord& e, Fixed t, Fixed base, Fixed m, Fixed* chosen) {
  // The middle is rounded up by the added 1: a range of 10 to 15 gives 13. For flag 0 the record's
  // own value is tried before low + t; for other flags it comes after.
  const Fixed candidates[3] = {(e.low + e.high + 1) / 2, e.flag ? e.low + t : e.value, e.flag ? e.value : e.low + t};
  for (int k = 0; k < 3; ++k) {
    // With base 0, m = 20, flag 0, value 12, range 10 to 15 and t = 3, the candidates are 13, 12
    // and 13. The first two are passed over as below m and the last is raised to 20. A record
    // whose last candidate is positive therefore always yields something.
    Fixed c = candidates[k] + base;
    if (c <= 0) continue;
    if (c < m) {
      if (k < 2) continue;
      c = m;
    }
    *chosen = c;
    return true;
  }
  return false;
}

// The difference is taken after the clamp to zero, so base plus *delta always equals the returned
// value.
Fixed FLChosen(Fixed result, Fixed base, Fixed* delta) {
  if (result < 0) result = 0;
  if (delta) *delta = result - base;
  return result;
}
}  // namespace

Fixed FLChooseRecord(const std::vector<FLRecord>& records, Fixed t, Fixed base, Fixed limit, Fixed* delta,
                     Fixed fraction) {
  // The margin is the limit less a 16.16 fraction of it: a limit of 100 and a fraction of 0x4000,
  // a quarter, give 75.
  const Fixed m = limit - FixedMul(limit, fraction);
  // If no record yields a value, base itself is the answer and the difference is 0, unless base is
  // negative and gets clamped.
  Fixed result = base;
  for (const FLRecord& e : records)
    if (FLRecordChoice(e, t, base, m, &result)) break;
  return FLChosen(result, base, delta);
}

// Joins the mode 1 sort and the choice in one step, with the last callback telling the sorter
// whether a record yields a value. The caller's records are exchanged in place, so their earlier
// order is lost.
Fixed FLSortAndChooseRecord(std::vector<FLRecord>* records, Fixed t, Fixed base, Fixed limit, Fixed* delta,
                            Fixed fraction) {
  std::vector<FLRecord>& r = *records;
  const Fixed m = limit - FixedMul(limit, fraction);
  Fixed result = base;
  FLRecord pivot{};
  const int32_t first = QuickSortFirstWith(
      0, static_cast<int32_t>(r.size()) - 1, [&](int32_t i) { pivot = r[i]; },
      [&](int32_t i) { return FLOrder(pivot, r[i], 1); }, [&](int32_t i, int32_t j) { std::swap(r[i], r[j]); },
      [&](int32_t i) {
        Fixed ignored = 0;
        // Only the yes or no matters here; the value is worked out again below, with the same
        // arguments, for the place returned.
        return FLRecordChoice(r[i], t, base, m, &ignored);
      });
  if (first < static_cast<int32_t>(r.size())) FLRecordChoice(r[static_cast<size_t>(first)], t, base, m, &result);
  return FLChosen(result, base, delta);
}

Fixed FLChooseValue(Obj list, Fixed base, Fixed limit, Fixed* delta, Fixed fraction) {
  return FLChooseRecord(FLRecords(list), FLTolerance(list), base, limit, delta, fraction);
}

// ---- transform helpers ----
Fixed TransformNumber(const Matrix& m, Fixed v, bool useY) {
  FixPoint p;
  if (useY) {
    MatrixTransformPoint(m, 0, v, &p);
    return p.y;
  }
  MatrixTransformPoint(m, v, 0, &p);
  return p.x;
}

void TransformPoints(const Matrix& m, FixPoint* const* points) {
  // The list ends at its first null pointer, and a null list is accepted. A point listed twice is
  // transformed twice.
  for (FixPoint* const* p = points; p && *p; ++p) {
    FixPoint out;
    MatrixTransformPoint(m, (*p)->x, (*p)->y, &out);
    **p = out;
  }
}

void FixRectTransformBounds(const Matrix* m, const FixRect& rect, FixRect* out) {
  const FixRect r = rect;
  // Without a real transform the rectangle is passed on exactly, even if its sides are reversed;
  // the path below always returns them in order.
  if (!m || MatrixEqual(*m, MatrixFixedIdentity())) {
    *out = r;
    return;
  }
  FixPoint corners[4];
  MatrixTransformRect(*m, r, corners);
  FixRect box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  // Each corner counts, as a rotation can turn any of them into an extreme. A quarter turn of the
  // box from (0, 0) to (10, 20) gives x from -20 to 0 and y from 0 to 10.
  for (const FixPoint& c : corners) {
    box.left = std::min(box.left, c.x);
    box.right = std::max(box.right, c.x);
    box.bottom = std::min(box.bottom, c.y);
    box.top = std::max(box.top, c.y);
  }
  *out = box;
}

bool MatrixIsPositiveScale(const Matrix& m) {
  if (MatrixEqual(m, MatrixFixedIdentity())) return true;
  // The flags stand in for the off-diagonal elements, so they must be up to date. Translation is
  // ignored.
  if (m.flags & (kMatrixB | kMatrixC)) return false;
  return m.real(kMa) > 0 && m.real(kMd) > 0;
}

bool Matrix3DIsPositiveScale(const Matrix3D& m) {
  // The element bits (the form and identity marks aside).
  if (m.flags & 0xFFFFu & ~0xF421u) return false;
  // All four diagonal elements must be above zero, so a mirrored or collapsed axis is refused.
  return m.m[0][0] > 0 && m.m[1][1] > 0 && m.m[2][2] > 0 && m.m[3][3] > 0;
}

void DirectionFrame(Matrix* out, const FixPoint& p, const FixPoint& q) {
  *out = MatrixFixedIdentity();
  // Coinciding points have no direction, and dividing by their zero length must be avoided; the
  // identity stays.
  if (p.x == q.x && p.y == q.y) return;
  double ux = FixedToDouble(q.x) - FixedToDouble(p.x);
  double uy = FixedToDouble(q.y) - FixedToDouble(p.y);
  const double length = std::hypot(ux, uy);
  ux /= length;
  uy /= length;
  // Turning the direction to a non-negative y makes p and q interchangeable, except on a
  // horizontal line, where the sign of x is kept.
  if (uy < 0) {
    ux = -ux;
    uy = -uy;
  }
  // The unit direction fills a pure rotation. From (0, 0) to (3, 4) it is (0.6, 0.8), giving a =
  // 0.8, b = 0.6, c = -0.6 and d = 0.8.
  out->setFx(kMa, DoubleToFixed(uy));
  out->setFx(kMb, DoubleToFixed(ux));
  out->setFx(kMc, DoubleToFixed(-ux));
  out->setFx(kMd, DoubleToFixed(uy));
  out->setFx(kMtx, 0);
  out->setFx(kMty, 0);
  MatrixSetFlags(out, true);
}

// The corners run from left top through right top and right bottom to left bottom, so the one two
// places on is the opposite corner, which stays fixed while the dragged one moves.
void ScaleByHandle(const FixRect& rect, const Matrix* view, int corner, bool keepProportions, const Matrix& drag,
                   Matrix* out) {
  const FixPoint corners[4] = {{rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom},
                               {rect.left, rect.bottom}};
  const Matrix viewM = view ? *view : MatrixFixedIdentity();
  Matrix inverse;
  if (!MatrixInvert(viewM, &inverse)) inverse = MatrixFixedIdentity();
  const FixPoint k = corners[corner & 3];
  const FixPoint o = corners[(corner + 2) & 3];
  FixPoint moved;
  // The drag is expressed in view coordinates, so the corner goes through the view, then the drag,
  // then back, before it is compared with the fixed corner.
  MatrixTransformPoint(viewM, k.x, k.y, &moved);
  MatrixTransformPoint(drag, moved.x, moved.y, &moved);
  MatrixTransformPoint(inverse, moved.x, moved.y, &moved);
  // Dragging the right edge of a box 100 wide by 50 gives 150 / 100 = 1.5. A side of no extent
  // keeps scale 1 instead of dividing by zero.
  Fixed sx = k.x == o.x ? 0x10000 : FixedDiv(moved.x - o.x, k.x - o.x);
  Fixed sy = k.y == o.y ? 0x10000 : FixedDiv(moved.y - o.y, k.y - o.y);
  if (keepProportions) sx = sy = std::max(sx, sy);
  // inverse view, then -o, the scale, +o, then the view.
  Matrix m = inverse;
  Matrix step;
  MatrixSetTranslate(&step, -o.x, -o.y);
  // MatrixConcat leaves the combined matrix in its second argument, hence the copy back to m after
  // each step.
  MatrixConcat(m, &step);
  m = step;
  MatrixSetScale(&step, sx, sy);
  MatrixConcat(m, &step);
  m = step;
  MatrixSetTranslate(&step, o.x, o.y);
  MatrixConcat(m, &step);
  m = step;
  // As the chain begins by undoing the view and ends by applying it, the result is meant for
  // points already in view coordinates.
  Matrix result = viewM;
  MatrixConcat(m, &result);
  *out = result;
}

// Both points are packed with x in the low half and y in the high half, each signed. Direction (3,
// 4) has length 5, so a distance of 10 moves (1, 1) to (7, 9). A zero direction returns the start
// unchanged.
uint32_t PointAlongDirection(uint32_t direction, int16_t distance, uint32_t start) {
  const auto dx = static_cast<int16_t>(direction & 0xFFFF);
  const auto dy = static_cast<int16_t>(direction >> 16);
  auto x = static_cast<int16_t>(start & 0xFFFF);
  auto y = static_cast<int16_t>(start >> 16);
  const int16_t length = IntHypot(dx, dy);
  if (length != 0) {
    // The larger component first.
    if (std::abs(dx) >= std::abs(dy)) {
      x = static_cast<int16_t>(x + static_cast<int16_t>(int32_t{dx} * distance / length));
      y = static_cast<int16_t>(y + static_cast<int16_t>(int32_t{dy} * distance / length));
    } else {
      y = static_cast<int16_t>(y + static_cast<int16_t>(int32_t{dy} * distance / length));
      x = static_cast<int16_t>(x + static_cast<int16_t>(int32_t{dx} * distance / length));
    }
  }
  // Going through uint16_t keeps a negative x from spreading its sign bits over y.
  return (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x);
}

void ScaleTraceParams(TraceParams* params, uint32_t ratio) {
  const auto numerator = static_cast<int16_t>(ratio & 0xFFFF);
  const auto denominator = static_cast<int16_t>(ratio >> 16);
  // The ratio only enlarges. When it is 1 or less, or its denominator is not positive, values keep
  // their size but are still raised to at least 1.
  const bool scale = denominator > 0 && numerator > denominator;
  auto scaled16 = [&](int16_t v) {
    const int32_t s = scale ? ShortMulDivRound(v, numerator, denominator) : v;
    return static_cast<int16_t>(std::max<int32_t>(s, 1));
  };
  auto scaled32 = [&](int32_t v) {
    // Adding half the denominator rounds to nearest: 5 at 3/2 is (15 + 1) / 2 = 8. The 64-bit
    // product is limited to the int32 range afterwards.
    const int64_t s = scale ? (int64_t{v} * numerator + denominator / 2) / denominator : v;
    return static_cast<int32_t>(std::clamp<int64_t>(s, 1, INT32_MAX));
  };
  // The extra 1 is added even when nothing is scaled, so a second call on the same parameters
  // changes them again.
  params->first = static_cast<int16_t>(scaled16(params->first) + 1);
  for (int16_t& w : params->words) w = scaled16(w);
  params->fields[4] = scaled32(params->fields[4]);
  params->fields[5] = scaled32(params->fields[5]);
  params->fields[3] = std::max(params->fields[3], 1);
}

}  // namespace kip
