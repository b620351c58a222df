// The row-based forms of Metrics Assistance (dialog 130) and Kerning
// Assistance (dialog 165): ten rows of ordinary controls over working copies
// of the document's equivalence lists, a scroll bar beside them, Insert
// line, Delete line, Load and Save in the older line form.  OK stores the
// copies into the document and applies them; Cancel frees them.
//
// Reached by holding Shift while choosing Metrics > Metrics assistance... or
// Kerning assistance... (the plain commands open the table dialogs).
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// Rewrites an entry's text in the open row window from the glyphs its text
// names (argument unused).
KIP_SELECTOR(MEItemSimplify, 1526, void(Obj, intptr_t))

namespace RowAssist {
enum : int {
  kMetricsTemplate = 130,
  kKerningTemplate = 165,
  kItemLoad = 4,
  kItemSave = 5,
  kFirstRowItem = 6,
  // metrics
  kMetricsLastItem = 95,
  kMetricsScroll = 96,
  kMetricsDelete = 99,
  kMetricsInsert = 100,
  kMetricsHeader = 101,
  kMetricsPerRow = 9,
  // kerning
  kKerningLastItem = 45,
  kKerningCreate = 46,
  kKerningScroll = 47,
  kKerningDelete = 49,
  kKerningInsert = 50,
  kKerningHeader = 51,
  kKerningPerRow = 4,
  kRows = 10,
};
}  // namespace RowAssist

// Runs the row window of kind 0 (metrics) or 1 (kerning) on the font.
// createPairs: the caller's "Create new kerning pairs" byte, set to 1 first
// unless keep; the metrics window ignores both.
void RunRowAssistance(Obj font, int kind, uint8_t* createPairs, bool keep);

// The working lists of the open window (for tests): entry list or text list
// 0 or 1; null when absent or no window is open.
Obj RowAssistEntries(int list);
Obj RowAssistTexts(int list);

// The members of an entry written as text ("A-Z " ranges, "'," for the
// characters that separate).
std::string RowMembersText(Obj font, Obj entry);

// The older line form on the working lists of the open window.
void ReadRowEquFile(const std::string& path, Obj font, int kind);
void WriteRowEquFile(const std::string& path, Obj font, int kind);
// The reader on bytes into given lists (entries, texts; the second pair
// may be null for metrics) -- what ReadRowEquFile and the fuzz target run.
void ReadRowEquBytes(const std::string& bytes, Obj font, int kind, Obj entries0, Obj texts0, Obj entries1,
                     Obj texts1);

}  // namespace kip
