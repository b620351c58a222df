// Renumbering characters for another encoding, with everything tied to
// character numbers, the sizing of encoding vectors, and bitmap strikes.
#include "kip/model/reencode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "model_private.h"
#include "path_private.h"

namespace kip {

namespace {

// Releases what it holds when the scope ends, also while a failure passes.
struct Holding {
  std::vector<Obj> held;
  Obj Keep(Obj o) {
    held.push_back(ObjectRetain(o));
    return o;
  }
  ~Holding() {
    for (auto it = held.rbegin(); it != held.rend(); ++it) ObjectRelease(*it);
  }
};

std::vector<std::pair<int32_t, Obj>> Entries(Obj dict) {
  std::vector<std::pair<int32_t, Obj>> out;
  if (!dict || !ObjectIsKindOf(dict, kClass_LODict)) return out;
  for (int32_t i = 0, n = DictCount(dict); i < n; ++i) out.emplace_back(DictKeyAt(dict, i), DictValueAt(dict, i));
  return out;
}

// A PSArray holding the vector's names (the vector itself when it is one),
// so that codes can be added past its end.
Obj GrowableVector(Obj vector) {
  if (ObjectIsKindOf(vector, kClass_PSArray)) return vector;
  const int32_t n = PsOpLength(vector);
  Obj copy = NewPSArray(std::max(n, 0));
  for (int32_t i = 0; i < n; ++i) PsOpPut(copy, i, PsOpGet(vector, i));
  return copy;
}

// A set of character numbers: a bit for each number below a limit (the
// numbers renumbering meets), a hash for any others.
class NumberSet {
 public:
  bool Has(int32_t n) const {
    if (n < 0 || n >= kBitsLimit) return far_.count(n) != 0;
    const auto word = static_cast<size_t>(n) >> 6;
    return word < bits_.size() && ((bits_[word] >> (n & 63)) & 1) != 0;
  }
  void Add(int32_t n) {
    if (n < 0 || n >= kBitsLimit) {
      far_.insert(n);
      return;
    }
    const auto word = static_cast<size_t>(n) >> 6;
    if (word >= bits_.size()) bits_.resize(word + 1, 0);
    bits_[word] |= uint64_t{1} << (n & 63);
  }

 private:
  static constexpr int32_t kBitsLimit = 1 << 20;
  std::vector<uint64_t> bits_;
  std::unordered_set<int32_t> far_;
};

struct Renumbering {
  Obj map = nullptr;
  // The map's entries by old number, read once: each character asks for
  // its number twice, and every answer from the map itself is a search.
  // Puts go to both; numbers past the table ask the map.
  std::vector<int32_t> mapped;
  std::vector<bool> known;
  std::vector<std::pair<int32_t, Obj>> placed;  // new number -> character
  NumberSet taken;
  Obj newEncoding = nullptr;
  Obj oldEncoding = nullptr;
  Obj unindexedFont = nullptr;  // the font renumbered, when it keeps no Unicode index
  int32_t lastCode = 0;
  int32_t highest = 255;
  int32_t above = 0;  // free numbers start above this (and above lastCode)
  bool unmapped = false;
};

// The highest number the map sends anything to: numbers chosen for moved
// characters lie above it, so they never meet a mapped one.
int32_t HighestTarget(Obj map) {
  int32_t high = 0;
  Send<sel::LLDictForAll_t>(
      map, [](int32_t, int32_t value, intptr_t arg, Obj) { *reinterpret_cast<int32_t*>(arg) = std::max(*reinterpret_cast<int32_t*>(arg), value); },
      reinterpret_cast<intptr_t>(&high), true);
  return high;
}

int32_t FreeNumber(Renumbering* s) {
  int32_t n = std::max(s->lastCode, s->above) + 1;
  while (s->taken.Has(n)) ++n;
  return n;
}

void Place(int32_t a, Obj ch, int32_t n, Renumbering* s) {
  if (n != a || n > s->lastCode) {
    if (s->oldEncoding && n > s->lastCode) {
      Obj name = a >= 0 && a <= PsOpLast(s->oldEncoding) ? PsOpGet(s->oldEncoding, a) : nullptr;
      if (name && ObjectIsKindOf(name, kClass_MString)) {
        Send<sel::PsOpPutMakeRoom_t>(s->newEncoding, n, name);
      } else {
        char text[32];
        std::snprintf(text, sizeof text, "eec%ld", static_cast<long>(n));
        Obj made = InternMName(text);
        HeldRef held(made);
        ObjectRelease(made);
        Send<sel::PsOpPutMakeRoom_t>(s->newEncoding, n, made);
      }
      s->lastCode = PsOpLast(s->newEncoding);
    }
    // The number written over the character's own entry where its put
    // would do no more; otherwise the put.
    if (!CharPutNumberInPlace(ch, n, s->unindexedFont)) ReencodeChar(ch, n, s->map);
  }
  s->placed.emplace_back(n, ch);
  s->taken.Add(n);
  s->highest = std::max(s->highest, n);
  s->above = std::max(s->above, n);
}

bool InTable(const Renumbering* s, int32_t a) { return a >= 0 && static_cast<size_t>(a) < s->known.size(); }

bool MapKnown(const Renumbering* s, int32_t a) { return InTable(s, a) ? s->known[static_cast<size_t>(a)] : LLDictKnown(s->map, a); }

void MapPut(Renumbering* s, int32_t a, int32_t n) {
  LLDictPut(s->map, a, n);
  if (InTable(s, a)) {
    s->known[static_cast<size_t>(a)] = true;
    s->mapped[static_cast<size_t>(a)] = n;
  }
}

// The map's entries for the numbers of the characters renumbered.
void ReadMap(const std::vector<std::pair<int32_t, Obj>>& entries, Renumbering* s) {
  int32_t highest = -1;
  for (const auto& e : entries) highest = std::max(highest, std::min(e.first, kMaxCharNumber));
  s->mapped.assign(static_cast<size_t>(highest + 1), 0);
  s->known.assign(static_cast<size_t>(highest + 1), false);
  if (highest < 0) return;
  Send<sel::LLDictForAll_t>(
      s->map,
      [](int32_t key, int32_t value, intptr_t arg, Obj) {
        auto* r = reinterpret_cast<Renumbering*>(arg);
        if (!InTable(r, key)) return;
        r->known[static_cast<size_t>(key)] = true;
        r->mapped[static_cast<size_t>(key)] = value;
      },
      reinterpret_cast<intptr_t>(s), false);
}

void RenumberOne(int32_t a, Obj ch, Renumbering* s) {
  if (!MapKnown(s, a)) {
    s->unmapped = true;
    return;
  }
  int32_t n = InTable(s, a) ? s->mapped[static_cast<size_t>(a)] : LLDictGet(s->map, a);
  if (n < 0 || n > kMaxCharNumber || s->taken.Has(n)) {
    n = FreeNumber(s);
    // Everything that refers to the character follows it there.
    MapPut(s, a, n);
  }
  Place(a, ch, n, s);
}

// The last code of the document's outline font: fonts without an encoding
// (strikes, the background) place moved characters past it too, so that
// they never take a code the outline font names.
int32_t OutlineLastCode(Obj doc) {
  Obj outline = doc ? TagDictGet(doc, tag::font) : nullptr;
  Obj vector = outline ? TagDictGet(outline, tag::Encoding) : nullptr;
  return vector && ObjectRespondsTo(vector, sel::PsOpLast) ? PsOpLast(vector) : 0;
}

void RenumberAll(Obj chars, Renumbering* s) {
  const std::vector<std::pair<int32_t, Obj>> entries = Entries(chars);
  ReadMap(entries, s);
  s->above = std::max(s->above, HighestTarget(s->map));
  for (const auto& [a, ch] : entries) RenumberOne(a, ch, s);
  if (!s->unmapped) return;
  for (const auto& [a, ch] : entries) {
    if (MapKnown(s, a)) continue;
    if (s->lastCode < 0 || s->lastCode == 0x7FFFFFFF) continue;
    const int32_t n = FreeNumber(s);
    MapPut(s, a, n);
    Place(a, ch, n, s);
  }
}

Obj SortedChars(Renumbering* s, ClassIndex cls) {
  std::sort(s->placed.begin(), s->placed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  return NewSortedLODict(s->placed, cls);
}

void FontReencodeMethod(Obj font, Obj map, int32_t target) {
  Holding hold;
  Renumbering s;
  s.map = map;
  // Putting numbers makes no index: a font without one stays without.
  if (!TagDictGet(font, tag::UnicodeToCharNumDict)) s.unindexedFont = font;
  Obj old = TagDictGet(font, tag::Encoding);
  if (old && ObjectRespondsTo(old, sel::PsOpLast)) {
    s.oldEncoding = hold.Keep(old);
    s.newEncoding = hold.Keep(GrowableVector(hold.Keep(EncodingCopy(target))));
    s.lastCode = PsOpLast(s.newEncoding);
  }
  if (!s.newEncoding && ObjectIsKindOf(font, kClass_TagDict)) s.above = OutlineLastCode(TagDictGet(font, tag::document));
  RenumberAll(TagDictGet(font, tag::chars), &s);
  Obj chars = hold.Keep(SortedChars(&s, kClass_LODict));
  TagDictPutObj(font, tag::chars, 0, chars);
  if (s.newEncoding) TagDictPutObj(font, tag::Encoding, 0, s.newEncoding);
  TagDictPutLong(font, tag::maxChars, 0, s.highest + 1);
}

void RenumberBackground(Obj doc, Obj map) {
  Obj background = TagDictGet(doc, tag::background);
  if (!background || !ObjectIsKindOf(background, kClass_BackgroundFont)) return;
  Holding hold;
  Renumbering s;
  s.map = map;
  s.above = OutlineLastCode(doc);
  RenumberAll(background, &s);
  TagDictPutObj(doc, tag::background, 0, hold.Keep(SortedChars(&s, kClass_BackgroundFont)));
}

// The character's components under their new numbers.  Most characters
// have none: the check of their references (another two walks of the
// outline) then has nothing to set or find.
void RenumberComponents(Obj character, Obj map) {
  struct Walk {
    Obj map;
    bool any;
  } walk{map, false};
  CharEachComponent(
      character,
      [](Obj comp, void* data) {
        auto* w = static_cast<Walk*>(data);
        w->any = true;
        const int32_t n = Send<sel::GetCharNum_t>(comp);
        if (LLDictKnown(w->map, n)) Send<sel::PutCharNum_t>(comp, LLDictGet(w->map, n));
      },
      &walk);
  if (walk.any) CharCheckComponents(character);
}

// The components of every character of a font, read in one walk, to work
// out what renumbering them and checking each composite's references as
// RenumberComponents goes (character by character, in the dictionary's
// order) would find, without the checks' walks of the outlines.
struct FontComponents {
  struct Ref {
    Obj comp;
    int32_t before;  // the number it names now
    int32_t after;   // the number it names once renumbered
    bool mapped;     // the map holds `before`
  };
  std::vector<std::pair<int32_t, Obj>> chars;  // as the dictionary keeps them
  std::vector<size_t> first;                   // chars[i]'s references: refs[first[i] .. first[i + 1])
  std::vector<Ref> refs;
};

// The map's new numbers by old number (-1: none) for the numbers the
// references name, read once rather than searched twice a reference.
std::vector<int32_t> MapTable(Obj map, int32_t highest) {
  std::vector<int32_t> table(static_cast<size_t>(highest + 1), -1);
  if (highest < 0) return table;
  Send<sel::LLDictForAll_t>(
      map,
      [](int32_t key, int32_t value, intptr_t arg, Obj) {
        auto* t = reinterpret_cast<std::vector<int32_t>*>(arg);
        if (key >= 0 && static_cast<size_t>(key) < t->size()) (*t)[static_cast<size_t>(key)] = value;
      },
      reinterpret_cast<intptr_t>(&table), false);
  return table;
}

// Reads the font's characters and their references.  False when the checks
// could do more than answer from the numbers: a dictionary other than the
// plain one in ascending order of numbers from 0 the references are looked
// up in (where an exact search finds what its own does), a character or a
// reference met twice, a composite of another font or a reference whose
// font is not this one (the check would set it).
bool ReadComponents(Obj font, Obj map, FontComponents* out) {
  Obj chars = TagDictGet(font, tag::chars);
  if (!chars || ObjectGetClass(chars) != kClass_LODict || SortableGetKey(chars) != 0) return false;
  out->chars = Entries(chars);
  const auto& entries = out->chars;
  if (!entries.empty() && entries.front().first < 0) return false;
  std::vector<Obj> seen;
  seen.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && static_cast<uint32_t>(entries[i - 1].first) >= static_cast<uint32_t>(entries[i].first)) return false;
    if (entries[i].second) seen.push_back(entries[i].second);
  }
  out->first.reserve(entries.size() + 1);
  for (const auto& [number, ch] : entries) {
    out->first.push_back(out->refs.size());
    if (!ch) continue;
    const size_t start = out->refs.size();
    CharEachComponent(
        ch,
        [](Obj comp, void* data) {
          static_cast<std::vector<FontComponents::Ref>*>(data)->push_back({comp, Send<sel::GetCharNum_t>(comp), 0, false});
        },
        &out->refs);
    if (out->refs.size() == start) continue;
    if (TagDictGet(ch, tag::font) != font) return false;
    for (size_t r = start; r < out->refs.size(); ++r) {
      if (GetObjField(out->refs[r].comp->data, kCompFontOffset) != font) return false;
      seen.push_back(out->refs[r].comp);
    }
  }
  out->first.push_back(out->refs.size());
  std::sort(seen.begin(), seen.end());
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return false;
  int32_t highest = -1;
  for (const auto& r : out->refs) highest = std::max(highest, std::min(r.before, kMaxCharNumber));
  const std::vector<int32_t> table = MapTable(map, highest);
  for (auto& r : out->refs) {
    if (r.before >= 0 && static_cast<size_t>(r.before) < table.size()) {
      r.mapped = table[static_cast<size_t>(r.before)] != -1 || LLDictKnown(map, r.before);
      if (r.mapped) r.after = table[static_cast<size_t>(r.before)] != -1 ? table[static_cast<size_t>(r.before)] : LLDictGet(map, r.before);
    } else {
      r.mapped = LLDictKnown(map, r.before);
      if (r.mapped) r.after = LLDictGet(map, r.before);
    }
    if (!r.mapped) r.after = r.before;
  }
  return true;
}

// The character's place in the dictionary for a number, or -1 (none there,
// or a null entry), found as the dictionary's own search finds it.
int32_t PlaceOf(const FontComponents& c, int32_t number) {
  const auto it = std::lower_bound(c.chars.begin(), c.chars.end(), number, [](const auto& e, int32_t n) {
    return static_cast<uint32_t>(e.first) < static_cast<uint32_t>(n);
  });
  if (it == c.chars.end() || it->first != number || !it->second) return -1;
  return static_cast<int32_t>(it - c.chars.begin());
}

// What the reference check finds from the character at `place` (the
// characters up to `done` already renumbered, the others not yet): true
// for a chain back to the target or one deeper than components are
// followed, as the check counts it.
bool ChainFound(const FontComponents& c, int32_t place, int32_t target, int32_t done, int depth,
                std::vector<uint32_t>* seen, uint32_t mark) {
  if (depth > kMaxComponentDepth) return true;
  const auto i = static_cast<size_t>(place);
  for (size_t r = c.first[i]; r < c.first[i + 1]; ++r) {
    const int32_t next = PlaceOf(c, place <= done ? c.refs[r].after : c.refs[r].before);
    if (next < 0) continue;
    if (next == target) return true;
    if ((*seen)[static_cast<size_t>(next)] == mark) continue;
    (*seen)[static_cast<size_t>(next)] = mark;
    if (ChainFound(c, next, target, done, depth + 1, seen, mark)) return true;
  }
  return false;
}

// Every character's components under their new numbers, each composite's
// references checked once its own are renumbered (CharCheckComponents).
// Where the numbers alone show that no check would raise or set anything,
// the references are renumbered without the checks; otherwise character by
// character with them, raising where they raise.
void RenumberAllComponents(Obj font, Obj map) {
  FontComponents c;
  bool quiet = ReadComponents(font, map, &c);
  if (quiet) {
    std::vector<uint32_t> seen(c.chars.size(), 0);
    uint32_t mark = 0;
    for (size_t i = 0; quiet && i < c.chars.size(); ++i) {
      if (c.first[i] == c.first[i + 1]) continue;
      const auto place = static_cast<int32_t>(i);
      quiet = !ChainFound(c, place, place, place, 0, &seen, ++mark);
    }
  }
  if (!quiet) {
    for (const auto& [number, ch] : Entries(TagDictGet(font, tag::chars))) {
      if (ch) RenumberComponents(ch, map);
    }
    return;
  }
  for (const auto& r : c.refs) {
    if (r.mapped) Send<sel::PutCharNum_t>(r.comp, r.after);
  }
}

// Kerning pairs under their new numbers; a pair with a side the map lacks
// is dropped and counted rather than piled onto character 0.
Obj RenumberedKerning(Obj old, Obj map, int32_t* skipped) {
  Obj fresh = Send<sel::New_t>(kClass_Kerning);
  if (!old || !ObjectIsKindOf(old, kClass_HashLLDict)) return fresh;
  std::vector<std::pair<int32_t, int32_t>> pairs;
  Send<sel::LLDictForAll_t>(
      old,
      [](int32_t key, int32_t value, intptr_t arg, Obj) {
        reinterpret_cast<std::vector<std::pair<int32_t, int32_t>>*>(arg)->emplace_back(key, value);
      },
      reinterpret_cast<intptr_t>(&pairs), true);
  // The map's new numbers by old number (-1: none), read once rather than
  // searched four times a pair; a pair's sides are 16-bit numbers.
  std::vector<int32_t> renumbered;
  if (map && !pairs.empty()) {
    std::vector<std::pair<int32_t, int32_t>> entries;
    Send<sel::LLDictForAll_t>(
        map,
        [](int32_t key, int32_t value, intptr_t arg, Obj) {
          if (key >= 0 && key <= 0xFFFF)
            reinterpret_cast<std::vector<std::pair<int32_t, int32_t>>*>(arg)->emplace_back(key, value);
        },
        reinterpret_cast<intptr_t>(&entries), false);
    int32_t highest = -1;
    for (const auto& e : entries) highest = std::max(highest, e.first);
    renumbered.assign(static_cast<size_t>(highest + 1), -1);
    for (const auto& [key, value] : entries) renumbered[static_cast<size_t>(key)] = value;
  }
  const auto newNumber = [&](int32_t old) {
    return static_cast<size_t>(old) < renumbered.size() ? renumbered[static_cast<size_t>(old)] : -1;
  };
  std::vector<std::pair<int32_t, int32_t>> puts;  // the new pairs, in the order the old ones were walked
  puts.reserve(pairs.size());
  for (const auto& [key, value] : pairs) {
    const auto first = static_cast<int32_t>(static_cast<uint32_t>(key) >> 16);
    const int32_t second = key & 0xFFFF;
    const int32_t a = newNumber(first);
    const int32_t b = newNumber(second);
    int32_t newKey = 0;
    if (!KernPairKey(a, b, &newKey)) {  // a side the map lacks, or past a key's reach
      ++*skipped;
      continue;
    }
    puts.emplace_back(newKey, value);
  }
  try {
    // The kerning table's put of a value other than 0 is the hashed
    // dictionary's, which takes them all at once; a 0 (a removal) goes
    // through the table's own put.
    if (std::none_of(puts.begin(), puts.end(), [](const auto& p) { return p.second == 0; })) {
      HashLLDictPutAll(fresh, puts);
    } else {
      for (const auto& [key, value] : puts) LLDictPut(fresh, key, value);
    }
  } catch (...) {
    ObjectFree(fresh);
    throw;
  }
  return fresh;
}

// ---- equivalences ----
constexpr uint32_t kMERangeStart = 0x10000;

// Calls fn(first, last) for each member of an equivalence item.
template <typename Fn>
void EachMember(Obj item, Fn fn) {
  const int32_t n = ArrayGetCount(item);
  for (int32_t i = 0; i < n; ++i) {
    const auto word = GetField<uint32_t>(ArrayElementAt(item, i), 0);
    const int32_t first = static_cast<int32_t>(word & 0xFFFF);
    if ((word & kMERangeStart) && i + 1 < n) {
      const int32_t last = static_cast<int32_t>(GetField<uint32_t>(ArrayElementAt(item, ++i), 0) & 0xFFFF);
      fn(std::min(first, last), std::max(first, last));
    } else {
      fn(first, first);
    }
  }
}

void AddMember(Obj item, int32_t code) {
  const int32_t n = ArrayGetCount(item);
  ArrayEnsureIndex(item, n);
  SetField<uint32_t>(ArrayElementAt(item, n), 0, static_cast<uint32_t>(code) & 0xFFFF);
}

Obj NewEquivalenceList() {
  Obj list = Send<sel::NewMList_t>(kClass_MListExt);
  MListSetClass(list, kClass_MEItem);
  return list;
}

// A new list of the items with their members renumbered; with metric, an
// item is kept only when the map holds its base, which is renumbered too.
Obj RenumberedEquivalences(Obj old, Obj map, bool metric) {
  Obj list = NewEquivalenceList();
  try {
    for (int32_t i = 0, n = MListSize(old); i < n; ++i) {
      Obj item = MListAt(old, i);
      if (!item || !ObjectIsKindOf(item, kClass_MEItem)) continue;
      const int32_t base = GetField<int32_t>(item->data, kMEItemFieldsOffset) & 0xFFFF;
      int32_t newBase = 0, flags = 0;
      Fixed offset = 0;
      if (metric) {
        if (!LLDictKnown(map, base)) continue;
        newBase = LLDictGet(map, base);
        flags = GetField<int32_t>(item->data, kMEItemFieldsOffset + 4);
        offset = GetField<Fixed>(item->data, kMEItemFieldsOffset + 8);
      }
      Obj fresh = Send<sel::NewMetricEqu_t>(kClass_MEItem, newBase, flags, offset);
      MListInsLast(list, fresh);
      EachMember(item, [&](int32_t first, int32_t last) {
        for (int32_t c = first; c <= last; ++c) {
          if (LLDictKnown(map, c)) AddMember(fresh, LLDictGet(map, c));
        }
      });
    }
  } catch (...) {
    ObjectFree(list);
    throw;
  }
  return list;
}

void RenumberEquivalences(Obj owner, Obj map) {
  Holding hold;
  Obj k1 = TagDictGet(owner, tag::KernEqu1), k2 = TagDictGet(owner, tag::KernEqu2);
  const auto isList = [](Obj o) { return o && ObjectRespondsTo(o, sel::MListSize); };
  Obj n1 = nullptr, n2 = nullptr, nm = nullptr;
  if (isList(k1) && isList(k2)) {
    n1 = hold.Keep(RenumberedEquivalences(k1, map, false));
    n2 = hold.Keep(RenumberedEquivalences(k2, map, false));
  }
  Obj met = TagDictGet(owner, tag::MetEqu);
  if (isList(met)) nm = hold.Keep(RenumberedEquivalences(met, map, true));
  if (n1) TagDictPutObj(owner, tag::KernEqu1, 0, n1);
  if (n2) TagDictPutObj(owner, tag::KernEqu2, 0, n2);
  if (nm) TagDictPutObj(owner, tag::MetEqu, 0, nm);
}

}  // namespace

void InstallReencodeClasses() { SetMethod<sel::ReencodeFont_t>(kClass_GenericFont, &FontReencodeMethod); }

Obj FontReencodeDict(Obj font, int32_t target) {
  ScopedFontEncoding encoding(font);
  return EncodingMakeFontCodeMap(kFontEncodingId, target, nullptr, font);
}

void KipDocReencode(Obj doc, Obj map, uint16_t listTag, int32_t target) {
  Obj object = doc ? TagDictGet(doc, listTag) : nullptr;
  if (!object) return;
  if (ObjectRespondsTo(object, sel::MListSize)) {
    for (int32_t i = 0, n = MListSize(object); i < n; ++i) {
      Obj strike = MListAt(object, i);
      if (strike && ObjectRespondsTo(strike, sel::ReencodeFont)) Send<sel::ReencodeFont_t>(strike, map, target);
    }
  } else if (ObjectRespondsTo(object, sel::ReencodeFont)) {
    Send<sel::ReencodeFont_t>(object, map, target);
  }
}

ReencodeResult FontChangeEncoding(Obj font, int32_t target) {
  ReencodeResult result;
  if (!font || EncodingMatches(TagDictGet(font, tag::Encoding), target)) return result;
  Holding hold;
  Obj doc = TagDictGet(font, tag::document);
  if (doc) {
    // Undo records hold the old numbers.
    if (Obj dm = KipDocDM(doc); dm && ObjectRespondsTo(dm, sel::DMReleaseRefs)) Send<sel::DMReleaseRefs_t>(dm);
  }
  Obj map = hold.Keep(FontReencodeDict(font, target));
  // The Unicode index is made again on the next question: dropped before
  // the characters move, it is not kept in step with every new number.
  if (TagDictKnown(font, tag::UnicodeToCharNumDict)) TagDictRemove(font, tag::UnicodeToCharNumDict);
  Send<sel::ReencodeFont_t>(font, map, target);
  if (doc) {
    KipDocReencode(doc, map, tag::bitmapFonts, target);
    KipDocReencode(doc, map, tag::screenCache, target);
    RenumberBackground(doc, map);
  }
  RenumberAllComponents(font, map);
  Obj kern = hold.Keep(RenumberedKerning(TagDictGet(font, tag::kernPairs), map, &result.pairsSkipped));
  Obj vertKern = hold.Keep(RenumberedKerning(TagDictGet(font, tag::vertKernPairs), map, &result.pairsSkipped));
  RenumberEquivalences(doc ? doc : font, map);
  TagDictPutObj(font, tag::kernPairs, 0, kern);
  TagDictPutObj(font, tag::vertKernPairs, 0, vertKern);
  if (doc) Send<sel::TrimDict_t>(doc, nullptr);
  result.changed = true;
  return result;
}

// ---- encoding sizes ----
namespace {
bool NamesEncoding(int32_t id) { return id >= 0 && id < kEncodingSlotCount && EncodingGet(id); }

int32_t VectorLength(Obj vector) {
  return vector && ObjectRespondsTo(vector, sel::PsOpLast) ? PsOpLast(vector) + 1 : 0;
}
}  // namespace

int32_t FontEncodingSize(Obj font, int32_t id) {
  if (!font) return 0;
  if (id == 996) {
    Obj original = TagDictGet(font, tag::OriginalEncoding);
    EncodingRegister(996, original ? original : TagDictGet(font, tag::Encoding));
  }
  if (id != kSampleEncodingId && id != kFontEncodingId && NamesEncoding(id)) {
    ScopedFontEncoding encoding(font);
    int32_t size = VectorLength(EncodingGet(id));
    for (const auto& [number, ch] : Entries(TagDictGet(font, tag::chars))) {
      const int32_t u = ch && TagDictKnown(ch, tag::Unicode) ? TagDictGetLong(ch, tag::Unicode) : -1;
      int32_t code = u >= 0 ? EncodingCodeForUnicode(u, id) : -1;
      if (code < 0) code = EncodingMapCodeAny(kFontEncodingId, id, number);
      if (code < 0) ++size;
    }
    return size;
  }
  return VectorLength(TagDictGet(font, tag::Encoding));
}

void FontEncodingLength(Obj font, int32_t n) {
  Obj vector = font ? TagDictGet(font, tag::Encoding) : nullptr;
  if (!vector) return;
  n = std::clamp(n, 0, kMaxCharNumber + 1);
  const int32_t length = PsOpLength(vector);
  const int32_t originalLength = VectorLength(TagDictGet(font, tag::OriginalEncoding));
  const bool grow = length < n;
  const bool shrink = length > n && n >= originalLength;
  if (!grow && !shrink) return;
  if (ObjectIsKindOf(vector, kClass_PSArray)) {
    Obj notdef = EncodingNotdef();
    if (grow) {
      ArrayEnsureIndex(vector, n - 1);  // room for all at once
      for (int32_t i = length; i < n; ++i) PsOpPut(vector, i, notdef);
      return;
    }
    int32_t kept = length;
    while (kept > n && PsOpGet(vector, kept - 1) == notdef) {
      PsOpPut(vector, kept - 1, nullptr);
      --kept;
    }
    ArraySetCount(vector, kept);
  } else if (ObjectIsKindOf(vector, kClass_SharedArray)) {
    SharedArraySetCount(vector, n);
  }
}

// ---- bitmap strikes ----
namespace {
int32_t gLastStrike = -1;  // index of the strike last answered, in any list

int32_t StrikeEm(Obj strike) { return strike ? TagDictGetLong(strike, tag::em) : 0; }

// round(v * num / den), halves away from zero; 0 for a den of 0.
int32_t ScaleRound(int32_t v, int32_t num, int32_t den) {
  if (den == 0) return 0;
  return static_cast<int32_t>(std::llround(static_cast<double>(v) * num / den));
}

Obj OutlineOf(Obj doc) { return doc ? TagDictGet(doc, tag::font) : nullptr; }
}  // namespace

Obj KipDocGetBMFont(Obj doc, uint16_t listTag, int32_t size, bool create, int32_t mode) {
  Obj list = doc ? TagDictGet(doc, listTag) : nullptr;
  if (!list || !ObjectRespondsTo(list, sel::MListSize)) return nullptr;
  const int32_t n = MListSize(list);
  if (mode == 8) {
    if (n < 1) return nullptr;
    gLastStrike = 0;
    return MListAt(list, 0);
  }
  if (size < 1) return nullptr;
  int32_t index = n;
  Obj candidate = nullptr;
  if (gLastStrike >= 0 && gLastStrike < n && StrikeEm(MListAt(list, gLastStrike)) == size) {
    index = gLastStrike;
    candidate = MListAt(list, index);
  } else {
    for (int32_t i = 0; i < n; ++i) {
      if (StrikeEm(MListAt(list, i)) >= size) {
        index = i;
        candidate = MListAt(list, i);
        break;
      }
    }
  }
  Obj result = nullptr;
  if (candidate && mode != 2) {
    if (mode == 1 && index > 0) {
      result = MListAt(list, --index);
    } else if (mode == 4 && index < n - 1) {
      result = MListAt(list, ++index);
    }
  } else if (candidate && StrikeEm(candidate) == size) {
    result = candidate;
  } else if (create) {
    Obj outline = OutlineOf(doc);
    int32_t a = 0, e = 0, m = kDefaultMaxChars, l = 0;
    if (outline) {
      a = TagDictGetLong(outline, tag::ascent);
      e = TagDictGetLong(outline, tag::em);
      m = TagDictGetLong(outline, tag::maxChars);
      l = TagDictGetLong(outline, tag::leading);
    }
    // A font without a usable em gives its strikes four fifths above the
    // baseline.
    const int32_t ascent = e > 0 ? ScaleRound(a, size, e) : ScaleRound(4, size, 5);
    const int32_t leading = e > 0 ? ScaleRound(l, size, e) : 0;
    Obj strike = NewFontOf(kClass_BitmapFont, "", ascent, size - ascent, size, m);
    try {
      TagDictPutObj(strike, tag::document, kTagWeak, doc);
      TagDictPutLong(strike, tag::leading, 0, leading);
      Send<sel::MListInsItem_t>(list, index, strike);
    } catch (...) {
      ObjectFree(strike);
      throw;
    }
    result = strike;
  }
  if (result) gLastStrike = index;
  return result;
}

void StrikeUpdateMetrics(Obj strike, Obj outline) {
  if (!strike) return;
  const int32_t em = StrikeEm(strike);
  const int32_t outlineEm = outline ? TagDictGetLong(outline, tag::em) : 0;
  const bool scaled = outline && outlineEm > 0;
  if (scaled) {
    const int32_t ascent = ScaleRound(TagDictGetLong(outline, tag::ascent), em, outlineEm);
    TagDictPutLong(strike, tag::ascent, 0, ascent);
    TagDictPutLong(strike, tag::descent, 0, em - ascent);
  }
  FixRect box = kFixRectEmpty;
  for (const auto& [number, ch] : Entries(TagDictGet(strike, tag::chars))) {
    Obj bits = ch ? TagDictGet(ch, tag::bits) : nullptr;
    if (!bits || !ObjectIsKindOf(bits, kClass_Bitmap)) continue;
    FixRect bounds;
    Matrix m;
    std::memcpy(&bounds, bits->data + kBitmapBoundsOffset, sizeof bounds);
    std::memcpy(&m, bits->data + kBitmapMatrixOffset, sizeof m);
    FixRect mapped;
    if (bounds.left <= bounds.right && bounds.bottom <= bounds.top && MatrixTransformBounds(m, bounds, &mapped)) {
      FixRectUnion(box, mapped, &box);
    }
  }
  if (scaled) {
    const double leading = FixedToDouble(TagDictGetMReal(outline, tag::leading)) * em / outlineEm;
    TagDictPutLong(strike, tag::leading, 0, static_cast<int32_t>(std::llround(leading)));
  }
  TagDictPutRect(strike, tag::bbox, 0, box);
  const bool empty = box.left > box.right;
  const int32_t top = empty ? 0 : FixedRound(box.top), bottom = empty ? 0 : FixedRound(box.bottom);
  TagDictPutLong(strike, tag::maxAscent, 0, std::max(top, TagDictGetLong(strike, tag::ascent)));
  TagDictPutLong(strike, tag::maxDescent, 0, std::max(-bottom, TagDictGetLong(strike, tag::descent)));
}

void KipDocUpdateStrikeMetrics(Obj doc, uint16_t listTag) {
  Obj list = doc ? TagDictGet(doc, listTag) : nullptr;
  if (!list || !ObjectRespondsTo(list, sel::MListSize)) return;
  for (int32_t i = 0, n = MListSize(list); i < n; ++i) StrikeUpdateMetrics(MListAt(list, i), OutlineOf(doc));
}

}  // namespace kip
