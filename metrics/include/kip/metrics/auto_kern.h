// Automatic kerning (Metrics > Auto kern...) and the kerning context it
// shares with automatic spacing.
//
// The Auto Kern dialog (template 150, tab pages 196 Kerning, 195 Glyphs,
// 197 Technique, 198 Exceptions) chooses the pairs to examine, the wanted
// gap, how the distance is measured and the limits; its options live in
// preference record 29 (AutoKernOptions, 558 bytes).  The run measures
// every chosen pair with kern zones and writes the values into the font's
// "kernPairs" (internal units); automatic spacing runs the same pass with
// its own options into a private dictionary.
//
// The distance of a pair is the smallest gap between the right profile of
// the first glyph and the left profile of the second set at its advance
// (KZDistance), moved toward the mean gap by the technique's weight; the
// value is the wanted gap (em x amount / 500) minus that distance, or minus
// the distance alone when the closest bands are not inked on both sides.
// Values within "Only kern a pair if at least ... em units" become 0 (no
// new pair; an existing one removed).
//
// A cancel in the progress window stops the pass; pairs stored so far stay
// in the font and the document is marked changed whenever one was stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

struct GlyphSet;

// ---- the options (preference record 29) ----
struct AutoKernOptions {
  Fixed weight = 20 * kFixedOne;    // "Weight minimum by:" percent
  Fixed minUnits = 20 * kFixedOne;  // "Only kern a pair if at least" user units
  int16_t mode = 5;                 // 5 Easy, 6 Advanced
  int16_t tab = 2;                  // tab shown, from 1
  int16_t first = 27;               // radios 26..29
  int16_t second = 33;              // radios 32..35
  int16_t technique = 2;            // STR 167 entry: minimum, average, weighted
  int16_t direction = 3;            // STR 168 entry: spread, tighten, both
  int16_t amount = 50;              // 0..200
  uint8_t noNumerals = 1;
  std::string firstText;            // UTF-8, at most 259 bytes
  std::string secondText;
  int32_t maxPairs = 500;           // 0..100000
  int16_t countMode = 10;           // 9 as many as necessary, 10 no more than
  int16_t source = 23;              // 22 pairs from a file, 23 glyphs
  int16_t importantMode = 5;        // STR 165 entry (5 lies past the list: as 2)
  int16_t speed = 1;                // 1 fast (zones kept), 2 slow
  uint8_t keepExisting = 0;         // the inverse of "Change existing kerning pairs"
  uint8_t noLowerUpper = 1;
};

constexpr int kAutoKernRecord = 29;
constexpr size_t kAutoKernRecordSize = 558;

void AutoKernDefaults(AutoKernOptions* options);
// The record's bytes (memory order) into options and back; reading clamps
// popups and numbers into their ranges and cuts unterminated texts.
void AutoKernOptionsRead(const uint8_t* record, size_t size, AutoKernOptions* options);
void AutoKernOptionsWrite(const AutoKernOptions& options, uint8_t* record, size_t size);
// The record's check on load: read and written back, clamped.
void AutoKernRecordCheck(uint8_t* record, size_t size);

// ---- the context ----
struct AutoKernContext;
// One measured pair (glyph numbers, value in internal units).
struct MeasuredPair {
  int32_t first, second;
  Fixed value;
};
using KernStoreProc = void (*)(AutoKernContext* context, GlyphSet* first, GlyphSet* second, Fixed value);

struct AutoKernContext {
  KernStoreProc store = nullptr;
  Fixed em = 0;          // the font's internal em
  Fixed target = 0;      // wanted gap, internal units
  Fixed minChange = 0;   // smallest value worth storing, internal units
  Fixed weight = 0;      // 16.16 fraction of the way from the minimum to the mean gap
  int32_t limit = 1000;  // most pairs in the font
  bool createFlag = false;
  Obj font = nullptr;
  Obj document = nullptr;
  Obj kernDict = nullptr;
  Obj docManager = nullptr;
  Obj tempDict = nullptr;   // retained while collecting
  Obj fileDict = nullptr;   // retained: the pairs of a metrics file
  bool cacheZones = true;
  bool keepExisting = false;
  bool importantFirst = false;
  bool allowTighten = true;
  bool allowSpread = true;
  bool limitOn = false;
  bool pairKnown = false;
  bool keepLargest = false;
  bool numerals = true;
  bool autoSpace = false;
  bool allowNegativeRSB = true;
  bool noLowerUpper = true;
  bool cont = true;
  // What the run did: a pair reached the font's dictionary; pairs measured.
  bool stored = false;
  int64_t examined = 0;
  // The zones of this run (character -> zone, retained) when cacheZones.
  std::unordered_map<Obj, Obj> zones;
  // The characters' bounding boxes during one pass, which measures pairs
  // and changes no outline (a box is asked for at every pair).
  std::unordered_map<Obj, FixRect> boxes;
  // The pairs an automatic spacing pass measured, in the order measured
  // (its store collects them here rather than in a dictionary).
  std::vector<MeasuredPair> measured;
};

// em x amount / 500 (a 16.16 multiply-divide): amount 50 is a tenth of the em.
Fixed AutoKernTarget(Fixed em, int32_t amount);

void AutoKernContextInit(AutoKernContext* context, Obj font);
void AutoKernOptionsToContext(const AutoKernOptions& options, AutoKernContext* context);
// Frees the temporary dictionary (withTemp) and the file's pairs; drops the
// zone and box caches.
void KernContextFree(AutoKernContext* context, bool withTemp);

bool KernLimitReached(const AutoKernContext& context, bool mainPass);
// Measures one pair; the characters' boxes are kept in the context until the
// pass ends (or KernContextFree).
void KernPair(GlyphSet* first, GlyphSet* second, AutoKernContext* context);
void KernPairStore(AutoKernContext* context, GlyphSet* first, GlyphSet* second, Fixed value);
void KernTransferLargest(AutoKernContext* context);
// One pass over the chosen pairs (also automatic spacing's).
void AutoKernPass(const std::string& firstText, const std::string& secondText, AutoKernContext* context,
                  int16_t firstMode, int16_t secondMode);

// The 213 pairs examined first (character codes in the font's encoding;
// repeated pairs are examined twice).
struct CharPair {
  uint16_t first;
  uint16_t second;
};
const std::vector<CharPair>& ImportantKerningPairs();

// ---- the pairs of a metrics file ----
// The metrics-file reader ("Kern pairs from file:"): the pairs of an AFM,
// PFM or native file as a Kerning (count 1) or a failure (12050 when
// unreadable or pairless).  Installed by the views from the formats
// library; without it the file source fails with 10009.
using KernPairsFileReader = Obj (*)(Obj font, const std::string& path);
void SetKernPairsFileReader(KernPairsFileReader reader);
// Reads the file's pairs into the context's fileDict (12050 without pairs).
void AutoKernLoadPairsFile(AutoKernContext* context, const std::string& path);
// The file chosen with "Browse..." in the dialog, kept for later runs until
// the next choice or the end of an automatic spacing command.
const std::string& AutoKernChosenFile();
void AutoKernSetChosenFile(const std::string& path);

// ---- the equivalences issue's appliers (null until installed) ----
struct KerningEquivalenceAppliers {
  // The document's "KernEqu1" and "KernEqu2" to every pair of the font.
  void (*applyAllKern)(Obj equ1, Obj equ2, Obj font, Obj manager, bool createFlag) = nullptr;
  // The document's "MetEqu" to all rows (row -1).
  void (*applyMetric)(Obj list, Obj font, Obj manager, int32_t row) = nullptr;
};
void SetKerningEquivalenceAppliers(const KerningEquivalenceAppliers& appliers);
const KerningEquivalenceAppliers& GetKerningEquivalenceAppliers();

// The open-file prompt of "Browse..." (the views install it): a path, or
// empty when cancelled.
using AutoKernBrowseFn = std::string (*)();
void SetAutoKernBrowse(AutoKernBrowseFn browse);
std::string AutoKernBrowseForFile();

// ---- the run and the command ----
// The run after the dialog: the pass unless the limit is below the pairs
// the font has; the document marked changed when the pass ran, or when a
// pair was stored before a cancel or failure (which then passes on).
// Answers whether the pass ran.
bool AutoKernRun(AutoKernContext* context, const AutoKernOptions& options);

// The dialog (template 150): describe, run, read.  True when closed with
// "Kern" (options read and texts normalised against the font).
bool AutoKernDialog(AutoKernOptions* options, Obj font);

// The command's body: without a font the warning beep; the dialog (from the
// defaults unless keep), then the run, in the font's em, and a note of
// what it did (pairs added and changed, or why there were none).  Selected
// glyphs with an empty selection are said and change nothing; a font
// without kerning pairs gets an empty set first.  Answers whether the run
// took place.
bool AutoKernCommand(Obj font, AutoKernOptions* options, bool keep);

}  // namespace kip
