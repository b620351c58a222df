// A dialog backend without windows for tests of code that runs described
// dialogs: every control of the template list exists as a record of its
// text, check, entries, selection and state.  A test answers the run
// through SetDialogRunHook (typing with Type, pressing with DlgCommand,
// moving the focus with FocusOn, keys with PressKey).  A control that loses
// the focus reports it (DlgFocusLost), as window systems do.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kip/runtime/dialogs.h"

namespace kip::testing {

struct ScriptedControl {
  std::string text;
  int caret = 0;
  int check = 0;
  bool enabled = true;
  bool visible = true;
  int maxLength = 0;
  std::vector<ComboItem> entries;
  int selection = -1;
  int minimum = 0, maximum = 0, position = 0, page = 0;
  std::vector<std::string> titles;
  std::vector<int> pages;
  std::vector<CheckListEntry> checks;
  int64_t date = 0;
  int page_handle = 0;  // a page's handle when the control sits on one
  DlgRect rect;
  bool isDefault = false;
  std::string icon;
  int shownEntry = -1;  // the entry last scrolled into view
  int tableRows = 0;    // rows a table shows (TableReload reads tableSource)
  int tableSelection = -1;
  int reloads = 0;
  DItemDrawProc draw;   // a drawn item's procedure
  int redraws = 0;
  std::vector<int> columnWidths;  // a header's widths set by the program (-1 unset)
};

// The state every scripted dialog shares with its test.
struct ScriptedWorld {
  std::map<int, std::set<int>> templates;  // template number -> control ids
  std::map<std::string, std::vector<std::string>> lists;
  std::map<int, std::vector<std::string>> strs;
  std::vector<std::map<int, ScriptedControl>*> open;  // innermost last
  std::vector<int> shownPages;
  std::vector<int> hiddenPages;
  std::map<int, DlgRect> rects;        // control id -> rectangle at creation
  int clientWidth = 400, clientHeight = 300;
  std::set<std::string> icons;         // icon resources that exist
  int tableSource = 0;                 // rows the table's source holds
  int focus = 0;
  int broughtToTop = 0;
  std::vector<int> ended;
};

class ScriptedBackend : public DialogBackend {
 public:
  explicit ScriptedBackend(ScriptedWorld& world) : world_(world) {}
  ~ScriptedBackend() override {
    if (!world_.open.empty() && world_.open.back() == &controls_) world_.open.pop_back();
  }
  bool Create(int templateNumber) override {
    auto it = world_.templates.find(templateNumber);
    if (it == world_.templates.end()) return false;
    for (int id : it->second) {
      controls_[id];
      if (auto r = world_.rects.find(id); r != world_.rects.end()) controls_[id].rect = r->second;
    }
    world_.open.push_back(&controls_);
    return true;
  }
  int Run() override { return ended_; }
  void End(int item) override {
    ended_ = item;
    world_.ended.push_back(item);
  }
  void BringToTop() override { ++world_.broughtToTop; }
  bool HasControl(int item) override { return controls_.count(item) != 0; }
  std::string GetText(int item) override { return C(item).text; }
  void SetText(int item, const std::string& text) override {
    C(item).text = text;
    C(item).caret = static_cast<int>(text.size());
  }
  int GetCaret(int item) override { return C(item).caret; }
  void SetCaret(int item, int caret) override { C(item).caret = caret; }
  void SetMaxLength(int item, int n) override { C(item).maxLength = n; }
  int GetCheck(int item) override { return C(item).check; }
  void SetCheck(int item, int state) override { C(item).check = state; }
  void Enable(int item, bool on) override { C(item).enabled = on; }
  void Show(int item, bool on) override { C(item).visible = on; }
  bool IsVisible(int item) override { return HasControl(item) && C(item).visible; }
  void Focus(int item) override { MoveFocus(item); }
  void SelectAllText(int item) override { MoveFocus(item); }
  int FocusItem() override { return world_.focus; }
  void ListSet(int item, const std::vector<ComboItem>& entries) override {
    C(item).entries = entries;
    C(item).selection = -1;
  }
  void ListInsert(int item, int index, const ComboItem& entry) override {
    auto& e = C(item).entries;
    e.insert(e.begin() + index, entry);
  }
  void ListRemove(int item, int index) override {
    auto& e = C(item).entries;
    e.erase(e.begin() + index);
  }
  void ListEnable(int item, int index, bool on) override { C(item).entries.at(static_cast<size_t>(index)).enabled = on; }
  int ListSelection(int item) override { return C(item).selection; }
  void ListSelect(int item, int index) override { C(item).selection = index; }
  void SliderSetup(int item, int minimum, int maximum, int position, int page) override {
    auto& c = C(item);
    c.minimum = minimum;
    c.maximum = maximum;
    c.position = position;
    c.page = page;
  }
  int SliderPosition(int item) override { return C(item).position; }
  void HeaderFill(int item, const std::vector<std::string>& titles) override {
    C(item).titles = titles;
    C(item).columnWidths.assign(titles.size(), -1);
  }
  void HeaderSetWidth(int item, int column, int pixels) override {
    auto& widths = C(item).columnWidths;
    if (static_cast<size_t>(column) >= widths.size()) widths.resize(static_cast<size_t>(column) + 1, -1);
    widths[static_cast<size_t>(column)] = pixels;
  }
  int CreatePage(int templateNumber, const std::string&) override {
    auto it = world_.templates.find(templateNumber);
    if (it == world_.templates.end()) return 0;
    const int handle = ++pages_;
    for (int id : it->second) controls_[id].page_handle = handle;
    return handle;
  }
  void PageEmbed(int, int, int placeholder) override {
    if (HasControl(placeholder)) C(placeholder).visible = false;
  }
  void PageShow(int handle, bool show) override {
    (show ? world_.shownPages : world_.hiddenPages).push_back(handle);
  }
  void TabsBuild(int item, const std::vector<std::string>& titles, const std::vector<int>& handles) override {
    C(item).titles = titles;
    C(item).pages = handles;
    C(item).selection = 0;
  }
  void TabSelect(int item, int index) override { C(item).selection = index; }
  int TabSelection(int item) override { return C(item).selection; }
  void CheckListFill(int item, const std::vector<CheckListEntry>& entries, bool) override { C(item).checks = entries; }
  std::vector<bool> CheckListStates(int item) override {
    std::vector<bool> out;
    for (const auto& e : C(item).checks) out.push_back(e.checked);
    return out;
  }
  void CheckListSetChecked(int item, int index, bool on) override {
    C(item).checks.at(static_cast<size_t>(index)).checked = on;
  }
  void DateSet(int item, int64_t date) override { C(item).date = date; }
  bool DateGet(int item, int64_t* date) override {
    *date = C(item).date;
    return true;
  }
  void TableCreate(int item, int, int) override { C(item).tableRows = world_.tableSource; }
  void TableSelectRow(int item, int row) override {
    C(item).tableSelection = row >= 0 && row < C(item).tableRows ? row : -1;
  }
  int TableSelection(int item) override { return C(item).tableSelection; }
  void TableReload(int item) override {
    C(item).tableRows = world_.tableSource;
    C(item).tableSelection = -1;  // as a view that is reset
    ++C(item).reloads;
  }
  void* TableView(int item) override { return HasControl(item) ? &C(item) : nullptr; }
  void DrawnCreate(int item, DItemDrawProc draw) override { C(item).draw = std::move(draw); }
  void Redraw(int item) override { ++C(item).redraws; }
  bool GetRect(int item, DlgRect* out) override {
    if (!HasControl(item)) return false;
    *out = C(item).rect;
    return true;
  }
  void MoveItem(int item, int x, int y) override {
    C(item).rect.x = x;
    C(item).rect.y = y;
  }
  bool ClientSize(int* width, int* height) override {
    *width = world_.clientWidth;
    *height = world_.clientHeight;
    return true;
  }
  void SetClientSize(int width, int height) override {
    world_.clientWidth = width;
    world_.clientHeight = height;
  }
  void SetDefaultButton(int item, bool on) override { C(item).isDefault = on; }
  bool SetIcon(int item, const std::string& name) override {
    if (!world_.icons.count(name)) return false;
    C(item).icon = name;
    return true;
  }
  void ListShowSelection(int item) override { C(item).shownEntry = C(item).selection; }
  std::vector<std::string> ListResource(const std::string& name) override {
    auto it = world_.lists.find(name);
    return it == world_.lists.end() ? std::vector<std::string>{} : it->second;
  }
  std::string IndString(int number, int n) override {
    auto it = world_.strs.find(number);
    if (it == world_.strs.end() || n < 1 || static_cast<size_t>(n) > it->second.size()) return {};
    return it->second[static_cast<size_t>(n - 1)];
  }

  ScriptedControl& C(int item) { return controls_[item]; }
  // The focus moves to item; the control that had it reports the loss.
  void MoveFocus(int item) {
    const int was = world_.focus;
    world_.focus = item;
    if (was != 0 && was != item && HasControl(was)) DlgFocusLost(was);
  }

 private:
  ScriptedWorld& world_;
  std::map<int, ScriptedControl> controls_;
  int ended_ = 0;
  int pages_ = 0;
};

// The controls of the innermost open scripted dialog.
inline ScriptedControl& Control(ScriptedWorld& world, int item) { return (*world.open.back())[item]; }

// Types text into an edit control as a user would (replacing it) and sends
// the edit notification.
inline void Type(ScriptedWorld& world, int item, const std::string& text,
                 int32_t notify = kNotifyEditUpdate) {
  auto& c = Control(world, item);
  c.text = text;
  c.caret = static_cast<int>(text.size());
  DlgCommand(item, notify);
}

// The user moves the focus to item (a click or Tab): the control that had
// it reports the loss.
inline void FocusOn(ScriptedWorld& world, int item) {
  const int was = world.focus;
  world.focus = item;
  if (was != 0 && was != item && !world.open.empty() && world.open.back()->count(was)) DlgFocusLost(was);
}

// A key (kDlgKeyUp, kDlgKeyDown) pressed in the focused control; answers
// whether the dialog took it.
inline bool PressKey(ScriptedWorld& world, int key) { return DlgKey(world.focus, key); }

inline void InstallScriptedDialogs(ScriptedWorld& world) {
  SetDialogBackendFactory([&world](bool) { return std::make_unique<ScriptedBackend>(world); });
}

}  // namespace kip::testing
