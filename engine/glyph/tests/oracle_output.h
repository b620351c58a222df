// What the glyph tests share: the output of a fixture script run with
// Debian's python3, and the written bytes of a stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/testing/oracles.h"

namespace eng::testsupport {

// Standard output (and errors) of tests/data/<script> run with `args`
// (each passed in single quotes).
inline std::string RunFixtureScript(const std::string& script, const std::vector<std::string>& args) {
  std::string cmd = std::string(::kip::testing::Python()) + " " KIP_TEST_DATA_DIR "/" + script;
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

inline std::vector<uint8_t> WrittenBytes(const BYTESTREAM& s) { return {s.Data(), s.Data() + s.Tell()}; }

}  // namespace eng::testsupport
