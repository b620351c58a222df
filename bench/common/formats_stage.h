// The stage of the benchmarks that open and generate through formats: the
// model's classes, the shipped encodings and the font-file classes installed
// once.  Opens wait for their reader as a windowless program does (no
// progress runner); InstallQuietProgressRunner gives benchmarks that want
// one a runner that only sleeps.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "common/program_heap.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"

namespace kip::bench {

// No window: the UI side waits for the time it is given.
struct QuietProgressRunner : OpenProgressRunner {
  void Pump(int milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

inline void InstallQuietProgressRunner() {
  static QuietProgressRunner runner;
  SetOpenProgressRunner(&runner);
}

// Installs the classes and encodings once per process (the heap is the
// program's: common/program_heap.h).
inline void SetUpFormatsStage() {
  static const bool ready = [] {
    FailFrame frame;
    InstallModelClasses();
    InitShippedEncodings();
    for (int32_t id : {EncIdUnicode(), EncIdWindows(), EncIdMacintosh(), EncIdNotdef()})
      EncodingGetCode(EncodingNotdef(), id);
    InstallFontFileClasses();
    return true;
  }();
  (void)ready;
}

// Saves the opened font's document as a .kip at `path` (untimed), for the
// benchmarks that keep their results to compare two builds byte for byte.
inline void KeepDocument(Obj font, const std::string& path) {
  static std::string target;
  target = path;
  NativeSaveHooks hooks;
  hooks.showSaveFontDialog = [](Obj, const std::string&, std::string* chosen) {
    *chosen = target;
    return true;
  };
  SetNativeSaveHooks(hooks);
  InitDocumentFiler();
  CatchFailure([&] { FontRW::FontWriteDB(font, false); });
}

inline double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace kip::bench
