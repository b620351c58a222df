// Small members of glyph, hinting and font-table records, the
// length-prefixed strings of the resource code and the point list of the
// quadratic-to-cubic conversion.
#include <algorithm>
#include <cstring>

#include "kip/engine/bytestream.h"
#include "kip/engine/contour.h"
#include "kip/engine/errors.h"
#include "kip/engine/glyph_records.h"
#include "kip/engine/hint_records.h"
#include "kip/engine/image.h"
#include "kip/engine/ipointstack.h"
#include "kip/engine/memory.h"
#include "kip/engine/numeric.h"
#include "kip/engine/pstring.h"
#include "kip/engine/table_records.h"

namespace eng {

// --- glyph records ----------------------------------------------------------------

namespace {

// Copies, loads, saves and releases records that own raw arrays from MemAlloc, and handles strings
// that start with a length byte. Glyph data and hinting programs travel through BYTESTREAM, where
// Load and LoadProgram read back what Save and SaveProgram write. Array fields go with separate
// count fields, which are set after the array is in place, so a failure midway does not leave a
// count without its data. Running out of memory is thrown as an error in the glyph and hinting
// code, while the table records report it by a return value or a flag.
template <typename T>
T* CopyArray(const T* src, int n) {
  if (src == nullptr || n <= 0) return nullptr;
  auto* copy = static_cast<T*>(MemAlloc(sizeof(T) * static_cast<size_t>(n)));
  if (copy == nullptr) Throw(kErrNoMemory);
  std::memcpy(copy, src, sizeof(T) * static_cast<size_t>(n));
  return copy;
}

template <typename T>
T* NewArray(int n) {
  auto* a = static_cast<T*>(MemAlloc(sizeof(T) * static_cast<size_t>(n)));
  if (a == nullptr) Throw(kErrNoMemory);
  std::memset(static_cast<void*>(a), 0, sizeof(T) * static_cast<size_t>(n));
  return a;
}

// A count of the TrueType data item: 0 .. limit, each entry taking at
// least `bytesEach` of the bytes left.  -1 when it cannot be.
int ReadTTCount(BYTESTREAM* s, int limit, int bytesEach) {
  const int32_t n = s->GetInt();
  if (s->Failed() || n < 0 || n > limit) return -1;
  if (static_cast<int64_t>(n) * bytesEach > s->Remaining()) return -1;
  return n;
}

// A byte block of the TrueType data item (a count up to limit, then the
// bytes) into a new array replacing *bytes; its length, -1 when damaged.
int ReadTTBlock(BYTESTREAM* s, int limit, uint8_t** bytes) {
  // The old block goes first, so a repeated section replaces its predecessor without a leak and a
  // bad count leaves *bytes null.
  MemFree(*bytes);
  *bytes = nullptr;
  const int n = ReadTTCount(s, limit, 1);
  if (n <= 0) return n;
  *bytes = NewArray<uint8_t>(n);
  s->GetBytes(*bytes, n);
  return n;
}

}  // namespace

void GLYPHBITMAP::Reset() {
  delete image;
  // The record owns the image; clearing the pointer makes a second Reset harmless.
  image = nullptr;
  size = -1;
  offset = SPOINT();
  advance = SPOINT();
}

void GLYPHTTDATA::Free() {
  MemFree(endPoints);
  MemFree(points);
  MemFree(instructions);
  MemFree(extra);
  endPoints = nullptr;
  points = nullptr;
  instructions = nullptr;
  extra = nullptr;
  endPointCount = pointCount = instructionLength = 0;
  extraLength = 0;
  header[0] = header[1] = header[2] = header[3] = 0;
  // An emptied record has 1 in the last header word and zero in the other four.
  header[4] = 1;
  box.SetEmpty();
  keptComponents.clear();
}

// Makes a deep copy, so the two records share no arrays. A null source leaves this one empty, and
// an error while copying empties it again before the error goes on.
void GLYPHTTDATA::Assign(const GLYPHTTDATA* other) {
  Free();
  if (other == nullptr || other == this) return;
  std::memcpy(header, other->header, sizeof header);
  box = other->box;
  describesOutline = other->describesOutline;
  try {
    keptComponents = other->keptComponents;
    if ((endPoints = CopyArray(other->endPoints, other->endPointCount)) != nullptr) {
      endPointCount = other->endPointCount;
    }
    if ((points = CopyArray(other->points, other->pointCount)) != nullptr) pointCount = other->pointCount;
    if ((instructions = CopyArray(other->instructions, other->instructionLength)) != nullptr) {
      instructionLength = other->instructionLength;
    }
    if ((extra = CopyArray(other->extra, other->extraLength)) != nullptr) extraLength = other->extraLength;
  } catch (...) {
    Free();
    throw;
  }
}

// Writes four tagged sections, 41 to 44, and the end mark 40. A null array is written as count 0,
// whatever its count field says.
void GLYPHTTDATA::Save(BYTESTREAM* s) const {
  s->PutByte(41);
  for (int16_t h : header) s->PutInt(h);
  s->PutInt(box.min.x);
  s->PutInt(box.min.y);
  s->PutInt(box.max.x);
  s->PutInt(box.max.y);
  s->PutByte(42);
  const int ends = endPoints != nullptr ? endPointCount : 0;
  s->PutInt(ends);
  for (int i = 0; i < ends; ++i) s->PutInt(endPoints[i]);
  const int n = points != nullptr ? pointCount : 0;
  s->PutInt(n);
  SPOINT previous;
  for (int i = 0; i < n; ++i) {
    // Points are stored as steps from the one before: (100, 50) and (130, 40) go out as 100, 50
    // and then 30, -10. Load adds them up again, so both sides must change together.
    s->PutInt(points[i].position.x - previous.x);
    s->PutInt(points[i].position.y - previous.y);
    // The low eight bits of the flags are kept; higher ones are lost on a round trip.
    s->PutByte(static_cast<int>(points[i].flags & 0xFF));
    previous = points[i].position;
  }
  s->PutByte(43);
  const int k = instructions != nullptr ? instructionLength : 0;
  s->PutInt(k);
  s->PutBytes(instructions, k);
  s->PutByte(44);
  const int j = extra != nullptr ? extraLength : 0;
  s->PutInt(j);
  s->PutBytes(extra, j);
  s->PutByte(40);
}

// Reads sections by tag until the end mark, in whatever order they come. A damaged section breaks
// out of the loop to the Free at the bottom, as does data that stops before the end mark, so both
// give an empty record and false.
bool GLYPHTTDATA::Load(BYTESTREAM* s) {
  Free();
  try {
    while (!s->AtEnd()) {
      const int tag = s->GetByte();
      if (tag == 41) {
        int32_t v[9];
        for (int32_t& x : v) x = s->GetInt();
        // Checked before the header and box are touched, so they are not filled from a partial
        // read.
        if (s->Failed()) break;
        for (int i = 0; i < 5; ++i) header[i] = static_cast<int16_t>(v[i]);
        box.min = SPOINT(v[5], v[6]);
        box.max = SPOINT(v[7], v[8]);
      } else if (tag == 42) {
        MemFree(endPoints);
        MemFree(points);
        endPoints = nullptr;
        points = nullptr;
        endPointCount = pointCount = 0;
        // The counts are kept in 16-bit signed fields, hence the limit of 32767. Bounding them by
        // the bytes left also keeps a damaged count from causing a large allocation.
        const int ends = ReadTTCount(s, 32767, 1);
        if (ends < 0) break;
        uint16_t* e = ends > 0 ? NewArray<uint16_t>(ends) : nullptr;
        endPoints = e;
        int32_t last = -1;
        bool sound = true;
        for (int i = 0; i < ends && sound; ++i) {
          const int32_t p = s->GetInt();
          // End points must rise strictly: 3, 7 passes, while 3, 3 stops the loop. Starting last
          // at -1 lets the first one be 0.
          sound = p > last && p <= 32767;
          e[i] = static_cast<uint16_t>(p);
          last = p;
        }
        if (!sound || s->Failed()) break;
        endPointCount = static_cast<int16_t>(ends);
        // A point takes at least three bytes: one for either coordinate step and one for the
        // flags.
        const int n = ReadTTCount(s, 32767, 3);
        // The last end point must name an existing point. With no contours last is still -1, so
        // zero points are accepted.
        if (n < 0 || last >= n) break;
        TTPOINT* pts = n > 0 ? NewArray<TTPOINT>(n) : nullptr;
        points = pts;
        // Each point lies within 16 bits, so the sums stay far inside 64.
        int64_t x = 0;
        int64_t y = 0;
        for (int i = 0; i < n && sound; ++i) {
          x += s->GetInt();
          y += s->GetInt();
          pts[i].flags = static_cast<uint32_t>(s->GetByte());
          // Tested on the running sum, not the step: x at 32000 and a step of 1000 gives 33000,
          // which ends the loop and rejects the data.
          sound = x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767;
          pts[i].position = SPOINT(static_cast<int>(x), static_cast<int>(y));
        }
        if (!sound || s->Failed()) break;
        pointCount = static_cast<int16_t>(n);
      } else if (tag == 43) {
        const int k = ReadTTBlock(s, 32767, &instructions);
        if (k < 0) break;
        instructionLength = static_cast<int16_t>(k);
      } else if (tag == 44) {
        const int j = ReadTTBlock(s, 255, &extra);
        if (j < 0) break;
        extraLength = static_cast<uint8_t>(j);
      } else {
        return !s->Failed() && tag == 40;
      }
    }
  } catch (...) {
    Free();
    throw;
  }
  Free();
  return false;
}

// --- hinting records ----------------------------------------------------------------

void AUTOHINTSTATE::SetUp(const CONTOUR* g) {
  first.RemoveAll();
  second.RemoveAll();
  // The pointer is kept, not a copy of the outline, so the glyph must outlive its use through this
  // state.
  glyph = g;
  masters = g != nullptr ? g->Masters() : 0;
}

namespace {

// Per command kind 1 .. 23: operand count and leading point operands (0:
// the code names no command).
struct CommandShape {
  int8_t operands;
  int8_t points;
};
// Indexed directly by the command code, so the position of an entry matters. Code 13, for example,
// takes four operands, of which the first three are points.
constexpr CommandShape kCommandShapes[24] = {
    {0, 0}, {2, 1}, {2, 1}, {4, 2}, {4, 2}, {3, 2}, {3, 2}, {2, 1}, {2, 1}, {0, 0}, {0, 0}, {0, 0},
    {0, 0}, {4, 3}, {4, 3}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {4, 1}, {4, 1}, {4, 1}, {4, 1},
};

}  // namespace

// Returns false for a code without a table entry and leaves the command as it was.
bool TTH_COMMAND::InitKind(int code) {
  if (code < 1 || code > 23 || kCommandShapes[code].operands == 0) return false;
  kind = static_cast<uint16_t>(code);
  count = kCommandShapes[code].operands;
  pointCount = kCommandShapes[code].points;
  slot = code >= 3 && code <= 6 ? 2 : -1;
  return true;
}

// Moves the leading point operands and leaves the others alone: for kind 13, operands 5, 8, 9, 2
// with offset 10 become 15, 18, 19, 2. The sum is taken in 64 bits before Wrap32 brings it back to
// 32.
void TTH_COMMAND::ShiftPoints(int32_t offset) {
  const int n = pointCount < 0 ? 0 : (pointCount > 6 ? 6 : pointCount);
  for (int i = 0; i < n; ++i) points[i] = Wrap32(static_cast<int64_t>(points[i]) + offset);
}

// The caller owns the result, which is null for an unknown kind.
TTH_COMMAND* TTH_BASIC_INTERPRETER::CreateCommand(int kind) {
  auto* command = new TTH_COMMAND();
  if (!command->InitKind(kind)) {
    delete command;
    return nullptr;
  }
  return command;
}

// Appends to the commands already held; call Clear first to replace them. The shift is applied to
// the points of the loaded commands only.
void TTH_BASIC_INTERPRETER::LoadProgram(const uint8_t* bytes, int32_t length, int32_t pointShift) {
  if (bytes == nullptr || length <= 0) return;
  BYTESTREAM s;
  s.Attach(bytes, length);
  const int32_t n = s.GetInt();
  for (int32_t i = 0; i < n && !s.AtEnd(); ++i) {
    TTH_COMMAND* command = CreateCommand(s.GetByte());
    // One byte has been consumed, so reading resumes at the next byte as a possible command.
    if (command == nullptr) continue;
    const int operands = command->count < 0 ? 0 : (command->count > 6 ? 6 : command->count);
    for (int j = 0; j < operands; ++j) {
      // A byte below 32 is taken as the next command's kind, not as a number, so a command may
      // have fewer operands than its shape says. The byte is only looked at here and stays in the
      // stream for the next round.
      if (s.AtEnd() || s.Data()[s.Tell()] < 32) {
        if (command->kind == 13 || command->kind == 14) command->points[j] = -1;
        break;
      }
      command->points[j] = s.GetInt();
    }
    command->ShiftPoints(pointShift);
    // Ownership passes to the list; Add deletes the command itself if appending fails.
    Add(command);
  }
  if (!s.AtEnd()) s.GetInt();
  if (!s.AtEnd()) {
    s.GetInt();
    s.GetInt();
  }
  point = SPOINT();
}

// The caller must release the returned block with MemFree. An empty program gives null and length
// 0.
uint8_t* TTH_BASIC_INTERPRETER::SaveProgram(int32_t* length) const {
  *length = 0;
  if (commands.Count() == 0) return nullptr;
  BYTESTREAM s;
  // Just a starting size, since the stream may grow; write failures are gathered and tested once
  // at the end.
  if (!s.Allocate(21 * commands.Count() + 64)) Throw(kErrNoMemory);
  s.SetGrowable(true);
  s.PutInt(commands.Count());
  for (int i = 0; i < commands.Count(); ++i) {
    const TTH_COMMAND* c = *commands.At(i);
    s.PutByte(c->kind);
    const int operands = c->count < 0 ? 0 : (c->count > 6 ? 6 : c->count);
    for (int j = 0; j < operands; ++j) s.PutInt(c->points[j]);
  }
  s.PutInt(0);
  s.PutInt(point.x);
  s.PutInt(point.y);
  if (s.Failed()) Throw(kErrNoMemory);
  auto* out = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(s.Tell())));
  if (out == nullptr) Throw(kErrNoMemory);
  std::memcpy(out, s.Data(), static_cast<size_t>(s.Tell()));
  *length = s.Tell();
  return out;
}

void TTH_BASIC_INTERPRETER::Clear() {
  // The loop counts upward against Count, so it relies on DeleteItem keeping the entries in place
  // until RemoveAll drops them.
  for (int i = 0; i < commands.Count(); ++i) commands.DeleteItem(i);
  commands.RemoveAll();
}

void TTH_BASIC_INTERPRETER::Add(TTH_COMMAND* command) {
  try {
    commands.Append(&command);
  } catch (const eng::Error&) {
    delete command;
    throw;
  }
}

// --- table records ------------------------------------------------------------------

RAWTABLE::RAWTABLE(const void* data, int32_t n, int32_t v) {
  SetBytes(data, n);
  value = v;
}

RAWTABLE::~RAWTABLE() { MemFree(bytes); }

// The old bytes are freed before the copy, so data must not point into this table. Null or empty
// input clears the table and counts as success; false means the allocation failed.
bool RAWTABLE::SetBytes(const void* data, int32_t n) {
  position = 0;
  MemFree(bytes);
  bytes = nullptr;
  length = 0;
  if (n <= 0 || data == nullptr) return true;
  bytes = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(n)));
  if (bytes == nullptr) return false;
  std::memcpy(bytes, data, static_cast<size_t>(n));
  length = n;
  return true;
}

WORDTABLE::~WORDTABLE() { MemFree(values); }

void WORDTABLE::SetValues(const uint16_t* v, int32_t n) {
  // count is a 16-bit field, so more than 65535 values cannot be held.
  if (n < 0 || n > 0xFFFF || (n > 0 && v == nullptr)) {
    failed = 1;
    return;
  }
  format = 3;
  if (n > 0) {
    uint16_t* buffer = static_cast<uint16_t*>(MemAlloc(static_cast<size_t>(n) * sizeof(uint16_t)));
    if (buffer == nullptr) {
      failed = 1;
      return;
    }
    std::memcpy(buffer, v, static_cast<size_t>(n) * sizeof(uint16_t));
    // Unlike RAWTABLE, the old values are released after the new copy exists, so a failed
    // allocation keeps them and their count.
    MemFree(values);
    values = buffer;
  }
  count = static_cast<uint16_t>(n);
}

// --- length-prefixed strings ---------------------------------------------------------

void PStringToCString(char* dst, size_t dstSize, const uint8_t* src) {
  if (dst == nullptr || dstSize == 0) return;
  // One byte is kept back for the terminator: a string of length 10 going into 4 bytes gives its
  // first 3.
  const size_t n = src == nullptr ? 0 : std::min<size_t>(src[0], dstSize - 1);
  if (n > 0) std::memcpy(dst, src + 1, n);
  dst[n] = '\0';
}

void PStringCopy(uint8_t* dst, const uint8_t* src) {
  if (dst == nullptr) return;
  if (src == nullptr) {
    dst[0] = 0;
    return;
  }
  // The length byte travels with the text, so dst needs room for src[0] + 1 bytes, at most 256.
  // Overlapping buffers are fine.
  std::memmove(dst, src, static_cast<size_t>(src[0]) + 1);
}

// Appends as much as fits and returns false if the source was cut. A null argument means nothing
// to do and returns true.
bool PStringAppend(uint8_t* target, const uint8_t* source) {
  if (target == nullptr || source == nullptr) return true;
  const int room = kPStringMax - target[0];
  const int n = std::min<int>(source[0], room);
  std::memmove(target + 1 + target[0], source + 1, static_cast<size_t>(n));
  target[0] = static_cast<uint8_t>(target[0] + n);
  return n == source[0];
}

// The first byte of s is skipped and its place taken by the length: bytes 9, 65, 66, 0 become 2,
// 65, 66. If that first byte is 0 the result is empty.
void PStringFromTerminated(const uint8_t* s, uint8_t out[256]) {
  if (out == nullptr) return;
  size_t measured = 0;
  if (s != nullptr) {
    while (measured < 256 && s[measured] != 0) ++measured;
  }
  const size_t n = measured == 0 ? 0 : std::min<size_t>(measured - 1, kPStringMax);
  if (n > 0) std::memmove(out + 1, s + 1, n);
  // Written after the text has been moved, so s and out may be the same buffer.
  out[0] = static_cast<uint8_t>(n);
}

// --- IPOINTSTACK ---------------------------------------------------------------------

IPOINTSTACK::IPOINTSTACK() { Grow(); }

IPOINTSTACK::~IPOINTSTACK() { MemFree(data_); }

// Extends the block by a fixed step up to kLimit. The fields change after the reallocation has
// succeeded, so a throw leaves the points already pushed intact.
void IPOINTSTACK::Grow() {
  if (capacity_ >= kLimit) Throw(kErrPointStackFull);
  const int64_t capacity = std::min<int64_t>(static_cast<int64_t>(capacity_) + kGrowth, kLimit);
  size_t bytes = 0;
  if (!BlockBytes(capacity, sizeof(IPOINT), &bytes)) Throw(kErrPoolExhausted);
  void* block = MemRealloc(data_, bytes);
  if (block == nullptr) Throw(kErrPoolExhausted);
  data_ = static_cast<IPOINT*>(block);
  capacity_ = static_cast<int>(capacity);
}

void IPOINTSTACK::Push(const IPOINT& p) {
  if (count_ == capacity_) Grow();
  data_[count_++] = p;
}

// The reference lasts until a Push that has to grow, since the block may then move.
const IPOINT& IPOINTSTACK::At(int i) const {
  if (i < 0 || i >= count_) Throw(kErrRange);
  return data_[i];
}

}  // namespace eng
