// 'OS/2' and 'post' through the engine's table classes.
#include <cstring>

#include "engine_codec.h"
#include "kip/engine/truetype/os2.h"
#include "kip/engine/truetype/post.h"
#include "kip/otf/open_type_font.h"
#include "kip/otf/os2_table.h"
#include "kip/otf/post_table.h"

namespace otf {
namespace {

// The code page a feature file names for a code-page range bit; 0 for the
// bits without one (29 Macintosh, 30 OEM, 31 symbol, the reserved ones).
int CodePageOfBit(int bit) {
  // The index is the bit number: bit 0 is 1252, bit 16 is 874, bit 17 is 932 and bit 21 is 1361.
  static constexpr int kLow[22] = {1252, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 0, 0,
                                   0,    0,    0,    0,    0,    874,  932,  936,  949,  950, 1361};
  // Starts at bit 48, so bit 48 gives 869 and bit 63, at index 15, gives 437.
  static constexpr int kHigh[16] = {869, 866, 865, 864, 863, 862, 861, 860, 857, 855, 852, 775, 737, 708, 850, 437};
  if (bit >= 0 && bit < 22) return kLow[bit];
  if (bit >= 48 && bit < 64) return kHigh[bit - 48];
  // Bits 22 to 47 end here, and so does a number outside 0 to 63. WriteFeatureText leaves out a
  // bit that gives 0.
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// OS/2

OS2Table::OS2Table() : FontTable(TagOf("OS/2")), table_(std::make_unique<eng::OS2TABLE>(nullptr, 0, 0, 0)) {
  eng::OS2TABLE& f = *table_;
  // A table built from nothing starts as version 4 with the normal width class; the other fields
  // keep what the engine's constructor gives them.
  f.version = 4;
  f.usWidthClass = 5;
}

// Defined here because unique_ptr needs the complete eng::OS2TABLE to delete it, and os2.h is
// included in this place.
OS2Table::~OS2Table() = default;

bool OS2Table::Read(IOStream& stream) {
  std::vector<uint8_t> bytes;
  if (!FontTable::Read(stream) || !ReadBody(stream, &bytes)) return false;
  // Decoded into a fresh object that replaces table_ only on success, so a damaged table leaves
  // the earlier values whole.
  auto decoded = std::make_unique<eng::OS2TABLE>(nullptr, 0, 0, 0);
  if (EngineRead(bytes, decoded.get()) != eng::kTTNoError) return false;
  table_ = std::move(decoded);
  return true;
}

bool OS2Table::Write(IOStream& stream) {
  std::vector<uint8_t> bytes;
  // The engine lays out the whole table from the fields, so whatever the setters changed since
  // Read goes out here.
  if (!EngineEncode(*table_, &bytes)) return false;
  return WriteBody(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool OS2Table::WriteFeatureText(IOStream& stream) {
  const eng::OS2TABLE& f = *table_;
  stream.Printf("table OS/2 {\n");
  stream.Printf("\tFSType %u;\n", unsigned{f.fsType});
  stream.Printf("\tPanose");
  for (uint8_t p : f.panose) stream.Printf(" %u", unsigned{p});
  stream.Printf(";\n");
  // The bits set, as feature-file bit numbers and code-page numbers.
  bool any = false;
  // The 128 bits lie in four 32-bit words, lowest bit first: bit 37 is bit 5 of word 1.
  for (int bit = 0; bit < 128; ++bit)
    if ((f.ulUnicodeRange[bit / 32] >> (bit % 32)) & 1u) {
      // The first bit found prints the keyword and the later ones only their number. Bits 0 and 1
      // give "UnicodeRange 0 1;", and with no bit set the line is left out, semicolon included.
      stream.Printf(any ? " %d" : "\tUnicodeRange %d", bit);
      any = true;
    }
  if (any) stream.Printf(";\n");
  // Reset for the second list, which would otherwise start without its keyword.
  any = false;
  for (int bit = 0; bit < 64; ++bit)
    if ((f.ulCodePageRange[bit / 32] >> (bit % 32)) & 1u) {
      const int page = CodePageOfBit(bit);
      // Skipped before any is set, so a font with only bit 31 set prints no CodePageRange line at
      // all.
      if (page == 0) continue;
      stream.Printf(any ? " %d" : "\tCodePageRange %d", page);
      any = true;
    }
  if (any) stream.Printf(";\n");
  stream.Printf("\tTypoAscender %d;\n", int{f.sTypoAscender});
  stream.Printf("\tTypoDescender %d;\n", int{f.sTypoDescender});
  stream.Printf("\tTypoLineGap %d;\n", int{f.sTypoLineGap});
  stream.Printf("\twinAscent %u;\n", unsigned{f.usWinAscent});
  stream.Printf("\twinDescent %u;\n", unsigned{f.usWinDescent});
  stream.Printf("\tXHeight %d;\n", int{f.sxHeight});
  stream.Printf("\tCapHeight %d;\n", int{f.sCapHeight});
  stream.Printf("\tWeightClass %u;\n", unsigned{f.usWeightClass});
  stream.Printf("\tWidthClass %u;\n", unsigned{f.usWidthClass});
  char vendor[4];
  // Zero bytes become spaces, so that a short vendor ID still prints as four characters between
  // the quotes.
  for (int i = 0; i < 4; ++i) vendor[i] = f.achVendID[i] == '\0' ? ' ' : f.achVendID[i];
  stream.Printf("\tVendor \"%c%c%c%c\";\n", vendor[0], vendor[1], vendor[2], vendor[3]);
  // The closing semicolon the feature-file grammar requires.
  stream.Printf("} OS/2;\n");
  return true;
}

// The setters change the decoded table directly and check no ranges. Nothing reaches a stream
// until Write encodes the table.
void OS2Table::SetXAvgCharWidth(int16_t v) { table_->xAvgCharWidth = v; }
void OS2Table::SetWeightClass(uint16_t v) { table_->usWeightClass = v; }
void OS2Table::SetWidthClass(uint16_t v) { table_->usWidthClass = v; }
void OS2Table::SetFsType(uint16_t v) { table_->fsType = v; }
void OS2Table::SetSubscriptXSize(int16_t v) { table_->ySubscriptXSize = v; }
void OS2Table::SetSubscriptYSize(int16_t v) { table_->ySubscriptYSize = v; }
void OS2Table::SetSubscriptYOffset(int16_t v) { table_->ySubscriptYOffset = v; }
void OS2Table::SetSuperscriptXSize(int16_t v) { table_->ySuperscriptXSize = v; }
void OS2Table::SetSuperscriptYSize(int16_t v) { table_->ySuperscriptYSize = v; }
void OS2Table::SetSuperscriptYOffset(int16_t v) { table_->ySuperscriptYOffset = v; }
void OS2Table::SetStrikeoutSize(int16_t v) { table_->yStrikeoutSize = v; }
void OS2Table::SetStrikeoutPosition(int16_t v) { table_->yStrikeoutPosition = v; }
void OS2Table::SetPanose(const uint8_t* panose) {
  // The caller must supply ten bytes; a null pointer leaves the old values.
  if (panose != nullptr) std::memcpy(table_->panose, panose, 10);
}
void OS2Table::SetVendorID(uint32_t vendor) {
  // The first character is in the top byte: 0x41424344 is stored as "ABCD". VendorID packs it back
  // the same way.
  for (int i = 0; i < 4; ++i) table_->achVendID[i] = static_cast<char>(vendor >> (24 - 8 * i));
}
void OS2Table::SetFsSelection(uint16_t v) { table_->fsSelection = v; }
void OS2Table::SetFirstCharIndex(uint16_t v) { table_->usFirstCharIndex = v; }
void OS2Table::SetLastCharIndex(uint16_t v) { table_->usLastCharIndex = v; }
void OS2Table::SetTypoAscender(int16_t v) { table_->sTypoAscender = v; }
void OS2Table::SetTypoDescender(int16_t v) { table_->sTypoDescender = v; }
void OS2Table::SetTypoLineGap(int16_t v) { table_->sTypoLineGap = v; }
void OS2Table::SetWinAscent(uint16_t v) { table_->usWinAscent = v; }
void OS2Table::SetWinDescent(uint16_t v) { table_->usWinDescent = v; }
void OS2Table::SetXHeight(int16_t v) { table_->sxHeight = v; }
void OS2Table::SetCapHeight(int16_t v) { table_->sCapHeight = v; }
uint16_t OS2Table::FsType() const { return table_->fsType; }
uint16_t OS2Table::WeightClass() const { return table_->usWeightClass; }
uint32_t OS2Table::VendorID() const {
  uint32_t v = 0;
  // The cast to uint8_t keeps a character of 0x80 or more from being sign-extended, which would
  // overwrite the characters already packed.
  for (char c : table_->achVendID) v = (v << 8) | static_cast<uint8_t>(c);
  return v;
}

// ---------------------------------------------------------------------------
// post

namespace {
// The length of the fixed header that all versions of post share; names, where there are some,
// start right after it.
constexpr size_t kPostHeader = 32;
}

bool POSTTable::Read(IOStream& stream) {
  std::vector<uint8_t> bytes;
  if (!FontTable::Read(stream) || !ReadBody(stream, &bytes)) return false;
  eng::postTABLE decoded(nullptr, 0, 0, 0);
  // The engine checks the header and, for 2.0, every name index and name.
  if (EngineRead(bytes, &decoded) != eng::kTTNoError) return false;
  version_ = decoded.version;
  italicAngle_ = decoded.italicAngle;
  underlinePosition_ = decoded.underlinePosition;
  underlineThickness_ = decoded.underlineThickness;
  isFixedPitch_ = decoded.isFixedPitch;
  glyphNameIndex_.clear();
  tail_.clear();
  if (version_ == 0x00020000) {
    // Version 2.0 puts its glyph count straight after the header. The two bytes are there, since
    // the engine has accepted the table.
    const uint16_t count = static_cast<uint16_t>((bytes[kPostHeader] << 8) | bytes[kPostHeader + 1]);
    // The count must agree with maxp, so maxp has to be read first; the order of the required tags
    // in the font's Read sees to that.
    if (count != FontInfo::Instance().NumGlyphs()) return false;
    glyphNameIndex_.resize(count);
  }
  // In these versions all that follows the header is kept as bytes, for 2.0 including the glyph
  // count. Other versions, such as 3.0, keep no tail.
  if (version_ == 0x00010000 || version_ == 0x00020000 || version_ == 0x00025000)
    tail_.assign(bytes.begin() + kPostHeader, bytes.end());
  return true;
}

bool POSTTable::Write(IOStream& stream) {
  // The engine writes the header of a table without names; the version
  // and the names read follow as read.
  eng::postTABLE table(nullptr, 0, 0, 0);
  // Version 3.0 has no names, so the engine puts out the header alone. The real version is put in
  // below.
  table.version = 0x00030000;
  table.italicAngle = italicAngle_;
  table.underlinePosition = underlinePosition_;
  table.underlineThickness = underlineThickness_;
  table.isFixedPitch = isFixedPitch_;
  std::vector<uint8_t> bytes;
  // Makes sure that only the header came out, as the tail must start at byte 32.
  if (!EngineEncode(table, &bytes) || bytes.size() != kPostHeader) return false;
  // Writes the version over the first four bytes, high byte first: 0x00020000 becomes 00 02 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(version_ >> (24 - 8 * i));
  // The tail belongs to the version it was read with; changing version_ without tail_ would give a
  // table whose names do not fit its header.
  bytes.insert(bytes.end(), tail_.begin(), tail_.end());
  return WriteBody(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace otf
