/*
 * Keeps one process-wide main-frame pointer, which reads as null once Qt has destroyed the widget.
 */
#include "kip/app/frame_handle.h"

#include <QPointer>
#include <QWidget>

namespace kip {
namespace {
QPointer<QWidget>& Frame() {
  static QPointer<QWidget> frame;
  return frame;
}
}  // namespace

QWidget* MainFrameWidget() { return Frame().data(); }
void SetMainFrameWidget(QWidget* frame) { Frame() = frame; }

}  // namespace kip
