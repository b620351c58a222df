// Set Metrics (Metrics > Set metrics..., Ctrl+Shift+M): the left
// sidebearing, right sidebearing or width of glyph groups set to a value,
// to another glyph's plus an offset, or changed relative to each glyph's
// own, each changed glyph one undo step (command 570).
//
// The options are preference record 51 (SetMetricsOptions, 550 bytes); the
// dialog is template 149.  The groups: A-Z, a-z, 0-9, the 17 punctuation
// and 58 accent codes (kSetMetricsPunctuation, kSetMetricsAccents, codes of
// the Macintosh layout found in the font by their Unicode values), the
// symbols (every other code below the font's maxChars that its encoding
// names; missing glyphs are made), the glyphs selected in the font window
// and the typed glyphs.  A glyph in several ticked groups is set once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

struct SetMetricsOptions {
  int16_t metric = 4;      // 4 left sidebearing, 5 right sidebearing, 6 width
  int16_t mode = 16;       // 16 set equal to, 17 change relative
  int16_t source = 1;      // 1 Letter, 2 Value
  int16_t sign = 1;        // 1 "+", 2 "-"
  int16_t offsetUnit = 1;  // 1 em, 2 %
  int16_t amountUnit = 1;  // 1 em, 2 %
  int16_t direction = 1;   // 1 Increase, 2 Decrease
  Fixed offset = 0;        // user units or percent
  Fixed amount = 0;
  std::array<uint8_t, 7> groups{0, 0, 0, 0, 0, 0, 1};  // A-Z a-z 0-9 Punctuation Accents Symbols Selected
  std::string equalText;
  std::string glyphText;
};

constexpr int kSetMetricsRecord = 51;
constexpr size_t kSetMetricsRecordSize = 550;
constexpr int kSetMetricsTemplate = 149;
constexpr uint16_t kCmdSetMetrics = 570;

extern const uint8_t kSetMetricsPunctuation[17];
extern const uint8_t kSetMetricsAccents[58];

void SetMetricsOptionsDefaults(SetMetricsOptions* options);
void SetMetricsOptionsRead(const uint8_t* record, size_t size, SetMetricsOptions* options);
void SetMetricsOptionsWrite(const SetMetricsOptions& options, uint8_t* record, size_t size);
void SetMetricsRecordCheck(uint8_t* record, size_t size);

// The typed text reduced to the pieces naming glyphs of the font.
std::string SetMetricsFilterGlyphText(const std::string& text, Obj font);
// A glyph-text callback counting glyphs and keeping the last.
struct GlyphCount {
  int32_t count = 0;
  int32_t last = -1;
};
void CountGlyphCallback(int32_t glyph, size_t position, size_t length, void* data);

// The editor's number text: blanks, one sign in front, digits with at most
// one decimal point or comma.  False for anything else.
bool ParseSetMetricsNumber(const std::string& text, double* out);

// What the apply step works from, settled when "Set" is accepted.
struct SetMetricsReference {
  bool valid = false;
  Fixed width = 0;
  Fixed left = 0, right = 0;  // the reference glyph's bounds (empty: 0 and its width)
};

// The glyphs the ticked groups name, each once, in group order.
std::vector<Obj> SetMetricsGlyphs(Obj font, const SetMetricsOptions& options);
// Sets the chosen metric of one glyph as one step of the font's history on
// the manager; answers whether it changed.
bool SetMetricsOfGlyph(Obj glyph, Obj manager, const SetMetricsOptions& options, const SetMetricsReference& reference);
// The reference of "Set equal to" a Letter: false when the text names no
// glyph of the font, or more than one (*count answers how many).
bool SetMetricsFindReference(Obj font, const std::string& text, SetMetricsReference* reference, int32_t* count);
// Applies to every glyph of the groups as one step of the font's history
// (Undo Set metrics); answers the number changed.
int32_t SetMetricsApply(Obj font, const SetMetricsOptions& options, const SetMetricsReference& reference);

// The command: the dialog (defaults unless keep) with its validation, then
// the apply step in the font's em.  False when cancelled or without a font.
bool RunSetMetrics(Obj font, SetMetricsOptions* options, bool keep);

}  // namespace kip
