// Cursors (MCursor, class 45): named mouse cursors for views, tools and the
// application.  The 30 named cursors are drawn by this program (32 x 32
// images with their hot spots); FindMCursorNamed loads each name once, case
// blind, into a dictionary that lives as long as the program.
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

class QCursor;
class QImage;
class QPoint;
class QWidget;

namespace kip {

KIP_SELECTOR(FindMCursorNamed, 484, Obj(ClassIndex, const char*))
KIP_SELECTOR(_NewMCursor, 485, Obj(ClassIndex, uint16_t))
KIP_SELECTOR(_NewMCursorTheme, 486, Obj(ClassIndex, int32_t))
KIP_SELECTOR(_NewMCursorData, 487, Obj(ClassIndex, const QCursor*))
KIP_SELECTOR(_GetMacCursor, 488, uint16_t(Obj))
KIP_SELECTOR(_GetThemeCursor, 489, int32_t(Obj))
// Enters the cursor in the named-cursor dictionary under the name.
KIP_SELECTOR(_SetName, 490, void(Obj, const char*))
KIP_SELECTOR(MCursorSet, 491, void(Obj))

// The names the program has cursors for.
extern const char* const kCursorNames[30];

void InstallCursorClass();

inline Obj FindMCursorNamed(const char* name) { return Send<sel::FindMCursorNamed_t>(kClass_MCursor, name); }
// The Qt cursor of a cursor object (the arrow for null).
QCursor CursorShape(Obj cursor);
// The image and hot spot drawn for a name; a null image for unknown names.
QImage CursorImage(const char* name, QPoint* hotSpot);
// MCursorSet shows the cursor on this widget (the window under the mouse).
void SetCursorWidget(QWidget* widget);
// Number of cursor images made so far (each name is drawn once).
int CursorImagesMade();

}  // namespace kip
