// Documents, fonts and characters: defaults, the links of the tree, change
// propagation, transforms and the em step, characters by number and by
// Unicode value, trimming and dirty state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "kip/model/encoding.h"
#include "kip/model/model_arrays.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/ps_array.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;

// Every entry of a tagged dictionary: tag, stored flags and value.
std::vector<std::tuple<uint16_t, uint16_t, int32_t>> Entries(Obj d) {
  std::vector<std::tuple<uint16_t, uint16_t, int32_t>> out;
  for (int32_t i = 0; i < ArrayGetCount(d); ++i) {
    // Entries are copied in array order, so two snapshots are equal only when the same tags stand
    // in the same order with the same flags and values.
    TagEntry e;
    ArrayGetAt(d, i, &e);
    out.emplace_back(e.tag, e.flags, e.value);
  }
  return out;
}

uint16_t TypeOf(Obj d, uint16_t t) {
  // The type stays 0xFFFF when the lookup writes none.
  uint16_t type = 0xFFFF;
  Send<sel::TagDictGetAny_t>(d, t, &type);
  return type;
}

class DocumentTest : public ModelDocumentTest {
 protected:
  // The last argument, 1, makes the character when the font has none; later calls return the same
  // object. The result is not retained for the caller, so a test that needs a count of its own
  // takes one.
  Obj Char(int32_t n) { return FontGetChar(font_, n, nullptr, 1); }
};

TEST_F(DocumentTest, NewDocumentHoldsItsTreeWithTheDefaults) {
  ASSERT_TRUE(ObjectIsKindOf(font_, kClass_OutlineFont));
  EXPECT_EQ(TagDictGet(font_, tag::document), doc_);
  Obj guides = TagDictGet(doc_, tag::guides);
  ASSERT_TRUE(ObjectIsClass(guides, kClass_GuidesCharacter));
  EXPECT_EQ(TagDictGetLong(guides, tag::charNum), -1);
  EXPECT_EQ(TagDictGet(guides, tag::font), font_);
  EXPECT_TRUE(ObjectIsClass(TagDictGet(doc_, tag::background), kClass_BackgroundFont));
  EXPECT_EQ(TagDictGetLong(doc_, tag::version), 2);
  // The fixed clock makes these ids repeatable. Each is a remainder plus a base, which for a clock
  // that is not negative keeps bitmapID within 1024 to 15999 and UniqueID within 4000000 to
  // 4999990.
  EXPECT_EQ(TagDictGetLong(doc_, tag::bitmapID), static_cast<int32_t>(FixedTestClock() % 14976) + 1024);
  EXPECT_EQ(TagDictGetLong(font_, tag::UniqueID), static_cast<int32_t>(FixedTestClock() % 999991) + 4000000);
  EXPECT_EQ(TagDictGetLong(font_, tag::UniqueTTID), static_cast<int32_t>(FixedTestClock() % 2047) + 1024);
  EXPECT_EQ(TagDictGetMReal(font_, tag::BlueScale), F(2.75));
  // The pattern is a negative 16.16 number, about -16.667.
  EXPECT_EQ(TagDictGetMReal(font_, tag::UnderlinePosition), static_cast<Fixed>(0xFFEF5556u));
  EXPECT_EQ(TagDictGetLong(font_, tag::em), 125);
  EXPECT_EQ(TagDictGetLong(font_, tag::hintDefaults), 0x2210F);
  EXPECT_EQ(Send<sel::TagDictGetClass_t>(font_, tag::class_), kClass_OutlineCharacter);
  EXPECT_EQ(TagDictGet(font_, tag::FamilyName) != nullptr, true);
  // "DocMan" is transient: no manager library is installed here.
  EXPECT_TRUE(TagDictKnown(doc_, tag::DocMan));
  // The puts made while building the document must not leave it marked as edited.
  EXPECT_FALSE(DocIsDirty(doc_));
  EXPECT_FALSE(DocIsSaved(doc_));
}

TEST_F(DocumentTest, SecondDictInitLeavesEveryEntryAndResetsTheDocumentState) {
  Obj ch = Char(65);
  // The high byte holds the run-time marks and the low bits are kept, so 0x7F000003 has to come
  // back as 3. The version, 7 here, is put back to 1 rather than kept.
  TagDictPutLong(ch, tag::flags, 0, 0x7F000003);
  TagDictPutLong(ch, tag::version, 0, 7);
  Send<sel::DictInit_t>(ch);
  EXPECT_EQ(TagDictGetLong(ch, tag::flags), 3) << "run-time marks cleared";
  EXPECT_EQ(TagDictGetLong(ch, tag::version), 1);

  // Both states are set first so that their reset by the second DictInit can be seen.
  DocMakeDirty(doc_, true);
  DocMakeSaved(doc_);
  const auto docBefore = Entries(doc_);
  const auto fontBefore = Entries(font_);
  // The character's snapshot is taken after its first DictInit above has already settled flags and
  // version; taken earlier, it would differ from the later one.
  const auto charBefore = Entries(ch);
  Send<sel::DictInit_t>(doc_);
  Send<sel::DictInit_t>(font_);
  Send<sel::DictInit_t>(ch);
  // The entries stay equal while the dirty and saved states change, so those states are not held
  // among the entries.
  EXPECT_EQ(Entries(doc_), docBefore);
  EXPECT_EQ(Entries(font_), fontBefore);
  EXPECT_EQ(Entries(ch), charBefore);
  EXPECT_FALSE(DocIsDirty(doc_));
  EXPECT_FALSE(DocIsSaved(doc_));
}

TEST_F(DocumentTest, FileLackingTagsIsCompletedAndNameOnlyTagsAreKept) {
  Obj ch = Char(70);
  // With the width gone from the file, the reader has to supply one.
  TagDictRemove(ch, tag::width);
  TagDictPutLong(ch, tag::len, 0, 77);             // name only
  TagDictPutPSString(font_, tag::FullFontName, 0, "kept");  // name only
  TagDictPutLong(font_, tag::em, 0, 125);
  Obj read = Read(Write(doc_));
  ASSERT_NE(read, nullptr);
  Obj readFont = TagDictGet(read, tag::font);
  // The last argument is 0, so a character lost in the file gives null here instead of being made
  // afresh with defaults.
  Obj readChar = FontGetChar(readFont, 70, nullptr, 0);
  ASSERT_NE(readChar, nullptr);
  EXPECT_EQ(TagDictGetMReal(readChar, tag::width), F(125)) << "width from the font's em";
  EXPECT_EQ(TagDictGetLong(readChar, tag::len), 77);
  EXPECT_STREQ(TagDictGetCStr(readFont, tag::FullFontName), "kept");
  // One reading has to complete the document for good: writing it, reading that and writing again
  // must give the same bytes.
  const std::string completed = Write(read);
  Obj again = Read(completed);
  EXPECT_EQ(Write(again), completed);
  ObjectRelease(again);
  ObjectRelease(read);
}

TEST_F(DocumentTest, PathChangeInvalidatesBoxesAndHintsAndDirtiesTheDocument) {
  Obj ch = Char(65);
  // The box bits, the character's flags and its clean state are set up beforehand, so that what
  // the change message alone clears or marks can be told apart.
  TagDictPutLong(ch, tag::bboxFlags, 0, 1);
  TagDictPutLong(ch, tag::flags, 0, kCharFlagWritten | kCharFlagHintsCurrent);
  TagDictPutLong(font_, tag::bboxFlags, 0, 1);
  CharMakeDirty(ch, false);
  Send<sel::TagDictChanged_t>(ch, tag::path);
  EXPECT_EQ(TagDictGetLong(ch, tag::bboxFlags) & 1, 0);
  EXPECT_EQ(TagDictGetLong(ch, tag::flags), 0) << "hints-current and written bits cleared";
  EXPECT_EQ(TagDictGetLong(font_, tag::bboxFlags) & 1, 0);
  // One change message adds one to the document's dirty count.
  EXPECT_EQ(DocDirtyCount(doc_), 1);
  EXPECT_TRUE(CharIsDirty(ch));

  // A width change keeps the hints current; a bitmap font hears nothing.
  TagDictPutLong(ch, tag::flags, 0, kCharFlagHintsCurrent);
  Send<sel::TagDictChanged_t>(ch, tag::width);
  EXPECT_EQ(TagDictGetLong(ch, tag::flags), kCharFlagHintsCurrent);
  EXPECT_EQ(DocDirtyCount(doc_), 2);
  Obj strike = ObjectRetain(NewDefaultFont(kClass_BitmapFont));
  // The strike is given its document by hand. The count staying at 2 below then means that the
  // bitmap character's change is not passed on, not that there was no document to tell.
  TagDictPutObj(strike, tag::document, kTagWeak, doc_);
  Obj bitmapChar = FontGetChar(strike, 65, nullptr, 1);
  EXPECT_EQ(TagDictGetLong(bitmapChar, tag::flags), kBitmapCharFlags);
  Send<sel::TagDictChanged_t>(bitmapChar, tag::width);
  EXPECT_EQ(DocDirtyCount(doc_), 2);
  ObjectRelease(strike);
}

// Two characters made the two ways are alike: the same fields, block size,
// entries and values; each object entry the character's own object of the
// same class and size (the point and box the same values), except under
// `sharedTag`, where both hold the one object the test gave them.
void ExpectSameCharacter(Obj a, Obj b, Obj font, uint16_t sharedTag) {
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ObjectGetSize(a), ObjectGetSize(b));
  EXPECT_EQ(ArrayGetCount(a), ArrayGetCount(b));
  // Just the class's own fields are compared as raw bytes. The entries can hold different objects
  // in a and b, so they are compared one by one below.
  const auto fields = static_cast<size_t>(ClassInstanceSize(a->classIndex));
  EXPECT_EQ(std::memcmp(a->data, b->data, fields), 0);
  auto ea = Entries(a);
  auto eb = Entries(b);
  ASSERT_EQ(ea.size(), eb.size());
  for (size_t i = 0; i < ea.size(); ++i) {
    const auto [tagA, flagsA, valueA] = ea[i];
    const auto [tagB, flagsB, valueB] = eb[i];
    EXPECT_EQ(tagA, tagB);
    EXPECT_EQ(flagsA, flagsB) << "tag " << tagA;
    // The two characters live in different fonts, so their raw font values differ; a's link is
    // checked against the font the caller names.
    if (tagA == tag::font) {
      EXPECT_EQ(TagDictGet(a, tag::font), font);
    } else if (tagA == sharedTag) {
      EXPECT_EQ(valueA, valueB) << "tag " << tagA;
    } else if (TypeOf(a, tagA) == kTagTypeObj) {
      Obj va = TagDictGet(a, tagA);
      Obj vb = TagDictGet(b, tagA);
      ASSERT_NE(va, nullptr);
      ASSERT_NE(vb, nullptr);
      EXPECT_NE(va, vb) << "each character its own objects";
      EXPECT_EQ(va->classIndex, vb->classIndex) << "tag " << tagA;
      // A count of 1 means the character is the sole holder. A higher one would point to a
      // reference left over from the way the character was made.
      EXPECT_EQ(va->count, 1) << "tag " << tagA;
      EXPECT_EQ(ObjectGetSize(va), ObjectGetSize(vb)) << "tag " << tagA;
      if (tagA == tag::basePoint || tagA == tag::bbox)  // values, no handles inside
        EXPECT_EQ(std::memcmp(va->data, vb->data, static_cast<size_t>(ObjectGetSize(va))), 0) << "tag " << tagA;
    } else {
      EXPECT_EQ(valueA, valueB) << "tag " << tagA;
    }
  }
}

// A bitmap character made with its image in one piece is the character the
// defaults make around an image and width put afterwards.
TEST_F(DocumentTest, ABitmapCharacterMadeWithItsImageMatchesTheDefaults) {
  Obj one = ObjectRetain(NewDefaultFont(kClass_BitmapFont));
  // Two fonts are needed because a font holds one character for each number, and both characters
  // are to be number 65.
  Obj two = ObjectRetain(NewDefaultFont(kClass_BitmapFont));
  const FixRect box{0, 0, F(3), F(5)};
  Obj image = ObjectRetain(Send<sel::NewBitmap_t>(kClass_VNBitmap, &box));
  Obj made = FontMakeCharWithImage(one, 65, image, F(7));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(FontGetChar(one, 65, nullptr, 0), made);
  EXPECT_EQ(FontMakeCharWithImage(one, 65, image, F(7)), nullptr) << "a present character stays";
  Obj byDefaults = FontGetChar(two, 65, nullptr, 1);
  TagDictPutObj(byDefaults, tag::bits, 0, image);
  TagDictPutMReal(byDefaults, tag::width, 0, F(7));
  ExpectSameCharacter(made, byDefaults, one, tag::bits);
  // One count is the test's and one belongs to each character; the refused second call above must
  // not have added any.
  EXPECT_EQ(image->count, 3);
  ObjectRelease(one);
  ObjectRelease(two);
  // Releasing the fonts releases their characters, and with them both counts on the image.
  EXPECT_EQ(image->count, 1);
  ObjectRelease(image);
}

// The model's outline character defaults run through a forwarder, so that a
// character is made entry by entry rather than in one pass.
Method gOutlineDictInit = nullptr;
// The saved pointer has to be set before this forwarder is installed, as it is called without a
// check. The cast gives it back the type of a method that takes just the object.
void ForwardOutlineDictInit(Obj ch) { reinterpret_cast<void (*)(Obj)>(gOutlineDictInit)(ch); }

// An outline character made in one pass is the one its defaults make entry
// by entry.  Numbers the encoding names (a Unicode from the name), does not
// name (a placeholder name put in the encoding) and names with a Unicode
// another character already has.
TEST_F(DocumentTest, AnOutlineCharacterMadeInOnePassMatchesTheDefaults) {
  KIP_REQUIRE_TEST_ENCODINGS();
  Obj one = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  Obj two = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  Obj a = InternMName("A");
  for (Obj font : {one, two}) {
    TagDictPutMReal(font, tag::em, 0, F(1000));
    // The encoding is long enough to include 300 but names nothing there, which gives the case of
    // a number without a name. Numbers 65 and 67 share one name.
    Obj encoding = NewPSArray(400);
    PsOpPut(encoding, 65, a);
    PsOpPut(encoding, 67, a);
    TagDictPutObj(font, tag::Encoding, kTagPutAdopt, encoding);
  }
  // InternMName hands its caller a count, which is given back here; the encodings go on using the
  // name.
  ObjectRelease(a);
  // The order matters: 65 has to be made before 67, so that 0x41 is already taken when the second
  // character named A looks for its Unicode value.
  const int32_t numbers[] = {65, 300, 67};
  std::vector<Obj> made, byDefaults;
  // The first font is filled while the class still has its own method; the second is filled after
  // the exchange below.
  for (const int32_t n : numbers) made.push_back(FontGetChar(one, n, nullptr, 1));
  const MethodKind kind = ClassMethodKind(kClass_OutlineCharacter, sel::DictInit);
  gOutlineDictInit = ClassMethodAt(kClass_OutlineCharacter, sel::DictInit);
  ClassSetMethodRaw(kClass_OutlineCharacter, sel::DictInit, reinterpret_cast<Method>(&ForwardOutlineDictInit), kind);
  for (const int32_t n : numbers) byDefaults.push_back(FontGetChar(two, n, nullptr, 1));
  // The method goes back before the first check. The class table is shared by the whole program,
  // so a check that left the test early would otherwise leave the forwarder in place for later
  // tests.
  ClassSetMethodRaw(kClass_OutlineCharacter, sel::DictInit, gOutlineDictInit, kind);
  EXPECT_EQ(TagDictGetLong(made[0], tag::Unicode), 65);
  EXPECT_FALSE(TagDictKnown(made[1], tag::Unicode));
  EXPECT_FALSE(TagDictKnown(made[2], tag::Unicode)) << "0x41 is the first A's";
  EXPECT_NE(EncodingObjGetName(TagDictGet(one, tag::Encoding), 300), nullptr);
  EXPECT_EQ(ArrayGetCount(TagDictGet(one, tag::Encoding)), ArrayGetCount(TagDictGet(two, tag::Encoding)));
  for (size_t k = 0; k < made.size(); ++k) {
    SCOPED_TRACE(numbers[k]);
    // The 0 stands for no shared tag: here each object entry other than the font has to be the
    // character's own.
    ExpectSameCharacter(made[k], byDefaults[k], one, 0);
  }
  EXPECT_EQ(TagDictGetMReal(made[0], tag::width), F(1000)) << "width from the font's em";
  ObjectRelease(one);
  ObjectRelease(two);
}

TEST_F(DocumentTest, TransformsKeepUnchangedLongsAndClampNegativeWidths) {
  Obj ch = Char(65);
  // The width is stored as a long on purpose, to show that a transform which changes nothing also
  // leaves the stored type alone.
  TagDictPutLong(ch, tag::width, 0, 500);
  Matrix identity = MatrixFixedIdentity();
  Send<sel::Transform_t>(doc_, &identity);
  EXPECT_EQ(TypeOf(ch, tag::width), kTagTypeLong);
  EXPECT_EQ(TypeOf(font_, tag::ascent), kTagTypeLong);

  Matrix twice;
  MatrixSetScale(&twice, F(2), F(2));
  // The transform is sent to the document and reaches both the font and its characters. A changed
  // number turns from a long into an MReal: 500 * 2 = 1000.
  Send<sel::Transform_t>(doc_, &twice);
  EXPECT_EQ(TypeOf(ch, tag::width), kTagTypeMReal);
  EXPECT_EQ(TagDictGetMReal(ch, tag::width), F(1000));
  EXPECT_EQ(TagDictGetMReal(font_, tag::ascent), F(200));

  Matrix mirror;
  MatrixSetScale(&mirror, F(-1), F(1));
  // This one goes to the character alone: 1000 * -1 would be negative, so the width becomes 0.
  Send<sel::Transform_t>(ch, &mirror);
  EXPECT_EQ(TagDictGetMReal(ch, tag::width), 0);
}

// Horizontal stems are heights, vertical stems widths: a font widened
// keeps its horizontal stems and widens its vertical ones, a font made
// taller the other way round.
TEST_F(DocumentTest, StemSnapWidthsScaleWithTheirOwnDirection) {
  const auto stems = [&](uint16_t t, Fixed a, Fixed b) {
    Obj array = NewMRealArray();
    MRealArrayAppend(array, a);
    MRealArrayAppend(array, b);
    TagDictPutObj(font_, t, kTagPutAdopt, array);
  };
  stems(tag::UserStemSnapH, F(80), F(90));
  stems(tag::UserStemSnapV, F(92), F(100));
  Matrix wide;
  MatrixSetScale(&wide, F(1.25), F(1));
  // The vertical stems take the x factor: 92 * 1.25 = 115 and 100 * 1.25 = 125.
  Send<sel::Transform_t>(font_, &wide);
  // Both arrays are fetched once and read again after the second transform, which relies on the
  // transform changing them in place rather than replacing them.
  Obj h = TagDictGet(font_, tag::UserStemSnapH), v = TagDictGet(font_, tag::UserStemSnapV);
  EXPECT_EQ(MRealArrayGet(h, 0), F(80));
  EXPECT_EQ(MRealArrayGet(h, 1), F(90));
  EXPECT_EQ(MRealArrayGet(v, 0), F(115));
  EXPECT_EQ(MRealArrayGet(v, 1), F(125));
  Matrix tall;
  MatrixSetScale(&tall, F(1), F(1.5));
  Send<sel::Transform_t>(font_, &tall);
  // The horizontal stems take the y factor, 80 * 1.5 = 120 and 90 * 1.5 = 135, while the vertical
  // ones stay as the first transform left them.
  EXPECT_EQ(MRealArrayGet(h, 0), F(120));
  EXPECT_EQ(MRealArrayGet(h, 1), F(135));
  EXPECT_EQ(MRealArrayGet(v, 0), F(115));
  EXPECT_EQ(MRealArrayGet(v, 1), F(125));
}

struct EmCase {
  // The em put into the font before the step; afterwards the font's em is 125 in each case and the
  // source's units live on in UserEm.
  int32_t em;
  int32_t userEm;   // after the step
  Fixed width;      // of a character 1000 wide before
};

TEST_F(DocumentTest, EmStepScalesTheDocumentAndKeepsTheSourceUnits) {
  // The width wanted is 1000 * 125 / em: 125 for an em of 1000, and an unchanged 1000 for an em of
  // 125. Large ems are kept in reduced form: 16384 halved once is 8192, and 32767 halved twice,
  // dropping remainders, is 8191. An em already at 125 reports 1000 as its UserEm.
  for (const EmCase& c : {EmCase{1000, 1000, F(125)}, EmCase{16384, 8192, F(125000.0 / 16384)},
                          EmCase{2048, 2048, F(125000.0 / 2048)}, EmCase{32767, 8191, F(125000.0 / 32767)},
                          EmCase{125, 1000, F(1000)}}) {
    SCOPED_TRACE(c.em);
    // The step changes the whole document, so each case gets a new one rather than the fixture's.
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    Obj font = TagDictGet(doc, tag::font);
    Obj ch = FontGetChar(font, 65, nullptr, 1);
    TagDictPutLong(font, tag::em, 0, c.em);
    TagDictPutLong(ch, tag::width, 0, 1000);
    FontApplyEmStep(font);
    EXPECT_EQ(TagDictGetLong(font, tag::em), 125);
    EXPECT_EQ(TagDictGetLong(font, tag::UserEm), c.userEm);
    // Ratios such as 125 / 32767 have no exact 16.16 value, hence the tolerance of two raw units.
    EXPECT_NEAR(TagDictGetMReal(ch, tag::width), c.width, 2);
    ObjectRelease(doc);
  }
}

TEST_F(DocumentTest, EmThatIsNoPositiveNumberIsRefused) {
  Obj ch = Char(65);
  TagDictPutLong(ch, tag::width, 0, 1000);
  for (int32_t em : {0, -1000}) {
    TagDictPutLong(font_, tag::em, 0, em);
    // The em is a divisor, so zero has no ratio and a negative one would turn the outlines over.
    // The failure has to come before the first character is changed, or the document would be left
    // half scaled.
    EXPECT_EQ(CatchFailure([&] { NormalizeFontEm(font_, F(125)); }).code, kFailBadDocument);
    EXPECT_EQ(TagDictGetLong(ch, tag::width), 1000) << "nothing scaled";
  }
}

TEST_F(DocumentTest, CharactersByNumber) {
  Obj chars = TagDictGet(font_, tag::chars);
  bool created = true;
  // With a last argument of 0 the call just looks: it returns null, sets created to false although
  // it started as true, and adds no entry to the font.
  EXPECT_EQ(FontGetChar(font_, 65, &created, 0), nullptr);
  EXPECT_FALSE(created);
  EXPECT_EQ(Send<sel::DictGetCount_t>(chars), 0);
  Obj ch = FontGetChar(font_, 65, &created, 1);
  ASSERT_TRUE(ObjectIsClass(ch, kClass_OutlineCharacter));
  EXPECT_TRUE(created);
  EXPECT_EQ(TagDictGetMReal(ch, tag::width), F(125));
  EXPECT_EQ(FontGetChar(font_, 65, &created, 1), ch);
  EXPECT_FALSE(created);
  // Negative numbers and numbers from 0x10000 up are refused with null, even when the call is
  // asked to create.
  for (int32_t n : {-5, 0x10000, 0x7FFFFFFF}) EXPECT_EQ(FontGetChar(font_, n, nullptr, 1), nullptr) << n;

  // A file may name any class under "class": only characters are made.
  Obj generic = ObjectRetain(NewDefaultFont(kClass_GenericFont));
  TagDictPutClass(generic, tag::class_, 0, kClass_MesaRect);
  // MesaRect is no character class, so the font falls back to GenericCharacter; a real character
  // class, as in the next case, is used as given.
  EXPECT_TRUE(ObjectIsClass(FontGetChar(generic, 1, nullptr, 1), kClass_GenericCharacter));
  TagDictPutClass(generic, tag::class_, 0, kClass_BitmapCharacter);
  EXPECT_TRUE(ObjectIsClass(FontGetChar(generic, 2, nullptr, 1), kClass_BitmapCharacter));
  ObjectRelease(generic);
}

TEST_F(DocumentTest, AddingAndRemovingCharacters) {
  // The character knows its font but is not in it until FontAddDelChar runs. The test's own count
  // keeps it alive after its removal further down.
  Obj ch = ObjectRetain(NewCharOf(kClass_OutlineCharacter, 300, font_));
  FontAddDelChar(font_, ch, true);
  // maxChars is one above the highest number added, 300 + 1 = 301.
  EXPECT_EQ(TagDictGetLong(font_, tag::maxChars), 301);
  EXPECT_EQ(FontGetChar(font_, 300, nullptr, 0), ch);
  // The adding mark lasts just for the duration of the call.
  EXPECT_EQ(TagDictGetLong(ch, tag::flags) & kCharFlagAdding, 0);
  ASSERT_EQ(services_.facts.size(), 1u);
  EXPECT_EQ(services_.facts[0].name, "DictChanged");
  EXPECT_EQ(services_.facts[0].value, ch);
  FontAddDelChar(font_, ch, false);
  EXPECT_EQ(FontGetChar(font_, 300, nullptr, 0), nullptr);
  ObjectRelease(ch);

  for (int32_t n : {-5, 0x7FFFFFFF}) {
    Obj bad = ObjectRetain(NewCharOf(kClass_OutlineCharacter, n, font_));
    // For 0x7FFFFFFF the number plus one would not fit in 32 bits, so the character is refused
    // before maxChars is touched. The value is still 301 although character 300 is gone: removal
    // does not lower it.
    EXPECT_EQ(CatchFailure([&] { FontAddDelChar(font_, bad, true); }).code, kFailNoMemory);
    EXPECT_EQ(TagDictGetLong(font_, tag::maxChars), 301) << "never wraps";
    ObjectRelease(bad);
  }
}

TEST_F(DocumentTest, UnicodeIndexFollowsPutsRemovalsAndDuplicates) {
  Obj a = Char(65);
  Obj b = Char(66);
  TagDictPutLong(a, tag::Unicode, 0, 0x41);
  TagDictPutLong(b, tag::Unicode, 0, 0x42);
  EXPECT_EQ(FontCharNumForUnicode(font_, 0x41), 65);
  // A value that no character has gives -1, and so does asking for -1 itself.
  EXPECT_EQ(FontCharNumForUnicode(font_, -1), -1);

  // The newest holder of a value wins; removing it from the older one
  // leaves the newer entry.
  CharMakeDirty(b, false);
  TagDictPutLong(b, tag::Unicode, 0, 0x41);
  EXPECT_TRUE(CharIsDirty(b));
  EXPECT_EQ(FontCharNumForUnicode(font_, 0x41), 66);
  // Giving b a new value also drops the entry for its old one, 0x42.
  EXPECT_EQ(FontCharNumForUnicode(font_, 0x42), -1);
  TagDictRemove(a, tag::Unicode);
  EXPECT_EQ(FontCharNumForUnicode(font_, 0x41), 66);

  // Renumbering moves the entry; deleting the character drops it.
  TagDictPutLong(b, tag::charNum, 0, 90);
  EXPECT_EQ(FontCharNumForUnicode(font_, 0x41), 90);
  // The number goes back to 66, the one b was created under, before the character is deleted.
  TagDictPutLong(b, tag::charNum, 0, 66);
  FontAddDelChar(font_, b, false);
  EXPECT_EQ(FontCharNumForUnicode(font_, 0x41), -1);

  // Built in one pass: of two characters with one value, the later number.
  TagDictRemove(font_, tag::UnicodeToCharNumDict);
  Obj c = Char(67);
  Obj d = Char(68);
  // With the index removed these puts have nothing to keep up to date; the lookup below builds it
  // from the characters.
  TagDictPutLong(c, tag::Unicode, 0, 0x100);
  TagDictPutLong(d, tag::Unicode, 0, 0x100);
  EXPECT_EQ(FontCharNumForUnicode(font_, 0x100), 68);
}

TEST_F(DocumentTest, UnicodePutWithoutIndexChangesNothingElse) {
  Obj ch = Char(65);
  CharMakeDirty(ch, false);
  // The index is the point here: in the test above, where it exists, the same kind of put marks
  // the character dirty. Without it the put must neither mark the character nor bring the index
  // into being.
  TagDictRemove(font_, tag::UnicodeToCharNumDict);
  TagDictPutLong(ch, tag::Unicode, 0, 0x41);
  EXPECT_FALSE(CharIsDirty(ch));
  EXPECT_FALSE(TagDictKnown(font_, tag::UnicodeToCharNumDict));
}

TEST_F(DocumentTest, TrimRemovesOnlyCharactersThatCarryNothing) {
  Obj blank = Char(65);
  // The extra count is the one thing that sets this character apart from the blank one; a
  // character held elsewhere must not be trimmed.
  Obj held = ObjectRetain(Char(66));
  Obj wide = Char(67);
  // A width other than the default of 125 counts as content.
  TagDictPutLong(wide, tag::width, 0, 200);
  Obj dirty = Char(68);
  CharMakeDirty(dirty, true);
  // The second argument may be null when the caller does not need the font.
  EXPECT_FALSE(CharIsBlank(wide, nullptr));
  Obj found = nullptr;
  EXPECT_TRUE(CharIsBlank(blank, &found));
  EXPECT_EQ(found, font_);

  // A strike keeps a bitmap character whose number the outline font has.
  Obj strike = NewDefaultFont(kClass_BitmapFont);
  MListInsLast(TagDictGet(doc_, tag::bitmapFonts), strike);
  // Both bitmap characters are alike except for their numbers: 67 is also in the outline font and
  // stays, 90 is not and goes.
  FontGetChar(strike, 67, nullptr, 1);
  FontGetChar(strike, 90, nullptr, 1);
  // Background characters go only when empty and without an outline character.
  Obj background = TagDictGet(doc_, tag::background);
  // Three cases: 67 is empty but has an outline character, 91 is empty and has none, and 92 has no
  // outline character but gets an image. Just 91 goes.
  BGGetChar(background, 67, font_);
  BGGetChar(background, 91, font_);
  Obj image = BGGetChar(background, 92, font_);
  MListInsLast(TagDictGet(image, tag::bits), Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr));

  EXPECT_TRUE(Send<sel::TrimDict_t>(doc_, nullptr));
  EXPECT_EQ(FontGetChar(font_, 65, nullptr, 0), nullptr);
  // These lookups pass 0, so that a trimmed character is not made again by the check itself.
  EXPECT_EQ(FontGetChar(font_, 66, nullptr, 0), held);
  EXPECT_EQ(FontGetChar(font_, 67, nullptr, 0), wide);
  EXPECT_EQ(FontGetChar(font_, 68, nullptr, 0), dirty);
  EXPECT_NE(FontGetChar(strike, 67, nullptr, 0), nullptr);
  EXPECT_EQ(FontGetChar(strike, 90, nullptr, 0), nullptr);
  EXPECT_TRUE(LODictKnown(background, 67));
  EXPECT_FALSE(LODictKnown(background, 91));
  EXPECT_TRUE(LODictKnown(background, 92));
  // Characters go from the outline font, the strike and the background, yet the services hear of
  // one refresh for the whole trim.
  ASSERT_EQ(services_.refreshes.size(), 1u);
  EXPECT_TRUE(services_.refreshes[0].redraw);
  EXPECT_TRUE(services_.refreshes[0].relayout);
  ObjectRelease(held);
}

TEST_F(DocumentTest, CharacterQueries) {
  Obj a = Char(65);
  Obj b = Char(66);
  // Characters compare by their number, 65 before 66.
  EXPECT_EQ(ObjectCompare(a, b), -1);
  EXPECT_EQ(ObjectCompare(b, a), 1);
  // Both characters still have the default width, so the font counts as monospaced until one of
  // them differs.
  EXPECT_TRUE(FontIsMonospaced(font_));
  TagDictPutMReal(b, tag::width, 0, F(60));
  EXPECT_FALSE(FontIsMonospaced(font_));
  TagDictPutLong(font_, tag::ascent, 0, 100);
  TagDictPutLong(font_, tag::descent, 0, 25);
  TagDictPutMReal(a, tag::vertOrigin, 0, F(5));
  TagDictPutMReal(a, tag::vertWidth, 0, F(10));
  // Top is ascent plus origin, 100 + 5 = 105. The advance is ascent plus descent plus the extra
  // width, 100 + 25 + 10 = 135, and the bottom is the top less the advance, 105 - 135 = -30.
  EXPECT_EQ(CharVertTop(a), F(105));
  EXPECT_EQ(CharVertBottom(a), F(-30));
  EXPECT_EQ(CharVertAdvance(a), F(135));
  // A null character is accepted and gives 0.
  EXPECT_EQ(CharVertTop(nullptr), 0);
}

TEST_F(DocumentTest, PreWriteMarksCharactersAsWritten) {
  Obj ch = Char(65);
  CharMakeDirty(ch, false);
  // Starting from zero shows that PreWrite sets the written bit and no other.
  TagDictPutLong(ch, tag::flags, 0, 0);
  Send<sel::PreWrite_t>(ch);
  EXPECT_EQ(TagDictGetLong(ch, tag::flags), kCharFlagWritten);
  // Combining puts that leave bit 0 as it was do not count as an edit.
  CharMakeDirty(ch, false);
  // The bit is set and cleared again the way adding a character does it, without touching bit 0,
  // so a character can be marked for a moment and still count as unedited.
  TagDictPutLong(ch, tag::flags, kTagOpOr, kCharFlagAdding);
  TagDictPutLong(ch, tag::flags, kTagOpAnd, ~kCharFlagAdding);
  EXPECT_FALSE(CharIsDirty(ch));
}

}  // namespace
}  // namespace kip::testing
