// The outline window (OutlineWin, class 179, a VNWindow): one glyph of a
// font window's font, drawn and edited in an OutlineView inside a scroll
// view, with the information bar (class 180) along the top and the lock
// bar (class 181) in the lower-left corner beside the horizontal bar.
// Until their own views exist, the two bars are plain views.
//
// Layout in the content view's frame F (16.16 pixels, y up), with S_h the
// height of a horizontal scroll bar and S_v the width of a vertical one:
// the info bar {left, top - 54, right, top}, autosizing 0x12; the lock bar
// {left, bottom, left + 42, bottom + S_h}; the scroll view {left, bottom,
// right, top - 54}, whose horizontal bar starts right of the lock bar.
//
// Title: "<font window title>: <glyph name>[UUUU]" (at least four upper
// case hex digits), or "[**]" when neither the character's "Unicode" nor
// its name gives a value.  Titles are whole strings, never cut.
//
// Keys: the arrows reach the outline view as 0x1025 (left), 0x1026 (up),
// 0x1027 (right) and 0x1028 (down) and never scroll.  Ctrl with the wheel
// zooms (OLViewWheelZoom) by whole notches of summed deltas (120 each);
// the wheel alone or with Shift scrolls.
//
// Instance data after VNWindow's 42 bytes: outline view (42), info view
// (46), lock view (50), handles not counted (the views are the content
// view's subviews).
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

constexpr int kInfoBarHeight = 54;
constexpr int kLockBarWidth = 42;
constexpr int kOutlineMinWidth = 580;
constexpr int kOutlineMinHeight = 200;

// (class, font window, character number).
KIP_SELECTOR(NewOutlineWin, 640, Obj(ClassIndex, Obj, int32_t))

// Installs OutlineWin and OutlineView and makes them the font windows'
// glyph windows (SetOutlineWindowMaker).  Idempotent.
void InstallOutlineWindowClasses();

// Opens the window for the code of the font window's font (the character
// is made when missing), titled from the font window and ordered front.
Obj OpenOutlineWindow(Obj fontWindow, int32_t code);

// The title text for a parent title and a character.
std::string OutlineWindowTitle(const std::string& parentTitle, Obj character);

Obj OutlineWinView(Obj window);
Obj OutlineWinInfoView(Obj window);
Obj OutlineWinLockView(Obj window);
// The client size a new window takes for a main client area of W x H.
void OutlineWindowDefaultSize(int areaWidth, int areaHeight, int* width, int* height);

}  // namespace kip
