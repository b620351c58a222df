// TrueType program generation: GlyphInstructions objects, the generator's
// push and instruction lists, and the font, control-value and glyph
// programs.
#include "kip/model/tt_instructions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <tuple>

#include "kip/model/clusters.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/runtime/array.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {
// Writes TrueType bytecode and wraps it in GlyphInstructions objects. TTProgramBuilder gathers
// opcodes and byte operands in two lists, and Finish puts the operands first, reversed, so that
// the first Push is the first value popped. FontProgram defines function 0, PreProgram calls it
// while rounding the control values, and InstructGlyph has a GlyphGenerator turn zones, hints and
// extremes into point moves that refer to those values. TrueTypeState carries the options, the
// control values, the current vectors and the running maxima between them. The control values must
// be in place before the control-value and glyph programs are made, as both work from their
// indices.
constexpr size_t kLengthOffset = 12;

// ---- opcodes ----
constexpr uint8_t SVTCA_Y = 0x00;
constexpr uint8_t SVTCA_X = 0x01;
constexpr uint8_t SPVTCA_Y = 0x02;
constexpr uint8_t SPVTCA_X = 0x03;
constexpr uint8_t SFVTCA_Y = 0x04;
constexpr uint8_t SFVTCA_X = 0x05;
constexpr uint8_t SFVTPV = 0x0E;
constexpr uint8_t SRP0 = 0x10;
constexpr uint8_t SRP1 = 0x11;
constexpr uint8_t SLOOP = 0x17;
constexpr uint8_t RTG = 0x18;
constexpr uint8_t DUP = 0x20;
constexpr uint8_t SWAP = 0x23;
constexpr uint8_t CINDEX = 0x25;
constexpr uint8_t CALL = 0x2B;
constexpr uint8_t FDEF = 0x2C;
constexpr uint8_t ENDF = 0x2D;
constexpr uint8_t MDAP0 = 0x2E;
constexpr uint8_t MDAP1 = 0x2F;
constexpr uint8_t IUP_Y = 0x30;
constexpr uint8_t IUP_X = 0x31;
constexpr uint8_t SHZ1 = 0x37;
constexpr uint8_t SHPIX = 0x38;
constexpr uint8_t ALIGNRP = 0x3C;
constexpr uint8_t MIAP1 = 0x3F;
constexpr uint8_t NPUSHB = 0x40;
constexpr uint8_t WCVTP = 0x44;
constexpr uint8_t RCVT = 0x45;
constexpr uint8_t MD0 = 0x49;
constexpr uint8_t GT = 0x52;
constexpr uint8_t IF = 0x58;
constexpr uint8_t EIF = 0x59;
constexpr uint8_t ADD = 0x60;
constexpr uint8_t SUB = 0x61;
constexpr uint8_t ROUND00 = 0x68;
constexpr uint8_t SROUND = 0x76;
constexpr uint8_t SCANCTRL = 0x85;
constexpr uint8_t SCANTYPE = 0x8D;
// The low three bits of PUSHB and PUSHW hold the number of values less one, which is how
// InlinePush gets its opcode.
constexpr uint8_t PUSHB0 = 0xB0;
constexpr uint8_t PUSHW0 = 0xB8;
constexpr uint8_t PUSHW1 = 0xB9;
constexpr uint8_t MDRP_LINK = 0xDD;  // MDRP[11101]: set rp0, minimum distance, round, black
constexpr uint8_t MIRP_LINK = 0xFD;  // MIRP[11101]
constexpr uint32_t kSuperRound = 70;  // period 1 pixel, phase 0, threshold 2/8

// ---- GlyphInstructions ----
int32_t LengthOf(Obj p) { return GetField<uint16_t>(p->data, kLengthOffset); }

// Writes the bare bytes with no length, unlike WriteObjectMethod, so the reader must learn the
// length elsewhere.
void WriteInstructionsMethod(Obj p, Obj stream) {
  const std::vector<uint8_t> bytes = GlyphInstructionsBytes(p);
  auto n = static_cast<int32_t>(bytes.size());
  if (n > 0) StreamWrite(stream, &n, bytes.data());
}
void WriteObjectMethod(Obj p, Obj stream) {
  const std::vector<uint8_t> bytes = GlyphInstructionsBytes(p);
  // High byte first, as ReadObjectMethod expects: 300 bytes give 1 and 44.
  const uint8_t head[2] = {static_cast<uint8_t>(bytes.size() >> 8), static_cast<uint8_t>(bytes.size())};
  int32_t two = 2;
  StreamWrite(stream, &two, head);
  auto n = static_cast<int32_t>(bytes.size());
  if (n > 0) StreamWrite(stream, &n, bytes.data());
}
// A u16 length and that many bytes; a short stream raises its own failure
// before anything is made.
Obj ReadObjectMethod(ClassIndex, Obj stream, const void*) {
  uint8_t head[2];
  MStreamReadExact(stream, 2, head);
  const int32_t n = head[0] << 8 | head[1];
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  if (n > 0) MStreamReadExact(stream, n, bytes.data());
  // A length above kMaxProgramBytes is refused in here, after the bytes have been read.
  return NewGlyphInstructions(bytes.data(), n);
}

Obj InstructGlyphMethod(ClassIndex, Obj glyph, Obj character, TrueTypeState* state) {
  return InstructGlyph(glyph, character, state);
}
Obj FontProgramMethod(ClassIndex, TrueTypeState* state) { return FontProgram(state); }
Obj PreProgramMethod(ClassIndex, TrueTypeState* state) { return PreProgram(state); }
Obj InstructHook(Obj glyph, Obj character, TrueTypeState* state) { return InstructGlyph(glyph, character, state); }

void Install() {
  SetMethod<sel::WriteInstructions_t>(kClass_GlyphInstructions, &WriteInstructionsMethod);
  SetMethod<sel::WriteObject_t>(kClass_GlyphInstructions, &WriteObjectMethod);
  SetMethod<sel::ReadObject_t>(kClass_GlyphInstructions, &ReadObjectMethod);
  SetMethod<sel::InstructGlyph_t>(kClass_GlyphInstructions, &InstructGlyphMethod);
  SetMethod<sel::FontProgram_t>(kClass_GlyphInstructions, &FontProgramMethod);
  SetMethod<sel::PreProgram_t>(kClass_GlyphInstructions, &PreProgramMethod);
  // The routine hook and the class method lead to the same InstructGlyph.
  SetInstructGlyphRoutine(&InstructHook);
}

// Wraps a finished program. One that is too long is counted in droppedPrograms and gives null
// rather than a failure, so callers must expect null.
Obj ProgramOf(TTProgramBuilder* b) {
  std::vector<uint8_t> bytes;
  if (!b->Finish(&bytes)) {
    ++b->State()->droppedPrograms;
    return nullptr;
  }
  return NewGlyphInstructions(bytes.data(), static_cast<int32_t>(bytes.size()));
}
}  // namespace

void InstallInstructionClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

Obj NewGlyphInstructions(const uint8_t* bytes, int32_t length) {
  if (length < 0 || length > kMaxProgramBytes) RaiseFailure(kFailOutOfRange, length);
  Obj p = ObjectNew(kClass_GlyphInstructions, 0);
  try {
    // The array's elements are four bytes each, so the length is rounded up: 5 bytes need index (5
    // + 3) / 4 - 1 = 1, two elements. A program of no bytes gets none.
    if (length > 0) ArrayEnsureIndex(p, (length + 3) / 4 - 1);
    SetField<uint16_t>(p->data, kLengthOffset, static_cast<uint16_t>(length));
    if (length > 0) std::memcpy(ArrayElementAt(p, 0), bytes, static_cast<size_t>(length));
  } catch (...) {
    ObjectFree(p);
    throw;
  }
  return p;
}

int32_t GlyphInstructionsLength(Obj program) { return program ? LengthOf(program) : 0; }

std::vector<uint8_t> GlyphInstructionsBytes(Obj program) {
  if (!program) return {};
  // Never more bytes than the elements hold, whatever the length field says.
  const int32_t held = ArrayLiveCount(program) * 4;
  const int32_t n = std::min(LengthOf(program), held);
  std::vector<uint8_t> out(static_cast<size_t>(n));
  if (n > 0) std::memcpy(out.data(), ArrayElementAt(program, 0), static_cast<size_t>(n));
  return out;
}

// ---- the generator's primitives ----
void TTProgramBuilder::Push(uint32_t value) {
  // Just the low 16 bits count, so a negative operand is passed as its 16-bit pattern, as 0xFFC0
  // for -64.
  const uint16_t v = static_cast<uint16_t>(value);
  // Bytes wait in pushes_ and reach the stack at the start of the program; larger values are
  // pushed in the code at this point. A word therefore lies above all waiting bytes, which suits
  // an opcode that takes one operand but can put two operands the wrong way round. PushPair is for
  // those.
  if (v < 256) {
    pushes_.push_back(v);
    return;
  }
  Emit(PUSHW0);
  Emit(static_cast<uint8_t>(v >> 8));
  Emit(static_cast<uint8_t>(v));
  ++words_;
}

void TTProgramBuilder::PushPair(uint8_t opcode, uint32_t a, uint32_t b) {
  // The opcode pops b first, then a. If either needs a word, both are written in line, a below b.
  // Otherwise b goes into the list first, because Finish reverses it: a = 5 and b = 40 are written
  // as 5, 40, leaving 40 on top.
  if ((a | b) & 0xFF00) {
    Emit(PUSHW1);
    Emit(static_cast<uint8_t>(a >> 8));
    Emit(static_cast<uint8_t>(a));
    Emit(static_cast<uint8_t>(b >> 8));
    Emit(static_cast<uint8_t>(b));
    words_ += 2;
  } else {
    Push(b);
    Push(a);
  }
  Emit(opcode);
}

// Puts a value ahead of pushes already made, so it is popped before them. It is written as one
// byte, so callers must keep it below 256.
void TTProgramBuilder::InsertPush(size_t at, uint16_t value) {
  pushes_.insert(pushes_.begin() + static_cast<std::ptrdiff_t>(std::min(at, pushes_.size())), value);
}

// Changes just the stack estimate, for values that emitted code pushes itself.
void TTProgramBuilder::InlineValues(int32_t n) { inline_ += n; }

bool TTProgramBuilder::Finish(std::vector<uint8_t>* out) {
  const size_t n = pushes_.size(), m = code_.size();
  // NPUSHB takes at most 255 values and costs two bytes a block: 300 pushes need (300 + 254) / 255
  // = 2 blocks, 304 bytes in all.
  const size_t blocks = (n + 254) / 255;
  const size_t total = m + n + 2 * blocks;
  // Returns before the output or the state's maxima are touched, so a dropped program leaves no
  // mark on them.
  if (total > static_cast<size_t>(kMaxProgramBytes)) return false;
  out->clear();
  out->reserve(total);
  for (size_t i = 0; i < n; ++i) {
    if (i % 255 == 0) {
      out->push_back(NPUSHB);
      out->push_back(static_cast<uint8_t>(std::min<size_t>(n - i, 255)));
    }
    // Taken from the back, so the first value pushed is written last and ends on top of the stack.
    out->push_back(static_cast<uint8_t>(pushes_[n - 1 - i]));
  }
  out->insert(out->end(), code_.begin(), code_.end());
  state_->maxSizeOfInstructions = std::max<uint16_t>(state_->maxSizeOfInstructions, static_cast<uint16_t>(total));
  // A sum over the whole program, not a traced depth: values popped on the way are not taken off,
  // and each word from Push or PushPair counts twice. It is capped to fit the 16-bit field.
  const size_t stack = std::min<size_t>(n + 2 * static_cast<size_t>(words_) + static_cast<size_t>(inline_), 0xFFFF);
  state_->maxStackElements = std::max<uint16_t>(state_->maxStackElements, static_cast<uint16_t>(stack));
  return true;
}

// Finds the control value nearest to the wanted one inside a group, which runs from its bound up
// to the next group's. With 80, 92 and 100 at indices 10 to 12, a value of 90 gives index 11. On a
// tie the lower index wins; an unknown or empty group gives -1.
int32_t CvtNearest(const TrueTypeState* state, int32_t value, int32_t group) {
  if (group < 0 || group > 6) return -1;
  const int32_t size = static_cast<int32_t>(state->cvt.size());
  const int32_t lo = std::clamp<int32_t>(state->cvtBounds[group], 0, size);
  const int32_t hi = std::clamp<int32_t>(group + 1 < 8 ? state->cvtBounds[group + 1] : size, 0, size);
  if (hi <= lo) return -1;
  int32_t best = lo, distance = 0x7FFF;
  for (int32_t i = lo; i < hi; ++i) {
    // Control values are stored unsigned but stand for signed numbers, so they are cast before the
    // subtraction.
    const int32_t d = std::abs(static_cast<int16_t>(state->cvt[static_cast<size_t>(i)]) - value);
    if (d < distance) {
      distance = d;
      best = i;
    }
  }
  return best;
}

// ---- font program ----
Obj FontProgram(TrueTypeState* state) {
  TTProgramBuilder b(state);
  // The function number, which FDEF pops.
  b.Push(0);
  // Called with an entry's index, the index of its group's standard value and the super-round
  // setting. It stores round(entry - standard) + round(standard), the difference under super
  // rounding and the standard to the grid. With a threshold of 2/8, a standard of 1.4 pixels and
  // an entry of 2.0 give 0 + 1 = 1, while an entry of 2.3 gives 1 + 1 = 2, so small differences
  // vanish. The 3 is PUSHB's operand: CINDEX uses it to fetch the entry's index.
  for (uint8_t op : {FDEF, SROUND, RCVT, DUP, PUSHB0, uint8_t{3}, CINDEX, RCVT, SWAP, SUB, ROUND00, RTG, SWAP, ROUND00,
                     ADD, WCVTP, ENDF}) {
    b.Emit(op);
  }
  b.InlineValues(4);  // the function's own stack
  return ProgramOf(&b);
}

// ---- control-value program ----
namespace {
int32_t Bound(const TrueTypeState* s, int g) {
  return std::clamp<int32_t>(s->cvtBounds[g], 0, static_cast<int32_t>(s->cvt.size()));
}
// Operands written inline: bytes while all fit, else words.
void InlinePush(TTProgramBuilder* b, std::initializer_list<uint32_t> values) {
  bool words = false;
  // One opcode covers all the values, so a single one above 255 turns them all into words. They
  // are not reversed as in Push: the last one ends on top.
  for (uint32_t v : values) words = words || v > 0xFF;
  const auto n = static_cast<uint8_t>(values.size() - 1);
  b->Emit(static_cast<uint8_t>((words ? PUSHW0 : PUSHB0) + n));
  for (uint32_t v : values) {
    if (words) b->Emit(static_cast<uint8_t>(v >> 8));
    b->Emit(static_cast<uint8_t>(v));
  }
  b->InlineValues(static_cast<int32_t>(values.size()));
}
}  // namespace

Obj PreProgram(TrueTypeState* state) {
  const uint32_t o = state->options;
  // Neither glyph instructions nor dropout control asked for: there is no program to write.
  if (!(o & (kTTInstructGlyphs | kTTScanDropoutOnly))) return nullptr;
  TTProgramBuilder b(state);
  // The smart setting wins over the plain one when both are set.
  b.Push(o & kTTScanDropoutSmart ? 1 : (o & kTTScanDropoutOnly ? 0 : 2));
  b.Emit(SCANTYPE);
  b.Push(511);
  b.Emit(SCANCTRL);
  const int32_t B[8] = {Bound(state, 0), Bound(state, 1), Bound(state, 2), Bound(state, 3),
                        Bound(state, 4), Bound(state, 5), Bound(state, 6), Bound(state, 7)};
  // Rounds one control value in place. For byte indices both pushes wait at the bottom of the
  // stack, so once the value has been read and rounded, the second index already lies just under
  // it, as WCVTP needs.
  auto roundEntry = [&](int32_t i) {
    if (i < 256) {
      b.Push(static_cast<uint32_t>(i));
      b.Emit(RCVT);
      b.Emit(ROUND00);
      b.Push(static_cast<uint32_t>(i));
      b.Emit(WCVTP);
    } else {
      // An index written inline lies on top of the stack: WCVTP would take
      // it for the value.  The index is kept under the value instead.
      b.Push(static_cast<uint32_t>(i));
      for (uint8_t op : {DUP, RCVT, ROUND00, WCVTP}) b.Emit(op);
      b.InlineValues(1);
    }
  };
  // Groups 0 and 1, then 4 to 6, are rounded one by one. Groups 2 and 3, the stem widths, are tied
  // to the first entry of their group below.
  for (int32_t i = B[0]; i < B[2]; ++i) roundEntry(i);
  for (int32_t i = B[4]; i < B[7]; ++i) roundEntry(i);
  for (int g : {2, 3}) {
    for (int32_t i = B[g] + 1; i < B[g + 1]; ++i) {
      // Operands for function 0: the entry to change lies deepest and the function number on top
      // for CALL.
      InlinePush(&b, {static_cast<uint32_t>(i), static_cast<uint32_t>(B[g]), kSuperRound, 0});
      b.Emit(CALL);
    }
  }
  // The standard widths are rounded last, since function 0 has to read them unrounded for the
  // differences above.
  for (int g : {2, 3}) {
    // In an empty group the bound is already the next group's first entry, which must be left
    // alone.
    if (B[g + 1] <= B[g]) continue;
    // The index is pushed twice, once for RCVT to use up and once for WCVTP to store to.
    InlinePush(&b, {static_cast<uint32_t>(B[g]), static_cast<uint32_t>(B[g])});
    for (uint8_t op : {RCVT, ROUND00, WCVTP}) b.Emit(op);
  }
  b.InlineValues(4);  // function 0's own stack
  return ProgramOf(&b);
}

// ---- glyph programs ----
namespace {

// A glyph point in whole units. The flags are a working copy in which the touched marks record the
// points already placed on each axis.
struct Pt {
  int16_t x, y;
  uint16_t flags;
};

// A hint record with its edges in order: stems two, serifs four (inner 1,
// inner 2, outer 1, outer 2).
struct HintRec {
  uint16_t flags;
  Fixed e[4];
};

// The records of hint list `type` of the character's hints; a list of a
// class that does not fit its type is passed over.
std::vector<HintRec> HintRecords(Obj character, int32_t type) {
  std::vector<HintRec> out;
  Obj list = CharHintList(CharGetHints(character), type);
  const bool stems = type == kHintVStem || type == kHintHStem;
  if (!list || !ObjectIsKindOf(list, stems ? kClass_StemHint : kClass_SerifHint)) return out;
  // Reads no further than both the list's own count and the number of elements it holds.
  const int32_t n = std::clamp(HintListCount(list), 0, ObjectGetCount(list));
  for (int32_t i = 0; i < n; ++i) {
    if (stems) {
      const StemRecord r = StemAt(list, i);
      out.push_back({r.flags, {r.e1, r.e2, 0, 0}});
    } else {
      const SerifRecord r = SerifAt(list, i);
      out.push_back({r.flags, {r.inner1, r.inner2, r.outer1, r.outer2}});
    }
  }
  return out;
}

Fixed AbsDiff(Fixed a, Fixed b) {
  // Subtracted in 64 bits, as two far-apart Fixed values can differ by more than 32 bits hold.
  return static_cast<Fixed>(std::min<int64_t>(std::llabs(int64_t{a} - b), INT32_MAX));
}

// Builds the program of one glyph and is used once, through Run. The touched marks in pts_ link
// the steps: a point placed by an earlier step serves later ones as a reference and is not moved
// again by them. Left edge and zones therefore come before hints, hints before the leftover
// extremes, and interpolation after all of these.
class GlyphGenerator {
 public:
  GlyphGenerator(TrueTypeState* state, Obj character, std::vector<Pt> points)
      : s_(state), b_(state), character_(character), font_(state->font), pts_(std::move(points)) {}

  Obj Run() {
    const int32_t n = Count();
    // Left edge.
    int32_t left = -1;
    for (int32_t i = 0; i < n; ++i) {
      // The leftmost on-curve point; among equals the first is kept.
      if (OnCurve(i) && (left < 0 || pts_[i].x < pts_[left].x)) left = i;
    }
    if (left >= 0) {
      // Rounds the left edge and shifts the whole outline by the same amount: MDAP makes the point
      // a reference, and SHZ moves the glyph zone, number 1, by that point's movement. RTG then
      // returns to grid rounding. The point is not marked as touched, so a stem may still place
      // it.
      b_.Push(kSuperRound);
      b_.Emit(SROUND);
      b_.Push(static_cast<uint32_t>(left));
      b_.Emit(MDAP1);
      b_.Push(1);
      b_.Emit(SHZ1);
      b_.Emit(RTG);
    }
    Zones();
    Hints();
    // Remaining extremes: rounded where they are, x then y.
    for (const auto& [vectors, marks, touched] : {std::tuple{uint16_t{5}, uint16_t{0x0140}, kMarkTouchedX},
                                                  std::tuple{uint16_t{10}, uint16_t{0x0600}, kMarkTouchedY}}) {
      SetVectors(vectors);
      for (int32_t i = 0; i < n; ++i) {
        if ((pts_[i].flags & marks) && !(pts_[i].flags & touched)) {
          b_.Push(static_cast<uint32_t>(i));
          // The rounding bit is clear here, so the point is held where it stands and serves IUP as
          // a fixed point for its neighbours.
          b_.Emit(MDAP0);
          pts_[i].flags |= touched;
        }
      }
    }
    // Comes after all the point moves on both axes, since it spreads them to the untouched points
    // in between.
    b_.Emit(IUP_X);
    b_.Emit(IUP_Y);
    // Works from the final positions, so it has to follow the interpolation.
    SideBearings();
    return ProgramOf(&b_);
  }

 private:
  int32_t Count() const { return static_cast<int32_t>(pts_.size()); }
  bool OnCurve(int32_t i) const { return pts_[i].flags & kMarkOnCurve; }
  static int32_t User(Fixed v) { return EmScaleToUserRounded(v); }

  // Emits an axis change just when one is needed. Bits 0-1 of the state are the freedom vector and
  // bits 2-3 the projection vector, 1 for x and 2 for y, so 5 is both on x and 10 both on y. Bits
  // 0x20 and 0x40 of a request keep the present freedom or projection vector, and 0x10 copies
  // projection to freedom.
  void SetVectors(uint16_t request) {
    uint16_t& st = s_->vectorState;
    if (request == 0x10) {
      b_.Emit(SFVTPV);
      // Multiplying by 5 puts the projection axis in both fields: state 6, freedom y and
      // projection x, becomes 1 * 5 = 5.
      st = static_cast<uint16_t>(((st >> 2) & 3) * 5);
      s_->freedomAngle = s_->projectionAngle;
      return;
    }
    const uint16_t f = request & 0x20 ? (st & 3) : (request & 3);
    const uint16_t p = request & 0x40 ? (st & 0xC) : (request & 0xC);
    if (f == (st & 3) && p == (st & 0xC)) return;
    if (f == (p >> 2)) {
      b_.Emit(f == 1 ? SVTCA_X : SVTCA_Y);
      s_->freedomAngle = s_->projectionAngle = f == 1 ? 0 : 90;
    } else {
      // Never asked for: the two vectors on different axes.
      b_.Emit(f == 1 ? SFVTCA_X : SFVTCA_Y);
      b_.Emit(p == 4 ? SPVTCA_X : SPVTCA_Y);
      s_->freedomAngle = f == 1 ? 0 : 90;
      s_->projectionAngle = p == 4 ? 0 : 90;
    }
    st = static_cast<uint16_t>(f | p);
  }

  // Looks for an on-curve point exactly at coordinate c, on x for mode 1 and on y otherwise. A
  // point with one of the preferred marks wins at once; failing that, the first match is returned,
  // or -1.
  int32_t FindPoint(int32_t c, int mode, int32_t first = 0) const {
    const uint16_t preferred = mode == 1 ? 0x2140 : 0x4600;
    int32_t found = -1;
    for (int32_t i = std::max(first, 0); i < Count(); ++i) {
      if (!OnCurve(i) || (mode == 1 ? pts_[i].x : pts_[i].y) != c) continue;
      if (pts_[i].flags & preferred) return i;
      if (found < 0) found = i;
    }
    return found;
  }

  // Aligns the untouched points within 2 units of c that carry a mark of the mask with the current
  // reference point. The caller must just have made the point at c the reference, or the
  // neighbours go to the wrong place. For c = 700 it takes 698 to 702.
  void AlignNearby(int32_t c, uint16_t mask) {
    const bool x = s_->vectorState & 1;
    const uint16_t touched = x ? kMarkTouchedX : kMarkTouchedY;
    std::vector<int32_t> found;
    const size_t firstPush = b_.PushCount();
    for (int32_t j = 0; j < Count(); ++j) {
      Pt& p = pts_[j];
      if ((p.flags & touched) || !(p.flags & mask)) continue;
      if (std::abs((x ? p.x : p.y) - c) > 2) continue;
      b_.Push(static_cast<uint32_t>(j));
      p.flags |= touched;
      found.push_back(j);
    }
    if (found.empty()) return;
    // A word index would be pushed in the code and land above the loop count, so SLOOP is used
    // just when all indices are bytes.
    const bool small = std::all_of(found.begin(), found.end(), [](int32_t j) { return j < 256; });
    if (found.size() > 2 && small && found.size() < 256) {
      // The count goes ahead of the points so that SLOOP pops it first: points 4, 9 and 12 are
      // popped as 3, 4, 9, 12, and one ALIGNRP takes all three. Up to two points are cheaper with
      // an ALIGNRP each.
      b_.InsertPush(firstPush, static_cast<uint16_t>(found.size()));
      b_.Emit(SLOOP);
      b_.Emit(ALIGNRP);
    } else {
      for (size_t k = 0; k < found.size(); ++k) b_.Emit(ALIGNRP);
    }
  }

  void Anchor(int32_t p, int32_t c, uint16_t touched, uint16_t mask) {
    b_.Push(static_cast<uint32_t>(p));
    // A point already placed just becomes the reference; rounding it again could undo the zone or
    // stem that placed it.
    if (pts_[p].flags & touched) {
      b_.Emit(SRP0);
      return;
    }
    b_.Emit(MDAP1);
    pts_[p].flags |= touched;
    // Just neighbours that share a mark with p are aligned; if p has none of the mask's marks,
    // none are.
    AlignNearby(c, pts_[p].flags & mask);
  }

  // Links p (already the reference) to a control value of the group, or
  // without one when the group is empty.
  void Link(int32_t p, int32_t width, int32_t group, int32_t cvt = -2) {
    // -2 asks for a lookup here. A caller that has done its own passes the result, where -1 still
    // means no control value.
    const int32_t index = cvt == -2 ? CvtNearest(s_, width, group) : cvt;
    if (index >= 0) {
      b_.PushPair(MIRP_LINK, static_cast<uint32_t>(p), static_cast<uint32_t>(index));
    } else {
      b_.Push(static_cast<uint32_t>(p));
      b_.Emit(MDRP_LINK);
    }
  }

  int32_t SnappedWidth(Fixed width, int32_t type) const {
    // Snaps to the font's common width before rounding to units, so nearly equal stems look up the
    // same control value.
    return User(font_ ? FontClusterSnap(font_, width, type) : width);
  }

  void Zones() {
    SetVectors(10);
    Obj zones = font_ ? TagDictGet(font_, tag::yZones) : nullptr;
    const int32_t nz = zones ? BlueZoneCount(zones) : 0;
    for (int32_t i = 0; i < Count(); ++i) {
      if (pts_[i].flags & kMarkTouchedY) continue;
      for (int32_t k = 0; k < nz; ++k) {
        const BlueZoneRecord z = BlueZoneAt(zones, k);
        const int32_t lo = User(z.bottom), hi = User(z.top);
        const int32_t y = pts_[i].y;
        if (y < lo || y > hi) continue;
        int32_t index = -1;
        uint16_t mask = 0;
        // Bit 0 of the kind picks the pairing: set, it takes kMarkTurnYRight points with group 1;
        // clear, kMarkTurnYLeft points with group 0. A point with the other mark falls through
        // with index -1 and the next zone is tried.
        if ((z.kind & 1) && (pts_[i].flags & kMarkTurnYRight)) {
          index = CvtNearest(s_, (lo + hi) / 2, 1);
          mask = kMarkTurnYRight;
        } else if (!(z.kind & 1) && (pts_[i].flags & kMarkTurnYLeft)) {
          index = CvtNearest(s_, (lo + hi) / 2, 0);
          mask = kMarkTurnYLeft;
        }
        if (index < 0) continue;
        b_.PushPair(MIAP1, static_cast<uint32_t>(i), static_cast<uint32_t>(index));
        pts_[i].flags |= kMarkTouchedY;
        AlignNearby(y, mask);
        // The first zone that fits places the point; a later overlapping one must not move it
        // again.
        break;
      }
    }
    int32_t low = -1, high = -1;
    for (int32_t i = 0; i < Count(); ++i) {
      if (!OnCurve(i)) continue;
      if (low < 0 || pts_[i].y < pts_[low].y) low = i;
      if (high < 0 || pts_[i].y > pts_[high].y) high = i;
    }
    // The lowest and highest on-curve points are rounded even when no zone caught them. If both
    // are the same point, the mark set in the first pass stops a second.
    for (int32_t p : {low, high}) {
      if (p < 0 || (pts_[p].flags & kMarkTouchedY)) continue;
      b_.Push(static_cast<uint32_t>(p));
      b_.Emit(MDAP1);
      pts_[p].flags |= kMarkTouchedY;
      AlignNearby(pts_[p].y, 0x0600);
    }
  }

  static bool Skipped(const HintRec& r) { return r.flags & kHintOutputSkip; }

  // The axis of a stem or serif: how its points are found and marked, the
  // points aligned with its edges, its statistics and its CVT group.
  struct Axis {
    int mode;
    uint16_t touched;
    uint16_t mask;
    int32_t type;
    int32_t group;
  };
  // A vertical hint is measured along x. The groups, 2 and 3 for stems and 5 and 6 for serifs,
  // must match those PreProgram rounds.
  static Axis AxisOf(const HintRec& r, bool serif) {
    const bool x = r.flags & kHintVertical;
    const uint16_t touched = x ? kMarkTouchedX : kMarkTouchedY;
    if (serif) return {x ? 1 : 2, touched, uint16_t(x ? 0x0140 : 0x0600), x ? kStatVSerif : kStatHSerif, x ? 5 : 6};
    return {x ? 1 : 2, touched, uint16_t(x ? 0x6140 : 0x6600), x ? kStatVStem : kStatHStem, x ? 2 : 3};
  }

  void Stem(const HintRec& r) {
    const auto [mode, touched, mask, type, group] = AxisOf(r, false);
    int32_t u1 = User(r.e[0]), u2 = User(r.e[1]);
    int32_t p1 = FindPoint(u1, mode), p2 = FindPoint(u2, mode);
    if (p1 < 0 || p2 < 0 || p1 == p2) return;  // an edge on no point, or a stem of no width
    // The reference must be the edge already placed. If a zone has set p2, the edges trade places
    // and p1 is put at the stem's width from it; if both are set, there is nothing left to move.
    if (pts_[p2].flags & touched) {
      std::swap(p1, p2);
      std::swap(u1, u2);
      if (pts_[p2].flags & touched) return;
    }
    Anchor(p1, u1, touched, mask);
    Link(p2, SnappedWidth(AbsDiff(r.e[1], r.e[0]), type), group);
    pts_[p2].flags |= touched;
    AlignNearby(u2, pts_[p2].flags & mask);
  }

  void Serif(const HintRec& r) {
    const auto [mode, touched, mask, type, group] = AxisOf(r, true);
    // Each side links an inner edge to its outer edge: e[0] with e[2], then e[1] with e[3].
    for (const auto& [ea, eb] : {std::pair{r.e[0], r.e[2]}, std::pair{r.e[1], r.e[3]}}) {
      const int32_t a = User(ea), b = User(eb);
      const int32_t pa = FindPoint(a, mode), pb = FindPoint(b, mode);
      // An edge without a point gives up the rest of the serif, while an outer edge already placed
      // skips just its own side.
      if (pa < 0 || pb < 0) return;
      if ((pts_[pb].flags & touched) || pa == pb) continue;
      Anchor(pa, a, touched, mask);
      Link(pb, SnappedWidth(AbsDiff(eb, ea), type), group);
      pts_[pb].flags |= touched;
      AlignNearby(b, pts_[pb].flags & mask);
    }
  }

  // Handles three evenly spaced vertical stems as in an m, so that rounding cannot make the two
  // gaps differ. All the tests come before the first instruction: on false nothing has been
  // emitted, and Hints treats the stems one at a time.
  bool ThreeStems(const std::vector<HintRec>& list) {
    if (list.size() < 3) return false;
    struct S {
      int32_t lo, w;
      Fixed width;
    };
    std::vector<S> s;
    for (const HintRec& r : list) {
      if (Skipped(r)) continue;
      const Fixed lo = std::min(r.e[0], r.e[1]);
      s.push_back({User(lo), User(AbsDiff(r.e[1], r.e[0])), AbsDiff(r.e[1], r.e[0])});
    }
    if (s.size() != 3) return false;
    // Three compare-and-swap steps put the stems in order from left to right.
    if (s[1].lo < s[0].lo) std::swap(s[0], s[1]);
    if (s[2].lo < s[1].lo) std::swap(s[1], s[2]);
    if (s[1].lo < s[0].lo) std::swap(s[0], s[1]);
    if (s[0].w != s[2].w) return false;
    for (const S& k : s) {
      if (k.w <= 0) return false;  // a stem of no width has one point for both edges
    }
    // Compares centres, so the middle stem may have another width. Stems starting at 100, 295 and
    // 500 with widths 40, 50 and 40 have centres 120, 320 and 520, which are even.
    const int32_t c1 = s[0].lo + (s[0].w >> 1), c2 = s[1].lo + (s[1].w >> 1), c3 = s[2].lo + (s[2].w >> 1);
    if (c2 - c1 != c3 - c2) return false;
    int32_t a[3], bb[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = FindPoint(s[k].lo, 1);
      bb[k] = FindPoint(s[k].lo + s[k].w, 1);
      if (a[k] < 0 || bb[k] < 0) return false;
    }
    auto mark = [&](int32_t p, int32_t c) {
      pts_[p].flags |= kMarkTouchedX;
      AlignNearby(c, pts_[p].flags & 0x6140);
    };
    // The middle stem is placed first and the outer ones are measured from it.
    b_.Push(static_cast<uint32_t>(a[1]));
    b_.Emit(MDAP1);
    mark(a[1], s[1].lo);
    Link(bb[1], SnappedWidth(s[1].width, kStatVStem), 2);
    mark(bb[1], s[1].lo + s[1].w);
    // The right stem's far edge is measured from the middle stem's right edge. Further down, the
    // left stem's far edge is measured from the middle's left edge. By the tests above the two
    // distances are the same before rounding, so they round alike.
    b_.Push(static_cast<uint32_t>(bb[2]));
    b_.Emit(MDRP_LINK);
    mark(bb[2], s[2].lo + s[2].w);
    // Looked up once and used for both outer stems, so their widths come out the same.
    const int32_t outer = CvtNearest(s_, SnappedWidth(s[0].width, kStatVStem), 2);
    Link(a[2], 0, 2, outer);
    mark(a[2], s[2].lo);
    // Makes the middle's left edge the reference again, since the links to the right stem have
    // moved the reference away.
    b_.Push(static_cast<uint32_t>(a[1]));
    b_.Emit(SRP0);
    b_.Push(static_cast<uint32_t>(a[0]));
    b_.Emit(MDRP_LINK);
    mark(a[0], s[0].lo);
    Link(bb[0], 0, 2, outer);
    mark(bb[0], s[0].lo + s[0].w);
    return true;
  }

  // Horizontal stems and serifs with both vectors on y, then vertical ones
  // on x (three even vertical stems take their own path).
  void Hints() {
    // Stems come before serifs on each axis, so a serif usually finds its inner edge placed and
    // just has to set its outer one.
    for (const int32_t type : {kHintHStem, kHintHSerif, kHintVStem, kHintVSerif}) {
      const std::vector<HintRec> list = HintRecords(character_, type);
      const bool stems = type == kHintHStem || type == kHintVStem;
      SetVectors(type == kHintHStem || type == kHintHSerif ? 10 : 5);
      if (type == kHintVStem && ThreeStems(list)) continue;
      for (const HintRec& r : list) {
        if (Skipped(r)) continue;
        if (stems) {
          Stem(r);
        } else {
          Serif(r);
        }
      }
    }
  }

  void SideBearings() {
    int32_t leftmost = -1, rightmost = -1;
    int32_t minX = 0x3FFF, maxX = -32768;
    for (int32_t i = 0; i < Count(); ++i) {
      if (!OnCurve(i)) continue;
      if (pts_[i].x < minX) minX = pts_[i].x, leftmost = i;
      if (pts_[i].x > maxX) maxX = pts_[i].x, rightmost = i;
    }
    // With no on-curve point, or one that is both extremes, there are no bearings to balance.
    if (leftmost < 0 || rightmost < 0 || leftmost == rightmost) return;
    // TrueType adds phantom points after the outline: P is the glyph's origin and P + 1 its
    // advance width.
    const auto P = static_cast<uint32_t>(Count());
    SetVectors(5);
    b_.PushPair(MD0, P + 1, static_cast<uint32_t>(rightmost));
    b_.Emit(ROUND00);
    // Pushed in the code, not through Push: the rounded right bearing is already on the stack, and
    // waiting bytes would lie beneath it, out of MD's reach.
    b_.Emit(PUSHW1);
    for (uint32_t v : {static_cast<uint32_t>(leftmost), P}) {
      b_.Emit(static_cast<uint8_t>(v >> 8));
      b_.Emit(static_cast<uint8_t>(v));
    }
    b_.InlineValues(4);
    // Tests whether the right bearing is more than 64 units, one pixel, wider than the left. With
    // 1 pixel on the left and 3 on the right, 192 - 64 = 128 is above 64, so the glyph moves one
    // pixel right and has 2 on each side.
    for (uint8_t op : {MD0, ROUND00, SUB, PUSHB0, uint8_t{64}, GT, IF}) b_.Emit(op);
    // Moves the origin point one pixel, shifts the glyph zone by that movement, then moves the
    // origin back with 0xFFC0, which is -64. The outline is shifted and the origin stays put.
    b_.PushPair(SHPIX, P, 64);
    b_.Push(P);
    b_.Emit(SRP1);
    b_.Push(1);
    b_.Emit(SHZ1);
    b_.PushPair(SHPIX, P, 0xFFC0);
    b_.Emit(EIF);
  }

  TrueTypeState* s_;
  TTProgramBuilder b_;
  Obj character_;
  Obj font_;
  std::vector<Pt> pts_;
};

}  // namespace

Obj InstructGlyph(Obj glyph, Obj character, TrueTypeState* state) {
  if (!(state->options & kTTInstructGlyphs)) return nullptr;
  if (!glyph || !ObjectIsKindOf(glyph, kClass_BasicGlyph)) return nullptr;
  const int16_t contours = GlyphContourCount(glyph);
  if (contours <= 0) return nullptr;
  // A glyph of nine or more contours is instructed just when its hints were edited.
  if (contours >= 9 && !(CharHintState(CharGetHints(character)) & kHintStateEdited)) return nullptr;
  int16_t last = -1;
  if (!Send<sel::GetNdxEndPt_t>(glyph, contours - 1, &last)) return nullptr;
  Obj points = BasicGlyphPoints(glyph);
  // The last contour's end point gives the number of points, but no more are read than the list
  // holds.
  const int32_t n = std::min<int32_t>(static_cast<uint16_t>(last) + 1, GlyphPointsCount(points));
  if (n < 2) return nullptr;
  std::vector<Pt> pts;
  pts.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const GlyphPoint p = GlyphPointsAt(points, i);
    // Touched marks are the generator's own record, so any left in the glyph are cleared;
    // otherwise its points would be passed over as already placed.
    pts.push_back({p.x, p.y, static_cast<uint16_t>(static_cast<uint16_t>(p.flags) & ~(kMarkTouchedX | kMarkTouchedY))});
  }
  state->currentSimple = glyph;
  state->pointCount = static_cast<uint16_t>(n);
  // Each glyph program starts with both vectors on x. SetVectors leaves out changes it thinks are
  // already made, so the state must say so before the generator runs.
  state->vectorState = 5;
  state->freedomAngle = state->projectionAngle = 0;
  GlyphGenerator g(state, character, std::move(pts));
  return g.Run();
}

}  // namespace kip
