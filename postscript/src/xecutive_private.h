// Internals of the executive shared with the operators.
#pragma once

#include <cstdint>
#include <string_view>

#include "kip/runtime/object.h"

namespace kip {

Obj GlobalSystemDict();
bool XIsReading(Obj x);
void XSetRunning(Obj x, bool running);
void XAdjustSaveLevel(Obj x, int32_t delta);
void XOutput(std::string_view text);
// Costs one operation of the budget (1011 when it runs out or the cancel
// check answers true).
void XCharge(Obj x);
// The base operators: registration and the primitive selector's method.
void RegisterBaseOperators();
int32_t XExecBaseOperator(Obj x, int32_t code);

}  // namespace kip
