// Stream filters and the in-memory stream.
//
// A filter is a stream on another stream: it forwards the stream selectors to
// the stream below and adds typed numbers, or changes the bytes on their way.
// Filters stack into chains; ObjectGetNext answers the stream below, so
// ObjectPerformFirst/Each walk down a chain.
//
//   Filter (26)         numbers big-endian
//   PCFilter (137)      numbers little-endian
//   PCFontFilter (142)  reads the data of a segmented font file (PFB)
//   HexFilter (138)     bytes <-> two hexadecimal digits each
//   HexWrite (139)      hexadecimal text in lines ending with CR
//   ProgressStream (256) reports the bytes passing on progress bar 0
//   HeapStream (141)    a growable stream in memory (not a filter)
//
// Reading and writing whole objects (MStreamReadObject/WriteObject) is the
// document filer's; a plain Filter forwards them to the stream below.
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"
#include "kip/runtime/stream.h"

namespace kip {

KIP_SELECTOR(NewFilter, 202, Obj(ClassIndex, Obj))
KIP_SELECTOR(MStreamReadFloat, 203, float(Obj))
KIP_SELECTOR(MStreamReadShort, 204, int16_t(Obj))
KIP_SELECTOR(MStreamReadShorts, 205, void(Obj, int32_t, int16_t*))
KIP_SELECTOR(MStreamReadLong, 206, int32_t(Obj))
KIP_SELECTOR(MStreamReadLongs, 207, void(Obj, int32_t, int32_t*))
KIP_SELECTOR(MStreamWriteFloat, 208, void(Obj, float))
KIP_SELECTOR(MStreamWriteShort, 209, void(Obj, int16_t))
KIP_SELECTOR(MStreamWriteShorts, 210, void(Obj, int32_t, const int16_t*))
KIP_SELECTOR(MStreamWriteLong, 211, void(Obj, int32_t))
KIP_SELECTOR(MStreamWriteLongs, 212, void(Obj, int32_t, const int32_t*))
KIP_SELECTOR(FilterGetFlags, 213, int32_t(Obj))
// Puts a new filter of the class between this filter and its stream and
// answers it.
KIP_SELECTOR(FilterInsert, 214, Obj(Obj, ClassIndex))
// Takes out the filter directly below (released).
KIP_SELECTOR(FilterRemove, 215, void(Obj))
KIP_SELECTOR(FilterSetFlags, 216, void(Obj, int32_t))
KIP_SELECTOR(FilterGetStream, 217, Obj(Obj))
KIP_SELECTOR(FilterSetStream, 218, void(Obj, Obj))
KIP_SELECTOR(MStreamReadObject, 219, Obj(Obj))
KIP_SELECTOR(MStreamWriteObject, 220, void(Obj, Obj))

// HexWrite: sets the bytes per line and starts a new line count.
KIP_SELECTOR(CountBytes, 737, void(Obj, int32_t))

// Instance layouts (offsets in the instance data; references are handles).
namespace layout {
constexpr size_t kFilterStream = 2;      // handle of the stream below
constexpr size_t kFilterFlags = 6;       // 32-bit, the owner's
constexpr size_t kFilterSize = 10;
constexpr size_t kPCFontRemaining = 10;  // bytes left in the current segment
constexpr size_t kPCFontEnded = 14;      // 1 after the end segment
constexpr size_t kPCFontFilterSize = 16;
constexpr size_t kHexWriteLineLength = 10;
constexpr size_t kHexWriteRoom = 14;
constexpr size_t kHexWriteSize = 18;
constexpr size_t kHeapPosition = 2;
constexpr size_t kHeapEnd = 6;
constexpr size_t kHeapCapacity = 10;
constexpr size_t kHeapStreamSize = 14;
constexpr int32_t kHeapBlock = 1024;     // element size: the buffer grows by whole blocks
}  // namespace layout

// A new filter of the class on a stream (retained; may be null).
inline Obj NewFilterOn(ClassIndex cls, Obj stream) { return Send<sel::NewFilter_t>(cls, stream); }

// The bytes of a HeapStream (its first end bytes are the data).
const uint8_t* HeapStreamBytes(Obj heap);
int32_t HeapStreamSize(Obj heap);

}  // namespace kip
