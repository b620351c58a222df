// The stems of NimbusSans-Regular.t1's own hints as t1disasm reads them
// (engine/glyph's t1_hints_oracle.py), per glyph: the 20- and 21-unit edge
// hints left out, and of a hint replacement's overlapping alternatives the
// first.  Shared by the autohinting tests of several libraries.
#pragma once

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/testing/oracles.h"

namespace eng::testsupport {

struct FileStem {
  bool vertical = false;
  int position = 0, width = 0;
};

// glyphDataDir: engine/glyph's tests/data folder.  ran: whether the oracle ran.
inline std::map<std::string, std::vector<FileStem>> T1FileStems(const std::string& glyphDataDir,
                                                                 const std::string& t1disasm, const std::string& t1,
                                                                 bool* ran, std::string* output) {
  *output = kip::testing::RunPythonScript(
      "import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n",
      {glyphDataDir + "/t1_hints_oracle.py", t1disasm, t1}, ran);
  std::map<std::string, std::vector<FileStem>> stems;
  std::istringstream in(*output);
  std::string line, glyph;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag;
    FileStem st;
    l >> tag;
    if (tag == "G") l >> glyph;
    if ((tag == "H" || tag == "V") && l >> st.position >> st.width) {
      st.vertical = tag == "V";
      bool alternative = false;
      for (const FileStem& k : stems[glyph])
        alternative = alternative || (k.vertical == st.vertical && st.position <= k.position + k.width &&
                                      k.position <= st.position + st.width);
      if (std::abs(st.width) != 20 && std::abs(st.width) != 21 && !alternative) stems[glyph].push_back(st);
    }
  }
  return stems;
}

}  // namespace eng::testsupport
