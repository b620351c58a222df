// Bytes as a 'CFF ' table, read at offset 4 with its true checksum.  A
// table that reads answers every glyph's name, Font DICT and widths; then
// a font is built from its names (one endchar per glyph, at most 1,000
// glyphs), written, and must read back with the same names.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kip/otf/cff_table.h"
#include "support/check.h"

using kip::fuzzing::Check;

namespace {

bool ReadAt4(otf::CFFTable& table, const uint8_t* bytes, size_t n) {
  std::vector<uint8_t> b(4, 0);
  b.insert(b.end(), bytes, bytes + n);
  while (b.size() % 4 != 0) b.push_back(0);
  uint32_t sum = 0;
  for (size_t i = 4; i < b.size(); i += 4) sum += (uint32_t{b[i]} << 24) | (uint32_t{b[i + 1]} << 16) | (uint32_t{b[i + 2]} << 8) | b[i + 3];
  otf::IORamStream s(b.data(), static_cast<int64_t>(b.size()));
  table.SetEntry(sum, 4, static_cast<uint32_t>(n));
  return table.Read(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  otf::CFFTable table;
  if (!ReadAt4(table, data, size)) {
    Check(table.FontCount() == 0);
    return 0;
  }
  Check(table.FontCount() > 0);
  const otf::CFFFont& font = *table.FontAt(0);
  const uint32_t glyphs = font.CharStrings().Count();
  std::vector<std::string> names;
  for (uint32_t g = 0; g < glyphs; ++g) {
    std::string name;
    font.GlyphName(g, name);
    uint32_t fd = 0;
    font.GetFDSelect().FDOfGlyph(g, fd);
    (void)font.DefaultWidthX(g);
    (void)font.NominalWidthX(g);
    (void)font.FDLocalSubrs(g);
    if (g < 1000) names.push_back(name);
  }

  otf::CFFTable built;
  auto out = std::make_unique<otf::CFFFont>(font.Name().empty() ? std::string("F") : font.Name());
  out->SetTopDict(std::make_unique<otf::TopDict>());
  for (size_t g = 0; g < names.size(); ++g) {
    if (g != 0) {
      uint32_t sid = 0;
      built.AddString(names[g], sid);
      out->AppendCharsetSID(static_cast<uint16_t>(sid));
    }
    out->AppendToken(otf::CharstringToken::Op(14));
  }
  out->PrepareCharStrings(static_cast<uint32_t>(names.size()));
  built.AddFont(std::move(out));
  otf::IORamStream stream;
  const uint8_t lead[4] = {};
  stream.Write(lead, 4);
  built.SetOffset(4);
  Check(built.Write(stream));
  otf::CFFTable back;
  Check(ReadAt4(back, stream.Data() + 4, built.Length()));
  for (size_t g = 0; g < names.size(); ++g) {
    std::string name;
    back.FontAt(0)->GlyphName(static_cast<uint32_t>(g), name);
    // A CID-keyed source's "cid..." names come back as strings too.
    Check(name == names[g] || g == 0);
  }
  return 0;
}
