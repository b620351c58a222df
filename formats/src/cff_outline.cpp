// Neutral outlines into editor paths and hints.
#include "kip/formats/cff_outline.h"

#include <algorithm>
#include <cmath>

#include "kip/model/encoding.h"
#include "kip/model/hints.h"
#include "kip/model/paths.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/list.h"

namespace kip {

namespace {

// Scales a coordinate and limits it to ±32767, so 40000 at scale 1 becomes 32767 instead of
// overflowing the Fixed. A NaN would pass through the clamp, so it is turned to 0 first, as
// infinities are.
Fixed F(double v, double scale) {
  const double s = v * scale;
  return DoubleToFixed(std::isfinite(s) ? std::clamp(s, -32767.0, 32767.0) : 0.0);
}

void AddContours(Obj list, const std::vector<otf::OutlineContour>& contours, double scale) {
  for (const otf::OutlineContour& c : contours) {
    Obj path = NewCubicPath();
    Send<sel::Moveto_t>(path, F(c.startX, scale), F(c.startY, scale));
    for (const otf::OutlineSegment& s : c.segments) {
      if (s.kind == otf::OutlineSegment::kLine) {
        Send<sel::Lineto_t>(path, F(s.x, scale), F(s.y, scale));
      } else {
        Send<sel::Curveto_t>(path, F(s.x1, scale), F(s.y1, scale), F(s.x2, scale), F(s.y2, scale), F(s.x, scale),
                             F(s.y, scale));
      }
    }
    // No line back to the start point is added here; the flag alone closes the path.
    Send<sel::SetClosed_t>(path, true);
    MListInsLast(list, path);
  }
}

void AddStems(Obj hints, int32_t kind, uint16_t recordKind, const std::vector<otf::OutlineStem>& stems, double scale) {
  if (stems.empty()) return;
  Obj list = Send<sel::GetHintOfType_t>(hints, kind, 0);
  // Without a list for this kind the stems are dropped silently.
  if (list == nullptr) return;
  uint8_t record[kStemRecordSize];
  for (const otf::OutlineStem& s : stems) {
    PackStem(StemRecord{recordKind, F(s.low, scale), F(s.high, scale)}, record);
    Send<sel::AppendHint_t>(list, record);
  }
}

}  // namespace

// The outline's own contours go straight into the result's path list; a component follows them as
// a nested path object in the same list, at the same scale. A null hints pointer skips the hint
// work.
Obj OutlineToCompPath(const otf::GlyphOutline& outline, double scale, Obj* hints) {
  Obj result = NewCompPathObject();
  Obj list = Send<sel::GetPathList_t>(result);
  AddContours(list, outline.contours, scale);
  for (const otf::OutlineComponent& component : outline.components) {
    Obj part = NewCompPathObject();
    AddContours(Send<sel::GetPathList_t>(part), component.contours, scale);
    MListInsLast(list, part);
  }
  if (hints != nullptr) {
    Obj h = NewCharHintObject();
    Send<sel::SetCharHintDefaults_t>(h, kHintDefaultWord);
    Send<sel::SetCharHintFlags_t>(h, static_cast<uint16_t>(2));
    AddStems(h, 1, 4, outline.hStems, scale);
    AddStems(h, 0, 2, outline.vStems, scale);
    *hints = h;
  }
  return result;
}

// The returned lambda owns the callable and looks up encoding 2 at the time of the call, so that
// encoding need not be registered yet when the lambda is made. A missing encoding, an empty
// callable or an unmapped code gives 0.
otf::PathBuilder::CodeLookup StandardCodeLookup(std::function<uint32_t(uint32_t unicode)> glyphForUnicode) {
  return [glyphForUnicode = std::move(glyphForUnicode)](int code) -> uint32_t {
    const int32_t standard = EncodingFindByKey(2);
    if (standard < 0 || !glyphForUnicode) return 0;
    const int32_t unicode = EncodingMapCodeAny(standard, EncodingUnicodeId(), code);
    return unicode > 0 ? glyphForUnicode(static_cast<uint32_t>(unicode)) : 0;
  };
}

}  // namespace kip
