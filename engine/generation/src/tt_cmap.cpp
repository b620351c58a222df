// The character maps of the TrueType build: the standard path from the
// glyphs' Unicode values (or the code map, or the glyph order), and the
// rebuild of the subtables the FONT kept descriptions of.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kip/engine/font/code_pages.h"
#include "kip/engine/font/font.h"
#include "kip/engine/truetype/cmap.h"
#include "kip/engine/truetype/ttf.h"
#include "tt_build_internal.h"

namespace eng {

namespace {

// Fills the character map of the font being built, by one of two routes. BuildCharacterMap writes
// a Windows subtable and a Macintosh one side by side, then derives a format 12 subtable and a
// platform 0 copy from the Windows entries. When the FONT carries kept records and the export flag
// asks for them, it hands over to BuildStoredCmap, which replaces the whole table. Subtables hold
// output glyph numbers, so FONT numbers pass through OutputOf and output numbers through SourceOf
// to reach the glyph data. An entry of 0 stands for an unmapped code.
struct CodePair {
  uint32_t code;
  uint32_t glyph;
};

// Groups of consecutive codes on consecutive glyphs, from pairs sorted by
// code.
std::vector<CmapGroup> MakeGroups(std::vector<CodePair> pairs) {
  // The sort must be stable: pairs with the same code keep their input order, and the first-glyph
  // rule below depends on it.
  std::stable_sort(pairs.begin(), pairs.end(), [](const CodePair& a, const CodePair& b) { return a.code < b.code; });
  std::vector<CmapGroup> groups;
  for (const CodePair& p : pairs) {
    if (!groups.empty()) {
      CmapGroup& g = groups.back();
      if (p.code == g.endCharCode) continue;  // a repeated code keeps its first glyph
      // A group grows only when code and glyph advance together. With codes 65 to 67 starting at
      // glyph 10, code 68 joins if its glyph is 10 + (67 - 65) + 1 = 13; with another glyph it
      // opens a new group.
      if (p.code == g.endCharCode + 1 && p.glyph == g.startGlyphID + (g.endCharCode - g.startCharCode) + 1) {
        g.endCharCode = p.code;
        continue;
      }
    }
    groups.push_back({p.code, p.code, p.glyph});
  }
  return groups;
}

void AddFormat12(cmapTABLE* cmap, uint16_t platform, uint16_t encoding, const std::vector<CodePair>& pairs) {
  TTcmapSubtable* s = cmap->GetOrCreateSubtable(platform, encoding, 12);
  if (s == nullptr) return;
  const std::vector<CmapGroup> groups = MakeGroups(pairs);
  s->SetGroups(groups.data(), static_cast<uint32_t>(groups.size()));
}

// Output glyph of a FONT glyph, -1 when not output.
int32_t OutputOf(const TTF_BUILDER& b, int32_t g) {
  // An empty inverse means the glyphs were not reordered. The number then passes through
  // unchanged, so a -1 stays -1.
  if (b.inverse.empty()) return g;
  return g >= 0 && g < static_cast<int32_t>(b.inverse.size()) ? b.inverse[static_cast<size_t>(g)] : -1;
}

// The FONT glyph of an output glyph.
int32_t SourceOf(const TTF_BUILDER& b, int32_t k) {
  // An empty order is the identity as well. Otherwise a number outside it gives -1, and the
  // callers skip glyphs that GetGlyph does not find.
  if (b.order.empty()) return k;
  return k >= 0 && k < static_cast<int32_t>(b.order.size()) ? b.order[static_cast<size_t>(k)] : -1;
}

// Goes from code to glyph name to FONT glyph index. A missing name, an empty one and .notdef count
// as unmapped and give -1, like a FONT whose code map is not an encoding.
int GlyphOfCode(FONT* font, int code) {
  if (font->encoding == nullptr || font->codeMapKind != kCodeMapEncoding) return -1;
  const char* name = font->encoding->NameAt(code);
  int index = -1;
  if (name == nullptr || *name == 0 || std::strcmp(name, ".notdef") == 0) return -1;
  return font->FindGlyphByName(name, &index, 1) != 0 ? index : -1;
}

}  // namespace

void BuildCharacterMap(BuildRun& run) {
  TTF_BUILDER& b = *run.builder;
  FONT* font = run.font;
  auto* cmap = dynamic_cast<cmapTABLE*>(run.ttf->cmap());
  if (cmap == nullptr) return;
  if ((font->exportFlags & 4) && !font->tt.cmapRecords.empty()) {
    // BuildStoredCmap removes the table that cmap points to, so nothing after this call may use
    // the pointer.
    b.BuildStoredCmap(font, run.ttf);
    return;
  }
  const bool symbol = run.symbol && !run.spacer;
  // On the Windows platform encoding 0 is symbol and 1 is Unicode. A spacer build takes 1 even
  // when the symbol flag is set.
  const uint16_t y = symbol ? 0 : 1;
  const bool privateArea = (run.options & TTB_PRIVATE_AREA) != 0;
  // Without a Macintosh subtable macAt does nothing, so the branches below can call it
  // unconditionally.
  TTcmapSubtable* mac = privateArea ? nullptr : cmap->GetOrCreateSubtable(1, 0, 6);
  auto macAt = [&](uint32_t code, uint32_t glyph) {
    if (mac != nullptr && code < 256) mac->GlyphEntry(code) = static_cast<uint16_t>(glyph);
  };
  const STDCODEPAGE* cp0 = GetStandardCodePage(0);
  const int32_t total = b.glyphCount;
  std::vector<CodePair> supplementary;

  // A Windows subtable that is already there is left as it is, and the derived subtables are then
  // not made either.
  if (cmap->FindSubtable(3, y) == nullptr) {
    TTcmapSubtable* win = cmap->GetOrCreateSubtable(3, y, 4);
    if (win == nullptr) return;
    auto at = [&](uint32_t code, uint32_t glyph) {
      // Format 4 reserves 0xFFFF for its closing segment, so that code is dropped here.
      if (code < 0xFFFF) win->GlyphEntry(code) = static_cast<uint16_t>(glyph);
    };
    if (run.spacer) {
      // Glyph 1 lands on code 63, glyph 2 on 64 and so on; glyph 0 gets no code.
      for (int32_t g = 1; g < total && 62 + g < 0xFFFF; ++g) at(static_cast<uint32_t>(62 + g), static_cast<uint32_t>(g));
    } else if (run.options & TTB_UNICODE) {
      // Leading glyphs are passed over because they get fixed codes further down. When two glyphs
      // share a Unicode value, the later output glyph overwrites the earlier one.
      for (int32_t k = b.leadingCount; k < total; ++k) {
        const GLYPH* glyph = font->GetGlyph(SourceOf(b, k));
        if (glyph == nullptr) continue;
        for (int u = 0; u < glyph->GetUnicodeCount(); ++u) {
          const uint32_t value = glyph->GetUnicode(u);
          if (value < 0xFFFF) at(value, static_cast<uint32_t>(k));
        }
      }
      // Overwrites the whole private use range, zeros included, so b.privateArea needs 6400
      // entries and wins over Unicode values the glyphs have there.
      if (privateArea)
        for (uint32_t c = 0xE000; c <= 0xF8FF; ++c) at(c, static_cast<uint32_t>(b.privateArea[c - 0xE000]));
      // The code list says which character sits at each of the 256 codes. Its glyph is moved to
      // the Unicode value that standard page 0 gives the same code, and a code without a usable
      // value clears that target with 0.
      if (run.codeList != nullptr) {
        for (int c = 0; c < 256; ++c) {
          const int32_t u = run.codeList[c];
          const uint32_t glyph = u == -1 || u == 0xFFFF || u < 0 || u > 0xFFFF ? 0 : win->GlyphEntry(static_cast<uint32_t>(u));
          const int32_t target = cp0 != nullptr ? cp0->unicode[c] : c;
          if (target == -1 || target == 0xFFFF) continue;
          at(static_cast<uint32_t>(target), glyph);
          macAt(static_cast<uint32_t>(c), glyph);
        }
      } else {
        for (uint32_t u = 0; u < 0xFFFF; ++u) {
          const int16_t c = run.unicodeToCode[u];
          if (c >= 0 && win->GlyphEntry(u) != 0) macAt(static_cast<uint32_t>(c), win->GlyphEntry(u));
        }
      }
    } else if (font->encoding != nullptr && font->codeMapKind == kCodeMapEncoding) {
      for (int c = 0; c < 256; ++c) {
        const int g = GlyphOfCode(font, c);
        // This test drops the -1 of GlyphOfCode together with the leading glyphs, and it must
        // compare the FONT number before OutputOf translates it.
        if (g < b.leadingCount) continue;
        const int32_t out = OutputOf(b, g);
        if (out < 0) continue;
        // Symbol fonts keep their characters at 0xF000 plus the code, so code 65 becomes 0xF041.
        const int32_t code = symbol ? 0xF000 + c : (cp0 != nullptr ? cp0->unicode[c] : c);
        if (code >= 0 && code != 0xFFFF) at(static_cast<uint32_t>(code), static_cast<uint32_t>(out));
        if (!symbol && c == 183) at(0x2219, static_cast<uint32_t>(out));
        macAt(static_cast<uint32_t>(c), static_cast<uint32_t>(out));
      }
    } else {
      // The last glyph the limit admits is 0xFFDF, whose code 32 + 0xFFDF is 0xFFFF, which at()
      // discards. The Macintosh codes are not shifted by 32.
      for (int32_t g = 0; g < std::min<int32_t>(total, 0xFFE0); ++g) {
        at(static_cast<uint32_t>(32 + g), static_cast<uint32_t>(g));
        macAt(static_cast<uint32_t>(g), static_cast<uint32_t>(g));
      }
    }
    // Fixed codes of the leading glyphs.
    win->GlyphEntry(0xFFFF) = 0;
    // These assignments come after the branches so that they override what was mapped there. Only
    // the space moves with base, to 0xF020 in a symbol font; codes 0 and 13 stay put.
    const uint32_t base = symbol ? 0xF000 : 0;
    const int lead = b.leadingCount;
    if (lead >= 1)
      for (uint32_t c : {1u, 2u, 127u}) macAt(c, 0);
    if (lead >= 2) {
      for (uint32_t c : {0u, 8u, 29u}) macAt(c, 1);
      at(0, 1);
    }
    if (lead >= 3) {
      for (uint32_t c : {9u, 13u}) macAt(c, 2);
      at(13, 2);
    }
    if (lead >= 4) {
      for (uint32_t c : {32u, 202u}) macAt(c, 3);
      at(base + 32, 3);
    }
    // Supplementary planes: one format 12 subtable with every code.
    bool any = false;
    // The Windows subtable cannot hold values above 0xFFFF, so they are collected separately, from
    // the leading glyphs too.
    for (int32_t k = 0; k < total; ++k) {
      const GLYPH* glyph = font->GetGlyph(SourceOf(b, k));
      if (glyph == nullptr) continue;
      for (int u = 0; u < glyph->GetUnicodeCount(); ++u) {
        const uint32_t value = glyph->GetUnicode(u);
        if (value > 0xFFFF && value <= 0x10FFFF) {
          supplementary.push_back({value, static_cast<uint32_t>(k)});
          any = true;
        }
      }
    }
    if (any) {
      // A format 12 subtable has to repeat the 16-bit codes. Reading them back from win carries
      // the fixed codes along, and the two sets cannot overlap.
      std::vector<CodePair> pairs;
      for (uint32_t c = 0; c < 0xFFFF; ++c)
        if (win->GlyphEntry(c) != 0) pairs.push_back({c, win->GlyphEntry(c)});
      pairs.insert(pairs.end(), supplementary.begin(), supplementary.end());
      AddFormat12(cmap, 3, 10, pairs);
    }
    if (!privateArea && !symbol) {
      TTcmapSubtable* unicode = cmap->GetOrCreateSubtable(0, 3, 4);
      if (unicode != nullptr && unicode != win)
        for (uint32_t c = 0; c < 0x10000; ++c) unicode->GlyphEntry(c) = win->GlyphEntry(c);
    }
  }
  cmap->status = kTTModified;
}

int32_t TTF_BUILDER::BuildStoredCmap(FONT* font, TTF* ttf) {
  if (font == nullptr || ttf == nullptr) return 0;
  ttf->RemoveTable(kKindCmap);
  auto* cmap = new cmapTABLE(ttf, 0, 0, 0);
  cmap->Init();
  // The new table belongs to this function until AddTable accepts it, hence the delete on failure.
  if (ttf->AddTable(kKindCmap, cmap) == 0) {
    delete cmap;
    return 1;
  }
  cmap->status = kTTModified;
  const int32_t count = glyphCount > 0 ? glyphCount : font->GlyphCount();
  std::vector<uint16_t> unicodeMap(0x10000, 0);
  for (int32_t k = 0; k < count; ++k) {
    const GLYPH* glyph = font->GetGlyph(SourceOf(*this, k));
    if (glyph == nullptr) continue;
    for (int u = 0; u < glyph->GetUnicodeCount(); ++u) {
      const uint32_t value = glyph->GetUnicode(u);
      // The last glyph with a value wins here, and 0 remains for values no glyph has.
      if (value < 0xFFFF) unicodeMap[value] = static_cast<uint16_t>(k);
    }
  }
  // Windows charset 2 is the symbol charset; it moves the codes of the encoding-based records to
  // 0xF000.
  const bool symbol = font->info.windowsCharset == 2;
  for (const CMAPRECORD& d : font->tt.cmapRecords) {
    const uint16_t format = d.format;
    if (format != 0 && format != 4 && format != 6 && format != 12) {
      Message(1, "a kept character map of format " + std::to_string(format) + " cannot be rebuilt and was left out");
      continue;
    }
    TTcmapSubtable* s = cmap->GetOrCreateSubtable(d.platformId, d.encodingId, format);
    if (s == nullptr) continue;
    if (d.platformId == 1) s->language = d.languageId;
    // The number of codes the format can address. It keeps writes inside the subtable: a symbol
    // code such as 0xF041 is dropped for format 0.
    const uint32_t size = format == 0 ? 256 : format == 12 ? 0x110000 : 0x10000;
    if (d.sourceKind == 1) {
      char name[65] = {};
      // The buffer is zeroed first, so a sourceName of up to 64 bytes that lacks a terminator
      // still ends in one.
      std::memcpy(name, d.sourceName, sizeof d.sourceName);
      const int page = FindCodePage(name, 0);
      const STDCODEPAGE* table = page >= 0 ? CodePageTable(page, 0) : nullptr;
      if (table == nullptr) {
        Message(1, std::string("the code page \"") + name + "\" of a kept character map is unknown: its subtable stays empty");
        continue;
      }
      for (uint32_t c = 0; c < 256 && c < size; ++c) {
        const int32_t u = table->unicode[c];
        if (u < 0 || u == 0xFFFF) continue;
        uint32_t glyph = 0;
        // unicodeMap has no room above 0xFFFF, so such a character is looked up in the FONT and
        // translated; a glyph that is not output gives 0.
        if (u > 0xFFFF) {
          glyph = static_cast<uint32_t>(std::max(0, OutputOf(*this, font->FindGlyphByUnicode(static_cast<uint32_t>(u)))));
        } else {
          glyph = unicodeMap[static_cast<size_t>(u)];
        }
        s->GlyphEntry(c) = static_cast<uint16_t>(glyph);
      }
    } else if (d.sourceKind == 2) {
      for (int c = 0; c < 256; ++c) {
        const int32_t out = OutputOf(*this, GlyphOfCode(font, c));
        const uint32_t code = symbol ? 0xF000u + static_cast<uint32_t>(c) : static_cast<uint32_t>(c);
        if (out >= 0 && code != 0xFFFF && code < size) s->GlyphEntry(code) = static_cast<uint16_t>(out);
      }
    } else if (format == 12) {
      // Read from the glyphs because unicodeMap stops at 16 bits. For a value on two glyphs
      // MakeGroups keeps the lower output number, whereas unicodeMap keeps the higher.
      std::vector<CodePair> pairs;
      for (int32_t k = 0; k < count; ++k) {
        const GLYPH* glyph = font->GetGlyph(SourceOf(*this, k));
        if (glyph == nullptr) continue;
        for (int u = 0; u < glyph->GetUnicodeCount(); ++u)
          if (glyph->GetUnicode(u) <= 0x10FFFF) pairs.push_back({glyph->GetUnicode(u), static_cast<uint32_t>(k)});
      }
      const std::vector<CmapGroup> groups = MakeGroups(pairs);
      s->SetGroups(groups.data(), static_cast<uint32_t>(groups.size()));
    } else {
      // The subtable may have fewer entries than the map, so its own count bounds the copy.
      for (uint32_t c = 0; c < std::min<uint32_t>(0x10000, s->entryCount); ++c) s->GlyphEntry(c) = unicodeMap[c];
    }
  }
  return 1;
}

}  // namespace eng
