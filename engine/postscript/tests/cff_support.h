// What the CFF reader tests share: finding a table in an OpenType font or
// a collection member, reading the 'CFF ' table into a FONT, the text forms
// of glyphs that the oracle script prints, and the oracle run itself
// (cached per font in the build folder).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/postscript/cff_reader.h"
#include "kip/engine/truetype/streams.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"

namespace eng::cfftest {

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    out.resize(static_cast<size_t>(std::max(0L, std::ftell(f))));
    std::fseek(f, 0, SEEK_SET);
    out.resize(std::fread(out.data(), 1, out.size(), f));
    std::fclose(f);
  }
  return out;
}

inline uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3]
                            : 0;
}

// The offset and length of a table of an sfnt (member of a collection), or false.
inline bool FindTable(const std::vector<uint8_t>& file, int member, const char* tag, uint32_t* offset,
                      uint32_t* length) {
  size_t dir = 0;
  if (Be32(file, 0) == 0x74746366) dir = Be32(file, 12 + 4 * static_cast<size_t>(member));
  const uint32_t tables = (Be32(file, dir + 4) >> 16) & 0xFFFF;
  for (uint32_t i = 0; i < tables; ++i) {
    const size_t rec = dir + 12 + 16 * static_cast<size_t>(i);
    if (rec + 16 > file.size()) return false;
    if (std::memcmp(file.data() + rec, tag, 4) == 0) {
      *offset = Be32(file, rec + 8);
      *length = Be32(file, rec + 12);
      return true;
    }
  }
  return false;
}

struct CffRead {
  std::unique_ptr<FONT> font;
  int result = 0;
  int failedGlyph = -1;
  std::vector<uint8_t> fds;  // the Font DICT of each glyph
};

// Reads the 'CFF ' table of a font file through a file stream, as the
// OpenType import does.
inline CffRead ReadFontFile(const std::string& path, int member = 0, CffProgress progress = nullptr) {
  CffRead r;
  const std::vector<uint8_t> bytes = FileBytes(path);
  uint32_t offset = 0, length = 0;
  if (!FindTable(bytes, member, "CFF ", &offset, &length)) {
    r.result = 1;
    return r;
  }
  TTF_FILE_BUFFERED file(path.c_str(), kOpenRead);
  CFF_READER reader;
  r.font = std::make_unique<FONT>(1);
  r.result = reader.ReadCffFont(&file, offset, length, r.font.get(), std::move(progress));
  r.failedGlyph = reader.FailedGlyph();
  r.fds = reader.GlyphFds();
  return r;
}

inline CffRead ReadTableBytes(const std::vector<uint8_t>& table) {
  CffRead r;
  CFF_READER reader;
  r.font = std::make_unique<FONT>(1);
  r.result = reader.ReadCffTable(table.data(), table.size(), r.font.get(), nullptr);
  r.failedGlyph = reader.FailedGlyph();
  return r;
}

// Segments of a master in the oracle's form: M, L, C joined by ';'.
inline std::string Segments(const GLYPH& g, int master = 0) {
  std::string out;
  const int M = g.Masters();
  char buf[96];
  for (int i = 0; i < g.Count(); ++i) {
    const NODE* n = g.GetNode(i);
    const SPOINT* p0 = n->PointAt(M, master, 0);
    if (n->IsCurve()) {
      const SPOINT* c1 = n->PointAt(M, master, 1);
      const SPOINT* c2 = n->PointAt(M, master, 2);
      std::snprintf(buf, sizeof buf, "C %d %d %d %d %d %d", c1->x, c1->y, c2->x, c2->y, p0->x, p0->y);
    } else {
      std::snprintf(buf, sizeof buf, "%s %d %d", n->IsMove() ? "M" : "L", p0->x, p0->y);
    }
    if (!out.empty()) out += ";";
    out += buf;
  }
  // A move followed by nothing (or by another move) draws nothing: the pen
  // records nothing for it.
  std::string cleaned;
  std::stringstream in(out);
  std::vector<std::string> parts;
  for (std::string item; std::getline(in, item, ';');) parts.push_back(item);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i][0] == 'M' && (i + 1 == parts.size() || parts[i + 1][0] == 'M')) continue;
    if (!cleaned.empty()) cleaned += ";";
    cleaned += parts[i];
  }
  return cleaned;
}

inline std::string Stems(const GLYPH& g, bool horizontal) {
  std::string out;
  if (g.hints == nullptr) return out;
  auto& list = const_cast<DYNARRAY<HINT>&>(horizontal ? g.hints->Horizontal() : g.hints->Vertical());
  for (int i = 0; i < list.Count(); ++i) {
    const HINT* h = list.At(i);  // master 0 of row i
    if (!out.empty()) out += " ";
    out += std::to_string(h[0].position) + " " + std::to_string(h[0].width);
  }
  return out;
}

inline std::string Program(const GLYPH& g) {
  std::string out;
  if (g.hints == nullptr) return out;
  auto& p = const_cast<DYNARRAY<HINTREPL>&>(g.hints->Replacement());
  for (int i = 0; i < p.Count(); ++i) {
    if (!out.empty()) out += " ";
    out += std::to_string(p.At(i)->kind) + ":" + std::to_string(p.At(i)->index);
  }
  return out;
}

// Runs the oracle script once per font (cached); its output text.
inline bool RunOracle(const std::string& font, const std::string& mode, std::string* out, std::string* error) {
  const std::string script = KIP_TEST_DATA_DIR "/cff_oracle.py";
  std::string file = font;
  const size_t colon = file.rfind(':');
  if (colon != std::string::npos && colon > 1) file = file.substr(0, colon);
  const std::string command = std::string(::kip::testing::Python()) + " " + script + " '" + font + "' " + mode;
  return ::kip::testing::CachedOracleRun(command, {script, file}, out, error);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace eng::cfftest
