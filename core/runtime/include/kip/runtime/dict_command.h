// Dictionary-change commands.
//
// A record exchanges the value it holds with the dictionary's entry, so the
// same step does and undoes; the direction of the walk over the records
// decides which.  After the apply pass a notification pass announces the
// changes through the command's document manager (DMDictChanged, mode 3).
//
//   AppCommand 209  Command     (parent of the two below)
//   TDictCmd   211  AppCommand  records against tagged dictionaries:
//                               dictionary, tag, type (flags as for a put),
//                               value, and the record's kind (an entry, a
//                               notification or a procedure)
//   MDictCmd   210  AppCommand  records against keyed dictionaries (object
//                               or integer keys, DMDictGet/Put/Remove):
//                               dictionary, key, value, procedure
//
// The interned name "KeyNotPresent" as a value means the entry is absent
// (storing it removes the entry); "DictChanged" marks a notification.  A
// failing procedure record takes back the records already applied in its
// pass and the failure is raised at the end of the pass; a failing
// notification pass of a TDictCmd puts every entry back (the apply pass in
// the opposite order) and raises the failure.  MDictCmd procedures run only
// forward (DoIt and redo).  Records name a procedure by its number in a
// table of the procedures handed to TDCDoProc/MDCDoProc, checked when it
// runs, never by address: an entry type or value taken from a dictionary
// (which may come from a file) is only ever data.  Commands are never
// stored.
#pragma once

#include <cstdint>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

using DictProcedure = void (*)(Obj dictionary);

KIP_SELECTOR(MDCDictChanged, 1192, void(Obj, Obj, Obj))          // dictionary, key
KIP_SELECTOR(MDCDoProc, 1193, void(Obj, Obj, DictProcedure))
KIP_SELECTOR(MDCPut, 1194, void(Obj, Obj, Obj, Obj))             // dictionary, key, value
KIP_SELECTOR(MDCRemove, 1195, void(Obj, Obj, Obj))               // dictionary, key
KIP_SELECTOR(TDCDictChanged, 1196, void(Obj, Obj, uint16_t))     // dictionary, tag
KIP_SELECTOR(TDCDoProc, 1197, void(Obj, Obj, DictProcedure))
KIP_SELECTOR(TDCPutAny, 1198, void(Obj, Obj, uint16_t, uint16_t, int32_t))  // tag, type, value
KIP_SELECTOR(TDCPutClass, 1199, void(Obj, Obj, uint16_t, uint16_t, ClassIndex))
KIP_SELECTOR(TDCPutLong, 1200, void(Obj, Obj, uint16_t, uint16_t, int32_t))
KIP_SELECTOR(TDCPutMReal, 1201, void(Obj, Obj, uint16_t, uint16_t, Fixed))
KIP_SELECTOR(TDCPutObj, 1202, void(Obj, Obj, uint16_t, uint16_t, Obj))
KIP_SELECTOR(TDCRemove, 1203, void(Obj, Obj, uint16_t))
KIP_SELECTOR(TMDCDictChanged, 1204, void(Obj, Obj, Obj))         // dictionary, key object

// Number of change records (notifications and procedures included).
int32_t DictCmdRecordCount(const ObjectRec* command);

// Installs AppCommand, TDictCmd and MDictCmd.  Idempotent.
void InstallDictCommandClasses();

}  // namespace kip
