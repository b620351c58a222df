// Interprets arbitrary bytes as a plain Type 1 charstring (lenIV 0) for one
// and for four masters.  The input is split at 0xFF 0xFF 0xFF 0xFF marks:
// the first piece is the charstring, the following ones subroutines 0, 1,
// ... (the flex and hint-replacement conventions rely on them).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kip/engine/postscript/t1reader.h"
#include "support/marked_pieces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::vector<uint8_t>> pieces = kip::fuzz::MarkedPieces(data, size);
  static const uint8_t kNothing[1] = {0};
  for (int masters : {1, 4}) {
    eng::TTF_FILE_RAM stream(const_cast<uint8_t*>(kNothing), 1);
    eng::T1READER reader(&stream);
    reader.SetLenIV(0);
    for (size_t k = 1; k < pieces.size() && k <= 64; ++k) {
      reader.SetSubr(static_cast<int>(k - 1), pieces[k].data(), static_cast<int64_t>(pieces[k].size()));
    }
    eng::GLYPH* glyph = nullptr;
    const int ok = reader.BuildGlyph(pieces[0].data(), static_cast<int64_t>(pieces[0].size()), 0, masters, &glyph);
    std::unique_ptr<eng::GLYPH> owned(glyph);
    if ((ok != 0) != (glyph != nullptr)) __builtin_trap();
    if (glyph != nullptr && glyph->Masters() != masters) __builtin_trap();
  }
  return 0;
}
