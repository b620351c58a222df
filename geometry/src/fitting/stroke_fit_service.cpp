// The dizezevo pen's stroke service: the pen's samples are fitted with the
// curve fitter, the curve points get collinear handles, and the curve is
// brought from eighths into glyph units (widths first, then points).  Modes
// 1 and 2 then expand the curve into an outline by its widths or by the
// nib (StrokeFittedCurve).
#include <algorithm>
#include <vector>

#include "kip/geometry/fitting/cfit.h"
#include "kip/geometry/stroke/char_stroke.h"
#include "kip/model/path_triple_widths.h"
#include "kip/model/paths.h"
#include "kip/model/stroke_service.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/list.h"

namespace kip {
namespace {

constexpr int16_t kNotAvailable = 10009;

CFitParams FromRequest(const CurveFitParams& f) {
  CFitParams p;
  p.tolerance = f.field[0];
  p.lineBias = f.field[1];
  p.lineMinLength = f.field[2];
  p.axisSlack = f.field[3];
  p.closeDistance = f.field[4];
  p.tangentRadius = f.field[5];
  p.tangentCount = f.field[6];
  p.cornerAngle = f.field[7];
  p.mergeDistance = f.field[8];
  p.maxRangeSamples = f.field[9];
  p.axisRunLength = f.field[10];
  p.stepShrink = f.field[11];
  p.balance = f.field[12];
  p.mergeToMidpoint = f.flag[0];
  p.findExtrema = f.flag[1];
  p.fine = f.flag[2];
  p.strict = f.flag[3];
  p.smoothInput = f.flag[4];
  p.markTangents = f.flag[5];
  p.flatAsLines = f.flag[6];
  return p;
}

bool ClearControlFlags(TripleVisit* visit, void*) {
  if (visit->triple.in.flags || visit->triple.out.flags) {
    visit->triple.in.flags = 0;
    visit->triple.out.flags = 0;
    visit->changed = 1;
  }
  return false;
}

}  // namespace

bool SmoothCurveTangents(TripleVisit* visit, void*) {
  PathTriple& t = visit->triple;
  if ((t.anchor.flags & kPointTypeMask) != kPointCurve) return false;
  const PathPoint& a = t.anchor;
  const bool inOn = t.in.x == a.x && t.in.y == a.y;
  const bool outOn = t.out.x == a.x && t.out.y == a.y;
  if (inOn || outOn) return false;
  const Fixed dx = t.in.x - t.out.x, dy = t.in.y - t.out.y;
  if (dx == 0 && dy == 0) return false;
  const Fixed inLen = FixedHypot(t.in.x - a.x, t.in.y - a.y);
  const Fixed outLen = FixedHypot(t.out.x - a.x, t.out.y - a.y);
  FixedPointAlong(dx, dy, inLen, a.x, a.y, &t.in.x, &t.in.y);
  FixedPointAlong(dx, dy, -outLen, a.x, a.y, &t.out.x, &t.out.y);
  visit->changed = 1;
  return false;
}

Obj CFitStrokeService(const StrokeRequest& request) {
  if (request.mode < 0 || request.mode > 2) RaiseFailure(kNotAvailable, request.mode);
  CFitParams params = FromRequest(request.fit);
  // Traced input fits with the auto-trace routines, not built here.
  if (!params.smoothInput) RaiseFailure(kNotAvailable, 0);
  const size_t n = request.samples.size();
  if (n > static_cast<size_t>(kCFitMaxSamples)) RaiseFailure(kCFitErrTooComplex, 0);
  if (n < 2) return nullptr;
  std::vector<CFitPoint> samples(n);
  for (size_t i = 0; i < n; ++i) {
    const StrokeRequest::Sample& s = request.samples[i];
    samples[i].x = s.x;
    samples[i].y = s.y;
    samples[i].mark = kCFitPlain;
    samples[i].pressure = static_cast<int16_t>(std::min<uint32_t>(s.width, 32767));
  }
  CFitPoint* buffer = samples.data();
  int16_t hadPressure = 0;
  Obj path = CFitPath(&params, &buffer, -1, &hadPressure, 8, static_cast<int32_t>(n));
  Obj list = nullptr;
  try {
    if (Send<sel::PathCountTriples_t>(path) < 2) {
      ObjectFree(path);
      return nullptr;
    }
    Send<sel::PathTripleForAll_t>(path, &SmoothCurveTangents, nullptr);
    // Widths shrink with the points: eighths to glyph units.
    PathScaleTripleWidths(path, 0x2000);
    Send<sel::Scale_t>(path, 0x2000, 0x2000);
    if (request.mode != 0) {
      // The outline of the curve (the curve itself is the caller's no more).
      list = StrokeFittedCurve(path, request);
      ObjectFree(path);
      return list;
    }
    // The open curve carries no widths into the glyph.
    Send<sel::PathTripleForAll_t>(path, &ClearControlFlags, nullptr);
    list = Send<sel::NewMList_t>(kClass_MList);
    MListInsLast(list, path);
  } catch (...) {
    if (list) ObjectFree(list);
    ObjectFree(path);
    throw;
  }
  return list;
}

}  // namespace kip
