// The 'cmap' table of the table library: every subtable's mapping read
// into code-to-glyph and glyph-to-codes maps, look-ups both ways, the
// mappings of a font being written, and the table written.
//
// The bytes are decoded and encoded by the engine's character map
// (eng::cmapTABLE).  Reading maps formats 4, 6 and 12 (glyph 0 is no
// mapping); format 0 is accepted and maps nothing; other formats are kept
// unmapped.  Format 12 codes stop at U+10FFFF and at the font's glyph
// count.  Writing: a table that was read and not changed goes back as read;
// otherwise each subtable becomes format 4 with its codes up to U+FFFE
// (a subtable read in a format that maps nothing here, such as 0 or 14,
// is left out rather than written empty, unless a mapping was added to it)
// (format 12 for the pairs (3,10), (0,4) and (0,6)), codes above U+FFFF
// go to a (3,10) format 12 subtable, the records are sorted by platform and
// encoding, and the bookkeeping subtable (4, 0xFFFF) is never written.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kip/otf/font_table.h"

namespace otf {

// The encoding of the editor's registry that a (platform, encoding) pair
// stands for: the Unicode encoding, the registry's keys 4 (Macintosh), 3
// (ISO) and 8 (other Windows encodings), the Windows Unicode encoding, or
// none (1000).
enum class CmapRegistryKey : int32_t {
  kUnicode = -1,
  kWindowsUnicode = -2,
  kMacintosh = 4,
  kIso = 3,
  kWindowsOther = 8,
  kNone = 1000,
};
CmapRegistryKey CmapRegistryKeyOf(uint16_t platform, uint16_t encoding);
// Whether a subtable may have the pair: a platform other than 0xFFFF, and
// an encoding other than 0xFFFF unless the platform is 4.
bool IsValidCmapPair(uint16_t platform, uint16_t encoding);

inline constexpr uint16_t kCmapAny = 0xFFFF;

struct CmapSubtable {
  uint16_t platformID = kCmapAny;
  uint16_t encodingID = kCmapAny;
  uint32_t offset = 0;  // as read, or as written
  uint16_t format = 0;  // as read; 0 for a subtable added
  bool fromFile = false;  // read from a font, and no mapping added since
  // Every code of a glyph, in the order added.
  std::map<uint16_t, std::vector<uint32_t>> codesByGlyph;
  // The mapping proper; a code added again takes its new glyph.
  std::map<uint32_t, uint16_t> glyphByCode;
  // Format 4 and 6: the mappings read; 0 otherwise.
  int32_t mappingCount = 0;
};

class CMAPTable : public FontTable {
 public:
  CMAPTable() : FontTable(TagOf("cmap")) {}
  explicit CMAPTable(uint32_t tag) : CMAPTable() { (void)tag; }

  bool Read(IOStream& stream) override;
  bool Write(IOStream& stream) override;

  // The first subtable matching the pair (0xFFFF in the request matches
  // anything), else a new empty one; made current on request.  -1 for an
  // invalid pair.
  int32_t AddSubtable(uint16_t platform, uint16_t encoding, bool makeCurrent);
  // The first matching subtable (0xFFFF in the request matches anything;
  // a subtable's own 0xFFFF only 0xFFFF), -1 when none.
  int32_t FindSubtable(uint16_t platform, uint16_t encoding) const;
  // The previous current index; -1 and no change for an index out of range.
  int32_t SetCurrentSubtable(int32_t index);
  // -1 when there is none.
  int32_t GetCurrentSubtable() const { return current_; }
  bool IsCurrentUnicode() const;

  // The current subtable's glyph, else the last other subtable that maps
  // the code; 0 when none does.
  uint16_t GlyphForCode(uint32_t code) const;
  // The current subtable's codes of the glyph, else those of the last
  // other subtable that has any; whether codes is non-empty afterwards
  // (left as it was when no subtable has codes for the glyph).
  bool CodesForGlyph(uint16_t glyph, std::vector<uint32_t>& codes) const;
  // code → glyph in the current subtable (nothing without one).
  void AddMapping(uint16_t glyph, uint32_t code);
  // The same in a given subtable (nothing for an index out of range).
  void AddMappingTo(uint16_t glyph, uint32_t code, int32_t index);

  uint16_t Version() const { return version_; }
  int32_t SubtableCount() const { return static_cast<int32_t>(subtables_.size()); }
  // index in 0 .. SubtableCount() - 1.
  const CmapSubtable& Subtable(int32_t index) const { return subtables_[static_cast<size_t>(index)]; }

 private:
  uint16_t version_ = 0;
  std::vector<CmapSubtable> subtables_;
  int32_t current_ = -1;
  // The bytes read, written back while no mapping or subtable is added.
  std::vector<uint8_t> read_;
  bool changed_ = true;
};

}  // namespace otf
