// The converter's character-map steps: choosing one subtable, Unicode
// values and names of the glyphs, the encoding, the supplementary planes,
// the last glyph names, and what flag 0x8000 teaches the caller's table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kip/engine/font/code_pages.h"
#include "kip/engine/font/encoding.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/glyph.h"
#include "kip/engine/truetype/cmap.h"
#include "kip/engine/truetype/ttf_converter.h"
#include "ttf_converter_internal.h"

namespace eng {

namespace {

constexpr int kMacRomanCodePage = 9;
constexpr int kSymbolCodePage = 27;
constexpr uint32_t kLastUnicode = 0x10FFFF;

// A glyph the font left without a name of its own (the glyph reading
// leaves those unnamed; "null" is a name like any other).
bool Unnamed(const GLYPH* glyph) {
  const char* name = glyph->GetName();
  return name == nullptr || *name == 0;
}

// Codes a subtable maps: its glyph array, or the BMP for format 12.
uint32_t CodeSpan(const TTcmapSubtable* sub) {
  if (sub->glyphs != nullptr) return std::min<uint32_t>(sub->entryCount, 0x10000);
  return sub->groups != nullptr ? 0x10000 : 0;
}

}  // namespace



TTcmapSubtable* TTF_CONVERTER::ConvertCJKSubtable(cmapTABLE* cmap, TTcmapSubtable* source, int index) {
  static const char* const kNames[] = {"MS Windows 932 Japanese", "MS Windows 936 Chinese PRC",
                                       "MS Windows 950 Chinese (Traditional)", "MS Windows 949 Korean"};
  if (index < 0 || index > 3 || source == nullptr) return nullptr;
  const int page = FindCodePage(kNames[index], 0);
  const CODEPAGE* codePage = page >= 0 ? CodePageAt(page) : nullptr;
  if (codePage == nullptr) return nullptr;
  TTcmapSubtable* target = cmap->GetOrCreateSubtable(3, 1, 4);
  if (target == nullptr) return nullptr;
  // The single-byte page, then each lead-byte page in order; later pages
  // overwrite earlier ones for the same Unicode value.
  for (int position = 0; position < 256; ++position) {
    const int32_t u = codePage->table.unicode[position];
    if (u == 0xFFFF || u < 0 || u > 0xFFFE) continue;
    target->GlyphEntry(static_cast<uint32_t>(u)) = static_cast<uint16_t>(source->GlyphOf(static_cast<uint32_t>(position)));
  }
  for (const auto& lead : codePage->leadPages) {
    for (int position = 0; position < 256; ++position) {
      const int32_t u = lead.unicode[position];
      if (u == 0xFFFF || u < 0 || u > 0xFFFE) continue;
      const uint32_t code = (static_cast<uint32_t>(lead.leadByte) << 8) | static_cast<uint32_t>(position);
      target->GlyphEntry(static_cast<uint32_t>(u)) = static_cast<uint16_t>(source->GlyphOf(code));
    }
  }
  return target;
}

void TTF_CONVERTER::ReadCharacterMap(FONT* font, uint32_t flags) {
  auto* cmap = dynamic_cast<cmapTABLE*>(container_->cmap());
  const int count = font->GlyphCount();
  const NAMETABLE* names = font->nameTable;
  NAMETABLE* learn = (flags & kConvertLearnNames) != 0 ? learnNames : nullptr;
  symbolFont_ = false;
  macRoman_ = false;

  TTcmapSubtable* chosen = nullptr;
  if (cmap != nullptr) {
    chosen = cmap->FindSubtable(3, 1);
    if (chosen == nullptr && (chosen = cmap->FindSubtable(3, 0)) != nullptr) symbolFont_ = true;
    for (int e = 2; e <= 5 && chosen == nullptr; ++e) {
      static const int kPages[] = {0, 1, 2, 3};  // 932, 936, 950, 949 for encodings 2 .. 5
      if (TTcmapSubtable* source = cmap->FindSubtable(3, static_cast<uint16_t>(e)))
        chosen = ConvertCJKSubtable(cmap, source, kPages[e - 2]);
    }
    for (int e : {4, 3, 2, 1, 0}) {
      if (chosen == nullptr) chosen = cmap->FindSubtable(0, static_cast<uint16_t>(e));
    }
    if (chosen == nullptr) {
      if (TTcmapSubtable* source = cmap->FindSubtable(1, 1)) chosen = ConvertCJKSubtable(cmap, source, 0);
    }
    if (chosen == nullptr && (chosen = cmap->FindSubtable(1, 0)) != nullptr) macRoman_ = true;
    static const int kMacPages[][2] = {{2, 2}, {3, 3}, {25, 1}};  // 950, 949, 936
    for (const auto& mp : kMacPages) {
      if (chosen != nullptr) break;
      if (TTcmapSubtable* source = cmap->FindSubtable(1, static_cast<uint16_t>(mp[0])))
        chosen = ConvertCJKSubtable(cmap, source, mp[1]);
    }
  }

  if (font->encoding == nullptr) font->encoding = std::make_unique<ENCODING>();
  font->encoding->Clear();
  if (symbolFont_) font->info.windowsCharset = 2;  // the symbol character set

  auto nameFromUnicode = [&](GLYPH* glyph, uint32_t u) {
    if (names == nullptr || !Unnamed(glyph)) return;
    const std::string n = names->NameForUnicode(u);
    if (!n.empty()) glyph->SetName(n.c_str(), 1);
  };
  auto defaultGlyph = [&](GLYPH* glyph, uint32_t u) {
    if (defaultChar_ != 0 && u == defaultChar_ && glyph->GetName() != nullptr)
      AssignString(&font->info.defaultGlyphName, glyph->GetName());
  };

  if (chosen != nullptr) {
    // Unicode value -> code of the engine's standard encoding.
    std::vector<int32_t> standard(0x10000, -1);
    if (!symbolFont_ && !macRoman_) {
      if (const STDCODEPAGE* page = GetStandardCodePage(0)) {
        for (int code = 255; code >= 0; --code) {
          const int32_t u = page->unicode[code];
          if (u >= 0 && u < 0x10000) standard[static_cast<size_t>(u)] = code;
        }
      }
    }
    const STDCODEPAGE* mac = macRoman_ ? GetStandardCodePage(kMacRomanCodePage) : nullptr;
    const uint32_t span = CodeSpan(chosen);
    // A subtable of glyph indices by code is read directly (its codes below
    // the span are all inside it); one of groups is searched per code.
    const uint16_t* direct = chosen->glyphs;
    for (uint32_t c = 0; c < span; ++c) {
      const uint32_t g = direct != nullptr ? direct[c] : chosen->GlyphOf(c);
      if (g < 1 || static_cast<int>(g) >= count) continue;
      GLYPH* glyph = font->GetGlyph(static_cast<int>(g));
      if (glyph == nullptr) continue;
      uint32_t u = c;
      if (macRoman_) {
        if (c > 255 || mac == nullptr || mac->unicode[c] < 0 || mac->unicode[c] == 0xFFFF) continue;
        u = static_cast<uint32_t>(mac->unicode[c]);
      }
      glyph->AddUnicode(u);
      nameFromUnicode(glyph, u);
      defaultGlyph(glyph, u);
      int32_t slot = -1;
      if (symbolFont_) slot = static_cast<int32_t>(c) - 0xF000;
      else if (macRoman_) slot = static_cast<int32_t>(c);
      else if (u < 0x10000) slot = standard[u];
      if (slot >= 0 && slot <= 255 && glyph->GetName() != nullptr) font->encoding->SetName(slot, glyph->GetName());
      if (learn != nullptr && glyph->GetName() != nullptr && *glyph->GetName() != 0) {
        // A name the table knows keeps its entry; the taught code is added.
        learn->Add(glyph->GetName(), static_cast<int32_t>(c), 0);
      }
    }
    if (learn != nullptr) learn->Rebuild();
  }

  // Supplementary planes through a (3,10) format-12 subtable: groups are
  // clamped to U+10FFFF and to glyphs that exist.
  TTcmapSubtable* full = cmap != nullptr ? cmap->FindSubtable(3, 10) : nullptr;
  if (full != nullptr && full->format != 12) full = nullptr;
  auto walkGroups = [&](bool upperOnly, auto&& visit) {
    for (uint32_t k = 0; full != nullptr && k < full->entryCount && full->groups != nullptr; ++k) {
      const CmapGroup& group = full->groups[k];
      if (group.startCharCode > kLastUnicode || group.endCharCode < group.startCharCode) continue;
      if (upperOnly && group.startCharCode <= 0xFFFF) continue;
      if (group.startGlyphID >= static_cast<uint32_t>(count)) continue;
      const uint32_t last = std::min<uint64_t>(
          {uint64_t{group.endCharCode}, uint64_t{kLastUnicode},
           uint64_t{group.startCharCode} + (static_cast<uint64_t>(count) - 1 - group.startGlyphID)});
      for (uint32_t c = group.startCharCode; c <= last; ++c) {
        const uint32_t g = group.startGlyphID + (c - group.startCharCode);
        if (g < 1) continue;
        if (GLYPH* glyph = font->GetGlyph(static_cast<int>(g))) visit(glyph, c);
        if (c == last) break;
      }
    }
  };
  walkGroups(false, [&](GLYPH* glyph, uint32_t c) {
    if (glyph->FindUnicode(c) < 0) glyph->AddUnicode(c);
    nameFromUnicode(glyph, c);
    defaultGlyph(glyph, c);
  });
  font->encoding->UpdateCodes(font->nameTable);
  walkGroups(true, [&](GLYPH* glyph, uint32_t c) {
    if (glyph->FindUnicode(c) < 0) glyph->AddUnicode(c);
    if (Unnamed(glyph)) {
      char text[16];
      std::snprintf(text, sizeof text, "u%X", c);
      glyph->SetName(text, 1);
    }
  });

  for (int g = 0; g < count; ++g) {
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph != nullptr && Unnamed(glyph)) glyph->SetName(font->MakeGlyphName(g).c_str(), 1);
  }
  font->DiscardNameOrder();
  font->MakeNamesUnique();
  if (symbolFont_) font->codePageValues = GetStandardCodePage(kSymbolCodePage)->unicode;
  else if (macRoman_) font->codePageValues = GetStandardCodePage(kMacRomanCodePage)->unicode;
  else font->codePageValues = nullptr;
}

}  // namespace eng
