// 'head', 'hhea', 'maxp' and 'hmtx'.
#include "kip/otf/header_tables.h"

#include "engine_codec.h"
#include "kip/engine/truetype/streams.h"
#include "kip/otf/open_type_font.h"

namespace otf {

// Carries the head, hhea, maxp and hmtx tables between font streams and typed fields. The first
// three hold an engine table object: Read decodes the checked body in a temporary object and
// copies its fields, while Write has the held object encoded into memory and sends those bytes
// through WriteBody. The encoding helper drops the output pointer, because the memory stream
// behind it ends with the call. hmtx is decoded by hand and needs the counts that FontInfo gives,
// so those must be known first.
bool EngineEncode(eng::TTF_TABLE& table, std::vector<uint8_t>* bytes) {
  eng::TTF_FILE_RAM ram;
  table.status = eng::kTTModified;
  table.errorCode = eng::kTTNoError;
  table.WriteTo(&ram);
  table.output = nullptr;
  if (table.errorCode != eng::kTTNoError || ram.state < 0) return false;
  const auto* data = static_cast<const uint8_t*>(ram.Data());
  bytes->assign(data, data + ram.Size());
  return true;
}

// The memory stream is local, so input is cleared before returning. A ReadFrom that returns 0
// without an error is reported as a short transfer, as is an empty vector, so kTTNoError means
// that something was read.
int32_t EngineRead(const std::vector<uint8_t>& bytes, eng::TTF_TABLE* table) {
  if (bytes.empty()) return eng::kTTShortTransfer;
  eng::TTF_FILE_RAM ram(const_cast<uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()));
  table->SetEntry(static_cast<uint32_t>(bytes.size()), 0, 0);
  table->loaded = false;
  table->errorCode = eng::kTTNoError;
  const int32_t read = table->ReadFrom(&ram);
  table->input = nullptr;
  if (table->errorCode == eng::kTTNoError && read == 0) return eng::kTTShortTransfer;
  return table->errorCode;
}

namespace {

// The engine's head table stamps its modified date from its clock when it
// writes; this clock hands it the date the record holds.
thread_local int64_t tHeldModified = 0;
// The clock takes no arguments, so HEADTable::Write passes the date through the thread-local just
// before encoding. The offset is taken off because the held date counts from the Mac epoch.
int64_t HeldModifiedClock() { return tHeldModified - eng::kMacEpochOffset; }

constexpr uint32_t kHeadBytes = 54;

}  // namespace

// ---------------------------------------------------------------------------
// head

HEADTable::HEADTable() : FontTable(TagOf("head")), table_(std::make_unique<eng::headTABLE>(nullptr, 0, 0, 0)) {
  eng::headFields& f = fields();
  f = eng::headFields{};
  f.fontRevision = 0x00010000;
  f.unitsPerEm = 0;
  // An inverted, empty box: merging a first box by minimum and maximum replaces all four values.
  f.xMin = f.yMin = 32767;
  f.xMax = f.yMax = -32768;
  f.lowestRecPPEM = 3;
}

HEADTable::~HEADTable() = default;

void HEADTable::SetBoundingBox(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax) {
  eng::headFields& f = fields();
  f.xMin = xMin;
  f.yMin = yMin;
  f.xMax = xMax;
  f.yMax = yMax;
}

// The directory checksum counts checkSumAdjustment as zero, so that word is taken off the computed
// sum: with an entry of 100 and an adjustment of 7 the sum is 107, and 107 - 7 matches. While no
// adjustment is held, the word is fetched from byte 8 of the table. The position is then restored
// for the ReadBody that follows.
bool HEADTable::VerifyChecksum(IOStream& stream, uint32_t computed) {
  uint32_t adjustment = fields().checkSumAdjustment;
  if (adjustment == 0 && Length() >= 12) {
    const int64_t position = stream.Tell();
    if (!stream.Seek(int64_t{Offset()} + 8) || !stream.ReadU32(adjustment)) adjustment = 0;
    stream.Seek(position);
  }
  return Checksum() == computed - adjustment;
}

bool HEADTable::Read(IOStream& stream) {
  if (Length() < kHeadBytes) return false;
  std::vector<uint8_t> bytes;
  if (!FontTable::Read(stream) || !ReadBody(stream, &bytes)) return false;
  eng::headTABLE decoded(nullptr, 0, 0, 0);
  if (!EngineDecode(bytes, &decoded)) return false;
  fields() = decoded;
  return true;
}

// The adjustment and the date are saved around the encoding and put back even when it fails, so
// writing leaves the held fields as they were. The adjustment then goes into bytes 8 to 11, high
// byte first: i = 0 shifts by 24, i = 3 by 0.
bool HEADTable::Write(IOStream& stream) {
  const uint32_t adjustment = fields().checkSumAdjustment;
  const int64_t modified = fields().modified;
  tHeldModified = modified;
  table_->clock = HeldModifiedClock;
  std::vector<uint8_t> bytes;
  const bool built = EngineEncode(*table_, &bytes);
  fields().checkSumAdjustment = adjustment;
  fields().modified = modified;
  if (!built || bytes.size() < kHeadBytes) return false;
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(adjustment >> (24 - 8 * i));
  return WriteBody(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Runs after the table is written, since it patches the stream in place. If fileChecksum was
// summed with that word zero, the file then sums to magic: 4 summed and 10 wanted gives 6.
// Wrapping is harmless, as the sums are modulo 2^32.
bool HEADTable::SetCheckSumAdjustment(IOStream& stream, uint32_t fileChecksum, uint32_t magic) {
  fields().checkSumAdjustment = magic - fileChecksum;
  const int64_t position = stream.Tell();
  const bool ok = stream.Seek(int64_t{Offset()} + 8) && stream.WriteU32(fields().checkSumAdjustment);
  stream.Seek(position);
  return ok;
}

// ---------------------------------------------------------------------------
// hhea

HHEATable::HHEATable() : FontTable(TagOf("hhea")), table_(std::make_unique<eng::hheaTABLE>(nullptr, 0, 0, 0)) {
  fields() = eng::hheaFields{};
  // The largest 16-bit value, so that a first bearing merged by minimum replaces it.
  fields().minLeftSideBearing = 32767;
  fields().minRightSideBearing = 32767;
}

HHEATable::~HHEATable() = default;

bool HHEATable::Read(IOStream& stream) {
  std::vector<uint8_t> bytes;
  if (!FontTable::Read(stream) || !ReadBody(stream, &bytes)) return false;
  eng::hheaTABLE decoded(nullptr, 0, 0, 0);
  if (!EngineDecode(bytes, &decoded)) return false;
  fields() = decoded;
  return true;
}

bool HHEATable::Write(IOStream& stream) {
  std::vector<uint8_t> bytes;
  if (!EngineEncode(*table_, &bytes)) return false;
  return WriteBody(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// ---------------------------------------------------------------------------
// maxp

MAXPTable::MAXPTable() : FontTable(TagOf("maxp")), table_(std::make_unique<eng::maxpTABLE>(nullptr, 0, 0, 0)) {
  fields() = eng::maxpFields{};
  // Version 0.5, the short form that holds the glyph count alone.
  fields().version = 0x00005000;
}

MAXPTable::~MAXPTable() = default;

bool MAXPTable::Read(IOStream& stream) {
  std::vector<uint8_t> bytes;
  if (!FontTable::Read(stream) || !ReadBody(stream, &bytes)) return false;
  eng::maxpTABLE decoded(nullptr, 0, 0, 0);
  const bool ok = EngineDecode(bytes, &decoded);
  decoded.ClearChildren();  // the glyph objects a font would keep
  if (!ok) return false;
  fields() = decoded;
  return true;
}

bool MAXPTable::Write(IOStream& stream) {
  std::vector<uint8_t> bytes;
  if (!EngineEncode(*table_, &bytes)) return false;
  return WriteBody(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// ---------------------------------------------------------------------------
// hmtx

void HMTXTable::SetMetric(uint32_t index, uint16_t advanceWidth, int16_t leftSideBearing) {
  if (index < metrics_.size()) metrics_[index] = {advanceWidth, leftSideBearing};
}

// The split between full metrics and bare bearings comes from FontInfo, not from the table: 5
// glyphs with 3 full metrics need 3 * 4 + 2 * 2 = 16 bytes. Bytes beyond that are ignored. The
// members change after everything has decoded, so a failure keeps the old metrics.
bool HMTXTable::Read(IOStream& stream) {
  const FontInfo& info = FontInfo::Instance();
  const uint32_t longCount = info.NumberOfHMetrics();
  const uint32_t glyphs = info.NumGlyphs();
  const uint32_t extraCount = glyphs > longCount ? glyphs - longCount : 0;
  std::vector<uint8_t> bytes;
  if (!FontTable::Read(stream) || !ReadBody(stream, &bytes)) return false;
  eng::BytesIn in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!in.Has(uint64_t{longCount} * 4 + uint64_t{extraCount} * 2)) return false;
  std::vector<LongMetric> metrics(longCount);
  for (LongMetric& m : metrics) {
    m.advanceWidth = in.U16();
    m.leftSideBearing = in.I16();
  }
  std::vector<int16_t> extra(extraCount);
  for (int16_t& b : extra) b = in.I16();
  if (!in.ok) return false;
  metrics_ = std::move(metrics);
  extra_ = std::move(extra);
  return true;
}

bool HMTXTable::Write(IOStream& stream) {
  const uint32_t glyphs = FontInfo::Instance().NumGlyphs();
  eng::BytesOut out;
  uint32_t entries = 0;
  for (const LongMetric& m : metrics_) {
    out.U16(m.advanceWidth);
    out.U16(static_cast<uint16_t>(m.leftSideBearing));
    ++entries;
  }
  // One bearing for each glyph past the full metrics, zero where none is held: 5 glyphs, 3 metrics
  // and 1 extra bearing write that one and then a 0.
  for (size_t i = 0; entries < glyphs; ++entries, ++i) out.U16(i < extra_.size() ? static_cast<uint16_t>(extra_[i]) : 0);
  if (out.failed()) return false;
  return WriteBody(stream, out.data(), out.size());
}

}  // namespace otf
