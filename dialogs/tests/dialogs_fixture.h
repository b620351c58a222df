// Set-up shared by the dialog tests: the model's classes with the shipped
// encodings (their reverse dictionaries and the one-letter names made once,
// before any leak count), and one application for a test's length.
#pragma once

#include <QApplication>

#include <memory>
#include <string>

#include "kip/encodings/encodings.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"

namespace kip::testing {

inline void PrepareShippedEncodings() {
  FailFrame frame;
  InstallModelClasses();
  static const bool ready = [] {
    InitShippedEncodings();
    // Reverse dictionaries and interned names live for the whole program.
    for (int32_t id : {EncIdUnicode(), EncIdWindows(), EncIdMacintosh(), EncIdNotdef()}) {
      EncodingGetCode(EncodingNotdef(), id);
    }
    for (int c = 1; c <= 71; ++c) ObjectRelease(InternMName(std::string(1, static_cast<char>(c)).c_str()));
    return true;
  }();
  (void)ready;
}

// An application for the test's length (one destroyed at exit would
// outlive the platform plugin); `name` is its program name.
inline void EnsureApplication(std::unique_ptr<QApplication>* app, const char* name) {
  if (QApplication::instance()) return;
  static int argc = 1;
  static std::string program;
  program = name;
  static char* argv[] = {program.data(), nullptr};
  argv[0] = program.data();
  *app = std::make_unique<QApplication>(argc, argv);
}

}  // namespace kip::testing
