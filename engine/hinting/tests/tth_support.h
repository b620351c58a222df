// Small fixtures of the hinting tests: a one-master glyph from point lists,
// a 1000-unit font with TrueType zones and stems, command lists as text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/hinting/tth_interpreter.h"

namespace eng::tthtest {

struct P {
  int x, y;
  bool off = false;
};

// Each contour starts with a move node; `off` points are quadratic
// off-curve nodes.
inline std::unique_ptr<GLYPH> MakeGlyph(const std::vector<std::vector<P>>& contours, int advance) {
  auto g = std::make_unique<GLYPH>(1);
  for (const auto& c : contours) {
    for (size_t i = 0; i < c.size(); ++i) {
      SPOINT s(static_cast<int16_t>(c[i].x), static_cast<int16_t>(c[i].y));
      const int header = i == 0 ? kNodeMove : (c[i].off ? kNodeOffCurve : kNodeLine);
      NODE n(1, header, &s);
      g->AppendNode(&n);
    }
  }
  g->Metrics(0).x = static_cast<int16_t>(advance);
  return g;
}

inline void AddZone(DYNARRAY<ZONE>& zones, int position, int height) {
  ZONE z;
  z.hint.position = static_cast<int16_t>(position);
  z.hint.width = static_cast<int16_t>(height);
  zones.Append(&z);
}

inline void AddStem(DYNARRAY<TTSTEM>& stems, int width, std::vector<int> thresholds) {
  TTSTEM s;
  s.width = static_cast<uint16_t>(width);
  for (size_t i = 0; i < thresholds.size() && i < 5; ++i) s.thresholds[i] = static_cast<int16_t>(thresholds[i]);
  stems.Append(&s);
}

inline std::unique_ptr<FONT> MakeFont(int em = 1000) {
  auto f = std::make_unique<FONT>(1);
  f->info.unitsPerEm = static_cast<uint16_t>(em);
  return f;
}

// "KIND op1 op2 ..." per command, separated by "; ".
inline std::string Program(const TTH_BASIC_INTERPRETER& in) {
  std::string s;
  for (int i = 0; i < in.commands.Count(); ++i) {
    const TTH_COMMAND* c = *in.commands.At(i);
    if (!s.empty()) s += "; ";
    s += std::to_string(c->kind);
    for (int k = 0; k < c->count; ++k) s += " " + std::to_string(c->points[k]);
  }
  return s;
}

// Appends commands written as in Program().
inline void AddProgram(TTH_INTERPRETER& in, const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::vector<int> v;
    std::string part = text.substr(start, end - start);
    size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && part[i] == ' ') ++i;
      if (i >= part.size()) break;
      size_t j = i;
      while (j < part.size() && part[j] != ' ') ++j;
      v.push_back(std::stoi(part.substr(i, j - i)));
      i = j;
    }
    if (!v.empty()) {
      TTH_COMMAND* c = in.CreateCommand(v[0]);
      for (size_t k = 1; k < v.size() && k <= 6; ++k) c->points[k - 1] = v[k];
      in.Add(c);
    }
    start = end + 1;
  }
}

}  // namespace eng::tthtest
