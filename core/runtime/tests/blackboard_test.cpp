// Blackboards, blackboard libraries, the application's stack and the
// document manager base class.
#include "kip/runtime/blackboard.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/services.h"
#include "kip/runtime/value_classes.h"
#include "leak_checked_test.h"
#include "test_classes.h"

namespace kip {

// Both selectors share one signature of receiver, name and value. Two of them exist so that a test
// can tell which one a blackboard used for its call.
KIP_TEST_SELECTOR(TestHearFact, 1261, void(Obj, Obj, Obj))
KIP_TEST_SELECTOR(TestHearOther, 1262, void(Obj, Obj, Obj))

namespace {

// One notification as a receiver saw it. The pointers are not retained, so they serve for identity
// checks while the test still holds the objects. The handler fills in `via` itself, which shows
// which selector was sent.
struct Heard {
  Obj receiver, name, value;
  Selector via;
};
// Entries stand in the order of the calls, so the tests can check delivery order as well as
// content. Tests that send more than once clear it between steps.
std::vector<Heard> gHeard;
void HearFact(Obj r, Obj n, Obj v) { gHeard.push_back({r, n, v, sel::TestHearFact}); }
void HearOther(Obj r, Obj n, Obj v) { gHeard.push_back({r, n, v, sel::TestHearOther}); }

class BlackBoardTest : public testing::LeakCheckedTest {
 protected:
  static void SetUpTestSuite() {
    InstallRuntimeClasses();
    InstallApexAppClass();  // its "CurTool" name lives for the run
    // Atoms (and their kinds) listen; plain Objects answer neither selector.
    SetMethod<sel::TestHearFact_t>(kClass_Atom, &HearFact);
    // Both handlers sit on Atom, so an Atom can be asked through either selector, and the log
    // tells the two apart.
    SetMethod<sel::TestHearOther_t>(kClass_Atom, &HearOther);
  }
  void SetUp() override {
    gHeard.clear();
    name_ = InternMName("CmdStack");
    other_ = InternMName("Font");
    third_ = InternMName("LayerList");
    // The count is taken after the names are interned, because the fixture never gives those
    // references back and they must be part of the starting level.
    live_ = ObjectLiveCount();
  }
  void TearDown() override {
    // The application's stack is global and made on demand, so it has to go before the base
    // class's teardown. Otherwise its blackboards would still be alive there and would carry facts
    // into the next test.
    AppBlackBoardsShutdown();
    LeakCheckedTest::TearDown();
  }
  // A new object starts with a count of 0. Retaining it gives the test a reference of its own,
  // which the ObjectRelease at the end of the test drops.
  static Obj Held(Obj o) { return ObjectRetain(o); }
  Obj name_ = nullptr, other_ = nullptr, third_ = nullptr;
};

TEST_F(BlackBoardTest, PutTellsTheReceiversOfThatName) {
  Obj bb = Held(NewBlackBoard());
  Obj a = Held(ObjectNew(kClass_Atom, 0));
  Obj b = Held(ObjectNew(kClass_Atom, 0));
  Obj deaf = Held(ObjectNew(kClass_Object, 0));
  Obj v = Held(ObjectNew(kClass_Atom, 0));
  BBRequestAdd(bb, name_, a, sel::TestHearFact);
  BBRequestAdd(bb, name_, a, sel::TestHearOther);  // replaces the selector
  BBRequestAdd(bb, name_, b, sel::TestHearFact);
  BBRequestAdd(bb, name_, deaf, sel::TestHearFact);
  BBRequestAdd(bb, other_, b, sel::TestHearFact);
  EXPECT_TRUE(BBHasRequest(bb, name_));
  MDictPut(bb, name_, v);
  // Five requests give two calls: the second request of a replaced its first and kept its place in
  // front of b, deaf answers neither selector, and the last request is for another name.
  ASSERT_EQ(gHeard.size(), 2u);
  EXPECT_EQ(gHeard[0].receiver, a);
  EXPECT_EQ(gHeard[0].via, sel::TestHearOther);
  EXPECT_EQ(gHeard[1].receiver, b);
  EXPECT_EQ(gHeard[1].value, v);
  EXPECT_EQ(MDictGet(bb, name_), v);
  // Removing every request of b (null name) leaves a's.
  BBRequestRemove(bb, nullptr, b);
  BBRequestRemove(bb, name_, deaf);
  gHeard.clear();
  // Putting null is still a put, so the remaining receiver is told of it.
  MDictPut(bb, name_, nullptr);
  ASSERT_EQ(gHeard.size(), 1u);
  EXPECT_EQ(gHeard[0].receiver, a);
  // b held the one request for this name, and the removal with a null name covered it too.
  EXPECT_FALSE(BBHasRequest(bb, other_));
  for (Obj o : {bb, a, b, deaf, v}) ObjectRelease(o);
}

TEST_F(BlackBoardTest, LibraryCountsCheckOuts) {
  Obj lib = Held(NewBBLib());
  Obj key = Held(ObjectNew(kClass_Atom, 0));
  EXPECT_EQ(BLGetBB(lib, key), nullptr);
  BLCheckIn(lib, key);  // absent: nothing
  // The first check-out makes the blackboard and the next one returns the same object, so the use
  // count is 2 and it takes two check-ins before the library forgets the key.
  Obj bb = BLCheckOut(lib, key);
  EXPECT_TRUE(ObjectIsClass(bb, kClass_BlackBoard));
  EXPECT_EQ(BLCheckOut(lib, key), bb);
  EXPECT_EQ(BLUseCount(lib, key), 2);
  BLCheckIn(lib, key);
  EXPECT_EQ(BLGetBB(lib, key), bb);
  BLCheckIn(lib, key);
  EXPECT_EQ(BLGetBB(lib, key), nullptr);
  // Many keys grow the library past its steps; freeing releases them all.
  std::vector<Obj> keys;
  for (int i = 0; i < 20; ++i) {
    keys.push_back(Held(ObjectNew(kClass_Atom, 0)));
    BLCheckOut(lib, keys.back());
  }
  // Taking an entry out of the middle must leave the others reachable, including the last one
  // added.
  BLCheckIn(lib, keys[3]);
  EXPECT_EQ(BLGetBB(lib, keys[3]), nullptr);
  EXPECT_NE(BLGetBB(lib, keys[19]), nullptr);
  // Nineteen blackboards are still checked out here, so freeing the library has to end them
  // whatever their use counts.
  ObjectRelease(lib);
  for (Obj k : keys) ObjectRelease(k);
  ObjectRelease(key);
}

TEST_F(BlackBoardTest, AppStackPeeksFromTheTopAndPostsWhereHeard) {
  // This pointer is borrowed from the stack: the test does not release it and must not use it
  // after AppBlackBoardsShutdown.
  Obj base = AppBaseBlackBoard();
  Obj doc = Held(NewBlackBoard());
  Obj listener = Held(ObjectNew(kClass_Atom, 0));
  Obj v1 = Held(ObjectNew(kClass_Atom, 0));
  Obj v2 = Held(ObjectNew(kClass_Atom, 0));
  EXPECT_EQ(PeekFact(name_), nullptr);
  EXPECT_EQ(PeekFactInteger(name_), 0);
  AppPushBB(doc);
  EXPECT_EQ(AppTopBlackBoard(), doc);
  MDictPut(doc, name_, v1);
  BBRequestAdd(base, name_, listener, sel::TestHearFact);
  PostFact(name_, v2);  // the base has the receiver: it goes there
  EXPECT_EQ(MDictGet(base, name_), v2);
  EXPECT_EQ(PeekFact(name_), v1);  // the top hides the base
  EXPECT_EQ(gHeard.size(), 1u);
  PostFact(other_, v1);  // nobody listens or holds it: the top
  EXPECT_TRUE(MDictKnown(doc, other_));
  AppPopBB();
  AppPopBB();  // the base stays
  EXPECT_EQ(AppBlackBoardDepth(), 1);
  EXPECT_EQ(PeekFact(name_), v2);
  // The test keeps no reference to this value. Once posted it belongs to the blackboard, and it
  // goes when the stack is shut down.
  Obj three = NewXIntegerValue(3);
  PostFact(other_, three);
  EXPECT_EQ(PeekFactInteger(other_), 3);
  EXPECT_EQ(NumberGetInteger(v1), 0);
  BBRequestRemove(base, nullptr, listener);
  AppBlackBoardsShutdown();
  // A push before anything made the stack makes it, base first.
  AppPushBB(doc);
  EXPECT_EQ(AppBlackBoardDepth(), 2);
  EXPECT_EQ(AppTopBlackBoard(), doc);
  AppBlackBoardsShutdown();
  for (Obj o : {doc, listener, v1, v2}) ObjectRelease(o);
}

// The application class sets the current tool on the base blackboard, below
// any document blackboard, so that its receivers hear of it.
TEST_F(BlackBoardTest, ApexAppSetsTheToolOnTheBaseBlackBoard) {
  Obj curTool = CurToolFactName();
  EXPECT_EQ(curTool, InternMName("CurTool"));
  ObjectRelease(curTool);  // the second intern's reference
  Obj doc = Held(NewBlackBoard());
  Obj listener = Held(ObjectNew(kClass_Atom, 0));
  Obj tool = Held(ObjectNew(kClass_Atom, 0));
  // The application object is never retained, so its count stays 0 and the test ends it with
  // ObjectFree instead of ObjectRelease.
  Obj app = ObjectNew(kClass_ApexApp, 0);
  BBRequestAdd(AppBaseBlackBoard(), curTool, listener, sel::TestHearFact);
  AppPushBB(doc);
  Send<sel::AAppSetTool_t>(app, tool);
  EXPECT_EQ(MDictGet(AppBaseBlackBoard(), curTool), tool);
  EXPECT_FALSE(MDictKnown(doc, curTool));
  ASSERT_EQ(gHeard.size(), 1u);
  EXPECT_EQ(gHeard[0].value, tool);
  // The document blackboard on top does not know the name, so the look-up falls through to the
  // base.
  EXPECT_EQ(PeekFact(curTool), tool);
  BBRequestRemove(AppBaseBlackBoard(), nullptr, listener);
  AppBlackBoardsShutdown();
  ObjectFree(app);
  for (Obj o : {doc, listener, tool}) ObjectRelease(o);
}

// ---- the document manager base ----
class DepthPrefs : public PreferenceService {
 public:
  int32_t depth = 10;
  // Number 24 alone gives a value. The depth limit of 10 that the test expects of the command
  // stack comes from here.
  int32_t PrefGetValue(int n) override { return n == 24 ? depth : 0; }
};

struct Counter {
  std::vector<std::string> log;
};
// SetUp clears gHeard but neither this log nor gViewCalls, so a further test that reads them has
// to clear them first.
Counter gRuns;
void CountDo(Obj) { gRuns.log.push_back("do"); }
void CountUndo(Obj) { gRuns.log.push_back("undo"); }
std::vector<std::pair<Obj, Obj>> gViewCalls;
void SetViewMan(Obj view, Obj man) { gViewCalls.push_back({view, man}); }

TEST_F(BlackBoardTest, DocManPerformsUndoesAndRedoes) {
  DepthPrefs prefs;
  // The service is a local of this test, so the pointer must be reset before the test returns.
  SetPreferenceService(&prefs);
  SetDocViewSetDocMan(&SetViewMan);
  Obj doc = Held(ObjectNew(kClass_Atom, 0));
  Obj man = Held(Send<sel::NewDocMan_t>(kClass_DocMan, doc));
  Obj stack = Send<sel::DMGetCmdStack_t>(man);
  EXPECT_EQ(CmdStkGetDepthLimit(stack), 10);
  EXPECT_EQ(DocManDocument(man), doc);

  ScopedTestClass counted{80, {"CountedCommand", kClass_Command, 8, 0, nullptr, nullptr}};
  SetMethod<sel::DoIt_t>(counted, &CountDo);
  SetMethod<sel::UndoIt_t>(counted, &CountUndo);
  Obj cmd = NewCommand(counted, man, 0);
  Send<sel::DMPerformCommand_t>(man, cmd);
  Send<sel::DMPerformCommand_t>(man, nullptr);  // nothing
  Send<sel::DMCmdUndoIt_t>(man);
  Send<sel::DMCmdUndoIt_t>(man);  // nothing left
  Send<sel::DMCmdRedoIt_t>(man);
  Send<sel::DMCmdRedoIt_t>(man);
  // Six sends leave three entries. The null command, the second undo and the second redo find
  // nothing to run, and the redo that does run goes through DoIt again, hence the second "do".
  EXPECT_EQ(gRuns.log, (std::vector<std::string>{"do", "undo", "do"}));

  Obj view = Held(ObjectNew(kClass_Atom, 0));
  Send<sel::DMDocViewAdd_t>(man, view);
  EXPECT_EQ(MListSize(DocManViews(man)), 1);
  Send<sel::DMDocViewRemove_t>(man, view);
  EXPECT_EQ(MListSize(DocManViews(man)), 0);
  // Adding a view hands it the manager and removing it hands it null, each through the installed
  // hook.
  ASSERT_EQ(gViewCalls.size(), 2u);
  EXPECT_EQ(gViewCalls[0].second, man);
  EXPECT_EQ(gViewCalls[1].second, nullptr);

  ObjectRelease(man);
  ObjectRelease(view);
  // A count of 1 is the test's own reference, so the manager has given back the one it took on the
  // document.
  EXPECT_EQ(doc->count, 1);
  ObjectRelease(doc);
  SetDocViewSetDocMan(nullptr);
  SetPreferenceService(nullptr);
}


// Receivers that withdraw requests while a fact is being sent: the remover
// takes itself and the receiver after it out, so that one is never called;
// the closer frees the whole blackboard.
Obj gSendBoard = nullptr;
Obj gVictim = nullptr;
// The handler is not passed the blackboard, so it reaches it through the global. The null name
// withdraws every request of the receiver.
void HearAndWithdraw(Obj r, Obj n, Obj v) {
  gHeard.push_back({r, n, v, sel::TestHearOther});
  BBRequestRemove(gSendBoard, nullptr, r);
  BBRequestRemove(gSendBoard, nullptr, gVictim);
}
void HearAndClose(Obj r, Obj n, Obj v) {
  gHeard.push_back({r, n, v, sel::TestHearOther});
  // The global is cleared before the release, so it never points at a freed blackboard. The
  // reference dropped is the only one the test holds, which ends the blackboard while MDictPut is
  // still running on it.
  ObjectRelease(std::exchange(gSendBoard, nullptr));
}

TEST_F(BlackBoardTest, ReceiversMayWithdrawOrCloseDuringASend) {
  ScopedTestClass remover(247, {"TestRemover", kClass_Atom, 4, 0, nullptr, nullptr});
  SetMethod<sel::TestHearOther_t>(remover.index(), &HearAndWithdraw);
  Obj v = Held(ObjectNew(kClass_Atom, 0));
  Obj a = Held(ObjectNew(kClass_Atom, 0));
  Obj r = Held(ObjectNew(remover.index(), 0));
  Obj victim = Held(ObjectNew(kClass_Atom, 0));
  Obj after = Held(ObjectNew(kClass_Atom, 0));
  gSendBoard = Held(NewBlackBoard());
  gVictim = victim;
  BBRequestAdd(gSendBoard, name_, a, sel::TestHearFact);
  BBRequestAdd(gSendBoard, name_, r, sel::TestHearOther);
  BBRequestAdd(gSendBoard, name_, victim, sel::TestHearFact);
  BBRequestAdd(gSendBoard, name_, after, sel::TestHearFact);
  // The requests stand as a, r, victim, after. Once r withdraws itself and the victim, `after`
  // moves from index 3 to 1, so a walk that simply went on at index 2 would miss it.
  MDictPut(gSendBoard, name_, v);
  ASSERT_EQ(gHeard.size(), 3u);
  EXPECT_EQ(gHeard[0].receiver, a);
  EXPECT_EQ(gHeard[1].receiver, r);
  EXPECT_EQ(gHeard[2].receiver, after);  // the victim was skipped
  EXPECT_TRUE(BBHasRequest(gSendBoard, name_));
  ObjectRelease(std::exchange(gSendBoard, nullptr));

  // A receiver that frees the blackboard mid-send: the rest of the send is
  // skipped and nothing freed is touched.
  ScopedTestClass closer(258, {"TestCloser", kClass_Atom, 4, 0, nullptr, nullptr});
  SetMethod<sel::TestHearOther_t>(closer.index(), &HearAndClose);
  Obj c = Held(ObjectNew(closer.index(), 0));
  gSendBoard = Held(NewBlackBoard());
  // The closer is registered ahead of a, so a single entry in the log proves that a was not called
  // after the blackboard had gone.
  BBRequestAdd(gSendBoard, name_, c, sel::TestHearOther);
  BBRequestAdd(gSendBoard, name_, a, sel::TestHearFact);
  gHeard.clear();
  MDictPut(gSendBoard, name_, v);
  ASSERT_EQ(gHeard.size(), 1u);
  EXPECT_EQ(gSendBoard, nullptr);
  for (Obj o : {v, a, r, victim, after, c}) ObjectRelease(o);
}

TEST_F(BlackBoardTest, RoutingOffBuffersTheLastValueAndDeliversTopFirst) {
  Obj base = AppBaseBlackBoard();
  Obj doc = Held(NewBlackBoard());
  AppPushBB(doc);
  Obj listener = Held(ObjectNew(kClass_Atom, 0));
  BBRequestAdd(base, name_, listener, sel::TestHearFact);
  Obj v1 = Held(ObjectNew(kClass_Atom, 0));
  Obj v2 = Held(ObjectNew(kClass_Atom, 0));
  Obj v3 = Held(ObjectNew(kClass_Atom, 0));

  SetFactRouting(false);
  EXPECT_FALSE(FactRouting());
  // While routing is off a post is only remembered, one value per name, along with whether it was
  // meant for the top.
  PostFact(name_, v1);
  PostFact(name_, v2);   // replaces v1 in the buffer
  PostFactTop(other_, v3);
  EXPECT_EQ(PeekFact(name_), nullptr);  // buffered facts are not visible
  EXPECT_EQ(PeekFact(other_), nullptr);
  EXPECT_TRUE(gHeard.empty());

  // Switching routing on delivers what was buffered. The listener hears once, with v2, and v1 is
  // never sent.
  SetFactRouting(true);
  ASSERT_EQ(gHeard.size(), 1u);
  EXPECT_EQ(gHeard[0].value, v2);
  EXPECT_EQ(MDictGet(base, name_), v2);   // where the receiver listens
  EXPECT_EQ(MDictGet(doc, other_), v3);   // PostFactTop: the top
  EXPECT_FALSE(MDictKnown(base, other_));
  // A second switch delivers nothing again.
  gHeard.clear();
  SetFactRouting(false);
  SetFactRouting(true);
  EXPECT_TRUE(gHeard.empty());
  AppPopBB();
  for (Obj o : {doc, listener, v1, v2, v3}) ObjectRelease(o);
}

TEST_F(BlackBoardTest, NumberFactsReadBackAndOthersGiveZero) {
  // No stack exists yet, so this first post makes it. The fixture's TearDown removes it together
  // with the number values.
  PostFactInteger(name_, 42);
  // Reals are fixed-point with 16 fraction bits: 0x18000 is 1.5, and the integer 42 reads back as
  // 42 * 65536 = 0x2A0000.
  PostFactReal(other_, 0x18000);
  EXPECT_EQ(PeekFactInteger(name_), 42);
  EXPECT_EQ(PeekFactReal(other_), 0x18000);
  EXPECT_EQ(PeekFactReal(name_), 0x2A0000);  // an integer read as a real
  // Nothing has been posted under this name yet, so both readers give 0. Later it holds an Atom,
  // and the result is the same.
  Obj unknown = third_;
  EXPECT_EQ(PeekFactInteger(unknown), 0);
  EXPECT_EQ(PeekFactReal(unknown), 0);
  Obj atom = Held(ObjectNew(kClass_Atom, 0));
  PostFact(unknown, atom);
  EXPECT_EQ(PeekFactInteger(unknown), 0);  // not a number
  EXPECT_EQ(NumberGetReal(nullptr), 0);
  ObjectRelease(atom);
}

}  // namespace
}  // namespace kip
