// The engine's file and memory streams and the file helpers.
#include "kip/engine/truetype/streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kip/engine/memory.h"
#include "support/stream_model.h"

namespace eng {
namespace {

// Gives a test its own folder and removes it, contents included, on destruction. Tests declare it
// before their streams, so it is destroyed after them, once their files are closed.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the six X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kip_streams_XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file that can't be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
// the bytes are in the file on return. An existing file is truncated.
void PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// i * 7 alone repeats every 256 bytes; i >> 8 adds one per 256-byte block, so a block written at
// the wrong place shows. With seed 1, v[0] is 1 and v[256] is 2.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

TEST(BufferedStream, LargeWriteSeekBackOverwriteAndHighWaterMark) {
  TempDir dir;
  const std::string path = dir / "out.bin";
  std::vector<uint8_t> expect = Pattern(70000, 1);
  {
    TTF_FILE_BUFFERED f(path.c_str(), kOpenWrite);
    ASSERT_TRUE(f.Good());
    EXPECT_EQ(f.Write("abc", 3), 3);
    // The three bytes of the small write have to reach the file ahead of this block, or the
    // comparison at the end fails.
    EXPECT_EQ(f.Write(expect.data(), 70000), 70000);  // straight to the file
    EXPECT_EQ(f.Tell(), 70003);
    EXPECT_EQ(f.Seek(100, kSeekSet), 100);
    EXPECT_EQ(f.Write("XYZ", 3), 3);  // in place
    EXPECT_EQ(f.Tell(), 103);
    EXPECT_EQ(f.Size(), 70003);  // the largest position reached
    EXPECT_EQ(f.Seek(0, kSeekEnd), 70003);
    EXPECT_EQ(f.Write("!", 1), 1);
    EXPECT_EQ(f.Size(), 70004);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(f.Write("late", 4), 0);  // closed: every operation answers 0
    EXPECT_EQ(f.Tell(), 0);
  }
  // The same edits on the plain vector. The prefix goes in first, so that offset 100 here means
  // offset 100 in the file.
  expect.insert(expect.begin(), {'a', 'b', 'c'});
  std::memcpy(expect.data() + 100, "XYZ", 3);
  expect.push_back('!');
  EXPECT_EQ(FileBytes(path), expect);

  // Read back through the window and past it, then past the end.
  TTF_FILE_BUFFERED in(path.c_str(), kOpenRead);
  std::vector<uint8_t> back(70004);
  EXPECT_EQ(in.Read(back.data(), 10), 10);
  EXPECT_EQ(in.Read(back.data() + 10, 69994), 69994);
  EXPECT_EQ(back, expect);
  // Reading exactly up to the last byte is not yet the end; only the next read, which finds
  // nothing, sets state to 1.
  EXPECT_TRUE(in.Good());
  uint8_t byte;
  EXPECT_EQ(in.Read(&byte, 1), 0);
  EXPECT_EQ(in.state, 1);
}

TEST(BufferedStream, MissingFileAndReadOnlyFile) {
  TempDir dir;
  TTF_FILE_BUFFERED missing((dir / "none").c_str(), kOpenRead);
  uint8_t buffer[4];
  EXPECT_FALSE(missing.Good());
  EXPECT_LT(missing.state, 0);
  EXPECT_EQ(missing.Read(buffer, 4), 0);
  EXPECT_EQ(missing.Size(), 0);

  const std::string path = dir / "ro.bin";
  PutFile(path, {1, 2, 3, 4});
  {
    TTF_FILE_BUFFERED ro(path.c_str(), kOpenRead);
    EXPECT_EQ(ro.Write("zz", 2), 0);
    // State 1 is not a failure like the negative states: the read that follows still delivers its
    // four bytes.
    EXPECT_EQ(ro.state, 1);
    EXPECT_EQ(ro.Read(buffer, 4), 4);
  }
  // Compared after the stream is gone, so bytes of the refused write that were flushed late would
  // show.
  EXPECT_EQ(FileBytes(path), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(BufferedStream, WriteOnlyHandleNeverReadsAndKeepsBytes) {
  TempDir dir;
  const std::string path = dir / "wo.bin";
  // The kernel refuses reads on this descriptor, so a stream that filled its window from the file
  // before a small overwrite would fail here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> expect = Pattern(10, 3);
  const std::vector<uint8_t> big = Pattern(70000, 9);
  {
    TTF_FILE_BUFFERED f(fd, O_WRONLY);
    EXPECT_EQ(f.Write(expect.data(), 10), 10);
    EXPECT_EQ(f.Seek(2, kSeekSet), 2);
    EXPECT_EQ(f.Write("abc", 3), 3);
    EXPECT_EQ(f.Seek(0, kSeekEnd), 10);
    EXPECT_EQ(f.Write(big.data(), 70000), 70000);
    EXPECT_EQ(f.Seek(5, kSeekSet), 5);
    EXPECT_EQ(f.Write("Z", 1), 1);
    uint8_t byte;
    EXPECT_EQ(f.Read(&byte, 1), 0);
    EXPECT_EQ(f.Close(), 0);
  }
  ::close(fd);  // the stream never closes a handle it was given
  // Expected layout: two pattern bytes, "abc" at 2 to 4, 'Z' at 5, four pattern bytes, then the
  // big block from offset 10.
  std::memcpy(expect.data() + 2, "abc", 3);
  expect.insert(expect.end(), big.begin(), big.end());
  expect[5] = 'Z';
  EXPECT_EQ(FileBytes(path), expect);
}

// Each write to /dev/full fails with "no space left". A small write can only report that on Close,
// a large one reports it from Write itself.
TEST(BufferedStream, FullDiskIsReported) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  {
    TTF_FILE_BUFFERED f("/dev/full", O_RDWR);
    EXPECT_EQ(f.Write("abcd", 4), 4);  // still in the buffer
    EXPECT_EQ(f.Close(), -1);          // the flush failed
    EXPECT_LT(f.state, 0);
  }
  TTF_FILE_BUFFERED f("/dev/full", O_RDWR);
  const std::vector<uint8_t> big(70000, 7);
  EXPECT_EQ(f.Write(big.data(), 70000), 0);
  EXPECT_LT(f.state, 0);
  // The failure sticks: even one byte, which would fit the buffer, is refused.
  EXPECT_EQ(f.Write("a", 1), 0);
}

TEST(UnbufferedStream, TransfersSeeksAndMissingFile) {
  TempDir dir;
  const std::string path = dir / "pc.bin";
  {
    TTF_FILE_PC f(path.c_str(), kOpenWrite);
    ASSERT_TRUE(f.Good());
    EXPECT_EQ(f.Write("abcdef", 6), 6);
    EXPECT_EQ(f.Size(), 6);
    EXPECT_EQ(f.Seek(-2, kSeekEnd), 4);
    EXPECT_EQ(f.Seek(100, kSeekSet), 6);  // clamped to the data
    // 6 - 10 would be -4, so the position is clamped to 0.
    EXPECT_EQ(f.Seek(-10, kSeekCur), 0);
    char two[2];
    // A stream opened with kOpenWrite can also read back what it wrote.
    EXPECT_EQ(f.Read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "ab");
    EXPECT_EQ(f.Tell(), 2);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(f.Read(two, 2), 0);
  }
  EXPECT_EQ(FileBytes(path), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
  TTF_FILE_PC missing((dir / "none").c_str(), kOpenRead);
  EXPECT_EQ(missing.state, -1);
  EXPECT_EQ(missing.Size(), 0);
}

TEST(MemoryStream, GrowthWrappingReadsAndSeeks) {
  const uint8_t ten[10] = {};
  std::vector<uint8_t> big(10000, 1);

  TTF_FILE_RAM owned(100);
  std::vector<uint8_t> hundred(100, 2);
  // Fills the block exactly, so it doesn't grow yet.
  EXPECT_EQ(owned.Write(hundred.data(), 100), 100);
  EXPECT_EQ(owned.Capacity(), 100);
  EXPECT_EQ(owned.Write(ten, 10), 10);  // 10 bytes over: one step of 4096
  EXPECT_EQ(owned.Capacity(), 100 + 4096);
  owned.Seek(0, kSeekEnd);
  const int64_t before = owned.Capacity();
  EXPECT_EQ(owned.Write(big.data(), 10000), 10000);  // a larger write grows by itself
  // Growth is the length of the whole write, not the shortfall: with 110 bytes used of 4196, 4086
  // are free and 5914 missing, yet the capacity becomes 14196.
  EXPECT_EQ(owned.Capacity(), before + 10000);

  uint8_t block[16] = {};
  TTF_FILE_RAM wrapped(block, 16);
  // A wrapped block counts as data from the start, unlike an owned one, which starts with size 0.
  EXPECT_EQ(wrapped.Size(), 16);
  EXPECT_EQ(wrapped.Seek(10, kSeekSet), 10);
  // Only six bytes are left after offset 10. The write is refused as a whole, not cut to six.
  EXPECT_EQ(wrapped.Write(ten, 10), 0);  // not owned: never grows
  EXPECT_EQ(wrapped.state, -1);
  TTF_FILE_RAM none(nullptr, 8);
  EXPECT_EQ(none.state, -1);

  // Reads stop at the data, not at the block's capacity.
  TTF_FILE_RAM ram(4096);
  EXPECT_EQ(ram.Write("hello", 5), 5);
  EXPECT_EQ(ram.Seek(0, kSeekSet), 0);
  char out[64];
  EXPECT_EQ(ram.Read(out, 64), 5);
  EXPECT_EQ(ram.Read(out, 1), 0);
  EXPECT_EQ(ram.state, 1);

  // Seeks are clamped to the data.
  const struct {
    int64_t offset;
    int origin;
    int64_t expect;
  } seeks[] = {
      {-5, kSeekSet, 0}, {4096 + 10, kSeekSet, 5}, {3, kSeekSet, 3}, {-1, kSeekCur, 2},
      {-2, kSeekEnd, 3}, {INT64_MAX, kSeekCur, 5}, {INT64_MIN, kSeekCur, 0}, {1, 7, 0},
  };
  // The rows share one stream, so a kSeekCur row starts where the row above ended: 3 - 1 gives 2.
  // The INT64 rows would overflow if the offset were simply added, and the unknown origin 7
  // answers 0.
  for (const auto& s : seeks) EXPECT_EQ(ram.Seek(s.offset, s.origin), s.expect) << s.offset << " " << s.origin;

  // An empty stream gets its block on the first write, or by Attach.
  TTF_FILE_RAM empty;
  EXPECT_EQ(empty.Write("x", 1), 1);
  // The new block replaces the old one and the "x" in it, so the size is 0 again. The test keeps
  // no pointer to it, which leaves freeing it to the stream.
  empty.Attach(MemAlloc(65536), 65536);
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(empty.Write("yz", 2), 2);
  EXPECT_EQ(std::memcmp(empty.Data(), "yz", 2), 0);

  const std::vector<uint8_t> huge(70000, 3);
  AllocFailureScope noMemory;
  TTF_FILE_RAM refused(64);
  EXPECT_EQ(refused.state, -1);
  // 2 + 70000 bytes exceed the attached 65536, so this write has to allocate, and the refusal
  // turns into state -1.
  EXPECT_EQ(empty.Write(huge.data(), 70000), 0);
  EXPECT_EQ(empty.state, -1);
}

TEST(Streams, BufferedAndMemoryStreamsAgreeWithAPlainModel) {
  // The fixed seed makes a failing run repeatable by its number.
  std::mt19937 random(20261214);
  for (int run = 0; run < 40; ++run) {
    // Three bytes make one operation, so a run has 200. The first byte keeps its random top bit in
    // one case of 8, which leaves it set in about one operation of 16.
    std::vector<uint8_t> ops(3 * 200);
    for (uint8_t& b : ops) b = static_cast<uint8_t>(random());
    // Mostly small transfers, so that the buffer's window moves often.
    for (size_t i = 0; i < ops.size(); i += 3)
      if (random() % 8 != 0) ops[i] &= 0x7F;
    FILE* tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    // The descriptor still belongs to tmp, so the file may only be closed after the run. An empty
    // string means that the streams agreed with the model.
    EXPECT_EQ(testing::RunStreamOps(ops.data(), ops.size(), ::fileno(tmp)), "") << "run " << run;
    std::fclose(tmp);
  }
}

TEST(FileHelpers, RenameReplacesAndReportsFailures) {
  TempDir dir;
  const std::string a = dir / "a", b = dir / "b";
  PutFile(a, {1});
  PutFile(b, {2, 2});
  EXPECT_EQ(RenameFile(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(FileBytes(b), std::vector<uint8_t>{1});
  EXPECT_FALSE(FileExists(a.c_str()));
  EXPECT_EQ(RenameFile(a.c_str(), b.c_str()), -1);  // no source
  EXPECT_EQ(FileBytes(b), std::vector<uint8_t>{1});
  // A target in a folder that doesn't exist has its own code, and the source stays where it was.
  EXPECT_EQ(RenameFile(b.c_str(), (dir / "no/such/folder").c_str()), -3);
  EXPECT_TRUE(FileExists(b.c_str()));
}

TEST(FileHelpers, WorkAndTemporaryFiles) {
  TempDir dir;
  const std::string target = dir / "font.ttf";
  std::string work;
  // The umask belongs to the whole process. It is put back before the first ASSERT, which could
  // leave the test early.
  const mode_t mask = ::umask(027);
  const int fd = CreateWorkFileBeside(target.c_str(), &work);
  ::umask(mask);
  ASSERT_GE(fd, 0);
  // rfind from position 0 can only match at the start, so this checks a prefix: same folder,
  // hidden name.
  EXPECT_EQ(work.rfind(dir.path() + "/.font.ttf.", 0), 0u) << work;
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // 0666 under the umask
  ::close(fd);

  char folder[4096];
  const char* saved = std::getenv("TMPDIR");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  const std::string savedValue = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  EXPECT_EQ(GetTempFolder(sizeof folder, folder), 0);
  EXPECT_EQ(std::string(folder), dir.path() + "/");
  // The path and its final null fit in size + 1 bytes; the added '/' needs one more.
  EXPECT_EQ(GetTempFolder(dir.path().size() + 1, folder), -1);  // no room for the '/'
  std::string temp;
  const int tfd = CreateTempFile("kip", &temp);
  EXPECT_GE(tfd, 0);
  EXPECT_EQ(temp.rfind(dir.path() + "/kip", 0), 0u);
  ::close(tfd);
  if (saved != nullptr) {
    ::setenv("TMPDIR", savedValue.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST(FileHelpers, ExistenceAndMacFileType) {
  TempDir dir;
  const std::string file = dir / "mac.bin";
  std::vector<uint8_t> header(128, 0);
  // The type fills bytes 65 to 68 and the creator 69 to 72.
  std::memcpy(header.data() + 65, "LWFNASPF", 8);
  PutFile(file, header);
  const struct {
    std::string path;
    bool file, folder;
  } cases[] = {
      {file, true, false},
      {dir.path(), false, true},
      {dir.path() + "/", false, true},
      {dir / "missing", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(c.path.c_str()), c.file) << c.path;
    EXPECT_EQ(DirectoryExists(c.path.c_str()), c.folder) << c.path;
  }
  uint32_t type = 0, creator = 0;
  ASSERT_EQ(ReadMacFileType(file.c_str(), &type, &creator), 0);
  // The value keeps the file's byte order in memory. A little-endian machine reads it as
  // 0x4E46574C, and the swap gives the readable order.
  EXPECT_EQ(Swap32(type), 0x4C57464Eu);  // 'LWFN' as it stands in the file
  EXPECT_EQ(std::memcmp(&creator, "ASPF", 4), 0);
  // 70 bytes end at offset 69: the type is complete, but only the first byte of the creator is
  // there.
  PutFile(file, std::vector<uint8_t>(70, 0));  // cut inside the creator
  EXPECT_EQ(ReadMacFileType(file.c_str(), &type, &creator), -1);
  EXPECT_EQ(ReadMacFileType((dir / "missing").c_str(), &type, &creator), -1);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
}

}  // namespace
}  // namespace eng
