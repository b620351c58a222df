/*
 * Owns a font's layout data: scripts, features, lookups and feature texts in lists of raw
 * pointers, and class records that point into the lookups. Because of those pointers, the records
 * are dropped before the lookups are deleted and move along when a layout is taken over. Feature
 * texts have a separate life: they can survive a cleared layout or be copied without one.
 * Subtables are created here by kind, and the orderings at the end sort language system references
 * and feature lookups.
 */
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace eng {

namespace {

template <typename T>
void DeleteAll(DYNARRAY<T*>* list) {
  for (int i = 0; i < list->Count(); ++i) delete *list->At(i);
  // Emptying the list lets a second call, such as the one from the destructor after ClearLayout,
  // find nothing to delete.
  list->SetCount(0);
}

// Moves every pointer of from to the end of to; from is left empty.
template <typename T>
void MoveAll(DYNARRAY<T*>* to, DYNARRAY<T*>* from) {
  if (from->Count() > 0) to->Append(from->Data(), from->Count());
  // Each pointer must end up in one list only, or both owners would delete it.
  from->SetCount(0);
}

std::unique_ptr<char[]> CopyNonEmpty(const char* text) {
  return text != nullptr && text[0] != '\0' ? CopyText(text) : nullptr;
}

}  // namespace

OT_SCRIPT::~OT_SCRIPT() { DeleteAll(&languages); }

OT_LOOKUP::~OT_LOOKUP() { DeleteAll(&subtables); }

// Puts the default script first, then the others by tag value, and within a script the default
// language first. The defaults are spelled differently, "DFLT" for scripts and "dflt" for
// languages.
bool OT_SCRIPTLANG::operator<(const OT_SCRIPTLANG& other) const {
  if (script == other.script) {
    // Equal pairs must compare false before the default test, or a default entry would sort before
    // itself.
    if (language == other.language) return false;
    if (language.Equals("dflt")) return true;
    if (other.language.Equals("dflt")) return false;
    return language.value < other.language.value;
  }
  if (script.Equals("DFLT")) return true;
  if (other.script.Equals("DFLT")) return false;
  return script.value < other.script.value;
}

// --- OT_DATA --------------------------------------------------------------------

OT_DATA::~OT_DATA() {
  DeleteLayoutLists();
  DeleteFeatureInfos();
}

void OT_DATA::DeleteLayoutLists() {
  // The class records point into the lookups' coverages: they go first.
  classes.SetCount(0);
  markClassBase = 0;
  nestedLookups.clear();
  DeleteAll(&lookups);
  DeleteAll(&features);
  DeleteAll(&scripts);
}

void OT_DATA::DeleteFeatureInfos() { DeleteAll(&featureInfos); }

// Feature infos, prolog and language system texts are kept.
void OT_DATA::ClearLayout() { DeleteLayoutLists(); }

void OT_DATA::TakeLayout(OT_DATA* other, int withTexts) {
  // Taking from itself has to stop here, since the next step would delete the very lists to be
  // moved.
  if (other == nullptr || other == this) return;
  // The old layout is deleted first, so that its pointers are not mixed with those moved in.
  // Afterwards other has empty layout lists.
  DeleteLayoutLists();
  MoveAll(&lookups, &other->lookups);
  MoveAll(&features, &other->features);
  MoveAll(&scripts, &other->scripts);
  // other's classes point into the lookups taken over: they come along.
  if (other->classes.Count() > 0) classes.Append(other->classes.Data(), other->classes.Count());
  other->classes.SetCount(0);
  gsubFeatureBase = other->gsubFeatureBase;
  gsubLookupBase = other->gsubLookupBase;
  // Without this flag both objects keep the texts they had.
  if (withTexts) {
    DeleteFeatureInfos();
    MoveAll(&featureInfos, &other->featureInfos);
    prologText = std::move(other->prologText);
    languageSystemText = std::move(other->languageSystemText);
  }
}

// Takes over the texts alone; the layout held so far is deleted, not replaced.
void OT_DATA::CopyFeatureTexts(const OT_DATA* other) {
  if (other == nullptr || other == this) return;
  DeleteLayoutLists();
  DeleteFeatureInfos();
  for (int i = 0; i < other->featureInfos.Count(); ++i) {
    const OT_FEATURE_INFO* info = *other->featureInfos.At(i);
    if (info == nullptr) continue;
    OT_FEATURE_INFO* copy = new OT_FEATURE_INFO(*info);
    // Until Append succeeds nothing owns the copy, so a failure must delete it before passing the
    // exception on.
    try {
      featureInfos.Append(&copy);
    } catch (...) {
      delete copy;
      throw;
    }
  }
  // An empty text is stored as null, which is what HasLayoutData tests for.
  prologText = CopyNonEmpty(other->prologText.get());
  languageSystemText = CopyNonEmpty(other->languageSystemText.get());
}

void OT_DATA::CopyFeatureTexts(const OT_LAYOUT* other) {
  if (other == nullptr) return;
  // An object of this class is copied directly, with both extra texts; any other implementation
  // supplies only tags and feature texts.
  if (const auto* data = dynamic_cast<const OT_DATA*>(other)) {
    CopyFeatureTexts(data);
    return;
  }
  // Another implementation of the interface: its feature infos by text.
  DeleteLayoutLists();
  DeleteFeatureInfos();
  for (int i = 0; i < other->FeatureInfoCount(); ++i)
    AddFeatureInfo(other->FeatureInfoTag(i).c_str(), other->FeatureInfoText(i));
  prologText.reset();
  languageSystemText.reset();
}

// Returns the first feature with the tag, although several may share it; null entries are passed
// over.
int OT_DATA::FindFeature(const char* tag) const {
  for (int i = 0; i < features.Count(); ++i) {
    const OT_FEATURE* f = *features.At(i);
    if (f != nullptr && f->tag.Equals(tag)) return i;
  }
  return -1;
}

int OT_DATA::FindFeatureInfo(const char* tag) const {
  for (int i = 0; i < featureInfos.Count(); ++i) {
    const OT_FEATURE_INFO* f = *featureInfos.At(i);
    if (f != nullptr && f->tag.Equals(tag)) return i;
  }
  return -1;
}

int OT_DATA::FindClass(const char* name) const {
  if (name == nullptr) return -1;
  for (int i = 0; i < classes.Count(); ++i)
    if (std::strcmp(classes.At(i)->name, name) == 0) return i;
  return -1;
}

// The caller owns the new subtable. A combination of table and lookup type without a class of its
// own gives null, so the result must be checked.
OT_LOOKUP_SUBTABLE* OT_DATA::NewSubtable(int tableKind, int lookupType) {
  switch (SubtableKindFor(tableKind, lookupType)) {
    case SubtableKind::kLspSingle: return new OT_LSP_SINGLE();
    case SubtableKind::kLspPair: return new OT_LSP_PAIR();
    case SubtableKind::kLspCursive: return new OT_LSP_CURSIVE();
    case SubtableKind::kLspMarkToBase: return new OT_LSP_MARKTOBASE();
    case SubtableKind::kLssSingle: return new OT_LSS_SINGLE();
    case SubtableKind::kLssMultiple: return new OT_LSS_MULTIPLE();
    case SubtableKind::kLssAlternate: return new OT_LSS_ALTERNATE();
    case SubtableKind::kLssLigature: return new OT_LSS_LIGATURE();
    case SubtableKind::kLssContext: return new OT_LSS_CONTEXT();
    case SubtableKind::kLssChainedContext: return new OT_LSS_CHAINED_CONTEXT();
    case SubtableKind::kNone: break;
  }
  return nullptr;
}

void OT_DATA::LabelLookup(int index) {
  OT_LOOKUP* lookup = index >= 0 && index < lookups.Count() ? *lookups.At(index) : nullptr;
  if (lookup == nullptr) return;
  // Labels count from 1, so the lookup at index 0 is labelled with 1.
  lookup->tag = LookupLabel(lookup->tableKind, lookup->lookupType, index + 1);
}

// Looks at the texts only: lookups without any feature info or prolog give 0.
int OT_DATA::HasLayoutData() const { return featureInfos.Count() > 0 || prologText != nullptr ? 1 : 0; }

std::string OT_DATA::FeatureInfoTag(int i) const {
  const OT_FEATURE_INFO* f = i >= 0 && i < featureInfos.Count() ? *featureInfos.At(i) : nullptr;
  return f != nullptr ? std::string(f->tag.Text().data()) : std::string();
}

// Gives null for a bad index, where FeatureInfoTag gives an empty string.
const char* OT_DATA::FeatureInfoText(int i) const {
  const OT_FEATURE_INFO* f = i >= 0 && i < featureInfos.Count() ? *featureInfos.At(i) : nullptr;
  return f != nullptr ? f->Name() : nullptr;
}

void OT_DATA::AddFeatureInfo(const char* tag, const char* text) {
  OT_FEATURE_INFO* info = new OT_FEATURE_INFO(OT_TAG(tag), text);
  try {
    featureInfos.Append(&info);
  } catch (...) {
    delete info;
    throw;
  }
}

void OT_DATA::SetPrologText(const char* text) {
  prologText = text != nullptr && text[0] != 0 ? CopyText(text) : nullptr;
}

// The naming pass of the font model: glyphs that only substitutions reach.
void OT_DATA::GenerateGlyphNames(FONT* font, void (*progress)(int, int)) {
  // The import's own naming left these very names: nothing to name again.
  if (font != nullptr && font == settledFont_ && settledNames_ == GlyphNamesDigest(font)) return;
  // Reached for a different font, or when the digest of the font's names no longer equals the
  // stored one.
  NameSubstitutedGlyphs(font, progress);
}

std::unique_ptr<OT_LAYOUT> MakeLayoutData() { return std::make_unique<OT_DATA>(); }

void InstallLayoutFactory() { SetLayoutFactory(&MakeLayoutData); }

// --- orderings -------------------------------------------------------------------

namespace {

// Takes a 64-bit difference because the tag values compared are unsigned: 1 minus 2 would wrap to
// a large positive number in 32 bits.
int Sign(int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

OT_TAG ScriptTagOf(const OT_DATA& data, const OT_LANGUAGE* language) {
  if (language == nullptr) return OT_TAG();
  // A language refers to its script by index into the script list. A missing language, or an index
  // out of range, counts as an empty tag.
  const int s = language->script;
  const OT_SCRIPT* script = s >= 0 && s < data.scripts.Count() ? *data.scripts.At(s) : nullptr;
  return script != nullptr ? script->tag : OT_TAG();
}

}  // namespace

// Orders by script, then language, then lookup, with "latn" first among scripts and "DFLT" first
// among languages. The later keys matter only when the earlier ones are equal.
int CompareLangSysRefs(const OT_DATA& data, const OT_LANGSYSREF& a, const OT_LANGSYSREF& b) {
  const OT_TAG sa = ScriptTagOf(data, a.language);
  const OT_TAG sb = ScriptTagOf(data, b.language);
  if (sa != sb) {
    // The tags are known to differ here, so at most one of them is "latn" and the two tests cannot
    // contradict each other.
    if (sa.Equals("latn")) return -1;
    if (sb.Equals("latn")) return 1;
    return Sign(int64_t{sa.value} - int64_t{sb.value});
  }
  const OT_TAG la = a.language != nullptr ? a.language->tag : OT_TAG();
  const OT_TAG lb = b.language != nullptr ? b.language->tag : OT_TAG();
  if (la != lb) {
    if (la.Equals("DFLT")) return -1;
    if (lb.Equals("DFLT")) return 1;
    return Sign(int64_t{la.value} - int64_t{lb.value});
  }
  return Sign(int64_t{a.lookup} - int64_t{b.lookup});
}

void SortLangSysRefs(const OT_DATA& data, DYNARRAY<OT_LANGSYSREF>* refs) {
  OT_LANGSYSREF* first = refs->Data();
  if (first == nullptr) return;
  // A stable sort keeps references with equal script, language and lookup in the order they were
  // added.
  std::stable_sort(first, first + refs->Count(), [&data](const OT_LANGSYSREF& a, const OT_LANGSYSREF& b) {
    return CompareLangSysRefs(data, a, b) < 0;
  });
}

// Only the lookup counts. Pairs with the same lookup compare equal, and the stable sort below
// leaves them in their existing order.
int CompareFeatureLookupPairs(const OT_FEATURELOOKUP& a, const OT_FEATURELOOKUP& b) {
  return Sign(int64_t{a.lookup} - int64_t{b.lookup});
}

void SortFeatureLookupPairs(DYNARRAY<OT_FEATURELOOKUP>* pairs) {
  OT_FEATURELOOKUP* first = pairs->Data();
  if (first == nullptr) return;
  std::stable_sort(first, first + pairs->Count(), [](const OT_FEATURELOOKUP& a, const OT_FEATURELOOKUP& b) {
    return CompareFeatureLookupPairs(a, b) < 0;
  });
}

}  // namespace eng
