// Walks the Coverage, ClassDef and ValueRecord tables of a font's GDEF,
// GSUB and GPOS with the layout readers, printing the lines that
// data/coverage_oracle.py prints from fontTools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eng {
class FONT;
}

namespace eng::testing {

struct LayoutTables {
  std::vector<uint8_t> gdef, gsub, gpos;  // empty when absent
};

// The lines for the tables (glyph list not included).
std::string WalkLayout(const LayoutTables& tables, FONT* font);

// The number of Coverage and ClassDef tables read by the last walk.
int LastWalkTableCount();

}  // namespace eng::testing
