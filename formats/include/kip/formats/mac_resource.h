// Macintosh resource files (a data-fork ".dfont" or a resource fork saved
// as a file) holding 'sfnt' resources, and the MacFMRW font file class
// (class 259) that opens one of them as a TrueType font.
//
// Layout (big-endian): the header holds the offsets of the resource data
// and of the map (32-bit) and their lengths; the map holds, at +24 and
// +26, the offsets of the type list and of the name list (16-bit, from the
// map's start); the type list starts with the number of types less one,
// then 8-byte entries {type, number of resources less one, offset of the
// reference list from the type list}; a reference is 12 bytes {id, name
// offset from the name list (0xFFFF: unnamed), attributes, 24-bit data
// offset from the data start, reserved}; a name is a length byte and its
// bytes; a resource's data is a 32-bit length and its bytes.
//
// Every offset and length is checked against the file: a reference list
// or a name outside the map, data past the end, or a type list past the
// map make the file damaged (11501); nothing is read outside the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

struct MacResourceMember {
  int16_t id = 0;
  std::string name;      // "#<id>" for an unnamed resource
  uint32_t offset = 0;   // of the resource's bytes (after its length)
  uint32_t length = 0;
};

// The 'sfnt' resources of a resource file, in file order.  Raises 11501
// for a damaged file; an intact file without 'sfnt' answers none.
std::vector<MacResourceMember> ReadMacSfntResources(const uint8_t* bytes, size_t size);

struct MacFMRW {
  // Reads the file's 'sfnt' resources; with two or more the collection
  // chooser (SetChooseFontDialog) picks one by its place in the file.  Null
  // for a file without 'sfnt' or a resource of 50 bytes or less; a cancel
  // is the silent cancel (0, 0x10000).  The font is new (count 0), read by
  // TrueType::FontRead.
  static Obj FontOpen(Obj doc, Obj file);
  static bool FMRead() { return true; }
};

}  // namespace kip
