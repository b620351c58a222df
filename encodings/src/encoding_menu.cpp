// Encoding popups and the encoding menu over the registry.
#include "kip/encodings/encoding_menu.h"

#include <array>

#include "kip/model/encoding.h"

namespace kip {
namespace {

// Popup and menu share one table: items[id] holds the item number of an encoding id, and -1 means
// the id has no item. Both numbering functions rewrite it whole, so the lookups answer for the one
// that ran last.
struct MenuState {
  std::array<int32_t, kEncodingSlotCount> items;
  std::string popupText;
  bool popupBuilt = false;
  MenuState() { items.fill(-1); }
};

MenuState& State() {
  static MenuState state;
  return state;
}

std::string NameOf(int32_t id) {
  char buffer[256] = {};
  if (!EncodingGetNameText(id, buffer)) return {};
  return buffer;
}

// The listed ids in order, bounded by the registry.
std::vector<int32_t> ListedIds() {
  std::vector<int32_t> out;
  const int32_t n = std::min(EncodingSlotsInUse(), kEncodingSlotCount);
  for (int32_t id = 0; id < n; ++id)
    if (EncodingIsListed(id)) out.push_back(id);
  return out;
}

// Runs after the numbering loops, so the two fixed ids keep items 1 and 2 whatever the loop gave
// them. The loops start at 4.
void FixedItems(MenuState& s) {
  s.items[kCustomEncodingItemId] = 1;
  s.items[kOriginalEncodingItemId] = 2;
}

}  // namespace

bool EncodingIsListed(int32_t id) {
  // The range test comes first because NameOf() and the flags are asked for by id. Bit 0 of the
  // flags marks a listed encoding, but one without a name still stays out.
  if (id < 0 || id >= kEncodingSlotCount || id >= EncodingSlotsInUse()) return false;
  return (EncodingGetFlags(id) & 1) != 0 && !NameOf(id).empty();
}

void BuildEncodingPopupText() {
  MenuState& s = State();
  if (s.popupBuilt) return;
  const std::vector<int32_t> ids = ListedIds();
  std::string text;
  if (!ids.empty()) {
    int32_t group = EncodingGetGroup(ids.front());
    bool sinceSeparator = false;
    for (int32_t id : ids) {
      if (EncodingGetGroup(id) != group) {
        // Goes in between two groups, so neither the first nor the last entry is a separator.
        if (sinceSeparator) text += "%-%|";
        sinceSeparator = false;
        group = EncodingGetGroup(id);
      }
      text += NameOf(id);
      text += '|';
      sinceSeparator = true;
    }
  }
  s.popupText = std::move(text);
  s.popupBuilt = true;
}

const std::string& EncodingPopupText() { return State().popupText; }

// Clearing the flag matters as much as the text: BuildEncodingPopupText() returns early while it
// is set.
void FreeEncodingPopupText() {
  State().popupText.clear();
  State().popupBuilt = false;
}

// Walks the ids in the same order as BuildEncodingPopupText(), counting separators too. Two ids of
// one group and one of the next get items 4, 5 and 7, as the separator takes 6.
void EncodingPopupNumbering() {
  MenuState& s = State();
  s.items.fill(-1);
  const std::vector<int32_t> ids = ListedIds();
  int32_t group = ids.empty() ? 0 : EncodingGetGroup(ids.front());
  int32_t counter = 3;
  for (int32_t id : ids) {
    if (EncodingGetGroup(id) != group) {
      group = EncodingGetGroup(id);
      ++counter;  // the separator's item
    }
    s.items[id] = ++counter;
  }
  FixedItems(s);
}

int16_t EncodingIdForItem(int32_t item) {
  const MenuState& s = State();
  for (int32_t id = 0; id < kEncodingSlotCount; ++id)
    if (s.items[id] == item) return static_cast<int16_t>(id);
  return -1;
}

int32_t ItemForEncodingId(int32_t id) {
  if (id < 0 || id >= kEncodingSlotCount) return -1;
  return State().items[id];
}

// Numbers without gaps, since the returned list has no separators: three listed ids get 4, 5 and 6
// even across groups.
std::vector<std::pair<int32_t, std::string>> EncodingMenuNumbering() {
  MenuState& s = State();
  s.items.fill(-1);
  std::vector<std::pair<int32_t, std::string>> out;
  int32_t counter = 3;
  for (int32_t id : ListedIds()) {
    out.emplace_back(id, NameOf(id));
    s.items[id] = ++counter;
  }
  FixedItems(s);
  return out;
}

}  // namespace kip
