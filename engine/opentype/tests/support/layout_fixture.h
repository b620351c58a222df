// A small named font for the layout tests.
#pragma once

#include <memory>

namespace eng {
class FONT;
}

namespace eng::testing {

enum FixtureGlyph : int {
  kNotdef, kSpace, kCapA, kV, kW, kA, kB, kC, kD, kF, kI, kL, kFI, kFFI, kFF, kASmcp, kAcute, kGrave,
  kLast = kGrave
};

// Glyphs named .notdef, space, A, V, W, a, b, c, d, f, i, l, f_i, f_f_i,
// f_f, a.smcp, acute, grave (one master, em 1000 from a file of em 1000).
std::unique_ptr<FONT> LayoutFixtureFont();

}  // namespace eng::testing
