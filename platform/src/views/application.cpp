// The application object's window-side selectors (MApp, ApexApp) and the
// route of commands along the responders.
#include "kip/platform/application.h"

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <mutex>

#include "kip/platform/cursor.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

constexpr size_t kAppFlags = 6;

// The fields the windows need, kept as handles so that a freed window reads
// back as null.
struct AppState {
  uint32_t key = 0;
  uint32_t main = 0;
  std::vector<uint32_t> windows;
  uint32_t standIn = 0;
  uint32_t defaultCursor = 0;
};
AppState gState;

uint32_t Flags(Obj app) { return GetField<uint32_t>(app->data, kAppFlags); }
void SetFlag(Obj app, uint32_t bit, bool on) {
  SetField<uint32_t>(app->data, kAppFlags, on ? (Flags(app) | bit) : (Flags(app) & ~bit));
}

void AddWindow(Obj, Obj w) {
  gState.windows.push_back(ObjectHandle(w));
  if (auto hook = CurrentWindowAppHooks().addWindow) hook(w);
}
void RemoveWindow(Obj, Obj w) {
  const uint32_t h = ObjectHandle(w);
  std::erase(gState.windows, h);
  if (gState.key == h) gState.key = 0;
  if (gState.main == h) gState.main = 0;
  if (auto hook = CurrentWindowAppHooks().removeWindow) hook(w);
}

// The old window resigns and the new one becomes key (main) while the
// application is active; otherwise the field is only replaced.
void SetRole(Obj app, Obj w, bool key) {
  uint32_t* field = key ? &gState.key : &gState.main;
  Obj old = *field ? ObjectFromHandle(*field) : nullptr;
  if (old == w) {
    *field = w ? ObjectHandle(w) : 0;
    return;
  }
  if (!(Flags(app) & kAppActive)) {
    *field = w ? ObjectHandle(w) : 0;
  } else {
    if (old) key ? Send<sel::MWinResignKey_t>(old) : Send<sel::MWinResignMain_t>(old);
    *field = 0;
    if (w) {
      *field = ObjectHandle(w);
      key ? Send<sel::MWinBecomeKey_t>(w) : Send<sel::MWinBecomeMain_t>(w);
    }
  }
  const WindowAppHooks hooks = CurrentWindowAppHooks();
  if (auto hook = key ? hooks.setKeyWindow : hooks.setMainWindow) hook(w);
}
void SetKeyWindow(Obj app, Obj w) { SetRole(app, w, true); }
void SetMainWindow(Obj app, Obj w) { SetRole(app, w, false); }

// Windows that hide while the application is inactive come and go with it.
void SetActive(Obj app, bool on) {
  SetFlag(app, kAppActive, on);
  for (Obj w : AppWindows())
    if (Send<sel::MWinGetHideOnDeactivate_t>(w))
      if (QWidget* outer = WindowOuter(w)) outer->setVisible(on);
}
void BecomeActive(Obj app) {
  SetActive(app, true);
  if (Obj k = AppKeyWindow()) Send<sel::MWinBecomeKey_t>(k);
  if (Obj m = AppMainWindow()) Send<sel::MWinBecomeMain_t>(m);
}
void ResignActive(Obj app) {
  SetActive(app, false);
  if (Obj k = AppKeyWindow()) Send<sel::MWinResignKey_t>(k);
}

// Visible windows are brought up to date; failures are dropped.
void Update(Obj app) {
  for (Obj w : AppWindows())
    if (Send<sel::MWinIsVisible_t>(w)) CatchFailure([&] { Send<sel::MWinUpdate_t>(w); });
  SetFlag(app, kAppMarkedForUpdate, false);
}

void CursorChanged(Obj app) {
  SetFlag(app, kAppCursorChanged, true);
  if (auto hook = CurrentWindowAppHooks().cursorChanged) hook();
}

Obj DefaultCursor() {
  if (!gState.defaultCursor) gState.defaultCursor = ObjectHandle(FindMCursorNamed("arrow"));
  return ObjectFromHandle(gState.defaultCursor);
}

void Install() {
  InstallResponderClass();
  InstallCursorClass();
  InstallApexAppClass();
  const ClassIndex c = kClass_MApp;
  SetMethod<sel::New_t>(c, [](ClassIndex cls) { return SendAs<sel::New_t>(kClass_MRespond, cls); });
  SetEmptyMethod<sel::MRespKeyDown_t>(c);
  SetMethod<sel::MAppBecomeActive_t>(c, &BecomeActive);
  SetMethod<sel::MAppResignActive_t>(c, &ResignActive);
  SetMethod<sel::MAppIsActive_t>(c, [](Obj app) { return (Flags(app) & kAppActive) != 0; });
  SetMethod<sel::MAppGetModalWindow_t>(c, [](Obj) {
    auto hook = CurrentWindowAppHooks().modalWindow;
    return hook ? hook() : nullptr;
  });
  SetMethod<sel::MAppGetModifiers_t>(c, [](Obj) { return AppModifiers(); });
  SetMethod<sel::MAppUpdate_t>(c, &Update);
  SetMethod<sel::_MAppAddWindow_t>(c, &AddWindow);
  SetMethod<sel::_MAppRemoveWindow_t>(c, &RemoveWindow);
  SetMethod<sel::_MAppSetKeyWindow_t>(c, &SetKeyWindow);
  SetMethod<sel::_MAppSetMainWindow_t>(c, &SetMainWindow);
  SetMethod<sel::_MAppCursorChanged_t>(c, &CursorChanged);
  SetEmptyMethod<sel::MAppDefaultCursor_t>(c);
  // ApexApp's default cursor: the arrow, found when the class is set up
  // (cursors found by name live for the run), or on first use when there
  // is no GUI yet to make cursors with.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) DefaultCursor();
  SetMethod<sel::MAppDefaultCursor_t>(kClass_ApexApp, [](Obj) { return DefaultCursor(); });
}

}  // namespace

void InstallApplicationClasses() {
  static std::once_flag once;
  std::call_once(once, Install);
}

Obj ApplicationObject() {
  InstallApplicationClasses();
  if (auto hook = CurrentWindowAppHooks().application)
    if (Obj app = hook()) return app;
  if (Obj standIn = gState.standIn ? ObjectFromHandle(gState.standIn) : nullptr) return standIn;
  // Lives for the run, active from the start.
  Obj app = Send<sel::New_t>(kClass_ApexApp);
  SetFlag(app, kAppActive, true);
  gState.standIn = ObjectHandle(app);
  return app;
}

Obj AppKeyWindow() { return gState.key ? ObjectFromHandle(gState.key) : nullptr; }
Obj AppMainWindow() { return gState.main ? ObjectFromHandle(gState.main) : nullptr; }
std::vector<Obj> AppWindows() {
  std::vector<Obj> out;
  for (uint32_t h : gState.windows)
    if (Obj w = ObjectFromHandle(h)) out.push_back(w);
  return out;
}
uint32_t AppFlagBits() { return Flags(ApplicationObject()); }

uint16_t AppModifiers() {
  if (auto hook = CurrentWindowAppHooks().modifiers) return hook();
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  uint16_t bits = 0;
  if (m & Qt::ShiftModifier) bits |= kModShift;
  if (m & Qt::AltModifier) bits |= kModAlt;
  if (m & Qt::ControlModifier) bits |= kModControl;
  return bits;
}

bool PerformResponderAction(const std::string& selector, int32_t argument) {
  const Selector s = SelectorByName(selector.c_str());
  if (s <= 0) return false;
  const int16_t modifiers = static_cast<int16_t>(AppModifiers());
  for (Obj w : {AppKeyWindow(), AppMainWindow()})
    if (w)
      if (Obj first = Send<sel::MWinGetFirstResponder_t>(w); first && MRespTryToPerform(first, s, argument, modifiers))
        return true;
  Obj app = ApplicationObject();
  return MRespTryToPerform(app, s, argument, modifiers);
}

}  // namespace kip
