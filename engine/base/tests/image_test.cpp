/*
 * Checks one-bit images and their run-length packed form by comparing raw bytes. Pixels lie with
 * the leftmost in the top bit, rows are padded to an even number of bytes, and ink is 0 on a
 * background of 1. Packing reads an image's bytes into records, and unpacking allocates the target
 * before it replays them. A new allocation is filled with 0x55, which lets the tests see the bytes
 * that unpacking never reached. Other tests cover who owns the bits and what remains after a
 * refused size or allocation.
 */
#include "kip/engine/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

#include "support/thrown.h"

namespace eng {
namespace {

using test::Thrown;

// Copies the whole buffer, padding included, so comparisons cover more than the visible pixels.
// The image must hold bits: SetSize alone gives a nonzero Size() without them.
std::vector<uint8_t> BitsOf(const IMAGE& image) {
  return {image.Bits(), image.Bits() + image.Size()};
}

// The size is given apart from the records, so a test can pair a size with data that is too short
// or too long for it.
std::vector<uint8_t> Unpacked(const std::vector<uint8_t>& packed, int width, int height) {
  PACKEDIMAGE p;
  p.Attach(width, height, packed.data(), static_cast<int>(packed.size()));
  IMAGE out;
  p.UnpackTo(&out);
  return BitsOf(out);
}

// The bytes are copied out because p, which holds the packed data, ends with this function.
std::vector<uint8_t> Packed(const IMAGE& image) {
  PACKEDIMAGE p(&image);
  return {p.Data(), p.Data() + p.Length()};
}

TEST(IMAGE, SizesAndEmptiness) {
  IMAGE image;
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_TRUE(image.SetSize(17, 3));
  // 17 pixels need 3 bytes, padded to 4; three such rows make the 12 bytes below.
  EXPECT_EQ(image.RowBytes(), 4);
  EXPECT_EQ(image.Size(), 12);
  EXPECT_TRUE(image.IsEmpty());  // width and height but no bits
  EXPECT_TRUE(image.SetSize(16, 1));
  EXPECT_EQ(image.RowBytes(), 2);

  struct Bad {
    int width, height;
  };
  // Sizes whose byte count does not fit 32 bits.
  for (const Bad& b : {Bad{-1, 1}, Bad{1, -1}, Bad{0x7FFFFFFF, 16}, Bad{262144, 65536}, Bad{0x7FFFFFF0, 0x7FFFFFF0}}) {
    // 262144 x 65536 is the closest case: 32768 bytes a row times 65536 rows is 2^31, one past the
    // signed 32-bit limit.
    EXPECT_FALSE(image.SetSize(b.width, b.height)) << b.width << "x" << b.height;
    EXPECT_EQ(image.Size(), 0);
    // The same bad size is reported in three ways: SetSize and Attach return false, while Allocate
    // throws. Each leaves the image empty.
    EXPECT_EQ(Thrown([&] { image.Allocate(b.width, b.height); }), kErrImageBits);
    EXPECT_TRUE(image.IsEmpty());
    uint8_t bits[4] = {};
    EXPECT_FALSE(image.Attach(b.width, b.height, bits, false));
    EXPECT_TRUE(image.IsEmpty());
  }
  {
    // Allocations fail while this scope lives. Refused memory gives the same error code as an
    // impossible size, and the width ends at 0, not 8.
    AllocFailureScope fail;
    EXPECT_EQ(Thrown([&] { image.Allocate(8, 8); }), kErrImageBits);
  }
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(image.Width(), 0);
}

TEST(IMAGE, PixelsOfAFreshAllocation) {
  IMAGE image;
  image.Allocate(8, 2);  // bytes 0x55: 0 1 0 1 ...
  EXPECT_TRUE(image.OwnsBits());
  EXPECT_EQ(image.GetPixel(0, 0), 0);
  EXPECT_EQ(image.GetPixel(1, 0), 1);
  // Reads beyond any edge give 1, the background, so callers may look at neighbours without a
  // bounds check.
  EXPECT_EQ(image.GetPixel(-1, 0), 1);
  EXPECT_EQ(image.GetPixel(0, -1), 1);
  EXPECT_EQ(image.GetPixel(8, 0), 1);
  EXPECT_EQ(image.GetPixel(0, 2), 1);
  image.SetPixel(0, 1, 0x100);  // the low byte of `on` is 0: clears
  EXPECT_EQ(image.Bits()[2], 0x55);
  image.SetPixel(0, 1, 1);
  // Row 1 starts at byte 2, and x = 0 is its top bit: 0x55 | 0x80 = 0xD5.
  EXPECT_EQ(image.Bits()[2], 0xD5);
  image.SetPixel(-3, 0, 1);  // ignored
  image.SetPixel(0, 5, 1);
  EXPECT_EQ(BitsOf(image), (std::vector<uint8_t>{0x55, 0x55, 0xD5, 0x55}));
}

TEST(IMAGE, InkBounds) {
  IMAGE image;
  image.Allocate(20, 5);
  image.Fill(1);
  int l, t, r, b;
  EXPECT_FALSE(image.InkBounds(&l, &t, &r, &b));
  // Without ink the four outputs are still written, as inverted bounds that a minimum or maximum
  // with any real pixel would replace.
  EXPECT_EQ(l, 0x7FFF);
  EXPECT_EQ(t, 0x7FFF);
  EXPECT_EQ(r, -0x7FFF);
  EXPECT_EQ(b, -0x7FFF);
  image.SetPixel(5, 2, 0);
  ASSERT_TRUE(image.InkBounds(&l, &t, &r, &b));
  EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{5, 2, 5, 2}));
  image.SetPixel(19, 4, 0);
  image.SetPixel(0, 3, 0);
  ASSERT_TRUE(image.InkBounds(&l, &t, &r, &b));
  // Each side may come from a different pixel: left from (0, 3), top from (5, 2), right and bottom
  // from (19, 4). All four are inclusive.
  EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{0, 2, 19, 4}));

  IMAGE padded;
  padded.Allocate(3, 1);
  padded.Fill(0);  // padding bits are 0 too, but lie beyond the width
  padded.SetPixel(0, 0, 1);
  ASSERT_TRUE(padded.InkBounds(&l, &t, &r, &b));
  // The row has 16 bits but only 3 pixels, so right is 2 and not 15.
  EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{1, 0, 2, 0}));
}

TEST(IMAGE, FillSpan) {
  // `before` fills both rows and `row` is what the first must become. Both ends of a span are
  // included: x 2 to 4 sets 0x20 + 0x10 + 0x08 = 0x38.
  struct Case {
    const char* what;
    int width;
    uint8_t before;
    int x0, x1, on;
    std::vector<uint8_t> row;
  };
  const Case cases[] = {
      {"inside one byte, set", 8, 0x00, 2, 4, 1, {0x38, 0x00}},
      {"inside one byte, clear", 8, 0xFF, 2, 4, 0, {0xC7, 0xFF}},
      {"clamped to the width, padding kept", 20, 0x00, -5, 100, 1, {0xFF, 0xFF, 0xF0, 0x00}},
      {"from the middle of a byte across bytes", 32, 0x00, 6, 17, 1, {0x03, 0xFF, 0xC0, 0x00}},
      {"x0 beyond x1", 16, 0x00, 10, 3, 1, {0x00, 0x00}},
      {"exactly one whole byte", 16, 0xFF, 8, 15, 0, {0xFF, 0x00}},
  };
  for (const Case& c : cases) {
    IMAGE image;
    image.Allocate(c.width, 2);
    std::memset(image.Bits(), c.before, static_cast<size_t>(image.Size()));
    image.FillSpan(c.x0, 0, c.x1, c.on);
    EXPECT_EQ(std::vector<uint8_t>(image.Bits(), image.Bits() + image.RowBytes()), c.row) << c.what;
    // The second row must keep its fill, which shows that the span did not run on past its own
    // row.
    for (int i = image.RowBytes(); i < image.Size(); ++i) EXPECT_EQ(image.Bits()[i], c.before) << c.what;
  }
  IMAGE image;
  image.Allocate(16, 2);
  image.Fill(0);
  image.FillSpan(0, 2, 15, 1);  // y equal to the height
  image.FillSpan(0, -1, 15, 1);
  EXPECT_EQ(BitsOf(image), std::vector<uint8_t>(4, 0));
}

TEST(IMAGE, CopyMoveAttachOwnership) {
  IMAGE a;
  a.Allocate(10, 3);
  a.Fill(0);
  a.SetPixel(9, 2, 1);
  // Copying duplicates the bits, so each image owns and releases its own buffer.
  IMAGE copy(&a);
  EXPECT_TRUE(copy.OwnsBits());
  EXPECT_NE(copy.Bits(), a.Bits());
  EXPECT_EQ(BitsOf(copy), BitsOf(a));
  a.CopyTo(&a);  // onto itself: nothing
  EXPECT_EQ(copy.GetPixel(9, 2), 1);

  IMAGE moved;
  const uint8_t* bits = a.Bits();
  a.MoveTo(&moved);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_FALSE(a.OwnsBits());
  // A move hands over the buffer itself. The source gives up ownership with it, so the bits are
  // released once.
  EXPECT_EQ(moved.Bits(), bits);
  EXPECT_TRUE(moved.OwnsBits());
  moved.MoveTo(&moved);
  EXPECT_EQ(moved.Bits(), bits);

  uint8_t external[4] = {0xF0, 0, 0xF0, 0};
  {
    IMAGE borrowed;
    EXPECT_TRUE(borrowed.Attach(4, 2, external, false));
    // Borrowed bits are changed in place, so the caller's array sees it: 0xF0 becomes 0x0F.
    borrowed.Invert();
    EXPECT_FALSE(borrowed.IsEmpty());
  }  // destroying an image whose bits are not owned leaves them alone
  EXPECT_EQ(external[0], 0x0F);

  IMAGE owner;
  // Attaching with true passes the buffer to the image, so the test does not release it. Attaching
  // the same pointer again must not free it first, or the image would be left with a dangling
  // buffer.
  uint8_t* given = IMAGE::NewBits(2);
  ASSERT_NE(given, nullptr);
  EXPECT_TRUE(owner.Attach(8, 1, given, true));
  EXPECT_TRUE(owner.Attach(16, 1, given, true));  // its own bits again: kept, not freed
  EXPECT_EQ(owner.Width(), 16);
  EXPECT_TRUE(owner.Attach(8, 1, nullptr, false));  // null bits: empty
  EXPECT_TRUE(owner.IsEmpty());

  IMAGE noBits;
  noBits.SetSize(5, 5);
  IMAGE target;
  target.Allocate(3, 3);
  noBits.CopyTo(&target);
  EXPECT_TRUE(target.IsEmpty());
  // Copying an image without bits drops the target's old bits but still carries over the width.
  EXPECT_EQ(target.Width(), 5);
  target.Clear();
  EXPECT_EQ(target.Width(), 0);
}

// A control byte n below 0x80 is followed by n + 1 literal bytes; from 0x80 up, the next byte is
// repeated 257 - n times. So 0xFC repeats 5 times and 0x80 gives the longest run, 129.
TEST(PACKEDIMAGE, KnownRecords) {
  // FC 00 00 07: a repeat of 5 zeros, then one literal byte.
  EXPECT_EQ(Unpacked({0xFC, 0x00, 0x00, 0x07}, 16, 3), (std::vector<uint8_t>{0, 0, 0, 0, 0, 7}));
  const std::vector<uint8_t> ff = Unpacked({0x80, 0xFF}, 1032, 1);  // 129 bytes, row 130
  EXPECT_EQ(std::vector<uint8_t>(ff.begin(), ff.begin() + 129), std::vector<uint8_t>(129, 0xFF));
  EXPECT_EQ(ff[129], 0x55);  // the rest stays as Allocate filled it

  IMAGE image;
  image.Allocate(40, 1);  // 6 bytes
  const uint8_t five[] = {9, 9, 9, 9, 9, 1};
  std::memcpy(image.Bits(), five, 6);
  EXPECT_EQ(Packed(image), (std::vector<uint8_t>{0xFC, 9, 0x00, 1}));

  IMAGE run;
  run.Allocate(1040, 1);  // 130 bytes
  run.Fill(1);
  // 130 bytes are one run of 129 and a single byte left over, which is written as a literal.
  EXPECT_EQ(Packed(run), (std::vector<uint8_t>{0x80, 0xFF, 0x00, 0xFF}));
  run.Allocate(1056, 1);  // 132 bytes: 129 + 3, the three left over repeat again
  run.Fill(0);
  EXPECT_EQ(Packed(run), (std::vector<uint8_t>{0x80, 0x00, 0xFE, 0x00}));
}

TEST(PACKEDIMAGE, RoundTripsAnyBytes) {
  // The fixed seed makes each run use the same images, so a failing trial number can be
  // reproduced.
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    IMAGE image;
    image.Allocate(1 + static_cast<int>(random() % 300), 1 + static_cast<int>(random() % 40));
    // Runs of random lengths of a few byte values, so that repeats,
    // literals and the 128/129 limits all occur.
    for (int i = 0; i < image.Size();) {
      // Half of the runs are 1 to 3 bytes long and the rest up to 300, past the longest record.
      // The inner loop also stops at the end of the buffer.
      const int length = 1 + static_cast<int>(random() % (random() % 2 ? 3 : 300));
      const uint8_t value = static_cast<uint8_t>(random() % 3 == 0 ? random() : random() % 4);
      for (int k = 0; k < length && i < image.Size(); ++k) image.Bits()[i++] = value;
    }
    PACKEDIMAGE packed(&image);
    IMAGE out;
    packed.UnpackTo(&out);
    ASSERT_EQ(BitsOf(out), BitsOf(image)) << trial;
    EXPECT_EQ(out.Width(), image.Width());
  }
}

TEST(PACKEDIMAGE, DamagedDataStopsUnpacking) {
  // A literal of 4 bytes cut short by the end of the data: nothing of it lands.
  EXPECT_EQ(Unpacked({0x03, 1, 2}, 16, 2), (std::vector<uint8_t>{0x55, 0x55, 0x55, 0x55}));
  // A repeat without its byte.
  EXPECT_EQ(Unpacked({0x00, 7, 0xFE}, 16, 1), (std::vector<uint8_t>{7, 0x55}));
  // A record that would write past the image.
  EXPECT_EQ(Unpacked({0x00, 7, 0xF0, 3}, 16, 1), (std::vector<uint8_t>{7, 0x55}));
  // A bad size from a file: a clear error, no allocation.
  PACKEDIMAGE p;
  const uint8_t data[] = {0x00, 1};
  // Attach takes the bad size without complaint; the error comes from UnpackTo, when it has to
  // allocate the target.
  p.Attach(-4, 70000, data, 2);
  IMAGE out;
  EXPECT_EQ(Thrown([&] { p.UnpackTo(&out); }), kErrImageBits);
  EXPECT_TRUE(out.IsEmpty());
  // No data: nothing happens.
  PACKEDIMAGE none;
  out.Allocate(8, 1);
  none.UnpackTo(&out);
  // With no data the target is not even resized: it keeps the width it had.
  EXPECT_EQ(out.Width(), 8);
  IMAGE empty;
  PACKEDIMAGE fromEmpty(&empty);
  EXPECT_EQ(fromEmpty.Data(), nullptr);
}

TEST(PACKEDIMAGE, RefusedAllocationLeavesNoData) {
  IMAGE image;
  image.Allocate(64, 64);
  PACKEDIMAGE packed;
  {
    AllocFailureScope fail;
    // A refused Pack does not throw. The null Data() is how a caller learns of it, and the object
    // can be packed again afterwards.
    packed.Pack(&image);
  }
  EXPECT_EQ(packed.Data(), nullptr);
  packed.Pack(&image);  // packing again releases nothing twice and leaks nothing
  packed.Pack(&image);
  EXPECT_NE(packed.Data(), nullptr);
}

TEST(ByteRuns, Combine) {
  uint8_t a[3] = {0xF0, 0x0F, 0xFF};
  const uint8_t b[3] = {0xFF, 0xFF, 0x00};
  XorBytes(a, b, 3);
  EXPECT_EQ((std::vector<uint8_t>(a, a + 3)), (std::vector<uint8_t>{0x0F, 0xF0, 0xFF}));
  OrBytes(a, b, 1);
  AndBytes(a + 1, b + 1, 2);
  // From 0F F0 FF: 0x0F | 0xFF = 0xFF, 0xF0 & 0xFF = 0xF0 and 0xFF & 0x00 = 0.
  EXPECT_EQ((std::vector<uint8_t>(a, a + 3)), (std::vector<uint8_t>{0xFF, 0xF0, 0x00}));
  // A count of 0 touches nothing; one byte of XOR would have turned a[0] into 0.
  XorBytes(a, b, 0);
  EXPECT_EQ(a[0], 0xFF);
}

}  // namespace
}  // namespace eng
