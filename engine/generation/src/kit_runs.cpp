// The font development kit runs (see kit.h).
#include "kip/engine/errors.h"
#include "kip/engine/generation/kit.h"

namespace eng {

namespace {
[[noreturn]] void NotYet() { throw Error(kErrNotAvailable); }
}  // namespace

std::string SetKitProgramFolder(const std::string&) { NotYet(); }
std::string KitProgramFolder() { NotYet(); }
bool KitAvailable(std::string*) { NotYet(); }
KitContext* NewKitContext(const char*, const char*) { NotYet(); }
KitContext* NewKitLayoutContext(const char*, EngineMessageSink) { NotYet(); }
void FreeKitContext(KitContext*) {}
void FreeKitLayoutContext(KitContext*) {}
void SetKitProgress(KitContext*, GenerationProgress) { NotYet(); }
void SetKitTimeLimit(KitContext*, int32_t) { NotYet(); }
void KitConvertFont(KitContext*, int32_t, EngineMessageSink, FONT*, const char*, const char*, const char*, int32_t) {
  NotYet();
}
KitFontInfo KitFillFontInfo(KitContext*, FONT*) { NotYet(); }
KitFontInfo KitCollectFontInfo(FONT*) { NotYet(); }
int KitPatchFontInfo(const KitFontInfo&, std::vector<uint8_t>*) { NotYet(); }
int KitCompileLayoutTables(KitContext*, FONT*, const char*, LayoutTableBytes*, int32_t, const int32_t*, int32_t) {
  NotYet();
}
int32_t KitMaxContext(KitContext*) { NotYet(); }
int ExportOpenTypeCFF(const char*, GenerationProgress, bv2kip_transfer*, FontSaveParams*) { NotYet(); }
void ExportMessageSink(void* context, int32_t level, const char* text) { GenerationMessageSink(context, level, text); }
void AppendCffInteger(std::vector<uint8_t>*, int32_t) { NotYet(); }
bool AppendType2Number(std::vector<uint8_t>*, double) { NotYet(); }
void AppendCffReal(std::vector<uint8_t>*, double) { NotYet(); }

}  // namespace eng
