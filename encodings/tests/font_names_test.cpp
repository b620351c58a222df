// Font names: the naming tables' look-ups, the composed names with their
// limits, the automatic font information of new and imported fonts, and file
// names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/encodings/font_names.h"
#include "kip/model/model.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// Checks how a font's names and related fields are derived from four naming tables for weight,
// width, slope and optical size. Look-ups turn a name or number into a row index, the Build
// functions join rows into names within length limits, and FontInfoNormalize applies both to a
// font's dictionary. The tables come through the list reader, which is set once for the suite, so
// a test that replaces it must put it back. User name and clock are injected for each test, which
// keeps the credits predictable. File names are tested last, partly in a real folder.
class FontNamesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Suite set-up is static and runs before any fixture object exists, so it cannot rely on
    // frame_ and needs a frame of its own.
    FailFrame frame;
    InstallModelClasses();
    InitShippedEncodings();
  }
  void SetUp() override {
    FontNamingServices services;
    services.userName = [] { return std::string("Ada Tester"); };
    services.now = [] { return int64_t{1767225600}; };  // 2026-01-01
    SetFontNamingServices(services);
  }
  void TearDown() override { SetFontNamingServices({}); }

  // A failed look-up gives -1, which must not reach Row. It becomes "-", so a miss shows up as a
  // failed comparison with a readable value.
  static std::string WeightName(int32_t i) { return i < 0 ? "-" : WeightTable()->Row(i)->name; }
  static std::string WidthName(int32_t i) { return i < 0 ? "-" : WidthTable()->Row(i)->name; }
  static std::string SlopeName(int32_t i) { return i < 0 ? "-" : SlopeTable()->Row(i)->name; }
  static std::string OpticalName(int32_t i) { return i < 0 ? "-" : OpticalTable()->Row(i)->name; }

  // Tells a missing entry from an empty one: a null result reads "<absent>", an empty string stays
  // "".
  static std::string Str(Obj font, uint16_t tag) {
    const char* t = TagDictGetCStr(font, tag);
    return t ? t : "<absent>";
  }

  FailFrame frame_;
};

TEST_F(FontNamesTest, TableLookUps) {
  ASSERT_TRUE(NamingTablesReady(nullptr));
  EXPECT_EQ(WeightTable()->rows.size(), 45u);
  EXPECT_EQ(WidthTable()->rows.size(), 54u);
  EXPECT_EQ(SlopeTable()->rows.size(), 11u);
  EXPECT_EQ(OpticalTable()->rows.size(), 28u);
  EXPECT_EQ(WeightName(WeightTable()->defaultIndex), "Regular");
  EXPECT_EQ(WidthName(WidthTable()->defaultIndex), "Normal");
  EXPECT_EQ(SlopeName(SlopeTable()->defaultIndex), "Plain");
  EXPECT_EQ(OpticalName(OpticalTable()->defaultIndex), "All");

  EXPECT_EQ(WeightName(WeightFindByClass(400)), "Regular");
  EXPECT_EQ(WeightName(WeightFindByClass(600)), "SemiBold");
  // The class must match exactly; 350 is not moved to a neighbouring row such as 400.
  EXPECT_EQ(WeightFindByClass(350), -1);
  EXPECT_EQ(WeightFindByClass(-5), -1);
  EXPECT_EQ(WeightName(WeightFindByValue2(265)), "ExtraLight");
  // The second argument picks between monospaced and proportional rows, so the same class gives
  // different names: -1 is "Monospaced" or "UltraCondensed".
  EXPECT_EQ(WidthName(WidthFindByClass(-1, true)), "Monospaced");
  EXPECT_EQ(WidthName(WidthFindByClass(-1, false)), "UltraCondensed");
  EXPECT_EQ(WidthName(WidthFindByClass(9, false)), "UltraExpanded");
  EXPECT_EQ(WidthName(WidthFindByClass(3, true)), "Mono Cond");
  EXPECT_EQ(WidthName(WidthFindByStyleBit(6, false)), "Expanded");
  EXPECT_EQ(SlopeName(SlopeFindByName("Obl")), "Oblique");
  // Names are compared with their case: "Obl" finds Oblique, "oblique" finds nothing.
  EXPECT_EQ(SlopeFindByName("oblique"), -1);
  EXPECT_EQ(SlopeName(SlopeFindBySelectionBit(0)), "Italic");
  EXPECT_EQ(SlopeName(SlopeFindByItalicFlag(1)), "Italic");
  EXPECT_EQ(OpticalName(OpticalFindBySize(12)), "All");
  EXPECT_EQ(OpticalName(OpticalFindByName("(All)")), "All");
  EXPECT_EQ(OpticalName(OpticalFindByName("Capt")), "Caption");
  EXPECT_EQ(OpticalFindByName("(Caption)"), -1) << "the parentheses come off at the first row only";
  EXPECT_EQ(WidthClassByName("Cond"), 3);
  EXPECT_EQ(WidthClassByName("Nothing"), -1);
  EXPECT_EQ(WeightFindByName("%-%"), -1) << "separators never match";

  Obj popup = ObjectRetain(WeightPopupText());
  // The text is copied into a std::string before the popup is released, since the view refers to
  // the object's own characters.
  const std::string text(MStrView(popup));
  ObjectRelease(popup);
  EXPECT_EQ(text.rfind("Thin\nUltra Thin\nUltraThin\n%-%\n", 0), 0u);
  // The default weight stands in parentheses in the popup.
  EXPECT_NE(text.find("\n(Regular)\nNormal\n"), std::string::npos);
  // The text ends with an empty line, not just with the last name's line break.
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  Obj optical = ObjectRetain(OpticalPopupText());
  EXPECT_EQ(std::string(MStrView(optical)).rfind("(All)\nSizeXS\n", 0), 0u);
  ObjectRelease(optical);
}

TEST_F(FontNamesTest, ComposedNames) {
  ASSERT_TRUE(NamingTablesReady(nullptr));
  const int32_t bold = WeightFindByName("Bold"), cond = WidthFindByName("Condensed"),
                italic = SlopeFindByName("Italic");
  const int32_t regular = WeightTable()->defaultIndex, normal = WidthTable()->defaultIndex,
                plain = SlopeTable()->defaultIndex;
  // The arguments are width, weight, slope and other, but the text puts weight first: "Bold
  // Condensed Italic Caption".
  EXPECT_EQ(BuildStyleName(cond, bold, italic, "Caption"), "Bold Condensed Italic Caption");
  EXPECT_EQ(BuildFullName(cond, bold, italic, "Caption", "Sample"), "Sample Bold Condensed Italic Caption");
  // The PostScript name uses shorter forms of width and optical size and has no spaces: Condensed
  // becomes Cond and Caption becomes Capt.
  EXPECT_EQ(BuildPostScriptName(cond, bold, italic, "Caption", "Sample"), "Sample-BoldCondItalicCapt");
  // Weight is left out of the menu name, and BuildMenuName takes no slope; the style link below
  // carries bold and italic instead.
  EXPECT_EQ(BuildMenuName(cond, bold, "Caption", "Sample"), "Sample Cond Capt");
  // 33 is 32 + 1: bit 0 for italic, as in SlopeFindBySelectionBit(0), and bit 5 for bold.
  EXPECT_EQ(StylingLinkFromRows(bold, italic), 33);

  // All neutral.
  for (const char* other : {"", "All", "(All)"}) {
    // Empty, "All" and "(All)" all mean no optical size. With every part neutral, the style falls
    // back to the weight's name, so it does not come out empty.
    SCOPED_TRACE(other);
    EXPECT_EQ(BuildStyleName(normal, regular, plain, other), "Regular");
    EXPECT_EQ(BuildPostScriptName(normal, regular, plain, other, "Sample"), "Sample-Regular");
    EXPECT_EQ(BuildMenuName(normal, regular, other, "Sample"), "Sample");
    EXPECT_EQ(StylingLinkFromRows(regular, plain), 0);
  }
  EXPECT_EQ(ComposeStyleText(normal, regular, plain, "", 2, true), "Reg");
  // Raising the fifth argument from 2 to 3 goes from the short form "Reg" to leaving the neutral
  // weight out altogether.
  EXPECT_EQ(ComposeStyleText(normal, regular, plain, "", 3, true), "");

  // An other text that is no optical row stands as it is.
  EXPECT_EQ(BuildStyleName(normal, regular, plain, "Opticals 12pt"), "Opticals 12pt");
  // Spaces and digits are dropped from the PostScript name, so "Opticals 12pt" becomes
  // "Opticalspt".
  EXPECT_EQ(BuildPostScriptName(normal, regular, plain, "Opticals 12pt", "Sample"), "Sample-Opticalspt");

  // A 40-letter family.
  const std::string family40(40, 'F');
  const int32_t extraLight = WeightFindByName("ExtraLight");
  EXPECT_EQ(BuildFullName(normal, extraLight, plain, "", family40), family40 + " ExtraLight");
  // The style shrinks to "-XLt" and the family gives up the rest: 25 letters and 4 characters make
  // 29. The full name above keeps all 40 letters and the long style name.
  EXPECT_EQ(BuildPostScriptName(normal, extraLight, plain, "", family40), std::string(25, 'F') + "-XLt");
  EXPECT_EQ(BuildPostScriptName(normal, regular, plain, "", "2nd Edition"), "ndEdition-Regular");

  // Limits never split a character: a family of three-byte letters is cut
  // at a whole letter.
  std::string euros;
  for (int i = 0; i < 30; ++i) euros += "\xE2\x82\xAC";
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "\xE2\x82\xAC";
  // 17 letters of 3 bytes are 51, and the shortened style adds 11, which makes 62 bytes. An 18th
  // letter would make 65.
  EXPECT_EQ(BuildFullName(cond, bold, italic, "Caption", euros), seventeen + " Bd Cn It S");
  // Four bytes hold one whole letter and the first byte of the next, which is dropped.
  EXPECT_EQ(CutUtf8(euros, 4), "\xE2\x82\xAC");
  EXPECT_EQ(CutUtf8("abc", -3), "");
}

// A version the readers store as a long (the font revision's 16.16 bits)
// keeps its value: read as a number it would be scaled by 65536.
TEST_F(FontNamesTest, VersionStoredAsALong) {
  // The font is reached through the document and is not retained on its own, so it is used just
  // while this reference is held.
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  TagDictPutPSString(font, tag::FamilyName, 0, "Sample");
  TagDictPutLong(font, tag::FontVersion, 0, 0x00025EB8);  // 2.37
  FontInfoNormalize(font, false);
  EXPECT_EQ(TagDictGetLong(font, tag::version), 2);
  // Reads the stored bits without conversion, to show that they are unchanged, while the version
  // field gets the whole part, 2.
  EXPECT_EQ(static_cast<uint32_t>(Send<sel::TagDictGetNOID_t>(font, tag::FontVersion)), 0x00025EB8u);
  ObjectRelease(doc);
}

TEST_F(FontNamesTest, NewFontInformation) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  // The family name is the one name the test supplies; the style, full, PostScript and group names
  // checked below are derived from it and the neutral rows.
  TagDictPutPSString(font, tag::FamilyName, 0, "Untitled");
  FontInfoNormalize(font, true);
  EXPECT_EQ(Str(font, tag::StyleName), "Regular");
  EXPECT_EQ(Str(font, tag::name), "Untitled Regular");
  EXPECT_EQ(Str(font, tag::PostScriptFontName), "Untitled-Regular");
  EXPECT_EQ(Str(font, tag::StylingGroupName), "Untitled");
  EXPECT_EQ(TagDictGetLong(font, tag::StylingLinkValue), 0);
  EXPECT_EQ(TagDictGetMReal(font, tag::LineHeight), FixedFromInt(120));
  EXPECT_EQ(TagDictGetMReal(font, tag::FontVersion), FixedFromInt(1));
  EXPECT_EQ(Str(font, tag::Vendor), "BRVN");
  Obj copyright = TagDictGet(font, tag::Copyright);
  ASSERT_TRUE(copyright);
  EXPECT_EQ(std::string(MStrView(LODictGet(copyright, 4))), "Ada Tester");
  EXPECT_NE(std::string(MStrView(LODictGet(copyright, 2))).find("2026"), std::string::npos);
  for (uint16_t t : {tag::AutocalculateFontDimensions, tag::BuildTypographicStyleNameAutomaticaly,
                     tag::BuildCreditsAutomaticaly})
    EXPECT_EQ(TagDictGetLong(font, t), 1) << t;
  ObjectRelease(doc);
}

TEST_F(FontNamesTest, ImportedFontInformation) {
  // One imported font: arrange puts in the fields it arrives with, check looks at what
  // FontInfoNormalize made of them.
  struct Case {
    const char* what;
    std::function<void(Obj)> arrange;
    std::function<void(Obj)> check;
  };
  const std::vector<Case> cases = {
      {"numbers give the rows",
       [](Obj f) {
         TagDictPutMReal(f, tag::Weight, 0, FixedFromInt(700));
         TagDictPutMReal(f, tag::OS2_usWidthClass, 0, FixedFromInt(5));
         TagDictPutMReal(f, tag::ItalicAngle, 0, FixedFromInt(-12));
         TagDictPutLong(f, tag::BuildOtherNamesAutomaticaly, 0, 1);
         TagDictPutPSString(f, tag::FamilyName, 0, "Sample");
       },
       [](Obj f) {
         EXPECT_EQ(Str(f, tag::NameWeight), "Bold");
         EXPECT_EQ(Str(f, tag::NameWidth), "Normal");
         EXPECT_EQ(Str(f, tag::NameSlope), "Italic");
         EXPECT_EQ(Str(f, tag::StylingGroupName), "Sample");
         EXPECT_EQ(TagDictGetLong(f, tag::StylingLinkValue), 33);
         EXPECT_EQ(Str(f, tag::PostScriptFontName), "Sample-BoldItalic");
       }},
      {"a width abbreviation is written back in full",
       [](Obj f) { TagDictPutPSString(f, tag::NameWidth, 0, "Cond"); },
       [](Obj f) { EXPECT_EQ(Str(f, tag::NameWidth), "Condensed"); }},
      {"bit 0x200 of the style link is oblique",
       [](Obj f) { TagDictPutLong(f, tag::StylingLinkValue, 0, 0x200); },
       [](Obj f) { EXPECT_EQ(Str(f, tag::NameSlope), "Oblique"); }},
      {"an italic angle is rounded to whole degrees",
       [](Obj f) {
         // Automatic dimensions are turned off, yet the angle is still rounded. -11.6 goes to the
         // nearest degree, -12; cutting off the fraction would give -11.
         TagDictPutLong(f, tag::AutocalculateFontDimensions, 0, 0);
         TagDictPutMReal(f, tag::ItalicAngle, 0, DoubleToFixed(-11.6));
       },
       [](Obj f) { EXPECT_EQ(TagDictGetMReal(f, tag::ItalicAngle), FixedFromInt(-12)); }},
      {"a user em of 0 divides nothing by 0",
       [](Obj f) {
         TagDictPutMReal(f, tag::UserEm, 0, 0);
         TagDictRemove(f, tag::LineHeight);
       },
       [](Obj f) { EXPECT_GT(TagDictGetMReal(f, tag::LineHeight), 0); }},
      {"names are cut at whole characters",
       [](Obj f) {
         std::string family;
         // 20 letters of 2 bytes are 40 bytes; the cut leaves 30, which is 15 whole letters.
         for (int i = 0; i < 20; ++i) family += "\xC3\xA9";
         TagDictPutPSString(f, tag::FamilyName, 0, family.c_str());
       },
       [](Obj f) { EXPECT_EQ(Str(f, tag::FamilyName).size(), 30u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    Obj font = TagDictGet(doc, tag::font);
    // A new document may already have these fields. They are removed so that the checks see values
    // that came from arrange or were derived by the call.
    for (uint16_t t : {tag::FamilyName, tag::StyleName, tag::name, tag::PostScriptFontName, tag::NameWidth,
                       tag::NameWeight, tag::NameSlope, tag::LineHeight})
      TagDictRemove(font, t);
    c.arrange(font);
    // The em scale is global. FontInfoNormalize must leave it as it was, also for the case with a
    // user em of 0, or later conversions would use the wrong scale.
    const EmScalePair before = EmScaleGetPair();
    FontInfoNormalize(font, false);
    EXPECT_EQ(EmScaleGetPair().em, before.em);
    EXPECT_EQ(EmScaleGetPair().userEm, before.userEm);
    c.check(font);
    ObjectRelease(doc);
  }
}

TEST_F(FontNamesTest, FromADocumentFileTheFullNameGivesTheFamily) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  // The file entry marks the font as one read from a document file. With no family name present,
  // the whole full name then becomes the family and is not split into family and style.
  TagDictPutObj(doc, tag::file, kTagTransient, NewMStringValue("/tmp/x.kip"));
  TagDictRemove(font, tag::FamilyName);
  TagDictPutPSString(font, tag::name, 0, "Kept Name");
  FontInfoNormalize(font, false);
  EXPECT_EQ(Str(font, tag::FamilyName), "Kept Name");
  ObjectRelease(doc);
}

TEST_F(FontNamesTest, MissingTablesChangeNothing) {
  // Tables that are already loaded have to be dropped first, or the empty reader set next would
  // not be asked.
  ResetNamingTables();
  SetResListReader([](const std::string&, int32_t) { return std::string(); });
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  TagDictRemove(font, tag::StyleName);
  FontInfoNormalize(font, true);
  EXPECT_FALSE(FontInfoApplyAuto(font));
  EXPECT_EQ(Str(font, tag::StyleName), "<absent>");
  EXPECT_FALSE(NamingTablesReady(nullptr));
  ObjectRelease(doc);
  // Suite set-up runs once, so the working reader has to be put back here for the tests that
  // follow.
  SetResListReader(FolderListReader(ShippedEncodingDataDir() + "/lists"));
  // The tables load again without another reset, so the failed attempt was not remembered.
  EXPECT_TRUE(NamingTablesReady(nullptr));
}

TEST_F(FontNamesTest, FileNames) {
  struct Case {
    std::string base;
    int32_t scheme, format;
    std::string expected;
  };
  const std::string thirty = "AbcdefghijKlmnopqrstUvwxyzabcd";
  ASSERT_EQ(thirty.size(), 30u);
  // Scheme 1 abbreviates to five letters of the first word and three of each later one:
  // "Sample-BoldOblique" gives Sampl, Bol, Obl, and a leading "ITC" is left out. Scheme 3 adds the
  // format's suffix and abbreviates when the result is too long: 30 letters and ".otf" are 34
  // characters, while LiberationSans-BoldItalic.otf has 29 and stays whole. Scheme 0 cuts instead,
  // keeping 27 letters and 4 for the suffix, 31 in all.
  const std::vector<Case> cases = {
      {"Sample-BoldOblique", 1, 0, "SamplBolObl"},
      {"Sample-BoldOblique", 3, 0, "Sample-BoldOblique.pfb"},
      {"Sample-BoldOblique", 6, 0, "Sample-BoldOblique.pfb"},
      {"LiberationSans-BoldItalic", 3, 26, "LiberationSans-BoldItalic.otf"},
      {"LiberationSans-BoldItalic", 1, 0, "LiberSanBolIta"},
      {thirty, 3, 26, "AbcdeKlmUvw.otf"},
      {thirty, 0, 26, thirty.substr(0, 27) + ".otf"},
      {"Sample", 3, 6, "Sample"},
      {"Sample", 3, 8, "Sample.kip"},
      {"ITC-Garamond-Book", 1, 0, "GaramBoo"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeFontFileName(c.base, c.scheme, c.format), c.expected) << c.base;
  EXPECT_EQ(MacFileNameAbbrev("Sample-Roman"), "SamplRom");
  EXPECT_EQ(MacFileNameAbbrev(""), "");
  // A suffix longer than the limit leaves no room, never a negative one.
  const std::string longSuffix = "." + std::string(30, 'x');
  EXPECT_EQ(AppendFileSuffix("Sample", longSuffix, true), longSuffix);
  // The extension is compared without regard to case.
  EXPECT_TRUE(FileNameMatchesFormat(3, "sfnt", "a.TTF"));
  EXPECT_FALSE(FileNameMatchesFormat(3, "sfnt", "a.otf"));
  // Here the file type is enough; the name has no extension at all.
  EXPECT_TRUE(FileNameMatchesFormat(5, "EPSF", "picture"));

  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  TagDictRemove(font, tag::PostScriptFontName);
  TagDictPutPSString(font, tag::FamilyName, 0, "Sans");
  TagDictPutPSString(font, tag::NameWeight, 0, "Bold");
  // Without a PostScript name the base name is composed from family and weight. Once one is
  // present, it is used as given.
  EXPECT_EQ(FontGetBaseFileName(font), "Sans-Bold");
  TagDictPutPSString(font, tag::PostScriptFontName, 0, "Given-Name");
  EXPECT_EQ(FontGetBaseFileName(font), "Given-Name");
  ObjectRelease(doc);

  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/kipnamesXXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  EXPECT_EQ(MakeUniqueFileName("Sample.otf", dir), "Sample.otf");
  std::ofstream(dir + "/Sample.otf") << "x";
  std::ofstream(dir + "/Sample 2.otf") << "x";
  // Numbering starts at 2 and goes on to the first free name; "Sample 2.otf" exists, so 3 is next.
  EXPECT_EQ(MakeUniqueFileName("Sample.otf", dir), "Sample 3.otf");
  const std::string long27 = std::string(27, 'L') + ".otf";
  std::ofstream(dir + "/" + long27) << "x";
  // The taken name already has 27 + 4 = 31 characters. The number goes before the extension, and
  // two letters give way to " 2", so the result is 31 long again.
  EXPECT_EQ(MakeUniqueFileName(long27, dir), std::string(25, 'L') + " 2.otf");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kip
