// Fixed texts and tags of the OpenType feature handling: the default
// script and language pair a feature without its own is filed under, the
// suffix of ligature feature names, and the tag of an unknown feature.
#pragma once

#include <cstdint>

namespace eng {

// Script "DFLT" and language "latn" as one key.
inline constexpr const char kDefaultScriptLanguage[] = "DFLTlatn";
// The name suffix of the standard ligatures feature.
inline constexpr const char kLigatureFeatureSuffix[] = ".liga";
// 'unkn' as a 32-bit value, its first character in the low byte.
inline constexpr uint32_t kUnknownFeatureTag =
    uint32_t('u') | (uint32_t('n') << 8) | (uint32_t('k') << 16) | (uint32_t('n') << 24);

}  // namespace eng
