// Documents that a file may hold but the editor must not use as they are:
// each is written as the file would carry it, read back through the model's
// reader, and either refused with failure 4 or mended to the documented
// default.  Nothing leaks either way.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>

#include "kip/model/bitmap.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/value_classes.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;

// Each test damages a freshly built document in memory, writes it to bytes and reads those bytes
// back, so the checks see what the reader made of the damage and not the object that was edited.
// Written produces the bytes, and either ExpectRefused or ExpectMended consumes them. Characters
// 65 and 66 exist before an edit runs, and many checks count on them. Edits go through the
// ordinary setters or, where an entry has to contradict its surroundings, through PutRawEntry.
class BadDocumentTest : public ModelTest {
 protected:
  // A document with characters 65 and 66 (Unicode 0x41 and 0x42), changed
  // by `edit` before it is written.
  std::string Written(const std::function<void(Obj doc, Obj font)>& edit) {
    // This reference keeps the document alive through the edit and the write and is dropped before
    // returning. The font is borrowed from the document, so it is not released here.
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    Obj font = TagDictGet(doc, tag::font);
    // The last argument 1 makes the character when it is missing; the later lookups that pass 0
    // get null instead.
    TagDictPutLong(FontGetChar(font, 65, nullptr, 1), tag::Unicode, 0, 0x41);
    TagDictPutLong(FontGetChar(font, 66, nullptr, 1), tag::Unicode, 0, 0x42);
    edit(doc, font);
    std::string bytes = Write(doc);
    ObjectRelease(doc);
    return bytes;
  }
  // Reads a document that must be refused with failure 4.
  void ExpectRefused(const std::string& bytes) {
    // Starts at 0 so that a 4 can only have come from the read.
    int16_t failure = 0;
    Obj doc = Read(bytes, &failure);
    EXPECT_EQ(failure, kFailBadDocument);
    EXPECT_EQ(doc, nullptr);
    // On the expected path this receives null. EXPECT does not stop the function, so a document
    // accepted by mistake still reaches the release.
    ObjectRelease(doc);
  }
  // Reads a document that must be accepted, checks it and releases it.
  void ExpectMended(const std::string& bytes, const std::function<void(Obj doc, Obj font)>& check) {
    Obj doc = Read(bytes);
    // ASSERT leaves only this helper, not the test that called it: the check is skipped for a null
    // document and the test goes on with its next case.
    ASSERT_NE(doc, nullptr);
    check(doc, TagDictGet(doc, tag::font));
    ObjectRelease(doc);
  }
  // Sends the general put with the caller's own flags and value instead of using a typed setter
  // such as TagDictPutLong. The tests use it to store a charNum or Unicode that disagrees with the
  // rest of the font.
  static void PutRawEntry(Obj d, uint16_t t, uint16_t flags, int32_t value) {
    Send<sel::TagDictPutAny_t>(d, t, flags, value);
  }
};

TEST_F(BadDocumentTest, EmThatCannotScaleIsRefused) {
  for (int32_t em : {0, -1000}) {
    SCOPED_TRACE(em);
    // The em can be stored as an integer or as a real, and each form has to be refused for both
    // zero and a negative value.
    ExpectRefused(Written([&](Obj, Obj font) { TagDictPutLong(font, tag::em, 0, em); }));
    ExpectRefused(Written([&](Obj, Obj font) { TagDictPutMReal(font, tag::em, 0, FixedFromInt(em)); }));
  }
  // An object in place of a number is refused even when it holds 125, which is the very em the
  // next test expects as the default.
  ExpectRefused(Written([](Obj, Obj font) { TagDictPutObj(font, tag::em, 0, NewXIntegerValue(125)); }));
}

TEST_F(BadDocumentTest, LargestEmAndBadUserEmTakeDefaults) {
  ExpectMended(Written([](Obj, Obj font) {
                 TagDictPutLong(font, tag::em, 0, 32767);
                 // The width equals the em, so the character is exactly one em wide. After the em
                 // falls back to 125 the width has to follow it to 125, which shows that the
                 // outlines' measures are scaled and not just the em replaced.
                 TagDictPutLong(FontGetChar(font, 65, nullptr, 0), tag::width, 0, 32767);
               }),
               [](Obj, Obj font) {
                 EXPECT_EQ(TagDictGetLong(font, tag::em), 125);
                 EXPECT_EQ(TagDictGetLong(font, tag::UserEm), 8191);
                 // The tolerance is two of the smallest fixed-point steps, room for rounding in
                 // the scaling.
                 EXPECT_NEAR(TagDictGetMReal(FontGetChar(font, 65, nullptr, 0), tag::width), F(125), 2);
               });
  // Here the em itself is good, so a useless UserEm becomes 1000 and not the 8191 that goes with
  // an em of 32767.
  for (int32_t userEm : {0, -5}) {
    ExpectMended(Written([&](Obj, Obj font) { TagDictPutLong(font, tag::UserEm, 0, userEm); }),
                 [](Obj, Obj font) { EXPECT_EQ(TagDictGetLong(font, tag::UserEm), 1000); });
  }
}

TEST_F(BadDocumentTest, CharacterKeysRuleTheirNumbers) {
  // A key that disagrees with "charNum" renumbers the character.
  ExpectMended(Written([](Obj, Obj font) { PutRawEntry(FontGetChar(font, 65, nullptr, 0), tag::charNum, 1, 90); }),
               [](Obj, Obj font) {
                 Obj ch = FontGetChar(font, 65, nullptr, 0);
                 ASSERT_NE(ch, nullptr);
                 // The dictionary key 65 wins over the stored 90, and the Unicode lookup below has
                 // to give the same number.
                 EXPECT_EQ(TagDictGetLong(ch, tag::charNum), 65);
                 EXPECT_EQ(FontCharNumForUnicode(font, 0x41), 65);
               });
  // Numbers no character may have are refused; "maxChars" never wraps.
  for (int32_t key : {-5, 0x10000, 0x7FFFFFFF}) {
    SCOPED_TRACE(key);
    ExpectRefused(Written([&](Obj, Obj font) {
      Obj chars = TagDictGet(font, tag::chars);
      // Held across the move, because removing the entry may drop the dictionary's reference
      // before the character is put back under its new key.
      Obj ch = ObjectRetain(LODictGet(chars, 66));
      LODictRemove(chars, 66);
      LODictPut(chars, key, ch);
      ObjectRelease(ch);
    }));
  }
  for (int32_t maxChars : {0x7FFFFFFF, -3}) {
    ExpectMended(Written([&](Obj, Obj font) { TagDictPutLong(font, tag::maxChars, 0, maxChars); }),
                 [&](Obj, Obj font) {
                   const int32_t m = TagDictGetLong(font, tag::maxChars);
                   // The highest character is 66, so a count one past it is 67; 0x10000 is one
                   // past the highest 16-bit number.
                   EXPECT_GE(m, 67);
                   EXPECT_LE(m, 0x10000);
                 });
  }
  // One character under two numbers.
  ExpectRefused(Written([](Obj, Obj font) {
    // The same object sits under 65 and 70. It can carry only one charNum, so letting the key
    // rule, as above, has no answer here.
    LODictPut(TagDictGet(font, tag::chars), 70, FontGetChar(font, 65, nullptr, 0));
  }));
}

TEST_F(BadDocumentTest, NonCharactersInCharsAreDropped) {
  ExpectMended(Written([](Obj, Obj font) {
                 Obj chars = TagDictGet(font, tag::chars);
                 // One entry is no character at all, the other is a character of the wrong class
                 // for an outline font. Only 65 and 66 may remain, hence the count of 2.
                 LODictPut(chars, 80, NewPointValue(FixPoint{1, 2}));
                 LODictPut(chars, 81, NewCharOf(kClass_BitmapCharacter, 81, font));
               }),
               [](Obj, Obj font) {
                 Obj chars = TagDictGet(font, tag::chars);
                 EXPECT_EQ(Send<sel::DictGetCount_t>(chars), 2);
                 EXPECT_EQ(FontGetChar(font, 81, nullptr, 0), nullptr);
               });
}

TEST_F(BadDocumentTest, BackReferencesAreRelinkedToTheirOwners) {
  ExpectMended(Written([](Obj doc, Obj font) {
                 // A second document and font kept alive inside the file.
                 Obj other = NewDocumentWithNewFont();
                 MListInsLast(TagDictGet(doc, tag::screenCache), NewDefaultFont(kClass_BitmapFont));
                 TagDictPutObj(doc, tag::DocSelectionInfoArray, 0, other);
                 Obj otherFont = TagDictGet(other, tag::font);
                 // Three links now lead to the second document or its font: from the font, from a
                 // character and from the guides. Each must come back pointing at the object that
                 // really holds it.
                 TagDictPutObj(font, tag::document, kTagWeak, other);
                 TagDictPutObj(FontGetChar(font, 65, nullptr, 0), tag::font, kTagWeak, otherFont);
                 TagDictPutObj(TagDictGet(doc, tag::guides), tag::font, kTagWeak, otherFont);
               }),
               [](Obj doc, Obj font) {
                 EXPECT_EQ(TagDictGet(font, tag::document), doc);
                 EXPECT_EQ(TagDictGet(FontGetChar(font, 65, nullptr, 0), tag::font), font);
                 EXPECT_EQ(TagDictGet(TagDictGet(doc, tag::guides), tag::font), font);
                 // The edit gave this strike no document, so the link is expected to be set by the
                 // time the read is done.
                 Obj strike = MListAt(TagDictGet(doc, tag::screenCache), 0);
                 EXPECT_EQ(TagDictGet(strike, tag::document), doc);
               });
  // A document whose font is a strike is no document.
  ExpectRefused(Written([](Obj doc, Obj) { KipDocReplaceFont(doc, NewDefaultFont(kClass_BitmapFont)); }));
}

TEST_F(BadDocumentTest, ClassTagNamingAnyClass) {
  ExpectMended(Written([](Obj, Obj font) { TagDictPutClass(font, tag::class_, 0, kClass_KipDoc); }),
               [](Obj, Obj font) {
                 EXPECT_EQ(Send<sel::TagDictGetClass_t>(font, tag::class_), kClass_OutlineCharacter);
                 // Character 300 does not exist yet, so this call makes it. Its class shows that
                 // new characters follow the mended tag.
                 EXPECT_TRUE(ObjectIsClass(FontGetChar(font, 300, nullptr, 1), kClass_OutlineCharacter));
               });
}

TEST_F(BadDocumentTest, DuplicateUnicodeValuesAndStaleIndexes) {
  ExpectMended(Written([](Obj, Obj font) {
                 // Called for its effect, not its result: the index has to exist before the next
                 // statement can plant a false entry in it.
                 FontUnicodeDict(font);
                 // The stored index says what the characters do not.
                 LLDictPut(TagDictGet(font, tag::UnicodeToCharNumDict), 0x99, 12345);
                 // Characters 65 and 66 now both claim 0x41. The reader must settle on 66, and
                 // 0x99 must vanish because no character has it.
                 PutRawEntry(FontGetChar(font, 66, nullptr, 0), tag::Unicode, 1, 0x41);
               }),
               [](Obj, Obj font) {
                 EXPECT_EQ(FontCharNumForUnicode(font, 0x41), 66) << "the later character";
                 EXPECT_EQ(FontCharNumForUnicode(font, 0x99), -1);
               });
}

TEST_F(BadDocumentTest, BackgroundMatricesNeedThirtyThreeValuesPerImage) {
  // Written as a file would carry them: the model's PreWrite removes them.
  const Method preWrite = ClassMethodAt(kClass_BackgroundCharacter, sel::PreWrite);
  const MethodKind kind = ClassMethodKind(kClass_BackgroundCharacter, sel::PreWrite);
  // Two images need 66 values. The other counts are one short, none at all, enough for one image
  // and enough for three; each must leave both images without a matrix.
  for (int32_t values : {33 * 2, 33 * 2 - 1, 0, 33, 33 * 3}) {
    SCOPED_TRACE(values);
    services_.matrices3D.clear();
    // The inherited method stands in for the class's own during the write, so the array reaches
    // the bytes.
    ClassSetMethodRaw(kClass_BackgroundCharacter, sel::PreWrite, ClassMethodAt(kClass_Atom, sel::PreWrite),
                      MethodKind::Real);
    const std::string bytes = Written([&](Obj doc, Obj font) {
      Obj bg = BGGetChar(TagDictGet(doc, tag::background), 65, font);
      Obj bits = TagDictGet(bg, tag::bits);
      MListInsLast(bits, Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr));
      MListInsLast(bits, Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr));
      // The dictionary adopts the new array's reference, so there is no release here; the pointer
      // stays usable for the appends below.
      Obj numbers = Send<sel::New_t>(kClass_ULArray);
      TagDictPutObj(bg, tag::bitsMatrix3D, kTagPutAdopt, numbers);
      // Each matrix the identity: its flags, then the doubles low word first.
      const Matrix3D identity;
      for (int32_t i = 0; i < values; ++i) {
        // k is -1 for the flags word and 0 to 31 for the halves of sixteen doubles. For i = 12, k
        // is 11, so k / 2 is 5, which picks m[1][1], and the odd k takes its high word, 0x3FF00000
        // for 1.0.
        const int32_t k = i % 33 - 1;
        uint32_t word = identity.flags;
        if (k >= 0) {
          const auto bits64 = std::bit_cast<uint64_t>(identity.m[k / 2 / 4][k / 2 % 4]);
          word = k % 2 == 0 ? static_cast<uint32_t>(bits64) : static_cast<uint32_t>(bits64 >> 32);
        }
        ArrayAppend(numbers, &word);
      }
    });
    // The method belongs to the class, not to one object. It has to be back before the check below
    // sends PreWrite, and before later rounds and tests.
    ClassSetMethodRaw(kClass_BackgroundCharacter, sel::PreWrite, preWrite, kind);
    ExpectMended(bytes, [&](Obj doc, Obj) {
      EXPECT_EQ(services_.matrices3D.size(), values == 66 ? 2u : 0u);
      Obj bg = LODictGet(TagDictGet(doc, tag::background), 65);
      for (Obj image : services_.matrices3D)
        EXPECT_TRUE(std::holds_alternative<Matrix3D>(BMGetMatrixAny(image))) << "the image keeps its 4x4 transform";
      Send<sel::PreWrite_t>(bg);
      EXPECT_FALSE(TagDictKnown(bg, tag::bitsMatrix3D));
    });
  }
}

TEST_F(BadDocumentTest, EncodingsHoldingOtherThanNames) {
  ExpectMended(Written([](Obj, Obj font) {
                 Obj vector = NewPSArray(3);
                 // Slot 0 gets a number and slot 1 a point. Both must read as having no name,
                 // while slot 1 can still be given one afterwards.
                 PsOpPut(vector, 0, NewXIntegerValue(7));
                 PsOpPut(vector, 1, NewPointValue(FixPoint{0, 0}));
                 TagDictPutObj(font, tag::Encoding, kTagPutAdopt, vector);
               }),
               [](Obj, Obj font) {
                 Obj encoding = TagDictGet(font, tag::Encoding);
                 EXPECT_EQ(EncodingObjGetName(encoding, 0), nullptr);
                 EXPECT_EQ(EncodingObjGetName(encoding, 1), nullptr);
                 EXPECT_EQ(FontCharUnicode(font, 1), -1);
                 // A new character names its code in the vector.
                 EXPECT_NE(FontGetChar(font, 1, nullptr, 1), nullptr);
                 EXPECT_TRUE(ObjectIsKindOf(EncodingObjGetName(encoding, 1), kClass_MName));
                 // Empties the font slot of the registry, so nothing left there from this document
                 // can answer in the next case.
                 EncodingRegister(kFontEncodingId, nullptr);
               });
  // An encoding that is no vector at all.
  ExpectMended(Written([](Obj, Obj font) { TagDictPutObj(font, tag::Encoding, kTagPutAdopt, NewXIntegerValue(3)); }),
               [](Obj, Obj font) {
                 // With no usable vector, code 65 must still be mapped through the character's own
                 // Unicode value 0x41.
                 EXPECT_EQ(FontMapCode(font, 65, kTestWindowsId), EncodingCodeForUnicode(0x41, kTestWindowsId));
                 EXPECT_EQ(FontGetCharNumByUnicode(font, 0x41), 65);
                 EncodingRegister(kFontEncodingId, nullptr);
               });
}

}  // namespace
}  // namespace kip::testing
