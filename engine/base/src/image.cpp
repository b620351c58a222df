// One-bit rasters and their run-length packing.
#include "kip/engine/image.h"

#include <cstring>

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

namespace eng {
namespace {

// Sizes are kept in int, so this is the largest one that can be stored.
constexpr int64_t kMaxSize = 0x7FFFFFFF;

// Bytes per row and in all for width × height, or false when either is
// negative or the size does not fit 32 bits.
bool ImageGeometry(int width, int height, int* rowBytes, int* size) {
  if (width < 0 || height < 0) return false;
  // Rows are padded to whole 16-bit units: a width of 17 takes 4 bytes. The sum is done in 64 bits
  // so that a width near the int limit cannot overflow.
  const int64_t row = (static_cast<int64_t>(width) + 15) / 16 * 2;
  const int64_t total = row * height;
  if (row > kMaxSize || total > kMaxSize) return false;
  *rowBytes = static_cast<int>(row);
  *size = static_cast<int>(total);
  return true;
}

// The byte with its k most significant bits set, and with its k least.
uint8_t High(int k) { return static_cast<uint8_t>(0xFF00u >> k); }
// Both masks take k from 0 to 8: High(3) is 0xE0 and Low(3) is 0x07.
uint8_t Low(int k) { return static_cast<uint8_t>((1u << k) - 1u); }

}  // namespace

IMAGE::IMAGE(const IMAGE* src) {
  // CopyTo begins by freeing its destination, so the ownership flag and pointer must be cleared
  // first.
  Reset();
  if (src != nullptr) src->CopyTo(this);
}

// Forgets the bits without freeing them, which is what MoveTo needs after handing them over; Free
// is the call that releases them.
void IMAGE::Reset() {
  width_ = height_ = rowBytes_ = size_ = 0;
  bits_ = nullptr;
  owns_ = false;
}

void IMAGE::Free() {
  if (owns_) FreeBits(bits_);
  Reset();
}

bool IMAGE::SetSize(int width, int height) {
  int rowBytes = 0;
  int size = 0;
  if (!ImageGeometry(width, height, &rowBytes, &size)) {
    // On failure only the geometry is cleared. bits_ and owns_ are left for the caller to deal
    // with.
    width_ = height_ = rowBytes_ = size_ = 0;
    return false;
  }
  width_ = width;
  height_ = height;
  rowBytes_ = rowBytes;
  size_ = size;
  return true;
}

// Takes over or borrows a bitmap, depending on owns. If the size is refused, new bits are not
// freed here and remain the caller's, even when owns is set.
bool IMAGE::Attach(int width, int height, uint8_t* bits, bool owns) {
  if (bits != nullptr && bits == bits_) {
    // Re-attaching our own bits: keep them, take the new size and ownership.
    if (!SetSize(width, height)) {
      if (owns_) FreeBits(bits_);
      Reset();
      return false;
    }
    owns_ = owns;
    return true;
  }
  Free();
  // Null bits leave an empty image and count as success.
  if (bits == nullptr) return true;
  if (!SetSize(width, height)) return false;
  bits_ = bits;
  owns_ = owns;
  return true;
}

// Gives the image its own bitmap or throws kErrImageBits, leaving it empty in that case.
void IMAGE::Allocate(int width, int height) {
  Free();
  if (!SetSize(width, height)) {
    Reset();
    Throw(kErrImageBits);
  }
  // An image with no area keeps its width and height but has no bits.
  if (size_ == 0) return;
  bits_ = NewBits(size_);
  if (bits_ == nullptr) {
    Reset();
    Throw(kErrImageBits);
  }
  // The new bitmap holds alternating pixels, not a blank page, so callers must fill or overwrite
  // it.
  std::memset(bits_, 0x55, static_cast<size_t>(size_));
  owns_ = true;
}

void IMAGE::CopyTo(IMAGE* dst) const {
  if (dst == nullptr || dst == this) return;
  dst->Free();
  // Without bits the dimensions are still copied.
  if (bits_ == nullptr) {
    dst->SetSize(width_, height_);
    return;
  }
  dst->Allocate(width_, height_);
  if (size_ > 0) std::memcpy(dst->bits_, bits_, static_cast<size_t>(size_));
}

void IMAGE::MoveTo(IMAGE* dst) {
  if (dst == nullptr || dst == this) return;
  dst->Free();
  // Ownership moves with the pointer, so borrowed bits stay borrowed; resetting the source keeps
  // both images from freeing the same block.
  dst->owns_ = owns_;
  dst->width_ = width_;
  dst->height_ = height_;
  dst->rowBytes_ = rowBytes_;
  dst->size_ = size_;
  dst->bits_ = bits_;
  Reset();
}

int IMAGE::GetPixel(int x, int y) const {
  // Pixels outside the image read as 1, which is background here: InkBounds looks for 0 bits.
  if (bits_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return 1;
  const uint8_t byte = bits_[static_cast<size_t>(y) * rowBytes_ + (x >> 3)];
  // The leftmost pixel is the highest bit: x = 10 is in byte 1 under mask 0x20.
  return (byte >> (7 - (x & 7))) & 1;
}

void IMAGE::SetPixel(int x, int y, int on) {
  if (bits_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t& byte = bits_[static_cast<size_t>(y) * rowBytes_ + (x >> 3)];
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
  // Only the low byte of the argument counts, so 0x100 clears the pixel.
  if ((on & 0xFF) != 0) {
    byte = static_cast<uint8_t>(byte | mask);
  } else {
    byte = static_cast<uint8_t>(byte & ~mask);
  }
}

void IMAGE::Assign(const IMAGE* src) {
  if (src != nullptr) src->CopyTo(this);
}

void IMAGE::Invert() {
  if (bits_ == nullptr) return;
  for (int i = 0; i < size_; ++i) bits_[i] = static_cast<uint8_t>(~bits_[i]);
}

void IMAGE::Fill(int on) {
  if (bits_ == nullptr) return;
  std::memset(bits_, (on & 0xFF) != 0 ? 0xFF : 0, static_cast<size_t>(size_));
}

// Both ends are inclusive and are clipped to the row. The first byte is merged with its old bits,
// whole bytes are set at once and the rest is merged into the last byte. Pixels 5 to 20 take 3
// bits, one whole byte and 5 bits.
void IMAGE::FillSpan(int x0, int y, int x1, int on) {
  if (bits_ == nullptr || y < 0 || y >= height_) return;
  if (x0 < 0) x0 = 0;
  if (x1 > width_ - 1) x1 = width_ - 1;
  if (x0 > x1) return;
  const uint8_t v = (on & 0xFF) != 0 ? 0xFF : 0;
  uint8_t* p = bits_ + static_cast<size_t>(y) * rowBytes_ + (x0 >> 3);
  const int b = x0 & 7;
  int n = x1 - x0 + 1;
  const uint8_t old = *p;
  uint8_t first = static_cast<uint8_t>((old & High(b)) | (v & Low(8 - b)));
  // A negative result counts the pixels left over in this byte: for pixels 2 to 4 it is 3 - 6 =
  // -3, so the last three keep their old value.
  n -= 8 - b;
  if (n < 0) {
    // The span ends inside this byte: its trailing pixels keep their bits.
    first = static_cast<uint8_t>((old & Low(-n)) | (first & High(8 + n)));
    n = 0;
  }
  *p++ = first;
  const int whole = n / 8;
  if (whole > 0) std::memset(p, v, static_cast<size_t>(whole));
  p += whole;
  const int r = n % 8;
  // Skipped when nothing remains, since p may then already point past the row.
  if (r != 0) *p = static_cast<uint8_t>((*p & Low(8 - r)) | (v & High(r)));
}

// Finds the inclusive box around the 0 bits. Without ink it returns false and leaves the inverted
// start values in the outputs.
bool IMAGE::InkBounds(int* left, int* top, int* right, int* bottom) const {
  *left = *top = 0x7FFF;
  *right = *bottom = -0x7FFF;
  if (bits_ == nullptr || width_ <= 0 || height_ <= 0) return false;
  // Counts only bytes that hold pixels; padding bytes are left out, while rows still advance by
  // rowBytes_.
  const int rowLength = (width_ + 7) / 8;
  // Pixels of the last byte beyond the width count as background.
  const uint8_t tail = (width_ & 7) == 0 ? 0 : Low(8 - (width_ & 7));
  // A column has ink when some row has a 0 bit there, that is when the AND
  // of all rows has one: the leftmost and rightmost 0 bits over the rows.
  int first = 0x7FFF;
  int last = -0x7FFF;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* row = bits_ + static_cast<size_t>(y) * rowBytes_;
    auto byteAt = [&](int i) {
      return static_cast<uint8_t>(i == rowLength - 1 ? row[i] | tail : row[i]);
    };
    int i = 0;
    while (i < rowLength && byteAt(i) == 0xFF) ++i;
    if (i == rowLength) continue;
    if (*top == 0x7FFF) *top = y;
    *bottom = y;
    uint8_t byte = byteAt(i);
    int bit = 0;
    while ((byte >> (7 - bit)) & 1) ++bit;
    // For 0xDF in byte 1 the first 0 is bit 2, which makes the column 10.
    if (i * 8 + bit < first) first = i * 8 + bit;
    // The backward scan needs no lower limit, as byte i is known to contain ink.
    int j = rowLength - 1;
    while (byteAt(j) == 0xFF) --j;
    byte = byteAt(j);
    bit = 7;
    while ((byte >> (7 - bit)) & 1) --bit;
    if (j * 8 + bit > last) last = j * 8 + bit;
  }
  if (*top == 0x7FFF) return false;
  *left = first;
  *right = last;
  return true;
}

uint8_t* IMAGE::NewBits(int size) {
  if (size < 0) return nullptr;
  return static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(size)));
}

void IMAGE::FreeBits(uint8_t* bits) { MemFree(bits); }

void XorBytes(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(dst[i] ^ src[i]);
}

void OrBytes(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(dst[i] | src[i]);
}

void AndBytes(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(dst[i] & src[i]);
}

// --- packing ---------------------------------------------------------------

namespace {

// The growing output of the packer.
class PackBuffer {
 public:
  explicit PackBuffer(int imageSize) {
    // Starts at a quarter of the bitmap, but no less than 16 bytes; Room enlarges it on demand.
    capacity_ = imageSize / 4 <= 16 ? 16 : imageSize / 4;
    data_ = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(capacity_)));
    ok_ = data_ != nullptr;
  }
  ~PackBuffer() { MemFree(data_); }
  PackBuffer(const PackBuffer&) = delete;
  PackBuffer& operator=(const PackBuffer&) = delete;

  bool ok() const { return ok_; }
  int length() const { return length_; }

  // A literal record is a byte holding the count less one, then the bytes themselves. Longer
  // stretches are split: 300 bytes become records of 128, 128 and 44. A count of zero writes
  // nothing.
  void Literal(const uint8_t* bytes, int n) {
    while (n > 0 && ok_) {
      const int chunk = n > 128 ? 128 : n;
      if (!Room(chunk + 1)) return;
      data_[length_++] = static_cast<uint8_t>(chunk - 1);
      std::memcpy(data_ + length_, bytes, static_cast<size_t>(chunk));
      length_ += chunk;
      bytes += chunk;
      n -= chunk;
    }
  }

  void Repeat(uint8_t byte, int count) {  // count 2 .. 129
    if (!Room(2)) return;
    // Stored as a negative signed byte, which keeps it apart from literal headers of 0 to 127: a
    // count of 3 gives 0xFE and 129 gives 0x80.
    data_[length_++] = static_cast<uint8_t>(1 - count);
    data_[length_++] = byte;
  }

  // Hands the packed bytes over, cut to their length (null when empty or
  // when an allocation failed).
  uint8_t* Release() {
    if (!ok_ || length_ == 0) return nullptr;
    void* cut = MemRealloc(data_, static_cast<size_t>(length_));
    // If shrinking fails, the larger block is handed over instead. Clearing data_ afterwards stops
    // the destructor from freeing it.
    uint8_t* out = cut != nullptr ? static_cast<uint8_t*>(cut) : data_;
    data_ = nullptr;
    return out;
  }

 private:
  // Makes room for n more bytes, growing by 4096 or by as much as is needed. A failure is
  // remembered in ok_, so later writes do nothing, and data_ is left for the destructor.
  bool Room(int n) {
    if (!ok_) return false;
    if (n <= capacity_ - length_) return true;
    int64_t grown = static_cast<int64_t>(capacity_) + 4096;
    if (grown < static_cast<int64_t>(length_) + n) grown = static_cast<int64_t>(length_) + n;
    void* block = grown > kMaxSize ? nullptr : MemRealloc(data_, static_cast<size_t>(grown));
    if (block == nullptr) {
      ok_ = false;
      return false;
    }
    data_ = static_cast<uint8_t*>(block);
    capacity_ = static_cast<int>(grown);
    return true;
  }

  uint8_t* data_ = nullptr;
  int capacity_ = 0;
  int length_ = 0;
  bool ok_ = false;
};

}  // namespace

void PACKEDIMAGE::Release() {
  if (owns_) MemFree(const_cast<uint8_t*>(data_));
  data_ = nullptr;
  owns_ = false;
  width_ = height_ = length_ = 0;
}

// The data is borrowed, not copied, so it must outlive its use here. The dimensions are stored
// even if there is no data.
void PACKEDIMAGE::Attach(int width, int height, const void* data, int length) {
  Release();
  width_ = width;
  height_ = height;
  if (data == nullptr || length <= 0) return;
  data_ = static_cast<const uint8_t*>(data);
  length_ = length;
}

// Packs the whole bitmap, row padding included, as one byte stream. If memory runs out, the
// dimensions are kept but there is no data.
void PACKEDIMAGE::Pack(const IMAGE* src) {
  Release();
  if (src == nullptr) return;
  width_ = src->Width();
  height_ = src->Height();
  const uint8_t* bytes = src->Bits();
  const int size = src->Size();
  if (bytes == nullptr || size == 0) return;

  PackBuffer out(size);
  int literal = 0;  // start of the bytes collected for the next literal record
  int i = 0;
  while (i < size && out.ok()) {
    int run = 1;
    while (run < 129 && i + run < size && bytes[i + run] == bytes[i]) ++run;
    // Shorter runs stay in the literal, since a repeat record takes two bytes itself. A B B C C C
    // C packs as a literal of three and a repeat of four, 6 bytes for 7.
    if (run >= 3) {
      out.Literal(bytes + literal, i - literal);
      out.Repeat(bytes[i], run);
      i += run;
      literal = i;
    } else {
      i += run;
    }
  }
  // Writes what was collected after the last repeat record, which may be nothing.
  out.Literal(bytes + literal, size - literal);
  const int length = out.length();
  uint8_t* packed = out.Release();
  if (packed == nullptr) return;
  data_ = packed;
  length_ = length;
  owns_ = true;
}

// Rebuilds the bitmap in freshly allocated bits. Unpacking stops at the first record that would
// read past the data or write past the bitmap, and bytes not reached keep the pattern set by
// Allocate.
void PACKEDIMAGE::UnpackTo(IMAGE* dst) const {
  if (data_ == nullptr || dst == nullptr) return;
  dst->Allocate(width_, height_);
  uint8_t* bits = dst->Bits();
  const int size = dst->Size();
  int in = 0;
  int out = 0;
  while (in < length_) {
    // Reading the header as signed separates the two kinds of record: 0 to 127 is a literal, a
    // negative value a repeat.
    const int b = static_cast<int8_t>(data_[in]);
    if (b >= 0) {
      const int n = b + 1;
      // Compares with the space remaining on both sides before copying, so a bad count cannot
      // overrun either buffer.
      if (n > length_ - in - 1 || n > size - out) return;
      std::memcpy(bits + out, data_ + in + 1, static_cast<size_t>(n));
      in += 1 + n;
      out += n;
    } else {
      const int n = 1 - b;
      if (length_ - in < 2 || n > size - out) return;
      std::memset(bits + out, data_[in + 1], static_cast<size_t>(n));
      in += 2;
      out += n;
    }
  }
}

}  // namespace eng
