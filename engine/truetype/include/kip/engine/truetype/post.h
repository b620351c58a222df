// The PostScript table ('post'): its header and the glyph names.
//
// Versions 1.0, 2.0, 2.5 and 3.0 are read; a name is either an index into
// the engine's 258 standard names (`MacStandardGlyphNames`: the Macintosh
// standard order, eight of them spelled the engine's way) or a custom
// text.  The names live with the glyphs: reading fills each glyph's
// `GlyphNameRecord` (glyphs past the table's count keep theirs) and
// writing gathers them.  A table that has no font glyphs to hold them (a
// table on its own, or a font without glyphs) keeps them in `names`.
// Writing turns custom names equal to a Macintosh standard name (".null",
// "periodcentered", not the engine's "null", "middot") into its index and
// writes version 2.0 whenever there are names (version 3.0 would drop
// them), version 3.0 for a font without names (every glyph still named
// ".notdef" or "null", as a new font's glyphs are); a name longer than 255
// bytes cannot be stored and fails the write (error 3, `problem`).
// Headers of other versions are kept and written without names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/engine/truetype/sfnt_object.h"

namespace eng {

class TTF;

inline constexpr int32_t kStandardGlyphNameCount = 258;
// The standard name of index 0 .. 257, ".notdef" for any other index.
const char* MacStandardGlyphNames(int32_t index);
// The standard index of a name as written: the index whose Macintosh
// standard name it is (".null", "macron", "dcroat"), or -1 (the engine's own
// spellings "null", "overscore", "dslash" are names of their own).
int32_t FindStandardGlyphName(const char* name);
// The published Macintosh spelling of standard name `index` (".null",
// "macron", "dcroat" where the engine shows "null", "overscore",
// "dslash"): the name a font that stores that index gives its glyph, as
// every other reader of the font sees it.  ".notdef" for any other index.
const char* MacintoshGlyphName(int32_t index);

struct PostGlyphName {
  int16_t standard = 0;  // 0 .. 257, or -1 for a custom text
  std::string custom;
  const char* Name() const { return standard >= 0 ? MacStandardGlyphNames(standard) : custom.c_str(); }
};

class postTABLE : public TTF_TABLE {
 public:
  postTABLE(TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  postTABLE(const postTABLE& other);
  const char* TypeName() const override { return "type_postTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Read() override;
  int32_t Write() override;
  // Version 1.0 and zeros; the underline thickness of a new font is the
  // OS/2 table's strikeout size when the font has one.
  int32_t Init() override;

  // The name of a glyph (".notdef" for a glyph without a name, null past
  // the glyphs).
  const char* GlyphName(int32_t glyph) const;
  // Sets a glyph's name: its record in the font, or (without font glyphs)
  // in `names`, which grows with ".notdef" names; false when memory ran
  // out or the font has no such glyph.
  bool SetGlyphName(int32_t glyph, const char* name);
  // The font's glyphs hold the names (else `names` does).
  bool NamesOnGlyphs() const;

  uint32_t version = 0x00010000;
  int32_t italicAngle = 0;  // 16.16
  int16_t underlinePosition = 0;
  int16_t underlineThickness = 0;
  uint32_t isFixedPitch = 0;
  uint32_t minMemType42 = 0, maxMemType42 = 0, minMemType1 = 0, maxMemType1 = 0;
  std::vector<PostGlyphName> names;  // only without font glyphs
  std::string problem;  // why the last write failed
};

}  // namespace eng
