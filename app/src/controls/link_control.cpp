// LinkControl: the hyperlink-like label of the link-value controls.
#include "kip/app/link_control.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <algorithm>
#include <vector>

#include "kip/app/resources.h"
#include "controls/menu_resources.h"

namespace kip {
namespace {

// Draws a clickable label that can carry images, a check state and a menu. Mouse events move
// state_ between 0 idle, 1 hovering, 2 pressed and 3 pressed with the pointer outside, and look()
// derives from it what paintEvent draws. Mouse and keys both end in activate(), which flips the
// check, reports through onCommand and drops the menu; a chosen entry comes back through
// menuChosen. Changes of text, font, menu or image go through setWindowPos, which measures with
// contentSize. Colours are packed with red in the lowest byte.
QColor ToQColor(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// Shifts each of the three bytes on its own and clamps it, so nothing carries into the next:
// 0xFF0000 with 127 gives 0xFF7F7F, and with -127 it gives 0x800000.
uint32_t Derive(uint32_t c, int delta) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const int v = std::clamp(static_cast<int>((c >> shift) & 0xFF) + delta, 0, 255);
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}
// Height goes into the upper 16 bits and width into the lower: 80 by 16 becomes 0x00100050.
uint32_t Pack(QSize s) {
  return (static_cast<uint32_t>(s.height() & 0xFFFF) << 16) | static_cast<uint32_t>(s.width() & 0xFFFF);
}
// The first count UTF-16 units, never ending inside a surrogate pair.
QString Prefix(const QString& text, int count) {
  if (count < 0 || count >= text.size()) return text;
  if (count > 0 && text[count - 1].isHighSurrogate()) --count;
  return text.left(count);
}

}  // namespace

int FitTextMiddleEllipsis(const QFontMetrics& metrics, int width, const QString& text, QString* out) {
  if (width <= 0 || !out) return 0;
  // Working on code points keeps surrogate pairs whole when characters are taken out.
  std::vector<char32_t> cps;
  for (uint c : text.toUcs4()) cps.push_back(static_cast<char32_t>(c));
  const int n = static_cast<int>(cps.size());
  auto build = [&](int k) {
    if (k == 0) return text;
    // The cut sits in the middle, with any odd character left at the end: 10 characters with 3
    // removed show the first 3, the ellipsis and the last 4. When everything is removed, -1 / 2 is
    // 0 and only the ellipsis remains.
    const int head = (n - k - 1) / 2;
    QString s = QString::fromUcs4(cps.data(), head);
    s += QChar(0x2026);
    s += QString::fromUcs4(cps.data() + head + k, n - head - k);
    return s;
  };
  int k = 0;
  QString shown = text;
  // One more character is dropped per round until the text fits. The loop also stops at the bare
  // ellipsis, even if that is wider than the width.
  while (metrics.horizontalAdvance(shown) > width && k < n) {
    ++k;
    shown = build(k);
  }
  *out = shown;
  // For shortened text this counts the characters shown, ellipsis included: 10 - 3 + 1 = 8. Uncut
  // text gives its length plus 1, so 0 is left to mean refused input.
  return n - k + 1;
}

LinkControl::LinkControl(QWidget* parent, uint32_t style) : QWidget(parent), style_(style) {
  bkColour_ = 0;
  {
    const QColor face = palette().color(QPalette::Button);
    bkColour_ = static_cast<uint32_t>(face.red()) | (static_cast<uint32_t>(face.green()) << 8) |
                (static_cast<uint32_t>(face.blue()) << 16);
  }
  // In this packing 0xFF0000 is blue. The upper word of the flags derives the hot and pressed
  // colours as well, and the lower word is 0, so no repaint is asked for.
  LCM_SETCOLOR(0xFF0000, 0x10000);
  cursor_ = QCursor(Qt::PointingHandCursor);
  setCursor(cursor_);
  setMouseTracking(true);
  setFocusPolicy((style_ & LCS_TABSTOP) ? Qt::TabFocus : Qt::NoFocus);
  setAttribute(Qt::WA_Hover, false);
  resize(0, 0);
}

LinkControl::~LinkControl() {
  // Only a menu built here from text is owned; one passed in by the caller is left alone.
  if (menuOwned_ && menu_) delete menu_.data();
}

void LinkControl::setLinkStyle(uint32_t style) {
  const uint32_t old = style_;
  style_ = style;
  const uint32_t sizing = LCS_AUTOSIZE | LCS_TIPWHENCLIPPED | LCS_BUFFERED;
  // Only sizing styles that were just switched on need a new measurement.
  if ((style & sizing) & ~old) resizeAgain();
  if ((old & LCS_CHECK) && !(style & LCS_CHECK)) check_ = 0;
  setFocusPolicy((style_ & LCS_TABSTOP) ? Qt::TabFocus : Qt::NoFocus);
  update();
}

void LinkControl::setText(const QString& text) {
  text_ = text;
  resizeAgain();
  update();
}

QSize LinkControl::contentSize(const QString& text) const {
  const QFontMetrics fm(font());
  int w = text.isEmpty() ? 0 : fm.horizontalAdvance(text);
  int h = fm.height();
  // The first image that is set counts for all looks, so the size does not change while the
  // pointer moves.
  for (const auto& image : images_)
    if (image) {
      w += image->width() + (text.size() > 1 ? 2 : 0);
      h = std::max(h, image->height());
      break;
    }
  if (menu_ && (style_ & LCS_DROPARROW)) {
    w += 7;
    h = std::max(h, 3);
  }
  // The limit comes last and caps the whole width: text of 60, an image of 16 with its gap of 2
  // and the arrow's 7 make 85, which a limit of 70 cuts to 70. Zero or a negative limit means
  // none.
  if (widthLimit_ > 0 && widthLimit_ < w) w = widthLimit_;
  return QSize(w, h);
}

void LinkControl::setWindowPos(int x, int y, int width, int height, bool move, bool size) {
  if (size) {
    QSize content;
    if (style_ & (LCS_AUTOSIZE | LCS_TIPWHENCLIPPED)) {
      // The content width without the limit decides about the tip.
      const int limit = widthLimit_;
      widthLimit_ = -1;
      content = contentSize(text_);
      widthLimit_ = limit;
      if (style_ & LCS_AUTOSIZE) {
        // With LCS_AUTOSIZE the content replaces whatever size the caller passed.
        width = content.width();
        height = content.height();
      }
    }
    if (widthLimit_ > 0 && widthLimit_ < width) width = widthLimit_;
    width = std::max(0, width);
    height = std::max(0, height);
    if (style_ & LCS_TIPWHENCLIPPED) {
      // The tip holds the full text while it is clipped and is removed once it fits, so under this
      // style a tip set by hand lasts only until the next sizing.
      if (width < content.width()) {
        LCM_SETTIPTEXT(-1, &text_);
      } else {
        LCM_SETTIPTEXT(0, nullptr);
      }
    }
    resize(width, height);
  }
  if (move) QWidget::move(x, y);
  update();
}

// Passes the present size, so without LCS_AUTOSIZE only the width limit and the tip are worked out
// again.
void LinkControl::resizeAgain() { setWindowPos(x(), y(), width(), height(), false, true); }

uint32_t LinkControl::LCM_GETCOLOR() const { return colours_[0]; }
bool LinkControl::LCM_SETCOLOR(uint32_t colour, uint32_t flags) {
  // Slot 3 belongs to a press whose pointer has left the link, which shows the normal colour
  // again.
  colours_[0] = colours_[3] = colour & 0xFFFFFF;
  if (flags > 0xFFFF) {
    colours_[1] = Derive(colour, 127);
    colours_[2] = Derive(colour, -127);
  }
  if (flags & 0xFFFF) update();
  return true;
}
uint32_t LinkControl::LCM_GETHOTCOLOR() const { return colours_[1]; }
void LinkControl::LCM_SETHOTCOLOR(uint32_t colour, uint32_t redraw) {
  colours_[1] = colour & 0xFFFFFF;
  if (redraw & 0xFFFF) update();
}
uint32_t LinkControl::LCM_GETPRESSEDCOLOR() const { return colours_[2]; }
void LinkControl::LCM_SETPRESSEDCOLOR(uint32_t colour, uint32_t redraw) {
  colours_[2] = colour & 0xFFFFFF;
  if (redraw & 0xFFFF) update();
}
uint32_t LinkControl::LCM_GETBKCOLOR() const { return bkColour_; }
void LinkControl::LCM_SETBKCOLOR(uint32_t colour, uint32_t redraw) {
  bkColour_ = colour & 0xFFFFFF;
  // A transparent link does not paint its background, so there is nothing to redraw.
  if ((redraw & 0xFFFF) && !(style_ & LCS_TRANSPARENT)) update();
}

bool LinkControl::LCM_SETMENU(int mode, QMenu* menu) {
  if (menuOwned_ && menu_) delete menu_.data();
  menu_ = nullptr;
  menuOwned_ = false;
  lastError_ = kLinkNoError;
  bool ok = false;
  // Mode 1 takes the caller's menu without owning it, and mode 0 just removes the present one,
  // which also returns false. Any other mode removes it too and sets the error.
  if (mode == 1) {
    menu_ = menu;
    ok = menu != nullptr;
  } else if (mode != 0) {
    lastError_ = kLinkInvalidParameter;
  }
  // The arrow takes up width only while there is a menu, so the size may change here.
  if (style_ & (LCS_AUTOSIZE | LCS_TIPWHENCLIPPED | LCS_BUFFERED)) resizeAgain();
  update();
  return ok;
}

bool LinkControl::LCM_SETMENU(int mode, const char* text) {
  // Only modes 2 and 3 use the text. Lower modes just remove the menu, and higher ones are passed
  // on so that the other overload sets the error.
  if (mode <= 1 || mode > 3) return LCM_SETMENU(mode > 3 ? mode : 0, static_cast<QMenu*>(nullptr));
  if (menuOwned_ && menu_) delete menu_.data();
  menu_ = nullptr;
  menuOwned_ = false;
  lastError_ = kLinkNoError;
  QMenu* made = nullptr;
  // In mode 2 the text names a menu resource, in mode 3 it holds the menu's own lines. Empty text
  // is an error only in mode 3.
  if (mode == 2) {
    made = text ? LoadMenuResource(text) : nullptr;
  } else if (!text || !*text) {
    lastError_ = kLinkInvalidParameter;
  } else {
    made = MenuFromLines(text);
  }
  if (made) {
    // The flags are passed again because setParent without them would turn the popup into an
    // ordinary child widget.
    made->setParent(this, made->windowFlags());
    menu_ = made;
    menuOwned_ = true;
  }
  if (style_ & (LCS_AUTOSIZE | LCS_TIPWHENCLIPPED | LCS_BUFFERED)) resizeAgain();
  update();
  return made != nullptr;
}

int LinkControl::LCM_SETTIPTEXT(int count, const QString* text) {
  if (count == 0 || !text) {
    tip_.clear();
    setToolTip(QString());
    return 0;
  }
  // The count includes a closing zero, so a text of 5 characters counts as 6 and a count of 6
  // keeps 5 characters.
  if (count < 0) count = static_cast<int>(text->size()) + 1;
  tip_ = Prefix(*text, count - 1);
  setToolTip(tip_);
  return count;
}

const QImage* LinkControl::LCM_GETIMAGE(int look) const {
  return look >= 0 && look < 3 ? images_[look].get() : nullptr;
}

const QImage* LinkControl::LCM_SETIMAGE(int look, const char* type, const char* name) {
  if (look < 0 || look > 2) return nullptr;
  std::unique_ptr<QImage> made;
  if (type && name) {
    if (ResHandle res = ResLoadNamed(std::string_view(type), std::string_view(name))) {
      auto image = std::make_unique<QImage>();
      if (image->loadFromData(res->data(), static_cast<int>(res->size()))) made = std::move(image);
    }
  }
  // A null name clears the image, while a name that fails to load leaves the former one in place.
  if (!name || made) images_[look] = std::move(made);
  setWindowPos(x(), y(), 0, 0, false, true);
  return images_[look].get();
}

QCursor LinkControl::LCM_SETCURSOR(const QCursor& cursor) {
  const QCursor old = cursor_;
  cursor_ = cursor;
  setCursor(cursor_);
  return old;
}

int LinkControl::LCM_GETCHECK() {
  if (!(style_ & LCS_CHECK)) {
    lastError_ = kLinkInvalidHandle;
    return 0;
  }
  return check_;
}
void LinkControl::LCM_SETCHECK(bool on, uint32_t redraw) {
  if (!(style_ & LCS_CHECK)) {
    lastError_ = kLinkInvalidHandle;
    return;
  }
  check_ = on ? 1 : 0;
  if (redraw & 0xFFFF) update();
}
void LinkControl::LCM_SETWIDTHLIMIT(int width, uint32_t redraw) {
  // Only stores the limit; the widget's size follows at the next sizing.
  widthLimit_ = width;
  if (redraw & 0xFFFF) update();
}

uint32_t LinkControl::LCM_GETSIZE(int count, const QString* text) {
  if (!text) return 0;
  // A self-sizing link reports what the given text would need, any other its present size within
  // the limit.
  if (style_ & LCS_AUTOSIZE) return LCM_MEASURE(count, text);
  int w = width();
  if (widthLimit_ > 0 && widthLimit_ < w) w = widthLimit_;
  return Pack(QSize(w, height()));
}
uint32_t LinkControl::LCM_MEASURE(int count, const QString* text) {
  if (!text) return Pack(contentSize(text_));
  return Pack(contentSize(count < 0 ? *text : Prefix(*text, count)));
}

int LinkControl::look() const {
  if (!isEnabled()) return 2;
  // A checked link rests in the pressed look, but hovering still shows as hovering.
  if ((state_ == 0 || state_ == 3) && check_ == 1) return 2;
  return state_;
}
QColor LinkControl::lookColour() const { return ToQColor(colours_[look()]); }

QRect LinkControl::textArea() const {
  QRect area = rect();
  for (const auto& image : images_)
    if (image) {
      area.setLeft(image->width() + (text_.isEmpty() ? 0 : 2));
      break;
    }
  if (menu_ && (style_ & LCS_DROPARROW)) area.setRight(area.right() - 7);
  return area;
}

QString LinkControl::shownText() const {
  if (!(style_ & LCS_MIDELLIPSIS)) return text_;
  QString out;
  const QRect area = textArea();
  // A result of 0 means there is no room at all, and the text is then returned uncut.
  if (FitTextMiddleEllipsis(QFontMetrics(font()), area.left() + area.width(), text_, &out) == 0) return text_;
  return out;
}

void LinkControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!(style_ & LCS_TRANSPARENT)) p.fillRect(rect(), ToQColor(bkColour_));
  const int lk = look();
  const QImage* image = images_[lk].get();
  if (!image)
    for (const auto& i : images_)
      if (i) {
        image = i.get();
        break;
      }
  if (image) p.drawImage(QPoint(0, 0), *image);
  const QRect area = textArea();
  if (menu_ && (style_ & LCS_DROPARROW)) {
    // right() is the last pixel inside, hence the + 1. In a link 80 wide and 16 high, r is 80 and
    // y is 6, so the arrow's corners are (75, 6), (80, 6) and (77, 9).
    const int r = rect().right() + 1, y = (rect().top() + rect().bottom() + 1 - 3) / 2;
    QPolygon tri;
    tri << QPoint(r - 5, y) << QPoint(r, y) << QPoint(r - 3, y + 3);
    p.setPen(Qt::NoPen);
    p.setBrush(ToQColor(colours_[lk]));
    p.drawPolygon(tri);
  }
  p.setPen(ToQColor(colours_[lk]));
  p.setFont(font());
  QString shown = shownText();
  // Runs on the text already shortened in the middle, so both styles can be combined.
  if (style_ & LCS_ENDELLIPSIS) shown = QFontMetrics(font()).elidedText(shown, Qt::ElideRight, area.width());
  p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  if (hasFocus() && (style_ & LCS_TABSTOP)) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = area;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
  }
}

void LinkControl::enterEvent(QEnterEvent*) {
  // State 3 means the button went down on the link, so coming back resumes the press instead of
  // starting a hover.
  if (state_ == 0) state_ = 1;
  else if (state_ == 3) state_ = 2;
  update();
}
void LinkControl::leaveEvent(QEvent*) {
  if (state_ == 1) state_ = 0;
  else if (state_ == 2) state_ = 3;
  update();
}
void LinkControl::mouseMoveEvent(QMouseEvent* event) {
  // While a button is held Qt also sends moves from outside the widget, so the position decides
  // and not the mere arrival of an event.
  const bool inside = rect().contains(event->position().toPoint());
  if (inside && state_ == 0) state_ = 1;
  else if (inside && state_ == 3) state_ = 2;
  else if (!inside && state_ == 2) state_ = 3;
  else if (!inside && state_ == 1 && !(event->buttons() & Qt::LeftButton)) state_ = 0;
  update();
}
void LinkControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (state_ == 0) state_ = 1;  // a press always comes from inside
  if (style_ & LCS_ACTONPRESS) {
    // With this style the press itself activates, and the release handler ignores the button.
    if (state_ == 1) activate();
    return;
  }
  if (state_ == 1) state_ = 2;
  update();
}
void LinkControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || (style_ & LCS_ACTONPRESS)) return;
  const bool inside = rect().contains(event->position().toPoint());
  // The release may come outside without a move before it, so the position is checked once more.
  if (state_ == 2 && !inside) state_ = 3;
  if (state_ == 2) {
    // The state is settled before activate(), whose handler may open a menu or delete the link.
    state_ = 1;
    update();
    activate();
  } else if (state_ == 3) {
    state_ = 0;
    update();
  }
}
void LinkControl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) activate();
  QWidget::keyPressEvent(event);
}
void LinkControl::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    // Any press under way is dropped. A link enabled again starts idle, even under the pointer,
    // until the next mouse event.
    state_ = isEnabled() ? 0 : 2;
    update();
  } else if (event->type() == QEvent::FontChange) {
    if (style_ & (LCS_AUTOSIZE | LCS_TIPWHENCLIPPED | LCS_BUFFERED)) resizeAgain();
    update();
  }
  QWidget::changeEvent(event);
}
void LinkControl::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}
void LinkControl::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void LinkControl::activate() {
  QPointer<LinkControl> self(this);
  // Flipped before the callback, so the handler already reads the new check state.
  if (style_ & LCS_CHECK) check_ ^= 1;
  if ((style_ & LCS_NOTIFY) && onCommand) onCommand(1, 0);
  // The callback may delete the link; self is then null and menu_ is not touched.
  if (self && menu_) dropMenu();
}

void LinkControl::dropMenu() {
  for (QAction* a : menu_->actions()) {
    // The same menu can be dropped many times. Without the disconnect a choice would be reported
    // once for each earlier drop.
    QObject::disconnect(a, &QAction::triggered, this, nullptr);
    const int id = a->data().toInt();
    QObject::connect(a, &QAction::triggered, this, [this, id] { menuChosen(id); });
  }
  // popup returns at once, so the choice arrives later through the signal.
  menu_->popup(mapToGlobal(QPoint(0, height())));
}

void LinkControl::menuChosen(int id) {
  // The first argument tells the two reports apart: 1 is an activation, 2 a menu choice with its
  // id.
  if (menu_ && (style_ & LCS_MENUNOTIFY) && onCommand) onCommand(2, id);
}

}  // namespace kip
