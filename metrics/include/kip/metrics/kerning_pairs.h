// The Kerning Pairs dialog (Metrics > Edit kerning...): the font's pairs
// listed by glyph names in a table, picked with two popups, added,
// removed and retyped, written to the font's Kerning dictionaries on OK.
//
// The dialog works on copies (one data source for horizontal, one for
// vertical pairs); rows hold positions in a glyph list ordered bytewise by
// name.  A pair whose glyph has no name (or is missing from the font) is
// listed under a label of its number ("uniXXXX" from its Unicode value,
// else "#n") and written back unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kip/runtime/dialogs.h"
#include "kip/runtime/object.h"
#include "kip/runtime/table_view.h"

namespace kip {
namespace KerningPairs {

// Dialog 5000's items.
enum : int {
  kTemplate = 5000,
  kItemTable = 101,
  kItemFirstCount = 102,
  kItemSecondCount = 103,
  kItemTotal = 104,
  kItemFirstPopup = 105,
  kItemSecondPopup = 106,
  kItemOffset = 107,
  kItemOffsetSpin = 108,
  kItemAdd = 109,
  kItemRemove = 110,
  kItemSet = 111,
  kItemPreview = 112,
  kItemStatus = 113,
  kItemVertical = 114,
};
// Column ids: four-character codes, the first character highest.
constexpr int32_t kColumnFirst = 0x676C6631;   // 'glf1'
constexpr int32_t kColumnSecond = 0x676C6632;  // 'glf2'
constexpr int32_t kColumnOffset = 0x6F667374;  // 'ofst'
// The vertical metrics preference: vertical pairs are loaded and stored
// only when it is on.
constexpr int kPrefVerticalMetrics = 25;

struct Glyph {
  int32_t code = 0;
  std::string name;  // empty only for entry 0 (no glyph)
};
struct Pair {
  int32_t first = 0, second = 0;  // glyph-list positions
  double offset = 0;              // user units
};

class DataSource : public TableDataSource {
 public:
  // TableDataSource: column 0 the first glyph's name, 1 the second's, 2
  // the offset; no colour or placeholder answers; SetCell stores nothing.
  int RowCount() override { return PairCount(); }
  int PairCount() const { return static_cast<int>(pairs_.size()); }
  bool GetCell(int row, int column, TableCellValue* value) override;
  bool SetCell(int row, int column, const TableCellValue* value) override;
  // Type-ahead by the first glyph's name.
  int FindRow(int startRow, const char* prefix) override;

  void Clear();
  void ResizeGlyphs(int n);
  void SetGlyph(int position, std::string name, int32_t code);
  // Orders the glyph list by name (bytewise, entry 0 first) and indexes
  // the codes.
  void BuildGlyphIndex();
  int PositionOfCode(int32_t code) const;
  int PositionOfName(std::string_view name) const;
  int GlyphCount() const { return static_cast<int>(glyphs_.size()); }
  const Glyph& GlyphAt(int position) const { return glyphs_[position]; }

  void ResizePairs(int n);
  void SetPair(int row, int32_t firstCode, int32_t secondCode, double offset);
  int PairFirst(int row) const { return pairs_[row].first; }
  int PairSecond(int row) const { return pairs_[row].second; }
  double PairValue(int row) const { return pairs_[row].offset; }
  void SetPairValue(int row, double offset);
  int32_t PairFirstCode(int row) const { return glyphs_[pairs_[row].first].code; }
  int32_t PairSecondCode(int row) const { return glyphs_[pairs_[row].second].code; }
  const std::string& PairFirstName(int row) const { return glyphs_[pairs_[row].first].name; }
  const std::string& PairSecondName(int row) const { return glyphs_[pairs_[row].second].name; }
  // Column 0: by first position, then second; other columns: nothing.
  void SortPairs(int column);
  // The first row at or after startRow with those positions (negative:
  // any); -1 when none.
  int FindPair(int first, int second, int startRow) const;
  int CountPairs(int first, int second) const;
  // Inserted after the rows that order before or equal it; answers its row.
  int InsertPair(int first, int second, double offset);
  void RemovePair(int row);
  // Removes the rows (any order, repeats ignored) in one pass.
  void RemoveRows(const std::vector<int>& rows);

 private:
  bool Sorted() const;
  std::vector<Glyph> glyphs_;
  std::vector<std::pair<int32_t, int>> codes_;  // (code, position), by code
  std::vector<Pair> pairs_;
  std::string text_;  // the last text GetCell answered
};

// The label of a glyph with no name: "uniXXXX" when its Unicode value is
// known, else "#n".
std::string UnnamedGlyphLabel(int32_t code, int32_t unicode);
// Fills source from the font's kernPairs (vertical: vertKernPairs) and its
// glyphs; false when the font has no such dictionary (the glyph list is
// still filled) or no glyphs (nothing is).  Offsets are in the font's user units.
bool LoadPairs(Obj font, DataSource* source, bool vertical);
// Replaces the dictionary's pairs (made when the font has none) by the
// rows; a row with offset 0 leaves no pair.
void StorePairs(Obj font, const DataSource& source, bool vertical);

// The name of the fact OK posts with the changed dictionary (made once).
Obj DictChangedFactName();

// ---- the preview (item 112) ----
// The width of the preview's etched edge, in pixels.
constexpr int kPreviewEdge = 2;
// Where the two glyphs of a pair go in the preview box.  Side by side the
// starts are x positions and every glyph spans top to bottom (from its
// start to right); one above the other they are y positions and every
// glyph spans left to right (from its start to bottom).  Starts are whole
// pixels (truncated).
struct PreviewPlacement {
  double left = 0, top = 0, right = 0, bottom = 0;
  double firstStart = 0, secondStart = 0;
  double scale = 0;  // pixels per internal unit the kern was set at
};
// The advance (vertical: the vertical advance) in pixels of glyph 0 (the
// first) or 1 (the second) drawn into the rectangle; false when it cannot
// be placed.
using PreviewMeasure = std::function<bool(int glyph, double left, double top, double right, double bottom,
                                          double* advance)>;
// Places a pair in the white area: offset in internal units; ascent and
// descent the font's (internal units; the descent's sign is ignored);
// vertical: one above the other, where advanceA/advanceB (the glyphs'
// advance widths) set the scale.  False when nothing can be drawn.
bool PlacePreviewPair(double left, double top, double right, double bottom, bool vertical, double offset,
                      double ascent, double descent, double advanceA, double advanceB,
                      const PreviewMeasure& measure, PreviewPlacement* out);

// The preview's painting: the metrics library draws no pixels itself; the
// views install these (context is the dialog backend's painter).
struct PreviewPainter {
  // The character's advance (vertical: vertical advance) in whole pixels
  // as drawn into the rectangle.
  bool (*measure)(Obj character, double left, double top, double right, double bottom, bool vertical,
                  double* advance) = nullptr;
  void (*fillWhite)(void* context, double left, double top, double right, double bottom) = nullptr;
  // The character filled in grey (0 black, 1 white) from the rectangle's
  // start (left side by side, top one above the other).
  void (*glyph)(void* context, Obj character, double left, double top, double right, double bottom,
                bool vertical, double grey) = nullptr;
  // The etched edge around the whole box.
  void (*frame)(void* context, const DlgRect& box) = nullptr;
};
void SetPreviewPainter(const PreviewPainter& painter);
// Draws the pair the popups and the offset name (the dialog's drawing
// procedure of item 112).
void DrawPreview(int item, const DlgRect& box, void* context);

// The program's two data sources (for tests and the benchmark).
DataSource& Horizontal();
DataSource& Vertical();

}  // namespace KerningPairs

// Runs the dialog for an outline font; nothing for a null font.  OK writes
// the pairs, marks the document changed and posts "DictChanged" (the
// change is not undoable); Cancel leaves the font alone.
void EditKerningPairs(Obj font);

}  // namespace kip
