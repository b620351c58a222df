// The editor's menu bar reactions.
#include "kip/app/menu_receiver.h"

#include <algorithm>
#include <array>
#include <string>

#include "kip/app/menus.h"
#include "kip/app/resources.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"

namespace kip {

// Keeps the menu bar in step with the open windows, the two palettes and the undo state.
// InstallMenuFactReceiver asks the blackboard for a few facts, and each one arrives in
// ReceiveFact, which sets checks and enabled states at once but only flags the window list as
// stale. MenuUpdateWindowList later rebuilds that list and stores the window handles in menu
// order. MenuWinActivate and MenuWindowOrder read that same stored order, so they reflect the last
// rebuild and not a fact heard since.
KIP_SELECTOR(MenuReceiver, 859, void(Obj, Obj, Obj))

namespace {

constexpr int kDisabledWithoutDocuments[] = {
    30,  40,  41,  50,  60,  100, 650, 670, 660, 680, 685, 770, 775, 780, 781, 782, 785, 80,
    120, 130, 140, 150, 160, 170, 190, 200, 180, 210, 215, 220, 230, 690, 700, 250, 260, 274,
    290, 271, 295, 272, 300, 270, 280, 310, 320, 330, 340, 350, 360, 370, 790, 800, 810, 820,
    380, 420, 410, 390, 400, 405, 430, 440, 450, 470, 520, 522, 500, 490, 460, 465, 480, 510,
    530, 540, 550, 560, 570, 575, 584, 585, 576, 580, 590, 600, 610, 630, 620, 940, 945, 946,
    950, 640, 830, 840, 850, 860, 880, 890, 900, 910, 915, 920, 2000};
constexpr int kEnabledWithoutDocuments[] = {760, 10, 20, 990, 991, 70, 452, 454, 110};
// Not the reverse of kDisabledWithoutDocuments: 40 and 120, for instance, are switched off there
// but not on here, so opening a document leaves them as they were.
constexpr int kEnabledWithDocuments[] = {760, 10,  20,  70,  30,  90,  100, 650, 670, 685, 50,  775, 780,
                                         781, 782, 785, 80,  210, 215, 270, 280, 350, 370, 405, 640, 570,
                                         575, 530, 540, 550, 560, 584, 452, 454, 910, 915, 110, 940, 945, 946, 2000};

// Indexed by command number minus 1001, so the order is fixed: 1001 reads the first entry and 1022
// the last.
constexpr std::array<const char*, 22> kToolCommandNames = {
    "Dizezevo tool", "Knife tool",  "Add basic shape", "Add point",      "Change offset",
    "Change path direction", "Change point type", "Move guideline", "Move hint",
    "Change hint direction", "Line", "Eraser", "Marquee", "Pencil", "Recalc bitmap", "Move",
    "Flip", "Rotation", "Scale", "Skew", "Change kerning", "Move"};

void Enable(MMenu& menu, const int* numbers, size_t count, bool on) {
  for (size_t i = 0; i < count; ++i) menu.SetEnable(numbers[i], on);
}

// Falls back to the key itself, so a missing string shows the English text and not a blank label.
std::string Localized(std::string_view key) {
  std::string text = LocStringUtf8("", key);
  return text.empty() ? std::string(key) : text;
}

// The receiver object on the blackboard and the menu it drives.
struct FactReceiver {
  Obj object = nullptr;
  MMenu* menu = nullptr;
  MinimizedCounter counter = nullptr;
  // Interned once and kept, so that every later install can request the same facts again.
  std::vector<Obj> names;
};
FactReceiver& Receiver() {
  static FactReceiver* r = new FactReceiver;  // lives until exit
  return *r;
}

constexpr const char* kMenuFacts[] = {"ToolWinVisible", "LayerWinVisible", "WindowList", "MDIChildMinimized",
                                      "MainWindow"};
constexpr int kWindowListElement = 640;

// The Window menu's list: window handles in menu order, the rebuild flag,
// and whether any "WindowList" fact was heard.
struct WindowListState {
  // Handles and not objects: readers look each one up when they need it and skip those that give
  // null.
  std::vector<uint32_t> order;
  // Several facts between two updates cost one rebuild, since they only set this flag again.
  bool rebuild = false;
  bool active = false;
};
WindowListState& WindowList() {
  static WindowListState* s = new WindowListState;  // lives until exit
  return *s;
}

// A null window, or one not in the stored order, leaves the present check mark alone. Before a
// pending rebuild this searches the old order, which is why the rebuild marks the window again.
void MarkMainWindow(MMenu& menu, Obj window) {
  if (!window) return;
  const std::vector<uint32_t>& order = WindowList().order;
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == ObjectHandle(window)) {
      menu.SetValue(kWindowListElement, static_cast<int>(i));
      return;
    }
}

// Compares by identity, which relies on a text having a single interned name. The null test keeps
// a null name from matching a lookup that finds nothing.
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
    // A null list counts as no windows and so takes the path without documents.
    MenuEnableDocumentItems(*menu, value ? Send<sel::MListSize_t>(value) : 0);
    WindowList().active = true;
    WindowList().rebuild = true;
    menu->NeedsUpdate();
  } else if (IsName(name, "MainWindow")) {
    MarkMainWindow(*menu, value);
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
  // A null menu detaches the receiver: its requests stay, but ReceiveFact returns early until a
  // menu is installed again.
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

void MenuUpdateWindowList(MMenu& menu) {
  WindowListState& state = WindowList();
  if (!state.rebuild) return;
  // Cleared before the work, so that a fact heard during the rebuild is kept for the next call.
  state.rebuild = false;
  static Obj listName = InternMName("WindowList");
  static Obj mainName = InternMName("MainWindow");
  Obj list = PeekFact(listName);
  std::vector<Obj> windows;
  if (list && ObjectIsKindOf(list, kClass_MList))
    for (int32_t i = 0, n = MListSize(list); i < n; ++i)
      if (Obj w = MListAt(list, i)) windows.push_back(w);
  std::stable_sort(windows.begin(), windows.end(),
                   [](Obj a, Obj b) { return Send<sel::_Compare_t>(a, b) < 0; });
  state.order.clear();
  for (Obj w : windows) state.order.push_back(ObjectHandle(w));
  // Items follow the windows: extra ones go, missing ones are added.
  while (menu.GetItemCount(kWindowListElement) > static_cast<int>(windows.size()))
    menu.DeleteItem(kWindowListElement, menu.GetItemCount(kWindowListElement) - 1);
  // InsertItem answers -1 when the element or its popup is missing. The count would then never
  // grow, and the break is what ends the loop.
  while (menu.GetItemCount(kWindowListElement) < static_cast<int>(windows.size()))
    if (menu.InsertItem(kWindowListElement, menu.GetItemCount(kWindowListElement), " ", true) < 0) break;
  for (size_t k = 0; k < windows.size(); ++k) {
    const std::string title = Send<sel::MWinGetTitle_t>(windows[k]);
    if (!title.empty()) menu.SetText(kWindowListElement, static_cast<int>(k), title + " ");
  }
  SetFactRouting(true);
  // 0xFFFF means no item is checked. It is set first so that a main window outside the list leaves
  // no stale mark on another title.
  menu.SetValue(kWindowListElement, 0xFFFF);
  MarkMainWindow(menu, PeekFact(mainName));
}

bool MenuWindowListActive() { return WindowList().active; }

// Handles that no longer resolve are left out, so the result can be shorter than the menu and its
// indexes need not match item positions.
std::vector<Obj> MenuWindowOrder() {
  std::vector<Obj> out;
  for (uint32_t h : WindowList().order)
    if (Obj w = ObjectFromHandle(h)) out.push_back(w);
  return out;
}

void MenuWinActivate(MMenu& menu) {
  const int value = menu.GetValue(kWindowListElement);
  const std::vector<uint32_t>& order = WindowList().order;
  // Also turns away 0xFFFF, the value of a list with nothing checked.
  if (value < 0 || value >= static_cast<int>(order.size())) return;
  if (Obj w = ObjectFromHandle(order[static_cast<size_t>(value)])) Send<sel::MWinOrderFront_t>(w);
}

// Strings count from 1 and items from 0, so string 3 becomes item 2. The first empty string ends
// the list; clearing the buffer on each turn keeps an old text from being read twice.
void VNMenuInsStrMenu(MMenu& menu, int element, const char* listName) {
  for (int n = 1;; ++n) {
    char text[256] = {};
    ResListString(text, sizeof text, listName, n);
    if (text[0] == '\0') break;
    menu.InsertItem(element, n - 1, text, false);
  }
}

// Only a mode of -1 or 0xFFFF enables; any other, 1 included, disables. A 0xFFFF among the numbers
// ends the list early.
void MenuEnableItems(MMenu& menu, int mode, std::initializer_list<int> numbers) {
  for (int n : numbers) {
    if (n == 0xFFFF) break;
    menu.SetEnable(n, mode == -1 || mode == 0xFFFF);
  }
}

void AddFactReceiver(const char* fact, Obj receiver, Selector selector) {
  // The name stays interned for the request's life.
  BBRequestAdd(AppBaseBlackBoard(), InternMName(fact), receiver, selector);
}

void RemoveFactReceiver(const char* fact, Obj receiver) {
  // Looks the name up without interning it, as a name that does not exist can have no request.
  if (Obj name = Send<sel::FindMName_t>(kClass_MName, fact)) BBRequestRemove(AppBaseBlackBoard(), name, receiver);
}

std::string_view UndoCommandName(int n) {
  if (n >= 1001 && n <= 1022) return kToolCommandNames[static_cast<size_t>(n - 1001)];
  // Moving the vertical metric lines has no menu item of its own.
  if (n == 577) return "Change vertical metrics";
  return {};
}

// Builds the whole label. With untranslated strings, n = 1004 and the undo item give "Undo Add
// point", a tab and "Ctrl+Z", while n = 0 gives "Can't Undo" and disables the item.
void MenuSetUndoRedo(MMenu& menu, int n, int item) {
  const bool redo = item != kUndoItem;
  std::string text = Localized(n != 0 ? (redo ? "Redo" : "Undo") : (redo ? "Can't Redo" : "Can't Undo"));
  if (n != 0) {
    std::string name;
    // The menu text is used only when n is the first number of its element, because item 0 is the
    // one read.
    if (n < 1000 && menu.GetElement(n) == n) {
      name = MenuItemActionName(menu.GetText(n, 0));
    } else if (!UndoCommandName(n).empty()) {
      name = Localized(UndoCommandName(n));
    }
    text += " " + name;
  }
  text += "\t" + Localized(redo ? "Ctrl+Y" : "Ctrl+Z");
  menu.SetText(redo ? kRedoItem : kUndoItem, 0, text);
  // The item is enabled exactly when it names a command to undo or redo.
  menu.SetEnable(redo ? kRedoItem : kUndoItem, n != 0);
}

static std::vector<int>& Greyed() {
  static std::vector<int> items;
  return items;
}

// Takes effect the next time the document state is applied, not at once.
void SetGreyedCommands(std::vector<int> items) { Greyed() = std::move(items); }

void MenuSetNoDocuments(MMenu& menu) {
  MenuSetUndoRedo(menu, 0, kUndoItem);
  MenuSetUndoRedo(menu, 0, kRedoItem);
  Enable(menu, kDisabledWithoutDocuments, std::size(kDisabledWithoutDocuments), false);
  Enable(menu, kEnabledWithoutDocuments, std::size(kEnabledWithoutDocuments), true);
  // Must come last: the tables above may have just enabled the same numbers.
  for (int n : Greyed()) menu.SetEnable(n, false);
}

int MenuEnableDocumentItems(MMenu& menu, int windowCount) {
  if (windowCount <= 0) {
    MenuSetNoDocuments(menu);
    return 0;
  }
  Enable(menu, kEnabledWithDocuments, std::size(kEnabledWithDocuments), true);
  for (int n : Greyed()) menu.SetEnable(n, false);
  return windowCount;
}

void MenuPaletteShown(MMenu& menu, int item, bool shown) { menu.SetValue(item, shown ? 1 : 0); }

// With 1 of 3 windows minimized all four items are on; with 3 of 3 only 950 is, and with no
// windows none.
void MenuMinimizedChanged(MMenu& menu, int minimized, int windows) {
  menu.SetEnable(950, minimized > 0);
  for (int n : {940, 945, 946}) menu.SetEnable(n, minimized < windows);
}

}  // namespace kip
