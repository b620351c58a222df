// Reads arbitrary bytes as a document and, when they read, edits it the way
// the editor does: every outline character (at most 64) gets a deep copy
// and an edit command that moves its outline and changes its width,
// performed on its own history; then the character operations: picks on
// every layer, an edit of each layer and a deletion, each performed on the
// character's history, alignment to a grid and the arrange steps, the
// feedback routines; each change is announced through the document manager (reference maps built from what was read, cycles
// included); then every edit is undone and redone.  The kerning pairs that
// were read are walked and drained.  Anything may fail with a core
// failure, never crash, and nothing may be left behind.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kip/model/char_edit.h"
#include "kip/model/char_ops.h"
#include "kip/model/kerning.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/services.h"
#include "support/document_filer.h"
#include "support/model_document.h"

namespace {

using namespace kip;

class DepthPrefs : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? 8 : 0; }
};

void Edit(Obj cmd, intptr_t, int32_t position) {
  Matrix m;
  MatrixSetTranslate(&m, (position % 5 + 1) * kFixedOne, -kFixedOne);
  if (Obj path = TagDictGet(cmd, tag::path)) {
    Send<sel::Transform_t>(path, &m);
    TagDictPutObj(cmd, tag::path, 0, path);
    Send<sel::TagDictChanged_t>(cmd, tag::path);
  }
  TagDictPutMReal(cmd, tag::width, 0, TagDictGetMReal(cmd, tag::width) + kFixedOne);
  Send<sel::TagDictChanged_t>(cmd, tag::width);
}

void OnHistory(Obj man, Obj ch, void (*step)(Obj)) {
  Send<sel::DMAttachCharBB_t>(man, ch);
  Send<sel::DMCharBBsPush_t>(man, ch);
  CatchFailure([&] { step(man); });
  Send<sel::DMCharBBsPop_t>(man, ch);
  Send<sel::DMDetachCharBB_t>(man, ch);
}

// Every character operation once on a character, on its own history, then
// everything undone.
void CharacterOperations(Obj man, Obj ch, int32_t position) {
  Send<sel::DMAttachCharBB_t>(man, ch);
  Send<sel::DMCharBBsPush_t>(man, ch);
  CatchFailure([&] {
    PointEditResult r;
    const Fixed at = (position % 7) * 10 * kFixedOne;
    CharPick(ch, FixRect{at - kFixedOne, at - kFixedOne, at + kFixedOne, at + kFixedOne}, 0, 3, 0x1F, &r);
    CharPick(ch, FixRect{-32767 * kFixedOne, -32767 * kFixedOne, 32767 * kFixedOne, 32767 * kFixedOne}, 1, 5, 0x1F, &r);
    FixPoint anchor, point, previous;
    CharSelectionPosition(ch, r.key, SelectionWord(r), &anchor, &point, &previous);
    FixPoint snapped{at, at};
    CharSnapPoint(ch, ch, 4 * kFixedOne, at, at, &snapped, kSnapAnchors | kSnapLines);
    SelectionSummary summary;
    CharGetSelectionBounds(ch, &summary, 0x81FF);
    FixRect bounds;
    CharSelectionFeedback(ch, 0, false, &bounds);
    CharMarqueeFeedback(ch, FixRect{0, 0, at, at}, true, false, &bounds);
    Matrix m;
    MatrixSetTranslate(&m, 3 * kFixedOne, -(position % 3) * kFixedOne);
    const int32_t layers[] = {kLayerSelection, kLayerWhole, LayerPath(), LayerBits(), LayerBasePoint(),
                              LayerWidth(), LayerVertOrigin(), LayerVertWidth(), LayerHints(), LayerZones(),
                              LayerOutlineAndBitmaps()};
    for (int32_t layer : layers) {
      CharDragFeedback(ch, layer, SelectionWord(r), m, false, &bounds, nullptr);
      Obj cmd = CharApplyEdit(ch, nullptr, layer, SelectionWord(r), m, position % 2 ? kFixedOne : kNoJoin, man,
                              nullptr, 1016);
      if (!cmd) continue;
      HeldRef hold(cmd);
      Send<sel::DMPerformCommand_t>(man, cmd);
    }
    CharPick(ch, kFixRectEmpty, 0, 2, 0, &r);
    if (Obj cmd = CharDeleteSelectionCmd(ch, position % 2 == 0, man, position % 2 == 0 ? kCmdClear : kCmdMergePoints)) {
      HeldRef hold(cmd);
      Send<sel::DMPerformCommand_t>(man, cmd);
    }
  });
  for (int guard = 0; guard < 64 && Send<sel::DMCmdStkGetUndoCmd_t>(man); ++guard)
    CatchFailure([&] { Send<sel::DMCmdUndoIt_t>(man); });
  Send<sel::DMCharBBsPop_t>(man, ch);
  Send<sel::DMDetachCharBB_t>(man, ch);
}

void Arrange(Obj cmd, intptr_t, int32_t position) {
  CharAlignWidthToGrid(cmd, position % 3 == 0 ? 0.0 : 10.0);
  CharBringForward(cmd);
  CharSendToBack(cmd);
  CharCorrectDirection(cmd, 0);
}

void Pairs(Obj font, uint16_t t) {
  Obj kern = TagDictGet(font, t);
  if (!ObjectIsKindOf(kern, kClass_Kerning)) return;
  Send<sel::PairForAll_t>(
      kern, [](int32_t first, int32_t second, Fixed v, void*, Obj k) { Send<sel::PutPair_t>(k, first, second, v); },
      nullptr, false);
  int32_t first = 0, second = 0;
  for (int guard = 0; guard < 100000 && Send<sel::GetLastPair_t>(kern, &first, &second); ++guard) {
    if (!Send<sel::PairKnown_t>(kern, first, second)) std::abort();  // the last pair must be one it holds
    Send<sel::PairRemove_t>(kern, first, second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (InstallModelClasses(), InstallKipDocMan(), AppBaseBlackBoard(), true);
  (void)installed;
  static DepthPrefs prefs;
  SetPreferenceService(&prefs);
  Obj filer = fuzzing::DocumentFiler();
  if (size > (1u << 20)) return 0;
  FailFrame frame;
  const size_t live = ObjectLiveCount();
  const int32_t boards = AppBlackBoardDepth();
  Obj root = fuzzing::ReadModelDocument(filer, data, size);
  if (root && ObjectIsKindOf(root, kClass_KipDoc)) {
    Obj man = ObjectRetain(NewKipDocMan(root));
    const std::vector<Obj> chars = fuzzing::OutlineCharacters(root, 64);
    for (Obj ch : chars) ObjectRelease(ObjectRetain(CharCloneDeep(ch)));
    CatchFailure([&] { DoCharCommand(man, chars, &Edit, 0, 1016); });
    Obj refs = Send<sel::FindMName_t>(kClass_MName, "RefsChanged");
    for (Obj ch : chars) CatchFailure([&] { Send<sel::DMDictChanged_t>(man, ch, refs, 3); });
    for (Obj ch : chars) CatchFailure([&] { Send<sel::DMDictChanged_t>(man, ch, TagNameOf(tag::path), 3); });
    for (Obj ch : chars) OnHistory(man, ch, [](Obj m) { Send<sel::DMCmdUndoIt_t>(m); });
    for (Obj ch : chars) OnHistory(man, ch, [](Obj m) { Send<sel::DMCmdRedoIt_t>(m); });
    for (size_t i = 0; i < chars.size() && i < 16; ++i) CharacterOperations(man, chars[i], static_cast<int32_t>(i));
    CatchFailure([&] { DoCharCommand(man, chars, &Arrange, 0, kCmdBringForward); });
    for (Obj ch : chars) DocManFreeCharUndos(man, ch);
    Obj font = TagDictGet(root, tag::font);
    if (ObjectIsKindOf(font, kClass_GenericFont)) {
      Pairs(font, tag::kernPairs);
      Pairs(font, tag::vertKernPairs);
    }
    ObjectRelease(man);
  }
  ObjectRelease(root);
  if (AppBlackBoardDepth() != boards) std::abort();  // an edit left a blackboard pushed
  if (ObjectLiveCount() != live) std::abort();       // something was left behind
  SetPreferenceService(nullptr);
  return 0;
}
