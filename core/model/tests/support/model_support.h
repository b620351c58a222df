// Test support of the model: the encodings the tests register and the
// loader that builds a document from a font through a fontTools script run
// at test time (nothing it produces is committed).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kip/runtime/object.h"

namespace kip::testing {

// Ids of the encodings RegisterTestEncodings installs.
constexpr int32_t kTestUnicodeId = 7;
constexpr int32_t kTestWindowsId = 5;  // also the platform encoding
constexpr int32_t kTestMacRomanId = 3;

// The codecs' values of the bytes of the two 8-bit encodings (-1 for a byte
// the codec cannot decode), keyed by kTestWindowsId and kTestMacRomanId.
struct TestEncodings {
  std::map<int32_t, std::array<int32_t, 256>> decode;
};

// Empties the registry and registers the Unicode encoding built from
// fontTools.agl (its alternative names included), Windows-1252 and Mac
// Roman built from Python's codecs.  False with a message when the script
// fails.
bool RegisterTestEncodings(TestEncodings* out, std::string* error);

// Builds a document from a font: one outline character per glyph (numbered
// by its lowest BMP code point, the others by the lowest free numbers),
// "Encoding" naming each number with the glyph's name, "Unicode", widths,
// ascent, descent and leading from 'hhea', the names from 'name' and the
// font's em, then the em step of reading.  At most `limit` glyphs of member
// `member` of a collection.  The document retained once, or null with a
// message.
Obj LoadFontDocument(const std::string& path, int member, int limit, std::string* error, bool outlines = false);

// The same in two steps: the dump the script writes, and the document built
// from it (what the benchmarks time).
struct DumpGlyph {
  int32_t number;
  std::string name;
  int32_t advance;
  int32_t unicode;
  // With outlines: the "o" lines (outline), fontTools' bounds of the
  // decomposed glyph (none when it draws nothing) and per own contour the
  // area (negative: clockwise) and the depth by PointInsidePen.
  std::vector<std::string> outline;
  bool hasBounds = false;
  double bounds[4] = {0, 0, 0, 0};
  std::vector<std::pair<double, int32_t>> contours;
  std::string peerClockwise;  // FontForge: '1' per contour clockwise after correction
};
struct FontDump {
  std::string text;
  int32_t unitsPerEm = 0;
  std::vector<DumpGlyph> glyphs;
};
// With outlines, every glyph's outline is dumped and built into its
// character: contours as CubicPaths (quadratics through Quadto, each closed
// contour closed with Close), components as CharCompPaths by character
// number; and, when measured, the oracle's measures are kept in the dump.
bool DumpFont(const std::string& path, int member, int limit, FontDump* dump, std::string* error,
              bool outlines = false, bool measured = true);
Obj BuildFontDocument(const FontDump& dump);

// Runs a script of this folder with Debian's Python: the script's last
// argument is a temporary file whose text is answered in *output.
bool RunModelScript(const std::string& script, const std::string& arguments, std::string* output, std::string* error);

// The one document filer of the program ("Kip4").
Obj DocumentFiler();
// A document written to bytes and read back through the model's reader
// (retained), with that filer.
std::string SaveDocumentBytes(Obj doc);
Obj LoadDocumentBytes(const std::string& bytes);

// A clock that always answers the same ticks, for reproducible documents.
uint32_t FixedTestClock();

// Ends a glyph entry written to the heap stream `glyf`: pads it to an even
// length and records the next entry's offset in *loca.
void EndGlyfEntry(Obj glyf, std::vector<uint32_t>* loca);

}  // namespace kip::testing
