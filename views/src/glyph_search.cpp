// The search field's pattern language: rewriting, parsing and matching.
#include "kip/views/glyph_search.h"

#include <cstring>

namespace kip {
namespace {

// Changes ASCII letters and nothing else; bytes from 0x80 up pass through, so UTF-8 text stays
// intact and keeps its length.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void UpperInPlace(std::string& s) {
  for (char& c : s) c = Upper(c);
}

// Does the pattern word consume the text word exactly?
bool WordMatches(const SearchWord& word, const char* pattern, std::string_view text) {
  // pos never exceeds text.size(), so the unsigned subtraction below cannot wrap. SearchCompile
  // puts a literal piece only at the start of a word; the pieces after it carry a wildcard.
  size_t pos = 0;
  size_t i = 0;
  int lastWild = -1;       // the last wildcard piece with text that matched
  size_t lastWildEnd = 0;  // just past its occurrence
  for (int guard = 0;; ++guard) {
    bool failed = false;
    while (i < word.size()) {
      const SearchPiece& p = word[i];
      const std::string_view piece(pattern + p.offset, static_cast<size_t>(p.length));
      if (!p.wildcard) {
        if (text.size() - pos < piece.size() || text.compare(pos, piece.size(), piece) != 0) {
          failed = true;
          break;
        }
        pos += piece.size();
      } else if (!p.hasText) {
        pos = text.size();
      } else {
        const size_t at = text.find(piece, pos);
        if (at == std::string_view::npos) {
          failed = true;
          break;
        }
        pos = at + piece.size();
        lastWild = static_cast<int>(i);
        lastWildEnd = pos;
      }
      ++i;
    }
    if (failed) return false;
    if (pos == text.size()) return true;
    // Text is left: only the last wildcard piece searches again, from just
    // past its previous occurrence.
    if (lastWild < 0) return false;
    // With "a*b" on "abcb", the first pass takes the b at 1 and stops with pos 2. Searching from 2
    // finds the b at 3, pos becomes 4 and the word matches.
    const SearchPiece& p = word[static_cast<size_t>(lastWild)];
    const std::string_view piece(pattern + p.offset, static_cast<size_t>(p.length));
    const size_t at = text.find(piece, lastWildEnd);
    if (at == std::string_view::npos) return false;
    pos = at + piece.size();
    lastWildEnd = pos;
    i = static_cast<size_t>(lastWild) + 1;
    if (guard > static_cast<int>(text.size()) + 1) return false;  // each retry moves on by at least one byte
  }
}

// The views point into text, so its buffer must outlive them. Without atSpaces the whole text,
// spaces included, is one word; with it, runs of spaces give no empty words.
std::vector<std::string_view> SplitWords(std::string_view text, bool atSpaces) {
  std::vector<std::string_view> words;
  if (!atSpaces) {
    if (!text.empty()) words.push_back(text);
    return words;
  }
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::string_view Utf8Prefix(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
  // When the byte after the cut continues a character, the cut moves back
  // to that character's lead byte (at most three steps; invalid runs are cut
  // where they are).
  size_t end = max;
  // text is longer than max here, so byte end exists. For "aé" (bytes 61 C3 A9) and max 2, byte 2
  // is a continuation, the walk stops at C3 and the cut becomes 1, leaving "a".
  if (continuation(end)) {
    size_t lead = end;
    while (lead > 0 && end - lead < 3 && continuation(lead)) --lead;
    if (!continuation(lead) && static_cast<unsigned char>(text[lead]) >= 0xC0) end = lead;
  }
  return text.substr(0, end);
}

std::string SearchNormalize(std::string_view s, int mode) {
  std::string out;
  out.reserve(s.size());
  bool inPhrase = false;
  size_t openAt = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (c == '"') {
      if (next == '"') continue;  // the second one is looked at by itself
      if (!inPhrase) openAt = out.size();
      inPhrase = !inPhrase;
      out += c;
    } else if (c == ' ' && next == ' ') {
      continue;
    } else {
      out += mode != 0 ? Upper(c) : c;
    }
  }
  // An unclosed quote is taken out again. openAt still points at it because out has only grown
  // since: ab"c becomes abc.
  if (inPhrase) out.erase(openAt, 1);
  return out;
}

// Spaces outside quotes become kSearchSeparator and those inside stay, so a "b c" d gives the
// alternatives a, b c and d. A backslash before a quote or another backslash makes that character
// literal.
std::string SearchTokenize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool inPhrase = false;
  auto trimEnd = [&] {
    while (!out.empty() && (out.back() == ' ' || out.back() == kSearchSeparator)) out.pop_back();
  };
  while (i < s.size()) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (c == '\\' && (next == '\\' || next == '"')) {
      out += next;
      i += 2;
    } else if (c == '"') {
      ++i;
      if (!inPhrase) {
        while (i < s.size() && s[i] == ' ') ++i;
      } else {
        trimEnd();
      }
      inPhrase = !inPhrase;
    } else if (c == ' ') {
      out += inPhrase ? ' ' : kSearchSeparator;
      ++i;
    } else if (c == '*' && next == '*') {
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  trimEnd();
  return out;
}

// Replaces e.text with the tokenized pattern. Pieces hold offsets into it, so it must stay
// unchanged while the expression is in use. "a*b" gives a literal piece at 0 and a wildcard piece
// at 2, both of length 1. False means nothing is left to search for.
bool SearchCompile(SearchExpression& e) {
  e.alternatives.clear();
  std::string pattern(Utf8Prefix(e.text, kSearchPatternMax));
  if (e.mode < 0 || e.mode > 2) e.mode = 0;
  e.text = SearchTokenize(SearchNormalize(pattern, e.mode));
  // These point at the newest element of their vectors. Adding an element renews its pointer and
  // clears those below it, so none is used after a reallocation.
  SearchAlternative* alt = nullptr;
  SearchWord* word = nullptr;
  SearchPiece* last = nullptr;
  for (size_t i = 0; i < e.text.size(); ++i) {
    const char c = e.text[i];
    if (!alt || c == kSearchSeparator) {
      alt = &e.alternatives.emplace_back();
      word = nullptr;
      last = nullptr;
      if (c == kSearchSeparator) continue;
    }
    if (!word || c == ' ') {
      word = &alt->emplace_back();
      last = nullptr;
      if (c == ' ') continue;
    }
    if (c == '*') {
      last = &word->emplace_back();
      last->wildcard = true;
      continue;
    }
    if (!last) last = &word->emplace_back();
    if (!last->hasText) {
      last->hasText = true;
      last->offset = static_cast<int32_t>(i);
    }
    ++last->length;
  }
  // Words without pieces (a phrase of spaces) match nothing: drop them, and
  // alternatives left without words.
  for (auto& a : e.alternatives)
    std::erase_if(a, [](const SearchWord& w) { return w.empty(); });
  std::erase_if(e.alternatives, [](const SearchAlternative& a) { return a.empty(); });
  return !e.alternatives.empty();
}

void SearchFree(SearchExpression& e) {
  e.alternatives.clear();
  e.alternatives.shrink_to_fit();
}

// One matching alternative is enough, and its words must fit consecutive words of the text. Mode 2
// splits the text at spaces; the other modes compare it whole. Letter case is folded here whenever
// SearchNormalize folded the pattern.
bool SearchMatchText(std::string_view raw, const SearchExpression& e) {
  std::string text(Utf8Prefix(raw, kSearchTextMax));
  if (e.mode != 0) UpperInPlace(text);
  const std::vector<std::string_view> words = SplitWords(text, e.mode == 2);
  if (words.empty()) return false;
  for (const SearchAlternative& alt : e.alternatives) {
    if (alt.size() > words.size()) continue;
    // Adding on the left side keeps the unsigned arithmetic from wrapping; two words against three
    // try the starts 0 and 1.
    for (size_t s = 0; s + alt.size() <= words.size(); ++s) {
      bool all = true;
      for (size_t k = 0; k < alt.size() && all; ++k) all = WordMatches(alt[k], e.text.data(), words[s + k]);
      if (all) return true;
    }
  }
  return false;
}

bool SearchMatch(SearchTextFn fn, const void* context, const SearchExpression& e) {
  if (!fn) return false;
  std::string text;
  fn(context, e.mode, &text);
  return SearchMatchText(text, e);
}

}  // namespace kip
