// Replay of dictionary commands against a recording document manager whose
// dictionaries are MDicts.
#include "kip/runtime/dict_replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_names.h"

namespace kip {
namespace {

class RecordingDocMan : public DictCommandTarget {
 public:
  bool DMDictGet(Obj d, Obj key, Obj* value) override {
    if (!MDictKnown(d, key)) return false;
    *value = MDictGet(d, key);
    return true;
  }
  void DMDictPut(Obj d, Obj key, Obj value) override {
    Note("put", key);
    if (++puts == failAtPut) RaiseFailure(kFailNoMemory, 7);
    MDictPut(d, key, value);
  }
  void DMDictRemove(Obj d, Obj key) override {
    Note("remove", key);
    if (MDictKnown(d, key)) MDictRemove(d, key);
  }
  void DMDictChanged(Obj, Obj key, int32_t flags) override { Note("changed/" + std::to_string(flags), key); }

  void Note(const std::string& what, Obj key) { log.push_back(what + " " + MStringText(key)); }
  static std::string MStringText(Obj s) { return s ? std::string(MStrView(s)) : "-"; }

  std::vector<std::string> log;
  int puts = 0;
  int failAtPut = -1;
};

class DictReplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallKeyedDictClasses();
    InstallStringClasses();
    KeyNotPresentMarker();
    DictChangedMarker();
  }
  void SetUp() override {
    dict = ObjectRetain(Send<sel::New_t>(kClass_MDict));
    for (const char* n : {"k", "j", "V", "A", "B"}) names.push_back(InternMName(n));
  }
  void TearDown() override {
    MDCClear(records);
    ObjectRelease(dict);
  }
  Obj Name(const char* text) { return InternMName(text); }
  // The dictionary's value of a key, "absent" without one, "null" for null.
  std::string Value(const char* key) {
    if (!MDictKnown(dict, Name(key))) return "absent";
    Obj v = MDictGet(dict, Name(key));
    return v ? std::string(MStrView(v)) : "null";
  }

  FailFrame frame;
  Obj dict = nullptr;
  std::vector<Obj> names;
  std::vector<MDictChange> records;
  RecordingDocMan docMan;
};

TEST_F(DictReplayTest, NoRecordsDoNothing) {
  MDCDoIt(docMan, records);
  MDCUndoIt(docMan, records);
  EXPECT_TRUE(docMan.log.empty());
}

TEST_F(DictReplayTest, PutOfANewKeyDoesUndoesAndRedoes) {
  MDCPut(records, dict, Name("k"), Name("V"));
  MDCDoIt(docMan, records);
  EXPECT_EQ(Value("k"), "V");
  EXPECT_EQ(records[0].value, KeyNotPresentMarker());
  MDCUndoIt(docMan, records);
  EXPECT_EQ(Value("k"), "absent");
  MDCDoIt(docMan, records);
  EXPECT_EQ(Value("k"), "V");
  EXPECT_EQ(docMan.log, (std::vector<std::string>{"put k", "remove k", "put k"}));
}

TEST_F(DictReplayTest, RemovingAnAbsentKeyStillSendsRemove) {
  MDCRemove(records, dict, Name("k"));
  MDCDoIt(docMan, records);
  MDCUndoIt(docMan, records);
  EXPECT_EQ(records[0].value, KeyNotPresentMarker());
  EXPECT_EQ(docMan.log, (std::vector<std::string>{"remove k", "remove k"}));
}

TEST_F(DictReplayTest, TwoPutsOfOneKeyUnwindInOrder) {
  MDictPut(dict, Name("k"), Name("V"));
  MDCPut(records, dict, Name("k"), Name("A"));
  MDCPut(records, dict, Name("k"), Name("B"));
  MDCDoIt(docMan, records);
  EXPECT_EQ(Value("k"), "B");
  MDCUndoIt(docMan, records);
  EXPECT_EQ(Value("k"), "V");
}

TEST_F(DictReplayTest, ANullValueIsNotTakenForAbsence) {
  MDictPut(dict, Name("k"), nullptr);
  MDCPut(records, dict, Name("k"), Name("V"));
  MDCDoIt(docMan, records);
  EXPECT_EQ(records[0].value, nullptr);
  EXPECT_EQ(Value("k"), "V");
  MDCUndoIt(docMan, records);
  EXPECT_EQ(Value("k"), "null");
}

TEST_F(DictReplayTest, NoticesFollowTheAppliesInPassOrderAndProceduresRunOnDoOnly) {
  static std::vector<std::string>* calls;
  std::vector<std::string> procedureCalls;
  calls = &procedureCalls;
  MDCDictChanged(records, dict, Name("j"));
  MDCPut(records, dict, Name("k"), Name("V"));
  MDCDoProc(records, Name("A"), [](Obj arg) { calls->push_back(std::string(MStrView(arg))); });
  MDCDictChanged(records, dict, Name("k"));
  MDCDoIt(docMan, records);
  MDCUndoIt(docMan, records);
  MDCReplay(docMan, records, true, false, false);
  EXPECT_EQ(docMan.log, (std::vector<std::string>{"put k", "changed/3 j", "changed/3 k", "remove k",
                                                  "changed/3 k", "changed/3 j", "changed/1 j",
                                                  "changed/1 k"}));
  EXPECT_EQ(procedureCalls, std::vector<std::string>{"A"});
}

// A failure at record k of n: the records before it are swapped back, the
// dictionary is as it was, and the failure goes on unchanged.
TEST_F(DictReplayTest, AFailureRollsTheAppliedRecordsBack) {
  for (int failAt : {1, 2, 3}) {
    SCOPED_TRACE(failAt);
    MDCClear(records);
    MDictPut(dict, Name("j"), Name("V"));
    if (MDictKnown(dict, Name("k"))) MDictRemove(dict, Name("k"));
    MDCPut(records, dict, Name("j"), Name("A"));
    MDCPut(records, dict, Name("k"), Name("B"));
    MDCPut(records, dict, Name("j"), Name("B"));
    docMan.puts = 0;
    docMan.failAtPut = failAt;
    try {
      MDCDoIt(docMan, records);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), kFailNoMemory);
      EXPECT_EQ(f.value(), 7);
    }
    EXPECT_EQ(Value("j"), "V");
    EXPECT_EQ(Value("k"), "absent");
    EXPECT_EQ(records[0].value, Name("A"));
    EXPECT_EQ(records[1].value, Name("B"));
    EXPECT_EQ(records[2].value, Name("B"));
    docMan.failAtPut = -1;
    MDCDoIt(docMan, records);  // a later attempt does it whole
    EXPECT_EQ(Value("j"), "B");
    EXPECT_EQ(Value("k"), "B");
  }
}

}  // namespace
}  // namespace kip
