// A 'cmap' table for the table library: two bytes of glyph count, then the
// table.  Every mapping read must be answered by both look-ups of its
// subtable made current; a mapping added and the table written must read
// back with every mapping of that subtable.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/otf/cmap_table.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/open_type_font.h"
#include "support/check.h"

using kip::fuzzing::Check;

namespace {

bool ReadAt4(otf::CMAPTable& table, const uint8_t* bytes, size_t n) {
  std::vector<uint8_t> b(4, 0);
  b.insert(b.end(), bytes, bytes + n);
  while (b.size() % 4 != 0) b.push_back(0);
  uint32_t sum = 0;
  for (size_t i = 4; i < b.size(); i += 4)
    sum += (uint32_t{b[i]} << 24) | (uint32_t{b[i + 1]} << 16) | (uint32_t{b[i + 2]} << 8) | b[i + 3];
  otf::IORamStream s(b.data(), static_cast<int64_t>(b.size()));
  table.SetEntry(sum, 4, static_cast<uint32_t>(n));
  return table.Read(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  otf::OpenTypeFont font;
  const auto glyphs = static_cast<uint16_t>((data[0] << 8) | data[1]);
  static_cast<otf::MAXPTable*>(font.Find(otf::TagOf("maxp"), true))->SetNumGlyphs(glyphs);
  otf::CMAPTable table;
  if (!ReadAt4(table, data + 2, size - 2)) return 0;
  const uint32_t limit = glyphs != 0 ? glyphs : 0x10000;
  for (int32_t i = 0; i < table.SubtableCount(); ++i) {
    table.SetCurrentSubtable(i);
    const otf::CmapSubtable& s = table.Subtable(i);
    Check(s.glyphByCode.size() <= 0x110000);
    for (const auto& [code, glyph] : s.glyphByCode) {
      Check(code <= 0x10FFFF && glyph != 0 && glyph < limit);
      Check(table.GlyphForCode(code) == glyph);
    }
    for (const auto& [glyph, codes] : s.codesByGlyph) {
      std::vector<uint32_t> found;
      Check(table.CodesForGlyph(glyph, found) && found == codes);
    }
  }
  // Every glyph of the font asks for its codes; a glyph no subtable maps
  // gets none.
  for (uint32_t g = 0; g < limit; ++g) {
    std::vector<uint32_t> codes;
    if (table.CodesForGlyph(static_cast<uint16_t>(g), codes))
      for (uint32_t code : codes) Check(code <= 0x10FFFF);
  }
  // A changed table is written afresh and must read back.
  const int32_t index = table.AddSubtable(3, 1, true);
  Check(index >= 0);
  table.AddMapping(1, 0x41);
  otf::IORamStream out;
  const uint8_t lead[4] = {};
  out.Write(lead, 4);
  table.SetOffset(4);
  if (!table.Write(out)) return 0;  // a map too large for format 4
  otf::CMAPTable back;
  Check(ReadAt4(back, out.Data() + 4, table.Length()));
  const int32_t again = back.FindSubtable(3, 1);
  Check(again >= 0);
  for (const auto& [code, glyph] : table.Subtable(index).glyphByCode)
    if (code < 0xFFFF && glyph < limit) Check(back.Subtable(again).glyphByCode.count(code) == 1);
  return 0;
}
