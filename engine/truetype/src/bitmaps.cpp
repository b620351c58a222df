// EBLC, EBDT and EBSC: reading into the object tree, rebuilding the index
// from the strikes, writing.
#include "kip/engine/truetype/bitmaps.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/ttf.h"

namespace eng {

namespace {

// Reads the embedded bitmap tables of a font into objects and writes them back. EBLC parses first
// into strikes, each with its index subtables, because EBDT has no directory of its own: its Parse
// walks the sibling EBLC to find the glyph images and unpacks them into one record per glyph. For
// writing the direction turns round: EBDT's Build packs the records into imageData and replaces
// the EBLC's children with a fresh index, so an EBLC built before the EBDT would still carry the
// old locations. EBSC stands apart and only holds its scaling records. The lookups are binary
// searches, so strikes must stay sorted by ppem and depth, and glyph records by id.
uint8_t DepthShift(uint8_t bitDepth) {
  switch (bitDepth) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    // Depth 1, and any depth not listed, counts as one bit per pixel.
    default: return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

void TTbitmapSizeTable::CopyFields(const TTbitmapSizeTable& o) {
  indexSubTableArrayOffset = o.indexSubTableArrayOffset;
  indexTablesSize = o.indexTablesSize;
  numberOfIndexSubTables = o.numberOfIndexSubTables;
  colorRef = o.colorRef;
  std::memcpy(hori, o.hori, sizeof hori);
  std::memcpy(vert, o.vert, sizeof vert);
  startGlyphIndex = o.startGlyphIndex;
  endGlyphIndex = o.endGlyphIndex;
  ppemX = o.ppemX;
  ppemY = o.ppemY;
  bitDepth = o.bitDepth;
  flags = o.flags;
}

// Copying an object onto itself returns before the base class copy runs. An object of another
// class passes on only what TTObject::CopyFrom takes from it, since the cast then gives null. The
// other records here follow the same pattern.
void TTbitmapSizeTable::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTObject::CopyFrom(other);
  if (const auto* o = dynamic_cast<const TTbitmapSizeTable*>(&other)) CopyFields(*o);
}

void IndexSubTableArray::CopyFields(const IndexSubTableArray& o) {
  firstGlyphIndex = o.firstGlyphIndex;
  lastGlyphIndex = o.lastGlyphIndex;
  additionalOffsetToIndexSubtable = o.additionalOffsetToIndexSubtable;
  indexFormat = o.indexFormat;
  imageFormat = o.imageFormat;
  imageDataOffset = o.imageDataOffset;
  offsets = o.offsets;
  imageSize = o.imageSize;
  std::memcpy(bigMetrics, o.bigMetrics, sizeof bigMetrics);
  glyphCount = o.glyphCount;
  pairGlyphs = o.pairGlyphs;
  pairOffsets = o.pairOffsets;
  glyphIds = o.glyphIds;
}

void IndexSubTableArray::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTObject::CopyFrom(other);
  if (const auto* o = dynamic_cast<const IndexSubTableArray*>(&other)) CopyFields(*o);
}

// Must agree byte for byte with what eblcTABLE::Build writes for the format, because the offsets
// there are added up from these sizes before any subtable is written. The first 8 bytes are the
// common header. Formats 3 and 5 hold 16-bit values and are padded to a multiple of 4: format 3
// with 2 glyphs takes 8 + 3 * 2 + 2 = 16 bytes.
uint32_t IndexSubTableArray::ByteSize() const {
  switch (indexFormat) {
    case 1: return 12 + 4 * glyphCount;
    case 2: return 20;
    case 3: return 10 + 2 * glyphCount + (glyphCount % 2 == 0 ? 2 : 0);
    case 4: return 16 + 4 * glyphCount;
    case 5: return 24 + 2 * glyphCount + (glyphCount % 2 == 1 ? 2 : 0);
    default: return 8;
  }
}

void TTBitglyphTable::CopyFields(const TTBitglyphTable& o) {
  glyphId = o.glyphId;
  rowBytes = o.rowBytes;
  height = o.height;
  width = o.width;
  advance = o.advance;
  xOffset = o.xOffset;
  yOffset = o.yOffset;
  image = o.image;
  depthShift = o.depthShift;
}

void TTBitglyphTable::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTObject::CopyFrom(other);
  if (const auto* o = dynamic_cast<const TTBitglyphTable*>(&other)) CopyFields(*o);
}

// Reads five bytes: height, width, left bearing, top bearing, advance. Big metrics begin with the
// same five, so their 8-byte blocks may be passed here as well.
void TTBitglyphTable::SetMetrics(const uint8_t* bytes) {
  height = bytes[0];
  width = bytes[1];
  xOffset = static_cast<int8_t>(bytes[2]);
  // The file gives the top edge above the baseline, the record keeps the bottom edge: top 8 and
  // height 10 give 8 - 10 = -2. RebuildLocations adds the height again to get the top back.
  yOffset = static_cast<int16_t>(static_cast<int8_t>(bytes[3]) - bytes[0]);
  advance = bytes[4];
  // ReadImage sizes its buffer from rowBytes right after this call, so the row size has to follow
  // the new metrics.
  ComputeRowBytes();
}

TTBitmapTable::TTBitmapTable(uint8_t ppemValue, uint8_t depth) : ppem(ppemValue), bitDepth(depth) {}

void TTBitmapTable::CopyFields(const TTBitmapTable& o) {
  ppem = o.ppem;
  bitDepth = o.bitDepth;
  ascender = o.ascender;
  descender = o.descender;
  std::memcpy(lineMetrics, o.lineMetrics, sizeof lineMetrics);
}

void TTBitmapTable::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTObject::CopyFrom(other);
  if (const auto* o = dynamic_cast<const TTBitmapTable*>(&other)) CopyFields(*o);
}

// Binary search, valid only while the children are sorted by glyph id with null entries last, the
// order that SortGlyphs and AddGlyph keep.
TTBitglyphTable* TTBitmapTable::FindGlyph(uint16_t glyphId) const {
  int32_t lo = 0, hi = childCount - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const TTBitglyphTable* g = Glyph(mid);
    if (g == nullptr) return nullptr;  // unsorted tail of missing records
    if (g->glyphId == glyphId) return const_cast<TTBitglyphTable*>(g);
    if (g->glyphId < glyphId) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

// Takes over the record on success. If the id is already present, its contents are copied into the
// existing record and the passed one is deleted, so a caller must not use its pointer afterwards.
// On false this method has not deleted it.
bool TTBitmapTable::AddGlyph(TTBitglyphTable* record) {
  if (record == nullptr) return false;
  if (TTBitglyphTable* existing = FindGlyph(record->glyphId)) {
    existing->CopyFrom(*record);
    delete record;
    status = kTTModified;
    return true;
  }
  // Finds the first place whose id is not smaller, or the first null entry, which keeps the order
  // FindGlyph needs. With ids 3, 5, 9 a record for 7 goes to position 2.
  int32_t at = 0;
  while (at < childCount && Glyph(at) != nullptr && Glyph(at)->glyphId < record->glyphId) ++at;
  if (InsertChild(record, at) == 0) return false;
  status = kTTModified;
  return true;
}

void TTBitmapTable::SortGlyphs() {
  std::stable_sort(children, children + childCount, [](const TTObject* a, const TTObject* b) {
    // Null entries sort after real records. Two nulls compare as equal, as a strict ordering
    // requires.
    if (a == nullptr || b == nullptr) return a != nullptr && b == nullptr;
    return static_cast<const TTBitglyphTable*>(a)->glyphId < static_cast<const TTBitglyphTable*>(b)->glyphId;
  });
}

void TTbitmapScaleTable::CopyFields(const TTbitmapScaleTable& o) {
  std::memcpy(hori, o.hori, sizeof hori);
  std::memcpy(vert, o.vert, sizeof vert);
  ppemX = o.ppemX;
  ppemY = o.ppemY;
  substitutePpemX = o.substitutePpemX;
  substitutePpemY = o.substitutePpemY;
}

void TTbitmapScaleTable::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTObject::CopyFrom(other);
  if (const auto* o = dynamic_cast<const TTbitmapScaleTable*>(&other)) CopyFields(*o);
}

// ---------------------------------------------------------------------------
// EBLC

eblcTABLE::eblcTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("EBLC"), owner, length, checksum, offset) {}

void eblcTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTParsedTable::CopyFrom(other);
  if (const auto* o = dynamic_cast<const eblcTABLE*>(&other)) version = o->version;
}

// Leaves an empty index at version 2.0, with the strikes of an earlier parse dropped.
int32_t eblcTABLE::Init() {
  TTStreamed::Init();
  ClearChildren();
  version = 0x00020000;
  return 1;
}

// Sums the glyph counts of the strike's subtables; a missing strike counts as 0. Subtables for
// glyphs 3 to 5 and for glyph 9 alone give 3 + 1 = 4.
uint32_t eblcTABLE::SizeGlyphCount(int32_t i) const {
  const TTbitmapSizeTable* size = Size(i);
  if (size == nullptr) return 0;
  uint32_t total = 0;
  for (int32_t k = 0; k < size->childCount; ++k)
    total += static_cast<const IndexSubTableArray*>(size->Child(k))->glyphCount;
  return total;
}

// Builds the strikes in a local list and touches the children only once the whole table has been
// read, so damaged input leaves the previous contents in place.
int32_t eblcTABLE::Parse(BytesIn& in) {
  const uint32_t v = in.U32();
  const uint32_t numSizes = in.U32();
  if (!in.ok) return kTTShortTransfer;
  // A size record takes 48 bytes. Dividing the remaining length, instead of multiplying the count,
  // cannot overflow, and the subtraction cannot wrap because the 8 header bytes have just been
  // read.
  if (numSizes > (in.Size() - 8) / 48) return kTTShortTransfer;
  std::vector<TTbitmapSizeTable*> sizes;
  auto discard = [&]() {
    for (TTbitmapSizeTable* s : sizes) delete s;
  };
  for (uint32_t s = 0; s < numSizes; ++s) {
    auto* size = new (std::nothrow) TTbitmapSizeTable();
    if (size == nullptr) return discard(), kTTNoMemory;
    sizes.push_back(size);
    size->indexSubTableArrayOffset = in.U32();
    size->indexTablesSize = in.U32();
    size->numberOfIndexSubTables = in.U32();
    size->colorRef = in.U32();
    in.Bytes(size->hori, 12);
    in.Bytes(size->vert, 12);
    size->startGlyphIndex = in.U16();
    size->endGlyphIndex = in.U16();
    size->ppemX = in.U8();
    size->ppemY = in.U8();
    size->bitDepth = in.U8();
    size->flags = in.U8();
    if (!in.ok) return discard(), kTTShortTransfer;
    const uint64_t array = size->indexSubTableArrayOffset;
    // The array of 8-byte entries must lie inside the table before the loop runs, which also
    // bounds the number of subtables allocated. The product is taken in 64 bits because the count
    // is a full 32-bit value from the file.
    if (!in.Has(array, uint64_t{size->numberOfIndexSubTables} * 8)) return discard(), kTTShortTransfer;
    for (uint32_t k = 0; k < size->numberOfIndexSubTables; ++k) {
      const uint64_t entry = array + 8ull * k;
      auto* sub = new (std::nothrow) IndexSubTableArray();
      if (sub == nullptr || size->AddChild(sub) == 0) {
        delete sub;
        return discard(), kTTNoMemory;
      }
      // Entries are read by explicit position, which leaves the sequential reading at the next
      // size record.
      sub->firstGlyphIndex = in.U16(entry);
      sub->lastGlyphIndex = in.U16(entry + 2);
      sub->additionalOffsetToIndexSubtable = in.U32(entry + 4);
      // An inverted range would make the count below wrap. The count is held in 32 bits because
      // the full range 0 to 65,535 has 65,536 glyphs.
      if (sub->lastGlyphIndex < sub->firstGlyphIndex) return discard(), kTTBadArgument;
      sub->glyphCount = uint32_t{sub->lastGlyphIndex} - sub->firstGlyphIndex + 1;
      // The subtable offset counts from the start of this strike's array, not from the start of
      // the table. The sum is 64-bit, so two large offsets cannot wrap back into the table.
      uint64_t at = array + sub->additionalOffsetToIndexSubtable;
      if (!in.Has(at, 8)) return discard(), kTTShortTransfer;
      sub->indexFormat = in.U16(at);
      sub->imageFormat = in.U16(at + 2);
      sub->imageDataOffset = in.U32(at + 4);
      at += 8;
      switch (sub->indexFormat) {
        case 1:
        // Formats 1 and 3 differ only in offset width and both end up in 32-bit offsets. There is
        // one offset more than there are glyphs, since the end of an image is the start of the
        // next: 3 glyphs need 4 offsets.
        case 3: {
          const uint64_t width = sub->indexFormat == 1 ? 4 : 2;
          if (!in.Has(at, width * (sub->glyphCount + 1))) return discard(), kTTShortTransfer;
          sub->offsets.resize(sub->glyphCount + 1);
          for (uint32_t j = 0; j <= sub->glyphCount; ++j)
            sub->offsets[j] = width == 4 ? in.U32(at + 4ull * j) : in.U16(at + 2ull * j);
          break;
        }
        case 2:
          if (!in.Has(at, 12)) return discard(), kTTShortTransfer;
          sub->imageSize = in.U32(at);
          std::memcpy(sub->bigMetrics, in.Data() + at + 4, 8);
          break;
        case 4: {
          const uint32_t n = in.U32(at);
          // The pair list has one closing entry whose offset ends the last image. Adding 1 in 64
          // bits keeps a count of 0xFFFFFFFF from becoming 0, and the test comes before the resize
          // so that a false count allocates nothing.
          if (!in.Has(at + 4, (uint64_t{n} + 1) * 4)) return discard(), kTTShortTransfer;
          // The subtable's own count replaces the one derived from the range, because formats 4
          // and 5 list their glyph ids and may leave gaps in it.
          sub->glyphCount = n;
          sub->pairGlyphs.resize(uint64_t{n} + 1);
          sub->pairOffsets.resize(uint64_t{n} + 1);
          for (uint64_t j = 0; j <= n; ++j) {
            sub->pairGlyphs[j] = in.U16(at + 4 + 4 * j);
            sub->pairOffsets[j] = in.U16(at + 6 + 4 * j);
          }
          break;
        }
        case 5: {
          if (!in.Has(at, 16)) return discard(), kTTShortTransfer;
          sub->imageSize = in.U32(at);
          std::memcpy(sub->bigMetrics, in.Data() + at + 4, 8);
          const uint32_t n = in.U32(at + 12);
          if (!in.Has(at + 16, uint64_t{n} * 2)) return discard(), kTTShortTransfer;
          sub->glyphCount = n;
          sub->glyphIds.resize(n);
          for (uint64_t j = 0; j < n; ++j) sub->glyphIds[j] = in.U16(at + 16 + 2 * j);
          break;
        }
        default:
          break;
      }
      if (!in.ok) return discard(), kTTShortTransfer;
    }
  }
  // The same order as ebdtTABLE::SortStrikes, with ppemY as the size because that is the value
  // EBDT gives its strikes.
  std::stable_sort(sizes.begin(), sizes.end(), [](const TTbitmapSizeTable* a, const TTbitmapSizeTable* b) {
    return a->ppemY != b->ppemY ? a->ppemY < b->ppemY : a->bitDepth < b->bitDepth;
  });
  ClearChildren();
  version = v;
  for (size_t i = 0; i < sizes.size(); ++i) {
    // Strikes before i already belong to the table, so only the one that failed and those after it
    // are deleted here.
    if (AddChild(sizes[i]) == 0) {
      for (size_t j = i; j < sizes.size(); ++j) delete sizes[j];
      return kTTNoMemory;
    }
  }
  return 0;
}

// Writes in two passes. The first lays out the size records and computes where each strike's block
// starts, the second writes the blocks in the same order; the stored offset fields are updated on
// the way.
int32_t eblcTABLE::Build(BytesOut& out) {
  const uint32_t numSizes = static_cast<uint32_t>(childCount);
  out.U32(version);
  out.U32(numSizes);
  // The blocks start right behind the header and the size records. One strike with a single format
  // 3 subtable of 2 glyphs gets its array at 8 + 48 = 56 and a block of 8 + 16 = 24 bytes.
  uint32_t running = 8 + 48 * numSizes;
  for (int32_t s = 0; s < childCount; ++s) {
    TTbitmapSizeTable* size = Size(s);
    uint32_t tables = 0;
    for (int32_t k = 0; k < size->childCount; ++k)
      tables += static_cast<IndexSubTableArray*>(size->Child(k))->ByteSize() + 8;
    size->indexSubTableArrayOffset = running;
    size->indexTablesSize = tables;
    running += tables;
    out.U32(size->indexSubTableArrayOffset);
    out.U32(size->indexTablesSize);
    out.U32(static_cast<uint32_t>(size->childCount));
    out.U32(size->colorRef);
    out.Bytes(size->hori, 12);
    out.Bytes(size->vert, 12);
    out.U16(size->startGlyphIndex);
    out.U16(size->endGlyphIndex);
    out.U8(size->ppemX);
    out.U8(size->ppemY);
    out.U8(size->bitDepth);
    out.U8(size->flags);
  }
  for (int32_t s = 0; s < childCount; ++s) {
    TTbitmapSizeTable* size = Size(s);
    // Subtables follow the strike's array of 8-byte entries, so with two subtables the first one
    // lies at offset 16.
    uint32_t offset = 8 * static_cast<uint32_t>(size->childCount);
    for (int32_t k = 0; k < size->childCount; ++k) {
      auto* sub = static_cast<IndexSubTableArray*>(size->Child(k));
      sub->additionalOffsetToIndexSubtable = offset;
      out.U16(sub->firstGlyphIndex);
      out.U16(sub->lastGlyphIndex);
      out.U32(offset);
      offset += sub->ByteSize();
    }
    for (int32_t k = 0; k < size->childCount; ++k) {
      const auto* sub = static_cast<const IndexSubTableArray*>(size->Child(k));
      out.U16(sub->indexFormat);
      out.U16(sub->imageFormat);
      out.U32(sub->imageDataOffset);
      switch (sub->indexFormat) {
        case 1:
          // The loop runs to glyphCount, not to the length of the vector, and fills missing
          // entries with 0. That keeps the written length equal to ByteSize even when the two
          // disagree.
          for (uint32_t j = 0; j <= sub->glyphCount; ++j) out.U32(j < sub->offsets.size() ? sub->offsets[j] : 0);
          break;
        case 2:
          out.U32(sub->imageSize);
          out.Bytes(sub->bigMetrics, 8);
          break;
        case 3:
          for (uint32_t j = 0; j <= sub->glyphCount; ++j) out.U16(j < sub->offsets.size() ? sub->offsets[j] & 0xFFFF : 0);
          // An even glyph count makes an odd number of 16-bit offsets, so two zero bytes restore
          // the 4-byte boundary.
          if (sub->glyphCount % 2 == 0) out.U16(0);
          break;
        case 4:
          out.U32(sub->glyphCount);
          for (uint32_t j = 0; j <= sub->glyphCount; ++j) {
            out.U16(j < sub->pairGlyphs.size() ? sub->pairGlyphs[j] : 0);
            out.U16(j < sub->pairOffsets.size() ? sub->pairOffsets[j] : 0);
          }
          break;
        case 5:
          out.U32(sub->imageSize);
          out.Bytes(sub->bigMetrics, 8);
          out.U32(sub->glyphCount);
          for (uint32_t j = 0; j < sub->glyphCount; ++j) out.U16(j < sub->glyphIds.size() ? sub->glyphIds[j] : 0);
          if (sub->glyphCount % 2 == 1) out.U16(0);
          break;
        default:
          break;
      }
    }
  }
  return out.failed() ? kTTNoMemory : 0;
}

// ---------------------------------------------------------------------------
// EBDT

ebdtTABLE::ebdtTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("EBDT"), owner, length, checksum, offset) {}

void ebdtTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTParsedTable::CopyFrom(other);
  if (const auto* o = dynamic_cast<const ebdtTABLE*>(&other)) {
    version = o->version;
    imageData = o->imageData;
  }
}

// Also drops the packed image bytes, which would otherwise outlive the strikes they were made
// from.
int32_t ebdtTABLE::Init() {
  TTStreamed::Init();
  ClearChildren();
  version = 0x00020000;
  imageData.clear();
  return 1;
}

// Binary search by ppem, then by bit depth, the order SortStrikes sets up. The children must all
// be present, since each one visited is read directly.
TTBitmapTable* ebdtTABLE::FindStrike(uint8_t ppem, uint8_t bitDepth) const {
  int32_t lo = 0, hi = childCount - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const TTBitmapTable* s = Strike(mid);
    const int cmp = s->ppem != ppem ? (s->ppem < ppem ? -1 : 1) : (s->bitDepth != bitDepth ? (s->bitDepth < bitDepth ? -1 : 1) : 0);
    if (cmp == 0) return const_cast<TTBitmapTable*>(s);
    if (cmp < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

void ebdtTABLE::SortStrikes() {
  std::stable_sort(children, children + childCount, [](const TTObject* a, const TTObject* b) {
    const auto* x = static_cast<const TTBitmapTable*>(a);
    const auto* y = static_cast<const TTBitmapTable*>(b);
    return x->ppem != y->ppem ? x->ppem < y->ppem : x->bitDepth < y->bitDepth;
  });
}

// Creates the strike when the size and depth are new. Returns false when memory runs out or when
// the strike does not take the record.
bool ebdtTABLE::AddGlyph(TTBitglyphTable* record, uint8_t ppem, uint8_t bitDepth) {
  TTBitmapTable* strike = FindStrike(ppem, bitDepth);
  if (strike == nullptr) {
    strike = new (std::nothrow) TTBitmapTable(ppem, bitDepth);
    if (strike == nullptr || AddModifiedChild(strike) == 0) {
      delete strike;
      return false;
    }
    // The new strike was added without regard to order, and FindStrike needs the order. Sorting
    // moves only the pointers, so `strike` stays valid.
    SortStrikes();
  }
  status = kTTModified;
  return strike->AddGlyph(record);
}

namespace {

// Reads one image of `format` at `at` into the record; false when its bytes
// are not all inside the table.
bool ReadImage(BytesIn& in, uint64_t at, uint16_t format, const uint8_t* sharedMetrics, TTBitglyphTable* g) {
  bool bitAligned = false;
  switch (format) {
    case 1:
    case 2:
      if (!in.Has(at, 5)) return false;
      // Formats 1 and 2 carry 5 bytes of small metrics, formats 6 and 7 carry 8 bytes of big
      // metrics. The second format of each pair has its rows packed bit to bit.
      g->SetMetrics(in.Data() + at);
      at += 5;
      bitAligned = format == 2;
      break;
    case 6:
    case 7:
      if (!in.Has(at, 8)) return false;
      g->SetMetrics(in.Data() + at);
      at += 8;
      bitAligned = format == 7;
      break;
    case 5:
      // Format 5 images have no metrics of their own; they share those of the index subtable, and
      // their bits start directly at `at`.
      g->SetMetrics(sharedMetrics);
      bitAligned = true;
      break;
    default:
      return true;  // composite and other formats carry no image here
  }
  const uint32_t bitsPerRow = uint32_t{g->width} << g->depthShift;
  const uint32_t rowOut = g->ImageRowBytes();
  // A glyph without pixels is valid: its metrics are kept and the image stays empty. Returning
  // here also keeps rowOut - 1 below from being used with an empty row.
  if (g->width == 0 || g->height == 0) return true;
  // Stored rows lie rowBytes apart while only rowOut bytes of each are filled, so any bytes
  // between them stay zero.
  g->image.assign(static_cast<size_t>(g->rowBytes) * g->height, 0);
  // Bits after the row's width carry no image: they are cleared, so that a
  // row's last byte never holds the next row's bits.
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << ((8 - bitsPerRow % 8) % 8));
  if (!bitAligned) {
    if (!in.Has(at, uint64_t{rowOut} * g->height)) return false;
    for (uint32_t r = 0; r < g->height; ++r) {
      std::memcpy(g->image.data() + size_t{r} * g->rowBytes, in.Data() + at + uint64_t{r} * rowOut, rowOut);
      g->image[size_t{r} * g->rowBytes + rowOut - 1] &= lastMask;
    }
    return true;
  }
  const uint64_t totalBits = uint64_t{bitsPerRow} * g->height;
  // Only the image as a whole is rounded up to bytes, not each row: 5 by 3 pixels at depth 1 are
  // 15 bits, hence 2 bytes.
  const uint64_t bytes = (totalBits + 7) / 8;
  if (!in.Has(at, bytes)) return false;
  const uint8_t* src = in.Data() + at;
  for (uint32_t r = 0; r < g->height; ++r) {
    // Rows start in the middle of a byte. In the 5 by 3 example row 2 starts at bit 10, which is
    // the third highest bit of byte 1.
    const uint64_t rowStart = uint64_t{r} * bitsPerRow;
    for (uint32_t b = 0; b < rowOut; ++b) {
      uint32_t value = 0;
      for (int k = 0; k < 8; ++k) {
        const uint64_t bit = rowStart + 8ull * b + k;
        // Gathering a full output byte for the last row can run past the image: in the example row
        // 2 asks for bits 10 to 17 but only 16 exist. Those beyond count as 0 and are not read
        // from the table.
        const uint32_t on = bit < bytes * 8 ? (src[bit / 8] >> (7 - bit % 8)) & 1 : 0;
        value = (value << 1) | on;
      }
      g->image[size_t{r} * g->rowBytes + b] = static_cast<uint8_t>(value);
    }
    g->image[size_t{r} * g->rowBytes + rowOut - 1] &= lastMask;
  }
  return true;
}

}  // namespace

// Needs the EBLC to be parsed already. As there, the strikes are collected in a local list and
// replace the children only when the reading succeeded.
int32_t ebdtTABLE::Parse(BytesIn& in) {
  auto* eblc = dynamic_cast<eblcTABLE*>(Sibling(kKindEBLC));
  if (eblc == nullptr || !eblc->parsed) return -1;  // no index: kept as read
  const uint32_t v = in.U32();
  if (!in.ok) return kTTShortTransfer;
  std::vector<TTBitmapTable*> strikes;
  auto discard = [&]() {
    for (TTBitmapTable* s : strikes) delete s;
  };
  for (int32_t s = 0; s < eblc->childCount; ++s) {
    const TTbitmapSizeTable* size = eblc->Size(s);
    // One strike per size record, keyed by its vertical ppem.
    auto* strike = new (std::nothrow) TTBitmapTable(size->ppemY, size->bitDepth);
    if (strike == nullptr) return discard(), kTTNoMemory;
    strikes.push_back(strike);
    strike->ascender = static_cast<int8_t>(size->hori[0]);
    strike->descender = static_cast<int8_t>(size->hori[1]);
    const uint8_t shift = DepthShift(size->bitDepth);
    for (int32_t k = 0; k < size->childCount; ++k) {
      const auto* sub = static_cast<const IndexSubTableArray*>(size->Child(k));
      const uint64_t base = sub->imageDataOffset;
      for (uint32_t j = 0; j < sub->glyphCount; ++j) {
        // A glyph gets a record even when no image is read for it.
        auto* g = new (std::nothrow) TTBitglyphTable(shift);
        if (g == nullptr || strike->AddChild(g) == 0) {
          delete g;
          return discard(), kTTNoMemory;
        }
        bool inside = true;
        switch (sub->indexFormat) {
          case 1:
          case 3:
            g->glyphId = static_cast<uint16_t>(sub->firstGlyphIndex + j);
            // Equal neighbouring offsets mean that the glyph has no image. Reading j + 1 is within
            // bounds because the EBLC stored one offset more than the count.
            if (sub->offsets[j + 1] > sub->offsets[j])
              inside = ReadImage(in, base + sub->offsets[j], sub->imageFormat, sub->bigMetrics, g);
            break;
          case 2:
            g->glyphId = static_cast<uint16_t>(sub->firstGlyphIndex + j);
            // Images of a fixed size need no offsets: with an image size of 20, the glyph at j = 3
            // starts 60 bytes after the base.
            if (sub->imageFormat == 5)
              inside = sub->imageSize == 0 || ReadImage(in, base + uint64_t{j} * sub->imageSize, 5, sub->bigMetrics, g);
            break;
          case 4:
            g->glyphId = sub->pairGlyphs[j];
            if (sub->imageFormat != 5 && sub->pairOffsets[j + 1] > sub->pairOffsets[j])
              inside = ReadImage(in, base + sub->pairOffsets[j], sub->imageFormat, sub->bigMetrics, g);
            break;
          case 5:
            g->glyphId = sub->glyphIds[j];
            if (sub->imageFormat == 5)
              inside = sub->imageSize == 0 || ReadImage(in, base + uint64_t{j} * sub->imageSize, 5, sub->bigMetrics, g);
            break;
          default:
            break;
        }
        if (!inside) return discard(), kTTShortTransfer;
      }
    }
    // Subtables may list glyphs in any order, while FindGlyph searches by id.
    strike->SortGlyphs();
  }
  ClearChildren();
  version = v;
  for (size_t i = 0; i < strikes.size(); ++i) {
    if (AddChild(strikes[i]) == 0) {
      for (size_t j = i; j < strikes.size(); ++j) delete strikes[j];
      return kTTNoMemory;
    }
  }
  SortStrikes();
  return 0;
}

// Packs the glyph records into imageData and gives the EBLC a matching new index. Returns 1 when
// done or when the font has no EBLC, in which case imageData stays empty, and otherwise reports
// through Fail.
int32_t ebdtTABLE::RebuildLocations() {
  imageData.clear();
  TTF* font = FontOf(this);
  auto* eblc = font != nullptr ? dynamic_cast<eblcTABLE*>(font->EBLC()) : nullptr;
  if (eblc == nullptr) return 1;
  eblc->ClearChildren();
  eblc->parsed = true;
  eblc->status = kTTModified;
  int32_t n = GlyphTotal(GlyphOwner(font));
  // The larger of the two counts bounds the glyph ids, so a maxp value that lags behind the glyphs
  // does not turn valid records away.
  if (const auto* maxp = dynamic_cast<const maxpTABLE*>(font->maxp())) n = std::max<int32_t>(n, maxp->numGlyphs);
  std::vector<uint32_t> entries;
  try {
    // Maps a glyph id to the position of its record in the strike; 0xFFFFFFFF marks an id without
    // one.
    entries.assign(static_cast<size_t>(n), 0xFFFFFFFFu);
  } catch (const std::bad_alloc&) {
    return Fail(kTTNoMemory);
  }
  errorCode = kTTNoError;
  for (int32_t s = 0; s < childCount; ++s) {
    const TTBitmapTable* strike = Strike(s);
    // An empty strike has no glyph range to describe, so it gets no size record.
    if (strike == nullptr || strike->childCount == 0) continue;
    std::fill(entries.begin(), entries.end(), 0xFFFFFFFFu);
    uint32_t low = 0xFFFF, high = 0;
    bool sound = true;
    for (int32_t k = 0; k < strike->childCount && sound; ++k) {
      const TTBitglyphTable* g = strike->Glyph(k);
      // Refuses a missing record, an id outside the font, or an id seen before in this strike. One
      // such record fails the whole rebuild.
      if (g == nullptr || g->glyphId >= n || entries[g->glyphId] != 0xFFFFFFFFu) {
        sound = false;
        break;
      }
      // Small metrics hold bytes: larger values fail the strike.
      const int32_t top = g->yOffset + g->height;
      if (g->width > 255 || g->height > 255 || g->advance < 0 || g->advance > 255 || g->xOffset < -128 ||
          g->xOffset > 127 || top < -128 || top > 127) {
        sound = false;
        break;
      }
      entries[g->glyphId] = static_cast<uint32_t>(k);
      low = std::min<uint32_t>(low, g->glyphId);
      high = std::max<uint32_t>(high, g->glyphId);
    }
    if (!sound) return Fail(kTTBadArgument);
    auto* size = new (std::nothrow) TTbitmapSizeTable();
    if (size == nullptr) return Fail(kTTNoMemory);
    std::memcpy(size->hori, strike->lineMetrics, 12);
    // Must come after the copy of lineMetrics, whose first two bytes these values replace.
    size->hori[0] = static_cast<uint8_t>(strike->ascender);
    size->hori[1] = static_cast<uint8_t>(strike->descender);
    size->startGlyphIndex = static_cast<uint16_t>(low);
    size->endGlyphIndex = static_cast<uint16_t>(high);
    size->ppemX = size->ppemY = strike->ppem;
    size->bitDepth = strike->bitDepth;
    size->flags = 1;
    // Maximal runs of glyph ids that all have a record become subtables.
    for (uint32_t first = low; first <= high;) {
      if (entries[first] == 0xFFFFFFFFu) {
        ++first;
        continue;
      }
      // For ids 3, 4, 5 and 9 this gives one subtable for 3 to 5 and another for 9 alone.
      uint32_t last = first;
      while (last + 1 <= high && entries[last + 1] != 0xFFFFFFFFu) ++last;
      auto* sub = new (std::nothrow) IndexSubTableArray();
      if (sub == nullptr || size->AddChild(sub) == 0) {
        delete sub;
        delete size;
        return Fail(kTTNoMemory);
      }
      sub->firstGlyphIndex = static_cast<uint16_t>(first);
      sub->lastGlyphIndex = static_cast<uint16_t>(last);
      sub->imageFormat = 1;
      // Offsets in the index count from the start of the EBDT table, where Build writes the 4-byte
      // version before imageData. The first subtable therefore starts at 4.
      sub->imageDataOffset = static_cast<uint32_t>(imageData.size() + 4);
      sub->glyphCount = last - first + 1;
      uint32_t running = 0;
      for (uint32_t id = first; id <= last; ++id) {
        const TTBitglyphTable* g = strike->Glyph(static_cast<int32_t>(entries[id]));
        sub->offsets.push_back(running);
        const bool hasImage = !g->IsEmpty();
        // Small metrics in the order SetMetrics reads them. A glyph without an image is still
        // written with zero size, so that its advance survives a round trip.
        const uint8_t metrics[5] = {
            static_cast<uint8_t>(hasImage ? g->height : 0), static_cast<uint8_t>(hasImage ? g->width : 0),
            static_cast<uint8_t>(hasImage ? g->xOffset : 0),
            static_cast<uint8_t>(hasImage ? g->yOffset + g->height : 0), static_cast<uint8_t>(g->advance)};
        imageData.insert(imageData.end(), metrics, metrics + 5);
        running += 5;
        if (hasImage) {
          const uint32_t row = g->ImageRowBytes();
          for (uint32_t r = 0; r < g->height; ++r) {
            const uint8_t* p = g->image.data() + size_t{r} * g->rowBytes;
            imageData.insert(imageData.end(), p, p + row);
          }
          // A glyph 10 rows high with 2 bytes per row takes 5 + 20 = 25 bytes in all.
          running += row * g->height;
        }
      }
      // The closing offset gives the last glyph its end.
      sub->offsets.push_back(running);
      // The closing offset is the largest, so if it fits in 16 bits the others do too: 65,535
      // still takes the short format 3, 65,536 needs format 1.
      sub->indexFormat = running < 65536 ? 3 : 1;
      first = last + 1;
    }
    if (eblc->AddChild(size) == 0) {
      delete size;
      return Fail(kTTNoMemory);
    }
  }
  return 1;
}

int32_t ebdtTABLE::Build(BytesOut& out) {
  // Has to run before any output, since it fills imageData.
  if (!RebuildLocations()) return errorCode;
  out.U32(version);
  out.Bytes(imageData.data(), static_cast<uint32_t>(imageData.size()));
  return out.failed() ? kTTNoMemory : 0;
}

// ---------------------------------------------------------------------------
// EBSC

ebscTABLE::ebscTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("EBSC"), owner, length, checksum, offset) {}

void ebscTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTParsedTable::CopyFrom(other);
  if (const auto* o = dynamic_cast<const ebscTABLE*>(&other)) version = o->version;
}

int32_t ebscTABLE::Init() {
  TTStreamed::Init();
  ClearChildren();
  version = 0x00020000;
  return 1;
}

int32_t ebscTABLE::Parse(BytesIn& in) {
  const uint32_t v = in.U32();
  const uint32_t numSizes = in.U32();
  // A record takes 12 + 12 + 4 = 28 bytes, so a count that passes this test leaves enough input
  // for the loop below.
  if (!in.ok || numSizes > (in.Size() - 8) / 28) return kTTShortTransfer;
  // The old records are dropped once the count is plausible. When memory runs out later, the
  // records added so far remain.
  ClearChildren();
  version = v;
  for (uint32_t s = 0; s < numSizes; ++s) {
    auto* scale = new (std::nothrow) TTbitmapScaleTable();
    if (scale == nullptr || AddChild(scale) == 0) {
      delete scale;
      return kTTNoMemory;
    }
    in.Bytes(scale->hori, 12);
    in.Bytes(scale->vert, 12);
    scale->ppemX = in.U8();
    scale->ppemY = in.U8();
    scale->substitutePpemX = in.U8();
    scale->substitutePpemY = in.U8();
  }
  return in.ok ? 0 : kTTShortTransfer;
}

int32_t ebscTABLE::Build(BytesOut& out) {
  out.U32(version);
  // The count comes from the children and is not stored separately, so it always matches the
  // records that follow.
  out.U32(static_cast<uint32_t>(childCount));
  for (int32_t s = 0; s < childCount; ++s) {
    const auto* scale = static_cast<const TTbitmapScaleTable*>(Child(s));
    out.Bytes(scale->hori, 12);
    out.Bytes(scale->vert, 12);
    out.U8(scale->ppemX);
    out.U8(scale->ppemY);
    out.U8(scale->substitutePpemX);
    out.U8(scale->substitutePpemY);
  }
  return out.failed() ? kTTNoMemory : 0;
}

}  // namespace eng
