/*
 * Finds the tables inside raw GDEF, GSUB and GPOS bytes with its own offset arithmetic, then has
 * the engine's readers parse each one and prints the result. WalkLayout runs Walker over the three
 * tables; Layout resolves lookups and subtables and passes each to Gsub or Gpos by lookup type. A
 * path such as "GSUB/3/0/cov" travels down the calls and labels the line. The Coverage and
 * ClassDef count lives in a file-level variable that is reset at the start of a walk.
 */
#include "layout_walk.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

#include "kip/engine/opentype/ot_coverage.h"

namespace eng::testing {

namespace {

// Value records are not counted, only Coverage and ClassDef tables that were actually read.
int g_tables = 0;

// Borrows the font and the output string, so both must outlive it; lines are appended to the
// string.
class Walker {
 public:
  Walker(FONT* font, std::string* out) : font_(font), out_(out) {}

  void Gdef(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    OT_BUFFER b(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const uint32_t version = b.ReadU32(0);
    ClassDef(b, "GDEF/0/0/glyph", Off16(b, 0, 4));
    ClassDef(b, "GDEF/0/0/mark", Off16(b, 0, 10));
    // The mark glyph sets offset exists only from version 1.2 on; in an older header the bytes at
    // 12 belong to something else.
    if (version >= 0x00010002u) {
      const uint32_t sets = Off16(b, 0, 12);
      if (sets != 0) {
        const uint32_t count = b.ReadU16(sets + 2);
        // These offsets are 32 bits wide and count from the start of the sets table, so Off16
        // cannot be used.
        for (uint32_t i = 0; i < count; ++i)
          Coverage(b, "GDEF/0/0/set" + std::to_string(i), sets + b.ReadU32(sets + 4 + 4 * i));
      }
    }
  }

  void Layout(const std::vector<uint8_t>& bytes, bool gpos) {
    if (bytes.empty()) return;
    OT_BUFFER b(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const uint32_t list = b.ReadU16(8);
    if (list == 0) return;
    const uint32_t lookups = b.ReadU16(list);
    for (uint32_t li = 0; li < lookups; ++li) {
      const uint32_t lookup = list + b.ReadU16(list + 2 + 2 * li);
      const uint32_t type = b.ReadU16(lookup);
      const uint32_t count = b.ReadU16(lookup + 4);
      for (uint32_t si = 0; si < count; ++si) {
        uint32_t sub = lookup + b.ReadU16(lookup + 6 + 2 * si);
        uint32_t kind = type;
        // Type 7 in GSUB and 9 in GPOS are extension wrappers: the real type is at +2 and a 32-bit
        // offset, counted from the wrapper itself, at +4. The label keeps the outer lookup and
        // subtable numbers.
        if (type == (gpos ? 9u : 7u)) {
          kind = b.ReadU16(sub + 2);
          sub += b.ReadU32(sub + 4);
        }
        const std::string where = std::string(gpos ? "GPOS/" : "GSUB/") + std::to_string(li) + "/" + std::to_string(si);
        if (gpos) Gpos(b, where, kind, sub);
        else Gsub(b, where, kind, sub);
      }
    }
  }

 private:
  // Returns an absolute position, or 0 for a null offset, which Coverage and ClassDef take as
  // absent. With base 100, a stored 20 gives 120 and a stored 0 stays 0.
  static uint32_t Off16(OT_BUFFER& b, uint32_t base, uint32_t at) {
    const uint32_t o = b.ReadU16(base + at);
    return o == 0 ? 0 : base + o;
  }

  void Coverage(OT_BUFFER& b, const std::string& where, uint32_t at) {
    if (at == 0) return;
    OT_COVERAGE c;
    c.Read(b, at, font_);
    ++g_tables;
    *out_ += "cov " + where + " ";
    for (int i = 0; i < c.Count(); ++i) {
      if (i) *out_ += ' ';
      *out_ += c.NameAt(i);
    }
    *out_ += '\n';
  }

  void ClassDef(OT_BUFFER& b, const std::string& where, uint32_t at) {
    if (at == 0) return;
    OT_CLASSDEFINITION d;
    d.Read(b, at, font_);
    ++g_tables;
    // As a map from glyph to class: a glyph listed twice keeps its last
    // class; class 0 is left out.
    std::vector<std::tuple<int, int, std::string, int>> items;
    // Sorting by glyph index and then by list position puts the last entry for a glyph at the end
    // of its group.
    for (int i = 0; i < d.Count(); ++i)
      items.emplace_back(d.glyphs.At(i)->glyphIndex, i, d.glyphs.At(i)->name, *d.classes.At(i));
    std::sort(items.begin(), items.end());
    *out_ += "cd " + where + " ";
    bool first = true;
    for (size_t i = 0; i < items.size(); ++i) {
      // Skips all but the last entry of a group. If glyph 5 has class 1 at position 0 and class 2
      // at position 3, only class 2 is printed.
      if (i + 1 < items.size() && std::get<0>(items[i + 1]) == std::get<0>(items[i])) continue;
      // This test follows the duplicate test on purpose: a last entry of class 0 hides the glyph
      // even if an earlier entry gave it another class.
      if (std::get<3>(items[i]) == 0) continue;
      if (!first) *out_ += ' ';
      first = false;
      *out_ += std::get<2>(items[i]) + ":" + std::to_string(std::get<3>(items[i]));
    }
    *out_ += '\n';
  }

  void Value(OT_BUFFER& b, const std::string& where, uint32_t at, uint32_t format) {
    OT_VALUE v;
    v.Read(b, at, format);
    char text[96];
    std::snprintf(text, sizeof text, " %d %d %d %d\n", v.values[OT_VALUE::kXPlacement], v.values[OT_VALUE::kYPlacement],
                  v.values[OT_VALUE::kXAdvance], v.values[OT_VALUE::kYAdvance]);
    *out_ += "val " + where + text;
  }

  void Context(OT_BUFFER& b, const std::string& where, uint32_t sub, bool chained) {
    const uint32_t format = b.ReadU16(sub);
    // Format 3 has no shared coverage; its bytes at +2 hold a glyph count instead.
    if (format == 1 || format == 2) Coverage(b, where + "/cov", Off16(b, sub, 2));
    if (format == 2) {
      if (chained) {
        ClassDef(b, where + "/back", Off16(b, sub, 4));
        ClassDef(b, where + "/input", Off16(b, sub, 6));
        ClassDef(b, where + "/ahead", Off16(b, sub, 8));
      } else {
        ClassDef(b, where + "/class", Off16(b, sub, 4));
      }
    }
    if (format == 3) {
      if (chained) {
        uint32_t at = sub + 2;
        for (const char* part : {"back", "input", "ahead"}) {
          const uint32_t n = b.ReadU16(at);
          // The entry is read at an absolute position but its value counts from the subtable,
          // hence sub as the base and the subtraction of sub from the position.
          for (uint32_t i = 0; i < n; ++i) Coverage(b, where + "/" + part + std::to_string(i), Off16(b, sub, at + 2 + 2 * i - sub));
          // Steps over the count and its n offsets to the next array; three offsets take 8 bytes
          // in all.
          at += 2 + 2 * n;
        }
      } else {
        const uint32_t n = b.ReadU16(sub + 2);
        // The offsets start at +6 because the record count sits at +4, between them and the glyph
        // count.
        for (uint32_t i = 0; i < n; ++i) Coverage(b, where + "/input" + std::to_string(i), Off16(b, sub, 6 + 2 * i));
      }
    }
  }

  void Gsub(OT_BUFFER& b, const std::string& where, uint32_t kind, uint32_t sub) {
    if (kind >= 1 && kind <= 4) {
      Coverage(b, where + "/cov", Off16(b, sub, 2));
    } else if (kind == 5 || kind == 6) {
      Context(b, where, sub, kind == 6);
    } else if (kind == 8) {
      Coverage(b, where + "/cov", Off16(b, sub, 2));
      uint32_t at = sub + 4;
      // Reverse chaining has no input array, as its coverage already gives the one input glyph.
      for (const char* part : {"back", "ahead"}) {
        const uint32_t n = b.ReadU16(at);
        for (uint32_t i = 0; i < n; ++i) Coverage(b, where + "/" + part + std::to_string(i), Off16(b, sub, at + 2 + 2 * i - sub));
        at += 2 + 2 * n;
      }
    }
  }

  void Gpos(OT_BUFFER& b, const std::string& where, uint32_t kind, uint32_t sub) {
    const uint32_t format = b.ReadU16(sub);
    if (kind == 1) {
      Coverage(b, where + "/cov", Off16(b, sub, 2));
      const uint32_t vf = b.ReadU16(sub + 4);
      if (format == 1) {
        Value(b, where + "/v", sub + 6, vf);
      } else {
        const uint32_t n = b.ReadU16(sub + 6);
        // Values are packed without padding, so the stride is the size that the value format
        // implies.
        for (uint32_t i = 0; i < n; ++i) Value(b, where + "/v" + std::to_string(i), sub + 8 + i * OT_VALUE::Size(vf), vf);
      }
    } else if (kind == 2) {
      Coverage(b, where + "/cov", Off16(b, sub, 2));
      const uint32_t vf1 = b.ReadU16(sub + 4), vf2 = b.ReadU16(sub + 6);
      const uint32_t s1 = OT_VALUE::Size(vf1), s2 = OT_VALUE::Size(vf2);
      if (format == 1) {
        const uint32_t sets = b.ReadU16(sub + 8);
        for (uint32_t i = 0; i < sets; ++i) {
          const uint32_t set = sub + b.ReadU16(sub + 10 + 2 * i);
          const uint32_t n = b.ReadU16(set);
          for (uint32_t j = 0; j < n; ++j) {
            // A pair record is the second glyph's 2-byte id followed by both values, so the values
            // begin at rec + 2.
            const uint32_t rec = set + 2 + j * (2 + s1 + s2);
            const std::string w = where + "/p" + std::to_string(i) + "." + std::to_string(j);
            Value(b, w + ".1", rec + 2, vf1);
            Value(b, w + ".2", rec + 2 + s1, vf2);
          }
        }
      } else if (format == 2) {
        ClassDef(b, where + "/c1", Off16(b, sub, 8));
        ClassDef(b, where + "/c2", Off16(b, sub, 10));
        const uint32_t c1 = b.ReadU16(sub + 12), c2 = b.ReadU16(sub + 14);
        for (uint32_t i = 0; i < c1; ++i) {
          for (uint32_t j = 0; j < c2; ++j) {
            // The records form a matrix with one row per first class, class 0 included. With c2 =
            // 3 and s1 + s2 = 2, the cell for i = 1, j = 2 is at sub + 16 + 10.
            const uint32_t rec = sub + 16 + (i * c2 + j) * (s1 + s2);
            const std::string w = where + "/c" + std::to_string(i) + "." + std::to_string(j);
            Value(b, w + ".1", rec, vf1);
            Value(b, w + ".2", rec + s1, vf2);
          }
        }
      }
    } else if (kind == 3) {
      Coverage(b, where + "/cov", Off16(b, sub, 2));
    } else if (kind >= 4 && kind <= 6) {
      // The attachment types 4 to 6 all begin with two coverage offsets, the attaching marks first
      // and then the glyphs they attach to.
      Coverage(b, where + "/cov1", Off16(b, sub, 2));
      Coverage(b, where + "/cov2", Off16(b, sub, 4));
    } else if (kind == 7 || kind == 8) {
      Context(b, where, sub, kind == 8);
    }
  }

  FONT* font_;
  std::string* out_;
};

}  // namespace

std::string WalkLayout(const LayoutTables& tables, FONT* font) {
  // The reset must come before the walk, or the count would include earlier fonts.
  g_tables = 0;
  std::string out;
  Walker w(font, &out);
  w.Gdef(tables.gdef);
  w.Layout(tables.gsub, false);
  w.Layout(tables.gpos, true);
  return out;
}

int LastWalkTableCount() { return g_tables; }

}  // namespace eng::testing
