// Fuzzes the sfnt container: the input is a font file or a collection,
// every table kept as raw bytes (the table classes have their own target).
// Every member (up to four) is read with its tables; a font whose directory
// was read is written back to memory, and the written font must read again
// without error, keep every table's bytes (the checksum adjustment of 'head'
// aside) and sum to 0xB1B0AFBA.  The same bytes read from a file through
// the buffered stream must give the same font as read from memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kip/engine/truetype/ttf.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool SameTable(const eng::TTF_TABLE* a, const eng::TTF_TABLE* b) {
  const uint32_t n = a->loaded ? a->rawLength : 0;
  if (b->rawLength != n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const bool adjustment = a->tag == eng::TTTag("head") && i >= 8 && i < 12;
    if (!adjustment && a->rawData[i] != b->rawData[i]) return false;
  }
  return true;
}

// The font at offset read from memory and from a file holding the same
// bytes: same error, same tables, same bytes.
void SameFromFile(eng::TTF_FILE* in, const std::vector<uint8_t>& bytes, uint32_t offset) {
  const int fd = ::memfd_create("kip_sfnt_fuzz", MFD_CLOEXEC);
  if (fd < 0) return;
  if (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
    eng::TTF_FILE_BUFFERED file(fd, O_RDONLY);
    eng::TTF a(eng::TTF::kLoadRawTables), b(eng::TTF::kLoadRawTables);
    a.fontOffset = b.fontOffset = offset;
    a.ReadFrom(in);
    b.ReadFrom(&file);
    Check(a.errorCode == b.errorCode && a.status == b.status && a.childCount == b.childCount);
    for (int32_t i = 0; i < a.childCount; ++i) {
      const eng::TTF_TABLE* t = a.Table(i);
      const eng::TTF_TABLE* u = b.Table(i);
      Check(t->tag == u->tag && t->loaded == u->loaded && t->rawLength == u->rawLength);
      Check(t->rawLength == 0 || std::memcmp(t->rawData, u->rawData, t->rawLength) == 0);
    }
  }
  ::close(fd);
}

void RoundTrip(eng::TTF_FILE* in, uint32_t offset) {
  eng::TTF font(eng::TTF::kLoadRawTables);
  font.fontOffset = offset;
  font.ReadFrom(in);
  if (font.status != eng::kTTRead) return;  // not a font

  eng::TTF_FILE_RAM out;
  font.WriteTo(&out);
  Check(font.errorCode == eng::kTTNoError);
  Check(out.Size() % 4 == 0);
  if (font.head() != nullptr && font.head()->length >= 12) {
    uint32_t sum = 0;
    const auto* p = static_cast<const uint8_t*>(out.Data());
    for (int64_t i = 0; i < out.Size(); i += 4)
      sum += (uint32_t{p[i]} << 24) | (uint32_t{p[i + 1]} << 16) | (uint32_t{p[i + 2]} << 8) | p[i + 3];
    Check(sum == 0xB1B0AFBAu);
  }

  eng::TTF again(eng::TTF::kLoadRawTables);
  Check(again.ReadFrom(&out) == 1);
  Check(again.childCount == font.childCount);
  for (int32_t i = 0; i < font.childCount; ++i) {
    const eng::TTF_TABLE* t = font.Table(i);
    const eng::TTF_TABLE* u = nullptr;
    for (int32_t k = 0; k < again.childCount && u == nullptr; ++k)
      if (again.Table(k)->tag == t->tag) u = again.Table(k);
    Check(u != nullptr && SameTable(t, u));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  eng::TTF_FILE_RAM in(copy.empty() ? nullptr : copy.data(), static_cast<int64_t>(copy.size()));
  if (!in.Good()) return 0;
  uint32_t offsets[4];
  const int32_t members = eng::ReadCollectionOffsets(&in, offsets, 4);
  if (members == 0) {
    RoundTrip(&in, 0);
    SameFromFile(&in, copy, 0);
  } else {
    SameFromFile(&in, copy, offsets[0]);
    for (int32_t m = 0; m < members && m < 4; ++m) RoundTrip(&in, offsets[m]);
  }
  return 0;
}
