// The font information of an OpenType-CFF conversion: worked out from the
// FONT (KitCollectFontInfo) and patched into the kit's font after the
// compile (KitPatchFontInfo): head, name, OS/2, hhea, post and the
// Macintosh (1,0) character map.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/code_pages.h"
#include "kip/engine/font/encoding.h"
#include "kip/engine/font/export_options.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/weight_width.h"
#include "kip/engine/numeric.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/truetype/name.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf.h"
#include "kit_internal.h"
#include "tt_build_internal.h"

namespace eng {
namespace {

// Gathers naming, metric and coverage values from a FONT into a KitFontInfo and later writes them
// over the tables of a finished OpenType file. KitCollectFontInfo does all the reading of the
// FONT, and KitPatchFontInfo needs just that record and the file's bytes, so the record is the one
// link between them. Glyphs travel in it by name and become glyph ids during patching, through the
// order found in the 'CFF ' table. Many values that are zero or flagged as not set leave the
// compiled table's own value in place. Patching works on separate buffers and swaps the result in
// at the end.
bool Set(const char* s) { return s != nullptr && s[0] != '\0'; }

// UTF-8 to UTF-16 through the name table's record (one converter).
std::u16string Utf16(const std::string& text) {
  TTNameRecord record(3, 1, 0x409, 0, text.c_str());
  return record.text;
}

// Stores the value big-endian, as sfnt tables need it. A negative number keeps its two's
// complement pattern, so -200 becomes FF 38. A write that would pass the end of the buffer is
// dropped without notice.
void PutU16(std::vector<uint8_t>& b, size_t at, int32_t v) {
  if (at + 2 > b.size()) return;
  b[at] = static_cast<uint8_t>((v >> 8) & 0xFF);
  b[at + 1] = static_cast<uint8_t>(v & 0xFF);
}
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  PutU16(b, at, static_cast<int32_t>(v >> 16));
  PutU16(b, at + 2, static_cast<int32_t>(v & 0xFFFF));
}
// Reads big-endian and gives 0 when the two bytes are not both inside the table.
uint32_t GetU16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint32_t>((b[at] << 8) | b[at + 1]) : 0;
}

// Adds a record the way the name list takes it: an empty text is dropped,
// one of the same key replaces the old.
void AddName(std::vector<KitNameRecord>* list, int platform, int encoding, int language, int id,
             const std::u16string& text) {
  if (text.empty()) return;
  // A replacement keeps the old record's place in the list. Since the later call wins, the order
  // in which the callers add records decides which text survives.
  for (KitNameRecord& r : *list) {
    if (r.platform == platform && r.encoding == encoding && r.language == language && r.nameId == id) {
      r.text = text;
      return;
    }
  }
  KitNameRecord r;
  r.platform = static_cast<uint16_t>(platform);
  r.encoding = static_cast<uint16_t>(encoding);
  r.language = static_cast<uint16_t>(language);
  r.nameId = static_cast<uint16_t>(id);
  r.text = text;
  list->push_back(std::move(r));
}


// The cmap with its (1,0) subtable replaced by a format 6 map of the 256
// Macintosh codes (glyph ids by name in the font's order); empty when the
// table does not read.  Other subtables are copied as they are.
std::vector<uint8_t> CmapWithMacMap(const std::vector<uint8_t>& cmap, const std::vector<std::string>& macNames,
                                    const std::vector<std::string>& order) {
  if (cmap.size() < 4) return {};
  const uint32_t count = GetU16(cmap, 2);
  // The header takes 4 bytes and each encoding record 8. The product is formed in size_t and
  // checked before any record is read.
  if (4 + size_t{count} * 8 > cmap.size()) return {};
  struct Record {
    uint16_t platform, encoding;
    uint32_t offset;
  };
  std::vector<Record> records;
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 4 + size_t{i} * 8;
    const uint32_t offset = (GetU16(cmap, at + 4) << 16) | GetU16(cmap, at + 6);
    if (offset >= cmap.size()) return {};
    records.push_back({static_cast<uint16_t>(GetU16(cmap, at)), static_cast<uint16_t>(GetU16(cmap, at + 2)), offset});
    offsets.push_back(offset);
  }
  std::sort(offsets.begin(), offsets.end());
  // Several encoding records may point at the same subtable, so duplicates go. The list then holds
  // the distinct starting points in order.
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  // Each subtable runs to the next one (or the end of the table).
  auto slice = [&](uint32_t offset) {
    // The next larger offset ends the subtable, whatever length its own header gives. With offsets
    // 28 and 540, the first runs from 28 up to 540 and the second to the end of the table.
    const auto next = std::upper_bound(offsets.begin(), offsets.end(), offset);
    const uint32_t end = next == offsets.end() ? static_cast<uint32_t>(cmap.size()) : *next;
    return std::vector<uint8_t>(cmap.begin() + offset, cmap.begin() + end);
  };
  // Format 6 has a 10-byte header followed by the glyph ids, here 256 of two bytes each, 522 in
  // all. Language and first code stay at their zero fill, so the entry index equals the character
  // code.
  std::vector<uint8_t> mac(10 + 512, 0);
  PutU16(mac, 0, 6);
  PutU16(mac, 2, static_cast<int32_t>(mac.size()));
  PutU16(mac, 8, 256);
  std::map<std::string, int32_t> index;
  // emplace does not overwrite, so if a name occurs twice the first glyph keeps it.
  for (size_t i = 0; i < order.size(); ++i) index.emplace(order[i], static_cast<int32_t>(i));
  int mapped = 0;
  for (int code = 0; code < 256 && static_cast<size_t>(code) < macNames.size(); ++code) {
    const auto it = index.find(macNames[static_cast<size_t>(code)]);
    // Codes with no name, with a name the font lacks, or that lead to glyph 0 keep the zero entry,
    // which already means the missing glyph. They do not count as mapped.
    if (macNames[static_cast<size_t>(code)].empty() || it == index.end() || it->second == 0) continue;
    PutU16(mac, 10 + 2 * code, it->second);
    ++mapped;
  }
  // A map that names no glyph of the font says less than the kit's own.
  if (mapped == 0) return {};
  // Just the record is removed. Its offset stays in the sorted list, so slice still ends the
  // preceding subtable where the old map began.
  records.erase(std::remove_if(records.begin(), records.end(),
                               [](const Record& r) { return r.platform == 1 && r.encoding == 0; }),
                records.end());
  // The marker stands for the new map until it is placed. It cannot clash with a copied record,
  // because offsets were accepted only if they lie inside the table.
  records.push_back({1, 0, 0xFFFFFFFFu});
  // The format requires encoding records sorted by platform and then encoding, so the appended
  // record has to be moved into place.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    return a.platform != b.platform ? a.platform < b.platform : a.encoding < b.encoding;
  });
  std::vector<uint8_t> out(4 + records.size() * 8, 0);
  PutU16(out, 2, static_cast<int32_t>(records.size()));
  // Maps an old offset to its new one, so a subtable shared by several records is written once and
  // stays shared.
  std::map<uint32_t, uint32_t> placed;
  for (size_t i = 0; i < records.size(); ++i) {
    uint32_t at = 0;
    const auto done = placed.find(records[i].offset);
    if (done != placed.end()) {
      at = done->second;
    } else {
      while (out.size() % 4 != 0) out.push_back(0);
      // The padding above puts every body on a multiple of four. With three records the header
      // ends at 28. If the 522-byte map comes first, it ends at 550 and the next body starts at
      // 552.
      at = static_cast<uint32_t>(out.size());
      const std::vector<uint8_t> body = records[i].offset == 0xFFFFFFFFu ? mac : slice(records[i].offset);
      out.insert(out.end(), body.begin(), body.end());
      placed[records[i].offset] = at;
    }
    PutU16(out, 4 + i * 8, records[i].platform);
    PutU16(out, 4 + i * 8 + 2, records[i].encoding);
    PutU32(out, 4 + i * 8 + 4, at);
  }
  return out;
}

}  // namespace

// Works section by section; later ones use earlier results, such as the working family and style
// in the names. A null font returns the record as constructed.
KitFontInfo KitCollectFontInfo(FONT* font) {
  KitFontInfo k;
  if (font == nullptr) return k;
  const FONTINFO& info = font->info;
  const TTINFO& tt = font->tt;
  EXPORTOPTIONS defaults;
  // The font's own options count only when they exist and the lowest export flag is set. Otherwise
  // default-constructed options apply.
  const EXPORTOPTIONS& eo =
      font->exportOptions != nullptr && (font->exportFlags & 1) != 0 ? *font->exportOptions : defaults;
  // The TrueType metrics may be kept in a different em than the outlines. With 1000 units in the
  // font and 2048 in tt, a winAscent of 1900 becomes 928. Without a TrueType em the values pass
  // unscaled.
  const double ratio = tt.unitsPerEm > 0 ? static_cast<double>(info.unitsPerEm) / tt.unitsPerEm : 1.0;
  auto scaled = [ratio](double v) { return static_cast<int32_t>(RoundHalfDown(v * ratio)); };

  // 1. Revision (a minor version above 999 counts as 999, a major of 0 as 1).
  const int major = info.versionMajor == 0 ? 1 : info.versionMajor;
  const int minor = std::min<int>(999, std::max<int>(0, info.versionMinor));
  // Builds a 16.16 fixed number from thousandths: version 1.250 gives 65536 + 16384 = 81920. The
  // largest minor, 999, gives 65469, so it cannot carry into the major part.
  k.revision = static_cast<int32_t>(major * 65536 + static_cast<int32_t>(RoundHalfDown(minor * 65.535)));
  // 2. Panose, fsType.
  std::memcpy(k.panose, info.panose, sizeof k.panose);
  k.fsType = tt.embedding;
  // 3. Working names.
  k.family = Set(info.familyName) ? info.familyName : Set(info.preferredFamily) ? info.preferredFamily : "Untitled";
  k.style = Set(info.styleName) ? info.styleName : Set(info.preferredStyle) ? info.preferredStyle : "Regular";
  // True when the preferred names say nothing beyond the working names. Names 16 and 17 are then
  // left out. With either preferred name missing it is false.
  const bool same = Set(info.preferredFamily) && Set(info.preferredStyle) && k.family == info.preferredFamily &&
                    k.style == info.preferredStyle;
  // An explicit full name wins. Otherwise family and style are joined with a blank, each taken
  // from the preferred name first and the working name second.
  const std::string fullName =
      Set(info.fullName) ? std::string(info.fullName)
                         : std::string(Set(info.preferredFamily) ? info.preferredFamily : k.family.c_str()) + " " +
                               (Set(info.preferredStyle) ? info.preferredStyle : k.style.c_str());
  // 4. Weight and width classes.
  if (info.weightClass >= 1) {
    k.weightClass = info.weightClass;
  } else {
    // An unset class is looked up from the weight name, and 400 (regular) is used when that gives
    // nothing.
    const int w = WeightClassFromName(info.weightName);
    k.weightClass = w < 1 ? 400 : w;
  }
  {
    const int w = Set(info.widthName) ? WidthClassFromName(info.widthName) : 0;
    const std::string style = k.style.substr(0, 2047);
    // The width name is tried first, then the style name, which may contain a width word. Anything
    // outside 1 to 9 ends as 5, the normal width.
    k.widthClass = w >= 1 ? w : WidthClassFromName(style.c_str());
    if (k.widthClass < 1 || k.widthClass > 9) k.widthClass = 5;
  }
  // 5, 6. Unicode and code page ranges.
  const bool symbol = info.windowsCharset == 2;
  if (symbol) {
    k.unicodeRangesSet = true;
    k.codePageRangesSet = true;
    // Bit 31 of the first word marks the symbol character set in OS/2. The two flags make the
    // patch write the ranges of a symbol font whatever they contain.
    k.codePageRanges[0] = 0x80000000u;
  } else {
    for (int i = 0; i < 4; ++i) {
      const uint8_t* p = tt.unicodeRanges + 4 * i;
      // The stored bytes are big-endian. They are joined into host integers here and split again
      // by PutU32 when patching.
      k.unicodeRanges[i] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
      if (k.unicodeRanges[i] != 0) k.unicodeRangesSet = true;
    }
    k.codePageRanges[0] = static_cast<uint32_t>(tt.osValue1);
    k.codePageRanges[1] = static_cast<uint32_t>(tt.osValue2);
    // Stored ranges are taken as they are. Coverage is worked out from the glyphs only when both
    // words are zero.
    if (k.codePageRanges[0] == 0 && k.codePageRanges[1] == 0) {
      const CodePageCoverage coverage(font);
      for (int page = 0; page < kStandardCodePageCount; ++page) {
        const STDCODEPAGE* table = GetStandardCodePage(page);
        // The two words offer bits 0 to 63, so a code page whose bit lies outside them cannot be
        // recorded.
        if (table == nullptr || table->os2Bit < 0 || table->os2Bit > 63) continue;
        if (coverage.Covers(page, 85.0) == 0) continue;
        // Bits run on through both words: bit 33 lands in word 1 as bit 1.
        k.codePageRanges[table->os2Bit / 32] |= 1u << (table->os2Bit % 32);
      }
    }
    // If no bit was found, the flag stays off and the patch keeps the ranges of the compiled
    // table.
    k.codePageRangesSet = k.codePageRanges[0] != 0 || k.codePageRanges[1] != 0;
  }
  // 7. Default and break characters.
  k.defaultChar = 0;
  // The default character remains 0 when no name is given, the glyph is not found or it has no
  // Unicode value.
  if (Set(info.defaultGlyphName)) {
    int index = -1;
    font->BuildNameOrder();
    if (font->FindGlyphByName(info.defaultGlyphName, &index, 1) != 0) {
      const GLYPH* g = font->GetGlyph(index);
      if (g != nullptr && g->GetUnicodeCount() > 0) k.defaultChar = static_cast<int32_t>(g->GetUnicode(0) & 0xFF);
    }
  }
  k.breakChar = 32;
  // 8. Metrics.
  k.winAscent = scaled(tt.winAscent);
  k.winDescent = scaled(tt.winDescent);
  MASTERINFO blended;
  const MASTERINFO* master = &font->masters.Get(0);
  if (font->MasterCount() > 1) {
    // With several masters the heights come from the instance at the font's blend position instead
    // of the first master. The local copy must live until both heights have been read.
    font->masters.Blend(&blended, info.blend);
    master = &blended;
  }
  k.xHeight = master->xHeight;
  k.capHeight = master->capHeight;
  // The order follows the OS/2 fields from byte 10 on, and the patch writes them in one loop.
  // Swapping entries here would put values into the wrong fields.
  const int32_t subSuper[10] = {tt.subscriptXSize,   tt.subscriptYSize,   tt.subscriptXOffset, tt.subscriptYOffset,
                                tt.superscriptXSize, tt.superscriptYSize, tt.superscriptXOffset,
                                tt.superscriptYOffset, tt.strikeoutSize,  tt.strikeoutPosition};
  for (int i = 0; i < 10; ++i) k.subSuper[i] = scaled(subSuper[i]);
  // The vendor tag has exactly four bytes, and a shorter one is filled with blanks instead of
  // zeros.
  for (int i = 0; i < 4; ++i) k.vendor[i] = info.vendorId[i] != 0 ? info.vendorId[i] : ' ';
  // Converts to the 16.16 form of 'post', cutting towards zero: -12.5 degrees becomes -819200.
  k.italicAngle = static_cast<int32_t>(std::trunc(info.italicAngle * 65536.0));
  k.underlinePosition = info.underlinePosition;
  k.underlineThickness = info.underlineThickness;
  k.typoAscender = scaled(tt.typoAscender);
  k.typoDescender = scaled(tt.typoDescender);
  k.typoLineGap = scaled(tt.typoLineGap);
  // The hhea values are taken as a group. When ascender and descender are both zero, all three
  // follow the already scaled typographic values.
  if (tt.hheaAscender != 0 || tt.hheaDescender != 0) {
    k.hheaAscender = scaled(tt.hheaAscender);
    k.hheaDescender = scaled(tt.hheaDescender);
    k.hheaLineGap = scaled(tt.hheaLineGap);
  } else {
    k.hheaAscender = k.typoAscender;
    k.hheaDescender = k.typoDescender;
    k.hheaLineGap = k.typoLineGap;
  }
  // 10. Negative advances, for 'hmtx' after the kit.
  for (int g = 0; g < font->GlyphCount(); ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr || !Set(glyph->GetName())) continue;
    const int32_t advance = static_cast<int32_t>(glyph->Metrics(0).x);
    // The lower limit is the smallest value a signed 16-bit field can hold. The advance is saved
    // under the glyph's name, because the position in the compiled font is looked up later.
    if (advance < 0 && advance >= -0x8000) k.negativeAdvances.emplace_back(glyph->GetName(), advance);
  }
  // 11. PostScript name.
  k.postScriptName = PostScriptNameOf(Set(info.fontName) ? info.fontName : nullptr, k.family.c_str(), k.style.c_str());
  if (k.postScriptName.empty()) k.postScriptName = "Untitled";
  // 12. Names.
  const int nameMode = eo.NameRecordMode();
  std::vector<KitNameRecord>& names = k.names;
  // Platform 3, encoding 1, language 0x409 is the Windows Unicode key for US English.
  auto win = [&names](int id, const std::string& text) { AddName(&names, 3, 1, 0x409, id, Utf16(text)); };
  auto winIf = [&win](int id, const char* text) {
    if (Set(text)) win(id, text);
  };
  if (nameMode != 2) {
    winIf(0, info.notice);
    if (!same) {
      win(16, Set(info.preferredFamily) ? info.preferredFamily : k.family);
      win(17, Set(info.preferredStyle) ? info.preferredStyle : k.style);
    }
    win(1, k.family);
    // A naming table without a subfamily name is not a valid one: the
    // working style stands in when the FONT has no style name.
    win(2, k.style);
    win(3, Set(info.uniqueName) ? info.uniqueName : "BREVANT:OTFEXPORT");
    win(4, fullName);
    AddName(&names, 1, 0, 0, 4, Utf16(fullName));
    // The complete version record has priority over the plain version text. If neither is set,
    // name 5 is left out.
    if (Set(info.versionRecord)) {
      win(5, info.versionRecord);
    } else {
      winIf(5, info.version);
    }
    win(6, k.postScriptName);
    winIf(7, info.trademark);
    winIf(8, info.manufacturer);
    winIf(9, info.designer);
    winIf(12, info.designerUrl);
    winIf(10, info.extraName);
    winIf(11, info.vendorUrl);
    winIf(13, info.license);
    winIf(14, info.licenseUrl);
    // Name 18 exists for the Macintosh alone, so it is added directly under that platform, and
    // just when it differs from the full name.
    if (Set(info.compatibleFullName) && fullName != info.compatibleFullName)
      AddName(&names, 1, 0, 0, 18, Utf16(info.compatibleFullName));
  }
  // Macintosh copies of the records built so far (4 and 18 have theirs).
  {
    constexpr bool kPreferredMacNames = true;  // the engine preference's default
    const bool preferredOnMac = kPreferredMacNames && !same && Set(info.preferredFamily) && Set(info.preferredStyle);
    // The loop below appends to names, which could move its storage, so it walks a copy. That also
    // keeps the new Macintosh records from being visited.
    const std::vector<KitNameRecord> built = names;
    for (const KitNameRecord& r : built) {
      if (r.nameId == 4 || r.nameId == 18 || r.platform != 3) continue;
      // When the preferred names go to the Macintosh, the working names 1 and 2 are held back so
      // they cannot replace them.
      if (preferredOnMac && (r.nameId == 1 || r.nameId == 2)) continue;
      // A text Macintosh Roman cannot hold gets no Macintosh copy.
      if (!MacRomanCanHold(r.text)) continue;
      // Subtracting 15 turns the preferred family (16) into name 1 and the preferred style (17)
      // into name 2. Both are also copied under their own numbers below.
      if (preferredOnMac && (r.nameId == 16 || r.nameId == 17)) AddName(&names, 1, 0, 0, r.nameId - 15, r.text);
      AddName(&names, 1, 0, 0, r.nameId, r.text);
    }
  }
  if (nameMode != 1) {
    // Stored records come last on purpose: AddName replaces by key, so a stored text overrides a
    // built one with the same platform, encoding, language and id.
    for (const NAMERECORD& kept : tt.nameRecords) {
      if (!kept.text) continue;
      // Cuts the text at its first zero character. Without one, find returns npos and the whole
      // text is kept. A text that becomes empty is dropped by AddName.
      const std::u16string text = kept.text->substr(0, kept.text->find(u'\0'));
      AddName(&names, kept.platformId, kept.encodingId, kept.languageId, kept.nameId, text);
    }
  }
  // The Macintosh character map.
  const int mapChoice = eo.MacCharacterMapCodePage();
  // Choice 1 takes the glyph names of the font's own encoding, and 2 or more selects a code page
  // table starting from index 0. With other choices macNames stays empty, and the patch leaves the
  // cmap alone.
  if (mapChoice == 1 && font->encoding != nullptr) {
    k.macNames.assign(256, std::string());
    for (int code = 0; code < 256; ++code) {
      const char* n = font->encoding->NameAt(code);
      if (n != nullptr) k.macNames[static_cast<size_t>(code)] = n;
    }
  } else if (mapChoice >= 2) {
    if (const STDCODEPAGE* page = CodePageTable(mapChoice - 2, 0)) {
      k.macNames.assign(256, std::string());
      for (int code = 0; code < 256; ++code) {
        const int32_t u = page->unicode[code];
        // Both values mark a code without a character. The entry stays empty, and CmapWithMacMap
        // leaves it at the missing glyph.
        if (u == -1 || u == 0xFFFF) continue;
        const int g = font->FindGlyphByUnicode(static_cast<uint32_t>(u));
        const GLYPH* glyph = g >= 0 ? font->GetGlyph(g) : nullptr;
        if (glyph != nullptr && Set(glyph->GetName())) k.macNames[static_cast<size_t>(code)] = glyph->GetName();
      }
    }
  }
  // Misc record and date.
  k.fontFlags = 0x40 | ((info.styleFlags & 1) != 0 ? 2 : 0) | ((info.styleFlags & 0x20) != 0 ? 1 : 0);
  // The style bits the font carries beyond bold and italic (regular,
  // typographic metrics, WWS, oblique) are kept as read.
  k.fsSelectionOn = static_cast<int32_t>(info.styleFlags & 0x3C0);
  // Regular cannot stand beside bold (0x20) or italic (0x01), so its bit 0x40 is cleared. Flags of
  // 0x60 therefore leave nothing to add.
  if ((info.styleFlags & 0x21) != 0) k.fsSelectionOn &= ~0x40;
  k.created = tt.created[0];
  k.createdHigh = tt.created[1];
  return k;
}

// Returns 0 on success and -1 when the data is too short, its directory does not read or an Error
// is thrown. In those cases the caller's bytes are unchanged. A table that is missing or too short
// is skipped without failing the call.
int KitPatchFontInfo(const KitFontInfo& info, std::vector<uint8_t>* sfnt) {
  if (sfnt == nullptr || sfnt->size() < 12) return -1;
  try {
    TTF_FILE_RAM source(sfnt->data(), static_cast<int64_t>(sfnt->size()));
    OTF_FONT font;
    font.source = &source;
    if (font.ReadDirectory() <= 0) return -1;

    // head: revision and date (both words of the 1904-based seconds).
    if (auto* head = dynamic_cast<TABLE_HEAD*>(font.FindTable("head"))) {
      head->fontRevision = static_cast<uint32_t>(info.revision);
      // A zero date means none is known, and the date from the compile stays.
      if (info.created != 0 || info.createdHigh != 0)
        head->created = static_cast<int64_t>((uint64_t{info.createdHigh} << 32) | info.created);
      head->state = kTableInMemory;
    }
    // OS/2.
    std::vector<uint8_t> os2;
    // 78 bytes is the length of the oldest OS/2 layout, so the fields up to winDescent can be
    // written without further checks. The later ones test the size again.
    if (ContainerTableBytes(&font, "OS/2", &os2) && os2.size() >= 78) {
      PutU16(os2, 4, info.weightClass);
      PutU16(os2, 6, info.widthClass);
      PutU16(os2, 8, info.fsType);
      // Ten zeros mean the FONT has no such values, and the compiled ones are kept. As soon as one
      // is set, all ten are written, zeros included.
      const bool subSuperSet = std::any_of(info.subSuper, info.subSuper + 10, [](int32_t v) { return v != 0; });
      if (subSuperSet)
        for (int i = 0; i < 10; ++i) PutU16(os2, 10 + 2 * i, info.subSuper[i]);
      std::memcpy(os2.data() + 32, info.panose, 10);
      if (info.unicodeRangesSet)
        for (int i = 0; i < 4; ++i) PutU32(os2, 42 + 4 * i, info.unicodeRanges[i]);
      std::memcpy(os2.data() + 58, info.vendor, 4);
      // The bits are added to those already in the table, so a bold or italic bit set by the
      // compile survives.
      PutU16(os2, 62, static_cast<int32_t>(GetU16(os2, 62) | info.fsSelectionOn));
      // fsSelection bits 7-9 (typographic metrics, WWS, oblique) exist
      // from version 4 on, which has version 3's layout.
      if ((GetU16(os2, 62) & 0x380) != 0 && GetU16(os2, 0) == 3 && os2.size() >= 96) PutU16(os2, 0, 4);
      // The three typographic values are replaced together or not at all, so ascender, descender
      // and line gap come from one source.
      if (info.typoAscender != 0 || info.typoDescender != 0) {
        PutU16(os2, 68, info.typoAscender);
        PutU16(os2, 70, info.typoDescender);
        PutU16(os2, 72, info.typoLineGap);
      }
      if (info.winAscent != 0 || info.winDescent != 0) {
        PutU16(os2, 74, info.winAscent);
        PutU16(os2, 76, info.winDescent);
      }
      // Code page ranges end at byte 86 and are absent from the oldest layout, so the size is
      // tested along with the flag.
      if (os2.size() >= 86 && info.codePageRangesSet) {
        PutU32(os2, 78, info.codePageRanges[0]);
        PutU32(os2, 82, info.codePageRanges[1]);
      }
      // These four fields end at byte 94. A shorter table belongs to a layout without them.
      if (os2.size() >= 94) {
        PutU16(os2, 86, info.xHeight);
        PutU16(os2, 88, info.capHeight);
        PutU16(os2, 90, info.defaultChar);
        PutU16(os2, 92, info.breakChar);
      }
      PutContainerTable(&font, "OS/2", os2);
    }
    // hhea: the line metrics.
    std::vector<uint8_t> hhea;
    // 36 bytes is the full length of hhea. The compiled line metrics remain when the FONT supplied
    // neither ascender nor descender.
    if (ContainerTableBytes(&font, "hhea", &hhea) && hhea.size() >= 36 &&
        (info.hheaAscender != 0 || info.hheaDescender != 0)) {
      PutU16(hhea, 4, info.hheaAscender);
      PutU16(hhea, 6, info.hheaDescender);
      PutU16(hhea, 8, info.hheaLineGap);
      PutContainerTable(&font, "hhea", hhea);
    }
    // post: italic angle and underline.
    std::vector<uint8_t> post;
    if (ContainerTableBytes(&font, "post", &post) && post.size() >= 32) {
      // The angle is already in 16.16 form, and the cast keeps the bit pattern of a negative one.
      PutU32(post, 4, static_cast<uint32_t>(info.italicAngle));
      PutU16(post, 8, info.underlinePosition);
      PutU16(post, 10, info.underlineThickness);
      PutContainerTable(&font, "post", post);
    }
    // name: rebuilt from the record list.
    if (!info.names.empty()) {
      // A scratch font supplies the name table object that does the sorting out and writing. Any
      // records it starts with are removed first, so the result holds just those of the list.
      TTF scratch(0);
      auto* name = dynamic_cast<nameTABLE*>(scratch.name());
      if (name != nullptr) {
        while (name->RecordCount() > 0) name->RemoveRecords(-1, -1, -1, -1);
        for (const KitNameRecord& r : info.names) {
          const TTNameRecord record(static_cast<int16_t>(r.platform), r.encoding, r.language, r.nameId,
                                    r.text.c_str());
          name->AddOrReplaceRecord(record);
        }
        TTF_FILE_RAM out;
        // If writing yields nothing, the compiled name table is kept.
        if (name->WriteTo(&out) != 0 && out.Size() > 0) {
          const auto* p = static_cast<const uint8_t*>(out.Data());
          PutContainerTable(&font, "name", std::vector<uint8_t>(p, p + out.Size()));
        }
      }
    }
    // Negative advances: the kit set them to 0; 'hmtx' holds their 16-bit
    // pattern (as the source's had), hhea's maximum follows.
    std::vector<uint8_t> hmtx, hheaNow, cffNow;
    // hhea is fetched again because the block above may have replaced it. Writing back the earlier
    // copy here could lose the new line metrics or the widest advance.
    if (!info.negativeAdvances.empty() && ContainerTableBytes(&font, "hmtx", &hmtx) &&
        ContainerTableBytes(&font, "hhea", &hheaNow) && hheaNow.size() >= 36 &&
        ContainerTableBytes(&font, "CFF ", &cffNow)) {
      const std::vector<std::string> order = CffGlyphOrder(cffNow);
      std::map<std::string, size_t> index;
      for (size_t i = 0; i < order.size(); ++i) index.emplace(order[i], i);
      // The count of full metric entries. Glyphs from this index on have no advance of their own
      // in 'hmtx' and are skipped in the loop.
      const size_t metrics = GetU16(hheaNow, 34);
      uint32_t widest = GetU16(hheaNow, 10);
      bool changed = false;
      for (const auto& [name, advance] : info.negativeAdvances) {
        const auto it = index.find(name);
        if (it == index.end() || it->second >= metrics || 4 * it->second + 2 > hmtx.size()) continue;
        // Taken as unsigned, an advance of -50 is 0xFFCE, or 65486. The widest advance is compared
        // in the same form, so it rises to that number.
        const uint32_t pattern = static_cast<uint32_t>(advance) & 0xFFFFu;
        // A full entry is four bytes, advance and then left side bearing. Just the first two are
        // changed.
        PutU16(hmtx, 4 * it->second, static_cast<int32_t>(pattern));
        widest = std::max(widest, pattern);
        changed = true;
      }
      // Both tables are stored together, so hhea's maximum always matches the advances written to
      // 'hmtx'.
      if (changed) {
        PutContainerTable(&font, "hmtx", hmtx);
        PutU16(hheaNow, 10, static_cast<int32_t>(widest));
        PutContainerTable(&font, "hhea", hheaNow);
      }
    }
    // The Macintosh character map, when the FONT chose one.
    std::vector<uint8_t> cmap, cff;
    if (!info.macNames.empty() && ContainerTableBytes(&font, "cmap", &cmap) && ContainerTableBytes(&font, "CFF ", &cff)) {
      const std::vector<uint8_t> patched = CmapWithMacMap(cmap, info.macNames, CffGlyphOrder(cff));
      // An empty result means the cmap did not read or no name matched, and the compiled table
      // then stays.
      if (!patched.empty()) PutContainerTable(&font, "cmap", patched);
    }
    TTF_FILE_RAM output;
    font.output = &output;
    font.WriteFont(0);
    const auto* p = static_cast<const uint8_t*>(output.Data());
    if (p == nullptr || output.Size() <= 0) return -1;
    std::vector<uint8_t> result(p, p + output.Size());
    // The caller's bytes change here for the first time, after the complete font has been written
    // and copied.
    sfnt->swap(result);
  } catch (const Error&) {
    return -1;
  }
  return 0;
}

}  // namespace eng
