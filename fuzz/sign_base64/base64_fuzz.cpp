// Fuzzes the base64 streams: the input is read as 8-bit text and as UTF-16
// text to its end (a read past the end must throw 257), and a BER decoder
// walks what the text decodes to.  Nothing may be read outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/sign/ber.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

template <typename Stream>
void Drain(const std::vector<uint8_t>& text, size_t maxBytes) {
  std::vector<uint8_t> copy(text);
  sign::MemoryStream source;
  source.Attach(static_cast<int32_t>(copy.size()), copy.data(), true);
  Stream s(&source);
  size_t got = 0;
  while (!s.AtEnd()) {
    uint8_t byte;
    s.Read(&byte, 1);
    ++got;
    Check(got <= maxBytes);
  }
  bool threw = false;
  try {
    uint8_t byte;
    s.Read(&byte, 1);
  } catch (const sign::Error& e) {
    threw = e.code() == sign::kErrStreamShort;
  }
  Check(threw);
}

void WalkAll(sign::BER_decoder& d) {
  int32_t tag, flags;
  while (d.PeekHeader(&tag, &flags)) {
    if ((flags & sign::kFlagConstructed) != 0) {
      d.Enter();
      WalkAll(d);
      d.Leave();
    } else {
      d.Skip();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::vector<uint8_t> text(data, data + size);
  Drain<sign::Base64InStream>(text, size * 3 / 4 + 3);
  Drain<sign::UniBase64InStream>(text, size * 3 / 8 + 3);
  std::vector<uint8_t> copy(text);
  sign::MemoryStream source;
  source.Attach(static_cast<int32_t>(copy.size()), copy.data(), true);
  sign::Base64InStream b(&source);
  sign::BER_decoder d(&b);
  try {
    WalkAll(d);
  } catch (const sign::Error&) {
  }
  return 0;
}
