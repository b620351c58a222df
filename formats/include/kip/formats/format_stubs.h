// The font-format classes that exist without an implementation, and the
// notice-trail reader of TrueType files.
//
// NFNT, StyleTable, FondRW, Kip3RW and Kip3PCRW keep their place so that a
// command or a stored reference naming them fails cleanly: every selector
// they implement raises the not-supported failure (10009, "not available")
// and leaves its text, naming the selector, in LastUnsupportedText().
// FondRW's Free never raises, so its object can always be freed.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

struct SfntGlyphReader;

// The text of the last not-supported failure raised on this thread.
const std::string& LastUnsupportedText();

struct NFNT {
  static void GenerateFont(Obj font, Obj options);
  static void FontWrite(Obj font, Obj stream);
};
struct StyleTable {
  static Obj ReadObject(Obj stream);
  static void WriteObject(Obj table, Obj stream);
  static void STAddString(Obj table, const char* text);
  static int32_t STGetSize(Obj table);
  static void STGetStyleName(Obj table, int32_t index, char* buffer);
  static void STSetAllStyles(Obj table);
};
struct FondRW {
  static void Free(Obj fond);  // never raises
  static void WriteObject(Obj fond, Obj stream);
  static bool FMStreamRead(Obj font, Obj stream, int32_t flags);
  static void BuildFond(Obj fond, Obj font);
  static void AddFont(Obj fond, Obj font);
  static void GenerateFondResource(Obj fond, Obj stream);
};
struct Kip3RW {
  static Obj FontOpen(Obj doc, Obj file);
};
struct Kip3PCRW {
  static Obj FontOpen(Obj doc, Obj file);
};

// The notice trail at the end of a TrueType file's 'cvt ' table: a new
// OidArray of MString objects (count 0), or null for an inconsistent block.
// Blocks stored with the writer's running key are decoded as the TrueType
// reader decodes them; plain blocks are read as they stand.
Obj SfntGetNoticeTrail(SfntGlyphReader* reader);

}  // namespace kip
