// Reads arbitrary bytes through the segmented font reader and the
// hexadecimal reader, and writes them through the hexadecimal writers and
// back.  Bad input may only raise the short-input failure (-201); what is
// written as hexadecimal must read back unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/stream.h"
#include "support/heap_input.h"

namespace {

using namespace kip;

using fuzzing::HeapWith;

// Reads to the end in chunks; answers the bytes read.
std::string Drain(Obj s, int32_t chunk) {
  std::string out;
  std::vector<char> buffer(static_cast<size_t>(chunk));
  for (int guard = 0; guard < (1 << 22); ++guard) {
    int32_t n = chunk;
    const bool end = StreamRead(s, &n, buffer.data());
    if (n < 0 || n > chunk) std::abort();
    out.append(buffer.data(), static_cast<size_t>(n));
    if (end || n == 0) break;
  }
  return out;
}

void ExpectOnlyShortInput(const std::function<void()>& body) {
  const CaughtFailure f = CatchFailure(body);
  if (f.failed && f.code != kFailShortInput) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallStreamClasses();
  if (size < 2 || size > (1u << 20)) return 0;
  FailFrame frame;
  const uint8_t mode = data[0];
  const int32_t chunk = 1 + data[1] * 17;
  data += 2;
  size -= 2;

  switch (mode % 4) {
    case 0: {  // a segmented font file
      Obj f = NewFilterOn(kClass_PCFontFilter, HeapWith(data, size));
      ExpectOnlyShortInput([&] {
        const std::string out = Drain(f, chunk);
        if (out.size() > size) std::abort();
      });
      ObjectFree(f);
      break;
    }
    case 1: {  // hexadecimal text
      Obj f = NewFilterOn(kClass_HexFilter, HeapWith(data, size));
      ExpectOnlyShortInput([&] {
        if (Drain(f, chunk).size() > size / 2) std::abort();
      });
      ObjectFree(f);
      break;
    }
    case 2: {  // hexadecimal lines written and read back
      Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
      Obj w = NewFilterOn(kClass_HexWrite, heap);
      Send<sel::CountBytes_t>(w, mode >> 2);
      for (size_t at = 0; at < size; at += static_cast<size_t>(chunk)) {
        int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(chunk), size - at));
        const int32_t asked = n;
        StreamWrite(w, &n, data + at);
        if (n != asked) std::abort();
      }
      ObjectFree(w);
      Send<sel::MStreamSetPosition_t>(heap, 0);
      Obj r = NewFilterOn(kClass_HexFilter, heap);
      ObjectRelease(heap);
      const std::string back = Drain(r, chunk);
      if (back.size() != size || (size && std::memcmp(back.data(), data, size) != 0)) std::abort();
      ObjectFree(r);
      break;
    }
    case 3: {  // a segmented file written as hexadecimal text, read through both
      Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
      Obj w = NewFilterOn(kClass_HexFilter, heap);
      int32_t n = static_cast<int32_t>(size);
      StreamWrite(w, &n, data);
      ObjectFree(w);
      Send<sel::MStreamSetPosition_t>(heap, 0);
      Obj hex = NewFilterOn(kClass_HexFilter, heap);
      ObjectRelease(heap);
      Obj f = NewFilterOn(kClass_PCFontFilter, hex);
      ExpectOnlyShortInput([&] { Drain(f, chunk); });
      ObjectFree(f);
      break;
    }
  }
  return 0;
}
