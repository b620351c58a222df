// Header tables of the TrueType build (head, post, hhea's line metrics and
// caret) and the copy of the raw tables the FONT kept from its source.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/numeric.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/os2.h"
#include "kip/engine/truetype/post.h"
#include "kip/engine/truetype/table_factory.h"
#include "kip/engine/truetype/ttf.h"
#include "tt_build_internal.h"

namespace eng {

namespace {

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

void BuildHeaderTables(BuildRun& run) {
  FONT* font = run.font;
  TTF_BUILDER& b = *run.builder;
  const double scale = b.scale;

  // post: italic angle as 16.16, underline from its middle line.
  auto* post = dynamic_cast<postTABLE*>(run.ttf->post());
  if (post == nullptr) {
    post = new postTABLE(run.ttf, 0, 0, 0);
    post->Init();
    if (run.ttf->AddTable(kKindPost, post) == 0) {
      delete post;
      post = nullptr;
    }
  }
  if (post != nullptr) {
    post->italicAngle = static_cast<int32_t>(std::lround(std::clamp(font->info.italicAngle, -32767.0, 32767.0) * 65536.0));
    const int32_t thickness = font->info.underlineThickness;
    post->underlinePosition = Clamp16(ScaleRound(font->info.underlinePosition + thickness / 2, scale));
    post->underlineThickness = Clamp16(ScaleRound(thickness, scale));
    post->isFixedPitch = static_cast<uint32_t>(font->info.isFixedPitch);
    post->version = 0x00020000;
    // A post 2.0 table indexes custom names in 16 bits after the 258
    // standard ones.
    int32_t custom = 0;
    for (int32_t k = 0; k < b.glyphCount; ++k) {
      const GLYPH* g = font->GetGlyph(b.order[static_cast<size_t>(k)]);
      const char* name = g != nullptr ? g->GetName() : nullptr;
      if (name != nullptr && *name && FindStandardGlyphName(name) < 0) ++custom;
    }
    if (custom > 0xFFFF - kStandardGlyphNameCount) {
      b.Message(1, std::to_string(custom) + " glyph names do not fit a post table: the font is written without glyph names");
      post->version = 0x00030000;
    }
    post->status = kTTModified;
  }

  // head
  auto* head = dynamic_cast<headTABLE*>(run.ttf->head());
  const int32_t minor = std::min<int32_t>(999, std::max<int32_t>(0, font->info.versionMinor));
  head->fontRevision = static_cast<uint32_t>(static_cast<int32_t>(font->info.versionMajor) * 65536 +
                                             ScaleRound(minor, 65.535));
  uint16_t flags = static_cast<uint16_t>(font->tt.headFlags | (font->tt.flags & 0xFFFF));
  // Bit 4 (advances not linear): measured, or with kept instructions (whose
  // hinted advances no interpreter here measures) as the record says.
  const bool nonLinear = run.nonLinearAdvances || (run.keep && (flags & 0x10) != 0);
  flags = static_cast<uint16_t>(nonLinear ? (flags | 0x10) : (flags & ~0x10));
  if (!run.keep) flags |= 0x0009;
  head->flags = flags;
  head->lowestRecPPEM = static_cast<uint16_t>(std::clamp(font->tt.lowestRecPpem, 0, 0xFFFF));
  head->fontDirectionHint = Clamp16(font->tt.fontDirectionHint);
  // The record keeps the 1904-based seconds as {low word, high word}.
  head->created = static_cast<int64_t>((static_cast<uint64_t>(font->tt.created[1]) << 32) | font->tt.created[0]);
  head->macStyle = static_cast<uint16_t>(((font->info.styleFlags & 0x20) ? 1 : 0) | ((font->info.styleFlags & 1) ? 2 : 0));
  head->status = kTTModified;
}

void BuildHheaLines(BuildRun& run) {
  FONT* font = run.font;
  auto* hhea = dynamic_cast<hheaTABLE*>(run.ttf->hhea());
  const auto* os2 = dynamic_cast<const OS2TABLE*>(run.ttf->OS2());
  if (hhea == nullptr || os2 == nullptr) return;
  const double r = static_cast<double>(run.unitsPerEm) / run.ttEm;
  const TTINFO& tt = font->tt;
  if (run.builder->preferences.typographicLineMetrics) {
    hhea->ascender = os2->sTypoAscender;
    hhea->descender = os2->sTypoDescender;
    hhea->lineGap = os2->sTypoLineGap;
  } else {
    if (tt.hheaAscender != 0 || tt.hheaDescender != 0) {
      hhea->ascender = Clamp16(ScaleRound(tt.hheaAscender, r));
      hhea->descender = Clamp16(ScaleRound(tt.hheaDescender, r));
    } else {
      hhea->ascender = os2->sTypoAscender;
      hhea->descender = os2->sTypoDescender;
    }
    hhea->lineGap = Clamp16(ScaleRound(tt.hheaLineGap, r));
  }
  const double a = font->info.italicAngle;
  if (a != 0.0) {
    // The caret leans with the italic angle: run / rise = tan(-a).
    hhea->caretSlopeRise = Clamp16(run.unitsPerEm);
    hhea->caretSlopeRun = Clamp16(ScaleRound(std::tan(-a * 3.14159265358979323846 / 180.0), hhea->caretSlopeRise));
  }
  hhea->status = kTTModified;
}

void CopyStoredTables(BuildRun& run) {
  FONT* font = run.font;
  // Tables the build makes from the glyphs themselves: a stored copy would
  // disagree with them, so it is never carried over.
  // The naming, OS/2 and post tables are the build's own too, and a kept
  // signature or CFF table would describe another font.
  static const char* const kOwned[] = {"glyf", "loca", "head", "hhea", "hmtx", "maxp", "vhea", "vmtx", "hdmx", "LTSH",
                                       "post", "name", "OS/2", "DSIG", "CFF ", "CFF2"};
  for (const KEPTTABLE& kept : font->binaryTables) {
    if (kept.bytes.empty() || kept.bytes.size() > 0x7FFFFFFF) continue;
    if ((kept.flags & kKeptTableNotCarried) != 0) continue;  // the font keeps it, generated fonts do not
    char text[5] = {kept.tag[0], kept.tag[1], kept.tag[2], kept.tag[3], 0};
    const uint32_t tag = (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
                         (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
    if (std::any_of(std::begin(kOwned), std::end(kOwned), [&](const char* t) { return std::strcmp(t, text) == 0; }))
      continue;
    const bool layout = std::strcmp(text, "GSUB") == 0 || std::strcmp(text, "GPOS") == 0 || std::strcmp(text, "GDEF") == 0;
    if (layout && !(run.options & TTB_KEEP_ORDER)) continue;
    if (layout && std::find(run.generatedTables.begin(), run.generatedTables.end(), std::string(text)) !=
                      run.generatedTables.end())
      continue;
    const int32_t kind = TableKindOfTag(tag);
    if (kind < 0) {
      // A raw table of that tag made earlier in this build takes the bytes.
      TTF_TABLE* existing = nullptr;
      for (int32_t i = 0; i < run.ttf->childCount && existing == nullptr; ++i)
        if (run.ttf->Table(i) != nullptr && run.ttf->Table(i)->tag == tag) existing = run.ttf->Table(i);
      if (existing != nullptr) {
        existing->SetRawData(kept.bytes.data(), static_cast<uint32_t>(kept.bytes.size()));
        continue;
      }
    } else {
      run.ttf->RemoveTable(kind);
    }
    auto* table = new TTF_TABLE(tag, run.ttf, 0, 0, 0);
    if (table->SetRawData(kept.bytes.data(), static_cast<uint32_t>(kept.bytes.size())) == 0) {
      delete table;
      continue;
    }
    table->status = kTTModified;
    const int32_t added = kind >= 0 ? run.ttf->AddTable(kind, table) : run.ttf->AddChild(table);
    if (added == 0) delete table;
  }
}

}  // namespace eng
