// Arbitrary bytes as a kept 'name' record line (the strings a document's
// NameRecords holds): a line that parses is written again and parses back
// to the same record, whatever its text holds.
#include <cstdint>
#include <string>

#include "kip/formats/engine_transfer.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string line(reinterpret_cast<const char*>(data), size);
  kip::KeptNameRecord r;
  if (!kip::ParseKeptNameRecordLine(line, &r)) return 0;
  kip::KeptNameRecord again;
  kip::fuzzing::Check(kip::ParseKeptNameRecordLine(kip::KeptNameRecordLine(r), &again));
  kip::fuzzing::Check(again.text == r.text && again.platform == r.platform && again.encoding == r.encoding &&
                      again.language == r.language && again.nameId == r.nameId);
  return 0;
}
