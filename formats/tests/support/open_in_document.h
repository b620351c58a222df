// Opening a font file as File > Open does, into a new document of its own,
// for the tests that open real fonts and generate them.
#pragma once

#include <string>

#include "kip/formats/font_files.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/stream.h"

namespace kip::testing {

// The new document (retained: the caller releases it), the font the open
// made in it, and the open's failure if it failed.
struct OpenedInDocument {
  Obj doc = nullptr;
  Obj font = nullptr;
  CaughtFailure failure;
};

inline OpenedInDocument OpenInNewDocument(const std::string& path) {
  OpenedInDocument o;
  o.doc = ObjectRetain(NewDocumentWithNewFont());
  Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr));
  o.failure = CatchFailure([&] { o.font = FontRW::FontOpen(o.doc, file); });
  ObjectRelease(file);
  return o;
}

}  // namespace kip::testing
