// 'DSIG': signature records and blocks.
#include "kip/otf/dsig_table.h"

#include "kip/engine/truetype/table_bytes.h"

namespace otf {

// Holds a font's digital signatures as two parallel vectors, where records_[i] describes
// blocks_[i]. A block comes in through AddSignature or from Read, which decodes into local vectors
// and moves them into the members after the bounds have held, so a failed read leaves the old
// content. Write takes lengths and offsets from the blocks, so the values kept in the records do
// not reach the output.
void DSIGTable::AddSignature(const uint8_t* bytes, uint32_t count) {
  if (bytes == nullptr || count == 0 || count > UINT32_MAX - 8) return;
  records_.push_back({1, count + 8, 0});
  blocks_.emplace_back(bytes, bytes + count);
}

bool DSIGTable::Read(IOStream& stream) {
  std::vector<uint8_t> bytes;
  if (!FontTable::Read(stream) || !ReadBody(stream, &bytes)) return false;
  eng::BytesIn in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  const uint32_t version = in.U32();
  const uint16_t count = in.U16();
  const uint16_t flags = in.U16();
  // Two records need 24 bytes here; without this check the vectors below would be sized by a count
  // the table cannot hold.
  if (!in.ok || !in.Has(uint64_t{count} * 12)) return false;
  std::vector<SignatureRecord> records(count);
  std::vector<std::vector<uint8_t>> blocks(count);
  for (SignatureRecord& r : records) {
    r.format = in.U32();
    r.length = in.U32();
    r.offset = in.U32();
  }
  for (uint16_t i = 0; i < count; ++i) {
    // Each block (reserved words, byte count, bytes) lies inside the table.
    const uint64_t at = records[i].offset;
    const uint32_t size = in.U32(at + 4);
    if (!in.Has(at, 8) || !in.Has(at + 8, size)) return false;
    blocks[i].assign(bytes.begin() + static_cast<ptrdiff_t>(at + 8),
                     bytes.begin() + static_cast<ptrdiff_t>(at + 8 + size));
  }
  if (!in.ok) return false;
  version_ = version;
  flags_ = flags;
  records_ = std::move(records);
  blocks_ = std::move(blocks);
  return true;
}

bool DSIGTable::Write(IOStream& stream) {
  if (records_.size() > 0xFFFF) return false;
  const auto count = static_cast<uint16_t>(records_.size());
  bool ok = stream.WriteU32(version_) && stream.WriteU16(count) && stream.WriteU16(flags_);
  // Place of the next block from the table's start: with two records the first lands at 8 + 24 =
  // 32, and after a 100-byte signature (108 with its 8 leading bytes) the second lands at 140.
  uint64_t offset = 8 + 12ull * count;
  for (size_t i = 0; ok && i < count; ++i) {
    const uint64_t length = 8 + uint64_t{blocks_[i].size()};
    if (offset > UINT32_MAX || length > UINT32_MAX) return false;
    ok = stream.WriteU32(records_[i].format) && stream.WriteU32(static_cast<uint32_t>(length)) &&
         stream.WriteU32(static_cast<uint32_t>(offset));
    offset += length;
  }
  for (size_t i = 0; ok && i < count; ++i) {
    const auto size = static_cast<int64_t>(blocks_[i].size());
    ok = stream.WriteU32(0) && stream.WriteU32(static_cast<uint32_t>(size)) &&
         stream.Write(blocks_[i].data(), size) == size;
  }
  return ok && FontTable::Write(stream);
}

}  // namespace otf
