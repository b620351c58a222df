// The OpenType-CFF export for callers that keep their own option block
// (the save dispatcher): ExportOpenTypeCFF (kit.h) with the default
// options, declared without the generation drivers' types.
#pragma once

#include <cstdint>

namespace eng {

class bv2kip_transfer;

// ExportOpenTypeCFF(target, {progress, progressContext}, transfer, the
// default options): 0 done; -1 no FONT; -2 no work folder; -4 the work
// font could not be opened or the run was cancelled; -7 the Type 1 writer
// failed; -8 the kit wrote no font (the report beside the target says
// why); 1 the font could not replace the target.
int ExportOpenTypeCffFile(const char* target, int (*progress)(void* context, int32_t kind, intptr_t value),
                          void* progressContext, bv2kip_transfer* transfer);

}  // namespace eng
