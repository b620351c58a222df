// The 'post' table of the table library: the header only.
//
// Decoded by the engine's table (eng::postTABLE).  Glyph names are not
// kept in the record, but a table that was read keeps the bytes after its
// 32-byte header and writes them back as read, so a version 1.0, 2.0 or
// 2.5 table still carries its names; a new table is version 3.0, the
// header alone.  A version 2.0 table whose glyph count differs from maxp's
// is refused.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/otf/font_table.h"

namespace otf {

class POSTTable : public FontTable {
 public:
  POSTTable() : FontTable(TagOf("post")) {}
  explicit POSTTable(uint32_t tag) : POSTTable() { (void)tag; }

  bool Read(IOStream& stream) override;
  bool Write(IOStream& stream) override;

  void SetItalicAngle(int32_t angle) { italicAngle_ = angle; }
  int32_t GetItalicAngle() const { return italicAngle_; }
  void SetUnderlinePosition(int16_t v) { underlinePosition_ = v; }
  int16_t GetUnderlinePosition() const { return underlinePosition_; }
  void SetUnderlineThickness(int16_t v) { underlineThickness_ = v; }
  int16_t GetUnderlineThickness() const { return underlineThickness_; }
  void SetFixedPitch(uint32_t v) { isFixedPitch_ = v; }
  uint32_t GetFixedPitch() const { return isFixedPitch_; }
  uint32_t Version() const { return version_; }
  // Sized to the glyph count by a version 2.0 read; never filled.
  const std::vector<uint16_t>& GlyphNameIndex() const { return glyphNameIndex_; }

 private:
  uint32_t version_ = 0x00030000;
  int32_t italicAngle_ = 0;
  int16_t underlinePosition_ = 0;
  int16_t underlineThickness_ = 0;
  uint32_t isFixedPitch_ = 0;
  std::vector<uint16_t> glyphNameIndex_;
  // The bytes after the header of a table that was read.
  std::vector<uint8_t> tail_;
};

}  // namespace otf
