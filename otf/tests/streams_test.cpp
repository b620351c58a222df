// The table library's streams: integers, text, copying, files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kip/otf/streams.h"
#include "kip/testing/temp_folder.h"

namespace otf {
namespace {

// Checks IORamStream and IOFStream through the operations they share: integers, Printf, seeking,
// truncation and copying. The memory tests compare the stream's whole content, taken by
// BytesStreams whatever the current position. The file tests begin with closed streams, then write
// a temporary file, reopen it read-only and finally wrap an open FILE. Those last steps depend on
// their order, because each one reads what the truncation before it left on disk.
std::vector<uint8_t> BytesStreams(IORamStream& s) {
  const uint8_t* p = s.Data();
  return p != nullptr ? std::vector<uint8_t>(p, p + s.Size()) : std::vector<uint8_t>{};
}

TEST(Streams, IntegersAreBigEndianAndShortReadsFail) {
  IORamStream s;
  EXPECT_TRUE(s.WriteU32(0x01020304));
  EXPECT_TRUE(s.WriteU16(0xA1B2));
  EXPECT_TRUE(s.WriteU8(0x7F));
  // A 3-byte offset keeps the low 24 bits, so AB CD EF follow and the stream holds ten bytes.
  EXPECT_TRUE(s.WriteOffset(3, 0x00ABCDEF));
  EXPECT_EQ(BytesStreams(s), (std::vector<uint8_t>{1, 2, 3, 4, 0xA1, 0xB2, 0x7F, 0xAB, 0xCD, 0xEF}));
  ASSERT_TRUE(s.Seek(0));
  uint32_t v32 = 0;
  uint16_t v16 = 0;
  uint8_t v8 = 0;
  uint32_t off = 0;
  EXPECT_TRUE(s.ReadU32(v32));
  EXPECT_TRUE(s.ReadU16(v16));
  EXPECT_TRUE(s.ReadU8(v8));
  EXPECT_TRUE(s.ReadOffset(3, off));
  EXPECT_EQ(v32, 0x01020304u);
  EXPECT_EQ(v16, 0xA1B2);
  EXPECT_EQ(v8, 0x7F);
  EXPECT_EQ(off, 0xABCDEFu);
  // Two bytes left: the 32-bit read fails and has still moved past them.
  ASSERT_TRUE(s.Seek(8));
  EXPECT_FALSE(s.ReadU32(v32));
  EXPECT_EQ(s.Tell(), 10);
  EXPECT_FALSE(s.ReadU8(v8));
  EXPECT_FALSE(s.ReadOffset(5, off));
}

TEST(Streams, PrintfWritesTheTextWithoutTerminatorInAnyLength) {
  IORamStream s;
  EXPECT_EQ(s.Printf("%s", ""), 0);
  EXPECT_EQ(s.Size(), 0);
  // Long enough that formatting through a small fixed buffer would cut the text.
  const std::string longText(5000, 'x');
  EXPECT_EQ(s.Printf("%s", longText.c_str()), 5000);
  EXPECT_EQ(s.Printf("|%d %.2f", -250, 1.5), 10);
  EXPECT_EQ(s.Size(), 5010);
  const std::vector<uint8_t> b = BytesStreams(s);
  EXPECT_EQ(std::string(b.end() - 10, b.end()), "|-250 1.50");
}

TEST(Streams, CopyToRestoresThePosition) {
  IORamStream empty;
  IORamStream target;
  // An empty source is a successful copy, not a failure.
  EXPECT_TRUE(empty.CopyTo(&target));
  EXPECT_EQ(target.Size(), 0);

  std::vector<uint8_t> data(3000);
  // As 7 is odd, the values repeat only after 256 bytes, so a copy that starts a few bytes off
  // cannot compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  IORamStream s(data.data(), static_cast<int64_t>(data.size()));
  ASSERT_TRUE(s.Seek(1234));
  // Without a target the call succeeds and leaves the position alone.
  EXPECT_TRUE(s.CopyTo(nullptr));
  EXPECT_EQ(s.Tell(), 1234);
  // The copy covers the whole stream, not just what follows position 1234.
  EXPECT_TRUE(s.CopyTo(&target));
  EXPECT_EQ(s.Tell(), 1234);
  EXPECT_EQ(BytesStreams(target), data);
  // A target that takes nothing fails the copy; the position still returns.
  IORamStream* none = nullptr;
  (void)none;
  // Never opened, so its writes take 0 bytes.
  IOFStream closed("", 0);
  EXPECT_FALSE(s.CopyTo(&closed));
  EXPECT_EQ(s.Tell(), 1234);
}

TEST(Streams, RamTruncateEndsTheStream) {
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  IORamStream s(data, 8);
  // Position 6 lies beyond the new end and has to be pulled back to 4.
  ASSERT_TRUE(s.Seek(6));
  EXPECT_TRUE(s.Truncate(4));
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(s.Tell(), 4);
  // Truncate only shortens: 5 is above the current size of 4.
  EXPECT_FALSE(s.Truncate(5));
  EXPECT_FALSE(s.Seek(9));
}

TEST(Streams, FileDirectoryAndModes) {
  struct Case {
    const char* path;
    const char* directory;
  };
  // The directory keeps its last separator, backslash or slash, and is empty when the path has
  // none.
  for (const Case& c : {Case{"C:\\Fonts\\Sample.otf", "C:\\Fonts\\"}, Case{"Sample.otf", ""}, Case{"", ""},
                        Case{"a\\b\\c\\d.otf", "a\\b\\c\\"}, Case{"/tmp/x/y.otf", "/tmp/x/"}}) {
    IOFStream f(c.path, 0);
    EXPECT_EQ(f.Directory(), c.directory) << c.path;
    EXPECT_EQ(f.Path(), c.path);
  }
  // A null path is held as an empty one, and the mode index is kept even though opening fails.
  IOFStream nullPath(nullptr, 7);
  EXPECT_EQ(nullPath.Path(), "");
  EXPECT_EQ(nullPath.ModeIndex(), 7);
  EXPECT_FALSE(nullPath.Open());

  // A closed stream answers without touching anything.
  EXPECT_FALSE(nullPath.IsOpen());
  EXPECT_EQ(nullPath.Tell(), -1);
  EXPECT_FALSE(nullPath.Seek(0));
  uint8_t b = 0;
  EXPECT_EQ(nullPath.Read(&b, 1), 0);
  EXPECT_EQ(nullPath.Write(&b, 1), 0);
  uint16_t v = 0;
  EXPECT_FALSE(nullPath.ReadU16(v));
  EXPECT_FALSE(nullPath.WriteU16(1));
}

TEST(Streams, FileReadWriteSizeAndTruncate) {
  const ::kip::testing::TempFolder made("kip_otf_streams_");
  ASSERT_TRUE(made.ok());
  const std::filesystem::path folder = made.path();
  const std::string path = (folder / "w.bin").string();
  {
    IOFStream f(path.c_str(), 4);  // "w+b": created, and readable back
    ASSERT_TRUE(f.Open());
    // Opening an open stream succeeds and does no harm to it.
    EXPECT_TRUE(f.Open());
    EXPECT_EQ(f.Printf("0123456789"), 10);
    ASSERT_TRUE(f.Seek(5));
    // Finding the size must not move the position, which the next check and the read of '5' rely
    // on.
    EXPECT_EQ(f.Size(), 10);
    EXPECT_EQ(f.Tell(), 5);
    uint8_t c = 0;
    EXPECT_TRUE(f.ReadU8(c));
    EXPECT_EQ(c, '5');
    EXPECT_TRUE(f.Truncate(4));
    EXPECT_EQ(f.Size(), 4);
  }
  // The stream's block has ended, so this is the size on disk and not one the stream remembers.
  EXPECT_EQ(std::filesystem::file_size(path), 4u);
  {
    IOFStream f(path.c_str(), 0);  // "rb": read-only
    ASSERT_TRUE(f.Open());
    EXPECT_FALSE(f.WriteU8(1));
    uint32_t v = 0;
    EXPECT_TRUE(f.ReadU32(v));
    // The characters 0123 read as one big-endian number.
    EXPECT_EQ(v, 0x30313233u);
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(f.Open());  // reopened with the same path and mode
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // A stream made from an open FILE needs no Open; it has an empty path and reports mode index 2.
  IOFStream adopted(file);
  EXPECT_TRUE(adopted.IsOpen());
  EXPECT_EQ(adopted.ModeIndex(), 2);
  EXPECT_EQ(adopted.Path(), "");
  EXPECT_EQ(adopted.Size(), 4);
}

}  // namespace
}  // namespace otf
