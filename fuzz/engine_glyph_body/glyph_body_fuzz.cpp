// Fuzzes the glyph body and its neighbours.  Byte 0 picks the reader; the
// rest is the stream.  No read may leave the data (ASan) or allocate from a
// count the bytes cannot describe, and whatever a reader accepts must
// write, read and write again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/engine/glyph.h"
#include "kip/engine/glyph_body.h"
#include "kip/engine/hint_records.h"
#include "kip/engine/memory.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<uint8_t> Bytes(const eng::BYTESTREAM& s) { return {s.Data(), s.Data() + s.Tell()}; }

template <typename Write>
std::vector<uint8_t> Written(Write write) {
  eng::BYTESTREAM s;
  s.Allocate(64);
  s.SetGrowable(true);
  write(&s);
  return Bytes(s);
}

// Written once, read back, written again: the same bytes.
template <typename T, typename Write, typename Read>
void Stable(const T& first, Write write, Read read) {
  const std::vector<uint8_t> a = Written([&](eng::BYTESTREAM* s) { write(first, s); });
  eng::BYTESTREAM in;
  in.Attach(a.data(), static_cast<int>(a.size()));
  T second(1);
  Check(read(&second, &in));
  const std::vector<uint8_t> b = Written([&](eng::BYTESTREAM* s) { write(second, s); });
  Check(a == b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  eng::BYTESTREAM s;
  s.Attach(data + 1, static_cast<int>(size - 1));
  try {
    switch (data[0] % 5) {
      case 0: {
        eng::GLYPH g(1);
        if (eng::ReadGlyphBody(&g, &s) != 1) return 0;
        Stable(
            g, [](const eng::GLYPH& x, eng::BYTESTREAM* o) { eng::WriteGlyphBody(&x, o); },
            [](eng::GLYPH* x, eng::BYTESTREAM* i) { return eng::ReadGlyphBody(x, i) == 1; });
        break;
      }
      case 1: {
        eng::GLYPHTTDATA d;
        if (!d.Load(&s)) return 0;
        const std::vector<uint8_t> a = Written([&](eng::BYTESTREAM* o) { d.Save(o); });
        eng::BYTESTREAM in;
        in.Attach(a.data(), static_cast<int>(a.size()));
        eng::GLYPHTTDATA e;
        Check(e.Load(&in));
        Check(a == Written([&](eng::BYTESTREAM* o) { e.Save(o); }));
        break;
      }
      case 2: {
        eng::GLYPH g(1);
        if (!g.LoadBitmaps(&s)) return 0;
        Stable(
            g, [](const eng::GLYPH& x, eng::BYTESTREAM* o) { x.SaveBitmaps(o); },
            [](eng::GLYPH* x, eng::BYTESTREAM* i) { return x->LoadBitmaps(i); });
        break;
      }
      case 3: {
        eng::GLYPH g(1);
        if (!g.LoadBackground(&s)) return 0;
        g.FitBackground(0, nullptr, 0, 700);
        break;
      }
      case 4: {
        eng::TTH_BASIC_INTERPRETER holder;
        holder.LoadProgram(data + 1, static_cast<int32_t>(size - 1), 3);
        int32_t length = 0;
        uint8_t* saved = holder.SaveProgram(&length);
        eng::TTH_BASIC_INTERPRETER again;
        again.LoadProgram(saved, length, 0);
        Check(again.commands.Count() == holder.commands.Count());
        eng::MemFree(saved);
        break;
      }
    }
  } catch (const eng::Error&) {
    // Refused allocations are the only engine failures a reader passes on.
  }
  return 0;
}
