// The glyph set of a CFF font: charset, encoding, one GLYPH per charstring
// (an empty slot for an empty charstring, so glyph indices stay CFF
// indices), endchar accents resolved to glyph indices, and the hinting
// values normalised into zones, stem snaps and TrueType stems.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "font_finish.h"
#include "cff_tables.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/numeric.h"
#include "kip/engine/postscript/cff_reader.h"

namespace eng {

namespace {

// The bytes are big-endian and the result is 32 bits wide, so a caller can add two such values and
// still test the sum against 0xFFFF without wrapping.
uint32_t Get16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

}  // namespace

// Fills sids_ with one SID per glyph, or one CID in a CID-keyed font. Glyph 0 has no entry in the
// table and keeps 0. ReadEncoding and ReadGlyphs both index sids_, so this runs before them.
int CFF_READER::ReadCharset() {
  sids_.assign(glyphCount_, 0);
  coverage_ = glyphCount_;
  if (charsetOffset_ < 0) return kCffBadTable;
  // Offsets 0, 1 and 2 select a predefined charset and are not positions in the table.
  if (charsetOffset_ <= 2) {
    const uint16_t* table = charsetOffset_ == 0 ? cff::kIsoAdobeCharset
                            : charsetOffset_ == 1 ? cff::kExpertCharset
                                                  : cff::kExpertSubsetCharset;
    const uint32_t size = charsetOffset_ == 0 ? 229 : charsetOffset_ == 1 ? 166 : 87;
    // A font may have more glyphs than the predefined charset: with 300 glyphs and offset 0,
    // coverage_ is 229 and glyphs 229 to 299 keep SID 0. ReadGlyphs uses coverage_ to tell those
    // from glyphs that really have a CID.
    coverage_ = std::min(glyphCount_, size);
    std::copy(table, table + coverage_, sids_.begin());
    return 0;
  }
  if (charsetOffset_ >= tableLength_) return kCffBadTable;
  uint32_t at = static_cast<uint32_t>(charsetOffset_);
  const int format = table_[at++];
  if (glyphCount_ == 0) return 0;
  if (format == 0) {
    // Glyph 0 is not stored, hence one entry fewer than there are glyphs. The subtraction cannot
    // wrap, because a count of zero has returned above.
    if ((tableLength_ - at) / 2 < glyphCount_ - 1) return kCffBadTable;
    for (uint32_t g = 1; g < glyphCount_; ++g) sids_[g] = static_cast<uint16_t>(Get16(table_ + at + 2 * (g - 1)));
  } else if (format == 1 || format == 2) {
    const uint32_t rangeSize = format == 1 ? 3 : 4;
    uint32_t g = 1;
    while (g < glyphCount_) {
      if (tableLength_ - at < rangeSize) return kCffBadTable;
      const uint32_t first = Get16(table_ + at);
      const uint32_t left = format == 1 ? table_[at + 2] : Get16(table_ + at + 2);
      at += rangeSize;
      // A range reaching past the last glyph, or past SID/CID 65,535, is refused.
      if (left >= glyphCount_ - g || first + left > 0xFFFF) return kCffBadTable;
      for (uint32_t k = 0; k <= left; ++k) sids_[g++] = static_cast<uint16_t>(first + k);
    }
  }
  return 0;
}

int CFF_READER::ReadEncoding() {
  FONT& f = *font_;
  if (cidKeyed_) return 0;  // a CID-keyed font has no encoding
  if (encodingOffset_ < 0) return kCffBadTable;
  if (encodingOffset_ <= 1) {
    f.SetEncodingId(1);
    return 0;
  }
  // The format byte and the count byte are both read below, so the offset may not fall on the
  // table's last byte.
  if (encodingOffset_ >= tableLength_ - 1) return kCffBadTable;
  uint32_t at = static_cast<uint32_t>(encodingOffset_);
  const int format = table_[at];
  const uint32_t count = table_[at + 1];
  at += 2;
  std::memset(codes_, 0, sizeof codes_);
  int listed = 0;
  // The low seven bits give the layout and the top bit says that supplements follow: 0x81 means
  // ranges, then supplements.
  if ((format & 0x7F) == 0) {
    if (tableLength_ - at < count) return kCffBadTable;
    for (uint32_t i = 0; i < count; ++i) codes_[listed++] = table_[at + i];
    at += count;
  } else if ((format & 0x7F) == 1) {
    if ((tableLength_ - at) / 2 < count) return kCffBadTable;
    for (uint32_t i = 0; i < count; ++i) {
      const int first = table_[at + 2 * i];
      const int left = table_[at + 2 * i + 1];
      // Codes wrap within a byte, so first 250 with left 10 gives 250 to 255 and then 0 to 4. Many
      // ranges could list far more than 256 codes; the cap stops the writes into codes_ there.
      for (int k = 0; k <= left && listed < 256; ++k) codes_[listed++] = static_cast<uint8_t>((first + k) & 0xFF);
    }
    at += 2 * count;
  } else {
    return kCffBadTable;
  }
  if (!f.encoding) f.encoding = std::make_unique<ENCODING>();
  ENCODING& encoding = *f.encoding;
  encoding.Clear();
  // The list starts at glyph 1, since .notdef has no code: codes_[0] belongs to glyph 1. Codes
  // listed for glyphs the font does not have are ignored.
  for (int i = 0; i < listed; ++i) {
    const uint32_t g = static_cast<uint32_t>(i) + 1;
    if (g >= glyphCount_) break;
    const char* name = StringForSid(sids_[g]);
    if (name != nullptr) encoding.SetName(codes_[i], name);
  }
  // A supplement gives a further code to a glyph by its SID, in three bytes: the code, then a
  // 16-bit SID. Here at must already stand past the main list, which is why both layouts advance
  // it.
  if (format & 0x80) {
    if (at >= tableLength_) return kCffBadTable;
    const uint32_t supplements = table_[at++];
    if ((tableLength_ - at) / 3 < supplements) return kCffBadTable;
    for (uint32_t i = 0; i < supplements; ++i) {
      const int code = table_[at + 3 * i];
      const int sid = static_cast<int>(Get16(table_ + at + 3 * i + 1));
      const char* name = sid != 0 ? StringForSid(sid) : nullptr;
      if (name != nullptr) encoding.SetName(code, name);
    }
  }
  encoding.FillDefaultNames();
  f.encodingId = 0;
  return 0;
}

// Appends exactly one slot per charstring, in order. The first charstring that fails ends the loop
// with its index in failedGlyph_; glyphs appended before a failure or a cancel stay in the font.
int CFF_READER::ReadGlyphs() {
  FONT& f = *font_;
  f.glyphs.SetStep(static_cast<int>(std::max<uint32_t>(glyphCount_, 16)));
  std::unordered_set<std::string> taken;
  bool trackNames = !cidKeyed_;
  // One flag per possible CID finds a repeat without building or hashing names, so the name set
  // stays empty for a CID-keyed font until a CID repeats.
  std::vector<uint8_t> cidSeen(cidKeyed_ ? 65536 : 0, 0);
  if (trackNames) taken.reserve(glyphCount_);
  char name[32];
  for (uint32_t g = 0; g < glyphCount_; ++g) {
    const uint32_t length = charStrings_.Length(static_cast<int>(g));
    if (length == 0) {
      f.AppendGlyph(nullptr);  // an empty slot keeps the indices
    } else {
      auto glyph = std::make_unique<GLYPH>(masters_);
      std::string glyphName;
      if (cidKeyed_) {
        if (g == 0) {
          glyphName = ".notdef";
        } else if (g < coverage_) {
          std::snprintf(name, sizeof name, "cid%d", sids_[g]);
          glyphName = name;
        } else {
          // Glyphs past a predefined charset hold 0 in sids_ and would all become "cid0"; the
          // glyph index keeps their names apart.
          std::snprintf(name, sizeof name, "__%u", g);
          glyphName = name;
        }
      } else {
        const char* s = StringForSid(sids_[g]);
        glyphName = s != nullptr ? s : f.UniqueDefaultName(static_cast<int>(g), 0);
      }
      // A charset naming two glyphs alike: the later one is made unique.
      // CID-keyed names differ unless a CID repeats; the set of names is
      // built only then.
      bool duplicate = false;
      if (!trackNames && cidKeyed_ && g > 0 && g < coverage_) {
        if (cidSeen[sids_[g]]) {
          // The first repeated CID switches to tracking by name. The names given so far must be
          // collected now, otherwise the insert below would not see the clash. Once the switch is
          // made, this block is not entered again.
          trackNames = true;
          for (uint32_t k = 0; k < g; ++k) {
            const GLYPH* earlier = f.GetGlyph(static_cast<int>(k));
            if (earlier != nullptr && earlier->GetName() != nullptr) taken.insert(earlier->GetName());
          }
        }
        cidSeen[sids_[g]] = 1;
      }
      if (trackNames) duplicate = !taken.insert(glyphName).second;
      if (duplicate) {
        const std::string original = glyphName;
        glyphName = FONT::MakeUniqueNameWith(original.c_str(), [&](const std::string& n) { return taken.count(n) != 0; });
        // The new name is recorded too, so that a later duplicate cannot be given the same one.
        taken.insert(glyphName);
        Note("glyph " + std::to_string(g) + " named " + original + " again: renamed " + glyphName);
      }
      glyph->SetName(glyphName.c_str(), 0);
      fd_ = g < fdSelect_.size() ? fdSelect_[g] : 0;
      const int r = RunGlyphCharstring(glyph.get(), charStrings_.Item(static_cast<int>(g)), length);
      if (r < 0) {
        failedGlyph_ = static_cast<int>(g);
        return r;
      }
      // The charstring declared no stems, so the hints object is dropped. The pointer is cleared
      // because it is a raw owning pointer.
      if (hstems_ + vstems_ == 0) {
        delete glyph->hints;
        glyph->hints = nullptr;
      }
      glyph->RecalcNodeFlags(nullptr);
      glyph->UpdateHintStatus();
      glyph->SetStep(static_cast<uint32_t>(32 * masters_ + 8));
      // Ownership passes to the font here. Until then the unique_ptr holds the glyph, so the early
      // return for a failed charstring frees it.
      f.AppendGlyph(glyph.release());
    }
    // Progress is reported at glyphs 0, 20, 40 and so on, and a nonzero answer cancels the read.
    if (g % 20 == 0 && progress_ && progress_(1, static_cast<intptr_t>(g)) != 0) return kCffCancelled;
  }
  return 0;
}

// Turns the StandardEncoding codes left by endchar accents into glyph indices. It needs the whole
// glyph list, as an accent may come after the glyph using it. It must run once only: afterwards
// c.glyph holds an index, which a second run would take for a code.
void CFF_READER::ResolveComponents() {
  FONT& f = *font_;
  const int count = f.GlyphCount();
  for (int g = 0; g < count; ++g) {
    GLYPH* glyph = f.GetGlyph(g);
    if (glyph == nullptr || glyph->components == nullptr) continue;
    COMPONENTLIST& list = *glyph->components;
    // Walks backwards so that deleting a component does not shift those still to be visited.
    for (int i = list.Count() - 1; i >= 0; --i) {
      COMPONENT& c = *list.At(i);
      const int code = c.glyph;
      const char* name = code >= 0 && code < 256 ? StandardEncodingName(code) : nullptr;
      int index = -1;
      if (name == nullptr || *name == 0 || !f.FindGlyphByName(name, &index, 1)) {
        list.Delete(i, 1);
      } else {
        c.glyph = index;
      }
    }
    if (list.Count() == 0) {
      delete glyph->components;
      glyph->components = nullptr;
    }
  }
}

// Sorting comes first because the merge below compares a pair only with the last one retained.
void CFF_READER::NormaliseHints() {
  FONT& f = *font_;
  FONTINFO& info = f.info;
  const int masters = masters_;
  SortZoneLists(f, masters);
  // Pairs equal to the retained pair are dropped, a pair starting at its
  // top extends it, any other pair is retained.
  auto merge = [&](int32_t* count, int32_t* (*list)(MASTERINFO&)) {
    // The count is shared by the masters, so a pair is dropped or joined only if the test holds in
    // every master. With one master, -15 0 0 20 becomes the single pair -15 20 and the count goes
    // from 4 to 2.
    if (*count <= 2) return;
    int kept = 1;  // pairs retained
    for (int p = 1; p < *count / 2; ++p) {
      bool same = true, joins = true;
      for (int m = 0; m < masters; ++m) {
        const int32_t* v = list(f.masters.Get(m));
        const int32_t* last = v + 2 * (kept - 1);
        same = same && v[2 * p] == last[0] && v[2 * p + 1] == last[1];
        joins = joins && v[2 * p] == last[1];
      }
      for (int m = 0; m < masters; ++m) {
        int32_t* v = list(f.masters.Get(m));
        if (same) continue;
        if (joins) {
          v[2 * kept - 1] = v[2 * p + 1];
        } else {
          v[2 * kept] = v[2 * p];
          v[2 * kept + 1] = v[2 * p + 1];
        }
      }
      if (!same && !joins) ++kept;
    }
    *count = 2 * kept;
  };
  merge(&info.blueValueCount, [](MASTERINFO& m) { return m.blueValues; });
  merge(&info.otherBlueCount, [](MASTERINFO& m) { return m.otherBlues; });

  int em = unitsPerEm_;
  // Without a known em size, the vertical scale of the font matrix gives it: 0.0004883 yields
  // 2047.92, which rounds to 2048. A scale that is zero or negative cannot be inverted and gives
  // 1000.
  if (em <= 0) {
    const double d = f.masters.Get(0).fontMatrix[3];
    em = d > 0 ? static_cast<int>(RoundHalfDown(1.0 / d)) : 1000;
  }
  if (em < 16 || em > 16384) em = 1000;

  StemSnapOptions options;
  options.dropRepeats = true;
  options.standardSeen = stdHWSeen_;
  FinishStemSnaps(f, masters, em, options);
  // The same options serve the vertical stems; standardSeen has to be replaced as well, since
  // StdVW may be absent where StdHW was present.
  options.horizontal = false;
  options.standardSeen = stdVWSeen_;
  FinishStemSnaps(f, masters, em, options);
}

// The order matters: names need the charset, accents need the finished glyph list, and the
// alignment zones are built from the blue values that NormaliseHints has merged.
int CFF_READER::ReadGlyphSet() {
  if (progress_) {
    int32_t range[2] = {0, static_cast<int32_t>(glyphCount_)};
    // The range is a local array passed by address, so the callback may read it only during the
    // call. Its answer is not used here.
    progress_(2, reinterpret_cast<intptr_t>(range));
  }
  int r = ReadCharset();
  if (r == 0) r = ReadEncoding();
  if (r == 0) r = ReadGlyphs();
  if (r != 0) return r;
  ResolveComponents();
  NormaliseHints();
  font_->BuildAlignmentZones();
  return 0;
}

}  // namespace eng
