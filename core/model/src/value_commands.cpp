// Undoable value changes.
#include "kip/model/value_commands.h"

#include "kip/runtime/dict_command.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"

namespace kip {

// The casts to uint16_t keep only the low 16 bits of each number, so a negative second number
// can't spill its sign into the upper half: (1, 2) gives 0x00010002 and (1, -1) gives 0x0001FFFF.
uint32_t KernPairNumber(int32_t first, int32_t second) {
  return static_cast<uint32_t>(static_cast<uint16_t>(first)) << 16 | static_cast<uint16_t>(second);
}

void CmdPutRect(Obj command, Obj dictionary, uint16_t tag, const FixRect& rect) {
  Obj value = NewRectValue(rect);
  HeldRef hold(value);
  Send<sel::TDCPutObj_t>(command, dictionary, tag, kTagPutAdopt, value);
}

void CmdPutPoint(Obj command, Obj dictionary, uint16_t tag, const FixPoint& point) {
  Obj value = NewPointValue(point);
  HeldRef hold(value);
  Send<sel::TDCPutObj_t>(command, dictionary, tag, kTagPutAdopt, value);
}

void CmdPutKernPair(Obj command, Obj kerning, int32_t first, int32_t second, int32_t amount) {
  // A first number of 0x8000 or more turns the key negative; the bits stay the same, and
  // CmdKernPairChanged packs its key the same way, so both name the same pair.
  Obj key = NewXIntegerValue(static_cast<int32_t>(KernPairNumber(first, second)));
  HeldRef holdKey(key);
  Obj value = NewXIntegerValue(amount);
  HeldRef holdValue(value);
  Send<sel::MDCPut_t>(command, kerning, key, value);
}

void CmdKernPairChanged(Obj command, Obj kerning, int32_t first, int32_t second) {
  Obj key = NewXIntegerValue(static_cast<int32_t>(KernPairNumber(first, second)));
  HeldRef hold(key);
  Send<sel::MDCDictChanged_t>(command, kerning, key);
}

}  // namespace kip
