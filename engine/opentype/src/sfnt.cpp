/*
 * Reads a font's table directory into a list of table objects and writes such a list back as a
 * complete font file. ReadDirectory decodes only head; other tables stay in the source stream, and
 * OTF_TABLE::Write copies them from there, so the source must remain readable until the font is
 * written. WriteFont reserves a blank directory, has each table write itself and set its checksum,
 * then fills in the directory and finally the adjustment in head. The font owns the tables in its
 * list, and they reach its source and output through their owner pointer.
 */
#include "kip/engine/opentype/sfnt.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace eng {

// Thirty tags of four characters run together, plus the closing NUL. WriteOrderPosition steps
// through it by fours, so a short tag such as "cvt " must keep its trailing space.
const char TABLE_WRITE_ORDER[121] =
    "headhheavheamaxpOS/2gaspnamecmaplocaLTSHVDMXprepfpgmcvt hmtxvmtxhdmxglyfpostkern"
    "PCLTEBLCEBSCEBDTGDEFGPOSGSUBJSTFBASEDSIG";

// Shared constant bytes: AddEmptyGSUB points a table straight at them without ownership, while
// NewEmptyLayoutTable hands out a copy that can be freed.
const uint8_t EMPTY_LAYOUT_TABLE[16] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x0C,
                                        0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

namespace {

constexpr uint32_t kSfntHeaderBytes = 12;
constexpr uint32_t kDirectoryEntryBytes = 16;
// Must stay a multiple of four. OTF_TABLE::Write adds up one checksum per chunk, and a chunk of
// uneven length before the last would be zero-padded in the middle of the table.
constexpr uint32_t kCopyChunk = 4096;
constexpr uint32_t kChecksumMagic = 0xB1B0AFBAu;

uint32_t GetU32(const uint8_t* p) {
  // The bytes are widened to unsigned before the shift; as a plain int, a first byte of 0x80 or
  // more would be shifted into the sign bit.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Reads exactly n bytes at pos, or fails as malformed input.
void ReadExactly(TTF_FILE* s, int64_t pos, void* dst, int64_t n) {
  if (s->Seek(pos, kSeekSet) != pos || s->Read(dst, n) != n) Throw(kErrRange);
}

void WriteExactly(TTF_FILE* out, const void* src, int64_t n) {
  // A zero length is a no-op, which lets PadToFour and empty tables come through here without a
  // check of their own.
  if (n > 0 && (out->Write(src, n) != n || out->state < 0)) Throw(kErrNoOutputStream);
}

void PadToFour(TTF_FILE* out) {
  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  // The outer mask turns a pad of 4 into 0: position 13 gives 3 bytes, position 16 gives none.
  const int64_t pad = (4 - (out->Tell() & 3)) & 3;
  WriteExactly(out, kZeros, pad);
}

}  // namespace

// Adds the data as big-endian 32-bit words, wrapping modulo 2^32. A tail of one to three bytes
// counts as a word filled up with zeros, so the result is the same whether or not the table's
// padding is included.
uint32_t TableChecksum(const uint8_t* data, uint32_t length) {
  uint32_t sum = 0;
  const uint32_t whole = length / 4;
  for (uint32_t i = 0; i < whole; ++i) sum += GetU32(data + 4 * i);
  if (const uint32_t rest = length & 3) {
    uint8_t last[4] = {0, 0, 0, 0};
    std::memcpy(last, data + 4 * whole, rest);
    sum += GetU32(last);
  }
  return sum;
}

// Finds the largest power of two not above numTables by doubling. For 12 tables the selector stops
// at 3, giving searchRange 16 * 8 = 128 and rangeShift 192 - 128 = 64. Zero or fewer tables return
// the fields as constructed.
SfntSearchFields SearchFieldsFor(int numTables) {
  SfntSearchFields f;
  if (numTables <= 0) return f;
  int selector = 0;
  while ((2 << selector) <= numTables) ++selector;
  f.entrySelector = static_cast<uint16_t>(selector);
  f.searchRange = static_cast<uint16_t>(16 << selector);
  f.rangeShift = static_cast<uint16_t>(16 * numTables - f.searchRange);
  return f;
}

// "hhea" gives 1; a tag that is not in the list, such as "CFF ", gives 30 and so sorts behind the
// listed ones.
int WriteOrderPosition(OT_TAG tag) {
  const auto text = tag.Text();
  for (int i = 0; i < 30; ++i)
    if (std::memcmp(TABLE_WRITE_ORDER + 4 * i, text.data(), 4) == 0) return i;
  return 30;
}

// Compares the big-endian value, not the raw one, so the order is that of the tag's characters on
// any machine. The values are compared rather than subtracted because an unsigned difference would
// wrap.
int CompareTablesByTag(const OTF_TABLE* a, const OTF_TABLE* b) {
  const uint32_t x = a->tag.BigEndianValue(), y = b->tag.BigEndianValue();
  return x < y ? -1 : (x > y ? 1 : 0);
}

int CompareTablesByWriteOrder(const OTF_TABLE* a, const OTF_TABLE* b) {
  return WriteOrderPosition(a->tag) - WriteOrderPosition(b->tag);
}

// The caller owns the array and must release it with delete[], or pass it to an OTF_BINARY_TABLE
// with a nonzero own. length may be null.
uint8_t* NewEmptyLayoutTable(uint32_t* length) {
  uint8_t* copy = new uint8_t[sizeof EMPTY_LAYOUT_TABLE];
  std::memcpy(copy, EMPTY_LAYOUT_TABLE, sizeof EMPTY_LAYOUT_TABLE);
  if (length != nullptr) *length = sizeof EMPTY_LAYOUT_TABLE;
  return copy;
}

// --- OTF_TABLE ------------------------------------------------------------------

OTF_TABLE::~OTF_TABLE() = default;

// The base class decodes nothing and leaves the state alone, so a table of unknown format can
// still be copied byte for byte by Write.
int OTF_TABLE::Read(TTF_FILE*) { return 0; }

uint32_t OTF_TABLE::ComputeLength() { return 0; }

// A stream passed in wins over the owner's output. The result is never null: with neither at hand
// it throws.
TTF_FILE* OTF_TABLE::OutputFor(TTF_FILE* output) const {
  if (output != nullptr) return output;
  if (owner != nullptr && owner->output != nullptr) return owner->output;
  Throw(kErrNoOutputStream);
}

// Copies the table unchanged from the owner's source to the output, a chunk at a time. It works
// only while the state is kTableInSource, since offset and length then describe bytes in the
// source.
void OTF_TABLE::Write(TTF_FILE* output) {
  if (owner == nullptr) Throw(kErrNoOwnerFont);
  if (state != kTableInSource) Throw(kErrTableNotInSource);
  TTF_FILE* src = owner->source;
  if (src == nullptr) Throw(kErrNoSourceStream);
  TTF_FILE* out = OutputFor(output);
  // The checksum is recomputed from the bytes copied: a damaged source is
  // never passed on under its old checksum.
  uint8_t buffer[kCopyChunk];
  uint32_t sum = 0;
  uint32_t done = 0;
  while (done < length) {
    const uint32_t n = std::min(kCopyChunk, length - done);
    // The position is summed in 64 bits; offset and done are both 32-bit and could wrap near 4 GB.
    ReadExactly(src, int64_t{offset} + done, buffer, n);
    // Chunk sums can simply be added because each chunk but the last is a whole number of words:
    // 10000 bytes go as 4096, 4096 and 1808.
    sum += TableChecksum(buffer, n);
    WriteExactly(out, buffer, n);
    done += n;
  }
  checksum = sum;
}

// Writes a table that was built in memory. length must be set beforehand; it decides how much is
// written and summed, while the padding added to the RAM stream only fills up its last word.
void OTF_TABLE::WriteFromStream(TTF_FILE_RAM* stream, TTF_FILE* output) {
  TTF_FILE* out = OutputFor(output);
  stream->Seek(0, kSeekEnd);
  PadToFour(stream);
  if (stream->Size() < int64_t{length}) Throw(kErrRange);
  const uint8_t* bytes = static_cast<const uint8_t*>(stream->Data());
  checksum = TableChecksum(bytes, length);
  WriteExactly(out, bytes, length);
}

// --- OTF_BINARY_TABLE -------------------------------------------------------------

OTF_BINARY_TABLE::OTF_BINARY_TABLE(OT_TAG t, uint8_t* b, uint32_t n, int own)
    : OTF_TABLE(t), block(b), owns(own) {
  length = n;
  state = kTableInMemory;
}

OTF_BINARY_TABLE::~OTF_BINARY_TABLE() {
  // The block is freed only when owned, and must then come from new[]. AddEmptyGSUB passes a
  // static array with own 0, which must not be deleted.
  if (owns) delete[] block;
}

void OTF_BINARY_TABLE::Write(TTF_FILE* output) {
  // Unlike the base class, this needs no owner as long as an output is given, because the bytes
  // are already in memory.
  if (owner == nullptr && output == nullptr) Throw(kErrNoOwnerFont);
  // An empty block writes nothing but still sets the checksum, which WriteFont reads for the
  // directory entry.
  if (block == nullptr || length == 0) {
    checksum = 0;
    return;
  }
  TTF_FILE* out = OutputFor(output);
  checksum = TableChecksum(block, length);
  WriteExactly(out, block, length);
}

// --- TABLE_HEAD ---------------------------------------------------------------------

void TABLE_HEAD::Decode(const uint8_t* in) {
  // Reads the 54 bytes of the head layout at fixed offsets; Encode must keep the same offsets, or
  // a font read and saved again would change.
  version = GetU32(in);
  fontRevision = GetU32(in + 4);
  checkSumAdjustment = GetU32(in + 8);
  magicNumber = GetU32(in + 12);
  flags = GetU16(in + 16);
  unitsPerEm = GetU16(in + 18);
  // The two halves are joined as unsigned values and converted at the end, so a set top bit is not
  // shifted in a signed type.
  created = static_cast<int64_t>((uint64_t{GetU32(in + 20)} << 32) | GetU32(in + 24));
  modified = static_cast<int64_t>((uint64_t{GetU32(in + 28)} << 32) | GetU32(in + 32));
  xMin = static_cast<int16_t>(GetU16(in + 36));
  yMin = static_cast<int16_t>(GetU16(in + 38));
  xMax = static_cast<int16_t>(GetU16(in + 40));
  yMax = static_cast<int16_t>(GetU16(in + 42));
  macStyle = GetU16(in + 44);
  lowestRecPPEM = GetU16(in + 46);
  fontDirectionHint = static_cast<int16_t>(GetU16(in + 48));
  indexToLocFormat = static_cast<int16_t>(GetU16(in + 50));
  glyphDataFormat = static_cast<int16_t>(GetU16(in + 52));
}

void TABLE_HEAD::Encode(uint8_t* out) const {
  PutU32(out, version);
  PutU32(out + 4, fontRevision);
  PutU32(out + 8, checkSumAdjustment);
  PutU32(out + 12, magicNumber);
  PutU16(out + 16, flags);
  PutU16(out + 18, unitsPerEm);
  PutU32(out + 20, static_cast<uint32_t>(static_cast<uint64_t>(created) >> 32));
  PutU32(out + 24, static_cast<uint32_t>(created));
  PutU32(out + 28, static_cast<uint32_t>(static_cast<uint64_t>(modified) >> 32));
  PutU32(out + 32, static_cast<uint32_t>(modified));
  PutU16(out + 36, static_cast<uint16_t>(xMin));
  PutU16(out + 38, static_cast<uint16_t>(yMin));
  PutU16(out + 40, static_cast<uint16_t>(xMax));
  PutU16(out + 42, static_cast<uint16_t>(yMax));
  PutU16(out + 44, macStyle);
  PutU16(out + 46, lowestRecPPEM);
  PutU16(out + 48, static_cast<uint16_t>(fontDirectionHint));
  PutU16(out + 50, static_cast<uint16_t>(indexToLocFormat));
  PutU16(out + 52, static_cast<uint16_t>(glyphDataFormat));
}

// Reads from the given stream, or from the owner's source when it is null. The state changes only
// after the bytes have been read in full, so a failed read leaves the table marked as it was.
int TABLE_HEAD::Read(TTF_FILE* stream) {
  if (owner == nullptr) Throw(kErrNoOwnerFont);
  TTF_FILE* s = stream != nullptr ? stream : owner->source;
  if (s == nullptr) Throw(kErrNoSourceStream);
  if (length < kSize) Throw(kErrRange);
  uint8_t bytes[kSize];
  ReadExactly(s, offset, bytes, kSize);
  Decode(bytes);
  state = kTableInMemory;
  return 0;
}

void TABLE_HEAD::Write(TTF_FILE* output) {
  if (owner == nullptr) Throw(kErrNoOwnerFont);
  // The table's checksum is defined with this field at zero, and the real value depends on the
  // whole font, so WriteFont patches it in after the other tables are written.
  checkSumAdjustment = 0;
  uint8_t bytes[56] = {};  // 54 bytes and two of padding
  Encode(bytes);
  checksum = TableChecksum(bytes, sizeof bytes);
  TTF_FILE* out = OutputFor(output);
  // The adjustment field lies 8 bytes into the table: a head written at 300 puts it at 308.
  owner->adjustmentPosition = static_cast<uint32_t>(out->Tell() + 8);
  length = kSize;
  WriteExactly(out, bytes, kSize);
}

// --- OTF_FONT -----------------------------------------------------------------------

OTF_FONT::~OTF_FONT() {
  for (int i = 0; i < tables.Count(); ++i) delete *tables.At(i);
}

// The new table belongs to the caller until it is put in the list. Only head gets a class of its
// own; the rest are copied as raw bytes.
OTF_TABLE* OTF_FONT::CreateTable(OT_TAG tag) {
  OTF_TABLE* t = tag.Equals("head") ? new TABLE_HEAD() : new OTF_TABLE();
  t->tag = tag;
  t->owner = this;
  return t;
}

int OTF_FONT::FindTableIndexByValue(uint32_t value) const {
  // Empty slots are passed over and the first match wins; -1 means the tag is absent.
  for (int i = 0; i < tables.Count(); ++i) {
    const OTF_TABLE* t = *tables.At(i);
    if (t != nullptr && t->tag.value == value) return i;
  }
  return -1;
}

int OTF_FONT::FindTableIndex(const char* tag) const {
  OT_TAG t;
  t.SetText(tag);
  return FindTableIndexByValue(t.value);
}

OTF_TABLE* OTF_FONT::FindTable(const char* tag) const { return Table(FindTableIndex(tag)); }

// Reorders the list in place, so indexes obtained earlier no longer hold. The sort is stable
// because WriteFont keeps the first table of each tag.
void OTF_FONT::SortTablesByTag() {
  OTF_TABLE** first = tables.Data();
  if (first == nullptr) return;
  std::stable_sort(first, first + tables.Count(),
                   [](const OTF_TABLE* a, const OTF_TABLE* b) { return CompareTablesByTag(a, b) < 0; });
}

// Takes ownership of the table even when it fails: if Append throws, the table is deleted here, so
// the caller must not free it again.
void OTF_FONT::AddTable(OTF_TABLE* table) {
  if (table->owner == nullptr) table->owner = this;
  try {
    tables.Append(&table);
  } catch (...) {
    delete table;
    throw;
  }
}

// Takes ownership of the replacement even for a bad index. The table it displaces is deleted, so
// pointers to it become invalid.
void OTF_FONT::ReplaceTable(int index, OTF_TABLE* replacement) {
  if (index < 0 || index >= tables.Count()) {
    delete replacement;
    Throw(kErrRange);
  }
  if (replacement->owner == nullptr) replacement->owner = this;
  delete *tables.At(index);
  *tables.At(index) = replacement;
}

// Returns 1 when a table was added, and 0 when there is no GPOS or a GSUB already exists.
int OTF_FONT::AddEmptyGSUB() {
  if (FindTableIndex("GPOS") < 0 || FindTableIndex("GSUB") >= 0) return 0;
  AddTable(new OTF_BINARY_TABLE(OT_TAG("GSUB"), const_cast<uint8_t*>(EMPTY_LAYOUT_TABLE),
                                sizeof EMPTY_LAYOUT_TABLE, 0));
  return 1;
}

// Gives the start of each font in the stream, for use as fontOffset. A stream without the
// collection tag is a single font, reported as the one offset 0.
std::vector<uint32_t> OTF_FONT::MemberOffsets(TTF_FILE* stream) {
  if (stream == nullptr) Throw(kErrNoSourceStream);
  const int64_t size = stream->Size();
  uint8_t header[kSfntHeaderBytes];
  ReadExactly(stream, 0, header, sizeof header);
  if (std::memcmp(header, "ttcf", 4) != 0) return {0};
  const uint32_t count = GetU32(header + 8);
  // Checked before anything is allocated, and in 64 bits: a count of 0x40000000 times 4 would wrap
  // to 0 in 32 bits and pass.
  if (count == 0 || uint64_t{count} * 4 > static_cast<uint64_t>(size - 12)) Throw(kErrRange);
  std::vector<uint8_t> bytes(size_t{count} * 4);
  ReadExactly(stream, 12, bytes.data(), static_cast<int64_t>(bytes.size()));
  std::vector<uint32_t> offsets(count);
  for (uint32_t i = 0; i < count; ++i) {
    offsets[i] = GetU32(bytes.data() + 4 * i);
    if (int64_t{offsets[i]} + kSfntHeaderBytes > size) Throw(kErrRange);
  }
  return offsets;
}

// Appends the tables found to the list and returns the list's new size. Table offsets count from
// the start of the stream, not from fontOffset, which is how members of a collection can share
// tables.
int OTF_FONT::ReadDirectory() {
  if (source == nullptr) Throw(kErrNoSourceStream);
  const int64_t size = source->Size();
  uint8_t header[kSfntHeaderBytes];
  ReadExactly(source, fontOffset, header, sizeof header);
  const uint32_t numTables = GetU16(header + 4);
  if (numTables == 0 || numTables > kMaxTables) Throw(kErrRange);
  std::vector<uint8_t> entries(numTables * kDirectoryEntryBytes);
  ReadExactly(source, int64_t{fontOffset} + kSfntHeaderBytes, entries.data(),
              static_cast<int64_t>(entries.size()));

  // Every entry is checked before any is kept, so a bad directory leaves
  // the list as it was.
  std::vector<std::unique_ptr<OTF_TABLE>> read;
  TABLE_HEAD* head = nullptr;
  for (uint32_t i = 0; i < numTables; ++i) {
    const uint8_t* e = entries.data() + i * kDirectoryEntryBytes;
    const OT_TAG tag = OT_TAG::FromBytes(e);
    const uint32_t offset = GetU32(e + 8), length = GetU32(e + 12);
    if (int64_t{offset} + int64_t{length} > size) Throw(kErrRange);
    // Tables already in the list count as well, so one added before the read is kept and a second
    // read adds no duplicates.
    bool repeated = FindTableIndexByValue(tag.value) >= 0;
    for (const auto& t : read) repeated = repeated || t->tag == tag;
    if (repeated) continue;  // the first entry of a tag holds
    std::unique_ptr<OTF_TABLE> table(CreateTable(tag));
    if (table == nullptr) Throw(kErrRange);
    table->checksum = GetU32(e + 4);
    table->offset = offset;
    table->length = length;
    table->state = kTableInSource;
    if (tag.Equals("head")) {
      if (length < TABLE_HEAD::kSize) Throw(kErrRange);
      head = dynamic_cast<TABLE_HEAD*>(table.get());
    }
    read.push_back(std::move(table));
  }
  // Done before anything is appended, so a head that cannot be read also leaves the list
  // unchanged.
  if (head != nullptr) head->Read(nullptr);
  // Room is made before the loop because a released pointer has no owner until Append has stored
  // it.
  tables.Reserve(tables.Count() + static_cast<int>(read.size()));
  for (auto& t : read) {
    OTF_TABLE* p = t.release();
    tables.Append(&p);
  }
  return tables.Count();
}

// Writes from position 0 of output, which must be seekable because the directory and head are
// revisited. A nonzero versionFlag forces the version used for CFF fonts. The table list is left
// sorted by tag.
int OTF_FONT::WriteFont(int versionFlag) {
  if (output == nullptr || output->state < 0) Throw(kErrNoOutputStream);
  SortTablesByTag();
  // The tables to write: the first of each tag, in tag order.
  std::vector<OTF_TABLE*> list;
  for (int i = 0; i < tables.Count(); ++i) {
    OTF_TABLE* t = *tables.At(i);
    // Equal tags are neighbours after the sort, so comparing with the last one kept is enough.
    if (t != nullptr && (list.empty() || list.back()->tag != t->tag)) list.push_back(t);
  }
  if (list.size() > 0xFFFF) Throw(kErrRange);
  const int n = static_cast<int>(list.size());

  std::vector<uint8_t> directory(kSfntHeaderBytes + size_t{kDirectoryEntryBytes} * n, 0);
  const bool otto = versionFlag != 0 || FindTableIndex("CFF ") >= 0;
  PutU32(directory.data(), otto ? 0x4F54544Fu : 0x00010000u);
  const SfntSearchFields fields = SearchFieldsFor(n);
  PutU16(directory.data() + 4, static_cast<uint32_t>(n));
  PutU16(directory.data() + 6, fields.searchRange);
  PutU16(directory.data() + 8, fields.entrySelector);
  PutU16(directory.data() + 10, fields.rangeShift);
  if (output->Seek(0, kSeekSet) != 0) Throw(kErrNoOutputStream);
  // Holds the place with zeroed entries, so the tables land at their final offsets: with 10 tables
  // the first starts at 12 + 160 = 172, already a multiple of four.
  WriteExactly(output, directory.data(), static_cast<int64_t>(directory.size()));

  std::vector<OTF_TABLE*> order = list;
  // Stable, so tables outside the write order, which compare equal, stay in tag order.
  std::stable_sort(order.begin(), order.end(),
                   [](const OTF_TABLE* a, const OTF_TABLE* b) { return CompareTablesByWriteOrder(a, b) < 0; });
  // Zero stands for "no head written"; a real position cannot be 0 because the directory comes
  // first.
  adjustmentPosition = 0;
  for (OTF_TABLE* t : order) {
    const int64_t start = output->Tell();
    if (start > 0xFFFFFFFFLL) Throw(kErrRange);
    t->Write(output);
    // Measured before the padding, since the directory records the unpadded length.
    const int64_t written = output->Tell() - start;
    if (written > 0xFFFFFFFFLL) Throw(kErrRange);
    // Kept apart from offset, which still locates the table in the source.
    t->outputOffset = static_cast<uint32_t>(start);
    t->length = static_cast<uint32_t>(written);
    // A head held as some other class is not patched and goes out with the bytes it has.
    if (dynamic_cast<TABLE_HEAD*>(t) != nullptr) adjustmentPosition = static_cast<uint32_t>(start + 8);
    PadToFour(output);
  }

  uint32_t sum = 0;
  for (int i = 0; i < n; ++i) {
    const OTF_TABLE* t = list[static_cast<size_t>(i)];
    uint8_t* e = directory.data() + kSfntHeaderBytes + size_t{kDirectoryEntryBytes} * i;
    // The raw value is copied as it lies in memory, without the byte swapping that PutU32 does.
    std::memcpy(e, &t->tag.value, 4);
    PutU32(e + 4, t->checksum);
    PutU32(e + 8, t->outputOffset);
    PutU32(e + 12, t->length);
    sum += t->checksum;
  }
  const int64_t end = output->Tell();
  if (output->Seek(0, kSeekSet) != 0) Throw(kErrNoOutputStream);
  WriteExactly(output, directory.data(), static_cast<int64_t>(directory.size()));
  if (adjustmentPosition != 0) {
    // The directory is summed only now, with its entries filled in. Together with the table
    // checksums this covers the font without reading it back.
    sum += TableChecksum(directory.data(), static_cast<uint32_t>(directory.size()));
    uint8_t adjustment[4];
    // Unsigned wrap is intended: stored in head, the difference brings the sum of the whole font
    // to kChecksumMagic.
    PutU32(adjustment, kChecksumMagic - sum);
    if (output->Seek(adjustmentPosition, kSeekSet) != adjustmentPosition) Throw(kErrNoOutputStream);
    WriteExactly(output, adjustment, 4);
  }
  output->Seek(end, kSeekSet);
  return 0;
}

// Writes to a work file and renames it over path, so an existing font there is replaced only after
// writing, syncing and closing have all succeeded.
int OTF_FONT::SaveFont(const char* path, int versionFlag) {
  std::string work;
  const int fd = CreateWorkFileBeside(path, &work);
  if (fd < 0) Throw(kErrNoOutputStream);
  // output points at a local object during the write and must be put back on both ways out, or it
  // would dangle.
  TTF_FILE* previous = output;
  bool ok = false;
  try {
    TTF_FILE_BUFFERED file(fd, kOpenWrite);
    output = &file;
    WriteFont(versionFlag);
    ok = file.Flush() && file.Close() == 0 && file.state >= 0;
  } catch (...) {
    output = previous;
    ::close(fd);
    ::unlink(work.c_str());
    throw;
  }
  output = previous;
  // The system call stands first in the condition so that it runs even when ok is already false;
  // the same order below makes sure the descriptor is closed.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || RenameFile(work.c_str(), path) != 0) {
    ::unlink(work.c_str());
    Throw(kErrNoOutputStream);
  }
  return 0;
}

}  // namespace eng
