// Vertical metrics: the vhea and vmtx tables of the TrueType build, and
// ready-made raw vhea, vmtx and VORG tables for a glyph order by name.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/ot_tag.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/table_factory.h"
#include "kip/engine/truetype/ttf.h"
#include "tt_build_internal.h"

namespace eng {

namespace {

// Produces vertical metrics along two separate paths. BuildVerticalStep works inside a build:
// through Ensure it gets typed vhea and vmtx objects in the TTF, has vhea compute itself and then
// sets its line and caret values. BuildVerticalTables leaves the TTF alone: it measures the font's
// glyphs in the caller's order and writes big-endian bytes into new raw tables. There one Metric
// for each entry of the order feeds vmtx, VORG and the extremes in vhea, so the three tables
// describe the same glyph sequence.
template <typename Table>
Table* Ensure(TTF* ttf, int32_t kind) {
  if (auto* t = dynamic_cast<Table*>(ttf->GetTable(kind))) return t;
  // What sits under this kind may be a table of another class, which the cast above rejects. It
  // has to go before a typed one takes its place.
  ttf->RemoveTable(kind);
  TTF_TABLE* table = NewTable(kind, TableKindTag(kind), ttf, 0, 0, 0);
  auto* typed = dynamic_cast<Table*>(table);
  if (typed == nullptr || ttf->AddTable(kind, table) == 0) {
    delete table;
    return nullptr;
  }
  typed->Init();
  typed->status = kTTModified;
  return typed;
}

// Stores the low 16 bits, high byte first: -500 becomes FE 0C. The caller must have sized the
// vector to hold at + 2 bytes.
void Put16(std::vector<uint8_t>& out, size_t at, int32_t v) {
  out[at] = static_cast<uint8_t>((v >> 8) & 0xFF);
  out[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

OTF_BINARY_TABLE* RawTable(const char* tag, const std::vector<uint8_t>& bytes) {
  auto* block = new uint8_t[std::max<size_t>(bytes.size(), 1)];
  std::memcpy(block, bytes.data(), bytes.size());
  return new OTF_BINARY_TABLE(OT_TAG(tag), block, static_cast<uint32_t>(bytes.size()), 1);
}

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

void BuildVerticalStep(BuildRun& run) {
  if (!(run.font->tt.flags & kTtWriteVertical)) return;
  auto* vhea = Ensure<vheaTABLE>(run.ttf, kKindVhea);
  if (vhea == nullptr || Ensure<vmtxTABLE>(run.ttf, kKindVmtx) == nullptr) return;
  vhea->Compute();
  const int32_t half = run.unitsPerEm >> 1;
  vhea->vertTypoAscender = Clamp16(half);
  // The descender lies below the centre line, as in the raw vhea the
  // OpenType-CFF export writes.
  vhea->vertTypoDescender = Clamp16(-half);
  vhea->vertTypoLineGap = 0;
  // Rise 0 with run 1 describes a horizontal caret, the upright form for vertical text.
  vhea->caretSlopeRise = 0;
  vhea->caretSlopeRun = 1;
  vhea->caretOffset = 0;
  vhea->status = kTTModified;
}

// Returns 0 only for a null font, with the outputs already cleared, and 1 otherwise. Each output
// pointer may be null; a table that is asked for is newly allocated and passed to the caller.
int32_t TTF_BUILDER::BuildVerticalTables(FONT* font, const std::vector<std::string>& glyphOrder,
                                         OTF_BINARY_TABLE** vheaOut, OTF_BINARY_TABLE** vmtxOut,
                                         OTF_BINARY_TABLE** vorgOut) {
  if (vheaOut != nullptr) *vheaOut = nullptr;
  if (vmtxOut != nullptr) *vmtxOut = nullptr;
  if (vorgOut != nullptr) *vorgOut = nullptr;
  if (font == nullptr) return 0;
  const TTINFO& tt = font->tt;
  const int32_t em = tt.unitsPerEm != 0 ? tt.unitsPerEm : font->info.unitsPerEm;
  // A zero typographic value counts as missing and gives way to the hhea one.
  const int32_t defaultOrigin = tt.typoAscender != 0 ? tt.typoAscender : tt.hheaAscender;
  const int32_t lineGap = tt.typoLineGap != 0 ? tt.typoLineGap : tt.hheaLineGap;
  GLYPH* const* glyphs = font->glyphs.Count() > 0 ? font->glyphs.At(0) : nullptr;
  const int glyphTotal = font->GlyphCount();

  struct Metric {
    int32_t advance = 0;
    int32_t tsb = 0;
    int32_t origin = 0;
  };
  const size_t n = glyphOrder.size();
  std::vector<Metric> metrics(n);
  int32_t advanceMax = 0, minTop = 0x7FFF, minBottom = 0x7FFF, maxExtent = 0;
  // Counts down with an unsigned index: testing before the decrement ends the loop after entry 0
  // and skips it when n is 0.
  for (size_t i = n; i-- > 0;) {
    Metric& m = metrics[i];
    int index = -1;
    const GLYPH* g = font->FindGlyphByName(glyphOrder[i].c_str(), &index, 1) != 0 ? font->GetGlyph(index) : nullptr;
    if (g == nullptr) {
      // Nothing to measure: the default origin and one em of advance.
      m = {em, 0, defaultOrigin};
      continue;
    }
    int32_t origin = g->Metrics(0).y;
    int32_t bottom = g->verticalEnd[0];
    // Zero for both means the glyph has no vertical data of its own. With em 1000 and default
    // origin 880, bottom becomes -120 and the advance 1000; a box from -10 to 700 then gives a top
    // bearing of 180, a bottom bearing of 110 and an extent of 890.
    if (origin == 0 && bottom == 0) {
      origin = defaultOrigin;
      bottom = defaultOrigin - em;
    }
    SRECT box;
    g->GetExactBounds(0, &box, glyphs, glyphTotal, 0.0, 0);
    const int32_t yMin = box.IsEmpty() ? 0 : box.min.y, yMax = box.IsEmpty() ? 0 : box.max.y;
    m.origin = origin;
    m.advance = origin - bottom;
    m.tsb = origin - yMax;
    advanceMax = std::max(advanceMax, m.advance);
    minTop = std::min(minTop, m.tsb);
    minBottom = std::min(minBottom, yMin - bottom);
    maxExtent = std::max(maxExtent, origin - yMin);
  }
  // Long metrics up to the start of the trailing run of equal advances.
  size_t longCount = n;
  while (longCount > 1 && metrics[longCount - 2].advance == metrics[n - 1].advance) --longCount;
  // Long entries take 4 bytes, the rest only a 2-byte bearing and share the last long advance.
  // Advances 1000, 500, 500, 500 give longCount 2 and 8 + 4 = 12 bytes.
  std::vector<uint8_t> vmtx(4 * longCount + 2 * (n - longCount));
  for (size_t i = 0; i < n; ++i) {
    if (i < longCount) {
      Put16(vmtx, 4 * i, metrics[i].advance);
      Put16(vmtx, 4 * i + 2, metrics[i].tsb);
    } else {
      Put16(vmtx, 4 * longCount + 2 * (i - longCount), metrics[i].tsb);
    }
  }
  std::vector<uint8_t> vhea(36, 0);
  Put16(vhea, 0, 0x0001);
  Put16(vhea, 2, 0x1000);
  Put16(vhea, 4, em >> 1);
  Put16(vhea, 6, -(em / 2));
  Put16(vhea, 8, lineGap);
  Put16(vhea, 10, advanceMax);
  Put16(vhea, 12, n > 0 ? minTop : 0);
  Put16(vhea, 14, n > 0 ? minBottom : 0);
  Put16(vhea, 16, maxExtent);
  Put16(vhea, 18, 0);
  Put16(vhea, 20, 1);
  // Readers split vmtx by this count, so it must be the same longCount that laid out the bytes
  // above.
  Put16(vhea, 34, static_cast<int32_t>(longCount));
  std::vector<uint8_t> vorg(8, 0);
  Put16(vorg, 0, 1);
  Put16(vorg, 4, defaultOrigin);
  int32_t special = 0;
  // VORG lists just the glyphs whose origin differs from the default. Walking in glyph order keeps
  // the records sorted by index, as the format requires, and the count goes into the header
  // afterwards.
  for (size_t i = 0; i < n; ++i) {
    if (metrics[i].origin == defaultOrigin) continue;
    vorg.resize(vorg.size() + 4);
    Put16(vorg, vorg.size() - 4, static_cast<int32_t>(i));
    Put16(vorg, vorg.size() - 2, metrics[i].origin);
    ++special;
  }
  Put16(vorg, 6, special);
  if (vheaOut != nullptr) *vheaOut = RawTable("vhea", vhea);
  if (vmtxOut != nullptr) *vmtxOut = RawTable("vmtx", vmtx);
  if (vorgOut != nullptr) *vorgOut = RawTable("VORG", vorg);
  return 1;
}

}  // namespace eng
