// Overlay and BufferOverlay: the chain of layers of an editing view.
#include "kip/views/overlay.h"

#include <mutex>

#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

// Byte offsets, packed without padding: next takes 2 to 6, the procedure 6 to 14, its data 14 to
// 22, flags 22 to 26 and the last bounds 26 to 42. A buffer overlay goes on from 42 and its
// two-byte depth ends at 80. Changing a field's width moves all that follow.
constexpr size_t kNext = 2, kProc = 6, kData = 14, kFlags = 22, kLast = 26;
constexpr size_t kCanvas = 42, kOrigin = 46, kScale = 54, kBounds = 62, kDepth = 78;
constexpr int16_t kOverlaySize = 42, kBufferOverlaySize = 80;

// Shared by all overlays: while set, BufResize does not shift pixels when only the origin changes.
bool gRelayout = false;

Obj Next(Obj o) { return GetObjField(o->data, kNext); }
uint32_t Flags(Obj o) { return GetField<uint32_t>(o->data, kFlags); }
void SetFlagsOf(Obj o, uint32_t f) { SetField<uint32_t>(o->data, kFlags, f); }
Obj Canvas(Obj o) { return GetObjField(o->data, kCanvas); }

FixRect Union(const FixRect& a, const FixRect& b) {
  FixRect r;
  FixRectUnion(a, b, &r);
  return r;
}
// A rectangle of zero width or height is not empty here; only crossed edges count.
bool IsEmpty(const FixRect& r) { return r.right < r.left || r.top < r.bottom; }

// Runs body with the port saved; restores it also while a failure passes.
template <typename F>
void WithPortSaved(F&& body) {
  // The save stands outside the try, so a failing save is not answered by a restore.
  PortSave();
  try {
    body();
  } catch (...) {
    PortRestore();
    throw;
  }
  PortRestore();
}

// ---- Overlay ----
Obj NewOverlayOf(ClassIndex cls, Obj next) {
  // An overlay retains the one below it, so holding the top keeps the whole chain alive. It starts
  // visible, with the default fill and no draw procedure.
  Obj o = ObjectNew(cls, 0);
  SetObjField(o->data, kNext, ObjectRetain(next));
  SetField<uintptr_t>(o->data, kProc, 0);
  SetField<intptr_t>(o->data, kData, 0);
  SetFlagsOf(o, kOverlayVisible | kOverlayDefaultFill);
  SetField<FixRect>(o->data, kLast, kFixRectEmpty);
  return o;
}

void FreeOverlay(Obj o) {
  // The link is cleared before the release, which may free the rest of the chain in turn.
  Obj next = Next(o);
  SetObjField(o->data, kNext, nullptr);
  ObjectRelease(next);
  SendAs<sel::Free_t>(kClass_Object, o);
}

// Counts from o itself downwards, by the flag that says a canvas exists, not by the overlay's
// kind.
uint16_t ActiveBufferCount(Obj o) {
  uint16_t n = 0;
  for (Obj p = o; p; p = Next(p))
    if (Flags(p) & kOverlayHasBuffer) ++n;
  return n;
}

// After a buffer operation went down the chain: flag 0x20 from the next one.
void RecomputeBelow(Obj o) {
  // Looks one step down only, so the next overlay must be up to date already. In a chain A, B, C
  // where C has a canvas, B takes the flag from C's canvas and A takes it from B's flag.
  Obj next = Next(o);
  uint32_t f = Flags(o) & ~kOverlayBufferedBelow;
  if (next && (Flags(next) & (kOverlayHasBuffer | kOverlayBufferedBelow))) f |= kOverlayBufferedBelow;
  SetFlagsOf(o, f);
}

void BufferPurge(Obj o, int32_t value) {
  if (Obj next = Next(o)) {
    Send<sel::OVBufferPurge_t>(next, value);
    RecomputeBelow(o);
  }
}
// The plain overlay has no buffer, so it forwards the request and reports the answer from below;
// the end of the chain counts as success.
bool BufferResize(Obj o, const FixPoint* origin, const FixPoint* scale, const FixPoint* size) {
  bool ok = true;
  if (Obj next = Next(o)) {
    ok = Send<sel::OVBufferResize_t>(next, origin, scale, size);
    RecomputeBelow(o);
  }
  return ok;
}
// Here the result means that some depth changed, so the end of the chain answers false.
bool BufferSetDepth(Obj o, uint16_t depth) {
  bool changed = false;
  if (Obj next = Next(o)) {
    changed = Send<sel::OVBufferSetDepth_t>(next, depth);
    RecomputeBelow(o);
  }
  return changed;
}
bool BufferUnpurge(Obj o, int32_t value) {
  bool ok = true;
  if (Obj next = Next(o)) {
    ok = Send<sel::OVBufferUnpurge_t>(next, value);
    RecomputeBelow(o);
  }
  return ok;
}

// A draw procedure takes precedence over the default fill. The result is emptied first, so a
// procedure that reports nothing counts as having drawn nothing.
void DrawSelf(Obj o, uint16_t flags, uint16_t count, const FixRect* list, FixRect* result) {
  const auto proc = reinterpret_cast<OverlayDrawProc>(GetField<uintptr_t>(o->data, kProc));
  if (proc) {
    *result = kFixRectEmpty;
    proc(o, GetField<intptr_t>(o->data, kData), flags, count, list, result);
    return;
  }
  if (Flags(o) & kOverlayDefaultFill) {
    // Only the first rectangle of the list is filled; without a list it is the whole area.
    const FixRect area = count && list ? list[0] : kOverlayWholeArea;
    WithPortSaved([&] {
      // 0x10000 is 1.0 in 16.16 fixed point.
      PortSetForeGray(0x10000);
      PortFillRect(area);
    });
    *result = area;
  } else {
    *result = kFixRectEmpty;
  }
}

// Above the stop overlay the chain is drawn from the bottom up, each visible layer over those
// below. At the stop, or at the last overlay, only this layer is drawn, after its old area is
// restored if asked.
void Draw(Obj o, Obj stop, uint16_t flags, uint16_t count, const FixRect* list, FixRect* result) {
  Obj next = Next(o);
  const uint32_t f = Flags(o);
  const FixRect previous = GetField<FixRect>(o->data, kLast);
  FixRect t = kFixRectEmpty, r = kFixRectEmpty;
  if (next && o != stop) {
    // The skip flag is removed because it applies to the overlay first called, not to those below.
    Send<sel::OVDraw_t>(next, stop, static_cast<uint16_t>(flags & ~kOVSkipSelf), count, list, &r);
    if ((flags & kOVDraw) && (f & kOverlayVisible) && !(flags & kOVSkipSelf)) {
      Send<sel::OVDrawSelf_t>(o, static_cast<uint16_t>(flags & ~kOVRestore), count, list, &t);
      r = Union(r, t);
    }
  } else if (!(f & kOverlayVisible) || (flags & kOVSkipSelf)) {
    r = kFixRectEmpty;
  } else if ((f & kOverlayXor) && !(f & kOverlayBufferedBelow)) {
    // With nothing buffered below, this path draws without restoring the old area; the saved port
    // keeps the pen mode from leaking out.
    WithPortSaved([&] {
      PortSetPenMode(1);
      Send<sel::OVDrawSelf_t>(o, flags, count, list, &r);
    });
  } else {
    if ((flags & kOVRestore) && next && !IsEmpty(previous)) {
      // The old area is widened by 3 units on each side, but not in height: 10 to 20 becomes 7 to
      // 23.
      FixRect p = previous;
      p.left -= 3 * 65536;
      p.right += 3 * 65536;
      // A null stop lets the call run to the end of the chain. A buffered layer can answer from
      // its canvas, since these flags ask for neither restore nor refresh.
      Send<sel::OVDraw_t>(next, nullptr, static_cast<uint16_t>(kOVDraw | kOVRestoring), 1, &p, &t);
    }
    if (flags & kOVDraw)
      Send<sel::OVDrawSelf_t>(o, static_cast<uint16_t>(flags & ~kOVRestore), count, list, &r);
    else
      r = t;
  }
  // Stored for the next restore, so on this path it holds only what the layer itself drew, while
  // the result also covers the restored area. Moving from 10–20 to 40–50 stores 40–50 and, if 7–23
  // was restored, reports 7–50.
  SetField<FixRect>(o->data, kLast, r);
  *result = Union(r, t);
}

// ---- BufferOverlay ----
// Makes the canvas from the stored parameters; a failure leaves none.
bool MakeCanvas(Obj o) {
  // An existing canvas is kept, so calling this twice is harmless.
  if (Canvas(o)) return true;
  const FixPoint origin = GetField<FixPoint>(o->data, kOrigin), scale = GetField<FixPoint>(o->data, kScale);
  const FixRect bounds = GetField<FixRect>(o->data, kBounds);
  Obj canvas = nullptr;
  const CaughtFailure f = CatchFailure([&] {
    canvas = Send<sel::NewOSCanvasFromParms_t>(static_cast<ClassIndex>(kClass_OffscreenCanvas), origin.x, origin.y,
                                               scale.x, scale.y, bounds);
  });
  if (f.failed || !canvas) return false;
  // The field and kOverlayHasBuffer change together; counting and RecomputeBelow read only the
  // flag.
  SetObjField(o->data, kCanvas, ObjectRetain(canvas));
  SetFlagsOf(o, Flags(o) | kOverlayHasBuffer);
  return true;
}
void DropCanvas(Obj o) {
  // Field and flag are cleared before the release, so the overlay never points to a freed canvas.
  Obj c = Canvas(o);
  SetObjField(o->data, kCanvas, nullptr);
  SetFlagsOf(o, Flags(o) & ~kOverlayHasBuffer);
  ObjectRelease(c);
}

Obj NewBufferOverlayOf(ClassIndex cls, Fixed ox, Fixed oy, Fixed sx, Fixed sy, const FixRect* bounds, uint16_t depth,
                       Obj next) {
  // Only the parameters are stored; the canvas comes later, through MakeCanvas. Null bounds become
  // all zeros. kOverlayBuffer marks the kind of overlay, kOverlayHasBuffer an existing canvas.
  Obj o = SendAs<sel::NewOverlay_t>(kClass_Overlay, cls, next);
  SetObjField(o->data, kCanvas, nullptr);
  SetField<FixPoint>(o->data, kOrigin, FixPoint{ox, oy});
  SetField<FixPoint>(o->data, kScale, FixPoint{sx, sy});
  SetField<FixRect>(o->data, kBounds, bounds ? *bounds : FixRect{});
  SetField<uint16_t>(o->data, kDepth, depth);
  SetFlagsOf(o, Flags(o) | kOverlayBuffer);
  return o;
}

void FreeBuffer(Obj o) {
  DropCanvas(o);
  FreeOverlay(o);
}

bool BufUnpurge(Obj o, int32_t value) {
  // The layers below go first, and this one tries its own canvas even if they failed; the result
  // is true only if all succeeded.
  bool ok = BufferUnpurge(o, value);
  if (!MakeCanvas(o)) ok = false;
  return ok;
}

bool BufSetDepth(Obj o, uint16_t depth) {
  // Compared before the new depth overwrites the old one.
  const bool changed = GetField<uint16_t>(o->data, kDepth) != depth;
  SetField<uint16_t>(o->data, kDepth, depth);
  DropCanvas(o);
  const bool below = BufferSetDepth(o, depth);
  if (changed) MakeCanvas(o);
  return changed || below;
}

bool BufResize(Obj o, const FixPoint* origin, const FixPoint* scale, const FixPoint* size) {
  // The canvas is taken out of the overlay while the chain below is resized, and this local
  // carries its reference until it is released or put back.
  Obj canvas = Canvas(o);
  SetObjField(o->data, kCanvas, nullptr);
  SetFlagsOf(o, Flags(o) & ~kOverlayHasBuffer);
  // Read before the new origin is stored, as the pixel shift needs both.
  const FixPoint oldOrigin = GetField<FixPoint>(o->data, kOrigin);
  if (origin) SetField<FixPoint>(o->data, kOrigin, *origin);
  if (scale) SetField<FixPoint>(o->data, kScale, *scale);
  // A size of 300 by 200 gives bounds from 0, 0 to 300, 200.
  if (size) SetField<FixRect>(o->data, kBounds, FixRect{0, 0, size->x, size->y});
  // New bounds need a new canvas. The old one is released before the layers below resize, so both
  // need not exist at once.
  if (size) {
    ObjectRelease(canvas);
    canvas = nullptr;
  }
  bool ok = BufferResize(o, origin, scale, size);
  if (size) {
    if (!MakeCanvas(o)) ok = false;
    return ok;
  }
  if (canvas) {
    const FixPoint so = GetField<FixPoint>(o->data, kOrigin), ss = GetField<FixPoint>(o->data, kScale);
    const FixRect b = GetField<FixRect>(o->data, kBounds);
    const CaughtFailure f = CatchFailure([&] {
      // Pixels can be reused by shifting only if the scale stays the same.
      if (origin && !scale) {
        // An old origin x of 100 and a new one of 130 shift the pixels by -30.
        if (!gRelayout) {
          // The pixels move with the content: a new origin further right
          // shows what was right of the old one at the left.
          Send<sel::MCanvasShiftBits_t>(canvas, oldOrigin.x - so.x, oldOrigin.y - so.y, false);
        }
      }
      Send<sel::MCanvasSetParms_t>(canvas, so.x, so.y, ss.x, ss.y, b, b);
    });
    // Put back even after a failure; the reference held by the local returns to the field, so no
    // retain is needed.
    SetObjField(o->data, kCanvas, canvas);
    SetFlagsOf(o, Flags(o) | kOverlayHasBuffer);
    if (f.failed) ok = false;
  }
  return ok;
}

// Serves the layers below from the canvas where it can, and draws them again only when it must. At
// the stop overlay or the end of the chain it draws nothing and reports an empty area.
void BufDraw(Obj o, Obj stop, uint16_t flags, uint16_t count, const FixRect* list, FixRect* result) {
  Obj next = Next(o);
  Obj b = (Flags(o) & kOverlayVisible) ? Canvas(o) : nullptr;
  FixRect r = kFixRectEmpty;
  if (next && o != stop) {
    // The chain below is drawn if a restore is asked, if there is no usable canvas, or if a draw
    // asks for a refresh; otherwise the canvas already holds the picture.
    if ((flags & kOVRestore) || !b || ((flags & kOVDraw) && (flags & kOVRefresh))) {
      const auto drawBelow = [&] {
        Send<sel::OVDraw_t>(next, stop, static_cast<uint16_t>(flags & ~kOVSkipSelf), count, list, &r);
      };
      if (b) {
        // With the canvas as the port's target, the layers below draw into the buffer instead of
        // the caller's port.
        WithPortSaved([&] {
          PortSetCanvas(b);
          drawBelow();
        });
      } else {
        drawBelow();
      }
      // Widened to take in the first requested rectangle, so the copy covers it even where nothing
      // was drawn.
      if (count && list) r = Union(list[0], r);
    } else {
      r = count && list ? list[0] : kOverlayWholeArea;
    }
    if (b && !(flags & kOVSkipSelf)) {
      // The port is restored by now, so this is the caller's target; a canvas is not copied onto
      // itself.
      if (Obj port = PortGetCanvas(); port && port != b)
        Send<sel::MCanvasCopy_t>(b, port, r, r.left, r.bottom, 0);
    }
  }
  SetField<FixRect>(o->data, kLast, r);
  *result = r;
}

void Install() {
  const ClassIndex o = kClass_Overlay, b = kClass_BufferOverlay;
  SetMethod<sel::NewOverlay_t>(o, &NewOverlayOf);
  SetMethod<sel::Free_t>(o, &FreeOverlay);
  SetMethod<sel::OVActiveBufferCount_t>(o, &ActiveBufferCount);
  SetMethod<sel::OVBufferPurge_t>(o, &BufferPurge);
  SetMethod<sel::OVBufferResize_t>(o, &BufferResize);
  SetMethod<sel::OVBufferSetDepth_t>(o, &BufferSetDepth);
  SetMethod<sel::OVBufferUnpurge_t>(o, &BufferUnpurge);
  SetMethod<sel::OVDraw_t>(o, &Draw);
  SetMethod<sel::OVDrawSelf_t>(o, &DrawSelf);
  SetMethod<sel::OVGetFlags_t>(o, &Flags);
  SetMethod<sel::OVGetNextOverlay_t>(o, &Next);
  // The data value is stored as given and handed back to the procedure, with no ownership taken.
  SetMethod<sel::OVSetDrawProc_t>(o, [](Obj ov, OverlayDrawProc proc, intptr_t data) {
    SetField<uintptr_t>(ov->data, kProc, reinterpret_cast<uintptr_t>(proc));
    SetField<intptr_t>(ov->data, kData, data);
  });
  SetMethod<sel::OVSetFlags_t>(o, &SetFlagsOf);
  SetMethod<sel::OVSetNextOverlay_t>(o, [](Obj ov, Obj next) {
    Obj old = Next(ov);
    // The new overlay is retained before the old is released, so setting the same one again cannot
    // free it.
    SetObjField(ov->data, kNext, ObjectRetain(next));
    ObjectRelease(old);
  });
  SetMethod<sel::NewBufferOverlay_t>(b, &NewBufferOverlayOf);
  SetMethod<sel::Free_t>(b, &FreeBuffer);
  SetMethod<sel::OVBufferUnpurge_t>(b, &BufUnpurge);
  SetMethod<sel::OVBufferSetDepth_t>(b, &BufSetDepth);
  SetMethod<sel::OVBufferResize_t>(b, &BufResize);
  // A purge stops at a buffer overlay: its canvas stays and the layers below are not told.
  SetMethod<sel::OVBufferPurge_t>(b, [](Obj, int32_t) {});
  SetMethod<sel::OVDraw_t>(b, &BufDraw);
  static_assert(kOverlaySize == 42 && kBufferOverlaySize == 80);
}

}  // namespace

void InstallOverlayClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Canvas classes come first, because MakeCanvas sends to the offscreen canvas class.
    InstallCanvasClasses();
    Install();
  });
}

// Does not install the classes itself, so InstallOverlayClasses must have run. The new overlay has
// no canvas yet.
Obj NewBufferOverlay(Fixed ox, Fixed oy, Fixed sx, Fixed sy, const FixRect& bounds, uint16_t depth, Obj next) {
  return Send<sel::NewBufferOverlay_t>(static_cast<ClassIndex>(kClass_BufferOverlay), ox, oy, sx, sy, &bounds, depth,
                                       next);
}
// Null for a null overlay, for another kind, and while no canvas exists. The result is not
// retained.
Obj OverlayBufferCanvas(Obj overlay) {
  return overlay && ObjectIsKindOf(overlay, kClass_BufferOverlay) ? Canvas(overlay) : nullptr;
}
// The overlay must not be null.
FixRect OverlayLastBounds(Obj overlay) { return GetField<FixRect>(overlay->data, kLast); }
// Stays in force until set again, so a caller has to switch it off after the relayout.
void SetOverlayRelayout(bool on) { gRelayout = on; }

}  // namespace kip
