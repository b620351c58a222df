// The sfnt container of the table library and the look-ups across its
// tables.
//
// `OpenTypeFont` reads a font's bytes into an engine memory stream and
// lets `eng::TTF` read the directory (its checks: entries inside the
// input, repeated tags keeping the first entry, work tables starting with
// ';' dropped), and writes through `eng::TTF` too: table data in the
// engine's write order with 'DSIG' last, each padded to 4 bytes, the
// directory sorted by tag with the checksums of the bytes written, and the
// 'head' checksum adjustment summed with a zero adjustment.
//
// - `Read` takes OpenType-CFF fonts ('OTTO') and parses the tables that
//   have a class; others are skipped.
// - `ReadRaw` takes any single sfnt font ('ttcf' is refused): 'head' and
//   'DSIG' parsed, every other table kept as its bytes.  The input is
//   never written to; the head's adjustment is cleared in its record.
// - `Write` writes the whole font from the start of the stream, which ends
//   with the font; a table that fails to write fails it, and nothing is
//   written then.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/otf/font_table.h"
#include "kip/otf/streams.h"

namespace otf {

inline constexpr uint32_t kVersionOTTO = 0x4F54544F;
inline constexpr uint32_t kVersionTrueType = 0x00010000;
// Fonts with more tables are refused.
inline constexpr uint32_t kMaxTables = 255;

class OpenTypeFont {
 public:
  OpenTypeFont();
  OpenTypeFont(const OpenTypeFont&) = delete;
  OpenTypeFont& operator=(const OpenTypeFont&) = delete;
  virtual ~OpenTypeFont();

  virtual bool Read(IOStream& stream);
  virtual bool ReadRaw(IOStream& stream);
  virtual bool Write(IOStream& stream);

  uint32_t Version() const { return version_; }
  void SetVersion(uint32_t version) { version_ = version; }
  TableFactory& Factory() { return factory_; }
  // Shorthands of the factory's.
  FontTable* Find(uint32_t tag, bool create) { return factory_.Find(tag, create); }

 private:
  // The stream's bytes whole into bytes, then its offset table and
  // directory through eng::TTF into entries; false for a damaged directory.
  bool Load(IOStream& stream, IORamStream& bytes, std::vector<TableEntry>* entries);
  uint32_t version_ = kVersionOTTO;
  TableFactory factory_;
  // The font's factory answers TableFactory::Instance while it lives.
  CurrentFactory current_{factory_};
};

// Look-ups across the tables of the current font (TableFactory::Instance),
// never creating a table.
class FontInfo {
 public:
  static FontInfo& Instance();

  // 'maxp', 'head', 'hhea', 'hmtx', 'OS/2', 'name', 'post', 'cmap', 'CFF '.
  const uint32_t* RequiredTags(int32_t& count) const;
  // 'GPOS', 'kern', 'GSUB', 'DSIG', 'EULA'.
  const uint32_t* OptionalTags(int32_t& count) const;

  // maxp's numGlyphs, 0 without 'maxp'.
  uint16_t NumGlyphs() const;
  // hhea's numberOfHMetrics, 0 without 'hhea'.
  uint16_t NumberOfHMetrics() const;
  // The long metric of the glyph, 0 without 'hmtx' or past its records.
  uint16_t AdvanceWidth(uint32_t glyph) const;
  int16_t LeftSideBearing(uint32_t glyph) const;

 private:
  FontInfo() = default;
};

}  // namespace otf
