// Reading metrics text: the AFM keyword reader (character widths, kerning
// pairs, ascender and descender) and the read state its handlers share.
//
// The reader does not parse lines: PSLex tokenises the file and every token
// goes to MetricsTokenReader.  A recognised keyword sets a keyword state;
// the tokens after it go to that state's handler, which counts them, takes
// the values it needs and resets the state after the keyword's last
// argument.  Words that are no keyword at the top level skip their line
// (comments, FontName, FontBBox ...).  Strings, hex strings, literal names,
// brackets and comments reach no handler and are not counted.
//
// Everything a read needs lives in one MetricsReadState, made by the read
// and handed to every handler: nothing is program-wide, so one read never
// sees what the last one left.  A keyword's argument count starts from 0
// when the keyword is recognised, so a keyword given fewer arguments than
// it takes ("W0 250 W1X 300") never keeps the next one from completing.
//
// Glyph names are looked up in the target font's own encoding vector (tag
// "Encoding"), per read; no registry slot is shared.  File values are
// scaled to the font's em (internal units = value x em / 1000, em read from
// the font at the start of the read).
//
// Native metrics text ("KipMetricsFile") is recognised here; its tokens
// then go to NativeMetricsToken, a postfix reader over the same window:
// numbers and code tokens are pushed, "width", "kern", "akern",
// "emsquare", "ascent" and "descent" take their operands from the newest
// slots.
//
// UI thread; one read at a time per state record (any number of records).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"
#include "kip/runtime/pslex.h"

namespace kip {

// Keyword states (0: no keyword pending).
enum MetricsKeyword : int16_t {
  kMKNone = 0,
  kMKStartKernPairs = 1,
  kMKStartKernPairs0 = 2,
  kMKStartKernPairs1 = 3,
  kMKKP = 4,
  kMKKPH = 5,
  kMKKPX = 6,
  kMKEndKernPairs = 7,
  kMKStartCharMetrics = 8,
  kMKC = 9,
  kMKCH = 10,
  kMKWX = 11,
  kMKW0X = 12,
  kMKW1X = 13,
  kMKW = 14,
  kMKW0 = 15,
  kMKW1 = 16,
  kMKVV = 17,
  kMKN = 18,
  kMKB = 19,
  kMKL = 20,
  kMKEndCharMetrics = 21,
  kMKAscender = 22,
  kMKDescender = 23,
  kMKSkipLine = 24,
};

// Failure raised by FontSetAscentDescent when asked to report: the ascent
// or descent is out of range (probably zero).
constexpr int16_t kFailAscentDescentRange = 13010;

struct MetricsReadState {
  // ---- the keyword machine ----
  int16_t keyword = kMKNone;   // pending keyword state
  int16_t count = 0;           // counted tokens, the keyword's own included
  double window[4] = {};       // slot 0 oldest, slot 3 newest
  double pendingWidth = 0;     // the last WX as written in the file
  bool widthSeen = false;
  bool inCharMetrics = false;
  bool inKernPairs = false;
  int16_t recognised = 0;      // 1 once the text showed itself to be metrics text
  Obj lexer = nullptr;         // the running read's scanner (not retained)
  const char* text = "";       // the token being handled (valid during the call)

  // ---- what the read applies ----
  bool wantWidths = false;
  bool wantKerning = false;
  Obj font = nullptr;          // the target (borrowed)
  Obj kernPairs = nullptr;     // the font's Kerning when kerning is wanted (borrowed)
  Fixed scale = 0;             // internal units per file unit, 16.16
  Fixed ascent = -0x10000;     // 16.16 internal units; -1.0 until read
  Fixed descent = -0x10000;
  bool ascentSeen = false;     // "Ascender" / "ascent" read
  bool descentSeen = false;
  int32_t pairCount = 0;
  int32_t widthCount = 0;      // glyph widths stored
  int32_t maxChars = 0;
  // The pending glyph record.
  int32_t code = 0;
  bool haveCode = false;
  bool nameSet = false;
  std::string name;
  // The font's encoding: glyph name to code (a later code wins).
  std::unordered_map<std::string, int32_t> codes;
};

// keyword <- 0, count <- 0.
void MetricsStateReset(MetricsReadState& s);
// Shifts the window down one slot and puts the value into slot 3.
void MetricsPushNumber(MetricsReadState& s, double value);

// The handlers; each works on the state and the current token text.
// Counting with a limit n: count == n ends the keyword (reset), else the
// count goes up by one.
void AFMCountArguments(MetricsReadState& s, int16_t limit);
void AFMReadWidth(MetricsReadState& s);
void AFMBeginCharMetrics(MetricsReadState& s);
void AFMBeginKernPairs(MetricsReadState& s);
void AFMEndKernPairs(MetricsReadState& s);
void AFMSkipKeywordLine(MetricsReadState& s);

// Recognises a word: sets the keyword state (count from 0) when the word is
// a keyword in the current section, and answers the state (0 when none is
// pending).
int16_t AFMRecogniseKeyword(MetricsReadState& s, const char* text);
// Runs the handler of the pending state on the current token.
void AFMDispatchState(MetricsReadState& s);
// The scanner's client routine (clientValue: the MetricsReadState).
void MetricsTokenReader(PSToken* token, intptr_t clientValue);

// Decimal number of a token: sign, digits, fraction, exponent, read whatever
// the locale; text that is no finite number reads as 0.
double MetricsTextNumber(const char* text);
// file value -> 16.16 internal units, saturated.
Fixed MetricsScaleIn(const MetricsReadState& s, double value);

// Stores the ascent and descent (16.16 internal units) when their sum lies
// strictly between 12.5 and 1000.0 and each is below 1000.0 (the ascent
// only when it is not negative); otherwise raises 13010 when report is
// set, else changes nothing.
void FontSetAscentDescent(Obj font, Fixed ascent, Fixed descent, bool report);

// Reads AFM (or, through the installed reader, native metrics) text from the
// stream into the font.  flags: kMetricsWidths 0x01, kMetricsKerning 0x02,
// kMetricsHeader 0x10 (ascender and descender).  Answers whether the text
// was metrics text.  A failure while reading ends it with false (what was
// applied stays); only the user's cancel (0, 0x10000) and memory
// exhaustion pass.  state (optional) receives the read's final state.
bool AFMReadMetrics(Obj font, Obj stream, int32_t flags, MetricsReadState* state = nullptr);

// The native metrics reader: the token routine that takes over after
// "KipMetricsFile" (clientValue: the MetricsReadState).
void NativeMetricsToken(PSToken* token, intptr_t clientValue);

// Stores what the read found of the ascent and descent: a value not read
// keeps the font's own in the range test and is not written.  Nothing
// usable (none read, or out of range): 13010 when report is set.
void MetricsApplyAscentDescent(Obj font, const MetricsReadState& s, bool report);

}  // namespace kip
