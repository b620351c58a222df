// The source's own GSUB, GPOS and GDEF in a generated font: the tables the
// editor kept beside the layout texts, renumbered for the output's glyph
// order by glyph name (layout_remap.h).
#include <map>
#include <string>
#include <string_view>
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
  // One entry a name (views into the output names and the kept bytes, which
  // outlive the map): its output id (-1 for a name twice in the output names,
  // which names no glyph; kAbsent for none) and how often the source gives it.
  constexpr int32_t kAbsent = -2;
  struct Entry {
    int32_t output = kAbsent;
    int32_t sourceCount = 0;
  };
  std::unordered_map<std::string_view, Entry> entries;
  entries.reserve(outputNames.size() + names->size() / 8);
  for (size_t i = 0; i < outputNames.size() && i <= 0xFFFF; ++i) {
    if (outputNames[i].empty()) continue;
    auto [it, added] = entries.try_emplace(std::string_view(outputNames[i]));
    it->second.output = added ? static_cast<int32_t>(i) : -1;
  }
  // The source's glyphs, one name a line, in the source's order; a name
  // given twice cannot say which glyph it is.  (References to the entries
  // stay valid while the map grows.)
  std::vector<std::pair<std::string_view, const Entry*>> source;
  const char* const text = reinterpret_cast<const char*>(names->data());
  auto add = [&](size_t from, size_t to) {
    const std::string_view name(text + from, to - from);
    Entry& e = entries[name];
    ++e.sourceCount;
    source.emplace_back(name, &e);
  };
  size_t from = 0;
  for (size_t k = 0; k < names->size(); ++k) {
    if (text[k] != '\n') continue;
    add(from, k);
    from = k + 1;
  }
  add(from, names->size());
  map.reserve(source.size());
  for (const auto& [name, e] : source)
    map.push_back(name.empty() || e->sourceCount > 1 || e->output == kAbsent ? -1 : e->output);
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
