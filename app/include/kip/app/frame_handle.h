// The main frame window, as the shell's services that need an owner or a
// parent (alerts, progress windows, posted calls) find it.  Null until the
// frame exists and after it is destroyed.
#pragma once

class QWidget;

namespace kip {

QWidget* MainFrameWidget();
void SetMainFrameWidget(QWidget* frame);

}  // namespace kip
