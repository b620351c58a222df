// Font Information: reading the font into the working record, the small
// operations of the items, the licence recommendations and the font-wide
// apply step with its snapshot.  No widgets here.
#include <QDateTime>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kip/app/preferences.h"
#include "kip/dialogs/font_info_dialog.h"
#include "kip/encodings/encoding_menu.h"
#include "kip/encodings/font_names.h"
#include "kip/formats/epar_flat.h"
#include "kip/epar/rules.h"
#include "kip/epar/ustring.h"
#include "kip/model/encoding.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/font_info.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/font_repertoire.h"
#include "kip/model/reencode.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

// ---- record 36 ----

FontInfoDialogState LoadFontInfoState() {
  FontInfoDialogState s;
  // When the preference store gives no record, the struct's initial values pass through the same
  // range checks below as stored ones do.
  if (const uint8_t* r = PrefGetPtr(kRecFontInfoState)) {
    s.tab = PrefsField<int32_t>(r, 0);
    s.mode = PrefsField<int32_t>(r, 4);
  }
  // A stored value outside its range falls back to the one FontInfoStateReset sets: tab 9 becomes
  // 1, mode 0 becomes 2. Callers can therefore use the tab as a 1-based index without a check of
  // their own.
  if (s.tab < 1 || s.tab > 6) s.tab = 1;
  if (s.mode != 1 && s.mode != 2) s.mode = 2;
  return s;
}

// Writes the fields at the byte offsets LoadFontInfoState reads, tab at 0 and mode at 4, so the
// two functions have to change together. Ranges are not checked here because loading does that.
// Without a record the state is dropped silently.
void StoreFontInfoState(const FontInfoDialogState& s) {
  if (uint8_t* r = PrefGetPtr(kRecFontInfoState)) {
    PrefsPutField<int32_t>(r, 0, s.tab);
    PrefsPutField<int32_t>(r, 4, s.mode);
  }
}

// Changes just the struct in memory; the preference record keeps its values until
// StoreFontInfoState is called.
void FontInfoStateReset(FontInfoDialogState* s) {
  s->tab = 1;
  s->mode = 2;
}

// ---- small operations ----

int32_t FontInfoRadioFromMode(int32_t mode) { return mode == 2 ? 6006 : 6005; }
// Inverse of FontInfoRadioFromMode for modes 1 and 2. Both functions send unknown input to the
// 6005 side, so a mode of 0 becomes radio 6005 and comes back as mode 1.
int32_t FontInfoModeFromRadio(int32_t radio) { return radio == 6006 ? 2 : 1; }

// The tab counts only under radio 6006; with any other radio the answer is item 100. Under 6006,
// tab 2 gives 300 and tab 6 gives 700, while a tab outside 1 to 6 gets the first tab's item.
int32_t FontInfoFirstItem(int32_t radio, int32_t tab) {
  if (radio != 6006) return 100;
  static const int32_t kFirst[6] = {6200, 300, 400, 500, 600, 700};
  return tab >= 1 && tab <= 6 ? kFirst[tab - 1] : 6200;
}

// Looks at bits 0x1 and 0x20 alone, so the 0x200 that WriteNames may add does not disturb the
// entry: 0x221 & 0x21 is 0x21, which is entry 4. With both bits clear the entry is 1.
int32_t StylingLinkEntry(int32_t flags) {
  switch (flags & 0x21) {
    case 0x1: return 2;
    case 0x20: return 3;
    case 0x21: return 4;
    default: return 1;
  }
}

// Inverse of StylingLinkEntry: entry 3 gives 0x20, which reads back as 3. An entry outside 1 to 4
// gives 0, the same as entry 1.
int32_t StylingLinkFlags(int32_t entry) {
  static const int32_t kFlags[4] = {0, 0x1, 0x20, 0x21};
  return entry >= 1 && entry <= 4 ? kFlags[entry - 1] : 0;
}

int32_t EmbeddingEntryFromFsType(int32_t fsType) { return FsTypeToEmbeddingChoice(static_cast<uint32_t>(fsType)); }

// Bit 0x100 has the opposite sense of its argument: it is set when subsetting is not allowed. If
// the choice maps to 8, no subsetting and bitmap only together give 8 | 0x100 | 0x200 = 0x308. A
// choice that maps to 0 drops both switches, so such a font reads back as subsetting allowed and
// not bitmap only.
int32_t FsTypeFromEmbedding(int32_t entry, bool allowSubsetting, bool bitmapOnly) {
  const int32_t fs = EmbeddingChoiceToFsType(entry);
  if (fs == 0) return 0;
  return fs | (allowSubsetting ? 0 : 0x100) | (bitmapOnly ? 0x200 : 0);
}

// Works on bytes and keeps ASCII letters, digits and the space. The bytes of a multibyte UTF-8
// character are all 0x80 or above, so such a character vanishes whole and the result is plain
// ASCII. Hyphens go too.
std::string FontNameFilter(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') out += static_cast<char>(c);
  }
  return out;
}

// Keeps ASCII letters and at most one hyphen; digits and spaces are dropped. The caret is a byte
// offset, clamped into the text. For "A-B-C" with the caret at 2, the hyphen at 3 is found from
// the caret on, so the one at 1 goes: the result is "AB-C" and the caret becomes 1. A null caret
// counts as the end of the text, so the first hyphen stays.
std::string PostScriptNameFilter(const std::string& text, int* caret) {
  const int at = caret ? std::clamp(*caret, 0, static_cast<int>(text.size())) : static_cast<int>(text.size());
  const bool hyphenFromCaret = text.find('-', static_cast<size_t>(at)) != std::string::npos;
  std::string out;
  int newCaret = 0;
  bool kept = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (c == '-') {
      if (hyphenFromCaret) {
        // The hyphen at or after the caret wins: the first one there.
        keep = static_cast<int>(i) >= at && !kept;
      } else {
        // No hyphen stands at or after the caret, so the first one in the text stays and later
        // ones go.
        keep = !kept;
      }
      if (keep) kept = true;
    }
    if (keep) {
      out += static_cast<char>(c);
      // The new caret is the number of kept bytes that stood before the old one, so it stays
      // between the same neighbours after the filtering.
      if (static_cast<int>(i) < at) ++newCaret;
    }
  }
  if (caret) *caret = newCaret;
  return out;
}

// Finds the menu id whose encoding equals the font's vector, and the custom id when there is no
// font, no vector or no match. The first match in the menu numbering wins. The font's vector is
// still registered under the custom id after the return.
int32_t FontCurrentEncodingId(Obj font) {
  Obj vector = font ? TagDictGet(font, tag::Encoding) : nullptr;
  if (!vector) return kCustomEncodingItemId;
  EncodingRegister(kCustomEncodingItemId, vector);
  for (const auto& [id, name] : EncodingMenuNumbering()) {
    if (EncodingMatches(vector, id)) return id;
  }
  // Tried after the menu encodings, so an original vector that equals one of them is reported
  // under the menu id. The registration lasts just for the comparison; ApplySteps therefore
  // registers the original again before it switches to it.
  if (Obj original = TagDictGet(font, tag::OriginalEncoding)) {
    EncodingRegister(kOriginalEncodingItemId, original);
    const bool same = EncodingMatches(vector, kOriginalEncodingItemId);
    EncodingRegister(kOriginalEncodingItemId, nullptr);
    if (same) return kOriginalEncodingItemId;
  }
  return kCustomEncodingItemId;
}

// Returns the base itself when it is free, otherwise the first free numbered form. With "Sans" and
// "Sans 2" taken the proposal is "Sans 3". Names are compared exactly, so "sans" does not block
// "Sans". If all numbers up to 99999 are taken, the base comes back although it is in use.
std::string FontInfoProposeFamily(const std::string& base, const std::vector<std::string>& taken) {
  auto used = [&](const std::string& n) { return std::find(taken.begin(), taken.end(), n) != taken.end(); };
  if (!used(base)) return base;
  for (int i = 2; i < 100000; ++i) {
    char buffer[300];
    std::snprintf(buffer, sizeof buffer, "%s %d", base.c_str(), i);
    if (!used(buffer)) return buffer;
  }
  return base;
}

// The descender is negative below the baseline, so subtracting it adds its depth: 800 - (-200) is
// 1000, which gives no warning at 1000 units per em. The 64-bit subtraction keeps extreme inputs
// from overflowing.
bool FontInfoAscDescWarning(int32_t upm, int32_t ascender, int32_t descender) {
  return static_cast<int64_t>(ascender) - descender != upm;
}

// Both limits are inclusive bounds from the table. For an item that is not listed the result is
// false and the outputs are left as they were, so the caller must test the result before using
// them.
bool FontInfoItemRange(int32_t item, int32_t* low, int32_t* high) {
  struct Range {
    int32_t item, low, high;
  };
  static const Range kRanges[] = {
      {300, 100, 8000},    {326, 1000, 2000},   {304, 100, 8000},   {306, -8000, 8000}, {308, -8000, 8000},
      {310, -8000, 8000},  {312, -8000, 8000},  {314, 0, 8000},     {316, 0, 8000},     {318, -8000, 8000},
      {320, -2000, 2000},  {322, 0, 8000},      {400, 256, 32767},  {506, 1, 65534},    {508, 0, 999},
  };
  for (const Range& r : kRanges) {
    if (r.item == item) {
      *low = r.low, *high = r.high;
      return true;
    }
  }
  return false;
}

// ---- recommendations ----

const std::vector<RecommendationPage>& RecommendationPages() {
  // Built once on the first call and shared from then on, so the returned reference stays valid.
  // The letter of an item decides how its value is stored: 't' is text, 'f' a raw 16.16 number,
  // 'c' a switch held as 0 or 0x10000, and 'i' and 'r' whole numbers in the high half.
  // FontInfoReadFont and WriteRecommendations both follow these letters, and both treat an unknown
  // one as a whole number.
  static const std::vector<RecommendationPage> kPages = {
      {"XY scaling", 2008, 710, 1, {{711, 35, 'i'}, {713, 36, 'i'}}},
      {"Bold", 2009, 720, 2, {{721, 3, 'i'}}},
      {"Justify", 2010, 730, 6, {{731, 8, 'c'}}},
      {"Hyphen", 2011, 740, 7, {{741, 7, 'c'}}},
      {"Letter space", 2012, 750, 8, {{751, 10, 'i'}, {753, 9, 'i'}}},
      {"Oblique angle", 2013, 760, 9, {{761, 11, 'i'}, {763, 12, 'i'}}},
      {"Overscale", 2014, 770, 10, {{771, 13, 'i'}, {773, 14, 'f'}, {775, 15, 'i'}}},
      {"Scaling", 2015, 780, 11,
       {{781, 19, 'i'}, {783, 18, 'i'}, {785, 17, 'i'}, {787, 16, 'i'}, {789, 23, 'i'}, {791, 22, 'i'},
        {793, 21, 'i'}, {795, 20, 'i'}}},
      {"Strikethrough", 2016, 800, 12, {{801, 24, 'c'}}},
      {"Stroke", 2017, 810, 13, {{811, 25, 'f'}}},
      {"Textset", 2018, 820, 14, {{821, 26, 'i'}}},
      {"Minimal scaling", 2019, 830, 15, {{831, 28, 'i'}, {833, 29, 'i'}, {835, 30, 'i'}}},
      {"Pair kerning", 2020, 840, 16, {{841, 31, 'r'}, {844, 32, 'i'}, {846, 33, 'i'}, {848, 34, 'i'}}},
      {"Underscore", 2021, 850, 17, {{851, 27, 'c'}}},
      {"Blinking", 2022, 860, 18, {{861, 2, 'c'}}},
      {"Curve base", 2023, 870, 3, {{871, 4, 't'}}},
      {"Decontext", 2024, 880, 4, {{881, 6, 't'}}},
      {"Decompose", 2025, 890, 5, {{891, 5, 't'}}},
  };
  return kPages;
}

namespace {
constexpr uint32_t RecKey(uint16_t kind) { return epar::MakeKey(epar::kRecommendations, kind); }
}  // namespace

// Gives 1 when the document has no section of this kind, 2 when the first section says not
// recommended, and 3 otherwise. Looking at the first section is enough for documents written here,
// because RecommendationSetState leaves a single section for state 2.
int32_t RecommendationState(const epar::Document* doc, uint16_t kind) {
  if (!doc || doc->CountSections(RecKey(kind)) == 0) return 1;
  auto s = doc->GetSection(RecKey(kind), 0);
  return s && s->GetValue() == epar::value::NOT_RECOMMENDED ? 2 : 3;
}

// The limits are filled in either way. A missing section returns -1 with the number set to the
// minimum; a found one returns 0. The number is the raw stored one, which for most item letters is
// 16.16 and still has to be shifted by the caller.
int32_t RecommendationNumber(const epar::Document* doc, uint16_t kind, uint16_t value, int32_t* number,
                             int32_t* minimum, int32_t* maximum) {
  const auto range = epar::GetNumberRange(RecKey(kind), value);
  *minimum = range.first;
  *maximum = range.second;
  auto s = doc ? doc->FindSection(RecKey(kind), value, nullptr) : nullptr;
  if (!s) {
    *number = *minimum;
    return -1;
  }
  *number = static_cast<int32_t>(s->GetNumber());
  return 0;
}

// A missing document, a missing section and a section without an English string all give the empty
// text, so the caller cannot tell them apart from an empty entry.
std::string RecommendationText(const epar::Document* doc, uint16_t kind, uint16_t value) {
  auto s = doc ? doc->FindSection(RecKey(kind), value, nullptr) : nullptr;
  if (!s) return {};
  auto text = s->GetString(epar::kEnglish);
  if (!text) return {};
  std::string out = text->Utf8() ? text->Utf8() : "";
  if (out.size() > 259) out.resize(259);
  return out;
}

// Removes what the kind had before, so it must run before the RecommendationPut functions, or
// their sections would be lost. State 1 leaves nothing behind, state 2 leaves one marker, and only
// state 3 returns true, which tells the caller to add the values. The document must not be null.
bool RecommendationSetState(epar::Document* doc, uint16_t kind, int32_t state) {
  doc->RemoveAllSections(RecKey(kind));
  if (state == 2) {
    auto s = epar::Section::CreateWithKey(RecKey(kind));
    s->SetValue(epar::value::NOT_RECOMMENDED);
    doc->AddSection(s);
  }
  return state == 3;
}

// Adds a section without looking for an older one with the same value. RecommendationSetState has
// to clear the kind first, or repeated calls would pile up duplicates.
void RecommendationPutNumber(epar::Document* doc, uint16_t kind, uint16_t value, uint32_t number) {
  auto s = epar::Section::CreateWithKey(RecKey(kind));
  s->SetValue(value);
  s->SetNumber(number);
  doc->AddSection(s);
}

void RecommendationPutText(epar::Document* doc, uint16_t kind, uint16_t value, const std::string& text) {
  auto s = epar::Section::CreateWithKey(RecKey(kind));
  s->SetValue(value);
  // The limit is in bytes and matches the one RecommendationText applies when it reads.
  const std::string cut = CutUtf8(text, 259);
  // Text that is not UTF-8 cannot become the abstract's UTF-16: refused.
  char16_t* wide = epar::Utf8ToWide(cut.c_str());
  if (!wide) RaiseFailure(kFailBadDocument, 0);
  // The UTF-16 copy served just to prove that the text converts; the section is given the UTF-8
  // form.
  std::free(wide);
  s->SetString(epar::UString::FromUtf8(cut.c_str()), epar::kEnglish);
  doc->AddSection(s);
}

// ---- reading ----

namespace {

// A missing entry comes back as a null pointer, from which a std::string must not be built, so it
// becomes the empty string.
std::string Text(Obj dict, uint16_t t) {
  const char* s = TagDictGetCStr(dict, t);
  return s ? std::string(s) : std::string();
}
// The fallback stands in for a missing tag only. A tag stored as 0 is a real "off", even where the
// fallback is true.
bool Switch(Obj font, uint16_t t, bool fallback) {
  return TagDictKnown(font, t) ? TagDictGetLong(font, t) != 0 : fallback;
}

// The em scale is not an argument but the pair current at the call, so the caller has to set the
// font's scope first, as FontInfoReadFont does.
int32_t User(Obj font, uint16_t t) { return EmScaleToUserRounded(TagDictGetMReal(font, t)); }

int64_t Now() { return QDateTime::currentSecsSinceEpoch(); }

// Rounds halves away from zero on both sides, so opposite angles stay symmetric: 12.5 gives 13 and
// -12.5 gives -13. A plain floor(v + 0.5) would turn -12.5 into -12.
int32_t Round(double v) { return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

}  // namespace

// Fills the record from the font's tags with a fallback for most missing ones. FontInfoApply takes
// such a record as its "opened" argument and compares it with the edited one, so a change in
// rounding or defaults here also changes what counts as an edit.
FontInfoValues FontInfoReadFont(Obj font) {
  FontInfoValues v;
  NamingTablesReady(nullptr);
  // Has to stand before the first User call and live to the end of the function, because the
  // dimensions are converted with this font's em.
  FontEmScope scope(font);
  // Names.
  v.family = Text(font, tag::FamilyName);
  v.style = Text(font, tag::StyleName);
  v.autoStyle = Switch(font, tag::BuildTypographicStyleNameAutomaticaly, true);
  v.autoOther = Switch(font, tag::BuildOtherNamesAutomaticaly, true);
  // Width, weight, slope and optical size are found by the same ladder: the stored name, then for
  // the first three a numeric tag, then the table's default row. Each later rung runs only while
  // the index is still negative, so a recognised name beats the numbers.
  if (TagDictGetCStr(font, tag::NameWidth)) v.width = WidthFindByName(Text(font, tag::NameWidth));
  if (v.width < 0 && (TagDictKnown(font, tag::OS2_usWidthClass) || Switch(font, tag::IsFixedWidth, false))) {
    // A font that has just the fixed width flag passes -1 as its class, leaving the flag to decide
    // the lookup.
    const int32_t cls = TagDictKnown(font, tag::OS2_usWidthClass) ? FixedTrunc(TagDictGetMReal(font, tag::OS2_usWidthClass)) : -1;
    v.width = WidthFindByClass(cls, Switch(font, tag::IsFixedWidth, false));
  }
  if (v.width < 0 && WidthTable()) v.width = WidthTable()->defaultIndex;
  if (TagDictGetCStr(font, tag::NameWeight)) v.weight = WeightFindByName(Text(font, tag::NameWeight));
  if (v.weight < 0 && TagDictKnown(font, tag::Weight)) v.weight = WeightFindByClass(FixedTrunc(TagDictGetMReal(font, tag::Weight)));
  if (v.weight < 0 && WeightTable()) v.weight = WeightTable()->defaultIndex;
  if (TagDictGetCStr(font, tag::NameSlope)) v.slope = SlopeFindByName(Text(font, tag::NameSlope));
  // Any non-zero angle, to either side, picks the row named "Italic" when the slope name is
  // missing or unknown.
  if (v.slope < 0 && TagDictGetMReal(font, tag::ItalicAngle) != 0) v.slope = SlopeFindByName("Italic");
  if (v.slope < 0 && SlopeTable()) v.slope = SlopeTable()->defaultIndex;
  if (TagDictGetCStr(font, tag::NameOptical)) v.optical = OpticalFindByName(Text(font, tag::NameOptical));
  if (v.optical < 0 && OpticalTable()) v.optical = OpticalTable()->defaultIndex;
  v.other = Text(font, tag::NameOther);
  v.groupName = Text(font, tag::StylingGroupName);
  // Absent: the stored default 1, read as flags.
  v.linkEntry = StylingLinkEntry(TagDictKnown(font, tag::StylingLinkValue) ? TagDictGetLong(font, tag::StylingLinkValue) : 1);
  v.fullName = Text(font, tag::name);
  v.psName = Text(font, tag::PostScriptFontName);
  // Dimensions.
  const Fixed userEm = TagDictGetMReal(font, tag::UserEm);
  // A missing or non-positive em counts as 1000. ApplySteps and FontInfoApply use the same
  // fallback, so applying an unchanged record to such a font does not look like a change of UPM.
  v.upm = userEm > 0 ? FixedRound(userEm) : 1000;
  v.retain = Switch(font, tag::RetainPathCoordinates, false);
  v.autoDims = Switch(font, tag::AutocalculateFontDimensions, true);
  // Rounding to tenths removes the 16.16 error: 120.1 is stored as 7870874 / 65536, about
  // 120.100006, and comes back as 120.1. ApplySteps rounds the same way before storing.
  v.lineHeight = TagDictKnown(font, tag::LineHeight) ? std::round(FixedToDouble(TagDictGetMReal(font, tag::LineHeight)) * 10) / 10 : 120;
  v.ascender = User(font, tag::ascent);
  // The font stores the descent as a distance, the record as a position. A stored 200 becomes -200
  // here, and ApplySteps negates it again. The bottom safe zone follows the same rule.
  v.descender = -User(font, tag::descent);
  v.lineGap = User(font, tag::leading);
  v.safeTop = User(font, tag::SaveZoneTop);
  v.safeBottom = -User(font, tag::SaveZoneBottom);
  v.caps = User(font, tag::CapsHeight);
  v.xHeight = User(font, tag::XHeight);
  v.italic = Round(FixedToDouble(TagDictGetMReal(font, tag::ItalicAngle)));
  v.ulPosition = User(font, tag::UnderlinePosition);
  v.ulWidth = User(font, tag::UnderlineThickness);
  // Encoding.
  Obj encoding = TagDictGet(font, tag::Encoding);
  // Without a stored count the length of the encoding vector stands in, and 256 when there is no
  // vector either.
  v.repertoire = TagDictKnown(font, tag::maxChars) ? TagDictGetLong(font, tag::maxChars)
                                                   : (encoding ? PsOpLength(encoding) : 256);
  v.encodingId = FontCurrentEncodingId(font);
  v.glyphNames = TagDictKnown(font, tag::GlyphNamesGenerationMode) ? TagDictGetLong(font, tag::GlyphNamesGenerationMode) : 1;
  if (v.glyphNames < 1 || v.glyphNames > 2) v.glyphNames = 1;
  v.externalFea = Switch(font, tag::GenerateLayoutFeature, false);
  v.feaPath = Text(font, tag::FontExtarnalAFDKOfeaFile);
  // Credits.
  Obj copyright = FontCopyrightDict(font, false);
  v.vendorName = FontCopyrightEntry(copyright, 0);
  v.copyright = FontCopyrightEntry(copyright, 2);
  v.trademark = FontCopyrightEntry(copyright, 3);
  v.designer = FontCopyrightEntry(copyright, 4);
  v.designerUrl = FontCopyrightEntry(copyright, 5);
  v.vendorUrl = FontCopyrightEntry(copyright, 6);
  v.licence = FontCopyrightEntry(copyright, 7);
  v.licenceUrl = FontCopyrightEntry(copyright, 8);
  v.vendorId = Text(font, tag::Vendor).substr(0, 4);
  // A font without a creation date gets the present time, so two reads of it in different seconds
  // give records that differ.
  if (!FontGetCreationDate(font, &v.creationDate)) v.creationDate = Now();
  uint32_t version = 0x10000;
  if (TagDictKnown(font, tag::FontVersion)) {
    // The version travels as a 32-bit pair with the major in the high half. FontVersion already
    // has that form, while the older tag holds just the major: 3 becomes 0x00030000. With neither
    // tag the version is 1.0.
    version = static_cast<uint32_t>(Send<sel::TagDictGetNOID_t>(font, tag::FontVersion));
  } else if (TagDictKnown(font, tag::version)) {
    version = static_cast<uint32_t>(TagDictGetLong(font, tag::version)) << 16;
  }
  v.versionMajor = static_cast<int32_t>(version >> 16);
  v.versionMinor = static_cast<int32_t>(version & 0xFFFF);
  // A low half beyond the minor's range is a 16.16 fraction (a font
  // revision read from a file): shown in thousandths.
  if (v.versionMinor > 999) v.versionMinor = std::min(999, static_cast<int32_t>(std::lround(v.versionMinor * 1000.0 / 65536)));
  // A font read from a file keeps its own notices unless asked otherwise.
  v.autoCredits = Switch(font, tag::BuildCreditsAutomaticaly, FontHasNoFile(font));
  v.versionRecord = Text(font, tag::FontVersionRecord);
  v.description = Text(font, tag::Notice);
  // Licensing.
  const int32_t fsType = TagDictKnown(font, tag::Embedding) ? TagDictGetLong(font, tag::Embedding) : 0;
  // The choice and the two flag bits are taken apart here and joined again by FsTypeFromEmbedding.
  // A stored 0x104 reads as subsetting not allowed and not bitmap only.
  v.embedding = EmbeddingEntryFromFsType(fsType);
  v.allowSubsetting = (fsType & 0x100) == 0;
  v.bitmapOnly = (fsType & 0x200) != 0;
  // Recommendations.
  auto doc = LoadEPARDocumentRaw(font);
  for (const RecommendationPage& page : RecommendationPages()) {
    v.recState[page.kind] = RecommendationState(doc.Get(), page.kind);
    for (const RecommendationItem& it : page.items) {
      if (it.kind == 't') {
        v.recText[it.item] = RecommendationText(doc.Get(), page.kind, it.value);
        continue;
      }
      int32_t number = 0, low = 0, high = 0;
      // The return value is not needed: an absent item arrives as the minimum of its range and is
      // shown like that.
      RecommendationNumber(doc.Get(), page.kind, it.value, &number, &low, &high);
      // Whole numbers sit in the high half, so 0x00030000 becomes 3 and a fraction is rounded
      // down. An 'f' item keeps its 16.16 form, and WriteRecommendations puts it back unshifted.
      v.recNumber[it.item] = it.kind == 'f' ? number : static_cast<int32_t>(static_cast<Fixed>(number) >> 16);
    }
  }
  return v;
}

// ---- applying ----

namespace {

// The tags the apply step writes, with the font's entries before it.
constexpr uint16_t kWrittenTags[] = {
    tag::FamilyName, tag::BuildTypographicStyleNameAutomaticaly, tag::NameWidth, tag::IsFixedWidth,
    tag::OS2_usWidthClass, tag::NameWeight, tag::Weight, tag::NameSlope, tag::NameOptical, tag::NameOther,
    tag::BuildOtherNamesAutomaticaly, tag::StylingGroupName, tag::StylingLinkValue, tag::StyleName, tag::name,
    tag::PostScriptFontName, tag::AutocalculateFontDimensions, tag::RetainPathCoordinates, tag::UserEm,
    tag::LineHeight, tag::ascent, tag::descent, tag::leading, tag::SaveZoneTop, tag::SaveZoneBottom,
    tag::CapsHeight, tag::XHeight, tag::UnderlinePosition, tag::UnderlineThickness, tag::ItalicAngle,
    tag::GlyphNamesGenerationMode, tag::maxChars, tag::FontExtarnalAFDKOfeaFile, tag::GenerateLayoutFeature,
    tag::BuildCreditsAutomaticaly, tag::Copyright, tag::Vendor, tag::CreationDate, tag::FontVersion, tag::version,
    tag::FontVersionRecord, tag::Notice, tag::Embedding, tag::EPAR};

// Holds the state of the tags in kWrittenTags so that a failed apply can be undone. An apply step
// that writes a further tag needs that tag in the list, or Restore leaves the new value in the
// font.
struct TagSnapshot {
  struct Saved {
    uint16_t tag;
    bool known;
    uint16_t type;
    int32_t raw;
    Obj object;  // a clone of an object entry (retained)
  };
  std::vector<Saved> saved;
  Obj font;
  explicit TagSnapshot(Obj f) : font(f) {
    for (uint16_t t : kWrittenTags) {
      Saved s{t, TagDictKnown(f, t), 0, 0, nullptr};
      if (s.known) {
        s.raw = Send<sel::TagDictGetAny_t>(f, t, &s.type);
        if ((s.type & kTagTypeMask) == kTagTypeObj) {
          Obj o = TagDictGet(f, t);
          s.object = o ? ObjectRetain(Send<sel::Clone_t>(o)) : nullptr;
        }
      }
      saved.push_back(s);
    }
  }
  void Restore() {
    for (Saved& s : saved) {
      // Removing first makes tags that were absent before the apply disappear again, and lets the
      // others return under their old type whatever the step stored.
      TagDictRemove(font, s.tag);
      if (!s.known) continue;
      if ((s.type & kTagTypeMask) == kTagTypeObj) {
        if (s.object) TagDictPutObj(font, s.tag, 0, s.object);
      } else {
        Send<sel::TagDictPutAny_t>(font, s.tag, static_cast<uint16_t>(s.type & kTagTypeMask), s.raw);
      }
    }
  }
  ~TagSnapshot() {
    // Balances the retain taken in the constructor, whether or not Restore has run.
    for (Saved& s : saved) ObjectRelease(s.object);
  }
};

// The interned name is a reference held by this function, so it is released once the fact has been
// posted.
void PostFactNamed(const char* name, Obj value) {
  Obj fact = InternMName(name);
  GetModelServices().PostFact(fact, value);
  ObjectRelease(fact);
}

// The outlines scaled by old/new so that they keep their numbers in font
// units under the new UPM.
void RetainCoordinates(Obj font, int32_t oldUpm, int32_t newUpm) {
  Matrix m;
  // With 1000 units going to 2000 the factor is 0.5: a stem of 100 units is halved in the outline
  // and, measured in the finer grid, is 100 units again. The conversion to double keeps the
  // division from being an integer one, which would give 0 here.
  MatrixSetScaleFloat(&m, static_cast<float>(static_cast<double>(oldUpm) / newUpm),
                      static_cast<float>(static_cast<double>(oldUpm) / newUpm));
  Send<sel::Transform_t>(font, &m);
  Obj chars = TagDictGet(font, tag::chars);
  if (chars && ObjectIsKindOf(chars, kClass_LODict)) {
    // The characters are collected first and the facts posted after the walk, so that whatever a
    // listener does with the dictionary does not happen in the middle of the iteration. The
    // callback captures nothing, so the vector reaches it through the integer argument.
    std::vector<Obj> members;
    Send<sel::LODictForAll_t>(
        chars, [](int32_t, Obj ch, intptr_t arg, Obj) { reinterpret_cast<std::vector<Obj>*>(arg)->push_back(ch); },
        reinterpret_cast<intptr_t>(&members), true);
    for (Obj ch : members) {
      if (ch) PostFactNamed("DictChanged", ch);
    }
  }
}

void WriteNames(Obj font, const FontInfoValues& v) {
  TagDictPutPSString(font, tag::FamilyName, 0, v.family.c_str());
  TagDictPutLong(font, tag::BuildTypographicStyleNameAutomaticaly, 0, v.autoStyle);
  // An index without a row, or a table that is not there, leaves the font's old width tags alone.
  // When there is a row, name, fixed width flag and class are written together, so they cannot
  // contradict each other.
  if (const NamingRow* r = WidthTable() ? WidthTable()->Row(v.width) : nullptr) {
    TagDictPutPSString(font, tag::NameWidth, 0, r->name.c_str());
    TagDictPutLong(font, tag::IsFixedWidth, 0, r->monospaced);
    TagDictPutMReal(font, tag::OS2_usWidthClass, 0, FixedFromInt(r->value1));
  }
  if (const NamingRow* r = WeightTable() ? WeightTable()->Row(v.weight) : nullptr) {
    TagDictPutPSString(font, tag::NameWeight, 0, r->name.c_str());
    TagDictPutMReal(font, tag::Weight, 0, FixedFromInt(r->value1));
  }
  const NamingRow* slope = SlopeTable() ? SlopeTable()->Row(v.slope) : nullptr;
  if (slope) TagDictPutPSString(font, tag::NameSlope, 0, slope->name.c_str());
  if (const NamingRow* r = OpticalTable() ? OpticalTable()->Row(v.optical) : nullptr) {
    TagDictPutPSString(font, tag::NameOptical, 0, r->name.c_str());
  }
  TagDictPutPSString(font, tag::NameOther, 0, v.other.c_str());
  TagDictPutLong(font, tag::BuildOtherNamesAutomaticaly, 0, v.autoOther);
  TagDictPutPSString(font, tag::StylingGroupName, 0, v.groupName.c_str());
  int32_t link = StylingLinkFlags(v.linkEntry);
  // The slope's name decides the extra bit: entry 3 with "Oblique" is stored as 0x20 | 0x200 =
  // 0x220. StylingLinkEntry masks the bit out, so the entry reads back as 3.
  if (slope && (slope->name == "Oblique" || slope->name == "Sloped" || slope->name == "Slanted")) link |= 0x200;
  TagDictPutLong(font, tag::StylingLinkValue, 0, link);
  TagDictPutPSString(font, tag::StyleName, 0, v.style.c_str());
  // An empty full name is composed on writing, "Sans" and "Bold" giving "Sans Bold". The record
  // itself keeps the empty field.
  const std::string full = v.fullName.empty() ? v.family + " " + v.style : v.fullName;
  TagDictPutPSString(font, tag::name, 0, full.c_str());
  TagDictPutPSString(font, tag::PostScriptFontName, 0, v.psName.c_str());
  TagDictPutLong(font, tag::AutocalculateFontDimensions, 0, v.autoDims);
  TagDictPutLong(font, tag::RetainPathCoordinates, 0, v.retain);
}

void WriteRecommendations(Obj font, const FontInfoValues& v) {
  auto doc = LoadEPARDocumentRaw(font);
  for (const RecommendationPage& page : RecommendationPages()) {
    const auto st = v.recState.find(page.kind);
    // A page missing from the record counts as state 1, which deletes its sections from the
    // document. States 1 and 2 are finished at this point; only state 3 goes on to its items.
    if (!RecommendationSetState(doc.Get(), page.kind, st == v.recState.end() ? 1 : st->second)) continue;
    for (const RecommendationItem& it : page.items) {
      const auto n = v.recNumber.find(it.item);
      const int32_t number = n == v.recNumber.end() ? 0 : n->second;
      switch (it.kind) {
        case 't': {
          const auto t = v.recText.find(it.item);
          RecommendationPutText(doc.Get(), page.kind, it.value, t == v.recText.end() ? std::string() : t->second);
          break;
        }
        case 'f': RecommendationPutNumber(doc.Get(), page.kind, it.value, static_cast<uint32_t>(number)); break;
        // Any non-zero number means on and is stored as 0x10000, which is 1 in 16.16.
        case 'c': RecommendationPutNumber(doc.Get(), page.kind, it.value, number ? 0x10000u : 0u); break;
        case 'r':  // the selected radio, 1..3
        default: {
          // The product is formed in 64 bits and then clamped: 40000 * 65536 is 2621440000, above
          // the 32-bit limit, and is stored as 2147483647. Negative numbers work as well, -2
          // giving -131072.
          const int64_t fixed = std::clamp<int64_t>(static_cast<int64_t>(number) * 65536, INT32_MIN, INT32_MAX);
          RecommendationPutNumber(doc.Get(), page.kind, it.value, static_cast<uint32_t>(static_cast<int32_t>(fixed)));
          break;
        }
      }
    }
  }
  StoreEPARDocumentRaw(font, doc.Get());
}

// Writes the record into the font in an order that matters: the old em is read before it is
// replaced, and the dimensions follow the new em. The outputs are set as the work goes on rather
// than at the end, because FontInfoApply reads the scaled flag when a later step throws.
void ApplySteps(Obj font, const FontInfoValues& v, bool* scaled, bool* metricsChanged, bool* encodingChanged,
                bool* repertoireChanged) {
  NamingTablesReady(nullptr);
  WriteNames(font, v);
  // Units per em.
  const Fixed oldEm = TagDictGetMReal(font, tag::UserEm);
  const int32_t oldUpm = oldEm > 0 ? FixedRound(oldEm) : 1000;
  const int32_t upm = std::clamp(v.upm, 100, 8000);
  // Outlines are touched only when the coordinates are to be retained and the clamped UPM really
  // differs. The flag is raised after the scaling has returned, so the undo is not run for a
  // scaling that failed.
  if (v.retain && upm != oldUpm) {
    RetainCoordinates(font, oldUpm, upm);
    *scaled = true;
  }
  TagDictPutMReal(font, tag::UserEm, 0, FixedFromInt(upm));
  // The new UserEm must be in the font before this call and the call must come before the first
  // put, because put converts user units with the current pair. In the old order the dimensions
  // would be scaled for the old UPM.
  FontEmScope::Set(font);
  auto put = [&](uint16_t t, int32_t value) { TagDictPutMReal(font, t, 0, EmScaleFromUser(FixedFromInt(value))); };
  // Kept in stored form before the writes below, so that the comparison afterwards sees real
  // changes of the stored values and not rounding in user units.
  const Fixed oldAscent = TagDictGetMReal(font, tag::ascent), oldDescent = TagDictGetMReal(font, tag::descent);
  TagDictPutMReal(font, tag::LineHeight, 0, DoubleToFixed(std::round(v.lineHeight * 10) / 10));
  put(tag::ascent, v.ascender);
  put(tag::descent, -v.descender);
  put(tag::leading, v.lineGap);
  put(tag::SaveZoneTop, v.safeTop);
  put(tag::SaveZoneBottom, -v.safeBottom);
  put(tag::CapsHeight, v.caps);
  put(tag::XHeight, v.xHeight);
  put(tag::UnderlinePosition, v.ulPosition);
  put(tag::UnderlineThickness, v.ulWidth);
  TagDictPutMReal(font, tag::ItalicAngle, 0, FixedFromInt(v.italic));
  *metricsChanged = upm != oldUpm || TagDictGetMReal(font, tag::ascent) != oldAscent ||
                    TagDictGetMReal(font, tag::descent) != oldDescent;
  // The strike metrics depend on em, ascent and descent, so they are brought up to date before
  // listeners hear of the change. A font without a document skips the strikes but still posts the
  // fact.
  if (*metricsChanged) {
    if (Obj doc = TagDictGet(font, tag::document)) {
      KipDocUpdateStrikeMetrics(doc, tag::bitmapFonts);
      KipDocUpdateStrikeMetrics(doc, tag::screenCache);
    }
    PostFactNamed("EmChanged", font);
  }
  PostFactNamed("DictChanged", font);
  TagDictPutLong(font, tag::GlyphNamesGenerationMode, 0, v.glyphNames);
  // Encoding: the font's own vector stands under 998 while it changes.
  const int32_t current = FontCurrentEncodingId(font);
  *encodingChanged = false;
  // The custom id stands for the vector the font already has, so choosing it changes nothing. Ids
  // outside 0 to 1000 are ignored as well.
  if (v.encodingId != current && v.encodingId != kCustomEncodingItemId && v.encodingId >= 0 && v.encodingId <= 1000) {
    const bool original = v.encodingId == kOriginalEncodingItemId;
    // FontCurrentEncodingId has cleared this id again after its comparison, so the original vector
    // must be registered anew before the change looks it up. A font without one skips the change
    // below and reports no new encoding.
    if (original) EncodingRegister(kOriginalEncodingItemId, TagDictGet(font, tag::OriginalEncoding));
    try {
      if (!original || TagDictGet(font, tag::OriginalEncoding)) {
        EncodingRegister(998, TagDictGet(font, tag::Encoding));
        *encodingChanged = FontChangeEncoding(font, v.encodingId).changed;
        EncodingRegister(998, nullptr);
      }
    } catch (...) {
      // Registrations are made by id and not per font, so they are cleared on failure too;
      // otherwise this font's vectors would stay behind for later lookups.
      EncodingRegister(998, nullptr);
      EncodingRegister(kOriginalEncodingItemId, nullptr);
      throw;
    }
    EncodingRegister(kOriginalEncodingItemId, nullptr);
  }
  // Repertoire.
  const int32_t oldRepertoire = TagDictKnown(font, tag::maxChars) ? TagDictGetLong(font, tag::maxChars) : -1;
  *repertoireChanged = v.repertoire != oldRepertoire;
  // A missing tag counts as -1, so the first apply to such a font writes the count and reports a
  // change even when the number shown was kept.
  if (*repertoireChanged) {
    TagDictPutLong(font, tag::maxChars, 0, v.repertoire);
    Obj encoding = TagDictGet(font, tag::Encoding);
    // The vector is extended but not shortened: a count of 512 against a vector of 256 calls
    // FontSetRepertoire, while 128 changes just the tag. The vector is fetched here because the
    // encoding step may have replaced it.
    if (!encoding || PsOpLength(encoding) < v.repertoire) FontSetRepertoire(font, v.repertoire);
  }
  // Turning the external file off also clears its stored path, so the path is not there when the
  // switch is turned on again later.
  TagDictPutPSString(font, tag::FontExtarnalAFDKOfeaFile, 0, v.externalFea ? v.feaPath.c_str() : "");
  TagDictPutLong(font, tag::GenerateLayoutFeature, 0, v.externalFea ? 1 : 0);
  TagDictPutLong(font, tag::BuildCreditsAutomaticaly, 0, v.autoCredits);
  // Credits.
  Obj copyright = FontCopyrightDict(font, true);
  FontCopyrightPut(copyright, 0, v.vendorName);
  FontCopyrightPut(copyright, 6, v.vendorUrl);
  FontCopyrightPut(copyright, 4, v.designer);
  FontCopyrightPut(copyright, 5, v.designerUrl);
  FontCopyrightPut(copyright, 2, v.copyright);
  FontCopyrightPut(copyright, 3, v.trademark);
  TagDictPutPSString(font, tag::Vendor, 0, v.vendorId.substr(0, 4).c_str());
  FontPutCreationDate(font, v.creationDate);
  // Major 2 and minor 5 pack into 0x00020005. Holding the minor to 999 matters for reading: a
  // larger low half would be taken for a binary fraction by FontInfoReadFont.
  const uint32_t version = static_cast<uint32_t>(std::clamp(v.versionMajor, 1, 65534)) << 16 |
                           static_cast<uint32_t>(std::clamp(v.versionMinor, 0, 999));
  TagDictPutMReal(font, tag::FontVersion, 0, static_cast<Fixed>(version));
  TagDictPutLong(font, tag::version, 0, static_cast<int32_t>(version >> 16));
  TagDictPutPSString(font, tag::FontVersionRecord, 0, v.versionRecord.c_str());
  TagDictPutPSString(font, tag::Notice, 0, v.description.c_str());
  FontCopyrightPut(copyright, 7, v.licence);
  FontCopyrightPut(copyright, 8, v.licenceUrl);
  TagDictPutLong(font, tag::Embedding, 0, FsTypeFromEmbedding(v.embedding, v.allowSubsetting, v.bitmapOnly));
  // Text that is not valid UTF-8 raises a failure in here, after the other tags have been written;
  // FontInfoApply then puts them back from its snapshot.
  WriteRecommendations(font, v);
}

// Decides whether an apply counts as an edit. A field added to FontInfoValues has to be added here
// too, or changing just that field leaves the document unmarked. The recommendation maps are
// compared with their keys, so an entry present on one side alone is a difference.
bool SameRecord(const FontInfoValues& a, const FontInfoValues& b) {
  return a.family == b.family && a.style == b.style && a.other == b.other && a.groupName == b.groupName &&
         a.fullName == b.fullName && a.psName == b.psName && a.autoStyle == b.autoStyle &&
         a.autoOther == b.autoOther && a.width == b.width && a.weight == b.weight && a.slope == b.slope &&
         a.optical == b.optical && a.linkEntry == b.linkEntry && a.upm == b.upm && a.retain == b.retain &&
         a.autoDims == b.autoDims && a.lineHeight == b.lineHeight && a.ascender == b.ascender &&
         a.descender == b.descender && a.lineGap == b.lineGap && a.safeTop == b.safeTop &&
         a.safeBottom == b.safeBottom && a.caps == b.caps && a.xHeight == b.xHeight && a.italic == b.italic &&
         a.ulPosition == b.ulPosition && a.ulWidth == b.ulWidth && a.repertoire == b.repertoire &&
         a.encodingId == b.encodingId && a.glyphNames == b.glyphNames && a.externalFea == b.externalFea &&
         a.feaPath == b.feaPath && a.vendorName == b.vendorName && a.vendorId == b.vendorId &&
         a.vendorUrl == b.vendorUrl && a.designer == b.designer && a.designerUrl == b.designerUrl &&
         a.creationDate == b.creationDate && a.versionMajor == b.versionMajor && a.versionMinor == b.versionMinor &&
         a.autoCredits == b.autoCredits && a.versionRecord == b.versionRecord && a.copyright == b.copyright &&
         a.trademark == b.trademark && a.description == b.description && a.licence == b.licence &&
         a.licenceUrl == b.licenceUrl && a.embedding == b.embedding && a.allowSubsetting == b.allowSubsetting &&
         a.bitmapOnly == b.bitmapOnly && a.recState == b.recState && a.recNumber == b.recNumber &&
         a.recText == b.recText;
}

}  // namespace

// Writes the edited record, undoes the listed tags if a step throws, then marks the document and
// refreshes the windows. The record read at opening serves just for the comparison. A null font is
// a no-op.
void FontInfoApply(Obj font, const FontInfoValues& values, const FontInfoValues& opened) {
  if (!font) return;
  Obj doc = TagDictGet(font, tag::document);
  // Taken before any step runs, since the steps change the font and may themselves mark the
  // document.
  const bool wasDirty = doc && DocIsDirty(doc);
  TagSnapshot snapshot(font);
  // Must be read before ApplySteps replaces the em; the undo below needs the old UPM to reverse
  // the scaling.
  const int32_t oldUpm = TagDictGetMReal(font, tag::UserEm) > 0 ? FixedRound(TagDictGetMReal(font, tag::UserEm)) : 1000;
  bool scaled = false, metrics = false, encoding = false, repertoire = false;
  {
    const EmPairScope em;  // the steps set the font's pair; the caller's comes back
    try {
      ApplySteps(font, values, &scaled, &metrics, &encoding, &repertoire);
    } catch (...) {
      // Outlines scaled for the new UPM go back with the tags.
      if (scaled) RetainCoordinates(font, std::clamp(values.upm, 100, 8000), oldUpm);
      snapshot.Restore();
      throw;
    }
  }
  // A document that was clean ends up dirty only if the record differs from the opened one. One
  // that was already dirty is left alone, so an apply without changes cannot wipe out the mark of
  // earlier edits.
  if (doc && !wasDirty) DocMakeDirty(doc, !SameRecord(values, opened));
  // Other edits, such as credits or licensing, need no relayout of the font windows. Titles are
  // renewed only for a new encoding.
  if (metrics || encoding || repertoire) {
    ModelServices::FontWinRefreshParams p;
    p.object = font;
    p.updateTitle = encoding;
    p.childTitles = encoding;
    p.relayout = true;
    p.redraw = true;
    GetModelServices().FontWinRefresh(p);
  }
}

}  // namespace kip
