// Member 0 of Noto Sans CJK cut to its first 32,767 glyphs (the editor's
// limit) by fontTools' subsetter, made once in /tmp and shared by the
// benchmarks that generate it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kip::bench {

inline constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline constexpr const char* kCjkCut = "/tmp/kip_bench_NotoSansCJK-first32767.otf";

// The cut's path once it exists; false when it cannot be made (fontTools
// or fonts-noto-cjk missing).
inline bool MakeCjkCut() {
  if (::access(kCjkCut, R_OK) == 0) return true;
  const std::string script =
      "import sys\n"
      "from fontTools.ttLib import TTFont\n"
      "from fontTools import subset\n"
      "f = TTFont(sys.argv[1], fontNumber=0, lazy=False)\n"
      "o = subset.Options(); o.glyph_names = True; o.notdef_outline = True; o.name_IDs = ['*']\n"
      "o.layout_features = ['*']; o.name_languages = ['*']; o.drop_tables = []\n"
      "o.layout_closure = False  # exactly the first 32,767 glyphs\n"
      "s = subset.Subsetter(o); s.populate(glyphs=f.getGlyphOrder()[:32767]); s.subset(f)\n"
      "f.save(sys.argv[2] + '.part')\n"
      "import os; os.replace(sys.argv[2] + '.part', sys.argv[2])\n";
  FILE* f = std::fopen("/tmp/kip_bench_cjk_cut.py", "w");
  if (!f) return false;
  std::fputs(script.c_str(), f);
  std::fclose(f);
  const std::string command = std::string("/usr/bin/python3 /tmp/kip_bench_cjk_cut.py '") + kNotoCjk + "' '" +
                              kCjkCut + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0 && ::access(kCjkCut, R_OK) == 0;
}

}  // namespace kip::bench
