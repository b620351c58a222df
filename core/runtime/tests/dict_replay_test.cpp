// Replay of dictionary commands against a recording document manager, on
// the three kinds of dictionary a command edits: keyed by objects (MDict),
// by integers (LLDict, keys and values as XIntegers) and by tags (TagDict,
// keys as XIntegers of tag numbers).
#include "kip/runtime/dict_replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/runtime/value_classes.h"

namespace kip {
namespace {

enum class Kind { kMDict, kLLDict, kTagDict };

int32_t Number(Obj o) { return Send<sel::XNumGetInteger_t>(o); }

// The dictionary operations of a document manager for each kind.
class RecordingDocMan : public DictCommandTarget {
 public:
  explicit RecordingDocMan(Kind kind) : kind_(kind) {}
  // Known is asked before Get, so false means the key is absent, while a key that holds null gives
  // true with *value null. The integer dictionary's value comes back boxed, since the replay
  // handles values as objects. Nothing is logged, so tests can read values without disturbing the
  // log.
  bool DMDictGet(Obj d, Obj key, Obj* value) override {
    switch (kind_) {
      case Kind::kMDict:
        if (!MDictKnown(d, key)) return false;
        *value = MDictGet(d, key);
        return true;
      case Kind::kLLDict:
        if (!LLDictKnown(d, Number(key))) return false;
        *value = NewXIntegerValue(LLDictGet(d, Number(key)));
        return true;
      case Kind::kTagDict:
        if (!TagDictKnown(d, static_cast<uint16_t>(Number(key)))) return false;
        *value = TagDictGet(d, static_cast<uint16_t>(Number(key)));
        return true;
    }
    return false;
  }
  // The put is logged and counted before it can fail, and the failure comes before the dictionary
  // changes. With failAtPut 2 the second put is in the log but has no effect. The test is for
  // equality, so puts made afterwards to roll back, numbered 3 and up, go through.
  void DMDictPut(Obj d, Obj key, Obj value) override {
    Note("put", key);
    if (++puts == failAtPut) RaiseFailure(kFailNoMemory, 7);
    switch (kind_) {
      case Kind::kMDict: MDictPut(d, key, value); break;
      case Kind::kLLDict: LLDictPut(d, Number(key), Number(value)); break;
      case Kind::kTagDict: TagDictPutObj(d, static_cast<uint16_t>(Number(key)), 0, value); break;
    }
  }
  // The request is logged even when the key is absent; then the lookup returns early, so the
  // per-kind removal runs only on a key that is held.
  void DMDictRemove(Obj d, Obj key) override {
    Note("remove", key);
    Obj ignored = nullptr;
    if (!DMDictGet(d, key, &ignored)) return;
    switch (kind_) {
      case Kind::kMDict: MDictRemove(d, key); break;
      case Kind::kLLDict: LLDictRemove(d, Number(key)); break;
      case Kind::kTagDict: TagDictRemove(d, static_cast<uint16_t>(Number(key))); break;
    }
  }
  void DMDictChanged(Obj, Obj key, int32_t flags) override { Note("changed/" + std::to_string(flags), key); }

  void Note(const std::string& what, Obj key) { log.push_back(what + " " + KeyText(key)); }
  // Keys are logged by the letter they stand for.
  std::string KeyText(Obj key) const {
    if (!key) return "-";
    if (kind_ == Kind::kMDict) return std::string(MStrView(key));
    const int32_t n = Number(key);
    if (kind_ == Kind::kTagDict) return n == kTagJ ? "j" : "k";
    // An integer key is its letter's character code, so 107 is logged as k.
    return std::string(1, static_cast<char>(n));
  }

  // The tags that stand for the keys "j" and "k" (both hold strings).
  static constexpr int32_t kTagJ = 20, kTagK = 42;

  std::vector<std::string> log;
  int puts = 0;
  // Counted from 1; the default -1 matches no count, so nothing fails.
  int failAtPut = -1;

 private:
  Kind kind_;
};

class DictReplayTest : public ::testing::TestWithParam<Kind> {
 protected:
  static void SetUpTestSuite() {
    InstallTagDictClass();
    KeyNotPresentMarker();
    DictChangedMarker();
  }
  void SetUp() override {
    const ClassIndex cls = kind() == Kind::kMDict ? kClass_MDict : kind() == Kind::kLLDict ? kClass_LLDict : kClass_TagDict;
    dict = ObjectRetain(Send<sel::New_t>(cls));
  }
  void TearDown() override {
    MDCClear(records);
    ObjectRelease(dict);
  }
  Kind kind() const { return GetParam(); }
  // The key and the value a letter stands for in this kind of dictionary.
  Obj Key(const char* letter) {
    const char c = letter[0];
    switch (kind()) {
      case Kind::kMDict: return InternMName(letter);
      case Kind::kLLDict: return NewXIntegerValue(c);
      case Kind::kTagDict: return NewXIntegerValue(c == 'j' ? RecordingDocMan::kTagJ : RecordingDocMan::kTagK);
    }
    return nullptr;
  }
  // The integer dictionary stores V as 86, its character code; the other two store the interned
  // name, so equal letters give the same object.
  Obj Val(const char* letter) { return kind() == Kind::kLLDict ? NewXIntegerValue(letter[0]) : InternMName(letter); }
  // A value as the letter it stands for.
  std::string Text(Obj v) const {
    if (!v) return "null";
    if (v == KeyNotPresentMarker()) return "KeyNotPresent";
    if (kind() == Kind::kLLDict) return std::string(1, static_cast<char>(Number(v)));
    return std::string(MStrView(v));
  }
  // The dictionary's value of a key, "absent" without one, "null" for null.
  std::string Value(const char* key) {
    Obj v = nullptr;
    if (!docMan.DMDictGet(dict, Key(key), &v)) return "absent";
    return Text(v);
  }
  void Put(const char* key, const char* value) { docMan.DMDictPut(dict, Key(key), value ? Val(value) : nullptr); }
  void Remove(const char* key) { docMan.DMDictRemove(dict, Key(key)); }

  // Raising outside a handler frame is fatal, so the fixture holds one for the length of each
  // test.
  FailFrame frame;
  Obj dict = nullptr;
  std::vector<MDictChange> records;
  RecordingDocMan docMan{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Kinds, DictReplayTest, ::testing::Values(Kind::kMDict, Kind::kLLDict, Kind::kTagDict),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return info.param == Kind::kMDict ? "MDict" : info.param == Kind::kLLDict ? "LLDict" : "TagDict";
                         });

TEST_P(DictReplayTest, NoRecordsDoNothing) {
  MDCDoIt(docMan, records);
  MDCUndoIt(docMan, records);
  EXPECT_TRUE(docMan.log.empty());
}

TEST_P(DictReplayTest, PutOfANewKeyDoesUndoesAndRedoes) {
  MDCPut(records, dict, Key("k"), Val("V"));
  MDCDoIt(docMan, records);
  EXPECT_EQ(Value("k"), "V");
  // The do swaps: the record now holds what the dictionary had for the key. The marker tells the
  // undo to remove k, not to put something back.
  EXPECT_EQ(records[0].value, KeyNotPresentMarker());
  MDCUndoIt(docMan, records);
  EXPECT_EQ(Value("k"), "absent");
  MDCDoIt(docMan, records);
  EXPECT_EQ(Value("k"), "V");
  EXPECT_EQ(docMan.log, (std::vector<std::string>{"put k", "remove k", "put k"}));
}

TEST_P(DictReplayTest, RemovingAnAbsentKeyStillSendsRemove) {
  MDCRemove(records, dict, Key("k"));
  MDCDoIt(docMan, records);
  MDCUndoIt(docMan, records);
  // Swapping one absence for another leaves the marker in the record, so the undo too sends a
  // remove.
  EXPECT_EQ(records[0].value, KeyNotPresentMarker());
  EXPECT_EQ(docMan.log, (std::vector<std::string>{"remove k", "remove k"}));
}

TEST_P(DictReplayTest, RemovingAHeldKeyPutsItBackOnUndo) {
  Put("k", "V");
  MDCRemove(records, dict, Key("k"));
  MDCDoIt(docMan, records);
  EXPECT_EQ(Value("k"), "absent");
  EXPECT_EQ(Text(records[0].value), "V");
  MDCUndoIt(docMan, records);
  EXPECT_EQ(Value("k"), "V");
}

// The do leaves V in the first record and A in the second. The undo must run backwards, B to A and
// then A to V; run forwards it would put V and then A, and end on the wrong value.
TEST_P(DictReplayTest, TwoPutsOfOneKeyUnwindInOrder) {
  Put("k", "V");
  MDCPut(records, dict, Key("k"), Val("A"));
  MDCPut(records, dict, Key("k"), Val("B"));
  MDCDoIt(docMan, records);
  EXPECT_EQ(Value("k"), "B");
  MDCUndoIt(docMan, records);
  EXPECT_EQ(Value("k"), "V");
}

TEST_P(DictReplayTest, ANullValueIsNotTakenForAbsence) {
  if (kind() == Kind::kLLDict) return;  // integer dictionaries hold no null
  Put("k", nullptr);
  MDCPut(records, dict, Key("k"), Val("V"));
  MDCDoIt(docMan, records);
  // Null here is a saved value, distinct from the marker; otherwise the undo would remove k and
  // Value would say absent.
  EXPECT_EQ(records[0].value, nullptr);
  EXPECT_EQ(Value("k"), "V");
  MDCUndoIt(docMan, records);
  EXPECT_EQ(Value("k"), "null");
}

TEST_P(DictReplayTest, NoticesFollowTheAppliesInPassOrderAndProceduresRunOnDoOnly) {
  static std::vector<std::string>* calls;
  std::vector<std::string> procedureCalls;
  calls = &procedureCalls;
  MDCDictChanged(records, dict, Key("j"));
  MDCPut(records, dict, Key("k"), Val("V"));
  MDCDoProc(records, InternMName("A"), [](Obj arg) { calls->push_back(std::string(MStrView(arg))); });
  MDCDictChanged(records, dict, Key("k"));
  // The put comes first though the notice for j was recorded before it. The do sends the notices
  // as j, k; the undo removes k and then sends them as k, j. The last replay, with its false
  // arguments, sends only notices, with flags 1 in place of 3, and runs neither the put nor the
  // procedure.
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
TEST_P(DictReplayTest, AFailureRollsTheAppliedRecordsBack) {
  for (int failAt : {1, 2, 3}) {
    SCOPED_TRACE(failAt);
    MDCClear(records);
    // From the second round on, both keys hold B from the last complete do, so the starting state
    // is set again: j is V, k is absent.
    Put("j", "V");
    Remove("k");
    MDCPut(records, dict, Key("j"), Val("A"));
    MDCPut(records, dict, Key("k"), Val("B"));
    MDCPut(records, dict, Key("j"), Val("B"));
    // The setup put above was counted too; from zero, failAt numbers the puts of the three
    // records.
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
    // The records hold their new values again, so the same records can be done once more. With
    // failAt 3, A and B had been swapped out for V and the marker before the third put failed.
    EXPECT_EQ(Text(records[0].value), "A");
    EXPECT_EQ(Text(records[1].value), "B");
    EXPECT_EQ(Text(records[2].value), "B");
    docMan.failAtPut = -1;
    MDCDoIt(docMan, records);  // a later attempt does it whole
    EXPECT_EQ(Value("j"), "B");
    EXPECT_EQ(Value("k"), "B");
  }
}

}  // namespace
}  // namespace kip
