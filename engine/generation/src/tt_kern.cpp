// The kern table of the TrueType build: the FONT's master-0 kerning pairs
// as format 0 subtables of at most 10,920 pairs (10,920 × 6 + 14 bytes stay
// below the 16-bit subtable length).
#include <algorithm>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/truetype/kern.h"
#include "kip/engine/truetype/table_factory.h"
#include "kip/engine/truetype/ttf.h"
#include "tt_build_internal.h"

namespace eng {

namespace {

// Turns the font's kerning into a kern table in three passes. The first collects pairs by FONT
// glyph index, skipping empty values and glyphs without an output index. The second sorts them so
// that repeats sit side by side and can be merged. The last scales the values, maps both glyphs to
// output indices and cuts the list into subtables.
constexpr size_t kPairsPerSubtable = 10920;

struct PairRecord {
  int32_t left;
  int32_t right;
  int32_t value;
};

}  // namespace

int32_t TTF_BUILDER::BuildKern(FONT* font, TTF* ttf) {
  if (font == nullptr || ttf == nullptr || !font->HasKerning()) return 0;
  const int32_t count = font->GlyphCount();
  // An empty inverse means the output keeps the FONT's order; an index outside it gives -1, which
  // the loop below treats as not written.
  auto output = [&](int32_t g) -> int32_t {
    if (inverse.empty()) return g;
    return g >= 0 && g < static_cast<int32_t>(inverse.size()) ? inverse[static_cast<size_t>(g)] : -1;
  };
  std::vector<PairRecord> records;
  int32_t dropped = 0;
  for (int32_t g = 0; g < count; ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    for (int i = 0; i < glyph->KernPairCount(); ++i) {
      const int32_t right = *glyph->kernPartners.At(i);
      const int value = glyph->GetKernValue(i, 0);
      // Pairs that scale to zero are skipped silently and do not count as dropped.
      if (value == kNoKernValue || ScaleRound(value, scale) == 0) continue;
      // Pairs with a glyph the font lacks or does not write are left out
      // (a table entry needs two real glyph indices).
      if (right < 0 || right >= count || font->GetGlyph(right) == nullptr || output(g) < 0 || output(right) < 0) {
        ++dropped;
        continue;
      }
      records.push_back({g, right, value});
    }
  }
  if (dropped > 0)
    Message(1, std::to_string(dropped) + " kerning pairs with a glyph that is not written were left out");
  if (records.empty()) return 1;
  std::sort(records.begin(), records.end(), [](const PairRecord& a, const PairRecord& b) {
    // 64-bit because left 40000 gives 2,621,440,000, beyond int32_t.
    const int64_t ka = int64_t{a.left} * 65536 + a.right, kb = int64_t{b.left} * 65536 + b.right;
    return ka != kb ? ka < kb : a.value < b.value;
  });
  // Of repeated pairs the last one (the largest value) stays.
  size_t kept = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    // Compacts in place: values -40 and -20 for one pair sort in that order, so -20 overwrites
    // -40.
    if (kept > 0 && records[kept - 1].left == records[i].left && records[kept - 1].right == records[i].right) {
      records[kept - 1] = records[i];
    } else {
      records[kept++] = records[i];
    }
  }
  records.resize(kept);

  auto* kern = dynamic_cast<kernTABLE*>(ttf->kern());
  // Also null when the stored table is of another type, hence the removal first.
  if (kern == nullptr) {
    ttf->RemoveTable(kKindKern);
    TTF_TABLE* table = NewTable(kKindKern, TableKindTag(kKindKern), ttf, 0, 0, 0);
    kern = dynamic_cast<kernTABLE*>(table);
    if (kern == nullptr || ttf->AddTable(kKindKern, kern) == 0) {
      delete table;
      return 1;
    }
    kern->Init();
  }
  kern->status = kTTModified;
  // 25,000 pairs give subtables of 10,920, 10,920 and 3,160.
  for (size_t first = 0; first < records.size(); first += kPairsPerSubtable) {
    TTkernSubtable* s = kern->AddSubtable(0, 0, 0x0001, 0);
    if (s == nullptr) return 1;
    const size_t end = std::min(records.size(), first + kPairsPerSubtable);
    for (size_t i = first; i < end; ++i) {
      // Without the clamp, 40000 would wrap to -25536 in the int16_t cast.
      const int32_t v = std::clamp(ScaleRound(records[i].value, scale), -32768, 32767);
      s->AppendPair({static_cast<uint16_t>(output(records[i].left)), static_cast<uint16_t>(output(records[i].right)),
                     static_cast<int16_t>(v)});
    }
  }
  return 1;
}

}  // namespace eng
