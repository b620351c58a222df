// The process's heap, tuned for an editor that holds whole fonts.
#pragma once

#include <string>

namespace kip {

// Opening, converting and generating a large font allocate and free many
// millions of small blocks in bursts.  With the C library's defaults the
// heap grows a page run at a time and gives its top back to the system as
// soon as 128 KB of it are free, so each burst faults the same pages in
// again (a third of a CJK open's reader time on a virtual machine).  This
// grows the heap 64 MB ahead, keeps up to 128 MB of free top before
// trimming, and serves blocks under 32 MB from the heap.  Called once at
// the program's start (and by the benchmarks, which time the program's own
// work); harmless to call again, and a no-op where the C library has no
// such settings or a sanitizer owns the heap.
void TuneAllocator();

// Even a heap that grows ahead is faulted in a 4 KB page at a time as it is
// first touched: opening the CJK cut touches some 300 MB, and those faults
// were a quarter of its reader's time.  The C library backs its heap with
// transparent huge pages (2 MB) when its "glibc.malloc.hugetlb" tunable is
// 1, but it reads tunables only as a process starts.  So this starts the
// program again, once, in place (the same process, arguments and
// environment), with that tunable added, and in the restarted program puts
// GLIBC_TUNABLES back as it was so that the programs it runs (psautohint,
// the kit, peers) start under the user's own settings.
//
// Call it first thing in main (or from a static initializer: it reads the
// arguments from /proc/self/cmdline).  It returns without restarting when
// the tunable is already set (the user's choice holds), when the system
// has transparent huge pages turned off, when a sanitizer owns the heap,
// or when the restart fails (the program then runs with the plain heap).
void RestartWithHugePageHeap();

// The GLIBC_TUNABLES value the restart starts the program with, given the
// user's own (null when unset): theirs with the huge-page setting added.
// Empty when theirs already names that setting, so no restart is due.
std::string HugePageTunables(const char* user);

}  // namespace kip
