// Whole-font edits: removing a design axis, scaling to a new em, merging
// another font's glyphs and deleting glyphs by index or by code.  Each
// keeps kerning partners, components, the glyph index list and the maps in
// step and reports through the change notifications.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/weight_width.h"
#include "kip/engine/numeric.h"

namespace eng {

namespace {

// ScaleToEm requires both the old and the new em to lie within these bounds. That rules out a
// division by zero and keeps the scale factor between 1/1024 and 1024.
constexpr int kMinEm = 16;
constexpr int kMaxEm = 16384;

// One bit for each slot in 32-bit words: slot 37 is bit 5 of word 1. A null selection selects
// everything; otherwise the words must reach as far as the highest slot asked for.
bool Selected(const uint32_t* selection, int code) {
  return selection == nullptr || (selection[code / 32] >> (code % 32) & 1u) != 0;
}

int32_t Scaled(int32_t v, double f) { return RoundToInt(v * f); }
// Stops at the limits of int16_t instead of wrapping: 30000 scaled by 2 gives 32767.
int16_t Scaled16(int v, double f) {
  return static_cast<int16_t>(std::clamp(RoundToInt(v * f), -32768, 32767));
}

// Drops kerning pairs whose partner became -1 (both lists).
void DropDeadPairs(GLYPH* glyph) {
  glyph->DropKernIndex();
  while (glyph->FindKernPair(-1) >= 0) glyph->RemoveKernPair(-1);
  while (glyph->FindKernPair2(-1) >= 0) glyph->RemoveKernPair2(-1);
}

}  // namespace

// Fixes the font at one position on the axis: each pair of masters that differ along it is blended
// into one. The design must keep the axis until guides, glyphs and blend have been worked out with
// it, so it is removed near the end. Returns 0 without changes when there is no such axis.
int FONT::RemoveAxis(int axis, double position) {
  if (design->AxisCount() == 0 || axis < 0 || axis >= design->AxisCount()) return 0;
  int pairs[MMDESIGN::kMaxMasters][2];
  const int k = design->FindAxisPairs(axis, pairs);
  ClearAllModified();
  // At least one point, so that points - 1 stays a valid index.
  const int points = std::max(design->mapCount[axis], 1);
  const int first = static_cast<int>(design->designMap[axis][0].design);
  const int last = static_cast<int>(design->designMap[axis][points - 1].design);
  // Position 0 gives the first design value of the axis and 1 the last. From 200 to 900 at 0.5 the
  // result is 550, which a width axis names "Normal".
  const int v = first + RoundToInt((last - first) * position);
  const char* axisName = design->Axis(axis)->name;
  if (strcasecmp(axisName, "width") == 0) {
    AssignString(&info.widthName, v < 500 ? "Condensed" : (v <= 700 ? "Normal" : "Expanded"));
  } else if (strcasecmp(axisName, "weight") == 0) {
    const int i = WeightIndexForClass(v);
    AssignString(&info.weightName, WeightTableName(i));
    info.weightClass = WeightClassForIndex(i);
  }
  if (guides != nullptr) guides.reset(guides->MakeInterpolated(k, pairs, position));
  for (int g = 0; g < GlyphCount(); ++g) {
    GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) continue;
    if (glyph->maskShown) glyph->SwapAlternateOutline();
    std::unique_ptr<GLYPH> single(glyph->MakeInterpolated(k, pairs, position));
    // The result is copied into the existing glyph, so pointers to it stay good. If no blend could
    // be made, the glyph stays as it was.
    if (single != nullptr) glyph->Assign(single.get());
  }
  // The per-master values follow the masters that stay (those at 0).
  for (int j = 0; j < k; ++j) masters.Get(j) = masters.Get(pairs[j][0]);
  // Coordinates lose the removed axis; the other axes keep theirs.
  double d[4];
  // The blend is turned into design coordinates while the axis still exists, and back into weights
  // once it and its masters are gone, since weights belong to a particular set of masters.
  design->WeightsToDesign(info.blend, d);
  auto dropCoordinate = [axis](double* c) {
    // Later coordinates move down over the removed one: {300, 500, 12, 0} without axis 1 becomes
    // {300, 12, 0, 0}.
    for (int i = axis; i < 3; ++i) c[i] = c[i + 1];
    c[3] = 0;
  };
  dropCoordinate(d);
  for (INSTANCE& instance : instances) dropCoordinate(instance.coordinates);
  design->RemoveAxis(axis);
  design->DropMastersOnAxis(axis);
  design->DesignToWeights(d, &info.blend);
  std::erase_if(axisRecords, [axis](const std::array<uint8_t, 18>& r) { return r[0] == axis; });
  SetModified(1);
  return 1;
}

// Multiplies the font's lengths by new em over old em, and throws for a bad em before changing
// anything. From 1000 to 2048 the factor is 2.048, so an ascender of 750 becomes 1536.
void FONT::ScaleToEm(int newEm, int flags) {
  if (newEm < kMinEm || newEm > kMaxEm || info.unitsPerEm < kMinEm || info.unitsPerEm > kMaxEm) Throw(kErrRange);
  const double f = static_cast<double>(newEm) / info.unitsPerEm;
  for (int g = 0; g < GlyphCount(); ++g) {
    GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) continue;
    for (int m = 0; m < glyph->Masters(); ++m) glyph->Scale(m, f, f, IPOINT{}, flags);
  }
  info.underlinePosition = Scaled16(info.underlinePosition, f);
  info.underlineThickness = Scaled16(info.underlineThickness, f);
  // The count is held to the size of the array, so a count stored too large cannot lead past its
  // end. The sizes passed below have to match the arrays.
  auto scaleList = [f](int32_t* values, int count, int size) {
    for (int i = 0; i < std::clamp(count, 0, size); ++i) values[i] = Scaled(values[i], f);
  };
  for (int m = 0; m < MasterCount(); ++m) {
    MASTERINFO& mi = masters.Get(m);
    scaleList(mi.blueValues, info.blueValueCount, 14);
    scaleList(mi.otherBlues, info.otherBlueCount, 10);
    scaleList(mi.familyOtherBlues, info.familyOtherBlueCount, 10);
    scaleList(mi.familyBlues, info.familyBlueCount, 14);
    scaleList(mi.stemSnapH, info.stemSnapHCount, 12);
    scaleList(mi.stemSnapV, info.stemSnapVCount, 12);
    mi.ascender = Scaled(mi.ascender, f);
    mi.descender = Scaled(mi.descender, f);
    mi.capHeight = Scaled(mi.capHeight, f);
    mi.xHeight = Scaled(mi.xHeight, f);
    // Standard stems and the font box are lengths of the em too.
    mi.stdHW = Scaled(mi.stdHW, f);
    mi.stdVW = Scaled(mi.stdVW, f);
    // A box whose min.x exceeds its max.x is not scaled and keeps its values.
    if (mi.bbox.min.x <= mi.bbox.max.x) {
      mi.bbox.min.x = Scaled16(mi.bbox.min.x, f);
      mi.bbox.min.y = Scaled16(mi.bbox.min.y, f);
      mi.bbox.max.x = Scaled16(mi.bbox.max.x, f);
      mi.bbox.max.y = Scaled16(mi.bbox.max.y, f);
    }
  }
  for (DYNARRAY<TTSTEM>* stems : {&tt.stemsH, &tt.stemsV}) {
    for (TTSTEM& s : stems->Elements()) s.width = static_cast<uint16_t>(std::clamp(RoundToInt(s.width * f), 0, 65535));
  }
  for (DYNARRAY<ZONE>* zones : {&tt.topZones, &tt.bottomZones}) {
    for (ZONE& z : zones->Elements()) {
      z.hint.position = Scaled16(z.hint.position, f);
      z.hint.width = Scaled16(z.hint.width, f);
    }
  }
  info.unitsPerEm = static_cast<uint16_t>(newEm);
  SetModified(1);
}

// Flags: 0x01 adds everything without matching names or Unicode values; 0x02 colours the marks;
// 0x04 leaves out glyphs whose name exists here; 0x08 makes the incoming glyph give up its name
// and values on a clash, 0x10 the present one; 0x20 replaces the present glyph. With both 0x08 and
// 0x10 set, 0x08 decides.
void FONT::MergeGlyphsFrom(const FONT* other, int flags) {
  if (other == nullptr) return;
  // Both ems are tested before any glyph is added, as the scale factor divides by the other font's
  // em.
  if (other->info.unitsPerEm == 0 || info.unitsPerEm == 0) Throw(kErrRange);
  const bool match = (flags & 0x01) == 0;
  // This font's Unicode values: BMP value -> glyph + 1, the rest by value.
  std::vector<int32_t> bmp;
  std::unordered_map<uint32_t, int> high;
  if (match) {
    // Storing the index plus 1 lets 0 mean that no glyph has the value.
    bmp.assign(0x10000, 0);
    for (int g = 0; g < GlyphCount(); ++g) {
      const GLYPH* glyph = GetGlyph(g);
      for (int u = 0; glyph != nullptr && u < glyph->GetUnicodeCount(); ++u) {
        const uint32_t v = glyph->GetUnicode(u);
        if (v == 0xFFFF || v == 0xFFFFFFFFu) continue;
        if (v < 0x10000) {
          bmp[v] = g + 1;
        } else {
          high[v] = g;
        }
      }
    }
  }
  // Answers from the state before the merge: neither table is updated as glyphs come in, so
  // incoming glyphs are checked against this font's former values, not against each other's.
  auto holder = [&](uint32_t v) -> int {
    if (v < 0x10000) return bmp[v] - 1;
    const auto it = high.find(v);
    return it != high.end() ? it->second : -1;
  };
  // This font's names, first index of each (the scan answer), kept current.
  std::unordered_map<std::string, int> names;
  // Runs downward so that the lowest index is written last and answers for a repeated name.
  for (int g = GlyphCount() - 1; g >= 0; --g) {
    const GLYPH* glyph = GetGlyph(g);
    if (glyph != nullptr && glyph->GetName() != nullptr) names[glyph->GetName()] = g;
  }
  if ((flags & 0x02) != 0) {
    for (int g = 0; g < GlyphCount(); ++g) {
      if (GLYPH* glyph = GetGlyph(g)) glyph->mark = 0;
    }
  }
  // The map leads from the other font's indices to indices here, with -1 for glyphs not taken
  // over. References are converted in a second pass over touched, because a glyph may refer to one
  // that comes later.
  std::vector<int32_t> map(static_cast<size_t>(other->GlyphCount()), -1);
  std::vector<int> touched;
  for (int g = 0; g < other->GlyphCount(); ++g) {
    const GLYPH* source = other->GetGlyph(g);
    if (source == nullptr) continue;
    auto c = std::make_unique<GLYPH>(source);
    if ((flags & 0x02) != 0) c->mark = 80;
    int t = -1;
    if (match && c->GetName() != nullptr) {
      const auto it = names.find(c->GetName());
      if (it != names.end()) t = it->second;
    }
    bool replace = false;
    if (t >= 0) {
      // A glyph left out keeps -1 in the map, so references to it are not redirected to the glyph
      // of the same name here.
      if ((flags & 0x04) != 0) continue;
      GLYPH* target = GetGlyph(t);
      if ((flags & 0x02) != 0) target->mark = 170;
      if ((flags & 0x08) != 0) {
        c->SetName(MakeUniqueNameWith(c->GetName(), [&](const std::string& n) { return names.count(n) != 0; }).c_str(), 1);
      } else if ((flags & 0x10) != 0) {
        // The name is copied because SetName replaces it, while the lookup below still needs the
        // old one.
        const std::string former = target->GetName();
        target->SetName(MakeUniqueNameWith(former.c_str(), [&](const std::string& n) { return names.count(n) != 0; }).c_str(), 1);
        DiscardNameOrder();
        names.erase(former);
        names.emplace(target->GetName(), t);
        for (int h = t + 1; h < GlyphCount(); ++h) {  // a later glyph of that name now answers
          const GLYPH* later = GetGlyph(h);
          if (later != nullptr && later->GetName() != nullptr && former == later->GetName()) {
            names.emplace(former, h);
            break;
          }
        }
      }
      replace = (flags & 0x20) != 0;
    }
    if (match && !replace) {
      // u does not advance after a removal, since the next value then stands at the same place.
      for (int u = 0; u < c->GetUnicodeCount();) {
        const uint32_t v = c->GetUnicode(u);
        const int h = v == 0xFFFF || v == 0xFFFFFFFFu ? -1 : holder(v);
        if (h >= 0 && (flags & 0x08) != 0) {
          c->RemoveUnicode(u);
          continue;
        }
        if (h >= 0 && (flags & 0x10) != 0) {
          GLYPH* owner = GetGlyph(h);
          // The tables may still name a glyph that has already given up the value, so it is looked
          // up again before removal.
          const int i = owner->FindUnicode(v);
          if (i >= 0) owner->RemoveUnicode(i);
        }
        ++u;
      }
    }
    if (replace) {
      // Assigning into the present glyph keeps its index, so references to it within this font
      // still hold.
      GetGlyph(t)->Assign(c.get());
      map[static_cast<size_t>(g)] = t;
      touched.push_back(t);
    } else {
      // Tested before the release, so the copy is still owned here and is freed when this throws.
      if (GlyphCount() >= kMaxGlyphs) Throw(kErrRange);
      const int index = AppendGlyph(c.release());
      map[static_cast<size_t>(g)] = index;
      touched.push_back(index);
      const GLYPH* added = GetGlyph(index);
      // emplace leaves an existing entry alone, which keeps the first index as the answer for a
      // name.
      if (added->GetName() != nullptr) names.emplace(added->GetName(), index);
    }
  }
  const double f = static_cast<double>(info.unitsPerEm) / other->info.unitsPerEm;
  GLYPH* const* otherGlyphs = other->glyphs.Data();
  for (int index : touched) {
    GLYPH* glyph = GetGlyph(index);
    glyph->DropTrueTypeData();
    bool lost = false;
    if (glyph->components != nullptr) {
      for (const COMPONENT& comp : glyph->components->Elements()) {
        // A single component without a counterpart here is enough to have the glyph decomposed.
        if (comp.glyph < 0 || comp.glyph >= other->GlyphCount() || map[static_cast<size_t>(comp.glyph)] < 0) lost = true;
      }
    }
    // Decomposing must precede the remap: the components still carry the other font's indices and
    // are resolved in its glyph list. It must also precede the scaling, so that outlines taken
    // from there are scaled along.
    if (lost) glyph->DecomposeComponents(otherGlyphs, other->GlyphCount(), 7);
    glyph->RemapGlyphRefs(map.data(), static_cast<int32_t>(map.size()));
    DropDeadPairs(glyph);
    if (info.unitsPerEm != other->info.unitsPerEm) {
      glyph->ClearTrueTypeHints();
      for (int m = 0; m < glyph->Masters(); ++m) glyph->Scale(m, f, f, IPOINT{}, 0x5F);
    }
  }
  DiscardNameOrder();
  SetModified(1);
}

// Both ends are included. The code map is not touched, so callers adjust or rebuild it themselves.
// Bad bounds throw before any change.
void FONT::DeleteGlyphRange(int first, int last) {
  const int n = GlyphCount();
  if (first < 0 || first > last || last >= n) Throw(kErrRange);
  RemoveGlyphRangeFromIndexList(first, last);
  DiscardNameOrder();
  GLYPH* const* list = glyphs.Data();
  // The remaining glyphs are renumbered while the list is still complete, because GlyphsDeleted is
  // handed that list with the old count.
  for (int g = 0; g < n; ++g) {
    if (g >= first && g <= last) continue;
    GLYPH* glyph = GetGlyph(g);
    // Only glyphs that refer to others have anything to renumber.
    if (glyph != nullptr && (glyph->KernPairCount() > 0 || glyph->KernPairCount2() > 0 || glyph->components != nullptr)) {
      glyph->GlyphsDeleted(first, last, list, n, 2);
    }
  }
  for (int i = first; i <= last; ++i) {
    if (GLYPH* glyph = GetGlyph(i)) {
      // The removal is reported while the glyph still exists. Its entry becomes null after the
      // delete, so no dangling pointer stays in the list before it closes up.
      GlyphRemoved(i);
      delete glyph;
      *glyphs.At(i) = nullptr;
    }
  }
  glyphs.Delete(first, last - first + 1);
}

int FONT::DropNullGlyphs() {
  int found = 0;
  // Goes from the end, so a deletion does not shift the indices still to be visited.
  for (int i = GlyphCount() - 1; i >= 0; --i) {
    if (GetGlyph(i) != nullptr) continue;
    DeleteGlyphRange(i, i);
    found = 1;
  }
  return found;
}

// Flag 0x04 takes the slot's glyph as an old index and converts it through the index map, doing
// nothing if that glyph is already gone. Flag 0x80 leaves the code map as it is.
void FONT::DeleteGlyphAtCode(int slot, int flags) {
  int d = GlyphAtSlotIndex(slot);
  if (d < 0) return;
  if ((flags & 0x04) != 0 && IndexMapCount() > 0) {
    d = GetIndexMap(d);
    if (d < 0) return;
  }
  if (d >= GlyphCount()) return;
  DeleteGlyphRange(d, d);
  if ((flags & 0x80) == 0) RemoveGlyphFromCodeMap(d, flags);
}

void FONT::DeleteGlyphsAtCodes(int first, int last, const uint32_t* selection, int flags) {
  if (first < 0) Throw(kErrRange);
  if (first > last) return;
  if (codeMapKind == kCodeMapGlyphs) {
    // Slot = glyph index: mark, count, then delete at the current positions.
    SetModified(1);
    RebuildIndexMap();
    last = std::min(last, GlyphCount() - 1);
    std::vector<int> chosen;
    for (int i = first; i <= last; ++i) {
      if (!Selected(selection, i)) continue;
      MarkIndexMapDeleted(i);
      chosen.push_back(i);
    }
    int removed = 0;
    for (int i : chosen) {
      // Each deletion moves the later glyphs down by one. For chosen {2, 5}, index 2 goes first
      // and then index 4, where the old 5 now stands.
      DeleteGlyphRange(i - removed, i - removed);
      ++removed;
    }
    if (codeMapValid) BuildGlyphOrderCodeMap();
    return;
  }
  const bool unicode = IsUnicodeKind() != 0;
  SetModified(1);
  RebuildIndexMap();
  last = std::min(last, lastSlot);
  if (unicode) {
    // Deletions are entered in the index map before any happen, while slots still give old
    // indices. A glyph with two or more Unicode values is not marked, since a selected slot costs
    // it only one value.
    for (int i = first; i <= last; ++i) {
      if (!Selected(selection, i)) continue;
      const int g = GlyphAtSlotIndex(i);
      if (g < 0) continue;
      const GLYPH* glyph = GetGlyph(g);
      if (glyph == nullptr || glyph->GetUnicodeCount() < 2) MarkIndexMapDeleted(g);
    }
  }
  // i is where a slot stands now, s where it stood at the start, which is what the selection bits
  // count. With 256 encoded slots and 256 and 257 selected, deleting at 256 moves the next slot
  // there: i stays, s becomes 257 and last drops by one.
  int i = first;
  int s = first;
  while (i <= last) {
    const bool selected = Selected(selection, s);
    ++s;
    if (!selected) {
      ++i;
      continue;
    }
    if (unicode) {
      const bool after = i >= encodedSlotCount;
      if (DropSlotUnicode(i) == 1) {
        const int before = lastSlot;
        DeleteGlyphAtCode(i, flags);
        // The slot count is compared because with flag 0x80 the code map keeps the slot, and i
        // then has to move on.
        if (after && lastSlot < before) {
          --last;
        } else {
          ++i;
        }
      } else {
        if (i <= lastSlot) ClearUnicodeSlot(i, flags);
        if ((flags & 0x02) != 0 && after) {
          --last;
        } else {
          ++i;
        }
      }
      continue;
    }
    const int d = GlyphAtSlotIndex(i);
    int e = d;
    // With 0x80 the slots keep their old indices throughout the loop, so the index map must supply
    // the present one.
    if (d >= 0 && (flags & (0x04 | 0x80)) != 0 && IndexMapCount() > 0) e = GetIndexMap(d);
    if (d >= 0 && e >= 0 && e < GlyphCount()) {
      DeleteGlyphRange(e, e);
      if ((flags & 0x80) == 0) RemoveGlyphFromCodeMap(e, flags);
      MarkIndexMapDeleted(d);
      if (i >= encodedSlotCount) {
        --last;
      } else {
        ++i;
      }
    } else {
      ++i;
    }
  }
}

// Decides first which glyphs go, then renumbers and compacts once instead of for every glyph.
void FONT::DeleteCodedGlyphs(int first, int last, const uint32_t* selection) {
  if (first < 0) Throw(kErrRange);
  SetModified(1);
  DiscardNameOrder();
  const int n = GlyphCount();
  const bool unicode = IsUnicodeKind() != 0;
  // Counts how many selected slots it takes to delete a glyph: one, or one for each Unicode value
  // under the Unicode kinds. With two values, one selected slot leaves a count of 1 and the glyph
  // stays; selecting both deletes it.
  std::vector<int> uses(static_cast<size_t>(n), 1);
  for (int g = 0; g < n; ++g) {
    const GLYPH* glyph = GetGlyph(g);
    if (unicode && glyph != nullptr) uses[static_cast<size_t>(g)] = std::max(1, glyph->GetUnicodeCount());
  }
  last = std::min(last, lastSlot);
  for (int a = first; a <= last; ++a) {
    if (!Selected(selection, a)) continue;
    const int g = GlyphAtSlotIndex(a);
    GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) continue;
    // The last value is not removed singly, because the whole glyph then goes.
    if (unicode && uses[static_cast<size_t>(g)] > 1 && glyph->GetUnicodeCount() > 0) {
      const int i = glyph->FindUnicode(static_cast<uint32_t>(*slots.At(a)));
      glyph->RemoveUnicode(i >= 0 ? i : 0);
    }
    --uses[static_cast<size_t>(g)];
  }
  indexMap.assign(static_cast<size_t>(n), -1);
  int next = 0;
  // Survivors are numbered without gaps in their old order. Uses of {1, 0, 1} give {0, -1, 1}.
  for (int g = 0; g < n; ++g) {
    if (GetGlyph(g) != nullptr && uses[static_cast<size_t>(g)] > 0) indexMap[static_cast<size_t>(g)] = next++;
  }
  // The table is one-to-one by construction: each glyph renumbers through
  // it unchecked.
  GLYPH* const* list = glyphs.Data();
  // References are renumbered before any glyph is freed, as the complete old list is passed along.
  for (int g = 0; g < n; ++g) {
    GLYPH* glyph = GetGlyph(g);
    if (glyph != nullptr && indexMap[static_cast<size_t>(g)] >= 0) {
      glyph->GlyphsRenumberedTrusted(indexMap.data(), n, list, n, 2);
    }
  }
  RemapGlyphIndexList(indexMap.data(), n);
  int out = 0;
  // Writing in place works because out never passes g.
  for (int g = 0; g < n; ++g) {
    GLYPH* glyph = GetGlyph(g);
    if (indexMap[static_cast<size_t>(g)] < 0) {
      delete glyph;
      continue;
    }
    *glyphs.At(out++) = glyph;
  }
  glyphs.SetCount(out);
  std::vector<int32_t> table = indexMap;
  GlyphsRenumbered(table.data());
  // Deleted glyphs are reported here as well, as moves to -1.
  for (int j = 0; j < n; ++j) {
    if (table[static_cast<size_t>(j)] != j) GlyphMoved(j, table[static_cast<size_t>(j)]);
  }
  ClearIndexMap();
  // The slots named glyphs by their old indices: place the glyphs afresh.
  if (codeMapValid) RebuildCodeMap();
}

}  // namespace eng
