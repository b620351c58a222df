// The PFM layout's little-endian codecs and the PFM reader.
#include "kip/engine/postscript/pfm.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kip/engine/font/strings.h"
#include "kip/engine/font/weight_width.h"

namespace eng {

namespace {

// Converts the fixed PFM structures to and from their little-endian bytes and reads a whole PFM
// file into a FONTINFO. The Encode and Decode methods walk the fields in file order with two small
// unchecked cursors, so a pair of them must list the same fields in the same order. ReadPFM loads
// the file, locates the width table and the extension by file type, and checks both against the
// file length before it changes the FONTINFO. It then appends one glyph entry per code and lays
// the header, the optional extended metrics and the kerning pairs over the result.
struct Cursor {
  uint8_t* p;
  void U8(uint8_t v) { *p++ = v; }
  void U16(uint16_t v) {
    *p++ = static_cast<uint8_t>(v);
    *p++ = static_cast<uint8_t>(v >> 8);
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
};

// The reading counterpart of Cursor. It does not know where the buffer ends; the caller has to
// supply as many bytes as the structure takes.
struct Reader {
  const uint8_t* p;
  uint8_t U8() { return *p++; }
  uint16_t U16() {
    const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    p += 2;
    return v;
  }
  uint32_t U32() {
    // Read in a statement of its own because the order of two U16 calls within one expression is
    // unspecified, and the low half comes first in the file.
    const uint32_t lo = U16();
    return lo | (static_cast<uint32_t>(U16()) << 16);
  }
};

// Reads in place without advancing anything, for tables that are addressed by offset.
uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A zero-terminated string at offset (at most 254 characters, cut at the
// end of the file); empty for an offset outside it.
std::string StringAt(const std::vector<uint8_t>& file, uint32_t offset) {
  std::string out;
  for (size_t i = offset; i < file.size() && out.size() < pfm::kMaxString && file[i] != 0; ++i) {
    out.push_back(static_cast<char>(file[i]));
  }
  return out;
}

}  // namespace

// Reads field by field because the file has no alignment padding: dfSize lies at offset 2, where a
// compiler would normally not place a 32-bit member. Each read starts where the last one ended, so
// a moved or missing line shifts everything after it.
void PFMHEADER::Decode(const uint8_t bytes[pfm::kHeaderSize]) {
  Reader r{bytes};
  dfVersion = r.U16();
  dfSize = r.U32();
  // A fixed-width field that may be full and then has no terminator; ReadPFM adds one before using
  // it as a string.
  std::memcpy(dfCopyright, r.p, sizeof dfCopyright);
  r.p += sizeof dfCopyright;
  dfType = r.U16();
  dfPoints = r.U16();
  dfVertRes = r.U16();
  dfHorizRes = r.U16();
  dfAscent = static_cast<int16_t>(r.U16());
  dfInternalLeading = static_cast<int16_t>(r.U16());
  dfExternalLeading = static_cast<int16_t>(r.U16());
  dfItalic = r.U8();
  dfUnderline = r.U8();
  dfStrikeOut = r.U8();
  dfWeight = r.U16();
  dfCharSet = r.U8();
  dfPixWidth = r.U16();
  dfPixHeight = r.U16();
  dfPitchAndFamily = r.U8();
  dfAvgWidth = r.U16();
  dfMaxWidth = r.U16();
  dfFirstChar = r.U8();
  dfLastChar = r.U8();
  dfDefaultChar = r.U8();
  dfBreakChar = r.U8();
  dfWidthBytes = r.U16();
  dfDevice = r.U32();
  dfFace = r.U32();
  dfBitsPointer = r.U32();
  dfBitsOffset = r.U32();
}

// Writes exactly kHeaderSize bytes in the order that Decode reads them; a change to one needs the
// same change in the other.
void PFMHEADER::Encode(uint8_t bytes[pfm::kHeaderSize]) const {
  Cursor c{bytes};
  c.U16(dfVersion);
  c.U32(dfSize);
  std::memcpy(c.p, dfCopyright, sizeof dfCopyright);
  c.p += sizeof dfCopyright;
  c.U16(dfType);
  c.U16(dfPoints);
  c.U16(dfVertRes);
  c.U16(dfHorizRes);
  c.U16(static_cast<uint16_t>(dfAscent));
  c.U16(static_cast<uint16_t>(dfInternalLeading));
  c.U16(static_cast<uint16_t>(dfExternalLeading));
  c.U8(dfItalic);
  c.U8(dfUnderline);
  c.U8(dfStrikeOut);
  c.U16(dfWeight);
  c.U8(dfCharSet);
  c.U16(dfPixWidth);
  c.U16(dfPixHeight);
  c.U8(dfPitchAndFamily);
  c.U16(dfAvgWidth);
  c.U16(dfMaxWidth);
  c.U8(dfFirstChar);
  c.U8(dfLastChar);
  c.U8(dfDefaultChar);
  c.U8(dfBreakChar);
  c.U16(dfWidthBytes);
  c.U32(dfDevice);
  c.U32(dfFace);
  c.U32(dfBitsPointer);
  c.U32(dfBitsOffset);
}

// Only the first field is 16 bits wide; the others are 32-bit values, most of them file offsets
// with 0 for an absent table.
void PFMEXTENSION::Decode(const uint8_t bytes[pfm::kExtensionSize]) {
  Reader r{bytes};
  dfSizeFields = r.U16();
  dfExtMetricsOffset = r.U32();
  dfExtentTable = r.U32();
  dfOriginTable = r.U32();
  dfPairKernTable = r.U32();
  dfTrackKernTable = r.U32();
  dfDriverInfo = r.U32();
  dfReserved = r.U32();
}

void PFMEXTENSION::Encode(uint8_t bytes[pfm::kExtensionSize]) const {
  Cursor c{bytes};
  c.U16(dfSizeFields);
  c.U32(dfExtMetricsOffset);
  c.U32(dfExtentTable);
  c.U32(dfOriginTable);
  c.U32(dfPairKernTable);
  c.U32(dfTrackKernTable);
  c.U32(dfDriverInfo);
  c.U32(dfReserved);
}

void PFMETM::Decode(const uint8_t bytes[pfm::kEtmSize]) {
  // The block is a plain run of signed 16-bit values, so field i lies at byte 2 * i and the Field
  // names serve directly as indices.
  for (int i = 0; i < kFieldCount; ++i) values[i] = static_cast<int16_t>(LE16(bytes + 2 * i));
}

void PFMETM::Encode(uint8_t bytes[pfm::kEtmSize]) const {
  Cursor c{bytes};
  for (int16_t v : values) c.U16(static_cast<uint16_t>(v));
}

// Opens the file and passes it on; a failed open is left to the stream overload, which tests
// Good().
int ReadPFM(FONTINFO* info, const char* path) {
  TTF_FILE_BUFFERED stream(path != nullptr ? path : "", kOpenRead);
  const int result = ReadPFM(info, &stream);
  stream.Close();
  return result;
}

// Returns 0 on success, -2 when the code range is reversed and 1 for other failures. The failing
// returns all come before the first assignment to info, so a rejected file leaves it unchanged.
int ReadPFM(FONTINFO* info, TTF_FILE* stream) {
  if (info == nullptr || stream == nullptr || !stream->Good()) return 1;
  // A PFM file is small; more than 16 MB is not one.
  const int64_t size = stream->Size();
  if (size < pfm::kHeaderSize || size > (int64_t{16} << 20)) return 1;
  std::vector<uint8_t> file(static_cast<size_t>(size));
  stream->Seek(0, kSeekSet);
  if (stream->Read(file.data(), size) != size) return 1;
  const uint64_t length = file.size();

  PFMHEADER h;
  h.Decode(file.data());
  // Guarantees at least one entry from here on; codes 0 to 255 give the largest number, 256.
  if (h.dfLastChar < h.dfFirstChar) return -2;
  const int entries = h.dfLastChar - h.dfFirstChar + 1;
  const uint64_t widthBytes = static_cast<uint64_t>(entries) * 2;

  // Where the width table and the extension lie, by type; both must be
  // inside the file, or nothing is taken from it.
  PFMEXTENSION ext;
  uint64_t widthAt = 0;
  uint64_t extAt = 0;
  // The current type has the extension at a fixed place and points to the widths from there. The
  // old type has the widths straight after the header and the extension behind them, so its place
  // depends on the number of codes.
  if (h.dfType == pfm::kType) {
    extAt = pfm::kExtensionOffset;
    if (extAt + pfm::kExtensionSize > length) return 1;
    ext.Decode(file.data() + extAt);
    widthAt = ext.dfExtentTable;
  } else if (h.dfType == pfm::kOldType) {
    widthAt = pfm::kHeaderSize;
    extAt = widthAt + widthBytes;
    if (extAt + pfm::kExtensionSize > length) return 1;
    ext.Decode(file.data() + extAt);
  } else {
    return 1;
  }
  // The lower bound also rejects a width offset of 0. The sums are 64 bits wide, so a huge 32-bit
  // offset cannot wrap round and pass.
  if (widthAt < pfm::kHeaderSize || widthAt + widthBytes > length) return 1;

  PFMETM etm;
  // These metrics are optional: an offset of 0 or a block that runs past the end is ignored, and
  // the file is still read.
  const bool haveEtm = ext.dfExtMetricsOffset != 0 &&
                       static_cast<uint64_t>(ext.dfExtMetricsOffset) + pfm::kEtmSize <= length;
  if (haveEtm) etm.Decode(file.data() + ext.dfExtMetricsOffset);

  // PfmBytes stores the line gap in this same field, so a written value comes back where it
  // started.
  info->lineGap = h.dfInternalLeading;
  info->metrics.bbox.max.y = h.dfAscent;
  info->windowsCharset = h.dfCharSet;
  const int family = h.dfPitchAndFamily & 0xF0;
  // The family is in the high four bits: 0x20 gives 2, and values outside 0x10 to 0x50 give 0.
  info->pclValue3 = family >= 0x10 && family <= 0x50 ? family >> 4 : 0;
  // A set low bit means variable pitch, so a clear one marks a fixed-pitch font. The flag is only
  // ever set here, never cleared.
  if ((h.dfPitchAndFamily & 1) == 0) info->isFixedPitch = 1;

  const ENCODING* encoding = info->encoding.get();
  // The list may already hold entries, and the new ones go behind them. Positions taken from the
  // file need this base added.
  const size_t first = info->glyphMetrics.size();
  for (int i = 0; i < entries; ++i) {
    auto entry = std::make_unique<GLYPHMETRICS>();
    entry->width = LE16(file.data() + widthAt + 2 * static_cast<uint64_t>(i));
    // The file has codes but no glyph names; they come from the encoding that info already holds.
    // Without one the entries stay unnamed.
    const char* name = encoding != nullptr ? encoding->NameAt(h.dfFirstChar + i) : nullptr;
    if (name != nullptr && *name != 0) entry->SetName(name);
    info->glyphMetrics.push_back(std::move(entry));
  }
  // The default character counts from the first code, so it indexes the new entries directly once
  // first is added.
  if (h.dfDefaultChar < entries) {
    const GLYPHMETRICS* entry = info->glyphMetrics[first + h.dfDefaultChar].get();
    if (entry->name != nullptr) AssignString(&info->defaultGlyphName, entry->name);
  }

  const std::string face = StringAt(file, h.dfFace);
  const std::string psName = StringAt(file, ext.dfDriverInfo);
  info->unitsPerEm = 1000;
  char notice[pfm::kCopyrightSize + 1] = {};
  std::memcpy(notice, h.dfCopyright, pfm::kCopyrightSize);
  AssignString(&info->notice, notice);
  info->CleanNotice();
  const char* ps = psName.empty() ? nullptr : psName.c_str();
  const char* faceName = face.empty() ? nullptr : face.c_str();
  AssignString(&info->fontName, ps);
  AssignString(&info->fullName, ps);
  AssignString(&info->compatibleFullName, ps);
  AssignString(&info->menuName, faceName);
  AssignString(&info->macName, faceName);
  AssignString(&info->familyName, faceName);

  info->weightClass = h.dfWeight;
  std::string weight = WeightNameFromClass(info->weightClass);
  // Changes the name to one capital followed by small letters, so "BOLD" would become "Bold".
  if (weight.size() > 2) {
    weight[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(weight[0])));
    for (size_t i = 1; i < weight.size(); ++i) weight[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(weight[i])));
  }
  AssignString(&info->weightName, weight.c_str());
  // The header gives italics only as a flag, so an italic font gets a fixed angle of -12 degrees.
  info->italicAngle = h.dfItalic != 0 ? -12.0 : 0.0;
  uint16_t style = 0;
  if (h.dfItalic != 0) style |= 1;
  // Bit 1 is italic and bit 32 is a weight above 500, so an italic of weight 700 gets 33. A font
  // with neither gets 64.
  if (info->weightClass > 500) style |= 32;
  info->styleFlags = style == 0 ? 64 : style;
  // A first value for the ascender; the lower-case ascent in the extended metrics replaces it
  // below when it is not 0.
  if (h.dfAscent != 0) info->metrics.ascender = h.dfAscent;

  if (haveEtm) {
    const int16_t* v = etm.values;
    // Zero counts as not given, here and for the values below, and leaves what info already has.
    // The offset is stored downwards, so 100 becomes a position of -100; the thickness is taken
    // only along with it.
    if (v[PFMETM::kUnderlineOffset] != 0) {
      info->underlinePosition = static_cast<int16_t>(-v[PFMETM::kUnderlineOffset]);
      info->underlineThickness = v[PFMETM::kUnderlineWidth];
    }
    if (v[PFMETM::kCapHeight] != 0) info->metrics.capHeight = v[PFMETM::kCapHeight];
    if (v[PFMETM::kXHeight] != 0) info->metrics.xHeight = v[PFMETM::kXHeight];
    if (v[PFMETM::kLowerCaseAscent] != 0) info->metrics.ascender = v[PFMETM::kLowerCaseAscent];
    if (v[PFMETM::kLowerCaseDescent] != 0) info->metrics.descender = -v[PFMETM::kLowerCaseDescent];
  }

  if (ext.dfPairKernTable != 0 && static_cast<uint64_t>(ext.dfPairKernTable) <= length) {
    uint64_t at = ext.dfPairKernTable;
    uint64_t pairs = 0;
    if (h.dfType == pfm::kType) {
      // In the current type the pair count stands in front of the pairs, and the table starts two
      // bytes later.
      if (at + 2 <= length) pairs = LE16(file.data() + at);
      at += 2;
    } else {
      pairs = haveEtm ? static_cast<uint16_t>(etm.values[PFMETM::kKernPairs]) >> 2 : 0;
    }
    // Only the pairs the file holds.
    pairs = std::min<uint64_t>(pairs, at <= length ? (length - at) / pfm::kPairSize : 0);
    for (uint64_t k = 0; k < pairs; ++k) {
      // A pair takes four bytes: left code, right code and a signed 16-bit value.
      const uint8_t* p = file.data() + at + k * pfm::kPairSize;
      // Codes become positions in the range: with first code 32, code 65 is entry 33. A pair with
      // a code outside the range has no entry to attach to and is skipped.
      const int left = p[0] - h.dfFirstChar;
      const int right = p[1] - h.dfFirstChar;
      if (left < 0 || right < 0 || left >= entries || right >= entries) continue;
      // The right side is stored as an index into the whole list, hence the added base.
      info->glyphMetrics[first + static_cast<size_t>(left)]->kernPairs.Set(
          static_cast<int32_t>(first) + right, static_cast<int16_t>(LE16(p + 2)));
    }
  }
  return 0;
}

}  // namespace eng
