// Automatic spacing (Metrics > Auto space...): advance widths, and
// optionally left sidebearings, of the current font's glyphs from their
// outlines.
//
// The Auto Space dialog (template 151, tab pages 230 Spacing, 231 Glyphs,
// 232 Technique) keeps its options in preference record 30
// (AutoSpaceOptions, 558 bytes; the fields from weight to the texts are laid
// out as in record 29).  The run measures every chosen pair with the kerning
// pass into a private dictionary and turns, for each left-hand glyph, the
// most frequent pair value into a change of its width (AutoSpaceFitWidth);
// digits may get one common width and glyphs without ink the width of
// n / 2, i, or a third of the em.  The font's kerning pairs are untouched.
//
// Every changed glyph is marked (bit 31 of its "flags") during the run; at
// the end, also after a failure or a cancel, every mark is cleared, each
// changed glyph announced to the document's views and the document marked
// changed.  A failure other than the user's cancel then passes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

struct AutoKernContext;

struct AutoSpaceOptions {
  Fixed weight = 20 * kFixedOne;     // "Weight minimum by:" percent
  Fixed threshold = 20 * kFixedOne;  // "Threshold:" user units
  int16_t mode = 5;                  // 5 Easy, 6 Advanced
  int16_t tab = 2;
  int16_t first = 11;                // radios 10..13
  int16_t second = 17;               // radios 16..19
  int16_t technique = 2;
  int16_t direction = 3;
  int16_t amount = 50;               // 0..200
  uint8_t monospaceNumerals = 1;
  std::string firstText;
  std::string secondText;
  uint8_t adjustLSB = 0;
  uint8_t allowNegativeRSB = 1;
};

constexpr int kAutoSpaceRecord = 30;
constexpr size_t kAutoSpaceRecordSize = 558;
// Bit 31 of a glyph's "flags": changed by the running spacing command.
constexpr uint32_t kCharEquivalenceMark = 0x80000000u;

void AutoSpaceDefaults(AutoSpaceOptions* options);
void AutoSpaceOptionsRead(const uint8_t* record, size_t size, AutoSpaceOptions* options);
void AutoSpaceOptionsWrite(const AutoSpaceOptions& options, uint8_t* record, size_t size);
void AutoSpaceRecordCheck(uint8_t* record, size_t size);

void AutoSpaceOptionsToContext(const AutoSpaceOptions& options, AutoKernContext* context);
// Width and left sidebearing of one glyph from its own outline.
void AutoSpaceGlyph(Obj glyph, AutoKernContext* context, const AutoSpaceOptions& options);
// The width of the glyph of `first` from the values of the pairs it begins
// (pairs: a Kerning whose pairs all start with first).
void AutoSpaceFitWidth(int32_t first, const std::vector<Fixed>& values, AutoKernContext* context);
// What the run leaves: glyphs changed.
struct AutoSpaceOutcome {
  int32_t changed = 0;
  bool cancelled = false;
};
AutoSpaceOutcome AutoSpaceRun(AutoKernContext* context, const AutoSpaceOptions& options);

void MarkGlyphChanged(Obj glyph);
// Clears the mark; when it was set, tells the document's views (the
// document manager's DMDictChanged on the width).  Answers whether it was.
bool AnnounceGlyphChange(Obj glyph, AutoKernContext* context);

bool AutoSpaceDialog(AutoSpaceOptions* options, Obj font);
bool AutoSpaceCommand(Obj font, AutoSpaceOptions* options, bool keep);

}  // namespace kip
