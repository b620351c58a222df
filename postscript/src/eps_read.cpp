// EPSXecutive: EPS drawings read into one CompPath and one KipStyle.
#include "kip/postscript/eps_read.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kip/model/contour_builder.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/startup.h"
#include "kip/model/style.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/runtime/value_classes.h"
#include "postscript_private.h"

namespace kip {

namespace {

// Run before the file: names the recognised programs' prologs would have
// defined, so their drawing operators run here without the prolog.
constexpr const char* kEPSHeader[] = {
    "/DraftlineDict 200 dict def",
    "/DLIODict DraftlineDict def",
    "/TypeStylerDict DraftlineDict def",
    "/bdf{bind def}bind def",
    "/ldef{load def}bdf",
    "/save{1 gsave}bdf",
    "/restore{pop grestore}bdf",
    "/vms /gsave ldef",
    "/vmr /grestore ldef",
    "/vmrs{vmr vms}bdf",
    "/EXEC{/exec load}bdf",
    "/npop{{pop}repeat}bdf",
    "/eodualfill{10 npop fill}bdf",
    "/dualfill /eodualfill ldef",
    "/eogradfill /dualfill ldef",
    "/gradfill /eogradfill ldef",
    "/eostarburst{6 npop fill}bdf",
    "/starburst /eostarburst ldef",
    "/dfill{4 npop curchar fill}bdf",
    "/zfill{6 npop textobject fill}bdf",
    "/currentscreen{60 45 {}}bdf",
    "/setscreen{pop pop pop}bdf",
    "/`{dup type arraytype ne{5 npop}if vms concat}bdf",
    "/~ /vmr ldef",
};

// The state decides what EPSTokenHandler does with a token. In kSkipping, comments that start with
// %% are still run as names, so operators bound to such names can change the state; in kInlineData
// even these are dropped until the marker has been counted down.
enum ReadingState : int16_t { kSkipping = 0, kPrelude = 1, kDrawing = 2, kInlineData = 3 };

// Coordinates stay within 16,383 units each way so that spans and boxes of
// the model never overflow.
constexpr double kCoordinateLimit = 16383.0;
// pathforall hands at most this many segments to procedures per read.
constexpr int64_t kPathForAllLimit = 1'000'000;

// One of these lives on the stack of XReadEPS for the length of a read, and gRead points to it.
// Pointers to contours in it are borrowed from the path list, so a contour deleted from the list
// must leave `contour` first.
struct ReadState {
  // Zero or less means no limit for a single contour; the total over the read is still held to
  // kEPSMaxPoints.
  int32_t limit = 0;
  int16_t state = kSkipping;
  int16_t savedState = kSkipping;
  int16_t format = 0;
  bool evenOdd = false;
  // Set by the colour operators and copied into the style by Fill and Stroke, so a colour set
  // after the last of these has no effect.
  Fixed grey = 0;
  std::string skipMarker;
  int32_t skipCount = 0;
  bool skipStarted = false;
  Obj path = nullptr;     // the CompPath (owned by the read)
  Obj list = nullptr;     // its path list
  Obj contour = nullptr;  // the contour being drawn (owned by the list)
  // Counts drawing operators, not records: a curve adds one, like a line.
  int32_t contourPoints = 0;
  // The records of the contour being drawn, gathered here and laid into
  // `contour` in one step when it ends or the path is read. While `contour`
  // holds records of its own (laid in before the path was read), the drawing
  // goes to it directly and this stays empty.
  CubicContourBuilder pending;
  // Never lowered, so contours dropped as clips, stubs or duplicates still count towards the
  // limit.
  int64_t totalPoints = 0;
  Obj style = nullptr;
  int16_t fatal = 0;  // a failure that ends the read, kept across the handler
  // Segments handed to pathforall procedures so far, summed over the whole read.
  int64_t walked = 0;
  // Contours kept so far by the hash of their points.
  std::unordered_multimap<uint64_t, Obj> seen;
};

ReadState* gRead = nullptr;
// Copied into the options of an executive when it is made; a later change does not reach
// executives that already exist.
int64_t gBudget = 20'000'000;

// Raises kXUndefined when no read is under way, so an EPS operator run outside XReadEPS fails
// instead of following a null pointer.
ReadState& R() {
  if (!gRead) RaiseFailure(kXUndefined, 0);
  return *gRead;
}

// Ends the read with the code: the token handler raises it again once the
// interpreter has absorbed it.
[[noreturn]] void Fatal(int16_t code) {
  R().fatal = code;
  RaiseFailure(code, 0);
}

struct EpsPrimName {
  const char* name;
  int16_t code;
  // The operator's name and object, made once for every reading executive
  // (kept for the process, as the system dictionary's own operators are).
  Obj key = nullptr;
  Obj prim = nullptr;
};
std::vector<EpsPrimName>& EpsNames() {
  static std::vector<EpsPrimName> names;
  return names;
}

// Stands in as the definition hook while Install runs the class init. The key and object stay null
// here and are filled in once the whole list is known.
void CollectPrim(ClassIndex, const char* name, PrimFamily family, int16_t code) {
  if (family == PrimFamily::kEps) EpsNames().push_back({name, code, nullptr, nullptr});
}

// NaN and infinities become 0 and the rest is clamped, so 20000 gives 16383 and the conversion
// cannot overflow.
Fixed ToFixed(double v) {
  if (!std::isfinite(v)) v = 0;
  return DoubleToFixed(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}

// Colour parts outside 0 to 1 are pulled to the nearer end: 1.5 gives 1.0 and -0.2 gives 0.
Fixed Fraction(double v) {
  if (!std::isfinite(v)) v = 0;
  return DoubleToFixed(std::clamp(v, 0.0, 1.0));
}

// The y value lies on top of the stack, so it comes off first.
void PopPoint(Obj x, double* px, double* py) {
  *py = XPopReal(x);
  *px = XPopReal(x);
}

// The clamp in ToFixed applies to the device values, after the matrix. The current point is
// clamped separately, in user units.
void Device(double x, double y, Fixed* dx, Fixed* dy) {
  double ox = 0, oy = 0;
  MGUserToDevice(x, y, false, &ox, &oy);
  *dx = ToFixed(ox);
  *dy = ToFixed(oy);
}

// Runs at the start of each EPS operator, before it draws. With a limit of 100, the point that
// makes 101 is still added, and the next EPS operator ends the read.
void CheckLimit() {
  ReadState& r = R();
  if (r.limit > 0 && r.contour && r.contourPoints > r.limit) Fatal(kFailPathTooComplex);
  if (r.totalPoints > kEPSMaxPoints) Fatal(kFailPathTooComplex);
}

void CountPoint() {
  ReadState& r = R();
  ++r.contourPoints;
  ++r.totalPoints;
}

// A line, curve or close without a moveto before it ends the read. The same holds after a clip,
// which takes the current contour away.
void NeedContour() {
  if (!R().contour) Fatal(kFailUnknownFormat);
}

// The kind of each point is mixed in with its coordinates, and the start value depends on the
// count. The hash only narrows the search; PathsEqual decides. It reads the contour's own records,
// so the gathered ones must have been laid in before.
uint64_t PointsHash(Obj contour) {
  const int32_t n = PointArrayCount(contour);
  const PathPoint* p = PointArrayRecords(contour);
  uint64_t h = 1469598103934665603ull ^ static_cast<uint64_t>(n);
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t words[3] = {static_cast<uint32_t>(p[i].x), static_cast<uint32_t>(p[i].y), p[i].kind};
    for (const uint64_t w : words) h = (h ^ w) * 1099511628211ull;
  }
  return h;
}

// Lays the gathered records into the contour being drawn.
void FlushContour() {
  // Does nothing without a contour or without gathered records, so callers need no test of their
  // own. Anything that reads the contours through the path list has to call it first.
  ReadState& r = R();
  if (r.contour && r.pending.Count() > 0) r.pending.AppendTo(r.contour);
}

// True when the next records go to the builder: it holds the contour so far.
bool Gathering(ReadState& r) { return r.pending.Count() > 0 || PointArrayCount(r.contour) == 0; }

// Ends the contour being drawn and decides whether it stays in the path. MoveTo calls it for the
// contour before, and XReadEPS once more for the last. An outline drawn once for its fill and
// again for its stroke is kept once.
void FinishContour() {
  ReadState& r = R();
  Obj c = r.contour;
  if (!c) return;
  FlushContour();
  // Cleared before the list may delete the contour, so that no later operator can reach a contour
  // that is gone.
  r.contour = nullptr;
  r.contourPoints = 0;
  // Cleanup goes before the count and the hash, so that both see the tidied points and equal
  // outlines are compared in the same form.
  Send<sel::PathCleanup_t>(c);
  // A contour left with one triple or none, such as a lone moveto, encloses nothing and is taken
  // out.
  if (Send<sel::PathCountTriples_t>(c) <= 1) {
    MListDelItem(r.list, c);
    return;
  }
  const uint64_t h = PointsHash(c);
  const auto range = r.seen.equal_range(h);
  for (auto it = range.first; it != range.second; ++it) {
    // Different contours may share a hash, so a match is confirmed by comparing the paths
    // themselves.
    if (PathsEqual(it->second, c)) {
      MListDelItem(r.list, c);
      return;
    }
  }
  // The map holds plain pointers. They stay good because the list owns the contours, and a contour
  // enters here only after it has passed the tests that could delete it.
  r.seen.emplace(h, c);
}

// The current point is stored in user units and the outline in device units. FinishContour must
// run before the new moveto is gathered, since it empties the builder into the old contour.
void MoveTo(double ux, double uy) {
  ReadState& r = R();
  MGSetCurrentPoint(ToFixed(ux), ToFixed(uy));
  FinishContour();
  Obj contour = NewCubicPath();
  // From here the path's list owns the contour, and the read state only borrows it.
  CompPathAppend(r.path, contour);
  r.contour = contour;
  Fixed dx, dy;
  Device(ux, uy, &dx, &dy);
  r.pending.Moveto(dx, dy);
  CountPoint();
}

// NeedContour comes first, so a line without a contour leaves the current point as it was.
void LineTo(double ux, double uy) {
  NeedContour();
  MGSetCurrentPoint(ToFixed(ux), ToFixed(uy));
  Fixed dx, dy;
  Device(ux, uy, &dx, &dy);
  ReadState& r = R();
  // Once pathforall or pathbbox has laid the start of the contour in, the builder is empty and the
  // contour is not. Later segments then go straight to the contour, which keeps them in drawing
  // order.
  if (Gathering(r)) {
    r.pending.Lineto(dx, dy);
  } else {
    Send<sel::Lineto_t>(r.contour, dx, dy);
  }
  CountPoint();
}

// Takes two control points and the end point, in user units; the end point becomes the current
// point. The v, y and relative forms fill in the same six values and come here too.
void CurveTo(const double u[6]) {
  NeedContour();
  MGSetCurrentPoint(ToFixed(u[4]), ToFixed(u[5]));
  Fixed d[6];
  for (int i = 0; i < 3; ++i) Device(u[2 * i], u[2 * i + 1], &d[2 * i], &d[2 * i + 1]);
  ReadState& r = R();
  if (Gathering(r)) {
    r.pending.Curveto(d[0], d[1], d[2], d[3], d[4], d[5]);
  } else {
    Send<sel::Curveto_t>(r.contour, d[0], d[1], d[2], d[3], d[4], d[5]);
  }
  CountPoint();
}

// Pops from the last operand back, so u ends up in the order the file wrote: x1 y1 x2 y2 x3 y3.
void PopCurve(Obj x, double u[6]) {
  for (int i = 5; i >= 0; --i) u[i] = XPopReal(x);
}

// Gives the point in user units, as MoveTo, LineTo and CurveTo stored it, so relative operands can
// be added to it directly.
void CurrentPoint(double* x, double* y) {
  Fixed fx, fy;
  MGGetCurrentPoint(&fx, &fy);
  *x = FixedToDouble(fx);
  *y = FixedToDouble(fy);
}

// Sets the closed mark and leaves the contour current: drawing that follows without a moveto still
// goes into it.
void ClosePath() {
  NeedContour();
  Send<sel::SetClosed_t>(R().contour, true);
}

// Changes only the style, no geometry. The read has a single style, so the grey of the last fill
// stands for the whole drawing.
void Fill() {
  ReadState& r = R();
  TagDictPutLong(r.style, tag::flags, 0, TagDictGetLong(r.style, tag::flags) & ~3);
  TagDictPutMReal(r.style, tag::fillGray, 0, r.grey);
}

void Stroke() {
  ReadState& r = R();
  Fixed width;
  int32_t cap, join;
  MGLineState(&width, &cap, &join);
  int32_t flags = TagDictGetLong(r.style, tag::flags);
  // Bits 2 to 5 are cleared and then hold the line cap (2 and 3) and the join (4 and 5). Cap 1
  // with join 2 gives 4 + 32 = 0x24, beside the stroke flag.
  flags = (flags & ~0x3C) | kStyleStroke | (cap & 3) << 2 | (join & 3) << 4;
  TagDictPutLong(r.style, tag::flags, 0, flags);
  const double w = FixedToDouble(width);
  double vx = 0, vy = 0;
  MGUserToDevice(w, w, true, &vx, &vy);
  TagDictPutMReal(r.style, tag::strokeWidth, 0, ToFixed(std::hypot(vx, vy)));
  TagDictPutMReal(r.style, tag::lineGray, 0, r.grey);
}

// Weighs red, green and blue by 30, 59 and 11 hundredths in 64-bit integers. Each part is cut down
// on its own, so 65535 in all three gives 19660 + 38665 + 7208 = 65533.
Fixed GreyOfRgb(int64_t r, int64_t g, int64_t b) {
  return static_cast<Fixed>(r * 3 / 10 + g * 59 / 100 + b * 11 / 100);
}

void GreyFromCmyk(double c, double m, double y, double k) {
  auto part = [](double v) -> uint16_t {
    if (!std::isfinite(v)) return 0;
    // 1.0 would be 65536, one more than 16 bits hold, so it is clamped to 65535; 0.5 gives 32768.
    return static_cast<uint16_t>(std::clamp<int64_t>(static_cast<int64_t>(std::llround(v * 65536.0)), 0, 0xFFFF));
  };
  uint16_t rgb[4];
  CmykToRgb(part(c), part(m), part(y), part(k), rgb);
  R().grey = GreyOfRgb(rgb[0], rgb[1], rgb[2]);
}

// One segment of a path walked for pathforall, in user units.
struct WalkedSegment {
  int kind;  // 0 move, 1 line, 2 curve, 3 close
  double v[6];
};

struct WalkData {
  std::vector<WalkedSegment>* out;
};

WalkData* DataOf(PathProcs* p) { return static_cast<WalkData*>(p->data); }
// The four walk callbacks only record what they are given. No procedure of the file runs until the
// walk over the contours is over.
void WalkMove(Fixed x, Fixed y, PathProcs* p) {
  DataOf(p)->out->push_back({0, {FixedToDouble(x), FixedToDouble(y)}});
}
void WalkLine(Fixed x, Fixed y, PathProcs* p) {
  DataOf(p)->out->push_back({1, {FixedToDouble(x), FixedToDouble(y)}});
}
void WalkCurve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* p) {
  DataOf(p)->out->push_back({2,
                             {FixedToDouble(x1), FixedToDouble(y1), FixedToDouble(x2), FixedToDouble(y2),
                              FixedToDouble(x3), FixedToDouble(y3)}});
}
void WalkClose(PathProcs* p) { DataOf(p)->out->push_back({3, {}}); }

// pathforall: the procedures see a copy of the path taken before the first
// runs, so a procedure that draws cannot disturb the walk.
void PathForAllOp(Obj x) {
  ReadState& r = R();
  Obj procs[4];  // close, curve, line, move
  // Cleared first, so that Release finds defined values in the slots not yet filled when a pop
  // fails halfway.
  for (Obj& p : procs) p = nullptr;
  struct Release {
    Obj* p;
    ~Release() {
      for (int i = 0; i < 4; ++i) ObjectRelease(p[i]);
    }
  } release{procs};
  // The close procedure is on top of the stack and the move procedure deepest, so the slots fill
  // in that order.
  for (int i = 0; i < 4; ++i) procs[i] = XPopObject(x, kClass_XProc);
  // The walk reads the contours in the list, so the start of the one being drawn must be laid in
  // first.
  FlushContour();
  std::vector<WalkedSegment> segments;
  WalkData data{&segments};
  const int32_t n = MListSize(r.list);
  for (int32_t i = 0; i < n; ++i) {
    Obj contour = MListAt(r.list, i);
    if (!contour) continue;
    PathProcs p;
    PathIterInit(contour, &p, nullptr);
    p.move = &WalkMove;
    p.line = &WalkLine;
    p.curve = &WalkCurve;
    p.close = &WalkClose;
    p.data = &data;
    Send<sel::PathForAll_t>(contour, &p);
    // Tested after each contour and before any procedure runs. With 999,000 segments walked
    // earlier, a path of 2,000 more is refused whole.
    if (r.walked + static_cast<int64_t>(segments.size()) > kPathForAllLimit) RaiseFailure(kXRange, 0);
  }
  r.walked += static_cast<int64_t>(segments.size());
  for (const WalkedSegment& s : segments) {
    const int count = s.kind == 2 ? 6 : s.kind == 3 ? 0 : 2;
    for (int i = 0; i < count; ++i) XPushReal(x, s.v[i]);
    Obj proc = procs[s.kind == 0 ? 3 : s.kind == 1 ? 2 : s.kind == 2 ? 1 : 0];
    XExecObject(x, proc, 1);
  }
}

// Pushes left, bottom, right and top. A box with left beyond right means there is nothing to
// measure, and four zeros are pushed.
void PathBBoxOp(Obj x) {
  FlushContour();
  FixRect b;
  PathBBoxCalc(R().path, &b);
  if (b.left > b.right) b = FixRect{};
  XPushReal(x, FixedToDouble(b.left));
  XPushReal(x, FixedToDouble(b.bottom));
  XPushReal(x, FixedToDouble(b.right));
  XPushReal(x, FixedToDouble(b.top));
}

// Runs the text as a name, as if it stood in the program. The name is held until the call returns.
void ExecName(Obj x, const char* text) {
  Obj name = InternMName(text);
  HeldObj held(name);
  XExecObject(x, name, 0);
}

// Carries out one EPS operator by its code. Operands come off the executive's stack, and results
// go into the read state. Failures raised here pass through EPSTokenHandler, which decides whether
// the read goes on.
int32_t EPSPrimMethod(Obj x, int32_t code) {
  CheckLimit();
  ReadState& r = R();
  double u[6];
  switch (code) {
    case 1:
      if (r.format == 1) r.state = kDrawing;
      break;
    // Codes 2 to 8 note a format number and go back to skipping. Drawing then starts with code 9,
    // or with code 1 if the format is 1.
    case 2: r.format = 1, r.state = kSkipping; break;
    case 3: r.format = 2, r.state = kSkipping; break;
    case 4: r.format = 3, r.state = kSkipping; break;
    case 5: r.format = 4, r.state = kSkipping; break;
    case 6: r.format = 5, r.state = kSkipping; break;
    case 8: r.format = 7, r.state = kSkipping; break;
    case 9: r.state = kDrawing; break;
    // Known operators without effect on the outline; without these cases they would raise
    // kXUnknownOperator.
    case 10:
    case 19:
    case 27:
    case 28:
    case 31: break;
    case 11:
      // A clipping path is no outline.
      if (r.contour) {
        Obj c = r.contour;
        r.contour = nullptr;
        r.contourPoints = 0;
        // With no contour FinishContour returns before it flushes, so records left here would run
        // into the next contour.
        r.pending.Clear();
        MListDelItem(r.list, c);
      }
      break;
    case 12:
      ClosePath();
      Fill();
      break;
    case 13:
      ClosePath();
      Fill();
      Stroke();
      break;
    case 14: ClosePath(); break;
    case 15:
      ClosePath();
      Stroke();
      break;
    case 16:
      PopCurve(x, u);
      CurveTo(u);
      break;
    // Four operands are popped and placed behind the current point, which fills the first pair of
    // u.
    case 17: {
      // v: the first control point is the current point.
      double rest[4];
      for (int i = 3; i >= 0; --i) rest[i] = XPopReal(x);
      CurrentPoint(&u[0], &u[1]);
      std::copy(rest, rest + 4, u + 2);
      CurveTo(u);
      break;
    }
    case 18: {
      // y: the second control point is the end point.
      for (int i = 3; i >= 0; --i) u[i] = XPopReal(x);
      // Operands 10 20 30 40 give the control points (10,20) and (30,40) and the end point
      // (30,40).
      u[4] = u[2];
      u[5] = u[3];
      CurveTo(u);
      break;
    }
    case 20:
    case 25: Fill(); break;
    case 21: r.evenOdd = XPopBoolean(x) != 0; break;
    case 22:
    case 35:
      Fill();
      // The operands that follow a fill are not used. Format 2 has five where the others have
      // four, and the next case drops twice as many.
      XDiscard(x, r.format == 2 ? 5 : 4);
      break;
    case 23:
    case 36:
      Fill();
      XDiscard(x, r.format == 2 ? 10 : 8);
      break;
    case 24: ExecName(x, "exec"); break;
    case 26:
      Fill();
      Stroke();
      break;
    case 29: {
      double px, py;
      PopPoint(x, &px, &py);
      LineTo(px, py);
      break;
    }
    case 30: {
      double px, py;
      PopPoint(x, &px, &py);
      MoveTo(px, py);
      break;
    }
    case 32: PathBBoxOp(x); break;
    case 33: PathForAllOp(x); break;
    case 34: XDiscard(x, 1); break;
    case 37: {
      PopCurve(x, u);
      double cx, cy;
      CurrentPoint(&cx, &cy);
      // All three pairs are offsets from the same current point, not from each other. From
      // (100,100), offsets 10 0 20 10 30 10 give (110,100), (120,110) and (130,110).
      for (int i = 0; i < 6; i += 2) {
        u[i] += cx;
        u[i + 1] += cy;
      }
      CurveTo(u);
      break;
    }
    case 38:
    case 39: {
      double px, py, cx, cy;
      PopPoint(x, &px, &py);
      CurrentPoint(&cx, &cy);
      // The two relative forms differ only in whether the sum draws a line or starts a contour.
      if (code == 38) {
        LineTo(cx + px, cy + py);
      } else {
        MoveTo(cx + px, cy + py);
      }
      break;
    }
    case 40: {
      // The initialisers of one declaration run from left to right, so k, on top of the stack, is
      // popped first and c last.
      const double k = XPopReal(x), y = XPopReal(x), m = XPopReal(x), c = XPopReal(x);
      GreyFromCmyk(c, m, y, k);
      break;
    }
    case 41: {
      const double tint = XPopReal(x);
      // The operand between the tint and the four colour parts is dropped. The tint then scales
      // each part: black 0.8 at tint 0.5 gives 0.4.
      XDiscard(x, 1);
      const double k = XPopReal(x), y = XPopReal(x), m = XPopReal(x), c = XPopReal(x);
      GreyFromCmyk(c * tint, m * tint, y * tint, k * tint);
      break;
    }
    case 42: XDiscard(x, 2); break;
    case 43: r.grey = Fraction(XPopReal(x)); break;
    case 44: {
      const Fixed b = Fraction(XPopReal(x)), g = Fraction(XPopReal(x)), red = Fraction(XPopReal(x));
      r.grey = GreyOfRgb(red, g, b);
      break;
    }
    case 45: Stroke(); break;
    case 46:
      XDiscard(x, 1);
      // The state is kept to be restored after the data. The marker and count stay on the stack,
      // and InlineDataToken takes them when the next token arrives.
      r.savedState = r.state;
      r.state = kInlineData;
      r.skipStarted = false;
      break;
    default: RaiseFailure(kXUnknownOperator, 0);
  }
  return 0;
}

std::string TokenText(const PSToken* token) {
  return token->text ? std::string(token->text, token->length) : std::string();
}

// Inline data after "filter": dropped up to the n+1-th appearance of its
// marker, then the state before it returns.
void InlineDataToken(PSToken* token, intptr_t context) {
  ReadState& r = R();
  Obj x = reinterpret_cast<XBatchContext*>(context)->executive;
  if (!r.skipStarted) {
    r.skipStarted = true;
    const CaughtFailure caught = CatchFailure([&] {
      // The marker lies above the count on the stack.
      std::string marker = XPopString(x);
      if (marker.size() > 259) marker.resize(259);
      const int32_t n = XPopInteger(x);
      r.skipMarker = std::move(marker);
      // A count of 0 waits for the first appearance of the marker, 2 for the third; a negative
      // count is taken as 0.
      r.skipCount = n < 0 ? 1 : n + 1;
    });
    if (caught.failed) {
      // No marker to wait for: the data is not skipped.
      r.state = r.savedState;
      return;
    }
  }
  // The marker counts only when it is a whole token; inside a longer token it is not seen.
  if (TokenText(token) == r.skipMarker) --r.skipCount;
  if (r.skipCount > 0) return;
  r.state = r.savedState;
  // One more operand is dropped once the data is over; a failure here, as with an empty stack, is
  // ignored.
  CatchFailure([&] { XDiscard(x, 1); });
}

// These codes cost the file one token and the read goes on; other failures end it.
bool Absorbed(int16_t code) { return code >= 1000 && code <= 1010; }

// Called by XBatch for each token. Inline data goes its own way, %% comments run as names, and
// other tokens reach the interpreter unless the state is kSkipping, where only kind 15 still does.
void EPSTokenHandler(PSToken* token, intptr_t context) {
  ReadState& r = R();
  if (r.state == kInlineData) {
    InlineDataToken(token, context);
    return;
  }
  Obj x = reinterpret_cast<XBatchContext*>(context)->executive;
  // Caught in place, as CatchFailure would catch it (a frame is open: the
  // batch's), without a function object for every token.
  CaughtFailure caught;
  FailFrame frame;
  try {
    if (token->kind == kTokComment) {
      std::string text = TokenText(token);
      // The line end goes, so that the comment can match an operator's name; comments with a
      // single % are passed over.
      if (text.empty() || text[0] != '%') text.insert(text.begin(), '%');
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
      if (text.size() >= 2 && text[1] == '%') ExecName(x, text.c_str());
    } else if (r.state != kSkipping || token->kind == 15) {
      XTokenHandler(token, context);
    }
  } catch (const Failure& f) {
    caught = CaughtFailure{f.code(), f.value(), true};
  }
  const int16_t fatal = r.fatal;
  if (fatal) RaiseFailure(fatal, 0);
  if (!caught.failed) return;
  // A failure in the header stops the rest of the header from running.
  if (r.state == kPrelude && token->kind != kTokComment) r.state = kSkipping;
  if (Absorbed(caught.code)) {
    FailureSetLast(0, 0);
    return;
  }
  RaiseFailure(caught.code, caught.value);
}

// Runs once per process. The hook is in place only around the class init, and the names and
// operator objects can be made after it because the list is then complete.
void Install() {
  InstallFontReadClasses();
  SetMethod<sel::EPSPrim_t>(kClass_EPSXecutive, &EPSPrimMethod);
  const XDefinePrimRoutine previous = SetXDefinePrimRoutine(&CollectPrim);
  EPSXecutiveClassInit(kClass_EPSXecutive);
  SetXDefinePrimRoutine(previous);
  for (EpsPrimName& e : EpsNames()) {
    e.key = InternMName(e.name);
    // The permanent count keeps the name alive for the process, as the entry in EpsNames needs.
    e.key->count = kPermanentCount;
    e.prim = ObjectRetain(NewXPrim(sel::EPSPrim, e.code, e.name));
  }
}

// Scans the stream through the EPS token handler.
void Batch(Obj x, Obj stream) {
  Obj filter = ObjectRetain(NewFilterOn(kClass_Filter, stream));
  HeldObj heldFilter(filter);
  try {
    XBatch(x, filter, &EPSTokenHandler);
  } catch (...) {
    // The filter is released when this function ends, so the executive must not keep it as its
    // current file, whether the scan ended well or failed.
    XSetCurrentFile(x, nullptr);
    throw;
  }
  XSetCurrentFile(x, nullptr);
}

// Returns a stream the caller owns one reference to, set back to its start so that reading begins
// at the first byte.
Obj MemoryStream(std::string_view bytes) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  try {
    int32_t n = static_cast<int32_t>(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
    if (n > 0) StreamWrite(heap, &n, bytes.data());
    Send<sel::MStreamSetPosition_t>(heap, 0);
  } catch (...) {
    ObjectRelease(heap);
    throw;
  }
  return heap;
}

// Puts the drawing into the rectangle: its height fills the rectangle's,
// its lower left goes to the rectangle's lower left.
void Place(Obj path, FixRect* rect) {
  FixRect b;
  PathBBoxCalc(path, &b);
  // An empty drawing has nothing to place; the path and the rectangle stay as they are.
  if (b.left > b.right || b.bottom > b.top) return;
  const double height = FixedToDouble(b.top) - FixedToDouble(b.bottom);
  const double target = FixedToDouble(rect->top) - FixedToDouble(rect->bottom);
  // One factor serves both directions, so proportions are kept: a height of 200 in a target of 100
  // gives 0.5. A drawing without height keeps its size.
  const double s = height > 0 ? target / height : 1.0;
  const double bx = FixedToDouble(b.left), by = FixedToDouble(b.bottom);
  const double rx = FixedToDouble(rect->left), ry = FixedToDouble(rect->bottom);
  struct Placing {
    double s, bx, by, rx, ry;
    static Fixed One(double s, Fixed v, double from, double to) {
      // With s 0.5, from 100 and to 10, a value of 300 becomes (300 - 100) * 0.5 + 10 = 110.
      const double d = (FixedToDouble(v) - from) * s + to;
      return DoubleToFixed(std::clamp(d, -32767.0, 32767.0));
    }
    static void Map(PathPoint* p, void* context) {
      const Placing& m = *static_cast<const Placing*>(context);
      p->x = One(m.s, p->x, m.bx, m.rx);
      p->y = One(m.s, p->y, m.by, m.ry);
    }
  } placing{s, bx, by, rx, ry};
  auto place = [&](Fixed v, double from, double to) { return Placing::One(s, v, from, to); };
  Obj list = Send<sel::GetPathList_t>(path);
  const int32_t n = list ? MListSize(list) : 0;
  for (int32_t i = 0; i < n; ++i) {
    Obj contour = MListAt(list, i);
    if (!contour) continue;
    // The reader's own contours are moved in one pass over their records.
    if (contour->classIndex == kClass_CubicPath) {
      PointArrayMapRecords(contour, &Placing::Map, &placing);
      continue;
    }
    // Contours of other classes are moved point by point through their own methods.
    const int32_t points = Send<sel::PhysPointCount_t>(contour);
    for (int32_t k = 0; k < points; ++k) {
      PathPoint p;
      Send<sel::GetPhysPoint_t>(contour, k, &p);
      p.x = place(p.x, bx, rx);
      p.y = place(p.y, by, ry);
      Send<sel::SetPhysPoint_t>(contour, k, &p);
    }
  }
  // The caller gets the box the drawing now fills. Left and bottom come out as they were given;
  // the right edge follows from the drawing's own width.
  rect->left = place(b.left, bx, rx);
  rect->bottom = place(b.bottom, by, ry);
  rect->right = place(b.right, bx, rx);
  rect->top = place(b.top, by, ry);
}

}  // namespace

void InstallEPSReadClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

// Returns the old value, so a caller can put it back afterwards.
int64_t SetEPSReadBudget(int64_t budget) {
  const int64_t old = gBudget;
  gBudget = budget;
  return old;
}

Obj NewEPSXecutive() {
  InstallEPSReadClasses();
  XecutiveOptions options;
  options.budget = gBudget;
  Obj x = NewXecutive(kClass_EPSXecutive, options);
  // The drawing operators live in this executive's own system dictionary,
  // so font reads never see them.
  Obj system = XSystemDict(x);
  // The names and operator objects are shared by all EPS executives; only the dictionary entries
  // are made anew.
  for (const EpsPrimName& e : EpsNames()) MDictPut(system, e.key, e.prim);
  return x;
}

// Runs the header, then the file, in one executive and returns the path with a reference that the
// caller must release. The style is handed over the same way if styleOut is given. On failure both
// are released and *styleOut stays null.
Obj XReadEPS(Obj x, Obj stream, Obj* styleOut, FixRect* rect, int32_t limit) {
  InstallEPSReadClasses();
  if (styleOut) *styleOut = nullptr;
  ReadState state;
  state.limit = limit;
  state.state = kPrelude;
  // The state of an enclosing read is kept and put back by EndRead, so reads may nest.
  ReadState* outer = gRead;
  gRead = &state;
  MGBeginRead(MatrixFixedIdentity());
  struct EndRead {
    ReadState* outer;
    ReadState* state;
    ~EndRead() {
      MGRestoreAll();
      ObjectRelease(state->style);
      ObjectRelease(state->path);
      gRead = outer;
    }
  } endRead{outer, &state};
  std::string prelude;
  for (const char* line : kEPSHeader) {
    prelude += line;
    // The line end keeps the last token of one line apart from the first of the next.
    prelude += '\r';
  }
  Obj preludeStream = MemoryStream(prelude);
  {
    HeldObj held(preludeStream);
    Batch(x, preludeStream);
  }
  // The file starts in kSkipping, so its own prolog is not run; drawing waits for an operator that
  // sets kDrawing.
  state.state = kSkipping;
  state.path = ObjectRetain(NewCompPathObject());
  state.list = Send<sel::GetPathList_t>(state.path);
  state.style = ObjectRetain(NewStyleOf(0, 0, false, 0, 0, 0, 0));
  Send<sel::MStreamSetPosition_t>(stream, 0);
  Batch(x, stream);
  // No moveto follows the last contour, so it is finished here.
  FinishContour();
  state.seen.clear();
  FixRect target = rect ? *rect : FixRect{};
  Place(state.path, &target);
  if (rect) *rect = target;
  Obj path = state.path;
  // Taken out of the state, or EndRead would release what is returned.
  state.path = nullptr;
  if (styleOut) {
    *styleOut = state.style;
    state.style = nullptr;
  }
  return path;
}

Obj ReadEPSBytes(std::string_view bytes, Obj* style, FixRect* rect, int32_t limit) {
  Obj x = ObjectRetain(NewEPSXecutive());
  HeldObj heldX(x);
  Obj stream = MemoryStream(bytes);
  HeldObj heldStream(stream);
  return XReadEPS(x, stream, style, rect, limit);
}

}  // namespace kip
