// What the converter tests share: fontTools' view of a font (one oracle
// run per font, cached), our outlines as segment lists, and FreeType
// renderings of both outlines for an ink comparison.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace eng {

class FONT;
class GLYPH;

namespace testing {

struct OracleGlyph {
  int advance = 0;
  std::string name;
  int standard = -1;  // index among the 258 standard names, -1 for a custom name
  int compositeShift = 0;  // a composite's left phantom point, xMin - lsb (FreeType moves it by minus that)
  std::string outline;  // "M x y | L x y | C ... | Z"
  std::string points;   // "x,y,on x,y,on | ..." by contour
  int pointShift = 0;   // a simple glyph's xMin - lsb
  struct Component {
    int xy = 0;
    int glyph = 0;
    int dx = 0, dy = 0;
    double sx = 1, sy = 1, s01 = 0, s10 = 0;
  };
  std::vector<Component> components;
  std::vector<uint32_t> unicodes;
  std::string instructions;  // hex, "-" for none, "" when not listed
};

struct OracleFont {
  std::map<int, std::string> names;
  std::vector<OracleGlyph> glyphs;
  std::vector<std::tuple<int, int, int>> kerning;
  std::map<std::string, std::string> values;
  int Value(const std::string& key) const;
};

// fontTools' view of a font file (member `index` of a collection); false
// with the oracle's messages in *error.
bool ReadOracleFont(const std::string& path, int index, OracleFont* out, std::string* error);

// A glyph's outline (master 0) in the oracle's segment form, coordinates
// as integers.
std::vector<std::string> OutlineSegments(const GLYPH& glyph);
// The oracle's form parsed into segments with their numbers.
struct Segment {
  char kind = 0;
  std::vector<double> values;
};
std::vector<Segment> ParseSegments(const std::string& text);
std::vector<Segment> GlyphSegments(const GLYPH& glyph);
// Segments equal within `tolerance` font units (a straight curve may stand
// for a line); "" or the first difference.
std::string CompareSegments(const std::vector<Segment>& ours, const std::vector<Segment>& theirs, double tolerance);

// Ink of our glyph (components flattened) against FreeType's outline of
// glyph gid in the file, both rendered by FreeType at ppem pixels with grey
// coverage (ours moved by shiftX units); the intersection over the union of the two coverages (sum of
// the smaller over sum of the larger), 1 for two empty renderings.
double InkIoU(const std::string& path, int faceIndex, const FONT& font, int gid, int ppem, int shiftX = 0);
// The same for TrueType points and contour end points in units of an em of
// `em` (a glyph the export iterator built).
double InkIoUOfPoints(const std::string& path, int faceIndex, int gid, int ppem, int em, const std::vector<int>& xs,
                      const std::vector<int>& ys, const std::vector<bool>& onCurve, const std::vector<int>& ends);

}  // namespace testing
}  // namespace eng
