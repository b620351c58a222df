// A test font sent straight into a transfer: `count` square glyphs at
// U+0041 on, `pause` apart, asking the progress callback between glyphs as
// the engine's readers do.  The open runner and reader-thread tests use it
// as their dispatcher's body.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"

namespace kip::testing {

inline int32_t SendSquareFont(eng::bv2kip_transfer* r, int32_t count, OpenProgressProc progress,
                              std::chrono::microseconds pause) {
  if (!r->begin_reading(4)) return -5;
  r->begin_font("Squares");
  r->set_metric(1, 1000);
  if (!r->reserve_glyphs(count)) return -9;
  for (int32_t g = 0; g < count; ++g) {
    if (progress) progress(g, count);
    const int32_t u = 0x41 + g;
    r->begin_glyph("square", &u, 1, 500, 0, 0);  // one interned name: names live for the program
    r->move_to(0, 0, 0);
    r->line_to(400, 0);
    r->line_to(400, 400);
    r->line_to(0, 400);
    r->end_outline();
    r->end_glyph();
    std::this_thread::sleep_for(pause);
  }
  r->end_font();
  return 0;
}

}  // namespace kip::testing
