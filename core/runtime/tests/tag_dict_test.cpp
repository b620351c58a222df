// The tagged dictionary: typed entries, modifier bits, sticky flags,
// reference counts, typed accessors, transforms, tag names, and reading and
// writing through the document filer, hostile bodies included.
#include "kip/runtime/tag_dict.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/tag_names.h"
#include "kip/runtime/value_classes.h"
#include "filer_fixture.h"

namespace kip {
namespace {

using testing::HeapText;
using testing::NewHeap;

// Tag numbers index kTagNames, and a dictionary keeps its entries sorted by them, so the slot
// orders expected below depend on these values.
constexpr uint16_t kAscent = 0;
constexpr uint16_t kBasePoint = 2;
constexpr uint16_t kBbox = 3;
constexpr uint16_t kClass = 13;
constexpr uint16_t kDocument = 17;
constexpr uint16_t kEm = 18;
constexpr uint16_t kFlags = 23;
constexpr uint16_t kName = 46;
constexpr uint16_t kTemp = 63;
constexpr uint16_t kWidth = 80;
constexpr uint16_t kVertKern = 125;

// Builds on the filer fixture, whose Write and Read turn an object into bytes and back, and adds a
// way to plant damaged entries.
class TagDictTest : public testing::FilerFixture {
 protected:
  static void SetUpTestSuite() {
    // This function hides the base's one, so the base set-up has to be called by hand.
    FilerFixture::SetUpTestSuite();
    stranger_ = InternMName("NoSuchTag");
  }

 public:
  static inline Obj stranger_ = nullptr;

 protected:
  // A new object has count 0, so the retain gives the test the single reference that a later
  // ObjectRelease drops.
  static Obj NewDict() { return ObjectRetain(Send<sel::New_t>(kClass_TagDict)); }
  static std::vector<uint16_t> Tags(Obj d) {
    std::vector<uint16_t> v;
    for (int32_t i = 0; i < ArrayGetCount(d); ++i) v.push_back(GetField<uint16_t>(ArrayElementAt(d, i), 0));
    return v;
  }
  // Writes an entry into a slot directly, as a damaged file could leave it.
  static void RawEntry(Obj d, int32_t i, uint16_t tag, uint16_t flags, int32_t value) {
    // Bypasses sorting, the check for duplicates and reference counting, so a caller must retain
    // an object before passing its handle. The array is grown first so that the slot exists.
    ArrayEnsureIndex(d, i);
    const TagEntry e{tag, flags, value};
    ArrayPutAt(d, i, &e);
  }
};

TEST_F(TagDictTest, OperationsCombineWithAPresentEntryOnly) {
  Obj d = NewDict();
  TagDictPutLong(d, kFlags, kTagOpOr, 0x12);  // absent: stored unchanged
  uint16_t type = 99;
  EXPECT_EQ(Send<sel::TagDictGetAny_t>(d, kFlags, &type), 0x12);
  EXPECT_EQ(type, kTagTypeLong);
  // -3 has every bit set but bit 1, so 0x12 becomes 0x10.
  TagDictPutLong(d, kFlags, kTagOpAnd, -3);
  EXPECT_EQ(TagDictGetLong(d, kFlags), 0x10);
  TagDictPutLong(d, kFlags, kTagOpOr, 0x3);
  EXPECT_EQ(TagDictGetLong(d, kFlags), 0x13);
  TagDictPutLong(d, kFlags, kTagOpXor, 0x1);
  EXPECT_EQ(TagDictGetLong(d, kFlags), 0x12);
  TagDictPutLong(d, kFlags, 0x0500, 0x2);  // any other code is exclusive-or
  EXPECT_EQ(TagDictGetLong(d, kFlags), 0x10);
  // The existing type stays: an MReal entry ANDed by a Long put.
  TagDictPutMReal(d, kWidth, 0, 0x70003);
  // The bits are combined as stored, without conversion: 0x70003 AND -3 gives 0x70001, a change in
  // the fraction only.
  TagDictPutLong(d, kWidth, kTagOpAnd, -3);
  EXPECT_EQ(Send<sel::TagDictGetAny_t>(d, kWidth, &type), 0x70001);
  EXPECT_EQ(type, kTagTypeMReal);
  TagDictPutLong(d, kWidth, kTagPutIfAbsent, 5);
  EXPECT_EQ(TagDictGetMReal(d, kWidth), 0x70001);
  // GetAny on an absent tag leaves the type alone.
  type = 77;
  EXPECT_EQ(Send<sel::TagDictGetAny_t>(d, kEm, &type), 0);
  EXPECT_EQ(type, 77);
  ObjectRelease(d);
}

// MReal is 16.16 fixed point. Reading as Long rounds halves away from zero: 0x28000 is 2.5 and
// gives 3, -0x24000 is -2.25 and gives -2. In the other direction whole numbers past the signed
// 16-bit range, such as 40000, are held at the largest or smallest value.
TEST_F(TagDictTest, NumbersConvertBetweenLongAndMReal) {
  struct Case {
    Fixed mreal;
    int32_t asLong;
  } cases[] = {{0x28000, 3}, {-0x28000, -3}, {-0x24000, -2}, {0x7FFF8000, 32768}, {INT32_MIN, -32768}, {0, 0}};
  Obj d = NewDict();
  for (const Case& c : cases) {
    TagDictPutMReal(d, kEm, 0, c.mreal);
    EXPECT_EQ(TagDictGetLong(d, kEm), c.asLong) << c.mreal;  // never cut to 16 bits
  }
  struct Back {
    int32_t value;
    Fixed asMReal;
  } back[] = {{7, 0x70000}, {-1, -0x10000}, {40000, INT32_MAX}, {-40000, INT32_MIN}};
  for (const Back& b : back) {
    TagDictPutLong(d, kEm, 0, b.value);
    EXPECT_EQ(TagDictGetMReal(d, kEm), b.asMReal) << b.value;
  }
  // A number is no object and an object no number.
  EXPECT_EQ(TagDictGet(d, kEm), nullptr);
  Obj s = NewMStringValue("x");
  TagDictPutObj(d, kTemp, kTagPutAdopt, s);
  EXPECT_EQ(TagDictGetLong(d, kTemp), 0);
  EXPECT_EQ(TagDictGet(d, kTemp), s);
  TagDictPutClass(d, kClass, 0, kClass_MList);
  EXPECT_EQ(Send<sel::TagDictGetClass_t>(d, kClass), kClass_MList);
  ObjectRelease(d);
}

// The string a starts with the test's own reference, so each count below is one more than the
// number of strong entries that hold it.
TEST_F(TagDictTest, ReferencesAndStickyFlags) {
  Obj d = NewDict();
  Obj a = ObjectRetain(NewMStringValue("a"));
  TagDictPutObj(d, kTemp, 0, a);
  EXPECT_EQ(a->count, 2);
  TagDictPutObj(d, kTemp, 0, a);  // the same object again
  EXPECT_EQ(a->count, 2);
  // An operation put on an object entry replaces it, never combines bits
  // into a reference.
  TagDictPutLong(d, kTemp, kTagOpOr, 1);
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(TagDictGetLong(d, kTemp), 1);

  // A weak entry stays weak: later puts do not retain, removal does not release.
  TagDictPutObj(d, kDocument, kTagWeak, a);
  TagDictPutObj(d, kDocument, 0, a);
  EXPECT_EQ(a->count, 1);
  TagDictRemove(d, kDocument);
  EXPECT_EQ(a->count, 1);
  // Transient sticks as well.
  TagDictPutLong(d, kAscent, kTagTransient, 1);
  TagDictPutLong(d, kAscent, 0, 2);
  uint16_t type = 0;
  Send<sel::TagDictGetAny_t>(d, kAscent, &type);
  // kAscent is the lowest tag and so sits in slot 0; the flags word follows the 16-bit tag at
  // offset 2.
  EXPECT_EQ(GetField<uint16_t>(ArrayElementAt(d, 0), 2) & kTagTransient, kTagTransient);

  // Adopted and not stored: freed at once.
  const size_t before = ObjectLiveCount();
  // The string is created and freed within this statement, because kAscent is present and the
  // adopted reference has no other owner.
  TagDictPutObj(d, kAscent, kTagPutIfAbsent | kTagPutAdopt, NewMStringValue("lost"));
  EXPECT_EQ(ObjectLiveCount(), before);

  TagDictPutObj(d, kName, 0, a);
  Obj copy = Send<sel::Clone_t>(d);
  EXPECT_EQ(a->count, 3);
  ObjectFree(copy);
  Send<sel::DictRemoveAll_t>(d);
  EXPECT_EQ(ArrayGetCount(d), 0);
  EXPECT_EQ(a->count, 1);
  ObjectRelease(a);
  ObjectRelease(d);
}

// Entries put in one pass make the dictionary their puts one by one make:
// the same slots, block size and references; entries out of order, or a
// dictionary already holding some, go through the puts.
TEST_F(TagDictTest, EntriesPutInOnePassMatchPutsOneByOne) {
  Obj a = ObjectRetain(NewMStringValue("a"));
  const auto handle = static_cast<int32_t>(ObjectHandle(a));
  const std::vector<TagEntry> entries = {{kAscent, kTagTypeLong, -3},
                                         {kDocument, kTagTypeObj | kTagWeak, handle},
                                         {kTemp, kTagTypeObj, handle},
                                         {kWidth, static_cast<uint16_t>(kTagTypeMReal | kTagPutIfAbsent), 7}};
  Obj byPuts = NewDict();
  for (const TagEntry& e : entries) Send<sel::TagDictPutAny_t>(byPuts, e.tag, e.flags, e.value);
  EXPECT_EQ(a->count, 2);
  const std::vector<std::vector<TagEntry>> orders = {
      entries, {entries[2], entries[0], entries[3], entries[1]}};
  for (size_t k = 0; k < orders.size(); ++k) {
    Obj d = NewDict();
    TagDictPutEntries(d, orders[k]);
    EXPECT_EQ(a->count, 3) << "order " << k;
    ASSERT_EQ(ObjectGetSize(d), ObjectGetSize(byPuts)) << "order " << k;
    EXPECT_EQ(std::memcmp(d->data, byPuts->data, static_cast<size_t>(ObjectGetSize(d))), 0) << "order " << k;
    ObjectRelease(d);
    EXPECT_EQ(a->count, 2);
  }
  // Into a dictionary with entries: put one by one, the present kept.
  Obj d = NewDict();
  // Tag 23 falls between kDocument at 17 and kTemp at 63, so the result shows merging in order
  // rather than appending.
  TagDictPutLong(d, kFlags, 0, 5);
  TagDictPutEntries(d, entries);
  EXPECT_EQ(Tags(d), (std::vector<uint16_t>{kAscent, kDocument, kFlags, kTemp, kWidth}));
  EXPECT_EQ(TagDictGet(d, kTemp), a);
  EXPECT_EQ(TagDictGetLong(d, kFlags), 5);
  ObjectRelease(d);
  ObjectRelease(byPuts);
  EXPECT_EQ(a->count, 1);
  ObjectRelease(a);
}

TEST_F(TagDictTest, DescendingModeAndTheGenericSearch) {
  Obj d = NewDict();
  for (uint16_t t : {5, 1, 9, 3}) TagDictPutLong(d, t, 0, t * 10);
  EXPECT_EQ(Tags(d), (std::vector<uint16_t>{1, 3, 5, 9}));
  // Sorting with 1 turns the dictionary to descending order, and the order lasts: the later put of
  // 4 goes between 5 and 3, and lookups still find every tag.
  Send<sel::Sort_t>(d, 1);
  EXPECT_EQ(Tags(d), (std::vector<uint16_t>{9, 5, 3, 1}));
  TagDictPutLong(d, 4, 0, 40);
  EXPECT_EQ(Tags(d), (std::vector<uint16_t>{9, 5, 4, 3, 1}));
  for (uint16_t t : {9, 5, 4, 3, 1}) EXPECT_EQ(TagDictGetLong(d, t), t * 10);
  TagEntry probe{3, 0, 0};
  int32_t position = -1;
  // Only the tag of the probe is matched; the found entry is copied back into it, so its value
  // turns from 0 into 30.
  EXPECT_TRUE(Send<sel::FindItem_t>(d, &position, &probe, true));
  EXPECT_EQ(position, 3);
  EXPECT_EQ(probe.value, 30);
  ObjectRelease(d);
}

// A tag may demand a value class. A stored object of another class is treated by the getters as
// missing: they return false or null and leave the caller's buffer or rectangle as it was.
TEST_F(TagDictTest, AValueOfTheWrongClassReadsAsAbsent) {
  Obj d = NewDict();
  TagDictPutObj(d, kName, kTagPutAdopt, NewXIntegerValue(5));  // "name" holds strings
  EXPECT_FALSE(TagDictKnown(d, kName));
  EXPECT_EQ(TagDictGet(d, kName), nullptr);
  char buffer[8] = "keep";
  EXPECT_FALSE(TagDictGetStr(d, kName, buffer));
  EXPECT_STREQ(buffer, "keep");
  TagDictPutObj(d, kBbox, kTagPutAdopt, NewMStringValue("not a rect"));
  FixRect r{1, 2, 3, 4};
  EXPECT_FALSE(TagDictGetRect(d, kBbox, &r));
  EXPECT_EQ(r.left, 1);
  ObjectRelease(d);
}

TEST_F(TagDictTest, StringsRectanglesAndPoints) {
  Obj d = NewDict();
  char buffer[300] = "default";
  EXPECT_FALSE(TagDictGetStr(d, kName, buffer));  // absent: untouched
  EXPECT_STREQ(buffer, "default");
  TagDictPutPSString(d, kName, 0, "Nimbus Sans");
  EXPECT_TRUE(TagDictGetStr(d, kName, buffer));
  EXPECT_STREQ(buffer, "Nimbus Sans");
  EXPECT_TRUE(ObjectIsClass(TagDictGet(d, kName), kClass_PSString));
  EXPECT_EQ(TagDictGet(d, kName)->count, 1);
  EXPECT_STREQ(TagDictGetCStr(d, kName), "Nimbus Sans");
  EXPECT_EQ(TagDictGetStrLength(d, kName), 11);
  // The size counts the terminator, so 7 leaves room for six characters.
  EXPECT_TRUE(TagDictGetStrN(d, kName, buffer, 7));
  EXPECT_STREQ(buffer, "Nimbus");
  // A stored null is a present entry, so TagDictGetStr answers true here, unlike the absent case
  // above that left the buffer alone.
  TagDictPutObj(d, kName, 0, nullptr);  // a null string empties the buffer
  EXPECT_TRUE(TagDictGetStr(d, kName, buffer));
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(TagDictGetCStr(d, kName), nullptr);

  // In 16.16 these are -1, 0, 125 and 100.
  const FixRect box{-0x10000, 0, 0x7D0000, 0x640000};
  TagDictPutRect(d, kBbox, 0, box);
  FixRect out{};
  EXPECT_TRUE(TagDictGetRect(d, kBbox, &out));
  EXPECT_EQ(std::memcmp(&out, &box, sizeof box), 0);
  TagDictPutPoint(d, kBasePoint, 0, FixPoint{0x10000, -0x20000});
  FixPoint p{};
  EXPECT_TRUE(TagDictGetPoint(d, kBasePoint, &p));
  EXPECT_EQ(p.x, 0x10000);
  EXPECT_EQ(p.y, -0x20000);

  Obj lo = Send<sel::New_t>(kClass_LODict);
  LODictGetStr(lo, 4, buffer);  // absent: emptied
  EXPECT_STREQ(buffer, "");
  LODictPutStr(lo, 4, "Copyright");
  LODictGetStrN(lo, 4, buffer, 5);
  EXPECT_STREQ(buffer, "Copy");
  EXPECT_EQ(LODictGetStrLength(lo, 4), 9);
  EXPECT_EQ(LODictGet(lo, 4)->count, 1);
  ObjectFree(lo);
  ObjectRelease(d);
}

// TagDictTransformEntry answers whether it rewrote the entry. An identity matrix or an absent tag
// gives false; otherwise numbers and points are scaled, and a Long comes back as an MReal: 100
// scaled by 2 is stored as 200 << 16.
TEST_F(TagDictTest, TransformEntry) {
  Obj d = NewDict();
  Matrix scale2;
  MatrixSetScale(&scale2, 0x20000, 0x20000);
  Matrix identity = MatrixFixedIdentity();
  Matrix mirror;
  MatrixSetScale(&mirror, -0x10000, 0x10000);

  TagDictPutLong(d, kWidth, 0, 100);
  EXPECT_FALSE(TagDictTransformEntry(d, kWidth, identity, false));
  uint16_t type = 0;
  Send<sel::TagDictGetAny_t>(d, kWidth, &type);
  EXPECT_EQ(type, kTagTypeLong);  // unchanged: not rewritten
  EXPECT_TRUE(TagDictTransformEntry(d, kWidth, scale2, false));
  EXPECT_EQ(TagDictGetMReal(d, kWidth), 200 << 16);
  // The mirror turns 200 into -200, and the last argument holds negative results at 0.
  EXPECT_TRUE(TagDictTransformEntry(d, kWidth, mirror, true));  // negative, clamped
  EXPECT_EQ(TagDictGetMReal(d, kWidth), 0);
  EXPECT_FALSE(TagDictTransformEntry(d, kEm, scale2, false));  // absent

  TagDictPutPoint(d, kBasePoint, 0, FixPoint{0x10000, 0x30000});
  EXPECT_TRUE(TagDictTransformEntry(d, kBasePoint, scale2, false));
  FixPoint p{};
  TagDictGetPoint(d, kBasePoint, &p);
  EXPECT_EQ(p.x, 0x20000);
  EXPECT_EQ(p.y, 0x60000);

  // A number held as an object scales too: 0x18000 is 1.5 and becomes 3.0.
  TagDictPutObj(d, kTemp, kTagPutAdopt, NewMRealValue(0x18000));
  EXPECT_TRUE(TagDictTransformEntry(d, kTemp, scale2, false));
  EXPECT_EQ(TagDictGetMReal(d, kTemp), 0x30000);
  ObjectRelease(d);
}

// Number, name object and text must lead to one another for every tag. Names are interned, so
// looking the text up has to give the very same object and pointers can be compared.
TEST_F(TagDictTest, TagNames) {
  for (uint16_t tag = 0; tag < kTagCount; ++tag) {
    Obj name = TagNameOf(tag);
    ASSERT_TRUE(ObjectIsClass(name, kClass_MName));
    EXPECT_EQ(MStrView(name), kTagNames[tag]);
    EXPECT_EQ(TagNumberOf(name), tag);
    EXPECT_EQ(Send<sel::FindMName_t>(kClass_MName, kTagNames[tag]), name);
  }
  EXPECT_STREQ(kTagNames[0], "ascent");
  EXPECT_STREQ(kTagNames[125], "vertKernPairs");
  EXPECT_STREQ(kTagNames[129], "NameRecords");
  EXPECT_STREQ(kTagNames[130], "MoreUnicodes");
  EXPECT_EQ(TagNameOf(131), nullptr);
  Obj other = InternMName("notATag");
  // kTagCount, the first number past the loop above, is the answer for no tag, both for a foreign
  // name and for null.
  EXPECT_EQ(TagNumberOf(other), kTagCount);
  EXPECT_EQ(TagNumberOf(nullptr), kTagCount);
  ObjectRelease(other);
}

// Flags start at 0xFF and marking with 0 overwrites them, so 0 shows an object was visited and
// 0xFF that it was passed over. The name of a tag is marked along with its entry, and skipped with
// it.
TEST_F(TagDictTest, MarkingSkipsWeakAndTransientEntries) {
  Obj d = NewDict();
  Obj strong = NewMStringValue("s");
  Obj weak = ObjectRetain(NewMStringValue("w"));
  Obj transient = NewMStringValue("t");
  TagDictPutObj(d, kName, 0, strong);
  TagDictPutObj(d, kDocument, kTagWeak, weak);
  TagDictPutObj(d, kTemp, kTagTransient, transient);
  for (Obj o : {strong, weak, transient, TagNameOf(kName), TagNameOf(kTemp)}) AtomSetFlags(o, 0xFF);
  Send<sel::MarkSubObjects_t>(d, 0, kMarkSet);
  EXPECT_EQ(AtomGetFlags(strong), 0);
  EXPECT_EQ(AtomGetFlags(TagNameOf(kName)), 0);
  EXPECT_EQ(AtomGetFlags(weak), 0xFF);
  EXPECT_EQ(AtomGetFlags(transient), 0xFF);
  EXPECT_EQ(AtomGetFlags(TagNameOf(kTemp)), 0xFF);
  ObjectRelease(d);
  ObjectRelease(weak);
}

TEST_F(TagDictTest, RoundTripThroughTheFiler) {
  Obj d = NewDict();
  Obj list = Send<sel::New_t>(kClass_MListExt);
  TagDictPutLong(d, kAscent, 0, 100);
  TagDictPutMReal(d, kEm, 0, 0x7D0000);
  TagDictPutClass(d, kClass, 0, kClass_MListExt);
  TagDictPutPSString(d, kName, 0, "Test");
  TagDictPutObj(d, 5, 0, list);                   // "bitmapFonts"
  // Weak avoids a cycle of references that would keep d alive after its last release; on reading,
  // the reference has to lead to the new dictionary, not to the old.
  TagDictPutObj(d, kDocument, kTagWeak, d);        // a weak back reference to itself
  TagDictPutLong(d, kTemp, kTagTransient, 1);      // never written
  TagDictPutLong(d, kVertKern, 0, -7);             // a tag named at every occurrence
  const std::string bytes = Write(d);
  Obj back = Read(bytes);
  ASSERT_NE(back, nullptr);
  // kTemp is missing because it was transient, and the rest come in ascending tag order though 5
  // was put after higher tags.
  EXPECT_EQ(Tags(back), (std::vector<uint16_t>{kAscent, 5, kClass, kDocument, kEm, kName, kVertKern}));
  EXPECT_EQ(TagDictGetLong(back, kAscent), 100);
  EXPECT_EQ(TagDictGetMReal(back, kEm), 0x7D0000);
  EXPECT_EQ(Send<sel::TagDictGetClass_t>(back, kClass), kClass_MListExt);
  EXPECT_STREQ(TagDictGetCStr(back, kName), "Test");
  EXPECT_TRUE(ObjectIsClass(TagDictGet(back, 5), kClass_MListExt));
  EXPECT_EQ(TagDictGet(back, kDocument), back);
  EXPECT_EQ(TagDictGetLong(back, kVertKern), -7);
  EXPECT_EQ(Write(back), bytes);  // written again: the same bytes
  ObjectRelease(back);
  ObjectRelease(d);
}

// Tag names used while writing a damaged file: tag 125 is written under a
// name that is no tag.
Obj RenamedTag(uint16_t tag) { return tag == kVertKern ? TagDictTest::stranger_ : TagNameOf(tag); }

// Seven damaged entries go in, four come out sorted. The repeated kName loses its second value,
// kVertKern is dropped because its written name is unknown to the reader, and kEm because it holds
// a number where a string is demanded. kTemp keeps its number, which no class rule forbids.
TEST_F(TagDictTest, ReadingMendsOrderDropsUnknownTagsAndForeignClasses) {
  // Entries out of order, a tag twice, an entry under a name that is no tag,
  // and a number object under "name" (which holds strings).
  Obj d = NewDict();
  Obj first = NewMStringValue("first");
  Obj second = NewMStringValue("second");
  RawEntry(d, 0, kWidth, kTagTypeLong, 80);
  RawEntry(d, 1, kName, kTagTypeObj, static_cast<int32_t>(ObjectHandle(ObjectRetain(first))));
  RawEntry(d, 2, kVertKern, kTagTypeLong, 1);
  RawEntry(d, 3, kAscent, kTagTypeLong, 10);
  RawEntry(d, 4, kName, kTagTypeObj, static_cast<int32_t>(ObjectHandle(ObjectRetain(second))));
  RawEntry(d, 5, kEm, kTagTypeObj, static_cast<int32_t>(ObjectHandle(ObjectRetain(NewXIntegerValue(3)))));
  RawEntry(d, 6, kTemp, kTagTypeObj, static_cast<int32_t>(ObjectHandle(ObjectRetain(NewXIntegerValue(4)))));
  TagSetValueClass(kEm, kClass_MString);  // for this test, "em" holds strings
  // Only the writing half is swapped, so the reader uses the true mapping from names to numbers.
  FilerSetTagNames(&RenamedTag, &TagNumberOf);
  const std::string bytes = Write(d);
  // Both this and the value class below are global, so they are put back before the ASSERT, which
  // could leave the test early.
  FilerSetTagNames(&TagNameOf, &TagNumberOf);
  Obj back = Read(bytes);
  TagSetValueClass(kEm, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Tags(back), (std::vector<uint16_t>{kAscent, kName, kTemp, kWidth}));
  EXPECT_STREQ(TagDictGetCStr(back, kName), "first");  // the first entry read is kept
  EXPECT_EQ(TagDictGetLong(back, kWidth), 80);
  ObjectRelease(back);
  ObjectRelease(d);
}

// A heap object is passed in place of a filer. Both calls have to fail with kFailNoMemory instead
// of treating it as a filer, and CatchFailure turns the raised failure into a value to compare.
TEST_F(TagDictTest, DictionaryReadAndWrittenOnlyThroughAFiler) {
  Obj d = NewDict();
  Obj heap = ObjectRetain(NewHeap());
  EXPECT_EQ(CatchFailure([&] { Send<sel::WriteObject_t>(d, heap); }).code, kFailNoMemory);
  EXPECT_EQ(CatchFailure([&] { Send<sel::ReadObject_t>(kClass_TagDict, heap, nullptr); }).code, kFailNoMemory);
  ObjectRelease(heap);
  ObjectRelease(d);
}

}  // namespace
}  // namespace kip
