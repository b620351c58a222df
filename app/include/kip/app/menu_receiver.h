// The editor's menu bar reactions: the no-documents state, the items a
// document enables, the Undo and Redo texts, the palette check marks and the
// arrangement commands while windows are minimized.  The frame calls them
// when its document windows change; the views call MenuSetUndoRedo when they
// become key.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

class MMenu;

// Item numbers of the Undo and Redo commands.
inline constexpr int kUndoItem = 120;
inline constexpr int kRedoItem = 130;

// Every document command disabled; New, Open, the recent files, Preferences,
// Blend fonts, Multiple master, About and Exit enabled; Undo and Redo read
// "Can't Undo"/"Can't Redo".
void MenuSetNoDocuments(MMenu& menu);
// With windowCount document windows open the commands every document
// allows are enabled; none puts the menu in the no-documents state.
// Answers windowCount.
int MenuEnableDocumentItems(MMenu& menu, int windowCount);
// Commands whose subsystem is not built yet: both passes above leave them
// greyed (installed by the application's commands; empty by default).
void SetGreyedCommands(std::vector<int> items);
// The Undo (item 120) or Redo (any other item) text for a command number:
// 0 none ("Can't Undo"), below 1000 the menu item's text up to its tab,
// 1001-1022 a tool command's name; then a tab and the shortcut.
void MenuSetUndoRedo(MMenu& menu, int commandNumber, int item);
// The name a command number shows in the Undo and Redo texts.
std::string_view UndoCommandName(int commandNumber);
// A palette's visibility fact: item 630 (tool) or 620 (layers) checked.
void MenuPaletteShown(MMenu& menu, int item, bool shown);
// Arrange icons only with a minimized window; cascade and tiling only while
// some window is not minimized.
void MenuMinimizedChanged(MMenu& menu, int minimized, int windows);

// The menu bar listens on the application's blackboard for "ToolWinVisible"
// and "LayerWinVisible" (the palette items' check marks), "WindowList" (the
// document items; the value is the list of document windows) and
// "MDIChildMinimized" (the arrangement commands, from the minimized counter
// the frame answers).  Installing again moves the receiver to another menu;
// null withdraws it.
using MinimizedCounter = int (*)(int* windows);
void InstallMenuFactReceiver(MMenu* menu, MinimizedCounter counter);

// ---- the document window list at the end of the Window menu ----
// The receiver also hears "MainWindow" (the main document window, or none).
// A "WindowList" fact (an MList of document windows) flags the Window
// menu's list (command 640) for rebuilding; MenuUpdateWindowList rebuilds
// it when flagged: the windows in title order (_Compare of the windows,
// equal titles by the default object order), each item the title and one
// space (empty titles leave their item as it was), the main window's item
// marked.  Before any "WindowList" fact the frame keeps its own list.
void MenuUpdateWindowList(MMenu& menu);
bool MenuWindowListActive();
// The windows in Window menu order (handles; tests and activation).
std::vector<Obj> MenuWindowOrder();
// Brings to the front the window whose position is the list's value
// (MMenuGetValue of 640); nothing when no window has it.  DoWindowList
// calls it.
void MenuWinActivate(MMenu& menu);
// Inserts the strings of a named string list (item 1 upward until an empty
// one) as items 0, 1, 2 ... of the list element (the Magnification list,
// 700, takes "OutlineMagnifyMenu" and the like).
void VNMenuInsStrMenu(MMenu& menu, int element, const char* listName);
// Enables (mode -1) or disables (any other mode) each listed command; the
// list ends at 0xFFFF.
void MenuEnableItems(MMenu& menu, int mode, std::initializer_list<int> numbers);
// Registers (withdraws) a receiver's selector for a fact on the
// application's blackboard.
void AddFactReceiver(const char* fact, Obj receiver, Selector selector);
void RemoveFactReceiver(const char* fact, Obj receiver);

}  // namespace kip
