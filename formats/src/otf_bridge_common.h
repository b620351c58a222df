// What the OpenType-CFF read and write bridges share inside formats.
#pragma once

#include <cstdint>

#include "kip/formats/otf_bridges.h"

namespace kip {

// The value of the silent cancel (failure 0).
constexpr int32_t kBridgeCancelValue = 0x10000;

// The thread's report of the last read or write (emptied as each starts).
OpenTypeBridgeReport& MutableOpenTypeBridgeReport();

}  // namespace kip
