// The encoding registry and the glyph-name conversions: the registry's
// rules on small vectors, then the encodings built from fontTools.agl and
// Python's codecs, checked against the codecs and against agl.toUnicode on
// the glyph names of real fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/reencode.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/ps_array.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

// Slots the registry tests fill and empty again.
constexpr int32_t kA = 20;
constexpr int32_t kB = 21;

class RegistryTest : public ModelTest {
 protected:
  void TearDown() override {
    for (int32_t id : {kA, kB, kFontEncodingId}) EncodingRegister(id, nullptr);
    EncodingSetDefault(0);
    ModelTest::TearDown();
  }
  // A vector of the given names (empty texts leave the code empty).
  static Obj Vector(const std::map<int32_t, const char*>& names, int32_t length) {
    Obj v = NewPSArray(length);
    for (const auto& [code, text] : names) {
      Obj name = InternMName(text);
      PsOpPut(v, code, name);
      ObjectRelease(name);
    }
    return v;
  }
  static Obj Name(const char* text) { return Send<sel::FindMName_t>(kClass_MName, text); }
  static std::string Text(Obj name) { return name ? std::string(MStrView(name)) : std::string("(none)"); }
};

TEST_F(RegistryTest, NotdefNamesOnlyTheLowestCode) {
  EncodingRegister(kA, Vector({{0, ".notdef"}, {32, ".notdef"}, {65, "A"}, {200, "A"}}, 256));
  EncodingRegister(kB, Vector({{5, ".notdef"}, {66, "A"}}, 128));
  EXPECT_EQ(Text(EncodingGetName(kA, 0)), ".notdef");
  EXPECT_EQ(EncodingGetName(kA, 32), nullptr);
  EXPECT_EQ(EncodingGetName(kA, 1), nullptr);
  EXPECT_EQ(EncodingGetName(kA, 256), nullptr);
  EXPECT_EQ(EncodingGetName(kA, -1), nullptr);
  EXPECT_EQ(EncodingGetCode(Name("A"), kA), 200) << "the later code wins";
  EXPECT_EQ(EncodingGetCode(nullptr, kA), -1);
  EXPECT_EQ(EncodingGetCode(Name("B"), kA), -1);
  EXPECT_EQ(EncodingMapCode(kA, kB, 0), -1);
  EXPECT_EQ(EncodingMapCodeAny(kA, kB, 0), 5);
  EXPECT_EQ(EncodingMapCode(kA, kB, 65), 66);
  EXPECT_TRUE(EncodingHasCode(kA, 255));
  EXPECT_FALSE(EncodingHasCode(kA, 256));

  int32_t largest = -1;
  Obj map = ObjectRetain(EncodingMakeMap(kA, kB, &largest, 0));
  EXPECT_EQ(Send<sel::DictGetCount_t>(map), 2);
  EXPECT_EQ(LLDictGet(map, 65), 66);
  EXPECT_EQ(LLDictGet(map, 200), 66);
  EXPECT_EQ(largest, 66);
  ObjectRelease(map);
}

// Codes come from the reverse dictionary of the moment: a new vector or
// dictionary answers at once, whatever was asked of the one before.
// Glyph names match by identity, plain strings by their text.
TEST_F(RegistryTest, CodesFollowTheReverseDictionaryThatReplacedTheLast) {
  EncodingRegister(kA, Vector({{65, "A"}, {66, "B"}}, 128));
  EXPECT_EQ(EncodingGetCode(Name("A"), kA), 65);
  EncodingRegister(kA, Vector({{70, "A"}}, 128));
  EXPECT_EQ(EncodingGetCode(Name("A"), kA), 70);
  EXPECT_EQ(EncodingGetCode(Name("B"), kA), -1);

  Obj key = ObjectRetain(NewMStringValue("A"));
  Obj sameText = ObjectRetain(NewMStringValue("A"));
  Obj otherText = ObjectRetain(NewMStringValue("B"));
  Obj reverse = ObjectRetain(Send<sel::New_t>(kClass_OLDict));
  OLDictPut(reverse, key, 7);
  EncodingSetReverse(kA, reverse);
  EXPECT_EQ(EncodingGetCode(sameText, kA), 7);
  EXPECT_EQ(EncodingGetCode(otherText, kA), -1);
  EncodingRegister(kA, nullptr);
  for (Obj o : {reverse, key, sameText, otherText}) ObjectRelease(o);
}

TEST_F(RegistryTest, SlotsOutsideTheTableAndNonVectorsStayEmpty) {
  Obj slot0Name = EncodingGetName(0, 65);
  for (int32_t id : {-2, 1001, 65535}) {
    Obj v = ObjectRetain(Vector({{65, "A"}}, 66));
    EncodingRegister(id, v);
    EXPECT_EQ(EncodingGetName(id, 65), slot0Name) << id;
    char text[256];
    EXPECT_EQ(EncodingGetNameText(id, text), nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(EncodingGetCode(Name("A"), id), EncodingGetCode(Name("A"), 0));
    EXPECT_EQ(v->count, 1) << "not kept by the registry";
    ObjectRelease(v);
  }
  Obj notVector = ObjectRetain(Send<sel::New_t>(kClass_LODict));
  EncodingRegister(kA, notVector);
  EXPECT_EQ(EncodingGet(kA), EncodingGet(0));
  ObjectRelease(notVector);
  EncodingSetDefault(-3);
  EXPECT_EQ(EncodingGetDefault(), 0);
}

TEST_F(RegistryTest, UniqueNamesAndMatchingVectors) {
  Obj v = ObjectRetain(Vector({{1, "A"}}, 4));
  auto unique = [&] {
    Obj name = ObjectRetain(EncodingUniqueName(5, v));
    const std::string text = Text(name);
    ObjectRelease(name);
    return text;
  };
  EXPECT_EQ(unique(), "_5");
  PsOpPut(v, 2, Name("_5"));
  EXPECT_EQ(unique(), "_05");
  PsOpPut(v, 3, Name("_05"));
  EXPECT_EQ(unique(), "_005");

  EncodingRegister(kA, v);
  EXPECT_TRUE(EncodingMatches(v, kA));
  Obj copy = ObjectRetain(EncodingCopy(kA));
  EXPECT_TRUE(EncodingMatches(copy, kA));
  PsOpPut(copy, 1, Name("B"));
  EXPECT_FALSE(EncodingMatches(copy, kA));
  Obj shorter = ObjectRetain(Vector({{1, "A"}}, 2));
  EXPECT_FALSE(EncodingMatches(shorter, kA));
  ObjectRelease(shorter);
  ObjectRelease(copy);
  ObjectRelease(v);
}

TEST_F(RegistryTest, BlankVectorsCopyTheTemplate) {
  Obj empty = ObjectRetain(EncodingNewBlankVector());
  EXPECT_TRUE(ObjectIsClass(empty, kClass_SharedArray));
  EXPECT_EQ(PsOpLength(empty), 0);
  ObjectRelease(empty);
  EncodingSetTemplateVector(Vector({{0, ".notdef"}, {2, "B"}}, 3));
  Obj blank = ObjectRetain(EncodingNewBlankVector());
  ASSERT_EQ(PsOpLength(blank), 3);
  EXPECT_EQ(Text(EncodingObjGetName(blank, 2)), "B");
  PsOpPut(blank, 2, Name("C"));
  Obj again = ObjectRetain(EncodingNewBlankVector());
  EXPECT_EQ(Text(EncodingObjGetName(again, 2)), "B") << "each blank vector is a copy";
  ObjectRelease(again);
  ObjectRelease(blank);
  EncodingSetTemplateVector(nullptr);
}

TEST_F(RegistryTest, KeysFlagsAndMapsOfMissingKeys) {
  EncodingRegister(kA, Vector({{1, "A"}}, 2));
  EncodingSetKey(kA, 4711);
  EncodingSetFlags(kA, 3);
  EXPECT_EQ(EncodingFindByKey(4711), kA);
  EXPECT_EQ(EncodingFindByKey(4712), EncodingNotFoundId());
  EXPECT_EQ(EncodingGetFlags(kA), 3);

  Obj target = ObjectRetain(Send<sel::New_t>(kClass_LLDict));
  Obj source = ObjectRetain(Send<sel::New_t>(kClass_LODict));
  LLDictPut(target, 2, 9);
  for (int32_t key : {1, 2, 3}) LODictPut(source, key, nullptr);
  int32_t counter = 10;
  LLDictAddMissingKeys(target, source, &counter);
  EXPECT_EQ(LLDictGet(target, 1), 11);
  EXPECT_EQ(LLDictGet(target, 2), 9);
  EXPECT_EQ(LLDictGet(target, 3), 12);
  ObjectRelease(source);
  ObjectRelease(target);
}

class GlyphNameTest : public RegistryTest {};

TEST_F(GlyphNameTest, AlgorithmicNamesAndTheirLimits) {
  KIP_REQUIRE_TEST_ENCODINGS();
  struct Case {
    std::string name;
    int32_t value;
  };
  const std::vector<Case> cases = {
      {"A", 0x41},           {"u", 0x75},       {"union", 0x222A},      {"uni00E9", 0xE9},
      {"uni00e9", 0xE9},     {"u1F600", 0x1F600}, {"uni", 0},            {"uni0041.sc", -1},
      {"unio", -1},          {"uniD800", -1},   {"uDFFF", -1},          {"u110000", -1},
      {"u10FFFF", 0x10FFFF}, {"uni00000041", 0x41}, {"uni000000041", -1}, {"u00000000000041", -1},
      {"uni00\xE9", -1},     {std::string(300, 'u'), -1}, {"uni" + std::string(295, '0') + "41", -1},
      {"x0041", -1},         {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(GlyphNameTextToUnicode(c.name.c_str()), c.value) << c.name.substr(0, 20);
  EXPECT_EQ(GlyphNameToUnicode(nullptr), -1);
  // Without the Unicode encoding's names the bare prefixes answer 0.
  EncodingSetUnicodeId(kB);
  EXPECT_EQ(GlyphNameTextToUnicode("u"), 0);
  EXPECT_EQ(GlyphNameTextToUnicode("union"), -1);
  EncodingSetUnicodeId(kTestUnicodeId);

  EXPECT_EQ(UnicodeToGlyphName(0x41), "A");
  EXPECT_EQ(UnicodeToGlyphName(0x1F600), "u1F600");
  EXPECT_EQ(UnicodeToGlyphName(0x4E00), "uni4E00");
  EXPECT_EQ(UnicodeToGlyphName(0x110000), "");
  EXPECT_EQ(UnicodeToGlyphName(-1), "");
}

TEST_F(GlyphNameTest, NamesOfValuesReadBackAsTheValues) {
  KIP_REQUIRE_TEST_ENCODINGS();
  int32_t wrong = 0;
  for (int32_t u = 1; u <= 0x10FFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const std::string name = UnicodeToGlyphName(u);
    if (GlyphNameTextToUnicode(name.c_str()) != u && ++wrong < 10) ADD_FAILURE() << std::hex << u << " " << name;
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(GlyphNameTest, CodecsAgreeOnEveryByte) {
  KIP_REQUIRE_TEST_ENCODINGS();
  const auto& windows = Encodings().decode.at(kTestWindowsId);
  const auto& mac = Encodings().decode.at(kTestMacRomanId);
  Obj stream = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  Obj filter = ObjectRetain(NewFilterOn(kClass_Filter, stream));
  std::string text;
  for (int b = 1; b < 256; ++b) text.push_back(static_cast<char>(b));
  StreamWriteUnicodeText(filter, text.c_str());
  ObjectRelease(filter);
  const uint8_t* written = HeapStreamBytes(stream);
  ASSERT_EQ(HeapStreamSize(stream), 255 * 2);
  std::map<int32_t, int32_t> macByValue;
  int32_t expectedLargest = 0;
  for (int b = 0; b < 256; ++b) {
    if (mac[static_cast<size_t>(b)] >= 0) macByValue[mac[static_cast<size_t>(b)]] = b;
  }
  int32_t largest = 0;
  Obj map = ObjectRetain(EncodingMakeMap(kTestWindowsId, kTestMacRomanId, &largest, 0));
  Obj back = ObjectRetain(EncodingMakeMap(kTestMacRomanId, kTestWindowsId, nullptr, 0));
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const int32_t value = windows[static_cast<size_t>(b)];
    EXPECT_EQ(PlatformCodeToUnicode(static_cast<uint8_t>(b)), value < 0 ? 0xFFFF : value);
    if (b > 0) {
      const int32_t short_value = (written[2 * (b - 1)] << 8) | written[2 * (b - 1) + 1];
      EXPECT_EQ(short_value, value < 0 ? 0xFFFF : value);
    }
    const auto to = macByValue.find(value);
    if (value >= 0 && to != macByValue.end()) {
      EXPECT_EQ(LLDictGet(map, b), to->second);
      expectedLargest = std::max(expectedLargest, to->second);
      EXPECT_EQ(LLDictGet(back, to->second), b);
    } else {
      EXPECT_FALSE(LLDictKnown(map, b));
    }
  }
  EXPECT_EQ(largest, expectedLargest);
  ObjectRelease(back);
  ObjectRelease(map);
  ObjectRelease(stream);
}

TEST_F(GlyphNameTest, UnicodeReachesCodesThroughAlternativeNames) {
  KIP_REQUIRE_TEST_ENCODINGS();
  // 0x0122 is named "Gcommaaccent" by the Unicode encoding; a vector that
  // uses the other list name "Gcedilla" is still reached.
  EncodingRegister(kA, Vector({{3, "Gcedilla"}, {4, "Aacute"}}, 8));
  EXPECT_EQ(EncodingCodeForUnicode(0x122, kA), 3);
  EXPECT_EQ(EncodingCodeForUnicode(0xC1, kA), 4);
  EXPECT_EQ(EncodingCodeForUnicode(0x42, kA), -1);
  EXPECT_EQ(EncodingCodeForUnicode(-1, kA), -1);
}

TEST_F(GlyphNameTest, FontCodesAndKeyTexts) {
  KIP_REQUIRE_TEST_ENCODINGS();
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  TagDictPutObj(font, tag::Encoding, kTagPutAdopt, Vector({{1, "Aacute"}, {2, "Eacute"}, {3, "zz"}}, 4));
  // A character made at a named code takes its Unicode value; an unnamed
  // code gets a made-up name in the encoding.
  Obj a = FontGetChar(font, 1, nullptr, 1);
  EXPECT_EQ(TagDictGetLong(a, tag::Unicode), 0xC1);
  Obj unnamed = FontGetChar(font, 6, nullptr, 1);
  EXPECT_FALSE(TagDictKnown(unnamed, tag::Unicode));
  EXPECT_EQ(Text(EncodingObjGetName(TagDictGet(font, tag::Encoding), 6)), "_6");
  EXPECT_EQ(FontCharUnicode(font, 2), 0xC9) << "through the glyph name";
  TagDictPutLong(FontGetChar(font, 3, nullptr, 1), tag::Unicode, 0, 0xE9);
  EXPECT_EQ(FontCharUnicode(font, 3), 0xE9) << "the character's own value first";
  EXPECT_EQ(FontMapCode(font, 1, kTestWindowsId), 0xC1);
  EXPECT_EQ(FontMapCode(font, 3, kTestMacRomanId), 0x8E);
  EXPECT_EQ(FontGetCharNumByUnicode(font, 0xC1), 1);
  EXPECT_EQ(FontGetCharNumByUnicode(font, 0xC9), 2) << "by name in the font's encoding";
  EXPECT_EQ(FontGetCharNumByUnicode(font, 0x4E00), -1);
  int32_t largest = 0;
  Obj map = ObjectRetain(EncodingMakeFontCodeMap(kFontEncodingId, kTestWindowsId, &largest, font));
  EXPECT_EQ(LLDictGet(map, 1), 0xC1);
  EXPECT_EQ(LLDictGet(map, 2), 0xC9);
  EXPECT_EQ(LLDictGet(map, 3), 0xE9);
  EXPECT_FALSE(LLDictKnown(map, 6));
  EXPECT_EQ(largest, 0xE9);
  ObjectRelease(map);
  ObjectRelease(font);

  EXPECT_EQ(CharKeyText(3), "C-C");
  EXPECT_EQ(CharKeyText(65), "A");
  EXPECT_EQ(CharKeyText(200), "A0200");
  EXPECT_EQ(CharKeyText(256), "");
}

// A glyph keeps its own name through a re-encoding: a symbol font's
// "arrowleft" at U+00AC goes where the new encoding holds "arrowleft", not
// to the code of "logicalnot" (U+00AC's standard name).  Names that say
// nothing of their own and names held at two codes go by Unicode value.
TEST_F(GlyphNameTest, AGlyphKeepsItsOwnNameOverItsCodesStandardName) {
  KIP_REQUIRE_TEST_ENCODINGS();
  EncodingRegister(kA, Vector({{0x20, "space"}, {0xA0, "nbspace"}, {0xAC, "logicalnot"}, {0xAD, "arrowleft"},
                               {0xC1, "Aacute"}, {0xD8, "Oslash"}, {0xE9, "eacute"}},
                              256));
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  TagDictPutObj(font, tag::Encoding, kTagPutAdopt,
                Vector({{1, "arrowleft"}, {2, "logicalnot"}, {3, "uni00C1"}, {4, "space"}, {5, "space"},
                        {6, "arrowright"}, {7, "_0007"}},
                       8));
  const std::map<int32_t, int32_t> unicodes = {{1, 0xAC}, {2, 0xD8}, {3, 0xC1}, {4, 0x20},
                                               {5, 0xA0}, {6, 0x2192}, {7, 0xE9}};
  for (const auto& [code, unicode] : unicodes) TagDictPutLong(FontGetChar(font, code, nullptr, 1), tag::Unicode, 0, unicode);
  Obj map = ObjectRetain(FontReencodeDict(font, kA));
  const std::vector<std::pair<int32_t, int32_t>> want = {
      {1, 0xAD},  // its own name, not logicalnot's code
      {2, 0xAC},  // its own name, not Oslash's code
      {3, 0xC1},  // a name made from its value: by value
      {4, 0x20},  {5, 0xA0},  // one name at two codes: by value
      {6, -1},    // a name the new encoding lacks and a value it lacks
      {7, 0xE9},  // a made-up name: by value
  };
  for (const auto& [from, to] : want) {
    SCOPED_TRACE(from);
    EXPECT_EQ(LLDictKnown(map, from) ? LLDictGet(map, from) : -1, to);
  }
  ObjectRelease(map);
  ObjectRelease(font);
}

// agl.toUnicode of every glyph name of three fonts, where it answers one
// code point: the model agrees but for the deliberate differences below.
TEST_F(GlyphNameTest, AgreesWithFontToolsOnTheNamesOfRealFonts) {
  KIP_REQUIRE_TEST_ENCODINGS();
  for (const char* file : {"DejaVuSans.ttf", "LiberationSans-Regular.ttf", "NimbusSans-Regular.otf"}) {
    SCOPED_TRACE(file);
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    std::string text, error;
    ASSERT_TRUE(RunModelScript("agl_names.py", path, &text, &error)) << error;
    std::istringstream lines(text);
    std::string name;
    int32_t expected;
    std::map<std::string, int> differences;
    int compared = 0;
    while (lines >> name >> expected) {
      if (expected < 0) continue;
      ++compared;
      const int32_t got = GlyphNameTextToUnicode(name.c_str());
      if (got == expected) continue;
      // The model reads a name whole: no suffix after "." and no ligature
      // parts after "_" are split off.
      if (name.find_first_of("._") != std::string::npos && got == -1) {
        ++differences["suffix or ligature"];
        continue;
      }
      // A list name that the Unicode encoding keeps only as an alternative.
      bool alternative = false;
      for (Obj alt : EncodingGetAltNames(kTestUnicodeId, expected)) alternative |= MStrView(alt) == name;
      if (alternative && got == -1) {
        ++differences["alternative list name"];
        continue;
      }
      ADD_FAILURE() << name << ": " << got << " against " << expected;
    }
    EXPECT_GT(compared, 500);
    for (const auto& [kind, count] : differences) std::cout << "  " << file << ": " << kind << " " << count << "\n";
  }
}

}  // namespace
}  // namespace kip::testing
