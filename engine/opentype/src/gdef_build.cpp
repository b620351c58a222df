// The 'GDEF' image of a generated font from its glyphs' layout data: the
// glyph class definition and the ligature caret list.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/kern_table.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"

namespace eng {

namespace {

// Stores the low 16 bits of v with the high byte first, so 0x1234 becomes 12 34. It never grows
// the vector: out must already reach at + 2 bytes, which is why both builders assign the full size
// before they write.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

// A run of consecutive glyphs of one class. Both ends are inclusive, as they are in the written
// records.
struct ClassRange {
  uint32_t first, last, glyphClass;
};

}  // namespace

// Works in two passes: the first collects class runs and counts carets so that the exact size is
// known, the second fills a zeroed image. Bit 0x1 of flags asks for the classes and bit 0x4 for
// the carets. An empty vector means that there is no table to write.
std::vector<uint8_t> OT_DATA::BuildGDEF(FONT* font, int flags) {
  std::vector<uint8_t> out;
  if (font == nullptr || (flags & 0x5) == 0) return out;
  // A GDEF table addresses glyphs with 16 bits.
  const int glyphCount = std::min(font->GlyphCount(), 65536);
  std::vector<ClassRange> ranges;
  std::vector<uint32_t> caretGlyphs;
  size_t caretCount = 0;
  for (int g = 0; g < glyphCount; ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    const MMDATA* data = glyph != nullptr ? glyph->anchors : nullptr;
    if ((flags & 0x1) != 0 && data != nullptr && data->glyphClass != 0) {
      const uint32_t c = data->glyphClass;
      // Extends the last run only when this glyph follows it directly with the same class. Glyphs
      // 3, 4 and 5 of class 1 become {3, 5, 1}; a glyph without a class in between starts a new
      // run.
      if (!ranges.empty() && ranges.back().last + 1 == static_cast<uint32_t>(g) && ranges.back().glyphClass == c)
        ranges.back().last = static_cast<uint32_t>(g);
      else
        ranges.push_back({static_cast<uint32_t>(g), static_cast<uint32_t>(g), c});
    }
    if ((flags & 0x4) != 0 && data != nullptr && data->carets.Count() > 0) {
      caretGlyphs.push_back(static_cast<uint32_t>(g));
      caretCount += static_cast<size_t>(std::min(data->carets.Count(), 0xFFFF));
    }
  }
  const size_t r = ranges.size(), n = caretGlyphs.size();
  if (r == 0 && n == 0) return out;
  // The header is 12 bytes: version 1.0 with a MarkAttachClassDef offset
  // (0), after which the parts follow.
  const size_t classBytes = r > 0 ? 4 + 6 * r : 0;
  // Each glyph takes 2 bytes of offset, 2 of coverage and 2 of caret count, and each caret a
  // 2-byte offset and a 4-byte record. The 8 covers the two small headers. One glyph with two
  // carets needs 8 + 6 + 12 = 26 bytes.
  const size_t caretBytes = n > 0 ? 8 + 6 * n + 6 * caretCount : 0;
  // Offsets are 16 bits wide. The list's own offset must fit, and so must the offsets inside it,
  // which count from the list's start; otherwise nothing is returned rather than an image with cut
  // offsets.
  if (12 + classBytes > 0xFFFF || 12 + classBytes + caretBytes > 12 + classBytes + 0xFFFF) return out;
  out.assign(12 + classBytes + caretBytes, 0);
  // Only the major version is written; the minor one and the offsets of absent parts keep the
  // zeros from assign.
  Put16(out, 0, 1);
  if (r > 0) {
    Put16(out, 4, 12);
    Put16(out, 12, 2);
    Put16(out, 14, static_cast<uint32_t>(r));
    for (size_t i = 0; i < r; ++i) {
      Put16(out, 16 + 6 * i, ranges[i].first);
      Put16(out, 18 + 6 * i, ranges[i].last);
      Put16(out, 20 + 6 * i, ranges[i].glyphClass);
    }
  }
  if (n > 0) {
    const size_t list = 12 + classBytes;
    Put16(out, 8, static_cast<uint32_t>(list));
    const size_t coverage = 4 + 2 * n;
    Put16(out, list, static_cast<uint32_t>(coverage));
    Put16(out, list + 2, static_cast<uint32_t>(n));
    Put16(out, list + coverage, 1);
    Put16(out, list + coverage + 2, static_cast<uint32_t>(n));
    size_t at = coverage + 4 + 2 * n;  // the first LigGlyph, from the list's start
    for (size_t i = 0; i < n; ++i) {
      Put16(out, list + coverage + 4 + 2 * i, caretGlyphs[i]);
      Put16(out, list + 4 + 2 * i, static_cast<uint32_t>(at));
      // No null check is needed here: the first pass listed only glyphs that have a record with
      // carets. The count must be capped exactly as it was there, or the sizes would no longer
      // agree.
      const MMDATA* data = font->GetGlyph(static_cast<int>(caretGlyphs[i]))->anchors;
      const int c = std::min(data->carets.Count(), 0xFFFF);
      Put16(out, list + at, static_cast<uint32_t>(c));
      for (int k = 0; k < c; ++k) {
        // Caret offsets count from the start of this glyph's own record, past its count and offset
        // array. With c = 2 the records lie at 6 and 10.
        const size_t caret = 2 + 2 * static_cast<size_t>(c) + 4 * static_cast<size_t>(k);
        Put16(out, list + at + 2 + 2 * k, static_cast<uint32_t>(caret));
        Put16(out, list + at + caret, 1);
        Put16(out, list + at + caret + 2, static_cast<uint16_t>(data->carets.At(k)->value));
      }
      at += 2 + 6 * static_cast<size_t>(c);
    }
  }
  return out;
}

std::vector<uint8_t> OT_DATA::BuildMortTable() {
  std::vector<uint8_t> out;
  // The source is the feature stored under "MORT"; without it there is no table.
  const int f = FindFeature("MORT");
  if (f < 0) return out;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  const OT_FEATURE* feature = *features.At(f);
  for (int k = 0; k < feature->lookups.Count(); ++k) {
    const int l = *feature->lookups.At(k);
    const OT_LOOKUP* lookup = l >= 0 && l < lookups.Count() ? *lookups.At(l) : nullptr;
    // Only single substitutions can be expressed as glyph pairs, so other lookup types, and lookup
    // numbers outside the list, are passed over.
    if (lookup == nullptr || lookup->lookupType != 1 || lookup->tableKind != OT_LOOKUP::kGSUB) continue;
    for (int s = 0; s < lookup->subtables.Count(); ++s) {
      const auto* single = dynamic_cast<const OT_LSS_SINGLE*>(*lookup->subtables.At(s));
      if (single == nullptr) continue;
      const int n = std::min(single->input.Count(), single->output.Count());
      for (int i = 0; i < n; ++i) pairs.emplace_back(single->input.At(i).glyphIndex, single->output.At(i).glyphIndex);
    }
  }
  if (pairs.empty()) return out;
  // Lookup format 6 is searched by halving: entries by glyph.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Closes the sorted list with an entry of the highest glyph number, so it has to be added after
  // the sort.
  pairs.emplace_back(0xFFFF, 0xFFFF);
  const size_t n = pairs.size();
  // The subtable length and the search fields are stored in 16 bits, so a larger table is given up
  // as a whole. The 76 bytes are everything before the first pair.
  if (4 * n + 76 > 0xFFFF) return out;
  const size_t size = 4 * n + 76;
  out.assign(size, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    Put16(out, at, v >> 16);
    Put16(out, at + 2, v & 0xFFFF);
  };
  put32(0, 0x00010000);
  put32(4, 1);
  put32(8, 1);
  // This length counts from byte 8, where the chain begins; the one at byte 56 counts from the
  // subtable's own start.
  put32(12, static_cast<uint32_t>(size - 8));
  Put16(out, 16, 3);
  Put16(out, 18, 1);
  const uint32_t entries[3][4] = {{4, 0, 1, 0xFFFFFFFF}, {4, 1, 0, 0xFFFFFFFE}, {8, 0, 0, 0}};
  // Each row takes 12 bytes, two 16-bit and two 32-bit fields, so the three rows fill bytes 20 to
  // 55 and the subtable starts at 56.
  for (int e = 0; e < 3; ++e) {
    Put16(out, 20 + 12 * e, entries[e][0]);
    Put16(out, 22 + 12 * e, entries[e][1]);
    put32(24 + 12 * e, entries[e][2]);
    put32(28 + 12 * e, entries[e][3]);
  }
  Put16(out, 56, static_cast<uint32_t>(size - 56));
  Put16(out, 58, 0x8004);
  put32(60, 1);
  Put16(out, 64, 6);
  Put16(out, 66, 4);
  Put16(out, 68, static_cast<uint32_t>(n));
  uint32_t power = 1, log = 0;
  // Finds the largest power of two not above n, for the halving search. With n = 5, power is 4 and
  // log is 2, so the fields become 16, 2 and 4.
  while (power * 2 <= n) {
    power *= 2;
    ++log;
  }
  Put16(out, 70, 4 * power);
  Put16(out, 72, log);
  Put16(out, 74, static_cast<uint32_t>(4 * n - 4 * power));
  for (size_t i = 0; i < n; ++i) {
    Put16(out, 76 + 4 * i, pairs[i].first);
    Put16(out, 78 + 4 * i, pairs[i].second);
  }
  return out;
}

void OT_DATA::ConvertKernTable(FONT* font, int* converted) {
  // Cleared first, so that the caller reads 0 when there is no table data and the function returns
  // early.
  if (converted != nullptr) *converted = 0;
  if (Data() == nullptr || Size() == 0) return;
  // The import's reader over this cursor's table: formats 2 and 3 become
  // class-pair lookups under 'kern'.
  AATKerningReader reader(Data(), Size());
  int done = 0;
  reader.ReadKernTable(font, this, 0, &done);
  if (converted != nullptr) *converted = done;
}

}  // namespace eng
