// Feeds arbitrary bytes to the document reader and the model's checks of
// what it read.  A read may fail only with the document failures (4, -201)
// or a composite that refers to itself (11202); it must release everything
// it made.  The outlines of what was read are measured, cleaned up and
// corrected before it is written again.  A graph that was read must write
// again, and what it writes must read again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kip/model/clusters.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "support/document_filer.h"
#include "support/heap_input.h"

namespace {

using namespace kip;

Obj ReadDocument(Obj filer, const uint8_t* data, size_t size) {
  Obj heap = ObjectRetain(fuzzing::HeapWith(data, size));
  Obj root = nullptr;
  try {
    root = ModelReadDocument(filer, heap);
  } catch (const Failure& f) {
    // The document failures, and a component cycle found on reading.
    if (f.code() != kFailBadDocument && f.code() != kFailShortInput && f.code() != kFailSelfReference) std::abort();
  }
  ObjectRelease(heap);
  return root;
}

// Walks every outline character of the document's font: its box through
// references, clean-up, direction and contour order, and the measurement of
// its extremes into the statistics and zones read with it.
void WalkOutlines(Obj root) {
  if (!ObjectIsKindOf(root, kClass_KipDoc)) return;
  Obj chars = TagDictGet(TagDictGet(root, tag::font), tag::chars);
  if (!ObjectIsKindOf(chars, kClass_LODict)) return;
  Send<sel::LODictForAll_t>(
      chars,
      [](int32_t, Obj ch, intptr_t, Obj) {
        if (!ObjectIsKindOf(ch, kClass_OutlineCharacter)) return;
        FixRect box;
        CharGetBBox(ch, &box);
        Obj path = TagDictGet(ch, tag::path);
        if (!ObjectIsKindOf(path, kClass_CompPath)) return;
        Send<sel::PathCleanup_t>(path);
        PathCorrectDirection(path);
        PathBBoxCalc(path, &box);
        // Its extremes into the font's statistics and zones.
        CharMeasureZones(ch);
      },
      0, true);
  Obj font = TagDictGet(root, tag::font);
  for (int32_t t = 0; t <= kStatTypeCount + 1; ++t) FontClusterValue(font, t, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The model's classes (and with them the runtime's) before the filer.
  static const bool installed = (InstallModelClasses(), true);
  (void)installed;
  Obj filer = fuzzing::DocumentFiler();
  if (size > (1u << 20)) return 0;
  FailFrame frame;
  const size_t live = ObjectLiveCount();
  Obj root = ReadDocument(filer, data, size);
  if (root) {
    WalkOutlines(root);
    const std::string written = fuzzing::WrittenDocument(filer, root);
    ObjectRelease(root);
    Obj again = ReadDocument(filer, reinterpret_cast<const uint8_t*>(written.data()), written.size());
    if (!again) std::abort();  // the writer wrote what the reader refuses
    ObjectRelease(again);
  }
  if (ObjectLiveCount() != live) std::abort();  // a read left objects behind
  return 0;
}
