/*
 * Reads an sfnt font file into table objects and writes them back as a new file. The directory
 * gives each table's tag and place; the factory makes a parsed type for a tag that is enabled and
 * has a creator, and a DefaultTable otherwise. Since Read looks at the selection while creating
 * tables, EnableTable has to come before it. Write lays the whole file out in memory, fills in the
 * directory and the file checksum, and sends it to the stream in one piece.
 */
#include "kip/epar/font.h"

#include <algorithm>
#include <vector>

#include "kip/epar/epar_table.h"
#include "kip/epar/head_table.h"

namespace epar {

// --- TableSelection and TableFactory -----------------------------------

void TableSelection::Enable(uint32_t tag) {
  if (!IsEnabled(tag)) tags_.push_back(tag);
}

bool TableSelection::Disable(uint32_t tag) {
  auto it = std::find(tags_.begin(), tags_.end(), tag);
  if (it == tags_.end()) return false;
  tags_.erase(it);
  return true;
}

bool TableSelection::IsEnabled(uint32_t tag) const {
  return std::find(tags_.begin(), tags_.end(), tag) != tags_.end();
}

TableFactory* TableFactory::Instance() {
  // Made once, during the first use, and never destroyed.
  static TableFactory* const factory = [] {
    auto* f = new TableFactory;
    // The static pointer is not counted by itself; this reference keeps a passing SmartPtr from
    // freeing the factory.
    f->AddRef();
    f->Register(kTagEPAR, [] { return SmartPtr<FontTable>(EPARTable::Create()); });
    f->Register(kTagHead, [] { return SmartPtr<FontTable>(HEADTable::Create()); });
    return f;
  }();
  return factory;
}

// A second creator for a tag replaces the first.
bool TableFactory::Register(uint32_t tag, Creator creator) {
  if (creator == nullptr) return false;
  creators_[tag] = creator;
  return true;
}

SmartPtr<FontTable> TableFactory::CreateTable(uint32_t tag, const TableSelection& selection) const {
  if (selection.IsEnabled(tag)) {
    auto it = creators_.find(tag);
    if (it != creators_.end()) {
      SmartPtr<FontTable> table = it->second();
      if (table) return table;
    }
  }
  return SmartPtr<FontTable>(DefaultTable::Create(tag));
}

// --- Font -----------------------------------------------------------------

SmartPtr<Font> Font::Create() { return SmartPtr<Font>(new Font); }

// A tag without a creator is ignored, and its table stays a DefaultTable.
void Font::EnableTable(uint32_t tag) {
  if (TableFactory::Instance()->HasCreator(tag)) selection_.Enable(tag);
}

SmartPtr<FontTable> Font::GetTable(uint32_t tag) const {
  auto it = tables_.find(tag);
  return it == tables_.end() ? nullptr : it->second;
}

void Font::SetTable(const SmartPtr<FontTable>& table) {
  if (table) tables_[table->Tag()] = table;
}

bool Font::RemoveTable(uint32_t tag) { return tables_.erase(tag) != 0; }

// entrySelector is the exponent of the largest power of two within n, searchRange is 16 times that
// power and rangeShift is what remains of 16 * n. For 12 tables: 3, 128 and 192 - 128 = 64; for
// none, all are 0.
Font::SearchFields Font::SearchFieldsFor(uint16_t n) {
  uint16_t entrySelector = 0;
  while (n >> (entrySelector + 1) != 0) ++entrySelector;
  const uint32_t searchRange = n == 0 ? 0 : 16u << entrySelector;
  return {static_cast<uint16_t>(searchRange), entrySelector,
          static_cast<uint16_t>(16u * n - searchRange)};
}

bool Font::Read(IOStream* stream) {
  if (stream == nullptr || !stream->Seek(0)) return false;
  uint32_t version = 0;
  uint16_t count = 0;
  if (!stream->ReadU32(&version) || !stream->ReadU16(&count) || count == 0) return false;
  if (version != kTrueType && version != kOpenType && version != kAppleTrueType) return false;
  sfntVersion_ = version;
  const int64_t size = stream->Size();
  if (size <= 0 || 12 + 16ll * count > size) return false;

  // The directory is read in one piece, then every entry is checked against
  // the stream before anything is read from it.
  std::vector<uint8_t> directory(16u * count);
  if (!stream->Seek(12) || stream->Read(directory.data(), directory.size()) != directory.size()) return false;
  auto u32 = [&](size_t at) {
    return (uint32_t{directory[at]} << 24) | (uint32_t{directory[at + 1]} << 16) |
           (uint32_t{directory[at + 2]} << 8) | directory[at + 3];
  };
  const TableFactory* factory = TableFactory::Instance();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t tag = u32(16 * i), checksum = u32(16 * i + 4);
    const uint32_t offset = u32(16 * i + 8), length = u32(16 * i + 12);
    // Added in 64 bits, so an offset and length whose 32-bit sum would wrap are still refused.
    if (uint64_t{offset} + length > static_cast<uint64_t>(size)) return false;
    SmartPtr<FontTable> table = factory->CreateTable(tag, selection_);
    table->SetEntry(checksum, offset, length);
    tables_[tag] = table;
  }
  // Tables are read only after every entry has passed. For a tag listed twice, the later entry has
  // replaced the earlier.
  for (auto& [tag, table] : tables_)
    if (!table->Read(stream)) return false;
  return true;
}

bool Font::Write(IOStream* stream) {
  if (stream == nullptr) return false;
  // tables_ keeps its own reference, so the raw pointer stays valid after the temporary SmartPtr
  // is gone.
  auto* head = dynamic_cast<HEADTable*>(GetTable(kTagHead).Get());
  if (head == nullptr || tables_.size() > 0xFFFF) return false;
  // The file checksum is defined with this field at zero, so it is cleared before the tables are
  // written and set at the end.
  head->ClearCheckSumAdjustment();

  SmartPtr<IOMStream> out = IOMStream::CreateEmpty();
  const auto n = static_cast<uint16_t>(tables_.size());
  const SearchFields search = SearchFieldsFor(n);
  // The zeros hold the directory's place, 16 bytes per table, because the offsets are known only
  // as the tables are written.
  bool ok = out->WriteU32(sfntVersion_) && out->WriteU16(n) && out->WriteU16(search.searchRange) &&
            out->WriteU16(search.entrySelector) && out->WriteU16(search.rangeShift) &&
            out->WriteZeros(16u * n);
  for (auto it = tables_.begin(); ok && it != tables_.end(); ++it) {
    it->second->SetOffset(static_cast<uint32_t>(out->Tell()));
    ok = it->second->Write(out.Get());
  }
  ok = ok && out->Seek(12);
  for (auto it = tables_.begin(); ok && it != tables_.end(); ++it) {
    const FontTable& t = *it->second;
    ok = out->WriteU32(t.Tag()) && out->WriteU32(t.Checksum()) && out->WriteU32(t.Offset()) &&
         out->WriteU32(t.Length());
  }
  if (!ok) return false;
  const uint32_t fileChecksum = FontTable::ChecksumOf(out->Data(), out->DataSize());
  if (!head->SetCheckSumAdjustment(out.Get(), fileChecksum)) return false;
  // The caller's stream is first touched here, so any earlier failure leaves it unchanged.
  return stream->Write(out->Data(), out->DataSize()) == out->DataSize();
}

}  // namespace epar
