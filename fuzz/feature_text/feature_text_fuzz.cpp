// Fuzzes the feature-text utilities on arbitrary bytes: the split into a
// prolog and feature blocks (each block ending in one CR), the line
// look-up over the split text, and the word utilities with the first word
// of the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kip/engine/opentype/feature_text.h"
#include "kip/engine/opentype/ot_data.h"
#include "support/check.h"

using kip::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  eng::OT_DATA layout;
  Check(layout.ParseFeatureText(text, size) == 0);
  for (int i = 0; i < layout.FeatureInfoCount(); ++i) {
    const char* block = layout.FeatureInfoText(i);
    Check(block != nullptr);
    const size_t n = std::strlen(block);
    Check(n >= 2 && block[n - 1] == '\r' && block[n - 2] != '\n');
  }
  int block = 0, line = 0;
  for (int wanted : {1, 2, 7, 1000}) {
    if (layout.FindFeatureTextLine(wanted, &block, &line) == 1) Check(block >= -1 && block < layout.FeatureInfoCount() && line >= 1);
  }
  // The word utilities work on a zero-ended copy.
  std::string copy(text, size);
  for (char& c : copy)
    if (c == '\0') c = ' ';
  std::vector<char> work(copy.begin(), copy.end());
  work.push_back('\0');
  std::string word = copy.substr(0, copy.find_first_of(eng::kFeatureWordDelimiters));
  if (word.empty()) word = "feature";
  char* hit = eng::FindToken(work.data(), word.c_str(), eng::kFeatureWordDelimiters);
  if (hit != nullptr) Check(std::strcmp(hit, word.c_str()) == 0);
  auto replaced = eng::ReplaceWholeWord(copy.c_str(), word.c_str(), "x");
  if (replaced != nullptr) Check(std::strlen(replaced.get()) <= copy.size() + copy.size() * 2);
  std::string lines;
  eng::AppendToEveryLine(lines, copy.c_str(), "  # suffix");
  layout.RenameGlyphInTexts(word.c_str(), "renamed");
  return 0;
}
