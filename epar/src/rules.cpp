/*
 * Holds the tables that say which kind, value, number and text may stand together in a section,
 * and the logic that applies them. Check walks a table for IsValidPermission and
 * IsValidRecommendation, and ValidateDocument tests the permissions and informations of a
 * document. NormalizeDocument merges permission sections with equal texts on a clone,
 * GetNumberRange looks up limits in the same tables, and GetEffectiveSection picks one section
 * where a key has several.
 */
#include "kip/epar/rules.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

namespace epar {
namespace {

using namespace kind;
using namespace value;

constexpr uint16_t T = kTextRequired;
constexpr uint16_t F = kTextForbidden;
constexpr uint32_t kAny = 0xFFFFFFFF;

// Rows of the four-way permissions (NONE, ALL and the two conditional ones).
#define KIP_EPAR_FOUR_WAY(k) \
  {k, NONE, 0, F, -1, -1}, {k, ALL, 0, F, -1, -1}, {k, ALLOWED_COND, 0, T, -1, -1}, \
  {k, DISALLOWED_COND, 0, T, -1, -1}

// Each row gives kind, value, exact number, text rule, minimum and maximum. A pair may have
// several rows with different exact numbers, as LINK_SOURCE has for 1, 2 and 3; -1 for both limits
// means no range.
const RuleRow kPermissionRules[] = {
    {BUNDLE, ALLOWED_COND, 0, T, -1, -1},
    KIP_EPAR_FOUR_WAY(COMPRESSION),
    KIP_EPAR_FOUR_WAY(CONVERSION),
    {LICENSING_UNITS, UNIT_USERS, kAny, F, 1, 64000},
    {LICENSING_UNITS, UNIT_DEVICES, kAny, F, 1, 64000},
    {LICENSING_UNITS, UNIT_PRINTERS, kAny, F, 1, 64000},
    {LICENSING_UNITS, UNIT_SERVERS, kAny, F, 1, 64000},
    {LICENSING_UNITS, UNIT_WORKSTATIONS, kAny, F, 1, 64000},
    {LINK, LINK_SOURCE, 2, F, -1, -1},
    {LINK, LINK_SOURCE, 1, F, -1, -1},
    {LINK, LINK_SOURCE, 3, F, -1, -1},
    {LINK, LINK_TYPE, 1, F, -1, -1},
    {LINK, LINK_TYPE, 2, F, -1, -1},
    {LINK, LINK_METHOD, 1, F, -1, -1},
    {LINK, LINK_METHOD, 2, F, -1, -1},
    {SITE, SITE_ADDRESS, 0, T, -1, -1},
    {SITE, SITE_BACKUP, 0, T, -1, -1},
    {SITE, SITE_COUNTRY, 0, T, -1, -1},
    {SITE, SITE_LAN, 0, T, -1, -1},
    {SITE, SITE_ORGANIZATION, 0, T, -1, -1},
    {SITE, SITE_WAN, 0, T, -1, -1},
    {SITE, SITE_WWW, 0, T, -1, -1},
    {METER, METER_HOUR, 0, F, 0, 100},
    {METER, METER_DAY, 0, F, 0, 100},
    {METER, METER_YEAR, 0, F, 0, 100},
    {METER, METER_USE, 0, F, 0, 0x5E69EC0},
    {METER, METER_DOWNLOAD, 0, F, 0, 0x5E69EC0},
    {DOCUMENT_EMBEDDING, NONE, 0, F, -1, -1},
    {DOCUMENT_EMBEDDING, EMBED_INSTALLABLE, 0, F, -1, -1},
    {DOCUMENT_EMBEDDING, EMBED_EDITABLE, 0, F, -1, -1},
    {DOCUMENT_EMBEDDING, EMBED_PRINT_AND_REVIEW, 0, F, -1, -1},
    {VIDEO_EMBEDDING, NONE, 0, F, -1, -1},
    {VIDEO_EMBEDDING, EMBED_INSTALLABLE, 0, F, -1, -1},
    {VIDEO_EMBEDDING, EMBED_EDITABLE, 0, F, -1, -1},
    {VIDEO_EMBEDDING, EMBED_DISPLAY, 0, F, -1, -1},
    {APPLICATION_EMBEDDING, NONE, 0, F, -1, -1},
    {APPLICATION_EMBEDDING, EMBED_INSTALLABLE, 0, F, -1, -1},
    {APPLICATION_EMBEDDING, EMBED_EDITABLE, 0, F, -1, -1},
    {APPLICATION_EMBEDDING, EMBED_PRINT_AND_DISPLAY, 0, F, -1, -1},
    KIP_EPAR_FOUR_WAY(MODIFICATION),
    KIP_EPAR_FOUR_WAY(LICENSE_TRANSFER),
    KIP_EPAR_FOUR_WAY(SHARING),
};
#undef KIP_EPAR_FOUR_WAY
// Catches a row lost or added by accident: 5 macro uses of 4 rows and 37 single rows make 57.
static_assert(std::size(kPermissionRules) == 57);

// Recommendation kinds and the value numbers their rows use.
enum : uint16_t {
  // Numbered on from 1, so UNDERSCORE_KIND is 17. These numbers are compared with section kinds,
  // so a new name has to go at the end; inserted earlier, it would shift the ones after it.
  XY_SCALING = 1, BOLD, CURVEBASE_KIND, DECONTEXT_KIND, DECOMPOSE_KIND, JUSTIFY_KIND, HYPHEN_KIND,
  LETTER_SPACE, OBLIQUE_ANGLE, OVERSCALE, SCALING, STRIKE_KIND, STROKE_KIND, TEXTSET_KIND, UNISTRUCT,
  UNKERN, UNDERSCORE_KIND
};
constexpr int32_t Fx(int32_t n) { return FixedFromInt(n); }
constexpr uint16_t NR = NOT_RECOMMENDED;

// A range row also accepts its exact number: {SCALING, 16} takes Fx(10) to Fx(256) and 0 as well,
// whereas {OVERSCALE, 14} has its minimum as exact number, so 0 fails there.
const RuleRow kRecommendationRules[] = {
    {XY_SCALING, NR, 0, F, -1, -1},
    {XY_SCALING, 35, 0, F, Fx(0), Fx(100)},
    {XY_SCALING, 36, 0, F, Fx(0), Fx(100)},
    {BOLD, NR, 0, F, -1, -1},
    {BOLD, 3, 0, F, Fx(0), Fx(20)},
    {CURVEBASE_KIND, NR, 0, F, -1, -1},
    {CURVEBASE_KIND, 4, 0, T, -1, -1},
    {DECONTEXT_KIND, NR, 0, F, -1, -1},
    {DECONTEXT_KIND, 6, 0, T, -1, -1},
    {DECOMPOSE_KIND, NR, 0, F, -1, -1},
    {DECOMPOSE_KIND, 5, 0, T, -1, -1},
    {JUSTIFY_KIND, NR, 0, F, -1, -1},
    {JUSTIFY_KIND, 8, 0, T, -1, -1},
    {HYPHEN_KIND, NR, 0, F, -1, -1},
    {HYPHEN_KIND, 7, 0, F, Fx(0), Fx(1)},
    {LETTER_SPACE, NR, 0, F, -1, -1},
    {LETTER_SPACE, 10, 0, F, Fx(-50), Fx(0)},
    {LETTER_SPACE, 9, 0, F, Fx(0), Fx(200)},
    {OBLIQUE_ANGLE, NR, 0, F, -1, -1},
    {OBLIQUE_ANGLE, 11, 0, F, Fx(-90), Fx(0)},
    {OBLIQUE_ANGLE, 12, 0, F, Fx(0), Fx(90)},
    {OVERSCALE, NR, 0, F, -1, -1},
    {OVERSCALE, 13, 0, F, Fx(-50), Fx(0)},
    {OVERSCALE, 14, 0x8000, F, 0x8000, Fx(2)},
    {OVERSCALE, 15, 0, F, Fx(0), Fx(200)},
    {SCALING, 16, 0, F, Fx(10), Fx(256)},
    {SCALING, 17, 0, F, Fx(10), Fx(2048)},
    {SCALING, 18, 0, F, Fx(14), Fx(144)},
    {SCALING, 19, 0, F, Fx(14), Fx(144)},
    {SCALING, 20, 0, F, Fx(6), Fx(256)},
    {SCALING, 21, 0, F, Fx(6), Fx(2048)},
    {SCALING, 22, 0, F, Fx(4), Fx(18)},
    {SCALING, 23, 0, F, Fx(4), Fx(18)},
    {STRIKE_KIND, NR, 0, F, -1, -1},
    {STRIKE_KIND, 24, 0, F, Fx(0), Fx(1)},
    {STROKE_KIND, NR, 0, F, -1, -1},
    {STROKE_KIND, 25, 0, F, 6553, Fx(100)},
    {TEXTSET_KIND, NR, 0, F, -1, -1},
    {TEXTSET_KIND, 26, 0, F, Fx(1), Fx(2048)},
    {UNISTRUCT, NR, 0, F, -1, -1},
    {UNISTRUCT, 28, 0, F, Fx(0), Fx(32767)},
    {UNISTRUCT, 29, 0, F, Fx(0), Fx(32767)},
    {UNISTRUCT, 30, 0, F, Fx(0), Fx(32767)},
    {UNKERN, NR, 0, F, -1, -1},
    {UNKERN, 31, 0, F, Fx(32), Fx(34)},
    {UNKERN, 32, 0, F, Fx(0), Fx(100)},
    {UNKERN, 33, 0, F, Fx(0), Fx(100)},
    {UNKERN, 34, 0, F, Fx(0), Fx(100)},
    {UNDERSCORE_KIND, NR, 0, F, -1, -1},
    {UNDERSCORE_KIND, 27, 0, T, Fx(0), Fx(1)},
};

bool HasRange(const RuleRow& row) { return !(row.minimum == -1 && row.maximum == -1); }

bool HasEnglish(const Section& s) {
  SmartPtr<UString> english = s.GetString(kEnglish);
  return english && english->Length() > 0;
}

// Walks the rows of the section's kind and value: a row without range
// matches its exact number; a row with a range decides.
template <class InRange>
bool Check(const RuleRow* rows, size_t count, const Section& s, InRange inRange) {
  for (size_t i = 0; i < count; ++i) {
    const RuleRow& row = rows[i];
    if (row.kind != s.Kind() || row.value != s.GetValue()) continue;
    if (HasRange(row)) {
      // A number that is neither in the range nor the exact one fails at once, without trying
      // later rows, so a kind and value with a range should have a single row.
      if (!inRange(row, s.GetNumber()) && s.GetNumber() != row.exact) return false;
    } else if (s.GetNumber() != row.exact) {
      // Another row of the same kind and value may still match: LINK_SOURCE with 3 passes over the
      // rows for 2 and 1.
      continue;
    }
    // The text rule works both ways: required text must be there, and forbidden text must be
    // missing.
    return HasEnglish(s) == (row.textRule == kTextRequired);
  }
  return false;
}

bool IsConditional(uint16_t v) { return v == ALLOWED_COND || v == DISALLOWED_COND; }

std::string EnglishBytes(const Section& s) {
  SmartPtr<UString> english = s.GetString(kEnglish);
  const char* utf8 = english ? english->Utf8() : nullptr;
  return utf8 != nullptr ? utf8 : "";
}

}  // namespace

const RuleRow* PermissionRules(size_t* count) {
  if (count != nullptr) *count = std::size(kPermissionRules);
  return kPermissionRules;
}

const RuleRow* RecommendationRules(size_t* count) {
  if (count != nullptr) *count = std::size(kRecommendationRules);
  return kRecommendationRules;
}

bool IsValidPermission(const SmartPtr<Section>& section) {
  if (!section) return false;
  // Numbers compare as unsigned here, so kAny lies far above 64000 and passes the unit rows only
  // as their exact number.
  return Check(kPermissionRules, std::size(kPermissionRules), *section, [](const RuleRow& row, uint32_t n) {
    return static_cast<uint32_t>(row.minimum) <= n && n <= static_cast<uint32_t>(row.maximum);
  });
}

bool IsValidRecommendation(const SmartPtr<Section>& section) {
  if (!section) return false;
  return Check(kRecommendationRules, std::size(kRecommendationRules), *section,
               [](const RuleRow& row, uint32_t n) {
                 // Numbers compare as signed here, since ranges such as Fx(-50) to Fx(0) start
                 // below zero; unsigned, that minimum would exceed its maximum.
                 const auto v = static_cast<int32_t>(n);
                 return row.minimum <= v && v <= row.maximum;
               });
}

bool IsValidInformation(const SmartPtr<Section>& section) { return section && HasEnglish(*section); }

bool ValidateDocument(const SmartPtr<Document>& document) {
  if (!document) return false;
  if (const auto* list = document->GroupSections(kPermissions))
    for (Section* s : *list)
      if (!IsValidPermission(SmartPtr<Section>(s))) return false;
  if (const auto* list = document->GroupSections(kInformations))
    for (Section* s : *list)
      if (!IsValidInformation(SmartPtr<Section>(s))) return false;
  return true;
}

SmartPtr<Document> NormalizeDocument(const SmartPtr<Document>& document) {
  if (!document) return nullptr;
  SmartPtr<Document> clone = document->Clone();
  // The keys are gathered first because the loop below removes and adds sections, which could
  // disturb a walk over the group's own list.
  std::vector<uint32_t> keys;
  if (const auto* list = clone->GroupSections(kPermissions))
    for (const Section* s : *list)
      if (std::find(keys.begin(), keys.end(), s->Key()) == keys.end()) keys.push_back(s->Key());
  for (uint32_t key : keys) {
    std::map<std::string, SmartPtr<Section>> byText;
    const auto* list = clone->KeySections(key);
    for (Section* s : *list) {
      const std::string text = EnglishBytes(*s);
      if (text.empty()) continue;
      // The first section with a given text is kept, except that DISALLOWED_COND takes the place
      // of ALLOWED_COND, so the stricter of the two remains.
      auto [it, added] = byText.emplace(text, SmartPtr<Section>(s));
      if (!added && s->GetValue() == DISALLOWED_COND && it->second->GetValue() == ALLOWED_COND)
        it->second = SmartPtr<Section>(s);
    }
    // Leaves the key alone when no section has English text, or when there are as many different
    // texts as sections and so nothing to merge.
    if (byText.empty() || byText.size() >= list->size()) continue;
    // The map's smart pointers keep the sections alive while the document lets go of them. They
    // are added back in the map's order, sorted by text.
    clone->RemoveAllSections(key);
    for (auto& entry : byText) clone->AddSection(entry.second);
  }
  return clone;
}

// The key holds the group in its high 16 bits and the kind in the low 16. A known pair without a
// range gives {-1, -1}, while an unknown pair or another group gives {0, 0}.
std::pair<int32_t, int32_t> GetNumberRange(uint32_t key, uint16_t value) {
  const uint16_t group = static_cast<uint16_t>(key >> 16);
  const uint16_t kind = static_cast<uint16_t>(key & 0xFFFF);
  size_t count = 0;
  const RuleRow* rows = group == kPermissions        ? PermissionRules(&count)
                        : group == kRecommendations ? RecommendationRules(&count)
                                                    : nullptr;
  for (size_t i = 0; i < count; ++i)
    if (rows[i].kind == kind && rows[i].value == value) return {rows[i].minimum, rows[i].maximum};
  return {0, 0};
}

SmartPtr<Section> GetEffectiveSection(const SmartPtr<Document>& document, uint32_t key, uint16_t value) {
  if (!document) return nullptr;
  const auto* list = document->KeySections(key);
  if (list == nullptr || list->empty()) return nullptr;
  const uint16_t group = static_cast<uint16_t>(key >> 16);
  const uint16_t kind = static_cast<uint16_t>(key & 0xFFFF);
  if (group == kPermissions && (kind == COMPRESSION || kind == CONVERSION || kind == MODIFICATION ||
                                kind == LICENSE_TRANSFER || kind == SHARING)) {
    // For these kinds value plays no part. A conditional section replaces an unconditional choice,
    // and DISALLOWED_COND replaces ALLOWED_COND only for the same text: ALL, ALLOWED_COND "a",
    // DISALLOWED_COND "a" yields the third, but with text "b" in the third the second stays.
    Section* result = list->front();
    for (size_t i = 1; i < list->size(); ++i) {
      Section* s = (*list)[i];
      if (s->GetValue() == NONE) {
        result = s;
        break;
      }
      if (!IsConditional(s->GetValue())) continue;
      if (!IsConditional(result->GetValue())) {
        result = s;
      } else if (s->GetValue() == DISALLOWED_COND && result->GetValue() == ALLOWED_COND) {
        SmartPtr<UString> mine = s->GetString(kEnglish);
        SmartPtr<UString> theirs = result->GetString(kEnglish);
        if (mine && theirs && mine->Equals(theirs)) result = s;
      }
    }
    return SmartPtr<Section>(result);
  }
  if (group == kPermissions && kind == LICENSING_UNITS) {
    // Among sections with the asked value the lowest number wins, and kNoNumber gives way to a
    // real number: kNoNumber, 500, 100 yields 100. Without a match the result is null.
    Section* result = nullptr;
    for (Section* s : *list) {
      if (s->GetValue() != value) continue;
      if (result == nullptr) {
        result = s;
      } else if (s->GetNumber() != kNoNumber &&
                 (result->GetNumber() == kNoNumber || s->GetNumber() < result->GetNumber())) {
        result = s;
      }
    }
    return SmartPtr<Section>(result);
  }
  // Other keys have no merging rule: the first section stands, whatever value was asked for.
  return SmartPtr<Section>(list->front());
}

}  // namespace epar
