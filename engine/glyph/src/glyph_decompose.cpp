// Decomposition: components turned into outline nodes, their stems, links
// and visual programs merged into the composite.
#include <memory>

#include "kip/engine/glyph.h"
#include "kip/engine/hint_records.h"
#include "kip/engine/memory.h"
#include "kip/engine/numeric.h"

#include "glyph_internal.h"

namespace eng {

namespace {

// The glyphs being decomposed, innermost last: a component naming one of
// them would loop.
struct GlyphChain {
  const GLYPH* glyph;
  const GlyphChain* up;
  // The outermost link has depth 0 and each nested one is one deeper than the link above it, which
  // is what the kMaxNesting test counts.
  int depth;
};

// Ends nesting that repeats no glyph but runs very deep: a component that would sit at depth 16 is
// refused, so recursion stays bounded.
constexpr int kMaxNesting = 16;

// Compares glyph pointers from the innermost link outwards. A null chain contains nothing, so a
// build started without one accepts its first glyph.
bool InChain(const GlyphChain* chain, const GLYPH* g) {
  for (; chain != nullptr; chain = chain->up) {
    if (chain->glyph == g) return true;
  }
  return false;
}

// The scaled value is rounded before the offset is added, so the offset itself is never scaled.
// With offset 10, v 100 and scale 0.5 the result is 60. The sum is formed in 64 bits and then
// brought to 16 bits by Wrap16.
int16_t ScaleCoord(int offset, int v, double scale) { return Wrap16(offset + static_cast<int64_t>(RoundToInt(v * scale))); }

// Each row is an array with one HINT per master. Horizontal stems are measured along y and
// vertical ones along x, hence the choice of offset and scale.
void ScaleStems(DYNARRAY<HINT>* rows, int masters, const COMPONENT& c, bool horizontal) {
  for (int i = 0; i < rows->Count(); ++i) {
    HINT* row = rows->At(i);
    for (int m = 0; m < masters && m < kMaxMasters; ++m) {
      const int offset = horizontal ? c.offset[m].y : c.offset[m].x;
      const double scale = c.scale[m][horizontal ? 1 : 0];
      const int16_t p = ScaleCoord(offset, row[m].position, scale);
      // The far edge is placed like a point and the width taken as the difference, so both edges
      // round the way outline points do. For position 1, width 3, scale 0.4 and offset 0 the edges
      // become 0 and 2, giving width 2, where scaling the width alone would give 1. It must be
      // computed before position is overwritten.
      const int16_t end = ScaleCoord(offset, row[m].position + row[m].width, scale);
      row[m].position = p;
      row[m].width = Wrap16(end - p);
    }
  }
}

// Appends the nodes of `built` to `into` and, with mergeHints, its stems
// and links at the node count `into` had before.
void AppendBuilt(GLYPH* into, GLYPH* built, bool mergeHints) {
  // Taken before the nodes go in, because it is the index the first appended node will get and the
  // base passed on with the hints.
  const int before = into->Count();
  into->AppendNodes(built, 0, built->Count());
  if (mergeHints && built->hints != nullptr &&
      built->HasParts(kPartHorizontalStems | kPartVerticalStems | kPartHorizontalLinks | kPartVerticalLinks)) {
    if (into->hints == nullptr) into->hints = new GLYPHHINTS(into->Masters());
    into->hints->Append(*built->hints, before);
  }
}

// A component's outline and stems put where the component places them: every
// point of every master scaled and moved, nodes walked in buffer order.
void PlaceComponent(CONTOUR* outline, GLYPHHINTS* hints, const COMPONENT& c) {
  const int masters = outline->Masters();
  NODE* node = outline->Count() > 0 ? outline->GetNode(0) : nullptr;
  const uint8_t* end = outline->Buffer() + outline->Used();
  // Nodes are stepped through with Next, which needs the master count, and the walk stops at the
  // node count or the end of the used buffer, whichever comes first.
  for (int i = 0; i < outline->Count() && node != nullptr && reinterpret_cast<const uint8_t*>(node) < end;
       ++i, node = node->Next(masters)) {
    for (int k = 0; k < node->PointCount(); ++k) {
      for (int m = 0; m < masters; ++m) {
        SPOINT* p = node->PointAt(masters, m, k);
        *p = SPOINT(ScaleCoord(c.offset[m].x, p->x, c.scale[m][0]), ScaleCoord(c.offset[m].y, p->y, c.scale[m][1]));
      }
    }
  }
  if (hints != nullptr) {
    ScaleStems(&hints->Horizontal(), hints->Masters(), c, true);
    ScaleStems(&hints->Vertical(), hints->Masters(), c, false);
  }
}

// Declared ahead because FlattenNested and BuildComponent call each other.
GLYPH* BuildComponent(const COMPONENT& c, GLYPH* const* glyphs, int glyphCount, const GlyphChain* chain);

// The nested components of a built copy into its own outline.
void FlattenNested(GLYPH* copy, GLYPH* const* glyphs, int glyphCount, const GlyphChain* chain) {
  if (copy->components == nullptr) return;
  for (int i = 0; i < copy->components->Count(); ++i) {
    // The inner glyph comes back already placed in the copy's coordinates, so its nodes can be
    // appended as they are. One that cannot be built is skipped and its siblings are still merged.
    std::unique_ptr<GLYPH> inner(BuildComponent(*copy->components->At(i), glyphs, glyphCount, chain));
    if (inner != nullptr) AppendBuilt(copy, inner.get(), true);
  }
  delete copy->components;
  copy->components = nullptr;
}

// The caller owns the returned glyph. The result is null for a missing glyph list, an index out of
// range, an empty slot, a glyph already in the chain or too deep a nesting.
GLYPH* BuildComponent(const COMPONENT& c, GLYPH* const* glyphs, int glyphCount, const GlyphChain* chain) {
  if (glyphs == nullptr || c.glyph < 0 || c.glyph >= glyphCount || glyphs[c.glyph] == nullptr) return nullptr;
  const GLYPH* source = glyphs[c.glyph];
  const int depth = chain != nullptr ? chain->depth + 1 : 0;
  if (InChain(chain, source) || depth >= kMaxNesting) return nullptr;
  auto copy = std::make_unique<GLYPH>(source);
  if (copy->maskShown) {
    // The copy is switched back to its own outline, held in the mask while the mask is shown, so
    // that this outline is what gets placed.
    if (copy->mask != nullptr) copy->Adopt(copy->mask);
    delete copy->mask;
    copy->mask = nullptr;
    copy->maskShown = 0;
  }
  // The link lives on this stack frame and is valid only during the nested calls that receive it.
  const GlyphChain link{source, chain, depth};
  FlattenNested(copy.get(), glyphs, glyphCount, &link);
  // Placing comes after flattening so that nested nodes get both transforms. A nested x of 50 with
  // inner offset 10 becomes 60, and an outer scale of 0.5 with offset 20 then makes it 50.
  PlaceComponent(copy.get(), copy->hints, c);
  return copy.release();
}

// What decomposing merges of BuildComponent's glyph, without its other
// parts: the same nodes, and a copy of its hints scaled the same way.
struct ComponentToMerge {
  explicit ComponentToMerge(int masters) : nodes(masters) {}
  CONTOUR nodes;
  std::unique_ptr<GLYPHHINTS> hints;
  // AppendBuilt's test of the built glyph: stems or links to merge.
  bool HasStemsOrLinks() const {
    if (hints == nullptr) return false;
    return hints->Horizontal().Count() > 0 || hints->Vertical().Count() > 0 ||
           (hints->HorizontalLinks() != nullptr && hints->HorizontalLinks()->Count() > 0) ||
           (hints->VerticalLinks() != nullptr && hints->VerticalLinks()->Count() > 0);
  }
};

// AppendBuilt for a component built so.
void AppendBuiltToMerge(GLYPH* into, const ComponentToMerge& built, bool mergeHints) {
  const int before = into->Count();
  into->AppendNodes(&built.nodes, 0, built.nodes.Count());
  if (mergeHints && built.HasStemsOrLinks()) {
    if (into->hints == nullptr) into->hints = new GLYPHHINTS(into->Masters());
    into->hints->Append(*built.hints, before);
  }
}

// Follows the same checks and the same order as BuildComponent, flattening first and placing last;
// a change to one has to be made in the other to keep their nodes equal.
std::unique_ptr<ComponentToMerge> BuildComponentToMerge(const COMPONENT& c, GLYPH* const* glyphs, int glyphCount,
                                                        const GlyphChain* chain) {
  if (glyphs == nullptr || c.glyph < 0 || c.glyph >= glyphCount || glyphs[c.glyph] == nullptr) return nullptr;
  const GLYPH* source = glyphs[c.glyph];
  const int depth = chain != nullptr ? chain->depth + 1 : 0;
  if (InChain(chain, source) || depth >= kMaxNesting) return nullptr;
  auto built = std::make_unique<ComponentToMerge>(source->Masters());
  if (source->hints != nullptr) {
    // A private copy, since PlaceComponent rescales stems in place and the source glyph must stay
    // unchanged.
    built->hints = std::make_unique<GLYPHHINTS>(source->Masters());
    built->hints->Assign(source->hints);
  }
  // A shown mask holds the glyph's own outline.
  CONTOUR* copy = &built->nodes;
  copy->CopyFrom(source->maskShown && source->mask != nullptr ? source->mask : source);
  if (source->components != nullptr) {
    const GlyphChain link{source, chain, depth};
    for (int i = 0; i < source->components->Count(); ++i) {
      std::unique_ptr<ComponentToMerge> inner =
          BuildComponentToMerge(*source->components->At(i), glyphs, glyphCount, &link);
      if (inner == nullptr) continue;
      const int before = copy->Count();
      copy->AppendNodes(&inner->nodes, 0, inner->nodes.Count());
      if (inner->HasStemsOrLinks()) {
        // The source may have no hints of its own while a nested component does.
        if (built->hints == nullptr) built->hints = std::make_unique<GLYPHHINTS>(copy->Masters());
        built->hints->Append(*inner->hints, before);
      }
    }
  }
  PlaceComponent(copy, built->hints.get(), c);
  return built;
}

// The outline alone of what BuildComponent builds: the same nodes in the
// same order and places, without the copy's hints, names and other parts.
std::unique_ptr<CONTOUR> BuildComponentNodes(const COMPONENT& c, GLYPH* const* glyphs, int glyphCount,
                                             const GlyphChain* chain) {
  if (glyphs == nullptr || c.glyph < 0 || c.glyph >= glyphCount || glyphs[c.glyph] == nullptr) return nullptr;
  const GLYPH* source = glyphs[c.glyph];
  const int depth = chain != nullptr ? chain->depth + 1 : 0;
  if (InChain(chain, source) || depth >= kMaxNesting) return nullptr;
  // A shown mask holds the glyph's own outline.
  const CONTOUR* outline = source->maskShown && source->mask != nullptr ? source->mask : source;
  auto copy = std::make_unique<CONTOUR>(outline->Masters());
  copy->CONTOUR::CopyFrom(outline);
  if (source->components != nullptr) {
    const GlyphChain link{source, chain, depth};
    for (int i = 0; i < source->components->Count(); ++i) {
      std::unique_ptr<CONTOUR> inner = BuildComponentNodes(*source->components->At(i), glyphs, glyphCount, &link);
      if (inner != nullptr) copy->AppendNodes(inner.get(), 0, inner->Count());
    }
  }
  // The same walk and arithmetic as PlaceComponent, on points only; both must round alike for the
  // nodes to match.
  const int masters = copy->Masters();
  NODE* node = copy->Count() > 0 ? copy->GetNode(0) : nullptr;
  const uint8_t* end = copy->Buffer() + copy->Used();
  for (int i = 0; i < copy->Count() && node != nullptr && reinterpret_cast<const uint8_t*>(node) < end;
       ++i, node = node->Next(masters)) {
    for (int k = 0; k < node->PointCount(); ++k) {
      for (int m = 0; m < masters; ++m) {
        SPOINT* p = node->PointAt(masters, m, k);
        *p = SPOINT(ScaleCoord(c.offset[m].x, p->x, c.scale[m][0]), ScaleCoord(c.offset[m].y, p->y, c.scale[m][1]));
      }
    }
  }
  return copy;
}

// Every point index of a command that equals `from` becomes `to`.
void RenameCommandPoint(TTH_BASIC_INTERPRETER* interpreter, int32_t from, int32_t to) {
  for (int i = 0; i < interpreter->commands.Count(); ++i) {
    TTH_COMMAND* c = *interpreter->commands.At(i);
    // The second bound keeps the index within the first six points whatever pointCount says.
    for (int k = 0; k < c->pointCount && k < 6; ++k) {
      if (c->points[k] == from) c->points[k] = to;
    }
  }
}

}  // namespace

// Starts with no chain, so the component's own glyph is at depth 0. The caller must delete the
// result.
GLYPH* COMPONENT::MakeGlyph(GLYPH* const* glyphs, int glyphCount) const {
  return BuildComponent(*this, glyphs, glyphCount, nullptr);
}

std::unique_ptr<CONTOUR> BuiltComponentOutline(const COMPONENT& component, GLYPH* const* glyphs, int glyphCount) {
  return BuildComponentNodes(component, glyphs, glyphCount, nullptr);
}

// Flag 1 removes the component list afterwards, flag 2 merges the components' programs, and flag 4
// merges their stems and links.
void GLYPH::DecomposeComponents(GLYPH* const* glyphs, int glyphCount, int flags) {
  if (components == nullptr || glyphs == nullptr) return;
  DropTrueTypeData();
  TTH_BASIC_INTERPRETER interpreter;
  int32_t o = 0;
  // Recorded before the loop, because Count() grows as soon as the first component is appended.
  const bool ownNodes = Count() > 0;
  // Puts this glyph in the chain, so a component that leads back to it is refused instead of
  // recursing.
  const GlyphChain self{this, nullptr, 0};
  for (int i = 0; i < components->Count(); ++i) {
    const COMPONENT c = *components->At(i);
    if (c.glyph < 0) continue;
    if ((flags & 2) && !ownNodes && c.scale[0][0] == 1.0 && c.scale[0][1] == 1.0) {
      if (c.glyph >= glyphCount) continue;
      const GLYPH* ref = glyphs[c.glyph];
      if (ref != nullptr) {
        if (ref->ttProgram != nullptr) interpreter.LoadProgram(ref->ttProgram, ref->ttProgramSize, o);
        o += ref->Count();
      }
      // The two indices just past the nodes loaded so far are phantom points, and the next
      // component's nodes would reuse those numbers. They are parked as -1 and -2 until the final
      // count is known. With components of 10 and 8 nodes, 10 and 11 are parked first, then 18 and
      // 19.
      RenameCommandPoint(&interpreter, o, -1);
      RenameCommandPoint(&interpreter, o + 1, -2);
    }
    std::unique_ptr<ComponentToMerge> built = BuildComponentToMerge(c, glyphs, glyphCount, &self);
    if (built != nullptr) AppendBuiltToMerge(this, *built, (flags & 4) != 0);
  }
  if (flags & 1) {
    delete components;
    components = nullptr;
  }
  if ((flags & 2) == 0) {
    DropTrueTypeProgram();
    return;
  }
  // All nodes are in place now, so the parked phantom points get the two indices after the last
  // node. This runs before the glyph's own program is loaded, so its commands are not renamed
  // here.
  RenameCommandPoint(&interpreter, -1, Count());
  RenameCommandPoint(&interpreter, -2, Count() + 1);
  if (ttProgram != nullptr) interpreter.LoadProgram(ttProgram, ttProgramSize, 0);
  if (maskShown) return;
  int32_t length = 0;
  // The merged program is saved before the former one is dropped, and the glyph then takes over
  // the new buffer.
  uint8_t* merged = interpreter.SaveProgram(&length);
  DropTrueTypeProgram();
  ttProgram = merged;
  ttProgramSize = length;
}

// Takes one component, always with its stems and links. The component is removed from the list
// even when nothing could be built from it.
void GLYPH::DecomposeComponent(int i, GLYPH* const* glyphs, int glyphCount) {
  if (components == nullptr || i < 0 || i >= components->Count() || glyphs == nullptr) return;
  ClearTrueTypeHints();
  const GlyphChain self{this, nullptr, 0};
  // Built before the list entry is deleted, since the component is read by reference.
  std::unique_ptr<ComponentToMerge> built = BuildComponentToMerge(*components->At(i), glyphs, glyphCount, &self);
  if (built != nullptr) AppendBuiltToMerge(this, *built, true);
  components->Delete(i);
  // An emptied list is replaced by null, the state that the null tests here treat as having no
  // components.
  if (components->Count() == 0) {
    delete components;
    components = nullptr;
  }
}

}  // namespace eng
