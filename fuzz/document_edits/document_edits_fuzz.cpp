// Reads arbitrary bytes as a document and, when they read, edits it the way
// the editor does: every outline character (at most 64) gets a deep copy
// and an edit command that moves its outline and changes its width,
// performed on its own history; each change is announced through the
// document manager (reference maps built from what was read, cycles
// included); then every edit is undone and redone.  The kerning pairs that
// were read are walked and drained.  Anything may fail with a core
// failure, never crash, and nothing may be left behind.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kip/model/char_edit.h"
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

void Pairs(Obj font, uint16_t t) {
  Obj kern = TagDictGet(font, t);
  if (!ObjectIsKindOf(kern, kClass_Kerning)) return;
  Send<sel::PairForAll_t>(
      kern, [](int32_t first, int32_t second, Fixed v, void*, Obj k) { Send<sel::PutPair_t>(k, first, second, v); },
      nullptr);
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
