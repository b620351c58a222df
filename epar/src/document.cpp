/*
 * Keeps the sections of a licence abstract and finds them by group, by key or by text. Adding a
 * section puts it into the full list, a list for its group and one for its key, all in the same
 * relative order; removal and replacement keep these in step. The document holds one reference per
 * section, and the containers themselves store plain pointers. Section enumerators walk the live
 * lists, so the document must outlive them and stay unchanged meanwhile. Name tables turn kind and
 * value numbers into text.
 */
#include "kip/epar/document.h"

#include <algorithm>
#include <iterator>

namespace epar {
namespace {

// The index is the kind number and entry 0 is unused, so the order must not change: kind 2 is
// "COMPRESSION", while kind 14 is past the end and has no name.
const char* const kPermissionKinds[] = {
    nullptr, "BUNDLE", "COMPRESSION", "CONVERSION", "LICENSING_UNITS", "LINK", "SITE", "METER",
    "DOCUMENT_EMBEDDING", "VIDEO_EMBEDDING", "APPLICATION_EMBEDDING", "MODIFICATION",
    "LICENSE_TRANSFER", "SHARING"};
const char* const kPermissionValues[] = {
    nullptr, "ALL", "NONE", "ALLOWED_COND", "DISALLOWED_COND", "EMBED_DISPLAY", "EMBED_EDITABLE",
    "EMBED_INSTALLABLE", "EMBED_PRINT_AND_DISPLAY", "EMBED_PRINT_AND_REVIEW", "LINK_METHOD",
    "LINK_SOURCE", "LINK_TYPE", "METER_HOUR", "METER_DAY", "METER_YEAR", "METER_DOWNLOAD",
    "METER_USE", "SITE_ADDRESS", "SITE_BACKUP", "SITE_COUNTRY", "SITE_LAN", "SITE_ORGANIZATION",
    "SITE_WAN", "SITE_WWW", "UNIT_DEVICES", "UNIT_PRINTERS", "UNIT_SERVERS", "UNIT_USERS",
    "UNIT_WORKSTATIONS"};
const char* const kRecommendationKinds[] = {
    nullptr, "XY_SCALING", "BOLD", "CURVEBASE", "DECONTEXT", "DECOMPOSE", "JUSTIFY", "HYPHEN",
    "LETTER_SPACE", "OBLIQUE_ANGLE", "OVERSCALE", "SCALING", "STRIKE", "STROKE", "TEXTSET",
    "UNISTRUCT", "UNKERN", "UNDERSCORE"};
const char* const kRecommendationValues[] = {
    nullptr, "NOT_RECOMMENDED", "BLINKING", "BOLD_MAXIMUM", "CURVEBASE", "DECOMPOSE", "DECONTEXT",
    "HYPHEN", "JUSTIFY", "LTRSPACE_MAXIMUM", "LTRSPACE_MINIMUM", "OBLIQUE_LEFT_MAXIMUM",
    "OBLIQUE_RIGHT_MAXIMUM", "OVERSCALE_CRITICAL_PART_MINIMUM", "OVERSCALE_UPM_PER_PIXEL_MAXIMUM",
    "OVERSCALE_XHT_PIXELS_MINIMUM", "SCALING_DISPLAY_PIXELS_MINIMAL",
    "SCALING_DISPLAY_PIXELS_OPTIMAL", "SCALING_DISPLAY_POINTS_MINIMAL",
    "SCALING_DISPLAY_POINTS_OPTIMAL", "SCALING_TEXT_PIXELS_MINIMAL", "SCALING_TEXT_PIXELS_OPTIMAL",
    "SCALING_TEXT_POINTS_MINIMAL", "SCALING_TEXT_POINTS_OPTIMAL", "STRIKE", "STROKE", "TEXTSET",
    "UNDERSCORE", "UNINSTRUCT_NO_INSTRUCTIONS", "UNINSTRUCT_NO_X_INSTRUCTIONS",
    "UNINSTRUCT_NO_Y_INSTRUCTIONS", "UNKERN_BELOW_14_POINTS", "UNKERN_BELOW_67_POINTS",
    "UNKERN_BELOW_PERCENT_OF_EM", "XY_SCALING_X_MAXIMUM", "XY_SCALING_X_MINIMUM",
    "XY_SCALING_Y_MAXIMUM", "XY_SCALING_Y_MINIMUM"};
const char* const kInformationKinds[] = {nullptr, "FULL_EULA_URL", "REMOTE_EPAR_URL",
                                         "LICENSE_UPGRADE_URL", "PASSWORD"};

// N is deduced from the array, so a table can grow without a separate limit to update; a number at
// or past N gives null, as does 0.
template <size_t N>
const char* NameIn(const char* const (&names)[N], uint16_t n) {
  return n < N ? names[n] : nullptr;
}

class SectionListEnumerator : public Enumerator<SmartPtr<Section>> {
 public:
  explicit SectionListEnumerator(const Document::SectionList* list) : list_(list) {}
  const char* ClassName() const override { return "SectionEnumerator"; }
  SmartPtr<Section> Next() override {
    if (position_ >= list_->size()) return nullptr;
    return SmartPtr<Section>((*list_)[position_++]);
  }
  uint32_t Count() const override { return static_cast<uint32_t>(list_->size()); }

 private:
  const Document::SectionList* list_;
  size_t position_ = 0;
};

// The end is marked by a null text, not by language 0. SetString and SetStrings store no null
// text, so a null second is not taken for an entry.
class StringMapEnumerator : public Enumerator<std::pair<uint16_t, SmartPtr<UString>>> {
 public:
  explicit StringMapEnumerator(const StringMap* map) : map_(map), it_(map->begin()) {}
  const char* ClassName() const override { return "StringEnumerator"; }
  std::pair<uint16_t, SmartPtr<UString>> Next() override {
    if (it_ == map_->end()) return {0, nullptr};
    return *it_++;
  }
  uint32_t Count() const override { return static_cast<uint32_t>(map_->size()); }

 private:
  const StringMap* map_;
  StringMap::const_iterator it_;
};

// Owns its values, unlike the two enumerators above, so it stays valid when the document changes.
// EnumerateLanguages fills values_ before handing it out.
class ValueListEnumerator : public Enumerator<SmartPtr<Value<uint16_t>>> {
 public:
  const char* ClassName() const override { return "LanguageEnumerator"; }
  SmartPtr<Value<uint16_t>> Next() override {
    if (position_ >= values_.size()) return nullptr;
    return values_[position_++];
  }
  uint32_t Count() const override { return static_cast<uint32_t>(values_.size()); }
  std::vector<SmartPtr<Value<uint16_t>>> values_;

 private:
  size_t position_ = 0;
};

void Erase(Document::SectionList& list, const Section* section) {
  auto it = std::find(list.begin(), list.end(), section);
  if (it != list.end()) list.erase(it);
}

}  // namespace

const char* KindName(uint16_t group, uint16_t kind) {
  switch (group) {
    case kPermissions: return NameIn(kPermissionKinds, kind);
    case kRecommendations: return NameIn(kRecommendationKinds, kind);
    case kInformations: return NameIn(kInformationKinds, kind);
    default: return nullptr;
  }
}

const char* ValueName(uint16_t group, uint16_t value) {
  switch (group) {
    case kPermissions: return NameIn(kPermissionValues, value);
    case kRecommendations: return NameIn(kRecommendationValues, value);
    default: return nullptr;
  }
}

// --- Section --------------------------------------------------------------

SmartPtr<Section> Section::Create(uint16_t group, uint16_t kind) {
  return SmartPtr<Section>(new Section(MakeKey(group, kind)));
}

SmartPtr<Section> Section::CreateWithKey(uint32_t key) { return SmartPtr<Section>(new Section(key)); }

SmartPtr<UString> Section::GetString(uint16_t language) const {
  auto it = strings_.find(language);
  return it == strings_.end() ? nullptr : it->second;
}

void Section::SetString(const SmartPtr<UString>& text, uint16_t language) {
  if (!text) {
    strings_.erase(language);
    return;
  }
  strings_[language] = text;
}

bool Section::RemoveString(uint16_t language) { return strings_.erase(language) != 0; }

SmartPtr<Enumerator<std::pair<uint16_t, SmartPtr<UString>>>> Section::EnumerateStrings() const {
  return SmartPtr<Enumerator<std::pair<uint16_t, SmartPtr<UString>>>>(new StringMapEnumerator(&strings_));
}

// The new map is built apart and then moved in, so the call also works when given this section's
// own Strings(). Null texts are dropped.
void Section::SetStrings(const StringMap& strings) {
  StringMap copy;
  for (const auto& [language, text] : strings)
    if (text) copy.emplace(language, text);
  strings_ = std::move(copy);
}

// --- Document -------------------------------------------------------------

SmartPtr<Document> Document::Create(uint16_t version) { return SmartPtr<Document>(new Document(version)); }

// Gives back the one reference that AddSection or Replace took for each section; a section lives
// on if others still hold it.
Document::~Document() {
  for (Section* s : all_) s->Release();
}

// The copy shares the Section objects instead of duplicating them, so a later change to a section
// shows in both documents; adding or removing sections affects one document only.
SmartPtr<Document> Document::Clone() const {
  SmartPtr<Document> copy = Create(version_);
  for (Section* s : all_) copy->AddSection(SmartPtr<Section>(s));
  return copy;
}

// The same object can be in the document only once, so a second add answers false. Another object
// with the same key is accepted and goes to the end of that key's list.
bool Document::AddSection(const SmartPtr<Section>& section) {
  if (!section || Holds(section.Get())) return false;
  Section* s = section.Get();
  owner_.insert(s);
  s->AddRef();
  all_.push_back(s);
  byGroup_[s->Group()].push_back(s);
  byKey_[s->Key()].push_back(s);
  return true;
}

// s must be in this document. Its group and key are read before Release, which may free it. Lists
// that become empty are erased, so a list found by GroupSections or KeySections has at least one
// entry.
void Document::Detach(Section* s) {
  auto group = byGroup_.find(s->Group());
  if (group != byGroup_.end()) {
    Erase(group->second, s);
    if (group->second.empty()) byGroup_.erase(group);
  }
  auto key = byKey_.find(s->Key());
  if (key != byKey_.end()) {
    Erase(key->second, s);
    if (key->second.empty()) byKey_.erase(key);
  }
  Erase(all_, s);
  owner_.erase(s);
  s->Release();
}

bool Document::RemoveSection(const SmartPtr<Section>& section) {
  if (!section || !Holds(section.Get())) return false;
  Detach(section.Get());
  return true;
}

bool Document::RemoveSectionAt(uint32_t key, uint32_t index) {
  const SectionList* list = KeySections(key);
  if (list == nullptr || index >= list->size()) return false;
  Detach((*list)[index]);
  return true;
}

bool Document::RemoveSectionInGroupAt(uint16_t group, uint32_t index) {
  const SectionList* list = GroupSections(group);
  if (list == nullptr || index >= list->size()) return false;
  Detach((*list)[index]);
  return true;
}

// Looks the list up afresh on each round, because Detach erases it from byKey_ together with its
// last section and a kept pointer would dangle.
void Document::RemoveAllSections(uint32_t key) {
  while (RemoveSectionAt(key, 0)) {
  }
}

// Puts section into old's place. old must be in the document and of the same group, which both
// callers ensure by taking it from the list of the new section's key or group. Replacing a section
// by itself succeeds without change; a section already held at another place is refused.
bool Document::Replace(Section* old, const SmartPtr<Section>& section) {
  Section* s = section.Get();
  if (old == s) return true;
  if (Holds(s)) return false;
  auto at = std::find(all_.begin(), all_.end(), old);
  *at = s;
  SectionList& group = byGroup_[s->Group()];
  *std::find(group.begin(), group.end(), old) = s;
  if (old->Key() == s->Key()) {
    SectionList& key = byKey_[s->Key()];
    *std::find(key.begin(), key.end(), old) = s;
  } else {
    auto oldKey = byKey_.find(old->Key());
    Erase(oldKey->second, old);
    if (oldKey->second.empty()) byKey_.erase(oldKey);
    // The new section keeps the relative order of allSections in its key's
    // list: it goes after every section of its key that comes before it.
    SectionList& key = byKey_[s->Key()];
    // The element at `at` is already s and is not counted. With keys A, B, A in all_ and the
    // middle one replaced by a section of key A, before is 1 and the key list becomes first, new,
    // last.
    const auto before = std::count_if(all_.begin(), at, [&](Section* x) { return x->Key() == s->Key(); });
    key.insert(key.begin() + before, s);
  }
  owner_.erase(old);
  owner_.insert(s);
  s->AddRef();
  // Comes last, after old's key has been used, as this may be its final reference.
  old->Release();
  return true;
}

bool Document::ReplaceSectionAt(const SmartPtr<Section>& section, uint32_t index) {
  if (!section) return false;
  const SectionList* list = KeySections(section->Key());
  if (list == nullptr || index >= list->size()) return false;
  return Replace((*list)[index], section);
}

// index counts within the group, so the new section may have another kind than the one it
// replaces; Replace then moves the place from one key list to the other.
bool Document::ReplaceSectionInGroupAt(const SmartPtr<Section>& section, uint32_t index) {
  if (!section) return false;
  const SectionList* list = GroupSections(section->Group());
  if (list == nullptr || index >= list->size()) return false;
  return Replace((*list)[index], section);
}

const Document::SectionList* Document::GroupSections(uint16_t group) const {
  auto it = byGroup_.find(group);
  return it == byGroup_.end() ? nullptr : &it->second;
}

const Document::SectionList* Document::KeySections(uint32_t key) const {
  auto it = byKey_.find(key);
  return it == byKey_.end() ? nullptr : &it->second;
}

SmartPtr<Section> Document::GetSection(uint32_t key, uint32_t index) const {
  const SectionList* list = KeySections(key);
  if (list == nullptr || index >= list->size()) return nullptr;
  return SmartPtr<Section>((*list)[index]);
}

SmartPtr<Section> Document::GetSectionInGroup(uint16_t group, uint32_t index) const {
  const SectionList* list = GroupSections(group);
  if (list == nullptr || index >= list->size()) return nullptr;
  return SmartPtr<Section>((*list)[index]);
}

uint32_t Document::CountSections(uint32_t key) const {
  const SectionList* list = KeySections(key);
  return list == nullptr ? 0 : static_cast<uint32_t>(list->size());
}

uint32_t Document::CountSectionsInGroup(uint16_t group) const {
  const SectionList* list = GroupSections(group);
  return list == nullptr ? 0 : static_cast<uint32_t>(list->size());
}

// Null when no section has the key, whereas EnumerateAllSections gives an enumerator even for an
// empty document.
SmartPtr<Enumerator<SmartPtr<Section>>> Document::EnumerateSections(uint32_t key) const {
  const SectionList* list = KeySections(key);
  if (list == nullptr) return nullptr;
  return SmartPtr<Enumerator<SmartPtr<Section>>>(new SectionListEnumerator(list));
}

SmartPtr<Enumerator<SmartPtr<Section>>> Document::EnumerateSectionsInGroup(uint16_t group) const {
  const SectionList* list = GroupSections(group);
  if (list == nullptr) return nullptr;
  return SmartPtr<Enumerator<SmartPtr<Section>>>(new SectionListEnumerator(list));
}

SmartPtr<Enumerator<SmartPtr<Section>>> Document::EnumerateAllSections() const {
  return SmartPtr<Enumerator<SmartPtr<Section>>>(new SectionListEnumerator(&all_));
}

// Key 0 takes in all sections. Each language is listed once, in order of first appearance; an
// unknown key gives an empty enumerator, not null.
SmartPtr<Enumerator<SmartPtr<Value<uint16_t>>>> Document::EnumerateLanguages(uint32_t key) const {
  SmartPtr<ValueListEnumerator> e(new ValueListEnumerator);
  const SectionList* list = key == 0 ? &all_ : KeySections(key);
  if (list != nullptr) {
    std::unordered_set<uint16_t> seen;
    for (const Section* s : *list)
      for (const auto& entry : s->Strings())
        if (seen.insert(entry.first).second) e->values_.push_back(Value<uint16_t>::Create(entry.first));
  }
  return SmartPtr<Enumerator<SmartPtr<Value<uint16_t>>>>(e.Get());
}

// Value 0 and a null text each match anything. A given text is compared exactly, and only with the
// English text, so a section without one is passed over. The first match in document order wins.
SmartPtr<Section> Document::FindSection(uint32_t key, uint16_t value, const char16_t* text) const {
  const SectionList* list = KeySections(key);
  if (list == nullptr) return nullptr;
  for (Section* s : *list) {
    if (value != 0 && value != s->GetValue()) continue;
    if (text != nullptr) {
      SmartPtr<UString> english = s->GetString(kEnglish);
      if (!english || !english->Equals(text)) continue;
    }
    return SmartPtr<Section>(s);
  }
  return nullptr;
}

}  // namespace epar
