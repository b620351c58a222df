// Font dimensions and font information: the working records that carry a
// font's vertical proportions and notices between its tags and the font
// information code, the measurement of those proportions from the outlines,
// the formulas that derive each dimension, the generated notice texts, the
// notice trail of imported material and small text helpers for names.
//
// Measurement (FontDimsMeasure) reads every character with a path once:
// its box top (at least 0) and bottom (at most 0) feed the extremes of all
// characters, of the lowercase letters a to z and the root means of squares;
// the heights of the reference capitals B D E F H I J K L M N P R T U V W X
// Y Z (at most 20, their upper median) and the mean top of the x-height
// letters a c e m n o r s u v w x y z give the cap and x ratios.  Every group without members falls back to
// fixed fractions of the em; nothing ever divides by zero: an em that is not
// positive is taken as 1000, and a pair whose top equals its bottom keeps
// the ratio of its default fractions.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

constexpr int kFontDimsCapitals = 20;

struct FontDimensions {
  double em = 0;  // the font's "UserEm"
  double ascent = 0;
  double descent = 0;  // negative
  double leading = 0;
  double lineHeightPercent = 0;
  double safeTop = 0;
  double safeBottom = 0;
  double capsHeight = 0;
  double xHeight = 0;
  double italicAngle = 0;
  double underlinePosition = 0;
  double underlineThickness = 0;
  uint8_t averaging = 0;  // nonzero: lowercase extremes averaged
  // 0 measured; 1 measured, safe zone from the extremes; 2 typographic
  // defaults; other values measured with the conditional safe zone.
  int32_t mode = 0;
  double allTop = 0, allBottom = 0, allRatio = 0, allRatioComplement = 0;
  int32_t allCount = 0;
  double lowercaseTop = 0, lowercaseBottom = 0, lowercaseRatio = 0, lowercaseRatioComplement = 0;
  int32_t lowercaseCount = 0;
  double squareTop = 0, squareBottom = 0, squareRatio = 0, squareRatioComplement = 0;
  int32_t squareCount = 0;
  double capitals[kFontDimsCapitals] = {};
  int32_t capitalsCount = 0;
  double capsRatio = 0;
  double xSum = 0;  // tops of the x-height letters; after measuring, their mean
  double xRatio = 0;
  int32_t xCount = 0;
  uint8_t measured = 0;  // 1 after a measurement; a second one does nothing
};

// Measures the font's characters into d (see above).  The font's encoding
// answers glyph names for characters without a Unicode value.
void FontDimsMeasure(Obj font, FontDimensions* d);

// Derivations; "rounded" is to a whole number, halves away from zero.  With
// fromEm, ascent = em - |descent| and descent = -(em - ascent).
void FontDimsCalcAscent(FontDimensions* d, bool fromEm);    // rounded
void FontDimsCalcDescent(FontDimensions* d, bool fromEm);   // rounded
void FontDimsCalcLeading(FontDimensions* d);                // rounded
void FontDimsCalcSafeZoneTop(FontDimensions* d);            // rounded
void FontDimsCalcSafeZoneBottom(FontDimensions* d);         // rounded
void FontDimsCalcCapsHeight(FontDimensions* d);
void FontDimsCalcXHeight(FontDimensions* d);
void FontDimsClearItalicAngle(FontDimensions* d);
void FontDimsDefaultUnderline(FontDimensions* d);
// True when ascent - descent equals the em exactly.
bool FontDimsEmConsistent(const FontDimensions& d);

// A text that grows as needed.
struct GrowableText {
  std::string text;
  friend bool operator==(const GrowableText&, const GrowableText&) = default;
};

// The working record of the font information dialog and the font naming
// code.
struct FontInfoRec {
  std::string familyName;
  std::string fullName;
  FontDimensions dims;
  GrowableText manufacturer;
  GrowableText designer;
  GrowableText further[3];
  int64_t creationDate = 0;  // UTC seconds since 1970
  uint32_t version = 0;      // major in the high 16 bits, minor in the low
  GrowableText versionText;
  GrowableText copyright;
  GrowableText trademark;
  GrowableText description;
  GrowableText generated[2];
};

// Empties the record's eleven growable texts (null: nothing).
void FontInfoRecInit(FontInfoRec* r);
void FontInfoRecFree(FontInfoRec* r);
// Every field equal: texts by content, numbers exactly, the twelve
// dimensions after rounding each to a whole number.
bool FontInfoRecEqual(const FontInfoRec& a, const FontInfoRec& b);
// Writes the version text, copyright, trademark and description from the
// record's names, manufacturer, designer, version and the year of its
// creation date (null: nothing).
void FontInfoRecFormatNotices(FontInfoRec* r);
// The automatic notices kept to what was written: each of the four notices
// of `r` (version text, copyright, trademark, description) that is empty
// or still holds the text of `previous` (the automatic notices made last,
// FontInfoRecFormatNotices of the values they were made from) becomes the
// automatic text of `r`'s values; a notice the font or the user wrote
// stays.  Answers how many were refilled (null: 0).
int32_t FontInfoRecRefreshNotices(FontInfoRec* r, const FontInfoRec& previous);
// The UTC year of a date in seconds since 1970.
int32_t DateGetYear(int64_t seconds);

// ---- notices ----
// True when an element of the list (an OidArray or an MList of strings)
// compares equal to str; false for a null list.
bool StrListContains(Obj list, Obj str);
// Appends to the font's "NoticeTrail" copies of the strings of the list and
// the text that it does not hold yet; the trail is made when the font has
// none and stored only when something was appended.
void FontAddNoticeTrail(Obj font, Obj list, const char* text);

// ---- name helpers ----
// 0 upright, not bold; 1 not upright; 32 bold and upright; 33 bold, not
// upright.  Bold is the weight name "Bold"; upright the slope name "Plain"
// or "Upright".
int32_t StyleLinkValue(const std::string& weightName, const std::string& slopeName);
// Removes every leading and trailing "-".
void TrimHyphens(std::string* text);
// Removes every space, digit and byte with the high bit set.
void KeepLetters(std::string* text);
// Removes every space; at most 260 characters are kept.
void RemoveSpaces(std::string* text);
// "(x)" becomes "x" and answers true; anything else stays, false.
bool StripParentheses(std::string* text);
// True when the font's document has no "file" entry or a null one.
bool FontHasNoFile(Obj font);
// Removes the font's names ("FamilyName", "StyleName", "Notice",
// "StylingGroupName", "name", "PostScriptFontName", "Vendor" and entries 4
// and 0 of "Copyright"), before names of a font from elsewhere are set.
void FontClearNames(Obj font);

}  // namespace kip
