// The main frame's drops, clipboard watch, search-field paste and the
// remembered dialog positions.
#include "kip/app/frame_proc.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>
#include <cstring>
#include <deque>

#include "kip/app/preferences.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

constexpr int kDialogPositionsRecord = 2;
constexpr int kDialogPositionCount = 60;
constexpr int kRememberDialogsValue = 11;
constexpr int16_t kFailAlreadyOpen = -49;

std::deque<QString> gDropQueue;
bool gDropping = false;
bool gEparWarning = true;

ClipboardCheckRoutine& ClipboardCheck() {
  static ClipboardCheckRoutine routine;
  return routine;
}

// Must stay exactly 6 bytes without padding, because entries are copied to and from the record as
// raw 6-byte blocks.
struct DialogPosition {
  int16_t key, left, top;
};

// Entry i starts at byte i * 6, so entry 3 is at byte 18. There is no bounds check; callers keep i
// below kDialogPositionCount.
DialogPosition ReadPosition(const uint8_t* record, int i) {
  DialogPosition p;
  std::memcpy(&p, record + i * 6, 6);
  return p;
}

}  // namespace

// ---- drops ----

void OpenDroppedFiles(const QStringList& paths, const std::function<void(const QString&)>& open) {
  for (const QString& p : paths) gDropQueue.push_back(p);
  // A drop that arrives while open() is running only adds its paths; the outer call's loop takes
  // them up in order of arrival.
  if (gDropping) return;
  gEparWarning = paths.size() == 1;
  gDropping = true;
  // Must run on every way out: with gDropping left true, later drops would be queued and never
  // opened.
  auto end = [] {
    gDropQueue.clear();
    gDropping = false;
    gEparWarning = true;
  };
  while (!gDropQueue.empty()) {
    const QString path = gDropQueue.front();
    // Removed before open() runs, so a failing path is not tried again; the copy above outlives
    // the pop.
    gDropQueue.pop_front();
    try {
      FailFrame frame;
      open(path);
    } catch (const Failure& f) {
      // Code 0 and kFailAlreadyOpen skip just this file. Other failures discard the remaining
      // queue and reach the caller.
      if (f.code() != 0 && f.code() != kFailAlreadyOpen) {
        end();
        throw;
      }
    } catch (...) {
      end();
      throw;
    }
  }
  end();
}

bool EparWarningEnabled() { return gEparWarning; }
bool DropInProgress() { return gDropping; }

// ---- clipboard ----

void SetClipboardCheckRoutine(ClipboardCheckRoutine routine) { ClipboardCheck() = std::move(routine); }
void ClipboardChanged() {
  if (ClipboardCheck()) ClipboardCheck()();
}

// ---- search fields ----

bool FocusInSearchFieldEdit() {
  auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  if (!edit || !edit->parentWidget()) return false;
  // An unset property gives an invalid QVariant, which converts to false.
  return edit->parentWidget()->property(kSearchFieldProperty).toBool();
}

// ---- dialog positions and placement ----

QRect DesktopRect() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->virtualGeometry() : QRect(0, 0, 1024, 768);
}

void DialogPositionSave(const QWidget* window, int key) {
  uint8_t* record = PrefGetPtr(kDialogPositionsRecord);
  // Key 0 marks a free entry, so it cannot be used to store a position.
  if (!window || !record || key == 0) return;
  for (int i = 0; i < kDialogPositionCount; ++i) {
    const DialogPosition p = ReadPosition(record, i);
    // Takes the first entry that is free or already has this key. Entries fill from the front, so
    // a known key is met before a free one. If other keys hold all 60, nothing is saved.
    if (p.key != 0 && p.key != key) continue;
    const QPoint at = window->frameGeometry().topLeft();
    // Coordinates are held to the 16-bit range before the cast, so 40000 is stored as 32767
    // instead of wrapping negative.
    const DialogPosition n{static_cast<int16_t>(key), static_cast<int16_t>(std::clamp(at.x(), -32768, 32767)),
                           static_cast<int16_t>(std::clamp(at.y(), -32768, 32767))};
    std::memcpy(record + i * 6, &n, 6);
    return;
  }
}

void DialogPositionRestore(QWidget* window, int key, QWidget* parent) {
  if (!window) return;
  const uint8_t* record = PrefGetPtr(kDialogPositionsRecord);
  if (record && key != 0 && PrefGetValue(kRememberDialogsValue) != 0)
    for (int i = 0; i < kDialogPositionCount; ++i) {
      const DialogPosition p = ReadPosition(record, i);
      if (p.key == key) {
        WinMoveIfVisible(window, p.left, p.top);
        return;
      }
    }
  // Reached when there is no record, the key is 0, remembering is off or no entry matches.
  WinCenterOver(window, parent);
}

bool WinMoveIfVisible(QWidget* window, int left, int top) {
  if (!window) return false;
  const QRect there(QPoint(left, top), window->frameGeometry().size());
  const QRect overlap = there.intersected(DesktopRect());
  // More than 10 pixels must show in both directions: an overlap 10 wide is refused, 11 is enough.
  if (overlap.width() <= 10 || overlap.height() <= 10) return false;
  window->move(left, top);
  return true;
}

bool WinCenterOver(QWidget* window, const QWidget* other) {
  if (!window) return false;
  const QRect over = other ? other->frameGeometry() : DesktopRect();
  const QSize size = window->frameGeometry().size();
  // A window larger than its target sticks out evenly: 400 wide over a 300-wide frame at 100 goes
  // to 50.
  window->move(over.left() + (over.width() - size.width()) / 2, over.top() + (over.height() - size.height()) / 2);
  return true;
}

void WinEnsureOnScreen(QWidget* window) {
  if (!window || window->isMaximized() || window->isMinimized()) return;
  if (window->x() < 0 || window->y() < 0) window->move(0, 0);
}

}  // namespace kip
