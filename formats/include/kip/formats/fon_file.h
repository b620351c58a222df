// Windows bitmap font files (".fon"): a 16-bit New Executable (NE) module
// without code whose resources are a font directory and one Windows font
// (FNT version 2.00) per strike.
//
// Two layers.  The byte layer (Qt-free, no editor objects) builds a file
// from plain strike descriptions (BuildFonFile) and reads one back
// (ListFonFonts, ReadFntFont); every offset and count it reads is checked
// against the bytes it has, and anything it cannot describe is failure
// 12030 ("there were no bitmap fonts in the file that you chose").  The
// editor layer takes the strikes of a document (WriteFonFile) and puts a
// file's glyphs into a document's strikes and template layer
// (ImportFntFont, ImportFonBitmapsInto), each glyph as one undoable command
// (number 650) on the document's manager.
//
// All numbers in the file are little-endian.  Resources start on 16-byte
// boundaries (alignment shift 4).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

// A strike is missing, or the file holds no readable bitmap font.
constexpr int16_t kFailNoBitmapFonts = 12030;
// A font resource would lie past what the file's 16-bit fields address.
constexpr int16_t kFailFonTooLarge = 13000;
// File type of the output (MakeGeneratedFileName).
constexpr int32_t kGeneratedFon = 24;
// The undoable command of each imported glyph.
constexpr uint16_t kCmdImportBitmaps = 650;
// Files longer than this are never read.
constexpr size_t kFonLargestFile = size_t{16} << 20;
// The tallest FNT font read (pixel rows).
constexpr int32_t kFntTallest = 1024;

// ---- writing ----

// One character of a strike at its Windows code: its advance and its ink
// (rows top first, x = left + column, y = top - row).
struct FonCharImage {
  bool present = false;
  int32_t width = 8;  // advance in pixels
  int32_t left = 0, top = 0, columns = 0, rows = 0;
  std::vector<uint8_t> ink;  // columns x rows, 1 = ink
  bool Ink(int32_t x, int32_t y) const;
};

struct FonStrikeSpec {
  int32_t size = 0;  // pixels (dfPoints; the description converts to points at 96 dpi)
  int32_t ascent = 0, descent = 0, leading = 0;
  std::array<FonCharImage, 256> codes;
};

struct FonFontSpec {
  std::string face;        // the family name (at most 260 bytes kept)
  std::string notice;      // at most 60 bytes kept
  std::string moduleName;  // the output file's name up to its first "."
  int32_t weight = 400;
  bool italic = false;
  uint8_t pitchAndFamily = 0;
  uint8_t charSet = 0;  // 0 ANSI, 2 symbol
  std::vector<FonStrikeSpec> strikes;
};

// The strike's character range: the smallest present code (at least 32)
// to 255; with no character present, 32.
int32_t FonFirstChar(const FonStrikeSpec& strike);
// The non-resident description: "FONTRES 100,96,96 :", a blank, the face
// name, each size at 96 dpi as "%3.0f" separated by commas, " (96 dpi)".
std::string FonDescription(const FonFontSpec& spec);
// The whole file.  Failure 13000 when a strike's glyph offsets pass the
// 16-bit range of FNT 2.00 or a resource starts past 0xFFFFF bytes; 12030
// for a strike without rows.
std::vector<uint8_t> BuildFonFile(const FonFontSpec& spec);

// ---- reading ----

// A font resource of a file.
struct FonEntry {
  std::string face;
  int32_t points = 0;
  uint32_t offset = 0;   // file offset of the FNT resource
  uint32_t length = 0;   // bytes of the resource (to the end of the file at most)
  uint16_t version = 0;
  std::string Label() const;  // "%s - %d"
};

struct FntGlyph {
  int32_t width = 0;
  std::vector<uint8_t> columns;  // ceil(width / 8) byte columns of pixHeight bytes, top row first
  bool Ink(int32_t x, int32_t row, int32_t height) const;
};

struct FntFont {
  std::string face;
  int32_t version = 0, points = 0, ascent = 0, internalLeading = 0, pixHeight = 0;
  int32_t first = 0, last = 0, charSet = 0, weight = 0;
  bool italic = false;
  std::vector<FntGlyph> glyphs;  // first .. last
};

// The font resources (type 0x8008) of a file.  12030 when the file is no
// NE module, has no resource table or no font resource, or any listed
// offset lies outside it.
std::vector<FonEntry> ListFonFonts(std::span<const uint8_t> file);
// One FNT resource at the entry; false for a version other than 2.00; 12030
// for a damaged one (offsets past the resource, first above last, a height
// of 0 or above kFntTallest, a face name without its NUL).
bool ReadFntFont(std::span<const uint8_t> file, const FonEntry& entry, FntFont* out);

// ---- the editor ----

// The strikes of the font's document at the sizes (pixels) as one file
// named by the generated-file hook (file type 24), written beside and
// renamed over any earlier file.  Missing strike: 12030.  Answers the path.
std::string WriteFonFile(Obj font, const std::vector<int16_t>& sizes);
// The same, into a given path.
void WriteFonFileTo(Obj font, const std::vector<int16_t>& sizes, const std::string& path);
// The plain description of the font's strikes the writer uses.
FonFontSpec FonSpecFromFont(Obj font, const std::vector<int16_t>& sizes, const std::string& moduleName);

// Import options (record 45's choices).
constexpr int32_t kFonImportOverwrite = 0x1;
constexpr int32_t kFonImportStrike = 0x2;
constexpr int32_t kFonImportTemplate = 0x4;

// Every glyph of one FNT font into the font's document: into the strike of
// its point size and/or the template layer scaled to the em.
void ImportFntFont(Obj font, const FntFont& fnt, int32_t options);
// The chosen entries of a file (indices into ListFonFonts); the file is
// read whole first, so a damaged resource changes nothing.  A resource
// that is not FNT 2.00 raises 12030 after the others are imported.
void ImportFonEntries(Obj font, const std::string& path, const std::vector<int32_t>& chosen, int32_t options);
// Without asking: every font of the file with overwrite and strikes
// (options 3).  False when a failure occurred (nothing raised).
bool ImportFonBitmapsInto(Obj font, const std::string& path);
// The bytes of a file (at most kFonLargestFile; 12030 beyond).
std::vector<uint8_t> ReadFonBytes(const std::string& path);

}  // namespace kip
