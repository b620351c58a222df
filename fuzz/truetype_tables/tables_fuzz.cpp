// Fuzzes the outline, metrics and device tables: the input is a font file.
// It is read eagerly and with outlines on demand; every glyph is flattened
// and boxed, maxp's maxima are computed, and the font is written.  The
// written font must read again, and once written, writing it again must give
// the same bytes (tables that did not decode stay raw each time).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kip/engine/memory.h"
#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/ttf.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

int64_t Clock() { return 0; }

std::vector<uint8_t> Write(eng::TTF& font) {
  if (auto* head = dynamic_cast<eng::headTABLE*>(font.head())) head->clock = Clock;
  eng::TTF_FILE_RAM out;
  font.WriteTo(&out);
  if (font.errorCode != eng::kTTNoError) return {};
  const auto* p = static_cast<const uint8_t*>(out.Data());
  return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + out.Size());
}

void Exercise(eng::TTF& font) {
  auto* glyf = dynamic_cast<eng::glyfTABLE*>(font.glyf());
  if (glyf != nullptr && glyf->parsed) {
    for (int32_t i = 0; i < glyf->childCount && i < 64; ++i) {
      eng::TTPOINT* points = nullptr;
      uint16_t* ends = nullptr;
      int32_t np = 0, nc = 0;
      glyf->Glyph(i)->Flatten(&points, &np, &ends, &nc);
      for (int32_t e = 0; e < nc; ++e) Check(ends[e] < np);
      eng::MemFree(points);
      eng::MemFree(ends);
    }
    if (auto* maxp = dynamic_cast<eng::maxpTABLE*>(font.maxp())) maxp->Compute();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  for (int32_t flags : {0, eng::TTF::kLoadGlyphHeaders}) {
    eng::TTF_FILE_RAM in(copy.empty() ? nullptr : copy.data(), static_cast<int64_t>(copy.size()));
    if (!in.Good()) return 0;
    eng::TTF font(flags);
    font.ReadFrom(&in);
    if (font.status != eng::kTTRead) return 0;
    Exercise(font);
    // A damaged directory entry (a table past the end) is written empty the
    // first time, which can change what the next read decodes; from the
    // first written font on, every write is the same.
    std::vector<uint8_t> written = Write(font);
    std::vector<uint8_t> previous;
    for (int generation = 0; generation < 2 && !written.empty(); ++generation) {
      eng::TTF_FILE_RAM again(written.data(), static_cast<int64_t>(written.size()));
      eng::TTF next(flags);
      next.ReadFrom(&again);
      Check(next.status == eng::kTTRead);
      previous = std::move(written);
      written = Write(next);
    }
    Check(previous.empty() || written == previous);
  }
  return 0;
}
