/*
 * Decodes BER from a stream one element at a time, without loading the whole input. PeekHeader
 * reads the next header once and keeps it pending until a read, Skip, CopyElement or Enter uses it
 * up. A stack of frames tracks how much of each open element has been consumed and where it must
 * end, so no child can reach past a parent. Each Enter needs a matching Leave, which passes over
 * whatever was not read. Violations are thrown as errors.
 */
#include "kip/sign/ber.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace sign {

BER_decoder::BER_decoder(InputStream* input) : input_(input) {
  Frame& base = *frames_.Append();
  // A size of -1 means the input cannot tell its length, and the base frame then has no limit.
  // Without an input the limit is 0, so PeekHeader reports the end at once.
  base.limit = input != nullptr ? input->Remaining() : 0;
  if (base.limit < -1) base.limit = -1;
  base.end = base.limit;
}

// Moves only the absolute offset. The caller must also count the octets in the current frame,
// normally through Consume.
void BER_decoder::ReadInput(void* buffer, int32_t n) {
  input_->Read(buffer, n);
  offset_ += n;
}

// Returns false at the end of the current element. A header that is already pending is returned
// again without reading. Its octets count as consumed right away, so later steps add only the
// content.
bool BER_decoder::PeekHeader(int32_t* tag, int32_t* flags) {
  if (!pending_) {
    Frame& frame = frames_.Back();
    if (frame.limit != -1 && frame.consumed >= frame.limit) return false;
    if (input_ == nullptr) return false;
    // Keeps the header octets as they are read, so CopyElement can repeat them exactly, even where
    // the length is not in its shortest form.
    DupStream capture(input_, header_, sizeof header_);
    int32_t tagRead, flagsRead, lengthRead;
    DerReadHeader(capture, &tagRead, &flagsRead, &lengthRead);
    headerSize_ = capture.Position();
    offset_ += headerSize_;
    frame.consumed += headerSize_;
    // The nearest bound: the end of any enclosing element of known size
    // (an indefinite element inside a definite one ends within it too), or
    // the size limit of an input that cannot tell its size.
    int64_t room = kUnknownSizeLimit;
    bool known = false;
    for (const Frame& f : frames_) {
      if (f.end < 0) continue;
      const int64_t left = f.end - offset_;
      room = known ? std::min(room, left) : left;
      known = true;
    }
    if (room < 0) Throw(kErrOverrun);  // the header itself crosses an end
    if (tagRead == 0 && flagsRead == 0 && lengthRead == 0) {  // end-of-contents
      // Only the two octets 00 00 inside an element of indefinite length;
      // longer spellings (00 81 00, 1F 00 00) would not copy back exactly.
      if (frame.limit != -1 || headerSize_ != 2) Throw(kErrUnexpected);
      // Setting the limit to what was consumed closes the frame: further peeks return false, and
      // Leave can use the limit as the element's size, the two end octets included.
      frame.limit = static_cast<int32_t>(std::min<int64_t>(frame.consumed, std::numeric_limits<int32_t>::max()));
      return false;
    }
    // An indefinite length is -1 here and passes; its children are checked against the same bounds
    // one by one. With 10 octets left in a parent, a child of length 12 is refused.
    if (lengthRead > room) Throw(kErrOverrun);
    tag_ = tagRead;
    flags_ = flagsRead;
    length_ = lengthRead;
    pending_ = true;
  }
  if (tag != nullptr) *tag = tag_;
  if (flags != nullptr) *flags = flags_;
  return true;
}

void BER_decoder::Take() {
  if (!pending_ && !PeekHeader(nullptr, nullptr)) Throw(kErrUnexpected);
}

void BER_decoder::TakeDefinite(int32_t tag) {
  Take();
  // Flags of 0 admit only the universal, primitive form, and a negative length means indefinite.
  if (tag_ != tag || flags_ != 0 || length_ < 0) Throw(kErrUnexpected);
}

void BER_decoder::Consume(int64_t n) {
  // n is the content alone, since PeekHeader has already counted the header. Resetting bitCount_
  // makes the next ReadBits start afresh.
  frames_.Back().consumed += n;
  pending_ = false;
  bitCount_ = -1;
}

void BER_decoder::Drop(int64_t n) {
  uint8_t piece[4096];
  while (n > 0) {
    const auto step = static_cast<int32_t>(std::min<int64_t>(n, sizeof piece));
    ReadInput(piece, step);
    n -= step;
  }
}

void BER_decoder::Skip() {
  Take();
  // An element of indefinite length does not say where it ends, so its children must be walked.
  // Nested ones recurse through Leave, and the depth check in Enter bounds that.
  if (length_ == -1) {
    Enter();
    Leave();
    return;
  }
  Drop(length_);
  Consume(length_);
}

void BER_decoder::Enter() {
  Take();
  // The base frame is counted as well, so at most kMaxDepth elements can be open.
  if (frames_.Count() > kMaxDepth) Throw(kErrOverrun);
  Frame frame;
  frame.tag = tag_;
  frame.flags = flags_;
  frame.limit = length_;
  // An absolute offset, as offset_ now stands at the first content octet. PeekHeader ignores
  // frames whose end is -1 when it looks for the nearest bound.
  frame.end = length_ == -1 ? -1 : offset_ + length_;
  *frames_.Append() = frame;
  pending_ = false;
  bitCount_ = -1;
}

void BER_decoder::Leave() {
  // The base frame stands for the input itself and cannot be left.
  if (frames_.Count() < 2) Throw(kErrUnexpected);
  int64_t size;
  {
    Frame& frame = frames_.Back();
    if (frame.limit == -1) {
      // Pass over the children up to the end-of-contents octets, which set
      // the limit (Skip may enter nested elements; this frame stays put).
      while (PeekHeader(nullptr, nullptr)) Skip();
    } else {
      const int64_t left = frame.limit - frame.consumed;
      // A pending child's header was counted; its content is part of `left`.
      Drop(left);
    }
  }
  // The parent has so far counted only this element's header. Adding the whole content size now
  // brings it level with the stream.
  size = frames_.Back().limit;
  frames_.RemoveAt(frames_.Count() - 1);
  frames_.Back().consumed += size;
  pending_ = false;
  bitCount_ = -1;
}

int32_t BER_decoder::ReadInt() {
  TakeDefinite(kTagInteger);
  if (length_ < 1 || length_ > 4) Throw(kErrInteger);
  uint8_t content[4];
  ReadInput(content, length_);
  // Starting from all ones for a negative number extends the sign: FF 7F gives -129. The shift is
  // done unsigned because shifting a negative value is not portable.
  int32_t value = (content[0] & 0x80) != 0 ? -1 : 0;
  for (int32_t i = 0; i < length_; ++i) value = static_cast<int32_t>((static_cast<uint32_t>(value) << 8) | content[i]);
  Consume(length_);
  return value;
}

int32_t BER_decoder::ReadBigInt(void* buffer, int32_t size) {
  TakeDefinite(kTagInteger);
  if (length_ < 1) Throw(kErrInteger);
  // A null buffer only asks for the length and leaves the element pending, so the same call can
  // follow with a buffer. A buffer that is too small leaves it pending as well.
  if (buffer == nullptr) return length_;
  if (length_ > size) Throw(kErrBufferSmall);
  // The content big-endian at the end of the buffer, the sign repeated in
  // front of it, then reversed: the number little-endian, sign-extended.
  auto* bytes = static_cast<uint8_t*>(buffer);
  // With size 4 and content 01 00, fill is 2, the buffer becomes 00 00 01 00, and reversing gives
  // 00 01 00 00, which is 256 little-endian.
  const int32_t fill = size - length_;
  ReadInput(bytes + fill, length_);
  std::memset(bytes, (bytes[fill] & 0x80) != 0 ? 0xFF : 0x00, static_cast<size_t>(fill));
  std::reverse(bytes, bytes + size);
  const int32_t n = length_;
  Consume(n);
  return n;
}

void BER_decoder::ReadOid(ASN1_Oid& oid) {
  TakeDefinite(kTagOid);
  std::vector<uint8_t> content(static_cast<size_t>(length_));
  ReadInput(content.data(), length_);
  // Consumed before parsing, so the decoder stands after the element even if the content is
  // refused.
  Consume(length_);
  oid.SetFromContent(content.data(), static_cast<int32_t>(content.size()));
}

int32_t BER_decoder::ReadOctets(void* buffer, int32_t size) {
  Take();
  if (length_ < 0) Throw(kErrUnexpected);
  if (buffer == nullptr) return length_;
  if (length_ > size) Throw(kErrBufferSmall);
  ReadInput(buffer, length_);
  const int32_t n = length_;
  Consume(n);
  return n;
}

int32_t BER_decoder::ReadBits(void* buffer, int32_t size) {
  Take();
  if (length_ < 0) Throw(kErrUnexpected);
  // The first call reads the octet that counts unused bits and takes it off length_. bitCount_
  // remembers the result, so a size query followed by a real read does not take that octet twice.
  // Length 3 with 4 unused bits gives 2 * 8 - 4 = 12 bits.
  if (bitCount_ == -1) {
    if (length_ == 0) Throw(kErrBitString);
    uint8_t unused;
    ReadInput(&unused, 1);
    frames_.Back().consumed += 1;
    --length_;
    if (unused > 7 || (length_ == 0 && unused != 0)) Throw(kErrBitString);
    const int64_t bits = static_cast<int64_t>(length_) * 8 - unused;
    if (bits > std::numeric_limits<int32_t>::max()) Throw(kErrOverrun);
    bitCount_ = static_cast<int32_t>(bits);
  }
  if (buffer == nullptr) return bitCount_;
  // size is in octets, while the returned value is in bits.
  if (length_ > size) Throw(kErrBufferSmall);
  ReadInput(buffer, length_);
  const int32_t bits = bitCount_;
  Consume(length_);
  return bits;
}

namespace {

bool TwoDigits(const char* text, int* pos, int32_t* value) {
  // The second character is looked at only if the first is not the terminator, so the check never
  // runs past the text. The position moves only on success.
  const char a = text[*pos], b = a == '\0' ? '\0' : text[*pos + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  *value = (a - '0') * 10 + (b - '0');
  *pos += 2;
  return true;
}

}  // namespace

void BER_decoder::ReadUtcTime(UtcTime& time) {
  TakeDefinite(kTagUtcTime);
  // The shortest form is ten digits and Z, the longest twelve digits and a signed four-digit zone.
  // The 18-octet buffer below therefore always keeps a terminating zero.
  if (length_ < 11 || length_ > 17) Throw(kErrUtcTime);
  char text[18] = {};
  ReadInput(text, length_);
  Consume(length_);
  int pos = 0;
  UtcTime t;
  int32_t year;
  if (!TwoDigits(text, &pos, &year) || !TwoDigits(text, &pos, &t.month) || !TwoDigits(text, &pos, &t.day) ||
      !TwoDigits(text, &pos, &t.hour) || !TwoDigits(text, &pos, &t.minute)) {
    Throw(kErrUtcTime);
  }
  // Two-digit years below 40 belong to this century: 39 is 2039 and 40 is 1940.
  t.year = year + 1900 < 1940 ? year + 2000 : year + 1900;
  if (text[pos] >= '0' && text[pos] <= '8') {
    if (!TwoDigits(text, &pos, &t.second)) Throw(kErrUtcTime);
    t.hasSeconds = true;
  }
  const char zone = text[pos++];
  if (zone == '+' || zone == '-') {
    if (!TwoDigits(text, &pos, &t.zoneHours) || !TwoDigits(text, &pos, &t.zoneMinutes)) Throw(kErrUtcTime);
    // Both parts take the sign, so -0530 becomes -5 hours and -30 minutes.
    if (zone == '-') {
      t.zoneHours = -t.zoneHours;
      t.zoneMinutes = -t.zoneMinutes;
    }
  } else if (zone != 'Z') {
    Throw(kErrUtcTime);
  }
  // Stored only now, so a refused text leaves the caller's value unchanged.
  time = t;
}

// Copies one whole element, header included, and returns its size. A null stream only counts, but
// the input is consumed all the same.
int32_t BER_decoder::CopyElement(OutputStream* out) {
  Take();
  int64_t total = headerSize_;
  if (out != nullptr) out->Write(header_, headerSize_);
  if (length_ != -1) {
    uint8_t piece[256];
    for (int32_t left = length_; left > 0;) {
      const int32_t step = std::min<int32_t>(left, sizeof piece);
      ReadInput(piece, step);
      if (out != nullptr) out->Write(piece, step);
      left -= step;
    }
    total += length_;
    Consume(length_);
  } else {
    Enter();
    while (PeekHeader(nullptr, nullptr)) total += CopyElement(out);
    // The loop ended because PeekHeader met the end octets and set the limit, so nothing is left
    // to drop here. PeekHeader took those octets without copying them, which is why they are
    // written below. 30 80 05 00 00 00 counts 2 + 2 + 2 = 6.
    Leave();
    static const uint8_t kEnd[2] = {0, 0};
    if (out != nullptr) out->Write(kEnd, 2);
    total += 2;
  }
  if (total > std::numeric_limits<int32_t>::max()) Throw(kErrLength);
  return static_cast<int32_t>(total);
}

}  // namespace sign
