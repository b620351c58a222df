// The sfnt container: directory, reading order, writing order, checksums.
#include "kip/engine/truetype/ttf.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "kip/engine/memory.h"
#include "kip/engine/truetype/table_factory.h"

namespace eng {
namespace {

struct KindInfo {
  uint32_t tag;
  const char* description;
};

// The position of a row is the kind number: TableKindTag indexes the array by kind and
// TableKindOfTag returns the index it finds. Rows therefore have to stay in step with the kKind
// constants.
constexpr KindInfo kKinds[kTableKindCount] = {
    {TTTag("EBDT"), "Embedded bitmap data"},
    {TTTag("EBLC"), "Embedded bitmap location data"},
    {TTTag("EBSC"), "Embedded bitmap scaling data"},
    {TTTag("GDEF"), "OpenType GDEF table"},
    {TTTag("GPOS"), "OpenType GPOS table"},
    {TTTag("GSUB"), "OpenType GSUB table"},
    {TTTag("LTSH"), "Linear threshold table"},
    {TTTag("OS/2"), "OS/2 and Windows specific metrics"},
    {TTTag("PCLT"), "PCL5"},
    {TTTag("VDMX"), "Vertical Device Metrics table"},
    {TTTag("bdat"), "Embedded bitmap data"},
    {TTTag("bloc"), "Embedded bitmap location data"},
    {TTTag("cmap"), "character to glyph mapping"},
    {TTTag("cvt "), "Control Value Table"},
    {TTTag("fpgm"), "font program"},
    {TTTag("gasp"), "grid-fit and scan conv. proc.(grayscale)"},
    {TTTag("glyf"), "glyph data"},
    {TTTag("hdmx"), "horizontal device metrics"},
    {TTTag("head"), "font header"},
    {TTTag("bhed"), "Apple bitmap only font header"},
    {TTTag("hhea"), "horizontal header"},
    {TTTag("hmtx"), "horizontal metrics"},
    {TTTag("kern"), "kerning"},
    {TTTag("loca"), "index to location"},
    {TTTag("maxp"), "maximum profile"},
    {TTTag("mort"), "metamorphosis table"},
    {TTTag("name"), "naming table"},
    {TTTag("post"), "PostScript information"},
    {TTTag("prep"), "CVT program"},
    {TTTag("vhea"), "vertical header"},
    {TTTag("vmtx"), "vertical metrics"},
};

// The position in this list is the rank TableWriteRank returns, so moving a tag moves its table in
// the written file.
constexpr uint32_t kWriteOrder[] = {
    TTTag("head"), TTTag("hhea"), TTTag("maxp"), TTTag("OS/2"), TTTag("hmtx"), TTTag("LTSH"), TTTag("VDMX"),
    TTTag("hdmx"), TTTag("cmap"), TTTag("fpgm"), TTTag("prep"), TTTag("cvt "), TTTag("glyf"), TTTag("loca"),
    TTTag("kern"), TTTag("name"), TTTag("post"), TTTag("gasp"), TTTag("PCLT"), TTTag("vhea"),
    TTTag("vmtx"), TTTag("EBDT"), TTTag("EBLC"), TTTag("bdat"), TTTag("bloc"), TTTag("EBSC"), TTTag("GDEF"),
    TTTag("GPOS"), TTTag("GSUB"), TTTag("mort"), TTTag("JSTF"), TTTag("BASE"),
};

// The tables a new font starts with, in the order they are made.
constexpr int32_t kDefaultKinds[] = {kKindHead, kKindMaxp, kKindOS2,  kKindName, kKindGlyf,
                                     kKindPost, kKindLoca, kKindCmap, kKindHhea, kKindHmtx};

// Tables come after those they depend on in the format: 'head' holds the offset format of 'loca',
// 'maxp' the glyph count, 'loca' the glyph positions inside 'glyf', and 'hhea' the number of full
// entries in 'hmtx'.
constexpr int32_t kReadOrder[] = {
    kKindHead, kKindBhed, kKindMaxp, kKindLoca, kKindGlyf, kKindCmap, kKindHhea, kKindHmtx, kKindName,
    kKindPost, kKindOS2,  kKindCvt,  kKindEBLC, kKindEBDT, kKindEBSC, kKindFpgm, kKindGasp, kKindHdmx,
    kKindKern, kKindLTSH, kKindPrep, kKindPCLT, kKindVDMX, kKindVhea, kKindVmtx, kKindBloc, kKindBdat,
};
constexpr int32_t kBasicKinds[] = {kKindHead, kKindBhed, kKindMaxp, kKindName, kKindOS2};
constexpr int32_t kNameKinds[] = {kKindName};
constexpr int32_t kBitmapKinds[] = {kKindHead, kKindMaxp, kKindCmap, kKindEBLC,
                                    kKindEBDT, kKindEBSC, kKindBloc, kKindBdat};

void PutBE(uint8_t* p, uint32_t v, int bytes) {
  // Fills from the last byte backwards, taking the low 8 bits each time: 0x0102 in 2 bytes gives
  // 02 at p[1], then 01 at p[0]. Bits that do not fit in the given bytes are lost.
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

uint32_t GetBE(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Drops every reference to a stream that is about to go away.
void ForgetStream(TTObject* object, const TTF_FILE* stream) {
  if (object == nullptr) return;
  if (auto* s = dynamic_cast<TTStreamed*>(object)) {
    // Only pointers to this very stream are cleared; an object attached to another stream keeps
    // it.
    if (s->input == stream) s->input = nullptr;
    if (s->output == stream) s->output = nullptr;
  }
  for (int32_t i = 0; i < object->childCount; ++i) ForgetStream(object->children[i], stream);
}

// A heap array of n indices, freed with the scope.
struct IndexArray {
  int32_t* data = nullptr;
  explicit IndexArray(int32_t n) {
    size_t bytes;
    // When the byte count is refused or the allocation fails, data stays null, and the user of the
    // array has to test it.
    if (BlockBytes(n, sizeof(int32_t), &bytes)) data = static_cast<int32_t*>(MemAlloc(bytes));
  }
  ~IndexArray() { MemFree(data); }
  IndexArray(const IndexArray&) = delete;
  IndexArray& operator=(const IndexArray&) = delete;
};

}  // namespace

// An unknown kind gives tag 0 and an empty description, so the caller's pointer is set in either
// case.
uint32_t TableKindTag(int32_t kind, const char** description) {
  const bool known = kind >= 0 && kind < kTableKindCount;
  if (description != nullptr) *description = known ? kKinds[kind].description : "";
  return known ? kKinds[kind].tag : 0;
}

int32_t TableKindOfTag(uint32_t tag) {
  for (int32_t k = 0; k < kTableKindCount; ++k)
    if (kKinds[k].tag == tag) return k;
  return -1;
}

int32_t TableWriteRank(uint32_t tag) {
  // The signature comes after every other table, those of unknown tags
  // included: a signer digests the bytes before it.
  if (tag == TTTag("DSIG")) return static_cast<int32_t>(std::size(kWriteOrder)) + 1;
  // A tag missing from the list makes find return the end, which is rank 32 with the 32 tags
  // above. 'DSIG' gets 33 and so sorts behind it.
  const auto* end = std::end(kWriteOrder);
  return static_cast<int32_t>(std::find(std::begin(kWriteOrder), end, tag) - std::begin(kWriteOrder));
}

// ---------------------------------------------------------------------------
// Construction and copying

TTF::TTF(int32_t flags) : loadFlags(flags) { TTF::Init(); }

TTF::TTF(const TTF& other) : TTStreamed() { TTF::CopyFrom(other); }

TTF::~TTF() { MemFree(rawIndex); }

TTObject* TTF::Clone() const { return CloneOf(*this); }

void TTF::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTStreamed::CopyFrom(other);
  const auto* o = dynamic_cast<const TTF*>(&other);
  if (o == nullptr) return;
  progress = o->progress;
  progressClient = o->progressClient;
  winMetricsMargin = o->winMetricsMargin;
  boxMargin = o->boxMargin;
  fontOffset = o->fontOffset;
  loadFlags = o->loadFlags;
  subtableAlignment = o->subtableAlignment;
  version = o->version;
  searchRange = o->searchRange;
  entrySelector = o->entrySelector;
  rangeShift = o->rangeShift;
  headerRead = o->headerRead;
  // kindIndex holds child positions plus one, so the copied numbers are right only if the base
  // copy has put the children at the same positions.
  std::copy(std::begin(o->kindIndex), std::end(o->kindIndex), kindIndex);
  // The raw list is rebuilt entry by entry so that this font has a block of its own; sharing the
  // pointer would make both destructors free it.
  rawCount = 0;
  for (int32_t i = 0; i < o->rawCount; ++i)
    if (!AddRaw(o->rawIndex[i])) return;
}

int32_t TTF::Init() {
  TTStreamed::Init();
  ClearChildren();
  fontOffset = 0;
  rawCount = 0;
  progress = nullptr;
  progressClient = nullptr;
  winMetricsMargin = boxMargin = 0;
  version = 0x00010000;
  std::fill(std::begin(kindIndex), std::end(kindIndex), 0);
  headerRead = false;
  for (int32_t kind : kDefaultKinds) {
    TTF_TABLE* table = NewTable(kind, TableKindTag(kind), this, 0, 0, 0);
    if (table == nullptr) return Fail(kTTNoMemory);
    // A table that could not be attached has no owner yet, so it is deleted here.
    if (AddTable(kind, table) == 0) {
      delete table;
      return 0;
    }
    table->Init();
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Tables by kind

TTF_TABLE* TTF::GetTable(int32_t kind) const {
  // Entries of kindIndex count from one, with 0 for a kind the font does not have: an entry of 3
  // means child 2.
  if (kind < 0 || kind >= kTableKindCount || kindIndex[kind] == 0) return nullptr;
  return Table(kindIndex[kind] - 1);
}

int32_t TTF::AddTable(int32_t kind, TTF_TABLE* table) {
  if (kind < 0 || kind >= kTableKindCount) return Fail(kTTBadArgument);
  // AddChild returns the new number of children, which is also the new child's position plus one,
  // or 0 on failure. That is just the form kindIndex stores.
  const int32_t count = AddChild(table);
  if (count != 0) kindIndex[kind] = count;
  return count;
}

void TTF::RemoveTable(int32_t kind) {
  if (kind < 0 || kind >= kTableKindCount || kindIndex[kind] == 0) return;
  // The old value is kept because the entry is cleared before the others are compared with it. If
  // it is 3, child 2 goes away: an entry of 5 becomes 4, and a raw index of 4, which counts from
  // zero, becomes 3.
  const int32_t removed = kindIndex[kind];
  RemoveChildren(removed - 1, removed - 1);
  kindIndex[kind] = 0;
  for (int32_t& k : kindIndex)
    if (k > removed) --k;
  // Raw tables behind the removed one move down with it.
  for (int32_t i = 0; i < rawCount; ++i)
    if (rawIndex[i] > removed - 1) --rawIndex[i];
}

TTF_TABLE* TTF::GetRawTable(uint32_t tag) const {
  for (int32_t i = 0; i < rawCount; ++i) {
    TTF_TABLE* table = Table(rawIndex[i]);
    if (table != nullptr && table->tag == tag) return table;
  }
  return nullptr;
}

bool TTF::AddRaw(int32_t childIndex) {
  // The block grows from 8 to 16 to 32 entries and so on. When growth fails the old block and
  // count stay as they were and only errorCode changes.
  if (rawCount == rawCapacity_) {
    const int32_t capacity = std::max(8, rawCapacity_ * 2);
    void* block = MemRealloc(rawIndex, sizeof(int32_t) * static_cast<size_t>(capacity));
    if (block == nullptr) {
      errorCode = kTTNoMemory;
      return false;
    }
    rawIndex = static_cast<int32_t*>(block);
    rawCapacity_ = capacity;
  }
  rawIndex[rawCount++] = childIndex;
  return true;
}

// A font without a glyph table (CFF outlines) keeps metric-only glyphs in
// its maxp table.
int32_t TTF::GlyphCount() const {
  const TTF_TABLE* table = glyf() != nullptr ? glyf() : maxp();
  return table != nullptr ? table->childCount : 0;
}

TTObject* TTF::Glyph(int32_t index) const {
  const TTF_TABLE* table = glyf() != nullptr ? glyf() : maxp();
  return table != nullptr ? table->Child(index) : nullptr;
}

// ---------------------------------------------------------------------------
// Reading

int32_t TTF::ReadHeader(int32_t mode) {
  errorCode = kTTNoError;
  // A check made before anything is replaced: it looks through the directory for the entry the
  // mode asks for, 'maxp' in mode 0 or 'CID ' in mode 1, and leaves the font's tables alone. Input
  // that does not qualify therefore does not cost the font its present tables.
  if (headerRead) return 1;
  TTF_FILE* in = UsableInput();
  if (in == nullptr) return 0;
  if (in->Seek(fontOffset, kSeekSet) != fontOffset) return Fail(kTTShortTransfer);
  uint8_t header[12];
  if (ReadItems(header, 1, 12) != 12) return 0;
  const uint32_t numTables = GetBE(header + 4, 2);
  if (numTables < 1 || numTables > kMaxReadTables) return Fail(kTTShortTransfer);
  // The whole directory has to lie inside the input at 16 bytes an entry, so 10 tables need 160
  // bytes after the header.
  if (in->Size() - in->Tell() < int64_t{numTables} * 16) return Fail(kTTShortTransfer);
  uint8_t entry[16];
  for (uint32_t i = 0; i < numTables; ++i) {
    if (ReadItems(entry, 1, 16) != 16) return 0;
    const uint32_t tag = GetBE(entry, 4);
    if ((mode == 0 && tag == TTTag("maxp")) ||
        (mode == 1 && tag == TTTag("CID ") && TableKindOfTag(tag) < 0)) {
      // Only a header that qualified counts as read: a failed check is made
      // again by the next caller.
      headerRead = true;
      return 1;
    }
  }
  return Fail(kTTShortTransfer);
}

int32_t TTF::ReadDirectory(TTF_FILE* in, int32_t mode) {
  // The new input is stored even when the directory has been read already; in that case the
  // existing tables stay and the call returns 1 at once.
  if (in != nullptr) input = in;
  if (status == kTTRead) return 1;
  if (!ReadHeader(mode)) return 0;
  status = kTTRead;
  // The default tables made by Init, or those of an earlier state, go before the entries of the
  // input are added. Both index lists refer to children by position and have to be emptied with
  // them.
  ClearChildren();
  std::fill(std::begin(kindIndex), std::end(kindIndex), 0);
  rawCount = 0;

  // ReadHeader stops in the middle of the directory, right after the entry it was looking for, so
  // reading starts over from the header.
  input->Seek(fontOffset, kSeekSet);
  uint8_t header[12];
  if (ReadItems(header, 1, 12) != 12) return 0;
  version = GetBE(header, 4);
  const uint32_t numTables = GetBE(header + 4, 2);
  searchRange = static_cast<uint16_t>(GetBE(header + 6, 2));
  entrySelector = static_cast<uint16_t>(GetBE(header + 8, 2));
  rangeShift = static_cast<uint16_t>(GetBE(header + 10, 2));

  uint8_t entry[16];
  for (uint32_t i = 0; i < numTables; ++i) {
    if (ReadItems(entry, 1, 16) != 16) return 0;
    const uint32_t tag = GetBE(entry, 4);
    const uint32_t checksum = GetBE(entry + 4, 4);
    const uint32_t offset = GetBE(entry + 8, 4);
    const uint32_t length = GetBE(entry + 12, 4);
    if ((tag >> 24) == ';') continue;  // work tables are never kept
    bool repeated = false;
    for (int32_t c = 0; c < childCount && !repeated; ++c) repeated = Table(c)->tag == tag;
    if (repeated) continue;  // the first entry of a tag is the table

    int32_t kind = TableKindOfTag(tag);
    // These four have a row in kKinds but are kept by tag: their kindIndex entry stays 0 and
    // GetRawTable finds them.
    if (kind == kKindGDEF || kind == kKindGPOS || kind == kKindGSUB || kind == kKindMort) kind = -1;
    if (kind == kKindBdat) kind = kKindEBDT;
    if (kind == kKindBloc) kind = kKindEBLC;
    if (kind >= 0 && kindIndex[kind] != 0) kind = -1;  // 'bdat' beside 'EBDT': keep it raw

    TTF_TABLE* table = NewTable(kind, tag, this, length, checksum, offset);
    if (table == nullptr) return Fail(kTTNoMemory);
    const int32_t count = kind >= 0 ? AddTable(kind, table) : AddChild(table);
    if (count == 0) {
      delete table;
      return Fail(kTTNoMemory);
    }
    // The returned count is one more than the child index, and raw lists store the index itself.
    if (kind < 0 && !AddRaw(count - 1)) return 0;
  }
  return 1;
}

int32_t TTF::ReadTable(int32_t childIndex) {
  TTF_TABLE* table = Table(childIndex);
  // A missing table and one already loaded both count as success, which lets callers ask for
  // tables without checking first.
  if (table == nullptr || table->loaded) return 1;
  table->ReadFrom(input);
  // The table's error is passed up to the font, and `loaded` is not set here for a table that
  // failed.
  if (table->errorCode != kTTNoError) return Fail(table->errorCode);
  table->loaded = true;
  return 1;
}

int32_t TTF::ReadTableOfKind(int32_t kind) {
  if (kind < 0 || kind >= kTableKindCount || kindIndex[kind] == 0) return 1;
  return ReadTable(kindIndex[kind] - 1);
}

int32_t TTF::Read() {
  if (!ReadDirectory(input, 0)) return 0;
  // The return values are ignored on purpose of going on: a table that fails does not keep the
  // rest from being read, and the failure shows in errorCode at the end. The second loop picks up
  // raw tables and kinds missing from kReadOrder, while loaded ones return at once.
  for (int32_t kind : kReadOrder) ReadTableOfKind(kind);
  for (int32_t i = 0; i < childCount; ++i) ReadTable(i);
  return errorCode == kTTNoError ? 1 : 0;
}

// Reads the directory if needed and then only the kinds listed, in list order. Kinds the font
// lacks are passed over, and tables read by an earlier call are not read again.
int32_t TTF::ReadKinds(TTF_FILE* in, const int32_t* kinds, int count) {
  if (!ReadDirectory(in, 0)) return 0;
  for (int i = 0; i < count; ++i) {
    const TTF_TABLE* table = GetTable(kinds[i]);
    if (table != nullptr && table->status != kTTRead) ReadTableOfKind(kinds[i]);
  }
  return errorCode == kTTNoError ? 1 : 0;
}

int32_t TTF::ReadBasicTables(TTF_FILE* in) { return ReadKinds(in, kBasicKinds, std::size(kBasicKinds)); }

int32_t TTF::ReadNameTable(TTF_FILE* in) { return ReadKinds(in, kNameKinds, std::size(kNameKinds)); }

int32_t TTF::ReadBitmapTables(TTF_FILE* in) { return ReadKinds(in, kBitmapKinds, std::size(kBitmapKinds)); }

// ---------------------------------------------------------------------------
// Writing

int32_t TTF::Write() {
  // Writes in several passes, since the directory stands in front of data it describes. A
  // provisional directory reserves the space, the tables follow and fix their offsets and lengths,
  // 'head' and 'maxp' are written again, the directory is overwritten with real checksums, and the
  // adjustment in 'head' comes last because it covers all the other bytes.
  TTF_FILE* out = UsableOutput();
  if (out == nullptr) return 0;
  errorCode = kTTNoError;

  int32_t numTables = 0;
  // Empty child slots are not counted, and the index arrays below leave them out in the same way.
  for (int32_t i = 0; i < childCount; ++i) numTables += children[i] != nullptr;
  // searchRange must fit in 16 bits: at most 4,095 tables.
  if (numTables == 0 || numTables > 4095) return Fail(kTTBadArgument);
  // Finds the largest power of two not above the table count. Ten tables give power 8 and selector
  // 3, so searchRange is 128 and rangeShift is 160 - 128 = 32. With 4,096 tables the range would
  // be 65,536 and no longer fit.
  uint32_t power = 1, selector = 0;
  while (power * 2 <= static_cast<uint32_t>(numTables)) {
    power *= 2;
    ++selector;
  }
  const uint32_t range = power * 16;
  searchRange = static_cast<uint16_t>(range);
  entrySelector = static_cast<uint16_t>(selector);
  rangeShift = static_cast<uint16_t>(uint32_t(numTables) * 16 - range);

  // Two orders are needed: directory entries go by ascending tag, which lets readers search them
  // by halves, while the table data goes by rank.
  IndexArray byTag(numTables), byRank(numTables);
  if (byTag.data == nullptr || byRank.data == nullptr) return Fail(kTTNoMemory);
  for (int32_t i = 0, n = 0; i < childCount; ++i)
    if (children[i] != nullptr) byTag.data[n++] = i;
  // Full keys (ties broken by child index) make both orders fixed without
  // the extra memory of a stable sort.
  std::sort(byTag.data, byTag.data + numTables, [this](int32_t a, int32_t b) {
    return std::pair(Table(a)->tag, a) < std::pair(Table(b)->tag, b);
  });
  std::copy(byTag.data, byTag.data + numTables, byRank.data);
  std::sort(byRank.data, byRank.data + numTables, [this](int32_t a, int32_t b) {
    // Tables of unknown tags share one rank, so among themselves they are ordered by tag.
    return std::tuple(TableWriteRank(Table(a)->tag), Table(a)->tag, a) <
           std::tuple(TableWriteRank(Table(b)->tag), Table(b)->tag, b);
  });

  // Offset table and a provisional directory.
  if (out->Seek(0, kSeekSet) != 0) return Fail(kTTShortTransfer);
  uint8_t bytes[16];
  PutBE(bytes, version, 4);
  PutBE(bytes + 4, static_cast<uint32_t>(numTables), 2);
  PutBE(bytes + 6, searchRange, 2);
  PutBE(bytes + 8, entrySelector, 2);
  PutBE(bytes + 10, rangeShift, 2);
  if (WriteItems(bytes, 1, 12) != 12) return 0;
  const int64_t directory = out->Tell();
  // Reuses the `bytes` buffer, whose header contents have been written by now.
  auto putEntry = [&](const TTF_TABLE* t) {
    PutBE(bytes, t->tag, 4);
    PutBE(bytes + 4, t->checksum, 4);
    PutBE(bytes + 8, t->offset, 4);
    PutBE(bytes + 12, t->length, 4);
    return WriteItems(bytes, 1, 16) == 16;
  };
  // The values in these entries may be out of date; the pass only takes up the space. With ten
  // tables the first table then starts at 12 + 160 = 172.
  for (int32_t i = 0; i < numTables; ++i)
    if (!putEntry(Table(byTag.data[i]))) return 0;

  // The tables, each padded with zeros to a multiple of 4 bytes.
  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i < numTables; ++i) {
    TTF_TABLE* t = Table(byRank.data[i]);
    const int64_t start = out->Tell();
    if (start > int64_t{UINT32_MAX}) return Fail(kTTShortTransfer);
    t->offset = static_cast<uint32_t>(start);
    t->WriteTo(out);
    if (t->errorCode != kTTNoError) return Fail(t->errorCode);
    const int64_t end = out->Tell();
    if (end - start > int64_t{UINT32_MAX}) return Fail(kTTShortTransfer);
    // Length is measured before padding, so the directory gives the table's real size.
    t->length = static_cast<uint32_t>(end - start);
    // An end at 173 leaves remainder 1 and needs 3 zeros. The outer remainder turns the 4 of an
    // aligned end into 0.
    const int64_t pad = (4 - end % 4) % 4;
    if (pad > 0 && WriteItems(kZeros, 1, pad) != pad) return 0;
  }
  const int64_t fontEnd = out->Tell();
  if (fontEnd > int64_t{UINT32_MAX}) return Fail(kTTShortTransfer);

  // 'head' and 'maxp' again, after the tables whose contents they sum up.
  for (TTF_TABLE* t : {head(), maxp()}) {
    if (t == nullptr) continue;
    // The second writing has to produce as many bytes as the first: the length is not measured
    // again, and another table may follow directly behind.
    out->Seek(t->offset, kSeekSet);
    t->WriteTo(out);
    if (t->errorCode != kTTNoError) return Fail(t->errorCode);
  }
  // The checksums count 'head' with a zero checkSumAdjustment.
  TTF_TABLE* headTable = head();
  if (headTable != nullptr && headTable->length >= 12) {
    // The field is the 4 bytes at offset 8 of 'head', hence the minimum length of 12. It is zeroed
    // after the rewrite above, which may have put a value there, and before any checksum is taken.
    if (out->Seek(int64_t{headTable->offset} + 8, kSeekSet) != int64_t{headTable->offset} + 8 ||
        WriteItems(kZeros, 1, 4) != 4)
      return Fail(kTTShortTransfer);
  }

  // The directory with the checksums of the bytes written.
  if (out->Seek(directory, kSeekSet) != directory) return Fail(kTTShortTransfer);
  if (progress != nullptr) {
    // The array lives only until the end of this block, so the callback must not keep the pointer.
    const int32_t pair[2] = {0, 31};
    progress(progressClient, 2, reinterpret_cast<intptr_t>(pair));
  }
  for (int32_t i = 0; i < numTables; ++i) {
    TTF_TABLE* t = Table(byTag.data[i]);
    // Entries are written back to back with no seek in between, so CalcChecksum has to leave the
    // stream at the position where it found it.
    t->CalcChecksum(out);
    if (t->errorCode != kTTNoError) return Fail(t->errorCode);
    if (!putEntry(t)) return 0;
    // A nonzero answer from the callback stops the writing, after entry i in tag order has been
    // written.
    if (progress != nullptr && progress(progressClient, 1, i) != 0) return Fail(kTTCancelled);
  }
  // Has to follow the directory, whose checksums are part of the sum over the whole font.
  if (!WriteChecksumAdjustment(out, fontEnd)) return 0;
  out->Seek(fontEnd, kSeekSet);
  // Catches stream failures from calls whose results were not checked, such as the seek just
  // before.
  if (out->state < 0) return Fail(kTTShortTransfer);
  return 1;
}

// checkSumAdjustment of 'head': 0xB1B0AFBA minus the sum of the whole font
// as big-endian 32-bit words (taken while the field is zero).
int32_t TTF::WriteChecksumAdjustment(TTF_FILE* out, int64_t fontEnd) {
  TTF_TABLE* headTable = head();
  // Without a 'head' long enough to hold the field there is nothing to adjust, and that is no
  // error.
  if (headTable == nullptr || headTable->length < 12) return 1;
  // A temporary table without an owner, starting at offset 0 and as long as the font, lets
  // CalcChecksum sum the whole file. The padding after each table makes that length a multiple of
  // 4.
  TTF_TABLE whole(0, nullptr, 0, 0, 0);
  whole.length = static_cast<uint32_t>(fontEnd);
  const uint32_t sum = whole.CalcChecksum(out);
  if (whole.errorCode != kTTNoError) return Fail(whole.errorCode);
  // Unsigned arithmetic wraps modulo 2^32, so a sum larger than the constant still gives the right
  // difference.
  const uint32_t adjustment = 0xB1B0AFBAu - sum;
  if (out->Seek(int64_t{headTable->offset} + 8, kSeekSet) != int64_t{headTable->offset} + 8)
    return Fail(kTTShortTransfer);
  // Goes out as one item of 4 bytes instead of through PutBE, so the byte order is left to
  // WriteItems. The result is compared with 4 because it counts bytes, not items.
  return WriteItems(&adjustment, 4, 1) == 4 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Collections and files

int32_t ReadCollectionOffsets(TTF_FILE* in, uint32_t* offsets, int32_t capacity) {
  // Returns the number of fonts, 0 when the input is not a collection, or -1 when it is unusable.
  // The count is the full one even if `capacity` is smaller, so a call with null offsets tells how
  // much room is needed.
  if (in == nullptr || in->state < 0) return -1;
  uint8_t header[12];
  in->Seek(0, kSeekSet);
  if (in->Read(header, 12) != 12 || GetBE(header, 4) != TTTag("ttcf")) return 0;
  const uint32_t count = GetBE(header + 8, 4);
  const int64_t size = in->Size();
  // The offset list must fit behind the 12-byte header: three fonts need 12 more bytes. The limit
  // on the count also keeps the returned value within int32_t.
  if (count == 0 || count > 65536 || int64_t{count} * 4 > size - 12) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t word[4];
    if (in->Read(word, 4) != 4) return -1;
    const uint32_t offset = GetBE(word, 4);
    // Each font needs room for at least its own 12-byte header.
    if (int64_t{offset} + 12 > size) return -1;
    if (offsets != nullptr && static_cast<int64_t>(i) < capacity) offsets[i] = offset;
  }
  return static_cast<int32_t>(count);
}

int32_t WriteFontFile(TTF* font, const char* path) {
  // Returns an error code, with kTTNoError for success. The font is written to a work file that
  // takes the name `path` only after writing, syncing and closing have all succeeded, so a failure
  // before then leaves an existing file at `path` as it was.
  if (font == nullptr || path == nullptr) return kTTBadArgument;
  std::string work;
  const int fd = CreateWorkFileBeside(path, &work);
  if (fd < 0) return kTTNoStream;
  int32_t error;
  {
    // The descriptor outlives this stream, because fsync and close still use it after the block.
    TTF_FILE_BUFFERED out(fd, O_RDWR);
    font->WriteTo(&out);
    error = font->errorCode;
    // The first error is the one reported; each later step sets its own only if none came before.
    if (out.Close() != 0 && error == kTTNoError) error = kTTShortTransfer;
    // The stream is about to go out of scope, and the font and its tables would be left pointing
    // to it.
    ForgetStream(font, &out);
  }
  if (::fsync(fd) != 0 && error == kTTNoError) error = kTTShortTransfer;
  if (::close(fd) != 0 && error == kTTNoError) error = kTTShortTransfer;
  if (error == kTTNoError && RenameFile(work.c_str(), path) != 0) error = kTTShortTransfer;
  // The work file is removed after any failure, a failed rename included.
  if (error != kTTNoError) ::unlink(work.c_str());
  return error;
}

}  // namespace eng
