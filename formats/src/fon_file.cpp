// Windows bitmap font files: the NE module with FNT 2.00 resources, both
// ways, and the document's strikes as such a file.
#include "kip/formats/fon_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "kip/encodings/encodings.h"
#include "kip/model/bitmap.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/tag_dict.h"
#include "exclusive_temporary.h"

namespace kip {
namespace {

// Turns fonts with glyph bitmaps into the bytes of a Windows .fon module and back, and moves them
// between that form and a document's strikes. FntFont is the meeting point: export goes
// FntFontFromStrike, BuildFonFile, temporary file, rename; import goes ReadFonFileBytes,
// ListFonFonts, ReadFntResource, ImportFntFont. Glyph pixels are held row by row in FntGlyph::rows
// but column by column in the file, so both directions transpose them. Parsing reports trouble
// through a false return and a failure code, while building and document work raise failures.
// Without a document manager, import edits objects directly; with one, it issues commands.
constexpr size_t kNeHeader = 0x80;
// The sum of the fields Header writes in its full form. The directory form stops 5 bytes earlier,
// at 113.
constexpr size_t kFntHeaderSize = 118;
constexpr uint8_t kStub[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
// These 16 bytes fill exactly one 16-byte unit, which is the length of 1 that BuildFonFile gives
// the closing resource entry.
constexpr uint8_t kClosing[] = {0x01, 0x00, 0x07, 0x00, 0x01, 0x80, 0x00, 'F', 'O', 'N', 'T', 'D', 'I', 'R', 0x00, 0x00};

// ---- writing ----

class Bytes {
 public:
  size_t Size() const { return b_.size(); }
  void U8(uint32_t v) { b_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Raw(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b_.insert(b_.end(), c, c + n);
  }
  void Text(const std::string& s) { Raw(s.data(), s.size()); }
  // The length goes into a single byte, so the text must be at most 255 bytes; the callers shorten
  // module names and descriptions first.
  void Pascal(const std::string& s) {
    U8(static_cast<uint32_t>(s.size()));
    Text(s);
  }
  void Zeros(size_t n) { b_.insert(b_.end(), n, 0); }
  // Adds nothing when the size is already a multiple, so calling it twice is harmless.
  void PadTo(size_t multiple) {
    while (b_.size() % multiple) U8(0);
  }
  // Overwrites two bytes that were already written; at + 1 must lie below Size().
  void Patch16(size_t at, uint32_t v) {
    b_[at] = static_cast<uint8_t>(v & 0xFF);
    b_[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  // Moves the storage out, so this is the last use of the buffer.
  std::vector<uint8_t> Take() { return std::move(b_); }

 private:
  std::vector<uint8_t> b_;
};

// Byte columns every glyph cell of a font has: the widest glyph's pixels
// or advance, whichever is wider (so that a reader taking the advance's
// columns never reads into the next cell).
size_t Columns(const FntFont& f) {
  // At least one column, because FontResource gives an absent glyph a width of 8 pixels and those
  // need a byte to read.
  size_t columns = 1;
  for (const FntGlyph& g : f.glyphs) {
    // The row length is not stored with the glyph; it is recovered from the rows' total size. 32
    // bytes at height 16 means 2 bytes a row. Ink can be wider than the advance, hence the maximum
    // of both below.
    const size_t rowBytes = g.present && f.pixHeight ? g.rows.size() / f.pixHeight : 0;
    columns = std::max({columns, rowBytes, (size_t{g.width} + 7) / 8});
  }
  return columns;
}

// Counts both ends: 32 to 255 gives 224. Needs firstChar <= lastChar, since the unsigned
// subtraction would wrap otherwise.
size_t GlyphCount(const FntFont& f) { return size_t{f.lastChar} - f.firstChar + 1; }
// The fixed header plus a 4-byte width and offset pair for each character and for one closing
// sentinel. For 224 characters that is 118 + 4 * 225 = 1018, which is also where the pixels start.
size_t HeaderSize(const FntFont& f) { return kFntHeaderSize + 4 * (GlyphCount(f) + 1); }
// Must agree byte for byte with what FontResource writes: a full cell per character, a one-column
// sentinel cell, the tables, then the face name with its NUL. Header derives the face offset from
// this sum.
size_t FontSize(const FntFont& f) {
  return (GlyphCount(f) * Columns(f) + 1) * f.pixHeight + HeaderSize(f) + f.face.size() + 1;
}

// Writes the font header shared by the font resource and the font directory. The directory form
// ends after the bits pointer, at 113 bytes; the resource form adds the pixel offset and one more
// byte to reach 118.
void Header(Bytes& o, const FntFont& f, bool directory) {
  const size_t size = FontSize(f);
  const size_t columns = Columns(f);
  o.U16(0x0200);
  o.U32(static_cast<uint32_t>(size));
  // Cut or padded to exactly 60 bytes, since the fields after it sit at fixed offsets. A notice of
  // 60 characters therefore has no NUL, which ReadFntResource allows for.
  std::string notice = f.notice.substr(0, 60);
  notice.resize(60, '\0');
  o.Text(notice);
  o.U16(0);  // dfType: raster
  o.U16(f.points);
  o.U16(96);
  o.U16(96);
  o.U16(f.ascent);
  o.U16(f.internalLeading);
  o.U16(0);
  o.U8(f.italic);
  o.U8(0);
  o.U8(0);
  o.U16(f.weight);
  o.U8(f.charSet);
  o.U16(0);  // dfPixWidth: variable pitch cells
  o.U16(f.pixHeight);
  o.U8(f.pitchAndFamily);
  o.U16(f.avgWidth);
  o.U16(f.maxWidth);
  o.U8(f.firstChar);
  o.U8(f.lastChar);
  o.U8(f.defaultChar);
  o.U8(f.breakChar);
  // The bytes in one pixel row across the cells, the sentinel's single column included. Held at
  // 0xFFFF because the field has 16 bits.
  o.U16(static_cast<uint32_t>(std::min<size_t>(GlyphCount(f) * columns + 1, 0xFFFF)));
  o.U32(0);  // dfDevice
  // The face name comes last in the resource, so its offset is the whole size less the name and
  // its NUL.
  o.U32(static_cast<uint32_t>(size - (f.face.size() + 1)));
  o.U32(0);  // dfBitsPointer
  if (directory) return;
  o.U32(static_cast<uint32_t>(HeaderSize(f)));
  o.U8(0);
}

// Writes one complete FNT resource in the order header, width and offset table, pixels, face name.
// The cells share one size, so a glyph's offset follows from its index alone: with 224 characters,
// 1 column and height 16, glyph 2 starts at 1018 + 2 * 16 = 1050.
void FontResource(Bytes& o, const FntFont& f) {
  const size_t columns = Columns(f);
  const size_t cell = columns * f.pixHeight;
  const size_t n = GlyphCount(f);
  // Every offset must fit 16 bits, the sentinel's included.
  if (HeaderSize(f) + n * cell > 0xFFFF) RaiseFailure(kFailFonTooLarge, 0);
  Header(o, f, false);
  for (size_t i = 0; i <= n; ++i) {
    const FntGlyph* g = i < n ? &f.glyphs[i] : nullptr;
    // Absent characters and the sentinel get a blank 8-pixel cell, the same width
    // FntFontFromStrike counts for them in maxWidth.
    o.U16(g && g->present ? g->width : 8);
    o.U16(static_cast<uint32_t>(HeaderSize(f) + i * cell));
  }
  for (size_t i = 0; i <= n; ++i) {
    const FntGlyph* g = i < n && f.glyphs[i].present ? &f.glyphs[i] : nullptr;
    const size_t rowBytes = g && f.pixHeight ? g->rows.size() / f.pixHeight : 0;
    // Transposes from rows to the file's order: a byte column from top to bottom, then the next
    // column. Columns beyond the glyph's own row bytes become zeros, which keeps the cells equal
    // in size.
    for (size_t c = 0; c < (i < n ? columns : 1); ++c)
      for (size_t y = 0; y < f.pixHeight; ++y) o.U8(c < rowBytes ? g->rows[y * rowBytes + c] : 0);
  }
  o.Text(f.face);
  o.U8(0);
}

// Makes a module name of 1 to 8 printable characters from a file name: the part before the first
// dot, cut to 8, with blanks and bytes outside ASCII replaced. "tiny font.fon" becomes "tiny_fon",
// and ".fon" leaves nothing and becomes "FONT".
std::string ModuleName(std::string module) {
  module = module.substr(0, module.find('.'));
  if (module.size() > 8) module.resize(8);
  for (char& c : module)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) c = '_';
  return module.empty() ? std::string("FONT") : module;
}

// ---- reading ----

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  // Compares by subtraction rather than at + n, which could wrap for a large offset taken from a
  // file.
  bool Has(size_t at, size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  uint8_t U8(size_t at) const { return b_[at]; }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(b_[at] | (b_[at + 1] << 8)); }
  uint32_t U32(size_t at) const { return U16(at) | (static_cast<uint32_t>(U16(at + 2)) << 16); }
  size_t Size() const { return b_.size(); }

 private:
  std::span<const uint8_t> b_;
};

// Sets the code if the caller wants one and returns false, so a parser can leave with a single
// return.
bool Fail(int16_t* failure) {
  if (failure) *failure = kFailNoBitmapFonts;
  return false;
}

// The NUL-ended text at `at`, inside [at, end); false without a NUL.
bool CText(const Reader& r, size_t at, size_t end, std::string* out) {
  // Collected apart from the result, so *out keeps its old value when no NUL is found.
  std::string s;
  for (size_t p = at; p < end; ++p) {
    const uint8_t c = r.U8(p);
    if (c == 0) {
      *out = std::move(s);
      return true;
    }
    s.push_back(static_cast<char>(c));
  }
  return false;
}

}  // namespace

// Builds the module's description from the face and the strike sizes. At 96 dpi a pixel is 72 / 96
// = 0.75 point, so "Tiny" with 16 and 20 pixels gives "FONTRES 100,96,96 : Tiny 12, 15 (96 dpi)".
std::string FonDescription(const std::string& face, const std::vector<int>& pixelSizes) {
  std::string d = "FONTRES 100,96,96 : " + face;
  std::string sizes;
  for (int s : pixelSizes) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%3.0f,", s * 0.75);
    sizes += buffer;
  }
  // Each size was added with a comma after it; this drops the last one.
  if (!sizes.empty()) sizes.pop_back();
  d += sizes + " (96 dpi)";
  return d;
}

// Lays the module out front to back: DOS header, NE header, resource table, names, font directory,
// font resources, closing resource. Offsets known only later are written as placeholders and
// patched. Raises for an empty list, for more than 1000 fonts and when the file grows past what
// 16-bit offsets in 16-byte units reach.
std::vector<uint8_t> BuildFonFile(const std::vector<FntFont>& fonts, const std::string& moduleText) {
  if (fonts.empty()) RaiseFailure(kFailNoBitmapFonts, 0);
  const size_t c = fonts.size();
  // This limit also keeps the table offsets patched below within 16 bits: 12 * 1000 + 8 + 258 =
  // 12266 at the largest.
  if (c > 1000) RaiseFailure(kFailFonTooLarge, 0);
  const std::string face = fonts.front().face.substr(0, 200);
  const std::string module = ModuleName(moduleText);
  std::vector<int> sizes;
  for (const FntFont& f : fonts) sizes.push_back(f.points);
  std::string description = FonDescription(face, sizes);
  if (description.size() > 255) description.resize(255);

  Bytes o;
  // DOS header and stub.
  o.Raw("MZ", 2);
  for (uint32_t v : {0u, 1u, 0u, 4u, 0u, 0xFFFFu, 0u, 0xB8u, 0u, 0u, 0u, 0x40u, 0u}) o.U16(v);
  // Fills up to 0x3C, where the DOS header holds the file offset of the NE header. ListFonFonts
  // follows that same field.
  o.Zeros(0x3C - o.Size());
  o.U32(kNeHeader);
  o.Raw(kStub, sizeof kStub);
  o.Text("This program cannot be run in DOS mode.\r\n$");
  // Stub and message take 14 + 42 bytes from 0x40, leaving 8 to fill. A longer message would make
  // this subtraction wrap, since the sizes are unsigned.
  o.Zeros(kNeHeader - o.Size());
  // NE header.
  o.Raw("NE", 2);
  o.U8(5);
  o.U8(1);
  o.U16(0x49);  // entry table (patched)
  o.U16(2);
  o.U32(0x2C17D3F9);
  o.U16(0x8300);
  for (int i = 0; i < 3; ++i) o.U16(0);  // data segment, heap, stack
  o.U32(0);                              // CS:IP
  o.U32(0);                              // SS:SP
  o.U16(0);                              // segments
  o.U16(0);                              // module references
  o.U16(0x83);                           // non-resident table length (patched)
  o.U16(0x40);                           // segment table
  o.U16(0x40);                           // resource table
  o.U16(0);                              // resident names (patched)
  o.U16(0x49);                           // module references (patched)
  o.U16(0x49);                           // imported names (patched)
  o.U32(0);                              // non-resident table, file offset (patched)
  o.U16(0);                              // movable entries
  o.U16(0);                              // alignment shift (patched)
  o.U16(0);                              // resource segments
  o.U8(2);                               // Windows
  o.U8(0);
  o.U16(0);
  o.U16(0);
  o.U16(0);
  o.U16(0x030A);
  // Resource table.
  o.U16(4);
  o.U16(0x8007);
  o.U16(1);
  o.U32(0);
  // Remembered because the directory's position depends on the names, which are written after this
  // table.
  const size_t directoryEntry = o.Size();
  o.U16(0);
  // The directory's length in units, rounded up: 2 bytes of count, then 117 bytes plus the face
  // name per font. Two fonts named "Tiny" take 2 + 2 * 121 = 244 bytes, and (242 + 17) / 16 = 16
  // units.
  o.U16(static_cast<uint32_t>(((face.size() + 117) * c + 17) / 16));
  o.U16(0x0C50);
  // The distance from the start of the resource table to the "FONTDIR" name written after it: 2
  // for the shift, 20 each for the first and last groups, 8 + 12 * c for the fonts and 2 for the
  // end mark.
  o.U16(static_cast<uint32_t>(52 + 12 * c));
  o.U16(0);
  o.U16(0);
  o.U16(0x8008);
  o.U16(static_cast<uint32_t>(c));
  o.U32(0);
  const size_t fontEntries = o.Size();
  for (size_t i = 0; i < c; ++i) {
    o.U16(0);
    o.U16(0);
    o.U16(0x1C30);
    // The high bit marks a number instead of a name offset. Fonts are numbered from 1, matching
    // the ordinals in the font directory.
    o.U16(static_cast<uint32_t>(0x8001 + i));
    o.U16(0);
    o.U16(0);
  }
  o.U16(0x8010);
  o.U16(1);
  o.U32(0);
  const size_t closingEntry = o.Size();
  o.U16(0);
  o.U16(1);
  o.U16(0x0C30);
  o.U16(0x8001);
  o.U16(0);
  o.U16(0);
  o.U16(0);
  o.Pascal("FONTDIR");
  // Resident names and the entry table.
  o.Pascal(module);
  o.U16(0);
  o.U8(0);
  o.U16(0);
  // Non-resident names.
  o.Pascal(description);
  o.U16(0);
  o.U8(0);
  o.U16(0);
  o.PadTo(16);
  const size_t m = module.size();
  // The patches from here use absolute file positions, so NE header fields appear as 0x80 plus
  // their offset. Adding or resizing anything before the font directory changes these sums.
  o.Patch16(2, static_cast<uint32_t>((m + 1) + description.size() + 202));
  o.Patch16(0xA0, static_cast<uint32_t>(description.size() + 4));
  // This offset counts from the start of the file, while those for the resident names and entry
  // table count from the NE header.
  o.Patch16(0xAC, static_cast<uint32_t>(12 * c + m + 258));
  // The 64-byte NE header, then the resource table of 52 + 12 * c bytes and the 8 bytes of the
  // "FONTDIR" string.
  o.Patch16(0xA6, static_cast<uint32_t>(12 * c + 124));
  // The entry table follows the resident names, which take the module name, its length byte and 3
  // zero bytes. The module reference and imported name tables are empty and share its offset.
  for (size_t at : {size_t{0x84}, size_t{0xA8}, size_t{0xAA}}) o.Patch16(at, static_cast<uint32_t>(12 * c + 124 + m + 4));
  o.Patch16(0xB2, 4);
  // Font directory.
  o.Patch16(directoryEntry, static_cast<uint32_t>(o.Size() / 16));
  o.U16(static_cast<uint32_t>(c));
  for (size_t i = 0; i < c; ++i) {
    o.U16(static_cast<uint32_t>(i + 1));
    Header(o, fonts[i], true);
    o.U8(0);
    o.Text(fonts[i].face);
    o.U8(0);
  }
  o.PadTo(16);
  // Font resources.
  for (size_t i = 0; i < c; ++i) {
    const size_t start = o.Size();
    // The largest start that still fits the entry: 0xFFFFF / 16 = 0xFFFF.
    if (start > 0xFFFFF) RaiseFailure(kFailFonTooLarge, 0);
    FontResource(o, fonts[i]);
    // Taken before the padding; the entry below rounds it up to whole units.
    const size_t length = o.Size() - start;
    o.PadTo(16);
    o.Patch16(fontEntries + 12 * i, static_cast<uint32_t>(start / 16));
    o.Patch16(fontEntries + 12 * i + 2, static_cast<uint32_t>((length + 15) / 16));
  }
  if (o.Size() > 0xFFFFF) RaiseFailure(kFailFonTooLarge, 0);
  o.Patch16(closingEntry, static_cast<uint32_t>(o.Size() / 16));
  o.Raw(kClosing, sizeof kClosing);
  return o.Take();
}

// Finds the font resources of an NE module by walking from the DOS header to the NE header and its
// resource table. Only the first group of fonts is listed. Whenever it returns false the list is
// empty, since failures inside the walk come before anything is added.
bool ListFonFonts(std::span<const uint8_t> file, std::vector<FonEntry>* entries, int16_t* failure) {
  entries->clear();
  if (file.size() > kFonMaxFileSize) return Fail(failure);
  const Reader r(file);
  if (!r.Has(0, 64) || r.U16(0) != 0x5A4D) return Fail(failure);
  const size_t ne = r.U32(60);
  if (!r.Has(ne, 64) || r.U16(ne) != 0x454E) return Fail(failure);
  const size_t resources = ne + r.U16(ne + 36);
  // With no resource table, its offset equals that of the resident names that would follow it.
  if (r.U16(ne + 36) == r.U16(ne + 38) || !r.Has(resources, 2)) return Fail(failure);
  const unsigned shift = r.U16(resources);
  // Bounds the shifts below: a 16-bit value moved by at most 15 still fits size_t.
  if (shift >= 16) return Fail(failure);
  size_t at = resources + 2;
  // Every type entry and name entry inside the file; at most as many as
  // fit in it, so the walk ends.
  while (r.Has(at, 2) && r.U16(at) != 0) {
    if (!r.Has(at, 8)) return Fail(failure);
    const uint16_t type = r.U16(at), count = r.U16(at + 2);
    at += 8;
    if (!r.Has(at, size_t{count} * 12)) return Fail(failure);
    if (type == 0x8008) {
      for (uint16_t i = 0; i < count; ++i, at += 12) {
        const size_t offset = size_t{r.U16(at)} << shift;
        size_t length = size_t{r.U16(at + 2)} << shift;
        // An entry whose fixed header is not wholly in the file is skipped, and the others are
        // still listed.
        if (!r.Has(offset, kFntHeaderSize)) continue;
        // A length running past the end of the file is cut to what is there, so the face name
        // search stays inside the bytes.
        length = std::min(length, r.Size() - offset);
        FonEntry e;
        e.offset = static_cast<uint32_t>(offset);
        e.length = static_cast<uint32_t>(length);
        e.version = r.U16(offset);
        std::string face;
        const size_t faceAt = r.U32(offset + 105);
        // An unreadable face name does not hide the font here; it is listed as "?".
        // ReadFntResource is stricter and rejects it.
        if (faceAt >= length || !CText(r, offset + faceAt, offset + length, &face)) face = "?";
        e.label = face + " - " + std::to_string(r.U16(offset + 68));
        entries->push_back(std::move(e));
      }
      break;
    }
    at += size_t{count} * 12;
  }
  if (entries->empty()) return Fail(failure);
  return true;
}

// Decodes one listed resource into an FntFont. The entry is checked against the file again, then
// the offsets are taken within the resource's own bytes, so a glyph cannot reach into a
// neighbouring resource. *out is assigned only on success.
bool ReadFntResource(std::span<const uint8_t> file, const FonEntry& entry, FntFont* out, int16_t* failure) {
  const Reader all(file);
  if (!all.Has(entry.offset, entry.length) || entry.length < kFntHeaderSize) return Fail(failure);
  const Reader r(file.subspan(entry.offset, entry.length));
  if (r.U16(0) != 0x0200) return Fail(failure);
  FntFont f;
  f.points = r.U16(68);
  f.ascent = r.U16(74);
  f.internalLeading = r.U16(76);
  f.italic = r.U8(80);
  f.weight = r.U16(83);
  f.charSet = r.U8(85);
  f.pixHeight = r.U16(88);
  f.pitchAndFamily = r.U8(90);
  f.avgWidth = r.U16(91);
  f.maxWidth = r.U16(93);
  f.firstChar = r.U8(95);
  f.lastChar = r.U8(96);
  f.defaultChar = r.U8(97);
  f.breakChar = r.U8(98);
  // A height beyond what any screen strike has is junk, as is none.
  if (f.pixHeight == 0 || f.pixHeight > 1024 || f.firstChar > f.lastChar) return Fail(failure);
  const size_t faceAt = r.U32(105);
  if (faceAt >= r.Size() || !CText(r, faceAt, r.Size(), &f.face)) return Fail(failure);
  // Cut at the first NUL if there is one; a notice filling the 60 bytes is taken whole.
  std::string notice(reinterpret_cast<const char*>(file.data() + entry.offset + 6), 60);
  f.notice = notice.substr(0, notice.find('\0'));
  const size_t n = GlyphCount(f);
  // Asks for the n real entries and not the sentinel, whose values are not used.
  if (!r.Has(kFntHeaderSize, 4 * n)) return Fail(failure);
  for (size_t i = 0; i < n; ++i) {
    const uint16_t width = r.U16(kFntHeaderSize + 4 * i);
    const size_t offset = r.U16(kFntHeaderSize + 4 * i + 2);
    FntGlyph g;
    g.present = true;
    g.width = width;
    // Each glyph's own width decides its columns, whatever the cell size. A width of 0 gives no
    // rows and passes the range check below with length 0.
    const size_t columns = (size_t{width} + 7) / 8;
    if (!r.Has(offset, columns * f.pixHeight)) return Fail(failure);
    g.rows.assign(columns * f.pixHeight, 0);
    // The inverse of the transposition in FontResource. At height 16 and 2 columns, file byte 1 *
    // 16 + 3 = 19 is column 1 of row 3 and goes to rows[3 * 2 + 1] = rows[7].
    for (size_t c = 0; c < columns; ++c)
      for (size_t y = 0; y < f.pixHeight; ++y) g.rows[y * columns + c] = r.U8(offset + c * f.pixHeight + y);
    f.glyphs.push_back(std::move(g));
  }
  *out = std::move(f);
  return true;
}

// ---- documents ----

FntFont FntFontFromStrike(Obj font, int32_t size) {
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  Obj strike = doc ? KipDocGetBMFont(doc, tag::bitmapFonts, size, false, 2) : nullptr;
  if (!strike) RaiseFailure(kFailNoBitmapFonts, 0);
  FntFont f;
  char name[261] = {0};
  if (!TagDictGetStrN(font, tag::FamilyName, name, sizeof name)) std::strcpy(name, "Untitled");
  f.face = name;
  char notice[256] = {0};
  if (TagDictGetStrN(font, tag::Notice, notice, sizeof notice)) f.notice = notice;
  // Each part is held to 15 bits, so the sum stored in pixHeight fits its 16 bits.
  const int32_t ascent = std::clamp(TagDictGetLong(strike, tag::maxAscent), 0, 0x7FFF);
  const int32_t descent = std::clamp(TagDictGetLong(strike, tag::maxDescent), 0, 0x7FFF);
  if (ascent + descent <= 0 || ascent + descent > 0xFFFF) RaiseFailure(kFailFonTooLarge, 0);
  f.points = static_cast<uint16_t>(size);
  f.ascent = static_cast<uint16_t>(ascent);
  f.internalLeading = static_cast<uint16_t>(std::clamp(TagDictGetLong(strike, tag::leading), 0, 0xFFFF));
  f.pixHeight = static_cast<uint16_t>(ascent + descent);
  f.italic = TagDictGetMReal(font, tag::ItalicAngle) != 0 ? 1 : 0;
  const int32_t weight = TagDictGetLong(font, tag::Weight);
  f.weight = static_cast<uint16_t>(weight >= 100 && weight <= 1000 ? weight : 400);
  Obj encoding = TagDictGet(font, tag::Encoding);
  const bool windows = encoding && EncodingMatches(encoding, EncIdWindows());
  // These are the Windows character set numbers for ANSI (0) and symbol (2) fonts.
  f.charSet = windows ? 0 : 2;
  // The family goes in the high four bits, and the low bit is set for variable pitch. PCFamily 2
  // in a proportional font gives 0x21.
  f.pitchAndFamily =
      static_cast<uint8_t>(((TagDictGetLong(font, tag::PCFamily) & 0xF) << 4) | (FontIsMonospaced(font) ? 0 : 1));

  // Windows code -> the strike's character, from the smallest code up.
  Obj chars = TagDictGet(strike, tag::chars);
  std::vector<Obj> byCode(256, nullptr);
  for (int32_t i = 32; i <= 255; ++i) {
    if (!chars || !ObjectIsKindOf(chars, kClass_LODict) || !LODictKnown(chars, i)) continue;
    // Under the Windows encoding the strike's code is mapped to the Windows one; otherwise it is
    // used as it stands.
    const int32_t a = windows ? FontMapCode(font, i, EncIdWindows()) : i;
    // If two characters map to one code, the one with the lower strike code keeps it.
    if (a < 32 || a > 255 || byCode[static_cast<size_t>(a)]) continue;
    byCode[static_cast<size_t>(a)] = LODictGet(chars, i);
  }
  int first = 32;
  while (first < 255 && !byCode[static_cast<size_t>(first)]) ++first;
  f.firstChar = static_cast<uint8_t>(first);
  f.lastChar = 255;
  // The default and break characters relative to the first, kept inside
  // the font when it starts above them.
  f.defaultChar = static_cast<uint8_t>(first <= 128 ? 128 - first : 0);
  f.breakChar = static_cast<uint8_t>(first <= 32 ? 32 - first : 0);
  const int32_t bottom = -descent;
  for (int code = first; code <= 255; ++code) {
    FntGlyph g;
    Obj ch = byCode[static_cast<size_t>(code)];
    if (ch) {
      g.present = true;
      g.width = static_cast<uint16_t>(std::clamp<int32_t>(FixedRound(TagDictGetMReal(ch, tag::width)), 0, 0xFFFF));
      Obj bits = TagDictGet(ch, tag::bits);
      FixRect b = kFixRectEmpty;
      if (bits && ObjectIsKindOf(bits, kClass_Bitmap) && !IsBMEmpty(bits)) BMGetBBox(bits, &b, false, true);
      if (b.left <= b.right && b.bottom <= b.top) {
        // Whole pixels, inclusive; a glyph starting left of its origin is
        // moved right so that its leftmost pixel lies in column 0.
        const int32_t left = std::min<int32_t>(FixedRound(b.left), 0);
        const int32_t right = FixedRound(b.right);
        const int32_t w = std::max(right - left + 1, 1);
        const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
        g.rows.assign(rowBytes * f.pixHeight, 0);
        for (int32_t row = 0; row < f.pixHeight; ++row) {
          // Rows run downward while y runs upward. With ascent 12 and descent 4, row 0 is y = 11
          // and row 15 is y = -4.
          const int32_t y = ascent - 1 - row;
          if (y < bottom) break;
          BMTestRow(bits, left, y, w, g.rows.data() + static_cast<size_t>(row) * rowBytes);
        }
      }
    }
    f.maxWidth = std::max<uint16_t>(f.maxWidth, g.present ? g.width : 8);
    f.glyphs.push_back(std::move(g));
  }
  // Code 88 is the letter X, whose width stands for the average. If the font starts above it the
  // average is 0; if it is merely absent, 8.
  const FntGlyph* x = first <= 88 ? &f.glyphs[static_cast<size_t>(88 - first)] : nullptr;
  f.avgWidth = static_cast<uint16_t>(first > 88 ? 0 : (x->present ? x->width : 8));
  return f;
}

// Every strike is converted and the whole module built in memory before the disk is touched, so a
// missing size raises without leaving a file. The module name comes from the part of the path
// after the last slash.
void WriteFonFile(Obj font, const std::vector<int16_t>& sizes, const std::string& path) {
  std::vector<FntFont> fonts;
  for (int16_t s : sizes) fonts.push_back(FntFontFromStrike(font, s));
  const size_t slash = path.find_last_of('/');
  const std::vector<uint8_t> bytes = BuildFonFile(fonts, path.substr(slash == std::string::npos ? 0 : slash + 1));
  // Beside the target, then renamed over it: an earlier file stays until
  // the new one is complete.
  const std::string temp = WriteExclusiveTemporary(path, bytes.data(), bytes.size());
  // A failed rename removes the temporary file before raising, so none is left beside the target.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    RaiseFailure(-202, 0);
  }
}

// ---- import ----

namespace {

// The glyph's pixels as a one-bit bitmap of class cls whose pixel (x, y)
// is the glyph's column x, row ascent - 1 - y; null for no ink.  The ink's
// box is found in the rows first, so the bitmap is made at its final size
// and each row's ink is painted at once.
Obj GlyphBitmap(ClassIndex cls, const FntFont& f, const FntGlyph& g, int32_t originY) {
  const int32_t w = g.width, h = f.pixHeight;
  const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
  // Null is returned here, for zero width or too few row bytes. A blank glyph of positive width
  // goes on and yields a bitmap made without bounds.
  if (w == 0 || g.rows.size() < rowBytes * h) return nullptr;
  // The glyph's whole cell must make a bitmap, as it must for pixels set
  // one by one.
  const FixRect cell{0, FixedFromInt(originY), FixedFromInt(w - 1), FixedFromInt(originY + h - 1)};
  BitmapLayout layout;
  if (!BitmapLayoutFor(cell, &layout)) RaiseFailure(kFailNoMemory, 0);
  auto row = [&](int32_t r) { return g.rows.data() + static_cast<size_t>(r) * rowBytes; };
  // A row's bytes with the pad bits after column w - 1 left out (the file
  // may set them): its ink is read a byte at a time.
  const uint8_t lastMask = w % 8 == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(0xFF << (8 - w % 8));
  auto byteAt = [&](const uint8_t* bits, size_t b) {
    return b + 1 == rowBytes ? static_cast<uint8_t>(bits[b] & lastMask) : bits[b];
  };
  int32_t firstRow = -1, lastRow = -1, left = w, right = -1;
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* bits = row(r);
    size_t first = 0;
    while (first < rowBytes && byteAt(bits, first) == 0) ++first;
    if (first == rowBytes) continue;
    // The search from the right needs no lower bound, as the row is known to have ink.
    size_t lastByte = rowBytes - 1;
    while (byteAt(bits, lastByte) == 0) --lastByte;
    // If byte 1 is 0x30 and is both the first and last byte with ink, it has 2 leading and 4
    // trailing zeros, so the ink spans columns 8 + 2 = 10 to 8 + 7 - 4 = 11.
    const int32_t x = static_cast<int32_t>(first * 8) + std::countl_zero(byteAt(bits, first));
    const int32_t last = static_cast<int32_t>(lastByte * 8) + 7 - std::countr_zero(byteAt(bits, lastByte));
    if (firstRow < 0) firstRow = r;
    lastRow = r;
    left = std::min(left, x);
    right = std::max(right, last);
  }
  // No ink: a bitmap with empty storage, as trimming the blank glyph leaves it.
  const FixRect bounds = firstRow < 0 ? kFixRectEmpty
                                      : FixRect{FixedFromInt(left), FixedFromInt(originY + h - 1 - lastRow),
                                                FixedFromInt(right), FixedFromInt(originY + h - 1 - firstRow)};
  // The retained reference passes to the caller, who must release it.
  Obj bits = ObjectRetain(Send<sel::NewBitmap_t>(cls, firstRow < 0 ? nullptr : &bounds));
  const CaughtFailure failed = CatchFailure([&] {
    if (firstRow >= 0)
      BMPaintRows(bits, 0, originY + h - 1 - firstRow, lastRow - firstRow + 1, w, row(firstRow), rowBytes,
                  kBitmapModeInk);
  });
  if (failed.failed) {
    ObjectRelease(bits);
    RaiseFailure(failed.code, failed.value);
  }
  return bits;
}

// Performs a finished command on one glyph and takes the command over: the caller must not free it
// afterwards, even on failure. Without a manager it is freed unperformed.
void PerformOn(Obj manager, Obj command, Obj glyph) {
  if (!manager) {
    Send<sel::Free_t>(command);
    return;
  }
  // Holds the command through the calls below; the matching release runs whether or not they fail.
  ObjectRetain(command);
  const CaughtFailure f = CatchFailure([&] {
    Send<sel::DMAttachCharBB_t>(manager, glyph);
    Send<sel::DMCharBBsPush_t>(manager, glyph);
    // Caught separately so that the pop and detach undo the push and attach in reverse order
    // before the failure is raised again.
    const CaughtFailure inner = CatchFailure([&] { Send<sel::DMPerformCommand_t>(manager, command); });
    Send<sel::DMCharBBsPop_t>(manager, glyph);
    Send<sel::DMDetachCharBB_t>(manager, glyph);
    if (inner.failed) RaiseFailure(inner.code, inner.value);
  });
  ObjectRelease(command);
  if (f.failed) RaiseFailure(f.code, f.value);
}

}  // namespace

// Loads the whole file, refusing one whose size cannot be told or exceeds kFonMaxFileSize. An
// empty file counts as read; ListFonFonts then rejects it for lack of a header.
bool ReadFonFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<size_t>(size) > kFonMaxFileSize) return false;
  in.seekg(0);
  // One read of the whole file into storage sized for it.
  bytes->resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes->data()), size);
  // Keeps only the bytes that really arrived, in case the read came up short.
  bytes->resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return true;
}

// Puts a font's glyphs into the document as a strike, as background templates, or both, depending
// on the options. Glyphs are handled one by one, so a failure midway leaves the earlier ones in
// place.
void ImportFntFont(Obj doc, const FntFont& f, int options) {
  Obj font = doc ? TagDictGet(doc, tag::font) : nullptr;
  if (!font || f.pixHeight == 0 || f.glyphs.size() != GlyphCount(f)) RaiseFailure(kFailNoBitmapFonts, 0);
  Obj manager = KipDocDM(doc);
  const bool overwrite = options & kFonImportOverwrite;
  Obj strike = nullptr;
  if (options & kFonImportStrike) {
    // The strike size is the font's points value, raised to 1 if it is 0.
    strike = KipDocGetBMFont(doc, tag::bitmapFonts, std::max<int32_t>(f.points, 1), true, 2);
    if (!strike) RaiseFailure(kFailNoBitmapFonts, 0);
    TagDictPutLong(strike, tag::leading, 0, f.internalLeading);
    TagDictPutLong(strike, tag::ascent, 0, f.ascent);
    TagDictPutLong(strike, tag::descent, 0, f.pixHeight - f.ascent);
  }
  Obj background = (options & kFonImportTemplate) ? TagDictGet(doc, tag::background) : nullptr;
  // The template's scale: the pixel height spans one em.
  const Fixed em = TagDictGetMReal(font, tag::em);
  // One pixel in font units: with an em of 1000 and height 16, d is 62.5. A missing or negative em
  // counts as 1000.
  const Fixed d = FixedDiv(em > 0 ? em : FixedFromInt(1000), FixedFromInt(f.pixHeight));
  // The y of the cell's bottom pixel row, zero or negative when the ascent is within the height:
  // ascent 12 at height 16 gives -4.
  const int32_t originY = static_cast<int32_t>(f.ascent) - f.pixHeight;
  for (size_t i = 0; i < f.glyphs.size(); ++i) {
    const FntGlyph& g = f.glyphs[i];
    const int32_t code = f.firstChar + static_cast<int32_t>(i);
    if (!g.present) continue;
    const bool space = code == 32 || code == 202;
    // Characters of zero width are passed over, except for the two space codes, which still get
    // their width recorded.
    if (strike && (g.width > 0 || space)) {
      Obj made = nullptr;
      if (!manager && !FontGetChar(strike, code, nullptr, 0)) {
        // A new character without a manager is made with its image in one
        // piece; a blank glyph (no image) or a font of another character
        // class takes the path below.
        Obj bits = GlyphBitmap(kClass_VNBitmap, f, g, originY);
        if (bits) {
          const CaughtFailure failed =
              CatchFailure([&] { made = FontMakeCharWithImage(strike, code, bits, FixedFromInt(g.width)); });
          ObjectRelease(bits);
          if (failed.failed) RaiseFailure(failed.code, failed.value);
        }
      }
      Obj c = made ? nullptr : FontGetChar(strike, code, nullptr, 1);
      Obj old = c ? TagDictGet(c, tag::bits) : nullptr;
      // Without overwrite, a character that already has ink keeps both its pixels and its width;
      // an empty one is filled.
      const bool keep = !overwrite && old && ObjectIsKindOf(old, kClass_Bitmap) && !IsBMEmpty(old);
      if (c && !keep && !manager) {
        // A document without a manager (no window, no history) takes the
        // pixels directly.
        Obj bits = GlyphBitmap(kClass_VNBitmap, f, g, originY);
        if (bits) {
          TagDictPutObj(c, tag::bits, 0, bits);
          ObjectRelease(bits);
        } else {
          TagDictRemove(c, tag::bits);
        }
        TagDictPutMReal(c, tag::width, 0, FixedFromInt(g.width));
      } else if (c && !keep) {
        // Pixels and width go into one command, so they are performed as one step.
        Obj bits = GlyphBitmap(kClass_VNBitmap, f, g, originY);
        Obj cmd = NewCommand(kClass_TDictCmd, manager, kCmdImportBitmaps);
        const CaughtFailure built = CatchFailure([&] {
          if (bits) Send<sel::TDCPutObj_t>(cmd, c, tag::bits, kTagTypeObj, bits);
          else Send<sel::TDCRemove_t>(cmd, c, tag::bits);
          Send<sel::TDCPutMReal_t>(cmd, c, tag::width, kTagTypeMReal, FixedFromInt(g.width));
          Send<sel::TDCDictChanged_t>(cmd, c, tag::bits);
        });
        if (bits) ObjectRelease(bits);
        if (built.failed) {
          // A command that failed while being built was not handed to PerformOn, so it is freed
          // here.
          Send<sel::Free_t>(cmd);
          RaiseFailure(built.code, built.value);
        }
        PerformOn(manager, cmd, c);
      }
    }
    if (background && g.width > 0) {
      // Made with its bottom row at y = 0, because the matrix below supplies the vertical shift.
      Obj bits = GlyphBitmap(kClass_Bitmap, f, g, 0);
      if (!bits) continue;
      Obj c = BGGetChar(background, code, font);
      if (!manager) {
        const CaughtFailure direct = CatchFailure([&] {
          BMPack(bits);
          Matrix m;
          MatrixSetScale(&m, d, d);
          // Moves the scaled image down to its place under the baseline: 62.5 * -4 = -250 units in
          // the example above.
          m.setFx(5, FixedMul(d, FixedFromInt(originY)));
          MatrixSetFlags(&m, true);
          BMSetMatrix(bits, m);
          Obj old = TagDictGet(c, tag::bits);
          // Without overwrite the image joins an existing list, so importing several sizes adds
          // up; otherwise a new list replaces it.
          if (overwrite || !old || !ObjectIsKindOf(old, kClass_MList)) {
            Obj list = Send<sel::NewMList_t>(kClass_MListExt);
            MListSetClass(list, kClass_Bitmap);
            TagDictPutObj(c, tag::bits, kTagPutAdopt, list);
            old = list;
          }
          MListInsLast(old, bits);
        });
        ObjectRelease(bits);
        if (direct.failed) RaiseFailure(direct.code, direct.value);
        continue;
      }
      // Declared outside the guarded block so that the failure path can free a command that was
      // already made.
      Obj cmd = nullptr;
      const CaughtFailure built = CatchFailure([&] {
        BMPack(bits);
        Matrix m;
        MatrixSetScale(&m, d, d);
        m.setFx(5, FixedMul(d, FixedFromInt(originY)));
        MatrixSetFlags(&m, true);
        BMSetMatrix(bits, m);
        Obj old = c ? TagDictGet(c, tag::bits) : nullptr;
        Obj list = nullptr;
        if (!overwrite && old && ObjectIsKindOf(old, kClass_MList)) {
          // A clone is extended rather than the list in use, so the character is unchanged until
          // the command is performed.
          list = ObjectRetain(Send<sel::Clone_t>(old));
        } else {
          list = ObjectRetain(Send<sel::NewMList_t>(kClass_MListExt));
          MListSetClass(list, kClass_Bitmap);
        }
        const CaughtFailure inner = CatchFailure([&] {
          MListInsLast(list, bits);
          cmd = NewCommand(kClass_TDictCmd, manager, kCmdImportBitmaps);
          Send<sel::TDCPutObj_t>(cmd, c, tag::bits, kTagTypeObj, list);
          Send<sel::TDCDictChanged_t>(cmd, c, tag::bits);
        });
        ObjectRelease(list);
        if (inner.failed) RaiseFailure(inner.code, inner.value);
      });
      ObjectRelease(bits);
      if (built.failed) {
        if (cmd) Send<sel::Free_t>(cmd);
        RaiseFailure(built.code, built.value);
      }
      PerformOn(manager, cmd, c);
    }
  }
  // Done once, after the glyph loop, when the strike has its final characters.
  if (strike) StrikeUpdateMetrics(strike, font);
}

// Imports the fonts of a file as strikes, overwriting existing pixels and leaving templates alone.
// Resources that cannot be decoded are skipped. A failure during import returns false at once,
// though strikes already imported stay. True means at least one was imported.
bool ImportFonBitmapsInto(Obj doc, const std::string& path) {
  std::vector<uint8_t> bytes;
  std::vector<FonEntry> entries;
  int16_t failure = 0;
  if (!ReadFonFileBytes(path, &bytes) || !ListFonFonts(bytes, &entries, &failure)) return false;
  bool any = false;
  for (const FonEntry& e : entries) {
    FntFont f;
    if (!ReadFntResource(bytes, e, &f, &failure)) continue;
    const CaughtFailure caught = CatchFailure([&] { ImportFntFont(doc, f, kFonImportOverwrite | kFonImportStrike); });
    if (caught.failed) return false;
    any = true;
  }
  return any;
}

}  // namespace kip
