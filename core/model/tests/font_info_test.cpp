// Font dimensions, the font information record, notices and name helpers;
// measured proportions of real fonts against their OS/2 heights (fontTools).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "kip/model/font_info.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/mstring.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;

// The base fixture supplies font_ and doc_. Letter adds box-shaped characters to font_, so that
// each expected ratio can be worked out by hand from a bottom and a top.
class FontInfoTest : public ModelDocumentTest {
 protected:
  // A character of that Unicode value holding one rectangle.
  void Letter(int32_t unicode, double bottom, double top, double width = 10) {
    Obj ch = FontGetChar(font_, unicode, nullptr, 1);
    TagDictPutLong(ch, tag::Unicode, 0, unicode);
    Obj c = NewCubicPath();
    // Runs from the lower left up, right and down; Close_t supplies the fourth side. Coordinates
    // are internal units: with an em of 125, a top of 87.5 stands for 700 in a 1000-unit em.
    Send<sel::Moveto_t>(c, 0, F(bottom));
    Send<sel::Lineto_t>(c, 0, F(top));
    Send<sel::Lineto_t>(c, F(width), F(top));
    Send<sel::Lineto_t>(c, F(width), F(bottom));
    Send<sel::Close_t>(c);
    CompPathAppend(TagDictGet(ch, tag::path), c);
  }
};

TEST_F(FontInfoTest, MeasureFallsBackToDefaults) {
  // No characters, em 0: em 1000 and the default fractions.
  FontDimensions d;
  FontDimsMeasure(font_, &d);
  EXPECT_EQ(d.em, 1000);
  EXPECT_DOUBLE_EQ(d.allRatio, 0.8);
  EXPECT_DOUBLE_EQ(d.allRatioComplement, 1 - 0.8);
  EXPECT_DOUBLE_EQ(d.lowercaseRatio, 0.8);
  EXPECT_DOUBLE_EQ(d.squareRatio, 0.8);
  EXPECT_DOUBLE_EQ(d.capsRatio, 0.8);
  EXPECT_DOUBLE_EQ(d.xRatio, 0.4);
  EXPECT_EQ(d.measured, 1);
  // A second measurement does nothing.
  Letter('B', 0, 70);
  // d.measured is already 1, so the new 'B' is not looked at. Measured afresh, its height of 70
  // internal units would be 560 of 1000 and capsRatio 0.56.
  FontDimsMeasure(font_, &d);
  EXPECT_DOUBLE_EQ(d.capsRatio, 0.8);

  // A negative em with every group measured is 1000 too (it would divide).
  // Boxes whose top equals their bottom keep the default ratios.
  Letter('x', 0, 0);
  Letter('-', 0, 0);
  FontDimensions flat;
  flat.em = -5;
  FontDimsMeasure(font_, &flat);
  EXPECT_EQ(flat.em, 1000);
  EXPECT_EQ(flat.lowercaseCount, 1);
  // Top less bottom is 0 for the flat 'x', and a ratio taken over that height would be 0 / 0, a
  // NaN. The default 0.8 and its complement have to stand instead.
  EXPECT_FALSE(std::isnan(flat.lowercaseRatio));
  EXPECT_DOUBLE_EQ(flat.lowercaseRatio, 0.8);
  EXPECT_DOUBLE_EQ(flat.lowercaseRatioComplement, 1 - 0.8);
}

TEST_F(FontInfoTest, MeasureReadsTheOutlines) {
  // Internal units: em 125 holds UserEm 1000, so k = 8.
  Letter('H', 0, 87.5);
  Letter('B', 0, 87.5);
  // Capitals go by full height, so the part below the baseline counts: (89.5 + 1) * 8 = 724. The x
  // group goes by tops alone, so 'o' gives 63.5 * 8 = 508 and not 516.
  Letter('E', -1, 89.5);  // 90.5 high
  Letter('x', 0, 62.5);
  Letter('o', -1, 63.5);
  Letter('p', -25, 62.5);
  Letter(',', -12, -2);  // below the baseline only: its top counts as 0
  FontDimensions d;
  d.em = 1000;
  FontDimsMeasure(font_, &d);
  EXPECT_EQ(d.allCount, 7);
  EXPECT_EQ(d.capitalsCount, 3);
  EXPECT_DOUBLE_EQ(d.capitals[0], 700);
  EXPECT_DOUBLE_EQ(d.capitals[2], 724);
  EXPECT_DOUBLE_EQ(d.capsRatio, 0.7);  // the upper median of 700, 700, 724
  EXPECT_EQ(d.xCount, 2);
  EXPECT_DOUBLE_EQ(d.xRatio, (500 + 508) / 2.0 / 1000);  // tops: the overshoot below is no part of it
  EXPECT_DOUBLE_EQ(d.allTop, 716);
  // 'p' sets both bottoms, -25 * 8 = -200. The top of 716 is that of 'E', 89.5 * 8.
  EXPECT_DOUBLE_EQ(d.allBottom, -200);
  EXPECT_DOUBLE_EQ(d.lowercaseTop, 508);
  EXPECT_DOUBLE_EQ(d.lowercaseBottom, -200);
  FontDimsCalcCapsHeight(&d);
  FontDimsCalcXHeight(&d);
  EXPECT_DOUBLE_EQ(d.capsHeight, 700);
  EXPECT_DOUBLE_EQ(d.xHeight, 504);

  FontDimensions avg;
  avg.em = 1000;
  avg.averaging = 1;
  FontDimsMeasure(font_, &avg);
  // With averaging set, the lowercase top is the mean over x, o and p, about 502.7, where the
  // default takes the highest, 508.
  EXPECT_DOUBLE_EQ(avg.lowercaseTop, (500 + 508 + 500) / 3.0);
}

TEST_F(FontInfoTest, Derivations) {
  FontDimensions d;
  d.em = 1000;
  // Mode 2 takes fixed fractions of the em, so a record that was never measured is enough: 0.88 of
  // 1000 gives the ascent 880, and the descent of 120 makes up the rest of the em.
  d.mode = 2;
  FontDimsCalcAscent(&d, false);
  FontDimsCalcDescent(&d, false);
  FontDimsCalcLeading(&d);
  FontDimsCalcSafeZoneTop(&d);
  FontDimsCalcSafeZoneBottom(&d);
  FontDimsCalcCapsHeight(&d);
  FontDimsCalcXHeight(&d);
  FontDimsDefaultUnderline(&d);
  EXPECT_EQ(d.ascent, 880);
  EXPECT_EQ(d.descent, -120);
  EXPECT_EQ(d.leading, 500);
  EXPECT_EQ(d.safeTop, 1000);
  EXPECT_EQ(d.safeBottom, -200);
  EXPECT_EQ(d.capsHeight, 800);
  EXPECT_EQ(d.xHeight, 500);
  EXPECT_EQ(d.underlinePosition, -100);
  EXPECT_EQ(d.underlineThickness, 50);
  EXPECT_TRUE(FontDimsEmConsistent(d));

  FontDimensions e;
  e.em = 1000;
  e.descent = -200;
  // With true as the second argument each value is derived from the other so that both fill the
  // em: 1000 - 200 = 800 here, then 750 - 1000 = -250 below.
  FontDimsCalcAscent(&e, true);
  EXPECT_EQ(e.ascent, 800);
  e.ascent = 750;
  FontDimsCalcDescent(&e, true);
  EXPECT_EQ(e.descent, -250);

  // Measured modes: halves round away from zero; the conditional safe zone
  // of the other modes moves only for a line taller than the extremes.
  FontDimensions m;
  m.em = 1000;
  m.lowercaseRatio = 0.7125;
  m.lowercaseRatioComplement = 0.2875;
  m.lineHeightPercent = 120;
  m.squareRatio = 0.75;
  m.squareRatioComplement = 0.25;
  m.allTop = 900;
  m.allBottom = -300;
  // Ascent and descent come first, because the leading is what the line height leaves over their
  // rounded values. 712.5 and -287.5 round to 713 and -288 and together take 1001 units, so the
  // leading is 1200 - 1001 = 199.
  FontDimsCalcAscent(&m, false);
  FontDimsCalcDescent(&m, false);
  FontDimsCalcLeading(&m);
  EXPECT_EQ(m.ascent, 713);  // 712.5
  EXPECT_EQ(m.descent, -288);
  EXPECT_EQ(m.leading, 1200 - 1001);
  // The zone adds squareRatio's share of the leading to the ascent: 713 + 149.25 = 862.25, rounded
  // to 862.
  FontDimsCalcSafeZoneTop(&m);
  EXPECT_EQ(m.safeTop, std::round(713 + 199 * 0.75));
  m.mode = 5;
  // A marker that survives if the call leaves the field alone. The line and the extremes (900 +
  // 300) are both 1200, and equal is not taller.
  m.safeTop = 1;
  FontDimsCalcSafeZoneTop(&m);
  EXPECT_EQ(m.safeTop, 1);  // the line (713 + 288 + 199) is as tall as the extremes
  // The extremes shrink to 900 + 200 = 1100, so the line of 1200 is now taller and the marker
  // gives way to 862.
  m.allBottom = -200;
  FontDimsCalcSafeZoneTop(&m);
  EXPECT_EQ(m.safeTop, std::round(713 + 199 * 0.75));
  m.allTop = 2000;
  m.safeBottom = 7;
  FontDimsCalcSafeZoneBottom(&m);
  EXPECT_EQ(m.safeBottom, 7);
  // Mode 1 has no such condition: the line is still shorter than the extremes of 2200, and the
  // marker 7 is replaced all the same.
  m.mode = 1;
  FontDimsCalcSafeZoneBottom(&m);
  EXPECT_EQ(m.safeBottom, -200);
}

// Automatic notices follow renamed values where they were automatic or
// empty; a notice the font or the user wrote stays as written.
TEST_F(FontInfoTest, RefreshedNoticesKeepWhatWasWritten) {
  FontInfoRec before;
  before.familyName = "Kip Sans";
  before.fullName = "Kip Sans";
  before.manufacturer.text = "Kip Foundry";
  before.version = 1u << 16;
  before.creationDate = 1797206400;  // 2026
  // Writes the automatic texts for the old names. The refresh compares the texts of r with these
  // to tell automatic ones from written ones.
  FontInfoRecFormatNotices(&before);
  FontInfoRec r;
  r.familyName = "Kip Serif";
  r.fullName = "Kip Serif";
  r.manufacturer.text = "Kip Foundry";
  r.version = 1u << 16;
  r.creationDate = 1797206400;
  r.versionText.text = "Version 5.3.0 ";                         // the font's own
  r.copyright.text = before.copyright.text;                      // automatic, unchanged since
  r.trademark.text.clear();                                      // none
  r.description.text = "Kip Sans (c) by its makers, hand-written";  // the user's
  EXPECT_EQ(FontInfoRecRefreshNotices(&r, before), 1);  // the copyright's text stays the same
  EXPECT_EQ(r.versionText.text, "Version 5.3.0 ");
  EXPECT_EQ(r.copyright.text, "Copyright (c) 2026 by Kip Foundry. All rights reserved.");
  EXPECT_EQ(r.trademark.text, "Kip Serif is a trademark of Kip Foundry.");
  EXPECT_EQ(r.description.text, "Kip Sans (c) by its makers, hand-written");
  // Nothing automatic left: nothing changes.
  EXPECT_EQ(FontInfoRecRefreshNotices(&r, FontInfoRec{}), 0);
  EXPECT_EQ(FontInfoRecRefreshNotices(nullptr, before), 0);
}

TEST_F(FontInfoTest, RecordsAndNotices) {
  FontInfoRec r;
  FontInfoRecInit(&r);
  r.familyName = "Kip Sans";
  r.fullName = "Kip Sans Bold";
  r.manufacturer.text = "Kip Foundry";
  // The major number sits in the upper 16 bits and the minor in the lower. The minor is printed
  // with two digits, so 2 and 5 give 2.05.
  r.version = (2u << 16) | 5;
  r.creationDate = 1797206400;  // 2026-12-14 00:00 UTC
  FontInfoRecFormatNotices(&r);
  EXPECT_EQ(r.versionText.text, "Version 2.05 2026");
  EXPECT_EQ(r.copyright.text, "Copyright (c) 2026 by Kip Foundry. All rights reserved.");
  EXPECT_EQ(r.trademark.text, "Kip Sans is a trademark of Kip Foundry.");
  EXPECT_EQ(r.description.text, "Kip Sans Bold is a font by Kip Foundry, designed in 2026.");
  r.designer.text = std::string(3000, 'd');  // texts of any length
  FontInfoRecFormatNotices(&r);
  EXPECT_EQ(r.description.text, "Kip Sans Bold is a font by Kip Foundry, designed by " + r.designer.text + " in 2026.");
  FontInfoRecFormatNotices(nullptr);
  FontInfoRecFree(nullptr);

  FontInfoRec s = r;
  EXPECT_TRUE(FontInfoRecEqual(r, s));
  // The comparison rounds dimensions to whole units first, so 0.4 still equals the 0 in r, while
  // 0.6 rounds to 1 and differs.
  s.dims.ascent = 0.4;  // rounds to 0
  EXPECT_TRUE(FontInfoRecEqual(r, s));
  s.dims.ascent = 0.6;
  EXPECT_FALSE(FontInfoRecEqual(r, s));
  s = r;
  s.further[1].text = "x";
  EXPECT_FALSE(FontInfoRecEqual(r, s));
  // Empties what the record holds but not the record itself, a local that is read again on the
  // next line.
  FontInfoRecFree(&r);
  EXPECT_TRUE(r.description.text.empty());

  EXPECT_EQ(DateGetYear(0), 1970);
  // Dates before 1970 need the division rounded down: -1 is the last second of 1969, and
  // truncation towards zero would put it in 1970. Together with the last second of 2099 below, it
  // rules out a 32-bit time.
  EXPECT_EQ(DateGetYear(-1), 1969);
  EXPECT_EQ(DateGetYear(951782400), 2000);  // 2000-02-29
  EXPECT_EQ(DateGetYear(4102444799), 2099);
}

TEST_F(FontInfoTest, NoticeTrail) {
  EXPECT_FALSE(StrListContains(nullptr, nullptr));
  FontAddNoticeTrail(font_, nullptr, "");
  EXPECT_FALSE(TagDictKnown(font_, tag::NoticeTrail));  // nothing appended: no trail
  Obj list = ObjectRetain(NewOidArray(0));
  OidArrayAppend(list, NewMStringValue("(c) A"));
  OidArrayAppend(list, NewMStringValue("(c) B"));
  FontAddNoticeTrail(font_, list, "(c) A");
  // Takes from the list and the string only what the trail lacks: the first call left A and B,
  // this one adds C, and the next adds nothing, which makes three entries.
  FontAddNoticeTrail(font_, list, "(c) C");
  FontAddNoticeTrail(font_, nullptr, "(c) C");
  Obj trail = TagDictGet(font_, tag::NoticeTrail);
  ASSERT_NE(trail, nullptr);
  ASSERT_EQ(ObjectGetCount(trail), 3);
  EXPECT_EQ(MStrView(OidArrayGet(trail, 0)), "(c) A");
  EXPECT_EQ(MStrView(OidArrayGet(trail, 2)), "(c) C");
  EXPECT_NE(OidArrayGet(trail, 0), OidArrayGet(list, 0));  // copies
  ObjectRelease(list);
}

TEST_F(FontInfoTest, NameHelpers) {
  struct Link {
    const char* weight;
    const char* slope;
    int32_t value;
  };
  // Bold adds 32 and Italic or Oblique adds 1, so Bold with Oblique gives 33. The last row shows
  // that case matters: "bold" adds nothing.
  for (const Link& l : {Link{"Regular", "Plain", 0}, Link{"Regular", "Italic", 1}, Link{"Bold", "Upright", 32},
                        Link{"Bold", "Oblique", 33}, Link{"bold", "Plain", 0}}) {
    EXPECT_EQ(StyleLinkValue(l.weight, l.slope), l.value) << l.weight << " " << l.slope;
  }
  struct Text {
    void (*fn)(std::string*);
    const char* in;
    const char* out;
  };
  // Hyphens go from the ends only. KeepLetters also drops the digit and both UTF-8 bytes of the
  // accented letter. The x after them is no hex digit, so it ends the escape and is kept.
  for (const Text& t : {Text{&TrimHyphens, "-Bold-", "Bold"}, Text{&TrimHyphens, "--", ""},
                        Text{&TrimHyphens, "Semi-Bold", "Semi-Bold"}, Text{&KeepLetters, "Kip Sans 2\xC3\xA9x", "KipSansx"},
                        Text{&RemoveSpaces, " a b ", "ab"}}) {
    std::string s = t.in;
    t.fn(&s);
    EXPECT_EQ(s, t.out) << t.in;
  }
  std::string longText(600, 'a');
  RemoveSpaces(&longText);
  // The result is also cut to 260 characters, even where there is no space to remove.
  EXPECT_EQ(longText.size(), 260u);
  std::string p = "(Bold)";
  EXPECT_TRUE(StripParentheses(&p));
  EXPECT_EQ(p, "Bold");
  for (const char* unchanged : {"(Bold", "Bold)", "(", ""}) {
    std::string u = unchanged;
    EXPECT_FALSE(StripParentheses(&u));
    EXPECT_EQ(u, unchanged);
  }

  EXPECT_TRUE(FontHasNoFile(font_));
  // The file name is set on the document, so the font's answer has to come by way of doc_.
  TagDictPutObj(doc_, tag::file, 0, NewMStringValue("/tmp/x.kip"));
  EXPECT_FALSE(FontHasNoFile(font_));
  Obj copyright = TagDictGet(font_, tag::Copyright);
  LODictPut(copyright, 0, NewMStringValue("zero"));
  LODictPut(copyright, 4, NewMStringValue("four"));
  LODictPut(copyright, 5, NewMStringValue("five"));
  TagDictPutObj(font_, tag::Vendor, 0, NewMStringValue("KIP"));
  FontClearNames(font_);
  for (uint16_t t : {tag::FamilyName, tag::StyleName, tag::Notice, tag::name, tag::Vendor}) {
    EXPECT_FALSE(TagDictKnown(font_, t)) << t;
  }
  EXPECT_FALSE(LODictKnown(copyright, 0));
  EXPECT_FALSE(LODictKnown(copyright, 4));
  EXPECT_TRUE(LODictKnown(copyright, 5));
}

// Cap and x heights measured from real outlines against OS/2.
struct HeightCase {
  const char* file;
};
class FontDimsFontTest : public ModelTest, public ::testing::WithParamInterface<HeightCase> {};

TEST_P(FontDimsFontTest, HeightsAgreeWithOS2) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam().file);
  std::string text, error;
  ASSERT_TRUE(RunModelScript("os2_heights.py", path + " 0", &text, &error)) << error;
  std::istringstream in(text);
  double upem = 0, cap = 0, xh = 0;
  in >> upem >> cap >> xh;
  ASSERT_GT(upem, 0);
  ASSERT_TRUE(NeedEncodings(&error)) << error;
  Obj doc = LoadFontDocument(path, 0, kMaxFontGlyphs, &error, true);
  ASSERT_NE(doc, nullptr) << error;
  Obj font = TagDictGet(doc, tag::font);
  FontDimensions d;
  // Taking the em from UserEm puts the measured heights in the font's own units, the ones OS/2
  // uses.
  d.em = FixedToDouble(TagDictGetMReal(font, tag::UserEm));
  EXPECT_DOUBLE_EQ(d.em, upem);
  FontDimsMeasure(font, &d);
  FontDimsCalcCapsHeight(&d);
  FontDimsCalcXHeight(&d);
  std::printf("%s: cap height %.1f (OS/2 %.0f), x height %.1f (OS/2 %.0f), em %.0f\n", GetParam().file,
              d.capsHeight, cap, d.xHeight, xh, upem);
  // The tolerance is 2 % of the em, 20 units in 1000, because the measured height is worked out
  // from several outlines while OS/2 holds a single stored number.
  EXPECT_LE(std::fabs(d.capsHeight - cap), 0.02 * upem);
  EXPECT_LE(std::fabs(d.xHeight - xh), 0.02 * upem);
  // Mode 2 ignores the outlines.
  FontDimensions typo;
  typo.em = upem;
  typo.mode = 2;
  FontDimsMeasure(font, &typo);
  FontDimsCalcCapsHeight(&typo);
  FontDimsCalcAscent(&typo, false);
  // The caps height stays unrounded while the ascent is rounded: for an em of 2048 they are 1638.4
  // and 1802, the latter from 1802.24.
  EXPECT_DOUBLE_EQ(typo.capsHeight, upem * 0.8);
  EXPECT_DOUBLE_EQ(typo.ascent, std::round(upem * 0.88));
  ObjectRelease(doc);
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontDimsFontTest,
                         ::testing::Values(HeightCase{"DejaVuSans.ttf"}, HeightCase{"LiberationSans-Regular.ttf"},
                                           HeightCase{"NimbusSans-Regular.otf"}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           // gtest allows only letters, digits and underscores here, so the name
                           // is cut at the first hyphen or dot: LiberationSans-Regular.ttf becomes
                           // LiberationSans. Two files with the same start would clash.
                           return name.substr(0, name.find_first_of("-."));
                         });

}  // namespace
}  // namespace kip::testing
