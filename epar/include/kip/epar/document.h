// The licence abstract: sections (one permission, recommendation or piece of
// information each, with texts per Windows language) held by a document that
// keeps three views of them: all sections, per group and per key, in the
// order they were added.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kip/epar/object.h"
#include "kip/epar/ustring.h"

namespace epar {

enum Group : uint16_t { kPermissions = 1, kRecommendations = 2, kInformations = 3 };

// Language identifier of the reference texts (English, United States).
constexpr uint16_t kEnglish = 1033;

constexpr uint32_t MakeKey(uint16_t group, uint16_t kind) { return (uint32_t{group} << 16) | kind; }

namespace kind {
// Permission kinds.
enum : uint16_t {
  BUNDLE = 1, COMPRESSION, CONVERSION, LICENSING_UNITS, LINK, SITE, METER, DOCUMENT_EMBEDDING,
  VIDEO_EMBEDDING, APPLICATION_EMBEDDING, MODIFICATION, LICENSE_TRANSFER, SHARING
};
// Information kinds.
enum : uint16_t { FULL_EULA_URL = 1, REMOTE_EPAR_URL, LICENSE_UPGRADE_URL, PASSWORD };
}  // namespace kind

namespace value {
// Permission values.
enum : uint16_t {
  ALL = 1, NONE, ALLOWED_COND, DISALLOWED_COND, EMBED_DISPLAY, EMBED_EDITABLE, EMBED_INSTALLABLE,
  EMBED_PRINT_AND_DISPLAY, EMBED_PRINT_AND_REVIEW, LINK_METHOD, LINK_SOURCE, LINK_TYPE, METER_HOUR,
  METER_DAY, METER_YEAR, METER_DOWNLOAD, METER_USE, SITE_ADDRESS, SITE_BACKUP, SITE_COUNTRY,
  SITE_LAN, SITE_ORGANIZATION, SITE_WAN, SITE_WWW, UNIT_DEVICES, UNIT_PRINTERS, UNIT_SERVERS,
  UNIT_USERS, UNIT_WORKSTATIONS
};
// Recommendation value meaning "not recommended".
constexpr uint16_t NOT_RECOMMENDED = 1;
}  // namespace value

constexpr uint32_t kPasswordKey = MakeKey(kInformations, kind::PASSWORD);
// A section number that stands for "no number" in the selection rules.
constexpr uint32_t kNoNumber = 0xFFFFFFFF;

// Names of kinds and values as the XML export writes them; null for a number
// without name.
const char* KindName(uint16_t group, uint16_t kind);
const char* ValueName(uint16_t group, uint16_t value);

using StringMap = std::map<uint16_t, SmartPtr<UString>>;

class Section : public Object {
 public:
  class StringEnumerator;

  static SmartPtr<Section> Create(uint16_t group, uint16_t kind);
  static SmartPtr<Section> CreateWithKey(uint32_t key);
  const char* ClassName() const override { return "Section"; }

  uint16_t Group() const { return static_cast<uint16_t>(key_ >> 16); }
  uint16_t Kind() const { return static_cast<uint16_t>(key_ & 0xFFFF); }
  uint32_t Key() const { return key_; }
  uint16_t GetValue() const { return value_; }
  void SetValue(uint16_t v) { value_ = v; }
  uint32_t GetNumber() const { return number_; }
  void SetNumber(uint32_t n) { number_ = n; }

  SmartPtr<UString> GetString(uint16_t language) const;
  // A null text removes the language's text.
  void SetString(const SmartPtr<UString>& text, uint16_t language);
  bool RemoveString(uint16_t language);
  bool HasStrings() const { return !strings_.empty(); }
  const StringMap& Strings() const { return strings_; }
  SmartPtr<Enumerator<std::pair<uint16_t, SmartPtr<UString>>>> EnumerateStrings() const;
  // Replaces all texts (shared, not copied); null texts are skipped.
  void SetStrings(const StringMap& strings);

 private:
  explicit Section(uint32_t key) : key_(key) {}

  uint32_t key_ = 0;
  uint16_t value_ = 0;
  uint32_t number_ = 0;
  StringMap strings_;
};

class Document : public Object {
 public:
  class SectionEnumerator;
  class LanguageEnumerator;
  using SectionList = std::vector<Section*>;

  static SmartPtr<Document> Create(uint16_t version = 1);
  ~Document() override;
  const char* ClassName() const override { return "Document"; }

  // Same version, same sections (shared) in the same order in every view.
  SmartPtr<Document> Clone() const;
  uint16_t Version() const { return version_; }

  bool AddSection(const SmartPtr<Section>& section);
  bool RemoveSection(const SmartPtr<Section>& section);
  bool RemoveSectionAt(uint32_t key, uint32_t index);
  bool RemoveSectionInGroupAt(uint16_t group, uint32_t index);
  void RemoveAllSections(uint32_t key);
  // The section at that position of the key's (group's) list of the given
  // section is replaced by it in every view; false when the index is out of
  // range or the document already holds the section elsewhere.
  bool ReplaceSectionAt(const SmartPtr<Section>& section, uint32_t index);
  bool ReplaceSectionInGroupAt(const SmartPtr<Section>& section, uint32_t index);

  SmartPtr<Section> GetSection(uint32_t key, uint32_t index) const;
  SmartPtr<Section> GetSectionInGroup(uint16_t group, uint32_t index) const;
  uint32_t CountSections(uint32_t key) const;
  uint32_t CountSectionsInGroup(uint16_t group) const;
  uint32_t CountAllSections() const { return static_cast<uint32_t>(all_.size()); }
  bool Holds(const Section* section) const { return owner_.count(section) != 0; }

  SmartPtr<Enumerator<SmartPtr<Section>>> EnumerateSections(uint32_t key) const;
  SmartPtr<Enumerator<SmartPtr<Section>>> EnumerateSectionsInGroup(uint16_t group) const;
  SmartPtr<Enumerator<SmartPtr<Section>>> EnumerateAllSections() const;
  // Distinct languages of the key's sections (key 0: all sections).
  SmartPtr<Enumerator<SmartPtr<Value<uint16_t>>>> EnumerateLanguages(uint32_t key) const;
  // The first section of the key whose value matches (0: any) and, when a
  // text is given, whose English text equals it.
  SmartPtr<Section> FindSection(uint32_t key, uint16_t value, const char16_t* text) const;

  // Views for readers inside the library.
  const SectionList& AllSections() const { return all_; }
  const SectionList* GroupSections(uint16_t group) const;
  const SectionList* KeySections(uint32_t key) const;

 private:
  explicit Document(uint16_t version) : version_(version) {}
  void Detach(Section* section);
  bool Replace(Section* old, const SmartPtr<Section>& section);

  uint16_t version_ = 1;
  // Every section held carries one reference taken by the document.
  std::unordered_set<const Section*> owner_;
  SectionList all_;
  std::map<uint16_t, SectionList> byGroup_;
  std::map<uint32_t, SectionList> byKey_;
};

}  // namespace epar
