// head, hhea, vhea, maxp, hmtx and vmtx.
#include "kip/engine/truetype/metrics_tables.h"

#include <algorithm>
#include <ctime>

#include "kip/engine/truetype/device_tables.h"
#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/ttf.h"

namespace eng {
namespace {

// The glyphs have outlines of their own (a glyf table that was decoded or
// built): only then can the computed fields be recomputed.
const glyfTABLE* OutlineGlyphs(const TTF* font) {
  // The dynamic_cast folds three cases into one null result: no font, no glyf table, and a glyf
  // held as some other class. The hhea and vhea computations then need a single test.
  const auto* glyf = font != nullptr ? dynamic_cast<const glyfTABLE*>(font->glyf()) : nullptr;
  return glyf != nullptr && glyf->status != kTTEmpty && glyf->Decoded() ? glyf : nullptr;
}

// Falls back to 2048 when there is no font, no head, or a head that is not held as a headTABLE, so
// hheaTABLE::Init can scale its defaults before a head exists.
uint16_t UnitsPerEm(const TTF* font) {
  const auto* head = font != nullptr ? dynamic_cast<const headTABLE*>(font->head()) : nullptr;
  return head != nullptr ? head->unitsPerEm : 2048;
}

// Long metrics then side bearings of every glyph: advance and bearing of
// the horizontal or vertical direction.
template <typename Advance, typename Bearing>
int32_t ParseMetrics(BytesIn& in, TTObject* owner, uint32_t longCount, Advance advance, Bearing bearing) {
  const int32_t n = GlyphTotal(owner);
  // A font with glyphs needs at least one long metric, because the later glyphs repeat the last
  // advance read, and it cannot have more long metrics than glyphs.
  if (n > 0 && (longCount == 0 || longCount > uint32_t(n))) return kTTBadArgument;
  // A long metric takes 4 bytes and a lone bearing 2. With 5 glyphs and a count of 3 that is 3 * 4
  // + 2 * 2 = 16 bytes. Testing the size before the loop means that short data leaves the glyphs
  // untouched.
  if (!in.Has(longCount * 4 + (uint32_t(n) - longCount) * 2)) return kTTShortTransfer;
  // Lives outside the loop so that the last long advance carries on. With 5 glyphs and long
  // advances 500, 600, 700, glyphs 3 and 4 read just a bearing and also get 700.
  uint16_t current = 0;
  for (int32_t i = 0; i < n; ++i) {
    TTGLYPH* g = GlyphAt(owner, i);
    if (uint32_t(i) < longCount) current = in.U16();
    advance(g) = current;
    bearing(g) = in.I16();
  }
  return 0;
}

// The mirror of ParseMetrics. Advances past longCount are not written, so the caller must pass a
// count after which all glyphs share the advance of the last long metric, or those advances are
// lost on the next read.
template <typename Advance, typename Bearing>
void BuildMetrics(BytesOut& out, const TTObject* owner, uint32_t longCount, Advance advance, Bearing bearing) {
  const int32_t n = GlyphTotal(owner);
  for (int32_t i = 0; i < n; ++i) {
    TTGLYPH* g = GlyphAt(owner, i);
    if (uint32_t(i) < longCount) out.U16(advance(g));
    out.U16(static_cast<uint16_t>(bearing(g)));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// head

headTABLE::headTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("head"), owner, length, checksum, offset) {}

// Another kind of object hands over just what the base class copies; the head fields follow when
// the source is a headTABLE too. The clock is not part of headFields, so it needs its own
// assignment.
void headTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTParsedTable::CopyFrom(other);
  if (const auto* o = dynamic_cast<const headTABLE*>(&other)) {
    static_cast<headFields&>(*this) = *o;
    clock = o->clock;
  }
}

int32_t headTABLE::Init() {
  TTStreamed::Init();
  // Resets the headFields part alone, so a clock that was set on the table survives this
  // assignment.
  static_cast<headFields&>(*this) = headFields{};
  return 1;
}

// Both callers pass the result through ToMacDate, so a clock set here must count in the same unit
// and from the same start as std::time.
int64_t headTABLE::Now() const { return clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr)); }

int32_t headTABLE::Parse(BytesIn& in) {
  // Values are gathered in a local copy and assigned after the checks, so a table that is too
  // short or rejected leaves the previous fields as they were.
  headFields f;
  f.version = in.U32();
  f.fontRevision = in.U32();
  f.checkSumAdjustment = in.U32();
  f.magicNumber = in.U32();
  f.flags = in.U16();
  f.unitsPerEm = in.U16();
  f.created = in.I64();
  f.modified = in.I64();
  f.xMin = in.I16();
  f.yMin = in.I16();
  f.xMax = in.I16();
  f.yMax = in.I16();
  f.macStyle = in.U16();
  f.lowestRecPPEM = in.U16();
  f.fontDirectionHint = in.I16();
  f.indexToLocFormat = in.I16();
  f.glyphDataFormat = in.I16();
  // Tested once after all the reads, and before the values are judged, so that a cut-off table is
  // reported as short and not as having a bad em.
  if (!in.ok) return kTTShortTransfer;
  // No em, or a location format the loca table cannot have.
  if (f.unitsPerEm == 0 || f.indexToLocFormat < 0 || f.indexToLocFormat > 1) return kTTBadArgument;
  static_cast<headFields&>(*this) = f;
  return 0;
}

// Changes the object as well as writing it: the modification date is refreshed and the adjustment
// is cleared.
int32_t headTABLE::Build(BytesOut& out) {
  modified = ToMacDate(Now());
  checkSumAdjustment = 0;
  out.U32(version);
  out.U32(fontRevision);
  // The adjustment depends on the bytes of the whole file, which are not settled yet. It has to be
  // zero while the file is summed; WriteChecksumAdjustment puts the real value here afterwards.
  out.U32(0);
  out.U32(magicNumber);
  out.U16(flags);
  out.U16(unitsPerEm);
  out.I64(created);
  out.I64(modified);
  for (int16_t v : {xMin, yMin, xMax, yMax}) out.U16(static_cast<uint16_t>(v));
  out.U16(macStyle);
  out.U16(lowestRecPPEM);
  for (int16_t v : {fontDirectionHint, indexToLocFormat, glyphDataFormat}) out.U16(static_cast<uint16_t>(v));
  return 0;
}

// Returns 0 when there is no glyf table to compute from. An empty glyf returns 1 but leaves the
// status, the dates and the box alone.
int32_t headTABLE::Compute() {
  const TTF* font = FontOf(this);
  const auto* glyf = font != nullptr ? dynamic_cast<const glyfTABLE*>(font->glyf()) : nullptr;
  if (glyf == nullptr) return 0;
  if (glyf->status == kTTEmpty) return 1;
  status = kTTModified;
  modified = ToMacDate(Now());
  // A creation date of zero counts as unset and takes the current time; one that is already set is
  // kept.
  if (created == 0) created = modified;
  int32_t x0 = 0x7FFF, y0 = 0x7FFF, x1 = 0, y1 = 0;
  bool seen = false;
  for (int32_t i = 0; i < glyf->childCount; ++i) {
    const TTGLYPH* g = glyf->Glyph(i);
    // Glyphs without an outline have no box of their own, so their bounds do not take part.
    if (g->kind != TTGLYPH::kEmpty) {
      x0 = std::min<int32_t>(x0, g->xMin);
      y0 = std::min<int32_t>(y0, g->yMin);
      x1 = std::max<int32_t>(x1, g->xMax);
      y1 = std::max<int32_t>(y1, g->yMax);
      seen = true;
    }
    if (!seen) x0 = y0 = x1 = y1 = 0;
  }
  if (!seen) x0 = y0 = x1 = y1 = 0;
  // The margin widens the box on all four sides. With a margin of 10, a range of -50 to 900
  // becomes -60 to 910, and a font whose glyphs are all empty gets -10 to 10.
  const int32_t margin = font->boxMargin;
  xMin = static_cast<int16_t>(x0 - margin);
  yMin = static_cast<int16_t>(y0 - margin);
  xMax = static_cast<int16_t>(x1 + margin);
  yMax = static_cast<int16_t>(y1 + margin);
  return 1;
}

// Must run last, when the rest of the output is final and the field still holds the zero that
// Build wrote: any byte changed later would make the sum stale.
int32_t headTABLE::WriteChecksumAdjustment() {
  TTF_FILE* out = UsableOutput();
  if (out == nullptr) return 0;
  // A temporary table without an owner, starting at offset 0, lets the ordinary table checksum
  // routine run over the whole file.
  TTF_TABLE whole(0, nullptr, 0, 0, 0);
  // The sum works on 32-bit words, so the size is rounded down to a multiple of 4, for example
  // 1003 to 1000, and capped to what the 32-bit length can hold.
  whole.length = static_cast<uint32_t>(std::min<int64_t>(out->Size() / 4 * 4, UINT32_MAX));
  const uint32_t sum = whole.CalcChecksum(out);
  // CalcChecksum returns nothing but the sum, so a failure shows in the temporary table's
  // errorCode and has to be passed on to this table.
  if (whole.errorCode != kTTNoError) return Fail(whole.errorCode);
  // The constant is the total that TrueType prescribes for a whole font file. The subtraction is
  // unsigned and may wrap: a sum of 0xB1B0AFBB gives 0xFFFFFFFF, and adding the two again yields
  // the constant modulo 2^32.
  checkSumAdjustment = 0xB1B0AFBAu - sum;
  // The field sits 8 bytes into the table, after the 4-byte version and the 4-byte fontRevision.
  // This has to change if Build ever writes those differently.
  if (out->Seek(int64_t{offset} + 8, kSeekSet) != int64_t{offset} + 8) return Fail(kTTShortTransfer);
  return WriteItems(&checkSumAdjustment, 4, 1) == 4 ? 1 : 0;
}

// A hint outside -2 to 2 yields an empty string and not null, so the result can be used as text
// without a test.
const char* headTABLE::DirectionHintName(int32_t hint) {
  switch (hint) {
    case -2: return "Right to left and neutrals";
    case -1: return "Right to left only";
    case 0: return "Mixed";
    case 1: return "Left to right only";
    case 2: return "Left to right and neutrals";
    default: return "";
  }
}

// ---------------------------------------------------------------------------
// hhea

hheaTABLE::hheaTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("hhea"), owner, length, checksum, offset) {}

void hheaTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTParsedTable::CopyFrom(other);
  if (const auto* o = dynamic_cast<const hheaTABLE*>(&other)) static_cast<hheaFields&>(*this) = *o;
}

int32_t hheaTABLE::Init() {
  TTStreamed::Init();
  static_cast<hheaFields&>(*this) = hheaFields{};
  // The default line metrics are fractions of the em: 2048 gives 1536, -348 and 61 after integer
  // division. They are worked out once here, so an em that changes later does not move them. The
  // 32-bit type keeps em * 75 from overflowing.
  const int32_t em = UnitsPerEm(FontOf(this));
  ascender = static_cast<int16_t>(em * 75 / 100);
  descender = static_cast<int16_t>(-(em * 17 / 100));
  lineGap = static_cast<int16_t>(em * 3 / 100);
  return 1;
}

int32_t hheaTABLE::Parse(BytesIn& in) {
  hheaFields f;
  f.version = in.U32();
  f.ascender = in.I16();
  f.descender = in.I16();
  f.lineGap = in.I16();
  f.advanceWidthMax = in.U16();
  f.minLeftSideBearing = in.I16();
  f.minRightSideBearing = in.I16();
  f.xMaxExtent = in.I16();
  f.caretSlopeRise = in.I16();
  f.caretSlopeRun = in.I16();
  f.caretOffset = in.I16();
  // The reserved words are kept as read, so that Build writes the same values back.
  for (int16_t& r : f.reserved) r = in.I16();
  f.metricDataFormat = in.I16();
  f.numberOfHMetrics = in.U16();
  if (!in.ok) return kTTShortTransfer;
  static_cast<hheaFields&>(*this) = f;
  return 0;
}

// Writes the fields as they stand, without recomputing them as vheaTABLE::Build may do. After
// glyph changes Compute has to run first, since hmtxTABLE::Build takes its long-metric count from
// here.
int32_t hheaTABLE::Build(BytesOut& out) {
  out.U32(version);
  for (int16_t v : {ascender, descender, lineGap}) out.U16(static_cast<uint16_t>(v));
  out.U16(advanceWidthMax);
  for (int16_t v : {minLeftSideBearing, minRightSideBearing, xMaxExtent, caretSlopeRise, caretSlopeRun, caretOffset})
    out.U16(static_cast<uint16_t>(v));
  for (int16_t v : reserved) out.U16(static_cast<uint16_t>(v));
  out.U16(static_cast<uint16_t>(metricDataFormat));
  out.U16(numberOfHMetrics);
  return 0;
}

int32_t hheaTABLE::Compute() {
  const TTF* font = FontOf(this);
  const glyfTABLE* glyf = OutlineGlyphs(font);
  // Without decoded outlines nothing is recomputed and the stored values stay. The result still
  // tells the cases apart: 1 when the font has a glyf table, 0 when it has none.
  if (glyf == nullptr) return font != nullptr && font->glyf() != nullptr ? 1 : 0;
  status = kTTModified;
  advanceWidthMax = 0;
  int32_t minL = 0x7FFF, minR = 0x7FFF, maxX = 0;
  for (int32_t i = 0; i < glyf->childCount; ++i) {
    const TTGLYPH* g = glyf->Glyph(i);
    // The advance is judged as a signed number, so values from 0x8000 up count as negative and are
    // passed over: 40000 reads as -25536. This comes before the test for empty glyphs, so the
    // advance of a blank such as a space still counts.
    if (static_cast<int16_t>(g->advanceWidth) > 0) advanceWidthMax = std::max(advanceWidthMax, g->advanceWidth);
    if (g->kind == TTGLYPH::kEmpty) continue;
    minL = std::min<int32_t>(minL, g->leftSideBearing);
    minR = std::min<int32_t>(minR, g->RightSideBearing());
    maxX = std::max<int32_t>(maxX, g->XExtent());
  }
  minLeftSideBearing = static_cast<int16_t>(minL);
  minRightSideBearing = static_cast<int16_t>(minR);
  xMaxExtent = static_cast<int16_t>(maxX);
  // Each glyph gets a long metric, even when the last ones share an advance. hmtxTABLE::Build then
  // writes 4 bytes per glyph and no lone bearings.
  numberOfHMetrics = static_cast<uint16_t>(glyf->childCount);
  return 1;
}

// ---------------------------------------------------------------------------
// vhea

vheaTABLE::vheaTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("vhea"), owner, length, checksum, offset) {}

void vheaTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTParsedTable::CopyFrom(other);
  if (const auto* o = dynamic_cast<const vheaTABLE*>(&other)) static_cast<vheaFields&>(*this) = *o;
}

int32_t vheaTABLE::Init() {
  TTStreamed::Init();
  static_cast<vheaFields&>(*this) = vheaFields{};
  return 1;
}

int32_t vheaTABLE::Parse(BytesIn& in) {
  vheaFields f;
  f.version = in.U32();
  f.vertTypoAscender = in.I16();
  f.vertTypoDescender = in.I16();
  f.vertTypoLineGap = in.I16();
  f.advanceHeightMax = in.U16();
  f.minTopSideBearing = in.I16();
  f.minBottomSideBearing = in.I16();
  f.yMaxExtent = in.I16();
  f.caretSlopeRise = in.I16();
  f.caretSlopeRun = in.I16();
  f.caretOffset = in.I16();
  for (int16_t& r : f.reserved) r = in.I16();
  f.metricDataFormat = in.I16();
  f.numOfLongVerMetrics = in.U16();
  if (!in.ok) return kTTShortTransfer;
  static_cast<vheaFields&>(*this) = f;
  return 0;
}

int32_t vheaTABLE::Build(BytesOut& out) {
  // A vmtx kept raw keeps the long-metric count it was read with.
  const TTF* font = FontOf(this);
  const auto* vmtx = font != nullptr ? dynamic_cast<const TTParsedTable*>(font->vmtx()) : nullptr;
  // The vhea may be written before the vmtx. Computing here gives the same long-metric count that
  // vmtxTABLE::Build will get from its own call, as long as the glyphs do not change in between.
  if (vmtx == nullptr || vmtx->Decoded()) Compute();
  out.U32(version);
  for (int16_t v : {vertTypoAscender, vertTypoDescender, vertTypoLineGap}) out.U16(static_cast<uint16_t>(v));
  out.U16(advanceHeightMax);
  for (int16_t v : {minTopSideBearing, minBottomSideBearing, yMaxExtent, caretSlopeRise, caretSlopeRun, caretOffset})
    out.U16(static_cast<uint16_t>(v));
  for (int16_t v : reserved) out.U16(static_cast<uint16_t>(v));
  out.U16(static_cast<uint16_t>(metricDataFormat));
  out.U16(numOfLongVerMetrics);
  return 0;
}

int32_t vheaTABLE::Compute() {
  const TTF* font = FontOf(this);
  const glyfTABLE* glyf = OutlineGlyphs(font);
  if (glyf == nullptr) return font != nullptr && font->glyf() != nullptr ? 1 : 0;
  status = kTTModified;
  version = kComputedVersion;
  int32_t maxH = 0, minT = 0x7FFF, minB = 0x7FFF, maxY = 0;
  const int32_t n = glyf->childCount;
  for (int32_t i = 0; i < n; ++i) {
    const TTGLYPH* g = glyf->Glyph(i);
    // Read as signed, so heights from 0x8000 up lose against the starting value of 0. Unlike the
    // hhea loop, this one does not skip empty glyphs, so their bearings and extents take part too.
    maxH = std::max<int32_t>(maxH, static_cast<int16_t>(g->advanceHeight));
    minT = std::min<int32_t>(minT, g->topSideBearing);
    minB = std::min<int32_t>(minB, g->BottomSideBearing());
    maxY = std::max<int32_t>(maxY, g->YExtent());
  }
  advanceHeightMax = static_cast<uint16_t>(maxH);
  minTopSideBearing = static_cast<int16_t>(minT);
  minBottomSideBearing = static_cast<int16_t>(minB);
  yMaxExtent = static_cast<int16_t>(maxY);
  // Drops trailing glyphs that repeat the last advance. Heights 1000, 900, 800, 800, 800 start at
  // 5; glyphs 3 and 2 match the last one, glyph 1 does not, so 3 remain and glyph 2 carries the
  // 800 for those after it. The count stops at 1 when all are equal, and stays 0 without glyphs,
  // so no index goes negative.
  int32_t count = n;
  while (count > 1 && glyf->Glyph(count - 2)->advanceHeight == glyf->Glyph(n - 1)->advanceHeight) --count;
  numOfLongVerMetrics = static_cast<uint16_t>(count);
  return 1;
}

// ---------------------------------------------------------------------------
// maxp

maxpTABLE::maxpTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("maxp"), owner, length, checksum, offset) {}

void maxpTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTParsedTable::CopyFrom(other);
  if (const auto* o = dynamic_cast<const maxpTABLE*>(&other)) static_cast<maxpFields&>(*this) = *o;
}

int32_t maxpTABLE::Init() {
  TTStreamed::Init();
  static_cast<maxpFields&>(*this) = maxpFields{};
  return 1;
}

// Besides the fields, this sets up the glyph objects that the metrics tables fill in, so it has to
// run before hmtx and vmtx are parsed.
int32_t maxpTABLE::Parse(BytesIn& in) {
  maxpFields f;
  f.version = in.U32();
  f.numGlyphs = in.U16();
  if (f.version == 0x00010000) {
    // The pointers stand in the order in which the table stores the values; reordering them would
    // put the numbers in the wrong fields.
    uint16_t* maxima[] = {&f.maxPoints,         &f.maxContours,        &f.maxCompositePoints,
                          &f.maxCompositeContours, &f.maxZones,        &f.maxTwilightPoints,
                          &f.maxStorage,        &f.maxFunctionDefs,    &f.maxInstructionDefs,
                          &f.maxStackElements,  &f.maxSizeOfInstructions, &f.maxComponentElements,
                          &f.maxComponentDepth};
    for (uint16_t* m : maxima) *m = in.U16();
  } else if (f.version != 0x00005000) {
    return kTTBadArgument;
  } else {
    // The short version carries nothing beyond the glyph count, so the zone limit is set to 0
    // whatever maxpFields starts with.
    f.maxZones = 0;
  }
  if (!in.ok) return kTTShortTransfer;
  // The fields are in place from here on. Running out of memory below returns an error with them
  // set and the glyph list partly filled.
  static_cast<maxpFields&>(*this) = f;
  // The font's glyph objects: in the glyf table, or kept here for a font
  // whose outlines live elsewhere.
  TTF* font = FontOf(this);
  TTObject* owner = font != nullptr && font->glyf() != nullptr ? static_cast<TTObject*>(font->glyf()) : this;
  // A glyf table that has already been read holds its real glyphs; going on would replace them
  // with blank ones.
  if (owner != this && owner->status == kTTRead) return 0;
  // Clearing first keeps a second parse from appending another set of glyphs to the old one.
  owner->ClearChildren();
  for (int32_t i = 0; i < numGlyphs; ++i) {
    auto* g = new (std::nothrow) TTGLYPH;
    if (g == nullptr) return kTTNoMemory;
    g->index = static_cast<uint16_t>(i);
    if (owner->AddChild(g) == 0) {
      // A result of 0 means that the owner did not take the glyph, so it is still ours to free.
      delete g;
      return kTTNoMemory;
    }
  }
  return 0;
}

int32_t maxpTABLE::Build(BytesOut& out) {
  const TTF* font = FontOf(this);
  const TTObject* owner = GlyphOwner(font);
  out.U32(version);
  // The number of glyph objects wins over the stored field, so glyphs added or removed since the
  // last Compute are counted. The field serves when there is no owner.
  out.U16(static_cast<uint16_t>(owner != nullptr ? owner->childCount : numGlyphs));
  // The short version ends after the glyph count, at 6 bytes; the full one goes on with 13 maxima
  // to 32 bytes.
  if (version == 0x00005000) return 0;
  for (uint16_t m : {maxPoints, maxContours, maxCompositePoints, maxCompositeContours, maxZones, maxTwilightPoints,
                     maxStorage, maxFunctionDefs, maxInstructionDefs, maxStackElements, maxSizeOfInstructions,
                     maxComponentElements, maxComponentDepth})
    out.U16(m);
  return 0;
}

// Returns the glyph count on success, not 1 as the other Compute methods do, so a glyf without
// children yields 0, like a missing one.
int32_t maxpTABLE::Compute() {
  const TTF* font = FontOf(this);
  const auto* glyf = font != nullptr ? dynamic_cast<const glyfTABLE*>(font->glyf()) : nullptr;
  if (glyf == nullptr) return 0;
  if (glyf->status == kTTEmpty) return 1;
  status = kTTModified;
  // Clears the maxima that the glyphs and programs determine. The zone, twilight, storage,
  // definition and stack limits are not worked out here and keep their values.
  maxPoints = maxContours = maxCompositePoints = maxCompositeContours = 0;
  maxSizeOfInstructions = maxComponentElements = maxComponentDepth = 0;
  // The font-wide programs count towards the instruction maximum along with those of the glyphs. A
  // length beyond 16 bits is capped, so 70000 bytes becomes 65535 and does not wrap to 4464.
  for (TTF_TABLE* program : {font->fpgm(), font->prep()})
    if (program != nullptr)
      maxSizeOfInstructions = std::max<uint16_t>(maxSizeOfInstructions,
                                                  static_cast<uint16_t>(std::min<uint32_t>(program->rawLength, 0xFFFF)));
  // Lazy glyphs are read once for their counts and components (both stay
  // after the outline is released).
  for (int32_t i = 0; i < glyf->childCount; ++i) {
    TTGLYPH* g = glyf->Glyph(i);
    if (!g->resident && !g->loaded && g->kind != TTGLYPH::kEmpty) {
      g->Load(true);
      // Releasing the outline at once means that this pass does not pile up the outlines of a
      // large font in memory.
      g->Unload();
    }
  }
  // A separate pass, because a composite may use glyphs with a higher index: the counts of all
  // glyphs have to be there before depths and totals are taken.
  for (int32_t i = 0; i < glyf->childCount; ++i) {
    const TTGLYPH* g = glyf->Glyph(i);
    if (g->kind == TTGLYPH::kSimple) {
      maxContours = std::max<uint16_t>(maxContours, static_cast<uint16_t>(g->contourCount));
      maxPoints = std::max<uint16_t>(maxPoints, static_cast<uint16_t>(g->pointCount));
      maxSizeOfInstructions = std::max(maxSizeOfInstructions, g->instructionLength);
    } else if (g->kind == TTGLYPH::kComposite) {
      // For composites the glyf table is asked by index, because depth and totals depend on the
      // component glyphs and not on this glyph alone.
      maxSizeOfInstructions = std::max(maxSizeOfInstructions, glyf->CompositeInstructionSize(i));
      maxComponentDepth = std::max(maxComponentDepth, glyf->ComponentDepth(i));
      maxCompositePoints = std::max(maxCompositePoints, glyf->CompositePointCount(i));
      maxCompositeContours = std::max(maxCompositeContours, glyf->CompositeContourCount(i));
      maxComponentElements = std::max(maxComponentElements, g->componentCount);
    }
  }
  numGlyphs = static_cast<uint16_t>(glyf->childCount);
  return glyf->childCount;
}

// ---------------------------------------------------------------------------
// hmtx and vmtx

hmtxTABLE::hmtxTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("hmtx"), owner, length, checksum, offset) {}

int32_t hmtxTABLE::Parse(BytesIn& in) {
  const TTF* font = FontOf(this);
  const auto* hhea = font != nullptr ? dynamic_cast<const hheaTABLE*>(font->hhea()) : nullptr;
  TTObject* owner = GlyphOwner(font);
  // The hhea supplies the long-metric count and the glyph objects receive the values, so both must
  // be ready. Otherwise -1 is returned before any byte is consumed.
  if (hhea == nullptr || !hhea->parsed || !GlyphsKnown(font)) return -1;
  // These accessors return references because ParseMetrics assigns through them; the ones in Build
  // return plain values.
  return ParseMetrics(
      in, owner, hhea->numberOfHMetrics, [](TTGLYPH* g) -> uint16_t& { return g->advanceWidth; },
      [](TTGLYPH* g) -> int16_t& { return g->leftSideBearing; });
}

// The long metrics hhea announces (as written before this table).
int32_t hmtxTABLE::Build(BytesOut& out) {
  const TTF* font = FontOf(this);
  const auto* hhea = font != nullptr ? dynamic_cast<const hheaTABLE*>(font->hhea()) : nullptr;
  const TTObject* owner = GlyphOwner(font);
  if (hhea == nullptr || owner == nullptr) return kTTBadArgument;
  // The count is taken from hhea as it stands, so it must fit the current glyphs: advances beyond
  // it are left out of the table.
  BuildMetrics(
      out, owner, hhea->numberOfHMetrics, [](TTGLYPH* g) { return g->advanceWidth; },
      [](TTGLYPH* g) { return g->leftSideBearing; });
  return 0;
}

vmtxTABLE::vmtxTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("vmtx"), owner, length, checksum, offset) {}

int32_t vmtxTABLE::Parse(BytesIn& in) {
  const TTF* font = FontOf(this);
  const auto* vhea = font != nullptr ? dynamic_cast<const vheaTABLE*>(font->vhea()) : nullptr;
  TTObject* owner = GlyphOwner(font);
  // The same order rule as for hmtx, with vhea in the place of hhea: the count and the glyph
  // objects must exist before the data can be split up.
  if (vhea == nullptr || !vhea->parsed || !GlyphsKnown(font)) return -1;
  return ParseMetrics(
      in, owner, vhea->numOfLongVerMetrics, [](TTGLYPH* g) -> uint16_t& { return g->advanceHeight; },
      [](TTGLYPH* g) -> int16_t& { return g->topSideBearing; });
}

int32_t vmtxTABLE::Build(BytesOut& out) {
  const TTF* font = FontOf(this);
  auto* vhea = font != nullptr ? dynamic_cast<vheaTABLE*>(font->vhea()) : nullptr;
  const TTObject* owner = GlyphOwner(font);
  if (vhea == nullptr || owner == nullptr) return kTTBadArgument;
  // Refreshes the count just before it is used, so that the advances left out really equal the
  // last one written. When the outlines are not decoded, Compute returns early and the count
  // already in vhea is used.
  vhea->Compute();
  BuildMetrics(
      out, owner, vhea->numOfLongVerMetrics, [](TTGLYPH* g) { return g->advanceHeight; },
      [](TTGLYPH* g) { return g->topSideBearing; });
  return 0;
}

}  // namespace eng
