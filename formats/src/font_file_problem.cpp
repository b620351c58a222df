// FontFileProblem: what is wrong with a file no reader took, from its
// first bytes and, for a font of tables, its table directory.
#include "kip/formats/font_file_problem.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace kip {

namespace {

// Turns a font file that could not be opened into one short phrase for the user saying why. The
// path entry point loads the bytes and hands them to the byte entry point, which picks a branch by
// signature: table font, collection, web font, PFB, Kipwriter document, PostScript text, plain
// text, unknown. Order matters there, since a later and looser test would also accept some earlier
// kinds. The branch helpers check lengths before they read, because the byte readers do no bounds
// checks of their own.
constexpr int64_t kLargestLookedAt = int64_t{64} << 20;

uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
uint16_t Be16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at + 3]) << 24 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 1]) << 8 | b[at];
}

// The length is tested first, so a file shorter than the signature is never compared. strlen stops
// at a zero byte, so a signature that contains one has to be compared as a number instead.
bool Starts(std::span<const uint8_t> b, const char* text) {
  const size_t n = std::strlen(text);
  return b.size() >= n && std::memcmp(b.data(), text, n) == 0;
}

// A tag as the user reads it: 'glyf'; bytes that are no letters as \xNN.
std::string TagText(std::span<const uint8_t> b, size_t at) {
  std::string out = "'";
  for (size_t i = at; i < at + 4; ++i) {
    if (b[i] >= 0x20 && b[i] < 0x7F) {
      out += static_cast<char>(b[i]);
    } else {
      char hex[8];
      // Byte 0x05 becomes \x05: four characters and the terminator, which fit in hex.
      std::snprintf(hex, sizeof hex, "\\x%02X", b[i]);
      out += hex;
    }
  }
  return out + "'";
}

// needed is the offset just past the missing item. With 1000 bytes and a table at 800 of length
// 300, the text says the file ends at byte 1,000 but the table runs to byte 1,100.
std::string CutShort(size_t size, const std::string& what, uint64_t needed) {
  return "the file is cut short: it ends at byte " + GroupedNumber(static_cast<int64_t>(size)) + ", but " + what +
         " runs to byte " + GroupedNumber(static_cast<int64_t>(needed));
}

// A font of tables (TrueType, OpenType) whose directory starts at `at`;
// "" when the directory and the tables it names look whole.
std::string TableFontProblem(std::span<const uint8_t> b, size_t at) {
  if (b.size() < at + 12) return CutShort(b.size(), "its table directory", at + 12);
  const uint16_t count = Be16(b, at + 4);
  if (count == 0) return "it holds no tables";
  // Twelve header bytes, then 16 per table: 10 tables at offset 0 end at 172. The check that
  // follows keeps the record reads in both loops inside the file.
  const uint64_t directoryEnd = at + 12 + uint64_t{16} * count;
  if (directoryEnd > b.size()) return CutShort(b.size(), "its table directory", directoryEnd);
  // The table that reaches furthest beyond the end names the cut.
  uint64_t furthest = 0;
  std::string furthestTag;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t record = at + 12 + size_t{16} * i;
    // Summed in 64 bits, since offset plus length can exceed 32 bits and would wrap to a small,
    // plausible end.
    const uint64_t end = uint64_t{Be32(b, record + 8)} + Be32(b, record + 12);
    if (end > b.size() && end > furthest) {
      furthest = end;
      furthestTag = TagText(b, record);
    }
  }
  // Must come before the checksum pass, which reads table bytes with no further check against the
  // file's size.
  if (furthest > 0) return CutShort(b.size(), "its " + furthestTag + " table", furthest);
  // Every table lies inside the file: one whose sum does not match what
  // the directory records is the likely damage ('head' holds its own
  // adjustment and is left out).
  for (uint16_t i = 0; i < count; ++i) {
    const size_t record = at + 12 + size_t{16} * i;
    if (std::memcmp(b.data() + record, "head", 4) == 0) {
      const uint32_t offset = Be32(b, record + 8), length = Be32(b, record + 12);
      // The length test also guarantees that the four bytes at offset 12 belong to the table.
      if (length < 54 || Be32(b, offset + 12) != 0x5F0F3CF5u) return "its 'head' table is damaged";
      continue;
    }
    const uint32_t offset = Be32(b, record + 8), length = Be32(b, record + 12);
    uint32_t sum = 0;
    for (uint64_t p = offset; p < uint64_t{offset} + length; p += 4) {
      uint32_t word = 0;
      // Bytes past the table's end count as zero: a table of 5 bytes adds a second word holding
      // its last byte in the top 8 bits. The sum itself wraps at 32 bits.
      for (uint64_t k = 0; k < 4; ++k) word = word << 8 | (p + k < uint64_t{offset} + length ? b[p + k] : 0);
      sum += word;
    }
    if (sum != Be32(b, record + 4)) return "its " + TagText(b, record) + " table is damaged";
  }
  return "";
}

// Whether the bytes read as text (printable ASCII, tabs and line ends,
// or UTF-8 sequences).
bool LooksLikeText(std::span<const uint8_t> b) {
  // Only the first 4096 bytes are judged, and a sequence cut by that limit is accepted on the
  // bytes it has.
  const size_t n = std::min<size_t>(b.size(), 4096);
  for (size_t i = 0; i < n;) {
    const uint8_t c = b[i];
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= 0x20 && c < 0x7F)) {
      ++i;
      continue;
    }
    // The number of continuation bytes the lead byte calls for. A stray continuation byte, 0xC0 or
    // 0xC1 gives 0 and is refused below, as are leads from 0xF5 up.
    const size_t more = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    if (c >= 0xF5 || more == 0) return false;
    for (size_t k = 1; k <= more; ++k)
      if (i + k < n && (b[i + k] & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// A PFB's segments: each 0x80, a type, a length, until the end segment.
std::string PfbProblem(std::span<const uint8_t> b) {
  size_t at = 0;
  while (at < b.size()) {
    // Two bytes are asked for first, because the end segment has no length field; the full six are
    // needed only for the other types.
    if (b.size() - at < 2) return CutShort(b.size(), "a segment header", at + 2);
    if (b[at] != 0x80) return "its segments are damaged (byte " + GroupedNumber(static_cast<int64_t>(at)) +
                              " does not start one)";
    // Reaching the end segment means every segment before it fits, so the fault must lie in the
    // program they carry.
    if (b[at + 1] == 3) return "its PostScript font program is damaged";
    if (b.size() - at < 6) return CutShort(b.size(), "a segment header", at + 6);
    // The length is little-endian, unlike the numbers in table fonts.
    const uint64_t end = at + 6 + uint64_t{Le32(b, at + 2)};
    if (end > b.size()) return CutShort(b.size(), "a segment of its font program", end);
    at = static_cast<size_t>(end);
  }
  return "its PostScript font program is cut short (it has no end segment)";
}

}  // namespace

std::string GroupedNumber(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  // Works from the right, so the positions still to come stay valid: 1234567 becomes 1234,567 and
  // then 1,234,567.
  for (int64_t i = static_cast<int64_t>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return n < 0 ? "-" + digits : digits;
}

std::string FontFileProblem(std::span<const uint8_t> b) {
  if (b.empty()) return "the file is empty";
  if (b.size() >= 4) {
    const uint32_t tag = Be32(b, 0);
    if (tag == 0x00010000u || Starts(b, "true") || Starts(b, "OTTO") || Starts(b, "typ1")) {
      const std::string problem = TableFontProblem(b, 0);
      // No reader took the file, so a directory that looks whole still yields a message and never
      // an empty string.
      return problem.empty() ? "its font data is damaged" : problem;
    }
    if (Starts(b, "ttcf")) {
      // 16 bytes are the 12-byte header and the offset of one font.
      if (b.size() < 16) return CutShort(b.size(), "its collection header", 16);
      const uint32_t fonts = Be32(b, 8);
      if (fonts == 0) return "the collection holds no fonts";
      const uint64_t headerEnd = 12 + uint64_t{4} * fonts;
      if (headerEnd > b.size()) return CutShort(b.size(), "its collection header", headerEnd);
      for (uint32_t i = 0; i < fonts; ++i) {
        const uint32_t offset = Be32(b, 12 + size_t{4} * i);
        if (offset >= b.size()) return CutShort(b.size(), "its font " + std::to_string(i + 1), offset + uint64_t{12});
        // The whole file is passed with an offset, not a slice, because table offsets in a
        // collection count from the start of the file.
        const std::string problem = TableFontProblem(b, offset);
        if (!problem.empty()) return problem;
      }
      return "its font data is damaged";
    }
    if (Starts(b, "wOFF") || Starts(b, "wOF2")) return "it is a web font (WOFF), which Kipwriter does not open";
  }
  if (b[0] == 0x80) return PfbProblem(b);
  if (b.size() >= 8) {
    // A Kipwriter document's container: four letters and their complements.
    bool container = true;
    // Each of the first four bytes must be the bitwise inverse of the one four places on: 'A'
    // (0x41) pairs with 0xBE.
    for (int i = 0; i < 4; ++i) container = container && static_cast<uint8_t>(~b[static_cast<size_t>(i)]) == b[static_cast<size_t>(i) + 4];
    if (container && b[0] >= 'A' && b[0] <= 'z') return "the Kipwriter document in it is damaged";
  }
  // Comes before the text test, since these programs are often readable text and would be reported
  // as no font.
  if (Starts(b, "%!PS-AdobeFont") || Starts(b, "%!FontType1") || Starts(b, "%!PS-Adobe"))
    return "its PostScript font program is damaged or cut short";
  if (LooksLikeText(b)) return "it is a text file, not a font";
  return "it is not a font file Kipwriter can read";
}

std::string FontFileProblemAt(const std::string& path) {
  struct stat st {};
  // Folders and devices are turned away here, before their size is used for anything.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "the file cannot be read";
  // Tested before the buffer is allocated; a file of exactly 64 MiB is still examined.
  if (st.st_size > kLargestLookedAt) return "it is not a font file Kipwriter can read";
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  std::ifstream in(path, std::ios::binary);
  // An empty file skips the read and gets its own message from FontFileProblem. A file that shrank
  // after stat gives a short read, which counts as unreadable.
  if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return "the file cannot be read";
  return FontFileProblem(bytes);
}

}  // namespace kip
