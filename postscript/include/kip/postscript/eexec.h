// EexecFilter (class 140, a Filter): the Type 1 font encryption.  Reading
// through it decrypts, writing through it encrypts; the running key R goes
// (c + R) * 52845 + 22719 modulo 65536 after each cipher byte c, and the
// plain byte is c XOR (R >> 8).
//
// Keys: 55665 for the eexec section, 4330 for charstrings.  The first read
// skips spaces, tabs and line ends, then looks at the next leading-count
// bytes (at most 16): when all are hexadecimal digits the rest is read as
// hexadecimal text (two digits a byte, other characters skipped), otherwise
// as binary.  Then the leading-count plain bytes are read and dropped (the
// key runs over them).  The bytes looked at are kept by the filter, never
// sought back, so the stream below may be a segment reader that cannot
// seek.  The first write emits leading-count bytes of value 1.
//
// Layout after the filter's fields: saved key u16 (10), key u16 (12),
// started u16 (14), leading count u16 (16), then the filter's look-ahead:
// hex flag u8 (18), pending nibble i8 (19), look-ahead count u16 (20),
// look-ahead position u16 (22), 16 look-ahead bytes (24).
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCharStringKey = 4330;

KIP_SELECTOR(EexecInitialize, 808, void(Obj, int32_t, bool))  // leading count, charstring key
KIP_SELECTOR(EexecSaveR, 809, void(Obj))
KIP_SELECTOR(EexecRestoreR, 810, void(Obj))
KIP_SELECTOR(NewEexecFilter, 811, Obj(ClassIndex, Obj, int32_t, bool))  // stream, leading count, charstring

// Installs EexecFilter (and the stream classes).  Idempotent.
void InstallEexecFilter();

// A new eexec filter over the stream (count 0).
Obj NewEexec(Obj stream, int32_t leading = 4, bool charstring = false);
uint16_t EexecKey(Obj filter);

// Decrypts or encrypts a block in place with a running key.
void EexecDecrypt(uint8_t* bytes, size_t n, uint16_t* key);
void EexecEncrypt(uint8_t* bytes, size_t n, uint16_t* key);

}  // namespace kip
