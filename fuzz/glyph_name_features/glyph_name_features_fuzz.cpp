// Glyph names and code points from arbitrary bytes through the analysis
// and the writer: no crash, and the text names only glyphs of the set,
// each one feature syntax carries, in the statements the writer makes.
// Input: one glyph a line, "name" or "name<TAB>code" (code in hexadecimal,
// a leading '-' allowed).
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/opentype/glyph_name_features.h"

namespace {

const char kNames[] = "0x0041 A\n0x0061 a\n0x0066 f\n0x0069 i\n0x006C l\n";

bool Starts(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<OTFeatures::GlyphRecord> records;
  std::set<std::string> names;
  size_t start = 0;
  // The bound is inclusive, so empty input or a trailing newline still yields a record with an
  // empty name; the last pass leaves start at size + 1, which ends the loop.
  while (start <= input.size() && records.size() < 4096) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    const size_t tab = line.find('\t');
    int64_t code = -1;
    if (tab != std::string::npos) {
      // Ten characters hold at most 40 bits of hex, so strtoll cannot saturate.
      const std::string c = line.substr(tab + 1, 10);
      code = std::strtoll(c.c_str(), nullptr, 16);
      // Keeps the low 32 bits as a signed value: FFFFFFFF becomes -1, the same as a line with no
      // code.
      code = static_cast<int32_t>(static_cast<uint32_t>(code));
    }
    const std::string name = line.substr(0, tab);
    // The names are kept apart because the records are moved into the set below, and the final
    // check needs them.
    names.insert(name);
    records.emplace_back(name, std::vector<int32_t>{static_cast<int32_t>(code)});
    start = end + 1;
  }
  const OTFeatures::GlyphSet set(std::move(records));
  OTFeatures::StandardNames standard;
  standard.Load(kNames);
  OTFeatures::CollectingErrorHandler handler;
  OTFeatures::GlyphAnalyzer analyzer(&handler);
  analyzer.SetStandardNames(&standard);
  analyzer.SetFontScripts(set.JoinedScripts());
  analyzer.SetAcceptableNames(&set.GlyphNames());
  std::vector<OTFeatures::GlyphEntry> entries;
  analyzer.AnalyzeGlyphs(set, &entries);
  std::ostringstream out;
  OTFeatures::FeatureWriter writer(&out, &handler);
  writer.Write(entries, set.LanguageSystemPairs(), set.ScriptNames());
  const std::string text = out.str();

  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // getline has removed the '\n', so the '\r' left over proves a CRLF ending.
    if (line.empty() || line.back() != '\r') std::abort();
    line.pop_back();
    if (Starts(line, "languagesystem ") || Starts(line, "lookup ") || Starts(line, "} ") || Starts(line, "feature ") ||
        Starts(line, "\tscript ") || Starts(line, "\tlanguage ") || Starts(line, "\tlookup "))
      continue;
    // A blank line also aborts here, being empty once its '\r' is gone.
    if (!Starts(line, "\tsub ") || line.back() != ';') std::abort();
    // Drops the five leading characters and the ';': "\tsub f i by fi;" has 15, leaving the 9 of
    // "f i by fi".
    std::istringstream words(line.substr(5, line.size() - 6));
    std::string w;
    while (words >> w) {
      // Keywords are matched before the backslash is stripped, so "\by" is still checked as a
      // glyph name.
      if (w == "by" || w == "from" || w == "[" || w == "]") continue;
      if (w[0] == '\\') w.erase(0, 1);
      if (!names.count(w) || !OTFeatures::IsWritableName(w)) std::abort();
    }
  }
  return 0;
}
