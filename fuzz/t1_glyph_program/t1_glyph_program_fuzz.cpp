// Decodes arbitrary bytes as glyph programs.  The input is split at
// 0xFF 0xFF 0xFF 0xFF marks: the first piece is the program, the others
// subroutines 0, 1, ...
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kip/model/model.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"
#include "support/marked_pieces.h"

// Decodes one input under eight option sets, so the same program and subroutines meet each listed
// version, lenIV, master count and absolute setting. A run passes when it yields a character or
// raises a Failure coded 1000 to 1011; a Failure with another code aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  if (size > (1u << 16)) return 0;
  // Built on the first input that passes the size limit, then shared by later ones, hence the
  // retain with no release.
  static Obj font = [] {
    InstallModelClasses();
    InstallFontReadClasses();
    return ObjectRetain(NewFontOf(kClass_OutlineFont, "", 800, 200, 1000, 256));
  }();
  const std::vector<std::vector<uint8_t>> pieces = kip::fuzz::MarkedPieces(data, size);
  std::vector<std::string> subrs;
  // Piece k becomes subroutine k - 1, up to 64 of them.
  for (size_t k = 1; k < pieces.size() && k <= 64; ++k) subrs.emplace_back(pieces[k].begin(), pieces[k].end());
  // MarkedPieces returns at least one piece, so empty input gives an empty program.
  const std::string program(pieces[0].begin(), pieces[0].end());
  struct Run {
    int32_t version, lenIV, masters;
    bool absolute;
  } runs[] = {{5, -1, 0, false}, {5, 4, 0, false}, {5, -1, 2, false}, {1, 0, 0, false},
              {2, 0, 0, false},  {3, 0, 0, false}, {4, 0, 0, false},  {4, 0, 0, true}};
  for (const Run& r : runs) {
    GlyphProgramOptions options;
    options.version = r.version;
    options.lenIV = r.lenIV;
    options.masters = r.masters;
    options.absolute = r.absolute;
    // The weights sum to 0x10000, split one quarter to three quarters.
    options.weights[0] = 0x4000;
    options.weights[1] = 0xC000;
    options.subrs = subrs.data();
    options.subrCount = static_cast<int32_t>(subrs.size());
    FailFrame frame;
    try {
      Obj ch = ObjectRetain(DecodeGlyphProgram(program, 65, font, options));
      ObjectRelease(ch);
    } catch (const Failure& f) {
      if (f.code() < 1000 || f.code() > 1011) std::abort();
    }
  }
  return 0;
}
