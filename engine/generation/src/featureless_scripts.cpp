// The language systems a font's own GSUB or GPOS listed with no feature,
// given back to the tables a feature compiler made from its text: the
// compiler lists only the systems a feature names, and without the script a
// shaper applies the default script's features to it (Linux Biolinum's
// Hebrew marks took the Latin mark positioning).
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kip/engine/font/layout.h"
#include "kit_internal.h"

namespace eng {
namespace {

struct LangSys {
  uint16_t required = 0xFFFF;
  std::vector<uint16_t> features;
};

struct Script {
  bool hasDefault = false;
  LangSys byDefault;
  std::map<std::string, LangSys> languages;  // by four-byte tag
};

std::string Padded(std::string tag) {
  tag.resize(4, ' ');
  return tag;
}

}  // namespace

bool AddFeaturelessSystems(std::vector<uint8_t>* table, const char* tableTag,
                           const std::vector<FeaturelessSystem>& systems) {
  if (table == nullptr || table->size() < 10) return false;
  const std::vector<uint8_t>& in = *table;
  bool ok = true;
  const auto u16 = [&in, &ok](size_t at) -> uint16_t {
    if (at + 2 > in.size()) {
      ok = false;
      return 0;
    }
    return static_cast<uint16_t>(in[at] << 8 | in[at + 1]);
  };
  const uint16_t major = u16(0), minor = u16(2);
  if (major != 1 || minor > 1) return false;
  const size_t header = minor == 1 ? 14 : 10;
  if (in.size() < header) return false;
  // The compiled script list.
  std::map<std::string, Script> scripts;
  const size_t list = u16(4);
  const uint16_t count = list != 0 ? u16(list) : 0;
  const auto readLangSys = [&](size_t at, LangSys* out) {
    out->required = u16(at + 2);
    const uint16_t n = u16(at + 4);
    for (uint16_t i = 0; i < n && ok; ++i) out->features.push_back(u16(at + 6 + 2 * size_t{i}));
  };
  for (uint16_t i = 0; i < count && ok; ++i) {
    const size_t record = list + 2 + 6 * size_t{i};
    if (record + 6 > in.size()) return false;
    Script& script = scripts[std::string(reinterpret_cast<const char*>(in.data()) + record, 4)];
    const size_t at = list + u16(record + 4);
    if (const uint16_t d = u16(at); d != 0) {
      script.hasDefault = true;
      readLangSys(at + d, &script.byDefault);
    }
    const uint16_t languages = u16(at + 2);
    for (uint16_t k = 0; k < languages && ok; ++k) {
      const size_t langRecord = at + 4 + 6 * size_t{k};
      if (langRecord + 6 > in.size()) return false;
      readLangSys(at + u16(langRecord + 4),
                  &script.languages[std::string(reinterpret_cast<const char*>(in.data()) + langRecord, 4)]);
    }
  }
  if (!ok) return false;
  // The systems of this table the compiler left out, without features.
  bool added = false;
  for (const FeaturelessSystem& s : systems) {
    if (s.table != tableTag) continue;
    Script& script = scripts[Padded(s.script)];
    if (s.language == "dflt") {
      added = added || !script.hasDefault;
      script.hasDefault = true;
    } else if (script.languages.emplace(Padded(s.language), LangSys()).second) {
      added = true;
    }
  }
  if (!added) return false;
  // The new list, sorted by tag as the maps keep it, goes right after the
  // header; what followed moves by its size and the old list stays unused.
  std::vector<uint8_t> out;
  const auto put = [&out](size_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  };
  const auto langSysBytes = [](const LangSys& l) { return 6 + 2 * l.features.size(); };
  put(scripts.size());
  size_t at = 2 + 6 * scripts.size();
  for (const auto& [tag, script] : scripts) {
    out.insert(out.end(), tag.begin(), tag.end());
    put(at);
    at += 4 + 6 * script.languages.size() + (script.hasDefault ? langSysBytes(script.byDefault) : 0);
    for (const auto& [language, l] : script.languages) at += langSysBytes(l);
  }
  for (const auto& [tag, script] : scripts) {
    size_t inner = 4 + 6 * script.languages.size();
    put(script.hasDefault ? inner : 0);
    if (script.hasDefault) inner += langSysBytes(script.byDefault);
    put(script.languages.size());
    for (const auto& [language, l] : script.languages) {
      out.insert(out.end(), language.begin(), language.end());
      put(inner);
      inner += langSysBytes(l);
    }
    const auto putLangSys = [&](const LangSys& l) {
      put(0), put(l.required), put(l.features.size());
      for (const uint16_t f : l.features) put(f);
    };
    if (script.hasDefault) putLangSys(script.byDefault);
    for (const auto& [language, l] : script.languages) putLangSys(l);
  }
  const size_t moved = out.size();
  const size_t features = u16(6), lookups = u16(8);
  if (out.size() > 0xFFFF || header + moved > 0xFFFF || features + moved > 0xFFFF || lookups + moved > 0xFFFF)
    return false;
  std::vector<uint8_t> result(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(header));
  result.insert(result.end(), out.begin(), out.end());
  result.insert(result.end(), in.begin() + static_cast<std::ptrdiff_t>(header), in.end());
  const auto set16 = [&result](size_t at, size_t v) {
    result[at] = static_cast<uint8_t>(v >> 8);
    result[at + 1] = static_cast<uint8_t>(v);
  };
  set16(4, header);
  if (features != 0) set16(6, features + moved);
  if (lookups != 0) set16(8, lookups + moved);
  if (minor == 1) {
    const uint32_t variations = uint32_t{u16(10)} << 16 | u16(12);
    if (variations != 0) {
      const uint32_t v = variations + static_cast<uint32_t>(moved);
      set16(10, v >> 16);
      set16(12, v & 0xFFFF);
    }
  }
  *table = std::move(result);
  return true;
}

}  // namespace eng
