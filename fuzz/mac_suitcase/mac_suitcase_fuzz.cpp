// Fuzzes the suitcase readers.  The first byte picks the reader: 0 a
// MacBinary suitcase (its families, the member list, every family's
// metrics and strikes applied to a small font), 1 one 'FOND' resource, 2
// one 'NFNT' resource; the rest is the input.  Nothing may read outside
// the input; every answer stays within its promises.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/engine/files/suitcase.h"
#include "kip/engine/font/font.h"
#include "kip/engine/truetype/streams.h"

namespace {
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// A suitcase without resources, for a family read on its own.
class NoResources : public eng::CMacSuit {
 public:
  int CountResources(uint32_t) override { return 0; }
  int GetIndResource(uint32_t, int, std::vector<uint8_t>*, int16_t*) override { return -2; }
  int GetResourceInfo(uint32_t, int, std::string*, uint16_t*) override { return -2; }
  int GetResource(uint32_t, int, std::vector<uint8_t>*) override { return -2; }
  int FindPrinterFontFile(const std::string&) override { return 1; }
};

void CheckStrike(const uint8_t* data, size_t size) {
  eng::CMacNFNT strike(data, size);
  Check(strike.status == 0 || strike.Count() == 0);
  for (int c = -1; c < 256; ++c) {
    const eng::CMacNFNTGlyph* g = strike.GetGlyph(c);
    if (g == nullptr) continue;
    Check(g->code == c);
    Check(g->bits.size() == size_t(g->RowBytes()) * size_t(g->bits.empty() ? 0 : g->Height()));
    Check(g->RowBytes() % 4 == 0);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 3;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (mode == 1) {
    NoResources suit;
    eng::CMacFOND family(&suit, -1, bytes.data(), bytes.size());
    Check(family.status == 0 || family.status == -2);
    Check(family.GetName().size() <= 255);
    if (const eng::CFONDStyleTable* styles = family.GetStyleTable()) {
      Check(styles->names.size() <= 48);
      for (const auto& n : styles->names) Check(n.name.size() <= 255);
    }
    return 0;
  }
  if (mode == 2) {
    CheckStrike(bytes.data(), bytes.size());
    return 0;
  }
  eng::TTF_FILE_RAM in(bytes.empty() ? nullptr : bytes.data(), static_cast<int64_t>(bytes.size()));
  eng::CWinSuitcase suit(&in);
  if (suit.status != 0) {
    Check(suit.CountFamilies() == 0);
    return 0;
  }
  const int built = suit.BuildMemberList();
  Check(built == (suit.CountFamilies() == 0 ? -1 : 0));
  Check(suit.GetMember(-1) == nullptr && suit.GetMember(suit.CountMembers()) == nullptr);
  eng::FONT font(1, nullptr);
  for (int f = 0; f < suit.CountFamilies(); ++f) {
    const eng::CMacFOND* family = suit.GetFamily(f);
    Check(family != nullptr);
    Check(suit.ApplyFamilyToFont(family, &font, 0, -1, 0xAB) == 0);
    for (int a = 0; a < family->CountAssociations(); ++a) {
      const eng::CFONDAssocItem* item = family->GetAssociation(a);
      if (!item->fNFNT.empty()) CheckStrike(item->fNFNT.data(), item->fNFNT.size());
    }
    Check(eng::ImportFamilyBitmaps(&suit, &font, family->GetID(), 0) == 0);
  }
  return 0;
}
