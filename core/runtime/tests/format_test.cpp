// Format letters, class format chains and the field walkers.
#include "kip/runtime/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "test_classes.h"
#include "leak_checked_test.h"

namespace kip {
namespace {

// The tests measure ObjectLiveCount() against the inherited live_, which is how they notice that
// an object was freed without touching it.
class FormatTest : public testing::LeakCheckedTest {};

TEST_F(FormatTest, LetterWidthsAndForms) {
  // The three answers are independent: "%", "!", "#" and "." take an argument but are left out of
  // packed records, while "+" and the skipped letters have a width and nothing else.
  struct Case {
    char letter;
    int width;
    bool copied;
    bool takesArgument;
  } cases[] = {
      {'@', 4, true, true},  {'*', 4, true, true},   {'%', 4, false, true}, {'C', 1, true, true},
      {'c', 1, true, true},  {'S', 2, true, true},   {'s', 2, true, true},  {'L', 4, true, true},
      {'l', 4, true, true},  {'f', 4, true, true},   {'^', 2, true, true},  {'+', 28, false, false},
      {'!', 2, false, true}, {'#', 4, false, true},  {'.', 1, false, true}, {'d', 8, true, true},
      {':', 2, false, false}, {';', 4, false, false}, {'>', 4, false, false}, {'$', 1, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLetterWidth(c.letter), c.width) << c.letter;
    EXPECT_EQ(FormatLetterIsCopied(c.letter), c.copied) << c.letter;
    EXPECT_EQ(FormatLetterTakesArgument(c.letter), c.takesArgument) << c.letter;
  }
  // '\x80' is negative where char is signed, so a lookup by letter has to cope with values below
  // zero as well as with unknown letters.
  for (char bad : {'x', 'A', ' ', '0', '\x80'}) EXPECT_EQ(FormatLetterWidth(bad), -1) << bad;
  EXPECT_EQ(FormatFieldsWidth("##s##"), 18);
  EXPECT_EQ(FormatFieldsWidth("f;"), 8);
  EXPECT_EQ(FormatRecordWidth("S!%l#C"), 7);    // S, l, C
  EXPECT_EQ(FormatRecordWidth("Ll+S"), 8);      // stops at "+"
  EXPECT_EQ(FormatFieldsWidth(""), 0);
  // A single unknown letter answers -1, but inside a format it raises a failure, even after a
  // valid letter, so no partial width is returned.
  CaughtFailure f = CatchFailure([] { FormatFieldsWidth("Lx"); });
  EXPECT_EQ(f.code, -108);
}

TEST_F(FormatTest, ClassChainsSkipObjectAndAtom) {
  EXPECT_STREQ(ClassFieldChain(kClass_Array), "##");
  // The inherited fields come first: the Array chain "##" starts the Sortable chain, and that
  // starts the Dict chain "##s##".
  EXPECT_STREQ(ClassFieldChain(kClass_Sortable), "##s");
  EXPECT_STREQ(ClassFieldChain(kClass_Dict), "##s##");
  EXPECT_STREQ(ClassFieldChain(kClass_Atom), "!");  // its own format only
  EXPECT_STREQ(ClassFieldChain(kClass_Object), "");
  EXPECT_STREQ(ClassElementChain(kClass_Dict), "");
  // An unknown chain name gives an empty string rather than null, and the walkers read that as a
  // format of width 0.
  EXPECT_STREQ(ClassFormatChain(kClass_Dict, "other"), "");
  EXPECT_STREQ(ClassFormatChain(264, "format"), "");

  {
    // The inner block bounds the life of this class: its destructor gives index 258 back, and the
    // check after the block depends on that.
    ScopedTestClass tagged(258, {"TestTagged", kClass_Dict, 26, 8, "L", "SSl"});
    EXPECT_STREQ(ClassFieldChain(tagged), "##s##L");
    EXPECT_STREQ(ClassElementChain(tagged), "SSl");
  }
  // The chain follows the class row back when the index is given back.
  EXPECT_STREQ(ClassFieldChain(258), "");
}

TEST_F(FormatTest, PutAndGetArgsThroughEveryHandledLetter) {
  // "@*%CcSsLlf^!#.d:;>$" : 4+4+4+1+1+2+2+4+4+4+2+2+4+1+8+2+4+4+1 = 58 bytes.
  const char* format = "@*%CcSsLlf^!#.d:;>$";
  // The buffer and the offsets below are laid out for 58 bytes, so a different width stops the
  // test before anything is written.
  ASSERT_EQ(FormatFieldsWidth(format), 58);
  std::vector<uint8_t> fields(58, 0);
  Obj strong = ObjectNew(kClass_Atom, 0);
  Obj weak = ObjectNew(kClass_Atom, 0);
  Obj owned = ObjectNew(kClass_Atom, 0);
  // There are 15 values for 19 letters, because the last four letters take none. Several are wider
  // than their field on purpose: 0x1FF must shrink to 0xFF and 0x12345 to 0x2345.
  const FormatValue values[] = {strong, weak, owned, 0x1FF, -2, 0x12345, -3, 0xFFFFFFFFu, -4,
                                0x18000, 7, 0x2222, 0x33333333, 0x44, 2.5};
  FormatPutArgs(values, format, fields.data(), fields.size());
  EXPECT_EQ(strong->count, 1);
  EXPECT_EQ(weak->count, 0);  // "*" is not retained
  EXPECT_EQ(owned->count, 1);
  EXPECT_EQ(GetField<uint8_t>(fields.data(), 12), 0xFF);
  EXPECT_EQ(GetField<uint16_t>(fields.data(), 14), 0x2345);
  EXPECT_EQ(GetField<uint16_t>(fields.data(), 32), 0x2222);       // "!" stored
  EXPECT_EQ(GetField<uint32_t>(fields.data(), 34), 0x33333333u);  // "#" stored
  EXPECT_EQ(GetField<uint8_t>(fields.data(), 38), 0x44);          // "." stored
  // Fields are packed without padding, so the double starts at the odd offset 39 and cannot be
  // read through an ordinary double pointer.
  EXPECT_EQ(GetField<double>(fields.data(), 39), 2.5);

  Obj gotStrong = nullptr;
  Obj gotWeak = nullptr;
  uint16_t c = 0;
  int32_t sc = 0;
  uint32_t S = 0;
  int16_t s = 0;
  int64_t L = 0;
  int32_t l = 0;
  int32_t fixed = 0;
  uint16_t cls = 0;
  double d = 0;
  // "%", "!", "#" and "." took a value when storing but get no pointer here, so the list must
  // leave them out. The objects read back are borrowed: their counts do not rise.
  const FormatPointer pointers[] = {&gotStrong, &gotWeak, &c, &sc, &S, &s, &L, &l, &fixed, &cls, &d};
  FormatGetArgs(fields.data(), fields.size(), format, pointers);
  EXPECT_EQ(gotStrong, strong);
  EXPECT_EQ(gotWeak, weak);
  EXPECT_EQ(c, 0xFF);
  EXPECT_EQ(sc, -2);          // "c" is signed
  EXPECT_EQ(S, 0x2345u);      // "S" unsigned 16-bit
  EXPECT_EQ(s, -3);
  EXPECT_EQ(L, 0xFFFFFFFFLL); // "L" unsigned 32-bit
  EXPECT_EQ(l, -4);
  EXPECT_EQ(fixed, 0x18000);
  EXPECT_EQ(cls, 7);
  EXPECT_EQ(d, 2.5);

  // The buffer is plain bytes and would drop its references silently, so they are released here.
  // The released fields are set to zero, while the weak handle stays as it was.
  FormatReleaseRefs(fields.data(), fields.size(), format);  // "@" and "%", not "*"
  EXPECT_EQ(GetField<uint32_t>(fields.data(), 0), 0u);
  EXPECT_EQ(GetField<uint32_t>(fields.data(), 4), ObjectHandle(weak));
  EXPECT_EQ(GetField<uint32_t>(fields.data(), 8), 0u);
  EXPECT_EQ(ObjectLiveCount(), live_ + 1);  // strong and owned went back to 0 and were freed
  // The weak object was never retained and its count is still 0, so it is freed directly instead
  // of released.
  ObjectFree(weak);
}

TEST_F(FormatTest, PutArgsReplacesAndReleasesOwnedReferences) {
  std::vector<uint8_t> fields(8, 0);
  // The extra retain keeps a alive after the fields let go of it, so its count can still be read;
  // b has no other holder, and its end shows in the live count alone.
  Obj a = ObjectRetain(ObjectNew(kClass_Atom, 0));  // held by the test too
  Obj b = ObjectNew(kClass_Atom, 0);
  const FormatValue first[] = {a, b};
  FormatPutArgs(first, "@%", fields.data(), fields.size());
  EXPECT_EQ(a->count, 2);
  EXPECT_EQ(b->count, 1);
  // Storing the same object again keeps its count; replacing releases.
  const FormatValue second[] = {a, nullptr};
  FormatPutArgs(second, "@%", fields.data(), fields.size());
  EXPECT_EQ(a->count, 2);
  EXPECT_EQ(ObjectLiveCount(), live_ + 1);  // b freed
  FormatReleaseRefs(fields.data(), fields.size(), "@%");
  EXPECT_EQ(a->count, 1);
  ObjectRelease(a);
}

TEST_F(FormatTest, RecordCopySkipsUnstoredLettersOnTheObjectSideOnly) {
  // Fields "S%l!C" are 2+4+4+2+1 = 13 bytes; the packed record S l C is 7.
  std::vector<uint8_t> fields(13, 0xEE);
  SetField<uint32_t>(fields.data(), 2, 0);  // the "%" field holds no object
#pragma pack(push, 1)
  // Without packing, padding would follow s and c and the struct would take 12 bytes instead of
  // the 2 + 4 + 1 that the record format describes.
  struct Record {
    uint16_t s;
    int32_t l;
    uint8_t c;
  };
#pragma pack(pop)
  static_assert(sizeof(Record) == 7);
  ASSERT_EQ(FormatRecordWidth("S%l!C"), 7);
  const Record in{0xABCD, -77, 9};
  // The flag true means that the fields are the target. The field side moves past each letter, the
  // record side past the copied ones, so "l" is read at record offset 2 and written at field
  // offset 6.
  FormatCopyRecord(reinterpret_cast<const uint8_t*>(&in), "S%l!C", fields.data(), true, fields.size());
  EXPECT_EQ(GetField<uint16_t>(fields.data(), 0), 0xABCD);
  EXPECT_EQ(GetField<uint32_t>(fields.data(), 2), 0u);       // "%" untouched
  EXPECT_EQ(GetField<int32_t>(fields.data(), 6), -77);
  EXPECT_EQ(GetField<uint16_t>(fields.data(), 10), 0xEEEE);  // "!" untouched
  EXPECT_EQ(GetField<uint8_t>(fields.data(), 12), 9);
  Record out{};
  // Now the fields are the source, but the size passed is still theirs, 13 bytes, and not the 7 of
  // the record.
  FormatCopyRecord(fields.data(), "S%l!C", reinterpret_cast<uint8_t*>(&out), false, fields.size());
  const uint16_t s = out.s;  // copied: members of a packed struct are not aligned
  const int32_t l = out.l;
  const uint8_t c = out.c;
  EXPECT_EQ(s, 0xABCD);
  EXPECT_EQ(l, -77);
  EXPECT_EQ(c, 9);
}

TEST_F(FormatTest, RecordCopyIntoAnObjectRetainsNewAndReleasesOld) {
  std::vector<uint8_t> fields(8, 0);
  Obj old = ObjectNew(kClass_Atom, 0);
  Obj fresh = ObjectRetain(ObjectNew(kClass_Atom, 0));
  Obj weak = ObjectNew(kClass_Atom, 0);
  // The field holds the one reference to old, so replacing it has to free the object.
  SetObjField(fields.data(), 0, ObjectRetain(old));
  // A record carries 32-bit handles, not pointers, for both strong and weak references.
  uint32_t record[2] = {ObjectHandle(fresh), ObjectHandle(weak)};
  FormatCopyRecord(reinterpret_cast<const uint8_t*>(record), "@*", fields.data(), true, fields.size());
  EXPECT_EQ(fresh->count, 2);
  EXPECT_EQ(weak->count, 0);
  EXPECT_EQ(ObjectLiveCount(), live_ + 2);  // old freed
  // Copying out does not retain.
  uint32_t back[2] = {};
  FormatCopyRecord(fields.data(), "@*", reinterpret_cast<uint8_t*>(back), false, fields.size());
  EXPECT_EQ(back[0], ObjectHandle(fresh));
  EXPECT_EQ(fresh->count, 2);
  FormatReleaseRefs(fields.data(), fields.size(), "@*");
  ObjectRelease(fresh);
  ObjectFree(weak);
}

TEST_F(FormatTest, BadFormatsAndArgumentsFailBeforeChangingAnything) {
  std::vector<uint8_t> fields(6, 0x5A);
  Obj o = ObjectNew(kClass_Atom, 0);
  struct Case {
    const char* name;
    // Most cases fail at their second letter or argument. A walk that stored as it went would
    // already have written the first value, 1, over the 0x5A bytes, and the comparison in the loop
    // would show it.
    std::function<void()> run;
  } cases[] = {
      {"too few values", [&] { const FormatValue v[] = {1}; FormatPutArgs(v, "SL", fields.data(), 6); }},
      {"too many values", [&] { const FormatValue v[] = {1, 2, 3}; FormatPutArgs(v, "SL", fields.data(), 6); }},
      {"object for a number", [&] { const FormatValue v[] = {1, o}; FormatPutArgs(v, "SL", fields.data(), 6); }},
      {"number for an object", [&] { const FormatValue v[] = {1, 5}; FormatPutArgs(v, "S@", fields.data(), 6); }},
      {"double for a number", [&] { const FormatValue v[] = {1, 2.0}; FormatPutArgs(v, "SL", fields.data(), 6); }},
      {"wider than the fields", [&] { const FormatValue v[] = {1, 2}; FormatPutArgs(v, "LL", fields.data(), 6); }},
      {"unknown letter", [&] { const FormatValue v[] = {1}; FormatPutArgs(v, "Sz", fields.data(), 6); }},
      {"null format", [&] { FormatPutArgs({}, nullptr, fields.data(), 6); }},
      {"pointer of the wrong kind", [&] {
         double d;
         const FormatPointer p[] = {&d};
         FormatGetArgs(fields.data(), 6, "S", p);
       }},
      {"object pointer for a number", [&] {
         Obj x;
         const FormatPointer p[] = {&x};
         FormatGetArgs(fields.data(), 6, "L", p);
       }},
      {"record wider than the fields", [&] {
         // The record is large enough for "LL", so the 6 bytes of the fields are what makes this
         // case fail.
         uint8_t r[8] = {};
         FormatCopyRecord(r, "LL", fields.data(), true, 6);
       }},
      {"releasing past the fields", [&] { FormatReleaseRefs(fields.data(), 6, "SS@"); }},
  };
  for (const Case& c : cases) {
    CaughtFailure f = CatchFailure(c.run);
    EXPECT_TRUE(f.failed) << c.name;
    EXPECT_EQ(f.code, -108) << c.name;
    for (uint8_t b : fields) ASSERT_EQ(b, 0x5A) << c.name;
  }
  // The rejected calls must not have retained the object either; with its count still 0, it is
  // freed directly.
  EXPECT_EQ(o->count, 0);
  ObjectFree(o);
}

TEST_F(FormatTest, UnhandledLettersEndTheWalk) {
  // "+" (a matrix) is not handled by the argument and record forms: the
  // walk stops in front of it.
  std::vector<uint8_t> fields(34, 0);
  const FormatValue v[] = {0x1234, 0x55};
  // The buffer has room for all three letters, 2 + 4 + 28 = 34 bytes, so the walk ends because of
  // "+" and not for lack of space. Two values are enough, since "+" takes none.
  FormatPutArgs(v, "SL+", fields.data(), fields.size());
  EXPECT_EQ(GetField<uint16_t>(fields.data(), 0), 0x1234);
  EXPECT_EQ(GetField<uint32_t>(fields.data(), 2), 0x55u);
  for (size_t i = 6; i < fields.size(); ++i) ASSERT_EQ(fields[i], 0);
  // The skipped letters ":;>$" take no argument.
  std::vector<uint8_t> more(15, 0);
  // The skipped letters still take up room, 2 + 4 + 4 + 1 = 11 bytes, which puts "L" at offset 11
  // of 15.
  const FormatValue w[] = {9};
  FormatPutArgs(w, ":;>$L", more.data(), more.size());
  EXPECT_EQ(GetField<uint32_t>(more.data(), 11), 9u);
}

}  // namespace
}  // namespace kip
