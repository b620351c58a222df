// MToolbar (class 126): a gradient bar that lays its children out by priority.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <set>

#include "controls/control_internal.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/window.h"
#include "kip/runtime/list.h"

namespace kip {

// Lays out a toolbar's children in one row and draws the bar behind them. A resize message makes
// ToolbarResizeSubviews collect the children, and this function sizes them through a callback and
// works out their x positions, after which the children are moved. Space is handed out by
// priority, while positions follow list order. The callback keeps this arithmetic free of view
// objects.
void ToolbarLayout(std::vector<ToolbarItem>& items, Fixed toolbarWidth, ToolbarSizeFn size, void* context) {
  if (items.empty()) return;
  Fixed available = std::max<Fixed>(0, toolbarWidth);
  // The distinct priorities present, highest first.
  std::set<int32_t, std::greater<>> priorities;
  for (const ToolbarItem& item : items) priorities.insert(item.priority);
  for (int32_t p : priorities)
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].priority != p) continue;
      const Fixed w = size(context, i, available);
      items[i].width = w;
      // What one item takes is no longer offered to the next: of 300, a width of 120 leaves 180,
      // and a width of 200 after that leaves 0. An answer of zero or less also ends the supply.
      available = w <= 0 ? 0 : std::max<Fixed>(0, available - w);
    }
  Fixed x = 0;
  for (ToolbarItem& item : items)
    if (item.autosizing & 0x08) {
      item.x = x;
      x += std::max<Fixed>(0, item.width);
    }
  // Items with 0x10 are packed from the right edge, the first in the list outermost: in a bar 300
  // wide, widths 40 and 60 get x = 260 and 200. An item with both flags keeps this position, as
  // this pass runs last.
  x = toolbarWidth;
  for (ToolbarItem& item : items)
    if (item.autosizing & 0x10) {
      x -= std::max<Fixed>(0, item.width);
      item.x = x;
    }
}

namespace {

// The toolbar's widget: paints the gradient; keys go on to the window.
class ToolbarWidget : public QWidget {
 public:
  explicit ToolbarWidget(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::ArrowCursor);
    setObjectName("MToolbar");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    FillButtonGradient(&p, 0, 0, width(), height());
  }
  // The base handler is not called, so the original event stays accepted and Qt does not pass it
  // to the parent a second time.
  void keyPressEvent(QKeyEvent* event) override {
    if (parentWidget()) {
      QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
      QCoreApplication::sendEvent(parentWidget(), &copy);
    }
  }
};

void* ToolbarHandle(Obj c) {
  if (QWidget* w = ControlWidget(c)) {
    w->setVisible(Send<sel::MViewIsVisible_t>(c));
    return w;
  }
  QWidget* parent = WidgetParent(c, true);
  if (!parent) return nullptr;
  auto* w = new ToolbarWidget(parent);
  AdoptWidget(c, w);
  return w;
}

struct SizeContext {
  std::vector<Obj> views;
};
// Offers the width but keeps the height. The view may settle on another width, so its bounds are
// read again afterwards.
Fixed SizeOne(void* context, size_t index, Fixed offered) {
  Obj v = static_cast<SizeContext*>(context)->views[index];
  const FixRect b = MViewBounds(v);
  Send<sel::MViewSizeTo_t>(v, offered, b.top - b.bottom);
  const FixRect n = MViewBounds(v);
  return n.right - n.left;
}

void ToolbarResizeSubviews(Obj c, Fixed, Fixed) {
  Obj list = Send<sel::MViewGetSubviews_t>(c);
  if (!list || MListSize(list) == 0) return;
  SizeContext context;
  std::vector<ToolbarItem> items;
  for (int32_t i = 0, n = MListSize(list); i < n; ++i)
    if (Obj v = MListAt(list, i)) {
      // Sizing and moving send messages that may change the subview list, so each view is retained
      // until the layout ends, also on failure. Views and items are added in step and share their
      // indices.
      context.views.push_back(ObjectRetain(v));
      items.push_back({Send<sel::MViewGetPriority_t>(v), MViewAutosizing(v), 0, 0});
    }
  const FixRect b = MViewBounds(c);
  try {
    ToolbarLayout(items, b.right - b.left, &SizeOne, &context);
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].autosizing & 0x18) Send<sel::MViewMoveTo_t>(context.views[i], items[i].x, Fixed{0});
  } catch (...) {
    for (Obj v : context.views) ObjectRelease(v);
    throw;
  }
  for (Obj v : context.views) ObjectRelease(v);
}

void ToolbarMoveTo(Obj c, Fixed x, Fixed y) {
  Send<sel::MViewSetDrawOrigin_t>(c, x, y);
  ControlMoveTo(c, x, y);
}

void ToolbarSizeTo(Obj c, Fixed w, Fixed h) { ControlSizeTo(c, w, h); }

}  // namespace

Obj NewMToolbar(ClassIndex cls, const FixRect& frame) { return NewMViewWith(cls, frame); }

// Sends the current size again, which forces a new layout without a resize.
void ViewRelayout(Obj view) {
  const FixRect b = MViewBounds(view);
  Send<sel::MViewResizeSubviews_t>(view, b.right - b.left, b.top - b.bottom);
}

void InstallToolbarClass() {
  const ClassIndex c = kClass_MToolbar;
  SetMethod<sel::MCtrlGetHandle_t>(c, &ToolbarHandle);
  SetMethod<sel::MViewResizeSubviews_t>(c, &ToolbarResizeSubviews);
  SetMethod<sel::MViewMoveTo_t>(c, &ToolbarMoveTo);
  SetMethod<sel::MViewSizeTo_t>(c, &ToolbarSizeTo);
  SetMethod<sel::MViewSetVisible_t>(c, &ControlSetVisible);
  // ToolbarWidget paints the bar itself, and a toolbar has no value, so these methods are null.
  SetNullMethod<sel::MViewDraw_t>(c);
  SetNullMethod<sel::MCtrlSetValue_t>(c);
  SetNullMethod<sel::MCtrlGetValue_t>(c);
}

}  // namespace kip
