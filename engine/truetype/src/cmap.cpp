// The 'cmap' table: reading every modelled format from the table's bytes
// with each offset checked, edits by (platform, encoding), and the write.
#include "kip/engine/truetype/cmap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kip/engine/memory.h"
#include "kip/engine/truetype/registries.h"
#include "kip/engine/truetype/ttf.h"
#include "kip/engine/truetype/table_bytes.h"

namespace eng {
namespace {

// Stands in for an entry that does not exist, so GlyphEntry can return a writable reference in
// every case. The value is set back to 0 on each call, so a write through it is lost and cannot
// show up in a later lookup. Being thread-local, it is not shared between threads.
uint16_t& SharedZero() {
  thread_local uint16_t zero = 0;
  zero = 0;
  return zero;
}

// True for the formats held as a dense array indexed by character code. Format 12 uses groups
// instead, and other formats read from a font are kept as raw bytes.
bool HasGlyphArray(uint16_t format) { return format == 0 || format == 2 || format == 4 || format == 6; }

}  // namespace

// ---- TTcmapTable -----------------------------------------------------------

TTcmapTable::TTcmapTable(uint16_t platform, uint16_t encoding)
    : registryIndex(FindPlatformEncoding(platform, encoding)), platformID(platform), encodingID(encoding) {}

// The qualified call names this class's own CopyFrom, since virtual dispatch inside a constructor
// does not reach a derived override anyway.
TTcmapTable::TTcmapTable(const TTcmapTable& other) : TTObject() { TTcmapTable::CopyFrom(other); }

// The base part is copied for any TTObject, the three record fields only when the source really is
// a TTcmapTable.
void TTcmapTable::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTObject::CopyFrom(other);
  if (const auto* o = dynamic_cast<const TTcmapTable*>(&other)) {
    registryIndex = o->registryIndex;
    platformID = o->platformID;
    encodingID = o->encodingID;
  }
}

// ---- TTcmapSubtable --------------------------------------------------------

TTcmapSubtable::TTcmapSubtable(uint16_t value) { SetFormat(value); }

// CopyFrom frees the arrays before copying, so groups, glyphs and kept must already be null when
// the body runs.
TTcmapSubtable::TTcmapSubtable(const TTcmapSubtable& other) : TTObject() { TTcmapSubtable::CopyFrom(other); }

TTcmapSubtable::~TTcmapSubtable() { FreeArrays(); }

// Resets the pointers and both counts together, so a second call is harmless. Format, language,
// length, offset and leadByte are left alone, which lets callers change storage without losing the
// language.
void TTcmapSubtable::FreeArrays() {
  MemFree(groups);
  MemFree(glyphs);
  MemFree(kept);
  groups = nullptr;
  glyphs = nullptr;
  kept = nullptr;
  keptLength = 0;
  entryCount = 0;
}

template <typename T>
static T* CopyBlock(const T* source, size_t count, int32_t* error) {
  // A null source gives null without touching *error, so a caller can tell "nothing to copy" from
  // a failed allocation only by looking at the error.
  if (source == nullptr) return nullptr;
  size_t bytes = 0;
  if (!BlockBytes(static_cast<int64_t>(count), sizeof(T), &bytes)) {
    *error = kTTNoMemory;
    return nullptr;
  }
  auto* block = static_cast<T*>(MemAlloc(bytes));
  if (block == nullptr) {
    *error = kTTNoMemory;
    return nullptr;
  }
  if (bytes > 0) std::memcpy(block, source, bytes);
  return block;
}

// Deep copy: each subtable owns its own arrays. The old ones are released only once the source is
// known to be another subtable.
void TTcmapSubtable::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTObject::CopyFrom(other);
  const auto* o = dynamic_cast<const TTcmapSubtable*>(&other);
  if (o == nullptr) return;
  FreeArrays();
  format = o->format;
  length = o->length;
  language = o->language;
  offset = o->offset;
  std::memcpy(leadByte, o->leadByte, sizeof leadByte);
  glyphs = CopyBlock(o->glyphs, o->glyphs != nullptr ? o->entryCount : 0, &errorCode);
  groups = CopyBlock(o->groups, o->groups != nullptr ? o->entryCount : 0, &errorCode);
  kept = CopyBlock(o->kept, o->keptLength, &errorCode);
  keptLength = kept != nullptr ? o->keptLength : 0;
  // entryCount is the bound for both glyphs and groups, so it may be nonzero only if every array
  // the source had was copied. Otherwise it stays 0 and no loop or lookup reads past a missing
  // block.
  const bool complete = (o->glyphs == nullptr || glyphs != nullptr) && (o->groups == nullptr || groups != nullptr);
  entryCount = complete ? o->entryCount : 0;
}

// Drops all current content and starts the given format empty. Dense formats get a zeroed array,
// so every code maps to glyph 0 until set. The other formats get no storage here and still count
// as success.
int32_t TTcmapSubtable::SetFormat(uint16_t value) {
  FreeArrays();
  format = value;
  if (value == 2) std::memset(leadByte, 0, sizeof leadByte);
  if (!HasGlyphArray(value)) return 1;
  // Format 0 covers single-byte codes only. The other dense formats cover all 65536 16-bit codes,
  // so any uint16_t code is a valid index whatever range the font's own table spans.
  const uint32_t count = value == 0 ? 256 : 65536;
  glyphs = static_cast<uint16_t*>(MemCalloc(count, sizeof(uint16_t)));
  if (glyphs == nullptr) return Fail(kTTNoMemory);
  entryCount = count;
  return 1;
}

// Gives write access to dense formats only. A format 12 subtable, one kept as bytes, or a code
// past the array yields the shared zero, so assigning to it changes nothing.
uint16_t& TTcmapSubtable::GlyphEntry(uint32_t code) {
  if (glyphs == nullptr || format == 12 || code >= entryCount) return SharedZero();
  return glyphs[code];
}

// Works for dense and grouped storage and returns 0 for an unmapped code or for kept bytes. The
// group search relies on groups being sorted by startCharCode and not overlapping.
uint32_t TTcmapSubtable::GlyphOf(uint32_t code) const {
  if (glyphs != nullptr) return code < entryCount ? glyphs[code] : 0;
  if (groups == nullptr) return 0;
  const CmapGroup* begin = groups;
  // Finds the first group starting after the code, then steps back one. With groups 65-90 from
  // glyph 36 and 97-122 from glyph 68, code 99 lands in the second and gives 68 + 2 = 70; code 93
  // steps back to the first, lies past 90 and gives 0.
  const CmapGroup* g =
      std::upper_bound(begin, begin + entryCount, code, [](uint32_t c, const CmapGroup& group) { return c < group.startCharCode; });
  if (g == begin) return 0;
  --g;
  return code <= g->endCharCode ? g->startGlyphID + (code - g->startCharCode) : 0;
}

// Updates the map after glyphs first to last, both included, leave the font: codes that pointed at
// them become unmapped, and higher indices move down by the number removed.
void TTcmapSubtable::RemoveGlyphRange(uint32_t first, uint32_t last) {
  if (last < first) return;
  const uint32_t removed = last - first + 1;
  if (glyphs != nullptr) {
    for (uint32_t i = 0; i < entryCount; ++i) {
      uint16_t& g = glyphs[i];
      if (g >= first && g <= last)
        g = 0;
      else if (g > last)
        g = static_cast<uint16_t>(g - removed);
    }
    return;
  }
  if (groups == nullptr) return;
  // A group maps its codes to consecutive glyphs: it splits into the part
  // below the range (kept), the part inside (dropped) and the part above
  // (renumbered), so at most one group becomes two.
  std::vector<CmapGroup> out;
  for (uint32_t i = 0; i < entryCount; ++i) {
    const CmapGroup g = groups[i];
    // Worked in 64 bits so that neither the last glyph of a group nor last + 1 below can wrap.
    const uint64_t span = uint64_t{g.endCharCode} - g.startCharCode;
    const uint64_t lastGlyph = uint64_t{g.startGlyphID} + span;
    // Since startGlyphID is below first, first is at least 1 and first - 1 cannot wrap. Removing
    // glyphs 10-12 from codes 100-110 on glyphs 5-15 gives below = 9 - 5 = 4, so codes 100-104
    // keep glyphs 5-9.
    if (g.startGlyphID < first) {
      const uint64_t below = std::min<uint64_t>(lastGlyph, first - 1) - g.startGlyphID;
      out.push_back({g.startCharCode, static_cast<uint32_t>(g.startCharCode + below), g.startGlyphID});
    }
    // In the same example from = 13, so codes 108-110 remain and start at glyph 13 - 3 = 10. This
    // part is pushed after the lower one, which keeps the list sorted for GlyphOf.
    if (lastGlyph > last) {
      const uint64_t from = std::max<uint64_t>(g.startGlyphID, uint64_t{last} + 1);
      out.push_back({static_cast<uint32_t>(g.startCharCode + (from - g.startGlyphID)), g.endCharCode,
                     static_cast<uint32_t>(from - removed)});
    }
  }
  SetGroups(out.data(), static_cast<uint32_t>(out.size()));
}

// Kept bytes count as content because they are not interpreted. With no storage at all only format
// 12 is empty, since SetGroups with no groups leaves a null pointer; a dense format without its
// array is not reported as empty.
bool TTcmapSubtable::IsEmpty() const {
  if (kept != nullptr) return false;
  if (groups != nullptr) return entryCount == 0;
  if (glyphs == nullptr) return format == 12;
  for (uint32_t i = 0; i < entryCount; ++i)
    if (glyphs[i] != 0) return false;
  return true;
}

// Replaces the content with a copy of the groups and makes the subtable format 12. The order and
// overlap rules are not checked here, so the caller must pass sorted, disjoint groups. Zero groups
// is valid and gives an empty map.
int32_t TTcmapSubtable::SetGroups(const CmapGroup* source, uint32_t n) {
  int32_t error = kTTNoError;
  // The copy is made before FreeArrays, so a failed allocation leaves the old content and format
  // in place.
  CmapGroup* copy = n > 0 ? CopyBlock(source, n, &error) : nullptr;
  if (error != kTTNoError) return Fail(error);
  FreeArrays();
  format = 12;
  groups = copy;
  entryCount = copy != nullptr ? n : 0;
  return 1;
}

int32_t TTcmapSubtable::SetKeptBytes(const uint8_t* bytes, uint32_t n) {
  int32_t error = kTTNoError;
  uint8_t* copy = CopyBlock(bytes, n, &error);
  if (error != kTTNoError || n < 2) return Fail(error != kTTNoError ? error : kTTBadArgument);
  FreeArrays();
  // The format comes from the first two bytes, big-endian, which is why fewer than two bytes are
  // refused.
  format = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  kept = copy;
  keptLength = n;
  length = n;
  return 1;
}

// ---- cmapTABLE: look-ups and edits -----------------------------------------

cmapTABLE::cmapTABLE(TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTF_TABLE(TTTag("cmap"), owner, length, checksum, offset) {}

cmapTABLE::cmapTABLE(const cmapTABLE& other) : TTF_TABLE(other) { version = other.version; }

void cmapTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTF_TABLE::CopyFrom(other);
  if (const auto* o = dynamic_cast<const cmapTABLE*>(&other)) version = o->version;
}

int32_t cmapTABLE::Init() {
  TTF_TABLE::Init();
  ClearChildren();
  version = 0;
  return 1;
}

// Each subtable holds its encoding records as children, so several pairs can lead to one subtable.
// If a pair occurs twice, the first in child order wins.
TTcmapSubtable* cmapTABLE::FindSubtable(uint16_t platform, uint16_t encoding) const {
  for (int32_t i = 0; i < childCount; ++i) {
    TTcmapSubtable* s = Subtable(i);
    for (int32_t j = 0; j < s->childCount; ++j) {
      const TTcmapTable* r = s->Encoding(j);
      if (r->platformID == platform && r->encodingID == encoding) return s;
    }
  }
  return nullptr;
}

uint16_t& cmapTABLE::GlyphEntry(uint32_t code, uint16_t platform, uint16_t encoding) {
  // The table is marked modified even if the caller only reads, because the returned reference can
  // be written through later without any notice.
  status = kTTModified;
  TTcmapSubtable* s = FindSubtable(platform, encoding);
  return s != nullptr ? s->GlyphEntry(code) : SharedZero();
}

TTcmapSubtable* cmapTABLE::GetOrCreateSubtable(uint16_t platform, uint16_t encoding, uint16_t format) {
  status = kTTModified;
  // An existing subtable is never converted: if its format differs from the one asked for, the
  // result is null and its content stays as it was.
  if (TTcmapSubtable* s = FindSubtable(platform, encoding)) return s->format == format ? s : nullptr;
  auto* s = new (std::nothrow) TTcmapSubtable(format);
  auto* record = new (std::nothrow) TTcmapTable(platform, encoding);
  if (s == nullptr || record == nullptr || s->errorCode != kTTNoError || s->AddChild(record) == 0) {
    // Once AddChild has succeeded the subtable owns the record and deletes it too, so the record
    // is deleted here only while it has not been adopted.
    if (s == nullptr || s->childCount == 0) delete record;
    delete s;
    Fail(kTTNoMemory);
    return nullptr;
  }
  if (AddChild(s) == 0) {
    delete s;
    return nullptr;
  }
  return s;
}

// Gives the reader a subtable to fill. The starting format for a new one comes from the registry,
// or is 6 for an unknown pair; it is provisional, since decoding sets the format found in the
// data.
TTcmapSubtable* cmapTABLE::SubtableForReading(uint16_t platform, uint16_t encoding) {
  if (TTcmapSubtable* s = FindSubtable(platform, encoding)) {
    status = kTTModified;
    return s;
  }
  const int32_t index = FindPlatformEncoding(platform, encoding);
  const uint16_t format = index >= 0 ? PlatformEncodings(index)->format : 6;
  return GetOrCreateSubtable(platform, encoding, format);
}

// Makes a second pair refer to an existing subtable instead of copying it. Edits through either
// pair then change the same map, and Write gives both records the same offset.
TTcmapSubtable* cmapTABLE::AddEncodingRecord(uint16_t platform, uint16_t encoding, uint16_t ofPlatform,
                                             uint16_t ofEncoding) {
  status = kTTModified;
  TTcmapSubtable* s = FindSubtable(ofPlatform, ofEncoding);
  if (s == nullptr) return nullptr;
  auto* record = new (std::nothrow) TTcmapTable(platform, encoding);
  if (record == nullptr || s->AddChild(record) == 0) {
    delete record;
    Fail(kTTNoMemory);
    return nullptr;
  }
  return s;
}

// Fills the (1, 0) format 0 subtable from another one, taking code i from codeMap[i], or from i
// itself without a map. Nothing is copied if (1, 0) already exists in another format or is the
// source itself. Codes the source lacks become 0.
void cmapTABLE::FillMacintoshFromMap(uint16_t platform, uint16_t encoding, const uint16_t* codeMap) {
  TTcmapSubtable* mac = GetOrCreateSubtable(1, 0, 0);
  TTcmapSubtable* source = FindSubtable(platform, encoding);
  if (mac == nullptr || source == nullptr || mac == source) return;
  for (uint32_t i = 0; i < 256; ++i) mac->GlyphEntry(i) = source->GlyphEntry(codeMap != nullptr ? codeMap[i] : i);
}

void cmapTABLE::RemoveGlyphRange(uint32_t first, uint32_t last) {
  status = kTTModified;
  // Runs from the last child to the first, because removing a subtable shifts the ones after it.
  for (int32_t i = childCount - 1; i >= 0; --i) {
    TTcmapSubtable* s = Subtable(i);
    s->RemoveGlyphRange(first, last);
    if (s->IsEmpty()) RemoveSubtable(i);
  }
}

void cmapTABLE::RemoveSubtable(int32_t index) {
  status = kTTModified;
  if (index >= 0 && index < childCount) RemoveChildren(index, index);
}

// ---- Reading ----------------------------------------------------------------

namespace {

// Decodes one subtable from the bytes at its offset up to the table's
// end.  false: the data is damaged.
bool DecodeSubtable(TTcmapSubtable* s, BytesIn t) {
  const uint16_t format = t.U16(0);
  if (!t.ok) return false;
  if (format == 12) {
    const uint32_t length = t.U32(4), language = t.U32(8), n = t.U32(12);
    // Reading the count at offset 12 proves that 16 bytes are present, so Size() - 16 cannot wrap
    // once ok has been tested. Bounding n by the bytes left also keeps a damaged count from sizing
    // the vector.
    if (!t.ok || n > (t.Size() - 16) / 12) return false;
    std::vector<CmapGroup> groups(n);
    for (uint32_t i = 0; i < n; ++i) {
      CmapGroup& g = groups[i];
      g = {t.U32(16 + 12ull * i), t.U32(20 + 12ull * i), t.U32(24 + 12ull * i)};
      // Groups are sorted, never overlap and stay within the code space
      // and the glyph-index range.
      if (g.endCharCode < g.startCharCode || g.endCharCode > 0x10FFFF) return false;
      if (i > 0 && g.startCharCode <= groups[i - 1].endCharCode) return false;
      if (uint64_t{g.startGlyphID} + (g.endCharCode - g.startCharCode) > 0xFFFFFFFFull) return false;
    }
    if (s->SetGroups(groups.data(), n) == 0) return false;
    s->length = length;
    s->language = language;
    return true;
  }
  if (!HasGlyphArray(format)) {
    // Kept as bytes: the length field is 32-bit from format 8 on (format
    // 14 has no reserved word before it).
    // A subtable holds at least the header that gives its length.
    const uint64_t length = format < 8 ? t.U16(2) : format == 14 ? t.U32(2) : t.U32(4);
    const uint64_t header = format < 8 ? 4 : format == 14 ? 6 : 8;
    if (!t.ok || length < header || !t.Has(0, length)) return false;
    return s->SetKeptBytes(t.Data(), static_cast<uint32_t>(length)) != 0;
  }
  const uint16_t length = t.U16(2), language = t.U16(4);
  // SetFormat zeroes the array before decoding, so codes the data does not mention map to glyph 0
  // and nothing from an earlier decode remains.
  if (!t.ok || s->SetFormat(format) == 0) return false;
  s->length = length;
  s->language = language;
  uint16_t* glyphs = s->glyphs;
  switch (format) {
    case 0:
      if (!t.Has(6, 256)) return false;
      for (int i = 0; i < 256; ++i) glyphs[i] = t.U8(6 + i);
      return true;
    case 2: {
      // A high byte with key 0 is a single-byte code served by subheader
      // 0; any other key selects the subheader key / 8 for the codes led
      // by that byte.
      constexpr uint32_t kHeaders = 6 + 512;
      // Reads one subheader. For a single-byte code only the entry for that byte is taken and
      // stored at the byte's own index; otherwise each low byte in the subheader's range is stored
      // at high * 256 + low. A key of 16 selects subheader 2, at 518 + 16 = 534.
      auto decode = [&](uint32_t header, uint32_t high, bool single) {
        const uint64_t at = kHeaders + 8ull * header;
        const uint16_t first = t.U16(at), count = t.U16(at + 2), delta = t.U16(at + 4);
        // The offset counts from the position of its own field, which is 6 bytes into the
        // subheader.
        const uint64_t range = at + 6 + t.U16(at + 6);
        if (!t.ok || uint32_t{first} + count > 256) return false;
        for (uint32_t k = 0; k < count; ++k) {
          const uint32_t low = first + k;
          if (single && low != high) continue;
          const uint16_t g = t.U16(range + 2ull * k);
          if (!t.ok) return false;
          glyphs[single ? high : high * 256 + low] = g != 0 ? static_cast<uint16_t>(g + delta) : 0;
        }
        return true;
      };
      if (!t.Has(6, 512)) return false;
      // High byte 0 is marked without looking at its key, matching the writer, which always gives
      // it subheader 0.
      s->leadByte[0] = 1;
      for (uint32_t high = 0; high < 256; ++high) {
        const uint16_t key = t.U16(6 + 2 * high);
        if (key != 0) s->leadByte[high] = 1;
        if (!decode(key / 8, high, key == 0)) return false;
      }
      return true;
    }
    case 4: {
      const uint16_t segX2 = t.U16(6);
      if (!t.ok || segX2 == 0 || segX2 % 2 != 0) return false;
      const uint32_t n = segX2 / 2;
      const uint64_t ends = 14, starts = 16 + 2ull * n, deltas = starts + 2ull * n, ranges = deltas + 2ull * n;
      if (!t.Has(0, ranges + 2ull * n)) return false;
      // Segments may overlap in damaged maps; the work stays bounded.
      uint64_t spans = 0;
      for (uint32_t i = 0; i < n; ++i) {
        const uint16_t end = t.U16(ends + 2 * i), start = t.U16(starts + 2 * i);
        const uint16_t delta = t.U16(deltas + 2 * i), range = t.U16(ranges + 2 * i);
        if (end < start) return false;
        spans += end - start + 1u;
        // Each segment may cover up to 65536 codes and there can be thousands of them, so the
        // total is capped at 262144 codes, four times the code space, before the inner loop runs.
        if (spans > 4 * 65536) return false;
        if (range == 0xFFFF) continue;
        // Every segment is read, the one ending at 0xFFFF too; only code
        // 0xFFFF itself is left out (it closes every format-4 map).
        for (uint32_t c = start; c <= end && c < 0xFFFF; ++c) {
          // The addition is modulo 65536, so a delta can act as a negative number: code 65 with
          // delta 65507 gives glyph 36.
          uint16_t g = static_cast<uint16_t>(c + delta);
          if (range != 0) {
            // The range offset counts from its own field in the ranges array, hence 2 * i in the
            // position. A 0 read from the glyph array means unmapped and must not have the delta
            // added.
            g = t.U16(ranges + 2 * i + range + 2ull * (c - start));
            if (!t.ok) return false;
            if (g != 0) g = static_cast<uint16_t>(g + delta);
          }
          glyphs[c] = g;
        }
      }
      return true;
    }
    default: {  // 6
      const uint16_t first = t.U16(6), count = t.U16(8);
      // The sum is taken in 32 bits so it cannot wrap: first 65000 with count 1000 gives 66000 and
      // is refused before it can index past the array.
      if (!t.ok || uint32_t{first} + count > 65536 || !t.Has(10, 2ull * count)) return false;
      for (uint32_t i = 0; i < count; ++i) glyphs[first + i] = t.U16(10 + 2 * i);
      return true;
    }
  }
}

}  // namespace

int32_t cmapTABLE::Read() {
  TableInput bytes(this);
  if (!bytes.ok) return 0;
  // The old children go only after the bytes have loaded, and before any lookup, so
  // SubtableForReading cannot find a subtable of the previous content.
  ClearChildren();
  BytesIn v = bytes.View();
  version = v.U16(0);
  const uint16_t count = v.U16(2);
  // The limit of 256 records also bounds the dense arrays: 256 subtables of 128 KB each make 32 MB
  // at most.
  if (!v.ok || count > 256 || !v.Has(4, 8ull * count)) return Fail(kTTShortTransfer);
  bool damaged = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t platform = v.U16(4 + 8 * i), encoding = v.U16(6 + 8 * i);
    const uint32_t at = v.U32(8 + 8 * i);
    const bool existed = FindSubtable(platform, encoding) != nullptr;
    TTcmapSubtable* s = SubtableForReading(platform, encoding);
    if (s == nullptr) return 0;
    s->offset = at;
    // The offset is tested first so the subtraction cannot wrap. The view runs to the end of the
    // table, not to the subtable's stated length.
    if (at >= v.Size() || !DecodeSubtable(s, v.Sub(at, v.Size() - at))) {
      damaged = true;
      // A subtable created for this record is the last child and is removed. One that an earlier
      // record had already set up stays but is emptied, so no half-decoded map survives. The loop
      // goes on, so sound subtables remain even though the read ends in failure.
      if (!existed) RemoveSubtable(childCount - 1);
      else s->SetFormat(s->format);
    }
  }
  status = kTTModified;
  return damaged ? Fail(kTTShortTransfer) : 1;
}

// ---- Writing ----------------------------------------------------------------

void Format4Segmenter::Build() {
  // The passes depend on this order: the prefix pass records short leading runs that the suffix
  // pass uses, and the interior pass then searches only what is still stored as a glyph array.
  // Each piece is inserted right after the one it came from, so segments stay in code order, as
  // format 4 requires.
  SplitRuns();
  SplitDeltaPrefixes();
  SplitDeltaSuffixes();
  SplitInteriorRuns();
  Trim();
}

// Makes one segment for each unbroken stretch of mapped codes. Mapped codes 65-90 and 97-122 give
// {65, 26} and {97, 26}, not yet marked as delta.
void Format4Segmenter::SplitRuns() {
  segments.clear();
  for (int32_t c = 0; c < 0xFFFF;) {
    if (Glyph(c) == 0) {
      ++c;
      continue;
    }
    int32_t end = c;
    while (Glyph(end + 1) != 0) ++end;
    segments.push_back({c, end - c + 1, 0, 0});
    c = end + 1;
  }
}

namespace {
bool Follows(uint16_t before, uint16_t after) { return static_cast<uint16_t>(before + 1) == after; }
}  // namespace

// A delta segment needs no glyph array, so a leading run of consecutive glyphs is cut off once it
// pays for itself: a segment costs 8 bytes in the four arrays, the same as four glyph entries.
// Shorter runs of 2 or 3 are only noted in prefixRun.
void Format4Segmenter::SplitDeltaPrefixes() {
  for (size_t i = 0; i < segments.size(); ++i) {
    Format4Segment& s = segments[i];
    s.prefixRun = 0;
    if (s.length == 1) s.delta = 1;
    if (s.delta) continue;
    int32_t k = 1;
    while (k < s.length && Follows(Glyph(s.start + k - 1), Glyph(s.start + k))) ++k;
    if (k == s.length) {
      s.delta = 1;
    } else if (k >= 4) {
      const Format4Segment rest{s.start + k, s.length - k, 0, 0};
      s.length = k;
      s.delta = 1;
      // Inserting can move the vector's storage, so s must not be used after this. The rest lands
      // at i + 1 and is examined next.
      segments.insert(segments.begin() + static_cast<ptrdiff_t>(i) + 1, rest);
    } else if (k > 1) {
      s.prefixRun = k;
    }
  }
}

void Format4Segmenter::SplitDeltaSuffixes() {
  // Going backwards means the inserted tails, already marked delta, are not visited again.
  for (size_t i = segments.size(); i-- > 0;) {
    Format4Segment& s = segments[i];
    if (s.delta || s.length < 2) continue;
    const int32_t last = s.start + s.length - 1;
    int32_t k = 1;
    while (k < s.length - s.prefixRun && Follows(Glyph(last - k), Glyph(last - k + 1))) ++k;
    if (k == s.length) {
      // A short noted prefix and the suffix together cover the segment, so both become delta.
      // Glyphs 5, 6, 20, 21 have prefixRun 2 and k = 2: two segments of 2 codes replace four glyph
      // entries.
      s.delta = 1;
    } else if (k + s.prefixRun == s.length && s.length > 3) {
      const Format4Segment tail{s.start + s.prefixRun, k, 0, 1};
      s.length = s.prefixRun;
      s.delta = 1;
      segments.insert(segments.begin() + static_cast<ptrdiff_t>(i) + 1, tail);
    } else if (k > 3) {
      const Format4Segment tail{s.start + s.length - k, k, 0, 1};
      s.length -= k;
      segments.insert(segments.begin() + static_cast<ptrdiff_t>(i) + 1, tail);
    }
  }
}

// Cuts a run out of the middle, leaving array, delta and array segments. That adds two segments,
// or 16 bytes, which is why the run must have at least 8 glyphs.
void Format4Segmenter::SplitInteriorRuns() {
  for (size_t i = 0; i < segments.size(); ++i) {
    // Copied by value because the insert below can move the vector's storage. After a cut the
    // outer loop skips the delta run and goes on searching in the rest.
    const Format4Segment s = segments[i];
    if (s.delta) continue;
    const int32_t end = s.start + s.length;
    for (int32_t c = s.start; c < end - 8;) {
      int32_t r = 1;
      while (c + r < end && Follows(Glyph(c + r - 1), Glyph(c + r))) ++r;
      if (r >= 8) {
        segments[i].length = c - s.start;
        const Format4Segment run{c, r, 0, 1}, rest{c + r, end - c - r, 0, 0};
        segments.insert(segments.begin() + static_cast<ptrdiff_t>(i) + 1, {run, rest});
        break;
      }
      c += r;
    }
  }
}

void Format4Segmenter::Trim() {
  std::vector<Format4Segment> kept;
  kept.reserve(segments.size());
  for (Format4Segment s : segments) {
    while (s.length > 0 && Glyph(s.start) == 0) ++s.start, --s.length;
    while (s.length > 0 && Glyph(s.start + s.length - 1) == 0) --s.length;
    if (s.length > 0) kept.push_back(s);
  }
  segments.swap(kept);
}

// Writes what follows the format, length and language words. The arrays must stay parallel, so
// each gets one extra entry for the closing segment at 0xFFFF.
void Format4Segmenter::WriteBody(std::vector<uint8_t>* out) const {
  auto u16 = [out](uint32_t v) {
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v));
  };
  const uint32_t n = static_cast<uint32_t>(segments.size()), segCount = n + 1;
  // Finds the largest power of two not above segCount. Five segments give e = 2, searchRange 8 and
  // a last value of 10 - 8 = 2.
  uint32_t e = 0;
  while ((2u << e) <= segCount) ++e;
  const uint32_t searchRange = 2u << e;
  u16(2 * segCount);
  u16(searchRange);
  u16(e);
  u16(2 * segCount - searchRange);
  for (const Format4Segment& s : segments) u16(s.start + s.length - 1);
  u16(0xFFFF);
  u16(0);
  for (const Format4Segment& s : segments) u16(s.start);
  u16(0xFFFF);
  for (const Format4Segment& s : segments) u16(s.delta ? static_cast<uint16_t>(Glyph(s.start) - s.start) : 0);
  // The closing segment's delta of 1 turns code 0xFFFF into 0 modulo 65536, the missing glyph.
  u16(1);
  uint64_t placed = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Format4Segment& s = segments[i];
    // Distance from this field to the segment's first glyph: the range fields from here to the
    // end, plus the glyphs already placed. With two segments, the first a delta, the second has 2
    // * 1 + 2 + 0 = 4, passing itself and the closing field.
    u16(s.delta ? 0 : static_cast<uint32_t>(2 * (n - i) + 2 + 2 * placed));
    if (!s.delta) placed += s.length;
  }
  u16(0);
  for (const Format4Segment& s : segments)
    if (!s.delta)
      for (int32_t c = s.start; c < s.start + s.length; ++c) u16(Glyph(c));
}

namespace {

// The subtable's bytes; false when it cannot be laid out (a format-4 or
// format-2 map too large for its 16-bit offsets and length).
bool EncodeSubtable(const TTcmapSubtable* s, BytesOut* out) {
  // Tested before the format, because kept bytes already include their own header and are written
  // unchanged.
  if (s->kept != nullptr) {
    out->Bytes(s->kept, s->keptLength);
    return true;
  }
  if (s->format == 12) {
    const uint32_t n = s->groups != nullptr ? s->entryCount : 0;
    out->U16(12);
    out->U16(0);
    out->U32(16 + 12 * n);
    out->U32(s->language);
    out->U32(n);
    for (uint32_t i = 0; i < n; ++i) {
      out->U32(s->groups[i].startCharCode);
      out->U32(s->groups[i].endCharCode);
      out->U32(s->groups[i].startGlyphID);
    }
    return true;
  }
  if (s->glyphs == nullptr) return false;
  const uint16_t* g = s->glyphs;
  const uint32_t start = out->size();
  out->U16(s->format);
  out->U16(0);  // length, set below
  out->U16(s->language);
  switch (s->format) {
    case 0:
      // Format 0 has one byte per glyph, so an index above 255 cannot be stored and is written as
      // 0.
      for (int i = 0; i < 256; ++i) out->U8(g[i] > 255 ? 0 : static_cast<uint8_t>(g[i]));
      break;
    case 2: {
      // High byte 0 always has a subheader: single-byte codes use it.
      uint32_t flagged[256], n = 0;
      for (uint32_t hb = 0; hb < 256; ++hb)
        if (hb == 0 || s->leadByte[hb] != 0) flagged[n++] = hb;
      for (uint32_t hb = 0, k = 0; hb < 256; ++hb) {
        const bool lead = k < n && flagged[k] == hb;
        out->U16(lead ? 8 * k : 0);
        if (lead) ++k;
      }
      for (uint32_t k = 0; k < n; ++k) {
        out->U16(0);
        out->U16(256);
        out->U16(0);
        // Distance from this field to block k of 256 glyphs, past the later subheaders and earlier
        // blocks. With three subheaders and k = 1 it is 512 + 8 + 2 = 522; the field is at 14, so
        // it reaches 536, which is 24 bytes of subheaders plus one block.
        out->U16(512 * k + 8 * (n - 1 - k) + 2);
      }
      for (uint32_t k = 0; k < n; ++k)
        for (uint32_t lo = 0; lo < 256; ++lo) {
          const uint16_t v = g[flagged[k] * 256 + lo];
          out->U16(v == 0xFFFF ? 0 : v);
        }
      break;
    }
    case 4: {
      Format4Segmenter segmenter(g);
      std::vector<uint8_t> body;
      try {
        segmenter.Build();
        segmenter.WriteBody(&body);
      } catch (const std::bad_alloc&) {
        // Running out of memory is reported through the sink, not by returning false, so Write can
        // tell it apart from a map that does not fit.
        out->SetFailed();
        return true;
      }
      out->Bytes(body.data(), static_cast<uint32_t>(body.size()));
      break;
    }
    default: {  // 6
      // Narrows the range to the mapped codes. For an empty map both ends stop at 0xFFFF and a
      // single zero entry is written.
      uint32_t first = 0;
      while (first < 0xFFFF && g[first] == 0) ++first;
      uint32_t last = 0xFFFF;
      while (last > first && g[last] == 0) --last;
      out->U16(first);
      out->U16(last - first + 1);
      for (uint32_t c = first; c <= last; ++c) out->U16(g[c]);
      break;
    }
  }
  const uint32_t length = out->size() - start;
  // The length field has 16 bits. Format 6, for example, fits up to 32762 codes, which take 10 +
  // 65524 = 65534 bytes.
  if (length > 0xFFFF) return false;
  out->PutU16(start + 2, length);
  return true;
}

struct RecordRef {
  uint16_t platformID, encodingID;
  int32_t subtable;
};

}  // namespace

int32_t cmapTABLE::Write() {
  // BeginWrite returning false without an error set counts as success.
  if (!BeginWrite()) return errorCode == kTTNoError ? 1 : 0;
  const auto* font = dynamic_cast<const TTF*>(parent);
  const uint32_t align = font != nullptr && font->subtableAlignment > 0 ? font->subtableAlignment : 4;
  std::vector<RecordRef> records;
  for (int32_t i = 0; i < childCount; ++i)
    for (int32_t j = 0; j < Subtable(i)->childCount; ++j)
      records.push_back({Subtable(i)->Encoding(j)->platformID, Subtable(i)->Encoding(j)->encodingID, i});
  // Encoding records in the order readers search them: platform, then
  // encoding (a pair given twice keeps its first subtable).
  std::stable_sort(records.begin(), records.end(), [](const RecordRef& a, const RecordRef& b) {
    return a.platformID != b.platformID ? a.platformID < b.platformID : a.encodingID < b.encodingID;
  });
  // The sort is stable, so among equal pairs the one kept is the first in child order, the same
  // one FindSubtable returns.
  records.erase(std::unique(records.begin(), records.end(),
                            [](const RecordRef& a, const RecordRef& b) {
                              return a.platformID == b.platformID && a.encodingID == b.encodingID;
                            }),
                records.end());
  if (records.size() > 0xFFFF) return Fail(kTTBadArgument);

  BytesOut sink;
  sink.U16(version);
  sink.U16(static_cast<uint32_t>(records.size()));
  // Room for the records is reserved now and filled in last, since the offsets are known only
  // after encoding and sharing.
  sink.Zeros(8 * static_cast<uint32_t>(records.size()));
  // Subtables in the order of their first record, so that a table read
  // back lays out the same; one that comes out equal to an earlier one
  // shares its bytes.
  std::vector<uint32_t> starts(childCount, 0), lengths(childCount, 0);
  std::vector<bool> placed(childCount, false);
  for (const RecordRef& record : records) {
    const int32_t i = record.subtable;
    // A subtable with several records is encoded once, at the first of them; the later ones reuse
    // starts[i].
    if (placed[i]) continue;
    placed[i] = true;
    TTcmapSubtable* s = Subtable(i);
    const uint32_t start = sink.size();
    if (!EncodeSubtable(s, &sink)) return Fail(kTTBadArgument);
    if (sink.failed()) return Fail(kTTNoMemory);
    const uint32_t n = sink.size() - start;
    starts[i] = start;
    lengths[i] = n;
    for (int32_t j = 0; j < childCount; ++j)
      if (j != i && placed[j] && starts[j] < start && lengths[j] == n &&
          std::memcmp(sink.data() + starts[j], sink.data() + start, n) == 0) {
        starts[i] = starts[j];
        break;
      }
    if (starts[i] != start)
      sink.Truncate(start);
    else
      sink.Zeros((align - sink.size() % align) % align);
    s->offset = starts[i];
    s->length = n;
  }
  for (size_t r = 0; r < records.size(); ++r) {
    sink.PutU16(4 + 8 * static_cast<uint32_t>(r), records[r].platformID);
    sink.PutU16(6 + 8 * static_cast<uint32_t>(r), records[r].encodingID);
    sink.PutU32(8 + 8 * static_cast<uint32_t>(r), starts[records[r].subtable]);
  }
  return WriteBytes(this, sink);
}

}  // namespace eng
