// The document filer the document targets share, and a read that fails
// only in the ways a document may fail.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace kip::fuzzing {

// A filer for "Kip4" documents over the runtime's stored classes, made once.
inline Obj DocumentFiler() {
  static Obj filer = [] {
    InstallSerialization();
    InstallHashDictClasses();
    InstallListClasses();
    InstallStringClasses();
    InstallTagDictClass();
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
  return filer;
}

// Runs a read; answers the root (retained) or null after a failure, which
// must be one of the document failures (4, -201).
inline Obj ReadDocumentWith(const std::function<Obj()>& read) {
  Obj root = nullptr;
  try {
    root = read();
  } catch (const Failure& f) {
    if (f.code() != kFailBadDocument && f.code() != kFailShortInput) std::abort();
  }
  return root;
}

// The bytes of the document that the filer writes for root.
inline std::string WrittenDocument(Obj filer, Obj root) {
  Obj out = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  Send<sel::FilerWrite_t>(filer, root, out);
  std::string written(reinterpret_cast<const char*>(HeapStreamBytes(out)),
                      static_cast<size_t>(HeapStreamSize(out)));
  ObjectRelease(out);
  return written;
}

}  // namespace kip::fuzzing
