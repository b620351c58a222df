/*
 * Turns the engine's integer error codes into exceptions. Throw wraps a code in an Error, whose
 * constructor takes the wording from ErrorName and formats the message once into a buffer held by
 * the object itself.
 */
#include "kip/engine/errors.h"

#include <cstdio>

namespace eng {

// The result is a string literal, so callers must not free it; a code without a case gives null,
// which makes the constructor print the number alone.
const char* ErrorName(int code) noexcept {
  switch (code) {
    case kErrNoMemory: return "no memory";
    case kErrRange: return "out of range";
    case kErrNoSourceStream: return "no source stream";
    case kErrNoOwnerFont: return "table without owner font";
    case kErrTableNotInSource: return "table not in source";
    case kErrNoOutputStream: return "no output stream";
    case kErrNoTargetFont: return "no target font";
    case kErrAxisCount: return "axis count mismatch";
    case kErrBufferOverrun: return "buffer overrun";
    case kErrFormat: return "unsupported format";
    case kErrSequenceCount: return "too many sequences";
    case kErrImageBits: return "image bits";
    case kErrPoolExhausted: return "pool exhausted";
    case kErrPoolRequest: return "pool request too large";
    case kErrHeapEmpty: return "heap empty";
    case kErrPointStackFull: return "point list full";
    case kErrListFull: return "list full";
    case kErrDegenerate: return "degenerate geometry";
    case kErrOverlapUnpaired: return "unpaired overlap vertex";
    case kErrOverlapSweep: return "overlap sweep unfinished";
    case kErrNotAvailable: return "not available";
    case kErrCancelled: return "cancelled";
    default: return nullptr;
  }
}

// snprintf cuts the message to fit text_ and terminates it, so no string has to be allocated even
// while kErrNoMemory is being reported.
Error::Error(int code) noexcept : code_(code) {
  if (const char* name = ErrorName(code))
    std::snprintf(text_, sizeof text_, "engine error %d (%s)", code, name);
  else
    std::snprintf(text_, sizeof text_, "engine error %d", code);
}

void Throw(int code) { throw Error(code); }

}  // namespace eng
