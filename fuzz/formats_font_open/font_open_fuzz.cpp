// Saves arbitrary bytes under an ending the open knows (or one it does not)
// and opens them through FontRW::FontOpen, with the engine's loader behind
// it and an interpreter step that records its call.  The input's last byte
// chooses the ending (the rest is the file), so the fuzzer explores every
// dispatch and each input costs one or two opens rather than two per ending.  The
// open may fail only with its own codes (the silent cancel of a refused
// font, 5, -108, 11501); whatever it answers is a font with its document;
// alerts are recorded, never shown; nothing it made stays alive.
// Autohinting uses the built-in hinter (the engine preference), not
// psautohint's helpers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "kip/encodings/encodings.h"
#include "kip/engine/engine_prefs.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "support/check.h"
#include "kip/testing/temp_folder.h"

namespace {

using namespace kip;

class QuietAlerts : public AlertService {
 public:
  int AlertShow(AlertFlags, const std::vector<std::string>&, const std::string&, const std::string*,
                const std::vector<std::string>&) override {
    ++shown;
    return 1;
  }
  int shown = 0;
};
QuietAlerts gAlerts;
std::string gFolder;

bool Setup() {
  FailFrame frame;
  InstallModelClasses();
  InitShippedEncodings();
  for (int32_t id : {EncIdUnicode(), EncIdWindows(), EncIdMacintosh(), EncIdNotdef()})
    EncodingGetCode(EncodingNotdef(), id);
  for (int c = 1; c <= 71; ++c) ObjectRelease(InternMName(std::string(1, static_cast<char>(c)).c_str()));
  InstallFontFileClasses();
  // The engine's preference for the built-in stem hinter: a TrueType open
  // autohints its glyphs, and psautohint's helper processes (an
  // interpreter started per open) would cost more than the open itself.
  // The open path is otherwise the program's own.
  eng::EnginePrefs().autohintMethod = 0;
  SetAlertService(&gAlerts);
  FontFileHooks hooks;
  hooks.psFontRead = [](Obj) -> Obj { return nullptr; };
  SetFontFileHooks(hooks);
  gFolder = kip::testing::MakeTempFolder("kipfuzzopen");
  return true;
}

void OpenOnce(const std::string& path) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr));
  Obj result = nullptr;
  const CaughtFailure f = CatchFailure([&] { result = FontRW::FontOpen(doc, file); });
  if (f.failed) {
    fuzzing::Check((f.code == kFailStop && f.value == 0x10000) || f.code == kFailAccessDenied ||
                   f.code == kFailNoMemory || f.code == kFailUnknownFormat);
  } else if (result) {
    if (ObjectIsKindOf(result, kClass_PSArray)) {
      ReleaseOpenResult(result);
    } else {
      fuzzing::Check(ObjectIsKindOf(result, kClass_OutlineFont));
      Obj owner = TagDictGet(result, tag::document);
      fuzzing::Check(owner != nullptr);
      if (owner != doc) ObjectRelease(owner);
    }
  }
  ObjectRelease(file);
  ObjectRelease(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size == 0 || size > (1u << 20) || gFolder.empty()) return 0;
  static const char* const kEndings[] = {".kip", ".ttf", ".otf", ".ttc", ".pfb", ".pfa", ".bin"};
  const char* ending = kEndings[data[size - 1] % std::size(kEndings)];
  const size_t length = size - 1;
  FailFrame frame;
  const std::string path = gFolder + "/input" + ending;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (length > 0) std::fwrite(data, 1, length, f);
    std::fclose(f);
  }
  // An open leaves nothing behind but what lives for the whole program
  // (interned names, made the first time they are seen).  When the count
  // of live objects moved, a second open of the same file tells the two
  // apart: it must leave the count as the first left it.
  const size_t before = ObjectLiveCount();
  OpenOnce(path);
  const size_t live = ObjectLiveCount();
  if (live != before) {
    OpenOnce(path);
    fuzzing::Check(ObjectLiveCount() == live);
  }
  std::remove(path.c_str());
  return 0;
}
