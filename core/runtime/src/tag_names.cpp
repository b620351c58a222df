// The interned tag and fact names and the look-ups between tags and names.
#include "kip/runtime/tag_names.h"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <utility>

#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

struct Registered {
  std::array<Obj, kTagCount> names{};                     // by tag
  std::array<std::pair<Obj, uint16_t>, kTagCount> byName{};  // by object identity
  bool done = false;
};

Registered& Names() {
  static Registered r;
  return r;
}

void Register() {
  Registered& r = Names();
  NamePoolGet();
  for (uint16_t tag = 0; tag < kTagCount; ++tag) {
    r.names[tag] = InternMName(kTagNames[tag]);  // kept for the whole run
    r.byName[tag] = {r.names[tag], tag};
  }
  std::sort(r.byName.begin(), r.byName.end(),
            [](const auto& a, const auto& b) { return std::less<Obj>()(a.first, b.first); });
  for (const char* fact : kStartupFactNames) InternMName(fact);
  r.done = true;
}

}  // namespace

void RegisterStartupNames() {
  static std::once_flag once;
  std::call_once(once, &Register);
}

Obj TagNameOf(uint16_t tag) {
  const Registered& r = Names();
  return (r.done && tag < kTagCount) ? r.names[tag] : nullptr;
}

uint16_t TagNumberOf(Obj name) {
  const Registered& r = Names();
  if (!r.done || !name) return kTagCount;
  // Binary search of the pairs ordered by object identity.
  int lo = 0;
  int hi = kTagCount - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const Obj at = r.byName[static_cast<size_t>(mid)].first;
    if (at == name) return r.byName[static_cast<size_t>(mid)].second;
    if (std::less<Obj>()(name, at)) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return kTagCount;
}

}  // namespace kip
