// Renumbering the glyph ids of GSUB, GPOS and GDEF in place (layout_remap.h).
//
// Every read is from the source bytes, every write goes to the copy: a
// structure two lookups share is renumbered the same way twice, and a
// lookup that is refused half way leaves nothing behind (its writes are
// collected first and applied only when the whole lookup was read).
#include "kip/engine/opentype/layout_remap.h"

#include <set>
#include <utility>

namespace eng {
namespace {

// Why a lookup (or a GDEF structure) cannot be carried.
struct Refused {
  const char* why;
};
constexpr const char* kLacks = "names a glyph the output lacks";
constexpr const char* kOrder = "names glyphs the output's glyph order does not keep in order";
constexpr const char* kUnreadable = "cannot be read";

const char* const kGsubKinds[] = {"",
                                  "single substitution",
                                  "multiple substitution",
                                  "alternate substitution",
                                  "ligature substitution",
                                  "contextual substitution",
                                  "chained contextual substitution",
                                  "extension substitution",
                                  "reverse chaining substitution"};
const char* const kGposKinds[] = {"",
                                  "single positioning",
                                  "pair positioning",
                                  "cursive attachment",
                                  "mark-to-base",
                                  "mark-to-ligature",
                                  "mark-to-mark",
                                  "contextual positioning",
                                  "chained contextual positioning",
                                  "extension positioning"};

class Remapper {
 public:
  Remapper(const std::vector<uint8_t>& in, const std::vector<int32_t>& map) : in_(in), map_(map) {}

  uint16_t U16(size_t at) const {
    if (at > in_.size() || in_.size() - at < 2) throw Refused{kUnreadable};
    return static_cast<uint16_t>(in_[at] << 8 | in_[at + 1]);
  }
  uint32_t U32(size_t at) const { return uint32_t{U16(at)} << 16 | U16(at + 2); }
  // The place an offset leads to; 0 is no place.
  size_t At(size_t base, uint32_t offset) const {
    if (offset == 0 || base + offset >= in_.size()) throw Refused{kUnreadable};
    return base + offset;
  }
  int32_t New(uint32_t glyph) const {
    return glyph < map_.size() && map_[glyph] >= 0 && map_[glyph] <= 0xFFFF ? map_[glyph] : -1;
  }
  int32_t Need(uint32_t glyph) const {
    const int32_t n = New(glyph);
    if (n < 0) throw Refused{kLacks};
    return n;
  }
  void Write(size_t at, uint32_t value) { writes_.emplace_back(at, static_cast<uint16_t>(value)); }

  // Writes collected since the last Begin.
  void Begin() {
    writes_.clear();
    context_ = 0;
  }
  // The longest glyph context a subtable since the last Begin matches
  // (what OS/2 usMaxContext counts).
  void Ctx(uint32_t n) { context_ = n > context_ ? n : context_; }
  uint32_t ContextLength() const { return context_; }
  void Apply(std::vector<uint8_t>* out) const {
    for (const auto& [at, v] : writes_) {
      (*out)[at] = static_cast<uint8_t>(v >> 8);
      (*out)[at + 1] = static_cast<uint8_t>(v);
    }
  }

  void Glyph(size_t at) { Write(at, static_cast<uint32_t>(Need(U16(at)))); }
  void Glyphs(size_t at, uint32_t count, size_t stride = 2) {
    for (uint32_t i = 0; i < count; ++i) Glyph(at + i * stride);
  }

  // Sorted ranges {first, last, value} (coverage and class definition
  // format 2): each stays whole and in order.
  void Ranges(size_t at, uint32_t count) {
    int64_t previous = -1;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t r = at + size_t{i} * 6;
      const uint16_t first = U16(r), last = U16(r + 2);
      U16(r + 4);
      if (last < first) throw Refused{kUnreadable};
      const int32_t start = Need(first);
      for (uint32_t g = first; g <= last; ++g)
        if (Need(g) != start + static_cast<int32_t>(g - first)) throw Refused{kOrder};
      if (start <= previous) throw Refused{kOrder};
      previous = start + (last - first);
      Write(r, static_cast<uint32_t>(start));
      Write(r + 2, static_cast<uint32_t>(previous));
    }
  }

  void Coverage(size_t at) {
    const uint16_t format = U16(at), count = U16(at + 2);
    if (format == 1) {
      // A glyph the source lists twice in a row (some fonts' coverages do)
      // stays twice: a shaper's search finds it the same way.
      int64_t previous = -1;
      for (uint32_t i = 0; i < count; ++i) {
        const int32_t n = Need(U16(at + 4 + size_t{i} * 2));
        if (n < previous || (n == previous && U16(at + 2 + size_t{i} * 2) != U16(at + 4 + size_t{i} * 2)))
          throw Refused{kOrder};
        previous = n;
        Write(at + 4 + size_t{i} * 2, static_cast<uint32_t>(n));
      }
    } else if (format == 2) {
      Ranges(at + 4, count);
    } else {
      throw Refused{kUnreadable};
    }
  }
  // The glyphs of a coverage in coverage order.
  std::vector<uint16_t> CoverageGlyphs(size_t at) const {
    std::vector<uint16_t> out;
    const uint16_t format = U16(at), count = U16(at + 2);
    if (format == 1) {
      for (uint32_t i = 0; i < count; ++i) out.push_back(U16(at + 4 + size_t{i} * 2));
    } else if (format == 2) {
      for (uint32_t i = 0; i < count; ++i) {
        const uint16_t first = U16(at + 4 + size_t{i} * 6), last = U16(at + 6 + size_t{i} * 6);
        for (uint32_t g = first; g <= last; ++g) out.push_back(static_cast<uint16_t>(g));
      }
    } else {
      throw Refused{kUnreadable};
    }
    return out;
  }

  void ClassDef(size_t at) {
    const uint16_t format = U16(at);
    if (format == 1) {
      const uint16_t first = U16(at + 2), count = U16(at + 4);
      if (count == 0) return;
      U16(at + 6 + (size_t{count} - 1) * 2);
      const int32_t start = Need(first);
      for (uint32_t i = 1; i < count; ++i)
        if (Need(first + i) != start + static_cast<int32_t>(i)) throw Refused{kOrder};
      Write(at + 2, static_cast<uint32_t>(start));
    } else if (format == 2) {
      Ranges(at + 4, U16(at + 2));
    } else {
      throw Refused{kUnreadable};
    }
  }
  void ClassDefIfAny(size_t base, uint16_t offset) {
    if (offset != 0) ClassDef(At(base, offset));
  }

  // Lookups a contextual subtable calls, {sequence index, lookup index}.
  void LookupRecords(size_t at, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) called_.insert(U16(at + size_t{i} * 4 + 2));
  }

  // Contextual (GSUB 5, GPOS 7) subtables.
  void Context(size_t at) {
    const uint16_t format = U16(at);
    if (format == 1) {
      Coverage(At(at, U16(at + 2)));
      const uint16_t sets = U16(at + 4);
      for (uint32_t s = 0; s < sets; ++s) {
        const uint16_t o = U16(at + 6 + size_t{s} * 2);
        if (o == 0) continue;
        const size_t set = At(at, o);
        const uint16_t rules = U16(set);
        for (uint32_t r = 0; r < rules; ++r) {
          const size_t rule = At(set, U16(set + 2 + size_t{r} * 2));
          const uint16_t glyphs = U16(rule), records = U16(rule + 2);
          if (glyphs == 0) throw Refused{kUnreadable};
          Ctx(glyphs);
          Glyphs(rule + 4, glyphs - 1u);
          LookupRecords(rule + 4 + (size_t{glyphs} - 1) * 2, records);
        }
      }
    } else if (format == 2) {
      Coverage(At(at, U16(at + 2)));
      ClassDef(At(at, U16(at + 4)));
      const uint16_t sets = U16(at + 6);
      for (uint32_t s = 0; s < sets; ++s) {
        const uint16_t o = U16(at + 8 + size_t{s} * 2);
        if (o == 0) continue;
        const size_t set = At(at, o);
        const uint16_t rules = U16(set);
        for (uint32_t r = 0; r < rules; ++r) {
          const size_t rule = At(set, U16(set + 2 + size_t{r} * 2));
          const uint16_t glyphs = U16(rule), records = U16(rule + 2);
          if (glyphs == 0) throw Refused{kUnreadable};
          Ctx(glyphs);
          LookupRecords(rule + 4 + (size_t{glyphs} - 1) * 2, records);
        }
      }
    } else if (format == 3) {
      const uint16_t glyphs = U16(at + 2), records = U16(at + 4);
      Ctx(glyphs);
      for (uint32_t i = 0; i < glyphs; ++i) Coverage(At(at, U16(at + 6 + size_t{i} * 2)));
      LookupRecords(at + 6 + size_t{glyphs} * 2, records);
    } else {
      throw Refused{kUnreadable};
    }
  }

  // Chained contextual (GSUB 6, GPOS 8) subtables.
  void Chain(size_t at) {
    const uint16_t format = U16(at);
    if (format == 1 || format == 2) {
      Coverage(At(at, U16(at + 2)));
      size_t p = at + 4;
      if (format == 2) {
        ClassDefIfAny(at, U16(at + 4));
        ClassDef(At(at, U16(at + 6)));
        ClassDefIfAny(at, U16(at + 8));
        p = at + 10;
      }
      const uint16_t sets = U16(p);
      for (uint32_t s = 0; s < sets; ++s) {
        const uint16_t o = U16(p + 2 + size_t{s} * 2);
        if (o == 0) continue;
        const size_t set = At(at, o);
        const uint16_t rules = U16(set);
        for (uint32_t r = 0; r < rules; ++r) {
          const size_t rule = At(set, U16(set + 2 + size_t{r} * 2));
          size_t q = rule;
          const uint16_t backtrack = U16(q);
          if (format == 1) Glyphs(q + 2, backtrack);
          q += 2 + size_t{backtrack} * 2;
          const uint16_t input = U16(q);
          if (input == 0) throw Refused{kUnreadable};
          if (format == 1) Glyphs(q + 2, input - 1u);
          q += 2 + (size_t{input} - 1) * 2;
          const uint16_t lookahead = U16(q);
          Ctx(uint32_t{input} + lookahead);
          if (format == 1) Glyphs(q + 2, lookahead);
          q += 2 + size_t{lookahead} * 2;
          LookupRecords(q + 2, U16(q));
        }
      }
    } else if (format == 3) {
      size_t q = at + 2;
      uint32_t counted = 0;
      for (int part = 0; part < 3; ++part) {
        const uint16_t count = U16(q);
        if (part > 0) counted += count;
        for (uint32_t i = 0; i < count; ++i) Coverage(At(at, U16(q + 2 + size_t{i} * 2)));
        q += 2 + size_t{count} * 2;
      }
      Ctx(counted);
      LookupRecords(q + 2, U16(q));
    } else {
      throw Refused{kUnreadable};
    }
  }

  static size_t ValueSize(uint16_t format) {
    size_t n = 0;
    for (int bit = 0; bit < 8; ++bit) n += (format >> bit) & 1u;
    return n * 2;
  }

  void Gsub(uint16_t type, size_t at, int depth) {
    const uint16_t format = U16(at);
    if (type >= 1 && type <= 3) Ctx(1);
    switch (type) {
      case 1: {
        const size_t coverage = At(at, U16(at + 2));
        if (format == 1) {
          const uint16_t delta = U16(at + 4);
          int64_t newDelta = -1;
          for (uint16_t g : CoverageGlyphs(coverage)) {
            const int32_t to = Need(static_cast<uint16_t>(g + delta));
            const int64_t d = (to - Need(g)) & 0xFFFF;
            if (newDelta >= 0 && d != newDelta) throw Refused{kOrder};
            newDelta = d;
          }
          if (newDelta >= 0) Write(at + 4, static_cast<uint32_t>(newDelta));
        } else if (format == 2) {
          Glyphs(at + 6, U16(at + 4));
        } else {
          throw Refused{kUnreadable};
        }
        Coverage(coverage);
        return;
      }
      case 2:
      case 3: {
        if (format != 1) throw Refused{kUnreadable};
        Coverage(At(at, U16(at + 2)));
        const uint16_t count = U16(at + 4);
        for (uint32_t i = 0; i < count; ++i) {
          const size_t sequence = At(at, U16(at + 6 + size_t{i} * 2));
          Glyphs(sequence + 2, U16(sequence));
        }
        return;
      }
      case 4: {
        if (format != 1) throw Refused{kUnreadable};
        Coverage(At(at, U16(at + 2)));
        const uint16_t sets = U16(at + 4);
        for (uint32_t s = 0; s < sets; ++s) {
          const size_t set = At(at, U16(at + 6 + size_t{s} * 2));
          const uint16_t count = U16(set);
          for (uint32_t i = 0; i < count; ++i) {
            const size_t ligature = At(set, U16(set + 2 + size_t{i} * 2));
            Glyph(ligature);
            const uint16_t components = U16(ligature + 2);
            if (components == 0) throw Refused{kUnreadable};
            Ctx(components);
            Glyphs(ligature + 4, components - 1u);
          }
        }
        return;
      }
      case 5:
        Context(at);
        return;
      case 6:
        Chain(at);
        return;
      case 7: {
        const uint16_t inner = U16(at + 2);
        if (format != 1 || depth > 0 || inner == 7) throw Refused{kUnreadable};
        const uint32_t offset = U32(at + 4);
        Gsub(inner, At(at, offset), depth + 1);
        return;
      }
      case 8: {
        if (format != 1) throw Refused{kUnreadable};
        Coverage(At(at, U16(at + 2)));
        size_t q = at + 4;
        for (int part = 0; part < 2; ++part) {
          const uint16_t count = U16(q);
          if (part == 1) Ctx(1u + count);
          for (uint32_t i = 0; i < count; ++i) Coverage(At(at, U16(q + 2 + size_t{i} * 2)));
          q += 2 + size_t{count} * 2;
        }
        Glyphs(q + 2, U16(q));
        return;
      }
      default:
        throw Refused{kUnreadable};
    }
  }

  void Gpos(uint16_t type, size_t at, int depth) {
    const uint16_t format = U16(at);
    if (type >= 1 && type <= 6) Ctx(type == 1 ? 1 : 2);
    switch (type) {
      case 1:
      case 3:
        Coverage(At(at, U16(at + 2)));
        return;
      case 2: {
        Coverage(At(at, U16(at + 2)));
        if (format == 1) {
          const size_t stride = 2 + ValueSize(U16(at + 4)) + ValueSize(U16(at + 6));
          const uint16_t sets = U16(at + 8);
          for (uint32_t s = 0; s < sets; ++s) {
            const size_t set = At(at, U16(at + 10 + size_t{s} * 2));
            const uint16_t count = U16(set);
            int64_t previous = -1;
            for (uint32_t i = 0; i < count; ++i) {
              const size_t record = set + 2 + i * stride;
              U16(record + stride - 2);
              const int32_t n = Need(U16(record));
              if (n <= previous) throw Refused{kOrder};
              previous = n;
              Write(record, static_cast<uint32_t>(n));
            }
          }
        } else if (format == 2) {
          ClassDef(At(at, U16(at + 8)));
          ClassDef(At(at, U16(at + 10)));
        } else {
          throw Refused{kUnreadable};
        }
        return;
      }
      case 4:
      case 5:
      case 6:
        Coverage(At(at, U16(at + 2)));
        Coverage(At(at, U16(at + 4)));
        return;
      case 7:
        Context(at);
        return;
      case 8:
        Chain(at);
        return;
      case 9: {
        const uint16_t inner = U16(at + 2);
        if (format != 1 || depth > 0 || inner == 9) throw Refused{kUnreadable};
        Gpos(inner, At(at, U32(at + 4)), depth + 1);
        return;
      }
      default:
        throw Refused{kUnreadable};
    }
  }

  std::set<uint16_t>& Called() { return called_; }

 private:
  const std::vector<uint8_t>& in_;
  const std::vector<int32_t>& map_;
  std::vector<std::pair<size_t, uint16_t>> writes_;
  std::set<uint16_t> called_;
  uint32_t context_ = 0;
};

// GSUB or GPOS: every lookup renumbered or emptied.  False when the lookup
// list cannot be read.
bool RemapLookups(const std::vector<uint8_t>& in, bool gpos, const std::vector<int32_t>& map,
                  std::vector<uint8_t>* out, LayoutRemapResult* result) {
  const char* table = gpos ? "GPOS" : "GSUB";
  Remapper r(in, map);
  size_t list = 0;
  uint16_t count = 0;
  try {
    const uint32_t version = r.U32(0);
    if (version != 0x00010000u && version != 0x00010001u) throw Refused{kUnreadable};
    list = r.At(0, r.U16(8));
    count = r.U16(list);
    r.U16(list + 2 * size_t{count});
  } catch (const Refused&) {
    result->notes.push_back(std::string("the font's ") + table + " cannot be read: it is not carried");
    return false;
  }
  *out = in;
  struct Lookup {
    size_t at = 0;
    uint16_t type = 0;
    const char* why = nullptr;  // refused: the reason
    std::set<uint16_t> called;
    uint32_t context = 0;
  };
  std::vector<Lookup> lookups(count);
  for (uint32_t i = 0; i < count; ++i) {
    Lookup& l = lookups[i];
    r.Begin();
    r.Called().clear();
    try {
      l.at = r.At(list, r.U16(list + 2 + size_t{i} * 2));
      l.type = r.U16(l.at);
      const uint16_t subtables = r.U16(l.at + 4);
      for (uint32_t s = 0; s < subtables; ++s) {
        const size_t sub = r.At(l.at, r.U16(l.at + 6 + size_t{s} * 2));
        if (gpos)
          r.Gpos(l.type, sub, 0);
        else
          r.Gsub(l.type, sub, 0);
      }
    } catch (const Refused& e) {
      l.why = e.why;
    }
    if (l.at == 0 || l.at + 6 > in.size()) {
      // The lookup list itself is damaged: nothing of it can be trusted.
      result->notes.push_back(std::string("the font's ") + table + " lookup list cannot be read: it is not carried");
      out->clear();
      return false;
    }
    if (l.why == nullptr) r.Apply(out);
    l.called = r.Called();
    l.context = r.ContextLength();
  }
  // A lookup that calls an emptied lookup (or one that is not there) would
  // act otherwise than in the source: it is emptied too.
  for (bool changed = true; changed;) {
    changed = false;
    for (Lookup& l : lookups) {
      if (l.why != nullptr) continue;
      for (uint16_t c : l.called)
        if (c >= lookups.size() || lookups[c].why != nullptr) {
          l.why = "calls a lookup that is left out";
          changed = true;
          break;
        }
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    const Lookup& l = lookups[i];
    if (l.why == nullptr) {
      ++result->lookupsKept;
      if (static_cast<int32_t>(l.context) > result->maxContext) result->maxContext = static_cast<int32_t>(l.context);
      continue;
    }
    ++result->lookupsEmptied;
    const unsigned t = l.type;
    const char* kind = gpos ? (t < 10 ? kGposKinds[t] : "unknown kind") : (t < 9 ? kGsubKinds[t] : "unknown kind");
    result->notes.push_back(std::string(table) + " lookup " + std::to_string(i) + " (" + (*kind ? kind : "unknown kind") +
                            ") " + l.why + ": it is left out");
    // No subtables, and no filtering set after them.
    const uint16_t flag = static_cast<uint16_t>((*out)[l.at + 2] << 8 | (*out)[l.at + 3]) & ~0x0010u;
    (*out)[l.at + 2] = static_cast<uint8_t>(flag >> 8);
    (*out)[l.at + 3] = static_cast<uint8_t>(flag);
    (*out)[l.at + 4] = 0;
    (*out)[l.at + 5] = 0;
  }
  return true;
}

bool RemapGdef(const std::vector<uint8_t>& in, const std::vector<int32_t>& map, std::vector<uint8_t>* out,
               LayoutRemapResult* result) {
  Remapper r(in, map);
  r.Begin();
  const char* part = "its header";
  try {
    const uint32_t version = r.U32(0);
    if (version != 0x00010000u && version != 0x00010002u && version != 0x00010003u) throw Refused{kUnreadable};
    part = "its glyph classes";
    r.ClassDefIfAny(0, r.U16(4));
    part = "its attachment points";
    if (const uint16_t o = r.U16(6); o != 0) r.Coverage(r.At(o, r.U16(r.At(0, o))));
    part = "its ligature carets";
    if (const uint16_t o = r.U16(8); o != 0) r.Coverage(r.At(o, r.U16(r.At(0, o))));
    part = "its mark attachment classes";
    r.ClassDefIfAny(0, r.U16(10));
    if (version >= 0x00010002u) {
      part = "its mark filtering sets";
      if (const uint16_t o = r.U16(12); o != 0) {
        const size_t sets = r.At(0, o);
        if (r.U16(sets) != 1) throw Refused{kUnreadable};
        const uint16_t count = r.U16(sets + 2);
        for (uint32_t i = 0; i < count; ++i) r.Coverage(r.At(sets, r.U32(sets + 4 + size_t{i} * 4)));
      }
    }
  } catch (const Refused& e) {
    result->notes.push_back(std::string("the font's GDEF (") + part + ") " + e.why + ": no layout table is carried");
    return false;
  }
  *out = in;
  r.Apply(out);
  return true;
}

}  // namespace

bool RemapMathTable(const std::vector<uint8_t>& math, const std::vector<int32_t>& newGlyph, std::vector<uint8_t>* out,
                    std::string* why) {
  Remapper r(math, newGlyph);
  r.Begin();
  const char* part = "its header";
  try {
    if (r.U32(0) != 0x00010000u) throw Refused{kUnreadable};
    r.U16(4);  // the constants name no glyph
    if (const uint16_t info = r.U16(6); info != 0) {
      const size_t at = r.At(0, info);
      part = "its italics corrections";
      if (const uint16_t o = r.U16(at); o != 0) r.Coverage(r.At(r.At(at, o), r.U16(r.At(at, o))));
      part = "its top accent attachments";
      if (const uint16_t o = r.U16(at + 2); o != 0) r.Coverage(r.At(r.At(at, o), r.U16(r.At(at, o))));
      part = "its extended shapes";
      if (const uint16_t o = r.U16(at + 4); o != 0) r.Coverage(r.At(at, o));
      part = "its kerning";
      if (const uint16_t o = r.U16(at + 6); o != 0) r.Coverage(r.At(r.At(at, o), r.U16(r.At(at, o))));
    }
    if (const uint16_t variants = r.U16(8); variants != 0) {
      part = "its variants";
      const size_t at = r.At(0, variants);
      if (const uint16_t o = r.U16(at + 2); o != 0) r.Coverage(r.At(at, o));
      if (const uint16_t o = r.U16(at + 4); o != 0) r.Coverage(r.At(at, o));
      const uint32_t count = uint32_t{r.U16(at + 6)} + r.U16(at + 8);
      for (uint32_t i = 0; i < count; ++i) {
        const uint16_t o = r.U16(at + 10 + size_t{i} * 2);
        if (o == 0) continue;
        const size_t construction = r.At(at, o);
        r.Glyphs(construction + 4, r.U16(construction + 2), 4);
        if (const uint16_t assembly = r.U16(construction); assembly != 0) {
          const size_t a = r.At(construction, assembly);
          r.Glyphs(a + 6, r.U16(a + 4), 10);
        }
      }
    }
  } catch (const Refused& e) {
    if (why != nullptr) *why = std::string(part) + " " + e.why;
    return false;
  }
  *out = math;
  r.Apply(out);
  return true;
}

LayoutRemapResult RemapLayoutTables(const std::vector<uint8_t>& gsub, const std::vector<uint8_t>& gpos,
                                    const std::vector<uint8_t>& gdef, const std::vector<int32_t>& newGlyph) {
  LayoutRemapResult result;
  if (!gdef.empty() && !RemapGdef(gdef, newGlyph, &result.gdef, &result)) result.ok = false;
  if (result.ok && !gsub.empty() && !RemapLookups(gsub, false, newGlyph, &result.gsub, &result)) result.ok = false;
  if (result.ok && !gpos.empty() && !RemapLookups(gpos, true, newGlyph, &result.gpos, &result)) result.ok = false;
  if (!result.ok) {
    result.gsub.clear();
    result.gpos.clear();
    result.gdef.clear();
  }
  return result;
}

}  // namespace eng
