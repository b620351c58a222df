// ObjectKeyOrSelf.
#include "kip/runtime/object_key.h"

namespace kip {

// Asks the object itself for its key, falling back to the object; null gives null.
Obj ObjectKeyOrSelf(Obj object) {
  if (!object) return nullptr;
  if (ObjectRespondsTo(object, sel::XObjKey)) return Send<sel::XObjKey_t>(object);
  return object;
}

}  // namespace kip
