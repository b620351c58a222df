// The abstract stream, the number routines on any stream and the helpers
// shared by the stream family.
#include "kip/runtime/stream.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "kip/runtime/error_report.h"
#include "kip/runtime/failure.h"
#include "stream_private.h"

namespace kip {

namespace streams {

// Gives the stream family its shared helpers and moves 16-bit and 32-bit numbers to and from a
// stream in either byte order. Writers encode values into a small byte buffer and hand it to
// StreamWrite. Readers fill the caller's array through MStreamReadExact and then decode it in
// place, so the host's own byte order does not matter. Errors leave as raised failures, with
// system error numbers first mapped to failure codes. InstallStreamClasses sets up the abstract
// methods and then the concrete members of the family.
int16_t FailureForErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kFailFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return kFailAccessDenied;
    default:
      return kFailNoMemory;
  }
}

// Only the not-found and access-denied codes carry the error number along as cause. Everything
// else is raised as a plain memory failure without it.
void RaiseErrno(int err) {
  const int16_t code = FailureForErrno(err);
  if (code == kFailFileNotFound || code == kFailAccessDenied) RaiseFailureWithCause(code, 0, err);
  RaiseFailure(code, 0);
}

namespace {
// Made on first use and kept for the life of the process. It is null when newlocale fails, and
// FormatC then formats in whatever locale is current.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}
}  // namespace

std::string FormatC(const char* format, va_list args) {
  locale_t c = CLocale();
  // uselocale switches the calling thread only, so other threads keep their locale. The Restore
  // object switches back on every way out, including the raises below.
  locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  struct Restore {
    locale_t previous;
    bool active;
    ~Restore() {
      if (active) uselocale(previous);
    }
  } restore{previous, c != nullptr};

  // vsnprintf uses up the argument list it is given, so each pass works on its own copy of args.
  // The length it returns leaves out the final zero: 259 characters still fit here, 260 need the
  // second pass.
  char small[260];
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) RaiseFailure(kFailNoMemory, 0);
  if (static_cast<size_t>(needed) < sizeof small) return std::string(small, static_cast<size_t>(needed));
  std::string text;
  try {
    // One byte more than the text, for the zero that vsnprintf writes; the last resize cuts it off
    // again.
    text.resize(static_cast<size_t>(needed) + 1);
  } catch (const std::bad_alloc&) {
    RaiseFailure(kFailNoMemory, 0);
  }
  va_copy(copy, args);
  std::vsnprintf(text.data(), text.size(), format, copy);
  va_end(copy);
  text.resize(static_cast<size_t>(needed));
  return text;
}

std::string FormatC(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Ends the argument list after the return value is built and also when the formatting raises.
  struct End {
    va_list* a;
    ~End() { va_end(*a); }
  } end{&args};
  return FormatC(format, args);
}

// The text ends at the first zero or at the element count, whichever comes first, so bytes without
// a terminator are not read past their end.
std::string ElementText(const ObjectRec* obj) {
  const int32_t n = ObjectGetCount(obj);
  if (n <= 0) return {};
  const char* bytes = reinterpret_cast<const char*>(ObjectGetElements(obj->data));
  return std::string(bytes, strnlen(bytes, static_cast<size_t>(n)));
}

// The element count includes the terminating zero: "abc" makes four elements. The size limit keeps
// size + 1 well inside int32_t.
void SetElementText(Obj obj, std::string_view text) {
  if (text.size() >= static_cast<size_t>(INT32_MAX) - 1024) RaiseFailure(kFailNoMemory, 0);
  ObjectSetCount(obj, static_cast<int32_t>(text.size() + 1));
  uint8_t* bytes = ObjectGetElements(obj);
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = 0;
}

// An empty path stays empty instead of turning into the current folder. The normalising works on
// the text alone, so "a/../b" under /home gives /home/b even if a is a link. If the current folder
// cannot be read, the path stays relative.
std::string FullPathOf(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) return path;
  fs::path p(path);
  if (p.is_relative()) {
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    if (!ec) p = here / p;
  }
  return p.lexically_normal().string();
}

}  // namespace streams

// ---- the abstract stream ----
void InstallStreamClasses() {
  // Later calls do nothing, and a call made during the first one waits for it. If an installer
  // throws, the flag stays unset and the next call starts over.
  static std::once_flag once;
  std::call_once(once, [] {
    SetEmptyMethod<sel::MStreamClose_t>(kClass_MStream);
    SetEmptyMethod<sel::MStreamGetEnd_t>(kClass_MStream);
    SetEmptyMethod<sel::MStreamGetPosition_t>(kClass_MStream);
    SetEmptyMethod<sel::MStreamOpen_t>(kClass_MStream);
    SetEmptyMethod<sel::MStreamRead_t>(kClass_MStream);
    SetEmptyMethod<sel::MStreamSetPosition_t>(kClass_MStream);
    SetEmptyMethod<sel::MStreamWrite_t>(kClass_MStream);
    streams::InstallFileClasses();
    streams::InstallFilterClasses();
    streams::InstallHeapStream();
    streams::InstallPSLex();
  });
}

// ---- number routines ----
namespace {

// StreamWrite reports through count how many bytes it took; anything other than n is raised as a
// short write.
void WriteAll(Obj s, const void* bytes, int32_t n) {
  int32_t count = n;
  StreamWrite(s, &count, bytes);
  if (count != n) RaiseFailure(kFailShortWrite, 0);
}

// Lowest byte first: 0x1234 with width 2 becomes 34 12.
void PutLE(uint8_t* out, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Highest byte first: 0x1234 with width 2 becomes 12 34.
void PutBE(uint8_t* out, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
}
// Starts at the last byte, which is the highest: 34 12 gives 0x12, then 0x1234.
uint32_t GetLE(const uint8_t* in, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}
uint32_t GetBE(const uint8_t* in, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | in[i];
  return v;
}

// Writes n values of a width through a bounded buffer, in the given order.
template <typename T>
void WriteArray(Obj s, int32_t n, const T* array, bool bigEndian) {
  if (n <= 0) return;
  if (!array) RaiseFailure(kFailNoMemory, 0);
  constexpr int kWidth = sizeof(T);
  constexpr int32_t kChunk = 1024;
  uint8_t buffer[kChunk * kWidth];
  // 2500 values go out as 1024, 1024 and 452. A failure in a later piece leaves the earlier ones
  // written.
  for (int32_t done = 0; done < n;) {
    const int32_t k = std::min(kChunk, n - done);
    for (int32_t i = 0; i < k; ++i) {
      // Going through the unsigned type of the same width avoids sign extension: a 16-bit -2
      // becomes 0x0000FFFE.
      const auto v = static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(array[done + i]));
      if (bigEndian) {
        PutBE(buffer + i * kWidth, v, kWidth);
      } else {
        PutLE(buffer + i * kWidth, v, kWidth);
      }
    }
    WriteAll(s, buffer, k * kWidth);
    done += k;
  }
}

template <typename T>
void ReadArray(Obj s, int32_t n, T* array, bool bigEndian) {
  if (n <= 0) return;
  if (!array) RaiseFailure(kFailNoMemory, 0);
  constexpr int kWidth = sizeof(T);
  // Keeps the byte count n * kWidth inside int32_t; for 4-byte values n may be at most 536870911.
  if (n > INT32_MAX / kWidth) RaiseFailure(kFailNoMemory, 0);
  MStreamReadExact(s, n * kWidth, array);
  auto* bytes = reinterpret_cast<uint8_t*>(array);
  // Each value is fully gathered into v before its own slot is overwritten, so the raw bytes and
  // the results can share the array.
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t v = bigEndian ? GetBE(bytes + i * kWidth, kWidth) : GetLE(bytes + i * kWidth, kWidth);
    array[i] = static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
  }
}

}  // namespace

void MStreamWriteShortRaw(Obj s, int16_t value) { WriteArray<int16_t>(s, 1, &value, false); }
void MStreamWriteLongRaw(Obj s, int32_t value) { WriteArray<int32_t>(s, 1, &value, false); }
void MStreamWriteShortsRaw(Obj s, int32_t n, const int16_t* array) { WriteArray(s, n, array, false); }
void MStreamWriteLongsRaw(Obj s, int32_t n, const int32_t* array) { WriteArray(s, n, array, false); }
void MStreamWriteBEShort(Obj s, int16_t value) { WriteArray<int16_t>(s, 1, &value, true); }
void MStreamWriteBELong(Obj s, int32_t value) { WriteArray<int32_t>(s, 1, &value, true); }
void MStreamWriteBEShorts(Obj s, int32_t n, const int16_t* array) { WriteArray(s, n, array, true); }
void MStreamWriteBELongs(Obj s, int32_t n, const int32_t* array) { WriteArray(s, n, array, true); }

// Either fills all n bytes or raises. After a raise the buffer may hold the bytes that did arrive,
// and they are gone from the stream.
void MStreamReadExact(Obj s, int32_t n, void* buffer) {
  if (n <= 0) return;
  if (!buffer) RaiseFailure(kFailNoMemory, 0);
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  // A stream may deliver fewer bytes without having ended (a filter that
  // skips characters); ask again until it reports its end.
  while (done < n) {
    int32_t count = n - done;
    const bool end = StreamRead(s, &count, out + done);
    // Checked before done moves, since a count out of range would push the next read outside the
    // buffer.
    if (count < 0 || count > n - done) RaiseFailure(kFailShortInput, 0);
    done += count;
    // An end reported together with the last wanted byte is fine, because done equals n by then. A
    // read of zero bytes counts as the end too, or this loop could spin forever.
    if (done < n && (end || count == 0)) RaiseFailure(kFailShortInput, 0);
  }
}

int16_t MStreamReadShortRaw(Obj s) {
  // Needs no starting value: ReadArray either fills it or raises.
  int16_t v;
  ReadArray<int16_t>(s, 1, &v, false);
  return v;
}
int32_t MStreamReadLongRaw(Obj s) {
  int32_t v;
  ReadArray<int32_t>(s, 1, &v, false);
  return v;
}
int16_t MStreamReadBEShort(Obj s) {
  int16_t v;
  ReadArray<int16_t>(s, 1, &v, true);
  return v;
}
int32_t MStreamReadBELong(Obj s) {
  int32_t v;
  ReadArray<int32_t>(s, 1, &v, true);
  return v;
}
void MStreamReadShortsRaw(Obj s, int32_t n, int16_t* array) { ReadArray(s, n, array, false); }
void MStreamReadLongsRaw(Obj s, int32_t n, int32_t* array) { ReadArray(s, n, array, false); }
void MStreamReadBEShorts(Obj s, int32_t n, int16_t* array) { ReadArray(s, n, array, true); }
void MStreamReadBELongs(Obj s, int32_t n, int32_t* array) { ReadArray(s, n, array, true); }

}  // namespace kip
