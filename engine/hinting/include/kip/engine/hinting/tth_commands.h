// The visual TrueType hint commands: align a point to a zone or the grid,
// link two points at a stem width, interpolate a point between two others,
// shift a point at chosen sizes.  Each kind is a class derived from
// TTH_BASIC_COMMAND (itself a TTH_COMMAND of engine/base, which holds the
// kind and the operands op1 .. op6 in points[0 .. 5]); TTH_INTERPRETER
// creates them and runs them on a glyph's points.
#pragma once

#include <cstdint>

#include "kip/engine/hint_records.h"

namespace eng {

class TTH_INTERPRETER;
struct TTH_POINT;

// Kind codes.
enum TthKind : int {
  kTthAlignTop = 1,
  kTthAlignBottom = 2,
  kTthSingleLinkH = 3,
  kTthSingleLinkV = 4,
  kTthDoubleLinkH = 5,
  kTthDoubleLinkV = 6,
  kTthAlignH = 7,
  kTthAlignV = 8,
  kTthInterpolateH = 13,
  kTthInterpolateV = 14,
  kTthMiddleDeltaH = 20,
  kTthMiddleDeltaV = 21,
  kTthFinalDeltaH = 22,
  kTthFinalDeltaV = 23,
};

// True for the 14 codes that name a command.
bool IsTthKind(int code);
// True for the four delta kinds (20 .. 23).
inline bool IsTthDelta(int kind) { return kind >= kTthMiddleDeltaH && kind <= kTthFinalDeltaV; }

// Rounding of a coordinate in 1/64 pixel (on the magnitude, sign kept).
int32_t RoundToGrid(int32_t v);
int32_t RoundDownToGrid(int32_t v);
int32_t RoundUpToGrid(int32_t v);
int32_t RoundToHalfGrid(int32_t v);
int32_t RoundToDoubleGrid(int32_t v);
// By rounding kind: 1 down, 2 up, 3 half grid, 4 double grid, any other
// non-negative value to the grid; a negative kind leaves v.
int32_t RoundByKind(int32_t v, int32_t kind);
// The rasteriser's fixed-point helpers (signs taken apart, magnitudes
// rounded half up): a·b/c, a·b/65536 and a·65536/b.
int64_t TtMulDiv(int64_t a, int64_t b, int64_t c);
int64_t TtMulFix(int64_t a, int64_t b);
int64_t TtDivFix(int64_t a, int64_t b);
// b with the sign of a (a >= 0 counts as positive).
inline int32_t CopySign(int32_t a, int32_t b) { return (a < 0) == (b < 0) ? b : -b; }

// The base of the fourteen command classes: what they run.
class TTH_BASIC_COMMAND : public TTH_COMMAND {
 public:
  // Moves the interpreter's current points.  The interpreter has checked
  // the operands (Validate), so every point, zone and stem named exists.
  virtual void Apply(TTH_INTERPRETER& interp) const = 0;
  // The stem check (links) and the short-distance rule (single links).
  virtual void Prepare(TTH_INTERPRETER& /*interp*/) {}
  // The stem check on op3 against the vertical (x) or horizontal (y) stems.
  void CheckXStem(TTH_INTERPRETER& interp);
  void CheckYStem(TTH_INTERPRETER& interp);

 protected:
  explicit TTH_BASIC_COMMAND(int kind);
  static void RoundAndTouchX(TTH_POINT& p, int32_t kind);
  static void RoundAndTouchY(TTH_POINT& p, int32_t kind);
};

// One class per kind; each sets kind and operand count on construction.
// The constructors with operands take them in order (op1 ...).
#define KIP_TTH_COMMAND_CLASS(Name, Code)                                          \
  class Name : public TTH_BASIC_COMMAND {                                          \
   public:                                                                         \
    Name() : TTH_BASIC_COMMAND(Code) {}                                            \
    Name(int32_t a, int32_t b, int32_t c = 0, int32_t d = 0) : Name() {           \
      points[0] = a;                                                               \
      points[1] = b;                                                               \
      points[2] = c;                                                               \
      points[3] = d;                                                               \
    }                                                                              \
    void Apply(TTH_INTERPRETER& interp) const override;                            \
    void Prepare(TTH_INTERPRETER& interp) override;                                \
    bool IsX() const override;                                                     \
    bool IsY() const override { return !IsX(); }                                   \
    bool MovesPoint(int32_t p) const override;                                     \
    bool IsReferencePoint(int32_t p) const override;                               \
  };

KIP_TTH_COMMAND_CLASS(TTH_COMMAND_ALIGNTOP, 1)
KIP_TTH_COMMAND_CLASS(TTH_COMMAND_ALIGNBOTTOM, 2)
KIP_TTH_COMMAND_CLASS(TTH_COMMAND_SINGLELINKH, 3)
KIP_TTH_COMMAND_CLASS(TTH_COMMAND_SINGLELINKV, 4)
KIP_TTH_COMMAND_CLASS(TTH_COMMAND_DOUBLELINKH, 5)
KIP_TTH_COMMAND_CLASS(TTH_COMMAND_DOUBLELINKV, 6)
KIP_TTH_COMMAND_CLASS(TTH_COMMAND_ALIGNH, 7)
KIP_TTH_COMMAND_CLASS(TTH_COMMAND_ALIGNV, 8)
KIP_TTH_COMMAND_CLASS(TTH_COMMAND_INTERPOLATEH, 13)
KIP_TTH_COMMAND_CLASS(TTH_COMMAND_INTERPOLATEV, 14)
KIP_TTH_COMMAND_CLASS(TTH_COMMAND_MIDDLEDELTAH, 20)
KIP_TTH_COMMAND_CLASS(TTH_COMMAND_MIDDLEDELTAV, 21)
KIP_TTH_COMMAND_CLASS(TTH_COMMAND_FINALDELTAH, 22)
KIP_TTH_COMMAND_CLASS(TTH_COMMAND_FINALDELTAV, 23)

#undef KIP_TTH_COMMAND_CLASS

// A new command of the concrete class of the kind (the caller owns it);
// null for a code that names no command.
TTH_BASIC_COMMAND* MakeTthCommand(int kind);

}  // namespace eng
