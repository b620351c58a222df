// Test support for the TrueType build: synthetic engine fonts, a build into
// memory, and what fontTools, ots-sanitize and FreeType say of the result.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/generation/tt_builder.h"

namespace eng::testsupport {

// A point of a test outline: on or off the curve (off-curve points are
// quadratic controls), or a cubic's two controls before an on-curve point.
struct P {
  int16_t x, y;
  char kind = 'l';  // 'm' move, 'l' line, 'q' quadratic control, 'c' cubic (control, control, end)
};

// A glyph of a test font.
GLYPH* MakeGlyph(const char* name, int advance, std::vector<std::vector<P>> contours, std::vector<uint32_t> unicodes = {});
// A square contour (counter-clockwise, as the engine draws outer contours).
std::vector<P> Square(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
// A one-master FONT of em 1000 with the four standard TrueType glyphs
// (".notdef", ".null", "nonmarkingreturn", "space") when `standard`, then
// "A" (U+0041, a square) and "B" (U+0042, a composite of A moved by (10, 20)).
std::unique_ptr<FONT> MakeTestFont(bool standard = true);

struct BuildResult {
  int32_t status = -1;
  std::vector<uint8_t> bytes;
  std::vector<std::string> messages;  // report lines
};
// hintThreads: TTF_BUILDER::hintThreads (0 one per processor).
BuildResult BuildToMemory(FONT* font, uint32_t options, const int32_t* codeList = nullptr,
                          const int32_t* glyphList = nullptr, TtBuildPreferences preferences = {},
                          TtProgressCallback progress = nullptr, void* progressContext = nullptr,
                          int32_t hintThreads = 0);

// An sfnt in memory without what the clock writes: head's dates, its
// checksum adjustment and the head record's checksum cleared.
std::vector<uint8_t> WithoutClock(std::vector<uint8_t> font);

// Writes bytes to a fresh temporary file; its path.
std::string WriteTemp(const std::vector<uint8_t>& bytes, const char* suffix = ".ttf");

// fontTools' reading of a font file: "key value" lines (see dump script).
struct FontDump {
  bool ok = false;
  std::map<std::string, std::string> values;          // e.g. "head.unitsPerEm" -> "1000"
  std::vector<std::string> glyphOrder;
  std::map<std::string, std::string> glyphs;          // name -> points/components/instructions text
  std::map<std::string, std::pair<int, int>> hmtx;    // name -> advance, lsb
  std::map<std::string, std::map<uint32_t, std::string>> cmaps;  // "3.1" -> code -> glyph name
  std::map<std::string, std::string> names;           // "3.1.1033.1" -> text (UTF-8)
  std::vector<std::string> tables;
  std::vector<int> kernSubtableSizes;
  std::map<std::pair<std::string, std::string>, int> kern;
  std::string Get(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }
};
FontDump DumpFont(const std::string& path);

// ots-sanitize's verdict: "" when it accepts the font, else its output.
std::string OtsProblems(const std::string& path);

}  // namespace eng::testsupport
