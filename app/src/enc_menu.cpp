// The Element > Encoding list over the registry's listed encodings.
#include "kip/app/enc_menu.h"

#include "kip/app/menus.h"
#include "kip/encodings/encoding_menu.h"

namespace kip {

namespace {
constexpr int32_t kFirstEncodingItem = 4;  // after Custom, Original and the separator
}

void BuildEncodingMenu(MMenu& menu) {
  menu.DeleteAll(kEncodingMenuElement);
  int index = 0;
  for (const auto& [id, name] : EncodingMenuNumbering()) menu.InsertItem(kEncodingMenuElement, index++, name, true);
}

int32_t ChosenEncodingId(const MMenu& menu) {
  const int index = menu.GetValue(kEncodingMenuElement);
  if (index < 0 || index >= menu.GetItemCount(kEncodingMenuElement)) return -1;
  return EncodingIdForItem(index + kFirstEncodingItem);
}

void InstallEncodingMenu() { MMenu::SetListBuilder(kEncodingMenuElement, [](MMenu& menu) { BuildEncodingMenu(menu); }); }

}  // namespace kip
