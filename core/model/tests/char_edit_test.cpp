// Kerning pairs, deep copies of characters and the edit command.
#include "kip/model/char_edit.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "kip/model/bitmap_objects.h"
#include "kip/model/kerning.h"
#include "kip/model/kip_docman.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "model_fixture.h"

namespace kip {
namespace {

TEST(KerningPairs, PutGetRemoveDrainAndWalk) {
  FailFrame frame;
  InstallModelClasses();
  Obj k = ObjectRetain(NewKerning());
  Send<sel::PutPair_t>(k, 65, 86, -80 * kFixedOne);
  Send<sel::PutPair_t>(k, 65, 87, -40 * kFixedOne);
  Send<sel::PutPair_t>(k, 0xFFFF, 0, 5 * kFixedOne);  // the highest first number
  Send<sel::PutPair_t>(k, 86, 65, -70 * kFixedOne);
  EXPECT_EQ(Send<sel::GetPair_t>(k, 65, 86), -80 * kFixedOne);
  EXPECT_EQ(Send<sel::GetPair_t>(k, 86, 86), 0);
  EXPECT_TRUE(Send<sel::PairKnown_t>(k, 0xFFFF, 0));
  EXPECT_EQ(KerningPairCount(k), 4);
  // Numbers a pair key cannot hold: absent, and a put is refused.
  EXPECT_EQ(Send<sel::GetPair_t>(k, -1, 65), 0);
  EXPECT_EQ(Send<sel::GetPair_t>(k, 0x10000, 65), 0);
  EXPECT_EQ(CatchFailure([&] { Send<sel::PutPair_t>(k, 0x10000, 65, 1); }).code, kFailNoMemory);
  EXPECT_EQ(CatchFailure([&] { Send<sel::PutPair_t>(k, 65, -3, 1); }).code, kFailNoMemory);
  Send<sel::PairRemove_t>(k, 65, 99999);  // nothing to remove

  // The walk may replace the visited pair's value.
  struct Seen {
    std::vector<std::pair<int32_t, int32_t>> pairs;
  } seen;
  Send<sel::PairForAll_t>(
      k,
      [](int32_t first, int32_t second, Fixed value, void* data, Obj kerning) {
        static_cast<Seen*>(data)->pairs.emplace_back(first, second);
        Send<sel::PutPair_t>(kerning, first, second, value * 2);
      },
      &seen, false);
  EXPECT_EQ(seen.pairs.size(), 4u);
  EXPECT_EQ(Send<sel::GetPair_t>(k, 65, 87), -80 * kFixedOne);
  EXPECT_EQ(Send<sel::GetPair_t>(k, 0xFFFF, 0), 10 * kFixedOne);

  // Draining from the end, as re-encoding does.
  int32_t first = 0, second = 0, drained = 0;
  while (Send<sel::GetLastPair_t>(k, &first, &second)) {
    EXPECT_TRUE(Send<sel::PairKnown_t>(k, first, second));
    Send<sel::PairRemove_t>(k, first, second);
    ++drained;
  }
  EXPECT_EQ(drained, 4);
  EXPECT_EQ(KerningPairCount(k), 0);
  ObjectRelease(k);
}

class DepthPrefs : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? depth : 0; }
  int32_t depth = 10;
};

class CharEditTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    InstallKipDocMan();
    SetPreferenceService(&prefs_);
    AppBaseBlackBoard();
    ObjectRelease(InternMName("CmdStack"));
    ModelTest::SetUp();
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    font_ = TagDictGet(doc_, tag::font);
    man_ = ObjectRetain(NewKipDocMan(doc_));
    depth_ = AppBlackBoardDepth();
  }
  void TearDown() override {
    EXPECT_EQ(AppBlackBoardDepth(), depth_) << "the blackboard stack is out of balance";
    ObjectRelease(man_);
    ObjectRelease(doc_);
    SetPreferenceService(nullptr);
    ModelTest::TearDown();
  }
  Obj Char(int n) { return FontGetChar(font_, n, nullptr, 1); }
  // A character with an outline of one square contour.
  Obj Square(int n, Fixed size) {
    Obj ch = Char(n);
    Obj contour = NewCubicPath();
    Send<sel::Moveto_t>(contour, 0, 0);
    Send<sel::Lineto_t>(contour, size, 0);
    Send<sel::Lineto_t>(contour, size, size);
    Send<sel::Lineto_t>(contour, 0, size);
    Send<sel::Close_t>(contour);
    CompPathAppend(TagDictGet(ch, tag::path), contour);
    return ch;
  }
  Obj CharStack(Obj ch) {
    Obj bb = BLGetBB(KipDocManCharBBs(man_), ch);
    return bb ? MDictGet(bb, InternMName("CmdStack")) : nullptr;
  }
  Obj FontStack() {
    Obj bb = KipDocManFontBB(man_);
    return MDictKnown(bb, InternMName("CmdStack")) ? MDictGet(bb, InternMName("CmdStack")) : nullptr;
  }
  // Undo on a character's history, as its window would.
  void UndoOn(Obj ch, bool undo = true) {
    Send<sel::DMAttachCharBB_t>(man_, ch);
    Send<sel::DMCharBBsPush_t>(man_, ch);
    if (undo) {
      Send<sel::DMCmdUndoIt_t>(man_);
    } else {
      Send<sel::DMCmdRedoIt_t>(man_);
    }
    Send<sel::DMCharBBsPop_t>(man_, ch);
    Send<sel::DMDetachCharBB_t>(man_, ch);
  }

  DepthPrefs prefs_;
  Obj doc_ = nullptr, font_ = nullptr, man_ = nullptr;
  int32_t depth_ = 0;
};

TEST_F(CharEditTest, DeepCopySharesNothingEditable) {
  Obj a = Square(65, 100 * kFixedOne);
  Obj guidelines = ObjectRetain(Send<sel::New_t>(kClass_Guidelines));
  TagDictPutObj(a, tag::guidelines, 0, guidelines);
  ObjectRelease(guidelines);
  // Placed bitmap objects, one of them selected.
  Obj bits = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  FixRect box{0, 0, 10 * kFixedOne, 10 * kFixedOne};
  Obj image = Send<sel::NewBitmap_t>(kClass_Bitmap, &box);
  Send<sel::BMSetFlags_t>(image, kBitmapSelected);
  MListInsLast(bits, image);
  TagDictPutObj(a, tag::bits, 0, bits);
  ObjectRelease(bits);

  Obj copy = ObjectRetain(CharCloneDeep(a));
  for (uint16_t t : {tag::path, tag::style, tag::bits, tag::guidelines, tag::hints}) {
    ASSERT_NE(TagDictGet(copy, t), nullptr) << t;
    EXPECT_NE(TagDictGet(copy, t), TagDictGet(a, t)) << "shared under tag " << t;
  }
  Obj copiedImage = MListAt(TagDictGet(copy, tag::bits), 0);
  EXPECT_NE(copiedImage, image);
  EXPECT_EQ(Send<sel::BMGetFlags_t>(copiedImage), kBitmapSelected);
  // Editing the copy's outline leaves the source's alone.
  Matrix m;
  MatrixSetTranslate(&m, 7 * kFixedOne, 0);
  Send<sel::Transform_t>(TagDictGet(copy, tag::path), &m);
  FixRect source, copied;
  PathBBoxCalc(TagDictGet(a, tag::path), &source);
  PathBBoxCalc(TagDictGet(copy, tag::path), &copied);
  EXPECT_EQ(source.left, 0);
  EXPECT_EQ(copied.left, 7 * kFixedOne);
  // The same number, the same font: a stand-in, not a new character.
  EXPECT_EQ(TagDictGetLong(copy, tag::charNum), 65);
  EXPECT_EQ(TagDictGet(copy, tag::font), font_);
  ObjectRelease(copy);
}

TEST_F(CharEditTest, EditsLandOnTheCharactersHistoryAndUndo) {
  Obj a = Char(65);
  TagDictPutMReal(a, tag::width, 0, 400 * kFixedOne);
  Obj cmd = ObjectRetain(NewECharCmd(a, man_, 1016));
  // Reads and writes go to the copy; the character waits for PerformIt.
  EXPECT_EQ(TagDictGetMReal(cmd, tag::width), 400 * kFixedOne);
  TagDictPutMReal(cmd, tag::width, 0, 500 * kFixedOne);
  Send<sel::TagDictChanged_t>(cmd, tag::width);
  TagDictPutClass(cmd, tag::class_, 0, kClass_OutlineCharacter);
  EXPECT_EQ(TagDictGetMReal(cmd, tag::width), 500 * kFixedOne);
  EXPECT_EQ(TagDictGetMReal(a, tag::width), 400 * kFixedOne);
  EXPECT_FALSE(TagDictKnown(a, tag::class_));
  Send<sel::PerformIt_t>(cmd);
  EXPECT_EQ(TagDictGetMReal(a, tag::width), 500 * kFixedOne);
  EXPECT_EQ(Send<sel::TagDictGetClass_t>(a, tag::class_), kClass_OutlineCharacter);
  uint16_t type = 0;
  Send<sel::TagDictGetAny_t>(a, tag::class_, &type);
  EXPECT_EQ(type & kTagTypeMask, kTagTypeClass);
  // The character's history, whichever window was active; the font's is
  // untouched.
  ASSERT_NE(CharStack(a), nullptr);
  EXPECT_EQ(Send<sel::CmdStkGetUndoCmd_t>(CharStack(a)), cmd);
  EXPECT_EQ(FontStack(), nullptr);
  EXPECT_TRUE(DocIsDirty(doc_));
  // After PerformIt the copy is gone: reads find nothing, writes fail.
  EXPECT_EQ(EditCommandWorkingCopy(cmd), nullptr);
  EXPECT_FALSE(TagDictKnown(cmd, tag::width));
  EXPECT_EQ(CatchFailure([&] { TagDictPutLong(cmd, tag::flags, 0, 1); }).code, kFailNoMemory);
  UndoOn(a);
  EXPECT_EQ(TagDictGetMReal(a, tag::width), 400 * kFixedOne);
  EXPECT_FALSE(TagDictKnown(a, tag::class_));
  UndoOn(a, false);
  EXPECT_EQ(TagDictGetMReal(a, tag::width), 500 * kFixedOne);
  ObjectRelease(cmd);
}

TEST_F(CharEditTest, ReadsOnlyPerformNothing) {
  Obj a = Char(65);
  Obj cmd = ObjectRetain(NewECharCmd(a, man_, 0));
  EXPECT_NE(TagDictGet(cmd, tag::path), nullptr);
  EXPECT_EQ(TagDictGetLong(cmd, tag::charNum), 65);
  Send<sel::PerformIt_t>(cmd);
  EXPECT_EQ(CharStack(a), nullptr);
  EXPECT_EQ(FontStack(), nullptr);
  EXPECT_FALSE(DocIsDirty(doc_));
  ObjectRelease(cmd);  // the caller still owns it
}

std::vector<Obj> gProbeSeen;
void ProbeRecord(Obj dict) { gProbeSeen.push_back(PsOpGet(TagDictGet(dict, tag::temp), 2)); }

TEST_F(CharEditTest, ArrayChangesAloneOrBeforeTheRecords) {
  Obj a = Char(65);
  Obj names = ObjectRetain(NewPSArray(4));
  Obj x = InternMName("x"), y = InternMName("y");  // retained for the test
  PsOpPut(names, 1, x);

  // Only array changes: the PsOpCommand alone is performed and pushed.
  Obj only = ObjectRetain(NewECharCmd(a, man_, 0));
  Send<sel::CmdPsOpPut_t>(only, names, 1, y);
  Send<sel::PerformIt_t>(only);
  EXPECT_EQ(PsOpGet(names, 1), y);
  EXPECT_EQ(Send<sel::CmdStkGetUndoCmd_t>(CharStack(a)), EditCommandArrayChanges(only));
  ObjectRelease(only);
  UndoOn(a);
  EXPECT_EQ(PsOpGet(names, 1), x);

  // Both: one sequence, array changes first in both directions.  A record
  // procedure sees the array as the sequence left it.
  gProbeSeen.clear();
  TagDictPutObj(a, tag::temp, kTagTransient, names);
  Obj both = ObjectRetain(NewECharCmd(a, man_, 0));
  Send<sel::CmdPsOpPut_t>(both, names, 2, y);
  Send<sel::EDictDoProc_t>(both, &ProbeRecord);
  TagDictPutMReal(both, tag::width, 0, 321 * kFixedOne);
  Send<sel::PerformIt_t>(both);
  Obj pushed = Send<sel::CmdStkGetUndoCmd_t>(CharStack(a));
  EXPECT_TRUE(ObjectIsKindOf(pushed, kClass_MultiDoCommand));
  EXPECT_EQ(MListSize(MultiCommandParts(pushed)), 2);
  EXPECT_EQ(gProbeSeen, (std::vector<Obj>{y}));
  EXPECT_EQ(TagDictGetMReal(a, tag::width), 321 * kFixedOne);
  UndoOn(a);
  EXPECT_EQ(PsOpGet(names, 2), nullptr);
  EXPECT_NE(TagDictGetMReal(a, tag::width), 321 * kFixedOne);
  ObjectRelease(both);
  // Clearing the history frees the sequence and the command with it (the
  // fixture's leak count would catch a cycle between the two).
  DocManFreeCharUndos(man_, a);
  TagDictRemove(a, tag::temp);
  ObjectRelease(x);
  ObjectRelease(y);
  ObjectRelease(names);
}

void FailingProcedure(Obj) { RaiseFailure(-43, 7); }

TEST_F(CharEditTest, FailingPerformLeavesNothingBehind) {
  Obj a = Char(65);
  const Fixed before = TagDictGetMReal(a, tag::width);
  Obj cmd = ObjectRetain(NewECharCmd(a, man_, 0));
  TagDictPutMReal(cmd, tag::width, 0, 999 * kFixedOne);
  Send<sel::EDictDoProc_t>(cmd, &FailingProcedure);
  const CaughtFailure f = CatchFailure([&] { Send<sel::PerformIt_t>(cmd); });
  EXPECT_EQ(f.code, -43);
  EXPECT_EQ(f.value, 7);
  EXPECT_EQ(TagDictGetMReal(a, tag::width), before);
  // Nothing pushed; the blackboard stack is balanced (checked on tear-down)
  // and the empty history let the character's blackboard go.
  EXPECT_EQ(BLGetBB(KipDocManCharBBs(man_), a), nullptr);
  ObjectRelease(cmd);
}

TEST_F(CharEditTest, ScratchWritesLeaveTheFontAlone) {
  Obj a = Char(65);
  TagDictPutLong(a, tag::Unicode, 0, 0x41);
  ASSERT_EQ(FontCharNumForUnicode(font_, 0x41), 65);
  Obj cmd = ObjectRetain(NewECharCmd(a, man_, 0));
  TagDictPutLong(cmd, tag::Unicode, 0, 0x391);
  TagDictRemove(cmd, tag::charNum);
  // Only the performed change reaches the font's index.
  EXPECT_EQ(FontCharNumForUnicode(font_, 0x41), 65);
  EXPECT_LT(FontCharNumForUnicode(font_, 0x391), 0);
  ObjectRelease(cmd);  // dropped unperformed
  EXPECT_EQ(FontCharNumForUnicode(font_, 0x41), 65);

  cmd = ObjectRetain(NewECharCmd(a, man_, 0));
  TagDictPutLong(cmd, tag::Unicode, 0, 0x391);
  Send<sel::PerformIt_t>(cmd);
  EXPECT_EQ(FontCharNumForUnicode(font_, 0x391), 65);
  UndoOn(a);
  EXPECT_EQ(FontCharNumForUnicode(font_, 0x41), 65);
  ObjectRelease(cmd);
}

TEST_F(CharEditTest, SetCharCloneAndCompare) {
  Obj a = Char(65), b = Char(66);
  Obj cmd = ObjectRetain(NewECharCmd(a, man_, 0));
  TagDictPutMReal(cmd, tag::width, 0, 10 * kFixedOne);  // recorded against a
  Send<sel::SetChar_t>(cmd, b);
  EXPECT_EQ(EditCommandDictionary(cmd), b);
  EXPECT_EQ(TagDictGetLong(cmd, tag::charNum), 66);
  TagDictPutMReal(cmd, tag::width, 0, 20 * kFixedOne);  // against b
  Obj twin = ObjectRetain(Send<sel::Clone_t>(cmd));
  EXPECT_EQ(Send<sel::_Compare_t>(twin, cmd), 0);  // the same working copy
  EXPECT_EQ(Send<sel::_Compare_t>(cmd, a), SendAs<sel::_Compare_t>(kClass_Object, cmd, a));
  ObjectRelease(twin);
  Send<sel::PerformIt_t>(cmd);
  EXPECT_EQ(TagDictGetMReal(a, tag::width), 10 * kFixedOne);
  EXPECT_EQ(TagDictGetMReal(b, tag::width), 20 * kFixedOne);
  // Performed with b as the edited character: b's history holds it.
  EXPECT_NE(CharStack(b), nullptr);
  EXPECT_EQ(CharStack(a), nullptr);
  ObjectRelease(cmd);
}

TEST_F(CharEditTest, FontWindowEditsEveryCharacterOnItsOwnHistory) {
  std::vector<Obj> chars = {Char(65), Char(66), Char(67)};
  DoCharCommand(
      man_, chars,
      [](Obj cmd, intptr_t step, int32_t position) {
        TagDictPutMReal(cmd, tag::width, 0, static_cast<Fixed>(step) * (position + 1));
        Send<sel::TagDictChanged_t>(cmd, tag::width);
      },
      100 * kFixedOne, 1016);
  for (size_t i = 0; i < chars.size(); ++i) {
    EXPECT_EQ(TagDictGetMReal(chars[i], tag::width), static_cast<Fixed>((i + 1) * 100 * kFixedOne));
    ASSERT_NE(CharStack(chars[i]), nullptr);
    EXPECT_EQ(Send<sel::CmdGetNumber_t>(Send<sel::CmdStkGetUndoCmd_t>(CharStack(chars[i]))), 1016);
  }
  UndoOn(chars[1]);
  EXPECT_EQ(TagDictGetMReal(chars[1], tag::width), FixedFromInt(kDefaultEm));
  EXPECT_EQ(TagDictGetMReal(chars[2], tag::width), 300 * kFixedOne);
}

// The metric equivalences run when a width changes, and when an outline
// change moves the character's box; the kerning ones for every pair change.
struct HookLog {
  static inline std::vector<int32_t> metric;
  static inline std::vector<std::vector<int32_t>> kerning;
};

TEST_F(CharEditTest, EquivalenceUpdatesFollowWidthBoxAndPairs) {
  HookLog::metric.clear();
  HookLog::kerning.clear();
  EquivalenceHooks hooks;
  hooks.metric = [](Obj, Obj, Obj, int32_t n) { HookLog::metric.push_back(n); };
  hooks.kerning = [](Obj, Obj, Obj, Obj, int32_t l, int32_t r, Fixed v, bool flag, Obj) {
    HookLog::kerning.push_back({l, r, v, flag});
  };
  SetEquivalenceHooks(hooks);
  Obj a = Square(65, 100 * kFixedOne);
  // No metric equivalences in the document: nothing runs.
  Send<sel::DMDictChanged_t>(man_, a, TagNameOf(tag::width), 3);
  EXPECT_TRUE(HookLog::metric.empty());
  Obj item = Send<sel::NewMetricEqu_t>(kClass_MEItem, 65, 0, 0);
  MListInsLast(TagDictGet(doc_, tag::MetEqu), item);
  FixRect box;
  CharGetBBox(a, &box);
  Send<sel::DMDictChanged_t>(man_, a, TagNameOf(tag::width), 3);
  Send<sel::DMDictChanged_t>(man_, a, TagNameOf(tag::path), 3);  // the box did not move
  Matrix m;
  MatrixSetTranslate(&m, 5 * kFixedOne, 0);
  Send<sel::Transform_t>(TagDictGet(a, tag::path), &m);
  Send<sel::DMDictChanged_t>(man_, a, TagNameOf(tag::path), 3);  // it did
  EXPECT_EQ(HookLog::metric, (std::vector<int32_t>{65, 65}));

  Obj kern = TagDictGet(font_, tag::kernPairs);
  Send<sel::PutPair_t>(kern, 65, 86, -50 * kFixedOne);
  TagDictPutLong(doc_, tag::flags, 0, 1);
  // A kerning dictionary finds its font through the "Font" fact.
  Obj fontFact = InternMName("Font");
  PostFact(fontFact, font_);
  int32_t code = 0;
  ASSERT_TRUE(KernPairKey(65, 86, &code));
  Obj key = ObjectRetain(NewXIntegerValue(code));
  Send<sel::DMDictChanged_t>(man_, kern, key, 3);
  ObjectRelease(key);
  PostFact(fontFact, nullptr);
  ObjectRelease(fontFact);
  ASSERT_EQ(HookLog::kerning.size(), 1u);
  EXPECT_EQ(HookLog::kerning[0], (std::vector<int32_t>{65, 86, -50 * kFixedOne, 1}));
  SetEquivalenceHooks({});
}

}  // namespace
}  // namespace kip
