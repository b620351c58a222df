// The Type 1 writer's working state, shared by its source files.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/postscript/t1_writer.h"

namespace eng {

// One charstring, subroutine or hint fragment being built: a growing byte
// buffer with the Type 1 number encoding.
struct CHARSTRING {
  std::vector<uint8_t> bytes;
  int masters = 1;
  void Init(int m) {
    bytes.clear();
    masters = m;
  }
  void Rewind() { bytes.clear(); }
  void PutByte(int b) { bytes.push_back(static_cast<uint8_t>(b)); }
  void PutNumber(int32_t v) { T1PutNumber(&bytes, v); }
  void PutOp(int op) { PutByte(op); }
  void PutEscape(int op) {
    PutByte(12);
    PutByte(op);
  }
  // Starts a charstring: room for a typical one at once, not a growth
  // every few bytes.
  void PutLenIVBytes() {
    if (bytes.capacity() < kTypicalBytes) bytes.reserve(kTypicalBytes);
    for (int i = 0; i < T1ESTREAM::kLenIV; ++i) PutByte('1' + i);
  }
  static constexpr size_t kTypicalBytes = 256;
  void Append(const std::vector<uint8_t>& other) { bytes.insert(bytes.end(), other.begin(), other.end()); }
};

// Type 1 charstring operators.
enum : int {
  kOpHStem = 1,
  kOpVStem = 3,
  kOpVMoveTo = 4,
  kOpRLineTo = 5,
  kOpHLineTo = 6,
  kOpVLineTo = 7,
  kOpRRCurveTo = 8,
  kOpClosePath = 9,
  kOpCallSubr = 10,
  kOpReturn = 11,
  kOpHsbw = 13,
  kOpEndChar = 14,
  kOpRMoveTo = 21,
  kOpHMoveTo = 22,
  kOpVHCurveTo = 30,
  kOpHVCurveTo = 31,
  // after the escape byte
  kOpVStem3 = 1,
  kOpHStem3 = 2,
  kOpSeac = 6,
  kOpDiv = 12,
  kOpCallOtherSubr = 16,
  kOpPop = 17,
  kOpSetCurrentPoint = 33,
};

// A stem row: {position, width} of every master.
using StemRow = std::array<HINT, 16>;

// Per glyph index: what the hint stage leaves for the charstring stage.
struct GLYPHSCRATCH {
  int32_t fragment = -1;  // index into fragments (the first hint group), -1 none
  // The group starts of the replacement program in program order: the key
  // (node index, or 1 - k for the closepath before node k) and the
  // subroutine that holds the group.
  std::vector<std::pair<int32_t, int32_t>> groups;
  int16_t sbx[16] = {};
  bool hasSbx = false;
};

struct T1ESTREAM::Impl {
  Impl(T1ESTREAM& owner, FONT* f, uint32_t options, T1WriterProgress p, bool multipleMaster);

  T1ESTREAM& w;
  FONT* font;
  uint32_t opt;
  T1WriterProgress progress;
  bool mm;
  int fontMasters = 1;  // masters of the font
  int masters = 1;      // masters of the program (1 for the single-master writer)
  int upm = 1000;
  BLENDVECTOR blend;
  MASTERINFO_TABLE mi;  // sorted and de-duplicated copy
  int hCount = 0;
  int vCount = 0;
  int flexThreshold = 0;
  int blendSubrCount = 0;  // multiple master: Subrs 5 .. 5 + count - 1

  // --- output layers (t1_writer.cpp) -----------------------------------------
  int mode = 1;  // 0 file, 1 clear text, 2 private text
  std::string clearText;
  std::string privateText;
  std::vector<uint8_t> out;
  bool eexec = false;
  uint16_t r = 55665;
  int hexColumn = 0;
  size_t lengthPos = 2;

  bool Stopped() const { return w.stop_ != 0; }
  // A PFA is a text file of this system and ends its lines with LF, as do
  // the text parts of a multiple-master PFB; a single-master PFB keeps CR,
  // as its readers have always seen it.
  char Eol() const { return w.flavour_ == kT1Pfa || mm ? '\n' : '\r'; }
  void Put(std::string_view text);
  void PutBytes(const uint8_t* bytes, size_t n);
  void Token(std::string_view text, bool line) {
    Put(text);
    Put(line ? std::string_view(Eol() == '\n' ? "\n" : "\r") : std::string_view(" "));
  }
  void Line(std::string_view text) {
    Put(text);
    Put(Eol() == '\n' ? "\n" : "\r");
  }
  void Key(int id, bool line);
  void Int(int64_t v, bool line);
  void Real(double x, char format, int precision, bool line, double fallback = 0.0);
  void ClampedInt(int64_t v, int64_t low, int64_t high, bool line);
  void Bool(bool b, bool line) { Token(b ? "true" : "false", line); }
  void StringDef(const char* key, const char* text);
  void EndClearText();
  void FlushSections();
  void ClosePfbSegment();
  void WriteTrailer();
  void FixedText(int block);

  // --- messages ------------------------------------------------------------------
  void Report(int level, const std::string& text);
  void GlyphReport(int level, int glyph, const std::string& text);
  bool Poll(int kind, int64_t value, int64_t total);

  // --- dictionaries and glyphs (t1_writer_dict.cpp) ----------------------------
  void LoadMasterInfo();
  void CurrentInfo(MASTERINFO* v, const MASTERINFO_TABLE& table) const;
  std::string FamilyText() const;
  std::string WeightText() const;
  std::string FontNameText() const;
  void WriteHeaderAndFontInfo();
  void WriteFontDict();
  void WriteEncoding();
  void WriteFontMatrix();
  void WritePrivate();
  void WriteOtherSubrs();
  void ChoosePositions();
  void PrepareGlyphs();
  bool SeacApplies(const GLYPH* g) const;
  void AssignNames();
  void WriteSubrs();
  void WriteCharStrings();

  // --- charstrings (t1_writer_glyph.cpp) ---------------------------------------
  void BuildStandardSubrs();
  void BuildHintSubrs();
  // A glyph's hint groups as charstring bytes, made from the glyph alone
  // (its scratch's sidebearings set on the way), then added in glyph
  // order: the reports, the first group's fragment, the other groups'
  // subroutines.  HintGlyph does both.
  struct HintPlan {
    int tooManyStems = 0;  // directions past kMaxStems, each reported
    struct Group {
      bool inlineGroup = false;
      int32_t key = 0;
      std::vector<uint8_t> bytes;  // a subroutine's: lenIV bytes, stems, return; unencrypted
    };
    std::vector<Group> groups;
  };
  HintPlan PlanHints(int g);
  void AddHints(int g, HintPlan& plan);
  void HintGlyph(int g);
  void PutStems(CHARSTRING* cs, const std::vector<StemRow>& rowsH, const std::vector<StemRow>& rowsV,
                const std::vector<std::pair<int, int>>& entries, const int16_t* sbx, uint32_t status, int totalH,
                int totalV);
  void PutStemRow(CHARSTRING* cs, const StemRow& row, bool horizontal, const int16_t* sbx);
  void PutStem3(CHARSTRING* cs, StemRow rows[3], bool horizontal, const int16_t* sbx);
  int32_t AddSubr(CHARSTRING* cs);
  // With tooLong given, a charstring past the format's limit sets it
  // instead of reporting (ReportTooLong then reports it in its turn).
  std::vector<uint8_t> MakeCharString(int g, bool* tooLong = nullptr);
  void ReportTooLong(int g);
  std::vector<uint8_t> MakeEmptyCharString(int32_t width);
  void EncryptCharString(std::vector<uint8_t>* bytes) const;

  // --- multiple master (t1_writer_mm.cpp) ---------------------------------------
  void WriteMMFontDict();
  void WriteBlendPrivate();
  void WriteBlendOtherSubrs();
  void BuildBlendSubrs();
  std::vector<uint8_t> MakeMMCharString(int g);
  void PutBlend(CHARSTRING* cs, const int32_t* values);
  void PutBlendPair(CHARSTRING* cs, const int32_t* a, const int32_t* b);
  void PutBlendGroup(CHARSTRING* cs, const int32_t (*values)[16], int count);

  // --- glyphs ------------------------------------------------------------------------
  std::vector<int32_t> positions;  // glyph indices in CharStrings order
  std::vector<GLYPH*> prepared;    // by glyph index
  std::vector<std::unique_ptr<GLYPH>> owned;
  std::vector<GLYPHSCRATCH> scratch;
  std::vector<std::vector<uint8_t>> subrs;  // encrypted, by number
  std::vector<std::vector<uint8_t>> fragments;
  std::vector<std::string> names;  // written name by glyph index ("" not written)
  std::vector<uint8_t> standardNamed;  // T1_STANDARD_NAMES: position has a standard name
  // The glyph copies, subroutines and scratch above, moved out for the
  // stream to keep (T1ESTREAM::TakeWorkState).
  std::shared_ptr<void> TakeWorkState();
  bool makeNotdef = false;
  bool subrLimitReported = false;
  int overlapCount = 0;
  int autohintSkipped = 0;
  int decomposedCount = 0;
  int seacCount = 0;
  ENCODING standard;
  // Each name of the standard encoding at its first code (the answer of
  // standard.names.IndexOf, found without a walk of the encoding).
  std::unordered_map<std::string_view, int> standardCodes;
  int StandardCode(const char* name) const {
    if (name == nullptr) return -1;
    const auto it = standardCodes.find(name);
    return it == standardCodes.end() ? -1 : it->second;
  }
};

// The fixed text blocks.
enum : int {
  kTextClosing = 0,        // end end readonly put put definefont closefile
  kTextMinimalOtherSubrs,  // /OtherSubrs with three empty procedures and hint replacement
  kTextFullOtherSubrs,     // /OtherSubrs with flex and hint replacement
  kTextOtherSubrsHeading,  // comment lines before the OtherSubrs
  kTextOtherSubrsOpen,     // "/OtherSubrs [" and the procedures 0 .. 3 of the minimal set (no close)
  kTextOtherSubrsClose,    // "] noaccess def"
  kTextEmptyProcedures,    // OtherSubrs 4 .. 13 of a multiple-master font
  kTextMMHeading,          // the comment lines of the multiple-master support text
  kTextMakeBlendedFont,    // makeblendedfont for interpreters without one
  kTextFindFontWrapper,    // findfont for instance names
  kTextCount
};
const char* T1FixedText(int block);

}  // namespace eng
