// Replay of dictionary commands.
#include "kip/runtime/dict_replay.h"

#include <cstddef>

#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"

namespace kip {
namespace {

Obj Retained(Obj obj) { return obj ? ObjectRetain(obj) : nullptr; }
void Release(Obj obj) {
  if (obj) ObjectRelease(obj);
}

// Swaps a record's value with the dictionary's.  Applying it twice restores
// both sides, which is how a failed pass is rolled back.
void Swap(DictCommandTarget& target, MDictChange& r) {
  Obj old = r.value;
  Obj current = nullptr;
  if (!target.DMDictGet(r.dictionary, r.key, &current)) current = KeyNotPresentMarker();
  current = Retained(current);
  try {
    if (old == KeyNotPresentMarker())
      target.DMDictRemove(r.dictionary, r.key);
    else
      target.DMDictPut(r.dictionary, r.key, old);
  } catch (...) {
    Release(current);  // the record still holds old: nothing was swapped
    throw;
  }
  r.value = current;
  Release(old);
}

void Append(std::vector<MDictChange>& records, Obj dictionary, Obj key, Obj value, DictCommandProc proc) {
  records.push_back({Retained(dictionary), Retained(key), Retained(value), proc});
}

}  // namespace

Obj KeyNotPresentMarker() {
  static Obj marker = InternMName("KeyNotPresent");  // retained for the run
  return marker;
}

Obj DictChangedMarker() {
  static Obj marker = InternMName("DictChanged");  // retained for the run
  return marker;
}

void MDCPut(std::vector<MDictChange>& records, Obj dictionary, Obj key, Obj value) {
  Append(records, dictionary, key, value, nullptr);
}

void MDCRemove(std::vector<MDictChange>& records, Obj dictionary, Obj key) {
  Append(records, dictionary, key, KeyNotPresentMarker(), nullptr);
}

void MDCDictChanged(std::vector<MDictChange>& records, Obj dictionary, Obj key) {
  Append(records, dictionary, key, DictChangedMarker(), nullptr);
}

void MDCDoProc(std::vector<MDictChange>& records, Obj argument, DictCommandProc procedure) {
  Append(records, argument, nullptr, nullptr, procedure);
}

void MDCClear(std::vector<MDictChange>& records) {
  for (MDictChange& r : records) {
    Release(r.dictionary);
    Release(r.key);
    Release(r.value);
  }
  records.clear();
}

void MDCReplay(DictCommandTarget& target, std::span<MDictChange> records, bool forward, bool apply,
               bool notify) {
  const int32_t flags = notify ? 3 : 1;
  const size_t count = records.size();
  size_t handled = 0;
  try {
    for (; handled < count; ++handled) {
      MDictChange& r = records[forward ? handled : count - 1 - handled];
      if (r.procedure) {
        if (apply && forward) r.procedure(r.dictionary);
      } else if (r.value == DictChangedMarker()) {
        if (!apply) target.DMDictChanged(r.dictionary, r.key, flags);
      } else if (apply) {
        Swap(target, r);
      }
    }
  } catch (...) {
    if (apply) {
      // Swap back what this pass swapped, last first; a failure while
      // rolling back leaves the rest as it is and the first failure goes on.
      try {
        while (handled-- > 0) {
          MDictChange& r = records[forward ? handled : count - 1 - handled];
          if (!r.procedure && r.value != DictChangedMarker()) Swap(target, r);
        }
      } catch (...) {
      }
    }
    throw;
  }
}

void MDCDoIt(DictCommandTarget& target, std::span<MDictChange> records) {
  MDCReplay(target, records, true, true, true);
  MDCReplay(target, records, true, false, true);
}

void MDCUndoIt(DictCommandTarget& target, std::span<MDictChange> records) {
  MDCReplay(target, records, false, true, true);
  MDCReplay(target, records, false, false, true);
}

}  // namespace kip
