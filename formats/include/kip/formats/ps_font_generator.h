// PSFontGenerator: the editor's PostScript font outputs.  Windows Type 1
// (0x82) and ASCII Type 1 (0x83) go to the engine's Type 1 writer through
// the transfer (GenerateType1ThroughEngine); the multiple-master kinds
// (0x81 PFB form, 0x84 raw binary eexec) and Type 3 (0x8000) are written by
// the editor's own program writer (kip/postscript/font_write.h), beside the
// target and then renamed over it.
#pragma once

#include <cstdint>

#include "kip/formats/font_files.h"
#include "kip/runtime/object.h"

namespace kip {

// GenerateFont of the class: the file of the request's kind.  A
// multiple-master kind on a font without a multiple-master object fails
// with kFailNoMultipleMaster (12001) before anything is written; with one,
// 12000 when characters the masters disagree on (logged) would be left
// out, with nothing written; else the blended program of its masters is
// written (with its ".mmm" metrics file when the request asks for a PFM:
// both or neither).  Windows and ASCII Type 1 get their
// metrics files from GenerateType1ThroughEngine.
void PSFontGeneratorGenerateFont(Obj font, const GenerationRequest& request);
// FontWrite of the class: the program for the flags into an open stream
// (the output set-up runs first: em 1000 for Type 1, the user em for Type 3).
void PSFontGeneratorFontWrite(Obj font, Obj stream, uint32_t flags);
// The font's user em as a whole number (its internal em when it has none).
int16_t FontUserEmWhole(Obj font);

// The non-breaking space of the output set-up and the bitmap generator:
// registers the font's encoding as id 1000, maps the Macintosh space (32)
// and non-breaking space (202) into it by name (-1 when absent) and, when
// the font has no non-breaking space, makes one with the space's width
// (the space itself made first when missing).
void EnsureNonBreakingSpace(Obj font, int32_t* spaceCode, int32_t* nbspCode);
// A strike's maxAscent and maxDescent (whole pixels) from its ascent and
// descent widened to every character's bitmap except `except`; posts
// "DictChanged" with the strike when either changed.
void BitmapFontUpdateExtremes(Obj strike, Obj except);

// Installs the generator into the font-output services: the non-breaking
// space routine of the output set-up.  Idempotent.
void InstallPSFontGenerator();

}  // namespace kip
