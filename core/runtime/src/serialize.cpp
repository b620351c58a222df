// Object serialisation by format strings: the stream forms of the format
// letters, the bulk element paths, the generic ReadObject/WriteObject of
// Atom, marking, and StoredClass.
#include "kip/runtime/serialize.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>
#include <vector>

#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/value_classes.h"
#include "serialize_private.h"

namespace kip {
namespace {

// Raised when a call, a format or an object's layout does not fit, such as a field outside its
// area. BadDocument is raised when the values read from a stream cannot be right, such as an
// impossible element count or an unknown class index.
[[noreturn]] void BadRequest() { RaiseFailure(kFailNoMemory, 0); }
[[noreturn]] void BadDocument() { RaiseFailure(kFailBadDocument, 0); }

// ---- numbers through the stream's typed selectors ----
// A stream that has no typed number selectors (a plain memory or file
// stream) reads and writes big-endian, as the plain filter does.
bool Has(Obj s, Selector sel) { return ClassRespondsTo(s->classIndex, sel); }

// The stream's method for a selector (one look-up), or null.
template <typename S>
typename S::Sig::Fn MethodOf(Obj s) {
  return reinterpret_cast<typename S::Sig::Fn>(MethodLookup(s->classIndex, S::number));
}

// The looked-up pointer serves as both the test and the call, so a stream with its own selector
// costs one look-up per number. The bulk and float forms below test with Has and then send.
int16_t ReadShort(Obj s) {
  if (auto m = MethodOf<sel::MStreamReadShort_t>(s)) return m(s);
  return MStreamReadBEShort(s);
}
int32_t ReadLong(Obj s) {
  if (auto m = MethodOf<sel::MStreamReadLong_t>(s)) return m(s);
  return MStreamReadBELong(s);
}
float ReadFloat(Obj s) {
  if (Has(s, sel::MStreamReadFloat)) return Send<sel::MStreamReadFloat_t>(s);
  // A float travels as the bit pattern of a 32-bit integer, so the fallback needs no number format
  // of its own: 1.0f is read from the bytes 3F 80 00 00.
  return std::bit_cast<float>(MStreamReadBELong(s));
}
void ReadShorts(Obj s, int32_t n, int16_t* a) {
  if (Has(s, sel::MStreamReadShorts)) {
    Send<sel::MStreamReadShorts_t>(s, n, a);
  } else {
    MStreamReadBEShorts(s, n, a);
  }
}
void ReadLongs(Obj s, int32_t n, int32_t* a) {
  if (Has(s, sel::MStreamReadLongs)) {
    Send<sel::MStreamReadLongs_t>(s, n, a);
  } else {
    MStreamReadBELongs(s, n, a);
  }
}
void WriteShort(Obj s, int16_t v) {
  if (auto m = MethodOf<sel::MStreamWriteShort_t>(s)) {
    m(s, v);
  } else {
    MStreamWriteBEShort(s, v);
  }
}
void WriteLong(Obj s, int32_t v) {
  if (auto m = MethodOf<sel::MStreamWriteLong_t>(s)) {
    m(s, v);
  } else {
    MStreamWriteBELong(s, v);
  }
}
void WriteFloat(Obj s, float v) {
  if (Has(s, sel::MStreamWriteFloat)) {
    Send<sel::MStreamWriteFloat_t>(s, v);
  } else {
    MStreamWriteBELong(s, std::bit_cast<int32_t>(v));
  }
}
void WriteShorts(Obj s, int32_t n, const int16_t* a) {
  if (Has(s, sel::MStreamWriteShorts)) {
    Send<sel::MStreamWriteShorts_t>(s, n, a);
  } else {
    MStreamWriteBEShorts(s, n, a);
  }
}
void WriteLongs(Obj s, int32_t n, const int32_t* a) {
  if (Has(s, sel::MStreamWriteLongs)) {
    Send<sel::MStreamWriteLongs_t>(s, n, a);
  } else {
    MStreamWriteBELongs(s, n, a);
  }
}
// A count of zero or less writes nothing and does not reach the stream. StreamWrite gets the count
// by address and reports through it what it wrote; anything other than n raises, so callers need
// not check.
void WriteBytes(Obj s, const void* bytes, int32_t n) {
  if (n <= 0) return;
  int32_t count = n;
  StreamWrite(s, &count, bytes);
  if (count != n) RaiseFailure(kFailShortWrite, 0);
}

// References have no plain fallback as the numbers do: the selector is sent whatever the stream
// is, so the stream class must implement it.
Obj ReadObjectRef(Obj s) { return Send<sel::MStreamReadObject_t>(s); }
void WriteObjectRef(Obj s, Obj o) { Send<sel::MStreamWriteObject_t>(s, o); }

bool IsFiler(Obj s) { return s != nullptr && ClassHasAttribute(s->classIndex, kClassAttrFiler); }

// "^": the class index, then the filer's class reference.
void WriteClassField(Obj s, uint16_t cls) {
  // Zero stands for no class and is written alone. ReadClassField must make the same choice,
  // because on a filer a reference follows each nonzero index and an unread one would shift
  // whatever comes next.
  WriteShort(s, static_cast<int16_t>(cls));
  if (cls != 0 && IsFiler(s)) FilerWriteClassRef(s, cls, false);
}

uint16_t ReadClassField(Obj s) {
  const auto number = static_cast<uint16_t>(ReadShort(s));
  if (number == 0) return 0;
  // On a filer the class reference decides which class results, so the number read is only an
  // input here. Without a filer the number is the class index itself and has to be valid in this
  // process.
  if (IsFiler(s)) return FilerReadClassRef(s, number);
  if (!ClassIsValid(number)) BadDocument();
  return number;
}

// ---- letter kinds of the bulk path ----
enum Kind : int8_t { kKindNone = 0, kKindByte = 1, kKindShort = 2, kKindLong = 3, kKindMatrix = 4,
                     kKindDouble = 5, kKindObject = 6 };
struct LetterKind {
  Kind kind;
  // Set for letters that have a field in memory but put nothing on the stream in a bulk pass.
  bool skip;
};
// Letters share a kind when their stream form has the same width, so signedness does not matter
// and 'f' goes with the longs as a bit pattern. An unknown letter gives kKindNone, which sends the
// caller to the letter-by-letter walk, where it is rejected.
LetterKind KindOf(char c) {
  switch (c) {
    case 'C': case 'c': case '.': return {kKindByte, false};
    case 'S': case 's': case '^': return {kKindShort, false};
    case 'L': case 'l': case 'f': return {kKindLong, false};
    case '+': return {kKindMatrix, false};
    case 'd': return {kKindDouble, false};
    case '@': case '*': return {kKindObject, false};
    case '$': return {kKindByte, true};
    case '!': case ':': return {kKindShort, true};
    case '#': case ';': return {kKindLong, true};
    case '%': case '>': return {kKindObject, true};
    default: return {kKindNone, false};
  }
}

// The kind shared by every letter of a format, or kKindNone.
LetterKind UniformKind(const char* format, int32_t* letters) {
  // The letter count is stored only on success. "Lf" gives kKindLong with 2 letters, "SL" gives
  // kKindNone because the widths differ, and "S!" gives kKindNone because one letter is stored and
  // the other skipped.
  LetterKind first{kKindNone, false};
  int32_t k = 0;
  for (const char* p = format; *p; ++p, ++k) {
    const LetterKind lk = KindOf(*p);
    if (lk.kind == kKindNone) return {kKindNone, false};
    if (k == 0) {
      first = lk;
    } else if (lk.kind != first.kind || lk.skip != first.skip) {
      return {kKindNone, false};
    }
  }
  *letters = k;
  return k > 0 ? first : LetterKind{kKindNone, false};
}

// A walk over a stream ends at the first of these letters: neither that letter nor the ones after
// it are read or written. Both directions use this same stop, which keeps reader and writer in
// step.
bool HandledOnStream(char c) { return !(c == 'd' || c == ':' || c == ';' || c == '>' || c == '$'); }

// ---- a field area that may move ----
// Reading a nested object can run code (PostRead, DictInit) that grows the
// object being read; every store therefore finds its field afresh.
struct Area {
  // Either obj is set and fields are found through the object's current data, or obj is null and
  // raw points at plain memory. With raw, the offset is ignored.
  Obj obj = nullptr;
  size_t offset = 0;
  uint8_t* raw = nullptr;
  size_t size = 0;

  // Testing width against size first keeps the subtraction from wrapping. With size 12, a 4-byte
  // field at 10 fails because 10 is greater than 12 - 4. The pointer returned is good only until
  // code runs that may move the object, so fetch it after a nested read, not before.
  uint8_t* Field(size_t at, size_t width) const {
    if (width > size || at > size - width) BadRequest();
    if (!obj) return raw + at;
    // The object may have shrunk since the area was built, so its present size is compared with
    // the end of the area before a pointer into it is formed.
    if (static_cast<size_t>(ObjectGetSize(obj)) < offset + size) BadRequest();
    return obj->data + offset + at;
  }
};

void StoreMatrixField(uint8_t* field, const Matrix& m) { std::memcpy(field, &m, sizeof m); }
Matrix LoadMatrixField(const uint8_t* field) {
  Matrix m;
  std::memcpy(&m, field, sizeof m);
  return m;
}

// Reads one letter into the area at `at`.  Answers false for a letter the
// stream forms do not handle.
bool ReadLetter(Obj s, char c, const Area& area, size_t at, bool unstoredInStream) {
  switch (c) {
    case '@': {
      // The object is read before the field is located, since the read may move the object that
      // owns the field. The new reference is retained before the old one is released, so storing
      // the same object again cannot drop its last reference.
      Obj o = ReadObjectRef(s);
      uint8_t* f = area.Field(at, 4);
      Obj old = GetObjField(f, 0);
      SetObjField(f, 0, ObjectRetain(o));
      ObjectRelease(old);
      return true;
    }
    // Unlike '@', this letter holds its object without owning it: nothing is retained, and the
    // previous value is overwritten without a release.
    case '*': {
      Obj o = ReadObjectRef(s);
      SetObjField(area.Field(at, 4), 0, o);
      return true;
    }
    case '%':
      // Called for its range check alone; the pointer is not used. The field keeps its value, and
      // a reference is taken from the stream only if the caller says that unstored letters are
      // present there.
      area.Field(at, 4);
      if (unstoredInStream) {
        Obj o = ObjectRetain(ReadObjectRef(s));
        ObjectRelease(o);
      }
      return true;
    case 'C':
    case 'c': {
      uint8_t b = 0;
      MStreamReadExact(s, 1, &b);
      SetField<uint8_t>(area.Field(at, 1), 0, b);
      return true;
    }
    case 'S':
    case 's': {
      const int16_t v = ReadShort(s);
      SetField<int16_t>(area.Field(at, 2), 0, v);
      return true;
    }
    case 'L':
    case 'l':
    case 'f': {
      // The value is moved as 32 bits for the float letter too, so a float field arrives with its
      // exact bit pattern and without a conversion.
      const int32_t v = ReadLong(s);
      SetField<int32_t>(area.Field(at, 4), 0, v);
      return true;
    }
    case '^': {
      const uint16_t cls = ReadClassField(s);
      SetField<uint16_t>(area.Field(at, 2), 0, cls);
      return true;
    }
    case '+': {
      Matrix m;
      MStreamReadMatrix(s, &m);
      StoreMatrixField(area.Field(at, 28), m);
      return true;
    }
    case '!':
      area.Field(at, 2);
      if (unstoredInStream) ReadShort(s);
      return true;
    case '#':
      area.Field(at, 4);
      if (unstoredInStream) ReadLong(s);
      return true;
    case '.': {
      area.Field(at, 1);
      if (unstoredInStream) {
        uint8_t b;
        MStreamReadExact(s, 1, &b);
      }
      return true;
    }
    default:
      // A letter of unknown width is a caller's error and raises. A known one that streams do not
      // handle answers false, which ends the walk quietly in ReadFormatArea.
      if (FormatLetterWidth(c) < 0) BadRequest();
      return false;
  }
}

bool WriteLetter(Obj s, char c, const Area& area, size_t at) {
  switch (c) {
    case '@':
    case '*':
      WriteObjectRef(s, GetObjField(area.Field(at, 4), 0));
      return true;
    case 'C':
    case 'c':
      WriteBytes(s, area.Field(at, 1), 1);
      return true;
    case 'S':
    case 's':
      WriteShort(s, GetField<int16_t>(area.Field(at, 2), 0));
      return true;
    case 'L':
    case 'l':
    case 'f':
      WriteLong(s, GetField<int32_t>(area.Field(at, 4), 0));
      return true;
    case '^':
      WriteClassField(s, GetField<uint16_t>(area.Field(at, 2), 0));
      return true;
    case '+':
      MStreamWriteMatrix(s, LoadMatrixField(area.Field(at, 28)));
      return true;
    case '%':
    case '!':
    case '#':
    case '.':
      // Nothing goes out for these letters, but the field must still lie inside the area. The
      // caller then steps over its width, so the fields behind it are found at the right place.
      area.Field(at, static_cast<size_t>(FormatLetterWidth(c)));
      return true;
    default:
      if (FormatLetterWidth(c) < 0) BadRequest();
      return false;
  }
}

// Checks, before the stream is touched, that every letter a stream walk
// will handle is known and that its field lies inside the area.
void CheckStreamFormat(const char* format, size_t size) {
  size_t width = 0;
  for (const char* p = format; *p; ++p) {
    const int w = FormatLetterWidth(*p);
    if (w < 0) BadRequest();
    // Letters after the stopping one are not examined, since no walk gets that far. For "SdL" the
    // width needed is therefore 2, that of the first letter alone.
    if (!HandledOnStream(*p)) break;
    width += static_cast<size_t>(w);
  }
  if (width > size) BadRequest();
}

void ReadFormatArea(Obj s, const char* format, const Area& area, bool unstoredInStream) {
  // Checking the format up front means that a bad one raises while the stream is still at its old
  // position, instead of halfway through a record.
  CheckStreamFormat(format, area.size);
  size_t at = 0;
  for (const char* p = format; *p; ++p) {
    if (!ReadLetter(s, *p, area, at, unstoredInStream)) return;
    // The step is the width in memory, also for letters that took no bytes from the stream, so the
    // offset follows the record and not the stream.
    at += static_cast<size_t>(FormatLetterWidth(*p));
  }
}

void WriteFormatArea(Obj s, const char* format, const Area& area) {
  CheckStreamFormat(format, area.size);
  size_t at = 0;
  for (const char* p = format; *p; ++p) {
    if (!WriteLetter(s, *p, area, at)) return;
    at += static_cast<size_t>(FormatLetterWidth(*p));
  }
}

// ---- bulk paths over an area of n elements ----
// What a bulk pass over n elements of one letter kind moves: the kind, the
// letters per element and the number of values.  Answers false when the
// format is not uniform (the caller walks field by field); sets run to
// false when there is nothing to move.  Raises when the run does not fit
// the element size, the value count or the area.
struct BulkRun {
  LetterKind lk;
  int32_t k = 0;
  int32_t count = 0;
  bool run = false;
};
// A true answer with run still false means the pass is finished, so the caller must not walk the
// elements as well. False means that nothing was done and another path has to take over.
bool PlanBulkRun(const char* format, const Area& area, int32_t n, size_t elementSize, BulkRun* plan) {
  plan->lk = UniformKind(format, &plan->k);
  if (plan->lk.kind == kKindNone) return false;
  if (static_cast<size_t>(FormatFieldsWidth(format)) > elementSize) BadRequest();
  // Skipped letters and 'd' have no bytes on the stream, and neither does an empty run. The width
  // check above comes first, so a format too wide for its element raises even when there is
  // nothing to move.
  if (n <= 0 || plan->lk.skip || plan->lk.kind == kKindDouble) return true;
  const int64_t values = static_cast<int64_t>(n) * plan->k;
  // The product is formed in 64 bits and then held to a quarter of the 32-bit range, so that a run
  // of 4-byte values still has a byte count that fits an int32_t.
  if (values > std::numeric_limits<int32_t>::max() / 4) BadRequest();
  plan->count = static_cast<int32_t>(values);
  area.Field(0, static_cast<size_t>(n) * elementSize);  // the whole run lies inside the area
  plan->run = true;
  return true;
}

bool WriteBulkArea(Obj s, const char* format, const Area& area, int32_t n, size_t elementSize) {
  BulkRun plan;
  if (!PlanBulkRun(format, area, n, elementSize, &plan)) return false;
  if (!plan.run) return true;
  const LetterKind lk = plan.lk;
  const int32_t k = plan.k;
  const int32_t count = plan.count;
  // Values are gathered first: elements are laid out with their element
  // size, which may be wider than the letters.
  auto gather = [&](auto* out, size_t width) {
    if (elementSize == static_cast<size_t>(k) * width) {
      // Elements of nothing but these values: one copy.
      const size_t bytes = static_cast<size_t>(n) * elementSize;
      std::memcpy(out, area.Field(0, bytes), bytes);
      return;
    }
    // With format "SS" and an element size of 6, the second letter of element 1 is at byte 1 * 6 +
    // 1 * 2 = 8 and goes to out[1 * 2 + 1], which is out[3]. The two padding bytes of each element
    // stay behind.
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < k; ++j) {
        std::memcpy(&out[static_cast<size_t>(i) * static_cast<size_t>(k) + static_cast<size_t>(j)],
                    area.Field(static_cast<size_t>(i) * elementSize + static_cast<size_t>(j) * width, width),
                    width);
      }
    }
  };
  switch (lk.kind) {
    case kKindByte: {
      std::vector<uint8_t> v(static_cast<size_t>(count));
      gather(v.data(), 1);
      WriteBytes(s, v.data(), count);
      break;
    }
    case kKindShort: {
      std::vector<int16_t> v(static_cast<size_t>(count));
      gather(v.data(), 2);
      WriteShorts(s, count, v.data());
      break;
    }
    case kKindLong: {
      std::vector<int32_t> v(static_cast<size_t>(count));
      gather(v.data(), 4);
      WriteLongs(s, count, v.data());
      break;
    }
    // Matrices cannot be gathered into one block because their stored length varies: an identity
    // is just its flag word, while others carry six values as well.
    case kKindMatrix:
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < k; ++j) {
          MStreamWriteMatrix(s, LoadMatrixField(area.Field(
                                    static_cast<size_t>(i) * elementSize + static_cast<size_t>(j) * 28, 28)));
        }
      }
      break;
    case kKindObject: {
      // The handles are copied out before the first object is written, so the loop does not depend
      // on the area while the stream's object method runs.
      std::vector<uint32_t> v(static_cast<size_t>(count));
      gather(v.data(), 4);
      for (uint32_t h : v) WriteObjectRef(s, ObjectFromHandle(h));
      break;
    }
    default:
      break;
  }
  return true;
}

bool ReadBulkArea(Obj s, const char* format, const Area& area, int32_t n, size_t elementSize) {
  BulkRun plan;
  if (!PlanBulkRun(format, area, n, elementSize, &plan)) return false;
  if (!plan.run) return true;
  const LetterKind lk = plan.lk;
  const int32_t k = plan.k;
  const int32_t count = plan.count;
  auto scatter = [&](const auto* in, size_t width) {
    if (elementSize == static_cast<size_t>(k) * width) {
      // Elements of nothing but these values: one copy.
      const size_t bytes = static_cast<size_t>(n) * elementSize;
      std::memcpy(area.Field(0, bytes), in, bytes);
      return;
    }
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < k; ++j) {
        std::memcpy(area.Field(static_cast<size_t>(i) * elementSize + static_cast<size_t>(j) * width, width),
                    &in[static_cast<size_t>(i) * static_cast<size_t>(k) + static_cast<size_t>(j)], width);
      }
    }
  };
  switch (lk.kind) {
    case kKindByte: {
      std::vector<uint8_t> v(static_cast<size_t>(count));
      MStreamReadExact(s, count, v.data());
      scatter(v.data(), 1);
      break;
    }
    case kKindShort: {
      std::vector<int16_t> v(static_cast<size_t>(count));
      // The values land in a separate vector first. For class indices this allows the check below
      // to fail before the object has received any of them.
      ReadShorts(s, count, v.data());
      if (std::strchr(format, '^')) {
        // Class indices read in bulk carry no names; each must be a class.
        for (int16_t c : v) {
          if (c != 0 && !ClassIsValid(static_cast<uint16_t>(c))) BadDocument();
        }
      }
      scatter(v.data(), 2);
      break;
    }
    case kKindLong: {
      std::vector<int32_t> v(static_cast<size_t>(count));
      ReadLongs(s, count, v.data());
      scatter(v.data(), 4);
      break;
    }
    case kKindMatrix:
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < k; ++j) {
          Matrix m;
          MStreamReadMatrix(s, &m);
          StoreMatrixField(area.Field(static_cast<size_t>(i) * elementSize + static_cast<size_t>(j) * 28, 28), m);
        }
      }
      break;
    case kKindObject: {
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < k; ++j) {
          // One reference at a time, with the field looked up after each read, because reading an
          // object may move the one being filled. Gathering as the writer does would leave
          // references that no field holds yet if a later read failed.
          Obj o = ReadObjectRef(s);
          uint8_t* f = area.Field(static_cast<size_t>(i) * elementSize + static_cast<size_t>(j) * 4, 4);
          // Both reference letters share a kind, so a uniform format may mix them. The letter at
          // position j decides whether the field owns its object, by the same rules as in
          // ReadLetter.
          if (format[j] == '*') {
            SetObjField(f, 0, o);
          } else {
            Obj old = GetObjField(f, 0);
            SetObjField(f, 0, ObjectRetain(o));
            ObjectRelease(old);
          }
        }
      }
      break;
    }
    default:
      break;
  }
  return true;
}

// ---- mixed number elements in bulk ----
// Elements whose letters are plain numbers of different widths (the point
// records' "ffSCC") are packed for a whole run in one format walk and
// handed to the stream in large pieces, in the byte order the stream's own
// number selectors use; the bytes are those the element-by-element walk
// writes.  A stream class whose number selectors are its own (neither the
// big-endian nor the raw forms) keeps the element-by-element walk.
struct MixedLetter {
  // Width is the letter's size both in memory and on the stream. Offset is where it starts in the
  // element; with at most 32 letters of at most 4 bytes the largest start is 124, which fits a
  // byte.
  uint8_t width;
  uint8_t offset;
};
struct MixedPlan {
  MixedLetter letters[32];
  int32_t count = 0;
  size_t stored = 0;  // bytes per element on the stream
};
// Accepts plain numbers only. A reference, class, matrix or unstored letter, an empty format or
// more than 32 letters answers false and leaves the work to the element walk. "ffSCC" gives the
// offsets 0, 4, 8, 10 and 11 and 12 stored bytes.
bool PlanMixed(const char* format, size_t elementSize, MixedPlan* plan) {
  size_t at = 0;
  for (const char* p = format; *p; ++p) {
    uint8_t width;
    switch (*p) {
      case 'C': case 'c': width = 1; break;
      case 'S': case 's': width = 2; break;
      case 'L': case 'l': case 'f': width = 4; break;
      default: return false;
    }
    // Tested before the store, so a thirty-third letter ends the plan instead of writing past the
    // array.
    if (plan->count == static_cast<int32_t>(std::size(plan->letters))) return false;
    plan->letters[plan->count++] = MixedLetter{width, static_cast<uint8_t>(at)};
    at += width;
  }
  if (plan->count == 0) return false;
  if (at > elementSize) BadRequest();
  plan->stored = at;
  return true;
}

// 1 big-endian, 0 little-endian (the raw forms), -1 the stream's own.
int NumberOrder(Obj s, Selector shortSel, Selector longSel, Method beShort, Method beLong, Method rawShort,
                Method rawLong) {
  // The short and the long selector are judged separately and must agree. A stream with a
  // big-endian short but a raw long gives 1 and 0, hence -1, since one byte order could not
  // describe a packed element.
  const ClassIndex cls = s->classIndex;
  auto order = [&](Selector sel, Method be, Method raw) {
    if (!ClassRespondsTo(cls, sel)) return 1;  // the plain big-endian form
    const Method m = ClassMethodAt(cls, sel);
    if (m == be || serial::FilerBigEndianNumber(m)) return 1;
    return m == raw ? 0 : -1;
  };
  const int a = order(shortSel, beShort, rawShort);
  return a == order(longSel, beLong, rawLong) ? a : -1;
}
int WriteOrder(Obj s) {
  return NumberOrder(s, sel::MStreamWriteShort, sel::MStreamWriteLong,
                     reinterpret_cast<Method>(&MStreamWriteBEShort), reinterpret_cast<Method>(&MStreamWriteBELong),
                     reinterpret_cast<Method>(&MStreamWriteShortRaw), reinterpret_cast<Method>(&MStreamWriteLongRaw));
}
int ReadOrder(Obj s) {
  return NumberOrder(s, sel::MStreamReadShort, sel::MStreamReadLong,
                     reinterpret_cast<Method>(&MStreamReadBEShort), reinterpret_cast<Method>(&MStreamReadBELong),
                     reinterpret_cast<Method>(&MStreamReadShortRaw), reinterpret_cast<Method>(&MStreamReadLongRaw));
}

// The target size of one piece, rounded down to whole elements. With 12 stored bytes, 65536 / 12
// gives 5461 elements, or 65532 bytes per piece.
constexpr size_t kMixedChunkBytes = 1 << 16;

bool WriteMixedArea(Obj s, const char* format, const Area& area, int32_t n, size_t elementSize) {
  MixedPlan plan;
  // Each false answer is given before a byte is written, so the caller can start the element walk
  // from the beginning. ReadMixedArea likewise answers false before it reads.
  if (n <= 0 || !PlanMixed(format, elementSize, &plan)) return false;
  const int order = WriteOrder(s);
  if (order < 0) return false;
  area.Field(0, static_cast<size_t>(n) * elementSize);  // the whole run lies inside the area
  const int32_t perChunk = static_cast<int32_t>(std::max<size_t>(1, kMixedChunkBytes / plan.stored));
  // Sized for one piece, or for the whole run if that is shorter, and used again for each piece.
  // The last piece may fill just part of it, which is why the write below uses k and not the
  // buffer's size.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(n, perChunk)) * plan.stored);
  for (int32_t done = 0; done < n;) {
    const int32_t k = std::min(perChunk, n - done);
    // Fetched again for each piece, because the write at the end of the previous round ran stream
    // code.
    const uint8_t* in = area.Field(static_cast<size_t>(done) * elementSize, static_cast<size_t>(k) * elementSize);
    uint8_t* out = buffer.data();
    // Letter by letter over the whole piece (one loop per letter width and
    // byte order, no choice per value): letter j of element i goes to byte
    // i * stored + at of the piece.
    size_t at = 0;
    for (int32_t j = 0; j < plan.count; ++j) {
      const MixedLetter l = plan.letters[j];
      const uint8_t* from = in + l.offset;
      uint8_t* dest = out + at;
      const size_t stride = plan.stored;
      if (l.width == 1) {
        for (int32_t i = 0; i < k; ++i) dest[static_cast<size_t>(i) * stride] = from[static_cast<size_t>(i) * elementSize];
      } else if (l.width == 2) {
        for (int32_t i = 0; i < k; ++i) {
          const uint16_t v = GetField<uint16_t>(from, static_cast<size_t>(i) * elementSize);
          uint8_t* b = dest + static_cast<size_t>(i) * stride;
          // The bytes are picked by shifting the value, so the result does not depend on the
          // host's byte order. 0x1234 goes out as 12 34 when order is 1 and as 34 12 when it is 0.
          b[0] = static_cast<uint8_t>(order ? v >> 8 : v);
          b[1] = static_cast<uint8_t>(order ? v : v >> 8);
        }
      } else {
        for (int32_t i = 0; i < k; ++i) {
          const uint32_t v = GetField<uint32_t>(from, static_cast<size_t>(i) * elementSize);
          uint8_t* b = dest + static_cast<size_t>(i) * stride;
          // For order 1 the shifts run 24, 16, 8, 0, which puts the highest byte first; for order
          // 0 they run the other way.
          for (int q = 0; q < 4; ++q) b[q] = static_cast<uint8_t>(v >> (8 * (order ? 3 - q : q)));
        }
      }
      at += l.width;
    }
    WriteBytes(s, buffer.data(), static_cast<int32_t>(static_cast<size_t>(k) * plan.stored));
    done += k;
  }
  return true;
}

bool ReadMixedArea(Obj s, const char* format, const Area& area, int32_t n, size_t elementSize) {
  MixedPlan plan;
  if (n <= 0 || !PlanMixed(format, elementSize, &plan)) return false;
  const int order = ReadOrder(s);
  if (order < 0) return false;
  area.Field(0, static_cast<size_t>(n) * elementSize);
  const int32_t perChunk = static_cast<int32_t>(std::max<size_t>(1, kMixedChunkBytes / plan.stored));
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(n, perChunk)) * plan.stored);
  for (int32_t done = 0; done < n;) {
    const int32_t k = std::min(perChunk, n - done);
    // The whole piece is read before any of it is stored, so a failing read leaves this piece's
    // elements untouched. Pieces stored earlier remain.
    MStreamReadExact(s, static_cast<int32_t>(static_cast<size_t>(k) * plan.stored), buffer.data());
    // Found afresh after the read: nothing runs in between that could move
    // the object, but the area's own check is cheap.
    uint8_t* to = area.Field(static_cast<size_t>(done) * elementSize, static_cast<size_t>(k) * elementSize);
    const uint8_t* in = buffer.data();
    // Letter by letter over the whole piece (one loop per letter width and
    // byte order, no choice per value): letter j of element i comes from
    // byte i * stored + at of the piece.
    size_t at = 0;
    for (int32_t j = 0; j < plan.count; ++j) {
      const MixedLetter l = plan.letters[j];
      const uint8_t* from = in + at;
      uint8_t* dest = to + l.offset;
      const size_t stride = plan.stored;
      if (l.width == 1) {
        for (int32_t i = 0; i < k; ++i) dest[static_cast<size_t>(i) * elementSize] = from[static_cast<size_t>(i) * stride];
      } else if (l.width == 2) {
        for (int32_t i = 0; i < k; ++i) {
          const uint8_t* b = from + static_cast<size_t>(i) * stride;
          const auto v = static_cast<uint16_t>(order ? (b[0] << 8 | b[1]) : (b[0] | b[1] << 8));
          SetField<uint16_t>(dest, static_cast<size_t>(i) * elementSize, v);
        }
      } else if (order) {
        for (int32_t i = 0; i < k; ++i) {
          const uint8_t* b = from + static_cast<size_t>(i) * stride;
          // Each byte is widened to unsigned 32 bits before the shift. A plain byte would be
          // promoted to a signed int, and shifting one of 0x80 or more by 24 would reach its sign
          // bit.
          const uint32_t v = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
          SetField<uint32_t>(dest, static_cast<size_t>(i) * elementSize, v);
        }
      } else {
        for (int32_t i = 0; i < k; ++i) {
          const uint8_t* b = from + static_cast<size_t>(i) * stride;
          const uint32_t v = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
          SetField<uint32_t>(dest, static_cast<size_t>(i) * elementSize, v);
        }
      }
      at += l.width;
    }
    done += k;
  }
  return true;
}

// Classes that keep bytes in their 32-bit elements (strings, bitmaps): each
// element is taken as a big-endian number so that the bytes reach the file in
// memory order through the big-endian filter.
bool IsByteStore(ClassIndex cls) { return ClassHasAttribute(cls, kClassAttrByteStore); }
// Reverses each group of four bytes in place; a tail shorter than four is left alone. On a
// little-endian host the bytes 01 02 03 04 become 04 03 02 01, which loads as 0x01020304 and
// leaves a big-endian stream as 01 02 03 04. Applying it twice restores the input.
void SwapLongs(uint8_t* bytes, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4) {
    std::swap(bytes[i], bytes[i + 3]);
    std::swap(bytes[i + 1], bytes[i + 2]);
  }
}

// Format letters describe what follows the header, so offset 0 of the area is the first field
// after it. An instance no larger than its header gives an empty area, where a field of any width
// raises.
Area FieldArea(Obj obj) {
  const ClassIndex cls = obj->classIndex;
  const size_t header = ObjectHeaderSize(cls);
  const int16_t instance = ClassInstanceSize(cls);
  Area a;
  a.obj = obj;
  a.offset = header;
  a.size = instance > static_cast<int16_t>(header) ? static_cast<size_t>(instance) - header : 0;
  return a;
}

// Elements start directly behind the instance part. The area spans n elements as asked for, which
// need not be the number the object holds; Field compares the two when it is used.
Area ElementArea(Obj obj, int32_t n) {
  const ClassIndex cls = obj->classIndex;
  Area a;
  a.obj = obj;
  a.offset = static_cast<size_t>(ClassInstanceSize(cls));
  a.size = static_cast<size_t>(n) * static_cast<size_t>(ClassElementSize(cls));
  return a;
}

// Marking depth on this thread: marking follows owned references, which
// form no cycle in a sound graph; the limit keeps an unsound one from
// exhausting the stack.
thread_local int tMarkDepth = 0;

// ---- Atom methods ----
void MarkObjectMethod(Obj obj, uint16_t bits, int16_t operation) { AtomMarkObject(obj, bits, operation); }
void MarkSubObjectsMethod(Obj obj, uint16_t bits, int16_t operation) {
  AtomMarkSubObjects(obj, bits, operation);
}
void WriteObjectMethod(Obj obj, Obj stream) { AtomWriteObject(obj, stream); }
// Sent to a class and not to an instance, since the object to be returned does not exist yet.
Obj ReadObjectMethod(ClassIndex cls, Obj stream, const void* hook) { return AtomReadObject(cls, stream, hook); }

}  // namespace

size_t ObjectHeaderSize(ClassIndex cls) {
  // An invalid class is given the two bytes of the class index alone, before the per-class table
  // is consulted. Valid classes get the larger header only when they descend from Atom.
  if (!ClassIsValid(cls)) return sizeof(uint16_t);
  static serial::PerClassNumber sizes;
  return static_cast<size_t>(sizes.Get(cls, [cls] {
    return static_cast<int32_t>(ClassIsKindOf(cls, kClass_Atom) ? kAtomHeaderSize : sizeof(uint16_t));
  }));
}

// ---- field access ----
namespace {
// A null format means the class's own field chain, which is how the four accessors below let a
// caller address the fields without spelling out their letters.
const char* FieldFormat(Obj obj, const char* format) { return format ? format : ClassFieldChain(obj->classIndex); }
}  // namespace

void AtomPutFieldValues(Obj obj, const char* format, std::span<const FormatValue> values) {
  // The area's size goes along with the pointer here and in the accessors below, so the format
  // routines know where the instance's fields end.
  const Area a = FieldArea(obj);
  FormatPutArgs(values, FieldFormat(obj, format), obj->data + a.offset, a.size);
}

void AtomGetFieldPointers(Obj obj, const char* format, std::span<const FormatPointer> pointers) {
  const Area a = FieldArea(obj);
  FormatGetArgs(obj->data + a.offset, a.size, FieldFormat(obj, format), pointers);
}

void AtomPutRecord(Obj obj, const char* format, const void* record) {
  const Area a = FieldArea(obj);
  FormatCopyRecord(static_cast<const uint8_t*>(record), FieldFormat(obj, format), obj->data + a.offset, true,
                   a.size);
}

void AtomGetRecord(Obj obj, const char* format, void* record) {
  const Area a = FieldArea(obj);
  FormatCopyRecord(obj->data + a.offset, FieldFormat(obj, format), static_cast<uint8_t*>(record), false, a.size);
}

void FormatMarkRefs(uint8_t* fields, size_t size, const char* format, uint16_t bits, int16_t operation) {
  if (!format) return;
  // Checked once for the whole format, so the loop can step through the fields without testing
  // each one.
  if (static_cast<size_t>(FormatFieldsWidth(format)) > size) BadRequest();
  size_t offset = 0;
  for (const char* p = format; *p; ++p) {
    // Marking follows '@' alone, the letter whose field owns its object. References under '*' or
    // '%' are stepped over, which keeps the walk on owned references and away from back links.
    if (*p == '@') {
      Obj sub = GetObjField(fields + offset, 0);
      if (sub) {
        // The object is marked before its own references are followed. For classes that use the
        // Atom methods, the second send comes back here through AtomMarkSubObjects.
        Send<sel::MarkObject_t>(sub, bits, operation);
        Send<sel::MarkSubObjects_t>(sub, bits, operation);
      }
    }
    offset += static_cast<size_t>(FormatLetterWidth(*p));
  }
}

// ---- stream forms ----
bool MStreamReadFormat(Obj stream, const char* format, uint8_t* fields, size_t size, bool unstoredInStream) {
  // A null format has nothing to read and counts as success. Errors are raised, not returned, so
  // the answer here is true whenever the call returns.
  if (!format) return true;
  Area a;
  a.raw = fields;
  a.size = size;
  ReadFormatArea(stream, format, a, unstoredInStream);
  return true;
}

void MStreamWriteFormat(Obj stream, const char* format, const uint8_t* fields, size_t size) {
  if (!format) return;
  Area a;
  a.raw = const_cast<uint8_t*>(fields);  // only read through
  a.size = size;
  WriteFormatArea(stream, format, a);
}

bool MStreamReadPointers(Obj stream, bool unstoredInStream, const char* format,
                         std::span<const FormatPointer> pointers) {
  if (!format) BadRequest();
  // Count the pointers the format takes before reading anything.
  size_t needed = 0;
  for (const char* p = format; *p; ++p) {
    const char c = *p;
    if (FormatLetterWidth(c) < 0) BadRequest();
    // A matrix ends the walk here as well, since there is no pointer form for it in the switch
    // below. Both loops must stop at the same letters, or the count would not match the pointers
    // used.
    if (!HandledOnStream(c) || c == '+') break;
    const bool unstored = c == '!' || c == '#' || c == '%' || c == '.';
    if (!unstored || !unstoredInStream) ++needed;
  }
  // Too many pointers are refused as well as too few, and this happens before the stream has
  // moved. For "S!L" the caller passes 3 pointers, or 2 when unstored letters are in the stream.
  if (needed != pointers.size()) BadRequest();
  size_t next = 0;
  for (const char* p = format; *p; ++p) {
    const char c = *p;
    if (!HandledOnStream(c) || c == '+') break;
    // Input that ends between two values answers false, with the earlier pointers already filled.
    // A stream that cannot tell its length reports -1, which is not zero, so reading goes on and a
    // failure comes from the read itself.
    if (StreamBytesRemaining(stream) == 0) return false;
    const bool unstored = c == '!' || c == '#' || c == '%' || c == '.';
    if (unstored) {
      // The letter has a pointer in the list but no bytes in the stream, so its pointer is passed
      // over and its target keeps its value.
      if (!unstoredInStream) {
        ++next;
        continue;
      }
      // Gives ReadLetter a field to check against while it consumes the unstored value. Four bytes
      // cover the widest of these letters.
      uint8_t scratch[4] = {};
      Area a;
      a.raw = scratch;
      a.size = sizeof scratch;
      ReadLetter(stream, c, a, 0, true);
      continue;
    }
    const FormatPointer& to = pointers[next++];
    switch (c) {
      case '@':
      case '*': {
        if (to.kind() != FormatPointer::Kind::Object) BadRequest();
        Obj o = ReadObjectRef(stream);
        // For '@' the receiver gets a reference of its own. The target's previous content is not
        // released, so the caller must not pass one that still owns an object.
        to.StoreObject(c == '@' ? ObjectRetain(o) : o);
        break;
      }
      case 'C':
      case 'c': {
        if (!to.isInteger()) BadRequest();
        uint8_t b = 0;
        MStreamReadExact(stream, 1, &b);
        // Lower case keeps the sign and upper case does not: the byte FF is stored as -1 for 'c'
        // and as 255 for 'C'. The wider letters below follow the same rule.
        to.StoreInteger(c == 'c' ? static_cast<int8_t>(b) : b);
        break;
      }
      case 'S':
      case 's': {
        if (!to.isInteger()) BadRequest();
        const int16_t v = ReadShort(stream);
        to.StoreInteger(c == 's' ? v : static_cast<uint16_t>(v));
        break;
      }
      case 'L':
      case 'l':
      case 'f': {
        if (!to.isInteger()) BadRequest();
        const int32_t v = ReadLong(stream);
        to.StoreInteger(c == 'L' ? static_cast<int64_t>(static_cast<uint32_t>(v)) : v);
        break;
      }
      case '^': {
        if (!to.isInteger()) BadRequest();
        to.StoreInteger(ReadClassField(stream));
        break;
      }
      default:
        BadRequest();
    }
  }
  return true;
}

void MStreamWriteMatrix(Obj stream, const Matrix& m) {
  WriteShort(stream, static_cast<int16_t>(m.flags));
  // An identity is complete after its two-byte flag word. Any other matrix adds six 4-byte values,
  // 26 bytes in all, while the field in memory takes 28.
  if (m.flags & kMatrixIdentity) return;
  for (int i = 0; i < 6; ++i) {
    if (m.flags & kMatrixFloat) {
      WriteFloat(stream, m.fl(i));
    } else {
      WriteLong(stream, m.fx(i));
    }
  }
}

void MStreamReadMatrix(Obj stream, Matrix* out) {
  const auto flags = static_cast<uint16_t>(ReadShort(stream));
  const bool isFloat = (flags & kMatrixFloat) != 0;
  // Starting from an identity of the right form means that a record with the identity flag needs
  // no further values.
  Matrix m = isFloat ? MatrixFloatIdentity() : MatrixFixedIdentity();
  if (!(flags & kMatrixIdentity)) {
    for (int i = 0; i < 6; ++i) {
      if (isFloat) {
        const float f = ReadFloat(stream);
        // Infinities and NaNs are refused before they reach the matrix, as they would spread
        // through whatever is computed from it.
        if (!std::isfinite(f)) BadDocument();
        m.setFl(i, f);
      } else {
        m.setFx(i, ReadLong(stream));
      }
    }
  }
  // The flag word is recomputed from the values; the form stays as read.
  MatrixSetFlags(&m, false);
  *out = m;
}

bool FormatWriteBulk(Obj stream, const char* format, const uint8_t* elements, int32_t n, size_t elementSize) {
  Area a;
  // The raw pointer never moves, so these two forms serve plain arrays outside an object. A null
  // format is passed as an empty one, which is not uniform, and the answer is then false.
  a.raw = const_cast<uint8_t*>(elements);  // only read through
  a.size = n > 0 ? static_cast<size_t>(n) * elementSize : 0;
  return WriteBulkArea(stream, format ? format : "", a, n, elementSize);
}

bool FormatReadBulk(Obj stream, const char* format, uint8_t* elements, int32_t n, size_t elementSize) {
  Area a;
  a.raw = elements;
  a.size = n > 0 ? static_cast<size_t>(n) * elementSize : 0;
  return ReadBulkArea(stream, format ? format : "", a, n, elementSize);
}

// ---- limits ----
int64_t StreamBytesRemaining(Obj stream) {
  if (!stream) return -1;
  // A filer is asked for what is left of its payload, not for its end and position. Other streams
  // need both selectors; without them the answer is -1, meaning unknown, and callers skip their
  // limit.
  if (IsFiler(stream)) return serial::FilerPayloadRemaining(stream);
  if (!Has(stream, sel::MStreamGetEnd) || !Has(stream, sel::MStreamGetPosition)) return -1;
  const int64_t end = Send<sel::MStreamGetEnd_t>(stream);
  const int64_t position = Send<sel::MStreamGetPosition_t>(stream);
  // A position beyond the end counts as nothing left, which keeps negative results free to mean
  // unknown.
  return std::max<int64_t>(end - position, 0);
}

// A lower bound for one element on the stream: "ffSCC" gives 12. A matrix counts as 2, because an
// identity is just its flag word, and unstored letters count as nothing.
int32_t FormatStoredMinimum(const char* format) {
  int32_t bytes = 0;
  for (const char* p = format ? format : ""; *p; ++p) {
    switch (*p) {
      case '@': case '*': case 'L': case 'l': case 'f': bytes += 4; break;
      case 'S': case 's': case '^': case '+': bytes += 2; break;
      case 'C': case 'c': bytes += 1; break;
      case 'd': case ':': case ';': case '>': case '$': return bytes;  // a walk stops there
      default: break;
    }
  }
  return bytes;
}

void CheckElementCount(Obj stream, ClassIndex cls, int64_t n) {
  if (n < 0) BadDocument();
  if (n == 0) return;
  static serial::PerClassNumber minimum;
  // At least 1, so the division below cannot be by zero, also for elements without stored letters
  // or for an invalid class.
  const int64_t each =
      ClassIsValid(cls) ? minimum.Get(cls, [cls] { return std::max(FormatStoredMinimum(ClassElementChain(cls)), 1); }) : 1;
  const int64_t remaining = StreamBytesRemaining(stream);
  // Dividing avoids a product that could overflow. With 100 bytes left and 12 per element at most
  // 8 can follow, so a count of 9 is refused before memory is set aside for it.
  if (remaining >= 0 && n > remaining / each) BadDocument();
  const int64_t bytes = n * std::max<int64_t>(ClassElementSize(cls), 1);
  // Bounds the size in memory, which can exceed the stored size when letters are unstored or
  // elements padded. The margin of 4096 leaves room below the 32-bit limit for the rest of the
  // object.
  if (bytes > std::numeric_limits<int32_t>::max() - 4096) BadDocument();
}

int32_t ReadElementCount(Obj stream, ClassIndex cls) {
  const int32_t n = ReadLong(stream);
  CheckElementCount(stream, cls, n);
  return n;
}

// ---- object fields and elements ----
void WriteObjectFields(Obj stream, Obj obj) {
  const char* chain = ClassFieldChain(obj->classIndex);
  if (!*chain) return;
  WriteFormatArea(stream, chain, FieldArea(obj));
}

void ReadObjectFields(Obj stream, Obj obj) {
  const char* chain = ClassFieldChain(obj->classIndex);
  if (!*chain) return;
  // The last argument says that unstored letters have no bytes here, matching WriteObjectFields.
  // Those fields keep what the object was created with.
  ReadFormatArea(stream, chain, FieldArea(obj), false);
}

void WriteObjectElements(Obj stream, Obj obj) {
  const ClassIndex cls = obj->classIndex;
  const int32_t n = Send<sel::AtomGetSize_t>(obj);
  if (n <= 0) return;
  if (n > ObjectGetCount(obj)) BadRequest();  // a count beyond the elements the block holds
  const char* chain = ClassElementChain(cls);
  if (!*chain) return;
  const auto elementSize = static_cast<size_t>(ClassElementSize(cls));
  Area area = ElementArea(obj, n);
  std::vector<uint8_t> copy;
  if (IsByteStore(cls)) {
    // Swapped in a copy: the object itself never changes while it is written.
    copy.assign(area.Field(0, area.size), area.Field(0, area.size) + area.size);
    SwapLongs(copy.data(), copy.size());
    // With obj cleared, Field works from the copy, and the paths below need not know that the
    // elements were swapped.
    area.obj = nullptr;
    area.raw = copy.data();
  }
  // The order is from the fastest path to the most general. A path that answers false has written
  // nothing, so the next one starts at the first element.
  if (WriteBulkArea(stream, chain, area, n, elementSize)) return;
  if (WriteMixedArea(stream, chain, area, n, elementSize)) return;
  for (int32_t i = 0; i < n; ++i) {
    Area element = area;
    element.offset += static_cast<size_t>(i) * elementSize;
    if (element.raw) element.raw += static_cast<size_t>(i) * elementSize;
    element.size = elementSize;
    WriteFormatArea(stream, chain, element);
  }
}

void ReadObjectElements(Obj stream, Obj obj, int32_t n) {
  const ClassIndex cls = obj->classIndex;
  // Checked here even if the count came from ReadElementCount: by now the object's fields have
  // been read, so fewer bytes are left for the elements.
  CheckElementCount(stream, cls, n);
  // The size is set before reading, so that the elements exist when the area is laid over them. It
  // is sent as a message, so a class can run its own resizing.
  Send<sel::AtomSetSize_t>(obj, n);
  if (n == 0) return;
  if (ObjectGetCount(obj) < n) BadRequest();  // an AtomSetSize that did not make room
  const char* chain = ClassElementChain(cls);
  if (!*chain) return;
  const auto elementSize = static_cast<size_t>(ClassElementSize(cls));
  const Area area = ElementArea(obj, n);
  if (!ReadBulkArea(stream, chain, area, n, elementSize) && !ReadMixedArea(stream, chain, area, n, elementSize)) {
    for (int32_t i = 0; i < n; ++i) {
      Area element = area;
      element.offset += static_cast<size_t>(i) * elementSize;
      element.size = elementSize;
      ReadFormatArea(stream, chain, element, false);
    }
  }
  // Undoes the swap made when writing. It has to wait until the last element is stored, and the
  // area is located again at that point.
  if (IsByteStore(cls)) SwapLongs(area.Field(0, area.size), area.size);
}

void AtomWriteObject(Obj obj, Obj stream) {
  const ClassIndex cls = obj->classIndex;
  int32_t n = 0;
  if (ClassElementSize(cls) > 0) {
    n = Send<sel::AtomGetSize_t>(obj);
    if (n < 0 || n > ObjectGetCount(obj)) BadRequest();
    // The count goes ahead of the fields because the reader needs it to create the object with
    // enough room. Classes without elements write no count, and AtomReadObject makes the same test
    // on the class.
    WriteLong(stream, n);
  }
  WriteObjectFields(stream, obj);
  if (n != 0) WriteObjectElements(stream, obj);
}

Obj AtomReadObject(ClassIndex cls, Obj stream, const void* context) {
  const auto* hook = static_cast<const ReadObjectHook*>(context);
  const int32_t n = ClassElementSize(cls) > 0 ? ReadElementCount(stream, cls) : 0;
  Obj obj = Send<sel::NewSetCap_t>(cls, n);
  bool handedOver = false;
  try {
    if (hook && hook->routine) {
      // The hook receives the object before its fields and elements are read, so it must not rely
      // on their stored values yet.
      hook->routine(stream, obj, hook);
      handedOver = true;
    }
    ReadObjectFields(stream, obj);
    if (n != 0) ReadObjectElements(stream, obj, n);
  } catch (...) {
    // Before the hook took it (or with no hook at all) nobody else holds the
    // new object: it goes with the failure.
    if (!handedOver) ObjectFree(obj);
    throw;
  }
  return obj;
}

void AtomMarkObject(Obj obj, uint16_t bits, int16_t operation) {
  if (ObjectWasOverReleased(obj)) return;
  const uint16_t flags = AtomGetFlags(obj);
  // With flags 5 and bits 4, kMarkSet gives 4, kMarkOr gives 5, and kMarkXor and kMarkClear both
  // give 1. An unknown operation leaves the flags alone.
  switch (operation) {
    case kMarkSet: AtomSetFlags(obj, bits); break;
    case kMarkOr: AtomSetFlags(obj, static_cast<uint16_t>(flags | bits)); break;
    case kMarkXor: AtomSetFlags(obj, static_cast<uint16_t>(flags ^ bits)); break;
    case kMarkClear: AtomSetFlags(obj, static_cast<uint16_t>(flags & ~bits)); break;
    default: break;
  }
}

void AtomMarkSubObjects(Obj obj, uint16_t bits, int16_t operation) {
  if (ObjectWasOverReleased(obj)) return;
  // At the limit the walk stops without raising, so deeper objects stay unmarked.
  if (tMarkDepth >= kMaxObjectDepth) return;
  ++tMarkDepth;
  // Lowers the depth on each way out, including a failure raised by a nested mark. Otherwise the
  // thread's count would creep up until marking stopped early.
  struct Leave {
    ~Leave() { --tMarkDepth; }
  } leave;
  const ClassIndex cls = obj->classIndex;
  const char* fields = ClassFieldChain(cls);
  if (*fields) {
    const Area a = FieldArea(obj);
    FormatMarkRefs(a.Field(0, a.size), a.size, fields, bits, operation);
  }
  const char* elements = ClassElementChain(cls);
  const int16_t elementSize = ClassElementSize(cls);
  // Without an owned reference among the element letters, a visit to the elements would change
  // nothing, so large number arrays are left at once.
  if (elementSize <= 0 || !*elements || !std::strchr(elements, '@')) return;
  // Takes the smaller of the size the object reports and the elements it holds, then works from
  // the last to the first. The element address is looked up in each round because a nested mark
  // may have changed the object.
  for (int32_t i = std::min(Send<sel::AtomGetSize_t>(obj), ObjectGetCount(obj)) - 1; i >= 0; --i) {
    if (i >= ObjectGetCount(obj)) continue;  // marking shrank the object
    FormatMarkRefs(ArrayElementAt(obj, i), static_cast<size_t>(elementSize), elements, bits, operation);
  }
}

// ---- StoredClass ----
Obj NewStoredClass(ClassIndex cls, ClassIndex stored) {
  if (!ClassIsKindOf(cls, kClass_StoredClass)) BadRequest();
  Obj obj = ObjectNew(cls, 0);
  // The stored class index sits directly behind the Atom header, where GetStoredClass reads it.
  // The value is kept as given, without a check that it names a valid class.
  SetField<uint16_t>(obj->data, kAtomHeaderSize, stored);
  return obj;
}

ClassIndex GetStoredClass(Obj obj) {
  // Any other kind of object answers 0, so callers can ask without testing the class first.
  if (!ObjectIsKindOf(obj, kClass_StoredClass)) return 0;
  return GetField<uint16_t>(obj->data, kAtomHeaderSize);
}

// ---- installation ----
void InstallSerialization() {
  static std::once_flag once;
  // Later calls return without doing anything. None of the installers called inside may call
  // InstallSerialization in turn, since re-entering the same once_flag on one thread would
  // deadlock. If one throws, the flag stays unset and the next call runs the whole body again.
  std::call_once(once, [] {
    InstallCollectionBaseClasses();
    InstallStreamClasses();
    SetMethod<sel::ReadObject_t>(kClass_Atom, &ReadObjectMethod);
    SetMethod<sel::WriteObject_t>(kClass_Atom, &WriteObjectMethod);
    SetMethod<sel::MarkObject_t>(kClass_Atom, &MarkObjectMethod);
    SetMethod<sel::MarkSubObjects_t>(kClass_Atom, &MarkSubObjectsMethod);
    InstallObjectFilter();
    InstallValueClasses();
  });
}

}  // namespace kip
