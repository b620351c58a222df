// Drawing styles: painting a character's outline through the process port,
// the boxes of characters drawn in a style, hit tests and the nearest
// segment of a path.
#include "kip/model/style.h"

#include <cmath>
#include <cstdlib>

#include "kip/model/bezier.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/port_ops.h"
#include "kip/runtime/tag_dict.h"
#include "model_private.h"
#include "path_private.h"
#include "path_select_private.h"

namespace kip {

namespace {

// Paints a character by sending its outline to the process port and then filling and stroking it
// from the flags, greys and width held in the style's tag entries. DrawChar sends
// DrawCharWithStyle to the character's own style, which reaches StyleDrawPath with mode 1;
// composites are painted there, and a reference goes back through DrawCharWithStyle for the
// character it names. Mode 0 sends the outline without painting, which the keyline and the hit
// test use. The box functions and the nearest-segment walk read the same objects without drawing.
// The pointer below is the one piece of state kept here.
GuidelinesDrawRoutine gGuidelinesDraw = nullptr;

bool IsStyle(Obj style) { return style && ObjectIsKindOf(style, kClass_KipStyle); }

int32_t StyleFlags(Obj style) {
  // An object that is no style, or a style without flags, gives 0, which reads as a plain fill
  // with no stroke.
  return IsStyle(style) && TagDictKnown(style, tag::flags) ? TagDictGetLong(style, tag::flags) : 0;
}

// Fill modes are ordered: a value up to even-odd fills, a value above it means no fill.
bool Fills(int32_t flags) { return (flags & kStyleFillMask) <= kStyleFillEvenOdd; }

// Grey levels are 16.16 fractions; the port takes 0 (black) to 0xFFFF.
Fixed PortGrey(Fixed level) { return level < 0 ? 0 : (level > 0xFFFF ? 0xFFFF : level); }

// Paints the port's current path as the style says.
void PaintWithStyle(Obj style) {
  const PortOps& port = ProcessPortOps();
  const int32_t f = StyleFlags(style);
  const bool stroke = (f & kStyleStroke) != 0;
  const bool fill = Fills(f);
  if (!fill && !stroke) return;
  if (fill) {
    // Saved so that the path survives the fill for the stroke.
    if (stroke && port.save) port.save();
    // The grey is set just when the style has the entry; otherwise the port's current grey is
    // used.
    if (TagDictKnown(style, tag::fillGray) && port.setForeGray) port.setForeGray(PortGrey(TagDictGetMReal(style, tag::fillGray)));
    const auto paint = (f & kStyleFillMask) == kStyleFillEvenOdd ? port.eoFill : port.fill;
    if (paint) paint();
  }
  if (stroke) {
    // Brings back the path that the fill used up, and with it the grey from before the fill, so
    // lineGray starts from the caller's state.
    if (fill && port.restore) port.restore();
    if (TagDictKnown(style, tag::lineGray) && port.setForeGray) port.setForeGray(PortGrey(TagDictGetMReal(style, tag::lineGray)));
    if (port.setLineCap) port.setLineCap(static_cast<int16_t>((f >> 2) & 3));
    const Fixed width = TagDictGetMReal(style, tag::strokeWidth);
    // kStyleKeepWidth leaves the port's own width, which may be the font's strokeWidth set by
    // StyleDrawCharWithStyle.
    if (width != kStyleKeepWidth && port.setLineWidth) port.setLineWidth(width);
    if (port.setLineJoin) port.setLineJoin(static_cast<int16_t>((f >> 4) & 3));
    if (port.stroke) port.stroke();
  }
}

int32_t TriplesOf(Obj path) {
  return ObjectRespondsTo(path, sel::PathCountTriples) ? Send<sel::PathCountTriples_t>(path) : 0;
}

// The style a referenced character is drawn with: its own, or the one
// drawing the composite when it has none that can draw.
Obj StyleOfChar(Obj character, Obj fallback) {
  Obj own = TagDictGet(character, tag::style);
  return own && ObjectRespondsTo(own, sel::DrawCharWithStyle) ? own : fallback;
}

// ---- NonStyle ----
void NonStyleDrawPathWithStyle(Obj, Obj) {}
void NonStyleDrawPath(Obj, Obj, int32_t) {}

// ---- KipStyle ----
void StyleDrawPath(Obj style, Obj path, int32_t mode);

void StyleDrawPathWithStyle(Obj style, Obj path) { StyleDrawPath(style, path, 1); }

// Draws the character a reference names, with its matrix concatenated to the port's, so references
// inside references compound their transforms. The component gets neither a box nor guidelines. A
// character that ComponentStep does not let in is passed over, which keeps the recursion in
// bounds.
void DrawReference(Obj style, Obj comp) {
  Obj ch = Send<sel::GetCharCompChar_t>(comp);
  if (!ch) return;
  ComponentStep step(ch);
  if (!step.entered()) return;
  Matrix m = MatrixFixedIdentity();
  Send<sel::GetMatrix_t>(comp, &m, nullptr);
  UnderPortState([&] {
    const PortOps& port = ProcessPortOps();
    // Starts an empty path, so that contours the composite has already sent are not painted again
    // with the component.
    if (port.newPath) port.newPath();
    if (port.concat) port.concat(m);
    Send<sel::DrawCharWithStyle_t>(StyleOfChar(ch, style), ch, nullptr, false);
  });
}

void StyleDrawPath(Obj style, Obj path, int32_t mode) {
  if (!path) return;
  const bool reference = ObjectIsKindOf(path, kClass_CharCompPath);
  const bool composite = ObjectIsKindOf(path, kClass_CompPath);
  // A plain contour is just added to the port's path, even in mode 1; the composite that holds it
  // does the painting.
  if (mode == 0 || (!reference && !composite)) {
    PathEmitToPort(path, nullptr);
    return;
  }
  if (reference) {
    DrawReference(style, path);
    return;
  }
  Obj list = Send<sel::GetPathList_t>(path);
  const int32_t n = list ? MListSize(list) : 0;
  // n matches no index in the loop below, so a composite with no contour worth painting paints
  // nothing itself.
  int32_t last = n;
  for (int32_t i = n - 1; i >= 0; --i) {
    Obj element = MListAt(list, i);
    // Finds the last contour that has more than one triple. All contours up to it must be in the
    // port's path before the fill, or inner contours would not cut holes in outer ones. With a
    // contour, a reference, a contour and a single point, last is 2: the reference paints itself
    // at 1 and both contours are painted together after 2.
    if (element && !ObjectIsKindOf(element, kClass_CharCompPath) && TriplesOf(element) > 1) {
      last = i;
      break;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    if (Obj element = MListAt(list, i)) StyleDrawPath(style, element, mode);
    if (i == last) PaintWithStyle(style);
  }
}

void DrawGuidelines(Obj character, FixRect* box) {
  Obj guides = TagDictGet(character, tag::guidelines);
  if (!guides || !gGuidelinesDraw) return;
  // Starts empty, so a routine that reports no area adds none to the box.
  FixRect drawn = kFixRectEmpty;
  gGuidelinesDraw(guides, &drawn);
  if (box) FixRectUnion(*box, drawn, box);
}

void StyleDrawCharWithStyle(Obj style, Obj character, FixRect* box, bool withGuides) {
  if (!character) return;
  const PortOps& port = ProcessPortOps();
  const PortExtraOps& extra = ProcessPortExtraOps();
  if (extra.beginChar) extra.beginChar(character);
  Obj font = TagDictGet(character, tag::font);
  // Sets the font's width before the path is drawn, so that it is a default a style's own
  // strokeWidth can replace.
  if (font && TagDictKnown(font, tag::strokeWidth)) {
    const Fixed width = TagDictGetMReal(font, tag::strokeWidth);
    if (width >= 0 && port.setLineWidth) port.setLineWidth(width);
  }
  Send<sel::DrawPathWithStyle_t>(style, TagDictGet(character, tag::path));
  // CharGetBBox fills the box afresh, so it has to run before the guidelines are joined to it. The
  // stroke's width is not counted; CharBBoxWithStroke does that.
  if (box) CharGetBBox(character, box);
  if (withGuides) DrawGuidelines(character, box);
  if (extra.endChar) extra.endChar(character);
}

// Draws the bare outline in one grey: the whole path is sent in mode 0 and stroked once with the
// port's current width. The style's fill, greys and width play no part, and guidelines are always
// asked for.
void StyleDrawCharKeyline(Obj style, Obj character, Fixed grey, FixRect* box) {
  if (!character) return;
  const PortOps& port = ProcessPortOps();
  if (port.setForeGray) port.setForeGray(PortGrey(grey));
  StyleDrawPath(style, TagDictGet(character, tag::path), 0);
  if (port.stroke) port.stroke();
  if (box) CharGetBBox(character, box);
  DrawGuidelines(character, box);
}

void StyleCharBBox(Obj, Obj character, FixRect* out) { CharGetBBox(character, out); }

Obj StyleNewKipStyle(ClassIndex cls, int32_t fillMode, Fixed fillGray, bool stroke, Fixed lineGray, int32_t join,
                     int32_t cap, Fixed strokeWidth) {
  Obj style = Send<sel::NewDict_t>(cls, 0);
  try {
    // Packs the fill mode in bits 0-1, the cap in bits 2-3 and the join in bits 4-5, where
    // PaintWithStyle reads them. Fill 0, cap 1 and join 2 give 4 + 32 = 36; then (36 >> 2) & 3 is
    // 1 and (36 >> 4) & 3 is 2.
    const int32_t flags = (fillMode & 3) | (cap & 3) * 4 | (join & 3) * 16 | (stroke ? kStyleStroke : 0);
    // Every entry the style's defaults would add, put in one pass (one
    // resize rather than one a put); the defaults then find them all.
    TagEntry entries[] = {
        {tag::fillGray, kTagTypeMReal, fillGray},
        {tag::flags, kTagTypeLong, flags},
        {tag::lineGray, kTagTypeMReal, lineGray},
        {tag::strokeWidth, kTagTypeMReal, strokeWidth},
    };
    PutEntriesInTagOrder(style, entries);
    Send<sel::DictInit_t>(style);
  } catch (...) {
    // The half-built style belongs to no one yet, so it is freed before the failure goes on.
    ObjectFree(style);
    throw;
  }
  return style;
}

Obj StyleNew(ClassIndex cls) { return StyleNewKipStyle(cls, 0, 0, false, 0, 0, 0, 0); }

// ---- paints black only ----
bool PaintsBlack(Obj character, int depth);

bool PathPaintsBlack(Obj path, int depth) {
  if (!path) return true;
  if (ObjectIsKindOf(path, kClass_CharCompPath)) {
    Obj ch = Send<sel::GetCharCompChar_t>(path);
    if (!ch) return true;
    ComponentStep step(ch);
    // A component that cannot be entered counts as black, so a circular reference does not decide
    // the answer.
    return !step.entered() || PaintsBlack(ch, depth + 1);
  }
  if (!ObjectIsKindOf(path, kClass_CompPath)) return true;
  Obj list = Send<sel::GetPathList_t>(path);
  for (int32_t i = 0, n = list ? MListSize(list) : 0; i < n; ++i) {
    if (!PathPaintsBlack(MListAt(list, i), depth)) return false;
  }
  return true;
}

// Checks the character's own style and then its components. A component without a style needs no
// check of its own, since it is drawn with the style of the composite, which has been looked at
// already.
bool PaintsBlack(Obj character, int depth) {
  if (!character) return true;
  Obj style = TagDictGet(character, tag::style);
  const int32_t f = StyleFlags(style);
  if (IsStyle(style)) {
    // A grey counts just when the style uses it: a fillGray on a style that does not fill is
    // ignored.
    if (Fills(f) && TagDictGetMReal(style, tag::fillGray) != 0) return false;
    if ((f & kStyleStroke) && TagDictGetMReal(style, tag::lineGray) != 0) return false;
  }
  return PathPaintsBlack(TagDictGet(character, tag::path), depth);
}

}  // namespace

// Returns the routine it replaces so that a caller can put it back; null turns guideline drawing
// off.
GuidelinesDrawRoutine SetGuidelinesDrawRoutine(GuidelinesDrawRoutine routine) {
  const GuidelinesDrawRoutine previous = gGuidelinesDraw;
  gGuidelinesDraw = routine;
  return previous;
}

void InstallStyleClasses() {
  SetMethod<sel::DrawPathWithStyle_t>(kClass_NonStyle, &NonStyleDrawPathWithStyle);
  SetMethod<sel::DrawPath_t>(kClass_NonStyle, &NonStyleDrawPath);
  const ClassIndex k = kClass_KipStyle;
  SetMethod<sel::New_t>(k, &StyleNew);
  SetMethod<sel::NewKipStyle_t>(k, &StyleNewKipStyle);
  SetMethod<sel::DrawPathWithStyle_t>(k, &StyleDrawPathWithStyle);
  SetMethod<sel::DrawPath_t>(k, &StyleDrawPath);
  SetMethod<sel::CharBBox_t>(k, &StyleCharBBox);
  SetMethod<sel::DrawCharWithStyle_t>(k, &StyleDrawCharWithStyle);
  SetMethod<sel::DrawCharKeyline_t>(k, &StyleDrawCharKeyline);
}

Obj NewStyleOf(int32_t fillMode, Fixed fillGray, bool stroke, Fixed lineGray, int32_t join, int32_t cap,
               Fixed strokeWidth) {
  return Send<sel::NewKipStyle_t>(kClass_KipStyle, fillMode, fillGray, stroke, lineGray, join, cap, strokeWidth);
}

void DrawChar(Obj character, FixRect* box, bool withGuides) {
  // Emptied first, so a null character or one whose style cannot draw leaves an empty box rather
  // than old values.
  if (box) *box = kFixRectEmpty;
  if (!character) return;
  Obj style = TagDictGet(character, tag::style);
  if (style && ObjectRespondsTo(style, sel::DrawCharWithStyle)) {
    Send<sel::DrawCharWithStyle_t>(style, character, box, withGuides);
  }
}

void CharBBoxWithStroke(Obj style, Obj character, FixRect* out) {
  CharGetBBox(character, out);
  // A null style stands for the character's own.
  if (!style && character) style = TagDictGet(character, tag::style);
  if (!IsStyle(style) || !(StyleFlags(style) & kStyleStroke)) return;
  const Fixed width = TagDictGetMReal(style, tag::strokeWidth);
  FixRect copy = *out;
  // The whole strokeWidth is applied to each side, not half of it. The emptiness test works on a
  // copy because it takes a pointer it may write through, and an empty box stays empty.
  if (width > 0 && !FixRectNormalizeEmpty(&copy)) FixRectInset(out, width, width);
}

int32_t CharRangeBBox(Obj font, FixRect* out, int32_t first, int32_t end) {
  *out = kFixRectEmpty;
  Obj chars = font ? TagDictGet(font, tag::chars) : nullptr;
  if (!chars || !ObjectIsKindOf(chars, kClass_LODict)) return 0;
  struct Range {
    FixRect* out;
    int32_t first, end, count;
  } range{out, first, end, 0};
  // The range travels through the callback's integer argument as a pointer to this stack frame, so
  // it is valid just for the length of this call.
  Send<sel::LODictForAll_t>(
      chars,
      [](int32_t number, Obj ch, intptr_t arg, Obj) {
        auto* r = reinterpret_cast<Range*>(arg);
        // The range is half open: first 65 and end 91 take in 65 to 90.
        if (number < r->first || number >= r->end || !ch) return;
        FixRect b;
        CharGetBBox(ch, &b);
        FixRectUnion(*r->out, b, r->out);
        // Counts characters, not boxes: one with an empty outline still adds one.
        ++r->count;
      },
      reinterpret_cast<intptr_t>(&range), true);
  return range.count;
}

bool CharPaintsBlackOnly(Obj character) {
  // Held during the whole walk, so a component that refers back to the character finds it already
  // entered.
  ComponentStep self(character);
  return PaintsBlack(character, 0);
}

bool StyleHitTest(Obj style, Obj path, Fixed x, Fixed y, bool vertical, Obj character) {
  const int32_t f = StyleFlags(style);
  const bool fill = Fills(f), stroke = (f & kStyleStroke) != 0;
  if (!IsStyle(style) || !path || (!fill && !stroke)) return false;
  // The port's routines must be set up before their tables are read.
  PortProcsInit();
  const PortOps& port = ProcessPortOps();
  const PortExtraOps& extra = ProcessPortExtraOps();
  bool hit = false;
  UnderPortState([&] {
    if (port.newPath) port.newPath();
    if (extra.setMatrix) extra.setMatrix(MatrixFixedIdentity());
    if (vertical) {
      if (port.rotate) port.rotate(kFixed90);
      if (port.translate) port.translate(0, -CharVertTop(character));
    }
    StyleDrawPath(style, path, 0);
    // The outline was turned as it was sent, so the matrix goes back to identity before the test:
    // x, y and the line width are then taken in plain units.
    if (extra.setMatrix) extra.setMatrix(MatrixFixedIdentity());
    if (fill) {
      const auto test = (f & kStyleFillMask) == kStyleFillEvenOdd ? extra.hitEOFill : extra.hitFill;
      hit = test && test(x, y);
    }
    // The stroke is tried just when the fill missed, and a port without the routine reports no
    // hit.
    if (!hit && stroke && extra.hitStroke) {
      const Fixed width = TagDictGetMReal(style, tag::strokeWidth);
      if (width != kStyleKeepWidth && port.setLineWidth) port.setLineWidth(width);
      hit = extra.hitStroke(x, y);
    }
  });
  return hit;
}

namespace {
struct NearestWalk {
  FixPoint p;
  // Starts as the tolerance and shrinks to the distance of the nearest segment so far, so it is
  // both the search radius and the record to beat.
  Fixed best;
  // A segment at least this near ends the walk.
  Fixed stopAt;
  int32_t mode;
  NearestSegment found;
  FixPoint nearest;
};

Fixed Distance(const FixPoint& a, const FixPoint& b) {
  const double d = std::hypot(FixedToDouble(a.x) - FixedToDouble(b.x), FixedToDouble(a.y) - FixedToDouble(b.y));
  // Distances too large for 16.16 are capped: points 40000 apart give kFixedMax instead of
  // wrapping to a negative number.
  return d >= 32767.0 ? kFixedMax : DoubleToFixed(d);
}

// Returns true to end the walk and false to go on to the next segment.
bool NearestVisit(SegmentVisit* v, void* data) {
  auto* w = static_cast<NearestWalk*>(data);
  if (v->endIndex < 0) return false;
  const bool startSelected = v->start.anchor.flags & kPointSelected;
  const bool endSelected = v->end.anchor.flags & kPointSelected;
  // With mode bit 4, segments count just when both end points are selected.
  if ((w->mode & 0x4) && !(startSelected && endSelected)) return false;
  const FixBezier seg{{v->start.anchor.x, v->start.anchor.y},
                      {v->start.out.x, v->start.out.y},
                      {v->end.in.x, v->end.in.y},
                      {v->end.anchor.x, v->end.anchor.y}};
  FixRect box{seg.p0.x, seg.p0.y, seg.p0.x, seg.p0.y};
  FixRectExtendPoint(&box, seg.p1.x, seg.p1.y);
  FixRectExtendPoint(&box, seg.p2.x, seg.p2.y);
  FixRectExtendPoint(&box, seg.p3.x, seg.p3.y);
  // A curve lies inside the box of its four control points, so when the point is outside that box
  // widened by best, the segment cannot be nearer and the costly search is skipped.
  FixRectInset(&box, w->best, w->best);
  if (!FixRectContainsPoint(box, w->p.x, w->p.y)) return false;
  const Fixed t = BezierNearestParam(seg, w->p.x, w->p.y);
  FixBezierPoly poly;
  FixPoint on;
  BezierToPoly(seg, &poly);  // fills the polynomial for curves and lines alike
  BezierPolyEval(poly, t, &on);
  const Fixed d = Distance(on, w->p);
  // Strictly nearer is required: on a tie the earlier segment stays, and a point exactly at the
  // tolerance is not a match.
  if (d >= w->best) return false;
  w->best = d;
  w->nearest = on;
  w->found = NearestSegment{v->startIndex, v->contour, d, t};
  if (w->mode & 0x1) {
    if ((w->mode & 0x2) && startSelected && endSelected) {
      v->start.anchor.flags &= static_cast<uint16_t>(~kPointSelected);
      v->end.anchor.flags &= static_cast<uint16_t>(~kPointSelected);
      // Tells the walk which anchors were changed: 2 for the start, 4 for the end.
      v->changedMask |= 2 | 4;
    } else {
      if (!startSelected) {
        v->start.anchor.flags |= kPointSelected;
        v->changedMask |= 2;
      }
      if (!endSelected) {
        v->end.anchor.flags |= kPointSelected;
        v->changedMask |= 4;
      }
    }
  }
  return w->best <= w->stopAt;
}
}  // namespace

int32_t PathNearestSegment(Obj path, FixPoint* point, Obj* contour, Fixed tolerance, int32_t mode,
                           NearestSegment* detail) {
  NearestWalk w{*point, tolerance < 0 ? 0 : tolerance, EmScaleGetRatio(), mode, {}, *point};
  if (path && ObjectRespondsTo(path, sel::PathTripleSegForAll)) {
    Send<sel::PathTripleSegForAll_t>(path, &NearestVisit, &w);
  }
  // The caller's point moves onto the path just when a segment was found; otherwise it keeps its
  // value.
  if (w.found.index >= 0) *point = w.nearest;
  if (contour) *contour = w.found.contour;
  if (detail) *detail = w.found;
  return w.found.index;
}

}  // namespace kip
