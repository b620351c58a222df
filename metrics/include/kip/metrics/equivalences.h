// Metric and kerning equivalences: the glyph classes (MEItem, class 255)
// and the propagation that repeats a change of one linked glyph or pair on
// the rest of its class.
//
// An MEItem holds a base character code, flags and an offset (16.16: a
// length in internal units, or a percentage), and its members as 32-bit
// words: the low 16 bits a code; bit 16 starts a range whose last code is
// the next word.  A metric item follows its base's left sidebearing, right
// sidebearing and/or width; a kerning item (base 0, offset 0) is one class
// of a kerning row.
//
// The document keeps them in parallel lists: "MetEqu" with the typed texts
// "MetricsEquivalenceBaseGlyphStringsList" and "MetEquString"; "KernEqu1",
// "KernEqu2" with "KernEqu1StringsList", "KernEqu2StringsList".  Bit 0 of
// the document's "flags" lets a kerning propagation create missing pairs.
//
// One metric pass is every nested ApplyMetricEquivalences call below the
// outermost; an item is applied at most once per pass (MEVisited), and when
// the outermost call ends (also by a failure) every item's MEVisited and
// every glyph mark (bit 31 of a glyph's "flags") set during the pass are
// cleared, so no mark is ever saved.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// (first, last, argument, item) once per member: (c, c) for a single code.
using MEEachFn = void (*)(int32_t first, int32_t last, void* arg, Obj item);

KIP_SELECTOR(MEAddChar, 1520, void(Obj, int32_t))
KIP_SELECTOR(MEAddRange, 1521, void(Obj, int32_t, int32_t))
KIP_SELECTOR(MEEachEquChar, 1522, int32_t(Obj, MEEachFn, void*))
KIP_SELECTOR(MEIsCharLinked, 1523, bool(Obj, int32_t))
// The members as glyph text against the font (may be null: codes as
// characters of the same value); appended to the string.
KIP_SELECTOR(MEGetCharString, 1524, void(Obj, Obj, std::string*))
// (code, offset, flags, get): get copies out (code's low 16 bits), else
// stores; a null pointer skips its field.
KIP_SELECTOR(MEGetSetData, 1525, void(Obj, int32_t*, Fixed*, int32_t*, bool))
// The view commands of Metrics > Kerning assistance... (550) and Metrics
// assistance... (560).
KIP_SELECTOR(DoKerningEquivalences, 1527, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoMetricsEquivalences, 1528, void(Obj, int32_t, int16_t))

// Flag bits.
enum : uint32_t {
  kMEOffsetUnits = 0x0001,
  kMEOffsetPercent = 0x0002,
  kMELinkToBase = 0x0100,
  kMELinkAll = 0x0200,
  kMELeftSidebearing = 0x0400,
  kMERightSidebearing = 0x0800,
  kMEWidth = 0x1000,
  kMEVisited = 0x2000,
  kMEFileFlagsMask = 0x1F03,  // every bit a file or dialog may carry
  kMERangeStart = 0x10000,
};
constexpr int32_t kMENoBase = 0xFFFF;
constexpr int32_t kMEMaxElements = 65000;
// Failure raised when an item would pass its element limit.
constexpr int32_t kFailTooManyEquivalences = 11504;
constexpr int32_t kFailTooManyEquivalencesValue = 0x10008;

// Installs MEItem's methods, the document manager's update hooks and the
// auto kern / auto space appliers.  Idempotent.
void InstallEquivalences();

// A new metric or kerning item (base code zero-extended from 16 bits).
Obj NewEquivalenceItem(int32_t base, Fixed offset, int32_t flags);
// A new empty list of MEItems (class MListExt).
Obj NewEquivalenceList();
int32_t MEBase(Obj item);
int32_t MEFlags(Obj item);
Fixed MEOffset(Obj item);
void MESetFlags(Obj item, int32_t flags);
int32_t MEElementCount(Obj item);
bool MEContainsChar(Obj item, int32_t code);

// Metric propagation over a "MetEqu" list; code is the changed glyph, or
// -1 to apply every row.
void ApplyMetricEquivalences(Obj list, Obj font, Obj manager, int32_t code);
// One pair's value over "KernEqu1"/"KernEqu2", within the given pairs
// dictionary (the font's "kernPairs" when null).
void ApplyKernEquivalencesToPair(Obj firstList, Obj secondList, Obj font, Obj manager, int32_t first, int32_t second,
                                 Fixed value, bool create, Obj kerning = nullptr);
// Every pair of the font's "kernPairs", walked over a copy.
void ApplyAllKernEquivalences(Obj firstList, Obj secondList, Obj font, Obj manager, bool create);

// The metric transform of one value (forward: base to member).
Fixed MetricEquTransform(Fixed a, Fixed offset, int32_t flags, bool reverse);

// Whether a metric pass is running on this thread (for tests).
bool MetricEquivalencePassRunning();

}  // namespace kip
