// Reads the input as text lines from a stream, once into a buffer whose
// capacity the first byte gives and once into strings cut at the same
// length: both forms must give the same lines, cuts and end, and a buffer
// line never holds a line end or more than capacity - 1 bytes.  Each whole
// line is parsed as a number field: a decimal or hexadecimal value that
// parses must parse again from the text it is shown as.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kip/runtime/failure.h"
#include "kip/runtime/stream_text.h"
#include "support/check.h"
#include "support/heap_input.h"

namespace {

using namespace kip;
using fuzzing::Check;

void ParseFields(const std::string& line) {
  int32_t v = 0;
  if (ParseLongField(line, &v)) {
    int32_t again = 0;
    Check(ParseLongField(LongFieldText(v), &again) && again == v);
  }
  if (ParseHexField(line, &v) && v >= 0) {
    int32_t again = 0;
    Check(ParseHexField(Hex4FieldText(v), &again) && again == v);
  }
  ParseFixField(line, &v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallStreamClasses();
  if (size < 1 || size > (1u << 18)) return 0;
  const size_t capacity = 1 + data[0] % 64;
  ++data;
  --size;
  FailFrame frame;
  Obj byBuffer = ObjectRetain(fuzzing::HeapWith(data, size));
  Obj byString = ObjectRetain(fuzzing::HeapWith(data, size));
  Obj whole = ObjectRetain(fuzzing::HeapWith(data, size));
  std::vector<char> buffer(capacity);
  for (size_t lines = 0; lines <= size; ++lines) {
    bool cutBuffer = false;
    bool cutString = false;
    const bool endBuffer = MStreamReadLine(byBuffer, buffer.data(), capacity, &cutBuffer);
    std::string line;
    const bool endString = MStreamReadLine(byString, line, capacity - 1, &cutString);
    const size_t length = std::strlen(buffer.data());
    Check(length < capacity && std::memchr(buffer.data(), '\r', length) == nullptr &&
          std::memchr(buffer.data(), '\n', length) == nullptr);
    // A NUL byte of the input ends the buffer's text early.
    Check(line.compare(0, length, buffer.data(), length) == 0 && line.size() < capacity);
    Check(endBuffer == endString && cutBuffer == cutString);
    std::string full;
    bool cutFull = true;
    const bool endFull = MStreamReadLine(whole, full, size, &cutFull);
    Check(!cutFull && endFull == endString && full.compare(0, line.size(), line) == 0);
    ParseFields(full);
    if (endBuffer) break;
  }
  ObjectRelease(byBuffer);
  ObjectRelease(byString);
  ObjectRelease(whole);
  return 0;
}
