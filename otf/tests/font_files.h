// Installed fonts for the table library's tests: their bytes, a table's
// directory entry in an sfnt (a collection member by its start), the
// fontTools oracles under tests/data, the first differing line of two
// dumps, and a source font written again with some tables replaced.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/otf/font_table.h"
#include "kip/otf/open_type_font.h"
#include "kip/otf/streams.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "file_bytes.h"

namespace otf::testing {

inline uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3]
                            : 0u;
}

// The start of member 0 of a collection, else 0.
inline uint32_t SfntStart(const std::vector<uint8_t>& b) { return U32At(b, 0) == TagOf("ttcf") ? U32At(b, 12) : 0; }

inline bool FindEntry(const std::vector<uint8_t>& b, uint32_t start, uint32_t tag, TableEntry* entry) {
  const uint32_t count = start + 6 <= b.size() ? (uint32_t{b[start + 4]} << 8) | b[start + 5] : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t r = start + 12 + 16 * size_t{i};
    if (U32At(b, r) != tag) continue;
    *entry = {tag, U32At(b, r + 4), U32At(b, r + 8), U32At(b, r + 12)};
    return true;
  }
  return false;
}

// The oracle script's answer (cached by script, inputs and command).
inline std::string RunOracle(const std::string& script, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& inputs) {
  std::string command = std::string("'") + kip::testing::Python() + "' " + script;
  for (const std::string& a : arguments) command += " '" + a + "'";
  std::vector<std::string> all = inputs;
  all.push_back(script);
  std::string output, error;
  EXPECT_TRUE(kip::testing::CachedOracleRun(command, all, &output, &error)) << error;
  return output;
}

inline std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string p, q;
  for (int line = 1;; ++line) {
    const bool more = bool(std::getline(x, p)), more2 = bool(std::getline(y, q));
    if (!more && !more2) return "";
    if (p != q || more != more2)
      return "line " + std::to_string(line) + ":\n  ours:   " + p.substr(0, 300) + "\n  theirs: " + q.substr(0, 300);
  }
}

// The source font read raw, the tables of `removed` dropped, `added`
// inserted, written to path.
inline void WriteWithTables(const std::string& source, const std::vector<uint32_t>& removed,
                            std::vector<std::unique_ptr<FontTable>> added, const std::string& path) {
  const std::vector<uint8_t> bytes = FileBytes(source);
  IORamStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
  OpenTypeFont font;
  EXPECT_TRUE(font.ReadRaw(in));
  for (uint32_t tag : removed) font.Factory().Remove(tag);
  for (std::unique_ptr<FontTable>& table : added) font.Factory().Insert(std::move(table));
  IORamStream out;
  EXPECT_TRUE(font.Write(out));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.Data()), out.Size());
}

}  // namespace otf::testing
