// The sfnt object base: children, copying, big-endian items and raw tables.
#include "kip/engine/truetype/sfnt_object.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

namespace eng {

// Items are converted by reversing their bytes: big-endian file items
// become the host's little-endian values and back.
static_assert(std::endian::native == std::endian::little, "the sfnt item transfer assumes a little-endian host");

namespace {

// Stream transfers of items go in chunks of these many bytes.
constexpr int64_t kReadChunk = 0x7FF0;
// Only the single-byte path of WriteItems uses this size. An odd chunk is harmless there, because
// no item spans two bytes.
constexpr int64_t kWriteChunk = 0x7FFF;

// Converts in place, and the same call serves both directions because reversing twice restores the
// bytes. The file bytes 01 02 become 02 01, which the host loads as 0x0102. Items of size 1 match
// no branch and stay as they are.
void ReverseItems(uint8_t* p, int size, int64_t count) {
  if (size == 2) {
    for (int64_t i = 0; i < count; ++i, p += 2) std::swap(p[0], p[1]);
  } else if (size == 4) {
    for (int64_t i = 0; i < count; ++i, p += 4) {
      uint32_t v;
      // The copy through v keeps the access valid when the caller's buffer is not aligned for a
      // uint32_t.
      std::memcpy(&v, p, 4);
      v = __builtin_bswap32(v);
      std::memcpy(p, &v, 4);
    }
  } else if (size > 1) {
    for (int64_t i = 0; i < count; ++i, p += size) std::reverse(p, p + size);
  }
}

}  // namespace

// Returns a string literal that must not be freed, or null for a code without a case here, so test
// the result before printing it.
const char* TTErrorName(int32_t code) {
  switch (code) {
    case kTTNoMemory: return "out of memory";
    case kTTNoStream: return "no usable stream";
    case kTTBadArgument: return "bad argument";
    case kTTShortTransfer: return "short read or write, or not a font";
    case kTTCancelled: return "cancelled";
    default: return nullptr;
  }
}

// The highest byte comes first: 0x676C7966 gives "glyf". Bytes are not checked for being
// printable.
void TTTagText(uint32_t tag, char text[5]) {
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(tag >> (24 - 8 * i));
  text[4] = '\0';
}

// ---------------------------------------------------------------------------
// TTObject

void* TTObject::operator new(size_t bytes) {
  void* block = MemAlloc(bytes);
  // This form never yields null. The nothrow form below does, and the new expression then skips
  // the constructor.
  if (block == nullptr) Throw(kErrNoMemory);
  return block;
}

void* TTObject::operator new(size_t bytes, const std::nothrow_t&) noexcept { return MemAlloc(bytes); }

void TTObject::operator delete(void* block) noexcept { MemFree(block); }

// Runs when a constructor throws inside a nothrow new expression, so that the block is still
// released.
void TTObject::operator delete(void* block, const std::nothrow_t&) noexcept { MemFree(block); }

TTObject::TTObject(const TTObject& other) {
  TTObject::CopyFrom(other);
  // A copy belongs to no tree until AddChild or InsertChild links it.
  parent = nullptr;
}

TTObject::~TTObject() { TTObject::ClearChildren(); }

// Deletes the owned children and their array. Null slots are harmless to delete, and resetting all
// three fields lets the object take children again.
void TTObject::ClearChildren() {
  for (int32_t i = 0; i < childCount; ++i) delete children[i];
  MemFree(children);
  children = nullptr;
  childCount = 0;
  childCapacity_ = 0;
}

TTObject* TTObject::Clone() const { return CloneOf(*this); }

// Makes a deep copy of the children and leaves parent alone. The old children go first, so other
// must not be a descendant of this object. If memory runs out, the children copied so far stay and
// errorCode tells of the failure.
void TTObject::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  ClearChildren();
  status = other.status;
  errorCode = other.errorCode;
  for (int32_t i = 0; i < other.childCount; ++i) {
    const TTObject* child = other.children[i];
    // Null slots are dropped, so indexes can shift: A, null, B is copied as A, B.
    if (child == nullptr) continue;
    TTObject* copy = child->Clone();
    if (copy == nullptr) {
      errorCode = kTTNoMemory;
      return;
    }
    if (AddChild(copy) == 0) {
      // A failed AddChild has not taken ownership, so the clone must be deleted here.
      delete copy;
      return;
    }
  }
}

// Doubles from at least 4, so the first child gets 4 slots and a ninth child grows 8 slots to 16.
// The 64-bit arithmetic keeps the doubling from overflowing before the cap is applied.
bool TTObject::Reserve(int32_t count) {
  if (count <= childCapacity_) return true;
  int64_t capacity = std::max<int64_t>(childCapacity_, 4);
  while (capacity < count) capacity *= 2;
  capacity = std::min<int64_t>(capacity, INT32_MAX);
  size_t bytes;
  void* block = nullptr;
  // The result goes into a separate variable: if growing fails, children still points to the old,
  // valid array.
  if (BlockBytes(capacity, sizeof(TTObject*), &bytes)) block = MemRealloc(children, bytes);
  if (block == nullptr) {
    errorCode = kTTNoMemory;
    return false;
  }
  children = static_cast<TTObject**>(block);
  childCapacity_ = static_cast<int32_t>(capacity);
  return true;
}

int32_t TTObject::AddChild(TTObject* child) { return InsertChild(child, childCount); }

// Returns the new child count, so 0 means failure and the caller then still owns child. An index
// equal to childCount appends, and a null child is stored as an empty slot.
int32_t TTObject::InsertChild(TTObject* child, int32_t index) {
  if (index < 0 || index > childCount) return Fail(kTTBadArgument);
  if (childCount == INT32_MAX || !Reserve(childCount + 1)) return Fail(kTTNoMemory);
  // The ranges overlap, hence memmove. Inserting at 1 among 3 children moves two pointers to slots
  // 2 and 3.
  std::memmove(children + index + 1, children + index, sizeof(TTObject*) * static_cast<size_t>(childCount - index));
  children[index] = child;
  ++childCount;
  if (child != nullptr) child->parent = this;
  return childCount;
}

// Both ends are inclusive, and an invalid range is ignored without an error. Removing 1 to 2 of 5
// children moves the last two pointers down to slot 1 and leaves 3.
void TTObject::RemoveChildren(int32_t first, int32_t last) {
  if (first < 0 || first > last || last >= childCount) return;
  for (int32_t i = first; i <= last; ++i) delete children[i];
  std::memmove(children + first, children + last + 1, sizeof(TTObject*) * static_cast<size_t>(childCount - last - 1));
  childCount -= last - first + 1;
  if (childCount == 0) ClearChildren();
}

// ---------------------------------------------------------------------------
// TTStreamed

TTStreamed::TTStreamed(const TTStreamed& other) : TTObject() { TTStreamed::CopyFrom(other); }

void TTStreamed::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTObject::CopyFrom(other);
  if (const auto* o = dynamic_cast<const TTStreamed*>(&other)) {
    // Only the pointers are copied, so both objects then use the same streams. A source that is
    // not a TTStreamed leaves the streams here unchanged.
    input = o->input;
    output = o->output;
  }
}

int32_t TTStreamed::ReadFrom(TTF_FILE* stream) {
  // The stream stays recorded after the call, where descendants without one of their own find it
  // through Usable.
  input = stream;
  return Read();
}

int32_t TTStreamed::ReadFrom(TTF_FILE* stream, intptr_t) { return ReadFrom(stream); }

int32_t TTStreamed::WriteTo(TTF_FILE* stream) {
  output = stream;
  return Write();
}

int32_t TTStreamed::WriteTo(TTF_FILE* stream, intptr_t) { return WriteTo(stream); }

int32_t TTStreamed::Init() {
  errorCode = kTTNoError;
  status = kTTInitialised;
  return 1;
}

// The member pointer selects which stream to look for. The nearest ancestor that has one supplies
// it, and it is stored in this object, so a later change in the ancestor is not noticed. A stream
// at its end (state 1) still passes.
TTF_FILE* TTStreamed::Usable(TTF_FILE* TTStreamed::*stream) {
  for (TTObject* up = parent; this->*stream == nullptr && up != nullptr; up = up->parent)
    if (auto* s = dynamic_cast<TTStreamed*>(up)) this->*stream = s->*stream;
  if (this->*stream == nullptr || (this->*stream)->state < 0) {
    Fail(kTTNoStream);
    return nullptr;
  }
  return this->*stream;
}

// Returns the number of items, or 0 on failure. A null buffer is accepted only when there are no
// bytes to move.
int64_t TTStreamed::ReadItems(void* buffer, int size, int64_t count) {
  TTF_FILE* in = UsableInput();
  if (in == nullptr) return 0;
  int64_t total;
  if (size <= 0 || count < 0 || __builtin_mul_overflow(count, int64_t{size}, &total) ||
      (buffer == nullptr && total > 0))
    return Fail(kTTBadArgument);
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (int64_t done = 0; done < total;) {
    // A stream may deliver less than asked, so the loop goes on until everything arrived. 100000
    // bytes take at least four calls: three of 32752 and one of 1744.
    const int64_t got = in->Read(bytes + done, std::min(kReadChunk, total - done));
    if (got <= 0) return Fail(kTTShortTransfer);
    done += got;
  }
  // Conversion waits for the whole transfer, since a short read can end inside an item. After a
  // failure the buffer may hold unconverted bytes.
  ReverseItems(bytes, size, count);
  return count;
}

// Returns bytes, not items as ReadItems does: 10 items of size 4 give 40.
int64_t TTStreamed::WriteItems(const void* buffer, int size, int64_t count) {
  TTF_FILE* out = UsableOutput();
  if (out == nullptr) return 0;
  constexpr int64_t kStage = 4096;
  int64_t total;
  if (size <= 0 || size > kStage || count < 0 || __builtin_mul_overflow(count, int64_t{size}, &total) ||
      (buffer == nullptr && total > 0))
    return Fail(kTTBadArgument);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (size == 1) {
    for (int64_t done = 0; done < total;) {
      const int64_t put = out->Write(bytes + done, std::min(kWriteChunk, total - done));
      if (put <= 0) return Fail(kTTShortTransfer);
      done += put;
    }
    return total;
  }
  // Converted through a staging buffer; the caller's items stay as they are.
  uint8_t stage[kStage];
  // Whole items only, and at least one because size is at most kStage. Size 3 gives 1365 items, or
  // 4095 bytes.
  const int64_t perStage = kStage / size;
  for (int64_t item = 0; item < count;) {
    const int64_t n = std::min(perStage, count - item);
    std::memcpy(stage, bytes + item * size, static_cast<size_t>(n * size));
    ReverseItems(stage, size, n);
    for (int64_t done = 0; done < n * size;) {
      const int64_t put = out->Write(stage + done, n * size - done);
      if (put <= 0) return Fail(kTTShortTransfer);
      done += put;
    }
    item += n;
  }
  return total;
}

// ---------------------------------------------------------------------------
// TTF_TABLE

TTF_TABLE::TTF_TABLE(uint32_t tableTag, TTStreamed* owner, uint32_t tableLength, uint32_t dirChecksum,
                     uint32_t tableOffset)
    : tag(tableTag), loaded(tableLength == 0) {
  // Only the back pointer is set. The table is not added to the owner's children here, but Usable
  // can already climb to the owner's streams.
  parent = owner;
  SetEntry(tableLength, dirChecksum, tableOffset);
}

TTF_TABLE::TTF_TABLE(const TTF_TABLE& other) : TTStreamed() { TTF_TABLE::CopyFrom(other); }

TTF_TABLE::~TTF_TABLE() { MemFree(rawData); }

TTObject* TTF_TABLE::Clone() const { return CloneOf(*this); }

void TTF_TABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTStreamed::CopyFrom(other);
  const auto* o = dynamic_cast<const TTF_TABLE*>(&other);
  if (o == nullptr) return;
  offset = o->offset;
  length = o->length;
  checksum = o->checksum;
  fileOffset = o->fileOffset;
  fileLength = o->fileLength;
  fileChecksum = o->fileChecksum;
  tag = o->tag;
  loaded = o->loaded;
  MemFree(rawData);
  rawData = nullptr;
  // Cleared before the allocation, so a failed copy is left with consistent, empty raw data.
  rawLength = 0;
  if (o->rawData != nullptr && o->rawLength > 0) {
    rawData = static_cast<uint8_t*>(MemAlloc(o->rawLength));
    if (rawData == nullptr) {
      errorCode = kTTNoMemory;
      return;
    }
    std::memcpy(rawData, o->rawData, o->rawLength);
    rawLength = o->rawLength;
  }
}

void TTF_TABLE::SetEntry(uint32_t tableLength, uint32_t dirChecksum, uint32_t tableOffset) {
  // A table that was read keeps its status. Others become empty, which makes BeginWrite skip them.
  if (status != kTTRead) status = kTTEmpty;
  length = fileLength = tableLength;
  fileChecksum = dirChecksum;
  checksum = 0;
  offset = fileOffset = tableOffset;
}

bool TTF_TABLE::BeginRead() {
  TTF_FILE* in = UsableInput();
  if (in == nullptr) return false;
  errorCode = kTTNoError;
  status = kTTRead;
  // Seek clamps to the stream's size, so an offset past the end shows as a different result: 5000
  // in a 4000-byte stream returns 4000.
  if (in->Seek(fileOffset, kSeekSet) != fileOffset) {
    Fail(kTTShortTransfer);
    return false;
  }
  return true;
}

// False means either nothing to write or a failure. Callers tell them apart by errorCode, as Write
// does.
bool TTF_TABLE::BeginWrite() {
  if (status == kTTEmpty) {
    errorCode = kTTNoError;  // nothing to write is no failure
    return false;
  }
  if (UsableOutput() == nullptr) return false;
  errorCode = kTTNoError;
  return true;
}

int32_t TTF_TABLE::Read() {
  if (loaded) return 1;
  if (!BeginRead()) return 0;
  if (length == 0) {
    MemFree(rawData);
    rawData = nullptr;
    rawLength = 0;
    return 1;
  }
  // Nothing is allocated for bytes the input does not hold.
  if (int64_t{fileOffset} + length > input->Size()) return Fail(kTTShortTransfer);
  // The new bytes go into their own block, so a failed read leaves the previous rawData in place.
  auto* block = static_cast<uint8_t*>(MemAlloc(length));
  if (block == nullptr) return Fail(kTTNoMemory);
  if (ReadItems(block, 1, length) != length) {
    MemFree(block);
    return 0;
  }
  MemFree(rawData);
  rawData = block;
  rawLength = length;
  return 1;
}

int32_t TTF_TABLE::Write() {
  if (!BeginWrite()) return errorCode == kTTNoError ? 1 : 0;
  if (rawLength == 0) return 1;
  if (rawData == nullptr) return Fail(kTTBadArgument);
  return WriteItems(rawData, 1, rawLength) == rawLength ? 1 : 0;
}

// The copy is made before the old block is freed, so bytes may point into the current rawData.
// Zero bytes drop the data. Only rawLength changes, not length.
int32_t TTF_TABLE::SetRawData(const void* bytes, uint32_t n) {
  status = kTTModified;
  if (n > 0 && bytes == nullptr) return Fail(kTTBadArgument);
  uint8_t* block = nullptr;
  if (n > 0) {
    block = static_cast<uint8_t*>(MemAlloc(n));
    if (block == nullptr) return Fail(kTTNoMemory);
    std::memcpy(block, bytes, n);
  }
  MemFree(rawData);
  rawData = block;
  rawLength = n;
  return 1;
}

// Sums the table as big-endian 32-bit words, wrapping modulo 2^32, over length bytes at offset in
// the given stream. The stream's position and the input field are put back afterwards, also when a
// read fails.
uint32_t TTF_TABLE::CalcChecksum(TTF_FILE* stream) {
  if (stream == nullptr || stream->state < 0) return Fail(kTTNoStream);
  TTF_FILE* saved = input;
  // ReadItems takes its stream from input, so the field is redirected for the duration of the sum.
  input = stream;
  const int64_t position = stream->Tell();
  uint32_t sum = 0;
  bool ok = stream->Seek(offset, kSeekSet) == offset;
  uint32_t words[1024];
  for (uint32_t left = length / 4; ok && left > 0;) {
    const uint32_t n = std::min<uint32_t>(left, 1024);
    ok = ReadItems(words, 4, n) == n;
    for (uint32_t i = 0; ok && i < n; ++i) sum += words[i];
    left -= n;
  }
  if (ok && length % 4 != 0) {
    // The last 1 to 3 bytes count as a word padded with zeros. For 00 00 00 01 80 00 the sum is 1
    // + 0x80000000 = 0x80000001.
    uint8_t tail[4] = {0, 0, 0, 0};
    ok = ReadItems(tail, 1, length % 4) == length % 4;
    sum += (uint32_t{tail[0]} << 24) | (uint32_t{tail[1]} << 16) | (uint32_t{tail[2]} << 8) | tail[3];
  }
  stream->Seek(position, kSeekSet);
  input = saved;
  if (!ok) {
    checksum = 0;
    return Fail(kTTShortTransfer);
  }
  checksum = sum;
  return sum;
}

}  // namespace eng
