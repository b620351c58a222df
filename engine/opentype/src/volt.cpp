// VOLT project text (see volt.h).
#include "kip/engine/opentype/volt.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_records.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"

namespace eng {

namespace {

// Lines end in a bare carriage return, with no line feed.
constexpr char kEnd = '\r';

// A name as the format can hold it between double quotes.
std::string Safe(const char* text) {
  // A null pointer becomes an empty name. Bad characters are replaced one for one, so a"b becomes
  // a_b and the length stays the same.
  std::string out = text != nullptr ? text : "";
  for (char& c : out)
    if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return out;
}

std::string Q(const std::string& text) { return "\"" + text + "\""; }

std::string Lower(std::string text) {
  // tolower needs a value in the range of unsigned char; a negative char would be undefined
  // behaviour.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string TagText(OT_TAG tag) {
  // Tags are padded to four characters with spaces, which the format leaves out: "DEU " is written
  // as "DEU".
  std::string text = tag.Text().data();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return Safe(text.c_str());
}

// Pads to at least three digits: 7 gives 007, while 1234 stays as it is.
std::string Three(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%.3d", n);
  return text;
}

// Names taken in one of the format's name spaces (compared ignoring case).
class NameSpace {
 public:
  bool Taken(const std::string& name) const { return taken_.count(Lower(name)) != 0; }
  void Take(const std::string& name) { taken_.insert(Lower(name)); }

 private:
  // Holds names in lower case only; the spelling that is written out is kept by the caller.
  std::set<std::string> taken_;
};

// One plan per entry of data.lookups, at the same index. The names must be settled early because
// the features, which refer to them, are written before the lookups.
struct LookupPlan {
  // The names of the DEF_LOOKUP statements written for the lookup (one for
  // a plain lookup, one per kept rule for a context lookup); empty when
  // nothing is written.
  std::vector<std::string> names;
};

// The numbers have this meaning only for GSUB lookups, so callers test tableKind first.
bool IsContext(const OT_LOOKUP* lookup) { return lookup->lookupType == 5 || lookup->lookupType == 6; }

// Gives null for an index outside the list, so callers can pass on indexes read from a font.
OT_LOOKUP* LookupOf(OT_DATA& data, int index) {
  return index >= 0 && index < data.lookups.Count() ? *data.lookups.At(index) : nullptr;
}

// The substitution blocks of one subtable; false when it has none.
bool WriteSubstitutions(OT_TEXT& out, const OT_LOOKUP_SUBTABLE* subtable) {
  // The casts pick the writer by subtable class. A null subtable matches none of them and returns
  // false, as does one whose entries are all skipped.
  bool any = false;
  if (const auto* single = dynamic_cast<const OT_LSS_SINGLE*>(subtable)) {
    // Inputs and outputs are paired by index, up to the shorter of the two lists.
    for (int i = 0; i < single->input.Count() && i < single->output.Count(); ++i) {
      out += "SUB GLYPH " + Q(Safe(single->input.NameAt(i))) + kEnd;
      out += "WITH GLYPH " + Q(Safe(single->output.NameAt(i))) + kEnd;
      out += std::string("END_SUB") + kEnd;
      any = true;
    }
  } else if (const auto* alternate = dynamic_cast<const OT_LSS_ALTERNATE*>(subtable)) {
    for (int i = 0; i < alternate->input.Count() && static_cast<size_t>(i) < alternate->sequences.size(); ++i) {
      const OT_COVERAGE* set = alternate->sequences[static_cast<size_t>(i)].get();
      // Each alternate becomes a block of its own with the same input glyph: one glyph with three
      // alternates gives three SUB blocks.
      for (int k = 0; set != nullptr && k < set->Count(); ++k) {
        out += "SUB GLYPH " + Q(Safe(alternate->input.NameAt(i))) + kEnd;
        out += "WITH GLYPH " + Q(Safe(set->NameAt(k))) + kEnd;
        out += std::string("END_SUB") + kEnd;
        any = true;
      }
    }
  } else if (const auto* multiple = dynamic_cast<const OT_LSS_MULTIPLE*>(subtable)) {
    for (int i = 0; i < multiple->input.Count() && static_cast<size_t>(i) < multiple->sequences.size(); ++i) {
      const OT_COVERAGE* sequence = multiple->sequences[static_cast<size_t>(i)].get();
      // An input with no replacement glyphs is left out, since WITH would have nothing to name.
      if (sequence == nullptr || sequence->Count() == 0) continue;
      out += "SUB GLYPH " + Q(Safe(multiple->input.NameAt(i))) + kEnd;
      out += "WITH";
      for (int k = 0; k < sequence->Count(); ++k) out += " GLYPH " + Q(Safe(sequence->NameAt(k)));
      out += kEnd;
      out += std::string("END_SUB") + kEnd;
      any = true;
    }
  } else if (const auto* ligature = dynamic_cast<const OT_LSS_LIGATURE*>(subtable)) {
    // Here the single glyph is the result, so the component list goes after SUB and the ligature
    // after WITH.
    for (int i = 0; i < ligature->ligatures.Count() && static_cast<size_t>(i) < ligature->components.size(); ++i) {
      const OT_COVERAGE* parts = ligature->components[static_cast<size_t>(i)].get();
      if (parts == nullptr || parts->Count() == 0) continue;
      out += "SUB";
      for (int k = 0; k < parts->Count(); ++k) out += " GLYPH " + Q(Safe(parts->NameAt(k)));
      out += kEnd;
      out += "WITH GLYPH " + Q(Safe(ligature->ligatures.NameAt(i))) + kEnd;
      out += std::string("END_SUB") + kEnd;
      any = true;
    }
  }
  return any;
}

// The substitutions of a whole lookup (types 1 to 4); false when none.
bool WriteLookupSubstitutions(OT_TEXT& out, const OT_LOOKUP* lookup) {
  if (lookup == nullptr || lookup->tableKind != OT_LOOKUP::kGSUB || lookup->lookupType < 1 || lookup->lookupType > 4)
    return false;
  bool any = false;
  // The call stands to the left of the || so that it runs for each subtable; the other way round,
  // writing would stop after the first that succeeded.
  for (int s = 0; s < lookup->subtables.Count(); ++s) any = WriteSubstitutions(out, *lookup->subtables.At(s)) || any;
  return any;
}

// One context item: a glyph, or the group a coverage became.
std::string ContextItem(const OT_COVERAGE& coverage, const std::vector<std::string>& groupNames) {
  // A lone glyph is named directly. Larger coverages rely on groupIndex, which WriteVoltProject
  // must have set before any rule is written; an empty coverage contributes no text.
  if (coverage.Count() == 1) return " GLYPH " + Q(Safe(coverage.NameAt(0)));
  const int g = coverage.groupIndex;
  if (g >= 0 && static_cast<size_t>(g) < groupNames.size()) return " GROUP " + Q(groupNames[static_cast<size_t>(g)]);
  return std::string();
}

// The rules of the context lookups in writing order.
template <typename F>
void ForEachRule(OT_DATA& data, const OT_LOOKUP* lookup, F fn) {
  // Collecting groups, naming lookups and writing them all go through here. They depend on seeing
  // the rules in the same order, because names are matched to rules by counting.
  for (int s = 0; s < lookup->subtables.Count(); ++s) {
    const auto* context = dynamic_cast<const OT_LSS_CHAINED_CONTEXT*>(*lookup->subtables.At(s));
    if (context == nullptr) continue;
    for (const auto& rule : context->rules)
      if (rule != nullptr) fn(*rule);
  }
  (void)data;
}

// The lookup a rule's first substitution record calls, when it writes
// substitutions; null for an ignore rule or a call to anything else.
const OT_LOOKUP* RuleTarget(OT_DATA& data, const OT_CONTEXT& rule) {
  // Without records the rule changes nothing where it matches, and without input there is no
  // position to substitute at.
  if (rule.records.empty() || rule.input.empty()) return nullptr;
  // A record's index counts within the GSUB lookups, so the base is added to get the place in the
  // common list.
  const OT_LOOKUP* target = LookupOf(data, rule.records.front().lookupListIndex + data.gsubLookupBase);
  if (target == nullptr || target->tableKind != OT_LOOKUP::kGSUB || target->lookupType < 1 ||
      target->lookupType > 4)
    return nullptr;
  // Writes into a scratch text just to learn whether the target yields any substitution, so a rule
  // is not named and then left without content.
  OT_TEXT probe;
  return WriteLookupSubstitutions(probe, target) ? target : nullptr;
}

// Call only for a rule with a RuleTarget: that guarantees a first record and a nonempty input,
// both of which are used here unchecked.
void WriteRule(OT_TEXT& out, OT_DATA& data, const OT_CONTEXT& rule, const std::vector<std::string>& groupNames) {
  const int count = static_cast<int>(rule.input.size());
  // The position the substitution applies to, held within the input. It is absent from the context
  // because the SUB statements name its glyphs. For three inputs and index 1, input 0 goes to LEFT
  // after the backtrack and input 2 to RIGHT before the lookahead.
  const int p = std::min<int>(rule.records.front().sequenceIndex, count - 1);
  out += std::string("IN_CONTEXT") + kEnd;
  if (!rule.backtrack.empty() || p > 0) {
    out += " LEFT";
    for (const auto& c : rule.backtrack)
      if (c != nullptr) out += ContextItem(*c, groupNames);
    for (int k = 0; k < p; ++k)
      if (rule.input[static_cast<size_t>(k)] != nullptr) out += ContextItem(*rule.input[static_cast<size_t>(k)], groupNames);
    out += kEnd;
  }
  if (p + 1 < count || !rule.lookahead.empty()) {
    out += " RIGHT";
    for (int k = p + 1; k < count; ++k)
      if (rule.input[static_cast<size_t>(k)] != nullptr) out += ContextItem(*rule.input[static_cast<size_t>(k)], groupNames);
    for (const auto& c : rule.lookahead)
      if (c != nullptr) out += ContextItem(*c, groupNames);
    out += kEnd;
  }
  out += std::string("END_CONTEXT") + kEnd;
  out += std::string("AS_SUBSTITUTION") + kEnd;
  // Only the first record's lookup is written out, and it is copied into the rule rather than
  // called by name.
  WriteLookupSubstitutions(out, RuleTarget(data, rule));
  out += std::string("END_SUBSTITUTION") + kEnd;
}

}  // namespace

// Writes the GSUB side of data as project text: glyphs, classes, scripts with their features,
// context groups, then lookups. Group and lookup names are fixed before the parts that mention
// them. font may be null, which leaves out glyphs and classes. The coverages in context rules have
// their groupIndex overwritten.
void WriteVoltProject(OT_DATA& data, OT_TEXT& out, FONT* font) {
  out += kEnd;

  // Glyphs.
  const int glyphCount = font != nullptr ? font->GlyphCount() : 0;
  for (int i = 0; i < glyphCount; ++i) {
    const GLYPH* glyph = font->GetGlyph(i);
    // Glyphs without a name are skipped, but the ID stays the glyph's index in the font, so the
    // numbers may have gaps.
    if (glyph == nullptr || glyph->GetName() == nullptr || glyph->GetName()[0] == '\0') continue;
    out += "DEF_GLYPH " + Q(Safe(glyph->GetName())) + " ID " + std::to_string(i);
    // Only the first code is written, in decimal.
    if (glyph->GetUnicodeCount() > 0) out += " UNICODE " + std::to_string(glyph->GetUnicode(0));
    const MMDATA* d = glyph->anchors;
    // A glyph without anchor data gets no TYPE, the same as one of class 0.
    switch (d != nullptr ? d->glyphClass : 0) {
      case 1: out += " TYPE BASE"; break;
      // Carets separate the components, so two carets mean three components.
      case 2: out += " TYPE LIGATURE COMPONENTS " + std::to_string(d->carets.Count() + 1); break;
      case 3: out += " TYPE MARK"; break;
      case 4: out += " TYPE COMPONENT"; break;
      default: break;
    }
    out += std::string(" END_GLYPH") + kEnd;
  }

  // The font's classes.
  NameSpace groups;
  if (font != nullptr) {
    for (const std::string& text : font->classes) {
      const size_t colon = text.find(':');
      // The text before the colon is the name, cut to 254 characters. Without a colon find returns
      // npos, and the limit alone applies.
      std::string name = Safe(text.substr(0, std::min<size_t>(colon, 254)).c_str());
      while (!name.empty() && name.back() == ' ') name.pop_back();
      // The comparison ignores case: after "Caps", a class "caps" is tried as caps001, then
      // caps002, and so on.
      if (groups.Taken(name)) {
        std::string numbered;
        for (int n = 1; n < 100000; ++n) {
          numbered = name + Three(n);
          if (!groups.Taken(numbered)) break;
        }
        name = numbered;
      }
      // Reserved even if the class turns out to have no members, so a later class of the same name
      // is still numbered.
      groups.Take(name);
      std::vector<std::string> members;
      if (colon != std::string::npos) {
        size_t at = colon + 1;
        while (at < text.size()) {
          const size_t start = text.find_first_not_of(" \t\r\n", at);
          if (start == std::string::npos) break;
          const size_t end = text.find_first_of(" \t\r\n", start);
          const std::string glyph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
          int index = -1;
          // Words that name no glyph of the font are dropped, and a class left with no members is
          // not written.
          if (font->FindGlyphByName(glyph.c_str(), &index, 1)) members.push_back(glyph);
          at = end == std::string::npos ? text.size() : end;
        }
      }
      if (members.empty()) continue;
      out += "DEF_GROUP " + Q(name) + kEnd + " ENUM ";
      for (const std::string& m : members) out += "GLYPH " + Q(Safe(m.c_str())) + " ";
      out += std::string("END_ENUM") + kEnd + "END_GROUP" + kEnd;
    }
  }

  // The context groups: every coverage of two glyphs or more in a context
  // rule, in rule order.
  std::vector<const OT_COVERAGE*> contextGroups;
  // Runs parallel to contextGroups; a coverage's groupIndex is its place in both. The pointers are
  // borrowed from data, whose rules must stay in place until the groups are written.
  std::vector<std::string> groupNames;
  for (int l = 0; l < data.lookups.Count(); ++l) {
    const OT_LOOKUP* lookup = *data.lookups.At(l);
    if (lookup == nullptr || lookup->tableKind != OT_LOOKUP::kGSUB || !IsContext(lookup)) continue;
    ForEachRule(data, lookup, [&](const OT_CONTEXT& rule) {
      for (const auto* list : {&rule.backtrack, &rule.input, &rule.lookahead})
        for (const auto& c : *list) {
          if (c == nullptr) continue;
          if (c->Count() < 2) {
            // Clears an index left by an earlier run. ContextItem writes a single glyph directly
            // and needs no group for it.
            c->groupIndex = -1;
            continue;
          }
          c->groupIndex = static_cast<int32_t>(contextGroups.size());
          contextGroups.push_back(c.get());
          std::string name = "cntx" + Three(c->groupIndex);
          // If a class already uses cntx007, the group becomes cntx007_1, then cntx007_2, until a
          // free name is found.
          for (int n = 1; groups.Taken(name); ++n) name = "cntx" + Three(c->groupIndex) + "_" + std::to_string(n);
          groups.Take(name);
          groupNames.push_back(name);
        }
    });
  }

  // Which lookups are written, under which names.
  NameSpace lookupNames;
  std::vector<LookupPlan> plans(static_cast<size_t>(data.lookups.Count()));
  auto uniqueName = [&](std::string base) {
    // A name has to begin with a letter, so "1st" becomes "l1st" and an empty name becomes "l".
    if (base.empty() || !std::isalpha(static_cast<unsigned char>(base[0]))) base = "l" + base;
    std::string name = base;
    // The first user keeps the plain name, the next gets _2.
    for (int n = 2; lookupNames.Taken(name); ++n) name = base + "_" + std::to_string(n);
    lookupNames.Take(name);
    return name;
  };
  for (int l = 0; l < data.lookups.Count(); ++l) {
    const OT_LOOKUP* lookup = *data.lookups.At(l);
    // Unreferenced lookups get no statement of their own, though a context rule that calls one
    // still has its substitutions copied in by WriteRule.
    if (lookup == nullptr || lookup->tableKind != OT_LOOKUP::kGSUB || lookup->referenced == 0) continue;
    const std::string base =
        lookup->Name() != nullptr && lookup->Name()[0] != '\0' ? Safe(lookup->Name()) : TagText(lookup->tag);
    LookupPlan& plan = plans[static_cast<size_t>(l)];
    if (IsContext(lookup)) {
      int k = 0;
      ForEachRule(data, lookup, [&](const OT_CONTEXT& rule) {
        // k advances only for rules that are kept, so the suffixes run 000, 001 and so on without
        // gaps.
        if (RuleTarget(data, rule) != nullptr) plan.names.push_back(uniqueName(base + "-" + Three(k++)));
      });
    } else if (lookup->lookupType >= 1 && lookup->lookupType <= 4) {
      OT_TEXT probe;
      // A lookup with nothing to write gets no name, so no feature can refer to a missing
      // definition.
      if (WriteLookupSubstitutions(probe, lookup)) plan.names.push_back(uniqueName(base));
    }
  }

  // Scripts, language systems and features.
  auto writeLanguage = [&](const OT_LANGUAGE& language) {
    for (int i = 0; i < language.features.Count(); ++i) {
      const int f = *language.features.At(i);
      const OT_FEATURE* feature = f >= 0 && f < data.features.Count() ? *data.features.At(f) : nullptr;
      if (feature == nullptr) continue;
      std::vector<std::string> names;
      for (int k = 0; k < feature->lookups.Count(); ++k) {
        const int l = *feature->lookups.At(k);
        // A context lookup was split into one statement per rule, so one reference here may expand
        // into several names, in rule order.
        if (l >= 0 && static_cast<size_t>(l) < plans.size())
          for (const std::string& n : plans[static_cast<size_t>(l)].names) names.push_back(n);
      }
      // Features that are left with no written lookup are dropped.
      if (names.empty()) continue;
      const std::string tag = TagText(feature->tag);
      out += "DEF_FEATURE NAME " + Q(tag) + " TAG " + Q(tag) + kEnd;
      for (const std::string& n : names) out += " LOOKUP " + Q(n) + kEnd;
      out += std::string("END_FEATURE") + kEnd;
    }
    // Closes the DEF_LANGSYS that the caller has opened, even when no feature was written.
    out += std::string("END_LANGSYS") + kEnd;
  };
  for (int s = 0; s < data.scripts.Count(); ++s) {
    const OT_SCRIPT* script = *data.scripts.At(s);
    if (script == nullptr) continue;
    const std::string tag = TagText(script->tag);
    out += "DEF_SCRIPT NAME " + Q(tag) + " TAG " + Q(tag) + kEnd + kEnd;
    // The default language system is held apart from the list and is written first, under the tag
    // dflt.
    if (script->defaultLanguage) {
      out += "DEF_LANGSYS NAME " + Q("Default") + " TAG " + Q("dflt") + kEnd + kEnd;
      writeLanguage(*script->defaultLanguage);
    }
    for (int l = 0; l < script->languages.Count(); ++l) {
      const OT_LANGUAGE* language = *script->languages.At(l);
      if (language == nullptr) continue;
      const std::string lang = TagText(language->tag);
      out += "DEF_LANGSYS NAME " + Q(lang) + " TAG " + Q(lang) + kEnd;
      writeLanguage(*language);
    }
    out += std::string("END_SCRIPT") + kEnd;
  }

  // Context groups.
  for (size_t g = 0; g < contextGroups.size(); ++g) {
    // The names were chosen in the collecting pass; this writes the groups out in the same index
    // order.
    out += "DEF_GROUP " + Q(groupNames[g]) + kEnd + " ENUM";
    for (int k = 0; k < contextGroups[g]->Count(); ++k) out += " GLYPH " + Q(Safe(contextGroups[g]->NameAt(k)));
    out += std::string(" END_ENUM") + kEnd + "END_GROUP" + kEnd;
  }

  // Lookups.
  for (int l = 0; l < data.lookups.Count(); ++l) {
    const OT_LOOKUP* lookup = *data.lookups.At(l);
    const LookupPlan& plan = plans[static_cast<size_t>(l)];
    // An empty plan means the lookup was passed over during naming, so it is passed over here too.
    if (lookup == nullptr || plan.names.empty()) continue;
    // Bit 0 of the flags is the right-to-left flag.
    const std::string direction = (lookup->lookupFlags & 1) != 0 ? "RTL" : "LTR";
    auto header = [&](const std::string& name) {
      out += "DEF_LOOKUP " + Q(name) + " PROCESS_BASE PROCESS_MARKS ALL DIRECTION " + direction + kEnd;
    };
    if (IsContext(lookup)) {
      size_t k = 0;
      ForEachRule(data, lookup, [&](const OT_CONTEXT& rule) {
        // This must be the same test as in the naming pass: k steps through the names only for
        // kept rules, and a different filter would attach names to the wrong rules.
        if (RuleTarget(data, rule) == nullptr || k >= plan.names.size()) return;
        header(plan.names[k++]);
        WriteRule(out, data, rule, groupNames);
      });
    } else {
      // A plain lookup has exactly one name. Its empty context block means that the substitutions
      // apply everywhere.
      header(plan.names.front());
      out += std::string("IN_CONTEXT") + kEnd + "END_CONTEXT" + kEnd + "AS_SUBSTITUTION" + kEnd;
      WriteLookupSubstitutions(out, lookup);
      out += std::string("END_SUBSTITUTION") + kEnd;
    }
  }

  // Closing settings that are the same for each project; nothing here depends on data or font.
  out += std::string("GRID_PPEM 20") + kEnd + "PRESENTATION_PPEM 72" + kEnd + "PPOSITIONING_PPEM 144" + kEnd +
         "CMAP_FORMAT 1 0 0" + kEnd + "CMAP_FORMAT 3 1 4 END" + kEnd;
}

}  // namespace eng
