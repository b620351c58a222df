// Zoom levels, fitting, stepping, titles and size snapping of the bitmap
// window.
#include "kip/bitmaps/bitmap_view_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>

#include "kip/model/bitmap.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

Fixed Level(int32_t i) { return kFixedOne << i; }

constexpr const char* kTitleWithUnicode = "%s: %d pt %s[%.4lX]";
constexpr const char* kTitleWithout = "%s: %d pt %s[**]";

// Fills a title format: its conversions must be, in order, %s (parent),
// %d (size), %s (glyph name) and, with a Unicode value, one hexadecimal
// conversion (digits, '.', 'l' and X or x only); "%%" is a percent sign.
// A format that asks for anything else gives none, so a translation can
// never read arguments that are not there.
std::optional<std::string> FillTitle(std::string_view format, const std::string& parent, int32_t size,
                                     const std::string& glyph, const uint32_t* unicode) {
  std::string out;
  int arg = 0;
  const int args = unicode ? 4 : 3;
  for (size_t i = 0; i < format.size(); ++i) {
    const char ch = format[i];
    if (ch != '%') {
      out += ch;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '.' ||
                                 format[j] == 'l'))
      ++j;
    if (j >= format.size() || arg >= args) return std::nullopt;
    const std::string_view spec = format.substr(i + 1, j - i);
    if (arg == 0 || arg == 2) {
      if (spec != "s") return std::nullopt;
      out += arg == 0 ? parent : glyph;
    } else if (arg == 1) {
      if (spec != "d") return std::nullopt;
      out += std::to_string(size);
    } else {
      // Width and precision digits only: [0-9]*(.[0-9]*)? l? then X or x.
      const char last = spec.back();
      if ((last != 'X' && last != 'x') || spec.size() > 8) return std::nullopt;
      std::string_view digits = spec.substr(0, spec.size() - 1);
      if (!digits.empty() && digits.back() == 'l') digits.remove_suffix(1);
      if (std::count(digits.begin(), digits.end(), '.') > 1 || digits.find('l') != std::string_view::npos)
        return std::nullopt;
      char buf[32];
      const std::string conv = "%" + std::string(digits) + "l" + last;
      std::snprintf(buf, sizeof buf, conv.c_str(), static_cast<unsigned long>(*unicode));
      out += buf;
    }
    ++arg;
    i = j;
  }
  if (arg != args) return std::nullopt;
  return out;
}

// The localized format, looked up once for the run; the key itself when
// the translation does not fit.
const std::string& TitleFormat(bool withUnicode) {
  static const std::string with = TextConventions().LocString("Localizable", kTitleWithUnicode);
  static const std::string without = TextConventions().LocString("Localizable", kTitleWithout);
  return withUnicode ? with : without;
}

}  // namespace

Fixed BMZoomSnap(Fixed v) {
  for (int32_t i = kBitmapZoomLevels - 1; i > 0; --i)
    if (v >= Level(i)) return Level(i);
  return kFixedOne;
}

int32_t BMZoomMenuIndex(Fixed s) {
  for (int32_t i = 0; i < kBitmapZoomLevels; ++i)
    if (s == Level(i)) return i;
  return -1;
}

Fixed BMZoomForMenuItem(int32_t index, Fixed current) {
  if (index >= 0 && index < kBitmapZoomLevels) return Level(index);
  const double c = FixedToDouble(current);
  auto in = [&] {
    for (int32_t i = 0; i + 1 < kBitmapZoomLevels; ++i)
      if (FixedToDouble(Level(i)) <= c && c < FixedToDouble(Level(i + 1))) return Level(i + 1);
    return Level(kBitmapZoomLevels - 1);
  };
  auto out = [&] {
    for (int32_t i = 0; i + 1 < kBitmapZoomLevels; ++i)
      if (FixedToDouble(Level(i)) < c && c <= FixedToDouble(Level(i + 1))) return Level(i);
    return kFixedOne;
  };
  switch (index) {
    case 7: {
      for (int32_t i = kBitmapZoomLevels - 1; i >= 0; --i)
        if (FixedToDouble(Level(i)) <= c) return Level(i);
      return Level(kBitmapZoomLevels - 1);
    }
    case 8:
    case 10: return in();
    case 9:
    case 11: return out();
    default: return 0;
  }
}

int32_t BMWheelZoomIndex(int32_t menuValue, int64_t steps) {
  if (steps == 0) return -1;
  const int64_t i = std::clamp<int64_t>(int64_t{menuValue} + std::clamp<int64_t>(steps, -64, 64), 0,
                                        kBitmapZoomLevels - 1);
  return i == menuValue ? -1 : static_cast<int32_t>(i);
}

FixRect BMFitBox(Obj c) {
  Obj bits = c ? TagDictGet(c, tag::bits) : nullptr;
  FixRect b = kFixRectEmpty;
  if (bits && ObjectIsKindOf(bits, kClass_Bitmap)) BMGetBBox(bits, &b, true, false);
  if (!BitmapRectEmpty(b) && b.right > b.left && b.top > b.bottom) return b;
  Obj strike = c ? TagDictGet(c, tag::font) : nullptr;
  const Fixed ascent = strike ? TagDictGetMReal(strike, tag::ascent) : 0;
  const Fixed descent = strike ? TagDictGetMReal(strike, tag::descent) : 0;
  return FixRect{0, -descent, ascent, ascent};
}

Fixed BMFitScale(const FixRect& b, Fixed width, Fixed height) {
  constexpr Fixed kNineTenths = 0xE666;
  const int64_t h = int64_t{b.top} - b.bottom, w = int64_t{b.right} - b.left;
  auto fit = [&](int64_t frame, int64_t size) -> Fixed {
    if (size <= 0) return 64 * kFixedOne;
    return static_cast<Fixed>(std::clamp<int64_t>(frame * kNineTenths / size, 0, 64 * int64_t{kFixedOne}));
  };
  return std::min(BMZoomSnap(fit(height, h)), BMZoomSnap(fit(width, w)));
}

int32_t BMStepCode(int32_t code, int32_t delta, int32_t maxChars) {
  if (maxChars <= 0) return 0;
  const int64_t next = int64_t{code} + delta;
  if (next >= maxChars) return 0;
  if (next < 0) return maxChars - 1;
  return static_cast<int32_t>(next);
}

Obj BMStepStrike(Obj doc, int32_t size, bool next) {
  if (!doc || size < 1 || size > 255) return nullptr;
  return KipDocGetBMFont(doc, tag::bitmapFonts, size, false, next ? 4 : 1);
}

std::string BitmapWindowTitle(const std::string& parent, int32_t pointSize, Obj ch) {
  Obj font = ch ? TagDictGet(ch, tag::font) : nullptr;
  const int32_t code = ch ? TagDictGetLong(ch, tag::charNum) : 0;
  // The glyph's own font names it; nothing program-wide changes.
  Obj vector = font ? TagDictGet(font, tag::Encoding) : nullptr;
  Obj name = vector ? EncodingObjGetName(vector, code) : nullptr;
  std::string glyph = name ? std::string(MStrView(name)) : std::string(".notdef");
  if (glyph.size() > 259) glyph.resize(259);
  const bool hasUnicode = ch && TagDictKnown(ch, tag::Unicode);
  const uint32_t u = hasUnicode ? static_cast<uint32_t>(TagDictGetLong(ch, tag::Unicode)) : 0;
  const uint32_t* up = hasUnicode ? &u : nullptr;
  if (auto t = FillTitle(TitleFormat(hasUnicode), parent, pointSize, glyph, up)) return *t;
  return *FillTitle(hasUnicode ? kTitleWithUnicode : kTitleWithout, parent, pointSize, glyph, up);
}

std::optional<std::string> BMFillTitleFormat(std::string_view format, const std::string& parent, int32_t pointSize,
                                             const std::string& glyph, const uint32_t* unicode) {
  return FillTitle(format, parent, pointSize, glyph, unicode);
}

void BMWinSnapSize(Fixed* w, Fixed* h, Fixed s, int32_t barWidth, int32_t barHeight) {
  if (s <= 0) return;
  const Fixed sbv = FixedFromInt(barWidth), sbh = FixedFromInt(barHeight);
  // Each dimension becomes a whole number of zoomed pixels plus the fixed
  // part (the bar and 43 pixels of the band in height, the bar less one
  // pixel in width).  The fixed part is taken off before rounding, so a
  // snapped size snaps to itself: a window checked again (each resize,
  // each placement) never creeps smaller, also at 1x.
  *h = FixedMul(FixedRoundFixed(FixedDiv(*h - sbv - 43 * kFixedOne, s)), s) + sbv + 43 * kFixedOne;
  *w = FixedMul(FixedRoundFixed(FixedDiv(*w - sbh + kFixedOne, s)), s) + sbh - kFixedOne;
}

}  // namespace kip
