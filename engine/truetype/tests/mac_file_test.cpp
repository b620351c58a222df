// MacBinary files, resource forks and the LWFN stream.  Fixtures are built
// here byte by byte after the Resource Manager's layout (independently of
// the writer under test); t1mac's output, fontTools' macRes and t1unmac are
// the oracles for real files.
#include "kip/engine/truetype/mac_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/testing/oracles.h"

namespace eng {
namespace {

using BytesMacFile = std::vector<uint8_t>;

// Owns a fresh folder under /tmp and deletes it with everything inside when it goes out of scope,
// so files a test writes there need no clean-up of their own.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/kip_macfile_XXXXXX";
    // mkdtemp replaces the X's in place, which is why the pattern is a writable array and not a
    // pointer to a literal.
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file that cannot be opened gives an empty vector rather than an error, so callers comparing
// two files need a size check as well.
BytesMacFile FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const BytesMacFile& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Writes the low `width` bytes of `v` with the highest first, overwriting what is there and
// growing the buffer with zeros when it is too short. Put(b, 0, 0x1234, 2) stores 0x12, 0x34. This
// serves both to build fixtures and to damage single fields afterwards.
void Put(BytesMacFile& b, size_t at, uint32_t v, int width) {
  if (b.size() < at + size_t(width)) b.resize(at + size_t(width));
  for (int i = 0; i < width; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (width - 1 - i)));
}
void Append(BytesMacFile& b, uint32_t v, int width) { Put(b, b.size(), v, width); }

// The attributes come last with a default, so the braced lists in the tests can leave them out.
struct Res {
  uint32_t type;
  uint16_t id;
  std::string name;  // "" unnamed
  BytesMacFile data;
  uint8_t attributes = 0;
};

// A resource fork laid out by hand: header, 240 unused bytes, data area,
// map with types in the order given (resources of one type together).
BytesMacFile BuildFork(const std::vector<Res>& resources) {
  // Each resource is stored as a 4-byte length and its bytes. The offsets count from the start of
  // the data area and keep the input order, since the references below are written in another
  // order, grouped by type.
  BytesMacFile data;
  std::vector<uint32_t> dataOffsets;
  for (const Res& r : resources) {
    dataOffsets.push_back(uint32_t(data.size()));
    Append(data, uint32_t(r.data.size()), 4);
    data.insert(data.end(), r.data.begin(), r.data.end());
  }
  // Types are kept in order of first appearance, and `members` holds the input indexes of each.
  // The inputs POST, ICN#, POST give {0, 2} and {1}.
  std::vector<uint32_t> types;
  std::vector<std::vector<size_t>> members;
  for (size_t i = 0; i < resources.size(); ++i) {
    size_t t = 0;
    while (t < types.size() && types[t] != resources[i].type) ++t;
    if (t == types.size()) {
      types.push_back(resources[i].type);
      members.emplace_back();
    }
    members[t].push_back(i);
  }
  BytesMacFile map(28, 0);
  // The names start after the 28-byte head, the 2-byte type count, 8 bytes per type and 12 per
  // resource. One type with one resource gives 30 + 8 + 12 = 50, counted from the start of the
  // map.
  const size_t nameList = 30 + 8 * types.size() + 12 * resources.size();
  Put(map, 24, 28, 2);
  Put(map, 26, uint32_t(nameList), 2);
  // Counts are stored less one, here and for the resources of each type. An empty list would wrap
  // to 0xFFFF, the value that stands for no types.
  Append(map, uint32_t(types.size() - 1), 2);
  // Reference list offsets count from the type count, not from the start of the map. With two
  // types the first list is at 2 + 16 = 18, and each resource in it moves the next list on by 12.
  uint32_t ref = uint32_t(2 + 8 * types.size());
  for (size_t t = 0; t < types.size(); ++t) {
    Append(map, types[t], 4);
    Append(map, uint32_t(members[t].size() - 1), 2);
    Append(map, ref, 2);
    ref += uint32_t(12 * members[t].size());
  }
  BytesMacFile names;
  for (size_t t = 0; t < types.size(); ++t) {
    for (size_t i : members[t]) {
      const Res& r = resources[i];
      Append(map, r.id, 2);
      if (r.name.empty()) {
        Append(map, 0xFFFF, 2);
      } else {
        // The offset is taken before the name is added and counts from the start of the name list.
        // The length in front of the name is one byte, so a name can have at most 255 characters.
        Append(map, uint32_t(names.size()), 2);
        names.push_back(uint8_t(r.name.size()));
        names.insert(names.end(), r.name.begin(), r.name.end());
      }
      Append(map, r.attributes, 1);
      // Three bytes of offset complete the four begun by the attributes; with the four zero bytes
      // after them a reference comes to 2 + 2 + 1 + 3 + 4 = 12 bytes.
      Append(map, dataOffsets[i], 3);
      Append(map, 0, 4);
    }
  }
  map.insert(map.end(), names.begin(), names.end());
  BytesMacFile fork(256, 0);
  Put(fork, 0, 256, 4);
  Put(fork, 4, uint32_t(256 + data.size()), 4);
  Put(fork, 8, uint32_t(data.size()), 4);
  Put(fork, 12, uint32_t(map.size()), 4);
  // The map begins with a copy of the fork header, so this has to wait until all four header
  // fields are set. The map length already counts these bytes, because the 28-byte head reserved
  // them.
  for (int i = 0; i < 16; ++i) map[size_t(i)] = fork[size_t(i)];
  fork.insert(fork.end(), data.begin(), data.end());
  fork.insert(fork.end(), map.begin(), map.end());
  return fork;
}

// A MacBinary II file: header, data fork, padding, resource fork, padding.
BytesMacFile BuildMacBinary(const std::string& name, const char* type, const BytesMacFile& dataFork, const BytesMacFile& resourceFork) {
  BytesMacFile file(128, 0);
  // States the full length of the name although the field after it takes at most 63 bytes of it.
  file[1] = uint8_t(name.size());
  std::memcpy(&file[2], name.data(), std::min<size_t>(name.size(), 63));
  std::memcpy(&file[65], type, 4);
  std::memcpy(&file[69], "test", 4);
  Put(file, 83, uint32_t(dataFork.size()), 4);
  Put(file, 87, uint32_t(resourceFork.size()), 4);
  file[122] = 130;
  file[123] = 129;
  // Covers bytes 0 to 123 and so comes after every other header field. A test that changes the
  // header later leaves this value stale.
  Put(file, 124, MacBinaryCrc16(file.data(), 124), 2);
  // Rounds the file up to a multiple of 128: 128 stays, 129 becomes 256. The resource fork is
  // looked for on such a boundary, so the data fork has to be padded before it is appended.
  auto pad = [&file] { file.resize((file.size() + 127) / 128 * 128); };
  file.insert(file.end(), dataFork.begin(), dataFork.end());
  pad();
  file.insert(file.end(), resourceFork.begin(), resourceFork.end());
  pad();
  return file;
}

// A POST resource: kind byte, zero byte, then `length` bytes counting up
// from `first`.
Res Post(uint16_t id, size_t size, uint8_t first) {
  // The two header bytes count towards `size`: Post(501, 22, 0) carries the 20 data bytes 0 to 19.
  // A size of 2 gives a resource without data.
  BytesMacFile d = {2, 0};
  for (size_t i = 2; i < size; ++i) d.push_back(uint8_t(first + i - 2));
  return {MacCode("POST"), id, "", d};
}

// The code an operation fails with, 0 when it does not fail.
template <typename F>
int FailureOf(F f) {
  // Only Error is caught; any other exception passes through and fails the test instead of being
  // taken for a code.
  try {
    f();
  } catch (const Error& e) {
    return e.code();
  }
  return 0;
}

// Opens the bytes as a MacBinary file and reads its resource fork, returning the failure code of
// whichever step fails. The bytes and their stream are static because the fork handed out is used
// after the call. The next call replaces both, so a fork or file from an earlier call must not be
// read after it. Without `file`, one shared spare is opened again each time.
int OpenBytes(BytesMacFile bytes, CResourceFork** fork = nullptr, CMacFile* file = nullptr) {
  static CMacFile spare;
  CMacFile& f = file ? *file : spare;
  static TTF_FILE_RAM* keep = nullptr;
  delete keep;
  static BytesMacFile store;
  store = std::move(bytes);
  keep = new TTF_FILE_RAM(store.data(), int64_t(store.size()));
  return FailureOf([&] {
    f.Open(keep);
    CResourceFork* r = f.GetResourceFork();
    // Reached only when both steps succeed; on a failure the caller's pointer keeps its old value.
    if (fork) *fork = r;
  });
}

TEST(MacBinaryCrc, IsTheXmodemCrc) {
  const char* text = "123456789";
  // 0x31C3 is the published check value of this CRC for the digits 1 to 9, with a start value of
  // 0. The empty input below gives back that start value.
  EXPECT_EQ(MacBinaryCrc16(reinterpret_cast<const uint8_t*>(text), 9), 0x31C3);
  EXPECT_EQ(MacBinaryCrc16(nullptr, 0), 0);
}

// Headers: what opens and where the resource fork lies, what fails with -2.
TEST(MacFile, HeaderCases) {
  // `resourcePosition` is compared only for rows that open, so failing rows just carry 0.
  struct Case {
    const char* what;
    BytesMacFile file;
    int failure;
    int64_t resourcePosition;
  };
  const BytesMacFile fork = BuildFork({Post(501, 40, 1)});
  // Changes the two fork lengths without renewing the header CRC. The `exact` file below is
  // expected to open all the same, so a stale CRC alone does not refuse a file.
  auto withLengths = [](BytesMacFile f, uint32_t data, uint32_t res) {
    Put(f, 83, data, 4);
    Put(f, 87, res, 4);
    return f;
  };
  BytesMacFile plain = BuildMacBinary("x", "LWFN", {}, fork);
  // The fork takes 350 bytes and is padded to 384, so 384 is the most the file can hold after its
  // header. This states 385.
  BytesMacFile past = withLengths(plain, 0, uint32_t(plain.size() - 128 + 1));
  BytesMacFile exact = withLengths(plain, 0, uint32_t(plain.size() - 128));
  BytesMacFile wraps = withLengths(plain, 0, 0xFFFFFFFFu);
  // In 32 bits 0xFFFFFF80 + 0x100 is 0x80, which would look well inside the file; the sum has to
  // be made in a wider type to be refused.
  BytesMacFile dataWraps = withLengths(plain, 0xFFFFFF80u, 0x100u);
  // Longer than a MacBinary header, so the size alone cannot be what refuses it.
  BytesMacFile binhex(200, 0);
  const std::string hqx = "(This file must be converted with BinHex 4.0)\r\r:";
  std::memcpy(binhex.data(), hqx.data(), hqx.size());
  // The AppleSingle magic starts with a zero byte, just as a MacBinary header does, so the first
  // byte does not tell the two apart.
  BytesMacFile appleSingle(300, 0);
  Put(appleSingle, 0, 0x00051600, 4);
  Put(appleSingle, 4, 0x00020000, 4);
  Put(appleSingle, 24, 2, 2);
  // The resource fork lies at 128 plus the data fork rounded up to 128: 1 and 128 bytes both give
  // 256, and 129 bytes give 384.
  std::vector<Case> cases = {
      {"a 128-byte file with no forks", BuildMacBinary("x", "LWFN", {}, {}), 0, 128},
      {"a 127-byte file", BytesMacFile(127, 0), -2, 0},
      {"fork ending one byte past the end", past, -2, 0},
      {"fork ending exactly at the end", exact, 0, 128},
      {"resource length wrapping in 32 bits", wraps, -2, 0},
      {"data length wrapping in 32 bits", dataWraps, -2, 0},
      {"data fork of 1 byte", BuildMacBinary("x", "LWFN", BytesMacFile(1, 7), fork), 0, 256},
      {"data fork of 128 bytes", BuildMacBinary("x", "LWFN", BytesMacFile(128, 7), fork), 0, 256},
      {"data fork of 129 bytes", BuildMacBinary("x", "LWFN", BytesMacFile(129, 7), fork), 0, 384},
      {"name of 63 bytes", BuildMacBinary(std::string(63, 'n'), "LWFN", {}, fork), 0, 128},
      {"name of 64 bytes", withLengths(BuildMacBinary("x", "LWFN", {}, fork), 0, uint32_t(fork.size())), 0, 128},
      {"name holding ':'", BuildMacBinary("a:b", "LWFN", {}, fork), -2, 0},
      {"name holding '\\'", BuildMacBinary("a\\b", "LWFN", {}, fork), -2, 0},
      {"name holding NUL", BuildMacBinary(std::string("a\0b", 3), "LWFN", {}, fork), -2, 0},
      {"a type that is no font's", BuildMacBinary("x", "TEXT", {}, fork), 0, 128},
      {"BinHex text", binhex, -2, 0},
      {"AppleSingle", appleSingle, -2, 0},
  };
  // Reaches the 64-byte name row by its index, so rows added or removed above it have to change
  // the number. The row's own text expects success until the next line sets -2.
  cases[10].file[1] = 64;  // the stated length, past the 63-byte field
  cases[10].failure = -2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMacFile file;
    EXPECT_EQ(OpenBytes(c.file, nullptr, &file), c.failure);
    if (c.failure == 0) EXPECT_EQ(file.ResourceForkPosition(), c.resourcePosition);
  }
}

TEST(MacFile, NoResourceForkGivesAnEmptyFork) {
  CMacFile file;
  CResourceFork* fork = nullptr;
  ASSERT_EQ(OpenBytes(BuildMacBinary("x", "LWFN", {}, {}), &fork, &file), 0);
  // The fork is an empty object and not null, so a caller can count types without a check of its
  // own.
  ASSERT_NE(fork, nullptr);
  EXPECT_EQ(fork->CountTypes(), 0);
  EXPECT_EQ(file.GetName(), "x");
}

TEST(MacFile, MissingFileFailsWithMinusOne) {
  CMacFile file;
  // A file that cannot be opened gives -1, distinct from the -2 for content that is refused.
  EXPECT_EQ(FailureOf([&] { file.Open("/nonexistent/kip/file.bin"); }), -1);
}

// Damaged maps: every offset, count and length outside the map or the fork
// fails with -2 and reads nothing outside.
TEST(ResourceFork, HostileMaps) {
  const BytesMacFile good = BuildFork({Post(501, 40, 1), {MacCode("ICN#"), 128, "icon", BytesMacFile(10, 3)}});
  // Header, then POST as 4 + 40 bytes and ICN# as 4 + 10 put the map at 314. Within the map the
  // type count is at 28, the two 8-byte type entries start at 30 and the two 12-byte references at
  // 46. The offsets in the cases are sums of these, so changing `good` means working them out
  // again.
  const size_t mapAt = 256 + 4 + 40 + 4 + 10;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    int width;
  };
  // Each case overwrites a single field and leaves the rest valid, so a refusal can be traced to
  // the check for that field.
  const std::vector<Case> cases = {
      {"data area past the fork", 8, 0x10000, 4},
      {"map past the fork", 12, 0x10000, 4},
      {"map offset past the fork", 4, 0xFFFFFFF0u, 4},
      {"map shorter than its head", 12, 20, 4},
      {"type list offset outside the map", mapAt + 24, 0xFFF0, 2},
      {"type count beyond the map", mapAt + 28, 200, 2},
      {"reference list outside the map", mapAt + 30 + 6, 0xFF00, 2},
      {"resource count beyond the map", mapAt + 30 + 4, 40, 2},
      {"65,536 resources of one type", mapAt + 30 + 4, 0xFFFF, 2},
      {"name list outside the map", mapAt + 26, 0xFFF0, 2},
      {"name offset outside the map", mapAt + 30 + 16 + 12 + 2, 0x7000, 2},
      {"data offset past the data area", mapAt + 30 + 16 + 5, 0x00FFFF, 3},
      {"data length past the data area", 256 + 0, 0x7FFFFFFF, 4},
      {"a type listed twice", mapAt + 30 + 8, MacCode("POST"), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy per case keeps one case's damage out of the next.
    BytesMacFile fork = good;
    Put(fork, c.at, c.value, c.width);
    EXPECT_EQ(OpenBytes(BuildMacBinary("x", "LWFN", {}, fork)), -2);
  }
  // Reference lists that overlap so that their counts add up to more
  // references than the map holds: refused, never multiplied into objects.
  std::vector<Res> five;
  for (uint16_t i = 0; i < 5; ++i) five.push_back({MacCode("AAAA"), i, "", {}});
  five.push_back({MacCode("BBBB"), 1, "", {}});
  BytesMacFile overlap = BuildFork(five);
  // Six resources without data still take a 4-byte length each, so the map starts at 256 + 24 =
  // 280.
  const size_t map5 = 256 + 6 * 4;
  Put(overlap, map5 + 30 + 8 + 4, 4, 2);       // BBBB: 5 resources
  // With two types the AAAA list is at 2 + 16 = 18, so both types now claim the same five
  // references. Each list fits the map by itself; only the sum, 10 against the 6 present, shows
  // the damage.
  Put(overlap, map5 + 30 + 8 + 6, 2 + 16, 2);  // at AAAA's list
  EXPECT_EQ(OpenBytes(BuildMacBinary("x", "LWFN", {}, overlap)), -2);
  // The untouched fork reads.
  CResourceFork* fork = nullptr;
  // Shows that the refusals above come from the changed fields and not from the fixture itself.
  ASSERT_EQ(OpenBytes(BuildMacBinary("x", "LWFN", {}, good), &fork), 0);
  EXPECT_EQ(fork->CountTypes(), 2);
  EXPECT_EQ(fork->GetResource(MacCode("ICN#"), 128)->GetName(), "icon");
}

TEST(ResourceFork, TypeCountNoneAndLargeMaps) {
  // Type count 0xFFFF: no types at all.
  BytesMacFile empty = BuildFork({Post(501, 20, 0)});
  // The data area is 4 + 20 bytes, so the map is at 280 and its type count at 308. The type entry
  // and reference remain in the map but must be ignored.
  Put(empty, 256 + 24 + 28, 0xFFFF, 2);
  CResourceFork* fork = nullptr;
  ASSERT_EQ(OpenBytes(BuildMacBinary("x", "LWFN", {}, empty), &fork), 0);
  EXPECT_EQ(fork->CountTypes(), 0);
  EXPECT_EQ(fork->ResourceCount(), 0);
  // A map far above 4096 bytes (600 named resources) reads: maps are
  // bounded by their fork only.
  std::vector<Res> many;
  // The references alone take 600 * 12 = 7200 bytes, before the names are added. The last
  // resource, "name 599", gets id 1599.
  for (int i = 0; i < 600; ++i) many.push_back({MacCode("DATA"), uint16_t(1000 + i), "name " + std::to_string(i), {1}});
  ASSERT_EQ(OpenBytes(BuildMacBinary("x", "rsrc", {}, BuildFork(many)), &fork), 0);
  EXPECT_EQ(fork->CountResources(MacCode("DATA")), 600);
  EXPECT_EQ(fork->GetNamedResource(MacCode("DATA"), "name 599")->GetID(), 1599);
}

TEST(ResourceFork, IdsSortUnsignedAndHighIdsAreFound) {
  CResourceFork* fork = nullptr;
  // Types and ids are both given out of order. Compared as signed numbers, 0xFFFF and 0x8000 would
  // sort before 5.
  ASSERT_EQ(OpenBytes(BuildMacBinary("x", "rsrc", {},
                                     BuildFork({{MacCode("DATA"), 0xFFFF, "", {1}},
                                                {MacCode("DATA"), 0x8000, "", {2}},
                                                {MacCode("DATA"), 5, "", {3}},
                                                {0xFFFFFFFFu, 1, "", {4}},
                                                {MacCode("AAAA"), 1, "", {5}}})),
                     &fork),
            0);
  const uint32_t data = MacCode("DATA");
  EXPECT_EQ(fork->GetIndResource(data, 0)->GetID(), 5);
  EXPECT_EQ(fork->GetIndResource(data, 1)->GetID(), 0x8000);
  EXPECT_EQ(fork->GetIndResource(data, 2)->GetID(), 0xFFFF);
  // An index past the end or below zero gives null rather than an error.
  EXPECT_EQ(fork->GetIndResource(data, 3), nullptr);
  EXPECT_EQ(fork->GetIndResource(data, -1), nullptr);
  // Widened with their sign or not, high ids are found.
  EXPECT_EQ(fork->GetResource(data, -1), fork->GetIndResource(data, 2));
  EXPECT_EQ(fork->GetResource(data, 0xFFFF), fork->GetIndResource(data, 2));
  EXPECT_EQ(fork->GetResource(data, int16_t(0x8000)), fork->GetIndResource(data, 1));
  // Types sort unsigned too: AAAA, DATA, then 0xFFFFFFFF, which would come first if it were
  // compared as -1.
  EXPECT_EQ(fork->GetIndType(2), 0xFFFFFFFFu);
  EXPECT_EQ(fork->GetIndResource(0xFFFFFFFFu, 0)->GetSize(), 1u);
  // One above the highest id, 0xFFFF + 1, so the result has to be wider than the 16 bits of an id.
  EXPECT_EQ(fork->UniqueID(), 0x10000);
}

TEST(ResourceFork, BuiltInMemory) {
  CResourceFork fork;
  EXPECT_EQ(fork.UniqueID(), 501);
  fork.NewResource(MacCode("sfnt"), 1000, {1}, "");
  fork.NewResource(MacCode("sfnt"), 128, {2}, "");
  // Follows the highest id, 1000, and not the last one added, 128.
  EXPECT_EQ(fork.UniqueID(), 1001);
  // A type sorting before the others keeps every type's look-up right.
  fork.NewResource(MacCode("FOND"), 7, {3}, "f");
  fork.NewResource(MacCode("NFNT"), 9, {4}, "");
  fork.NewResource(MacCode("sfnt"), 300, {5}, "");
  EXPECT_TRUE(fork.Validate());
  EXPECT_EQ(fork.GetIndResource(MacCode("FOND"), 0)->GetID(), 7);
  EXPECT_EQ(fork.GetIndResource(MacCode("NFNT"), 0)->GetID(), 9);
  // The ids were added as 1000, 128, 300; look-up by index goes through them in ascending order.
  EXPECT_EQ(fork.GetIndResource(MacCode("sfnt"), 0)->GetID(), 128);
  EXPECT_EQ(fork.GetIndResource(MacCode("sfnt"), 1)->GetID(), 300);
  EXPECT_EQ(fork.GetIndResource(MacCode("sfnt"), 2)->GetID(), 1000);
  CResource* r = fork.GetResource(MacCode("NFNT"), 9);
  fork.RemoveResource(r);
  EXPECT_EQ(fork.CountResources(MacCode("NFNT")), 1);
  // Numbers count from 0 in the order of adding, unlike the sorted index: the two sfnt resources
  // are 0 and 1, and the FOND is 2.
  EXPECT_EQ(fork.GetResourceByNumber(2)->GetName(), "f");
  // Hands the bytes over to the caller and leaves the resource empty, as the size of 0 below
  // shows.
  const std::vector<uint8_t> taken = r->DetachData();
  EXPECT_EQ(taken, BytesMacFile{4});
  EXPECT_EQ(r->GetSize(), 0u);
}

// A fork written and read back: resources, names, attributes; names in
// number order, unnamed ones with offset 0xFFFF and nothing in the list.
TEST(ResourceFork, WriteAndReadBack) {
  CResourceFork fork;
  fork.NewResource(MacCode("sfnt"), 2, {9, 9}, "second");
  fork.NewResource(MacCode("FOND"), 1, {8}, "");
  // Takes three fields to an edge: id -1 is stored as 0xFFFF, 70000 bytes need more than a 16-bit
  // length, and 255 characters are the most a name's length byte can state.
  fork.NewResource(MacCode("FOND"), -1, BytesMacFile(70000, 1), std::string(255, 'z'));
  fork.GetResource(MacCode("FOND"), 1)->SetAttributes(0x20);
  TTF_FILE_RAM out;
  int64_t written = 0;
  fork.Write(&out, 0, &written);
  EXPECT_EQ(written, out.Size());
  const auto* b = static_cast<const uint8_t*>(out.Data());
  const int64_t mapAt = (b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7];
  // The map holds the name list's position relative to itself, so the map's own offset from the
  // fork header has to be added.
  const int64_t nameList = mapAt + ((b[mapAt + 26] << 8) | b[mapAt + 27]);
  EXPECT_EQ(b[nameList], 6);  // "second", added first, comes first
  // The two names with their length bytes, 7 and 256 bytes, end exactly where the output ends, so
  // the unnamed resource added nothing to the list.
  EXPECT_EQ(nameList + 1 + 6 + 1 + 255, written);

  CResourceFork back;
  back.Read(&out, 0, written);
  ASSERT_EQ(back.ResourceCount(), 3);
  CResource* big = back.GetResource(MacCode("FOND"), 0xFFFF);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->GetName(), std::string(255, 'z'));
  EXPECT_EQ(big->GetSize(), 70000u);
  // The size is already known after Read, but the bytes are looked at only once LoadData has run.
  // `out` therefore has to live as long as `back` still loads from it.
  big->LoadData();
  EXPECT_EQ(big->GetData()[69999], 1);
  EXPECT_EQ(back.GetResource(MacCode("FOND"), 1)->GetAttributes(), 0x20);
  EXPECT_EQ(back.GetResource(MacCode("FOND"), 1)->GetReference().nameOffset, 0xFFFF);
  EXPECT_EQ(back.GetResource(MacCode("sfnt"), 2)->GetName(), "second");

  // No resources: a 30-byte map with the type count 0xFFFF.
  CResourceFork none;
  TTF_FILE_RAM empty;
  none.Write(&empty, 0, &written);
  // The 256 bytes before the data area, no data at all, then the 28-byte map head and the 2-byte
  // type count.
  EXPECT_EQ(written, 256 + 30);
  const auto* e = static_cast<const uint8_t*>(empty.Data());
  EXPECT_EQ(e[256 + 28], 0xFF);
  EXPECT_EQ(e[256 + 29], 0xFF);
}

// --- the LWFN stream --------------------------------------------------------------

TEST(LwfnStream, ReadsAcrossResources) {
  // 501 (22 bytes), 502 (10), 503 (2): 20 + 8 + 0 = 28 PostScript bytes.
  BytesMacFile file = BuildMacBinary("x", "LWFN", {}, BuildFork({Post(502, 10, 100), Post(501, 22, 0), Post(503, 2, 0)}));
  TTF_FILE_RAM ram(file.data(), int64_t(file.size()));
  TTF_FILE_LWFN_PC s(&ram);
  ASSERT_TRUE(s.Good());
  EXPECT_EQ(s.Size(), 28);
  // Resource 503 is counted although it is all header and adds no bytes to the stream.
  EXPECT_EQ(s.ResourceCount(), 3);
  uint8_t buf[100] = {};
  // Byte 20 is the first data byte of 502.
  EXPECT_EQ(s.Seek(20, kSeekSet), 20);
  ASSERT_EQ(s.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], 100);
  // 4 bytes from 2 before the end of 501's data: two of each.
  s.Seek(18, kSeekSet);
  ASSERT_EQ(s.Read(buf, 4), 4);
  EXPECT_EQ(BytesMacFile(buf, buf + 4), (BytesMacFile{18, 19, 100, 101}));
  EXPECT_EQ(s.Tell(), 22);
  s.Seek(-2, kSeekCur);
  EXPECT_EQ(s.Tell(), 20);
  // 100 bytes at total - 10 give 10; the next read 0 and the stream is done.
  s.Seek(-10, kSeekEnd);
  // Position 18: bytes 18 and 19 of 501, then the eight bytes 100 to 107 of 502, so the last one
  // read is 107.
  EXPECT_EQ(s.Read(buf, 100), 10);
  EXPECT_EQ(buf[9], 107);
  EXPECT_EQ(s.Read(buf, 100), 0);
  EXPECT_FALSE(s.Good());
  // The stream is read-only, and a write is answered with -1.
  EXPECT_EQ(s.Write(buf, 1), -1);
  // The whole stream in one read.
  TTF_FILE_LWFN_PC again(&ram);
  ASSERT_EQ(again.Read(buf, 100), 28);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[19], 19);
  EXPECT_EQ(buf[27], 107);
  // Seeks outside the stream stop at its ends, 28 and 0, and return the position reached.
  EXPECT_EQ(again.Seek(1000, kSeekSet), 28);
  EXPECT_EQ(again.Seek(-1000, kSeekCur), 0);
}

TEST(LwfnStream, BadStreams) {
  struct Case {
    const char* what;
    BytesMacFile file;
    int64_t total;  // -1: a bad stream
  };
  // Totals leave out the 2-byte header of each resource. In the first case 10 + 10 give 20, and
  // the 98 bytes of 504 are not reached. In the second 4 + 8 + 0 give 12, below the 16 needed.
  const std::vector<Case> cases = {
      {"gap at 503: only 501 and 502 count",
       BuildMacBinary("x", "LWFN", {}, BuildFork({Post(501, 12, 0), Post(502, 12, 0), Post(504, 100, 0)})), 20},
      {"fewer than 16 bytes (6, 10, 2)",
       BuildMacBinary("x", "LWFN", {}, BuildFork({Post(501, 6, 0), Post(502, 10, 0), Post(503, 2, 0)})), -1},
      {"a POST resource shorter than its header",
       BuildMacBinary("x", "LWFN", {}, BuildFork({Post(501, 30, 0), {MacCode("POST"), 502, "", {2}}})), -1},
      {"no 501", BuildMacBinary("x", "LWFN", {}, BuildFork({Post(502, 30, 0)})), -1},
      {"no resource fork", BuildMacBinary("x", "LWFN", BytesMacFile(40, 1), {}), -1},
      {"not MacBinary", BytesMacFile(300, 'A'), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BytesMacFile copy = c.file;
    TTF_FILE_RAM ram(copy.data(), int64_t(copy.size()));
    TTF_FILE_LWFN_PC s(&ram);
    // A bad stream does not throw from its constructor; it reports itself through `state`, and
    // reads and size then give 0.
    if (c.total < 0) {
      EXPECT_EQ(s.state, -1);
      uint8_t b[4];
      EXPECT_EQ(s.Read(b, 4), 0);
      EXPECT_EQ(s.Size(), 0);
    } else {
      EXPECT_TRUE(s.Good());
      EXPECT_EQ(s.Size(), c.total);
    }
  }
}

// --- writing ---------------------------------------------------------------------

TEST(MacFileWrite, PaddingDatesAndCrc) {
  TempDir dir;
  const std::string path = dir / "out.bin";
  WriteBytes(path, BytesMacFile(1000, 0xEE));  // an old file replaced whole
  // A zone far from UTC changes nothing: dates carry no zone correction.
  const char* oldTz = std::getenv("TZ");
  // Copied before the variable is set, since setenv may invalidate the text getenv returned.
  // `oldTz` itself serves afterwards only to tell whether the variable was set at all.
  const std::string savedTz = oldTz ? oldTz : "";
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  {
    // The block ends the writer's life before the time zone is put back and the result is read.
    CMacFile file;
    file.Create(path.c_str(), MacCode("test"), MacCode("TEXT"));
    file.SetName(std::string(70, 'n'));  // cut at 63
    file.SetDates(0, 1000000000);
    // A fork object replaced is destroyed (the leak checker sees it).
    static_cast<CResourceFork*>(file.NewResourceFork(false))->NewResource(MacCode("DATA"), 1, {1}, "");
    // With true the resource fork is a plain run of bytes instead of a resource map, which lets
    // the test choose its exact size.
    static_cast<CDataFork*>(file.NewResourceFork(true))->SetBytes(BytesMacFile(300, 5));
    file.NewDataFork()->SetBytes(BytesMacFile(256, 6));
    EXPECT_EQ(FileBytes(path).size(), 1000u);  // nothing reaches the disk before Close
    EXPECT_EQ(file.Close(), 0);
  }
  if (oldTz) ::setenv("TZ", savedTz.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
  const BytesMacFile b = FileBytes(path);
  // The 256-byte data fork is already a multiple of 128 and gets no padding; the 300 bytes after
  // it are filled up to 384.
  ASSERT_EQ(b.size(), 128u + 256 + 384);  // 84 zero bytes after the 300-byte fork
  for (size_t i = 128 + 256 + 300; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(b[128 + 255], 6);
  EXPECT_EQ(b[128 + 256], 5);
  EXPECT_EQ(b[1], 63);
  EXPECT_EQ(b[122], 130);
  EXPECT_EQ(b[123], 129);
  // Dates are stored as seconds since 1904, and 2082844800 is the distance from there to 1970, so
  // a creation time of 0 gives exactly that number.
  EXPECT_EQ((b[91] << 24 | b[92] << 16 | b[93] << 8 | b[94]) & 0xFFFFFFFFu, 2082844800u);
  // This sum is above 2^31, so the shifted bytes have to be taken as unsigned before they are
  // compared.
  EXPECT_EQ(uint32_t(b[95] << 24 | b[96] << 16 | b[97] << 8 | b[98]), 2082844800u + 1000000000u);
  EXPECT_EQ(b[124] << 8 | b[125], MacBinaryCrc16(b.data(), 124));
  // Python's crc_hqx agrees.
  KIP_REQUIRE_PYTHON_MODULE("binascii");
  bool ok = false;
  // Recomputes the CRC over the first 124 bytes with start value 0 and compares it with the two
  // stored bytes, so the check does not rest on the engine's own function.
  const std::string crc = kip::testing::RunPythonScript(
      "import sys,binascii\nb=open(sys.argv[1],'rb').read()\nprint(binascii.crc_hqx(b[:124],0)==int.from_bytes(b[124:126],'big'))",
      {path}, &ok);
  EXPECT_TRUE(ok) << crc;
  EXPECT_EQ(crc.substr(0, 4), "True");

  CMacFile back;
  back.Open(path.c_str());
  // Reading turns the dates back into seconds since 1970.
  EXPECT_EQ(back.Created(), 0);
  EXPECT_EQ(back.Modified(), 1000000000);
  EXPECT_EQ(back.GetName(), std::string(63, 'n'));
  EXPECT_EQ(back.GetFileType(), MacCode("TEXT"));
  EXPECT_EQ(back.GetDataFork()->Bytes(), BytesMacFile(256, 6));
  back.Close();
  // Only the target is left in the folder: the work file was renamed.
  EXPECT_EQ(kip::testing::RunCommand("ls -A '" + dir.path() + "'"), "out.bin\n");
}

TEST(MacFileWrite, AFailedWriteKeepsNothingAndSaysSo) {
  CMacFile file;
  file.Create("/nonexistent/kip/folder/out.bin", MacCode("test"), MacCode("LWFN"));
  // Create accepts the path without an error; the missing folder shows up in the result of Close,
  // so callers have to check that result.
  EXPECT_EQ(file.Close(), -1);
}

// --- t1mac's files ------------------------------------------------------------------

class T1Mac : public ::testing::Test {
 protected:
  // Runs before each test, so each one gets its own folder and its own freshly converted MacBinary
  // file in `mac_`.
  void SetUp() override {
    KIP_REQUIRE_FONT(t1_, "NimbusSans-Regular.t1");
    KIP_REQUIRE_TOOL(t1mac_, "t1mac");
    KIP_REQUIRE_TOOL(t1unmac_, "t1unmac");
    KIP_REQUIRE_PYTHON_MODULE("fontTools");
    mac_ = dir_ / "NimbusSans-Regular.bin";
    bool ok = false;
    kip::testing::RunCommand("'" + t1mac_ + "' '" + t1_ + "' '" + mac_ + "'", &ok);
    ASSERT_TRUE(ok);
  }
  TempDir dir_;
  std::string t1_, t1mac_, t1unmac_, mac_;
};

// fontTools' macRes on the resource fork of a MacBinary file: one line per
// resource (type id name attributes size) and, with a second argument, the
// POST data 501... without headers written there.
constexpr const char* kMacRes = R"(import sys, io
from fontTools.misc.macRes import ResourceReader
b = open(sys.argv[1], 'rb').read()
dl = int.from_bytes(b[83:87], 'big'); rl = int.from_bytes(b[87:91], 'big')
at = 128 + (dl + 127) // 128 * 128
r = ResourceReader(io.BytesIO(b[at:at + rl]))
for t in sorted(r.keys()):
    for res in sorted(r[t], key=lambda x: x.id & 0xFFFF):
        print(t, res.id & 0xFFFF, res.name, res.attr, len(res.data))
if len(sys.argv) > 2:
    out = b''
    i = 501
    while True:
        x = [p for p in r.get('POST', []) if p.id == i]
        if not x: break
        out += x[0].data[2:]
        i += 1
    open(sys.argv[2], 'wb').write(out)
)";

// Prints a fork in the exact form of the Python script below the fixture, down to "None" for a
// resource without a name. The script sorts by type and unsigned id, so the texts match only if
// ResourceAt goes through the fork in that order.
std::string OurListing(CResourceFork* fork) {
  std::string out;
  for (int i = 0; i < fork->ResourceCount(); ++i) {
    CResource* r = fork->ResourceAt(i);
    const uint32_t t = r->GetType();
    // Unpacks the type code from its highest byte down and ends it with a zero, so it can be used
    // as a string.
    const char type[5] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 0};
    out += std::string(type) + " " + std::to_string(r->GetID()) + " " + (r->HasName() ? r->GetName() : "None") + " " +
           std::to_string(r->GetAttributes()) + " " + std::to_string(r->GetSize()) + "\n";
  }
  return out;
}

TEST_F(T1Mac, ForkAndStreamEqualMacRes) {
  bool ok = false;
  const std::string post = dir_ / "post.bin";
  // The second argument makes the script also write the POST data, joined from 501 upwards, which
  // the stream is compared with below.
  const std::string listing = kip::testing::RunPythonScript(kMacRes, {mac_, post}, &ok);
  ASSERT_TRUE(ok) << listing;
  CMacFile file;
  file.Open(mac_.c_str());
  EXPECT_EQ(file.GetFileType(), MacCode("LWFN"));
  EXPECT_EQ(OurListing(file.GetResourceFork()), listing);
  file.Close();

  TTF_FILE_LWFN_PC stream(mac_.c_str());
  ASSERT_TRUE(stream.Good());
  const BytesMacFile expected = FileBytes(post);
  BytesMacFile got(size_t(stream.Size()));
  // Compares the count read with the oracle's size, so a stream that is too short or too long
  // fails before the bytes are compared.
  ASSERT_EQ(stream.Read(got.data(), stream.Size()), int64_t(expected.size()));
  EXPECT_TRUE(got == expected);
  // Small reads in steps that cross resources give the same bytes.
  stream.Seek(0, kSeekSet);
  BytesMacFile stepped;
  uint8_t buf[777];
  // Appends the `n` bytes actually read and not the whole buffer, since the last read can be
  // short; a result of 0 ends the loop.
  for (int64_t n; (n = stream.Read(buf, sizeof buf)) > 0;) stepped.insert(stepped.end(), buf, buf + n);
  EXPECT_TRUE(stepped == expected);
}

// Rewritten through OpenForUpdate and Close: macRes reads the same fork
// and t1unmac makes the same PFB byte for byte.
TEST_F(T1Mac, RewrittenFileUnpacksToTheSamePfb) {
  const std::string copy = dir_ / "copy.bin";
  // Works on a copy, so t1mac's own file stays available for the comparison.
  WriteBytes(copy, FileBytes(mac_));
  {
    CMacFile file;
    file.OpenForUpdate(copy.c_str());
    EXPECT_TRUE(file.IsWritable());
    EXPECT_EQ(file.Close(), 0);
  }
  bool ok = false;
  const std::string before = kip::testing::RunPythonScript(kMacRes, {mac_}, &ok);
  ASSERT_TRUE(ok) << before;
  // `ok` is not looked at here: a failed run would print something other than the listing in
  // `before`.
  EXPECT_EQ(kip::testing::RunPythonScript(kMacRes, {copy}, &ok), before);
  const std::string a = dir_ / "a.pfb", b = dir_ / "b.pfb";
  kip::testing::RunCommand("'" + t1unmac_ + "' '" + mac_ + "' '" + a + "'", &ok);
  ASSERT_TRUE(ok);
  kip::testing::RunCommand("'" + t1unmac_ + "' '" + copy + "' '" + b + "'", &ok);
  ASSERT_TRUE(ok);
  const BytesMacFile pa = FileBytes(a), pb = FileBytes(b);
  // Two missing files would both read as empty and compare equal; the minimum size rules that out.
  EXPECT_GT(pa.size(), 10000u);
  EXPECT_TRUE(pa == pb);
  // The header's CRC of the rewritten file.
  const BytesMacFile h = FileBytes(copy);
  EXPECT_EQ(h[124] << 8 | h[125], MacBinaryCrc16(h.data(), 124));
}

}  // namespace
}  // namespace eng
