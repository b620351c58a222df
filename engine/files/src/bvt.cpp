// The sibling editor's binary font file: reader and writer.
//
// The reader works on the whole file in memory through a bounds-checked
// cursor; every record body is decoded field by field into the engine's
// records (never copied into a structure as held), and a body longer than
// the field it fills is refused.  The writer composes the file in memory;
// WriteBvtFile then writes it beside the target and renames it.
#include "kip/engine/files/bvt.h"
#include "write_beside.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "kip/engine/blend_ops.h"
#include "kip/engine/bytestream.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_body.h"
#include "kip/engine/glyph_layout.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/memory.h"
#include "kip/engine/truetype/streams.h"

namespace eng {
namespace {

// Record ids.
enum : uint16_t {
  // An id shares its 16-bit word with the long-length flag in bit 15 (see Header and Next), so a
  // new id must stay below 0x8000. A block is a start record, the records inside it and an end
  // record whose id is the start id plus 256, as in 257 and 513; the second encoding block, 268,
  // is the exception and closes with 518 like the first.
  kStart = 1,
  kEndOfFile = 2,
  kStart2 = 4,
  kEndOfGlyphs = 5,
  kCreator = 10,
  kInfoBlock = 257,
  kEncodingBlock = 262,
  kSecondEncodingBlock = 268,
  kMasterBlock = 271,
  kKerningBlock = 272,
  kInfoEnd = 513,
  kEncodingEnd = 518,
  kMasterEnd = 527,
  kKerningEnd = 528,
  kDefaultGlyph = 1066,
  kOldGlyphEnd = 1231,
  kOldGlyphName = 1232,
  kOldGlyphMasters = 1235,
  kOldGlyphFirst = 1236,
  kOldGlyphSecond = 1239,
  kOldGlyphNodeCount = 1249,
  kOldGlyphComponents = 1251,
  kOldGlyphNodes = 1238,
  kOldGlyphHHints = 1242,
  kOldGlyphVHints = 1243,
  kOldGlyphHGuides = 1244,
  kOldGlyphVGuides = 1245,
  kOldGlyphReplacement = 1520,
  kUnicodes = 1250,
  kUnicodes32 = 1253,
  kGlobalGuides = 1294,
  kFontMask = 1295,
  kGlobalGuideNames = 1296,
  kEncodingName = 1500,
  kSecondEncodingName = 1501,
  kFontType = 1502,
  kMasterCount = 1503,
  kAxisCount = 1513,
  kAxisName = 1514,
  kMapCounts = 1515,
  kDesignMap = 1516,
  kBlendWeights = 1517,
  kUserMaps = 1523,
  kMasterName = 1504,
  kMasterRecord = 1505,
  kInstanceNames = 1247,
  kInstances = 1254,
  kAxisRecords = 1252,
  kMasterInfo = 1536,
  kKernEntry = 1410,
  kExportOptions = 1743,
  kExportWord = 1744,
  kGlyph = 2001,
  kOldGlyphOutline = 2002,
  kOldGlyphHints = 2003,
  kOldGlyphGuides = 2004,
  kOldGlyphMetrics = 2005,
  kEmptyGlyph = 2006,
  kBackground = 2007,
  kHintLinks = 2008,
  kMask = 2009,
  kMaskAdvance = 2011,
  kMark = 2012,
  kBitmaps = 2013,
  kKeptTable = 2014,
  kGlyphBytes1 = 2015,
  kNote = 2017,
  kAnchors = 2018,
  kGlyphBytes2 = 2019,
  kAnchorFlags = 2020,
  kVerticalEnds = 2023,
  kGlyphValue2 = 2027,
  kMaskAdvances = 2028,
  kAnchorPositions = 2029,
  kGlyphGuideNames = 2031,
  kSecondNote = 2034,
};

// CheckBvtHeader compares these four bytes and then wants '1', '0' and 3 after them. The older
// file has its own magic below, followed by 10, 13 and a byte of at most 1, which ReadBva tests,
// so neither reader accepts the other's files.
constexpr uint8_t kMagic[4] = {0x1A, 'W', 'V', 'B'};
constexpr uint8_t kBvaMagic[4] = {0xFF, 'N', 'V', 'S'};
// Codes of the older file run from 0 to 639. Codes up to 255 take their names from the font's
// encoding, and the 384 above them from extraNames_.
constexpr int kBvaCodes = 640;
constexpr int kBvaPieces = 1000;
// Pieces are referred to from glyph outlines only: a piece that refers to
// a piece (itself included) is refused.  An outline decodes to at most
// kBvaMaxNodes nodes.
constexpr int kBvaPieceDepth = 1;
// A 5-byte item can pull in a whole piece, so the size of an outline is not bounded by the size of
// its record. This cap is what bounds it.
constexpr int kBvaMaxNodes = 65535;
// The sum of what PutMasterInfo writes: 4 for forceBold, 192 for the 48 blue values, 8 for
// blueScale, 16 for the four values after it, 96 for the 24 stem snaps, 8 for the box and 28 for
// the last seven values make 352, which leaves 48 bytes, six doubles, for fontMatrix. A field
// added there changes this number, and the reader skips a record of any other length.
constexpr int kMasterInfoSize = 400;
// A 4-byte number and four 8-byte positions.
constexpr int kMasterRecordSize = 36;
// Each point is two doubles, 16 bytes. The table is stored at full size whatever the axis and map
// counts are, so the reader can insist on one exact length.
constexpr int kDesignMapSize = MMDESIGN::kMaxAxes * MMDESIGN::kMaxMapPoints * 16;
constexpr int kCreatorVersion = 83886945;

// Texts of the font-information block: record id and field.
struct TextField {
  // Pairing the id with a pointer to member lets one table serve both directions: the writer walks
  // it, and the reader searches it by id.
  uint16_t id;
  char* FONTINFO::*field;
};
// The reader looks here before anything else in the information block, so an id listed here does
// not reach its switch. The writer emits the texts in this order, except 1026, which opens the
// block, and 1059, which is written later and only when there is a text.
constexpr TextField kInfoTexts[] = {
    {1046, &FONTINFO::version},        {1038, &FONTINFO::notice},
    {1025, &FONTINFO::fullName},       {1027, &FONTINFO::familyName},
    {1024, &FONTINFO::preferredFamily}, {1056, &FONTINFO::menuName},
    {1092, &FONTINFO::macName},        {1028, &FONTINFO::weightName},
    {1065, &FONTINFO::widthName},      {1069, &FONTINFO::license},
    {1070, &FONTINFO::licenseUrl},     {1037, &FONTINFO::copyright},
    {1061, &FONTINFO::trademark},      {1062, &FONTINFO::designer},
    {1063, &FONTINFO::designerUrl},    {1064, &FONTINFO::vendorUrl},
    {1039, &FONTINFO::manufacturer},   {1128, &FONTINFO::versionRecord},
    {1129, &FONTINFO::uniqueName},     {1127, &FONTINFO::styleName},
    {1137, &FONTINFO::preferredStyle}, {1139, &FONTINFO::compatibleFullName},
    {1140, &FONTINFO::extraName},      {1026, &FONTINFO::fontName},
    {1059, &FONTINFO::pclSymbolSet},
};

// The TrueType data's 16-bit settings outside its tagged block.
struct ShortField {
  uint16_t id;
  // True for the settings the writer places after record 2021; the other three go out between the
  // first two groups of stream records. The reader demands a body of exactly 2 bytes for the true
  // ones, but it names the three exceptions by id instead of using this flag, so both places must
  // change together.
  bool exactLength;
};
constexpr ShortField kTrueTypeShorts[] = {{1270, false}, {1272, true}, {1274, true}, {1275, true},
                                          {1604, true},  {1278, false}, {1279, false}};

// Gives reader and writer one way to reach a setting by its record id. The casts bring the fields
// to one pointer type, so the same 16 bits pass through unchanged in both directions. The null
// answer matters: the reader calls this with ids of every sort and takes null to mean that the
// record is something else.
int16_t* TrueTypeShort(TTINFO& tt, uint16_t id) {
  switch (id) {
    case 1270: return reinterpret_cast<int16_t*>(&tt.headValue1);
    case 1272: return reinterpret_cast<int16_t*>(&tt.headValue2);
    case 1274: return reinterpret_cast<int16_t*>(&tt.headValue3);
    case 1275: return reinterpret_cast<int16_t*>(&tt.headValue4);
    case 1604: return &tt.hheaLineGap;
    case 1278: return &tt.hheaAscender;
    case 1279: return &tt.hheaDescender;
    default: return nullptr;
  }
}

// The TrueType data's stream forms and their record ids.
enum class TtStream { kTagged, kStemValues, kThresholds, kThresholdPairs, kNamedStems, kZones, kNames, kCmaps, kRanges, kTriples };
// Ties a record id to the form that WriteTtStream and ReadTtStream switch on. The lists below are
// split in three only because the writer puts other records between the groups; the reader takes
// the ids in any order.
struct TtStreamRecord {
  uint16_t id;
  TtStream form;
};
constexpr TtStreamRecord kTrueTypeStreamsA[] = {{1264, TtStream::kTagged}, {1271, TtStream::kStemValues}};
constexpr TtStreamRecord kTrueTypeStreamsB[] = {{1268, TtStream::kThresholds},
                                                {1269, TtStream::kThresholdPairs},
                                                {1524, TtStream::kNamedStems},
                                                {1255, TtStream::kZones}};
constexpr TtStreamRecord kTrueTypeStreamsC[] = {{1273, TtStream::kNames}, {1138, TtStream::kCmaps}, {1141, TtStream::kRanges}};

// The result goes straight back to BvtWriter::Stream, where 0 fails the whole write. The final
// return gives the same 0 for a form that no case handles.
int WriteTtStream(const FONT& font, TtStream form, BYTESTREAM* s) {
  const TTINFO& tt = font.tt;
  switch (form) {
    case TtStream::kTagged: return tt.WriteTaggedBlock(s);
    case TtStream::kStemValues: return tt.WriteStemValues(s);
    case TtStream::kThresholds: return tt.WriteStemThresholds(s);
    case TtStream::kThresholdPairs: return tt.WriteThresholdPairs(s);
    case TtStream::kNamedStems: return tt.WriteNamedStems(s);
    case TtStream::kZones: return tt.WriteZones(s);
    case TtStream::kNames: return tt.WriteNameRecords(s);
    case TtStream::kCmaps: return tt.WriteCmapRecords(s);
    case TtStream::kRanges: return tt.WriteRanges(s);
    case TtStream::kTriples: return tt.WriteExtraTriples(s);
  }
  return 0;
}

// The counterpart of WriteTtStream; 0 makes the information block fail. The thresholds are read
// against master 0 and the em as they stand at that moment, so record 1135 has to come before 1268
// for the file's own em to count. The writer keeps that order.
int ReadTtStream(FONT* font, TtStream form, BYTESTREAM* s) {
  TTINFO& tt = font->tt;
  switch (form) {
    case TtStream::kTagged: return tt.ReadTaggedBlock(s);
    case TtStream::kStemValues: return tt.ReadStemValues(s);
    case TtStream::kThresholds: return tt.ReadStemThresholds(s, font->masters.Get(0), font->info.unitsPerEm);
    case TtStream::kThresholdPairs: return tt.ReadThresholdPairs(s);
    case TtStream::kNamedStems: return tt.ReadNamedStems(s);
    case TtStream::kZones: return tt.ReadZones(s);
    case TtStream::kNames: return tt.ReadNameRecords(s);
    case TtStream::kCmaps: return tt.ReadCmapRecords(s);
    case TtStream::kRanges: return tt.ReadRanges(s);
    case TtStream::kTriples: return tt.ReadExtraTriples(s);
  }
  return 0;
}

// --- little-endian field coding ------------------------------------------------------

void PutLE(std::vector<uint8_t>* out, uint64_t v, int n) {
  // Low byte first, and bits above n bytes are dropped: 0x1234 with n = 2 gives 34 12. Negative
  // values may therefore be passed after a cast of any width, as long as the reader casts back to
  // the stored width.
  for (int i = 0; i < n; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The result is zero-extended, so a signed field needs a cast to its stored width: FF FF reads as
// 65535 and becomes -1 only through int16_t. No bounds are tested here; the caller must have made
// sure that n bytes, 8 at most, are there. With n = 0 the answer is 0.
uint64_t GetLE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}
// The bits are copied out and then written by shifting, so the file does not depend on the byte
// order of the machine and no double is read through a pointer of another type.
void PutDouble(std::vector<uint8_t>* out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  PutLE(out, bits, 8);
}
// Any bit pattern is accepted, NaN and infinities included. A caller that goes on to scale with
// the value has to test it, as LoadComponentRecords does.
double GetDouble(const uint8_t* p) {
  const uint64_t bits = GetLE(p, 8);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// The 400-byte per-master record: every field in its order, doubles and
// 32-bit values little-endian, the box as four 16-bit values.
void PutMasterInfo(std::vector<uint8_t>* out, const MASTERINFO& m) {
  const size_t start = out->size();
  // The record has no tags inside, so the order of these lines is the format. GetMasterInfo must
  // read the same fields in the same order and widths.
  for (double v : m.fontMatrix) PutDouble(out, v);
  PutLE(out, static_cast<uint32_t>(m.forceBold), 4);
  auto list = [out](const int32_t* v, int n) {
    for (int i = 0; i < n; ++i) PutLE(out, static_cast<uint32_t>(v[i]), 4);
  };
  list(m.blueValues, 14);
  list(m.otherBlues, 10);
  list(m.familyBlues, 14);
  list(m.familyOtherBlues, 10);
  PutDouble(out, m.blueScale);
  for (int32_t v : {m.blueShift, m.blueFuzz, m.stdHW, m.stdVW}) PutLE(out, static_cast<uint32_t>(v), 4);
  list(m.stemSnapH, 12);
  list(m.stemSnapV, 12);
  for (int16_t v : {m.bbox.min.x, m.bbox.min.y, m.bbox.max.x, m.bbox.max.y}) PutLE(out, static_cast<uint16_t>(v), 2);
  for (int32_t v : {m.averageWidth, m.maxAdvance, m.value3, m.ascender, m.descender, m.xHeight, m.capHeight})
    PutLE(out, static_cast<uint32_t>(v), 4);
  (void)start;
}

// Reads exactly kMasterInfoSize bytes without checking that they exist; MasterBlock compares the
// record's length first. The two lambdas hold p by reference, so each call moves on by the width
// it read and the order of the statements decides which bytes a field gets.
void GetMasterInfo(const uint8_t* p, MASTERINFO* m) {
  auto i32 = [&p]() {
    const auto v = static_cast<int32_t>(GetLE(p, 4));
    p += 4;
    return v;
  };
  auto f64 = [&p]() {
    const double v = GetDouble(p);
    p += 8;
    return v;
  };
  for (double& v : m->fontMatrix) v = f64();
  m->forceBold = i32();
  for (int32_t& v : m->blueValues) v = i32();
  for (int32_t& v : m->otherBlues) v = i32();
  for (int32_t& v : m->familyBlues) v = i32();
  for (int32_t& v : m->familyOtherBlues) v = i32();
  m->blueScale = f64();
  m->blueShift = i32();
  m->blueFuzz = i32();
  m->stdHW = i32();
  m->stdVW = i32();
  for (int32_t& v : m->stemSnapH) v = i32();
  for (int32_t& v : m->stemSnapV) v = i32();
  int16_t* box[4] = {&m->bbox.min.x, &m->bbox.min.y, &m->bbox.max.x, &m->bbox.max.y};
  for (int16_t* v : box) {
    *v = static_cast<int16_t>(GetLE(p, 2));
    p += 2;
  }
  for (int32_t* v : {&m->averageWidth, &m->maxAdvance, &m->value3, &m->ascender, &m->descender, &m->xHeight,
                     &m->capHeight})
    *v = i32();
}

// =====================================================================================
// Writer

class BvtWriter {
 public:
  // The vector is borrowed and has to outlive the writer. One stream serves all stream records;
  // 30000 is only its starting size, since it may grow.
  explicit BvtWriter(std::vector<uint8_t>* out) : out_(out) {
    stream_.Allocate(30000);
    stream_.SetGrowable(true);
  }

  // Returns 1 on success. On 0 the vector holds whatever had been composed up to then, so the
  // caller must not use it as a file.
  int Write(const FONT& font, const FONT* second);

 private:
  // A length up to 65535 takes a 4-byte header. Above that, bit 15 of the id announces a 32-bit
  // length and the header takes 6 bytes: id 2001 with 65536 bytes is written as D1 87 00 00 01 00.
  // The caller must append exactly as many bytes as it announced, because the reader finds the
  // next record by this number alone.
  void Header(uint16_t id, uint64_t length) {
    if (length > 0xFFFF) {
      PutLE(out_, id | 0x8000u, 2);
      PutLE(out_, length, 4);
    } else {
      PutLE(out_, id, 2);
      PutLE(out_, length, 2);
    }
  }
  void Record(uint16_t id, const void* bytes, size_t n) {
    // The long form holds 32 bits of length. A bigger body fails the write, because a cut length
    // would make the reader lose its place in all that follows.
    if (n > 0xFFFFFFFFu) {
      ok_ = false;
      return;
    }
    Header(id, n);
    const auto* b = static_cast<const uint8_t*>(bytes);
    if (n > 0) out_->insert(out_->end(), b, b + n);
  }
  void Empty(uint16_t id) { Record(id, nullptr, 0); }
  // The terminating zero is not stored. Null gives an empty record, and the reader assigns nothing
  // for an empty body, so null and an empty text are not told apart after a round trip.
  void Text(uint16_t id, const char* text) { Record(id, text, text != nullptr ? std::strlen(text) : 0); }
  void Value(uint16_t id, uint64_t v, int n) {
    std::vector<uint8_t> body;
    PutLE(&body, v, n);
    Record(id, body.data(), body.size());
  }
  // Keeps the low 16 bits: -1 is stored as FF FF and comes back as -1 through Signed16, but as
  // 65535 through Fixed. Which of the two the reader uses for an id decides the range that can be
  // stored.
  void Short(uint16_t id, int v) { Value(id, static_cast<uint16_t>(v), 2); }
  void Double(uint16_t id, double d) {
    std::vector<uint8_t> body;
    PutDouble(&body, d);
    Record(id, body.data(), body.size());
  }
  // A stream record: fill writes into the rewound stream; a fill answering 0
  // or a stream in error fails the write.
  template <typename Fill>
  void Stream(uint16_t id, Fill fill) {
    // All stream records are built in this one buffer, so a fill must not start another stream
    // record itself. Rewinding sets the write position back, and Tell afterwards is the length of
    // the new body.
    stream_.Rewind();
    const int filled = fill(&stream_);
    if (filled == 0 || stream_.Failed()) {
      ok_ = false;
      return;
    }
    // Record copies the bytes into the output at once, before the next call rewinds the stream
    // over them.
    Record(id, stream_.Data(), static_cast<size_t>(stream_.Tell()));
  }

  void EncodingBlock(const FONT& font, bool second);
  void InfoBlock(const FONT& font);
  void MasterBlock(const FONT& font);
  void Glyph(const GLYPH& glyph, bool second);
  void GlyphParts(const GLYPH& glyph);

  std::vector<uint8_t>* out_;
  BYTESTREAM stream_;
  // Once false it stays false. Later records may still be appended, but the glyph loops stop and
  // Write answers 0.
  bool ok_ = true;
};

// Both fonts use the same block layout and the same end id; only the start id tells the reader
// which font to fill. The saved encoding travels for the first font only.
void BvtWriter::EncodingBlock(const FONT& font, bool second) {
  Empty(second ? kSecondEncodingBlock : kEncodingBlock);
  auto names = [this](const ENCODING* encoding, uint16_t id) {
    if (encoding == nullptr) return;
    // The code is stored in 16 bits, so names at index 65536 and above cannot be addressed.
    const int n = std::min(encoding->names.Count(), 0x10000);
    for (int i = 0; i < n; ++i) {
      const char* name = encoding->NameAt(i);
      // Gaps are left out, since every entry carries its own code: the name "A" at 65 becomes the
      // three bytes 41 00 41.
      if (name == nullptr || *name == 0) continue;
      std::vector<uint8_t> body;
      PutLE(&body, static_cast<uint16_t>(i), 2);
      body.insert(body.end(), name, name + std::strlen(name));
      Record(id, body.data(), body.size());
    }
  };
  if (!second) names(font.savedEncoding.get(), kSecondEncodingName);
  names(font.encoding.get(), kEncodingName);
  Short(kFontType, font.fontType);
  Empty(kEncodingEnd);
}

void BvtWriter::InfoBlock(const FONT& font) {
  const FONTINFO& info = font.info;
  const int masters = font.MasterCount();
  Empty(kInfoBlock);
  Text(1026, info.fontName);
  // The count has to come before the blend weights. The reader starts from one master and accepts
  // weights only when their length is 8 bytes times the count it knows: two masters need a body of
  // 16 bytes. MasterBlock later relies on the same count.
  Short(kMasterCount, masters);
  {
    std::vector<uint8_t> body;
    // Only the X weights are stored; the reader puts each value into both the X and the Y weights.
    for (int m = 0; m < masters; ++m) PutDouble(&body, info.blend.weightsX[m]);
    Record(kBlendWeights, body.data(), body.size());
  }
  Value(1044, static_cast<uint32_t>(info.uniqueId), 4);
  // Record 1026 is already written above, and 1059 follows later under its own condition.
  for (const TextField& t : kInfoTexts)
    if (t.id != 1026 && t.id != 1059) Text(t.id, info.*t.field);
  Short(1034, info.isFixedPitch);
  Short(1048, info.weightClass);
  Double(1029, info.italicAngle);
  Double(1047, info.reservedAngle);
  Short(1030, info.underlinePosition);
  Short(1031, info.underlineThickness);
  Short(1054, info.windowsCharset);
  Record(1118, info.panose, sizeof info.panose);
  Record(1121, info.vendorId, sizeof info.vendorId);
  {
    std::vector<uint8_t> body;
    for (int32_t v : info.idValues) PutLE(&body, static_cast<uint32_t>(v), 4);
    Record(1133, body.data(), body.size());
  }
  Short(1134, info.reservedVersion);
  Short(1132, info.copyrightYear);
  Short(1130, info.versionMajor);
  Short(1131, info.versionMinor);
  Short(1135, info.unitsPerEm);
  Short(1090, info.macFondId);
  Short(1093, font.reserved16);
  Stream(1068, [&font](BYTESTREAM* s) {
    // The count goes first, so that the reader can compare it with the bytes left before it starts
    // looping.
    s->PutInt(font.glyphIndexList.Count());
    for (int i = 0; i < font.glyphIndexList.Count(); ++i) s->PutInt(*font.glyphIndexList.At(i));
    return 1;
  });
  const int32_t counts[6] = {info.blueValueCount, info.otherBlueCount, info.familyBlueCount, info.familyOtherBlueCount,
                             info.stemSnapHCount, info.stemSnapVCount};
  // The ids 1530 to 1535 follow the order of this array, and the reader indexes an array in the
  // same order. It refuses a count larger than the list it belongs to.
  for (int i = 0; i < 6; ++i) Short(static_cast<uint16_t>(1530 + i), counts[i]);
  Short(1267, info.styleFlags);
  // A negative value is left out rather than stored. Short would keep 16 bits and the reader
  // extends them with zeros, so -1 would come back as 65535; without the record the font keeps the
  // value it started with.
  if (info.pclValue1 >= 0) Short(1057, info.pclValue1);
  if (info.pclValue2 >= 0) Short(1058, info.pclValue2);
  Short(1060, info.pclValue3);
  if (info.pclSymbolSet != nullptr) Text(1059, info.pclSymbolSet);

  const TTINFO& tt = font.tt;
  for (int i = 0; i < 3; ++i)
    if (!tt.programs[i].empty()) Record(static_cast<uint16_t>(1261 + i), tt.programs[i].data(), tt.programs[i].size());
  if (!tt.extraValues.empty()) {
    std::vector<uint8_t> body;
    for (int32_t v : tt.extraValues) PutLE(&body, static_cast<uint32_t>(v), 4);
    Record(1265, body.data(), body.size());
  }
  for (const TtStreamRecord& r : kTrueTypeStreamsA)
    Stream(r.id, [&font, &r](BYTESTREAM* s) { return WriteTtStream(font, r.form, s); });
  // TrueTypeShort takes a non-const TTINFO because the reader writes through its result. Here the
  // pointer is only read, so the const font is not changed.
  for (const ShortField& f : kTrueTypeShorts)
    if (f.id == 1270 || f.id == 1278 || f.id == 1279) Short(f.id, *TrueTypeShort(const_cast<TTINFO&>(tt), f.id));
  for (const TtStreamRecord& r : kTrueTypeStreamsB)
    Stream(r.id, [&font, &r](BYTESTREAM* s) { return WriteTtStream(font, r.form, s); });
  Record(2021, tt.unicodeRanges, sizeof tt.unicodeRanges);
  for (const ShortField& f : kTrueTypeShorts)
    if (f.exactLength) Short(f.id, *TrueTypeShort(const_cast<TTINFO&>(tt), f.id));
  Short(2032, info.reservedMetric);
  for (const TtStreamRecord& r : kTrueTypeStreamsC)
    Stream(r.id, [&font, &r](BYTESTREAM* s) { return WriteTtStream(font, r.form, s); });
  if (!tt.extraTriples.empty())
    Stream(1266, [&font](BYTESTREAM* s) { return WriteTtStream(font, TtStream::kTriples, s); });
  if (font.extraText1 != nullptr) Text(2025, font.extraText1);
  if (font.extraText2 != nullptr) Text(2033, font.extraText2);
  // What is kept is whether a master other than the first is selected, as 0 or 1.
  Value(2030, font.GetSelectedMaster() != 0 ? 1 : 0, 4);
  if (!font.extraBytes.empty()) Record(2016, font.extraBytes.data(), font.extraBytes.size());
  for (const KEPTTABLE& table : font.binaryTables) {
    // The body comes from two places, so the header is written directly instead of through Record.
    // The length has to include the 4 tag bytes: a table of 10 bytes is announced as 14.
    Header(kKeptTable, table.bytes.size() + 4);
    out_->insert(out_->end(), table.tag, table.tag + 4);
    out_->insert(out_->end(), table.bytes.begin(), table.bytes.end());
  }
  for (const std::string& c : font.classes) Record(1277, c.data(), c.size());
  Empty(kInfoEnd);
}

// Depends on the information block having been written first, because the reader takes the number
// of masters from there. The design's counts are clamped before use, since they index arrays of
// fixed size.
void BvtWriter::MasterBlock(const FONT& font) {
  const MMDESIGN& design = *font.design;
  const int axes = std::clamp<int>(design.axisCount, 0, MMDESIGN::kMaxAxes);
  Empty(kMasterBlock);
  Short(kAxisCount, axes);
  // The reader expects exactly this many name records directly after the count, with nothing in
  // between. A missing axis is therefore written with an empty name and not skipped.
  for (int a = 0; a < axes; ++a) Text(kAxisName, design.axes[a] != nullptr ? design.axes[a]->name : "");
  Stream(kUserMaps, [&design, axes](BYTESTREAM* s) {
    for (int a = 0; a < axes; ++a) {
      const MMAXIS* axis = design.axes[a].get();
      const int n = axis != nullptr ? static_cast<int>(axis->userMap.size()) : 0;
      // An axis without a map still writes its 0. The maps have no axis number and are matched by
      // position alone.
      s->PutInt(n);
      for (int i = 0; i < n; ++i) {
        s->PutInt(axis->userMap[static_cast<size_t>(i)].first);
        s->PutInt(axis->userMap[static_cast<size_t>(i)].second);
      }
    }
    return 1;
  });
  {
    std::vector<uint8_t> body;
    // All entries are written, not just those of the axes in use, because the reader accepts one
    // length only.
    for (int32_t v : design.mapCount) PutLE(&body, static_cast<uint32_t>(v), 4);
    Record(kMapCounts, body.data(), body.size());
  }
  {
    std::vector<uint8_t> body;
    for (const auto& row : design.designMap)
      for (const DESIGNPOINT& p : row) {
        PutDouble(&body, p.design);
        PutDouble(&body, p.normalised);
      }
    Record(kDesignMap, body.data(), body.size());
  }
  // At least one master is written even when the design says 0, and never more than the array
  // holds.
  const int masters = std::clamp<int>(design.masterCount, 1, MMDESIGN::kMaxMasters);
  for (int m = 0; m < masters; ++m) {
    const MMMASTER& master = design.masters[m];
    // The length is capped one below the array, so a name that fills it without a terminator is
    // not read past its end. The reader refuses a name as long as the array, since it needs the
    // last byte for the terminator.
    Record(kMasterName, master.name, strnlen(master.name, sizeof master.name - 1));
    std::vector<uint8_t> body;
    PutLE(&body, static_cast<uint32_t>(master.number), 4);
    for (double v : master.position) PutDouble(&body, v);
    Record(kMasterRecord, body.data(), body.size());
  }
  if (!font.instances.empty()) {
    std::vector<uint8_t> body;
    // Each name takes 32 bytes, terminator and whatever follows it included. This reader skips the
    // record and takes the instances from the next one.
    for (const INSTANCE& instance : font.instances) body.insert(body.end(), instance.name, instance.name + 32);
    Record(kInstanceNames, body.data(), body.size());
    Stream(kInstances, [&font](BYTESTREAM* s) { return font.WriteInstances(s); });
  }
  if (!font.axisRecords.empty()) {
    std::vector<uint8_t> body;
    for (const auto& r : font.axisRecords) body.insert(body.end(), r.begin(), r.end());
    Record(kAxisRecords, body.data(), body.size());
  }
  for (int m = 0; m < masters; ++m) {
    std::vector<uint8_t> body;
    PutMasterInfo(&body, font.masters.Get(m));
    Record(kMasterInfo, body.data(), body.size());
  }
  Empty(kMasterEnd);
}

// These records carry no glyph number. The reader attaches them to the glyph it read last, so they
// must follow that glyph's record 2001 directly. Some depend on each other as well: the mask comes
// before its advances, and the anchors before their flags and positions.
void BvtWriter::GlyphParts(const GLYPH& g) {
  const int masters = g.Masters();
  if (g.hints != nullptr) Stream(kHintLinks, [&g](BYTESTREAM* s) {
      g.hints->SaveLinks(s);
      return 1;
    });
  if (!g.background.IsEmpty()) {
    // Stored inverted, as record 10 announces.
    Stream(kBackground, [&g](BYTESTREAM* s) {
      // The glyph is const and must keep its background as it is, so the inversion is done on a
      // copy.
      IMAGE inverted;
      inverted.Assign(&g.background);
      inverted.Invert();
      s->PutInt(g.backgroundBox.min.x);
      s->PutInt(g.backgroundBox.min.y);
      s->PutInt(g.backgroundBox.max.x);
      s->PutInt(g.backgroundBox.max.y);
      WritePackedImage(&inverted, s);
      return 1;
    });
  }
  if (g.bitmaps.Count() > 0) Stream(kBitmaps, [&g](BYTESTREAM* s) {
      g.SaveBitmaps(s);
      return 1;
    });
  Stream(kVerticalEnds, [&g, masters](BYTESTREAM* s) {
    for (int m = 0; m < masters; ++m) s->PutInt(g.verticalEnd[m]);
    return 1;
  });
  if (g.pointData != nullptr && g.pointDataSize > 0)
    Record(kGlyphBytes2, g.pointData, static_cast<size_t>(g.pointDataSize));
  // The order matters. On record 2009 the reader sets the mask's advances from the glyph's own
  // metrics, 2011 then overwrites them for all masters, and 2028 overwrites masters 1 and up. In
  // any other order the later, coarser record would wipe out the finer values.
  if (g.mask != nullptr) {
    Stream(kMask, [&g](BYTESTREAM* s) {
      SaveBlend(g.maskBlend, s);
      g.mask->SaveToStream(s);
      return 1;
    });
    std::vector<uint8_t> body;
    PutLE(&body, static_cast<uint16_t>(g.maskMetrics[0].x), 2);
    PutLE(&body, static_cast<uint16_t>(g.maskMetrics[0].y), 2);
    Record(kMaskAdvance, body.data(), body.size());
    if (masters > 1) Stream(kMaskAdvances, [&g, masters](BYTESTREAM* s) {
        for (int m = 1; m < masters && m < 16; ++m) {
          s->PutInt(g.maskMetrics[m].x);
          s->PutInt(g.maskMetrics[m].y);
        }
        return 1;
      });
  }
  Value(kGlyphValue2, 0, 4);
  std::vector<uint8_t> narrow, wide;
  for (int i = 0; i < g.GetUnicodeCount(); ++i) {
    const uint32_t u = g.GetUnicode(i);
    // Codes above 0xFFFF need the 4-byte record: U+1F600 is stored as 00 F6 01 00. Since the
    // reader adds the two records in turn, a glyph with U+1F600 first and U+0041 second comes back
    // with U+0041 first.
    if (u > 0xFFFF) {
      PutLE(&wide, u, 4);
    } else {
      PutLE(&narrow, u, 2);
    }
  }
  if (!narrow.empty()) Record(kUnicodes, narrow.data(), narrow.size());
  if (!wide.empty()) Record(kUnicodes32, wide.data(), wide.size());
  if (g.mark != 0) Short(kMark, g.mark);
  if (g.extraBytes != nullptr && g.extraBytesSize > 0)
    Record(kGlyphBytes1, g.extraBytes, static_cast<size_t>(g.extraBytesSize));
  if (g.note != nullptr) Text(kNote, g.note);
  if (g.extraNote != nullptr) Text(kSecondNote, g.extraNote);
  // Flags and positions add to the anchors of record 2018, and the reader refuses either when no
  // anchors exist yet. Positions are needed only when there is more than one master.
  if (g.anchors != nullptr) {
    Stream(kAnchors, [&g](BYTESTREAM* s) {
      SaveLayoutData(*g.anchors, s);
      return 1;
    });
    Stream(kAnchorFlags, [&g](BYTESTREAM* s) {
      SaveAnchorFlags(*g.anchors, s);
      return 1;
    });
    if (masters > 1) Stream(kAnchorPositions, [&g, masters](BYTESTREAM* s) {
        SaveAnchorPositions(*g.anchors, masters, s);
        return 1;
      });
  }
  // Names only. The reader refuses them for a glyph without guides, so the guides themselves have
  // to arrive with the glyph body.
  if (g.guides != nullptr) Stream(kGlyphGuideNames, [&g](BYTESTREAM* s) {
      g.guides->SaveNames(s);
      return 1;
    });
}

// A glyph of the first font is one record 2001 followed by its parts. A glyph of the second font
// is a run of old-form records between 1239 and 1231, which OldGlyph reads back.
void BvtWriter::Glyph(const GLYPH& g, bool second) {
  if (!second) {
    Stream(kGlyph, [&g](BYTESTREAM* s) { return WriteGlyphBody(&g, s); });
    GlyphParts(g);
    return;
  }
  // A glyph of the second font: the old form.
  Empty(kOldGlyphSecond);
  // The outline has to be the first record of the group. The reader makes the glyph from it, and
  // the number of masters it finds there decides how many metrics it expects afterwards.
  Stream(kOldGlyphOutline, [&g](BYTESTREAM* s) {
    g.SaveToStream(s);
    return 1;
  });
  Stream(kOldGlyphMetrics, [&g](BYTESTREAM* s) {
    for (int m = 0; m < g.Masters(); ++m) {
      s->PutInt(g.metrics[m].x);
      s->PutInt(g.metrics[m].y);
    }
    return 1;
  });
  Text(kOldGlyphName, g.GetName());
  if (g.components != nullptr && g.components->Count() > 0) {
    // 324 bytes a component: 16 offsets, 16 scale pairs, the glyph index.
    std::vector<uint8_t> body;
    for (int i = 0; i < g.components->Count(); ++i) {
      const COMPONENT& c = *g.components->At(i);
      // All 16 master slots are stored however many the glyph uses, which keeps the record at one
      // size: 16 offsets of 4 bytes, 16 scale pairs of 16 bytes and the 4-byte index give 64 + 256
      // + 4 = 324.
      for (int m = 0; m < kMaxMasters; ++m) {
        PutLE(&body, static_cast<uint16_t>(c.offset[m].x), 2);
        PutLE(&body, static_cast<uint16_t>(c.offset[m].y), 2);
      }
      for (int m = 0; m < kMaxMasters; ++m) {
        PutDouble(&body, c.scale[m][0]);
        PutDouble(&body, c.scale[m][1]);
      }
      PutLE(&body, static_cast<uint32_t>(c.glyph), 4);
    }
    Record(kOldGlyphComponents, body.data(), body.size());
  }
  Empty(kOldGlyphEnd);
}

// Composes the whole file: header, two start marks, creator record, the blocks of the first font,
// its glyphs, then the second font if there is one, the export options and the end marks. The
// information block must precede the master block, and the master block must precede everything
// that is stored per master, because the reader sizes its objects from what it has read so far.
int BvtWriter::Write(const FONT& font, const FONT* second) {
  out_->clear();
  out_->insert(out_->end(), kMagic, kMagic + 4);
  out_->push_back('1');
  out_->push_back('0');
  out_->push_back(3);
  out_->push_back(0);
  PutLE(out_, kBvtHeaderSize, 4);
  // Twelve bytes are set at this point, the last four being the offset of the first record. The
  // rest of the header is zero, and the first record starts exactly at that offset.
  out_->resize(kBvtHeaderSize, 0);
  Empty(kStart);
  Empty(kStart2);
  Stream(kCreator, [](BYTESTREAM* s) {
    // Pairs of a key byte and an integer, closed by key 0. Key 1 tells the reader that glyph
    // backgrounds are stored inverted, which GlyphParts does; change one and the other has to
    // follow.
    s->PutByte(1);
    s->PutInt(1);
    s->PutByte(2);
    s->PutInt(kCreatorVersion);
    s->PutByte(3);
    s->PutInt(0);
    s->PutByte(0);
    return 1;
  });
  EncodingBlock(font, false);
  InfoBlock(font);
  MasterBlock(font);
  if (font.guides != nullptr) {
    Stream(kGlobalGuides, [&font](BYTESTREAM* s) {
      font.guides->Save(s);
      return 1;
    });
    Stream(kGlobalGuideNames, [&font](BYTESTREAM* s) {
      font.guides->SaveNames(s);
      return 1;
    });
  }
  if (font.fontMask != nullptr) Stream(kFontMask, [&font](BYTESTREAM* s) {
      font.fontMask->SaveToStream(s);
      return 1;
    });
  if (font.info.defaultGlyphName != nullptr) Text(kDefaultGlyph, font.info.defaultGlyphName);
  // The loop stops at the first failure, as the result is thrown away anyway.
  for (int i = 0; i < font.GlyphCount() && ok_; ++i) {
    const GLYPH* g = font.GetGlyph(i);
    if (g == nullptr) {
      // A missing glyph keeps its place, because components and kerning refer to glyphs by index.
      Empty(kEmptyGlyph);
    } else {
      Glyph(*g, false);
    }
  }
  // Of the second font only the encoding and the glyphs are stored. Its missing glyphs are left
  // out without a placeholder, so its glyph numbers close up when there are gaps.
  if (second != nullptr) {
    EncodingBlock(*second, true);
    for (int i = 0; i < second->GlyphCount() && ok_; ++i)
      if (const GLYPH* g = second->GetGlyph(i)) Glyph(*g, true);
  }
  if (font.exportOptions != nullptr) {
    Stream(kExportOptions, [&font](BYTESTREAM* s) { return font.exportOptions->Write(s); });
    Short(kExportWord, font.exportFlags);
  }
  // The reader stops at this record, so anything that is to be read back must be written before
  // it.
  Empty(kEndOfGlyphs);
  Empty(kEndOfFile);
  return ok_ ? 1 : 0;
}

// =====================================================================================
// Reader

// An old-form glyph's packed node buffer (record 1238): each node is a
// little-endian header and its points, every master side by side.  The
// nodes are re-coded as a contour stream and read through the contour's
// own stream reader, so a buffer is accepted exactly when the stream it
// stands for is sound: known node kinds, points within the buffer, the
// buffer used up by whole nodes.  False for anything else.
bool LoadNodeBuffer(GLYPH* g, const uint8_t* p, uint64_t n) {
  // The position in this array is the code the contour stream uses for the node kind; the values
  // are the kinds as they stand in the buffer. Reordering the array would change the meaning of
  // every node.
  static constexpr uint16_t kTypes[6] = {kNodeMove, kNodeLine, kNodeEmpty, kNodeCurve, kNodeOffCurve, kNodeStoredOne};
  const int masters = g->Masters();
  if (n > 0x3FFFFFFF || masters < 1 || masters > kMaxMasters) return false;
  BYTESTREAM out;
  // The first allocation is capped at 1 MiB so that a large n does not reserve memory before the
  // buffer has proved sound. The stream grows if it needs more.
  if (!out.Allocate(static_cast<int>(std::min<uint64_t>(n + 64, 1 << 20)))) return false;
  out.SetGrowable(true);
  out.PutInt(masters);
  out.PutInt(static_cast<int32_t>(n));
  int32_t nodes = 0;
  // A first pass that only steps over the headers, because the contour stream wants the number of
  // nodes ahead of the nodes. It also proves that every node lies inside the buffer, so the second
  // pass can read without further tests.
  for (uint64_t at = 0; at < n; ++nodes) {
    if (n - at < 2) return false;
    // The low four bits of the header are the number of points, and each point takes 4 bytes per
    // master. A three-point node with two masters is 2 + 4 * 2 * 3 = 26 bytes.
    at += 2 + 4u * static_cast<unsigned>(masters) * (GetLE(p + at, 2) & 0xF);
    if (at > n) return false;
  }
  out.PutInt(nodes);
  // The buffer holds absolute coordinates and the stream wants differences, kept for each master
  // separately: x values 100 and 130 are written as 100 and 30.
  int32_t prevX[kMaxMasters] = {}, prevY[kMaxMasters] = {};
  for (uint64_t at = 0; at < n;) {
    const uint16_t header = static_cast<uint16_t>(GetLE(p + at, 2));
    int code = -1;
    for (int c = 0; c < 6; ++c)
      if (kTypes[c] == (header & 0xFF)) code = c;
    if (code < 0) return false;
    // The node flags in the top four bits of the header move to the top half of the byte, with the
    // kind's code in the lower half.
    out.PutByte(((header >> 8) & 0xF0) | code);
    const int points = header & 0xF;
    for (int k = 0; k < points; ++k) {
      for (int m = 0; m < masters; ++m) {
        // The masters of one point lie side by side before the next point begins. With two
        // masters, the second point of the first master starts at byte 2 + 4 * (0 + 2 * 1) = 10 of
        // the node.
        const uint8_t* pt = p + at + 2 + 4 * (m + masters * k);
        const int32_t x = static_cast<int16_t>(GetLE(pt, 2)), y = static_cast<int16_t>(GetLE(pt + 2, 2));
        out.PutInt(x - prevX[m]);
        out.PutInt(y - prevY[m]);
        prevX[m] = x;
        prevY[m] = y;
      }
    }
    at += 2 + 4u * static_cast<unsigned>(masters) * points;
  }
  if (out.Failed()) return false;
  BYTESTREAM in;
  // The second stream reads the bytes of the first in place, so out has to live until the load is
  // done.
  in.Attach(out.Data(), out.Tell());
  // Comparing the counts makes sure that the loader kept every node that was counted.
  return g->LoadFromStream(&in) && g->Count() == nodes;
}

// An old-form glyph's components (record 1251): 324-byte records of 16
// offsets {i16 x, i16 y}, 16 scale pairs {double x, double y} and the i32
// glyph index, each decoded field by field.  A trailing piece shorter than
// a record is skipped; a scale that is not a finite number fails the read.
bool LoadComponentRecords(GLYPH* g, const uint8_t* p, uint64_t n) {
  constexpr uint64_t kRecord = 324;
  // The test is made on the end of the record, so a short rest is never read: 700 bytes give two
  // components, and the last 52 bytes are left.
  for (uint64_t at = 0; at + kRecord <= n; at += kRecord) {
    COMPONENT c;
    for (int m = 0; m < kMaxMasters; ++m) {
      c.offset[m] = SPOINT(static_cast<int16_t>(GetLE(p + at + 4 * m, 2)), static_cast<int16_t>(GetLE(p + at + 4 * m + 2, 2)));
      // The scales begin after the 16 offsets of 4 bytes, at 64, and the glyph index after 16
      // pairs of 16 bytes more, at 320.
      c.scale[m][0] = GetDouble(p + at + 64 + 16 * m);
      c.scale[m][1] = GetDouble(p + at + 64 + 16 * m + 8);
      if (!std::isfinite(c.scale[m][0]) || !std::isfinite(c.scale[m][1])) return false;
    }
    c.glyph = static_cast<int32_t>(GetLE(p + at + 320, 4));
    if (g->components == nullptr) g->components = new COMPONENTLIST();
    g->components->Append(&c);
  }
  return true;
}

class BvtReader {
 public:
  // The bytes are neither copied nor owned and must stay valid while the reader works. An instance
  // collects state from the records it meets, so use a new one for each file.
  BvtReader(const uint8_t* bytes, size_t size) : data_(bytes), size_(size) {}

  // Returns 1 for a complete read and 0 otherwise. After a 0 the fonts may already hold part of
  // the file, because records are applied as they are met.
  int Read(const char* path, std::unique_ptr<FONT>* first, std::unique_ptr<FONT>* second, int flags);
  // The older file (".bva") into *font (made when null).
  int ReadBva(const char* path, std::unique_ptr<FONT>* font);

 private:
  // A record header at the position: 1 read (id 2, length 0 at the end of
  // the bytes), 0 when the header or its body runs past the bytes.
  int Next(uint16_t* id, uint64_t* length) {
    // Running out exactly between two records reads as an end-of-file record, so the block loops
    // need no separate test. Where such an end means a broken file, as inside an old-form glyph,
    // the caller also checks that the position has reached the size.
    if (pos_ == size_) {
      *id = kEndOfFile;
      *length = 0;
      body_ = data_ + pos_;
      return 1;
    }
    if (size_ - pos_ < 4) return 0;
    uint16_t raw = static_cast<uint16_t>(GetLE(data_ + pos_, 2));
    uint64_t n;
    // The long form has 6 header bytes instead of 4, so the bytes left are tested once more before
    // the length is read. The flag is then taken off, and callers see the plain id.
    if ((raw & 0x8000) != 0) {
      if (size_ - pos_ < 6) return 0;
      n = GetLE(data_ + pos_ + 2, 4);
      pos_ += 6;
      raw &= 0x7FFF;
    } else {
      n = GetLE(data_ + pos_ + 2, 2);
      pos_ += 4;
    }
    // The length is compared with what is left instead of being added to the position, so no value
    // of n can overflow the test.
    if (n > size_ - pos_) return 0;
    *id = raw;
    *length = n;
    body_ = data_ + pos_;
    // The position already stands at the next record when the caller gets control. Skipping a
    // record therefore takes no work, and body_ has to be used before the next call.
    pos_ += static_cast<size_t>(n);
    return 1;
  }
  // The body as a stream (borrowed, valid until the next record).
  BYTESTREAM& Stream(uint64_t length) {
    stream_.Attach(body_, static_cast<int>(length));
    return stream_;
  }
  // A body of at most width bytes, zero-extended; longer bodies are refused.
  bool Fixed(uint64_t length, int width, uint64_t* value) {
    // A shorter body is fine and its missing high bytes count as zero; an empty one gives 0. This
    // accepts files that store a value in fewer bytes than the field holds.
    if (length > static_cast<uint64_t>(width)) return false;
    *value = GetLE(body_, static_cast<int>(length));
    return true;
  }
  // The extension with zeros happens first, so a one-byte body FF gives 255 and not -1. The full
  // two bytes are needed for a negative value.
  bool Signed16(uint64_t length, int16_t* out) {
    uint64_t v;
    if (!Fixed(length, 2, &v)) return false;
    *out = static_cast<int16_t>(v);
    return true;
  }
  void Text(uint64_t length, char** field) const {
    // The body has no terminator, so it goes through a string. A zero byte inside the body ends
    // the text that is kept.
    const std::string text(reinterpret_cast<const char*>(body_), static_cast<size_t>(length));
    FreeString(field);
    if (length > 0) AssignString(field, text.c_str());
  }

  // The block readers are entered just after the block's start record and return with its end
  // record consumed. An end-of-file record closes a block too. False means that a record was
  // malformed, and the whole read then fails.
  bool InfoBlock(FONT* font);
  bool EncodingBlock(FONT* font);
  bool MasterBlock(FONT* font, int flags);
  bool KerningBlock(FONT* font);
  bool GlyphPart(uint16_t id, uint64_t length, GLYPH* g);
  bool OldGlyph(FONT* font);
  void Finish(FONT* font, const char* path);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  const uint8_t* body_ = nullptr;
  BYTESTREAM stream_;
  // Starts as 1, so backgrounds count as inverted unless key 1 of the creator record says 0.
  // GlyphPart consults it, which is why that record has to come before the glyphs.
  int32_t inverted_ = 1;
  // Set once the file brings its own alignment zones. Otherwise Finish has them built.
  bool zones_ = false;

  // --- the older file ----------------------------------------------------------
  bool StartMarks();
  bool BvaMetricsBlock(FONT* font);
  bool BvaHintTables();
  bool BvaPieces();
  bool BvaGlyph(FONT* font);
  // Decodes count 5-byte items into contour from the base point; a piece
  // may not refer to a piece.
  bool DecodeOutline(CONTOUR* contour, const uint8_t* items, size_t count, SPOINT base, int depth);
  void FinishBva(FONT* font, const char* path);

  // Set by ReadBva alone. It makes EncodingBlock divert the names of codes 256 and up into
  // extraNames_ instead of the encoding.
  bool wide_ = false;
  std::vector<std::string> extraNames_ = std::vector<std::string>(kBvaCodes - 256);
  // Glyph number by code, -1 where no glyph has the code. codes_ is the opposite direction, one
  // code per glyph in the order read. Both are filled by BvaGlyph; FinishBva uses them to turn
  // codes into names and component references into glyph numbers.
  std::vector<int32_t> glyphOfCode_ = std::vector<int32_t>(kBvaCodes, -1);
  std::vector<int32_t> codes_;
  // Hints shared by the glyphs of the older file. Records 1208 and 1209 refer to them by numbers
  // that start at 1.
  std::vector<HINT> hintTableH_;
  std::vector<HINT> hintTableV_;
  // Raw items by piece number, decoded only when an outline refers to them, because their
  // coordinates depend on where the outline stands at that moment. A number that was never defined
  // is an empty piece and adds nothing.
  std::vector<std::vector<uint8_t>> pieces_ = std::vector<std::vector<uint8_t>>(kBvaPieces);
  // The end point of the last node decoded. It is the base for a piece and has to be reset before
  // each new outline.
  SPOINT current_;
};

// Tries an id in turn against the text table, the six counts, the 16-bit TrueType settings, the
// TrueType streams and finally the switch; an unknown id is skipped. Some records are judged by
// earlier ones: the blend weights by the master count, and the thresholds and record 2032 by the
// em.
bool BvtReader::InfoBlock(FONT* font) {
  FONTINFO& info = font->info;
  int masters = 1;
  font->design->masterCount = 1;
  for (;;) {
    uint16_t id;
    uint64_t n;
    if (!Next(&id, &n)) return false;
    if (id == kInfoEnd || id == kEndOfFile) break;
    uint64_t v = 0;
    int16_t s16 = 0;
    if (const auto* t = std::find_if(std::begin(kInfoTexts), std::end(kInfoTexts), [id](const TextField& f) { return f.id == id; });
        t != std::end(kInfoTexts)) {
      Text(n, &(info.*t->field));
      continue;
    }
    if (id >= 1530 && id <= 1535) {
      if (!Fixed(n, 2, &v)) return false;
      // Bounded by the lists they count: 14, 10, 14, 10, 12, 12.
      static constexpr int kLimits[6] = {14, 10, 14, 10, 12, 12};
      if (v > static_cast<uint64_t>(kLimits[id - 1530])) return false;
      int32_t* counts[6] = {&info.blueValueCount,       &info.otherBlueCount, &info.familyBlueCount,
                            &info.familyOtherBlueCount, &info.stemSnapHCount, &info.stemSnapVCount};
      *counts[id - 1530] = static_cast<int32_t>(v);
      continue;
    }
    if (int16_t* field = TrueTypeShort(font->tt, id)) {
      const bool exact = id != 1270 && id != 1278 && id != 1279;
      if ((exact && n != 2) || !Signed16(n, field)) return false;
      continue;
    }
    // Three answers: 1 for a stream that was read, 0 when the id is not a stream record so that
    // the switch gets its turn, and -1 when the stream was bad.
    auto ttStream = [&](std::initializer_list<TtStreamRecord> list) -> int {
      for (const TtStreamRecord& r : list)
        if (r.id == id) {
          if (r.form == TtStream::kZones) zones_ = true;
          return ReadTtStream(font, r.form, &Stream(n)) ? 1 : -1;
        }
      return 0;
    };
    const int streamed = ttStream({kTrueTypeStreamsA[0], kTrueTypeStreamsA[1], kTrueTypeStreamsB[0],
                                   kTrueTypeStreamsB[1], kTrueTypeStreamsB[2], kTrueTypeStreamsB[3],
                                   kTrueTypeStreamsC[0], kTrueTypeStreamsC[1], kTrueTypeStreamsC[2],
                                   TtStreamRecord{1266, TtStream::kTriples}});
    if (streamed < 0) return false;
    if (streamed > 0) continue;
    switch (id) {
      case kMasterCount:
        if (!Fixed(n, 2, &v) || v < 1 || v > 16) return false;
        masters = static_cast<int>(v);
        font->design->masterCount = masters;
        break;
      case kBlendWeights:
        // Weights that do not fit the master count are ignored and do not fail the read.
        if (n == 8u * static_cast<unsigned>(masters)) {
          info.blend = BLENDVECTOR(masters);
          for (int m = 0; m < masters; ++m) info.blend.weightsX[m] = info.blend.weightsY[m] = GetDouble(body_ + 8 * m);
        }
        break;
      case 1044:
        if (!Fixed(n, 4, &v)) return false;
        info.uniqueId = static_cast<int32_t>(v);
        break;
      case 1133:
        if (n > sizeof info.idValues || n % 4 != 0) return false;
        for (uint64_t i = 0; i < n / 4; ++i) info.idValues[i] = static_cast<int32_t>(GetLE(body_ + 4 * i, 4));
        break;
      case 1034:
        if (!Fixed(n, 4, &v)) return false;
        info.isFixedPitch = static_cast<int32_t>(v);
        break;
      case 1048:
        if (!Signed16(n, &s16)) return false;
        info.weightClass = s16;
        break;
      case 1029:
      case 1047:
        if (n != 8) return false;
        (id == 1029 ? info.italicAngle : info.reservedAngle) = GetDouble(body_);
        break;
      case 1030:
        if (!Signed16(n, &info.underlinePosition)) return false;
        break;
      case 1031:
        if (!Signed16(n, &info.underlineThickness)) return false;
        break;
      case 1054:
        if (!Fixed(n, 2, &v)) return false;
        info.windowsCharset = static_cast<uint16_t>(v);
        break;
      case 1118:
        if (n > sizeof info.panose) return false;
        std::memset(info.panose, 0, sizeof info.panose);
        std::memcpy(info.panose, body_, static_cast<size_t>(n));
        break;
      case 1121: {
        if (n > sizeof info.vendorId) return false;
        std::memset(info.vendorId, 0, sizeof info.vendorId);
        std::memcpy(info.vendorId, body_, static_cast<size_t>(n));
        // Blanks and control bytes are cleared from the end backwards, up to the first other
        // character: "AB" followed by two spaces becomes "AB" followed by two zero bytes.
        for (int i = 3; i >= 0 && static_cast<uint8_t>(info.vendorId[i]) <= 32; --i) info.vendorId[i] = 0;
        break;
      }
      case 1134:
        if (!Signed16(n, &info.reservedVersion)) return false;
        break;
      case 1132:
        if (!Signed16(n, &info.copyrightYear)) return false;
        break;
      case 1130:
        if (!Signed16(n, &info.versionMajor)) return false;
        break;
      case 1131:
        if (!Signed16(n, &info.versionMinor)) return false;
        break;
      case 1135:
        // An em the engine can scale with (the sfnt limits).
        if (!Fixed(n, 2, &v) || v < 16 || v > 16384) return false;
        info.unitsPerEm = static_cast<uint16_t>(v);
        break;
      case 1090:
        if (n != 2) return false;
        info.macFondId = static_cast<uint16_t>(GetLE(body_, 2));
        break;
      case 1093:
        if (n != 2) return false;
        font->reserved16 = static_cast<int16_t>(GetLE(body_, 2));
        break;
      case 1068: {
        BYTESTREAM& s = Stream(n);
        const int32_t count = s.GetInt();
        // An integer takes at least one byte, so a count above the bytes left cannot be true. The
        // test keeps a wild count from driving the loop.
        if (s.Failed() || count < 0 || count > s.Remaining()) return false;
        for (int32_t i = 0; i < count; ++i) {
          const int32_t value = s.GetInt();
          if (s.Failed()) return false;
          font->glyphIndexList.Append(&value);
        }
        break;
      }
      case 1267:
        if (!Fixed(n, 2, &v)) return false;
        info.styleFlags = static_cast<uint16_t>(v);
        break;
      case 1057:
      case 1058:
      case 1060:
      case 1055:
        // Records 1060 and 1055 both end up in pclValue3; if a file has both, the later one
        // counts.
        if (!Fixed(n, 4, &v)) return false;
        (id == 1057 ? info.pclValue1 : id == 1058 ? info.pclValue2 : info.pclValue3) = static_cast<int32_t>(v);
        break;
      case 1040:
      case 1041:
      case 1042:
      case 1043: {
        if (!Signed16(n, &s16)) return false;
        MASTERINFO& m0 = font->masters.Get(0);
        (id == 1040 ? m0.ascender : id == 1041 ? m0.descender : id == 1042 ? m0.capHeight : m0.xHeight) = s16;
        break;
      }
      case 1261:
      case 1262:
      case 1263:
        font->tt.programs[id - 1261].assign(body_, body_ + n);
        break;
      case 1265:
        font->tt.extraValues.clear();
        // One to three bytes left at the end do not make a value and are ignored.
        for (uint64_t i = 0; i + 4 <= n; i += 4) font->tt.extraValues.push_back(static_cast<int32_t>(GetLE(body_ + i, 4)));
        break;
      case 2021:
        if (n != sizeof font->tt.unicodeRanges) return false;
        std::memcpy(font->tt.unicodeRanges, body_, sizeof font->tt.unicodeRanges);
        break;
      case 2032:
        if (n != 2) return false;
        info.reservedMetric = 0;
        s16 = static_cast<int16_t>(GetLE(body_, 2));
        // A value of five ems or more, in either direction, becomes 0: with an em of 1000, 4999 is
        // kept and 5000 is not. The em must have been read by now, which the writer's order
        // ensures.
        if (std::abs(static_cast<int>(s16)) < 5 * static_cast<int>(info.unitsPerEm)) info.reservedMetric = s16;
        break;
      case 2025:
        Text(n, &font->extraText1);
        break;
      case 2033:
        Text(n, &font->extraText2);
        break;
      case 2030:
        if (n == 4) font->SetSelectedMaster(static_cast<int>(GetLE(body_, 4) & 1));
        break;
      case 2016:
        font->extraBytes.assign(body_, body_ + n);
        break;
      case kKeptTable: {
        if (n < 4) return false;
        KEPTTABLE table;
        std::memcpy(table.tag, body_, 4);
        table.bytes.assign(body_ + 4, body_ + n);
        font->binaryTables.push_back(std::move(table));
        break;
      }
      case 1277:
        if (n > 0) font->classes.emplace_back(reinterpret_cast<const char*>(body_), static_cast<size_t>(n));
        break;
      case 2022:
        if (n != 2) return false;
        break;
      default:
        break;  // 1136, 2024, 2026, 1276 and unknown records: skipped
    }
  }
  // Taken after the loop, so that it sees the weights whichever record brought them.
  font->defaultBlend = info.blend;
  if (info.styleFlags == 0) info.styleFlags = 0x40;
  return true;
}

bool BvtReader::EncodingBlock(FONT* font) {
  // The encoding must exist even if the block names nothing, because UpdateCodes is called on it
  // below.
  if (!font->encoding) font->encoding = std::make_unique<ENCODING>();
  for (;;) {
    uint16_t id;
    uint64_t n;
    if (!Next(&id, &n)) return false;
    if (id == kEncodingEnd || id == kEndOfFile) break;
    if (id == kEncodingName || id == kSecondEncodingName) {
      if (n < 2) return false;
      const int code = static_cast<int>(GetLE(body_, 2));
      const std::string name(reinterpret_cast<const char*>(body_ + 2), static_cast<size_t>(n - 2));
      if (wide_ && id == kEncodingName && code > 255) {
        // The older file names its glyphs of codes 256 .. 639 here.
        if (code < kBvaCodes) extraNames_[static_cast<size_t>(code - 256)] = name;
        continue;
      }
      // Record 1500 fills the encoding and 1501 the saved one, which is made only when the file
      // has such a name.
      std::unique_ptr<ENCODING>& target = id == kEncodingName ? font->encoding : font->savedEncoding;
      if (!target) target = std::make_unique<ENCODING>();
      // The trimmed copy belongs to this function and is freed right after SetName.
      char* trimmed = DupTrimmedString(name.c_str());
      target->SetName(code, trimmed);
      FreeString(&trimmed);
    } else if (id == kFontType) {
      uint64_t v;
      if (!Fixed(n, 2, &v)) return false;
      font->fontType = static_cast<int32_t>(v);
    }
  }
  // Done once at the end, when all names are in place.
  font->encoding->UpdateCodes(font->nameTable);
  return true;
}

// Records that repeat for each master have no number and are taken in order, counted separately
// for names, positions and metrics. The number of masters comes from the information block read
// before. Surplus names are dropped, while a surplus position or metrics record fails the read.
bool BvtReader::MasterBlock(FONT* font, int flags) {
  if ((flags & kBvtRefuseMasters) != 0) return false;
  MMDESIGN& design = *font->design;
  const int masters = design.masterCount;
  int masterRecord = 0;
  int masterInfo = 0;
  int masterName = 0;
  for (;;) {
    uint16_t id;
    uint64_t n;
    if (!Next(&id, &n)) return false;
    if (id == kMasterEnd || id == kEndOfFile) break;
    switch (id) {
      case kAxisCount: {
        uint64_t count;
        if (!Fixed(n, 2, &count) || count > MMDESIGN::kMaxAxes) return false;
        // All axes are cleared first, so that none from an earlier state of the font stays behind
        // when the file has fewer.
        for (int a = 0; a < MMDESIGN::kMaxAxes; ++a) design.axes[a].reset();
        for (uint64_t a = 0; a < count; ++a) {
          uint16_t nameId;
          uint64_t nameLength;
          // The names must follow the count at once. A name as long as the array is refused, which
          // leaves room for the terminator.
          if (!Next(&nameId, &nameLength) || nameId != kAxisName || nameLength >= sizeof(MMAXIS::name)) return false;
          const std::string name(reinterpret_cast<const char*>(body_), static_cast<size_t>(nameLength));
          design.axes[a] = std::make_unique<MMAXIS>(name.c_str());
        }
        design.axisCount = static_cast<int32_t>(count);
        break;
      }
      case kUserMaps: {
        BYTESTREAM& s = Stream(n);
        for (int a = 0; a < design.axisCount; ++a) {
          const int32_t count = s.GetInt();
          // A pair takes at least two bytes, so this is a generous limit, but enough to keep the
          // loop within the size of the record.
          if (s.Failed() || count < 0 || count > s.Remaining()) return false;
          std::vector<std::pair<int32_t, int32_t>> map;
          for (int32_t i = 0; i < count; ++i) {
            const int32_t in = s.GetInt();
            const int32_t out = s.GetInt();
            map.emplace_back(in, out);
          }
          if (s.Failed()) return false;
          if (design.axes[a] != nullptr) design.axes[a]->userMap = std::move(map);
        }
        break;
      }
      case kMapCounts:
        if (n != 16) return false;
        for (int a = 0; a < MMDESIGN::kMaxAxes; ++a) {
          const auto count = static_cast<int32_t>(GetLE(body_ + 4 * a, 4));
          if (count < 0 || count > MMDESIGN::kMaxMapPoints) return false;
          design.mapCount[a] = count;
        }
        break;
      case kDesignMap:
        if (n != kDesignMapSize) return false;
        for (int a = 0; a < MMDESIGN::kMaxAxes; ++a)
          for (int i = 0; i < MMDESIGN::kMaxMapPoints; ++i) {
            const uint8_t* p = body_ + 16 * (a * MMDESIGN::kMaxMapPoints + i);
            design.designMap[a][i].design = GetDouble(p);
            design.designMap[a][i].normalised = GetDouble(p + 8);
          }
        break;
      case kMasterName:
        if (n >= sizeof(MMMASTER::name)) return false;
        if (masterName < masters) {
          MMMASTER& m = design.masters[masterName];
          std::memset(m.name, 0, sizeof m.name);
          std::memcpy(m.name, body_, static_cast<size_t>(n));
        }
        ++masterName;
        break;
      case kMasterRecord: {
        if (n != kMasterRecordSize) return false;
        if (masterRecord >= masters) return false;
        MMMASTER& m = design.masters[masterRecord++];
        m.number = static_cast<int32_t>(GetLE(body_, 4));
        for (int i = 0; i < 4; ++i) m.position[i] = GetDouble(body_ + 4 + 8 * i);
        break;
      }
      case kInstanceNames:
        break;  // the names travel again in the full serialisation (1254)
      case kInstances: {
        if (!font->ReadInstances(&Stream(n))) return false;
        break;
      }
      case kAxisRecords:
        if (n % 18 != 0) break;
        font->axisRecords.clear();
        for (uint64_t i = 0; i < n; i += 18) {
          std::array<uint8_t, 18> r;
          std::memcpy(r.data(), body_ + i, 18);
          font->axisRecords.push_back(r);
        }
        break;
      case kMasterInfo:
        // A record of another size is skipped, and the fields of that master keep the values they
        // had.
        if (n != kMasterInfoSize) break;
        if (masterInfo >= masters) return false;
        GetMasterInfo(body_, &font->masters.Get(masterInfo++));
        break;
      default:
        break;
    }
  }
  return true;
}

bool BvtReader::KerningBlock(FONT* font) {
  const int masters = font->MasterCount();
  for (;;) {
    uint16_t id;
    uint64_t n;
    if (!Next(&id, &n)) return false;
    if (id == kKerningEnd || id == kEndOfFile) break;
    if (id != kKernEntry) continue;
    // The entry's bytes follow the record whatever its stated length.
    pos_ -= static_cast<size_t>(n);
    // Two glyph numbers of 4 bytes and one 16-bit value per master: 12 bytes with two masters. The
    // length stated in the record is not used, so this size alone decides where the next record
    // starts.
    const size_t need = 8 + 2 * static_cast<size_t>(masters);
    if (size_ - pos_ < need) return false;
    const uint8_t* p = data_ + pos_;
    pos_ += need;
    const auto left = static_cast<int32_t>(GetLE(p, 4));
    const auto right = static_cast<int32_t>(GetLE(p + 4, 4));
    GLYPH* g = font->GetGlyph(left);
    // Such an entry has already been consumed and is just dropped. The left glyph must exist by
    // now, so the block has to come after the glyphs; a right glyph that does not exist is removed
    // later by Finish.
    if (g == nullptr || right < 0 || g->Masters() != masters) continue;
    for (int m = 0; m < masters; ++m) g->SetKernPair(right, static_cast<int16_t>(GetLE(p + 8 + 2 * m, 2)), m, 0);
  }
  return true;
}

// Fills one part of the glyph read last. False fails the whole file, and ids without a case are
// accepted and ignored. Parts that extend another, such as anchor flags or guide names, are
// refused when the part they extend is missing.
bool BvtReader::GlyphPart(uint16_t id, uint64_t n, GLYPH* g) {
  const int masters = g->Masters();
  switch (id) {
    case kHintLinks: {
      if (g->hints == nullptr) g->hints = new GLYPHHINTS(masters);
      return g->hints->LoadLinks(&Stream(n));
    }
    case kBackground:
      if (!g->LoadBackground(&Stream(n))) return false;
      if (inverted_ != 0) g->background.Invert();
      return true;
    case kBitmaps:
      return g->LoadBitmaps(&Stream(n));
    case kVerticalEnds: {
      BYTESTREAM& s = Stream(n);
      for (int m = 0; m < masters; ++m) {
        const int32_t v = s.GetInt();
        if (s.Failed()) return false;
        g->verticalEnd[m] = static_cast<int16_t>(v);
      }
      return true;
    }
    case kGlyphBytes2:
    case kGlyphBytes1: {
      // The two records differ only in the fields they fill, so references pick the pair and the
      // code below is shared.
      uint8_t*& block = id == kGlyphBytes2 ? g->pointData : g->extraBytes;
      int32_t& blockSize = id == kGlyphBytes2 ? g->pointDataSize : g->extraBytesSize;
      if (n > 0x7FFFFFFF) return false;
      // A repeated record replaces the block. Pointer and size are cleared before the allocation,
      // so they still agree if it fails.
      MemFree(block);
      block = nullptr;
      blockSize = 0;
      if (n > 0) {
        block = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(n)));
        if (block == nullptr) return false;
        std::memcpy(block, body_, static_cast<size_t>(n));
        blockSize = static_cast<int32_t>(n);
      }
      return true;
    }
    case kMask: {
      BYTESTREAM& s = Stream(n);
      if (!LoadBlend(&g->maskBlend, &s)) return false;
      if (g->mask == nullptr) g->mask = new CONTOUR(1);
      if (!g->mask->LoadFromStream(&s)) return false;
      // The mask's stream brings its own number of masters. Other code indexes the mask by the
      // glyph's masters, so on a mismatch the mask is rebuilt to that number from its first
      // master.
      if (g->mask->Masters() != masters) {
        auto rebuilt = std::make_unique<CONTOUR>(masters);
        rebuilt->CopyMaster(g->mask, 0);
        g->mask->Adopt(rebuilt.get());
      }
      // The default when the file has no advance for the mask; records 2011 and 2028 overwrite it
      // when they follow.
      for (int m = 0; m < masters && m < 16; ++m) g->maskMetrics[m] = g->metrics[m];
      return true;
    }
    case kMaskAdvance:
      if (n != 4) return false;
      for (int m = 0; m < masters && m < 16; ++m) {
        g->maskMetrics[m].x = static_cast<int16_t>(GetLE(body_, 2));
        g->maskMetrics[m].y = static_cast<int16_t>(GetLE(body_ + 2, 2));
      }
      return true;
    case kMaskAdvances: {
      BYTESTREAM& s = Stream(n);
      // Starts at 1 because master 0 was given by record 2011.
      for (int m = 1; m < masters && m < 16; ++m) {
        g->maskMetrics[m].x = static_cast<int16_t>(s.GetInt());
        g->maskMetrics[m].y = static_cast<int16_t>(s.GetInt());
      }
      return !s.Failed();
    }
    case kGlyphValue2:
    case 2010:
      return n == 4;
    case kUnicodes:
    case kUnicodes32: {
      const int width = id == kUnicodes ? 2 : 4;
      if (n % width != 0 || n / width > static_cast<uint64_t>(kMaxUnicodes)) return false;
      for (uint64_t i = 0; i < n; i += width) {
        const auto u = static_cast<uint32_t>(GetLE(body_ + i, width));
        if (u > 0x10FFFF) return false;
        // Repeated codes are skipped before the limit is tested, so only distinct codes count
        // towards it. The limit covers both records together, since each adds to the same list.
        if (g->FindUnicode(u) >= 0) continue;
        if (g->GetUnicodeCount() >= kMaxUnicodes) return false;
        g->AddUnicode(u);
      }
      return true;
    }
    case kMark:
      if (n != 2) return false;
      g->mark = static_cast<uint16_t>(GetLE(body_, 2));
      return true;
    case kNote:
    case kSecondNote: {
      // Glyph texts live in the engine's allocator.
      char*& field = id == kNote ? g->note : g->extraNote;
      MemFree(field);
      field = nullptr;
      std::string text(reinterpret_cast<const char*>(body_), static_cast<size_t>(n));
      while (!text.empty() && static_cast<uint8_t>(text.back()) < 32) text.pop_back();
      // Trailing characters below 32 are gone by now: "abc" with a line end becomes "abc", while
      // trailing spaces stay. A text of nothing else leaves the field null.
      if (!text.empty()) {
        field = static_cast<char*>(MemAlloc(text.size() + 1));
        if (field == nullptr) return false;
        std::memcpy(field, text.c_str(), text.size() + 1);
      }
      return true;
    }
    case kAnchors:
      if (g->anchors == nullptr) g->anchors = new MMDATA;
      return LoadLayoutData(g->anchors, &Stream(n));
    case kAnchorFlags:
      return g->anchors != nullptr && LoadAnchorFlags(g->anchors, &Stream(n));
    case kAnchorPositions:
      return g->anchors != nullptr && LoadAnchorPositions(g->anchors, &Stream(n));
    case kGlyphGuideNames:
      return g->guides != nullptr && g->guides->LoadNames(&Stream(n));
    default:
      return true;  // other glyph-level records are skipped
  }
}

// An old-form glyph block (after 1236 or 1239, up to 1231), appended to font.
bool BvtReader::OldGlyph(FONT* font) {
  uint16_t id;
  uint64_t n;
  if (!Next(&id, &n)) return false;
  std::unique_ptr<GLYPH> g;
  uint64_t v;
  // The first record decides how the glyph is made: 1235 states the number of masters, 1249 stands
  // for one master, and 2002 is itself an outline. Any other start is refused, because the records
  // that follow can only be measured once the masters are known.
  if (id == kOldGlyphMasters) {
    if (!Fixed(n, 2, &v) || v < 1 || v > 16) return false;
    g = std::make_unique<GLYPH>(static_cast<int>(v));
  } else if (id == kOldGlyphNodeCount) {
    if (!Fixed(n, 2, &v)) return false;
    g = std::make_unique<GLYPH>(1);
  } else if (id == kOldGlyphOutline) {
    g = std::make_unique<GLYPH>(1);
    if (!g->LoadFromStream(&Stream(n))) return false;
  } else {
    return false;
  }
  for (;;) {
    if (!Next(&id, &n)) return false;
    if (id == kOldGlyphEnd) break;
    // The bytes ran out before the end record, so the glyph is incomplete.
    if (id == kEndOfFile && pos_ == size_) return false;
    // Asked again for every record, because an outline read in the meantime may have changed the
    // number of masters.
    const int masters = g->Masters();
    switch (id) {
      case kOldGlyphName: {
        if (n > 40) return false;
        const std::string name(reinterpret_cast<const char*>(body_), static_cast<size_t>(n));
        g->SetName(name.c_str(), 0);
        break;
      }
      case 1237:
        // Record 1237 has the horizontal values only, 2 bytes per master; 1248 has both directions
        // in 4. The length must fit the masters exactly.
        if (n != 2u * static_cast<unsigned>(masters)) return false;
        for (int m = 0; m < masters; ++m) g->metrics[m].x = static_cast<int16_t>(GetLE(body_ + 2 * m, 2));
        break;
      case 1248:
        if (n != 4u * static_cast<unsigned>(masters)) return false;
        for (int m = 0; m < masters; ++m) {
          g->metrics[m].x = static_cast<int16_t>(GetLE(body_ + 4 * m, 2));
          g->metrics[m].y = static_cast<int16_t>(GetLE(body_ + 4 * m + 2, 2));
        }
        break;
      case kOldGlyphOutline:
        if (!g->LoadFromStream(&Stream(n))) return false;
        break;
      case kOldGlyphHints:
        if (g->hints == nullptr) g->hints = new GLYPHHINTS(masters);
        if (!g->hints->Load(&Stream(n))) return false;
        break;
      case kOldGlyphGuides:
        if (g->guides == nullptr) g->guides = new GLYPHSTEMS(masters);
        if (!g->guides->Load(&Stream(n))) return false;
        break;
      case kOldGlyphMetrics: {
        BYTESTREAM& s = Stream(n);
        for (int m = 0; m < masters; ++m) {
          g->metrics[m].x = static_cast<int16_t>(s.GetInt());
          g->metrics[m].y = static_cast<int16_t>(s.GetInt());
        }
        if (s.Failed()) return false;
        break;
      }
      case kOldGlyphNodes:
        if (!LoadNodeBuffer(g.get(), body_, n)) return false;
        break;
      case kOldGlyphHHints:
      case kOldGlyphVHints: {
        const uint64_t entry = 4u * static_cast<unsigned>(masters);
        if (n < entry) break;  // shorter than one entry: skipped
        if (g->hints == nullptr) g->hints = new GLYPHHINTS(masters);
        DYNARRAY<HINT>& list = id == kOldGlyphHHints ? g->hints->Horizontal() : g->hints->Vertical();
        list.SetCount(0);
        // One slot per master. The row is handed to the list as a whole and makes one hint.
        HINT row[kMaxMasters];
        for (uint64_t at = 0; at + entry <= n; at += entry) {
          for (int m = 0; m < masters; ++m) {
            row[m].position = static_cast<int16_t>(GetLE(body_ + at + 4 * m, 2));
            row[m].width = static_cast<int16_t>(GetLE(body_ + at + 4 * m + 2, 2));
          }
          list.Append(row);
        }
        break;
      }
      case kOldGlyphHGuides:
      case kOldGlyphVGuides: {
        const uint64_t entry = 2u * static_cast<unsigned>(masters);
        if (n < entry) break;
        if (g->guides == nullptr) g->guides = new GLYPHSTEMS(masters);
        const bool horizontal = id == kOldGlyphHGuides;
        DYNARRAY<HINT>& list = horizontal ? g->guides->Horizontal() : g->guides->Vertical();
        DYNARRAY<GUIDENAME*>& names = horizontal ? g->guides->HorizontalNames() : g->guides->VerticalNames();
        // The list holds pointers to names, so the names must be deleted before the count is set
        // to 0.
        for (int i = 0; i < names.Count(); ++i) delete *names.At(i);
        names.SetCount(0);
        list.SetCount(0);
        HINT row[kMaxMasters];
        for (uint64_t at = 0; at + entry <= n; at += entry) {
          for (int m = 0; m < masters; ++m) {
            row[m].position = static_cast<int16_t>(GetLE(body_ + at + 2 * m, 2));
            row[m].width = 0;
          }
          list.Append(row);
          // Each guide gets an empty name, which keeps the list of names as long as the list of
          // guides.
          GUIDENAME* const none = nullptr;
          names.Append(&none);
        }
        break;
      }
      case kOldGlyphReplacement: {
        // Entries of {i16 kind, i32 value}; the program replaces any before.
        if (n % 6 != 0) return false;
        if (g->hints == nullptr) g->hints = new GLYPHHINTS(masters);
        g->hints->ClearReplacement();
        for (uint64_t at = 0; at < n; at += 6) {
          HINTREPL e;
          e.kind = static_cast<int16_t>(GetLE(body_ + at, 2));
          e.index = static_cast<int32_t>(GetLE(body_ + at + 2, 4));
          g->hints->Replacement().Append(&e);
        }
        break;
      }
      case kOldGlyphComponents:
        if (!LoadComponentRecords(g.get(), body_, n)) return false;
        break;
      default:
        break;  // 1249 after the first record, 2006, 2007 and unknown records
    }
  }
  // Tested before the font takes the glyph, so on failure the unique_ptr still owns it and frees
  // it.
  if (font->GlyphCount() >= FONT::kMaxGlyphs) return false;
  font->AppendGlyph(g.release());
  return true;
}

// Puts right what can be judged only when all glyphs are known, since a glyph may refer to one
// that comes later in the file. References to glyphs that do not exist are removed here, and the
// read does not fail because of them.
void BvtReader::Finish(FONT* font, const char* path) {
  // Only empty places at the end are removed. Those in the middle stay, because removing them
  // would renumber the glyphs behind them.
  while (font->GlyphCount() > 0 && font->GetGlyph(font->GlyphCount() - 1) == nullptr)
    font->glyphs.Delete(font->GlyphCount() - 1);
  if (path != nullptr) AssignString(&font->sourcePath, path);
  const int count = font->GlyphCount();
  for (int i = 0; i < count; ++i) {
    GLYPH* g = font->GetGlyph(i);
    if (g == nullptr) continue;
    if (g->mask != nullptr && g->mask->Masters() != g->Masters()) {
      auto rebuilt = std::make_unique<CONTOUR>(g->Masters());
      rebuilt->CopyMaster(g->mask, 0);
      g->mask->Adopt(rebuilt.get());
    }
    // Kerning partners name glyphs of this font only.
    for (int list = 0; list < 2; ++list) {
      DYNARRAY<int32_t>& partners = list == 0 ? g->kernPartners : g->kernPartners2;
      // Backwards, since removing a partner shortens the list being walked. The components below
      // are treated the same way.
      for (int k = partners.Count() - 1; k >= 0; --k) {
        const int32_t partner = *partners.At(k);
        if (partner >= 0 && partner < count && font->GetGlyph(partner) != nullptr) continue;
        if (list == 0) {
          g->RemoveKernPair(partner);
        } else {
          g->RemoveKernPair2(partner);
        }
      }
    }
    if (g->components != nullptr) {
      for (int c = g->components->Count() - 1; c >= 0; --c) {
        const int32_t base = g->components->At(c)->glyph;
        if (base < 0 || base >= count || font->GetGlyph(base) == nullptr) g->components->Delete(c);
      }
    }
  }
  if (!zones_) font->BuildAlignmentZones();
}

// The main loop of the newer format: it finds the start marks, hands each block to its reader and
// sends glyph parts to the glyph read last. It fills the fonts the caller passes and makes them
// where they are null; the second one is made only when the file has something for it.
int BvtReader::Read(const char* path, std::unique_ptr<FONT>* first, std::unique_ptr<FONT>* second, int flags) {
  if (!*first) *first = std::make_unique<FONT>(1);
  FONT* font = first->get();
  if (!CheckBvtHeader(data_, size_)) return 0;
  // CheckBvtHeader has already shown that this offset lies between the header's end and the file's
  // size.
  pos_ = static_cast<size_t>(GetLE(data_ + 8, 4));
  if (!StartMarks()) return 0;
  // The glyph that part records belong to. It is null at the start and after an empty or old-form
  // glyph, so a part that follows one of those fails the read instead of landing on the wrong
  // glyph.
  GLYPH* current = nullptr;
  auto needSecond = [&]() -> FONT* {
    if (!*second) *second = std::make_unique<FONT>(1);
    return second->get();
  };
  for (;;) {
    uint16_t id;
    uint64_t n;
    if (!Next(&id, &n)) return 0;
    if (id == kEndOfFile || id == kEndOfGlyphs) break;
    bool ok = true;
    switch (id) {
      case kCreator: {
        BYTESTREAM& s = Stream(n);
        for (;;) {
          // A record that ends early just ends the loop and keeps the default. Keys other than 1
          // are read past.
          const int key = s.GetByte();
          if (s.Failed() || key == 0) break;
          const int32_t value = s.GetInt();
          if (s.Failed()) break;
          if (key == 1) inverted_ = value;
        }
        break;
      }
      case kInfoBlock: ok = InfoBlock(font); break;
      case kEncodingBlock: ok = EncodingBlock(font); break;
      case kSecondEncodingBlock: ok = EncodingBlock(needSecond()); break;
      case kMasterBlock: ok = MasterBlock(font, flags); break;
      case kKerningBlock: ok = KerningBlock(font); break;
      case kDefaultGlyph: Text(n, &font->info.defaultGlyphName); break;
      case kOldGlyphFirst:
        ok = OldGlyph(font);
        current = nullptr;
        break;
      case kOldGlyphSecond:
        ok = OldGlyph(needSecond());
        current = nullptr;
        break;
      case kGlobalGuides: {
        if (!font->guides) font->guides = std::make_unique<GLYPHSTEMS>(font->MasterCount());
        ok = font->guides->Load(&Stream(n));
        break;
      }
      case kGlobalGuideNames: ok = font->guides != nullptr && font->guides->LoadNames(&Stream(n)); break;
      case kFontMask: {
        // Loaded into a local object and moved into the font once it is sound, so a bad record
        // leaves the font's mask as it was.
        auto mask = std::make_unique<CONTOUR>(font->MasterCount());
        ok = mask->LoadFromStream(&Stream(n));
        if (ok && mask->Masters() != font->MasterCount()) {
          auto rebuilt = std::make_unique<CONTOUR>(font->MasterCount());
          rebuilt->CopyMaster(mask.get(), 0);
          mask->Adopt(rebuilt.get());
        }
        if (ok) font->fontMask = std::move(mask);
        break;
      }
      case kExportOptions: {
        auto options = std::make_unique<EXPORTOPTIONS>();
        ok = options->Parse(&Stream(n)) != 0;
        if (ok) font->exportOptions = std::move(options);
        break;
      }
      case kExportWord:
        ok = n == 2;
        if (ok) font->exportFlags = static_cast<uint16_t>(GetLE(body_, 2));
        break;
      case kGlyph: {
        if (font->GlyphCount() >= FONT::kMaxGlyphs) return 0;
        auto g = std::make_unique<GLYPH>(1);
        ok = ReadGlyphBody(g.get(), &Stream(n)) != 0;
        if (!ok) break;
        // The raw pointer is taken before the font becomes the owner. It stays usable for the
        // parts that follow.
        current = g.get();
        font->AppendGlyph(g.release());
        break;
      }
      case kEmptyGlyph:
        if (n != 0 || font->GlyphCount() >= FONT::kMaxGlyphs) return 0;
        {
          GLYPH* const none = nullptr;
          font->glyphs.Append(&none);
        }
        current = nullptr;
        break;
      default:
        // The ids excluded here lie within the range of the glyph parts but belong to the
        // information block. Outside that block they are ignored rather than treated as parts of a
        // glyph. A new part outside 2007 to 2034 has to be added to this test as well as to
        // GlyphPart.
        if ((id >= 2007 && id <= 2034 && id != kKeptTable && id != 2016 && id != 2021 && id != 2022 && id != 2024 &&
             id != 2025 && id != 2026 && id != 2030 && id != 2032 && id != 2033) ||
            id == kUnicodes || id == kUnicodes32) {
          ok = current != nullptr && GlyphPart(id, n, current);
        }
        break;
    }
    if (!ok) return 0;
  }
  Finish(font, path);
  return 1;
}

// Records before each of the two start marks are skipped; both are empty.
bool BvtReader::StartMarks() {
  // The marks must come in this order, and a file that ends before both are found is refused. A
  // mark with a body is refused too.
  for (uint16_t mark : {kStart, kStart2}) {
    uint16_t id = 0;
    uint64_t n = 0;
    do {
      if (!Next(&id, &n) || (id == kEndOfFile && pos_ == size_)) return false;
    } while (id != mark);
    if (n != 0) return false;
  }
  return true;
}

bool BvtReader::BvaMetricsBlock(FONT* font) {
  FONTINFO& info = font->info;
  MASTERINFO& m0 = font->masters.Get(0);
  // Taken as it stands on entry, so the information block has to come before this one.
  const int em = info.unitsPerEm;
  for (;;) {
    uint16_t id;
    uint64_t n;
    if (!Next(&id, &n)) return false;
    if (id == 514 || id == kEndOfFile) break;
    switch (id) {
      case 1100:
      case 1101:
      case 1102:
      case 1103: {
        static constexpr int kLimits[4] = {14, 10, 14, 10};
        // The body length gives the count here, two bytes a value, so the first list takes at most
        // 28 bytes. No separate count records are needed.
        if (n % 2 != 0 || n / 2 > static_cast<uint64_t>(kLimits[id - 1100])) return false;
        int32_t* lists[4] = {m0.blueValues, m0.otherBlues, m0.familyBlues, m0.familyOtherBlues};
        int32_t* counts[4] = {&info.blueValueCount, &info.otherBlueCount, &info.familyBlueCount,
                              &info.familyOtherBlueCount};
        for (uint64_t i = 0; i < n / 2; ++i) lists[id - 1100][i] = static_cast<int16_t>(GetLE(body_ + 2 * i, 2));
        *counts[id - 1100] = static_cast<int32_t>(n / 2);
        break;
      }
      case 1104:
      case 1107:
      case 1108: {
        if (n != 4) return false;
        float f;
        const auto bits = static_cast<uint32_t>(GetLE(body_, 4));
        std::memcpy(&f, &bits, 4);
        // Converting NaN to an integer is undefined in C++, so it is refused first, together with
        // the infinities. The clamp then brings every other value into range.
        if (!std::isfinite(f)) return false;
        if (id == 1104) {
          m0.blueScale = f;
        } else {
          (id == 1107 ? m0.stdHW : m0.stdVW) = static_cast<int32_t>(std::clamp(f, -32768.0f, 32767.0f));
        }
        break;
      }
      case 1105:
      case 1106:
      case 1111:
        if (n != 2) return false;
        (id == 1105 ? m0.blueShift : id == 1106 ? m0.blueFuzz : m0.forceBold) = static_cast<int16_t>(GetLE(body_, 2));
        break;
      case 1109:
      case 1110: {
        if (n % 4 != 0 || n / 4 > 12) return false;
        const bool horizontal = id == 1109;
        int32_t* snaps = horizontal ? m0.stemSnapH : m0.stemSnapV;
        DYNARRAY<TTSTEM>& stems = horizontal ? font->tt.stemsH : font->tt.stemsV;
        for (uint64_t i = 0; i < n / 4; ++i) {
          float f;
          const auto bits = static_cast<uint32_t>(GetLE(body_ + 4 * i, 4));
          std::memcpy(&f, &bits, 4);
          if (!std::isfinite(f)) return false;
          const auto width = static_cast<int32_t>(std::clamp(f, 0.0f, 32767.0f));
          snaps[i] = width;
          const int k = static_cast<int>(i);
          // Stems that exist already are updated in place, and blank ones are added only where the
          // list is too short.
          if (k >= stems.Count()) {
            const TTSTEM blank;
            stems.Append(&blank);
          }
          TTSTEM* stem = stems.At(k);
          stem->Complete(width, em);
          // Only a stem still without a name gets one made from its direction and width, such as
          // "Y: 80" for a horizontal stem of 80.
          if (stem->name[0] == 0) std::snprintf(stem->name, sizeof stem->name, "%s: %d", horizontal ? "Y" : "X", width);
        }
        (horizontal ? info.stemSnapHCount : info.stemSnapVCount) = static_cast<int32_t>(n / 4);
        break;
      }
      default:
        break;
    }
  }
  return true;
}

bool BvtReader::BvaHintTables() {
  for (;;) {
    uint16_t id;
    uint64_t n;
    if (!Next(&id, &n)) return false;
    if (id == 516 || id == kEndOfFile) break;
    if (id != 1282 && id != 1283) continue;
    std::vector<HINT>& table = id == 1282 ? hintTableH_ : hintTableV_;
    // Repeated records add to the table, so numbering runs on across them. A rest shorter than 4
    // bytes is ignored.
    for (uint64_t i = 0; i + 4 <= n; i += 4) {
      HINT h;
      h.position = static_cast<int16_t>(GetLE(body_ + i, 2));
      h.width = static_cast<int16_t>(GetLE(body_ + i + 2, 2));
      table.push_back(h);
    }
  }
  return true;
}

// A piece is a group from 1305 to 1306 that holds a number and then its items. The number is used
// up by the items, so items without a number of their own are refused. A number defined twice
// keeps the later items.
bool BvtReader::BvaPieces() {
  for (;;) {
    uint16_t id;
    uint64_t n;
    if (!Next(&id, &n)) return false;
    if (id == 517 || id == kEndOfFile) break;
    if (id != 1305) continue;
    int number = -1;
    for (;;) {
      if (!Next(&id, &n)) return false;
      if (id == 1306 || id == kEndOfFile) break;
      if (id == 1300) {
        uint64_t v;
        if (!Fixed(n, 2, &v) || v >= static_cast<uint64_t>(kBvaPieces)) return false;
        number = static_cast<int>(v);
      } else if (id == 1201) {
        if (number < 0) return false;
        pieces_[static_cast<size_t>(number)].assign(body_, body_ + n);
        number = -1;
      }
    }
  }
  return true;
}

// The fifth byte of an item selects by its upper half: 0x00 a line, 0x10 a move, 0x40 the start of
// a curve, 0x50 a reference to a piece; others are refused. Bits 2 and 3 carry the smoothness. The
// outline itself runs at depth 0 and a piece at depth 1, which is how a reference inside a piece
// is recognised.
bool BvtReader::DecodeOutline(CONTOUR* contour, const uint8_t* items, size_t count, SPOINT base, int depth) {
  if (depth > kBvaPieceDepth) return false;
  auto point = [&](size_t i) {
    const uint8_t* p = items + 5 * i;
    return SPOINT(base.x + static_cast<int16_t>(GetLE(p, 2)), base.y + static_cast<int16_t>(GetLE(p + 2, 2)));
  };
  for (size_t i = 0; i < count; ++i) {
    const uint8_t kind = items[5 * i + 4];
    const int high = kind & 0xF0;
    if (kind >= 0x60 || high == 0x20 || high == 0x30) return false;
    const int mark = kind & 0x0C;
    const uint16_t flags = mark == 4 ? kNodeSmooth : mark == 8 ? kNodeSmoothAxis : 0;
    if (high != 0x50 && contour->Count() >= kBvaMaxNodes) return false;
    if (high == 0x50) {
      if (depth >= kBvaPieceDepth) return false;
      // In a reference the field for x holds the number of the piece, so it is read raw and
      // without the base.
      const int number = static_cast<int16_t>(GetLE(items + 5 * i, 2));
      if (number < 0 || number >= kBvaPieces) return false;
      const std::vector<uint8_t>& piece = pieces_[static_cast<size_t>(number)];
      // The piece is placed relative to the last end point and moves current_ along, so the next
      // piece starts where this one stopped. Points of the outline itself stay relative to its own
      // base.
      if (!DecodeOutline(contour, piece.data(), piece.size() / 5, current_, depth + 1)) return false;
      continue;
    }
    if (high == 0x40) {
      // A curve is three items in a row with kinds 0x41, 0x42 and 0x43. The mask 0xF3 leaves out
      // the smoothness bits, so 0x47 is also a valid third item. The first test keeps the two
      // reads that follow inside the items.
      if (i + 2 >= count || (kind & 3) != 1 || (items[5 * i + 9] & 0xF3) != 0x42 || (items[5 * i + 14] & 0xF3) != 0x43)
        return false;
      // The items give the two control points and then the end point, while the node wants the end
      // point first.
      const SPOINT pts[3] = {point(i + 2), point(i), point(i + 1)};
      const int endMark = items[5 * i + 14] & 0x0C;
      const uint16_t curveFlags = endMark == 4 ? kNodeSmooth : endMark == 8 ? kNodeSmoothAxis : 0;
      const NODE node(1, kNodeCurve | curveFlags, pts);
      if (contour->AppendNode(&node) == nullptr) return false;
      current_ = pts[0];
      // Passes over the second and third item; the loop's own step leaves the first.
      i += 2;
      continue;
    }
    const SPOINT p = point(i);
    const NODE node(1, (high == 0x10 ? kNodeMove : kNodeLine) | flags, &p);
    if (contour->AppendNode(&node) == nullptr) return false;
    current_ = p;
  }
  return true;
}

// Reads one glyph up to record 1231. Several records use what came before them: hint references
// use the offset, the advance uses its correction, the mask takes the advance, and the hint
// program uses the outline. References to other glyphs stay as codes until FinishBva.
bool BvtReader::BvaGlyph(FONT* font) {
  auto g = std::make_unique<GLYPH>(1);
  int code = -1;
  SPOINT offset;
  int16_t widthOffset = 0;
  // Makes the hints at first use, so a glyph without hint records keeps a null pointer.
  auto hints = [&g]() -> GLYPHHINTS& {
    if (g->hints == nullptr) g->hints = new GLYPHHINTS(1);
    return *g->hints;
  };
  for (;;) {
    uint16_t id;
    uint64_t n;
    if (!Next(&id, &n)) return false;
    if (id == kOldGlyphEnd) break;
    if (id == kEndOfFile && pos_ == size_) return false;
    uint64_t v = 0;
    switch (id) {
      case 1200:
        if (!Fixed(n, 2, &v) || v >= static_cast<uint64_t>(kBvaCodes)) return false;
        code = static_cast<int>(v);
        break;
      case 1201:
        if (n % 5 != 0) return false;
        // Without the reset a piece at the start of this outline would be placed at the end of the
        // one decoded before.
        current_ = SPOINT();
        if (!DecodeOutline(g.get(), body_, static_cast<size_t>(n / 5), SPOINT(), 0)) return false;
        break;
      case 1202: {
        if (n % 5 != 0) return false;
        auto mask = std::make_unique<CONTOUR>(1);
        current_ = SPOINT();
        if (!DecodeOutline(mask.get(), body_, static_cast<size_t>(n / 5), SPOINT(), 0)) return false;
        delete g->mask;
        g->mask = mask.release();
        g->maskBlend.SelectMaster(0);
        g->maskMetrics[0].x = g->metrics[0].x;
        break;
      }
      case 1203:
      case 1204: {
        if (n % 2 != 0) return false;
        if (g->guides == nullptr) g->guides = new GLYPHSTEMS(1);
        DYNARRAY<HINT>& list = id == 1203 ? g->guides->Horizontal() : g->guides->Vertical();
        DYNARRAY<GUIDENAME*>& names = id == 1203 ? g->guides->HorizontalNames() : g->guides->VerticalNames();
        for (uint64_t i = 0; i < n; i += 2) {
          HINT h;
          h.position = static_cast<int16_t>(GetLE(body_ + i, 2));
          list.Append(&h);
          GUIDENAME* const none = nullptr;
          names.Append(&none);
        }
        break;
      }
      case 1205:
      case 1206: {
        if (n % 4 != 0) return false;
        DYNARRAY<HINT>& list = id == 1205 ? hints().Horizontal() : hints().Vertical();
        for (uint64_t i = 0; i < n; i += 4) {
          HINT h;
          h.position = static_cast<int16_t>(GetLE(body_ + i, 2));
          h.width = static_cast<int16_t>(GetLE(body_ + i + 2, 2));
          list.Append(&h);
        }
        break;
      }
      case 1208:
      case 1209: {
        if (n % 2 != 0) return false;
        const std::vector<HINT>& table = id == 1208 ? hintTableH_ : hintTableV_;
        DYNARRAY<HINT>& list = id == 1208 ? hints().Horizontal() : hints().Vertical();
        for (uint64_t i = 0; i < n; i += 2) {
          const auto k = static_cast<size_t>(GetLE(body_ + i, 2));
          // Numbers start at 1, so 0 is as invalid as a number past the table.
          if (k < 1 || k > table.size()) return false;
          // A copy is shifted, because the table entry is shared by other glyphs. Horizontal hints
          // move by the vertical offset and vertical ones by the horizontal.
          HINT h = table[k - 1];
          h.position = static_cast<int16_t>(h.position + (id == 1208 ? offset.y : offset.x));
          list.Append(&h);
        }
        break;
      }
      case 1211:
      case 1212:
      case 1216:
      case 1217: {
        int16_t value;
        if (!Signed16(n, &value)) return false;
        if (id == 1211) offset.x = value;
        if (id == 1212) offset.y = value;
        if (id == 1216) widthOffset = value;
        // The correction counts only if it was read first: 1216 with 20 and then 1217 with 500
        // give an advance of 520.
        if (id == 1217) g->metrics[0].x = static_cast<int16_t>(value + widthOffset);
        break;
      }
      case 1223: {
        if (n < 2) return false;
        // Only a background whose first word is 0 is taken; any other is skipped without failing
        // the read.
        if (GetLE(body_, 2) != 0) break;
        if (n < 16) return false;
        const auto width = static_cast<int16_t>(GetLE(body_ + 2, 2));
        const auto height = static_cast<int16_t>(GetLE(body_ + 4, 2));
        if (width < 0 || height < 0) return false;
        IMAGE image;
        image.Allocate(width, height);
        // The size follows from width and height and is compared with the bytes behind the 16-byte
        // header before anything is copied.
        if (static_cast<uint64_t>(image.Size()) > n - 16) return false;
        if (image.Size() > 0) std::memcpy(image.Bits(), body_ + 16, static_cast<size_t>(image.Size()));
        image.MoveTo(&g->background);
        g->backgroundBox.min = SPOINT(static_cast<int16_t>(GetLE(body_ + 6, 2)), static_cast<int16_t>(GetLE(body_ + 8, 2)));
        g->backgroundBox.max = SPOINT(static_cast<int16_t>(GetLE(body_ + 10, 2)), static_cast<int16_t>(GetLE(body_ + 12, 2)));
        break;
      }
      case 1224: {
        // Six 4-byte floats and a 2-byte code. The first and fourth float become the scale and the
        // last two the offset, clamped to 16 bits; the second and third must be finite but are not
        // kept.
        if (n % 26 != 0) return false;
        if (g->components == nullptr) g->components = new COMPONENTLIST;
        for (uint64_t i = 0; i < n; i += 26) {
          float t[6];
          for (int k = 0; k < 6; ++k) {
            const auto bits = static_cast<uint32_t>(GetLE(body_ + i + 4 * k, 4));
            std::memcpy(&t[k], &bits, 4);
            if (!std::isfinite(t[k])) return false;
          }
          COMPONENT c;
          c.scale[0][0] = t[0];
          c.scale[0][1] = t[3];
          c.offset[0] = SPOINT(static_cast<int>(std::clamp(t[4], -32768.0f, 32767.0f)),
                               static_cast<int>(std::clamp(t[5], -32768.0f, 32767.0f)));
          c.glyph = static_cast<int32_t>(GetLE(body_ + i + 24, 2));  // a code until the glyphs are numbered
          g->components->Append(&c);
        }
        break;
      }
      case kOldGlyphName: {
        const std::string name(reinterpret_cast<const char*>(body_), static_cast<size_t>(n));
        char* trimmed = DupTrimmedString(name.c_str());
        g->SetName(trimmed, 0);
        FreeString(&trimmed);
        break;
      }
      case kUnicodes: {
        // In the older file this id holds decimal numbers as text, not binary codes: "65, 97" adds
        // 65 and 97. Neighbouring separators give empty pieces, which are skipped, while a number
        // with anything attached, such as "65x", fails the read.
        const std::string text(reinterpret_cast<const char*>(body_), static_cast<size_t>(n));
        size_t at = 0;
        while (at < text.size()) {
          const size_t end = text.find_first_of(" ,\t\r\n", at);
          const std::string piece = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
          at = end == std::string::npos ? text.size() : end + 1;
          if (piece.empty()) continue;
          char* stop = nullptr;
          const unsigned long u = std::strtoul(piece.c_str(), &stop, 10);
          if (*stop != 0 || u > 0x10FFFF) return false;
          if (g->FindUnicode(static_cast<uint32_t>(u)) >= 0) continue;
          if (g->GetUnicodeCount() >= kMaxUnicodes) return false;
          g->AddUnicode(static_cast<uint32_t>(u));
        }
        break;
      }
      case 1290: {
        if (n % 4 != 0) return false;
        // Point numbers from 1: a curve counts three points.
        std::vector<int32_t> nodeOfPoint;
        // The program numbers points and the engine numbers nodes, so a table translates. For a
        // move, a curve and a line the points 1 to 5 belong to nodes 0, 1, 1, 1 and 2.
        for (int k = 0; k < g->Count(); ++k) {
          const NODE* node = g->GetNode(k);
          const int points = node != nullptr && node->IsCurve() ? 3 : 1;
          for (int j = 0; j < points; ++j) nodeOfPoint.push_back(k);
        }
        DYNARRAY<HINTREPL>& program = hints().Replacement();
        for (uint64_t i = 0; i < n; i += 4) {
          const auto m = static_cast<uint16_t>(GetLE(body_ + i, 2));
          const auto value = static_cast<int16_t>(GetLE(body_ + i + 2, 2));
          if (value == -4096) continue;
          HINTREPL entry;
          if (m == 0) {
            // The sign is a mark that is carried over and not part of the number: with the nodes
            // above, -3 means point 3, which is node 1, and is stored as -1.
            const int pointNumber = std::abs(static_cast<int>(value));
            if (pointNumber < 1 || static_cast<size_t>(pointNumber) > nodeOfPoint.size()) return false;
            entry.kind = 255;
            entry.index = nodeOfPoint[static_cast<size_t>(pointNumber - 1)] * (value < 0 ? -1 : 1);
          } else if (m == 0x1000 || m == 0x1100) {
            entry.kind = m == 0x1000 ? 1 : 2;
            // Hint numbers start at 1 in the file and at 0 here.
            entry.index = value - 1;
          } else {
            continue;
          }
          program.Append(&entry);
        }
        break;
      }
      default:
        break;
    }
  }
  if (font->GlyphCount() >= FONT::kMaxGlyphs) return false;
  // Taken before the append, when the count equals the number the new glyph will get. If two
  // glyphs share a code, the later one answers for it.
  if (code >= 0) glyphOfCode_[static_cast<size_t>(code)] = font->GlyphCount();
  codes_.push_back(code);
  g->UpdateHintStatus();
  font->AppendGlyph(g.release());
  return true;
}

// Runs after the last record, because names and component codes may refer to glyphs and encodings
// that were read later.
void BvtReader::FinishBva(FONT* font, const char* path) {
  if (path != nullptr) AssignString(&font->sourcePath, path);
  FONTINFO& info = font->info;
  const MASTERINFO& m0 = font->masters.Get(0);
  font->tt.typoAscender = m0.ascender;
  font->tt.typoDescender = m0.descender;
  // Rounds to the nearest integer: 750 and -250 give 1000 * 0.075 = 75, and floor(75.5) is 75.
  font->tt.typoLineGap = static_cast<int32_t>(std::floor((m0.ascender - m0.descender) * 0.075 + 0.5));
  info.UpdateStyleFlags();
  const int count = font->GlyphCount();
  for (int i = 0; i < count; ++i) {
    GLYPH* g = font->GetGlyph(i);
    if (g == nullptr) continue;
    const int code = i < static_cast<int>(codes_.size()) ? codes_[static_cast<size_t>(i)] : -1;
    if (font->encoding && code >= 0) {
      // A code above 255 has its name in extraNames_, starting at index 0 for code 256. An empty
      // name leaves the one the glyph brought itself.
      const char* name = code > 255 ? extraNames_[static_cast<size_t>(code - 256)].c_str() : font->encoding->NameAt(code);
      if (name != nullptr && *name != 0) g->SetName(name, 0);
    }
    if (g->components != nullptr) {
      for (int c = g->components->Count() - 1; c >= 0; --c) {
        COMPONENT* component = g->components->At(c);
        const int32_t base = component->glyph >= 0 && component->glyph < kBvaCodes
                                 ? glyphOfCode_[static_cast<size_t>(component->glyph)]
                                 : -1;
        // Drops a component whose code no glyph has, and one that refers to its own glyph. The
        // loop runs backwards so that deleting does not disturb the indices still to come.
        if (base < 0 || base == i) {
          g->components->Delete(c);
        } else {
          component->glyph = base;
        }
      }
    }
  }
}

// The counterpart of Read for the older format. It shares the information and encoding blocks with
// it but has its own blocks for metrics, hint tables, pieces and glyphs. Hint tables and pieces
// must come before the glyphs that use them, and the glyphs before the kerning records.
int BvtReader::ReadBva(const char* path, std::unique_ptr<FONT>* font) {
  // Has to be set before any block is read, since EncodingBlock acts on it.
  wide_ = true;
  if (!*font) *font = std::make_unique<FONT>(1);
  FONT* f = font->get();
  if (data_ == nullptr || size_ < kBvtHeaderSize || std::memcmp(data_, kBvaMagic, 4) != 0 || data_[4] != 10 ||
      data_[5] != 13 || data_[6] > 1)
    return 0;
  const uint64_t first = GetLE(data_ + 8, 4);
  if (first < kBvtHeaderSize || first > size_) return 0;
  pos_ = static_cast<size_t>(first);
  if (!StartMarks()) return 0;
  for (;;) {
    uint16_t id;
    uint64_t n;
    if (!Next(&id, &n)) return 0;
    if (id == kEndOfFile || id == kEndOfGlyphs) break;
    bool ok = true;
    switch (id) {
      case kInfoBlock:
        ok = InfoBlock(f);
        // This file keeps the description and the copyright notice in each
        // other's places.
        std::swap(f->info.notice, f->info.copyright);
        break;
      case 258: ok = BvaMetricsBlock(f); break;
      case 260: ok = BvaHintTables(); break;
      case 261: ok = BvaPieces(); break;
      case kEncodingBlock: ok = EncodingBlock(f); break;
      case 259:
        for (;;) {
          if (!Next(&id, &n)) return 0;
          if (id == 515 || id == kEndOfFile) break;
          // Each 1230 starts a glyph that BvaGlyph reads to its end. Other records at this level
          // are skipped.
          if (id == 1230 && !BvaGlyph(f)) return 0;
        }
        break;
      case 1400: {
        if (n != 6) return 0;
        const auto left = static_cast<size_t>(GetLE(body_, 2));
        const auto right = static_cast<size_t>(GetLE(body_ + 2, 2));
        const auto value = static_cast<int16_t>(GetLE(body_ + 4, 2));
        // Pairs with codes out of range, or with codes that no glyph has, are ignored and do not
        // fail the read.
        if (left >= static_cast<size_t>(kBvaCodes) || right >= static_cast<size_t>(kBvaCodes)) break;
        const int32_t l = glyphOfCode_[left];
        const int32_t r = glyphOfCode_[right];
        GLYPH* g = f->GetGlyph(l);
        if (l < 0 || r < 0 || g == nullptr) break;
        // The stored value has the opposite sign: 40 in the file becomes a kerning of -40.
        g->SetKernPair(r, -value, 0, 0);
        break;
      }
      default:
        break;
    }
    if (!ok) return 0;
  }
  FinishBva(f, path);
  return 1;
}

}  // namespace

// Tests the header only, so it is cheap enough to identify a file before reading it. Null and
// short input are answered with false. The offset may equal the size; such a file passes here but
// fails in StartMarks, which finds no records.
bool CheckBvtHeader(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size < kBvtHeaderSize) return false;
  if (std::memcmp(bytes, kMagic, 4) != 0 || bytes[4] != '1' || bytes[5] != '0' || bytes[6] != 3) return false;
  const uint64_t first = GetLE(bytes + 8, 4);
  return first >= kBvtHeaderSize && first <= size;
}

// A font passed in is filled further and not replaced, so pass empty pointers for a fresh read.
// The catch turns an engine error into the same 0 as a malformed record; other exceptions, such as
// running out of memory in a container, pass through unless they derive from Error.
int ReadBvtFile(const uint8_t* bytes, size_t size, const char* path, std::unique_ptr<FONT>* first,
                std::unique_ptr<FONT>* second, int flags) {
  if (first == nullptr || second == nullptr) return 0;
  BvtReader reader(bytes, size);
  try {
    return reader.Read(path, first, second, flags);
  } catch (const Error&) {
    // An engine record refused a value the file gave: a failed read.
    return 0;
  }
}

// As ReadBvtFile, but for the older format, which has one font only.
int ReadBvaFile(const uint8_t* bytes, size_t size, const char* path, std::unique_ptr<FONT>* font) {
  if (font == nullptr) return 0;
  BvtReader reader(bytes, size);
  try {
    return reader.ReadBva(path, font);
  } catch (const Error&) {
    return 0;
  }
}

// Clears the vector before composing. The second font may be null; on a 0 the contents of the
// vector are incomplete.
int ComposeBvtFile(const FONT* font, const FONT* second, std::vector<uint8_t>* out) {
  if (font == nullptr || out == nullptr) return 0;
  BvtWriter writer(out);
  return writer.Write(*font, second);
}

// Returns -1 for a missing font, -2 when composing fails, and otherwise the result of the file
// write. Everything is composed before the path is used, so a font that cannot be stored leaves an
// existing file alone.
int32_t WriteBvtFile(const char* path, const FONT* font, const FONT* second) {
  if (font == nullptr) return -1;
  std::vector<uint8_t> bytes;
  if (ComposeBvtFile(font, second, &bytes) == 0) return -2;
  return WriteBytesBeside(path, bytes);
}

}  // namespace eng
