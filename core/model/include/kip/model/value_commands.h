// Undoable value changes: one change record added to a dictionary command,
// the plain value wrapped in the value object the dictionary stores.
//
// Pair numbers are first << 16 | second with both codes taken as unsigned
// 16-bit values, so the same two codes give the same key (XInteger values
// are shared per value) in CmdPutKernPair and CmdKernPairChanged.  Every
// routine releases the references it took before it returns, also while a
// failure passes.
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// A MesaRect (MesaPoint) of the value put under the tag (TDCPutObj,
// flags 0x2000).
void CmdPutRect(Obj command, Obj dictionary, uint16_t tag, const FixRect& rect);
void CmdPutPoint(Obj command, Obj dictionary, uint16_t tag, const FixPoint& point);
// The kerning amount of the pair put under the pair's key (MDCPut).
void CmdPutKernPair(Obj command, Obj kerning, int32_t first, int32_t second, int32_t amount);
// Records that the pair's entry changed (MDCDictChanged).
void CmdKernPairChanged(Obj command, Obj kerning, int32_t first, int32_t second);
uint32_t KernPairNumber(int32_t first, int32_t second);

}  // namespace kip
