// Metric and kerning equivalences: MEItem's methods and the propagation.
#include "kip/metrics/equivalences.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kip/metrics/auto_kern.h"
#include "kip/metrics/auto_space.h"
#include "kip/metrics/glyph_text.h"
#include "kip/model/kerning.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// The three fields follow Sortable's part of the instance.
size_t FieldsOffset() { return static_cast<size_t>(ClassInstanceSize(kClass_MEItem)) - 12; }

bool IsItem(Obj o) { return o && ObjectIsKindOf(o, kClass_MEItem); }
bool IsList(Obj o) { return o && ObjectRespondsTo(o, sel::MListSize); }

// Reads element i whole, so the caller gets the code together with its kMERangeStart bit and has
// to mask the two apart.
uint32_t Word(Obj item, int32_t i) { return GetField<uint32_t>(ArrayElementAt(item, i), 0); }

void Append(Obj item, uint32_t word) {
  const int32_t n = ArrayGetCount(item);
  ArrayEnsureIndex(item, n);
  SetField<uint32_t>(ArrayElementAt(item, n), 0, word);
}

// Runs before any Append, so a full item is refused before it is changed. AddRangeMethod calls it
// once ahead of both its writes, which keeps a range start from being stored without its end.
void CheckRoom(Obj item) {
  if (ArrayGetCount(item) > kMEMaxElements) RaiseFailure(kFailTooManyEquivalences, kFailTooManyEquivalencesValue);
}

// Calls fn(first, last) per member, in element order.
template <typename Fn>
void EachMember(Obj item, Fn&& fn) {
  // The low 16 bits of an element hold a code; kMERangeStart on it means the next element closes
  // the range. Elements 65 with the flag, 70, 80 give fn(65, 70) and then fn(80, 80). The closing
  // element's own flag is not looked at, and min and max put reversed ends in order.
  const int32_t n = ArrayGetCount(item);
  bool open = false;
  int32_t start = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t w = Word(item, i);
    const auto code = static_cast<int32_t>(w & 0xFFFF);
    if (open) {
      open = false;
      fn(std::min(start, code), std::max(start, code));
    } else if (w & kMERangeStart) {
      open = true;
      start = code;
    } else {
      fn(code, code);
    }
  }
  if (open) fn(start, start);  // a range start with nothing after it
}

bool IsMember(Obj item, int32_t code) {
  bool found = false;
  EachMember(item, [&](int32_t first, int32_t last) { found = found || (code >= first && code <= last); });
  return found;
}

// ---- methods ----
int32_t CompareMethod(Obj self, Obj other) {
  if (!IsItem(other)) return SendAs<sel::_Compare_t>(kClass_Sortable, self, other);
  // Subtracts as unsigned so that overflow wraps instead of being undefined, then takes the sign
  // of the 32-bit result. Bases 65 and 66 give -1.
  const int64_t d = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(MEBase(self)) -
                                                              static_cast<uint32_t>(MEBase(other))));
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

void AddCharMethod(Obj self, int32_t code) {
  CheckRoom(self);
  Append(self, static_cast<uint32_t>(code) & 0xFFFF);
}

// Stores the ends in ascending order and in the shortest form: 65 to 65 becomes one element, 65 to
// 66 two plain ones, and 70 to 65 becomes 65 with kMERangeStart followed by 70.
void AddRangeMethod(Obj self, int32_t a, int32_t b) {
  a &= 0xFFFF;
  b &= 0xFFFF;
  if (a > b) std::swap(a, b);
  CheckRoom(self);
  if (a == b) {
    Append(self, static_cast<uint32_t>(a));
  } else if (b == a + 1) {
    Append(self, static_cast<uint32_t>(a));
    Append(self, static_cast<uint32_t>(b));
  } else {
    Append(self, static_cast<uint32_t>(a) | kMERangeStart);
    Append(self, static_cast<uint32_t>(b));
  }
}

// The result is the number of stored elements, not of calls to fn: a range counts as two but is
// reported once. A null fn just asks for the count.
int32_t EachEquCharMethod(Obj self, MEEachFn fn, void* arg) {
  if (fn) EachMember(self, [&](int32_t first, int32_t last) { fn(first, last, arg, self); });
  return ArrayGetCount(self);
}

// The base is linked under either link flag, but the listed members only under kMELinkAll.
// ItemStep and KernRowStep use this to decide whether a change to the code spreads through the
// row.
bool IsCharLinkedMethod(Obj self, int32_t code) {
  const auto flags = static_cast<uint32_t>(MEFlags(self));
  if ((flags & (kMELinkToBase | kMELinkAll)) && code == MEBase(self)) return true;
  return (flags & kMELinkAll) && IsMember(self, code);
}

// Glyph text that reads back as the same glyphs: "/name", "\uXXXX" or the
// character, ranges expanded.
void GetCharStringMethod(Obj self, Obj font, std::string* text) {
  if (!text) return;
  std::string previous;
  EachMember(self, [&](int32_t first, int32_t last) {
    for (int32_t c = first; c <= last; ++c) {
      std::string token;
      // A code without a token is skipped and leaves previous alone, so the next token is still
      // joined against the last one really written.
      if (!GlyphTextToken(c, font, &token)) continue;
      AppendGlyphToken(text, previous, token);
      previous = token;
    }
  });
}

// One method for both directions; a null pointer leaves its field out. The base lies at +0, the
// flags at +4 and the offset at +8, which is not the parameter order. Reading cuts the base to 16
// bits, while writing stores it as given.
void GetSetDataMethod(Obj self, int32_t* code, Fixed* offset, int32_t* flags, bool get) {
  const size_t at = FieldsOffset();
  if (get) {
    if (code) *code = GetField<int32_t>(self->data, at) & 0xFFFF;
    if (offset) *offset = GetField<Fixed>(self->data, at + 8);
    if (flags) *flags = GetField<int32_t>(self->data, at + 4);
  } else {
    if (code) SetField<int32_t>(self->data, at, *code);
    if (offset) SetField<Fixed>(self->data, at + 8, *offset);
    if (flags) SetField<int32_t>(self->data, at + 4, *flags);
  }
}

// ---- the metric pass ----
struct PassScope {
  // Counts nested ApplyMetricEquivalences calls on this thread. ItemStep re-enters that function,
  // and only the outermost call may run EndPass.
  int depth = 0;
  std::vector<Obj> visited;          // items whose MEVisited this pass set
  std::unordered_set<Obj> marked;    // glyphs this pass marked
};
thread_local PassScope gPass;

bool EmptyBox(const FixRect& r) { return r.right < r.left || r.top < r.bottom; }

void BoxOf(Obj glyph, Fixed width, FixRect* box) {
  CharGetBBox(glyph, box);
  // A glyph with an empty box is treated as a flat box from 0 to its width, so both of its
  // sidebearings come out as 0 rather than as values from an inverted box.
  if (EmptyBox(*box)) *box = FixRect{0, 0, width, 0};
}

struct StepContext {
  Obj font, manager;
  int32_t changed;  // the pass's changed code (-1: none)
  int32_t flags;
  Fixed offset;
  // True when the base is worked out from a changed member, which makes MetricEquTransform undo
  // the row's rule instead of applying it.
  bool reverse;
};

Fixed ReadWidth(Obj glyph) { return TagDictKnown(glyph, tag::width) ? TagDictGetMReal(glyph, tag::width) : 0; }

// Sets the metrics of the glyphs first to last from the reference glyph, whose width and box are
// read once up front. The order is left sidebearing, width, right sidebearing, because the last
// step builds on the box and width left by the first two.
void RangeStep(const StepContext& s, int32_t reference, int32_t first, int32_t last) {
  Obj ref = FontGetChar(s.font, reference, nullptr, 1);
  if (!ref || first > last) return;
  const Fixed refWidth = ReadWidth(ref);
  FixRect refBox;
  BoxOf(ref, refWidth, &refBox);
  const auto flags = static_cast<uint32_t>(s.flags);
  for (int32_t t = first; t <= last; ++t) {
    // The glyph whose change started this call is the source of the values and must not be
    // overwritten. With changed at -1 no real code is skipped.
    if (t == s.changed) continue;
    bool created = false;
    Obj glyph = FontGetChar(s.font, t, &created, 1);
    if (!glyph) continue;
    bool changed = created;
    Fixed width = ReadWidth(glyph);
    FixRect box;
    BoxOf(glyph, width, &box);
    Obj path = TagDictGet(glyph, tag::path);
    // Shifts the outline and keeps the local box in step, so the right sidebearing below is
    // measured from the new position without asking for the bounding box again.
    auto move = [&](Fixed dx) {
      if (dx == 0) return;
      if (path) Send<sel::Translate_t>(path, dx, 0);
      box.left += dx;
      box.right += dx;
      if (path) Send<sel::TagDictChanged_t>(glyph, tag::path);
      changed = true;
    };
    if (flags & kMELeftSidebearing) {
      const Fixed newLeft = MetricEquTransform(refBox.left, s.offset, s.flags, s.reverse);
      if (newLeft != box.left) move(newLeft - box.left);
    }
    if (flags & kMEWidth) {
      const Fixed newWidth = MetricEquTransform(refWidth, s.offset, s.flags, s.reverse);
      if (newWidth != width) {
        TagDictPutMReal(glyph, tag::width, 0, newWidth);
        width = newWidth;
        changed = true;
      }
    }
    if (flags & kMERightSidebearing) {
      const Fixed newRight = MetricEquTransform(refWidth - refBox.right, s.offset, s.flags, s.reverse);
      // With the width also governed, the outline moves until the bearing fits: width 600, right
      // edge 500 and a wanted bearing of 40 give a shift of 60. Otherwise the outline stays and
      // the width becomes 540. When all three flags are set, this shift comes last, so the right
      // sidebearing wins over the left.
      if (flags & kMEWidth) {
        move(width - box.right - newRight);
      } else if (newRight + box.right != width) {
        TagDictPutMReal(glyph, tag::width, 0, newRight + box.right);
        changed = true;
      }
    }
    if (changed) {
      // The mark tells ItemStep which members changed and must be carried on. The glyph is also
      // kept in gPass.marked, so EndPass can clear a mark that no row picked up.
      TagDictPutLong(glyph, tag::flags, kTagOpOr, static_cast<int32_t>(kCharEquivalenceMark));
      gPass.marked.insert(glyph);
      if (s.manager) Send<sel::DMDictChanged_t>(s.manager, glyph, TagNameOf(tag::path), 2);
    }
  }
}

void ItemStep(Obj list, Obj item, Obj font, Obj manager, int32_t code) {
  // A code of -1 stands for every row; any other code takes only the rows in which it is linked.
  if (code != -1 && !IsCharLinkedMethod(item, code)) return;
  int32_t base = 0, flags = 0;
  Fixed offset = 0;
  GetSetDataMethod(item, &base, &offset, &flags, true);
  // A row runs once per pass. The flag is set before any glyph is touched, so rows that refer to
  // each other cannot recurse without end.
  if (base == kMENoBase || (flags & kMEVisited)) return;
  flags |= kMEVisited;
  MESetFlags(item, flags);
  gPass.visited.push_back(item);
  // A changed member first sets the base through the reversed rule, and the forward step then
  // brings the other members in line with it. With mode 1 and an offset of 10, a member of width
  // 510 makes the base 500 and the remaining members 510.
  if (code != -1 && code != base) {
    StepContext reverse{font, manager, code, flags, offset, true};
    RangeStep(reverse, code, base, base);
  }
  StepContext forward{font, manager, code, flags, offset, false};
  EachMember(item, [&](int32_t first, int32_t last) { RangeStep(forward, base, first, last); });
  // Carries each member's change into the other rows it belongs to.
  std::vector<std::pair<int32_t, int32_t>> members;
  EachMember(item, [&](int32_t first, int32_t last) { members.emplace_back(first, last); });
  for (const auto& [first, last] : members) {
    for (int32_t m = first; m <= last; ++m) {
      Obj glyph = FontGetChar(font, m, nullptr, 1);
      if (!glyph || !TagDictKnown(glyph, tag::flags)) continue;
      if (!(static_cast<uint32_t>(TagDictGetLong(glyph, tag::flags)) & kCharEquivalenceMark)) continue;
      // Cleared before the nested call, so one change is carried on once. That call raises
      // gPass.depth above 1, so the visited flags set so far stay in force throughout it.
      TagDictPutLong(glyph, tag::flags, kTagOpAnd, static_cast<int32_t>(~kCharEquivalenceMark));
      ApplyMetricEquivalences(list, font, manager, m);
    }
  }
}

// Undoes the temporary state a pass leaves in items and glyphs. Marks can remain here after a
// failure, or on a base changed by the reverse step that is not listed as a member.
void EndPass() {
  for (Obj item : gPass.visited)
    if (IsItem(item)) MESetFlags(item, MEFlags(item) & ~static_cast<int32_t>(kMEVisited));
  for (Obj glyph : gPass.marked)
    if (TagDictKnown(glyph, tag::flags))
      TagDictPutLong(glyph, tag::flags, kTagOpAnd, static_cast<int32_t>(~kCharEquivalenceMark));
  gPass = PassScope{};
}

// ---- kerning ----
void KernRowStep(Obj c1, Obj c2, Obj kerning, int32_t first, int32_t second, Fixed value, bool create);

struct KernWalk {
  Obj first, second, font, manager;
  bool create;
  Obj kerning;
  int32_t previousFirst = -1;
  // The rows whose first class holds a code, in row order: the walk asks
  // only those rows instead of every row for every pair.
  std::unordered_map<int32_t, std::vector<int32_t>> rowsOfFirst;
};

void IndexRows(KernWalk* w) {
  // Row i of the first list belongs with row i of the second, so surplus rows in the longer list
  // have no partner and are left out.
  const int32_t n = std::min(MListSize(w->first), MListSize(w->second));
  for (int32_t i = 0; i < n; ++i) {
    Obj c1 = MListAt(w->first, i);
    if (!IsItem(c1)) continue;
    std::vector<int32_t> codes{MEBase(c1) & 0xFFFF};
    EachMember(c1, [&](int32_t a, int32_t b) {
      for (int32_t c = a; c <= b; ++c) codes.push_back(c);
    });
    for (int32_t c : codes) {
      std::vector<int32_t>& rows = w->rowsOfFirst[c];
      // Rows are visited in ascending order, so a look at the last entry is enough to keep out
      // duplicates when a code is both base and member or lies in overlapping ranges.
      if (rows.empty() || rows.back() != i) rows.push_back(i);
    }
  }
}

void KernOne(int32_t first, int32_t second, Fixed value, void* data, Obj) {
  auto* w = static_cast<KernWalk*>(data);
  first &= 0xFFFF;
  // Starting at -1, previousFirst cannot equal a masked code, so the first pair always counts as a
  // new first glyph.
  if (first != w->previousFirst) {
    Progress().ProgressAdvance(0, 1);
    w->previousFirst = first;
  }
  if (auto it = w->rowsOfFirst.find(first); it != w->rowsOfFirst.end())
    for (int32_t i : it->second)
      KernRowStep(MListAt(w->first, i), MListAt(w->second, i), w->kerning, first, second, value, w->create);
  Progress().ProgressAdvance(0, 1);
}

// The hooks of the document manager and of automatic kerning and spacing.
void MetricHook(Obj list, Obj font, Obj manager, int32_t code) {
  if (IsList(list) && font) ApplyMetricEquivalences(list, font, manager, code);
}
void KerningHook(Obj equ1, Obj equ2, Obj font, Obj manager, int32_t left, int32_t right, Fixed value, bool create,
                 Obj kerning) {
  if (IsList(equ1) && IsList(equ2)) ApplyKernEquivalencesToPair(equ1, equ2, font, manager, left, right, value, create,
                                                                kerning);
}
void AllKernApplier(Obj equ1, Obj equ2, Obj font, Obj manager, bool create) {
  if (IsList(equ1) && IsList(equ2) && font) ApplyAllKernEquivalences(equ1, equ2, font, manager, create);
}

// Puts the methods above into MEItem's class and registers the hooks through which the document
// manager and the kerning code reach the propagation. Until it has run, sending these messages to
// an item does not reach this code.
void Install() {
  const ClassIndex c = kClass_MEItem;
  SetMethod<sel::_Compare_t>(c, &CompareMethod);
  SetMethod<sel::MEAddChar_t>(c, &AddCharMethod);
  SetMethod<sel::MEAddRange_t>(c, &AddRangeMethod);
  SetMethod<sel::MEEachEquChar_t>(c, &EachEquCharMethod);
  SetMethod<sel::MEIsCharLinked_t>(c, &IsCharLinkedMethod);
  SetMethod<sel::MEGetCharString_t>(c, &GetCharStringMethod);
  SetMethod<sel::MEGetSetData_t>(c, &GetSetDataMethod);
  EquivalenceHooks hooks;
  hooks.metric = &MetricHook;
  hooks.kerning = &KerningHook;
  SetEquivalenceHooks(hooks);
  KerningEquivalenceAppliers appliers;
  appliers.applyAllKern = &AllKernApplier;
  appliers.applyMetric = &MetricHook;
  SetKerningEquivalenceAppliers(appliers);
}

}  // namespace

void InstallEquivalences() {
  static std::once_flag once;
  // Later calls do nothing, and a concurrent caller waits until Install has finished. If Install
  // throws, the next call tries again.
  std::call_once(once, Install);
}

Obj NewEquivalenceItem(int32_t base, Fixed offset, int32_t flags) {
  // The message takes the flags before the offset, the reverse of this function's own parameters.
  return Send<sel::NewMetricEqu_t>(kClass_MEItem, base & 0xFFFF, flags, offset);
}

Obj NewEquivalenceList() {
  Obj list = Send<sel::NewMList_t>(kClass_MListExt);
  MListSetClass(list, kClass_MEItem);
  return list;
}

// Gives the field as stored, without the 16-bit mask that GetSetDataMethod applies when reading.
// As with the accessors below, the caller must pass a real MEItem, since nothing is checked here.
int32_t MEBase(Obj item) { return GetField<int32_t>(item->data, FieldsOffset()); }
int32_t MEFlags(Obj item) { return GetField<int32_t>(item->data, FieldsOffset() + 4); }
Fixed MEOffset(Obj item) { return GetField<Fixed>(item->data, FieldsOffset() + 8); }
void MESetFlags(Obj item, int32_t flags) { SetField<int32_t>(item->data, FieldsOffset() + 4, flags); }
int32_t MEElementCount(Obj item) { return ArrayGetCount(item); }

// Pure membership: the base or a listed code counts whatever the link flags say, unlike in
// IsCharLinkedMethod. An object that is not an MEItem contains nothing.
bool MEContainsChar(Obj item, int32_t code) {
  return IsItem(item) && (code == (MEBase(item) & 0xFFFF) || IsMember(item, code));
}

Fixed MetricEquTransform(Fixed a, Fixed v, int32_t flags, bool reverse) {
  // The low byte of the flags picks the rule: 1 adds the offset, 2 takes it as a percentage, and
  // anything else copies the value. Under rule 2 with an offset of 10, 500 becomes 550, and in
  // reverse 550 is divided by 1.1, giving 500 up to rounding.
  switch (flags & 0xFF) {
    case 1: return reverse ? a - v : a + v;
    case 2: {
      if (!reverse) {
        const double x = FixedToDouble(a), p = FixedToDouble(v);
        const double r = std::trunc((x + x * p / 100.0) * 65536.0);
        // Clamped first, because converting a double outside the 32-bit range to an integer is
        // undefined.
        return static_cast<Fixed>(std::clamp(r, -2147483647.0, 2147483647.0));
      }
      const Fixed p = FixedDiv(v, FixedFromInt(100));
      // An offset of -100 percent maps every value to 0, so there is nothing to recover, and the
      // division below would be by zero.
      if (p == -kFixedOne) return 0;
      return FixedDiv(a, p + kFixedOne);
    }
    default: return a;
  }
}

bool MetricEquivalencePassRunning() { return gPass.depth > 0; }

void ApplyMetricEquivalences(Obj list, Obj font, Obj manager, int32_t code) {
  if (!IsList(list) || !font) return;
  ++gPass.depth;
  // Failures are held back so that the depth count is restored and, at the outermost level,
  // EndPass runs before the failure is raised again. Otherwise rows would stay flagged as visited
  // and be skipped by later passes.
  const CaughtFailure failure = CatchFailure([&] {
    for (int32_t i = 0; i < MListSize(list); ++i)
      if (Obj item = MListAt(list, i); IsItem(item)) ItemStep(list, item, font, manager, code);
  });
  if (--gPass.depth == 0) EndPass();
  if (failure.failed) RaiseFailure(failure.code, failure.value);
}

namespace {

// One row of a kerning propagation: the pair's value over the row's
// classes when the pair belongs to them.
void KernRowStep(Obj c1, Obj c2, Obj kerning, int32_t first, int32_t second, Fixed value, bool create) {
  // Without create, only pairs already in the table are changed; with it, missing ones are added.
  auto set = [&](int32_t f, int32_t s) {
    if (create || Send<sel::PairKnown_t>(kerning, f, s)) Send<sel::PutPair_t>(kerning, f, s, value);
  };
  {
    if (!MEContainsChar(c1, first) || !MEContainsChar(c2, second)) return;
    const bool l1 = IsCharLinkedMethod(c1, first), l2 = IsCharLinkedMethod(c2, second);
    // A linked side spreads over all its listed members, while an unlinked side keeps the pair's
    // own code. With both linked, members 65 and 192 against 86 write (65, 86) and (192, 86). With
    // neither linked, nothing is written. EachMember does not report the base, so it gets a value
    // only if it is also listed or is the pair's own unlinked code.
    if (l2) {
      EachMember(c2, [&](int32_t sa, int32_t sb) {
        for (int32_t s = sa; s <= sb; ++s) {
          if (l1) {
            EachMember(c1, [&](int32_t fa, int32_t fb) {
              for (int32_t f = fa; f <= fb; ++f) set(f, s);
            });
          } else {
            set(first, s);
          }
        }
      });
    } else if (l1) {
      EachMember(c1, [&](int32_t fa, int32_t fb) {
        for (int32_t f = fa; f <= fb; ++f) set(f, second);
      });
    }
  }
}

}  // namespace

void ApplyKernEquivalencesToPair(Obj firstList, Obj secondList, Obj font, Obj manager, int32_t first, int32_t second,
                                 Fixed value, bool create, Obj kerning) {
  (void)manager;
  if (first == -1 || second == -1 || !IsList(firstList) || !IsList(secondList)) return;
  // A kerning object passed in takes precedence; the font's own table is looked up only when there
  // is none.
  if (!kerning) kerning = font ? TagDictGet(font, tag::kernPairs) : nullptr;
  if (!kerning || !ObjectIsKindOf(kerning, kClass_Kerning)) return;
  const int32_t n = std::min(MListSize(firstList), MListSize(secondList));
  for (int32_t i = 0; i < n; ++i)
    KernRowStep(MListAt(firstList, i), MListAt(secondList, i), kerning, first, second, value, create);
}

void ApplyAllKernEquivalences(Obj firstList, Obj secondList, Obj font, Obj manager, bool create) {
  if (!IsList(firstList) || !IsList(secondList) || MListSize(firstList) == 0 || MListSize(secondList) == 0) return;
  Obj kerning = font ? TagDictGet(font, tag::kernPairs) : nullptr;
  if (!kerning || !ObjectIsKindOf(kerning, kClass_Kerning)) return;
  ProgressService& progress = Progress();
  const bool wasOpen = progress.ProgressIsOpen();
  std::string message;
  // When a progress display is already open, its text and state are saved here and put back at the
  // end; only a display opened by this function is closed by it.
  if (wasOpen) {
    message = progress.ProgressGetText();
    progress.ProgressPushState();
  }
  progress.ProgressBegin(146, KerningPairCount(kerning));
  progress.ProgressSetText("Applying kerning equivalences...");
  KernWalk walk{firstList, secondList, font, manager, create, kerning, -1, {}};
  const CaughtFailure failure = CatchFailure([&] {
    // The index must be complete before the walk starts, since KernOne finds its rows only through
    // it.
    IndexRows(&walk);
    Send<sel::PairForAll_t>(kerning, &KernOne, static_cast<void*>(&walk), true);
  });
  if (wasOpen) {
    progress.ProgressPopState();
    progress.ProgressSetText(message);
  } else {
    progress.ProgressEnd();
    progress.SetBusyCursor(false);
  }
  if (failure.failed) RaiseFailure(failure.code, failure.value);
}

}  // namespace kip
