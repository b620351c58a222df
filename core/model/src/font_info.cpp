// Font dimensions measured from the outlines, the derivations of each
// dimension, the font information record with its generated notices, the
// notice trail and the name text helpers.
#include "kip/model/font_info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "model_private.h"

namespace kip {

// Registers the font's encoding under the shared id kFontEncodingId, so that codes can be mapped
// through it for the life of this object. The destructor registers null and not the former
// encoding, so scopes must not be nested: the end of the inner one would leave the outer one
// without an encoding.
ScopedFontEncoding::ScopedFontEncoding(Obj font) {
  EncodingRegister(kFontEncodingId, font ? TagDictGet(font, tag::Encoding) : nullptr);
}
ScopedFontEncoding::~ScopedFontEncoding() { EncodingRegister(kFontEncodingId, nullptr); }

namespace {

constexpr char kReferenceCapitals[] = "BDEFHIJKLMNPRTUVWXYZ";
constexpr char kXHeightLetters[] = "acemnorsuvwxyz";

// The range test comes first for two reasons: strchr would find the terminating null for u = 0,
// and a code of 128 or more could become a member of the set when cut down to a char.
bool IsIn(const char* set, int32_t u) { return u > 0 && u < 128 && std::strchr(set, static_cast<char>(u)); }

double Rounded(double v) { return std::round(v); }  // halves away from zero

// Pointers to four fields of one FontDimensions, which let SetRatio serve the extreme, lowercase
// and square measures alike.
struct Pair {
  double* top;
  double* bottom;
  double* ratio;
  double* complement;
};

// The pair's ratio; a pair without height keeps the ratio of its defaults.
void SetRatio(const Pair& p, double defaultTop, double defaultBottom) {
  // The ratio is the share of the height above the baseline. A top of 750 and a bottom of -250
  // give 0.75 and a complement of 0.25; the two sum to 1, which the ascent, descent and safe zone
  // rules build on.
  const double height = *p.top - *p.bottom;
  *p.ratio = height != 0 ? *p.top / height : defaultTop / (defaultTop - defaultBottom);
  *p.complement = 1 - *p.ratio;
}

}  // namespace

// The result is kept: once measured is set the call returns at once, so a caller whose outlines,
// em or mode have changed must clear that field first. The counts, sums and extremes are reset
// here, so nothing of an earlier run is added in.
void FontDimsMeasure(Obj font, FontDimensions* d) {
  if (d->measured) return;
  d->allTop = d->allBottom = d->lowercaseTop = d->lowercaseBottom = d->squareTop = d->squareBottom = 0;
  d->allCount = d->lowercaseCount = d->squareCount = d->capitalsCount = d->xCount = 0;
  d->xSum = 0;
  std::fill(std::begin(d->capitals), std::end(d->capitals), 0.0);

  Obj chars = font ? TagDictGet(font, tag::chars) : nullptr;
  if (chars && ObjectIsKindOf(chars, kClass_LODict)) {
    ScopedFontEncoding encoding(font);
    const int32_t unicodeId = EncodingUnicodeId();
    std::vector<std::pair<int32_t, Obj>> members;
    // The members are gathered before they are measured, so no box is computed while the
    // dictionary is being walked. The callback captures nothing; the vector's address travels
    // through arg.
    Send<sel::LODictForAll_t>(
        chars,
        [](int32_t number, Obj ch, intptr_t arg, Obj) {
          reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(arg)->emplace_back(number, ch);
        },
        reinterpret_cast<intptr_t>(&members), true);
    for (const auto& [number, ch] : members) {
      if (!ch || !ObjectIsKindOf(ch, kClass_TagDict) || !TagDictGet(ch, tag::path)) continue;
      FixRect box;
      CharGetBBox(ch, &box);
      // An inverted box means there is no outline. Skipping it keeps blank characters from pulling
      // the averages towards zero.
      if (box.left > box.right || box.bottom > box.top) continue;
      // Top and bottom are held to their side of the baseline. A quote mark between 500 and 700
      // counts as top 700 and bottom 0, not bottom 500.
      const double top = FixedToDouble(std::max<Fixed>(box.top, 0));
      const double bottom = FixedToDouble(std::min<Fixed>(box.bottom, 0));
      // The first character sets the extremes and later ones widen them.
      d->allTop = d->allCount ? std::max(d->allTop, top) : top;
      d->allBottom = d->allCount ? std::min(d->allBottom, bottom) : bottom;
      ++d->allCount;
      // A Unicode value stored with the character wins. Without one, or with a negative one, the
      // character's number is mapped through the encoding registered above.
      int32_t u = TagDictKnown(ch, tag::Unicode) ? TagDictGetLong(ch, tag::Unicode) : -1;
      if (u < 0) u = EncodingMapCodeAny(kFontEncodingId, unicodeId, number);
      if (u >= 0x61 && u <= 0x7A) {
        // When averaging, these two fields hold sums until they are divided by lowercaseCount
        // below; otherwise they hold the extremes of a to z.
        if (d->averaging) {
          d->lowercaseTop += top;
          d->lowercaseBottom += bottom;
        } else {
          d->lowercaseTop = d->lowercaseCount ? std::max(d->lowercaseTop, top) : top;
          d->lowercaseBottom = d->lowercaseCount ? std::min(d->lowercaseBottom, bottom) : bottom;
        }
        ++d->lowercaseCount;
      }
      // Sums of squares, turned into root mean squares after the loop.
      d->squareTop += top * top;
      d->squareBottom += bottom * bottom;
      ++d->squareCount;
      // The array has room for kFontDimsCapitals heights; further capitals are left out. The
      // height includes whatever part of the letter reaches below the baseline.
      if (IsIn(kReferenceCapitals, u) && d->capitalsCount < kFontDimsCapitals) {
        d->capitals[d->capitalsCount++] = top - bottom;
      }
      // The x height is how far these letters rise above the baseline: the
      // depth of a descender (y) is no part of it.
      if (IsIn(kXHeightLetters, u)) {
        d->xSum += top;
        ++d->xCount;
      }
    }
  }

  // An em that is not positive would divide by zero or flip every ratio.
  if (!(d->em > 0)) d->em = 1000;
  const double em = d->em;
  // k brings outline units to the user's em: with an internal em of 1000 and a UserEm of 2048 it
  // is 2.048. If either value is not positive the measures stay unscaled.
  double k = 1;
  if (font) {
    const double internal = TagDictGetLong(font, tag::em);
    const double user = FixedToDouble(TagDictGetMReal(font, tag::UserEm));
    if (internal > 0 && user > 0) k = user / internal;
  }
  // The defaults are fractions of d->em and are not multiplied by k. For an em of 1000 they are
  // 880 and -120 in mode 2, else 800 and -200.
  const bool typographic = d->mode == 2;
  const double defaultTop = em * (typographic ? 0.88 : 0.8);
  const double defaultBottom = -em * (typographic ? 0.12 : 0.2);
  if (d->allCount >= 1) {
    d->allTop *= k;
    d->allBottom *= k;
  } else {
    d->allTop = defaultTop;
    d->allBottom = defaultBottom;
  }
  if (d->lowercaseCount >= 1) {
    if (d->averaging) {
      d->lowercaseTop /= d->lowercaseCount;
      d->lowercaseBottom /= d->lowercaseCount;
    }
    d->lowercaseTop *= k;
    d->lowercaseBottom *= k;
  } else {
    d->lowercaseTop = defaultTop;
    d->lowercaseBottom = defaultBottom;
  }
  if (d->squareCount >= 1) {
    // Tops of 600 and 800 give the root of (360000 + 640000) / 2, about 707. Squaring loses the
    // sign, so the bottom is negated again.
    d->squareTop = std::sqrt(d->squareTop / d->squareCount) * k;
    d->squareBottom = -std::sqrt(d->squareBottom / d->squareCount) * k;
  } else {
    d->squareTop = defaultTop;
    d->squareBottom = defaultBottom;
  }
  if (d->capitalsCount >= 1) {
    // Sorting lets capsRatio take the median below, where one odd capital has little effect. With
    // no capital found, a single height of 0.8 em stands in so that the median has an element to
    // read.
    std::sort(d->capitals, d->capitals + d->capitalsCount);
    for (int32_t i = 0; i < d->capitalsCount; ++i) d->capitals[i] *= k;
  } else {
    d->capitals[0] = em * 0.8;
    d->capitalsCount = 1;
  }
  // From here on xSum holds the mean height in user units, no longer a sum.
  d->xSum = d->xCount >= 1 ? d->xSum / d->xCount * k : em * (typographic ? 0.5 : 0.4);

  SetRatio({&d->allTop, &d->allBottom, &d->allRatio, &d->allRatioComplement}, defaultTop, defaultBottom);
  SetRatio({&d->lowercaseTop, &d->lowercaseBottom, &d->lowercaseRatio, &d->lowercaseRatioComplement}, defaultTop,
           defaultBottom);
  SetRatio({&d->squareTop, &d->squareBottom, &d->squareRatio, &d->squareRatioComplement}, defaultTop,
           defaultBottom);
  // For an even count this is the upper of the two middle heights: with four capitals it is index
  // 2, the third smallest.
  d->capsRatio = d->capitals[d->capitalsCount / 2] / em;
  d->xRatio = d->xSum / em;
  d->measured = 1;
}

// With fromEm the ascent is what the descent leaves of the em: 1000 and -200 give 800. Otherwise,
// outside mode 2, lowercaseRatio is used, so FontDimsMeasure must have run.
void FontDimsCalcAscent(FontDimensions* d, bool fromEm) {
  double v;
  if (fromEm) {
    v = d->em - std::fabs(d->descent);
  } else if (d->mode == 2) {
    v = d->em * 0.88;
  } else {
    v = d->lowercaseRatio * d->em;
  }
  d->ascent = Rounded(v);
}

// The counterpart of FontDimsCalcAscent. With fromEm it reads the ascent, so set one of the two
// values first and derive the other from it.
void FontDimsCalcDescent(FontDimensions* d, bool fromEm) {
  double v;
  if (fromEm) {
    v = -(d->em - d->ascent);
  } else if (d->mode == 2) {
    v = -d->em * 0.12;
  } else {
    v = -d->lowercaseRatioComplement * d->em;
  }
  d->descent = Rounded(v);
}

// Outside mode 2 the leading is what remains of the line height after ascent and descent, so both
// must be current. With 120 percent, an em of 1000, ascent 800 and descent -200 it is 1200 - 1000
// = 200; a line height below the em can make it negative.
void FontDimsCalcLeading(FontDimensions* d) {
  d->leading = Rounded(d->mode == 2 ? d->em * 0.5 : d->lineHeightPercent / 100 * d->em - (d->ascent - d->descent));
}

namespace {
// Modes other than 0, 1 and 2 widen the safe zone only when the line is
// taller than the extremes of the characters.
bool LineTallerThanExtremes(const FontDimensions& d) {
  return d.ascent - d.descent + d.leading > d.allTop - d.allBottom;
}
}  // namespace

// In mode 0 the leading is split by squareRatio: of a leading of 200 with a ratio of 0.75, 150
// goes above the ascent and FontDimsCalcSafeZoneBottom puts the other 50 below the descent. In the
// default case a line that is not taller leaves safeTop unchanged.
void FontDimsCalcSafeZoneTop(FontDimensions* d) {
  switch (d->mode) {
    case 1: d->safeTop = Rounded(d->allTop); return;
    case 2: d->safeTop = Rounded(d->em); return;
    case 0: d->safeTop = Rounded(d->ascent + d->leading * d->squareRatio); return;
    default:
      if (LineTallerThanExtremes(*d)) d->safeTop = Rounded(d->ascent + d->leading * d->squareRatio);
  }
}

// Uses the complement of the ratio for the top, so before rounding the two shares add up to the
// whole leading. Ascent, descent and leading must be computed first.
void FontDimsCalcSafeZoneBottom(FontDimensions* d) {
  switch (d->mode) {
    case 1: d->safeBottom = Rounded(d->allBottom); return;
    case 2: d->safeBottom = Rounded(-d->em * 0.2); return;
    case 0: d->safeBottom = Rounded(d->descent - d->leading * d->squareRatioComplement); return;
    default:
      if (LineTallerThanExtremes(*d)) d->safeBottom = Rounded(d->descent - d->leading * d->squareRatioComplement);
  }
}

// Unlike ascent and descent this value is not rounded; FontInfoRecEqual rounds it when comparing.
void FontDimsCalcCapsHeight(FontDimensions* d) { d->capsHeight = d->mode == 2 ? d->em * 0.8 : d->capsRatio * d->em; }
void FontDimsCalcXHeight(FontDimensions* d) { d->xHeight = d->mode == 2 ? d->em * 0.5 : d->xRatio * d->em; }
void FontDimsClearItalicAngle(FontDimensions* d) { d->italicAngle = 0; }
void FontDimsDefaultUnderline(FontDimensions* d) {
  d->underlinePosition = d->em * -0.1;
  d->underlineThickness = d->em * 0.05;
}
// The comparison is exact. Ascent and descent rounded by the routines above differ by a whole
// number, so an em with a fraction does not match.
bool FontDimsEmConsistent(const FontDimensions& d) { return d.ascent - d.descent == d.em; }

// ---- the font information record ----
namespace {
// The one list of the record's growable texts. Init, Free and Equal go through it, so a text added
// here is handled by the three of them; the family and full names are not in it.
template <typename Fn>
void EachText(FontInfoRec* r, Fn fn) {
  for (GrowableText* t : {&r->manufacturer, &r->designer, &r->further[0], &r->further[1], &r->further[2],
                          &r->versionText, &r->copyright, &r->trademark, &r->description, &r->generated[0],
                          &r->generated[1]}) {
    fn(t);
  }
}

// printf-style formatting into a text of any length.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  // The first snprintf call measures and the second writes. The buffer has one byte more for the
  // terminating null, which the last resize drops. An empty result or a formatting error gives an
  // empty string.
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(static_cast<size_t>(n));
  return out;
}
}  // namespace

void FontInfoRecInit(FontInfoRec* r) {
  if (r) EachText(r, [](GrowableText* t) { t->text.clear(); });
}

void FontInfoRecFree(FontInfoRec* r) {
  // Swapping with a temporary gives the text's storage back; clear, as used by FontInfoRecInit,
  // may keep the capacity.
  if (r) EachText(r, [](GrowableText* t) { std::string().swap(t->text); });
}

// Dimensions are compared as rounded, so an x height of 500.2 equals one of 500.4. The measured
// ratios and counts are left out.
bool FontInfoRecEqual(const FontInfoRec& a, const FontInfoRec& b) {
  const auto dims = [](const FontDimensions& d) {
    return std::vector<double>{Rounded(d.em), Rounded(d.ascent), Rounded(d.descent), Rounded(d.leading),
                               Rounded(d.lineHeightPercent), Rounded(d.safeTop), Rounded(d.safeBottom),
                               Rounded(d.capsHeight), Rounded(d.xHeight), Rounded(d.italicAngle),
                               Rounded(d.underlinePosition), Rounded(d.underlineThickness)};
  };
  // EachText wants a mutable record. The casts hold because the two callbacks just copy the texts.
  FontInfoRec& ma = const_cast<FontInfoRec&>(a);
  FontInfoRec& mb = const_cast<FontInfoRec&>(b);
  std::vector<std::string> ta, tb;
  EachText(&ma, [&](GrowableText* t) { ta.push_back(t->text); });
  EachText(&mb, [&](GrowableText* t) { tb.push_back(t->text); });
  return a.familyName == b.familyName && a.fullName == b.fullName && dims(a.dims) == dims(b.dims) &&
         a.dims.mode == b.dims.mode && a.dims.averaging == b.dims.averaging && a.creationDate == b.creationDate &&
         a.version == b.version && ta == tb;
}

int32_t DateGetYear(int64_t seconds) {
  // Days since 1970-01-01 to the civil year (proleptic Gregorian, UTC).
  int64_t days = seconds / 86400;
  // Division truncates towards zero, so a negative remainder moves back one day: -1 second is day
  // -1, in 1969, not day 0.
  if (seconds % 86400 < 0) --days;
  // Shifts day 0 to 0000-03-01. With years starting in March the leap day comes last, and the
  // month lengths follow one formula.
  days += 719468;
  // An era is 400 years or 146097 days. For second 0, days is 719468, so era is 4, doe 135080, yoe
  // 369 and doy 306; mp is then 10 and the month 1, which gives 369 + 1600 + 1 = 1970.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, hence the added 1.
  return static_cast<int32_t>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Overwrites the four notices without looking at their present text; FontInfoRecRefreshNotices is
// the one that spares edited ones. maker stays valid throughout, since the manufacturer text is
// not rewritten here.
void FontInfoRecFormatNotices(FontInfoRec* r) {
  if (!r) return;
  const unsigned year = static_cast<unsigned>(DateGetYear(r->creationDate));
  const char* maker = r->manufacturer.text.c_str();
  // The version holds the major number in its upper 16 bits and the minor number below. 0x00010005
  // prints as 1.05, since the minor part has at least two digits.
  r->versionText.text = Format("Version %u.%.2u %u", r->version >> 16, r->version & 0xFFFFu, year);
  r->copyright.text = Format("Copyright (c) %u by %s. All rights reserved.", year, maker);
  r->trademark.text = Format("%s is a trademark of %s.", r->familyName.c_str(), maker);
  // Both formats take the same four arguments. Without a designer the third one is the empty
  // string, so the text reads "designed in".
  r->description.text =
      Format(r->designer.text.empty() ? "%s is a font by %s, designed %sin %u." : "%s is a font by %s, designed by %s in %u.",
             r->fullName.c_str(), maker, r->designer.text.c_str(), year);
}

// Generates fresh notices from the current names, version and date, and takes them over where the
// present notice is empty or still equal to the one in previous. Another text counts as edited and
// stays. The result is the number of notices whose text changed, 0 to 4.
int32_t FontInfoRecRefreshNotices(FontInfoRec* r, const FontInfoRec& previous) {
  if (!r) return 0;
  FontInfoRec made;
  made.familyName = r->familyName;
  made.fullName = r->fullName;
  made.manufacturer.text = r->manufacturer.text;
  made.designer.text = r->designer.text;
  made.version = r->version;
  made.creationDate = r->creationDate;
  FontInfoRecFormatNotices(&made);
  int32_t refilled = 0;
  const std::pair<GrowableText*, const GrowableText*> notices[] = {{&r->versionText, &previous.versionText},
                                                                   {&r->copyright, &previous.copyright},
                                                                   {&r->trademark, &previous.trademark},
                                                                   {&r->description, &previous.description}};
  const GrowableText* fresh[] = {&made.versionText, &made.copyright, &made.trademark, &made.description};
  for (size_t i = 0; i < 4; ++i) {
    GrowableText* now = notices[i].first;
    if (!now->text.empty() && now->text != notices[i].second->text) continue;
    if (now->text != fresh[i]->text) ++refilled;
    now->text = fresh[i]->text;
  }
  return refilled;
}

// ---- notices ----
namespace {
// The strings of a list: an OidArray or any list that answers MListAt.
std::vector<Obj> StringsOf(Obj list) {
  std::vector<Obj> out;
  if (!list) return out;
  if (ObjectIsKindOf(list, kClass_OidArray)) {
    for (int32_t i = 0, n = ObjectGetCount(list); i < n; ++i) out.push_back(OidArrayGet(list, i));
  } else if (ObjectRespondsTo(list, sel::MListAt)) {
    for (int32_t i = 0, n = MListSize(list); i < n; ++i) out.push_back(MListAt(list, i));
  }
  return out;
}
}  // namespace

bool StrListContains(Obj list, Obj str) {
  for (Obj element : StringsOf(list)) {
    // Identity is tested first, which also lets a null find a null element; ObjectCompare runs
    // only with two objects.
    if (element == str || (element && str && ObjectCompare(element, str) == 0)) return true;
  }
  return false;
}

void FontAddNoticeTrail(Obj font, Obj list, const char* text) {
  if (!font) return;
  Obj existing = TagDictGet(font, tag::NoticeTrail);
  // A missing trail, or one of another class, is replaced by a new array. made records that this
  // function holds a reference of its own, to be given back on both ways out; an existing trail
  // stays with the font.
  const bool made = !existing || !ObjectIsKindOf(existing, kClass_OidArray);
  Obj trail = made ? ObjectRetain(NewOidArray(0)) : existing;
  bool appended = false;
  try {
    for (Obj s : StringsOf(list)) {
      // The trail grows during the loop, so a string occurring twice in list is added once.
      if (!s || StrListContains(trail, s)) continue;
      OidArrayAppend(trail, Send<sel::Clone_t>(s));
      appended = true;
    }
    if (text && *text) {
      Obj s = ObjectRetain(NewMStringValue(text));
      if (!StrListContains(trail, s)) {
        OidArrayAppend(trail, s);
        appended = true;
      }
      ObjectRelease(s);
    }
    // A trail to which nothing was added is not stored, so a call without news does not leave an
    // empty array in the font.
    if (appended) TagDictPutObj(font, tag::NoticeTrail, 0, trail);
  } catch (...) {
    if (made) ObjectRelease(trail);
    throw;
  }
  if (made) ObjectRelease(trail);
}

// ---- name helpers ----
int32_t StyleLinkValue(const std::string& weightName, const std::string& slopeName) {
  const bool bold = weightName == "Bold";
  const bool upright = slopeName == "Plain" || slopeName == "Upright";
  return (bold ? 32 : 0) | (upright ? 0 : 1);
}

// Hyphens inside the text stay: "--A-B-" becomes "A-B". A text of hyphens alone has no first
// position to cut from and is cleared.
void TrimHyphens(std::string* text) {
  const size_t first = text->find_first_not_of('-');
  if (first == std::string::npos) {
    text->clear();
    return;
  }
  const size_t last = text->find_last_not_of('-');
  *text = text->substr(first, last - first + 1);
}

// Drops spaces, digits and bytes from 0x80 up; ASCII punctuation such as a hyphen stays. The cast
// matters where char is signed, since such bytes would be negative and fail the last test.
void KeepLetters(std::string* text) {
  std::erase_if(*text, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == ' ' || (u >= '0' && u <= '9') || u >= 0x80;
  });
}

// The cut to 260 bytes comes after the removal, so spaces do not use up the length.
void RemoveSpaces(std::string* text) {
  std::erase(*text, ' ');
  if (text->size() > 260) text->resize(260);
}

// Removes one outer pair: "(Bold)" becomes "Bold" and "()" becomes empty. A single character is
// refused by the length test, as it cannot be both brackets.
bool StripParentheses(std::string* text) {
  if (text->size() < 2 || text->front() != '(' || text->back() != ')') return false;
  *text = text->substr(1, text->size() - 2);
  return true;
}

// A null font, or one without a document, counts as having no file.
bool FontHasNoFile(Obj font) {
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  return !doc || !TagDictGet(doc, tag::file);
}

void FontClearNames(Obj font) {
  if (!font) return;
  for (uint16_t t : {tag::FamilyName, tag::StyleName, tag::Notice, tag::StylingGroupName, tag::name,
                     tag::PostScriptFontName}) {
    if (TagDictKnown(font, t)) TagDictRemove(font, t);
  }
  if (Obj copyright = TagDictGet(font, tag::Copyright); copyright && ObjectIsKindOf(copyright, kClass_LODict)) {
    LODictRemove(copyright, 4);
    LODictRemove(copyright, 0);
  }
  if (TagDictKnown(font, tag::Vendor)) TagDictRemove(font, tag::Vendor);
}

}  // namespace kip
