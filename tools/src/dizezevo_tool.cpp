// The dizezevo pen: samples of the drag in eighths of a glyph unit, their
// widths from the pen (pressure keys for the variable-weight pen, the nib
// width for the calligraphic pen), the trail drawn straight into the view;
// a click stamps the nib or a disc, a drag goes to the stroke service
// (curve fitting and stroking) and its contours become one command
// ("Dizezevo tool").
#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "construction_internal.h"
#include "kip/model/char_ops.h"
#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/model/path_structure.h"
#include "kip/model/paths.h"
#include "kip/model/stroke_service.h"
#include "kip/platform/application.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/tools/tools.h"
#include "kip/views/busy_cursor.h"
#include "kip/views/document_view.h"

namespace kip {
namespace {

// Samples beyond this many are refused (a drag of hours); the count is
// 32-bit and every growth is checked.
constexpr size_t kMaxSamples = 1u << 22;

// The program-wide drawing state of the pen.
struct PenState {
  // Widths of the two newest width readings, in glyph units. CurrentWidth shifts current into
  // previous on every call, and Segment takes the pair as the widths at its two ends.
  Fixed current = 0, previous = 0;
  // Stays within 0..64, since both writers clamp it. It carries over from one drag to the next,
  // because DzBegin does not reset it.
  int16_t pressure = 0;
  Matrix nib;
  // Grows with every painted segment of the drag. DzEnd invalidates it as one rectangle, so
  // whatever Segment paints has to be added here through Grow.
  FixRect trail = kFixRectEmpty;
  std::vector<DizezevoSample> samples;
  std::set<int32_t> held;  // pressure keys down
};
// One pen serves the whole program, so a second tool object would share its samples and pressure.
// It is built at the first call and lives until exit.
PenState& Pen() {
  static PenState s;
  return s;
}

// 0x1025 and 0x1027 are the codes PressureKeys passes for the left and right arrow keys.
bool Lowers(int32_t k) { return k == '1' || k == '[' || k == 0x1025; }
bool Raises(int32_t k) { return k == '2' || k == ']' || k == 0x1027; }

// Fixed has 16 fraction bits, so dropping 13 leaves three, which are eighths: 10.5 is 688128, and
// 688128 >> 13 is 84. The shift rounds towards minus infinity. The clamp holds far positions at
// the 16-bit ends, about 4096 units either way, instead of letting them wrap.
int16_t ToEighths(Fixed v) { return static_cast<int16_t>(std::clamp<Fixed>(v >> 13, INT16_MIN, INT16_MAX)); }
Fixed FromEighths(int32_t v) { return static_cast<Fixed>(v) << 13; }

}  // namespace

// Hands out the live buffer, not a copy. The pointer holds until the next sample makes the vector
// grow or a new drag clears it, so read it at once.
const DizezevoSample* DizezevoSamples(Obj, int32_t* count) {
  if (count) *count = static_cast<int32_t>(Pen().samples.size());
  return Pen().samples.data();
}
int16_t DizezevoPressure() { return Pen().pressure; }
void DizezevoSetPressure(int16_t p) { Pen().pressure = std::clamp<int16_t>(p, 0, 64); }
// Records that the key is down without touching the pressure. CurrentWidth applies the held keys
// as samples come in, so the pressure follows the drag and not the keyboard's repeat rate.
void DizezevoKeyDown(int32_t key, bool autoRepeat) {
  if (autoRepeat) return;
  if (Lowers(key) || Raises(key)) Pen().held.insert(key);
}
void DizezevoKeyUp(int32_t key) { Pen().held.erase(key); }
void DizezevoReleaseKeys() { Pen().held.clear(); }

// Builds the outline a click leaves, centred on p. It returns null when w is not positive, when
// half of w is below minHalf, or when the pen is neither calligraphic nor variable. With both
// options on the calligraphic shape wins.
Obj DizezevoStamp(const DizezevoPrefs& prefs, const FixPoint& p, Fixed w, Fixed minHalf) {
  if (w / 2 < minHalf || w <= 0) return nullptr;
  if (prefs.calligraphic) {
    Matrix nib;
    MatrixSetRotate(&nib, prefs.penAngle);
    FixPoint v;
    MatrixTransformVector(nib, w, 0, &v);
    // n is v turned a quarter and divided by eight, so the nib is a rectangle eight times as long
    // as it is thick. With w 80 at angle 0, v is (80, 0) and n is (0, -10). The corners then lie
    // at (40, -5), (-40, -5), (-40, 5) and (40, 5) from p.
    const FixPoint n{v.y >> 3, -(v.x >> 3)};
    const FixPoint s{p.x + v.x / 2 + n.x / 2, p.y + v.y / 2 + n.y / 2};
    Obj path = NewCubicPath();
    Send<sel::Moveto_t>(path, s.x, s.y);
    Send<sel::Lineto_t>(path, s.x - v.x, s.y - v.y);
    Send<sel::Lineto_t>(path, s.x - v.x - n.x, s.y - v.y - n.y);
    Send<sel::Lineto_t>(path, s.x - n.x, s.y - n.y);
    Send<sel::Close_t>(path);
    PathTidy(path, nullptr);
    return path;
  }
  if (prefs.variableWeight) {
    const Fixed r = w / 2;
    return OvalPath(FixRect{p.x - r, p.y - r, p.x + r, p.y + r});
  }
  return nullptr;
}

namespace tools_detail {
namespace {

// The width at a sample; the keys held now change the pressure.
Fixed CurrentWidth(const DizezevoPrefs& prefs) {
  // Not a plain getter: each call shifts previous and moves the pressure by up to one step. Call
  // it once per sample, and before Segment needs the two widths.
  PenState& s = Pen();
  s.previous = s.current;
  if (prefs.variableWeight) {
    bool down = false, up = false;
    for (int32_t k : s.held) {
      down |= Lowers(k);
      up |= Raises(k);
    }
    // Several lowering keys held together still count as one step, and a lowering and a raising
    // key held together cancel out.
    int32_t p = s.pressure;
    if (down) --p;
    if (up) ++p;
    s.pressure = static_cast<int16_t>(std::clamp(p, 0, 64));
    // The 64-bit span keeps the product with the pressure from overflowing a Fixed. Pressure 0
    // gives minWidth and 64 gives maxWidth; with widths 10 and 74, pressure 16 gives 10 + 64 * 16
    // / 64 = 26. The result is in user units until EmScaleFromUser converts it.
    const int64_t span = int64_t{prefs.maxWidth} - prefs.minWidth;
    s.current = EmScaleFromUser(static_cast<Fixed>(prefs.minWidth + span * s.pressure / 64));
  } else if (prefs.calligraphic) {
    s.current = EmScaleFromUser(prefs.penWidth);
  } else {
    s.current = 0;
  }
  return s.current;
}

void AddSample(Obj t, const FixPoint& p, Fixed w) {
  PenState& s = Pen();
  const int16_t x = ToEighths(p.x), y = ToEighths(p.y);
  const uint16_t wq = static_cast<uint16_t>(std::clamp<Fixed>(w >> 13, 0, UINT16_MAX));
  // Points closer than this on both axes are folded into the last stored sample. That sample keeps
  // its position and takes the larger width, so resting the pen while pressing harder thickens the
  // spot without adding points for the fitter.
  const int32_t merge = GetField<int16_t>(t->data, kDzMerge);
  if (!s.samples.empty()) {
    DizezevoSample& last = s.samples.back();
    if (std::abs(x - last.x) <= merge && std::abs(y - last.y) <= merge) {
      last.marker = 240;
      last.width = std::max(last.width, wq);
      return;
    }
  }
  if (s.samples.size() >= kMaxSamples) RaiseFailure(-108, 0);
  // The tool's last point and count change only with a stored sample, so after a merge they still
  // describe the sample at the end of the vector.
  s.samples.push_back(DizezevoSample{x, y, 240, 0, wq});
  SetPoint(t, kDzLast, p);
  SetField<int32_t>(t->data, kDzCount, static_cast<int32_t>(s.samples.size()));
}

void DzBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  SendAs<sel::ToolBegin_t>(kClass_ControlTool, t, x, y, context, clicks);
  const DizezevoPrefs prefs = LoadDizezevoPrefs();
  PenState& s = Pen();
  s.current = GetField<Fixed>(t->data, kDzSaved);
  MatrixSetRotate(&s.nib, prefs.penAngle);
  s.trail = kFixRectEmpty;
  // Samples of the previous drag must go before the first one is stored, because AddSample
  // compares each new point with the last in the vector.
  s.samples.clear();
  s.samples.reserve(128);
  // Stored with width 0 as a seed. The AddSample call at the end of this method merges into it and
  // supplies the real width, so a click without movement ends with exactly one sample, which DzEnd
  // takes as its sign to stamp.
  s.samples.push_back(DizezevoSample{ToEighths(x), ToEighths(y), 240, 0, 0});
  SetField<int32_t>(t->data, kDzCount, 1);
  SetPoint(t, kDzLast, FixPoint{x, y});
  const Fixed r = EmScaleGetRatio();
  FixPoint dev{r, r};
  PortDeviceToUserDelta(r, r, &dev);
  // Eight times the converted length, computed in 64 bits and capped so that a far zoomed-out view
  // cannot overflow it.
  const Fixed pixel = static_cast<Fixed>(std::clamp<int64_t>(int64_t{8} * std::abs(dev.x), 0, INT32_MAX));
  SetField<Fixed>(t->data, kDzPixel, pixel);
  // Three times the converted length, in eighths. If that length is half a unit, pixel is 4 units,
  // pixel / 8 is 0.5 again, or 4 eighths, and the merge distance becomes 12 eighths, or 1.5 units.
  // When zoomed in below an eighth it is 0, and only points on the same eighth merge.
  SetField<int16_t>(t->data, kDzMerge, static_cast<int16_t>(std::min<int32_t>(3 * ((pixel / 8) >> 13), INT16_MAX)));
  // The first of two calls: it replaces the width left from the last drag, so that after the
  // second call both previous and current belong to this one. A pressure key already held
  // therefore counts two steps here.
  CurrentWidth(prefs);
  AddSample(t, FixPoint{x, y}, CurrentWidth(prefs));
}

void DzMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_ControlTool, t, x, y, context);
  const DizezevoPrefs prefs = LoadDizezevoPrefs();
  // Takes the point from the tool after the base method has run, not from x and y. The width is
  // read even if the sample then merges, so the pressure keeps changing while the pen stands
  // still.
  AddSample(t, GetPoint(t, kToolCurrent), CurrentWidth(prefs));
}

void Grow(const FixPoint& p, Fixed by) {
  FixRect r{p.x - by, p.y - by, p.x + by, p.y + by};
  FixRectUnion(Pen().trail, r, &Pen().trail);
}

// Paints one piece of trail between a and b and widens rect to cover it. The widths come from the
// shared pen state, not from the samples.
void Segment(const DizezevoPrefs& prefs, const FixPoint& a, const FixPoint& b, FixRect* rect) {
  PenState& s = Pen();
  const Fixed w0 = s.previous, w1 = s.current;
  PortNewPath();
  if (prefs.calligraphic) {
    // k0 and k1 are the nib as a vector at either end. The painted quadrilateral joins the nib's
    // two tips at a with those at b.
    FixPoint k0, k1;
    MatrixTransformVector(s.nib, w0, 0, &k0);
    MatrixTransformVector(s.nib, w1, 0, &k1);
    // A single sample arrives here as both ends. The nib is then stroked as a line, since four
    // corners on one line enclose no area to fill.
    if (a.x == b.x && a.y == b.y) {
      PortMoveTo(a.x + k0.x / 2, a.y + k0.y / 2);
      PortLineTo(a.x - k0.x / 2, a.y - k0.y / 2);
      PortStroke();
    } else {
      PortMoveTo(a.x + k0.x / 2, a.y + k0.y / 2);
      PortLineTo(b.x + k1.x / 2, b.y + k1.y / 2);
      PortLineTo(b.x - k1.x / 2, b.y - k1.y / 2);
      PortLineTo(a.x - k0.x / 2, a.y - k0.y / 2);
      PortClosePath();
      PortFill();
    }
    // Half the longer nib reaches its tips at any angle, so this box holds them without regard to
    // the rotation. The extra 1 is the smallest Fixed step and makes up for the halving that
    // rounds down.
    Grow(a, std::max(std::abs(w0), std::abs(w1)) / 2 + 1);
    Grow(b, std::max(std::abs(w0), std::abs(w1)) / 2 + 1);
  } else if (prefs.variableWeight) {
    PortFillOval(FixRect{a.x - w0 / 2, a.y - w0 / 2, a.x + w0 / 2, a.y + w0 / 2});
    PortFillOval(FixRect{b.x - w1 / 2, b.y - w1 / 2, b.x + w1 / 2, b.y + w1 / 2});
    Grow(a, w0 / 2 + 1);
    Grow(b, w1 / 2 + 1);
  } else if (prefs.dottedTrail) {
    PortFillOval(FixRect{b.x - kFixedOne / 2, b.y - kFixedOne / 2, b.x + kFixedOne / 2, b.y + kFixedOne / 2});
    Grow(b, kFixedOne);
  } else {
    PortMoveTo(a.x, a.y);
    PortLineTo(b.x, b.y);
    PortStroke();
    Grow(a, kFixedOne);
    Grow(b, kFixedOne);
  }
  // Adds the trail of the whole drag so far, so the rectangle reported to the view covers earlier
  // segments as well as this one.
  FixRectUnion(*rect, Pen().trail, rect);
}

void DzFeedback(Obj, Obj, bool, FixRect* out) {
  PenState& s = Pen();
  FixRect rect = kFixRectEmpty;
  const size_t n = s.samples.size();
  if (n == 0) {
    if (out) *out = rect;
    return;
  }
  auto at = [&](size_t i) { return FixPoint{FromEighths(s.samples[i].x), FromEighths(s.samples[i].y)}; };
  // With a single sample, prev equals last, and Segment paints just the spot under the pen.
  const FixPoint last = at(n - 1), prev = n > 1 ? at(n - 2) : last;
  if (n >= 2 && prev.x == last.x && prev.y == last.y) {
    if (out) *out = rect;
    return;
  }
  const DizezevoPrefs prefs = LoadDizezevoPrefs();
  PortSave();
  // A failure while drawing is caught so that PortRestore still balances PortSave; it is raised
  // again afterwards.
  const CaughtFailure f = CatchFailure([&] {
    PortSetLineWidth(0);
    PortSetForeColor(PortColor{0, 0, 0, 0xFFFF});
    if (prefs.dottedTrail) {
      Segment(prefs, last, last, &rect);
    } else {
      // From the third sample on, the segment before the newest is painted again as well: with
      // five samples, 2 to 3 and then 3 to 4.
      if (n > 2) Segment(prefs, at(n - 3), prev, &rect);
      Segment(prefs, prev, last, &rect);
    }
  });
  PortRestore();
  if (f.failed) RaiseFailure(f.code, f.value);
  if (out) *out = rect;
}

// Picks one of two fixed settings for the curve fitter by tightFit, then adjusts two entries for
// the calligraphic pen.
CurveFitParams FitParams(const DizezevoPrefs& prefs) {
  CurveFitParams p;
  const bool tight = prefs.tightFit > 0;
  const int16_t loose[13] = {15, 2, 20, 20, 20, 30, 5, 75, 30, 1000, 100, 2, 0};
  const int16_t tightv[13] = {8, 2, 16, 16, 16, 20, 5, 75, 16, 1000, 80, 2, 0};
  for (int i = 0; i < 13; ++i) p.field[i] = tight ? tightv[i] : loose[i];
  const uint8_t flags[7] = {1, 1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 7; ++i) p.flag[i] = flags[i];
  if (prefs.calligraphic) {
    // The pen angle is folded into 0..89 whole degrees, so -30 becomes 60 and 135 becomes 45. Any
    // angle other than 0 after folding also clears the second flag.
    int32_t a = FixedRound(prefs.penAngle);
    while (a < 0) a += 90;
    while (a >= 90) a -= 90;
    p.field[12] = static_cast<int16_t>(a);
    if (a != 0) p.flag[1] = 0;
  }
  return p;
}

// The stroke service's contours for the samples (a new MList), or null.
Obj StrokeSamples(const DizezevoPrefs& prefs) {
  PathStrokeService service = CurrentPathStrokeService();
  if (!service) RaiseFailure(-108, 0);  // no curve fitter installed: nothing changes
  StrokeRequest req;
  req.fit = FitParams(prefs);
  // One sample with a width above zero is enough to set this. A drag without any width goes out as
  // a plain stroke unless the pen is calligraphic.
  bool widths = false;
  for (const DizezevoSample& s : Pen().samples) {
    req.samples.push_back(StrokeRequest::Sample{s.x, s.y, s.width});
    widths |= s.width > 0;
  }
  req.widths = widths;
  // Preferences count from 1 to 3, so the clamp keeps a stored value outside that range from
  // indexing beyond the tables, and entry 0 is not reached. A cap of 3 gives 1, and a join of 1
  // gives 2.
  static constexpr int32_t caps[4] = {2, 0, 2, 1}, joins[4] = {1, 2, 1, 0};
  req.cap = caps[std::clamp<int16_t>(prefs.cap, 1, 3)];
  req.join = joins[std::clamp<int16_t>(prefs.join, 1, 3)];
  if (prefs.calligraphic) {
    req.mode = 2;
    // The request takes half the nib as a vector from its centre. A zero pen width is raised to
    // one unit so that the vector keeps a direction.
    Fixed h = EmScaleFromUser(prefs.penWidth) / 2;
    if (h == 0) h = kFixedOne;
    Matrix r;
    MatrixSetRotate(&r, prefs.penAngle);
    MatrixTransformVector(r, h, 0, &req.nib);
    // A second vector, at right angles to the nib and a sixteenth of a unit long, gives the nib a
    // thickness.
    MatrixSetRotate(&r, prefs.penAngle - 90 * kFixedOne);
    MatrixTransformVector(r, kFixedOne / 16, 0, &req.thickness);
    // The calligraphic pen's samples carry its constant nib width. They are passed on as varying
    // widths only if the variable-weight option is on too.
    req.widths = widths && prefs.variableWeight;
  } else if (prefs.variableWeight && widths) {
    req.mode = 1;
  }
  return service(req);
}

int32_t DzEnd(Obj t, Obj context) {
  // Unbusy puts the cursor back on the early returns as well as at the end.
  SetBusyCursor(true);
  struct Unbusy {
    ~Unbusy() { SetBusyCursor(false); }
  } unbusy;
  PenState& s = Pen();
  // Kept in the tool even when the drag adds nothing to the glyph.
  SetField<Fixed>(t->data, kDzSaved, s.current);
  if (s.samples.empty()) return 0;
  // An empty rectangle has left beyond right, so this skips a drag that painted nothing. A failure
  // to invalidate is dropped on purpose: the stroke matters more than the repaint.
  if (s.trail.left <= s.trail.right) {
    const FixRect trail = s.trail;
    CatchFailure([&] { PortInvalRect(trail); });
  }
  const DizezevoPrefs prefs = LoadDizezevoPrefs();
  Obj ch = FirstEditedChar();
  if (!ch) {
    // The samples are cleared before the failure is raised, so none are left behind in the shared
    // state.
    s.samples.clear();
    RaiseFailure(0, 0);
  }
  std::vector<Obj> contours;
  const CaughtFailure built = CatchFailure([&] {
    // A click stamps and a drag is stroked. The stamp needs a width of at least 10 user units,
    // because half of it is compared with 5.
    if (s.samples.size() == 1) {
      const DizezevoSample& one = s.samples[0];
      Obj stamp = DizezevoStamp(prefs, FixPoint{FromEighths(one.x), FromEighths(one.y)}, FromEighths(one.width),
                                EmScaleFromUser(5 * kFixedOne));
      if (stamp) contours.push_back(ObjectRetain(stamp));
    } else {
      Obj list = StrokeSamples(prefs);
      if (list) {
        // The list is held just for this block, and each contour gets its own reference to outlive
        // it. All exits below must release those references.
        HeldRef hold(list);
        for (int32_t i = 0; i < MListSize(list); ++i)
          if (Obj c = MListAt(list, i)) contours.push_back(ObjectRetain(c));
      }
    }
  });
  // Nothing below reads the samples, and clearing them here covers the success and failure paths
  // alike.
  s.samples.clear();
  if (built.failed) {
    for (Obj c : contours) ObjectRelease(c);
    RaiseFailure(built.code, built.value);
  }
  // No contours, as after a click with the plain pen, means no command and so no empty undo step.
  if (contours.empty()) return 0;
  Obj path = TagDictGet(ch, tag::path);
  Obj copy = nullptr;
  Obj command = nullptr;
  const CaughtFailure f = CatchFailure([&] {
    // All edits go to a clone, or to a new outline if the glyph has none. A failure part way
    // therefore leaves the glyph as it was.
    copy = ObjectRetain(path ? Send<sel::Clone_t>(path) : NewCompPathObject());
    PathSelectAt(copy, kFixRectEmpty, 0, 0, 0, nullptr);
    for (Obj c : contours) PathListAddPaths(copy, c);
    PathTidy(copy, TagDictGet(ch, tag::font));
    // A stroke that ends where it began closes; one that ends at the end
    // of another open contour continues it.
    const Fixed tol = ViewPickTolerance(true);
    // Joins one pair per round until none is within the pick tolerance. The guard bounds the loop
    // at 4096 rounds.
    for (int guard = 0; guard < 4096 && PathJoinOpenContours(copy, tol, false, false); ++guard) {
    }
    PathSelectAt(copy, kFixRectEmpty, 0, 0, 0, nullptr);
    PerformNewPath(context, ch, copy, kCmdDizezevo, &command);
  });
  // Cleanup sits outside the caught block so that it runs whether or not the perform failed, and
  // the failure is passed on last.
  if (command) Send<sel::Free_t>(command);
  for (Obj c : contours) ObjectRelease(c);
  ObjectRelease(copy);
  if (f.failed) RaiseFailure(f.code, f.value);
  return 0;
}

int16_t DisplayId() {
  const DizezevoPrefs p = LoadDizezevoPrefs();
  if (p.calligraphic) return 138;
  if (p.variableWeight) return 137;
  return 106;
}

}  // namespace

// The pressure keys reach the pen whatever view has the focus: presses and
// releases of the application's key events, auto-repeats ignored.
class PressureKeys : public QObject {
 public:
  // Watches without consuming: the base class result is returned for every event, so the focused
  // view still gets the same keys.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
      const auto* k = static_cast<QKeyEvent*>(e);
      int32_t key = 0;
      switch (k->key()) {
        case Qt::Key_1: key = '1'; break;
        case Qt::Key_2: key = '2'; break;
        case Qt::Key_BracketLeft: key = '['; break;
        case Qt::Key_BracketRight: key = ']'; break;
        case Qt::Key_Left: key = 0x1025; break;
        case Qt::Key_Right: key = 0x1027; break;
        default: break;
      }
      // Zero marks a key the pen does not use. Repeats are dropped for releases too, since a held
      // key can produce release and press pairs that would take it out of the held set.
      if (key) {
        if (e->type() == QEvent::KeyPress)
          DizezevoKeyDown(key, k->isAutoRepeat());
        else if (!k->isAutoRepeat())
          DizezevoKeyUp(key);
      }
    } else if (e->type() == QEvent::ApplicationDeactivate) {
      // A key let go while another application is active sends no release here, and without this
      // it would count as held from then on.
      DizezevoReleaseKeys();
    }
    return QObject::eventFilter(watched, e);
  }
};

void InstallPressureKeys() {
  static PressureKeys* filter = new PressureKeys;  // lives for the run
  static QPointer<QCoreApplication> on;  // null again once that one is gone
  // Repeated calls do nothing while the same application object lives. Because the QPointer clears
  // itself, a new application at the old address is not mistaken for the old one.
  if (!qApp || on == qApp) return;
  // A new application object (tests make one per fixture) gets the filter
  // again.
  on = qApp;
  qApp->installEventFilter(filter);
}

void InstallDizezevoTool() {
  const ClassIndex d = kClass_DizezevoTool;
  SetMethod<sel::ToolBegin_t>(d, &DzBegin);
  SetMethod<sel::ToolMoved_t>(d, &DzMoved);
  SetMethod<sel::ToolEnd_t>(d, &DzEnd);
  SetMethod<sel::ToolGrafFeedback_t>(d, &DzFeedback);
  SetMethod<sel::ToolWantsErase_t>(d, [](Obj) { return false; });
  SetMethod<sel::ToolWantsAutoscroll_t>(d, [](Obj) { return false; });
  SetMethod<sel::ToolDoesntWantBuffers_t>(d, [](Obj) { return true; });
  SetMethod<sel::ToolDrawsHandles_t>(d, [](Obj) { return true; });
  SetMethod<sel::ToolGetDisplayID_t>(d, [](Obj) -> int16_t { return DisplayId(); });
  // After an accepted setup the current pen width is copied into the tool, as DzEnd does after a
  // drag.
  SetMethod<sel::ToolEditParms_t>(d, [](Obj t) -> int32_t {
    const int32_t ok = DizezevoSetup();
    if (ok) SetField<Fixed>(t->data, kDzSaved, Pen().current);
    return ok;
  });
  SetMethod<sel::ToolToggleParms_t>(d, [](Obj) -> int32_t {
    DizezevoPrefs p = LoadDizezevoPrefs();
    // (variable, calligraphic): (0,0) → (1,0) → (0,1) → (1,1) → (0,0).
    const int state = (p.variableWeight ? 1 : 0) | (p.calligraphic ? 2 : 0);
    const int next = (state + 1) & 3;
    p.variableWeight = (next & 1) ? 1 : 0;
    p.calligraphic = (next & 2) ? 1 : 0;
    StoreDizezevoPrefs(p);
    return 0;
  });
}

}  // namespace tools_detail
}  // namespace kip
