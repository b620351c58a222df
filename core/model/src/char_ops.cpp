// Character operations: layer codes and the hooks the views install.  The
// operations not yet built fail with kFailNotAvailable.
#include "kip/model/char_ops.h"

#include "kip/model/font_file_hooks.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {
CharFeedbackHooks gFeedback;
GuidelineHooks gGuides;
[[noreturn]] void NotBuilt() { RaiseFailure(kFailNotAvailable, 0); }
}  // namespace

int32_t LayerCode(uint16_t t) { return static_cast<int32_t>(ObjectHandle(TagNameOf(t))); }
// Distinct from 0, 1, -1 and every handle (handles are positive and small).
int32_t LayerOutlineAndBitmaps() { return static_cast<int32_t>(0xC0000000u | static_cast<uint32_t>(LayerPath())); }
int32_t LayerPath() { return LayerCode(tag::path); }
int32_t LayerBits() { return LayerCode(tag::bits); }
int32_t LayerGuidelines() { return LayerCode(tag::guidelines); }
int32_t LayerBasePoint() { return LayerCode(tag::basePoint); }
int32_t LayerWidth() { return LayerCode(tag::width); }
int32_t LayerVertOrigin() { return LayerCode(tag::vertOrigin); }
int32_t LayerVertWidth() { return LayerCode(tag::vertWidth); }
int32_t LayerHints() { return LayerCode(tag::hints); }
int32_t LayerZones() { return LayerCode(tag::yZones); }

CharFeedbackHooks SetCharFeedbackHooks(const CharFeedbackHooks& hooks) {
  const CharFeedbackHooks old = gFeedback;
  gFeedback = hooks;
  return old;
}
GuidelineHooks SetGuidelineHooks(const GuidelineHooks& hooks) {
  const GuidelineHooks old = gGuides;
  gGuides = hooks;
  return old;
}

bool CharPick(Obj, const FixRect&, uint32_t, int32_t, uint32_t, PointEditResult*) { NotBuilt(); }
bool CharSelectionPosition(Obj, int32_t, uint32_t, FixPoint*, FixPoint*, FixPoint*) { NotBuilt(); }
bool CharSnapToLines(Obj, Fixed, Fixed, Fixed, FixPoint*, Fixed*) { NotBuilt(); }
bool CharSnapPoint(Obj, Obj, Fixed, Fixed, Fixed, FixPoint*, uint32_t) { NotBuilt(); }
bool ZonesPick(Obj, const FixRect&, uint32_t) { NotBuilt(); }
int32_t ZonesCountSelected(Obj, FixRect*, int32_t) { NotBuilt(); }
void ZonesMove(Obj, Fixed, Fixed) { NotBuilt(); }
void ZonesMoveSelected(Obj, Fixed) { NotBuilt(); }
Fixed ZoneHandleX(Obj, int32_t, const FixRect&) { NotBuilt(); }
bool CharTransformLayer(Obj, int32_t, uint32_t, const Matrix&, Obj) { NotBuilt(); }
Obj CharApplyEdit(Obj, Obj, int32_t, uint32_t, const Matrix&, Fixed, Obj, Obj, uint16_t) { NotBuilt(); }
Obj CharPenAddPoint(Obj, Fixed, Fixed, uint32_t, uint8_t, bool, PointEditResult*, bool*) { NotBuilt(); }
void CharDragFeedback(Obj, int32_t, uint32_t, const Matrix&, bool, FixRect*, void*) { NotBuilt(); }
void CharMarqueeFeedback(Obj, const FixRect&, bool, bool, FixRect*) { NotBuilt(); }
void CharSelectionFeedback(Obj, int32_t, bool, FixRect*) { NotBuilt(); }
Obj CharRetractBCPsCmd(Obj, Obj) { NotBuilt(); }
Obj CharAlignPointsCmd(Obj, Obj, uint8_t, Fixed) { NotBuilt(); }
Obj CharRemoveOverlapCmd(Obj, Obj, uint8_t) { NotBuilt(); }
Obj CharCleanUpPathsCmd(Obj, Obj, uint8_t) { NotBuilt(); }
Obj CharDeleteSelectionCmd(Obj, bool, Obj, uint16_t) { NotBuilt(); }
bool CharAlignWidthToGrid(Obj, double) { NotBuilt(); }
bool CharSnapToGrid(Obj, const CharGridRecord&) { NotBuilt(); }
bool CharCorrectDirection(Obj, uint32_t) { NotBuilt(); }
bool CharDecompose(Obj, intptr_t) { NotBuilt(); }
bool CharSendToBack(Obj) { NotBuilt(); }
bool CharBringToFront(Obj) { NotBuilt(); }
bool CharSendBackward(Obj) { NotBuilt(); }
bool CharBringForward(Obj) { NotBuilt(); }
void CharPathForAllTriples(Obj, uint32_t, PointEditResult*) { NotBuilt(); }
int32_t CharSelectedContourDirection(Obj) { NotBuilt(); }
void CharSetSelectedDirection(Obj, bool) { NotBuilt(); }

}  // namespace kip
