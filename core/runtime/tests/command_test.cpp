// Commands: the bounded stack's window, redo discarding and depth limits,
// compound commands' rollback, element puts and swaps, menu texts.
#include "kip/runtime/command.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/runtime_classes.h"
#include "leak_checked_test.h"
#include "test_classes.h"

namespace kip {
namespace {

// A command that logs "D<id>" / "U<id>" and fails when its id is listed.
std::vector<std::string> gLog;
// Ids whose DoIt or UndoIt is to fail. These sets and the log are globals that outlive a test, so
// SetUp empties them.
std::set<int32_t> gFailDo, gFailUndo;
constexpr size_t kIdOffset = 8;

int32_t Id(Obj c) { return GetField<int32_t>(c->data, kIdOffset); }
// The failure is raised before the log entry is made, so a failed part leaves no trace in gLog.
// The id travels as the failure's value, which lets a test see which part failed.
void LogDo(Obj c) {
  if (gFailDo.count(Id(c))) RaiseFailure(77, Id(c));
  gLog.push_back("D" + std::to_string(Id(c)));
}
// Code 78 instead of 77 tells a failing undo from a failing do.
void LogUndo(Obj c) {
  if (gFailUndo.count(Id(c))) RaiseFailure(78, Id(c));
  gLog.push_back("U" + std::to_string(Id(c)));
}

class CommandTest : public testing::LeakCheckedTest {
 protected:
  static void SetUpTestSuite() { InstallRuntimeClasses(); }
  // The methods are bound anew for each test because gtest builds a fresh fixture, and with it a
  // fresh logged_ class, every time.
  void SetUp() override {
    gLog.clear();
    gFailDo.clear();
    gFailUndo.clear();
    SetMethod<sel::DoIt_t>(logged_, &LogDo);
    SetMethod<sel::UndoIt_t>(logged_, &LogUndo);
  }
  // The command comes back without a retain by the caller. Tests either hand it straight to a
  // stack or compound command, or wrap the call in ObjectRetain and release it themselves.
  Obj Logged(int32_t id) {
    Obj c = NewCommand(logged_, nullptr, 0);
    SetField<int32_t>(c->data, kIdOffset, id);
    return c;
  }
  // The ids the stack holds, oldest first.
  static std::vector<int32_t> Ids(Obj stack) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < MListSize(stack); ++i) v.push_back(Id(MListAt(stack, i)));
    return v;
  }
  // Each call moves the stack's position, so repeated calls walk back through the history. 0
  // stands for "nothing to undo", which is why the tests number their commands from 1.
  static int32_t UndoId(Obj stack) {
    Obj c = Send<sel::CmdStkUndoCmd_t>(stack);
    return c ? Id(c) : 0;
  }
  static int32_t RedoId(Obj stack) {
    Obj c = Send<sel::CmdStkRedoCmd_t>(stack);
    return c ? Id(c) : 0;
  }

  ScopedTestClass logged_{80, {"LoggedCommand", kClass_Command, 12, 0, nullptr, nullptr}};
};

// With a depth of 3, the fourth push drops command 1 and leaves 2, 3, 4 with the end at 3. Three
// undos use these up. The fourth finds nothing and must not move the position, otherwise the redo
// after it would not return 2.
TEST_F(CommandTest, FullStackSlidesItsWindow) {
  Obj s = ObjectRetain(NewCommandStack(3));
  for (int id = 1; id <= 4; ++id) Send<sel::CmdStkPush_t>(s, Logged(id));
  EXPECT_EQ(Ids(s), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(CmdStkGetEnd(s), 3);
  EXPECT_EQ(UndoId(s), 4);
  EXPECT_EQ(UndoId(s), 3);
  EXPECT_EQ(UndoId(s), 2);
  EXPECT_EQ(UndoId(s), 0);
  EXPECT_EQ(RedoId(s), 2);
  ObjectRelease(s);
}

// Two undos leave the position just after command 1, with 2 and 3 on the redo side. Pushing 4
// there throws both away, since they no longer follow from the current state, and the list becomes
// 1, 4.
TEST_F(CommandTest, PushDiscardsTheRedoSide) {
  Obj s = ObjectRetain(NewCommandStack(10));
  for (int id = 1; id <= 3; ++id) Send<sel::CmdStkPush_t>(s, Logged(id));
  EXPECT_EQ(UndoId(s), 3);
  EXPECT_EQ(UndoId(s), 2);
  bool redo = false, undo = false;
  // The redo flag comes first in CmdStkStatus, then the undo flag.
  Send<sel::CmdStkStatus_t>(s, &redo, &undo);
  EXPECT_TRUE(redo);
  EXPECT_TRUE(undo);
  EXPECT_EQ(Id(Send<sel::CmdStkGetRedoCmd_t>(s)), 2);
  EXPECT_EQ(Id(Send<sel::CmdStkGetUndoCmd_t>(s)), 1);  // Get moves nothing
  Send<sel::CmdStkPush_t>(s, Logged(4));
  EXPECT_EQ(Ids(s), (std::vector<int32_t>{1, 4}));
  Send<sel::CmdStkStatus_t>(s, &redo, &undo);
  EXPECT_FALSE(redo);
  EXPECT_EQ(RedoId(s), 0);
  EXPECT_EQ(UndoId(s), 4);
  EXPECT_EQ(UndoId(s), 1);
  Send<sel::CmdStkStatus_t>(s, &redo, &undo);
  EXPECT_TRUE(redo);
  EXPECT_FALSE(undo);
  Send<sel::CmdStkClear_t>(s);
  EXPECT_EQ(MListSize(s), 0);
  EXPECT_EQ(CmdStkGetPosition(s), 0);
  ObjectRelease(s);
}

// Depth 0 and negative depths (a preference is untrusted): nothing is ever
// undoable, the list never grows past the one command last pushed, and a
// push on the empty stack removes nothing.
TEST_F(CommandTest, DepthZeroAndNegativeHoldOnlyTheLastPush) {
  // -32768 is the smallest int16_t, whose negation does not fit the type, so it catches a limit
  // that is made positive by changing its sign. All three depths must read back as 0.
  for (int16_t depth : {int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
    SCOPED_TRACE(depth);
    Obj s = ObjectRetain(NewCommandStack(depth));
    EXPECT_EQ(CmdStkGetDepthLimit(s), 0);
    for (int id = 1; id <= 5; ++id) {
      Send<sel::CmdStkPush_t>(s, Logged(id));
      EXPECT_EQ(Ids(s), (std::vector<int32_t>{id}));
    }
    EXPECT_EQ(UndoId(s), 0);
    EXPECT_EQ(RedoId(s), 0);
    // Both flags start as true, so the checks below pass only if CmdStkStatus really writes them.
    bool redo = true, undo = true;
    Send<sel::CmdStkStatus_t>(s, &redo, &undo);
    EXPECT_FALSE(redo);
    EXPECT_FALSE(undo);
    ObjectRelease(s);
  }
}

// 32767 is the largest int16_t, so arithmetic such as depth + 1 done in that type would overflow
// here.
TEST_F(CommandTest, LargestDepthReservesAndWorks) {
  Obj s = ObjectRetain(NewCommandStack(32767));
  Send<sel::CmdStkPush_t>(s, Logged(1));
  EXPECT_EQ(UndoId(s), 1);
  ObjectRelease(s);
}

// The logged class overrides only DoIt and UndoIt. That RedoIt logs a second "D5" shows that the
// inherited RedoIt goes through DoIt, so a command class needs no redo of its own unless it has to
// act differently.
TEST_F(CommandTest, RedoIsASecondDoIt) {
  Obj c = ObjectRetain(Logged(5));
  Send<sel::DoIt_t>(c);
  Send<sel::UndoIt_t>(c);
  Send<sel::RedoIt_t>(c);
  EXPECT_EQ(gLog, (std::vector<std::string>{"D5", "U5", "D5"}));
  Obj plain = ObjectRetain(NewCommand(kClass_Command, nullptr, 1016));
  Send<sel::RedoIt_t>(plain);  // does nothing, raises nothing
  Send<sel::UndoIt_t>(plain);
  EXPECT_EQ(Send<sel::CmdGetNumber_t>(plain), 1016);
  ObjectRelease(plain);
  ObjectRelease(c);
}

// Compound commands: run order, and the rollback of the parts already done
// when one fails (the failing part is left alone, later parts never run).
TEST_F(CommandTest, CompoundOrderAndRollback) {
  struct Case {
    const char* name;
    ClassIndex cls;
    bool undo;            // send UndoIt (after a clean DoIt) instead of DoIt
    std::set<int32_t> failDo, failUndo;
    std::vector<std::string> log;  // after the call under test
    bool fails;
  };
  // MultiCommand undoes its parts from last to first, MultiDoCommand in the order they were added.
  // A rollback walks back over the parts already handled: when the MultiDoCommand undo fails at 3,
  // U1 and U2 have run, so D2 and then D1 follow. A failure at the first part leaves nothing to
  // roll back and the log stays empty.
  const std::vector<Case> cases = {
      {"multi do", kClass_MultiCommand, false, {}, {}, {"D1", "D2", "D3"}, false},
      {"multi undo", kClass_MultiCommand, true, {}, {}, {"U3", "U2", "U1"}, false},
      {"multido undo", kClass_MultiDoCommand, true, {}, {}, {"U1", "U2", "U3"}, false},
      {"multi do fails at 2", kClass_MultiCommand, false, {2}, {}, {"D1", "U1"}, true},
      {"multi do fails at 1", kClass_MultiCommand, false, {1}, {}, {}, true},
      {"multi undo fails at 2", kClass_MultiCommand, true, {}, {2}, {"U3", "D3"}, true},
      {"multido undo fails at 2", kClass_MultiDoCommand, true, {}, {2}, {"U1", "D1"}, true},
      {"multido undo fails at 3", kClass_MultiDoCommand, true, {}, {3}, {"U1", "U2", "D2", "D1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Obj multi = ObjectRetain(NewCommand(c.cls, nullptr, 0));
    for (int id = 1; id <= 3; ++id) Send<sel::AddCommand_t>(multi, Logged(id));
    // An undo case first needs all three parts done. This must come before the failure sets are
    // filled, and the log is cleared afterwards so that it holds only the call under test.
    if (c.undo) Send<sel::DoIt_t>(multi);
    gLog.clear();
    gFailDo = c.failDo;
    gFailUndo = c.failUndo;
    const CaughtFailure f = CatchFailure([&] {
      if (c.undo) {
        Send<sel::UndoIt_t>(multi);
      } else {
        Send<sel::DoIt_t>(multi);
      }
    });
    EXPECT_EQ(f.failed, c.fails);
    if (c.fails) {
      EXPECT_EQ(f.code, c.undo ? 78 : 77);  // passed on unchanged
      // begin() is enough because each failing case lists exactly one id. The failures raised by
      // the parts carry that id, so the compound command must not put a value of its own in its
      // place.
      EXPECT_EQ(f.value, c.undo ? *c.failUndo.begin() : *c.failDo.begin());
    }
    EXPECT_EQ(gLog, c.log);
    // Left filled, the sets would reach into the next case, where the preparing DoIt has to
    // succeed.
    gFailDo.clear();
    gFailUndo.clear();
    ObjectRelease(multi);
  }
}

// Command 9 is added to the clone only, after the cloning, and yet DoIt on the original runs it.
// Both commands hold the same list object, so a change through one shows in the other.
TEST_F(CommandTest, CloneSharesThePartsList) {
  Obj a = ObjectRetain(NewCommand(kClass_MultiCommand, nullptr, 3));
  Obj b = ObjectRetain(Send<sel::Clone_t>(a));
  Send<sel::AddCommand_t>(b, Logged(9));
  EXPECT_EQ(MultiCommandParts(a), MultiCommandParts(b));
  Send<sel::DoIt_t>(a);
  EXPECT_EQ(gLog, (std::vector<std::string>{"D9"}));
  ObjectRelease(a);
  ObjectRelease(b);  // the shared list goes with the last holder
}

// The array starts as z, null, null, orig, null. The recorded steps put x and then y in slot 3,
// swap slots 0 and 1, and swap slot 2 with itself, which must change nothing. DoIt therefore gives
// null, z, null, y, null.
TEST_F(CommandTest, PsOpPutsAndSwapsExchangeValues) {
  Obj array = ObjectRetain(NewPSArray(5));
  Obj orig = ObjectRetain(ObjectNew(kClass_Atom, 0));
  Obj x = ObjectRetain(ObjectNew(kClass_Atom, 0));
  Obj y = ObjectRetain(ObjectNew(kClass_Atom, 0));
  Obj z = ObjectRetain(ObjectNew(kClass_Atom, 0));
  PsOpPut(array, 3, orig);
  PsOpPut(array, 0, z);
  Obj cmd = ObjectRetain(NewCommand(kClass_PsOpCommand, nullptr, 0));
  EXPECT_TRUE(Send<sel::EmptyCommand_t>(cmd));
  Send<sel::CmdPsOpPut_t>(cmd, array, 3, x);
  Send<sel::CmdPsOpPut_t>(cmd, array, 3, y);
  Send<sel::CmdPsOpSwap_t>(cmd, array, 0, 1);
  Send<sel::CmdPsOpSwap_t>(cmd, array, 2, 2);
  EXPECT_FALSE(Send<sel::EmptyCommand_t>(cmd));
  EXPECT_EQ(PsOpGet(array, 3), orig);  // recording changes nothing
  // The second round shows that an undone command can be done again with the same result. The two
  // puts on slot 3 need undoing from last to first: each hands back the value it replaced, so the
  // other order would end with x in the slot instead of orig.
  for (int round = 0; round < 2; ++round) {
    Send<sel::DoIt_t>(cmd);
    EXPECT_EQ(PsOpGet(array, 3), y);
    EXPECT_EQ(PsOpGet(array, 0), nullptr);
    EXPECT_EQ(PsOpGet(array, 1), z);
    EXPECT_EQ(PsOpGet(array, 2), nullptr);
    Send<sel::UndoIt_t>(cmd);
    EXPECT_EQ(PsOpGet(array, 3), orig);
    EXPECT_EQ(PsOpGet(array, 0), z);
    EXPECT_EQ(PsOpGet(array, 1), nullptr);
  }
  // A clone holds its own references: freeing both leaves the values alive
  // with the counts they had.
  Obj copy = ObjectRetain(Send<sel::Clone_t>(cmd));
  ObjectRelease(copy);
  ObjectRelease(cmd);
  // Only the test's own reference to x and y is left, so neither the command nor its clone kept or
  // dropped one too many.
  EXPECT_EQ(x->count, 1);
  EXPECT_EQ(y->count, 1);
  EXPECT_EQ(orig->count, 2);  // ours and the array's
  for (Obj o : {array, orig, x, y, z}) ObjectRelease(o);
}

// Recording accepts index 5 for an array of two; the failure comes only when DoIt applies the put.
// After the command is released, x is back at a count of 1, so the failed run leaks no reference.
TEST_F(CommandTest, PsOpPutPastTheEndFails) {
  Obj array = ObjectRetain(NewPSArray(2));
  Obj x = ObjectRetain(ObjectNew(kClass_Atom, 0));
  Obj cmd = ObjectRetain(NewCommand(kClass_PsOpCommand, nullptr, 0));
  Send<sel::CmdPsOpPut_t>(cmd, array, 5, x);
  EXPECT_TRUE(CatchFailure([&] { Send<sel::DoIt_t>(cmd); }).failed);
  ObjectRelease(cmd);
  EXPECT_EQ(x->count, 1);
  ObjectRelease(x);
  ObjectRelease(array);
}

TEST_F(CommandTest, MenuTexts) {
  EXPECT_EQ(CommandMenuText(nullptr, true), "Can't Undo");
  EXPECT_EQ(CommandMenuText(nullptr, false), "Can't Redo");
  // The lookup answers for numbers 5 and 6 only and returns an empty string for the rest. Its
  // texts carry their own shortcut after a tab, and one ends in dots.
  SetMenuTextLookup([](int n) {
    return n == 5 ? std::string("Cut\tCtrl+X") : n == 6 ? std::string("Transform...\tCtrl+\\") : std::string();
  });
  // The looked-up text loses its shortcut and its dots before "Undo" and Ctrl+Z are put around it,
  // so 6 gives "Undo Transform". Numbers 1001 and 1022 get names without the lookup, while their
  // neighbours 1000 and 1023 fall back to a bare "Undo".
  const std::vector<std::pair<uint16_t, std::string>> undo = {
      {0, "Undo\tCtrl+Z"},        {5, "Undo Cut\tCtrl+Z"},    {6, "Undo Transform\tCtrl+Z"},
      {1001, "Undo Dizezevo tool\tCtrl+Z"}, {1022, "Undo Move\tCtrl+Z"},
      {1000, "Undo\tCtrl+Z"},     {1023, "Undo\tCtrl+Z"}};
  for (const auto& [number, text] : undo) {
    Obj c = ObjectRetain(NewCommand(kClass_Command, nullptr, number));
    EXPECT_EQ(CommandMenuText(c, true), text);
    ObjectRelease(c);
  }
  Obj c = ObjectRetain(NewCommand(kClass_Command, nullptr, 1021));
  EXPECT_EQ(CommandMenuText(c, false), "Redo Change kerning\tCtrl+Y");
  ObjectRelease(c);
  // The lookup is set outside the fixture, so it is taken out again to keep later tests from
  // seeing it.
  SetMenuTextLookup(nullptr);
}

}  // namespace
}  // namespace kip
