// PathBuilder: one glyph of a CFF font as a neutral outline.
//
// Runs engine/postscript's Type 2 interpreter (its operand stack of 48,
// subroutines 10 deep, its operator budget and its own random) with an
// outline sink: exact points in font units, contours closed with a line
// back to their start when they end elsewhere, stems as edges, the advance
// width (defaultWidthX unless the charstring gives one) and endchar's
// accent form resolved into components.  formats turns the outline into
// editor paths and hints; nothing here knows the editor.
//
// Accents: the base and accent codes are standard-encoding codes; the
// caller's look-up gives the glyph for a code (standard code → Unicode →
// cmap lives with the caller), 0 for none.  Components are built one
// level deep: a component that is itself an accented glyph, or that is
// the glyph being built, is refused with a warning, so accent cycles end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kip/otf/cff_table.h"
#include "kip/otf/streams.h"

namespace otf {

struct OutlineSegment {
  enum Kind : uint8_t { kLine, kCurve };
  Kind kind = kLine;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;  // a line uses x, y only
};

struct OutlineContour {
  double startX = 0, startY = 0;
  std::vector<OutlineSegment> segments;
};

struct OutlineStem {
  double low = 0, high = 0;
};

struct GlyphOutline;

struct OutlineComponent {
  uint32_t glyph = 0;
  double dx = 0, dy = 0;
  std::vector<OutlineContour> contours;  // already offset by (dx, dy)
};

struct GlyphOutline {
  std::vector<OutlineContour> contours;
  std::vector<OutlineStem> hStems, vStems;  // a component's stems unshifted
  double width = 0;                         // nominalWidthX + operand, or defaultWidthX
  std::vector<OutlineComponent> components;  // base first, then accent
};

class PathBuilder {
 public:
  // The glyph of a standard-encoding code, 0 when the font has none.
  using CodeLookup = std::function<uint32_t(int standardCode)>;

  // The stream the CFF table was read from; the font must outlive the
  // builder.  Subroutines are loaded once here.
  PathBuilder(IOStream& stream, const CFFFont& font, CodeLookup lookup = {});
  virtual ~PathBuilder();
  PathBuilder(const PathBuilder&) = delete;
  PathBuilder& operator=(const PathBuilder&) = delete;

  // Builds glyph; false (outline cleared, a warning added) for an empty
  // or unreadable charstring, one the interpreter refuses (bounds, bad
  // subroutine, data ending before endchar) and accent failures.  The
  // stream position is restored.
  bool Build(uint32_t glyph, GlyphOutline& outline);
  const std::vector<std::string>& Warnings() const { return warnings_; }
  uint32_t GlyphCount() const { return font_.CharStrings().Count(); }

 private:
  bool Run(uint32_t glyph, GlyphOutline& outline, bool allowAccents, uint32_t outer);
  bool LoadIndex(const IndexData* index, std::vector<std::vector<uint8_t>>& items);
  void Warn(uint32_t glyph, const std::string& text);

  IOStream& stream_;
  const CFFFont& font_;
  CodeLookup lookup_;
  struct Engine;
  std::unique_ptr<Engine> engine_;
  bool subrsOk_ = true;
  std::vector<std::string> warnings_;
};

}  // namespace otf
