// The application shell: the main frame (a QMainWindow around a QMdiArea
// with the menu bar, the Window menu's list of windows and the application-
// wide accelerators), the application object that routes commands, the
// event loop's idle work, the placement of the frame and of new windows, and
// the start-up registrations.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kip/app/class_setup.h"
#include "kip/runtime/object.h"

class QMdiArea;
class QMdiSubWindow;
class QShortcut;
class QMenu;
class QEventLoop;
class QTimer;

namespace kip {

class MMenu;

// ---- placement --------------------------------------------------------------

// One entry of the window positions record (preference record 66).
struct WindowPositionEntry {
  int16_t valid = 0, left = 0, top = 0;
  uint16_t maximized = 0;
  int16_t width = 0, height = 0;
};
WindowPositionEntry WindowPositionGet(int kind);  // kind 0 the frame, 1-4 documents
void WindowPositionSet(int kind, const WindowPositionEntry& entry);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
// The frame's rectangle when nothing was saved: 0.763671875 x 0.7317708333
// of the screen, centred (782 x 562 at (121, 103) on 1024 x 768).
Rect DefaultFramePlacement(int screenWidth, int screenHeight);

// The cascade state a window kind keeps between placements.
struct CascadeState {
  int x = 0, y = 0;
  bool wrapped = false;
};
// Where the n-th window of a kind goes inside a client area of the given
// size, with caption height c.  A zero span (a client area no larger than
// one caption) places the window at (0, 0).
struct Placement {
  int x = 0, y = 0;
  bool maximize = false;
  bool place = false;  // false: nothing was saved for this kind
};
Placement WinPlaceNew(const WindowPositionEntry& saved, int n, int clientWidth, int clientHeight,
                      int caption, bool activeMaximized, CascadeState& state, int& lastSpan);

// ---- the frame ----------------------------------------------------------------------

class MainFrame : public QMainWindow {
 public:
  MainFrame();
  ~MainFrame() override;

  QMdiArea* Mdi() const { return mdi_; }
  MMenu* Menu() const { return menu_.get(); }
  // A new empty document window (until the document views exist).
  QMdiSubWindow* NewDocumentWindow(const QString& title, int kind = 1);
  // The Window menu's list of windows, from identifier 1500.
  void RebuildWindowList();
  QMenu* WindowMenu() const { return windowMenu_; }
  // Restores the saved placement (or the default) / saves it.
  void InitPlacement();
  void SavePlacement();
  const std::vector<QShortcut*>& Shortcuts() const { return shortcuts_; }
  // The document windows changed: the menu's document items follow.
  void DocumentWindowsChanged();
  // Minimized document windows sit on the bottom edge of the client area.
  void PositionMinimizedChildren();
  // The open (not minimized) windows share the client area in rows
  // (horizontally) or columns; minimized ones line up along the bottom edge.
  void Tile(bool horizontally);
  // Window > Cascade: the open windows one title bar apart, of one size
  // that keeps the last inside the area.
  void Cascade();
  void ArrangeIcons();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  QMdiArea* mdi_;
  // The document window activated last while the frame was not the active
  // window (a dialog in front), activated again once the frame is.
  QPointer<QMdiSubWindow> activateOnReturn_;
  std::unique_ptr<MMenu> menu_;
  QMenu* windowMenu_ = nullptr;
  std::vector<QAction*> windowList_;
  std::vector<QShortcut*> shortcuts_;
  CascadeState cascade_[5];
  int lastSpan_ = 0;
};

// ---- the application object ------------------------------------------------------------

class Application {
 public:
  Application();
  ~Application();
  static Application* Instance();

  MainFrame* Frame() const { return frame_.get(); }
  // Routes a command: from 1500 the frame's window list, below it a menu
  // element (item position in the high 16 bits).
  void DispatchCommand(uint32_t command);
  // Offers a selector to the responders, then to the application's own
  // commands; answers whether someone took it.
  bool PerformAction(const std::string& selector, int element);
  // Opens a file by its path (recorded, and an empty window until documents
  // exist); failures are raised.
  void OpenFileByPath(const QString& path);
  // Opens a list of paths in order; a failure of one is reported and the
  // rest go on.
  void OpenPaths(const QStringList& paths);
  // Quitting: with more than one unsaved document the user chooses to
  // review them, discard them all, or cancel (the run goes on).  Reviewing
  // asks about each unsaved document before any window closes: a Cancel
  // at any prompt ends the quit with every window still open.  Then every
  // window closes and the run ends.  A window that stays open keeps the
  // run going.
  void Quit();
  // The unsaved documents (hooks until the document windows install them).
  struct DocumentHooks {
    std::function<int()> dirtyCount;
    std::function<void()> discardAll;
    // Asks Save / Don't Save / Cancel about each unsaved document, closing
    // nothing: Save saves it, Don't Save lets its changes go once every
    // answer is in; Cancel (or a failed save) raises failure 0 with each
    // document not yet saved as it was.
    std::function<void()> reviewAll;
  };
  static void SetDocumentHooks(DocumentHooks hooks);
  // The modifier bits held now: Shift 0x01, Alt 0x02, Space 0x08, Ctrl 0x10
  // (Caps Lock 0x20 is not reported by the windowing system here).
  uint16_t Modifiers() const;
  // The key window's idle work (installed by the window layer): called at
  // each idle with the modifiers and whether they changed since the last.
  using IdleRoutine = std::function<void(uint16_t modifiers, bool changed)>;
  static void SetIdleRoutine(IdleRoutine routine);
  // Idle work: menu update and a deferred autosave; the first one ends the
  // start-up.
  void Idle();
  // Loops running (Run adds one, Quit takes one away).
  int RunLevel() const { return runLevel_; }
  // The autosave timer from preference record 47: its minutes when autosave
  // is on, else 0x7FFFFFFF ms.  Re-arming replaces the running timer.
  void AutosaveTimerArm();
  int AutosaveInterval() const;
  // The timer's expiry: autosaves when on and re-arms.  Inside a progress
  // pump, a dialog or any nested loop the autosave waits for the next idle
  // of the main loop.
  void AutosaveTimerProc();
  using AutosaveRoutine = std::function<void()>;
  static void SetAutosaveRoutine(AutosaveRoutine routine);
  // Closing a document window: the window owner's close (asks about unsaved
  // changes, may raise); the window goes only when it succeeded.
  using WindowCloseRoutine = std::function<void(QMdiSubWindow* window)>;
  static void SetWindowCloseRoutine(WindowCloseRoutine routine);
  bool ReachedIdle() const { return idleCount_ > 0; }
  // True once a quit has closed every document window (the run is ending).
  bool Quitting() const { return quitting_; }
  // True while a command runs (PerformAction, nested ones too).
  bool InCommand() const { return commandDepth_ > 0; }
  const QStringList& OpenedPaths() const { return opened_; }
  const std::vector<std::string>& Performed() const { return performed_; }
  // Runs the loop until Quit; answers the exit status.
  int Run();
  // A modal loop for a window: shows it application-modal and returns the
  // code StopModal gives (or 0 when the window closes first).  Nested runs
  // end innermost first.
  int RunModalFor(QWidget* window);
  void StopModal(int code);

  // The responders' route (installed by the window layer): true when a
  // responder took the selector.
  using ResponderRoutine = std::function<bool(const std::string& selector, int element)>;
  static void SetResponderRoutine(ResponderRoutine routine);
  // File > New: makes a new document and its window (installed by the
  // window layer; until then an empty window stands for it).
  using NewDocumentRoutine = void (*)();
  static void SetNewDocumentRoutine(NewDocumentRoutine routine);
  // The route to the font engine that opens a file (a hook until it exists).
  using OpenRoutine = std::function<void(const QString& path)>;
  static void SetOpenRoutine(OpenRoutine routine);
  // The application's own commands that need the document windows (open,
  // recent files, save all, close all, names ...), installed by the window
  // layer; asked after the responders, before the shell's own.
  using CommandRoutine = std::function<bool(const std::string& selector, int element)>;
  static void SetCommandRoutine(CommandRoutine routine);

 private:
  std::unique_ptr<MainFrame> frame_;
  QStringList opened_;
  std::vector<std::string> performed_;
  int idleCount_ = 0;
  int runLevel_ = 0;
  int commandDepth_ = 0;
  bool quitting_ = false;
  bool autosavePending_ = false;
  bool spaceHeld_ = false;
  uint16_t lastModifiers_ = 0;
  std::unique_ptr<QObject> keyWatch_;
  // Gives the focus back after a dialog closes (see FocusReturn).
  std::unique_ptr<QObject> focusReturn_;
  std::vector<QEventLoop*> modal_;
  QTimer* autosave_ = nullptr;
};

// What the windows do when memory runs out (hooks until the document
// windows install them): free what they can spare, tell whether undo
// history holds memory, throw the undo history away.
struct MemoryRelief {
  std::function<void()> freeMemory;
  std::function<bool()> undoInUse;
  std::function<void()> freeUndos;
};
void SetMemoryRelief(MemoryRelief relief);

// Out-of-memory codes (-108, -1100).
inline bool IsMemoryErrorCode(int16_t code) { return code == -108 || code == -1100; }
// The second code list that font opening consults is empty.
inline bool IsListedErrorCode(int16_t) { return false; }
// Frees the object a variable holds whatever its reference count (its Free
// method runs) and clears the variable; nothing for null.  ReleaseAndNull
// (runtime) only gives up one reference.
inline void DisposeAndNull(Obj* variable) {
  if (variable) ObjectFreeRef(variable);
}

// Reports a failure of the event loop: the progress window and the log are
// closed first; out of memory (-108, -1100) the windows free memory and,
// when undo history holds some, the user may throw it away (that question
// stands for the report); codes 0 and 8201 are silent.
void MAppNotify(int16_t code, int32_t value);

// The splash and the program icon, drawn here.
QPixmap DrawSplash();
// The splash (mode 0) or the about box (mode 1).  The about box stays until
// a click, a key or its close, or until timeoutMs passes (0: no limit);
// answers whether it was dismissed by the user.
bool ShowAboutBox(int timeoutMs);
// Registers the font files of the data folder's "Fonts" sub-folder with the
// application (never the current folder's); answers how many were taken.
int AddPrivateFonts();
void RemovePrivateFonts();
QIcon ProgramIcon();

// The interrupt test that long geometry operations ask: false without a
// progress window, else whether the user has cancelled (Stop or Ctrl+C).
bool AppInterruptTest();
// Loads the Unicode character data once for the run: "UnicodeData.txt" of
// the "Data" support folder, else the unicode-data package's file.  A
// missing file is no failure (names are then empty).  Answers whether a
// file was loaded.
bool LoadUnicodeDataFile();

// The whole program: single instance, start-up, loop, shut-down.  Answers
// the exit status.
int RunKipwriter(int argc, char** argv);

}  // namespace kip
