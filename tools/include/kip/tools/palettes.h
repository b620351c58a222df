// The tool palettes: ToolWin (class 130, an MWindow on a Qt::Tool host that
// never takes the focus, hidden while the program is inactive), its grid
// view Palette (131) and the cells ToolView (132); VNToolWindow (173) is
// the program's palette window class.
//
// TPAL resources (big-endian u16): a 16-byte title, the words 80, 20 and
// 1988, columns, rows, then columns x rows palette ids row by row.  128 is
// the outline palette (2 x 10), 129 the bitmap palette (2 x 4); 130 and 131
// are empty.  A resource whose grid does not fit in its bytes is refused.
//
// Cells are 26 x 26 pixels on a 27-pixel pitch; their images are drawn by
// the program (ToolCellImage).  A cell whose tool is not built shows its
// image greyed and chooses nothing.
//
// Instance data: ToolWin key view type (handle, 34), palette (handle, 38);
// VNToolWindow shown flag (u16, 42).  Palette columns (u16, 100), rows
// (u16, 102), highlighted cell (handle, 104).  ToolView tool (handle, 108),
// palette id (i16, 112), highlighted (u16, 114).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

class QImage;

namespace kip {

struct ToolPaletteRes {
  std::string title;
  uint16_t columns = 0;
  uint16_t rows = 0;
  std::vector<int16_t> ids;  // columns x rows, row by row
};

// Reads a TPAL resource image; false (out unchanged) when it is shorter
// than its header or than the grid it announces.
bool ParseToolPalette(const uint8_t* data, size_t size, ToolPaletteRes* out);
// The compiled-in resource bytes of an id (empty for an unknown id).
std::vector<uint8_t> ToolPaletteResource(int32_t id);
// Rows and columns of a resource (0, 0 when missing or refused).
void ToolPaletteResGetGrid(int32_t id, uint16_t* rows, uint16_t* columns);
// Client size of a palette window for a grid, in pixels.
void ToolWinSizeForGrid(uint16_t rows, uint16_t columns, int* width, int* height);
// The default palette position as an offset from the frame's corner.
FixPoint ToolWinDefaultOffset();

// The help key ("Selection Tool", ...) and the long description of an id.
std::string ToolHelpKey(int32_t id);
std::string ToolDescription(int32_t id);
// The 26 x 26 image of a cell (highlighted: the inverted face).
QImage ToolCellImage(int32_t id, bool highlighted);
// The cell's image at a display scale (2.0 for 200 %): the tool's own face
// from the program's resources ("SVG/TOOL<id>"), drawn at that size.
QImage ToolCellImageAt(int32_t id, bool highlighted, double scale);
// A cell's tooltip: the tool's name and, when it has one, the key that
// chooses it in an outline window ("Knife Tool (7)").
std::string ToolTipText(int32_t id);

KIP_SELECTOR(NewToolWindow, 954, Obj(ClassIndex, int16_t))
KIP_SELECTOR(SetKeyViewType, 955, void(Obj, Obj))
KIP_SELECTOR(GetKeyViewType, 956, Obj(Obj))
KIP_SELECTOR(ToolWinReceiver, 957, void(Obj, Obj, Obj))
KIP_SELECTOR(NewPalette, 958, Obj(ClassIndex, const FixRect*, const ToolPaletteRes*))
KIP_SELECTOR(HiliteTool, 959, void(Obj, Obj))
KIP_SELECTOR(ToolChanged, 960, void(Obj, Obj, Obj))
KIP_SELECTOR(NewToolView, 961, Obj(ClassIndex, const FixRect*, int16_t))
KIP_SELECTOR(GetTool, 962, Obj(Obj))
KIP_SELECTOR(SetToolHilite, 963, void(Obj, bool))
KIP_SELECTOR(PaletteGetRows, 964, uint16_t(Obj))
KIP_SELECTOR(PaletteGetColumns, 965, uint16_t(Obj))
KIP_SELECTOR(NewToolWindows, 966, void(ClassIndex))
KIP_SELECTOR(ToolWinFitToGrid, 967, void(Obj))

// Installs ToolWin, Palette, ToolView and VNToolWindow (idempotent).
void InstallPaletteClasses();
// Makes both palettes (outline: "OutlineView", bitmap: "BitmapView") and
// makes the select tool current.  The windows live for the run.
void NewToolWindows();
// The palette windows made so far (outline first).
const std::vector<Obj>& ToolWindows();
// Frees the palette windows (at the end of the run; NewToolWindows makes
// new ones after it).
void FreeToolWindows();

// Field access.
Obj ToolWinPalette(Obj window);
Obj PaletteCellAt(Obj palette, int32_t index);  // row by row
Obj PaletteHighlighted(Obj palette);
int16_t ToolViewId(Obj cell);
bool ToolViewHighlighted(Obj cell);

}  // namespace kip
