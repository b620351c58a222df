// The default model services and the clock.
#include "kip/model/model_services.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/runtime/mstring.h"

namespace kip {

namespace {
// The static is built on the first call, so GetModelServices has a fallback even before
// SetModelServices has run.
DefaultModelServices& Defaults() {
  static DefaultModelServices services;
  return services;
}
std::atomic<ModelServices*> gServices{nullptr};
std::atomic<ModelClockSource> gClock{nullptr};

// Counts sixtieths of a second since the first call, which itself reads about 0: 1500 ms elapsed
// gives 1500 * 60 / 1000 = 90.
uint32_t SteadyTicks() {
  static const auto start = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() * 60 / 1000);
}
}  // namespace

// Only the pointer is stored, so the services must outlive their use here; null brings the
// defaults back.
void SetModelServices(ModelServices* services) { gServices.store(services); }

ModelServices& GetModelServices() {
  ModelServices* s = gServices.load();
  return s ? *s : Defaults();
}

void DefaultModelServices::PostFact(Obj factName, Obj value) {
  facts.push_back({factName ? std::string(MStrView(factName)) : std::string(), value});
}

void DefaultModelServices::FontWinRefresh(const FontWinRefreshParams& params) { refreshes.push_back(params); }

Obj DefaultModelServices::NewDocMan(Obj) { return nullptr; }

// The image keeps the whole 4x4 transform beside its 2-D form; the display
// makes the transformed copy when it first draws the image.
void DefaultModelServices::BitmapSetMatrix3D(Obj image, const Matrix3D& matrix) {
  // The call is recorded for whatever image is passed, null included; only a bitmap goes on to
  // take the matrix.
  matrices3D.push_back(image);
  if (image && ObjectIsKindOf(image, kClass_Bitmap)) BMSetMatrixAny(image, matrix);
}

// Control codes are shown by the letter 64 places up, so 1 gives "C-A"; 65 gives "A", 200 gives
// "A0200", and a code outside 0 to 255 gives an empty string.
std::string DefaultModelServices::KeyText(int code) {
  char text[16];
  if (code < 0 || code > 255) return {};
  if (code < 32) {
    std::snprintf(text, sizeof text, "C-%c", code + 64);
  } else if (code >= 128) {
    std::snprintf(text, sizeof text, "A0%d", code);
  } else {
    std::snprintf(text, sizeof text, "%c", code);
  }
  return text;
}

std::string DefaultModelServices::DefaultFontName() { return "Untitled"; }

void SetModelClock(ModelClockSource source) { gClock.store(source); }

uint32_t ModelClockTicks() {
  ModelClockSource source = gClock.load();
  return source ? source() : SteadyTicks();
}

}  // namespace kip
