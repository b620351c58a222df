// Automatic kerning: options, the kerning context, the pair decision, the
// passes, the transfer of the largest values, the dialog and the command.
#include "kip/metrics/auto_kern.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "kip/metrics/glyph_set.h"
#include "kip/metrics/kern_zone.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/kerning.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/startup.h"
#include "kip/model/value_commands.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"

namespace kip {
namespace {

// Measures the gap between the facing profiles of two glyphs and turns its distance from a target
// into a kerning value. The command runs the dialog, snapshots the font's pairs, runs one pass,
// records the differences as an undo step and reports the outcome. AutoKernContext carries the
// state through all of this: target and limits, the font's dictionary, a temporary dictionary, a
// file's pairs and the caches of zones and boxes. It must be initialised for the font first and
// then given the options, because the target is computed from the em. The font's em scope has to
// be active throughout, since the least change is converted from user units.
const CharPair kImportantPairs[] = {
    {84, 111}, {84, 97}, {84, 101}, {87, 97}, {87, 101}, {87, 111}, {87, 114}, {86, 97}, {86, 101}, {86, 105},
    {86, 111}, {84, 105}, {84, 114}, {84, 119}, {84, 117}, {89, 97}, {89, 101}, {89, 105}, {89, 111}, {89, 117},
    {65, 118}, {65, 119}, {65, 121}, {86, 65}, {65, 84}, {65, 86}, {65, 87}, {65, 89}, {75, 111}, {75, 119},
    {80, 65}, {84, 65}, {85, 65}, {87, 65}, {87, 79}, {89, 65}, {107, 101}, {107, 111}, {114, 99}, {114, 100},
    {114, 101}, {114, 103}, {114, 111}, {114, 113}, {70, 97}, {70, 101}, {70, 111}, {80, 97}, {80, 101}, {80, 111},
    {80, 115}, {80, 117}, {114, 44}, {114, 46}, {118, 46}, {118, 44}, {119, 44}, {119, 46}, {121, 44}, {121, 46},
    {102, 213}, {102, 211}, {102, 39}, {102, 34}, {65, 213}, {65, 211}, {114, 45}, {213, 115}, {213, 116}, {39, 115},
    {39, 116}, {210, 65}, {212, 65}, {46, 211}, {46, 213}, {44, 211}, {44, 213}, {70, 44}, {70, 46}, {80, 44},
    {80, 46}, {84, 44}, {84, 46}, {87, 44}, {87, 46}, {89, 44}, {89, 46}, {68, 46}, {68, 44}, {76, 213},
    {76, 211}, {85, 44}, {85, 46}, {86, 44}, {86, 46}, {89, 45}, {89, 58}, {89, 59}, {86, 45}, {86, 58},
    {86, 59}, {87, 45}, {87, 58}, {87, 59}, {79, 44}, {79, 46}, {84, 45}, {84, 58}, {84, 59}, {76, 86},
    {76, 89}, {75, 118}, {75, 121}, {86, 114}, {86, 117}, {86, 121}, {87, 118}, {87, 121}, {84, 115}, {84, 121},
    {76, 79}, {79, 79}, {111, 111}, {101, 101}, {102, 102}, {210, 67}, {210, 71}, {210, 79}, {210, 81}, {210, 83},
    {210, 84}, {210, 97}, {210, 99}, {210, 100}, {210, 101}, {210, 102}, {210, 103}, {210, 106}, {210, 109}, {210, 110},
    {210, 111}, {210, 112}, {210, 113}, {210, 115}, {212, 67}, {212, 71}, {212, 79}, {212, 81}, {212, 83}, {212, 84},
    {212, 97}, {212, 99}, {212, 100}, {212, 101}, {212, 102}, {212, 103}, {212, 106}, {212, 109}, {212, 110}, {212, 111},
    {212, 112}, {212, 113}, {212, 115}, {97, 213}, {98, 213}, {99, 213}, {101, 213}, {103, 213}, {104, 213}, {107, 213},
    {97, 213}, {109, 213}, {110, 213}, {111, 213}, {112, 213}, {117, 213}, {118, 213}, {119, 213}, {121, 213}, {122, 213},
    {68, 213}, {79, 213}, {80, 213}, {82, 213}, {97, 211}, {98, 211}, {99, 211}, {101, 211}, {103, 211}, {104, 211},
    {107, 211}, {97, 211}, {109, 211}, {110, 211}, {111, 211}, {112, 211}, {117, 211}, {118, 211}, {119, 211}, {121, 211},
    {122, 211}, {68, 211}, {79, 211}, {80, 211}, {82, 211}, {46, 34}, {44, 34}, {46, 39}, {44, 34}, {48, 44},
    {48, 46}, {45, 50}, {45, 55},
};
// Ties the table to its expected length, so an entry lost or added while editing stops the build.
// The order matters too: when the number of pairs is limited and values are stored directly,
// earlier entries take the free places first.
static_assert(sizeof kImportantPairs / sizeof kImportantPairs[0] == 213, "the important pairs");

// Null until a reader is installed; AutoKernLoadPairsFile then raises kFailNotAvailable instead of
// calling it.
KernPairsFileReader gFileReader = nullptr;
KerningEquivalenceAppliers gAppliers;
// The path lives here for the whole program and not in record 29, so options read from a record
// don't bring a file with them.
std::string gChosenFile;

constexpr int kProgressDialog = 146;
constexpr int kAutoKernTemplate = 150;
// Also given to the undo commands in RecordKerningStep, so the recorded step carries the menu
// command's number.
constexpr uint16_t kAutoKernCommandNumber = 530;  // Metrics > Auto kern...

// ---- record fields (offsets inside record 29) ----
constexpr size_t kOffWeight = 0, kOffMinUnits = 4, kOffMode = 8, kOffTab = 10, kOffFirst = 12, kOffSecond = 14,
                 kOffTechnique = 16, kOffDirection = 18, kOffAmount = 20, kOffNoNumerals = 22, kOffFirstText = 23,
                 kOffSecondText = 283, kOffMaxPairs = 544, kOffCountMode = 548, kOffSource = 550,
                 kOffImportant = 552, kOffSpeed = 554, kOffKeepExisting = 556, kOffNoLowerUpper = 557;

// A value out of range becomes the fallback, not the nearest bound: a stored mode of 9 with range
// 5 to 6 and fallback 5 reads as 5. This suits radio and popup numbers, where the nearest choice
// means nothing.
int16_t Clamp16(int16_t v, int16_t lo, int16_t hi, int16_t fallback) { return v < lo || v > hi ? fallback : v; }

Obj DictChangedName() {
  static Obj name = InternMName("DictChanged");
  return name;
}

bool IsDigit(int32_t c) { return c >= 48 && c <= 57; }
bool IsLower(int32_t c) { return c >= 97 && c <= 122; }
bool IsUpper(int32_t c) { return c >= 65 && c <= 90; }

// The comparisons are strict, so a box of zero width or height still counts as having ink; only an
// inverted box is empty.
bool EmptyBox(const FixRect& r) { return r.right < r.left || r.top < r.bottom; }

// The zone of a set's character, from the run's cache, the other set or a
// new build.
void EnsureZone(GlyphSet* set, const GlyphSet* other, AutoKernContext* c) {
  // A zone already present is taken as the current character's without a check. Callers must
  // therefore drop the zone whenever they change the character.
  if (set->zone) return;
  Obj ch = set->character;
  if (c->cacheZones) {
    if (auto it = c->zones.find(ch); it != c->zones.end()) {
      // The set gets its own reference, so dropping the set's zone later leaves the cached one
      // alive.
      set->zone = ObjectRetain(it->second);
      return;
    }
  }
  // For a pair of the same glyph, such as "oo", the second set shares the zone just made for the
  // first, even when the run keeps no cache.
  if (other && other->character == ch && other->zone) {
    set->zone = ObjectRetain(other->zone);
  } else {
    // BuildKernZone answers an object with count 0; the retain makes the set its owner.
    set->zone = ObjectRetain(BuildKernZone(ch));
  }
  // The cache takes a second reference of its own, released in DropZoneCache.
  if (c->cacheZones) c->zones.emplace(ch, ObjectRetain(set->zone));
}

void DropZoneCache(AutoKernContext* c) {
  // The map holds bare pointers, so its references must be given back before it is cleared.
  for (auto& [ch, zone] : c->zones) ObjectRelease(zone);
  c->zones.clear();
  c->boxes.clear();
}

// A character's bounding box, measured once a pass.
void PassBox(AutoKernContext* c, Obj ch, FixRect* box) {
  // One look-up both finds a known box and makes the place for a new one; `added` tells which
  // happened.
  auto [it, added] = c->boxes.try_emplace(ch);
  if (added) {
    try {
      CharGetBBox(ch, &it->second);
    } catch (...) {
      // Without the erase, the default box of a failed measurement would be taken for a measured
      // one at the next call.
      c->boxes.erase(it);
      throw;
    }
  }
  *box = it->second;
}

void Advance() { Progress().ProgressAdvance(0, 1); }

// Pairs copied out of a file's dictionary, so the pass can loop over them and leave early with a
// plain break.
struct FilePair {
  int32_t first, second;
};

}  // namespace


// ---- options ----
void AutoKernDefaults(AutoKernOptions* options) { *options = AutoKernOptions{}; }

std::string RecordText(const uint8_t* slot, size_t size) {
  size_t n = 0;
  while (n < size && slot[n] != 0) ++n;
  // A slot without a NUL is read to its end and then cut to leave room for one: 260 bytes of text
  // give at most 259, fewer if a character would be split.
  return CutUtf8(std::string_view(reinterpret_cast<const char*>(slot), n), size - 1);
}
void PutRecordText(uint8_t* slot, size_t size, const std::string& text) {
  // Clearing the whole slot supplies the closing NUL and removes the tail of a longer text stored
  // before.
  std::memset(slot, 0, size);
  const std::string cut = CutUtf8(text, size - 1);
  std::memcpy(slot, cut.data(), cut.size());
}

// Never fails: a null or short record leaves the defaults, and every field is brought into its
// range. Code that takes its options from here can rely on those ranges.
void AutoKernOptionsRead(const uint8_t* r, size_t size, AutoKernOptions* o) {
  AutoKernDefaults(o);
  if (!r || size < kAutoKernRecordSize) return;
  auto s16 = [&](size_t at) { return GetField<int16_t>(r, at); };
  o->weight = std::clamp<Fixed>(GetField<Fixed>(r, kOffWeight), 0, 100 * kFixedOne);
  o->minUnits = std::clamp<Fixed>(GetField<Fixed>(r, kOffMinUnits), 0, 16384 * kFixedOne);
  o->mode = Clamp16(s16(kOffMode), 5, 6, 5);
  o->tab = Clamp16(s16(kOffTab), 1, 4, 2);
  // The four radios follow the order of GlyphSetMode, so item minus 26 is the mode: 27 gives 1,
  // the character classes. The second set does the same from 32.
  o->first = Clamp16(s16(kOffFirst), 26, 29, 27);
  o->second = Clamp16(s16(kOffSecond), 32, 35, 33);
  o->technique = Clamp16(s16(kOffTechnique), 1, 3, 2);
  o->direction = Clamp16(s16(kOffDirection), 1, 3, 3);
  o->amount = std::clamp<int16_t>(s16(kOffAmount), 0, 200);
  o->noNumerals = r[kOffNoNumerals] ? 1 : 0;
  o->firstText = RecordText(r + kOffFirstText, kGlyphTextSlot);
  // The two text slots are adjacent: 23 + 260 = 283, and 283 + 260 = 543. One unused byte follows
  // before maxPairs at 544.
  o->secondText = RecordText(r + kOffSecondText, kGlyphTextSlot);
  o->maxPairs = std::clamp<int32_t>(GetField<int32_t>(r, kOffMaxPairs), 0, 100000);
  o->countMode = Clamp16(s16(kOffCountMode), 9, 10, 10);
  o->source = Clamp16(s16(kOffSource), 22, 23, 23);
  // The fallback 5 is outside the popup's four entries; AutoKernOptionsToContext treats it like 2.
  o->importantMode = Clamp16(s16(kOffImportant), 1, 5, 5);
  o->speed = Clamp16(s16(kOffSpeed), 1, 2, 1);
  o->keepExisting = r[kOffKeepExisting] ? 1 : 0;
  o->noLowerUpper = r[kOffNoLowerUpper] ? 1 : 0;
}

void AutoKernOptionsWrite(const AutoKernOptions& o, uint8_t* r, size_t size) {
  if (!r || size < kAutoKernRecordSize) return;
  // The clear also gives the unused byte at 543 a fixed value, so equal options make equal
  // records.
  std::memset(r, 0, kAutoKernRecordSize);
  SetField<Fixed>(r, kOffWeight, o.weight);
  SetField<Fixed>(r, kOffMinUnits, o.minUnits);
  SetField<int16_t>(r, kOffMode, o.mode);
  SetField<int16_t>(r, kOffTab, o.tab);
  SetField<int16_t>(r, kOffFirst, o.first);
  SetField<int16_t>(r, kOffSecond, o.second);
  SetField<int16_t>(r, kOffTechnique, o.technique);
  SetField<int16_t>(r, kOffDirection, o.direction);
  SetField<int16_t>(r, kOffAmount, o.amount);
  r[kOffNoNumerals] = o.noNumerals ? 1 : 0;
  PutRecordText(r + kOffFirstText, kGlyphTextSlot, o.firstText);
  PutRecordText(r + kOffSecondText, kGlyphTextSlot, o.secondText);
  SetField<int32_t>(r, kOffMaxPairs, o.maxPairs);
  SetField<int16_t>(r, kOffCountMode, o.countMode);
  SetField<int16_t>(r, kOffSource, o.source);
  SetField<int16_t>(r, kOffImportant, o.importantMode);
  SetField<int16_t>(r, kOffSpeed, o.speed);
  r[kOffKeepExisting] = o.keepExisting ? 1 : 0;
  r[kOffNoLowerUpper] = o.noLowerUpper ? 1 : 0;
}

// Repairs a record in place by reading it with the range rules and writing it back; a short record
// is left as it is.
void AutoKernRecordCheck(uint8_t* record, size_t size) {
  if (!record || size < kAutoKernRecordSize) return;
  AutoKernOptions o;
  AutoKernOptionsRead(record, size, &o);
  AutoKernOptionsWrite(o, record, size);
}

// ---- context ----
Fixed AutoKernTarget(Fixed em, int32_t amount) { return FixedMulDiv(em, FixedFromInt(amount), FixedFromInt(500)); }

void AutoKernContextInit(AutoKernContext* c, Obj font) {
  // Must come before the assignment, which would overwrite the cache's map and lose the references
  // in it.
  DropZoneCache(c);
  *c = AutoKernContext{};
  // The decision code stores through this pointer, so a run with another use for the values can
  // put in its own function.
  c->store = &KernPairStore;
  c->font = font;
  if (!font) return;
  c->em = TagDictGetMReal(font, tag::em);
  c->document = TagDictGet(font, tag::document);
  c->kernDict = TagDictGet(font, tag::kernPairs);
  c->docManager = c->document ? KipDocDM(c->document) : nullptr;
  // Bit 0 of the document's flags; it is handed on to the kerning equivalences at the end of a
  // pass.
  c->createFlag = c->document && (TagDictGetLong(c->document, tag::flags) & 1) != 0;
}

// Call it after AutoKernContextInit, because the target uses c->em, and with the font's em
// current, because the least change is converted from user units.
void AutoKernOptionsToContext(const AutoKernOptions& o, AutoKernContext* c) {
  c->target = AutoKernTarget(c->em, o.amount);
  c->minChange = EmScaleFromUser(o.minUnits);
  // Technique 1 uses the smallest gap alone, 2 blends in 20 % of the average gap, and 3 takes the
  // percentage from the options.
  const Fixed percent = o.technique == 1 ? 0 : o.technique == 2 ? 20 * kFixedOne : o.weight;
  c->weight = FixedDiv(percent, 100 * kFixedOne);
  c->limit = o.maxPairs;
  // Speed 1 keeps every zone made until the pass ends, trading memory for speed; otherwise zones
  // are built again as characters come round.
  c->cacheZones = o.speed == 1;
  c->keepExisting = o.keepExisting != 0;
  // Direction 1 forbids tightening, 2 forbids spreading, and 3 allows both.
  c->allowTighten = o.direction != 1;
  c->allowSpread = o.direction != 2;
  c->limitOn = o.countMode == 10;
  // Both stay off without a limit: when every pair fits, neither the order nor the size of a value
  // decides what is kept.
  c->importantFirst = c->keepLargest = false;
  if (c->limitOn) {
    switch (o.importantMode) {
      case 1: break;
      case 3: c->importantFirst = true; break;
      case 4: c->keepLargest = true; break;
      // Entry 2 and the stored default 5 come here: important pairs first, and the largest values
      // within each part.
      default: c->importantFirst = c->keepLargest = true; break;
    }
  }
  // The sense is the reverse of what the name suggests: true means that pairs of two digits are
  // skipped.
  c->numerals = o.noNumerals != 0;
  c->autoSpace = false;
  c->noLowerUpper = o.noLowerUpper != 0;
}

// May be called twice for one context, as happens when a pass fails inside AutoKernRun: the
// references are cleared as they are released. kernDict is not released, since the context did not
// retain it.
void KernContextFree(AutoKernContext* c, bool withTemp) {
  if (withTemp && c->tempDict) ObjectReleaseRef(&c->tempDict);
  if (c->fileDict) ObjectReleaseRef(&c->fileDict);
  DropZoneCache(c);
}

bool KernLimitReached(const AutoKernContext& c, bool mainPass) {
  // While the main pass keeps the largest values, the font counts as not full: values gather in
  // the temporary dictionary, and KernTransferLargest applies the limit afterwards.
  return c.limitOn && !(mainPass && c.keepLargest) && KerningPairCount(c.kernDict) >= c.limit;
}

void KernPairStore(AutoKernContext* c, GlyphSet* l, GlyphSet* r, Fixed value) {
  const int32_t first = l->resolved, second = r->resolved;
  // A zero is worth storing only to replace a value the font already has; a new pair of zero would
  // use up a place under the limit. Automatic spacing wants its zeros stored.
  if (value == 0 && !c->autoSpace && !(c->kernDict && Send<sel::PairKnown_t>(c->kernDict, first, second))) return;
  // While a temporary dictionary exists it receives the values and the font stays unchanged until
  // the transfer.
  Obj target = c->tempDict ? c->tempDict : c->kernDict;
  if (!target) return;
  Send<sel::PutPair_t>(target, first, second, value);
  // Marks that the font itself was changed, which is what makes the document dirty even if the run
  // ends early.
  if (target == c->kernDict) c->stored = true;
}

namespace {

// The checks of a pair that need no box: false when it is not measured.
bool PairWanted(const GlyphSet* l, const GlyphSet* r, const AutoKernContext* c) {
  if (!l->character || !r->character || (!c->kernDict && !c->autoSpace)) return false;
  // A resolved number of -1 means that the font has no character for the code.
  if (l->resolved < 0 || r->resolved < 0) return false;
  if (c->numerals && IsDigit(l->code) && IsDigit(r->code)) return false;
  // One direction only: "aB" is skipped, while "Ba" is still kerned.
  if (c->noLowerUpper && IsLower(l->code) && IsUpper(r->code)) return false;
  return true;
}

// The rest of KernPair, with both sets' boxes in bbox.  With edges for
// both (a run that keeps its zones), the zones' edges are taken into them
// when they hold another zone's, and the distance measured on them.
void KernBoxedPair(GlyphSet* l, GlyphSet* r, AutoKernContext* c, KZEdges* leftEdges = nullptr,
                   KZEdges* rightEdges = nullptr) {
  // A glyph without ink, such as the blank, has no profile to measure.
  if (EmptyBox(l->bbox) || EmptyBox(r->bbox)) return;
  const bool full = KernLimitReached(*c, true);
  // Whether the font has the pair matters only to keep it or when full.
  c->pairKnown = (c->keepExisting || full) && c->kernDict &&
                 Send<sel::PairKnown_t>(c->kernDict, l->resolved, r->resolved);
  if (c->pairKnown && c->keepExisting) {
    // An existing pair that must be kept is skipped. If the font is also full, no later pair could
    // be stored either, so the pass ends.
    c->cont = !full;
    return;
  }
  if (!c->pairKnown && full) {
    // A new pair no longer fits. The pass goes on only if pairs the font already has may still be
    // replaced.
    c->cont = !c->keepExisting;
    return;
  }
  EnsureZone(l, r, c);
  EnsureZone(r, l, c);
  ++c->examined;
  KZDistanceInfo info;
  Fixed d = 0;
  if (leftEdges && rightEdges) {
    // The edges are taken again only when the zone differs, so the left glyph's serve a whole row
    // of second glyphs. Comparing addresses is enough because the cache keeps the zones alive, and
    // an address can't pass to another zone meanwhile.
    if (leftEdges->zone != l->zone) KZTakeEdges(l->zone, leftEdges);
    if (rightEdges->zone != r->zone) KZTakeEdges(r->zone, rightEdges);
    d = KZEdgesDistance(*leftEdges, *rightEdges, &info);
  } else {
    d = KZDistance(l->zone, r->zone, &info);
  }
  // Moves the smallest gap toward the average by the weight: with a gap of 10, an average of 20
  // and a weight of 0.2, d becomes 10 + (20 - 10) x 0.2 = 12.
  if (c->weight != 0) d += FixedMul(info.average - d, c->weight);
  // Normally the value brings the gap to the target: target 25 and d 12 give +13, target 25 and d
  // 40 give -15. When the smallest gap is not in a band inked on both sides, the value just closes
  // that gap and the target is not added.
  Fixed k = info.open ? -d : c->target - d;
  // A forbidden direction returns without storing, so a value the font already has stays. That
  // differs from a change that is too small, which is stored as zero below.
  if (k > 0 && !c->allowSpread) return;
  if (k < 0 && !c->allowTighten) return;
  // A change equal to the minimum counts as too small as well. The 64-bit arithmetic keeps the
  // negation of the lowest Fixed value from overflowing.
  if (static_cast<int64_t>(k < 0 ? -static_cast<int64_t>(k) : k) - c->minChange <= 0) k = 0;
  c->store(c, l, r, k);
}

}  // namespace

// Judges one pair from the sets' current characters. The tests that need no outline run first, so
// a pair ruled out by its codes costs no measuring.
void KernPair(GlyphSet* l, GlyphSet* r, AutoKernContext* c) {
  if (!PairWanted(l, r, c)) return;
  PassBox(c, l->character, &l->bbox);
  PassBox(c, r->character, &r->bbox);
  KernBoxedPair(l, r, c);
}

// Moves the gathered values into the font, largest first, as far as the limit allows, then gives
// up the temporary dictionary so that later values go straight to the font.
void KernTransferLargest(AutoKernContext* c) {
  if (!c->tempDict) return;
  struct Entry {
    int32_t first, second;
    Fixed value;
  };
  std::vector<Entry> entries;
  Send<sel::PairForAll_t>(
      c->tempDict,
      [](int32_t first, int32_t second, Fixed value, void* data, Obj) {
        static_cast<std::vector<Entry>*>(data)->push_back({first & 0xFFFF, second, value});
      },
      &entries, false);
  // Sorts by size without regard to sign, so -40 comes before +30. Equal sizes keep the order in
  // which the dictionary listed them.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::llabs(static_cast<int64_t>(a.value)) > std::llabs(static_cast<int64_t>(b.value));
  });
  int64_t n = static_cast<int64_t>(entries.size());
  // The room left in the font: with a limit of 500, 480 pairs present and 60 gathered, n is 20. It
  // is negative when the font already holds more than the limit.
  if (c->limitOn) n = std::min<int64_t>(n, static_cast<int64_t>(c->limit) - KerningPairCount(c->kernDict));
  // With no room left there is still work if existing pairs may change, because replacing a value
  // adds no pair.
  if (n > 0 || (n == 0 && !c->keepExisting)) {
    int32_t moved = 0;
    for (const Entry& e : entries) {
      if (n <= 0 && c->keepExisting) break;
      const bool known = Send<sel::PairKnown_t>(c->kernDict, e.first, e.second);
      // Once the room is used up, new pairs are passed over and only pairs the font already has
      // get their new value.
      if (n <= 0 && (!known || c->keepExisting)) continue;
      Send<sel::PutPair_t>(c->kernDict, e.first, e.second, e.value);
      c->stored = true;
      --n;
      if (++moved % 64 == 0) Advance();
    }
  }
  ObjectReleaseRef(&c->tempDict);
}

const std::vector<CharPair>& ImportantKerningPairs() {
  static const std::vector<CharPair> pairs(std::begin(kImportantPairs), std::end(kImportantPairs));
  return pairs;
}

void SetKernPairsFileReader(KernPairsFileReader reader) { gFileReader = reader; }
const std::string& AutoKernChosenFile() { return gChosenFile; }
void AutoKernSetChosenFile(const std::string& path) { gChosenFile = path; }
void SetKerningEquivalenceAppliers(const KerningEquivalenceAppliers& appliers) { gAppliers = appliers; }
const KerningEquivalenceAppliers& GetKerningEquivalenceAppliers() { return gAppliers; }

// Failures leave the context's earlier pairs in place, because the new dictionary is checked
// before it replaces them. A file that can't be read and one without pairs raise the same failure.
void AutoKernLoadPairsFile(AutoKernContext* c, const std::string& path) {
  if (!gFileReader) RaiseFailure(kFailNotAvailable, 0);
  Obj pairs = gFileReader(c->font, path);
  if (!pairs) RaiseFailure(12050, 0);
  if (KerningPairCount(pairs) == 0) {
    ObjectRelease(pairs);
    RaiseFailure(12050, 0);
  }
  if (c->fileDict) ObjectRelease(c->fileDict);
  // The reader's reference is taken over without a further retain; KernContextFree releases it.
  c->fileDict = pairs;
}

// Runs one pass in up to two parts: the important pairs, then the file's pairs or every first
// glyph against every second one. A prepared context is used up by it: the file's pairs and the
// caches are gone when it returns, so another pass from a file must load it again.
void AutoKernPass(const std::string& firstText, const std::string& secondText, AutoKernContext* c,
                  int16_t firstMode, int16_t secondMode) {
  c->cont = true;
  c->boxes.clear();
  GlyphSet l, r;
  l.mode = static_cast<GlyphSetMode>(std::clamp<int16_t>(firstMode, 0, 3));
  r.mode = static_cast<GlyphSetMode>(std::clamp<int16_t>(secondMode, 0, 3));
  l.font = r.font = c->font;
  // Starting a set can change its mode (a selection without a window becomes an empty typed text),
  // so each restart puts the requested mode back.
  const GlyphSetMode lMode = l.mode, rMode = r.mode;
  auto restart = [&](GlyphSet* s, GlyphSetMode mode, const std::string& text) {
    s->mode = mode;
    GlyphSetStart(s, text, true);
  };
  try {
    FailFrame frame;
    if (c->keepLargest) {
      // A dictionary left from before must not mix its values into this pass.
      if (c->tempDict) ObjectRelease(c->tempDict);
      c->tempDict = ObjectRetain(NewKerning());
    }
    restart(&l, lMode, firstText);
    restart(&r, rMode, secondText);
    // A file with a single pair goes straight to the main part. The emptiness test walks copies,
    // so l and r are not moved.
    const bool applies = c->fileDict ? KerningPairCount(c->fileDict) > 1 : !GlyphSetsEitherEmpty(l, r);
    if (c->importantFirst && applies) {
      Obj prevL = nullptr, prevR = nullptr;
      for (const CharPair& p : ImportantKerningPairs()) {
        Advance();
        // The codes are set directly here instead of being reached by stepping through the sets;
        // GlyphSetsContainPair then tells whether the sets would have yielded both.
        l.code = p.first;
        r.code = p.second;
        if (GlyphSetResolve(&l) < 0 || GlyphSetResolve(&r) < 0) continue;
        const bool qualifies = c->fileDict ? Send<sel::PairKnown_t>(c->fileDict, p.first, p.second)
                                           : GlyphSetsContainPair(l, r);
        if (!qualifies) continue;
        // prevL and prevR name the characters of the last measured pair. Comparing with them, not
        // with the entry just before, keeps a zone usable across entries that were skipped.
        if (l.character != prevL) GlyphSetDropZone(&l);
        if (r.character != prevR) GlyphSetDropZone(&r);
        prevL = l.character;
        prevR = r.character;
        KernPair(&l, &r, c);
        if (!c->cont) break;
      }
      GlyphSetDropZone(&l);
      GlyphSetDropZone(&r);
    }
    if (c->keepLargest) {
      // The important values go into the font before the rest is measured, which gives them first
      // claim on the places under the limit. A fresh dictionary then gathers the remaining pairs.
      KernTransferLargest(c);
      c->tempDict = ObjectRetain(NewKerning());
    }
    // Skipped when nothing more could be stored: the font is full and its pairs are to be kept, or
    // the important pairs already ended the pass.
    if (!(KernLimitReached(*c, false) && c->keepExisting) && c->cont) {
      if (c->fileDict) {
        std::vector<FilePair> pairs;
        Send<sel::PairForAll_t>(
            c->fileDict,
            [](int32_t first, int32_t second, Fixed, void* data, Obj) {
              static_cast<std::vector<FilePair>*>(data)->push_back({first & 0xFFFF, second});
            },
            &pairs, false);
        for (const FilePair& p : pairs) {
          Advance();
          // Must come before the new code is set, since the old code tells whether the zone still
          // fits. Pairs in a row with the same first glyph share one zone.
          if (l.code != p.first) GlyphSetDropZone(&l);
          if (r.code != p.second) GlyphSetDropZone(&r);
          l.code = p.first;
          r.code = p.second;
          if (GlyphSetResolve(&l) < 0 || GlyphSetResolve(&r) < 0) continue;
          KernPair(&l, &r, c);
          if (!c->cont) break;
        }
      } else {
        // The second set's members are the same for every first character:
        // walked once, then replayed (the walk looks every code up), each
        // with its box once measured and, when the run keeps zones, its
        // zone once made (the run's cache holds it) and the zone's edges,
        // so that a pair is KernPair without looking either up again.
        struct Second {
          int32_t code, resolved;
          Obj character;
          FixRect box{};
          bool boxed = false;
          Obj zone = nullptr;
          KZEdges edges;
        };
        KZEdges leftEdges;
        std::vector<Second> seconds;
        bool walked = false;
        restart(&l, lMode, firstText);
        while (c->cont && GlyphSetNext(&l)) {
          // The second set is walked when the first set has yielded a character, so an empty first
          // set costs no walk.
          if (!walked) {
            restart(&r, rMode, secondText);
            while (GlyphSetNext(&r)) seconds.push_back({r.code, r.resolved, r.character, {}, false, nullptr, {}});
            walked = true;
          }
          bool leftBoxed = false;
          for (Second& s : seconds) {
            if (!c->cont) break;
            r.code = s.code;
            r.resolved = s.resolved;
            r.character = s.character;
            // Counts the pair before it is judged, so progress also moves through long stretches
            // of skipped pairs.
            Advance();
            if (PairWanted(&l, &r, c)) {
              if (!leftBoxed) {
                PassBox(c, l.character, &l.bbox);
                leftBoxed = true;
              }
              if (!s.boxed) {
                PassBox(c, s.character, &s.box);
                s.boxed = true;
              }
              r.bbox = s.box;
              // GlyphSetDropZone below releases r's zone after every pair, so r needs a reference
              // of its own.
              if (s.zone) r.zone = ObjectRetain(s.zone);
              if (c->cacheZones) {
                KernBoxedPair(&l, &r, c, &leftEdges, &s.edges);
                // Borrowed, not retained: the run's cache owns the zone until the pass ends. It
                // stays null if the pair returned before a zone was needed, and a later pair fills
                // it in.
                s.zone = r.zone;
              } else {
                KernBoxedPair(&l, &r, c);
              }
            }
            GlyphSetDropZone(&r);
          }
          GlyphSetDropZone(&l);
        }
      }
      if (c->keepLargest) KernTransferLargest(c);
    }
  } catch (const Failure&) {
    // The sets hold retained zones and lists that nothing else would release once the failure
    // leaves this function.
    GlyphSetEnd(&l);
    GlyphSetEnd(&r);
    KernContextFree(c, true);
    throw;
  }
  GlyphSetEnd(&l);
  GlyphSetEnd(&r);
  DropZoneCache(c);
  if (!c->autoSpace) {
    // Equivalences are applied before the change is announced, so whoever receives the fact finds
    // their pairs in the dictionary too.
    if (gAppliers.applyAllKern && c->document)
      gAppliers.applyAllKern(TagDictGet(c->document, tag::KernEqu1), TagDictGet(c->document, tag::KernEqu2), c->font,
                             c->docManager, c->createFlag);
    if (c->kernDict) PostFact(DictChangedName(), c->kernDict);
  }
  // The temporary dictionary is released only if this pass made one.
  KernContextFree(c, c->keepLargest);
}

// ---- the run ----
bool AutoKernRun(AutoKernContext* c, const AutoKernOptions& given) {
  AutoKernOptions o = given;
  // In easy mode the advanced settings stored in the options have no effect: defaults are used
  // except for the four values its page shows.
  if (given.mode != 6) {
    AutoKernDefaults(&o);
    o.amount = given.amount;
    o.maxPairs = given.maxPairs;
    o.countMode = given.countMode;
    o.keepExisting = given.keepExisting;
  }
  AutoKernOptionsToContext(o, c);
  bool ran = false;
  Progress().ProgressBegin(kProgressDialog, 0);
  Progress().ProgressSetLocText("Auto kerning font...");
  auto finish = [&] {
    Progress().ProgressEnd();
    // Pairs reached the font: the document has changed, also after a cancel.
    if ((ran || c->stored) && c->document) DocMakeDirty(c->document, true);
  };
  try {
    FailFrame frame;
    if (!(c->limitOn && o.maxPairs < KerningPairCount(c->kernDict))) {
      // With no file chosen the run falls back to the two glyph sets.
      if (o.source == 22 && !gChosenFile.empty()) AutoKernLoadPairsFile(c, gChosenFile);
      AutoKernPass(o.firstText, o.secondText, c, static_cast<int16_t>(o.first - 26),
                   static_cast<int16_t>(o.second - 32));
      ran = true;
    }
  } catch (const Failure&) {
    // Covers a failure while the file is loaded; after a failed pass there is nothing left to
    // release.
    KernContextFree(c, true);
    finish();
    throw;
  }
  finish();
  return ran;
}

// ---- the dialog ----
namespace {

constexpr int kTabs = 7;
bool gShownAdvanced = false;  // the mode the dialog shows (one dialog at a time)

// Shows the pages' items for the mode and tab and enables what the choices
// allow.
void AutoKernDialogUpdate(int event, int item) {
  const bool advanced = DItemGetValue(5) == 6;
  // Other events skip the reactions and just bring visibility and enabling up to date.
  if (event == kDIEventUsed) {
    switch (item) {
      case 15: case 16: case 17: {
        const int v = item == 15 ? 0 : item == 16 ? 100 : 200;
        DItemSliderSetPos(18, v);
        DItemSetValue(19, v);
        DItemSelectAllText(19);
        return;
      }
      case 18:
        DItemSetValue(19, DItemSliderGetPos(18));
        DItemSelectAllText(19);
        return;
      case 19:
        // While a number is being typed it may be out of range, so the slider gets the clamped
        // value and the field is left alone.
        DItemSliderSetPos(18, std::clamp<int32_t>(DItemGetEnteredValue(19), 0, 200));
        return;
      case 24: {
        const std::string path = AutoKernBrowseForFile();
        // An empty path means that nothing was chosen, and the earlier file stays.
        if (!path.empty()) {
          AutoKernSetChosenFile(path);
          // Only the shown text is cut to 275 bytes; the full path was kept on the line before.
          DItemSetText(60, CutUtf8(path, 275));
        }
        break;
      }
      // Items 54 and 59 are the same option on the advanced and the easy page, so a change to
      // either is copied to the other.
      case 54: DItemSetCheck(59, DItemGetCheck(54)); break;
      case 59: DItemSetCheck(54, DItemGetCheck(59)); break;
      // Typing in the text field selects the typed-text radio (28 - 26 = mode 2), so the text is
      // not ignored.
      case 30: DItemSetRadio(28); break;
      case 36: DItemSetRadio(34); break;
      default: break;
    }
  }
  // Easy mode shows the first page alone, without the tabs; a change of
  // mode starts again on the first tab.
  if (advanced != gShownAdvanced) {
    gShownAdvanced = advanced;
    DItemSelectTab(kTabs, 1);
  }
  DItemShow(kTabs, advanced);
  const int tab = advanced ? std::max(1, DItemTabGetSelection(kTabs)) : 1;
  DItemShowRange(!advanced || tab == 1, 9, 21);
  DItemShow(63, !advanced || tab == 1);
  DItemShowRange(advanced && tab == 2, 22, 41);
  DItemShow(60, advanced && tab == 2);
  DItemShowRange(advanced && tab == 3, 43, 53);
  DItemShow(61, advanced && tab == 3);
  DItemShowRange(advanced && tab == 4, 54, 58);
  DItemShow(62, advanced && tab == 4);
  DItemShow(59, !advanced);
  const bool weighted = advanced && tab == 3 && DItemPopupGetSelection(49) == 3;
  DItemEnableRange(weighted, 51, 53);
  DItemEnable(61, weighted);
  const bool fromFile = DItemGetValue(22) == 22;
  DItemEnable(24, fromFile);
  DItemEnable(60, fromFile);
  // The ranges leave out the text fields 30 and 36, which depend on their own radios as well.
  DItemEnableRange(!fromFile, 25, 29);
  DItemEnableRange(!fromFile, 31, 35);
  DItemEnable(30, !fromFile && DItemGetValue(26) == 28);
  DItemEnable(36, !fromFile && DItemGetValue(32) == 34);
  const bool limited = DItemGetValue(9) == 10;
  DItemEnable(11, limited);
  DItemEnable(12, limited);
  DItemEnable(63, limited);
  // The focus moves only when the user has just picked the weighted technique, not at every
  // refresh.
  if (event == kDIEventUsed && item == 49 && weighted) DItemFocus(52);
}

AutoKernBrowseFn gBrowse = nullptr;

}  // namespace

void SetAutoKernBrowse(AutoKernBrowseFn browse) { gBrowse = browse; }
std::string AutoKernBrowseForFile() { return gBrowse ? gBrowse() : std::string(); }

bool AutoKernDialog(AutoKernOptions* o, Obj font) {
  // The whole part of the font's user em bounds the least change; 1000 stands in when the font
  // does not say.
  const int32_t upm = font && TagDictKnown(font, tag::UserEm) ? (TagDictGetMReal(font, tag::UserEm) >> 16) : 1000;
  DlgBegin(1, 2);
  int closed = 2;
  try {
    FailFrame frame;
    DItemDefineRadios(5, 6, o->mode);
    // Easy mode shows the first page alone: the dialog opens on it, and
    // the Advanced tab last used is kept for the next Advanced run.
    DlgSetupTabControl(kTabs, o->mode == 6 ? o->tab : 1, "AutoKernTabControl", {196, 195, 197, 198});
    gShownAdvanced = o->mode == 6;
    DItemDefineRadios(9, 10, o->countMode);
    DItemDefineInteger(11, o->maxPairs, 0, 100000);
    DItemDefineSpin(63, 11);
    DItemDefineButton(15);
    DItemDefineButton(16);
    DItemDefineButton(17);
    DItemDefineSlider(18, o->amount, 0, 200, 10);
    DItemDefineInteger(19, o->amount, 0, 200);
    // The box asks whether existing pairs may change, the opposite of keepExisting, so it is
    // inverted here and again when read back.
    DItemDefineCheck(59, o->keepExisting ? 0 : 1);
    DItemDefineRadios(22, 23, o->source);
    DItemDefineButton(24);
    DItemDefineStatic(60);
    DItemDefineRadios(26, 29, o->first);
    DItemDefineEditMax(30, o->firstText, static_cast<int>(kGlyphTextSlot - 1));
    DItemDefineRadios(32, 35, o->second);
    DItemDefineEditMax(36, o->secondText, static_cast<int>(kGlyphTextSlot - 1));
    DItemDefinePopupRes(43, 168, o->direction);
    // The stored default 5 lies past the four entries: the entry the
    // kerning code uses in its place ("Most common pairs first") is shown.
    DItemDefinePopupRes(45, 165, o->importantMode >= 1 && o->importantMode <= 4 ? o->importantMode : 2);
    DItemDefinePopupRes(47, 166, o->speed);
    DItemDefinePopupRes(49, 167, o->technique);
    DItemDefineFixedPlaces(52, o->weight, 0, 100 * kFixedOne, 0);
    DItemDefineSpin(61, 52);
    DItemDefineCheck(54, o->keepExisting ? 0 : 1);
    DItemDefineCheck(55, o->noNumerals);
    DItemDefineCheck(56, o->noLowerUpper);
    DItemDefineFixedPlaces(58, o->minUnits, 0, FixedFromInt(std::max(upm, 1)), 0);
    DItemDefineSpin(62, 58);
    DItemSetAction(&AutoKernDialogUpdate, {5, 6, 7, 9, 10, 15, 16, 17, 18, 19, 22, 23, 24, 26, 27, 28, 29, 30, 32, 33,
                                           34, 35, 36, 43, 45, 47, 49, 54, 59});
    closed = DlgRunModal(kAutoKernTemplate);
    if (closed == 1) {
      const bool advanced = DItemGetValue(5) == 6;
      o->mode = advanced ? 6 : 5;
      // Easy mode leaves the stored tab alone, since the control was opened on tab 1 there.
      if (advanced) o->tab = static_cast<int16_t>(std::clamp(DItemTabGetSelection(kTabs), 1, 4));
      o->countMode = static_cast<int16_t>(DItemGetValue(9));
      o->maxPairs = DItemGetValue(11);
      o->amount = static_cast<int16_t>(std::clamp<int32_t>(DItemGetValue(19), 0, 200));
      o->source = static_cast<int16_t>(DItemGetValue(22));
      o->first = static_cast<int16_t>(DItemGetValue(26));
      o->second = static_cast<int16_t>(DItemGetValue(32));
      // Parts of the text that name no glyph of this font are removed before it is stored.
      o->firstText = NormalizeGlyphText(DItemGetString(30), font);
      o->secondText = NormalizeGlyphText(DItemGetString(36), font);
      o->direction = static_cast<int16_t>(DItemPopupGetSelection(43));
      o->importantMode = static_cast<int16_t>(DItemPopupGetSelection(45));
      o->speed = static_cast<int16_t>(DItemPopupGetSelection(47));
      o->technique = static_cast<int16_t>(DItemPopupGetSelection(49));
      o->weight = DItemGetValue(52);
      // The visible box of "Change existing kerning pairs" holds the answer.
      o->keepExisting = (advanced ? DItemGetCheck(54) : DItemGetCheck(59)) ? 0 : 1;
      o->noNumerals = DItemGetCheck(55) ? 1 : 0;
      o->noLowerUpper = DItemGetCheck(56) ? 1 : 0;
      o->minUnits = DItemGetValue(58);
    }
  } catch (const Failure&) {
    DlgCancelEnd();
    throw;
  }
  DlgEnd();
  // Whatever a control answered, the record keeps its ranges.
  uint8_t record[kAutoKernRecordSize];
  // The same round trip as AutoKernRecordCheck, done after Cancel too, so the caller gets options
  // within their ranges either way.
  AutoKernOptionsWrite(*o, record, sizeof record);
  AutoKernOptionsRead(record, sizeof record, o);
  return closed == 1;
}

namespace {

using PairValues = std::map<std::pair<int32_t, int32_t>, Fixed>;

// A snapshot ordered by pair, with both numbers reduced to 16 bits so that snapshots from before
// and after compare key by key. A null dictionary gives an empty one.
PairValues PairsOf(Obj kerning) {
  PairValues out;
  if (!kerning) return out;
  Send<sel::PairForAll_t>(
      kerning,
      [](int32_t first, int32_t second, Fixed value, void* data, Obj) {
        (*static_cast<PairValues*>(data))[{first & 0xFFFF, second & 0xFFFF}] = value;
      },
      &out, false);
  return out;
}

// Keeps the run's changes of the pairs as one step of the font's history:
// for each pair added or changed (kerning equivalences included), a record
// of its value from before (or its absence), in commands of a few pairs
// each, gathered in one compound command.  The change is made; Undo
// exchanges the values back.
void RecordKerningStep(Obj manager, Obj kerning, const PairValues& before) {
  if (!manager || !kerning) return;
  const PairValues after = PairsOf(kerning);
  Obj step = NewCommand(kClass_MultiCommand, manager, kAutoKernCommandNumber);
  // Owns the command until it is put on the history; if no pair differs, it is released here.
  HeldRef hold(step);
  constexpr int32_t kPairsPerPart = 64;
  Obj part = nullptr;
  int32_t inPart = 0, pairs = 0;
  auto record = [&](const std::pair<int32_t, int32_t>& pair, const Fixed* old) {
    // Starts a new part when the current one is full: 150 changed pairs make parts of 64, 64 and
    // 22.
    if (!part || inPart == kPairsPerPart) {
      part = NewCommand(kClass_MDictCmd, manager, kAutoKernCommandNumber);
      Send<sel::AddCommand_t>(step, part);
      inPart = 0;
    }
    // A null old value means that the pair did not exist, so its absence is what gets recorded and
    // Undo removes the pair.
    if (old) {
      CmdPutKernPair(part, kerning, pair.first, pair.second, *old);
    } else {
      Obj key = NewXIntegerValue(static_cast<int32_t>(KernPairNumber(pair.first, pair.second)));
      HeldRef holdKey(key);
      Send<sel::MDCRemove_t>(part, kerning, key);
    }
    CmdKernPairChanged(part, kerning, pair.first, pair.second);
    ++inPart;
    ++pairs;
  };
  for (const auto& [pair, value] : after) {
    const auto it = before.find(pair);
    if (it == before.end()) record(pair, nullptr);
    else if (it->second != value) record(pair, &it->second);
  }
  // Pairs that vanished during the run appear only in the earlier snapshot, so they need a walk of
  // their own.
  for (const auto& [pair, value] : before)
    if (!after.count(pair)) record(pair, &value);
  // A run that changed nothing leaves no empty step on the history.
  if (pairs > 0) DocManRecordFontStep(manager, step);
}

// Walks a set of its own until the first character appears, so a large set is not walked to its
// end.
bool SetIsEmpty(Obj font, int16_t radio, int16_t firstRadio, const std::string& text) {
  GlyphSet set;
  set.mode = static_cast<GlyphSetMode>(std::clamp<int16_t>(static_cast<int16_t>(radio - firstRadio), 0, 3));
  set.font = font;
  GlyphSetStart(&set, text, true);
  bool any = false;
  while (!any && GlyphSetNext(&set)) any = set.character != nullptr;
  GlyphSetEnd(&set);
  return !any;
}

std::string PairCountText(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Tells what the run did: the pairs added and changed, or why none were.
void TellAutoKernOutcome(Obj font, const AutoKernOptions& given, bool ran, const PairValues& before) {
  const PairValues after = PairsOf(TagDictGet(font, tag::kernPairs));
  // A pair set to zero counts as changed, and pairs that vanished are not counted.
  size_t added = 0, changed = 0;
  for (const auto& [pair, value] : after) {
    const auto it = before.find(pair);
    if (it == before.end()) ++added;
    else if (it->second != value) ++changed;
  }
  std::string message, explanation;
  if (added > 0 || changed > 0) {
    message = "Auto kern added " + PairCountText(added, "kerning pair", "kerning pairs") + " and changed " +
              std::to_string(changed) + ".";
    explanation = "The font now has " + PairCountText(after.size(), "kerning pair", "kerning pairs") + ".";
  } else {
    message = "Auto kern added no kerning pair.";
    const bool limited = given.countMode == 10;
    // Chooses the reason: no room under the limit, or no pair that needed enough kerning.
    if (!ran || (limited && static_cast<int64_t>(after.size()) >= given.maxPairs)) {
      explanation = "The font already has " + PairCountText(after.size(), "kerning pair", "kerning pairs") +
                    ", and at most " + std::to_string(given.maxPairs) +
                    " are allowed. Raise that number, or choose to kern as many pairs as necessary.";
    } else {
      // Easy mode runs with the default minimum, so the stored advanced one would give a wrong
      // number here.
      const Fixed least = given.mode == 6 ? given.minUnits : AutoKernOptions{}.minUnits;
      explanation = "No pair of the chosen glyphs needed kerning by at least " +
                    std::to_string(static_cast<int32_t>(FixedToDouble(least) + 0.5)) + " units.";
    }
  }
  Alerts().AlertShow(kAlertNote, {}, message, &explanation, {});
}

}  // namespace

bool AutoKernCommand(Obj font, AutoKernOptions* options, bool keep) {
  if (!font) {
    SysBeep();
    return false;
  }
  // Keeps the font alive while the dialog and the run are going on.
  HeldRef hold(font);
  // Must be made before the dialog and the run: user units are converted with the current em.
  FontEmScope em(font);
  AutoKernContext context;
  AutoKernContextInit(&context, font);
  if (!keep) AutoKernDefaults(options);
  if (!AutoKernDialog(options, font)) return false;
  // Selected glyphs with nothing selected: said, and nothing changes.
  if (options->mode == 6 && options->source == 23 &&
      ((options->first == 29 && SetIsEmpty(font, options->first, 26, options->firstText)) ||
       (options->second == 35 && SetIsEmpty(font, options->second, 32, options->secondText)))) {
    const std::string explanation = "Select the glyphs to kern in the font window, then choose Auto kern again.";
    Alerts().AlertShow(kAlertNote, {}, "Auto kern has no glyphs to kern: no glyph is selected.", &explanation, {});
    return false;
  }
  // A font without kerning gets an empty set of pairs to fill.
  if (!context.kernDict) {
    TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
    context.kernDict = TagDictGet(font, tag::kernPairs);
  }
  // Must be taken before the run, as both the undo step and the message are worked out from it.
  const PairValues before = PairsOf(context.kernDict);
  bool ran = false;
  // The failure is held back so that the pairs already stored can be recorded first; it is raised
  // again below.
  const CaughtFailure f = CatchFailure([&] { ran = AutoKernRun(&context, *options); });
  // What reached the font is one step of its history, also after a stop.
  RecordKerningStep(context.docManager, TagDictGet(font, tag::kernPairs), before);
  // A real failure goes out without the summary. A stop by the user is summed up first and raised
  // afterwards.
  if (f.failed && f.code != kFailStop) RaiseFailure(f.code, f.value);
  TellAutoKernOutcome(font, *options, ran, before);
  if (f.failed) RaiseFailure(f.code, f.value);
  return true;
}

}  // namespace kip
