// GSUB single, multiple, alternate and ligature substitution: reading,
// application, classes and the names given to the glyphs they produce.
#include <cstdio>
#include <cstring>
#include <string>

#include "kip/engine/font/font.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"

namespace eng {

namespace {

// A class index outside the class list is passed over, so a caller can hand in a coverage that has
// no class record without checking first.
void MarkUse(OT_DATA& data, const OT_COVERAGE& c, int feature) {
  if (c.classIndex >= 0 && c.classIndex < data.classes.Count()) data.classes.At(c.classIndex)->SetFirstUse(feature);
}

// Reads count glyph indices at the cursor into a new coverage.
std::unique_ptr<OT_COVERAGE> ReadGlyphList(OT_BUFFER& b, uint32_t count, FONT* font) {
  // Asks for the bytes of the whole list before the coverage is made. The product is formed in 64
  // bits, so no 32-bit count can make it wrap.
  b.Need(uint64_t{count} * 2);
  auto c = std::make_unique<OT_COVERAGE>();
  for (uint32_t k = 0; k < count; ++k) AppendGrowing(*c, OT_GLYPHREF(font, static_cast<int>(b.ReadU16())));
  return c;
}

// The glyph a reference names in the font, or null.
GLYPH* GlyphOf(FONT* font, const OT_GLYPHREF& ref) {
  // 0xFFFF is the index that OT_GLYPHREF::Clear leaves in an empty reference, so it is not looked
  // up as a glyph.
  return ref.glyphIndex == 0xFFFF ? nullptr : font->GetGlyph(ref.glyphIndex);
}

}  // namespace

// The map is filled from the coverage on the first call and reused without looking at the coverage
// again. Each owner must therefore pass the same coverage every time and call Reset when its
// entries or their names change, as the Read and Resolve methods below do.
int OT_COVERAGE_INDEX::Find(const OT_COVERAGE& coverage, const OT_GLYPHREF& ref) const {
  if (!built_) {
    map_.reserve(static_cast<size_t>(coverage.Count()));
    for (int i = 0; i < coverage.Count(); ++i) map_.emplace(coverage.NameAt(i), i);  // first match kept
    built_ = true;
  }
  // The key is the name alone; the glyph index of the reference plays no part in the match.
  const auto it = map_.find(ref.name);
  return it == map_.end() ? -1 : it->second;
}

// Recognises the "_<index>" names that OT_GLYPHREF::Resolve gives to glyphs without a better one.
// "_123" passes and "_12a" does not; "_" alone passes because the loop finds no character to
// reject. A null name counts as automatic, an empty one does not.
bool IsAutoGlyphName(const char* name) {
  if (name == nullptr) return true;
  if (name[0] != '_') return false;
  for (const char* p = name + 1; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// --- single ------------------------------------------------------------------------------

void OT_LSS_SINGLE::Read(OT_BUFFER& b, uint32_t s, FONT* font) {
  // This read moves the cursor to s, so the next one, given no position, takes the coverage offset
  // at s + 2.
  const uint32_t fmt = b.ReadU16(s);
  const uint32_t coverageOffset = b.ReadU16();
  // Reading the coverage carries the cursor away from this subtable, which is why both formats
  // below give s + 4 explicitly.
  input.Read(b, s + coverageOffset, font);
  index_.Reset();
  if (fmt == 1) {
    // For example, glyph 65,530 with delta 10 gives 65,540, which the mask turns into 4; glyph 5
    // with delta -10 gives 65,531.
    const int delta = b.ReadS16(s + 4);
    // Glyph index plus delta modulo 65,536, as the format defines it.
    for (int i = 0; i < input.Count(); ++i) AppendGrowing(output, OT_GLYPHREF(font, (input.At(i).glyphIndex + delta) & 0xFFFF));
  } else if (fmt == 2) {
    const uint32_t count = b.ReadU16(s + 4);
    // Inputs and outputs pair up by position. With 5 substitutes and 3 covered glyphs only 3 are
    // read; with 2 substitutes the third input has no output entry, a case GenerateNames tests
    // for.
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(input.Count()));
    b.Need(uint64_t{n} * 2);
    for (uint32_t k = 0; k < n; ++k) AppendGrowing(output, OT_GLYPHREF(font, static_cast<int>(b.ReadU16())));
  } else {
    Throw(kErrFormat);
  }
}

void OT_LSS_SINGLE::WriteFeatureText(OT_TEXT&, OT_DATA&) { Throw(kErrNotAvailable); }

// A result of 0 with *position unchanged means the glyph is not covered. Otherwise one glyph is
// appended and one is consumed.
int OT_LSS_SINGLE::ApplySubstitution(const OT_COVERAGE& in, OT_COVERAGE& out, OT_DATA&, int* position) {
  const int a = index_.Find(input, in.At(*position));
  if (a < 0) return 0;
  AppendGrowing(out, output.At(a));
  ++*position;
  return 1;
}

void OT_LSS_SINGLE::CollectInputGlyphs(OT_COVERAGE& out) {
  for (int i = 0; i < input.Count(); ++i) AppendGrowing(out, input.At(i));
}

void OT_LSS_SINGLE::RegisterClasses(OT_DATA& data) {
  // The class list receives the addresses of these members, so its records must go before the
  // subtable does; OT_DATA::DeleteLayoutLists keeps that order.
  data.RegisterClass(&input, 0);
  data.RegisterClass(&output, 0);
}

void OT_LSS_SINGLE::MarkClassUse(OT_DATA& data, int feature) {
  MarkUse(data, input, feature);
  MarkUse(data, output, feature);
}

// Derives a name for each automatically named output glyph from its input glyph and the feature
// tag: "a" under "smcp" becomes "a.smcp". The candidates are tried in order until GlyphNameFree
// accepts one.
void OT_LSS_SINGLE::GenerateNames(OT_DATA& data, OT_TAG feature, FONT* font, OT_PROGRESS progress) {
  if (font == nullptr) return;
  const std::string tag(feature.Text().data());
  for (int i = 0; i < input.Count(); ++i) {
    GLYPH* s = GlyphOf(font, input.At(i));
    GLYPH* t = i < output.Count() ? GlyphOf(font, output.At(i)) : nullptr;
    if (s == nullptr || t == nullptr || s == t) continue;
    // An input with an automatic name offers nothing to build on, and an output that already has a
    // real name keeps it.
    if (IsAutoGlyphName(s->GetName()) || !IsAutoGlyphName(t->GetName())) continue;
    std::string str = s->GetName();
    std::string chosen;
    const size_t firstDot = str.find('.');
    if (firstDot != std::string::npos) {
      // "a.sc" -> "a.smcp"; then "a.sc_smcp", dots after the first becoming
      // underscores one by one.
      std::string candidate = str.substr(0, firstDot) + "." + tag;
      // With "a.b.sc" and "smcp" the candidates are "a.smcp", then "a.b_smcp" from the loop. If
      // both are taken, the second dot has become an underscore and the last attempt below is
      // "a.b_sc_smcp".
      if (data.GlyphNameFree(font, candidate)) chosen = candidate;
      for (size_t dot = str.find('.', firstDot + 1); chosen.empty() && dot != std::string::npos;
           dot = str.find('.', dot + 1)) {
        candidate = str.substr(0, dot) + "_" + tag;
        if (data.GlyphNameFree(font, candidate)) chosen = candidate;
        else str[dot] = '_';
      }
    }
    if (chosen.empty()) {
      // The tag is joined with a dot only if the name has none yet, so that the result keeps a
      // single dot.
      const std::string candidate = str + (str.find('.') != std::string::npos ? "_" : ".") + tag;
      if (data.GlyphNameFree(font, candidate)) chosen = candidate;
    }
    // If every candidate is taken, the glyph keeps its automatic name.
    if (!chosen.empty()) data.RenameGlyph(font, t, chosen);
    if (progress != nullptr) progress(0, 0);
  }
}

// The index is keyed by name, and resolving can change names, so it has to be rebuilt afterwards.
void OT_LSS_SINGLE::Resolve(FONT* font) {
  input.Resolve(font);
  output.Resolve(font);
  index_.Reset();
}

// --- multiple and alternate ----------------------------------------------------------------

void OT_LSS_MULTIPLE::Read(OT_BUFFER& b, uint32_t s, FONT* font) {
  if (b.ReadU16(s) != 1) Throw(kErrFormat);
  const uint32_t coverageOffset = b.ReadU16();
  input.Read(b, s + coverageOffset, font);
  index_.Reset();
  const uint32_t count = b.ReadU16(s + 4);
  // More sequences than covered glyphs is an error here, while the single substitution ignores the
  // surplus. Fewer is accepted, and SequenceAt treats the glyphs left over as not covered.
  if (count > static_cast<uint32_t>(input.Count())) Throw(kErrSequenceCount);
  b.Need(uint64_t{count} * 2);
  for (uint32_t i = 0; i < count; ++i) {
    // The position is given anew in each pass because ReadGlyphList leaves the cursor inside a
    // sequence. The offsets start after three 16-bit fields, so the one for i = 2 lies at s + 10.
    const uint32_t offset = b.ReadU16(s + 6 + 2 * i);
    // Leaves the cursor on the first glyph index of the sequence, where ReadGlyphList begins.
    const uint32_t glyphs = b.ReadU16(s + offset);
    sequences.push_back(ReadGlyphList(b, glyphs, font));
  }
}

void OT_LSS_MULTIPLE::WriteFeatureText(OT_TEXT&, OT_DATA&) { Throw(kErrNotAvailable); }

// The result still belongs to sequences. The alternate substitution uses this lookup too, with the
// sequences as its sets of choices.
const OT_COVERAGE* OT_LSS_MULTIPLE::SequenceAt(const OT_COVERAGE& run, int position) const {
  const int a = index_.Find(input, run.At(position));
  // A covered glyph without a sequence counts as not covered.
  return a >= 0 && a < static_cast<int>(sequences.size()) ? sequences[static_cast<size_t>(a)].get() : nullptr;
}

// Replaces one glyph by its whole sequence. An empty sequence also returns 0, but *position has
// then moved on; for a glyph that is not covered it stays where it was.
int OT_LSS_MULTIPLE::ApplySubstitution(const OT_COVERAGE& in, OT_COVERAGE& out, OT_DATA&, int* position) {
  const OT_COVERAGE* sequence = SequenceAt(in, *position);
  if (sequence == nullptr) return 0;
  for (int k = 0; k < sequence->Count(); ++k) AppendGrowing(out, sequence->At(k));
  ++*position;
  return sequence->Count();
}

void OT_LSS_MULTIPLE::CollectInputGlyphs(OT_COVERAGE& out) {
  for (int i = 0; i < input.Count(); ++i) AppendGrowing(out, input.At(i));
}

// Only the first sequence is consulted, so the produced count need not hold for the others.
void OT_LSS_MULTIPLE::GetSequenceCounts(int* consumed, int* produced) {
  *consumed = 1;
  *produced = sequences.empty() ? 1 : sequences[0]->Count();
}

void OT_LSS_MULTIPLE::RegisterClasses(OT_DATA& data) {
  data.RegisterClass(&input, 0);
  for (const auto& s : sequences) data.RegisterClass(s.get(), 0);
}

void OT_LSS_MULTIPLE::MarkClassUse(OT_DATA& data, int feature) {
  MarkUse(data, input, feature);
  for (const auto& s : sequences) MarkUse(data, *s, feature);
}

void OT_LSS_MULTIPLE::Resolve(FONT* font) {
  input.Resolve(font);
  for (const auto& s : sequences) s->Resolve(font);
  index_.Reset();
}

void OT_LSS_ALTERNATE::WriteFeatureText(OT_TEXT&, OT_DATA&) { Throw(kErrNotAvailable); }

// Takes the first glyph of the set; the other alternates are not considered here.
int OT_LSS_ALTERNATE::ApplySubstitution(const OT_COVERAGE& in, OT_COVERAGE& out, OT_DATA&, int* position) {
  const OT_COVERAGE* set = SequenceAt(in, *position);
  if (set == nullptr) return 0;
  AppendGrowing(out, set->At(0));  // the empty reference for an empty set
  ++*position;
  return 1;
}

// --- ligature ------------------------------------------------------------------------------

void OT_LSS_LIGATURE::Read(OT_BUFFER& b, uint32_t s, FONT* font) {
  if (b.ReadU16(s) != 1) Throw(kErrFormat);
  const uint32_t coverageOffset = b.ReadU16();
  // The coverage is needed only while reading: each ligature stores its first glyph along with its
  // other components.
  OT_COVERAGE covered;
  covered.Read(b, s + coverageOffset, font);
  const uint32_t setCount = b.ReadU16(s + 4);
  b.Need(uint64_t{setCount} * 2);
  // A set past the end of the coverage would have no first glyph, so it is left unread.
  const uint32_t sets = std::min<uint32_t>(setCount, static_cast<uint32_t>(covered.Count()));
  for (uint32_t i = 0; i < sets; ++i) {
    // Set offsets count from the subtable, while the ligature offsets inside a set count from that
    // set.
    const uint32_t set = s + b.ReadU16(s + 6 + 2 * i);
    const uint32_t count = b.ReadU16(set);
    b.Need(uint64_t{count} * 2);
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t at = set + b.ReadU16(set + 2 + 2 * j);
      const uint32_t glyph = b.ReadU16(at);
      const uint32_t compCount = b.ReadU16();
      // A ligature of no components would read 65,535; it is skipped.
      if (compCount == 0) continue;
      // The component count includes the first glyph, which the record does not store. A count of
      // 3 therefore reads two indices, and the covered glyph is put in front to make three.
      auto sequence = ReadGlyphList(b, compCount - 1, font);
      auto whole = std::make_unique<OT_COVERAGE>();
      AppendGrowing(*whole, covered.At(static_cast<int>(i)));
      for (int k = 0; k < sequence->Count(); ++k) AppendGrowing(*whole, sequence->At(k));
      // ligatures and components run in parallel: entry k of one belongs to entry k of the other,
      // so both must be extended together.
      AppendGrowing(ligatures, OT_GLYPHREF(font, static_cast<int>(glyph)));
      components.push_back(std::move(whole));
    }
  }
  indexed_ = false;
}

void OT_LSS_LIGATURE::WriteFeatureText(OT_TEXT&, OT_DATA&) { Throw(kErrNotAvailable); }

// Tries the ligatures that begin with the current glyph in the order they were read, and the first
// match wins. If "f f" comes before "f f i", the longer one is never reached for that run.
int OT_LSS_LIGATURE::ApplySubstitution(const OT_COVERAGE& in, OT_COVERAGE& out, OT_DATA&, int* position) {
  if (!indexed_) {
    byFirst_.clear();
    // Groups the ligatures by the name of their first component, so that only plausible ones are
    // compared. Positions go in ascending order, which preserves the order of reading.
    for (size_t k = 0; k < components.size(); ++k) byFirst_[components[k]->NameAt(0)].push_back(static_cast<int>(k));
    indexed_ = true;
  }
  const auto it = byFirst_.find(in.At(*position).name);
  if (it == byFirst_.end()) return 0;
  for (int k : it->second) {
    const OT_COVERAGE& c = *components[static_cast<size_t>(k)];
    // Compares the full component list, first glyph included; a run that ends too early does not
    // match.
    if (c.MatchesRunAt(in, *position, c.Count())) {
      AppendGrowing(out, ligatures.At(k));
      *position += c.Count();
      return 1;
    }
  }
  return 0;
}

// Collects every component, not just the first, and repeats glyphs that several ligatures share.
void OT_LSS_LIGATURE::CollectInputGlyphs(OT_COVERAGE& out) {
  for (const auto& c : components)
    for (int k = 0; k < c->Count(); ++k) AppendGrowing(out, c->At(k));
}

void OT_LSS_LIGATURE::GetSequenceCounts(int* consumed, int* produced) {
  *consumed = components.empty() ? 1 : components[0]->Count();
  *produced = 1;
}

// Joins the component names with underscores, so "f" and "i" give "f_i". Only ligature glyphs that
// still have an automatic name are considered.
void OT_LSS_LIGATURE::GenerateNames(OT_DATA& data, OT_TAG, FONT* font, OT_PROGRESS progress) {
  if (font == nullptr) return;
  for (size_t k = 0; k < components.size(); ++k) {
    GLYPH* lig = GlyphOf(font, ligatures.At(static_cast<int>(k)));
    if (lig == nullptr || !IsAutoGlyphName(lig->GetName())) continue;
    std::string joined;
    bool complete = true;
    const OT_COVERAGE& c = *components[k];
    for (int i = 0; i < c.Count() && complete; ++i) {
      const GLYPH* g = GlyphOf(font, c.At(i));
      // One component without a real name is enough to give up, as the joined name would contain
      // an index.
      if (g == nullptr || IsAutoGlyphName(g->GetName())) complete = false;
      else joined += (i > 0 ? "_" : "") + std::string(g->GetName());
    }
    if (complete && data.GlyphNameFree(font, joined)) data.RenameGlyph(font, lig, joined);
    if (progress != nullptr) progress(0, 0);
  }
}

// The grouping by first component uses names, so it is dropped and rebuilt at the next
// substitution.
void OT_LSS_LIGATURE::Resolve(FONT* font) {
  ligatures.Resolve(font);
  for (const auto& c : components) c->Resolve(font);
  indexed_ = false;
}

}  // namespace eng
