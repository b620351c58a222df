// Glyph line geometry and magnification steps.
#include "kip/metrics/metrics_line.h"

#include <algorithm>
#include <cmath>

#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// Walks a pen along a list of glyphs, by advance plus pair value, and works out the zoom for
// showing the line. The bounds, origins and width walks share one scheme: the glyph numbers pick
// the pair value, and a first glyph that begins left of 0 pushes the line right. Sums run in 64
// bits and are clamped on their way back to Fixed. Of the scale functions, the two item ones use
// the table below, while wheel and fit can land between its steps.
constexpr double kScales[] = {0.5, 1, 2, 4, 8, 16, 32, 64, 128};
// The searches below need the scales in ascending order. Items 10 and 11 are tested after the
// table, so a count above 10 would hide them.
constexpr int kScaleCount = 9;

bool IsEmpty(const FixRect& r) { return r.left > r.right || r.bottom > r.top; }

Fixed Tag(Obj d, uint16_t t) { return d && TagDictKnown(d, t) ? TagDictGetMReal(d, t) : 0; }

int32_t CharNumber(Obj ch) { return ch && TagDictKnown(ch, tag::charNum) ? TagDictGetLong(ch, tag::charNum) : -1; }

// The pair value between two glyphs, or 0 (also when either has no number).
Fixed PairValue(Obj kerning, int32_t previous, int32_t code) {
  if (!kerning || previous < 0 || code < 0) return 0;
  if (!Send<sel::PairKnown_t>(kerning, previous, code)) return 0;
  return Send<sel::GetPair_t>(kerning, previous, code);
}

int32_t ListSize(Obj list) { return list ? MListSize(list) : 0; }

// The turned box of a vertical glyph: (x, y) → (top - y, x).
FixRect Turned(const FixRect& b, Fixed top) { return {top - b.top, b.left, top - b.bottom, b.right}; }

}  // namespace

Obj MetricsKerning(Obj font, bool vertical) {
  if (!font) return nullptr;
  Obj k = TagDictGet(font, vertical ? tag::vertKernPairs : tag::kernPairs);
  return k && ObjectIsKindOf(k, kClass_Kerning) ? k : nullptr;
}

Fixed MetricsGlyphAdvance(Obj character, bool vertical) {
  if (!character) return 0;
  return vertical ? CharVertAdvance(character) : Tag(character, tag::width);
}

FixRect MetricsGlyphBox(Obj font, Obj character, bool vertical) {
  FixRect box;
  CharGetBBox(character, &box);
  const Fixed advance = MetricsGlyphAdvance(character, vertical);
  // An inverted box is replaced by one as wide as the advance, between descent and ascent, and is
  // returned unturned even for vertical writing.
  if (IsEmpty(box)) return {0, -Tag(font, tag::descent), advance, Tag(font, tag::ascent)};
  if (vertical) box = Turned(box, CharVertTop(character));
  return box;
}

// When the walk gets to index stop, the result is that glyph's own box in line coordinates.
// Otherwise it is the box walked so far, from 0 to the pen, ended early once the pen reaches
// limit. Its height starts at 0, so it takes in the baseline.
FixRect MetricsLineBounds(Obj font, Obj glyphList, Fixed limit, int32_t stop, bool vertical, bool useKerning) {
  FixRect out{0, 0, 0, 0};
  const int32_t n = ListSize(glyphList);
  if (n == 0) return out;
  Obj kerning = useKerning ? MetricsKerning(font, vertical) : nullptr;
  int64_t x = 0;
  int32_t previous = -1;
  for (int32_t i = 0; i < n; ++i) {
    Obj ch = MListAt(glyphList, i);
    const int32_t code = CharNumber(ch);
    const Fixed advance = MetricsGlyphAdvance(ch, vertical);
    const FixRect box = MetricsGlyphBox(font, ch, vertical);
    out.bottom = std::min(out.bottom, box.bottom);
    out.top = std::max(out.top, box.top);
    if (i == 0) {
      if (box.left < 0) x -= box.left;
    } else {
      Fixed k = PairValue(kerning, previous, code);
      // Keeps the last pair from ending the line before the pen's old place: with an advance of
      // 300, a pair of -400 counts as -300.
      if (i == n - 1 && k < -advance) k = -advance;
      x += k;
    }
    if (i == stop) {
      auto at = [&](int64_t v) { return static_cast<Fixed>(std::clamp<int64_t>(v + x, INT32_MIN, INT32_MAX)); };
      return {at(box.left), box.bottom, at(box.right), box.top};
    }
    x += advance;
    previous = code;
    if (x >= limit) break;
  }
  out.right = static_cast<Fixed>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
  return out;
}

std::vector<Fixed> MetricsLineOrigins(Obj font, Obj glyphList, bool vertical, bool useKerning) {
  std::vector<Fixed> origins;
  const int32_t n = ListSize(glyphList);
  Obj kerning = useKerning ? MetricsKerning(font, vertical) : nullptr;
  int64_t x = 0;
  int32_t previous = -1;
  for (int32_t i = 0; i < n; ++i) {
    Obj ch = MListAt(glyphList, i);
    const int32_t code = CharNumber(ch);
    if (i == 0) {
      FixRect box;
      CharGetBBox(ch, &box);
      if (!IsEmpty(box)) {
        if (vertical) {
          // The turned box begins at top - box.top, so this is the same shift that
          // MetricsLineBounds makes for a negative left.
          const Fixed top = CharVertTop(ch);
          if (top < box.top) x += box.top - top;
        } else if (box.left < 0) {
          x -= box.left;
        }
      }
    } else {
      x += PairValue(kerning, previous, code);
    }
    origins.push_back(static_cast<Fixed>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)));
    x += MetricsGlyphAdvance(ch, vertical);
    previous = code;
  }
  return origins;
}

Fixed MetricsLineWidth(Obj font, Obj glyphList, bool vertical, bool useKerning) {
  // The sum starts at 40, which is also the width of an empty list. Advances of 500 and 600, a
  // first left of -20, a last right of 640 and a pair of -50 give 40 + 20 + 500 + 640 - 50 = 1150.
  int64_t total = 40 * kFixedOne;
  const int32_t n = ListSize(glyphList);
  Obj kerning = useKerning ? MetricsKerning(font, vertical) : nullptr;
  int32_t previous = -1;
  for (int32_t i = 0; i < n; ++i) {
    Obj ch = MListAt(glyphList, i);
    const int32_t code = CharNumber(ch);
    const Fixed advance = MetricsGlyphAdvance(ch, vertical);
    const FixRect box = MetricsGlyphBox(font, ch, vertical);
    if (i == 0 && box.left < 0) total -= box.left;
    total += i == n - 1 ? std::max(advance, box.right) : advance;
    if (i > 0) total += PairValue(kerning, previous, code);
    previous = code;
  }
  return static_cast<Fixed>(std::clamp<int64_t>(total, 0, INT32_MAX));
}

double MagnifyScaleForItem(int item, double current) {
  if (item >= 0 && item < kScaleCount) return kScales[item];
  // From 3, item 10 gives 4 and item 11 gives 2; from 4 they give 8 and 2, as each search leaves
  // out the current step.
  if (item == 10) {
    for (int i = 0; i + 1 < kScaleCount; ++i) {
      if (kScales[i] <= current && current < kScales[i + 1]) return kScales[i + 1];
    }
    return kMetricsMaxScale;
  }
  if (item == 11) {
    for (int i = 0; i + 1 < kScaleCount; ++i) {
      if (kScales[i] < current && current <= kScales[i + 1]) return kScales[i];
    }
    return kMetricsMinScale;
  }
  return 0;
}

int MagnifyItemForScale(double scale) {
  for (int i = 0; i < kScaleCount; ++i) {
    // An exact comparison works because the steps are powers of two; 1.5 gives 0xFFFF.
    if (kScales[i] == scale) return i;
  }
  return 0xFFFF;
}

double WheelZoomScale(double current, int steps) {
  if (steps == 0) return current;
  float s = static_cast<float>(current);
  s = steps > 0 ? s * 1.5f : s / 1.5f;
  return std::clamp(static_cast<double>(s), kMetricsMinScale, kMetricsMaxScale);
}

double MetricsFitScale(const FixRect& line, Fixed descent, Fixed ascent, double w, double h, double* centreX,
                       double* centreY) {
  double left = FixedToDouble(line.left), right = FixedToDouble(line.right);
  double bottom = std::min(FixedToDouble(line.bottom), -FixedToDouble(descent));
  double top = std::max(FixedToDouble(line.top), FixedToDouble(ascent));
  // A tenth on each side turns a line from 0 to 1000 into -100 to 1100, so a view 600 wide allows
  // at most 0.5.
  const double dw = (right - left) / 10, dh = (top - bottom) / 10;
  left -= dw;
  right += dw;
  bottom -= dh;
  top += dh;
  double scale = kMetricsMaxScale;
  if (right > left && w > 0) scale = std::min(scale, w / (right - left));
  if (top > bottom && h > 0) scale = std::min(scale, h / (top - bottom));
  if (!(scale >= kMetricsMinScale)) scale = kMetricsMinScale;
  if (centreX) *centreX = (left + right) / 2 + FixedToDouble(kMetricsLineStart);
  if (centreY) *centreY = (bottom + top) / 2;
  return scale;
}

}  // namespace kip
