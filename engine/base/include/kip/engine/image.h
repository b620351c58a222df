// IMAGE: the engine's one-bit raster, and PACKEDIMAGE, its run-length form.
//
// Rows run top to bottom, each padded to whole 16-bit words
// (rowBytes = ((width + 15) / 16) * 2); pixel x of a row is bit 7 - (x % 8)
// of byte x / 8.  A 0 bit is ink and a 1 bit background: pixels outside the
// image read as 1 and InkBounds looks for 0 bits.
//
// Sizes are 32-bit: a width or height below 0, or a size above 0x7FFFFFFF
// bytes, is refused (SetSize and Attach answer false, Allocate throws
// kErrImageBits).  Owned bits come from the engine heap: use
// IMAGE::NewBits / IMAGE::FreeBits for bits handed over with ownership.
//
// Packed form: records over all `size` bytes of the image (padding included):
//   first byte b in 0 .. 127:    b + 1 literal bytes follow
//   first byte b in -1 .. -128:  one byte follows, repeated 1 - b times (2 .. 129)
#pragma once

#include <cstdint>

namespace eng {

class IMAGE {
 public:
  IMAGE() { Reset(); }
  // A copy of src that owns its own bits (empty for a null src).
  explicit IMAGE(const IMAGE* src);
  virtual ~IMAGE() { Free(); }
  IMAGE(const IMAGE&) = delete;
  IMAGE& operator=(const IMAGE&) = delete;

  // Width, height, row bytes, size and bits 0, not owned; nothing is freed.
  virtual void Reset();
  // Deletes the bits when owned, then Reset.
  virtual void Free();
  // Sets width and height and derives rowBytes and size; bits untouched.
  // False (and all four 0) for a negative or overflowing size.
  virtual bool SetSize(int width, int height);
  // Free, then takes bits of width × height pixels with the given ownership;
  // a null bits leaves the image empty.  False for a bad size: the image is
  // then empty and the caller keeps the bits.
  virtual bool Attach(int width, int height, uint8_t* bits, bool owns);
  // Free, SetSize, then owned bits filled with 0x55 (none for a size of 0).
  // A bad size or a refused allocation resets the image and throws
  // kErrImageBits (2005).
  virtual void Allocate(int width, int height);
  // dst becomes a copy owning its own bits (copying onto itself does nothing).
  virtual void CopyTo(IMAGE* dst) const;
  // dst takes the bits and their ownership; this image is reset.
  virtual void MoveTo(IMAGE* dst);
  // The bit at (x, y); 1 outside the image or without bits.
  virtual int GetPixel(int x, int y) const;
  // Sets the bit when the low byte of `on` is not 0, else clears it; outside
  // positions are ignored.
  virtual void SetPixel(int x, int y, int on);

  // True when the width or height is 0 or there are no bits.
  bool IsEmpty() const { return width_ == 0 || height_ == 0 || bits_ == nullptr; }
  // src->CopyTo(this).
  void Assign(const IMAGE* src);
  // Inverts every byte of the bits, padding included.
  void Invert();
  // Every byte becomes 0xFF (low byte of `on` not 0) or 0, padding included.
  void Fill(int on);
  // Reset through the virtual table; nothing is freed.
  void Clear() { Reset(); }
  // Sets or clears pixels x0 .. x1 of row y (both included); x0 and x1 are
  // clamped into the row first; nothing for a row outside or x0 beyond x1.
  void FillSpan(int x0, int y, int x1, int on);
  // The smallest box holding every ink (0) pixel, inclusive.  Without ink
  // left and top are 0x7FFF and right and bottom -0x7FFF, and it answers
  // false.
  bool InkBounds(int* left, int* top, int* right, int* bottom) const;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int RowBytes() const { return rowBytes_; }
  int Size() const { return size_; }
  bool OwnsBits() const { return owns_; }
  uint8_t* Bits() { return bits_; }
  const uint8_t* Bits() const { return bits_; }

  // Storage for bits handed to Attach with ownership (null when refused).
  static uint8_t* NewBits(int size);
  static void FreeBits(uint8_t* bits);

 private:
  bool owns_ = false;
  int width_ = 0;
  int height_ = 0;
  int rowBytes_ = 0;
  int size_ = 0;
  uint8_t* bits_ = nullptr;
};

// Each of the first n bytes of dst combined with the byte at the same
// position of src; n <= 0 changes nothing.
void XorBytes(uint8_t* dst, const uint8_t* src, int n);
void OrBytes(uint8_t* dst, const uint8_t* src, int n);
void AndBytes(uint8_t* dst, const uint8_t* src, int n);

class PACKEDIMAGE {
 public:
  PACKEDIMAGE() = default;
  // Packs src and owns the result.
  explicit PACKEDIMAGE(const IMAGE* src) { Pack(src); }
  virtual ~PACKEDIMAGE() { Release(); }
  PACKEDIMAGE(const PACKEDIMAGE&) = delete;
  PACKEDIMAGE& operator=(const PACKEDIMAGE&) = delete;

  // Takes packed data without owning it (releasing data it owned).
  virtual void Attach(int width, int height, const void* data, int length);
  // Packs src into this packed image and owns the result (releasing data it
  // owned).  An image of size 0, or a refused allocation, leaves no data.
  void Pack(const IMAGE* src);
  // Nothing without data; otherwise dst->Allocate(width, height) (which
  // throws kErrImageBits for a bad size) and the records are expanded.
  // Expansion stops, leaving the rest as Allocate filled it, at a record cut
  // short by the end of the data or one that would write past the image.
  void UnpackTo(IMAGE* dst) const;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Length() const { return length_; }
  const uint8_t* Data() const { return data_; }
  bool Owns() const { return owns_; }

 private:
  void Release();

  bool owns_ = false;
  const uint8_t* data_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int length_ = 0;
};

}  // namespace eng
