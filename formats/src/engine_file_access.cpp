// The engine's file access as the bridge uses it: the open dispatcher on
// the reader thread, the save dispatcher for TrueType, and the start-up of
// the font-file classes.
#include <algorithm>
#include <mutex>
#include <new>
#include <string>

#include "kip/engine/errors.h"
#include "kip/engine/font/encoding.h"
#include "kip/engine/files/files.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/generation/save_params.h"
#include "kip/formats/engine_convert.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/font_files.h"
#include "kip/formats/hint_pass.h"
#include "kip/formats/otf_bridges.h"
#include "kip/formats/native_document.h"
#include "kip/formats/support_files.h"
#include "kip/model/font_open_hooks.h"
#include "kip/runtime/failure.h"

namespace kip {

// The kit's OpenType-CFF export (opentype_kit.cpp).
int32_t OpenTypeKitExport(const EngineSaveRequest& request, eng::bv2kip_transfer* transfer);

namespace {

// The bridge's progress callback of the read running on this thread.
thread_local int32_t (*tReadProgress)(int32_t, int32_t) = nullptr;
void ReadProgress(int done, int total) {
  if (tReadProgress) tReadProgress(done, total);
}

// The save's progress callback: non-zero stops the engine.
struct SaveProgressContext {
  const EngineSaveRequest* request;
  bool stopped = false;
};
int SaveProgress(void* context, int32_t kind, intptr_t value) {
  auto* c = static_cast<SaveProgressContext*>(context);
  if (c->request->progress && c->request->progress(kind, value)) c->stopped = true;
  return c->stopped ? 1 : 0;
}

int32_t SaveTrueType(const EngineSaveRequest& request, eng::bv2kip_transfer* transfer) {
  eng::FontSaveParams block;
  eng::InitFontOpenParams(&block);
  const size_t count = std::min<size_t>(request.sizes.size(), kMaxGenerationSizes);
  for (size_t i = 0; i < count; ++i) block.sizes[i] = request.sizes[i];
  block.sizeCount = static_cast<int32_t>(count);
  // The transfer's feature file (external or made from the glyph names)
  // is compiled into the TrueType font as into the OpenType one.
  block.featureFilePresent = request.hasFeatureFile;
  // A source's own programs go out in place of generated ones.
  if (const auto* editor = dynamic_cast<const Kip2BVTransfer*>(transfer); editor && editor->KeepsSourcePrograms()) {
    block.ttKeepInstructions = 1;
    block.ttAutohint = 0;
    block.ttVisualHints = 0;
  }
  SaveProgressContext context{&request};
  const int32_t status =
      eng::SaveFontFile(request.path.c_str(), request.format, &SaveProgress, &context, transfer, &block, request.hintText);
  if (status != 0 && context.stopped) return eng::kErrCancelled;
  return status;
}

// The engine's Type 1 driver with the companions asked for.  A file that
// could not be written (the target, its work file or a companion) is the
// access failure 5; any other failure of the driver 11501.
int32_t SaveType1(const EngineSaveRequest& request, eng::bv2kip_transfer* transfer) {
  eng::FontSaveParams block;
  eng::InitFontOpenParams(&block);
  block.pfaOutput = request.format == kEngineFormatType1Ascii ? 1 : 0;
  block.writeAfm = (request.type1Companions & kType1CompanionAfm) != 0 ? 1 : 0;
  block.writePfm = (request.type1Companions & kType1CompanionPfm) != 0 ? 1 : 0;
  block.writeInf = (request.type1Companions & kType1CompanionInf) != 0 ? 1 : 0;
  block.multipleMaster = 0;
  block.macintoshOutput = 0;
  SaveProgressContext context{&request};
  eng::GenerationProgress progress;
  progress.callback = &SaveProgress;
  progress.context = &context;
  const int32_t status = eng::GenerateType1Font(request.path.c_str(), progress, transfer, &block);
  if (status != 0 && context.stopped) return eng::kErrCancelled;
  switch (status) {
    case 0: return 0;
    case 1:
    case eng::kType1CompanionFailed:
    case -2:
    case -4: return kFailAccessDenied;
    default: return kFailUnknownFormat;
  }
}

}  // namespace

// Defined beside the kit's declarations (opentype_kit.cpp): the engine's
// save block and the kit's drivers name their option records alike.
void InstallGenerationAutohinting();

int32_t EngineSaveDefault(const EngineSaveRequest& request, eng::bv2kip_transfer* transfer) {
  try {
    if (request.format == kEngineFormatOpenType) return OpenTypeKitExport(request, transfer);
    if (request.format == kEngineFormatType1 || request.format == kEngineFormatType1Ascii)
      return SaveType1(request, transfer);
    return SaveTrueType(request, transfer);
  } catch (const eng::Error& e) {
    // The engine's memory codes are told apart from the save's own -1 (no
    // font) here, where they are still exceptions.
    return e.code() == eng::kErrNoMemory ? kFailNoMemory : e.code();
  } catch (const std::bad_alloc&) {
    return kFailNoMemory;
  }
}

int32_t EngineLoadFontFile(int32_t flags, const char* path, int32_t length, int32_t (*progress)(int32_t, int32_t),
                           eng::bv2kip_transfer* receiver) {
  tReadProgress = progress;
  struct Reset {
    ~Reset() { tReadProgress = nullptr; }
  } reset;
  if (path == nullptr || length < 0) return eng::kOpenNoSource;
  if ((flags & eng::kOpenFromPath) != 0) {
    // The path as given, whatever its length (it need not end in a NUL).
    const std::string name(path, static_cast<size_t>(length));
    return eng::LoadFontFile(flags, name.c_str(), 0, progress ? &ReadProgress : nullptr, receiver,
                             StandardEngineNameTable());
  }
  return eng::LoadFontFile(flags, path, length, progress ? &ReadProgress : nullptr, receiver,
                           StandardEngineNameTable());
}

const eng::NAMETABLE* StandardEngineNameTable() {
  static const eng::NAMETABLE* table = [] {
    auto* t = new eng::NAMETABLE;  // kept for the whole run, only read
    const std::string path = GetStandardNamPath();
    if (!path.empty()) t->Read(path.c_str());
    return t;
  }();
  return table;
}

void InstallFontFileClasses() {
  static std::once_flag engine;
  std::call_once(engine, [] {
    eng::InitEngine();
    (void)StandardEngineNameTable();  // read at start-up, from the start-up's folders
    // The autohinting driver (psautohint, the built-in stem hinter) behind
    // the engine's hooks, the TrueType build and the editor's Autohint.
    InstallGenerationAutohinting();
  });
  InitDocumentFiler();
  InstallPendingHints();
  SetLoadFontFile(&EngineLoadFontFile);
  SetFontOpenRoutine(&FontRW::FontOpen);
  // The editor's own OpenType-CFF reader and writer behind OpenType::FontRead
  // and FontWrite.
  InstallOpenTypeCFFBridges();
}

}  // namespace kip
