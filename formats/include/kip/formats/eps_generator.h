// EPS export and EPS character import.
//
// EPSGenerator writes characters of a font as an Encapsulated PostScript
// drawing in the Adobe Illustrator 1.1 dialect: one line of outlines at a
// point size on a letter page (x from 9 pt, the first baseline at 720 pt
// minus the size), wrapped after a character once the pen has passed 360 pt
// and the next advance would pass 540 pt, kerned by the font's pairs.  Each
// character is a "u" ... "U" group whose notes give its glyph name, number,
// pen position, advances and Unicode value, so that it can be told again;
// an origin marker ("0 0 m S" at the pen) and an advance marker frame its
// outline.  The "%%BoundingBox:" field is filled in at the end with the
// union of the drawn characters' boxes and the start point.  Title and
// notes lose their line ends.
//
// EPSRead imports an EPS drawing into one character as an undoable command
// (the drawing's height scaled to the font's ascent, at most 5000 points a
// contour); a file without usable contours fails with 12040.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr int16_t kFailNoEPSContours = 12040;

// The EPS option record (the export prompt's own record is app's EPSOptions).
struct EPSWriteOptions {
  // Characters to draw when there is no text (the selection).
  std::vector<Obj> characters;
  bool useCharacters = false;
  // Text to draw (Unicode values; 13 starts a new line); used when not
  // empty.  Values the font has no character for are skipped.
  std::u32string text;
  Fixed pointSize = 48 << 16;
  // The document title ("%%Title:").
  std::string title;
};

// The EPS text of the run (FontWrite of the class).  Neither a text nor a
// character list: every character of the font in number order.
std::string EPSFontText(Obj font, const EPSWriteOptions& options);
// Writes the EPS text into an open stream.
void EPSGeneratorFontWrite(Obj font, Obj stream, const EPSWriteOptions& options);
// GenerateFont of the class: writes the file beside the target and renames
// it over the target, so a failure keeps an earlier file of the name.
void EPSGeneratorGenerateFont(Obj font, const std::string& path, const EPSWriteOptions& options);

// The file name the export suggests: the font's name (blanks and
// separators removed) with ".eps".
std::string EPSSuggestedFileName(Obj font);

// ---- import ----
// Reads the drawing in bytes and adds (replace false) or puts (replace
// true) its contours into the character through one command of the
// document manager (undoable).  A character without outline gets the
// drawing's style and a width of 1.05 times the font's ascent.  Failures:
// 12040 without usable contours, the reader's 11500/11501.
void EPSReadIntoCharacter(Obj character, Obj documentManager, const std::string& bytes, bool replace);

// One contour group of an EPS text of the generator, as read back: the
// note line's values.
struct EPSGroupNote {
  std::string name;
  int32_t number = 0;
  double x = 0, y = 0, width = 0, vertWidth = 0;
  int32_t unicode = 0;
};
std::vector<EPSGroupNote> EPSGroupNotes(const std::string& eps);

// The outlines of an EPS text of the generator in page points (y up):
// moves, lines, curves and closes, the origin and advance markers left
// out, and the "%%BoundingBox:" values.
struct EPSRunSegment {
  char op = 0;  // 'm', 'l', 'c', 'z'
  double v[6] = {};
};
struct EPSRunDrawing {
  double left = 0, bottom = 0, right = 0, top = 0;
  std::vector<EPSRunSegment> segments;
};
EPSRunDrawing EPSRunOutlines(const std::string& eps);

}  // namespace kip
