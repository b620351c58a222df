// What an editor font keeps of the font it was opened from, beside its
// glyphs: sfnt tables it does not edit (`TrueTypeTagTable` and
// `TrueTypeTables`, the TrueType reader's store) and its OpenType layout as
// feature-file text (the engine's import: the prolog of language systems
// and class definitions, the class list "name: a b' c", one text per
// feature tag).  The layout texts live in that store too, as one record
// under the private tag "kipL" that no sfnt writer ever writes: documents
// keep it through a save, and generation hands it back to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

struct KeptTable {
  uint32_t tag = 0;
  std::vector<uint8_t> bytes;
};

// The font's kept tables in stored order.  A record whose bytes lie past
// the stored data is left out (a damaged document never reads past it).
std::vector<KeptTable> FontKeptTables(Obj font);
// The bytes of the first kept table with this tag (false when none).
bool FontKeptTable(Obj font, uint32_t tag, std::vector<uint8_t>* bytes);
// Replaces the font's kept tables; none removes both tags.
void FontSetKeptTables(Obj font, const std::vector<KeptTable>& tables);
// The tables with this tag removed and, when bytes is given, one put last
// with these bytes: the store FontKeptTables, that change and
// FontSetKeptTables would make, without taking the other tables' bytes
// out and back in.
void FontReplaceKeptTable(Obj font, uint32_t tag, const std::vector<uint8_t>* bytes);

struct LayoutTexts {
  std::string prolog;
  std::vector<std::string> classes;
  std::vector<std::pair<std::string, std::string>> features;  // {tag, feature text}
  // The digest of the font's kerning pairs when the layout was read
  // (KerningDigest): while the pairs are the same, the font's own "kern"
  // feature, classes and all, is their truest form.
  std::string kerningDigest;
  bool Empty() const { return prolog.empty() && classes.empty() && features.empty(); }
};

// A digest of the font's kerning pairs by glyph name and value ("" for
// none): equal digests, equal kerning.
std::string KerningDigest(Obj font);


// The private tag of the layout record.
constexpr uint32_t kLayoutTextsTag = 0x6B69704Cu;  // 'kipL'

// The record: "KPL1", then entries {kind 'P' (prolog), 'C' (class), 'F'
// (feature) or 'K' (kerning digest), for 'F' the four tag bytes, a 32-bit
// big-endian length, the text}.
std::vector<uint8_t> EncodeLayoutTexts(const LayoutTexts& texts);
// False (and *out empty) for bytes that are not a whole record.
bool DecodeLayoutTexts(const uint8_t* data, size_t size, LayoutTexts* out);

// The font's layout texts (false when it keeps none) and their store.
bool FontLayoutTexts(Obj font, LayoutTexts* out);
void FontSetLayoutTexts(Obj font, const LayoutTexts& texts);

}  // namespace kip
