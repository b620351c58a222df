// Menus: description, element table, element states and commands.
#include "kip/app/menus.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <map>

#include "kip/runtime/failure.h"

namespace kip {
namespace {

// Turns a text description into a Qt menu bar and a table of numbered elements, then keeps the two
// in step. The parsed description feeds both BuildMenuBar and Mml3FromDescription, and the MMenu
// constructor pairs records with actions purely by position, so the bar must be filled before it
// runs. Setting a value or an enabled state changes only the element and marks it; Update carries
// it to the actions. Inserting and deleting touch the actions at once and shift the positions of
// the elements behind. Execute takes a packed command back to its element and runs the handlers.
MMenu* gActive = nullptr;
constexpr int kRecentElement = 991;

// The builders of list elements filled as their popups open, by element.
std::vector<std::pair<int, MMenu::RecentBuilder>>& ListBuilders() {
  // One registry for all menus: the element number is looked up in whichever MMenu is checking its
  // popup.
  static std::vector<std::pair<int, MMenu::RecentBuilder>> builders;
  return builders;
}

// High byte first: the bytes 0x02 0x8A give 650.
uint16_t Be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

QList<QAction*> Actions(QWidget* w) { return w ? w->actions() : QList<QAction*>(); }

// Null for a position out of range, which insertAction reads as "append at the end".
QAction* ActionAt(QWidget* w, int position) {
  const QList<QAction*> a = Actions(w);
  return position >= 0 && position < a.size() ? a[position] : nullptr;
}

// Only a backslash followed by t is replaced; any other backslash, a last one included, stays in
// the text.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 't') {
      out += '\t';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Dropping a trailing carriage return lets files with CRLF line ends parse like the others.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits "WORD rest" at the first blank.
std::pair<std::string_view, std::string_view> Word(std::string_view s) {
  s = Trim(s);
  const size_t sp = s.find(' ');
  if (sp == std::string_view::npos) return {s, {}};
  return {s.substr(0, sp), Trim(s.substr(sp + 1))};
}

// Five digits at most, so the sum cannot overflow: 65535 passes, 65536 and 99999 do not. The
// output may already be changed when the answer is false.
bool Number(std::string_view s, int& out) {
  if (s.empty() || s.size() > 5) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return out <= 0xFFFF;
}

QString MenuText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- the table -----------------------------------------------------------------

std::optional<std::vector<Mml3Record>> ReadMml3(std::string_view bytes, std::string* error) {
  // One bad record refuses the whole table; the records read before it are not returned.
  auto fail = [&](const std::string& why) -> std::optional<std::vector<Mml3Record>> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (bytes.size() % 8 != 0) return fail("the table's size is not a multiple of 8");
  std::vector<Mml3Record> out;
  out.reserve(bytes.size() / 8);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    // The fields are element, kind, menu and count. The bytes 02 80 00 03 00 0A 00 00 are element
    // 640, kind 3 (a list), in menu 10, with no items yet.
    Mml3Record r{Be16(p + i), Be16(p + i + 2), Be16(p + i + 4), Be16(p + i + 6)};
    if (r.kind > 5) return fail("record " + std::to_string(i / 8) + " has kind " + std::to_string(r.kind));
    // An element keeps its menu number in one byte, so a larger one would be cut to a different
    // menu.
    if (r.menu > 255) return fail("record " + std::to_string(i / 8) + " names menu " + std::to_string(r.menu));
    out.push_back(r);
  }
  return out;
}

// Writes the layout ReadMml3 takes, eight bytes a record, without checking kind or menu.
std::string WriteMml3(const std::vector<Mml3Record>& records) {
  std::string out;
  for (const Mml3Record& r : records)
    for (uint16_t v : {r.element, r.kind, r.menu, r.count}) {
      out += static_cast<char>(v >> 8);
      out += static_cast<char>(v & 0xFF);
    }
  return out;
}

// ---- the description -----------------------------------------------------------------

std::vector<MenuDesc> ParseMenuDescription(std::string_view text, std::string* error) {
  std::vector<MenuDesc> menus;
  // The lists still open, innermost last; new items go to the last one. The pointers stay valid
  // because a list grows only while it is on top: its parent gets no items until "end" pops it,
  // and a new menu replaces the whole stack.
  std::vector<std::vector<MenuItemDesc>*> stack;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    // An empty result also comes from an empty text, so only the error string tells the two apart.
    return std::vector<MenuDesc>{};
  };
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Counted before blank lines and remarks are skipped, so that messages give the true line.
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    auto [word, rest] = Word(line);
    if (word == "menu") {
      menus.push_back({std::string(rest), {}});
      stack = {&menus.back().items};
      continue;
    }
    if (stack.empty()) return fail("an item before the first menu");
    std::vector<MenuItemDesc>& items = *stack.back();
    if (word == "-") {
      MenuItemDesc separator;
      separator.kind = MenuItemDesc::kSeparator;
      items.push_back(std::move(separator));
    } else if (word == "sub") {
      MenuItemDesc d;
      d.kind = MenuItemDesc::kSubmenu;
      d.text = Unescape(rest);
      items.push_back(std::move(d));
      stack.push_back(&items.back().children);
    } else if (word == "end") {
      // The bottom entry is the menu itself, which the next "menu" line or the end of the text
      // closes.
      if (stack.size() < 2) return fail("\"end\" without a submenu");
      stack.pop_back();
    } else if (word == "item" || word == "check" || word == "list") {
      auto [num, tail] = Word(rest);
      MenuItemDesc d;
      d.kind = word == "item" ? MenuItemDesc::kCommand
               : word == "check" ? MenuItemDesc::kCheck
                                 : MenuItemDesc::kList;
      // A plus before the number starts the item checked, as in "check +630 Tools". It is accepted
      // for commands and lists too, but FillMenu uses it for checks only.
      if (!num.empty() && num[0] == '+') {
        d.checked = true;
        num.remove_prefix(1);
      }
      if (!Number(num, d.number)) return fail("a bad command number");
      if (d.kind == MenuItemDesc::kList) {
        auto [count, texts] = Word(tail);
        int n = 0;
        if (!Number(count, n)) return fail("a bad list count");
        // "list 991 2 One|Two" passes the count test below. A trailing bar adds no item, so "One|"
        // counts as one, and "list 640 0" gives an empty list to be filled later.
        while (!texts.empty()) {
          const size_t bar = texts.find('|');
          d.items.push_back(Unescape(texts.substr(0, bar)));
          texts = bar == std::string_view::npos ? std::string_view() : texts.substr(bar + 1);
        }
        if (static_cast<int>(d.items.size()) != n) return fail("a list count differs from its items");
      } else {
        d.text = Unescape(tail);
      }
      items.push_back(std::move(d));
    } else {
      return fail("unknown word \"" + std::string(word) + "\"");
    }
  }
  if (stack.size() > 1) return fail("a submenu without \"end\"");
  return menus;
}

// Gives an empty list when the resource cannot be opened or parsed; the reason for a parse failure
// is not passed on.
std::vector<MenuDesc> MenuBarDescription() {
  QFile f(":/resources/MENU/1");
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  return ParseMenuDescription(std::string_view(bytes.constData(), bytes.size()));
}

// Numbers the popups and writes the bar's records first. For kind 5 the count field holds the
// popup's menu number, not a number of items. Two menus, the first with two submenus, give numbers
// 1, 2, 10 and 11. The bar must hold fewer than ten menus, or its numbers would meet those of the
// submenus.
std::vector<Mml3Record> Mml3FromDescription(const std::vector<MenuDesc>& menus) {
  std::vector<Mml3Record> out;
  for (size_t i = 0; i < menus.size(); ++i)
    out.push_back({0, 5, 0, static_cast<uint16_t>(i + 1)});
  // Menus in number order: the bar's 1..n, then submenus as they appear.
  std::vector<std::pair<int, const std::vector<MenuItemDesc>*>> queue;
  for (size_t i = 0; i < menus.size(); ++i) queue.push_back({static_cast<int>(i + 1), &menus[i].items});
  int nextMenu = 10;
  // Goes by index because submenus are appended while it runs. The inner loop walks the
  // description's own vector, so a growing queue does not disturb it. Going level by level puts
  // the record that opens a popup before the records inside it, as the MMenu constructor needs.
  for (size_t q = 0; q < queue.size(); ++q) {
    const uint16_t menu = static_cast<uint16_t>(queue[q].first);
    for (const MenuItemDesc& d : *queue[q].second) {
      switch (d.kind) {
        case MenuItemDesc::kSeparator: out.push_back({0, 0, menu, 1}); break;
        case MenuItemDesc::kCommand: out.push_back({static_cast<uint16_t>(d.number), 1, menu, 1}); break;
        case MenuItemDesc::kCheck: out.push_back({static_cast<uint16_t>(d.number), 2, menu, 1}); break;
        case MenuItemDesc::kList:
          // An empty list still gets a record, with count 0, so it has an element but takes up no
          // position.
          out.push_back({static_cast<uint16_t>(d.number), 3, menu, static_cast<uint16_t>(d.items.size())});
          break;
        case MenuItemDesc::kSubmenu:
          out.push_back({0, 5, menu, static_cast<uint16_t>(nextMenu)});
          queue.push_back({nextMenu++, &d.children});
          break;
      }
    }
  }
  return out;
}

namespace {
void FillMenu(QMenu* menu, const std::vector<MenuItemDesc>& items) {
  for (const MenuItemDesc& d : items) {
    switch (d.kind) {
      case MenuItemDesc::kSeparator: menu->addSeparator(); break;
      case MenuItemDesc::kSubmenu: FillMenu(menu->addMenu(MenuText(d.text)), d.children); break;
      case MenuItemDesc::kList:
        for (size_t i = 0; i < d.items.size(); ++i) {
          QAction* a = menu->addAction(MenuText(d.items[i]));
          // The index within the list, which Execute falls back on when the position it was given
          // lies outside the element.
          a->setData(static_cast<int>(i));
        }
        break;
      default: {
        QAction* a = menu->addAction(MenuText(d.text));
        if (d.kind == MenuItemDesc::kCheck) {
          a->setCheckable(true);
          a->setChecked(d.checked);
        }
      }
    }
  }
}
}  // namespace

// Expects an empty bar: actions already there would put every title at a different position from
// its record.
void BuildMenuBar(QMenuBar* bar, const std::vector<MenuDesc>& menus) {
  for (const MenuDesc& m : menus) FillMenu(bar->addMenu(MenuText(m.title)), m.items);
}

// ---- MMenu -------------------------------------------------------------------------

MMenu::MMenu(QMenuBar* bar, const std::vector<Mml3Record>& records) : bar_(bar) {
  // Walks the records with a running position inside the current menu. Two commands, a separator,
  // a list of three and a command get positions 0, 1, 2, 3 and 6.
  QWidget* current = bar;
  int currentMenu = -1;
  int position = 0;
  for (const Mml3Record& r : records) {
    // A new menu number restarts the position and looks for the popup among the elements made so
    // far. Records of menu 0 reset nothing, so they have to come first.
    if (r.menu != 0 && r.menu != currentMenu) {
      currentMenu = r.menu;
      position = 0;
      current = nullptr;
      for (const MenuElement& e : elements_)
        if (e.kind == 5 && e.count == r.menu) {
          current = e.submenu;
          break;
        }
    }
    // A separator makes no element but still moves the position on below.
    if (r.kind >= 1 && r.kind <= 5) {
      MenuElement e;
      e.number = r.element;
      e.kind = static_cast<uint8_t>(r.kind);
      e.menu = static_cast<uint8_t>(r.menu);
      e.position = static_cast<uint8_t>(position);
      e.count = r.count;
      // Bit 2 is enabled and bit 1 is changed, so the first Update writes every element's state to
      // its actions.
      e.flags = 0x03;
      if (r.kind == 5) {
        QAction* a = ActionAt(current, position);
        e.submenu = a ? a->menu() : nullptr;
      }
      elements_.push_back(e);
    }
    // A popup takes one position whatever its count field says, since that holds a menu number.
    position += r.kind == 5 ? 1 : r.count;
  }
  flags_ |= kNeedsUpdate;
}

MMenu::~MMenu() {
  // Another menu may have become active since; that one must stay.
  if (gActive == this) gActive = nullptr;
}

void MMenu::BecomeActive() {
  flags_ |= kRedraw | kNeedsUpdate;
  gActive = this;
}

MMenu* ActiveMenu() { return gActive; }

// The first element with the number wins when there are several. The pointer holds only until the
// element vector grows or shrinks.
MenuElement* MMenu::Find(int element) {
  for (MenuElement& e : elements_)
    if (e.number == element) return &e;
  return nullptr;
}
const MenuElement* MMenu::Find(int element) const {
  return const_cast<MMenu*>(this)->Find(element);
}

// The bar is menu 0 but no QMenu, so it gives null here; Handle covers that case.
QMenu* MMenu::MenuOf(int menuNumber) const {
  if (menuNumber == 0) return nullptr;
  for (const MenuElement& e : elements_)
    if (e.kind == 5 && e.count == menuNumber) return e.submenu;
  return nullptr;
}

QWidget* MMenu::Handle(const MenuElement& e) const {
  if (e.menu == 0) return bar_;
  return MenuOf(e.menu);
}

// An element owns as many numbers as it has items: 700 with seven items answers for 700 to 706, so
// 703 gives 700. An empty list owns none, and 0 means no element.
int MMenu::GetElement(int identifier) const {
  for (const MenuElement& e : elements_) {
    const int last = e.number + static_cast<int>(e.count) - 1;
    if (identifier >= e.number && identifier <= last) return e.number;
  }
  return 0;
}

// The getters answer 0 or false for an unknown element, so a 0 alone does not show that it exists.
int MMenu::GetItemByElement(int element) const {
  const MenuElement* e = Find(element);
  return e ? e->position : 0;
}
int MMenu::GetItemCount(int element) const {
  const MenuElement* e = Find(element);
  return e ? e->count : 0;
}
int MMenu::GetValue(int element) const {
  const MenuElement* e = Find(element);
  return e ? e->value : 0;
}
bool MMenu::IsEnabled(int element) const {
  const MenuElement* e = Find(element);
  return e && (e->flags & 2);
}

void MMenu::SetAction(int element, std::string selector) {
  if (MenuElement* e = Find(element)) e->action = std::move(selector);
}

void MMenu::SetProc(int element, MenuElement::Proc proc, intptr_t data) {
  MenuElement* e = Find(element);
  if (!e || e->kind == 5) return;
  e->proc = proc;
  e->data = data;
}

void MMenu::SetEnable(int element, bool on) {
  MenuElement* e = Find(element);
  if (!e || static_cast<bool>(e->flags & 2) == on) return;
  // Changes the enabled bit and sets the changed bit: 2 becomes 1 when switched off, and
  // UpdateItems then clears it to 0. An unchanged state returned above without costing an update.
  e->flags = on ? (e->flags | 3) : ((e->flags & ~2) | 1);
  flags_ |= kNeedsUpdate;
}

void MMenu::SetValue(int element, int value) {
  MenuElement* e = Find(element);
  if (!e) return;
  // The cast turns -1 into 0xFFFF, which for a list means nothing checked.
  uint16_t v = static_cast<uint16_t>(value);
  switch (e->kind) {
    case 2: v = v != 0 ? 1 : 0; break;
    case 3:
      // An index past the end becomes the last item: 9 in a list of five gives 4. An empty list
      // can only hold 0xFFFF.
      if (v >= e->count && v != 0xFFFF) v = static_cast<uint16_t>(e->count == 0 ? 0xFFFF : e->count - 1);
      break;
    case 4:
      if (v > 2) v = 0;
      break;
    // Other kinds have no value to set; keeping the old one makes the next test return.
    default: v = e->value;
  }
  if (v == e->value) return;
  e->value = v;
  e->flags |= 1;
  flags_ |= kNeedsUpdate;
}

// Calls nest, and each on needs its own off. While the count is above 0, Update clears its flag
// without writing any item, so the flag is set again here, and kUpdateAll makes the last off
// rewrite every element and not just the changed ones.
void MMenu::SetModal(bool on) {
  modal_ = static_cast<int16_t>(modal_ + (on ? 1 : -1));
  flags_ |= kRedraw | kNeedsUpdate | kUpdateAll;
  Update();
  flags_ &= ~kUpdateAll;
}

void MMenu::UpdateItems(int menuNumber, QWidget* handle) {
  if (modal_ > 0) return;
  const QList<QAction*> actions = Actions(handle);
  for (MenuElement& e : elements_) {
    // Popup entries are passed over, so switching a kind 5 element off does not show on the bar.
    if (e.kind == 5 || e.menu != menuNumber) continue;
    if (!(e.flags & 1) && !(flags_ & kUpdateAll)) continue;
    // The one action to check, as a position in the menu: a list at position 3 with value 2 checks
    // action 5. A kind 4 element is checked for 1 only, so 0 and 2 both show as unchecked.
    int checked = -1;
    if (e.kind == 2 && e.value != 0) checked = e.position;
    if (e.kind == 3 && e.value != 0xFFFF) checked = e.position + e.value;
    if (e.kind == 4 && e.value == 1) checked = e.position;
    // Stops at the real number of actions, as the table may claim more than the menu holds.
    for (int p = e.position; p < e.position + e.count && p < actions.size(); ++p) {
      QAction* a = actions[p];
      a->setEnabled(e.flags & 2);
      if (e.kind >= 2 && e.kind <= 4) a->setCheckable(true);
      if (a->isCheckable()) a->setChecked(p == checked);
    }
    e.flags &= ~1;
  }
}

// Does the bar and then every popup, each with the menu number its elements carry.
void MMenu::Update() {
  if (flags_ & kNeedsUpdate) {
    UpdateItems(0, bar_);
    for (const MenuElement& e : elements_)
      if (e.kind == 5) UpdateItems(e.count, e.submenu);
    flags_ &= ~kNeedsUpdate;
  }
  if (flags_ & kRedraw) {
    flags_ &= ~kRedraw;
    if (bar_) bar_->update();
  }
}

// The low 16 bits are the element number and the high 16 the item's position in its menu.
// 0x00050280 is element 640 at position 5; if that list starts at 3, its value becomes 2.
void MMenu::Execute(uint32_t command) {
  const int number = static_cast<int>(command & 0xFFFF);
  const int position = static_cast<int16_t>(command >> 16);
  std::string action;
  MenuElement::Proc proc = nullptr;
  intptr_t data = 0;
  // The first element in element order with that number.
  if (MenuElement* e = Find(number)) {
    if (e->kind == 2) {
      e->value = e->value == 0 ? 1 : 0;
    } else if (e->kind == 3) {
      const int index = position - e->position;
      if (index >= 0 && index < e->count) {
        e->value = static_cast<uint16_t>(index);
      } else {
        // The position is outside the list, so the index stored with the action is used, or 0 if
        // there is no action there.
        QAction* a = ActionAt(Handle(*e), position);
        e->value = static_cast<uint16_t>(a ? a->data().toInt() : 0);
      }
    } else if (e->kind == 4) {
      // Both 0 and 2 go to 1, and 1 goes to 0, so running the command never leads to 2.
      e->value = e->value == 2 ? 1 : (e->value == 0 ? 1 : 0);
    }
    if (e->kind >= 2 && e->kind <= 4) {
      e->flags |= 1;
      flags_ |= kNeedsUpdate;
    }
    // Copied out before anything is called: a handler may insert or delete elements, and the
    // pointer would then no longer hold.
    action = e->action;
    proc = e->proc;
    data = e->data;
  }
  // Covers an element without an action and a number without an element alike.
  if (action.empty()) action = "MRespStdMsg";
  if (perform_) perform_(action, number);
  if (proc) proc(number, data);
}

// Builds what Execute takes apart. With element 700 at position 4 and at least four items, 703
// gives position 7 and the command 0x000702BC. An unknown identifier is passed on with position 0.
uint32_t MMenu::CommandForIdentifier(int identifier) const {
  const int element = GetElement(identifier);
  if (element == 0) return static_cast<uint32_t>(identifier & 0xFFFF);
  const int position = GetItemByElement(element) + (identifier - element);
  return static_cast<uint32_t>(element & 0xFFFF) | static_cast<uint32_t>(position & 0xFFFF) << 16;
}

// Moves only elements of the same menu. The exception is the list being changed: an insert at its
// index 0 happens at its own start, which must not move.
void MMenu::Shift(int menu, int from, int by, const MenuElement* except) {
  for (MenuElement& e : elements_)
    if (&e != except && e.menu == menu && e.position >= from)
      e.position = static_cast<uint8_t>(e.position + by);
}

// Returns the index used, after limiting it to the list, or -1 if nothing was inserted. For a list
// at position 3 with two items, index 2 puts the action at 5 and moves the element that was at 5
// to 6.
int MMenu::InsertItem(int element, int index, const std::string& text, bool asIs) {
  MenuElement* e = Find(element);
  if (!e || e->kind != 3) return -1;
  QWidget* handle = Handle(*e);
  if (!handle) return -1;
  index = std::clamp(index, 0, static_cast<int>(e->count));
  const int at = e->position + index;
  QAction* before = ActionAt(handle, at);
  auto* a = new QAction(handle);
  if (text == "%fake%") {
    a->setVisible(false);  // counts as a position, shows nothing
  } else if (text == "%-%") {
    a->setSeparator(true);
  } else {
    std::string t = text;
    // Unless the caller wants the text as it is, a leading minus is replaced by a question mark.
    if (!asIs && !t.empty() && t[0] == '-') t[0] = '?';
    a->setText(MenuText(t));
  }
  a->setData(index);
  handle->insertAction(before, a);
  e->flags |= 1;
  flags_ |= kNeedsUpdate;
  ++e->count;
  // Every other element from the insert position on moves down, the one
  // just after the list included.
  Shift(e->menu, at, 1, e);
  return index;
}

// The list's value is left alone, so a caller that shows a check mark has to set it again, as
// MenuUpdateWindowList does.
void MMenu::DeleteItem(int element, int index) {
  MenuElement* e = Find(element);
  if (!e || e->kind != 3) return;
  QWidget* handle = Handle(*e);
  if (!handle || index < 0 || index >= e->count) return;
  const int at = e->position + index;
  if (QAction* a = ActionAt(handle, at)) {
    handle->removeAction(a);
    // removeAction only detaches the action; it still has to be freed.
    delete a;
  }
  e->flags |= 1;
  flags_ |= kNeedsUpdate;
  --e->count;
  Shift(e->menu, at + 1, -1, e);
}

void MMenu::DeleteAll(int element) {
  MenuElement* e = Find(element);
  if (!e || e->kind != 3) return;
  QWidget* handle = Handle(*e);
  flags_ |= kNeedsUpdate;
  if (!handle) return;
  // From the last item back, so that the positions still to be visited do not move.
  for (int i = e->count - 1; i >= 0; --i)
    if (QAction* a = ActionAt(handle, e->position + i)) {
      handle->removeAction(a);
      delete a;
    }
  // Uses the count before it is zeroed below. A list at position 3 with four items moves an
  // element from 7 to 3.
  Shift(e->menu, e->position + e->count, -static_cast<int>(e->count), e);
  e->flags |= 1;
  e->count = 0;
}

// The text shows at once, without waiting for Update; only the enabled state and the check do.
// Texts are cut at 259 characters.
void MMenu::SetText(int element, int index, const std::string& text) {
  MenuElement* e = Find(element);
  if (!e || e->kind == 5 || index < 0 || index >= e->count) return;
  if (QAction* a = ActionAt(Handle(*e), e->position + index)) {
    QString s = MenuText(text);
    if (s.size() > 259) s.truncate(259);
    a->setText(s);
  }
  e->flags |= 1;
  flags_ |= kNeedsUpdate;
}

std::string MMenu::GetText(int element, int index) const {
  const MenuElement* e = Find(element);
  if (!e || e->kind == 5 || index < 0 || index >= e->count) return {};
  QAction* a = ActionAt(Handle(*e), e->position + index);
  return a ? a->text().toStdString() : std::string();
}

// Takes the first action with exactly this text and maps its position to an element. The answer is
// 0 when the submenu or the text is missing, or when no element covers the position, as with a
// separator.
int MMenu::FindElementNamed(int submenuElement, const std::string& text) const {
  const MenuElement* s = Find(submenuElement);
  if (!s || s->kind != 5 || !s->submenu) return 0;
  const QList<QAction*> a = s->submenu->actions();
  for (int p = 0; p < a.size(); ++p) {
    if (a[p]->text().toStdString() != text) continue;
    for (const MenuElement& e : elements_)
      if (e.menu == s->count && p >= e.position && p < e.position + std::max<int>(e.count, 1))
        return e.number;
    return 0;
  }
  return 0;
}

void MMenu::InsertElement(int submenuElement, int position, const std::string& text, int number, int kind) {
  // Popups cannot be added this way, as nothing here would create a menu for the element.
  if (kind == 5 || position < 0) RaiseFailure(-108, 0);
  const MenuElement* s = Find(submenuElement);
  if (!s || s->kind != 5 || !s->submenu) return;
  QMenu* popup = s->submenu;
  const int menuNumber = s->count;
  // After the given position; past the end the item is appended and the
  // element records where it really went.
  const int count = static_cast<int>(popup->actions().size());
  // In a popup of five items, position 1 gives 2, while 4 and 9 both give 5, the end.
  const int at = std::min(std::min(position, count) + 1, count);
  MenuElement e;
  e.number = static_cast<uint16_t>(number);
  e.kind = static_cast<uint8_t>(kind);
  e.menu = static_cast<uint8_t>(menuNumber);
  e.position = static_cast<uint8_t>(at);
  e.count = kind == 3 ? 0 : 1;
  // "-" alone is a disabled item; a leading minus of a longer text is shown
  // as a dash rather than read as a separator.
  e.flags = text == "-" ? 0x01 : 0x03;
  std::string shown = text;
  if (shown.size() > 1 && shown[0] == '-') shown = "\u2013" + shown.substr(1);
  auto* a = new QAction(MenuText(shown), popup);
  a->setEnabled(e.flags & 2);
  popup->insertAction(ActionAt(popup, at), a);
  // Done before the new element joins the table, so that it keeps its own position while those
  // from there on move down.
  Shift(menuNumber, at, 1, nullptr);
  elements_.push_back(e);
  flags_ |= kNeedsUpdate;
}

void MMenu::DeleteElement(int element) {
  const auto it = std::find_if(elements_.begin(), elements_.end(),
                               [element](const MenuElement& e) { return e.number == element; });
  if (it == elements_.end()) return;
  QWidget* handle = Handle(*it);
  if (!handle) return;
  // A copy, because erasing the element ends the iterator while its menu, position and popup are
  // still needed.
  const MenuElement gone = *it;
  if (QAction* a = ActionAt(handle, gone.position)) {
    handle->removeAction(a);
    // A popup's action belongs to its QMenu and is freed with it at the end, so deleting it here
    // would free it twice.
    if (gone.kind != 5) delete a;
  }
  flags_ |= kNeedsUpdate;
  elements_.erase(it);
  Shift(gone.menu, gone.position + 1, -1, nullptr);
  if (gone.kind != 5) return;
  // The popup goes with every element inside it, nested popups included,
  // so no element keeps a handle of a deleted menu.
  std::vector<int> menus = {gone.count};
  // Goes by index because the vector grows: deleting menu 10 with menu 12 inside collects 10 and
  // then 12.
  for (size_t i = 0; i < menus.size(); ++i)
    for (const MenuElement& e : elements_)
      if (e.kind == 5 && e.menu == menus[i] && e.count != 0) menus.push_back(e.count);
  std::erase_if(elements_, [&](const MenuElement& e) {
    return std::find(menus.begin(), menus.end(), e.menu) != menus.end();
  });
  // Comes after the elements are gone. Popups nested in this one are its Qt children and are
  // deleted with it.
  delete gone.submenu;
}

void MMenu::SetRecentBuilder(RecentBuilder builder) { SetListBuilder(kRecentElement, std::move(builder)); }

// At most one builder for an element: a new one replaces the old, and an empty one just removes
// it.
void MMenu::SetListBuilder(int element, RecentBuilder builder) {
  auto& all = ListBuilders();
  std::erase_if(all, [element](const auto& b) { return b.first == element; });
  if (builder) all.emplace_back(element, std::move(builder));
}

// Runs the builder of each list that sits in this popup and tells whether there was one. A null
// popup has none.
bool MMenu::CheckRecentList(QMenu* popup) {
  if (!popup) return false;
  bool built = false;
  // A copy: a builder may install builders.
  const auto builders = ListBuilders();
  for (const auto& [element, builder] : builders) {
    // Looked up afresh on every turn, since the builder before may have changed the elements.
    const MenuElement* e = Find(element);
    if (!e || e->kind != 3 || Handle(*e) != popup) continue;
    builder(*this);
    built = true;
  }
  return built;
}

// ---- bindings ----------------------------------------------------------------------------

const std::vector<MenuBinding>& MenuBindings() {
  // Keyed by element and not by every identifier: 700 has an entry, while 701 to 711, which the
  // accelerators use, have none.
  static const std::vector<MenuBinding> table = {
      {10, "DoNewDoc"}, {20, "DoOpenFont"}, {30, "MWinClose"}, {40, "DoSave"}, {41, "DoSaveAll"},
      {50, "DoSaveAs"}, {60, "DoRevert"}, {70, "DoPreferences"}, {80, "DoGenerateFonts"},
      {90, "DoPageSetup"}, {100, "DoPrint"}, {110, "MAppQuit"}, {120, "DoUndo"}, {130, "DoRedo"},
      {140, "DoCut"}, {150, "DoCopy"}, {160, "DoPaste"}, {170, "DoClear"}, {180, "DoCopyWidths"},
      {190, "DoGetPart"}, {200, "DoDecompose"}, {210, "DoSelectAll"},
      {215, "DoSelectSearchResults"}, {220, "DoDuplicate"}, {230, "DoClone"}, {250, "DoPreview"},
      {260, "DoShowPoints"}, {270, "DoNextChar"}, {271, "DoNextPoint"}, {272, "DoNextPointSize"},
      {274, "DoNextKerningPair"}, {280, "DoPrevChar"}, {290, "DoPrevKerningPair"},
      {295, "DoPrevPoint"}, {300, "DoPrevPointSize"}, {310, "DoSnapToPoint"},
      {320, "DoSnapToGuides"}, {330, "DoSnapToGrid"}, {340, "DoTransform"}, {350, "DoFontInfo"},
      {360, "DoElementInfo"}, {370, "DoBitmapInfo"}, {380, "DoAutotrace"},
      {390, "DoChangeWeight"}, {400, "DoExpandStroke"}, {405, "DoRecalcBitmaps"},
      {410, "DoRemoveOverlap"}, {420, "DoSimplifyPaths"}, {430, "DoCorrectDirection"},
      {440, "DoClockwise"}, {450, "DoCounterClockwise"}, {452, "DoInterpolate"},
      {454, "DoMultiMaster"}, {460, "DoAlignPoints"}, {465, "DoAlignToGrid"},
      {470, "DoMergePoints"}, {480, "DoRetractBCPs"}, {490, "DoSplitPoints"},
      {500, "DoAutocurve"}, {510, "DoPointType"}, {520, "DoSetBasepoint"},
      {522, "DoResetBasepoint"}, {530, "DoAutoKern"}, {540, "DoAutoSpace"},
      {550, "DoKerningEquivalences"}, {560, "DoMetricsEquivalences"}, {570, "DoSetMetrics"},
      {575, "DoSetWidth"}, {576, "DoAlignWidthToGrid"}, {580, "DoCenterChar"},
      {584, "DoEditKerning"}, {585, "DoClearKerning"}, {590, "DoNewOutline"},
      {600, "DoNewBitmap"}, {610, "DoNewMetrics"}, {620, "DoToggleLayerWin"},
      {630, "DoToggleToolWin"}, {640, "DoWindowList"}, {650, "DoImportBitmaps"},
      {660, "DoImportGraphic"}, {670, "DoImportMetrics"}, {680, "DoImportTTChar"},
      {685, "DoImportEPAR"}, {690, "DoFitInWindow"}, {700, "DoMagnify"}, {760, "DoAbout"},
      {770, "DoExportGraphic"}, {775, "DoExportBDF"}, {780, "DoExportMetrics"},
      {781, "DoExportOpenTypeLayout"}, {782, "DoExportBrevantFont"}, {785, "DoExportEPAR"},
      {790, "DoBringToFront"}, {800, "DoSendToBack"}, {810, "DoBringForward"},
      {820, "DoSendBackward"}, {830, "DoMakeVerticalStemHint"}, {840, "DoMakeHorizontalStemHint"},
      {850, "DoMakeVerticalSerifHint"}, {860, "DoMakeHorizontalSerifHint"}, {880, "DoBuildSerif"},
      {890, "DoSplitSerif"}, {900, "DoChangeHintDirection"}, {910, "DoCharHintBehavior"},
      {915, "DoBlueZones"}, {920, "DoAutoHint"}, {940, "DoCascade"}, {945, "DoTileHorizontally"},
      {946, "DoTileVertically"}, {950, "DoIconArrange"}, {990, "DoClearRecent"},
      {991, "DoOpenRecent"}, {2000, "DoChangeEncoding"},
  };
  return table;
}

// ---- accelerators ----------------------------------------------------------------------

const std::vector<Accelerator>& AcceleratorTable() {
  // Holds identifiers, which may lie inside an element's range; CommandForIdentifier resolves 703
  // through element 700 when that list is long enough. One command may have two keys, as 580, 710
  // and 711 do.
  static const std::vector<Accelerator> table = {
      {"Ctrl+E", 460}, {"Ctrl+Alt+E", 465}, {"Ctrl+Shift+U", 500}, {"Ctrl+Shift+A", 920},
      {"Ctrl+Shift+T", 380}, {"Ctrl+Shift+F", 790}, {"Ctrl+Alt+Shift+B", 880}, {"Ctrl+Alt+T", 576},
      {"Ctrl+=", 580}, {"Ctrl+Alt+Shift+F", 900}, {"Ctrl+Shift+Y", 390}, {"Ctrl+Shift+J", 910},
      {"Ctrl+Alt+R", 440}, {"Ctrl+C", 150}, {"Ctrl+Shift+K", 430}, {"Ctrl+Alt+L", 450},
      {"Ctrl+X", 140}, {"Ctrl+Shift+D", 870}, {"Ctrl+D", 220}, {"Ctrl+I", 360},
      {"Ctrl+Shift+E", 400}, {"Ctrl+T", 690}, {"Ctrl+G", 190}, {"Ctrl+Alt+Shift+H", 860},
      {"Ctrl+Shift+H", 840}, {"Ctrl+1", 700}, {"Ctrl+2", 701}, {"Ctrl+3", 702},
      {"Ctrl+4", 703}, {"Ctrl+5", 704}, {"Ctrl+6", 705}, {"Ctrl+7", 706},
      {"Ctrl+-", 711}, {"Ctrl+Num+-", 711}, {"Ctrl+Shift+=", 710}, {"Ctrl+Num++", 710},
      {"Ctrl+M", 470}, {"Ctrl+N", 10}, {"Ctrl+]", 270}, {"Ctrl+'", 274},
      {"Ctrl+/", 271}, {"Ctrl+Down", 272}, {"Ctrl+J", 600}, {"Ctrl+O", 20},
      {"Ctrl+K", 610}, {"Ctrl+H", 590}, {"Ctrl+V", 160}, {"Ctrl+9", 511},
      {"Ctrl+8", 510}, {"Ctrl+0", 512}, {"Ctrl+Shift+P", 70}, {"Ctrl+L", 250},
      {"Ctrl+[", 280}, {"Ctrl+;", 290}, {"Ctrl+,", 295}, {"Ctrl+Up", 300},
      {"Ctrl+P", 100}, {"Ctrl+Shift+R", 405}, {"Ctrl+Y", 130}, {"Ctrl+Shift+O", 410},
      {"Ctrl+Alt+B", 522}, {"Ctrl+R", 480}, {"Ctrl+S", 40}, {"Ctrl+Shift+S", 50},
      {"Ctrl+A", 210}, {"Ctrl+Alt+S", 215}, {"Ctrl+Shift+B", 800}, {"Ctrl+B", 520},
      {"Ctrl+Shift+M", 570}, {"Ctrl+Alt+M", 575}, {"Ctrl+U", 260}, {"Ctrl+Shift+C", 420},
      {"Ctrl+Shift+I", 330}, {"Ctrl+Shift+G", 320}, {"Ctrl+Shift+N", 310}, {"Ctrl+Alt+Shift+L", 890},
      {"Ctrl+\\", 340}, {"Ctrl+Z", 120}, {"Ctrl+Alt+Shift+V", 850}, {"Ctrl+Shift+V", 830},
      {"Ctrl+Alt+=", 580}, {"Ctrl+Alt+G", 80}, {"Ctrl+Alt+F", 350},
  };
  return table;
}

}  // namespace kip
