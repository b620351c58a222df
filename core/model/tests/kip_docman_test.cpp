// The editor's document manager: histories per character and per font,
// dictionary access by kind, and change notifications reaching composites.
#include "kip/model/kip_docman.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "model_fixture.h"

namespace kip {

// The number and signature make a selector of the test's own. HearChange has to take the same
// three objects, since SetUp installs it under this selector on kClass_Atom.
KIP_TEST_SELECTOR(TestHearChange, 1263, void(Obj, Obj, Obj))

namespace {

std::vector<Obj> gPosted;
// Keeps only the posted value, so gPosted lists the changed characters in the order the posts
// came. The pointers are not retained; they serve for comparison alone.
void HearChange(Obj, Obj, Obj value) { gPosted.push_back(value); }

// Components by character, for the walker.
std::map<Obj, std::vector<Obj>> gComponents;
void Components(Obj character, std::vector<Obj>* out) {
  auto it = gComponents.find(character);
  if (it != gComponents.end()) *out = it->second;
}

class DepthPrefs : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? 10 : 0; }
};

class KipDocManTest : public testing::ModelTest {
 protected:
  // The preferences and the component routine are in place before the manager is made. doc_ and
  // man_ are retained here and released in TearDown, while font_ is borrowed from doc_ and is not
  // released.
  void SetUp() override {
    InstallKipDocMan();
    SetMethod<sel::TestHearChange_t>(kClass_Atom, &HearChange);
    SetPreferenceService(&prefs_);
    SetComponentRefsRoutine(&Components);
    gPosted.clear();
    gComponents.clear();
    AppBaseBlackBoard();
    ObjectRelease(InternMName("CmdStack"));
    ObjectRelease(InternMName("RefsChanged"));
    ModelTest::SetUp();
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    font_ = TagDictGetObj(doc_, tag::font);
    man_ = ObjectRetain(NewKipDocMan(doc_));
  }
  // The manager goes before the document it was made for. The preference service is unset because
  // prefs_ dies with the fixture, and a later test must not reach it.
  void TearDown() override {
    ObjectRelease(man_);
    ObjectRelease(doc_);
    SetComponentRefsRoutine(nullptr);
    SetPreferenceService(nullptr);
    ModelTest::TearDown();
  }
  static Obj TagDictGetObj(Obj d, uint16_t t) { return Send<sel::TagDictGet_t>(d, t); }
  Obj Char(int n) { return FontGetChar(font_, n, nullptr, 1); }
  Obj Cmd() { return NewCommand(kClass_Command, man_, 0); }

  DepthPrefs prefs_;
  Obj doc_ = nullptr, font_ = nullptr, man_ = nullptr;
};

TEST_F(KipDocManTest, CommandsLandOnTheActiveHistory) {
  EXPECT_EQ(Send<sel::DMGetCmdStack_t>(man_), nullptr);
  // No history showing: the font's is made, the document marked.
  Obj first = Cmd();
  SetUndoHistoriesExist(false);
  Send<sel::DMPerformCommand_t>(man_, first);
  EXPECT_TRUE(UndoHistoriesExist());
  EXPECT_TRUE(DocIsDirty(doc_));
  Obj fontBB = KipDocManFontBB(man_);
  Obj fontStack = MDictGet(fontBB, InternMName("CmdStack"));
  EXPECT_EQ(Send<sel::CmdStkGetUndoCmd_t>(fontStack), first);

  // A character window: its blackboard pushed, its own history used.
  Obj a = Char(65);
  Obj bb = Send<sel::DMAttachCharBB_t>(man_, a);
  // The push makes the character's history the active one, so the undo and redo calls below find
  // charCmd. It is popped before the font's blackboard is pushed, and that one still answers
  // first: the character's command did not enter the font's history.
  Send<sel::DMCharBBsPush_t>(man_, a);
  Obj charCmd = Cmd();
  Send<sel::DMPerformCommand_t>(man_, charCmd);
  EXPECT_EQ(Send<sel::DMCmdStkGetUndoCmd_t>(man_), charCmd);
  Send<sel::DMCmdUndoIt_t>(man_);
  EXPECT_EQ(Send<sel::DMCmdStkGetRedoCmd_t>(man_), charCmd);
  Send<sel::DMCharBBsPop_t>(man_, a);
  // With the font window active (its blackboard pushed), the font's.
  AppPushBB(Send<sel::DMAttachFontBB_t>(man_));
  EXPECT_EQ(Send<sel::DMCmdStkGetUndoCmd_t>(man_), first);
  AppPopBB();

  // Something to redo: detaching keeps the blackboard and its history.
  Send<sel::DMDetachCharBB_t>(man_, a);
  EXPECT_EQ(BLGetBB(KipDocManCharBBs(man_), a), bb);
  // The command undone above was still waiting for redo, which kept the blackboard. Once the
  // character's histories are freed, the same detach call drops it.
  DocManFreeCharUndos(man_, a);
  Send<sel::DMDetachCharBB_t>(man_, a);
  EXPECT_EQ(BLGetBB(KipDocManCharBBs(man_), a), nullptr);
}

TEST_F(KipDocManTest, DictionaryAccessByKind) {
  Obj ll = ObjectRetain(Send<sel::New_t>(kClass_LLDict));
  Obj md = ObjectRetain(Send<sel::New_t>(kClass_MDict));
  Obj lo = ObjectRetain(Send<sel::New_t>(kClass_LODict));
  Obj atom = ObjectRetain(ObjectNew(kClass_Atom, 0));
  Obj five = ObjectRetain(NewXIntegerValue(5));
  Obj seven = ObjectRetain(NewXIntegerValue(7));
  // Integers come back as new objects the caller owns.
  auto settle = [](Obj o) { ObjectRelease(ObjectRetain(o)); };
  LLDictPut(ll, 5, 7);
  Obj out = nullptr;
  EXPECT_TRUE(Send<sel::DMDictGet_t>(man_, ll, five, &out));
  EXPECT_EQ(NumberGetInteger(out), 7);
  settle(out);
  // Non-number keys and unsupported dictionaries are refused quietly.
  EXPECT_FALSE(Send<sel::DMDictGet_t>(man_, ll, atom, &out));
  // out still held the pointer of the integer settled above, so null here shows that a refused get
  // clears it.
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(Send<sel::DMDictPut_t>(man_, ll, atom, seven));
  EXPECT_FALSE(Send<sel::DMDictPut_t>(man_, ll, five, atom));
  EXPECT_FALSE(Send<sel::DMDictRemove_t>(man_, lo, atom));
  EXPECT_FALSE(Send<sel::DMDictGet_t>(man_, atom, five, &out));
  EXPECT_FALSE(Send<sel::DMDictPut_t>(man_, atom, five, seven));
  EXPECT_FALSE(Send<sel::DMDictRemove_t>(man_, atom, five));
  EXPECT_FALSE(Send<sel::DMDictGet_t>(man_, nullptr, five, &out));

  EXPECT_TRUE(Send<sel::DMDictPut_t>(man_, md, atom, seven));
  EXPECT_TRUE(Send<sel::DMDictGet_t>(man_, md, atom, &out));
  EXPECT_EQ(out, seven);
  EXPECT_TRUE(Send<sel::DMDictRemove_t>(man_, md, atom));
  EXPECT_FALSE(Send<sel::DMDictRemove_t>(man_, md, atom));
  EXPECT_TRUE(Send<sel::DMDictPut_t>(man_, lo, five, atom));
  EXPECT_TRUE(Send<sel::DMDictGet_t>(man_, lo, five, &out));
  EXPECT_EQ(out, atom);
  EXPECT_TRUE(Send<sel::DMDictRemove_t>(man_, ll, five));
  EXPECT_FALSE(LLDictKnown(ll, 5));
  // A tagged dictionary takes the tag number as its key.
  Obj a = Char(65);
  Send<sel::TagDictRemove_t>(a, tag::path);
  // Three cases: a tag that was just removed, one that is present, and 70000, which is beyond the
  // 16 bits of a tag and would become 4464 if it were cut down.
  Obj keys[3] = {ObjectRetain(NewXIntegerValue(tag::path)), ObjectRetain(NewXIntegerValue(tag::font)),
                 ObjectRetain(NewXIntegerValue(70000))};
  EXPECT_FALSE(Send<sel::DMDictGet_t>(man_, a, keys[0], &out));
  EXPECT_TRUE(Send<sel::DMDictGet_t>(man_, a, keys[1], &out));
  EXPECT_EQ(out, font_);
  EXPECT_FALSE(Send<sel::DMDictGet_t>(man_, a, keys[2], &out));
  for (Obj o : {ll, md, lo, atom, five, seven, keys[0], keys[1], keys[2]}) ObjectRelease(o);
}

TEST_F(KipDocManTest, ChangesReachEveryCompositeOnce) {
  Obj a = Char(65), b = Char(66), c = Char(67), d = Char(68), e = Char(69);
  // The map leads from user to component, the notices go the other way. A change of a reaches c
  // both directly and through b, yet c is posted once. For d and e, posting a character only once
  // is also what ends the cycle.
  gComponents[b] = {a};
  gComponents[c] = {b, a};
  gComponents[d] = {e};  // d and e use each other: a cycle from a file
  gComponents[e] = {d};
  Obj listener = ObjectRetain(ObjectNew(kClass_Atom, 0));
  BBRequestAdd(KipDocManFontBB(man_), InternMName("DictChanged"), listener, sel::TestHearChange);

  Send<sel::DMDictChanged_t>(man_, a, TagNameOf(tag::path), 3);
  EXPECT_EQ(gPosted, (std::vector<Obj>{a, b, c}));
  gPosted.clear();
  Send<sel::DMDictChanged_t>(man_, d, TagNameOf(tag::path), 3);
  EXPECT_EQ(gPosted, (std::vector<Obj>{d, e}));

  // b drops its reference to a and announces it: a's users are c alone.
  gComponents[b] = {};
  // Editing gComponents alone tells the manager nothing; the RefsChanged notice makes it read b's
  // components again and take b off the users of a.
  Send<sel::DMDictChanged_t>(man_, b, InternMName("RefsChanged"), 3);
  Obj users = MDictGet(KipDocManUsers(man_), a);
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(MListSize(users), 1);
  EXPECT_EQ(MListAt(users, 0), c);
  gComponents[c] = {};
  Send<sel::DMDictChanged_t>(man_, c, InternMName("RefsChanged"), 3);
  // With its last user gone, a loses its entry altogether instead of keeping an empty list.
  EXPECT_FALSE(MDictKnown(KipDocManUsers(man_), a));
  gPosted.clear();
  Send<sel::DMDictChanged_t>(man_, a, TagNameOf(tag::path), 3);
  EXPECT_EQ(gPosted, (std::vector<Obj>{a}));

  Send<sel::DMReleaseRefs_t>(man_);
  EXPECT_EQ(KipDocManUsers(man_), nullptr);
  // The request names the listener, so it is withdrawn before the test gives up its reference.
  BBRequestRemove(KipDocManFontBB(man_), nullptr, listener);
  ObjectRelease(listener);
}

TEST_F(KipDocManTest, DuplicateTransform) {
  Obj x = nullptr;
  // Starts at 9 so that the 0 checked below must have been written by the call.
  uint8_t flag = 9;
  Send<sel::DMGetSetXForm_t>(man_, &x, &flag, true);
  Matrix m;
  Send<sel::XformGetMatrix_t>(x, &m);
  EXPECT_EQ(m.v[4], 5 * kFixedOne);
  EXPECT_EQ(m.v[5], -5 * kFixedOne);
  EXPECT_EQ(flag, 0);
  Matrix id;
  Obj mine = ObjectRetain(Send<sel::NewXform_t>(kClass_Xform, &id));
  flag = 1;
  // The last argument picks the direction: false stores the transform, true reads it. Reading
  // gives back the stored object itself, not a copy, and storing null restores the default.
  Send<sel::DMGetSetXForm_t>(man_, &mine, &flag, false);
  Obj got = nullptr;
  Send<sel::DMGetSetXForm_t>(man_, &got, &flag, true);
  EXPECT_EQ(got, mine);
  Obj none = nullptr;
  Send<sel::DMGetSetXForm_t>(man_, &none, &flag, false);  // back to (5, -5)
  Send<sel::DMGetSetXForm_t>(man_, &got, &flag, true);
  Send<sel::XformGetMatrix_t>(got, &m);
  EXPECT_EQ(m.v[4], 5 * kFixedOne);
  ObjectRelease(mine);
}

}  // namespace
}  // namespace kip
