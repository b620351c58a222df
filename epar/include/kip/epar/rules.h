// Rules of the licence abstract: which permissions and recommendations are
// valid (fixed rule tables), the number range each accepts, normalisation
// before writing, and the section in force when a permission key has
// several.  Only the English text (language 1033) of a section is read.
#pragma once

#include <cstdint>
#include <utility>

#include "kip/epar/document.h"

namespace epar {

struct RuleRow {
  uint16_t kind;
  uint16_t value;
  uint32_t exact;      // the number when the row has no range
  uint16_t textRule;   // kTextRequired or kTextForbidden
  int32_t minimum;     // -1 and -1: no range
  int32_t maximum;
};
constexpr uint16_t kTextRequired = 0;
constexpr uint16_t kTextForbidden = 0xFFFF;

// The rule tables, in order (57 permission rows, 50 recommendation rows;
// recommendation numbers are 16.16 fixed-point).
const RuleRow* PermissionRules(size_t* count);
const RuleRow* RecommendationRules(size_t* count);

bool IsValidPermission(const SmartPtr<Section>& section);
// Recommendations compare their 16.16 numbers as signed values.
bool IsValidRecommendation(const SmartPtr<Section>& section);
bool IsValidInformation(const SmartPtr<Section>& section);
// Every permission, then every information must be valid.  Recommendations
// are not enforced: any recommendation is accepted.
bool ValidateDocument(const SmartPtr<Document>& document);

// A clone in which each permission key whose sections repeat an English
// text (or lack one) keeps one section per distinct text, preferring
// DISALLOWED_COND to ALLOWED_COND, sorted by text at the end of the
// permissions.  The input is not changed.
SmartPtr<Document> NormalizeDocument(const SmartPtr<Document>& document);

// (minimum, maximum) of the first rule row of the key and value; (-1, -1)
// for a row without range; (0, 0) when no row matches.
std::pair<int32_t, int32_t> GetNumberRange(uint32_t key, uint16_t value);

// The section in force for a permission key (restriction rule, smallest
// number rule or first section); null when there is none.
SmartPtr<Section> GetEffectiveSection(const SmartPtr<Document>& document, uint32_t key, uint16_t value);

}  // namespace epar
