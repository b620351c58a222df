// Re-encoding with everything tied to character numbers, encoding sizes and
// lengths, and bitmap strikes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <vector>
#include <string>

#include "kip/model/encoding.h"
#include "kip/model/paths.h"
#include "kip/model/reencode.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;
int32_t PairKey(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<uint32_t>(a) << 16) | static_cast<uint32_t>(b)); }

std::string NameAt(Obj vector, int32_t code) {
  Obj n = vector && code <= PsOpLast(vector) ? PsOpGet(vector, code) : nullptr;
  return n ? std::string(MStrView(n)) : std::string();
}

class ReencodeTest : public ModelDocumentTest {
 protected:
  void SetUp() override {
    ModelDocumentTest::SetUp();
    std::string error;
    if (!NeedEncodings(&error)) GTEST_SKIP() << error;
    TagDictPutObj(font_, tag::Encoding, 0, EncodingCopy(kTestWindowsId));
    TagDictPutObj(font_, tag::OriginalEncoding, 0, EncodingCopy(kTestWindowsId));
  }
  // A character at a number with a square whose left edge is the number,
  // so that each outline tells which character it came from.
  Obj Char(int32_t n, int32_t unicode = -1) {
    Obj ch = FontGetChar(font_, n, nullptr, 1);
    if (unicode >= 0) TagDictPutLong(ch, tag::Unicode, 0, unicode);
    CompPathAppend(TagDictGet(ch, tag::path), Square(n));
    return ch;
  }
  static Obj Square(int32_t n) {
    Obj c = NewCubicPath();
    Send<sel::Moveto_t>(c, F(n), 0);
    Send<sel::Lineto_t>(c, F(n), F(1));
    Send<sel::Lineto_t>(c, F(n + 1), F(1));
    Send<sel::Close_t>(c);
    return c;
  }
  // The left edge of a character's own box: the number it was made at.
  static int32_t Origin(Obj ch) {
    FixRect box;
    PathBBoxCalc(TagDictGet(ch, tag::path), &box);
    return FixedRound(box.left);
  }
  Obj At(int32_t n) { return FontGetChar(font_, n, nullptr, 0); }
};

TEST_F(ReencodeTest, RenumbersCharactersAndWhatRefersToThem) {
  Obj vector = TagDictGet(font_, tag::Encoding);
  const std::string brokenbar = NameAt(vector, 166);
  ASSERT_EQ(NameAt(vector, 196), "Adieresis");
  ASSERT_EQ(brokenbar, "brokenbar");
  Char(65, 'A');
  Char(196, 0xC4);
  Char(128, 0x20AC);  // Euro
  Char(166);          // by its glyph name; Mac Roman has no brokenbar
  Char(300);          // the encoding grows to name it
  Char(301);
  PsOpPut(vector, 301, nullptr);  // a code without a name
  // Two codes naming "A": both characters map to 65.
  PsOpPut(vector, 200, PsOpGet(vector, 65));
  Char(200);
  Obj composite = Char(30);
  CompPathAppend(TagDictGet(composite, tag::path), NewCharCompPath(font_, MatrixFixedIdentity(), 200));
  CompPathAppend(TagDictGet(composite, tag::path), NewCharCompPath(font_, MatrixFixedIdentity(), 196));
  Obj kern = TagDictGet(font_, tag::kernPairs);
  LLDictPut(kern, PairKey(65, 196), F(-40));
  LLDictPut(kern, PairKey(200, 166), F(12));
  LLDictPut(kern, PairKey(65, 5000), F(7));  // a character the map lacks: dropped, counted
  // A strike with the colliding character and one the outline font lacks.
  Obj strike = KipDocGetBMFont(doc_, tag::bitmapFonts, 12, true, 2);
  ASSERT_NE(strike, nullptr);
  for (int32_t n : {196, 200}) FontGetChar(strike, n, nullptr, 1);
  // (held, so that trimming the document after the change keeps it)
  HeldRef strikeOnly(FontGetChar(strike, 4000, nullptr, 1));
  Obj background = TagDictGet(doc_, tag::background);
  BGGetChar(background, 200, font_);
  // A metrics equivalence based on 196 with member 200.
  Obj item = Send<sel::NewMetricEqu_t>(kClass_MEItem, 196, 0x1101, F(3));
  ArrayEnsureIndex(item, 0);
  SetField<uint32_t>(ArrayElementAt(item, 0), 0, 200);
  MListInsLast(TagDictGet(doc_, tag::MetEqu), item);
  FontUnicodeDict(font_);

  const ReencodeResult r = FontChangeEncoding(font_, kTestMacRomanId);
  ASSERT_TRUE(r.changed);
  EXPECT_EQ(r.pairsSkipped, 1);
  vector = TagDictGet(font_, tag::Encoding);
  const int32_t macLast = PsOpLast(EncodingGet(kTestMacRomanId));
  EXPECT_EQ(Origin(At(65)), 65);
  EXPECT_EQ(Origin(At(128)), 196);  // Adieresis
  EXPECT_EQ(Origin(At(219)), 128);  // Euro
  EXPECT_EQ(TagDictGetLong(At(128), tag::charNum), 128);
  // Past the last code: brokenbar keeps its name; the second "A", after it;
  // the character beyond the old encoding gets an "eec" name.
  std::map<int32_t, int32_t> moved;
  for (int32_t n = macLast + 1; n <= macLast + 4; ++n) {
    ASSERT_NE(At(n), nullptr) << n;
    moved[Origin(At(n))] = n;
  }
  ASSERT_EQ(moved.size(), 4u);
  EXPECT_EQ(NameAt(vector, moved[166]), "brokenbar");
  EXPECT_EQ(NameAt(vector, moved[200]), "A");
  EXPECT_EQ(NameAt(vector, moved[300]), "_300");
  EXPECT_EQ(NameAt(vector, moved[301]), "eec" + std::to_string(moved[301]));
  EXPECT_EQ(PsOpLast(vector), macLast + 4);
  EXPECT_EQ(TagDictGetLong(font_, tag::maxChars), macLast + 5);
  EXPECT_FALSE(TagDictKnown(font_, tag::UnicodeToCharNumDict));

  // Components, pairs, strike, background and equivalences follow their
  // own character, the moved one included.
  Obj list = Send<sel::GetPathList_t>(TagDictGet(At(30), tag::path));
  EXPECT_EQ(Send<sel::GetCharNum_t>(MListAt(list, 1)), moved[200]);
  EXPECT_EQ(Send<sel::GetCharNum_t>(MListAt(list, 2)), 128);
  kern = TagDictGet(font_, tag::kernPairs);
  EXPECT_EQ(Send<sel::DictGetCount_t>(kern), 2);
  EXPECT_EQ(LLDictGet(kern, PairKey(65, 128)), F(-40));
  EXPECT_EQ(LLDictGet(kern, PairKey(moved[200], moved[166])), F(12));
  Obj strikeChars = TagDictGet(strike, tag::chars);
  EXPECT_EQ(Send<sel::DictGetCount_t>(strikeChars), 3);  // none overwritten
  EXPECT_TRUE(LODictKnown(strikeChars, 128));
  EXPECT_TRUE(LODictKnown(strikeChars, moved[200]));
  EXPECT_TRUE(LODictKnown(TagDictGet(doc_, tag::background), moved[200]));
  Obj newItem = MListAt(TagDictGet(doc_, tag::MetEqu), 0);
  ASSERT_NE(newItem, nullptr);
  EXPECT_EQ(GetField<int32_t>(newItem->data, 14), 128);
  EXPECT_EQ(GetField<int32_t>(newItem->data, 18), 0x1101);
  EXPECT_EQ(ArrayGetCount(newItem), 1);
  EXPECT_EQ(GetField<uint32_t>(ArrayElementAt(newItem, 0), 0), static_cast<uint32_t>(moved[200]));

  // To the encoding it already has: nothing changes.
  FontUnicodeDict(font_);
  EXPECT_FALSE(FontChangeEncoding(font_, kTestMacRomanId).changed || !TagDictKnown(font_, tag::UnicodeToCharNumDict));
}

// A strike has no encoding: characters that meet under one code each get a
// code of their own past every mapped one, and none replaces another.
TEST_F(ReencodeTest, StrikeCharactersNeverReplaceEachOther) {
  Obj vector = TagDictGet(font_, tag::Encoding);
  PsOpPut(vector, 200, PsOpGet(vector, 65));
  PsOpPut(vector, 201, PsOpGet(vector, 65));
  Char(65, 'A');
  Obj strike = KipDocGetBMFont(doc_, tag::bitmapFonts, 10, true, 2);
  std::vector<Obj> held;
  for (int32_t n : {65, 200, 201}) held.push_back(ObjectRetain(FontGetChar(strike, n, nullptr, 1)));
  FontChangeEncoding(font_, kTestMacRomanId);
  Obj chars = TagDictGet(strike, tag::chars);
  EXPECT_EQ(Send<sel::DictGetCount_t>(chars), 3);
  EXPECT_EQ(LODictGet(chars, 65), held[0]);
  const int32_t last = PsOpLast(TagDictGet(font_, tag::Encoding));
  for (size_t i = 1; i < held.size(); ++i) EXPECT_GT(TagDictGetLong(held[i], tag::charNum), last);
  EXPECT_NE(TagDictGetLong(held[1], tag::charNum), TagDictGetLong(held[2], tag::charNum));
  for (Obj h : held) ObjectRelease(h);
}

// A reference to a number the map lacks keeps that number: a composite
// that moves onto it then names itself, and the re-encoding refuses the
// cycle (11202) as the reference check does.
TEST_F(ReencodeTest, AReferenceLeftOnItsCompositesNewNumberIsACycle) {
  ASSERT_EQ(NameAt(TagDictGet(font_, tag::Encoding), 166), "brokenbar");  // no character; Mac Roman lacks it
  ASSERT_EQ(NameAt(TagDictGet(font_, tag::Encoding), 182), "paragraph");
  ASSERT_EQ(NameAt(EncodingGet(kTestMacRomanId), 166), "paragraph");
  Char(65, 'A');
  Obj quiet = Char(196, 0xC4);  // a composite whose reference follows its part
  CompPathAppend(TagDictGet(quiet, tag::path), NewCharCompPath(font_, MatrixFixedIdentity(), 65));
  Obj composite = Char(182, 0xB6);
  CompPathAppend(TagDictGet(composite, tag::path), NewCharCompPath(font_, MatrixFixedIdentity(), 166));
  EXPECT_EQ(CatchFailure([&] { FontChangeEncoding(font_, kTestMacRomanId); }).code, kFailSelfReference);
}

TEST_F(ReencodeTest, RoundTripKeepsNamesOutlinesAndPairs) {
  // Every named code of Windows-1252 that Mac Roman also names.
  Obj vector = TagDictGet(font_, tag::Encoding);
  std::map<int32_t, std::string> names;
  for (int32_t code = 32; code < 256; ++code) {
    const std::string name = NameAt(vector, code);
    if (name.empty() || name == ".notdef") continue;
    Char(code);
    names[code] = name;
  }
  Obj kern = TagDictGet(font_, tag::kernPairs);
  LLDictPut(kern, PairKey('A', 'V'), F(-70));
  LLDictPut(kern, PairKey(0xC4, 0xE9), F(5));  // Adieresis, eacute
  FontChangeEncoding(font_, kTestMacRomanId);
  const ReencodeResult back = FontChangeEncoding(font_, kTestWindowsId);
  EXPECT_TRUE(back.changed);
  EXPECT_EQ(back.pairsSkipped, 0);
  vector = TagDictGet(font_, tag::Encoding);
  int wrong = 0;
  for (const auto& [code, name] : names) {
    Obj ch = At(code);
    if (!ch || Origin(ch) != code || NameAt(vector, code) != name) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  kern = TagDictGet(font_, tag::kernPairs);
  EXPECT_EQ(LLDictGet(kern, PairKey('A', 'V')), F(-70));
  EXPECT_EQ(LLDictGet(kern, PairKey(0xC4, 0xE9)), F(5));
}

TEST_F(ReencodeTest, EncodingSizeAndLength) {
  Char(65, 'A');
  Char(166);  // brokenbar: no code in Mac Roman
  const int32_t macLength = PsOpLast(EncodingGet(kTestMacRomanId)) + 1;
  EXPECT_EQ(FontEncodingSize(font_, kTestMacRomanId), macLength + 1);
  EXPECT_EQ(FontEncodingSize(font_, 2000), 256);  // no such encoding: its own
  EXPECT_EQ(FontEncodingSize(font_, 996), 256);

  Obj vector = TagDictGet(font_, tag::Encoding);
  FontEncodingLength(font_, 300);
  EXPECT_EQ(PsOpLength(vector), 300);
  EXPECT_EQ(PsOpGet(vector, 299), EncodingNotdef());
  Obj name = InternMName("kept");
  PsOpPut(vector, 270, name);
  ObjectRelease(name);
  FontEncodingLength(font_, 260);  // stops at a name that is not .notdef
  EXPECT_EQ(PsOpLength(vector), 271);
  FontEncodingLength(font_, 100);  // below the original encoding: kept
  EXPECT_EQ(PsOpLength(vector), 271);
  FontEncodingLength(font_, -5);
  EXPECT_EQ(PsOpLength(vector), 271);
  FontEncodingLength(font_, 1 << 30);  // held at 65,536 codes
  EXPECT_EQ(PsOpLength(vector), 65536);
  EncodingRegister(996, nullptr);  // registered by the size for id 996
}

TEST_F(ReencodeTest, StrikesAreFoundAndMadeInOrder) {
  EXPECT_EQ(KipDocGetBMFont(doc_, tag::bitmapFonts, 12, false, 8), nullptr);
  EXPECT_EQ(KipDocGetBMFont(doc_, tag::bitmapFonts, 12, false, 2), nullptr);
  for (int32_t size : {0, -4}) EXPECT_EQ(KipDocGetBMFont(doc_, tag::bitmapFonts, size, true, 2), nullptr);
  EXPECT_EQ(KipDocGetBMFont(doc_, 9999, 12, true, 2), nullptr);
  Obj s12 = KipDocGetBMFont(doc_, tag::bitmapFonts, 12, true, 2);
  Obj s16 = KipDocGetBMFont(doc_, tag::bitmapFonts, 16, true, 2);
  Obj s8 = KipDocGetBMFont(doc_, tag::bitmapFonts, 8, true, 2);
  Obj list = TagDictGet(doc_, tag::bitmapFonts);
  ASSERT_EQ(MListSize(list), 3);
  EXPECT_EQ(MListAt(list, 0), s8);
  EXPECT_EQ(MListAt(list, 1), s12);
  EXPECT_EQ(MListAt(list, 2), s16);
  EXPECT_EQ(KipDocGetBMFont(doc_, tag::bitmapFonts, 12, true, 2), s12);
  EXPECT_EQ(MListSize(list), 3);
  EXPECT_EQ(KipDocGetBMFont(doc_, tag::bitmapFonts, 12, false, 1), s8);
  EXPECT_EQ(KipDocGetBMFont(doc_, tag::bitmapFonts, 12, false, 4), s16);
  EXPECT_EQ(KipDocGetBMFont(doc_, tag::bitmapFonts, 16, false, 4), nullptr);
  EXPECT_EQ(KipDocGetBMFont(doc_, tag::bitmapFonts, 8, false, 1), nullptr);
  EXPECT_EQ(KipDocGetBMFont(doc_, tag::bitmapFonts, 13, false, 1), s12);  // the first at least 13 is 16
  EXPECT_EQ(KipDocGetBMFont(doc_, tag::bitmapFonts, 0, false, 8), s8);
  // Metrics from the outline font: ascent 100 and em 125.
  EXPECT_EQ(TagDictGetLong(s12, tag::em), 12);
  EXPECT_EQ(TagDictGetLong(s12, tag::ascent), 10);  // 9.6
  EXPECT_EQ(TagDictGetLong(s12, tag::descent), 2);
  EXPECT_EQ(TagDictGet(s12, tag::document), doc_);

  // The strike's box covers its bitmaps.
  Obj ch = FontGetChar(s12, 65, nullptr, 1);
  const FixRect bounds{F(0), F(-4), F(6), F(14)};
  TagDictPutObj(ch, tag::bits, 0, Send<sel::NewBitmap_t>(kClass_VNBitmap, &bounds));
  TagDictPutLong(font_, tag::ascent, 0, 50);
  KipDocUpdateStrikeMetrics(doc_, tag::bitmapFonts);
  EXPECT_EQ(TagDictGetLong(s12, tag::ascent), 5);
  EXPECT_EQ(TagDictGetLong(s12, tag::descent), 7);
  EXPECT_EQ(TagDictGetLong(s12, tag::maxAscent), 14);
  EXPECT_EQ(TagDictGetLong(s12, tag::maxDescent), 7);
  FixRect box;
  ASSERT_TRUE(TagDictGetRect(s12, tag::bbox, &box));
  EXPECT_TRUE(FixRectEqual(box, bounds));
  EXPECT_EQ(TagDictGetLong(s16, tag::ascent), 6);  // 6.4
  TagDictPutLong(font_, tag::ascent, 0, 100);
  StrikeUpdateMetrics(s16, nullptr);  // no outline: ascent kept
  EXPECT_EQ(TagDictGetLong(s16, tag::ascent), 6);
}

// Nimbus Sans with its AFM pairs, from Unicode numbers to Windows-1252, to
// Mac Roman and back: each glyph name keeps its character (and so its
// outline), each pair its value; a strike and the background follow.
TEST_F(ReencodeTest, NimbusSansThroughTwoEncodings) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string otf, afm, error, text;
  KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
  KIP_REQUIRE_FONT(afm, "NimbusSans-Regular.afm");
  ASSERT_TRUE(RunModelScript("afm_pairs.py", afm, &text, &error)) << error;
  FontDump dump;
  ASSERT_TRUE(DumpFont(otf, 0, kMaxFontGlyphs, &dump, &error, true, false)) << error;
  Obj doc = BuildFontDocument(dump);
  Obj font = TagDictGet(doc, tag::font);
  std::map<std::string, int32_t> numberOf;
  for (const DumpGlyph& g : dump.glyphs) numberOf[g.name] = g.number;
  Obj kern = TagDictGet(font, tag::kernPairs);
  std::map<std::pair<std::string, std::string>, Fixed> pairs;
  std::istringstream lines(text);
  std::string left, right;
  double value;
  while (lines >> left >> right >> value) {
    if (!numberOf.count(left) || !numberOf.count(right)) continue;
    const Fixed v = F(value * 125 / dump.unitsPerEm);
    LLDictPut(kern, PairKey(numberOf[left], numberOf[right]), v);
    pairs[{left, right}] = v;
  }
  ASSERT_GT(pairs.size(), 3000u);
  Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, 20, true, 2);
  for (const char* name : {"A", "Adieresis", "Euro", "fi", "Lslash"}) {
    FontGetChar(strike, numberOf[name], nullptr, 1);
    BGGetChar(TagDictGet(doc, tag::background), numberOf[name], font);
  }
  std::map<std::string, Obj> charOf;
  for (const DumpGlyph& g : dump.glyphs) charOf[g.name] = FontGetChar(font, g.number, nullptr, 0);

  const auto check = [&](const char* stage) {
    Obj vector = TagDictGet(font, tag::Encoding);
    std::map<std::string, int32_t> now;
    int wrong = 0;
    for (const auto& [name, ch] : charOf) {
      const int32_t n = TagDictGetLong(ch, tag::charNum);
      now[name] = n;
      // A glyph placed by its Unicode value takes the target's name for it
      // (nbspace for uni00A0): the same character under another name.
      const std::string named = NameAt(vector, n);
      const bool sameName = named == name || (GlyphNameTextToUnicode(named.c_str()) >= 0 &&
                                              GlyphNameTextToUnicode(named.c_str()) == GlyphNameTextToUnicode(name.c_str()));
      if (FontGetChar(font, n, nullptr, 0) != ch || !sameName) {
        if (++wrong <= 5) ADD_FAILURE() << stage << " " << name << " at " << n << " named " << NameAt(vector, n);
      }
    }
    EXPECT_EQ(wrong, 0) << stage;
    Obj k = TagDictGet(font, tag::kernPairs);
    EXPECT_EQ(Send<sel::DictGetCount_t>(k), static_cast<int32_t>(pairs.size())) << stage;
    int pairsWrong = 0;
    for (const auto& [names, v] : pairs) {
      const int32_t key = PairKey(now[names.first], now[names.second]);
      if (!LLDictKnown(k, key) || LLDictGet(k, key) != v) ++pairsWrong;
    }
    EXPECT_EQ(pairsWrong, 0) << stage;
    for (const char* name : {"A", "Adieresis", "Euro", "fi", "Lslash"}) {
      EXPECT_TRUE(LODictKnown(TagDictGet(strike, tag::chars), now[name])) << stage << " " << name;
      EXPECT_TRUE(LODictKnown(TagDictGet(doc, tag::background), now[name])) << stage << " " << name;
    }
    return now;
  };
  EXPECT_TRUE(FontChangeEncoding(font, kTestWindowsId).changed);
  const std::map<std::string, int32_t> windows = check("to Windows-1252");
  EXPECT_EQ(windows.at("Adieresis"), 0xC4);
  EXPECT_EQ(windows.at("Euro"), 0x80);
  EXPECT_TRUE(FontChangeEncoding(font, kTestMacRomanId).changed);
  const std::map<std::string, int32_t> mac = check("to Mac Roman");
  EXPECT_EQ(mac.at("Adieresis"), 0x80);
  EXPECT_EQ(mac.at("fi"), 0xDE);
  EXPECT_TRUE(FontChangeEncoding(font, kTestWindowsId).changed);
  const std::map<std::string, int32_t> back = check("back to Windows-1252");
  for (int32_t code = 0; code < 256; ++code) {
    for (const auto& [name, n] : windows) {
      if (n == code) EXPECT_EQ(back.at(name), code) << name;
    }
  }
  ObjectRelease(doc);
}

// The re-encoding code map from Mac Roman to Windows-1252 over the glyphs of
// a real Type 1 font: each code goes where the codecs put its character.
TEST_F(ReencodeTest, CodeMapFromMacRomanToWindowsFollowsTheCodecs) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string t1, text, error;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  ASSERT_TRUE(RunModelScript("t1_glyph_names.py", t1, &text, &error)) << error;
  std::set<std::string> glyphs;
  std::istringstream lines(text);
  for (std::string name; std::getline(lines, name);) glyphs.insert(name);
  ASSERT_GT(glyphs.size(), 300u);
  Obj vector = EncodingCopy(kTestMacRomanId);
  for (int32_t code = 0; code <= PsOpLast(vector); ++code) {
    if (!glyphs.count(NameAt(vector, code))) PsOpPut(vector, code, nullptr);
  }
  TagDictPutObj(font_, tag::Encoding, kTagPutAdopt, vector);
  const auto& mac = Encodings().decode.at(kTestMacRomanId);
  const auto& windows = Encodings().decode.at(kTestWindowsId);
  int32_t largest = -1;
  Obj map = ObjectRetain(EncodingMakeFontCodeMap(kTestMacRomanId, kTestWindowsId, &largest, font_));
  Obj fontMap = ObjectRetain(FontReencodeDict(font_, kTestWindowsId));
  int32_t mapped = 0, expectedLargest = 0;
  for (int32_t code = 0; code < 256; ++code) {
    int32_t expected = -1;
    if (!NameAt(vector, code).empty() && mac[code] >= 0) {
      for (int32_t w = 0; w < 256; ++w) {
        if (windows[w] == mac[code]) expected = w;
      }
    }
    SCOPED_TRACE(code);
    EXPECT_EQ(LLDictKnown(fontMap, code), expected >= 0);
    if (expected < 0) continue;
    EXPECT_EQ(LLDictGet(fontMap, code), expected);
    EXPECT_EQ(LLDictGet(map, code), expected);
    expectedLargest = std::max(expectedLargest, expected);
    ++mapped;
  }
  EXPECT_GT(mapped, 190);
  EXPECT_GE(largest, expectedLargest);
  ObjectRelease(map);
  ObjectRelease(fontMap);
}

}  // namespace
}  // namespace kip::testing
