// Contextual (GSUB 5, formats 1-3) and chained contextual (GSUB 6, format
// 3) substitution: one rule form, matching, nested lookups, naming.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"

namespace eng {

namespace {

using CoverageList = std::vector<std::unique_ptr<OT_COVERAGE>>;

// Wraps a single glyph as a coverage, so that glyph rules take the same form as class and coverage
// rules and one matcher serves them all.
std::unique_ptr<OT_COVERAGE> OneGlyph(FONT* font, int glyph) {
  auto c = std::make_unique<OT_COVERAGE>();
  AppendGrowing(*c, OT_GLYPHREF(font, glyph));
  return c;
}

void MarkUse(OT_DATA& data, const OT_COVERAGE& c, int feature) {
  if (c.classIndex >= 0 && c.classIndex < data.classes.Count()) data.classes.At(c.classIndex)->SetFirstUse(feature);
}

// Visits the coverages of all three parts of a rule, so registering classes and marking their use
// cover the same set.
template <typename F>
void ForEachCoverage(const OT_CONTEXT& rule, F fn) {
  for (const auto& c : rule.backtrack) fn(*c);
  for (const auto& c : rule.input) fn(*c);
  for (const auto& c : rule.lookahead) fn(*c);
}

// Turns an index outside the list, including the -1 used for no lookup, into null, so callers need
// just one test.
OT_LOOKUP* LookupAt(OT_DATA& data, int index) {
  return index >= 0 && index < data.lookups.Count() ? *data.lookups.At(index) : nullptr;
}

// True when lookup index may be entered from the current nesting chain.
bool MayEnter(const OT_DATA& data, int index) {
  // Three limits apply: the depth of the chain, the running count of nested calls, and no lookup
  // entering itself again. With lookups 3 and 7 on the chain, 3 is refused, which breaks cycles
  // between contextual lookups.
  if (static_cast<int>(data.nestedLookups.size()) >= OT_DATA::kMaxNesting) return false;
  if (data.nestedCalls >= OT_DATA::kMaxNestedCalls) return false;
  return std::find(data.nestedLookups.begin(), data.nestedLookups.end(), index) == data.nestedLookups.end();
}

// Pushes a lookup on the nesting chain for the life of the object.
class NestedScope {
 public:
  // Ask MayEnter first, as nothing is checked here. The destructor takes the lookup off the chain
  // but leaves nestedCalls raised, so that counter limits the total work of wide rules and not
  // just their depth.
  NestedScope(OT_DATA& data, int index) : data_(data) {
    data_.nestedLookups.push_back(index);
    ++data_.nestedCalls;
  }
  ~NestedScope() { data_.nestedLookups.pop_back(); }
  // A copy would pop the chain a second time when destroyed, so copying is ruled out.
  NestedScope(const NestedScope&) = delete;
  NestedScope& operator=(const NestedScope&) = delete;

 private:
  OT_DATA& data_;
};

}  // namespace

// --- OT_CONTEXT --------------------------------------------------------------------------

OT_CONTEXT::~OT_CONTEXT() = default;

void OT_CONTEXT::WriteText(OT_TEXT&, OT_DATA&, FONT*) { Throw(kErrNotAvailable); }

// When several records name the same sequence index, the first in the list wins; LookupsAtInputs
// follows the same rule.
int OT_CONTEXT::RecordForSequence(int sequence) const {
  for (size_t r = 0; r < records.size(); ++r)
    if (records[r].sequenceIndex == sequence) return static_cast<int>(r);
  return -1;
}

// Gives, for each input position, the index in data.lookups of the lookup that acts on it, or -1.
// A record's sequence index counts glyphs as already rewritten by earlier records, so input and
// output positions are tracked apart.
std::vector<int> OT_CONTEXT::LookupsAtInputs(OT_DATA& data) const {
  const int count = static_cast<int>(input.size());
  std::vector<int> at(static_cast<size_t>(count), -1);
  // The first record of each sequence index, found once: the walk below is
  // then linear in the input, where a search per step made writing a long
  // rule's text quadratic (and asking position by position cubic).
  std::unordered_map<int, int> first;
  // Walking backwards lets earlier records overwrite later ones, which leaves the first record for
  // each sequence index.
  for (size_t r = records.size(); r-- > 0;) first[records[r].sequenceIndex] = static_cast<int>(r);
  // Here q is the place in the rewritten sequence and p the place in the input. If a lookup at
  // input 0 turns one glyph into two, q becomes 2 and p becomes 1, so a record with sequence index
  // 2 acts on input 1.
  int q = 0;
  for (int p = 0; p < count;) {
    const auto found = first.find(q);
    const int r = found != first.end() ? found->second : -1;
    // Records number lookups from the start of the GSUB list, and the base shifts that to
    // data.lookups: index 2 with a base of 10 means entry 12.
    OT_LOOKUP* lookup = r >= 0 ? LookupAt(data, records[static_cast<size_t>(r)].lookupListIndex + data.gsubLookupBase)
                               : nullptr;
    if (lookup == nullptr) {
      ++q;
      ++p;
      continue;
    }
    const int index = records[static_cast<size_t>(r)].lookupListIndex + data.gsubLookupBase;
    int span = 1;
    int produced = 1;
    // A ligature lookup is given all the remaining input and counted as producing one glyph. Other
    // types report their own counts through their first subtable.
    if (lookup->lookupType == 4) {
      span = count - p;
    } else if (lookup->subtables.Count() > 0 && *lookup->subtables.At(0) != nullptr) {
      (*lookup->subtables.At(0))->GetSequenceCounts(&span, &produced);
    }
    span = std::max(span, 1);  // every step moves on
    for (int k = p; k < count && k < p + span; ++k) at[static_cast<size_t>(k)] = index;
    p += span;
    q += produced;
  }
  return at;
}

// Repeats the whole walk for a single answer, so a loop over the positions should call
// LookupsAtInputs once instead.
int OT_CONTEXT::LookupAtInput(int k, OT_DATA& data) const {
  if (k < 0 || k >= static_cast<int>(input.size())) return -1;
  return LookupsAtInputs(data)[static_cast<size_t>(k)];
}

// Compares the run from start with the list, one coverage per glyph, and returns 1 or 0. Reversed
// pairs the last coverage with the first glyph, as a backtrack list is stored nearest glyph first:
// a list of A, B matches B A in the run. An empty list matches as long as start lies within the
// run or at its end.
int OT_CONTEXT::MatchSequence(const OT_COVERAGE& run, int start, const CoverageList& list, bool reversed) {
  const int n = static_cast<int>(list.size());
  if (start < 0 || run.Count() - start < n) return 0;
  for (int i = 0; i < n; ++i) {
    const OT_COVERAGE& c = *list[static_cast<size_t>(reversed ? n - 1 - i : i)];
    if (c.Find(run.At(start + i)) < 0) return 0;
  }
  return 1;
}

// The same test as MatchSequence, but through the cached indices; first is where this list's slots
// begin in indices_.
bool OT_CONTEXT::MatchHashed(const OT_COVERAGE& run, int start, const CoverageList& list, size_t first,
                             bool reversed) const {
  const int n = static_cast<int>(list.size());
  if (start < 0 || run.Count() - start < n) return false;
  for (int i = 0; i < n; ++i) {
    const size_t k = static_cast<size_t>(reversed ? n - 1 - i : i);
    if (indices_[first + k].Find(*list[k], run.At(start + i)) < 0) return false;
  }
  return true;
}

bool OT_CONTEXT::Matches(const OT_COVERAGE& run, int position) const {
  const int back = static_cast<int>(backtrack.size());
  const int ahead = static_cast<int>(lookahead.size());
  // Leaves room for the context on both sides. In a run of 5 with one backtrack and one lookahead
  // glyph, positions 1 to 3 pass; whether the input and lookahead really fit is settled in
  // MatchHashed.
  if (position < back || position >= run.Count() - ahead) return false;
  const size_t total = backtrack.size() + input.size() + lookahead.size();
  // Slots are laid out as backtrack, input, lookahead, so lists of 2, 3 and 1 start at 0, 2 and 5.
  // Only a change in the total rebuilds them, so altered coverages of the same number need
  // ResetIndex.
  if (indices_.size() != total) indices_.assign(total, OT_COVERAGE_INDEX());
  return MatchHashed(run, position, input, backtrack.size(), false) &&
         MatchHashed(run, position - back, backtrack, 0, true) &&
         MatchHashed(run, position + static_cast<int>(input.size()), lookahead, backtrack.size() + input.size(), false);
}

// Expects that Matches has held at *position. Rewrites the input glyphs into out, moves the
// position past the input but not the lookahead, and returns the number of glyphs produced.
int OT_CONTEXT::Apply(const OT_COVERAGE& run, OT_COVERAGE& out, OT_DATA& data, int* position) {
  const int pos = *position;
  const int count = static_cast<int>(input.size());
  int produced = 0;
  const std::vector<int> lookupAt = LookupsAtInputs(data);
  for (int k = 0; k < count; ++k) {
    const int index = lookupAt[static_cast<size_t>(k)];
    OT_LOOKUP* lookup = LookupAt(data, index);
    // A glyph without a lookup, or whose lookup may not be entered now, passes through unchanged,
    // so reaching a nesting limit loses no text.
    if (lookup == nullptr || !MayEnter(data, index)) {
      AppendGrowing(out, run.At(pos + k));
      ++produced;
      continue;
    }
    // The run of adjacent input positions that the same lookup acts on.
    int n = 1;
    while (k + n < count && lookupAt[static_cast<size_t>(k + n)] == index) ++n;
    // The nested lookup sees just its own glyphs, copied into a separate run, and cannot reach the
    // rest of the input or the surrounding context.
    OT_COVERAGE part;
    for (int i = 0; i < n; ++i) AppendGrowing(part, run.At(pos + k + i));
    OT_COVERAGE result;
    {
      NestedScope scope(data, index);
      lookup->ApplySubstitution(part, result, data, 0);
    }
    for (int i = 0; i < result.Count(); ++i) AppendGrowing(out, result.At(i));
    produced += result.Count();
    // The loop adds one more itself: for a group of 3 starting at 0, k becomes 2 here and 3 on the
    // next round.
    k += n - 1;
  }
  *position = pos + count;
  return produced;
}

// --- reading -----------------------------------------------------------------------------

void OT_LSS_CHAINED_CONTEXT::ReadCoverageInto(OT_BUFFER& b, uint32_t position, FONT* font, CoverageList* list) {
  auto c = std::make_unique<OT_COVERAGE>();
  c->Read(b, position, font);
  list->push_back(std::move(c));
}

// Reads from the current cursor, so callers must have placed it right after the rule's input or
// lookahead data.
void OT_LSS_CHAINED_CONTEXT::ReadRecords(OT_BUFFER& b, uint32_t count, OT_CONTEXT* rule) {
  b.Need(uint64_t{count} * 4);
  rule->records.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    OT_CONTEXT::LookupRecord r;
    r.sequenceIndex = static_cast<uint16_t>(b.ReadU16());
    r.lookupListIndex = static_cast<uint16_t>(b.ReadU16());
    rule->records.push_back(r);
  }
}

void OT_LSS_CHAINED_CONTEXT::Read(OT_BUFFER& b, uint32_t s, FONT* font) {
  substFormat = static_cast<uint16_t>(b.ReadU16(s));
  if (substFormat != 3) return;  // glyph and class chains are not kept
  auto rule = std::make_unique<OT_CONTEXT>();
  const bool reversed = (b.flags & OT_BUFFER::kReverseBacktrack) != 0;
  // Reads one counted list of coverage offsets. All offsets are collected first, since reading a
  // coverage moves the cursor; afterwards it returns to the end of the list, where the next count
  // begins.
  auto readList = [&](CoverageList* list, bool reverse) {
    const uint32_t count = b.ReadU16();
    b.Need(uint64_t{count} * 2);
    std::vector<uint32_t> offsets(count);
    for (uint32_t i = 0; i < count; ++i) offsets[i] = b.ReadU16();
    const uint32_t after = b.Position();
    for (uint32_t o : offsets) ReadCoverageInto(b, s + o, font, list);
    // Matching wants the backtrack nearest glyph first, so data marked by the flag as being in the
    // other order is turned round here.
    if (reverse) std::reverse(list->begin(), list->end());
    b.Seek(after);
  };
  b.Seek(s + 2);
  readList(&rule->backtrack, reversed);
  readList(&rule->input, false);
  readList(&rule->lookahead, false);
  const uint32_t substCount = b.ReadU16();
  ReadRecords(b, substCount, rule.get());
  if (rule->input.empty()) return;  // a rule of no input glyphs matches nothing
  rules.push_back(std::move(rule));
}

void OT_LSS_CONTEXT::Read(OT_BUFFER& b, uint32_t s, FONT* font) {
  substFormat = static_cast<uint16_t>(b.ReadU16(s));
  if (substFormat == 1) {
    OT_COVERAGE covered;
    covered.Read(b, s + b.ReadU16(s + 2), font);
    const uint32_t setCount = b.ReadU16(s + 4);
    b.Need(uint64_t{setCount} * 2);
    for (uint32_t i = 0; i < setCount; ++i) {
      const uint32_t setOffset = b.ReadU16(s + 6 + 2 * i);
      // Rule set i belongs to covered glyph i, so a set beyond the coverage has no first glyph. A
      // zero offset means the glyph has no rules.
      if (setOffset == 0 || i >= static_cast<uint32_t>(covered.Count())) continue;
      const uint32_t set = s + setOffset;
      const uint32_t ruleCount = b.ReadU16(set);
      b.Need(uint64_t{ruleCount} * 2);
      for (uint32_t j = 0; j < ruleCount; ++j) {
        const uint32_t at = set + b.ReadU16(set + 2 + 2 * j);
        const uint32_t glyphCount = b.ReadU16(at);
        const uint32_t substCount = b.ReadU16();
        if (glyphCount == 0) continue;  // no input: the rule is skipped
        // The first glyph comes from the coverage and is not stored in the rule, so a count of 3
        // is followed by 2 glyph numbers. Zero has to be ruled out beforehand, because the
        // unsigned subtraction would wrap round.
        b.Need(uint64_t{glyphCount - 1} * 2);
        auto rule = std::make_unique<OT_CONTEXT>();
        rule->input.push_back(OneGlyph(font, covered.At(static_cast<int>(i)).glyphIndex));
        for (uint32_t k = 1; k < glyphCount; ++k) rule->input.push_back(OneGlyph(font, static_cast<int>(b.ReadU16())));
        ReadRecords(b, substCount, rule.get());
        rules.push_back(std::move(rule));
      }
    }
  } else if (substFormat == 2) {
    OT_CLASSDEFINITION classes;
    classes.Read(b, s + b.ReadU16(s + 4), font);
    // Class members once, bucketed by class value.
    std::unordered_map<int, std::vector<int>> members;
    for (int g = 0; g < classes.Count(); ++g) members[*classes.classes.At(g)].push_back(g);
    // Builds a new coverage on each call because each rule owns its lists. A class value without
    // members yields an empty coverage.
    auto classCoverage = [&](int value) {
      auto c = std::make_unique<OT_COVERAGE>();
      const auto it = members.find(value);
      if (it != members.end())
        for (int g : it->second) AppendGrowing(*c, *classes.glyphs.At(g));
      return c;
    };
    const uint32_t setCount = b.ReadU16(s + 6);
    b.Need(uint64_t{setCount} * 2);
    for (uint32_t i = 0; i < setCount; ++i) {
      const uint32_t setOffset = b.ReadU16(s + 8 + 2 * i);
      if (setOffset == 0) continue;
      const uint32_t set = s + setOffset;
      const uint32_t ruleCount = b.ReadU16(set);
      b.Need(uint64_t{ruleCount} * 2);
      for (uint32_t j = 0; j < ruleCount; ++j) {
        const uint32_t at = set + b.ReadU16(set + 2 + 2 * j);
        const uint32_t glyphCount = b.ReadU16(at);
        const uint32_t substCount = b.ReadU16();
        if (glyphCount == 0) continue;
        b.Need(uint64_t{glyphCount - 1} * 2);
        auto rule = std::make_unique<OT_CONTEXT>();
        // The number of the rule set is itself the class of the first glyph; the classes of the
        // other glyphs follow in the rule.
        rule->input.push_back(classCoverage(static_cast<int>(i)));
        for (uint32_t k = 1; k < glyphCount; ++k) rule->input.push_back(classCoverage(static_cast<int>(b.ReadU16())));
        ReadRecords(b, substCount, rule.get());
        rules.push_back(std::move(rule));
      }
    }
  } else if (substFormat == 3) {
    const uint32_t glyphCount = b.ReadU16(s + 2);
    const uint32_t substCount = b.ReadU16(s + 4);
    if (glyphCount == 0) return;
    b.Need(uint64_t{glyphCount} * 2);
    auto rule = std::make_unique<OT_CONTEXT>();
    for (uint32_t k = 0; k < glyphCount; ++k) ReadCoverageInto(b, s + b.ReadU16(s + 6 + 2 * k), font, &rule->input);
    // The coverage reads moved the cursor, so it is set to the first record after the offsets: for
    // 3 glyphs that is s + 12.
    b.Seek(s + 6 + 2 * glyphCount);
    ReadRecords(b, substCount, rule.get());
    rules.push_back(std::move(rule));
  }
}

// --- the other operations ---------------------------------------------------------------------


void OT_LSS_CHAINED_CONTEXT::WriteVoltText(OT_TEXT& out, OT_DATA& data, FONT* font) {
  for (const auto& r : rules) r->WriteText(out, data, font);
}

// Rules are tried in the order read and the first match ends the search. Without a match the
// result is 0, with out and the position untouched.
int OT_LSS_CHAINED_CONTEXT::ApplySubstitution(const OT_COVERAGE& in, OT_COVERAGE& out, OT_DATA& data, int* position) {
  for (const auto& r : rules)
    if (r->Matches(in, *position)) return r->Apply(in, out, data, position);
  return 0;
}

void OT_LSS_CHAINED_CONTEXT::RegisterClasses(OT_DATA& data) {
  for (const auto& r : rules) ForEachCoverage(*r, [&](const OT_COVERAGE& c) { data.RegisterClass(&c, 0); });
}

void OT_LSS_CHAINED_CONTEXT::MarkClassUse(OT_DATA& data, int feature) {
  for (const auto& r : rules) ForEachCoverage(*r, [&](const OT_COVERAGE& c) { MarkUse(data, c, feature); });
}

// Names are made by descending into the lookups that the rules call. MayEnter and the scope hold
// the same chain as in Apply, so lookups that refer to each other end the descent, and a missing
// lookup gives a warning while the other records go on.
void OT_LSS_CHAINED_CONTEXT::GenerateNames(OT_DATA& data, OT_TAG feature, FONT* font, OT_PROGRESS progress) {
  for (const auto& r : rules) {
    for (const auto& record : r->records) {
      const int index = record.lookupListIndex + data.gsubLookupBase;
      OT_LOOKUP* lookup = LookupAt(data, index);
      if (lookup == nullptr) {
        data.AddWarning("contextual rule names lookup " + std::to_string(index) + ", which the font does not have");
        continue;
      }
      if (!MayEnter(data, index)) continue;
      NestedScope scope(data, index);
      for (int k = 0; k < lookup->subtables.Count(); ++k) {
        OT_LOOKUP_SUBTABLE* sub = *lookup->subtables.At(k);
        if (sub != nullptr) sub->GenerateNames(data, feature, font, progress);
      }
    }
  }
}

void OT_LSS_CHAINED_CONTEXT::Resolve(FONT* font) {
  for (const auto& r : rules) {
    for (auto* list : {&r->backtrack, &r->input, &r->lookahead})
      for (const auto& c : *list) c->Resolve(font);
    // Matches rebuilds its cached indices only when their number changes, and resolving keeps that
    // number, so they must be dropped explicitly.
    r->ResetIndex();
  }
}

}  // namespace eng
