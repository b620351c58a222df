// Reading PostScript fonts through the interpreter.
//
//   MGXecutive   161  an Xecutive with the graphics-state operators
//   FontXecutive 163  an MGXecutive that runs font programs (XReadFonts)
//
// The graphics state of a read (matrix, line values, current point, a
// 32-deep gsave stack) and the import transform live here, in the read,
// never in the drawing port: a read cannot disturb the screen.
//
// PSFontRead runs a Type 1 font (PFA text, PFB segments, t1ascii's PFAs)
// or a Type 3 program of the editor's legacy generations through a
// FontXecutive and converts the font dictionary it defines into an
// OutlineFont at the font's own em (PSFontToDocument).  Type 1 charstrings
// become reversed cubic contours with their hints, widths, flex, seac
// components and multiple-master blends; legacy Type 3 glyph strings become
// contours, components and style values.  A glyph program that fails loses
// its glyph only; a font the reader cannot take fails with 11501; the
// user's cancel (a choice answered "cancel") passes on as (0, 0x10000).
//
// UI thread only: the read state and the glyph context are process-wide.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// The graphics operators' selector: runs one operator by code.
KIP_SELECTOR(MGPrim, 819, int32_t(Obj, int32_t))

// ---- the graphics state of a read ----
constexpr int kMaxGraphicsSaves = 32;      // gsave beyond raises -1203
constexpr int16_t kFailGraphicsStackFull = -1203;
// The reading scales: 50/3 (high resolution, the default) and 25/6.
constexpr Fixed kReadScaleHigh = 0x10AAAA;
constexpr Fixed kReadScaleLow = 0x42AAA;

// Installs the interpreter, MGXecutive and FontXecutive with their methods
// and defines the graphics operators.  Idempotent.
void InstallFontReadClasses();

// Starts a read: the matrix becomes the current transform and the import
// transform (defaultmatrix answers it), the save depth 0.
void MGBeginRead(const Matrix& m);
// Replaces the current and the import transform during a read.
void MGSetReadTransform(const Matrix& m);
// Undoes every gsave still open and ends the import (identity, mode 0).
void MGRestoreAll();
const Matrix& MGCurrentMatrix();
// The current point of the read (user units), the line values, and a point
// or vector through the current transform.
void MGSetCurrentPoint(Fixed x, Fixed y);
void MGGetCurrentPoint(Fixed* x, Fixed* y);
void MGLineState(Fixed* width, int32_t* cap, int32_t* join);
void MGUserToDevice(double x, double y, bool vector, double* ox, double* oy);
int32_t MGSaveDepth();
// The top operand as a matrix (an array of six numbers), not popped; null
// when the top is not an array of six (1003 when one element is not a
// number).
Obj MatrixOperand(Obj x, Matrix* out);
// Writes the matrix into the first six elements of the array.
void StoreMatrix(Obj array, const Matrix& m);

// ---- the user's choices during a read ----
// Each may be empty; the comment says what happens then.
struct PSReadChoices {
  // Which outline set a font with two asks for (once per read): 0 cancel,
  // 1 low resolution, 2 high resolution.  Empty: low resolution.
  std::function<int()> chooseOutlines;
  // The instance of a multiple-master font: fills masters weights (16.16,
  // summing to 1.0) from the font dictionary; false cancels.  Empty: the
  // font's own WeightVector.
  std::function<bool(Obj fontDict, int32_t masters, Fixed* weights)> multipleMaster;
  // The preferences' user texts for the notice trail: the user text, the
  // user's name and the organisation.  Empty: all three empty.
  std::function<void(std::string* user, std::string* name, std::string* org)> userTexts;
};
// Answers the previous choices.
PSReadChoices SetPSReadChoices(PSReadChoices choices);

// ---- reading ----
// Runs the stream through the executive (a FontXecutive) and answers the
// font dictionary it defined, retained once for the caller; null for a
// TrueType file (nothing run).  Failures of the program: 1000-1011.
Obj XReadFonts(Obj x, Obj stream);
// The font file's new OutlineFont (count 0) at its own em, or null when the
// stream holds no PostScript font.  Failures: 11501 for a font that cannot
// be read, the user's cancel, -108 for memory.
Obj PSFontRead(Obj stream);
// The operations a read may run (each executed object and loop round costs
// one; running out ends the read): 50,000,000 by default.  Answers the
// previous budget.
int64_t SetPSFontReadBudget(int64_t budget);
// The conversion of a font dictionary into a new OutlineFont (count 0).
Obj PSFontToDocument(Obj fontDict);

// What the last reads dropped (glyphs that failed, glyphs without a free
// code), one line each; taking the lines empties the log.
std::vector<std::string> PSFontReadTakeLog();

// The notice lines of "% Notices": each byte as two hexadecimal digits,
// scrambled with a running byte key that starts at the length plus this
// offset (the writer's own).
constexpr uint8_t kNoticeKeyOffset = 0xA7;
std::string DecodeNoticeLine(std::string_view hexText);
std::string EncodeNoticeLine(std::string_view text);

// The legacy Type 3 generation of a run-time name (the first element of
// "BuildChar"): 1 to 4, 2 when unknown; absolute set for the "A" names.
int32_t BuildCharVersion(std::string_view name, bool* absolute);

// ---- glyph programs on their own (tests and fuzzing) ----
// Decodes one glyph program into a character of the font at the code:
// version 5 a Type 1 charstring (encrypted unless lenIV < 0, subroutines
// given plain or encrypted the same way), 1 to 4 a legacy Type 3 string.
// Answers the character (count 0, not added to the font) or raises the
// program's failure.
struct GlyphProgramOptions {
  int32_t version = 5;
  int32_t lenIV = 4;
  bool absolute = false;
  int32_t masters = 0;
  Fixed weights[16] = {};
  const std::string* subrs = nullptr;
  int32_t subrCount = 0;
};
Obj DecodeGlyphProgram(std::string_view program, int32_t code, Obj font, const GlyphProgramOptions& options);

}  // namespace kip
