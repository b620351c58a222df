// Reading GPOS and GSUB into the layout model (lookup, feature and script
// lists), and the application of lookups to glyph runs.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"

namespace eng {

namespace {

std::string Describe(const char* what, int index, int code) {
  return std::string(what) + " " + std::to_string(index) + ": error " + std::to_string(code);
}

// Deletes the object when the guard is still holding it.
template <typename T>
struct Holder {
  T* p = nullptr;
  ~Holder() { delete p; }
  T* Release() {
    T* q = p;
    p = nullptr;
    return q;
  }
};

template <typename T>
int IndexOf(const DYNARRAY<T>& list, const T& value) {
  for (int i = 0; i < list.Count(); ++i)
    if (*list.At(i) == value) return i;
  return -1;
}

}  // namespace

// --- lookups ---------------------------------------------------------------------------------

int OT_DATA::ReadLookupList(uint32_t list, FONT* font) {
  int answer = 0;
  try {
    const uint32_t count = ReadU16(list);
    Need(uint64_t{count} * 2);
    const uint16_t extensionType = tableKind == OT_LOOKUP::kGPOS ? 9 : 7;
    // Lookups met once the work ran out keep their places, kinds and flags
    // without subtables, as those refused one at a time would (one warning
    // for them all, no exception each).
    uint32_t leftEmpty = 0, firstEmpty = 0;
    for (uint32_t i = 0; i < count; ++i) {
      Holder<OT_LOOKUP> lookup;
      lookup.p = new OT_LOOKUP();
      lookup.p->tableKind = tableKind;
      uint32_t subtableCount = 0;
      uint32_t p = 0;
      try {
        p = list + ReadU16(list + 2 + 2 * i);
        lookup.p->lookupType = static_cast<uint16_t>(ReadU16(p));
        lookup.p->lookupFlags = static_cast<uint16_t>(ReadU16());
        subtableCount = ReadU16();
        Need(uint64_t{subtableCount} * 2);
        if (subtableCount > 0 && WorkBudget() == 0) {
          if (leftEmpty++ == 0) firstEmpty = i;
          if (answer == 0) answer = ErrorCode(kErrRange);
          subtableCount = 0;
        }
        Spend(subtableCount);  // lookups sharing one Lookup walk its offsets again
      } catch (const Error& e) {
        // The lookup keeps its place (later indices stay right) but is empty.
        AddWarning(Describe("unreadable lookup", static_cast<int>(i), e.code()));
        if (answer == 0) answer = ErrorCode(e.code());
        subtableCount = 0;
      }
      const bool extension = lookup.p->lookupType == extensionType;
      bool typeSet = false;
      // A subtable named twice in one lookup is read once: the later copy
      // could never apply where the first did not.
      std::set<uint32_t> read;
      for (uint32_t j = 0; j < subtableCount; ++j) {
        Holder<OT_LOOKUP_SUBTABLE> sub;
        try {
          uint32_t s = p + ReadU16(p + 6 + 2 * j);
          uint16_t type = lookup.p->lookupType;
          if (extension) {
            ReadU16(s);  // ExtensionFormat
            type = static_cast<uint16_t>(ReadU16());
            const uint32_t offset = ReadU32();
            if (type == extensionType) Throw(kErrFormat);  // an extension of an extension
            if (offset > Size() - s) Throw(kErrBufferOverrun);
            s += offset;
            if (!typeSet) {
              lookup.p->lookupType = type;
              typeSet = true;
            } else if (type != lookup.p->lookupType) {
              Throw(kErrFormat);  // one lookup, one type
            }
          }
          if (!read.insert(s).second) continue;
          sub.p = NewSubtable(tableKind, type);
          if (sub.p == nullptr) continue;
          auto* markToBase = dynamic_cast<OT_LSP_MARKTOBASE*>(sub.p);
          if (markToBase != nullptr) markToBase->classBase = markClassBase;
          sub.p->Read(*this, s, font);
          if (markToBase != nullptr) markClassBase += markToBase->classCount;
        } catch (const Error& e) {
          // A damaged subtable is dropped alone; its lookup and the lookups
          // after it are read on.
          AddWarning("lookup " + std::to_string(i) + Describe(", dropped subtable", static_cast<int>(j), e.code()));
          if (answer == 0) answer = ErrorCode(e.code());
          continue;
        }
        OT_LOOKUP_SUBTABLE* kept = sub.Release();
        lookup.p->subtables.Append(&kept);
        kept->RegisterClasses(*this);
      }
      if (SubtableKindFor(tableKind, lookup.p->lookupType) == SubtableKind::kNone && !(extension && !typeSet)) {
        AddWarning(std::string(tableKind == OT_LOOKUP::kGPOS ? "GPOS" : "GSUB") + " lookup " + std::to_string(i) +
                   " of type " + std::to_string(lookup.p->lookupType) + " is not kept");
      }
      for (int k = 0; k < lookup.p->subtables.Count(); ++k) {
        const auto* chained = dynamic_cast<const OT_LSS_CHAINED_CONTEXT*>(*lookup.p->subtables.At(k));
        if (chained != nullptr && dynamic_cast<const OT_LSS_CONTEXT*>(chained) == nullptr &&
            (chained->substFormat == 1 || chained->substFormat == 2)) {
          AddWarning("GSUB lookup " + std::to_string(i) + ": chained contextual format " +
                     std::to_string(chained->substFormat) + " is not kept");
        }
      }
      OT_LOOKUP* done = lookup.Release();
      try {
        lookups.Append(&done);
      } catch (...) {
        delete done;
        throw;
      }
      LabelLookup(lookups.Count() - 1);
    }
    if (leftEmpty > 0)
      AddWarning(std::to_string(leftEmpty) + " lookups from lookup " + std::to_string(firstEmpty) +
                 " on kept without subtables: the work allowed for the table was spent");
  } catch (const Error& e) {
    return ErrorCode(e.code());
  }
  return answer;
}

// --- features ---------------------------------------------------------------------------------

int OT_DATA::ReadFeatureList(uint32_t list) {
  try {
    for (int f = 0; f < features.Count(); ++f) Spend(static_cast<uint64_t>((*features.At(f))->lookups.Count()));
    const uint32_t count = ReadU16(list);
    Need(uint64_t{count} * 6);
    const int32_t tableLookups = lookups.Count() - gsubLookupBase;
    // Records sharing one Feature take the lookups of the record that read
    // it whole, rather than reading its indices again (the same work is
    // spent, so a shared Feature still counts once per record).
    struct Read {
      int32_t feature;
      uint32_t lookupCount;
    };
    std::unordered_map<uint32_t, Read> readWhole;  // Feature offset -> its first whole read
    int64_t pairsLeft = kPairsPerByte * int64_t{Size()} + kPairsFloor;
    // A record's lookups, from the pairs left (kErrRange once they run out,
    // and for every record after).
    auto takePairs = [&](uint32_t lookupCount) {
      if (int64_t{lookupCount} > pairsLeft) {
        pairsLeft = 0;
        Throw(kErrRange);
      }
      pairsLeft -= lookupCount;
      Spend(lookupCount);
    };
    int error = 0;
    // Once the work runs out, the records after the one it ran out in are
    // kept in place without lookups (one warning for them all).
    uint32_t spentAt = count;
    for (uint32_t d = 0; d < count; ++d) {
      uint32_t at = list + 2 + 6 * d;
      OT_TAG tag;
      ReadRawU32At(&tag.value, &at);
      if (tag.Equals("    ")) tag = OT_TAG("REQD");
      auto* feature = new OT_FEATURE(tag);
      try {
        features.Append(&feature);
      } catch (...) {
        delete feature;
        throw;
      }
      const int32_t index = features.Count() - 1;
      if (spentAt < d) continue;
      try {
        const uint32_t f = list + ReadU16(at);
        if (const auto read = readWhole.find(f); read != readWhole.end()) {
          takePairs(read->second.lookupCount);
          const OT_FEATURE* first = *features.At(read->second.feature);
          const int n = first->lookups.Count();
          if (n > 0) feature->lookups.Append(first->lookups.Data(), n);
          continue;
        }
        ReadU16(f);  // FeatureParams
        const uint32_t lookupCount = ReadU16();
        Need(uint64_t{lookupCount} * 2);
        takePairs(lookupCount);
        for (uint32_t k = 0; k < lookupCount; ++k) {
          const int32_t m = static_cast<int32_t>(ReadU16());
          if (m >= tableLookups) continue;  // names no lookup of this table
          const int32_t global = m + gsubLookupBase;
          feature->lookups.Append(&global);
          (*lookups.At(global))->referenced = 1;
        }
        readWhole.emplace(f, Read{index, lookupCount});
      } catch (const Error& e) {
        // The feature keeps what it read; the others are read on.
        AddWarning(Describe("unreadable feature", static_cast<int>(d), e.code()));
        if (error == 0) error = e.code();
        if (pairsLeft == 0 || WorkBudget() == 0) spentAt = d;
      }
    }
    if (spentAt + 1 < count)
      AddWarning("features " + std::to_string(spentAt + 1) + " to " + std::to_string(count - 1) +
                 ": no lookups read, the work allowed for the table was spent");
    // Every feature by its lowest lookup (features of an earlier table, then
    // this table's records, in order among equals); those without lookups
    // go.  This is the order of the feature-lookup pairs sorted stably by
    // lookup, each feature placed at its first pair.
    const int total = features.Count();
    std::vector<std::pair<int32_t, int>> lowest;  // {lowest lookup, feature}
    lowest.reserve(static_cast<size_t>(total));
    for (int f = 0; f < total; ++f) {
      const OT_FEATURE* feature = *features.At(f);
      if (feature->lookups.Count() == 0) continue;
      const int32_t* first = feature->lookups.Data();
      lowest.emplace_back(*std::min_element(first, first + feature->lookups.Count()), f);
    }
    std::sort(lowest.begin(), lowest.end());
    featureRemap.SetCount(0);
    for (int i = 0; i < total; ++i) {
      const int32_t none = -1;
      featureRemap.Append(&none);
    }
    DYNARRAY<OT_FEATURE*> ordered;
    for (const auto& [lookup, f] : lowest) {
      *featureRemap.At(f) = ordered.Count();
      OT_FEATURE* feature = *features.At(f);
      ordered.Append(&feature);
    }
    for (int f = 0; f < total; ++f)
      if (*featureRemap.At(f) < 0) delete *features.At(f);
    features.SetCount(0);
    if (ordered.Count() > 0) features.Append(ordered.Data(), ordered.Count());
    // Language systems read before (an earlier table) follow the new order.
    for (int s = 0; s < scripts.Count(); ++s) {
      OT_SCRIPT* script = *scripts.At(s);
      auto remapLanguage = [&](OT_LANGUAGE* language) {
        if (language == nullptr) return;
        DYNARRAY<int32_t> kept;
        for (int k = 0; k < language->features.Count(); ++k) {
          const int32_t old = *language->features.At(k);
          const int32_t now = old >= 0 && old < total ? *featureRemap.At(old) : -1;
          if (now >= 0) kept.Append(&now);
        }
        language->features.SetCount(0);
        if (kept.Count() > 0) language->features.Append(kept.Data(), kept.Count());
        std::sort(language->features.Data(), language->features.Data() + language->features.Count());
        const int32_t req = language->requiredFeature;
        language->requiredFeature = req >= 0 && req < total ? *featureRemap.At(req) : -1;
      };
      remapLanguage(script->defaultLanguage.get());
      for (int l = 0; l < script->languages.Count(); ++l) remapLanguage(*script->languages.At(l));
    }
    return error != 0 ? ErrorCode(error) : 0;
  } catch (const Error& e) {
    return ErrorCode(e.code());
  }
}

// --- scripts and language systems ----------------------------------------------------------------

int OT_DATA::ReadScriptList(uint32_t list) {
  try {
    const uint32_t count = ReadU16(list);
    Need(uint64_t{count} * 6);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t at = list + 2 + 6 * i;
      OT_TAG tag;
      ReadRawU32At(&tag.value, &at);
      const uint32_t t = list + ReadU16(at);
      Spend(static_cast<uint64_t>(scripts.Count()));
      int s = -1;
      for (int k = 0; k < scripts.Count() && s < 0; ++k)
        if ((*scripts.At(k))->tag == tag) s = k;
      if (s < 0) {
        auto* script = new OT_SCRIPT(tag);
        try {
          scripts.Append(&script);
        } catch (...) {
          delete script;
          throw;
        }
        s = scripts.Count() - 1;
      }
      OT_SCRIPT* script = *scripts.At(s);
      const uint32_t defaultOffset = ReadU16(t);
      if (defaultOffset != 0) {
        if (!script->defaultLanguage) script->defaultLanguage = std::make_unique<OT_LANGUAGE>();
        ReadLangSys(script->defaultLanguage.get(), t + defaultOffset);
        script->defaultLanguage->tag = OT_TAG("DFLT");
        script->defaultLanguage->script = s;
      }
      const uint32_t languageCount = ReadU16(t + 2);
      Need(uint64_t{languageCount} * 6);
      for (uint32_t k = 0; k < languageCount; ++k) {
        uint32_t r = t + 4 + 6 * k;
        OT_TAG languageTag;
        ReadRawU32At(&languageTag.value, &r);
        const uint32_t offset = ReadU16(r);
        Spend(static_cast<uint64_t>(script->languages.Count()));
        OT_LANGUAGE* language = nullptr;
        for (int l = 0; l < script->languages.Count() && language == nullptr; ++l)
          if ((*script->languages.At(l))->tag == languageTag) language = *script->languages.At(l);
        if (language == nullptr) {
          language = new OT_LANGUAGE(languageTag);
          language->script = s;
          try {
            script->languages.Append(&language);
          } catch (...) {
            delete language;
            throw;
          }
        }
        ReadLangSys(language, t + offset);
      }
    }
  } catch (const Error& e) {
    return ErrorCode(e.code());
  }
  return 0;
}

void OT_DATA::ReadLangSys(OT_LANGUAGE* language, uint32_t position) {
  // A FeatureIndex of this table maps through the remap list; indices past
  // the FeatureList and those of deleted features are dropped.
  auto map = [this](uint32_t a) -> int32_t {
    const int64_t g = int64_t{a} + gsubFeatureBase;
    if (g >= featureRemap.Count()) return -1;
    return *featureRemap.At(static_cast<int>(g));
  };
  auto link = [this, language](int32_t f) {
    OT_FEATURE* feature = f >= 0 && f < features.Count() ? *features.At(f) : nullptr;
    if (feature == nullptr) return;
    Spend(static_cast<uint64_t>(feature->languages.Count()));
    if (IndexOf(feature->languages, language) < 0) feature->languages.Append(&language);
  };
  ReadU16(position);  // LookupOrder
  language->requiredFeature = -1;
  const uint32_t required = ReadU16();
  const uint32_t count = ReadU16();
  Need(uint64_t{count} * 2);
  if (required != 0xFFFF) {
    const int32_t f = map(required);
    if (f >= 0) {
      language->requiredFeature = f;
      link(f);
    }
  }
  for (uint32_t k = 0; k < count; ++k) {
    const int32_t f = map(ReadU16());
    if (f < 0) continue;
    Spend(static_cast<uint64_t>(language->features.Count()) + 1);
    if (IndexOf(language->features, f) < 0) language->features.Append(&f);
    link(f);
  }
  std::sort(language->features.Data(), language->features.Data() + language->features.Count());
}

int OT_DATA::ReadLayoutTable(int kind, FONT* font) {
  tableKind = static_cast<uint16_t>(kind);
  if (kind == OT_LOOKUP::kGSUB) {
    gsubFeatureBase = features.Count();
    gsubLookupBase = lookups.Count();
  }
  // A layout table's work is bounded by its size: a generous number of
  // references per byte, so that honest tables (a coverage range of every
  // glyph takes 6 bytes) are read whole and parts shared many times are not.
  SetWorkBudget(kWorkPerByte * int64_t{Size()} + kWorkFloor);
  const uint32_t scriptList = ReadU16(4);
  const uint32_t featureList = ReadU16(6);
  const uint32_t lookupList = ReadU16(8);
  int answer = lookupList != 0 ? ReadLookupList(lookupList, font) : 0;
  const int f = featureList != 0 ? ReadFeatureList(featureList) : 0;
  if (answer == 0) answer = f;
  const int s = scriptList != 0 ? ReadScriptList(scriptList) : 0;
  if (answer == 0) answer = s;
  SetWorkBudget(-1);
  return answer;
}

// --- application -----------------------------------------------------------------------------------

int OT_COVERAGE::JoiningForm(int i, int separator) const {
  const int n = Count();
  if (n == 0 || i < 0 || i >= n || At(i).glyphIndex == separator) return 0;
  if (n == 1) return 8;
  auto neighbour = [&](int step) {
    for (int k = i + step; k >= 0 && k < n; k += step) {
      const OT_GLYPHREF& r = At(k);
      if (r.glyphIndex == separator) return false;
      if (r.glyphClass >= 2 && r.glyphClass <= 4) continue;
      return true;
    }
    return false;
  };
  const bool left = neighbour(-1);
  const bool right = neighbour(1);
  if (left && right) return 4;
  if (right) return 1;
  if (left) return 2;
  return 8;
}

namespace {

bool TakesPart(const OT_LOOKUP& lookup, const OT_COVERAGE& run, int i, const OT_DATA& data, int mask) {
  const uint16_t c = run.At(i).glyphClass;
  const uint16_t flags = lookup.lookupFlags;
  if ((c == 1 && (flags & OT_LOOKUP::kIgnoreBase)) || (c == 2 && (flags & OT_LOOKUP::kIgnoreLigatures)) ||
      (c == 3 && (flags & OT_LOOKUP::kIgnoreMarks)))
    return false;
  return mask == 0 || (mask & run.JoiningForm(i, data.separatorGlyph)) != 0;
}

}  // namespace

void OT_LOOKUP::ApplySubstitution(const OT_COVERAGE& in, OT_COVERAGE& out, OT_DATA& data, int mask) {
  if (data.nestedLookups.empty()) data.nestedCalls = 0;  // an outermost call
  OT_COVERAGE work(in);
  OT_COVERAGE done;  // the glyphs before position i
  int i = 0;
  while (i < work.Count()) {
    bool applied = false;
    if (work.Count() <= OT_DATA::kMaxRunLength && TakesPart(*this, work, i, data, mask)) {
      for (int k = 0; k < subtables.Count() && !applied; ++k) {
        OT_LOOKUP_SUBTABLE* sub = *subtables.At(k);
        if (sub == nullptr) continue;
        int p = i;
        const int n = sub->ApplySubstitution(work, done, data, &p);
        // A positive answer, or a move without output (an empty multiple
        // sequence deletes the glyph): the run is rebuilt with the output in
        // place of what was consumed, and goes on after the output.
        if (n > 0 || p > i) {
          OT_COVERAGE rebuilt(done);
          for (int r = std::max(p, i); r < work.Count(); ++r) AppendGrowing(rebuilt, work.At(r));
          i = done.Count();
          work = rebuilt;
          applied = true;
        } else {
          // A subtable that answered 0 may have appended nothing; keep the
          // prefix exact.
          while (done.Count() > i) done.Remove(done.Count() - 1);
        }
      }
    }
    if (!applied) {
      AppendGrowing(done, work.At(i));
      ++i;
    }
  }
  out.glyphs.SetCount(0);
  for (int k = 0; k < work.Count(); ++k) AppendGrowing(out, work.At(k));
  out.classIndex = -1;
}

int OT_LOOKUP::ApplyPositioning(const OT_COVERAGE& run, OT_POSRECORD* records, OT_DATA& data, int mask) {
  for (int i = 0; i < run.Count(); ++i) {
    if (!TakesPart(*this, run, i, data, mask)) continue;
    for (int k = 0; k < subtables.Count(); ++k) {
      OT_LOOKUP_SUBTABLE* sub = *subtables.At(k);
      if (sub == nullptr) continue;
      int p = i;
      sub->ApplyPositioning(run, records, i + 2, data, &p);
      if (p != i) break;
    }
  }
  return run.Count();
}

}  // namespace eng
