// T1READER: reads a PostScript Type 1 or multiple-master font program (PFA,
// PFB, or the concatenated 'POST' data of an LWFN file) into an engine FONT.
//
// One reader serves one font: construct it on a path or on an open stream,
// call ReadFont once, destroy it.  The reader takes hostile input: every
// length and count is checked against the bytes left before anything is
// allocated, arrays are read into bounded buffers, subroutine calls nest at
// most kMaxSubrDepth deep, charstring arithmetic is done in 64 bits and a
// coordinate outside 16 bits drops the glyph.  Nothing here is process-wide;
// numbers are parsed with std::from_chars, so the locale never matters.
//
// Layers:
//   byte layer    PFB segment headers removed, eexec decryption (binary or
//                 hexadecimal), the "adbe" plain-text marker, "closefile".
//   tokens        PostScript tokens, numbers (decimal, real and radix),
//                 strings, flat and nested numeric arrays.
//   dictionaries  the font dictionary, FontInfo and Private (ReadFont).
//   charstrings   Subrs (indexed by number) and CharStrings, interpreted
//                 for every master at once (Interpret).
//
// Result conventions: the reader's error code is 0 while all is well; 10 is
// the end of the data and counts as success (see T1Error).  A separate
// per-glyph charstring code (T1CharstringError) drops only that glyph.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/truetype/streams.h"

namespace eng {

class GLYPHFINISHER;

// Error codes of the reader (the dictionary loop stops at any but 0).
enum T1Error : int16_t {
  kT1Ok = 0,
  kT1BadBoolean = 3,        // a boolean that is neither true nor false
  kT1EndOfData = 10,        // the charstrings are read (success)
  kT1BadEncodingCode = 12,  // an encoding code outside 0 .. 255
  kT1BadDesignMap = 14,     // a /BlendDesignMap entry that is not pairs
  kT1MapBeforeAxes = 15,    // /BlendDesignMap before any axis
  kT1MasterMismatch = 16,   // a per-master array of another master count
  kT1NotAnArray = 17,       // a multiple-master value not opening with "["
  kT1BadSegment = 21,       // a PFB segment header unknown, or past the end
  kT1BadHex = 22,           // a byte of 0x80 or above in hexadecimal eexec data
  kT1MultipleMaster = 23,   // a multiple-master key with multiple masters refused
  kT1BadDesignPosition = 24,  // a design position that is not a whole number
  kT1BadDesign = 25,        // more than 16 masters, 4 axes or 10 map points
  kT1Cancelled = 100,       // the progress callback asked to stop
};

// Charstring error codes, per glyph.
enum T1CharstringError : int16_t {
  kCsOk = 0,
  kCsStackOverflow = 5,   // more than 24 operands
  kCsStackUnderflow = 6,  // too few operands
  kCsUndefinedSubr = 7,   // a subroutine number never defined
  kCsDivideByZero = 8,
  kCsBadOperator = 9,     // an undefined operator byte
  kCsSubrDepth = 10,      // subroutines nested deeper than kMaxSubrDepth
  kCsBadBlend = 16,       // a blend argument count other than k × masters
  kCsRange = 17,          // a coordinate or value outside 16 bits
  kCsTooComplex = 18,     // too many nodes, stems or operators for one glyph
};

// Flags of ReadFont.
enum : int {
  kT1RefuseMultipleMaster = 1,  // multiple-master keys set error 23
  kT1StandardEncodingKind = 2,  // /Encoding StandardEncoding selects kind 4
  kT1MatchEncodings = 4,        // a custom encoding equal to a registered one selects it
};

// Progress: kind 2 once at the start with (0, input size); kind 1 with the
// position before a byte at a multiple of 1024.  A non-zero answer to a
// kind-1 call cancels the reading (error 100).
using T1Progress = std::function<int(int kind, int64_t value, int64_t total)>;

// The seac arguments and side bearings of one glyph, by glyph index.
struct T1GLYPHINFO {
  int32_t seac = 0;
  int16_t bchar = 0;
  int16_t achar = 0;
  int16_t adx[16] = {};
  int16_t ady[16] = {};
  int16_t asb[16] = {};
  int16_t sbx[16] = {};
};

class T1READER {
 public:
  static constexpr int kMaxToken = 4095;
  static constexpr int kMaxStack = 24;
  static constexpr int kMaxSubrDepth = 10;
  static constexpr int kMaxArray = 384;
  static constexpr int kMaxNesting = 16;
  // The largest input a reader takes in (a Type 1 font is far smaller).
  static constexpr int64_t kMaxInput = int64_t{256} << 20;

  // Opens the file (binary reading) and owns the stream.
  explicit T1READER(const char* path);
  // Uses the caller's open stream (the LWFN case), not owned.
  explicit T1READER(TTF_FILE* stream);
  ~T1READER();
  T1READER(const T1READER&) = delete;
  T1READER& operator=(const T1READER&) = delete;

  // The starting state (both constructors run it).
  void Reset();

  // Reads the font into *font (a new single-master FONT, owned by the
  // caller, when *font is null).  1 when reading ended without error or
  // with the end-of-data code, else 0; a font made here is deleted and
  // *font set to null when the input ended early or the design positions
  // were not whole numbers.
  int ReadFont(FONT** font, T1Progress progress, int flags);

  // Reads only as far as the font name ("/Name" with its slash): 1 when one
  // was found, else 0.
  int PeekFontName(std::string* name);

  int Error() const { return error_; }
  // Warnings collected while reading (a unit scale out of range, glyphs
  // dropped), for the open report.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // Charstrings that made no glyph because of an error.
  int DroppedGlyphs() const { return dropped_; }
  int PfaForm() const { return pfa_ ? 1 : 0; }

  // --- byte layer and tokens (t1_input.cpp) ------------------------------
  int ReadByte();
  int ReadBytes(uint8_t* buffer, int64_t count);
  static void DecryptBytes(uint8_t* bytes, int64_t count, uint16_t* key);
  static void DecryptCharstring(uint8_t* bytes, int64_t count);
  static uint8_t DecryptByte(uint8_t cipher, uint16_t* key);
  int NextToken(std::string* token);
  static int LookupKeyword(const std::string& token);
  int SkipTo(const char* name);
  int SkipDefinition();
  int SkipArray();
  int ReadBoolean();
  double ReadReal();
  int32_t ReadInteger();
  int ReadString(std::string* text);
  // Flat or nested numeric arrays into out (at most kMaxArray values);
  // counts[0 .. 15] as described in t1_input.cpp.  0 (nothing stored) when
  // the first token opens no array, the array nests deeper than 16 levels
  // or holds more than kMaxArray numbers.
  int ReadRealArray(std::vector<double>* out, int counts[16]);
  int ReadIntArray(std::vector<int32_t>* out, int counts[16]);
  // A PostScript number: decimal integer, real, or radix (base#digits);
  // false for anything else.
  static bool ParseNumber(const std::string& token, double* value);

  // Bytes of the input not yet read.
  int64_t BytesLeft() const { return static_cast<int64_t>(in_.size()) - pos_; }

  // --- charstrings (t1_charstring.cpp) -------------------------------------
  // Interprets one decrypted charstring (lenIV leading bytes skipped) for
  // `masters` masters; a new GLYPH on success (1), else 0 and
  // CharstringError() tells why.  glyphIndex < 0 records no seac data.
  int BuildGlyph(const uint8_t* bytes, int64_t length, int glyphIndex, int masters, GLYPH** out);
  int CharstringError() const { return csError_; }
  // Defines subroutine `number` (decrypted bytes) directly, for tests and
  // the fuzz target.
  void SetSubr(int number, const uint8_t* bytes, int64_t length);
  void SetLenIV(int lenIV) { lenIV_ = lenIV; }
  const std::vector<T1GLYPHINFO>& GlyphInfo() const { return glyphInfo_; }

 private:
  struct StackEntry {
    int64_t v[16];
    bool blended;
  };
  struct Interp;

  // byte layer
  bool LoadInput();
  int RawByte();
  bool ReadSegmentHeader();
  void StartEexec();
  // dictionaries (t1_dict.cpp)
  void HandleKey(int id, const std::string& token);
  int ReadZoneList(int which);
  void ReadFontMatrix();
  void ReadEncodingKey();
  int ReadEncoding();
  int ReadBlendReals(double* perMaster);
  int ReadBlendInts(int32_t* perMaster, bool blendForm);
  void ReadDesignPositions();
  void ReadDesignMap();
  void ReadAxisTypes();
  void FinishFont(bool stdVWSeen, bool stdHWSeen);
  void MakeSeacComposites();
  void Warn(std::string text) { warnings_.push_back(std::move(text)); }
  // charstrings
  int ReadSubrs();
  int ReadCharStrings();
  // The entries of the CharStrings dictionary, each glyph handed to
  // finisher once it is in the font.
  int ReadCharStringEntries(int32_t n, int skip, GLYPHFINISHER* finisher);
  int Interpret(Interp* st, const uint8_t* bytes, int64_t length, int depth);

  // input
  TTF_FILE* stream_ = nullptr;
  bool ownsStream_ = false;
  std::string path_;
  std::vector<uint8_t> in_;
  int64_t pos_ = 0;
  bool loaded_ = false;
  bool good_ = true;

  int16_t error_ = 0;
  uint16_t masters_ = 1;
  bool pfa_ = true;
  int64_t segmentEnd_ = 0;
  bool encrypted_ = false;
  bool hex_ = false;
  bool binarySegment_ = false;
  uint16_t r_ = 55665;
  int32_t lenIV_ = 4;
  std::string ndName_ = "ND";
  int braceDepth_ = 0;
  char pending_ = 0;
  T1Progress progress_;
  bool seacByIndex_ = false;

  // dictionary state
  FONT* font_ = nullptr;
  int flags_ = 0;
  bool inPrivate_ = false;
  bool blendValues_ = false;
  bool skipValues_ = false;
  int fontInfoCount_ = 0;
  bool stdHWSeen_ = false;
  bool stdVWSeen_ = false;
  double stretch_ = 1.0;
  bool subrsRead_ = false;
  int32_t embedding_ = -1;
  int16_t boxTop_ = 0;
  int16_t boxDepth_ = 0;

  // charstrings
  std::vector<std::vector<uint8_t>> subrs_;
  std::vector<uint8_t> subrDefined_;
  std::vector<T1GLYPHINFO> glyphInfo_;
  int16_t csError_ = 0;
  int dropped_ = 0;
  std::unique_ptr<Interp> interp_;

  std::vector<std::string> warnings_;
};

}  // namespace eng
