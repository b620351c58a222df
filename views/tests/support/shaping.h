// hb-shape as an oracle of glyph positions, and the grey-level overlap of
// a drawing with FreeType's glyphs placed where hb-shape puts them.
#pragma once

#include <QImage>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/testing/oracles.h"
#include "support/freetype_render.h"

namespace kip::testing {

// hb-shape's glyph ids and pen positions (font units) of a text with
// ligatures and contextual forms off, kerning as asked; one run per text.
struct ShapedLine {
  std::vector<int> ids;
  std::vector<double> pen;
};
inline ShapedLine ShapeWithHarfBuzz(const std::string& font, const std::string& text, bool kern) {
  static std::map<std::string, ShapedLine> cache;
  const std::string key = font + "|" + text + (kern ? "+" : "-");
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  bool ok = false;
  const std::string out = RunCommand(FindTool("hb-shape") + " --no-glyph-names --no-clusters --features=-liga,-clig,-calt" +
                                         (kern ? "" : ",-kern") + " '" + font + "' '" + text + "'",
                                     &ok);
  ShapedLine s;
  if (!ok || out.find('[') == std::string::npos) return s;
  double x = 0;
  const std::string body = out.substr(out.find('[') + 1);
  std::istringstream items(body.substr(0, body.find(']')));
  std::string item;
  // Items read "gid+advance" or "gid@dx,dy+advance".
  while (std::getline(items, item, '|')) {
    s.ids.push_back(std::stoi(item));
    s.pen.push_back(x);
    x += std::stod(item.substr(item.rfind('+') + 1));
  }
  cache[key] = s;
  return s;
}

// The ink overlap (sum of minima over sum of maxima of the grey levels) of
// a drawing (black on white) with FreeType's glyphs of the line: glyph i's
// origin at originX[i] pixels from the image's left, the baseline
// baselineUp pixels above its bottom, perUnit pixels per font unit.
inline double LineInkIoU(const QImage& img, FreeTypeFace& face, const std::vector<int>& ids,
                         const std::vector<double>& originX, double baselineUp, double perUnit) {
  const int w = img.width(), h = img.height();
  std::vector<uint8_t> ft(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  for (size_t i = 0; i < ids.size() && i < originX.size(); ++i) {
    const std::vector<uint8_t> g = face.Render(ids[i], perUnit, originX[i], baselineUp, w, h);
    // FreeType's buffer runs from the top row, as the picture does.
    for (size_t k = 0; k < ft.size(); ++k) ft[k] = std::max(ft[k], g[k]);
  }
  double inter = 0, uni = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double a = 255 - qRed(img.pixel(x, y)), b = ft[static_cast<size_t>(y) * w + x];
      inter += std::min(a, b);
      uni += std::max(a, b);
    }
  return uni > 0 ? inter / uni : 1.0;
}

// fontTools' 'kern' pairs of a font: "left right value" lines by glyph name.
inline std::string KernTablePairs(const std::string& font, bool* ok) {
  return RunPythonScript(R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
for t in f['kern'].kernTables:
    for (a, b), v in t.kernTable.items():
        print(a, b, v)
)",
                         {font}, ok);
}

}  // namespace kip::testing
