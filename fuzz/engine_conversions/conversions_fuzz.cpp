// Fuzzes the outline conversions and the node edits on any contour the
// stream reader accepts: every master is converted cubic to quadratic and
// quadratic to cubic into new contours, whose index maps must hold one entry
// per source node plus two, each -1 or an output node; the multiple-master
// conversion runs on every curve; the compatibility test, closing-line and
// small-contour edits and range scaling must leave a walkable contour.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/contour.h"
#include "kip/engine/simple_iterator.h"
#include "kip/engine/to_curves.h"
#include "kip/engine/to_splines.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

template <typename Converter>
void Convert(const eng::CONTOUR& c, int master) {
  eng::CONTOUR out(1);
  eng::SIMPLE_ITERATOR sink(&out);
  Converter it(&sink, &c);
  c.Iterate(&it, master);
  Check(it.IndexMapSize() == c.Count() + 2);
  for (int i = 0; i < c.Count(); ++i) Check(it.IndexMap()[i] >= -1 && it.IndexMap()[i] <= out.Count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::vector<uint8_t> input(data, data + size);
  eng::BYTESTREAM s;
  s.Attach(input.empty() ? nullptr : input.data(), static_cast<int>(input.size()));
  eng::CONTOUR c(1);
  if (!c.LoadFromStream(&s)) return 0;
  const int masters = c.Masters();
  for (int m = 0; m < masters; ++m) {
    try {
      Convert<eng::TO_SPLINES_ITERATOR>(c, m);
      Convert<eng::TO_CURVES_ITERATOR>(c, m);
    } catch (const eng::Error&) {
      // A run too long for the point list, or no memory: reported, not a fault.
    }
  }
  eng::CONTOUR mm(masters);
  eng::TO_BSPLINE_MM receiver(&mm);
  for (int i = 1; i < c.Count(); ++i) {
    const eng::NODE* n = c.GetNode(i);
    if (!n->IsCurve()) continue;
    eng::CURVE curves[eng::kMaxMasters];
    for (int m = 0; m < masters; ++m) {
      auto at = [&](const eng::NODE* node, int k) { return eng::IPOINT::FromSPOINT(*node->PointAt(masters, m, k)); };
      curves[m] = eng::CURVE(at(c.GetNode(i - 1), 0), at(n, 1), at(n, 2), at(n, 0));
    }
    eng::TO_SPLINES_HELPER::ConvertMM(&receiver, curves, masters);
  }
  eng::CONTOUR copy(&c);
  Check(copy.IsCompatible(&c, 1) == (c.HasQuadraticPoints() ? (c.Count() == 0 ? 1 : 0) : 1));
  copy.IsCompatible(&c, 3);
  copy.RemoveClosingLines();
  copy.CloseSubpathsWithLines();
  copy.RemoveReturnSegments();
  copy.RemoveSmallSubpaths(0, static_cast<int>(size % 50));
  copy.ScalePoints(-1, 1.5, static_cast<int>(size % 3), -1);
  copy.DeleteNodes(static_cast<int>(size % 5), 2);
  copy.InsertNodes(&c, static_cast<int>(size % 4), 0, 3);
  eng::CONTOUR out(1);
  eng::SIMPLE_ITERATOR sink(&out);
  copy.Iterate(&sink, 0);
  return 0;
}
