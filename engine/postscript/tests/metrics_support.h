// Fixtures of the metrics-file tests: the glyph-name table the code-page
// encodings are named through, hand-made FONTINFO records, files.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/encoding.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/strings.h"

namespace eng::metrics_test {

// The shipped glyph-name table (formats/data/Mapping), read once and made
// the global one while a test holds the scope; tests run from
// engine/postscript.
inline const NAMETABLE& StandardNames() {
  static NAMETABLE* table = [] {
    auto* t = new NAMETABLE();
    EXPECT_EQ(t->Read("../../formats/data/Mapping/standard.nam"), 1) << "standard.nam not found";
    return t;
  }();
  return *table;
}

struct Entry {
  const char* name;
  int width;
  int box[4];
};

// A record with those entries, the encoding slots {code, name} and an
// encoding kind; heights and names of a plain font.
inline std::unique_ptr<FONTINFO> Record(const std::vector<Entry>& entries,
                                        const std::vector<std::pair<int, const char*>>& slots, int kind) {
  auto info = std::make_unique<FONTINFO>();
  info->nameTable = &StandardNames();
  if (!info->encoding) info->encoding = std::make_unique<ENCODING>();
  info->encoding->Clear();
  for (const auto& [code, name] : slots) info->encoding->SetName(code, name);
  info->encodingKind = kind;
  for (const Entry& e : entries) {
    auto g = std::make_unique<GLYPHMETRICS>();
    if (e.name != nullptr) g->SetName(e.name);
    g->width = e.width;
    g->bbox.Set(e.box[0], e.box[1], e.box[2], e.box[3]);
    info->glyphMetrics.push_back(std::move(g));
  }
  info->metrics.bbox.Set(-10, -200, 900, 800);
  info->metrics.averageWidth = 450;
  info->metrics.maxAdvance = 900;
  return info;
}

// Appends a pair, zero values included (as FillFromFont does).
inline void Kern(FONTINFO* info, int left, int right, int value) {
  KERNPAIR p;
  p.right = right;
  p.value = value;
  info->glyphMetrics[static_cast<size_t>(left)]->kernPairs.pairs.Append(&p, 1);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A fresh folder, removed with the object.
struct TempFolder {
  TempFolder() {
    char pattern[] = "/tmp/kip_metrics_XXXXXX";
    path = ::mkdtemp(pattern) != nullptr ? std::string(pattern) : std::string();
  }
  ~TempFolder() {
    if (!path.empty()) std::system(("chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'").c_str());
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  // The names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;
  std::string path;
};

// Little-endian fields of a byte string.
inline int U16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b.at(at)) | (static_cast<uint8_t>(b.at(at + 1)) << 8);
}
inline int S16(const std::string& b, size_t at) { return static_cast<int16_t>(U16(b, at)); }
inline uint32_t U32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(U16(b, at)) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}

}  // namespace eng::metrics_test

#include <dirent.h>

#include <algorithm>

inline std::vector<std::string> eng::metrics_test::TempFolder::Entries() const {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}
