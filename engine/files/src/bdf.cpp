// BDF 2.1 export of one bitmap strike.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "kip/engine/files/files.h"
#include "kip/engine/glyph.h"
#include "kip/engine/image.h"
#include "kip/engine/truetype/streams.h"
#include "write_beside.h"

namespace eng {
namespace {

const char* LineEnd(const FontSaveParams* params) {
  const int32_t kind = params != nullptr ? params->lineEnds : 2;
  return kind == 0 ? "\n" : kind == 1 ? "\r\n" : "\r";
}

// Appends formatted text (any length).
template <typename... Args>
void Put(std::string* out, const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return;
  const size_t at = out->size();
  out->resize(at + static_cast<size_t>(n) + 1);
  std::snprintf(&(*out)[at], static_cast<size_t>(n) + 1, format, args...);
  out->resize(at + static_cast<size_t>(n));
}

}  // namespace

int32_t ExportBdfFont(const char* path, bv2kip_transfer* transfer, int32_t size, const FontSaveParams* params) {
  FONT* font = transfer != nullptr ? transfer->get_font() : nullptr;
  if (font == nullptr) return -1;
  if (path == nullptr || *path == 0) return -4;
  const char* L = LineEnd(params);
  const int em = font->info.unitsPerEm > 0 ? font->info.unitsPerEm : 1000;

  int maxWidth = 0, maxHeight = 0, count = 0;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    for (int s = 0; s < glyph->bitmaps.Count(); ++s) {
      const GLYPHBITMAP* strike = glyph->bitmaps.At(s);
      if (strike->size != size) continue;
      ++count;
      if (strike->image != nullptr) {
        maxWidth = std::max(maxWidth, strike->image->Width());
        maxHeight = std::max(maxHeight, strike->image->Height());
      }
    }
  }

  // The whole file is composed in memory (lines of any length), written
  // beside the target and renamed over it.
  std::string out;
  const char* name = font->GetDisplayName();
  Put(&out, "STARTFONT 2.1%s", L);
  Put(&out, "FONT %s%s", name != nullptr ? name : "Untitled", L);
  Put(&out, "SIZE %d %d %d%s", size, 72, 72, L);
  Put(&out, "FONTBOUNDINGBOX %d %d %d %d%s", maxWidth, maxHeight, 0, 0, L);
  Put(&out, "CHARS %d%s", count, L);
  for (int g = 0; g < font->GlyphCount(); ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    for (int s = 0; s < glyph->bitmaps.Count(); ++s) {
      const GLYPHBITMAP* strike = glyph->bitmaps.At(s);
      if (strike->size != size) continue;
      const char* glyphName = glyph->GetName();
      Put(&out, "STARTCHAR %s%s", glyphName != nullptr && *glyphName != 0 ? glyphName : "uni", L);
      // An unencoded glyph is -1 in BDF (0 would claim the code NUL).
      Put(&out, "ENCODING %ld%s", glyph->GetUnicodeCount() > 0 ? static_cast<long>(glyph->GetUnicode(0)) : -1L, L);
      // SWIDTH is in thousandths of the em.
      const long swidth = std::lround(glyph->Metrics(0).x * 1000.0 / em);
      Put(&out, "SWIDTH %ld 0%sDWIDTH %d 0%s", swidth, L, static_cast<int>(strike->advance.x), L);
      const IMAGE* image = strike->image;
      const int w = image != nullptr ? image->Width() : 0;
      const int h = image != nullptr ? image->Height() : 0;
      Put(&out, "BBX %d %d %d %d%s", w, h, static_cast<int>(strike->offset.x), static_cast<int>(strike->offset.y), L);
      Put(&out, "BITMAP%s", L);
      if (image != nullptr && !image->IsEmpty()) {
        // A strike's image holds its rows bottom first with ink as 1 bits;
        // BDF wants them top first, ceil(width / 8) bytes each.
        const int rowBytes = std::min((w + 7) / 8, image->RowBytes());
        for (int y = h - 1; y >= 0; --y) {
          const uint8_t* row = image->Bits() + static_cast<size_t>(y) * static_cast<size_t>(image->RowBytes());
          for (int b = 0; b < rowBytes; ++b) {
            uint8_t ink = row[b];
            if (b == rowBytes - 1 && (w % 8) != 0) ink &= static_cast<uint8_t>(0xFF << (8 - w % 8));
            Put(&out, "%02X", ink);
          }
          out += L;
        }
      }
      Put(&out, "ENDCHAR%s", L);
    }
  }
  Put(&out, "ENDFONT%s", L);

  // Written beside the target, synced and renamed over it: the old file
  // stays whole on any failure.
  if (WriteBytesBeside(path, out.data(), out.size()) != 0) return -4;
  return 0;
}

}  // namespace eng
