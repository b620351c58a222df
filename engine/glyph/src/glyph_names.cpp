// Names, Unicode values, kerning lists and glyph references of GLYPH.
#include <unicode/uchar.h>

#include <cstring>
#include <unordered_map>
#include <strings.h>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/errors.h"
#include "kip/engine/glyph.h"
#include "kip/engine/memory.h"

#include "glyph_internal.h"

namespace eng {

namespace {

// Size of a whole value block. Blocks are allocated at full capacity whatever the count in use, so
// AddUnicode never has to grow one and CopyUnicodes can copy one in a single piece.
constexpr size_t kUnicodeBlockBytes = kMaxUnicodes * sizeof(uint32_t);

uint32_t* NewUnicodeBlock() {
  auto* block = static_cast<uint32_t*>(MemCalloc(kMaxUnicodes, sizeof(uint32_t)));
  return block;
}

bool EndsWithNoCase(const char* text, size_t n, const char* suffix) {
  const size_t k = std::strlen(suffix);
  return n >= k && strcasecmp(text + n - k, suffix) == 0;
}

// Classification by the Unicode character database, whatever the locale.
bool IsDigitValue(uint32_t v) { return v <= 0x10FFFF && u_isdigit(static_cast<UChar32>(v)); }
bool IsUpperValue(uint32_t v) { return v <= 0x10FFFF && u_isupper(static_cast<UChar32>(v)); }
bool IsLowerValue(uint32_t v) { return v <= 0x10FFFF && u_islower(static_cast<UChar32>(v)); }

}  // namespace

// --- names -------------------------------------------------------------------

void GLYPH::SetName(const char* text, int markChanged) {
  // Passing the current name pointer back leaves the storage alone, while null drops the name.
  if (text != name || text == nullptr) {
    char* heap = nullptr;
    // Fifteen characters plus the terminator fit the inline buffer. A name of 16 characters takes
    // a heap block of 17 bytes, allocated before the old name is released so that a failed
    // allocation leaves it intact.
    if (text != nullptr && std::strlen(text) > 15) {
      const size_t n = std::strlen(text) + 1;
      heap = static_cast<char*>(MemAlloc(n));
      if (heap == nullptr) Throw(kErrNoMemory);
      std::memcpy(heap, text, n);
    }
    if (text != nullptr && heap == nullptr && text == nameBuffer) {
      // Already in place.
    } else {
      // The text may point into the name about to be freed, so a short one is saved on the stack
      // first. The zero fill also supplies its terminator.
      char small[16] = {};
      if (text != nullptr && heap == nullptr) std::memcpy(small, text, std::strlen(text));
      // The name is owned heap memory unless it points at the inline buffer, which must not be
      // freed.
      if (name != nameBuffer) MemFree(name);
      if (text == nullptr) {
        name = nullptr;
      } else if (heap != nullptr) {
        name = heap;
      } else {
        std::memcpy(nameBuffer, small, sizeof nameBuffer);
        name = nameBuffer;
      }
    }
  }
  if (markChanged) namesChanged = 1;
}

void GLYPH::SetNote(const char* text) {
  // Copying before freeing lets the caller pass text that lies inside the current note.
  char* copy = DupTrimmedText(text);
  MemFree(note);
  note = copy;
}

void GLYPH::SetExtraNote(const char* text) {
  char* copy = DupTrimmedText(text);
  MemFree(extraNote);
  extraNote = copy;
}

int GLYPH::IsSmallCapName() const {
  if (name == nullptr) return 0;
  const size_t n = std::strlen(name);
  // The length must exceed that of the suffix, so a glyph called just "small" or ".smcp" does not
  // count, while "Asmall" does.
  if (n > 5 && (EndsWithNoCase(name, n, "small") || EndsWithNoCase(name, n, ".smcp"))) return 1;
  if (n > 3 && EndsWithNoCase(name, n, ".sc")) return 1;
  return 0;
}

// --- Unicode values ---------------------------------------------------------------

int GLYPH::GetUnicodeCount() const {
  // unicodeValue has two meanings: with a list it is the number of entries, without one it is the
  // single value itself, where 0 stands for none. Code that touches either field must keep the two
  // in step.
  if (unicodeList != nullptr) return unicodeValue;
  return unicodeValue != 0 ? 1 : 0;
}

uint32_t GLYPH::GetUnicode(int i) const {
  // An index outside the list gives 0xFFFF. Without a list the index is ignored and the single
  // value is returned.
  if (unicodeList != nullptr) return i >= 0 && i < unicodeValue ? unicodeList[i] : 0xFFFF;
  return unicodeValue != 0 ? static_cast<uint32_t>(unicodeValue) : 0xFFFF;
}

int GLYPH::FindUnicode(uint32_t value) const {
  if (unicodeList != nullptr) {
    for (int i = 0; i < unicodeValue; ++i) {
      if (unicodeList[i] == value) return i;
    }
    return -1;
  }
  // Zero in the single slot means no value, so a search for 0 can succeed only in a list.
  return value != 0 && value == static_cast<uint32_t>(unicodeValue) ? 0 : -1;
}

// Returns 1 when the value was stored and 0 when it was refused as a duplicate, as 0xFFFFFFFF, for
// a full list or for lack of memory. The first nonzero value goes into the single slot, and a
// second one moves both into a block.
int GLYPH::AddUnicode(uint32_t value) {
  if (value == 0xFFFFFFFFu || FindUnicode(value) >= 0) return 0;
  if (unicodeList != nullptr) {
    if (unicodeValue >= kMaxUnicodes) return 0;
    unicodeList[unicodeValue++] = value;
  } else if (value != 0 && unicodeValue == 0) {
    unicodeValue = static_cast<int32_t>(value);
  } else {
    uint32_t* block = NewUnicodeBlock();
    if (block == nullptr) return 0;
    if (value == 0) {
      block[0] = 0;
      unicodeList = block;
      unicodeValue = 1;
    } else {
      // With 0x41 in the single slot, adding 0x61 gives the block {0x41, 0x61}, and unicodeValue
      // changes from the value 0x41 to the count 2.
      block[0] = static_cast<uint32_t>(unicodeValue);
      block[1] = value;
      unicodeList = block;
      unicodeValue = 2;
    }
  }
  namesChanged = 1;
  return 1;
}

int GLYPH::SetUnicodeAt(uint32_t value, int i) {
  if (value == 0xFFFFFFFFu) return 0;
  if (unicodeList != nullptr) {
    if (i < 0 || i >= unicodeValue) return 0;
    unicodeList[i] = value;
  } else {
    unicodeValue = static_cast<int32_t>(value);
  }
  namesChanged = 1;
  return 1;
}

int GLYPH::RemoveUnicode(int i) {
  if (unicodeList == nullptr) {
    if (unicodeValue == 0) return 0;
    unicodeValue = 0;
  } else {
    if (i < 0 || i >= unicodeValue) return 0;
    if (unicodeValue == 2 && unicodeList[i] != 0) {
      const uint32_t other = unicodeList[1 - i];
      MemFree(unicodeList);
      unicodeList = nullptr;
      unicodeValue = static_cast<int32_t>(other);
    } else {
      // Closes the gap and keeps the order. Removing entry 1 of 4 moves the two entries after it
      // down by one.
      std::memmove(unicodeList + i, unicodeList + i + 1,
                   static_cast<size_t>(unicodeValue - i - 1) * sizeof(uint32_t));
      --unicodeValue;
    }
  }
  namesChanged = 1;
  return 1;
}

void GLYPH::ClearUnicodes() {
  unicodeValue = 0;
  MemFree(unicodeList);
  unicodeList = nullptr;
  namesChanged = 1;
}

void GLYPH::CopyUnicodes(const GLYPH* other) {
  if (other == nullptr || other == this) return;
  if (other->unicodeList != nullptr) {
    // An existing block is reused, since blocks share one size. A failed allocation throws before
    // unicodeValue is touched.
    if (unicodeList == nullptr) {
      unicodeList = NewUnicodeBlock();
      if (unicodeList == nullptr) Throw(kErrNoMemory);
    }
    std::memcpy(unicodeList, other->unicodeList, kUnicodeBlockBytes);
  } else {
    MemFree(unicodeList);
    unicodeList = nullptr;
  }
  unicodeValue = other->unicodeValue;
}

int GLYPH::HasDigitUnicode() const {
  for (int i = 0; i < GetUnicodeCount(); ++i) {
    if (IsDigitValue(GetUnicode(i))) return 1;
  }
  return 0;
}

int GLYPH::HasUppercaseUnicode() const {
  for (int i = 0; i < GetUnicodeCount(); ++i) {
    if (IsUpperValue(GetUnicode(i))) return 1;
  }
  return 0;
}

// One lowercase value is enough, even beside an uppercase one. Values without case also count when
// none is uppercase: a glyph with just 0x31 gives 1, one with just 0x41 gives 0, and one without
// values gives 0.
int GLYPH::IsLowercase() const {
  const int n = GetUnicodeCount();
  if (n == 0) return 0;
  for (int i = 0; i < n; ++i) {
    if (IsLowerValue(GetUnicode(i))) return 1;
  }
  return HasUppercaseUnicode() ? 0 : 1;
}

// --- kerning -------------------------------------------------------------------

// The first position of every partner of a long list.  It describes the
// list as it was at (data, count); any other list rebuilds it.
struct GLYPH::KernIndex {
  std::unordered_map<int32_t, int32_t> first;
  const int32_t* data = nullptr;
  // No real list has a count of -1, so a new index never matches and is filled on first use.
  int count = -1;
};

namespace {

// Lists of up to 32 partners are scanned directly, and the hash map serves those from 33 on.
constexpr int kKernIndexFrom = 32;

}  // namespace

// Needed before partners are rewritten or removed, because an in-place change can leave address
// and count as they were and FindKern would then take the old map as current.
void GLYPH::DropKernIndex() const {
  for (KernIndex*& index : kernIndex_) {
    delete index;
    index = nullptr;
  }
}

// Returns the position of the first matching partner, or -1. A list without a value array counts
// as having no pairs. The index may be built or rebuilt here although the method is const.
int GLYPH::FindKern(int list, int32_t partner) const {
  if (Values(list) == nullptr) return -1;
  const DYNARRAY<int32_t>& partners = Partners(list);
  const int32_t* p = partners.Data();
  if (partners.Count() <= kKernIndexFrom) {
    for (int i = 0; i < partners.Count(); ++i) {
      if (p[i] == partner) return i;
    }
    return -1;
  }
  KernIndex*& index = kernIndex_[list];
  if (index == nullptr) index = new KernIndex();
  if (index->data != p || index->count != partners.Count()) {
    index->first.clear();
    index->first.reserve(static_cast<size_t>(partners.Count()));
    // emplace keeps the earlier entry when a partner occurs twice, so the map gives the same
    // answer as the linear scan.
    for (int i = 0; i < partners.Count(); ++i) index->first.emplace(p[i], i);
    index->data = p;
    index->count = partners.Count();
  }
  const auto it = index->first.find(partner);
  // The position found is checked against the live array before it is returned.
  return it != index->first.end() && it->second < partners.Count() && p[it->second] == partner ? it->second : -1;
}

void GLYPH::SetKern(int list, int32_t partner, int value, int master, int allMasters, const int16_t* others) {
  if (value == kNoKernValue) return;
  const int masters = Masters();
  if (master < 0 || master >= masters) Throw(kErrRange);
  const bool dropZero = EnginePrefs().dropZeroKerning != 0;
  const int p = FindKern(list, partner);
  const auto v16 = static_cast<int16_t>(value);
  if (p < 0) {
    // With the preference on, a zero for a pair that does not exist adds nothing.
    if (dropZero && value == 0) return;
    int16_t row[16] = {};
    for (int m = 0; m < masters; ++m) {
      // With four masters, master 1, value -40 and others {-10, -20, -30, -50}, the new row is
      // {-10, -40, -30, -50}. Without others the remaining masters start at 0.
      if (m == master || allMasters) row[m] = v16;
      else if (others != nullptr) row[m] = others[m];
    }
    DYNARRAY<int16_t>*& values = Values(list);
    if (values == nullptr) values = new DYNARRAY<int16_t>(masters, true);
    // Kept just for comparison, to tell whether the index matched the list before it grew.
    const int32_t* before = Partners(list).Data();
    const int beforeCount = Partners(list).Count();
    // Both arrays grow before either is changed, so a refused growth leaves
    // the pair lists in step.
    values->Append(row);
    try {
      Partners(list).Append(&partner);
    } catch (...) {
      // Takes the new row back out, so that row p still belongs to partner p.
      values->Delete(values->Count() - 1, 1, false);
      throw;
    }
    // An index of the list before the append takes the new entry.
    KernIndex* index = kernIndex_[list];
    const DYNARRAY<int32_t>& partners = Partners(list);
    // Without this, every append to a long list would change its count and make the next FindKern
    // rebuild the whole map.
    if (index != nullptr && index->data == before && index->count == beforeCount) {
      index->first.emplace(partner, partners.Count() - 1);
      index->data = partners.Data();
      index->count = partners.Count();
    }
    return;
  }
  int16_t* row = Values(list)->At(p);
  if (value != 0) {
    row[master] = v16;
    return;
  }
  bool otherNonZero = false;
  for (int m = 0; m < masters; ++m) {
    if (m != master && row[m] != 0) otherNonZero = true;
  }
  // With the preference on and allMasters off, zeroing master 0 turns {-30, -20} into {0, -20},
  // but removes the pair {-30, 0} because nothing nonzero would remain.
  if (!dropZero || (!allMasters && otherNonZero)) {
    row[master] = 0;
    return;
  }
  RemoveKernAt(list, p);
}

// A negative master asks for the blended value, or for master 0 when no blend is given. A pair or
// master out of range reads as 0.
int GLYPH::KernValue(int list, int pair, int master, const BLENDVECTOR* blend) const {
  const DYNARRAY<int16_t>* values = Values(list);
  if (pair < 0 || values == nullptr || pair >= values->Count()) return 0;
  const int16_t* row = values->At(pair);
  if (blend != nullptr && master < 0) return blend->BlendX(row, sizeof(int16_t));
  const int m = master < 0 ? 0 : master;
  return m < Masters() ? row[m] : 0;
}

void GLYPH::RemoveKernAt(int list, int pair) {
  DropKernIndex();
  // Partner and value row go from the same position, since position is all that links them.
  Partners(list).Delete(pair, 1, true);
  DYNARRAY<int16_t>* values = Values(list);
  if (values != nullptr && pair < values->Count()) values->Delete(pair, 1, true);
}

void GLYPH::RemoveKern(int list, int32_t partner) {
  const int p = FindKern(list, partner);
  if (p >= 0) RemoveKernAt(list, p);
}

void GLYPH::RemoveZeroKern(int list) {
  DYNARRAY<int16_t>* values = Values(list);
  if (values == nullptr) return;
  // Runs backwards because a removal shifts the later pairs down, which would make a forward loop
  // skip one.
  for (int p = Partners(list).Count() - 1; p >= 0; --p) {
    const int16_t* row = values->At(p);
    bool zero = true;
    for (int m = 0; m < Masters(); ++m) zero = zero && row[m] == 0;
    if (zero) RemoveKernAt(list, p);
  }
}

void GLYPH::ClearKernMasterOf(int list, int master) {
  DYNARRAY<int16_t>*& values = Values(list);
  // With one master, clearing it empties the list, so the pairs go too. With several, just that
  // master's column is zeroed and the pairs stay, even those now zero throughout.
  if (Masters() == 1) {
    DropKernIndex();
    Partners(list).RemoveAll();
    delete values;
    values = nullptr;
    return;
  }
  if (values == nullptr || master < 0 || master >= Masters()) return;
  for (int p = 0; p < values->Count(); ++p) values->At(p)[master] = 0;
}

void GLYPH::ClearKern(int list) {
  if (Partners(list).Count() == 0) return;
  DropKernIndex();
  Partners(list).RemoveAll();
  delete Values(list);
  Values(list) = nullptr;
}

// --- glyph references -------------------------------------------------------------

void GLYPH::ForEachGlyphRef(void (*fn)(int32_t* ref, void* ctx), void* ctx) {
  // The callback may rewrite partners in place, which neither the address nor the count of the
  // list would show.
  DropKernIndex();
  for (DYNARRAY<int32_t>* partners : {&kernPartners, &kernPartners2}) {
    for (int i = 0; i < partners->Count(); ++i) fn(partners->At(i), ctx);
  }
  if (components != nullptr) {
    for (int i = 0; i < components->Count(); ++i) fn(&components->At(i)->glyph, ctx);
  }
}

// Looks at components alone; a glyph named just in the kerning lists is not reported.
int GLYPH::UsesGlyph(int32_t glyph) const {
  if (components == nullptr) return 0;
  for (int i = 0; i < components->Count(); ++i) {
    if (static_cast<const COMPONENTLIST*>(components)->At(i)->glyph == glyph) return 1;
  }
  return 0;
}

void GLYPH::SwapGlyphRefs(int32_t a, int32_t b) {
  int32_t pair[2] = {a, b};
  ForEachGlyphRef(
      [](int32_t* r, void* c) {
        const auto* ab = static_cast<const int32_t*>(c);
        if (*r == ab[0]) *r = ab[1];
        else if (*r == ab[1]) *r = ab[0];
      },
      pair);
}

void GLYPH::RemapGlyphRefs(const int32_t* map, int32_t mapSize) {
  struct Ctx {
    const int32_t* map;
    // A null map gets size 0, so every reference that is not negative becomes -1, as does one
    // beyond the end of a real map. Negative references stay as they are.
    int32_t size;
  } ctx{map, map == nullptr ? 0 : mapSize};
  auto remap = [](int32_t* r, void* c) {
    const auto* x = static_cast<const Ctx*>(c);
    if (*r < 0) return;
    *r = *r < x->size ? x->map[*r] : -1;
  };
  ForEachGlyphRef(remap, &ctx);
}

void GLYPH::ShiftGlyphRefs(int32_t from, int32_t delta) {
  int32_t args[2] = {from, delta};
  ForEachGlyphRef(
      [](int32_t* r, void* c) {
        const auto* fd = static_cast<const int32_t*>(c);
        // The bound is inclusive: with from 10 and delta 1, reference 10 becomes 11 and 9 stays.
        if (*r >= fd[0]) *r += fd[1];
      },
      args);
}

// If a list already holds b, it ends up with b twice, and FindKern then reports the earlier pair.
void GLYPH::RetargetGlyphRef(int32_t a, int32_t b) {
  int32_t args[2] = {a, b};
  ForEachGlyphRef(
      [](int32_t* r, void* c) {
        const auto* ab = static_cast<const int32_t*>(c);
        if (*r == ab[0]) *r = ab[1];
      },
      args);
}

// Subtracts the shift from the horizontal offset of each component that refers to selfIndex, so
// the part stays in place inside its composite. A shift of 20 turns offset 100 into 80; vertical
// offsets are not touched. A negative master applies to all masters.
void GLYPH::CompensateComponentShift(int master, const SPOINT* delta, GLYPH* const* glyphs, int glyphCount,
                                     int32_t selfIndex, DYNARRAY<int32_t>* touched) {
  if (delta == nullptr || glyphs == nullptr) return;
  for (int g = 0; g < glyphCount; ++g) {
    GLYPH* other = glyphs[g];
    if (other == nullptr || other->components == nullptr) continue;
    bool changed = false;
    for (int c = 0; c < other->components->Count(); ++c) {
      COMPONENT* comp = other->components->At(c);
      if (comp->glyph != selfIndex) continue;
      // The smaller master count bounds the loop, as delta is indexed by this glyph's masters and
      // the offsets by the other's.
      const int masters = other->Masters() < Masters() ? other->Masters() : Masters();
      for (int m = 0; m < masters; ++m) {
        if (master >= 0 && m != master) continue;
        comp->offset[m].x = static_cast<int16_t>(comp->offset[m].x - delta[m].x);
      }
      changed = true;
    }
    // Done after the component loop, so a glyph using the part twice is listed once.
    if (changed) {
      other->SetModified(1);
      if (touched != nullptr) touched->Append(&g);
    }
  }
}

}  // namespace eng
