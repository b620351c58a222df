// MGXecutive: the graphics-state operators.  The state they read and change
// belongs to the read under way, never to the drawing port.
#include <cmath>
#include <mutex>
#include <vector>

#include "font_read_private.h"
#include "kip/model/startup.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/value_classes.h"
#include "postscript_private.h"

namespace kip {

namespace {

// Carries out the graphics-state operators met while a font program is read. An operator arrives
// in MGPrimMethod as a code, takes its operands from the interpreter's stack and reads or changes
// one state shared by the whole process, reached through G(), which also holds the saved copies
// and the import transform. MGBeginRead must come first to clear what an earlier read left;
// MGRestoreAll unwinds the saves. InstallFontReadClasses has to register the operators before they
// can be dispatched.
struct GraphicsState {
  Matrix ctm;
  Fixed lineWidth = kFixedOne;
  Fixed flat = kFixedOne;
  Fixed miter = 10 * kFixedOne;
  int32_t cap = 0;
  int32_t join = 0;
  Fixed x = 0;
  Fixed y = 0;
};

struct ReadGraphics {
  GraphicsState current;
  std::vector<GraphicsState> saved;
  PSImportState import;
};

ReadGraphics& G() {
  static ReadGraphics g;
  return g;
}

bool IsKind(Obj o, ClassIndex cls) { return o && ObjectIsKindOf(o, cls); }

Matrix MatrixOfReals(const double v[6]) {
  Matrix m = MatrixFloatIdentity();
  for (int i = 0; i < 6; ++i) {
    // An infinite or NaN entry becomes 0 and the rest are held within 1e30 either way, because a
    // double such as 1e300 does not fit the float it is cast to.
    const double d = std::isfinite(v[i]) ? std::clamp(v[i], -1e30, 1e30) : 0.0;
    m.setFl(i, static_cast<float>(d));
  }
  MatrixSetFlags(&m, true);
  return m;
}

void Apply(const Matrix& m, double x, double y, bool vector, double* ox, double* oy) {
  *ox = m.real(kMa) * x + m.real(kMc) * y + (vector ? 0.0 : m.real(kMtx));
  *oy = m.real(kMb) * x + m.real(kMd) * y + (vector ? 0.0 : m.real(kMty));
}

// Inverts the 2 by 2 part through its determinant and carries the offset along. With a=2, d=4,
// b=c=0, tx=10 and ty=20 the determinant is 8 and the result is a=0.5, d=0.25, tx=-5, ty=-5. The
// entries are copied to locals before out is written, since TransformOp passes one matrix as both
// arguments. On false, out is untouched.
bool Invert(const Matrix& m, Matrix* out) {
  const double a = m.real(kMa), b = m.real(kMb), c = m.real(kMc), d = m.real(kMd);
  const double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return false;
  const double tx = m.real(kMtx), ty = m.real(kMty);
  const double v[6] = {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
  *out = MatrixOfReals(v);
  return true;
}

// Clamps before converting because 16.16 has no room for larger whole parts: an operand of 40000
// becomes 32767.
Fixed PopFixed(Obj x) { return DoubleToFixed(std::clamp(XPopReal(x), -32767.0, 32767.0)); }

// transform, itransform, dtransform, idtransform with the optional matrix.
void TransformOp(Obj x, bool inverse, bool vector) {
  Matrix m;
  Matrix use = G().current.ctm;
  // The optional matrix lies above the coordinates, so it has to leave the stack before they are
  // popped.
  if (MatrixOperand(x, &m)) {
    use = m;
    XDiscard(x, 1);
  }
  if (inverse && !Invert(use, &use)) RaiseFailure(kXRange, 0);
  const double py = XPopReal(x);
  const double px = XPopReal(x);
  double ox = 0, oy = 0;
  Apply(use, px, py, vector, &ox, &oy);
  XPushReal(x, ox);
  XPushReal(x, oy);
}

// scale and translate: with a matrix operand the matrix is set and pushed
// back, else the current transform changes.
void ScaleOrTranslate(Obj x, bool scale) {
  Matrix m;
  Obj array = MatrixOperand(x, &m);
  // Discarding the operand can drop the stack's reference, so the array is retained first and held
  // until it has been pushed back.
  if (array) {
    ObjectRetain(array);
    XDiscard(x, 1);
  }
  HeldObj held(array);
  const double b = XPopReal(x);
  const double a = XPopReal(x);
  // scale with 2 3 builds {2, 0, 0, 3, 0, 0}; translate with 5 7 builds {1, 0, 0, 1, 5, 7}. The
  // second operand is on top, which is why b is popped before a.
  const double v[6] = {scale ? a : 1, 0, 0, scale ? b : 1, scale ? 0 : a, scale ? 0 : b};
  const Matrix op = MatrixOfReals(v);
  if (array) {
    StoreMatrix(array, op);
    XPushObject(x, array);
  } else {
    MatrixConcat(op, &G().current.ctm);
  }
}

int32_t MGPrimMethod(Obj x, int32_t code) {
  GraphicsState& g = G().current;
  Matrix m;
  switch (code) {
    case 0: {
      if (!MatrixOperand(x, &m)) RaiseFailure(kXType, 0);
      XDiscard(x, 1);
      MatrixConcat(m, &g.ctm);
      break;
    }
    case 1: XPushReal(x, FixedToDouble(g.flat)); break;
    case 2: XPushInteger(x, g.cap); break;
    case 3: XPushInteger(x, g.join); break;
    case 4: XPushReal(x, FixedToDouble(g.lineWidth)); break;
    case 5: {
      Obj array = MatrixOperand(x, &m);
      if (!array) RaiseFailure(kXType, 0);
      // The array is filled in place and stays on the stack, so it already is the operator's
      // result and nothing is pushed.
      StoreMatrix(array, g.ctm);
      break;
    }
    case 6: XPushReal(x, FixedToDouble(g.miter)); break;
    case 7:
      XPushReal(x, FixedToDouble(g.x));
      XPushReal(x, FixedToDouble(g.y));
      break;
    case 8: {
      Obj array = MatrixOperand(x, &m);
      if (!array) RaiseFailure(kXType, 0);
      StoreMatrix(array, PSImportDefaultMatrix(G().import, MatrixFixedIdentity()));
      break;
    }
    case 9: TransformOp(x, false, true); break;
    case 10: TransformOp(x, true, true); break;
    case 11: TransformOp(x, true, false); break;
    case 12:
      if (G().saved.empty()) RaiseFailure(kXGStateUnderflow, 0);
      // g refers to the current state, so this replaces the transform, line settings and point
      // together. The copy must come before pop_back destroys its source.
      g = G().saved.back();
      G().saved.pop_back();
      break;
    case 13:
      if (static_cast<int>(G().saved.size()) >= kMaxGraphicsSaves) RaiseFailure(kFailGraphicsStackFull, 0);
      G().saved.push_back(g);
      break;
    case 14: RaiseFailure(kXUnknownOperator, 0);
    case 15: ScaleOrTranslate(x, true); break;
    case 16: g.flat = PopFixed(x); break;
    case 17:
    case 18: {
      // The operand is popped even when it is then ignored: a 5 leaves the old setting but does
      // not stay on the stack.
      const int32_t v = XPopInteger(x);
      // Values outside 0..2 are kept out of the state.
      if (v >= 0 && v <= 2) (code == 17 ? g.cap : g.join) = v;
      break;
    }
    case 19: g.lineWidth = PopFixed(x); break;
    case 20: g.miter = PopFixed(x); break;
    case 21: TransformOp(x, false, false); break;
    case 22: ScaleOrTranslate(x, false); break;
    case 23: RaiseFailure(kXAbort, 0);
    default: RaiseFailure(kXUnknownOperator, 0);
  }
  return 0;
}

void DefinePrimRoutine(ClassIndex, const char* name, PrimFamily family, int16_t code) {
  if (family == PrimFamily::kGraphicsState) XDefinePrim(name, sel::MGPrim, code);
}

void Install() {
  InstallPostScriptClasses();
  SetMethod<sel::MGPrim_t>(kClass_MGXecutive, &MGPrimMethod);
  InstallFontXecutiveClass();
  // The routine is swapped in just for the class set-up call, so that DefinePrimRoutine can pick
  // out the graphics-state family, and the previous one is put back afterwards.
  const XDefinePrimRoutine previous = SetXDefinePrimRoutine(&DefinePrimRoutine);
  MGXecutiveClassInit(kClass_MGXecutive);
  SetXDefinePrimRoutine(previous);
}

}  // namespace

void InstallFontReadClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

void MGBeginRead(const Matrix& m) {
  G().saved.clear();
  G().current = GraphicsState{};
  G().current.ctm = m;
  PSResetSaveCount(&G().import);
  PSSetImportXform(&G().import, m, 1);
}

void MGSetReadTransform(const Matrix& m) {
  G().current.ctm = m;
  PSSetImportXform(&G().import, m, 1);
}

void MGRestoreAll() {
  // The oldest saved state is copied last and so ends up current. With nothing saved, the current
  // state stays as it is.
  while (!G().saved.empty()) {
    G().current = G().saved.back();
    G().saved.pop_back();
  }
  PSSetImportXform(&G().import, MatrixFixedIdentity(), 0);
}

const Matrix& MGCurrentMatrix() { return G().current.ctm; }
void MGSetCurrentPoint(Fixed x, Fixed y) {
  G().current.x = x;
  G().current.y = y;
}
void MGGetCurrentPoint(Fixed* x, Fixed* y) {
  *x = G().current.x;
  *y = G().current.y;
}
void MGLineState(Fixed* width, int32_t* cap, int32_t* join) {
  *width = G().current.lineWidth;
  *cap = G().current.cap;
  *join = G().current.join;
}
void MGUserToDevice(double x, double y, bool vector, double* ox, double* oy) {
  Apply(G().current.ctm, x, y, vector, ox, oy);
}
int32_t MGSaveDepth() { return static_cast<int32_t>(G().saved.size()); }

// Peeks without popping, so the caller discards the operand. Null means no matrix is there: an
// empty stack, another type, a procedure, or a length other than six. A six-element array with an
// element that is not a number raises a type failure instead.
Obj MatrixOperand(Obj x, Matrix* out) {
  if (XStackDepth(XOperandStack(x)) < 1) return nullptr;
  Obj top = XPeek(x, 0);
  if (!IsKind(top, kClass_SharedArray) || IsKind(top, kClass_XProc) || PsOpLength(top) != 6) return nullptr;
  double v[6];
  for (int32_t i = 0; i < 6; ++i) {
    Obj e = PsOpGet(top, i);
    if (!IsKind(e, kClass_XNumber)) RaiseFailure(kXType, 0);
    v[i] = Send<sel::XNumGetReal_t>(e);
  }
  if (out) *out = MatrixOfReals(v);
  return top;
}

void StoreMatrix(Obj array, const Matrix& m) {
  for (int32_t i = 0; i < 6; ++i) {
    Obj value = m.isFloat() ? NewXReal(m.real(i)) : NewMRealValue(m.fx(i));
    ObjectRetain(value);
    HeldObj held(value);
    PsOpPut(array, i, value);
  }
}

}  // namespace kip
