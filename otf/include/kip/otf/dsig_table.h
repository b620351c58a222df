// The 'DSIG' table: signatures, each a block of bytes (for font signing a
// DER-encoded PKCS#7 signed-data object) behind a directory record.
//
// Reading bounds every record and block by the table: a count, offset or
// byte count past its end fails the read.  Offsets are laid out afresh
// when writing: the first block follows the records, each next block the
// one before.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/otf/font_table.h"

namespace otf {

struct SignatureRecord {
  uint32_t format = 1;
  uint32_t length = 0;  // the whole block: 8 + the signature's bytes
  uint32_t offset = 0;  // from the start of the table
};

class DSIGTable : public FontTable {
 public:
  DSIGTable() : FontTable(TagOf("DSIG")) {}
  explicit DSIGTable(uint32_t tag) : DSIGTable() { (void)tag; }

  bool Read(IOStream& stream) override;
  bool Write(IOStream& stream) override;

  // Appends a signature of format 1; nothing for null bytes or no bytes.
  void AddSignature(const uint8_t* bytes, uint32_t count);

  uint32_t TableVersion() const { return version_; }
  uint16_t Flags() const { return flags_; }
  uint16_t NumSignatures() const { return static_cast<uint16_t>(records_.size()); }
  const std::vector<SignatureRecord>& Records() const { return records_; }
  const std::vector<std::vector<uint8_t>>& Blocks() const { return blocks_; }

 private:
  uint32_t version_ = 1;
  uint16_t flags_ = 0;
  std::vector<SignatureRecord> records_;
  std::vector<std::vector<uint8_t>> blocks_;
};

}  // namespace otf
