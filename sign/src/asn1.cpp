/*
 * Writes and reads DER elements, and holds the object types built from them. Writers return the
 * number of octets they produce and accept a null stream, in which case they only measure;
 * sequences rely on this, because a header has to state its content length before any content is
 * written. EncodeExact joins the two passes: it measures, allocates exactly that much, writes, and
 * throws if the passes disagree. Readers take octets from a stream and compare a claimed length
 * with what the stream can still give before they allocate. Most failures are thrown through
 * Throw, while the default object methods, SetFromText and the raw Decode report theirs by return
 * value.
 */
#include "kip/sign/asn1.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "kip/sign/ber.h"

namespace sign {

// Adds in 64 bits, so the sum of two int32_t lengths cannot wrap before it is compared with the
// int32_t limit. A negative operand is refused too, which keeps a -1 from an encoder out of a
// total.
int32_t AddLength(int64_t a, int64_t b) {
  const int64_t sum = a + b;
  if (a < 0 || b < 0 || sum > std::numeric_limits<int32_t>::max()) Throw(kErrLength);
  return static_cast<int32_t>(sum);
}

// ---- DER primitives ---------------------------------------------------------

int32_t DerWriteBytes(OutputStream* out, const void* data, int32_t n) {
  if (n < 0) Throw(kErrLength);
  if (out != nullptr && n > 0) out->Write(data, n);
  return n;
}

// Fills the array from its end, lowest seven bits first, so the octets come out most significant
// first. All but the last carry the 0x80 continuation bit. 311 gives 82 37, and zero still gives
// one octet because the loop body runs before the test. Five octets are enough for 32 bits.
int32_t DerWriteBase128(OutputStream* out, uint32_t value) {
  uint8_t octets[5];
  int n = 0;
  do {
    octets[4 - n] = static_cast<uint8_t>(value & 0x7F) | (n == 0 ? 0 : 0x80);
    value >>= 7;
    ++n;
  } while (value != 0);
  return DerWriteBytes(out, octets + 5 - n, n);
}

int32_t DerWriteHeader(OutputStream* out, int32_t tag, int32_t flags, int32_t length) {
  if (tag < 0 || length < 0) Throw(kErrLength);
  uint8_t octets[16];
  int n = 0;
  // The three flag bits, class and constructed, go to the top of the first octet. DerReadHeader
  // returns them in the same form with octet >> 5.
  const auto classBits = static_cast<uint8_t>((flags & 7) << 5);
  int32_t tagBytes = 0;
  if (tag < 31) {
    octets[n++] = static_cast<uint8_t>(classBits | tag);
  } else {  // high tag numbers: 0x1F and the number in base 128
    octets[n++] = static_cast<uint8_t>(classBits | 0x1F);
    tagBytes = DerWriteBase128(nullptr, static_cast<uint32_t>(tag));
  }
  uint8_t lengthOctets[5];
  int lengthCount = 0;
  // Lengths below 0x80 take one octet. Longer ones take 0x80 plus a count, then the length
  // big-endian in as few octets as it needs: 300 becomes 82 01 2C.
  if (length < 0x80) {
    lengthOctets[lengthCount++] = static_cast<uint8_t>(length);
  } else {
    int k = 0;
    for (uint32_t v = static_cast<uint32_t>(length); v != 0; v >>= 8) ++k;
    lengthOctets[lengthCount++] = static_cast<uint8_t>(0x80 | k);
    for (int i = k - 1; i >= 0; --i) lengthOctets[lengthCount++] = static_cast<uint8_t>(length >> (8 * i));
  }
  if (out != nullptr) {
    out->Write(octets, n);
    if (tagBytes > 0) DerWriteBase128(out, static_cast<uint32_t>(tag));
    out->Write(lengthOctets, lengthCount);
  }
  return n + tagBytes + lengthCount;
}

int32_t DerWriteInt(OutputStream* out, int32_t value) {
  uint8_t content[4];
  int n = 4;
  // Drop leading octets that only repeat the sign of the octet after them.
  while (n > 1) {
    // The shift keeps the sign, so top is 0 or -1 exactly when the leading octet is pure sign
    // extension. It may go only if the next octet has the same sign bit: 128 stays 00 80, since 80
    // alone would read as -128, while -128 shrinks to 80.
    const int32_t top = value >> (8 * (n - 1));
    const bool nextHigh = ((value >> (8 * (n - 2))) & 0x80) != 0;
    if (!((top == 0 && !nextHigh) || (top == -1 && nextHigh))) break;
    --n;
  }
  for (int i = 0; i < n; ++i) content[i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
  return DerWriteHeader(out, kTagInteger, 0, n) + DerWriteBytes(out, content, n);
}

int32_t DerWriteNull(OutputStream* out) {
  static const uint8_t kNull[2] = {0x05, 0x00};
  return DerWriteBytes(out, kNull, 2);
}

int32_t DerWriteOctets(OutputStream* out, const void* data, int32_t n) {
  const int32_t header = DerWriteHeader(out, kTagOctetString, 0, n);
  return AddLength(header, DerWriteBytes(out, data, n));
}

int32_t DerReadBase128(InputStream& in, uint32_t* value) {
  uint64_t v = 0;
  for (int32_t n = 1;; ++n) {
    // More than five octets cannot belong to a 32-bit number. Five can still carry 35 bits, so the
    // value is gathered in 64 bits and checked against the 32-bit limit as well.
    if (n > 5) Throw(kErrBase128);
    uint8_t octet;
    in.Read(&octet, 1);
    v = (v << 7) | (octet & 0x7F);
    if (v > std::numeric_limits<uint32_t>::max()) Throw(kErrBase128);
    if ((octet & 0x80) == 0) {
      *value = static_cast<uint32_t>(v);
      return n;
    }
  }
}

// Returns the number of header octets read and leaves the stream at the first content octet. The
// length is set to -1 for the indefinite form (0x80), so callers that need a definite length must
// refuse negative values.
int32_t DerReadHeader(InputStream& in, int32_t* tag, int32_t* flags, int32_t* length) {
  uint8_t octet;
  in.Read(&octet, 1);
  int32_t n = 1;
  *flags = octet >> 5;
  *tag = octet & 0x1F;
  if (*tag == 31) {
    uint32_t number;
    n += DerReadBase128(in, &number);
    if (number > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) Throw(kErrBase128);
    *tag = static_cast<int32_t>(number);
  }
  in.Read(&octet, 1);
  ++n;
  if (octet < 0x80) {
    *length = octet;
  } else if (octet == 0x80) {
    *length = -1;
  } else {
    const int k = octet & 0x7F;
    // Four length octets fill the 32-bit accumulator, and the check after the loop refuses values
    // that do not fit a positive int32_t.
    if (k > 4) Throw(kErrLength);
    uint8_t octets[4];
    in.Read(octets, k);
    n += k;
    uint32_t v = 0;
    for (int i = 0; i < k; ++i) v = (v << 8) | octets[i];
    if (v > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) Throw(kErrLength);
    *length = static_cast<int32_t>(v);
  }
  return n;
}

int32_t DerReadNull(InputStream& in) {
  int32_t tag, flags, length;
  const int32_t n = DerReadHeader(in, &tag, &flags, &length);
  if (tag != kTagNull || flags != 0 || length != 0) Throw(kErrUnexpected);
  return n;
}

// ---- ASN1_Object ------------------------------------------------------------

int32_t ASN1_Object::Encode(OutputStream*) const { return -1; }
bool ASN1_Object::Decode(ASN1_decoder&) { return false; }
int32_t ASN1_Object::Read(InputStream&) { return -1; }

// ---- ASN1_Oid ---------------------------------------------------------------

bool ASN1_Oid::SetFromText(const char* text) {
  // Cleared before parsing, so a refused text leaves the object without components and not with
  // its previous value.
  components_.clear();
  if (text == nullptr) return false;
  std::vector<uint32_t> parsed;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* end = p;
    while (*end != '\0' && *end != '.') ++end;
    // Fifteen characters, counted after leading blanks, keep the 64-bit accumulator below from
    // overflowing, so the range check on value can be relied on.
    if (end - p > 15) return false;
    // Digits after an optional '+'; the first other character ends the
    // number.  A '-' with digits is a negative component: refused.
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
    uint64_t value = 0;
    bool digits = false;
    while (q < end && *q >= '0' && *q <= '9') {
      value = value * 10 + static_cast<uint64_t>(*q++ - '0');
      digits = true;
    }
    // A component without digits counts as 0, so "1..3" gives 1, 0, 3. The upper limit is that of
    // int32_t, although components are stored unsigned.
    if ((negative && digits && value != 0) || value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      return false;
    }
    parsed.push_back(static_cast<uint32_t>(value));
    if (*end == '\0') break;
    p = end + 1;
  }
  components_ = std::move(parsed);
  return true;
}

// Text that does not parse matches nothing, not even an object without components.
bool ASN1_Oid::Is(const char* text) const {
  ASN1_Oid other;
  return other.SetFromText(text) && EqualTo(other);
}

std::string ASN1_Oid::ToText() const {
  std::string text;
  for (size_t i = 0; i < components_.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(components_[i]);
  }
  return text;
}

int32_t ASN1_Oid::Encode(OutputStream* out) const {
  if (components_.size() < 3 || components_[0] > 3 || components_[1] > 39) Throw(kErrOidEncode);
  // Starts at 1 for the single octet that holds the first two components. For 1.2.840 that octet
  // is 1 * 40 + 2 = 2A and 840 adds 86 48, so content is 3.
  int32_t content = 1;
  for (size_t i = 2; i < components_.size(); ++i) content += DerWriteBase128(nullptr, components_[i]);
  const int32_t header = DerWriteHeader(out, kTagOid, 0, content);
  if (out != nullptr) {
    const auto first = static_cast<uint8_t>(components_[0] * 40 + components_[1]);
    out->Write(&first, 1);
    for (size_t i = 2; i < components_.size(); ++i) DerWriteBase128(out, components_[i]);
  }
  return header + content;
}

void ASN1_Oid::SetFromContent(const uint8_t* content, int32_t length) {
  // A clear top bit in the last octet means the last number ends inside the content, so the reads
  // below cannot stop in the middle of one.
  if (length < 1 || (content[length - 1] & 0x80) != 0) Throw(kErrUnexpected);
  MemoryStream in;
  in.Attach(length, const_cast<uint8_t*>(content), true);
  std::vector<uint32_t> parsed;
  uint32_t first;
  DerReadBase128(in, &first);
  // The first number joins the first two components (X.690 8.19.4).
  if (first < 80) {
    parsed.push_back(first / 40);
    parsed.push_back(first % 40);
  } else {
    parsed.push_back(2);
    parsed.push_back(first - 80);
  }
  while (!in.AtEnd()) {
    uint32_t value;
    DerReadBase128(in, &value);
    parsed.push_back(value);
  }
  components_ = std::move(parsed);
}

int32_t ASN1_Oid::Read(InputStream& in) {
  int32_t tag, flags, length;
  const int32_t header = DerReadHeader(in, &tag, &flags, &length);
  if (tag != kTagOid || flags != 0 || length < 1) Throw(kErrUnexpected);
  const int32_t remaining = in.Remaining();
  // A negative Remaining means the stream cannot tell its size, and a fixed limit stands in. The
  // test comes before the vector is made, so a false length cannot cause a huge allocation.
  if (length > (remaining >= 0 ? remaining : kUnknownSizeLimit)) Throw(kErrStreamShort);
  std::vector<uint8_t> content(static_cast<size_t>(length));
  in.Read(content.data(), length);
  SetFromContent(content.data(), length);
  return AddLength(header, length);
}

// ---- ASN1_RawObject ---------------------------------------------------------

ASN1_RawObject::ASN1_RawObject(const void* data, int32_t length, bool copy) {
  if (copy) {
    CopyData(data, length);
  } else {
    // Without a copy the object only points at the caller's bytes, which must stay valid as long
    // as the object uses them.
    SetData(const_cast<void*>(data), length, true);
  }
}

void ASN1_RawObject::Release() {
  // Owned data is returned with std::free, so a buffer handed over through SetData with borrowed
  // false must come from malloc.
  if (!borrowed_ && data_ != nullptr) std::free(data_);
  data_ = nullptr;
  length_ = 0;
  borrowed_ = false;
}

void ASN1_RawObject::SetData(void* data, int32_t length, bool borrowed) {
  // The old buffer goes first, so data must not be a block this object already owns. The same
  // holds for the source given to CopyData.
  Release();
  data_ = static_cast<uint8_t*>(data);
  length_ = data == nullptr || length < 0 ? 0 : length;
  borrowed_ = borrowed;
}

void ASN1_RawObject::CopyData(const void* data, int32_t length) {
  Release();
  if (data == nullptr || length <= 0) return;
  data_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
  if (data_ == nullptr) throw std::bad_alloc();
  std::memcpy(data_, data, static_cast<size_t>(length));
  length_ = length;
}

int32_t ASN1_RawObject::EncodeRaw(OutputStream* out) const {
  // With tag -1 the data is a complete element, header included, and goes out as it is. Any other
  // tag gets a header made from tag_ and flags_.
  if (tag_ == -1) return DerWriteBytes(out, data_, length_);
  const int32_t header = DerWriteHeader(out, tag_, flags_, length_);
  return AddLength(header, DerWriteBytes(out, data_, length_));
}

bool ASN1_RawObject::Decode(ASN1_decoder& decoder) {
  Release();
  tag_ = -1;
  flags_ = 0;
  try {
    MemoryStream copy;
    // The whole element is copied with its own header, which is why tag_ was set to -1: EncodeRaw
    // then writes the same octets back. Detach hands the buffer to this object, and an Error on
    // the way leaves it empty.
    const int32_t n = decoder.CopyElement(&copy);
    SetData(copy.Detach(), n, false);
    return true;
  } catch (const Error&) {
    return false;
  }
}

// ---- ASN1_Octet -------------------------------------------------------------

int32_t ASN1_Octet::Encode(OutputStream* out) const { return DerWriteOctets(out, Data(), Length()); }

int32_t ASN1_Octet::Read(InputStream& in) {
  int32_t tag, flags, length;
  const int32_t header = DerReadHeader(in, &tag, &flags, &length);
  if (length < 1) {
    SetData(nullptr, 0, false);
    return header;
  }
  const int32_t remaining = in.Remaining();
  if (length > (remaining >= 0 ? remaining : kUnknownSizeLimit)) Throw(kErrStreamShort);
  MemoryStream content;
  content.Allocate(length, nullptr);
  // Reads straight into the stream's allocated buffer, which Detach then passes on, so the content
  // is not copied a second time.
  in.Read(const_cast<uint8_t*>(content.Data()), length);
  SetData(content.Detach(), length, false);
  return AddLength(header, length);
}

// ---- ASN1_Sequence ----------------------------------------------------------

int32_t ASN1_Sequence::Encode(OutputStream* out) const {
  // First pass: sums the part lengths for the header. Empty references must be skipped here and in
  // the writing loop alike, or the header would announce a wrong length. Nested sequences measure
  // their own parts again when written.
  int32_t content = 0;
  for (const ObjectRef& part : parts_) {
    if (!part) continue;
    const int32_t n = part->Encode(nullptr);
    if (n < 0) Throw(kErrMeasure);
    content = AddLength(content, n);
  }
  int32_t total = content;
  // With tag -1 the parts are written one after another with no header around them, and the total
  // is their content alone.
  if (tag_ != -1) total = AddLength(DerWriteHeader(out, tag_, flags_, content), content);
  if (out != nullptr) {
    for (const ObjectRef& part : parts_) {
      if (part) part->Encode(out);
    }
  }
  return total;
}

// ---- exact encoding ---------------------------------------------------------

void EncodeExact(const std::function<int32_t(OutputStream*)>& write, MemoryStream& into) {
  // The callback runs twice and must produce the same length both times.
  const int32_t measured = write(nullptr);
  if (measured < 0) Throw(kErrMeasure);
  into.Allocate(measured, nullptr);
  // Without growth, a write past the measured size fails with kErrStreamFull, which is reported
  // below as kErrMeasure. The normal step is put back on both the success and the Error path, so
  // the caller gets a stream that can grow again.
  into.SetGrowthStep(0);
  int32_t written;
  try {
    written = write(&into);
  } catch (const Error& e) {
    into.SetGrowthStep(MemoryStream::kGrowthStep);
    if (e.code() == kErrStreamFull) Throw(kErrMeasure);
    throw;
  }
  into.SetGrowthStep(MemoryStream::kGrowthStep);
  // The position catches a callback whose returned count disagrees with what it really wrote.
  if (written != measured || into.Position() != measured) Throw(kErrMeasure);
}

int32_t EncodeInto(const ASN1_Object& object, std::vector<uint8_t>& out) {
  MemoryStream der;
  EncodeExact([&](OutputStream* o) { return object.Encode(o); }, der);
  // Assigned only after the encoding succeeded, so an exception leaves the caller's vector as it
  // was.
  out.assign(der.Data(), der.Data() + der.Size());
  return der.Size();
}

}  // namespace sign
