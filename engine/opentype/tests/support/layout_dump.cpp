/*
 * Turns a parsed layout model into sorted text lines and compares such lines with an oracle's, so
 * a test compares two string lists instead of two object graphs. DumpLayout formats lookups,
 * subtables and language systems, and leaves the body of a subtable to Contents, which chooses a
 * notation by dynamic type. LinesStarting filters the oracle's text and sorts it the same way,
 * which FirstDifferences depends on. FontFromOracle supplies a font whose glyphs follow the
 * oracle's order, and FontTable cuts one table's raw bytes out of a font file.
 */
#include "layout_dump.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/truetype/streams.h"
#include "oracle_run.h"

namespace eng::testing {

std::unique_ptr<FONT> FontFromOracle(std::istream& in, bool unnamed) {
  std::string word;
  int count = 0;
  in >> word >> count;
  auto font = std::make_unique<FONT>(0);
  font->glyphs.Reserve(count);
  for (int i = 0; i < count; ++i) {
    std::string name, code;
    int glyphClass = 0;
    in >> name >> code >> glyphClass;
    auto* g = new GLYPH(1);
    // The name is dropped only when unnamed is set and the code is "-"; a glyph with a Unicode
    // value keeps its name in both modes.
    if (!unnamed || code != "-") g->SetName(name.c_str(), 0);
    // The "-" test has to come first, since std::stoul throws on text that holds no number.
    if (code != "-") g->AddUnicode(static_cast<uint32_t>(std::stoul(code, nullptr, 16)));
    // Class 0 means unclassified, so such a glyph gets no MMDATA here.
    if (glyphClass != 0) {
      g->anchors = new MMDATA();
      g->anchors->glyphClass = static_cast<uint16_t>(glyphClass);
    }
    font->AppendGlyph(g);
  }
  return font;
}

namespace {

std::string Join(const OT_COVERAGE& c) {
  std::string s;
  for (int i = 0; i < c.Count(); ++i) s += (i ? "," : "") + std::string(c.NameAt(i));
  return s;
}

// Four ints of at most 11 characters, three commas and the terminator need 48 bytes, so the buffer
// never truncates.
std::string V4(const OT_VALUE& v) {
  char t[64];
  std::snprintf(t, sizeof t, "%d,%d,%d,%d", v.values[OT_VALUE::kXPlacement], v.values[OT_VALUE::kYPlacement],
                v.values[OT_VALUE::kXAdvance], v.values[OT_VALUE::kYAdvance]);
  return t;
}

std::string AnchorText(const ANCHOR& a) {
  // An absent anchor prints as "-", which keeps it distinct from a real anchor at the origin,
  // "0,0".
  return IsAbsentAnchor(a) ? "-" : std::to_string(a.x.value) + "," + std::to_string(a.y.value);
}

// Prints each record as position:lookup, with base added to the stored lookup index. With base 4,
// sequence index 0 and lookup index 2 give "0:6".
std::string Records(const OT_CONTEXT& r, int base) {
  std::string s;
  for (size_t k = 0; k < r.records.size(); ++k)
    s += (k ? ";" : "") + std::to_string(r.records[k].sequenceIndex) + ":" +
         std::to_string(r.records[k].lookupListIndex + base);
  return s;
}

// A slash separates positions and a comma the glyphs allowed at one position, so {a, b} followed
// by {c} prints as "a,b/c".
std::string Positions(const std::vector<std::unique_ptr<OT_COVERAGE>>& list) {
  std::string s;
  for (size_t k = 0; k < list.size(); ++k) s += (k ? "/" : "") + Join(*list[k]);
  return s;
}

// A cast also succeeds for derived types, so the multiple and chained branches each cast a second
// time to tell alternate and plain context subtables apart. A subtable that matches no branch
// gives an empty string.
std::string Contents(const OT_LOOKUP_SUBTABLE* sub, int base) {
  std::string s;
  if (const auto* x = dynamic_cast<const OT_LSS_SINGLE*>(sub)) {
    s = "single";
    for (int i = 0; i < x->input.Count(); ++i) s += " " + std::string(x->input.NameAt(i)) + ">" + x->output.NameAt(i);
  } else if (const auto* x = dynamic_cast<const OT_LSS_MULTIPLE*>(sub)) {
    s = dynamic_cast<const OT_LSS_ALTERNATE*>(sub) ? "alternate" : "multiple";
    for (size_t i = 0; i < x->sequences.size(); ++i)
      s += " " + std::string(x->input.NameAt(static_cast<int>(i))) + ">" + Join(*x->sequences[i]);
  } else if (const auto* x = dynamic_cast<const OT_LSS_LIGATURE*>(sub)) {
    s = "ligature";
    for (size_t k = 0; k < x->components.size(); ++k)
      s += " " + Join(*x->components[k]) + ">" + x->ligatures.NameAt(static_cast<int>(k));
  } else if (const auto* x = dynamic_cast<const OT_LSS_CHAINED_CONTEXT*>(sub)) {
    const bool context = dynamic_cast<const OT_LSS_CONTEXT*>(sub) != nullptr;
    if (!context) {
      // Chained subtables of other formats show only their format number, so their rules take no
      // part in a comparison.
      if (x->substFormat != 3) return "chain" + std::to_string(x->substFormat);
      // Format 3 describes a single rule by coverages, so the first entry is all there is to
      // print.
      const OT_CONTEXT& r = *x->rules.at(0);
      return "chain3 " + Positions(r.backtrack) + "|" + Positions(r.input) + "|" + Positions(r.lookahead) + " " +
             Records(r, base);
    }
    s = "context" + std::to_string(x->substFormat);
    for (const auto& r : x->rules) s += " " + Positions(r->input) + " " + Records(*r, base);
  } else if (const auto* x = dynamic_cast<const OT_LSP_SINGLE*>(sub)) {
    s = "psingle";
    for (int i = 0; i < x->coverage.Count(); ++i) {
      // With two or more values each glyph has its own, and printing stops where the values run
      // out. With none or one, every covered glyph is printed, using a default OT_VALUE or the
      // shared one.
      if (x->values.size() >= 2 && static_cast<size_t>(i) >= x->values.size()) break;
      s += " " + std::string(x->coverage.NameAt(i)) + "=" +
           (x->values.empty() ? V4(OT_VALUE()) : V4(x->values.size() == 1 ? x->values[0] : x->values[static_cast<size_t>(i)]));
    }
  } else if (const auto* x = dynamic_cast<const OT_LSP_PAIR*>(sub)) {
    s = "pair";
    for (const auto& r : x->pairs) s += " " + Join(r->first) + "|" + Join(r->second) + "=" + V4(r->value1) + "/" + V4(r->value2);
  } else if (const auto* x = dynamic_cast<const OT_LSP_CURSIVE*>(sub)) {
    s = "cursive";
    for (size_t i = 0; i < x->records.size(); ++i)
      s += " " + std::string(x->coverage.NameAt(static_cast<int>(i))) + "=" + AnchorText(x->records[i].entry) + "/" +
           AnchorText(x->records[i].exit);
  } else if (const auto* x = dynamic_cast<const OT_LSP_MARKTOBASE*>(sub)) {
    s = "marktobase";
    for (size_t i = 0; i < x->marks.size(); ++i)
      s += " " + std::string(x->markCoverage.NameAt(static_cast<int>(i))) + "=" + std::to_string(x->marks[i].markClass) +
           ":" + AnchorText(x->marks[i].anchor);
    // The semicolon is printed even when there are no marks or bases, so the two halves can always
    // be told apart.
    s += " ;";
    const size_t n = x->classCount;
    // baseAnchors is a flat array with one row of n anchors per base: with n = 2, base 1 and class
    // 0 sit at index 2. Testing n first avoids a division by zero, and the integer division
    // ignores an incomplete last row.
    for (size_t b = 0; n > 0 && b < x->baseAnchors.size() / n; ++b) {
      s += " " + std::string(x->baseCoverage.NameAt(static_cast<int>(b))) + "=";
      for (size_t k = 0; k < n; ++k) s += (k ? "/" : "") + AnchorText(x->baseAnchors[b * n + k]);
    }
  }
  return s;
}

}  // namespace

std::vector<std::string> DumpLayout(const OT_DATA& data) {
  std::vector<std::string> out;
  char line[128];
  for (int l = 0; l < data.lookups.Count(); ++l) {
    const OT_LOOKUP* lookup = *data.lookups.At(l);
    std::snprintf(line, sizeof line, "lookup %d %s %d %d %d", l, lookup->tag.Text().data(), lookup->lookupType,
                  lookup->lookupFlags, lookup->subtables.Count());
    out.emplace_back(line);
    for (int s = 0; s < lookup->subtables.Count(); ++s)
      out.push_back("sub " + std::to_string(l) + "." + std::to_string(s) + " " +
                    Contents(*lookup->subtables.At(s), data.gsubLookupBase));
  }
  // Gives a feature's tag and its lookup indices in stored order, such as "liga:0,3".
  auto featureText = [&](int f) {
    const OT_FEATURE* feature = *data.features.At(f);
    std::string s = std::string(feature->tag.Text().data()) + ":";
    for (int k = 0; k < feature->lookups.Count(); ++k) s += (k ? "," : "") + std::to_string(*feature->lookups.At(k));
    return s;
  };
  for (int s = 0; s < data.scripts.Count(); ++s) {
    const OT_SCRIPT* script = *data.scripts.At(s);
    std::vector<const OT_LANGUAGE*> languages;
    if (script->defaultLanguage) languages.push_back(script->defaultLanguage.get());
    for (int l = 0; l < script->languages.Count(); ++l) languages.push_back(*script->languages.At(l));
    for (const OT_LANGUAGE* language : languages) {
      // The set orders the feature texts and merges equal ones, so neither the order of the
      // language's feature list nor a repeated entry affects the line.
      std::set<std::string> features;
      for (int k = 0; k < language->features.Count(); ++k) features.insert(featureText(*language->features.At(k)));
      // The field after the language tag is the required feature's tag; a negative index means
      // there is none and prints "-".
      std::string text = "lang " + std::string(script->tag.Text().data()) + " " + language->tag.Text().data() + " " +
                         (language->requiredFeature >= 0
                              ? std::string((*data.features.At(language->requiredFeature))->tag.Text().data())
                              : std::string("-"));
      for (const auto& f : features) text += " " + f;
      out.push_back(text);
    }
  }
  // The order is that of the text, not of the numbers, so "sub 10.0" comes before "sub 2.0".
  // FirstDifferences needs exactly this order.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> LinesStarting(const std::string& text, const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    for (const auto& p : prefixes)
      if (line.rfind(p, 0) == 0) {
        out.push_back(line);
        // Stopping at the first match keeps a line that fits two prefixes from being listed twice.
        break;
      }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> FontTable(const std::string& path, int index, const char* tag) {
  TTF_FILE_BUFFERED file(path.c_str(), kOpenRead);
  OTF_FONT sfnt;
  sfnt.source = &file;
  // index must be below the number of offsets that MemberOffsets returns; it is not checked here.
  sfnt.fontOffset = OTF_FONT::MemberOffsets(&file)[static_cast<size_t>(index)];
  sfnt.ReadDirectory();
  const OTF_TABLE* t = sfnt.FindTable(tag);
  if (t == nullptr) return {};
  const auto bytes = ReadAll(path);
  // Table offsets in an sfnt directory count from the start of the file, even inside a collection,
  // so fontOffset is not added.
  return std::vector<uint8_t>(bytes.begin() + t->offset, bytes.begin() + t->offset + t->length);
}

// Both lists must already be sorted, as std::set_difference requires. Repeats count: a line found
// three times in got and once in expected is reported twice.
std::string FirstDifferences(const std::vector<std::string>& got, const std::vector<std::string>& expected, int limit) {
  std::vector<std::string> onlyGot, onlyExpected;
  std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(onlyGot));
  std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(onlyExpected));
  std::string s;
  for (int i = 0; i < limit && i < static_cast<int>(onlyGot.size()); ++i) s += "\n engine:    " + onlyGot[i].substr(0, 400);
  for (int i = 0; i < limit && i < static_cast<int>(onlyExpected.size()); ++i)
    s += "\n fontTools: " + onlyExpected[i].substr(0, 400);
  // The counts cover all differences, not just the ones listed. For got {a, b} and expected {b, c}
  // the text starts with " (1 engine-only, 1 oracle-only)". Equal lists give an empty string.
  if (!s.empty()) s = " (" + std::to_string(onlyGot.size()) + " engine-only, " + std::to_string(onlyExpected.size()) + " oracle-only)" + s;
  return s;
}

}  // namespace eng::testing
