// The BER pull decoder.
//
// A reader asks for the header of the next element (`PeekHeader`), decides
// what to do with it, then reads its content, skips it, descends into it
// (`Enter` ... `Leave`) or copies it byte for byte (`CopyElement`).  Definite
// and indefinite lengths are both accepted.  Every reading operation takes
// the pending header itself; with no element left it throws -5804.
//
// The decoder reads hostile input.  It keeps these limits and throws rather
// than read or allocate past them:
//  - a definite length never runs past any enclosing element whose size is
//    known, nor past the input's known size (-5815); where neither is known
//    (base64 text) an element holds at most 16 MB (-5815);
//  - lengths of 2^31 or more and more than four length octets (-5810);
//  - at most 64 nested elements (-5815);
//  - an end-of-contents marker only ends an element of indefinite length
//    (-5804 inside a definite one); the typed readers refuse the indefinite
//    form (-5804), which has no flat content.
// After a throw the decoder's position is not meaningful: the reader
// abandons it.
#pragma once

#include <cstdint>

#include "kip/sign/asn1.h"
#include "kip/sign/streams.h"

namespace sign {

struct UtcTime {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int32_t zoneHours = 0, zoneMinutes = 0;  // both negative west of UTC
  bool hasSeconds = false;
};

class ASN1_decoder {
 public:
  virtual ~ASN1_decoder() = default;
  // The next element's tag and flags (true), or false at the end of the
  // current constructed element or of the input.  Repeated calls return the
  // same pending header.
  virtual bool PeekHeader(int32_t* tag, int32_t* flags) = 0;
  virtual void Skip() = 0;
  // Makes the next element the current one.
  virtual void Enter() = 0;
  // Passes over the rest of the current element and returns to its parent.
  virtual void Leave() = 0;
  // An INTEGER of 1 to 4 content octets, sign-extended.
  virtual int32_t ReadInt() = 0;
  // An INTEGER of any length, little-endian and sign-extended to `size`; the
  // content length.  A null buffer only measures (the element stays pending).
  virtual int32_t ReadBigInt(void* buffer, int32_t size) = 0;
  virtual void ReadOid(ASN1_Oid& oid) = 0;
  // The content octets whatever the tag; the content length.  A null buffer
  // only measures.
  virtual int32_t ReadOctets(void* buffer, int32_t size) = 0;
  // A BIT STRING's bits; the bit count.  A null buffer only measures.
  virtual int32_t ReadBits(void* buffer, int32_t size) = 0;
  virtual int32_t ReadContent(void* buffer, int32_t size) = 0;
  virtual int32_t ReadOther(void* buffer, int32_t size) = 0;
  virtual void ReadUtcTime(UtcTime& time) = 0;
  // Writes the next element, header and content, exactly as read; the number
  // of bytes (the output may be null: the element is then only passed over).
  virtual int32_t CopyElement(OutputStream* out) = 0;
};

class BER_decoder : public ASN1_decoder {
 public:
  explicit BER_decoder(InputStream* input);

  bool PeekHeader(int32_t* tag, int32_t* flags) override;
  void Skip() override;
  void Enter() override;
  void Leave() override;
  int32_t ReadInt() override;
  int32_t ReadBigInt(void* buffer, int32_t size) override;
  void ReadOid(ASN1_Oid& oid) override;
  int32_t ReadOctets(void* buffer, int32_t size) override;
  int32_t ReadBits(void* buffer, int32_t size) override;
  int32_t ReadContent(void* buffer, int32_t size) override { return ReadOctets(buffer, size); }
  int32_t ReadOther(void*, int32_t) override { return -1; }
  void ReadUtcTime(UtcTime& time) override;
  int32_t CopyElement(OutputStream* out) override;

  // The pending element's content length (-1: indefinite), after a peek.
  int32_t PendingLength() const { return pending_ ? length_ : -1; }
  // The size of the pending element's identifier and length octets.
  int32_t PendingHeaderSize() const { return pending_ ? headerSize_ : 0; }
  // Elements entered and not yet left.
  int32_t Depth() const { return frames_.Count() - 1; }
  // Bytes taken from the input so far.
  int64_t Offset() const { return offset_; }

 private:
  struct Frame {
    int32_t tag = -1;
    int32_t flags = 0;
    int32_t limit = -1;     // content length, or -1 (indefinite, or input of unknown size)
    int64_t consumed = 0;   // content bytes used so far
    int64_t end = -1;       // input offset where the element ends, or -1
  };

  void Take();                      // the pending header, or -5804
  void TakeDefinite(int32_t tag);   // ... that must have this tag, flags 0 and a definite length
  void Consume(int64_t n);          // content bytes used: counted, nothing pending
  void Drop(int64_t n);             // reads and forgets n input bytes
  void ReadInput(void* buffer, int32_t n);

  bool pending_ = false;
  int32_t tag_ = 0;
  int32_t flags_ = 0;
  int32_t length_ = 0;
  int32_t bitCount_ = -1;
  int32_t headerSize_ = 0;
  uint8_t header_[32] = {};
  InputStream* input_;
  int64_t offset_ = 0;
  ASN1_Array<Frame> frames_;
};

}  // namespace sign
