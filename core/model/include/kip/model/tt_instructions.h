// TrueType programs made for the TrueType font writer: the font program
// ('fpgm'), the control-value program ('prep') and one automatic hinting
// program per simple glyph, built from the glyph's points, the character's
// stem and serif hints, the font's alignment zones and the writer's CVT.
//
//   class                 parent  fields / elements
//   GlyphInstructions 101 Array   length (u16, bytes); elements: the bytes
//                                 packed four to a 32-bit word
//
// Every program is built by one generator object (TTProgramBuilder) that
// owns its push list and instruction list; nothing is shared between
// programs.  Byte-sized operands are gathered and written at the start of
// the program in NPUSHB blocks of at most 255 values (the first pushed on
// top); operands of 256 or more travel inline as PUSHW.
//
// CVT groups (TrueTypeState::cvtBounds B0..B7; group g holds B(g)..B(g+1)-1):
//   0 bottom zone middles   1 top zone middles   2 vertical stem widths
//   3 horizontal stem widths   4 diagonal widths   5 vertical serif widths
//   6 horizontal serif widths
// A stem whose CVT group is empty is linked without a control value
// (MDRP[11101]).  A program longer than 65,535 bytes cannot be stored: the
// glyph gets no program and TrueTypeState::droppedPrograms counts it.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/model/glyph_forms.h"
#include "kip/runtime/object.h"

namespace kip {

KIP_SELECTOR(InstructGlyph, 1236, Obj(ClassIndex, Obj, Obj, TrueTypeState*))  // glyph, character
KIP_SELECTOR(FontProgram, 1237, Obj(ClassIndex, TrueTypeState*))
KIP_SELECTOR(PreProgram, 1238, Obj(ClassIndex, TrueTypeState*))
KIP_SELECTOR(WriteInstructions, 1239, void(Obj, Obj))  // stream

// Installs GlyphInstructions and the model's InstructGlyph hook
// (InstallModelClasses calls it).
void InstallInstructionClasses();

// Option bits of TrueTypeState::options.
constexpr uint32_t kTTInstructGlyphs = 0x1;
constexpr uint32_t kTTScanDropoutSmart = 0x4;  // with 0x1: SCANTYPE 1
constexpr uint32_t kTTScanDropoutOnly = 0x8;   // SCANTYPE 0

// Point marks while a glyph is instructed (beside glyph_forms.h's).
constexpr uint16_t kMarkTouchedX = 0x0800;
constexpr uint16_t kMarkTouchedY = 0x1000;

constexpr int32_t kMaxProgramBytes = 0xFFFF;

// A new GlyphInstructions holding the bytes (at most kMaxProgramBytes).
Obj NewGlyphInstructions(const uint8_t* bytes, int32_t length);
int32_t GlyphInstructionsLength(Obj program);
std::vector<uint8_t> GlyphInstructionsBytes(Obj program);

// The three programs (the class messages of GlyphInstructions).
Obj FontProgram(TrueTypeState* state);
Obj PreProgram(TrueTypeState* state);  // null without options 0x1 or 0x8
Obj InstructGlyph(Obj glyph, Obj character, TrueTypeState* state);  // null: no program

// The generator's lists.  Programs are made only through these primitives.
class TTProgramBuilder {
 public:
  explicit TTProgramBuilder(TrueTypeState* state) : state_(state) {}
  void Emit(uint8_t byte) { code_.push_back(byte); }
  // Below 256: gathered for the NPUSHB blocks; otherwise PUSHW[0] inline.
  void Push(uint32_t value);
  // Emits the opcode after pushing a and b (b on top).  Words inline as
  // PUSHW[1] when either has a bit in 0xFF00.
  void PushPair(uint8_t opcode, uint32_t a, uint32_t b);
  // The push list and the instruction list as one program; raises the
  // writer's maxima.  Answers false (and raises nothing) when the program
  // is longer than kMaxProgramBytes.
  bool Finish(std::vector<uint8_t>* out);
  // Byte-sized operands so far, and inline words.
  size_t PushCount() const { return pushes_.size(); }
  void InsertPush(size_t at, uint16_t value);
  // Counts values a program puts on the stack by other means (inline
  // PUSHB/PUSHW runs, a function's own use) into maxStackElements.
  void InlineValues(int32_t n);
  TrueTypeState* State() const { return state_; }

 private:
  TrueTypeState* state_;
  std::vector<uint16_t> pushes_;
  std::vector<uint8_t> code_;
  int32_t words_ = 0;
  int32_t inline_ = 0;
};

// Index of the CVT entry of a group nearest a value (the first of equals);
// -1 for an empty group.
int32_t CvtNearest(const TrueTypeState* state, int32_t value, int32_t group);

}  // namespace kip
