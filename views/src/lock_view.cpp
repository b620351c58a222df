// LockView: the lock bar of the outline window (path direction, keyboard
// lock, information bar).
#include "device_paint.h"
#include "kip/views/lock_view.h"

#include <QFont>
#include <QPainter>
#include <QString>
#include <atomic>
#include <mutex>

#include "kip/app/resources.h"
#include "kip/platform/application.h"
#include "kip/platform/canvas.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/number_date_text.h"
#include "kip/platform/port.h"
#include "kip/platform/responder.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"

namespace kip {
namespace {

// The view's whole state is one 32-bit word of flag bits at this offset in the instance data. The
// setters, the mouse handlers and the icon choice all work on it.
constexpr size_t kFlagsOff = 100;
// Indexed by cell, 0 to 2 from the left. kHelpKeys, kHelpTexts and the cases of LockViewIcon
// follow the same order, so reorder them together.
constexpr const char* kCommands[3] = {"DoToggleClockwise", "DoToggleLock", "DoToggleInfoVisible"};
constexpr const char* kHelpKeys[3] = {"Path direction control", "Keyboard lock", "Info bar visibility"};
// Default texts of the help keys (the table "Help" may localise them).
constexpr const char* kHelpTexts[3] = {
    "Reverses the direction of the selected paths.",
    ("Click to toggle the lock. When unlocked, type any key to switch to that character. When locked, keystrokes "
     "may invoke special functions.\n\nHint: The Enter key will also toggle the lock."),
    "Toggles the visibility of the information bar at the top of this window."};

// One count shared by all lock views, raised by SetFlagsTo alone; a resize invalidates without
// counting.
std::atomic<int64_t> gRedisplays{0};

uint32_t Flags(Obj v) { return GetField<uint32_t>(v->data, kFlagsOff); }
// An unchanged word returns early, so repeating a state costs no redraw. The new word is stored
// before the view is invalidated.
void SetFlagsTo(Obj v, uint32_t f) {
  if (f == Flags(v)) return;
  SetField<uint32_t>(v->data, kFlagsOff, f);
  ++gRedisplays;
  Send<sel::MViewInvalidate_t>(v, nullptr);
}
uint32_t With(uint32_t f, uint32_t bit, bool on) { return on ? f | bit : f & ~bit; }

// Both bits go into one write, so changing both counts and invalidates once.
void SetClock(Obj v, bool enabled, bool clockwise) {
  SetFlagsTo(v, With(With(Flags(v), kLockDirectionKnown, enabled), kLockClockwise, clockwise));
}
void SetLock(Obj v, bool locked) { SetFlagsTo(v, With(Flags(v), kLockLocked, locked)); }
void SetVisible(Obj v, bool visible) { SetFlagsTo(v, With(Flags(v), kLockInfoVisible, visible)); }

void Paint(Obj v) {
  QRect area;
  QPainter* p = ViewDevicePainter(v, &area);
  if (!p) return;
  const int x0 = area.left(), y0 = area.top(), height = area.height();
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  const QRect bar(x0, y0, 3 * kLockButtonWidth, height);
  p->fillRect(bar, Qt::white);
  QFont font(QString::fromStdString(LockViewFaceName()));
  font.setPixelSize(13);
  p->setFont(font);
  p->setPen(Qt::black);
  for (int i = 0; i < 3; ++i) {
    const QRect cell(x0 + i * kLockButtonWidth, y0, kLockButtonWidth, height);
    // QRect's right() is left + width - 1, so a cell at 10 of width 20 gives 29 and 30 is passed
    // as the edge. If no icon is drawn, a letter stands in.
    if (!DrawIconResource(LockViewIcon(v, i), cell.left(), cell.top(), cell.right() + 1, cell.bottom() + 1))
      p->drawText(cell.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                  QString::fromStdString(LockViewFallback(v, i)));
  }
  p->setPen(QColor(0xC0, 0xC0, 0xC0));
  // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so shrinking it
  // keeps the frame inside the bar.
  p->drawRect(bar.adjusted(0, 0, -1, -1));
  p->restore();
}
void Draw(Obj v, const FixRect*, int16_t) { Send<sel::ApexViewUpdate_t>(v); }

// Writes the bit directly, not through SetFlagsTo, because no icon depends on it and a press needs
// no redraw.
int32_t MouseDown(Obj v, MouseEvent*) {
  SetField<uint32_t>(v->data, kFlagsOff, Flags(v) | kLockPressed);
  return 0;
}

// The pressed bit is cleared before any test, so a release outside the bar still ends the press;
// the tests use the earlier copy in f. The flags shown by the icons stay as they are here and
// change only through the Set methods.
void MouseUp(Obj v, Fixed x, Fixed y) {
  FixPoint p{x, y};
  Send<sel::MViewPointFromView_t>(v, nullptr, x, y, &p);
  const uint32_t f = Flags(v);
  SetField<uint32_t>(v->data, kFlagsOff, f & ~kLockPressed);
  if (!(f & kLockPressed)) return;
  const FixRect b = MViewBounds(v);
  if (p.y < b.bottom || p.y > b.top || p.x < b.left) return;
  const Fixed dx = p.x - b.left;
  // Both operands are 16.16, so the scale cancels: with cells 20 wide, an offset of 45 gives cell
  // 2.
  const int cell = dx < 0 ? -1 : static_cast<int>(dx / FixedFromInt(kLockButtonWidth));
  if (cell < 0 || cell > 2) return;
  if (cell == 0 && !(f & kLockDirectionKnown)) return;
  PerformResponderAction(kCommands[cell], 0);
}

void SuperviewResized(Obj v, Fixed dx, Fixed dy) {
  SendAs<sel::MViewSuperviewResized_t>(kClass_ApexView, v, dx, dy);
  Send<sel::MViewInvalidate_t>(v, nullptr);
}

// Takes x relative to the view's left edge; callers must reject results above 2. The sign test
// matters because division truncates towards zero: with cells 20 wide, -0.5 would shift to -1 and
// divide to 0, the first button.
int Button(Fixed x) { return x < 0 ? -1 : (x >> 16) / kLockButtonWidth; }

// The texts are static, so the returned pointer outlives the call. Each is looked up once and then
// shared by all lock views.
const char16_t* HelpString(Obj v, Fixed x, Fixed) {
  static std::u16string texts[3];
  const int i = Button(x - MViewBounds(v).left);
  if (i < 0 || i > 2) return nullptr;
  if (texts[i].empty()) {
    const std::string t = LockViewHelpText(x - MViewBounds(v).left);
    texts[i] = QString::fromStdString(t).left(259).toStdU16String();
  }
  return texts[i].c_str();
}

void Install() {
  InstallScrollViewClasses();
  const ClassIndex c = kClass_LockView;
  SetMethod<sel::SetClockInfo_t>(c, &SetClock);
  SetMethod<sel::SetLockInfo_t>(c, &SetLock);
  SetMethod<sel::SetInfoVisible_t>(c, &SetVisible);
  SetMethod<sel::MViewDraw_t>(c, &Draw);
  SetMethod<sel::ApexViewUpdate_t>(c, &Paint);
  SetMethod<sel::MRespMouseDown_t>(c, &MouseDown);
  SetMethod<sel::MRespMouseUp_t>(c, &MouseUp);
  SetMethod<sel::MViewSuperviewResized_t>(c, &SuperviewResized);
  SetMethod<sel::GetHelpString_t>(c, &HelpString);
}

}  // namespace

uint32_t LockViewFlags(Obj v) { return Flags(v); }

// An unknown direction wins over the clockwise bit, which may still be set.
int LockViewIcon(Obj v, int button) {
  const uint32_t f = Flags(v);
  switch (button) {
    case 0: return !(f & kLockDirectionKnown) ? 308 : (f & kLockClockwise) ? 306 : 307;
    case 1: return (f & kLockLocked) ? 309 : 310;
    case 2: return (f & kLockInfoVisible) ? 311 : 312;
    default: return 0;
  }
}

// Chosen from the icon number, so letter and icon cannot disagree. An unknown direction or a bad
// index gives a space.
std::string LockViewFallback(Obj v, int button) {
  switch (LockViewIcon(v, button)) {
    case 306: return "<";
    case 307: return ">";
    case 309: return "L";
    case 310: return "U";
    case 311: return "I";
    case 312: return "O";
    default: return " ";
  }
}

std::string LockViewHelpKey(Fixed x) {
  const int i = Button(x);
  return i >= 0 && i <= 2 ? kHelpKeys[i] : std::string();
}

std::string LockViewHelpText(Fixed x) {
  const int i = Button(x);
  if (i < 0 || i > 2) return {};
  // The table answers the key itself when it has no entry.
  std::string t = LocStringUtf8("Help", kHelpKeys[i]);
  return t.empty() || t == kHelpKeys[i] ? std::string(kHelpTexts[i]) : t;
}

std::string LockViewFaceName() {
  const std::string& face = FaceNames().icon;
  return face.empty() ? std::string("IconFont") : face;
}

int64_t LockViewRedisplayCount() { return gRedisplays.load(); }

// May be called repeatedly; the methods are installed once, and concurrent callers wait until that
// is done.
void InstallLockViewClass() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

}  // namespace kip
