// Fuzzes the Coverage, ClassDef and ValueRecord readers.  The first byte
// chooses the font the references resolve against (none, or 300 named
// glyphs) and the second the reader; the rest is the table.  A read either
// succeeds or throws an engine error; a failed read leaves the list empty;
// a successful one holds at most 65,536 references, each within the font
// (or beyond it by name "_<index>"), and never past glyph 65,535.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kip/engine/font/font.h"
#include "kip/engine/opentype/ot_coverage.h"
#include "support/check.h"

using kip::fuzzing::Check;

namespace {

eng::FONT* NamedFont() {
  static eng::FONT* font = [] {
    auto* f = new eng::FONT(0);
    for (int i = 0; i < 300; ++i) {
      auto* g = new eng::GLYPH(1);
      char name[16];
      std::snprintf(name, sizeof name, "g%d", i);
      g->SetName(name, 0);
      f->AppendGlyph(g);
    }
    return f;
  }();
  return font;
}

void CheckRefs(const eng::DYNARRAY<eng::OT_GLYPHREF>& refs, eng::FONT* font) {
  Check(refs.Count() <= eng::OT_COVERAGE::kMaxReferences);
  for (int i = 0; i < refs.Count(); ++i) {
    const eng::OT_GLYPHREF* r = refs.At(i);
    Check(std::memchr(r->name, 0, sizeof r->name) != nullptr);
    if (font != nullptr && r->glyphIndex >= font->GlyphCount()) Check(r->name[0] == '_');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  eng::FONT* font = (data[0] & 1) ? NamedFont() : nullptr;
  const int reader = data[1] % 3;
  eng::OT_BUFFER b(data + 2, static_cast<uint32_t>(size - 2));
  try {
    if (reader == 0) {
      eng::OT_COVERAGE c;
      try {
        c.Read(b, 0, font);
      } catch (const eng::Error&) {
        Check(c.Count() == 0);
        throw;
      }
      CheckRefs(c.glyphs, font);
    } else if (reader == 1) {
      eng::OT_CLASSDEFINITION d;
      try {
        d.Read(b, 0, font);
      } catch (const eng::Error&) {
        Check(d.Count() == 0);
        throw;
      }
      Check(d.classes.Count() == d.Count());
      CheckRefs(d.glyphs, font);
    } else {
      // A format word, then records of that format until the data ends.
      const uint32_t format = b.ReadU16();
      eng::OT_VALUE v;
      for (int i = 0; i < 64 && b.Remaining() >= eng::OT_VALUE::Size(format) && eng::OT_VALUE::Size(format) > 0; ++i)
        v.Read(b, eng::NO_SEEK, format);
    }
  } catch (const eng::Error& e) {
    Check(e.code() == eng::kErrBufferOverrun || e.code() == eng::kErrFormat || e.code() == eng::kErrRange);
  }
  return 0;
}
