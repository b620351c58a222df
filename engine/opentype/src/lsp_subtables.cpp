// GPOS single, pair, cursive and mark-to-base positioning: reading, the
// Anchor reader, anchors placed in glyphs, and the positioning applied.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"

namespace eng {

namespace {

// The class index ties a coverage to its entry in data.classes. An index outside that list, such
// as a negative one, is passed over without an error.
void MarkUse(OT_DATA& data, const OT_COVERAGE& c, int feature) {
  if (c.classIndex >= 0 && c.classIndex < data.classes.Count()) data.classes.At(c.classIndex)->SetFirstUse(feature);
}

// Adds to the record instead of assigning, so adjustments made one after the other to the same
// glyph sum up: an xAdvance change of -20 followed by one of -5 leaves -25.
void AddValue(OT_POSRECORD* r, const OT_VALUE& v) {
  r->xPlacement += v.values[OT_VALUE::kXPlacement];
  r->yPlacement += v.values[OT_VALUE::kYPlacement];
  r->xAdvance += v.values[OT_VALUE::kXAdvance];
  r->yAdvance += v.values[OT_VALUE::kYAdvance];
}

// The size passed is that of the name array itself, so a long name is cut short but stays
// terminated. The format must take exactly one int.
void NameAnchor(ANCHOR* a, const char* format, int number) {
  std::snprintf(a->name, sizeof a->name, format, number);
}

// A glyph index of 0xFFFF marks a reference that the font could not satisfy. That case and a
// missing font both give null, which AddAnchorToGlyph accepts and ignores.
GLYPH* GlyphOf(FONT* font, const OT_GLYPHREF& ref) {
  return font == nullptr || ref.glyphIndex == 0xFFFF ? nullptr : font->GetGlyph(ref.glyphIndex);
}

}  // namespace

// --- anchors ---------------------------------------------------------------------------------

void ReadAnchor(OT_BUFFER& b, uint32_t position, ANCHOR* anchor) {
  const uint32_t fmt = b.ReadU16(position);
  // The defaults are set before the format is tested, so an unknown format leaves an unnamed
  // anchor at 0,0. Its index of -1 means no contour point, which keeps it distinct from the -2 of
  // an absent anchor.
  anchor->name[0] = '\0';
  anchor->x.value = anchor->y.value = 0;
  anchor->x.index = anchor->y.index = -1;
  if (fmt >= 1 && fmt <= 3) {
    anchor->x.value = b.ReadS16();
    anchor->y.value = b.ReadS16();
    // Only format 2 carries a contour point number after the coordinates. The cursor already
    // stands on it, because the two reads above moved past x and y.
    if (fmt == 2) anchor->x.index = static_cast<int16_t>(b.ReadU16());
  }
  // The first row of positions mirrors x and y here; AddAnchorToGlyph later fills one row for each
  // master of the glyph it stores into.
  anchor->positions[0][0] = anchor->x.value;
  anchor->positions[0][1] = anchor->y.value;
}

// Absence is encoded in x.index alone, as the -2 that MakeAbsentAnchor writes. An anchor at 0,0 is
// therefore still a present one.
bool IsAbsentAnchor(const ANCHOR& anchor) { return anchor.x.index == -2; }

void MakeAbsentAnchor(ANCHOR* anchor) {
  *anchor = ANCHOR();
  anchor->x.index = -2;
}

// Stores a copy under its name, and the first anchor of a given name wins: a second "mark0" for
// the same glyph is dropped even when its coordinates differ. The anchor must therefore be named
// before this call. The list is created on first use.
void AddAnchorToGlyph(GLYPH* glyph, const ANCHOR& anchor) {
  if (glyph == nullptr) return;
  if (glyph->anchors == nullptr) glyph->anchors = new MMDATA();
  const DYNARRAY<ANCHOR>& list = glyph->anchors->anchorList;
  for (int i = 0; i < list.Count(); ++i)
    if (std::strcmp(list.At(i)->name, anchor.name) == 0) return;
  ANCHOR copy = anchor;
  // The stored copy keeps no values arrays. Its coordinates for each master go into the positions
  // table below.
  copy.x.values = copy.y.values = nullptr;
  copy.x.count = copy.y.count = 0;
  // The font table gives a single position, so it is repeated for each master, with the number of
  // rows held between 1 and 16. An anchor at 250,700 in a glyph of two masters gets that pair in
  // rows 0 and 1.
  const int masters = std::clamp(glyph->Masters(), 1, 16);
  for (int m = 0; m < masters; ++m) {
    copy.positions[m][0] = anchor.x.value;
    copy.positions[m][1] = anchor.y.value;
  }
  glyph->anchors->anchorList.Append(&copy);
}

// --- single ------------------------------------------------------------------------------------

void OT_LSP_SINGLE::Read(OT_BUFFER& b, uint32_t s, FONT* font) {
  format = static_cast<uint16_t>(b.ReadU16(s));
  const uint32_t coverageOffset = b.ReadU16();
  valueFormat = static_cast<uint16_t>(b.ReadU16());
  coverage.Read(b, s + coverageOffset, font);
  // The index is a lookup cache built from the coverage, so it has to be dropped whenever the
  // coverage changes, here and in Resolve.
  index_.Reset();
  if (format == 1) {
    // Format 1 has one value shared by the covered glyphs, so the vector gets a single entry
    // instead of one for each glyph.
    OT_VALUE v;
    v.Read(b, s + 6, valueFormat);
    values.push_back(v);
  } else if (format == 2) {
    const uint32_t count = b.ReadU16(s + 6);
    // Values are parallel to the coverage, so those past its end could not be reached and are not
    // read. With 10 values and 8 covered glyphs, 8 are kept. The byte need is checked before the
    // vector is sized.
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(coverage.Count()));
    b.Need(uint64_t{n} * OT_VALUE::Size(valueFormat));
    values.resize(n);
    for (uint32_t i = 0; i < n; ++i) values[i].Read(b, NO_SEEK, valueFormat);
  }
}


// Adjusts the one glyph at *position and leaves the position as it was, so moving on is up to the
// caller. The glyph's place in the coverage selects its value, or the single value is used when
// just one is stored.
void OT_LSP_SINGLE::ApplyPositioning(const OT_COVERAGE& run, OT_POSRECORD* records, int, OT_DATA&, int* position) {
  if (records == nullptr) return;
  const int i = *position;
  if (i < 0 || i >= run.Count()) return;
  const int at = index_.Find(coverage, run.At(i));
  if (at < 0) return;
  if (values.size() >= 2 && static_cast<size_t>(at) >= values.size()) return;
  if (values.empty()) return;  // all zero
  AddValue(&records[i], values.size() == 1 ? values[0] : values[static_cast<size_t>(at)]);
}

void OT_LSP_SINGLE::RegisterClasses(OT_DATA& data) { data.RegisterClass(&coverage, 0); }
void OT_LSP_SINGLE::MarkClassUse(OT_DATA& data, int feature) { MarkUse(data, coverage, feature); }
void OT_LSP_SINGLE::Resolve(FONT* font) {
  coverage.Resolve(font);
  index_.Reset();
}

// --- pair ----------------------------------------------------------------------------------------

int ComparePairRecords(const OT_PAIRRECORD& a, const OT_PAIRRECORD& b) {
  // Glyph pairs sort before class pairs, then by first and second glyph. For class pairs the first
  // member of each side stands for the whole side, so neither side may be empty.
  const bool ga = a.IsGlyphPair();
  const bool gb = b.IsGlyphPair();
  if (ga != gb) return ga ? -1 : 1;
  const int d1 = int{a.first.At(0).glyphIndex} - int{b.first.At(0).glyphIndex};
  if (d1 != 0) return d1;
  return int{a.second.At(0).glyphIndex} - int{b.second.At(0).glyphIndex};
}

// Sorting changes the places of the records, which are what the index of FindPair stores, so that
// index is invalidated even when the order turns out to be right already.
void OT_LSP_PAIR::SortPairs() {
  indexed_ = false;
  // The order of ComparePairRecords as one key per record, read once (the
  // comparison otherwise reaches into both records' lists at every step);
  // the record's place breaks ties, as a stable sort keeps them.  Records
  // read in coverage order are often in order already.
  const size_t n = pairs.size();
  std::vector<std::pair<uint64_t, size_t>> keys(n);
  bool ordered = true;
  for (size_t k = 0; k < n; ++k) {
    const OT_PAIRRECORD& r = *pairs[k];
    // Bit 32 holds the kind, bits 16 to 31 the first glyph and bits 0 to 15 the second. Glyph pair
    // 5,7 gives 5 * 65536 + 7 = 327687, while a class pair starts at 4294967296 and so comes after
    // all glyph pairs.
    const uint64_t key = uint64_t{r.IsGlyphPair() ? 0u : 1u} << 32 | uint64_t{r.first.At(0).glyphIndex} << 16 |
                         uint64_t{r.second.At(0).glyphIndex};
    keys[k] = {key, k};
    if (k > 0 && key < keys[k - 1].first) ordered = false;
  }
  if (ordered) return;
  std::sort(keys.begin(), keys.end());
  std::vector<std::unique_ptr<OT_PAIRRECORD>> sorted(n);
  // The records are moved, not copied, so each pointer in pairs is emptied once and the whole
  // vector is then replaced by the sorted one.
  for (size_t k = 0; k < n; ++k) sorted[k] = std::move(pairs[keys[k].second]);
  pairs.swap(sorted);
}

void OT_LSP_PAIR::Read(OT_BUFFER& b, uint32_t s, FONT* font) {
  format = static_cast<uint16_t>(b.ReadU16(s));
  const uint32_t coverageOffset = b.ReadU16();
  valueFormat1 = static_cast<uint16_t>(b.ReadU16());
  valueFormat2 = static_cast<uint16_t>(b.ReadU16());
  OT_COVERAGE covered;
  covered.Read(b, s + coverageOffset, font);
  coverage = covered;
  const uint32_t size1 = OT_VALUE::Size(valueFormat1);
  const uint32_t size2 = OT_VALUE::Size(valueFormat2);
  if (format == 1) {
    // The memo is shared by all second glyphs of the subtable, since the same glyph tends to recur
    // in many pair sets.
    OT_GLYPHREF_MEMO memo(font);
    const uint32_t setCount = b.ReadU16(s + 8);
    b.Need(uint64_t{setCount} * 2);
    const uint32_t sets = std::min<uint32_t>(setCount, static_cast<uint32_t>(covered.Count()));
    for (uint32_t i = 0; i < sets; ++i) {
      // Offsets are fetched by absolute position because reading the previous set has moved the
      // cursor. Set i belongs to covered glyph i, which is why the sets are capped at the coverage
      // count.
      const uint32_t set = s + b.ReadU16(s + 10 + 2 * i);
      const uint32_t count = b.ReadU16(set);
      // Each record is a second glyph followed by two values. With size1 of 2 and size2 of 0 it
      // takes 4 bytes, so 100 records need 400.
      b.Need(uint64_t{count} * (2 + size1 + size2));
      for (uint32_t k = 0; k < count; ++k) {
        const int second = static_cast<int>(b.ReadU16());
        OT_VALUE v1, v2;
        v1.Read(b, NO_SEEK, valueFormat1);
        v2.Read(b, NO_SEEK, valueFormat2);
        // The skip comes after both reads, so the cursor stands at the next record whether or not
        // this pair is kept.
        if (v1.IsEmpty() && v2.IsEmpty()) continue;
        auto r = std::make_unique<OT_PAIRRECORD>();
        // One glyph a side: room for one step of references, not the
        // sixteen of a growing list.
        r->first.Append(covered.At(static_cast<int>(i)));
        OT_GLYPHREF ref;
        memo.Resolve(&ref, second);
        r->second.Append(ref);
        r->value1 = v1;
        r->value2 = v2;
        pairs.push_back(std::move(r));
      }
    }
  } else if (format == 2) {
    const uint32_t classDef1 = b.ReadU16(s + 8);
    const uint32_t classDef2 = b.ReadU16();
    const uint32_t class1Count = b.ReadU16();
    const uint32_t class2Count = b.ReadU16();
    // The records must fit in what is left of the table.
    b.Seek(s + 16);
    b.Need(uint64_t{class1Count} * class2Count * (size1 + size2));
    OT_CLASSDEFINITION first;
    first.Read(b, s + classDef1, font);
    // Class 0 of the first side: the covered glyphs ClassDef1 gives no
    // other class (a format-1 ClassDef lists class-0 glyphs of its range
    // too).
    std::unordered_map<std::string, int> listed;
    for (int g = 0; g < first.Count(); ++g)
      if (*first.classes.At(g) != 0) listed.emplace(first.glyphs.At(g)->name, g);
    // Both sides are compared by glyph name here. A covered glyph that has a nonzero class is left
    // out, so covering A, B and C with B in class 1 makes class zero A and C.
    OT_COVERAGE classZero;
    std::unordered_set<std::string> coveredNames;
    for (int g = 0; g < covered.Count(); ++g) {
      coveredNames.emplace(covered.NameAt(g));
      if (listed.find(covered.NameAt(g)) == listed.end()) AppendGrowing(classZero, covered.At(g));
    }
    OT_CLASSDEFINITION second;
    second.Read(b, s + classDef2, font);
    // Members bucketed once per side; a first glyph kerns only where the
    // coverage holds it.
    std::unordered_map<int, OT_COVERAGE> firstClasses, secondClasses;
    for (int g = 0; g < first.Count(); ++g)
      if (coveredNames.count(first.glyphs.At(g)->name) != 0)
        AppendGrowing(firstClasses[*first.classes.At(g)], *first.glyphs.At(g));
    for (int g = 0; g < second.Count(); ++g) AppendGrowing(secondClasses[*second.classes.At(g)], *second.glyphs.At(g));
    // Reading the class definitions moved the cursor, so it goes back to the value matrix. The
    // matrix runs row by row: all second classes of first class 0, then those of class 1.
    b.Seek(s + 16);
    for (uint32_t i = 0; i < class1Count; ++i) {
      for (uint32_t j = 0; j < class2Count; ++j) {
        OT_VALUE v1, v2;
        v1.Read(b, NO_SEEK, valueFormat1);
        v2.Read(b, NO_SEEK, valueFormat2);
        // Values are read before this test because the matrix has no gaps; leaving a cell unread
        // would shift the values of all later cells.
        if (j == 0 || (v1.IsEmpty() && v2.IsEmpty())) continue;
        const OT_COVERAGE* left = i == 0 ? &classZero : nullptr;
        if (i != 0) {
          const auto it = firstClasses.find(static_cast<int>(i));
          left = it != firstClasses.end() ? &it->second : nullptr;
        }
        const auto right = secondClasses.find(static_cast<int>(j));
        // A record is made only when both sides have members, which gives SortPairs the first
        // element it reads from each side.
        if (left == nullptr || left->Count() == 0 || right == secondClasses.end() || right->second.Count() == 0) continue;
        auto r = std::make_unique<OT_PAIRRECORD>();
        r->first = *left;
        r->second = right->second;
        r->value1 = v1;
        r->value2 = v2;
        pairs.push_back(std::move(r));
      }
    }
  }
  SortPairs();
}


// Returns the lowest record index that holds both glyphs, or -1. As pairs are sorted with glyph
// pairs first, an exact pair overrides a class pair holding the same glyphs. The index by first
// glyph is built on the first call after a sort or a Resolve, so this const method can write to
// the object.
int OT_LSP_PAIR::FindPair(int first, int second) const {
  if (!indexed_) {
    byFirst_.clear();
    for (size_t k = 0; k < pairs.size(); ++k) {
      const OT_COVERAGE& f = pairs[k]->first;
      for (int g = 0; g < f.Count(); ++g) {
        auto& list = byFirst_[f.At(g).glyphIndex];
        // Records are visited in ascending order, so checking the last entry is enough to keep a
        // record from being listed twice when a glyph occurs more than once in its first side.
        if (list.empty() || list.back() != static_cast<int>(k)) list.push_back(static_cast<int>(k));
      }
    }
    indexed_ = true;
  }
  const auto it = byFirst_.find(first);
  if (it == byFirst_.end()) return -1;
  for (int k : it->second)
    if (pairs[static_cast<size_t>(k)]->second.FindGlyph(second) >= 0) return k;
  return -1;
}

// Scans from *position for the first pair that applies and handles just that one. The position
// then moves one glyph on, not two, so the second glyph can open the next pair: in A V A, a hit on
// A V at 0 leaves 1, and V A is tried next. If nothing is found, the position stays unchanged.
void OT_LSP_PAIR::ApplyPositioning(const OT_COVERAGE& run, OT_POSRECORD* records, int limit, OT_DATA&, int* position) {
  if (records == nullptr) return;
  const int count = std::min(limit, run.Count());
  for (int i = *position; i >= 0 && i + 1 < count; ++i) {
    const int a = FindPair(records[i].glyph, records[i + 1].glyph);
    if (a >= 0) {
      *position = i + 1;
      const OT_PAIRRECORD& r = *pairs[static_cast<size_t>(a)];
      if (valueFormat1 != 0) AddValue(&records[i], r.value1);
      if (valueFormat2 != 0) AddValue(&records[i + 1], r.value2);
      return;
    }
    // In format 2 a covered first glyph ends the search even without a stored record, so the scan
    // does not run past it to a later pair in the same call.
    if (format == 2 && coverage.FindGlyph(records[i].glyph) >= 0) {
      *position = i + 1;
      return;
    }
  }
}

void OT_LSP_PAIR::RegisterClasses(OT_DATA& data) {
  for (const auto& r : pairs) {
    data.RegisterClass(&r->first, 1);
    data.RegisterClass(&r->second, 1);
  }
}

void OT_LSP_PAIR::Resolve(FONT* font) {
  OT_GLYPHREF_MEMO memo(font);
  for (const auto& r : pairs) {
    r->first.Resolve(memo);
    r->second.Resolve(memo);
  }
  // The index is keyed by glyph number, and resolving against a font can change those numbers.
  indexed_ = false;
}

// --- cursive -------------------------------------------------------------------------------------

void OT_LSP_CURSIVE::Read(OT_BUFFER& b, uint32_t s, FONT* font) {
  const uint32_t coverageOffset = b.ReadU16(s + 2);
  const uint32_t count = b.ReadU16(s + 4);
  coverage.Read(b, s + coverageOffset, font);
  b.Seek(s + 6);
  // Each record is two 16-bit offsets, entry then exit, both counted from the start of the
  // subtable. An offset of zero means there is no such anchor.
  b.Need(uint64_t{count} * 4);
  const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(coverage.Count()));
  records.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    // Both anchors start out absent, and a record is appended for each glyph regardless, so
    // records[i] stays matched to coverage glyph i.
    OT_ENTRYEXIT record;
    MakeAbsentAnchor(&record.entry);
    MakeAbsentAnchor(&record.exit);
    GLYPH* glyph = GlyphOf(font, coverage.At(static_cast<int>(i)));
    // A glyph the font lacks keeps its place with absent anchors.
    if (glyph != nullptr || font == nullptr) {
      const uint32_t entry = b.ReadU16(s + 6 + 4 * i);
      const uint32_t exit = b.ReadU16(s + 8 + 4 * i);
      if (entry != 0) {
        ReadAnchor(b, s + entry, &record.entry);
        // The number is the place in the coverage, so glyph 3 gets "cursive3" for its entry and
        // "_cursive3" for its exit.
        NameAnchor(&record.entry, "cursive%d", static_cast<int>(i));
        AddAnchorToGlyph(glyph, record.entry);
      }
      if (exit != 0) {
        ReadAnchor(b, s + exit, &record.exit);
        NameAnchor(&record.exit, "_cursive%d", static_cast<int>(i));
        AddAnchorToGlyph(glyph, record.exit);
      }
    }
    records.push_back(record);
  }
}

void OT_LSP_CURSIVE::RegisterClasses(OT_DATA& data) { data.RegisterClass(&coverage, 0); }
void OT_LSP_CURSIVE::Resolve(FONT* font) { coverage.Resolve(font); }

// --- mark to base ----------------------------------------------------------------------------------

void OT_LSP_MARKTOBASE::Read(OT_BUFFER& b, uint32_t s, FONT* font) {
  // The first read seeks to an absolute position and the later ones follow on from it. Mark
  // anchors are offset from the mark array and base anchors from the base array, not from the
  // subtable.
  const uint32_t markCoverageOffset = b.ReadU16(s + 2);
  const uint32_t baseCoverageOffset = b.ReadU16();
  classCount = static_cast<uint16_t>(b.ReadU16());
  const uint32_t markArray = s + b.ReadU16();
  const uint32_t baseArray = s + b.ReadU16();
  markCoverage.Read(b, s + markCoverageOffset, font);
  baseCoverage.Read(b, s + baseCoverageOffset, font);

  const uint32_t markCount = b.ReadU16(markArray);
  b.Need(uint64_t{markCount} * 4);
  marks.reserve(markCount);
  for (uint32_t i = 0; i < markCount; ++i) {
    OT_MARKRECORD record;
    record.markClass = static_cast<uint16_t>(b.ReadU16(markArray + 2 + 4 * i));
    const uint32_t offset = b.ReadU16();
    if (offset == 0) {
      MakeAbsentAnchor(&record.anchor);
    } else {
      ReadAnchor(b, markArray + offset, &record.anchor);
      // The leading underscore separates the mark's side from the base's. With a classBase of 4, a
      // mark of class 1 gets "_mark5" and the matching base anchor "mark5"; the base keeps the
      // classes of different subtables apart.
      NameAnchor(&record.anchor, "_mark%d", classBase + record.markClass);
      // A mark record beyond the coverage is still kept in marks, but it has no glyph to receive
      // its anchor.
      if (i < static_cast<uint32_t>(markCoverage.Count()))
        AddAnchorToGlyph(GlyphOf(font, markCoverage.At(static_cast<int>(i))), record.anchor);
    }
    marks.push_back(record);
  }

  const uint32_t baseCount = b.ReadU16(baseArray);
  b.Need(uint64_t{baseCount} * classCount * 2);
  baseAnchors.reserve(size_t{baseCount} * classCount);
  for (uint32_t i = 0; i < baseCount; ++i) {
    GLYPH* glyph = i < static_cast<uint32_t>(baseCoverage.Count()) ? GlyphOf(font, baseCoverage.At(static_cast<int>(i)))
                                                                    : nullptr;
    for (uint32_t k = 0; k < classCount; ++k) {
      ANCHOR anchor;
      MakeAbsentAnchor(&anchor);
      // A base the font lacks, or a class without an anchor, keeps its
      // place so the list stays indexed by base and class.
      if (glyph != nullptr || font == nullptr) {
        // The offsets form a matrix with one row per base. With 3 classes, base 2 and class 1 are
        // entry 7, found 2 + 14 = 16 bytes into the base array. The absolute position is needed
        // because ReadAnchor moves the cursor.
        const uint32_t offset = b.ReadU16(baseArray + 2 + 2 * (i * classCount + k));
        if (offset != 0) {
          ReadAnchor(b, baseArray + offset, &anchor);
          NameAnchor(&anchor, "mark%d", classBase + static_cast<int>(k));
          AddAnchorToGlyph(glyph, anchor);
        }
      }
      baseAnchors.push_back(anchor);
    }
  }
}

void OT_LSP_MARKTOBASE::RegisterClasses(OT_DATA& data) {
  data.RegisterClass(&markCoverage, 0);
  data.RegisterClass(&baseCoverage, 0);
}
void OT_LSP_MARKTOBASE::Resolve(FONT* font) {
  markCoverage.Resolve(font);
  baseCoverage.Resolve(font);
}

}  // namespace eng
