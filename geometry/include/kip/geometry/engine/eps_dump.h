// The engine's debug dump: paths, contours, curves, lines and marker boxes
// written as an Illustrator 88 EPS file, and the reader of such a file's
// path operators.  No editor command uses them.
//
// One dump is open at a time per thread.  Numbers are written with '.'
// whatever the locale.  Opening and reading report failure by their answer
// and print nothing.
#pragma once

#include <cstddef>

#include "kip/geometry/engine/types.h"

namespace kip {

// Finishes a dump still open, then opens `fileName` and writes the header;
// false (no dump open) when it cannot be opened.
bool Apu88Open(const char* fileName);
// Writes the trailer and closes the dump (nothing when none is open).
void Apu88Close();
bool Apu88IsOpen();

// Each does nothing while no dump is open.  A grey below 0 is not given.
void Apu88DumpPath(GeomPath* path, double grey);
void Apu88DumpContour(const GeomContour* contour, double grey);
void Apu88DumpQuad(GeomPoint a, GeomPoint b, GeomPoint c, GeomPoint d, double strokeGrey,
                   double fillGrey);
void Apu88DumpRect(const GeomRect& r, double strokeGrey, double fillGrey);
void Apu88DumpMarker(GeomPoint p, double strokeGrey, double fillGrey);
void Apu88DumpLine(GeomPoint from, GeomPoint to, double grey);
void Apu88DumpCubic(const GeomCubic& c, double grey);
void Apu88DumpLineWidth(double w);

// Reads the path operators after "%%EndSetup" into `path` (m, L/l, C/c,
// V/v, Y/y; b, f, n and s close).  Lines shorter than two characters, lines
// whose numbers do not read or are not finite, and unknown operators are
// ignored.  False when the file cannot be opened.
bool Apu88Input(const char* fileName, GeomPath* path);
// The same on text held in memory.
void Apu88InputText(const char* text, size_t size, GeomPath* path);

}  // namespace kip
