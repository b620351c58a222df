// Reads arbitrary bytes as a document and, when they read, works its hints
// the way the outline window does: every outline character (at most 64)
// gets its hints made current (a stand-in autohinter reports stems from the
// character's number), its conflicts marked, its markers picked and
// dragged, its enable bits computed and every hint command done, undone
// and redone on the font's history; then the font-wide update.  Stored
// hints and statistics may be anything a file holds: failures are core
// failures, never crashes, and nothing may be left behind.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kip/model/autohint.h"
#include "kip/model/hint_edit.h"
#include "kip/model/hints.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "support/document_filer.h"
#include "support/model_document.h"

namespace {

using namespace kip;

class DepthPrefs : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? 8 : 0; }
};

// Stems from the character number, some of them overlapping.
class NumberStems : public Autohinter {
 public:
  bool FindStems(Obj character, std::vector<AutohintStem>* out, AutohintRefusal*) override {
    const int32_t n = TagDictGetLong(character, tag::charNum);
    out->push_back({true, n % 97, 20 + n % 13});
    out->push_back({true, n % 89 + 10, 25});
    out->push_back({false, 0, 10 + n % 31});
    out->push_back({false, n % 500, -(n % 17)});
    return true;
  }
};

void WorkHints(Obj man, Obj ch, int32_t position) {
  CatchFailure([&] { CharEnsureHints(ch); });
  CatchFailure([&] {
    if (Obj hints = CharGetHints(ch)) CharHintMarkConflicts(hints);
  });
  CatchFailure([&] {
    HintPickResult pick;
    const Fixed y = HintMarkerBase(ch, kHintDirVertical) + 2 * HintMarkerStep();
    HintPick(ch, {-kFixedOne * 1000, y, kFixedOne * 1000, y}, kHintPickPoints, &pick);
    HintDrag(ch, 0, (position % 5 - 2) * HintMarkerStep());
    HintDrag(ch, 3 * HintMarkerStep(), 0);
    CharSelectionFlags(ch);
    FixRect bounds;
    CharHintInvalidate(ch, {0, 0, kFixedOne * 100, kFixedOne * 100}, true, &bounds);
  });
  for (uint16_t number : {kCmdAddVStem, kCmdAddHStem, kCmdAddVSerif, kCmdAddHSerif, kCmdBuildSerif, kCmdSplitSerif,
                          kCmdFlipStems, kCmdAutohint}) {
    CatchFailure([&] { HintCommandRun(nullptr, ch, man, number, position % 2); });
  }
  for (int k = 0; k < 8; ++k) CatchFailure([&] { Send<sel::DMCmdUndoIt_t>(man); });
  for (int k = 0; k < 8; ++k) CatchFailure([&] { Send<sel::DMCmdRedoIt_t>(man); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (InstallModelClasses(), InstallKipDocMan(), AppBaseBlackBoard(), true);
  (void)installed;
  static DepthPrefs prefs;
  static NumberStems stems;
  SetPreferenceService(&prefs);
  Autohinter* previous = SetAutohinter(&stems);
  Obj filer = fuzzing::DocumentFiler();
  if (size > (1u << 20)) return 0;
  FailFrame frame;
  const size_t live = ObjectLiveCount();
  const int32_t boards = AppBlackBoardDepth();
  Obj root = fuzzing::ReadModelDocument(filer, data, size);
  if (root && ObjectIsKindOf(root, kClass_KipDoc)) {
    Obj font = TagDictGet(root, tag::font);
    Obj man = ObjectRetain(NewKipDocMan(root));
    CatchFailure([&] { Send<sel::DMAttachFontBB_t>(man); });
    AppPushBB(KipDocManFontBB(man));
    const std::vector<Obj> chars = fuzzing::OutlineCharacters(root, 64);
    int32_t position = 0;
    for (Obj ch : chars) WorkHints(man, ch, position++);
    CatchFailure([&] { FontUpdateAllHints(font, kUpdateHintsRemeasure); });
    AppPopBB();
    ObjectRelease(man);
  }
  ObjectRelease(root);
  SetAutohinter(previous);
  if (AppBlackBoardDepth() != boards) std::abort();  // a blackboard was left pushed
  if (ObjectLiveCount() != live) std::abort();       // something was left behind
  SetPreferenceService(nullptr);
  return 0;
}
