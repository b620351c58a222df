// The byte layer of Windows bitmap font files: building a NE module of FNT
// 2.00 fonts from plain strike descriptions, and reading one back with
// every offset and count checked against the bytes at hand.
#include "kip/formats/fon_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kip/runtime/failure.h"

namespace kip {

namespace {

constexpr uint32_t kNeOffset = 0x80;
constexpr uint32_t kFntHeaderSize = 118;
constexpr uint16_t kTypeFontDir = 0x8007;
constexpr uint16_t kTypeFont = 0x8008;
constexpr uint16_t kTypeEnd = 0x8010;

[[noreturn]] void Refuse() { RaiseFailure(kFailNoBitmapFonts, 0); }

// Little-endian output with 16-bit patches at absolute positions.
class LeWriter {
 public:
  void U8(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void Text(const std::string& s) { Bytes(s.data(), s.size()); }
  void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  // A length-prefixed string (at most 255 bytes kept).
  void Pascal(const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), 255);
    U8(static_cast<uint32_t>(n));
    Bytes(s.data(), n);
  }
  void Align16() { Zeros((16 - bytes_.size() % 16) % 16); }
  void Patch16(size_t at, uint32_t v) {
    bytes_[at] = static_cast<uint8_t>(v & 0xFF);
    bytes_[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  size_t Size() const { return bytes_.size(); }
  std::vector<uint8_t>& Data() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The per-strike figures the header and the bitmaps share.
struct StrikeLayout {
  int32_t first = 32, last = 255;
  int32_t columns = 1;   // 8-pixel columns of every glyph
  int32_t height = 0;    // ascent + descent
  int32_t left[257] = {};  // x of each code's column 0
  uint32_t headerSize = 0, fontSize = 0;
};

StrikeLayout LayOut(const FonStrikeSpec& s, size_t faceLength) {
  StrikeLayout l;
  l.first = FonFirstChar(s);
  l.height = s.ascent + s.descent;
  if (l.height < 1 || l.height > kFntTallest) Refuse();
  int32_t widest = 8;
  for (int32_t c = 0; c < 256; ++c) {
    const FonCharImage& ch = s.codes[static_cast<size_t>(c)];
    if (!ch.present) continue;
    // A bitmap that starts left of its origin is moved right so that its
    // leftmost pixel lies in column 0.
    const int32_t left = std::min(ch.left, 0);
    l.left[c] = left;
    const int32_t span = ch.columns > 0 ? std::max(ch.left + ch.columns, 0) - left : 0;
    widest = std::max(widest, (span + 7) / 8 * 8);
  }
  l.columns = std::max(1, widest / 8);
  const uint32_t count = static_cast<uint32_t>(l.last - l.first + 1);
  l.headerSize = kFntHeaderSize + 4 * (count + 1);
  // 16-bit glyph offsets: the last entry's must still be addressable.
  const uint64_t lastOffset = l.headerSize + uint64_t{count} * l.columns * l.height;
  if (lastOffset > 0xFFFF) RaiseFailure(kFailFonTooLarge, 0);
  l.fontSize = static_cast<uint32_t>((uint64_t{count} * l.columns + 1) * l.height + l.headerSize + faceLength + 1);
  return l;
}

int32_t CodeWidth(const FonStrikeSpec& s, int32_t code) {
  if (code < 0 || code > 255 || !s.codes[static_cast<size_t>(code)].present) return 8;
  return std::clamp(s.codes[static_cast<size_t>(code)].width, 0, 0xFFFF);
}

// Fields dfVersion to dfBitsPointer (113 bytes).
void WriteFontHeader(LeWriter* w, const FonFontSpec& spec, const FonStrikeSpec& s, const StrikeLayout& l,
                     const std::string& face) {
  w->U16(0x0200);
  w->U32(l.fontSize + 1);
  char notice[60] = {};
  std::memcpy(notice, spec.notice.data(), std::min<size_t>(spec.notice.size(), sizeof notice));
  w->Bytes(notice, sizeof notice);
  w->U16(0);  // dfType: raster
  w->U16(static_cast<uint32_t>(s.size));
  w->U16(96);
  w->U16(96);
  w->U16(static_cast<uint32_t>(std::clamp(s.ascent, 0, 0xFFFF)));
  w->U16(static_cast<uint32_t>(std::clamp(s.leading, 0, 0xFFFF)));
  w->U16(0);
  w->U8(spec.italic ? 1 : 0);
  w->U8(0);
  w->U8(0);
  w->U16(static_cast<uint32_t>(std::clamp(spec.weight, 0, 1000)));
  w->U8(spec.charSet);
  w->U16(0);  // dfPixWidth: proportional
  w->U16(static_cast<uint32_t>(l.height));
  w->U8(spec.pitchAndFamily);
  w->U16(l.first > 88 ? 0 : static_cast<uint32_t>(CodeWidth(s, 88)));
  int32_t widest = 0;
  for (int32_t c = l.first; c <= l.last; ++c) widest = std::max(widest, CodeWidth(s, c));
  w->U16(static_cast<uint32_t>(widest));
  w->U8(static_cast<uint32_t>(l.first));
  w->U8(static_cast<uint32_t>(l.last));
  // Default and break characters are relative to the first one; a range
  // that starts above them uses its own first character.
  w->U8(l.first <= 128 ? static_cast<uint32_t>(128 - l.first) : 0);
  w->U8(l.first <= 32 ? static_cast<uint32_t>(32 - l.first) : 0);
  w->U16(static_cast<uint32_t>((l.last - l.first + 1) * l.columns + 1));
  w->U32(0);
  w->U32(static_cast<uint32_t>(l.fontSize - (face.size() + 1)));
  w->U32(0);
}

void WriteFontResource(LeWriter* w, const FonFontSpec& spec, const FonStrikeSpec& s, const StrikeLayout& l,
                       const std::string& face) {
  const size_t start = w->Size();
  WriteFontHeader(w, spec, s, l, face);
  w->U32(l.headerSize);  // dfBitsOffset
  w->U8(0);              // dfReserved
  uint32_t offset = l.headerSize;
  const uint32_t step = static_cast<uint32_t>(l.columns * l.height);
  for (int32_t c = l.first; c <= l.last + 1; ++c) {
    w->U16(c > l.last ? 8 : static_cast<uint32_t>(CodeWidth(s, c)));
    w->U16(offset);
    offset += step;
  }
  // Column-major bitmaps, one byte per row from the top row down.
  for (int32_t c = l.first; c <= l.last + 1; ++c) {
    const bool sentinel = c > l.last;
    const FonCharImage* ch = sentinel ? nullptr : &s.codes[static_cast<size_t>(c)];
    const int32_t columns = sentinel ? 1 : l.columns;
    for (int32_t col = 0; col < columns; ++col) {
      for (int32_t y = s.ascent - 1; y >= -s.descent; --y) {
        uint32_t byte = 0;
        if (ch && ch->present) {
          for (int32_t k = 0; k < 8; ++k)
            if (ch->Ink(l.left[c] + 8 * col + k, y)) byte |= 0x80u >> k;
        }
        w->U8(byte);
      }
    }
  }
  w->Text(face);
  w->U8(0);
  if (w->Size() - start != l.fontSize) RaiseFailure(kFailFonTooLarge, 0);
}

uint32_t Get16(std::span<const uint8_t> b, uint64_t at) {
  if (at + 2 > b.size()) Refuse();
  return b[at] | (uint32_t{b[at + 1]} << 8);
}
uint32_t Get32(std::span<const uint8_t> b, uint64_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }

// The NUL-ended text at an offset inside the span (at most 260 bytes).
std::string GetName(std::span<const uint8_t> b, uint64_t at) {
  if (at >= b.size()) Refuse();
  const uint64_t end = std::min<uint64_t>(b.size(), at + 260);
  for (uint64_t i = at; i < end; ++i)
    if (b[i] == 0) return std::string(reinterpret_cast<const char*>(b.data() + at), i - at);
  Refuse();
}

}  // namespace

bool FonCharImage::Ink(int32_t x, int32_t y) const {
  const int64_t c = int64_t{x} - left, r = int64_t{top} - y;
  if (c < 0 || r < 0 || c >= columns || r >= rows) return false;
  const size_t at = static_cast<size_t>(r * columns + c);
  return at < ink.size() && ink[at] != 0;
}

int32_t FonFirstChar(const FonStrikeSpec& strike) {
  for (int32_t c = 32; c < 256; ++c)
    if (strike.codes[static_cast<size_t>(c)].present) return c;
  return 32;
}

std::string FonDescription(const FonFontSpec& spec) {
  std::string text = "FONTRES 100,96,96 : " + spec.face;
  std::string sizes;
  for (const FonStrikeSpec& s : spec.strikes) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%3.0f,", s.size * 0.75);
    sizes += buffer;
  }
  if (!sizes.empty()) sizes.pop_back();
  return text + sizes + " (96 dpi)";
}

std::vector<uint8_t> BuildFonFile(const FonFontSpec& spec) {
  const size_t c = spec.strikes.size();
  if (c == 0 || c > 255) Refuse();
  std::string face = spec.face.substr(0, std::min<size_t>(spec.face.find('\0'), 260));
  std::string module = spec.moduleName.substr(0, std::min<size_t>(spec.moduleName.find('\0'), 255));
  std::vector<StrikeLayout> layouts;
  layouts.reserve(c);
  for (const FonStrikeSpec& s : spec.strikes) layouts.push_back(LayOut(s, face.size()));
  std::string description = FonDescription(spec);
  if (description.size() > 255) description.resize(255);
  const uint32_t m = static_cast<uint32_t>(module.size()), d = static_cast<uint32_t>(description.size());
  const uint32_t cc = static_cast<uint32_t>(c);

  LeWriter w;
  // 1. DOS header and stub.
  w.Text("MZ");
  w.U16((m + 1) + d + 202);  // bytes on the last page
  w.U16(1);
  w.U16(0);
  w.U16(4);
  w.U16(0);
  w.U16(0xFFFF);
  w.U16(0);
  w.U16(0xB8);
  w.U16(0);
  w.U16(0);
  w.U16(0);
  w.U16(0x40);
  w.U16(0);
  w.Zeros(0x3C - w.Size());
  w.U32(kNeOffset);
  static const uint8_t kStub[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
  w.Bytes(kStub, sizeof kStub);
  w.Text("This program cannot be run in DOS mode.\r\n$");
  w.Zeros(kNeOffset - w.Size());
  // 2. NE header.
  const uint32_t resident = 12 * cc + 124;
  const uint32_t entry = resident + m + 4;
  w.Text("NE");
  w.U8(5);
  w.U8(1);
  w.U16(entry);
  w.U16(2);
  w.U32(0x2C17D3F9);
  w.U16(0x8300);
  w.U16(0);
  w.U16(0);
  w.U16(0);
  w.U32(0);
  w.U32(0);
  w.U16(0);
  w.U16(0);
  w.U16(d + 4);
  w.U16(0x40);
  w.U16(0x40);
  w.U16(resident);
  w.U16(entry);
  w.U16(entry);
  w.U32(12 * cc + m + 258);
  w.U16(0);
  w.U16(4);
  w.U16(0);
  w.U8(2);
  w.U8(0);
  w.U16(0);
  w.U16(0);
  w.U16(0);
  w.U16(0x030A);
  // 3. Resource table.
  const uint32_t faceBytes = static_cast<uint32_t>(face.size());
  w.U16(4);
  w.U16(kTypeFontDir);
  w.U16(1);
  w.U32(0);
  const size_t directoryEntry = w.Size();
  w.U16(0);
  w.U16(((faceBytes + 117) * cc + 17) / 16);
  w.U16(0x0C50);
  w.U16(52 + 12 * cc);
  w.U32(0);
  w.U16(kTypeFont);
  w.U16(cc);
  w.U32(0);
  const size_t fontEntries = w.Size();
  for (uint32_t i = 1; i <= cc; ++i) {
    w.U16(0);
    w.U16(0);
    w.U16(0x1C30);
    w.U16(0x8000 + i);
    w.U32(0);
  }
  w.U16(kTypeEnd);
  w.U16(1);
  w.U32(0);
  const size_t endEntry = w.Size();
  w.U16(0);
  w.U16(1);
  w.U16(0x0C30);
  w.U16(0x8001);
  w.U32(0);
  w.U16(0);
  w.Pascal("FONTDIR");
  // 4. Resident names and the entry table.
  w.Pascal(module);
  w.U16(0);
  w.U8(0);
  w.Zeros(2);
  // 5. Non-resident names.
  w.Pascal(description);
  w.U16(0);
  w.U8(0);
  w.Zeros(2);
  w.Align16();
  // 7. Font directory.
  w.Patch16(directoryEntry, static_cast<uint32_t>(w.Size() / 16));
  w.U16(cc);
  for (size_t i = 0; i < c; ++i) {
    w.U16(static_cast<uint32_t>(i + 1));
    WriteFontHeader(&w, spec, spec.strikes[i], layouts[i], face);
    w.U8(0);
    w.Text(face);
    w.U8(0);
  }
  w.Align16();
  // 8. One font resource per strike.
  for (size_t i = 0; i < c; ++i) {
    if (w.Size() > 0xFFFFF) RaiseFailure(kFailFonTooLarge, 0);
    w.Patch16(fontEntries + 12 * i, static_cast<uint32_t>(w.Size() / 16));
    WriteFontResource(&w, spec, spec.strikes[i], layouts[i], face);
    w.Patch16(fontEntries + 12 * i + 2, (layouts[i].fontSize + 15) / 16);
    w.Align16();
  }
  // 12. The closing block.
  if (w.Size() > 0xFFFFF) RaiseFailure(kFailFonTooLarge, 0);
  w.Patch16(endEntry, static_cast<uint32_t>(w.Size() / 16));
  static const uint8_t kClosing[] = {0x01, 0x00, 0x07, 0x00, 0x01, 0x80, 0x00, 'F',
                                     'O',  'N',  'T',  'D',  'I',  'R',  0x00, 0x00};
  w.Bytes(kClosing, sizeof kClosing);
  return std::move(w.Data());
}

// ---- reading ----

std::string FonEntry::Label() const { return face + " - " + std::to_string(points); }

std::vector<FonEntry> ListFonFonts(std::span<const uint8_t> file) {
  if (file.size() > kFonLargestFile || file.size() < 64) Refuse();
  if (Get16(file, 0) != 0x5A4D) Refuse();
  const uint64_t ne = Get32(file, 60);
  if (ne + 64 > file.size() || Get16(file, ne) != 0x454E) Refuse();
  const uint32_t resources = Get16(file, ne + 36), residentNames = Get16(file, ne + 38);
  if (resources == residentNames) Refuse();
  uint64_t at = ne + resources;
  const uint32_t shift = Get16(file, at);
  if (shift >= 16) Refuse();
  at += 2;
  std::vector<FonEntry> entries;
  for (;;) {
    const uint32_t type = Get16(file, at);
    if (type == 0) break;
    const uint32_t count = Get16(file, at + 2);
    at += 8;
    if (at + uint64_t{count} * 12 > file.size()) Refuse();
    if (type != kTypeFont) {
      at += uint64_t{count} * 12;
      continue;
    }
    for (uint32_t i = 0; i < count; ++i, at += 12) {
      const uint64_t offset = uint64_t{Get16(file, at)} << shift;
      const uint64_t length = uint64_t{Get16(file, at + 2)} << shift;
      if (offset + kFntHeaderSize > file.size()) Refuse();
      FonEntry e;
      e.offset = static_cast<uint32_t>(offset);
      e.length = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(length, kFntHeaderSize), file.size() - offset));
      std::span<const uint8_t> res = file.subspan(e.offset, e.length);
      e.version = static_cast<uint16_t>(Get16(res, 0));
      e.points = static_cast<int32_t>(Get16(res, 68));
      e.face = GetName(res, Get32(res, 105));
      entries.push_back(std::move(e));
    }
    break;  // the first font type only
  }
  if (entries.empty()) Refuse();
  return entries;
}

bool FntGlyph::Ink(int32_t x, int32_t row, int32_t height) const {
  if (x < 0 || x >= width || row < 0 || row >= height) return false;
  const size_t at = static_cast<size_t>(x / 8) * static_cast<size_t>(height) + static_cast<size_t>(row);
  return at < columns.size() && (columns[at] & (0x80 >> (x % 8))) != 0;
}

bool ReadFntFont(std::span<const uint8_t> file, const FonEntry& entry, FntFont* out) {
  if (uint64_t{entry.offset} + entry.length > file.size() || entry.length < kFntHeaderSize) Refuse();
  std::span<const uint8_t> res = file.subspan(entry.offset, entry.length);
  FntFont f;
  f.version = static_cast<int32_t>(Get16(res, 0));
  if (f.version != 0x0200) return false;
  f.points = static_cast<int32_t>(Get16(res, 68));
  f.ascent = static_cast<int32_t>(Get16(res, 74));
  f.internalLeading = static_cast<int32_t>(Get16(res, 76));
  f.italic = res[80] != 0;
  f.weight = static_cast<int32_t>(Get16(res, 83));
  f.charSet = res[85];
  f.pixHeight = static_cast<int32_t>(Get16(res, 88));
  f.first = res[95];
  f.last = res[96];
  if (f.pixHeight < 1 || f.pixHeight > kFntTallest || f.first > f.last) Refuse();
  f.ascent = std::min(f.ascent, f.pixHeight);
  f.face = GetName(res, Get32(res, 105));
  const uint32_t count = static_cast<uint32_t>(f.last - f.first + 1);
  f.glyphs.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t table = kFntHeaderSize + uint64_t{i} * 4;
    FntGlyph& g = f.glyphs[i];
    g.width = static_cast<int32_t>(Get16(res, table));
    const uint64_t bits = Get16(res, table + 2);
    const uint64_t bytes = (uint64_t{static_cast<uint32_t>(g.width)} + 7) / 8 * static_cast<uint64_t>(f.pixHeight);
    if (bits + bytes > res.size()) Refuse();
    g.columns.assign(res.begin() + static_cast<std::ptrdiff_t>(bits),
                     res.begin() + static_cast<std::ptrdiff_t>(bits + bytes));
  }
  *out = std::move(f);
  return true;
}

}  // namespace kip
