// Feeds arbitrary bytes to the document reader and the model's checks of
// what it read.  A read may fail only with the document failures (4, -201)
// or a composite that refers to itself (11202); it must release everything
// it made.  The outlines of what was read are measured, cleaned up and
// corrected before it is written again.  A graph that was read must write
// again, and what it writes must read again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace {

using namespace kip;

Obj HeapOf(const uint8_t* data, size_t size) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  auto n = static_cast<int32_t>(size);
  if (n > 0) StreamWrite(heap, &n, data);
  Send<sel::MStreamSetPosition_t>(heap, 0);
  return heap;
}

// Reads a document; answers the root (retained) or null after a failure,
// which must be one of the document failures.
Obj ReadDocument(Obj filer, const uint8_t* data, size_t size) {
  Obj heap = HeapOf(data, size);
  Obj root = nullptr;
  try {
    root = ModelReadDocument(filer, heap);
  } catch (const Failure& f) {
    if (f.code() != kFailBadDocument && f.code() != kFailShortInput && f.code() != kFailSelfReference) std::abort();
  }
  ObjectRelease(heap);
  return root;
}

// Walks every outline character of the document's font: its box through
// references, clean-up, direction and contour order.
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
      },
      0, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Obj filer = [] {
    InstallModelClasses();
    // The name pool keeps a bucket for each of the 71 name hashes once one
    // was used: made here, so that the count of live objects stays put.
    for (int b = 1; b <= 71; ++b) {
      const char text[2] = {static_cast<char>(b), 0};
      ObjectRelease(InternMName(text));
    }
    Obj f = NewObjectFilter(nullptr);
    Send<sel::FilerSetSignature_t>(f, "Kip4");
    return f;
  }();
  if (size > (1u << 20)) return 0;
  FailFrame frame;
  const size_t live = ObjectLiveCount();
  Obj root = ReadDocument(filer, data, size);
  if (root) {
    WalkOutlines(root);
    Obj out = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    Send<sel::FilerWrite_t>(filer, root, out);
    const std::string written(reinterpret_cast<const char*>(HeapStreamBytes(out)),
                              static_cast<size_t>(HeapStreamSize(out)));
    ObjectRelease(out);
    ObjectRelease(root);
    Obj again = ReadDocument(filer, reinterpret_cast<const uint8_t*>(written.data()), written.size());
    if (!again) std::abort();  // the writer wrote what the reader refuses
    ObjectRelease(again);
  }
  if (ObjectLiveCount() != live) std::abort();  // a read left objects behind
  return 0;
}
