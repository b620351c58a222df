// Adding glyphs: naming a new glyph and finding its place in the code map.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"

namespace eng {

namespace {

// Puts glyphs into a font and keeps names, Unicode values and slots consistent while doing so.
// AddGlyph settles a name and then appends the glyph, gives it the slots of its Unicode values, or
// hands it to PlaceGlyph with a chosen slot. PlaceGlyph fills that slot, replacing its glyph or
// moving it to the end. Slots hold glyph indices in the non-Unicode kinds, and in the Unicode
// kinds codes or placeholders made from an index. Both methods take ownership of the glyph, and
// each rename drops the cached name order so that the next search sees it.
constexpr int32_t kEmpty = 0xFFFF;

bool IsPlaceholderValue(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  // -1 read as unsigned also lies above the base, so it is excluded by hand.
  return u >= kPlaceholderBase && u != 0xFFFFFFFFu;
}

// Lets a slot of a Unicode kind show glyph g without any code; the index is recovered by
// subtracting the base.
int32_t PlaceholderOf(int g) { return static_cast<int32_t>(kPlaceholderBase + static_cast<uint32_t>(g)); }

std::string UniName(uint32_t v) {
  char name[16];
  // Four digits at least up to 0xFFFF, so 0x41 gives "uni0041"; larger values get the short
  // prefix, so 0x1F600 gives "u1F600".
  std::snprintf(name, sizeof name, v <= 0xFFFF ? "uni%.4X" : "u%X", v);
  return name;
}

bool Empty(const char* name) { return name == nullptr || name[0] == 0; }

}  // namespace

int FONT::AddGlyphNamed(const char* name, const int16_t* widths) {
  auto glyph = std::make_unique<GLYPH>(MasterCount());
  glyph->SetName(name, 1);
  DiscardNameOrder();
  // widths must hold one value for each master; null leaves the metrics as constructed.
  for (int m = 0; widths != nullptr && m < MasterCount(); ++m) glyph->Metrics(m).x = widths[m];
  return AddGlyph(glyph.release());
}

int FONT::AddGlyph(GLYPH* glyph) {
  if (glyph == nullptr) return -1;
  // Glyph indices travel as 16-bit values (Unicode map, 0xFFFF none).
  if (GlyphCount() >= kMaxGlyphs) {
    // The glyph already belongs to this method, so it is freed before the throw.
    delete glyph;
    Throw(kErrRange);
  }
  SetModified(1);
  int index = -1;
  // A hit also leaves the found glyph's number in index, which later steps read.
  auto taken = [&](const char* name) { return name != nullptr && FindGlyphByName(name, &index, 1) != 0; };
  auto rename = [&](GLYPH* g, const std::string& name) {
    g->SetName(name.c_str(), 1);
    DiscardNameOrder();
  };
  if (Empty(glyph->GetName())) {
    const NAMETABLE* table = nameTable;
    bool named = false;
    for (int u = 0; table != nullptr && u < glyph->GetUnicodeCount() && !named; ++u) {
      const std::string name = table->NameForUnicode(glyph->GetUnicode(u));
      // A name from the table is used only if no glyph has it; the uni form is the fallback.
      if (!name.empty() && !taken(name.c_str())) {
        rename(glyph, name);
        named = true;
      }
    }
    for (int u = 0; !named && u < glyph->GetUnicodeCount(); ++u) {
      const std::string name = UniName(glyph->GetUnicode(u));
      if (!taken(name.c_str())) rename(glyph, name);
    }
  }
  const int n = GlyphCount();
  if (codeMapKind == kCodeMapGlyphs) {
    if (taken(glyph->GetName())) {
      rename(glyph, MakeUniqueName(glyph->GetName()));
    } else if (Empty(glyph->GetName())) {
      rename(glyph, UniqueDefaultName(n, 0));
    }
    for (int u = 0; u < glyph->GetUnicodeCount(); ++u) {
      // One value already held in the font costs the new glyph all its values, and the existing
      // holder keeps its own.
      if (FindGlyphByUnicode(glyph->GetUnicode(u)) >= 0) {
        glyph->ClearUnicodes();
        break;
      }
    }
    const int g = AppendGlyph(glyph);
    ++lastSlot;
    *slots.At(lastSlot) = g;
    return g;
  }
  // Without a valid code map there are no slots to maintain.
  if (!codeMapValid) return AppendGlyph(glyph);
  if (!IsUnicodeKind() || glyph->GetUnicodeCount() == 0) {
    if (Empty(glyph->GetName())) rename(glyph, UniqueDefaultName(n, 0));
    if (taken(glyph->GetName())) {
      // A glyph of the same name marks the place: the new one goes to its slot, where PlaceGlyph
      // settles the clash. If it has no slot, the new glyph goes to the end.
      const int slot = SlotOfGlyph(index);
      return PlaceGlyph(slot >= 0 ? slot : lastSlot + 1, glyph);
    }
    if (encoding != nullptr) {
      const int position = encoding->names.IndexOf(glyph->GetName());
      // Only positions within the encoded slots count as a home for the name.
      if (position >= 0 && position < encodedSlotCount) return PlaceGlyph(position, glyph);
    }
    return PlaceGlyph(lastSlot + 1, glyph);
  }
  // A Unicode kind and a glyph with values: the glyphs now showing them
  // give them up and move to the end.
  std::set<int> holders;
  // The holders are collected before anything changes, since clearing map entries alters what the
  // search finds. The set keeps a glyph holding several of the values from being moved twice.
  for (int u = 0; u < glyph->GetUnicodeCount(); ++u) {
    const int h = FindGlyphByUnicode(glyph->GetUnicode(u));
    if (h >= 0) holders.insert(h);
  }
  for (int h : holders) {
    GLYPH* old = GetGlyph(h);
    if (old == nullptr) continue;
    for (int u = 0; u < old->GetUnicodeCount(); ++u) {
      // Only entries that really lead to this glyph are cleared; a value shown by another glyph
      // stays.
      if (FindGlyphByUnicode(old->GetUnicode(u)) == h) SetUnicodeGlyph(old->GetUnicode(u), -1);
    }
    old->ClearUnicodes();
    ++lastSlot;
    *slots.At(lastSlot) = PlaceholderOf(h);
  }
  if (Empty(glyph->GetName())) {
    rename(glyph, UniqueDefaultName(n, 0));
  } else if (taken(glyph->GetName())) {
    const int other = index;
    // Here the newcomer keeps its name and the older glyph gets a default one, the reverse of the
    // kind handled by glyph index above.
    rename(GetGlyph(other), UniqueDefaultName(other, 0));
  }
  const int g = AppendGlyph(glyph);
  for (int u = 0; u < glyph->GetUnicodeCount(); ++u) {
    const uint32_t v = glyph->GetUnicode(u);
    SetUnicodeGlyph(v, g);
    bool held = false;
    // A slot left behind by a former holder still contains the value and now shows the new glyph.
    // If glyph 7 gave up 0x41, its old slot stays at 0x41 and glyph 7 appears at the end.
    for (int s = 0; s <= lastSlot && !held; ++s) held = static_cast<uint32_t>(*slots.At(s)) == v;
    if (held) continue;
    const int slot = CodeToSlot(v);
    // The code's own slot is taken only if it is empty; otherwise the value gets a new slot at the
    // end.
    if (slot >= 0 && slot < encodedSlotCount && *slots.At(slot) == kEmpty) {
      *slots.At(slot) = static_cast<int32_t>(v);
    } else {
      ++lastSlot;
      *slots.At(lastSlot) = static_cast<int32_t>(v);
    }
  }
  return g;
}

int FONT::PlaceGlyph(int slot, GLYPH* glyph, int flags, int target) {
  (void)target;
  if (glyph == nullptr) return -1;
  // Bit 0x10 ignores the requested slot and lets AddGlyph choose.
  if ((flags & 0x10) != 0) return AddGlyph(glyph);
  if (GlyphCount() >= kMaxGlyphs) {
    delete glyph;
    Throw(kErrRange);
  }
  int index = -1;
  auto taken = [&](const char* name) { return name != nullptr && FindGlyphByName(name, &index, 1) != 0; };
  auto rename = [&](GLYPH* g, const std::string& name) {
    g->SetName(name.c_str(), 1);
    DiscardNameOrder();
  };
  if (codeMapKind == kCodeMapGlyphs) {
    slot = std::max(0, slot);
    // AddGlyph handles this kind without calling back here, so the two cannot loop.
    if (slot >= GlyphCount()) return AddGlyph(glyph);
    SetModified(1);
    DiscardNameOrder();
    // The incoming name and Unicode values are dropped in this kind; the glyph gets a default name
    // built from its position.
    rename(glyph, UniqueDefaultName(slot, 0));
    glyph->ClearUnicodes();
    if ((flags & 0x08) != 0) {
      DeleteGlyphRange(slot, slot);
      for (int g = 0; g < GlyphCount(); ++g) {
        // References at or above the position are raised by one before the insert, so they match
        // the numbering once the new glyph is in place.
        if (GLYPH* other = GetGlyph(g)) other->ShiftGlyphRefs(slot, 1);
      }
      glyphs.Insert(&glyph, slot);
    } else {
      const int n = AppendGlyph(glyph);
      // The new glyph is appended and then exchanged with the one at the position, so the
      // displaced glyph ends up last, at n.
      SwapGlyphs(slot, n);
      ++lastSlot;
      *slots.At(n) = n;
    }
    return slot;
  }
  SetModified(1);
  if (slot < 0) slot = lastSlot + 1;
  const bool unicode = IsUnicodeKind() != 0;
  const bool nameTaken = taken(glyph->GetName());
  const bool nameEncoded = encoding != nullptr && glyph->GetName() != nullptr && encoding->names.IndexOf(glyph->GetName()) >= 0;
  if (!unicode && (flags & 0x80) != 0) {
    // Values already in use are removed and free ones kept. The loop runs backwards so that a
    // removal does not shift entries still to be checked.
    for (int u = glyph->GetUnicodeCount() - 1; u >= 0; --u) {
      if (FindGlyphByUnicode(glyph->GetUnicode(u)) >= 0) glyph->RemoveUnicode(u);
    }
  } else {
    // Otherwise the glyph's own values are discarded, and new ones come from the slot or from the
    // final name.
    glyph->ClearUnicodes();
  }
  // The index the glyph will get from AppendGlyph at the end. Slots and map entries are written
  // with it in advance, so nothing may be appended in between.
  const int n = GlyphCount();
  const int old = slot <= lastSlot ? GlyphAtSlotIndex(slot) : -1;
  const int32_t v = slot <= lastSlot && slot < slots.Count() ? *slots.At(slot) : kEmpty;
  auto uniqueName = [&](GLYPH* g) { rename(g, MakeUniqueName(Empty(g->GetName()) ? UniqueDefaultName(n, 0).c_str() : g->GetName())); };
  // A slot beyond the end does not leave a gap: with lastSlot 9, a request for 20 lands in 10.
  if (slot > lastSlot) {
    if (nameTaken || nameEncoded || Empty(glyph->GetName())) uniqueName(glyph);
    ++lastSlot;
    *slots.At(lastSlot) = unicode ? PlaceholderOf(n) : n;
  } else if (old >= 0 && GetGlyph(old) != nullptr) {
    GLYPH* oldGlyph = GetGlyph(old);
    const bool coded = oldGlyph->GetUnicodeCount() > 0 || slot < encodedSlotCount;
    const bool isCode = v != kEmpty && v != -1 && !IsPlaceholderValue(v);
    if ((flags & 0x08) != 0) {
      // The slot's glyph is replaced in place.
      GlyphRemoved(old);
      RemoveGlyphRangeFromIndexList(old, old);
      const std::string name = oldGlyph->GetName() != nullptr ? oldGlyph->GetName() : "";
      oldGlyph->Assign(glyph);
      delete glyph;
      oldGlyph->SetName(name.c_str(), 1);
      DiscardNameOrder();
      if (!unicode) {
        oldGlyph->SetModified(1);
        AssignUnicodeFromName(oldGlyph);
      } else if (coded && isCode) {
        oldGlyph->ClearUnicodes();
        // The slot's code becomes the glyph's only Unicode value.
        oldGlyph->AddUnicode(static_cast<uint32_t>(v));
      }
      if (changeCallback != nullptr) {
        for (int g = 0; g < GlyphCount(); ++g) {
          const GLYPH* user = GetGlyph(g);
          // Glyphs that use the replaced one look different now, so each is reported too.
          if (user != nullptr && user->UsesGlyph(old)) changeCallback(0, this, reinterpret_cast<void*>(static_cast<intptr_t>(g)));
        }
      }
      return old;
    }
    // The name is copied first because the old glyph is renamed below. The newcomer takes the
    // slot's name and the displaced glyph gets a unique variant of it.
    const std::string oldName = oldGlyph->GetName() != nullptr ? oldGlyph->GetName() : "";
    rename(glyph, oldName);
    rename(oldGlyph, MakeUniqueName(oldName.c_str()));
    if (!unicode) {
      AssignUnicodeFromName(oldGlyph);
      *slots.At(slot) = n;
      ++lastSlot;
      *slots.At(lastSlot) = old;
    } else {
      // The code passes from the old glyph to the new one, and the old glyph stays reachable
      // through a placeholder at the end.
      const int i = oldGlyph->FindUnicode(static_cast<uint32_t>(v));
      if (i >= 0) oldGlyph->RemoveUnicode(i);
      ++lastSlot;
      *slots.At(lastSlot) = PlaceholderOf(old);
      if (coded && isCode) {
        glyph->AddUnicode(static_cast<uint32_t>(v));
        SetUnicodeGlyph(static_cast<uint32_t>(v), n);
      } else {
        *slots.At(slot) = PlaceholderOf(n);
      }
    }
  } else if (!unicode) {
    // An empty encoded slot gives the glyph the encoding's name, which overrides its own.
    if (slot < encodedSlotCount && encoding != nullptr && !Empty(encoding->NameAt(slot))) {
      rename(glyph, encoding->NameAt(slot));
    } else if (nameTaken || Empty(glyph->GetName())) {
      uniqueName(glyph);
    }
    *slots.At(slot) = n;
  } else {
    const int code = SlotToCode(slot);
    // A position without a code can only show the glyph through a placeholder.
    if (code == kEmpty || code == -1) {
      *slots.At(slot) = PlaceholderOf(n);
    } else {
      *slots.At(slot) = code;
      SetUnicodeGlyph(static_cast<uint32_t>(code), n);
      if (slot < encodedSlotCount) glyph->AddUnicode(static_cast<uint32_t>(code));
    }
    if (Empty(glyph->GetName()) || taken(glyph->GetName())) NameFromUnicodes(glyph, slot);
  }
  const int g = AppendGlyph(glyph);
  // This waits until all renaming is done, since the values are derived from the final name. Bit
  // 0x80 keeps the values filtered earlier instead.
  if (!unicode && (flags & 0x80) == 0) AssignUnicodeFromName(glyph);
  return g;
}

}  // namespace eng
