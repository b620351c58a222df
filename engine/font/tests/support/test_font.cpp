// The engine-font test loader (see test_font.h).
#include "test_font.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "font_oracles.h"
#include "support/freetype_face.h"

namespace eng::testsupport {

namespace {

// Runs a fontTools script on a font file, parses the text it prints and builds a one-master FONT
// from the result. A line of that text opens with a letter for its kind, and the U, C and K lines
// name glyphs by their index in the font's glyph order. The G lines have to come first, because
// the parser opens a glyph's code and component lists when it reads its G line. What is parsed
// goes into the facts, and the glyphs are then made from those. FreeType adds contours to glyphs
// without components when outlines are asked for.
const char* kLoaderScript = R"(
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]), lazy=True)
kern = sys.argv[3] == "1"
out = sys.stdout
order = font.getGlyphOrder()
index = {n: i for i, n in enumerate(order)}
out.write("E %d\n" % font["head"].unitsPerEm)
out.write("F %d\n" % (font["post"].isFixedPitch if "post" in font else 0))
hmtx = font["hmtx"].metrics
for n in order: out.write("G %s %d\n" % (n, hmtx[n][0] if n in hmtx else 0))
cmap = font["cmap"].getBestCmap() or {}
for c, n in cmap.items(): out.write("U %d %d\n" % (index[n], c))
if "glyf" in font:
    glyf = font["glyf"]
    for i, n in enumerate(order):
        g = glyf[n]
        if g.isComposite():
            for c in g.components:
                out.write("C %d %d %d %d\n" % (i, index[c.glyphName], c.x, c.y))
if kern and "kern" in font:
    for t in font["kern"].kernTables:
        if getattr(t, "format", None) != 0: continue
        for (l, r), v in t.kernTable.items():
            if l in index and r in index: out.write("K %d %d %d\n" % (index[l], index[r], v))
)";

}  // namespace

std::unique_ptr<FONT> LoadTestFont(const std::string& path, int faceIndex, int options, TestFontFacts* facts) {
  const std::string text =
      RunPython(kLoaderScript, {path, std::to_string(faceIndex), (options & kWithKerning) != 0 ? "1" : "0"});
  // No text means there is nothing to build from. The return comes before the caller's facts are
  // touched, so they keep their old content.
  if (text.empty()) return nullptr;
  TestFontFacts local;
  // With no facts given, a local stands in, so the code below needs no null checks. The reset on
  // the next line keeps results of an earlier call from mixing in.
  TestFontFacts& f = facts != nullptr ? *facts : local;
  f = TestFontFacts{};
  std::vector<int> widths;
  std::vector<std::vector<uint32_t>> codes;
  std::vector<std::array<int, 3>> kerning;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string kind;
    l >> kind;
    if (kind == "E") {
      l >> f.unitsPerEm;
    } else if (kind == "F") {
      l >> f.isFixedPitch;
    } else if (kind == "G") {
      std::string name;
      int w = 0;
      l >> name >> w;
      f.names.push_back(name);
      widths.push_back(w);
      // Empty lists are added even for a glyph without codes or components, so names, widths,
      // codes and components stay parallel and share one index.
      codes.emplace_back();
      f.components.emplace_back();
    } else if (kind == "U") {
      size_t g = 0;
      uint32_t c = 0;
      l >> g >> c;
      if (g < codes.size()) codes[g].push_back(c);
      f.cmap[c] = static_cast<int>(g);
    } else if (kind == "C") {
      size_t g = 0;
      int c = 0, dx = 0, dy = 0;
      l >> g >> c >> dx >> dy;
      if (g < f.components.size()) f.components[g].push_back({c, dx, dy});
    } else if (kind == "K") {
      int a = 0, b = 0, v = 0;
      l >> a >> b >> v;
      kerning.push_back({a, b, v});
    }
  }
  auto font = std::make_unique<FONT>(1);
  font->info.unitsPerEm = static_cast<uint16_t>(f.unitsPerEm);
  font->info.isFixedPitch = f.isFixedPitch;
  std::unique_ptr<FreeTypeFace> face;
  // The face is opened once, before the glyph loop, and stays null without kWithOutlines.
  if ((options & kWithOutlines) != 0) face = std::make_unique<FreeTypeFace>(path, faceIndex);
  const int n = static_cast<int>(f.names.size());
  font->glyphs.Reserve(n);
  for (int g = 0; g < n; ++g) {
    auto glyph = std::make_unique<GLYPH>(1);
    glyph->SetName(f.names[static_cast<size_t>(g)].c_str(), 0);
    glyph->Metrics(0).x = static_cast<int16_t>(widths[static_cast<size_t>(g)]);
    std::vector<uint32_t>& cs = codes[static_cast<size_t>(g)];
    // The values are added in ascending order, whatever the order of the U lines.
    std::sort(cs.begin(), cs.end());
    for (uint32_t c : cs) glyph->AddUnicode(c);
    const auto& comps = f.components[static_cast<size_t>(g)];
    // Components come from the C lines under any options; a glyph that has them gets no contour
    // from FreeType.
    if (!comps.empty()) {
      ++f.composites;
      glyph->components = new COMPONENTLIST;
      for (const auto& c : comps) {
        COMPONENT comp;
        comp.glyph = c[0];
        comp.offset[0].x = static_cast<int16_t>(c[1]);
        comp.offset[0].y = static_cast<int16_t>(c[2]);
        glyph->components->Append(&comp);
      }
    } else if (face != nullptr && face->ok()) {
      face->LoadContour(g, glyph.get());
    }
    font->AppendGlyph(glyph.release());
  }
  // Kerning waits until the glyphs are appended, since the left glyph is looked up by index in the
  // finished font.
  for (const auto& k : kerning) {
    if (GLYPH* left = font->GetGlyph(k[0])) left->SetKernPair(k[1], k[2], 0, 1);
  }
  f.kernPairs = static_cast<int>(kerning.size());
  // Building is not an edit: the flags are cleared last, so that the steps above leave no mark on
  // the returned font.
  font->ClearAllModified();
  font->SetModified(0);
  return font;
}

}  // namespace eng::testsupport
