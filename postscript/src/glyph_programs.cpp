// The two glyph decoders: Type 1 charstrings and the legacy Type 3 glyph
// strings of the editor's earlier run times.  Both work on the glyph
// conversion context: a 1000-entry operand stack of 16.16 values (kept in
// 64 bits, so a 32-bit number stays whole until an operator consumes it),
// the current point and the character being built.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "font_read_private.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/style.h"
#include "kip/postscript/eexec.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

// Lies far outside the range Push clamps to, so no number on the stack can be mistaken for a mark.
constexpr int64_t kMarkValue = std::numeric_limits<int64_t>::min();
constexpr int64_t kOne = 65536;

// The operand stack of the glyph being decoded (64-bit 16.16 values).
struct Operands {
  std::array<int64_t, kGlyphStackSize> v{};
  int32_t depth = 0;
};

// The stack is shared by all glyphs and all nested subroutine calls. BeginCharacter empties it, so
// one glyph must be finished before another is begun.
Operands& Ops() {
  static Operands ops;
  return ops;
}

// Entries saturate at 2^47 (2^31 units) each way, so that a sum of two, or
// one times a hundred, cannot overflow 64 bits; the mark stays itself.
constexpr int64_t kStackLimit = int64_t{1} << 47;
void Push(int64_t value) {
  Operands& o = Ops();
  if (o.depth >= kGlyphStackSize) RaiseFailure(kXStackOverflow, 0);
  o.v[o.depth++] = value == kMarkValue ? value : std::clamp(value, -kStackLimit, kStackLimit);
}
void PushInt(int64_t n) { Push(n * kOne); }
// A mark popped where a number is wanted reads as 0, while an empty stack is a failure.
int64_t Pop() {
  Operands& o = Ops();
  if (o.depth <= 0) RaiseFailure(kXStackUnderflow, 0);
  const int64_t v = o.v[--o.depth];
  return v == kMarkValue ? 0 : v;
}
// The 16.16 value of an entry, saturated to the 32-bit range.
Fixed ToFixed(int64_t v) {
  return static_cast<Fixed>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
Fixed PopFixed() { return ToFixed(Pop()); }
// The shift rounds down, not toward zero: 2.5 gives 2 and -1.5 gives -2.
int32_t PopInt() { return static_cast<int32_t>(std::clamp<int64_t>(Pop() >> 16, -2147483647, 2147483647)); }
// Counts the entries above the topmost mark and removes nothing; the caller must take off both the
// entries and the mark.
int32_t CountToMark() {
  Operands& o = Ops();
  for (int32_t i = o.depth - 1; i >= 0; --i)
    if (o.v[i] == kMarkValue) return o.depth - 1 - i;
  RaiseFailure(kXUnmatchedMark, 0);
}
// Coordinates stay within 16,383 units each way, so the differences the
// model takes of them (spans, boxes) never overflow.
constexpr int64_t kCoordinateLimit = int64_t{16383} << 16;
Fixed Coordinate(int64_t v) { return static_cast<Fixed>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)); }
// The sum is formed in 64 bits and then clamped, so a long run of deltas stops at the coordinate
// limit instead of wrapping.
Fixed Add(Fixed a, Fixed b) { return Coordinate(static_cast<int64_t>(a) + b); }

// ---- path operations ----
void NewContour(PSGlyphContext* c) {
  Obj contour = NewCubicPath();
  CompPathAppend(c->path, contour);
  c->contour = contour;
  ++c->contourCount;
}

// Moves the current point by the operands on top of the stack, y being above x. Version 3 operands
// are not distances but indexes into the tables that CoordinateTable filled, and they replace the
// point outright.
void ReadPoint(PSGlyphContext* c) {
  if (c->version == 3) {
    const int32_t yi = PopInt();
    const int32_t xi = PopInt();
    // The counts are zero until a table has been loaded, so a point used before its table fails
    // here.
    if (xi < 0 || xi >= c->xCount || yi < 0 || yi >= c->yCount) RaiseFailure(kXRange, 0);
    c->x = FixedFromInt(c->xTable[xi]);
    c->y = FixedFromInt(c->yTable[yi]);
    return;
  }
  const Fixed dy = PopFixed();
  const Fixed dx = PopFixed();
  if (c->absolute) {
    c->x = Coordinate(dx);
    c->y = Coordinate(dy);
  } else {
    c->x = Add(c->x, dx);
    c->y = Add(c->y, dy);
  }
}

void CtxMoveTo(PSGlyphContext* c) {
  // Nothing is popped, so each move inside a flex leaves its dx dy pair on the stack. OtherSubr
  // later collects seven such pairs at once.
  if (c->flex && c->version == 5) return;  // the flex keeps its points
  // In these versions a move is measured from the origin, while versions 1 and 5 measure it from
  // the current point.
  if (c->version != 5 && c->version != 1) c->x = c->y = 0;
  ReadPoint(c);
  NewContour(c);
  Send<sel::Moveto_t>(c->contour, c->x, c->y);
  c->startX = c->x;
  c->startY = c->y;
}

// A line or curve with no contour begun: the glyph is dropped.
void NeedContour(PSGlyphContext* c) {
  if (!c->contour) RaiseFailure(kXRange, 0);
}

void CtxLineTo(PSGlyphContext* c) {
  NeedContour(c);
  ReadPoint(c);
  Send<sel::Lineto_t>(c->contour, c->x, c->y);
}

// Each delta is measured from the point before it, so x deltas of 10, 20 and 30 from 100 give 110,
// 130 and 160.
void CurveRel(PSGlyphContext* c, Fixed dx1, Fixed dy1, Fixed dx2, Fixed dy2, Fixed dx3, Fixed dy3) {
  NeedContour(c);
  const Fixed x1 = Add(c->x, dx1), y1 = Add(c->y, dy1);
  const Fixed x2 = Add(x1, dx2), y2 = Add(y1, dy2);
  const Fixed x3 = Add(x2, dx3), y3 = Add(y2, dy3);
  Send<sel::Curveto_t>(c->contour, x1, y1, x2, y2, x3, y3);
  c->x = x3;
  c->y = y3;
}

void CtxRelCurve(PSGlyphContext* c) {
  NeedContour(c);
  // The declarators are evaluated left to right, so the list must run from the top of the stack
  // down.
  const Fixed dy3 = PopFixed(), dx3 = PopFixed(), dy2 = PopFixed(), dx2 = PopFixed(), dy1 = PopFixed(),
              dx1 = PopFixed();
  CurveRel(c, dx1, dy1, dx2, dy2, dx3, dy3);
}

// Unlike CurveRel, all three points are measured from the curve's start: x values 10, 20 and 30
// from 100 give 110, 120 and 130. The end point is on top of the stack and is read first.
void CtxCurve(PSGlyphContext* c) {
  NeedContour(c);
  // ReadPoint overwrites the current point, so the start is saved for the control points.
  const Fixed x0 = c->x, y0 = c->y;
  ReadPoint(c);
  Fixed y2 = PopFixed(), x2 = PopFixed(), y1 = PopFixed(), x1 = PopFixed();
  if (!c->absolute) {
    x1 = Add(x1, x0);
    y1 = Add(y1, y0);
    x2 = Add(x2, x0);
    y2 = Add(y2, y0);
  }
  Send<sel::Curveto_t>(c->contour, x1, y1, x2, y2, c->x, c->y);
}

void CtxClosePath(PSGlyphContext* c) {
  if (!c->contour) return;
  // The closing line is explicit, but the current point is left where the last segment ended. A
  // following relative move in version 5 is measured from there.
  if (c->x != c->startX || c->y != c->startY) Send<sel::Lineto_t>(c->contour, c->startX, c->startY);
  Send<sel::SetClosed_t>(c->contour, true);
  // A line or curve after this fails in NeedContour until a new move begins a contour. Closing
  // twice does nothing.
  c->contour = nullptr;
  if (c->version != 5) c->x = c->y = 0;
}

// ---- hints ----
void AddStemHint(PSGlyphContext* c, int32_t type) {
  const Fixed d = PopFixed();
  const Fixed at = Add(PopFixed(), type == 1 ? c->sby : c->sbx);
  // Tested after the pops, so the operands are consumed even when there is nowhere to store the
  // hint.
  if (!c->hints) return;
  Obj& list = type == 1 ? c->hstems : c->vstems;
  if (!list) {
    list = Send<sel::GetHintOfType_t>(c->hints, type, 0);
    c->charFlags |= 0x2;
  }
  if (!list) return;
  StemRecord r;
  r.flags = type == 1 ? 4 : 2;
  r.e1 = at;
  r.e2 = Add(at, d);
  uint8_t packed[kStemRecordSize];
  PackStem(r, packed);
  Send<sel::AppendHint_t>(list, packed);
}

void AddComponent(PSGlyphContext* c, int32_t code, const Matrix& m) {
  if (code < 0 || code > kMaxCharNumber) RaiseFailure(kXRange, 0);
  CompPathAppend(c->path, NewCharCompPath(c->font, m, code));
}

// ---- Type 1 ----
void OtherSubr(PSGlyphContext* c) {
  const int32_t k = PopInt();
  const int32_t n = PopInt();
  if (n < 0 || n > Ops().depth) RaiseFailure(kXStackUnderflow, 0);
  if (k == 1 && n == 0) {
    c->flex = true;
    return;
  }
  if (k == 0 && n == 3 && c->flex) {
    // Seven moves leave 14 values, and the closing call adds three more: the flex height and the
    // end point.
    if (Ops().depth < 17) RaiseFailure(kXStackUnderflow, 0);
    Fixed d[17];
    for (int i = 16; i >= 0; --i) d[i] = PopFixed();
    c->flex = false;
    // The first move only leads to the flex reference point, so it is folded into the second.
    // Moves of (50, 0) and (-20, 5) make a first control delta of (30, 5).
    CurveRel(c, Add(d[0], d[2]), Add(d[1], d[3]), d[4], d[5], d[6], d[7]);
    CurveRel(c, d[8], d[9], d[10], d[11], d[12], d[13]);
    // The end point goes back with y on top, ready for the operator 12 33 that sets the current
    // point. The height in d[14] is not used.
    Push(d[15]);
    Push(d[16]);
    return;
  }
  if (k >= 14 && k <= 18) {
    // Number of results for subroutines 14 to 18, in that order.
    static constexpr int32_t kResults[5] = {1, 2, 3, 4, 6};
    const int32_t results = kResults[k - 14];
    const int32_t m = c->masters;
    // Checked before any pop, so the values written to args cannot exceed six for each master.
    if (m < 1 || m > kMaxMasters || n != results * m) RaiseFailure(kXRange, 0);
    int64_t args[kBlendValues];
    for (int32_t i = n - 1; i >= 0; --i) args[i] = Pop();
    for (int32_t i = 0; i < results; ++i) {
      int64_t v = args[i];
      for (int32_t j = 1; j < m; ++j) {
        // The base values come first, then masters - 1 deltas for each of them. With two masters,
        // two results, the arguments 100 200 10 20 and a second weight of 0.5, the results are 105
        // and 210. The first master's weight is not needed.
        v += FixedMul(ToFixed(args[results + i * (m - 1) + j - 1]), c->weights[j]);
      }
      Push(v);
    }
  }
  // Other numbers (hint replacement among them) leave their arguments.
}

void RunCharstring(PSGlyphContext* c, std::string_view s);

void CallSubr(PSGlyphContext* c) {
  if (c->subrs.empty()) return;  // the operand stays
  const int32_t n = PopInt();
  if (n < 0 || n >= static_cast<int32_t>(c->subrs.size())) RaiseFailure(kXRange, 0);
  // Stops a subroutine that calls itself from using up the native stack.
  if (c->callDepth >= kMaxSubrDepth) RaiseFailure(kXRange, 0);
  ++c->callDepth;
  // An endchar inside the subroutine sets c->ended, which also stops each caller's loop; a plain
  // return ends only this level.
  RunCharstring(c, c->subrs[static_cast<size_t>(n)]);
  --c->callDepth;
}

// Builds an accented character from two others of the same font, named by code. The base goes in
// unmoved and the accent is shifted by the current point plus adx less asb: at x = 40, with adx
// 200 and asb 30, it moves by 210.
void Seac(PSGlyphContext* c) {
  const int32_t achar = PopInt();
  const int32_t bchar = PopInt();
  const Fixed ady = PopFixed();
  const Fixed adx = PopFixed();
  const Fixed asb = PopFixed();
  AddComponent(c, bchar, MatrixFixedIdentity());
  Matrix m;
  MatrixSetTranslate(&m, Coordinate(static_cast<int64_t>(c->x) + adx - asb), Add(c->y, ady));
  AddComponent(c, achar, m);
}

// Runs to the end of the string, "return", "endchar" or seac.
void RunCharstring(PSGlyphContext* c, std::string_view s) {
  const size_t n = s.size();
  for (size_t i = 0; i < n && !c->ended;) {
    const int v = static_cast<uint8_t>(s[i++]);
    if (v >= 32) {
      if (v <= 246) {
        // One byte covers -107 to 107; byte 139 is zero.
        PushInt(v - 139);
      } else if (v <= 254) {
        // A number cut off by the end of the string ends this run quietly, keeping what has been
        // drawn so far.
        if (i >= n) return;
        const int w = static_cast<uint8_t>(s[i++]);
        // Two bytes carry on from there: 247 0 is 108 and 250 255 is 1131, while 251 0 is -108 and
        // 254 255 is -1131.
        PushInt(v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108);
      } else {
        if (i + 4 > n) return;
        const uint32_t u = (static_cast<uint32_t>(static_cast<uint8_t>(s[i])) << 24) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(s[i + 1])) << 16) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(s[i + 2])) << 8) |
                           static_cast<uint32_t>(static_cast<uint8_t>(s[i + 3]));
        i += 4;
        // The four bytes are a whole number of units, not a 16.16 value. Even the most negative
        // one, scaled by 65536, lands exactly on the stack's limit.
        PushInt(static_cast<int32_t>(u));
      }
      continue;
    }
    switch (v) {
      case 1: AddStemHint(c, 1); break;
      case 3: AddStemHint(c, 0); break;
      case 4: {
        const int64_t dy = Pop();
        // A vertical move has one operand, so a zero dx is slipped in beneath it to give ReadPoint
        // its pair.
        Push(0);
        Push(dy);
        CtxMoveTo(c);
        break;
      }
      case 5: CtxLineTo(c); break;
      case 6: Push(0); CtxLineTo(c); break;
      case 7: {
        const int64_t dy = Pop();
        Push(0);
        Push(dy);
        CtxLineTo(c);
        break;
      }
      case 8: CtxRelCurve(c); break;
      case 9: CtxClosePath(c); break;
      case 10: CallSubr(c); break;
      case 11: return;
      case 12: {
        if (i >= n) return;
        const int e = static_cast<uint8_t>(s[i++]);
        switch (e) {
          case 0:
            CtxClosePath(c);
            Ops().depth = 0;
            break;
          case 1:
          case 2: {
            // vstem3 and hstem3: three pairs, taken from the bottom.
            if (Ops().depth < 6) RaiseFailure(kXStackUnderflow, 0);
            int64_t pairs[6];
            // AddStemHint takes its pair from the top of the stack, so all six are lifted off and
            // put back pair by pair to keep the stems in program order.
            for (int k = 5; k >= 0; --k) pairs[k] = Pop();
            for (int k = 0; k < 3; ++k) {
              Push(pairs[2 * k]);
              Push(pairs[2 * k + 1]);
              AddStemHint(c, e == 1 ? 0 : 1);
            }
            break;
          }
          case 6:
            Seac(c);
            c->ended = true;
            return;
          case 7: {
            const Fixed wy = PopFixed(), wx = PopFixed(), sby = Coordinate(PopFixed()), sbx = Coordinate(PopFixed());
            TagDictPutMReal(c->character, tag::vertWidth, 0, wy);
            TagDictPutMReal(c->character, tag::width, 0, wx);
            // Sets the current point to the side bearing point, from which the first move is
            // measured. The stored sbx and sby also shift later stem hints, so this must run
            // before them.
            c->x = c->startX = c->sbx = sbx;
            c->y = c->startY = c->sby = sby;
            break;
          }
          case 12: {
            const int64_t b = Pop();
            const int64_t a = Pop();
            if (b == 0) RaiseFailure(kXRange, 0);
            // The extra factor restores the scale that dividing two 16.16 values cancels: 7
            // divided by 2 gives 3.5.
            Push(a * kOne / b);
            break;
          }
          case 16: OtherSubr(c); break;
          case 33: {
            // Takes the pair that a finished flex leaves on the stack. It sets the point without
            // beginning a contour.
            const Fixed y = Coordinate(PopFixed());
            c->x = Coordinate(PopFixed());
            c->y = y;
            break;
          }
          // Unknown escapes leave the stack alone, so values pushed by OtherSubr stay in place for
          // a later operator.
          default: break;
        }
        break;
      }
      case 13: {
        const Fixed wx = PopFixed();
        const Fixed sbx = Coordinate(PopFixed());
        TagDictPutMReal(c->character, tag::width, 0, wx);
        c->x = c->startX = c->sbx = sbx;
        // This form carries no vertical side bearing, so the vertical origin returns to zero.
        c->y = c->startY = c->sby = 0;
        break;
      }
      case 14: c->ended = true; return;
      case 21: CtxMoveTo(c); break;
      case 22: Push(0); CtxMoveTo(c); break;
      case 30: {
        const Fixed dx3 = PopFixed(), dy2 = PopFixed(), dx2 = PopFixed(), dy1 = PopFixed();
        // Starts vertical and ends horizontal, so only four of the six deltas are given; case 31
        // is its mirror.
        CurveRel(c, 0, dy1, dx2, dy2, dx3, 0);
        break;
      }
      case 31: {
        const Fixed dy3 = PopFixed(), dy2 = PopFixed(), dx2 = PopFixed(), dx1 = PopFixed();
        CurveRel(c, dx1, 0, dx2, dy2, 0, dy3);
        break;
      }
      default: break;
    }
  }
}

// ---- legacy Type 3 ----
Obj StyleOf(PSGlyphContext* c) {
  if (!c->style) {
    Obj style = NewStyleOf(0, 0, false, 0, 0, 0, kStyleKeepWidth);
    TagDictPutObj(c->character, tag::style, kTagPutAdopt, style);
    c->style = TagDictGet(c->character, tag::style);
  }
  return c->style;
}
int32_t StyleFlags(PSGlyphContext* c) { return TagDictGetLong(StyleOf(c), tag::flags); }
void SetStyleFlags(PSGlyphContext* c, int32_t flags) { TagDictPutLong(StyleOf(c), tag::flags, 0, flags); }

void SixIntoTransform(PSGlyphContext* c) {
  Fixed v[6];
  for (int i = 5; i >= 0; --i) v[i] = PopFixed();
  Matrix m;
  for (int i = 0; i < 6; ++i) m.setFx(i, v[i]);
  MatrixSetFlags(&m, false);
  c->composite = m;
  // A mark the writer put before the six values goes with them.
  Operands& o = Ops();
  if (o.depth > 0 && o.v[o.depth - 1] == kMarkValue) --o.depth;
}

void Component(PSGlyphContext* c) {
  AddComponent(c, PopInt(), c->composite);
  // The transform serves one component only; the next one is placed unmoved unless a new transform
  // is read.
  c->composite = MatrixFixedIdentity();
}

// Loads the entries above the mark as deltas and turns them into running sums: 10 20 30 becomes
// 10, 30, 60. Table number 3 is for x and 4 is for y; any other number is popped and the rest left
// alone.
void CoordinateTable(PSGlyphContext* c) {
  const int32_t t = PopInt();
  if (t != 3 && t != 4) return;
  const int32_t n = CountToMark();
  // Must come before the fill, which writes one table slot for each entry.
  if (n > kGlyphTableSize) RaiseFailure(kXRange, 0);
  auto& table = t == 3 ? c->xTable : c->yTable;
  for (int32_t i = n - 1; i >= 0; --i) table[static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(PopInt(), -16383, 16383));
  --Ops().depth;  // the mark
  for (int32_t i = 1; i < n; ++i)
    table[static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(table[static_cast<size_t>(i)] + table[static_cast<size_t>(i - 1)], -16383, 16383));
  (t == 3 ? c->xCount : c->yCount) = n;
}

// Version 4 gives many of these numbers a different meaning or none. An operator that does nothing
// for a version leaves its operands on the stack.
void LegacyOperator(PSGlyphContext* c, int op) {
  const bool g4 = c->version == 4;
  switch (op) {
    case 0: CtxMoveTo(c); break;
    case 1: CtxLineTo(c); break;
    case 2: g4 ? CtxRelCurve(c) : CtxCurve(c); break;
    case 4:
      if (!g4) SixIntoTransform(c);
      break;
    case 5: {
      // The five values on top are dropped; the width is the lowest of the six.
      for (int k = 0; k < 5; ++k) Pop();
      TagDictPutMReal(c->character, tag::width, 0, PopFixed());
      break;
    }
    case 6: {
      const Fixed w = PopFixed();
      // Version 4 gives the stroke width in tenths, so 25 means 2.5.
      TagDictPutMReal(StyleOf(c), tag::strokeWidth, 0, g4 ? w / 10 : w);
      break;
    }
    case 7:
      if (g4) {
        c->composite = MatrixFixedIdentity();
        // In version 4 the six values lie above the character code and are there only if operator
        // 17 raised the flag. Other versions set the transform beforehand with operator 4.
        if (c->scaleFlag) {
          SixIntoTransform(c);
          c->scaleFlag = false;
        }
      }
      Component(c);
      break;
    case 8:
      // The value's low two bits go into bits 2 and 3 of the flags, so 2 sets 0x8. Operator 9 does
      // the same for bits 4 and 5, where 2 sets 0x20.
      if (!g4) SetStyleFlags(c, (StyleFlags(c) & ~0xC) | ((PopInt() & 3) << 2));
      break;
    case 9:
      if (!g4) SetStyleFlags(c, (StyleFlags(c) & ~0x30) | ((PopInt() & 3) << 4));
      break;
    case 11:
      // The mark tells CoordinateTable where its entries begin.
      if (!g4) Push(kMarkValue);
      break;
    case 12:
      if (g4) {
        SetStyleFlags(c, PopInt());
      } else {
        SetStyleFlags(c, StyleFlags(c) & ~3);
      }
      break;
    case 13:
      if (!g4) SetStyleFlags(c, (StyleFlags(c) & ~3) | 1);
      break;
    case 14:
      if (!g4) SetStyleFlags(c, StyleFlags(c) | 0x40);
      break;
    case 15: {
      TagDictPutMReal(c->character, tag::width, 0, PopFixed());
      if (!g4) {
        // The gray lies beneath the width and is used for both fill and line.
        const Fixed g = PopFixed();
        TagDictPutMReal(StyleOf(c), tag::fillGray, 0, g);
        TagDictPutMReal(StyleOf(c), tag::lineGray, 0, g);
      }
      break;
    }
    case 16: {
      const int64_t b = Pop();
      const int64_t a = Pop();
      // A single byte reaches only from -100 to 99, so larger numbers are put together: 23 with 4
      // above it makes 423.
      Push(a + 100 * b);
      break;
    }
    case 17:
      if (g4) {
        // Besides governing operator 7, the flag changes how RunLegacy reads the bytes 200 to 232.
        c->scaleFlag = !c->scaleFlag;
      } else {
        Push(Pop() * 100);
      }
      break;
    case 18:
      if (!g4) Push(Pop() / 100);
      break;
    case 19: CtxClosePath(c); break;
    case 20:
      if (!g4) {
        // Version 1 has no operand here and takes a gray of 0, so nothing may be popped for it.
        TagDictPutMReal(StyleOf(c), tag::lineGray, 0, c->version == 1 ? 0 : PopFixed());
        SetStyleFlags(c, StyleFlags(c) | 0x40);
      }
      break;
    case 21:
      if (g4) {
        const int64_t g1 = Pop();
        const int64_t g2 = Pop();
        // Maps the range -99 to 99 onto 0 to 1: -99 gives 0, 0 gives one half and 99 gives 1. The
        // line gray is on top, the fill gray below it.
        TagDictPutMReal(StyleOf(c), tag::lineGray, 0, ToFixed((g1 + 99 * kOne) / 198));
        TagDictPutMReal(StyleOf(c), tag::fillGray, 0, ToFixed((g2 + 99 * kOne) / 198));
      } else {
        TagDictPutMReal(StyleOf(c), tag::fillGray, 0, PopFixed());
      }
      break;
    case 22: CoordinateTable(c); break;
    default: break;  // 3 and 10 do nothing
  }
}

// Each byte stands alone: below 200 it is a number less 100, from 200 to 232 it adjusts numbers
// already pushed, and from 233 it is an operator from 0 to 22.
void RunLegacy(PSGlyphContext* c, std::string_view s) {
  for (const char ch : s) {
    const int b = static_cast<uint8_t>(ch);
    if (b < 200) {
      PushInt(b - 100);
    } else if (b <= 232) {
      const int e = b - 216;
      if (!c->scaleFlag) {
        // Adds hundreds to the number on top: bytes 123 and 220 push 23 and then add 4 * 100,
        // giving 423.
        Push(Pop() + static_cast<int64_t>(e) * 100 * kOne);
      } else {
        // With the flag up, two operands and a power of two make one value: 50 below 1 with byte
        // 215 gives (50 + 100) / 2 = 75.
        const int64_t hundreds = Pop();
        const int64_t low = Pop();
        int64_t v = low + 100 * hundreds;  // both within 2^47: no overflow
        if (e > 0) {
          // Saturated at the stack's limit rather than shifted past it.
          const int64_t most = kStackLimit >> e;
          v = v > most ? kStackLimit : v < -most ? -kStackLimit : v * (int64_t{1} << e);
        } else {
          // Halving by division rounds toward zero, where a right shift would round negative
          // values down.
          for (int k = 0; k < -e; ++k) v /= 2;
        }
        Push(v);
      }
    } else {
      LegacyOperator(c, b - 233);
    }
  }
}

// Resets everything a previous glyph could have left behind, including the call depth and the
// shared stack, neither of which is restored when a decode fails partway.
void BeginCharacter(PSGlyphContext* c, Obj ch) {
  c->character = ch;
  c->path = TagDictGet(ch, tag::path);
  if (!c->path || !ObjectIsKindOf(c->path, kClass_CompPath)) {
    TagDictPutObj(ch, tag::path, kTagPutAdopt, NewCompPathObject());
    c->path = TagDictGet(ch, tag::path);
  }
  c->contour = nullptr;
  // Starts at -1 so that the first contour gets number 0.
  c->contourCount = -1;
  c->x = c->y = c->startX = c->startY = c->sbx = c->sby = 0;
  c->flex = false;
  c->scaleFlag = false;
  c->callDepth = 0;
  c->ended = false;
  c->charFlags = 0;
  c->hstems = c->vstems = nullptr;
  c->composite = MatrixFixedIdentity();
  c->xCount = c->yCount = 0;
  Ops().depth = 0;
  Obj style = TagDictGet(ch, tag::style);
  // Only a real KipStyle is taken over; otherwise StyleOf makes one when it is first needed.
  c->style = style && ObjectIsKindOf(style, kClass_KipStyle) ? style : nullptr;
  c->hints = nullptr;
}

}  // namespace

std::string DecryptCharstring(std::string_view cipher, int32_t lenIV) {
  // A negative lenIV means the charstrings are not encrypted at all.
  if (lenIV < 0) return std::string(cipher);
  std::string plain(cipher);
  uint16_t key = kCharStringKey;
  if (!plain.empty()) EexecDecrypt(reinterpret_cast<uint8_t*>(plain.data()), plain.size(), &key);
  // The leading bytes are decrypted with the rest, since the key depends on the bytes before it,
  // and only then cut off. A string with nothing beyond them becomes empty.
  if (static_cast<size_t>(lenIV) >= plain.size()) return {};
  return plain.substr(static_cast<size_t>(lenIV));
}

// Version 5 programs run as Type 1 charstrings and all others as legacy strings. The character is
// held while it is built and returned with a count of 0, so the caller must retain it to keep it.
Obj GlyphToCharacter(PSGlyphContext* c, std::string_view program, int32_t code) {
  Obj ch = ObjectRetain(NewCharOf(kClass_OutlineCharacter, code, c->font));
  try {
    BeginCharacter(c, ch);
    if (c->version == 5) {
      Obj hints = TagDictGet(ch, tag::hints);
      if (!hints) {
        TagDictPutObj(ch, tag::hints, kTagPutAdopt, NewCharHintObject());
        hints = TagDictGet(ch, tag::hints);
      }
      c->hints = hints;
      Send<sel::SetCharHintDefaults_t>(hints, kDefaultHintDefaults);
      Send<sel::SetCharHintFlags_t>(hints, 2);
      if (c->style) TagDictPutLong(c->style, tag::flags, 0, TagDictGetLong(c->style, tag::flags) & ~3);
      RunCharstring(c, DecryptCharstring(program, c->lenIV));
      Send<sel::Reverse_t>(c->path);
      TagDictPutLong(ch, tag::flags, 0, (TagDictGetLong(ch, tag::flags) | c->charFlags) & ~0x2);
      // The statistics take the stems as the program gave them, before repeats are merged away.
      FontStatsAddHints(c->font, hints);
      CharHintsSortMerge(hints);
    } else {
      // Operators 12 and 13 later change these same two bits.
      SetStyleFlags(c, (StyleFlags(c) & ~3) | 2);  // no fill until asked
      RunLegacy(c, program);
    }
  } catch (...) {
    // These pointers refer to the character or objects inside it, so they are cleared before it is
    // released.
    c->character = c->path = c->contour = c->style = c->hints = nullptr;
    ObjectRelease(ch);
    throw;
  }
  c->contour = nullptr;
  --ch->count;  // back to count 0 for the caller
  return ch;
}

// Sorts each stem list by its first and then its second edge and drops exact repeats: 100-120,
// 50-70, 100-120 becomes 50-70, 100-120. Stems that merely overlap are kept.
void CharHintsSortMerge(Obj hints) {
  if (!hints) return;
  for (int32_t type : {0, 1}) {
    Obj list = CharHintList(hints, type);
    const int32_t n = HintListCount(list);
    if (n < 2) continue;
    std::vector<StemRecord> stems;
    stems.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) stems.push_back(StemAt(list, i));
    // A stable sort keeps equal stems in program order, so the earliest one's record, with its
    // flags, survives.
    std::stable_sort(stems.begin(), stems.end(), [](const StemRecord& a, const StemRecord& b) {
      return a.e1 != b.e1 ? a.e1 < b.e1 : a.e2 < b.e2;
    });
    std::vector<StemRecord> kept;
    for (const StemRecord& r : stems)
      if (kept.empty() || kept.back().e1 != r.e1 || kept.back().e2 != r.e2) kept.push_back(r);
    // The surplus is deleted from the end, so the remaining indexes stay valid and the rewrite
    // below fills exactly what is left.
    for (int32_t i = n - 1; i >= static_cast<int32_t>(kept.size()); --i) HintDelete(list, i);
    for (size_t i = 0; i < kept.size(); ++i) StemPut(list, static_cast<int32_t>(i), kept[i]);
  }
}

Obj DecodeGlyphProgram(std::string_view program, int32_t code, Obj font, const GlyphProgramOptions& options) {
  auto c = std::make_unique<PSGlyphContext>();
  c->font = font;
  c->version = options.version;
  c->lenIV = options.lenIV;
  c->absolute = options.absolute;
  // With no masters given, the blending subroutines fail with a range error.
  c->masters = std::clamp(options.masters, 0, kMaxMasters);
  // Copies the full kMaxMasters weights whatever the master count, so the caller's array must hold
  // that many.
  for (int i = 0; i < kMaxMasters; ++i) c->weights[static_cast<size_t>(i)] = options.weights[i];
  // Subroutines are decrypted once, here, so CallSubr can run them as they are. With none
  // supplied, the list stays empty and a call does nothing.
  for (int32_t i = 0; options.subrs && i < options.subrCount; ++i)
    c->subrs.push_back(DecryptCharstring(options.subrs[i], options.lenIV));
  return GlyphToCharacter(c.get(), program, code);
}

}  // namespace kip
