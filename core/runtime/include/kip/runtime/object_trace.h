// Finding references released once too often.
//
// A record whose object was freed is handed out again by the next
// allocation, so a stale pointer released late decrements an unrelated
// object's count and frees it underneath its holders.  While stale-record
// tracing is on, freed records are kept out of reuse, so such a late
// retain, release or free meets a record without data: it is counted and
// reported (and, as always, does nothing).  Turning tracing off returns the
// kept records to the free list.
//
// The environment variable KIP_TRACE_STALE=1 turns tracing on at start-up
// and prints each stale use with a stack trace (under the sanitizers);
// KIP_TRACE_HANDLE=<n> also prints every allocation, retain, release and
// free of record n, to find who freed it early.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

enum class StaleUse { Retain, Release, Free };

// Called for every stale use while tracing is on (after the count).
using StaleUseHook = void (*)(uint32_t handle, StaleUse use);

void ObjectTraceStale(bool on);
bool ObjectTracingStale();
// Stale uses counted since tracing last went on.
size_t ObjectStaleUses();
void SetStaleUseHook(StaleUseHook hook);

}  // namespace kip
