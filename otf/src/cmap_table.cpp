// 'cmap': the engine decodes and encodes the subtables; the table keeps
// each record's mapping both ways.
#include "kip/otf/cmap_table.h"

#include <algorithm>
#include <memory>

#include "engine_codec.h"
#include "kip/engine/truetype/cmap.h"
#include "kip/otf/open_type_font.h"

namespace otf {
namespace {

// Holds each cmap encoding record as two maps, code to glyph and glyph to codes, and converts them
// from and to the engine's subtables. Reading also picks a current subtable, which lookups try
// before the others and AddMapping writes to. The bytes read are kept and written back unchanged
// until a mapping or subtable with a definite encoding is added. After that, Write rebuilds the
// table from the maps, in format 12 for the wide Unicode pairs and format 4 for the rest.
constexpr uint32_t kLastCode = 0x10FFFF;
constexpr uint32_t kCodeSpace = 0x110000;

// Only the wanted side acts as a wildcard; a held kCmapAny matches no specific value.
bool Matches(uint16_t wanted, uint16_t held) { return wanted == kCmapAny || wanted == held; }

// A pair whose subtable is written as format 12.
bool WideUnicodePair(uint16_t platform, uint16_t encoding) {
  return (platform == 3 && encoding == 10) || (platform == 0 && (encoding == 4 || encoding == 6));
}

// Keeps both maps in step. If 0x41 maps to glyph 5 and is then mapped to 9, it leaves the list of
// glyph 5, which is removed once empty, and joins that of glyph 9. Repeating a pair changes
// nothing, so no code is listed twice.
void Map(CmapSubtable& s, uint16_t glyph, uint32_t code) {
  auto [it, added] = s.glyphByCode.emplace(code, glyph);
  if (!added) {
    if (it->second == glyph) return;
    // The code leaves the glyph it mapped before.
    auto old = s.codesByGlyph.find(it->second);
    if (old != s.codesByGlyph.end()) {
      auto& list = old->second;
      list.erase(std::remove(list.begin(), list.end(), code), list.end());
      if (list.empty()) s.codesByGlyph.erase(old);
    }
    it->second = glyph;
  }
  s.codesByGlyph[glyph].push_back(code);
}

// The engine subtable's mapping into s; false for a format that maps
// nothing by the table's rules (2, and those kept as bytes).
bool Fill(const eng::TTcmapSubtable& e, uint32_t glyphCount, CmapSubtable& s) {
  s.format = e.format;
  // Glyph 0 means a missing glyph, so it is not stored, nor is an index the font does not have.
  auto usable = [glyphCount](uint32_t glyph) { return glyph != 0 && glyph < glyphCount; };
  switch (e.format) {
    case 0: return true;
    case 4:
    case 6: {
      if (e.glyphs == nullptr) return false;
      // For these formats the engine's array is indexed by the character code itself, starting at
      // 0.
      for (uint32_t code = 0; code < e.entryCount; ++code)
        if (usable(e.glyphs[code])) {
          Map(s, e.glyphs[code], code);
          ++s.mappingCount;
        }
      return true;
    }
    case 12: {
      // Groups are sorted and disjoint (the engine checks), so the codes
      // spanned stay within the code space.
      uint32_t mapped = 0;
      for (uint32_t i = 0; e.groups != nullptr && i < e.entryCount; ++i) {
        const eng::CmapGroup& g = e.groups[i];
        if (g.startCharCode > kLastCode || g.startGlyphID >= glyphCount) continue;
        // The range stops at the group's end, the last Unicode code or the last glyph, whichever
        // comes first. With 100 glyphs, a group from 0x1000 to 0x10FF starting at glyph 90 ends at
        // 0x1009. The 64-bit sum cannot wrap.
        const uint32_t last = std::min<uint64_t>({g.endCharCode, kLastCode,
                                                  g.startCharCode + (uint64_t{glyphCount} - 1 - g.startGlyphID)});
        // The mapped count runs across all groups and bounds the total work by the size of the
        // code space.
        for (uint32_t code = g.startCharCode; code <= last && mapped < kCodeSpace; ++code, ++mapped) {
          const uint32_t glyph = g.startGlyphID + (code - g.startCharCode);
          if (glyph != 0) Map(s, static_cast<uint16_t>(glyph), code);
        }
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace

CmapRegistryKey CmapRegistryKeyOf(uint16_t platform, uint16_t encoding) {
  switch (platform) {
    case 0: return CmapRegistryKey::kUnicode;
    case 1: return CmapRegistryKey::kMacintosh;
    case 2: return CmapRegistryKey::kIso;
    case 3:
      // On platform 3 only encodings 1 and 10 count as Unicode.
      return encoding == 1 || encoding == 10 ? CmapRegistryKey::kWindowsUnicode : CmapRegistryKey::kWindowsOther;
    default: return CmapRegistryKey::kNone;
  }
}

// A wildcard encoding is accepted only for platform 4; Write leaves such a record out.
bool IsValidCmapPair(uint16_t platform, uint16_t encoding) {
  return platform != kCmapAny && (encoding != kCmapAny || platform == 4);
}

bool CMAPTable::Read(IOStream& stream) {
  std::vector<uint8_t> bytes;
  if (!FontTable::Read(stream) || !ReadBody(stream, &bytes) || bytes.size() < 4) return false;
  auto decoded = std::make_unique<eng::cmapTABLE>(nullptr, 0, 0, 0);
  // A damaged subtable is dropped with its records, the others kept;
  // records past the table leave none.
  EngineRead(bytes, decoded.get());
  // The version comes from the raw bytes, high byte first.
  version_ = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  subtables_.clear();
  current_ = -1;
  const uint16_t fontGlyphs = FontInfo::Instance().NumGlyphs();
  // When the font's glyph count is not known, the limit is 0x10000, which admits every 16-bit
  // glyph index.
  const uint32_t glyphCount = fontGlyphs != 0 ? fontGlyphs : 0x10000;
  for (int32_t i = 0; i < decoded->SubtableCount(); ++i) {
    const eng::TTcmapSubtable& e = *decoded->Subtable(i);
    // A subtable shared by several encoding records is copied for each one, so a later change to
    // one record does not affect the others.
    for (int32_t k = 0; k < e.EncodingCount(); ++k) {
      CmapSubtable s;
      s.platformID = e.Encoding(k)->platformID;
      s.encodingID = e.Encoding(k)->encodingID;
      s.offset = e.offset;
      s.fromFile = true;
      const bool mapped = Fill(e, glyphCount, s);
      subtables_.push_back(std::move(s));
      // Each mapped record replaces the choice before it, so the last one ends up current. If none
      // is mapped, the first record is used.
      if (mapped) current_ = static_cast<int32_t>(subtables_.size()) - 1;
    }
  }
  if (current_ < 0 && !subtables_.empty()) current_ = 0;
  read_ = std::move(bytes);
  changed_ = false;
  return true;
}

bool CMAPTable::Write(IOStream& stream) {
  // Unchanged tables go back byte for byte, including formats that the rebuild below does not
  // produce.
  if (!changed_ && !read_.empty()) return WriteBody(stream, read_.data(), static_cast<uint32_t>(read_.size()));
  eng::cmapTABLE table(nullptr, 0, 0, 0);
  table.version = version_;
  const bool hasWide = FindSubtable(3, 10) >= 0;
  const CmapSubtable* wideSource = nullptr;
  for (const CmapSubtable& s : subtables_) {
    if (!IsValidCmapPair(s.platformID, s.encodingID) || s.encodingID == kCmapAny) continue;
    // Records still as read in any other format are left out of a rebuilt table.
    if (s.fromFile && s.format != 4 && s.format != 6 && s.format != 12) continue;
    const bool wide = WideUnicodePair(s.platformID, s.encodingID);
    if (wide) {
      std::vector<eng::CmapGroup> groups;
      for (const auto& [code, glyph] : s.glyphByCode) {
        // A run grows only while code and glyph both rise by one. The pairs 0x41 to 5, 0x42 to 6
        // and 0x43 to 9 give two groups: 0x41 to 0x42 from glyph 5, and 0x43 alone.
        if (!groups.empty() && groups.back().endCharCode + 1 == code &&
            groups.back().startGlyphID + (code - groups.back().startCharCode) == glyph) {
          groups.back().endCharCode = code;
        } else {
          groups.push_back({code, code, glyph});
        }
      }
      eng::TTcmapSubtable* e = table.GetOrCreateSubtable(s.platformID, s.encodingID, 12);
      if (e == nullptr || e->SetGroups(groups.data(), static_cast<uint32_t>(groups.size())) == 0) return false;
      continue;
    }
    eng::TTcmapSubtable* e = table.GetOrCreateSubtable(s.platformID, s.encodingID, 4);
    if (e == nullptr) return false;
    for (const auto& [code, glyph] : s.glyphByCode) {
      // Code 0xFFFF belongs to the closing segment; wider codes cannot be
      // held in 16 bits.
      if (code >= 0xFFFF) {
        // Only the first narrow subtable with codes above 0xFFFF is remembered, and only when no
        // (3, 10) record exists to hold them.
        if (code > 0xFFFF && !hasWide && wideSource == nullptr) wideSource = &s;
        continue;
      }
      e->GlyphEntry(code) = glyph;
    }
  }
  // The added (3, 10) subtable carries all the source's codes except 0xFFFF, not just the wide
  // ones, so it is complete on its own.
  if (wideSource != nullptr) {
    std::vector<eng::CmapGroup> groups;
    for (const auto& [code, glyph] : wideSource->glyphByCode) {
      if (code == 0xFFFF) continue;
      if (!groups.empty() && groups.back().endCharCode + 1 == code &&
          groups.back().startGlyphID + (code - groups.back().startCharCode) == glyph) {
        groups.back().endCharCode = code;
      } else {
        groups.push_back({code, code, glyph});
      }
    }
    eng::TTcmapSubtable* e = table.GetOrCreateSubtable(3, 10, 12);
    if (e == nullptr || e->SetGroups(groups.data(), static_cast<uint32_t>(groups.size())) == 0) return false;
  }
  std::vector<uint8_t> bytes;
  if (!EngineEncode(table, &bytes)) return false;
  // Record the offsets written.
  for (int32_t i = 0; i < table.SubtableCount(); ++i)
    for (int32_t k = 0; k < table.Subtable(i)->EncodingCount(); ++k) {
      const eng::TTcmapTable* r = table.Subtable(i)->Encoding(k);
      // A (3, 10) subtable added above has no record here, so the search gives -1 and its offset
      // is not kept.
      const int32_t at = FindSubtable(r->platformID, r->encodingID);
      if (at >= 0) subtables_[static_cast<size_t>(at)].offset = table.Subtable(i)->offset;
    }
  return WriteBody(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Returns the first match, or -1; either argument may be kCmapAny.
int32_t CMAPTable::FindSubtable(uint16_t platform, uint16_t encoding) const {
  for (size_t i = 0; i < subtables_.size(); ++i)
    if (Matches(platform, subtables_[i].platformID) && Matches(encoding, subtables_[i].encodingID))
      return static_cast<int32_t>(i);
  return -1;
}

// Returns the index of an existing match instead of adding a duplicate. As the search honours the
// wildcard, asking for platform 4 with kCmapAny finds any platform 4 record already present.
int32_t CMAPTable::AddSubtable(uint16_t platform, uint16_t encoding, bool makeCurrent) {
  if (!IsValidCmapPair(platform, encoding)) return -1;
  int32_t index = FindSubtable(platform, encoding);
  if (index < 0) {
    CmapSubtable s;
    s.platformID = platform;
    s.encodingID = encoding;
    subtables_.push_back(std::move(s));
    index = static_cast<int32_t>(subtables_.size()) - 1;
    // A wildcard record is never written, so adding one does not force a rebuild.
    if (encoding != kCmapAny) changed_ = true;
  }
  if (makeCurrent) current_ = index;
  return index;
}

// Returns the index that was current before, for restoring later. A result of -1 means either a
// bad index, which changes nothing, or that nothing was current.
int32_t CMAPTable::SetCurrentSubtable(int32_t index) {
  if (index < 0 || index >= SubtableCount()) return -1;
  const int32_t previous = current_;
  current_ = index;
  return previous;
}

bool CMAPTable::IsCurrentUnicode() const {
  if (current_ < 0 || current_ >= SubtableCount()) return false;
  const CmapSubtable& s = subtables_[static_cast<size_t>(current_)];
  const CmapRegistryKey key = CmapRegistryKeyOf(s.platformID, s.encodingID);
  return key == CmapRegistryKey::kUnicode || key == CmapRegistryKey::kWindowsUnicode;
}

// A nonzero glyph in the current subtable wins. Otherwise the others are searched to the end, and
// the last one holding the code decides; 0 means not found.
uint16_t CMAPTable::GlyphForCode(uint32_t code) const {
  if (current_ >= 0 && current_ < SubtableCount()) {
    const auto& map = subtables_[static_cast<size_t>(current_)].glyphByCode;
    const auto it = map.find(code);
    if (it != map.end() && it->second != 0) return it->second;
  }
  uint16_t glyph = 0;
  for (int32_t i = 0; i < SubtableCount(); ++i) {
    if (i == current_) continue;
    const auto& map = subtables_[static_cast<size_t>(i)].glyphByCode;
    const auto it = map.find(code);
    if (it != map.end()) glyph = it->second;
  }
  return glyph;
}

// The caller should pass codes empty, because its emptiness decides whether the other subtables
// are searched. Among those, the last one with codes for the glyph supplies the whole list; lists
// are not merged.
bool CMAPTable::CodesForGlyph(uint16_t glyph, std::vector<uint32_t>& codes) const {
  if (current_ >= 0 && current_ < SubtableCount()) {
    const auto& map = subtables_[static_cast<size_t>(current_)].codesByGlyph;
    const auto it = map.find(glyph);
    if (it != map.end()) codes = it->second;
  }
  if (codes.empty())
    for (int32_t i = 0; i < SubtableCount(); ++i) {
      if (i == current_) continue;
      const auto& map = subtables_[static_cast<size_t>(i)].codesByGlyph;
      const auto it = map.find(glyph);
      if (it != map.end() && !it->second.empty()) codes = it->second;
    }
  return !codes.empty();
}

// With no current subtable the index is -1 and the call does nothing.
void CMAPTable::AddMapping(uint16_t glyph, uint32_t code) { AddMappingTo(glyph, code, current_); }

void CMAPTable::AddMappingTo(uint16_t glyph, uint32_t code, int32_t index) {
  if (index < 0 || index >= SubtableCount()) return;
  CmapSubtable& s = subtables_[static_cast<size_t>(index)];
  Map(s, glyph, code);
  // Mapped here now, so written whatever format it was read in.
  s.fromFile = false;
  if (s.encodingID != kCmapAny) changed_ = true;
}

}  // namespace otf
