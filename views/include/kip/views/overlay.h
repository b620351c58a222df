// Overlays (Overlay, class 207, and BufferOverlay, class 208): the layers of
// an editing view's picture, drawn bottom first through a chain.
//
// Each overlay retains the overlay below it (its next) and draws one layer
// through a draw procedure its view installed.  A buffer overlay keeps an
// offscreen canvas (RGB32) holding the picture of everything below it, so
// a redraw without the refresh bit copies pixels instead of drawing, and
// feedback drawn over it is erased by copying the buffer back.
//
// Overlay instance data (after Object's 2 bytes): next (handle, 2), draw
// procedure (8-byte pointer, 6), draw data (8 bytes, 14), flags (u32, 22),
// last bounds (FixRect, 26); 42 bytes.  BufferOverlay adds: canvas
// (handle, 42), origin (FixPoint, 46), scale (FixPoint, 54), bounds
// (FixRect, 62), depth (u16, 78); 80 bytes.
//
// Overlay flags: 0x01 visible, 0x02 buffer overlay, 0x04 has a canvas,
// 0x08 default white fill, 0x10 exclusive-or drawing, 0x20 buffered below.
// Drawing flags: 0x01 draw, 0x02 restore first, 0x04 refresh buffers, 0x08
// restoring pass, 0x20 skip the receiver itself.
//
// Failures: making a buffer canvas is caught and reported only through the
// false result of the buffer operations (drawing then passes through
// unbuffered); failures of a draw procedure pass through OVDraw after the
// port state saved for it is restored.
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

enum OverlayFlags : uint32_t {
  kOverlayVisible = 0x01,
  kOverlayBuffer = 0x02,
  kOverlayHasBuffer = 0x04,
  kOverlayDefaultFill = 0x08,
  kOverlayXor = 0x10,
  kOverlayBufferedBelow = 0x20,
};
enum OverlayDrawFlags : uint16_t {
  kOVDraw = 0x01,
  kOVRestore = 0x02,
  kOVRefresh = 0x04,
  kOVRestoring = 0x08,
  kOVSkipSelf = 0x20,
};

// (overlay, draw data, drawing flags, update count, update list, result).
using OverlayDrawProc = void (*)(Obj overlay, intptr_t data, uint16_t flags, uint16_t count, const FixRect* list,
                                 FixRect* result);

KIP_SELECTOR(NewOverlay, 600, Obj(ClassIndex, Obj))
KIP_SELECTOR(OVActiveBufferCount, 601, uint16_t(Obj))
KIP_SELECTOR(OVBufferPurge, 602, void(Obj, int32_t))
KIP_SELECTOR(OVBufferResize, 603, bool(Obj, const FixPoint*, const FixPoint*, const FixPoint*))
KIP_SELECTOR(OVBufferSetDepth, 604, bool(Obj, uint16_t))
KIP_SELECTOR(OVBufferUnpurge, 605, bool(Obj, int32_t))
KIP_SELECTOR(OVDraw, 606, void(Obj, Obj, uint16_t, uint16_t, const FixRect*, FixRect*))
KIP_SELECTOR(OVGetFlags, 607, uint32_t(Obj))
KIP_SELECTOR(OVGetNextOverlay, 608, Obj(Obj))
KIP_SELECTOR(OVSetDrawProc, 609, void(Obj, OverlayDrawProc, intptr_t))
KIP_SELECTOR(OVSetFlags, 610, void(Obj, uint32_t))
KIP_SELECTOR(OVSetNextOverlay, 611, void(Obj, Obj))
KIP_SELECTOR(OVDrawSelf, 612, void(Obj, uint16_t, uint16_t, const FixRect*, FixRect*))
// (class, origin x, origin y, scale x, scale y, bounds, depth, next).
KIP_SELECTOR(NewBufferOverlay, 613, Obj(ClassIndex, Fixed, Fixed, Fixed, Fixed, const FixRect*, uint16_t, Obj))

// Installs Overlay and BufferOverlay (idempotent).
void InstallOverlayClasses();

inline Obj NewOverlay(Obj next) { return Send<sel::NewOverlay_t>(static_cast<ClassIndex>(kClass_Overlay), next); }
Obj NewBufferOverlay(Fixed ox, Fixed oy, Fixed sx, Fixed sy, const FixRect& bounds, uint16_t depth, Obj next);
// The buffer overlay's canvas (not retained), or none.
Obj OverlayBufferCanvas(Obj overlay);
FixRect OverlayLastBounds(Obj overlay);
// The whole area a draw without an update list covers.
constexpr FixRect kOverlayWholeArea{-8000 * 65536, -8000 * 65536, 8000 * 65536, 8000 * 65536};

// While set, a buffer scrolled to a new origin does not shift its pixels
// (the window is laying out its views after a resize).
void SetOverlayRelayout(bool on);

}  // namespace kip
