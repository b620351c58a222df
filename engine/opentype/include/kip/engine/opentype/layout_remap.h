// A font's own GSUB, GPOS and GDEF carried into a font of another glyph
// order: every glyph id is renumbered in place, the tables keep their
// layout byte for byte otherwise.  Used where the layout model cannot hold
// a font's lookups (mark-to-mark, mark-to-ligature, class and glyph chains
// of contextual lookups...) and generation writes the source's tables.
//
// In-place renumbering keeps every offset, so it needs the new order to
// keep the relative order of the glyphs a lookup names (sorted coverages,
// pair sets and ranges stay sorted) and each range's glyphs side by side.
// A lookup that names a glyph the output lacks, or whose glyphs the new
// order does not keep in order, is emptied (no subtables; its index stays,
// so contextual lookups still call the right ones) and named in the notes.
// Hostile bytes: every offset and count is checked; a lookup that cannot be
// read is emptied, a table whose header cannot be read is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eng {

struct LayoutRemapResult {
  // The renumbered tables (empty: none given, or refused).
  std::vector<uint8_t> gsub, gpos, gdef;
  // One line per lookup emptied ("GPOS lookup 6 (mark-to-mark) names a
  // glyph the output lacks: left out") and per table refused.
  std::vector<std::string> notes;
  // False when a table given could not be carried at all (its header, or
  // GDEF's glyph classes, could not be renumbered): the caller keeps none.
  bool ok = true;
  int32_t lookupsKept = 0, lookupsEmptied = 0;
  // The longest glyph context of the lookups kept (OS/2 usMaxContext):
  // 1 for single, multiple and alternate substitutions and single
  // positioning, 2 for pairs and attachments, a ligature's components, a
  // context's input (and look-ahead in chains; 1 + look-ahead for reverse
  // chaining).
  int32_t maxContext = 0;
};

// newGlyph[old id] is the id in the output, or -1 for a glyph the output
// lacks; ids past the vector are lacking too.  Empty tables stay empty.
LayoutRemapResult RemapLayoutTables(const std::vector<uint8_t>& gsub, const std::vector<uint8_t>& gpos,
                                    const std::vector<uint8_t>& gdef, const std::vector<int32_t>& newGlyph);

// A font's MATH table renumbered the same way (its coverages and the glyphs
// of its variants and assemblies): false, with why it cannot be carried
// ("its variants names a glyph the output lacks"), when a glyph it names is
// lacking or out of order, or the bytes do not read.
bool RemapMathTable(const std::vector<uint8_t>& math, const std::vector<int32_t>& newGlyph, std::vector<uint8_t>* out,
                    std::string* why);

}  // namespace eng

namespace eng {

// How a FONT holds its source's layout for generation to carry: kept
// tables, flagged kKeptTableNotCarried (no table step copies them as they
// are), under private tags: the source's GSUB, GPOS and GDEF, and the
// source's glyph names in its glyph order, one a line.
inline constexpr char kSourceGsubTag[] = "kipS";
inline constexpr char kSourceGposTag[] = "kipP";
inline constexpr char kSourceGdefTag[] = "kipD";
inline constexpr char kSourceGlyphNamesTag[] = "kipN";
// Tables of the source the editor does not model, carried the same way
// whatever the layout: its MATH (renumbered; it needs the glyph names) and
// its gasp (as it was).
inline constexpr char kSourceMathTag[] = "kipM";
inline constexpr char kSourceGaspTag[] = "kipG";

}  // namespace eng
