// Fuzzes the BER decoder: walks the input, entering constructed elements and
// reading primitive ones with the reader their tag calls for, then copies
// the input's first element and checks that the copy is exactly the bytes
// the decoder took.  Nothing may be read outside the input (ASan) and every
// failure must be a sign::Error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kip/sign/ber.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Walk(sign::BER_decoder& d) {
  int32_t tag, flags;
  while (d.PeekHeader(&tag, &flags)) {
    if ((flags & sign::kFlagConstructed) != 0) {
      d.Enter();
      Walk(d);
      d.Leave();
      continue;
    }
    if (flags != 0) {
      d.Skip();
      continue;
    }
    switch (tag) {
      case sign::kTagInteger: {
        const int32_t n = d.ReadBigInt(nullptr, 0);
        Check(n >= 1);
        std::vector<uint8_t> value(static_cast<size_t>(n) + 2);
        Check(d.ReadBigInt(value.data(), static_cast<int32_t>(value.size())) == n);
        break;
      }
      case sign::kTagOid: {
        sign::ASN1_Oid oid;
        d.ReadOid(oid);
        Check(oid.Count() >= 2);
        break;
      }
      case sign::kTagBitString: {
        const int32_t bits = d.ReadBits(nullptr, 0);
        Check(bits >= 0);
        // One spare byte: a null buffer would only measure again.
        std::vector<uint8_t> value(static_cast<size_t>((static_cast<int64_t>(bits) + 7) / 8) + 1);
        Check(d.ReadBits(value.data(), static_cast<int32_t>(value.size())) == bits);
        break;
      }
      case sign::kTagUtcTime: {
        sign::UtcTime t;
        d.ReadUtcTime(t);
        Check(t.year >= 1940 && t.year <= 2039);
        break;
      }
      default: {
        const int32_t n = d.ReadOctets(nullptr, 0);
        Check(n >= 0);
        std::vector<uint8_t> value(static_cast<size_t>(n) + 1);
        Check(d.ReadOctets(value.data(), n) == n);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);
  {
    sign::MemoryStream in;
    in.Attach(static_cast<int32_t>(size), copy.data(), true);
    sign::BER_decoder d(&in);
    try {
      Walk(d);
      Check(d.Depth() == 0);
      Check(in.AtEnd());
    } catch (const sign::Error&) {
    }
  }
  {
    sign::MemoryStream in;
    in.Attach(static_cast<int32_t>(size), copy.data(), true);
    sign::BER_decoder d(&in);
    sign::MemoryStream out;
    try {
      const int32_t n = d.CopyElement(&out);
      Check(n == out.Position());
      Check(n == in.Position());
      Check(std::memcmp(out.Data(), copy.data(), static_cast<size_t>(n)) == 0);
    } catch (const sign::Error&) {
    }
  }
  return 0;
}
