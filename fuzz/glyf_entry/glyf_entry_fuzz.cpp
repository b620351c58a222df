// Feeds arbitrary bytes to the 'glyf' entry reader: the first two bytes give
// the glyph count that component indexes must stay below, the rest is the
// entry.  A read may fail only with -201 (malformed) or -1 (short); it must
// release what it made.  An entry that was read is written again and must
// read again to the same glyph; a simple glyph goes on through a character
// and back into a glyph (clean-up and the quadratic conversion on hostile
// coordinates).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kip/model/glyph_forms.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/serialize.h"
#include "support/check.h"
#include "support/heap_input.h"

namespace {

using namespace kip;

Obj ReadEntry(const uint8_t* data, size_t size, TrueTypeState* state) {
  Obj heap = ObjectRetain(fuzzing::HeapWith(data, size));
  state->entryEnd = static_cast<int32_t>(size);
  Obj g = nullptr;
  try {
    g = ObjectRetain(ReadGlyphEntry(heap, state));
  } catch (const Failure& f) {
    fuzzing::Check(f.code() == kFailShortInput || f.code() == kFailEndOfInput);
  }
  ObjectRelease(heap);
  return g;
}

std::vector<uint8_t> Written(Obj glyph) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  Send<sel::WriteObject_t>(glyph, heap);
  std::vector<uint8_t> out(HeapStreamBytes(heap), HeapStreamBytes(heap) + HeapStreamSize(heap));
  ObjectRelease(heap);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (InstallModelClasses(), true);
  (void)installed;
  if (size < 2 || size > (1u << 16)) return 0;
  // Characters read in font units are held at the internal em of 125.
  EmScaleSetPair(125 << 16, 1000 << 16);
  FailFrame frame;
  const size_t live = ObjectLiveCount();
  {
    TrueTypeState state;
    state.glyphCount = static_cast<uint16_t>(data[0] << 8 | data[1]);
    Obj g = ReadEntry(data + 2, size - 2, &state);
    if (g) {
      const std::vector<uint8_t> bytes = Written(g);
      if (GlyphContourCount(g) != 0 || ObjectIsKindOf(g, kClass_CompGlyph)) {
        Obj again = ReadEntry(bytes.data(), bytes.size(), &state);
        fuzzing::Check(again != nullptr);
        fuzzing::Check(ObjectGetClass(again) == ObjectGetClass(g));
        ObjectRelease(again);
      }
      if (ObjectIsKindOf(g, kClass_BasicGlyph)) {
        const CaughtFailure f = CatchFailure([&] {
          Obj ch = ObjectRetain(Send<sel::GlyphToChar_t>(g, &state));
          Send<sel::Scale_t>(TagDictGet(ch, tag::path), 0x2000, 0x2000);
          TrueTypeState w;
          Obj back = Send<sel::CharToGlyph_t>(kClass_BasicGlyph, ch, &w);
          if (back) ObjectRelease(ObjectRetain(back));
          ObjectRelease(ch);
        });
        // Only a glyph whose points the format cannot hold again may fail.
        fuzzing::Check(!f.failed || f.code == kFailOutOfRange);
      }
      ObjectRelease(g);
    }
  }
  fuzzing::Check(ObjectLiveCount() == live);
  return 0;
}
