// What the main frame does besides routing commands: files dropped on it,
// the clipboard watch, Ctrl+V into a search field's text box, remembered
// dialog positions (preference record 2) and keeping windows on the desktop.
#pragma once

#include <QRect>
#include <QStringList>
#include <cstdint>
#include <functional>

class QWidget;

namespace kip {

// ---- drops ----

// Opens dropped files in drop order.  Files dropped while an earlier drop is
// still opening (a dialog's loop runs inside an opening) join the queue and
// are opened by that earlier pass.  A failure other than 0 (a cancel) or -49
// (already open) ends the drop: the files still queued are dropped and the
// failure is raised again.
void OpenDroppedFiles(const QStringList& paths, const std::function<void(const QString&)>& open);
// Whether the font-licence warning may be shown: false while the files of a
// drop of several are being opened.
bool EparWarningEnabled();
// Whether a drop is being opened.
bool DropInProgress();

// ---- clipboard ----

// Runs each time the system clipboard changes (the check for picture
// formats); none by default.
using ClipboardCheckRoutine = std::function<void()>;
void SetClipboardCheckRoutine(ClipboardCheckRoutine routine);
void ClipboardChanged();

// ---- search fields ----

// A search field marks itself with this property; its QLineEdit child is
// the text box that Ctrl+V pastes into.
inline constexpr char kSearchFieldProperty[] = "kipSearchField";
// True when the focus is the text box of a search field.
bool FocusInSearchFieldEdit();

// ---- dialog positions and placement ----

// The screen area all windows must touch (the union of the screens).
QRect DesktopRect();
// Remembers a dialog's top-left corner under its template number in the
// first free (or same-key) of the 60 entries; nothing when all are taken by
// other keys.
void DialogPositionSave(const QWidget* window, int key);
// Moves a dialog to its remembered position (when remembering is on and the
// position still shows), else centres it over its parent.
void DialogPositionRestore(QWidget* window, int key, QWidget* parent);
// Moves the window only when it would overlap the desktop by more than 10
// pixels across and down; answers whether it moved.
bool WinMoveIfVisible(QWidget* window, int left, int top);
// Centres the window over another (the desktop without one), size kept.
bool WinCenterOver(QWidget* window, const QWidget* other);
// A window left of or above its parent's area moves to (0, 0).
void WinEnsureOnScreen(QWidget* window);

}  // namespace kip
