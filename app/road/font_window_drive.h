// Steps the road tests take in the real program's font window: opening a
// font through File > Open's prompt, clicking a glyph's cell and driving
// the dialog a command key opens.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kip/app/file_prompts.h"
#include "kip/app/shell.h"
#include "kip/model/model.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/list.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"

namespace kip::testing {

// File > Open with the prompt answered by path; the font windows after it.
inline std::vector<Obj> OpenFontThroughPrompt(Application* app, const std::string& path) {
  static std::string chosen;
  chosen = path;
  SetFilePromptDriver([](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(chosen));
    d->accept();
  });
  app->PerformAction("DoOpenFont", 20);
  SetFilePromptDriver(nullptr);
  std::vector<Obj> out;
  Obj list = DocWindowList();
  for (int32_t i = 0; i < MListSize(list); ++i)
    if (Obj w = MListAt(list, i); w && ObjectIsKindOf(w, kClass_FontWin)) out.push_back(w);
  return out;
}

// A click in the middle of the cell of glyph number charNum (scrolled into
// view first); false when the cell cannot be found.
inline bool ClickGlyphCell(Obj fontWindow, int32_t charNum) {
  Obj fv = FontWinView(fontWindow);
  FontViewScrollToCell(fv, charNum);
  FixRect cell;
  if (!FontViewCellRect(fv, charNum, &cell)) return false;
  FixPoint wp;
  Send<sel::MViewPointToView_t>(fv, nullptr, (cell.left + cell.right) / 2, (cell.bottom + cell.top) / 2, &wp);
  QWidget* host = WindowHost(fontWindow);
  if (!host) return false;
  QTest::mouseClick(host, Qt::LeftButton, Qt::NoModifier, QPoint(wp.x >> 16, host->height() - (wp.y >> 16)));
  return true;
}

// Presses the command key in the main frame and drives the first visible
// dialog of type W once the command opens it; false when none showed.
template <typename W>
bool WithDialog(Application* app, int key, Qt::KeyboardModifiers mods, std::function<void(W*)> drive) {
  bool shown = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<W*>(w); d && d->isVisible()) {
        shown = true;
        drive(d);
        return;
      }
  });
  app->Frame()->activateWindow();
  QApplication::setActiveWindow(app->Frame());
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(app->Frame());
  QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
  QApplication::processEvents();
  return shown;
}

}  // namespace kip::testing
