// Windows bitmap font files (".fon"): a 16-bit New Executable module
// without code whose resources are a font directory and one Windows font
// resource (FNT version 2.00) per strike.
//
// The byte level works on a neutral description (FntFont) so that the
// writer and the reader can be tested and fuzzed without documents:
// BuildFonFile lays a file out, ListFonFonts and ReadFntResource take one
// apart (every offset and count bounded; FNT 3.00 and anything else not
// 2.00 refused).  WriteFonFile turns a document's strikes into FntFonts
// and writes the file beside its target, then renames it into place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

// Failure codes.
constexpr int16_t kFailNoBitmapFonts = 12030;  // no (usable) bitmap font in the file; a missing strike
constexpr int16_t kFailFonTooLarge = 13000;    // past the format's offsets

// Largest file the reader takes.
constexpr size_t kFonMaxFileSize = 16u << 20;

// One character of a font: its advance width and its pixels, `height`
// rows of `width` pixels, top row first, each row (width + 7) / 8 bytes,
// most significant bit first, a set bit is ink.
struct FntGlyph {
  bool present = false;
  uint16_t width = 0;
  std::vector<uint8_t> rows;
};

// One FNT resource.
struct FntFont {
  std::string face;       // face name
  std::string notice;     // copyright notice (60 bytes at most are kept)
  uint16_t points = 0;    // dfPoints
  uint16_t ascent = 0;    // dfAscent
  uint16_t internalLeading = 0;
  uint16_t pixHeight = 0;  // rows of every glyph
  uint8_t italic = 0;
  uint16_t weight = 400;
  uint8_t charSet = 0;
  uint8_t pitchAndFamily = 0;
  uint16_t avgWidth = 0;
  uint16_t maxWidth = 0;
  uint8_t firstChar = 0;
  uint8_t lastChar = 0;
  uint8_t defaultChar = 0;  // relative to firstChar
  uint8_t breakChar = 0;    // relative to firstChar
  // lastChar - firstChar + 1 glyphs, from firstChar.
  std::vector<FntGlyph> glyphs;
};

// The bytes of a ".fon" holding the fonts in order, with `module` as the
// module name (cut at 8 characters and at its first ".").  Raises 13000
// when a font resource would start past 0xFFFFF or a glyph's offset past
// 16 bits, 12030 without fonts.
std::vector<uint8_t> BuildFonFile(const std::vector<FntFont>& fonts, const std::string& module);
// The description the non-resident name table carries: "FONTRES
// 100,96,96 : <face>" and each point size at 96 dpi, then " (96 dpi)".
std::string FonDescription(const std::string& face, const std::vector<int>& pixelSizes);

// A font resource of a file as the Choose Font list shows it.
struct FonEntry {
  std::string label;   // "%s - %d": face name, point size
  uint32_t offset = 0;  // of the FNT resource in the file
  uint32_t length = 0;  // bytes of the resource (bounded by the file)
  uint16_t version = 0;
};

// The font resources of a file.  False (with the failure code, 12030 for
// anything that is no NE file with font resources) on bad input; never
// reads outside bytes.
bool ListFonFonts(std::span<const uint8_t> file, std::vector<FonEntry>* entries, int16_t* failure);
// One FNT resource at an entry; false (failure 12030) for anything but a
// sound version 2.00 resource.
bool ReadFntResource(std::span<const uint8_t> file, const FonEntry& entry, FntFont* out, int16_t* failure);

// ---- documents ----

// The FntFont of a document's strike of `size` pixels (failure 12030 when
// the document has none).
FntFont FntFontFromStrike(Obj font, int32_t size);
// Writes the strikes of the document of `font` in `sizes` (pixels) as
// `path` (written beside it, then renamed; an earlier file stays when
// anything fails).  Failures are raised.
void WriteFonFile(Obj font, const std::vector<int16_t>& sizes, const std::string& path);

// Import options: bit 0 overwrite existing pixels, bit 1 into the strike
// of the font's size (the internal bitmap list), bit 2 into the template
// layer scaled so that the pixel height spans the em.
constexpr int kFonImportOverwrite = 1;
constexpr int kFonImportStrike = 2;
constexpr int kFonImportTemplate = 4;
// The undoable command's number (Edit > Undo names it).
constexpr uint16_t kCmdImportBitmaps = 650;

// One FNT font into the document: every character as one undoable command
// (650) on the document's manager.  A glyph keeps its full width at x = 0;
// a space (32 or 202) of width 0 keeps its advance.  Failures are raised.
void ImportFntFont(Obj doc, const FntFont& font, int options);
// Every font resource of a ".fon" into the document with options 3
// (overwrite, strikes) without asking; false when it failed (nothing
// imported from a file that has no usable font).
bool ImportFonBitmapsInto(Obj doc, const std::string& path);
// A file's bytes (at most kFonMaxFileSize; false when unreadable or
// larger).
bool ReadFonFileBytes(const std::string& path, std::vector<uint8_t>* bytes);

}  // namespace kip
