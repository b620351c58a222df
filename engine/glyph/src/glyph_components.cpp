// Adding components, and keeping kerning partners and components valid when
// glyphs are deleted from the font or renumbered.
#include <algorithm>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/glyph.h"
#include "kip/engine/numeric.h"
#include "kip/engine/view_transform.h"

namespace eng {
namespace {

// Nesting followed at most this deep when looking for a way back.
constexpr int kMaxComponentDepth = 64;

// 1 when the components of `from` (followed through the list) reach `target`.
bool Reaches(const GLYPH* from, const GLYPH* target, GLYPH* const* glyphs, int glyphCount, int depth,
             std::vector<const GLYPH*>* seen) {
  // Tested first, so a glyph counts as reaching itself, which keeps it from becoming its own
  // component.
  if (from == target) return true;
  if (from == nullptr || from->components == nullptr) return false;
  if (depth > kMaxComponentDepth) return true;  // too deep to be sound: treated as leading back
  // A glyph met before has been explored or is being explored further up, so walking it again adds
  // nothing. This also ends loops that do not contain target.
  if (std::find(seen->begin(), seen->end(), from) != seen->end()) return false;
  seen->push_back(from);
  for (int i = 0; i < from->components->Count(); ++i) {
    const int32_t g = static_cast<const COMPONENTLIST*>(from->components)->At(i)->glyph;
    // References outside the list are passed over; an empty slot is caught by the null test in the
    // next call.
    if (g < 0 || g >= glyphCount) continue;
    if (Reaches(glyphs[g], target, glyphs, glyphCount, depth + 1, seen)) return true;
  }
  return false;
}

}  // namespace

// The refusals come before the first change, so a result of 0 leaves the glyph as it was. Flag 2
// only asks whether the component could be added. Flag 4 also calls CopyWidths, which does nothing
// unless the master counts are equal.
int GLYPH::AddComponent(const GLYPHOPTIONS* options, int32_t index, GLYPH* const* glyphs, int glyphCount,
                        const SPOINT* offsets, int flags) {
  if (glyphs == nullptr || index < 0 || index >= glyphCount || glyphs[index] == nullptr) return 0;
  const GLYPH* other = glyphs[index];
  const bool composite = other->components != nullptr && other->components->Count() > 0;
  if (other->Count() > 0 && composite) return 0;
  std::vector<const GLYPH*> seen;
  if (Reaches(other, this, glyphs, glyphCount, 0, &seen)) return 0;
  if (flags & 2) return 1;
  const int mc = Masters();
  SPOINT offset[kMaxMasters];
  for (int m = 0; m < mc && offsets != nullptr; ++m) offset[m] = offsets[m];
  if (options != nullptr && offsets != nullptr) {
    // offsets[0] is a view point: the component is centred on it.
    const SPOINT at = options->transform != nullptr ? options->transform->UnmapPoint(offsets[0]) : offsets[0];
    for (int m = 0; m < mc; ++m) {
      SRECT box;
      // A glyph with fewer masters lends its last one to the rest: if it has 2, m = 3 measures
      // master 1.
      other->GetExactBounds(std::min(m, other->Masters() - 1), &box, glyphs, glyphCount, 0.0, 1);
      if (box.IsEmpty()) {
        offset[m] = at;
        continue;
      }
      const int cx = RoundToInt((box.min.x + box.max.x) / 2.0);
      const int cy = RoundToInt((box.min.y + box.max.y) / 2.0);
      // A point (300, 200) and a box from (0, 0) to (400, 600) give (100, -100), which moves the
      // box centre (200, 300) onto the point.
      offset[m] = SPOINT(at.x - cx, at.y - cy);
    }
  }
  if (components == nullptr) components = new COMPONENTLIST();
  if (!composite) {
    COMPONENT c;
    for (int m = 0; m < mc; ++m) c.offset[m] = offset[m];
    c.glyph = index;
    components->Append(&c);
  } else {
    // Copies the entries of a composite instead of referring to it, so this glyph points at the
    // parts directly. Offsets add up: a part at (50, 0) placed at (100, 20) ends at (150, 20).
    for (int i = 0; i < other->components->Count(); ++i) {
      COMPONENT c = *static_cast<const COMPONENTLIST*>(other->components)->At(i);
      for (int m = 0; m < mc; ++m) c.offset[m] = SPOINT(c.offset[m].x + offset[m].x, c.offset[m].y + offset[m].y);
      components->Append(&c);
    }
  }
  if (flags & 4) CopyWidths(other);
  return 1;
}

int GLYPH::GlyphsRenumbered(const int32_t* table, int32_t tableSize, GLYPH* const* glyphs, int glyphCount,
                            int flags) {
  if (table == nullptr || tableSize < glyphCount || tableSize < 0) Throw(kErrRange);
  {
    // Two old glyphs must not land on one new index, and sorting makes equal targets neighbours.
    // {0, -1, 1} passes, with glyph 1 deleted; {0, 1, 1} throws, before a reference has been
    // changed.
    std::vector<int32_t> targets;
    for (int32_t i = 0; i < tableSize; ++i) {
      if (table[i] >= 0) targets.push_back(table[i]);
    }
    std::sort(targets.begin(), targets.end());
    if (std::adjacent_find(targets.begin(), targets.end()) != targets.end()) Throw(kErrRange);
  }
  return GlyphsRenumberedTrusted(table, tableSize, glyphs, glyphCount, flags);
}

int GLYPH::GlyphsRenumberedTrusted(const int32_t* table, int32_t tableSize, GLYPH* const* glyphs, int glyphCount,
                                   int flags) {
  if (table == nullptr || tableSize < 0) Throw(kErrRange);
  // An index outside the table is taken as deleted. Repeated targets are not looked for here, so
  // the caller must have made sure they are distinct.
  return RenumberRefs([&](int32_t ref) { return ref >= 0 && ref < tableSize ? table[ref] : -1; }, glyphs, glyphCount,
                      flags);
}

// Applies the map to to kerning partners and components, a negative result meaning deleted, and
// returns 1 if a reference was dropped. Flag 1 leaves surviving indices as they are, but together
// with flag 2 components are renumbered all the same.
template <typename To>
int GLYPH::RenumberRefs(const To& to, GLYPH* const* glyphs, int glyphCount, int flags) {
  int answer = 0;
  // Kerning partners.
  DropKernIndex();
  for (int list = 0; list < 2; ++list) {
    DYNARRAY<int32_t>& partners = Partners(list);
    // Runs backwards, because removing entry p moves only later ones, which have been handled
    // already.
    for (int p = partners.Count() - 1; p >= 0; --p) {
      const int32_t n = to(*partners.At(p));
      if (n < 0) {
        RemoveKernAt(list, p);
        answer = 1;
      } else if (!(flags & 1)) {
        *partners.At(p) = n;
      }
    }
  }
  // Components: those of deleted glyphs go (into the outline with flag 2).
  const bool decompose = (flags & 2) != 0;
  // i moves on only past a survivor, as a removal brings the next entry to i. Indices keep their
  // old numbers throughout this loop, since DecomposeComponent is still given the glyph list they
  // refer to; renumbering waits for the last loop.
  for (int i = 0; components != nullptr && i < components->Count();) {
    if (to(components->At(i)->glyph) >= 0) {
      ++i;
      continue;
    }
    answer = 1;
    if (decompose && glyphs != nullptr) {
      const int before = components->Count();
      DecomposeComponent(i, glyphs, glyphCount);
      // If decomposing left the count unchanged, the entry is deleted here, or the loop could stay
      // on it forever.
      if (components != nullptr && components->Count() == before) components->Delete(i);
      continue;
    }
    components->Delete(i);
  }
  if (components != nullptr && components->Count() == 0) {
    delete components;
    components = nullptr;
  }
  if (components != nullptr && (decompose || !(flags & 1))) {
    for (int i = 0; i < components->Count(); ++i) components->At(i)->glyph = to(components->At(i)->glyph);
  }
  return answer;
}

int GLYPH::GlyphsDeleted(int32_t first, int32_t last, GLYPH* const* glyphs, int glyphCount, int flags) {
  if (first > last || first < 0 || last >= glyphCount) Throw(kErrRange);
  // The range map computed per reference: no table to build and check.
  const int32_t c = last - first + 1;
  return RenumberRefs(
      [&](int32_t ref) -> int32_t {
        if (ref < 0 || ref >= glyphCount) return -1;
        // Deleting 3 to 5 gives c = 3: reference 2 stays 2, 4 becomes -1 and 7 becomes 4.
        return ref < first ? ref : ref <= last ? -1 : ref - c;
      },
      glyphs, glyphCount, flags);
}

}  // namespace eng
