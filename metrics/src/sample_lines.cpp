// Sample-text lines.
#include "kip/metrics/sample_lines.h"

#include "kip/runtime/dialog_text.h"

namespace kip {

// Cuts text into lines at CR and LF, dropping NUL bytes, in two ways. The split here skips empty
// lines and yields at least one string, while ButtonBarLines keeps empty lines and may hold none:
// "a", two CR LF pairs and "b" give two lines here and three there.
std::vector<std::string> SplitSampleLines(std::string_view utf8) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : utf8) {
    if (c == '\r' || c == '\n') {
      if (!current.empty()) lines.push_back(std::move(current));
      current.clear();
    } else if (c != '\0') {
      current.push_back(c);
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  if (lines.empty()) lines.emplace_back();
  return lines;
}

int32_t SampleLinePrevious(const std::vector<std::string>& lines, int32_t line) {
  return line > 0 && line < static_cast<int32_t>(lines.size()) ? line - 1 : -1;
}

int32_t SampleLineNext(const std::vector<std::string>& lines, int32_t line) {
  return line >= 0 && line + 1 < static_cast<int32_t>(lines.size()) ? line + 1 : -1;
}

void ButtonBarLines::Load(std::string_view utf8) {
  lines_.clear();
  current_ = 0;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '\r' || c == '\n') {
      // CR LF counts as one ending; without the skip it would add an empty line.
      if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
      lines_.push_back(std::move(line));
      line.clear();
      open = false;
    } else if (c != '\0') {
      line.push_back(c);
      open = true;
    }
  }
  if (open) lines_.push_back(std::move(line));
}

std::string ButtonBarLines::CurrentText() const {
  if (lines_.empty()) return {};
  return CutUtf8(lines_[static_cast<size_t>(current_)], kSampleLineBytes);
}

void ButtonBarLines::Step(bool backwards) {
  if (lines_.empty()) return;
  const auto n = static_cast<int32_t>(lines_.size());
  // Adding n before the modulo keeps the index from going negative: with 3 lines, a step back from
  // 0 gives 2.
  current_ = backwards ? (current_ + n - 1) % n : (current_ + 1) % n;
}

}  // namespace kip
