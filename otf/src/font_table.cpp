// The table base, the table kept as bytes, and the per-font factory.
#include "kip/otf/font_table.h"

#include <algorithm>

#include "kip/otf/cff_table.h"
#include "kip/otf/cmap_table.h"
#include "kip/otf/dsig_table.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/kern_table.h"
#include "kip/otf/layout_tables.h"
#include "kip/otf/name_table.h"
#include "kip/otf/os2_table.h"
#include "kip/otf/post_table.h"

namespace otf {
namespace {

// Builds and keeps the tables of a font: a factory maps a tag to one owned table object, made from
// kTableCreators or as a plain byte holder. Reading checks the directory entry and checksum in the
// base class and leaves the stream at the table's first byte, where ReadBody takes over. Writing
// runs the other way: the body goes out first, then the base Write derives length, padding and
// checksum from the stream position. The factory in use is per thread, the top of a stack that
// CurrentFactory objects push to and pop from.
template <typename T>
FontTable* Make(uint32_t tag) {
  return new (std::nothrow) T(tag);
}

// The factories of the fonts alive on this thread, innermost last, and the
// thread's own factory for work outside any font.
thread_local std::vector<TableFactory*> tFontFactories;
thread_local std::unique_ptr<TableFactory> tThreadFactory;

}  // namespace

// Create scans these in order and takes the first match that has a creator. If kTableCreatorCount
// exceeded the entries listed, the rest would be zeroed and the null check in Create would pass
// over them.
const TableCreatorEntry kTableCreators[kTableCreatorCount] = {
    {TagOf("cmap"), Make<CMAPTable>}, {TagOf("head"), Make<HEADTable>}, {TagOf("OS/2"), Make<OS2Table>},
    {TagOf("hhea"), Make<HHEATable>}, {TagOf("maxp"), Make<MAXPTable>}, {TagOf("hmtx"), Make<HMTXTable>},
    {TagOf("name"), Make<NAMETable>}, {TagOf("post"), Make<POSTTable>}, {TagOf("CFF "), CFFTable::Create},
    {TagOf("GPOS"), GPOSTable::Create}, {TagOf("kern"), Make<KERNTable>}, {TagOf("DSIG"), Make<DSIGTable>},
    {TagOf("GSUB"), GSUBTable::Create},
};

// Adds the table up as big-endian 32-bit words, modulo 2^32, with the length rounded up to whole
// words: 54 bytes give (54 + 3) / 4 = 14 words, so 2 padding bytes count too. Write must therefore
// pad before it calls this.
uint32_t ComputeChecksum(IOStream& stream, int64_t offset, uint32_t length) {
  uint32_t sum = 0;
  if (auto* ram = dynamic_cast<IORamStream*>(&stream); ram != nullptr && offset >= 0) {
    // In memory: the words straight from the block, as far as it holds them.
    const uint8_t* p = ram->Data();
    const int64_t size = ram->Size();
    const int64_t end = std::min<int64_t>(size, offset + (int64_t{length} + 3) / 4 * 4);
    for (int64_t at = offset; p != nullptr && at + 4 <= end; at += 4)
      sum += (uint32_t{p[at]} << 24) | (uint32_t{p[at + 1]} << 16) | (uint32_t{p[at + 2]} << 8) | p[at + 3];
    return sum;
  }
  const int64_t position = stream.Tell();
  if (stream.Seek(offset)) {
    const uint32_t words = static_cast<uint32_t>((uint64_t{length} + 3) / 4);
    uint8_t block[4096];
    for (uint64_t done = 0; done < words;) {
      const uint64_t want = std::min<uint64_t>(sizeof block / 4, words - done);
      const int64_t got = stream.Read(block, static_cast<int64_t>(want * 4));
      const int64_t whole = got / 4;
      for (int64_t w = 0; w < whole; ++w)
        sum += (uint32_t{block[4 * w]} << 24) | (uint32_t{block[4 * w + 1]} << 16) |
               (uint32_t{block[4 * w + 2]} << 8) | block[4 * w + 3];
      // Stops at a short read, as done would otherwise advance over words that never came.
      if (got < static_cast<int64_t>(want * 4)) break;
      done += want;
    }
  }
  stream.Seek(position);
  return sum;
}

// ---------------------------------------------------------------------------
// FontTable

void FontTable::SetEntry(uint32_t checksum, uint32_t offset, uint32_t length) {
  entry_.checksum = checksum;
  entry_.offset = offset;
  entry_.length = length;
}

bool FontTable::VerifyChecksum(IOStream&, uint32_t computed) { return computed == entry_.checksum; }

// An entry with offset and length both zero counts as unset. The end is computed in 64 bits so
// that it cannot wrap and slip under the stream size. The seek comes before VerifyChecksum, and an
// override must put the position back, because derived Read methods call ReadBody next and it
// reads from wherever the stream stands.
bool FontTable::Read(IOStream& stream) {
  if (entry_.offset == 0 && entry_.length == 0) return false;
  if (uint64_t{entry_.offset} + entry_.length > static_cast<uint64_t>(std::max<int64_t>(stream.Size(), 0)))
    return false;
  const uint32_t sum = ComputeChecksum(stream, entry_.offset, entry_.length);
  if (!stream.Seek(entry_.offset)) return false;
  return VerifyChecksum(stream, sum);
}

// Needs the body already written and the entry's offset set to where it began; the length is what
// lies between. Padding is not part of the length: a 54-byte body gets 4 - 2 = 2 zeros and still
// records 54, while a 56-byte one gets (4 - 0) % 4 = 0.
bool FontTable::Write(IOStream& stream) {
  if (entry_.offset == 0) return false;
  const int64_t end = stream.Tell();
  if (end < entry_.offset || end - entry_.offset > int64_t{UINT32_MAX}) return false;
  entry_.length = static_cast<uint32_t>(end - entry_.offset);
  static const uint8_t kZeros[4] = {};
  const int64_t pad = (4 - entry_.length % 4) % 4;
  if (pad > 0 && stream.Write(kZeros, pad) != pad) return false;
  entry_.checksum = ComputeChecksum(stream, entry_.offset, entry_.length);
  return true;
}

bool FontTable::WriteFeatureText(IOStream&) { return true; }

bool FontTable::ReadBody(IOStream& stream, std::vector<uint8_t>* bytes) {
  try {
    bytes->resize(entry_.length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return stream.Read(bytes->data(), entry_.length) == int64_t{entry_.length};
}

bool FontTable::WriteBody(IOStream& stream, const uint8_t* bytes, uint32_t count) {
  if (count > 0 && stream.Write(bytes, count) != int64_t{count}) return false;
  return FontTable::Write(stream);
}

// ---------------------------------------------------------------------------
// DefaultTable

bool DefaultTable::Read(IOStream& stream) {
  if (!FontTable::Read(stream) || Length() == 0) return false;
  return ReadBody(stream, &bytes_);
}

bool DefaultTable::Write(IOStream& stream) {
  if (Length() == 0 && bytes_.empty()) return false;
  if (bytes_.empty()) return false;
  return WriteBody(stream, bytes_.data(), static_cast<uint32_t>(bytes_.size()));
}

bool DefaultTable::SetData(const void* bytes, uint32_t count) {
  if (bytes == nullptr || count == 0) return false;
  const auto* p = static_cast<const uint8_t*>(bytes);
  bytes_.assign(p, p + count);
  return true;
}

// ---------------------------------------------------------------------------
// TableFactory

TableFactory::~TableFactory() { std::erase(tFontFactories, this); }

TableFactory& TableFactory::Instance() {
  if (!tFontFactories.empty()) return *tFontFactories.back();
  if (!tThreadFactory) tThreadFactory = std::make_unique<TableFactory>();
  return *tThreadFactory;
}

CurrentFactory::CurrentFactory(TableFactory& factory) : factory_(&factory) { tFontFactories.push_back(factory_); }

// Removes the innermost entry for this factory, which need not be the last one, so guards may end
// out of order: from {A, B, A} a guard on A leaves {A, B}. The base() of the next reverse position
// is the forward iterator to the element found.
CurrentFactory::~CurrentFactory() {
  const auto it = std::find(tFontFactories.rbegin(), tFontFactories.rend(), factory_);
  if (it != tFontFactories.rend()) tFontFactories.erase(std::next(it).base());
}

// One table per tag: an existing one is returned whatever raw says. The factory owns the result,
// and a tag without a creator gives null unless raw is set.
FontTable* TableFactory::Create(uint32_t tag, bool raw) {
  if (auto it = tables_.find(tag); it != tables_.end()) return it->second.get();
  FontTable* table = nullptr;
  if (raw) {
    table = new (std::nothrow) DefaultTable(tag);
  } else {
    for (const TableCreatorEntry& e : kTableCreators)
      if (e.tag == tag && e.create != nullptr) {
        table = e.create(tag);
        break;
      }
  }
  if (table == nullptr) return nullptr;
  try {
    tables_.emplace(tag, std::unique_ptr<FontTable>(table));
  } catch (const std::bad_alloc&) {
    delete table;
    return nullptr;
  }
  return table;
}

FontTable* TableFactory::Find(uint32_t tag, bool create) {
  if (auto it = tables_.find(tag); it != tables_.end()) return it->second.get();
  return create ? Create(tag, false) : nullptr;
}

void TableFactory::Tags(std::vector<uint32_t>& tags) const {
  tags.clear();
  for (const auto& [tag, table] : tables_) tags.push_back(tag);
}

// Ownership passes to the caller, and a later Find with create set builds a new table.
std::unique_ptr<FontTable> TableFactory::Remove(uint32_t tag) {
  auto it = tables_.find(tag);
  if (it == tables_.end()) return nullptr;
  std::unique_ptr<FontTable> table = std::move(it->second);
  tables_.erase(it);
  return table;
}

// A table already held under the same tag is destroyed here, so pointers to it from Create or Find
// end with this call.
FontTable* TableFactory::Insert(std::unique_ptr<FontTable> table) {
  if (!table) return nullptr;
  FontTable* raw = table.get();
  tables_[raw->Tag()] = std::move(table);
  return raw;
}

}  // namespace otf
