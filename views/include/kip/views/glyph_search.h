// The glyph search of the font window: the pattern language of the search
// field and the matching of one glyph's text.  Qt-free.
//
// Expression modes: 0 glyph names (case kept), 1 Unicode values as "%.4lX"
// (upper-cased), 2 Unicode character names (upper-cased, split into words
// at spaces).  A pattern is a list of alternatives separated by unquoted
// spaces; a double-quoted phrase is one alternative of several words that
// must match consecutive words of the text; "*" matches any run of
// characters inside a word; a backslash before a backslash or a double
// quote makes it an ordinary character.
//
// Compiling rewrites a copy of the pattern in two passes (SearchNormalize,
// SearchTokenize) and parses it into alternatives -> words -> pieces.  A
// piece is a run of the rewritten text, flagged when a "*" came before it.
// Matching a word walks its pieces over the text word; a wildcard piece
// takes the first occurrence at or after the position and, when text is
// left over after the last piece, only the last wildcard piece searches
// again just past its previous occurrence, so occurrences never overlap
// ("*AA" does not match "AAA").
//
// Bounds: patterns are cut to kSearchPatternMax bytes and texts to
// kSearchTextMax bytes, both at a UTF-8 character boundary; bytes that are
// not valid UTF-8 are only ever compared byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kip {

constexpr size_t kSearchPatternMax = 260;
constexpr size_t kSearchTextMax = 1000;
constexpr char kSearchSeparator = '\x01';  // alternative separator after tokenizing

struct SearchPiece {
  bool wildcard = false;  // a "*" came before the piece
  bool hasText = false;
  int32_t offset = 0;  // into SearchExpression::text
  int32_t length = 0;  // bytes
};
using SearchWord = std::vector<SearchPiece>;
using SearchAlternative = std::vector<SearchWord>;

struct SearchExpression {
  std::string text;  // the pattern, rewritten by SearchCompile
  int mode = 0;      // expression mode 0, 1 or 2
  std::vector<SearchAlternative> alternatives;
};

// The longest prefix of text of at most max bytes that does not end inside
// a UTF-8 sequence (a lead byte whose continuation is cut goes with it).
std::string_view Utf8Prefix(std::string_view text, size_t max);

// The two rewriting passes (exposed for tests).
std::string SearchNormalize(std::string_view pattern, int mode);
std::string SearchTokenize(std::string_view pattern);

// Compiles expression.text (cut to kSearchPatternMax bytes) in the
// expression's mode: true when at least one alternative results.
bool SearchCompile(SearchExpression& expression);
// Releases the alternatives (the expression may be compiled again).
void SearchFree(SearchExpression& expression);

// The text function: writes the glyph's text for the expression mode.
using SearchTextFn = void (*)(const void* context, int mode, std::string* out);
// True when the glyph of the context matches some alternative.
bool SearchMatch(SearchTextFn text, const void* context, const SearchExpression& expression);
// The same for a text already made (cut to kSearchTextMax bytes).
bool SearchMatchText(std::string_view text, const SearchExpression& expression);

}  // namespace kip
