// Steps the road tests take in the real program's font window: opening a
// font through File > Open's prompt, clicking a glyph's cell and driving
// the dialog a command key opens.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kip/app/file_prompts.h"
#include "kip/app/shell.h"
#include "kip/model/model.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/list.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "kip/views/outline_window.h"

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

// The middle of the cell of glyph number charNum in its window's host
// (scrolled into view first); false when the cell cannot be found.
inline bool GlyphCellPoint(Obj fontWindow, int32_t charNum, QWidget** host, QPoint* at) {
  Obj fv = FontWinView(fontWindow);
  FontViewScrollToCell(fv, charNum);
  FixRect cell;
  if (!FontViewCellRect(fv, charNum, &cell)) return false;
  FixPoint wp;
  Send<sel::MViewPointToView_t>(fv, nullptr, (cell.left + cell.right) / 2, (cell.bottom + cell.top) / 2, &wp);
  *host = WindowHost(fontWindow);
  if (!*host) return false;
  *at = QPoint(wp.x >> 16, (*host)->height() - (wp.y >> 16));
  return true;
}

// A click in the middle of the cell of glyph number charNum, with the
// modifiers given; false when the cell cannot be found.
inline bool ClickGlyphCell(Obj fontWindow, int32_t charNum, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* host = nullptr;
  QPoint at;
  if (!GlyphCellPoint(fontWindow, charNum, &host, &at)) return false;
  QTest::mouseClick(host, Qt::LeftButton, mods, at);
  return true;
}

// A double click on the glyph's cell: the outline window that opened, or
// null.
inline Obj DoubleClickGlyphCell(Obj fontWindow, int32_t charNum) {
  QWidget* host = nullptr;
  QPoint at;
  if (!GlyphCellPoint(fontWindow, charNum, &host, &at)) return nullptr;
  auto outlineWindows = [] {
    std::vector<Obj> out;
    Obj list = DocWindowList();
    for (int32_t i = 0; i < MListSize(list); ++i)
      if (Obj w = MListAt(list, i); w && ObjectIsKindOf(w, kClass_OutlineWin)) out.push_back(w);
    return out;
  };
  const std::vector<Obj> before = outlineWindows();
  QTest::mouseDClick(host, Qt::LeftButton, Qt::NoModifier, at);
  for (Obj w : outlineWindows())
    if (std::find(before.begin(), before.end(), w) == before.end()) return w;
  return nullptr;
}

// A command key pressed as a user presses it: the main frame active, the
// key sent to the focused widget (the frame when none has focus).
inline void PressFrameKey(Application* app, Qt::Key key, Qt::KeyboardModifiers mods) {
  app->Frame()->activateWindow();
  QApplication::setActiveWindow(app->Frame());
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(app->Frame());
  QTest::keyClick(target, key, mods);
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
  PressFrameKey(app, static_cast<Qt::Key>(key), mods);
  QApplication::processEvents();
  return shown;
}

}  // namespace kip::testing
