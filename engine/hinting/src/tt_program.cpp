// TT_PROGRAM (the instruction buffer with its state shadow), the generated
// font program, the control value table, the pre-program and the stack
// depth of generated programs.
#include <algorithm>
#include <map>

#include "kip/engine/hinting/tt_programs.h"

namespace eng {

namespace {

// Opcodes.
enum : uint8_t {
  // PUSHB0 and PUSHW0 each start a run of eight opcodes for one to eight values. The MDRP and MIRP
  // ranges have no names here; their opcodes are written as numbers or put together from flag
  // bits.
  SVTCA_Y = 0x00, SVTCA_X = 0x01, SRP0 = 0x10, SRP1 = 0x11, SRP2 = 0x12, RTG = 0x18, RTHG = 0x19, ELSE = 0x1B,
  SCVTCI = 0x1D, DUP = 0x20, POP = 0x21, SWAP = 0x23, CINDEX = 0x25, MINDEX = 0x26, LOOPCALL = 0x2A, CALL = 0x2B,
  FDEF = 0x2C, ENDF = 0x2D, MDAP0 = 0x2E, MDAP1 = 0x2F, IUP_Y = 0x30, IUP_X = 0x31, IP = 0x39, MSIRP0 = 0x3A,
  RTDG = 0x3D, MIAP0 = 0x3E, MIAP1 = 0x3F, NPUSHB = 0x40, NPUSHW = 0x41, WCVTP = 0x44, RCVT = 0x45, GC0 = 0x46,
  MD0 = 0x49, MPPEM = 0x4B, LT = 0x50, LTEQ = 0x51, GT = 0x52, GTEQ = 0x53, EQ = 0x54, IF = 0x58, EIF = 0x59,
  DELTAP1 = 0x5D, SDB = 0x5E, SDS = 0x5F, ADD = 0x60, SUB = 0x61, ABS = 0x64, NEG = 0x65, ROUND00 = 0x68,
  ROUND01 = 0x69, ROUND10 = 0x6A, DELTAP2 = 0x71, DELTAP3 = 0x72, DELTAC1 = 0x73, DELTAC2 = 0x74, DELTAC3 = 0x75,
  ROFF = 0x7A, RUTG = 0x7C, RDTG = 0x7D, SCANCTRL = 0x85, ROLL = 0x8A, INSTCTRL = 0x8E, PUSHB0 = 0xB0, PUSHW0 = 0xB8,
};

}  // namespace

// ---------------------------------------------------------------------------
// The buffer

bool TT_PROGRAM::Room(size_t n) {
  // What does not fit is left out whole, but a shorter piece can still go in later. A program with
  // overflowed_ set may therefore lack instructions in its middle, not just at its end.
  if (bytes_.size() + n <= kTtProgramCap) return true;
  overflowed_ = true;
  return false;
}

void TT_PROGRAM::Put(uint8_t b) {
  if (Room(1)) bytes_.push_back(b);
}

// High byte first, and either both bytes or none, so a full buffer never ends in half a word.
void TT_PROGRAM::PutWord(int32_t v) {
  if (!Room(2)) return;
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
  bytes_.push_back(static_cast<uint8_t>(v));
}

// Writes one push of one to eight values; three values take the opcode 0xB2. The last value listed
// ends on top of the stack. An empty or longer list writes nothing, and each value keeps only its
// low eight bits.
void TT_PROGRAM::PushB(std::initializer_list<int32_t> values) {
  const size_t n = std::clamp<size_t>(values.size(), 1, 8);
  if (values.size() == 0 || values.size() > 8 || !Room(1 + n)) return;
  bytes_.push_back(static_cast<uint8_t>(PUSHB0 + n - 1));
  for (int32_t v : values) bytes_.push_back(static_cast<uint8_t>(v));
}

// Like PushB, with each value as a 16-bit word, so negative values survive: -1 is written as FF
// FF.
void TT_PROGRAM::PushW(std::initializer_list<int32_t> values) {
  const size_t n = values.size();
  if (n == 0 || n > 8 || !Room(1 + 2 * n)) return;
  bytes_.push_back(static_cast<uint8_t>(PUSHW0 + n - 1));
  for (int32_t v : values) {
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    bytes_.push_back(static_cast<uint8_t>(v));
  }
}

// The shadow fields spare an instruction when both vectors already lie on the axis. They must
// match what the program has really set by this point, or a needed change would be left out.
void TT_PROGRAM::SetVectors(int axis) {
  if (projection == axis && freedom == axis) return;
  Emit(axis == 0 ? SVTCA_Y : SVTCA_X);
  projection = freedom = axis;
}

void TT_PROGRAM::SetRound(int state) {
  // The table's order defines the state numbers: half grid, grid, double grid, down, up, off.
  // Numbers outside 0..5 are ignored.
  static const uint8_t kOps[] = {RTHG, RTG, RTDG, RDTG, RUTG, ROFF};
  if (state < 0 || state > 5 || state == roundState) return;
  Emit(kOps[state]);
  roundState = state;
}

// Passing -1 marks the reference point as unknown and writes nothing; the next real point is then
// set even if it was the last one used.
void TT_PROGRAM::SetRp0(int32_t point) {
  if (point == -1) {
    rp0 = -1;
    return;
  }
  if (point == rp0) return;
  PushW({point});
  Emit(SRP0);
  rp0 = point;
}

// Interpolates untouched points in both directions, at most once a program while iupDone stands.
void TT_PROGRAM::Iup() {
  if (iupDone) return;
  Emit(IUP_Y);
  Emit(IUP_X);
  iupDone = true;
}

void TT_PROGRAM::Mdap(int32_t point, bool round) {
  PushW({point});
  Emit(round ? MDAP1 : MDAP0);
  // MDAP itself sets the reference point, so the shadow follows without an SRP0. Miap does the
  // same.
  rp0 = point;
}

void TT_PROGRAM::Miap(int32_t cvt, int32_t point, bool round) {
  // The control value index must be on top, so it is pushed after the point.
  PushW({point, cvt});
  Emit(round ? MIAP1 : MIAP0);
  rp0 = point;
}

// The opcode is 0xE0 plus 16 for moving rp0, 8 for the minimum distance and 4 for rounding; all
// three give 0xFC. The shadow rp0 changes only with the first flag, as on the real machine.
void TT_PROGRAM::Mirp(int32_t cvt, int32_t point, bool setRp0, bool round, bool minDistance) {
  PushW({point, cvt});
  Emit(static_cast<uint8_t>(0xE0 + (setRp0 ? 16 : 0) + (minDistance ? 8 : 0) + (round ? 4 : 0)));
  if (setRp0) rp0 = point;
}

void TT_PROGRAM::Mdrp(int32_t reference, int32_t point, bool roundMin) {
  SetRp0(reference);
  PushW({point});
  // Both opcodes include the bit that moves rp0 to the new point, which is why the shadow is set
  // either way.
  Emit(roundMin ? 0xDC : 0xD0);
  rp0 = point;
}

// Null or empty input keeps the present bytes. Input over the cap is cut and flagged, and the cut
// can fall inside an instruction.
void TT_PROGRAM::SetBytes(const uint8_t* bytes, size_t n) {
  if (bytes == nullptr || n == 0) return;
  bytes_.clear();
  if (n > kTtProgramCap) {
    overflowed_ = true;
    n = kTtProgramCap;
  }
  bytes_.assign(bytes, bytes + n);
}

// Moves the present bytes aside and leaves the buffer empty for new code. AppendSaved puts them
// back after that code, whole or not at all, and keeps the copy, so a second call would append it
// again.
void TT_PROGRAM::SaveExisting() {
  saved_.clear();
  if (bytes_.empty()) return;
  saved_.swap(bytes_);
}

void TT_PROGRAM::AppendSaved() {
  if (saved_.empty()) return;
  if (!Room(saved_.size())) return;
  bytes_.insert(bytes_.end(), saved_.begin(), saved_.end());
}

// Collects the values of all pushes into one push at the start, followed by the other instructions
// in their order. This keeps the meaning only for straight code where each push is used up before
// the next one: a push inside IF or FDEF would be run at the start regardless. The answer is true
// also when the program is left as it was.
bool TT_PROGRAM::CompactPushes() {
  std::vector<std::vector<uint16_t>> groups;
  std::vector<uint8_t> instructions;
  size_t total = 0;
  bool words = false;
  for (size_t i = 0; i < bytes_.size();) {
    const uint8_t op = bytes_[i];
    size_t n = 0;
    bool word = false;
    size_t head = 1;
    if (op == NPUSHB || op == NPUSHW) {
      if (i + 1 >= bytes_.size()) return true;  // a count past the end: left as it is
      n = bytes_[i + 1];
      word = op == NPUSHW;
      head = 2;
    } else if (op >= PUSHB0 && op <= PUSHB0 + 7) {
      n = op - PUSHB0 + 1u;
    } else if (op >= PUSHW0 && op <= PUSHW0 + 7) {
      n = op - PUSHW0 + 1u;
      word = true;
    } else {
      instructions.push_back(op);
      ++i;
      continue;
    }
    const size_t size = head + n * (word ? 2 : 1);
    // A push running past the end leaves the program alone. The buffer is replaced only by the
    // swap at the end, so each early return is harmless to it.
    if (i + size > bytes_.size()) return true;
    std::vector<uint16_t> group;
    for (size_t k = 0; k < n; ++k) {
      const size_t at = i + head + k * (word ? 2 : 1);
      const uint16_t v = word ? static_cast<uint16_t>((bytes_[at] << 8) | bytes_[at + 1]) : bytes_[at];
      // One value over 255 puts the whole push in word form. A negative word counts here too, as
      // -1 is held as 65535.
      words = words || v > 255;
      group.push_back(v);
    }
    total += n;
    groups.push_back(std::move(group));
    i += size;
  }
  // The count has to fit in one byte.
  if (total >= 256) return true;
  std::vector<uint8_t> out;
  out.push_back(words ? NPUSHW : NPUSHB);
  out.push_back(static_cast<uint8_t>(total));
  // The first push must end on top, so the groups go out last to first, while values inside a
  // group keep their order. Pushing 5, an instruction, pushing 7 and another instruction becomes a
  // push of 7, 5 and then both instructions.
  for (auto g = groups.rbegin(); g != groups.rend(); ++g)
    for (uint16_t v : *g) {
      if (words) out.push_back(static_cast<uint8_t>(v >> 8));
      out.push_back(static_cast<uint8_t>(v));
    }
  out.insert(out.end(), instructions.begin(), instructions.end());
  // Word form can make the result longer than the input, so the cap is tested again.
  if (out.size() > kTtProgramCap) return true;
  bytes_.swap(out);
  return true;
}

// ---------------------------------------------------------------------------
// The font program

TT_FONT_PROGRAM::TT_FONT_PROGRAM(const uint8_t* bytes, size_t n, uint16_t first) : firstFunction(first) {
  SetBytes(bytes, n);
}

int32_t TT_FONT_PROGRAM::FunctionNumber(int k) const {
  return k >= 0 && k < fLAST_Function ? numbers[k] : -1;
}

void TT_FONT_PROGRAM::Generate() {
  // All numbers are set before the first body is written, because functions 2 and 7 push the
  // number of the function they loop over. Starting at firstFunction leaves lower numbers free for
  // functions already there.
  for (int k = 0; k < fLAST_Function; ++k) numbers[k] = static_cast<uint16_t>(firstFunction + k);
  auto begin = [&](int k) {
    // FindFunctions recognises a definition by this form, one pushed number directly before FDEF.
    PushW({numbers[k]});
    Emit(FDEF);
  };
  auto ops = [&](std::initializer_list<uint8_t> list) {
    for (uint8_t op : list) Emit(op);
  };
  // 0: per-size set-up.
  begin(fSETUP_Function);
  // Below deltaBase pixels per em the glyph programs are switched off.
  Emit(MPPEM);
  PushW({deltaBase});
  ops({LT, IF});
  PushB({1, 1});
  ops({INSTCTRL, EIF});
  PushW({(scanControl & 0xFFFF) | 0x100});
  Emit(SCANCTRL);
  // A cutIn of zero means 68, the same value that ResetState puts back.
  PushW({cutIn == 0 ? 68 : cutIn});
  Emit(SCVTCI);
  // SDS takes the 3 from the top first, then SDB takes deltaBase. ZoneDeltas must be given the
  // same base, or its corrections land on other sizes.
  PushW({deltaBase, 3});
  ops({SDS, SDB, ENDF});
  // 1: round one control value, leave the next index.
  begin(fROUNDCVT_Function);
  // With index i on the stack, the copies serve the read and the write, and the original is left
  // for the addition. So LOOPCALL can run this over neighbouring values.
  ops({DUP, DUP, RCVT, ROUND01, WCVTP});
  PushB({1});
  ops({ADD, ENDF});
  // 2: round a run of control values.
  begin(fROUNDCVTS_Function);
  PushW({numbers[fROUNDCVT_Function]});
  // The caller pushes first index, count and this function's number. LOOPCALL uses the count, and
  // POP removes the index left after the last round.
  ops({LOOPCALL, POP, ENDF});
  // 3: link two points without a stem width.
  begin(fLINK_Function);
  // Puts the lower point on top, then compares how far each point is from the grid. The nearer one
  // is rounded by MDAP; if that is the upper point, the distance is negated. The other point is
  // then placed at the rounded distance.
  ops({DUP, GC0});
  PushB({3});
  ops({CINDEX, GC0, GT, IF, SWAP, EIF, DUP, ROLL, DUP, ROLL, MD0, ABS, ROLL, DUP, GC0, DUP, ROUND00, SUB, ABS});
  PushB({4});
  ops({CINDEX, GC0, DUP, ROUND00, SUB, ABS, GT, IF, SWAP, NEG, ROLL, EIF, MDAP1, DUP});
  PushB({0});
  ops({GTEQ, IF, ROUND01, DUP});
  PushB({0});
  ops({EQ, IF, POP});
  // A distance that rounds to zero becomes 64, one whole pixel, so the two points never fall
  // together. The other branch does the same with -64.
  PushB({64});
  ops({EIF, ELSE, ROUND01, DUP});
  PushB({0});
  ops({EQ, IF, POP});
  PushB({64});
  ops({NEG, EIF, EIF, MSIRP0, ENDF});
  // 4: link two points at a stem width.
  begin(fSTEMLINK_Function);
  // Takes a point, a control value index and a second point on top. As in function 3 the point
  // nearer the grid is rounded first, and 0xFD, a MIRP, then sets the other one at the control
  // value's distance.
  ops({DUP, GC0});
  PushB({4});
  ops({CINDEX, GC0, GT, IF, SWAP, ROLL, EIF, DUP, GC0, DUP, ROUND10, SUB, ABS});
  PushB({4});
  ops({CINDEX, GC0, DUP, ROUND10, SUB, ABS, GT, IF, SWAP, ROLL, EIF, MDAP1, 0xFD, ENDF});
  // 5: minimum pixel widths by size.
  begin(fMINSTEM_Function);
  // Takes a control value index and two sizes, the larger on top. With 20 and 30, sizes below 20
  // write 64 (one pixel), sizes 20 to 29 write 128, and from 30 on the scaled value stays but is
  // raised to at least 192.
  ops({MPPEM, DUP});
  PushB({3});
  ops({MINDEX, LT, IF, LTEQ, IF});
  PushB({128});
  ops({WCVTP, ELSE});
  PushB({64});
  ops({WCVTP, EIF, ELSE, POP, POP, DUP, RCVT});
  PushB({192});
  ops({LT, IF});
  PushB({192});
  ops({WCVTP, ELSE, POP, EIF, EIF, ENDF});
  // 6: round a zone position, its height down.
  begin(fROUNDZONE_Function);
  // Needs the position and height of a zone in neighbouring entries, as AddTopZone and
  // AddBottomZone lay them out. Each call moves the index on by two. RTG restores normal rounding
  // after the height is rounded down.
  ops({DUP, DUP, RCVT, ROUND01, WCVTP});
  PushB({1});
  ops({ADD, DUP, DUP, RCVT, RDTG, ROUND01, RTG, WCVTP});
  PushB({1});
  ops({ADD, ENDF});
  // 7: round a run of zones.
  begin(fROUNDZONES_Function);
  PushW({numbers[fROUNDZONE_Function]});
  ops({LOOPCALL, ENDF});
  // 8: a stem width in whole pixels by size thresholds.
  begin(fSTEMPIXELS_Function);
  // Expects the control value index below six thresholds, the first threshold on top. Below the
  // first the width is 0, from the first on 64.
  ops({MPPEM, DUP});
  PushB({3});
  ops({MINDEX, GTEQ, IF});
  PushB({64});
  Emit(ELSE);
  PushB({0});
  ops({EIF, ROLL, ROLL});
  // Each step takes the next threshold and, once the size reaches it, replaces the width found so
  // far: 128, 192, 256 and 320, or two to five pixels. Both branches leave width, remaining
  // thresholds and size in the same order for the next step.
  for (int step = 0; step < 4; ++step) {
    Emit(DUP);
    PushB({3});
    ops({MINDEX, GTEQ, IF, SWAP, POP});
    if (step == 0) {
      PushB({128});
    } else {
      PushW({128 + 64 * step});
    }
    ops({ROLL, ROLL, ELSE, ROLL, SWAP, EIF});
  }
  // From the sixth threshold on, the control value's own scaled width is kept, but not under 384,
  // which is six pixels.
  Emit(DUP);
  PushW({3});
  ops({MINDEX, GTEQ, IF});
  PushB({3});
  ops({CINDEX, RCVT});
  PushW({384});
  ops({LT, IF, SWAP, POP});
  PushW({384});
  ops({SWAP, POP, ELSE});
  PushB({3});
  ops({CINDEX, RCVT, SWAP, POP, SWAP, POP, EIF, ELSE, POP, EIF, WCVTP, ENDF});
  // 9: copy a control value up to a size.
  begin(fCVTCOPY_Function);
  // The stack holds target index, source index and the largest size, with the size on top. Above
  // that size both indices are dropped and the target keeps its value.
  ops({MPPEM, GTEQ, IF, RCVT, WCVTP, ELSE, POP, POP, EIF, ENDF});
}

// ---------------------------------------------------------------------------
// Control values

TT_CVT::TT_CVT(const uint8_t* bytes, size_t n) {
  if (bytes == nullptr) return;
  // Values are signed words, high byte first. A single byte left at the end is ignored.
  for (size_t i = 0; i + 1 < n; i += 2) values_.push_back(static_cast<int16_t>((bytes[i] << 8) | bytes[i + 1]));
}

int32_t TT_CVT::Append(int32_t v) {
  values_.push_back(static_cast<int16_t>(v));
  return static_cast<int32_t>(values_.size() - 1);
}

// Stem i may come in any order; gaps hold -1. RoundStems treats the first values of the run as
// horizontal and the rest as vertical, so all horizontal stems must be added before the vertical
// ones with nothing in between. Adding the same i again appends another value and points i to it.
void TT_CVT::AddHStem(int32_t i, int32_t width) {
  if (i < 0) return;
  if (firstStem == -1) firstStem = static_cast<int32_t>(values_.size());
  if (hStems_.size() <= static_cast<size_t>(i)) hStems_.resize(static_cast<size_t>(i) + 1, -1);
  hStems_[static_cast<size_t>(i)] = Append(width);
  ++stemCount;
}

void TT_CVT::AddVStem(int32_t i, int32_t width) {
  if (i < 0) return;
  if (firstStem == -1) firstStem = static_cast<int32_t>(values_.size());
  if (vStems_.size() <= static_cast<size_t>(i)) vStems_.resize(static_cast<size_t>(i) + 1, -1);
  vStems_[static_cast<size_t>(i)] = Append(width);
  ++stemCount;
}

// Answers the index of the position; the height is always the next entry, which function 6 relies
// on. Top and bottom zones share firstZone and zoneCount, so they must form one unbroken run for
// RoundZones.
int32_t TT_CVT::AddTopZone(int32_t i, int32_t position, int32_t height) {
  if (i < 0) return -1;
  if (firstZone == -1) firstZone = static_cast<int32_t>(values_.size());
  const int32_t p = Append(position);
  const int32_t h = Append(height);
  if (topZones_.size() <= static_cast<size_t>(i)) topZones_.resize(static_cast<size_t>(i) + 1, {-1, -1});
  topZones_[static_cast<size_t>(i)] = {p, h};
  ++zoneCount;
  return p;
}

int32_t TT_CVT::AddBottomZone(int32_t i, int32_t position, int32_t height) {
  if (i < 0) return -1;
  if (firstZone == -1) firstZone = static_cast<int32_t>(values_.size());
  const int32_t p = Append(position);
  const int32_t h = Append(height);
  if (bottomZones_.size() <= static_cast<size_t>(i)) bottomZones_.resize(static_cast<size_t>(i) + 1, {-1, -1});
  bottomZones_[static_cast<size_t>(i)] = {p, h};
  ++zoneCount;
  return p;
}

// The first call appends the value and later calls overwrite that entry. A first call between two
// zones or two stems would put the entry inside a run that the pre-program rounds as a whole.
void TT_CVT::SetZoneCutoff(int32_t v) {
  if (cutoffIndex_ < 0) {
    cutoffIndex_ = Append(v);
  } else {
    values_[static_cast<size_t>(cutoffIndex_)] = static_cast<int16_t>(v);
  }
}

int32_t TT_CVT::Lookup(const std::vector<int32_t>& list, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < list.size() ? list[static_cast<size_t>(i)] : -1;
}

int32_t TT_CVT::HStemIndex(int32_t i) const { return Lookup(hStems_, i); }
int32_t TT_CVT::VStemIndex(int32_t i) const { return Lookup(vStems_, i); }

int32_t TT_CVT::TopZoneIndex(int32_t i) const {
  return i >= 0 && static_cast<size_t>(i) < topZones_.size() ? topZones_[static_cast<size_t>(i)].first : -1;
}

int32_t TT_CVT::BottomZoneIndex(int32_t i) const {
  return i >= 0 && static_cast<size_t>(i) < bottomZones_.size() ? bottomZones_[static_cast<size_t>(i)].first : -1;
}

// Writes the table in the byte order that the constructor reads.
std::vector<uint8_t> TT_CVT::CopyBytes() const {
  std::vector<uint8_t> out;
  out.reserve(values_.size() * 2);
  for (int16_t v : values_) {
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

// ---------------------------------------------------------------------------
// The pre-program

TT_PRE_PROGRAM::TT_PRE_PROGRAM(const uint8_t* bytes, size_t n, const TT_FONT_PROGRAM* fpgm) : fpgm_(fpgm) {
  SetBytes(bytes, n);
}

// The set-up call comes first, as it sets the cut-in and delta state for what follows. With first
// 10, count 5 and nH 3, values 10 to 12 are rounded along y and 13 to 14 along x. fpgm_ must be
// set and generated, since the function numbers come from it.
void TT_PRE_PROGRAM::RoundStems(int32_t first, int32_t count, int32_t nH) {
  PushW({fpgm_->FunctionNumber(fSETUP_Function)});
  Emit(CALL);
  if (nH > 0) {
    Emit(SVTCA_Y);
    PushW({first, nH, fpgm_->FunctionNumber(fROUNDCVTS_Function)});
    Emit(CALL);
  }
  if (nH < count) {
    Emit(SVTCA_X);
    PushW({first + nH, count - nH, fpgm_->FunctionNumber(fROUNDCVTS_Function)});
    Emit(CALL);
  }
}

void TT_PRE_PROGRAM::AddStemThresholds(bool vertical, int32_t cvt, const int32_t t[6]) {
  // A row with no control value, or with a zero second or third threshold, gets no call.
  if (cvt < 0 || t[1] == 0 || t[2] == 0) return;
  Threshold r;
  r.cvt = cvt;
  std::copy(t, t + 6, r.t);
  (vertical ? vertical_ : horizontal_).push_back(r);
}

void TT_PRE_PROGRAM::StemPixelCalls() {
  auto calls = [&](const std::vector<Threshold>& list) {
    for (const Threshold& r : list) {
      // The thresholds go in backwards so that t[0] ends just under the function number, where
      // function 8 looks first. Eight values are the most that one PushW takes.
      PushW({r.cvt, r.t[5], r.t[4], r.t[3], r.t[2], r.t[1], r.t[0], fpgm_->FunctionNumber(fSTEMPIXELS_Function)});
      Emit(CALL);
    }
  };
  if (!vertical_.empty()) {
    Emit(SVTCA_X);
    calls(vertical_);
  }
  if (!horizontal_.empty()) {
    Emit(SVTCA_Y);
    calls(horizontal_);
  }
}

// Rows grow as needed, and setting a row again keeps its deltas. AddZoneDelta ignores rows not yet
// made, so this comes first.
void TT_PRE_PROGRAM::SetZone(int32_t row, int32_t position, int32_t height, int32_t positionIndex) {
  if (row < 0) return;
  if (rows_.size() <= static_cast<size_t>(row)) rows_.resize(static_cast<size_t>(row) + 1);
  ZoneRow& r = rows_[static_cast<size_t>(row)];
  r.position = position;
  r.height = height;
  r.positionIndex = positionIndex;
}

void TT_PRE_PROGRAM::AddZoneDelta(int32_t row, int32_t ppem, int32_t step) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  rows_[static_cast<size_t>(row)].deltas.emplace_back(ppem, step);
}

void TT_PRE_PROGRAM::RoundZones(int32_t first, int32_t count, int32_t cutoffIndex) {
  if (count <= 0) return;
  Emit(SVTCA_Y);
  // The count is of zones, not of table entries, because each round of the loop covers two
  // entries.
  PushW({first, count, fpgm_->FunctionNumber(fROUNDZONES_Function)});
  Emit(CALL);
  if (cutoffIndex >= 0) {
    // The cutoff value is rounded down, and RTG then restores rounding to the grid.
    PushW({cutoffIndex});
    for (uint8_t op : {DUP, RCVT, RDTG, ROUND01, RTG, WCVTP}) Emit(op);
  }
}

// This belongs after RoundZones; corrections written earlier would be rounded away with the
// positions. The base b must be the one the set-up function gave to SDB.
void TT_PRE_PROGRAM::ZoneDeltas(int32_t b) {
  for (const ZoneRow& r : rows_) {
    if (r.positionIndex < 0) continue;
    for (const auto& [ppem, step] : r.deltas) {
      const int32_t code = TtDeltaStepCode(step);
      // Sizes outside the three windows and steps no DELTAC can make are
      // left out (the build reports them).
      if (code < 0 || ppem < b || ppem > b + 47 || ppem < 1 || ppem > 255) continue;
      // The argument holds the size offset in its high four bits and the step code in the low
      // four. With b 9, size 12 and step 1 it is 3 * 16 + 8 = 56. Size 30 is 21 above the base, so
      // it uses offset 5 with DELTAC2.
      PushW({((ppem - b) & 15) * 16 + code, r.positionIndex, 1});
      Emit(ppem <= b + 15 ? DELTAC1 : ppem <= b + 31 ? DELTAC2 : DELTAC3);
    }
  }
}

void TT_PRE_PROGRAM::MaxPpemControl() {
  // Zero means no upper limit. Otherwise glyph programs are switched off at sizes above maxPpem,
  // with maxPpem itself still hinted.
  if (maxPpem == 0) return;
  Emit(MPPEM);
  PushW({maxPpem});
  Emit(GT);
  Emit(IF);
  PushB({1});
  Emit(ELSE);
  PushB({0});
  Emit(EIF);
  PushB({1});
  Emit(INSTCTRL);
}

void TT_PRE_PROGRAM::ResetState() {
  PushB({9});
  Emit(SDB);
  PushB({3});
  Emit(SDS);
  PushB({68});
  Emit(SCVTCI);
  PushB({0});
  Emit(SCANCTRL);
  // The value 0 lies under the selector 1, which switches glyph programs on again.
  PushB({0, 1});
  Emit(INSTCTRL);
}

// Steps -8..-1 become 0..7 and 1..8 become 8..15. Zero has no code, since a delta cannot express
// "no move", and it gives -1 like steps out of range.
int32_t TtDeltaStepCode(int32_t step) {
  if (step >= -8 && step <= -1) return step + 8;
  if (step >= 1 && step <= 8) return step + 7;
  return -1;
}

// ---------------------------------------------------------------------------
// Stack depth

namespace {

struct Effect {
  int32_t peak = 0;  // relative to the depth at the call
  int32_t net = 0;
  // Stays false unless the whole run could be followed; peak and net mean nothing until it is
  // true.
  bool known = false;
};

// Lies outside the 16-bit range, so no pushed number can be mistaken for it.
constexpr int32_t kUnknown = -0x7FFFFFFF;
constexpr int32_t kBase = 64;  // arguments a function body may take from its caller

// Follows a program without running it, keeping pushed numbers where it can, because the function
// of a CALL, the count of a LOOPCALL and the pairs of a DELTA must be read from the stack. Results
// of calculations become kUnknown.
struct Analyser {
  const std::map<int32_t, std::pair<size_t, size_t>>* functions = nullptr;  // number -> [start, end)
  const std::vector<uint8_t>* fpgm = nullptr;
  std::map<int32_t, Effect> cache;
  int depth = 0;

  // Runs bytes [from, to) on a stack of base unknowns; answers the effect.
  Effect Run(const std::vector<uint8_t>& code, size_t from, size_t to, int32_t base) {
    Effect e;
    // The cache is filled only after a body has been followed, so this limit is what ends a
    // function that calls itself. Each return has to lower depth again.
    if (++depth > 16) {
      --depth;
      return e;
    }
    // A function body starts on 64 unknown entries so that it can take arguments it did not push.
    // The main program starts on none, and taking from an empty stack then makes the result
    // unknown.
    std::vector<int32_t> stack(static_cast<size_t>(base), kUnknown);
    int32_t peak = base;
    struct Branch {
      std::vector<int32_t> atIf;
      std::vector<int32_t> thenEnd;
      bool hasElse = false;
    };
    std::vector<Branch> branches;
    auto pop = [&](size_t n) {
      if (stack.size() < n) return false;
      stack.resize(stack.size() - n);
      return true;
    };
    auto push = [&](int32_t v) {
      stack.push_back(v);
      peak = std::max<int32_t>(peak, static_cast<int32_t>(stack.size()));
    };
    bool ok = true;
    for (size_t i = from; i < to && ok;) {
      const uint8_t op = code[i];
      size_t n = 0;
      bool word = false;
      size_t head = 1;
      if (op == NPUSHB || op == NPUSHW || (op >= PUSHB0 && op <= PUSHW0 + 7)) {
        if (op == NPUSHB || op == NPUSHW) {
          if (i + 1 >= to) return --depth, e;
          n = code[i + 1];
          word = op == NPUSHW;
          head = 2;
        } else {
          word = op >= PUSHW0;
          // The low three bits hold the count less one: 0xB2 pushes three bytes.
          n = (op & 7) + 1u;
        }
        if (i + head + n * (word ? 2 : 1) > to) return --depth, e;
        for (size_t k = 0; k < n; ++k) {
          const size_t at = i + head + k * (word ? 2 : 1);
          // Words are signed and bytes are not, as on the real machine.
          push(word ? static_cast<int16_t>((code[at] << 8) | code[at + 1]) : code[at]);
        }
        i += head + n * (word ? 2 : 1);
        continue;
      }
      ++i;
      auto popPush = [&](size_t p, size_t q) {
        if (!pop(p)) return false;
        for (size_t k = 0; k < q; ++k) push(kUnknown);
        return true;
      };
      switch (op) {
        case SVTCA_Y: case SVTCA_X: case RTG: case RTHG: case RTDG: case RDTG: case RUTG: case ROFF:
        case IUP_Y: case IUP_X:
          break;
        case SRP0: case SRP1: case SRP2: case SCVTCI: case POP: case MDAP0: case MDAP1: case IP: case SCANCTRL:
        case SDS: case SDB:
          ok = pop(1);
          break;
        case MIAP0: case MIAP1: case MSIRP0: case WCVTP: case INSTCTRL:
          ok = pop(2);
          break;
        case DUP:
          ok = !stack.empty();
          // The copy keeps a known number, so a function number or count stays readable after DUP.
          if (ok) push(stack.back());
          break;
        case SWAP:
          ok = stack.size() >= 2;
          if (ok) std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
          break;
        case CINDEX: case RCVT: case GC0: case ABS: case NEG: case ROUND00: case ROUND01: case ROUND10:
          ok = popPush(1, 1);
          break;
        case MINDEX:
          ok = popPush(2, 1);
          break;
        case ROLL:
          ok = popPush(3, 3);
          break;
        case MD0: case LT: case LTEQ: case GT: case GTEQ: case EQ: case ADD: case SUB:
          ok = popPush(2, 1);
          break;
        case MPPEM:
          push(kUnknown);
          break;
        case FDEF:
          // A definition runs nothing where it stands.
          ok = pop(1);
          while (i < to && code[i] != ENDF) ++i;
          if (i >= to) ok = false;
          ++i;
          break;
        case IF:
          ok = pop(1);
          // Keeps the stack as it was at the IF, so that the ELSE part starts from the same state
          // as the first part.
          branches.push_back({stack, {}, false});
          break;
        case ELSE:
          if (branches.empty()) ok = false;
          else {
            branches.back().thenEnd = stack;
            branches.back().hasElse = true;
            stack = branches.back().atIf;
          }
          break;
        case EIF:
          if (branches.empty()) ok = false;
          else {
            // After both parts the deeper stack goes on, so the depth is not put too low when they
            // differ. Without an ELSE the stack of the IF part goes on.
            if (branches.back().hasElse && branches.back().thenEnd.size() > stack.size()) stack = branches.back().thenEnd;
            branches.pop_back();
          }
          break;
        case CALL: case LOOPCALL: {
          if (stack.empty()) { ok = false; break; }
          // An unknown number is not found among the functions, so the call makes the whole result
          // unknown.
          const int32_t fn = stack.back();
          stack.pop_back();
          int32_t count = 1;
          if (op == LOOPCALL) {
            if (stack.empty()) { ok = false; break; }
            // An unknown loop count is taken as one round, and a known one is limited to 1024 to
            // bound the work.
            count = stack.back() == kUnknown ? 1 : std::clamp(stack.back(), 0, 1024);
            stack.pop_back();
          }
          const Effect f = Function(fn);
          if (!f.known) { ok = false; break; }
          for (int32_t c = 0; c < count && ok; ++c) {
            // The function's peak counts from the depth left once the function number and the loop
            // count are gone.
            peak = std::max<int32_t>(peak, static_cast<int32_t>(stack.size()) + f.peak);
            if (f.net < 0) ok = pop(static_cast<size_t>(-f.net));
            for (int32_t k = 0; k < f.net; ++k) push(kUnknown);
          }
          break;
        }
        case DELTAP1: case DELTAP2: case DELTAP3: case DELTAC1: case DELTAC2: case DELTAC3: {
          if (stack.empty() || stack.back() == kUnknown || stack.back() < 0) { ok = false; break; }
          const size_t pairs = static_cast<size_t>(stack.back());
          // Removes the count itself and two entries for each pair.
          ok = pop(1 + 2 * pairs);
          break;
        }
        default:
          if (op >= 0xC0 && op <= 0xDF) ok = pop(1);        // MDRP
          else if (op >= 0xE0) ok = pop(2);                 // MIRP
          else ok = false;
          break;
      }
    }
    --depth;
    // An IF still open at the end makes the result unknown, just like a failed step.
    if (!ok || !branches.empty()) return e;
    e.known = true;
    // The base is taken off, so a body that only does DUP and POP has peak 1 and net 0 whatever
    // its caller holds.
    e.peak = peak - base;
    e.net = static_cast<int32_t>(stack.size()) - base;
    return e;
  }

  // Each function is followed once and its effect reused for all calls. Unknown effects are kept
  // too, including those for numbers with no definition.
  Effect Function(int32_t number) {
    auto c = cache.find(number);
    if (c != cache.end()) return c->second;
    Effect e;
    if (functions != nullptr) {
      auto f = functions->find(number);
      if (f != functions->end()) e = Run(*fpgm, f->second.first, f->second.second, kBase);
    }
    cache[number] = e;
    return e;
  }
};

// The FDEFs of a font program: PUSHW[0] n (or PUSHB[0] n), FDEF ... ENDF.
std::map<int32_t, std::pair<size_t, size_t>> FindFunctions(const std::vector<uint8_t>& fpgm) {
  std::map<int32_t, std::pair<size_t, size_t>> out;
  for (size_t i = 0; i + 1 < fpgm.size(); ++i) {
    int32_t number = -1;
    size_t body = 0;
    if (fpgm[i] == PUSHW0 && i + 3 < fpgm.size() && fpgm[i + 3] == FDEF) {
      number = (fpgm[i + 1] << 8) | fpgm[i + 2];
      body = i + 4;
    } else if (fpgm[i] == PUSHB0 && i + 2 < fpgm.size() && fpgm[i + 2] == FDEF) {
      number = fpgm[i + 1];
      body = i + 3;
    } else {
      continue;
    }
    size_t end = body;
    while (end < fpgm.size() && fpgm[end] != ENDF) ++end;
    // A definition without an end stops the search; those found before it stay usable.
    if (end >= fpgm.size()) break;
    // The range leaves out ENDF, and a number defined twice keeps its last body.
    out[number] = {body, end};
    i = end;
  }
  return out;
}

}  // namespace

// Gives the greatest number of entries on the stack at one time, or -1 if the program cannot be
// followed. Pushing two bytes, ADD and POP gives 2. Without a font program a CALL makes the answer
// -1.
int32_t TtProgramStackDepth(const std::vector<uint8_t>& program, const std::vector<uint8_t>* fontProgram) {
  std::map<int32_t, std::pair<size_t, size_t>> functions;
  if (fontProgram != nullptr) functions = FindFunctions(*fontProgram);
  Analyser a;
  a.functions = &functions;
  a.fpgm = fontProgram;
  const Effect e = a.Run(program, 0, program.size(), 0);
  return e.known ? e.peak : -1;
}

}  // namespace eng
