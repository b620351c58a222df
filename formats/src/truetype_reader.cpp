// TrueType::FontRead and TrueType::FMStreamRead: header tables, names, the
// provenance block, kerning, kept tables and glyphs.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string>

#include "kip/encodings/encodings.h"
#include "kip/formats/otf_bridges.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/font_info.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/model/model_arrays.h"
#include "kip/model/model_services.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "read_tidy.h"
#include "sfnt_bytes.h"

namespace kip {

using sfnt::Bytes;
using sfnt::Damaged;

namespace {

// The routine lives inside the function, so it is built on first use and a setter called during
// static start-up already finds it. While it is empty, FontRead takes the first member of a
// collection without asking.
ChooseFontRoutine& Chooser() {
  static ChooseFontRoutine routine;
  return routine;
}
// Null means no routine is set, and ReadOneFont then skips that step.
LoadEPARRoutine gLoadEPAR = nullptr;
// getenv returns null when USER is unset, and a std::string must not be built from null, so an
// empty text stands in.
ProvenanceTexts DefaultProvenance() {
  const char* user = std::getenv("USER");
  return {user ? user : "", "", ""};
}
// Never null: SetProvenanceTextsRoutine turns null into the default, so ReadOneFont calls it
// without a test.
ProvenanceTexts (*gProvenance)() = &DefaultProvenance;
int64_t (*gClock)() = nullptr;

int32_t CurrentYear() {
  const int64_t now = gClock ? gClock() : static_cast<int64_t>(std::time(nullptr));
  return DateGetYear(now);
}

// The tables read by the reader; every other one is kept as it is.
constexpr const char* kKnownTables = "cmap glyf head hhea hmtx loca maxp name post cvt  fpgm hdmx kern OS/2 prep ";
// The trailing blank makes the search match whole entries of the list. The tag "cvt " already ends
// in a blank and becomes "cvt" plus two, which is why the list has two blanks after that name;
// closing them up would turn 'cvt ' into an unknown table.
bool IsKnownTable(uint32_t tag) {
  const std::string key = SfntTagText(tag) + " ";
  return std::string_view(kKnownTables).find(key) != std::string_view::npos;
}

// Registrations of the working encoding ids, removed however the reading ends.
struct WorkingEncodings {
  // Runs on return and on a thrown failure alike, so neither id goes on naming an encoding of a
  // finished reading. FMStreamRead may never register the font id; clearing it is done regardless.
  ~WorkingEncodings() {
    EncodingRegister(kSampleEncodingId, nullptr);
    EncodingRegister(kFontEncodingId, nullptr);
  }
};

// A null vector gives an empty array. Null elements are not put, so their slots stay as NewPSArray
// made them and the later indexes do not shift.
Obj NewPSArrayCopy(Obj vector) {
  const int32_t n = vector ? PsOpLength(vector) : 0;
  Obj out = NewPSArray(n);
  for (int32_t i = 0; i < n; ++i) {
    if (Obj e = PsOpGet(vector, i)) PsOpPut(out, i, e);
  }
  return out;
}

TTHead ReadHead(const std::vector<uint8_t>& bytes) {
  Bytes b(bytes);
  TTHead h;
  h.version = b.u32();
  h.fontRevision = b.u32();
  h.checkSumAdjustment = b.u32();
  h.magicNumber = b.u32();
  h.flags = b.u16();
  h.unitsPerEm = b.u16();
  // Two 8-byte dates, created and modified, are passed over; the bounding box follows them
  // directly.
  b.skip(16);
  h.xMin = b.s16();
  h.yMin = b.s16();
  h.xMax = b.s16();
  h.yMax = b.s16();
  h.macStyle = b.u16();
  h.lowestRecPPEM = b.u16();
  h.fontDirectionHint = b.s16();
  h.indexToLocFormat = b.s16();
  h.glyphDataFormat = b.s16();
  if (h.magicNumber != 0x5F0F3CF5) Damaged(1);
  // An em below 16 units cannot scale anything sensibly (and 0 would
  // divide by zero).
  if (h.unitsPerEm < 16) Damaged(h.unitsPerEm);
  return h;
}

// An absent table leaves `present` false. The callers then write no ascent, descent or leading,
// and ReadLocaAndMetrics expects a full metric for every glyph.
TTHhea ReadHhea(const std::vector<uint8_t>& bytes) {
  TTHhea h;
  if (bytes.empty()) return h;
  Bytes b(bytes);
  b.u32();
  h.ascender = b.s16();
  h.descender = b.s16();
  h.lineGap = b.s16();
  h.advanceWidthMax = b.u16();
  // Ten 16-bit fields lie here: two side bearings, the extent, three caret values and four
  // reserved words. The reads on both sides depend on this exact distance.
  b.skip(20);
  b.s16();  // metricDataFormat
  h.numberOfHMetrics = b.u16();
  h.present = true;
  return h;
}

// Converts font units to a 16.16 value in the receiving em. With value 512, em 1000 and unitsPerEm
// 2048, 512 * 65536 * 1000 / 2048 gives 16384000, which is 250.0. The work is done in 64 bits
// because the first product can already pass 32 bits; the result is clamped rather than wrapped. A
// zero unitsPerEm returns the value unscaled instead of dividing.
Fixed ScaleUnits(int32_t value, int32_t em, int32_t unitsPerEm) {
  const int64_t v = static_cast<int64_t>(value) * 65536;
  if (em == unitsPerEm || unitsPerEm == 0) return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  const int64_t r = v * em / unitsPerEm;
  return static_cast<Fixed>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

void PutCopyright(Obj font, int32_t index, const std::string& text) {
  Obj copyright = TagDictGet(font, tag::Copyright);
  // An entry of another class is replaced as if it were missing, since LODictPut needs a
  // dictionary. It is fetched again after the put so that the text goes into the one the font
  // holds.
  if (!copyright || !ObjectIsKindOf(copyright, kClass_LODict)) {
    TagDictPutObj(font, tag::Copyright, kTagPutAdopt, Send<sel::New_t>(kClass_LODict));
    copyright = TagDictGet(font, tag::Copyright);
  }
  // The retain and release bracket the put, so the string stays alive during it and this function
  // keeps no reference afterwards.
  Obj s = ObjectRetain(NewMStringValue(text.c_str()));
  LODictPut(copyright, index, s);
  ObjectRelease(s);
}

// The 'name' table: copyright, family, unique identifier, full name and the
// credits, Macintosh records first.  Texts become UTF-8.
void ReadNames(const std::vector<uint8_t>& bytes, Obj font, std::string* uniqueId, std::string* notice) {
  // Without a 'name' table the font keeps the names it has, and the caller's two strings stay
  // empty.
  if (bytes.empty()) return;
  Bytes b(bytes);
  b.u16();
  const uint16_t count = b.u16();
  const uint16_t storage = b.u16();
  // Kept across the passes, so a notice, family, identifier or full name taken from an earlier
  // platform is not replaced by a later one.
  bool found[5] = {};
  // Pass 0 takes platforms other than 0 and 3, pass 1 also lets in platform 0, and pass 2 admits
  // every record. Within a pass the first record of an id wins.
  for (int pass = 0; pass < 3; ++pass) {
    bool seen[13] = {};
    for (int i = 0; i < count; ++i) {
      // Records are 12 bytes each after a 6-byte header, so record 2 starts at 30. Seeking each
      // time lets the loop leave a record at any point without losing its place.
      b.seek(6 + 12 * static_cast<size_t>(i));
      const uint16_t platform = b.u16(), encoding = b.u16();
      b.u16();
      const uint16_t id = b.u16(), length = b.u16(), offset = b.u16();
      if (pass == 0 && (platform == 0 || platform == 3)) continue;
      if (pass == 1 && platform == 3) continue;
      // The test for 12 comes first: it bounds the shift and also the index into `seen`.
      if (id > 12 || !((1u << id) & 0x1B9Bu)) continue;  // 0, 1, 3, 4, 7, 8, 9, 11, 12
      const size_t at = static_cast<size_t>(storage) + offset;
      // Comparing `at` with the size first keeps the subtraction from wrapping below zero. A text
      // reaching outside the table fails the whole reading, but only for ids that passed the
      // filter above.
      if (at > bytes.size() || bytes.size() - at < length) Damaged(static_cast<int32_t>(at));
      size_t n = std::min<size_t>(length, 511);
      // Platforms 0 and 3 store two-byte units, so an odd count would split the last one: a text
      // cut to 511 bytes is read as 510.
      if (platform == 0 || platform == 3) n &= ~size_t{1};
      const std::string text = DecodeSfntName(platform, encoding, bytes.data() + at, n);
      switch (id) {
        case 0:
          if (found[0]) break;
          found[0] = true;
          *notice = text;
          TagDictPutPSString(font, tag::Notice, 0, text.c_str());
          PutCopyright(font, 2, text);
          break;
        case 1:
          if (found[1]) break;
          found[1] = true;
          TagDictPutPSString(font, tag::FamilyName, 0, text.c_str());
          break;
        // The identifier is not stored in the font here; ReadOneFont puts it into the notice
        // record.
        case 3:
          if (found[3]) break;
          found[3] = true;
          *uniqueId = text;
          break;
        case 4: {
          if (found[4]) break;
          found[4] = true;
          std::string full;
          for (char ch : text) {
            const auto u = static_cast<unsigned char>(ch);
            // ASCII punctuation other than '-' and '.' is dropped, so "A&B Sans_1.0" becomes "AB
            // Sans1.0". Bytes from 0x80 up belong to multi-byte UTF-8 characters and must pass
            // untouched. The unsigned value is needed because ispunct is undefined for negative
            // characters.
            if (u < 0x80 && std::ispunct(u) && ch != '-' && ch != '.') continue;
            full += ch;
          }
          static const std::string regular = "Regular";
          if (full.size() >= regular.size() && full.compare(full.size() - regular.size(), regular.size(), regular) == 0) {
            full.erase(full.size() - regular.size());
          }
          TagDictPutPSString(font, tag::name, 0, full.c_str());
          break;
        }
        default: {
          if (seen[id]) break;
          seen[id] = true;
          // Only ids 7, 8, 9, 11 and 12 get here, so the final 5 belongs to id 12. Entries 1 and 2
          // are left out because the year and the notice use them.
          const int32_t entry = id == 7 ? 3 : id == 8 ? 0 : id == 9 ? 4 : id == 11 ? 6 : 5;
          PutCopyright(font, entry, text);
          break;
        }
      }
    }
    // Stops once the four main texts are found, so later platforms serve only to fill gaps.
    if (found[0] && found[1] && found[3] && found[4]) break;
  }
}

// The provenance block at the end of 'cvt ': keyed strings, each added to
// the font's notice trail; a count that disagrees removes the trail.
void ReadProvenance(const std::vector<uint8_t>& cvt, Obj font) {
  // The block is made of 16-bit words counted back from the end, so an odd last byte is left out.
  // The final two words are the number of strings and the block's length in words, those two
  // included. With 20 bytes and a length of 5 words, the block starts at byte 10 and holds three
  // words of text.
  const size_t length = cvt.size() & ~size_t{1};
  if (length < 4) return;
  Bytes b(cvt.data(), length);
  const uint16_t strings = b.u16At(length - 4);
  const uint16_t words = b.u16At(length - 2);
  // Fewer than two words could not hold the trailer itself, and more than the table holds would
  // put the start before its beginning. Either way the table is taken to carry no block.
  if (words < 2 || 2 * static_cast<size_t>(words) > length) return;
  const size_t start = length - 2 * static_cast<size_t>(words);
  uint16_t key = static_cast<uint16_t>(words * strings + kProvenanceSeed);
  std::string current;
  int32_t found = 0;
  // `j + 2 < words` keeps the two trailer words out of the text. The 260-byte limit ends the loop
  // on a text with no end word, which then goes uncounted.
  for (size_t j = 0; j + 2 < words && current.size() < 260; ++j) {
    const uint16_t value = b.u16At(start + 2 * j) ^ key;
    // The key for the next word depends on the value just read, so the words must be taken in
    // order and none can be skipped.
    key = static_cast<uint16_t>(key + value);
    current += static_cast<char>(value >> 8);
    current += static_cast<char>(value & 0xFF);
    if (value != 0) continue;
    // A 0 word ends a string: its text runs to its first 0 byte.
    const std::string text(current.c_str());
    if (!text.empty()) FontAddNoticeTrail(font, nullptr, text.c_str());
    ++found;
    current.clear();
  }
  // This drops the whole trail, so it has to happen before ReadOneFont adds its own record, which
  // would otherwise be lost too.
  if (found != strings && TagDictKnown(font, tag::NoticeTrail)) TagDictRemove(font, tag::NoticeTrail);
}

// A code of the imported font in the receiving font's encoding: by glyph
// name, else by the Unicode value the imported font's map gives it (names
// made from character numbers, such as "uni0080", name no glyph there).
int32_t MapImportCode(const TTReadContext& c, int32_t code) {
  // Needs both working encodings registered and `codeUnicode` filled beforehand. A negative result
  // means the receiving font has no such character, and the callers drop the pair or width.
  const int32_t byName = EncodingMapCodeAny(kSampleEncodingId, kFontEncodingId, code);
  if (byName >= 0) return byName;
  auto it = c.codeUnicode.find(code);
  return it == c.codeUnicode.end() ? -1 : EncodingCodeForUnicode(it->second, kFontEncodingId);
}

// ReadOneFont passes the same number for `em` and `unitsPerEm`, so its kerning is not scaled; a
// metrics import passes the receiving font's em.
struct KernTarget {
  Obj kerning;
  int32_t em;
  int32_t unitsPerEm;
  bool mapCodes;  // metrics import with differing encodings: 1000 -> 999
};

void PutKernPair(const TTReadContext& c, const KernTarget& t, uint16_t left, uint16_t right, int16_t value) {
  // Pairs naming a glyph outside the table, or one that no code reaches (0xFFFF), are dropped one
  // by one; the rest of the kerning is still read.
  if (left >= c.glyphToCode.size() || right >= c.glyphToCode.size()) return;
  int32_t a = c.glyphToCode[left], b = c.glyphToCode[right];
  if (a == 0xFFFF || b == 0xFFFF) return;
  if (t.mapCodes) {
    a = MapImportCode(c, a);
    b = MapImportCode(c, b);
    if (a < 0 || b < 0 || a > kMaxCharNumber || b > kMaxCharNumber) return;
  }
  Send<sel::PutPair_t>(t.kerning, a, b, ScaleUnits(value, t.em, t.unitsPerEm));
}

void ReadKerning(const std::vector<uint8_t>& bytes, const TTReadContext& c, const KernTarget& t) {
  if (bytes.size() <= 10) return;
  Bytes b(bytes);
  const uint16_t first = b.u16();
  // `l` and `r` are read as separate declarations, which fixes their order; the value is the only
  // read among the call's arguments, whose evaluation order is unspecified. All three are consumed
  // even if PutKernPair drops the pair, so the next one starts in the right place.
  auto pairs = [&](uint16_t n) {
    for (int i = 0; i < n; ++i) {
      const uint16_t l = b.u16(), r = b.u16();
      PutKernPair(c, t, l, r, b.s16());
    }
  };
  // The first word tells the two layouts apart: 1 followed by 0 is the 32-bit version 1.0 with
  // 32-bit table lengths, while 0 is the 16-bit version with 16-bit ones.
  if (first == 1 && b.u16At(2) == 0) {
    b.seek(4);
    const uint32_t tables = b.u32();
    for (uint32_t k = 0; k < tables && b.has(8); ++k) {
      const size_t start = b.at;
      const uint32_t length = b.u32();
      const uint16_t coverage = b.u16();
      // Pairs are read only for these two coverage values; other subtables are stepped over by
      // their length.
      if (coverage == 0 || coverage == 0x8000) {
        b.u16();  // tupleIndex
        const uint16_t n = b.u16();
        b.skip(6);
        pairs(n);
      }
      // A subtable header alone takes 8 bytes, so a smaller length cannot lead to the next one.
      // The pairs read so far are kept.
      if (length < 8) break;
      if (start + length > b.n) break;
      // The larger position wins, so a length shorter than its pairs never sends the reader back
      // into data already used.
      b.seek(std::max(b.at, start + length));
    }
  } else if (first == 0) {
    const uint16_t tables = b.u16();
    for (int k = 0; k < tables && b.has(14); ++k) {
      const size_t start = b.at;
      const uint16_t version = b.u16(), length = b.u16(), coverage = b.u16(), n = b.u16();
      b.skip(6);
      // A header of 14 bytes with 11000 pairs of 6 needs 66014 bytes, which a 16-bit length stores
      // as 478. The next subtable is therefore sought right after the pairs, not at the stated
      // length.
      if (version == 0 && (coverage == 1 || coverage == 0x8000)) {
        pairs(n);  // a 16-bit length may have wrapped: the pairs decide
      } else {
        // Here the length is all there is to go by. One below the 14-byte header ends the loop,
        // and one past the table is cut to its end, where `has(14)` stops it.
        if (length < 14) break;
        b.seek(std::min(start + length, b.n));
      }
    }
  }
}

// 'loca' and 'hmtx' into the context: every glyph gets a range and a metric.
void ReadLocaAndMetrics(const SfntDirectory& dir, Obj stream, TTReadContext* c, size_t glyfLength) {
  const std::vector<uint8_t> locaBytes = ReadSfntTable(stream, dir, SfntTag("loca"));
  Bytes l(locaBytes);
  // One entry more than there are glyphs: glyph i runs from entry i to entry i + 1, and equal
  // entries mean a glyph without an outline.
  c->loca.assign(static_cast<size_t>(c->numGlyphs) + 1, 0);
  // The short format stores half offsets, so a stored 100 means byte 200; the long format stores
  // bytes directly.
  for (auto& v : c->loca) v = c->head.indexToLocFormat == 0 ? 2u * l.u16() : l.u32();
  for (size_t i = 0; i < c->loca.size(); ++i) {
    // Ranges run forwards and stay inside 'glyf'.
    if (c->loca[i] > glyfLength || (i > 0 && c->loca[i] < c->loca[i - 1])) Damaged(static_cast<int32_t>(i));
  }
  const std::vector<uint8_t> hmtxBytes = ReadSfntTable(stream, dir, SfntTag("hmtx"));
  Bytes h(hmtxBytes);
  // The count is capped at the number of glyphs. A font of one width may have a single long
  // metric, whose advance the loop below then gives to all later glyphs.
  const int32_t longCount = c->hhea.present ? std::min<int32_t>(c->hhea.numberOfHMetrics, c->numGlyphs) : c->numGlyphs;
  c->hmtx.assign(c->numGlyphs, TrueTypeMetric{});
  uint16_t lastAdvance = 0;
  for (int32_t i = 0; i < c->numGlyphs; ++i) {
    TrueTypeMetric m;
    if (i < longCount && h.has(4)) {
      m.advance = h.u16();
      m.lsb = h.s16();
      lastAdvance = m.advance;
    } else {
      // Past the long metrics (or past a short table): the last advance.
      m.advance = lastAdvance;
      // After the long metrics the table holds bare side bearings, two bytes each. A glyph that
      // should have had a long metric but met the end of the table gets 0 instead.
      m.lsb = i >= longCount && h.has(2) ? h.s16() : 0;
    }
    c->hmtx[static_cast<size_t>(i)] = m;
  }
}

// The glyph reader state: glyphs are read from a memory stream holding
// 'glyf' alone, each once.
struct GlyphSource {
  // `state.context` points back to this object, which is how the two callbacks find it, so it must
  // stay in place while the state is in use.
  TTReadContext* c = nullptr;
  Obj heap = nullptr;
  TrueTypeState state;
};

// Returns the glyph from the context's cache, reading it on first request. The cache holds the
// reference, so callers do not release the result. An index out of range gives null; an empty
// range gives a basic glyph, which also marks the slot as read.
Obj ReadGlyphIndex(GlyphSource* s, int32_t glyph) {
  TTReadContext* c = s->c;
  if (glyph < 0 || glyph >= c->numGlyphs) return nullptr;
  // The reference stays valid through nested reads because ReadGlyphs sizes the vector before the
  // first call and it does not grow here.
  Obj& slot = c->glyphs[static_cast<size_t>(glyph)];
  if (slot) return slot;
  const uint32_t from = c->loca[static_cast<size_t>(glyph)], to = c->loca[static_cast<size_t>(glyph) + 1];
  Obj g = nullptr;
  if (from < to) {
    Send<sel::MStreamSetPosition_t>(s->heap, static_cast<int32_t>(from));
    // ReadGlyphCallback can enter this function again with the same state, so the limit of the
    // outer glyph is saved and put back, on failure too.
    const int32_t saved = s->state.entryEnd;
    s->state.entryEnd = static_cast<int32_t>(to);
    try {
      g = ReadGlyphEntry(s->heap, &s->state);
    } catch (const Failure& f) {
      s->state.entryEnd = saved;
      // Running out of input inside a glyph is reported as damage naming that glyph; other
      // failures pass on unchanged.
      if (f.code() == kFailShortInput || f.code() == kFailEndOfInput) Damaged(glyph);
      throw;
    }
    s->state.entryEnd = saved;
  }
  if (!g) g = NewBasicGlyph();
  slot = ObjectRetain(g);
  return slot;
}

Obj ReadGlyphCallback(TrueTypeState* state, int32_t glyph) {
  return ReadGlyphIndex(static_cast<GlyphSource*>(state->context), glyph);
}
int32_t CharOfGlyphCallback(TrueTypeState* state, int32_t glyph) {
  auto* s = static_cast<GlyphSource*>(state->context);
  // 0xFFFF is the mark PutKernPair also takes for a glyph without a code.
  if (glyph < 0 || static_cast<size_t>(glyph) >= s->c->glyphToCode.size()) return 0xFFFF;
  return s->c->glyphToCode[static_cast<size_t>(glyph)];
}

// Composite chains: a cycle, or a chain deeper than the glyph forms allow,
// is a damaged font.
void CheckComposites(GlyphSource* s) {
  TTReadContext* c = s->c;
  // -1 means not visited and 0 or more is a finished depth, so a component shared by many glyphs
  // is worked out once. The vector is never resized, which keeps the reference `d` valid through
  // the recursion.
  std::vector<int8_t> depth(c->numGlyphs, -1);  // -2: on the current chain
  std::function<int(int32_t)> visit = [&](int32_t g) -> int {
    int8_t& d = depth[static_cast<size_t>(g)];
    if (d == -2) Damaged(g);
    if (d >= 0) return d;
    // Reads components not loaded yet, so glyphs that no code reaches are checked as well when a
    // composite uses them.
    Obj glyph = ReadGlyphIndex(s, g);
    int result = 0;
    if (glyph && ObjectIsKindOf(glyph, kClass_CompGlyph)) {
      d = -2;
      for (int32_t i = 0, n = CompGlyphCount(glyph); i < n; ++i) {
        const int32_t sub = CompGlyphAt(glyph, i).glyphIndex;
        if (sub >= c->numGlyphs) Damaged(sub);
        // A glyph's depth is one more than that of its deepest component: a plain outline is 0, a
        // composite of plain outlines 1, and a composite holding that one 2.
        result = std::max(result, visit(sub) + 1);
        if (result > kMaxGlyphComponentDepth) Damaged(g);
      }
    }
    d = static_cast<int8_t>(result);
    return result;
  };
  for (int32_t g = 0; g < c->numGlyphs; ++g) {
    if (c->glyphs[static_cast<size_t>(g)]) visit(g);
  }
}

// Keeps the unread tables in two arrays of 32-bit words, one for the directory and one for the
// contents. If no table is unknown, neither entry is added to the font.
void StoreUnknownTables(const SfntDirectory& dir, Obj stream, Obj font) {
  uint32_t stored = 0;
  bool any = false;
  for (const SfntTableEntry& e : dir.entries) any = any || !IsKnownTable(e.tag);
  if (!any) return;
  Obj dirArray = ObjectRetain(Send<sel::New_t>(kClass_ULArray));
  Obj dataArray = ObjectRetain(Send<sel::New_t>(kClass_ULArray));
  try {
    for (const SfntTableEntry& e : dir.entries) {
      if (IsKnownTable(e.tag)) continue;
      const std::vector<uint8_t> bytes = ReadSfntTable(stream, dir, e.tag);
      // The fields follow the order of an sfnt directory entry: tag, checksum, offset, length. The
      // checksum is left at 0, the offset counts bytes within the data array, and the length is
      // the one without padding.
      const uint32_t record[4] = {e.tag, 0, stored, e.length};
      for (uint32_t w : record) ArrayAppend(dirArray, &w);
      for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t w = 0;
        // Packs bytes high end first and fills the last word with zeros: 01 02 03 04 05 becomes
        // 0x01020304 and 0x05000000.
        for (size_t k = 0; k < 4; ++k) w = w << 8 | (i + k < bytes.size() ? bytes[i + k] : 0);
        ArrayAppend(dataArray, &w);
      }
      // Rounds up to whole words to match what was appended, so 5 bytes move the next offset by 8.
      stored += static_cast<uint32_t>((bytes.size() + 3) & ~size_t{3});
    }
    TagDictPutObj(font, tag::TrueTypeTagTable, 0, dirArray);
    TagDictPutObj(font, tag::TrueTypeTables, 0, dataArray);
  } catch (...) {
    ObjectRelease(dirArray);
    ObjectRelease(dataArray);
    throw;
  }
  ObjectRelease(dirArray);
  ObjectRelease(dataArray);
}

// The glyphs of every code below maxChars become the font's characters.
void ReadGlyphs(const SfntDirectory& dir, Obj stream, TTReadContext* c, Obj font, int32_t maxChars) {
  const std::vector<uint8_t> glyf = ReadSfntTable(stream, dir, SfntTag("glyf"));
  ReadLocaAndMetrics(dir, stream, c, glyf.size());
  // Must follow ReadLocaAndMetrics and precede any glyph read, since ReadGlyphIndex relies on both
  // the ranges and the full-size cache.
  c->glyphs.assign(c->numGlyphs, nullptr);
  GlyphSource source;
  source.c = c;
  source.heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  std::vector<Obj> characters;
  // Shared by the normal and the failing way out; it captures by reference and so releases
  // whatever has been collected by then.
  auto release = [&] {
    for (Obj ch : characters) ObjectRelease(ch);
    ObjectRelease(source.heap);
  };
  try {
    auto n = static_cast<int32_t>(glyf.size());
    if (n > 0) StreamWrite(source.heap, &n, glyf.data());
    TrueTypeState& st = source.state;
    st.font = font;
    st.stream = source.heap;
    st.loca = c->loca;
    // The stream holds the table alone, so the offsets from 'loca' are stream positions as they
    // stand.
    st.glyfStart = 0;
    st.hmtx = c->hmtx;
    st.glyphCount = c->numGlyphs;
    st.readGlyph = &ReadGlyphCallback;
    st.charOfGlyph = &CharOfGlyphCallback;
    st.context = &source;
    Progress().ProgressSetText("Reading TrueType font...");
    Progress().ProgressSetMax(0, 4, true);
    int32_t walked = 0;
    for (const auto& [code, glyph] : c->codeToGlyph) {
      // Breaking rather than skipping relies on the map running in ascending order of codes.
      if (code >= maxChars) break;
      // A glyph number past the end is pulled back to the last glyph here; the second loop skips
      // such codes, so no character comes of it.
      ReadGlyphIndex(&source, std::min<int32_t>(glyph, c->numGlyphs - 1));
      if ((++walked & 255) == 0) Progress().ProgressCheckCancel();
    }
    Progress().ProgressSetValue(0, 2);
    // Stands between reading and conversion so that GlyphToChar only meets composites whose chains
    // are known to end.
    CheckComposites(&source);
    for (const auto& [code, glyph] : c->codeToGlyph) {
      if (code >= maxChars) break;
      // Glyph 0 is by the format's rules the shape for missing characters. Neither it nor glyph 1
      // becomes a character, and FMStreamRead leaves out the same two when it takes widths.
      if (glyph <= 1 || glyph >= c->numGlyphs) continue;
      Obj g = ReadGlyphIndex(&source, glyph);
      if ((++walked & 255) == 0) Progress().ProgressCheckCancel();
      // The state is shared by all conversions, so the code and glyph number must be set afresh
      // before each call.
      st.charNum = code;
      st.glyphIndex = glyph;
      Obj ch = Send<sel::GlyphToChar_t>(g, &st);
      if (!ch) continue;
      characters.push_back(ObjectRetain(ch));
      // The advance needs no scaling, because ReadOneFont sets the font's em to the file's
      // unitsPerEm.
      TagDictPutLong(ch, tag::width, 0, c->hmtx[static_cast<size_t>(glyph)].advance);
    }
    // All characters go in before the first path is tidied, since a path's components may name
    // characters with higher codes.
    FontAddCharsBulk(font, characters);
    for (Obj ch : characters) TidyReadPath(TagDictGet(ch, tag::path), font);
    Progress().ProgressSetValue(0, 4);
  } catch (...) {
    release();
    throw;
  }
  release();
}

// For tables a reading cannot do without. Optional ones go straight to ReadSfntTable, and their
// readers accept an empty result.
std::vector<uint8_t> RequireTable(Obj stream, const SfntDirectory& dir, uint32_t tag) {
  if (!dir.Find(tag)) Damaged(static_cast<int32_t>(tag));
  return ReadSfntTable(stream, dir, tag);
}

// Reads one font of the file (its directory at `at`) into a new font.
Obj ReadOneFont(Obj stream, int32_t at, Obj fileStream) {
  const SfntDirectory dir = ReadSfntDirectory(stream, at);
  if (!dir.Find(SfntTag("glyf"))) Damaged(2);
  WorkingEncodings working;
  TTReadContext c;
  const int32_t largest = ReadCharacterMap(dir, stream, &c);
  // The largest code is itself a character, so the count is one more: a largest code of 126 gives
  // 127.
  const int32_t maxChars = largest + 1;
  if (maxChars > kMaxCharNumber + 1) Damaged(largest);
  Obj font = NewDefaultFont(kClass_OutlineFont);
  try {
    TagDictPutLong(font, tag::maxChars, 0, maxChars);
    c.font = font;
    c.encoding = ObjectRetain(NewPSArrayCopy(TagDictGet(font, tag::Encoding)));
    // The encoding is registered before the names are read, so that code working by encoding id
    // finds this font's own array.
    EncodingRegister(kSampleEncodingId, c.encoding);
    ReadGlyphNames(dir, stream, &c, maxChars);
    TagDictPutObj(font, tag::Encoding, 0, c.encoding);
    // A second array, so that later changes to the slots of Encoding do not show in the original.
    TagDictPutObj(font, tag::OriginalEncoding, kTagPutAdopt, NewPSArrayCopy(c.encoding));

    c.head = ReadHead(RequireTable(stream, dir, SfntTag("head")));
    TagDictPutLong(font, tag::em, 0, c.head.unitsPerEm);
    c.hhea = ReadHhea(ReadSfntTable(stream, dir, SfntTag("hhea")));
    if (c.hhea.present) {
      TagDictPutLong(font, tag::ascent, 0, c.hhea.ascender);
      // The file gives the descender as a negative distance below the baseline, while the font
      // keeps it positive: -400 is stored as 400.
      TagDictPutLong(font, tag::descent, 0, -c.hhea.descender);
      TagDictPutLong(font, tag::leading, 0, c.hhea.lineGap);
    }
    {
      const std::vector<uint8_t> post = ReadSfntTable(stream, dir, SfntTag("post"));
      Bytes p(post);
      // Passes over the version and the italic angle, four bytes each, to reach the underline
      // position. The values are turned into 16.16 by the factor 65536.
      p.skip(8);
      TagDictPutMReal(font, tag::UnderlinePosition, 0, static_cast<Fixed>(p.s16()) * 65536);
      TagDictPutMReal(font, tag::UnderlineThickness, 0, static_cast<Fixed>(p.s16()) * 65536);
    }
    ReadProvenance(ReadSfntTable(stream, dir, SfntTag("cvt ")), font);
    std::string uniqueId, notice;
    ReadNames(ReadSfntTable(stream, dir, SfntTag("name")), font, &uniqueId, &notice);
    PutCopyright(font, 1, std::to_string(CurrentYear()));
    // A record is added only for a font that carries a notice. It names the font by its unique
    // identifier, or by the full name when there is none.
    if (!notice.empty()) {
      const ProvenanceTexts t = gProvenance();
      const char* fontName = TagDictGetCStr(font, tag::name);
      const std::string record = t.user + " %Name: " + t.name + " %Org: " + t.org +
                                 " %Font: " + (uniqueId.empty() ? std::string(fontName ? fontName : "") : uniqueId) +
                                 " %Notice: " + notice;
      FontAddNoticeTrail(font, nullptr, record.c_str());
    }
    // The embedding permissions are the 16-bit word at offset 8, so 10 bytes are enough and a
    // shorter table is passed over.
    if (const std::vector<uint8_t> os2 = ReadSfntTable(stream, dir, SfntTag("OS/2")); os2.size() >= 10) {
      TagDictPutLong(font, tag::Embedding, 0, Bytes(os2).u16At(8));
    }
    c.em = c.head.unitsPerEm;
    Obj kerning = TagDictGet(font, tag::kernPairs);
    if (!kerning || !ObjectIsKindOf(kerning, kClass_Kerning)) {
      TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
      kerning = TagDictGet(font, tag::kernPairs);
    }
    ReadKerning(ReadSfntTable(stream, dir, SfntTag("kern")), c, KernTarget{kerning, c.em, c.head.unitsPerEm, false});
    StoreUnknownTables(dir, stream, font);
    ReadGlyphs(dir, stream, &c, font, maxChars);
    // Done after ReadGlyphs, which was given the exact limit; a font with few codes still ends up
    // with at least 256 character slots.
    if (largest < 255) TagDictPutLong(font, tag::maxChars, 0, 256);
    c.chars = TagDictGet(font, tag::chars);
    MapFormat4(dir, stream, &c, false);
    // The routine works from a path name, so it runs only when the stream belongs to a file.
    if (fileStream && gLoadEPAR && ObjectIsKindOf(fileStream, kClass_MFileStream)) {
      if (Obj file = Send<sel::_MStreamGetFile_t>(fileStream)) gLoadEPAR(font, Send<sel::MFileGetPathname_t>(file));
    }
  } catch (...) {
    // Nothing half-read is kept.
    ObjectFree(font);
    throw;
  }
  return font;
}

// The members of a collection: their offsets, and their full names read
// from each member's 'name' table.
std::vector<uint32_t> CollectionOffsets(Obj stream) {
  Send<sel::MStreamSetPosition_t>(stream, 0);
  uint8_t head[12];
  MStreamReadExact(stream, 12, head);
  Bytes h(head, 12);
  h.u32();
  h.u32();
  const uint32_t count = h.u32();
  const int64_t end = Send<sel::MStreamGetEnd_t>(stream);
  // Checked before the buffer is sized, so a damaged count cannot ask for a huge allocation.
  // Dividing the remaining bytes by 4 avoids the overflow that multiplying the count could bring.
  // A count of 2 needs 20 bytes.
  if (count == 0 || static_cast<int64_t>(count) > (end - 12) / 4) Damaged(static_cast<int32_t>(count));
  std::vector<uint8_t> bytes(4 * static_cast<size_t>(count));
  MStreamReadExact(stream, static_cast<int32_t>(bytes.size()), bytes.data());
  Bytes b(bytes);
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < count; ++i) offsets.push_back(b.u32());
  return offsets;
}

std::string MemberName(Obj stream, uint32_t offset) {
  const SfntDirectory dir = ReadSfntDirectory(stream, static_cast<int32_t>(offset));
  // ReadNames writes into a font, so a throwaway one receives the texts and the caller's data
  // stays untouched.
  Obj scratch = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  std::string name;
  try {
    std::string unique, notice;
    ReadNames(ReadSfntTable(stream, dir, SfntTag("name")), scratch, &unique, &notice);
    // The name is copied before the scratch font is released; a member without one yields an empty
    // string and still keeps its place in the list.
    if (const char* n = TagDictGetCStr(scratch, tag::name)) name = n;
  } catch (...) {
    ObjectRelease(scratch);
    throw;
  }
  ObjectRelease(scratch);
  return name;
}

}  // namespace

// A character's path is tidied once the characters its components name are
// in the font.  The editor's full tidying (PathTidy) also re-aims automatic
// controls and lines up the controls of curve points; on reading that would
// move the file's control points (by several units in hundreds of DejaVu
// Sans glyphs), so the outline stays as the file draws it.
void TidyReadPath(Obj path, Obj font) {
  if (!path || !ObjectIsKindOf(path, kClass_GenericPath)) return;
  // Asked once for both cleanups; a path class without that method still gets its components
  // checked and its point types assigned.
  const bool cleans = ObjectRespondsTo(path, sel::PathCleanup);
  PathCheckComponents(path, font);
  if (cleans) Send<sel::PathCleanup_t>(path);
  PathAssignPointTypes(path);
  // Runs again because the point types have been assigned since the first cleanup.
  if (cleans) Send<sel::PathCleanup_t>(path);
}

void SetChooseFontDialog(ChooseFontRoutine routine) { Chooser() = std::move(routine); }
ChooseFontRoutine GetChooseFontDialog() { return Chooser(); }
namespace {
ChooseFontsRoutine& MembersChooser() {
  static ChooseFontsRoutine routine;
  return routine;
}
}  // namespace
void SetChooseFontsDialog(ChooseFontsRoutine routine) { MembersChooser() = std::move(routine); }
ChooseFontsRoutine GetChooseFontsDialog() { return MembersChooser(); }
// Null switches the step off.
void SetLoadEPARIntoFont(LoadEPARRoutine routine) { gLoadEPAR = routine; }
LoadEPARRoutine GetLoadEPARIntoFont() { return gLoadEPAR; }
// Null restores the default routine, which keeps the pointer callable.
void SetProvenanceTextsRoutine(ProvenanceTexts (*routine)()) { gProvenance = routine ? routine : &DefaultProvenance; }
void SetFormatsClock(int64_t (*seconds)()) { gClock = seconds; }
std::string FormatCurrentYear() { return std::to_string(CurrentYear()); }

namespace {
// The progress window of a reading, closed however the reading ends.
struct ProgressWindow {
  ProgressWindow() { Progress().ProgressBegin(146, 0); }
  ~ProgressWindow() { Progress().ProgressEnd(); }
};
}  // namespace

Obj TrueType::FontRead(Obj stream) {
  const ProgressWindow window;
  const int32_t end = Send<sel::MStreamGetEnd_t>(stream);
  // A 12-byte sfnt header and one 16-byte table record make 28, the least that could describe a
  // font.
  if (end - Send<sel::MStreamGetPosition_t>(stream) < 28) Damaged(end);
  const int32_t base = Send<sel::MStreamGetPosition_t>(stream);
  uint8_t tag[4];
  MStreamReadExact(stream, 4, tag);
  int32_t at = base;
  if (tag[0] == 't' && tag[1] == 't' && tag[2] == 'c' && tag[3] == 'f') {
    const std::vector<uint32_t> offsets = CollectionOffsets(stream);
    std::vector<std::string> names;
    // Each member's name is read even if nobody will be asked, so a damaged name table in one
    // member ends the reading of the whole collection. The order matches `offsets`, which lets the
    // chosen index serve for both.
    for (uint32_t o : offsets) names.push_back(MemberName(stream, o));
    int32_t chosen = 0;
    if (names.size() >= 2 && Chooser()) chosen = Chooser()(names);
    // A cancelled chooser ends the reading, silently.
    if (chosen < 0) RaiseFailure(kFailStop, 0x10000);
    // Checks the chooser's answer before it is used as an index.
    if (static_cast<size_t>(chosen) >= offsets.size()) Damaged(chosen);
    at = static_cast<int32_t>(offsets[static_cast<size_t>(chosen)]);
  }
  return ReadOneFont(stream, at, stream);
}

// Takes only metrics from the file into an existing font, as `flags` selects. Unlike FontRead it
// answers false for an unreadable file instead of raising. Values are written as they are read,
// and nothing here undoes them if a later table fails.
bool TrueType::FMStreamRead(Obj font, Obj stream, int32_t flags) {
  const int32_t end = Send<sel::MStreamGetEnd_t>(stream);
  if (end - Send<sel::MStreamGetPosition_t>(stream) < 28) return false;
  const CaughtFailure caught = CatchFailure([&] {
    const SfntDirectory dir = ReadSfntDirectory(stream, Send<sel::MStreamGetPosition_t>(stream));
    if (!dir.Find(SfntTag("glyf"))) Damaged(2);
    WorkingEncodings working;
    TTReadContext c;
    ReadCharacterMap(dir, stream, &c);
    c.font = font;
    c.em = TagDictGetLong(font, tag::em);
    // Every scaled value is multiplied by this em, so zero or less would flatten or mirror the
    // metrics.
    if (c.em <= 0) Damaged(c.em);
    c.head = ReadHead(RequireTable(stream, dir, SfntTag("head")));
    c.hhea = ReadHhea(ReadSfntTable(stream, dir, SfntTag("hhea")));
    const std::vector<uint8_t> post = ReadSfntTable(stream, dir, SfntTag("post"));
    // The fixed part of a 'post' table is 32 bytes; this is required even when the header values
    // are not asked for.
    if (post.size() < 32) Damaged(3);
    const int32_t upm = c.head.unitsPerEm;
    if (flags & kMetricsHeader) {
      TagDictPutLong(font, tag::UserEm, 0, upm);
      if (c.hhea.present) {
        TagDictPutMReal(font, tag::ascent, 0, ScaleUnits(c.hhea.ascender, c.em, upm));
        TagDictPutMReal(font, tag::descent, 0, ScaleUnits(-c.hhea.descender, c.em, upm));
        TagDictPutMReal(font, tag::leading, 0, ScaleUnits(c.hhea.lineGap, c.em, upm));
      }
      Bytes p(post);
      p.skip(8);
      TagDictPutMReal(font, tag::UnderlinePosition, 0, ScaleUnits(p.s16(), c.em, upm));
      TagDictPutMReal(font, tag::UnderlineThickness, 0, ScaleUnits(p.s16(), c.em, upm));
      if (const std::vector<uint8_t> os2 = ReadSfntTable(stream, dir, SfntTag("OS/2")); os2.size() >= 10) {
        TagDictPutLong(font, tag::Embedding, 0, Bytes(os2).u16At(8));
      }
    }
    PutCopyright(font, 1, std::to_string(CurrentYear()));
    c.encoding = ObjectRetain(EncodingCopy(EncIdWindows()));
    // The copy may be of another encoding class, while the steps below need an array whose slots
    // can be set. The first copy is released once its contents have been taken over.
    if (!ObjectIsKindOf(c.encoding, kClass_PSArray)) {
      Obj copy = ObjectRetain(NewPSArrayCopy(c.encoding));
      ObjectRelease(c.encoding);
      c.encoding = copy;
    }
    EncodingRegister(kSampleEncodingId, c.encoding);
    int32_t maxChars = 0;
    for (const auto& entry : c.codeToGlyph) maxChars = std::max(maxChars, entry.first + 1);
    ReadGlyphNames(dir, stream, &c, maxChars);
    Obj own = TagDictGet(font, tag::Encoding);
    // Codes need translating only if the receiving font has an encoding of its own; otherwise the
    // imported codes are used directly.
    const bool mapCodes = own && own != c.encoding;
    if (mapCodes) {
      EncodingRegister(kFontEncodingId, own);
      MapFormat4(dir, stream, &c, false);  // the Unicode values, for mapping
    }
    if (flags & kMetricsKerning) {
      Obj kerning = TagDictGet(font, tag::kernPairs);
      if (!kerning || !ObjectIsKindOf(kerning, kClass_Kerning)) {
        TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
        kerning = TagDictGet(font, tag::kernPairs);
      }
      ReadKerning(ReadSfntTable(stream, dir, SfntTag("kern")), c, KernTarget{kerning, c.em, upm, mapCodes});
    }
    const std::vector<uint8_t> glyf = ReadSfntTable(stream, dir, SfntTag("glyf"));
    // Runs whatever the flags, so a damaged 'loca' makes even a kerning-only import fail.
    ReadLocaAndMetrics(dir, stream, &c, glyf.size());
    if (flags & kMetricsWidths) {
      const int32_t fontMax = TagDictGetLong(font, tag::maxChars);
      // Every mapped code, the largest included.
      for (const auto& [code, glyph] : c.codeToGlyph) {
        if (glyph <= 1 || glyph >= c.numGlyphs) continue;
        const int32_t target = mapCodes ? MapImportCode(c, code) : code;
        // Covers both a code with no counterpart (negative) and one beyond the receiving font's
        // characters.
        if (target < 0 || target >= fontMax) continue;
        Obj ch = FontGetChar(font, target, nullptr, 1);
        if (!ch) continue;
        // An advance of 1024 in a 2048-unit file becomes 500.0 in a font with an em of 1000.
        const Fixed w = ScaleUnits(c.hmtx[static_cast<size_t>(glyph)].advance, c.em, upm);
        TagDictPutMReal(ch, tag::width, 0, w);
        // Posted after the width is stored, so whoever listens for the change reads the new value.
        GetModelServices().PostFact(Send<sel::FindMName_t>(kClass_MName, "DictChanged"), ch);
      }
    }
  });
  if (caught.failed) {
    // The cancel and memory exhaustion pass; anything else means the file
    // was not a readable TrueType font.
    if ((caught.code == kFailStop && caught.value == 0x10000) || caught.code == kFailNoMemory) {
      RaiseFailure(caught.code, caught.value);
    }
    return false;
  }
  return true;
}

}  // namespace kip
