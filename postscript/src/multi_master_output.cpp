// Multiple-master output: the font program fragments and the blended
// charstrings.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kip/model/char_edit.h"
#include "kip/model/clusters.h"
#include "kip/model/master_check.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/postscript/font_write.h"
#include "kip/postscript/multi_master.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/list.h"
#include "kip/runtime/output_scale.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream_text.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

// The masters' stems of a direction (d -1 the dominant one, else entry d
// of the snap list; internal units) into out, a master without one taking
// the mean of the others'; false when no master has one.
bool MMMasterStems(const std::vector<Obj>& masters, int count, bool horizontal, int d, float* out);

namespace {

// Formats one number, and turns a comma into a point because snprintf follows the C locale's
// decimal separator, which PostScript would not read as part of a number. The format strings
// passed in must therefore hold no comma of their own.
std::string Fmt(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  for (char* p = text; *p; ++p)
    if (*p == ',') *p = '.';
  return text;
}
std::string Int(long v) { return std::to_string(v); }
// A whole number as an integer, any other with three decimals: Ghostscript
// takes the design positions and maps and the masters' private values only
// as integers where they are whole.
std::string Num3(double v) {
  const double r = std::round(v);
  return std::fabs(v - r) < 1e-9 ? Int(static_cast<long>(r)) : Fmt("%.3f", v);
}
// A master's private value in output units, rounded.
std::string Whole(double v) { return Int(std::lround(v)); }
// A value in internal units scaled to the output.
double Scaled(double v) { return ScaleDoubleToOutput(v); }

// The gate each writer passes first: when mm is not active, s stays null and the object tests
// false, so the writer returns without output. It borrows the setup and holds the list of master
// fonts for one call.
struct Active {
  MMSetup* s = nullptr;
  std::vector<Obj> masters;
  int M = 0, A = 0;
  explicit Active(Obj mm) {
    if (!MMIsActive(mm)) return;
    s = MMGetSetup(mm);
    masters = MMGetMasters(mm);
    // The smaller count wins, so that a loop up to M can index both the setup's master entries and
    // the master fonts.
    M = std::min<int>(s->masterCount, static_cast<int>(masters.size()));
    A = s->axisCount;
  }
  // M > 0 is part of the test because writers go on to use master 0 without checking.
  explicit operator bool() const { return s && M > 0; }
};

// Any mode other than CRLF or LF falls back to a lone carriage return.
std::string LineEnd() {
  const int16_t mode = MStreamGetLineEnd();
  return mode == kLineEndCRLF ? "\r\n" : mode == kLineEndLF ? "\n" : "\r";
}

}  // namespace

// ---------------------------------------------------------------------------
// Fragments

std::string MMWriteDesignPositions(Obj mm) {
  // One bracket per master with a coordinate per axis: two masters at 0 and 1 on a single axis
  // give "[0 ][1 ]".
  Active a(mm);
  if (!a) return {};
  std::string t;
  for (int m = 0; m < a.M; ++m) {
    t += "[";
    for (int x = 0; x < a.A; ++x) t += Num3(a.s->masters[m].position[x]) + " ";
    t += "]";
  }
  return t;
}

std::string MMWriteDesignMap(Obj mm) {
  // One bracket per axis, holding pairs of design value and normalized value: a plain axis from
  // 200 to 800 gives "[[200 0][800 1]]".
  Active a(mm);
  if (!a) return {};
  std::string t;
  for (int x = 0; x < a.A; ++x) {
    t += "[";
    for (int i = 0; i < a.s->axes[x].mapCount; ++i)
      t += "[" + Int(a.s->axes[x].map[i].design) + " " + Num3(a.s->axes[x].map[i].norm) + "]";
    t += "]";
  }
  return t;
}

std::string MMWriteAxisTypes(Obj mm) {
  Active a(mm);
  if (!a) return {};
  std::string t;
  for (int x = 0; x < a.A; ++x) t += "/" + CleanPSName(a.s->axes[x].label) + " ";
  return t;
}

std::string MMWriteBlendFontBBox(Obj mm) {
  Active a(mm);
  if (!a) return {};
  std::vector<FixRect> boxes(static_cast<size_t>(a.M));
  for (int m = 0; m < a.M; ++m) FontGetBBox(a.masters[m], &boxes[m]);
  std::string t = "{";
  // The box is written edge by edge, not master by master: each brace group collects the same edge
  // of every master, in the order left, bottom, right, top. Left edges of -10 and -20 in output
  // units start the text with "{-10 -20 }".
  const auto edge = [&](Fixed FixRect::*e) {
    for (const FixRect& b : boxes) t += Int(FixToOutputUnits(b.*e)) + " ";
  };
  edge(&FixRect::left);
  t += "}{";
  edge(&FixRect::bottom);
  t += "}{";
  edge(&FixRect::right);
  t += "}{";
  edge(&FixRect::top);
  return t + "}";
}

std::string MMWriteWeightVector(Obj mm) {
  Active a(mm);
  if (!a) return {};
  std::string t;
  for (int m = 0; m < a.M; ++m) t += Fmt("%.3f ", a.s->primaries[0].weights[m]);
  return t;
}

// Builds the body that blends one value. It expects master 0's value at the bottom and the
// differences above it, master 1's on top. Weights .5 .3 .2 give "0.300 mul exch 0.200 mul add
// add"; with 100, 10, 20 on the stack that is 6 + 2 + 100 = 108. Weight 0 is not written: with
// weights that sum to 1, adding weighted differences to master 0's value already accounts for it.
std::string MMWriteBlendProc(Obj mm) {
  Active a(mm);
  if (!a) return {};
  const float* w = a.s->primaries[0].weights;
  std::string t = Fmt("%.3f mul ", a.M > 1 ? w[1] : 0.0);
  for (int m = 2; m < a.M; ++m) t += "exch " + Fmt("%.3f", w[m]) + " mul add ";
  return t + "add";
}

std::string MMWriteMasterZones(Obj mm, int kind) {
  Active a(mm);
  if (!a) return {};
  // The count comes from the setup and not from the masters, so every bracket has one number per
  // master and the number of brackets matches MMWriteBlendedZones for the same kind.
  const int n = kind == 0 ? a.s->blueCount : a.s->otherBlueCount;
  std::string t;
  for (int k = 0; k < n; ++k) {
    t += LineEnd() + "[";
    for (int m = 0; m < a.M; ++m) t += Whole(Scaled(MMMasterZoneEdge(a.masters[m], k, kind))) + " ";
    t += "]";
  }
  return t;
}

std::string MMWriteForceBold(Obj mm) {
  Active a(mm);
  if (!a) return {};
  std::string t;
  for (int m = 0; m < a.M; ++m) {
    // The search is case-sensitive and matches inside words: "SemiBold" counts as bold, "bold"
    // does not, and a master without a style name gives false.
    const char* style = TagDictGetCStr(a.masters[m], tag::StyleName);
    t += style && std::strstr(style, "Bold") ? "true " : "false ";
  }
  return t;
}

// Empty when no master has stems of the direction: the entries are left
// out then (see MMHasStems).
std::string MMWriteStdStem(Obj mm, bool horizontal, bool perMaster) {
  Active a(mm);
  if (!a) return {};
  // The blended form is a bare number with three decimals, left empty when the setup has no
  // positive width. The per-master form is a bracket of whole numbers.
  if (!perMaster) {
    const float v = horizontal ? a.s->stdHW : a.s->stdVW;
    return v > 0 ? Fmt("%.3f", Scaled(v)) : std::string();
  }
  float stems[kMMMaxSetupMasters] = {};
  if (!MMMasterStems(a.masters, a.M, horizontal, -1, stems)) return {};
  std::string t = "[";
  for (int m = 0; m < a.M; ++m) t += (m ? " " : "") + Whole(Scaled(stems[m]));
  return t + "]";
}

std::string MMWriteStemSnap(Obj mm, bool horizontal, bool perMaster) {
  Active a(mm);
  if (!a) return {};
  std::string t;
  if (perMaster) {
    // As many widths as the blended list has.
    float stems[kMMMaxSetupMasters] = {};
    // Stops at the first snap entry that no master has, so a second bracket appears only after a
    // first.
    for (int d = 0; d < 2 && MMMasterStems(a.masters, a.M, horizontal, d, stems); ++d) {
      t += "[";
      for (int m = 0; m < a.M; ++m) t += Whole(Scaled(stems[m])) + " ";
      t += "]";
    }
    return t;
  }
  const float* v = horizontal ? a.s->stemSnapH : a.s->stemSnapV;
  // A missing first width ends the list, whatever the second holds.
  if (v[0] <= 0) return {};
  t = Fmt("%.3f ", Scaled(v[0]));
  if (v[1] > 0) t += Fmt("%.3f ", Scaled(v[1]));
  return t;
}

bool MMHasStems(Obj mm, bool horizontal) {
  Active a(mm);
  if (!a) return false;
  float stems[kMMMaxSetupMasters] = {};
  // The dominant stem or the first snap entry is enough, as either one gives MMWriteStdStem or
  // MMWriteStemSnap something to write per master.
  return MMMasterStems(a.masters, a.M, horizontal, -1, stems) || MMMasterStems(a.masters, a.M, horizontal, 0, stems);
}

std::string MMWriteNormalizeProc(Obj mm) {
  Active a(mm);
  if (!a) return {};
  // Indexed by the number of axes less one, which limits this to four axes. Each string lifts the
  // lowest coordinate to the top of the stack. Once every axis has had its turn, all coordinates
  // are normalized and back in their original order.
  static const char* const kBring[4] = {"", "exch ", "3 2 roll ", "4 3 roll "};
  std::string t;
  for (int x = 0; x < a.A; ++x) {
    const MMAxis& axis = a.s->axes[x];
    t += kBring[a.A - 1];
    // With only the end points 0 and 1 the map is a straight line: an axis from 200 to 800 gives
    // "200 sub 600 div", which takes 500 to 0.5.
    const bool linear = axis.mapCount == 2 && axis.map[0].norm == 0 && axis.map[1].norm == 1;
    if (linear) {
      t += Int(axis.designMin) + " sub " + Int(axis.designMax - axis.designMin) + " div\n";
      continue;
    }
    // The map applied piece by piece (the end pieces extended), as the
    // design map says.
    std::string body;
    // Runs from the last piece down, so that the lowest boundary ends up as the outermost test.
    // Points (200, 0), (400, 0.7), (800, 1) give "dup 400 le {200 sub 0.003500 mul 0.000000
    // add}{400 sub 0.000750 mul 0.700000 add}ifelse"; 300 takes the first branch and becomes 0.35.
    // Neighbouring points need different design values, since their distance is the divisor. A map
    // of fewer than two points leaves the body empty and the coordinate unchanged.
    for (int i = axis.mapCount - 2; i >= 0; --i) {
      const MMMapPoint p = axis.map[i], q = axis.map[i + 1];
      const std::string piece = Int(p.design) + " sub " + Fmt("%.6f", (q.norm - p.norm) / double(q.design - p.design)) +
                                " mul " + Fmt("%.6f", p.norm) + " add";
      if (i == axis.mapCount - 2) {
        body = piece;
      } else {
        body = "dup " + Int(q.design) + " le {" + piece + "}{" + body + "}ifelse";
      }
    }
    t += body + "\n";
  }
  return t;
}

// Turns normalized coordinates into the weight vector for masters at the corners of the design
// space: bit x of a master's number says at which end of axis x it sits. Its weight is the product
// of the coordinate for a set bit and 1 minus the coordinate for a clear one. Coordinates 0.25 and
// 0.5 give master 1 a weight of 0.25 * 0.5 = 0.125, master 2 0.375 and master 3 0.125, which
// leaves 0.375 for master 0.
std::string MMWriteConvertProc(Obj mm) {
  Active a(mm);
  if (!a) return {};
  const int n = a.A, M = a.M;
  // P and Q use a fixed stack depth although x changes: each factor pushed moves the coordinates
  // one deeper, so the same index reaches the next axis. P's index is one larger because the 1
  // already lies on top.
  const std::string P = "1 " + Int(n) + " index sub ";
  const std::string Q = Int(n - 1) + " index ";
  std::string R;
  for (int i = 0; i < n - 1; ++i) R += "mul ";
  // Rolls the finished weight beneath the coordinates, so they are on top again for the next
  // master and the weights gather below in master order.
  const std::string S = Int(n + 1) + " 1 roll\n";
  std::string t;
  // With one axis, the weight of master 1 is the coordinate itself, so a copy is enough.
  if (n == 1) {
    t += "0 index exch\n";
  } else {
    for (int v = 1; v < M; ++v) {
      for (int x = 0; x < n; ++x) t += (v >> x) & 1 ? Q : P;
      t += R + S;
    }
  }
  for (int i = 0; i < n; ++i) t += "pop ";
  // Sums the weights of masters 1 and up, takes the sum from 1 to get master 0's weight, and rolls
  // that to the bottom so the vector starts with it.
  t += "\n0 1 1 " + Int(M - 1) + " {index add} for 1 exch sub " + Int(M) + " 1 roll\n";
  return t;
}

std::string MMWriteBlueScale(Obj mm) {
  Active a(mm);
  if (!a) return {};
  const double height = Scaled(a.s->zoneHeight);
  // A zone height of 19 output units gives 1 / 20 = 0.05. Without a positive height, the Type 1
  // default is written.
  return height > 0 ? Fmt("%.9f", 1.0 / (height + 1.0)) : std::string("0.039625");
}

std::string MMWriteMasterBlueScales(Obj mm) {
  Active a(mm);
  if (!a) return {};
  std::string t;
  for (int m = 0; m < a.M; ++m) {
    // Uses each master's own stored value here, where MMWriteBlueScale uses the setup's zone
    // height; the formula and the fallback are the same.
    const double height = ScaleToOutputReal(TagDictGetMReal(a.masters[m], tag::BlueScale));
    t += height > 0 ? Fmt("%.9g ", 1.0 / (height + 1.0)) : std::string("0.039625 ");
  }
  return t;
}

std::string MMWriteInstanceBBox(Obj mm, int primary) {
  Active a(mm);
  if (!a || primary < 0 || primary >= a.s->primaryCount) return {};
  const float* b = a.s->primaries[primary].blendedBBox;
  // The stored box is written in the order 1, 0, 3, 2, so each pair is swapped on the way out.
  return Fmt("%.3f ", Scaled(b[1])) + Fmt("%.3f ", Scaled(b[0])) + Fmt("%.3f ", Scaled(b[3])) +
         Fmt("%.3f", Scaled(b[2]));
}

std::string MMWriteBlendedZones(Obj mm, int kind) {
  Active a(mm);
  if (!a) return {};
  std::string t;
  const int n = kind == 0 ? a.s->blueCount : a.s->otherBlueCount;
  for (int k = 0; k < n; ++k) t += Fmt("%.3f ", Scaled(kind == 0 ? a.s->blueValues[k] : a.s->otherBlues[k]));
  return t;
}

std::string MMWriteOtherSubrs(Obj mm) {
  Active a(mm);
  if (!a) return {};
  const int M = a.M;
  // Blending procedures of 1 to 4 values: the master-0 values and the
  // differences of the other masters in, the blended values out.
  std::string t =
      "/OtherSubrs[{}{}{}\n{systemdict/internaldict known not{pop 3}{1 systemdict/internaldict get exec\n"
      "dup/startlock known{/startlock get exec}{dup/strtlck known{/strtlck get exec}\n"
      "{pop 3}ifelse}ifelse}ifelse}executeonly\n{}{}{}{}{}{}{}{}{}{}\n";
  // Three empty procedures, the hint replacement one and ten more empty ones come first, so the
  // blending procedures start at index 14. Fewer values are blended at once as axes are added,
  // because each value takes one operand per master: 4 values of 4 masters, 2 of 8 or 1 of 16 all
  // make 16 operands.
  const int most = a.A == 4 ? 1 : a.A == 3 ? 2 : 4;
  for (int k = 1; k <= most; ++k) {
    if (M == 2 && k == 1) {
      t += "{exch $Blend}bind\n";
      continue;
    }
    if (k == 1) {
      // Master 0's value arrives on top, while $Blend needs it beneath the differences; the roll
      // moves it there. For two masters, the exch above does the same.
      t += "{" + Int(M) + " 1 roll $Blend}bind\n";
      continue;
    }
    // The arguments arrive last first (the first master-0 value on top):
    // each value's master-0 value and its differences, last one first, are
    // blended in turn, so the first result ends on top.
    t += "{" + Int(k * M) + " array astore\n";
    // The array holds the operands in reverse, so operand p (from 0) is at k*M - 1 - p. With k = 2
    // and M = 2, operands a b da db are stored as db da b a: value 2 reads entries 2 and 0, then
    // value 1 reads 3 and 1. The index count c grows because each fetched number pushes the array
    // one deeper. The closing exch keeps the array on top for the next round.
    for (int j = k; j >= 1; --j) {
      t += "dup " + Int(k * M - j) + " get";
      for (int i = M - 1, c = 1; i >= 1; --i, ++c)
        t += " " + Int(c) + " index " + Int(k * M - 1 - (k + (j - 1) * (M - 1) + (i - 1))) + " get";
      t += " $Blend exch\n";
    }
    t += "pop}bind\n";
  }
  return t + "]ND";
}

// ---------------------------------------------------------------------------
// Blended charstrings

namespace {

// A row's position is the operation number used in MMRecord, in the enum below and in the calls to
// Cmd, so rows cannot be reordered alone. kOpNames follows the same numbering for its 20 entries.
constexpr uint8_t kOpBytes[25][2] = {{5, 0},  {8, 0},  {1, 0},  {3, 0},   {4, 0},   {6, 0},  {7, 0},
                                     {9, 0},  {10, 0}, {11, 0}, {13, 0},  {14, 0},  {21, 0}, {22, 0},
                                     {30, 0}, {31, 0}, {12, 0}, {12, 1},  {12, 2},  {12, 6}, {12, 7},
                                     {12, 12}, {12, 16}, {12, 17}, {12, 33}};
const char* const kOpNames[20] = {"rlineto ", "rrcurveto ", "hstem ",   "vstem ",    "vmoveto ",
                                  nullptr,    nullptr,      "closepath ", "callsubr ", "return ",
                                  "hsbw ",    "endchar ",   "rmoveto ",  "hmoveto ",  nullptr,
                                  nullptr,    nullptr,      "vstem3 ",   "hstem3 ",   "seac "};
// These are row numbers of kOpBytes, not charstring byte values.
enum { kRLine = 0, kRRCurve = 1, kHStem = 2, kVStem = 3, kVMove = 4, kHLine = 5, kVLine = 6, kClose = 7,
       kCallSubr = 8, kReturn = 9, kHsbw = 10, kEndChar = 11, kRMove = 12, kHMove = 13, kVHCurve = 14,
       kHVCurve = 15, kVStem3 = 17, kHStem3 = 18, kSeac = 19 };

// The second byte is compared only after the escape byte 12. Unknown operations give -1, which
// EmitBlended rejects.
int OpIndex(int b0, int b1) {
  for (int i = 0; i < 25; ++i)
    if (kOpBytes[i][0] == b0 && (b0 != 12 || kOpBytes[i][1] == b1)) return i;
  return -1;
}

// A size used only to compare streams: 4 per operation and 2 per operand, so a line with two
// operands counts 8.
int32_t StreamBytes(const std::vector<MMRecord>& s) {
  int32_t n = 0;
  for (const MMRecord& r : s) n += 4 + 2 * static_cast<int32_t>(r.operands.size());
  return n;
}

// Writes one operation for all masters. The rows of v start as each master's own operands; Diff
// turns columns 1 and up into differences from master 0, which the Blend functions expect. A fresh
// one is needed for each operation, as diffed is not reset.
struct Blender {
  std::string* out;
  int M;
  std::vector<std::array<int32_t, kMMMaxSetupMasters>> v;  // [operand][master], differences after Diff
  bool diffed = false;
  void Num(int32_t x) { PutCharStringNumber(out, x); }
  void Cmd(int c) { PutCharStringCommand(out, c); }
  // True only if the operand is zero in every master, which is what lets a shorter operation
  // replace the full one for the whole design space.
  bool Zero(size_t i) const {
    for (int m = 0; m < M; ++m)
      if (v[i][m] != 0) return false;
    return true;
  }
  // 100, 120, 90 becomes 100, 20, -10. The flag makes a second call harmless, where subtracting
  // again would spoil the differences.
  void Diff() {
    if (diffed) return;
    for (auto& row : v)
      for (int m = 1; m < M; ++m) row[m] -= row[0];
    diffed = true;
  }
  // Meaningful only after Diff, when equal masters show as zero differences.
  bool Constant(size_t i) const {
    for (int m = 1; m < M; ++m)
      if (v[i][m] != 0) return false;
    return true;
  }
  void Diffs(size_t i) {
    for (int m = 1; m < M; ++m) Num(v[i][m]);
  }
  // Masters at 100 and 120 give "100 20 7 callsubr". An operand equal in all masters is written as
  // a plain number, with no call.
  void Blend1(size_t i) {
    Num(v[i][0]);
    if (Constant(i)) return;
    Diffs(i);
    Num(7);
    Cmd(kCallSubr);
  }
  void Blend2(size_t i) {
    if (Constant(i) && Constant(i + 1)) {
      Num(v[i][0]);
      // From nine masters on, a pair would need at least 18 operands, and 32 with sixteen, beyond
      // the 24 a Type 1 interpreter can stack, so the values are blended one by one.
      Num(v[i + 1][0]);
    } else if (M >= 9) {
      Blend1(i);
      Blend1(i + 1);
    } else {
      // All master-0 values come first, then the differences value by value: the operand order
      // that the procedures of MMWriteOtherSubrs take apart.
      Num(v[i][0]);
      Num(v[i + 1][0]);
      Diffs(i);
      Diffs(i + 1);
      Num(8);
      Cmd(kCallSubr);
    }
  }
  void BlendN(size_t i, int n, int subr) {
    bool constant = true;
    for (int k = 0; k < n; ++k) constant = constant && Constant(i + k);
    for (int k = 0; k < n; ++k) Num(v[i + k][0]);
    if (constant) return;
    for (int k = 0; k < n; ++k) Diffs(i + k);
    Num(subr);
    Cmd(kCallSubr);
  }
  void Blend3(size_t i) {
    if (M >= 9) {
      for (int k = 0; k < 3; ++k) Blend1(i + k);
    } else {
      BlendN(i, 3, 9);
    }
  }
  void Blend4(size_t i) {
    if (M >= 9) {
      // Four values of four masters make 16 operands plus the subroutine number. With five to
      // eight masters the values go in pairs to stay within the stack limit.
      for (int k = 0; k < 4; ++k) Blend1(i + k);
    } else if (M < 5) {
      BlendN(i, 4, 10);
    } else {
      Blend2(i);
      Blend2(i + 2);
    }
  }
  // Results already blended stay on the stack while the next group is pushed, so the group size
  // must allow for them: with eight masters the last pair needs 4 results + 16 operands + the
  // subroutine number = 21 entries.
  void Blend6(size_t i) {
    if (M >= 9) {
      for (int k = 0; k < 6; ++k) Blend1(i + k);
    } else if (M < 5) {
      Blend3(i);
      Blend3(i + 3);
    } else {
      Blend2(i);
      Blend2(i + 2);
      Blend2(i + 4);
    }
  }
  // A line of (dx, dy) at operands i and i + 1; h, v the horizontal and
  // vertical forms.
  void Line(size_t i, int op, int h, int vert) {
    // If both operands are zero everywhere, this first branch wins and writes the horizontal form
    // with 0.
    if (Zero(i + 1)) {
      Diff();
      Blend1(i);
      Cmd(h);
    } else if (Zero(i)) {
      Diff();
      Blend1(i + 1);
      Cmd(vert);
    } else {
      Diff();
      Blend2(i);
      Cmd(op);
    }
  }
};

// Raises a failure for a record that is too short, so the cases of EmitBlended can index the rows
// without checks of their own.
void NeedOperands(const MMRecord& r, size_t n) {
  if (r.operands.size() < n) {
    MMLog("unknown command " + std::to_string(r.op) + "\n");
    RaiseFailure(kFailMMIncompatible, 0);
  }
}

// Picks the shortest operation that holds in every master at once. The short line and curve forms
// are produced here but not accepted as input; they end in the default case, as does an unknown
// operation.
void EmitBlended(int op, Blender& b, const MMRecord& first) {
  switch (op) {
    case kRLine:
    case kRMove:
      NeedOperands(first, 2);
      b.Line(0, op, op == kRLine ? kHLine : kHMove, op == kRLine ? kVLine : kVMove);
      break;
    case kRRCurve:
      NeedOperands(first, 6);
      // A curve whose first and last vectors are zero in all masters is a straight line, so only
      // the middle vector is written: 0 0 50 0 0 0 becomes "50 hlineto".
      if (b.Zero(0) && b.Zero(1) && b.Zero(4) && b.Zero(5)) {
        b.Line(2, kRLine, kHLine, kVLine);
      } else if (b.Zero(1) && b.Zero(4)) {
        b.Diff();
        b.v = {b.v[0], b.v[2], b.v[3], b.v[5]};  // dx1 dx2 dy2 dy3
        b.Blend4(0);
        // The curve starts vertically and ends horizontally in every master; its four remaining
        // operands already lie side by side.
        b.Cmd(kHVCurve);
      } else if (b.Zero(0) && b.Zero(5)) {
        b.Diff();
        // dy1 dx2 dy2 dx3 at 1..4
        b.Blend4(1);
        b.Cmd(kVHCurve);
      } else {
        b.Diff();
        b.Blend6(0);
        b.Cmd(kRRCurve);
      }
      break;
    case kHStem:
    case kVStem:
    case kHsbw:
      NeedOperands(first, 2);
      b.Diff();
      b.Blend2(0);
      b.Cmd(op);
      break;
    case kVMove:
    case kHMove:
      NeedOperands(first, 1);
      b.Diff();
      b.Blend1(0);
      b.Cmd(op);
      break;
    case kClose:
    case kReturn:
    case kEndChar:
      b.Cmd(op);
      break;
    case kCallSubr:
      NeedOperands(first, 1);
      // The number selects a subroutine and is no measurement, so master 0's is written without
      // blending.
      b.Num(first.operands[0]);
      b.Cmd(op);
      break;
    case kVStem3:
    case kHStem3:
      NeedOperands(first, 6);
      b.Diff();
      b.Blend6(0);
      b.Cmd(op);
      break;
    case kSeac:
      NeedOperands(first, 5);
      b.Diff();
      b.Blend3(0);
      // The last two operands of seac are character codes. Only the three measurements before them
      // can be blended.
      b.Num(first.operands[3]);
      b.Num(first.operands[4]);
      b.Cmd(op);
      break;
    default:
      MMLog("unknown command " + std::to_string(op) + "\n");
      RaiseFailure(kFailMMIncompatible, 0);
  }
}

}  // namespace

// Splits an unencrypted charstring into operations, each with the numbers that came before it.
// Input that breaks off inside a number or an escape ends the decoding with the records found so
// far, and numbers with no operation after them are dropped.
std::vector<MMRecord> MMDecodeCharString(const std::string& plain) {
  std::vector<MMRecord> out;
  std::vector<int16_t> pending;
  const auto* p = reinterpret_cast<const uint8_t*>(plain.data());
  const size_t n = plain.size();
  for (size_t i = 0; i < n;) {
    const int b = p[i];
    if (b >= 32) {
      int32_t v = 0;
      // Type 1 number encoding: byte 139 is 0, bytes 247 0 are 108, bytes 251 0 are -108, and 255
      // leads a four-byte integer.
      if (b <= 246) {
        v = b - 139;
        i += 1;
      } else if (b <= 250) {
        if (i + 1 >= n) break;
        v = (b - 247) * 256 + p[i + 1] + 108;
        i += 2;
      } else if (b <= 254) {
        if (i + 1 >= n) break;
        v = -(b - 251) * 256 - p[i + 1] - 108;
        i += 2;
      } else {
        if (i + 4 >= n) break;
        v = static_cast<int32_t>((uint32_t{p[i + 1]} << 24) | (uint32_t{p[i + 2]} << 16) | (uint32_t{p[i + 3]} << 8) |
                                 p[i + 4]);
        i += 5;
      }
      // Keeps at most 24 operands, the Type 1 stack limit, and ignores further ones; values are
      // narrowed to 16 bits.
      if (pending.size() < 24) pending.push_back(static_cast<int16_t>(v));
      continue;
    }
    int b1 = 0;
    if (b == 12) {
      if (i + 1 >= n) break;
      b1 = p[i + 1];
      i += 2;
    } else {
      i += 1;
    }
    MMRecord r;
    r.op = static_cast<int16_t>(OpIndex(b, b1));
    r.operands = std::move(pending);
    // The vector has just been moved from, so clearing it gives it a known empty state for the
    // next operation.
    pending.clear();
    out.push_back(std::move(r));
  }
  return out;
}

// Returns 0 when the streams match, otherwise the index of a master that differs from master 0.
// Only operations and operand counts are compared, since the operand values are what gets blended.
int MMCompareStreams(const std::vector<std::vector<MMRecord>>& streams) {
  if (streams.empty()) return 0;
  const int32_t length0 = StreamBytes(streams[0]);
  int differs = 0;
  for (size_t m = 1; m < streams.size() && !differs; ++m)
    if (StreamBytes(streams[m]) != length0) differs = static_cast<int>(m);
  size_t shortest = streams[0].size();
  for (const auto& s : streams) shortest = std::min(shortest, s.size());
  // A mismatch at a given operation takes precedence over a mere difference in size, because it
  // names the master that departs first.
  for (size_t r = 0; r < shortest; ++r)
    for (size_t m = 1; m < streams.size(); ++m)
      if (streams[m][r].op != streams[0][r].op || streams[m][r].operands.size() != streams[0][r].operands.size())
        return static_cast<int>(m);
  return differs;
}

std::string MMDumpStreams(const std::vector<std::vector<MMRecord>>& streams, int32_t code, const std::string& text,
                          int failing) {
  std::string t = "Character " + std::to_string(code) + " (" + text + ") failed compatibility check in font " +
                  std::to_string(failing + 1) + " (Check your hinting)\n";
  // Prints the masters' versions of each operation together and stops where the shortest stream
  // ends.
  for (size_t r = 0;; ++r) {
    bool ended = false;
    for (const auto& s : streams) ended = ended || r >= s.size();
    if (ended) break;
    for (const auto& s : streams) {
      const MMRecord& rec = s[r];
      const char* name = rec.op >= 0 && rec.op < 20 ? kOpNames[rec.op] : nullptr;
      t += name ? name : "op = " + std::to_string(rec.op) + " ";
      for (int16_t v : rec.operands) t += std::to_string(v) + " ";
      t += "\n";
    }
    t += "-----\n";
  }
  return t;
}

// The streams must have passed MMCompareStreams: every stream is read at each record position of
// the first.
std::string MMMergeStreams(const std::vector<std::vector<MMRecord>>& streams) {
  std::string out;
  const int M = static_cast<int>(std::min<size_t>(streams.size(), kMMMaxSetupMasters));
  if (M == 0) return out;
  for (size_t r = 0; r < streams[0].size(); ++r) {
    const MMRecord& first = streams[0][r];
    Blender b{&out, M, {}};
    // Six rows are enough for the widest operations EmitBlended writes, the curve and the stem
    // triples.
    b.v.resize(std::min<size_t>(first.operands.size(), 6));
    for (size_t i = 0; i < b.v.size(); ++i)
      for (int m = 0; m < M; ++m)
        b.v[i][m] = i < streams[m][r].operands.size() ? streams[m][r].operands[i] : 0;
    EmitBlended(first.op, b, first);
  }
  return out;
}

namespace {

Obj Contours(Obj ch) {
  Obj path = TagDictGet(ch, tag::path);
  return path && ObjectRespondsTo(path, sel::GetPathList) ? Send<sel::GetPathList_t>(path) : nullptr;
}

// Whether every contour turns the same way in every master as in master 0.
bool DirectionsAgree(Obj list) {
  // No contours in master 0 means nothing to compare, which counts as agreement. A master with a
  // different number of contours does not agree, and contours that cannot tell their direction are
  // skipped.
  Obj first = MListSize(list) ? Contours(MListAt(list, 0)) : nullptr;
  if (!first) return true;
  for (int32_t m = 1, n = MListSize(list); m < n; ++m) {
    Obj other = Contours(MListAt(list, m));
    if (!other || MListSize(other) != MListSize(first)) return false;
    for (int32_t k = 0, c = MListSize(first); k < c; ++k) {
      Obj a = MListAt(first, k), b = MListAt(other, k);
      if (!a || !b || !ObjectRespondsTo(a, sel::IsClockwise) || !ObjectRespondsTo(b, sel::IsClockwise)) continue;
      if ((Send<sel::IsClockwise_t>(a) != 0) != (Send<sel::IsClockwise_t>(b) != 0)) return false;
    }
  }
  return true;
}

// Copies of the masters' characters in a list (the caller releases it).
struct Copies {
  // Held by the reference retained in the constructor and dropped in the destructor. Copying is
  // deleted because a second owner would release it twice.
  Obj list = nullptr;
  explicit Copies(const std::vector<Obj>& chars) {
    list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    for (Obj ch : chars) MListInsLast(list, CharCloneDeep(ch));
  }
  ~Copies() { ObjectRelease(list); }
  Copies(const Copies&) = delete;
  Copies& operator=(const Copies&) = delete;
};

}  // namespace

// Looks the glyph up in all masters, matches the outlines, builds one charstring per master and
// merges them. The text is appended to out only at the very end, so a glyph that fails on the way
// is noted and leaves out unchanged.
void MMWriteCharString(Obj mm, int32_t code, std::string* out) {
  Active a(mm);
  if (!a) return;
  std::vector<Obj> chars;
  for (int m = 0; m < a.M; ++m) {
    Obj dict = TagDictGet(a.masters[m], tag::chars);
    Obj ch = dict && ObjectIsKindOf(dict, kClass_LODict) && LODictKnown(dict, code) ? LODictGet(dict, code) : nullptr;
    if (!ch) {
      MMLog("Failed to find character " + std::to_string(code) + " of font " + std::to_string(m) + "\n");
      MMNoteIncompatible(mm, "glyph \"" + OutputGlyphName(code) + "\" is missing from master " + std::to_string(m + 1));
      return;
    }
    chars.push_back(ch);
  }
  // The outlines are checked on copies: tidying, correcting directions and
  // inserting points to force a match never touch the master fonts, and
  // the copies are what is written.  Each master's directions are
  // corrected alone, and a contour of ambiguous direction (overlaps) may
  // turn in one master only, so the correction runs only when the masters
  // do not already turn alike.
  const uint32_t flags = MMGetMatchFlags(mm);
  int32_t failingMaster = 0, path = 0;
  auto copies = std::make_unique<Copies>(chars);
  // The first attempt leaves direction correction out, even when the flags ask for it.
  int32_t match = CharsMatchPaths(copies->list, &failingMaster, &path, flags & ~kMasterCorrectDirection);
  if ((flags & kMasterCorrectDirection) && (match != 0 || !DirectionsAgree(copies->list))) {
    // Starts again from fresh copies, so nothing the first attempt changed carries over into the
    // second.
    copies = std::make_unique<Copies>(chars);
    match = CharsMatchPaths(copies->list, &failingMaster, &path, flags);
  }
  if (match != 0) {
    const std::string c = std::to_string(code), f = std::to_string(failingMaster), k = std::to_string(path);
    if (match == kMasterContourCount)
      MMLog("Character " + c + " in font " + f + " has a different number of paths than the other fonts.\n");
    else if (match == kMasterContourKind)
      MMLog("Path " + k + " of character " + c + " in font " + f + " is a different type than the other fonts.\n");
    else
      MMLog("Path " + k + " of character " + c + " in font " + f + " has a different # of points.\n");
    const std::string glyph = "glyph \"" + OutputGlyphName(code) + "\" ";
    MMNoteIncompatible(mm, match == kMasterContourCount  ? glyph + "has a different number of contours in one master"
                           : match == kMasterContourKind ? glyph + "has a contour of a different kind in one master"
                                                         : glyph + "has a different number of points in one master");
    return;
  }
  // From here the characters are those inside copies, which must stay alive until the charstrings
  // are built.
  for (size_t m = 0; m < chars.size(); ++m) chars[m] = MListAt(copies->list, static_cast<int32_t>(m));
  // Each master at its own scale to the output em, in blend mode (lines
  // as curves, no stem triples), decoded into operations.
  PSOutputState& state = PSOutput();
  const int32_t savedScale = OutputScale();
  const uint32_t savedFlags = state.flags;
  std::vector<std::vector<MMRecord>> streams;
  bool written = false, empty = false;
  const auto build = [&](bool hints) {
    streams.clear();
    written = empty = false;
    // The failure is caught so that the blend mode, flags and scale shared with other output are
    // restored first; it is raised again afterwards.
    const CaughtFailure caught = CatchFailure([&] {
      if (!hints) state.flags &= ~kPSType1Hints;
      for (int m = 0; m < a.M; ++m) {
        const int32_t em = std::max<int32_t>(1, TagDictGetLong(a.masters[m], tag::em));
        // A 16.16 factor: an output em of 1000 and a master em of 2048 give 1000 * 65536 / 2048 =
        // 32000. The product is formed in 64 bits because it can exceed 32.
        SetOutputScale(static_cast<int32_t>(static_cast<int64_t>(state.outputEm) * 65536 / em));
        state.blendMode = true;
        const std::string plain = BuildType1CharString(chars[m]);
        state.blendMode = false;
        (plain.empty() ? empty : written) = true;
        streams.push_back(MMDecodeCharString(plain));
      }
    });
    state.blendMode = false;
    state.flags = savedFlags;
    SetOutputScale(savedScale);
    if (caught.failed) RaiseFailure(caught.code, caught.value);
  };
  build(true);
  Progress().ProgressAdvance(0, 1);
  if (!written) return;  // not used in any master
  const std::string name = OutputGlyphName(code);
  int failing = empty ? 1 : MMCompareStreams(streams);
  if (failing && !empty && (savedFlags & kPSType1Hints)) {
    // The outlines agree (checked above), so the streams differ in their
    // hints: the glyph is written without them.
    const std::string dump = MMDumpStreams(streams, code, name, failing);
    build(false);
    // The version without hints counts only if its streams now match; otherwise the first dump is
    // logged and the glyph is left out.
    if (written && !empty && MMCompareStreams(streams) == 0) {
      MMLog("Character " + std::to_string(code) + " (" + name + "): the masters' hints differ (master " +
            std::to_string(failing + 1) + "); it is written without hints.\n");
      failing = 0;
    } else {
      MMLog(dump);
      MMNoteIncompatible(mm, "glyph \"" + name + "\" differs between the masters");
      return;
    }
  }
  if (failing || empty) {
    MMLog(MMDumpStreams(streams, code, name, failing));
    MMNoteIncompatible(mm, "glyph \"" + name + "\" is drawn differently in master " + std::to_string(failing + 1) +
                               " than in master 1");
    return;
  }
  const std::string merged = MMMergeStreams(streams);
  // The length written before RD must be that of the encrypted bytes, so encryption comes first.
  const std::string cs = EncryptCharString(merged);
  *out += "/" + name + " " + std::to_string(cs.size()) + " RD ";
  *out += cs;
  *out += " ND" + LineEnd();
}

// Builds a single blended hstem from the masters' cluster values. An unlisted kind still writes
// one, with position and width 0.
std::string MMWriteSubrHint(Obj mm, int kind) {
  Active a(mm);
  std::string out;
  if (!a) return out;
  Blender b{&out, a.M, {}};
  b.v.resize(2);
  for (int m = 0; m < a.M; ++m) {
    const auto cluster = [&](int t) {
      const Fixed v = FontClusterValue(a.masters[m], t, 0);
      // A cluster value of minus one stands for no value and becomes 0 here, so it is not scaled
      // as a measurement.
      return v == -kFixedOne ? 0.0 : ScaleToOutputReal(v);
    };
    double pos = 0, width = 0;
    switch (kind) {
      case 0: width = cluster(0); break;
      case 1: pos = cluster(9); width = -cluster(0); break;
      case 2: pos = cluster(8); width = -cluster(0); break;
      default: break;
    }
    // The cast drops the fraction, so 12.7 becomes 12 and -12.7 becomes -12.
    b.v[0][m] = static_cast<int32_t>(pos);
    b.v[1][m] = static_cast<int32_t>(width);
  }
  b.Diff();
  b.Blend2(0);
  b.Cmd(kHStem);
  return out;
}

}  // namespace kip
