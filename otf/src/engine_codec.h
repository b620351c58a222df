// Decoding and encoding a table's bytes with the engine's table classes.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/engine/truetype/sfnt_object.h"
#include "kip/engine/truetype/table_bytes.h"

namespace otf {

// Reads bytes into a new engine table object of type T (one without a
// font): true when its class decoded them, and the fields are then in
// *decoded.
template <typename T>
bool EngineDecode(const std::vector<uint8_t>& bytes, T* decoded) {
  if (bytes.empty()) return false;
  eng::TTF_FILE_RAM ram(const_cast<uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()));
  decoded->SetEntry(static_cast<uint32_t>(bytes.size()), 0, 0);
  decoded->loaded = false;
  decoded->errorCode = eng::kTTNoError;
  decoded->ReadFrom(&ram);
  decoded->input = nullptr;
  return decoded->errorCode == eng::kTTNoError && decoded->parsed;
}

// Runs an engine table's own reader over bytes: kTTNoError when every
// part decoded, else the table's error word (a reader that drops a damaged
// part keeps the others).
int32_t EngineRead(const std::vector<uint8_t>& bytes, eng::TTF_TABLE* table);

// The bytes the engine table object writes from its fields; false when it
// fails.
bool EngineEncode(eng::TTF_TABLE& table, std::vector<uint8_t>* bytes);

}  // namespace otf
