// Fuzzes Font::Read with 'head' and 'EPAR' interpreted, as the manager
// reads fonts.  A font that reads must write, sum to 0xB1B0AFBA as a whole
// and read again with the same tables.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/epar/font.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

epar::SmartPtr<epar::Font> NewFont() {
  auto font = epar::Font::Create();
  font->EnableTable(epar::kTagHead);
  font->EnableTable(epar::kTagEPAR);
  return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 20) return 0;
  std::vector<uint8_t> copy(data, data + size);
  auto in = epar::IOMStream::CreateAttached(copy.data(), static_cast<uint32_t>(size));
  auto font = NewFont();
  if (!font->Read(in.Get())) return 0;

  auto out = epar::IOMStream::CreateEmpty();
  // Only a font without 'head' may fail to write.
  const bool written = font->Write(out.Get());
  Check(written == static_cast<bool>(font->GetTable(epar::kTagHead)));
  if (!written) return 0;
  Check(out->DataSize() % 4 == 0);
  Check(epar::FontTable::ChecksumOf(out->Data(), out->DataSize()) == 0xB1B0AFBAu);
  auto again = NewFont();
  Check(again->Read(out.Get()));
  Check(again->Tables().size() == font->Tables().size());
  return 0;
}
