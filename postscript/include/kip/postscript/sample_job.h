// PostScript sample jobs: the programs File > Print... sends to a printer
// that speaks PostScript for three page kinds (a PostScript file, the key
// map, a full-page glyph).  Every job has the same frame: the job head with
// its page-range guard, the font downloaded as a Type 3 font "TestFont"
// (only the glyphs the page shows where that is one glyph), the prolog of
// header and key-map procedures ("RecodeStrings", "PageHeaderPS"), a
// page-header procedure, the body and the trailer.  The printer's own page
// end shows the last page (see PSSamplePageEnd).
//
// Qt-free; writes into an editor stream; uses the module-wide output state
// of font_write.h, so one job is written at a time (UI thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

// What the job takes from the print job and the program.
struct PSSampleSettings {
  bool landscape = false;
  int32_t firstPage = 1, lastPage = 65535;
  // A print range of several spans ("1-2,5": {1, 2}, {5, 5}), ascending;
  // firstPage and lastPage then bound them all.  With fewer than two only
  // firstPage and lastPage count.
  std::vector<std::pair<int32_t, int32_t>> pageSpans;
  // "Printed by ... on" date text; empty: the output services' date.
  std::string printedOn;
  // The font was set up for output once for the whole job
  // (PSSamplePrepareFont): its pages skip that step.
  bool fontPrepared = false;
  // Full-page glyphs of one job (PSPrintGlyphPage): the codes of all its
  // pages.  With them the job's first page defines the header procedures
  // and a TestFont holding every glyph of the job below 256 once, and
  // pages written with jobDefined set reuse them, so a job of many glyphs
  // downloads its font and prolog once.  Such pages count on from the
  // first (the print range is of the whole job) and end with the counting
  // showpage.  Empty: every page is a program of its own with a one-glyph
  // TestFont.
  std::vector<int32_t> jobCodes;
  bool jobDefined = false;
};

// Sets the font up for output at its user em (encoding, heights; TestFont
// is a Type 3 font, so no hints are made),
// once for a job of many pages.
void PSSamplePrepareFont(Obj font);

// Line n (from 1) of the sample LIST resources "SampleHeader",
// "RecodeStrings", "PageHeaderPS" and "PageHeader"; "" past the end.
std::string PSSampleTemplateLine(const std::string& list, int line);

// The PostScript file page: the header ("PS File"), then the file's bytes
// run as one embedded file of their exact length inside "stopped", so that
// a binary file or one that ends inside a string cannot swallow the rest of
// the job.  Fails with -43 when the file cannot be read.
void PSPrintPSFile(Obj stream, Obj font, const std::string& path, const PSSampleSettings& settings);
// The key map: 64 cells a page (8 by 8), every code below the font's
// maxChars or, with selectedCodes, those codes; undefined codes as grey
// cells only with printUndefined.  base is 8, 10 or 16; size in points.
void PSPrintKeyMap(Obj stream, Obj font, int base, int size, const std::vector<int32_t>* selectedCodes,
                   bool printUndefined, const PSSampleSettings& settings);
// One glyph on a full page (576 points, 288 in landscape).  TestFont holds
// only that glyph (with what it refers to) and .notdef, or with
// settings.jobCodes the glyphs of the whole job; a code of 256 or more is
// drawn inline and TestFont's matrix scales it.
void PSPrintGlyphPage(Obj stream, Obj font, int32_t code, const PSSampleSettings& settings);

// What a printer taking the job raw runs at each page end: the page is
// shown unless the job's own showpage already showed it.
std::string_view PSSamplePageEnd();

// A text as the contents of a PostScript string for the header font: UTF-8
// mapped to the Mac OS Roman bytes the header font is encoded with (others
// dropped), "(", ")" and "\" escaped, bytes outside 32-126 as "\ooo".
std::string PSHeaderText(std::string_view utf8);
// A code in base 8, 10 or 16: "o" before octal and "$" before hexadecimal
// digits (capital letters).
std::string PSCodeInBase(int base, int32_t code);

}  // namespace kip
