// Reading one parsed table from bytes and writing it back, without a font
// around it; the fonts a test needs and fontTools' answers on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/engine/truetype/sfnt_object.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf.h"

namespace eng::testing {

// Reads bytes into table as a table of that length at offset 0; the
// table's result.
int32_t ReadTableBytes(TTF_TABLE* table, const std::vector<uint8_t>& bytes);
// The bytes table writes (empty when it wrote nothing); *result takes
// Write's answer.
std::vector<uint8_t> WriteTableBytes(TTF_TABLE* table, int32_t* result = nullptr);

// An installed font (member `member` of a collection) read whole; the
// test fails when the font cannot be read.
struct InstalledFont {
  std::string path;
  int member = 0;
  TTF_FILE_BUFFERED* stream = nullptr;
  TTF font;
  ~InstalledFont();
  bool Open(const std::string& file, int memberIndex);
};

// The bytes of the font's table with that tag as they stand in its file.
std::vector<uint8_t> FileTableBytes(TTF& font, uint32_t tag);

// charmap_oracle.py's output for the arguments.
std::string CharmapOracle(const std::string& args);
// A new temporary file holding bytes; its path.
std::string TempFileWith(const std::vector<uint8_t>& bytes);

// Big-endian builders of fixtures.
void Put16(std::vector<uint8_t>* out, uint32_t v);
void Put32(std::vector<uint8_t>* out, uint32_t v);

}  // namespace eng::testing
