// Line separators of imported text and the small text cleaners.
#include "kip/engine/font/line_separators.h"

#include <cstring>

namespace eng {

namespace {

// Works out which run of CR and LF ends a line in imported text, rewrites line ends with a chosen
// separator, and offers small parsers and strippers for text. NormalizeLineEnds has
// FindLineSeparator::Scan collect the distinct runs, then walks the text again with the shortest
// run as the unit of one line end.
bool IsBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

void FindLineSeparator::Record() {
  for (int i = 0; i < separators_.GetCount(); ++i) {
    SeparatorsRec* r = separators_.ItemPtr(i);
    if (current_ == r->text) {
      ++r->count;
      return;
    }
  }
  SeparatorsRec r;
  std::memcpy(r.text, current_.data(), current_.size());
  r.text[current_.size()] = 0;
  separators_.Add(&r);
}

std::string FindLineSeparator::Scan(int64_t limit) {
  // A limit is the index of the last character read, so 0 reads one character; a negative limit
  // reads the whole text.
  const size_t end = limit < 0 ? text_.size() : std::min(text_.size(), static_cast<size_t>(limit) + 1);
  for (size_t i = 0; i < end; ++i) {
    const char c = text_[i];
    if (IsBreak(c)) {
      // State 1 is a run still short enough to record; state 2 has reached kMaxSequence and is
      // skipped to its end unrecorded, which bounds the copy in Record.
      if (state_ == 2) continue;
      current_ += c;
      state_ = current_.size() >= static_cast<size_t>(SeparatorsRec::kMaxSequence) ? 2 : 1;
    } else {
      if (state_ == 1) Record();
      current_.clear();
      state_ = 0;
    }
  }
  if (state_ == 1) Record();
  current_.clear();
  state_ = 0;
  std::string best;
  bool found = false;
  for (int i = 0; i < separators_.GetCount(); ++i) {
    const char* t = separators_.ItemPtr(i)->text;
    // Length decides, not the count, and a tie goes to the run seen first: CR LF beats CR LF CR
    // LF, which holds an empty line.
    if (!found || std::strlen(t) < best.size()) {
      best = t;
      found = true;
    }
  }
  return best;
}

std::optional<std::string> NormalizeLineEnds(std::string_view text, std::string_view separator) {
  const std::string s = FindLineSeparator(text).Scan(-1);
  if (s.empty()) return std::nullopt;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const size_t n = text.size();
  if (s.size() == 1) {
    bool previousReplaced = false;
    for (size_t i = 0; i < n; ++i) {
      const char c = text[i];
      if (!IsBreak(c)) {
        out += c;
        previousReplaced = false;
      } else if (c == s[0]) {
        out += separator;
        previousReplaced = true;
      } else {
        // With LF as the unit, the CR in CR LF writes nothing because a break follows; a lone CR
        // still becomes one separator.
        const bool nextBreaks = i + 1 < n && IsBreak(text[i + 1]);
        if (!previousReplaced && !nextBreaks) out += separator;
        previousReplaced = false;
      }
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      const char c = text[i];
      if (!IsBreak(c)) {
        out += c;
      } else if (i + 1 >= n || !IsBreak(text[i + 1])) {
        out += separator;
      } else if (c == s[0] && text[i + 1] == s[1]) {
        out += separator;
        ++i;
      }
    }
  }
  return out;
}

std::string ParseCharacterSet(std::string_view spec) {
  std::string out;
  size_t i = 0;
  const size_t n = spec.size();
  while (i < n) {
    char c = spec[i];
    if (c == 0 || c == ')') break;
    if (c == ' ' || c == '(') {
      ++i;
      continue;
    }
    if (c == '\'' || c == '\\') {
      if (i + 1 >= n || spec[i + 1] == 0) break;
      out += spec[i + 1];
      i += 2;
      continue;
    }
    if (c == '-') {
      ++i;
      while (i < n && spec[i] != 0 && static_cast<unsigned char>(spec[i]) < '!') ++i;
      if (i < n && (spec[i] == '\'' || spec[i] == '\\')) ++i;
      if (i >= n || spec[i] == 0) break;
      const auto to = static_cast<unsigned char>(spec[i]);
      // A range continues after the last character written: in "a-e", a is already out, so b to e
      // are added. The unsigned counter can pass 255, so a range up to 255 ends.
      const unsigned from = out.empty() ? 0u : static_cast<unsigned char>(out.back()) + 1u;
      for (unsigned v = from; v <= to; ++v) out += static_cast<char>(v);
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string StripLineBreaks(std::string_view text) { return StripLineBreaksN(text, text.size()); }

std::string StripLineBreaksN(std::string_view text, size_t n) {
  std::string out;
  for (size_t i = 0; i < n && i < text.size(); ++i) {
    if (!IsBreak(text[i])) out += text[i];
  }
  return out;
}

}  // namespace eng
