// Fuzzes the glyph sub-record readers.  Byte 0 picks the reader, byte 1 the
// master count handed to readers that take one; the rest is the stream.  No
// read may leave the data (ASan), no list may grow beyond what the bytes can
// describe, and whatever a reader accepts must save, load and save again to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kip/engine/blend_ops.h"
#include "kip/engine/glyph_layout.h"
#include "kip/engine/memory.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<uint8_t> Bytes(const eng::BYTESTREAM& s) { return {s.Data(), s.Data() + s.Tell()}; }

void SaveBlock(const eng::MMDATA& d, eng::BYTESTREAM* s) {
  eng::SaveLayoutData(d, s);
  eng::SaveAnchorFlags(d, s);
  eng::SaveAnchorPositions(d, 16, s);
}

bool LoadBlock(eng::MMDATA* d, eng::BYTESTREAM* s) {
  return eng::LoadLayoutData(d, s) && eng::LoadAnchorFlags(d, s) && eng::LoadAnchorPositions(d, s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int reader = data[0] % 7;
  const int masters = data[1] % 18;  // 16 and 17 included: 0 and 17 must be refused
  std::vector<uint8_t> copy(data + 2, data + size);
  eng::BYTESTREAM in;
  in.Attach(copy.empty() ? nullptr : copy.data(), static_cast<int>(copy.size()));
  eng::BYTESTREAM out(64);
  out.SetGrowable(true);
  eng::BYTESTREAM again(64);
  again.SetGrowable(true);

  try {
    switch (reader) {
      case 0: {
        eng::MMDATA d;
        if (!LoadBlock(&d, &in)) break;
        Check(d.anchorList.Count() <= static_cast<int>(copy.size()));
        SaveBlock(d, &out);
        eng::BYTESTREAM back;
        const auto first = Bytes(out);
        back.Attach(first.data(), static_cast<int>(first.size()));
        eng::MMDATA d2;
        Check(LoadBlock(&d2, &back));
        SaveBlock(d2, &again);
        Check(Bytes(again) == first);
        eng::MMDATA d3(d2);  // copies own their arrays
        eng::SetCaretCount(&d3, data[1] % 8, 1000);
        break;
      }
      case 1: {
        eng::COMPONENT c;
        const bool ok = eng::LoadComponent(&c, masters, &in);
        Check(!(masters == 0 || masters > 16) || !ok);
        break;
      }
      case 2: {
        eng::NAMEDPOINT p;
        const bool ok = eng::LoadNamedPoint(&p, masters, &in);
        Check(!(masters == 0 || masters > 16) || !ok);
        if (p.name != nullptr) Check(std::strlen(p.name) <= 1023);
        eng::MemFree(p.name);
        break;
      }
      case 3: {
        eng::BLENDVECTOR b;
        if (eng::LoadBlend(&b, &in)) Check(b.masters >= 1 && b.masters <= 16);
        break;
      }
      case 5: {
        if (masters == 0 || masters > 16) break;
        eng::GLYPHHINTS h(masters);
        h.Load(&in);
        h.LoadLinks(&in);
        Check(h.Horizontal().Count() <= static_cast<int>(copy.size()));
        {  // whatever the record holds saves, loads and saves to the same bytes
          h.Save(&out);
          const auto first = Bytes(out);
          eng::BYTESTREAM back;
          back.Attach(first.data(), static_cast<int>(first.size()));
          eng::GLYPHHINTS h2(masters);
          Check(h2.Load(&back));
          h2.Save(&again);
          Check(Bytes(again) == first);
        }
        h.Overlaps(nullptr);
        break;
      }
      case 6: {
        if (masters == 0 || masters > 16) break;
        eng::GLYPHSTEMS g(masters);
        g.Load(&in);
        g.LoadNames(&in);
        Check(g.HorizontalNames().Count() <= eng::GLYPHSTEMS::kMaxGuideNameIndex);
        eng::GLYPHSTEMS copyOf(1);
        copyOf.Assign(&g);
        break;
      }
      case 4: {
        eng::DYNARRAY<eng::POINTTRIPLE> list;
        if (eng::GetPointData(copy.data(), static_cast<int32_t>(copy.size()), &list)) {
          Check(list.Count() <= static_cast<int>(copy.size()));
        }
        break;
      }
    }
  } catch (const eng::Error&) {
    // Only refused memory may surface here.
  }
  return 0;
}
