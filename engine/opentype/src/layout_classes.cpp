// Passes that turn an imported layout into font data: class records and
// their merging and naming, names for glyphs that only substitutions reach,
// kerning from the 'kern' and 'vkrn' features, and the font's kerning-class
// flag block.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/kern_table.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"

namespace eng {

// --- class records ---------------------------------------------------------------------------

void OT_DATA::RegisterClass(const OT_COVERAGE* coverage, int kerning) {
  if (coverage == nullptr || coverage->Count() <= 1) return;
  OT_NAMEDCLASS record;
  record.coverage = coverage;
  record.useCount = coverage->Count() > 8 ? 1 : 0;
  std::snprintf(record.name, sizeof record.name, kerning != 0 ? "_kern%d" : "class%d", classes.Count());
  record.firstUse = -1;
  if (classes.Count() >= classes.Capacity()) classes.Reserve(classes.Count() * 2 + 16);
  classes.Append(&record);
}

namespace {

// The first free name of base followed by 1, 2, 3, ... (at most 127
// characters), against a hashed set of the names taken.
std::string FirstFree(const std::string& base, const std::unordered_map<std::string, int>& taken) {
  for (int n = 1;; ++n) {
    std::string candidate = base + std::to_string(n);
    if (candidate.size() > OT_NAMEDCLASS::kNameBytes - 1) candidate.resize(OT_NAMEDCLASS::kNameBytes - 1);
    if (taken.find(candidate) == taken.end()) return candidate;
    if (n > 1000000) return candidate;  // cannot happen with fewer records
  }
}

void SetRecordName(OT_NAMEDCLASS* record, const std::string& name) {
  std::snprintf(record->name, sizeof record->name, "%s", name.c_str());
}

// A hash of a coverage's references (by name), so that equal coverages
// meet in one bucket.
size_t HashCoverage(const OT_COVERAGE& c) {
  size_t h = static_cast<size_t>(c.Count());
  for (int i = 0; i < c.Count(); ++i) h = h * 1000003u ^ std::hash<std::string_view>()(c.NameAt(i));
  return h;
}

}  // namespace

void OT_DATA::MergeClasses() {
  // 1. By glyph count, then by name (bytes, unsigned); stable.
  OT_NAMEDCLASS* first = classes.Data();
  if (first != nullptr) {
    std::stable_sort(first, first + classes.Count(), [](const OT_NAMEDCLASS& a, const OT_NAMEDCLASS& b) {
      const int ca = a.coverage != nullptr ? a.coverage->Count() : 0;
      const int cb = b.coverage != nullptr ? b.coverage->Count() : 0;
      if (ca != cb) return ca < cb;
      return std::strcmp(a.name, b.name) < 0;  // strcmp compares as unsigned char
    });
  }
  // 2. Merge each record into the first earlier record that is big enough
  // and holds the same references in the same order; equal coverages are
  // found through a hash of their references.
  std::unordered_map<size_t, std::vector<int>> buckets;  // hash -> kept record indices, in order
  DYNARRAY<OT_NAMEDCLASS> kept;
  kept.Reserve(classes.Count());  // one allocation, not one per record
  std::vector<OT_COVERAGE*> merged;  // coverages whose class index points at a kept record
  for (int i = 0; i < classes.Count(); ++i) {
    OT_NAMEDCLASS record = *classes.At(i);
    if (record.coverage == nullptr) continue;
    const size_t h = HashCoverage(*record.coverage);
    auto& bucket = buckets[h];
    int match = -1;
    for (int j : bucket) {
      OT_NAMEDCLASS* earlier = kept.At(j);
      const int n = earlier->coverage->Count();
      const bool bigEnough = (earlier->name[0] == '_' && n > 1) || n > 5;
      if (bigEnough && earlier->coverage->SameGlyphs(*record.coverage)) {
        match = j;
        break;
      }
    }
    if (match >= 0) {
      const_cast<OT_COVERAGE*>(record.coverage)->classIndex = match;
      kept.At(match)->useCount += 1;
      continue;
    }
    bucket.push_back(kept.Count());
    kept.Append(&record);
  }
  classes.SetCount(0);
  if (kept.Count() > 0) classes.Append(kept.Data(), kept.Count());

  // 3. Kerning classes are named after their first glyph.
  std::unordered_map<std::string, int> names;
  for (int i = 0; i < classes.Count(); ++i) names.emplace(classes.At(i)->name, i);
  for (int i = 0; i < classes.Count(); ++i) {
    OT_NAMEDCLASS* record = classes.At(i);
    if (std::strncmp(record->name, "_kern", 5) != 0) continue;
    const char* glyph = record->coverage->NameAt(0);
    if (glyph[0] == '\0') continue;
    std::string name = std::string("_") + glyph;
    if (name.size() > OT_NAMEDCLASS::kNameBytes - 1) name.resize(OT_NAMEDCLASS::kNameBytes - 1);
    if (names.find(name) != names.end()) name = FirstFree(name, names);
    const auto old = names.find(record->name);
    if (old != names.end() && old->second == i) names.erase(old);
    SetRecordName(record, name);
    names.emplace(name, i);
  }
  // 4. A used record stands for its own coverage.
  for (int i = 0; i < classes.Count(); ++i) {
    OT_NAMEDCLASS* record = classes.At(i);
    if (record->useCount > 0 && record->coverage->classIndex == -1)
      const_cast<OT_COVERAGE*>(record->coverage)->classIndex = i;
  }
  // 5. The first feature using each class.  A lookup is marked by the
  // first feature naming it: a later one could set no first use.
  std::vector<bool> marked(static_cast<size_t>(lookups.Count()), false);
  for (int f = 0; f < features.Count(); ++f) {
    const OT_FEATURE* feature = *features.At(f);
    const int32_t* ids = feature->lookups.Data();
    for (int k = 0; k < feature->lookups.Count(); ++k) {
      const int l = ids[k];
      if (l < 0 || l >= lookups.Count() || marked[static_cast<size_t>(l)]) continue;
      marked[static_cast<size_t>(l)] = true;
      const OT_LOOKUP* lookup = *lookups.At(l);
      if (lookup == nullptr) continue;
      for (int s = 0; s < lookup->subtables.Count(); ++s) {
        OT_LOOKUP_SUBTABLE* sub = *lookup->subtables.At(s);
        if (sub != nullptr) sub->MarkClassUse(*this, f);
      }
    }
  }
  // 6. The other classes are named after that feature: smcp1, smcp2, ...
  for (int i = 0; i < classes.Count(); ++i) {
    OT_NAMEDCLASS* record = classes.At(i);
    if (record->firstUse < 0 || record->firstUse >= features.Count() || std::strncmp(record->name, "class", 5) != 0)
      continue;
    const std::string name = FirstFree((*features.At(record->firstUse))->tag.Text().data(), names);
    const auto old = names.find(record->name);
    if (old != names.end() && old->second == i) names.erase(old);
    SetRecordName(record, name);
    names.emplace(name, i);
  }
}

// --- glyph naming --------------------------------------------------------------------------------

bool OT_DATA::GlyphNameFree(FONT* font, const std::string& name) {
  if (font == nullptr || name.empty() || name.size() > 255) return false;
  if (!glyphNames_) {
    glyphNames_ = std::make_unique<std::unordered_set<std::string>>();
    glyphNames_->reserve(static_cast<size_t>(font->GlyphCount()));
    for (int g = 0; g < font->GlyphCount(); ++g) {
      const GLYPH* glyph = font->GetGlyph(g);
      if (glyph != nullptr && glyph->GetName() != nullptr) glyphNames_->insert(glyph->GetName());
    }
  }
  return glyphNames_->find(name) == glyphNames_->end();
}

void OT_DATA::RenameGlyph(FONT* font, GLYPH* glyph, const std::string& name) {
  if (font == nullptr || glyph == nullptr) return;
  GlyphNameFree(font, name);  // builds the set when absent
  if (glyph->GetName() != nullptr) glyphNames_->erase(glyph->GetName());
  glyph->SetName(name.c_str(), 1);
  glyphNames_->insert(name);
  ++renamed_;
  font->DiscardNameOrder();
}

void OT_DATA::NameSubstitutedGlyphs(FONT* font, OT_PROGRESS progress) {
  if (font == nullptr) return;
  settledFont_ = nullptr;  // until this naming has run whole
  glyphNames_.reset();
  nestedLookups.clear();
  // Each pass names only glyphs still unnamed, so at most one pass per
  // glyph renames anything; the bound keeps a damaged font's cost linear.
  constexpr int kMostPasses = 32;
  for (int pass = 0; pass < kMostPasses; ++pass) {
    renamed_ = 0;
    for (int f = 0; f < features.Count(); ++f) {
      const OT_FEATURE* feature = *features.At(f);
      if (feature->tag.Equals("aalt") || feature->languages.Count() == 0 || feature->lookups.Count() == 0) continue;
      for (int k = 0; k < feature->lookups.Count(); ++k) {
        const int l = *feature->lookups.At(k);
        const OT_LOOKUP* lookup = l >= 0 && l < lookups.Count() ? *lookups.At(l) : nullptr;
        if (lookup == nullptr || lookup->tableKind != OT_LOOKUP::kGSUB) continue;
        nestedLookups.assign(1, l);
        nestedCalls = 0;
        for (int s = 0; s < lookup->subtables.Count(); ++s) {
          OT_LOOKUP_SUBTABLE* sub = *lookup->subtables.At(s);
          if (sub != nullptr) sub->GenerateNames(*this, feature->tag, font, progress);
        }
      }
    }
    if (renamed_ == 0) break;
  }
  nestedLookups.clear();
  glyphNames_.reset();
  for (int l = 0; l < lookups.Count(); ++l) {
    OT_LOOKUP* lookup = *lookups.At(l);
    for (int s = 0; s < lookup->subtables.Count(); ++s) {
      OT_LOOKUP_SUBTABLE* sub = *lookup->subtables.At(s);
      if (sub != nullptr) sub->Resolve(font);
    }
  }
  settledNames_ = GlyphNamesDigest(font);
  settledFont_ = font;
}

uint64_t OT_DATA::GlyphNamesDigest(const FONT* font) {
  // FNV-1a over each glyph's name and its end (an unnamed glyph counts
  // as a name of its own).
  uint64_t h = 0xcbf29ce484222325ull;
  const auto mix = [&h](uint8_t byte) {
    h ^= byte;
    h *= 0x100000001b3ull;
  };
  for (int g = 0; g < font->GlyphCount(); ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    const char* name = glyph != nullptr ? glyph->GetName() : nullptr;
    if (name == nullptr) {
      mix(1);
      continue;
    }
    for (const char* p = name; *p != 0; ++p) mix(static_cast<uint8_t>(*p));
    mix(0);
  }
  return h;
}

// --- kerning from layout --------------------------------------------------------------------------

namespace {

bool SameLookups(const OT_FEATURE& a, const OT_FEATURE& b) {
  const int n = a.lookups.Count();
  return n == b.lookups.Count() && std::equal(a.lookups.Data(), a.lookups.Data() + n, b.lookups.Data());
}

// Whether every pair record of the feature's pair lookups is one of glyph
// pairs (one glyph on its first side, at most one on its second): such a
// feature applied twice in a row sets each pair to the value it already
// has (the class step, which drops and re-adds pairs, has nothing to do).
bool OnlyGlyphPairs(const OT_DATA& data, const OT_FEATURE& feature) {
  for (int k = 0; k < feature.lookups.Count(); ++k) {
    const int l = *feature.lookups.At(k);
    const OT_LOOKUP* lookup = l >= 0 && l < data.lookups.Count() ? *data.lookups.At(l) : nullptr;
    if (lookup == nullptr || lookup->lookupType != 2) continue;
    for (int s = 0; s < lookup->subtables.Count(); ++s) {
      const auto* pair = dynamic_cast<const OT_LSP_PAIR*>(*lookup->subtables.At(s));
      if (pair == nullptr) continue;
      for (const auto& r : pair->pairs)
        if (r->first.Count() != 1 || r->second.Count() > 1) return false;
    }
  }
  return true;
}

}  // namespace

void OT_DATA::ImportKerningFeatures(FONT* font, AATKerningReader* reader, const DYNARRAY<int32_t>* masterMap) {
  if (font == nullptr) return;
  // A font's 'kern' feature records, one per language system, mostly name
  // the same lookups.  A record whose lookups are those of the 'kern'
  // record applied just before it, all of glyph pairs, would only set every
  // pair again to its value: it is passed over.
  const OT_FEATURE* last = nullptr;
  bool lastGlyphPairs = false;
  for (int f = 0; f < features.Count(); ++f) {
    const OT_FEATURE* feature = *features.At(f);
    const OT_TAG tag = feature->tag;
    if (tag.Equals("kern")) {
      if (last != nullptr && lastGlyphPairs && SameLookups(*last, *feature)) continue;
      ApplyKernFeature(f, font, reader, masterMap);
      last = feature;
      lastGlyphPairs = OnlyGlyphPairs(*this, *feature);
    } else if (tag.Equals("vkrn")) {
      ApplyVkrnFeature(f, font);
    }
  }
}

namespace {

// A set of glyph pairs (left << 32 | right) for the kerning import, which
// asks it once for every pair record: open addressing, linear probing,
// never more than half full.
class PairSet {
 public:
  // True when the pair was not in the set (it is now).
  bool Insert(int left, int right) {
    const uint64_t key = uint64_t{static_cast<uint32_t>(left)} << 32 | static_cast<uint32_t>(right);
    if ((used_ + 1) * 2 > keys_.size()) Grow();
    const size_t mask = keys_.size() - 1;
    for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      if (!full_[i]) {
        full_[i] = 1;
        keys_[i] = key;
        ++used_;
        return true;
      }
      if (keys_[i] == key) return false;
    }
  }

 private:
  static size_t Hash(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<size_t>(k);
  }
  void Grow() {
    std::vector<uint64_t> keys(std::max<size_t>(1024, keys_.size() * 2));
    std::vector<uint8_t> full(keys.size(), 0);
    const size_t mask = keys.size() - 1;
    for (size_t j = 0; j < keys_.size(); ++j) {
      if (!full_[j]) continue;
      size_t i = Hash(keys_[j]) & mask;
      while (full[i]) i = (i + 1) & mask;
      full[i] = 1;
      keys[i] = keys_[j];
    }
    keys_.swap(keys);
    full_.swap(full);
  }
  std::vector<uint64_t> keys_;
  std::vector<uint8_t> full_;
  size_t used_ = 0;
};

double KernScale(const FONT* font) {
  const int em = font->info.unitsPerEm;
  const int source = font->tt.unitsPerEm;
  return em > 0 && source > 0 ? static_cast<double>(em) / source : 1.0;
}

int Scaled(double scale, int value) { return static_cast<int>(std::ceil(scale * value)); }

// Calls fn(subtable record) for every pair record of the type-2 lookups of
// feature f.
template <typename Fn>
void ForEachPair(OT_DATA& data, int f, Fn fn) {
  const OT_FEATURE* feature = *data.features.At(f);
  for (int k = 0; k < feature->lookups.Count(); ++k) {
    const int l = *feature->lookups.At(k);
    const OT_LOOKUP* lookup = l >= 0 && l < data.lookups.Count() ? *data.lookups.At(l) : nullptr;
    if (lookup == nullptr || lookup->lookupType != 2) continue;
    for (int s = 0; s < lookup->subtables.Count(); ++s) {
      const auto* pair = dynamic_cast<const OT_LSP_PAIR*>(*lookup->subtables.At(s));
      if (pair == nullptr) continue;
      for (const auto& r : pair->pairs) fn(*r);
    }
  }
}

// Sets pair (left, right) from the kern reader per master, or value for
// master 0.
void SetPair(FONT* font, GLYPH* left, int leftIndex, int right, int value, double scale, AATKerningReader* reader,
             const DYNARRAY<int32_t>* masterMap) {
  if (reader == nullptr) {
    if (value != 0) left->SetKernPair(right, value, 0, 0);
    return;
  }
  if (masterMap == nullptr) {
    left->SetKernPair(right, Scaled(scale, reader->GetKern(leftIndex, right, 0)), 0, 0);
    return;
  }
  const int masters = std::min(font->MasterCount(), masterMap->Count());
  for (int m = 0; m < masters; ++m) {
    const int v = Scaled(scale, reader->GetKern(leftIndex, right, static_cast<uint32_t>(*masterMap->At(m))));
    left->SetKernPair(right, v, m, 0);
  }
}

}  // namespace

void OT_DATA::ApplyKernFeature(int f, FONT* font, AATKerningReader* reader, const DYNARRAY<int32_t>* masterMap) {
  if (font == nullptr || f < 0 || f >= features.Count()) return;
  const double scale = KernScale(font);
  // The first subtable that covers a pair gives its value, as a layout
  // engine applies a lookup: later records of the same pair are skipped.
  PairSet taken;
  auto first = [&taken](int l, int r) { return taken.Insert(l, r); };
  // 1. Glyph pairs.
  ForEachPair(*this, f, [&](const OT_PAIRRECORD& r) {
    if (r.first.Count() != 1 || r.second.Count() > 1) return;
    const int leftIndex = r.first.At(0).glyphIndex;
    GLYPH* left = font->GetGlyph(leftIndex);
    if (left == nullptr || r.second.Count() == 0) return;
    if (!first(leftIndex, r.second.At(0).glyphIndex)) return;
    const int v = Scaled(scale, r.value1.values[OT_VALUE::kXAdvance] + r.value2.values[OT_VALUE::kXPlacement]);
    SetPair(font, left, leftIndex, r.second.At(0).glyphIndex, v, scale, reader, masterMap);
  });
  // 2. Class pairs: one pair between the key glyphs; glyph pairs that only
  // repeated the class value are dropped.
  ForEachPair(*this, f, [&](const OT_PAIRRECORD& r) {
    if (r.first.Count() == 1 && r.second.Count() <= 1) return;
    const int leftKey = r.first.At(0).glyphIndex;
    GLYPH* left = font->GetGlyph(leftKey);
    if (left == nullptr || r.second.Count() == 0) return;
    const int v = Scaled(scale, r.value1.values[OT_VALUE::kXAdvance] + r.value2.values[OT_VALUE::kXPlacement]);
    if (reader == nullptr && v == 0) return;
    const int rightKey = r.second.At(0).glyphIndex;
    for (int i = 0; i < r.first.Count(); ++i) {
      const int gi = r.first.At(i).glyphIndex;
      GLYPH* g = font->GetGlyph(gi);
      if (g == nullptr) continue;
      if (r.first.classIndex < 0) {
        if (r.second.classIndex >= 0) {
          if (first(gi, rightKey)) g->SetKernPair(rightKey, v, 0, 0);
        } else {
          for (int h = 0; h < r.second.Count(); ++h)
            if (first(gi, r.second.At(h).glyphIndex)) g->SetKernPair(r.second.At(h).glyphIndex, v, 0, 0);
        }
      } else if (g->KernPairCount() > 0) {
        for (int h = 0; h < r.second.Count(); ++h) {
          const int right = r.second.At(h).glyphIndex;
          const int at = g->FindKernPair(right);
          if (at >= 0 && g->GetKernValue(at, 0) == v) g->RemoveKernPair(right);
        }
      }
    }
    if (r.first.classIndex >= 0 || r.second.classIndex >= 0 ? first(leftKey, rightKey) : true)
      SetPair(font, left, leftKey, rightKey, v, scale, reader, masterMap);
  });
}

void OT_DATA::ApplyVkrnFeature(int f, FONT* font) {
  if (font == nullptr || f < 0 || f >= features.Count()) return;
  const double scale = KernScale(font);
  auto valueOf = [&](const OT_PAIRRECORD& r) {
    return Scaled(scale, r.value1.values[OT_VALUE::kYAdvance] + r.value2.values[OT_VALUE::kYPlacement]);
  };
  ForEachPair(*this, f, [&](const OT_PAIRRECORD& r) {
    if (r.first.Count() != 1 || r.second.Count() != 1) return;
    GLYPH* left = font->GetGlyph(r.first.At(0).glyphIndex);
    const int v = valueOf(r);
    if (left != nullptr && v != 0) left->SetKernPair2(r.second.At(0).glyphIndex, v, 0, 0);
  });
  ForEachPair(*this, f, [&](const OT_PAIRRECORD& r) {
    if (r.first.Count() == 1 && r.second.Count() <= 1) return;
    GLYPH* left = font->GetGlyph(r.first.At(0).glyphIndex);
    const int v = valueOf(r);
    if (left == nullptr || r.second.Count() == 0 || v == 0) return;
    const int rightKey = r.second.At(0).glyphIndex;
    for (int i = 0; i < r.first.Count(); ++i) {
      GLYPH* g = font->GetGlyph(r.first.At(i).glyphIndex);
      if (g == nullptr) continue;
      if (r.first.classIndex < 0) {
        if (r.second.classIndex >= 0) {
          g->SetKernPair2(rightKey, v, 0, 0);
        } else {
          for (int h = 0; h < r.second.Count(); ++h) g->SetKernPair2(r.second.At(h).glyphIndex, v, 0, 0);
        }
      } else if (g->KernPairCount2() > 0) {
        for (int h = 0; h < r.second.Count(); ++h) {
          const int right = r.second.At(h).glyphIndex;
          const int at = g->FindKernPair2(right);
          if (at >= 0 && g->GetKernValue2(at, 0) == v) g->RemoveKernPair2(right);
        }
      }
    }
    left->SetKernPair2(rightKey, v, 0, 0);
  });
}

int OT_DATA::KernFeatureToFontKerning(FONT* font, int keep) {
  const int f = FindFeature("kern");
  if (f < 0 || font == nullptr) return -1;
  std::vector<uint8_t> left(static_cast<size_t>(classes.Count()), 0), right(left.size(), 0);
  ForEachPair(*this, f, [&](const OT_PAIRRECORD& r) {
    const int c = r.first.classIndex;
    if (c >= 0 && c < classes.Count()) {
      const bool spaceLike = std::strcmp(classes.At(c)->name, "_space") == 0 && r.second.Count() <= 3 &&
                             r.first.Count() > 100;
      left[static_cast<size_t>(c)] = spaceLike ? 0 : 1;
    }
    const int d = r.second.classIndex;
    if (d >= 0 && d < classes.Count()) right[static_cast<size_t>(d)] = 1;
  });
  BYTESTREAM stream;
  stream.Allocate(2048);
  stream.SetGrowable(true);
  int count = 0;
  for (int c = 0; c < classes.Count(); ++c)
    if ((left[static_cast<size_t>(c)] || right[static_cast<size_t>(c)]) && classes.At(c)->useCount > 0) ++count;
  stream.PutInt(count);
  for (int c = 0; c < classes.Count(); ++c) {
    if (!(left[static_cast<size_t>(c)] || right[static_cast<size_t>(c)]) || classes.At(c)->useCount <= 0) continue;
    stream.PutString(classes.At(c)->name);
    stream.PutInt((left[static_cast<size_t>(c)] ? 1024 : 0) + (right[static_cast<size_t>(c)] ? 2048 : 0));
    stream.PutInt(0);
  }
  // The font's kerning-class flag block; keep 0 leaves the font as it was.
  if (keep == 1) font->classFlagsA.assign(stream.Data(), stream.Data() + stream.Tell());
  return 0;
}

}  // namespace eng
