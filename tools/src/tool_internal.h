// Field offsets and helpers shared by the tool classes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip::tools_detail {

// Tool.
constexpr size_t kToolCursor = 2, kToolStart = 6, kToolPrevious = 14, kToolCurrent = 22, kToolModifiers = 30;
// ControlTool.
constexpr size_t kCtlAnchor = 34, kCtlFlags = 42;
// SelectTool.
constexpr size_t kSelReference = 46, kSelHitChar = 54, kSelHitKind = 58, kSelHitIndex = 62, kSelHitPart = 64,
                 kSelHitFlags = 65, kSelSegment = 66, kSelCount = 98, kSelFeedback = 100, kSelReshape = 114,
                 kSelDeselected = 115, kSelTolerance = 116, kSelGrabT = 120;
// KnifeTool.
constexpr size_t kKnifeAnchor = 46;

// The offset must be that of a point field, since eight bytes are read without a check.
FixPoint GetPoint(Obj t, size_t off);
void SetPoint(Obj t, size_t off, const FixPoint& p);

// The sum is formed in 64 bits and then clamped, so it cannot wrap: INT32_MAX plus 1 stays
// INT32_MAX. The lower bound is INT32_MIN + 1, which lets a caller negate any result.
inline Fixed FixedAddSat(Fixed a, Fixed b) {
  return static_cast<Fixed>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN + 1, INT32_MAX));
}
// Same bounds for a difference: 0 minus INT32_MIN gives INT32_MAX.
inline Fixed FixedSubSat(Fixed a, Fixed b) {
  return static_cast<Fixed>(std::clamp<int64_t>(int64_t{a} - b, INT32_MIN + 1, INT32_MAX));
}

void InstallSelectTool();
void InstallKnifeTool();
FixPoint LastClick();

}  // namespace kip::tools_detail
