// Operations and stream forms of the glyph's components, anchor block
// (MMDATA), named points and point data.
//
// Every reader takes bytes that may come from a damaged or hostile file:
// counts are bounded by the bytes left in the stream, master counts must lie
// in 1 .. 16, names are cut to their fields, and a reader that runs out of
// bytes answers false (the stream's sticky error is set; the values read as
// zeros).
#pragma once

#include <cstdint>

#include "kip/engine/blend.h"
#include "kip/engine/bytestream.h"
#include "kip/engine/dynarray.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/glyph_records.h"

namespace eng {

// --- components ----------------------------------------------------------------
// glyph, then per master offset x, offset y and the two scale doubles as 16
// little-endian IEEE 754 bytes.
void SaveComponent(const COMPONENT& c, int masters, BYTESTREAM* s);
bool LoadComponent(COMPONENT* c, int masters, BYTESTREAM* s);
// Master i takes master order[i] (n masters; entries outside 0 .. 15 are
// skipped).
void ReorderComponentMasters(COMPONENT* c, const int* order, int n);
// Master i becomes the interpolation of masters pairs[i] at t.
void InterpolateComponent(COMPONENT* c, int n, const int (*pairs)[2], double t);
// Masters n .. 2n - 1 copy masters 0 .. n - 1 (n at most 8).
void DuplicateComponentMasters(COMPONENT* c, int n);

// --- anchors ---------------------------------------------------------------------
void SaveIndexedValue(const IndexedValue& v, BYTESTREAM* s);
// Frees and resets the array, then reads value and index.
bool LoadIndexedValue(IndexedValue* v, BYTESTREAM* s);
// Every position becomes (x.value, y.value).
void AnchorSetAllMasters(ANCHOR* a);
// The anchor of one master (master >= 0) or of a blend (master -1); with
// neither the anchor keeps (x.value, y.value).
void AnchorSetInstance(ANCHOR* a, int master, const BLENDVECTOR* blend);
void ReorderPositions(int32_t (*positions)[2], const int* order, int n);
void InterpolatePositions(int32_t (*positions)[2], int n, const int (*pairs)[2], double t);
void DuplicatePositions(int32_t (*positions)[2], int n);

// A copy of the block whose anchors are the instance for master or blend.
MMDATA* MakeLayoutInstance(const MMDATA& source, int master, const BLENDVECTOR* blend);
// Index of the first anchor of that name (first 63 characters); with
// ignoreDigits each stored name loses its trailing digits first (a name of
// digits only stays whole).  -1 when none matches.
int FindAnchor(const MMDATA& d, const char* name, int ignoreDigits);
// Leaves components - 1 ligature carets: cuts a longer list, or appends
// carets evenly spaced from the last one up to limit.  components below 1
// counts as 1 (no carets).
void SetCaretCount(MMDATA* d, int components, int limit);
void ReorderLayoutMasters(MMDATA* d, const int* order, int n);

void SaveLayoutData(const MMDATA& d, BYTESTREAM* s);
bool LoadLayoutData(MMDATA* d, BYTESTREAM* s);
void SaveAnchorFlags(const MMDATA& d, BYTESTREAM* s);
// Entries beyond the anchor list are read and dropped.
bool LoadAnchorFlags(MMDATA* d, BYTESTREAM* s);
void SaveAnchorPositions(const MMDATA& d, int masters, BYTESTREAM* s);
// An anchor index beyond the list extends it with default anchors, but
// never by more anchors than the stream can still describe.
bool LoadAnchorPositions(MMDATA* d, BYTESTREAM* s);

// --- named points ------------------------------------------------------------------
void SaveNamedPoint(const NAMEDPOINT& p, int masters, BYTESTREAM* s);
// Reads into p (its old name freed): a name of at most 1023 characters and
// masters position pairs.
bool LoadNamedPoint(NAMEDPOINT* p, int masters, BYTESTREAM* s);
// A per-master position of master (>= 0), of the blend (master -1), else
// of master 0; named points and anchors are drawn there.
void PositionFor(const int32_t (*positions)[2], int master, const BLENDVECTOR* blend, int32_t out[2]);
// The drawn position: of master (>= 0), of the blend, else of master 0.
void NamedPointPosition(const NAMEDPOINT& p, int master, const BLENDVECTOR* blend, int32_t out[2]);
void CopyMasterToAll(int32_t (*positions)[2], int master);

// --- point data ----------------------------------------------------------------------
struct POINTTRIPLE {
  int32_t a = 0;
  int32_t b = 0;
  int16_t c = 0;
};
// Encodes the list as the glyph's point data (an empty list: none).
void SetPointData(uint8_t** data, int32_t* size, const DYNARRAY<POINTTRIPLE>& list);
// Decodes the point data into list (emptied first); false for damaged data.
bool GetPointData(const uint8_t* data, int32_t size, DYNARRAY<POINTTRIPLE>* list);

}  // namespace eng
