// Dictionary-change commands: exchange of values in both directions,
// modifier puts acting once, procedure failures taken back, notifications
// once per pass, and keyed-dictionary records through the manager.
#include "kip/runtime/dict_command.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/tag_dict.h"
#include "leak_checked_test.h"
#include "test_classes.h"

namespace kip {
namespace {

// One call to the manager's change method. The width is read at that moment, so a test can tell
// whether the notice came before or after the puts of its pass.
struct Notice {
  Obj dict, key;
  int32_t width;  // the entry at notification time
};
// The installed methods and procedures are plain functions, so they record their results in
// globals, which SetUp resets.
std::vector<Notice> gNotices;
bool gFailNotice = false;
int gProcRuns = 0;
constexpr uint16_t kWidth = 80;

// Stands in for the manager's change method. The requested failure is raised before anything is
// stored, so a failed notice leaves no entry. Keyed dictionaries arrive here too, so the class is
// checked before tag messages are sent; for them, or for an absent tag, the width is -1.
void Changed(Obj, Obj dict, Obj key, int32_t mode) {
  EXPECT_EQ(mode, 3);
  if (gFailNotice) RaiseFailure(91, 0);
  const bool tagged = ObjectIsKindOf(dict, kClass_TagDict);
  gNotices.push_back({dict, key, tagged && Send<sel::TagDictKnown_t>(dict, kWidth)
                                     ? Send<sel::TagDictGetLong_t>(dict, kWidth) : -1});
}
// A manager that knows object-keyed dictionaries only.
bool Get(Obj, Obj d, Obj k, Obj* out) {
  *out = MDictKnown(d, k) ? MDictGet(d, k) : nullptr;
  return MDictKnown(d, k);
}
bool Put(Obj, Obj d, Obj k, Obj v) { return MDictPut(d, k, v), true; }
// Whether the key was there has to be asked before the removal, because the removal destroys the
// answer.
bool Remove(Obj, Obj d, Obj k) {
  const bool had = MDictKnown(d, k);
  if (had) MDictRemove(d, k);
  return had;
}
void CountingProc(Obj) { ++gProcRuns; }
// The distinct code 92 and value 7 let a test see that this failure arrives unchanged.
void FailingProc(Obj) { RaiseFailure(92, 7); }

// Pairs a manager of a class made for the test with an empty tag dictionary, and counts live
// objects so that a lost or extra reference in a command fails the test.
class DictCommandTest : public testing::LeakCheckedTest {
 protected:
  static void SetUpTestSuite() { InstallRuntimeClasses(); }
  // The live count is taken last, so the manager and the dictionary belong to the baseline.
  void SetUp() override {
    gNotices.clear();
    gFailNotice = false;
    gProcRuns = 0;
    SetMethod<sel::DMDictChanged_t>(man_class_, &Changed);
    SetMethod<sel::DMDictGet_t>(man_class_, &Get);
    SetMethod<sel::DMDictPut_t>(man_class_, &Put);
    SetMethod<sel::DMDictRemove_t>(man_class_, &Remove);
    man_ = ObjectRetain(ObjectNew(man_class_, 0));
    dict_ = ObjectRetain(Send<sel::New_t>(kClass_TagDict));
    live_ = ObjectLiveCount();
  }
  // The base class goes first because the baseline was taken with both objects alive; releasing
  // them earlier would change the count.
  void TearDown() override {
    LeakCheckedTest::TearDown();
    ObjectRelease(dict_);
    ObjectRelease(man_);
  }
  // The command comes back retained, so the caller has to release it.
  Obj NewT() { return ObjectRetain(NewCommand(kClass_TDictCmd, man_, 0)); }
  // Gives -1 for an absent entry, the same mark the case table uses.
  int32_t Width() { return Send<sel::TagDictKnown_t>(dict_, kWidth) ? Send<sel::TagDictGetLong_t>(dict_, kWidth) : -1; }

  ScopedTestClass man_class_{83, {"TestManager", kClass_Object, 2, 0, nullptr, nullptr}};
  Obj man_ = nullptr, dict_ = nullptr;
};

// A command holds the value that is not in the dictionary, and each pass swaps the two. Do, undo
// and redo must therefore alternate between before and done, with absence counting as a value too.
TEST_F(DictCommandTest, PutsExchangeValuesBothWays) {
  struct Case {
    const char* name;
    int32_t before;  // -1: absent
    uint16_t flags;
    int32_t value;
    bool remove;
    int32_t done;
  };
  // The or-put turns 1 into 1 | 4 = 5. After that the stored result is exchanged, so undo returns
  // to exactly 1 and does not try to reverse the operator.
  const std::vector<Case> cases = {
      {"plain put", 400, 0, 500, false, 500},
      {"put on absent", -1, 0, 500, false, 500},
      {"or-put acts once", 1, kTagOpOr, 4, false, 5},
      {"remove", 400, 0, 0, true, -1},
      {"remove of absent", -1, 0, 0, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case leaves its final value behind, so the next one sets its own start. The put on absent,
    // for example, first has to remove the 500 of the plain put.
    if (c.before >= 0) Send<sel::TagDictPutLong_t>(dict_, kWidth, 0, c.before);
    else if (Send<sel::TagDictKnown_t>(dict_, kWidth)) Send<sel::TagDictRemove_t>(dict_, kWidth);
    Obj cmd = NewT();
    if (c.remove) Send<sel::TDCRemove_t>(cmd, dict_, kWidth);
    else Send<sel::TDCPutLong_t>(cmd, dict_, kWidth, c.flags, c.value);
    EXPECT_EQ(Width(), c.before);  // recording changes nothing
    Send<sel::DoIt_t>(cmd);
    EXPECT_EQ(Width(), c.done);
    Send<sel::UndoIt_t>(cmd);
    EXPECT_EQ(Width(), c.before);
    Send<sel::RedoIt_t>(cmd);
    EXPECT_EQ(Width(), c.done);
    ObjectRelease(cmd);
  }
}

// Follows the references of an object value as it moves between the record and the dictionary,
// with a class value alongside.
TEST_F(DictCommandTest, ObjectValuesAndClassesAreHeldAndGiven) {
  Obj v = ObjectRetain(ObjectNew(kClass_Atom, 0));
  Obj cmd = NewT();
  Send<sel::TDCPutObj_t>(cmd, dict_, 52, 0, v);
  Send<sel::TDCPutClass_t>(cmd, dict_, 13, 0, kClass_MList);
  Send<sel::DoIt_t>(cmd);
  EXPECT_EQ(Send<sel::TagDictGet_t>(dict_, 52), v);
  EXPECT_EQ(Send<sel::TagDictGetClass_t>(dict_, 13), kClass_MList);
  Send<sel::UndoIt_t>(cmd);
  EXPECT_FALSE(Send<sel::TagDictKnown_t>(dict_, 52));
  EXPECT_FALSE(Send<sel::TagDictKnown_t>(dict_, 13));
  // After undo the dictionary has let go of the object. A count of 3 would mean that the exchange
  // had added a reference instead of moving it.
  EXPECT_EQ(v->count, 2);  // ours and the record's
  Send<sel::DoIt_t>(cmd);
  // The copy is dropped at once: making and freeing it must give back just the references it took,
  // leaving the original command intact.
  Obj copy = ObjectRetain(Send<sel::Clone_t>(cmd));
  ObjectRelease(copy);
  ObjectRelease(cmd);
  EXPECT_EQ(v->count, 2);  // ours and the dictionary's
  Send<sel::TagDictRemove_t>(dict_, 52);
  Send<sel::TagDictRemove_t>(dict_, 13);
  ObjectRelease(v);
}

// The pass runs 400 to 500, then the counting procedure, then the one that fails, so the put of
// 600 is not reached. The way back calls the counting procedure again and restores 400, and since
// the pass did not finish no notice is sent.
TEST_F(DictCommandTest, FailingProcedureTakesBackThePass) {
  Send<sel::TagDictPutLong_t>(dict_, kWidth, 0, 400);
  Obj cmd = NewT();
  Send<sel::TDCPutLong_t>(cmd, dict_, kWidth, 0, 500);
  Send<sel::TDCDoProc_t>(cmd, dict_, &CountingProc);
  Send<sel::TDCDoProc_t>(cmd, dict_, &FailingProc);
  Send<sel::TDCPutLong_t>(cmd, dict_, kWidth, 0, 600);
  const CaughtFailure f = CatchFailure([&] { Send<sel::DoIt_t>(cmd); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 92);
  EXPECT_EQ(f.value, 7);
  EXPECT_EQ(Width(), 400);
  EXPECT_EQ(gProcRuns, 2);  // on the way forward and on the way back
  EXPECT_TRUE(gNotices.empty());
  ObjectRelease(cmd);
}

TEST_F(DictCommandTest, OneNotificationPerPassAfterThePuts) {
  Send<sel::TagDictPutLong_t>(dict_, kWidth, 0, 400);
  Obj key = ObjectRetain(ObjectNew(kClass_Atom, 0));
  Obj cmd = NewT();
  // The notice is recorded before the put, yet it must see 500. This shows that notices wait until
  // the entries of the whole pass have been exchanged.
  Send<sel::TDCDictChanged_t>(cmd, dict_, kWidth);
  Send<sel::TDCPutLong_t>(cmd, dict_, kWidth, 0, 500);
  Send<sel::TMDCDictChanged_t>(cmd, dict_, key);
  Send<sel::DoIt_t>(cmd);
  ASSERT_EQ(gNotices.size(), 2u);
  EXPECT_EQ(gNotices[0].key, TagNameOf(kWidth));
  EXPECT_EQ(gNotices[0].width, 500);
  EXPECT_EQ(gNotices[1].key, key);
  gNotices.clear();
  Send<sel::UndoIt_t>(cmd);
  ASSERT_EQ(gNotices.size(), 2u);
  EXPECT_EQ(gNotices[0].key, key);  // backward
  EXPECT_EQ(gNotices[1].width, 400);
  // A failing notification pass puts the entries back.
  gFailNotice = true;
  // The put to 500 has already happened when the notice raises, so the command has to reverse it
  // before passing the failure on.
  EXPECT_TRUE(CatchFailure([&] { Send<sel::DoIt_t>(cmd); }).failed);
  EXPECT_EQ(Width(), 400);
  gFailNotice = false;
  ObjectRelease(cmd);
  ObjectRelease(key);
}

// A dictionary read from a file may hold an entry of any stored type, the
// numbers a command uses for its own procedure and notification records
// included (5 and 6).  Taken into a command by a put, such an entry is data:
// undo puts it back as it was, never calling its value or taking it for an
// object to notify of.
TEST_F(DictCommandTest, EntriesOfAnyTypeAreDataNeverProceduresOrNotices) {
  constexpr uint16_t kOther = 81;
  for (uint16_t type : {uint16_t{5}, uint16_t{6}, uint16_t{7}}) {
    SCOPED_TRACE(type);
    gNotices.clear();
    // PutAny stores the type number and the raw value as given, which is how the test obtains
    // entries whose types match the command's own records.
    Send<sel::TagDictPutAny_t>(dict_, kWidth, type, 0x7d0000);
    Send<sel::TagDictPutAny_t>(dict_, kOther, type, 0x12345);
    Obj cmd = NewT();
    Send<sel::TDCPutLong_t>(cmd, dict_, kWidth, 0, 500);
    Send<sel::TDCRemove_t>(cmd, dict_, kOther);
    Send<sel::TDCDictChanged_t>(cmd, dict_, kWidth);
    // The second round starts from entries that undo has put back, so a type lost or changed in
    // the first exchange would show here.
    for (int round = 0; round < 2; ++round) {
      Send<sel::DoIt_t>(cmd);
      EXPECT_EQ(Width(), 500);
      EXPECT_FALSE(Send<sel::TagDictKnown_t>(dict_, kOther));
      Send<sel::UndoIt_t>(cmd);
      for (auto [tag, value] : {std::pair{kWidth, 0x7d0000}, std::pair{kOther, 0x12345}}) {
        uint16_t got = 0;
        ASSERT_TRUE(Send<sel::TagDictKnown_t>(dict_, tag));
        EXPECT_EQ(Send<sel::TagDictGetAny_t>(dict_, tag, &got), value);
        EXPECT_EQ(got, type);
      }
    }
    // One notice record, two passes in each round and two rounds make 4.
    EXPECT_EQ(gNotices.size(), 4u);  // the one notice, each pass
    ObjectRelease(cmd);
    Send<sel::TagDictRemove_t>(dict_, kWidth);
    Send<sel::TagDictRemove_t>(dict_, kOther);
  }
}

// In a keyed command a procedure runs forward only, so DoIt and redo count 2, while the notice
// goes out on all three passes. Values are exchanged through the manager's get, put and remove
// methods.
TEST_F(DictCommandTest, KeyedRecordsAndForwardOnlyProcedures) {
  Obj d = ObjectRetain(Send<sel::New_t>(kClass_MDict));
  Obj k = ObjectRetain(ObjectNew(kClass_Atom, 0));
  Obj old = ObjectRetain(ObjectNew(kClass_Atom, 0));
  Obj v = ObjectRetain(ObjectNew(kClass_Atom, 0));
  MDictPut(d, k, old);
  Obj cmd = ObjectRetain(NewCommand(kClass_MDictCmd, man_, 0));
  Send<sel::MDCDoProc_t>(cmd, d, &CountingProc);
  Send<sel::MDCPut_t>(cmd, d, k, v);
  Send<sel::MDCDictChanged_t>(cmd, d, k);
  Send<sel::DoIt_t>(cmd);
  EXPECT_EQ(MDictGet(d, k), v);
  Send<sel::UndoIt_t>(cmd);
  EXPECT_EQ(MDictGet(d, k), old);
  Send<sel::RedoIt_t>(cmd);
  EXPECT_EQ(gProcRuns, 2);  // DoIt and redo, never UndoIt
  EXPECT_EQ(gNotices.size(), 3u);
  // The redo left v in place, so this removal takes v into its own record and undo must bring back
  // v, not the older value.
  Obj rm = ObjectRetain(NewCommand(kClass_MDictCmd, man_, 0));
  Send<sel::MDCRemove_t>(rm, d, k);
  Send<sel::DoIt_t>(rm);
  EXPECT_FALSE(MDictKnown(d, k));
  Send<sel::UndoIt_t>(rm);
  EXPECT_EQ(MDictGet(d, k), v);
  ObjectRelease(rm);
  ObjectRelease(cmd);
  for (Obj o : {d, k, old, v}) ObjectRelease(o);
}

}  // namespace
}  // namespace kip
