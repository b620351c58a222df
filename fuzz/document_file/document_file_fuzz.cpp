// Writes the input to a file and reads it as a document through the file
// stream.  The read may fail only with the document failures (4, -201), and
// must agree with a read of the same bytes from memory: both fail, or both
// give a graph that writes the same document.  Nothing may be left behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/document_filer.h"
#include "support/heap_input.h"
#include "kip/testing/temp_folder.h"

namespace {

using namespace kip;

// One file per process, in a folder the process made, so that parallel
// fuzzing jobs do not share it and no link laid in its place is followed.
const std::string& InputPath() {
  static const std::string path = [] {
    const std::string folder = kip::testing::MakeTempFolder("kip-document-file-fuzz-");
    if (folder.empty()) std::abort();
    return folder + "/input.kip";
  }();
  return path;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Obj filer = fuzzing::DocumentFiler();
  if (size > (1u << 20)) return 0;
  const std::string& path = InputPath();
  if (!WriteFile(path, data, size)) std::abort();
  FailFrame frame;
  const size_t live = ObjectLiveCount();
  Obj fromFile = fuzzing::ReadDocumentWith([&] { return FilerReadFile(filer, path); });
  Obj heap = ObjectRetain(fuzzing::HeapWith(data, size));
  Obj fromMemory = fuzzing::ReadDocumentWith([&] { return Send<sel::FilerRead_t>(filer, heap); });
  ObjectRelease(heap);
  std::remove(path.c_str());
  if ((fromFile == nullptr) != (fromMemory == nullptr)) std::abort();  // the two streams disagree
  if (fromFile) {
    if (fuzzing::WrittenDocument(filer, fromFile) != fuzzing::WrittenDocument(filer, fromMemory)) std::abort();
    ObjectRelease(fromFile);
    ObjectRelease(fromMemory);
  }
  if (ObjectLiveCount() != live) std::abort();  // a read left objects behind
  return 0;
}
