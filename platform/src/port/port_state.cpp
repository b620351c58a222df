// The current port: state stack, transform, colours and the error word.
#include <algorithm>
#include <vector>

#include "kip/platform/canvas.h"
#include "kip/platform/clip_font.h"
#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"
#include "port/port_internal.h"

namespace kip {

namespace {

// Keeps the one drawing port: a fixed-size stack of graphics states, plus the focused canvas,
// installed clip, device mirror, error word and antialias flag that all states share. Setters
// write the top state; those for colour, pen mode and clip also raise kParamsDirty when the value
// differs from what the device side holds, and PortFocus(true) then asks the canvas to update.
// PortInit sizes the stack, PortSave and PortRestore move within it, and PortEnd releases what it
// holds. PortGuard turns failures into the error word, which PortGetError reads and clears.
struct Port {
  std::vector<PortState> stack;
  // Index of the current state, not a count: 0 is the base state, stack.size() - 1 the deepest.
  int depth = 0;
  // This and installedClip each hold a reference of their own, apart from those held by the
  // states.
  Obj focusedCanvas = nullptr;
  Obj installedClip = nullptr;
  DeviceMirror mirror;
  int16_t error = 0;
  bool antialias = true;
};

Port& P() {
  static Port port;
  return port;
}

// Until PortInit runs, a lone base state stands in so that nothing reads
// outside the stack.
PortState& Top() {
  Port& p = P();
  if (p.stack.empty()) p.stack.resize(1);
  return p.stack[static_cast<size_t>(p.depth)];
}

// Copying a PortState copies bare object pointers, so each copy needs this call, paired later with
// ReleaseState. The two must name the same fields, or references leak or are dropped twice.
void RetainState(const PortState& s) {
  ObjectRetain(s.canvas);
  ObjectRetain(s.path);
  ObjectRetain(s.clip);
  ObjectRetain(s.font);
  ObjectRetain(s.dash);
}

void ReleaseState(PortState* s) {
  ObjectReleaseRef(&s->canvas);
  ObjectReleaseRef(&s->path);
  ObjectReleaseRef(&s->clip);
  ObjectReleaseRef(&s->font);
  ObjectReleaseRef(&s->dash);
}

// Retains the new value before releasing the old one, in case the old object holds the last
// reference to the new.
void Replace(Obj* field, Obj value) {
  if (*field == value) return;
  ObjectRetain(value);
  ObjectRelease(*field);
  *field = value;
}

// Only ever raises the flag: setting a value back to the mirrored one leaves an earlier mark
// standing.
void MarkDirtyIf(bool differs) {
  if (differs) P().mirror.flags |= kParamsDirty;
}

}  // namespace

void PortGuard(const std::function<void()>& body) {
  const CaughtFailure f = CatchFailure(body);
  // PortSetError ignores 0, so a failure that carries no code is recorded as kFailNoMemory rather
  // than lost.
  if (f.failed) PortSetError(f.code == 0 ? static_cast<int16_t>(kFailNoMemory) : f.code);
}

PortState& PortCurrent() { return Top(); }
DeviceMirror& PortMirror() { return P().mirror; }
Obj PortFocusedCanvas() { return P().focusedCanvas; }
void PortSetFocusedCanvas(Obj canvas) { Replace(&P().focusedCanvas, canvas); }
Obj PortInstalledClip() { return P().installedClip; }
void PortSetInstalledClip(Obj clip) { Replace(&P().installedClip, clip); }
int PortDepth() { return P().depth; }

// ---- lifecycle ----

void PortInit(int16_t count) {
  InstallMPathClasses();
  InstallClipFontClasses();
  InstallCanvasClasses();
  // Lets PortInit run again: the old states drop their references before assign overwrites them.
  PortEnd();
  Port& p = P();
  // The stack does not grow after this. A count of 8 allows 7 saves above the base state; zero or
  // a negative count still gives the base state.
  p.stack.assign(static_cast<size_t>(std::max<int16_t>(count, 1)), PortState{});
  p.depth = 0;
  p.mirror = DeviceMirror{};
  p.error = 0;
  p.antialias = true;
  PortState& s = Top();
  s.canvas = ObjectRetain(Send<sel::New_t>(static_cast<ClassIndex>(kClass_MCanvas)));
  s.font = ObjectRetain(Send<sel::DefaultMFont_t>(static_cast<ClassIndex>(kClass_MFont)));
  s.flatness = kFixedOne;
  s.matrix = MatrixFixedIdentity();
  s.inverse = MatrixFixedIdentity();
  // Both matrices are the identity, so the inverse is already right and need not be computed.
  s.stateFlags = kInverseValid | kNoCurrentPoint;
  s.path = ObjectRetain(NewMPath());
  PortReset();
}

void PortEnd() {
  Port& p = P();
  // Unfocus is sent first, while the port still holds its reference to the canvas.
  if (p.focusedCanvas) Send<sel::MCanvasUnfocus_t>(p.focusedCanvas);
  // Slots above depth own nothing, since PortRestore released them. The empty test covers a call
  // before any state exists, when depth 0 would still give one pass.
  for (int i = p.depth; i >= 0 && !p.stack.empty(); --i) ReleaseState(&p.stack[static_cast<size_t>(i)]);
  ObjectReleaseRef(&p.focusedCanvas);
  ObjectReleaseRef(&p.installedClip);
  p.stack.clear();
  p.depth = 0;
  MFontReleaseDefault();
}

// Does not itself touch canvas, clip, font, dash, matrix or flatness; those keep their values
// across a reset.
void PortReset() {
  PortState& s = Top();
  s.miterLimit = 10 * kFixedOne;
  s.lineWidth = kFixedOne;
  s.lineCap = 0;
  s.lineJoin = 0;
  s.strokeAdjust = kFixedOne;
  PortNewPath();
  PortSetForeGray(0);
  PortSetPenMode(0);
  s.penFlag = 1;
  MarkDirtyIf(P().mirror.penFlag != 1);
}

void PortSave() {
  Port& p = P();
  // depth + 1 is the slot to be filled: with 4 slots and depth 3, 4 >= 4 refuses the save and
  // leaves the current state as it was.
  if (p.stack.empty() || static_cast<size_t>(p.depth) + 1 >= p.stack.size()) {
    PortSetError(kPortStackFull);
    return;
  }
  PortState copy = Top();
  RetainState(copy);
  // Both states now point to the same path object; only the new top one is marked as sharing it.
  copy.stateFlags |= kPathShared;
  // Plain assignment leaks nothing, because a slot above depth holds no references.
  p.stack[static_cast<size_t>(++p.depth)] = copy;
}

void PortRestore() {
  Port& p = P();
  if (p.depth == 0) {
    PortSetError(kPortNothingSaved);
    return;
  }
  ReleaseState(&Top());
  --p.depth;
  // The restored state may differ from the device in many ways at once, so it is marked dirty
  // without comparing.
  p.mirror.flags |= kParamsDirty;
  // Moves the focus back if the canvas changed, but sends no parameters; the dirty mark waits for
  // a PortFocus(true).
  PortGuard([] { PortFocus(false); });
}

// Moves the focus from the old canvas to the current one, unfocusing first. It does not write
// focusedCanvas itself; that goes through PortSetFocusedCanvas.
void PortFocus(bool update) {
  Port& p = P();
  Obj canvas = Top().canvas;
  if (canvas != p.focusedCanvas) {
    if (p.focusedCanvas) Send<sel::MCanvasUnfocus_t>(p.focusedCanvas);
    if (canvas) Send<sel::MCanvasFocus_t>(canvas);
  }
  if (update && canvas && (p.mirror.flags & kParamsDirty)) Send<sel::MCanvasGrafUpdateParms_t>(canvas);
}

void PortSync() {
  // Marking dirty by hand makes PortFocus(true) send the update even if each value equals its
  // mirror.
  P().mirror.flags |= kParamsDirty | kFullRefresh;
  PortGuard([] { PortFocus(true); });
}

// ---- canvas, transform, clip ----

void PortSetCanvas(Obj canvas) {
  PortState& s = Top();
  Obj old = s.canvas;
  // Set before it is retained, because PortInitMatrix and PortResetClip find the canvas through
  // Top().
  s.canvas = canvas;
  const CaughtFailure f = CatchFailure([] {
    PortInitMatrix();
    PortResetClip();
  });
  if (f.failed) {
    // The old canvas has not been released yet, so putting the pointer back needs no change of
    // references.
    s.canvas = old;
    PortSetError(f.code);
    return;
  }
  // Retain comes before release so that setting the same canvas again cannot free it.
  ObjectRetain(canvas);
  ObjectRelease(old);
}

Obj PortGetCanvas() { return Top().canvas; }

void PortGetCanvasMatrix(Matrix* out) {
  if (Top().canvas) {
    Send<sel::MCanvasGetMatrix_t>(Top().canvas, out);
  } else {
    *out = MatrixFixedIdentity();
  }
}

void PortInitMatrix() {
  Matrix m;
  PortGetCanvasMatrix(&m);
  PortSetMatrix(m);
}

void PortSetMatrix(const Matrix& m) {
  Top().matrix = m;
  // The inverse is only marked stale here; PortInverseMatrix computes it when someone asks, so a
  // run of transforms costs no inversions.
  Top().stateFlags &= static_cast<uint16_t>(~kInverseValid);
}

void PortGetMatrix(Matrix* out) { *out = Top().matrix; }

void PortConcat(const Matrix& m) {
  MatrixConcat(m, &Top().matrix);
  Top().stateFlags &= static_cast<uint16_t>(~kInverseValid);
}

void PortTranslate(Fixed tx, Fixed ty) {
  Matrix m;
  MatrixSetTranslate(&m, tx, ty);
  PortConcat(m);
}

void PortScale(Fixed sx, Fixed sy) {
  Matrix m;
  MatrixSetScale(&m, sx, sy);
  PortConcat(m);
}

void PortRotate(Fixed degrees) {
  Matrix m;
  MatrixSetRotate(&m, degrees);
  PortConcat(m);
}

const Matrix& PortInverseMatrix() {
  PortState& s = Top();
  if (!(s.stateFlags & kInverseValid)) {
    if (!MatrixInvert(s.matrix, &s.inverse)) {
      // A matrix that cannot be inverted yields the identity and an error. The valid flag is set
      // all the same, so the error is raised once per matrix change, not on each call.
      s.inverse = MatrixFixedIdentity();
      PortSetError(kFailOutOfRange);
    }
    s.stateFlags |= kInverseValid;
  }
  return s.inverse;
}

void PortUserToDevice(Fixed x, Fixed y, FixPoint* out) { MatrixTransformPoint(Top().matrix, x, y, out); }
void PortUserToDeviceDelta(Fixed dx, Fixed dy, FixPoint* out) {
  MatrixTransformVector(Top().matrix, dx, dy, out);
}
void PortDeviceToUser(Fixed x, Fixed y, FixPoint* out) { MatrixTransformPoint(PortInverseMatrix(), x, y, out); }
void PortDeviceToUserDelta(Fixed dx, Fixed dy, FixPoint* out) {
  MatrixTransformVector(PortInverseMatrix(), dx, dy, out);
}

void PortSetClip(Obj clip) {
  PortState& s = Top();
  if (s.clip != clip) Replace(&s.clip, clip);
  // Compared with the installed clip, not the state's previous one: what counts is whether the
  // device has to change.
  MarkDirtyIf(clip != P().installedClip);
}

void PortResetClip() {
  Obj canvas = Top().canvas;
  PortSetClip(canvas ? Send<sel::MCanvasGetClipPath_t>(canvas) : nullptr);
}

void PortActivateClip() {
  PortGuard([] {
    PortFocus(false);
    Obj clip = Top().clip;
    if (clip != P().installedClip) {
      if (clip) Send<sel::MClipPathActivate_t>(clip);
      // Recorded only after activation succeeds, so a failed one is tried again next time. A null
      // clip is recorded without any send.
      PortSetInstalledClip(clip);
    }
  });
}

// ---- colours ----

uint8_t ColorTo8(uint16_t c) { return static_cast<uint8_t>((static_cast<uint32_t>(c) * 255u + 32767u) / 65535u); }

// c * 257: 0 and 255 map onto 0 and 0xFFFF, 128 onto 32896, and ColorTo8
// brings every value back.
uint16_t ColorTo16(uint8_t c) { return static_cast<uint16_t>(c * 257u); }

void PortSetForeColor(const PortColor& c) {
  Top().foreColor = c;
  MarkDirtyIf(!(c == P().mirror.color));
}

PortColor PortGetForeColor() { return Top().foreColor; }

void PortSetForeGray(Fixed level) {
  // 1.0 is 0x10000, one more than 16 bits hold, so it becomes 0xFFFF; 0x8000 passes unchanged and
  // negative levels become 0.
  const uint16_t g = level >= 0x10000 ? 0xFFFF : level < 0 ? 0 : static_cast<uint16_t>(level);
  PortSetForeColor(PortColor{g, g, g, 0xFFFF});
}

void PortSetForeColorRef(uint32_t colorref) {
  // Red is the low byte and the top byte is ignored: 0x00FF8000 gives red 0, green 32896, blue
  // 65535.
  PortSetForeColor(PortColor{ColorTo16(static_cast<uint8_t>(colorref)), ColorTo16(static_cast<uint8_t>(colorref >> 8)),
                             ColorTo16(static_cast<uint8_t>(colorref >> 16)), 0xFFFF});
}

void PortSetCMYKColor(const PortCMYK& cmyk) {
  uint16_t rgb[4];
  // Converted at once; the state keeps only RGB, so the CMYK values cannot be read back.
  CmykToRgb(cmyk.c, cmyk.m, cmyk.y, cmyk.k, rgb);
  PortSetForeColor(PortColor{rgb[0], rgb[1], rgb[2], 0xFFFF});
}

uint32_t PortGetForeColorRef() {
  const PortColor& c = Top().foreColor;
  return ColorTo8(c.red) | (static_cast<uint32_t>(ColorTo8(c.green)) << 8) |
         (static_cast<uint32_t>(ColorTo8(c.blue)) << 16);
}

void PortSetPenMode(int16_t mode) {
  Top().penMode = mode;
  MarkDirtyIf(mode != P().mirror.mode);
}
int16_t PortGetPenMode() { return Top().penMode; }

// This and the stroke setters below leave the dirty flag alone; they have no counterpart that is
// compared in the mirror.
void PortSetLineWidth(Fixed w) { Top().lineWidth = w; }
Fixed PortGetLineWidth() { return Top().lineWidth; }
void PortSetMiterLimit(Fixed m) { Top().miterLimit = m; }
Fixed PortGetMiterLimit() { return Top().miterLimit; }
void PortSetFlatness(Fixed f) { Top().flatness = f; }
Fixed PortGetFlatness() { return Top().flatness; }
void PortSetStrokeAdjust(Fixed v) { Top().strokeAdjust = v; }
Fixed PortGetStrokeAdjust() { return Top().strokeAdjust; }

namespace {
// Caps and joins are 0, 1 or 2; anything else is refused.
void SetStyle(int16_t* field, int16_t value) {
  if (value < 0 || value > 2) {
    PortSetError(kPortBadCapOrJoin);
    return;
  }
  *field = value;
}
}  // namespace

void PortSetLineCap(int16_t cap) { SetStyle(&Top().lineCap, cap); }
int16_t PortGetLineCap() { return Top().lineCap; }
void PortSetLineJoin(int16_t join) { SetStyle(&Top().lineJoin, join); }
int16_t PortGetLineJoin() { return Top().lineJoin; }

bool PortSetDeviceLineWidth(bool on) {
  uint16_t& f = Top().stateFlags;
  const bool was = (f & kDeviceLineWidth) != 0;
  f = on ? (f | kDeviceLineWidth) : (f & static_cast<uint16_t>(~kDeviceLineWidth));
  return was;
}

// Returns true only if this call did the hiding, so a nested caller can tell whether it is the one
// to show drawing again.
bool PortHideDrawing() {
  uint16_t& f = Top().stateFlags;
  if (f & kDrawingHidden) return false;
  f |= kDrawingHidden;
  return true;
}

bool PortShowDrawing() {
  uint16_t& f = Top().stateFlags;
  if (!(f & kDrawingHidden)) return false;
  f &= static_cast<uint16_t>(~kDrawingHidden);
  return true;
}

// Kept in the port, not in the state, so PortSave and PortRestore do not affect it.
bool PortSetAntialias(bool on) {
  const bool was = P().antialias;
  P().antialias = on;
  return was;
}
bool PortGetAntialias() { return P().antialias; }

void PortSetDash(int16_t count, const Fixed* dashes, Fixed offset) {
  PortGuard([&] {
    // No count or no array clears the dash. If NewMDash fails, Replace is not reached and the old
    // dash stays.
    Obj dash = count > 0 && dashes ? NewMDash(count, dashes, offset) : nullptr;
    Replace(&Top().dash, dash);
  });
}

void PortSetFont(Obj font) { Replace(&Top().font, font); }

void PortSetError(int16_t code) {
  // Zero is ignored so that a success cannot wipe out an earlier error; a later error does replace
  // an earlier one.
  if (code != 0) P().error = code;
}

int16_t PortGetError() {
  const int16_t e = P().error;
  P().error = 0;
  return e;
}

}  // namespace kip
