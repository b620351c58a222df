// The TrueType reading context: the table directory, the choice of the
// character map and the numbering of characters, the glyph names of 'post'
// and the Unicode pass.
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "kip/encodings/encodings.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/utf.h"
#include "sfnt_bytes.h"

namespace kip {

using sfnt::Bytes;
using sfnt::Damaged;

// The highest byte comes first: 0x636D6170 gives "cmap".
std::string SfntTagText(uint32_t tag) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(tag >> (24 - 8 * i));
  return s;
}

// The pointer leads into entries and lasts only until that vector changes. If a tag is repeated,
// the first entry is found.
const SfntTableEntry* SfntDirectory::Find(uint32_t tag) const {
  for (const SfntTableEntry& e : entries) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

namespace {

void PsOpPutMakeRoom(Obj array, int32_t i, Obj value) { Send<sel::PsOpPutMakeRoom_t>(array, i, value); }

int32_t StreamEnd(Obj stream) { return Send<sel::MStreamGetEnd_t>(stream); }

std::vector<uint8_t> ReadAt(Obj stream, int64_t at, int64_t count) {
  const int64_t end = StreamEnd(stream);
  // The order of the tests matters: once at is known to lie within the stream, end - at cannot go
  // negative or overflow. Passing them also means that at and count fit the 32-bit casts below,
  // since the end itself is an int32_t.
  if (at < 0 || count < 0 || at > end || count > end - at) Damaged(static_cast<int32_t>(at));
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  Send<sel::MStreamSetPosition_t>(stream, static_cast<int32_t>(at));
  if (count > 0) MStreamReadExact(stream, static_cast<int32_t>(count), bytes.data());
  return bytes;
}

}  // namespace

// The directory may start anywhere in the stream, but the table offsets in it are kept as read,
// and ReadSfntTable takes them from the start of the stream. Offsets and lengths are not checked
// here; ReadAt does that when a table is read.
SfntDirectory ReadSfntDirectory(Obj stream, int32_t at) {
  const std::vector<uint8_t> head = ReadAt(stream, at, 12);
  Bytes b(head);
  SfntDirectory d;
  d.version = b.u32();
  d.numTables = b.u16();
  d.searchRange = b.u16();
  d.entrySelector = b.u16();
  d.rangeShift = b.u16();
  if (d.numTables > kMaxSfntTables) Damaged(d.numTables);
  const std::vector<uint8_t> records = ReadAt(stream, static_cast<int64_t>(at) + 12, 16 * d.numTables);
  Bytes r(records);
  for (int i = 0; i < d.numTables; ++i) {
    SfntTableEntry e;
    e.tag = r.u32();
    e.checkSum = r.u32();
    e.offset = r.u32();
    e.length = r.u32();
    d.entries.push_back(e);
  }
  return d;
}

// A table that is absent gives an empty vector, the same as one of length zero. A table whose
// range leaves the stream is reported as damaged by ReadAt.
std::vector<uint8_t> ReadSfntTable(Obj stream, const SfntDirectory& dir, uint32_t tag) {
  const SfntTableEntry* e = dir.Find(tag);
  if (!e) return {};
  return ReadAt(stream, e->offset, e->length);
}

// The context holds one reference to each glyph that is set and one to the encoding. The glyph
// list may have null slots.
TTReadContext::~TTReadContext() {
  for (Obj g : glyphs) {
    if (g) ObjectRelease(g);
  }
  if (encoding) ObjectRelease(encoding);
}

// Both directions are kept here. Several codes may share a glyph: codeToGlyph keeps them all,
// while glyphToCode holds only the code mapped last. The value 0xFFFF in glyphToCode means that
// the glyph has no code yet.
void MapCodeToGlyph(TTReadContext* c, int32_t code, int32_t glyph) {
  if (glyph < 0 || static_cast<size_t>(glyph) >= c->glyphToCode.size()) Damaged(glyph);
  if (code < 0 || code > kMaxCharNumber) Damaged(code);
  c->codeToGlyph[code] = glyph;
  c->glyphToCode[static_cast<size_t>(glyph)] = static_cast<uint16_t>(code);
  // The progress bar moves (and a cancel is heard) every 32 mappings.
  if ((++c->ticks & 31) == 0) Progress().ProgressAdvance(0, 1);
}

namespace {

// Gives 0 both for a code with no entry and for one mapped to glyph 0, so callers looking for a
// free code may reuse either.
int32_t GlyphOfCode(const TTReadContext* c, int32_t code) {
  auto it = c->codeToGlyph.find(code);
  return it == c->codeToGlyph.end() ? 0 : it->second;
}

bool HasCode(const TTReadContext* c, int32_t glyph) {
  return glyph >= 0 && static_cast<size_t>(glyph) < c->glyphToCode.size() &&
         c->glyphToCode[static_cast<size_t>(glyph)] != 0xFFFF;
}

struct CmapRecord {
  uint16_t platformID, encodingID;
  uint32_t offset;
};

std::vector<CmapRecord> CmapRecords(Bytes* cmap) {
  // The same reader may have moved already, so the walk starts again from the top. The offsets in
  // the records count from the start of the cmap table.
  cmap->seek(0);
  cmap->u16();  // version
  const uint16_t count = cmap->u16();
  std::vector<CmapRecord> out;
  for (int i = 0; i < count; ++i) {
    CmapRecord r;
    r.platformID = cmap->u16();
    r.encodingID = cmap->u16();
    r.offset = cmap->u32();
    out.push_back(r);
  }
  return out;
}

// The spare codes for glyphs that a format 0 map leaves without a code.
constexpr int32_t kSpareCodes[] = {3, 4, 5, 6, 14, 15, 27, 1, 2, 7, 8, 11, 12, 28, 29, 23, 26, 25, 21, 22, 24};

}  // namespace

// Fills codeToGlyph and glyphToCode and returns the largest character number in use. The first
// format 0 or 6 subtable in record order is taken, and format 4 is tried only when there is none.
// Glyphs from 4 on that are still without a code get one at the end, so that each of them can be
// reached as a character.
int32_t ReadCharacterMap(const SfntDirectory& dir, Obj stream, TTReadContext* c) {
  const std::vector<uint8_t> maxp = ReadSfntTable(stream, dir, SfntTag("maxp"));
  Bytes m(maxp);
  m.skip(4);
  c->numGlyphs = m.u16();
  // The editor holds at most 32,767 characters.
  if (c->numGlyphs > kMaxFontGlyphs) Damaged(c->numGlyphs);
  Progress().ProgressSetText("Reading glyph encoding...");
  const std::vector<uint8_t> cmapBytes = ReadSfntTable(stream, dir, SfntTag("cmap"));
  Bytes cmap(cmapBytes);
  const std::vector<CmapRecord> records = CmapRecords(&cmap);
  int format = -1;
  uint32_t at = 0;
  for (const CmapRecord& r : records) {
    const uint16_t f = cmap.u16At(r.offset);
    if (f == 0 || f == 6) {
      format = f;
      at = r.offset;
      break;
    }
  }
  c->codeToGlyph.clear();
  // One entry more than there are glyphs, so MapCodeToGlyph accepts an index equal to numGlyphs
  // and reports the next one as damaged.
  c->glyphToCode.assign(static_cast<size_t>(c->numGlyphs) + 1, 0xFFFF);
  int32_t largest = 0;
  if (format < 0) {
    largest = MapFormat4(dir, stream, c, true);
    if (const int32_t renumbered = RenumberWideCodes(c)) largest = renumbered;
  } else if (format == 0) {
    cmap.seek(at + 2);
    cmap.skip(4);  // length, language
    uint8_t glyphOf[256];
    for (int i = 0; i < 256; ++i) glyphOf[i] = cmap.u8();
    for (int i = 0; i < 256; ++i) {
      // Codes for glyph 0 are mapped too, which is why the search for spare codes tests for glyph
      // 0 and not for a missing entry. Glyphs 0 to 3 do not raise largest.
      MapCodeToGlyph(c, i, glyphOf[i]);
      if (glyphOf[i] > 3) largest = i;
    }
    size_t spare = 0;
    // Glyphs without a code first fill the spare codes, in list order. If code 3 is taken and 4 is
    // free, the first such glyph gets 4 and the next search starts at 5. These codes do not raise
    // largest.
    for (int32_t g = 4; g < c->numGlyphs && spare < std::size(kSpareCodes); ++g) {
      if (HasCode(c, g)) continue;
      while (spare < std::size(kSpareCodes) && GlyphOfCode(c, kSpareCodes[spare]) != 0) ++spare;
      if (spare == std::size(kSpareCodes)) break;
      MapCodeToGlyph(c, kSpareCodes[spare++], g);
    }
  } else {
    cmap.seek(at + 2);
    cmap.skip(4);
    const uint16_t first = cmap.u16();
    const uint16_t count = cmap.u16();
    c->firstCode6 = first;
    for (int i = 0; i < count; ++i) {
      const uint16_t g = cmap.u16();
      // Codes for glyph 0 stay unmapped. With first 32 and glyphs 3, 0, 5, only codes 32 and 34
      // are mapped and largest becomes 34.
      if (g == 0) continue;
      MapCodeToGlyph(c, first + i, g);
      largest = std::max(largest, first + i);
    }
  }
  // Glyphs that no map reached (such as those used only in composites).
  int32_t next = largest;
  // Numbering goes on after largest and skips tab and carriage return, so after 8 comes 10. Codes
  // above largest can be taken already, since a format 0 map may send them to glyphs 1 to 3, hence
  // the lookup.
  for (int32_t g = 4; g < c->numGlyphs; ++g) {
    if (HasCode(c, g)) continue;
    do {
      ++next;
    } while (next == 9 || next == 13 || GlyphOfCode(c, next) != 0);
    MapCodeToGlyph(c, next, g);
    largest = next;
  }
  return largest;
}

// Runs in two modes. With mapping set it fills the code and glyph maps. Without it, it is the
// Unicode pass, which needs those maps filled first and gives each character already numbered its
// Unicode value. Both return the largest code they recorded, or 0 if there is no usable subtable.
int32_t MapFormat4(const SfntDirectory& dir, Obj stream, TTReadContext* c, bool mapping) {
  const std::vector<uint8_t> cmapBytes = ReadSfntTable(stream, dir, SfntTag("cmap"));
  Bytes cmap(cmapBytes);
  const std::vector<CmapRecord> records = CmapRecords(&cmap);
  int64_t chosen = -1;
  // Platform 0 is preferred, then platform 3. Only when mapping does a third pass accept any
  // platform, because codes of other platforms need not be Unicode values. The field at offset 4
  // is the language, which must be 0.
  for (int pass = 0; pass < (mapping ? 3 : 2) && chosen < 0; ++pass) {
    for (const CmapRecord& r : records) {
      if ((pass == 0 && r.platformID != 0) || (pass == 1 && r.platformID != 3)) continue;
      if (cmap.u16At(r.offset) != 4) continue;
      if (cmap.u16At(static_cast<size_t>(r.offset) + 4) == 0) {
        chosen = r.offset;
        break;
      }
    }
  }
  if (chosen < 0) return 0;
  cmap.seek(static_cast<size_t>(chosen));
  cmap.u16();
  const uint16_t length = cmap.u16();
  cmap.u16();
  const uint16_t segCountX2 = cmap.u16();
  cmap.skip(6);
  const int32_t segCount = segCountX2 / 2;
  // The glyph index array's length, from the subtable's length: a negative
  // length, or a subtable past the table, is a damaged map.
  const int32_t arrayBytes = static_cast<int32_t>(length) - 4 * segCountX2 - 16;
  // The 16 bytes are the fixed fields and the pad, and the four segment arrays take segCountX2
  // bytes each. With two segments, a length of 40 leaves 40 - 16 - 16 = 8 bytes, or four glyph
  // indices.
  if (arrayBytes < 0 || static_cast<size_t>(chosen) + length > cmap.n) Damaged(arrayBytes);
  std::vector<uint16_t> endCount(static_cast<size_t>(segCount)), startCount(endCount), idDelta(endCount),
      idRangeOffset(endCount);
  for (auto& v : endCount) v = cmap.u16();
  cmap.u16();
  for (auto& v : startCount) v = cmap.u16();
  for (auto& v : idDelta) v = cmap.u16();
  for (auto& v : idRangeOffset) v = cmap.u16();
  std::vector<uint16_t> glyphArray(static_cast<size_t>(arrayBytes / 2));
  for (auto& v : glyphArray) v = cmap.u16();

  // The range offset counts bytes from its own place in idRangeOffset, so half of it, less the
  // segCount - j words up to that array's end, indexes glyphArray. With three segments, j = 1,
  // range offset 4, start 65 and code 67, the index is 2 + 2 - 2 = 2. The delta is added modulo
  // 65536, but not to a stored 0, which means no glyph.
  auto glyphOf = [&](int32_t code, int32_t j) -> int32_t {
    if (idRangeOffset[static_cast<size_t>(j)] == 0) return (code + idDelta[static_cast<size_t>(j)]) & 0xFFFF;
    const int64_t index = static_cast<int64_t>(code) - startCount[static_cast<size_t>(j)] +
                          idRangeOffset[static_cast<size_t>(j)] / 2 - (segCount - j);
    if (index < 0 || index >= static_cast<int64_t>(glyphArray.size())) return 0;
    const uint16_t e = glyphArray[static_cast<size_t>(index)];
    return e == 0 ? 0 : (e + idDelta[static_cast<size_t>(j)]) & 0xFFFF;
  };
  // Visits codes segment by segment until the closing 0xFFFF segment or until visit returns false.
  // The code is an int32_t, so a segment ending at 0xFFFF does not wrap round and loop for ever.
  auto walk = [&](auto visit) {
    for (int32_t j = 0; j < segCount; ++j) {
      const int32_t start = startCount[static_cast<size_t>(j)], end = endCount[static_cast<size_t>(j)];
      if (start == 0xFFFF && end == 0xFFFF) return;
      for (int32_t code = start; code <= end; ++code) {
        if (!visit(code, glyphOf(code, j))) return;
      }
    }
  };
  int32_t offset = 0;
  // Finds by how much a symbol map is shifted, from the first code other than 0x20 and 0xA0 that
  // maps glyph 3. If that is 0xF020, the offset is 0xF000 and 0xF041 is then read as 0x41. A code
  // up to 0xFF leaves the offset at 0.
  walk([&](int32_t code, int32_t glyph) {
    if (code == 0x20 || code == 0xA0 || glyph != 3) return true;
    if (code > 0xFF) offset = code - 0x20;
    return false;
  });
  int32_t largest = 0;
  const int32_t unicodeId = EncIdUnicode();
  std::set<int32_t> visited;
  walk([&](int32_t raw, int32_t glyph) {
    const int32_t code = raw - offset;
    if (code < 0 || glyph == 0) return true;
    if (mapping) {
      // If segments overlap, the first mapping of a code stands.
      if (!c->codeToGlyph.count(code)) {
        MapCodeToGlyph(c, code, glyph);
        largest = std::max(largest, code);
      }
      return true;
    }
    int32_t n = HasCode(c, glyph) ? c->glyphToCode[static_cast<size_t>(glyph)] : 0xFFFF;
    // glyphToCode holds just one code per glyph. When that is 202 for the glyph of the space, the
    // value 0x20 is given to character 32 instead.
    if (code == 0x20 && n == 202) n = 0x20;
    if (n == 0xFFFF || !c->encoding) return true;
    if (n >= PsOpLength(c->encoding)) {
      // The encoding is extended with notdef up to n, so that the entry read below exists.
      for (int32_t k = PsOpLength(c->encoding); k <= n; ++k) PsOpPutMakeRoom(c->encoding, k, EncodingNotdef());
    }
    // Each character takes the first code that maps its glyph.
    if (!visited.insert(n).second) return true;
    c->codeUnicode[n] = code;
    Obj name = PsOpGet(c->encoding, n);
    // A name that does not say the value itself (one made from the
    // character number, such as "uni0080" for a Macintosh code) would give
    // the character a wrong value: the map's value replaces it.
    const bool known = name && EncodingGetCode(name, unicodeId) != -1;
    // The name already gives this value, so the dictionary needs no entry of its own. codeUnicode
    // has been set by now, but such a code does not raise the returned value.
    if (known && GlyphNameToUnicode(name) == code) return true;
    if (Obj ch = c->chars ? LODictGet(c->chars, n) : nullptr) {
      // A Unicode value already in the dictionary is replaced only when the name is known and says
      // something else; otherwise it is kept.
      if (!TagDictKnown(ch, tag::Unicode) || known) TagDictPutLong(ch, tag::Unicode, 0, code);
    }
    largest = std::max(largest, code);
    return true;
  });
  return largest;
}

// Closes the gaps when the largest code is above 8000. The first code and those below 256 keep
// their number, and each other one follows its predecessor: 32, 65, 8364, 64257 become 32, 65, 66,
// 67. The map is walked in rising order, so new numbers cannot collide. Returns the new largest
// code, or 0 if nothing was changed.
int32_t RenumberWideCodes(TTReadContext* c) {
  if (c->codeToGlyph.empty() || c->codeToGlyph.rbegin()->first <= 8000) return 0;
  const std::map<int32_t, int32_t> old = std::move(c->codeToGlyph);
  c->codeToGlyph.clear();
  std::fill(c->glyphToCode.begin(), c->glyphToCode.end(), 0xFFFF);
  int32_t previous = -1;
  bool first = true;
  for (const auto& [code, glyph] : old) {
    const int32_t now = first || code < 256 ? code : previous + 1;
    first = false;
    MapCodeToGlyph(c, now, glyph);
    previous = now;
  }
  return previous;
}

// Names the characters in c->encoding, so codeToGlyph must be filled before. Each glyph first gets
// an index: up to 257 it is a standard TrueType glyph name, and from 258 on it is custom[index -
// 258].
void ReadGlyphNames(const SfntDirectory& dir, Obj stream, TTReadContext* c, int32_t maxChars) {
  const std::vector<uint8_t> post = ReadSfntTable(stream, dir, SfntTag("post"));
  Bytes p(post);
  if (!p.has(32)) Damaged(static_cast<int32_t>(post.size()));
  const uint32_t version = p.u32();
  p.skip(28);
  // Version 3 carries no names, so the encoding stays as it was.
  if (version == 0x00030000) return;
  const uint16_t numGlyphs = c->numGlyphs;
  std::vector<int32_t> index(numGlyphs, 0);
  std::vector<std::string> custom;
  if (version == 0x00010000) {
    for (int32_t i = 0; i < numGlyphs; ++i) index[static_cast<size_t>(i)] = i;
  } else if (version == 0x00020000) {
    const uint16_t count = p.u16();
    int32_t largestIndex = 0;
    // All count entries are read even beyond numGlyphs, because the name strings start right after
    // them. Glyphs past count keep index 0.
    for (int32_t i = 0; i < count; ++i) {
      const uint16_t v = p.u16();
      if (i < numGlyphs) index[static_cast<size_t>(i)] = v;
      largestIndex = std::max<int32_t>(largestIndex, v);
    }
    // Strings are read only as far as the largest index needs. A string cut off by the end of the
    // table ends the loop without an error, and the next loop supplies the missing names.
    for (int32_t k = 258; k <= largestIndex && p.has(1); ++k) {
      const uint8_t len = p.u8();
      if (!p.has(len)) break;
      std::string s(reinterpret_cast<const char*>(p.p + p.at), len);
      p.at += len;
      // "1st" becomes "u1st". An empty name stays empty here and is replaced when the characters
      // are named.
      if (!s.empty() && !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '-')) s = "u" + s;
      custom.push_back(std::move(s));
    }
    for (int32_t i = 0; i < numGlyphs; ++i) {
      // With two strings read, index 265 for glyph 7 points past them, so "glyph7" is added as
      // custom[2] and the index becomes 260.
      if (index[static_cast<size_t>(i)] - 258 >= static_cast<int32_t>(custom.size())) {
        custom.push_back("glyph" + std::to_string(i));
        index[static_cast<size_t>(i)] = 258 + static_cast<int32_t>(custom.size()) - 1;
      }
    }
  } else if (version == 0x00028000) {
    p.u16();
    // Here the table stores a signed distance from the glyph's own number: glyph 40 with -3 uses
    // standard name 37.
    for (int32_t i = 0; i < numGlyphs; ++i) index[static_cast<size_t>(i)] = i + p.s8();
  } else {
    for (int32_t i = 0; i < numGlyphs; ++i) {
      custom.push_back("glyph" + std::to_string(i));
      index[static_cast<size_t>(i)] = 258 + i;
    }
  }

  Obj vector = c->encoding;
  if (!vector) return;
  const int32_t oldLength = PsOpLength(vector);
  std::vector<Obj> old(static_cast<size_t>(oldLength));
  for (int32_t i = 0; i < oldLength; ++i) old[static_cast<size_t>(i)] = PsOpGet(vector, i);
  // The old entries are retained before their slots are overwritten, since the vector may hold the
  // last reference. Both ways out below must release them.
  for (Obj o : old) {
    if (o) ObjectRetain(o);
  }
  try {
    Obj notdef = EncodingNotdef();
    const int32_t length = std::max(oldLength, maxChars);
    for (int32_t i = 0; i < length; ++i) PsOpPutMakeRoom(vector, i, notdef);
    std::set<std::string> names{".notdef"};
    const int32_t glyphNames = EncIdTrueTypeGlyphs();
    auto put = [&](int32_t code, const std::string& text) {
      Obj n = InternMName(text.c_str());
      PsOpPutMakeRoom(vector, code, n);
      ObjectRelease(n);
      names.insert(text);
    };
    // The map runs in rising code order, so the break is final and the lowest code of a shared
    // glyph gets the plain name. Glyphs 0 to 3 are passed over, which leaves their codes to the
    // old names restored below.
    for (const auto& [code, glyph] : c->codeToGlyph) {
      if (code >= maxChars) break;
      if (glyph <= 3 || glyph >= numGlyphs) continue;
      const int32_t k = index[static_cast<size_t>(glyph)];
      std::string name;
      if (k > 257) {
        if (static_cast<size_t>(k - 258) < custom.size()) name = custom[static_cast<size_t>(k - 258)];
      } else {
        Obj n = k >= 0 ? EncodingGetName(glyphNames, k) : nullptr;
        name = n ? std::string(MStrView(n)) : ".notdef";
      }
      char buffer[32];
      // The name is made from the character number: 0x41 gives "uni0041" and 0x1F600 gives
      // "u1F600".
      if (name == ".notdef") {
        std::snprintf(buffer, sizeof buffer, code <= 0xFFFF ? "uni%04X" : "u%X", code);
        name = buffer;
      }
      // Names must be unique in the encoding. If "A" was used for code 65, code 913 gets "u913",
      // and if that is taken too, "u913.002".
      if (name.empty() || names.count(name)) {
        std::snprintf(buffer, sizeof buffer, "u%d", code);
        name = buffer;
        std::string base = name;
        for (int counter = 2; names.count(name); ++counter) {
          std::snprintf(buffer, sizeof buffer, ".%03d", counter);
          name = base + buffer;
        }
      }
      put(code, name);
    }
    // An old name returns to its slot only if the slot is still notdef and the name is not in use
    // elsewhere. As names starts with ".notdef", an old notdef is not put back.
    for (int32_t code = 0; code < std::min(oldLength, maxChars); ++code) {
      Obj was = old[static_cast<size_t>(code)];
      if (!was || PsOpGet(vector, code) != notdef) continue;
      const std::string text(MStrView(was));
      if (!names.count(text)) {
        PsOpPut(vector, code, was);
        names.insert(text);
      }
    }
  } catch (...) {
    for (Obj o : old) {
      if (o) ObjectRelease(o);
    }
    throw;
  }
  for (Obj o : old) {
    if (o) ObjectRelease(o);
  }
}

// Platforms 0 and 3 are read as big-endian UTF-16, where an odd last byte is dropped. Macintosh
// Roman goes through ICU. Other encodings, and a failed ICU conversion, return the bytes
// unchanged, so the result need not be UTF-8.
std::string DecodeSfntName(uint16_t platformID, uint16_t encodingID, const uint8_t* bytes, size_t length) {
  if (platformID == 0 || platformID == 3) {
    std::u16string units;
    for (size_t i = 0; i + 1 < length; i += 2) units.push_back(static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1]));
    std::u32string cps;
    if (text::Utf16ToUtf32(units, cps)) return text::Utf32ToUtf8(cps);
    // Unpaired surrogates become U+FFFD, one per unit, as a lenient decoder
    // would give them.
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
      const char16_t u = units[i];
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        // A valid pair still counts as one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. The extra step skips its second unit.
        text::AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
        ++i;
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        text::AppendUtf8(out, 0xFFFD);
      } else {
        text::AppendUtf8(out, u);
      }
    }
    return out;
  }
  if (platformID == 1 && encodingID == 0) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("macintosh", &status);
    if (U_SUCCESS(status)) {
      // A Macintosh Roman byte takes at most three bytes in UTF-8, and one more leaves room for
      // the terminator.
      std::string out(length * 3 + 1, '\0');
      const int32_t n = ucnv_toAlgorithmic(UCNV_UTF8, conv, out.data(), static_cast<int32_t>(out.size()),
                                           reinterpret_cast<const char*>(bytes), static_cast<int32_t>(length),
                                           &status);
      ucnv_close(conv);
      if (U_SUCCESS(status)) {
        out.resize(static_cast<size_t>(n));
        return out;
      }
    }
  }
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace kip
