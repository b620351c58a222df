// The sfnt container over eng::TTF, and the look-ups across tables.
#include "kip/otf/open_type_font.h"

#include <algorithm>
#include <new>

#include "kip/engine/memory.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/progress.h"

namespace otf {
namespace {

// Built byte by byte, so the result does not depend on the machine's byte order: 00 01 00 00 gives
// 0x00010000.
uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Read goes through this list in order, so the order is part of the logic. Besides hmtx, post also
// depends on it: its Read compares its glyph count with the one in maxp.
constexpr uint32_t kRequiredTags[] = {TagOf("maxp"), TagOf("head"), TagOf("hhea"), TagOf("hmtx"), TagOf("OS/2"),
                                      TagOf("name"), TagOf("post"), TagOf("cmap"), TagOf("CFF ")};
constexpr uint32_t kOptionalTags[] = {TagOf("GPOS"), TagOf("kern"), TagOf("GSUB"), TagOf("DSIG"), TagOf("EULA")};

}  // namespace

OpenTypeFont::OpenTypeFont() = default;
OpenTypeFont::~OpenTypeFont() = default;

bool OpenTypeFont::Load(IOStream& stream, IORamStream& bytes, std::vector<TableEntry>* entries) {
  const int64_t size = stream.Size();
  // 12 bytes are the fixed sfnt header. The upper limit comes from the directory, whose offsets
  // and lengths are 32-bit numbers.
  if (size < 12 || size > int64_t{UINT32_MAX}) return false;
  // The whole font in one transfer.
  const int64_t position = stream.Tell();
  void* block = eng::MemAlloc(static_cast<size_t>(size));
  if (block == nullptr) return false;
  bytes.Ram().Attach(block, size);  // the stream owns the block from here
  bytes.Ram().SetSize(size);
  const bool read = stream.Seek(0) && stream.Read(block, size) == size;
  // The caller's position is put back before the result is tested, so a short read restores it
  // too.
  stream.Seek(position);
  if (!read || !bytes.Seek(0)) return false;
  const uint8_t* data = bytes.Data();
  if (data == nullptr || bytes.Size() != size) return false;
  const uint32_t version = BigEndian32(data);
  const uint32_t numTables = (uint32_t{data[4]} << 8) | data[5];
  // Collections are refused, since what follows expects a single directory at offset 0.
  if (version == eng::TTTag("ttcf") || numTables == 0 || numTables > kMaxTables) return false;
  // Each directory record takes 16 bytes after the header, so a font with 10 tables needs at least
  // 172 bytes.
  if (12 + 16 * int64_t{numTables} > size) return false;

  eng::TTF host(eng::TTF::kLoadRawTables);
  if (!host.ReadDirectory(&bytes.Ram(), 0)) return false;
  // The input is the caller's stream, and host is needed only for its directory from here on.
  host.input = nullptr;
  entries->clear();
  for (int32_t i = 0; i < host.childCount; ++i) {
    const eng::TTF_TABLE* t = host.Table(i);
    // Every table lies inside the font, counted in 64 bits.
    if (uint64_t{t->fileOffset} + t->fileLength > static_cast<uint64_t>(size)) return false;
    entries->push_back({t->tag, t->fileChecksum, t->fileOffset, t->fileLength});
  }
  // Kept for Write, which puts the same version into the new font.
  version_ = host.version;
  return true;
}

bool OpenTypeFont::Read(IOStream& stream) {
  // Has to stand before the tables are read: post's Read asks FontInfo for the glyph count, and
  // FontInfo searches TableFactory::Instance().
  CurrentFactory current(factory_);
  IORamStream bytes;
  std::vector<TableEntry> entries;
  if (stream.Size() < 4) return false;
  {
    const int64_t position = stream.Tell();
    uint32_t version = 0;
    // The version is tested on four bytes first, so a stream of another kind is turned away
    // without loading it whole.
    const bool read = stream.Seek(0) && stream.ReadU32(version);
    stream.Seek(position);
    if (!read || version != kVersionOTTO) return false;
  }
  if (!Load(stream, bytes, &entries)) return false;
  // The old tables go only after Load has succeeded; a refused font leaves them in the factory.
  factory_.Clear();
  for (const TableEntry& e : entries)
    if (FontTable* table = factory_.Create(e.tag, false)) table->SetEntry(e.checksum, e.offset, e.length);

  // maxp and hhea come before hmtx, which takes its counts from them.
  ProgressReporter& progress = ProgressReporter::Instance();
  // One step for each required tag, nine in all. The bar advances for a missing table too, so it
  // reaches its end.
  progress.Begin(static_cast<int32_t>(std::size(kRequiredTags)));
  for (uint32_t tag : kRequiredTags) {
    if (FontTable* table = factory_.Find(tag, false)) table->Read(bytes);
    progress.Advance(1);
  }
  for (uint32_t tag : kOptionalTags)
    if (FontTable* table = factory_.Find(tag, false)) table->Read(bytes);
  // True means that the container was loaded. It does not tell whether each table was present or
  // could be decoded.
  return true;
}

bool OpenTypeFont::ReadRaw(IOStream& stream) {
  CurrentFactory current(factory_);
  IORamStream bytes;
  std::vector<TableEntry> entries;
  if (!Load(stream, bytes, &entries)) return false;
  factory_.Clear();
  for (const TableEntry& e : entries) {
    // head is parsed because its adjustment is cleared below and set again by Write, which looks
    // for a HEADTable.
    const bool parsed = e.tag == TagOf("head") || e.tag == TagOf("DSIG");
    FontTable* table = factory_.Create(e.tag, !parsed);
    if (table == nullptr) return false;
    table->SetEntry(e.checksum, e.offset, e.length);
  }
  std::vector<uint32_t> tags;
  factory_.Tags(tags);
  // Stricter than Read: one table that fails to load fails the whole call. By then the factory has
  // already been cleared and refilled.
  for (uint32_t tag : tags) {
    FontTable* table = factory_.Find(tag, false);
    if (table == nullptr || !table->Read(bytes)) return false;
  }
  // The next Write sums the file with a zero adjustment.
  if (auto* head = factory_.FindAs<HEADTable>(TagOf("head"))) head->ClearCheckSumAdjustment();
  return true;
}

bool OpenTypeFont::Write(IOStream& stream) {
  CurrentFactory current(factory_);
  auto* head = factory_.FindAs<HEADTable>(TagOf("head"));
  // Without head there is no place for the file's checksum adjustment, so nothing is written.
  if (head == nullptr) return false;
  std::vector<uint32_t> tags;
  factory_.Tags(tags);

  // Each table's bytes, as its class writes them, become a raw table of
  // the engine's container, which lays out and sums the font.
  eng::TTF host(0);
  // The container is emptied, with its index and raw count, so that it holds only the tables added
  // below.
  host.ClearChildren();
  std::fill(std::begin(host.kindIndex), std::end(host.kindIndex), 0);
  host.rawCount = 0;
  host.version = version_;
  for (uint32_t tag : tags) {
    FontTable* table = factory_.Find(tag, false);
    auto* raw = new (std::nothrow) eng::TTF_TABLE(tag, &host, 0, 0, 0);
    if (raw == nullptr) return false;
    if (const auto* plain = dynamic_cast<const DefaultTable*>(table); plain != nullptr && plain->DataSize() > 0) {
      // Bytes kept as read go over as they are.
      raw->SetRawData(plain->Data(), plain->DataSize());
    } else {
      IORamStream scratch;
      const uint8_t kLead[4] = {};
      // A table is written at a non-zero offset, as in a font.
      table->SetOffset(4);
      if (scratch.Write(kLead, 4) != 4 || !table->Write(scratch)) {
        // raw is not yet in the container, so it has to be deleted by hand on this path.
        delete raw;
        return false;
      }
      // Skips the four lead bytes. Length() is asked only now, after the table's Write has run.
      raw->SetRawData(scratch.Data() + 4, table->Length());
    }
    const int32_t added = tag == TagOf("head") ? host.AddTable(eng::kKindHead, raw) : host.AddChild(raw);
    if (added == 0 || raw->errorCode != eng::kTTNoError) {
      // A result of 0 means that the container did not take raw. Once added it belongs to host,
      // and deleting it here as well would free it twice.
      if (added == 0) delete raw;
      return false;
    }
  }
  uint64_t estimate = 12 + 16 * static_cast<uint64_t>(host.childCount);
  // Tables are padded to four bytes in the file, so a table of 54 bytes counts as 56.
  for (int32_t i = 0; i < host.childCount; ++i) estimate += (uint64_t{host.Table(i)->rawLength} + 3) / 4 * 4;
  eng::TTF_FILE_RAM out(static_cast<int64_t>(std::min<uint64_t>(estimate, UINT32_MAX)));
  host.WriteTo(&out);
  // out is declared after host and so destroyed first; host must not be left pointing at it.
  host.output = nullptr;
  if (host.errorCode != eng::kTTNoError || out.state < 0) return false;

  const int64_t size = out.Size();
  const auto* data = static_cast<const uint8_t*>(out.Data());
  // The font starts at offset 0 and the stream is cut to its size, so no tail of a longer older
  // font remains.
  if (!stream.Seek(0) || stream.Write(data, size) != size || !stream.Truncate(size)) return false;
  for (int32_t i = 0; i < host.childCount; ++i) {
    const eng::TTF_TABLE* t = host.Table(i);
    // Replaces the provisional offset of 4 with the place in the finished font. The adjustment
    // below relies on this, as it asks head for its offset.
    if (FontTable* table = factory_.Find(t->tag, false)) table->SetEntry(t->checksum, t->offset, t->length);
  }
  // The adjustment field lies 8 bytes into head. The engine stored the magic number minus the
  // file's sum, so subtracting that from the magic number again gives back the sum, in wrapping
  // 32-bit arithmetic.
  const uint32_t adjustment = BigEndian32(data + head->Offset() + 8);
  head->SetCheckSumAdjustment(stream, kChecksumMagic - adjustment, kChecksumMagic);
  // Leaves the stream at the end of the font, wherever setting the adjustment has moved it.
  stream.Seek(size);
  return true;
}

// ---------------------------------------------------------------------------
// FontInfo

FontInfo& FontInfo::Instance() {
  // Built on the first call and shared by all callers. The look-ups below keep nothing here and go
  // to the table factory each time.
  static FontInfo info;
  return info;
}

const uint32_t* FontInfo::RequiredTags(int32_t& count) const {
  count = static_cast<int32_t>(std::size(kRequiredTags));
  // The array is static: callers may keep the pointer but must not free it.
  return kRequiredTags;
}

const uint32_t* FontInfo::OptionalTags(int32_t& count) const {
  count = static_cast<int32_t>(std::size(kOptionalTags));
  return kOptionalTags;
}

uint16_t FontInfo::NumGlyphs() const {
  const auto* maxp = TableFactory::Instance().FindAs<MAXPTable>(TagOf("maxp"));
  // Without maxp the count is 0, so a post table of version 2.0 that names glyphs is then refused.
  return maxp != nullptr ? maxp->NumGlyphs() : 0;
}

uint16_t FontInfo::NumberOfHMetrics() const {
  const auto* hhea = TableFactory::Instance().FindAs<HHEATable>(TagOf("hhea"));
  return hhea != nullptr ? hhea->NumberOfHMetrics() : 0;
}

uint16_t FontInfo::AdvanceWidth(uint32_t glyph) const {
  const auto* hmtx = TableFactory::Instance().FindAs<HMTXTable>(TagOf("hmtx"));
  // 0 stands for a missing hmtx and for a glyph beyond the metrics alike, so a caller cannot tell
  // either from a real width of zero.
  return hmtx != nullptr && glyph < hmtx->MetricCount() ? hmtx->Metrics()[glyph].advanceWidth : 0;
}

int16_t FontInfo::LeftSideBearing(uint32_t glyph) const {
  const auto* hmtx = TableFactory::Instance().FindAs<HMTXTable>(TagOf("hmtx"));
  return hmtx != nullptr && glyph < hmtx->MetricCount() ? hmtx->Metrics()[glyph].leftSideBearing : 0;
}

}  // namespace otf
