// Replay of dictionary commands: the undoable edits of a document's
// object-keyed dictionaries.
//
// A command keeps change records in the order they were appended.  Applying
// a record swaps the value it holds with the value the dictionary holds, so
// one list serves for doing and undoing; only the direction of the walk
// differs.  Two markers, compared by identity, stand for "the key is absent"
// ("KeyNotPresent") and "a change notice for the key, no store"
// ("DictChanged"); both are interned names.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

using DictCommandProc = void (*)(Obj argument);

// One change record.  dictionary, key and value each hold one reference for
// as long as they hold the object; a procedure record keeps its argument in
// `dictionary` and has no key or value.
struct MDictChange {
  Obj dictionary = nullptr;
  Obj key = nullptr;
  Obj value = nullptr;
  DictCommandProc procedure = nullptr;
};

// The document manager that every dictionary operation of a replay is sent
// to.
class DictCommandTarget {
 public:
  virtual ~DictCommandTarget() = default;
  // The value of a key (which may be null); false when the key is absent.
  virtual bool DMDictGet(Obj dictionary, Obj key, Obj* value) = 0;
  virtual void DMDictPut(Obj dictionary, Obj key, Obj value) = 0;
  virtual void DMDictRemove(Obj dictionary, Obj key) = 0;
  // flags: 1, or 3 when observers are to be told.
  virtual void DMDictChanged(Obj dictionary, Obj key, int32_t flags) = 0;
};

// The two markers (interned on first use, kept for the whole run).
Obj KeyNotPresentMarker();
Obj DictChangedMarker();

// Appending records (each takes its own references).
void MDCPut(std::vector<MDictChange>& records, Obj dictionary, Obj key, Obj value);
void MDCRemove(std::vector<MDictChange>& records, Obj dictionary, Obj key);
void MDCDictChanged(std::vector<MDictChange>& records, Obj dictionary, Obj key);
void MDCDoProc(std::vector<MDictChange>& records, Obj argument, DictCommandProc procedure);
// Releases what the records hold and empties the list.
void MDCClear(std::vector<MDictChange>& records);

// Carries the records out: forward walks first to last, backward last to
// first; apply runs the apply pass (swaps, and procedures when forward), the
// notice pass otherwise (DMDictChanged for each "DictChanged" record, with
// flags 1, or 3 when notify).  A failure in the apply pass swaps the records
// already handled back, last first, and is raised again; procedures already
// run stay run.
void MDCReplay(DictCommandTarget& target, std::span<MDictChange> records, bool forward, bool apply,
               bool notify);

// Do (and redo) and undo: an apply pass, then a notice pass.
void MDCDoIt(DictCommandTarget& target, std::span<MDictChange> records);
void MDCUndoIt(DictCommandTarget& target, std::span<MDictChange> records);

}  // namespace kip
