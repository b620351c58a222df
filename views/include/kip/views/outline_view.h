// The outline view (OutlineView, class 182, a VNView): one glyph drawn at
// any magnification with its points, metric lines, template and hints,
// through a chain of overlays (kip/views/overlay.h).
//
// Coordinates: the frame is {-1000, -1000, 1000, 1000} and the draw origin
// (-1000, -1000), so view coordinates are glyph coordinates in the font's
// internal em (16.16, y up, origin at the glyph's origin).  The scale is
// in pixels per internal unit; the magnification shown is the scale in the
// user em (EmScaleFromUser), so 100 % is one pixel per font unit.
//
// Layers: 0 "Outline", 1 "Template", 2 "Guides", 3 "Hints"; the current
// layer picks the edit object (1 the template character, 2 the guides
// character, otherwise the character).
//
// Overlay chain, bottom first: background (white, zone and hint bands),
// template, guides (dashed grey metric lines and the guides character),
// outline (keyline, or filled in preview), a buffer overlay keeping those
// four, the selection overlay (hint arrows and zone markers, point
// markers, the tracking tool's feedback), and the root buffer overlay.
// The buffers are offscreen RGB32 canvases as large as the visible area,
// with the view's own origin and scale; every draw procedure needs the
// current canvas to be offscreen and fails with kFailDrawNotOffscreen
// otherwise.
//
// Instance data after VNView's 108 bytes: edit object (108, not counted),
// character (112), guides character (116), template character (120), font
// blackboard (124), tracking tool (128, not counted), saved tool (132, not
// counted), current tool (136), root overlay (140), top overlay (144),
// info view (148), lock view (152), layer list (156), current layer (u16,
// 160), visible layers (u16, 162), view flags (u32, 164), attachment bits
// (u32, 168), the summed Ctrl+wheel delta (i32, 172).
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

// View flags.
enum OutlineViewFlags : uint32_t {
  kOLDirty = 0x1,
  kOLTracking = 0x2,
  kOLPreview = 0x4,
  kOLReadoutsDirty = 0x8,
  kOLUnlocked = 0x20,
  kOLShowPoints = 0x40,
  kOLSnapPoints = 0x80,
  kOLSnapGuides = 0x100,
  kOLSnapGrid = 0x200,
  kOLInfoShown = 0x400,
};
// Attachment bits.
enum OutlineAttachBits : uint32_t {
  kAttFontBB = 0x1,
  kAttInterp = 0x2,
  kAttTrackChar = 0x4,
  kAttTrackTemplate = 0x8,
  kAttTrackGuides = 0x10,
  kAttBBChar = 0x20,
  kAttBBTemplate = 0x40,
  kAttBBGuides = 0x80,
  kAttPushFont = 0x100,
  kAttPushEdit = 0x200,
  kAttPushChar = 0x400,
  kAttPushTemplate = 0x800,
  kAttPushGuides = 0x1000,
  kAttKeyFacts = 0x2000,
  kAttInfoChar = 0x4000,
  kAttInfoTemplate = 0x8000,
  kAttInfoGuides = 0x10000,
  kAttResigned = 0x20000,
};

// A draw procedure reached a canvas that is not an offscreen canvas.
constexpr int16_t kFailDrawNotOffscreen = 11522;

KIP_SELECTOR(NewOutlineView, 641, Obj(ClassIndex, Obj, Obj, Obj))
KIP_SELECTOR(OLViewSetup, 642, void(Obj))
KIP_SELECTOR(OLViewSetCharacter, 643, void(Obj, Obj, Obj))
KIP_SELECTOR(OLViewSwitchChar, 644, void(Obj, Obj))
KIP_SELECTOR(OLViewSelectLayer, 645, void(Obj, int32_t))
KIP_SELECTOR(OLViewPushContexts, 646, void(Obj))
KIP_SELECTOR(OLViewPopContexts, 647, void(Obj))
KIP_SELECTOR(OLViewRedrawBars, 648, void(Obj))
KIP_SELECTOR(OLViewUpdateInfo, 649, void(Obj))
KIP_SELECTOR(GetInfoView, 650, Obj(Obj))
// The view command of menu item 690 (receiver, argument, modifiers).
KIP_SELECTOR(DoFitInWindow, 651, void(Obj, int32_t, int16_t))
// (view, row) -> scale; class method (class, scale) -> row (0xFFFF for
// none).  Rows 0..8 are 1/16 .. 16, 10 zooms in a step, 11 out.
KIP_SELECTOR(OLViewMagnifyScale, 652, Fixed(Obj, int32_t))
KIP_SELECTOR(OLViewMagnifyIndex, 653, int32_t(ClassIndex, Fixed))
// (view, notches): the Ctrl+wheel zoom.
KIP_SELECTOR(OLViewWheelZoom, 654, void(Obj, int32_t))
KIP_SELECTOR(ViewRefresh, 655, void(Obj))

// Installs OutlineView, the overlays, layers, plain info and lock views and
// the drawing hooks (idempotent).
void InstallOutlineViewClass();

// A view of the character with the window's info and lock views.
Obj NewOutlineView(Obj character, Obj infoView, Obj lockView);

// Field access for the window, the tests and the interaction code.
// The template layer's interpolation partners: when the document's
// "InterpLinks" (a list of groups of fonts) has the character's font first
// in its first group, the character of the same glyph name in each other
// font of that group, last to second, as a keyline; their bounds join
// result.  Nothing when the font leads no group.
void DrawInterpolationPartners(Obj character, FixRect* result);

Obj OLViewCharacter(Obj view);
Obj OLViewEditObject(Obj view);
Obj OLViewTemplate(Obj view);
Obj OLViewGuides(Obj view);
// The window's information bar and lock bar the view keeps current.
Obj OLViewInfoBar(Obj view);
Obj OLViewLockBar(Obj view);
Obj OLViewLayerList(Obj view);
Obj OLViewRootOverlay(Obj view);
Obj OLViewTopOverlay(Obj view);
Obj OLViewCurrentTool(Obj view);
Obj OLViewTrackingTool(Obj view);
// The tool saved while a temporary tool is current (not counted).
Obj OLViewSavedTool(Obj view);
void OLViewSetSavedTool(Obj view, Obj tool);
int32_t OLViewCurrentLayer(Obj view);
uint16_t OLViewVisibleLayers(Obj view);
uint32_t OLViewFlags(Obj view);
void OLViewSetFlags(Obj view, uint32_t set, uint32_t clear);
uint32_t OLViewAttachments(Obj view);
// The current scale (pixels per internal unit) and magnification.
Fixed OLViewScale(Obj view);
Fixed OLViewMagnification(Obj view);
// The rectangle DoFitInWindow fits (before it is widened): the union of
// the shown characters' boxes with the hints and metric extents.
FixRect OLViewFitBox(Obj view);
// The process-wide flag raised while a window refits after a resize.
bool OLViewRefitting();
void OLViewSetRefitting(bool on);
// Shows or hides a layer as the layers palette does (the layer's visible
// flag, then what "LayerInfoChanged" does).
void OLViewSetLayerVisible(Obj view, int32_t layer, bool visible);
// Sums a Ctrl+wheel delta; answers the whole notches (of 120) to zoom by
// and keeps the remainder.
int32_t OLViewWheelNotches(Obj view, int32_t delta);

// The key that chooses a tool (palette id) in an outline window's locked
// view: the grave accent the selection tool, the digits the drawing and
// point tools; 0 for a tool without one.
char32_t OutlineToolKey(int32_t toolId);

}  // namespace kip
