// The records of the line-separator scan: while a text is scanned for the
// sequences of CR and LF that end its lines, each distinct sequence is kept
// once with the number of times it was met.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kip/engine/array.h"

namespace eng {

struct SeparatorsRec {
  static constexpr int kMaxSequence = 15;
  char text[kMaxSequence + 1] = {};  // the sequence and a zero
  int32_t count = 1;                 // times met; 1 when added
};

// The scanner's list: empty when made, growing by 10 records.
class SEPARATORLIST : public ARRAY<SeparatorsRec> {
 public:
  static constexpr int kStep = 10;
  SEPARATORLIST() : ARRAY<SeparatorsRec>(0, kStep) {}
};

// Finds the line separator a text uses: the shortest run of CR and LF
// characters met between other characters (the first recorded among runs of
// one length); runs of 15 or more are never recorded.  The text (any bytes,
// NUL and 0xFF included) is not owned.
class FindLineSeparator {
 public:
  explicit FindLineSeparator(std::string_view text) : text_(text) {}
  virtual ~FindLineSeparator() = default;
  // Scans the whole text, or with limit >= 0 up to and including position
  // limit; "" when no run was recorded.
  std::string Scan(int64_t limit = -1);
  const SEPARATORLIST& Separators() const { return separators_; }

 private:
  void Record();
  std::string_view text_;
  SEPARATORLIST separators_;
  int state_ = 0;  // 0 between runs, 1 in a run, 2 in a run of 15 or more
  std::string current_;
};

// The text with its line ends replaced by separator; nothing when the text
// has no line-break character.
std::optional<std::string> NormalizeLineEnds(std::string_view text, std::string_view separator);

// The characters a specification such as "(a-e X)" lists ("'" or "\"
// escapes, "-" a range from the previous character); stops at ")".
std::string ParseCharacterSet(std::string_view specification);

// The text without its CR and LF characters (the first n characters with
// StripLineBreaksN).
std::string StripLineBreaks(std::string_view text);
std::string StripLineBreaksN(std::string_view text, size_t n);

}  // namespace eng
