// The ".mmm" reader (layout in mmm_writer.cpp).  The file is checked whole
// before anything reaches the font: every offset and count against the
// file's size, codes within 0 .. 255, at most 4 coordinates per design
// name.  Kerning, names and heights are gathered first and applied only
// when the whole file checked out.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/font/mmdesign.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/glyph.h"
#include "kip/engine/postscript/metrics_writers.h"
#include "metrics_files.h"

namespace eng {
namespace {

// Reads of the file's bytes; a read outside answers 0 and sets failed.
class View {
 public:
  View(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Size() const { return size_; }
  // Subtracting after the first test keeps huge offsets from wrapping around. With size 100,
  // offset 96 allows length 4 but not 5.
  bool Has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  uint32_t U8(uint64_t at) {
    if (!Has(at, 1)) return Fail();
    return data_[at];
  }
  // Values are stored low byte first: bytes 34 12 read as 0x1234.
  uint32_t U16(uint64_t at) {
    if (!Has(at, 2)) return Fail();
    return static_cast<uint32_t>(data_[at] | (data_[at + 1] << 8));
  }
  // The cast restores the sign, so 0xFFF6 reads as -10.
  int32_t S16(uint64_t at) { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(uint64_t at) {
    if (!Has(at, 4)) return Fail();
    return U16(at) | (U16(at + 2) << 16);
  }
  // The text of a field of n bytes up to its first zero.
  std::string Text(uint64_t at, size_t n) {
    if (!Has(at, n)) {
      Fail();
      return {};
    }
    const char* p = reinterpret_cast<const char*>(data_ + at);
    return std::string(p, strnlen(p, n));
  }
  // Stays set once any read has failed, which lets a run of reads be checked once at its end.
  bool failed = false;

 private:
  uint32_t Fail() {
    failed = true;
    return 0;
  }
  const uint8_t* data_;
  size_t size_;
};

struct Pair {
  int32_t left, right;
  // One value for each master; the reader refuses more than 16 masters before it fills this.
  int16_t values[16];
};

}  // namespace

// Returns 0 when the file was applied, 1 when its contents don't check out, and -1 when there is
// no usable input or the master counts differ. Everything is first gathered into local lists, and
// the changes to names, heights, kerning and instances follow at the end, so a result of 1 leaves
// those as they were.
int ReadMMMBytes(FONT* font, const uint8_t* data, size_t size, int parts) {
  if (font == nullptr || data == nullptr || size == 0) return -1;
  View v(data, size);
  if (size < mmm::kHeaderSize) return 1;
  const int masters = font->MasterCount();
  const int fileMasters = static_cast<int>(v.U16(198));
  // The header's names and Windows values: taken at once for a file of
  // another master count (nothing else of it fits the font), else with the
  // rest once the whole file checked out.
  const std::string menu = metrics_files::Clean(v.Text(208, 32).c_str());
  // The high four bits hold the family: 0x20 is stored as 2, and values outside 0x10 to 0x50
  // become 0.
  const uint32_t family = v.U8(166) & 0xF0;
  auto takeHeader = [&] {
    if ((parts & mmm::kPartNames) == 0) return;
    AssignString(&font->info.menuName, menu.c_str());
    font->info.windowsCharset = static_cast<uint16_t>(v.U16(168));
    font->info.pclValue3 = family >= 0x10 && family <= 0x50 ? static_cast<int32_t>(family >> 4) : 0;
  };
  // Here -1 doesn't mean an untouched font: the header's names have been taken if parts asked for
  // them.
  if (fileMasters != masters) {
    takeHeader();
    return -1;
  }

  // The header's counts and offsets.
  const uint32_t first = v.U16(170);
  const uint32_t last = v.U16(172);
  // A last code below the first is accepted and stands for an empty range.
  if (first > 255 || last > 255) return 1;
  const uint64_t widthCount = last >= first ? last - first + 1 : 0;
  const uint32_t encodedCount = v.U16(178);
  const uint32_t unencodedCount = v.U16(182);
  const uint32_t nameBytes = v.U16(184);
  const uint32_t unencodedPairCount = v.U16(186);
  const uint32_t axes = v.U16(196);
  const uint32_t designCount = v.U16(200);
  const uint64_t nameOffset = v.U32(320);
  const uint64_t encodedOffset = v.U32(324);
  const uint64_t unencodedOffset = v.U32(328);
  const uint64_t masterOffset = v.U32(344);
  const uint64_t designOffset = v.U32(348);
  // These limits protect the fixed arrays below, with 4 coordinates for a design and 16 kerning
  // values for a pair.
  if (axes > 4 || masters < 1 || masters > 16) return 1;
  // A section past the header and inside the file.
  auto section = [&](uint64_t offset, uint64_t length) {
    // An empty section passes whatever its offset, since nothing is read from it.
    return length == 0 || (offset >= mmm::kHeaderSize && v.Has(offset, length));
  };
  if (!section(nameOffset, nameBytes) || (unencodedCount > 0 && nameBytes == 0)) return 1;
  // An encoded pair is two one-byte codes; an unencoded pair is two 16-bit indexes into the name
  // list.
  if (!section(encodedOffset, 2ull * encodedCount)) return 1;
  if (!section(unencodedOffset, 4ull * unencodedPairCount)) return 1;
  if (!section(masterOffset, 4ull * static_cast<uint64_t>(masters))) return 1;
  if (!section(designOffset, mmm::kDesignNameSize * static_cast<uint64_t>(designCount))) return 1;

  // Glyphs of the codes (through Windows code page 1252) and of the
  // unencoded names.
  font->BuildNameOrder();
  const auto cp1252 = metrics_files::WorkingEncoding(nullptr, false, font->nameTable);
  // Codes outside the file's range, or whose name has no glyph in this font, stay at -1 and their
  // pairs are skipped later.
  std::vector<int32_t> glyphOfCode(256, -1);
  for (uint32_t c = first; c <= last && c < 256; ++c) {
    int g = -1;
    const char* name = cp1252->NameAt(static_cast<int>(c));
    if (name != nullptr && font->FindGlyphByName(name, &g, 1) != 0) glyphOfCode[c] = g;
  }
  std::vector<int32_t> glyphOfUnencoded;
  {
    // The names lie end to end, each closed by a zero, so one can be found only by walking past
    // those before it.
    uint64_t at = nameOffset;
    const uint64_t end = nameOffset + nameBytes;
    for (uint32_t i = 0; i < unencodedCount; ++i) {
      if (at >= end) return 1;
      const char* p = reinterpret_cast<const char*>(data + at);
      const size_t n = strnlen(p, static_cast<size_t>(end - at));
      if (n == end - at) return 1;  // a name without its zero
      int g = -1;
      const std::string name(p, n);
      // A name without a glyph still takes its place as -1, because the pairs refer to names by
      // position.
      glyphOfUnencoded.push_back(font->FindGlyphByName(name.c_str(), &g, 1) != 0 ? g : -1);
      at += n + 1;
    }
  }

  // Master blocks: each checked for the record and the arrays it points to.
  std::vector<uint64_t> blocks;
  for (int m = 0; m < masters; ++m) {
    // Offsets are nested: the table's entry counts from the start of the table, and the array
    // offsets inside a block count from that block. With the table at 1000, an entry of 8 and an
    // array offset of 200, the block is at 1008 and the array at 1208.
    const uint64_t block = masterOffset + v.U32(masterOffset + 4ull * static_cast<uint64_t>(m));
    if (!section(block, mmm::kMasterRecordSize)) return 1;
    const uint64_t encodedValues = v.U32(block + 140);
    const uint64_t unencodedValues = v.U32(block + 144);
    // An offset of 0 means the block has no such array, which is accepted only when there are no
    // pairs of that kind.
    if (encodedCount > 0 && (encodedValues == 0 || !v.Has(block + encodedValues, 2ull * encodedCount))) return 1;
    if (unencodedPairCount > 0 && (unencodedValues == 0 || !v.Has(block + unencodedValues, 2ull * unencodedPairCount)))
      return 1;
    blocks.push_back(block);
  }
  (void)widthCount;

  std::vector<Pair> pairs;
  if ((parts & mmm::kPartKerning) != 0) {
    for (uint32_t i = 0; i < encodedCount; ++i) {
      const int32_t left = glyphOfCode[v.U8(encodedOffset + 2ull * i)];
      const int32_t right = glyphOfCode[v.U8(encodedOffset + 2ull * i + 1)];
      // Skipping a pair doesn't disturb the rest, as the values are looked up by the file's index
      // i and not by the count of pairs kept.
      if (left < 0 || right < 0) continue;
      Pair p{left, right, {}};
      for (int m = 0; m < masters; ++m)
        p.values[m] = static_cast<int16_t>(v.U16(blocks[static_cast<size_t>(m)] + v.U32(blocks[static_cast<size_t>(m)] + 140) + 2ull * i));
      pairs.push_back(p);
    }
    for (uint32_t i = 0; i < unencodedPairCount; ++i) {
      const uint32_t l = v.U16(unencodedOffset + 4ull * i);
      const uint32_t r = v.U16(unencodedOffset + 4ull * i + 2);
      // An index past the name list ends the unencoded pairs without refusing the file; the pairs
      // gathered so far are kept.
      if (l >= unencodedCount || r >= unencodedCount) break;
      const int32_t left = glyphOfUnencoded[l];
      const int32_t right = glyphOfUnencoded[r];
      if (left < 0 || right < 0) continue;
      Pair p{left, right, {}};
      for (int m = 0; m < masters; ++m)
        p.values[m] = static_cast<int16_t>(v.U16(blocks[static_cast<size_t>(m)] + v.U32(blocks[static_cast<size_t>(m)] + 144) + 2ull * i));
      pairs.push_back(p);
    }
  }

  // Named design positions: the numbers at the even token positions.
  std::vector<INSTANCE> instances;
  if (font->design != nullptr) {
    for (uint32_t i = 0; i < designCount; ++i) {
      const std::string text = v.Text(designOffset + mmm::kDesignNameSize * i, mmm::kDesignNameSize);
      double coordinates[4] = {};
      int token = 0, axis = 0;
      size_t at = 0;
      while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        const size_t start = at;
        while (at < text.size() && text[at] != ' ') ++at;
        if (at == start) break;
        // Numbers and labels alternate, so "300 wt 600 wd" gives coordinates 300 and 600. Axes not
        // named stay 0, as does a token that isn't a number.
        if (token % 2 == 0 && axis < 4) {
          int value = 0;
          std::from_chars(text.data() + start, text.data() + at, value);
          coordinates[axis++] = value;
        }
        ++token;
      }
      BLENDVECTOR weights(masters);
      font->design->DesignToWeights(coordinates, &weights);
      INSTANCE instance;
      // The instance's name is made anew from the weights; the file's text supplies only the
      // coordinates.
      const std::string name = font->design->InstanceName(nullptr, weights, " ");
      std::strncpy(instance.name, name.c_str(), sizeof instance.name - 1);
      for (int a = 0; a < 4; ++a) instance.coordinates[a] = coordinates[a];
      instances.push_back(instance);
    }
  }
  // Catches a read outside the file in any step above, before its zero can reach the font.
  if (v.failed) return 1;

  // The whole file checked out: apply.
  takeHeader();
  if ((parts & mmm::kPartNames) != 0) {
    for (int m = 0; m < masters; ++m) {
      MASTERINFO& mi = font->masters.Get(m);
      const uint64_t block = blocks[static_cast<size_t>(m)];
      mi.ascender = v.S16(block + 32);
      mi.capHeight = v.S16(block + 42);
      mi.xHeight = v.S16(block + 44);
      // The sign is turned: a stored 212 becomes a descender of -212.
      mi.descender = -v.S16(block + 48);
    }
  }
  if ((parts & mmm::kPartKerning) != 0) {
    // The file's kerning replaces the font's and isn't merged with it, so a file without usable
    // pairs leaves the font with none.
    font->ClearAllKerning();
    for (const Pair& p : pairs) {
      GLYPH* glyph = font->GetGlyph(p.left);
      // The value array is laid out for the font's master count, so a glyph with another count is
      // passed over.
      if (glyph == nullptr || glyph->Masters() != masters) continue;
      glyph->SetKernPair(p.right, p.values[0], 0, 0, p.values);
    }
  }
  // The instances are replaced whatever parts says, and a font without a design ends with an empty
  // list.
  font->instances = std::move(instances);
  font->SetModified(1);
  return 0;
}

int ReadMMM(FONT* font, const char* path, int parts) {
  if (font == nullptr || path == nullptr) return -1;
  struct stat st {};
  // The type is checked before opening, since opening a FIFO could block. The size limit of 64 MiB
  // bounds the buffer allocated below.
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > (64ll << 20)) return -1;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  // A file that has shrunk since its size was taken gives a short read and ends here with -1.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return -1;
  return ReadMMMBytes(font, bytes.data(), bytes.size(), parts);
}

}  // namespace eng
