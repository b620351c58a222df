// The TrueType bytecode generator: the byte buffer with its shadow of the
// graphics state (TT_PROGRAM), the font program of ten functions
// (TT_FONT_PROGRAM), the control value table (TT_CVT), the pre-program
// (TT_PRE_PROGRAM) and the program set of one TrueType build
// (TT_PROGRAMS), which also turns an interpreter's visual hint commands
// into a glyph's instructions.
//
// Programs grow up to kTtProgramCap bytes (the largest instruction length a
// glyph or table can state); a write past it is refused and the program
// marked overflowed, so a caller never keeps a cut program.  Programs
// kept from an opened font are outside data: the set refuses or drops
// them and says why in `notes`.  No process-wide state: the delta base is
// a member of the set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class TTH_INTERPRETER;
class TTH_COMMAND;
class FONT;

inline constexpr size_t kTtProgramCap = 65535;

class TT_PROGRAM {
 public:
  TT_PROGRAM() = default;
  virtual ~TT_PROGRAM() = default;
  TT_PROGRAM(const TT_PROGRAM&) = delete;
  TT_PROGRAM& operator=(const TT_PROGRAM&) = delete;

  // Raw bytes (the shadow is left as it is).
  void Emit(uint8_t op) { Put(op); }
  void PutByte(int32_t v) { Put(static_cast<uint8_t>(v)); }
  void PutWord(int32_t v);
  // PUSHB[n-1] / PUSHW[n-1] with 1 .. 8 values, the first value first.
  void PushB(std::initializer_list<int32_t> values);
  void PushW(std::initializer_list<int32_t> values);

  // State setters: nothing is emitted when the shadow already holds it.
  // Axis 0 y, 1 x; round states 0 RTHG, 1 RTG, 2 RTDG, 3 RDTG, 4 RUTG, 5 ROFF.
  void SetVectors(int axis);
  void SetRound(int state);
  void SetRp0(int32_t point);  // -1: undetermined, nothing emitted
  void Iup();                  // IUP[y] IUP[x], once per program

  // Point movers (always emitted).
  void Mdap(int32_t point, bool round);
  void Miap(int32_t cvt, int32_t point, bool round);
  void Mirp(int32_t cvt, int32_t point, bool setRp0, bool round, bool minDistance);
  void Mdrp(int32_t reference, int32_t point, bool roundMin);

  // Content.
  void SetBytes(const uint8_t* bytes, size_t n);
  void SaveExisting();
  void AppendSaved();
  size_t Length() const { return bytes_.size(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> CopyBytes() const { return bytes_; }
  bool HasSaved() const { return !saved_.empty(); }
  // True when some write did not fit the cap (the content is then cut).
  bool Overflowed() const { return overflowed_; }
  // Hoists every push into one NPUSHB/NPUSHW at the start (values of the
  // last push first).  Left unchanged with 256 or more values or a push
  // that runs past the end.  Answers true.
  bool CompactPushes();

  // The shadow of the graphics state.
  int roundState = 1;
  int projection = 1;
  int freedom = 1;
  int32_t rp0 = 0;
  bool iupDone = false;

 protected:
  void Put(uint8_t b);
  bool Room(size_t n);

  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> saved_;
  bool overflowed_ = false;
};

// Function indexes of the generated font program.
enum TtFunction : int {
  fSETUP_Function = 0,
  fROUNDCVT_Function,
  fROUNDCVTS_Function,
  fLINK_Function,
  fSTEMLINK_Function,
  fMINSTEM_Function,
  fROUNDZONE_Function,
  fROUNDZONES_Function,
  fSTEMPIXELS_Function,
  fCVTCOPY_Function,
  fLAST_Function,
};

class TT_FONT_PROGRAM : public TT_PROGRAM {
 public:
  TT_FONT_PROGRAM() = default;
  // Continues an existing font program; the functions are numbered from
  // firstFunction.
  TT_FONT_PROGRAM(const uint8_t* bytes, size_t n, uint16_t firstFunction);

  // Appends the ten definitions and fills the function numbers.
  void Generate();
  int32_t FunctionNumber(int k) const;
  // First number + 10: maxp's maxFunctionDefs.
  int32_t FunctionDefCount() const { return firstFunction + fLAST_Function; }

  uint16_t firstFunction = 0;
  uint16_t cutIn = 0;          // 0: 68
  int32_t scanControl = 255;   // low byte: the dropout-control threshold
  int32_t deltaBase = 9;
  uint16_t numbers[fLAST_Function] = {};
};

class TT_CVT {
 public:
  TT_CVT() = default;
  // From existing control value bytes (big-endian words; an odd byte is dropped).
  TT_CVT(const uint8_t* bytes, size_t n);

  int32_t Append(int32_t v);
  void AddHStem(int32_t i, int32_t width);
  void AddVStem(int32_t i, int32_t width);
  int32_t AddTopZone(int32_t i, int32_t position, int32_t height);
  int32_t AddBottomZone(int32_t i, int32_t position, int32_t height);
  void SetZoneCutoff(int32_t v);
  int32_t HStemIndex(int32_t i) const;
  int32_t VStemIndex(int32_t i) const;
  int32_t TopZoneIndex(int32_t i) const;
  int32_t BottomZoneIndex(int32_t i) const;
  int32_t ZoneCutoffIndex() const { return cutoffIndex_; }
  size_t ByteSize() const { return values_.size() * 2; }
  size_t Count() const { return values_.size(); }
  std::vector<uint8_t> CopyBytes() const;
  const std::vector<int16_t>& Values() const { return values_; }

  int32_t firstStem = -1;
  int32_t stemCount = 0;
  int32_t firstZone = -1;
  int32_t zoneCount = 0;

 private:
  static int32_t Lookup(const std::vector<int32_t>& list, int32_t i);
  std::vector<int16_t> values_;
  std::vector<int32_t> hStems_, vStems_;
  std::vector<std::pair<int32_t, int32_t>> topZones_, bottomZones_;
  int32_t cutoffIndex_ = -1;
};

class TT_PRE_PROGRAM : public TT_PROGRAM {
 public:
  explicit TT_PRE_PROGRAM(const TT_FONT_PROGRAM* fpgm) : fpgm_(fpgm) {}
  TT_PRE_PROGRAM(const uint8_t* bytes, size_t n, const TT_FONT_PROGRAM* fpgm);

  struct Threshold {
    int32_t cvt = 0;
    int32_t t[6] = {};
  };
  struct ZoneRow {
    int32_t position = 0, height = 0, positionIndex = -1;
    std::vector<std::pair<int32_t, int32_t>> deltas;  // (ppem, step)
  };

  void RoundStems(int32_t first, int32_t count, int32_t nH);
  void AddStemThresholds(bool vertical, int32_t cvt, const int32_t t[6]);
  void StemPixelCalls();
  void SetZone(int32_t row, int32_t position, int32_t height, int32_t positionIndex);
  void AddZoneDelta(int32_t row, int32_t ppem, int32_t step);
  void RoundZones(int32_t first, int32_t count, int32_t cutoffIndex);
  void ZoneDeltas(int32_t deltaBase);
  void MaxPpemControl();
  // The graphics state a pre-program starts with (delta base 9, shift 3,
  // cut-in 68, no dropout control, glyph programs on): emitted before a
  // kept pre-program, so kept glyph programs run as in their source font
  // (the generated ones call the set-up function themselves).
  void ResetState();

  int32_t maxPpem = 0;

 private:
  const TT_FONT_PROGRAM* fpgm_;
  std::vector<Threshold> vertical_, horizontal_;
  std::vector<ZoneRow> rows_;
};

// The step code of a delta: -8 .. -1 give 0 .. 7, 1 .. 8 give 8 .. 15;
// -1 for a step no DELTA instruction can make (0, beyond ±8).
int32_t TtDeltaStepCode(int32_t step);

// The deepest stack a program reaches from an empty stack (the generated
// instruction subset; a CALL adds the called function's depth from the
// font program given).  -1 when the bytes hold an instruction it does not
// know or a push that runs past the end.
int32_t TtProgramStackDepth(const std::vector<uint8_t>& program, const std::vector<uint8_t>* fontProgram = nullptr);

// What the set is given by the build.
struct TtProgramSettings {
  std::vector<uint8_t> prep, fpgm, cvt;  // kept programs (keep mode)
  bool keep = false;
  int32_t firstFunction = 0;  // kept maxFunctionDefs
  int32_t cutIn = 0;
  int32_t zoneCutoff = 0;     // em / zone-off size, 0 none
  int32_t maxPpem = 0;
  int32_t scanControl = 255;
  int32_t deltaBase = 9;
};

class TT_PROGRAMS {
 public:
  TT_PROGRAMS() = default;
  ~TT_PROGRAMS() = default;
  TT_PROGRAMS(const TT_PROGRAMS&) = delete;
  TT_PROGRAMS& operator=(const TT_PROGRAMS&) = delete;

  // Control values, font program and pre-program start.  Kept programs
  // that cannot be continued turn keep mode off (a note says why).
  void Init(const TtProgramSettings& settings);
  void SetSource(TTH_INTERPRETER* source) { source_ = source; }
  // Stems and zones of the source into the control values and the
  // pre-program; font is read for the stems' pixel thresholds (may be null).
  void BuildPrep(const FONT* font);
  // The source's commands as the glyph's program.  Answers 0; -1 when the
  // program would pass the cap (no program then; `glyphProblem` says why).
  int BuildGlyphProgram();

  const TT_PRE_PROGRAM* Prep() const { return prep_.get(); }
  const TT_FONT_PROGRAM* FontProgram() const { return fpgm_.get(); }
  const TT_CVT* Cvt() const { return cvt_.get(); }
  const TT_PROGRAM* GlyphProgram() const { return glyph_.get(); }
  bool Keep() const { return keep_; }
  int32_t DeltaBase() const { return deltaBase_; }
  // Whether the pre-program leaves glyph programs switched on at ppem (a
  // kept pre-program's own switches aside).
  bool GlyphProgramsRun(int32_t ppem) const;

  // maxp values; maxStackElements is the deepest stack of the programs
  // built so far (at least that of fpgm and prep).
  int32_t maxZones = 1;
  int32_t maxStorage = 0;
  int32_t maxFunctionDefs = 0;
  int32_t maxStackElements = 0;
  int32_t maxSizeOfInstructions = 0;

  std::vector<std::string> notes;  // font-wide problems
  std::string glyphProblem;        // why the last glyph has no program, empty when it has one
  std::vector<std::string> glyphNotes;  // what the last glyph's program left out or changed

 private:
  void EmitCommand(const TTH_COMMAND& c);
  void EmitAlign(const TTH_COMMAND& c);
  void EmitSingleLink(const TTH_COMMAND& c);
  void EmitDoubleLink(const TTH_COMMAND& c);
  void EmitInterpolate(const TTH_COMMAND& c);
  void EmitDelta(const TTH_COMMAND& c);
  void EmitDeltaRun(int32_t point, int32_t code, int32_t lo, int32_t hi);
  void SetRoundKind(int32_t kind);
  void RaiseStack(const std::vector<uint8_t>& program);

  TTH_INTERPRETER* source_ = nullptr;
  TtProgramSettings settings_;
  bool keep_ = false;
  int32_t deltaBase_ = 9;
  std::unique_ptr<TT_CVT> cvt_;
  std::unique_ptr<TT_FONT_PROGRAM> fpgm_;
  std::unique_ptr<TT_PRE_PROGRAM> prep_;
  std::unique_ptr<TT_PROGRAM> glyph_;
};

}  // namespace eng
