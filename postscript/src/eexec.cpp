// The Type 1 encryption filter.
#include "kip/postscript/eexec.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/stream.h"

namespace kip {
namespace {

// Encrypts and decrypts bytes on their way to or from another stream, as a stream filter whose
// state sits in the object's data at the offsets below. The first read picks hexadecimal or binary
// and discards the leading bytes; later reads pass through CipherRead and then Decrypt. Writes go
// out through WriteCipher as binary. Both directions advance the same 16-bit key and share the
// started flag, so bytes must pass in stream order.
constexpr size_t kSavedKey = 10;
constexpr size_t kKey = 12;
constexpr size_t kStarted = 14;
constexpr size_t kLeading = 16;
constexpr size_t kHex = 18;
// Signed byte: a high hex digit (0 to 15) still waiting for its partner, or -1 for none.
constexpr size_t kPending = 19;
constexpr size_t kAheadCount = 20;
constexpr size_t kAheadPos = 22;
constexpr size_t kAhead = 24;
// StartReading never looks at more than this many bytes, so the look-ahead fills at most offsets
// 24 to 39.
constexpr uint16_t kAheadRoom = 16;

uint16_t U16(const ObjectRec* f, size_t at) { return GetField<uint16_t>(f->data, at); }
void SetU16(Obj f, size_t at, uint16_t v) { SetField<uint16_t>(f->data, at, v); }

Obj Below(const ObjectRec* f) {
  Obj s = GetObjField(f->data, layout::kFilterStream);
  if (!s) RaiseFailure(kFailNoMemory, 0);
  return s;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Puts the filter back to its unstarted state, so the next read or write handles the leading bytes
// again. The saved key starts equal to the key, so a RestoreR with no earlier SaveR returns to the
// starting key. A leading count of -1 becomes 0 and 70000 becomes 65535.
void Initialize(Obj f, int32_t leading, bool charstring) {
  SetU16(f, kKey, charstring ? kCharStringKey : kEexecKey);
  SetU16(f, kSavedKey, U16(f, kKey));
  SetU16(f, kStarted, 0);
  SetU16(f, kLeading, static_cast<uint16_t>(std::clamp(leading, 0, 0xFFFF)));
  SetField<uint8_t>(f->data, kHex, 0);
  SetField<int8_t>(f->data, kPending, -1);
  SetU16(f, kAheadCount, 0);
  SetU16(f, kAheadPos, 0);
}

Obj NewEexecMethod(ClassIndex cls, Obj stream, int32_t leading, bool charstring) {
  Obj f = NewFilterOn(cls, stream);
  Initialize(f, leading, charstring);
  return f;
}

// FilterInsert makes filters through NewFilter: eexec key, four leading bytes.
Obj NewFilterMethod(ClassIndex cls, Obj stream) {
  // Sent as kClass_Filter because this method replaces NewFilter for the eexec class; sending to
  // cls would lead back here.
  Obj f = SendAs<sel::NewFilter_t>(kClass_Filter, cls, stream);
  Initialize(f, 4, false);
  return f;
}

// Covers the key alone: the pending digit, the look-ahead and the position of the stream below are
// not saved.
void SaveR(Obj f) { SetU16(f, kSavedKey, U16(f, kKey)); }
void RestoreR(Obj f) { SetU16(f, kKey, U16(f, kSavedKey)); }

// Raw bytes: the look-ahead first, then the stream below.  Answers the end
// flag of the stream below.
bool RawRead(Obj f, uint8_t* out, int32_t* count) {
  const int32_t wanted = *count;
  int32_t got = 0;
  uint16_t pos = U16(f, kAheadPos);
  const uint16_t ahead = U16(f, kAheadCount);
  while (got < wanted && pos < ahead) out[got++] = f->data[kAhead + pos++];
  SetU16(f, kAheadPos, pos);
  bool end = false;
  if (got < wanted) {
    int32_t n = wanted - got;
    end = StreamRead(Below(f), &n, out + got);
    // A count outside the space asked for would move got past the caller's buffer, so it fails
    // here.
    if (n < 0 || n > wanted - got) RaiseFailure(kFailShortInput, 0);
    got += n;
  }
  *count = got;
  return end;
}

// Cipher bytes: raw, or decoded from hexadecimal text.
bool CipherRead(Obj f, uint8_t* out, int32_t* count) {
  if (!GetField<uint8_t>(f->data, kHex)) return RawRead(f, out, count);
  const int32_t wanted = *count;
  int32_t produced = 0;
  int pending = GetField<int8_t>(f->data, kPending);
  bool end = false;
  uint8_t text[512];
  while (produced < wanted && !end) {
    // Two digits make a byte, so this many characters cannot overfill out even with a digit
    // pending. With one byte wanted, 4 pending and "1A" read, 0x41 is stored and 0xA stays
    // pending. The 64-bit product keeps the doubling from overflowing.
    int32_t n = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{wanted - produced}, sizeof text));
    end = RawRead(f, text, &n);
    for (int32_t i = 0; i < n; ++i) {
      const int v = HexValue(text[i]);
      if (v < 0) continue;  // line ends and other characters
      if (pending < 0) {
        pending = v;
      } else {
        out[produced++] = static_cast<uint8_t>((pending << 4) | v);
        pending = -1;
      }
    }
    // Stops the loop when the stream below gives nothing yet reports no end.
    if (n == 0) end = true;
  }
  // Keeps an odd digit for the next call, so a byte may be split across two reads.
  SetField<int8_t>(f->data, kPending, static_cast<int8_t>(pending));
  *count = produced;
  return end;
}

void Decrypt(Obj f, uint8_t* bytes, int32_t n) {
  uint16_t key = U16(f, kKey);
  EexecDecrypt(bytes, static_cast<size_t>(n), &key);
  SetU16(f, kKey, key);
}

// The first read: skip blanks and line ends, look at the leading bytes to
// choose hexadecimal or binary, then drop the leading plain bytes.
void StartReading(Obj f) {
  SetU16(f, kStarted, 1);
  Obj below = Below(f);
  const uint16_t leading = U16(f, kLeading);
  const uint16_t look = std::min(leading, kAheadRoom);
  uint16_t ahead = 0;
  bool hex = true;
  uint8_t c = 0;
  // Blanks and line ends before the cipher text.
  for (;;) {
    int32_t n = 1;
    StreamRead(below, &n, &c);
    if (n != 1) break;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    f->data[kAhead + ahead++] = c;
    break;
  }
  if (ahead == 1 && HexValue(c) < 0) hex = false;
  // One character that is not a hex digit settles on binary. The bytes looked at stay in the
  // look-ahead and RawRead hands them out again, so none is lost.
  while (hex && ahead < look) {
    int32_t n = 1;
    StreamRead(below, &n, &c);
    if (n != 1) break;
    f->data[kAhead + ahead++] = c;
    if (HexValue(c) < 0) hex = false;
  }
  if (ahead > look) hex = false;  // a leading count of 0 with a byte looked at
  if (leading == 0) hex = true;
  SetU16(f, kAheadCount, ahead);
  SetU16(f, kAheadPos, 0);
  SetField<uint8_t>(f->data, kHex, hex ? 1 : 0);
  // Drop the leading plain bytes.
  uint8_t skip[260];
  int32_t left = leading;
  while (left > 0) {
    int32_t n = std::min<int32_t>(left, sizeof skip);
    const int32_t asked = n;
    const bool end = CipherRead(f, skip, &n);
    // The dropped bytes must still be decrypted, since each cipher byte changes the key for the
    // next. In hexadecimal, four leading bytes take eight digits: four from the look-ahead and
    // four from the stream.
    Decrypt(f, skip, n);
    left -= n;
    if (n < asked && (end || n == 0)) break;
  }
}

bool EexecRead(Obj f, int32_t* count, void* buffer) {
  if (!count || *count < 0 || (*count > 0 && !buffer)) RaiseFailure(kFailNoMemory, 0);
  if (!U16(f, kStarted)) StartReading(f);
  auto* out = static_cast<uint8_t*>(buffer);
  const bool end = CipherRead(f, out, count);
  Decrypt(f, out, *count);
  return end;
}

void WriteCipher(Obj f, const uint8_t* plain, int32_t n) {
  std::vector<uint8_t> cipher(plain, plain + n);
  uint16_t key = U16(f, kKey);
  EexecEncrypt(cipher.data(), cipher.size(), &key);
  int32_t written = n;
  StreamWrite(Below(f), &written, cipher.data());
  if (written != n) RaiseFailure(kFailShortWrite, 0);
  // Stored only after the full write, so a failed one leaves the key as it was.
  SetU16(f, kKey, key);
}

void EexecWrite(Obj f, int32_t* count, const void* bytes) {
  if (!count || *count < 0 || (*count > 0 && !bytes)) RaiseFailure(kFailNoMemory, 0);
  if (!U16(f, kStarted)) {
    SetU16(f, kStarted, 1);
    // Parentheses matter: this is kLeading bytes of value 1, the plain filler a reader drops.
    const std::vector<uint8_t> ones(U16(f, kLeading), 1);
    if (!ones.empty()) WriteCipher(f, ones.data(), static_cast<int32_t>(ones.size()));
  }
  // Comes after the start step, so even an empty first write puts out the leading bytes.
  if (*count == 0) return;
  // The caller's bytes are encrypted in a copy, so they stay as they were
  // whether the write succeeds or fails.
  WriteCipher(f, static_cast<const uint8_t*>(bytes), *count);
}

void Install() {
  InstallStreamClasses();
  constexpr ClassIndex cls = kClass_EexecFilter;
  SetMethod<sel::NewFilter_t>(cls, &NewFilterMethod);
  SetMethod<sel::NewEexecFilter_t>(cls, &NewEexecMethod);
  SetMethod<sel::EexecInitialize_t>(cls, &Initialize);
  SetMethod<sel::EexecSaveR_t>(cls, &SaveR);
  SetMethod<sel::EexecRestoreR_t>(cls, &RestoreR);
  SetMethod<sel::MStreamRead_t>(cls, &EexecRead);
  SetMethod<sel::MStreamWrite_t>(cls, &EexecWrite);
}

}  // namespace

void InstallEexecFilter() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

// Works through the method table, so InstallEexecFilter must have run first.
Obj NewEexec(Obj stream, int32_t leading, bool charstring) {
  return Send<sel::NewEexecFilter_t>(kClass_EexecFilter, stream, leading, charstring);
}

uint16_t EexecKey(Obj filter) { return U16(filter, kKey); }

// The key moves on with the cipher byte, so c is kept before its place is overwritten. With key
// 256 and cipher byte 0x41, the plain byte is 0x41 ^ 0x01 = 0x40 and the next key is (65 + 256) *
// 52845 + 22719 modulo 65536 = 12140.
void EexecDecrypt(uint8_t* bytes, size_t n, uint16_t* key) {
  uint16_t r = *key;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = bytes[i];
    bytes[i] = static_cast<uint8_t>(c ^ (r >> 8));
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  *key = r;
}

// Mirrors EexecDecrypt by feeding the byte just produced into the key: with key 256, plain 0x40
// gives 0x41 and the same next key, 12140.
void EexecEncrypt(uint8_t* bytes, size_t n, uint16_t* key) {
  uint16_t r = *key;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(bytes[i] ^ (r >> 8));
    bytes[i] = c;
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  *key = r;
}

}  // namespace kip
