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

bool CarrySourceLayout(FONT* font, const std::vector<std::string>& outputNames, LayoutTableBytes* out,
                       const std::function<void(int, const std::string&)>& message) {
  if (!HasSourceLayout(font) || out == nullptr) return false;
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
  const std::vector<uint8_t>& names = *Kept(font, kSourceGlyphNamesTag);
  std::vector<std::string> source(1);
  for (uint8_t c : names) {
    if (c == '\n')
      source.emplace_back();
    else
      source.back() += static_cast<char>(c);
  }
  std::unordered_map<std::string, int> seen;
  seen.reserve(source.size());
  for (const std::string& n : source) ++seen[n];
  std::vector<int32_t> map;
  map.reserve(source.size());
  for (const std::string& n : source) {
    const auto it = output.find(n);
    map.push_back(n.empty() || seen[n] > 1 || it == output.end() ? -1 : it->second);
  }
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
