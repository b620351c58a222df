// The fixed tables of the glyph-name feature generator (private to the
// library).
#pragma once

#include <cstddef>
#include <cstdint>

namespace OTFeatures::tables {

struct ScriptRange {
  uint32_t last;       // the last code point of the range
  const char* script;  // four characters
};

inline constexpr size_t kScriptRangeCount = 149;
inline constexpr size_t kScriptTagCount = 90;
inline constexpr size_t kLanguageTagCount = 390;
inline constexpr size_t kFeatureTagCount = 130;

extern const ScriptRange kScriptRanges[kScriptRangeCount];
extern const char* const kScriptTags[kScriptTagCount];
extern const char* const kLanguageTags[kLanguageTagCount];
extern const char* const kFeatureTags[kFeatureTagCount];

}  // namespace OTFeatures::tables
