// Interprets arbitrary bytes as a Type 2 charstring for one and for two
// masters.  The input is split at 0xFF 0xFF 0xFF 0xFF marks: the first
// piece is the charstring, the following ones alternate between local and
// global subroutines (numbered from -107, the bias of a small INDEX).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kip/engine/postscript/cff_reader.h"
#include "support/marked_pieces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::vector<uint8_t>> pieces = kip::fuzz::MarkedPieces(data, size);
  std::vector<std::vector<uint8_t>> local, global;
  for (size_t k = 1; k < pieces.size() && k <= 64; ++k) (k % 2 ? local : global).push_back(pieces[k]);
  for (int masters : {1, 2}) {
    eng::CFF_READER reader;
    reader.SetMasters(masters);
    reader.SetLocalSubrs(0, local);
    reader.SetGlobalSubrs(global);
    const double widths[16] = {500, 600};
    reader.SetWidths(0, widths, widths);
    eng::GLYPH glyph(masters);
    glyph.hints = new eng::GLYPHHINTS(masters);
    reader.RunGlyphCharstring(&glyph, pieces[0].data(), pieces[0].size());
    if (glyph.Masters() != masters) __builtin_trap();
    reader.RunProgram(pieces[0].data(), pieces[0].size());
  }
  return 0;
}
