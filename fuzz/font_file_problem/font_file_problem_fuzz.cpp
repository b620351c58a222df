// Names what is wrong with the input as a font file: a reason is always
// given, one line of text, never reading past the bytes.
#include <cstdint>
#include <span>
#include <string>

#include "kip/formats/font_file_problem.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string reason = kip::FontFileProblem(std::span<const uint8_t>(data, size));
  kip::fuzzing::Check(!reason.empty());
  kip::fuzzing::Check(reason.find('\n') == std::string::npos);
  return 0;
}
