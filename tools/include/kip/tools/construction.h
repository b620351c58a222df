// The construction and transform tools of the outline palette: the point
// tools (Pen, Curve, Corner, Tangent), Rotate, Flip, Scale, Skew and
// Perspective, the measuring line, the hand and the magnifiers, the line,
// rectangle, oval, arc and multigon tools, and the dizezevo pen.
//
// Classes (never stored; tools/README.md gives their fields):
//   PathPointTool (217) → PenTool 218, CurveTool 219, CornerTool 220,
//     ConnectorTool 221 (point-type words 536, 66, 8, 4).
//   XformTool (223) → RotateTool 224, ReflectTool 225, ScaleTool 226,
//     ShearTool 227.  Xform3DTool (228) → Rotate3DTool 229.
//   ShapeTool (230) → LineTool 231, RCRectTool 232, OvalTool 233,
//     ArcTool 234.  HandTool 235, MagnifyTool 236 (two instances),
//     DizezevoTool 237, NGonTool 238, RulerTool 239.
//
// The geometry each tool builds is exposed here as plain functions so that
// it can be checked without a window.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// Palette ids of the tools of this file.
constexpr int32_t kToolIdRect = 103;
constexpr int32_t kToolIdOval = 104;
constexpr int32_t kToolIdLine = 105;
constexpr int32_t kToolIdPen = 107;
constexpr int32_t kToolIdCurve = 109;
constexpr int32_t kToolIdCorner = 110;
constexpr int32_t kToolIdConnector = 111;
constexpr int32_t kToolIdRotate = 112;
constexpr int32_t kToolIdReflect = 113;
constexpr int32_t kToolIdScale = 114;
constexpr int32_t kToolIdShear = 115;
constexpr int32_t kToolIdRuler = 116;
constexpr int32_t kToolIdNGon = 139;
constexpr int32_t kToolIdPerspective = 140;
constexpr int32_t kToolIdArc = 141;

// Command numbers of the tools' edits.
constexpr uint16_t kCmdTransform = 340;
constexpr uint16_t kCmdDizezevo = 1001;
constexpr uint16_t kCmdAddShape = 1003;
constexpr uint16_t kCmdAddPoint = 1004;

// Point-type words of the point tools.
constexpr uint16_t kWordPen = 536, kWordCurve = 66, kWordCorner = 8, kWordTangent = 4;

// Makes the singletons of the construction tools (idempotent) and
// registers them by palette id.  Called by MakeToolSingletons.
void MakeConstructionTools();
// The class initialisers 218-221, 224-227, 229, 231-239.
void RegisterConstructionInitializers();
// Installs the construction tools' methods (idempotent).
void InstallConstructionTools();

// ---- preference records (each read clamps out-of-range values and writes
// the clamped record back) ----
// Record 55: perspective distance (16.16 internal units, 1/8 to 4 user ems)
// and centre mode 1-4.
struct PerspectivePrefs {
  Fixed distance = 125 * 65536;
  int16_t mode = 4;
};
PerspectivePrefs LoadPerspectivePrefs();
void StorePerspectivePrefs(const PerspectivePrefs& p);
// Record 49: the rounded rectangle's corner radius, 16.16 user units, 0-300.
Fixed LoadRoundRectRadius();
void StoreRoundRectRadius(Fixed radius);
// Record 56: the default arc variant 0-7.
int32_t LoadArcVariant();
void StoreArcVariant(int32_t variant);
// Record 44: polygon flag, sides 3-100, automatic ratio, ratio 0-1.
struct MultigonPrefs {
  uint8_t polygon = 0;
  uint16_t sides = 8;
  uint8_t autoRatio = 0;
  Fixed ratio = 22938;  // 0.35
};
MultigonPrefs LoadMultigonPrefs();
void StoreMultigonPrefs(const MultigonPrefs& p);
// Record 37: the dizezevo pen.
struct DizezevoPrefs {
  Fixed penAngle = 45 * 65536;
  Fixed penWidth = 100 * 65536;
  Fixed minWidth = 25 * 65536;
  Fixed maxWidth = 75 * 65536;
  int16_t tightFit = 1;
  int16_t variableWeight = 0;
  int16_t calligraphic = 1;
  int16_t dottedTrail = 0;
  int16_t cap = 2;
  int16_t join = 2;
};
DizezevoPrefs LoadDizezevoPrefs();
void StoreDizezevoPrefs(const DizezevoPrefs& p);
// Clamps each field of the five records in a preference block (the
// records' own layouts), so that a file read from disk never hands a tool
// an impossible value.  Answers whether anything changed.
bool SanitizeConstructionPrefs(uint8_t* record, int number);

// ---- transformation matrices (s the centre, p the current point) ----
Matrix RotateToolMatrix(const FixPoint& s, const FixPoint& p, Fixed* angle);
Matrix ReflectToolMatrix(const FixPoint& s, const FixPoint& p, Fixed* angle);
Matrix ScaleToolMatrix(const FixPoint& s, const FixPoint& p, Fixed* sx, Fixed* sy);
Matrix ShearToolMatrix(const FixPoint& s, const FixPoint& p, Fixed* kx, Fixed* ky);
// The perspective: rotations about y by (s.x - p.x) and about x by
// (p.y - s.y) user units as degrees around s, then the projection of
// distance D (internal units) about centre.
Matrix3D PerspectiveToolMatrix(const FixPoint& s, const FixPoint& p, const FixPoint& centre, Fixed distance);
// Maps a point through the perspective: false when w is at or below 0 or
// the result is not finite or beyond +-limit.
bool PerspectiveMapPoint(const Matrix3D& m, Fixed x, Fixed y, double limit, FixPoint* out);

// ---- shapes (new CubicPaths, the caller's) ----
Obj LinePath(const FixPoint& s, const FixPoint& c);
// radius in internal units, clamped to half of each side.
Obj RoundRectPath(const FixRect& r, Fixed radius);
Obj OvalPath(const FixRect& r);
// Arc bits: 0x1 open, 0x2 flipped, 0x4 concave.
Obj ArcPath(const FixPoint& start, const FixPoint& current, int32_t bits);
// The effective bits of a variant under the modifier mask (Space toggles
// open, Alt flipped, Caps Lock concave).
int32_t ArcBits(int32_t variant, int32_t modifiers);
int16_t ArcDisplayId(int32_t variant);
int32_t ArcNextVariant(int32_t variant);
// The star's inner radius ratio (automatic: cos d / cos d/2 with
// d = 360 / max(sides, 5)); else the ratio clamped to 0-1.
Fixed MultigonStarRatio(bool autoRatio, Fixed ratio, int32_t sides);
// The unit polygon or star (vertex 0 straight up, clockwise).
Obj MultigonUnitShape(const MultigonPrefs& p, FixRect* bounds, Fixed* snapAngle);

// ---- measuring and zooming ----
// The label centre of the measuring line (all in glyph units; pixel the
// length of one device pixel).
FixPoint RulerLabelCentre(const FixPoint& start, const FixPoint& current, Fixed halfWidth, Fixed halfHeight,
                          const FixRect& area, Fixed pixel);
// The measuring line's label: the distance in user units, "%1.3f" with '.'.
std::string RulerDistanceText(const FixPoint& start, const FixPoint& current);
// The magnifier's new scale and centre; false when nothing changes.
struct MagnifyInput {
  bool zoomIn = true;
  bool ctrl = false;
  FixPoint start, current;
  FixPoint tolerance{65536, 65536};
  FixRect visible;
  Fixed minScale = 0, scale = 0, maxScale = 0, step = 0;
};
bool MagnifyCompute(const MagnifyInput& in, Fixed* scale, FixPoint* centre);

// ---- the dizezevo pen ----
struct DizezevoSample {
  int16_t x, y;  // eighths of a glyph unit
  uint8_t marker, spare;
  uint16_t width;
};
static_assert(sizeof(DizezevoSample) == 8);
// The samples of the current (or last) drag of the tool.
const DizezevoSample* DizezevoSamples(Obj tool, int32_t* count);
int16_t DizezevoPressure();
void DizezevoSetPressure(int16_t pressure);
// The pressure keys: a held-key set fed by presses and releases (repeats
// ignored); key codes as MRespKeyDown's ("1", "[", "2", "]", 0x1025/0x1027
// the arrows; keypad digits arrive as digits).
void DizezevoKeyDown(int32_t key, bool autoRepeat);
void DizezevoKeyUp(int32_t key);
void DizezevoReleaseKeys();
// The stamp of a click (calligraphic nib or variable-weight circle), or
// null when nothing is stamped.
Obj DizezevoStamp(const DizezevoPrefs& prefs, const FixPoint& p, Fixed width, Fixed minHalf);

}  // namespace kip
