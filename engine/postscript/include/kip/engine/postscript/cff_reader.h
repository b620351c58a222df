// CFF_READER: reads the 'CFF ' table of an OpenType font (and its 'fvar'
// axes) into an engine FONT.
//
// One reader serves one OpenType import, on the open worker thread:
// construct it, hand it the 'fvar' table when the font has one
// (ReadFvarAxes), then the 'CFF ' table (ReadCffFont), then the 'MMFX' table
// when present (ReadMmfxTable, which reads nothing), destroy it.
//
// Each table is loaded once (offset and length in the file, nothing read
// past it) and parsed from memory with bounds-checked reads.  Every offset
// and count of the table is checked against the table; a table that
// breaks a rule gives a negative code and the caller discards the font.
// Nothing here is process-wide: `random` draws from the reader's own
// generator, reals are parsed with std::from_chars.
//
// Values per master: each operand-stack entry holds one exact value (a
// double) per master, the scalar integer and the exact double that the
// single-valued operators use.  The current point of each master stays
// exact; each node point and stem edge is rounded once (RoundHalfDown)
// when it is stored.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/truetype/streams.h"

namespace eng {

// Result codes (0 success).
enum CffError : int {
  kCffOk = 0,
  kCffNoNameIndex = -101,      // empty Name INDEX
  kCffBadMultipleMaster = -103,  // MultipleMaster with fewer than 5 operands, or 0 or more than 16 masters
  kCffBadReal = -105,          // a real without its end nibble in 64 nibbles, or out of range
  kCffEnd = -108,              // data ended (inside an operand, a mask, a charstring without endchar)
  kCffNoTopDict = -109,        // empty Top DICT INDEX or first Top DICT
  kCffNoFont = -110,           // no FONT given
  kCffBadTable = -111,         // a structure lies outside the table or contradicts itself
  kCffAxisMismatch = -112,     // MultipleMaster axis count differs from the design's
  kCffStackOverflow = -200,    // a 49th operand, or more operands than an operator takes
  kCffStackUnderflow = -201,   // too few operands
  kCffBadTransient = -202,     // put or get outside 0 .. 47
  kCffDivideByZero = -203,
  kCffNegativeSqrt = -204,
  kCffBadRoll = -205,
  kCffBadBlend = -206,
  kCffBadSubr = -207,          // callsubr without local subroutines, or an index outside
  kCffSubrDepth = -208,        // subroutines nested deeper than 10
  kCffTooComplex = -209,       // a charstring executing too many operators, or making too many nodes or stems
  kCffCancelled = -210,        // the progress callback asked to stop
};

// Progress: kind 2 before the glyphs with value pointing at {0, glyph
// count} (two 32-bit values); kind 1 with the glyph index after glyphs 0,
// 20, 40, ...  A non-zero answer to kind 1 cancels the read (kCffCancelled).
using CffProgress = std::function<int(int kind, intptr_t value)>;

// An INDEX of a table in memory: count + 1 offsets (relative to the data
// start, the first 0) checked to increase and stay in the table.
struct CFF_INDEX {
  uint32_t count = 0;
  std::vector<uint32_t> offsets;  // count + 1 entries, offsets[0] == 0
  const uint8_t* data = nullptr;  // the table's bytes at the data start
  uint32_t dataStart = 0;         // position of the data in the table
  uint32_t end = 0;               // position after the INDEX in the table

  uint32_t Length(int i) const {
    return i >= 0 && static_cast<uint32_t>(i) < count ? offsets[i + 1] - offsets[i] : 0;
  }
  const uint8_t* Item(int i) const {
    return i >= 0 && static_cast<uint32_t>(i) < count ? data + offsets[i] : nullptr;
  }
  std::string Text(int i) const {
    const uint8_t* p = Item(i);
    return p != nullptr ? std::string(reinterpret_cast<const char*>(p), Length(i)) : std::string();
  }
  void Clear() { *this = CFF_INDEX(); }
};

// Reads the INDEX at `at` of a table of length bytes: an offset size of
// 1 .. 4, offsets that start at 1, never decrease and stay in the table.
// 0, or kCffBadTable (index cleared) for any other INDEX.
int ReadCffIndex(const uint8_t* table, uint32_t length, uint32_t at, CFF_INDEX* index);

// Where an outline run delivers a glyph instead of building engine nodes:
// exact points in font units from the glyph origin (never rounded), stems
// as their two edges, the advance width when the charstring carries one,
// endchar's accent operands (adx ady bchar achar) and the end itself.  A
// drawing operator before the first moveto starts a contour at the current
// point, as for engine glyphs.
class Type2OutlineSink {
 public:
  virtual ~Type2OutlineSink() = default;
  virtual void MoveTo(double x, double y) = 0;
  virtual void LineTo(double x, double y) = 0;
  virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
  virtual void Stem(bool horizontal, double low, double high) = 0;
  virtual void Width(double width) = 0;
  virtual void Accent(double adx, double ady, int baseCode, int accentCode) = 0;
  virtual void EndChar() = 0;
};

class CFF_READER {
 public:
  static constexpr int kMaxStack = 48;
  static constexpr int kMaxMasters = 16;
  static constexpr int kMaxSubrDepth = 10;
  // Operators one glyph may execute, subroutines included.
  static constexpr int64_t kOperatorBudget = 1000000;
  // Stems one glyph may declare (the Type 2 limit; hint masks stay short).
  static constexpr int kMaxStems = 96;
  // Nodes one glyph may hold.
  static constexpr int kMaxNodes = 32000;
  // The largest table a reader takes in.
  static constexpr int64_t kMaxTable = int64_t{512} << 20;

  CFF_READER();
  ~CFF_READER();
  CFF_READER(const CFF_READER&) = delete;
  CFF_READER& operator=(const CFF_READER&) = delete;

  // Reads the 'CFF ' table at offset (length bytes; a negative length runs
  // to the end of the file) into font.  0 on success, else a negative code;
  // a failed read leaves a partial font for the caller to discard.
  int ReadCffFont(TTF_FILE* file, int64_t offset, int64_t length, FONT* font, CffProgress progress,
                  void* reserved = nullptr);
  // The same on a table already in memory.
  int ReadCffTable(const uint8_t* table, size_t length, FONT* font, CffProgress progress);

  // Reads the 'fvar' table into the font's design: at most 4 axes with the
  // design maps minimum → 0, maximum → 1, and the named instances.
  // -110 without a font, kCffBadTable for records outside the table or an
  // axis whose minimum is not below its maximum (the design unchanged).
  int ReadFvarAxes(TTF_FILE* file, int64_t offset, int64_t length, FONT* font);
  int ReadFvarTable(const uint8_t* table, size_t length, FONT* font);
  int ReadFvar(TTF_FILE* file, int64_t offset, int64_t length, FONT* font) {
    return ReadFvarAxes(file, offset, length, font);
  }
  // Accepted and not read: -110 without a font, else 0.
  int ReadMmfxTable(TTF_FILE* file, int64_t offset, int64_t length, FONT* font);
  int ReadMMFX(TTF_FILE* file, int64_t offset, int64_t length, FONT* font) {
    return ReadMmfxTable(file, offset, length, font);
  }

  // The em for the TrueType stems made from the stem snaps ('head' units
  // per em); without it, 1 / FontMatrix d, else 1,000.
  void SetUnitsPerEm(int em) { unitsPerEm_ = em; }

  // The glyph whose charstring failed (-1 when none), for the open report.
  int FailedGlyph() const { return failedGlyph_; }
  // The Font DICT index of each glyph (FDSelect; all 0 without one).
  const std::vector<uint8_t>& GlyphFds() const { return fdSelect_; }
  // Glyphs named alike by the charset and renamed, and similar notes.
  const std::vector<std::string>& Warnings() const { return warnings_; }

  static int SubrBias(uint32_t count) { return count < 1240 ? 107 : (count < 33900 ? 1131 : 32768); }
  // The standard string of SID 0 .. 390, the String INDEX's item SID - 391,
  // else null.
  const char* StringForSid(int sid) const;

  // --- the interpreter on its own (tests, fuzzing) ------------------------
  // Sets masters (1 .. 16) and, for masters > 1, equal blend weights unless
  // given; with no font the blend sums use master 0.
  void SetMasters(int masters, const double* weights = nullptr);
  void SetWidths(int fd, const double* defaultWidth, const double* nominalWidth);
  void SetLocalSubrs(int fd, std::vector<std::vector<uint8_t>> subrs);
  void SetGlobalSubrs(std::vector<std::vector<uint8_t>> subrs);
  // Runs one charstring for glyph (which must have the reader's master
  // count); the interpreter's result (>= 0 success).
  int RunGlyphCharstring(GLYPH* glyph, const uint8_t* data, size_t length);
  // Runs one charstring of Font DICT fd (one master) into sink, with the
  // same bounds as for engine glyphs (48 operands, subroutines 10 deep,
  // the operator budget, kMaxStems, kMaxNodes).  The interpreter's result:
  // negative for a charstring the bounds or the data refuse.
  int RunOutline(Type2OutlineSink* sink, int fd, const uint8_t* data, size_t length);
  // Runs a DICT-embedded program (no glyph); the stack holds its result.
  int RunProgram(const uint8_t* data, size_t length);
  int StackDepth() const { return depth_; }
  double StackValue(int i, int master) const { return stack_[i].m[master]; }
  int32_t StackScalar(int i) const { return stack_[i].scalar; }

 private:
  struct Entry {
    double m[kMaxMasters];  // per master, exact
    int32_t scalar;
    double value;
  };
  struct SubrSet {
    const uint8_t* base = nullptr;  // the owner's bytes
    std::vector<uint32_t> offsets;  // count + 1
    std::vector<std::vector<uint8_t>> owned;
    int bias = 0;
    uint32_t Count() const { return offsets.empty() ? 0 : static_cast<uint32_t>(offsets.size() - 1); }
  };
  struct Cursor {
    const uint8_t* data = nullptr;
    size_t pos = 0;
    size_t end = 0;
  };

  // reading the table (cff_reader.cpp)
  int ReadTable();
  int ReadIndex(uint32_t at, CFF_INDEX* index);
  int ReadDictOperator(Cursor* c);
  int TopDict(const uint8_t* p, uint32_t len);
  int PrivateDict(int fd);
  int Fdarray();
  int Fdselect();
  int MultipleMaster();
  int BlendAxisTypes();
  void PushNumber(double v, bool integral);
  int One(int32_t* out);
  int OneReal(double* out);
  // glyph set (cff_glyphs.cpp)
  int ReadGlyphSet();
  int ReadCharset();
  int ReadEncoding();
  int ReadGlyphs();
  void ResolveComponents();
  void NormaliseHints();
  // interpreter (cff_charstring.cpp)
  int Interpret(int depth);
  void StartRun(GLYPH* glyph, const uint8_t* data, size_t length);
  int Push(double v, bool integral);
  bool AppendNode(uint16_t type, int points, const double (*px)[kMaxMasters], const double (*py)[kMaxMasters]);
  void OpenContourIfNeeded();
  int Stems(bool horizontal);
  void WidthRule();
  int CallSubr(const SubrSet* set, int depth);
  void Note(std::string text) { warnings_.push_back(std::move(text)); }

  // table
  std::vector<uint8_t> owned_;
  const uint8_t* table_ = nullptr;
  uint32_t tableLength_ = 0;
  FONT* font_ = nullptr;
  CffProgress progress_;

  // operand stack and transient array
  Entry stack_[kMaxStack + 1];
  int depth_ = 0;
  int32_t transientInt_[kMaxStack] = {};
  double transientValue_[kMaxStack] = {};
  int masters_ = 1;
  double weights_[kMaxMasters] = {1.0};
  bool stop_ = false;
  int64_t budget_ = kOperatorBudget;
  std::minstd_rand random_{20260401u};

  // strings and structures
  CFF_INDEX strings_;
  std::vector<std::string> stringList_;
  int unitsPerEm_ = 0;
  SubrSet global_;
  std::vector<SubrSet> local_;  // per Private DICT
  std::vector<std::array<double, kMaxMasters>> defaultWidth_;
  std::vector<std::array<double, kMaxMasters>> nominalWidth_;
  std::vector<uint32_t> privateSize_;
  std::vector<uint32_t> privateOffset_;
  std::vector<uint16_t> sids_;
  std::vector<uint8_t> fdSelect_;
  uint8_t codes_[256] = {};
  bool cidKeyed_ = false;
  int fd_ = 0;
  int fdCount_ = 0;
  uint32_t glyphCount_ = 0;
  uint32_t coverage_ = 0;
  int64_t charsetOffset_ = 0;
  int64_t encodingOffset_ = 0;
  int64_t charStringsOffset_ = -1;
  int64_t fdArrayOffset_ = -1;
  int64_t fdSelectOffset_ = -1;
  CFF_INDEX charStrings_;
  bool stdHWSeen_ = false;
  bool stdVWSeen_ = false;

  // the glyph being built (or the outline sink of RunOutline)
  GLYPH* glyph_ = nullptr;
  Type2OutlineSink* sink_ = nullptr;
  Cursor cur_;
  double x_[kMaxMasters] = {};
  double y_[kMaxMasters] = {};
  int hstems_ = 0;
  int vstems_ = 0;
  bool contourOpen_ = false;
  NODE scratch_;
  // The nodes of the glyph being built, moved into it in one piece when
  // its charstring ends (one allocation per glyph).
  std::vector<uint8_t> nodeBytes_;
  // The points of nodeBytes_ as read (one master): the glyph's exactPoints.
  std::vector<DPOINT> exact_;
  int nodeCount_ = 0;
  // Its stems (rows of one HINT per master) and replacement program, moved
  // in the same way.
  std::vector<HINT> hRows_;
  std::vector<HINT> vRows_;
  std::vector<HINTREPL> program_;
  bool maskSeen_ = false;
  void FlushNodes();
  int failedGlyph_ = -1;
  std::vector<std::string> warnings_;
};

}  // namespace eng
