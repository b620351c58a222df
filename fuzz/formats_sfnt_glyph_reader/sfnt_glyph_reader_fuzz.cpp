// Feeds arbitrary bytes to the stand-alone glyph reader: open (the first
// two bytes choose a wanted collection member name or none), walk every
// code up to 0x10000 that has a glyph with both curve forms, read the
// metrics, names and tables.  Failures may only be the format failure.
#include <cstdint>
#include <string>

#include "kip/formats/sfnt_glyph_reader.h"
#include "kip/formats/truetype.h"
#include "kip/runtime/failure.h"
#include "support/check.h"

namespace {

using namespace kip;

void Move(Fixed, Fixed, void*) {}
void Line(Fixed, Fixed, void*) {}
void Close(void*) {}
void Cubic(Fixed, Fixed, Fixed, Fixed, Fixed, Fixed, void*) {}
void Quad(Fixed, Fixed, Fixed, Fixed, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  FailFrame frame;
  SfntGlyphReader r;
  if (data[0] & 1) r.wantedName = "Noto Sans CJK JP";
  const CaughtFailure open = CatchFailure([&] { SfntReaderOpen(&r, data + 2, size - 2, nullptr, 0, 1000 << 16, 0); });
  fuzzing::Check(!open.failed || open.code == kFailUnknownFormat);
  if (open.failed) return 0;
  const SfntDrawRoutines both{&Move, &Line, &Close, &Cubic, &Quad};
  int walked = 0;
  for (int32_t code = 0; code <= 0xFFFF && walked < 300; ++code) {
    if (SfntReaderCodeToGlyph(&r, code) == 0) continue;
    ++walked;
    const CaughtFailure f = CatchFailure([&] {
      SfntReaderWalkGlyph(&r, code, both, nullptr);
      Fixed v;
      FixRect box;
      SfntReaderAdvance(&r, code, &v);
      SfntReaderSideBearing(&r, code, &v);
      SfntReaderBounds(&r, code, &box);
    });
    fuzzing::Check(!f.failed || f.code == kFailUnknownFormat);
  }
  char text[64];
  SfntReaderGetName(&r, 0x7FFF, 0x7FFF, 0x7FFF, 4, sizeof text, text);
  SfntReaderGetName(&r, 1, 0, 0, 1, 3, text);
  uint8_t buffer[64];
  const int32_t length = SfntReaderTableLength(&r, SfntTag("cvt "));
  if (length > 0 && length <= 64) SfntReaderReadTable(&r, SfntTag("cvt "), 0, 0, buffer);
  SfntReaderClose(&r);
  return 0;
}
