// Fuzzes the reader of psautohint's answers (hinted outline texts): any
// bytes read into hint records and set starts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/engine/hinting/autohint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<eng::HINTSETRECORD> records;
  std::vector<int32_t> starts;
  int32_t elements = 0;
  int dropped = 0;
  eng::CAutoColor::ReadAnswer(std::string(reinterpret_cast<const char*>(data), size), &records, &starts, &elements,
                              &dropped);
  if (records.size() > static_cast<size_t>(eng::kMaxHintRecords)) __builtin_trap();
  return 0;
}
