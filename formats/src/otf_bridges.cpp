// The OpenType-CFF bridges' installation, their report and the built-in
// open's scope.
#include "kip/formats/font_files.h"
#include "kip/formats/otf_bridges.h"
#include "otf_bridge_common.h"

namespace kip {

namespace {
thread_local bool gBuiltInOpen = false;
thread_local bool gBuiltInRequest = false;
}  // namespace

// Each thread has its own report, built at its first call here and kept until the thread ends, so
// a reference to it must not be handed to another thread.
OpenTypeBridgeReport& MutableOpenTypeBridgeReport() {
  thread_local OpenTypeBridgeReport report;
  return report;
}

const OpenTypeBridgeReport& LastOpenTypeBridgeReport() { return MutableOpenTypeBridgeReport(); }

void InstallOpenTypeCFFBridges() {
  OpenTypeCFFBridges bridges;
  bridges.read = &ReadOpenTypeFont;
  bridges.write = &WriteOpenTypeFont;
  SetOpenTypeCFFBridges(bridges);
}

// Keeps the value it found, so when a nested scope ends the outer one is still active.
BuiltInOpenTypeOpenScope::BuiltInOpenTypeOpenScope() : previous_(gBuiltInOpen) { gBuiltInOpen = true; }
BuiltInOpenTypeOpenScope::~BuiltInOpenTypeOpenScope() { gBuiltInOpen = previous_; }
bool BuiltInOpenTypeOpenScope::Active() { return gBuiltInOpen; }
void BuiltInOpenTypeOpenScope::RequestForNextOpen() { gBuiltInRequest = true; }
// Taking the request clears it, so one request is answered once; two requests before a taking
// count as one.
bool BuiltInOpenTypeOpenScope::TakeRequest() {
  const bool asked = gBuiltInRequest;
  gBuiltInRequest = false;
  return asked;
}

}  // namespace kip
