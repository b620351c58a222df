// A store under a font's "EPAR" tag, built from the input, to the licence
// abstract and back: no crash; what reads stores back and reads again to
// the same sections, keys, values, numbers and texts.
//
// The input is a list of records: one byte picks the dictionary (1 to 4;
// 5 and above put an object of the wrong class there), then an identifier
// byte, a 32-bit number and, for texts, a language byte and a
// length-prefixed text (NUL bytes and bad UTF-8 included).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kip/epar/document.h"
#include "kip/formats/epar_font_data.h"
#include "kip/model/model.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"

namespace {

using namespace kip;

struct Input {
  const uint8_t* p;
  size_t n;
  bool Has(size_t k) const { return n >= k; }
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int32_t Long() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return static_cast<int32_t>(v);
  }
};

void Put(Obj dict, int32_t key, Obj value) {
  Obj held = ObjectRetain(value);
  LODictPut(dict, key, held);
  ObjectRelease(held);
}

bool SameSections(const epar::SmartPtr<epar::Document>& a, const epar::SmartPtr<epar::Document>& b) {
  const auto& x = a->AllSections();
  const auto& y = b->AllSections();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i]->Key() != y[i]->Key() || x[i]->GetValue() != y[i]->GetValue() || x[i]->GetNumber() != y[i]->GetNumber())
      return false;
    if (x[i]->Strings().size() != y[i]->Strings().size()) return false;
    for (const auto& [language, text] : x[i]->Strings()) {
      auto other = y[i]->GetString(language);
      if (!other || !text->Equals(other)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const bool ready = [] {
    FailFrame frame;
    InstallModelClasses();
    return true;
  }();
  (void)ready;
  FailFrame frame;
  Obj font = ObjectRetain(Send<sel::New_t>(kClass_TagDict));
  Input in{data, size};
  // The first byte chooses a store with or without its dictionaries.
  Obj store = in.Byte() & 1 ? Send<sel::New_t>(kClass_LODict) : NewEPARStore();
  TagDictPutObj(font, tag::EPAR, kTagPutAdopt, store);
  while (in.Has(6)) {
    const uint8_t which = in.Byte();
    const int32_t id = in.Byte();
    const int32_t number = in.Long();
    const int32_t entry = which % 8;
    if (entry == 0 || entry > 4) {
      Put(store, entry == 0 ? 1 : entry % 4 + 1, NewMStringValue("wrong class"));
      continue;
    }
    if (!LODictKnown(store, entry)) Put(store, entry, Send<sel::New_t>(entry == 4 ? kClass_LODict : kClass_LLDict));
    Obj dict = LODictGet(store, entry);
    if (entry < 4) {
      if (ObjectIsKindOf(dict, kClass_LLDict)) LLDictPut(dict, id, number);
      continue;
    }
    if (!ObjectIsKindOf(dict, kClass_LODict)) continue;
    const int32_t language = in.Byte() * 7;
    const size_t length = std::min<size_t>(in.Byte(), in.n);
    const std::string text(reinterpret_cast<const char*>(in.p), length);
    in.p += length;
    in.n -= length;
    if (!LODictKnown(dict, id)) Put(dict, id, which & 0x80 ? NewMStringValue("") : Send<sel::New_t>(kClass_LODict));
    Obj languages = LODictGet(dict, id);
    if (ObjectIsKindOf(languages, kClass_LODict)) Put(languages, language, NewMStringValue(text.c_str()));
  }
  auto doc = LoadEPARDocumentRaw(font);
  if (!doc) std::abort();
  StoreEPARDocument(doc, font);
  if ((doc->CountAllSections() == 0) == TagDictKnown(font, tag::EPAR)) std::abort();
  auto again = LoadEPARDocumentRaw(font);
  if (!SameSections(doc, again)) std::abort();
  ObjectRelease(font);
  return 0;
}
