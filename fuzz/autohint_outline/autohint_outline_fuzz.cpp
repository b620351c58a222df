// Fuzzes the autohinters with an outline.  Byte 0: flags of the TrueType
// autohinter (its low 6 bits become bits 0x100 .. 0x2000, the tolerance is
// byte 1), byte 2: the em's high byte; then records of five bytes: a kind
// (0 move, 1 line, 2 curve, 3 quadratic off-curve point, with 0x80 the
// contour's flag) and a point of two signed 16-bit values (a curve takes
// three records).  The glyph is stem-hinted (replace and keep), its
// overlaps fixed, then hinted as TrueType at 48 ppem and ordered.  The tail
// after a 0xFF 0xFF pair goes to the hint-set reader as text.  Nothing may
// crash; the replacement program never lets stems of a group overlap.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "support/check.h"

namespace {

int16_t Word(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

std::unique_ptr<eng::GLYPH> Outline(const uint8_t* data, size_t size, int masters) {
  auto g = std::make_unique<eng::GLYPH>(masters);
  size_t at = 0;
  bool started = false;
  while (at + 5 <= size && g->Count() < 1100) {
    const uint8_t kind = data[at] & 0x7F;
    const bool flagged = (data[at] & 0x80) != 0;
    eng::SPOINT pts[48];
    uint16_t header = eng::kNodeLine;
    int points = 1;
    if (kind % 4 == 2) {
      if (at + 15 > size) break;
      header = eng::kNodeCurve;
      points = 3;
    } else if (kind % 4 == 0 || !started) {
      header = eng::kNodeMove;
    } else if (kind % 4 == 3) {
      header = eng::kNodeOffCurve;
    }
    if (header == eng::kNodeCurve && !started) header = eng::kNodeMove, points = 1;
    // Curve records: the first control, the second, the end (point 0).
    for (int k = 0; k < points; ++k) {
      const uint8_t* p = data + at + 1 + 5 * k;
      const int slot = points == 3 ? (k == 2 ? 0 : k + 1) : 0;
      for (int m = 0; m < masters; ++m)
        pts[slot * masters + m] = eng::SPOINT(Word(p), static_cast<int16_t>(Word(p + 2) + 7 * m));
    }
    if (header == eng::kNodeMove && flagged) header |= 0x8000;
    eng::NODE node(masters, header, pts);
    g->AppendNode(&node);
    started = true;
    at += 5 * points;
  }
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::string tail;
  for (size_t i = 3; i + 1 < size; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0xFF) {
      tail.assign(reinterpret_cast<const char*>(data + i + 2), size - i - 2);
      size = i;
      break;
    }
  }
  const uint32_t flags = data[1] | (static_cast<uint32_t>(data[0] & 0x3F) << 8);
  const int em = 16 + data[2] * 16;
  const eng::STEMZONE zones[] = {{-15, 15}, {500, -15}, {700, -15}};
  for (int masters : {1, 2}) {
    auto g = Outline(data + 3, size - 3, masters);
    eng::AutoHintGlyphStems(g.get(), 0, zones, 3, em, eng::AUTOHINTPARAMS{}, true);
    eng::AutoHintGlyphStems(g.get(), masters - 1, zones, 3, em, eng::AUTOHINTPARAMS{}, false);
    if (g->hints != nullptr && g->Count() > 0) {
      eng::FixHintOverlaps(g.get());
      // A built program keeps the stems of each group apart.
      if (g->hints->Replacement().Count() > 0) kip::fuzzing::Check(g->hints->Overlaps(g.get()) == 0);
    }
    if (masters == 1) {
      auto font = std::make_unique<eng::FONT>(1);
      font->info.unitsPerEm = static_cast<uint16_t>(em);
      eng::TTH_INTERPRETER in;
      in.SetFont(font.get());
      in.SetGlyph(g.get());
      in.SetSize(48);
      in.AutoHint(g.get(), flags);
      in.NormaliseDeltas();
      in.OrderCommands();
      in.Run(48, false);
    }
  }
  std::vector<eng::HINTSETRECORD> records;
  std::vector<int> at;
  bool overflow = false;
  if (eng::CAutoColor::ReadHintSets(tail, &records, &at, &overflow)) {
    kip::fuzzing::Check(records.size() <= static_cast<size_t>(eng::kMaxHintRecords));
    auto g = Outline(data + 3, size - 3, 1);
    eng::CAutoColor::ApplyHintSets(g.get(), records, at, false);
  }
  return 0;
}
