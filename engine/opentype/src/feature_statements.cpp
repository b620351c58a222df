// The feature-file statements each kept subtable kind writes.
//
// Every statement begins with four blanks and ends with ";" and LF.  Forms
// are the current syntax both compilers take: "markClass" with
// "pos base ... mark @C", "pos cursive g <anchor ...> <anchor NULL>",
// "contourpoint" for anchor points, and value records in angle brackets.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kip/engine/opentype/feature_text.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"

namespace eng {

// --- GSUB --------------------------------------------------------------------------------

void OT_LSS_SINGLE::WriteFeatureText(OT_TEXT& out, OT_DATA& data) {
  if (input.classIndex >= 0 || output.classIndex >= 0) {
    if (input.Count() == 0 || output.Count() == 0) return;
    out += "    sub ";
    data.WriteGlyphList(out, input, 0, -1, 1);
    out += " by ";
    data.WriteGlyphList(out, output, 0, -1, 1);
    out += ";\n";
    return;
  }
  // Both lists hold as many glyphs in a statement.
  const int n = std::min(input.Count(), output.Count());
  for (int i = 0; 4 * i < n; ++i) {
    const int count = std::min(4, n - 4 * i);
    out += "    sub ";
    data.WriteGlyphList(out, input, 4 * i, count, 1);
    out += " by ";
    data.WriteGlyphList(out, output, 4 * i, count, 1);
    out += ";\n";
  }
}

void OT_LSS_MULTIPLE::WriteFeatureText(OT_TEXT& out, OT_DATA& data) {
  const int n = std::min(input.Count(), static_cast<int>(sequences.size()));
  for (int i = 0; i < n; ++i) {
    OT_COVERAGE glyph;
    glyph.Append(input.At(i));
    out += "    sub ";
    data.WriteGlyphList(out, glyph, 0, -1, 0);
    out += " by ";
    const OT_COVERAGE* sequence = sequences[static_cast<size_t>(i)].get();
    if (sequence == nullptr || sequence->Count() == 0) {
      out += "NULL";
    } else {
      OT_COVERAGE plain(*sequence);
      plain.classIndex = -1;
      data.WriteGlyphList(out, plain, 0, -1, 0);
    }
    out += ";\n";
  }
}

void OT_LSS_ALTERNATE::WriteFeatureText(OT_TEXT& out, OT_DATA& data) {
  const int n = std::min(input.Count(), static_cast<int>(sequences.size()));
  for (int i = 0; i < n; ++i) {
    const OT_COVERAGE* alternates = sequences[static_cast<size_t>(i)].get();
    if (alternates == nullptr || alternates->Count() == 0) continue;
    OT_COVERAGE glyph;
    glyph.Append(input.At(i));
    out += "    sub ";
    data.WriteGlyphList(out, glyph, 0, -1, 0);
    // "from" even for one alternate: "by" would make it a single
    // substitution, another lookup type inside the same lookup.
    out += " from ";
    data.WriteGlyphList(out, *alternates, 0, -1, 2);
    out += ";\n";
  }
}

void OT_LSS_LIGATURE::WriteFeatureText(OT_TEXT& out, OT_DATA& data) {
  const int n = std::min(ligatures.Count(), static_cast<int>(components.size()));
  // A sequence a ligature set lists twice forms only its first ligature (a
  // set is tried in order): the later ones are left out, as the feature
  // compiler refuses a sequence with two ligatures.
  std::set<std::string> written;
  for (int i = 0; i < n; ++i) {
    const OT_COVERAGE* parts = components[static_cast<size_t>(i)].get();
    if (parts == nullptr || parts->Count() == 0) continue;
    OT_COVERAGE plain(*parts);
    plain.classIndex = -1;
    OT_COVERAGE ligature;
    ligature.Append(ligatures.At(i));
    OT_TEXT sequence;
    data.WriteGlyphList(sequence, plain, 0, -1, 0);
    if (!written.insert(sequence).second) continue;
    out += "    sub ";
    out += sequence;
    out += " by ";
    data.WriteGlyphList(out, ligature, 0, -1, 0);
    out += ";\n";
  }
}

namespace {

// Applies lookup index to the sequence unless it is already being applied
// (a cycle of nested lookups) or the nesting is too deep.
void ApplyNested(OT_DATA& data, int index, const OT_COVERAGE& in, OT_COVERAGE& out) {
  OT_LOOKUP* lookup = index >= 0 && index < data.lookups.Count() ? *data.lookups.At(index) : nullptr;
  const auto& chain = data.nestedLookups;
  if (lookup == nullptr || static_cast<int>(chain.size()) >= OT_DATA::kMaxNesting ||
      std::find(chain.begin(), chain.end(), index) != chain.end()) {
    for (int i = 0; i < in.Count(); ++i) out.Append(in.At(i));
    return;
  }
  // The lookup replaces the glyphs of its output list: apply into a list of
  // its own and append.
  OT_COVERAGE result;
  data.nestedLookups.push_back(index);
  try {
    lookup->ApplySubstitution(in, result, data, 0);
  } catch (...) {
    data.nestedLookups.pop_back();
    throw;
  }
  data.nestedLookups.pop_back();
  for (int i = 0; i < result.Count(); ++i) out.Append(result.At(i));
}

}  // namespace

void OT_LSS_CHAINED_CONTEXT::WriteFeatureText(OT_TEXT& out, OT_DATA& data) {
  for (const auto& holder : rules) {
    OT_CONTEXT& rule = *holder;
    const int count = static_cast<int>(rule.input.size());
    if (count == 0) continue;
    data.nestedCalls = 0;
    const std::vector<int> lookupAt = rule.LookupsAtInputs(data);
    int withLookup = 0;
    bool ligature = true;
    for (int p = 0; p < count; ++p) {
      const int index = lookupAt[static_cast<size_t>(p)];
      if (index < 0) continue;
      ++withLookup;
      OT_LOOKUP* lookup = index < data.lookups.Count() ? *data.lookups.At(index) : nullptr;
      OT_COVERAGE& at = *rule.input[static_cast<size_t>(p)];
      if (at.Count() == 0 && lookup != nullptr)
        for (int s = 0; s < lookup->subtables.Count(); ++s)
          if (*lookup->subtables.At(s) != nullptr) (*lookup->subtables.At(s))->CollectInputGlyphs(at);
      ligature = lookup != nullptr && lookup->lookupType == 4;
    }
    bool empty = false;
    auto checkList = [&](const std::vector<std::unique_ptr<OT_COVERAGE>>& list) {
      for (const auto& c : list)
        if (c == nullptr || (c->Count() == 0 && c->classIndex < 0)) empty = true;
    };
    checkList(rule.backtrack);
    checkList(rule.input);
    checkList(rule.lookahead);
    const bool substitutes = !rule.records.empty() && withLookup > 0;
    OT_TEXT statement = substitutes ? "    sub" : "    ignore sub";
    for (size_t b = rule.backtrack.size(); b-- > 0;) {
      statement += ' ';
      data.WriteGlyphList(statement, *rule.backtrack[b], 0, -1, 1);
    }
    for (int p = 0; p < count; ++p) {
      statement += ' ';
      data.WriteGlyphList(statement, *rule.input[static_cast<size_t>(p)], 0, -1, 1);
      if ((substitutes && lookupAt[static_cast<size_t>(p)] >= 0) || (!substitutes && p == 0)) statement += '\'';
    }
    for (const auto& c : rule.lookahead) {
      statement += ' ';
      data.WriteGlyphList(statement, *c, 0, -1, 1);
    }
    bool expressible = !empty;
    if (substitutes) {
      statement += " by";
      int markedGlyphs = 0;
      for (int p = 0; p < count; ++p) {
        const int index = lookupAt[static_cast<size_t>(p)];
        if (index < 0) continue;
        // The adjacent run of positions that the same lookup acts on.
        int run = 1;
        while (p + run < count && lookupAt[static_cast<size_t>(p + run)] == index) ++run;
        OT_COVERAGE result;
        const OT_COVERAGE& first = *rule.input[static_cast<size_t>(p)];
        markedGlyphs = std::max(markedGlyphs, first.Count());
        for (int m = 0; m < first.Count(); ++m) {
          OT_COVERAGE sequence;
          for (int q = p; q < p + run; ++q) {
            const OT_COVERAGE& c = *rule.input[static_cast<size_t>(q)];
            sequence.Append(c.At(std::min(m, c.Count() - 1)));
          }
          ApplyNested(data, index, sequence, result);
        }
        statement += ' ';
        if (withLookup > 1 && ligature) {
          OT_COVERAGE one;
          if (result.Count() > 0) one.Append(result.At(0));
          if (one.Count() == 0) expressible = false;
          data.WriteGlyphList(statement, one, 0, -1, 1);
          break;
        }
        // One marked position: as many results as marked glyphs (single
        // substitution), or one glyph's sequence (multiple substitution).
        if (withLookup > 1 || result.Count() == 0 || (first.Count() > 1 && result.Count() != first.Count()))
          expressible = false;
        data.WriteGlyphList(statement, result, 0, -1, 1);
        p += run - 1;
      }
    }
    statement += ";\n";
    // A rule the inline form cannot state stays as a comment.
    if (!expressible) statement = "#" + statement.substr(1);
    out += statement;
  }
}

// --- GPOS --------------------------------------------------------------------------------

void OT_LSP_SINGLE::WriteFeatureText(OT_TEXT& out, OT_DATA& data) {
  if (values.size() == 1) {
    if (coverage.Count() == 0) return;
    if (coverage.classIndex >= 0) {
      out += "    pos ";
      data.WriteGlyphList(out, coverage, 0, -1, 1);
      out += ' ';
      WriteValueRecord(values[0], out);
      out += ";\n";
      return;
    }
    for (int i = 0; 4 * i < coverage.Count(); ++i) {
      out += "    pos ";
      data.WriteGlyphList(out, coverage, 4 * i, 4, 1);
      out += ' ';
      WriteValueRecord(values[0], out);
      out += ";\n";
    }
    return;
  }
  OT_COVERAGE plain(coverage);
  plain.classIndex = -1;
  const int n = std::min(plain.Count(), static_cast<int>(values.size()));
  for (int i = 0; i < n; ++i) {
    out += "    pos ";
    data.WriteGlyphList(out, plain, i, 1, 0);
    out += ' ';
    WriteValueRecord(values[static_cast<size_t>(i)], out);
    out += ";\n";
  }
}

void OT_LSP_PAIR::WriteFeatureText(OT_TEXT& out, OT_DATA& data) {
  static const OT_VALUE kZero;
  for (const auto& holder : pairs) {
    const OT_PAIRRECORD& r = *holder;
    if (r.first.Count() == 0 || r.second.Count() == 0) continue;
    const int mode = (format == 2 || r.first.Count() > 1 || r.second.Count() > 1) ? 2 : 0;
    if (r.first.classIndex >= 0 && r.first.classIndex < data.classes.Count() &&
        std::string(data.classes.At(r.first.classIndex)->name) == "_space" && r.second.Count() < 4 &&
        r.first.Count() > 100)
      continue;
    out += commentedOut != 0 ? "#    pos " : "    pos ";
    data.WriteGlyphList(out, r.first, 0, -1, mode);
    if (valueFormat2 != 0) {
      // "pos A <v1> V <v2>": each value after the glyph it moves.
      out += ' ';
      WriteValueRecord(valueFormat1 != 0 ? r.value1 : kZero, out);
      out += ' ';
      data.WriteGlyphList(out, r.second, 0, -1, mode);
      out += ' ';
      WriteValueRecord(r.value2, out);
    } else {
      out += ' ';
      data.WriteGlyphList(out, r.second, 0, -1, mode);
      out += ' ';
      WriteValueCompact(valueFormat1 != 0 ? r.value1 : kZero, out);
    }
    out += ";\n";
  }
}

void OT_LSP_CURSIVE::WriteFeatureText(OT_TEXT& out, OT_DATA& data) {
  OT_COVERAGE plain(coverage);
  plain.classIndex = -1;
  const int n = std::min(plain.Count(), static_cast<int>(records.size()));
  for (int i = 0; i < n; ++i) {
    const OT_ENTRYEXIT& r = records[static_cast<size_t>(i)];
    if (IsAbsentAnchor(r.entry) && IsAbsentAnchor(r.exit)) continue;
    out += "    pos cursive ";
    data.WriteGlyphList(out, plain, i, 1, 0);
    out += ' ';
    WriteAnchor(r.entry, out);
    out += ' ';
    WriteAnchor(r.exit, out);
    out += ";\n";
  }
}

void OT_LSP_MARKTOBASE::WriteFeatureText(OT_TEXT& out, OT_DATA& data) {
  if (classCount == 0) return;
  OT_COVERAGE markList(markCoverage), baseList(baseCoverage);
  markList.classIndex = baseList.classIndex = -1;
  // Mark classes are named once per subtable, unique over the whole text.
  std::vector<std::string> names(classCount);
  std::vector<bool> used(classCount, false);
  const int marks = std::min(markList.Count(), static_cast<int>(this->marks.size()));
  for (int c = 0; c < classCount; ++c) {
    for (int i = 0; i < marks; ++i) {
      const OT_MARKRECORD& m = this->marks[static_cast<size_t>(i)];
      if (m.markClass != c || IsAbsentAnchor(m.anchor)) continue;
      // An earlier subtable of the lookup classed this mark: it wins.
      if (!data.lookupMarks.insert(markList.NameAt(i)).second) continue;
      if (!used[static_cast<size_t>(c)]) names[static_cast<size_t>(c)] = data.NextMarkClassName();
      used[static_cast<size_t>(c)] = true;
      out += "    markClass ";
      data.WriteGlyphList(out, markList, i, 1, 0);
      out += ' ';
      WriteAnchor(m.anchor, out);
      out += " @" + names[static_cast<size_t>(c)] + ";\n";
    }
  }
  for (int b = 0; b < baseList.Count(); ++b) {
    OT_TEXT statement;
    for (int c = 0; c < classCount; ++c) {
      const size_t at = static_cast<size_t>(c) + static_cast<size_t>(b) * classCount;
      if (!used[static_cast<size_t>(c)] || at >= baseAnchors.size() || IsAbsentAnchor(baseAnchors[at])) continue;
      statement += ' ';
      WriteAnchor(baseAnchors[at], statement);
      statement += " mark @" + names[static_cast<size_t>(c)];
    }
    if (statement.empty()) continue;
    // The lookup writer states each base once, with the anchors of every
    // subtable of the lookup (WriteLookupBases).
    OT_TEXT base;
    data.WriteGlyphList(base, baseList, b, 1, 0);
    data.AddLookupBaseAnchors(base, statement);
  }
}

void OT_DATA::AddLookupBaseAnchors(const std::string& base, const std::string& anchors) {
  const auto [it, added] = lookupBaseIndex.emplace(base, lookupBases.size());
  if (added) {
    lookupBases.emplace_back(base, anchors);
  } else {
    lookupBases[it->second].second += anchors;
  }
}

void OT_DATA::WriteLookupBases(OT_TEXT& out) {
  for (const auto& [base, anchors] : lookupBases) out += "    pos base " + base + anchors + ";\n";
  lookupBases.clear();
  lookupBaseIndex.clear();
}

}  // namespace eng
