// The editor's menu bar reactions.
#include "kip/app/menu_receiver.h"

#include <array>
#include <string>

#include "kip/app/menus.h"
#include "kip/app/resources.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"

namespace kip {

KIP_SELECTOR(MenuReceiver, 859, void(Obj, Obj, Obj))

namespace {

constexpr int kDisabledWithoutDocuments[] = {
    30,  40,  41,  50,  60,  100, 650, 670, 660, 680, 685, 770, 775, 780, 781, 782, 785, 80,
    120, 130, 140, 150, 160, 170, 190, 200, 180, 210, 215, 220, 230, 690, 700, 250, 260, 274,
    290, 271, 295, 272, 300, 270, 280, 310, 320, 330, 340, 350, 360, 370, 790, 800, 810, 820,
    380, 420, 410, 390, 400, 405, 430, 440, 450, 470, 520, 522, 500, 490, 460, 465, 480, 510,
    530, 540, 550, 560, 570, 575, 584, 585, 576, 580, 590, 600, 610, 630, 620, 940, 945, 946,
    950, 640, 830, 840, 850, 860, 880, 890, 900, 910, 915, 920};
constexpr int kEnabledWithoutDocuments[] = {760, 10, 20, 990, 991, 70, 452, 454, 110};
constexpr int kEnabledWithDocuments[] = {760, 10,  20,  70,  30,  90,  100, 650, 670, 685, 50,  775, 780,
                                         781, 782, 785, 80,  210, 215, 270, 280, 350, 370, 405, 640, 570,
                                         575, 530, 540, 550, 560, 584, 452, 454, 910, 915, 110, 940, 945, 946};

constexpr std::array<const char*, 22> kToolCommandNames = {
    "Dizezevo tool", "Knife tool",  "Add basic shape", "Add point",      "Change offset",
    "Change path direction", "Change point type", "Move guideline", "Move hint",
    "Change hint direction", "Line", "Eraser", "Marquee", "Pencil", "Recalc bitmap", "Move",
    "Flip", "Rotation", "Scale", "Skew", "Change kerning", "Move"};

void Enable(MMenu& menu, const int* numbers, size_t count, bool on) {
  for (size_t i = 0; i < count; ++i) menu.SetEnable(numbers[i], on);
}

std::string Localized(std::string_view key) {
  std::string text = LocStringUtf8("", key);
  return text.empty() ? std::string(key) : text;
}

// The receiver object on the blackboard and the menu it drives.
struct FactReceiver {
  Obj object = nullptr;
  MMenu* menu = nullptr;
  MinimizedCounter counter = nullptr;
  std::vector<Obj> names;
};
FactReceiver& Receiver() {
  static FactReceiver* r = new FactReceiver;  // lives until exit
  return *r;
}

constexpr const char* kMenuFacts[] = {"ToolWinVisible", "LayerWinVisible", "WindowList", "MDIChildMinimized"};

bool IsName(Obj name, const char* text) {
  return name != nullptr && name == Send<sel::FindMName_t>(kClass_MName, text);
}

void ReceiveFact(Obj, Obj name, Obj value) {
  MMenu* menu = Receiver().menu;
  if (!menu) return;
  if (IsName(name, "ToolWinVisible")) {
    MenuPaletteShown(*menu, 630, IsName(value, "Yes"));
  } else if (IsName(name, "LayerWinVisible")) {
    MenuPaletteShown(*menu, 620, IsName(value, "Yes"));
  } else if (IsName(name, "WindowList")) {
    MenuEnableDocumentItems(*menu, value ? Send<sel::MListSize_t>(value) : 0);
  } else if (IsName(name, "MDIChildMinimized") && Receiver().counter) {
    int windows = 0;
    const int minimized = Receiver().counter(&windows);
    MenuMinimizedChanged(*menu, minimized, windows);
  }
}

}  // namespace

void InstallMenuFactReceiver(MMenu* menu, MinimizedCounter counter) {
  FactReceiver& r = Receiver();
  r.menu = menu;
  r.counter = counter;
  if (!menu) return;
  if (!r.object) {
    InstallBlackBoardClasses();
    SetMethod<sel::MenuReceiver_t>(kClass_VNMenu, &ReceiveFact);
    r.object = ObjectNew(kClass_VNMenu, 0);
    for (const char* fact : kMenuFacts) r.names.push_back(InternMName(fact));
  }
  // Again each time: the base blackboard may have been made anew.
  for (Obj name : r.names) BBRequestAdd(AppBaseBlackBoard(), name, r.object, sel::MenuReceiver);
}

std::string_view UndoCommandName(int n) {
  if (n >= 1001 && n <= 1022) return kToolCommandNames[static_cast<size_t>(n - 1001)];
  return {};
}

void MenuSetUndoRedo(MMenu& menu, int n, int item) {
  const bool redo = item != kUndoItem;
  std::string text = Localized(n != 0 ? (redo ? "Redo" : "Undo") : (redo ? "Can't Redo" : "Can't Undo"));
  if (n != 0) {
    std::string name;
    if (n < 1000) {
      name = menu.GetElement(n) == n ? menu.GetText(n, 0) : std::string();
      name = name.substr(0, name.find('\t'));
    } else if (!UndoCommandName(n).empty()) {
      name = Localized(UndoCommandName(n));
    }
    text += " " + name;
  }
  text += "\t" + Localized(redo ? "Ctrl+Y" : "Ctrl+Z");
  menu.SetText(redo ? kRedoItem : kUndoItem, 0, text);
}

void MenuSetNoDocuments(MMenu& menu) {
  MenuSetUndoRedo(menu, 0, kUndoItem);
  MenuSetUndoRedo(menu, 0, kRedoItem);
  Enable(menu, kDisabledWithoutDocuments, std::size(kDisabledWithoutDocuments), false);
  Enable(menu, kEnabledWithoutDocuments, std::size(kEnabledWithoutDocuments), true);
}

int MenuEnableDocumentItems(MMenu& menu, int windowCount) {
  if (windowCount <= 0) {
    MenuSetNoDocuments(menu);
    return 0;
  }
  Enable(menu, kEnabledWithDocuments, std::size(kEnabledWithDocuments), true);
  return windowCount;
}

void MenuPaletteShown(MMenu& menu, int item, bool shown) { menu.SetValue(item, shown ? 1 : 0); }

void MenuMinimizedChanged(MMenu& menu, int minimized, int windows) {
  menu.SetEnable(950, minimized > 0);
  for (int n : {940, 945, 946}) menu.SetEnable(n, minimized < windows);
}

}  // namespace kip
