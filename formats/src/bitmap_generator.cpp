// Strikes from the outlines: creation, rasterising the chosen glyphs, and
// the size list and recalculation of the bitmap dialogs.
#include "kip/formats/bitmap_generator.h"


#include <algorithm>

#include "kip/formats/ps_font_generator.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/reencode.h"
#include "kip/model/size_list.h"
#include "kip/model/strike_raster.h"
#include "kip/postscript/font_write.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

// Bit in the flags of a strike's character; when set, an existing bitmap counts as changed and is
// drawn again.
constexpr int32_t kStaleBitmap = 0x8;

Obj DocumentOf(Obj font) { return font ? TagDictGet(font, tag::document) : nullptr; }

// No font, no document, no list and an object of another kind all give null, so callers need a
// single test.
Obj StrikeList(Obj font) {
  Obj doc = DocumentOf(font);
  Obj list = doc ? TagDictGet(doc, tag::bitmapFonts) : nullptr;
  return list && ObjectIsKindOf(list, kClass_MList) ? list : nullptr;
}

std::vector<std::pair<int32_t, Obj>> Characters(Obj font) { return FontCharactersInOrder(font); }

}  // namespace

// Returns the number of glyphs drawn over all sizes. It also writes to the request: the first and
// last character numbers, and the space codes through the pointers passed below.
int32_t BMFontGeneratorGenerateFont(Obj font, BitmapGenerationRequest* request) {
  Obj doc = DocumentOf(font);
  if (!doc || !request || request->sizes.empty()) return 0;
  // Runs before the characters are listed, so the list reflects whatever this call does to the
  // font.
  EnsureNonBreakingSpace(font, &request->spaceCode, &request->nbspCode);
  const auto chars = Characters(font);
  request->firstChar = chars.empty() ? 0 : chars.front().first;
  request->lastChar = chars.empty() ? 0 : chars.back().first;
  const uint32_t flags = request->flags;
  int32_t drawn = 0;
  for (int16_t size : request->sizes) {
    if (size < 1 || size > 255) continue;  // no strike of that size can exist
    Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, size, true, 2);
    if (!strike) continue;
    for (const auto& [number, oc] : chars) {
      // The two spaces are exempt from the test for use and from the missing filter, but not from
      // the selection.
      const bool space = number == request->spaceCode || number == request->nbspCode;
      if (!space && !CharIsUsed(oc, nullptr)) continue;
      if ((flags & kGenerateSelected) &&
          std::find(request->selected.begin(), request->selected.end(), number) == request->selected.end())
        continue;
      Obj strikeChars = TagDictGet(strike, tag::chars);
      // An entry without bits does not count as present, so a character that exists in the strike
      // but was never drawn is still missing.
      const bool present = strikeChars && ObjectIsKindOf(strikeChars, kClass_LODict) && LODictKnown(strikeChars, number) &&
                           TagDictGet(LODictGet(strikeChars, number), tag::bits);
      const bool stale = present && (TagDictGetLong(LODictGet(strikeChars, number), tag::flags) & kStaleBitmap);
      // With neither flag set, no filter applies here and glyphs that already have a bitmap are
      // redrawn.
      if ((flags & kGenerateMissing) && (flags & kGenerateChanged)) {
        if (present && !stale && !space) continue;  // filling: what is missing or stale
      } else if (flags & kGenerateMissing) {
        if (present && !space) continue;
      } else if (flags & kGenerateChanged) {
        if (!stale) continue;  // a glyph the strike lacks is not stale either
      }
      bool created = false;
      Obj sc = FontGetChar(strike, number, &created, 1);
      if (!sc) continue;
      // Only the line-fitting bit of the request is passed on; the filter bits mean nothing to the
      // rasteriser. Hints are requested every time.
      CharToBitmapStrike(sc, oc, static_cast<int32_t>(flags & kGenerateFitLines) | kStrikeEnsureHints);
      ++drawn;
      // The strike's extremes grow to the new bitmap (whole pixels).
      if (Obj bits = TagDictGet(sc, tag::bits)) {
        FixRect box{};
        BMGetBBox(bits, &box, false, false);
        if (!BitmapRectEmpty(box)) {
          bool changed = false;
          // Compared as fixed-point, stored as whole pixels: a top of 12.0 is 786432, and shifting
          // by 16 gives 12. Descent is kept positive, so a bottom of -3.0 is stored as 3.
          if (TagDictGetMReal(strike, tag::maxAscent) < box.top) {
            TagDictPutLong(strike, tag::maxAscent, 0, box.top >> 16);
            changed = true;
          }
          if (TagDictGetMReal(strike, tag::maxDescent) < -box.bottom) {
            TagDictPutLong(strike, tag::maxDescent, 0, (-box.bottom) >> 16);
            changed = true;
          }
          // One notice covers both extremes, and none is posted when neither grew.
          if (changed) {
            Obj fact = InternMName("DictChanged");
            GetModelServices().PostFact(fact, strike);
            ObjectRelease(fact);
          }
        }
      }
    }
  }
  // Goes over all strikes of the document, not just the requested sizes.
  if (Obj list = StrikeList(font))
    for (int32_t i = 0, n = MListSize(list); i < n; ++i)
      if (Obj s = MListAt(list, i)) StrikeUpdateMetrics(s, font);
  // Reached even when no glyph was drawn.
  DocMakeDirty(doc, true);
  return drawn;
}

std::string FormatStrikeSizes(Obj font) {
  std::vector<int16_t> sizes;
  if (Obj list = StrikeList(font))
    for (int32_t i = 0, n = MListSize(list); i < n; ++i)
      if (Obj s = MListAt(list, i)) sizes.push_back(static_cast<int16_t>(TagDictGetLong(s, tag::em)));
  return FormatSizeList(sizes);
}

bool HasBitmapFonts(Obj font) {
  Obj list = StrikeList(font);
  return list && MListSize(list) > 0;
}

// The text is the complete list wanted. With strikes 10 and 18 and the text naming 10, 12 and 14,
// 18 is removed, 12 and 14 are generated, and 10 is filled where glyphs are missing or stale.
void ApplyBitmapSizes(const std::string& text, Obj font, bool ask, bool (*confirm)(void*), void* data) {
  std::vector<int16_t> sizes;
  // A nonzero parse result stops before anything has changed. Empty text skips the parser and
  // leaves no sizes, which asks for the removal of all strikes.
  if (!text.empty() && ParseSizeList(text, &sizes, 255, false)) return;
  std::vector<int16_t> current;
  if (Obj list = StrikeList(font))
    for (int32_t i = 0, n = MListSize(list); i < n; ++i)
      if (Obj s = MListAt(list, i)) current.push_back(static_cast<int16_t>(TagDictGetLong(s, tag::em)));
  std::vector<int16_t> toAdd;
  for (int16_t s : sizes)
    if (std::find(current.begin(), current.end(), s) == current.end()) toAdd.push_back(s);
  bool allowed = !ask;
  bool asked = false;
  for (int16_t s : current) {
    if (std::find(sizes.begin(), sizes.end(), s) != sizes.end()) continue;
    // The question is put once, at the first strike to be removed, and its answer covers the rest.
    // A null confirm counts as a refusal.
    if (!asked && ask) {
      asked = true;
      allowed = confirm && confirm(data);
    }
    // A refusal ends only the removals; the additions and the filling below still run.
    if (!allowed) break;
    Obj list = StrikeList(font);
    Obj strike = KipDocGetBMFont(DocumentOf(font), tag::bitmapFonts, s, false, 2);
    if (!list || !strike) continue;
    // Deleting here does not disturb the loop, which runs over the copied sizes and not over the
    // list itself.
    MListDelItem(list, strike);
    Obj fact = InternMName("DictChanged");
    GetModelServices().PostFact(fact, font);
    ObjectRelease(fact);
  }
  BitmapGenerationRequest add;
  add.sizes = toAdd;
  // With no new sizes this returns at once, as an empty size list is refused there.
  BMFontGeneratorGenerateFont(font, &add);
  BitmapGenerationRequest fill;
  fill.sizes = sizes;
  // Covers the sizes just added too, but bitmaps that are present and not stale are passed over,
  // except for the two spaces.
  fill.flags = kGenerateChanged | kGenerateMissing;
  BMFontGeneratorGenerateFont(font, &fill);
}

// Other values of glyphs set no filter, so everything in use is redrawn. The fit-lines flag is
// independent and can join any choice.
uint32_t RecalcFlags(const RecalcSettings& settings) {
  uint32_t flags = 0;
  switch (settings.glyphs) {
    case 2: flags = kGenerateChanged; break;
    case 3: flags = kGenerateSelected; break;
    case 4: flags = kGenerateMissing; break;
    default: break;
  }
  if (settings.preserve == 2) flags |= kGenerateFitLines;
  return flags;
}

// Unlike ApplyBitmapSizes this deletes no strike, and empty text goes to the parser as well. The
// selection is always handed over but is read only when the flags hold kGenerateSelected.
void RecalcBitmaps(Obj font, const RecalcSettings& settings, const std::string& text,
                   const std::vector<int32_t>& selected) {
  BitmapGenerationRequest request;
  request.selected = selected;
  if (ParseSizeList(text, &request.sizes, 127, false)) return;
  request.flags = RecalcFlags(settings);
  BMFontGeneratorGenerateFont(font, &request);
}

}  // namespace kip
