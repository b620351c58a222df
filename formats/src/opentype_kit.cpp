// The OpenType-CFF export of the font development kit, called for format 7.
// Kept apart from the file access's save block: the kit's drivers read
// their options by name.
#include <string>

#include "kip/engine/errors.h"
#include "kip/engine/generation/kit.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/formats/engine_autohint.h"
#include "kip/formats/font_files.h"

namespace kip {

namespace {
struct KitProgressContext {
  const EngineSaveRequest* request;
  bool stopped = false;
};
int KitProgress(void* context, int32_t kind, intptr_t value) {
  auto* c = static_cast<KitProgressContext*>(context);
  if (c->request->progress && c->request->progress(kind, value)) c->stopped = true;
  return c->stopped ? 1 : 0;
}
}  // namespace

// The autohinting driver behind engine/font's hooks and the TrueType
// build, and the editor's Autohint command through CKipAutohint.
void InstallGenerationAutohinting() {
  eng::InstallAutohinting();
  InstallEngineAutohintRoutine();
  InstallEngineAutohinter();
}

int32_t OpenTypeKitExport(const EngineSaveRequest& request, eng::bv2kip_transfer* transfer) {
  eng::FontSaveParams params;
  params.featureFilePresent = request.hasFeatureFile;
  KitProgressContext context{&request};
  eng::GenerationProgress progress;
  progress.callback = &KitProgress;
  progress.context = &context;
  const int status = eng::ExportOpenTypeCFF(request.path.c_str(), progress, transfer, &params);
  if (status != 0 && context.stopped) return eng::kErrCancelled;
  return status;
}

}  // namespace kip
