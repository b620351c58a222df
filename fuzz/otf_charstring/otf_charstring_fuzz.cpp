// Bytes as a 'CFF ' table, read at offset 4 with its true checksum; when
// it reads, every glyph (at most 5,000) goes through the path builder:
// outlines that are built have finite points and contours that start with
// their moveto; refused glyphs leave an empty outline and a warning.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/otf/cff_table.h"
#include "kip/otf/path_builder.h"
#include "support/check.h"

using kip::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> b(4, 0);
  b.insert(b.end(), data, data + size);
  while (b.size() % 4 != 0) b.push_back(0);
  uint32_t sum = 0;
  for (size_t i = 4; i < b.size(); i += 4) sum += (uint32_t{b[i]} << 24) | (uint32_t{b[i + 1]} << 16) | (uint32_t{b[i + 2]} << 8) | b[i + 3];
  otf::IORamStream stream(b.data(), static_cast<int64_t>(b.size()));
  otf::CFFTable table;
  table.SetEntry(sum, 4, static_cast<uint32_t>(size));
  if (!table.Read(stream) || table.FontCount() == 0) return 0;
  otf::PathBuilder builder(stream, *table.FontAt(0), [](int) { return 1u; });
  const uint32_t glyphs = builder.GlyphCount() < 5000 ? builder.GlyphCount() : 5000;
  otf::GlyphOutline outline;
  for (uint32_t g = 0; g < glyphs; ++g) {
    const size_t warnings = builder.Warnings().size();
    if (!builder.Build(g, outline)) {
      Check(outline.contours.empty() && outline.components.empty());
      Check(builder.Warnings().size() > warnings);
      continue;
    }
    for (const otf::OutlineContour& c : outline.contours) {
      Check(std::isfinite(c.startX) && std::isfinite(c.startY));
      Check(!c.segments.empty());
    }
    Check(outline.components.size() <= 2);
  }
  return 0;
}
