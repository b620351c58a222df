// Dictionaries filled in one pass: building a dictionary put by put moves
// the entries after every insertion point, which is quadratic for the tens
// of thousands of characters of a large font.
#include <algorithm>
#include <cstring>

#include "kip/runtime/mstring.h"

#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "model_private.h"

namespace kip {

namespace {
template <typename Pair, typename Fill>
Obj Filled(ClassIndex cls, const std::vector<Pair>& pairs, Fill fill) {
  const auto n = static_cast<int32_t>(pairs.size());
  Obj dict = Send<sel::NewSetCap_t>(cls, n);
  for (int32_t i = 0; i < n; ++i) {
    int32_t record[2];
    fill(pairs[static_cast<size_t>(i)], record);
    std::memcpy(ArrayElementAt(dict, i), record, sizeof record);
  }
  return dict;
}
}  // namespace

Obj NewSortedLLDict(const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  return Filled(kClass_LLDict, pairs, [](const auto& p, int32_t* r) {
    r[0] = p.first;
    r[1] = p.second;
  });
}

Obj NewSortedLODict(const std::vector<std::pair<int32_t, Obj>>& pairs, ClassIndex cls) {
  return Filled(cls, pairs, [](const auto& p, int32_t* r) {
    r[0] = p.first;
    r[1] = static_cast<int32_t>(ObjectHandle(ObjectRetain(p.second)));
  });
}

Obj NewSortedObjectKeyDict(ClassIndex cls, const std::vector<std::pair<Obj, int32_t>>& pairs) {
  return Filled(cls, pairs, [](const auto& p, int32_t* r) {
    r[0] = static_cast<int32_t>(ObjectHandle(ObjectRetain(p.first)));
    r[1] = p.second;
  });
}

}  // namespace kip

namespace kip {

int32_t DictCount(Obj dict) {
  if (!dict) return 0;
  return ArrayLiveCount(dict);
}

int32_t DictKeyAt(Obj dict, int32_t i) { return GetField<int32_t>(ArrayElementAt(dict, i), 0); }

Obj DictValueAt(Obj dict, int32_t i) { return ObjectFromHandle(GetField<uint32_t>(ArrayElementAt(dict, i), 4)); }

Obj InternedFactName(const char* text) { return Send<sel::FindMName_t>(kClass_MName, text); }

}  // namespace kip
