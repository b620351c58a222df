// Hint lists, a character's hints and the hint bookkeeping of a font.
//
//   class              parent      element (bytes, format)
//   GenericHint   114  Sortable    flag word (2, "S")
//   StemHint      115  GenericHint flags, edge 1, edge 2 (10, "S" "ff")
//   SerifHint     116  GenericHint flags, inner 1, inner 2, outer 1, outer 2 (18, "S" "ffff")
//   DiagonalHint  117  GenericHint flags, p1..p4 as x, y (34, "S" "ffffffff")
//   CharHint      118  OidArray    instance "Sl": state, hint defaults; element t
//                                  is the hint list of type t (0 vertical stems,
//                                  1 horizontal stems, 2 vertical serifs,
//                                  3 horizontal serifs), a retained reference
//
// Records in a list are packed (the flag word, then 16.16 numbers at
// 2-byte offsets); the selectors take and give packed records, the typed
// helpers (StemRecord and the others) convert.  Coordinates are in the
// font's internal em.
//
// A character's hints are current while bit 0x2 of its "flags" is set;
// CharEnsureHints makes them from the outline through the installed
// autohinter (kip/model/autohint.h) and keeps the font's width statistics
// ("clusters", types 0 to 3) equal to the widths of every numbered
// character's current hints.
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// ---- record flags ----
constexpr uint16_t kHintSelected = 0x0001;
constexpr uint16_t kHintVertical = 0x0002;     // edges are x coordinates
constexpr uint16_t kHintHorizontal = 0x0004;   // edges are y coordinates
constexpr uint16_t kHintConflict = 0x0008;     // overlaps an earlier hint of its list
constexpr uint16_t kHintNoOutput = 0x0010;     // font writers and instructions pass over it
constexpr uint16_t kHintTrueTypeLock = 0x0020;
constexpr uint16_t kHintNoTrueType = 0x0040;
constexpr uint16_t kHintNoBitmap = 0x0080;     // bitmap generation passes over it
constexpr uint16_t kHintStoredMark = 0x0100;   // arrives with stored data only
constexpr uint16_t kHintDragMark = 0x0200;     // transient, while reordering by drag
// Hints that font output (writers, TrueType instructions) skips.
constexpr uint16_t kHintOutputSkip = kHintConflict | kHintNoOutput;
// Hints that bitmap generation skips.
constexpr uint16_t kHintBitmapSkip = kHintNoBitmap | kHintStoredMark;

// ---- hint types (element index in a CharHint) ----
constexpr int32_t kHintVStem = 0;
constexpr int32_t kHintHStem = 1;
constexpr int32_t kHintVSerif = 2;
constexpr int32_t kHintHSerif = 3;
constexpr int32_t kHintTypeCount = 4;

// ---- CharHint state and option word ----
constexpr uint16_t kHintStateFromOutline = 0x0001;
constexpr uint16_t kHintStateEdited = 0x0002;
constexpr int32_t kHintDefaultWord = 0x2210F;  // the font's "hintDefaults" default
constexpr int32_t kCharHintsCurrent = 0x2;     // bit of a character's "flags"

constexpr int32_t kStemRecordSize = 10;
constexpr int32_t kSerifRecordSize = 18;
constexpr int32_t kDiagonalRecordSize = 34;
constexpr int32_t kMaxHintRecordSize = kDiagonalRecordSize;

struct StemRecord {
  uint16_t flags = 0;
  Fixed e1 = 0;
  Fixed e2 = 0;
};
struct SerifRecord {
  uint16_t flags = 0;
  Fixed inner1 = 0;
  Fixed inner2 = 0;
  Fixed outer1 = 0;
  Fixed outer2 = 0;
};
struct DiagonalRecord {
  uint16_t flags = 0;
  FixPoint p[4] = {};
};

// Packed forms (exactly the element bytes of the list classes).
void PackStem(const StemRecord& r, uint8_t out[kStemRecordSize]);
StemRecord UnpackStem(const uint8_t in[kStemRecordSize]);
void PackSerif(const SerifRecord& r, uint8_t out[kSerifRecordSize]);
SerifRecord UnpackSerif(const uint8_t in[kSerifRecordSize]);
void PackDiagonal(const DiagonalRecord& r, uint8_t out[kDiagonalRecordSize]);
DiagonalRecord UnpackDiagonal(const uint8_t in[kDiagonalRecordSize]);

// ---- hint list selectors (GenericHint) ----
// record: a packed record of the list's element size.
KIP_SELECTOR(AddHint, 1210, void(Obj, Obj, int32_t, const void*))          // character or null, mode, record
KIP_SELECTOR(AppendHint, 1211, void(Obj, const void*))
KIP_SELECTOR(GetNdxHint, 1212, bool(Obj, int32_t, void*))                  // false outside 0..count-1
KIP_SELECTOR(PutNdxHint, 1213, void(Obj, int32_t, const void*))            // grows the count to i + 1
KIP_SELECTOR(HintNdxFlags, 1214, uint16_t(Obj, int32_t))
KIP_SELECTOR(HintsInOrder, 1215, bool(Obj, Obj, int32_t, const void*, const void*))  // character, mode, new, existing
KIP_SELECTOR(HintNdxWidth, 1216, Fixed(Obj, int32_t))
KIP_SELECTOR(HintWidth, 1217, Fixed(Obj, const void*))
KIP_SELECTOR(SameHint, 1218, bool(Obj, const void*, const void*))
// ---- CharHint selectors ----
KIP_SELECTOR(ApplyHintDefaults, 1219, void(Obj, Obj))                      // hints, character
KIP_SELECTOR(GetCharHintDefaults, 1220, int32_t(Obj))
KIP_SELECTOR(GetCharHintFlags, 1221, uint16_t(Obj))
KIP_SELECTOR(GetHintOfType, 1222, Obj(Obj, int32_t, int32_t))              // type, flags (0x1 do not create)
KIP_SELECTOR(HintsFromCharacter, 1223, Obj(ClassIndex, Obj, int32_t))      // class method: character, word
KIP_SELECTOR(SetCharHintFlags, 1224, void(Obj, uint16_t))
KIP_SELECTOR(SetCharHintDefaults, 1225, void(Obj, int32_t))

// Installs the hint list classes and CharHint (InstallModelClasses calls it).
void InstallHintClasses();

struct AutohintRefusal;
// What HintsFromCharacter makes (new hints of the class from the outline,
// state "from outline", defaults word), telling through *refusal when
// given whether the autohinter left an outline too large for it.
Obj CharHintsFromOutline(ClassIndex cls, Obj character, int32_t word, AutohintRefusal* refusal);

// ---- hint lists ----
Obj NewStemHint();
Obj NewSerifHint();
Obj NewDiagonalHint();
int32_t HintListCount(const ObjectRec* list);  // 0 for null
// Typed access (the list must be of the matching class; i must be valid).
StemRecord StemAt(Obj list, int32_t i);
void StemPut(Obj list, int32_t i, const StemRecord& r);
SerifRecord SerifAt(Obj list, int32_t i);
void SerifPut(Obj list, int32_t i, const SerifRecord& r);
void AddStem(Obj list, Obj character, int32_t mode, const StemRecord& r);
void AddSerif(Obj list, Obj character, int32_t mode, const SerifRecord& r);
// Sets or clears bits of record i's flag word.
void HintSetFlags(Obj list, int32_t i, uint16_t set, uint16_t clear);
void HintDelete(Obj list, int32_t i);

// Orders two edges relative to a reference: farFirst puts the edge farther
// from the reference first, otherwise the nearer one; equal distances keep
// the order.
void HintOrientEdges(Fixed* e1, Fixed* e2, Fixed reference, bool farFirst);
int32_t HintListCountSelected(const ObjectRec* list);
bool HintListFirstSelected(Obj list, int32_t* index);
// Rank of a width in statistics type t of the character's font: the index
// of the group it falls in, the group count when none (widths in no group
// rank last).  Lower ranks are more popular.
int32_t HintWidthRank(Obj character, Fixed width, int32_t type);

// ---- edge pairs (bitmap and font-file hints) ----
struct HintEdgePair {
  Fixed e1;
  Fixed e2;
};
// Number of pairs written; records with a flag in skipMask are passed over.
// A serif gives (inner 1, outer 2) and, with room, (inner 2, outer 1).
int32_t StemEdgePairs(Obj list, int32_t capacity, HintEdgePair* out, uint16_t skipMask);
int32_t SerifEdgePairs(Obj list, int32_t capacity, HintEdgePair* out, uint16_t skipMask);

// ---- CharHint ----
Obj NewCharHintObject();  // state 0, option word 0, no lists
uint16_t CharHintState(const ObjectRec* hints);
int32_t CharHintWord(const ObjectRec* hints);
// The list of type t or null (never created).
Obj CharHintList(Obj hints, int32_t type);
// The character's option word: its CharHint's when non-zero, otherwise the
// font's "hintDefaults" (then also stored into the CharHint).
int32_t CharGetHintDefaults(Obj character);
int32_t CharHintCount(Obj hints, int32_t type);
int32_t CharHintCountSelected(Obj hints);
bool CharHintFirstSelected(Obj hints, int32_t* type, int32_t* index);
// Marks (0x0008) every stem of lists 0 and 1 whose closed range meets the
// range of an earlier unmarked one (records with 0x0010 take no part).
void CharHintMarkConflicts(Obj hints);
// The character's CharHint (tag "hints") or null.
Obj CharGetHints(Obj character);

// ---- statistics bookkeeping ----
void FontStatsAddHints(Obj font, Obj hints);
void FontStatsRemoveHints(Obj font, Obj hints);
// Makes the character's hints current (see the header comment).
void CharEnsureHints(Obj character);
constexpr int32_t kUpdateHintsRemeasure = 0x4;
// Brings every out-of-date character up to date (option 0x4: also
// re-measures the extremes of the current ones), under a progress window.
void FontUpdateAllHints(Obj font, int32_t options);

}  // namespace kip
