// The editor's own TrueType writer (TrueType::FontWrite and Format
// Options' "Use the built-in writer" for TrueType outputs).
//
// Glyphs: 0 '.notdef' (two rectangles, the common advance or half the
// em), 1 null, 2 carriage return, 3 space; then the characters named in
// the standard Macintosh order, then every other character.  Characters
// without components are simple glyphs; characters made only of
// unscaled components are composites (patched to glyph indexes at the
// end); anything else is decomposed into a simple glyph.  Tables: head,
// hhea, maxp 1.0, hdmx, name (39 records on platforms 0, 1 and 3), OS/2
// version 0, glyf, loca (long), hmtx, post 1.0 (only when every glyph
// sits at its standard index) or 2.0, cmap (Macintosh format 0, or 6 with
// kDirectNoMacOrder, and one format 4 for platforms 0 and 3 with the
// substitution groups), kern (pairs sorted by glyph indexes), fpgm, prep
// (options 0x1 or 0x8), 'cvt ' holding the provenance block, and the kept
// tables of an imported font (kDirectKeepTables).  A table without bytes
// is not listed.  The file is laid out by engine/truetype's TTF (table
// order, directory, checksums, checksum adjustment).
//
// Refused (failure 13040, a line in LastDirectWriteReport): an em outside
// 16..16,384, more than 65,535 glyphs with the four fixed ones,
// coordinates or advances past 16 bits.  Skipped with a report line:
// kept-table records past the stored data, characters whose components
// name missing characters or themselves (written empty).
//
// UI thread only (the font's encoding is registered as 1000 while it
// runs, and the runtime's em pair is the font's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

// Option bits of the writer.
constexpr int32_t kDirectNoMacOrder = 0x80;    // no Macintosh order; post 2.0; cmap format 6
constexpr int32_t kDirectKeepAscent = 0x100;   // hhea ascender/descender not widened to the box
constexpr int32_t kDirectKeepTables = 0x200;   // the imported font's kept tables are copied
constexpr int32_t kDirectSymbol = 0x400;       // symbol font: Windows encoding 0, codes 0xF000 + code
constexpr int16_t kFailDirectWrite = 13040;    // "the font cannot be written as TrueType"

// The 20 characters that close the provenance block of 'cvt '.
constexpr char kProvenanceMarker[] = "Kipwriter provenance";

struct DirectWriteReport {
  std::vector<std::string> lines;
};
const DirectWriteReport& LastDirectWriteReport();

// The texts of 'name' (null: "Kipwriter", $USER, the UTC date, the key).
struct DirectTrueTypeServices {
  std::string (*appNameAndVersion)() = nullptr;
  std::string (*userName)() = nullptr;
  std::string (*shortDate)() = nullptr;
  std::string (*localized)(const std::string& key) = nullptr;
  int64_t (*clock)() = nullptr;  // seconds since 1970
};
void SetDirectTrueTypeServices(const DirectTrueTypeServices& services);

// The whole file in memory; failures raised.
std::vector<uint8_t> WriteTrueTypeFontBytes(Obj font, int32_t options);
// Writes the file to the stream (the caller closes it).
void WriteTrueTypeFont(Obj font, Obj stream, int32_t options);

}  // namespace kip
