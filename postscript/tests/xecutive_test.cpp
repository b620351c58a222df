// Snippets through XBatch: the stack afterwards, the failures, the limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/model/encoding.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/value_classes.h"

namespace kip {
namespace {

class XecutiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPostScriptClasses();
    XSetOutput([this](std::string_view text) { output_ += text; });
  }
  void TearDown() override { XSetOutput(nullptr); }

  // Runs the text in a fresh reading executive; answers the stack printed
  // bottom to top with `==` forms joined by spaces, or "!code".
  std::string Run(const std::string& text, XecutiveOptions options = {}) {
    Obj x = ObjectRetain(NewXecutive(kClass_Xecutive, options));
    std::string result;
    const CaughtFailure caught = CatchFailure([&] { XBatchText(x, text); });
    if (caught.failed) {
      result = "!" + std::to_string(caught.code);
    } else {
      Obj stack = XOperandStack(x);
      for (int32_t i = XStackDepth(stack) - 1; i >= 0; --i) {
        std::string t = XObjText(XStackPeek(stack, i), false);
        while (!t.empty() && t.back() == '\n') t.pop_back();
        if (!result.empty()) result += ' ';
        result += t;
      }
    }
    ObjectRelease(x);
    return result;
  }

  std::string output_;
};

struct Case {
  const char* text;
  const char* stack;
};

TEST_F(XecutiveTest, SnippetsLeaveTheStackAsTheLanguageSays) {
  const Case cases[] = {
      {"1 2 add", "3"},
      {"{1 2 add}", "{ 12add}"},
      {"3.0 1e2 2147483648", "3 100 2.14748e+09"},
      {"2147483647 1 add", "-2147483648"},
      {"1 0.5 add 7 2 div", "1.5 3.5"},
      {"7 2 idiv -7 2 idiv -7 2 mod", "3 -3 -1"},
      {"1 2 bitshift -8 1 bitshift", "0 -4"},
      {"30 sin 1000 mul round 1 -1 atan -1 1 atan", "500 135 315"},
      {"2 10 exp", "1024"},
      {"1 1 3 {} for", "1 2 3"},
      {"3 -1 1 {} for", "3 2 1"},
      {"1 0.5 2 {} for", "1 1.5 2"},
      {"{stop} stopped 5", "true 5"},
      {"{1} stopped", "1 false"},
      {"save /a 1 def restore /a where", "false"},
      {"3 string length", "3"},
      {"(abcde) 2 3 getinterval dup 0 88 put pop", ""},
      {"(abcde) dup 2 3 getinterval 0 88 put", "abXde"},
      {"[1 2] cvx exec", "1 2"},
      {"/a /a eq /a cvx /a cvx eq", "false true"},
      {"null null eq", "false"},
      {"16#FF 8#17 2#101", "255 15 5"},
      {"undefinedname 5", "5"},
      {"[1 2 3] 5 get", "null"},
      {"1 2 3 3 1 roll", "3 1 2"},
      {"1 2 3 3 -1 roll", "2 3 1"},
      {"(ab) (abc) lt (b) (a) gt", "true true"},
      {"true false xor 12 10 and 5 not", "true 8 -6"},
      {"-2.7 truncate -2.5 round 2.5 round", "-2 -2 3"},
      {"mark 1 2 counttomark", "mark 1 2 2"},
      {"/x 5 def x x mul", "25"},
      {"1 dict begin /y 4 def y end countdictstack", "4 2"},
      {"123 (    ) cvs", "123"},
      {"{a {b}} bind length", "2"},
      {"/F1 3 dict definefont pop /F1 findfont length /Nope findfont /Encoding get length", "0 256"},
      {"[1 2 3] {2 mul} forall", "2 4 6"},
      // Whole numbers and names a batch holds: values sharing a slot, a
      // name defined again, a literal and an executable name of one text.
      {"2049 1 2050 2 2048 0 -1 2047 1 2049 eq", "2049 1 2050 2 2048 0 -1 2047 false"},
      {"/x 1 def x /x 2 def x", "1 2"},
      {"/y 3 def /y load y", "3 3"},
      // Definitions found again after the dictionaries change: a name
      // shadowed in a pushed dictionary and seen again after its end.
      {"/z 1 def z 1 dict begin z /z 2 def z end z", "1 1 2 1"},
      // An operator that reads the current file takes the bytes right
      // after its token; scanning goes on after them.
      {"currentfile 3 string readstring abc pop 5 currentfile 2 string readstring xy pop", "abc 5 xy"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.stack) << c.text;
}

TEST_F(XecutiveTest, ManyNamesInOneBatchKeepTheirDefinitions) {
  // More names than the batch holds, each defined to its own number and
  // read back twice: names that share a slot never answer for each other.
  std::string text = "0";
  for (int i = 0; i < 600; ++i) text = "/n" + std::to_string(i) + " " + std::to_string(i) + " def " + text;
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 600; ++i) text += " n" + std::to_string(i) + " add";
  EXPECT_EQ(Run(text), std::to_string(2 * (599 * 600 / 2)));
}

TEST_F(XecutiveTest, BadInputFailsWithACode) {
  XecutiveOptions small;
  small.budget = 20000;
  const Case cases[] = {
      {"{} loop", "!1011"},
      {"1 0 2 {pop} for", "!1011"},
      {"1000000000 {} repeat", "!1011"},
      {"/a {a} def a 7", "7"},
      {"}", "!1007"},
      {"99#zz", "!1003"},
      {"1 0 idiv 3", "3"},
      {"-2147483648 -1 idiv 3", "3"},
      {"1000000000 string 3", "3"},
      {"-1 array 3", "3"},
      {"1 2 -1 index 3", "3"},
      {"1 2 -1 copy 3", "3"},
      {"[1 2] 5 9 put 3", "3"},
      {"(ab) -1 get 3", "3"},
      {"(a) (w) file 3", "3"},
      {"(x) run 3", "3"},
      {"start 3", "3"},
      {"1 eexec 3", "3"},
      {"[1 2] 0 null put currentfile pop 3", "3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text, small), c.stack) << c.text;
}

TEST_F(XecutiveTest, ReadingExecutivesRefuseFilesWithTheirCodes) {
  Obj x = ObjectRetain(NewXecutive());
  FailFrame frame;
  auto code = [&](const char* text) {
    const CaughtFailure caught = CatchFailure([&] {
      XStackClear(XOperandStack(x));
      Obj name = InternMName(text);
      HeldRef keep(name);
      ObjectRelease(name);
      if (std::string(text) == "file") {
        XPushString(x, "/tmp/kip-should-not-exist");
        XPushString(x, "w");
      }
      XExecObject(x, name, 0);
    });
    return caught.code;
  };
  EXPECT_EQ(code("file"), kXFile);
  EXPECT_EQ(code("run"), kXUndefined);
  EXPECT_EQ(code("start"), kXUndefined);
  ObjectRelease(x);
}

TEST_F(XecutiveTest, ErrorLimitEndsTheBatch) {
  XecutiveOptions options;
  options.errorLimit = 1;
  EXPECT_EQ(Run("undefinedname 5", options), "!1004");
  options.errorLimit = 2;
  EXPECT_EQ(Run("undefinedname 5", options), "5");
}

TEST_F(XecutiveTest, CancelCheckAborts) {
  XecutiveOptions options;
  options.budget = 0;
  int asked = 0;
  options.cancel = [&asked] { return ++asked > 2; };
  EXPECT_EQ(Run("{} loop", options), "!1011");
  EXPECT_GT(asked, 2);
}

TEST_F(XecutiveTest, PrintingMatchesPrintfG) {
  output_.clear();
  Run("0.1 = 1e-5 = 123456789.5 = 3.14159265 = (text) print /lit == [1 [2]] ==");
  EXPECT_EQ(output_, "0.11e-051.23457e+083.14159text/lit\n[ 1\n[ 2\n]\n\n]\n\n");
}

TEST_F(XecutiveTest, SelfContainingStructuresAreBounded) {
  EXPECT_EQ(Run("/p {1 p} def /p load dup 1 /p load put bind length"), "2");
  EXPECT_EQ(Run("[0] dup dup 0 exch put == 3"), "3");
}

TEST_F(XecutiveTest, ALastTokenWithoutDelimiterIsKept) { EXPECT_EQ(Run("1 2 add"), "3"); }

}  // namespace
}  // namespace kip

namespace kip {
namespace {

TEST(XValuesTest, NumbersStacksAndBooleans) {
  InstallPostScriptClasses();
  FailFrame frame;
  // Interned integers; the shared zero real.
  Obj seven = ObjectRetain(NewXIntegerValue(7));
  EXPECT_EQ(NewXIntegerValue(7), seven);
  ObjectRelease(seven);
  EXPECT_EQ(NewXReal(0.0), NewXReal(-0.0));
  // Conversions and rounding of the three number kinds.
  Obj fixed = ObjectRetain(NewMRealValue(-0x28000));  // -2.5
  EXPECT_EQ(Send<sel::XNumGetInteger_t>(fixed), -3);
  Obj floored = ObjectRetain(Send<sel::XNumFloor_t>(fixed));
  EXPECT_EQ(Send<sel::XNumGetMReal_t>(floored), -0x30000);
  Obj real = ObjectRetain(NewXReal(-2.7));
  EXPECT_EQ(Send<sel::XNumGetInteger_t>(real), -2);
  Obj truncated = ObjectRetain(Send<sel::XNumTruncate_t>(real));
  EXPECT_EQ(Send<sel::XNumGetReal_t>(truncated), -2.0);
  EXPECT_EQ(ObjectCompare(NewXIntegerValue(2147483647), NewXIntegerValue(-1)), 1);
  Obj one = ObjectRetain(NewXReal(1.0));
  EXPECT_EQ(ObjectCompare(NewXIntegerValue(1), one), 0);
  for (Obj o : {fixed, floored, real, truncated, one}) ObjectRelease(o);
  EXPECT_EQ(GetXBoolean(5), GetXBoolean(1));
  EXPECT_EQ(XObjText(GetXBoolean(5), false), "true");
  // A stack of 500 takes 500 and refuses the 501st; rolls and peeks.
  Obj stack = ObjectRetain(NewXStack(0));
  for (int i = 0; i < 500; ++i) XStackPush(stack, NewXIntegerValue(i));
  EXPECT_EQ(CatchFailure([&] { XStackPush(stack, GetXMark()); }).code, kXStackOverflow);
  EXPECT_EQ(XStackDepth(stack), 500);
  EXPECT_EQ(CatchFailure([&] { XStackRoll(stack, 1, 0); }).code, kXRange);
  EXPECT_EQ(CatchFailure([&] { XStackPeek(stack, -1); }).code, kXRange);
  XStackRoll(stack, 1, 500);
  EXPECT_EQ(Send<sel::XNumGetInteger_t>(XStackPeek(stack, 0)), 498);
  EXPECT_EQ(Send<sel::XNumGetInteger_t>(XStackPeek(stack, 499)), 499);
  XStackClear(stack);
  EXPECT_EQ(CatchFailure([&] { XStackPop(stack); }).code, kXStackUnderflow);
  ObjectRelease(stack);
}

TEST(XValuesTest, PrimitivesOfAnotherExecutiveKindDoNothing) {
  InstallPostScriptClasses();
  FailFrame frame;
  Obj x = ObjectRetain(NewXecutive());
  // A selector the base executive does not implement.
  Obj prim = ObjectRetain(NewXPrim(sel::XNumAdd, 3, "other"));
  EXPECT_EQ(XExecObject(x, prim, 1), 0);
  EXPECT_EQ(XStackDepth(XOperandStack(x)), 0);
  EXPECT_EQ(XObjText(prim, true), "--other--");
  ObjectRelease(prim);
  EXPECT_EQ(XStackDepth(XDictStack(x)), 2);
  EXPECT_EQ(CatchFailure([&] { Send<sel::XExecPrim_t>(x, 22); }).code, kXDictStackUnderflow);
  EXPECT_EQ(CatchFailure([&] { Send<sel::XExecPrim_t>(x, 200); }).code, kXUnknownOperator);
  ObjectRelease(x);
}

}  // namespace
}  // namespace kip

namespace kip {
namespace {

// Radix numbers: digits of the base in either case; a digit outside the
// base, and a value past 32 bits, are no number (1003), never a wrapped one.
TEST(RadixNumberTest, ReadsDigitsOfTheBaseAndRefusesOverflow) {
  struct Case {
    const char* text;
    int32_t value;
    int code;
  } cases[] = {{"16#FF", 255, 0}, {"16#ff", 255, 0}, {"2#101", 5, 0}, {"8#8", 0, 1003},
               {"2#2", 0, 1003},  {"16#FFFFFFFF", -1, 0}, {"16#100000000", 0, 1003}, {"36#ZZZZZZZ", 0, 1003}};
  for (const Case& c : cases) {
    int32_t got = 0;
    const CaughtFailure f = CatchFailure([&] { got = ParseRadixNumber(c.text, static_cast<int32_t>(strlen(c.text))); });
    EXPECT_EQ(f.code, c.code) << c.text;
    if (c.code == 0) EXPECT_EQ(got, c.value) << c.text;
  }
}

}  // namespace
}  // namespace kip
