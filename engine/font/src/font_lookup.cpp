// Glyph look-up by index, name and Unicode value, the name order, the
// Unicode maps and Unicode values from glyph names.
#include <algorithm>
#include <cstring>
#include <set>

#include "kip/engine/font/font.h"
#include "kip/engine/contour_helpers.h"

namespace eng {

namespace {

// Byte-wise order of glyph names; null slots and unnamed glyphs after
// every named glyph.
int CompareNames(const GLYPH* a, const GLYPH* b) {
  const char* na = a != nullptr ? a->GetName() : nullptr;
  const char* nb = b != nullptr ? b->GetName() : nullptr;
  if (na == nullptr) return nb == nullptr ? 0 : 1;
  if (nb == nullptr) return -1;
  return std::strcmp(na, nb);
}

// The first eight bytes of a name as a big-endian number: keys compare as
// the names' prefixes do byte-wise; UINT64_MAX for no name.
uint64_t NameKey(const char* name) {
  // For "AB" the loop gives 0x4142, which is then shifted by 48 bits to 0x4142000000000000. The
  // zero bytes at the end make a short name sort before its longer continuations.
  if (name == nullptr) return UINT64_MAX;
  uint64_t key = 0;
  int i = 0;
  for (; i < 8 && name[i] != 0; ++i) key = key << 8 | static_cast<uint8_t>(name[i]);
  return i == 0 ? 0 : key << (8 * (8 - i));  // an empty name: no shift by 64
}

// The signed 64-bit parameter lets the -1 that ParseUniName gives for no value fail the lower
// bound instead of turning into a large code.
bool ValidCode(int64_t code) { return code >= 0 && code <= 0x10FFFF && code != 0xFFFF; }

// Code points already given, for the passes of AssignUnicodesFromNames.
class UsedCodes {
 public:
  UsedCodes() : bmp_(0x10000, false) {}
  bool Has(uint32_t c) const { return c <= 0xFFFF ? bmp_[c] : big_.count(c) != 0; }
  void Add(uint32_t c) {
    if (c <= 0xFFFF) {
      bmp_[c] = true;
    } else {
      big_.insert(c);
    }
  }

 private:
  std::vector<bool> bmp_;
  std::set<uint32_t> big_;
};

}  // namespace

// Scans the glyphs or, with useOrder, searches the sorted name order, which is built on first use.
// Among equal names the scan gives the lowest index, while the search may give any of them. A null
// name returns before the index is written; other misses leave it at -1.
int FONT::FindGlyphByName(const char* name, int* index, int useOrder) {
  if (name == nullptr) return 0;
  *index = -1;
  if (glyphs.Count() == 0) return 0;
  if (!useOrder) {
    for (int i = 0; i < glyphs.Count(); ++i) {
      const GLYPH* g = *glyphs.At(i);
      if (g != nullptr && g->GetName() != nullptr && std::strcmp(g->GetName(), name) == 0) {
        *index = i;
        return 1;
      }
    }
    return 0;
  }
  // The order is built only when it is empty, so after a change of names or glyph positions
  // DiscardNameOrder has to run before the next ordered search.
  if (nameOrder.empty()) BuildNameOrder();
  const uint64_t key = NameKey(name);
  int low = 0;
  int high = static_cast<int>(nameOrder.size()) - 1;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const uint64_t k = nameOrderKeys[static_cast<size_t>(mid)];
    // The keys settle a step without a look at the glyph. Full names are compared only when keys
    // are equal, as for names that share their first eight bytes.
    int c = k < key ? -1 : (k > key ? 1 : 0);
    if (c == 0) {
      const GLYPH* g = GetGlyph(nameOrder[static_cast<size_t>(mid)]);
      const char* n = g != nullptr ? g->GetName() : nullptr;
      // A null slot or an unnamed glyph counts as greater than every name.
      c = n == nullptr ? 1 : std::strcmp(n, name);
    }
    if (c == 0) {
      *index = nameOrder[static_cast<size_t>(mid)];
      return 1;
    }
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return 0;
}

// Fills nameOrder and nameOrderKeys as parallel arrays. The sort uses the key first and the full
// name second, the same rule FindGlyphByName searches by; the two must change together.
void FONT::BuildNameOrder() {
  DiscardNameOrder();
  const int n = glyphs.Count();
  if (n == 0) return;
  struct Entry {
    uint64_t key;
    int32_t index;
  };
  GLYPH* const* list = glyphs.Data();
  std::vector<Entry> entries(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) entries[static_cast<size_t>(i)] = {NameKey(list[i] != nullptr ? list[i]->GetName() : nullptr), i};
  std::sort(entries.begin(), entries.end(), [list](const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    return CompareNames(list[a.index], list[b.index]) < 0;
  });
  nameOrder.resize(static_cast<size_t>(n));
  nameOrderKeys.resize(static_cast<size_t>(n));
  for (size_t i = 0; i < entries.size(); ++i) {
    nameOrder[i] = entries[i].index;
    nameOrderKeys[i] = entries[i].key;
  }
}

void FONT::DiscardNameOrder() {
  nameOrder.clear();
  nameOrderKeys.clear();
}

// Answers from the Unicode maps when they are in use, otherwise by scanning the codes of the
// glyphs. A miss in the maps is final and does not lead to the scan.
int FONT::FindGlyphByUnicode(uint32_t code) const {
  if ((codeMapKind == kCodeMapUnicode || codeMapKind == kCodeMapCodePage) && unicodeMap) {
    if (code > 0xFFFF) {
      auto it = std::lower_bound(supplementaryUnicodeMap.begin(), supplementaryUnicodeMap.end(), code,
                                 [](const UNICODEPAIR& p, uint32_t c) { return static_cast<uint32_t>(p.code) < c; });
      return it != supplementaryUnicodeMap.end() && static_cast<uint32_t>(it->code) == code ? it->glyph : -1;
    }
    const uint16_t g = unicodeMap[code];
    return g == 0xFFFF ? -1 : g;
  }
  int index = -1;
  FindGlyphHavingUnicode(code, &index);
  return index;
}

int FONT::GlyphForUnicodeValue(uint32_t value) const {
  if (!unicodeMap || value == 0xFFFF || value == 0xFFFFFFFFu) return -1;
  // Values from kPlaceholderBase up carry a glyph index themselves: the base plus 5 gives 5. The
  // index is not compared with the glyph count.
  if (value >= kPlaceholderBase) return static_cast<int>(value - kPlaceholderBase);
  if (value > 0xFFFF) return FindGlyphByUnicode(value);
  const uint16_t g = unicodeMap[value];
  return g == 0xFFFF ? -1 : g;
}

uint16_t* FONT::EnsureUnicodeMap() {
  if (!unicodeMap) {
    unicodeMap = std::make_unique<uint16_t[]>(0x10000);
    // The new array starts as zeros, and 0 is a real glyph index, so each slot must be set to the
    // empty mark 0xFFFF.
    std::fill(unicodeMap.get(), unicodeMap.get() + 0x10000, static_cast<uint16_t>(0xFFFF));
  }
  return unicodeMap.get();
}

// Sets or replaces the glyph of a code; a negative glyph removes the mapping. Without a map
// nothing happens, so EnsureUnicodeMap has to come first. New pairs above 0xFFFF go in at the
// lower_bound position, which keeps the list sorted for the binary searches.
void FONT::SetUnicodeGlyph(uint32_t code, int glyph) {
  if (!unicodeMap || code == 0xFFFF || code == 0xFFFFFFFFu) return;
  if (code <= 0xFFFF) {
    unicodeMap[code] = glyph < 0 || glyph > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(glyph);
    return;
  }
  auto it = std::lower_bound(supplementaryUnicodeMap.begin(), supplementaryUnicodeMap.end(), code,
                             [](const UNICODEPAIR& p, uint32_t c) { return static_cast<uint32_t>(p.code) < c; });
  const bool none = glyph < 0 || glyph == 0xFFFF;
  if (it != supplementaryUnicodeMap.end() && static_cast<uint32_t>(it->code) == code) {
    if (none) {
      supplementaryUnicodeMap.erase(it);
    } else {
      it->glyph = glyph;
    }
  } else if (!none) {
    supplementaryUnicodeMap.insert(it, UNICODEPAIR{glyph, static_cast<int32_t>(code)});
  }
}

// Drops the codes of a glyph and renumbers those behind it: with glyph 5 removed, codes on 5
// become empty and codes on 6 point to 5.
void FONT::RemoveGlyphFromUnicodeMap(int glyph) {
  if (unicodeMap) {
    for (uint32_t c = 0; c < 0x10000; ++c) {
      uint16_t& g = unicodeMap[c];
      // Empty slots are passed over first; 0xFFFF is above the glyph's index and would otherwise
      // be lowered to 0xFFFE, which reads as a glyph.
      if (g == 0xFFFF) continue;
      if (g == glyph) {
        g = 0xFFFF;
      } else if (g > glyph) {
        --g;
      }
    }
  }
  // Erasing comes before renumbering, or a pair lowered from 6 to 5 would be erased along with
  // those of glyph 5.
  std::erase_if(supplementaryUnicodeMap, [glyph](const UNICODEPAIR& p) { return p.glyph == glyph; });
  for (UNICODEPAIR& p : supplementaryUnicodeMap) {
    if (p.glyph > glyph) --p.glyph;
  }
}

int FONT::FindGlyphForEncodingSlot(int slot, const STRINGLIST* names) const {
  if (names == nullptr || slot < 0 || slot > encodedSlotCount) return -1;
  const char* name = names->NameAt(slot);
  if (name == nullptr) return -1;
  for (int i = 0; i < glyphs.Count(); ++i) {
    const GLYPH* g = *glyphs.At(i);
    if (g != nullptr && g->GetName() != nullptr && std::strcmp(g->GetName(), name) == 0) return i;
  }
  return -1;
}

int FONT::FindGlyphHavingUnicode(uint32_t code, int* index) const {
  for (int i = 0; i < glyphs.Count(); ++i) {
    const GLYPH* g = *glyphs.At(i);
    if (g != nullptr && g->FindUnicode(code) >= 0) {
      *index = i;
      return 1;
    }
  }
  *index = -1;
  return 0;
}

// Returns the lowest matching index. When offsets is given it needs room for one point per master,
// each filled with the difference between the first nodes of the two glyphs in that master.
int FONT::FindSameShape(const GLYPH* glyph, int skipIndex, SPOINT* offsets) const {
  if (glyph == nullptr || glyph->Count() == 0 || glyph->Masters() != MasterCount()) return -1;
  for (int i = 0; i < glyphs.Count(); ++i) {
    const GLYPH* g = *glyphs.At(i);
    if (i == skipIndex || g == nullptr || !SameShapeAs(*g, glyph)) continue;
    if (offsets != nullptr) {
      const int masters = glyph->Masters();
      for (int m = 0; m < masters; ++m) {
        offsets[m] = SPOINT::Difference(*glyph->GetNode(0)->PointAt(masters, m, 0), *g->GetNode(0)->PointAt(masters, m, 0));
      }
    }
    return i;
  }
  return -1;
}

void FONT::AssignUnicodeFromName(GLYPH* glyph) {
  if (glyph == nullptr) return;
  // The old codes go first, so that a scan in FindGlyphByUnicode does not find this glyph itself
  // and report its code as taken.
  glyph->ClearUnicodes();
  const char* name = glyph->GetName();
  if (name == nullptr) return;
  if (const NAMETABLE* table = nameTable) {
    // The entries of a name come in table order from the name index.
    std::vector<int32_t> entries;
    table->FindAllByName(name, &entries);
    std::sort(entries.begin(), entries.end());
    for (int32_t e : entries) {
      const int32_t code = table->Entry(e).code;
      if (FindGlyphByUnicode(static_cast<uint32_t>(code)) < 0) glyph->AddUnicode(static_cast<uint32_t>(code));
    }
  }
  // The name is parsed only when the table gave no code, either because it lacks the name or
  // because its codes were taken.
  if (glyph->GetUnicodeCount() == 0) {
    const int32_t v = ParseUniName(name);
    if (v != -1 && v != 0xFFFF) glyph->AddUnicode(static_cast<uint32_t>(v));
  }
}

// Gives codes in passes: first from the name table, where the earliest entry wins a code, then by
// parsing the names of glyphs still without one, and with bit 2 of flags from the range 0xE000 to
// 0xEFFF. Bit 1 leaves old codes in place until a pass touches the glyph. Without a name table
// nothing changes.
void FONT::AssignUnicodesFromNames(int flags, const uint32_t* selection) {
  const NAMETABLE* table = nameTable;
  if (table == nullptr) return;
  const int n = glyphs.Count();
  // One bit per glyph, lowest bit first: glyph 37 is bit 5 of word 1. A null selection means all
  // glyphs.
  auto selected = [selection](int i) { return selection == nullptr || ((selection[i / 32] >> (i % 32)) & 1u) != 0; };
  if (!(flags & 1)) {
    for (int i = 0; i < n; ++i) {
      if (GLYPH* g = GetGlyph(i); g != nullptr && selected(i)) g->ClearUnicodes();
    }
  }
  SetModified(1);
  BuildNameOrder();

  UsedCodes used;
  if (selection != nullptr) {
    for (int i = 0; i < n; ++i) {
      const GLYPH* g = GetGlyph(i);
      if (g == nullptr || selected(i)) continue;
      for (int k = 0; k < g->GetUnicodeCount(); ++k) used.Add(g->GetUnicode(k));
    }
  }
  std::vector<bool> touched(static_cast<size_t>(n), false);
  // Clears a glyph only on its first visit, so old codes go but several table entries for one name
  // can each add a code.
  auto touch = [&](int i, GLYPH* g) {
    if (!touched[static_cast<size_t>(i)]) {
      g->ClearUnicodes();
      touched[static_cast<size_t>(i)] = true;
    }
  };

  for (int e = 0; e < table->Count(); ++e) {
    const NAMEENTRY& entry = table->Entry(e);
    int index = -1;
    if (!FindGlyphByName(entry.name.c_str(), &index, 1) || !selected(index)) continue;
    GLYPH* g = GetGlyph(index);
    touch(index, g);
    // Invalid codes (0xFFFF, a noncharacter) are never given.
    if (!ValidCode(entry.code) || used.Has(static_cast<uint32_t>(entry.code))) continue;
    g->AddUnicode(static_cast<uint32_t>(entry.code));
    used.Add(static_cast<uint32_t>(entry.code));
  }

  for (int i = 0; i < n; ++i) {
    GLYPH* g = GetGlyph(i);
    if (g == nullptr || !selected(i) || g->GetUnicodeCount() != 0 || g->GetName() == nullptr) continue;
    const int32_t v = ParseUniName(g->GetName());
    if (!ValidCode(v) || used.Has(static_cast<uint32_t>(v))) continue;
    touch(i, g);
    g->AddUnicode(static_cast<uint32_t>(v));
    used.Add(static_cast<uint32_t>(v));
  }

  if (flags & 2) {
    // The counter is not advanced after a code is given; the entry in this set moves it on for the
    // next glyph, even if FindGlyphByUnicode does not report the new code.
    UsedCodes given;
    uint32_t counter = 0xE000;
    for (int i = 0; i < n; ++i) {
      GLYPH* g = GetGlyph(i);
      if (g == nullptr || g->GetUnicodeCount() != 0) continue;
      if (g->GetName() != nullptr && std::strcmp(g->GetName(), ".notdef") == 0) continue;
      while (counter <= 0xEFFF && (given.Has(counter) || FindGlyphByUnicode(counter) >= 0)) ++counter;
      if (counter > 0xEFFF) break;
      g->AddUnicode(counter);
      given.Add(counter);
    }
  }
}

// Returns a new ENCODING that the caller owns. An explicit glyphForSlot must have encodedSlotCount
// entries, and on that path slots without a glyph get no default names.
ENCODING* FONT::MakeEncodingFromGlyphs(int start, int firstGlyph, const int32_t* glyphForSlot) const {
  auto* e = new ENCODING();
  if (glyphForSlot != nullptr) {
    for (int i = 0; i < encodedSlotCount; ++i) {
      const GLYPH* g = GetGlyph(glyphForSlot[i]);
      if (g != nullptr) e->SetName(i, g->GetName());
    }
    return e;
  }
  for (int i = start < 0 ? 0 : start; i < encodedSlotCount; ++i) {
    // With start 32 and firstGlyph 3, slot 32 takes glyph 3 and slot 33 glyph 4. The sum is made
    // in 64 bits so that it cannot overflow.
    const int64_t index = static_cast<int64_t>(firstGlyph) + i - start;
    if (index >= GlyphCount()) break;
    if (const GLYPH* g = GetGlyph(static_cast<int>(index))) e->SetName(i, g->GetName());
  }
  e->FillDefaultNames();
  return e;
}

}  // namespace eng
