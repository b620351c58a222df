/*
 * Converts the 'head' table between its big-endian bytes and its fields, and handles the checksum
 * adjustment stored inside the table itself. Read takes the bytes from LoadBytes, which calls
 * VerifyChecksum before the fields are parsed; Write emits the fields in the same order through
 * WriteBytes. SetCheckSumAdjustment comes after Write, since it patches the field at the offset
 * that WriteBytes recorded.
 */
#include "kip/epar/head_table.h"

#include <algorithm>

#include "bytes.h"

namespace epar {

SmartPtr<HEADTable> HEADTable::Create() { return SmartPtr<HEADTable>(new HEADTable); }

bool HEADTable::VerifyChecksum(IOStream* stream, uint32_t computed) {
  if (checkSumAdjustment_ == 0 && stream != nullptr) {
    const int64_t kept = stream->Tell();
    uint32_t adjustment = 0;
    // The adjustment is the word at byte 8, after version and revision. The directory checksum
    // counts it as zero, so it is subtracted: 0x1020 computed with 0x20 stored compares as 0x1000.
    if (stream->Seek(int64_t{Offset()} + 8) && stream->ReadU32(&adjustment)) checkSumAdjustment_ = adjustment;
    stream->Seek(kept);
  }
  return Checksum() == computed - checkSumAdjustment_;
}

bool HEADTable::Read(IOStream* stream) {
  if (HasEntry() && Length() < kSize) return false;
  std::vector<uint8_t> bytes;
  if (!LoadBytes(stream, &bytes) || bytes.size() < kSize) return false;
  internal::ByteReader in(bytes.data(), bytes.size());
  version_ = in.U32();
  fontRevision_ = in.U32();
  checkSumAdjustment_ = in.U32();
  magicNumber_ = in.U32();
  flags_ = in.U16();
  unitsPerEm_ = in.U16();
  std::copy_n(in.Bytes(8), 8, created_.begin());
  std::copy_n(in.Bytes(8), 8, modified_.begin());
  xMin_ = static_cast<int16_t>(in.U16());
  yMin_ = static_cast<int16_t>(in.U16());
  xMax_ = static_cast<int16_t>(in.U16());
  yMax_ = static_cast<int16_t>(in.U16());
  macStyle_ = in.U16();
  lowestRecPPEM_ = in.U16();
  fontDirectionHint_ = static_cast<int16_t>(in.U16());
  indexToLocFormat_ = static_cast<int16_t>(in.U16());
  glyphDataFormat_ = static_cast<int16_t>(in.U16());
  // The fields above take 54 bytes; what follows kSize is kept so that Write can put it back.
  extra_.assign(bytes.begin() + kSize, bytes.end());
  return in.ok();
}

bool HEADTable::Write(IOStream* stream) {
  using internal::PutU16;
  using internal::PutU32;
  std::vector<uint8_t> out;
  out.reserve(kSize + extra_.size());
  PutU32(out, version_);
  PutU32(out, fontRevision_);
  PutU32(out, checkSumAdjustment_);
  PutU32(out, magicNumber_);
  PutU16(out, flags_);
  PutU16(out, unitsPerEm_);
  out.insert(out.end(), created_.begin(), created_.end());
  out.insert(out.end(), modified_.begin(), modified_.end());
  for (int16_t v : {xMin_, yMin_, xMax_, yMax_}) PutU16(out, static_cast<uint16_t>(v));
  PutU16(out, macStyle_);
  PutU16(out, lowestRecPPEM_);
  for (int16_t v : {fontDirectionHint_, indexToLocFormat_, glyphDataFormat_})
    PutU16(out, static_cast<uint16_t>(v));
  out.insert(out.end(), extra_.begin(), extra_.end());
  return WriteBytes(stream, out.data(), out.size());
}

bool HEADTable::SetCheckSumAdjustment(IOStream* stream, uint32_t fileChecksum) {
  // fileChecksum has to be summed with this field as zero; adding the result then brings the whole
  // file to 0xB1B0AFBA, modulo 2^32.
  checkSumAdjustment_ = 0xB1B0AFBAu - fileChecksum;
  if (stream == nullptr) return false;
  const int64_t kept = stream->Tell();
  const bool ok = stream->Seek(int64_t{Offset()} + 8) && stream->WriteU32(checkSumAdjustment_);
  stream->Seek(kept);
  return ok;
}

}  // namespace epar
