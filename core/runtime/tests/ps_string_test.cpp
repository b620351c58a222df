// Interpreter strings, string windows, window intervals and the sparse array.
#include <gtest/gtest.h>

#include <string>

#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/ps_string.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/value_classes.h"

namespace kip {
namespace {

// Exercises strings whose windows write through to shared bytes, the sparse array, and the readers
// that turn array elements into plain values. Operations run against small objects with known
// text, and refused ones are compared by failure code through CodeOf. The classes are installed
// before each test because its objects are made through them.
class PSStringTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallRuntimeClasses(); }
  static int16_t CodeOf(const std::function<void()>& body) { return CatchFailure(body).code; }
  FailFrame frame_;
};

TEST_F(PSStringTest, WindowsShareTheirBytes) {
  Obj s = ObjectRetain(NewSharedString(std::string("abcde")));
  Obj w = ObjectRetain(Send<sel::PsOpGetInterval_t>(s, 2, 3));
  EXPECT_EQ(PSStringText(w), "cde");
  // 88 is the code of "X". Index 0 of the window is byte 2 of the string, so "c" is the one
  // replaced.
  PsOpPut(w, 0, NewXIntegerValue(88));
  EXPECT_EQ(PSStringText(s), "abXde");
  // Three bytes from 3 would end at 6, past the length of 5. The next two have a negative start
  // and a negative count.
  EXPECT_EQ(CodeOf([&] { Send<sel::PsOpGetInterval_t>(s, 3, 3); }), kFailRange);
  EXPECT_EQ(CodeOf([&] { Send<sel::PsOpGetInterval_t>(s, -1, 2); }), kFailRange);
  EXPECT_EQ(CodeOf([&] { Send<sel::PsOpGetInterval_t>(s, 1, -1); }), kFailRange);
  Obj src = ObjectRetain(NewSharedString(std::string("xyz")));
  // Three bytes put at 3 would end at 6 and are refused; put at 2 they end exactly at 5 and fit.
  EXPECT_EQ(CodeOf([&] { Send<sel::PsOpPutInterval_t>(s, 3, src); }), kFailRange);
  Send<sel::PsOpPutInterval_t>(s, 2, src);
  EXPECT_EQ(PSStringText(s), "abxyz");
  // Unlike an array, which answers null, a string fails on a read outside its range.
  EXPECT_EQ(CodeOf([&] { PsOpGet(s, 5); }), kFailRange);
  EXPECT_EQ(CodeOf([&] { PsOpPut(s, -1, NewXIntegerValue(1)); }), kFailRange);
  for (Obj o : {src, w, s}) ObjectRelease(o);
}

TEST_F(PSStringTest, SpacesCompareAndGrowth) {
  Obj spaces = ObjectRetain(Send<sel::PsOpString_t>(kClass_SharedString, 4));
  EXPECT_EQ(PSStringText(spaces), "    ");
  Obj abc = ObjectRetain(NewSharedString(std::string("abc")));
  Obj abd = ObjectRetain(NewSharedString(std::string("abd")));
  Obj abc2 = ObjectRetain(NewSharedString(std::string("abc")));
  EXPECT_EQ(ObjectCompare(abc, abd), -1);
  EXPECT_EQ(ObjectCompare(abc, abc2), 0);
  Obj backing = Send<sel::GetSharable_t>(abc);
  // Two bytes at 5 in a backing of three make it grow to 5 + 2 = 7, where the window operation
  // above would have failed.
  Send<sel::PSStrPutInterval_t>(backing, "xy", 5, 2);
  EXPECT_EQ(Send<sel::PsOpLength_t>(backing), 7);
  // One byte at 65535 would make the length 65536, more than 16 bits can hold.
  EXPECT_EQ(CodeOf([&] { Send<sel::PSStrPutInterval_t>(backing, "x", 65535, 1); }), kFailRange);
  EXPECT_EQ(CodeOf([&] { Send<sel::NewSetCap_t>(kClass_PSString, -1); }), kFailNegativeSize);
  for (Obj o : {spaces, abc, abd, abc2}) ObjectRelease(o);
}

TEST_F(PSStringTest, SparseArrayForgetsNotdef) {
  Obj d = ObjectRetain(NewSparseDict());
  Obj a = InternMName("A");
  PsOpPut(d, 65, a);
  EXPECT_EQ(PsOpGet(d, 65), a);
  EXPECT_EQ(PsOpLast(d), 65);
  // Storing this name takes the entry away, so the index reads as null again and no longer counts
  // as the last one.
  PsOpPut(d, 65, Send<sel::FindMName_t>(kClass_MName, ".notdef"));
  EXPECT_EQ(PsOpGet(d, 65), nullptr);
  // The length is a constant and does not follow what is stored; only the last index does.
  EXPECT_EQ(PsOpLength(d), kSparseDictLength);
  EXPECT_EQ(PsOpLast(d), 0);
  ObjectRelease(a);
  ObjectRelease(d);
}

TEST_F(PSStringTest, ArrayReadersTreatMissingElementsAsAbsent) {
  Obj arr = ObjectRetain(NewPSArray(2));
  PsOpPut(arr, 0, NewXIntegerValue(7));
  EXPECT_EQ(PsOpGetLong(arr, 0), 7);
  EXPECT_EQ(PsOpGetLong(arr, 1), 0);
  // Index 5 is past the end, and it reads as 0 just like the null element at 1.
  EXPECT_EQ(PsOpGetMReal(arr, 5), 0);
  Obj empty = ObjectRetain(NewPSArray(0));
  EXPECT_EQ(PsOpGetLong(empty, 0), 0);
  // The old text shows that the reader itself writes the empty string and does not just leave the
  // buffer alone.
  char buffer[16] = "keep";
  PsOpGetText(empty, 0, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  ObjectRelease(empty);
  ObjectRelease(arr);
}

}  // namespace
}  // namespace kip
