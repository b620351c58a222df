// Feeds arbitrary bytes to the document reader and the model's checks of
// what it read.  A read may fail only with the document failures (4, -201);
// it must release everything it made.  A graph that was read must write
// again, and what it writes must read again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kip/model/model.h"
#include "support/document_filer.h"
#include "support/heap_input.h"

namespace {

using namespace kip;

Obj ReadDocument(Obj filer, const uint8_t* data, size_t size) {
  Obj heap = ObjectRetain(fuzzing::HeapWith(data, size));
  Obj root = fuzzing::ReadDocumentWith([&] { return ModelReadDocument(filer, heap); });
  ObjectRelease(heap);
  return root;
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
    const std::string written = fuzzing::WrittenDocument(filer, root);
    ObjectRelease(root);
    Obj again = ReadDocument(filer, reinterpret_cast<const uint8_t*>(written.data()), written.size());
    if (!again) std::abort();  // the writer wrote what the reader refuses
    ObjectRelease(again);
  }
  if (ObjectLiveCount() != live) std::abort();  // a read left objects behind
  return 0;
}
