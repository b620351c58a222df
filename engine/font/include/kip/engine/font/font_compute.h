// Font computations: what the engine derives from a font's glyphs and
// what it carries into a font from metrics files.
//
// The operations of FONT, FONTINFO and MASTERINFO_TABLE listed here are
// members of those classes (declared in font.h and fontinfo.h, bodies in
// src/font_compute*.cpp); this header gathers them with the records and
// free functions they use, and is the one to include:
//
//   FONT::MergeFontInfo(info, flags, tolerance, master)
//       carries names, metrics, advance widths (with the left side
//       bearing) and kerning of a metrics file's FONTINFO into the font,
//       scaled from the information's em to the font's (kMerge* flags).
//   FONTINFO::CompareMetrics(font, master, stats)
//       compares the information's widths and kern pairs with a font.
//   FONT::AutoAlignmentZones()            blue values and other blues of
//       every master, measured from reference glyphs (only where the
//       counts are 0).  AutoAlignmentZones(master) is the same operation.
//   FONT::AutoHeights(master, what)       ascender (bit 0), descender
//       (bit 1), x height (bit 2), cap height (bit 3) of one master.
//   FONT::ComputeBoundingBox(masterSelector, windowsMetrics, toThousand)
//       the font box of one master (-1 all).  ComputeFontBox(master,
//       windowsMetrics, toThousand) is the same operation.
//   FONT::AutoStemSnaps(master, maxH, maxV, autohint)
//       stem snap lists, standard stems and TrueType stems from the hints.
//   FONT::AutoPanose()                    the ten PANOSE bytes.
//   MASTERINFO_TABLE::Interpolate(count, pairs, t, info)
//   FONT::GlyphCode(index), NextGlyphIndex(i), PreviousGlyphIndex(i),
//   FONT::AverageAdvanceWidth(master, all), CompareGlyphs(a, b),
//   FONT::SettingsEqual(other), FindGlyphByNameOrCode(name, code)
//   TextToGlyphs, TextToGlyphsUtf16 (below).
//
// Failures travel as eng::Error: kErrRange for arguments outside their
// range (masters, counts), kErrNotAvailable (10009) for autohinting while
// no hinter is installed.
#pragma once

#include <cstdint>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/fontinfo.h"

namespace eng {

// Flags of FONT::MergeFontInfo (the low 16 bits count).
enum : uint32_t {
  kMergeWidths = 0x0001,           // every matched glyph's advance width
  kMergeNarrowerWidths = 0x0002,   // when the imported width is smaller
  kMergeWiderWidths = 0x0004,      // when the imported width is larger
  kMergeCloseWidths = 0x0008,      // when within the tolerance of the current width
  kMergeReplaceKerning = 0x0010,   // clear the master's kerning, then import the pairs
  kMergeKerning = 0x0020,          // import the pairs with their values
  kMergeKerningMarks = 0x0040,     // import the pairs with the value 32767
  kMergeMetrics = 0x0100,          // font-wide metrics and the names the font lacks
  kMergeNames = 0x0200,            // names and identification
};

// What FONTINFO::CompareMetrics finds (the caller zeroes it first).
struct METRICSCOMPARISON {
  int32_t entryCount = 0;        // glyph-metrics entries of the information
  int32_t matched = 0;           // font glyphs with an entry of the same name
  double similarity = 0;         // 1 - sum |d| / sum |w|, within 0 .. 1
  int32_t meanDifference = 0;    // sum d / matched (integer division)
  int32_t wider = 0;             // entries wider than the glyph's scaled width
  int32_t narrower = 0;          // entries narrower than it
  int32_t equal = 0;             // matched - wider - narrower
  int32_t kernPairsFound = 0;    // pairs whose right-hand glyph exists in the font
  int32_t kernPairsMissing = 0;  // of those, pairs the glyph lacks
};

// The autohinter of one glyph for one master, installed by the hinting
// library: hints `glyph` (which has no hints and no links) for `master`,
// with the font's glyph list, its em and the six autohint parameters of the
// generation options or the engine preferences.  Answers 0 on success.
using GlyphAutoHintHook = int (*)(GLYPH* glyph, int master, GLYPH* const* glyphs, int glyphCount,
                                  int unitsPerEm, const int32_t* parameters);
// Installs the autohinter (null removes it); answers the previous one.
GlyphAutoHintHook SetGlyphAutoHintHook(GlyphAutoHintHook hook);
GlyphAutoHintHook GetGlyphAutoHintHook();

// The glyph index TextToGlyphsUtf16 writes for "\n" under flags bit 0.
inline constexpr int32_t kTextLineBreak = -2;

// Turns a text (zero-terminated) into glyph indices of font: a character is
// a code (GlyphForCode); "\\XXXX" or "\\uXXXX" a hexadecimal Unicode value;
// "/name" a glyph name, "/#XXXX" a hexadecimal Unicode value, "/65" a
// decimal code below 0x10000; "//", "\\\\" and (with atGlyph >= 0) "@@"
// the characters themselves; a lone "@" writes atGlyph.  Items whose look-up
// fails write nothing.  Answers the number of entries written to out (at
// most maxCount); 0 for a null text or font.  offsets (room for maxCount + 1
// entries) receives where each entry's item begins and, after the last
// entry, the text's length.
int TextToGlyphs(int32_t* out, int maxCount, const char* text, FONT* font, int32_t* offsets, int atGlyph);
// The same over 16-bit units (zero-terminated); offsets count units.  With
// flags bit 0, "\\n" writes kTextLineBreak.
int TextToGlyphsUtf16(int32_t* out, int maxCount, const uint16_t* text, FONT* font, int32_t* offsets,
                      int atGlyph, int flags);

}  // namespace eng
