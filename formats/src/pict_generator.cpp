// PICTGenerator: the picture layout and the picture file's header.
#include "kip/formats/pict_generator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kip/formats/eps_generator.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/postscript/font_write.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

// Picks the glyphs to lay out, first rule that applies wins: the given characters, then the given
// codes, then the whole font in its own order. With useCharacters set and an empty list the run is
// empty; it does not fall back to the whole font.
std::vector<std::pair<int32_t, Obj>> Run(Obj font, const PictureOptions& o) {
  std::vector<std::pair<int32_t, Obj>> out;
  if (o.useCharacters) {
    for (Obj ch : o.characters)
      if (ch) out.emplace_back(TagDictGetLong(ch, tag::charNum), ch);
    return out;
  }
  if (!o.codes.empty()) {
    for (const int32_t code : o.codes) {
      if (code == kPictureLineBreak) {
        // A line break travels as a null character, which PICTLayout tests for; a code the font
        // has no character for is dropped instead.
        out.emplace_back(code, nullptr);
      } else if (Obj ch = FontGetChar(font, code, nullptr, 0)) {
        out.emplace_back(code, ch);
      }
    }
    return out;
  }
  return FontCharactersInOrder(font);
}

// Stores the value low byte first, so 72 becomes the bytes 48 00 00 00 in hex. The string must
// already reach at + 4.
void PutLong(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

PictureLayout PICTLayout(Obj font, const PictureOptions& options) {
  PictureLayout layout;
  int32_t em = TagDictGetLong(font, tag::em);
  if (em <= 0) em = kDefaultEm;
  layout.scale = FixedToDouble(options.size) / em;
  const double line = FixedToDouble(TagDictGetMReal(font, tag::ascent)) * layout.scale;
  Obj kerning = TagDictGet(font, tag::kernPairs);
  if (kerning && !ObjectRespondsTo(kerning, sel::GetPair)) kerning = nullptr;
  // y grows upward, so rows go down into negative values. With a scaled ascent of 10 the first
  // baseline is -30, and a single row gives a bottom of 30.
  double x = 20.0, y = -line - 20.0, widest = 0;
  int32_t previous = -1;
  for (const auto& [code, ch] : Run(font, options)) {
    // Kerning moves the pen as the EPS export does: a negative pair brings
    // the glyphs closer.
    if (kerning && previous != -1) x += FixedToDouble(Send<sel::GetPair_t>(kerning, previous, code)) * layout.scale;
    const bool lineBreak = code == kPictureLineBreak || !ch;
    double pending = 0;
    if (lineBreak) {
      // Forgetting the previous code keeps the next row's first glyph from being kerned against
      // the glyph before the break.
      previous = -1;
    } else {
      previous = code;
      pending = FixedToDouble(TagDictGetMReal(ch, tag::width)) * layout.scale;
    }
    // The test comes before the glyph is placed, so a glyph that would cross the limit moves whole
    // to the next row. One wider than the limit is still placed there, at x 20.
    if (x + pending > kPictureWrap || lineBreak) {
      x = 20.0;
      y -= line;
      if (lineBreak) continue;
    }
    layout.glyphs.push_back({ch, code, x, y});
    x += pending;
    widest = std::max(widest, x);
  }
  layout.right = static_cast<int32_t>(std::lround(widest));
  layout.bottom = static_cast<int32_t>(std::lround(-y));
  return layout;
}

std::string PICTHeader() {
  std::string header(540, '\0');
  header.replace(0, 4, "GWRD");
  PutLong(&header, 140, 72);
  PutLong(&header, 148, 72);
  return header;
}

void PICTGeneratorGenerateFont(Obj font, const std::string& path, const PictureOptions& options) {
  // The layout runs as the file's would (the picture holds no drawing).
  (void)PICTLayout(font, options);
  if (options.flags & kPictureAlsoEPS) {
    EPSWriteOptions eps;
    eps.useCharacters = options.useCharacters;
    eps.characters = options.characters;
    (void)EPSFontText(font, eps);
  }
  WriteFileBeside(path, PICTHeader());
}

}  // namespace kip
