// Fuzzes the node-flag streams that follow a contour: the input is a contour
// stream, then the node marks (LoadBits8And9) and the selection
// (LoadSelection), read on one stream as they are stored.  The flag readers
// must stay inside the data (ASan), change only the header bits they own,
// and what they read must save and read back to the same nodes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/contour.h"
#include "support/check.h"

namespace {

using kip::fuzzing::Check;

constexpr uint16_t kFlagBits = eng::kNodeMark8 | eng::kNodeMark9 | eng::kNodeSelected;

std::vector<uint16_t> Headers(const eng::CONTOUR& c) {
  std::vector<uint16_t> h;
  for (int i = 0; i < c.Count(); ++i) h.push_back(c.GetNode(i)->header);
  return h;
}

std::vector<uint8_t> NodeBytes(const eng::CONTOUR& c) {
  if (c.Buffer() == nullptr) return {};
  return {c.Buffer(), c.Buffer() + c.Used()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // The reader works on its own copy so that ASan sees reads past the end.
  const std::vector<uint8_t> input(data, data + size);
  eng::BYTESTREAM in;
  in.Attach(input.empty() ? nullptr : input.data(), static_cast<int>(input.size()));
  eng::CONTOUR c(1);
  if (!c.LoadFromStream(&in)) return 0;
  const std::vector<uint16_t> loaded = Headers(c);
  const int marks = c.LoadBits8And9(&in);
  const int selection = c.LoadSelection(&in);
  Check(marks == 0 || marks == 1);
  Check(selection == 0 || selection == 1);
  const std::vector<uint16_t> flagged = Headers(c);
  for (size_t i = 0; i < loaded.size(); ++i) {
    Check((loaded[i] & kFlagBits) == 0);  // not stored in the contour stream
    Check((flagged[i] & ~kFlagBits) == loaded[i]);
  }

  // Saved with its flags and read back: the same nodes, the same flags.
  eng::BYTESTREAM out;
  out.Allocate(64);
  out.SetGrowable(true);
  c.SaveToStream(&out);
  Check(c.SaveBits8And9(&out) == 1 && c.SaveSelection(&out) == 1);
  Check(!out.Failed());
  const std::vector<uint8_t> saved(out.Data(), out.Data() + out.Tell());
  eng::BYTESTREAM again;
  again.Attach(saved.data(), static_cast<int>(saved.size()));
  eng::CONTOUR back(2);
  Check(back.LoadFromStream(&again));
  Check(back.LoadBits8And9(&again) == 1 && back.LoadSelection(&again) == 1);
  Check(again.Remaining() == 0);
  Check(NodeBytes(back) == NodeBytes(c));
  return 0;
}
