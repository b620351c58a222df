// Fuzzes the reading of the kit's output lines and the include rewriting
// of feature text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t lines = 0;
  eng::ForwardKitMessages(text, [&lines](const std::string&, int, const std::string& line) {
    lines += line.size() > 0 ? 1 : 0;
    (void)eng::FeatureLineOf(line);
  }, "makeotfexe");
  std::string rest;
  (void)eng::KitMessageLevel(text, &rest);
  const std::string resolved = eng::ResolveFeatureIncludes(text, {"/nonexistent-kip-folder/", ""});
  (void)resolved;
  return 0;
}
