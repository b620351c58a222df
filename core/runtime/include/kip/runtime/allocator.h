// The process's heap, tuned for an editor that holds whole fonts.
#pragma once

namespace kip {

// Opening, converting and generating a large font allocate and free many
// millions of small blocks in bursts.  With the C library's defaults the
// heap grows a page run at a time and gives its top back to the system as
// soon as 128 KB of it are free, so each burst faults the same pages in
// again (a third of a CJK open's reader time on a virtual machine).  This
// grows the heap 64 MB ahead, keeps up to 128 MB of free top before
// trimming, and serves blocks under 32 MB from the heap.  Called once at the program's start (and by the benchmarks,
// which time the program's own work); harmless to call again, and a no-op
// where the C library has no such settings or a sanitizer owns the heap.
void TuneAllocator();

}  // namespace kip
