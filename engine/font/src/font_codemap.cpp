// The code map (which glyph each cell of the font window shows) and the
// upkeep of glyph indices through swapping, reordering and deleting glyphs.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"

namespace eng {

namespace {

// What a slot holds depends on the kind of map: a glyph index under the encoding and glyph-order
// kinds, a Unicode value or a placeholder under the Unicode and code page kinds. 0xFFFF marks an
// empty slot, and the same number in the Unicode map means no glyph. GlyphAtSlotIndex hides these
// differences from callers.
constexpr int32_t kEmpty = 0xFFFF;

// The test is unsigned because slots store int32_t, where a high value would turn negative. All
// ones (-1) means no value, so it is kept out although it lies above the base.
bool IsPlaceholder(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return u >= kPlaceholderBase && u != 0xFFFFFFFFu;
}

// Stands in a slot for a glyph that has no Unicode value to show it by. Glyph 5 becomes the base
// plus 5, and PlaceholderGlyph subtracts the base again, so any renumbering of glyphs has to
// rewrite these values too.
int32_t Placeholder(int g) { return static_cast<int32_t>(kPlaceholderBase + static_cast<uint32_t>(g)); }

int PlaceholderGlyph(int32_t v) { return static_cast<int>(static_cast<uint32_t>(v) - kPlaceholderBase); }

}  // namespace

// Only the encoded slots at the front have a code; the slots behind them answer kEmpty. Without a
// code page the codes run on from rangeFirst, so with rangeFirst 0x20 slot 3 answers 0x23.
int FONT::SlotToCode(int slot) const {
  if (slot < 0 || slot >= encodedSlotCount) return kEmpty;
  if (codeMapKind == kCodeMapCodePage && codePageValues != nullptr) return slot < 256 ? codePageValues[slot] : kEmpty;
  return slot + rangeFirst;
}

int FONT::CodeToSlot(uint32_t code) const {
  if (codeMapKind == kCodeMapCodePage && codePageValues != nullptr) {
    // A code page has no order to rely on, so its table is searched and the first position holding
    // the code answers.
    for (int i = 0; i < encodedSlotCount && i < 256; ++i) {
      if (static_cast<uint32_t>(codePageValues[i]) == code) return i;
    }
    return -1;
  }
  // The bounds are compared unsigned, as the code is. For the range 0x20 to 0x7E, code 0x41 gives
  // slot 33 and code 0x100 gives -1.
  const uint32_t first = static_cast<uint32_t>(rangeFirst);
  const uint32_t last = static_cast<uint32_t>(rangeLast);
  return code >= first && code <= last ? static_cast<int>(code - first) : -1;
}

// Lays out the encoded slots, then appends whatever has no place among them, and refills the
// Unicode maps from the glyphs on the way. With a table in values, first and last are ignored. The
// table is not copied: codePageValues keeps the pointer, so it must outlive its use by this map.
void FONT::BuildUnicodeCodeMap(uint32_t first, uint32_t last, const int32_t* values) {
  codeMapValid = 1;
  // 64 bits keep the span of any two values from overflowing. The start values 0 and -1 form an
  // empty range, so a table without a single usable value makes slotOf refuse everything.
  int64_t low = 0;
  int64_t high = -1;
  // Position + 1 of each value low .. low + 65,535 (0 none), and the
  // positions of values further up.
  std::vector<uint16_t> lookup;
  std::vector<std::pair<int64_t, int>> far;
  if (values != nullptr) {
    codeMapKind = kCodeMapCodePage;
    codePageValues = values;
    rangeFirst = 0;
    rangeLast = 255;
    encodedSlotCount = 256;
    bool any = false;
    // A first pass finds the lowest and highest value, because the lookup table is sized by their
    // distance and indexed from the lowest.
    for (int p = 0; p < 256; ++p) {
      const int32_t v = values[p];
      if (v == kEmpty || v == -1) continue;
      low = any ? std::min<int64_t>(low, v) : v;
      high = any ? std::max<int64_t>(high, v) : v;
      any = true;
    }
    if (any) {
      // One entry for each value in the span, at most 65,536. Values from 0x20 to 0x2122 need
      // 8,451 entries; values further from the lowest than the cap go to the far list.
      lookup.assign(static_cast<size_t>(std::min<int64_t>(0x10000, high - low + 1)), 0);
      for (int p = 0; p < 256; ++p) {
        const int32_t v = values[p];
        if (v == kEmpty || v == -1) continue;
        const int64_t offset = v - low;
        if (offset < static_cast<int64_t>(lookup.size())) {
          lookup[static_cast<size_t>(offset)] = static_cast<uint16_t>(p + 1);
        } else {
          far.emplace_back(offset, p);
        }
      }
      // Of two positions with one value the later wins.
      std::stable_sort(far.begin(), far.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
  } else {
    // The order is tested first because the unsigned difference would wrap. The second test keeps
    // the slot count, one more than the difference, within int32_t.
    if (last < first || last - first >= 0x7FFFFFFF) Throw(kErrRange);
    codeMapKind = kCodeMapUnicode;
    codePageValues = nullptr;
    encodedSlotCount = static_cast<int32_t>(last - first + 1);
    rangeFirst = static_cast<int32_t>(first);
    rangeLast = static_cast<int32_t>(last);
    low = first;
    high = last;
  }
  EnsureUnicodeMap();
  // Both maps start empty since the glyph loop below enters every value again; entries of an
  // earlier build would otherwise survive.
  std::fill(unicodeMap.get(), unicodeMap.get() + 0x10000, uint16_t{0xFFFF});
  supplementaryUnicodeMap.clear();
  slots.SetCount(0);
  slots.SetStep(1024);
  slots.Reserve(encodedSlotCount + GlyphCount() + 16);
  for (int i = 0; i < encodedSlotCount; ++i) *slots.At(i) = kEmpty;

  // Finds the encoded slot of a value, or -1. A plain range needs only a subtraction; a code page
  // uses the lookup, where the stored position plus 1 lets an untouched 0 come out as -1.
  auto slotOf = [&](uint32_t v) -> int {
    if (static_cast<int64_t>(v) < low || static_cast<int64_t>(v) > high) return -1;
    const int64_t offset = static_cast<int64_t>(v) - low;
    if (values == nullptr) return static_cast<int>(offset);
    if (offset < static_cast<int64_t>(lookup.size())) return static_cast<int>(lookup[static_cast<size_t>(offset)]) - 1;
    int found = -1;
    // The scan runs to the end instead of stopping at a match, so the later of two equal positions
    // answers, just as later writes win in the lookup.
    for (const auto& f : far) {
      if (f.first == offset) found = f.second;
    }
    return found;
  };

  // Sets the order of the slots behind the encoded ones. 0 puts placeholders before the
  // out-of-range values, 1 puts them after. Higher settings keep both together in glyph order, and
  // 3 then sorts that list by glyph name.
  const int order = EnginePrefs().unencodedGlyphOrder;
  std::vector<int32_t> outOfRange;
  std::vector<std::pair<int, int32_t>> placeholders;  // {glyph, value or placeholder}
  for (int g = 0; g < GlyphCount(); ++g) {
    const GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) continue;
    // A glyph without Unicode values still gets a slot, through its placeholder.
    if (glyph->GetUnicodeCount() == 0) placeholders.emplace_back(g, Placeholder(g));
    for (int u = 0; u < glyph->GetUnicodeCount(); ++u) {
      const uint32_t v = glyph->GetUnicode(u);
      if (v == 0xFFFF || v == 0xFFFFFFFFu) continue;
      // The value is entered even when it lies outside the encoded range, because an appended slot
      // holds the value and finds its glyph only through this map. With the range 0x20 to 0x7E, a
      // glyph with 0x41 and 0x100 shows at slot 33 and again at a slot from 95 on.
      SetUnicodeGlyph(v, g);
      const int slot = slotOf(v);
      if (slot >= 0) {
        *slots.At(slot) = static_cast<int32_t>(v);
      } else if (order <= 1) {
        outOfRange.push_back(static_cast<int32_t>(v));
      } else {
        placeholders.emplace_back(g, static_cast<int32_t>(v));
      }
    }
  }
  std::sort(supplementaryUnicodeMap.begin(), supplementaryUnicodeMap.end(),
            [](const UNICODEPAIR& a, const UNICODEPAIR& b) { return a.code < b.code; });
  if (order <= 1) {
    // Sorted as unsigned, so values with the top bit set come last and not first.
    std::sort(outOfRange.begin(), outOfRange.end(),
              [](int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); });
  }
  if (order == 3) {
    // Puts .notdef first, then named glyphs by strcmp, then nameless ones. The sort is stable, so
    // several values of one glyph, which tie here, keep their order.
    std::stable_sort(placeholders.begin(), placeholders.end(), [this](const auto& a, const auto& b) {
      auto rank = [this](int g) -> std::pair<int, const char*> {
        const GLYPH* glyph = GetGlyph(g);
        const char* n = glyph != nullptr ? glyph->GetName() : nullptr;
        if (n == nullptr) return {2, ""};
        return {std::strcmp(n, ".notdef") == 0 ? 0 : 1, n};
      };
      const auto ra = rank(a.first);
      const auto rb = rank(b.first);
      if (ra.first != rb.first) return ra.first < rb.first;
      return std::strcmp(ra.second, rb.second) < 0;
    });
  }
  // Appending starts right behind the encoded slots. When nothing is appended, lastSlot ends up at
  // encodedSlotCount - 1.
  int next = encodedSlotCount;
  auto put = [&](int32_t v) { *slots.At(next++) = v; };
  if (order == 0) {
    for (const auto& p : placeholders) put(p.second);
    for (int32_t v : outOfRange) put(v);
  } else if (order == 1) {
    for (int32_t v : outOfRange) put(v);
    for (const auto& p : placeholders) put(p.second);
  } else {
    for (const auto& p : placeholders) put(p.second);
  }
  lastSlot = next - 1;
}

// Slot and glyph index are the same here, so there are no encoded slots and every index gets a
// slot, even one whose glyph is null. An empty font ends with lastSlot at -1.
void FONT::BuildGlyphOrderCodeMap() {
  codeMapKind = kCodeMapGlyphs;
  codeMapValid = 1;
  encodedSlotCount = 0;
  slots.SetCount(0);
  slots.SetStep(1024);
  slots.Reserve(GlyphCount());
  for (int g = 0; g < GlyphCount(); ++g) *slots.At(g) = g;
  lastSlot = GlyphCount() - 1;
}

// Places glyphs by looking up each encoding name, then appends the ones no name claimed. It can
// change the font: glyphs without a usable name are given one. Returns the last slot, -1 when
// there are none.
int FONT::BuildCodeMap() {
  if (encoding == nullptr) {
    // A font without an encoding is mapped through the StandardEncoding.
    encoding = std::make_unique<ENCODING>();
    for (int c = 0; c < 256; ++c) {
      if (const char* name = StandardEncodingName(c)) encoding->SetName(c, name);
    }
    encodingId = 1;
    encodedSlotCount = 256;
  }
  codeMapKind = kCodeMapEncoding;
  codeMapValid = 1;
  rangeFirst = 0;
  codePageValues = nullptr;
  // A negative slot count is taken as 0, which sends all glyphs to the appended part.
  const int encoded = encoding != nullptr ? std::max(encodedSlotCount, 0) : 0;
  rangeLast = encoded - 1;
  slots.SetCount(0);
  slots.SetStep(1024);
  slots.Reserve(encoded + GlyphCount());
  for (int i = 0; i < encoded; ++i) *slots.At(i) = kEmpty;
  DiscardNameOrder();
  for (int g = 0; g < GlyphCount(); ++g) {
    GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) continue;
    // The lookup below works by name, so a missing or empty name, or the name "null", is replaced
    // by a unique default first. Each rename makes the name order stale, hence the discard after
    // every one.
    if (glyph->GetName() == nullptr || glyph->GetName()[0] == 0 || std::strcmp(glyph->GetName(), "null") == 0) {
      glyph->SetName(UniqueDefaultName(g, 0).c_str(), 1);
      DiscardNameOrder();
    }
  }
  // Lets a glyph show only once. If slots 32 and 160 both name "space", slot 32 takes the glyph
  // and slot 160 stays empty.
  std::vector<bool> placed(static_cast<size_t>(GlyphCount()), false);
  for (int i = 0; i < encoded; ++i) {
    const char* name = encoding->NameAt(i);
    if (name == nullptr || name[0] == 0) continue;
    int g = -1;
    // The name test must come first, since g is a usable index only after a successful lookup.
    if (FindGlyphByName(name, &g, 1) && !placed[static_cast<size_t>(g)]) {
      *slots.At(i) = g;
      placed[static_cast<size_t>(g)] = true;
    }
  }
  int next = encoded;
  // Glyphs not placed by name follow in index order, so each glyph that exists has exactly one
  // slot.
  for (int g = 0; g < GlyphCount(); ++g) {
    if (GetGlyph(g) != nullptr && !placed[static_cast<size_t>(g)]) *slots.At(next++) = g;
  }
  lastSlot = next - 1;
  return lastSlot;
}

// Builds the current kind again from the glyphs as they are now, with the range or table already
// stored. A code page kind without a table is left as it is.
void FONT::RebuildCodeMap() {
  switch (codeMapKind) {
    case kCodeMapEncoding:
      BuildCodeMap();
      break;
    case kCodeMapUnicode:
      BuildUnicodeCodeMap(static_cast<uint32_t>(rangeFirst), static_cast<uint32_t>(rangeLast), nullptr);
      break;
    case kCodeMapCodePage:
      if (codePageValues != nullptr) BuildUnicodeCodeMap(0, 255, codePageValues);
      break;
    case kCodeMapGlyphs:
      BuildGlyphOrderCodeMap();
      break;
    default:
      break;
  }
}

// Under the Unicode kinds the slot gives only a value, and the Unicode map is asked for the glyph
// on every call. A change to that map therefore shows at once without touching the slots. An empty
// slot, a bad slot number or an invalid map gives -1.
int FONT::GlyphAtSlotIndex(int slot) const {
  // A slot above a million answers no glyph (not glyph 0).
  if (slot < 0 || !codeMapValid || slot >= slots.Count() || slot > 1000000) return -1;
  const int32_t v = *slots.At(slot);
  switch (codeMapKind) {
    case kCodeMapEncoding:
    case kCodeMapGlyphs:
      return v == kEmpty ? -1 : v;
    case kCodeMapUnicode:
    case kCodeMapCodePage:
      return GlyphForUnicodeValue(static_cast<uint32_t>(v));
    default:
      return -1;
  }
}

GLYPH* FONT::GlyphAtSlot(int slot) const {
  if (slot > lastSlot) return nullptr;
  const int g = GlyphAtSlotIndex(slot);
  return g < 0 ? nullptr : GetGlyph(g);
}

// Searches from the front, so a glyph with several Unicode values answers with its lowest slot.
int FONT::SlotOfGlyph(int glyph) const {
  if (!codeMapValid || glyph < 0) return -1;
  for (int s = 0; s <= lastSlot; ++s) {
    if (GlyphAtSlotIndex(s) == glyph) return s;
  }
  return -1;
}

// No test of codeMapValid is needed: GlyphAtSlotIndex answers -1 for every slot of an invalid map,
// and the loop then finds nothing.
int FONT::SlotOfGlyphPointer(const GLYPH* glyph) const {
  for (int s = 0; s <= lastSlot; ++s) {
    const int g = GlyphAtSlotIndex(s);
    if (g >= 0 && GetGlyph(g) == glyph) return s;
  }
  return -1;
}

// Takes one Unicode value from a glyph that has others left. 1 tells the caller that the glyph has
// at most one value and should be deleted whole; 0 means there is nothing to delete. The slot
// itself is not changed: DeleteGlyphsAtCodes clears it afterwards.
int FONT::DropSlotUnicode(int slot) {
  if (slot > 10000000) return 0;
  GLYPH* glyph = GetGlyph(GlyphAtSlotIndex(slot));
  if (glyph == nullptr) return 0;
  if (glyph->GetUnicodeCount() < 2) return 1;
  // If the slot's value is not among the glyph's own, the first value is removed instead.
  const int i = glyph->FindUnicode(static_cast<uint32_t>(*slots.At(slot)));
  glyph->RemoveUnicode(i >= 0 ? i : 0);
  return 0;
}

// Exchanges two glyphs and renames a to b and b to a wherever an index is stored, so that each
// reference still means the same glyph. Equal or out-of-range indices do nothing.
void FONT::SwapGlyphs(int a, int b) {
  if (a == b || a < 0 || b < 0 || a >= GlyphCount() || b >= GlyphCount()) return;
  SetModified(1);
  DiscardNameOrder();
  for (int32_t& e : glyphIndexList.Elements()) {
    // The else matters here and in the loops below: with two separate tests, an a turned into b
    // would at once be turned back.
    if (e == a) {
      e = b;
    } else if (e == b) {
      e = a;
    }
  }
  for (int g = 0; g < GlyphCount(); ++g) {
    if (GLYPH* glyph = GetGlyph(g)) glyph->SwapGlyphRefs(a, b);
  }
  std::swap(*glyphs.At(a), *glyphs.At(b));
  // The glyph-order kind needs no change, because its slot g shows whatever glyph is at index g.
  if (codeMapValid) {
    if (codeMapKind == kCodeMapEncoding) {
      for (int s = 0; s <= lastSlot && s < slots.Count(); ++s) {
        int32_t& v = *slots.At(s);
        if (v == a) {
          v = b;
        } else if (v == b) {
          v = a;
        }
      }
    } else if (IsUnicodeKind()) {
      if (unicodeMap != nullptr) {
        for (int c = 0; c < 0x10000; ++c) {
          uint16_t& v = unicodeMap[static_cast<size_t>(c)];
          if (v == a) {
            v = static_cast<uint16_t>(b);
          } else if (v == b) {
            v = static_cast<uint16_t>(a);
          }
        }
      }
      for (UNICODEPAIR& p : supplementaryUnicodeMap) {
        if (p.glyph == a) {
          p.glyph = b;
        } else if (p.glyph == b) {
          p.glyph = a;
        }
      }
      // Placeholders name glyphs by index too: they follow their glyphs.
      for (int s = 0; s <= lastSlot && s < slots.Count(); ++s) {
        int32_t& v = *slots.At(s);
        if (v == Placeholder(a)) {
          v = Placeholder(b);
        } else if (v == Placeholder(b)) {
          v = Placeholder(a);
        }
      }
    }
  }
  // The two moves are reported through a spare index past the end, since reporting a to b directly
  // would mix both glyphs at b. With a = 2, b = 5 and 10 glyphs the reports are 2 to 10, 5 to 2,
  // 10 to 5. The null entry makes index 10 exist meanwhile.
  const int t = GlyphCount();
  GLYPH* none = nullptr;
  glyphs.Append(&none);
  GlyphMoved(a, t);
  GlyphMoved(b, a);
  GlyphMoved(t, b);
  glyphs.Delete(t);
}

// Compacts the list in place, which works because out never passes i. Removing 3 to 5 turns {2, 4,
// 7} into {2, 4}: the old 4 goes and 7 drops by three.
void FONT::RemoveGlyphRangeFromIndexList(int first, int last) {
  const int removed = last - first + 1;
  int out = 0;
  for (int i = 0; i < glyphIndexList.Count(); ++i) {
    const int32_t e = *glyphIndexList.At(i);
    if (e >= first && e <= last) continue;
    *glyphIndexList.At(out++) = e > last ? e - removed : e;
  }
  glyphIndexList.SetCount(out);
}

// The map gives new indices by old ones. Entries it sends to a negative number, and entries
// outside it, leave the list.
void FONT::RemapGlyphIndexList(const int32_t* map, int mapSize) {
  int out = 0;
  for (int i = 0; i < glyphIndexList.Count(); ++i) {
    const int32_t e = *glyphIndexList.At(i);
    const int32_t to = e >= 0 && e < mapSize ? map[e] : -1;
    if (to < 0) continue;
    *glyphIndexList.At(out++) = to;
  }
  glyphIndexList.SetCount(out);
}

// The map is indexed by a glyph's number before the deletions and gives its present one. -1 stands
// both for a deleted glyph and for an index outside the map.
int FONT::GetIndexMap(int index) const {
  return index >= 0 && index < IndexMapCount() ? indexMap[static_cast<size_t>(index)] : -1;
}

void FONT::ClearIndexMap() {
  indexMap.clear();
  indexMap.shrink_to_fit();
}

// Starts from identity at the current glyph count. The pointer returned leads into the vector and
// fails once the vector is resized or cleared.
int32_t* FONT::RebuildIndexMap() {
  indexMap.assign(static_cast<size_t>(GlyphCount()), 0);
  std::iota(indexMap.begin(), indexMap.end(), 0);
  return indexMap.data();
}

// Keeps the size of the map, so it does not follow a changed glyph count as RebuildIndexMap does.
void FONT::ResetIndexMap() { std::iota(indexMap.begin(), indexMap.end(), 0); }

// Takes the old index. From {0, 1, 2, 3, 4}, marking 1 gives {0, -1, 1, 2, 3}, and marking 3 then
// gives {0, -1, 1, -1, 2}. Mark a position once only, as a second call would lower the later
// entries again.
void FONT::MarkIndexMapDeleted(int position) {
  if (position < 0 || position >= IndexMapCount()) return;
  indexMap[static_cast<size_t>(position)] = -1;
  for (size_t i = static_cast<size_t>(position) + 1; i < indexMap.size(); ++i) {
    if (indexMap[i] >= 0) --indexMap[i];
  }
}

void FONT::ClearSlot(int slot) {
  if (slot > 10000000) return;
  if (slot < 0 || slot > lastSlot || slot >= slots.Count()) Throw(kErrRange);
  // Encoded slots are fixed cells and are only emptied. A slot behind them is deleted, so the
  // following slots move down by one and a caller's loop must allow for it.
  if (slot < encodedSlotCount) {
    *slots.At(slot) = kEmpty;
    return;
  }
  slots.Delete(slot);
  --lastSlot;
}

// The Unicode map entry goes first, because ClearSlot destroys the value needed to find it.
// Placeholders have no entry there.
void FONT::ClearUnicodeSlot(int slot, int /*flags*/) {
  if (slot >= 0 && slot < slots.Count()) {
    const int32_t v = *slots.At(slot);
    if (static_cast<uint32_t>(v) < kPlaceholderBase) SetUnicodeGlyph(static_cast<uint32_t>(v), -1);
  }
  ClearSlot(slot);
}

// A shown glyph gives its own name. For an empty slot the answer is the name belonging to the
// cell, from the name table under the Unicode kinds or from the encoding.
std::string FONT::SlotName(int slot) const {
  if (const GLYPH* glyph = GlyphAtSlot(slot)) return glyph->GetName() != nullptr ? glyph->GetName() : "";
  if (codeMapKind == kCodeMapGlyphs) return "";
  if (IsUnicodeKind()) {
    const int c = SlotToCode(slot);
    const NAMETABLE* table = nameTable;
    if (c == kEmpty || c == -1 || table == nullptr) return "";
    return table->NameForUnicode(static_cast<uint32_t>(c));
  }
  if (encoding == nullptr || slot < 0) return "";
  const char* name = encoding->NameAt(slot);
  if (name == nullptr) return "";
  // An underscore followed by nothing but digits, such as "_12", counts as no name. A lone
  // underscore does too, since both lengths are then 0.
  if (name[0] == '_' && std::strspn(name + 1, "0123456789") == std::strlen(name + 1)) return "";
  return name;
}

int FONT::UnencodeSlot(int slot) {
  if (slot < 0) return -1;
  const int g = GlyphAtSlotIndex(slot);
  GLYPH* glyph = GlyphAtSlot(slot);
  if (glyph == nullptr) return -1;
  const int32_t v = *slots.At(slot);
  const int i = glyph->FindUnicode(static_cast<uint32_t>(v));
  if (i >= 0) glyph->RemoveUnicode(i);
  if (slot >= encodedSlotCount) return g;
  *slots.At(slot) = kEmpty;
  // A glyph that lost its last value would vanish from the map, so it gets a placeholder in a new
  // slot at the end.
  if (glyph->GetUnicodeCount() == 0) {
    ++lastSlot;
    *slots.At(lastSlot) = Placeholder(g);
  }
  return g;
}

// order[i] is the old index of the glyph that goes to i; stored references need the opposite
// direction, old to new. For order {2, 0, 1} the inverse is {1, 2, 0}.
void FONT::ReorderGlyphs(const int32_t* order, int count) {
  if (order == nullptr) return;
  const int n = GlyphCount();
  // A repeat would put one glyph at two indices: only a permutation passes.
  if (count != n) Throw(kErrRange);
  std::vector<int32_t> inverse(static_cast<size_t>(n), -1);
  for (int i = 0; i < n; ++i) {
    const int32_t o = order[i];
    // All entries are checked before anything is changed, so a bad order throws with the font as
    // it was.
    if (o < 0 || o >= n || inverse[static_cast<size_t>(o)] != -1) Throw(kErrRange);
    inverse[static_cast<size_t>(o)] = i;
  }
  DiscardNameOrder();
  for (int32_t& e : glyphIndexList.Elements()) {
    if (e >= 0 && e < n) e = inverse[static_cast<size_t>(e)];
  }
  for (int g = 0; g < n; ++g) {
    if (GLYPH* glyph = GetGlyph(g)) glyph->RemapGlyphRefs(inverse.data(), n);
  }
  if (codeMapValid) {
    if (codeMapKind == kCodeMapEncoding) {
      for (int s = 0; s <= lastSlot && s < slots.Count(); ++s) {
        int32_t& v = *slots.At(s);
        if (v >= 0 && v < n) v = inverse[static_cast<size_t>(v)];
      }
    } else if (IsUnicodeKind()) {
      if (unicodeMap != nullptr) {
        for (int c = 0; c < 0x10000; ++c) {
          uint16_t& v = unicodeMap[static_cast<size_t>(c)];
          if (v != 0xFFFF && v < n) v = static_cast<uint16_t>(inverse[v]);
        }
      }
      for (UNICODEPAIR& p : supplementaryUnicodeMap) {
        if (p.glyph >= 0 && p.glyph < n) p.glyph = inverse[static_cast<size_t>(p.glyph)];
      }
      for (int s = 0; s <= lastSlot && s < slots.Count(); ++s) {
        int32_t& v = *slots.At(s);
        // The index has to be taken out of the placeholder, renumbered and put back in.
        if (IsPlaceholder(v) && PlaceholderGlyph(v) < n) v = Placeholder(inverse[static_cast<size_t>(PlaceholderGlyph(v))]);
      }
    }
  }
  // A copy of the pointers is needed because writing in place would overwrite glyphs still to be
  // moved.
  std::vector<GLYPH*> old(glyphs.Data(), glyphs.Data() + n);
  for (int i = 0; i < n; ++i) *glyphs.At(i) = old[static_cast<size_t>(order[i])];
}

// Expects glyph a to be deleted already, while slots and Unicode map still use the old numbering.
// Encoded slots keep their places; later ones close up.
void FONT::RemoveGlyphFromCodeMap(int a, int /*flags*/) {
  switch (codeMapKind) {
    case kCodeMapEncoding:
    case kCodeMapUnicode:
    case kCodeMapCodePage: {
      const bool unicode = IsUnicodeKind() != 0;
      // Glyph a's own slots empty; the glyphs above it moved down by one.
      auto shows = [&](int32_t v, int* g) {
        if (!unicode) {
          *g = v == kEmpty ? -1 : v;
          return true;
        }
        if (IsPlaceholder(v)) {
          *g = PlaceholderGlyph(v);
          return true;
        }
        *g = GlyphForUnicodeValue(static_cast<uint32_t>(v));
        return false;  // a code: the Unicode map is lowered below
      };
      const int encoded = std::min(encodedSlotCount, slots.Count());
      for (int s = 0; s < encoded; ++s) {
        int32_t& v = *slots.At(s);
        int g = -1;
        const bool byIndex = shows(v, &g);
        if (g == a) {
          v = kEmpty;
        } else if (byIndex && g > a) {
          v = unicode ? Placeholder(g - 1) : v - 1;
        }
      }
      int out = encoded;
      // With 256 encoded slots and a = 4, the slots {3, 4, 9} from 256 on become {3, 8}, and
      // lastSlot becomes 257.
      for (int s = encoded; s <= lastSlot && s < slots.Count(); ++s) {
        int32_t v = *slots.At(s);
        int g = -1;
        const bool byIndex = shows(v, &g);
        if (g == a) continue;
        if (byIndex && g > a) v = unicode ? Placeholder(g - 1) : v - 1;
        *slots.At(out++) = v;
      }
      slots.SetCount(std::min(out, slots.Count()));
      lastSlot = out - 1;
      // This must come last: the loops above find glyphs through the Unicode map and compare them
      // with the old index a.
      if (unicode) RemoveGlyphFromUnicodeMap(a);
      break;
    }
    case kCodeMapGlyphs:
      // Slots equal indices, so dropping the last slot is enough; the others already show the
      // glyphs that moved down.
      --lastSlot;
      slots.SetCount(std::max(0, std::min(lastSlot + 1, slots.Count())));
      break;
    default:
      break;
  }
}

}  // namespace eng
