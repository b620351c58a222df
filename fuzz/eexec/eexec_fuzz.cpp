// Decrypts arbitrary bytes and checks that encrypting then decrypting gives
// them back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kip/postscript/eexec.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/stream.h"

namespace {
using namespace kip;

// Returns a retained heap stream holding a copy of the bytes, which the caller releases. It is
// rewound because writing leaves the position at the end, where a reader would find nothing.
Obj Heap(const uint8_t* data, size_t size) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  int32_t n = static_cast<int32_t>(size);
  StreamWrite(heap, &n, data);
  Send<sel::MStreamSetPosition_t>(heap, 0);
  return heap;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  InstallPostScriptClasses();
  FailFrame frame;
  const int leading = data[0] % 9;
  // Gives 1 to 64, so one read can never ask for more than buffer holds: a byte of 200 gives 1 +
  // 200 % 64 = 9.
  const int piece = 1 + data[1] % 64;
  data += 2;
  size -= 2;
  Obj heap = Heap(data, size);
  Obj f = ObjectRetain(NewEexec(heap, leading, false));
  try {
    char buffer[64];
    // The bound is twice the largest input, so even one-byte reads can reach the end, while a
    // filter that never reports its end still stops.
    for (int guard = 0; guard < (1 << 17); ++guard) {
      int32_t n = piece;
      const bool end = StreamRead(f, &n, buffer);
      if (n < 0 || n > piece) std::abort();
      if (end || n == 0) break;
    }
  } catch (const Failure&) {
  }
  ObjectRelease(f);
  ObjectRelease(heap);
  // Round trip.
  Obj out = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  Obj w = ObjectRetain(NewEexec(out, 4, true));
  int32_t n = static_cast<int32_t>(size);
  StreamWrite(w, &n, data);
  Send<sel::MStreamSetPosition_t>(out, 0);
  Obj r = ObjectRetain(NewEexec(out, 4, true));
  std::string back(size, '\0');
  // StreamWrite was handed n by address, so the count is set afresh before the read.
  n = static_cast<int32_t>(size);
  // A cipher text that starts with bytes read as hexadecimal digits is not
  // what the writer makes sure of, so only whole binary reads are compared.
  const uint8_t* cipher = HeapStreamBytes(out);
  // Stays true only while each of the first four cipher bytes is a hexadecimal digit; a single
  // other byte clears it.
  bool hexLooking = true;
  for (int i = 0; i < 4 && i < HeapStreamSize(out); ++i) {
    const char c = static_cast<char>(cipher[i]);
    hexLooking &= (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  // strchr also matches the terminating zero of its list, so a zero byte has to be ruled out
  // separately.
  const bool blankFirst = HeapStreamSize(out) > 0 && std::strchr(" \t\r\n", cipher[0]) && cipher[0] != 0;
  StreamRead(r, &n, back.data());
  if (!hexLooking && !blankFirst && (static_cast<size_t>(n) != size || std::memcmp(back.data(), data, size) != 0)) {
    std::abort();
  }
  ObjectRelease(r);
  ObjectRelease(w);
  ObjectRelease(out);
  return 0;
}
