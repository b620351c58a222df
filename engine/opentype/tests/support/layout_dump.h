// The layout model printed as the lines data/layout_oracle.py prints from
// fontTools, and the fixture font made from the oracle's glyph list.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace eng {
class FONT;
class OT_DATA;
}  // namespace eng

namespace eng::testing {

// Reads "glyphs <n>" and n lines "<name> <unicode hex or -> <class>" into a
// font: named glyphs with their Unicode value and GDEF class.  unnamed:
// glyphs without a Unicode value stay unnamed (a font without post names).
std::unique_ptr<FONT> FontFromOracle(std::istream& in, bool unnamed = false);

// "lookup", "sub" and "lang" lines, sorted.
std::vector<std::string> DumpLayout(const OT_DATA& data);

// The sorted lines of text that begin with one of the prefixes.
std::vector<std::string> LinesStarting(const std::string& text, const std::vector<std::string>& prefixes);

// The sfnt table `tag` of face `index` of a font file (empty when absent).
std::vector<uint8_t> FontTable(const std::string& path, int index, const char* tag);

// The first lines where two sorted line lists differ (at most `limit`).
std::string FirstDifferences(const std::vector<std::string>& got, const std::vector<std::string>& expected, int limit = 5);

}  // namespace eng::testing
