// Test support: answers of fontTools about installed fonts, read through
// Debian's python3 at test time.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kip/testing/oracles.h"
#include "kip/testing/temp_folder.h"

namespace eng::testsupport {

// Runs script with the arguments under kip::testing::Python(); its
// standard output ("" when it fails).
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::string pathPattern = ::kip::testing::TempBase() + "/kip_font_oracle_XXXXXX";
  char* path = pathPattern.data();
  const int fd = ::mkstemp(path);
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream(path) << script;
  std::string command = std::string(kip::testing::Python()) + " '" + path + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    if (::pclose(p) != 0) out.clear();
  }
  std::remove(path);
  return out;
}

// What fontTools reads from one font of a file.
struct FontFacts {
  std::vector<std::string> glyphNames;                 // glyph order
  std::map<int, std::map<uint32_t, int>> cmaps;        // (platform * 100 + encoding) -> code -> glyph
  struct Name {
    int nameId, platformId, encodingId, languageId;
    std::u16string text;
  };
  std::vector<Name> names;
  int weightClass = 0;
};

inline const char* kFactsScript = R"(
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]), lazy=True)
out = sys.stdout
order = font.getGlyphOrder()
index = {n: i for i, n in enumerate(order)}
for n in order: out.write("G %s\n" % n)
for t in font["cmap"].tables:
    if (t.platformID, t.platEncID) in ((3, 1), (3, 10)):
        for c, n in t.cmap.items(): out.write("C %d %d %d %d\n" % (t.platformID, t.platEncID, c, index[n]))
for r in font["name"].names:
    raw = r.string if isinstance(r.string, bytes) else r.toBytes()
    if r.platformID == 1:
        units = list(raw)
    else:
        units = [raw[i] << 8 | raw[i + 1] for i in range(0, len(raw) - 1, 2)]
    out.write("N %d %d %d %d %s\n" % (r.nameID, r.platformID, r.platEncID, r.langID, " ".join(str(u) for u in units)))
if "OS/2" in font: out.write("W %d\n" % font["OS/2"].usWeightClass)
)";

// Calls record(kind, fields) for each line of an oracle's output: kind is the
// line's first word, fields the stream of the rest.
template <class Record>
void ForEachRecord(std::istream& in, Record&& record) {
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string kind;
    l >> kind;
    record(kind, l);
  }
}

inline FontFacts ReadFontFacts(const std::string& path, int fontNumber = 0) {
  FontFacts facts;
  std::istringstream in(RunPython(kFactsScript, {path, std::to_string(fontNumber)}));
  ForEachRecord(in, [&](const std::string& kind, std::istringstream& l) {
    if (kind == "G") {
      std::string name;
      l >> name;
      facts.glyphNames.push_back(name);
    } else if (kind == "C") {
      int p = 0, e = 0, g = 0;
      uint32_t c = 0;
      l >> p >> e >> c >> g;
      facts.cmaps[p * 100 + e][c] = g;
    } else if (kind == "N") {
      FontFacts::Name n{};
      l >> n.nameId >> n.platformId >> n.encodingId >> n.languageId;
      unsigned u;
      while (l >> u) n.text.push_back(static_cast<char16_t>(u));
      facts.names.push_back(n);
    } else if (kind == "W") {
      l >> facts.weightClass;
    }
  });
  return facts;
}

}  // namespace eng::testsupport
