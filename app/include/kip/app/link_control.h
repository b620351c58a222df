// LinkControl: a hyperlink-like label widget.
//
// Shows a text and an optional image, changes colour while the pointer is
// over it or presses it, may carry a popup menu (with a drop arrow), a check
// state and a tool tip, and measures itself.  Its private requests are
// methods named after them (LCM_*).  Colours are 0x00BBGGRR numbers.
//
// States: 0 normal, 1 hot (pointer over it), 2 pressed (also disabled),
// 3 pressed with the pointer dragged outside.  Looks: the state, 2 while
// disabled, and 2 while checked and not hovered.  Activation (release
// inside, press with LCS_ACTONPRESS, Space or Enter) flips the check
// (LCS_CHECK), notifies the owner with notification 1 (LCS_NOTIFY) and
// opens the menu (non-blocking, under the control); a menu choice reaches
// the owner as notification 2 with the item's identifier (LCS_MENUNOTIFY).
//
// Text that does not fit the text area is shortened in the middle with
// U+2026 (LCS_MIDELLIPSIS), whole code points at a time, or ended with an
// ellipsis (LCS_ENDELLIPSIS).
#pragma once

#include <QColor>
#include <QCursor>
#include <QFontMetrics>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QMenu;

namespace kip {

enum LinkControlStyle : uint32_t {
  LCS_TRANSPARENT = 0x0001,
  LCS_AUTOSIZE = 0x0002,
  LCS_DROPARROW = 0x0004,
  LCS_NOTIFY = 0x0008,
  LCS_MENUNOTIFY = 0x0010,
  LCS_ENDELLIPSIS = 0x0020,
  LCS_CHECK = 0x0040,
  LCS_TIPWHENCLIPPED = 0x0080,
  LCS_BUFFERED = 0x0100,
  LCS_MIDELLIPSIS = 0x0200,
  LCS_ACTONPRESS = 0x0400,
  LCS_TABSTOP = 0x10000,
};

// The last error a request left (0 none).
enum LinkControlError : int { kLinkNoError = 0, kLinkInvalidHandle = 6, kLinkInvalidParameter = 87 };

// Middle ellipsis: the text, shortened while wider than width by removing
// one more code point at a time: with k removed from n, the first
// (n - k - 1) / 2 code points, U+2026, then the code points from
// (n - k - 1) / 2 + k on.  Stops when only the ellipsis is left.  Answers
// n - k + 1 (code points), 0 for a width of 0 or less.
int FitTextMiddleEllipsis(const QFontMetrics& metrics, int width, const QString& text, QString* out);

class LinkControl : public QWidget {
 public:
  LinkControl(QWidget* parent, uint32_t style);
  ~LinkControl() override;

  uint32_t linkStyle() const { return style_; }
  void setLinkStyle(uint32_t style);  // the window-style change

  // The window text (UTF-16 inside); setting it re-runs sizing.
  void setText(const QString& text);
  const QString& text() const { return text_; }
  // Moves and sizes as the window manager would (sizing rules applied).
  void setWindowPos(int x, int y, int width, int height, bool move = true, bool size = true);

  uint32_t LCM_GETCOLOR() const;
  bool LCM_SETCOLOR(uint32_t colour, uint32_t flags);
  uint32_t LCM_GETHOTCOLOR() const;
  void LCM_SETHOTCOLOR(uint32_t colour, uint32_t redraw);
  uint32_t LCM_GETPRESSEDCOLOR() const;
  void LCM_SETPRESSEDCOLOR(uint32_t colour, uint32_t redraw);
  uint32_t LCM_GETBKCOLOR() const;
  void LCM_SETBKCOLOR(uint32_t colour, uint32_t redraw);
  // Mode 0 removes an owned menu; 1 takes a menu the caller keeps; 2 the
  // first popup of a menu resource (owned); 3 a menu of the text's lines
  // (owned; identifiers 1, 2, 3 by line, "%-%" a separator; lines cut at
  // 255 code points; ends at an empty line).  Modes above 3 and a missing
  // or empty text leave kLinkInvalidParameter.
  bool LCM_SETMENU(int mode, QMenu* menu);
  bool LCM_SETMENU(int mode, const char* text);
  QMenu* LCM_GETMENU() const { return menu_; }
  QString LCM_GETTIPTEXT() const { return tip_; }
  // count -1: the whole text; 0 or no text removes the tip.  Answers the count.
  int LCM_SETTIPTEXT(int count, const QString* text);
  const QImage* LCM_GETIMAGE(int look) const;
  // An image of look 0, 1 or 2 from a resource (type, name); none clears it.
  const QImage* LCM_SETIMAGE(int look, const char* type, const char* name);
  QCursor LCM_GETCURSOR() const { return cursor_; }
  QCursor LCM_SETCURSOR(const QCursor& cursor);
  int LCM_GETCHECK();
  void LCM_SETCHECK(bool on, uint32_t redraw);
  int LCM_GETWIDTHLIMIT() const { return widthLimit_; }
  void LCM_SETWIDTHLIMIT(int width, uint32_t redraw);
  // height << 16 | width (16 bits each).  GETSIZE: with LCS_AUTOSIZE the
  // content size, else the window's size cut to the width limit; 0 without
  // a text.  MEASURE: the content size of the text (the window text without
  // one).
  uint32_t LCM_GETSIZE(int count, const QString* text);
  uint32_t LCM_MEASURE(int count, const QString* text);

  int lastError() const { return lastError_; }
  int state() const { return state_; }
  int look() const;
  QColor lookColour() const;
  // The text as drawn now (shortened in the middle when it does not fit).
  QString shownText() const;
  QRect textArea() const;

  // The owner's notification: (notification, identifier) - 1 activation,
  // 2 a menu choice.
  std::function<void(int notification, int id)> onCommand;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QSize contentSize(const QString& text) const;
  void resizeAgain();
  void activate();
  void dropMenu();
  void menuChosen(int id);

  uint32_t style_;
  QString text_;
  std::array<uint32_t, 4> colours_{};
  std::array<std::unique_ptr<QImage>, 3> images_;
  uint32_t bkColour_ = 0;
  QPointer<QMenu> menu_;
  bool menuOwned_ = false;
  QString tip_;
  int state_ = 0;
  int check_ = 0;
  QCursor cursor_;
  int widthLimit_ = -1;
  int lastError_ = kLinkNoError;
};

}  // namespace kip
