// The source's own GSUB, GPOS and GDEF an editor font keeps when the
// layout model could not hold some of its lookups (the import names them
// "# not kept: ..." in the layout prolog) or its feature parameters:
// generation carries these
// tables, renumbered for the generated glyph order, in place of the
// feature text.  Kept in the font's kept-table store under the private tag
// "kipR" (documents keep it through a save), with the source's glyph names
// in its glyph order: the names tie the source's glyph ids to the glyphs
// generated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

struct SourceLayout {
  std::vector<uint8_t> gsub, gpos, gdef;
  // Tables the editor does not model, kept whatever the layout: generation
  // carries the MATH renumbered and the gasp as it was.
  std::vector<uint8_t> math, gasp;
  std::vector<std::string> glyphNames;  // by source glyph id
  bool HasTables() const { return !gsub.empty() || !gpos.empty(); }
  bool HasOtherTables() const { return !math.empty() || !gasp.empty(); }
};

constexpr uint32_t kSourceLayoutTag = 0x6B697052u;  // 'kipR'

// The record: "KSL1", then entries {kind 'S' (GSUB), 'P' (GPOS), 'D'
// (GDEF), 'M' (MATH), 'G' (gasp) or 'N' (one glyph name, in glyph order),
// a 32-bit big-endian
// length, the bytes}.
std::vector<uint8_t> EncodeSourceLayout(const SourceLayout& layout);
// False (and *out empty) for bytes that are not a whole record.
bool DecodeSourceLayout(const uint8_t* data, size_t size, SourceLayout* out);

// The font's record (false when it keeps none) and its store; an empty
// layout (no names, no tables) removes the record.
bool FontSourceLayout(Obj font, SourceLayout* out);
void FontSetSourceLayout(Obj font, const SourceLayout& layout);

// Whether a layout prolog names lookups the layout model does not keep.
bool LayoutPrologNamesLostLookups(const std::string& prolog);
// Whether a GSUB or GPOS gives a feature parameters ('size', the names of
// stylistic sets and character variants), which the layout model does not
// keep either.  Bytes that do not read answer false.
bool LayoutHasFeatureParameters(const std::vector<uint8_t>& table);

}  // namespace kip
