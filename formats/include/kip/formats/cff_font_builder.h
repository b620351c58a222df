// CFFFontBuilder: an editor font's characters as the Type 2 charstrings,
// charset names and DICT values of one otf::CFFFont.
//
// Plain charstrings: the advance width as the first operand (nominalWidthX
// is 0), one hstem and one vstem operator (stems sorted by their low edge,
// deltas from 0), one operator per segment (h/v/r moveto and lineto,
// rrcurveto), endchar; no subroutines, no hint replacement.  Each point is
// converted once from the internal em to whole user units (toward zero)
// and the deltas are taken between converted points, so long contours do
// not drift.  No operator takes more than 48 operands: stems beyond that
// are dropped with a report line.
//
// The path walk reaches the builder through the walk's own user data, so
// builders on different fonts or threads never meet.  A character whose
// encoding fails (a model failure or an outline walk failing half-way)
// leaves nothing behind: its tokens and its charset entry are taken back
// and the bridge may go on with the next character.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/otf/cff_table.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

class CFFFontBuilder {
 public:
  CFFFontBuilder(otf::CFFTable& table, Obj editorFont, otf::CFFFont& font);

  // Appends the glyph of character c (null: .notdef, the lone endchar).
  // False, with a report line and nothing of the glyph kept, when the
  // character cannot be encoded.
  bool EncodeGlyph(Obj c);
  // Hands the tokens, FontBBox, zones and names to the CFF font and sizes
  // its CharStrings INDEX for the glyphs encoded.
  void Finish();

  uint32_t GlyphCount() const { return glyphs_; }
  const std::vector<std::string>& Report() const { return report_; }
  // The greatest number of operands any operator was given (for checks).
  int MaxOperands() const { return maxOperands_; }

  // Path callbacks (16.16 coordinates in the internal em).
  void MoveTo(Fixed x, Fixed y);
  void LineTo(Fixed x, Fixed y);
  void CurveTo(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3);
  void ClosePath();

 private:
  struct Point {
    int32_t x = 0, y = 0;
  };
  int32_t ToUser(Fixed v) const;
  int32_t Rounded(Fixed v) const;
  Point Convert(Fixed x, Fixed y);
  void Number(int32_t v) { glyph_.push_back(otf::CharstringToken::Number(v)); ++operands_; }
  void Operator(uint32_t code);
  void EmitLine(const Point& p);
  void Step(const Point& p, uint32_t vertical, uint32_t horizontal, uint32_t general);
  void EncodeHints(Obj hints, bool& widthPending, int32_t width);
  std::string GlyphName(Obj c);
  bool AddGlyphName(const std::string& text, Obj c, uint32_t& sid);
  void BuildDicts();

  otf::CFFTable& table_;
  Obj font_;
  otf::CFFFont& cff_;
  Fixed em_ = 0;
  int32_t userEm_ = 0;
  // the glyph being encoded
  std::vector<otf::CharstringToken> glyph_;
  Point current_;
  Point start_;
  bool pendingLine_ = false;
  Point pending_;
  bool widthPending_ = false;
  int32_t width_ = 0;
  int operands_ = 0;
  int32_t xMin_ = 0, yMin_ = 0, xMax_ = 0, yMax_ = 0;  // this glyph's points
  bool glyphHasPoints_ = false;
  // the font
  std::vector<otf::CharstringToken> tokens_;
  bool hasPoints_ = false;
  int32_t fxMin_ = 0, fyMin_ = 0, fxMax_ = 0, fyMax_ = 0;
  int32_t undefinedCount_ = 0;
  uint32_t glyphs_ = 0;
  int maxOperands_ = 0;
  std::vector<std::string> report_;
};

}  // namespace kip
