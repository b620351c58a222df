// The converter's steps that call other services: the font computations
// (heights, zones, stem snaps), the installed glyph autohinter, and the
// embedded strikes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/autohint_hooks.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/glyph.h"
#include "kip/engine/image.h"
#include "kip/engine/truetype/bitmaps.h"
#include "kip/engine/truetype/ttf_converter.h"

namespace eng {

namespace {

// Runs a font computation; a computation that is not available yet (10009)
// is skipped with a note, other failures pass.
template <typename Step>
void Computation(std::vector<std::string>* notes, const char* what, Step step) {
  try {
    step();
  } catch (const Error& e) {
    if (e.code() != kErrNotAvailable) throw;
    notes->push_back(std::string(what) + " skipped: the font computations are not available");
  }
}

}  // namespace

void TTF_CONVERTER::MeasureHeights(FONT* font) {
  Computation(&notes, "x height and cap height", [&] { font->AutoHeights(0, 12); });
}

void TTF_CONVERTER::StartAutohintAhead(FONT* font, int32_t glyphs) {
  // One autohint run over the font (one set of psautohint helpers for all
  // glyphs); its report lines become notes.
  autohintRun_ = StartGlyphAutoHintRun(font, [this](int, const std::string& text) { notes.push_back(text); });
  if (autohintRun_ != nullptr) autohintRun_->StartAhead(glyphs);
}

void TTF_CONVERTER::Autohint(FONT* font, TTProgress progress, void* client) {
  Computation(&notes, "alignment zones", [&] { font->AutoAlignmentZones(0); });
  // The run StartAutohintAhead began before the glyphs were read.
  std::unique_ptr<GlyphAutoHintRun> run = std::move(autohintRun_);
  const int count = font->GlyphCount();
  if (run == nullptr) {
    notes.push_back("autohinting not done: no autohinter is installed");
  } else {
    std::vector<GLYPH*> glyphs;
    glyphs.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
      if (GLYPH* glyph = font->GetGlyph(i)) glyphs.push_back(glyph);
    run->Plan(std::move(glyphs), 0);
    const int step = std::max(1, count / 110);
    for (int i = 0; i < count; ++i) {
      if (GLYPH* glyph = font->GetGlyph(i)) {
        if (run->HintGlyph(glyph, 0, EnginePrefs().autohintParameters) != 0)
          notes.push_back(std::string("glyph \"") + (glyph->GetName() ? glyph->GetName() : "") + "\" was not autohinted");
        glyph->UpdateHintStatus();
      }
      // A stop asked for here is kept; the hinting goes on.
      if (progress != nullptr && i % step == 0 && progress(client, 1, count + i) != 0) status = 2;
    }
  }
  font->BuildAlignmentZones();
  Computation(&notes, "stem snaps", [&] { font->AutoStemSnaps(0, 6, 6, 0); });
}

void TTF_CONVERTER::ReadBitmaps(FONT* font) {
  // The one-bit strikes become glyph bitmaps: the image's rows bottom
  // first (row y is the record's row height - 1 - y), the offset of its
  // bottom-left pixel and the advance in pixels.
  const auto* ebdt = dynamic_cast<const ebdtTABLE*>(container_->EBDT());
  if (ebdt == nullptr) return;
  const int count = font->GlyphCount();
  for (int g = 0; g < count; ++g)
    if (GLYPH* glyph = font->GetGlyph(g)) glyph->bitmaps.Reserve(ebdt->childCount);
  for (int32_t s = 0; s < ebdt->childCount; ++s) {
    const TTBitmapTable* strike = ebdt->Strike(s);
    if (strike == nullptr || strike->bitDepth != 1) continue;
    for (int32_t k = 0; k < strike->childCount; ++k) {
      const TTBitglyphTable* record = strike->Glyph(k);
      if (record == nullptr || record->IsEmpty() || record->glyphId >= count) continue;
      GLYPH* glyph = font->GetGlyph(record->glyphId);
      if (glyph == nullptr) continue;
      auto image = std::make_unique<IMAGE>();
      image->Allocate(record->width, record->height);
      const size_t row = std::min<size_t>(static_cast<size_t>(image->RowBytes()), record->rowBytes);
      for (int y = 0; y < record->height; ++y)
        std::memcpy(image->Bits() + static_cast<size_t>(y) * image->RowBytes(),
                    record->image.data() + static_cast<size_t>(record->height - 1 - y) * record->rowBytes, row);
      GLYPHBITMAP bitmap;
      bitmap.size = strike->ppem;
      bitmap.offset = SPOINT(record->xOffset, record->yOffset);
      bitmap.advance = SPOINT(record->advance, 0);
      bitmap.image = image.release();
      glyph->bitmaps.Append(&bitmap);
    }
  }
}

}  // namespace eng
