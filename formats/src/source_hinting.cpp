// A TrueType source's own hinting kept with the editor font (source_hinting.h).
#include "kip/formats/source_hinting.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/glyph.h"
#include "kip/engine/memory.h"
#include "kip/engine/truetype/glyf.h"
#include "kip/formats/engine_composites.h"
#include "kip/formats/kept_tables.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/array.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "fnv_digest.h"

namespace kip {
namespace {

// Bounds-checked big-endian reading: a read past the end sets !ok and
// answers 0.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool ok = true;
  bool Has(size_t n) {
    if (!ok || at > size || size - at < n) ok = false;
    return ok;
  }
  uint32_t U16() {
    if (!Has(2)) return 0;
    const uint32_t v = uint32_t{data[at]} << 8 | data[at + 1];
    at += 2;
    return v;
  }
  uint32_t U32() {
    const uint32_t high = U16();
    return high << 16 | U16();
  }
  void Bytes(size_t n, std::vector<uint8_t>* out) {
    if (!Has(n)) return;
    out->assign(data + at, data + at + n);
    at += n;
  }
};

std::string NameOfCodeIn(Obj encoding, int32_t code) {
  if (!encoding || code < 0 || code >= PsOpLength(encoding)) return {};
  Obj n = PsOpGet(encoding, code);
  const char* s = n ? MStrText(n) : nullptr;
  return s ? s : "";
}

void FontEms(Obj font, Fixed* em, int32_t* userEm) {
  *em = TagDictGetMReal(font, tag::em);
  if (*em <= 0) *em = kDefaultEm << 16;
  *userEm = TagDictKnown(font, tag::UserEm) ? TagDictGetLong(font, tag::UserEm) : *em >> 16;
  if (*userEm <= 0) *userEm = *em >> 16;
}

// The lines of a text ("a\nb" -> a, b; "" -> one empty line).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t from = 0;;) {
    const size_t to = text.find('\n', from);
    lines.push_back(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
    if (to == std::string::npos) break;
    from = to + 1;
  }
  return lines;
}

// The editor's characters by glyph name; a name two characters hold
// names neither.
std::unordered_map<std::string, Obj> CharsByName(Obj font) {
  std::unordered_map<std::string, Obj> out;
  Obj encoding = TagDictGet(font, tag::Encoding);
  Obj chars = TagDictGet(font, tag::chars);
  if (!encoding || !chars) return out;
  // The characters walked once (each code the encoding covers), rather
  // than every code of the encoding looked up in them.
  struct Walk {
    std::unordered_map<std::string, Obj>* out;
    Obj encoding;
    int32_t codes;
  } walk{&out, encoding, PsOpLength(encoding)};
  out.reserve(static_cast<size_t>(ArrayGetCount(chars)));
  Send<sel::LODictForAll_t>(chars, [](int32_t code, Obj ch, intptr_t a, Obj) {
    auto* w = reinterpret_cast<Walk*>(a);
    if (code < 0 || code >= w->codes) return;
    Obj name = PsOpGet(w->encoding, code);
    const char* text = name ? MStrText(name) : nullptr;
    if (text == nullptr || *text == 0) return;
    auto [it, added] = w->out->emplace(text, ch);
    if (!added) it->second = nullptr;
  }, reinterpret_cast<intptr_t>(&walk), false);
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeSourceHinting(const SourceHinting& h) {
  // Sized once (a font's record holds most of its glyf table) and written
  // in place.
  size_t size = 4 + 16 + 12 + h.prep.size() + h.fpgm.size() + h.cvt.size() + 4;
  for (const SourceHinting::Glyph& g : h.glyphs)
    size += 2 + std::min<size_t>(g.name.size(), 0xFFFF) + 12 + 16 + g.glyf.size() + g.parts.size() + g.leaves.size() +
            g.leafMetrics.size();
  std::vector<uint8_t> out(size);
  size_t at = 0;
  const auto put = [&out, &at](const void* bytes, size_t n) {
    if (n == 0) return;
    if (n > out.size() - at) out.resize(at + n);
    std::memcpy(out.data() + at, bytes, n);
    at += n;
  };
  const auto put16 = [&put](uint32_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    put(b, 2);
  };
  const auto put32 = [&put](uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v)};
    put(b, 4);
  };
  // A 32-bit length, then the bytes.
  const auto putBytes32 = [&](const void* bytes, size_t n) {
    put32(static_cast<uint32_t>(n));
    put(bytes, n);
  };
  put("KSH2", 4);
  put16(h.unitsPerEm);
  for (uint16_t v : h.limits) put16(v);
  putBytes32(h.prep.data(), h.prep.size());
  putBytes32(h.fpgm.data(), h.fpgm.size());
  putBytes32(h.cvt.data(), h.cvt.size());
  put32(static_cast<uint32_t>(h.glyphs.size()));
  for (const SourceHinting::Glyph& g : h.glyphs) {
    const size_t n = std::min<size_t>(g.name.size(), 0xFFFF);
    put16(static_cast<uint32_t>(n));
    put(g.name.data(), n);
    put16(static_cast<uint16_t>(g.lsb));
    put16(g.advance);
    put32(static_cast<uint32_t>(g.digest >> 32));
    put32(static_cast<uint32_t>(g.digest));
    putBytes32(g.glyf.data(), g.glyf.size());
    putBytes32(g.parts.data(), g.parts.size());
    putBytes32(g.leaves.data(), g.leaves.size());
    putBytes32(g.leafMetrics.data(), g.leafMetrics.size());
  }
  out.resize(at);
  return out;
}

bool DecodeSourceHinting(const uint8_t* data, size_t size, SourceHinting* out) {
  if (out != nullptr) *out = SourceHinting();
  if (data == nullptr || size < 4 || (std::memcmp(data, "KSH1", 4) != 0 && std::memcmp(data, "KSH2", 4) != 0))
    return false;
  const bool withLeaves = data[3] == '2';
  Reader r{data, size, 4};
  SourceHinting h;
  h.unitsPerEm = static_cast<uint16_t>(r.U16());
  for (uint16_t& v : h.limits) v = static_cast<uint16_t>(r.U16());
  for (std::vector<uint8_t>* program : {&h.prep, &h.fpgm, &h.cvt}) r.Bytes(r.U32(), program);
  const uint32_t count = r.U32();
  // Each glyph takes at least 22 bytes: a count beyond what is left is damage.
  if (!r.ok || count > (size - r.at) / 22) return false;
  h.glyphs.reserve(count);
  for (uint32_t i = 0; i < count && r.ok; ++i) {
    SourceHinting::Glyph g;
    std::vector<uint8_t> name;
    r.Bytes(r.U16(), &name);
    g.name.assign(name.begin(), name.end());
    g.lsb = static_cast<int16_t>(r.U16());
    g.advance = static_cast<uint16_t>(r.U16());
    const uint64_t high = r.U32();
    g.digest = high << 32 | r.U32();
    r.Bytes(r.U32(), &g.glyf);
    std::vector<uint8_t> parts;
    r.Bytes(r.U32(), &parts);
    g.parts.assign(parts.begin(), parts.end());
    if (withLeaves) {
      std::vector<uint8_t> leaves;
      r.Bytes(r.U32(), &leaves);
      g.leaves.assign(leaves.begin(), leaves.end());
      r.Bytes(r.U32(), &g.leafMetrics);
    }
    h.glyphs.push_back(std::move(g));
  }
  if (!r.ok || r.at != size) return false;
  if (out != nullptr) *out = std::move(h);
  return true;
}

bool FontSourceHinting(Obj font, SourceHinting* out) {
  std::vector<uint8_t> bytes;
  return FontKeptTable(font, kSourceHintingTag, &bytes) && DecodeSourceHinting(bytes.data(), bytes.size(), out);
}

void FontSetSourceHinting(Obj font, const SourceHinting* hinting) {
  if (hinting == nullptr) {
    FontReplaceKeptTable(font, kSourceHintingTag, nullptr);
    return;
  }
  const std::vector<uint8_t> record = EncodeSourceHinting(*hinting);
  FontReplaceKeptTable(font, kSourceHintingTag, &record);
}

namespace {

// A component mixed into a digest: its base's name in the font's
// encoding, then its origin and matrix.
void MixComponent(OutlineDigest* digest, Obj encoding, Obj component) {
  const std::string name = NameOfCodeIn(encoding, Send<sel::GetCharNum_t>(component));
  Matrix m, inverse;
  Send<sel::GetMatrix_t>(component, &m, &inverse);
  FixPoint origin;
  MatrixTransformPoint(m, 0, 0, &origin);
  digest->Mix(name.data(), name.size());
  digest->Op('k', {double(origin.x), double(origin.y), m.real(kMa), m.real(kMb), m.real(kMc), m.real(kMd)});
}

// What a digest of a font's characters looks up in the font: its ems,
// and its encoding (at the first component met).
struct DigestLookups {
  Obj font = nullptr;
  Fixed em = 0;
  int32_t userEm = 0;
  Obj encoding = nullptr;
  bool encodingFound = false;
  explicit DigestLookups(Obj f) : font(f) { FontEms(font, &em, &userEm); }
};

// CharOutlineDigest of a character's path list, the font's entries looked
// up once for a walk over all of its characters.
uint64_t PathListDigest(DigestLookups* lookups, Obj list) {
  OutlineDigest digest;
  struct Walk {
    OutlineDigest* digest;
    DigestLookups* lookups;
  } walk{&digest, lookups};
  MListEach(list, [](Obj e, intptr_t a, Obj, int32_t) {
    auto* w = reinterpret_cast<Walk*>(a);
    DigestLookups* l = w->lookups;
    if (ObjectIsKindOf(e, kClass_CharCompPath)) {
      if (!l->encodingFound) {
        l->encoding = TagDictGet(l->font, tag::Encoding);
        l->encodingFound = true;
      }
      MixComponent(w->digest, l->encoding, e);
      return;
    }
    SendPathOutline(w->digest, e, l->userEm, l->em);
  }, reinterpret_cast<intptr_t>(&walk));
  return digest.value;
}

}  // namespace

uint64_t CharOutlineDigest(Obj font, Obj character) {
  Obj list = character ? CharPathList(character) : nullptr;
  if (!list) return OutlineDigest().value;
  DigestLookups lookups(font);
  return PathListDigest(&lookups, list);
}

// The digest of the transfer calls an outline makes (FNV-1a, 64 bits).
OutlineDigest::OutlineDigest(eng::bv2kip_transfer* next) : value(kFnvOffset), next_(next) {}

void OutlineDigest::Mix(const void* bytes, size_t n) { value = FnvMix(value, bytes, n); }

void OutlineDigest::Op(char op, std::initializer_list<double> values) {
  Mix(&op, 1);
  for (double v : values) Mix(&v, sizeof v);
}

void OutlineDigest::Component(Obj font, Obj component) {
  MixComponent(this, TagDictGet(font, tag::Encoding), component);
}

void OutlineDigest::move_to(int32_t x, int32_t y, int32_t open) {
  Op('m', {double(x), double(y), double(open)});
  if (next_) next_->move_to(x, y, open);
}
void OutlineDigest::line_to(int32_t x, int32_t y) {
  Op('l', {double(x), double(y)});
  if (next_) next_->line_to(x, y);
}
void OutlineDigest::curve_to(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) {
  Op('c', {double(x1), double(y1), double(x2), double(y2), double(x), double(y)});
  if (next_) next_->curve_to(x1, y1, x2, y2, x, y);
}
void OutlineDigest::move_to_exact(double x, double y, int32_t open) {
  Op('M', {x, y, double(open)});
  if (next_) next_->move_to_exact(x, y, open);
}
void OutlineDigest::line_to_exact(double x, double y) {
  Op('L', {x, y});
  if (next_) next_->line_to_exact(x, y);
}
void OutlineDigest::curve_to_exact(double x1, double y1, double x2, double y2, double x, double y) {
  Op('C', {x1, y1, x2, y2, x, y});
  if (next_) next_->curve_to_exact(x1, y1, x2, y2, x, y);
}
void OutlineDigest::end_outline() {
  Op('e', {});
  if (next_) next_->end_outline();
}

bool CollectSourceHinting(const std::function<std::vector<uint8_t>(const char*)>& table,
                          const std::vector<std::string>& names, SourceHinting* out) {
  *out = SourceHinting();
  SourceHinting h;
  h.prep = table("prep");
  h.fpgm = table("fpgm");
  h.cvt = table("cvt ");
  if (h.prep.empty() && h.fpgm.empty() && h.cvt.empty()) return false;
  const std::vector<uint8_t> head = table("head"), maxp = table("maxp"), loca = table("loca"), glyf = table("glyf"),
                             hhea = table("hhea"), hmtx = table("hmtx");
  Reader headIn{head.data(), head.size(), 18};
  h.unitsPerEm = static_cast<uint16_t>(headIn.U16());
  headIn.at = 50;
  const uint32_t longLoca = headIn.U16();
  Reader maxpIn{maxp.data(), maxp.size(), 4};
  const uint32_t glyphs = maxpIn.U16();
  if (maxp.size() < 32) return false;
  maxpIn.at = 14;
  for (int i = 0; i < 6; ++i) h.limits[i] = static_cast<uint16_t>(maxpIn.U16());
  h.limits[6] = static_cast<uint16_t>(maxpIn.U16());
  Reader hheaIn{hhea.data(), hhea.size(), 34};
  const uint32_t metrics = hheaIn.U16();
  if (!headIn.ok || !maxpIn.ok || !hheaIn.ok || metrics == 0 || glyphs == 0 || names.size() < glyphs) return false;
  // How many glyphs bear each name (views of names, which outlives it).
  std::unordered_map<std::string_view, int> seen;
  seen.reserve(glyphs);
  for (uint32_t g = 0; g < glyphs; ++g) ++seen[names[g]];
  // The glyph a component stands for: a composite that only places one
  // other glyph where it is (no offset, no scale, no program of its own)
  // is that glyph, as the editor holds it, with the same points in the
  // same order.
  const auto placed = [&](uint32_t part) {
    for (int depth = 0; depth < 8 && part < glyphs; ++depth) {
      Reader at{loca.data(), loca.size(), longLoca ? 4u * part : 2u * part};
      const uint32_t start = longLoca ? at.U32() : 2 * at.U16();
      const uint32_t end = longLoca ? at.U32() : 2 * at.U16();
      if (!at.ok || end <= start || end > glyf.size()) break;
      Reader entry{glyf.data() + start, end - start, 0};
      if (static_cast<int16_t>(entry.U16()) >= 0) break;
      entry.at = 10;
      const uint32_t flags = entry.U16();
      const uint32_t base = entry.U16();
      uint32_t dx = 0, dy = 0;
      if ((flags & 1) != 0) {
        dx = entry.U16();
        dy = entry.U16();
      } else {
        const uint32_t both = entry.U16();
        dx = both >> 8;
        dy = both & 0xFF;
      }
      if (!entry.ok || (flags & (0x20 | 0x08 | 0x40 | 0x80 | 0x100)) != 0 || (flags & 2) == 0 || dx != 0 || dy != 0) break;
      part = base;
    }
    return part < glyphs ? names[part] : std::string();
  };
  // A composite's components (flags, glyph), or false for a glyph that is
  // not a composite or does not read.
  const auto components = [&](uint32_t part, std::vector<std::pair<uint32_t, uint32_t>>* out) {
    out->clear();
    if (part >= glyphs) return false;
    Reader at{loca.data(), loca.size(), longLoca ? 4u * part : 2u * part};
    const uint32_t start = longLoca ? at.U32() : 2 * at.U16();
    const uint32_t end = longLoca ? at.U32() : 2 * at.U16();
    if (!at.ok || end <= start || end > glyf.size()) return false;
    Reader entry{glyf.data() + start, end - start, 0};
    if (static_cast<int16_t>(entry.U16()) >= 0) return false;
    entry.at = 10;
    for (uint32_t flags = 0x20; (flags & 0x20) != 0;) {
      flags = entry.U16();
      const uint32_t base = entry.U16();
      entry.at += (flags & 1) ? 4 : 2;
      entry.at += (flags & 0x80) ? 8 : (flags & 0x40) ? 4 : (flags & 0x08) ? 2 : 0;
      if (!entry.ok || entry.at > entry.size) return false;
      out->emplace_back(flags, base);
    }
    return true;
  };
  // The simple glyphs a composite comes to as the editor holds it, nested
  // composites flattened in place, each with whether the source's
  // USE_MY_METRICS leads down to it: a flagged component whose glyph is a
  // composite passes the flag on to that composite's own flagged parts (a
  // composite without one passes it to none).  False for damage, a cycle,
  // nesting deeper than the open follows, or more work than a font may
  // ask of it.
  size_t budget = size_t{1} << 20;
  const std::function<bool(uint32_t, bool, int, std::vector<std::pair<uint32_t, bool>>*)> flatten =
      [&](uint32_t part, bool carry, int depth, std::vector<std::pair<uint32_t, bool>>* leaves) {
        std::vector<std::pair<uint32_t, uint32_t>> parts;
        if (depth > 16 || budget == 0 || !components(part, &parts)) return false;
        --budget;
        std::vector<std::pair<uint32_t, uint32_t>> inner;
        for (const auto& [flags, base] : parts) {
          const bool flagged = carry && (flags & 0x200) != 0;
          if (components(base, &inner)) {
            if (!flatten(base, flagged, depth + 1, leaves)) return false;
          } else {
            if (base >= glyphs || budget == 0) return false;
            --budget;
            leaves->emplace_back(base, flagged);
          }
        }
        return true;
      };
  std::vector<std::pair<uint32_t, uint32_t>> topParts, nested;
  std::vector<std::pair<uint32_t, bool>> leaves;
  for (uint32_t g = 0; g < glyphs; ++g) {
    Reader at{loca.data(), loca.size(), longLoca ? 4u * g : 2u * g};
    const uint32_t start = longLoca ? at.U32() : 2 * at.U16();
    const uint32_t end = longLoca ? at.U32() : 2 * at.U16();
    if (!at.ok) return false;
    if (end <= start) continue;  // an empty glyph has no points and no program
    if (end > glyf.size()) return false;
    Reader entry{glyf.data() + start, end - start, 0};
    const int16_t contours = static_cast<int16_t>(entry.U16());
    // The instruction length: after the end points of a simple glyph,
    // after the last component of a composite (flag 0x100 says there is one).
    std::string parts;
    uint32_t instructions = 0;
    if (contours >= 0) {
      entry.at = 10 + 2 * static_cast<size_t>(contours);
      instructions = entry.U16();
    } else {
      entry.at = 10;
      uint32_t flags = 0x20;
      while ((flags & 0x20) != 0 && entry.ok) {
        flags = entry.U16();
        const uint32_t part = entry.U16();
        parts += (parts.empty() ? "" : "\n") + placed(part);
        entry.at += (flags & 1) ? 4 : 2;
        entry.at += (flags & 0x80) ? 8 : (flags & 0x40) ? 4 : (flags & 0x08) ? 2 : 0;
        if (entry.at > entry.size) entry.ok = false;
      }
      if ((flags & 0x100) != 0) instructions = entry.U16();
    }
    // Only a glyph with a program needs the source's points.  A composite
    // without one goes out as the editor holds it (its parts' outlines
    // carry their own side-bearing shifts, which the source's box and side
    // bearing would count twice), but is kept for its components' flags:
    // which of them gives the glyph its metrics.  A glyph the generation
    // could not find by its name goes out as the editor holds it, without
    // its program.
    const std::string& name = names[g];
    if (!entry.ok || (instructions == 0 && contours >= 0) || name.empty() || seen[name] > 1) continue;
    if (instructions == 0) {
      // (one that does not read is left to the editor's rule)
      eng::TTGLYPH tt;
      if (tt.Decode(glyf.data() + start, end - start, false) == 0) continue;
    }
    SourceHinting::Glyph kept;
    kept.name = name;
    // A composite without a program whose parts include a composite the
    // editor flattens keeps its leaves, by name (each a name of one glyph).
    if (contours < 0 && instructions == 0 && components(g, &topParts)) {
      bool isNested = false;
      for (const auto& [flags, base] : topParts) isNested = isNested || components(base, &nested);
      leaves.clear();
      if (isNested && flatten(g, true, 0, &leaves)) {
        std::string text;
        std::vector<uint8_t> metrics;
        for (const auto& [leaf, flagged] : leaves) {
          if (names[leaf].empty() || seen[names[leaf]] > 1 || names[leaf].find('\n') != std::string::npos) {
            metrics.clear();
            break;
          }
          text += (text.empty() ? "" : "\n") + names[leaf];
          metrics.push_back(flagged ? 1 : 0);
        }
        if (!metrics.empty()) {
          kept.leaves = std::move(text);
          kept.leafMetrics = std::move(metrics);
        }
      }
    }
    kept.parts = std::move(parts);
    kept.glyf.assign(glyf.begin() + start, glyf.begin() + end);
    Reader m{hmtx.data(), hmtx.size(), 4u * std::min(g, metrics - 1)};
    kept.advance = static_cast<uint16_t>(m.U16());
    if (g >= metrics) m.at = 4u * metrics + 2u * (g - metrics);
    kept.lsb = static_cast<int16_t>(m.U16());
    if (!m.ok) return false;
    h.glyphs.push_back(std::move(kept));
  }
  *out = std::move(h);
  return true;
}

bool DigestSourceHinting(Obj font, SourceHinting* h) {
  const std::unordered_map<std::string, Obj> chars = CharsByName(font);
  std::optional<DigestLookups> lookups;
  for (SourceHinting::Glyph& g : h->glyphs) {
    const auto it = chars.find(g.name);
    if (it == chars.end() || it->second == nullptr) {
      g.name.clear();
      continue;
    }
    Obj list = CharPathList(it->second);
    if (!list) {
      g.digest = OutlineDigest().value;
      continue;
    }
    if (!lookups) lookups.emplace(font);
    g.digest = PathListDigest(&*lookups, list);
  }
  // A glyph the editor does not hold under its name cannot be found when
  // generating: it goes out without its program.
  h->glyphs.erase(std::remove_if(h->glyphs.begin(), h->glyphs.end(), [](const auto& g) { return g.name.empty(); }),
                  h->glyphs.end());
  return true;
}

bool ApplySourceHinting(Obj font, eng::FONT* target, int32_t userEm, std::string* why,
                        std::vector<std::string>* unmatched,
                        const std::unordered_map<std::string, std::string>* renamed,
                        const std::unordered_map<Obj, uint64_t>* digests, const SourceHinting* decoded) {
  // The name a glyph of the editor went out under.
  const auto sent = [renamed](const std::string& name) -> const std::string& {
    if (renamed == nullptr) return name;
    const auto it = renamed->find(name);
    return it != renamed->end() ? it->second : name;
  };
  why->clear();
  SourceHinting own;
  if (target == nullptr || (decoded == nullptr && !FontSourceHinting(font, &own))) return false;
  const SourceHinting& h = decoded != nullptr ? *decoded : own;
  if (h.unitsPerEm != userEm) {
    *why = "the em changed from " + std::to_string(h.unitsPerEm) + " to " + std::to_string(userEm);
    return false;
  }
  const std::unordered_map<std::string, Obj> chars = CharsByName(font);
  // Edited glyphs without a program of their own go out as the editor
  // holds them; an edited glyph with one takes the programs with it.
  std::unordered_set<std::string> edited;
  // Which records' glyphs the editor still holds, for the walk below.
  std::vector<bool> held(h.glyphs.size(), false);
  for (size_t i = 0; i < h.glyphs.size(); ++i) {
    const SourceHinting::Glyph& g = h.glyphs[i];
    const auto it = chars.find(g.name);
    // A deleted glyph takes its program with it; the others stay valid.
    if (it == chars.end()) continue;
    held[i] = true;
    const auto digestOf = [&](Obj ch) {
      if (digests != nullptr)
        if (const auto d = digests->find(ch); d != digests->end()) return d->second;
      return CharOutlineDigest(font, ch);
    };
    if (it->second == nullptr || digestOf(it->second) != g.digest) {
      eng::TTGLYPH tt;
      if (tt.Decode(g.glyf.data(), static_cast<uint32_t>(g.glyf.size()), false) != 0 && tt.instructionLength == 0) {
        edited.insert(g.name);
        continue;
      }
      *why = "the outline of \"" + g.name + "\" was edited";
      return false;
    }
  }
  // Every record first, then the FONT: a glyf entry that does not decode
  // leaves the FONT as it was.
  std::vector<std::pair<eng::GLYPH*, std::unique_ptr<eng::GLYPHTTDATA>>> records;
  std::vector<std::pair<int32_t, eng::TTINFO::KeptMetricsChoice>> metricsChoices;
  for (size_t at = 0; at < h.glyphs.size(); ++at) {
    const SourceHinting::Glyph& g = h.glyphs[at];
    int index = -1;
    if (!held[at] || (!edited.empty() && edited.count(g.name)) ||
        target->FindGlyphByName(sent(g.name).c_str(), &index, 1) == 0 || index < 0)
      continue;
    eng::GLYPH* glyph = target->GetGlyph(index);
    if (glyph == nullptr) continue;
    eng::TTGLYPH tt;
    if (tt.Decode(g.glyf.data(), static_cast<uint32_t>(g.glyf.size()), false) == 0) {
      *why = "the TrueType data of \"" + g.name + "\" does not read";
      return false;
    }
    // A composite goes out as its source stored it: its components, by the
    // names of the glyphs they place, with the source's flags, offsets and
    // matrices, in the source's order, so that its program finds its
    // points (which follow the components) and its rounding and metrics
    // stay the source's, also where the editor holds it flattened (a
    // nested composite) or as an outline (a rotated part).  The outline
    // digest above vouches that it still looks so.
    std::vector<eng::GLYPHTTDATA::KeptComponent> keptComponents;
    if (tt.kind == eng::TTGLYPH::kComposite && tt.instructionLength == 0 && !g.leaves.empty() &&
        glyph->components != nullptr) {
      // A nested composite without a program, which the editor holds
      // flattened: its metrics choice goes by its leaves while they are
      // its parts.  (One the editor holds otherwise, a part kept as an
      // outline, is matched by its own components below.)
      const std::vector<std::string> leaves = Lines(g.leaves);
      eng::TTINFO::KeptMetricsChoice choice;
      const bool sized = leaves.size() == g.leafMetrics.size() &&
                         leaves.size() == static_cast<size_t>(glyph->components->Count());
      for (size_t i = 0; sized && i < leaves.size(); ++i) {
        int part = -1;
        if (target->FindGlyphByName(sent(leaves[i]).c_str(), &part, 1) == 0 || part < 0 ||
            glyph->components->At(static_cast<int>(i))->glyph != part)
          break;
        choice.parts.push_back(part);
        choice.useMyMetrics.push_back(g.leafMetrics[i] != 0);
      }
      if (sized && choice.parts.size() == leaves.size()) {
        metricsChoices.emplace_back(index, std::move(choice));
        continue;
      }
    }
    if (tt.kind == eng::TTGLYPH::kComposite) {
      const std::vector<std::string> parts = Lines(g.parts);
      bool found = tt.componentCount > 0 && parts.size() == tt.componentCount;
      for (int i = 0; found && i < tt.componentCount; ++i) {
        int part = -1;
        if (parts[i].empty() || target->FindGlyphByName(sent(parts[i]).c_str(), &part, 1) == 0 || part < 0 ||
            target->GetGlyph(part) == nullptr) {
          found = false;
          break;
        }
        const eng::TTCOMPONENT& c = tt.components[i];
        eng::GLYPHTTDATA::KeptComponent k;
        k.glyph = part;
        k.flags = c.flags;
        k.argument1 = c.argument1;
        k.argument2 = c.argument2;
        k.xScale = (c.flags & eng::kHaveScale) != 0 ? c.scale : c.xScale;
        k.yScale = (c.flags & eng::kHaveScale) != 0 ? c.scale : c.yScale;
        k.scale01 = c.scale01;
        k.scale10 = c.scale10;
        keptComponents.push_back(k);
      }
      if (!found) {
        if (unmatched != nullptr && tt.instructionLength > 0) unmatched->push_back(g.name);
        continue;
      }
      // Without a program only the source's choice of the component that
      // gives the glyph its metrics is kept.
      if (tt.instructionLength == 0) {
        eng::TTINFO::KeptMetricsChoice choice;
        for (const eng::GLYPHTTDATA::KeptComponent& k : keptComponents) {
          choice.parts.push_back(k.glyph);
          choice.useMyMetrics.push_back((k.flags & eng::kUseMyMetrics) != 0);
        }
        metricsChoices.emplace_back(index, std::move(choice));
        continue;
      }
    }
    auto r = std::make_unique<eng::GLYPHTTDATA>();
    r->header[0] = static_cast<int16_t>(g.advance);
    r->header[1] = g.lsb;
    r->box.min = eng::SPOINT(tt.xMin, tt.yMin);
    r->box.max = eng::SPOINT(tt.xMax, tt.yMax);
    if (tt.kind == eng::TTGLYPH::kSimple && tt.contourCount > 0 && tt.pointCount > 0 && tt.pointCount <= 0x7FFF) {
      r->endPoints = static_cast<uint16_t*>(eng::MemAlloc(sizeof(uint16_t) * static_cast<size_t>(tt.contourCount)));
      r->points = static_cast<eng::TTPOINT*>(eng::MemAlloc(sizeof(eng::TTPOINT) * static_cast<size_t>(tt.pointCount)));
      if (r->endPoints == nullptr || r->points == nullptr) throw std::bad_alloc();
      std::memcpy(r->endPoints, tt.endPoints, sizeof(uint16_t) * static_cast<size_t>(tt.contourCount));
      std::memcpy(r->points, tt.points, sizeof(eng::TTPOINT) * static_cast<size_t>(tt.pointCount));
      r->endPointCount = tt.contourCount;
      r->pointCount = static_cast<int16_t>(tt.pointCount);
      // The glyph's box is measured again from its points when written:
      // the side bearing follows, so the phantom points (xMin - lsb) stay
      // where the source put them, also where its stored box was off.
      int32_t xMin = tt.points[0].x;
      for (int32_t i = 1; i < tt.pointCount; ++i) xMin = std::min<int32_t>(xMin, tt.points[i].x);
      r->header[1] = static_cast<int16_t>(std::clamp<int32_t>(g.lsb + xMin - tt.xMin, -32768, 32767));
    }
    if (tt.instructionLength > 0 && tt.instructionLength <= 0x7FFF && tt.instructions != nullptr) {
      r->instructions = static_cast<uint8_t*>(eng::MemAlloc(tt.instructionLength));
      if (r->instructions == nullptr) throw std::bad_alloc();
      std::memcpy(r->instructions, tt.instructions, tt.instructionLength);
      r->instructionLength = static_cast<int16_t>(tt.instructionLength);
    }
    r->describesOutline = true;
    r->keptComponents = std::move(keptComponents);
    records.emplace_back(glyph, std::move(r));
  }
  for (auto& [glyph, r] : records) {
    glyph->DropTrueTypeData();
    glyph->ttData = r.release();
  }
  target->tt.programs[0] = h.prep;
  target->tt.programs[1] = h.fpgm;
  target->tt.programs[2] = h.cvt;
  for (int i = 0; i < 6; ++i) target->tt.headerInts[i] = h.limits[i];
  target->tt.keptMaxSizeOfInstructions = h.limits[6];
  for (auto& [index, choice] : metricsChoices) target->tt.keptMetricsChoices[index] = std::move(choice);
  return true;
}

}  // namespace kip
