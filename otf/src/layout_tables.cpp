// 'GSUB' and 'GPOS': reading with bounds, building, laying out.
#include "kip/otf/layout_tables.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <unordered_set>

namespace otf {

namespace {

// Reads, edits and writes the two layout tables, which share LayoutTable. Read keeps the raw bytes
// and decodes scripts, features and lookups, with subtable contents for one type: pairs in GPOS,
// ligatures in GSUB. Until an editing method sets built_, Serialise returns the raw bytes;
// afterwards it lays the table out anew, and lookups that were read go out as extension records
// pointing into a copy of those bytes. Links are plain indices: a language system lists features,
// a feature lists lookups. The kerning and ligature queries start from a feature tag and walk the
// decoded lookups.
constexpr uint16_t kPairType = 2, kLigatureType = 4;
constexpr uint16_t kGposExtension = 9, kGsubExtension = 7;
// Bytes a format-1 pair subtable may take before a new one begins (its
// offsets are 16-bit).
constexpr size_t kSubtableLimit = 0xFFF0;

// Bounded big-endian reads over the table; a read past the end sets bad.
struct In {
  const uint8_t* p;
  size_t n;
  bool bad = false;
  uint16_t U16(size_t at) {
    // Written as n - at < 2 rather than at + 2 > n, so that a huge offset cannot wrap. The zero
    // returned lets callers go on and test bad once after a group of reads.
    if (at > n || n - at < 2) {
      bad = true;
      return 0;
    }
    return static_cast<uint16_t>((p[at] << 8) | p[at + 1]);
  }
  uint32_t U32(size_t at) { return (uint32_t{U16(at)} << 16) | U16(at + 2); }
  // Also false when an earlier read was bad, so one call covers the reads before it, such as that
  // of the count behind bytes.
  bool Fits(size_t at, size_t bytes) {
    if (at > n || n - at < bytes) bad = true;
    return !bad;
  }
};

// The length of a feature's parameter block at `at`, by the feature's tag:
// 'size' five numbers, 'ssXX' a version and a name, 'cvXX' seven numbers
// and its characters; 0 for a tag without parameters or a cut block.
size_t FeatureParamsLength(In& in, uint32_t tag, size_t at) {
  const auto c = [tag](int i) { return static_cast<char>((tag >> (24 - 8 * i)) & 0xFF); };
  if (tag == (uint32_t{'s'} << 24 | uint32_t{'i'} << 16 | uint32_t{'z'} << 8 | 'e')) return 10;
  const bool numbered = c(2) >= '0' && c(2) <= '9' && c(3) >= '0' && c(3) <= '9';
  if (c(0) == 's' && c(1) == 's' && numbered) return 4;
  if (c(0) == 'c' && c(1) == 'v' && numbered) {
    const uint16_t characters = in.U16(at + 12);
    return in.bad ? 0 : 14 + size_t{characters} * 3;
  }
  return 0;
}

// Each set bit of a value format stands for one 16-bit field in the record: 0x0005 has two, so 4
// bytes.
int Bits(uint16_t format) {
  int n = 0;
  for (int b = 0; b < 8; ++b) n += (format >> b) & 1;
  return n;
}

// Moves at past the fields present, so two calls in a row read the two values of a pair. Format
// 0x0005 takes xPlacement, then xAdvance. Bits 4 to 7 are device offsets, kept as raw numbers and
// not followed.
ValueRecord ReadValue(In& in, size_t& at, uint16_t format) {
  ValueRecord v;
  int16_t* fields[4] = {&v.xPlacement, &v.yPlacement, &v.xAdvance, &v.yAdvance};
  for (int b = 0; b < 8; ++b) {
    if ((format & (1u << b)) == 0) continue;
    const uint16_t value = in.U16(at);
    at += 2;
    if (b < 4) {
      *fields[b] = static_cast<int16_t>(value);
    } else {
      v.devices[b - 4] = value;
    }
  }
  return v;
}

// Appends glyphs in coverage index order, with ranges spelled out: 10 to 12 adds three entries.
// The position in this list is what ties a first glyph to its pair set or ligature set.
bool ReadCoverage(In& in, size_t at, uint32_t glyphCount, Coverage& c) {
  const uint16_t format = in.U16(at);
  if (format == 1) {
    const uint16_t count = in.U16(at + 2);
    if (!in.Fits(at + 4, size_t{count} * 2)) return false;
    for (uint16_t i = 0; i < count; ++i) c.glyphs.push_back(in.U16(at + 4 + 2 * size_t{i}));
  } else if (format == 2) {
    const uint16_t count = in.U16(at + 2);
    if (!in.Fits(at + 4, size_t{count} * 6)) return false;
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t start = in.U16(at + 4 + 6 * size_t{i}), end = in.U16(at + 6 + 6 * size_t{i});
      // Overlapping ranges could make the list far longer than the number of glyph ids, so it is
      // capped at 65536.
      if (end < start || c.glyphs.size() + (end - start + 1u) > 65536) return false;
      for (uint32_t g = start; g <= end; ++g) c.glyphs.push_back(static_cast<uint16_t>(g));
    }
  } else {
    return false;  // unknown coverage format
  }
  // Glyphs past the font keep their index but are never matched.
  for (uint16_t& g : c.glyphs) {
    // In a 500-glyph font a coverage of 3, 900, 5 becomes 3, 0xFFFF, 5. Removing the 900 would
    // shift 5 from index 2 to 1 and tie it to the wrong set.
    if (g >= glyphCount) g = 0xFFFF;
  }
  return !in.bad;
}

// Both formats end up as {first, last, class} ranges; format 1 gives a range of one glyph for each
// non-zero class. Glyphs at or past glyphCount are left out.
bool ReadClassDef(In& in, size_t at, uint32_t glyphCount, ClassDef& c) {
  const uint16_t format = in.U16(at);
  if (format == 1) {
    const uint16_t start = in.U16(at + 2), count = in.U16(at + 4);
    if (!in.Fits(at + 6, size_t{count} * 2)) return false;
    for (uint32_t i = 0; i < count && start + i < glyphCount; ++i) {
      const uint16_t cls = in.U16(at + 6 + 2 * size_t{i});
      if (cls != 0) c.ranges.push_back({static_cast<uint16_t>(start + i), static_cast<uint16_t>(start + i), cls});
    }
  } else if (format == 2) {
    const uint16_t count = in.U16(at + 2);
    if (!in.Fits(at + 4, size_t{count} * 6)) return false;
    for (uint16_t i = 0; i < count; ++i) {
      const size_t r = at + 4 + 6 * size_t{i};
      uint16_t start = in.U16(r), end = in.U16(r + 2);
      const uint16_t cls = in.U16(r + 4);
      if (end < start) return false;
      // Class 0 is every glyph not listed: a range saying so adds nothing.
      if (cls == 0 || start >= glyphCount) continue;  // clamped to the font's glyphs
      // In a 100-glyph font a range of 90 to 120 ends at 99. The test above has made sure that
      // start is below glyphCount, so the range cannot turn empty.
      if (end >= glyphCount) end = static_cast<uint16_t>(glyphCount - 1);
      c.ranges.push_back({start, end, cls});
    }
  } else {
    return false;
  }
  return !in.bad;
}

// Little writer with offsets patched in place; an offset past 0xFFFF
// marks the layout as failed.
struct Out {
  std::vector<uint8_t> b;
  bool bad = false;
  size_t Pos() const { return b.size(); }
  void U16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  // The bytes are stored even when the value is too large, so bad has to be tested before the
  // output is used, as Serialise does at its end.
  void Patch16(size_t at, size_t value) {
    if (value > 0xFFFF) bad = true;
    b[at] = static_cast<uint8_t>(value >> 8);
    b[at + 1] = static_cast<uint8_t>(value);
  }
  // The halves are masked, so the 0xFFFF limit of Patch16 does not apply to 32-bit offsets.
  void Patch32(size_t at, size_t value) {
    Patch16(at, (value >> 16) & 0xFFFF);
    Patch16(at + 2, value & 0xFFFF);
  }
};

void WriteCoverage(Out& o, const Coverage& c) {
  o.U16(1);
  o.U16(static_cast<uint32_t>(c.glyphs.size()));
  for (uint16_t g : c.glyphs) o.U16(g);
}

void WriteLangSys(Out& o, const LangSys& l) {
  o.U16(0);
  o.U16(l.required);
  o.U16(static_cast<uint32_t>(l.features.size()));
  for (uint16_t f : l.features) o.U16(f);
}

// Offsets count from the subtable's start, so its bytes are the same wherever it is placed, which
// lets Serialise write it into a probe to learn its size. Offset fields go out as zeros and are
// patched when their target begins. The pair sets must run parallel to the coverage glyphs.
void WritePairSubtable(Out& o, const PairPosSubtable& s) {
  const size_t start = o.Pos();
  o.U16(1);
  const size_t coverageAt = o.Pos();
  o.U16(0);
  o.U16(s.valueFormat1);
  o.U16(s.valueFormat2);
  o.U16(static_cast<uint32_t>(s.pairSets.size()));
  const size_t setsAt = o.Pos();
  for (size_t i = 0; i < s.pairSets.size(); ++i) o.U16(0);
  o.Patch16(coverageAt, o.Pos() - start);
  WriteCoverage(o, s.coverage);
  for (size_t i = 0; i < s.pairSets.size(); ++i) {
    o.Patch16(setsAt + 2 * i, o.Pos() - start);
    o.U16(static_cast<uint32_t>(s.pairSets[i].size()));
    for (const PairValue& p : s.pairSets[i]) {
      o.U16(p.second);
      o.U16(static_cast<uint16_t>(p.value1.xAdvance));  // value formats 0x0004 and 0
    }
  }
}

// Two bases are in play: set offsets count from the subtable, ligature offsets from their own set.
void WriteLigatureSubtable(Out& o, const LigatureSubtable& s) {
  const size_t start = o.Pos();
  o.U16(1);
  const size_t coverageAt = o.Pos();
  o.U16(0);
  o.U16(static_cast<uint32_t>(s.sets.size()));
  const size_t setsAt = o.Pos();
  for (size_t i = 0; i < s.sets.size(); ++i) o.U16(0);
  o.Patch16(coverageAt, o.Pos() - start);
  WriteCoverage(o, s.coverage);
  for (size_t i = 0; i < s.sets.size(); ++i) {
    const size_t setStart = o.Pos();
    o.Patch16(setsAt + 2 * i, setStart - start);
    o.U16(static_cast<uint32_t>(s.sets[i].size()));
    const size_t ligsAt = o.Pos();
    for (size_t k = 0; k < s.sets[i].size(); ++k) o.U16(0);
    for (size_t k = 0; k < s.sets[i].size(); ++k) {
      o.Patch16(ligsAt + 2 * k, o.Pos() - setStart);
      const Ligature& l = s.sets[i][k];
      o.U16(l.glyph);
      // The stored list lacks the first glyph, which the coverage holds, but the count includes
      // it: f, f, i is stored as two components and written as 3.
      o.U16(static_cast<uint32_t>(l.components.size() + 1));
      for (uint16_t g : l.components) o.U16(g);
    }
  }
}

}  // namespace

// The first range that holds the glyph decides, and a glyph in no range has class 0.
uint16_t ClassDef::ClassOf(uint16_t glyph) const {
  for (const auto& r : ranges) {
    if (glyph >= r[0] && glyph <= r[1]) return r[2];
  }
  return 0;
}

// For a definition that was read, class 0 comes back empty, since ReadClassDef drops its ranges.
// The glyphs of class 0 cannot be listed this way.
std::vector<uint16_t> ClassDef::ListGlyphs(uint16_t cls) const {
  std::vector<uint16_t> out;
  for (const auto& r : ranges) {
    if (r[2] != cls) continue;
    for (uint32_t g = r[0]; g <= r[1]; ++g) out.push_back(static_cast<uint16_t>(g));
  }
  return out;
}

// Gives the length of the list that ListGlyphs would return, so a glyph in two ranges of the same
// class counts twice.
uint32_t ClassDef::GlyphsInClass(uint16_t cls) const {
  uint32_t n = 0;
  for (const auto& r : ranges) {
    if (r[2] == cls && r[1] >= r[0]) n += uint32_t{r[1]} - r[0] + 1;
  }
  return n;
}

// A linear search, because a coverage that was read may be out of order and a binary search could
// miss glyphs. The index returned is the coverage index.
int Coverage::FindGlyph(uint16_t glyph) const {
  const auto it = std::find(glyphs.begin(), glyphs.end(), glyph);
  return it == glyphs.end() ? -1 : static_cast<int>(it - glyphs.begin());
}

// A new glyph shifts the indices after it, so the caller must insert an entry at the returned
// index in the vector that runs beside the coverage. For a known glyph nothing moves.
int Coverage::AddGlyph(uint16_t glyph) {
  if (const int found = FindGlyph(glyph); found >= 0) return found;
  // Ascending place: the first glyph above it (a coverage read out of
  // order keeps its order; the new glyph goes before the first larger one).
  const auto it = std::find_if(glyphs.begin(), glyphs.end(), [&](uint16_t g) { return g > glyph; });
  const int index = static_cast<int>(it - glyphs.begin());
  glyphs.insert(it, glyph);
  return index;
}

bool LigatureSubtable::AddLigature(uint16_t ligatureGlyph, const std::vector<uint16_t>& components) {
  if (components.size() < 2 || components.size() > 0xFFFF) return false;
  // Asked before AddGlyph, after which the glyph is found in any case. Without the answer a new
  // glyph would get no set, and the sets behind it would belong to the wrong glyphs.
  const bool known = coverage.FindGlyph(components[0]) >= 0;
  const int index = coverage.AddGlyph(components[0]);
  if (!known) sets.insert(sets.begin() + index, std::vector<Ligature>{});
  std::vector<Ligature>& set = sets[static_cast<size_t>(index)];
  Ligature l;
  l.glyph = ligatureGlyph;
  l.components.assign(components.begin() + 1, components.end());
  // The same components again are not an error, but the ligature glyph added first stays.
  if (std::any_of(set.begin(), set.end(), [&](const Ligature& x) { return x.components == l.components; })) return true;
  // Longer component lists first, so that they match before their prefixes.
  const auto at = std::find_if(set.begin(), set.end(),
                               [&](const Ligature& x) { return x.components.size() < l.components.size(); });
  // With lists of 3, 2 and 2 held, a new one of 3 goes to index 1 and a new one of 2 to the end,
  // so equal lengths keep the order in which they were added.
  set.insert(at, std::move(l));
  return true;
}

bool LigatureSubtable::AddLigatures(const std::vector<uint16_t>& ligatureGlyphs,
                                    const std::vector<std::vector<uint16_t>>& componentLists) {
  if (ligatureGlyphs.empty() || ligatureGlyphs.size() != componentLists.size()) return false;
  // All lists are checked before the first is added, so a bad one leaves the subtable unchanged.
  for (const std::vector<uint16_t>& c : componentLists) {
    if (c.size() < 2 || c.size() > 0xFFFF) return false;
  }
  for (size_t i = 0; i < ligatureGlyphs.size(); ++i) AddLigature(ligatureGlyphs[i], componentLists[i]);
  return true;
}

int16_t PairPosSubtable::KernValue(const ValueRecord& v1, const ValueRecord& v2) const {
  int32_t v = 0;
  if (valueFormat1 & 0x0004) v += v1.xAdvance;
  if (valueFormat2 & 0x0004) v -= v2.xAdvance;
  return static_cast<int16_t>(v);
}

LayoutTable::LayoutTable(uint32_t tag)
    : FontTable(tag), modelledType_(tag == TagOf("GPOS") ? kPairType : kLigatureType) {}

// glyphCount_ must be set before this, since it bounds the glyphs in coverages and class
// definitions. Damage in the header, the three lists or a lookup's header fails the table and
// empties the decoded lists, while a modelled subtable that does not decode costs that subtable
// and a warning.
bool LayoutTable::Read(IOStream& stream) {
  scripts_.clear(), features_.clear(), lookups_.clear(), warnings_.clear();
  readBytes_.clear();
  built_ = false;
  if (!FontTable::Read(stream) || !ReadBody(stream, &readBytes_)) return false;
  In in{readBytes_.data(), readBytes_.size()};
  auto fail = [&](const char* what) {
    warnings_.push_back(std::string("The table is damaged: ") + what + ".");
    scripts_.clear(), features_.clear(), lookups_.clear();
    return false;
  };
  version_ = in.U32(0);
  // These count from the table's start. Further in, the base changes: scripts, features and
  // lookups count from their list, language systems from their script, and subtables from their
  // lookup.
  const size_t scriptList = in.U16(4), featureList = in.U16(6), lookupList = in.U16(8);
  if (in.bad) return fail("header");
  // Scripts.
  const uint16_t scriptCount = in.U16(scriptList);
  if (!in.Fits(scriptList + 2, size_t{scriptCount} * 6)) return fail("script list");
  auto readLang = [&](size_t at, LangSys& l) {
    // The word at the start of a language system is skipped; WriteLangSys puts a zero there.
    l.required = in.U16(at + 2);
    const uint16_t n = in.U16(at + 4);
    if (!in.Fits(at + 6, size_t{n} * 2)) return false;
    for (uint16_t i = 0; i < n; ++i) l.features.push_back(in.U16(at + 6 + 2 * size_t{i}));
    return true;
  };
  for (uint16_t i = 0; i < scriptCount; ++i) {
    Script s;
    s.tag = in.U32(scriptList + 2 + 6 * size_t{i});
    const size_t at = scriptList + in.U16(scriptList + 6 + 6 * size_t{i});
    const uint16_t dflt = in.U16(at), langCount = in.U16(at + 2);
    // A zero offset means that the script has no default language system, only those listed by
    // tag.
    s.hasDefault = dflt != 0;
    if (s.hasDefault && !readLang(at + dflt, s.defaultLangSys)) return fail("language system");
    if (!in.Fits(at + 4, size_t{langCount} * 6)) return fail("script");
    for (uint16_t k = 0; k < langCount; ++k) {
      LangSys l;
      l.tag = in.U32(at + 4 + 6 * size_t{k});
      if (!readLang(at + in.U16(at + 8 + 6 * size_t{k}), l)) return fail("language system");
      s.langSys.push_back(std::move(l));
    }
    scripts_.push_back(std::move(s));
  }
  // Features.
  const uint16_t featureCount = in.U16(featureList);
  if (!in.Fits(featureList + 2, size_t{featureCount} * 6)) return fail("feature list");
  for (uint16_t i = 0; i < featureCount; ++i) {
    Feature f;
    f.tag = in.U32(featureList + 2 + 6 * size_t{i});
    const size_t at = featureList + in.U16(featureList + 6 + 6 * size_t{i});
    const uint16_t n = in.U16(at + 2);
    if (!in.Fits(at + 4, size_t{n} * 2)) return fail("feature");
    for (uint16_t k = 0; k < n; ++k) f.lookups.push_back(in.U16(at + 4 + 2 * size_t{k}));
    if (const uint16_t params = in.U16(at); params != 0) {
      // Kept whole when its length is known by its tag and it fits; a
      // damaged or unknown block is left out rather than failing the table.
      In probe = in;
      // Measured through the copy, so a cut block marks probe as bad and leaves in usable for the
      // next feature. A 'cvXX' block with 2 characters takes 14 + 2 * 3 = 20 bytes.
      const size_t length = FeatureParamsLength(probe, f.tag, at + params);
      if (length && probe.Fits(at + params, length)) f.params.assign(in.p + at + params, in.p + at + params + length);
    }
    features_.push_back(std::move(f));
  }
  // Lookups.
  const uint16_t lookupCount = in.U16(lookupList);
  if (!in.Fits(lookupList + 2, size_t{lookupCount} * 2)) return fail("lookup list");
  const uint16_t extension = modelledType_ == kPairType ? kGposExtension : kGsubExtension;
  for (uint16_t i = 0; i < lookupCount; ++i) {
    Lookup l;
    const size_t at = lookupList + in.U16(lookupList + 2 + 2 * size_t{i});
    l.type = in.U16(at);
    l.flag = in.U16(at + 2);
    const uint16_t n = in.U16(at + 4);
    if (in.bad || !in.Fits(at + 6, size_t{n} * 2)) return fail("lookup");
    l.read = true;
    // This flag says that one more word follows the subtable offsets: with n = 3 it lies at 6 + 6
    // = 12 bytes into the lookup.
    if (l.flag & 0x0010) {
      l.markFilteringSet = in.U16(at + 6 + size_t{n} * 2);
      if (in.bad) return fail("lookup");
    }
    for (uint16_t k = 0; k < n; ++k) {
      size_t sub = at + in.U16(at + 6 + 2 * size_t{k});
      uint16_t type = l.type;
      if (type == extension) {
        // One level: the extension's target may not be an extension.
        type = in.U16(sub + 2);
        const size_t target = sub + in.U32(sub + 4);
        if (in.bad || type == extension || in.U16(sub) != 1) {
          warnings_.push_back("An extension lookup subtable was dropped.");
          continue;
        }
        sub = target;
        if (k == 0) l.type = type;
      }
      // Noted for types that are not decoded too, because Serialise points at these places and can
      // so keep such lookups. It happens before decoding, so a subtable that fails below stays
      // reachable in the output.
      if (sub < readBytes_.size()) l.readSubtables.push_back(static_cast<uint32_t>(sub));
      if (type != modelledType_) continue;
      bool ok = true;
      if (type == kPairType) {
        PairPosSubtable s;
        s.format = in.U16(sub);
        const size_t coverage = sub + in.U16(sub + 2);
        s.valueFormat1 = in.U16(sub + 4);
        s.valueFormat2 = in.U16(sub + 6);
        // In format 1 a pair takes this plus 2 bytes for the second glyph: value formats 0x0004
        // and 0 give 2, so 4 in all. A class matrix stores no glyphs, and there this is the whole
        // record.
        const size_t recordSize = 2u * (Bits(s.valueFormat1) + Bits(s.valueFormat2));
        ok = !in.bad && ReadCoverage(in, coverage, glyphCount_, s.coverage);
        if (ok && s.format == 1) {
          const uint16_t sets = in.U16(sub + 8);
          ok = in.Fits(sub + 10, size_t{sets} * 2);
          for (uint16_t j = 0; ok && j < sets; ++j) {
            const size_t set = sub + in.U16(sub + 10 + 2 * size_t{j});
            const uint16_t count = in.U16(set);
            ok = in.Fits(set + 2, size_t{count} * (2 + recordSize));
            std::vector<PairValue> values;
            size_t r = set + 2;
            for (uint16_t v = 0; ok && v < count; ++v) {
              PairValue p;
              p.second = in.U16(r);
              r += 2;
              p.value1 = ReadValue(in, r, s.valueFormat1);
              p.value2 = ReadValue(in, r, s.valueFormat2);
              values.push_back(p);
            }
            s.pairSets.push_back(std::move(values));
          }
        } else if (ok && s.format == 2) {
          const size_t cd1 = sub + in.U16(sub + 8), cd2 = sub + in.U16(sub + 10);
          s.class1Count = in.U16(sub + 12);
          s.class2Count = in.U16(sub + 14);
          // The matrix is stored row by row, with classes (i, j) at i * class2Count + j: with 4
          // second classes, (2, 1) is record 9. The kerning queries index classRecords the same
          // way.
          const size_t records = size_t{s.class1Count} * s.class2Count;
          ok = in.Fits(sub + 16, records * recordSize) && ReadClassDef(in, cd1, glyphCount_, s.classDef1) &&
               ReadClassDef(in, cd2, glyphCount_, s.classDef2);
          size_t r = sub + 16;
          for (size_t v = 0; ok && v < records; ++v) {
            const ValueRecord a = ReadValue(in, r, s.valueFormat1);
            const ValueRecord b = ReadValue(in, r, s.valueFormat2);
            s.classRecords.emplace_back(a, b);
          }
        } else if (ok) {
          ok = false;
        }
        if (ok && !in.bad) l.pairs.push_back(std::move(s));
      } else {
        LigatureSubtable s;
        ok = in.U16(sub) == 1 && ReadCoverage(in, sub + in.U16(sub + 2), glyphCount_, s.coverage);
        const uint16_t sets = in.U16(sub + 4);
        ok = ok && in.Fits(sub + 6, size_t{sets} * 2);
        for (uint16_t j = 0; ok && j < sets; ++j) {
          const size_t set = sub + in.U16(sub + 6 + 2 * size_t{j});
          const uint16_t count = in.U16(set);
          ok = in.Fits(set + 2, size_t{count} * 2);
          std::vector<Ligature> ligs;
          for (uint16_t v = 0; ok && v < count; ++v) {
            const size_t lig = set + in.U16(set + 2 + 2 * size_t{v});
            Ligature g;
            g.glyph = in.U16(lig);
            const uint16_t comps = in.U16(lig + 2);
            // The count includes the first glyph, which comes from the coverage, so 3 means that
            // two glyphs follow. A count of 0 is refused first, as the subtraction would wrap.
            ok = comps >= 1 && in.Fits(lig + 4, (static_cast<size_t>(comps) - 1) * 2);
            for (uint16_t c = 1; ok && c < comps; ++c) g.components.push_back(in.U16(lig + 4 + 2 * (static_cast<size_t>(c) - 1)));
            ligs.push_back(std::move(g));
          }
          s.sets.push_back(std::move(ligs));
        }
        if (ok && !in.bad) l.ligatures.push_back(std::move(s));
      }
      if (!ok || in.bad) {
        // Cleared so that the next subtable is judged on its own, since Fits refuses everything
        // while bad is set.
        in.bad = false;
        warnings_.push_back("A damaged lookup subtable was dropped.");
      }
    }
    lookups_.push_back(std::move(l));
  }
  return true;
}

// For GPOS the default language system is created at once; for GSUB it is switched on by
// AddFeatureWithLookup when the first feature arrives.
void LayoutTable::AddDefaultScript() {
  AddScript(TagOf("DFLT"));
  if (modelledType_ == kPairType) SelectLangSys(TagOf("dflt"));
}

int LayoutTable::FindScript(uint32_t tag) const {
  for (size_t i = 0; i < scripts_.size(); ++i) {
    if (scripts_[i].tag == tag) return static_cast<int>(i);
  }
  return -1;
}

// Adds a feature and an empty lookup and links them by index. The indices are the list sizes taken
// before each push, so with 3 lookups held the new one is 3. The feature goes into the default
// language system of the current script, even when another language is selected.
uint16_t LayoutTable::AddFeatureWithLookup(uint32_t featureTag, uint16_t lookupType) {
  built_ = true;
  if (currentScript_ < 0) AddDefaultScript();
  Feature f;
  f.tag = featureTag;
  f.lookups.push_back(static_cast<uint16_t>(lookups_.size()));
  const uint16_t featureIndex = static_cast<uint16_t>(features_.size());
  features_.push_back(f);
  Lookup l;
  l.type = lookupType;
  lookups_.push_back(l);
  Script& s = scripts_[static_cast<size_t>(currentScript_)];
  s.hasDefault = true;
  s.defaultLangSys.features.push_back(featureIndex);
  return static_cast<uint16_t>(lookups_.size() - 1);
}

// A script already there is selected again rather than repeated, and later calls that depend on
// the current script act on it.
void LayoutTable::AddScript(uint32_t tag) {
  built_ = true;
  int found = FindScript(tag);
  if (found < 0) {
    Script s;
    s.tag = tag;
    scripts_.push_back(s);
    found = static_cast<int>(scripts_.size()) - 1;
  }
  currentScript_ = found;
}

bool LayoutTable::SelectScript(int index) {
  if (index < 0 || static_cast<size_t>(index) >= scripts_.size()) return false;
  currentScript_ = index;
  return true;
}

// Selects a language of the current script and creates it when missing. currentLangSys is -1 for
// the default and otherwise an index into langSys. A script that was read may hold 'dflt' as an
// ordinary record, so the list is searched before a new default is made.
bool LayoutTable::SelectLangSys(uint32_t tag) {
  if (currentScript_ < 0 || static_cast<size_t>(currentScript_) >= scripts_.size()) return false;
  built_ = true;
  Script& s = scripts_[static_cast<size_t>(currentScript_)];
  if (tag == TagOf("dflt") && s.hasDefault) {
    s.currentLangSys = -1;
    return true;
  }
  for (size_t i = 0; i < s.langSys.size(); ++i) {
    if (s.langSys[i].tag == tag) {
      s.currentLangSys = static_cast<int>(i);
      return true;
    }
  }
  if (tag == TagOf("dflt")) {
    s.hasDefault = true;
    s.defaultLangSys = LangSys{};
    s.currentLangSys = -1;
    return true;
  }
  if (s.langSys.size() >= 0xFFFF) return false;
  LangSys l;
  l.tag = tag;
  s.langSys.push_back(l);
  s.currentLangSys = static_cast<int>(s.langSys.size()) - 1;
  return true;
}

bool LayoutTable::AddFeatureIndex(uint16_t featureIndex) {
  if (currentScript_ < 0 || static_cast<size_t>(currentScript_) >= scripts_.size()) return false;
  if (featureIndex >= features_.size()) return false;
  Script& s = scripts_[static_cast<size_t>(currentScript_)];
  LangSys* target = nullptr;
  // GPOS follows the language chosen by SelectLangSys, while GSUB puts the feature into the
  // default whatever was chosen. A script without a default then refuses it.
  const int current = modelledType_ == kPairType ? s.currentLangSys : -1;
  if (current == -1) {
    if (s.hasDefault) target = &s.defaultLangSys;
  } else if (current >= 0 && static_cast<size_t>(current) < s.langSys.size()) {
    target = &s.langSys[static_cast<size_t>(current)];
  }
  if (target == nullptr || target->features.size() >= 0xFFFF) return false;
  built_ = true;
  target->features.push_back(featureIndex);
  return true;
}

// The feature starts without lookups and outside every language system; AddLookupIndex and
// AddFeatureIndex connect it. Both refuse indices that do not exist yet, so features and lookups
// have to be added before they are linked.
int LayoutTable::AddFeature(uint32_t tag) {
  if (features_.size() >= 0xFFFF) return -1;
  built_ = true;
  Feature f;
  f.tag = tag;
  features_.push_back(f);
  return static_cast<int>(features_.size()) - 1;
}

bool LayoutTable::AddLookupIndex(uint16_t featureIndex, uint16_t lookupIndex) {
  if (featureIndex >= features_.size() || lookupIndex >= lookups_.size()) return false;
  if (features_[featureIndex].lookups.size() >= 0xFFFF) return false;
  built_ = true;
  features_[featureIndex].lookups.push_back(lookupIndex);
  return true;
}

int LayoutTable::AddLookup(uint16_t type, uint16_t flag) {
  if (lookups_.size() >= 0xFFFF) return -1;
  built_ = true;
  Lookup l;
  l.type = type;
  l.flag = flag;
  // AddPair works on the first subtable and refuses a lookup without one, so a pair lookup starts
  // with an empty one. Ligature lookups start with none and get theirs from AddSubtable.
  if (modelledType_ == kPairType && type == kPairType) l.pairs.emplace_back();
  lookups_.push_back(std::move(l));
  return static_cast<int>(lookups_.size()) - 1;
}

// Several features can carry one tag, for example for different scripts, and share lookups; each
// lookup is listed once, in order of first use. Indices past the lookup list are left out, so
// callers can index lookups_ without a check.
std::vector<uint16_t> LayoutTable::LookupsOfFeature(uint32_t tag) const {
  std::vector<uint16_t> out;
  for (const Feature& f : features_) {
    if (f.tag != tag) continue;
    for (uint16_t l : f.lookups) {
      if (l < lookups_.size() && std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
    }
  }
  return out;
}

// Writes each offset as zero and patches it when the target's position is known. The result is
// built in a separate buffer and handed over at the end, so a return of false leaves bytes empty.
bool LayoutTable::Serialise(std::vector<uint8_t>& bytes) const {
  bytes.clear();
  // Without edits the bytes read go out unchanged, including whatever is not decoded here. A table
  // neither read nor edited has no bytes and fails.
  if (!built_) {
    bytes = readBytes_;
    return !bytes.empty();
  }
  Out o;
  o.U32(version_);
  o.U16(0), o.U16(0), o.U16(0);
  // Script list.
  o.Patch16(4, o.Pos());
  const size_t scriptList = o.Pos();
  o.U16(static_cast<uint32_t>(scripts_.size()));
  for (const Script& s : scripts_) o.U32(s.tag), o.U16(0);
  for (size_t i = 0; i < scripts_.size(); ++i) {
    const Script& s = scripts_[i];
    const size_t at = o.Pos();
    // The offset field of record i lies behind the 2-byte count, i records of 6 bytes and a 4-byte
    // tag: for i = 1 that is 2 + 6 + 4 = 12 bytes into the list.
    o.Patch16(scriptList + 6 + 6 * i, at - scriptList);
    o.U16(0);
    o.U16(static_cast<uint32_t>(s.langSys.size()));
    for (const LangSys& l : s.langSys) o.U32(l.tag), o.U16(0);
    if (s.hasDefault) {
      o.Patch16(at, o.Pos() - at);
      WriteLangSys(o, s.defaultLangSys);
    }
    for (size_t k = 0; k < s.langSys.size(); ++k) {
      o.Patch16(at + 8 + 6 * k, o.Pos() - at);
      WriteLangSys(o, s.langSys[k]);
    }
  }
  // Feature list.
  o.Patch16(6, o.Pos());
  const size_t featureList = o.Pos();
  o.U16(static_cast<uint32_t>(features_.size()));
  for (const Feature& f : features_) o.U32(f.tag), o.U16(0);
  for (size_t i = 0; i < features_.size(); ++i) {
    const size_t feature = o.Pos();
    o.Patch16(featureList + 6 + 6 * i, feature - featureList);
    o.U16(0);
    o.U16(static_cast<uint32_t>(features_[i].lookups.size()));
    for (uint16_t l : features_[i].lookups) o.U16(l);
    if (!features_[i].params.empty()) {
      o.Patch16(feature, o.Pos() - feature);
      o.b.insert(o.b.end(), features_[i].params.begin(), features_[i].params.end());
    }
  }
  // Lookup list: headers first (each with its extension records when its
  // subtables outgrow 16-bit offsets), then the subtables.
  o.Patch16(8, o.Pos());
  const size_t lookupList = o.Pos();
  o.U16(static_cast<uint32_t>(lookups_.size()));
  for (size_t i = 0; i < lookups_.size(); ++i) o.U16(0);
  const uint16_t extensionType = modelledType_ == kPairType ? kGposExtension : kGsubExtension;
  struct Pending {
    size_t extensionAt;  // the extension record, or the lookup's offset field
    size_t base;         // what the offset is measured from
    bool extension;
    const Lookup* lookup;
    size_t index;
  };
  std::vector<Pending> pending;
  // Extension records of lookups read, to point into the copy of the bytes
  // read: {the offset field, the record, the subtable's place in the copy}.
  std::vector<std::array<size_t, 3>> asRead;
  for (size_t i = 0; i < lookups_.size(); ++i) {
    const Lookup& l = lookups_[i];
    if (l.read) {
      // An extension whose first target was unusable leaves no type to
      // name: its subtables cannot be kept.
      const size_t n = l.type == extensionType ? 0 : l.readSubtables.size();
      const size_t at = o.Pos();
      o.Patch16(lookupList + 2 + 2 * i, at - lookupList);
      // A lookup that was read becomes an extension lookup whatever its size, because its
      // subtables sit in the copy at the very end, where a 16-bit offset may not reach.
      o.U16(n > 0 ? extensionType : l.type);
      o.U16(l.flag);
      o.U16(static_cast<uint32_t>(n));
      const size_t offsets = o.Pos();
      for (size_t k = 0; k < n; ++k) o.U16(0);
      if (l.flag & 0x0010) o.U16(l.markFilteringSet);
      for (size_t k = 0; k < n; ++k) {
        const size_t record = o.Pos();
        o.Patch16(offsets + 2 * k, record - at);
        o.U16(1), o.U16(l.type), o.U32(0);
        asRead.push_back({record + 4, record, l.readSubtables[k]});
      }
      continue;
    }
    // A built lookup of another type has no contents to write and goes out with no subtables.
    const size_t n = l.type == kPairType ? l.pairs.size() : l.type == kLigatureType ? l.ligatures.size() : 0;
    // Laid out plainly, would this lookup and the next start within 16 bits?
    Out probe;
    for (size_t k = 0; k < n; ++k) {
      if (l.type == kPairType) WritePairSubtable(probe, l.pairs[k]);
      else WriteLigatureSubtable(probe, l.ligatures[k]);
    }
    // The 8 is a 6-byte lookup header plus room for a mark filtering set, and 2 * n the offsets.
    // At 65000 bytes into the list one subtable of 600 gives 65000 + 8 + 2 + 600 = 65610, above
    // 65535, so it becomes an extension; at 60000 it stays plain.
    const bool extension = n > 0 && (o.Pos() - lookupList) + 8 + 2 * n + probe.Pos() > 0xFFFF;
    const size_t at = o.Pos();
    o.Patch16(lookupList + 2 + 2 * i, at - lookupList);
    o.U16(extension ? extensionType : l.type);
    o.U16(l.flag);
    o.U16(static_cast<uint32_t>(n));
    const size_t offsets = o.Pos();
    for (size_t k = 0; k < n; ++k) o.U16(0);
    if (l.flag & 0x0010) o.U16(l.markFilteringSet);
    for (size_t k = 0; k < n; ++k) {
      if (extension) {
        const size_t record = o.Pos();
        o.Patch16(offsets + 2 * k, record - at);
        o.U16(1), o.U16(l.type), o.U32(0);
        // The 32-bit offset lies 4 bytes into the record and counts from the record's start. The
        // subtable itself waits until all lookup headers are out, so that large ones do not push
        // later headers beyond 16-bit reach.
        pending.push_back({record + 4, record, true, &l, k});
      } else {
        pending.push_back({offsets + 2 * k, at, false, &l, k});
      }
    }
    if (!extension) {
      // Plain subtables follow their lookup at once.
      for (Pending& p : pending) {
        // Subtables of earlier extension lookups are still waiting in the list and must not be
        // written here.
        if (p.lookup != &l) continue;
        o.Patch16(p.extensionAt, o.Pos() - p.base);
        if (l.type == kPairType) WritePairSubtable(o, l.pairs[p.index]);
        else WriteLigatureSubtable(o, l.ligatures[p.index]);
      }
      pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.lookup == &l; }),
                    pending.end());
    }
  }
  // The extension subtables follow in lookup order, now that no 16-bit offset has to reach across
  // them.
  for (const Pending& p : pending) {
    o.Patch32(p.extensionAt, o.Pos() - p.base);
    if (p.lookup->type == kPairType) WritePairSubtable(o, p.lookup->pairs[p.index]);
    else WriteLigatureSubtable(o, p.lookup->ligatures[p.index]);
  }
  if (!asRead.empty()) {
    const size_t copy = o.Pos();
    // The whole table is copied, once for all lookups, because a subtable reaches its parts by
    // relative offsets that can lead anywhere behind it.
    o.b.insert(o.b.end(), readBytes_.begin(), readBytes_.end());
    // place is a position in the table read. With the copy at 1000, a record at 200 and place 300,
    // the offset is 1000 + 300 - 200 = 1100, and 200 + 1100 lands on 1300.
    for (const auto& [field, record, place] : asRead) o.Patch32(field, copy + place - record);
  }
  if (o.bad) return false;
  bytes = std::move(o.b);
  return true;
}

bool LayoutTable::Write(IOStream& stream) {
  std::vector<uint8_t> bytes;
  if (!Serialise(bytes)) return false;
  return WriteBody(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

FontTable* GPOSTable::Create(uint32_t) { return new (std::nothrow) GPOSTable(); }
FontTable* GSUBTable::Create(uint32_t) { return new (std::nothrow) GSUBTable(); }

// Each call adds a 'kern' feature with its own lookup, even for a count of 0. The sort is stable,
// so among entries for the same two glyphs the first one given stays.
void GPOSTable::AddKerningFeature(const KernPair* pairs, uint32_t count) {
  std::vector<KernPair> sorted(pairs, pairs + count);
  std::stable_sort(sorted.begin(), sorted.end(), [](const KernPair& a, const KernPair& b) {
    return a.Left() != b.Left() ? a.Left() < b.Left() : a.Right() < b.Right();
  });
  sorted.erase(std::unique(sorted.begin(), sorted.end(),
                           [](const KernPair& a, const KernPair& b) { return a.Left() == b.Left() && a.Right() == b.Right(); }),
               sorted.end());
  const uint16_t l = AddFeatureWithLookup(TagOf("kern"), kPairType);
  // Holds as long as nothing is added to lookups_. In the same way current is taken anew after
  // each emplace_back, which may move the subtables.
  Lookup& lookup = lookups_[l];
  // Header 10 bytes, coverage 4; each first glyph 2 (offset) + 2
  // (coverage) + 2 (count); each pair 4.
  size_t size = 0;
  PairPosSubtable* current = nullptr;
  for (const KernPair& p : sorted) {
    const bool newGlyph = current == nullptr || current->coverage.glyphs.back() != p.Left();
    const size_t grow = 4 + (newGlyph ? 6 : 0);
    // A split can fall among the pairs of one first glyph, which is then covered by both
    // subtables. That works because a format-1 subtable passes a pair it does not list on to the
    // next. The first pair of a subtable brings size to 14 + 6 + 4 = 24.
    if (current == nullptr || size + grow > kSubtableLimit) {
      lookup.pairs.emplace_back();
      current = &lookup.pairs.back();
      size = 14;
    }
    if (current->coverage.glyphs.empty() || current->coverage.glyphs.back() != p.Left()) {
      current->coverage.glyphs.push_back(p.Left());
      current->pairSets.emplace_back();
      size += 6;
    }
    PairValue v;
    v.second = p.Right();
    v.value1.xAdvance = p.Value();
    current->pairSets.back().push_back(v);
    size += 4;
  }
}

// No size is passed, so out must have room for every pair that KerningPairs returns.
int GPOSTable::GetKerningPairs(KernPair* out) const {
  const std::vector<KernPair> pairs = KerningPairs();
  std::copy(pairs.begin(), pairs.end(), out);
  return static_cast<int>(pairs.size());
}

// As with GetKerningPairs, out must have room for the full result of KerningClassPairs.
int GPOSTable::GetKerningClassPairs(ClassPairRecord* out) const {
  std::vector<ClassPairRecord> pairs = KerningClassPairs();
  std::move(pairs.begin(), pairs.end(), out);
  return static_cast<int>(pairs.size());
}

// Puts one pair into the lookup's first subtable and ignores the call when the lookup does not
// fit. A pair already there keeps its value.
void GPOSTable::AddPair(uint16_t lookupIndex, uint16_t first, uint16_t second, int16_t value) {
  if (lookupIndex >= lookups_.size()) return;
  Lookup& l = lookups_[lookupIndex];
  // Lookups that were read are refused because Serialise writes them from the bytes read, and a
  // pair added here would be lost.
  if (l.read || l.type != kPairType || l.pairs.empty() || l.pairs[0].format != 1) return;
  PairPosSubtable& s = l.pairs[0];
  if (s.pairSets.size() != s.coverage.glyphs.size()) return;
  built_ = true;
  const bool known = s.coverage.FindGlyph(first) >= 0;
  const int index = s.coverage.AddGlyph(first);
  if (!known) s.pairSets.insert(s.pairSets.begin() + index, std::vector<PairValue>{});
  std::vector<PairValue>& set = s.pairSets[static_cast<size_t>(index)];
  // Needs the set sorted by second glyph. AddKerningFeature and this method fill the sets of built
  // lookups, and both keep that order.
  const auto at = std::lower_bound(set.begin(), set.end(), second,
                                   [](const PairValue& p, uint16_t g) { return p.second < g; });
  if (at != set.end() && at->second == second) return;
  PairValue v;
  v.second = second;
  v.value1.xAdvance = value;
  set.insert(at, v);
}

namespace {

// Which pairs a pair-adjustment subtable decides when a shaper reaches it.
// Within one lookup a shaper tries the subtables in order and stops at the
// first that applies: a format-1 subtable applies only to the pairs it
// lists (a covered first glyph with another second glyph goes on to the
// next subtable); a format-2 subtable applies to every covered first glyph
// whose class is in range, whatever the second glyph's class (class 0
// included, even with a zero value), unless that class is out of range.
class PairReach {
 public:
  // Keeps a pointer to s.classDef2, so s must outlive this object. The queries pass subtables of
  // lookups_, which they do not change while they run.
  explicit PairReach(const PairPosSubtable& s) : classDef2_(&s.classDef2), class2Count_(s.class2Count) {
    if (s.format == 1) {
      for (size_t i = 0; i < s.pairSets.size() && i < s.coverage.glyphs.size(); ++i)
        for (const PairValue& p : s.pairSets[i]) pairs_.insert(Key(s.coverage.glyphs[i], p.second));
    } else if (s.format == 2 && s.class2Count > 0) {
      whole_ = true;
      for (uint16_t g : s.coverage.glyphs)
        if (s.classDef1.ClassOf(g) < s.class1Count) firsts_.insert(g);
      // A class at or past class2Count has no column in the matrix, so a second glyph of that
      // class goes on to the next subtable. When such classes exist, Decides has to look up the
      // second glyph; otherwise the first glyph settles the answer.
      outOfRange_ = std::any_of(s.classDef2.ranges.begin(), s.classDef2.ranges.end(),
                                [&](const auto& r) { return r[2] >= s.class2Count; });
    }
  }
  bool Decides(uint16_t first, uint16_t second) const {
    if (whole_) return firsts_.count(first) != 0 && (!outOfRange_ || classDef2_->ClassOf(second) < class2Count_);
    return pairs_.count(Key(first, second)) != 0;
  }
  // Whether every pair with this first glyph stops here.
  bool DecidesFirst(uint16_t first) const { return whole_ && !outOfRange_ && firsts_.count(first) != 0; }

 private:
  // The pair (3, 5) becomes 0x00030005, so each ordered pair has a key of its own.
  static uint32_t Key(uint16_t a, uint16_t b) { return (uint32_t{a} << 16) | b; }
  const ClassDef* classDef2_;
  uint16_t class2Count_;
  bool whole_ = false, outOfRange_ = false;
  std::unordered_set<uint16_t> firsts_;
  std::unordered_set<uint32_t> pairs_;
};

bool DecidedBefore(const std::vector<PairReach>& earlier, uint16_t first, uint16_t second) {
  return std::any_of(earlier.begin(), earlier.end(), [&](const PairReach& r) { return r.Decides(first, second); });
}

}  // namespace

// Expands the 'kern' lookups into single pairs and leaves out those an earlier subtable of the
// lookup decides. If the first subtable lists (A, V) at -80 and a later class matrix has -60 for
// their classes, the -80 alone comes out.
std::vector<KernPair> GPOSTable::KerningPairs() const {
  std::vector<KernPair> out;
  for (uint16_t index : LookupsOfFeature(TagOf("kern"))) {
    const Lookup& l = lookups_[index];
    // Starts empty for each lookup, because stopping at the first match holds within one lookup.
    // Two lookups can therefore both yield the same pair.
    std::vector<PairReach> earlier;
    for (const PairPosSubtable& s : l.pairs) {
      if (s.format == 1) {
        for (size_t i = 0; i < s.pairSets.size(); ++i) {
          const uint16_t first = i < s.coverage.glyphs.size() ? s.coverage.glyphs[i] : 0xFFFF;
          // Skips glyphs that ReadCoverage marked as past the font, and sets that have no covered
          // glyph.
          if (first == 0xFFFF) continue;
          for (const PairValue& p : s.pairSets[i])
            if (!DecidedBefore(earlier, first, p.second))
              out.emplace_back(first, p.second, s.KernValue(p.value1, p.value2));
        }
      } else if (s.format == 2) {
        // Glyphs are grouped by class once, and each matrix cell is then spread over its two
        // groups. Covered first glyphs without a class form group 0, but for a table that was read
        // group 0 of the second glyphs stays empty, as its ranges are not kept.
        std::vector<std::vector<uint16_t>> firsts(s.class1Count), seconds(s.class2Count);
        for (uint16_t g : s.coverage.glyphs) {
          if (g == 0xFFFF) continue;
          const uint16_t c = s.classDef1.ClassOf(g);
          if (c < s.class1Count) firsts[c].push_back(g);
        }
        for (uint16_t c = 0; c < s.class2Count; ++c) seconds[c] = s.classDef2.ListGlyphs(c);
        for (uint16_t i = 0; i < s.class1Count; ++i) {
          for (uint16_t j = 0; j < s.class2Count; ++j) {
            const auto& rec = s.classRecords[size_t{i} * s.class2Count + j];
            const int16_t v = s.KernValue(rec.first, rec.second);
            // A zero cell gives no pair but still hides the pair in later subtables, since
            // PairReach counts the matrix whatever its values.
            if (v == 0) continue;
            for (uint16_t a : firsts[i])
              for (uint16_t b : seconds[j])
                if (!DecidedBefore(earlier, a, b)) out.emplace_back(a, b, v);
          }
        }
      }
      // Added after the subtable's own pairs are out, as they would otherwise all count as
      // decided.
      earlier.emplace_back(s);
    }
  }
  return out;
}

// Gives the two glyph groups of each non-zero matrix cell instead of single pairs. Format-1
// subtables yield no records, and as they do not decide a first glyph as a whole, their single
// pairs do not thin out the groups of later ones.
std::vector<ClassPairRecord> GPOSTable::KerningClassPairs() const {
  std::vector<ClassPairRecord> out;
  for (uint16_t index : LookupsOfFeature(TagOf("kern"))) {
    std::vector<PairReach> earlier;
    for (const PairPosSubtable& s : lookups_[index].pairs) {
      if (s.format == 2) {
        // A first glyph an earlier subtable decides whole never reaches this one.
        std::vector<std::vector<uint16_t>> firsts(s.class1Count);
        for (uint16_t g : s.coverage.glyphs) {
          if (g == 0xFFFF) continue;
          const uint16_t c = s.classDef1.ClassOf(g);
          const bool reached =
              std::none_of(earlier.begin(), earlier.end(), [&](const PairReach& r) { return r.DecidesFirst(g); });
          if (c < s.class1Count && reached) firsts[c].push_back(g);
        }
        for (uint16_t i = 0; i < s.class1Count; ++i) {
          for (uint16_t j = 0; j < s.class2Count; ++j) {
            const auto& rec = s.classRecords[size_t{i} * s.class2Count + j];
            if (s.KernValue(rec.first, rec.second) == 0 || firsts[i].empty()) continue;
            std::vector<uint16_t> second = s.classDef2.ListGlyphs(j);
            if (second.empty()) continue;
            out.push_back(ClassPairRecord{firsts[i], std::move(second)});
          }
        }
      }
      earlier.emplace_back(s);
    }
  }
  return out;
}

// Every record is checked before the table is touched, so false means that nothing was added. An
// empty list still adds the feature, with a lookup that has no subtables.
bool GSUBTable::AddLigatureFeature(const std::vector<LigatureRecord>& ligatures) {
  for (const LigatureRecord& r : ligatures) {
    if (r.components.size() < 2 || r.components.size() > 0xFFFF) return false;
  }
  // The map is ordered, so first glyphs come out ascending and the coverage built from them is
  // sorted, as the format requires.
  std::map<uint16_t, std::vector<Ligature>> byFirst;
  for (const LigatureRecord& r : ligatures) {
    Ligature l;
    l.glyph = r.glyph;
    l.components.assign(r.components.begin() + 1, r.components.end());
    std::vector<Ligature>& set = byFirst[r.components[0]];
    // Among records with the same components the first stays, as in AddLigature.
    const bool repeated = std::any_of(set.begin(), set.end(), [&](const Ligature& x) { return x.components == l.components; });
    if (!repeated) set.push_back(std::move(l));
  }
  const uint16_t index = AddFeatureWithLookup(TagOf("liga"), kLigatureType);
  Lookup& lookup = lookups_[index];
  size_t size = 0;
  LigatureSubtable* current = nullptr;
  for (auto& [first, set] : byFirst) {
    // Longer component lists first, so that they match before their prefixes.
    std::stable_sort(set.begin(), set.end(),
                     [](const Ligature& a, const Ligature& b) { return a.components.size() > b.components.size(); });
    // An upper estimate: 8 for the set, then for each ligature 2 for its offset, 4 for glyph and
    // count, and 2 for each later component. One ligature of three glyphs gives 8 + 2 + 4 + 4 =
    // 18, where 16 are written.
    size_t grow = 6 + 2;
    for (const Ligature& l : set) grow += 2 + 4 + 2 * l.components.size();
    // The set of a first glyph is moved to a new subtable whole, never split, so its longest-first
    // order holds.
    if (current == nullptr || size + grow > kSubtableLimit) {
      lookup.ligatures.emplace_back();
      current = &lookup.ligatures.back();
      size = 10;
    }
    current->coverage.glyphs.push_back(first);
    current->sets.push_back(set);
    size += grow;
  }
  return true;
}

// Matches the two lists by position and leaves the checks of each component list to the other
// overload.
bool GSUBTable::AddLigatureFeature(const std::vector<uint16_t>& ligatureGlyphs,
                                   const std::vector<std::vector<uint16_t>>& componentLists) {
  if (ligatureGlyphs.size() != componentLists.size()) return false;
  std::vector<LigatureRecord> records(ligatureGlyphs.size());
  for (size_t i = 0; i < records.size(); ++i) records[i] = LigatureRecord{ligatureGlyphs[i], componentLists[i]};
  return AddLigatureFeature(records);
}

// The index returned is the one to pass to AddLigatures. Lookups that were read give -1, because
// Serialise takes them from the bytes read and would lose the addition.
int GSUBTable::AddSubtable(uint16_t lookupIndex) {
  if (lookupIndex >= lookups_.size() || lookups_[lookupIndex].read || lookups_[lookupIndex].type != kLigatureType) return -1;
  Lookup& l = lookups_[lookupIndex];
  if (l.ligatures.size() >= 0xFFFF) return -1;
  built_ = true;
  l.ligatures.emplace_back();
  return static_cast<int>(l.ligatures.size()) - 1;
}

// The subtable must exist already, from AddSubtable. The lists are added together or not at all,
// since the subtable checks them before it changes.
bool GSUBTable::AddLigatures(uint16_t lookupIndex, const std::vector<uint16_t>& ligatureGlyphs,
                             const std::vector<std::vector<uint16_t>>& componentLists, int subtableIndex) {
  if (lookupIndex >= lookups_.size() || lookups_[lookupIndex].read || lookups_[lookupIndex].type != kLigatureType) return false;
  Lookup& l = lookups_[lookupIndex];
  if (subtableIndex < 0 || static_cast<size_t>(subtableIndex) >= l.ligatures.size()) return false;
  if (!l.ligatures[static_cast<size_t>(subtableIndex)].AddLigatures(ligatureGlyphs, componentLists)) return false;
  built_ = true;
  return true;
}

// Puts the coverage glyph back in front of the stored rest, so coverage f with components f, i
// comes out as f, f, i. Order follows the lookups, subtables and sets, so for sets built here
// longer ligatures precede their prefixes.
std::vector<LigatureRecord> GSUBTable::Ligatures(uint32_t featureTag) const {
  std::vector<LigatureRecord> out;
  for (uint16_t index : LookupsOfFeature(featureTag)) {
    for (const LigatureSubtable& s : lookups_[index].ligatures) {
      for (size_t i = 0; i < s.sets.size() && i < s.coverage.glyphs.size(); ++i) {
        for (const Ligature& l : s.sets[i]) {
          LigatureRecord r;
          r.glyph = l.glyph;
          r.components.push_back(s.coverage.glyphs[i]);
          r.components.insert(r.components.end(), l.components.begin(), l.components.end());
          out.push_back(std::move(r));
        }
      }
    }
  }
  return out;
}

}  // namespace otf
