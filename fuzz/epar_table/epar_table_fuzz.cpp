// Fuzzes the 'EPAR' table reader as an ".epar" file is read: the whole input
// is one table.  A table that reads must write back and read again to the
// same document, and its XML export must not fail.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/epar/epar_table.h"
#include "kip/epar/xml.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool SameTexts(const epar::StringMap& a, const epar::StringMap& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !i->second->Equals(j->second) || i->second->Length() != j->second->Length())
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 20) return 0;
  std::vector<uint8_t> copy(data, data + size);
  auto in = epar::IOMStream::CreateAttached(copy.data(), static_cast<uint32_t>(size));
  auto table = epar::EPARTable::Create();
  if (!table->Read(in.Get())) return 0;
  epar::SmartPtr<epar::Document> document = table->GetDocument();

  std::vector<uint8_t> bytes;
  Check(epar::EPARTable::Encode(document.Get(), &bytes));
  epar::SmartPtr<epar::Document> again = epar::EPARTable::Decode(bytes.data(), bytes.size());
  Check(again && again->CountAllSections() == document->CountAllSections());
  for (uint16_t group : {epar::kPermissions, epar::kInformations, epar::kRecommendations}) {
    const auto* a = document->GroupSections(group);
    const auto* b = again->GroupSections(group);
    Check((a == nullptr) == (b == nullptr));
    if (a == nullptr) continue;
    Check(a->size() == b->size());
    for (size_t i = 0; i < a->size(); ++i) {
      const epar::Section& x = *(*a)[i];
      const epar::Section& y = *(*b)[i];
      Check(x.Key() == y.Key() && x.GetValue() == y.GetValue() && x.GetNumber() == y.GetNumber());
      Check(SameTexts(x.Strings(), y.Strings()));
    }
  }

  auto xml = epar::IOMStream::CreateEmpty();
  epar::EPARXMLExporter::Create()->Export(document, epar::XMLFilter::Create(epar::SmartPtr<epar::IOStream>(xml)));
  Check(xml->DataSize() > 0);
  return 0;
}
