// The character-to-glyph map ('cmap').
//
// `cmapTABLE` keeps one `TTcmapSubtable` per subtable; each subtable's
// children are the encoding records (`TTcmapTable`) that select it, so one
// subtable may serve several (platform, encoding) pairs.  Formats 0, 2, 4
// and 6 hold a glyph array indexed by character code (256 entries for
// format 0, 65,536 for the others), so look-ups and edits are direct
// indexing; format 12 holds its groups.  Subtables of any other format
// (8, 10, 13, 14, ...) are kept as their bytes and written back unchanged.
//
// Reading takes the whole table and checks every offset and count against
// it; a damaged subtable is dropped with its records and the table's error
// word becomes 4, while the other subtables are kept.  Writing rebuilds the
// table: encoding records sorted by platform, then encoding; subtables in
// the order of their first record (a subtable without records is not
// written), each padded to `TTF::subtableAlignment`; format 4 laid out by
// `Format4Segmenter`.  Subtables that come out byte for byte equal are
// written once and shared by their records.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/engine/truetype/sfnt_object.h"

namespace eng {

class TTF;

// An encoding record.
class TTcmapTable : public TTObject {
 public:
  TTcmapTable(uint16_t platform, uint16_t encoding);
  TTcmapTable(const TTcmapTable& other);
  const char* TypeName() const override { return "type_TTcmapTable"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;

  int32_t registryIndex = -1;  // in PlatformEncodings, -1 outside it
  uint16_t platformID = 0;
  uint16_t encodingID = 0;
};

struct CmapGroup {
  uint32_t startCharCode;
  uint32_t endCharCode;
  uint32_t startGlyphID;
};

class TTcmapSubtable : public TTObject {
 public:
  TTcmapSubtable() = default;
  explicit TTcmapSubtable(uint16_t format);
  TTcmapSubtable(const TTcmapSubtable& other);
  ~TTcmapSubtable() override;
  const char* TypeName() const override { return "type_TTcmapSubtable"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;

  // Stores the format and drops every array and kept byte: formats 0, 2,
  // 4 and 6 get a zeroed glyph array (format 2 also clears its lead-byte
  // flags); other formats keep no array.  1, or 0 with errorCode 1.
  int32_t SetFormat(uint16_t value);
  // The writable entry of a code, or a shared word reset to 0 on each call
  // when the format has no glyph array or the code is past it.
  uint16_t& GlyphEntry(uint32_t code);
  // The glyph of a code in any modelled format (format 12 by its groups),
  // 0 when unmapped.
  uint32_t GlyphOf(uint32_t code) const;
  // Glyphs first..last are removed: their entries become 0 and the
  // entries above last move down by the range's size.  Format-12 groups
  // are cut and renumbered the same way.
  void RemoveGlyphRange(uint32_t first, uint32_t last);
  // No code maps to a glyph (a kept-bytes subtable is never empty).
  bool IsEmpty() const;
  // Replaces the groups with a copy of n groups; the subtable becomes
  // format 12.  1, or 0 with errorCode 1.
  int32_t SetGroups(const CmapGroup* source, uint32_t n);
  // Keeps n bytes of a subtable the engine does not model; its format is
  // read from them.  1, or 0 with errorCode 1.
  int32_t SetKeptBytes(const uint8_t* bytes, uint32_t n);
  int32_t EncodingCount() const { return childCount; }
  TTcmapTable* Encoding(int32_t index) const { return static_cast<TTcmapTable*>(Child(index)); }

  uint16_t format = 0;
  uint32_t length = 0;   // as read, set on writing
  uint32_t language = 0;
  uint32_t offset = 0;   // from the table's start, as read or written
  uint32_t entryCount = 0;
  CmapGroup* groups = nullptr;   // owned, format 12
  uint16_t* glyphs = nullptr;    // owned, entryCount entries
  uint8_t* kept = nullptr;       // owned bytes of an unmodelled format
  uint32_t keptLength = 0;
  // Format 2: a set flag gives the high byte a 256-entry subheader.
  uint32_t leadByte[256] = {};

 private:
  void FreeArrays();
};

class cmapTABLE : public TTF_TABLE {
 public:
  cmapTABLE(TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  cmapTABLE(const cmapTABLE& other);
  const char* TypeName() const override { return "type_cmapTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Read() override;
  int32_t Write() override;
  int32_t Init() override;

  int32_t SubtableCount() const { return childCount; }
  TTcmapSubtable* Subtable(int32_t index) const { return static_cast<TTcmapSubtable*>(Child(index)); }

  // The first subtable with a record of both IDs, or null.
  TTcmapSubtable* FindSubtable(uint16_t platform, uint16_t encoding) const;
  // That subtable's entry, or the shared zero word.
  uint16_t& GlyphEntry(uint32_t code, uint16_t platform, uint16_t encoding);
  // The subtable of the pair when its format is `format` (null for
  // another format), else a new one of that format with one record.
  TTcmapSubtable* GetOrCreateSubtable(uint16_t platform, uint16_t encoding, uint16_t format);
  // The subtable of the pair, else a new one with the registry's format
  // for the pair (6 outside the registry).
  TTcmapSubtable* SubtableForReading(uint16_t platform, uint16_t encoding);
  // Adds the record (platform, encoding) to the subtable of (ofPlatform,
  // ofEncoding); that subtable, or null.
  TTcmapSubtable* AddEncodingRecord(uint16_t platform, uint16_t encoding, uint16_t ofPlatform, uint16_t ofEncoding);
  // The (1,0) format-0 subtable filled from the pair's subtable: entry i
  // from the source's entry codeMap[i] (or i with no map).
  void FillMacintoshFromMap(uint16_t platform, uint16_t encoding, const uint16_t* codeMap);
  void FillMacintoshCopy(uint16_t platform, uint16_t encoding) { FillMacintoshFromMap(platform, encoding, nullptr); }
  // Removes glyphs first..last from every subtable; a subtable left empty
  // is removed.
  void RemoveGlyphRange(uint32_t first, uint32_t last);
  void RemoveSubtable(int32_t index);

  uint16_t version = 0;
};

// The format-4 layout of a 65,536-entry glyph array: segments of codes
// whose glyphs are expressed by idDelta alone (delta segments) or through
// the glyph array (range segments).  Code 0xFFFF is never in a segment:
// the closing segment of every format-4 subtable covers it.
struct Format4Segment {
  int32_t start;
  int32_t length;
  int32_t prefixRun;  // a leading consecutive run too short to split off
  int32_t delta;      // 1: delta segment
};

class Format4Segmenter {
 public:
  // glyphs: 65,536 entries, not owned.  Build runs every pass.
  explicit Format4Segmenter(const uint16_t* glyphs) : glyphs_(glyphs) {}
  void Build();
  void SplitRuns();
  void SplitDeltaPrefixes();
  void SplitDeltaSuffixes();
  void SplitInteriorRuns();
  void Trim();
  // The format-4 body after format, length and language: segCountX2 to
  // the glyph entries, the closing segment included.
  void WriteBody(std::vector<uint8_t>* out) const;

  std::vector<Format4Segment> segments;

 private:
  uint16_t Glyph(int32_t code) const { return code >= 0xFFFF ? 0 : glyphs_[code]; }
  const uint16_t* glyphs_;
};

}  // namespace eng
