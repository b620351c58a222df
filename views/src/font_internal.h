// Fields of the font window and glyph overview objects, shared by their
// two source files.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"

namespace kip::fontwin {

// FontView fields.
constexpr size_t kFont = kVNViewSize;  // 108
constexpr size_t kSelection = 112;
constexpr size_t kMarks = 116;
constexpr size_t kFontBB = 120;
constexpr size_t kCount = 124;
constexpr size_t kAnchor = 128;
constexpr size_t kCurrent = 132;
constexpr size_t kColumns = 136;
constexpr size_t kRows = 140;
constexpr size_t kRedraw = 144;
constexpr size_t kDragMode = 148;
constexpr size_t kRegistration = 152;
constexpr size_t kSelectionList = 156;
constexpr size_t kDragCount = 160;
constexpr size_t kTopRow = 164;

// FontWin fields.
constexpr size_t kWinDoc = kVNWindowSize;  // 42
constexpr size_t kWinFont = 46;
constexpr size_t kWinView = 50;
constexpr size_t kWinToolbar = 54;
constexpr size_t kWinResize = 58;

inline int32_t I(Obj o, size_t off) { return GetField<int32_t>(o->data, off); }
inline void SetI(Obj o, size_t off, int32_t v) { SetField<int32_t>(o->data, off, v); }
inline Obj O(Obj o, size_t off) { return GetObjField(o->data, off); }

// Registration bits.
constexpr int32_t kRegSelection = 1, kRegDictChanged = 2, kRegPushed = 4;

// The window's readouts changed selection: refresh them (font_window.cpp).
void WindowSelectionChanged(Obj view);
// The font window's title text (for child windows).
std::string WindowTitle(Obj window);
// Interned names kept for the run.
Obj NameOf(const char* text);

}  // namespace kip::fontwin
