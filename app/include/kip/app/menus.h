// Menus: the menu bar built from its authored description, described as
// numbered elements by an "MML3" table, with each element's state (enabled,
// checked value, selected list item, item count) pushed into the Qt menus and
// a chosen item turned into an action.
//
// "MML3" table: 8-byte records of four big-endian 16-bit fields (element
// number, kind 0-5, menu number, count); kind 0 only takes positions, 1 is a
// command, 2 a check item, 3 a list, 4 a three-state item, 5 a submenu whose
// count is the menu number of the popup.  Positions are QMenu::actions()
// indices (separators count); a "%fake%" list item is a hidden action.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMenuBar;
class QMenu;
class QWidget;
class QAction;

namespace kip {

struct Mml3Record {
  uint16_t element = 0, kind = 0, menu = 0, count = 0;
  bool operator==(const Mml3Record&) const = default;
};

// Reads a table; a size that is not a multiple of 8 or a kind above 5 is
// refused (nullopt, with the reason in *error).
std::optional<std::vector<Mml3Record>> ReadMml3(std::string_view bytes, std::string* error = nullptr);
std::string WriteMml3(const std::vector<Mml3Record>& records);

// The authored description of the menu bar (resources/menus/menubar.txt, compiled in as MENU/1).
struct MenuItemDesc {
  enum Kind { kCommand, kCheck, kList, kSeparator, kSubmenu } kind = kCommand;
  int number = 0;
  std::string text;                 // shortcut after a tab
  bool checked = false;             // check items
  std::vector<std::string> items;   // fixed items of a list
  std::vector<MenuItemDesc> children;  // submenu items
};
struct MenuDesc {
  std::string title;
  std::vector<MenuItemDesc> items;
};
std::vector<MenuDesc> ParseMenuDescription(std::string_view text, std::string* error = nullptr);
// The compiled-in description.
std::vector<MenuDesc> MenuBarDescription();
// The element table of a description: the bar's menus are 1 to 9, submenus
// are numbered from 10 in order of appearance.
std::vector<Mml3Record> Mml3FromDescription(const std::vector<MenuDesc>& menus);
// Fills a menu bar from a description.
void BuildMenuBar(QMenuBar* bar, const std::vector<MenuDesc>& menus);

struct MenuElement {
  using Proc = void (*)(int element, intptr_t data);
  Proc proc = nullptr;
  intptr_t data = 0;
  QMenu* submenu = nullptr;       // kind 5
  std::string action;             // selector name; empty: "MRespStdMsg"
  uint16_t number = 0;
  uint16_t count = 0;             // kind 5: the submenu's menu number
  uint16_t value = 0;
  uint8_t flags = 0;              // bit 0 dirty, bit 1 enabled
  uint8_t kind = 0;
  uint8_t menu = 0;
  uint8_t position = 0;
};

class MMenu {
 public:
  enum : uint32_t { kRedraw = 1u << 31, kNeedsUpdate = 1u << 30, kUpdateAll = 1u << 29 };
  // What choosing an element performs: (selector, element number).  The
  // application installs the route to its responders.
  using PerformRoutine = std::function<void(const std::string& selector, int element)>;

  // Loads the elements from a table over a built menu bar (bar may be null:
  // then no menu has a handle and only the element states are kept).
  MMenu(QMenuBar* bar, const std::vector<Mml3Record>& records);
  // The active menu that goes leaves no menu active.
  ~MMenu();
  MMenu(const MMenu&) = delete;
  MMenu& operator=(const MMenu&) = delete;

  void SetPerformRoutine(PerformRoutine routine) { perform_ = std::move(routine); }
  void BecomeActive();
  void NeedsUpdate() { flags_ |= kNeedsUpdate; }
  uint32_t Flags() const { return flags_; }

  // Element queries: 0 (or -1) for a missing element.
  int GetElement(int identifier) const;
  int GetItemByElement(int element) const;
  int GetItemCount(int element) const;
  int GetValue(int element) const;
  bool IsEnabled(int element) const;
  const std::vector<MenuElement>& Elements() const { return elements_; }

  void SetAction(int element, std::string selector);
  void SetProc(int element, MenuElement::Proc proc, intptr_t data);
  void SetEnable(int element, bool on);
  void SetValue(int element, int value);
  void SetModal(bool on);
  void Update();
  // Performs a command: low 16 bits the identifier, high 16 bits the item's
  // position in its menu.
  void Execute(uint32_t command);
  // The command an accelerator's identifier makes: the element that covers
  // it and the item's position (the identifier alone when none covers it).
  uint32_t CommandForIdentifier(int identifier) const;

  int InsertItem(int element, int index, const std::string& text, bool asIs);
  void DeleteItem(int element, int index);
  void DeleteAll(int element);
  void SetText(int element, int index, const std::string& text);
  std::string GetText(int element, int index) const;
  int FindElementNamed(int submenuElement, const std::string& text) const;
  // Adds an element with one item after `position` of a submenu's popup
  // (a list element starts with no item).  Raises -108 for kind 5 or a
  // negative position; nothing for a missing submenu or popup.
  void InsertElement(int submenuElement, int position, const std::string& text, int number, int kind);
  // Removes an element and its item; a submenu element takes the elements
  // that lie in its popup with it.
  void DeleteElement(int element);

  // Before a popup opens: the builder of each list element it holds (the
  // recent-files list, element 991; the encoding menu, element 2000) fills
  // that list.  Answers whether one did.
  using RecentBuilder = std::function<void(MMenu& menu)>;
  static void SetRecentBuilder(RecentBuilder builder);
  static void SetListBuilder(int element, RecentBuilder builder);
  bool CheckRecentList(QMenu* popup);

  // The popup of a menu number (null for the bar or an unknown number).
  QMenu* MenuOf(int menuNumber) const;

 private:
  MenuElement* Find(int element);
  const MenuElement* Find(int element) const;
  QWidget* Handle(const MenuElement& e) const;
  void Shift(int menu, int from, int by, const MenuElement* except);
  void UpdateItems(int menuNumber, QWidget* handle);

  QMenuBar* bar_;
  uint32_t flags_ = 0;
  int16_t modal_ = 0;
  std::vector<MenuElement> elements_;
  PerformRoutine perform_;
};

// The menu that receives commands (null when none).
MMenu* ActiveMenu();
// The editing commands a dialog's text fields use: Cut, Copy, Clear and
// Select All, enabled in the main menu while a described dialog runs.
inline constexpr int kDialogEditCommands[] = {140, 150, 170, 210};

// The selectors the menu bar's commands send (112 bindings; six of them
// have no item in the menu bar).
struct MenuBinding {
  int command;
  const char* selector;
};
const std::vector<MenuBinding>& MenuBindings();

// The accelerator table: 83 entries of (key sequence, command identifier).
struct Accelerator {
  const char* keys;
  int command;
};
const std::vector<Accelerator>& AcceleratorTable();

}  // namespace kip
