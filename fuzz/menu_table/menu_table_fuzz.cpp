// Feeds bytes to the "MML3" reader; a table it accepts is loaded as menu
// elements (no Qt menus) and exercised; the same bytes are parsed as a menu
// description.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kip/app/menus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto records = kip::ReadMml3(bytes)) {
    kip::MMenu menu(nullptr, *records);
    for (const kip::Mml3Record& r : *records) {
      menu.GetElement(r.element);
      menu.SetValue(r.element, r.count);
      menu.SetEnable(r.element, r.kind & 1);
      menu.Execute(menu.CommandForIdentifier(r.element));
      menu.InsertItem(r.element, r.count, "x", false);
      menu.DeleteAll(r.element);
      if (r.kind & 2) menu.DeleteElement(r.element);
    }
    menu.Update();
    if (kip::WriteMml3(*records) != bytes) __builtin_trap();
  }
  kip::ParseMenuDescription(bytes);
  return 0;
}
