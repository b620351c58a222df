// Lines of a sample-text file, already decoded to UTF-8.
//
// SampleLines is the metrics window's list: every CR LF, CR or LF ends a
// line, empty lines and leading breaks vanish, and a text without any line
// is one empty line.  Previous and Next answer the neighbours of a line
// index, -1 at either end (the window disables its controls there).
//
// ButtonBarLines is the button bar's list: every break ends a line and
// empty lines stay (a break at the very end adds none); stepping wraps at
// both ends; an empty text has no lines and steps nowhere.  Its counts and
// offsets come from the decoded text, never from the file's byte count.
//
// A shown line is cut to at most kSampleLineBytes bytes, at a character
// boundary (the runtime's CutUtf8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kip {

constexpr size_t kSampleFileMaxBytes = size_t{16} << 20;  // larger files are refused
constexpr size_t kSampleLineBytes = 259;

std::vector<std::string> SplitSampleLines(std::string_view utf8);
int32_t SampleLinePrevious(const std::vector<std::string>& lines, int32_t line);
int32_t SampleLineNext(const std::vector<std::string>& lines, int32_t line);

class ButtonBarLines {
 public:
  void Load(std::string_view utf8);
  bool Empty() const { return lines_.empty(); }
  size_t Count() const { return lines_.size(); }
  int32_t Current() const { return current_; }
  // The current line cut to kSampleLineBytes; "" when empty.
  std::string CurrentText() const;
  void Step(bool backwards);

 private:
  std::vector<std::string> lines_;
  int32_t current_ = 0;
};

}  // namespace kip
