// MacBinary II files, their forks and resources (see mac_file.h).
#include "kip/engine/truetype/mac_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "kip/engine/errors.h"

namespace eng {
namespace {

// Reads and writes MacBinary files: a 128-byte header, a data fork and a resource fork, each fork
// padded to 128 bytes. CMacFile owns the forks and reads them on first request; a resource fork
// learns its resources from its map and loads their data later. Files being changed live in a
// memory stream that Close completes and puts in place of the target. TTF_FILE_LWFN_PC presents
// the POST resources of such a file as one continuous read-only stream. Failures travel as thrown
// errors, which the LWFN stream turns into a negative state.
constexpr int kNoMemory = -1;
constexpr int kDamaged = -2;

// The fork header and the unused space after it.
constexpr int64_t kForkHeaderSpace = 256;
// Bytes of the map before its first type entry: 16 for the header copy, then fields up to the type
// list offset at 24, the name list offset at 26 and the type count at 28.
constexpr int64_t kMapHead = 30;
// As a name offset this marks a resource without a name, so no real name may start there.
constexpr uint16_t kNoName = 0xFFFF;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void Put24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 16);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v);
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Reads n bytes at an absolute position; a short read is a damaged file.
void ReadAt(TTF_FILE* stream, int64_t position, void* dst, int64_t n) {
  if (stream == nullptr || stream->state < 0) Throw(kDamaged);
  // An empty range succeeds without a seek, wherever it lies.
  if (n == 0) return;
  if (stream->Seek(position, kSeekSet) != position || stream->Read(dst, n) != n) Throw(kDamaged);
}

// A position past the end is reached by writing zeros, so parts of a file can be written out of
// order. This happens even when n is 0.
void WriteAt(TTF_FILE* stream, int64_t position, const void* src, int64_t n) {
  SeekFilling(stream, position);
  if (n > 0) stream->Write(src, n);
}

// Gives 0 for 0, 128 for 1 to 128, and 256 for 129.
int64_t RoundUp128(int64_t n) { return (n + 127) / 128 * 128; }

const uint16_t* CrcTable() {
  // The table is filled once, at the first call. Entry 1 starts as 0x0100, reaches 0x8000 after
  // seven shifts, and the eighth turns it into 0x1021.
  static const auto table = [] {
    static uint16_t t[256];
    for (int i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
      t[i] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

// Takes the bytes high bit first. The crc argument is the starting value, so a long run can be
// summed in pieces by passing in the previous result.
uint16_t MacBinaryCrc16(const uint8_t* bytes, size_t length, uint16_t crc) {
  const uint16_t* t = CrcTable();
  for (size_t i = 0; i < length; ++i) crc = static_cast<uint16_t>((crc << 8) ^ t[((crc >> 8) ^ bytes[i]) & 0xFF]);
  return crc;
}

void SeekFilling(TTF_FILE* stream, int64_t position) {
  if (stream == nullptr) return;
  const int64_t size = stream->Size();
  if (position > size) {
    stream->Seek(0, kSeekEnd);
    static const uint8_t zeros[512] = {};
    // A gap of 1,200 bytes is written as 512, 512 and 176. A short write ends the loop, and the
    // seek below is still tried.
    for (int64_t left = position - size; left > 0 && stream->Good();) {
      const int64_t n = std::min<int64_t>(left, sizeof zeros);
      if (stream->Write(zeros, n) != n) break;
      left -= n;
    }
  }
  stream->Seek(position, kSeekSet);
}

// --- forks -----------------------------------------------------------------------

CMacFork::~CMacFork() = default;

// Only notes where the fork lies; the derived forks call this first and then read the bytes.
void CMacFork::Read(TTF_FILE* stream, int64_t start, int64_t length) {
  stream_ = stream;
  start_ = start;
  length_ = length;
}

void CMacFork::Write(TTF_FILE* stream, int64_t start, int64_t* written) {
  Attach(stream, start);
  if (written != nullptr) *written = 0;
}

void CDataFork::Read(TTF_FILE* stream, int64_t start, int64_t length) {
  CMacFork::Read(stream, start, length);
  bytes_.clear();
  // The length comes from the file header, so it is compared with the stream before memory is
  // asked for.
  if (length < 0 || (stream != nullptr && start + length > stream->Size())) Throw(kDamaged);
  bytes_.resize(static_cast<size_t>(length));
  ReadAt(stream, start, bytes_.data(), length);
  filled_ = true;
}

// Even an empty vector marks the fork as filled, which Write needs before it puts out anything.
void CDataFork::SetBytes(std::vector<uint8_t> bytes) {
  bytes_ = std::move(bytes);
  length_ = static_cast<int64_t>(bytes_.size());
  filled_ = true;
}

void CDataFork::Write(TTF_FILE* stream, int64_t start, int64_t* written) {
  CMacFork::Write(stream, start, written);
  if (!filled_) return;
  WriteAt(stream, start, bytes_.data(), static_cast<int64_t>(bytes_.size()));
  if (written != nullptr) *written = static_cast<int64_t>(bytes_.size());
}

// --- resources ---------------------------------------------------------------------

CResource::~CResource() = default;

// size_ is kept, because LoadData uses it to fetch the same data again. The shrink asks for the
// memory back, since clear alone keeps the capacity.
void CResource::ReleaseData() {
  data_.clear();
  data_.shrink_to_fit();
  loaded_ = false;
}

void CResource::Init(uint32_t type, int id, const std::string& name, std::vector<uint8_t> data) {
  SetName(name);
  type_ = type;
  ref_ = ResourceReference{};
  // Ids are 16 bits in the map, so -1 is stored as 65535.
  ref_.id = static_cast<uint16_t>(id);
  dataPosition_ = 0;
  SetData(std::move(data));
}

void CResource::SetData(std::vector<uint8_t> data) {
  ReleaseData();
  // The size has to fit the 32-bit length word in front of the data.
  if (data.size() > 0xFFFFFFFFu) Throw(kErrRange);
  size_ = static_cast<uint32_t>(data.size());
  data_ = std::move(data);
  loaded_ = true;
}

// The caller gets the bytes and the resource becomes an empty one that is not loaded.
std::vector<uint8_t> CResource::DetachData() {
  std::vector<uint8_t> out = std::move(data_);
  data_.clear();
  loaded_ = false;
  size_ = 0;
  return out;
}

// Takes over a map entry and reads just the length word; the data waits for LoadData. The owning
// fork must already know its stream and the start and length of its data area.
void CResource::ReadEntry(uint32_t type, const ResourceReference& entry, std::string name) {
  type_ = type;
  name_ = std::move(name);
  ref_ = entry;
  // The length word and the data stand inside the fork's data area.
  const int64_t offset = entry.dataOffset;
  if (offset + 4 > owner_->DataLength()) Throw(kDamaged);
  dataPosition_ = owner_->DataStart() + offset;
  uint8_t word[4];
  ReadAt(owner_->Stream(), dataPosition_, word, 4);
  size_ = Be32(word);
  // In a data area of 300 bytes, a resource at offset 100 has its word at 100 to 103 and may hold
  // at most 196 bytes.
  if (offset + 4 + int64_t{size_} > owner_->DataLength()) Throw(kDamaged);
}

// Reads from the stream the owner is bound to at this moment, so it must run before the fork is
// attached to another stream for writing.
void CResource::LoadData() {
  ReleaseData();
  if (owner_->Stream() == nullptr) Throw(kDamaged);
  try {
    data_.resize(size_);
  } catch (const std::bad_alloc&) {
    Throw(kNoMemory);
  }
  ReadAt(owner_->Stream(), dataPosition_ + 4, data_.data(), size_);
  loaded_ = true;
}

void CResource::Write(int64_t offset, int64_t* written) {
  // A data area reaches at most 16 MiB: offsets are 24 bits in the map.
  if (offset > 0xFFFFFF) Throw(kErrRange);
  // WriteMap takes the offset from here, so all data must be written before the map.
  ref_.dataOffset = static_cast<uint32_t>(offset);
  uint8_t word[4];
  Put32(word, size_);
  WriteAt(owner_->Stream(), owner_->DataStart() + offset, word, 4);
  // The stream stands just behind the length word, so no seek is needed.
  if (size_ != 0) owner_->Stream()->Write(data_.data(), size_);
  if (written != nullptr) *written = 4 + int64_t{size_};
}

// --- the resource fork ---------------------------------------------------------------

CResourceFork::~CResourceFork() = default;

namespace {
// Orders by type, then id. Type entries address their resources as one run in this order, so a
// different order would break iResourceIndex.
bool ResourceLess(const std::unique_ptr<CResource>& a, const std::unique_ptr<CResource>& b) {
  if (a->GetType() != b->GetType()) return a->GetType() < b->GetType();
  return a->GetID() < b->GetID();
}
}  // namespace

void CResourceFork::SortResources() { std::stable_sort(resources_.begin(), resources_.end(), ResourceLess); }

// Reads the header, then the whole map into memory, then each type's reference list, and creates a
// resource for each reference. Each offset is checked before it is used. Types and resources are
// sorted at the end, because the file may list them in another order.
void CResourceFork::Read(TTF_FILE* stream, int64_t start, int64_t length) {
  CMacFork::Read(stream, start, length);
  resources_.clear();
  types_.clear();
  counter_ = 0;
  dataStart_ = mapStart_ = dataLength_ = mapLength_ = 0;
  if (stream == nullptr || start < 0 || length < 16) Throw(kDamaged);

  uint8_t head[16];
  ReadAt(stream, start, head, 16);
  const int64_t dataOffset = Be32(head), mapOffset = Be32(head + 4);
  dataLength_ = Be32(head + 8);
  mapLength_ = Be32(head + 12);
  // Both areas lie inside the fork; the map is bounded by the fork only.
  if (dataOffset + dataLength_ > length || mapOffset + mapLength_ > length || mapLength_ < kMapHead)
    Throw(kDamaged);
  // Set before the reference loop, since ReadEntry finds its length word through the data area's
  // start and length.
  dataStart_ = start + dataOffset;
  mapStart_ = start + mapOffset;

  std::vector<uint8_t> map;
  try {
    map.resize(static_cast<size_t>(mapLength_));
  } catch (const std::bad_alloc&) {
    Throw(kNoMemory);
  }
  ReadAt(stream, mapStart_, map.data(), mapLength_);
  const int64_t typeList = Be16(&map[24]);
  const int64_t nameList = Be16(&map[26]);
  if (typeList + 2 > mapLength_) Throw(kDamaged);
  // The map stores the count less one, so 0xFFFF wraps to 0 and stands for a fork without types.
  const int64_t typeCount = (Be16(&map[size_t(typeList)]) + 1) & 0xFFFF;
  if (typeList + 2 + 8 * typeCount > mapLength_) Throw(kDamaged);

  // The references of all types together fit in the map: reference lists
  // that overlap cannot multiply a small file into millions of objects.
  int64_t referenceBytes = 0;
  for (int64_t t = 0; t < typeCount; ++t) {
    const uint8_t* e = &map[size_t(typeList + 2 + 8 * t)];
    const uint32_t type = Be32(e);
    const uint16_t stored = Be16(e + 4);
    if (stored == 0xFFFF) Throw(kDamaged);  // 65,536 resources of one type
    const int64_t count = int64_t{stored} + 1;
    // Reference lists are addressed from the start of the type list, not from the start of the
    // map.
    const int64_t refList = typeList + Be16(e + 6);
    referenceBytes += 12 * count;
    if (refList + 12 * count > mapLength_ || referenceBytes > mapLength_) Throw(kDamaged);
    for (const ResourceTypeEntry& seen : types_)
      if (seen.Type == type) Throw(kDamaged);  // a type listed twice
    types_.push_back({type, static_cast<uint32_t>(count), Be16(e + 6), 0});
    for (int64_t r = 0; r < count; ++r) {
      const uint8_t* p = &map[size_t(refList + 12 * r)];
      ResourceReference ref;
      ref.id = Be16(p);
      ref.nameOffset = Be16(p + 2);
      ref.attributes = p[4];
      ref.dataOffset = Be24(p + 5);
      ref.handle = Be32(p + 8);
      std::string name;
      // A name is a length byte and its characters; both are checked against the map's end, first
      // the byte, then the text it announces.
      if (ref.nameOffset != kNoName) {
        const int64_t at = nameList + ref.nameOffset;
        if (at + 1 > mapLength_) Throw(kDamaged);
        const int64_t len = map[size_t(at)];
        if (at + 1 + len > mapLength_) Throw(kDamaged);
        name.assign(reinterpret_cast<const char*>(&map[size_t(at + 1)]), size_t(len));
      }
      auto resource = std::make_unique<CResource>(this);
      resource->ReadEntry(type, ref, std::move(name));
      // The number keeps the reading order after the sort below, and Write lays out the data by
      // it.
      resource->SetNumber(counter_++);
      resources_.push_back(std::move(resource));
    }
  }
  std::stable_sort(types_.begin(), types_.end(),
                   [](const ResourceTypeEntry& a, const ResourceTypeEntry& b) { return a.Type < b.Type; });
  SortResources();
  int32_t index = 0;
  // Each type starts where the one before it ends: counts of 2, 3 and 1 give the indexes 0, 2 and
  // 5.
  for (ResourceTypeEntry& e : types_) {
    e.iResourceIndex = index;
    index += static_cast<int32_t>(e.usResourceCount);
  }
  if (!Validate()) Throw(kDamaged);
}

// Checks the rule the lookups depend on: taken in order, the types cover resources_ in adjoining
// runs, each of its own type, with nothing missing and nothing left over.
bool CResourceFork::Validate() const {
  size_t r = 0;
  for (const ResourceTypeEntry& e : types_) {
    if (e.iResourceIndex != static_cast<int32_t>(r)) return false;
    for (uint32_t k = 0; k < e.usResourceCount; ++k, ++r)
      if (r >= resources_.size() || resources_[r]->GetType() != e.Type) return false;
  }
  return r == resources_.size();
}

int CResourceFork::CountResources(uint32_t type) const {
  for (const ResourceTypeEntry& e : types_)
    if (e.Type == type) return static_cast<int>(e.usResourceCount);
  return 0;
}

// Here n is a position from 0 within the type, in id order, and not a resource id.
CResource* CResourceFork::GetIndResource(uint32_t type, int n) const {
  for (const ResourceTypeEntry& e : types_) {
    if (e.Type != type) continue;
    if (n < 0 || uint32_t(n) >= e.usResourceCount) return nullptr;
    return resources_[size_t(e.iResourceIndex) + size_t(n)].get();
  }
  return nullptr;
}

CResource* CResourceFork::GetResource(uint32_t type, int id) const {
  // Cut to 16 bits, just as Init stores an id.
  const uint16_t want = static_cast<uint16_t>(id);
  const int n = CountResources(type);
  for (int i = 0; i < n; ++i)
    if (CResource* r = GetIndResource(type, i); r != nullptr && r->GetID() == want) return r;
  return nullptr;
}

CResource* CResourceFork::GetNamedResource(uint32_t type, const std::string& name) const {
  const int n = CountResources(type);
  for (int i = 0; i < n; ++i)
    if (CResource* r = GetIndResource(type, i); r != nullptr && r->GetName() == name) return r;
  return nullptr;
}

// Looks at the ids of all types together. An empty fork gives 501, and ids of 128 and 700 give
// 701.
int CResourceFork::UniqueID() const {
  int largest = 500;
  for (const auto& r : resources_) largest = std::max<int>(largest, r->GetID());
  return largest + 1;
}

// Takes ownership, and ignores null. The type entry is updated first, then the resource is
// appended and sorted into its type's run. Until the sort is done, the indexes and resources_ do
// not agree.
void CResourceFork::AddResource(std::unique_ptr<CResource> resource) {
  if (!resource) return;
  const uint32_t type = resource->GetType();
  auto it = std::lower_bound(types_.begin(), types_.end(), type,
                             [](const ResourceTypeEntry& e, uint32_t t) { return e.Type < t; });
  if (it != types_.end() && it->Type == type) {
    if (it->usResourceCount >= 0xFFFF) Throw(kErrRange);  // the map counts at most 65,535 of a type
    ++it->usResourceCount;
  } else {
    int32_t before = 0;
    for (auto p = types_.begin(); p != it; ++p) before += static_cast<int32_t>(p->usResourceCount);
    it = types_.insert(it, ResourceTypeEntry{type, 1, 0, before});
  }
  // The types behind gain one resource before them. With counts 2 and 3 at indexes 0 and 2, a new
  // type between them gets index 2 and the last type moves to 3.
  for (auto p = it + 1; p != types_.end(); ++p) ++p->iResourceIndex;
  resource->SetNumber(counter_++);
  resources_.push_back(std::move(resource));
  SortResources();
}

CResource* CResourceFork::NewResource(uint32_t type, int id, std::vector<uint8_t> data, const std::string& name) {
  auto r = std::make_unique<CResource>(this);
  r->Init(type, id, name, std::move(data));
  // The pointer is taken before ownership moves to the fork, and is valid as long as the fork
  // keeps the resource.
  CResource* raw = r.get();
  AddResource(std::move(r));
  return raw;
}

CResource* CResourceFork::GetResourceByNumber(int n) const {
  for (const auto& r : resources_)
    if (r->Number() == n) return r.get();
  return nullptr;
}

void CResourceFork::Write(TTF_FILE* stream, int64_t start, int64_t* written) {
  // Resources read from a file are loaded before the fork is bound to the
  // stream being written.
  for (const auto& r : resources_)
    if (!r->Loaded()) r->LoadData();
  // From here the resources see the target as their owner's stream, so LoadData can no longer
  // reach the source.
  CMacFork::Write(stream, start, written);
  dataStart_ = start + kForkHeaderSpace;
  // Data in the order the resources were read or added.
  std::vector<CResource*> byNumber;
  for (const auto& r : resources_) byNumber.push_back(r.get());
  std::stable_sort(byNumber.begin(), byNumber.end(),
                   [](const CResource* a, const CResource* b) { return a->Number() < b->Number(); });
  // Serves as the running offset too. Resources of 10 and 20 bytes go to offsets 0 and 14 and
  // leave a length of 38, so the map starts 256 + 38 = 294 bytes into the fork.
  dataLength_ = 0;
  for (CResource* r : byNumber) {
    int64_t n = 0;
    r->Write(dataLength_, &n);
    dataLength_ += n;
  }
  SeekFilling(stream, dataStart_ + dataLength_);
  mapStart_ = dataStart_ + dataLength_;
  WriteMap(mapStart_, &mapLength_);

  // The header comes last, because it holds the map's position and length.
  uint8_t head[16];
  Put32(head, static_cast<uint32_t>(kForkHeaderSpace));
  Put32(head + 4, static_cast<uint32_t>(mapStart_ - start));
  Put32(head + 8, static_cast<uint32_t>(dataLength_));
  Put32(head + 12, static_cast<uint32_t>(mapLength_));
  WriteAt(stream, start, head, 16);
  // The map's copy of the header.
  WriteAt(stream, mapStart_, head, 16);
  length_ = kForkHeaderSpace + dataLength_ + mapLength_;
  if (written != nullptr) *written = length_;
}

void CResourceFork::WriteMap(int64_t mapStart, int64_t* mapLength) {
  if (!Validate()) Throw(kErrRange);
  std::vector<CResource*> byNumber;
  for (const auto& r : resources_) byNumber.push_back(r.get());
  std::stable_sort(byNumber.begin(), byNumber.end(),
                   [](const CResource* a, const CResource* b) { return a->Number() < b->Number(); });
  // Two types and three resources put the names at 30 + 16 + 36 = 82. The map stores this offset
  // in 16 bits, hence the limit.
  const int64_t nameListOffset = kMapHead + 8 * int64_t(types_.size()) + 12 * int64_t(resources_.size());
  if (nameListOffset > 0xFFFF) Throw(kErrRange);
  std::vector<uint8_t> names;
  // Names are placed before any reference is written, because the references carry the name
  // offsets set here.
  for (CResource* r : byNumber) {
    if (!r->HasName()) {
      r->SetNameOffset(kNoName);
      continue;
    }
    const std::string name = r->GetName();
    // The offset 0xFFFF is taken by kNoName, so the last usable one is 0xFFFE.
    if (names.size() > 0xFFFE) Throw(kErrRange);
    r->SetNameOffset(static_cast<uint16_t>(names.size()));
    names.push_back(static_cast<uint8_t>(name.size()));
    names.insert(names.end(), name.begin(), name.end());
  }
  std::vector<uint8_t> map(size_t(nameListOffset), 0);
  // The type list begins with its count word at 28, and the reference list offsets are measured
  // from there.
  Put16(&map[24], 28);
  Put16(&map[26], static_cast<uint32_t>(nameListOffset));
  // Without types this stores 0xFFFF, which Read turns back into 0.
  Put16(&map[28], static_cast<uint32_t>(types_.size() - 1));
  // With two types the first list is at 2 + 16 = 18; if that type has two references, the second
  // list is at 42.
  int64_t refOffset = 2 + 8 * int64_t(types_.size());
  size_t at = kMapHead;
  for (ResourceTypeEntry& e : types_) {
    e.usRefListOffset = static_cast<uint16_t>(refOffset);
    Put32(&map[at], e.Type);
    Put16(&map[at + 4], e.usResourceCount - 1);
    Put16(&map[at + 6], e.usRefListOffset);
    at += 8;
    refOffset += 12 * int64_t(e.usResourceCount);
  }
  for (const ResourceTypeEntry& e : types_) {
    // Within a type the references follow the numbers, not the ids. The lists must come in the
    // order of types_, to match the offsets just stored.
    for (CResource* r : byNumber) {
      if (r->GetType() != e.Type) continue;
      const ResourceReference& ref = r->GetReference();
      Put16(&map[at], ref.id);
      Put16(&map[at + 2], ref.nameOffset);
      map[at + 4] = ref.attributes;
      Put24(&map[at + 5], ref.dataOffset);
      Put32(&map[at + 8], ref.handle);
      at += 12;
    }
  }
  map.insert(map.end(), names.begin(), names.end());
  *mapLength = static_cast<int64_t>(map.size());
  WriteAt(stream_, mapStart, map.data(), *mapLength);
}

// --- the MacBinary file ----------------------------------------------------------------

CMacFile::~CMacFile() { Release(); }

uint32_t CMacFile::ReadU32(int at) const { return Be32(header_ + at); }
void CMacFile::PutU32(int at, uint32_t v) { Put32(header_ + at, v); }

// Forks and their resources point to the stream, so they go first. A stream passed in by the
// caller is not in owned_ and stays open.
void CMacFile::Release() {
  resourceFork_.reset();
  dataFork_.reset();
  owned_.reset();
  stream_ = nullptr;
  mode_ = 0;
}

void CMacFile::Open(const char* path) {
  // Closing first matters when a file is being changed: it is written out before the new one is
  // opened.
  Close();
  auto file = std::make_unique<TTF_FILE_BUFFERED>(path, kOpenRead);
  if (!file->Good()) {
    Release();
    // A file that cannot be opened is reported by this code, not by kDamaged.
    Throw(kNoMemory);
  }
  owned_ = std::move(file);
  stream_ = owned_.get();
  path_ = path;
  mode_ = 1;
  ReadHeader();
}

void CMacFile::Open(TTF_FILE* stream) {
  Close();
  if (stream == nullptr || stream->state < 0) Throw(kNoMemory);
  stream_ = stream;
  mode_ = 1;
  ReadHeader();
}

void CMacFile::OpenForUpdate(const char* path) {
  Close();
  // The whole file is read into memory; Close writes it beside the target.
  TTF_FILE_BUFFERED in(path, kOpenRead);
  const int64_t size = in.Size();
  if (!in.Good() || size < 0) Throw(kNoMemory);
  auto ram = std::make_unique<TTF_FILE_RAM>();
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && in.Read(bytes.data(), size) != size) Throw(kNoMemory);
  if (size > 0) ram->Write(bytes.data(), size);
  owned_ = std::move(ram);
  stream_ = owned_.get();
  path_ = path;
  mode_ = 2;
  ReadHeader();
  CResourceFork* fork = GetResourceFork();
  // Close writes into the same memory stream the forks were read from, so all resources and the
  // data fork must be held in memory before that.
  for (int i = 0; i < fork->ResourceCount(); ++i) {
    CResource* r = fork->ResourceAt(i);
    r->LoadData();
    r->DataLoaded();
    // The new numbers follow the fork's present order, so the data is written in that order and no
    // longer in the order of the file.
    r->SetNumber(i);
  }
  GetDataFork();
}

// Starts an empty file in memory. Nothing reaches the path before Close, which writes because
// mode_ is 2.
void CMacFile::Create(const char* path, uint32_t creator, uint32_t type) {
  Close();
  std::memset(header_, 0, sizeof header_);
  name_.clear();
  SetFileType(type);
  SetCreator(creator);
  created_ = modified_ = static_cast<int64_t>(std::time(nullptr));
  header_[122] = 129;
  header_[123] = 129;
  owned_ = std::make_unique<TTF_FILE_RAM>();
  stream_ = owned_.get();
  path_ = path != nullptr ? path : "";
  mode_ = 2;
  dataForkPosition_ = resourceForkPosition_ = 128;
}

void CMacFile::ReadHeader() {
  ReadAt(stream_, 0, header_, 128);
  dataForkPosition_ = 128;
  const int64_t dataLength = DataForkLength(), resourceLength = ResourceForkLength();
  // A data fork of 300 bytes is padded to 384, so the resource fork starts at 512.
  resourceForkPosition_ = 128 + RoundUp128(dataLength);
  const int nameLength = header_[1];
  // The name has the bytes from 2 to 64 of the header.
  if (nameLength > 63) Throw(kDamaged);
  for (int i = 0; i < nameLength; ++i) {
    const uint8_t c = header_[2 + i];
    if (c == 0 || c == ':' || c == '\\') Throw(kDamaged);
  }
  name_.assign(reinterpret_cast<const char*>(header_ + 2), size_t(nameLength));
  // Forks inside the file, in 64 bits.  A data fork that ends the file
  // needs no padding after it.
  const int64_t size = stream_->Size();
  if (128 + dataLength > size) Throw(kDamaged);
  if (resourceLength > 0 && resourceForkPosition_ + resourceLength > size) Throw(kDamaged);
  // The offset turns header times into the time scale that Create takes from std::time.
  created_ = int64_t{ReadU32(91)} - kMacTimeOffset;
  modified_ = int64_t{ReadU32(95)} - kMacTimeOffset;
}

void CMacFile::WriteHeader() {
  uint8_t h[128];
  std::memcpy(h, header_, sizeof h);
  // Clears the length byte and the whole name field, so a shorter name leaves nothing of a longer
  // one behind.
  std::memset(h + 1, 0, 64);
  h[0] = 0;
  h[1] = static_cast<uint8_t>(name_.size());
  std::memcpy(h + 2, name_.data(), name_.size());
  auto macDate = [](int64_t t) {
    // A time outside the 32-bit range is held at its nearest end instead of wrapping.
    return static_cast<uint32_t>(std::clamp<int64_t>(t + kMacTimeOffset, 0, 0xFFFFFFFFll));
  };
  Put32(h + 91, macDate(created_));
  Put32(h + 95, macDate(modified_));
  h[122] = 130;
  h[123] = 129;
  // The checksum covers bytes 0 to 123, so it must follow every change to them.
  Put16(h + 124, MacBinaryCrc16(h, 124));
  WriteAt(stream_, 0, h, 128);
}

// Fills up to the next multiple of 128: a fork of 300 bytes is followed by 84 zeros if it ends the
// stream.
void CMacFile::PadFork(int64_t position, int64_t length) {
  if (length % 128 == 0) return;
  SeekFilling(stream_, position + RoundUp128(length));
}

// Reads the fork at the first call and keeps it. A length of 0 gives an empty fork, and a failed
// read stores nothing. The result is null when NewResourceFork made a plain fork, since that is a
// CDataFork.
CResourceFork* CMacFile::GetResourceFork() {
  if (!resourceFork_) {
    auto fork = std::make_unique<CResourceFork>();
    if (ResourceForkLength() != 0) fork->Read(stream_, resourceForkPosition_, ResourceForkLength());
    resourceFork_ = std::move(fork);
  }
  return dynamic_cast<CResourceFork*>(resourceFork_.get());
}

CDataFork* CMacFile::GetDataFork() {
  if (!dataFork_) {
    auto fork = std::make_unique<CDataFork>();
    if (DataForkLength() != 0) fork->Read(stream_, dataForkPosition_, DataForkLength());
    dataFork_ = std::move(fork);
  }
  return dataFork_.get();
}

// A plain fork holds raw bytes in the resource fork's place, with no map of types and resources.
// Either way the previous fork is destroyed, so pointers into it end here.
CMacFork* CMacFile::NewResourceFork(bool plain) {
  if (plain) resourceFork_ = std::make_unique<CDataFork>();
  else resourceFork_ = std::make_unique<CResourceFork>();
  return resourceFork_.get();
}

CDataFork* CMacFile::NewDataFork() {
  dataFork_ = std::make_unique<CDataFork>();
  return dataFork_.get();
}

void CMacFile::WriteResourceFork() {
  if (mode_ == 2 && resourceFork_) {
    int64_t written = 0;
    resourceFork_->Write(stream_, resourceForkPosition_, &written);
    if (written > 0xFFFFFFFFll) Throw(kErrRange);
    // The length goes into header_ only; the second WriteHeader in Close brings it into the
    // stream.
    PutU32(87, static_cast<uint32_t>(written));
    PadFork(resourceForkPosition_, written);
  }
  resourceFork_.reset();
}

void CMacFile::WriteDataFork() {
  if (mode_ == 2 && dataFork_) {
    int64_t written = 0;
    dataFork_->Write(stream_, 128, &written);
    if (written > 0xFFFFFFFFll) Throw(kErrRange);
    PutU32(83, static_cast<uint32_t>(written));
    PadFork(128, written);
    resourceForkPosition_ = 128 + RoundUp128(written);
  }
  dataFork_.reset();
}

int CMacFile::Close() {
  if (stream_ == nullptr) {
    Release();
    return 0;
  }
  int result = 0;
  if (mode_ == 2) {
    // The file is built in memory: header, resource fork after the data
    // fork's padded length, data fork, header again with both lengths.
    WriteHeader();
    resourceForkPosition_ = 128;
    // The resource fork is written first, so its position has to come from the size of the data
    // fork still waiting.
    if (dataFork_) resourceForkPosition_ += RoundUp128(static_cast<int64_t>(dataFork_->Bytes().size()));
    if (resourceFork_ == nullptr) PutU32(87, 0);
    if (dataFork_ == nullptr) PutU32(83, 0);
    // With 300 data bytes this starts at 512; the gap is filled with zeros, and WriteDataFork then
    // writes over its beginning.
    WriteResourceFork();
    WriteDataFork();
    WriteHeader();
    result = -1;
    // The cast holds because mode_ is 2 only after Create or OpenForUpdate, and both own a memory
    // stream.
    auto* ram = static_cast<TTF_FILE_RAM*>(owned_.get());
    std::string work;
    const int fd = CreateWorkFileBeside(path_.c_str(), &work);
    if (fd >= 0) {
      const auto* bytes = static_cast<const uint8_t*>(ram->Data());
      int64_t done = 0;
      const int64_t size = ram->Size();
      while (done < size) {
        // A write may take fewer bytes than offered, so it goes on from the last byte accepted.
        const ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(size - done));
        if (n <= 0) break;
        done += n;
      }
      // The bytes are forced to disk before the rename, so the target's name does not pass to a
      // file whose contents may still be lost.
      const bool ok = done == size && ::fsync(fd) == 0;
      ::close(fd);
      // The target is replaced only by a complete file. After a failure the work file is removed
      // and the result stays -1.
      if (ok && RenameFile(work.c_str(), path_.c_str()) == 0) result = 0;
      else ::unlink(work.c_str());
    }
  }
  Release();
  return result;
}

// --- the LWFN stream ---------------------------------------------------------------

namespace {
constexpr uint32_t kPost = MacCode("POST");
constexpr int kFirstPost = 501;
constexpr int64_t kMinimumPostBytes = 16;
}  // namespace

// Does not pass on an Error from opening; the stream is left with state -1 instead, which callers
// have to check.
TTF_FILE_LWFN_PC::TTF_FILE_LWFN_PC(const char* path) {
  file_ = std::make_unique<CMacFile>();
  try {
    file_->Open(path);
  } catch (const Error&) {
    Release();
    state = -1;
    return;
  }
  Build();
}

TTF_FILE_LWFN_PC::TTF_FILE_LWFN_PC(TTF_FILE* macBinary) {
  file_ = std::make_unique<CMacFile>();
  try {
    file_->Open(macBinary);
  } catch (const Error&) {
    Release();
    state = -1;
    return;
  }
  Build();
}

TTF_FILE_LWFN_PC::~TTF_FILE_LWFN_PC() { Release(); }

// Collects the POST resources with ids from 501 upward and stops at the first missing id. Each has
// a 2-byte header that is not part of the stream, so sizes of 1,002 and 502 give the prefix sums
// 0, 1000 and 1500. There is one sum more than there are resources.
void TTF_FILE_LWFN_PC::Build() {
  try {
    fork_ = file_->GetResourceFork();
    if (fork_ == nullptr) Throw(kDamaged);
    const int count = fork_->CountResources(kPost);
    prefix_.push_back(0);
    for (int i = 0; i < count; ++i) {
      const CResource* r = fork_->GetResource(kPost, kFirstPost + i);
      if (r == nullptr) break;
      if (r->GetSize() < 2) Throw(kDamaged);  // shorter than its own header
      sizes_.push_back(r->GetSize());
      total += int64_t{r->GetSize()} - 2;
      prefix_.push_back(total);
    }
    if (total < kMinimumPostBytes) Throw(kDamaged);
    Locate(0);
  } catch (const Error&) {
    Release();
    state = -1;
  }
}

// current_ and fork_ point into objects of file_, so they are cleared before it is closed.
void TTF_FILE_LWFN_PC::Release() {
  current_ = nullptr;
  fork_ = nullptr;
  currentIndex_ = -1;
  if (file_) file_->Close();
  file_.reset();
  sizes_.clear();
  prefix_.clear();
}

int TTF_FILE_LWFN_PC::Close() {
  Release();
  return 0;
}

// Moves to position p and makes its resource the loaded one. With sums 0, 1000 and 1500, position
// 1000 finds 1500 as the first greater sum and so picks resource 1.
void TTF_FILE_LWFN_PC::Locate(int64_t p) {
  position_ = p;
  if (p >= total) return;  // at the end no resource is needed
  // The resource i with prefix_[i] <= p < prefix_[i + 1]; empty resources
  // (only a header) are stepped over by upper_bound.
  const auto it = std::upper_bound(prefix_.begin(), prefix_.end(), p);
  const int i = static_cast<int>(it - prefix_.begin()) - 1;
  if (i == currentIndex_) return;
  // Only one resource's data is kept at a time. The index is cleared as well, so a failed load
  // cannot pass for a loaded resource.
  if (current_ != nullptr) current_->ReleaseData();
  current_ = nullptr;
  currentIndex_ = -1;
  CResource* r = fork_->GetResource(kPost, kFirstPost + i);
  if (r == nullptr || r->GetSize() != sizes_[size_t(i)]) Throw(kNoMemory);
  r->LoadData();
  r->DataLoaded();
  current_ = r;
  currentIndex_ = i;
}

// Copies across resource borders. With sums 0, 1000 and 1500, reading 20 bytes at 990 takes 10
// from the first resource and 10 from the second. After an error the count of bytes already copied
// is returned and state is -1.
int64_t TTF_FILE_LWFN_PC::Read(void* dst, int64_t n) {
  if (!Usable() || n <= 0) return 0;
  n = std::min(n, total - position_);
  int64_t done = 0;
  try {
    while (done < n) {
      Locate(position_);
      const int64_t inResource = position_ - prefix_[size_t(currentIndex_)];
      const int64_t left = prefix_[size_t(currentIndex_) + 1] - position_;
      const int64_t take = std::min(left, n - done);
      // The 2 steps over the resource's own header.
      std::memcpy(static_cast<uint8_t*>(dst) + done, current_->GetData() + 2 + inResource, size_t(take));
      done += take;
      position_ += take;
    }
    Locate(position_);
  } catch (const Error&) {
    state = -1;
    return done;
  }
  // Nothing was left to read, so state 1 marks the end.
  if (done == 0) state = 1;
  return done;
}

// Keeps the target between 0 and total instead of failing, so 5 back from position 3 gives 0. An
// unknown origin leaves the position alone.
int64_t TTF_FILE_LWFN_PC::Seek(int64_t offset, int origin) {
  if (!Usable()) return 0;
  int64_t base;
  switch (origin) {
    case kSeekSet: base = 0; break;
    case kSeekCur: base = position_; break;
    case kSeekEnd: base = total; break;
    default: return position_;
  }
  int64_t target;
  // A sum too large for 64 bits goes to the end that the offset's sign points to.
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : total;
  target = std::clamp<int64_t>(target, 0, total);
  try {
    Locate(target);
  } catch (const Error&) {
    state = -1;
    return 0;
  }
  return position_;
}

}  // namespace eng
