// LTSH, VDMX, hdmx, gasp, PCLT, fpgm, prep and cvt.
#include "kip/engine/truetype/device_tables.h"

#include <algorithm>
#include <cstring>

#include "kip/engine/memory.h"
#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/ttf.h"

namespace eng {
namespace {

// Decodes, rebuilds, copies and edits the device-dependent tables of a TrueType font. For LTSH,
// VDMX, hdmx, gasp and PCLT, Parse turns table bytes into fields and Build writes them back in the
// same order, working out offsets and record sizes afresh. LTSH and hdmx rely on the font's
// glyphs, so they parse only once the glyph count is known, and LTSH keeps its values in the glyph
// objects. cvt stays raw data, but has its own read, write and copy because its length counts
// values. The arrays come from the two helpers below and belong to the table that holds them.
template <typename T>
T* NewItems(int64_t n) {
  size_t bytes;
  // Null also comes back for a zero count, so callers test the count first and treat null as an
  // allocation failure only when something was wanted.
  if (n <= 0 || !BlockBytes(n, sizeof(T), &bytes)) return nullptr;
  // Zeroed memory matters: pointers inside fresh items start null, so a half-filled array can
  // still be released.
  return static_cast<T*>(MemCalloc(static_cast<size_t>(n), sizeof(T)));
}

// Copies an array into a new block. False means the allocation failed; an empty or null source is
// a success that leaves *to null.
template <typename T>
bool Duplicate(T** to, const T* from, int64_t n) {
  *to = nullptr;
  if (n <= 0 || from == nullptr) return true;
  *to = NewItems<T>(n);
  if (*to == nullptr) return false;
  // The copy is bytewise, so a pointer inside an item still refers to the source's block until the
  // caller replaces it.
  std::memcpy(*to, from, sizeof(T) * static_cast<size_t>(n));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// LTSH

ltshTABLE::ltshTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("LTSH"), owner, length, checksum, offset) {}

void ltshTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTParsedTable::CopyFrom(other);
  if (const auto* o = dynamic_cast<const ltshTABLE*>(&other)) version = o->version;
}

// Only the version is reset; the yPel values live in the glyphs and are left alone.
int32_t ltshTABLE::Init() {
  TTStreamed::Init();
  version = 0;
  return 1;
}

int32_t ltshTABLE::Parse(BytesIn& in) {
  TTObject* owner = GlyphOwner(FontOf(this));
  // This test has to come before the first use of owner. Without a known glyph count nothing is
  // read and -1 is returned.
  if (!GlyphsKnown(FontOf(this))) return -1;
  const uint16_t v = in.U16();
  const uint16_t numGlyphs = in.U16();
  if (!in.Has(numGlyphs)) return kTTShortTransfer;
  // A count other than the font's would not survive a write: keep the bytes.
  if (numGlyphs != owner->childCount) return kTTBadArgument;
  // The version and the glyphs change only after both checks have passed, so a refused table
  // leaves them as they were.
  version = v;
  for (int32_t i = 0; i < owner->childCount; ++i) GlyphAt(owner, i)->yPel = in.U8();
  return 0;
}

// The count is taken from the font's present glyphs, so glyphs added or removed since Parse are
// written correctly without bookkeeping here.
int32_t ltshTABLE::Build(BytesOut& out) {
  const TTObject* owner = GlyphOwner(FontOf(this));
  const int32_t n = GlyphTotal(owner);
  out.U16(version);
  out.U16(static_cast<uint16_t>(n));
  for (int32_t i = 0; i < n; ++i) out.U8(GlyphAt(owner, i)->yPel);
  return 0;
}

// ---------------------------------------------------------------------------
// VDMX

vdmxTABLE::vdmxTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("VDMX"), owner, length, checksum, offset) {}

vdmxTABLE::vdmxTABLE(const vdmxTABLE& other) : TTParsedTable(other) { vdmxTABLE::CopyFrom(other); }

vdmxTABLE::~vdmxTABLE() { Free(); }

// The entries of each group go before the array that points to them. Pointers and counts are
// cleared too, so a second call does nothing.
void vdmxTABLE::Free() {
  for (uint16_t g = 0; g < groupCount && groups != nullptr; ++g) MemFree(groups[g].entries);
  MemFree(groups);
  MemFree(ratios);
  groups = nullptr;
  ratios = nullptr;
  groupCount = ratioCount = 0;
}

void vdmxTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  const auto* o = dynamic_cast<const vdmxTABLE*>(&other);
  if (o != nullptr && o == this) return;
  TTParsedTable::CopyFrom(other);
  if (o == nullptr) return;
  // When both arrays are the very ones the source holds, they are its property and are only let go
  // of, not freed.
  if (ratios != o->ratios || groups != o->groups) Free();
  ratios = nullptr;
  groups = nullptr;
  version = o->version;
  bool ok = Duplicate(&ratios, o->ratios, o->ratioCount) && Duplicate(&groups, o->groups, o->groupCount);
  // Zero counts after a failed copy keep later loops from walking an array that was not fully
  // made.
  ratioCount = ok ? o->ratioCount : 0;
  groupCount = ok ? o->groupCount : 0;
  for (uint16_t g = 0; ok && g < groupCount; ++g) {
    const VdmxEntry* from = groups[g].entries;
    groups[g].entries = nullptr;
    ok = Duplicate(&groups[g].entries, from, groups[g].recordCount);
    if (!ok) groups[g].recordCount = 0;
  }
  if (!ok) errorCode = kTTNoMemory;
}

int32_t vdmxTABLE::Init() {
  TTStreamed::Init();
  Free();
  version = 0;
  return 1;
}

// The old contents are released first, so a failed parse does not bring them back. Counts are
// raised as the arrays fill, which lets Free release a partial result.
int32_t vdmxTABLE::Parse(BytesIn& in) {
  Free();
  version = in.U16();
  const uint16_t numRecs = in.U16();
  const uint16_t numRatios = in.U16();
  // Six bytes per ratio cover its four byte fields here and its two-byte offset, which follows in
  // a separate array after all the ratios.
  if (!in.Has(6u * numRatios)) return kTTShortTransfer;
  if (numRatios > 0 && (ratios = NewItems<VdmxRatio>(numRatios)) == nullptr) return kTTNoMemory;
  ratioCount = numRatios;
  for (uint16_t r = 0; r < numRatios; ++r) {
    ratios[r].bCharSet = in.U8();
    ratios[r].xRatio = in.U8();
    ratios[r].yStartRatio = in.U8();
    ratios[r].yEndRatio = in.U8();
    // -1 marks a ratio whose offset has not yet been matched to a group.
    ratios[r].group = -1;
  }
  for (uint16_t r = 0; r < numRatios; ++r) {
    ratios[r].offset = in.U16();
    if (ratios[r].offset >= in.n) return kTTBadArgument;  // an offset outside the table
  }
  if (numRecs > 0 && (groups = NewItems<VdmxGroup>(numRecs)) == nullptr) return kTTNoMemory;
  for (uint16_t g = 0; g < numRecs; ++g) {
    // A ratio belongs to the group whose first byte lies exactly at its offset. Several ratios may
    // share one group, so the whole list is searched each time.
    const uint32_t at = in.pos;
    for (uint16_t r = 0; r < numRatios; ++r)
      if (ratios[r].offset == at) ratios[r].group = static_cast<int16_t>(g);
    VdmxGroup& group = groups[g];
    group.recordCount = in.U16();
    group.startsz = in.U8();
    group.endsz = in.U8();
    if (!in.Has(6u * group.recordCount)) return kTTShortTransfer;
    if (group.recordCount > 0 && (group.entries = NewItems<VdmxEntry>(group.recordCount)) == nullptr)
      return kTTNoMemory;
    // Counted only once its entries block exists, so groupCount covers just the groups whose
    // storage is complete.
    groupCount = static_cast<uint16_t>(g + 1);
    for (uint16_t e = 0; e < group.recordCount; ++e) {
      group.entries[e].yPelHeight = in.U16();
      group.entries[e].yMax = in.I16();
      group.entries[e].yMin = in.I16();
    }
  }
  if (!in.ok) return kTTShortTransfer;
  // Ratios that name no group are dropped (the last takes their place).
  for (uint16_t r = 0; r < ratioCount;) {
    // The index stays put after a replacement because the moved ratio must be tested as well. With
    // three ratios and the second unmatched, the third moves to index 1, the count drops to 2 and
    // index 1 is looked at again.
    if (ratios[r].group >= 0) {
      ++r;
    } else {
      ratios[r] = ratios[--ratioCount];
    }
  }
  return 0;
}

// Offsets are not taken from the parsed table: they are laid out again from the current counts,
// then each ratio gets the offset of its group.
int32_t vdmxTABLE::Build(BytesOut& out) {
  out.U16(version);
  out.U16(groupCount);
  out.U16(ratioCount);
  for (uint16_t r = 0; r < ratioCount; ++r) {
    out.U8(ratios[r].bCharSet);
    out.U8(ratios[r].xRatio);
    out.U8(ratios[r].yStartRatio);
    out.U8(ratios[r].yEndRatio);
  }
  // The first group follows the 6-byte header and 6 bytes per ratio, so with 2 ratios it starts at
  // 18. A group is written as 4 bytes plus 6 per entry.
  uint32_t at = 6 + 6u * ratioCount;
  for (uint16_t g = 0; g < groupCount; ++g) {
    // Offsets are stored in 16 bits, so a group starting beyond 65535 cannot be addressed and the
    // build is refused.
    if (at > 0xFFFF) return kTTBadArgument;
    groups[g].offset = static_cast<uint16_t>(at);
    at += GroupSize(groups[g]);
  }
  for (uint16_t r = 0; r < ratioCount; ++r) {
    const int16_t g = ratios[r].group;
    // A ratio must name an existing group, since its index is used to fetch the offset.
    if (g < 0 || g >= groupCount) return kTTBadArgument;
    ratios[r].offset = groups[g].offset;
    out.U16(ratios[r].offset);
  }
  for (uint16_t g = 0; g < groupCount; ++g) {
    out.U16(groups[g].recordCount);
    out.U8(groups[g].startsz);
    out.U8(groups[g].endsz);
    for (uint16_t e = 0; e < groups[g].recordCount; ++e) {
      out.U16(groups[g].entries[e].yPelHeight);
      out.U16(static_cast<uint16_t>(groups[g].entries[e].yMax));
      out.U16(static_cast<uint16_t>(groups[g].entries[e].yMin));
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// hdmx

hdmxTABLE::hdmxTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("hdmx"), owner, length, checksum, offset) {}

hdmxTABLE::hdmxTABLE(const hdmxTABLE& other) : TTParsedTable(other) {
  // Cleared before CopyFrom, which may call Free and would otherwise walk whatever these members
  // held.
  records = nullptr;
  recordCount = 0;
  hdmxTABLE::CopyFrom(other);
}

hdmxTABLE::~hdmxTABLE() { Free(); }

void hdmxTABLE::Free() {
  for (int32_t r = 0; r < recordCount && records != nullptr; ++r) MemFree(records[r].widths);
  MemFree(records);
  records = nullptr;
  recordCount = 0;
}

void hdmxTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTParsedTable::CopyFrom(other);
  const auto* o = dynamic_cast<const hdmxTABLE*>(&other);
  if (o == nullptr) return;
  // An array shared with the source is not freed here, because the source still owns it.
  if (records != o->records) Free();
  records = nullptr;
  version = o->version;
  sizeDeviceRecord = o->sizeDeviceRecord;
  widthCount = o->widthCount;
  bool ok = Duplicate(&records, o->records, o->recordCount);
  recordCount = ok ? o->recordCount : 0;
  for (int32_t r = 0; ok && r < recordCount; ++r) {
    const uint8_t* from = records[r].widths;
    records[r].widths = nullptr;
    ok = Duplicate(&records[r].widths, from, widthCount);
  }
  if (!ok) errorCode = kTTNoMemory;
}

int32_t hdmxTABLE::Init() {
  TTStreamed::Init();
  Free();
  version = 0;
  sizeDeviceRecord = 0;
  widthCount = 0;
  return 1;
}

int32_t hdmxTABLE::Parse(BytesIn& in) {
  Free();
  const TTObject* owner = GlyphOwner(FontOf(this));
  if (!GlyphsKnown(FontOf(this))) return -1;
  const int32_t n = owner->childCount;
  version = in.U16();
  const int16_t count = in.I16();
  // A stored size of 2^31 or more turns negative here and is then refused by the lower limit of n
  // + 2.
  const int32_t size = static_cast<int32_t>(in.U32());
  if (!in.ok) return kTTShortTransfer;
  // Versions, counts and record sizes no font has are kept as bytes.
  if (version > 256 || count < 0 || count > 2048 || (size > 64 && size > 2 * n) || size < n + 2)
    return kTTBadArgument;
  // The sum is done in 64 bits so that a large count times a large size cannot wrap and pass the
  // test.
  if (uint64_t{8} + uint64_t(count) * uint32_t(size) > in.n) return kTTShortTransfer;
  if (count > 0 && (records = NewItems<HdmxRecord>(count)) == nullptr) return kTTNoMemory;
  widthCount = n;
  sizeDeviceRecord = size;
  for (int16_t r = 0; r < count; ++r) {
    // Records are found by the stored size, not by where the last one ended, which skips their
    // padding. With a size of 52, record 2 starts at 8 + 2 * 52 = 112.
    const uint32_t at = 8 + uint32_t(r) * uint32_t(size);
    in.Seek(at);
    records[r].pixelSize = in.U8();
    records[r].maxWidth = in.U8();
    if (n > 0 && (records[r].widths = NewItems<uint8_t>(n)) == nullptr) return kTTNoMemory;
    // Raised after the widths block exists, so Free covers each record filled so far if a later
    // one fails.
    recordCount = static_cast<int16_t>(r + 1);
    in.Bytes(records[r].widths, static_cast<uint32_t>(n));
  }
  return in.ok ? 0 : kTTShortTransfer;
}

int32_t hdmxTABLE::Build(BytesOut& out) {
  const int32_t n = widthCount;
  // Rounds the two leading bytes plus n widths up to a multiple of four. For n = 3 the size is 8 &
  // ~3 = 8, of which 5 bytes are used and 3 are zero padding.
  sizeDeviceRecord = (n + 5) & ~3;
  out.U16(version);
  out.U16(static_cast<uint16_t>(recordCount));
  out.U32(static_cast<uint32_t>(sizeDeviceRecord));
  for (int32_t r = 0; r < recordCount; ++r) {
    out.U8(records[r].pixelSize);
    out.U8(records[r].maxWidth);
    if (n > 0) out.Bytes(records[r].widths, static_cast<uint32_t>(n));
    out.Zeros(static_cast<uint32_t>(sizeDeviceRecord - (n + 2)));
  }
  return 0;
}

// Appends one width to each record, scaled from the glyph's advance to the record's pixel size.
// widthCount grows only after the last record succeeds, so when memory runs out the longer blocks
// merely have a spare byte.
int32_t hdmxTABLE::AddGlyph(const TTGLYPH* glyph) {
  status = kTTModified;
  const TTF* font = FontOf(this);
  const auto* head = font != nullptr ? dynamic_cast<const headTABLE*>(font->head()) : nullptr;
  // 2048 units per em stand in when there is no head table or it holds zero, which would otherwise
  // be a division by zero.
  const uint32_t em = head != nullptr && head->unitsPerEm != 0 ? head->unitsPerEm : 2048;
  for (int32_t r = 0; r < recordCount; ++r) {
    void* block = MemRealloc(records[r].widths, static_cast<size_t>(widthCount) + 1);
    if (block == nullptr) return Fail(kTTNoMemory);
    records[r].widths = static_cast<uint8_t*>(block);
    // The division rounds down: an advance of 1229 at 12 pixels and 2048 units gives 14748 / 2048
    // = 7. A null glyph yields 255, which the next line swaps for the record's maxWidth.
    uint32_t w = glyph != nullptr ? uint32_t{glyph->advanceWidth} * records[r].pixelSize / em : 255;
    if (w >= 255) w = w == 255 ? records[r].maxWidth : 255;
    records[r].widths[widthCount] = static_cast<uint8_t>(std::min<uint32_t>(w, 255));
  }
  ++widthCount;
  return 1;
}

// Removes the glyphs from first up to but not including end. With 10 widths, first 3 and end 5,
// the last 5 bytes move down to index 3 and 8 widths remain; the blocks are not shrunk.
int32_t hdmxTABLE::RemoveGlyphs(int32_t first, int32_t end) {
  if (first < 0 || first >= end || end > widthCount) return Fail(kTTBadArgument);
  status = kTTModified;
  for (int32_t r = 0; r < recordCount; ++r)
    std::memmove(records[r].widths + first, records[r].widths + end, static_cast<size_t>(widthCount - end));
  // Lowered after the loop, because each record's move needs the old count.
  widthCount -= end - first;
  return 1;
}

// ---------------------------------------------------------------------------
// gasp

gaspTABLE::gaspTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("gasp"), owner, length, checksum, offset) {}

gaspTABLE::gaspTABLE(const gaspTABLE& other) : TTParsedTable(other) {
  // Nulled so that CopyFrom does not free a pointer this object never owned.
  ranges = nullptr;
  gaspTABLE::CopyFrom(other);
}

gaspTABLE::~gaspTABLE() { MemFree(ranges); }

void gaspTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTParsedTable::CopyFrom(other);
  const auto* o = dynamic_cast<const gaspTABLE*>(&other);
  if (o == nullptr) return;
  if (ranges != o->ranges) MemFree(ranges);
  ranges = nullptr;
  version = o->version;
  const bool ok = Duplicate(&ranges, o->ranges, o->rangeCount);
  rangeCount = ok ? o->rangeCount : 0;
  if (!ok) errorCode = kTTNoMemory;
}

int32_t gaspTABLE::Init() {
  TTStreamed::Init();
  MemFree(ranges);
  ranges = nullptr;
  version = rangeCount = 0;
  return 1;
}

// The new ranges are filled in a separate block and swapped in at the end, so a failure leaves the
// existing ranges and version intact.
int32_t gaspTABLE::Parse(BytesIn& in) {
  const uint16_t v = in.U16();
  const uint16_t count = in.U16();
  if (!in.Has(4u * count)) return kTTShortTransfer;
  GaspRange* fresh = count > 0 ? NewItems<GaspRange>(count) : nullptr;
  if (count > 0 && fresh == nullptr) return kTTNoMemory;
  for (uint16_t r = 0; r < count; ++r) {
    fresh[r].rangeMaxPPEM = in.U16();
    fresh[r].rangeGaspBehavior = in.U16();
  }
  MemFree(ranges);
  ranges = fresh;
  rangeCount = count;
  version = v;
  return 0;
}

int32_t gaspTABLE::Build(BytesOut& out) {
  out.U16(version);
  out.U16(rangeCount);
  for (uint16_t r = 0; r < rangeCount; ++r) {
    out.U16(ranges[r].rangeMaxPPEM);
    out.U16(ranges[r].rangeGaspBehavior);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// PCLT

pcltTABLE::pcltTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("PCLT"), owner, length, checksum, offset) {}

void pcltTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTParsedTable::CopyFrom(other);
  // Assigns just the pcltFields part, leaving the table's base state to the base class copy above.
  if (const auto* o = dynamic_cast<const pcltTABLE*>(&other)) static_cast<pcltFields&>(*this) = *o;
}

// Fills in defaults for a new table, estimated from head and hhea where the font has them.
int32_t pcltTABLE::Init() {
  TTStreamed::Init();
  static_cast<pcltFields&>(*this) = pcltFields{};
  const TTF* font = FontOf(this);
  const auto* head = font != nullptr ? dynamic_cast<const headTABLE*>(font->head()) : nullptr;
  const auto* hhea = font != nullptr ? dynamic_cast<const hheaTABLE*>(font->hhea()) : nullptr;
  const uint32_t em = head != nullptr ? head->unitsPerEm : 2048;
  // The pitch is 67 percent of the em and the x-height half of it: 1372 and 1024 for an em of
  // 2048.
  pitch = static_cast<uint16_t>(em * 67 / 100);
  xHeight = static_cast<uint16_t>(em / 2);
  capHeight = hhea != nullptr ? static_cast<uint16_t>(hhea->ascender) : 0;
  std::memset(typeface, ' ', sizeof typeface);
  static const uint8_t kComplement[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(characterComplement, kComplement, 8);
  // Exactly six characters with no terminator, so fileName must not be used as a C string.
  std::memcpy(fileName, "   R00", 6);
  return 1;
}

int32_t pcltTABLE::Parse(BytesIn& in) {
  // Read into a local first, so a short table leaves the current fields unchanged.
  pcltFields f;
  f.version = in.U32();
  f.fontNumber = in.U32();
  // The list order is the order in the stream and must match the one in Build.
  for (uint16_t* v : {&f.pitch, &f.xHeight, &f.style, &f.typeFamily, &f.capHeight, &f.symbolSet}) *v = in.U16();
  in.Bytes(f.typeface, 16);
  in.Bytes(f.characterComplement, 8);
  in.Bytes(f.fileName, 6);
  f.strokeWeight = in.I8();
  f.widthType = in.I8();
  f.serifStyle = in.U8();
  f.reserved = in.U8();
  if (!in.ok) return kTTShortTransfer;
  static_cast<pcltFields&>(*this) = f;
  return 0;
}

int32_t pcltTABLE::Build(BytesOut& out) {
  out.U32(version);
  out.U32(fontNumber);
  for (uint16_t v : {pitch, xHeight, style, typeFamily, capHeight, symbolSet}) out.U16(v);
  out.Bytes(typeface, 16);
  out.Bytes(characterComplement, 8);
  out.Bytes(fileName, 6);
  out.U8(static_cast<uint8_t>(strokeWeight));
  out.U8(static_cast<uint8_t>(widthType));
  out.U8(serifStyle);
  out.U8(reserved);
  return 0;
}

// ---------------------------------------------------------------------------
// fpgm, prep, cvt

fpgmTABLE::fpgmTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTF_TABLE(TTTag("fpgm"), owner, length, checksum, offset) {}

prepTABLE::prepTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTF_TABLE(TTTag("prep"), owner, length, checksum, offset) {}

// Tags have four characters, so this one ends in a space.
cvtTABLE::cvtTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTF_TABLE(TTTag("cvt "), owner, length, checksum, offset) {}

// Replaces the base class's copy with one of full size: 300 values need 600 bytes.
void cvtTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  // The base copies rawLength bytes; the values take twice as many.
  const auto* o = dynamic_cast<const cvtTABLE*>(&other);
  TTF_TABLE::CopyFrom(other);
  if (o == nullptr || o->rawLength == 0) return;
  MemFree(rawData);
  rawData = nullptr;
  // Stays zero until the data is in place, so a failed allocation leaves an empty table.
  rawLength = 0;
  size_t bytes;
  if (BlockBytes(o->rawLength, 2, &bytes)) rawData = static_cast<uint8_t*>(MemAlloc(bytes));
  if (rawData == nullptr) {
    errorCode = kTTNoMemory;
    return;
  }
  std::memcpy(rawData, o->rawData, bytes);
  rawLength = o->rawLength;
}

int32_t cvtTABLE::Read() {
  if (loaded) return 1;
  if (!BeginRead()) return 0;
  // Halving drops an odd last byte: a length of 7 gives 3 values.
  const uint32_t count = length / 2;
  // Widened to 64 bits so that offset plus length cannot wrap around.
  if (int64_t{fileOffset} + length > input->Size()) return Fail(kTTShortTransfer);
  uint8_t* block = nullptr;
  if (count > 0 && (block = static_cast<uint8_t*>(MemAlloc(size_t{count} * 2))) == nullptr)
    return Fail(kTTNoMemory);
  if (count > 0 && ReadItems(block, 2, count) != count) {
    MemFree(block);
    return 0;
  }
  // The old values are given up only now, after the new ones have been read in full.
  MemFree(rawData);
  rawData = block;
  rawLength = count;
  return 1;
}

int32_t cvtTABLE::Write() {
  // BeginWrite may decline without an error, and that counts as success.
  if (!BeginWrite()) return errorCode == kTTNoError ? 1 : 0;
  if (rawLength == 0) return 1;
  if (rawData == nullptr) return Fail(kTTBadArgument);
  // WriteItems reports bytes, whereas ReadItems above reports items, hence the doubling here.
  return WriteItems(rawData, 2, rawLength) == int64_t{rawLength} * 2 ? 1 : 0;
}

int32_t cvtTABLE::SetValues(const int16_t* values, uint32_t count) {
  status = kTTModified;
  if (count > 0 && values == nullptr) return Fail(kTTBadArgument);
  // A larger count would overflow when doubled into bytes below.
  if (count > UINT32_MAX / 2) return Fail(kTTBadArgument);
  if (!SetRawData(values, count * 2)) return 0;
  // SetRawData was given a length in bytes; rawLength has to count values again for Write and
  // CopyFrom.
  rawLength = count;
  return 1;
}

}  // namespace eng
