// HeapStream: a stream in memory.  Its indexed elements (1024 bytes each)
// are the buffer, so the buffer grows by whole blocks and never shrinks.
#include <algorithm>
#include <cstring>

#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "stream_private.h"

namespace kip {
namespace {

using namespace layout;

// Keeps a byte stream in an object's own elements, tracked by a position, an end and a capacity
// held in the instance. Reads and writes both start at the one shared position and move it on, so
// a caller rewinds before reading back what it wrote. The in-place pair at the bottom lets a
// caller use the unread bytes without copying, then skip what it consumed.
int32_t Position(const ObjectRec* s) { return GetField<int32_t>(s->data, kHeapPosition); }
int32_t End(const ObjectRec* s) { return GetField<int32_t>(s->data, kHeapEnd); }
void SetPosition(Obj s, int32_t p) { SetField<int32_t>(s->data, kHeapPosition, p); }

// Only rewinds: the end and the bytes stay, so writing after a reopen overwrites from the start
// without truncating.
intptr_t HeapOpen(Obj s, int32_t) {
  SetPosition(s, 0);
  return 0;
}

void HeapClose(Obj s) { SetPosition(s, 0); }

// Keeps the position within 0 to the end, which the clamp in HeapRead relies on for a valid range.
void HeapSetPosition(Obj s, int32_t p) { SetPosition(s, std::clamp(p, 0, End(s))); }
int32_t HeapGetPosition(Obj s) { return Position(s); }
int32_t HeapGetEnd(Obj s) { return End(s); }

// Returns true only when nothing was delivered. With 2 bytes left, a request for 5 sets the count
// to 2 and returns false; the next sets 0 and returns true.
bool HeapRead(Obj s, int32_t* count, void* buffer) {
  if (!count) RaiseFailure(kFailNoMemory, 0);
  const int32_t position = Position(s);
  const int32_t n = std::clamp(*count, 0, End(s) - position);
  if (n > 0) {
    if (!buffer) RaiseFailure(kFailNoMemory, 0);
    std::memcpy(buffer, ObjectGetElements(s) + position, static_cast<size_t>(n));
    SetPosition(s, position + n);
  }
  *count = n;
  return n == 0;
}

void HeapWrite(Obj s, int32_t* count, const void* bytes) {
  if (!count || *count < 0 || (*count > 0 && !bytes)) RaiseFailure(kFailNoMemory, 0);
  const int32_t n = *count;
  if (n == 0) return;
  const int32_t position = Position(s);
  // Room for the instance and the whole last block in a 32-bit size.
  if (n > INT32_MAX - 2 * kHeapBlock - position) RaiseFailure(kFailNoMemory, 0);
  const int32_t newEnd = position + n;
  const int32_t capacity = GetField<int32_t>(s->data, kHeapCapacity);
  if (newEnd > capacity) {
    // At least half as many blocks again, so that a stream written in small
    // pieces is not copied over and over as it grows.
    const int32_t had = capacity / kHeapBlock;
    const int32_t needed = (newEnd - 1) / kHeapBlock + 1;
    // The guard keeps the half-again growth within 32 bits. One byte past 4 full blocks needs 5,
    // but 6 are taken.
    const int32_t blocks = std::max(needed, had <= INT32_MAX / 3 / kHeapBlock ? had + had / 2 : needed);
    ObjectSetCountClear(s, blocks);
    SetField<int32_t>(s->data, kHeapCapacity, blocks * kHeapBlock);
  }
  if (newEnd > End(s)) SetField<int32_t>(s->data, kHeapEnd, newEnd);
  // The elements are looked up after the resize, since growing may move them.
  std::memcpy(ObjectGetElements(s) + position, bytes, static_cast<size_t>(n));
  SetPosition(s, newEnd);
}

}  // namespace

const uint8_t* HeapStreamBytes(Obj heap) { return ObjectGetElements(heap); }
int32_t HeapStreamSize(Obj heap) { return End(heap); }

namespace streams {

bool HeapBytesInPlace(Obj s, const uint8_t** bytes, int32_t* count) {
  // A class that overrides the read method is refused, because its bytes may not be the raw
  // buffer.
  if (!s || ClassMethodAt(s->classIndex, sel::MStreamRead) != reinterpret_cast<Method>(&HeapRead)) return false;
  const int32_t position = Position(s), end = End(s);
  if (position < 0 || end < position || int64_t{end} > int64_t{ObjectGetCount(s)} * ClassElementSize(s->classIndex))
    return false;
  *bytes = ObjectGetElements(s) + position;
  *count = end - position;
  return true;
}

void HeapSkipInPlace(Obj s, int32_t n) {
  const int64_t to = std::clamp<int64_t>(int64_t{Position(s)} + std::max(n, 0), 0, End(s));
  SetPosition(s, static_cast<int32_t>(to));
}

void InstallHeapStream() {
  constexpr ClassIndex h = kClass_HeapStream;
  SetMethod<sel::MStreamOpen_t>(h, &HeapOpen);
  SetMethod<sel::MStreamClose_t>(h, &HeapClose);
  SetMethod<sel::MStreamSetPosition_t>(h, &HeapSetPosition);
  SetMethod<sel::MStreamGetPosition_t>(h, &HeapGetPosition);
  SetMethod<sel::MStreamGetEnd_t>(h, &HeapGetEnd);
  SetMethod<sel::MStreamRead_t>(h, &HeapRead);
  SetMethod<sel::MStreamWrite_t>(h, &HeapWrite);
}

}  // namespace streams
}  // namespace kip
