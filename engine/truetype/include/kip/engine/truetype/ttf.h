// The engine's sfnt font: the offset table and table directory of a
// TrueType or OpenType file, and one object per table.
//
// Reading: `ReadDirectory` reads the directory at `fontOffset` (0 for a
// font file, the member's offset inside a collection) and makes one table
// object per entry through the table factory (table_factory.h); the tables
// are then read in a fixed order (`Read`), partly (`ReadBasicTables`, ...)
// or one by one.  Every table whose tag the factory has no class for is
// kept as raw bytes and written back unchanged.
//
// Reading checks the directory against the input: a table that reaches
// past the end of the input is damaged (errorCode 4) and nothing is
// allocated for it; of two entries with the same tag the first is used.
//
// Writing (`WriteTo` a readable, seekable stream: a read-write buffered
// file or a memory stream; the font starts at the stream's first byte, and
// 1 to 4,095 tables are written): the tables in a fixed order, each on a 4-byte
// boundary with zero padding, a directory sorted by tag with the checksums
// of the bytes written, then the checksum adjustment of 'head'.
// `WriteFontFile` replaces a file safely (work file beside it, then rename).
#pragma once

#include <cstdint>

#include "kip/engine/truetype/sfnt_object.h"

namespace eng {

// Table kinds: the tags the container knows, numbered 0 to 30.
enum TableKind : int32_t {
  kKindEBDT, kKindEBLC, kKindEBSC, kKindGDEF, kKindGPOS, kKindGSUB, kKindLTSH, kKindOS2,
  kKindPCLT, kKindVDMX, kKindBdat, kKindBloc, kKindCmap, kKindCvt, kKindFpgm, kKindGasp,
  kKindGlyf, kKindHdmx, kKindHead, kKindBhed, kKindHhea, kKindHmtx, kKindKern, kKindLoca,
  kKindMaxp, kKindMort, kKindName, kKindPost, kKindPrep, kKindVhea, kKindVmtx,
  kTableKindCount
};

// The tag of a kind and its description through *description; 0 (and "")
// outside 0 .. 30.
uint32_t TableKindTag(int32_t kind, const char** description = nullptr);
// The kind of a tag, or -1.
int32_t TableKindOfTag(uint32_t tag);

// The position of a tag in the order tables are written, or the length of
// that list (32) for a tag not in it; 'DSIG' ranks after every tag (33).
int32_t TableWriteRank(uint32_t tag);

// Progress of a write: called with (client, 2, pointer to the pair {0, 31})
// once, then (client, 1, entry index) after each directory entry; a
// non-zero answer cancels the write (errorCode 5).
using TTProgress = int (*)(void* client, int32_t kind, intptr_t value);

class TTF : public TTStreamed {
 public:
  // Load flag: the glyph table reads only each glyph's header.
  static constexpr int32_t kLoadGlyphHeaders = 4;
  // Load flag: every table is kept as its raw bytes and written back
  // unchanged (a byte copy of the font).
  static constexpr int32_t kLoadRawTables = 8;
  static constexpr int32_t kMaxReadTables = 1024;

  // A minimal empty font: the ten default tables, status 1.
  explicit TTF(int32_t flags = 0);
  TTF(const TTF& other);
  ~TTF() override;

  const char* TypeName() const override { return "type_TTF"; }
  TTObject* Clone() const override;
  void CopyFrom(const TTObject& other) override;
  int32_t Init() override;

  // The whole font: directory, then every table.  Errors of single tables
  // do not stop the reading; the font keeps the last one.
  int32_t Read() override;
  int32_t Write() override;

  // Mode 0 requires a 'maxp' entry, mode 1 a "CID " entry.
  virtual int32_t ReadDirectory(TTF_FILE* in, int32_t mode);
  virtual int32_t ReadBasicTables(TTF_FILE* in);
  virtual int32_t ReadNameTable(TTF_FILE* in);
  virtual int32_t ReadBitmapTables(TTF_FILE* in);
  virtual int32_t ReadHeader(int32_t mode);
  virtual int32_t ReadTable(int32_t childIndex);
  virtual int32_t ReadTableOfKind(int32_t kind);

  // The table of a kind, or null.
  TTF_TABLE* GetTable(int32_t kind) const;
  // Makes table a child and registers it under kind; 0 on failure.
  int32_t AddTable(int32_t kind, TTF_TABLE* table);
  // Destroys the table of a kind; later tables move down.
  void RemoveTable(int32_t kind);
  // The first raw table (kept without a kind) with this tag, or null.
  TTF_TABLE* GetRawTable(uint32_t tag) const;
  TTF_TABLE* Table(int32_t childIndex) const { return static_cast<TTF_TABLE*>(Child(childIndex)); }

  TTF_TABLE* EBDT() const { return GetTable(kKindEBDT); }
  TTF_TABLE* EBLC() const { return GetTable(kKindEBLC); }
  TTF_TABLE* LTSH() const { return GetTable(kKindLTSH); }
  TTF_TABLE* OS2() const { return GetTable(kKindOS2); }
  TTF_TABLE* VDMX() const { return GetTable(kKindVDMX); }
  TTF_TABLE* bloc() const { return GetTable(kKindBloc); }
  TTF_TABLE* cmap() const { return GetTable(kKindCmap); }
  TTF_TABLE* cvt() const { return GetTable(kKindCvt); }
  TTF_TABLE* fpgm() const { return GetTable(kKindFpgm); }
  TTF_TABLE* gasp() const { return GetTable(kKindGasp); }
  TTF_TABLE* glyf() const { return GetTable(kKindGlyf); }
  TTF_TABLE* hdmx() const { return GetTable(kKindHdmx); }
  TTF_TABLE* head() const { return GetTable(kKindHead); }
  TTF_TABLE* bhed() const { return GetTable(kKindBhed); }
  TTF_TABLE* hhea() const { return GetTable(kKindHhea); }
  TTF_TABLE* hmtx() const { return GetTable(kKindHmtx); }
  TTF_TABLE* kern() const { return GetTable(kKindKern); }
  TTF_TABLE* loca() const { return GetTable(kKindLoca); }
  TTF_TABLE* maxp() const { return GetTable(kKindMaxp); }
  TTF_TABLE* name() const { return GetTable(kKindName); }
  TTF_TABLE* post() const { return GetTable(kKindPost); }
  TTF_TABLE* prep() const { return GetTable(kKindPrep); }
  TTF_TABLE* vhea() const { return GetTable(kKindVhea); }
  TTF_TABLE* vmtx() const { return GetTable(kKindVmtx); }

  // Glyphs are the glyph table's children (the maxp table's for a font
  // without a glyph table).
  int32_t GlyphCount() const;
  TTObject* Glyph(int32_t index) const;

  TTProgress progress = nullptr;
  void* progressClient = nullptr;
  int32_t winMetricsMargin = 0;
  int32_t boxMargin = 0;
  uint32_t fontOffset = 0;
  int32_t loadFlags = 0;
  uint16_t subtableAlignment = 4;
  uint32_t version = 0x00010000;
  uint16_t searchRange = 0;
  uint16_t entrySelector = 0;
  uint16_t rangeShift = 0;
  bool headerRead = false;
  // 1 + the child index of each kind's table, 0 when absent.
  int32_t kindIndex[kTableKindCount] = {};
  // Child indices of the tables kept raw, in the order met.
  int32_t rawCount = 0;
  int32_t* rawIndex = nullptr;

 private:
  bool AddRaw(int32_t childIndex);
  int32_t ReadKinds(TTF_FILE* in, const int32_t* kinds, int count);
  int32_t WriteChecksumAdjustment(TTF_FILE* out, int64_t fontEnd);
  int32_t rawCapacity_ = 0;
};

// Offsets of the member fonts of a TrueType collection ('ttcf' header) in
// in: up to `capacity` offsets into offsets; returns the member count, 0
// when the stream does not start with a collection header, -1 when the
// header is damaged (cut, no members, more than 65,536 members, or a member
// offset past the end).
int32_t ReadCollectionOffsets(TTF_FILE* in, uint32_t* offsets, int32_t capacity);

// Writes font to path through a work file beside it, renamed over path
// when complete; the previous file survives any failure.  Returns 0, the
// font's errorCode, or kTTShortTransfer when the file could not be written.
int32_t WriteFontFile(TTF* font, const char* path);

}  // namespace eng
