// Loads the input as a language list into a register of its own.  Every
// language kept has an id other than 0 and a first name, is found by its id
// and its first name (unless a later line took them over), and no more are
// kept than the input has lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kip/app/locales.h"
#include "support/check.h"

using kip::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  kip::Locales::Storage storage;
  storage.LoadText(text);
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  Check(storage.count() <= lines);
  for (size_t i = 0; i < storage.count(); ++i) {
    const uint32_t id = storage.idAt(i);
    Check(id != 0);
    const kip::Locales::Language* language = storage.find(id);
    Check(language != nullptr && language->id() == id && !language->firstName().empty());
    Check(language->firstName().size() < kip::Locales::Storage::kMaxLine);
    Check(storage.idForName(language->firstName()) != 0);
  }
  Check(storage.idAt(storage.count()) == 0);
  return 0;
}
