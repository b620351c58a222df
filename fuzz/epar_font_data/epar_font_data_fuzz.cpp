// Text under a font's "EPAR" tag to the licence abstract and back: no
// crash; what reads stores back and reads again to the same sections; a
// failure to store is only the refusal of a document the table cannot
// hold, and leaves the tag as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kip/epar/document.h"
#include "kip/formats/epar_font_data.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  if (size > (1u << 17)) return 0;
  static const bool ready = [] {
    FailFrame frame;
    InstallModelClasses();
    return true;
  }();
  (void)ready;
  FailFrame frame;
  Obj font = ObjectRetain(Send<sel::New_t>(kClass_TagDict));
  const std::string text(reinterpret_cast<const char*>(data), size);
  TagDictPutPSString(font, tag::EPAR, 0, text.c_str());
  epar::SmartPtr<epar::Document> doc = LoadEPARDocumentRaw(font);
  if (!doc) std::abort();
  const uint32_t sections = doc->CountAllSections();
  try {
    StoreEPARDocumentRaw(font, doc.Get());
    if (LoadEPARDocumentRaw(font)->CountAllSections() != sections) std::abort();
    if ((sections == 0) == TagDictKnown(font, tag::EPAR)) std::abort();
  } catch (const Failure& f) {
    if (f.code() != kFailBadDocument) std::abort();
  }
  ObjectRelease(font);
  return 0;
}
