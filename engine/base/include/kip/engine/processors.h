// How many processors this process may run on, and work spread over them.
#pragma once

#include <cstddef>
#include <functional>

namespace eng {

// The processors of this process's affinity set (what `taskset` leaves
// it), else the machine's; at least 1.
int UsableProcessorCount();

// Fonts of fewer glyphs than this keep their per-glyph steps (the font box,
// the hint status, the Type 1 writer's) on the calling thread: below it,
// starting the threads and their memory costs about what they save (a font
// of 855 glyphs lost 5 ms a generation, one of 6,253 gained 50 ms).  Tests
// set it lower to run the spread steps on small fonts; 0 restores 2,048.
size_t SpreadGlyphsFrom();
void SetSpreadGlyphsFrom(size_t glyphs);
// Whether a step over this many glyphs spreads over the processors: from
// SpreadGlyphsFrom() glyphs on, when more than one is usable.
bool SpreadGlyphs(size_t glyphs);

// Runs work(from, to) over the ranges of [0, count), `chunk` items each,
// on the calling thread and up to `threads` - 1 more (0: one a usable
// processor, at most eight), and returns when every range has run.  The
// ranges are handed out in order, first come first served, so which
// thread runs which range varies: work must write only what its own
// items own and must not throw.  A thread the system refuses leaves its
// share to the others.
void RunInParallel(size_t count, size_t chunk, const std::function<void(size_t from, size_t to)>& work,
                   int threads = 0);

}  // namespace eng
