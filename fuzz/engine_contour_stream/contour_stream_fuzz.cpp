// Fuzzes the contour stream reader.  The input is read as a contour stream;
// a stream that is refused must leave the contour empty.  A contour that is
// accepted must be sound: its nodes fill exactly the bytes it uses, every
// node is of a known kind, and it can be walked (through the render filter
// into the bar iterator), its flags recomputed, reversed, and saved: saving,
// loading and saving again gives the same nodes and the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/contour.h"
#include "kip/engine/contour_iterator.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<uint8_t> Bytes(const eng::CONTOUR& c) {
  if (c.Buffer() == nullptr) return {};
  return {c.Buffer(), c.Buffer() + c.Used()};
}

std::vector<uint8_t> Saved(const eng::CONTOUR& c) {
  eng::BYTESTREAM s;
  s.Allocate(256);
  s.SetGrowable(true);
  c.SaveToStream(&s);
  Check(!s.Failed());
  return {s.Data(), s.Data() + s.Tell()};
}

bool Load(eng::CONTOUR* c, const std::vector<uint8_t>& bytes) {
  eng::BYTESTREAM s;
  s.Attach(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()));
  return c->LoadFromStream(&s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // The reader works on its own copy so that ASan sees reads past the end.
  const std::vector<uint8_t> input(data, data + size);
  eng::CONTOUR c(1);
  if (!Load(&c, input)) {
    Check(c.Count() == 0 && c.Used() == 0 && c.Buffer() == nullptr && c.Error() == eng::kContourSound);
    return 0;
  }
  Check(c.Masters() >= 1 && c.Masters() <= eng::kMaxMasters);
  uint32_t used = 0;
  for (int i = 0; i < c.Count(); ++i) {
    const eng::NODE* n = c.GetNode(i);
    Check(n != nullptr && eng::NODE::IsKnownType(n->header));
    Check(reinterpret_cast<const uint8_t*>(n) == c.Buffer() + used);
    used += static_cast<uint32_t>(n->Size(c.Masters()));
  }
  Check(used == c.Used());

  // Saving, loading and saving again: the same nodes, the same bytes.
  const std::vector<uint8_t> first = Saved(c);
  eng::CONTOUR back(2);
  Check(Load(&back, first));
  Check(back.Masters() == c.Masters() && Bytes(back) == Bytes(c));
  Check(Saved(back) == first);

  // Walks over every master, flags, reversal.
  for (int m = 0; m < c.Masters(); ++m) {
    eng::BAR_ITERATOR bar(static_cast<int32_t>(size % 200) - 100);
    eng::RENDER_CONTOUR_ITERATOR render(&bar);
    c.Iterate(&render, m);
    Check(!bar.Crossed() || bar.min <= bar.max);
  }
  c.MarkSmoothNodes(0);
  c.UpdateSmoothFlag(0, static_cast<int>(size) % (c.Count() + 1));
  std::vector<int> map(static_cast<size_t>(c.Count()) + 1);
  c.ReverseContours(map.data());
  for (int i = 0; i + 1 < static_cast<int>(map.size()); ++i) Check(map[static_cast<size_t>(i)] < c.Count());
  c.ReverseContours(nullptr);
  return 0;
}
