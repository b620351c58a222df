// Device metrics of the TrueType build: hdmx and LTSH (written only when
// some advance is not linear), gasp from the FONT's ranges, and VDMX.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "kip/engine/font/code_pages.h"
#include "kip/engine/font/font.h"
#include "kip/engine/memory.h"
#include "kip/engine/truetype/cmap.h"
#include "kip/engine/truetype/device_tables.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/os2.h"
#include "kip/engine/truetype/table_factory.h"
#include "kip/engine/truetype/ttf.h"
#include "tt_build_internal.h"

namespace eng {

namespace {

// Builds the tables that steer or describe rendering at particular pixel sizes. FinishDeviceTables
// fills hdmx from widths measured earlier or removes hdmx and LTSH, BuildGasp turns the FONT's
// flat value list into ranges, and BuildVdmx works out the highest and lowest pixel rows for 8 to
// 255 ppem. They share EnsureTable, which returns the existing table when it has the expected
// type, otherwise puts a fresh one in its place, and gives null if that fails. BuildVdmx reads
// OS/2, cmap and the stored glyph boxes, so these must be final before it runs.
template <typename Table>
Table* EnsureTable(TTF* ttf, int32_t kind) {
  if (auto* t = dynamic_cast<Table*>(ttf->GetTable(kind))) return t;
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

// Rounds toward plus infinity for a positive b. C++ division truncates toward zero, so each sign
// needs its own form: 7 / 2 gives 4 and -7 / 2 gives -3.
int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
// The counterpart toward minus infinity: 7 / 2 gives 3 and -7 / 2 gives -4.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void FinishDeviceTables(BuildRun& run) {
  TTF_BUILDER& b = *run.builder;
  // With no sizes to measure, or no advance that departs from linear scaling, the device tables
  // would add nothing.
  const bool linear = b.devicePpems.empty() || !run.nonLinearAdvances;
  auto* head = dynamic_cast<headTABLE*>(run.ttf->head());
  if (linear) {
    // Bit 0x10 of the head flags says that instructions may alter advance widths. It is set here
    // when the device tables were declined by option although the FONT lists sizes for them.
    if (!run.spacer && (run.options & TTB_NO_DEVICE_METRICS) && !run.font->tt.sizeListB.empty() && head != nullptr)
      head->flags |= 0x10;
    run.ttf->RemoveTable(kKindHdmx);
    run.ttf->RemoveTable(kKindLTSH);
    return;
  }
  auto* hdmx = EnsureTable<hdmxTABLE>(run.ttf, kKindHdmx);
  // Only the presence of LTSH is ensured here; its contents are not filled in by this function,
  // and a failure does not stop hdmx.
  EnsureTable<ltshTABLE>(run.ttf, kKindLTSH);
  if (hdmx == nullptr) return;
  const int32_t n = StoredGlyphCount(run.ttf);
  auto* records = static_cast<HdmxRecord*>(MemCalloc(b.devicePpems.size(), sizeof(HdmxRecord)));
  if (records == nullptr) Throw(kErrNoMemory);
  hdmx->records = records;
  hdmx->recordCount = static_cast<int16_t>(b.devicePpems.size());
  hdmx->widthCount = n;
  for (size_t d = 0; d < b.devicePpems.size(); ++d) {
    records[d].pixelSize = b.devicePpems[d];
    // At least one byte is requested, so that a font without glyphs does not make a zero-size
    // allocation whose null result would look like lack of memory.
    records[d].widths = static_cast<uint8_t*>(MemCalloc(static_cast<size_t>(std::max(n, 1)), 1));
    if (records[d].widths == nullptr) Throw(kErrNoMemory);
    // run.deviceWidths runs parallel to devicePpems: entry d of both belongs to the same pixel
    // size.
    const std::vector<uint8_t>& widths = run.deviceWidths[d];
    for (int32_t g = 0; g < n && g < static_cast<int32_t>(widths.size()); ++g) records[d].widths[g] = widths[static_cast<size_t>(g)];
    // max_element on an empty range returns its end, which must not be read, hence the test of n.
    records[d].maxWidth = n > 0 ? *std::max_element(records[d].widths, records[d].widths + n) : 0;
  }
  hdmx->status = kTTModified;
}

void BuildGasp(BuildRun& run) {
  // The values are pairs of upper pixel size and behavior, so 8, 2, 65535, 3 gives two ranges. The
  // division below drops an odd value at the end.
  const std::vector<int32_t>& values = run.font->tt.extraValues;
  if (values.size() < 2) return;
  auto* gasp = EnsureTable<gaspTABLE>(run.ttf, kKindGasp);
  if (gasp == nullptr) return;
  const size_t count = std::min<size_t>(values.size() / 2, 0xFFFF);
  auto* ranges = static_cast<GaspRange*>(MemCalloc(count, sizeof(GaspRange)));
  if (ranges == nullptr) Throw(kErrNoMemory);
  // The old ranges are released only after the new block is there, so a failed allocation leaves
  // the table as it was.
  MemFree(gasp->ranges);
  gasp->ranges = ranges;
  gasp->rangeCount = static_cast<uint16_t>(count);
  bool symmetric = false;
  for (size_t i = 0; i < count; ++i) {
    ranges[i].rangeMaxPPEM = static_cast<uint16_t>(std::clamp(values[2 * i], 0, 0xFFFF));
    ranges[i].rangeGaspBehavior = static_cast<uint16_t>(std::clamp(values[2 * i + 1], 0, 0xFFFF));
    // Behavior bits above the lowest two exist only from gasp version 1 on. A value of 10 contains
    // bit 8 and therefore raises the version.
    symmetric = symmetric || (ranges[i].rangeGaspBehavior & ~3u) != 0;
  }
  gasp->version = symmetric ? 1 : 0;
  gasp->status = kTTModified;
}

void BuildVdmx(BuildRun& run) {
  FONT* font = run.font;
  if ((run.options & TTB_NO_DEVICE_METRICS) || !(font->tt.flags & kTtWriteVdmx)) return;
  const auto* os2 = dynamic_cast<const OS2TABLE*>(run.ttf->OS2());
  const auto* cmap = dynamic_cast<const cmapTABLE*>(run.ttf->cmap());
  if (os2 == nullptr || cmap == nullptr) return;
  const int64_t em = run.unitsPerEm;
  // usWinDescent counts downward as a positive number, so it is negated wherever it is compared
  // with a glyph's yMin.
  const int64_t ascent = os2->usWinAscent, descent = os2->usWinDescent;

  // The glyphs measured: those of the codes 32 .. 255.
  const TTcmapSubtable* windows = cmap->FindSubtable(3, run.symbol ? 0 : 1);
  const TTcmapSubtable* unicode = cmap->FindSubtable(0, 3);
  const TTcmapSubtable* mac = cmap->FindSubtable(1, 0);
  const STDCODEPAGE* cp = GetStandardCodePage(0);
  std::vector<int32_t> measured;
  for (uint32_t c = 32; c < 256; ++c) {
    uint32_t code = run.symbol ? 0xF000 + c : (c == 0x80 || cp == nullptr ? c : static_cast<uint32_t>(cp->unicode[c]));
    const TTcmapSubtable* s = windows != nullptr ? windows : unicode != nullptr ? unicode : mac;
    // The Macintosh subtable and format 0 are indexed by the plain code, so the Unicode or symbol
    // value chosen above is put aside.
    if (s == mac || (s != nullptr && s->format == 0)) code = c;
    const uint32_t g = s != nullptr ? s->GlyphOf(code) : 0;
    if (g != 0) measured.push_back(static_cast<int32_t>(g));
  }
  // Several codes can share a glyph; sorting and removing repeats measures it once.
  std::sort(measured.begin(), measured.end());
  measured.erase(std::unique(measured.begin(), measured.end()), measured.end());

  struct Record {
    int32_t yMax, yMin;
  };
  std::vector<Record> records(248);
  // Starting values from the Windows extents, rounded outward. With em 2048, ascent 1900 and
  // descent 500, size 12 gives 11.13, so 12, and 2.93, so -3. Index 0 stands for 8 ppem
  // throughout.
  for (int ppem = 8; ppem <= 255; ++ppem)
    records[static_cast<size_t>(ppem - 8)] = {static_cast<int32_t>(CeilDiv(ascent * ppem, em)),
                                              static_cast<int32_t>(-CeilDiv(descent * ppem, em))};
  bool recompute = run.spacer;
  // The FONT's extents are scaled to the output em before the comparison. If they differ from
  // OS/2, the stored triples were made for other extents and are not written as they are.
  const double r = static_cast<double>(run.unitsPerEm) / run.ttEm;
  if (ascent != ScaleRound(static_cast<uint16_t>(font->tt.winAscent), r) ||
      descent != ScaleRound(static_cast<uint16_t>(font->tt.winDescent), r))
    recompute = true;
  const std::vector<PPEMRANGE>& stored = font->tt.extraTriples;
  // In a keep run the stored sizes can widen the computed records but not narrow them. This alone
  // does not force the computed list to be used.
  if (run.keep)
    for (const PPEMRANGE& s : stored)
      if (s.first >= 8 && s.first <= 255) {
        Record& rec = records[static_cast<size_t>(s.first - 8)];
        rec.yMax = std::max<int32_t>(rec.yMax, s.second);
        rec.yMin = std::min<int32_t>(rec.yMin, s.value);
      }
  // Glyphs whose box reaches the Windows extents widen the records by
  // their own scaled extents (unhinted glyphs scale linearly).
  // A composite's hinted boxes: each part's (its hinted boxes, or its
  // scaled box when unhinted) moved by the part's offset, rounded outward
  // (FreeType may round it to the grid). None when no part is hinted or a
  // part is placed by points or scaled.
  using Boxes = std::vector<std::pair<int32_t, int32_t>>;
  // A std::function because the lambda calls itself for nested composites. True means a hinted
  // part contributed; on false, out may still hold linearly scaled boxes, which a parent composite
  // needs for its unhinted parts.
  std::function<bool(int32_t, int, Boxes&)> partBoxes = [&](int32_t glyph, int depth, Boxes& out) {
    if (const Boxes* hinted = HintedBoxes(run, glyph)) {
      if (hinted->size() != records.size()) return false;
      out = *hinted;
      return true;
    }
    const GlyphFacts f = FactsOf(run.ttf, glyph);
    if (f.kind != 2) {
      out.assign(records.size(), {0, 0});
      for (int ppem = 8; ppem <= 255; ++ppem)
        out[static_cast<size_t>(ppem - 8)] = {static_cast<int32_t>(CeilDiv(int64_t{f.yMax} * ppem, em)),
                                              static_cast<int32_t>(FloorDiv(int64_t{f.yMin} * ppem, em))};
      return false;
    }
    // The depth limit ends the recursion when components refer to each other in a circle.
    if (depth > 8 || f.components.size() != f.componentFlags.size()) return false;
    bool anyHinted = false;
    // Inverted extremes, so that the first part replaces them whatever its box is.
    out.assign(records.size(), {-0x7FFFFFFF, 0x7FFFFFFF});
    for (size_t c = 0; c < f.components.size(); ++c) {
      const uint16_t flags = f.componentFlags[c];
      // Offsets in x and y (0x2); no scale (0x8), x-y scale (0x40) or 2x2 (0x80).
      if (!(flags & 0x2) || (flags & (0x8 | 0x40 | 0x80))) return false;
      Boxes part;
      if (partBoxes(f.components[c].first, depth + 1, part)) anyHinted = true;
      if (part.size() != records.size()) return false;
      const int64_t dy = f.components[c].second;
      for (int ppem = 8; ppem <= 255; ++ppem) {
        const size_t i = static_cast<size_t>(ppem - 8);
        // The offset is rounded up for the top and down for the bottom. An offset of 100 at em
        // 1000 and 12 ppem is 1.2 pixels, which adds 2 above and 1 below.
        out[i].first = std::max<int32_t>(out[i].first, part[i].first + static_cast<int32_t>(CeilDiv(dy * ppem, em)));
        out[i].second = std::min<int32_t>(out[i].second, part[i].second + static_cast<int32_t>(FloorDiv(dy * ppem, em)));
      }
    }
    return anyHinted;
  };
  for (int32_t g : measured) {
    const GlyphFacts f = FactsOf(run.ttf, g);
    if (f.kind == 0) continue;
    // A compiled glyph moving points in y near the extents: its hinted
    // boxes widen the records.
    Boxes composite;
    const Boxes* hinted = HintedBoxes(run, g);
    // A composite's own hinted boxes take precedence; assembling them from the parts is the
    // fallback.
    if (hinted == nullptr && f.kind == 2 && partBoxes(g, 0, composite)) hinted = &composite;
    if (const auto* boxes = hinted) {
      for (size_t i = 0; i < boxes->size() && i < records.size(); ++i) {
        Record& rec = records[i];
        // Hinting that stays within the records leaves the stored triples usable; one row outside
        // at one size is enough to give them up.
        if ((*boxes)[i].first > rec.yMax || (*boxes)[i].second < rec.yMin) recompute = true;
        rec.yMax = std::max(rec.yMax, (*boxes)[i].first);
        rec.yMin = std::min(rec.yMin, (*boxes)[i].second);
      }
      // Even a hinted glyph goes on to the linear widening when its unhinted outline touches an
      // extent; equality counts as reaching it.
      if (f.yMax < ascent && f.yMin > -descent) continue;
    }
    if (f.yMax < ascent && f.yMin > -descent) continue;
    recompute = true;
    for (int ppem = 8; ppem <= 255; ++ppem) {
      Record& rec = records[static_cast<size_t>(ppem - 8)];
      rec.yMax = std::max<int32_t>(rec.yMax, static_cast<int32_t>(CeilDiv(int64_t{f.yMax} * ppem, em)));
      rec.yMin = std::min<int32_t>(rec.yMin, static_cast<int32_t>(FloorDiv(int64_t{f.yMin} * ppem, em)));
    }
  }
  std::vector<VdmxEntry> entries;
  // The FONT's own list is written unchanged in its rows only if nothing measured above called for
  // new ones.
  if (!stored.empty() && !recompute) {
    for (const PPEMRANGE& s : stored) {
      VdmxEntry e;
      e.yPelHeight = static_cast<uint16_t>(std::clamp<int>(s.first, 0, 255));
      e.yMax = s.second;
      e.yMin = s.value;
      entries.push_back(e);
    }
    // The group's size bounds are taken from the first and last entry, so the stored triples have
    // to be put in order. The computed list below is ascending by construction.
    std::sort(entries.begin(), entries.end(), [](const VdmxEntry& a, const VdmxEntry& b) { return a.yPelHeight < b.yPelHeight; });
  } else {
    for (size_t i = 0; i < records.size(); ++i) {
      VdmxEntry e;
      e.yPelHeight = static_cast<uint16_t>(8 + i);
      e.yMax = static_cast<int16_t>(std::clamp(records[i].yMax, -32768, 32767));
      e.yMin = static_cast<int16_t>(std::clamp(records[i].yMin, -32768, 32767));
      entries.push_back(e);
    }
  }
  auto* vdmx = EnsureTable<vdmxTABLE>(run.ttf, kKindVDMX);
  if (vdmx == nullptr || entries.empty()) return;
  auto* ratio = static_cast<VdmxRatio*>(MemCalloc(1, sizeof(VdmxRatio)));
  auto* group = static_cast<VdmxGroup*>(MemCalloc(1, sizeof(VdmxGroup)));
  auto* list = static_cast<VdmxEntry*>(MemCalloc(entries.size(), sizeof(VdmxEntry)));
  // The three blocks are obtained before the table is changed, and whichever succeeded are
  // released before the throw.
  if (ratio == nullptr || group == nullptr || list == nullptr) {
    MemFree(ratio);
    MemFree(group);
    MemFree(list);
    Throw(kErrNoMemory);
  }
  std::copy(entries.begin(), entries.end(), list);
  *ratio = VdmxRatio{1, 1, 1, 1, 0, 0};
  group->recordCount = static_cast<uint16_t>(entries.size());
  // The bounds are single bytes; both paths above keep yPelHeight within 0 to 255, so the casts
  // lose nothing.
  group->startsz = static_cast<uint8_t>(entries.front().yPelHeight);
  group->endsz = static_cast<uint8_t>(entries.back().yPelHeight);
  group->entries = list;
  vdmx->version = 1;
  vdmx->ratioCount = 1;
  vdmx->ratios = ratio;
  vdmx->groupCount = 1;
  vdmx->groups = group;
  vdmx->status = kTTModified;
}

}  // namespace eng
