// The source's own GSUB, GPOS and GDEF in a generated font: the tables the
// editor kept beside the layout texts, renumbered for the output's glyph
// order by glyph name (layout_remap.h).
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/opentype/layout_remap.h"
#include "kit_internal.h"

namespace eng {
namespace {

const std::vector<uint8_t>* Kept(FONT* font, const char* tag) {
  const int i = font->FindBinaryTable(tag);
  if (i < 0) return nullptr;
  const KEPTTABLE& kept = font->binaryTables[static_cast<size_t>(i)];
  return kept.bytes.empty() ? nullptr : &kept.bytes;
}

}  // namespace

bool HasSourceLayout(FONT* font) {
  return font != nullptr && Kept(font, kSourceGlyphNamesTag) != nullptr &&
         (Kept(font, kSourceGsubTag) != nullptr || Kept(font, kSourceGposTag) != nullptr);
}

namespace {

// The output id of each source glyph (by source id) through the glyph names
// the editor kept; -1 for a glyph the output lacks.  Empty without names.
std::vector<int32_t> SourceGlyphMap(FONT* font, const std::vector<std::string>& outputNames) {
  std::vector<int32_t> map;
  const std::vector<uint8_t>* names = Kept(font, kSourceGlyphNamesTag);
  if (names == nullptr) return map;
  // Output id of each name; a name twice in the output names no glyph.
  std::unordered_map<std::string, int32_t> output;
  output.reserve(outputNames.size());
  for (size_t i = 0; i < outputNames.size() && i <= 0xFFFF; ++i) {
    if (outputNames[i].empty()) continue;
    auto [it, added] = output.emplace(outputNames[i], static_cast<int32_t>(i));
    if (!added) it->second = -1;
  }
  // The source's glyphs, one name a line, in the source's order; a name
  // given twice cannot say which glyph it is.
  std::vector<std::string> source(1);
  for (uint8_t c : *names) {
    if (c == '\n')
      source.emplace_back();
    else
      source.back() += static_cast<char>(c);
  }
  std::unordered_map<std::string, int> seen;
  seen.reserve(source.size());
  for (const std::string& n : source) ++seen[n];
  map.reserve(source.size());
  for (const std::string& n : source) {
    const auto it = output.find(n);
    map.push_back(n.empty() || seen[n] > 1 || it == output.end() ? -1 : it->second);
  }
  return map;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> CarrySourceTables(
    FONT* font, const std::vector<std::string>& outputNames, const std::function<void(int, const std::string&)>& message) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  if (font == nullptr) return out;
  if (const std::vector<uint8_t>* gasp = Kept(font, kSourceGaspTag)) out.emplace_back("gasp", *gasp);
  if (const std::vector<uint8_t>* math = Kept(font, kSourceMathTag)) {
    std::vector<uint8_t> carried;
    std::string why = "the font's glyph names were not kept";
    const std::vector<int32_t> map = SourceGlyphMap(font, outputNames);
    if (!map.empty() && RemapMathTable(*math, map, &carried, &why))
      out.emplace_back("MATH", std::move(carried));
    else
      message(1, "the font's own MATH table is left out: " + why);
  }
  return out;
}

bool CarrySourceLayout(FONT* font, const std::vector<std::string>& outputNames, LayoutTableBytes* out,
                       const std::function<void(int, const std::string&)>& message) {
  if (!HasSourceLayout(font) || out == nullptr) return false;
  const std::vector<int32_t> map = SourceGlyphMap(font, outputNames);
  static const std::vector<uint8_t> kNone;
  const std::vector<uint8_t>* gsub = Kept(font, kSourceGsubTag);
  const std::vector<uint8_t>* gpos = Kept(font, kSourceGposTag);
  const std::vector<uint8_t>* gdef = Kept(font, kSourceGdefTag);
  LayoutRemapResult r = RemapLayoutTables(gsub ? *gsub : kNone, gpos ? *gpos : kNone, gdef ? *gdef : kNone, map);
  for (const std::string& note : r.notes) message(1, "the font's own layout tables: " + note);
  if (!r.ok) return false;
  out->gsub = std::move(r.gsub);
  out->gpos = std::move(r.gpos);
  out->gdef = std::move(r.gdef);
  out->maxContext = r.maxContext;
  message(0, "the font's own GSUB, GPOS and GDEF are carried, renumbered for the output's glyph order (" +
                 std::to_string(r.lookupsKept) + " lookups kept, " + std::to_string(r.lookupsEmptied) + " left out)");
  return true;
}

}  // namespace eng
