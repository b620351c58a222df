// Fuzzes automatic hinting with an outline from the input: per node one
// kind byte (0 move, 1 line, 2 quadratic off-curve, 3 cubic curve; bit 7
// flags a move's contour) and its points as 16-bit pairs; a header gives
// the em, the tolerance flags and up to 30 zones.  The outline goes through
// the built-in hinter, FixHintOverlaps and the TrueType autohinter at 48
// ppem; it must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/engine/hinting/tth_interpreter.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  bool Byte(uint8_t* v) {
    if (n < 1) return false;
    *v = *p++;
    --n;
    return true;
  }
  bool Short(int16_t* v) {
    if (n < 2) return false;
    *v = static_cast<int16_t>((p[0] << 8) | p[1]);
    p += 2;
    n -= 2;
    return true;
  }
};

std::vector<uint8_t> Snapshot(const eng::GLYPH& g) {
  std::vector<uint8_t> out;
  for (int i = 0; i < g.Count(); ++i) {
    const eng::NODE* node = g.GetNode(i);
    const auto* b = reinterpret_cast<const uint8_t*>(node);
    out.insert(out.end(), b, b + node->Size(g.Masters()));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  int16_t em = 0, flags = 0;
  uint8_t zoneCount = 0;
  if (!r.Short(&em) || !r.Short(&flags) || !r.Byte(&zoneCount)) return 0;
  std::vector<eng::HINTZONE> zones;
  for (int i = 0; i < zoneCount % 31; ++i) {
    eng::HINTZONE z;
    if (!r.Short(&z.position) || !r.Short(&z.extent)) return 0;
    zones.push_back(z);
  }
  auto glyph = std::make_unique<eng::GLYPH>(1);
  uint8_t kind = 0;
  int nodes = 0;
  while (nodes < 1200 && r.Byte(&kind)) {
    eng::SPOINT pts[48];
    const int k = kind & 3;
    const int count = k == 3 ? 3 : 1;
    for (int i = 0; i < count; ++i)
      if (!r.Short(&pts[i].x) || !r.Short(&pts[i].y)) break;
    int header = k == 0 || nodes == 0 ? eng::kNodeMove : k == 1 ? eng::kNodeLine : k == 2 ? eng::kNodeOffCurve : eng::kNodeCurve;
    if (header == eng::kNodeMove && (kind & 0x80) != 0) header |= eng::kNodeFlag;
    eng::NODE node(1, header, pts);
    glyph->AppendNode(&node);
    ++nodes;
  }
  glyph->Metrics(0).x = 600;
  const std::vector<uint8_t> before = Snapshot(*glyph);
  eng::AUTOHINTPARAMS params;
  params.minEdgeH = params.minEdgeV = flags & 1 ? 0 : 60;
  const int unitsPerEm = em <= 0 ? 1000 : em;
  eng::AutoHintGlyphStems(glyph.get(), 0, zones.data(), static_cast<int>(zones.size()), unitsPerEm, params);
  eng::FixHintOverlaps(glyph.get());
  if (Snapshot(*glyph) != before) __builtin_trap();

  eng::FONT font(1);
  font.info.unitsPerEm = static_cast<uint16_t>(unitsPerEm);
  eng::TTH_INTERPRETER in;
  in.SetFont(&font);
  in.SetGlyph(glyph.get(), nullptr, 0);
  in.SetSize(48);
  in.AutoHint(glyph.get(), static_cast<uint16_t>(flags));
  in.NormaliseDeltas();
  in.OrderCommands();
  in.Run(48, false);
  if (Snapshot(*glyph) != before) __builtin_trap();
  return 0;
}
