// Filters: typed numbers in either byte order, the segmented font file reader,
// hexadecimal text and progress reporting.
#include "kip/runtime/filter.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream_text.h"
#include "stream_private.h"

namespace kip {
namespace {

using namespace layout;

// ---- Filter ----
// Counts every change of the stream a filter reads (a filter made, freed or
// pointed at another stream), so that a chain followed once is known to be
// the same while the count is.
std::atomic<uint64_t> gLinkChanges{0};
// Relaxed order is enough because only the number is compared and no other data is published
// through it. The count covers the whole process, so one changed link makes every thread follow
// its chain again.
void CountLinkChange() { gLinkChanges.fetch_add(1, std::memory_order_relaxed); }

// The reference is borrowed: the filter keeps its own, and a caller that needs the stream longer
// has to retain it. Null means no stream is attached.
Obj Below(const ObjectRec* f) { return GetObjField(f->data, kFilterStream); }

Obj BelowChecked(const ObjectRec* f) {
  Obj s = Below(f);
  if (!s) RaiseFailure(kFailNoMemory, 0);  // a filter with no stream is not open
  return s;
}

// The filter takes its own reference to the stream, which FilterFree gives back; the caller's
// reference is left as it was.
Obj FilterNew(ClassIndex cls, Obj stream) {
  CountLinkChange();
  Obj f = ObjectNew(cls, 0);
  SetObjField(f->data, kFilterStream, ObjectRetain(stream));
  return f;
}

// The copy carries the same stream pointer, so it needs a reference of its own; without the
// retain, freeing both filters would release the stream twice. Both then read one stream and share
// its position.
Obj FilterClone(Obj f) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, f);
  ObjectRetain(Below(copy));
  return copy;
}

// The field is cleared before the release, so nothing that runs while the stream goes away can
// reach it through f. The object itself is disposed last.
void FilterFree(Obj f) {
  CountLinkChange();
  Obj s = Below(f);
  SetObjField(f->data, kFilterStream, nullptr);
  ObjectRelease(s);
  ObjectDispose(f);
}

Obj FilterGetNext(Obj f) { return Below(f); }

// The forwarding methods send to the stream below, which may be a filter too, so a call travels
// down the chain one level at a time. Each raises a failure when no stream is attached.
void FwdClose(Obj f) { Send<sel::MStreamClose_t>(BelowChecked(f)); }
int32_t FwdGetEnd(Obj f) { return Send<sel::MStreamGetEnd_t>(BelowChecked(f)); }
int32_t FwdGetPosition(Obj f) { return Send<sel::MStreamGetPosition_t>(BelowChecked(f)); }
intptr_t FwdOpen(Obj f, int32_t mode) { return Send<sel::MStreamOpen_t>(BelowChecked(f), mode); }
// The address of this function is also the mark by which InPlaceSource knows a plain filter. A
// class given another read method is no longer looked through.
bool FwdRead(Obj f, int32_t* count, void* buffer) { return StreamRead(BelowChecked(f), count, buffer); }
void FwdSetPosition(Obj f, int32_t p) { Send<sel::MStreamSetPosition_t>(BelowChecked(f), p); }
void FwdWrite(Obj f, int32_t* count, const void* bytes) { StreamWrite(BelowChecked(f), count, bytes); }
Obj FwdReadObject(Obj f) { return Send<sel::MStreamReadObject_t>(BelowChecked(f)); }
void FwdWriteObject(Obj f, Obj obj) { Send<sel::MStreamWriteObject_t>(BelowChecked(f), obj); }

// The bits travel as a long sent to f itself, not through a direct call, so a class that installs
// its own long methods changes the byte order of its floats as well.
float ReadFloat(Obj f) { return std::bit_cast<float>(Send<sel::MStreamReadLong_t>(f)); }
void WriteFloat(Obj f, float v) { Send<sel::MStreamWriteLong_t>(f, std::bit_cast<int32_t>(v)); }

int32_t GetFlags(Obj f) { return GetField<int32_t>(f->data, kFilterFlags); }
void SetFlags(Obj f, int32_t flags) { SetField<int32_t>(f->data, kFilterFlags, flags); }
Obj GetStream(Obj f) { return Below(f); }

// The new stream is retained before the old one is released, so setting the same stream again
// cannot drop its last reference in between.
void SetStream(Obj f, Obj stream) {
  CountLinkChange();
  Obj old = Below(f);
  SetObjField(f->data, kFilterStream, ObjectRetain(stream));
  ObjectRelease(old);
}

// Turns f -> s into f -> inserted -> s. The new filter must hold s before SetStream gives up f's
// reference to it, hence the order of the two calls.
Obj Insert(Obj f, ClassIndex cls) {
  Obj inserted = Send<sel::NewFilter_t>(cls, Below(f));
  SetStream(f, inserted);
  return inserted;
}

// Takes out the object below f, not f itself: f -> g -> s becomes f -> s. SetStream retains s
// before it releases g, whose own freeing would release s.
void Remove(Obj f) {
  Obj below = Below(f);
  if (!below) return;
  // Only a filter has a stream field to read, so the class is tested before Below is applied to
  // the object.
  if (!ObjectIsKindOf(below, kClass_Filter)) RaiseFailure(kFailNoMemory, 0);
  SetStream(f, Below(below));
}

// Plain filters (reading through to the stream below) above a memory
// stream: that stream, else null.  The chain is followed a bounded way.
Obj InPlaceSource(Obj s) {
  // The bound ends the walk even if a chain loops. A source under 31 plain filters is still found;
  // under 32 the answer is null.
  for (int level = 0; s && level < 32; ++level) {
    // The first object with a read method of its own is returned, whatever it is. Whether its
    // bytes lie in memory is left to HeapBytesInPlace.
    if (ClassMethodAt(s->classIndex, sel::MStreamRead) != reinterpret_cast<Method>(&FwdRead)) return s;
    s = Below(s);
  }
  return nullptr;
}

// ---- PCFontFilter ----
enum SegmentType : uint8_t { kSegmentText = 1, kSegmentBinary = 2, kSegmentEnd = 3 };

// Reads the next segment header.  Answers false at the end of the data (an
// end segment, or the stream ending cleanly between segments).
bool NextSegment(Obj f, Obj below) {
  uint8_t header[6];
  // Two bytes are read first because an end segment has no length after its type; asking for six
  // at once could run past the end of the data.
  int32_t got = 2;
  StreamRead(below, &got, header);
  if (got == 0) return false;
  if (got != 2) RaiseFailure(kFailShortInput, 0);  // a header cut short
  switch (header[1]) {
    case kSegmentText:
    case kSegmentBinary: {
      MStreamReadExact(below, 4, header + 2);
      // The length is stored low byte first: 34 12 00 00 in hexadecimal gives 0x1234, or 4660. The
      // top byte is made unsigned before the shift, since a value of 0x80 or more would reach the
      // sign bit of an int.
      const uint32_t length = header[2] | (header[3] << 8) | (header[4] << 16) |
                              (static_cast<uint32_t>(header[5]) << 24);
      SetField<uint32_t>(f->data, kPCFontRemaining, length);
      return true;
    }
    case kSegmentEnd:
      return false;
    default:
      RaiseFailure(kFailShortInput, 0);  // not a segmented font file
  }
}

// Hands out the contents of the segments as one run of bytes, with the headers left out. With
// segments of 5 and 3 bytes, a read of 6 takes 5, reads a header, takes 1 and leaves 2 remaining
// for the next call. True means the end was met; a read filled exactly by the last byte still
// answers false, as the next header has not been looked at.
bool PCFontRead(Obj f, int32_t* count, void* buffer) {
  if (!count || *count < 0 || (*count > 0 && !buffer)) RaiseFailure(kFailNoMemory, 0);
  Obj below = BelowChecked(f);
  auto* out = static_cast<uint8_t*>(buffer);
  // The request is saved first because *count then becomes the running total of bytes delivered,
  // which is right at every exit.
  int32_t wanted = *count;
  *count = 0;
  while (wanted > 0) {
    // Once the end is seen, later reads deliver nothing and leave the stream below alone, until
    // PCFontSetPosition goes back to 0.
    if (GetField<uint16_t>(f->data, kPCFontEnded)) return true;
    uint32_t remaining = GetField<uint32_t>(f->data, kPCFontRemaining);
    if (remaining == 0) {
      if (!NextSegment(f, below)) {
        SetField<uint32_t>(f->data, kPCFontRemaining, 0);
        SetField<uint16_t>(f->data, kPCFontEnded, 1);
        return true;
      }
      continue;  // a segment of length 0 reads the next header
    }
    // The minimum is taken unsigned because a segment length may exceed INT32_MAX. The result is
    // at most wanted, so it fits an int32_t again.
    const int32_t chunk = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(wanted), remaining));
    int32_t got = chunk;
    StreamRead(below, &got, out);
    // A count outside the request would spoil out, wanted and the remaining length, so it is
    // refused before any of them is changed.
    if (got < 0 || got > chunk) RaiseFailure(kFailShortInput, 0);
    *count += got;
    out += got;
    wanted -= got;
    // Stored before the check for a short read, so the state matches the bytes already consumed
    // even when the failure is raised.
    SetField<uint32_t>(f->data, kPCFontRemaining, remaining - static_cast<uint32_t>(got));
    // The segment promised more bytes than the file holds.
    if (got < chunk) RaiseFailure(kFailShortInput, 0);
  }
  return false;
}

// p is a position in the stream below, headers included. With remaining and ended both 0, the next
// PCFontRead begins by reading a header.
void PCFontSetPosition(Obj f, int32_t p) {
  Send<sel::MStreamSetPosition_t>(BelowChecked(f), p);
  if (p == 0) {  // back at the first header
    SetField<uint32_t>(f->data, kPCFontRemaining, 0);
    SetField<uint16_t>(f->data, kPCFontEnded, 0);
  }
}

// ---- HexFilter ----
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Each byte becomes two digits, high nibble first: 0x4F is written as 4F. Pieces of 128 bytes fill
// the 256 digits of the buffer, and *count is in source bytes, not digits.
void HexWriteBytes(Obj f, int32_t* count, const void* bytes) {
  if (!count || *count < 0 || (*count > 0 && !bytes)) RaiseFailure(kFailNoMemory, 0);
  Obj below = BelowChecked(f);
  const auto* in = static_cast<const uint8_t*>(bytes);
  const int32_t n = *count;
  int32_t written = 0;
  char digits[256];
  while (written < n) {
    const int32_t k = std::min<int32_t>(128, n - written);
    for (int32_t i = 0; i < k; ++i) {
      digits[2 * i] = kHexDigits[in[written + i] >> 4];
      digits[2 * i + 1] = kHexDigits[in[written + i] & 15];
    }
    int32_t taken = 2 * k;
    StreamWrite(below, &taken, digits);
    // Digits taken are turned back into bytes: 256 digits count as 128 bytes. A short write ends
    // the loop with the whole bytes counted.
    written += taken / 2;
    if (taken < 2 * k) break;
  }
  *count = written;
}

bool HexReadBytes(Obj f, int32_t* count, void* buffer) {
  if (!count || *count < 0 || (*count > 0 && !buffer)) RaiseFailure(kFailNoMemory, 0);
  Obj below = BelowChecked(f);
  auto* out = static_cast<uint8_t*>(buffer);
  const int32_t n = *count;
  int32_t produced = 0;
  int pending = -1;  // high nibble waiting for its low one
  bool end = false;
  uint8_t text[256];
  while (produced < n) {
    // Asks for just the digits still missing: with 3 bytes to go and a high nibble pending, 2 * 3
    // - 1 = 5. So out cannot overrun, and no digit is left over when the request is filled. The
    // sum is 64-bit because doubling a large count would overflow an int32_t.
    const int64_t want64 = 2 * static_cast<int64_t>(n - produced) - (pending >= 0 ? 1 : 0);
    int32_t got = static_cast<int32_t>(std::min<int64_t>(want64, sizeof text));
    const int32_t asked = got;
    end = StreamRead(below, &got, text);
    if (got < 0 || got > asked) RaiseFailure(kFailShortInput, 0);
    for (int32_t i = 0; i < got; ++i) {
      const int v = HexDigitValue(text[i]);
      if (v > 15) continue;  // line ends, spaces and other characters
      if (pending < 0) {
        pending = v;
      } else {
        out[produced++] = static_cast<uint8_t>((pending << 4) | v);
        pending = -1;
      }
    }
    // A piece holding only spaces or line ends does not stop the loop; the end of the stream or an
    // empty read does.
    if (end || got == 0) break;
  }
  // A text that ends after an odd number of digits (a stored PFA with a
  // dangling digit) ends with the bytes produced: the lone digit is dropped.
  *count = produced;
  return end;
}

// Positions are in decoded bytes, half of those below: 10 digits in is position 5. This takes the
// text to be digits alone, as a line end would shift the count.
int32_t HexGetPosition(Obj f) { return Send<sel::MStreamGetPosition_t>(BelowChecked(f)) / 2; }
int32_t HexGetEnd(Obj f) { return Send<sel::MStreamGetEnd_t>(BelowChecked(f)) / 2; }
void HexSetPosition(Obj f, int32_t p) {
  // The limit keeps 2 * p within an int32_t: 1073741823 doubles to 2147483646.
  if (p < 0 || p > INT32_MAX / 2) RaiseFailure(kFailNoMemory, 0);
  Send<sel::MStreamSetPosition_t>(BelowChecked(f), 2 * p);
}

// ---- HexWrite ----
void HexCountBytes(Obj f, int32_t n) {
  // n counts source bytes, so a full line has 2 * n digits. The room is reset too, and the next
  // byte starts a full line; n of 0 or less turns line breaking off.
  SetField<int32_t>(f->data, kHexWriteLineLength, n);
  SetField<int32_t>(f->data, kHexWriteRoom, n);
}

// Splits the bytes at line ends, with the room left on the line kept in the object, so the breaks
// do not depend on how the caller divides its writes. With lines of 32, two writes of 20 leave
// room for 12, then write 12, a line end and 8, and leave room for 24.
void HexWriteLines(Obj f, int32_t* count, const void* bytes) {
  const int32_t lineLength = GetField<int32_t>(f->data, kHexWriteLineLength);
  if (lineLength <= 0) {  // no line length set: one long line
    HexWriteBytes(f, count, bytes);
    return;
  }
  if (!count || *count < 0 || (*count > 0 && !bytes)) RaiseFailure(kFailNoMemory, 0);
  int32_t room = GetField<int32_t>(f->data, kHexWriteRoom);
  if (room <= 0 || room > lineLength) room = lineLength;
  const auto* in = static_cast<const uint8_t*>(bytes);
  const int32_t n = *count;
  int32_t written = 0;
  while (written < n) {
    const int32_t piece = std::min(room, n - written);
    int32_t done = piece;
    // Called directly rather than sent to f, whose write method is this function and would call
    // itself.
    HexWriteBytes(f, &done, in + written);
    written += done;
    room -= done;
    // A full line is stored as a fresh one before its line end is written, so the field does not
    // hold 0 between calls.
    SetField<int32_t>(f->data, kHexWriteRoom, room > 0 ? room : lineLength);
    if (done < piece) break;
    if (room == 0) {
      // The line end goes to the stream below; through HexWriteBytes it would come out as the
      // digits 0D.
      MStreamPutByte(Below(f), 13);
      room = lineLength;
    }
  }
  *count = written;
}

// ---- ProgressStream ----
intptr_t ProgressOpen(Obj f, int32_t mode) {
  Obj below = BelowChecked(f);
  const intptr_t result = Send<sel::MStreamOpen_t>(below, mode);
  // The end is asked for after the open, so the maximum is that of the stream as opened.
  Progress().ProgressSetMax(0, Send<sel::MStreamGetEnd_t>(below), true);
  return result;
}

bool ProgressRead(Obj f, int32_t* count, void* buffer) {
  const bool end = StreamRead(BelowChecked(f), count, buffer);
  // By now *count holds the bytes moved, not those asked for, so a short read advances the
  // progress by its real size.
  if (count) Progress().ProgressAdvance(0, *count);
  return end;
}

void ProgressWrite(Obj f, int32_t* count, const void* bytes) {
  StreamWrite(BelowChecked(f), count, bytes);
  if (count) Progress().ProgressAdvance(0, *count);
}

// Reads and writes advance the progress by steps, so a jump has to set it outright; otherwise
// bytes read again would be counted twice.
void ProgressSetPosition(Obj f, int32_t p) {
  Obj below = BelowChecked(f);
  Progress().ProgressSetValue(0, p);
  Send<sel::MStreamSetPosition_t>(below, p);
}

}  // namespace

bool StreamBytesInPlace(Obj s, const uint8_t** bytes, int32_t* count, Obj* holder) {
  // The chain last followed on this thread, while no filter has changed: a
  // scanner asks again after every token.
  struct Followed {
    Obj top = nullptr;
    Obj source = nullptr;
    uint64_t links = 0;
  };
  thread_local Followed last;
  // The count is taken before the chain is followed. If a link changes during the walk, the older
  // count is stored with the result and the next call follows the chain again.
  const uint64_t links = gLinkChanges.load(std::memory_order_relaxed);
  Obj source = nullptr;
  if (s && last.top == s && last.links == links) {
    source = last.source;
  } else {
    source = InPlaceSource(s);
    last = Followed{s, source, links};
  }
  // On false *holder is not written. On true it names the stream whose position StreamSkipInPlace
  // must move once the bytes are used.
  if (!streams::HeapBytesInPlace(source, bytes, count)) return false;
  *holder = source;
  return true;
}

// Reading bytes in place does not move the stream, so the caller reports here how many it used,
// with the holder from StreamBytesInPlace. A null holder does nothing.
void StreamSkipInPlace(Obj holder, int32_t n) {
  if (holder) streams::HeapSkipInPlace(holder, n);
}

namespace streams {

// The first block gives the general filter its forwarding methods and big-endian numbers. The
// blocks after it set only the methods in which a class differs.
void InstallFilterClasses() {
  constexpr ClassIndex f = kClass_Filter;
  SetMethod<sel::NewFilter_t>(f, &FilterNew);
  SetMethod<sel::Clone_t>(f, &FilterClone);
  SetMethod<sel::Free_t>(f, &FilterFree);
  SetMethod<sel::ObjectGetNext_t>(f, &FilterGetNext);
  SetMethod<sel::MStreamClose_t>(f, &FwdClose);
  SetMethod<sel::MStreamGetEnd_t>(f, &FwdGetEnd);
  SetMethod<sel::MStreamGetPosition_t>(f, &FwdGetPosition);
  SetMethod<sel::MStreamOpen_t>(f, &FwdOpen);
  SetMethod<sel::MStreamRead_t>(f, &FwdRead);
  SetMethod<sel::MStreamSetPosition_t>(f, &FwdSetPosition);
  SetMethod<sel::MStreamWrite_t>(f, &FwdWrite);
  SetMethod<sel::MStreamReadObject_t>(f, &FwdReadObject);
  SetMethod<sel::MStreamWriteObject_t>(f, &FwdWriteObject);
  SetMethod<sel::MStreamReadFloat_t>(f, &ReadFloat);
  SetMethod<sel::MStreamWriteFloat_t>(f, &WriteFloat);
  SetMethod<sel::MStreamReadShort_t>(f, &MStreamReadBEShort);
  SetMethod<sel::MStreamReadShorts_t>(f, &MStreamReadBEShorts);
  SetMethod<sel::MStreamReadLong_t>(f, &MStreamReadBELong);
  SetMethod<sel::MStreamReadLongs_t>(f, &MStreamReadBELongs);
  SetMethod<sel::MStreamWriteShort_t>(f, &MStreamWriteBEShort);
  SetMethod<sel::MStreamWriteShorts_t>(f, &MStreamWriteBEShorts);
  SetMethod<sel::MStreamWriteLong_t>(f, &MStreamWriteBELong);
  SetMethod<sel::MStreamWriteLongs_t>(f, &MStreamWriteBELongs);
  SetMethod<sel::FilterGetFlags_t>(f, &GetFlags);
  SetMethod<sel::FilterSetFlags_t>(f, &SetFlags);
  SetMethod<sel::FilterGetStream_t>(f, &GetStream);
  SetMethod<sel::FilterSetStream_t>(f, &SetStream);
  SetMethod<sel::FilterInsert_t>(f, &Insert);
  SetMethod<sel::FilterRemove_t>(f, &Remove);

  // Only the number methods are replaced. Floats follow along because ReadFloat and WriteFloat
  // send the long methods to the object.
  constexpr ClassIndex pc = kClass_PCFilter;
  SetMethod<sel::MStreamReadShort_t>(pc, &MStreamReadShortRaw);
  SetMethod<sel::MStreamReadShorts_t>(pc, &MStreamReadShortsRaw);
  SetMethod<sel::MStreamReadLong_t>(pc, &MStreamReadLongRaw);
  SetMethod<sel::MStreamReadLongs_t>(pc, &MStreamReadLongsRaw);
  SetMethod<sel::MStreamWriteShort_t>(pc, &MStreamWriteShortRaw);
  SetMethod<sel::MStreamWriteShorts_t>(pc, &MStreamWriteShortsRaw);
  SetMethod<sel::MStreamWriteLong_t>(pc, &MStreamWriteLongRaw);
  SetMethod<sel::MStreamWriteLongs_t>(pc, &MStreamWriteLongsRaw);

  SetMethod<sel::MStreamRead_t>(kClass_PCFontFilter, &PCFontRead);
  SetMethod<sel::MStreamSetPosition_t>(kClass_PCFontFilter, &PCFontSetPosition);

  // Position and end are replaced together with read and write, so that callers count in decoded
  // bytes throughout.
  constexpr ClassIndex hex = kClass_HexFilter;
  SetMethod<sel::MStreamWrite_t>(hex, &HexWriteBytes);
  SetMethod<sel::MStreamRead_t>(hex, &HexReadBytes);
  SetMethod<sel::MStreamGetPosition_t>(hex, &HexGetPosition);
  SetMethod<sel::MStreamSetPosition_t>(hex, &HexSetPosition);
  SetMethod<sel::MStreamGetEnd_t>(hex, &HexGetEnd);

  SetMethod<sel::CountBytes_t>(kClass_HexWrite, &HexCountBytes);
  SetMethod<sel::MStreamWrite_t>(kClass_HexWrite, &HexWriteLines);

  constexpr ClassIndex progress = kClass_ProgressStream;
  SetMethod<sel::MStreamOpen_t>(progress, &ProgressOpen);
  SetMethod<sel::MStreamRead_t>(progress, &ProgressRead);
  SetMethod<sel::MStreamWrite_t>(progress, &ProgressWrite);
  SetMethod<sel::MStreamSetPosition_t>(progress, &ProgressSetPosition);
}

}  // namespace streams
}  // namespace kip
