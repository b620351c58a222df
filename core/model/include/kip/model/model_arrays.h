// Small arrays of the model and the geometric helpers its operations share.
//
//   class                  parent    element (format)
//   OidArray          54   Sortable  one retained object ("@"); Transform
//   FontListArray     60   Sortable  two retained objects and a value ("@@l")
//   MRealArray        61   Array     one 16.16 number ("f"); Transform
//   PointInsertArray  64   Sortable  {kind, segment, t, x, y} ("llfff")
//   FLArray          165   Sortable  {value, low, high, count, below, flag}
//                                    ("ffflll"), tolerance field ("f");
//                                    a working object, never in documents
#pragma once

#include <cstdint>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// Installs the arrays' methods (InstallModelClasses calls it).
void InstallModelArrayClasses();

// ---- OidArray ----
Obj NewOidArray(int32_t n);
void OidArraySet(Obj array, int32_t index, Obj object);  // retains the new, releases the old
Obj OidArrayGet(Obj array, int32_t index);               // null outside the elements
void OidArrayAppend(Obj array, Obj object);

// ---- FontListArray ----
struct FontListEntry {
  Obj first;
  Obj second;
  int32_t value;
};
Obj NewFontListArray();
void FontListPut(Obj array, int32_t index, const FontListEntry& entry);
FontListEntry FontListGet(Obj array, int32_t index);
void FontListAppend(Obj array, const FontListEntry& entry);
// Counts the elements whose |value| equals a or b; true with the n-th one
// (n = 0 answers the first element).
bool FontListFindNth(Obj array, int32_t n, int32_t a, int32_t b, int32_t* index, Obj* second, Obj* first);

// ---- MRealArray ----
Obj NewMRealArray();
void MRealArrayAppend(Obj array, Fixed value);
Fixed MRealArrayGet(Obj array, int32_t index);
// Minimum from 0x7FFFFFFF, maximum from 0x80000001.
void MRAFindMinMax(Obj array, Fixed* minimum, Fixed* maximum);
bool MRADeleteFirst(Obj array, Fixed value);

// ---- PointInsertArray ----
struct PointInsertRecord {
  int32_t kind;
  int32_t segment;
  Fixed t;
  Fixed x;
  Fixed y;
};
Obj NewPointInsertArray();
// Appends a record at *records (the caller keeps the number of records) and
// counts it; the element count is kept at the next multiple of 8 above the
// number of records.
void AddInsertPoint(Obj array, int32_t* records, int32_t segment, Fixed t, const FixPoint& point);
PointInsertRecord PointInsertGet(Obj array, int32_t index);
// Sorts the first records by descending segment, then descending parameter,
// so that inserting from the first to the last never moves a later point.
void PointInsertSort(Obj array, int32_t records);

// ---- FLArray ----
struct FLRecord {
  Fixed value;
  Fixed low;
  Fixed high;
  int32_t count;
  int32_t below;
  int32_t flag;
};
Obj NewFLArray();
void FLAdd(Obj list, Fixed value, int32_t flag);
FLRecord FLGet(Obj list, int32_t index);
Fixed FLTolerance(Obj list);
// Mode 1: count descending, flag ascending, below count descending; any
// other mode: value ascending.
void FLSort(Obj list, int32_t mode);
// On a list sorted by value (FLSort mode 0).
void GetFrequency(Obj list, Fixed tolerance);
Fixed FLChooseValue(Obj list, Fixed base, Fixed limit, Fixed* delta, Fixed fraction);
// The same three on records the caller holds (no array object: the
// spacing command builds one list per glyph); FLChooseRecord takes the
// tolerance GetFrequency would have kept in the list.
void FLSortRecords(std::vector<FLRecord>* records, int32_t mode);
void FLFrequencyRecords(std::vector<FLRecord>* records, Fixed tolerance);
Fixed FLChooseRecord(const std::vector<FLRecord>& records, Fixed tolerance, Fixed base, Fixed limit, Fixed* delta,
                     Fixed fraction);
// FLSortRecords(records, 1) then FLChooseRecord, the same choice, with the
// records sorted only as far as the choice needs (they end partly sorted).
Fixed FLSortAndChooseRecord(std::vector<FLRecord>* records, Fixed tolerance, Fixed base, Fixed limit, Fixed* delta,
                            Fixed fraction);

// ---- transform helpers ----
Fixed TransformNumber(const Matrix& m, Fixed v, bool useY);
// Replaces each point of a list ending with null by its image.
void TransformPoints(const Matrix& m, FixPoint* const* points);
void FixRectTransformBounds(const Matrix* m, const FixRect& rect, FixRect* out);
bool MatrixIsPositiveScale(const Matrix& m);
bool Matrix3DIsPositiveScale(const Matrix3D& m);
void DirectionFrame(Matrix* out, const FixPoint& p, const FixPoint& q);
void ScaleByHandle(const FixRect& rect, const Matrix* view, int corner, bool keepProportions,
                   const Matrix& drag, Matrix* out);
// (dx, dy) packed as low and high 16 bits, scaled to the distance with 16-bit
// arithmetic and added to the start point (packed the same way).
uint32_t PointAlongDirection(uint32_t direction, int16_t distance, uint32_t start);

// ---- auto-trace parameters ----
struct TraceParams {
  int16_t first;
  int16_t words[4];
  int32_t fields[6];  // fields 4 and 5 scaled; field 3 only kept at least 1
};
void ScaleTraceParams(TraceParams* params, uint32_t ratio);

}  // namespace kip
